/*
 * Checks property list writing and reading: values go through toData or write, come back through
 * fromData or read, and are compared with what went in. Exact output, lenient input and refused
 * input have their own tables. Results carry either a value or an error, so the cases test ok()
 * before they dereference. File cases work inside a temporary home directory, and date conversion
 * is also checked on its own in both directions.
 */
#include <foundation/FileManager.h>
#include <foundation/PropertyList.h>

#include <support/TemporaryHome.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using ns::PropertyList;
using ns::Value;

namespace {

// Builds one value with the types and edge cases that should survive a round trip. NaN is left out
// because it does not equal itself and would spoil the comparison of the whole value.
Value everyType()
{
    // Several entries need care in XML. A parser turns a literal CR LF into LF, so the carriage
    // return has to be written as a character reference to survive. 5e-324 is the smallest
    // positive double and is lost if too few digits are written. The dates are whole seconds
    // because the written form has no fraction.
    return Value::Dictionary {
        { "zeta", "first key, kept first" },
        { "text", "Åsa & <Örjan> \"citat\" 'apostrof'\ttab\nrad\r\nslut 😀 €" },
        { "empty text", "" },
        { "yes", true },
        { "no", false },
        { "zero", 0 },
        { "largest", std::numeric_limits<std::int64_t>::max() },
        { "smallest", std::numeric_limits<std::int64_t>::min() },
        { "real", 1234.5678 },
        { "tiny", 5e-324 },
        { "negative zero", -0.0 },
        { "whole real", 2.0 },
        { "infinity", std::numeric_limits<double>::infinity() },
        { "minus infinity", -std::numeric_limits<double>::infinity() },
        { "date", ns::Date(818766000.0) },
        { "before 2001", ns::Date(-31536000.0) },
        { "before 1970", ns::Date::fromUnixTime(-86400.0 * 365 * 30) },
        { "data", Value::Bytes { 0, 1, 2, 0xFE, 0xFF } },
        { "one byte", Value::Bytes { 0x41 } },
        { "empty data", Value::Bytes {} },
        { "empty array", Value::Array {} },
        { "empty dict", Value::Dictionary {} },
        { "nested",
            Value::Array {
                Value::Dictionary { { "b", 1 }, { "a", Value::Array { "x", 2.5, Value::Array {} } } },
                Value::Array { Value::Array { Value::Array { "deep" } } },
            } },
        { "", "an empty key" },
        { "key with <&> and ö", 7 },
    };
}

} // namespace

TEST(PropertyList, EveryTypeSurvivesARoundTripWithKeyOrderKept)
{
    Value original = everyType();
    // The text is kept for the byte comparison below and for the failure message.
    auto text = PropertyList::toData(original);
    ASSERT_TRUE(text.ok()) << text.error().description();
    auto read = PropertyList::fromData(std::string_view(*text));
    ASSERT_TRUE(read.ok()) << read.error().description() << "\n" << *text;
    EXPECT_EQ(*read, original) << read->description() << "\n!=\n" << original.description();
    // Key order is compared explicitly, through the key lists, so a reordering is reported as
    // such.
    EXPECT_EQ(read->asDictionary().keys(), original.asDictionary().keys());
    // Negative zero equals positive zero, so the comparison above would not notice a lost sign.
    EXPECT_TRUE(std::signbit(read->asDictionary()["negative zero"].asReal()));
    // Writing what was read gives the same bytes: the format is deterministic.
    auto again = PropertyList::toData(*read);
    ASSERT_TRUE(again.ok());
    // Key order and number formatting must not vary between writes for this to hold.
    EXPECT_EQ(*again, *text);

    // Handled apart and tested with isnan, since comparing NaN with itself gives false.
    Value notANumber = Value::Array { std::nan("") };
    auto nanText = PropertyList::toData(notANumber);
    ASSERT_TRUE(nanText.ok());
    auto nanRead = PropertyList::fromData(std::string_view(*nanText));
    ASSERT_TRUE(nanRead.ok());
    EXPECT_TRUE(std::isnan(nanRead->asArray()[0].asReal()));
}

