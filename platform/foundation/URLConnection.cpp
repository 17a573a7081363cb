/*
 * Carries an HTTP exchange from a request to its delegate, across two threads. start() makes a
 * CurlTransfer with the connection as its sink and gives it to the shared CurlWorker; the sink
 * methods wrap what arrives in closures, and deliver() queues these on the run loop that start()
 * recorded. The cancelled flag is read when a queued closure runs, so cancel() also silences calls
 * already waiting. sendSynchronousRequest() uses no run loop or delegate and collects the reply
 * from a worker of its own.
 */
#include <foundation/URLConnection.h>

#include <foundation/CurlLibrary.h>
#include <foundation/CurlWorker.h>
#include <foundation/RunLoop.h>

namespace ns {

namespace {

// Guards the agent string, which setDefaultUserAgent() may replace while another thread reads it.
std::mutex s_userAgentMutex;

// Hands out a reference to the one shared string, so callers must hold s_userAgentMutex for as
// long as they use it.
std::string& userAgentStorage()
{
    // The version of the libcurl that sends, which is the one built against unless it cannot
    // be loaded (and nothing is sent).
    static std::string agent = [] {
        auto library = CurlLibrary::load();
        return std::string("Ulvenka/1.0 (Linux) libcurl/")
            + (library.ok() ? library.value()->versionInfo(CURLVERSION_NOW)->version : LIBCURL_VERSION);
    }();
    return agent;
}

// URL schemes follow the same ASCII rule as header names: "HTTPS" equals "https" in every locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) { return equalsHeaderName(a, b); }

// Collects a synchronous exchange on the calling thread.
class CollectingSink final : public TransferSink {
public:
    void transferDidReceiveResponse(HTTPURLResponse response) override { m_response = std::move(response); }
    // Chunks are joined in the order they arrive.
    void transferDidReceiveData(std::vector<std::uint8_t> chunk) override { m_data.insert(m_data.end(), chunk.begin(), chunk.end()); }
    void transferDidSendBodyData(std::int64_t, std::int64_t, std::int64_t) override { }
    void transferDidFinish(std::optional<Error> error) override
    {
        m_finished = true;
        m_error = std::move(error);
    }

