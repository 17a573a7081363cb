#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace support {

// The inputs kept beside a fuzz target (<folder>/corpus: its seeds; <folder>/regressions: inputs
// that once failed), in name order, so that an ordinary test replays each through the target in
// every build, with or without clang.
inline std::vector<std::filesystem::path> fuzzInputs(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> inputs;
    for (const char* kind : { "corpus", "regressions" }) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder / kind, error)) {
            if (entry.is_regular_file())
                inputs.push_back(entry.path());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

inline std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

} // namespace support
