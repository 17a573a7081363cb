#include <messageui/MIMEMessage.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unicode/uidna.h>

namespace ui {

namespace {

constexpr const char* kCRLF = "\r\n";
constexpr double kReferenceDateToUnix = 978307200.0;

bool isASCIIPrintable(std::string_view text)
{
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E)
            return false;
    }
    return true;
}

// A header value on one line: line breaks and other control characters become spaces.
std::string singleLine(std::string_view text)
{
    std::string out;
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        out += (b < 0x20 || b == 0x7F) ? ' ' : c;
    }
    return out;
}

// The length of the UTF-8 sequence that starts with this byte (1 for stray bytes).
std::size_t sequenceLength(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

std::string percentEncodeRFC2231(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || c == '!' || c == '#' || c == '$' || c == '&' || c == '+' || c == '-' || c == '.' || c == '^' || c == '_'
            || c == '`' || c == '|' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

std::string quotedString(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A parameter `name=value` of a Content-Type or Content-Disposition header: quoted when plain
// ASCII and short, else in the RFC 2231 form with its charset, cut into numbered continuations
// (name*0*=..., name*1*=...) on lines of their own so that no header line grows with the value.
// Pieces are cut between whole characters.
std::string parameter(std::string_view name, std::string_view value)
{
    std::string clean = singleLine(value);
    if (isASCIIPrintable(clean) && clean.size() < 60)
        return std::string(name) + "=" + quotedString(clean);
    constexpr std::size_t kPieceLength = 60;
    std::vector<std::string> pieces { "UTF-8''" };
    for (std::size_t i = 0; i < clean.size();) {
        std::size_t length = std::min(sequenceLength(static_cast<unsigned char>(clean[i])), clean.size() - i);
        std::string encoded = percentEncodeRFC2231(std::string_view(clean).substr(i, length));
        if (pieces.back().size() + encoded.size() > kPieceLength)
            pieces.emplace_back();
        pieces.back() += encoded;
        i += length;
    }
    if (pieces.size() == 1)
        return std::string(name) + "*=" + pieces.front();
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += ";\r\n ";
        out += std::string(name) + "*" + std::to_string(i) + "*=" + pieces[i];
    }
    return out;
}

// RFC 5322 atext: what a display name may hold without quotes.
bool isAtomCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// A display name that is one or more atoms with single spaces between them ("Anna Ek").
bool isPlainPhrase(std::string_view name)
{
    if (name.empty() || name.front() == ' ' || name.back() == ' ' || name.find("  ") != std::string_view::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return c == ' ' || isAtomCharacter(c); });
}

// RFC 5322 atext, widened by RFC 6532 to every UTF-8 character past ASCII.
bool isAtomByte(char c) { return static_cast<unsigned char>(c) >= 0x80 || isAtomCharacter(c); }

// Well-formed UTF-8 (no stray continuation bytes, no cut sequences, no overlong forms).
bool isUTF8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80  ? 1
            : lead >= 0xC2 && lead < 0xE0 ? 2
            : lead >= 0xE0 && lead < 0xF0 ? 3
            : lead >= 0xF0 && lead < 0xF5 ? 4
                                          : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

// One or more runs of atom characters joined by single dots.
bool isDotAtom(std::string_view text)
{
    if (text.empty() || text.front() == '.' || text.back() == '.' || text.find("..") != std::string_view::npos)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || isAtomByte(c); }) && isUTF8(text);
}

// A quoted local part ("Anna Berg"): printable characters (UTF-8 ones too), a blank, and a
// backslash before a quotation mark or a backslash.
bool isQuotedLocalPart(std::string_view text)
{
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return false;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b == '\\') {
            if (i + 2 >= text.size())
                return false;
            ++i;
            continue;
        }
        if (b == '"' || b < 0x20 || b == 0x7F)
            return false;
    }
    return isUTF8(text);
}

// Where the local part ends: the "@" after it, outside its quotes.
std::size_t localPartEnd(std::string_view address)
{
    if (address.empty() || address.front() != '"')
        return address.find('@');
    for (std::size_t i = 1; i < address.size(); ++i) {
        if (address[i] == '\\')
            ++i;
        else if (address[i] == '"')
            return i + 1 < address.size() && address[i + 1] == '@' ? i + 1 : std::string_view::npos;
    }
    return std::string_view::npos;
}

