/*
 * Feeds text to the JSON parser and compares the returned value, or the error trace left in the
 * parser when nothing comes back. objectWithString wants an array or object at the top level,
 * while fragmentWithString also takes bare scalars, so number and string cases use the latter. The
 * trace belongs to the parser and is replaced by its next call, so it is read straight after the
 * call that failed. The last test drives DBJSON, which both parses and writes.
 */
#include <cloud/DBJSON.h>
#include <cloud/DBJsonParser.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives the outermost error's text, since the trace runs from inner to outer. The check avoids
// back() on an empty trace, which is undefined behaviour.
std::string lastMessage(const DBJsonBase& codec)
{
    if (codec.errorTrace().empty())
        return "";
    return codec.errorTrace().back().localizedDescription();
}

struct ErrorCase {
    const char* name;
    // A std::string rather than a char pointer, so that a row can carry a NUL byte inside its
    // text.
    std::string text;
    unsigned code;
    const char* message;
};

} // namespace

TEST(DBJsonParser, RejectsMalformedTextWithTheCodecsCodesAndMessages)
{
    const ErrorCase cases[] = {
        { "garbage after value", "{} x", 10, "Garbage after JSON" },
        { "trailing comma in array", "[1,]", 9, "Trailing comma disallowed in array" },
        { "trailing comma in object", "{\"a\":1 , }", 9, "Trailing comma disallowed in object" },
        { "lone minus", "[-]", 3, "Expected value while parsing array" },
        { "leading zero", "[01]", 3, "Expected value while parsing array" },
        { "leading plus", "+1", 2, "Leading + disallowed in number" },
        { "no exponent digits", "1.5e", 2, "No digits after exponent" },
        { "no fraction digits", "1.", 2, "No digits after decimal point" },
        { "bad literal", "[tru]", 3, "Expected value while parsing array" },
        { "unknown character", "@", 3, "Unrecognised leading character" },
        { "empty input", "", 11, "Unexpected end of string" },
        { "open array", "[1", 11, "End of input while parsing array" },
        { "open object", "{\"a\":1", 11, "End of input while parsing object" },
        { "only spaces in object", "{   ", 11, "End of input while parsing object" },
        { "non-string key", "{1:2}", 3, "Object key string expected" },
        { "missing colon", "{\"a\" 1}", 3, "Expected ':' separating key and value" },
        { "missing value", "{\"a\":}", 3, "Object value expected for key: a" },
        { "raw tab", "\"a\tb\"", 5, "Unescaped control character '0x9'" },
        { "unterminated string", "\"abc", 5, "Unescaped control character '0x0'" },
        { "embedded NUL", std::string("\"a\0b\"", 5), 5, "Unescaped control character '0x0'" },
        { "input ends after escape", "\"ab\\n", 11, "Unexpected EOF while parsing string" },
        { "illegal escape", "\"\\x\"", 8, "Illegal escape sequence '0x78'" },
        { "lone low surrogate", "\"\\uDC00\"", 6, "Broken unicode character" },
        { "high surrogate alone", "\"\\uD83Dx\"", 6, "Broken unicode character" },
        { "bad low surrogate", "\"\\uD83D\\u0041\"", 6, "Broken unicode character" },
        { "short quad", "\"\\u12G4\"", 6, "Broken unicode character" },
        { "missing comma in array", "[1 2]", 3, "Expected ',' or ']' after array element" },
        { "missing comma in object", "{\"a\":1 \"b\":2}", 3, "Expected ',' or '}' after object value" },
        { "invalid UTF-8", "\"\xC3\x28\"", 13, "Invalid UTF-8 in string" },
        { "overlong UTF-8", "\"\xC0\xAF\"", 13, "Invalid UTF-8 in string" },
        { "encoded surrogate", "\"\xED\xA0\x80\"", 13, "Invalid UTF-8 in string" },
        { "number out of range", "1e400", 2, "Failed creating decimal instance" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh parser per row, so one row's trace cannot satisfy the next row's checks.
        DBJsonParser parser;
        EXPECT_FALSE(parser.fragmentWithString(c.text).has_value());
        ASSERT_FALSE(parser.errorTrace().empty());
        EXPECT_EQ(parser.errorTrace().back().domain(), DBJSONErrorDomain);
        EXPECT_EQ(parser.errorTrace().back().code(), c.code);
        EXPECT_EQ(lastMessage(parser), c.message);
    }
}

TEST(DBJsonParser, ErrorTraceChainsInnerToOuter)
{
    DBJsonParser parser;
    // The literal fails first and the array then wraps that error, so index 0 holds the cause and
    // index 1 the context, which also links back to the cause.
    EXPECT_FALSE(parser.objectWithString("[1, tru]").has_value());
    ASSERT_EQ(parser.errorTrace().size(), 2u);
    EXPECT_EQ(parser.errorTrace()[0].localizedDescription(), "Expected 'true'");
    EXPECT_EQ(parser.errorTrace()[1].localizedDescription(), "Expected value while parsing array");
    ASSERT_TRUE(parser.errorTrace()[1].underlyingError());
    EXPECT_EQ(parser.errorTrace()[1].underlyingError()->localizedDescription(), "Expected 'true'");

    // The first number error names the precise fault.
    EXPECT_FALSE(parser.fragmentWithString("-").has_value());
    EXPECT_EQ(parser.errorTrace().front().localizedDescription(), "No digits after initial minus");
    EXPECT_FALSE(parser.fragmentWithString("01").has_value());
    EXPECT_EQ(parser.errorTrace().front().localizedDescription(), "Leading 0 disallowed in number");

    // A new call starts a new trace; a success leaves it empty.
    EXPECT_TRUE(parser.objectWithString("[]").has_value());
    EXPECT_TRUE(parser.errorTrace().empty());
}

TEST(DBJsonParser, ObjectsOnlyUnlessFragmentsAreAsked)
{
    DBJsonParser parser;
    // The text parses as a number, then is refused with code 4 because the top level is neither
    // array nor object.
    EXPECT_FALSE(parser.objectWithString("42").has_value());
    EXPECT_EQ(parser.errorTrace().back().code(), 4u);
    EXPECT_EQ(lastMessage(parser), "Valid fragment, but not JSON");
    auto number = parser.fragmentWithString("42");
    ASSERT_TRUE(number);
    EXPECT_EQ(*number, ns::Value(42));

    // No string at all gives code 12, which keeps it apart from an empty string, code 11 in the
    // table.
    EXPECT_FALSE(parser.fragmentWithString(std::nullopt).has_value());
    EXPECT_EQ(parser.errorTrace().back().code(), 12u);
    EXPECT_EQ(lastMessage(parser), "Input was 'nil'");

    auto empty = parser.objectWithString("  {}  ");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isDictionary());
    EXPECT_TRUE(empty->asDictionary().empty());
}

