#pragma once

// Numbers on the MessagePack wire are big-endian; both halves of the codec read and write them
// through these two, which allocate nothing. Not for users of the codec.

#include <cstddef>
#include <cstdint>
#include <cstring>

template<typename T>
inline T tf_load_big_endian(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v = (v << 8) | p[i];
    T out;
    if constexpr (sizeof(T) == 1) {
        std::uint8_t b = static_cast<std::uint8_t>(v);
        std::memcpy(&out, &b, 1);
    } else if constexpr (sizeof(T) == 2) {
        std::uint16_t b = static_cast<std::uint16_t>(v);
        std::memcpy(&out, &b, 2);
    } else if constexpr (sizeof(T) == 4) {
        std::uint32_t b = static_cast<std::uint32_t>(v);
        std::memcpy(&out, &b, 4);
    } else {
        std::memcpy(&out, &v, 8);
    }
    return out;
}

template<typename T>
inline std::size_t tf_store_big_endian(std::uint8_t* p, T value)
{
    std::uint64_t v = 0;
    if constexpr (sizeof(T) == 1) {
        std::uint8_t b;
        std::memcpy(&b, &value, 1);
        v = b;
    } else if constexpr (sizeof(T) == 2) {
        std::uint16_t b;
        std::memcpy(&b, &value, 2);
        v = b;
    } else if constexpr (sizeof(T) == 4) {
        std::uint32_t b;
        std::memcpy(&b, &value, 4);
        v = b;
    } else {
        std::memcpy(&v, &value, 8);
    }
    for (std::size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * (sizeof(T) - 1 - i)));
    return sizeof(T);
}
