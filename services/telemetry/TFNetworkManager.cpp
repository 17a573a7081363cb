#include <telemetry/TFNetworkManager.h>

#include <telemetry/TFCrashReporter.h>
#include <telemetry/TFReachability.h>
#include <telemetry/TestFlightQueue.h>

#include <foundation/DispatchQueue.h>
#include <foundation/URLConnection.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

std::shared_ptr<TFURLConnectionOperation> TFURLConnectionOperation::initWithRequest(ns::URLRequest request, Handler handler)
{
    if (!ns::URLConnection::canHandleRequest(request))
        return nullptr;
    return std::make_shared<TFURLConnectionOperation>(Private {}, std::move(request), std::move(handler));
}

TFURLConnectionOperation::TFURLConnectionOperation(Private, ns::URLRequest request, Handler handler)
    : m_request(std::move(request))
    , m_handler(std::move(handler))
{
    m_request.setTimeoutInterval(kTimeoutSeconds);
}

void TFURLConnectionOperation::run()
{
    auto reply = ns::URLConnection::sendSynchronousRequest(m_request);
    if (!m_handler)
        return;
    // The runner waits for the handler (the deletion of an accepted file among it), so that an
    // upload is over, and counted as running, until its answer has been acted on.
    auto self = shared_from_this();
    if (reply.ok()) {
        auto [response, body] = reply.release();
        tf_dispatch_sync([&] { m_handler(self, std::move(body), std::move(response), std::nullopt); });
    } else {
        ns::Error error = reply.error();
        tf_dispatch_sync([&] { m_handler(self, std::nullopt, std::nullopt, error); });
    }
}

TFNetworkManager& TFNetworkManager::sharedManager()
{
    // Lives for the process with its network thread.
    static TFNetworkManager* manager = new TFNetworkManager();
    return *manager;
}

TFNetworkManager::TFNetworkManager()
    : m_alive(std::make_shared<bool>(true))
{ }

TFNetworkManager::~TFNetworkManager()
{
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    if (m_runner)
        m_runner->cancel();
    // The runner ends after the upload it is in (if any); nothing else of it touches this object.
    m_changed.wait(lock, [this] { return !m_runner; });
}

bool TFNetworkManager::canRun() const { return m_pauseCounter == 0 && !m_waiting.empty() && !m_stopping; }

void TFNetworkManager::startRunnerIfNeeded()
{
    if (m_runner || !canRun())
        return;
    m_runner.emplace(ns::BackgroundTask::run(
        "TestFlight Network Runloop Thread",
        [this](const ns::BackgroundTask::Token& token) {
            TFInstallAlternateSignalStack();
            runQueue(token);
        },
        ns::BackgroundTask::Where::OwnThread));
}

void TFNetworkManager::runQueue(const ns::BackgroundTask::Token& token)
{
    std::unique_lock lock(m_mutex);
    // A cancelled runner stops between uploads: an upload cut off in the middle may have reached
    // the service, and its file would go out a second time at the next launch.
    while (canRun() && !token.isCancelled()) {
        auto best = std::max_element(m_waiting.begin(), m_waiting.end(), [](const Entry& a, const Entry& b) {
            if (a.operation->queuePriority() != b.operation->queuePriority())
                return a.operation->queuePriority() < b.operation->queuePriority();
            return a.sequence > b.sequence;
        });
        auto next = best->operation;
        m_waiting.erase(best);
        m_running = true;
        lock.unlock();
        next->run();
        next.reset();
        lock.lock();
        m_running = false;
        m_changed.notify_all();
    }
    // The last touch of this object: the destructor may go on as soon as the lock is released.
    m_runner.reset();
    m_changed.notify_all();
}

void TFNetworkManager::addNetworkOperation(std::shared_ptr<TFURLConnectionOperation> operation)
{
    if (!operation)
        return;
    std::lock_guard lock(m_mutex);
    m_waiting.push_back({ std::move(operation), m_sequence++ });
    startRunnerIfNeeded();
}

