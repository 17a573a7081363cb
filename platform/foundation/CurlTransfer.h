#pragma once

#include <foundation/Error.h>
#include <foundation/HTTPURLResponse.h>
#include <foundation/URLRequest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef void CURL;
struct curl_slist;

namespace ns {

// Internal to URLConnection: receives the events of one transfer, on the thread that runs the
// transfer's CurlWorker. Exactly one transferDidFinish ends every transfer that was added to a
// worker, unless the transfer was cancelled; nothing follows it.
class TransferSink {
public:
    virtual ~TransferSink() = default;
    virtual void transferDidReceiveResponse(HTTPURLResponse response) = 0;
    virtual void transferDidReceiveData(std::vector<std::uint8_t> chunk) = 0;
    virtual void transferDidSendBodyData(std::int64_t bytesWritten, std::int64_t totalBytesWritten, std::int64_t totalBytesExpected) = 0;
    // No error: the reply is complete.
    virtual void transferDidFinish(std::optional<Error> error) = 0;
};

// Internal to URLConnection: one HTTP exchange on a libcurl easy handle, configured from a
// URLRequest. It turns libcurl's callbacks into sink events: the head of the final reply
// (interim 1xx replies and redirects that are followed are skipped), body chunks, upload
// progress, and the end with an error in the platform's URL error codes.
//
// A request other than GET or HEAD is sent at most once: on a new connection (never on one kept
// from an earlier request, where libcurl would repeat it if the connection died), its body
// never rewound; a reply lost after it went out ends it with kURLErrorNetworkConnectionLost.
//
// Made on any thread; from then on used only by the thread of the CurlWorker it was added to.
// It keeps its sink (and so the connection behind it) alive until it is finished or cancelled.
class CurlTransfer {
public:
    // Fails when the request cannot be sent at all (no http/https URL, unreadable body file).
    [[nodiscard]] static Result<std::shared_ptr<CurlTransfer>> create(const URLRequest& request, std::shared_ptr<TransferSink> sink);
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;
    ~CurlTransfer();

    [[nodiscard]] CURL* handle() const { return m_easy; }

    // Seconds of the idle clock (Clock::monotonic) when a byte last moved, and the idle limit.
    [[nodiscard]] double lastActivity() const { return m_lastActivity; }
    [[nodiscard]] double idleTimeout() const { return m_idleTimeout; }
    void markActivity();

    // Ends the transfer with libcurl's result (or the idle time-out) and drops the sink.
    void finish(int curlCode);
    void finishTimedOut();
    // Drops the sink without an event.
    void abandon() { m_sink.reset(); }

    // The error libcurl's result maps to (exposed for tests of the table).
    [[nodiscard]] static std::int64_t urlErrorCode(int curlCode, int osErrno);

    // libcurl's body callbacks (exposed for the test of the rewind guard: libcurl rewinds only
    // to repeat a request on a connection that died, which a test cannot bring about at will).
    // onRead fills `buffer` with the body's next bytes; onSeek moves to `offset`, refusing to go
    // back over bytes already read.
    static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* self);
    static int onSeek(void* self, std::int64_t offset, int origin);

private:
    [[nodiscard]] bool isHTTP() const { return m_requestURL.starts_with("http:") || m_requestURL.starts_with("https:"); }
    CurlTransfer(const URLRequest& request, std::shared_ptr<TransferSink> sink);
    [[nodiscard]] std::optional<Error> configure(const URLRequest& request);

    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);

    void headerLine(std::string_view line);
    void deliverResponse();
    [[nodiscard]] Error makeError(std::int64_t code, std::string description) const;

    CURL* m_easy { nullptr };
    curl_slist* m_headerList { nullptr };
    std::shared_ptr<TransferSink> m_sink;
    std::string m_requestURL;
    bool m_followsRedirects { false };

    // Body source: bytes in memory or a file, and how far it has been read.
    std::vector<std::uint8_t> m_body;
    std::FILE* m_bodyFile { nullptr };
    std::int64_t m_bodyLength { 0 };
    std::int64_t m_bodyOffset { 0 };
    std::int64_t m_bodySent { 0 };
    bool m_bodyReadFailed { false };
    bool m_rewindRefused { false };

    // The head being received.
    int m_status { 0 };
    std::vector<HTTPURLResponse::HeaderField> m_headers;
    bool m_headComplete { false };
    bool m_responseDelivered { false };

    double m_lastActivity { 0 };
    double m_idleTimeout { URLRequest::kDefaultTimeoutInterval };
    std::vector<char> m_errorBuffer;
};

} // namespace ns
