/*
 * Checks the Base64 encoder in both its forms, the one that returns a string and the one that
 * fills a caller's buffer and reports the length through its size argument.
 */
#include <cloud/DBBase64.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(DBBase64, RFC4648TestVectors)
{
    // The last two inputs reach the symbols beyond the digits: the byte FF splits into 63 and 48,
    // which gives "/w" and two padding signs.
    const std::pair<std::string, std::string> vectors[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { "abc", "YWJj" },
        { "\xFF", "/w==" },
        { "\xFB\xFF", "+/8=" },
    };
    for (const auto& [input, expected] : vectors) {
        SCOPED_TRACE(input);
        EXPECT_EQ(DBBase64Encode(input.data(), input.size()), expected);
    }
}

TEST(DBBase64, BreaksLinesAfterSeventyTwoCharactersAndChecksCapacity)
{
    std::vector<unsigned char> input(54, 0);
    std::vector<char> buffer(80, '#');
    // 54 bytes make 72 characters, and the line break brings them to 74. A capacity of 73 is
    // refused, with size and buffer left untouched.
    std::size_t size = 73;
    EXPECT_FALSE(DBBase64EncodeData(input.data(), input.size(), buffer.data(), &size));
    EXPECT_EQ(size, 73u);
    EXPECT_EQ(buffer[0], '#');

    size = buffer.size();
    ASSERT_TRUE(DBBase64EncodeData(input.data(), input.size(), buffer.data(), &size));
    ASSERT_EQ(size, 74u);
    EXPECT_EQ(std::string(buffer.data(), 72), std::string(72, 'A'));
    EXPECT_EQ(buffer[72], '\r');
    EXPECT_EQ(buffer[73], '\n');
    // No terminating zero is written after the line break.
    EXPECT_EQ(buffer[74], '#');

    // 55 bytes: a full line, then one byte padded.
    EXPECT_EQ(DBBase64Encode(std::string(55, '\0').data(), 55), std::string(72, 'A') + "\r\nAA==");

    // Empty input needs no room, so a null pointer and a capacity of 0 succeed.
    size = 0;
    EXPECT_TRUE(DBBase64EncodeData(nullptr, 0, buffer.data(), &size));
    EXPECT_EQ(size, 0u);
}
