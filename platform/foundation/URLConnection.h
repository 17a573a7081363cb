#pragma once

#include <foundation/CurlTransfer.h>
#include <foundation/Error.h>
#include <foundation/HTTPURLResponse.h>
#include <foundation/URLConnectionDelegate.h>
#include <foundation/URLRequest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ns {

class RunLoop;

// Codes of kURLErrorDomain that connections report.
inline constexpr std::int64_t kURLErrorUnknown = -1;
inline constexpr std::int64_t kURLErrorCancelled = -999;
inline constexpr std::int64_t kURLErrorBadURL = -1000;
inline constexpr std::int64_t kURLErrorTimedOut = -1001;
inline constexpr std::int64_t kURLErrorUnsupportedURL = -1002;
inline constexpr std::int64_t kURLErrorCannotFindHost = -1003;
inline constexpr std::int64_t kURLErrorCannotConnectToHost = -1004;
inline constexpr std::int64_t kURLErrorNetworkConnectionLost = -1005;
inline constexpr std::int64_t kURLErrorHTTPTooManyRedirects = -1007;
inline constexpr std::int64_t kURLErrorNotConnectedToInternet = -1009;
inline constexpr std::int64_t kURLErrorBadServerResponse = -1011;
inline constexpr std::int64_t kURLErrorRequestBodyStreamExhausted = -1021;
inline constexpr std::int64_t kURLErrorFileDoesNotExist = -1100;
inline constexpr std::int64_t kURLErrorSecureConnectionFailed = -1200;
inline constexpr std::int64_t kURLErrorServerCertificateUntrusted = -1202;

// One asynchronous HTTP(S) exchange over libcurl. The transfer runs on the process's shared
// network thread (CurlWorker); every delegate call is delivered on the run loop of the thread
// that called start() (the main thread in the application), through RunLoop::perform, in the
// order URLConnectionDelegate describes.
//
// Lifetime: a started connection keeps itself alive (the network thread holds a shared pointer)
// until it has delivered its last call or is cancelled, so a caller may drop its pointer. The
// delegate is held weakly (a delegate that goes away simply gets no more calls), unless made with
// createRetainingDelegate.
//
// cancel() stops the transfer; no delegate call follows once it has returned, even one already
// queued on the run loop (each delivery checks the cancelled flag on the run loop's thread).
// That guarantee holds for cancel() called on the connection's run-loop thread, which is where
// its delegate lives; from another thread a call that is already running may still finish.
//
// HTTPS checks the server's certificate and host name against the system's CA bundle. Redirects
// are followed for GET and HEAD. Any other request is sent once, never repeated by the transport
// (it goes on a new connection): a reply lost after it went out is a failure with
// kURLErrorNetworkConnectionLost, and the service may have carried it out. The request's timeout interval is an idle limit (see
// URLRequest::timeoutInterval). There is no response cache.
class URLConnection : public std::enable_shared_from_this<URLConnection>, private TransferSink {
public:
    using Bytes = std::vector<std::uint8_t>;
    enum class StartImmediately { No, Yes };

    [[nodiscard]] static std::shared_ptr<URLConnection> create(URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate,
        StartImmediately startImmediately = StartImmediately::Yes);
    // The same, but the connection also holds its delegate strongly until the last call has been
    // delivered or the connection is cancelled, as the platform's connection does: for a
    // delegate that nothing else keeps alive while it waits. A delegate that holds its
    // connection makes a cycle until then, so such a connection must be started or cancelled.
    [[nodiscard]] static std::shared_ptr<URLConnection> createRetainingDelegate(URLRequest request,
        std::shared_ptr<URLConnectionDelegate> delegate, StartImmediately startImmediately = StartImmediately::Yes);
    ~URLConnection() override;

    // Starts the transfer; the calling thread's run loop gets the delegate calls. Only the first
    // call does anything; a cancelled connection does not start.
    void start();
    void cancel();

    [[nodiscard]] const URLRequest& originalRequest() const { return m_request; }
    [[nodiscard]] bool isCancelled() const { return m_cancelled.load(); }
    // True once the final delegate call (finish or failure) has been delivered.
    [[nodiscard]] bool isFinished() const { return m_finished.load(); }

    // Whether a connection can carry the request: an http or https URL with a host.
    [[nodiscard]] static bool canHandleRequest(const URLRequest& request);

    // Sends the request on the calling thread and blocks until the reply is complete, the idle
    // timeout passes or the transfer fails. Any HTTP status is a reply; an error is a failure to
    // get one. For worker threads, never the main thread.
    [[nodiscard]] static Result<std::pair<HTTPURLResponse, Bytes>> sendSynchronousRequest(const URLRequest& request);

    // The "User-Agent" sent when the request sets none. Any thread.
    [[nodiscard]] static std::string defaultUserAgent();
    static void setDefaultUserAgent(std::string userAgent);

private:
    URLConnection(URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate);

    void transferDidReceiveResponse(HTTPURLResponse response) override;
    void transferDidReceiveData(std::vector<std::uint8_t> chunk) override;
    void transferDidSendBodyData(std::int64_t bytesWritten, std::int64_t totalBytesWritten, std::int64_t totalBytesExpected) override;
    void transferDidFinish(std::optional<Error> error) override;

    // Queues a delegate call on the starting thread's run loop.
    void deliver(std::function<void(URLConnection&, URLConnectionDelegate&)> call, bool isLast = false);

    URLRequest m_request;
    std::weak_ptr<URLConnectionDelegate> m_delegate;
    std::shared_ptr<URLConnectionDelegate> m_retainedDelegate; // run-loop thread only
    std::weak_ptr<RunLoop> m_runLoop;
    std::mutex m_mutex; // guards m_transfer
    std::shared_ptr<CurlTransfer> m_transfer;
    std::atomic<bool> m_started { false };
    std::atomic<bool> m_cancelled { false };
    std::atomic<bool> m_finished { false };
};

} // namespace ns
