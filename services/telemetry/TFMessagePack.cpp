/*
 * Turns value trees into MessagePack bytes and back again, in memory. Packing walks the tree depth
 * first: a container's header with its count goes out before its children, and the append
 * functions at the end pick the type byte and store the number. Unpacking is the mirror recursion
 * over one shared cursor: a call takes the next item with all its children, so the order of the
 * calls follows the structure of the tree. A failure at any level gives nothing for the whole
 * tree, not a partial one. The round trip does not keep every type: data and dates are written as
 * raws and come back as strings.
 */
#include <telemetry/TFMessagePack.h>

#include <telemetry/TFMessagePackBigEndian.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <string>

// The object and buffer layers, which allocate; the layers that may run in a signal handler are
// in TFMessagePackSafe.cpp.

namespace {

// The longest text a key that is not a string becomes.
constexpr std::size_t kMaxKeyTextBytes = 256;

// Type byte followed by a big-endian number: the header of every sized item.
template<typename T>
int appendTyped(TFBytes& out, std::uint8_t type, T value)
{
    // T alone decides the width on the wire, so callers narrow the number before the call: a count
    // of 300 passed as uint16 with type 0xdc gives dc 01 2c, while the same count as uint32 would
    // take five bytes.
    std::uint8_t record[1 + sizeof(T)];
    record[0] = type;
    tf_store_big_endian(record + 1, value);
    out.insert(out.end(), record, record + sizeof(record));
    return 1;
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
        // The lead byte tells how many continuation bytes follow and gives the top bits of the
        // code point; each continuation byte then adds six bits. For e2 82 ac, extra is 2 and cp
        // goes 0x2, 0x82, 0x20ac.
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
        // The character needs extra + 1 bytes, so a lead byte of a three-byte form with only two
        // bytes left (2 <= 2) is refused before anything past the end is read.
        if (n - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        // The smallest code point that needs each length, indexed by extra. It catches overlong
        // forms: c0 80 decodes to 0, which is below 0x80. Index 0 is unused, as ASCII has been
        // handled above. The same test refuses ed a0 80 (0xd800, a surrogate) and lead bytes f5 to
        // f7, whose values exceed 0x10ffff.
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
    // The five bytes de ad be ef 01 become <deadbeef 01>; no bytes at all become <>.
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

// Appends one value and, for containers, everything below it. The count in a container header must
// match the number of items appended after it, because a reader has no end marker and finds the
// end by counting.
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
        // The range check comes before the cast, which would otherwise drop the upper half. 5 is
        // written as d2 00 00 00 05; 2147483648, one above the limit, takes the nine-byte form.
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
    // No type byte marks this raw as a date, so unpacking cannot tell it from a string and never
    // produces a date.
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
        // The count is of pairs, not of items: a dictionary of two entries writes 82 and then key,
        // value, key, value.
        tf_pack_map_p(out, static_cast<std::uint32_t>(d.size()));
        for (const auto& [key, item] : d) {
            tf_pack_raw_p(out, key.data(), static_cast<std::uint32_t>(key.size()));
            packValue(out, item);
        }
        break;
    }
    }
}

