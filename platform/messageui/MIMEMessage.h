#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <foundation/Error.h>

namespace ui {

inline constexpr const char* kMIMEMessageErrorDomain = "ULVMIMEMessageErrorDomain";
inline constexpr std::int64_t kMIMEMessageErrorInvalidAddress = 1;
// The user info key of an invalid address error: the header of the field that holds it ("From",
// "To", "Cc" or "Bcc"), so that the one who typed it can be taken back there.
inline constexpr const char* kMIMEMessageFieldKey = "ULVMIMEMessageField";

// One mailbox: the display name (may be empty) and the address proper ("anna@example.se").
struct MailAddress {
    std::string displayName;
    std::string address;
    bool operator==(const MailAddress&) const = default;
};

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
// (filename*=UTF-8''...), cut into numbered continuations when long. Lines end with CRLF and stay
// within 76 characters outside headers; no header line passes RFC 5322's 998 octets (a word too
// long to fold becomes encoded words).
//
// Addresses: a display name that is not a plain run of words is written as a quoted string, or
// as encoded words when it is not ASCII or long, so that a standard parser reads back exactly the
// recipients given ("Svensson, Anna <anna@example.se>" is one mailbox, not two). The address
// proper keeps its local part as given, a dot-atom or a quoted string ("Anna Berg"@example.se),
// in UTF-8 where it is not ASCII (RFC 6532), and an internationalised domain is written in its
// ASCII form (IDNA: anna@räksmörgås.se goes out as anna@xn--rksmrgs-5wao1o.se). An address
// holding a line break, or one that is not a single such address, is refused: serialize then
// gives an error naming the field and the address instead of a message whose recipients differ
// from those typed; the error quotes the address's first 40 characters. In the subject
// and file names, carriage returns and line feeds become spaces, so no value can add a header of
// its own. A plain value; any thread.
class MIMEMessage {
public:
    // `dateSeconds` is the Date header's moment (seconds since 2001-01-01 UTC, written in the
    // process's time zone); `messageID` is the Message-ID without angle brackets; `boundary`
    // separates the parts (it must not occur in the content; the default is made from the id).
    [[nodiscard]] static ns::Result<std::string> serialize(const MailMessage& message, double dateSeconds, const std::string& messageID,
        std::string boundary = {});

    // An address as typed: "anna@example.se", "Anna Ek <anna@example.se>" or
    // "\"Svensson, Anna\" <anna@example.se>". Nothing when it holds a control character, has no
    // single address (a local part that is a dot-atom or a quoted string, one "@" outside it, a
    // domain name that IDNA accepts), has angle brackets outside quotes other than the pair
    // around the address (two addresses typed without a comma), has an "@" in a name outside
    // quotes ("anna@example.se <per@example.se>"), or is longer than an address may be.
    [[nodiscard]] static std::optional<MailAddress> parseAddress(std::string_view typed);
    // The address as a person types it, so that splitAddressList reads it back: the name quoted
    // when it holds a quotation mark, a comma, a semicolon, angle brackets or an "@".
    [[nodiscard]] static std::string typedAddress(const MailAddress& address);
    // A field of typed addresses split at commas and semicolons outside quoted names and angle
    // brackets; each piece trimmed, empty pieces dropped.
    [[nodiscard]] static std::vector<std::string> splitAddressList(std::string_view text);

    // Building blocks, public for tests.
    [[nodiscard]] static std::string encodeHeaderText(std::string_view text, std::size_t firstLineUsed);
    [[nodiscard]] static std::string quotedPrintable(std::string_view text);
    [[nodiscard]] static std::string base64(const std::vector<std::uint8_t>& data, std::size_t lineLength = 76);
    // "Sat, 12 Dec 2026 12:00:00 +0100".
    [[nodiscard]] static std::string formatDate(double dateSeconds);
};

} // namespace ui
