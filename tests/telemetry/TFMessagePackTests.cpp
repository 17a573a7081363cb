/*
 * Pins down the MessagePack encoding at three levels: whole values packed to and from a buffer,
 * single items written to and read from a file descriptor, and the byte swaps beneath. Bytes are
 * written as hex text, which hex() and fromHex() convert, so a failure can be read directly. Fixed
 * tables hold the exact forms and thresholds, and a Python script checks the same dialect against
 * an independent implementation. The descriptor writers are compared with the buffer writers, so
 * both layers have to change together.
 */
#include <telemetry/TFMessagePack.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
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

TFBytes fromHex(const std::string& text)
{
    TFBytes out;
    // Two digits make one byte; an odd digit at the end is ignored.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

ns::Value dict(std::initializer_list<ns::Value::Dictionary::Entry> entries) { return ns::Value(ns::Value::Dictionary(entries)); }

TEST(TFMessagePack, PacksEachTypeInItsFixedWidthForm)
{
    struct Case {
        const char* name;
        ns::Value value;
        const char* bytes;
    };
    // Integers do not shrink to the shortest form: 1 takes d2 and four bytes, highest first, and a
    // value beyond 32 bits such as 1 << 40 moves to d3 and eight. Text is measured in bytes, so
    // one letter of two UTF-8 bytes gets the head a2.
    const Case cases[] = {
        { "empty array", ns::Value(ns::Value::Array {}), "90" },
        { "empty map", dict({}), "80" },
        { "null", ns::Value(nullptr), "c0" },
        { "true", ns::Value(true), "c3" },
        { "false", ns::Value(false), "c2" },
        { "int 1", ns::Value(1), "d200000001" },
        { "int -1", ns::Value(-1), "d2ffffffff" },
        { "int beyond 32 bits", ns::Value(std::int64_t(1) << 40), "d30000010000000000" },
        { "double 1.0", ns::Value(1.0), "cb3ff0000000000000" },
        { "abc", ns::Value("abc"), "a3616263" },
        { "non-ASCII measured in bytes", ns::Value("\xc3\xa5"), "a2c3a5" },
        { "date as its description", ns::Value(ns::Date(0)), "b9323030312d30312d30312030303a30303a3030202b30303030" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(TFMessagePack::pack(c.value)), c.bytes);
    }
}

TEST(TFMessagePack, ChoosesRawAndContainerFormsByTheirOwnThresholds)
{
    struct Case {
        std::size_t length;
        const char* head;
    };
    // Up to 31 bytes the length sits in the head byte (0xa0 + 31 = 0xbf), up to 65,535 in the two
    // bytes after da, and beyond that in the four after db. No one-byte length is used in between:
    // 32 goes straight to da.
    for (auto c : { Case { 31, "bf" }, Case { 32, "da0020" }, Case { 65535, "daffff" }, Case { 65536, "db00010000" } }) {
        SCOPED_TRACE(c.length);
        auto bytes = TFMessagePack::pack(ns::Value(std::string(c.length, 'x')));
        std::string h = c.head;
        EXPECT_EQ(hex(TFBytes(bytes.begin(), bytes.begin() + static_cast<long>(h.size() / 2))), h);
        EXPECT_EQ(bytes.size(), c.length + h.size() / 2);
    }
    ns::Value::Array fifteen(15, ns::Value(nullptr));
    ns::Value::Array sixteen(16, ns::Value(nullptr));
    // Arrays switch earlier than raw text: 15 elements still fit in 0x90 + 15 = 0x9f, while 16
    // need dc and a two-byte count.
    EXPECT_EQ(TFMessagePack::pack(ns::Value(fifteen))[0], 0x9f);
    auto packedSixteen = TFMessagePack::pack(ns::Value(sixteen));
    EXPECT_EQ(hex(TFBytes(packedSixteen.begin(), packedSixteen.begin() + 3)), "dc0010");
    // The header-only calls take the four-byte count even for numbers this small, where pack()
    // would choose a one-byte head.
    EXPECT_EQ(hex(TFMessagePack::packArrayHeaderOnly(3)), "dd00000003");
    EXPECT_EQ(hex(TFMessagePack::packMapHeaderOnly(4)), "df00000004");
    EXPECT_EQ(hex(TFMessagePack::packRawHeaderOnly(5)), "db00000005");
}

TEST(TFMessagePack, UnpacksEveryFormAndRejectsBrokenInput)
{
    struct Case {
        const char* bytes;
        std::optional<ns::Value> expected;
    };
    // The rules behind the results: bytes after the first value are ignored, an unsigned number
    // past the signed 64-bit range becomes a double, raw bytes that are not UTF-8 turn into hex in
    // angle brackets, and the later of two equal keys wins. Input that is cut short or has an
    // unsupported head byte gives nullopt, as do counts of 4,294,967,295 with next to nothing
    // behind them.
    const Case cases[] = {
        { "ceffffffff", ns::Value(std::int64_t(4294967295)) },
        { "e0", ns::Value(-32) },
        { "7f", ns::Value(127) },
        { "d0ff", ns::Value(-1) },
        { "ccff", ns::Value(255) },
        { "d1ff00", ns::Value(-256) },
        { "cdffff", ns::Value(65535) },
        { "d3ffffffffffffffff", ns::Value(-1) },
        { "cf0000000000000002", ns::Value(2) },
        { "cfffffffffffffffff", ns::Value(18446744073709551615.0) },
        { "ca3f800000", ns::Value(1.0) },
        { "a3616263"
          "01",
            ns::Value("abc") },
        { "a2ff00", ns::Value("<ff00>") },
        { "dc0001c3", ns::Value(ns::Value::Array { ns::Value(true) }) },
        { "de0001a161c0", dict({ { "a", ns::Value(nullptr) } }) },
        { "82a161d201000000a161c3", dict({ { "a", ns::Value(true) } }) },
        { "c1", std::nullopt },
        { "d4", std::nullopt },
        { "9201", std::nullopt },
        { "a461", std::nullopt },
        { "d2000000", std::nullopt },
        { "dbffffffff", std::nullopt },
        { "ddffffffff", std::nullopt },
        { "dfffffffff01", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto got = TFMessagePack::unpack(fromHex(c.bytes));
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected) << got->description();
        }
    }
}