// The one reading of typed address text that parseAddress and splitAddressList share. A
// quotation mark opens a quoted string wherever it stands (a quoted display name, or a quoted
// local part between angle brackets), a backslash inside one takes the next character as it is,
// and angle brackets and separators count only outside quoted strings. Calls `visit(index)` for
// each character outside quoted strings (the quotation marks themselves excluded); answers
// whether every quoted string was closed.
template<typename Visit>
bool forEachUnquoted(std::string_view text, Visit&& visit)
{
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted && c == '\\')
            ++i;
        else if (c == '"')
            quoted = !quoted;
        else if (!quoted)
            visit(i);
    }
    return !quoted;
}

// The domain as it is written: as given when ASCII, else in its ASCII form (IDNA, UTS #46
// non-transitional, with the standard host-name rules). Nothing when it is not a domain name.
std::optional<std::string> asciiDomain(std::string_view domain)
{
    if (!isDotAtom(domain))
        return std::nullopt;
    if (isASCIIPrintable(domain))
        return std::string(domain);
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_USE_STD3_RULES, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    char buffer[256];
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length
        = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), buffer, sizeof buffer, &info, &status);
    uidna_close(idna);
    if (U_FAILURE(status) || info.errors != 0 || length <= 0 || length >= static_cast<int32_t>(sizeof buffer))
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

// The address proper as it goes into a header: the local part as given (a dot-atom or a quoted
// string, UTF-8 allowed as RFC 6532 has it), "@", the domain in its ASCII form; within RFC
// 5321's 254 octets. Nothing when the address is not one such mailbox address (a second "@",
// a separator, a comment, a group, an unknown domain form).
std::optional<std::string> writtenAddress(std::string_view address)
{
    std::size_t at = localPartEnd(address);
    if (at == std::string_view::npos || at == 0)
        return std::nullopt;
    std::string_view local = address.substr(0, at);
    if (!isDotAtom(local) && !isQuotedLocalPart(local))
        return std::nullopt;
    auto domain = asciiDomain(address.substr(at + 1));
    if (!domain)
        return std::nullopt;
    std::string written = std::string(local) + "@" + *domain;
    if (written.size() > 254)
        return std::nullopt;
    return written;
}

// Encoded words for any text, ASCII or not (RFC 2047, "B" encoding).
std::string encodedWords(std::string_view text, std::size_t firstLineUsed);
std::optional<std::string> foldedASCII(std::string_view text, std::size_t firstLineUsed);

// The mailbox as it goes into an address header (RFC 5322 section 3.4).
std::string mailboxText(const MailAddress& mailbox, std::size_t firstLineUsed)
{
    const std::string& name = mailbox.displayName;
    // parseAddress made sure the address can be written.
    std::string address = writtenAddress(mailbox.address).value_or(mailbox.address);
    if (name.empty())
        return address;
    // A quoted string may be folded at its blanks like any header text; unfolding gives the
    // same name back. Encoded words are kept for names that are not ASCII (or that hold what
    // would read as one): a long one is cut into several, which RFC 2047 readers join.
    std::optional<std::string> written;
    if (isPlainPhrase(name) && name.find("=?") == std::string::npos && name.size() <= 60)
        written = name;
    else if (isASCIIPrintable(name) && name.find("=?") == std::string::npos)
        written = foldedASCII(quotedString(name), firstLineUsed);
    if (!written)
        written = encodedWords(name, firstLineUsed);
    return *written + " <" + address + ">";
}

// How many characters of a refused address its error quotes: enough to find it by, short enough
// for an alert to show whatever was typed (a whole text pasted into a field).
constexpr std::size_t kQuotedAddressCharacters = 40;

// The text's first characters (whole UTF-8 ones), with an ellipsis when it was cut.
std::string shortQuote(std::string_view text)
{
    std::size_t end = 0;
    for (std::size_t characters = 0; end < text.size() && characters < kQuotedAddressCharacters; ++characters)
        end += sequenceLength(static_cast<unsigned char>(text[end]));
    if (end >= text.size())
        return std::string(text);
    return std::string(text.substr(0, end)) + "…";
}

