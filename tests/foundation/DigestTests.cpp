/*
 * Checks the digests and HMACs against published test vectors, comparing lower-case hex text. Each
 * message is hashed in one call and then again in pieces through a running object, and both ways
 * must give the same digest. The HMAC table covers keys shorter and longer than a hash block, and
 * the last test pins down the hex conversion that the other comparisons rely on.
 */
#include <foundation/Digest.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ns::Digest;

namespace {

// One row of the digest table. The message is a std::string so that a row can be built by
// repetition, as the one with a million letters is.
struct Vector {
    const char* name;
    Digest::Algorithm algorithm;
    std::string message;
    const char* hex;
};

} // namespace

// RFC 1321 appendix A.5, FIPS 180-2 appendix examples (and the empty message).
TEST(Digest, KnownVectors)
{
    // Lengths around the 64-byte block matter most. The "two blocks" message is 56 bytes, and
    // padding adds at least 9 more, a marker byte and an 8-byte length. That makes 65, so the
    // padding spills into a second block.
    const std::vector<Vector> vectors = {
        { "md5 empty", Digest::Algorithm::MD5, "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "md5 a", Digest::Algorithm::MD5, "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "md5 abc", Digest::Algorithm::MD5, "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "md5 message digest", Digest::Algorithm::MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "md5 alphabet", Digest::Algorithm::MD5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "md5 alnum", Digest::Algorithm::MD5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
            "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "md5 digits", Digest::Algorithm::MD5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57edf4a22be3c955ac49da2e2107b67a" },
        { "sha1 empty", Digest::Algorithm::SHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709" },
        { "sha1 abc", Digest::Algorithm::SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d" },
        { "sha1 two blocks", Digest::Algorithm::SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1" },
        { "sha1 million a", Digest::Algorithm::SHA1, std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f" },
        { "sha256 empty", Digest::Algorithm::SHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "sha256 abc", Digest::Algorithm::SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "sha256 two blocks", Digest::Algorithm::SHA256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
    };
    for (auto& v : vectors) {
        SCOPED_TRACE(v.name);
        // A view of the message's bytes without a copy, valid only while v.message is alive and
        // unchanged.
        auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(v.message.data()), v.message.size());
        auto digest = Digest::hash(v.algorithm, bytes);
        // Checks that the length reported for an algorithm agrees with the size of the digest it
        // really produces.
        EXPECT_EQ(digest.size(), Digest::length(v.algorithm));
        EXPECT_EQ(Digest::hex(digest), v.hex);

        // The same message fed in uneven pieces, twice through one object (finish starts over).
        Digest running(v.algorithm);
        // The second round uses the same object with no reset in between, so it matches only if
        // finish() leaves it ready for a new message.
        for (int round = 0; round < 2; ++round) {
            std::size_t offset = 0;
            std::size_t piece = 1;
            while (offset < v.message.size()) {
                auto n = std::min(piece, v.message.size() - offset);
                running.update(std::string_view(v.message).substr(offset, n));
                offset += n;
                // Pieces grow as 1, 4, 13, 40, 121, so they end at offsets 1, 5, 18, 58 and 179.
                // Blocks are thus filled from several small pieces, and later pieces run across
                // block boundaries.
                piece = piece * 3 + 1;
            }
            EXPECT_EQ(Digest::hex(running.finish()), v.hex) << "round " << round;
        }
    }
    // The shortcuts that go straight from text to hex must agree with the "abc" rows of the table.
    EXPECT_EQ(Digest::md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Digest::sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// RFC 2202 section 3 (all seven HMAC-SHA1 cases) and RFC 4231 case 2 for HMAC-SHA256.
TEST(Digest, HMACKnownVectors)
{
    // Builds the 25-byte key 0x01 to 0x19 that case 4 uses.
    std::string key25;
    for (int i = 1; i <= 25; ++i)
        key25.push_back(static_cast<char>(i));
    struct Case {
        const char* name;
        std::string key;
        std::string data;
        const char* hex;
    };
    // Cases 6 and 7 use an 80-byte key. HMAC first hashes a key longer than the 64-byte block and
    // pads a shorter one with zeros, so the table goes through both paths. Case 7 also has data
    // longer than a block.
    const std::vector<Case> cases = {
        { "1", std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00" },
        { "2", "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79" },
        { "3", std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3" },
        { "4", key25, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da" },
        { "5", std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04" },
        { "6 long key", std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
            "aa4ae5e15272d00e95705637ce8a3b55ed402112" },
        { "7 long key and data", std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
            "e8e99d0f45237d786d6bbaa7965c7808bbff1a91" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Digest::hex(Digest::hmacSHA1(c.key, c.data)), c.hex);
    }
    // SHA-256 gives 32 bytes, hence 64 hex digits here against 40 for the SHA-1 cases.
    EXPECT_EQ(Digest::hex(Digest::hmacSHA256("Jefe", "what do ya want for nothing?")),
        "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // An empty key and message are valid input, not a failure.
    EXPECT_EQ(Digest::hex(Digest::hmacSHA1("", "")), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
}

TEST(Digest, HexIsLowerCaseTwoDigitsPerByte)
{
    // 0x00 and 0x0f would lose a digit if leading zeros were dropped, and 0xa0 and 0xff have the
    // top bit set, so they would print wrongly if treated as signed. The letters also show the
    // lower case.
    const std::vector<std::uint8_t> bytes = { 0x00, 0x0f, 0xa0, 0xff };
    EXPECT_EQ(Digest::hex(bytes), "000fa0ff");
    EXPECT_EQ(Digest::hex({}), "");
}
