/*
 * Checks that mail text built by ui::MIMEMessage reads back as what was put in, and that addresses
 * it can't write faithfully are refused. The fixture serializes a ui::MailMessage, keeps the raw
 * text in lastText, writes it to a file and has a separate parser read it, so the expected values
 * are those another mail reader would see. Tests of line length scan lastText afterwards, so they
 * must first write a message. The refusal tests call serialize directly and look at its error,
 * while address splitting and the encoders are tested without a file.
 */
#include <messageui/MIMEMessage.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <support/PlatformTest.h>

#include "MailTestSupport.h"

namespace {

using mailtest::values;

// The text as read, without carriage returns and the final line break.
std::string normalized(std::string text)
{
    std::erase(text, '\r');
    // Strips all closing line breaks, not just one, so texts that differ only in how many they end
    // with compare equal. BodyReadsBackWithoutAnAddedLineBreak therefore compares without this
    // function.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

class MIMEMessageTest : public support::PlatformTest {
protected:
    // Serializes with the fixture's clock and a fixed message ID, which is given without the angle
    // brackets it has in the header. On an error it records a failure and returns an empty result,
    // because ASSERT can't be used in a function that returns a value; callers then fail on their
    // own checks.
    mailtest::ParsedMail writeAndParse(const ui::MailMessage& message)
    {
        auto serialized = ui::MIMEMessage::serialize(message, time.now().timeIntervalSinceReferenceDate(), "1.abc@host.example");
        if (!serialized.ok()) {
            ADD_FAILURE() << serialized.error().description();
            return {};
        }
        std::string text = serialized.value();
        lastText = text;
        std::string path = (home / "message.eml").string();
        // Binary mode keeps the CRLF line ends as they are on platforms that translate them. The
        // unnamed stream is destroyed at the end of the statement, so the file is flushed and
        // closed before the parser opens it.
        std::ofstream(path, std::ios::binary) << text;
        return mailtest::parseWithPython(path);
    }
    // Raw text of the last message that serialized without error; a failed call leaves the earlier
    // text in place.
    std::string lastText;
};

// All 256 byte values, three times over, including zero, CR and LF. The 768 bytes become 1,024
// characters in base64, so the encoded attachment can't fit on one line and its breaks are tested
// too.
std::vector<std::uint8_t> allBytes()
{
    std::vector<std::uint8_t> bytes;
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b)
            bytes.push_back(static_cast<std::uint8_t>(b));
    }
    return bytes;
}

} // namespace

