/*
 * Converts value trees to XML property lists and back. Writing first checks the whole tree with
 * validate, then writeValue recursively appends the elements to one string, so a refused value
 * produces no partial output. Reading feeds the text to expat, whose events drive a Builder that
 * keeps a stack of open elements and turns each closed one into a value for its parent. The date,
 * base64 and number helpers below serve these two directions. Damage found while reading is
 * reported as an error, with the line and column where the parser knows them.
 */
#include <foundation/PropertyList.h>

#include <foundation/FileManager.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <expat.h>
#include <optional>
#include <vector>

namespace ns {

namespace {

Error readError(std::string message, long line = 0, long column = 0)
{
    Value::Dictionary info;
    if (line > 0) {
        info.set(PropertyList::kLineKey, Value(static_cast<std::int64_t>(line)));
        info.set(PropertyList::kColumnKey, Value(static_cast<std::int64_t>(column)));
        message += " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
    }
    return Error::make(kCocoaErrorDomain, PropertyList::kReadCorruptError, "The property list is damaged: " + message, std::move(info));
}

Error writeError(const std::string& reason)
{
    return Error::make(kCocoaErrorDomain, PropertyList::kWriteInvalidError, "The value is not a property list: " + reason);
}

// ---- Dates: proleptic Gregorian calendar in UTC (days from 1970-01-01). ----

std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March, so that a leap day falls at the end of its year and month
    // lengths follow one formula. January and February therefore belong to the year before.
    year -= month <= 2;
    // An era is 400 years, or 146097 days. Subtracting 399 first makes the division round down for
    // negative years: year -1 gives era -1 and year 399 of that era.
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // (153 * m + 2) / 5 is the number of days before month m, with March as 0: April gives 31, May
    // gives 61.
    unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 the year becomes
    // 1969, era 4, year of era 369 and day of year 306; the day of era is 135080, and 584388 +
    // 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The inverse of daysFromCivil, by the same March-based years and 400-year eras.
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day)
{
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out before dividing by 365. The last day of an era shows why each
    // correction is needed: 146096 - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
    unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    // Month indexes 0 to 9 are March to December; 10 and 11 are January and February, which belong
    // to the next calendar year, so the year is put right below.
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year += month <= 2;
}

// ---- Base64 (RFC 4648), whitespace ignored on input. ----

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters of six bits each. One byte left over gives two characters and
// "==", two give three characters and "=", so the length is a multiple of four.
std::string encodeBase64(const Value::Bytes& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += kBase64[(n >> 6) & 63];
        out += kBase64[n & 63];
    }
    if (i + 1 == bytes.size()) {
        std::uint32_t n = bytes[i] << 16;
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += kBase64[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// Collects six bits per character and emits a byte whenever eight are there. "TWE=" brings 18
// bits: two bytes come out and two bits stay behind, which are dropped. Empty or blank text gives
// empty data.
std::optional<Value::Bytes> decodeBase64(std::string_view text)
{
    Value::Bytes out;
    std::uint32_t accumulator = 0;
    int bits = 0;
    int padding = 0;
    for (char c : text) {
        int digit;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            digit = c - '0' + 52;
        else if (c == '+')
            digit = 62;
        else if (c == '/')
            digit = 63;
        else if (c == '=') {
            ++padding;
            continue;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        else
            return std::nullopt;
        if (padding)
            return std::nullopt; // data after the padding
        // Bits already emitted are pushed out at the top of the unsigned accumulator; the ones
        // still needed are in the low end, so it needs no clearing.
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xFF));
        }
    }
    // Six bits left over mean a lone last character, which cannot hold a byte. Two or four left
    // over are the normal rest of a shorter last group, and they are accepted even without the '='
    // signs.
    if (padding > 2 || bits >= 6)
        return std::nullopt;
    return out;
}

// ---- Text checks for writing. ----

// Valid UTF-8 whose every character XML 1.0 allows (tab, newline, carriage return and
// U+0020 up; no surrogates, U+FFFE or U+FFFF).
bool isXMLText(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t codePoint;
        int length;
        // The lead byte gives the sequence length and the top bits of the code point; the loop
        // below adds six bits per continuation byte. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        if (c < 0x80) {
            codePoint = c;
            length = 1;
        } else if ((c & 0xE0) == 0xC0) {
            codePoint = c & 0x1F;
            length = 2;
        } else if ((c & 0xF0) == 0xE0) {
            codePoint = c & 0x0F;
            length = 3;
        } else if ((c & 0xF8) == 0xF0) {
            codePoint = c & 0x07;
            length = 4;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(length) > text.size())
            return false;
        for (int k = 1; k < length; ++k) {
            auto continuation = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((continuation & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (continuation & 0x3F);
        }
        // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to
        // 0, below 0x80, and is refused as overlong.
        static constexpr std::uint32_t kSmallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (codePoint < kSmallest[length] || codePoint > 0x10FFFF)
            return false; // overlong or out of range
        if (codePoint < 0x20 && codePoint != 0x9 && codePoint != 0xA && codePoint != 0xD)
            return false;
        if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint == 0xFFFE || codePoint == 0xFFFF)
            return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

// Walks the tree depth first and stops at the first problem, which it describes in reason unless
// that is null. toData runs it before writeValue, which relies on it for the depth limit, the
// absence of nulls and text that XML can carry.
bool validate(const Value& value, std::string* reason, int depth)
{
    auto fail = [&](std::string why) {
        if (reason)
            *reason = std::move(why);
        return false;
    };
    if (depth > PropertyList::kMaximumDepth)
        return fail("nested too deeply");
    switch (value.type()) {
    case Value::Type::Null:
        return fail("a null value");
    case Value::Type::Date: {
        // Beyond this the calendar arithmetic would overflow; no real date is near it.
        double seconds = value.asDate().timeIntervalSinceReferenceDate();
        // The comparison is negated so that NaN, for which it is false, is refused too.
        if (!(std::fabs(seconds) < 1e15))
            return fail("a date out of range");
        return true;
    }
    case Value::Type::String:
        if (!isXMLText(value.asString()))
            return fail("text that is not valid UTF-8 or holds a control character");
        return true;
    case Value::Type::Array:
        for (const auto& element : value.asArray()) {
            if (!validate(element, reason, depth + 1))
                return false;
        }
        return true;
    case Value::Type::Dictionary:
        for (const auto& [key, element] : value.asDictionary()) {
            if (!isXMLText(key))
                return fail("a key that is not valid UTF-8 or holds a control character");
            if (!validate(element, reason, depth + 1))
                return false;
        }
        return true;
    // Booleans, integers, reals and data can be written whatever their content; NaN and the
    // infinities have spellings of their own.
    default:
        return true;
    }
}

// ---- Writing. ----

void appendEscaped(std::string& out, std::string_view text)
{
    // Going byte by byte is enough for UTF-8, since the bytes of a multi-byte character are all
    // 0x80 or above and cannot match a case here. Quotes stay as they are because the result is
    // used as element text, not in attributes.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        // Plain XML text may not contain "]]>", so '>' is escaped as well.
        case '>':
            out += "&gt;";
            break;
        // A raw carriage return would come back as a newline (XML normalises line ends).
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
}

// Spells the special values in forms that parseReal recognises.
std::string formatReal(double d)
{
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d > 0 ? "+infinity" : "-infinity";
    char buffer[32];
    // Without a precision, to_chars gives the shortest text that reads back as the same double,
    // independent of the locale: 0.1 stays "0.1". It writes no terminating null, hence the end
    // pointer below.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

// Appends one value with its own indent and final newline; children go one tab deeper. Strings and
// keys are written directly between their tags, since whitespace added there would become part of
// the content.
void writeValue(std::string& out, const Value& value, int depth)
{
    std::string indent(static_cast<std::size_t>(depth), '\t');
    out += indent;
    switch (value.type()) {
    case Value::Type::Null:
        break; // refused by validate()
    case Value::Type::Bool:
        out += value.asBool() ? "<true/>" : "<false/>";
        break;
    case Value::Type::Integer:
        out += "<integer>" + std::to_string(value.asInteger()) + "</integer>";
        break;
    case Value::Type::Real:
        out += "<real>" + formatReal(value.asReal()) + "</real>";
        break;
    case Value::Type::String:
        out += "<string>";
        appendEscaped(out, value.asString());
        out += "</string>";
        break;
    case Value::Type::Data:
        out += "<data>" + encodeBase64(value.asData()) + "</data>";
        break;
    case Value::Type::Date:
        out += "<date>" + PropertyList::formatDate(value.asDate()) + "</date>";
        break;
    case Value::Type::Array:
        if (value.asArray().empty()) {
            out += "<array/>";
            break;
        }
        out += "<array>\n";
        for (const auto& element : value.asArray())
            writeValue(out, element, depth + 1);
        out += indent + "</array>";
        break;
    case Value::Type::Dictionary:
        if (value.asDictionary().empty()) {
            out += "<dict/>";
            break;
        }
        out += "<dict>\n";
        for (const auto& [key, element] : value.asDictionary()) {
            out += indent + "\t<key>";
            appendEscaped(out, key);
            out += "</key>\n";
            writeValue(out, element, depth + 1);
        }
        out += indent + "</dict>";
        break;
    }
    out += '\n';
}

// ---- Reading. ----

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\r\n";
    auto start = text.find_first_not_of(kSpace);
    if (start == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(kSpace);
    return text.substr(start, end - start + 1);
}

// Accepts surrounding whitespace, a sign and a 0x prefix, so "-0x10" gives -16. A bare "0x" is too
// short to count as hexadecimal and fails at the 'x'.
std::optional<std::int64_t> parseInteger(std::string_view text)
{
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    // Read without a sign because the size of INT64_MIN, 2^63, does not fit in a signed 64-bit
    // integer.
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // Requires the whole text to be used, so "12abc" fails, as does a number too large for 64
    // bits.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    constexpr auto kMaximum = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > kMaximum + 1)
            return std::nullopt;
        // Negating 2^63 as a signed number would overflow, so the minimum is returned by name.
        return magnitude == kMaximum + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMaximum)
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: tolower is undefined for negative values, which bytes above 0x7F
        // become where char is signed.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::optional<double> parseReal(std::string_view text)
{
    text = trimmed(text);
    if (equalsIgnoringCase(text, "nan"))
        return std::nan("");
    for (std::string_view infinity : { "inf", "infinity", "+inf", "+infinity" }) {
        if (equalsIgnoringCase(text, infinity))
            return INFINITY;
    }
    for (std::string_view infinity : { "-inf", "-infinity" }) {
        if (equalsIgnoringCase(text, infinity))
            return -INFINITY;
    }
    // from_chars takes a leading minus but not a plus.
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double result = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    // Trailing characters are refused, and so is a number outside the range of a double, such as
    // 1e999.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return result;
}

// Builds the value tree from expat's events. Each open element is a frame; a finished frame
// hands its value to the frame below it (an array appends, a dictionary pairs it with the
// preceding key, the plist element takes the one root value).
class Builder {
public:
    explicit Builder(XML_Parser parser)
        : m_parser(parser)
    { }

    enum class Kind { Plist, Dict, Array, Key, String, Integer, Real, Date, Data, True, False };

    // One open element. A dict or array gathers its children in value, a leaf gathers its
    // characters in text, and pendingKey holds a dictionary's last key until the value for it
    // closes.
    struct Frame {
        Kind kind;
        Value value;
        std::string text;
        std::optional<std::string> pendingKey;
    };

    // Checks that the element may stand here and opens a frame for it. end() relies on these
    // checks: a leaf has no child elements, a key sits directly in a dictionary, and a value in a
    // dictionary has a key waiting. Attributes do not reach this method.
    void start(const char* name)
    {
        // expat can still deliver some events after it was told to stop, such as the end of an
        // empty element. The element that failed has no frame, so handling its end would pop the
        // wrong one.
        if (m_failed)
            return;
        static const std::pair<const char*, Kind> kElements[] = {
            { "plist", Kind::Plist },
            { "dict", Kind::Dict },
            { "array", Kind::Array },
            { "key", Kind::Key },
            { "string", Kind::String },
            { "integer", Kind::Integer },
            { "real", Kind::Real },
            { "date", Kind::Date },
            { "data", Kind::Data },
            { "true", Kind::True },
            { "false", Kind::False },
        };
        std::optional<Kind> kind;
        for (const auto& [elementName, elementKind] : kElements) {
            // Element names are matched exactly, so case matters: <Dict> is unknown.
            if (std::strcmp(name, elementName) == 0)
                kind = elementKind;
        }
        if (!kind)
            return fail(std::string("unknown element <") + name + ">");
        if (!m_frames.empty()) {
            Kind parent = m_frames.back().kind;
            if (parent != Kind::Plist && parent != Kind::Dict && parent != Kind::Array)
                return fail(std::string("element <") + name + "> inside a value");
            if (*kind == Kind::Plist)
                return fail("nested <plist>");
            if (*kind == Kind::Key && parent != Kind::Dict)
                return fail("<key> outside a dictionary");
            if (parent == Kind::Dict && *kind != Kind::Key && !m_frames.back().pendingKey)
                return fail(std::string("<") + name + "> in a dictionary without a key");
            if (parent == Kind::Dict && *kind == Kind::Key && m_frames.back().pendingKey)
                return fail("two keys without a value between them");
            if (parent == Kind::Plist && m_haveRoot)
                return fail("more than one value in <plist>");
        } else if (*kind == Kind::Key) {
            return fail("<key> outside a dictionary");
        }
        if (static_cast<int>(m_frames.size()) > PropertyList::kMaximumDepth)
            return fail("nested too deeply");
        // Containers start out as an empty dictionary or array, so that <dict/> and <array/> give
        // empty containers and end() can add children straight away.
        Frame frame { *kind, Value(), {}, {} };
        if (*kind == Kind::Dict)
            frame.value = Value::Dictionary {};
        else if (*kind == Kind::Array)
            frame.value = Value::Array {};
        m_frames.push_back(std::move(frame));
    }

    // Closes the innermost element: converts its text or takes its gathered children, then passes
    // the result to the parent. Conversion waits until here because the text may have come in
    // several pieces.
    void end()
    {
        if (m_failed)
            return;
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        Value value;
        switch (frame.kind) {
        case Kind::Plist:
            if (!m_haveRoot)
                return fail("an empty <plist>");
            return;
        case Kind::Dict:
            if (frame.pendingKey)
                return fail("the key \"" + *frame.pendingKey + "\" has no value");
            value = std::move(frame.value);
            break;
        case Kind::Array:
            value = std::move(frame.value);
            break;
        case Kind::Key:
            // start() let a key in only under a dictionary, so the frame now on top is that
            // dictionary. The text is kept untrimmed, since spaces belong to the key.
            m_frames.back().pendingKey = std::move(frame.text);
            return;
        case Kind::String:
            value = Value(std::move(frame.text));
            break;
        case Kind::Integer: {
            auto number = parseInteger(frame.text);
            if (!number)
                return fail("not an integer: \"" + frame.text + "\"");
            value = Value(*number);
            break;
        }
        case Kind::Real: {
            auto number = parseReal(frame.text);
            if (!number)
                return fail("not a real number: \"" + frame.text + "\"");
            value = Value(*number);
            break;
        }
        case Kind::Date: {
            // Trimmed here because parseDate itself accepts no surrounding whitespace.
            auto date = PropertyList::parseDate(trimmed(frame.text));
            if (!date)
                return fail("not a date: \"" + frame.text + "\"");
            value = Value(*date);
            break;
        }
        case Kind::Data: {
            auto bytes = decodeBase64(frame.text);
            if (!bytes)
                return fail("data that is not base64");
            value = Value(std::move(*bytes));
            break;
        }
        case Kind::True:
        case Kind::False:
            if (!trimmed(frame.text).empty())
                return fail("text inside a boolean");
            value = Value(frame.kind == Kind::True);
            break;
        }
        // A value with no parent is taken as the root too, so a document without the <plist>
        // element around its value can be read.
        if (m_frames.empty() || m_frames.back().kind == Kind::Plist) {
            m_root = std::move(value);
            m_haveRoot = true;
            return;
        }
        Frame& parent = m_frames.back();
        if (parent.kind == Kind::Array) {
            parent.value.asArray().push_back(std::move(value));
        } else {
            // The key is present, as start() refuses a value without one; resetting it lets the
            // next <key> in.
            parent.value.asDictionary().set(std::move(*parent.pendingKey), std::move(value));
            parent.pendingKey.reset();
        }
    }

    // expat may split one run of text over several calls, for instance at a line break or a
    // character reference, so a leaf appends. The text comes with a length and is not
    // null-terminated.
    void characters(const char* text, int length)
    {
        if (m_failed)
            return;
        std::string_view chunk(text, static_cast<std::size_t>(length));
        if (m_frames.empty())
            return;
        Frame& frame = m_frames.back();
        switch (frame.kind) {
        case Kind::Plist:
        case Kind::Dict:
        case Kind::Array:
            // Between the children of a container only whitespace, such as indentation, is
            // allowed.
            if (!trimmed(chunk).empty())
                fail("text between elements");
            return;
        default:
            frame.text.append(chunk);
        }
    }

    // Keeps the first error and stops the parser for good. The position is read at once, while the
    // parser still stands at the event that caused it.
    void fail(std::string message)
    {
        if (m_failed)
            return;
        m_failed = true;
        m_message = std::move(message);
        m_line = static_cast<long>(XML_GetCurrentLineNumber(m_parser));
        // expat counts columns from 0 and lines from 1; adding one lets both be reported from 1.
        m_column = static_cast<long>(XML_GetCurrentColumnNumber(m_parser)) + 1;
        XML_StopParser(m_parser, XML_FALSE);
    }

    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] Error error() const { return readError(m_message, m_line, m_column); }
    [[nodiscard]] bool haveRoot() const { return m_haveRoot; }
    // Moves the value out, so it is meant to be called once, after haveRoot() has been checked.
    Value takeRoot() { return std::move(m_root); }

private:
    // Borrowed from the ParserHandle in fromData, which outlives the builder.
    XML_Parser m_parser;
    std::vector<Frame> m_frames;
    Value m_root;
    bool m_haveRoot { false };
    bool m_failed { false };
    std::string m_message;
    long m_line { 0 };
    long m_column { 0 };
};

// Owns one expat parser and frees it on whichever path fromData returns. get() is null when the
// parser could not be created. Not copyable, as two copies would free the same parser.
class ParserHandle {
public:
    // Naming an encoding here makes expat use UTF-8 whatever the document's own XML declaration
    // says.
    ParserHandle()
        : m_parser(XML_ParserCreate("UTF-8"))
    { }
    ~ParserHandle()
    {
        if (m_parser)
            XML_ParserFree(m_parser);
    }
    ParserHandle(const ParserHandle&) = delete;
    ParserHandle& operator=(const ParserHandle&) = delete;
    [[nodiscard]] XML_Parser get() const { return m_parser; }

private:
    XML_Parser m_parser;
};

} // namespace

// Writes whole seconds in UTC; a fraction is dropped by rounding down, so it does not survive
// writing and reading back.
std::string PropertyList::formatDate(Date date)
{
    auto seconds = static_cast<std::int64_t>(std::floor(date.timeIntervalSince1970()));
    // Rounds down for times before 1970 so that the second of the day is not negative: -1 gives
    // day -1 and second 86399, which is 1969-12-31T23:59:59Z.
    std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    std::int64_t secondOfDay = seconds - days * 86400;
    std::int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    char buffer[64];
    // Years before 1 are written with a sign and at least four digits ("-0435"), as ISO 8601's
    // expanded form has them, so that they read back.
    std::snprintf(buffer, sizeof buffer, "%s%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", year < 0 ? "-" : "",
        static_cast<long long>(year < 0 ? -year : year), month, day, static_cast<long long>(secondOfDay / 3600),
        static_cast<long long>(secondOfDay / 60 % 60), static_cast<long long>(secondOfDay % 60));
    return buffer;
}

std::optional<Date> PropertyList::parseDate(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SS[.fraction]Z, the year possibly signed or longer than four digits.
    std::size_t position = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        position = 1;
    }
    // Reads at most maximumDigits digits and leaves the rest for the next expect() to refuse: in a
    // month "123" it takes 12 and then finds '3' in place of '-'. Nine digits at most keep the
    // year far from overflow.
    auto number = [&](std::size_t minimumDigits, std::size_t maximumDigits, std::int64_t& out) {
        std::size_t start = position;
        out = 0;
        while (position < text.size() && position - start < maximumDigits && text[position] >= '0' && text[position] <= '9')
            out = out * 10 + (text[position++] - '0');
        return position - start >= minimumDigits;
    };
    auto expect = [&](char c) { return position < text.size() && text[position++] == c; };
    std::int64_t year, month, day, hour, minute, second;
    // The chain stops at the first part that fails, so it does not matter that expect() moves on
    // even when the character is wrong.
    if (!number(4, 9, year) || !expect('-') || !number(2, 2, month) || !expect('-') || !number(2, 2, day) || !expect('T')
        || !number(2, 2, hour) || !expect(':') || !number(2, 2, minute) || !expect(':') || !number(2, 2, second))
        return std::nullopt;
    double fraction = 0;
    if (position < text.size() && text[position] == '.') {
        ++position;
        double scale = 0.1;
        std::size_t start = position;
        // Each digit counts a tenth of the one before: ".25" adds 0.2 and then 0.05. A point
        // without digits is refused.
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            fraction += (text[position++] - '0') * scale;
            scale /= 10;
        }
        if (position == start)
            return std::nullopt;
    }
    if (!expect('Z') || position != text.size())
        return std::nullopt;
    if (negative)
        year = -year;
    // Second 60 is let through for leap seconds and runs into the next minute: 23:59:60 becomes
    // 00:00:00 of the following day.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // The whole seconds are added up as integers and converted once, so that the fraction is the
    // only part computed in floating point.
    double unix = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second) + fraction;
    return Date::fromUnixTime(unix);
}

