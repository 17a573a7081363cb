/*
 * Checks that VERIFY ends the process with a message, that a wrongly typed ns::Value access does
 * too, and when DEBUG_VERIFY evaluates its condition.
 */
#include <foundation/Value.h>
#include <foundation/Verify.h>

#include <gtest/gtest.h>

TEST(VerifyDeathTest, NamesTheFileTheLineAndWhatBroke)
{
    const int balance = 3;
    EXPECT_DEATH(VERIFY(balance == 4, "the balance drifted"),
        "VerifyTests.cpp:[0-9]+: VERIFY failed: the balance drifted \\(balance == 4\\)");
}

TEST(VerifyDeathTest, AWrongStrictValueAccessStopsInEveryBuild)
{
    const ns::Value text("kr");
    EXPECT_DEATH((void)text.asInteger(), "ns::Value: not an integer");
}

TEST(Verify, DebugFormEvaluatesItsConditionOnlyWhereDebugChecksAreOn)
{
    int evaluated = 0;
    // The increment is inside the condition, so the counter shows whether it ran.
    DEBUG_VERIFY(++evaluated > 0, "counted");
    EXPECT_EQ(evaluated, ns::kDebugChecks ? 1 : 0);
    VERIFY(++evaluated > 0, "counted");
    EXPECT_EQ(evaluated, ns::kDebugChecks ? 2 : 1);
}
