#include <telemetry/TFMessagePack.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>

namespace {

// The longest text a key that is not a string becomes.
constexpr std::size_t kMaxKeyTextBytes = 256;


template<typename T>
T loadBigEndian(const std::uint8_t* p)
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
std::size_t storeBigEndian(std::uint8_t* p, T value)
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

// Type byte followed by a big-endian number: the header of every sized item.
template<typename T>
int appendTyped(TFBytes& out, std::uint8_t type, T value)
{
    std::uint8_t record[1 + sizeof(T)];
    record[0] = type;
    storeBigEndian(record + 1, value);
    out.insert(out.end(), record, record + sizeof(record));
    return 1;
}

template<typename T>
int writeTyped(int fd, std::uint8_t type, T value)
{
    if (fd == -1)
        return 0;
    std::uint8_t record[1 + sizeof(T)];
    record[0] = type;
    storeBigEndian(record + 1, value);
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
    if (length == 0)
        return 1;
    return ::write(fd, bytes, length) == -1 ? 0 : 1;
}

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

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(const std::uint8_t* s, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        std::uint32_t cp;
        if ((c & 0xe0) == 0xc0) {
            extra = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        static constexpr std::uint32_t kMinimum[] = { 0, 0x80, 0x800, 0x10000 };
        if (cp < kMinimum[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

// The description of a data object: hexadecimal in angle brackets, a space every four bytes.
std::string dataDescription(const std::uint8_t* bytes, std::size_t length)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "<";
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0 && i % 4 == 0)
            out += ' ';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0f];
    }
    out += '>';
    return out;
}

void packValue(TFBytes& out, const ns::Value& value)
{
    using Type = ns::Value::Type;
    switch (value.type()) {
    case Type::Null:
        tf_pack_nil_p(out);
        break;
    case Type::Bool:
        tf_pack_boolean_p(out, value.asBool() ? 1 : 0);
        break;
    case Type::Integer: {
        std::int64_t i = value.asInteger();
        if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max())
            tf_pack_int_32_p(out, static_cast<std::int32_t>(i));
        else
            tf_pack_int_64_p(out, i);
        break;
    }
    case Type::Real:
        tf_pack_double_p(out, value.asReal());
        break;
    case Type::String: {
        const std::string& s = value.asString();
        tf_pack_raw_p(out, s.data(), static_cast<std::uint32_t>(s.size()));
        break;
    }
    case Type::Data: {
        const auto& d = value.asData();
        tf_pack_raw_p(out, d.data(), static_cast<std::uint32_t>(d.size()));
        break;
    }
    case Type::Date: {
        std::string s = value.asDate().description();
        tf_pack_raw_p(out, s.data(), static_cast<std::uint32_t>(s.size()));
        break;
    }
    case Type::Array: {
        const auto& a = value.asArray();
        tf_pack_array_p(out, static_cast<std::uint32_t>(a.size()));
        for (const auto& item : a)
            packValue(out, item);
        break;
    }
    case Type::Dictionary: {
        const auto& d = value.asDictionary();
        tf_pack_map_p(out, static_cast<std::uint32_t>(d.size()));
        for (const auto& [key, item] : d) {
            tf_pack_raw_p(out, key.data(), static_cast<std::uint32_t>(key.size()));
            packValue(out, item);
        }
        break;
    }
    }
}

