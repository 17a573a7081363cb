/*
 * Parses JSON text into an ns::Value by recursive descent, with one cursor over the caller's
 * bytes. fragmentWithString sets up the cursor and the depth, calls scanValue and rejects
 * leftovers; objectWithString adds the demand for a container. scanValue chooses a scanner by the
 * first byte, and the array and dictionary scanners call scanValue again for their members. A
 * scanner that fails records an error and returns false, and the enclosing containers add theirs,
 * so the trace runs from the cause outwards.
 */
#include <cloud/DBJsonParser.h>

#include <foundation/StringEncoding.h>

#include <charconv>
#include <cstdio>
#include <limits>

namespace {

bool isJsonWhitespace(unsigned char byte)
{
    // The C locale's isspace set; bytes of 0x80 and above never count.
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

// The stop set of a run inside a string: the quotation mark, the backslash and control bytes.
bool isStringStop(unsigned char byte) { return byte == '"' || byte == '\\' || byte < 0x20; }

std::string hexByte(unsigned value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", value);
    return buffer;
}

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(const unsigned char* p, std::size_t length)
{
    std::size_t i = 0;
    while (i < length) {
        unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // extra is the number of continuation bytes, min the smallest code point that needs this
        // length. E2 82 AC has extra 2 and builds up 0x2, 0x82, then 0x20AC, which is not below
        // 0x800 and passes.
        std::size_t extra;
        char32_t min;
        char32_t cp;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, cp = b & 0x07;
        } else {
            return false;
        }
        // A sequence takes extra + 1 bytes; this keeps p[i + k] inside the run when a character is
        // cut off.
        if (length - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // C0 80 decodes to 0, below its min of 0x80, and is refused as an overlong form.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

bool isDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

} // namespace

std::optional<ns::Value> DBJsonParser::fragmentWithString(std::optional<std::string_view> text)
{
    clearErrorTrace();
    if (!text) {
        addErrorWithCode(DBJsonErrorNilInput, "Input was 'nil'");
        return std::nullopt;
    }
    // A failed parse returns without leaving the levels it entered, so the depth must start afresh
    // here.
    m_depth = 0;
    m_cursor = text->data();
    m_end = text->data() + text->size();
    ns::Value value;
    bool ok = scanValue(value);
    if (ok) {
        skipWhitespace();
        // Only whitespace may follow the value: "1 2" parses the 1 and then fails here.
        if (!atEnd()) {
            addErrorWithCode(DBJsonErrorGarbage, "Garbage after JSON");
            ok = false;
        }
    }
    // The cursor points into the caller's text, which is only valid during this call.
    m_cursor = m_end = nullptr;
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<ns::Value> DBJsonParser::objectWithString(std::optional<std::string_view> text)
{
    // This call clears the trace, so the fragment error added below stands alone in it.
    auto value = fragmentWithString(text);
    if (!value)
        return std::nullopt;
    if (!value->isDictionary() && !value->isArray()) {
        addErrorWithCode(DBJsonErrorFragment, "Valid fragment, but not JSON");
        return std::nullopt;
    }
    return value;
}

void DBJsonParser::skipWhitespace()
{
    while (!atEnd() && isJsonWhitespace(peek()))
        ++m_cursor;
}

bool DBJsonParser::scanValue(ns::Value& out)
{
    skipWhitespace();
    if (atEnd()) {
        addErrorWithCode(DBJsonErrorEndOfInput, "Unexpected end of string");
        return false;
    }
    unsigned char byte = peek();
    // The byte is consumed before the dispatch, so the scanRestOf methods begin just after the
    // bracket, quote or first letter.
    ++m_cursor;
    switch (byte) {
    case '{':
        return scanRestOfDictionary(out);
    case '[':
        return scanRestOfArray(out);
    case '"': {
        std::string text;
        if (!scanRestOfString(text))
            return false;
        out = ns::Value(std::move(text));
        return true;
    }
    case 't':
        return scanRestOfLiteral("rue", ns::Value(true), "Expected 'true'", out);
    case 'f':
        return scanRestOfLiteral("alse", ns::Value(false), "Expected 'false'", out);
    case 'n':
        return scanRestOfLiteral("ull", ns::Value(), "Expected 'null'", out);
    case '+':
        addErrorWithCode(DBJsonErrorNumber, "Leading + disallowed in number");
        return false;
    default:
        if (byte == '-' || isDigit(byte)) {
            // Steps back because scanNumber needs the sign or first digit, both to check it and as
            // the start of the text it converts.
            --m_cursor;
            return scanNumber(out);
        }
        addErrorWithCode(DBJsonErrorSyntax, "Unrecognised leading character");
        return false;
    }
}

bool DBJsonParser::scanRestOfLiteral(std::string_view rest, ns::Value value, const char* message, ns::Value& out)
{
    // The length is compared first so that the view never reaches past the end. What follows the
    // word is left to the caller: "truex" yields true here and fails there on the x.
    if (static_cast<std::size_t>(m_end - m_cursor) < rest.size() || std::string_view(m_cursor, rest.size()) != rest) {
        addErrorWithCode(DBJsonErrorSyntax, message);
        return false;
    }
    m_cursor += rest.size();
    out = std::move(value);
    return true;
}

bool DBJsonParser::scanRestOfArray(ns::Value& out)
{
    if (!enterLevel())
        return false;
    ns::Value::Array array;
    array.reserve(8);
    // Each pass handles either the closing bracket or one element with the comma after it. Input
    // that runs out between elements leaves the loop and gets the error below it.
    while (!atEnd()) {
        skipWhitespace();
        if (atEnd())
            break;
        if (peek() == ']') {
            ++m_cursor;
            leaveLevel();
            out = ns::Value(std::move(array));
            return true;
        }
        ns::Value element;
        if (!scanValue(element)) {
            addErrorWithCode(DBJsonErrorSyntax, "Expected value while parsing array");
            return false;
        }
        array.push_back(std::move(element));
        skipWhitespace();
        if (peek() == ',') {
            ++m_cursor;
            skipWhitespace();
            // The end of the input reads as 0, so "[1," passes this test and is reported as end of
            // input instead.
            if (peek() == ']') {
                addErrorWithCode(DBJsonErrorTrailingComma, "Trailing comma disallowed in array");
                return false;
            }
        } else if (!atEnd() && peek() != ']') {
            // RFC 8259 separates elements with commas; "[1 2]" is not an array of two.
            addErrorWithCode(DBJsonErrorSyntax, "Expected ',' or ']' after array element");
            return false;
        }
    }
    addErrorWithCode(DBJsonErrorEndOfInput, "End of input while parsing array");
    return false;
}

bool DBJsonParser::scanRestOfDictionary(ns::Value& out)
{
    if (!enterLevel())
        return false;
    ns::Value::Dictionary dictionary;
    while (!atEnd()) {
        skipWhitespace();
        if (atEnd())
            break;
        if (peek() == '}') {
            ++m_cursor;
            leaveLevel();
            out = ns::Value(std::move(dictionary));
            return true;
        }
        std::string key;
        if (peek() != '"') {
            addErrorWithCode(DBJsonErrorSyntax, "Object key string expected");
            return false;
        }
        ++m_cursor;
        if (!scanRestOfString(key)) {
            addErrorWithCode(DBJsonErrorSyntax, "Object key string expected");
            return false;
        }
        skipWhitespace();
        // The end of the input lands here too, so {"a" is reported as a missing colon.
        if (peek() != ':') {
            addErrorWithCode(DBJsonErrorSyntax, "Expected ':' separating key and value");
            return false;
        }
        ++m_cursor;
        ns::Value value;
        if (!scanValue(value)) {
            // The key is still intact for the message; it is moved from only once the value has
            // parsed.
            addErrorWithCode(DBJsonErrorSyntax, "Object value expected for key: " + key);
            return false;
        }
        dictionary.set(std::move(key), std::move(value));
        skipWhitespace();
        if (peek() == ',') {
            ++m_cursor;
            skipWhitespace();
            if (peek() == '}') {
                addErrorWithCode(DBJsonErrorTrailingComma, "Trailing comma disallowed in object");
                return false;
            }
        } else if (!atEnd() && peek() != '}') {
            // As in arrays, members need a comma between them: {"a":1 "b":2} fails at the second
            // key.
            addErrorWithCode(DBJsonErrorSyntax, "Expected ',' or '}' after object value");
            return false;
        }
    }
    addErrorWithCode(DBJsonErrorEndOfInput, "End of input while parsing object");
    return false;
}

// Starts after the opening quote and appends the decoded text to out, alternating between plain
// runs and single escapes until the closing quote. On failure out keeps what was decoded so far.
bool DBJsonParser::scanRestOfString(std::string& out)
{
    out.reserve(16);
    do {
        // Stop bytes are all ASCII and never part of a multi-byte UTF-8 character, so each run can
        // be validated alone without cutting a character in two.
        const char* runStart = m_cursor;
        while (!atEnd() && !isStringStop(peek()))
            ++m_cursor;
        if (m_cursor != runStart) {
            auto length = static_cast<std::size_t>(m_cursor - runStart);
            if (!isValidUTF8(reinterpret_cast<const unsigned char*>(runStart), length)) {
                addErrorWithCode(DBJsonErrorInvalidUTF8, "Invalid UTF-8 in string");
                return false;
            }
            out.append(runStart, length);
        }
        unsigned char byte = peek();
        if (byte == '"' && !atEnd()) {
            ++m_cursor;
            return true;
        }
        if (byte == '\\' && !atEnd()) {
            ++m_cursor;
            unsigned char escape = peek();
            if (atEnd()) {
                addErrorWithCode(DBJsonErrorEscape, "Illegal escape sequence '" + hexByte(0) + "'");
                return false;
            }
            ++m_cursor;
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                out += static_cast<char>(escape);
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                if (!scanUnicodeChar(out)) {
                    addErrorWithCode(DBJsonErrorUnicode, "Broken unicode character");
                    return false;
                }
                break;
            default:
                addErrorWithCode(DBJsonErrorEscape, "Illegal escape sequence '" + hexByte(escape) + "'");
                return false;
            }
            // Goes to the loop's condition, not its top: input that ends right after a complete
            // escape leaves the loop and gets the EOF error below, while input that ends in plain
            // text gets the control character error with 0x0.
            continue;
        }
        // A control byte, or the end of the input, which reads as the byte 0.
        addErrorWithCode(DBJsonErrorControlCharacter, "Unescaped control character '" + hexByte(byte) + "'");
        return false;
    } while (!atEnd());
    addErrorWithCode(DBJsonErrorEndOfInput, "Unexpected EOF while parsing string");
    return false;
}

// Builds the value from the most significant digit down: "00e9" gives 0, 0, 14, then 14 * 16 + 9 =
// 233. The end of the input reads as 0, which is no hex digit, so the cursor cannot pass it. out
// is written only on success.
bool DBJsonParser::scanHexQuad(unsigned& out)
{
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned char byte = peek();
        unsigned digit;
        if (byte >= '0' && byte <= '9')
            digit = byte - '0';
        else if (byte >= 'a' && byte <= 'f')
            digit = byte - 'a' + 10;
        else if (byte >= 'A' && byte <= 'F')
            digit = byte - 'A' + 10;
        else {
            addErrorWithCode(DBJsonErrorUnicode, "Missing hex digit in quad");
            return false;
        }
        value = value * 16 + digit;
        ++m_cursor;
    }
    out = value;
    return true;
}

bool DBJsonParser::scanUnicodeChar(std::string& out)
{
    unsigned high;
    if (!scanHexQuad(high)) {
        addErrorWithCode(DBJsonErrorUnicode, "Missing hex quad");
        return false;
    }
    // Outside the surrogate range the quad is a whole code point and needs no partner.
    if (high < 0xD800 || high >= 0xE000) {
        ns::appendUTF8(out, high);
        return true;
    }
    if (high >= 0xDC00) {
        addErrorWithCode(DBJsonErrorUnicode, "Invalid high character in surrogate pair");
        return false;
    }
    // A high surrogate must have a second escape directly behind it. The length is tested first so
    // that both bytes can be read.
    if (m_end - m_cursor < 2 || m_cursor[0] != '\\' || m_cursor[1] != 'u') {
        addErrorWithCode(DBJsonErrorUnicode, "Missing low character in surrogate pair");
        return false;
    }
    m_cursor += 2;
    unsigned low;
    if (!scanHexQuad(low)) {
        addErrorWithCode(DBJsonErrorUnicode, "Missing hex quad");
        return false;
    }
    if (low < 0xDC00 || low > 0xDFFF) {
        addErrorWithCode(DBJsonErrorUnicode, "Invalid low surrogate char");
        return false;
    }
    // Each half carries 10 bits, hence the factor 1024. D83D followed by DE00 gives 0x10000 + 0x3D
    // * 1024 + 0x200 = 0x1F600.
    ns::appendUTF8(out, 0x10000 + (high - 0xD800) * 1024 + (low - 0xDC00));
    return true;
}

// Walks the JSON number grammar first and converts only afterwards, since from_chars alone would
// accept forms that JSON forbids, such as "01".
bool DBJsonParser::scanNumber(ns::Value& out)
{
    const char* start = m_cursor;
    bool integral = true;
    if (peek() == '-') {
        ++m_cursor;
        if (!isDigit(peek())) {
            addErrorWithCode(DBJsonErrorNumber, "No digits after initial minus");
            return false;
        }
    }
    // A leading 0 must be the whole integer part: "0.5" and "-0" pass, "01" does not.
    if (peek() == '0') {
        ++m_cursor;
        if (isDigit(peek())) {
            addErrorWithCode(DBJsonErrorNumber, "Leading 0 disallowed in number");
            return false;
        }
    } else {
        while (isDigit(peek()))
            ++m_cursor;
    }
    if (peek() == '.') {
        integral = false;
        ++m_cursor;
        if (!isDigit(peek())) {
            addErrorWithCode(DBJsonErrorNumber, "No digits after decimal point");
            return false;
        }
        while (isDigit(peek()))
            ++m_cursor;
    }
    if (peek() == 'e' || peek() == 'E') {
        // A fraction or an exponent sends the number to the double conversion even when its value
        // is whole, as in 1e3.
        integral = false;
        ++m_cursor;
        if (peek() == '+' || peek() == '-')
            ++m_cursor;
        if (!isDigit(peek())) {
            addErrorWithCode(DBJsonErrorNumber, "No digits after exponent");
            return false;
        }
        while (isDigit(peek()))
            ++m_cursor;
    }
    // from_chars is locale-independent: the process runs in a Swedish locale, whose decimal
    // separator is a comma.
    if (integral) {
        std::int64_t integer = 0;
        auto [end, ec] = std::from_chars(start, m_cursor, integer);
        // An integer too large for 64 bits is not an error: 9223372036854775808 is one above the
        // maximum, so this test fails and the same text is converted as a double, which may round
        // it.
        if (ec == std::errc() && end == m_cursor) {
            out = ns::Value(integer);
            return true;
        }
    }
    double real = 0;
    auto [end, ec] = std::from_chars(start, m_cursor, real);
    // The grammar has been checked by now, but the range has not: 1e400 is too large for a double
    // and fails here.
    if (ec != std::errc() || end != m_cursor) {
        addErrorWithCode(DBJsonErrorNumber, "Failed creating decimal instance");
        return false;
    }
    out = ns::Value(real);
    return true;
}