TEST(DBJsonParser, ReadsTheRFC8259Examples)
{
    const char* image = R"({
      "Image": {
          "Width":  800,
          "Height": 600,
          "Title":  "View from 15th Floor",
          "Thumbnail": {
              "Url":    "http://www.example.com/image/481989943",
              "Height": 125,
              "Width":  100
          },
          "Animated" : false,
          "IDs": [116, 943, 234, 38793]
        }
    })";
    DBJsonParser parser;
    auto value = parser.objectWithString(image);
    ASSERT_TRUE(value) << DBJsonBase::describeTrace(parser.errorTrace());
    const auto& img = (*value)["Image"];
    EXPECT_EQ(img["Width"], ns::Value(800));
    EXPECT_EQ(img["Title"], ns::Value("View from 15th Floor"));
    EXPECT_EQ(img["Thumbnail"]["Url"], ns::Value("http://www.example.com/image/481989943"));
    EXPECT_EQ(img["Animated"], ns::Value(false));
    EXPECT_EQ(img["IDs"], ns::Value(ns::Value::Array { 116, 943, 234, 38793 }));
    // Keys are compared as a sequence, so this fails if the dictionary sorts them instead of
    // keeping the order of the text.
    EXPECT_EQ(img.asDictionary().keys(), (std::vector<std::string> { "Width", "Height", "Title", "Thumbnail", "Animated", "IDs" }));

    const char* places = R"([
        {
           "precision": "zip",
           "Latitude":  37.7668,
           "Longitude": -122.3959,
           "Address":   "",
           "City":      "SAN FRANCISCO",
           "State":     "CA",
           "Zip":       "94107",
           "Country":   "US"
        },
        {
           "precision": "zip",
           "Latitude":  37.371991,
           "Longitude": -122.026020,
           "Address":   "",
           "City":      "SUNNYVALE",
           "State":     "CA",
           "Zip":       "94085",
           "Country":   "US"
        }
    ])";
    auto list = parser.objectWithString(places);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->asArray().size(), 2u);
    // Doubles are compared exactly, so the parser must round the decimal text to the same double
    // as the C++ literal.
    EXPECT_EQ(list->asArray()[0]["Latitude"], ns::Value(37.7668));
    EXPECT_EQ(list->asArray()[1]["Longitude"], ns::Value(-122.026020));
    EXPECT_EQ(list->asArray()[1]["Zip"], ns::Value("94085"));

    // The scalar texts of the same section are valid fragments.
    EXPECT_EQ(parser.fragmentWithString("\"Hello world!\""), ns::Value("Hello world!"));
    EXPECT_EQ(parser.fragmentWithString("42"), ns::Value(42));
    EXPECT_EQ(parser.fragmentWithString("true"), ns::Value(true));
    EXPECT_EQ(parser.fragmentWithString("null"), ns::Value());
}

