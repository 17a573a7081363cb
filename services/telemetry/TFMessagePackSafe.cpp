/*
 * Reads and writes MessagePack without allocating: a cursor steps over bytes in memory, and a
 * second group of functions writes or reads single items on a file descriptor. The cursor moves
 * lazily: it stands on the current item and remembers its size, and the following step skips it,
 * so the accessors can read the item in between without changing anything. Raws are the exception,
 * as fetching their length moves the cursor from header to body. Containers are not skipped as a
 * whole; the step after their header lands on their first child, and the caller keeps count.
 * Cursor errors are sticky, while the descriptor functions report failure through their return
 * value.
 */
#include <telemetry/TFMessagePackSafe.h>

#include <telemetry/TFMessagePackBigEndian.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Builds the type byte and the number on the stack and hands them to a single write call. A
// descriptor of -1 means there is no file and gives 0 without a system call.
template<typename T>
int writeTyped(int fd, std::uint8_t type, T value)
{
    if (fd == -1)
        return 0;
    std::uint8_t record[1 + sizeof(T)];
    record[0] = type;
    tf_store_big_endian(record + 1, value);
    return ::write(fd, record, sizeof(record)) == -1 ? 0 : 1;
}

int writeByte(int fd, std::uint8_t byte)
{
    if (fd == -1)
        return 0;
    return ::write(fd, &byte, 1) == -1 ? 0 : 1;
}

int writeBytes(int fd, const void* bytes, std::uint32_t length)
{
    // An empty payload succeeds without a write, so a null pointer is fine with length 0.
    if (length == 0)
        return 1;
    return ::write(fd, bytes, length) == -1 ? 0 : 1;
}