    bool m_finished { false };
    HTTPURLResponse m_response;
    std::vector<std::uint8_t> m_data;
    // Empty after a successful exchange.
    std::optional<Error> m_error;
};

} // namespace

std::shared_ptr<URLConnection> URLConnection::create(URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate,
    StartImmediately startImmediately)
{
    // start() calls shared_from_this(), which needs an owning shared_ptr, so starting waits until
    // the object is wrapped and can't move into the constructor.
    std::shared_ptr<URLConnection> connection(new URLConnection(std::move(request), std::move(delegate)));
    if (startImmediately == StartImmediately::Yes)
        connection->start();
    return connection;
}

std::shared_ptr<URLConnection> URLConnection::createRetainingDelegate(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate,
    StartImmediately startImmediately)
{
    // The constructor takes a weak copy first; the strong pointer is moved in afterwards, and
    // before start(), so the delegate is held by the time calls can be queued.
    std::shared_ptr<URLConnection> connection(new URLConnection(std::move(request), delegate));
    connection->m_retainedDelegate = std::move(delegate);
    if (startImmediately == StartImmediately::Yes)
        connection->start();
    return connection;
}

URLConnection::URLConnection(URLRequest request, std::weak_ptr<URLConnectionDelegate> delegate)
    : m_request(std::move(request))
    , m_delegate(std::move(delegate))
{ }

URLConnection::~URLConnection() = default;

bool URLConnection::canHandleRequest(const URLRequest& request)
{
    auto& url = request.url();
    return (equalsIgnoringCase(url.scheme(), "http") || equalsIgnoringCase(url.scheme(), "https")) && !url.host().empty();
}

void URLConnection::start()
{
    // The exchange lets one caller through even if two threads call start() at once.
    if (m_cancelled.load() || m_started.exchange(true))
        return;
    // Must come before the transfer is created: the failure path below already delivers through
    // m_runLoop.
    m_runLoop = RunLoop::currentShared();
    // The transfer holds this connection (as its sink) until it ends: that is what keeps a
    // running connection alive after its creator dropped it.
    auto self = shared_from_this();
    // The pointer shares ownership with self but points at the TransferSink base. That base is
    // private, so the conversion has to be made inside the class.
    auto transfer = CurlTransfer::create(m_request, std::shared_ptr<TransferSink>(self, static_cast<TransferSink*>(this)));
    if (!transfer.ok()) {
        // Reported like any failure: later, on the run loop, never from inside start().
        transferDidFinish(transfer.error());
        return;
    }
    {
        // Stored before the worker gets the transfer, so that a cancel() from an early delegate
        // call finds something to stop.
        std::lock_guard lock(m_mutex);
        m_transfer = transfer.value();
    }
    CurlWorker::shared().add(transfer.release());
}

void URLConnection::cancel()
{
    if (m_cancelled.exchange(true))
        return;
    // Safe inside a delegate call: the delivery holds its own reference to the delegate.
    m_retainedDelegate.reset();
    // Taken out under the lock but cancelled after it is released, so m_mutex is not held during
    // the call into the worker. Once the last delivery has run the pointer is empty and there is
    // nothing left to stop.
    std::shared_ptr<CurlTransfer> transfer;
    {
        std::lock_guard lock(m_mutex);
        transfer = std::move(m_transfer);
    }
    if (transfer)
        CurlWorker::shared().cancel(transfer);
}

void URLConnection::deliver(std::function<void(URLConnection&, URLConnectionDelegate&)> call, bool isLast)
{
    // The loop is held weakly; if it has gone, the call is dropped.
    auto loop = m_runLoop.lock();
    if (!loop)
        return;
    // The task keeps the connection alive until it has run: a queued call must find it.
    loop->perform([self = shared_from_this(), call = std::move(call), isLast] {
        if (self->m_cancelled.load())
            return;
        if (isLast) {
            self->m_finished = true;
            // This lock ends with the block, before the delegate is called, because the delegate
            // may call cancel(), which takes the same mutex.
            std::lock_guard lock(self->m_mutex);
            self->m_transfer.reset();
        }
        if (auto delegate = self->m_delegate.lock())
            call(*self, *delegate);
        // Released only after the final call, which ends the cycle with a delegate that holds its
        // connection.
        if (isLast)
            self->m_retainedDelegate.reset();
    });
}

void URLConnection::transferDidReceiveResponse(HTTPURLResponse response)
{
    deliver([response = std::move(response)](URLConnection& connection, URLConnectionDelegate& delegate) {
        delegate.connectionDidReceiveResponse(connection, response);
    });
}

void URLConnection::transferDidReceiveData(std::vector<std::uint8_t> chunk)
{
    deliver([chunk = std::move(chunk)](URLConnection& connection, URLConnectionDelegate& delegate) {
        delegate.connectionDidReceiveData(connection, chunk);
    });
}

void URLConnection::transferDidSendBodyData(std::int64_t bytesWritten, std::int64_t totalBytesWritten, std::int64_t totalBytesExpected)
{
    // The counts are captured by value, since this method has returned by the time the closure
    // runs.
    deliver([=](URLConnection& connection, URLConnectionDelegate& delegate) {
        delegate.connectionDidSendBodyData(connection, bytesWritten, totalBytesWritten, totalBytesExpected);
    });
}

// Reached from the transfer and from a failed start(). Passing true marks the delivery as the
// last, which sets m_finished and lets go of the transfer and the retained delegate.
void URLConnection::transferDidFinish(std::optional<Error> error)
{
    deliver(
        [error = std::move(error)](URLConnection& connection, URLConnectionDelegate& delegate) {
            if (error)
                delegate.connectionDidFailWithError(connection, *error);
            else
                delegate.connectionDidFinishLoading(connection);
        },
        true);
}

Result<std::pair<HTTPURLResponse, URLConnection::Bytes>> URLConnection::sendSynchronousRequest(const URLRequest& request)
{
    auto sink = std::make_shared<CollectingSink>();
    auto transfer = CurlTransfer::create(request, sink);
    if (!transfer.ok())
        return transfer.error();
    // A private worker driven by this thread: the sink is filled while runUntilIdle() runs, so its
    // fields can be read without a lock afterwards.
    CurlWorker worker;
    worker.add(transfer.release());
    worker.runUntilIdle();
    // An error discards a response and any data that came before it.
    if (sink->m_error)
        return *sink->m_error;
    return std::pair { std::move(sink->m_response), std::move(sink->m_data) };
}

std::string URLConnection::defaultUserAgent()
{
    // The return value is copied while the lock is still held.
    std::lock_guard lock(s_userAgentMutex);
    return userAgentStorage();
}

void URLConnection::setDefaultUserAgent(std::string userAgent)
{
    std::lock_guard lock(s_userAgentMutex);
    // The first use builds the default before this assignment, so later initialisation can't
    // overwrite the value set here.
    userAgentStorage() = std::move(userAgent);
}

} // namespace ns
