/*
 * Exercises session logging end to end: lines are logged under a session ID, writeLogFor() puts
 * that session's log into a file, and written() decodes the file into plain messages for
 * comparison. logAsync() may return before its line is stored, so the tests that use it call
 * drain() before reading. The cases cover which session a line belongs to, the size limits and
 * what counts as an old log.
 */
#include <telemetry/TFLogManager.h>

#include <telemetry/TFMessagePack.h>
#include <telemetry/TFSignalSafe.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "TelemetryTestSupport.h"

namespace {

class TFLogManagerTest : public ::testing::Test {
protected:
    TFLogManagerTest()
    {
        m_logs.setLogToConsole(false);
        m_logs.setLogToSTDERR(false);
    }
    std::string ulog(const std::string& id) const { return m_cache.path() + "/logs/" + id + ".ulog"; }
    // The messages of a session's finalised log, decoded.
    std::vector<std::string> written(const std::string& id, bool hurry = false, bool* ok = nullptr)
    {
        std::string out = m_cache.path() + "/out";
        int fd = tf_create_file(out.c_str());
        int count = 0;
        bool result = m_logs.writeLogFor(id, fd, hurry, &count);
        close(fd);
        if (ok)
            *ok = result;
        std::vector<std::string> messages;
        auto raw = TFMessagePack::messagePackWithContentsOfFile(out);
        // A refused write and an unreadable file both give an empty list, so a caller that must
        // recognise a refusal passes ok. The array of entries starts after the first five bytes.
        if (!result || !raw || raw->size() < 5)
            return messages;
        auto entries = TFMessagePack::unpack(raw->data() + 5, raw->size() - 5);
        if (entries && entries->isArray()) {
            for (const auto& e : entries->asArray())
                messages.push_back(e["Message"].stringValue().value_or("?"));
        }
        return messages;
    }

    // m_cache has to stay above m_logs: members are built in this order, and m_logs takes its path
    // from m_cache.
    TelemetryTempDir m_cache;
    TFLogManager m_logs { m_cache.path() };
};

TEST_F(TFLogManagerTest, LinesGoToTheCurrentSessionsLogOnly)
{
    m_logs.log("before any session");
    m_logs.setCurrentSessionID(std::string("A"));
    m_logs.log("one");
    m_logs.setCurrentSessionID(std::string("A")); // the same session keeps its open log
    m_logs.logAsync("two");
    m_logs.setCurrentSessionID(std::nullopt);
    m_logs.log("after");
    m_logs.drain();
    EXPECT_EQ(written("A"), (std::vector<std::string> { "one", "two" }));
}

TEST_F(TFLogManagerTest, ALogAboveSixteenMegabytesIsReplacedByANoticeAndTheSessionLogsOn)
{
    m_logs.setCurrentSessionID(std::string("BIG"));
    m_logs.log("first");
    // A sparse side file makes the pair larger than 16 MB without writing it.
    {
        int fd = open((m_cache.path() + "/logs/BIG.zlog").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(ftruncate(fd, 17 * 1024 * 1024), 0);
        close(fd);
    }
    // Writing out the oversized log is also what replaces it: the notice is the one message left
    // and "first" is gone.
    auto messages = written("BIG");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "TestFlight: Your log file was larger than 16MB. TestFlight does not support sending log files of this size.");
    m_logs.log("still logging");
    EXPECT_EQ(written("BIG").back(), "still logging") << "the open log was started afresh, not left on a deleted file";
}

TEST_F(TFLogManagerTest, InAHurryOnlySmallLogsAreTaken)
{
    m_logs.setCurrentSessionID(std::string("H"));
    m_logs.log("short");
    m_logs.drain();
    bool ok = false;
    EXPECT_EQ(written("H", true, &ok), (std::vector<std::string> { "short" }));
    EXPECT_TRUE(ok);

    // Lines that do not compress, beyond 64 KB in all.
    std::uint32_t state = 1;
    // The fixed seed gives the same letters on every run, and the high bits are taken because the
    // low bits of such a generator repeat after short periods. 800 lines of 100 letters make
    // 80,000 characters, above the 65,536 bytes used as the mark.
    for (int i = 0; i < 800; ++i) {
        std::string line;
        for (int k = 0; k < 100; ++k) {
            state = state * 1103515245u + 12345u;
            line += static_cast<char>('a' + (state >> 16) % 26);
        }
        m_logs.logAsync(line);
    }
    m_logs.drain();
    EXPECT_TRUE(written("H", true, &ok).empty());
    EXPECT_FALSE(ok);
    // Without the hurry the same log is accepted. The returned messages are dropped, since just ok
    // and the size of the out file matter here.
    written("H", false, &ok);
    EXPECT_TRUE(ok);
    EXPECT_GT(std::filesystem::file_size(m_cache.path() + "/out"), 65536u);
}

TEST_F(TFLogManagerTest, OldLogsAreThoseOfEarlierRuns)
{
    std::filesystem::create_directories(m_cache.path() + "/logs");
    std::ofstream(ulog("EARLIER")) << "dd0000000";
    std::ofstream(ulog("SENT")) << "dd0000000";
    // After tf_safe_delete() the log counts as sent: it is not listed as old below, and it is gone
    // once drain() returns.
    tf_safe_delete(ulog("SENT").c_str());
    m_logs.setCurrentSessionID(std::string("NOW"));
    m_logs.log("x");
    // NOW has a log as well, but it belongs to the current session and so is not old.
    EXPECT_EQ(m_logs.sessionIDsWithOldLogs(), (std::set<std::string> { "EARLIER" }));
    m_logs.drain();
    EXPECT_FALSE(std::filesystem::exists(ulog("SENT"))) << "a log marked sent is deleted";
}

} // namespace
