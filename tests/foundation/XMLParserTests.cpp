/*
 * Feeds in-memory documents to XMLParser and compares the callbacks it makes with expected text. A
 * Recorder is set as the delegate before parse() and turns the callbacks into lines of one string;
 * the tests then check the return value, parserError() and that string. Position, error codes,
 * refused entities, stopping from inside a callback, reuse of one parser and namespace handling
 * are covered this way. The last test does without a delegate and looks at the return value alone.
 */
#include <foundation/XMLParser.h>

#include <support/TemporaryHome.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using ns::XMLParser;

namespace {

// Writes every event as one line, so a whole parse compares in one assertion.
class Recorder : public ns::XMLParserDelegate {
public:
    void parserDidStartDocument(XMLParser&) override { events += "start document\n"; }
    void parserDidEndDocument(XMLParser&) override { events += "end document\n"; }
    void parserDidStartElement(XMLParser& parser, const std::string& name, const std::string& uri, const std::string& qualified,
        const ns::Value::Dictionary& attributes) override
    {
        events += "<" + name;
        // The braces appear only if the parser passes a namespace URI or a qualified name, so
        // expected strings differ by mode: "<item {urn:x} x:item" with namespaces processed,
        // "<x:item" without.
        if (!uri.empty() || !qualified.empty())
            events += " {" + uri + "} " + qualified;
        // Attributes are written in the dictionary's iteration order, and the expected strings
        // list them in document order, so a container that reorders its keys would break the
        // comparisons.
        for (const auto& [key, value] : attributes)
            events += " " + key + "=" + value.asString();
        // The line is read from the parser during the callback, so it tells where the parse stands
        // at this start tag, not where it ended.
        events += "> @" + std::to_string(parser.lineNumber()) + "\n";
        // The hook runs after the element is recorded, so an element whose hook aborts or throws
        // still shows up in events. An empty std::function would throw when called, hence the
        // test.
        if (onStart)
            onStart(parser, name);
    }
    void parserDidEndElement(XMLParser&, const std::string& name, const std::string&, const std::string&) override
    {
        events += "</" + name + ">\n";
    }
    // Each callback gives its own quoted line, so text delivered in several pieces would show up
    // as several lines and fail the comparison.
    void parserFoundCharacters(XMLParser&, const std::string& characters) override { events += "'" + characters + "'\n"; }
    void parserParseErrorOccurred(XMLParser& parser, const ns::Error& error) override
    {
        events += "error " + std::to_string(error.code()) + " at " + std::to_string(parser.lineNumber()) + ":"
            + std::to_string(parser.columnNumber()) + "\n";
        ++errors;
    }

    std::string events;
    int errors { 0 };
    std::function<void(XMLParser&, const std::string&)> onStart;
};

} // namespace

TEST(XMLParser, ReportsABackupDocumentInOrder)
{
    auto parser = XMLParser::create(std::string_view("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                                     "<Tallivo>\n"
                                                     "<Backup version=\"1\">\n"
                                                     "<Categories><Category type=\"Expense\" id=\"100\">\n"
                                                     "<Title>Hem &amp; tr&#228;dg&#xE5;rd <![CDATA[<ny>]]></Title>\n"
                                                     "\t<Category type=\"Expense\" id=\"101\" parentID=\"100\">\n"
                                                     "\t<Title>Hyra</Title>\n"
                                                     "\t</Category>\n"
                                                     "</Category>\n"
                                                     "</Categories>\n"
                                                     "<Transactions>\n"
                                                     "\t<Transaction>\n"
                                                     "\t\t<Title></Title>\n"
                                                     "\t\t<Amount>-12.50</Amount>\n"
                                                     "\t</Transaction>\n"
                                                     "</Transactions>\n"
                                                     "</Backup>\n"
                                                     "</Tallivo>\n"));
    Recorder recorder;
    parser->setDelegate(&recorder);
    ASSERT_TRUE(parser->parse());
    EXPECT_FALSE(parser->parserError().has_value());
    // The first title mixes plain text, an entity, a decimal and a hexadecimal character reference
    // and a CDATA section, yet must arrive as one run: &#228; becomes ä and &#xE5; becomes å. The
    // empty title gives no characters event at all, while whitespace between tags is reported like
    // other text.
    EXPECT_EQ(recorder.events,
        "start document\n"
        "<Tallivo> @2\n'\n'\n"
        "<Backup version=1> @3\n'\n'\n"
        "<Categories> @4\n"
        "<Category type=Expense id=100> @4\n'\n'\n"
        "<Title> @5\n'Hem & trädgård <ny>'\n</Title>\n'\n\t'\n"
        "<Category type=Expense id=101 parentID=100> @6\n'\n\t'\n"
        "<Title> @7\n'Hyra'\n</Title>\n'\n\t'\n"
        "</Category>\n'\n'\n"
        "</Category>\n'\n'\n"
        "</Categories>\n'\n'\n"
        "<Transactions> @11\n'\n\t'\n"
        "<Transaction> @12\n'\n\t\t'\n"
        "<Title> @13\n</Title>\n'\n\t\t'\n"
        "<Amount> @14\n'-12.50'\n</Amount>\n'\n\t'\n"
        "</Transaction>\n'\n'\n"
        "</Transactions>\n'\n'\n"
        "</Backup>\n'\n'\n"
        "</Tallivo>\n"
        "end document\n");
}