TEST(PropertyList, WritesTheStandardXMLForm)
{
    // Covers nesting, escaping, the self-closing forms and the scalar elements in one small
    // document. The two bytes 'h' and 'i' make 16 bits, which base64 writes as three digits and
    // one padding sign: aGk=.
    Value value = Value::Dictionary {
        { "name", "a<b" },
        { "list", Value::Array { 1, true, 0.5 } },
        { "when", ns::Date(0) },
        { "bytes", Value::Bytes { 'h', 'i' } },
        { "none", Value::Dictionary {} },
    };
    auto text = PropertyList::toData(value);
    ASSERT_TRUE(text.ok());
    // The comparison is byte for byte, so indentation and the final line end count as well. The
    // root dictionary itself is not indented; its children get one tab and the array's items two.
    EXPECT_EQ(*text,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>name</key>\n"
        "\t<string>a&lt;b</string>\n"
        "\t<key>list</key>\n"
        "\t<array>\n"
        "\t\t<integer>1</integer>\n"
        "\t\t<true/>\n"
        "\t\t<real>0.5</real>\n"
        "\t</array>\n"
        "\t<key>when</key>\n"
        "\t<date>2001-01-01T00:00:00Z</date>\n"
        "\t<key>bytes</key>\n"
        "\t<data>aGk=</data>\n"
        "\t<key>none</key>\n"
        "\t<dict/>\n"
        "</dict>\n"
        "</plist>\n");
}

TEST(PropertyList, ReadsHandWrittenFilesLeniently)
{
    // Other writers indent differently, wrap base64, write hex integers, signs, comments,
    // fractional seconds and CRLF line ends; a root value without <plist> is accepted too.
    auto read = PropertyList::fromData(
        std::string_view("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n"
                         "<plist version=\"1.0\"><!-- a comment -->\r\n"
                         "  <dict>\r\n"
                         "    <key>hex</key> <integer> 0x1F </integer>\r\n"
                         "    <key>plus</key><integer>+5</integer>\r\n"
                         "    <key>real</key><real>1e3</real>\r\n"
                         "    <key>data</key><data>\r\n    aGVs\r\n    bG8=\r\n  </data>\r\n"
                         "    <key>date</key><date>2001-01-01T00:00:01.5Z</date>\r\n"
                         "    <key>empty</key><string/>\r\n"
                         "    <key>cdata</key><string><![CDATA[<raw & text>]]></string>\r\n"
                         "    <key>entity</key><string>&#229;&amp;&#x1F600;</string>\r\n"
                         "  </dict>\r\n"
                         "</plist>\r\n"));
    ASSERT_TRUE(read.ok()) << read.error().description();
    // 0x1F is 1 * 16 + 15 = 31. The wrapped base64 joins to aGVsbG8=, which is "hello". &#229; is
    // å, and &#x1F600; lies beyond 16 bits, so it needs four UTF-8 bytes. Spaces around the hex
    // number are ignored, and the half second is kept on reading.
    Value expected = Value::Dictionary {
        { "hex", 31 },
        { "plus", 5 },
        { "real", 1000.0 },
        { "data", Value::Bytes { 'h', 'e', 'l', 'l', 'o' } },
        { "date", ns::Date(1.5) },
        { "empty", "" },
        { "cdata", "<raw & text>" },
        { "entity", "å&😀" },
    };
    EXPECT_EQ(*read, expected) << read->description();

    // Leaves out the XML declaration and the document type as well as the plist element.
    auto bare = PropertyList::fromData(std::string_view("<array><string>x</string></array>"));
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(*bare, Value(Value::Array { "x" }));
}

