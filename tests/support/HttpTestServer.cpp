/*
 * Serves scripted HTTP replies over loopback sockets. The accept thread hands each socket to a
 * thread of its own, which goes round readRequest, answer and reply until the outcome of a reply
 * ends the connection. Routes, recorded requests and the list of threads are shared under m_mutex,
 * while handlers run outside it. Waits for sockets and pauses go through waitFor and pause, which
 * also poll m_stopFd, so one signal from stop() wakes them all.
 */
#include "support/HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
// No single wait of the server is longer than this; a client that stalls longer is dropped.
constexpr double kReadTimeoutSeconds = 10.0;

// The sizes are compared first because this form of std::equal is given no end for b. Only ASCII
// letters are folded, whatever the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The result is a view into the caller's text, so it must be copied before that buffer goes away.
// Text made up of blanks gives an empty view.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

const char* reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        // Keeps the status line complete for a code not listed, such as 418.
        return "Status";
    }
}

} // namespace

// A field sent with an empty value gives "", as distinct from nullopt for a missing one.
std::optional<std::string> HttpTestServer::Request::header(std::string_view name) const
{
    for (auto& [field, value] : headers) {
        if (equalsIgnoringCase(field, name))
            return value;
    }
    return std::nullopt;
}

HttpTestServer::Response HttpTestServer::Response::text(int status, std::string body, std::string contentType)
{
    Response response;
    response.status = status;
    response.body = std::move(body);
    response.headers.emplace_back("Content-Type", std::move(contentType));
    return response;
}

HttpTestServer::HttpTestServer()
{
    // Nothing reads this back after stop() writes to it, so it stays readable and wakes every
    // poller rather than just one.
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_stopFd < 0 || m_listenFd < 0)
        throw std::runtime_error("HttpTestServer: cannot make sockets");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below finds out which.
    address.sin_port = 0;
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listenFd, 64) != 0)
        throw std::runtime_error("HttpTestServer: cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, since the thread uses both descriptors straight away.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer()
{
    // The threads must be joined before the descriptors close, or one could poll a number already
    // reused for something else.
    stop();
    close(m_listenFd);
    close(m_stopFd);
}

void HttpTestServer::stop()
{
    // Only the first call does the work, so the destructor can follow an explicit stop().
    if (m_stopping.exchange(true))
        return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(m_stopFd, &one, sizeof one);
    // The accept thread goes first: once it has ended, nothing more is added to
    // m_connectionThreads.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    // The threads are joined without the mutex held, because a connection thread may still need it
    // in answer().
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_connectionThreads);
    }
    for (auto& thread : threads)
        thread.join();
}

int HttpTestServer::unusedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

void HttpTestServer::route(std::string method, std::string path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_routes.push_back({ std::move(method), std::move(path), std::move(handler) });
}

std::string HttpTestServer::url(std::string_view pathAndQuery) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(pathAndQuery);
}

std::vector<HttpTestServer::Request> HttpTestServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t HttpTestServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

bool HttpTestServer::waitFor(int fd, bool forWrite, double timeoutSeconds) const
{
    pollfd fds[2] = { { fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0 }, { m_stopFd, POLLIN, 0 } };
    int result;
    do {
        // Rounded up so that a short wait does not become 0: 0.0004 s gives 1 ms. An interrupted
        // poll starts again with the full timeout.
        result = poll(fds, 2, static_cast<int>(std::ceil(timeoutSeconds * 1000)));
    } while (result < 0 && errno == EINTR);
    // Stopping wins even when fd is ready as well.
    if (result <= 0 || (fds[1].revents & POLLIN))
        return false;
    // Errors and hang-ups count as ready too; the recv or send that follows reports them.
    return fds[0].revents != 0;
}

bool HttpTestServer::pause(double seconds) const
{
    // Even with no time to wait, a stopping server is reported, so that reply() gives up.
    if (seconds <= 0)
        return m_stopping.load();
    pollfd stopper { m_stopFd, POLLIN, 0 };
    int result;
    do {
        result = poll(&stopper, 1, static_cast<int>(std::ceil(seconds * 1000)));
    } while (result < 0 && errno == EINTR);
    return result > 0 || m_stopping.load();
}