std::optional<ns::Value> unpackItem(tf_msgpack_unpack_cursor& c, int depth)
{
    int kind = tf_msgpack_unpack_next(&c);
    switch (kind) {
    case TF_MSGPACK_NIL:
        return ns::Value(nullptr);
    case TF_MSGPACK_FALSE:
        return ns::Value(false);
    case TF_MSGPACK_TRUE:
        return ns::Value(true);
    case TF_MSGPACK_POS_FIXNUM:
    case TF_MSGPACK_NEG_FIXNUM:
        return ns::Value(static_cast<std::int64_t>(tf_msgpack_unpack_pos_fix_num(&c)));
    case TF_MSGPACK_INT8:
        return ns::Value(static_cast<std::int64_t>(tf_msgpack_unpack_int8(&c)));
    case TF_MSGPACK_UINT8:
        return ns::Value(static_cast<std::int64_t>(tf_msgpack_unpack_uint8(&c)));
    case TF_MSGPACK_INT16:
        return ns::Value(static_cast<std::int64_t>(tf_msgpack_unpack_int16(&c)));
    case TF_MSGPACK_UINT16:
        return ns::Value(static_cast<std::int64_t>(tf_msgpack_unpack_uint16(&c)));
    case TF_MSGPACK_INT32:
        return ns::Value(static_cast<std::int64_t>(tf_msgpack_unpack_int32(&c)));
    case TF_MSGPACK_UINT32:
        return ns::Value(static_cast<std::int64_t>(tf_msgpack_unpack_uint32(&c)));
    case TF_MSGPACK_INT64:
        return ns::Value(tf_msgpack_unpack_int64(&c));
    case TF_MSGPACK_UINT64: {
        // The value type holds signed 64-bit integers; larger unsigned numbers become reals.
        std::uint64_t u = tf_msgpack_unpack_uint64(&c);
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return ns::Value(static_cast<double>(u));
        return ns::Value(static_cast<std::int64_t>(u));
    }
    case TF_MSGPACK_FLOAT:
        return ns::Value(static_cast<double>(tf_msgpack_unpack_float(&c)));
    case TF_MSGPACK_DOUBLE:
        return ns::Value(tf_msgpack_unpack_double(&c));
    case TF_MSGPACK_FIX_ARRAY:
    case TF_MSGPACK_ARRAY16:
    case TF_MSGPACK_ARRAY32: {
        if (depth >= TFMessagePack::kMaxDepth)
            return std::nullopt;
        std::uint64_t count = tf_msgpack_unpack_array_length(&c);
        // Every item takes at least one byte: a count beyond the bytes left is a lie, and
        // reserving for it would let hostile input allocate gigabytes.
        if (count > c.remaining - c.size)
            return std::nullopt;
        ns::Value::Array array;
        array.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            auto item = unpackItem(c, depth + 1);
            if (!item)
                return std::nullopt;
            array.push_back(std::move(*item));
        }
        return ns::Value(std::move(array));
    }
    case TF_MSGPACK_FIX_MAP:
    case TF_MSGPACK_MAP16:
    case TF_MSGPACK_MAP32: {
        if (depth >= TFMessagePack::kMaxDepth)
            return std::nullopt;
        std::uint64_t count = tf_msgpack_unpack_map_length(&c);
        if (count * 2 > c.remaining - c.size)
            return std::nullopt;
        ns::Value::Dictionary dict;
        for (std::uint64_t i = 0; i < count; ++i) {
            auto key = unpackItem(c, depth + 1);
            if (!key)
                return std::nullopt;
            auto value = unpackItem(c, depth + 1);
            if (!value)
                return std::nullopt;
            std::string keyText = key->isString() ? key->asString() : key->description();
            // A key that is itself a map of maps is described inside the next level's key,
            // each level escaping the quotes of the one inside: without a bound the text
            // doubles with every level.
            if (keyText.size() > kMaxKeyTextBytes) {
                std::size_t end = kMaxKeyTextBytes;
                while (end > 0 && (static_cast<unsigned char>(keyText[end]) & 0xC0) == 0x80)
                    --end; // not inside a character
                keyText.resize(end);
            }
            dict.set(std::move(keyText), std::move(*value));
        }
        return ns::Value(std::move(dict));
    }
    case TF_MSGPACK_FIX_RAW:
    case TF_MSGPACK_RAW16:
    case TF_MSGPACK_RAW32: {
        std::uint32_t length = tf_msgpack_unpack_raw_length_and_next(&c);
        const std::uint8_t* bytes = tf_msgpack_unpack_raw_pointer(&c);
        if (c.kind != TF_MSGPACK_RAW_BODY || (!bytes && length > 0))
            return std::nullopt;
        if (length == 0)
            return ns::Value(std::string());
        if (isValidUtf8(bytes, length))
            return ns::Value(std::string(reinterpret_cast<const char*>(bytes), length));
        return ns::Value(dataDescription(bytes, length));
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// --- Object layer ----------------------------------------------------------------------------

TFBytes TFMessagePack::pack(const ns::Value& value)
{
    TFBytes out;
    packValue(out, value);
    return out;
}

std::optional<ns::Value> TFMessagePack::unpack(const std::uint8_t* bytes, std::size_t length)
{
    if (!bytes || length == 0)
        return std::nullopt;
    tf_msgpack_unpack_cursor cursor;
    tf_msgpack_unpack_init_msgpack_data(&cursor, bytes, length);
    return unpackItem(cursor, 0);
}

std::optional<ns::Value> TFMessagePack::unpackDictionary(const TFBytes& bytes)
{
    auto v = unpack(bytes);
    if (!v || !v->isDictionary())
        return std::nullopt;
    return v;
}

std::optional<ns::Value> TFMessagePack::unpackArray(const TFBytes& bytes)
{
    auto v = unpack(bytes);
    if (!v || !v->isArray())
        return std::nullopt;
    return v;
}

std::optional<TFBytes> TFMessagePack::messagePackWithContentsOfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    TFBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

std::optional<ns::Value> TFMessagePack::unpackFile(const std::string& path)
{
    auto bytes = messagePackWithContentsOfFile(path);
    if (!bytes)
        return std::nullopt;
    return unpack(*bytes);
}

TFBytes TFMessagePack::packArrayHeaderOnly(std::uint32_t count)
{
    TFBytes out;
    tf_pack_array_32_p(out, count);
    return out;
}

TFBytes TFMessagePack::packMapHeaderOnly(std::uint32_t count)
{
    TFBytes out;
    tf_pack_map_32_p(out, count);
    return out;
}

TFBytes TFMessagePack::packRawHeaderOnly(std::uint32_t length)
{
    TFBytes out;
    tf_pack_raw_32_header_p(out, length);
    return out;
}

// --- Cursor ----------------------------------------------------------------------------------

void tf_msgpack_unpack_init_msgpack_data(tf_msgpack_unpack_cursor* c, const std::uint8_t* data, std::uint64_t length)
{
    c->position = data;
    c->remaining = length;
    c->kind = 0;
    c->size = 0;
}

int tf_msgpack_unpack_next(tf_msgpack_unpack_cursor* c)
{
    if (c->remaining == 0 || c->kind == TF_MSGPACK_ERROR) {
        c->kind = TF_MSGPACK_ERROR;
        return TF_MSGPACK_ERROR;
    }
    if (c->size > c->remaining) {
        c->kind = TF_MSGPACK_ERROR;
        c->size = 0;
        return TF_MSGPACK_ERROR;
    }
    c->position += c->size;
    c->remaining -= c->size;
    c->size = 0;
    if (c->remaining == 0) {
        c->kind = TF_MSGPACK_ERROR;
        return TF_MSGPACK_ERROR;
    }
    std::uint8_t t = c->position[0];
    int kind = TF_MSGPACK_ERROR;
    std::uint64_t size = 1;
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
        case 0xc0: kind = TF_MSGPACK_NIL; break;
        case 0xc2: kind = TF_MSGPACK_FALSE; break;
        case 0xc3: kind = TF_MSGPACK_TRUE; break;
        case 0xca: kind = TF_MSGPACK_FLOAT; size = 5; break;
        case 0xcb: kind = TF_MSGPACK_DOUBLE; size = 9; break;
        case 0xcc: kind = TF_MSGPACK_UINT8; size = 2; break;
        case 0xcd: kind = TF_MSGPACK_UINT16; size = 3; break;
        case 0xce: kind = TF_MSGPACK_UINT32; size = 5; break;
        case 0xcf: kind = TF_MSGPACK_UINT64; size = 9; break;
        case 0xd0: kind = TF_MSGPACK_INT8; size = 2; break;
        case 0xd1: kind = TF_MSGPACK_INT16; size = 3; break;
        case 0xd2: kind = TF_MSGPACK_INT32; size = 5; break;
        case 0xd3: kind = TF_MSGPACK_INT64; size = 9; break;
        case 0xda: kind = TF_MSGPACK_RAW16; size = 3; break;
        case 0xdb: kind = TF_MSGPACK_RAW32; size = 5; break;
        case 0xdc: kind = TF_MSGPACK_ARRAY16; size = 3; break;
        case 0xdd: kind = TF_MSGPACK_ARRAY32; size = 5; break;
        case 0xde: kind = TF_MSGPACK_MAP16; size = 3; break;
        case 0xdf: kind = TF_MSGPACK_MAP32; size = 5; break;
        default: break;
        }
    }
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
    if (c->kind != TF_MSGPACK_POS_FIXNUM && c->kind != TF_MSGPACK_NEG_FIXNUM)
        return 0;
    return loadBigEndian<std::int8_t>(c->position);
}

