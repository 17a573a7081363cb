#pragma once

#include <cstddef>
#include <cstdint>

// The half of the telemetry client's MessagePack codec that may run inside a signal handler:
// it allocates nothing, takes no lock and uses read/write/lseek only.
//  - the unpack cursor steps through packed bytes in memory;
//  - the descriptor layer (tf_pack_* without _p, tf_unpack_*) writes or reads one item on a
//    file descriptor;
//  - the byte-order helpers.
// The dialect and the layers that allocate are described in TFMessagePack.h.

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