void HttpTestServer::acceptLoop()
{
    while (!m_stopping.load()) {
        // The hour is only an upper bound; a new connection or the stop signal ends the wait
        // sooner.
        if (!waitFor(m_listenFd, false, 3600))
            continue;
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        // The number is taken on the accept thread before the new thread starts, so numbers follow
        // the order of accepting. The new thread owns fd and closes it whichever way serve()
        // returns.
        m_connectionThreads.emplace_back([this, fd, connection = ++m_connections] {
            serve(fd, connection);
            close(fd);
        });
    }
}

std::optional<HttpTestServer::Request> HttpTestServer::readRequest(int fd) const
{
    std::string buffer;
    char chunk[16384];
    std::size_t headEnd;
    // The blank line may be split across two reads, so the whole buffer is searched after each
    // one. The timeout bounds each wait, not the whole request.
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxHeadBytes || !waitFor(fd, false, kReadTimeoutSeconds))
            return std::nullopt;
        auto got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
    Request request;
    std::string_view head(buffer.data(), headEnd);
    auto lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
    // "/a?b=1", the path "/a" and the query "b=1".
    auto firstSpace = requestLine.find(' ');
    auto secondSpace = requestLine.rfind(' ');
    if (firstSpace == std::string_view::npos || secondSpace == firstSpace)
        return std::nullopt;
    request.method = std::string(requestLine.substr(0, firstSpace));
    request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    auto question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos)
        request.query = request.target.substr(question + 1);
    // A head that is only a request line has no line break in it, hence no fields.
    std::string_view fields = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
    while (!fields.empty()) {
        auto end = fields.find("\r\n");
        auto line = fields.substr(0, end);
        // Splits at the first colon, so "Host: a:80" keeps "a:80" as its value. A line without a
        // colon is skipped.
        if (auto colon = line.find(':'); colon != std::string_view::npos)
            request.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
        if (end == std::string_view::npos)
            break;
        fields.remove_prefix(end + 2);
    }

    std::size_t length = 0;
    if (auto value = request.header("Content-Length"))
        length = std::strtoull(value->c_str(), nullptr, 10);
    // Checked before any more of the body is read. Without a Content-Length the length stays 0 and
    // the body is empty.
    if (length > kMaxBodyBytes)
        return std::nullopt;
    // Such a client may hold its body back until it sees this answer, so it goes out before the
    // loop below waits for the body. The separate, unlimited budget keeps these bytes out of the
    // reply's cutAfterBytes.
    if (auto expect = request.header("Expect"); expect && equalsIgnoringCase(*expect, "100-continue")) {
        std::size_t budget = SIZE_MAX;
        bool cut = false;
        if (!sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n", budget, cut))
            return std::nullopt;
    }
    // The last read of the head may already have brought the start of the body, or all of it.
    request.body = buffer.substr(headEnd + 4);
    while (request.body.size() < length) {
        if (!waitFor(fd, false, kReadTimeoutSeconds))
            return std::nullopt;
        auto got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return std::nullopt;
        request.body.append(chunk, static_cast<std::size_t>(got));
    }
    request.body.resize(length);
    return request;
}

HttpTestServer::Response HttpTestServer::answer(const Request& request)
{
    Handler handler;
    {
        // The request is recorded before the lookup, so one that matches no route is recorded too.
        // The handler is copied out and called after the lock is released, so it may itself call
        // route() or requests() without a deadlock.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
            if ((it->method == "*" || it->method == request.method) && (it->path == "*" || it->path == request.path)) {
                handler = it->handler;
                break;
            }
        }
    }
    if (!handler)
        return Response::text(404, "no route for " + request.method + " " + request.path);
    return handler(request);
}