std::int8_t tf_msgpack_unpack_neg_fix_num(const tf_msgpack_unpack_cursor* c)
{
    return tf_msgpack_unpack_pos_fix_num(c);
}

std::int8_t tf_msgpack_unpack_int8(const tf_msgpack_unpack_cursor* c)
{
    return c->kind == TF_MSGPACK_INT8 ? loadBigEndian<std::int8_t>(c->position + 1) : 0;
}

std::uint8_t tf_msgpack_unpack_uint8(const tf_msgpack_unpack_cursor* c)
{
    return c->kind == TF_MSGPACK_UINT8 ? c->position[1] : 0;
}

std::int16_t tf_msgpack_unpack_int16(const tf_msgpack_unpack_cursor* c)
{
    return c->kind == TF_MSGPACK_INT16 ? loadBigEndian<std::int16_t>(c->position + 1) : 0;
}

std::uint16_t tf_msgpack_unpack_uint16(const tf_msgpack_unpack_cursor* c)
{
    switch (c->kind) {
    case TF_MSGPACK_UINT16:
    case TF_MSGPACK_ARRAY16:
    case TF_MSGPACK_MAP16:
    case TF_MSGPACK_RAW16:
        return loadBigEndian<std::uint16_t>(c->position + 1);
    default:
        return 0;
    }
}

