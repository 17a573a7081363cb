#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ns {

class Timer;

// Queues of work in the manner of the platform's dispatch queues.
//  - main(): runs its work on the main run loop (RunLoop::main().perform).
//  - global(priority): concurrent; work runs on a small shared pool of threads ("ns.pool.N"),
//    higher priorities taken first.
//  - serial(label): runs one item at a time, in FIFO order, on a pool thread.
// Delayed work (after) is timed by the main run loop, so the virtual clock and
// RunLoop::advanceBy drive it in tests; when due it is queued like async work.
//
// sync() from inside the same serial queue (or the main queue from the main thread) runs the
// work at once instead of deadlocking.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Priority { High, Default, Low, Background };
    enum class Kind { Main, Concurrent, Serial };

    static std::shared_ptr<DispatchQueue> main();
    static std::shared_ptr<DispatchQueue> global(Priority priority = Priority::Default);
    static std::shared_ptr<DispatchQueue> serial(std::string label);

    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;
    ~DispatchQueue();

    void async(std::function<void()> work);
    // Runs work on the queue and waits for it to finish.
    void sync(const std::function<void()>& work);
    // Queues work after the delay; the returned timer cancels it while it is still pending.
    std::shared_ptr<Timer> after(double delaySeconds, std::function<void()> work);

    // Serial queues: suspended queues start no new work until resumed (counted, like the
    // platform's). No effect on the main and global queues.
    void suspend();
    void resume();
    [[nodiscard]] bool isSuspended() const;

    [[nodiscard]] const std::string& label() const { return m_label; }
    [[nodiscard]] Kind kind() const { return m_kind; }
    // True when the calling thread is running work of this queue.
    [[nodiscard]] bool isCurrent() const;

    struct Private { };
    DispatchQueue(Private, Kind kind, std::string label, Priority priority);

private:
    struct SyncHandoff;
    // A queued closure, or (for sync on a serial queue) a place in line at which the drain hands
    // the queue over to the waiting caller.
    struct Item {
        std::function<void()> work;
        std::shared_ptr<SyncHandoff> handoff;
    };

    // Serial queues: runs queued items until empty, suspended or handed to a sync caller.
    void drain();
    // Serial queues, m_mutex held: gives up ownership, or passes it to a new drain when work is
    // waiting and the queue is not suspended.
    void releaseOwnershipLocked();
    void runAsCurrent(const std::function<void()>& work) const;
    [[nodiscard]] int band() const;

    const Kind m_kind;
    const std::string m_label;
    const Priority m_priority;
    mutable std::mutex m_mutex;
    std::deque<Item> m_items;
    int m_suspendCount { 0 };
    // A serial queue is "owned" while a drain runs or a sync caller runs its work.
    bool m_owned { false };
};

// Runs fn exactly once per flag, for lazy process-wide setup; other callers wait until it is done.
using OnceFlag = std::once_flag;
template<typename Fn>
void dispatchOnce(OnceFlag& flag, Fn&& fn)
{
    std::call_once(flag, std::forward<Fn>(fn));
}

} // namespace ns
