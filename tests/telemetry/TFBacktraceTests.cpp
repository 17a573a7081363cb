/*
 * Checks the layout of a backtrace line, the naming of walked addresses, and the packed output
 * made from both. tf_test_walk_here gives the walks a known innermost function, so the tests can
 * ask for it by name. The last test runs the whole path: walk, write to a descriptor, close,
 * decode.
 */
#include <telemetry/TFBacktrace.h>

#include <telemetry/TFMessagePack.h>
#include <telemetry/TFSignalSafe.h>

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <zlib.h>

#include "TelemetryTestSupport.h"

// Exported (the test binary links with -rdynamic) and kept out of line, so the walk from here
// must name it.
extern "C" __attribute__((noinline)) int tf_test_walk_here(std::uintptr_t* addresses, int capacity)
{
    int n = testflight_thread_backtrace(nullptr, addresses, capacity, 0);
    // Work after the call keeps the compiler from turning it into a tail call, which would take
    // this function's frame off the stack before the walk.
    asm volatile("" ::: "memory");
    return n;
}

namespace {

std::string lineFor(int index, const char* image, std::uintptr_t address, const char* symbol, std::uintptr_t distance)
{
    char buffer[1024];
    tf_format_backtrace_symbol_line(buffer, sizeof buffer, index, image, address, symbol, distance);
    return buffer;
}

TEST(TFBacktrace, SymbolLineColumns)
{
    // A missing image leaves its 36 columns blank. A missing symbol prints as one space, which
    // with the spaces on either side makes three before the plus sign.
    EXPECT_EQ(lineFor(0, nullptr, 0x10, nullptr, 0), "0   " + std::string(36, ' ') + "0x0000000000000010   + 0");
    // Only the part after the last slash is shown: "libz.so.1" has 9 characters, so 27 spaces fill
    // the 36 columns.
    EXPECT_EQ(lineFor(10, "/usr/lib/libz.so.1", 0x7f00deadbeef, "inflate", 42),
        "10  libz.so.1" + std::string(36 - 9, ' ') + "0x00007f00deadbeef inflate + 42");
    std::string longName(40, 'n');
    EXPECT_EQ(lineFor(1, ("/x/" + longName).c_str(), 1, "f", 0), "1   " + longName + "0x0000000000000001 f + 0")
        << "a longer name is not cut and shifts the rest";
}

TEST(TFBacktrace, WalkNamesOurOwnFunctionAndItsImage)
{
    tf_backtrace_prepare();
    std::uintptr_t addresses[128] = {};
    int n = tf_test_walk_here(addresses, 128);
    ASSERT_GT(n, 2);
    tf_symbol_lookup record {};
    // A walked address is a return address, just past the call. One byte less lies within the call
    // instruction, so the lookup cannot land in the next function.
    record.address = addresses[0] - 1;
    tf_backtrace_symbols_process_file(&record);
    ASSERT_NE(record.symbolName, nullptr);
    EXPECT_STREQ(record.symbolName, "tf_test_walk_here");
    ASSERT_NE(record.imagePath, nullptr);
    EXPECT_STREQ(tf_find_last_slash(record.imagePath), "telemetry_tests");

    tf_symbol_lookup library {};
    // This is a function's entry and not a return address, so nothing is subtracted and the
    // distance must be 0.
    library.address = reinterpret_cast<std::uintptr_t>(&::zlibVersion);
    tf_backtrace_symbols_process_file(&library);
    ASSERT_NE(library.imagePath, nullptr);
    EXPECT_NE(std::string(library.imagePath).find("libz"), std::string::npos) << library.imagePath;
    EXPECT_STREQ(library.symbolName, "zlibVersion");
    EXPECT_EQ(library.distance, 0u);
}

TEST(TFBacktrace, WritesDecodableLinesAndImages)
{
    TelemetryTempDir dir;
    std::string path = dir.path() + "/out";
    int fd = tf_create_file(path.c_str());
    std::uintptr_t addresses[64] = {};
    int n = tf_test_walk_here(addresses, 64);
    // The header promises two elements, so exactly two values must follow: the symbol lines, then
    // the image list. They are read back below by that order.
    ASSERT_EQ(tf_pack_array(fd, 2), 1);
    EXPECT_EQ(tf_backtrace_symbols(fd, addresses, n), 1);
    EXPECT_EQ(tf_store_loaded_images(fd), 1);
    close(fd);

    auto value = TFMessagePack::unpackFile(path);
    ASSERT_TRUE(value && value->isArray());
    const auto& lines = value->asArray()[0].asArray();
    ASSERT_EQ(static_cast<int>(lines.size()), n);
    EXPECT_NE(lines[0].asString().find("tf_test_walk_here + "), std::string::npos) << lines[0].asString();
    const auto& images = value->asArray()[1].asArray();
    ASSERT_GT(images.size(), 2u);
    // The first image is the test program itself, listed as load address, name, architecture and
    // build id in angle brackets.
    const std::string& main = images[0].asString();
    EXPECT_EQ(main.rfind("0x", 0), 0u);
    EXPECT_NE(main.find(" telemetry_tests x86_64  <"), std::string::npos) << main;
    EXPECT_EQ(main.find("<> "), std::string::npos) << "the linker gives our executable a build id";
}

} // namespace