TEST(PropertyList, DamagedDocumentsAreErrorsWithAPosition)
{
    struct Case {
        const char* name;
        const char* text;
        // Line on which the error must be reported, counted from 1. Zero means that no line is
        // checked.
        long line;
    };
    const Case cases[] = {
        { "empty", "", 1 },
        { "not XML", "hello", 1 },
        { "unclosed", "<plist>\n<dict>\n<key>a</key>\n<string>x</string>\n", 5 },
        { "mismatched", "<plist>\n<array>\n</dict>\n</plist>", 3 },
        { "unknown element", "<plist>\n<dict>\n<key>a</key>\n<number>1</number>\n</dict>\n</plist>", 4 },
        { "key without value", "<plist>\n<dict>\n<key>a</key>\n</dict>\n</plist>", 4 },
        { "value without key", "<plist>\n<dict>\n<string>a</string>\n</dict>\n</plist>", 3 },
        { "two keys", "<plist><dict><key>a</key><key>b</key><true/></dict></plist>", 1 },
        { "key in array", "<plist><array><key>a</key></array></plist>", 1 },
        { "text between elements", "<plist>\n<array>\nloose\n<true/></array></plist>", 3 },
        { "element in a string", "<plist><string>a<true/></string></plist>", 1 },
        { "text in a boolean", "<plist><true>yes</true></plist>", 1 },
        { "bad integer", "<plist>\n<integer>12x</integer></plist>", 2 },
        { "integer too large", "<plist><integer>9223372036854775808</integer></plist>", 1 },
        { "empty integer", "<plist><integer/></plist>", 1 },
        { "bad real", "<plist><real>1,5</real></plist>", 1 },
        { "bad date", "<plist><date>2026-13-01T00:00:00Z</date></plist>", 1 },
        { "date without zone", "<plist><date>2026-01-01T00:00:00</date></plist>", 1 },
        { "bad base64", "<plist><data>a$==</data></plist>", 1 },
        { "two root values", "<plist><true/><false/></plist>", 1 },
        { "empty plist", "<plist></plist>", 1 },
        { "nested plist", "<plist><array><plist/></array></plist>", 1 },
        { "binary", "bplist00\x01\x02", 0 },
        { "invalid UTF-8", "<plist><string>\xC3\x28</string></plist>", 1 },
    };
    for (const auto& c : cases) {
        // Several rows share the line number and the error code, so the name is what identifies a
        // failing row.
        SCOPED_TRACE(c.name);
        auto read = PropertyList::fromData(std::string_view(c.text));
        ASSERT_FALSE(read.ok()) << read->description();
        EXPECT_EQ(read.error().domain(), ns::kCocoaErrorDomain);
        EXPECT_EQ(read.error().code(), PropertyList::kReadCorruptError);
        if (c.line > 0) {
            // The line is offered twice, as a number in the user info and in the readable message,
            // and the two have to agree.
            EXPECT_EQ(read.error().userInfo()[PropertyList::kLineKey].toInteger(), c.line) << read.error().description();
            EXPECT_NE(read.error().localizedDescription().find("line " + std::to_string(c.line)), std::string::npos);
        }
    }
}

TEST(PropertyList, EntitiesAreRefused)
{
    // Each entity repeats the one before it ten times. a is 10 characters, b is 100, and so on up
    // to h with 10^8, from a document of a few hundred bytes. Refusing the entity avoids building
    // that string.
    const char* billionLaughs = "<?xml version=\"1.0\"?>\n"
                                "<!DOCTYPE plist [\n"
                                " <!ENTITY a \"aaaaaaaaaa\">\n"
                                " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                                " <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
                                " <!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
                                " <!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
                                " <!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n"
                                " <!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
                                " <!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n"
                                "]>\n"
                                "<plist><string>&h;</string></plist>\n";
    // This entity names a file instead of a text. Reading the list has to fail rather than put the
    // file's content into the string.
    const char* external = "<!DOCTYPE plist [<!ENTITY secret SYSTEM \"file:///etc/hostname\">]>\n"
                           "<plist><string>&secret;</string></plist>";
    for (const char* text : { billionLaughs, external }) {
        auto read = PropertyList::fromData(std::string_view(text));
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().code(), PropertyList::kReadCorruptError);
        // The code is the general one for corrupt data, so the word in the message is what shows
        // that the entity was the reason.
        EXPECT_NE(read.error().localizedDescription().find("entity"), std::string::npos) << read.error().description();
    }
}

TEST(PropertyList, DeepNestingIsAnErrorNotACrash)
{
    // The document is well formed, with as many closing tags as opening ones, so its depth is the
    // sole reason to refuse it. A reader that recurses without a limit could exhaust the stack on
    // such input.
    std::string text = "<plist>";
    for (int i = 0; i < 5000; ++i)
        text += "<array>";
    for (int i = 0; i < 5000; ++i)
        text += "</array>";
    text += "</plist>";
    auto read = PropertyList::fromData(std::string_view(text));
    ASSERT_FALSE(read.ok());
    // Tells the depth limit apart from an ordinary syntax error.
    EXPECT_NE(read.error().localizedDescription().find("deep"), std::string::npos);
}

TEST(PropertyList, ValuesThatCouldNotBeReadBackAreNotWritten)
{
    support::TemporaryHome home;
    struct Case {
        const char* name;
        Value value;
    };
    // Null has no element in the format, so it is refused at the root and at depth alike. XML 1.0
    // has no way to write control characters such as 0x07, even as references. ED A0 80 would
    // encode the surrogate U+D800, and C0 AF is a two-byte form of "/", which has to be written in
    // one byte. The last two dates have no calendar form.
    const Case cases[] = {
        { "null root", Value() },
        { "null in an array", Value::Array { 1, Value() } },
        { "null in a dictionary", Value::Dictionary { { "a", Value::Dictionary { { "b", Value() } } } } },
        { "control character", Value("bell\x07") },
        { "control character in a key", Value::Dictionary { { "a\x01", 1 } } },
        { "invalid UTF-8", Value("\xC3\x28") },
        { "lone surrogate", Value("\xED\xA0\x80") },
        { "overlong encoding", Value("\xC0\xAF") },
        { "date out of range", Value(ns::Date(1e300)) },
        { "date that is not a number", Value(ns::Date(std::nan(""))) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // isValid, toData and write have to agree on each value, so that a caller may ask first
        // and rely on the answer.
        EXPECT_FALSE(PropertyList::isValid(c.value));
        auto text = PropertyList::toData(c.value);
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error().code(), PropertyList::kWriteInvalidError);
        std::string path = (home / "refused.plist").string();
        EXPECT_FALSE(PropertyList::write(c.value, path).ok());
        // The refusal has to come before the file is created; an empty or partial file would count
        // as a failure here.
        EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(path));
    }
}

