#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <foundation/Value.h>

// The MessagePack codec of the telemetry client, in the dialect from before the 2013 revision:
// strings and byte data are both "raw" (fix raw, raw16, raw32; no 8-bit raw, no bin, no ext).
// Three layers share it:
//  - the object layer (TFMessagePack) packs and unpacks ns::Value trees;
//  - the buffer layer (tf_pack_*_p) appends one item to a growable byte buffer;
//  - the descriptor layer (tf_pack_* without _p, tf_unpack_*) writes or reads one item on a
//    file descriptor with read/write/lseek only, so it may run inside a signal handler.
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
    [[nodiscard]] static std::optional<ns::Value> unpack(const TFBytes& bytes)
    {
        return unpack(bytes.data(), bytes.size());
    }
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

// --- Unpack cursor (no allocation) -----------------------------------------------------------

// Kind codes of the cursor.
enum : int {
    TF_MSGPACK_ERROR = -1,
    TF_MSGPACK_NIL = 1,
    TF_MSGPACK_FALSE,
    TF_MSGPACK_TRUE,
    TF_MSGPACK_POS_FIXNUM,
    TF_MSGPACK_NEG_FIXNUM,
    TF_MSGPACK_INT8,
    TF_MSGPACK_UINT8,
    TF_MSGPACK_INT16,
    TF_MSGPACK_UINT16,
    TF_MSGPACK_INT32,
    TF_MSGPACK_UINT32,
    TF_MSGPACK_INT64,
    TF_MSGPACK_UINT64,
    TF_MSGPACK_FLOAT,
    TF_MSGPACK_DOUBLE,
    TF_MSGPACK_FIX_ARRAY,
    TF_MSGPACK_ARRAY16,
    TF_MSGPACK_ARRAY32,
    TF_MSGPACK_FIX_MAP,
    TF_MSGPACK_MAP16,
    TF_MSGPACK_MAP32,
    TF_MSGPACK_FIX_RAW,
    TF_MSGPACK_RAW16,
    TF_MSGPACK_RAW32,
    TF_MSGPACK_RAW_BODY,
};

struct tf_msgpack_unpack_cursor {
    const std::uint8_t* position { nullptr };
    std::uint64_t remaining { 0 };
    int kind { 0 };
    std::uint64_t size { 0 };
};

void tf_msgpack_unpack_init_msgpack_data(tf_msgpack_unpack_cursor* cursor, const std::uint8_t* data, std::uint64_t length);
int tf_msgpack_unpack_next(tf_msgpack_unpack_cursor* cursor);
std::int8_t tf_msgpack_unpack_pos_fix_num(const tf_msgpack_unpack_cursor* cursor);
std::int8_t tf_msgpack_unpack_neg_fix_num(const tf_msgpack_unpack_cursor* cursor);
std::int8_t tf_msgpack_unpack_int8(const tf_msgpack_unpack_cursor* cursor);
std::uint8_t tf_msgpack_unpack_uint8(const tf_msgpack_unpack_cursor* cursor);
std::int16_t tf_msgpack_unpack_int16(const tf_msgpack_unpack_cursor* cursor);
std::uint16_t tf_msgpack_unpack_uint16(const tf_msgpack_unpack_cursor* cursor);
std::int32_t tf_msgpack_unpack_int32(const tf_msgpack_unpack_cursor* cursor);
std::uint32_t tf_msgpack_unpack_uint32(const tf_msgpack_unpack_cursor* cursor);
std::int64_t tf_msgpack_unpack_int64(const tf_msgpack_unpack_cursor* cursor);
std::uint64_t tf_msgpack_unpack_uint64(const tf_msgpack_unpack_cursor* cursor);
float tf_msgpack_unpack_float(const tf_msgpack_unpack_cursor* cursor);
double tf_msgpack_unpack_double(const tf_msgpack_unpack_cursor* cursor);
std::uint32_t tf_msgpack_unpack_array_length(const tf_msgpack_unpack_cursor* cursor);
std::uint32_t tf_msgpack_unpack_map_length(const tf_msgpack_unpack_cursor* cursor);
std::uint32_t tf_msgpack_unpack_raw_length_and_next(tf_msgpack_unpack_cursor* cursor);
const std::uint8_t* tf_msgpack_unpack_raw_pointer(const tf_msgpack_unpack_cursor* cursor);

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

// --- Descriptor layer: writers return 1 when no write failed, 0 for descriptor -1 -------------

int tf_pack_uint_32(int fd, std::uint32_t value);
int tf_pack_uint_64(int fd, std::uint64_t value);
int tf_pack_int_32(int fd, std::int32_t value);
int tf_pack_double(int fd, double value);
int tf_pack_raw(int fd, const void* bytes, std::uint32_t length);
int tf_pack_raw_fix(int fd, const void* bytes, std::uint32_t length);
int tf_pack_raw_16(int fd, const void* bytes, std::uint32_t length);
int tf_pack_raw_32(int fd, const void* bytes, std::uint32_t length);
int tf_pack_raw_32_header(int fd, std::uint32_t length);
int tf_pack_array(int fd, std::uint32_t count);
int tf_pack_array_fix(int fd, std::uint32_t count);
int tf_pack_array_16(int fd, std::uint32_t count);
int tf_pack_array_32(int fd, std::uint32_t count);
int tf_pack_map(int fd, std::uint32_t count);
int tf_pack_map_fix(int fd, std::uint32_t count);
int tf_pack_map_16(int fd, std::uint32_t count);
int tf_pack_map_32(int fd, std::uint32_t count);
// Convenience for zero-terminated text.
int tf_pack_cstring(int fd, const char* text);

// Readers. They return -1 (-1.0) on failure, which a caller cannot tell from a stored -1.
std::int32_t tf_unpack_int_32(int fd);
double tf_unpack_double(int fd);
// Reads a raw into the buffer (no terminating zero is added; the buffer is zero-filled first).
// Returns the payload length read, or -1 when the type byte is not a raw, the header is short
// or the payload does not fit the capacity.
long tf_unpack_raw(int fd, char* buffer, std::size_t capacity);
long tf_unpack_raw_fix(int fd, char* buffer, std::size_t capacity);
long tf_unpack_raw_16(int fd, char* buffer, std::size_t capacity);
long tf_unpack_raw_32(int fd, char* buffer, std::size_t capacity);

// Byte order: reverse the bytes of the value at the pointer in place.
std::uint16_t* tf_endian_swap_uint16(std::uint16_t* value);
std::uint32_t* tf_endian_swap_uint32(std::uint32_t* value);
std::uint64_t* tf_endian_swap_uint64(std::uint64_t* value);
std::int16_t* tf_endian_swap_int16(std::int16_t* value);
std::int32_t* tf_endian_swap_int32(std::int32_t* value);
std::int64_t* tf_endian_swap_int64(std::int64_t* value);
float* tf_endian_swap_float(float* value);
double* tf_endian_swap_double(double* value);