TEST_F(MIMEMessageTest, AStandardParserReadsSubjectBodyAndAttachmentsExactly)
{
    ui::MailMessage message;
    message.from = "Anna Ek <anna@example.se>";
    message.to = { "bo@example.se", "Åsa Öberg <asa@example.se>" };
    message.cc = { "cc@example.se" };
    // Both longer than a header line and outside ASCII, so it has to be encoded and split, and no
    // character may be lost where the pieces join.
    message.subject = "Export från Ulvenka – räkenskaper för året 2026 med en ganska lång ämnesrad som måste delas";
    // Holds what a line-limited encoding has to treat specially: equals signs, a run of 200
    // characters without a space, and a space right before a line break.
    message.body = "<html><body><h1>Översikt</h1><p>Summa: 1 234,50 kr = bra</p>\n<p>" + std::string(200, 'x') + "</p> \n</body></html>";
    message.bodyIsHTML = true;
    // A lone E4 byte isn't valid UTF-8, so the attachment comes back whole only if it is carried
    // as bytes and not as text. In the literal the escape ends at the p, which is no hex digit; a
    // letter from a to f there would be taken into it.
    std::string csv = "Datum;Belopp\r\n2026-12-12;\xE4pple\r\n"; // Windows-1252 bytes, not UTF-8
    message.attachments.push_back({ std::vector<std::uint8_t>(csv.begin(), csv.end()), "text/csv", "Ulvenka_20261212.csv" });
    message.attachments.push_back({ allBytes(), "application/vnd.ms-excel", "Räkenskaper år 2026.xls" });

    auto parsed = writeAndParse(message);
    ASSERT_EQ(values(parsed, "error"), std::vector<std::string> {});
    EXPECT_EQ(values(parsed, "defect"), std::vector<std::string> {});
    EXPECT_EQ(values(parsed, "subject"), std::vector<std::string> { message.subject });
    EXPECT_EQ(values(parsed, "to"), std::vector<std::string> { "bo@example.se, Åsa Öberg <asa@example.se>" });
    EXPECT_EQ(values(parsed, "cc"), std::vector<std::string> { "cc@example.se" });
    EXPECT_EQ(values(parsed, "mime-version"), std::vector<std::string> { "1.0" });
    EXPECT_EQ(values(parsed, "message-id"), std::vector<std::string> { "<1.abc@host.example>" });
    // Follows from the fixture's clock and time zone: noon on that day, one hour ahead of UTC.
    EXPECT_EQ(values(parsed, "date"), std::vector<std::string> { "Sat, 12 Dec 2026 12:00:00 +0100" });
    ASSERT_EQ(values(parsed, "body").size(), 1u);
    EXPECT_EQ(normalized(values(parsed, "body").at(0)), normalized(message.body));
    auto parts = values(parsed, "part");
    ASSERT_EQ(parts.size(), 3u);
    // A part reads as type, file name and content in hex, with bars between. For the body just the
    // type is compared, as its text was checked above.
    EXPECT_EQ(parts[0].substr(0, parts[0].find('|')), "text/html");
    EXPECT_EQ(parts[1], "text/csv|Ulvenka_20261212.csv|" + mailtest::toHex(csv));
    const auto binary = allBytes();
    EXPECT_EQ(parts[2], "application/vnd.ms-excel|Räkenskaper år 2026.xls|" + mailtest::toHex(std::string(binary.begin(), binary.end())));

    // Every line ends with CRLF and stays within the length mail transports accept.
    std::size_t start = 0;
    while (start < lastText.size()) {
        std::size_t end = lastText.find("\r\n", start);
        // ASSERT ends the test when no CRLF is found; going on with npos would make the next start
        // meaningless.
        ASSERT_NE(end, std::string::npos) << "the text ends with CRLF";
        // The 78 characters don't include the CRLF itself, which the step of 2 below skips.
        EXPECT_LE(end - start, 78u) << lastText.substr(start, end - start);
        EXPECT_EQ(lastText.substr(start, end - start).find('\n'), std::string::npos);
        start = end + 2;
    }
}

TEST_F(MIMEMessageTest, HeaderValuesCannotAddHeaders)
{
    ui::MailMessage message;
    message.to = { "a@example.se" };
    // Written as it stands, the part after the line break would become a header of its own. The CR
    // and the LF each turn into a space instead, which is why two spaces are expected after Hej.
    message.subject = "Hej\r\nBcc: spy@example.com";
    message.body = "plain\nline two\rthree";
    // A content type with a line break is replaced as a whole by application/octet-stream. The
    // file name is kept, with its quotation mark, and gets a space for the CR and one for the LF.
    message.attachments.push_back({ { 1, 2, 3 }, "text/plain\r\nX-Evil: 1", "a\"b\r\n.txt" });
    auto parsed = writeAndParse(message);
    ASSERT_EQ(values(parsed, "error"), std::vector<std::string> {});
    EXPECT_EQ(values(parsed, "bcc"), std::vector<std::string> {});
    EXPECT_EQ(values(parsed, "subject"), std::vector<std::string> { "Hej  Bcc: spy@example.com" });
    ASSERT_EQ(values(parsed, "body").size(), 1u);
    // A lone CR in the body counts as a line break just as a lone LF does.
    EXPECT_EQ(values(parsed, "body").at(0), "plain\nline two\nthree");
    auto parts = values(parsed, "part");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1], "application/octet-stream|a\"b  .txt|010203");
    for (const auto& name : values(parsed, "header"))
        EXPECT_NE(name, "X-Evil");
}

