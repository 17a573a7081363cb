#pragma once

#include <foundation/BackgroundTask.h>
#include <foundation/Error.h>
#include <foundation/HTTPURLResponse.h>
#include <foundation/URLRequest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TFReachability;

// One request of the telemetry client, run on the network thread with a 60-second limit. The
// completion handler runs once, on the telemetry queue, with the body and response of a reply
// (any status) or with the error of a failure.
class TFURLConnectionOperation : public std::enable_shared_from_this<TFURLConnectionOperation> {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Handler = std::function<void(const std::shared_ptr<TFURLConnectionOperation>&, std::optional<Bytes>,
        std::optional<ns::HTTPURLResponse>, std::optional<ns::Error>)>;

    enum Priority : int { kVeryLow = -8, kLow = -4, kNormal = 0, kHigh = 4, kVeryHigh = 8 };
    static constexpr double kTimeoutSeconds = 60.0;

    // Nothing when the request cannot be carried (not http or https, no host).
    [[nodiscard]] static std::shared_ptr<TFURLConnectionOperation> initWithRequest(ns::URLRequest request, Handler handler);

    [[nodiscard]] int queuePriority() const { return m_priority; }
    void setQueuePriority(int priority) { m_priority = priority; }
    [[nodiscard]] const ns::URLRequest& request() const { return m_request; }

    // Runs the request on the calling thread (the queue's runner) and then the handler on the
    // telemetry queue, returning once the handler has run. Must not be called on that queue.
    void run();

    struct Private { };
    TFURLConnectionOperation(Private, ns::URLRequest request, Handler handler);

private:
    ns::URLRequest m_request;
    Handler m_handler;
    int m_priority { kNormal };
};

// The one upload queue of the telemetry client: one request at a time, highest priority first,
// first come first served among equals. File uploads are streamed POSTs; an accepted file (2xx)
// is deleted; a failure worth retrying (time-out, lost or absent connection, 5xx) pauses the
// queue for 30 seconds and sends the file again at low priority; any other failure leaves the
// file for the next launch. While the service is unreachable the queue is paused; reachability
// is checked again every 30 seconds until it returns.
//
// Pauses are counted: the queue runs only when every pause has been lifted.
//
// The runner. Uploads run on a background task ("TestFlight Network Runloop Thread",
// ns::BackgroundTask) that exists only while the queue can run: it is started when an upload
// is added or the last pause is lifted, takes one upload after the other, each with its handler
// on the telemetry queue, and ends when the queue is empty or paused. So the application's quit,
// which waits (bounded) for every background task, waits for the uploads that can go out and
// for their answers (an accepted file is deleted before the count drops), and not for a paused
// queue. Cancelling the runner's token stops it between two uploads, never inside one.
class TFNetworkManager {
public:
    static constexpr double kPauseSeconds = 30.0;

    static TFNetworkManager& sharedManager();

    void sendFile(const std::string& path, const std::string& url, int priority = TFURLConnectionOperation::kNormal);
    void addNetworkOperation(std::shared_ptr<TFURLConnectionOperation> operation);

    [[nodiscard]] static bool isResponseASuccess(const std::optional<ns::HTTPURLResponse>& response);
    [[nodiscard]] static bool shouldPauseAndRetryFailedFileSend(const std::optional<ns::HTTPURLResponse>& response,
        const std::optional<ns::Error>& error);

    void setPaused(bool paused);
    void pauseQueueForABit();
    [[nodiscard]] bool isPaused() const;
    [[nodiscard]] std::size_t operationCount() const;
    // Waits until nothing runs and nothing can start (the queue is empty or paused), or the bound
    // passes. For tests and for a process that wants its uploads out before it exits.
    bool waitUntilIdle(double timeoutSeconds);

    // Watches the service's host: an unreachable host pauses the queue until it is reachable.
    void watchReachability(std::shared_ptr<TFReachability> reachability);

    TFNetworkManager();
    ~TFNetworkManager();
    TFNetworkManager(const TFNetworkManager&) = delete;
    TFNetworkManager& operator=(const TFNetworkManager&) = delete;

private:
    struct Entry {
        std::shared_ptr<TFURLConnectionOperation> operation;
        std::uint64_t sequence;
    };

    std::shared_ptr<TFURLConnectionOperation> createFileOperation(const std::string& path, const std::string& url);
    // These three run with m_mutex held.
    [[nodiscard]] bool canRun() const;
    void startRunnerIfNeeded();
    void runQueue(const ns::BackgroundTask::Token& token);
    void handleReachabilityStatus(int status);
    void checkReachabilityLater();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_waiting;
    bool m_running { false };
    bool m_stopping { false };
    int m_pauseCounter { 0 };
    std::uint64_t m_sequence { 0 };
    bool m_pausedForReachability { false };
    std::shared_ptr<TFReachability> m_reach;
    std::shared_ptr<bool> m_alive;
    // The running runner's token; empty when none runs.
    std::optional<ns::BackgroundTask::Token> m_runner;
};