// read may deliver fewer bytes than asked for, so it is repeated until the buffer is full. An
// interrupted call is retried; end of file or another error gives false, and whatever was read up
// to then stays consumed.
bool readExactly(int fd, void* buffer, std::size_t length)
{
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::read(fd, p + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// --- Cursor ----------------------------------------------------------------------------------

void tf_msgpack_unpack_init_msgpack_data(tf_msgpack_unpack_cursor* c, const std::uint8_t* data, std::uint64_t length)
{
    // The data is borrowed and must outlive the cursor. A size of 0 makes the first step skip
    // nothing, so it lands on the first byte.
    c->position = data;
    c->remaining = length;
    c->kind = 0;
    c->size = 0;
}

// Leaves the current item and classifies the one after it. On success, size is at most remaining,
// which the accessors rely on when they read behind the type byte without a check of their own.
int tf_msgpack_unpack_next(tf_msgpack_unpack_cursor* c)
{
    if (c->remaining == 0 || c->kind == TF_MSGPACK_ERROR) {
        c->kind = TF_MSGPACK_ERROR;
        return TF_MSGPACK_ERROR;
    }
    // Both numbers are unsigned: without this test, the subtraction below would wrap to a huge
    // remaining count.
    if (c->size > c->remaining) {
        c->kind = TF_MSGPACK_ERROR;
        c->size = 0;
        return TF_MSGPACK_ERROR;
    }
    c->position += c->size;
    c->remaining -= c->size;
    c->size = 0;
    // The item just skipped was the last one. A regular end of input returns the same kind as
    // malformed data, so a caller that must tell them apart has to count items or look at
    // remaining.
    if (c->remaining == 0) {
        c->kind = TF_MSGPACK_ERROR;
        return TF_MSGPACK_ERROR;
    }
    std::uint8_t t = c->position[0];
    int kind = TF_MSGPACK_ERROR;
    // The bytes to skip for this item: the whole item for numbers, only the header for raws and
    // containers. Kinds that consist of the type byte alone keep the 1.
    std::uint64_t size = 1;
    // The tests run in ascending order, so each needs only its upper bound: 0x85 fails the first
    // and is a map of five pairs, 0x93 is an array of three, 0xa3 a raw of three bytes. What is
    // left after the test for 0xe0 is 0xc0 to 0xdf, where each value has its own meaning.
    if (t <= 0x7f) {
        kind = TF_MSGPACK_POS_FIXNUM;
    } else if (t <= 0x8f) {
        kind = TF_MSGPACK_FIX_MAP;
    } else if (t <= 0x9f) {
        kind = TF_MSGPACK_FIX_ARRAY;
    } else if (t <= 0xbf) {
        kind = TF_MSGPACK_FIX_RAW;
    } else if (t >= 0xe0) {
        kind = TF_MSGPACK_NEG_FIXNUM;
    } else {
        switch (t) {
        case 0xc0:
            kind = TF_MSGPACK_NIL;
            break;
        case 0xc2:
            kind = TF_MSGPACK_FALSE;
            break;
        case 0xc3:
            kind = TF_MSGPACK_TRUE;
            break;
        case 0xca:
            kind = TF_MSGPACK_FLOAT;
            size = 5;
            break;
        case 0xcb:
            kind = TF_MSGPACK_DOUBLE;
            size = 9;
            break;
        case 0xcc:
            kind = TF_MSGPACK_UINT8;
            size = 2;
            break;
        case 0xcd:
            kind = TF_MSGPACK_UINT16;
            size = 3;
            break;
        case 0xce:
            kind = TF_MSGPACK_UINT32;
            size = 5;
            break;
        case 0xcf:
            kind = TF_MSGPACK_UINT64;
            size = 9;
            break;
        case 0xd0:
            kind = TF_MSGPACK_INT8;
            size = 2;
            break;
        case 0xd1:
            kind = TF_MSGPACK_INT16;
            size = 3;
            break;
        case 0xd2:
            kind = TF_MSGPACK_INT32;
            size = 5;
            break;
        case 0xd3:
            kind = TF_MSGPACK_INT64;
            size = 9;
            break;
        case 0xda:
            kind = TF_MSGPACK_RAW16;
            size = 3;
            break;
        case 0xdb:
            kind = TF_MSGPACK_RAW32;
            size = 5;
            break;
        case 0xdc:
            kind = TF_MSGPACK_ARRAY16;
            size = 3;
            break;
        case 0xdd:
            kind = TF_MSGPACK_ARRAY32;
            size = 5;
            break;
        case 0xde:
            kind = TF_MSGPACK_MAP16;
            size = 3;
            break;
        case 0xdf:
            kind = TF_MSGPACK_MAP32;
            size = 5;
            break;
        // c1, c4 to c9 and d4 to d9 end up here and stay errors; later revisions of the format use
        // all of these but c1, so data from a newer packer can stop at this point.
        default:
            break;
        }
    }
    // An item cut off by the end of the input is refused here: d2 needs five bytes, and with only
    // three remaining it becomes an error. The position stays on the offending byte.
    if (kind == TF_MSGPACK_ERROR || c->remaining < size) {
        c->kind = TF_MSGPACK_ERROR;
        c->size = 0;
        return TF_MSGPACK_ERROR;
    }
    c->kind = kind;
    c->size = size;
    return kind;
}

std::int8_t tf_msgpack_unpack_pos_fix_num(const tf_msgpack_unpack_cursor* c)
{
    // The type byte is the number itself, which is why there is no + 1 here as in the other
    // accessors: e0 reads as -32. For any other kind the result is 0, which looks like a real
    // zero, so callers must look at the kind first.
    if (c->kind != TF_MSGPACK_POS_FIXNUM && c->kind != TF_MSGPACK_NEG_FIXNUM)
        return 0;
    return tf_load_big_endian<std::int8_t>(c->position);
}

std::int8_t tf_msgpack_unpack_neg_fix_num(const tf_msgpack_unpack_cursor* c) { return tf_msgpack_unpack_pos_fix_num(c); }

std::int8_t tf_msgpack_unpack_int8(const tf_msgpack_unpack_cursor* c)
{
    return c->kind == TF_MSGPACK_INT8 ? tf_load_big_endian<std::int8_t>(c->position + 1) : 0;
}

std::uint8_t tf_msgpack_unpack_uint8(const tf_msgpack_unpack_cursor* c) { return c->kind == TF_MSGPACK_UINT8 ? c->position[1] : 0; }

std::int16_t tf_msgpack_unpack_int16(const tf_msgpack_unpack_cursor* c)
{
    return c->kind == TF_MSGPACK_INT16 ? tf_load_big_endian<std::int16_t>(c->position + 1) : 0;
}

// Also reads the 16-bit count or length of containers and raws, which sits in the same place,
// right after the type byte. The length functions below depend on these extra cases.
std::uint16_t tf_msgpack_unpack_uint16(const tf_msgpack_unpack_cursor* c)
{
    switch (c->kind) {
    case TF_MSGPACK_UINT16:
    case TF_MSGPACK_ARRAY16:
    case TF_MSGPACK_MAP16:
    case TF_MSGPACK_RAW16:
        return tf_load_big_endian<std::uint16_t>(c->position + 1);
    default:
        return 0;
    }
}

std::int32_t tf_msgpack_unpack_int32(const tf_msgpack_unpack_cursor* c)
{
    return c->kind == TF_MSGPACK_INT32 ? tf_load_big_endian<std::int32_t>(c->position + 1) : 0;
}

std::uint32_t tf_msgpack_unpack_uint32(const tf_msgpack_unpack_cursor* c)
{
    // The same arrangement as for 16 bits: the header's count or length follows the type byte.
    switch (c->kind) {
    case TF_MSGPACK_UINT32:
    case TF_MSGPACK_ARRAY32:
    case TF_MSGPACK_MAP32:
    case TF_MSGPACK_RAW32:
        return tf_load_big_endian<std::uint32_t>(c->position + 1);
    default:
        return 0;
    }
}

std::int64_t tf_msgpack_unpack_int64(const tf_msgpack_unpack_cursor* c)
{
    return c->kind == TF_MSGPACK_INT64 ? tf_load_big_endian<std::int64_t>(c->position + 1) : 0;
}

std::uint64_t tf_msgpack_unpack_uint64(const tf_msgpack_unpack_cursor* c)
{
    return c->kind == TF_MSGPACK_UINT64 ? tf_load_big_endian<std::uint64_t>(c->position + 1) : 0;
}

float tf_msgpack_unpack_float(const tf_msgpack_unpack_cursor* c)
{
    return c->kind == TF_MSGPACK_FLOAT ? tf_load_big_endian<float>(c->position + 1) : 0.0f;
}

double tf_msgpack_unpack_double(const tf_msgpack_unpack_cursor* c)
{
    return c->kind == TF_MSGPACK_DOUBLE ? tf_load_big_endian<double>(c->position + 1) : 0.0;
}

// Works only while the cursor stands on the array's header, so it must be called before the next
// step. 0 means either an empty array or no array at all.
std::uint32_t tf_msgpack_unpack_array_length(const tf_msgpack_unpack_cursor* c)
{
    switch (c->kind) {
    case TF_MSGPACK_FIX_ARRAY:
        return c->position[0] & 0x0f;
    case TF_MSGPACK_ARRAY16:
        return tf_msgpack_unpack_uint16(c);
    case TF_MSGPACK_ARRAY32:
        return tf_msgpack_unpack_uint32(c);
    default:
        return 0;
    }
}

// Counts pairs: 82 returns 2, and the caller then has two keys and two values to read.
std::uint32_t tf_msgpack_unpack_map_length(const tf_msgpack_unpack_cursor* c)
{
    switch (c->kind) {
    case TF_MSGPACK_FIX_MAP:
        return c->position[0] & 0x0f;
    case TF_MSGPACK_MAP16:
        return tf_msgpack_unpack_uint16(c);
    case TF_MSGPACK_MAP32:
        return tf_msgpack_unpack_uint32(c);
    default:
        return 0;
    }
}

// Turns a raw header into a raw body. For a3 61 62 63 the position moves by 1, remaining falls
// from 4 to 3 and size becomes 3. Call it once per raw: afterwards the kind is no longer a header,
// and a second call would return 0.
std::uint32_t tf_msgpack_unpack_raw_length_and_next(tf_msgpack_unpack_cursor* c)
{
    std::uint32_t length;
    switch (c->kind) {
    case TF_MSGPACK_FIX_RAW:
        length = c->position[0] & 0x1f;
        break;
    case TF_MSGPACK_RAW16:
        length = tf_msgpack_unpack_uint16(c);
        break;
    case TF_MSGPACK_RAW32:
        length = tf_msgpack_unpack_uint32(c);
        break;
    default:
        return 0;
    }
    c->position += c->size;
    c->remaining -= c->size;
    // The body is longer than the input. The announced length is still returned, so only the kind
    // tells the caller that there is nothing to read.
    if (c->remaining < length) {
        c->kind = TF_MSGPACK_ERROR;
        c->size = 0;
    } else {
        c->kind = TF_MSGPACK_RAW_BODY;
        // With the body's length as size, the next step skips the body, whether or not anyone has
        // read it.
        c->size = length;
    }
    return length;
}

const std::uint8_t* tf_msgpack_unpack_raw_pointer(const tf_msgpack_unpack_cursor* c)
{
    // The pointer leads into the caller's data: it is not a copy and has no terminating zero, so
    // it must be used together with the length. An empty body also yields a pointer, not null.
    if (c->kind == TF_MSGPACK_RAW_BODY && c->remaining >= c->size)
        return c->position;
    return nullptr;
}

// --- Descriptor layer ------------------------------------------------------------------------

int tf_pack_uint_32(int fd, std::uint32_t v) { return writeTyped(fd, 0xce, v); }
int tf_pack_uint_64(int fd, std::uint64_t v) { return writeTyped(fd, 0xcf, v); }
int tf_pack_int_32(int fd, std::int32_t v) { return writeTyped(fd, 0xd2, v); }
int tf_pack_double(int fd, double v) { return writeTyped(fd, 0xcb, v); }

// For lengths below 32 only, since the header holds five bits. The payload is not attempted when
// the header could not be written.
int tf_pack_raw_fix(int fd, const void* bytes, std::uint32_t length)
{
    if (!writeByte(fd, static_cast<std::uint8_t>(0xa0 | (length & 0x1f))))
        return 0;
    return writeBytes(fd, bytes, length);
}

int tf_pack_raw_16(int fd, const void* bytes, std::uint32_t length)
{
    // The header keeps the low 16 bits, so lengths above 0xffff need the 32-bit form.
    if (!writeTyped(fd, 0xda, static_cast<std::uint16_t>(length)))
        return 0;
    return writeBytes(fd, bytes, length);
}

int tf_pack_raw_32(int fd, const void* bytes, std::uint32_t length)
{
    if (!writeTyped(fd, 0xdb, length))
        return 0;
    return writeBytes(fd, bytes, length);
}

// Writes five bytes whatever the length, and the caller supplies the body. Because the size of the
// header is fixed, the length can be overwritten later at a known offset.
int tf_pack_raw_32_header(int fd, std::uint32_t length) { return writeTyped(fd, 0xdb, length); }

// Uses the same limits as tf_pack_raw_p, so both layers produce the same bytes for the same input.
int tf_pack_raw(int fd, const void* bytes, std::uint32_t length)
{
    if (length < 32)
        return tf_pack_raw_fix(fd, bytes, length);
    if (length <= 0xffff)
        return tf_pack_raw_16(fd, bytes, length);
    return tf_pack_raw_32(fd, bytes, length);
}

int tf_pack_cstring(int fd, const char* text)
{
    std::uint32_t length = 0;
    // Null is treated like an empty text, and both write the single byte a0.
    while (text && text[length])
        ++length;
    return tf_pack_raw(fd, text, length);
}

int tf_pack_array_fix(int fd, std::uint32_t count) { return writeByte(fd, static_cast<std::uint8_t>(0x90 | (count & 0x0f))); }
int tf_pack_array_16(int fd, std::uint32_t count) { return writeTyped(fd, 0xdc, static_cast<std::uint16_t>(count)); }
int tf_pack_array_32(int fd, std::uint32_t count) { return writeTyped(fd, 0xdd, count); }

// Writes just the header, and exactly count items must follow. The limits are those of the number
// of bits in each form: 15 for four bits, 0xffff for sixteen.
int tf_pack_array(int fd, std::uint32_t count)
{
    if (count <= 15)
        return tf_pack_array_fix(fd, count);
    if (count <= 0xffff)
        return tf_pack_array_16(fd, count);
    return tf_pack_array_32(fd, count);
}

int tf_pack_map_fix(int fd, std::uint32_t count) { return writeByte(fd, static_cast<std::uint8_t>(0x80 | (count & 0x0f))); }
int tf_pack_map_16(int fd, std::uint32_t count) { return writeTyped(fd, 0xde, static_cast<std::uint16_t>(count)); }
int tf_pack_map_32(int fd, std::uint32_t count) { return writeTyped(fd, 0xdf, count); }

// The caller must write count keys, each followed by its value.
int tf_pack_map(int fd, std::uint32_t count)
{
    if (count <= 15)
        return tf_pack_map_fix(fd, count);
    if (count <= 0xffff)
        return tf_pack_map_16(fd, count);
    return tf_pack_map_32(fd, count);
}

std::int32_t tf_unpack_int_32(int fd)
{
    // -1 stands for failure, and a stored -1 gives the same result, so the return value alone
    // cannot separate the two.
    if (fd == -1)
        return -1;
    std::uint8_t type;
    if (::read(fd, &type, 1) != 1)
        return -1;
    std::uint8_t bytes[4];
    if (!readExactly(fd, bytes, 4))
        return -1;
    return tf_load_big_endian<std::int32_t>(bytes);
}

double tf_unpack_double(int fd)
{
    if (fd == -1)
        return -1.0;
    std::uint8_t type;
    // Another type fails, but its type byte has been consumed by then; a caller that wants to try
    // something else must seek back itself.
    if (::read(fd, &type, 1) != 1 || type != 0xcb)
        return -1.0;
    std::uint8_t bytes[8];
    if (!readExactly(fd, bytes, 8))
        return -1.0;
    return tf_load_big_endian<double>(bytes);
}

namespace {

long readRawPayload(int fd, char* buffer, std::size_t capacity, std::uint32_t length)
{
    // The length comes from the file, so it is checked against the buffer before anything is read
    // into it. On refusal the payload stays unread and the descriptor stands at its start.
    if (length > capacity)
        return -1;
    if (length == 0)
        return 0;
    return readExactly(fd, buffer, length) ? static_cast<long>(length) : -1;
}

} // namespace

long tf_unpack_raw_fix(int fd, char* buffer, std::size_t capacity)
{
    std::uint8_t type;
    if (::read(fd, &type, 1) != 1)
        return -1;
    // Clearing the whole buffer leaves a zero behind any payload shorter than capacity, so it can
    // be used as a C string. A payload of exactly capacity bytes fills the buffer and has no
    // terminator.
    std::memset(buffer, 0, capacity);
    return readRawPayload(fd, buffer, capacity, type & 0x1f);
}

long tf_unpack_raw_16(int fd, char* buffer, std::size_t capacity)
{
    std::uint8_t type;
    if (::read(fd, &type, 1) != 1)
        return -1;
    std::memset(buffer, 0, capacity);
    std::uint8_t bytes[2];
    if (!readExactly(fd, bytes, 2))
        return -1;
    // Header and payload are read in sequence, so after success the descriptor stands on the item
    // that follows.
    return readRawPayload(fd, buffer, capacity, tf_load_big_endian<std::uint16_t>(bytes));
}

long tf_unpack_raw_32(int fd, char* buffer, std::size_t capacity)
{
    std::uint8_t type;
    if (::read(fd, &type, 1) != 1)
        return -1;
    std::memset(buffer, 0, capacity);
    std::uint8_t bytes[4];
    if (!readExactly(fd, bytes, 4))
        return -1;
    return readRawPayload(fd, buffer, capacity, tf_load_big_endian<std::uint32_t>(bytes));
}

long tf_unpack_raw(int fd, char* buffer, std::size_t capacity)
{
    if (fd == -1)
        return -1;
    std::uint8_t type;
    if (::read(fd, &type, 1) != 1)
        return -1;
    // The byte was only a peek: the three readers read the type themselves, so the position has to
    // go back by one. This needs a seekable descriptor; on a pipe, lseek fails and the result is
    // -1.
    if (::lseek(fd, -1, SEEK_CUR) == -1)
        return -1;
    if (type >= 0xa0 && type <= 0xbf)
        return tf_unpack_raw_fix(fd, buffer, capacity);
    if (type == 0xdb)
        return tf_unpack_raw_32(fd, buffer, capacity);
    if (type == 0xda)
        return tf_unpack_raw_16(fd, buffer, capacity);
    // Not a raw. The descriptor is back on the type byte, so the caller can still read the item as
    // another type.
    return -1;
}

// --- Byte order ------------------------------------------------------------------------------

std::uint16_t* tf_endian_swap_uint16(std::uint16_t* v)
{
    *v = __builtin_bswap16(*v);
    // The swap is unconditional, whatever the byte order of the machine: 0x0102 becomes 0x0201,
    // and a second call restores it. The argument is returned so that the call can be used inside
    // an expression.
    return v;
}

std::uint32_t* tf_endian_swap_uint32(std::uint32_t* v)
{
    *v = __builtin_bswap32(*v);
    return v;
}

std::uint64_t* tf_endian_swap_uint64(std::uint64_t* v)
{
    *v = __builtin_bswap64(*v);
    return v;
}

std::int16_t* tf_endian_swap_int16(std::int16_t* v)
{
    // Accessing a signed integer through its unsigned counterpart is allowed by the aliasing
    // rules, so no copy is needed here, unlike for float and double.
    tf_endian_swap_uint16(reinterpret_cast<std::uint16_t*>(v));
    return v;
}

std::int32_t* tf_endian_swap_int32(std::int32_t* v)
{
    tf_endian_swap_uint32(reinterpret_cast<std::uint32_t*>(v));
    return v;
}

std::int64_t* tf_endian_swap_int64(std::int64_t* v)
{
    tf_endian_swap_uint64(reinterpret_cast<std::uint64_t*>(v));
    return v;
}

float* tf_endian_swap_float(float* v)
{
    // The bytes are swapped as an integer, because a float must not be accessed through an integer
    // pointer, and a swapped pattern may not be a meaningful float. For 1.0f, 3f800000 becomes
    // 0000803f. The result is only good for storing or swapping back, not for arithmetic.
    std::uint32_t bits;
    std::memcpy(&bits, v, 4);
    bits = __builtin_bswap32(bits);
    std::memcpy(v, &bits, 4);
    return v;
}

double* tf_endian_swap_double(double* v)
{
    std::uint64_t bits;
    std::memcpy(&bits, v, 8);
    bits = __builtin_bswap64(bits);
    std::memcpy(v, &bits, 8);
    return v;
}
