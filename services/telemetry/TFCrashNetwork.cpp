/*
 * Splits crash-time posting into a part done ahead and a part done while the process is dying. On
 * a low-priority queue the token's digest is saved to the cache directory, the service's host is
 * resolved and an unconnected socket is created; the results stay in file-level variables. At
 * crash time tf_send_crash_report reads the digest back, connects that socket, writes the request
 * and the report file, and feeds the reply piece by piece to a small parser. Without a completed
 * preparation there is no socket, and sending fails at once.
 */
#include <telemetry/TFCrashReporter.h>

#include <telemetry/TFCrashReporterSupport.h>
#include <telemetry/TFCrypto.h>
#include <telemetry/TFMessagePack.h>
#include <telemetry/TFService.h>
#include <telemetry/TFSignalSafe.h>
#include <telemetry/TestFlightQueue.h>

#include <foundation/DispatchQueue.h>

#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

// The crash-time network: a socket and a request head prepared at start-up, so that a crashing
// process can post its report with system calls alone, and the parser of the service's reply.

namespace {

// Prepared at start-up, used at crash time.
int tf_sock = -1;
addrinfo* tf_res0 = nullptr;
// Points into the list owned by tf_res0, so it must not be freed by itself and is valid only as
// long as that list.
addrinfo* tf_addrinfo = nullptr;
char s_requestHost[256];
char s_requestPath[512];

// Parser state kept between pieces of one reply; it must be reset before the next reply is read.
bool parsed_first_header_line = false;
bool header_done = false;
bool body_done = false;
bool response_ok = false;

} // namespace

std::string tf_write_app_token_digest(const std::string& applicationToken)
{
    std::string hex = TFCrypto::sha1(applicationToken);
    TFBytes packed = TFMessagePack::pack(ns::Value(hex));
    std::string path = tf_cache_path() + "/app_token_sha1.mpack";
    // Written under a temporary name and renamed, so that a crash in the middle never finds a
    // half-written digest under the real name.
    std::string temporary = path + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd != -1) {
        bool ok = ::write(fd, packed.data(), packed.size()) == static_cast<ssize_t>(packed.size());
        // close() stands first in the condition so that the descriptor is released even after a
        // short write.
        ok = ::close(fd) == 0 && ok;
        if (ok)
            ::rename(temporary.c_str(), path.c_str());
    }
    // The digest is returned even when saving it failed.
    return hex;
}

void TFSetUpCrashSafeNetworking(const std::string& applicationToken)
{
    ns::DispatchQueue::global(ns::DispatchQueue::Priority::Low)->async([token = applicationToken] {
        TFCreateCrashSocket(tf_write_app_token_digest(token));
    });
}

void TFCreateCrashSocket(const std::string& tokenDigestHex)
{
    auto base = TFService::baseURL(tokenDigestHex);
    if (!base)
        return;
    auto endpoint = TFService::parse(*base);
    // The crash-time request is plain HTTP written by hand; an https service gets its reports
    // at the next launch instead.
    if (!endpoint || endpoint->scheme != "http")
        return;
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(endpoint->host.c_str(), endpoint->port.c_str(), &hints, &list) != 0 || !list)
        return;
    int sock = -1;
    addrinfo* chosen = nullptr;
    // Takes the first address whose family yields a socket. Nothing connects yet; that waits for
    // the crash.
    for (addrinfo* a = list; a; a = a->ai_next) {
        sock = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (sock > 0) {
            chosen = a;
            break;
        }
    }
    if (!chosen) {
        ::freeaddrinfo(list);
        return;
    }
    // Seconds. These bound how long a dying process can hang on the network; on Linux the send
    // timeout also limits connect().
    timeval sendTimeout { 5, 0 };
    timeval receiveTimeout { 1, 0 };
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
    // Port 80 is implied and left out, while port 8080 gives "host:8080".
    std::string host = endpoint->host + (endpoint->port == "80" ? "" : ":" + endpoint->port);
    tf_strlcpy(s_requestHost, host.c_str(), sizeof s_requestHost);
    tf_strlcpy(s_requestPath, endpoint->path.c_str(), sizeof s_requestPath);
    // Earlier resources are released only here, after every check has passed, so a failed repeat
    // call keeps the old socket.
    if (tf_sock != -1)
        ::close(tf_sock);
    if (tf_res0)
        ::freeaddrinfo(tf_res0);
    tf_res0 = list;
    tf_addrinfo = chosen;
    tf_sock = sock;
}

