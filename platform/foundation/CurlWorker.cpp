/*
 * Drives HTTP transfers on one libcurl multi handle. add() and cancel() only queue a request under
 * the mutex and wake the worker; step() then takes the queues in, lets libcurl run, ends transfers
 * that are done or idle too long, and waits for the next event. The shared worker's thread and
 * runUntilIdle() on a caller's thread both loop over step(). m_active belongs to the thread
 * running that loop, so it is used without the lock.
 */
#include <foundation/CurlWorker.h>

#include <foundation/Clock.h>
#include <foundation/CurlLibrary.h>
#include <foundation/CurlTransfer.h>
#include <foundation/Thread.h>

#include <algorithm>
#include <cmath>

namespace ns {

namespace {

constexpr int kIdleWaitMilliseconds = 60 * 1000;
// Moving the virtual clock does not wake a poll that waits in real time, hence the short wait.
constexpr int kVirtualClockPollMilliseconds = 5;

} // namespace

CurlWorker& CurlWorker::shared()
{
    static CurlWorker worker;
    static std::once_flag started;
    // The thread starts here and not in the constructor, so private workers stay without one.
    std::call_once(started, [] { worker.startThread(); });
    return worker;
}

// Made only for a transfer, which has loaded the library.
CurlWorker::CurlWorker() { m_multi = curl().multiInit(); }

CurlWorker::~CurlWorker()
{
    m_stopping = true;
    curl().multiWakeup(m_multi);
    // The thread must be gone before m_active is touched below; a private worker has none to join.
    if (m_thread.joinable())
        m_thread.join();
    // libcurl wants easy handles taken out of the multi handle before either is cleaned up.
    for (auto& transfer : m_active) {
        curl().multiRemoveHandle(m_multi, transfer->handle());
        transfer->abandon();
    }
    m_active.clear();
    {
        std::lock_guard lock(m_mutex);
        for (auto& transfer : m_pendingAdds)
            transfer->abandon();
        m_pendingAdds.clear();
        m_pendingCancels.clear();
    }
    curl().multiCleanup(m_multi);
}

void CurlWorker::startThread()
{
    m_thread = Thread::spawn("URLConnection", [this] {
        while (!m_stopping.load())
            step(true);
    });
}

void CurlWorker::add(std::shared_ptr<CurlTransfer> transfer)
{
    {
        std::lock_guard lock(m_mutex);
        m_pendingAdds.push_back(std::move(transfer));
    }
    curl().multiWakeup(m_multi);
}

void CurlWorker::cancel(const std::shared_ptr<CurlTransfer>& transfer)
{
    {
        std::lock_guard lock(m_mutex);
        m_pendingCancels.push_back(transfer);
    }
    curl().multiWakeup(m_multi);
}

std::size_t CurlWorker::activeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_pendingAdds.size() + m_activeCount.load();
}

void CurlWorker::takeRequests()
{
    std::vector<std::shared_ptr<CurlTransfer>> adds;
    std::vector<std::shared_ptr<CurlTransfer>> cancels;
    {
        // Only the swap needs the lock; finish() below calls into a sink, which must be free to
        // call add() or cancel().
        std::lock_guard lock(m_mutex);
        adds.swap(m_pendingAdds);
        cancels.swap(m_pendingCancels);
        // Counted before the lock is released, so activeCount() sees no gap: 2 pending and 1
        // active read as 3 before and after.
        m_activeCount += adds.size();
    }
    for (auto& transfer : adds) {
        // A transfer cancelled before the worker saw it never starts.
        if (std::find(cancels.begin(), cancels.end(), transfer) != cancels.end()) {
            transfer->abandon();
            --m_activeCount;
            continue;
        }
        transfer->markActivity();
        if (curl().multiAddHandle(m_multi, transfer->handle()) != CURLM_OK) {
            // The sink still gets its final event, though the transfer never enters m_active.
            transfer->finish(CURLE_FAILED_INIT);
            --m_activeCount;
            continue;
        }
        m_active.push_back(std::move(transfer));
    }
    for (auto& transfer : cancels) {
        if (std::find(m_active.begin(), m_active.end(), transfer) == m_active.end())
            continue;
        remove(transfer);
        transfer->abandon();
    }
}

// Callers pass a pointer of their own, not an element of m_active, which the erase would shift or
// destroy.
void CurlWorker::remove(const std::shared_ptr<CurlTransfer>& transfer)
{
    curl().multiRemoveHandle(m_multi, transfer->handle());
    if (std::erase(m_active, transfer) > 0)
        --m_activeCount;
}

void CurlWorker::step(bool mayWaitLong)
{
    takeRequests();

    int running = 0;
    curl().multiPerform(m_multi, &running);

    int queued = 0;
    while (CURLMsg* message = curl().multiInfoRead(m_multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        auto it = std::find_if(m_active.begin(), m_active.end(), [&](auto& t) { return t->handle() == message->easy_handle; });
        if (it == m_active.end())
            continue;
        auto transfer = *it; // keep it alive across remove()
        // The last event is out before the transfer stops counting as active.
        transfer->finish(message->data.result);
        remove(transfer);
    }

    // Idle time-outs: no byte moved for the request's timeout interval.
    double now = Clock::monotonic();
    double nextDeadline = INFINITY;
    // Walks a copy, because remove() erases from m_active.
    for (auto transfer : std::vector(m_active)) {
        double deadline = transfer->lastActivity() + transfer->idleTimeout();
        if (now >= deadline) {
            transfer->finishTimedOut();
            remove(transfer);
        } else {
            nextDeadline = std::min(nextDeadline, deadline);
        }
    }

    long curlTimeout = -1;
    curl().multiTimeout(m_multi, &curlTimeout);
    int waitMs = mayWaitLong ? kIdleWaitMilliseconds : 100;
    if (curlTimeout >= 0)
        waitMs = std::min<long>(waitMs, curlTimeout);
    // Real waits are rounded up so the worker does not wake just short of the deadline: 0.0004 s
    // left gives 1 ms, not 0.
    if (nextDeadline != INFINITY) {
        if (Clock::isVirtual())
            waitMs = std::min(waitMs, kVirtualClockPollMilliseconds);
        else
            waitMs = std::min(waitMs, static_cast<int>(std::ceil((nextDeadline - now) * 1000.0)));
    }
    {
        // A sink event above may have queued work; requests that come later end the poll through
        // multiWakeup.
        std::lock_guard lock(m_mutex);
        if (!m_pendingAdds.empty() || !m_pendingCancels.empty())
            waitMs = 0;
    }
    if (waitMs > 0)
        curl().multiPoll(m_multi, nullptr, 0, waitMs, nullptr);
}

void CurlWorker::runUntilIdle()
{
    while (activeCount() > 0)
        step(false);
}

} // namespace ns
