/*
 * Checks the log callback, path comparison and query-string conversion. The log test reads the
 * threshold without setting it, so it relies on the level being Warning when it starts.
 */
#include <cloud/DBLog.h>
#include <cloud/NSDictionaryDropbox.h>
#include <cloud/NSStringDropbox.h>

#include <gtest/gtest.h>

TEST(DBLog, WritesAtAndAboveTheThresholdWithTheLabel)
{
    std::vector<std::pair<int, std::string>> lines;
    DBLogSetCallback([&](int level, const std::string& line) { lines.emplace_back(level, line); });
    DBLogInfo("quiet");
    DBLogWarning("careful");
    DBLogError("broken");
    DBLogv(4, "fatal");
    // Level 7 has no label but still passes the threshold.
    DBLogv(7, "odd");
    // The callback refers to the local vector, so it must be removed before that vector goes out
    // of scope.
    DBLogSetCallback(nullptr);
    EXPECT_EQ(lines,
        (std::vector<std::pair<int, std::string>> { { 2, "[WARNING] careful" }, { 3, "[ERROR] broken" }, { 4, "[FATAL] fatal" },
            { 7, "[] odd" } }));
    EXPECT_EQ(DBLogGetLevel(), DBLogLevelWarning);
}

TEST(NSStringDropbox, PathsCompareWithoutCaseAndInComposedForm)
{
    EXPECT_EQ(NSStringDropbox::normalizedDropboxPath("/"), "");
    EXPECT_TRUE(NSStringDropbox::isEqualToDropboxPath("/", ""));
    EXPECT_TRUE(NSStringDropbox::isEqualToDropboxPath("/Backups/A.kx", "/backups/a.KX"));
    // "ä" precomposed and as "a" + combining diaeresis.
    EXPECT_TRUE(NSStringDropbox::isEqualToDropboxPath("/S\xC3\xA4k", "/sa\xCC\x88k"));
    EXPECT_FALSE(NSStringDropbox::isEqualToDropboxPath("/a", "/b"));
}

TEST(NSDictionaryDropbox, QueryStringsBothWays)
{
    // "broken" has no equals sign and %FF is not valid UTF-8, so both pairs are dropped while the
    // rest are kept.
    auto dict = NSDictionaryDropbox::dictionaryWithQueryString("a=1&b=x%20y&broken&c=%FF");
    EXPECT_EQ(dict, (ns::Value::Dictionary { { "a", ns::Value("1") }, { "b", ns::Value("x y") } }));
    EXPECT_EQ(NSDictionaryDropbox::urlRepresentation({ { "q", ns::Value("a&b=c d") }, { "n", ns::Value("1") } }), "q=a%26b%3Dc%20d&n=1");
}
