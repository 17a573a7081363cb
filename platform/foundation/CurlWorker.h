#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

typedef void CURLM;

namespace ns {

class CurlTransfer;

// Internal to URLConnection: runs CurlTransfers on one libcurl multi handle.
//
// The shared worker (shared()) owns a thread of its own, "URLConnection", that runs every
// asynchronous transfer of the process; it blocks in curl_multi_poll while there is nothing to
// do and is woken by curl_multi_wakeup when a transfer is added or cancelled. A synchronous send
// makes a private worker and runs it on the calling thread (runUntilIdle).
//
// Terms: a transfer is "pending" from add() until the worker thread takes it into the multi
// handle, then "active" until it finishes (libcurl is done, or its idle time-out passed) or is
// cancelled; either way it then leaves the multi handle and drops its sink. add() and cancel()
// may be called from any thread; everything else runs on the worker's thread. Idle time-outs are
// measured with Clock::monotonic(); while the virtual clock is installed the worker looks at it
// every few milliseconds, so a test that moves time on sees the time-out fire.
class CurlWorker {
public:
    static CurlWorker& shared();

    CurlWorker();
    CurlWorker(const CurlWorker&) = delete;
    CurlWorker& operator=(const CurlWorker&) = delete;
    // Stops the thread (shared worker) and drops unfinished transfers without events.
    ~CurlWorker();

    void add(std::shared_ptr<CurlTransfer> transfer);
    // The transfer ends without further sink events. Harmless when it has already finished.
    void cancel(const std::shared_ptr<CurlTransfer>& transfer);

    // Runs the transfers on the calling thread until none is left (synchronous sends).
    void runUntilIdle();

    // Transfers added and not yet finished or cancelled (the last event of a finished one has
    // been handed to its sink by the time it stops counting).
    [[nodiscard]] std::size_t activeCount() const;

private:
    void startThread();
    // One turn: takes in new transfers and cancellations, lets libcurl work, ends finished and
    // timed-out transfers, then waits for sockets or the next deadline.
    void step(bool mayWaitLong);
    void takeRequests();
    void remove(const std::shared_ptr<CurlTransfer>& transfer);

    CURLM* m_multi { nullptr };
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<CurlTransfer>> m_pendingAdds;
    std::vector<std::shared_ptr<CurlTransfer>> m_pendingCancels;
    // Worker-thread only.
    std::vector<std::shared_ptr<CurlTransfer>> m_active;
    // m_active's size plus the adds being taken in, readable from any thread.
    std::atomic<std::size_t> m_activeCount { 0 };
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

} // namespace ns