std::int32_t tf_msgpack_unpack_int32(const tf_msgpack_unpack_cursor* c)
{
    return c->kind == TF_MSGPACK_INT32 ? loadBigEndian<std::int32_t>(c->position + 1) : 0;
}

std::uint32_t tf_msgpack_unpack_uint32(const tf_msgpack_unpack_cursor* c)
{
    switch (c->kind) {
    case TF_MSGPACK_UINT32:
    case TF_MSGPACK_ARRAY32:
    case TF_MSGPACK_MAP32:
    case TF_MSGPACK_RAW32:
        return loadBigEndian<std::uint32_t>(c->position + 1);
    default:
        return 0;
    }
}

std::int64_t tf_msgpack_unpack_int64(const tf_msgpack_unpack_cursor* c)
{
    return c->kind == TF_MSGPACK_INT64 ? loadBigEndian<std::int64_t>(c->position + 1) : 0;
}

std::uint64_t tf_msgpack_unpack_uint64(const tf_msgpack_unpack_cursor* c)
{
    return c->kind == TF_MSGPACK_UINT64 ? loadBigEndian<std::uint64_t>(c->position + 1) : 0;
}

float tf_msgpack_unpack_float(const tf_msgpack_unpack_cursor* c)
{
    return c->kind == TF_MSGPACK_FLOAT ? loadBigEndian<float>(c->position + 1) : 0.0f;
}

double tf_msgpack_unpack_double(const tf_msgpack_unpack_cursor* c)
{
    return c->kind == TF_MSGPACK_DOUBLE ? loadBigEndian<double>(c->position + 1) : 0.0;
}

std::uint32_t tf_msgpack_unpack_array_length(const tf_msgpack_unpack_cursor* c)
{
    switch (c->kind) {
    case TF_MSGPACK_FIX_ARRAY: return c->position[0] & 0x0f;
    case TF_MSGPACK_ARRAY16: return tf_msgpack_unpack_uint16(c);
    case TF_MSGPACK_ARRAY32: return tf_msgpack_unpack_uint32(c);
    default: return 0;
    }
}

std::uint32_t tf_msgpack_unpack_map_length(const tf_msgpack_unpack_cursor* c)
{
    switch (c->kind) {
    case TF_MSGPACK_FIX_MAP: return c->position[0] & 0x0f;
    case TF_MSGPACK_MAP16: return tf_msgpack_unpack_uint16(c);
    case TF_MSGPACK_MAP32: return tf_msgpack_unpack_uint32(c);
    default: return 0;
    }
}

