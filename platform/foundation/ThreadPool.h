#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace ns {

// The few worker threads ("ns.pool.N") behind the global dispatch queues, serial queues and
// operation queues. Jobs of a higher band run first; within a band, in the order submitted.
// The pool lives for the whole process; its workers are started on first use.
class ThreadPool {
public:
    static constexpr int kBands = 4; // 0 = highest

    static ThreadPool& shared();
    void submit(int band, std::function<void()> job);
    [[nodiscard]] std::size_t width() const { return m_width; }
    // Jobs submitted and not yet finished (queued or running), for code that waits until the
    // background is quiet (the test driver's drain). A job counts until it has returned and its
    // closure is destroyed, so whatever it posted to a run loop is already queued there when
    // the count drops. Any thread.
    [[nodiscard]] std::size_t jobsInFlight() const { return m_inFlight.load(std::memory_order_acquire); }

private:
    ThreadPool();
    void work();

    std::size_t m_width;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::deque<std::function<void()>> m_jobs[kBands];
    std::atomic<std::size_t> m_inFlight { 0 };
};

} // namespace ns
