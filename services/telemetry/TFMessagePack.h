#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <foundation/Value.h>
#include <telemetry/TFMessagePackSafe.h>

// The MessagePack codec of the telemetry client, in the dialect from before the 2013 revision:
// strings and byte data are both "raw" (fix raw, raw16, raw32; no 8-bit raw, no bin, no ext).
// Three layers share it:
//  - the object layer (TFMessagePack) packs and unpacks ns::Value trees;
//  - the buffer layer (tf_pack_*_p) appends one item to a growable byte buffer;
//  - the descriptor layer (tf_pack_* without _p, tf_unpack_*) writes or reads one item on a
//    file descriptor with read/write/lseek only, so it may run inside a signal handler. It
//    lives, with the unpack cursor, in TFMessagePackSafe.h: crash-time code includes that alone.
// Every number and length on the wire is big-endian.

using TFBytes = std::vector<std::uint8_t>;

// --- Object layer ----------------------------------------------------------------------------

class TFMessagePack {
public:
    // Containers nested deeper than this make unpacking fail: the input may come from the
    // network, and recursion must stay bounded.
    static constexpr int kMaxDepth = 64;

    // Packs a value tree. Integers take the 32-bit signed form when they fit, else the 64-bit
    // form (never a fixnum); reals are doubles; booleans true/false; strings and data raws;
    // a date packs as the raw of its description.
    [[nodiscard]] static TFBytes pack(const ns::Value& value);

    // The first item of the bytes (trailing bytes are ignored), or nothing for empty,
    // truncated, malformed or too deeply nested input.
    [[nodiscard]] static std::optional<ns::Value> unpack(const std::uint8_t* bytes, std::size_t length);
    [[nodiscard]] static std::optional<ns::Value> unpack(const TFBytes& bytes) { return unpack(bytes.data(), bytes.size()); }
    // The unpacked value only when it is a dictionary (resp. an array).
    [[nodiscard]] static std::optional<ns::Value> unpackDictionary(const TFBytes& bytes);
    [[nodiscard]] static std::optional<ns::Value> unpackArray(const TFBytes& bytes);
    // The file's bytes, or nothing when it cannot be read.
    [[nodiscard]] static std::optional<TFBytes> messagePackWithContentsOfFile(const std::string& path);
    // Unpacks the file's first item.
    [[nodiscard]] static std::optional<ns::Value> unpackFile(const std::string& path);

    // Five-byte container headers in their 32-bit form whatever the number, so that a caller
    // can rewrite the number in place later without moving what follows.
    [[nodiscard]] static TFBytes packArrayHeaderOnly(std::uint32_t count);
    [[nodiscard]] static TFBytes packMapHeaderOnly(std::uint32_t count);
    [[nodiscard]] static TFBytes packRawHeaderOnly(std::uint32_t length);
};

// --- Buffer layer: each appends one item and returns 1 (0 when it could not) ------------------

int tf_pack_nil_p(TFBytes& out);
int tf_pack_boolean_p(TFBytes& out, std::uint8_t value);
int tf_pack_uint_8_p(TFBytes& out, std::uint8_t value);
int tf_pack_uint_16_p(TFBytes& out, std::uint16_t value);
int tf_pack_uint_32_p(TFBytes& out, std::uint32_t value);
int tf_pack_uint_64_p(TFBytes& out, std::uint64_t value);
int tf_pack_int_8_p(TFBytes& out, std::int8_t value);
int tf_pack_int_16_p(TFBytes& out, std::int16_t value);
int tf_pack_int_32_p(TFBytes& out, std::int32_t value);
int tf_pack_int_64_p(TFBytes& out, std::int64_t value);
int tf_pack_float_p(TFBytes& out, float value);
int tf_pack_double_p(TFBytes& out, double value);
int tf_pack_raw_p(TFBytes& out, const void* bytes, std::uint32_t length);
int tf_pack_raw_fix_p(TFBytes& out, const void* bytes, std::uint32_t length);
int tf_pack_raw_16_p(TFBytes& out, const void* bytes, std::uint32_t length);
int tf_pack_raw_32_p(TFBytes& out, const void* bytes, std::uint32_t length);
int tf_pack_raw_32_header_p(TFBytes& out, std::uint32_t length);
int tf_pack_array_p(TFBytes& out, std::uint32_t count);
int tf_pack_array_fix_p(TFBytes& out, std::uint32_t count);
int tf_pack_array_16_p(TFBytes& out, std::uint32_t count);
int tf_pack_array_32_p(TFBytes& out, std::uint32_t count);
int tf_pack_map_p(TFBytes& out, std::uint32_t count);
int tf_pack_map_fix_p(TFBytes& out, std::uint32_t count);
int tf_pack_map_16_p(TFBytes& out, std::uint32_t count);
int tf_pack_map_32_p(TFBytes& out, std::uint32_t count);
int tf_append_data(TFBytes& out, const void* bytes, std::uint64_t length);
