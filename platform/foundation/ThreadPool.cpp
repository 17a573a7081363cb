/*
 * Jobs sit in one deque per band, and one mutex and condition variable guard them all. A submitter
 * appends under the lock and wakes one worker, which takes the front job of the first non-empty
 * deque and runs it unlocked. A running job is never interrupted for a higher band.
 */
#include <foundation/ThreadPool.h>

#include <foundation/BackgroundTask.h>
#include <foundation/Thread.h>

#include <algorithm>
#include <string>
#include <thread>

namespace ns {

// hardware_concurrency may return 0 when the count is unknown, which gives 4 workers; 16 cores
// give 8.
ThreadPool::ThreadPool()
    : m_width(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 4, 8))
{ }

ThreadPool& ThreadPool::shared()
{
    // Never destroyed: its workers wait on it until the process ends.
    static ThreadPool* s_pool = [] {
        auto* pool = new ThreadPool();
        for (std::size_t i = 0; i < pool->m_width; ++i) {
            std::thread([pool, i] {
                Thread::beginThread("ns.pool." + std::to_string(i + 1));
                pool->work();
            }).detach();
        }
        return pool;
    }();
    return *s_pool;
}

void ThreadPool::submit(int band, std::function<void()> job)
{
    // Counting comes first, or a quick worker could call workEnded before the job was counted.
    BackgroundTask::workBegan();
    submitCounted(band, std::move(job));
}

void ThreadPool::submitCounted(int band, std::function<void()> job)
{
    // Out-of-range bands go to the nearest one: -1 becomes 0, 7 becomes 3.
    band = std::clamp(band, 0, kBands - 1);
    {
        std::lock_guard lock(m_mutex);
        m_jobs[band].push_back(std::move(job));
    }
    m_available.notify_one();
}

void ThreadPool::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_available.wait(lock,
                [&] { return std::any_of(std::begin(m_jobs), std::end(m_jobs), [](auto& jobs) { return !jobs.empty(); }); });
            for (auto& jobs : m_jobs) {
                if (!jobs.empty()) {
                    job = std::move(jobs.front());
                    jobs.pop_front();
                    break;
                }
            }
        }
        // The lock is released by now, so a job may itself submit more work.
        job();
        job = nullptr;
        BackgroundTask::workEnded();
    }
}

} // namespace ns
