#include <support/FuzzInputs.h>

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

// The fuzz target's entry (fuzz/JsonParserFuzz.cpp, linked into this binary): it aborts on a
// fault, so a kept input that breaks it again fails this test.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(JsonParserFuzzInputs, EveryKeptInputParsesOrFailsCleanlyAndRoundTrips)
{
    auto inputs = support::fuzzInputs(ULVENKA_SOURCE_DIR "/tests/cloud/fuzz");
    ASSERT_FALSE(inputs.empty());
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.filename().string());
        auto bytes = support::fileBytes(path);
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
}