TEST(PropertyList, FilesAreWrittenAtomicallyAndReadBack)
{
    support::TemporaryHome home;
    std::string path = (home / "settings.plist").string();
    ASSERT_TRUE(PropertyList::write(everyType(), path).ok());
    // Overwrites a long file with a much shorter one. Remains of the first content would break the
    // reading or the comparison below.
    ASSERT_TRUE(PropertyList::write(Value::Dictionary { { "second", 2 } }, path).ok());
    auto read = PropertyList::read(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, Value(Value::Dictionary { { "second", 2 } }));
    auto names = ns::FileManager::defaultManager().contentsOfDirectoryAtPath(home.path().string());
    ASSERT_TRUE(names.ok());
    // A helper file used for the atomic write must be gone afterwards, so the directory lists just
    // the target.
    EXPECT_EQ(*names, std::vector<std::string> { "settings.plist" });

    home.writeFile("broken.plist", "<plist><dict>");
    auto broken = PropertyList::read((home / "broken.plist").string());
    ASSERT_FALSE(broken.ok());
    // fromData knows no path, so read has to add it to the error when parsing fails.
    EXPECT_EQ(broken.error().userInfo()[ns::Error::kFilePathKey], Value((home / "broken.plist").string()));
    auto missing = PropertyList::read((home / "missing.plist").string());
    ASSERT_FALSE(missing.ok());
    // A missing file keeps the file manager's code and is not reported as corrupt data, so callers
    // can tell the two apart.
    EXPECT_EQ(missing.error().code(), ns::FileManager::kFileReadNoSuchFileError);
}

TEST(PropertyList, DatesAreUTCWithWholeSeconds)
{
    struct Case {
        double secondsSince2001;
        const char* text;
    };
    // Fractions are rounded down, not toward zero: -1.5 becomes -2 and gives 23:59:58. 99792000 is
    // 1155 days, three years of 365 days plus 31 and 29, so it lands on 1 March 2004 only if the
    // leap day is counted. -978307200 is the distance from 2001 back to 1970. The year 0 and
    // negative years are written with four digits, the latter after a minus sign.
    const Case cases[] = {
        { 0, "2001-01-01T00:00:00Z" },
        { 818766000.0, "2026-12-12T11:00:00Z" },
        { 818766000.9, "2026-12-12T11:00:00Z" },
        { -1.5, "2000-12-31T23:59:58Z" },
        { -978307200.0, "1970-01-01T00:00:00Z" },
        { -978307200.0 - 86400.0, "1969-12-31T00:00:00Z" },
        { 99792000.0, "2004-03-01T00:00:00Z" },
        { -63114076800.0, "0000-12-30T00:00:00Z" },
        { 63113904000.0, "4001-01-01T00:00:00Z" },
        { -76872758400.0, "-0435-01-01T00:00:00Z" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PropertyList::formatDate(ns::Date(c.secondsSince2001)), c.text);
        auto parsed = PropertyList::parseDate(c.text);
        ASSERT_TRUE(parsed.has_value());
        // The fraction was dropped on formatting, so parsing returns the floored value:
        // 818766000.9 comes back as 818766000.
        EXPECT_EQ(parsed->timeIntervalSinceReferenceDate(), std::floor(c.secondsSince2001));
    }
    // Noon on the leap day is 1154.5 days after the reference date, and 1154.5 * 86400 = 99748800.
    EXPECT_EQ(PropertyList::parseDate("2004-02-29T12:00:00Z")->timeIntervalSinceReferenceDate(), 99748800.0);
    // The form is strict: a T between date and time, seconds present, Z as the zone and hours up
    // to 23.
    for (const char* bad : { "2004-02-29 12:00:00Z", "2004-02-29T12:00Z", "2004-02-29T12:00:00+01:00", "2004-02-29T24:00:00Z", "" })
        EXPECT_FALSE(PropertyList::parseDate(bad).has_value()) << bad;
}
