#include <foundation/Error.h>
#include <foundation/Value.h>

#include <string>
#include <utility>
#include <vector>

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

TEST(Value, LargeDictionaryAgreesWithAnOrderedReference)
{
    // Past a few keys lookups go through an index; it must agree with a plain list of
    // (key, value) in insertion order through growth, overwrites, removals and copies.
    Value::Dictionary dictionary;
    std::vector<std::pair<std::string, std::int64_t>> reference;
    auto referenceSet = [&](const std::string& key, std::int64_t value) {
        for (auto& entry : reference) {
            if (entry.first == key) {
                entry.second = value;
                return;
            }
        }
        reference.emplace_back(key, value);
    };
    std::uint32_t seed = 12345;
    for (int step = 0; step < 3000; ++step) {
        seed = seed * 1103515245u + 12345u;
        const std::string key = "k" + std::to_string((seed >> 8) % 700);
        if (step % 7 == 6) {
            bool inReference = std::erase_if(reference, [&](const auto& entry) { return entry.first == key; }) > 0;
            ASSERT_EQ(dictionary.remove(key), inReference) << key;
        } else {
            dictionary.set(key, Value(std::int64_t(step)));
            referenceSet(key, step);
        }
    }
    const Value::Dictionary copy = dictionary;
    ASSERT_EQ(copy.size(), reference.size());
    std::size_t i = 0;
    for (const auto& [key, value] : copy) {
        ASSERT_EQ(key, reference[i].first);
        EXPECT_EQ(value.asInteger(), reference[i].second);
        ++i;
    }
    for (const auto& [key, value] : reference)
        EXPECT_EQ(copy[key].toInteger(-1), value) << key;
    EXPECT_FALSE(copy.contains("k700"));
    EXPECT_FALSE(copy.contains(""));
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