TEST(XMLParser, ErrorsCarryLineAndColumnAndEndTheParse)
{
    struct Case {
        const char* name;
        const char* text;
        std::int64_t line;
        std::int64_t column;
    };
    const Case cases[] = {
        { "mismatched tag", "<a>\n  <b>\n  </c>\n</a>", 3, 5 },
        { "unclosed document", "<a>\n<b></b>\n", 3, 1 },
        { "bad attribute", "<a>\n<b x=1/>\n</a>", 2, 6 },
        { "undefined entity", "<a>\n\n  &nope;</a>", 3, 3 },
        { "junk after the root", "<a/>\n<b/>", 2, 1 },
        { "empty", "", 1, 1 },
        { "invalid UTF-8", "<a>\xC3\x28</a>", 1, 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parser = XMLParser::create(std::string_view(c.text));
        Recorder recorder;
        parser->setDelegate(&recorder);
        EXPECT_FALSE(parser->parse());
        ASSERT_TRUE(parser->parserError().has_value());
        const auto& error = *parser->parserError();
        EXPECT_EQ(error.domain(), XMLParser::kErrorDomain);
        EXPECT_EQ(parser->lineNumber(), c.line) << error.description();
        EXPECT_EQ(parser->columnNumber(), c.column) << error.description();
        // The line is also stored in the error's user info, as an integer Value, and has to agree
        // with the parser's own position.
        EXPECT_EQ(error.userInfo()[XMLParser::kLineKey], ns::Value(c.line));
        EXPECT_NE(error.localizedDescription().find("line " + std::to_string(c.line)), std::string::npos);
        // A failed parse reports its error exactly once and never goes on to the end of the
        // document.
        EXPECT_EQ(recorder.errors, 1);
        EXPECT_EQ(recorder.events.find("end document"), std::string::npos) << recorder.events;
    }
}

TEST(XMLParser, EntityExpansionAndExternalEntitiesAreRefused)
{
    support::TemporaryHome home;
    // The file really exists and holds a recognizable text, so finding that text in the events
    // would prove that an entity had been read from disk.
    auto secret = home.writeFile("secret.txt", "TOP-SECRET");
    std::string billionLaughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
    std::string previous = "lol";
    // Nine levels, a to i, each refer ten times to the level before: a stands for 10 copies of
    // "lol", b for 100, and i for 1,000,000,000, about 3 GB of text from a very short document.
    for (char level = 'a'; level <= 'i'; ++level) {
        std::string name(1, level);
        billionLaughs += " <!ENTITY " + name + " \"";
        for (int i = 0; i < 10; ++i)
            billionLaughs += "&" + previous + ";";
        billionLaughs += "\">\n";
        previous = name;
    }
    billionLaughs += "]>\n<lolz>&" + previous + ";</lolz>\n";

    struct Case {
        const char* name;
        std::string text;
        std::int64_t code;
    };
    const Case cases[] = {
        { "billion laughs", billionLaughs, XMLParser::kAmplificationLimitError },
        { "external file entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret.string() + "\">]>\n<r>&x;</r>",
            XMLParser::kExternalEntityError },
        { "external relative entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + secret.string() + "\">]>\n<r>&x;</r>",
            XMLParser::kExternalEntityError },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parser = XMLParser::create(std::string_view(c.text));
        Recorder recorder;
        parser->setDelegate(&recorder);
        EXPECT_FALSE(parser->parse());
        ASSERT_TRUE(parser->parserError().has_value());
        EXPECT_EQ(parser->parserError()->code(), c.code) << parser->parserError()->description();
        EXPECT_EQ(recorder.events.find("TOP-SECRET"), std::string::npos);
        // Bounds what reached the delegate before the refusal, so an error raised only after a
        // large expansion would fail here.
        EXPECT_LT(recorder.events.size(), 1000u);
    }

    // An external DTD is never fetched, and the document still parses.
    auto withDTD = XMLParser::create(std::string_view("<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/x.dtd\">\n<r>ok</r>"));
    Recorder recorder;
    withDTD->setDelegate(&recorder);
    // Naming an external DTD is not an error in itself, unlike the references to external entities
    // in the cases above.
    EXPECT_TRUE(withDTD->parse());
    EXPECT_NE(recorder.events.find("'ok'"), std::string::npos);
}

TEST(XMLParser, AbortFromTheDelegateStopsAtOnce)
{
    auto parser = XMLParser::create(std::string_view("<a><b>text</b><stop/><c>never</c></a>"));
    Recorder recorder;
    recorder.onStart = [](XMLParser& p, const std::string& name) {
        if (name == "stop")
            p.abortParsing();
    };
    parser->setDelegate(&recorder);
    EXPECT_FALSE(parser->parse());
    ASSERT_TRUE(parser->parserError().has_value());
    EXPECT_EQ(parser->parserError()->code(), XMLParser::kDelegateAbortedParseError);
    // The error position is the start of the <stop/> tag: "<a><b>text</b>" takes 14 columns, so it
    // is 1:15. Though the tag closes itself, no end event for it may follow the abort.
    EXPECT_EQ(recorder.events,
        "start document\n"
        "<a> @1\n<b> @1\n'text'\n</b>\n<stop> @1\n"
        "error 512 at 1:15\n");

    // An exception from the delegate stops the parse too and comes out of parse() whole,
    // without crossing expat.
    recorder.events.clear();
    recorder.onStart = [](XMLParser&, const std::string& name) {
        if (name == "stop")
            throw std::runtime_error("delegate failed");
    };
    EXPECT_THROW(parser->parse(), std::runtime_error);
    EXPECT_EQ(recorder.events.find("never"), std::string::npos);

    // The same parser parses again from the start.
    recorder.events.clear();
    // Assigning nullptr empties the hook, which the Recorder then skips, so this run can reach the
    // end. Neither the earlier abort nor the exception may leave anything behind that stops it.
    recorder.onStart = nullptr;
    EXPECT_TRUE(parser->parse());
    EXPECT_NE(recorder.events.find("'never'"), std::string::npos);
}

TEST(XMLParser, NamespacesAreResolvedOnlyWhenAsked)
{
    const char* text = "<r xmlns=\"urn:default\" xmlns:x=\"urn:x\"><x:item x:id=\"7\" plain=\"p\"/></r>";
    auto parser = XMLParser::create(std::string_view(text));
    Recorder recorder;
    parser->setDelegate(&recorder);
    parser->setShouldProcessNamespaces(true);
    ASSERT_TRUE(parser->parse());
    // With namespaces processed, elements arrive by local name with URI and qualified name, and
    // the xmlns declarations vanish from the attributes. Attribute names keep their prefix, as in
    // x:id.
    EXPECT_EQ(recorder.events,
        "start document\n"
        "<r {urn:default} r> @1\n"
        "<item {urn:x} x:item x:id=7 plain=p> @1\n</item>\n"
        "</r>\n"
        "end document\n");

    recorder.events.clear();
    // The setting can change between parses of the same parser; now the xmlns declarations are
    // ordinary attributes and names stay as written.
    parser->setShouldProcessNamespaces(false);
    ASSERT_TRUE(parser->parse());
    EXPECT_EQ(recorder.events,
        "start document\n"
        "<r xmlns=urn:default xmlns:x=urn:x> @1\n"
        "<x:item x:id=7 plain=p> @1\n</x:item>\n"
        "</r>\n"
        "end document\n");
}

TEST(XMLParser, ParsesWithoutADelegate)
{
    EXPECT_TRUE(XMLParser::create(std::string_view("<a>b</a>"))->parse());
    // The mismatched end tag must still fail the parse when there is no delegate to tell.
    EXPECT_FALSE(XMLParser::create(std::string_view("<a>b</c>"))->parse());
}