TEST_F(MIMEMessageTest, RecipientsReadBackExactlyAsGiven)
{
    struct Case {
        const char* typed;
        const char* read; // "<display name> | <address>"
    };
    // Names may hold characters with a meaning in an address header, such as commas, colons and
    // parentheses, and must come back as plain text. A name that looks like an encoded word must
    // not be decoded. A host outside ASCII is written in its xn-- form, in lower case, while an
    // ASCII host keeps its capitals and the part before the @ stays as typed.
    const Case cases[] = {
        { "bo@example.se", " | bo@example.se" },
        { "Anna Ek <anna@example.se>", "Anna Ek | anna@example.se" },
        { "Svensson, Anna <anna@example.se>", "Svensson, Anna | anna@example.se" },
        { "Budget: Anna <a@b.se>", "Budget: Anna | a@b.se" },
        { "\"Ek \\\"Kalle\\\" Karl\" <k@e.se>", "Ek \"Kalle\" Karl | k@e.se" },
        { "Anna (hemma) <a@e.se>", "Anna (hemma) | a@e.se" },
        { "Back\\slash; semi <b@e.se>", "Back\\slash; semi | b@e.se" },
        { "A. Ek <a@e.se>", "A. Ek | a@e.se" },
        { "=?UTF-8?B?SGVq?= <w@e.se>", "=?UTF-8?B?SGVq?= | w@e.se" },
        { "Åsa \"Öberg\", kassör <asa@example.se>", "Åsa \"Öberg\", kassör | asa@example.se" },
        { "  spaced   <s@e.se>  ", "spaced | s@e.se" },
        { "anna@räksmörgås.se", " | anna@xn--rksmrgs-5wao1o.se" },
        { "Anna <anna@Räksmörgås.se>", "Anna | anna@xn--rksmrgs-5wao1o.se" },
        { "\"Anna Berg\"@example.se", " | \"Anna Berg\"@example.se" },
        { "Berg <\"anna, berg\"@example.se>", "Berg | \"anna, berg\"@example.se" },
        { "Åsa <åsa@example.se>", "Åsa | åsa@example.se" },
        { "Example.SE <bo@Example.SE>", "Example.SE | bo@Example.SE" },
        { "\"a\\\"b\"@example.se", " | \"a\\\"b\"@example.se" },
        { "Anna <\"a>,b\"@example.se>", "Anna | \"a>,b\"@example.se" },
        { "Anna <\"a<b\"@example.se>", "Anna | \"a<b\"@example.se" },
        // One escaped quotation mark, unpaired: the quoted name ends at the last one.
        { "\"Tum 5\\\"\" <t@example.se>", "Tum 5\" | t@example.se" },
        { "\"Bo \\\"<x@y.se>\" <bo@example.se>", "Bo \"<x@y.se> | bo@example.se" },
    };
    // All cases go into one To field, so a name with a badly quoted comma would also split or
    // shift its neighbours. The expected list is built in the same order.
    ui::MailMessage message;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        message.to.push_back(c.typed);
        expected.push_back(c.read);
    }
    // A name far longer than a header line may be is folded and read back whole.
    std::string longName = "Kassorer, \"styrelsen\":";
    // The 150 words bring the name to about 1,560 characters, past the 998 that a mail line may
    // hold.
    for (int i = 0; i < 150; ++i)
        longName += " ledamot" + std::to_string(i);
    message.cc = { longName + " <lang@example.se>" };
    auto parsed = writeAndParse(message);
    ASSERT_EQ(values(parsed, "error"), std::vector<std::string> {});
    EXPECT_EQ(values(parsed, "defect"), std::vector<std::string> {});
    // In a header, a name followed by a colon opens a group. An empty list shows that "Budget:
    // Anna" wasn't read as one.
    EXPECT_EQ(values(parsed, "group"), std::vector<std::string> {});
    EXPECT_EQ(values(parsed, "mailbox:to"), expected);
    EXPECT_EQ(values(parsed, "mailbox:cc"), std::vector<std::string> { longName + " | lang@example.se" });
    EXPECT_EQ(values(parsed, "mailbox:bcc"), std::vector<std::string> {});
}