// The field is named as the composer labels it, so the user knows where to look, and by its
// header, so that the composer can put the keyboard there.
ns::Error invalidAddress(std::string_view fieldName, std::string_view fieldLabel, std::string_view typed)
{
    ns::Value::Dictionary info;
    info.set(kMIMEMessageFieldKey, std::string(fieldName));
    return ns::Error::make(kMIMEMessageErrorDomain, kMIMEMessageErrorInvalidAddress,
        "Ogiltig e-postadress i fältet \"" + std::string(fieldLabel) + "\": \"" + shortQuote(singleLine(typed)) + "\"", std::move(info));
}

// The header value of an address field, one mailbox a line; the first address that cannot be
// written as given fails the whole message.
ns::Result<std::string> addressList(const std::vector<std::string>& addresses, std::string_view fieldName, std::string_view fieldLabel)
{
    const std::size_t firstLineUsed = fieldName.size() + 2;
    std::string out;
    for (const auto& typed : addresses) {
        auto mailbox = MIMEMessage::parseAddress(typed);
        if (!mailbox)
            return invalidAddress(fieldName, fieldLabel, typed);
        out += out.empty() ? mailboxText(*mailbox, firstLineUsed) : ",\r\n " + mailboxText(*mailbox, 1);
    }
    return out;
}

void header(std::string& out, std::string_view name, std::string_view value)
{
    out += name;
    out += ": ";
    out += value;
    out += kCRLF;
}

} // namespace

namespace {

constexpr std::size_t kMaximumLineLength = 998;

std::string encodedWords(std::string_view text, std::size_t firstLineUsed)
{
    // Each encoded word carries at most 45 bytes (60 base64 characters + 12 of framing = 72,
    // after the folding space), the first one less so that it fits after the header's name; words
    // are cut only between whole UTF-8 characters.
    std::size_t firstRoom = firstLineUsed + 12 < 76 ? (76 - firstLineUsed - 12) / 4 * 3 : 3;
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t limit = out.empty() ? std::clamp<std::size_t>(firstRoom, 3, 45) : 45;
        std::size_t end = i;
        while (end < text.size()) {
            std::size_t length = sequenceLength(static_cast<unsigned char>(text[end]));
            if (end + length - i > limit)
                break;
            end += length;
        }
        if (end == i)
            end = std::min(text.size(), i + 1);
        end = std::min(end, text.size());
        std::vector<std::uint8_t> chunk(text.begin() + static_cast<std::ptrdiff_t>(i), text.begin() + static_cast<std::ptrdiff_t>(end));
        if (!out.empty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + MIMEMessage::base64(chunk, 0) + "?=";
        i = end;
    }
    return out;
}

// Plain ASCII text folded before a blank wherever a line would pass 78 characters (RFC 5322
// section 2.2.3); nothing when a word is too long for any line to hold it.
std::optional<std::string> foldedASCII(std::string_view text, std::size_t firstLineUsed)
{
    std::string out;
    std::size_t column = firstLineUsed;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = text.find(' ', i + 1);
        std::string_view word = text.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i);
        if (column + word.size() > 78 && !out.empty() && word.front() == ' ') {
            out += "\r\n";
            column = 0;
        }
        if (column + word.size() > kMaximumLineLength)
            return std::nullopt;
        out += word;
        column += word.size();
        i += word.size();
    }
    return out;
}

} // namespace

std::string MIMEMessage::encodeHeaderText(std::string_view rawText, std::size_t firstLineUsed)
{
    std::string text = singleLine(rawText);
    if (isASCIIPrintable(text) && text.find("=?") == std::string::npos) {
        if (auto folded = foldedASCII(text, firstLineUsed))
            return *folded;
    }
    return encodedWords(text, firstLineUsed);
}

