/*
 * Exercises the C helpers for number formatting, bounded strings, file copying and sent markers.
 * The first tests work purely on stack buffers, while the fixture's tests write real files in a
 * temporary folder and read them back. The return values are part of what is checked, because
 * several helpers report truncation or failure through them alone.
 */
#include <telemetry/TFSignalSafe.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "TelemetryTestSupport.h"

namespace {

TEST(TFSignalSafe, NumbersAsText)
{
    char buffer[32];
    EXPECT_STREQ(tf_itoa(-42, buffer), "-42");
    EXPECT_STREQ(tf_itoa(0, buffer), "0");
    EXPECT_STREQ(tf_itoa(1234567, buffer), "1234567");
    // The smallest long has no positive counterpart, so a conversion that simply negated its input
    // would overflow here.
    EXPECT_STREQ(tf_itoa(std::numeric_limits<long>::min(), buffer), "-9223372036854775808");
    EXPECT_STREQ(tf_itox(255, buffer, 8), "000000ff");
    // The width is exact: 4660 is 0x1234, and two digits keep only the low "34", while shorter
    // values are padded with zeros.
    EXPECT_STREQ(tf_itox(4660, buffer, 2), "34");
    EXPECT_STREQ(tf_itox(0x7f00deadbeef, buffer, 16), "00007f00deadbeef");
}

TEST(TFSignalSafe, ColumnsAndPathPieces)
{
    char line[32] = {};
    char* cursor = line;
    std::strcpy(cursor, "ab");
    tf_pad_with_space(&cursor, 4);
    EXPECT_EQ(cursor - line, 4);
    EXPECT_STREQ(line, "ab  ");
    std::strcpy(cursor, "cdef");
    char* second = cursor;
    tf_pad_with_space(&second, 1);
    EXPECT_EQ(second - line, 8) << "a long piece only moves the cursor to its end";

    EXPECT_STREQ(tf_find_last_slash("/usr/lib/libz.so.1"), "libz.so.1");
    EXPECT_STREQ(tf_find_last_slash("plain"), "plain");
    // The text before the line break is 15 characters long, so the result is the index of the
    // carriage return, not of the line feed.
    EXPECT_EQ(tf_index_of_next_newline("HTTP/1.1 200 OK\r\nX"), 15u);
    EXPECT_EQ(tf_index_of_next_newline(nullptr), 0u);
    EXPECT_EQ(tf_strcmp("a", "a"), 0);
    EXPECT_EQ(tf_strcmp("a", "b"), -1);
    // Both orders give -1, so the result tells equal from different and cannot be used for
    // sorting.
    EXPECT_EQ(tf_strcmp("b", "a"), -1);

    char small[6];
    // As with strlcpy, the result is the full source length; 8 against a capacity of 6 reveals the
    // truncation.
    EXPECT_EQ(tf_strlcpy(small, "abcdefgh", sizeof small), 8u);
    EXPECT_STREQ(small, "abcde");
    char joined[8] = "ab";
    // The result is the length the joined text would have had, 2 + 8 = 10, though only seven
    // characters and the terminator fit.
    EXPECT_EQ(tf_strlcat(joined, "cdefghij", sizeof joined), 10u);
    EXPECT_STREQ(joined, "abcdefg");
}

class TFSignalSafeFiles : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& contents)
    {
        std::string path = m_dir.path() + "/" + name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    static std::string contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    TelemetryTempDir m_dir;
};

TEST_F(TFSignalSafeFiles, CopyReadsFromThePositionToTheEnd)
{
    std::string big(2000, 'x');
    // A distinct last byte shows that the copy reaches the very end of the source.
    big[1999] = 'y';
    int source = open(file("source", big).c_str(), O_RDONLY);
    int destination = tf_create_file((m_dir.path() + "/copy").c_str());
    lseek(source, 10, SEEK_SET);
    EXPECT_EQ(tf_copy_file(destination, source), 1990);
    close(destination);
    EXPECT_EQ(contents(m_dir.path() + "/copy"), big.substr(10));

    int empty = open(file("empty", "").c_str(), O_RDONLY);
    int other = tf_create_file((m_dir.path() + "/other").c_str());
    EXPECT_EQ(tf_copy_file(other, empty), 0);
    EXPECT_EQ(tf_copy_file(-1, empty), -1);
    close(other);
    // The source is rewound so that there are bytes to write; at its end, nothing would reach the
    // closed descriptor.
    lseek(source, 0, SEEK_SET);
    EXPECT_EQ(tf_copy_file(other, source), -1) << "a closed destination fails";
    close(empty);
    close(source);
}

TEST_F(TFSignalSafeFiles, SentMarker)
{
    std::string missing = m_dir.path() + "/missing";
    // Zero means marked as sent, so a missing or too short file gives 1, the same side as an
    // unsent one.
    EXPECT_EQ(tf_is_safe_deleted(missing.c_str()), 1);
    EXPECT_EQ(tf_safe_delete(missing.c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(missing));

    std::string path = file("report", "df00000004rest");
    EXPECT_NE(tf_is_safe_deleted(path.c_str()), 0);
    EXPECT_EQ(tf_safe_delete(path.c_str()), 0);
    EXPECT_EQ(tf_is_safe_deleted(path.c_str()), 0);
    // The marker replaces the first five bytes in place and keeps the file's length. The explicit
    // 14 is needed because the string contains a zero byte.
    EXPECT_EQ(contents(path),
        std::string("sent\000"
                    "00004rest",
            14));

    EXPECT_EQ(tf_is_safe_deleted(file("short", "sen").c_str()), 1);
}

} // namespace