// Advances the cursor to the next item, reads it and recurses for containers. The cursor is shared
// by all levels, so when a child returns, it stands on the last item the child read and the next
// call moves on from there. depth is the number of containers around this item, 0 for the
// outermost.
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
        // One accessor serves both kinds, since it reads the type byte itself as a signed number:
        // 7f gives 127 and ff gives -1.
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
        // The check above makes this cast exact. 2^63 - 1 still arrives here; 2^63 has become a
        // real, which keeps about 53 significant bits.
        return ns::Value(static_cast<std::int64_t>(u));
    }
    case TF_MSGPACK_FLOAT:
        return ns::Value(static_cast<double>(tf_msgpack_unpack_float(&c)));
    case TF_MSGPACK_DOUBLE:
        return ns::Value(tf_msgpack_unpack_double(&c));
    case TF_MSGPACK_FIX_ARRAY:
    case TF_MSGPACK_ARRAY16:
    case TF_MSGPACK_ARRAY32: {
        // Containers at depths 0 to 63 are accepted, so 64 may be nested and the next one fails. A
        // scalar inside the innermost one is still read, as only containers are checked.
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
        // Each pair needs at least two bytes, one for the key and one for the value. count is 64
        // bits wide, so doubling even the largest 32-bit count cannot wrap. The subtraction cannot
        // either, since the cursor has just verified that the header fits in what remains. With a
        // one-byte header and 6 bytes remaining, 5 are left: two pairs pass, three are refused.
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
            // MessagePack allows a key of any type, while the dictionary is keyed by text, so a
            // number or container used as a key is replaced by its description.
            std::string keyText = key->isString() ? key->asString() : key->description();
            // A key that is itself a map of maps is described inside the next level's key,
            // each level escaping the quotes of the one inside: without a bound the text
            // doubles with every level.
            if (keyText.size() > kMaxKeyTextBytes) {
                // keyText[end] is the first byte to be dropped. While it is a continuation byte,
                // the cut would split a character, so it moves back to that character's lead byte:
                // a three-byte character at 255 to 257 gives end = 255 and is dropped whole.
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
        // This call moves the cursor from the header to the body, so the length has to be fetched
        // before the pointer. A body cut short still returns its length; only the kind shows the
        // failure, which is why it is tested next.
        std::uint32_t length = tf_msgpack_unpack_raw_length_and_next(&c);
        const std::uint8_t* bytes = tf_msgpack_unpack_raw_pointer(&c);
        if (c.kind != TF_MSGPACK_RAW_BODY || (!bytes && length > 0))
            return std::nullopt;
        if (length == 0)
            return ns::Value(std::string());
        if (isValidUtf8(bytes, length))
            return ns::Value(std::string(reinterpret_cast<const char*>(bytes), length));
        // The wire does not say whether a raw was text or data, so the content decides: valid
        // UTF-8 becomes a string, and other bytes become their hexadecimal description, also as a
        // string.
        return ns::Value(dataDescription(bytes, length));
    }
    // The end of the input, an unknown type byte and a truncated header all arrive here.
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
    // The cursor only borrows the bytes, which must stay alive during this call. The result does
    // not point into them, as raws are copied into strings.
    if (!bytes || length == 0)
        return std::nullopt;
    tf_msgpack_unpack_cursor cursor;
    tf_msgpack_unpack_init_msgpack_data(&cursor, bytes, length);
    return unpackItem(cursor, 0);
}

std::optional<ns::Value> TFMessagePack::unpackDictionary(const TFBytes& bytes)
{
    // Input that cannot be unpacked and a valid item of another type give the same empty result.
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
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. An empty file gives an empty buffer here, and unpackFile then returns nothing
    // for it.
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

// Gives dd 00 00 00 03 for a count of 3. The number sits in bytes 1 to 4, big-endian, and a caller
// that rewrites it must keep that order.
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

// --- Buffer layer ----------------------------------------------------------------------------

int tf_pack_nil_p(TFBytes& out)
{
    out.push_back(0xc0);
    return 1;
}

int tf_pack_boolean_p(TFBytes& out, std::uint8_t value)
{
    // Any value but 0 counts as true.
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
    // The length is tested first so that an empty item succeeds even with a null pointer, as an
    // empty vector may supply; null fails only when there are bytes to copy.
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
    // Only the low five bits fit beside the 0xa0 marker, so the length must be below 32, or the
    // header would announce fewer bytes than are appended. Three bytes "abc" give a3 61 62 63.
    out.push_back(static_cast<std::uint8_t>(0xa0 | (length & 0x1f)));
    return tf_append_data(out, bytes, length);
}

int tf_pack_raw_16_p(TFBytes& out, const void* bytes, std::uint32_t length)
{
    // The length must not exceed 0xffff, since the header keeps only its low 16 bits;
    // tf_pack_raw_p ensures this.
    appendTyped(out, 0xda, static_cast<std::uint16_t>(length));
    return tf_append_data(out, bytes, length);
}

int tf_pack_raw_32_p(TFBytes& out, const void* bytes, std::uint32_t length)
{
    appendTyped(out, 0xdb, length);
    return tf_append_data(out, bytes, length);
}

int tf_pack_raw_32_header_p(TFBytes& out, std::uint32_t length) { return appendTyped(out, 0xdb, length); }

// Takes the shortest header that holds the length: 31 gives bf, 32 gives da 00 20 and 65536 gives
// db 00 01 00 00.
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
    // Four bits hold the count, so it must be at most 15; a direct call with 16 would announce an
    // empty array.
    out.push_back(static_cast<std::uint8_t>(0x90 | (count & 0x0f)));
    return 1;
}
int tf_pack_array_16_p(TFBytes& out, std::uint32_t count) { return appendTyped(out, 0xdc, static_cast<std::uint16_t>(count)); }
int tf_pack_array_32_p(TFBytes& out, std::uint32_t count) { return appendTyped(out, 0xdd, count); }

// Writes only the header; the caller must append exactly count items after it. 15 gives 9f and 16
// gives dc 00 10.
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

// count is the number of pairs, so twice as many items must follow the header.
int tf_pack_map_p(TFBytes& out, std::uint32_t count)
{
    if (count <= 15)
        return tf_pack_map_fix_p(out, count);
    if (count <= 0xffff)
        return tf_pack_map_16_p(out, count);
    return tf_pack_map_32_p(out, count);
}