std::uint32_t tf_msgpack_unpack_raw_length_and_next(tf_msgpack_unpack_cursor* c)
{
    std::uint32_t length;
    switch (c->kind) {
    case TF_MSGPACK_FIX_RAW: length = c->position[0] & 0x1f; break;
    case TF_MSGPACK_RAW16: length = tf_msgpack_unpack_uint16(c); break;
    case TF_MSGPACK_RAW32: length = tf_msgpack_unpack_uint32(c); break;
    default: return 0;
    }
    c->position += c->size;
    c->remaining -= c->size;
    if (c->remaining < length) {
        c->kind = TF_MSGPACK_ERROR;
        c->size = 0;
    } else {
        c->kind = TF_MSGPACK_RAW_BODY;
        c->size = length;
    }
    return length;
}

const std::uint8_t* tf_msgpack_unpack_raw_pointer(const tf_msgpack_unpack_cursor* c)
{
    if (c->kind == TF_MSGPACK_RAW_BODY && c->remaining >= c->size)
        return c->position;
    return nullptr;
}

// --- Buffer layer ----------------------------------------------------------------------------

int tf_pack_nil_p(TFBytes& out)
{
    out.push_back(0xc0);
    return 1;
}

int tf_pack_boolean_p(TFBytes& out, std::uint8_t value)
{
    out.push_back(value ? 0xc3 : 0xc2);
    return 1;
}

int tf_pack_uint_8_p(TFBytes& out, std::uint8_t v) { return appendTyped(out, 0xcc, v); }
int tf_pack_uint_16_p(TFBytes& out, std::uint16_t v) { return appendTyped(out, 0xcd, v); }
int tf_pack_uint_32_p(TFBytes& out, std::uint32_t v) { return appendTyped(out, 0xce, v); }
int tf_pack_uint_64_p(TFBytes& out, std::uint64_t v) { return appendTyped(out, 0xcf, v); }
int tf_pack_int_8_p(TFBytes& out, std::int8_t v) { return appendTyped(out, 0xd0, v); }
int tf_pack_int_16_p(TFBytes& out, std::int16_t v) { return appendTyped(out, 0xd1, v); }
int tf_pack_int_32_p(TFBytes& out, std::int32_t v) { return appendTyped(out, 0xd2, v); }
int tf_pack_int_64_p(TFBytes& out, std::int64_t v) { return appendTyped(out, 0xd3, v); }
int tf_pack_float_p(TFBytes& out, float v) { return appendTyped(out, 0xca, v); }
int tf_pack_double_p(TFBytes& out, double v) { return appendTyped(out, 0xcb, v); }

int tf_append_data(TFBytes& out, const void* bytes, std::uint64_t length)
{
    if (length == 0)
        return 1;
    if (!bytes)
        return 0;
    auto* p = static_cast<const std::uint8_t*>(bytes);
    out.insert(out.end(), p, p + length);
    return 1;
}

int tf_pack_raw_fix_p(TFBytes& out, const void* bytes, std::uint32_t length)
{
    out.push_back(static_cast<std::uint8_t>(0xa0 | (length & 0x1f)));
    return tf_append_data(out, bytes, length);
}

int tf_pack_raw_16_p(TFBytes& out, const void* bytes, std::uint32_t length)
{
    appendTyped(out, 0xda, static_cast<std::uint16_t>(length));
    return tf_append_data(out, bytes, length);
}

int tf_pack_raw_32_p(TFBytes& out, const void* bytes, std::uint32_t length)
{
    appendTyped(out, 0xdb, length);
    return tf_append_data(out, bytes, length);
}

int tf_pack_raw_32_header_p(TFBytes& out, std::uint32_t length) { return appendTyped(out, 0xdb, length); }

int tf_pack_raw_p(TFBytes& out, const void* bytes, std::uint32_t length)
{
    if (length < 32)
        return tf_pack_raw_fix_p(out, bytes, length);
    if (length <= 0xffff)
        return tf_pack_raw_16_p(out, bytes, length);
    return tf_pack_raw_32_p(out, bytes, length);
}

int tf_pack_array_fix_p(TFBytes& out, std::uint32_t count)
{
    out.push_back(static_cast<std::uint8_t>(0x90 | (count & 0x0f)));
    return 1;
}
int tf_pack_array_16_p(TFBytes& out, std::uint32_t count) { return appendTyped(out, 0xdc, static_cast<std::uint16_t>(count)); }
int tf_pack_array_32_p(TFBytes& out, std::uint32_t count) { return appendTyped(out, 0xdd, count); }

