/*
 * Runs closures on the main run loop, on a shared thread pool, or one at a time in order. The
 * serial case rests on m_owned, guarded by m_mutex: whoever sets it, a pool drain or a sync()
 * caller, is the only one to run items until it releases or passes on the queue. async() appends
 * an item and starts a drain if there is no owner; sync() takes an idle queue directly or waits in
 * line for a handoff. Each closure runs through runAsCurrent(), which records the queue per thread
 * so that isCurrent() can spot nested calls.
 */
#include <foundation/DispatchQueue.h>

#include <foundation/RunLoop.h>
#include <foundation/Thread.h>
#include <foundation/ThreadPool.h>
#include <foundation/Timer.h>

#include <algorithm>
#include <condition_variable>
#include <vector>

namespace ns {

namespace {

// The queues whose work runs on this thread now, outermost first (sync nests them).
thread_local std::vector<const DispatchQueue*> t_currentQueues;

// A serial queue yields its pool thread after this many items, so one busy queue cannot keep
// a worker from the others for ever.
constexpr int kItemsPerDrain = 64;

const char* priorityLabel(DispatchQueue::Priority priority)
{
    switch (priority) {
    case DispatchQueue::Priority::High:
        return "ns.global.high";
    case DispatchQueue::Priority::Default:
        return "ns.global.default";
    case DispatchQueue::Priority::Low:
        return "ns.global.low";
    case DispatchQueue::Priority::Background:
        return "ns.global.background";
    }
    return "ns.global";
}

} // namespace

// Shared by a waiting sync() caller and the drain that reaches its place in line. The flag lets
// the caller ignore spurious wake-ups and notice a handoff made before it began to wait.
struct DispatchQueue::SyncHandoff {
    std::mutex mutex;
    std::condition_variable ready;
    bool handedOver = false;
};

DispatchQueue::DispatchQueue(Private, Kind kind, std::string label, Priority priority)
    : m_kind(kind)
    , m_label(std::move(label))
    , m_priority(priority)
{ }

DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<DispatchQueue> DispatchQueue::main()
{
    // The pointer is never deleted, so the queue stays usable while static objects are destroyed
    // at exit.
    static auto* s_main
        = new std::shared_ptr<DispatchQueue>(std::make_shared<DispatchQueue>(Private {}, Kind::Main, "ns.main", Priority::High));
    return *s_main;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(Priority priority)
{
    // The array is indexed by the Priority value, High at 0 to Background at 3. A new priority
    // needs both a larger array and an entry in the loop.
    static auto* s_globals = [] {
        auto* globals = new std::shared_ptr<DispatchQueue>[4];
        for (auto p : { Priority::High, Priority::Default, Priority::Low, Priority::Background })
            globals[static_cast<int>(p)] = std::make_shared<DispatchQueue>(Private {}, Kind::Concurrent, priorityLabel(p), p);
        return globals;
    }();
    return s_globals[static_cast<int>(priority)];
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label)
{
    return std::make_shared<DispatchQueue>(Private {}, Kind::Serial, std::move(label), Priority::Default);
}

int DispatchQueue::band() const { return static_cast<int>(m_priority); }

void DispatchQueue::runAsCurrent(const std::function<void()>& work) const
{
    t_currentQueues.push_back(this);
    // Popping in a destructor keeps the stack right even when the work throws.
    struct Restore {
        ~Restore() { t_currentQueues.pop_back(); }
    } restore;
    work();
}

bool DispatchQueue::isCurrent() const
{
    if (m_kind == Kind::Main)
        return Thread::isMainThread();
    // The whole stack is searched, not just its top: if work on A syncs to B and that work syncs
    // to A again, A must still count as current or the thread would wait for itself.
    return std::find(t_currentQueues.begin(), t_currentQueues.end(), this) != t_currentQueues.end();
}

void DispatchQueue::async(std::function<void()> work)
{
    switch (m_kind) {
    case Kind::Main:
        RunLoop::main().perform([self = shared_from_this(), work = std::move(work)] { self->runAsCurrent(work); });
        return;
    case Kind::Concurrent:
        ThreadPool::shared().submit(band(), [self = shared_from_this(), work = std::move(work)] { self->runAsCurrent(work); });
        return;
    case Kind::Serial: {
        std::lock_guard lock(m_mutex);
        m_items.push_back(Item { std::move(work), nullptr });
        // Only the first item on an idle queue submits a drain. Of three quick async() calls, the
        // second and third merely append, and the same drain picks them up. A suspended queue just
        // collects items until resume().
        if (!m_owned && m_suspendCount == 0) {
            m_owned = true;
            // The drain keeps the queue alive while it has work, as the platform's queues do.
            ThreadPool::shared().submit(band(), [self = shared_from_this()] { self->drain(); });
        }
        return;
    }
    }
}

void DispatchQueue::releaseOwnershipLocked()
{
    if (!m_items.empty() && m_suspendCount == 0) {
        // m_owned stays true across the switch to the new drain, so no async() or sync() can slip
        // in and start a second runner.
        ThreadPool::shared().submit(band(), [self = shared_from_this()] { self->drain(); });
        return;
    }
    m_owned = false;
}

void DispatchQueue::drain()
{
    // With 100 plain items waiting, the first drain runs 64 and submits another drain, which runs
    // the other 36.
    for (int count = 0; count < kItemsPerDrain; ++count) {
        Item item;
        {
            // The lock covers only taking the item, so the work itself may call async(), suspend()
            // or resume() on this queue.
            std::lock_guard lock(m_mutex);
            if (m_items.empty() || m_suspendCount > 0) {
                m_owned = false;
                return;
            }
            item = std::move(m_items.front());
            m_items.pop_front();
        }
        if (item.handoff) {
            // The queue now belongs to the sync caller, which releases it when its work is done.
            std::lock_guard lock(item.handoff->mutex);
            item.handoff->handedOver = true;
            item.handoff->ready.notify_all();
            return;
        }
        runAsCurrent(item.work);
    }
    std::lock_guard lock(m_mutex);
    releaseOwnershipLocked();
}

void DispatchQueue::sync(const std::function<void()>& work)
{
    switch (m_kind) {
    case Kind::Main: {
        // Waiting here would block the very run loop that has to run the work.
        if (Thread::isMainThread()) {
            runAsCurrent(work);
            return;
        }
        struct Done {
            std::mutex mutex;
            std::condition_variable condition;
            bool done = false;
        };
        auto done = std::make_shared<Done>();
        // Capturing work by reference is sound because the caller blocks until it has run. The
        // Done state is shared instead, since the closure may still be using it when the caller
        // wakes.
        RunLoop::main().perform([self = shared_from_this(), &work, done] {
            self->runAsCurrent(work);
            std::lock_guard lock(done->mutex);
            done->done = true;
            done->condition.notify_all();
        });
        std::unique_lock lock(done->mutex);
        done->condition.wait(lock, [&] { return done->done; });
        return;
    }
    case Kind::Concurrent:
        runAsCurrent(work);
        return;
    case Kind::Serial:
        break;
    }

    // Work on a serial queue from inside the same queue would wait for itself for ever; run it
    // in place instead.
    if (isCurrent()) {
        runAsCurrent(work);
        return;
    }
    std::shared_ptr<SyncHandoff> handoff;
    {
        std::lock_guard lock(m_mutex);
        // Taking the queue directly is allowed only when nothing is ahead; otherwise the caller
        // joins the line to keep FIFO order. No drain is submitted for it, because the present
        // owner or the final resume() sees to the queue.
        if (!m_owned && m_items.empty() && m_suspendCount == 0) {
            m_owned = true;
        } else {
            handoff = std::make_shared<SyncHandoff>();
            m_items.push_back(Item { nullptr, handoff });
        }
    }
    if (handoff) {
        std::unique_lock lock(handoff->mutex);
        handoff->ready.wait(lock, [&] { return handoff->handedOver; });
    }
    // The caller's thread owns the queue now: run the work here, then let the queue go on.
    struct Release {
        DispatchQueue& queue;
        ~Release()
        {
            std::lock_guard lock(queue.m_mutex);
            queue.releaseOwnershipLocked();
        }
    } release { *this };
    runAsCurrent(work);
}

std::shared_ptr<Timer> DispatchQueue::after(double delaySeconds, std::function<void()> work)
{
    // The timer already fires on the main run loop, so main-queue work runs right there. Other
    // kinds pass through async() when due, so a serial queue places the work behind items queued
    // during the delay.
    if (m_kind == Kind::Main) {
        return RunLoop::main().performAfter(delaySeconds,
            [self = shared_from_this(), work = std::move(work)] { self->runAsCurrent(work); });
    }
    return RunLoop::main().performAfter(delaySeconds,
        [self = shared_from_this(), work = std::move(work)]() mutable { self->async(std::move(work)); });
}

void DispatchQueue::suspend()
{
    if (m_kind != Kind::Serial)
        return;
    std::lock_guard lock(m_mutex);
    ++m_suspendCount;
}

void DispatchQueue::resume()
{
    if (m_kind != Kind::Serial)
        return;
    std::lock_guard lock(m_mutex);
    if (m_suspendCount == 0)
        return;
    // When an owner is still active it finds the items itself, so a drain is started only for an
    // unowned queue. Surplus resume() calls were ignored above and cannot drive the count below
    // zero.
    if (--m_suspendCount == 0 && !m_owned && !m_items.empty()) {
        m_owned = true;
        ThreadPool::shared().submit(band(), [self = shared_from_this()] { self->drain(); });
    }
}

bool DispatchQueue::isSuspended() const
{
    std::lock_guard lock(m_mutex);
    return m_suspendCount > 0;
}

} // namespace ns