TEST(TFMessagePack, NestingDeeperThanTheLimitIsRefused)
{
    // 0x91 is an array of one element, so each such byte opens one more level, and the final c0 is
    // the innermost nil. Exactly kMaxDepth levels must pass; 100,000 must be refused rather than
    // followed down until the stack runs out.
    TFBytes shallow(TFMessagePack::kMaxDepth, 0x91);
    shallow.push_back(0xc0);
    EXPECT_TRUE(TFMessagePack::unpack(shallow).has_value());
    TFBytes deep(100000, 0x91);
    deep.push_back(0xc0);
    EXPECT_FALSE(TFMessagePack::unpack(deep).has_value());
}

TEST(TFMessagePack, KeysThatAreMapsOfMapsStayShort)
{
    // Each level's key is the map below it: described one inside the other, the escaped text
    // would double with every level.
    constexpr int kLevels = 60;
    // 0x81 opens a map of one pair whose key is the next map. The innermost map is "a" with nil;
    // the 59 around it take one c0 each as their value, and the one left over is ignored like
    // other trailing bytes.
    TFBytes bytes(kLevels, 0x81);
    bytes.insert(bytes.end(), { 0xa1, 'a', 0xc0 });
    bytes.insert(bytes.end(), kLevels, 0xc0);
    auto value = TFMessagePack::unpack(bytes);
    ASSERT_TRUE(value.has_value());
    ASSERT_TRUE(value->isDictionary());
    ASSERT_EQ(value->asDictionary().size(), 1u);
    EXPECT_LE(value->asDictionary().begin()->first.size(), 256u);
}

TEST(TFMessagePack, RoundTripsATree)
{
    ns::Value tree = dict({
        { "events", ns::Value(ns::Value::Array { dict({ { "type", ns::Value("session_start") }, { "n", ns::Value(7) } }) }) },
        { "pi", ns::Value(3.25) },
        { "big", ns::Value(std::int64_t(-5000000000)) },
        { "empty", ns::Value("") },
    });
    auto back = TFMessagePack::unpack(TFMessagePack::pack(tree));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, tree);
    EXPECT_EQ(back->asDictionary().keys(), tree.asDictionary().keys());
}