bool PropertyList::isValid(const Value& value, std::string* reason) { return validate(value, reason, 0); }

Result<std::string> PropertyList::toData(const Value& value)
{
    std::string reason;
    // Checked before the first byte is written, because writeValue has no way to report a failure.
    if (!validate(value, &reason, 0))
        return writeError(reason);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n";
    // Starts at depth 0, so the root value stands at the same indent as <plist>.
    writeValue(out, value, 0);
    out += "</plist>\n";
    return out;
}

// Converts first and touches the file only when that succeeds, so a value that is not a property
// list leaves an existing file as it was.
Status PropertyList::write(const Value& value, const std::string& path, std::uint32_t mode)
{
    auto text = toData(value);
    if (!text)
        return text.error();
    return FileManager::defaultManager().writeAtomically(path, std::string_view(*text), mode);
}

Result<Value> PropertyList::fromData(std::span<const std::uint8_t> bytes)
{
    return fromData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Parses the whole text in one go. Handlers get the builder through expat's user data pointer, so
// the builder has to live until the last XML_Parse call returns.
Result<Value> PropertyList::fromData(std::string_view text)
{
    // Caught by its signature, since expat would otherwise report it as a puzzling syntax error.
    if (text.starts_with("bplist"))
        return readError("binary property lists are not supported");
    ParserHandle handle;
    if (!handle.get())
        return readError("out of memory");
    XML_Parser parser = handle.get();
    Builder builder(parser);
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(
        parser, [](void* data, const XML_Char* name, const XML_Char**) { static_cast<Builder*>(data)->start(name); },
        [](void* data, const XML_Char*) { static_cast<Builder*>(data)->end(); });
    XML_SetCharacterDataHandler(parser,
        [](void* data, const XML_Char* text, int length) { static_cast<Builder*>(data)->characters(text, length); });
    // A property list needs no entities of its own; refusing their declarations closes the door
    // on entity expansion attacks outright.
    XML_SetEntityDeclHandler(parser,
        [](void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
            static_cast<Builder*>(data)->fail("entity declarations are not allowed");
        });
    // Returning an error status makes expat end the parse when a document refers to an external
    // entity.
    XML_SetExternalEntityRefHandler(parser,
        [](XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) -> int { return XML_STATUS_ERROR; });
    // The external DTD named in a DOCTYPE, including the one that toData writes, is therefore not
    // loaded.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

    // XML_Parse takes its length as an int, so larger input goes in pieces of 1 GiB: 2.5 GiB takes
    // three calls, the last with half a GiB.
    constexpr std::size_t kChunk = 1 << 30;
    std::size_t offset = 0;
    // The body runs once even for empty text, so that expat gets its final call and reports the
    // missing root element.
    do {
        std::size_t length = std::min(kChunk, text.size() - offset);
        bool last = offset + length == text.size();
        if (XML_Parse(parser, text.data() + offset, static_cast<int>(length), last) != XML_STATUS_OK) {
            // When the builder stopped the parser, expat's own code says no more than that parsing
            // was aborted, so the builder's message and position come first.
            if (builder.failed())
                return builder.error();
            return readError(XML_ErrorString(XML_GetErrorCode(parser)), static_cast<long>(XML_GetCurrentLineNumber(parser)),
                static_cast<long>(XML_GetCurrentColumnNumber(parser)) + 1);
        }
        offset += length;
    } while (offset < text.size());
    if (builder.failed())
        return builder.error();
    if (!builder.haveRoot())
        return readError("no value");
    return builder.takeRoot();
}

Result<Value> PropertyList::read(const std::string& path)
{
    auto bytes = FileManager::defaultManager().contentsAtPath(path);
    if (!bytes)
        return bytes.error();
    auto value = fromData(std::span<const std::uint8_t>(*bytes));
    if (!value) {
        // fromData does not know the path, so it is added here to a copy of the error's details.
        // Domain, code, line and column stay as they were. A failure to read the file is returned
        // unchanged above.
        Value::Dictionary info = value.error().userInfo();
        info.set(Error::kFilePathKey, Value(path));
        return Error(value.error().domain(), value.error().code(), std::move(info));
    }
    return value;
}

} // namespace ns