TEST_F(MIMEMessageTest, AddressesThatCannotBeWrittenAsGivenAreRefused)
{
    // The reasons vary: line breaks, a second address, a missing or doubled @, an unclosed bracket
    // or quote, text after a closing quote, empty parts between dots, a host label that starts
    // with a hyphen. The entry with \xC3 is the first byte of a two-byte UTF-8 character without
    // its second.
    const char* refused[] = {
        "Anna\r\nBcc: spy@example.com <anna@example.se>",
        "anna@example.se\r\nBcc: spy@example.com",
        "Anna <anna@example.se\n>",
        "anna@example.se, spy@example.com",
        "Anna <anna@example.se>, spy@example.com",
        "no-at-sign",
        "två@@example.se",
        "Anna <>",
        "Anna <anna@example.se",
        "anna@räksmörgås..se",
        "anna@-räksmörgås.se",
        "\"Anna Berg@example.se",
        "\"Anna\"Berg@example.se",
        "Anna Berg@example.se",
        "\xC3@example.se",
        "\"anna\"example.se",
        "Anna <\"anna\"example.se>",
        "anna..berg@example.se",
        "anna@example..se",
        ".anna@example.se",
        "Anna <\"a>b@example.se>",
        // Two addresses typed without a comma: brackets in a name only in quotes.
        "A <a@example.se> B <b@example.se>",
        "Bo <Berg> <b@example.se>",
        "Bo > Berg <b@example.se>",
        "Anna <<anna@example.se>",
        // A name holding an "@" outside quotes reads as an address the mail would not go to.
        "anna@example.se <per@example.se>",
        "Anna Ek@hem <anna@example.se>",
    };
    for (const char* typed : refused) {
        SCOPED_TRACE(typed);
        ui::MailMessage message;
        message.to = { "ok@example.se" };
        // The address goes into the blind copy field beside a good To address, so the refusal can
        // come from nothing else, and the error has to name that field.
        message.bcc = { typed };
        auto serialized = ui::MIMEMessage::serialize(message, 0, "1.abc@host.example");
        // ASSERT, because the lines after it read the error, which exists only when serialize
        // failed.
        ASSERT_FALSE(serialized.ok());
        EXPECT_EQ(serialized.error().domain(), ui::kMIMEMessageErrorDomain);
        EXPECT_EQ(serialized.error().code(), ui::kMIMEMessageErrorInvalidAddress);
        // The field is named, for the user to find the address.
        EXPECT_TRUE(serialized.error().localizedDescription().starts_with("Ogiltig e-postadress i fältet \"Dold kopia\": \""))
            << serialized.error().description();
    }
}