// Debian's python3-msgpack (the old raw dialect with use_bin_type=False) must read what we
// write, and we must read what it writes. Integers are the one place where the two choose
// different forms (it picks the smallest, we the fixed width), so byte equality is asked only
// for the other types.
TEST(TFMessagePack, AgreesWithPythonMsgpackBothWays)
{
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3";
    struct Case {
        const char* python;
        ns::Value value;
        bool sameBytes;
    };
    // A row gives the value twice, as a Python expression and as ours. sameBytes is false wherever
    // an integer occurs, also inside a list. The long rows force the wide heads: 70,000 elements
    // pass the two-byte count, and 16 pairs pass the 15 that fit in the head byte.
    const Case cases[] = {
        { "None", ns::Value(nullptr), true },
        { "True", ns::Value(true), true },
        { "False", ns::Value(false), true },
        { "0", ns::Value(0), false },
        { "-33", ns::Value(-33), false },
        { "2**31-1", ns::Value(std::int64_t(2147483647)), false },
        { "-2**31", ns::Value(std::int64_t(-2147483648)), false },
        { "2**40", ns::Value(std::int64_t(1) << 40), false },
        { "-2**63", ns::Value(std::numeric_limits<std::int64_t>::min()), false },
        { "1.5", ns::Value(1.5), true },
        { "-0.1", ns::Value(-0.1), true },
        { "''", ns::Value(""), true },
        { "'x'*31", ns::Value(std::string(31, 'x')), true },
        { "'x'*32", ns::Value(std::string(32, 'x')), true },
        { "'y'*65536", ns::Value(std::string(65536, 'y')), true },
        { "'\\u00e5\\u00e4\\u00f6 \\u20ac'", ns::Value("\xc3\xa5\xc3\xa4\xc3\xb6 \xe2\x82\xac"), true },
        { "[]", ns::Value(ns::Value::Array {}), true },
        { "list(range(20))",
            [] {
                ns::Value::Array a;
                for (int i = 0; i < 20; ++i)
                    a.push_back(ns::Value(i));
                return ns::Value(a);
            }(),
            false },
        { "[None]*70000", ns::Value(ns::Value::Array(70000, ns::Value(nullptr))), true },
        { "{'a': [True, None], 'b': {'c': 'd'}}",
            dict({ { "a", ns::Value(ns::Value::Array { ns::Value(true), ns::Value(nullptr) }) },
                { "b", dict({ { "c", ns::Value("d") } }) } }),
            true },
        { "{('k%d' % i): None for i in range(16)}",
            [] {
                ns::Value::Dictionary d;
                for (int i = 0; i < 16; ++i)
                    d.set("k" + std::to_string(i), ns::Value(nullptr));
                return ns::Value(d);
            }(),
            true },
    };

    TelemetryTempDir dir;
    std::string script = dir.path() + "/agree.py";
    {
        std::ofstream py(script);
        py << "import msgpack, sys\n"
              "cases = [\n";
        // Our bytes travel as hex inside the script, which prints one line per case in the same
        // order; the loop at the end relies on that to pair lines with cases.
        for (const auto& c : cases)
            py << "  (" << c.python << ", '" << hex(TFMessagePack::pack(c.value)) << "'),\n";
        // type() is compared as well because 1 == True and 1 == 1.0 hold in Python, so equality
        // alone would miss a wrong type.
        py << "]\n"
              "for value, ours in cases:\n"
              "    back = msgpack.unpackb(bytes.fromhex(ours), raw=False, strict_map_key=False)\n"
              "    ok = 'ok' if back == value and type(back) == type(value) else 'MISMATCH'\n"
              "    print(ok, msgpack.packb(value, use_bin_type=False).hex())\n";
    }
    std::string command = "/usr/bin/python3 " + script;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[65536];
    std::size_t n;
    // Read to the end before pclose(), which waits for the child: a child blocked on a full pipe
    // would not exit. The row of 70,000 elements alone prints about 140,000 hex digits.
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    // A non-zero exit code, as when the msgpack module cannot be imported, ends the test here.
    ASSERT_EQ(pclose(pipe), 0) << output.substr(0, 2000);

    std::istringstream lines(output);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.python);
        std::string verdict, theirs;
        ASSERT_TRUE(lines >> verdict >> theirs);
        EXPECT_EQ(verdict, "ok") << "python read our bytes differently";
        auto ours = TFMessagePack::unpack(fromHex(theirs));
        ASSERT_TRUE(ours);
        EXPECT_EQ(*ours, c.value);
        if (c.sameBytes) {
            EXPECT_EQ(hex(TFMessagePack::pack(c.value)), theirs);
        }
    }
}

class TFMessagePackDescriptor : public ::testing::Test {
protected:
    int open(const TFBytes& contents)
    {
        std::string path = m_dir.path() + "/f" + std::to_string(m_files++);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is opened again.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(contents.data()), static_cast<long>(contents.size()));
        m_fd = ::open(path.c_str(), O_RDWR);
        return m_fd;
    }
    TFBytes readBack(int fd)
    {
        TFBytes out;
        lseek(fd, 0, SEEK_SET);
        std::uint8_t b[4096];
        ssize_t n;
        while ((n = read(fd, b, sizeof b)) > 0)
            out.insert(out.end(), b, b + n);
        return out;
    }
    void TearDown() override
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    TelemetryTempDir m_dir;
    int m_fd { -1 };
    int m_files { 0 };
};

