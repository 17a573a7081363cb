/*
 * Checks the JSON writer on its own and by reading its output back through the parser. Layout
 * settings stay on the writer between calls, and like the parser it reports a refusal as an empty
 * result plus a trace running from inner to outer error.
 */
#include <cloud/DBJsonParser.h>
#include <cloud/DBJsonWriter.h>
#include <cloud/NSObject_DBJSON.h>

#include <gtest/gtest.h>

TEST(DBJsonWriter, SortedAndHumanReadableLayout)
{
    ns::Value::Dictionary dict;
    dict.set("b", ns::Value(1));
    dict.set("a", ns::Value(ns::Value::Array { ns::Value(true), ns::Value() }));
    dict.set("c", ns::Value(ns::Value::Array {}));
    DBJsonWriter writer;
    // Without sorting, keys come out in the order they were set.
    EXPECT_EQ(writer.stringWithObject(ns::Value(dict)), R"({"b":1,"a":[true,null],"c":[]})");
    writer.setSortKeys(true);
    EXPECT_EQ(writer.stringWithObject(ns::Value(dict)), R"({"a":[true,null],"b":1,"c":[]})");
    writer.setHumanReadable(true);
    // Sorting is still on from above, and the empty array stays on one line.
    EXPECT_EQ(writer.stringWithObject(ns::Value(dict)), "{\n  \"a\" : [\n    true,\n    null\n  ],\n  \"b\" : 1,\n  \"c\" : []\n}");
}

TEST(DBJsonWriter, EscapesOnlyWhatJsonRequires)
{
    DBJsonWriter writer;
    EXPECT_EQ(writer.stringWithFragment(ns::Value("say \"hi\"/now")), R"("say \"hi\"/now")");
    EXPECT_EQ(writer.stringWithFragment(ns::Value("\x01\t\n\r\b\f\\")), R"("\u0001\t\n\r\b\f\\")");
    EXPECT_EQ(writer.stringWithFragment(ns::Value("Sm\xC3\xB6r")), "\"Sm\xC3\xB6r\"");
}

TEST(DBJsonWriter, NumbersAreLocaleIndependentAndRoundTrip)
{
    DBJsonWriter writer;
    DBJsonParser parser;
    const ns::Value values[] = { ns::Value(-300.0), ns::Value(0.0), ns::Value(0.1), ns::Value(-1234.5678), ns::Value(1e300),
        ns::Value(std::int64_t(-42)), ns::Value(false) };
    for (const auto& value : values) {
        auto text = writer.stringWithFragment(value);
        ASSERT_TRUE(text);
        // A scalar holds no separators, so a comma here could only be a locale's decimal mark.
        EXPECT_EQ(text->find(','), std::string::npos) << *text;
        EXPECT_EQ(parser.fragmentWithString(*text), value) << *text;
    }
}

TEST(DBJsonWriter, RefusesWhatJsonCannotCarry)
{
    DBJsonWriter writer;
    EXPECT_FALSE(writer.stringWithObject(ns::Value("plain")).has_value());
    EXPECT_EQ(writer.errorTrace().back().code(), 4);
    EXPECT_EQ(writer.errorTrace().back().localizedDescription(), "Not valid type for JSON");

    ns::Value::Dictionary dict;
    dict.set("when", ns::Value(ns::Date(0)));
    EXPECT_FALSE(writer.stringWithObject(ns::Value(dict)).has_value());
    // The outer error names the key, the inner one the type that could not be written.
    EXPECT_EQ(writer.errorTrace().back().localizedDescription(), "Unsupported value for key when in object");
    EXPECT_EQ(writer.errorTrace().front().localizedDescription(), "JSON serialisation not supported for NSDate");

    EXPECT_FALSE(writer.stringWithFragment(ns::Value(std::numeric_limits<double>::infinity())).has_value());
    // A bare number is refused as a document but accepted as a fragment.
    EXPECT_FALSE(JSONRepresentation(ns::Value(1)).has_value());
    EXPECT_EQ(JSONFragment(ns::Value(1)), "1");
}