// A refused address is named with the field it was typed in and quoted short enough for an
// alert to hold it: the user finds it by its field and its start.
TEST_F(MIMEMessageTest, ARefusedAddressNamesItsFieldAndIsQuotedShort)
{
    // Has no @, so it is refused, and is far longer than the 40 characters that the error quotes.
    const std::string longText(1181, 'x');
    // The string constructor that repeats takes a single char, and "å" is two bytes in UTF-8, so
    // the text is appended as a whole.
    auto repeated = [](const std::string& text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += text;
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::string> to;
        std::vector<std::string> cc;
        std::vector<std::string> bcc;
        std::string description;
    };
    // The quote is cut after 40 characters and then gets an ellipsis; the 32 characters of the
    // first case stay whole. Characters count and not bytes: 44 "å" are 88 bytes and 40 of them
    // remain, where a cut at 40 bytes would leave 20.
    const Case cases[] = {
        { "a name holding an address, in Till", { "anna@example.se <per@example.se>" }, {}, {},
            "Ogiltig e-postadress i fältet \"Till\": \"anna@example.se <per@example.se>\"" },
        { "a name holding an address, in Kopia", { "ok@example.se" }, { "anna@example.se <per@example.se>" }, {},
            "Ogiltig e-postadress i fältet \"Kopia\": \"anna@example.se <per@example.se>\"" },
        { "a bare word in Kopia after a good one", { "ok@example.se" }, { "bo@example.se", "kopia" }, {},
            "Ogiltig e-postadress i fältet \"Kopia\": \"kopia\"" },
        { "the Kopia field is named though Till is empty", {}, { "Anna Berg@example.se" }, {},
            "Ogiltig e-postadress i fältet \"Kopia\": \"Anna Berg@example.se\"" },
        { "1,181 characters in Dold kopia, cut", { "ok@example.se" }, {}, { longText },
            "Ogiltig e-postadress i fältet \"Dold kopia\": \"" + std::string(40, 'x') + "…\"" },
        { "cut between whole characters", { repeated("å", 44) }, {}, {},
            "Ogiltig e-postadress i fältet \"Till\": \"" + repeated("å", 40) + "…\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::MailMessage message;
        message.to = c.to;
        message.cc = c.cc;
        message.bcc = c.bcc;
        auto serialized = ui::MIMEMessage::serialize(message, 0, "1.abc@host.example");
        if (serialized.ok()) {
            ADD_FAILURE() << "accepted";
            // Goes on to the next case, as there is no error to read after a success.
            continue;
        }
        EXPECT_EQ(serialized.error().code(), ui::kMIMEMessageErrorInvalidAddress);
        EXPECT_EQ(serialized.error().localizedDescription(), c.description);
    }
    // Quoted, a name may hold an "@": the mailbox is the one between the brackets.
    auto quoted = ui::MIMEMessage::parseAddress("\"anna@example.se\" <per@example.se>");
    ASSERT_TRUE(quoted);
    // The extra parentheses keep the comma inside the braces from being taken as a separator
    // between macro arguments.
    EXPECT_EQ(*quoted, (ui::MailAddress { "anna@example.se", "per@example.se" }));
}

TEST(MIMEMessageAddressTest, TypedAddressesSplitBackAsWritten)
{
    // Each entry is a display name and an address. Names and quoted local parts hold the
    // separators themselves, commas, semicolons, brackets and unpaired quotes, so typedAddress has
    // to quote them in a way that the splitting and the parsing both understand.
    const std::vector<ui::MailAddress> addresses {
        { "", "bo@example.se" },
        { "Svensson, Anna", "anna@example.se" },
        { "Ek \"Kalle\"; Karl", "k@e.se" },
        { "Åsa <Öberg>", "asa@example.se" },
        { "", "\"anna, berg\"@example.se" },
        { "Åsa", "åsa@räksmörgås.se" },
        { "Anna", "\"a>,b\"@example.se" },
        { "", "\"a<b;c\"@example.se" },
        { "Bo <Berg>", "\"bo>, berg\"@example.se" },
        { "Tum 5\"", "t@example.se" },
        { "Tum 5\", 7\"", "u@example.se" },
        { "anna@example.se", "per@example.se" },
    };
    std::string field;
    for (const auto& address : addresses)
        field += (field.empty() ? "" : ", ") + ui::MIMEMessage::typedAddress(address);
    std::vector<ui::MailAddress> readBack;
    for (const auto& typed : ui::MIMEMessage::splitAddressList(field)) {
        auto parsed = ui::MIMEMessage::parseAddress(typed);
        // Stops before the empty optional would be read, and prints the piece that the splitting
        // produced.
        ASSERT_TRUE(parsed) << typed;
        readBack.push_back(*parsed);
    }
    EXPECT_EQ(readBack, addresses) << field;
    // Commas and semicolons both separate, blanks around an address are dropped, and empty pieces
    // between or after separators give no entry.
    EXPECT_EQ(ui::MIMEMessage::splitAddressList(" a@b.se;; c@d.se ,"), (std::vector<std::string> { "a@b.se", "c@d.se" }));
    // Quotes count between the angle brackets too: a quoted local part holding ">" and ","
    // is one mailbox for the field as for the address.
    EXPECT_EQ(ui::MIMEMessage::splitAddressList("Anna <\"a>,b\"@example.se>, bo@example.se"),
        (std::vector<std::string> { "Anna <\"a>,b\"@example.se>", "bo@example.se" }));
}

TEST_F(MIMEMessageTest, BodyReadsBackWithoutAnAddedLineBreak)
{
    const char* bodies[] = { "Hej", "", "rad ett\nrad två\n", "slut med blanksteg " };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        ui::MailMessage message;
        message.to = { "a@example.se" };
        message.body = body;
        auto parsed = writeAndParse(message);
        ASSERT_EQ(values(parsed, "error"), std::vector<std::string> {});
        // The comparison is exact, without normalized(). An empty body still has to give one body
        // with empty text and not an empty list.
        EXPECT_EQ(values(parsed, "body"), std::vector<std::string> { body });
    }
}

