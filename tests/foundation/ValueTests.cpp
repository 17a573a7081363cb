#include <foundation/Error.h>
#include <foundation/Value.h>

#include <gtest/gtest.h>

using ns::Value;

TEST(Value, DictionaryKeepsInsertionOrderAndComparesByContent)
{
    Value::Dictionary a { { "b", 1 }, { "a", Value::Array { "x", 2.5 } } };
    a.set("b", 3);
    EXPECT_EQ(Value(a).description(), "{b = 3; a = (x, 2.5);}");
    Value::Dictionary b { { "a", Value::Array { "x", 2.5 } }, { "b", 3 } };
    EXPECT_EQ(Value(a), Value(b));
    EXPECT_TRUE(Value(a)["missing"].isNull());
}

TEST(Value, CopiesDoNotShareMutations)
{
    Value original = Value::Array { 1, 2 };
    Value copy = original;
    copy.asArray().push_back(3);
    EXPECT_EQ(original.asArray().size(), 2u);
    EXPECT_EQ(copy.asArray().size(), 3u);
}

TEST(Value, LenientReadersTellMissingFromZero)
{
    struct Case {
        Value value;
        bool b;
        std::int64_t i;
        double d;
    };
    const Case cases[] = {
        { Value(), false, 0, 0 },
        { Value("YES"), true, 0, 0 },
        { Value("2.75"), true, 2, 2.75 },
        { Value(true), true, 1, 1 },
        { Value(-3.9), true, -3, -3.9 },
        { Value(7), true, 7, 7 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.description());
        EXPECT_EQ(c.value.toBool(), c.b);
        EXPECT_EQ(c.value.toInteger(), c.i);
        EXPECT_DOUBLE_EQ(c.value.toDouble(), c.d);
    }
    EXPECT_EQ(Value().toInteger(42), 42);
    EXPECT_NE(Value(0), Value(false));
}

TEST(Error, DescriptionCarriesDomainCodeAndText)
{
    auto error = ns::Error::make("Test", 7, "Det gick fel");
    EXPECT_EQ(error.localizedDescription(), "Det gick fel");
    EXPECT_NE(error.description().find("Code=7"), std::string::npos);
    ns::Result<int> failed = error;
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), 7);
}
