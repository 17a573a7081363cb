/*
 * Checks byte for byte how the remote log lays out entries on disk and how a finished log is put
 * together. Entries gather in the .ulog file behind a five-byte MessagePack array header, and each
 * full 64 KiB block moves, compressed, to the .zlog side file. Finalising joins header, compressed
 * blocks and uncompressed tail into one MessagePack string. The fixture opens session S1 in a
 * temporary folder, and the tests read its files while the log is still open, so an entry has to
 * be on disk when the add call returns.
 */
#include <telemetry/TFRemoteLog.h>

#include <telemetry/TFMessagePack.h>
#include <telemetry/TFSignalSafe.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "TelemetryTestSupport.h"

namespace {

std::string hex(const TFBytes& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// A file that yields no value comes back as an empty vector, so comparisons through this helper
// cannot tell an unreadable file from an empty one.
TFBytes fileBytes(const std::string& path) { return TFMessagePack::messagePackWithContentsOfFile(path).value_or(TFBytes {}); }

class TFRemoteLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tf_remote_log_info_init(&m_log, m_dir.path().c_str(), "S1");
        ASSERT_EQ(m_log.path_set, 0);
        ASSERT_EQ(tf_remote_log_info_open(&m_log), 0);
    }
    void TearDown() override { tf_remote_log_info_close(&m_log); }

    std::string ulog() const { return m_dir.path() + "/logs/S1.ulog"; }
    std::string zlog() const { return m_dir.path() + "/logs/S1.zlog"; }
    // Adds raw filler without MessagePack framing, which is enough for tests that only count
    // bytes. A failing ASSERT_EQ leaves this helper but not the test that called it.
    void add(std::size_t length, std::uint8_t fill = 'e')
    {
        TFBytes entry(length, fill);
        ASSERT_EQ(tf_remote_log_add_entry(&m_log, entry.data(), entry.size()), 0);
    }
    // Every call reuses the same output path, so the empty result expected after a refusal relies
    // on tf_create_file discarding what the previous call wrote.
    TFBytes finalize(bool hurry, int* count, int* result)
    {
        std::string out = m_dir.path() + "/out";
        int fd = tf_create_file(out.c_str());
        *result = tf_remote_log_finalize_to_file_safe(m_dir.path().c_str(), "S1", fd, hurry, count);
        close(fd);
        return fileBytes(out);
    }

    TelemetryTempDir m_dir;
    tf_remote_log_info m_log {};
};

TEST_F(TFRemoteLogTest, AnEntryIsAMapOfTimeAndMessage)
{
    ASSERT_EQ(tf_log_remote(&m_log, "abc", 1000000000), 0);
    // The byte 82 opens a map of two pairs, and d2 marks a 32-bit integer, here 3b9aca00 =
    // 1000000000. The map takes 1 + 5 + 5 + 8 + 4 = 23 bytes after the header.
    EXPECT_EQ(hex(fileBytes(ulog())),
        "dd00000001"
        "82a454696d65d23b9aca00a74d657373616765a3616263");
    EXPECT_EQ(m_log.end_offset, 5 + 23);
}

TEST_F(TFRemoteLogTest, BlocksCloseAtEverySixtyFourKibibytes)
{
    // The header does not count towards a block: 65500 + 100 = 65600 bytes of entries, 64 more
    // than 65536. The entry count in the header still covers entries whose bytes have moved to the
    // side file.
    add(65500);
    add(100);
    EXPECT_FALSE(std::filesystem::exists(zlog()) && std::filesystem::file_size(zlog()) == 0);
    EXPECT_EQ(std::filesystem::file_size(ulog()), 5u + 64) << "the entry's last 64 bytes start the next block";
    EXPECT_EQ(hex(fileBytes(ulog())).substr(0, 10), "dd00000002");

    tf_remote_log_info_close(&m_log);
    tf_remote_log_info_init(&m_log, m_dir.path().c_str(), "S2");
    ASSERT_EQ(tf_remote_log_info_open(&m_log), 0);
    // A single entry may close several blocks: 200000 - 3 * 65536 = 3392 bytes remain.
    TFBytes big(200000, 'b');
    ASSERT_EQ(tf_remote_log_add_entry(&m_log, big.data(), big.size()), 0);
    EXPECT_EQ(std::filesystem::file_size(m_dir.path() + "/logs/S2.ulog"), 5u + 3392);
}

