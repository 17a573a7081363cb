/*
 * Builds a repeating timer out of one-shot firings on a dispatch queue. Creation, a restart and a
 * new interval all go through the same scheduling step, which replaces the pending firing. The
 * mutex guards the interval, the block, the pending firing and the valid flag, and is released
 * before the block runs. Invalidation is final, since later restarts return early.
 */
#include <telemetry/TFTimer.h>

#include <foundation/DispatchQueue.h>
#include <foundation/Timer.h>

std::shared_ptr<TFTimer> TFTimer::initWithInterval(double intervalSeconds, std::shared_ptr<ns::DispatchQueue> queue,
    std::function<void()> block)
{
    if (!queue || !block || !(intervalSeconds > 0))
        return nullptr;
    auto timer = std::make_shared<TFTimer>(Private {}, intervalSeconds, std::move(queue), std::move(block));
    // Scheduling has to wait until the shared pointer exists, because weak_from_this gives an
    // empty pointer inside the constructor.
    timer->restart();
    return timer;
}

TFTimer::TFTimer(Private, double intervalSeconds, std::shared_ptr<ns::DispatchQueue> queue, std::function<void()> block)
    : m_interval(intervalSeconds)
    , m_queue(std::move(queue))
    , m_block(std::move(block))
{ }

TFTimer::~TFTimer() { invalidate(); }

void TFTimer::setInterval(double intervalSeconds)
{
    {
        std::lock_guard lock(m_mutex);
        m_interval = intervalSeconds;
    }
    restart();
}

double TFTimer::interval() const
{
    std::lock_guard lock(m_mutex);
    return m_interval;
}

void TFTimer::restart()
{
    std::lock_guard lock(m_mutex);
    if (!m_valid)
        return;
    schedule();
}

// m_mutex held. One pending one-shot firing at a time; each firing schedules the next.
void TFTimer::schedule()
{
    if (m_pending)
        m_pending->invalidate();
    // The firing holds the timer weakly: it lives only as long as its owner keeps it.
    std::weak_ptr<TFTimer> weak = weak_from_this();
    m_pending = m_queue->after(m_interval, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard lock(self->m_mutex);
            if (!self->m_valid)
                return;
            // The next firing is set before the block runs, so a block that calls restart,
            // setInterval or invalidate acts on it and has the last word.
            self->schedule();
        }
        self->fire();
    });
}

void TFTimer::fire()
{
    std::function<void()> block;
    {
        std::lock_guard lock(m_mutex);
        block = m_block;
    }
    if (block)
        block();
}

void TFTimer::invalidate()
{
    // These locals outlive the lock, so whatever the block captured is destroyed after the mutex
    // is free and may call back into the timer.
    std::shared_ptr<ns::Timer> pending;
    std::function<void()> block;
    {
        std::lock_guard lock(m_mutex);
        m_valid = false;
        pending = std::move(m_pending);
        block = std::move(m_block);
    }
    if (pending)
        pending->invalidate();
}

bool TFTimer::isValid() const
{
    std::lock_guard lock(m_mutex);
    return m_valid;
}