bool HttpTestServer::sendAll(int fd, std::string_view bytes, std::size_t& budget, bool& cut) const
{
    // The budget runs across all calls for one reply. With 100 bytes allowed, an 80-byte head
    // leaves 20, so a 50-byte piece is trimmed to 20 and marked as cut.
    if (bytes.size() > budget) {
        bytes = bytes.substr(0, budget);
        cut = true;
    }
    while (!bytes.empty()) {
        if (!waitFor(fd, true, kReadTimeoutSeconds))
            return false;
        // Without MSG_NOSIGNAL, a client that has gone away could end the whole test process with
        // SIGPIPE.
        auto sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        budget -= static_cast<std::size_t>(sent);
    }
    // Also false when the allowed bytes went out but the rest was held back, so the caller stops
    // there.
    return !cut;
}

void HttpTestServer::serve(int fd, std::size_t connection)
{
    for (;;) {
        auto request = readRequest(fd);
        if (!request)
            return;
        request->connection = connection;
        auto end = reply(fd, answer(*request));
        // Skips the orderly shutdown below, so the client sees the connection break off.
        if (end == ReplyEnd::Cut)
            return;
        if (end == ReplyEnd::Close)
            break;
    }
    // Signals the end of the stream while still reading; a client given neither a length nor
    // chunks knows the body's end by this.
    shutdown(fd, SHUT_WR);
    // Let the client read everything before the socket closes (a close with unread input
    // would reset the connection).
    char drain[1024];
    // Ends when the client closes, is silent for a second, or the server stops.
    while (waitFor(fd, false, 1.0) && recv(fd, drain, sizeof drain, 0) > 0) { }
}

HttpTestServer::ReplyEnd HttpTestServer::reply(int fd, const Response& response)
{
    if (response.neverAnswer) {
        pause(3600);
        return ReplyEnd::Cut;
    }
    if (pause(response.delayBeforeHeadSeconds))
        return ReplyEnd::Cut;

    bool hasLength = std::any_of(response.headers.begin(), response.headers.end(),
        [](auto& field) { return equalsIgnoringCase(field.first, "Content-Length"); });
    // Only a reply whose length the server wrote itself (or whose chunks mark its end) leaves
    // the connection fit for another request.
    bool keep = m_keepAlive.load() && !response.cutAfterBytes && !hasLength && !response.omitContentLength;
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    for (auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!hasLength && !response.omitContentLength)
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    // Must agree with the value returned at the end, which decides whether serve() reads another
    // request.
    head += keep ? "\r\n" : "Connection: close\r\n\r\n";

    std::size_t budget = response.cutAfterBytes.value_or(SIZE_MAX);
    bool cut = false;
    if (!sendAll(fd, head, budget, cut))
        return ReplyEnd::Cut;
    // A piece size of 0 means the whole body at once; the loop below needs a size above 0 to make
    // progress.
    std::size_t pieceSize = response.pieceSize ? response.pieceSize : std::max<std::size_t>(response.body.size(), 1);
    std::string_view body = response.body;
    std::size_t index = 0;
    while (!body.empty()) {
        // An 11-byte body in pieces of 4 goes out as 4, 4 and 3 bytes, with the pause and
        // beforePiece run for indexes 1 and 2.
        if (index > 0) {
            if (pause(response.delayBetweenPiecesSeconds))
                return ReplyEnd::Cut;
            if (response.beforePiece)
                response.beforePiece(index);
        }
        ++index;
        auto piece = body.substr(0, pieceSize);
        body.remove_prefix(piece.size());
        std::string bytes(piece);
        if (response.chunked) {
            char size[32];
            // Chunk sizes are hexadecimal: 26 bytes are announced as "1a". This framing counts
            // against the budget too.
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            bytes = size + bytes + "\r\n";
        }
        if (!sendAll(fd, bytes, budget, cut))
            return ReplyEnd::Cut;
    }
    // The zero-size chunk marks the end of the body, and is the only chunk when the body is empty.
    if (response.chunked && !sendAll(fd, "0\r\n\r\n", budget, cut))
        return ReplyEnd::Cut;
    return keep ? ReplyEnd::Keep : ReplyEnd::Close;
}