std::optional<MailAddress> MIMEMessage::parseAddress(std::string_view typed)
{
    for (char c : typed) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t')
            return std::nullopt;
        if (b == 0x7F)
            return std::nullopt;
    }
    auto trim = [](std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    };
    std::string_view text = trim(typed);
    MailAddress mailbox;
    // The angle brackets that close the text, when they stand outside quoted strings: the last
    // "<" opens them, so a display name may hold brackets only in quotes.
    std::size_t open = std::string_view::npos;
    std::size_t close = std::string_view::npos;
    int brackets = 0;
    bool closed = forEachUnquoted(text, [&](std::size_t i) {
        if (text[i] == '<')
            open = i;
        else if (text[i] == '>')
            close = i;
        brackets += text[i] == '<' || text[i] == '>';
    });
    if (closed && !text.empty() && close == text.size() - 1) {
        // Any other bracket outside quotes would sit in the name: "A <a@x.se> B <b@x.se>" is two
        // addresses without their comma, not one named "A <a@x.se> B".
        if (open == std::string_view::npos || open > close || brackets != 2)
            return std::nullopt;
        mailbox.address = std::string(text.substr(open + 1, text.size() - open - 2));
        std::string_view name = trim(text.substr(0, open));
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
            // A quoted name as a person types it: backslash escapes the next character.
            name = name.substr(1, name.size() - 2);
            for (std::size_t i = 0; i < name.size(); ++i) {
                if (name[i] == '\\' && i + 1 < name.size())
                    ++i;
                mailbox.displayName += name[i];
            }
        } else {
            // An "@" is no part of an unquoted name: "anna@example.se <per@example.se>" is what
            // a user types meaning anna, not a mailbox of per's named after her.
            if (name.find('@') != std::string_view::npos)
                return std::nullopt;
            mailbox.displayName = std::string(name);
        }
        for (char& c : mailbox.displayName) {
            if (c == '\t')
                c = ' ';
        }
    } else {
        mailbox.address = std::string(text);
    }
    if (!writtenAddress(mailbox.address))
        return std::nullopt;
    return mailbox;
}

std::string MIMEMessage::typedAddress(const MailAddress& address)
{
    const std::string& name = address.displayName;
    if (name.empty())
        return address.address;
    bool needsQuotes = name.find_first_of("\",;<>\\@") != std::string::npos || name.front() == ' ' || name.back() == ' ';
    return (needsQuotes ? quotedString(name) : name) + " <" + address.address + ">";
}

std::vector<std::string> MIMEMessage::splitAddressList(std::string_view text)
{
    std::vector<std::string> out;
    auto add = [&](std::string_view piece) {
        std::size_t start = piece.find_first_not_of(" \t\r\n");
        if (start != std::string_view::npos)
            out.emplace_back(piece.substr(start, piece.find_last_not_of(" \t\r\n") - start + 1));
    };
    std::size_t start = 0;
    bool bracketed = false;
    (void)forEachUnquoted(text, [&](std::size_t i) {
        char c = text[i];
        if (c == '<')
            bracketed = true;
        else if (c == '>')
            bracketed = false;
        else if ((c == ',' || c == ';') && !bracketed) {
            add(text.substr(start, i - start));
            start = i + 1;
        }
    });
    add(text.substr(start));
    return out;
}

std::string MIMEMessage::quotedPrintable(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Lines of the text, whatever their ending.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    lines.push_back(text.substr(start));

    std::string out;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        std::string_view line = lines[l];
        std::size_t column = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            auto b = static_cast<unsigned char>(line[i]);
            bool last = i + 1 == line.size();
            std::string piece;
            if ((b == ' ' || b == '\t') && !last)
                piece = static_cast<char>(b);
            else if (b >= 33 && b <= 126 && b != '=')
                piece = static_cast<char>(b);
            else
                piece = { '=', kHex[b >> 4], kHex[b & 0x0F] };
            if (column + piece.size() > 75) {
                out += "=\r\n";
                column = 0;
            }
            out += piece;
            column += piece.size();
        }
        if (l + 1 < lines.size())
            out += kCRLF;
    }
    return out;
}