TEST_F(TFMessagePackDescriptor, WritersMatchTheBufferLayer)
{
    int fd = open({});
    ASSERT_GE(fd, 0);
    EXPECT_EQ(tf_pack_map(fd, 3), 1);
    EXPECT_EQ(tf_pack_cstring(fd, "abc"), 1);
    EXPECT_EQ(tf_pack_int_32(fd, -2), 1);
    EXPECT_EQ(tf_pack_uint_32(fd, 7), 1);
    EXPECT_EQ(tf_pack_double(fd, 1.0), 1);
    EXPECT_EQ(tf_pack_array(fd, 16), 1);
    EXPECT_EQ(tf_pack_raw(fd, std::string(40, 'z').data(), 40), 1);
    EXPECT_EQ(tf_pack_raw_32_header(fd, 9), 1);

    TFBytes expected;
    tf_pack_map_p(expected, 3);
    tf_pack_raw_p(expected, "abc", 3);
    tf_pack_int_32_p(expected, -2);
    tf_pack_uint_32_p(expected, 7);
    tf_pack_double_p(expected, 1.0);
    tf_pack_array_p(expected, 16);
    tf_pack_raw_p(expected, std::string(40, 'z').data(), 40);
    tf_pack_raw_32_header_p(expected, 9);
    EXPECT_EQ(hex(readBack(fd)), hex(expected));

    // A failed write answers 0, against 1 for success.
    EXPECT_EQ(tf_pack_int_32(-1, 5), 0);
    EXPECT_EQ(tf_pack_raw(-1, "a", 1), 0);
}

TEST_F(TFMessagePackDescriptor, ReadersReturnMinusOneOnFailure)
{
    // -1 doubles as the failure answer, so -2 is used to show that a negative number is read
    // properly.
    EXPECT_EQ(tf_unpack_int_32(open(fromHex("d2fffffffe"))), -2);
    EXPECT_EQ(tf_unpack_int_32(open(fromHex("d2ffff"))), -1);
    EXPECT_EQ(tf_unpack_double(open(fromHex("cb3ff0000000000000"))), 1.0);
    // A four-byte float is refused here, although unpack() accepts the same bytes.
    EXPECT_EQ(tf_unpack_double(open(fromHex("ca3f800000"))), -1.0);
    EXPECT_EQ(tf_unpack_int_32(-1), -1);

    char buffer[16];
    // 0xb0 is 0xa0 + 16, text that fills the buffer to its last byte. No room is left for a
    // terminator, so the string is built with an explicit length; 17 bytes are refused outright.
    TFBytes raw16 = { 0xb0 };
    raw16.insert(raw16.end(), 16, 'q');
    EXPECT_EQ(tf_unpack_raw(open(raw16), buffer, sizeof buffer), 16);
    EXPECT_EQ(std::string(buffer, 16), std::string(16, 'q'));
    TFBytes raw17 = { 0xb1 };
    raw17.insert(raw17.end(), 17, 'q');
    EXPECT_EQ(tf_unpack_raw(open(raw17), buffer, sizeof buffer), -1);
    EXPECT_EQ(tf_unpack_raw(open(fromHex("da0003616263")), buffer, sizeof buffer), 3);
    // With room to spare a zero byte follows the text, which this comparison needs.
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(tf_unpack_raw(open(fromHex("db00000002")), buffer, sizeof buffer), -1);
    EXPECT_EQ(tf_unpack_raw(open(fromHex("c0")), buffer, sizeof buffer), -1);
}

TEST(TFMessagePack, EndianSwapsReverseInPlace)
{
    std::uint32_t u = 0x01020304;
    EXPECT_EQ(*tf_endian_swap_uint32(&u), 0x04030201u);
    std::uint64_t w = 0x0102030405060708ull;
    EXPECT_EQ(*tf_endian_swap_uint64(&w), 0x0807060504030201ull);
    // Swapped bytes need not form a meaningful double, so the check is that two swaps give the
    // number back.
    double d = 1.0;
    tf_endian_swap_double(&d);
    tf_endian_swap_double(&d);
    EXPECT_EQ(d, 1.0);
}

} // namespace
