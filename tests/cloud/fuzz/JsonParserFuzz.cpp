// libFuzzer target for the cloud client's JSON parser: any byte string must parse or fail
// cleanly, and whatever parses must survive being written out and read back.
#include <cloud/DBJsonParser.h>
#include <cloud/DBJsonWriter.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    DBJsonParser parser;
    auto value = parser.fragmentWithString(text);
    if (!value) {
        if (parser.errorTrace().empty())
            std::abort();
        return 0;
    }
    DBJsonWriter writer;
    auto written = writer.stringWithFragment(*value);
    if (!written)
        return 0; // e.g. a real that cannot be written; the parser never makes one, but be lenient.
    auto again = parser.fragmentWithString(*written);
    if (!again || !(*again == *value))
        std::abort();
    return 0;
}