// Returns 0 only when the service answered with success. The socket serves one attempt: once
// connect() has been tried it is closed and forgotten. The report's descriptor stays open for the
// caller to close.
int tf_send_crash_report(int fd, const char* cachePath)
{
    if (tf_sock == -1 || !tf_addrinfo || fd == -1)
        return -1;
    char path[kTFCrashPathCapacity];
    tf_strlcpy(path, cachePath, sizeof path);
    // A result of at least the buffer's size means the path was cut.
    if (tf_strlcat(path, "/app_token_sha1.mpack", sizeof path) >= sizeof path)
        return -1;
    // A SHA-1 digest is 40 hex digits; reading at most 49 bytes keeps a terminating zero.
    char hex[50] = {};
    int tokenFile = tf_open_file_no_create(path);
    long length = tf_unpack_raw(tokenFile, hex, sizeof hex - 1);
    tf_close_file(tokenFile);
    if (length <= 0)
        return -1;
    if (::connect(tf_sock, tf_addrinfo->ai_addr, tf_addrinfo->ai_addrlen) != 0) {
        ::close(tf_sock);
        tf_sock = -1;
        return -1;
    }
    bool ok = tf_send_crash_report_through_socket(tf_sock, fd, hex);
    ::close(tf_sock);
    tf_sock = -1;
    return ok ? 0 : -1;
}

bool tf_send_crash_report_through_socket(int socket, int fd, const char* tokenDigestHex)
{
    (void)tokenDigestHex; // the service's host already carries the digest when it needs it
    // The report has just been written, so its offset is at the end: measure it, then rewind
    // before copying.
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    // Only the last append is checked: once the buffer is full, each later append reports overflow
    // too.
    char head[1024] = {};
    char digits[32];
    tf_strlcpy(head, "POST ", sizeof head);
    tf_strlcat(head, s_requestPath, sizeof head);
    // Joined directly to the prepared path, so a separating slash has to come from there.
    tf_strlcat(head, "flightdeck/1.0/sessions.mpack HTTP/1.1\r\nHost: ", sizeof head);
    tf_strlcat(head, s_requestHost, sizeof head);
    tf_strlcat(head, "\r\nContent-Length: ", sizeof head);
    tf_strlcat(head, tf_itoa(static_cast<long>(size), digits), sizeof head);
    // Host and Content-Length are the only fields: the service's crash endpoint reads no other.
    if (tf_strlcat(head, "\r\n\r\n", sizeof head) >= sizeof head)
        return false;
    std::size_t headLength = tf_strlen(head);
    if (::write(socket, head, headLength) != static_cast<ssize_t>(headLength))
        return false;
    if (tf_copy_file(socket, fd) != size)
        return false;

    tf_reset_crash_report_response_parser();
    char piece[512];
    for (;;) {
        // Clearing the buffer and reading one byte less than its size keeps each piece
        // zero-terminated for the parser.
        std::memset(piece, 0, sizeof piece);
        ssize_t n = ::read(socket, piece, sizeof piece - 1);
        if (n <= 0)
            break;
        if (tf_check_crash_report_through_socket_response(piece))
            break;
    }
    // The status line alone decides, so a 200 reply whose body then times out still counts as
    // delivered.
    return response_ok;
}

void tf_reset_crash_report_response_parser()
{
    parsed_first_header_line = false;
    header_done = false;
    body_done = false;
    response_ok = false;
}

bool tf_crash_report_response_ok() { return response_ok; }

// Returns true when reading can stop, which does not mean success; that is in response_ok.
bool tf_check_crash_report_through_socket_response(const char* piece)
{
    if (body_done)
        return true;
    const char* p = piece;
    if (!header_done) {
        if (!parsed_first_header_line) {
            std::size_t n = tf_index_of_next_newline(p);
            char line[100] = {};
            if (n < sizeof line) {
                for (std::size_t i = 0; i < n; ++i)
                    line[i] = p[i];
                // The match is exact: "HTTP/1.1 201 Created" is not success.
                response_ok = tf_strcmp(line, "HTTP/1.1 200 OK") == 0 || tf_strcmp(line, "HTTP/1.0 200 OK") == 0;
            }
            parsed_first_header_line = true;
        }
        const char* end = nullptr;
        // Testing three characters for zero keeps the search inside the string.
        for (const char* q = p; q[0] && q[1] && q[2]; ++q) {
            if (q[0] == '\r' && q[1] == '\n' && q[2] == '\r') {
                end = q;
                break;
            }
        }
        if (!end)
            return false;
        header_done = true;
        // Lands on the last newline of the blank line, so the header's own line ends are not taken
        // for the body's.
        p = end + 3;
    }
    // The first line end in the body finishes the reply; its content is not examined.
    for (const char* q = p; q[0] && q[1]; ++q) {
        if (q[0] == '\r' && q[1] == '\n') {
            body_done = true;
            return true;
        }
    }
    return false;
}
