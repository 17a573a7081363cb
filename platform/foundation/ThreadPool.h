#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace ns {

// The few worker threads ("ns.pool.N") behind the global dispatch queues, serial queues and
// operation queues. Jobs of a higher band run first; within a band, in the order submitted.
// The pool lives for the whole process; its workers are started on first use. Every job is
// counted in BackgroundTask's count of work in flight from submit until it has returned and its
// closure is destroyed, so whatever it posted to a run loop is already queued there when the
// count drops, and the quit and the headless host wait for it.
class ThreadPool {
public:
    static constexpr int kBands = 4; // 0 = highest

    static ThreadPool& shared();
    // Counts the job, then queues it.
    void submit(int band, std::function<void()> job);
    [[nodiscard]] std::size_t width() const { return m_width; }

private:
    friend class BackgroundTask;

    ThreadPool();
    void work();
    // Queues a job that the caller has counted already: a pool task, counted by
    // BackgroundTask::launch under the same hold of its lock that registers the task's token, so
    // that no quit finds the task cancellable and yet not waited for.
    void submitCounted(int band, std::function<void()> job);

    std::size_t m_width;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::deque<std::function<void()>> m_jobs[kBands];
};

} // namespace ns