int tf_pack_array_p(TFBytes& out, std::uint32_t count)
{
    if (count <= 15)
        return tf_pack_array_fix_p(out, count);
    if (count <= 0xffff)
        return tf_pack_array_16_p(out, count);
    return tf_pack_array_32_p(out, count);
}

int tf_pack_map_fix_p(TFBytes& out, std::uint32_t count)
{
    out.push_back(static_cast<std::uint8_t>(0x80 | (count & 0x0f)));
    return 1;
}
int tf_pack_map_16_p(TFBytes& out, std::uint32_t count) { return appendTyped(out, 0xde, static_cast<std::uint16_t>(count)); }
int tf_pack_map_32_p(TFBytes& out, std::uint32_t count) { return appendTyped(out, 0xdf, count); }

int tf_pack_map_p(TFBytes& out, std::uint32_t count)
{
    if (count <= 15)
        return tf_pack_map_fix_p(out, count);
    if (count <= 0xffff)
        return tf_pack_map_16_p(out, count);
    return tf_pack_map_32_p(out, count);
}

// --- Descriptor layer ------------------------------------------------------------------------

int tf_pack_uint_32(int fd, std::uint32_t v) { return writeTyped(fd, 0xce, v); }
int tf_pack_uint_64(int fd, std::uint64_t v) { return writeTyped(fd, 0xcf, v); }
int tf_pack_int_32(int fd, std::int32_t v) { return writeTyped(fd, 0xd2, v); }
int tf_pack_double(int fd, double v) { return writeTyped(fd, 0xcb, v); }

int tf_pack_raw_fix(int fd, const void* bytes, std::uint32_t length)
{
    if (!writeByte(fd, static_cast<std::uint8_t>(0xa0 | (length & 0x1f))))
        return 0;
    return writeBytes(fd, bytes, length);
}

int tf_pack_raw_16(int fd, const void* bytes, std::uint32_t length)
{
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

int tf_pack_raw_32_header(int fd, std::uint32_t length) { return writeTyped(fd, 0xdb, length); }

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
    while (text && text[length])
        ++length;
    return tf_pack_raw(fd, text, length);
}

int tf_pack_array_fix(int fd, std::uint32_t count) { return writeByte(fd, static_cast<std::uint8_t>(0x90 | (count & 0x0f))); }
int tf_pack_array_16(int fd, std::uint32_t count) { return writeTyped(fd, 0xdc, static_cast<std::uint16_t>(count)); }
int tf_pack_array_32(int fd, std::uint32_t count) { return writeTyped(fd, 0xdd, count); }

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
    if (fd == -1)
        return -1;
    std::uint8_t type;
    if (::read(fd, &type, 1) != 1)
        return -1;
    std::uint8_t bytes[4];
    if (!readExactly(fd, bytes, 4))
        return -1;
    return loadBigEndian<std::int32_t>(bytes);
}

double tf_unpack_double(int fd)
{
    if (fd == -1)
        return -1.0;
    std::uint8_t type;
    if (::read(fd, &type, 1) != 1 || type != 0xcb)
        return -1.0;
    std::uint8_t bytes[8];
    if (!readExactly(fd, bytes, 8))
        return -1.0;
    return loadBigEndian<double>(bytes);
}

namespace {

long readRawPayload(int fd, char* buffer, std::size_t capacity, std::uint32_t length)
{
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
    return readRawPayload(fd, buffer, capacity, loadBigEndian<std::uint16_t>(bytes));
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
    return readRawPayload(fd, buffer, capacity, loadBigEndian<std::uint32_t>(bytes));
}

long tf_unpack_raw(int fd, char* buffer, std::size_t capacity)
{
    if (fd == -1)
        return -1;
    std::uint8_t type;
    if (::read(fd, &type, 1) != 1)
        return -1;
    if (::lseek(fd, -1, SEEK_CUR) == -1)
        return -1;
    if (type >= 0xa0 && type <= 0xbf)
        return tf_unpack_raw_fix(fd, buffer, capacity);
    if (type == 0xdb)
        return tf_unpack_raw_32(fd, buffer, capacity);
    if (type == 0xda)
        return tf_unpack_raw_16(fd, buffer, capacity);
    return -1;
}

// --- Byte order ------------------------------------------------------------------------------

std::uint16_t* tf_endian_swap_uint16(std::uint16_t* v)
{
    *v = __builtin_bswap16(*v);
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