TEST(DBJsonParser, StringsAndEscapes)
{
    DBJsonParser parser;
    // The raw literal passes the escape to the parser untouched. U+00E9 becomes C3 A9, and the
    // expected literal is split because \xA9b would be read as one hex escape.
    EXPECT_EQ(parser.fragmentWithString(R"("a\u00e9b")"),
        ns::Value("a\xC3\xA9"
                  "b"));
    // A surrogate pair joins into one code point: in hex, 10000 + (D83D - D800) * 400 + (DE00 -
    // DC00) is 1F600, which takes four UTF-8 bytes.
    EXPECT_EQ(parser.fragmentWithString(R"("\uD83D\uDE00")"), ns::Value("\xF0\x9F\x98\x80"));
    // DFFF is the last low surrogate, which tests the upper bound of that range.
    EXPECT_EQ(parser.fragmentWithString(R"("\uD83D\uDFFF")"), ns::Value("\xF0\x9F\x9F\xBF"));
    EXPECT_EQ(parser.fragmentWithString(R"("\"\\\/\b\f\n\r\t")"), ns::Value("\"\\/\b\f\n\r\t"));
    EXPECT_EQ(parser.fragmentWithString("\"Sm\xC3\xB6rg\xC3\xA5s\""), ns::Value("Sm\xC3\xB6rg\xC3\xA5s"));
    // An escaped NUL is allowed although a raw one is refused. The expected string needs an
    // explicit length, since a plain "\0" literal would come out empty.
    EXPECT_EQ(parser.fragmentWithString(R"("\u0000")"), ns::Value(std::string(1, '\0')));
}

TEST(DBJsonParser, NumbersAreExactIntegersOrDoublesWhateverTheLocale)
{
    DBJsonParser parser;
    // The largest int64 must stay an integer: a double would round it to 9223372036854775808.
    EXPECT_EQ(parser.fragmentWithString("9223372036854775807"), ns::Value(std::int64_t(9223372036854775807LL)));
    EXPECT_EQ(parser.fragmentWithString("-9223372036854775808"), ns::Value(std::int64_t(-9223372036854775807LL - 1)));
    EXPECT_EQ(parser.fragmentWithString("1.10"), ns::Value(1.1));
    EXPECT_EQ(parser.fragmentWithString("-0.5e2"), ns::Value(-50.0));
    // Beyond 64 bits an integer is read as a double rather than failing.
    EXPECT_EQ(parser.fragmentWithString("18446744073709551616"), ns::Value(18446744073709551616.0));
}

TEST(DBJsonParser, NestingLimitAndRepeatedKeys)
{
    DBJsonParser parser;
    // The brackets balance in both texts, so depth alone separates them: 512 levels pass and 513
    // fail.
    EXPECT_TRUE(parser.objectWithString(std::string(512, '[') + std::string(512, ']')).has_value());
    EXPECT_FALSE(parser.objectWithString(std::string(513, '[') + std::string(513, ']')).has_value());
    EXPECT_EQ(parser.errorTrace().front().code(), 7u);
    EXPECT_EQ(parser.errorTrace().front().localizedDescription(), "Nested too deep");

    auto value = parser.objectWithString(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(value);
    // The last of two equal keys wins and replaces the first, so two entries remain, not three.
    EXPECT_EQ((*value)["a"], ns::Value(3));
    EXPECT_EQ(value->asDictionary().size(), 2u);
}

TEST(DBJSON, FacadeCopiesTheFailingTraceAndReportsItsLastError)
{
    DBJSON json;
    ns::Error error;
    EXPECT_FALSE(json.objectWithString("[1,]", &error).has_value());
    EXPECT_EQ(error.code(), 9);
    ASSERT_EQ(json.errorTrace().size(), 1u);
    EXPECT_TRUE(json.fragmentWithString("\"x\"", &error).has_value());

    // The limit covers both directions: three nested arrays are refused when read and when
    // written, even with the innermost one empty.
    json.setMaxDepth(2);
    EXPECT_FALSE(json.objectWithString("[[[1]]]").has_value());
    EXPECT_EQ(json.errorTrace().front().code(), 7);
    EXPECT_FALSE(json.stringWithObject(ns::Value(ns::Value::Array { ns::Value::Array { ns::Value::Array {} } })).has_value());
    EXPECT_EQ(json.maxDepth(), 2u);
}