TEST_F(TFRemoteLogTest, FinalisingCopiesHeaderCompressedBlocksAndTail)
{
    add(10, 'a');
    add(10, 'b');
    int count = 0, result = 0;
    TFBytes out = finalize(false, &count, &result);
    EXPECT_EQ(result, 0);
    // The string length 0x19 is 25, the array header's 5 bytes plus 20 of entries; the string's
    // own five-byte header brings the total to 30.
    EXPECT_EQ(count, 30);
    EXPECT_EQ(hex(out),
        "db00000019"
        "dd00000002"
            + hex(TFBytes(10, 'a')) + hex(TFBytes(10, 'b')));

    // The entries now total 70020 bytes, so one block is compressed and 4484 bytes stay in the
    // tail.
    add(70000, 'c');
    out = finalize(true, &count, &result);
    EXPECT_EQ(result, -1) << "in a hurry a log with compressed blocks is refused";
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(out.empty());

    out = finalize(false, &count, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(static_cast<std::size_t>(count), out.size());
    // The two fives are the string header and the array header. The last one is subtracted because
    // the .ulog size already includes the array header.
    EXPECT_EQ(out.size(), 5 + 5 + std::filesystem::file_size(zlog()) + std::filesystem::file_size(ulog()) - 5);

    EXPECT_EQ(tf_remote_log_delete_safe(m_dir.path().c_str(), "S1"), 0);
    out = finalize(false, &count, &result);
    EXPECT_EQ(result, -1) << "a log marked sent is never finalised again";
    EXPECT_EQ(tf_remote_log_finalize_to_file_safe(m_dir.path().c_str(), "S1", -1, false, &count), -1);
    EXPECT_EQ(tf_remote_log_finalize_to_file_safe(m_dir.path().c_str(), "none", 1, false, &count), -1);
}

TEST_F(TFRemoteLogTest, AFailedBlockCloseLeavesBothFilesAsTheyWere)
{
    // 65000 + 1000 passes 65536, so the second entry cannot be added without closing a block.
    add(65000);
    TFBytes before = fileBytes(ulog());
    std::filesystem::create_directory(zlog()); // the side file cannot be opened for writing
    TFBytes entry(1000, 'x');
    EXPECT_EQ(tf_remote_log_add_entry(&m_log, entry.data(), entry.size()), -1);
    EXPECT_EQ(fileBytes(ulog()), before);
    std::filesystem::remove(zlog());
    EXPECT_EQ(tf_remote_log_add_entry(&m_log, entry.data(), entry.size()), 0) << "the log goes on afterwards";
    // The count is two, not three, because the failed attempt must leave no trace in the header.
    EXPECT_EQ(hex(fileBytes(ulog())).substr(0, 10), "dd00000002");
}

TEST_F(TFRemoteLogTest, PathsThatDoNotFitLeaveTheLogClosed)
{
    std::string longCache(1100, 'c');
    tf_remote_log_info record {};
    tf_remote_log_info_init(&record, longCache.c_str(), "S");
    EXPECT_EQ(record.path_set, -1);
    EXPECT_EQ(tf_remote_log_info_open(&record), -1);
    EXPECT_EQ(tf_log_remote(&record, "x", 1), 9);
    char buffer[20];
    // The 12 covers "/logs/", a five-character extension and the terminator, so room for the
    // extension is required although the returned path has none.
    EXPECT_EQ(tf_remote_log_get_log_path(buffer, sizeof buffer, "/c", "123456"), 0) << "2 + 6 + 12 = 20 fits";
    EXPECT_STREQ(buffer, "/c/logs/123456");
    EXPECT_EQ(tf_remote_log_get_log_path(buffer, sizeof buffer, "/c", "1234567"), -1);
}

// Python's zlib inflates the side file into exactly the logged blocks, and the finalised log
// decodes with python3-msgpack into the logged lines in order.
TEST_F(TFRemoteLogTest, PythonInflatesTheSideFileIntoTheLoggedLines)
{
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3";
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        // Filler runs from 0 to 199 characters, which exercises both the one-byte and the two-byte
        // MessagePack string headers and fills several blocks.
        std::string line = "line " + std::to_string(i) + " " + std::string(static_cast<std::size_t>((i * 37) % 200), 'a' + i % 26);
        ASSERT_EQ(tf_log_remote(&m_log, line.c_str(), 1000000000 + i), 0);
        expected += line + "\n";
    }
    ASSERT_TRUE(std::filesystem::exists(zlog()));
    int count = 0, result = 0;
    TFBytes out = finalize(false, &count, &result);
    ASSERT_EQ(result, 0);
    std::string script = m_dir.path() + "/check.py";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python opens it.
    std::ofstream(script) << R"PY(
import sys, zlib, msgpack
folder = sys.argv[1]
z = zfile = open(folder + '/logs/S1.zlog', 'rb').read()
u = open(folder + '/logs/S1.ulog', 'rb').read()
blocks = []
while z:
    d = zlib.decompressobj()
    blocks.append(d.decompress(z))
    assert d.eof, 'a stream is incomplete'
    z = d.unused_data
assert all(len(b) % 65536 == 0 and len(b) > 0 for b in blocks), [len(b) for b in blocks]
content = u[:5] + b''.join(blocks) + u[5:]
entries = msgpack.unpackb(content, raw=False)
final = open(folder + '/out', 'rb').read()
assert msgpack.unpackb(final, raw=True) == u[:5] + zfile + u[5:], 'the finalised log holds both files'
for i, e in enumerate(entries):
    assert e['Time'] == 1000000000 + i
    sys.stdout.write(e['Message'] + '\n')
)PY";
    FILE* pipe = popen(("/usr/bin/python3 " + script + " " + m_dir.path()).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[65536];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    // A failed assert in the script shows up only as a nonzero exit status here.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_TRUE(output == expected) << "python read " << output.size() << " bytes of lines, " << expected.size() << " expected";
}

} // namespace
