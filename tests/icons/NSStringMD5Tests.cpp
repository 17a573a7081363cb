/*
 * Checks md5 against known digests of 32 lower-case hexadecimal digits, for plain, non-ASCII and
 * zero-holding text.
 */
#include <gtest/gtest.h>

#include <string>

#include <icons/NSStringMD5.h>

TEST(NSStringMD5, DigestsAsLowerCaseHexadecimal)
{
    struct Case {
        // A std::string rather than a pointer, so that a row can carry a zero byte within its
        // length.
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        // UTF-8 bytes as they stand.
        { "Övriga", "03a0c5477715cfbf1ef0b3ae96711231" },
        // A zero byte ends the text.
        { std::string("abc\0def", 7), "900150983cd24fb0d6963f7d28e17f72" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(md5(test.text), test.digest);
    }
}
