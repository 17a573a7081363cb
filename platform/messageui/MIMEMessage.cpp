#include <messageui/MIMEMessage.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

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
// ASCII, else in the RFC 2231 form with its charset.
std::string parameter(std::string_view name, std::string_view value)
{
    std::string clean = singleLine(value);
    if (isASCIIPrintable(clean) && clean.size() < 60)
        return std::string(name) + "=" + quotedString(clean);
    return std::string(name) + "*=UTF-8''" + percentEncodeRFC2231(clean);
}

std::string addressList(const std::vector<std::string>& addresses)
{
    std::string out;
    for (const auto& raw : addresses) {
        std::string address = singleLine(raw);
        while (!address.empty() && address.front() == ' ')
            address.erase(address.begin());
        while (!address.empty() && address.back() == ' ')
            address.pop_back();
        if (address.empty())
            continue;
        if (!isASCIIPrintable(address)) {
            // "Näsläkare <a@b.se>": the display name becomes encoded words.
            std::size_t open = address.rfind('<');
            if (open != std::string::npos && open > 0) {
                std::string name = address.substr(0, open);
                while (!name.empty() && name.back() == ' ')
                    name.pop_back();
                if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                    name = name.substr(1, name.size() - 2);
                address = MIMEMessage::encodeHeaderText(name, 0) + " " + address.substr(open);
            }
        }
        out += out.empty() ? address : ",\r\n " + address;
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

std::string MIMEMessage::encodeHeaderText(std::string_view rawText, std::size_t firstLineUsed)
{
    std::string text = singleLine(rawText);
    if (isASCIIPrintable(text) && text.find("=?") == std::string::npos) {
        // Folded before a blank wherever a line would pass 78 characters (RFC 5322 section 2.2.3).
        std::string out;
        std::size_t column = firstLineUsed;
        std::size_t i = 0;
        while (i < text.size()) {
            std::size_t next = text.find(' ', i + 1);
            std::string_view word = std::string_view(text).substr(i, next == std::string::npos ? std::string::npos : next - i);
            if (column + word.size() > 78 && !out.empty() && word.front() == ' ') {
                out += "\r\n";
                column = 0;
            }
            out += word;
            column += word.size();
            i += word.size();
        }
        return out;
    }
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
        std::vector<std::uint8_t> chunk(text.begin() + static_cast<std::ptrdiff_t>(i), text.begin() + static_cast<std::ptrdiff_t>(std::min(end, text.size())));
        if (!out.empty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + base64(chunk, 0) + "?=";
        i = end;
    }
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

std::string MIMEMessage::serialize(const MailMessage& message, double dateSeconds, const std::string& messageID, std::string boundary)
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
    if (!message.from.empty())
        header(out, "From", addressList({ message.from }));
    if (!message.to.empty())
        header(out, "To", addressList(message.to));
    if (!message.cc.empty())
        header(out, "Cc", addressList(message.cc));
    if (!message.bcc.empty())
        header(out, "Bcc", addressList(message.bcc));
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
    out += quotedPrintable(message.body);
    out += kCRLF;

    for (const auto& attachment : message.attachments) {
        std::string type = singleLine(attachment.mimeType);
        bool validType = type.find('/') != std::string::npos && isASCIIPrintable(type) && type.find_first_of(" ;\"") == std::string::npos;
        if (!validType)
            type = "application/octet-stream";
        out += "\r\n--" + boundary + kCRLF;
        header(out, "Content-Type", type + ";\r\n " + parameter("name", attachment.fileName));
        header(out, "Content-Transfer-Encoding", "base64");
        header(out, "Content-Disposition", "attachment;\r\n " + parameter("filename", attachment.fileName));
        out += kCRLF;
        out += base64(attachment.data);
        out += kCRLF;
    }
    out += "\r\n--" + boundary + "--\r\n";
    return out;
}

} // namespace ui
