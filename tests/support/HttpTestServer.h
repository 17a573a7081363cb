#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// A tiny HTTP/1.1 server for tests, on 127.0.0.1 at a port the system picks. It runs on threads
// of its own (one accepts, one per connection), answers each request from a route handler and
// closes the connection after the reply ("Connection: close"), or, with keep-alive on, keeps it
// for the client's next request as a web server does (a reply whose end its length does not
// mark, or one cut short, still closes it). The destructor stops it: every
// wait inside it (reading, pacing pieces, never answering) also watches a stop signal, so
// stopping is prompt and no thread outlives the server.
//
//     HttpTestServer server;
//     server.route("GET", "/hello", [](const HttpTestServer::Request&) {
//         return HttpTestServer::Response::text(200, "hi");
//     });
//     auto url = server.url("/hello");                          // "http://127.0.0.1:<port>/hello"
//
// A reply can be shaped to test clients' failure paths: the body sent in pieces with a pause
// between them, chunked transfer coding, the connection cut after some bytes, or no answer at
// all. Requests that match no route get 404. Every request received is recorded (requests()).
// Request bodies must come with "Content-Length" (or be absent); "Expect: 100-continue" is
// answered. Limits: 64 MiB per request, 64 KiB per head.
class HttpTestServer {
public:
    using HeaderField = std::pair<std::string, std::string>;

    struct Request {
        std::string method;
        std::string target; // as on the request line: path and query
        std::string path; // target without the query
        std::string query; // after "?", "" when none
        std::vector<HeaderField> headers;
        std::string body; // bytes, binary-safe
        // The connection it came on: 1 for the server's first, 2 for the next one, ...
        std::size_t connection { 0 };
        // Case-insensitive lookup of the first field with that name.
        [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    };

    struct Response {
        int status { 200 };
        // Header fields sent as given. "Content-Length" is added unless the reply is chunked,
        // omitContentLength is set, or the handler set one itself (which may lie on purpose).
        std::vector<HeaderField> headers;
        std::string body;

        // Delivery. The head goes out first, after delayBeforeHeadSeconds; then the body in
        // pieces of pieceSize bytes (0: one piece), with delayBetweenPiecesSeconds before each
        // piece after the first.
        double delayBeforeHeadSeconds { 0 };
        std::size_t pieceSize { 0 };
        double delayBetweenPiecesSeconds { 0 };
        // "Transfer-Encoding: chunked", one chunk per piece.
        bool chunked { false };
        bool omitContentLength { false };
        // Closes the connection after this many bytes of the whole reply (head included); 0:
        // closes it without a reply.
        std::optional<std::size_t> cutAfterBytes;
        // Reads the request and then neither answers nor closes until the server stops.
        bool neverAnswer { false };
        // Called on the server's thread before each piece after the first (index 1, 2, ...),
        // after the pause: a test paces the reply on its own conditions with it. It must not
        // wait without a bound.
        std::function<void(std::size_t pieceIndex)> beforePiece;

        [[nodiscard]] static Response text(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
    };

    using Handler = std::function<Response(const Request&)>;

    HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;
    ~HttpTestServer();

    // Adds a handler for a method ("*" for any) and a path (exact, without query; "*" for any).
    // Later routes are tried first, so a test can override a general route. Thread-safe.
    void route(std::string method, std::string path, Handler handler);

    // Off by default. Thread-safe; holds for the replies that follow.
    void setKeepAlive(bool keepAlive) { m_keepAlive = keepAlive; }

    [[nodiscard]] int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by pathAndQuery.
    [[nodiscard]] std::string url(std::string_view pathAndQuery = "/") const;
    [[nodiscard]] std::vector<Request> requests() const;
    [[nodiscard]] std::size_t requestCount() const;

    // Stops accepting and ends every connection (the destructor calls it).
    void stop();

    // A port on 127.0.0.1 where nothing listens (bound, then released), for refused connections.
    [[nodiscard]] static int unusedPort();

private:
    struct Route {
        std::string method;
        std::string path;
        Handler handler;
    };

    void acceptLoop();
    void serve(int fd, std::size_t connection);
    // Sends the reply; how the connection goes on: open for another request, closed once the
    // client has read the reply, or closed at once (the reply was cut, or the server stops).
    enum class ReplyEnd { Keep, Close, Cut };
    ReplyEnd reply(int fd, const Response& response);
    // Waits for fd to be readable (or writable) or the stop signal; false when stopping/timed out.
    bool waitFor(int fd, bool forWrite, double timeoutSeconds) const;
    // Waits for the stop signal at most this long; true when the server is stopping.
    bool pause(double seconds) const;
    bool sendAll(int fd, std::string_view bytes, std::size_t& budget, bool& cut) const;
    std::optional<Request> readRequest(int fd) const;
    Response answer(const Request& request);

    int m_listenFd { -1 };
    int m_stopFd { -1 }; // eventfd, readable once stop() ran
    int m_port { 0 };
    std::atomic<bool> m_stopping { false };
    std::atomic<bool> m_keepAlive { false };
    std::size_t m_connections { 0 }; // accept thread only
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<Route> m_routes;
    std::vector<Request> m_requests;
    std::vector<std::thread> m_connectionThreads;
};
