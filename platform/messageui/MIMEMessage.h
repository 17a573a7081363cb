#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

struct MailAttachment {
    std::vector<std::uint8_t> data;
    std::string mimeType;
    std::string fileName;
};

// A mail message as the composer hands it over: addresses as typed ("a@b.se" or
// "Name <a@b.se>"), a subject, a plain or HTML body and attachments.
struct MailMessage {
    std::string from;
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::string subject;
    std::string body;
    bool bodyIsHTML { false };
    std::vector<MailAttachment> attachments;
};

// Writes a mail message in the Internet message format (RFC 5322) with MIME (RFC 2045-2047,
// RFC 2231): a multipart/mixed message whose first part is the body as text/plain or text/html
// in UTF-8, quoted-printable, followed by one base64 part per attachment with its media type
// and file name. Header text that is not ASCII becomes encoded words (RFC 2047, "B" encoding,
// each at most 75 characters); file names that are not plain ASCII use the RFC 2231 form
// (filename*=UTF-8''...). Lines end with CRLF and stay within 76 characters outside headers
// that cannot be folded. Carriage returns and line feeds inside header values become spaces,
// so no value can add a header of its own. A plain value; any thread.
class MIMEMessage {
public:
    // `dateSeconds` is the Date header's moment (seconds since 2001-01-01 UTC, written in the
    // process's time zone); `messageID` is the Message-ID without angle brackets; `boundary`
    // separates the parts (it must not occur in the content; the default is made from the id).
    [[nodiscard]] static std::string serialize(const MailMessage& message, double dateSeconds, const std::string& messageID,
        std::string boundary = {});

    // Building blocks, public for tests.
    [[nodiscard]] static std::string encodeHeaderText(std::string_view text, std::size_t firstLineUsed);
    [[nodiscard]] static std::string quotedPrintable(std::string_view text);
    [[nodiscard]] static std::string base64(const std::vector<std::uint8_t>& data, std::size_t lineLength = 76);
    // "Sat, 12 Dec 2026 12:00:00 +0100".
    [[nodiscard]] static std::string formatDate(double dateSeconds);
};

} // namespace ui