TEST_F(MIMEMessageTest, NoHeaderLinePassesTheLimitOfMailTransports)
{
    ui::MailMessage message;
    message.to = { "a@example.se" };
    // The 1,200 letters have no space to fold at, so the subject has to be split inside the word
    // to stay below the limit, and still read back as one.
    message.subject = "Rapport " + std::string(1200, 'r');
    // 300 letters of two bytes each in UTF-8 make 600 bytes, and an encoding that writes three
    // characters for a byte would need 1,800.
    const std::string longNonASCII = [] {
        std::string name;
        for (int i = 0; i < 300; ++i)
            name += "Ö";
        return name + ".csv";
    }();
    // Plain ASCII needs no encoding, but at 1,004 characters the name is already too long for one
    // line by itself.
    const std::string longASCII = std::string(1000, 'a') + ".xls";
    message.attachments.push_back({ { 1 }, "text/csv", longNonASCII });
    message.attachments.push_back({ { 2 }, "application/vnd.ms-excel", longASCII });
    auto parsed = writeAndParse(message);
    ASSERT_EQ(values(parsed, "error"), std::vector<std::string> {});
    EXPECT_EQ(values(parsed, "defect"), std::vector<std::string> {});
    EXPECT_EQ(values(parsed, "subject"), std::vector<std::string> { message.subject });
    // The first part is the body, left empty here: it has no file name, which the parser reports
    // as None, and no content after the last bar.
    EXPECT_EQ(values(parsed, "part"),
        (std::vector<std::string> { "text/plain|None|", "text/csv|" + longNonASCII + "|01",
            "application/vnd.ms-excel|" + longASCII + "|02" }));
    std::size_t longest = 0;
    for (std::size_t start = 0, end; (end = lastText.find("\r\n", start)) != std::string::npos; start = end + 2)
        longest = std::max(longest, end - start);
    // 998 is the hard limit of the mail standard for a line without its CRLF; the first test holds
    // its message to the stricter 78.
    EXPECT_LE(longest, 998u);
}

TEST(MIMEMessageCodecTest, QuotedPrintableAndBase64)
{
    struct Case {
        const char* text;
        const char* encoded;
    };
    // A blank at the end of a line or of the text is encoded, since transports may drop it there.
    // A lone LF becomes CRLF, while an existing CRLF is kept and not doubled.
    const Case cases[] = {
        { "plain", "plain" },
        { "a=b", "a=3Db" },
        { "å", "=C3=A5" },
        { "trailing \nspace\t", "trailing=20\r\nspace=09" },
        { "crlf\r\nkept", "crlf\r\nkept" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ui::MIMEMessage::quotedPrintable(c.text), c.encoded);
    }
    std::string longLine = ui::MIMEMessage::quotedPrintable(std::string(100, 'a'));
    // An encoded line holds at most 76 characters, and the equals sign of the soft break is one of
    // them. That leaves 75 letters on the first line and 25 on the second.
    EXPECT_EQ(longLine, std::string(75, 'a') + "=\r\n" + std::string(25, 'a'));
    // RFC 4648 section 10.
    const std::pair<std::string, std::string> vectors[] = { { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" } };
    for (const auto& [plain, encoded] : vectors)
        EXPECT_EQ(ui::MIMEMessage::base64(std::vector<std::uint8_t>(plain.begin(), plain.end())), encoded);
    // The second argument is the room already taken on the first line, here the 9 characters of
    // "Subject: ". The loop below adds the same 9 to its first line.
    EXPECT_EQ(ui::MIMEMessage::encodeHeaderText("Export från Ulvenka", 9), "=?UTF-8?B?RXhwb3J0IGZyw6VuIFVsdmVua2E=?=");
    std::string longSubject;
    // Gives 203 characters of plain ASCII with many spaces, so at 78 to a line the text has to be
    // folded more than once, and needs no encoding.
    for (int i = 0; i < 30; ++i)
        longSubject += "word" + std::to_string(i) + " ";
    longSubject += "end";
    std::string folded = ui::MIMEMessage::encodeHeaderText(longSubject, 9);
    std::string unfolded;
    std::size_t start = 0;
    for (std::size_t end = folded.find("\r\n");; end = folded.find("\r\n", start)) {
        std::string line = folded.substr(start, end == std::string::npos ? std::string::npos : end - start);
        EXPECT_LE(line.size() + (start == 0 ? 9 : 0), 78u) << line;
        // Just the CRLF is dropped. The space that opens a continuation line is the one from the
        // subject, so joining the lines must give the text back without a space added or lost.
        unfolded += line;
        // The last line has no CRLF after it, so the loop leaves here, once that line has been
        // measured and added, and has no condition of its own.
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    EXPECT_EQ(unfolded, longSubject) << "unfolding gives the subject back";
}