std::shared_ptr<TFURLConnectionOperation> TFNetworkManager::createFileOperation(const std::string& path, const std::string& url)
{
    auto address = ns::URL::URLWithString(url);
    if (!address)
        return nullptr;
    ns::URLRequest request(*address);
    request.setHTTPMethod("POST");
    request.setHTTPBodyFile(path);
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    request.setValue(std::to_string(error ? 0 : size), "Content-Length");
    return TFURLConnectionOperation::initWithRequest(std::move(request),
        [this, path, url](const std::shared_ptr<TFURLConnectionOperation>&, std::optional<TFURLConnectionOperation::Bytes>,
            std::optional<ns::HTTPURLResponse> response, std::optional<ns::Error> failure) {
            if (isResponseASuccess(response)) {
                std::error_code ignored;
                std::filesystem::remove(path, ignored);
            } else if (shouldPauseAndRetryFailedFileSend(response, failure)) {
                pauseQueueForABit();
                sendFile(path, url, TFURLConnectionOperation::kLow);
            }
            // Otherwise the file stays on disk and goes out as an old file after the next launch.
        });
}

void TFNetworkManager::sendFile(const std::string& path, const std::string& url, int priority)
{
    auto operation = createFileOperation(path, url);
    if (!operation)
        return;
    operation->setQueuePriority(priority);
    addNetworkOperation(std::move(operation));
}

bool TFNetworkManager::isResponseASuccess(const std::optional<ns::HTTPURLResponse>& response)
{
    return response && response->statusCode() >= 200 && response->statusCode() <= 299;
}

bool TFNetworkManager::shouldPauseAndRetryFailedFileSend(const std::optional<ns::HTTPURLResponse>& response,
    const std::optional<ns::Error>& error)
{
    if (error && error->domain() == ns::kURLErrorDomain) {
        switch (error->code()) {
        case -1001: // timed out
        case -1005: // network connection lost
        case -1009: // not connected to the internet
        case -1019: // a call is active
            return true;
        default:
            return false;
        }
    }
    return response && response->statusCode() >= 500 && response->statusCode() <= 599;
}

void TFNetworkManager::setPaused(bool paused)
{
    std::lock_guard lock(m_mutex);
    m_pauseCounter += paused ? 1 : -1;
    startRunnerIfNeeded();
    m_changed.notify_all();
}

bool TFNetworkManager::isPaused() const
{
    std::lock_guard lock(m_mutex);
    return m_pauseCounter > 0;
}

std::size_t TFNetworkManager::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting.size() + (m_running ? 1 : 0);
}

bool TFNetworkManager::waitUntilIdle(double timeoutSeconds)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
        [this] { return !m_running && (m_waiting.empty() || m_pauseCounter > 0); });
}

void TFNetworkManager::pauseQueueForABit()
{
    setPaused(true);
    std::weak_ptr<bool> alive = m_alive;
    tf_dispatch_queue()->after(kPauseSeconds, [this, alive] {
        if (alive.lock())
            setPaused(false);
    });
}

void TFNetworkManager::watchReachability(std::shared_ptr<TFReachability> reachability)
{
    m_reach = std::move(reachability);
    if (m_reach)
        handleReachabilityStatus(m_reach->status());
}

void TFNetworkManager::handleReachabilityStatus(int status)
{
    {
        std::lock_guard lock(m_mutex);
        if (status != TFReachability::kNotReachable && m_pausedForReachability) {
            m_pausedForReachability = false;
            --m_pauseCounter;
            startRunnerIfNeeded();
            m_changed.notify_all();
        } else if (status == TFReachability::kNotReachable && !m_pausedForReachability) {
            m_pausedForReachability = true;
            ++m_pauseCounter;
            m_changed.notify_all();
        }
    }
    if (status == TFReachability::kNotReachable)
        checkReachabilityLater();
}

void TFNetworkManager::checkReachabilityLater()
{
    // Nothing tells us when the host comes back: look again after a while, so that an
    // unreachable start does not hold the queue for good.
    std::weak_ptr<bool> alive = m_alive;
    tf_dispatch_queue()->after(kPauseSeconds, [this, alive] {
        if (alive.lock() && m_reach)
            handleReachabilityStatus(m_reach->status());
    });
}