std::string MIMEMessage::base64(const std::vector<std::uint8_t>& data, std::size_t lineLength)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t column = 0;
    auto put = [&](char c) {
        if (lineLength && column == lineLength) {
            out += kCRLF;
            column = 0;
        }
        out += c;
        ++column;
    };
    for (std::size_t i = 0; i < data.size(); i += 3) {
        std::uint32_t n = static_cast<std::uint32_t>(data[i]) << 16;
        if (i + 1 < data.size())
            n |= static_cast<std::uint32_t>(data[i + 1]) << 8;
        if (i + 2 < data.size())
            n |= data[i + 2];
        put(kAlphabet[(n >> 18) & 63]);
        put(kAlphabet[(n >> 12) & 63]);
        put(i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=');
        put(i + 2 < data.size() ? kAlphabet[n & 63] : '=');
    }
    return out;
}

std::string MIMEMessage::formatDate(double dateSeconds)
{
    static constexpr const char* kDays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static constexpr const char* kMonths[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    auto seconds = static_cast<std::time_t>(std::floor(dateSeconds + kReferenceDateToUnix));
    std::tm local {};
    localtime_r(&seconds, &local);
    long offsetMinutes = local.tm_gmtoff / 60;
    char sign = offsetMinutes < 0 ? '-' : '+';
    offsetMinutes = std::labs(offsetMinutes);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday], local.tm_mday,
        kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign, offsetMinutes / 60,
        offsetMinutes % 60);
    return buffer;
}

ns::Result<std::string> MIMEMessage::serialize(const MailMessage& message, double dateSeconds, const std::string& messageID,
    std::string boundary)
{
    if (boundary.empty()) {
        // "=_" never starts a line of quoted-printable or base64 text, so no content can match.
        boundary = "=_part_";
        for (char c : messageID) {
            if (std::isalnum(static_cast<unsigned char>(c)) && boundary.size() < 60)
                boundary += c;
        }
    }
    std::string out;
    struct AddressField {
        const char* name;
        const char* label;
        const std::vector<std::string>* addresses;
    };
    const AddressField addressFields[] = { { "From", "Från", nullptr }, { "To", "Till", &message.to }, { "Cc", "Kopia", &message.cc },
        { "Bcc", "Dold kopia", &message.bcc } };
    const std::vector<std::string> from { message.from };
    for (const auto& [name, label, list] : addressFields) {
        const auto& addresses = list ? *list : from;
        if (addresses.empty() || (!list && message.from.empty()))
            continue;
        auto value = addressList(addresses, name, label);
        if (!value.ok())
            return value.error();
        header(out, name, value.value());
    }
    header(out, "Subject", encodeHeaderText(message.subject, 9));
    header(out, "Date", formatDate(dateSeconds));
    header(out, "Message-ID", "<" + singleLine(messageID) + ">");
    header(out, "MIME-Version", "1.0");
    header(out, "Content-Type", "multipart/mixed;\r\n boundary=" + quotedString(boundary));
    out += kCRLF;
    out += "This is a multi-part message in MIME format.\r\n";

    out += "\r\n--" + boundary + kCRLF;
    header(out, "Content-Type", std::string(message.bodyIsHTML ? "text/html" : "text/plain") + "; charset=\"utf-8\"");
    header(out, "Content-Transfer-Encoding", "quoted-printable");
    out += kCRLF;
    // The line break before a boundary belongs to the boundary (RFC 2046 section 5.1.1): one
    // more here would add a line break to the body.
    out += quotedPrintable(message.body);

    for (const auto& attachment : message.attachments) {
        std::string type = singleLine(attachment.mimeType);
        bool validType = type.find('/') != std::string::npos && type.size() <= 255 && isASCIIPrintable(type)
            && type.find_first_of(" ;\"") == std::string::npos;
        if (!validType)
            type = "application/octet-stream";
        out += "\r\n--" + boundary + kCRLF;
        header(out, "Content-Type", type + ";\r\n " + parameter("name", attachment.fileName));
        header(out, "Content-Transfer-Encoding", "base64");
        header(out, "Content-Disposition", "attachment;\r\n " + parameter("filename", attachment.fileName));
        out += kCRLF;
        out += base64(attachment.data);
    }
    out += "\r\n--" + boundary + "--\r\n";
    return out;
}

} // namespace ui
