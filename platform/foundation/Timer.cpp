#include <foundation/Timer.h>

#include <foundation/Clock.h>
#include <foundation/RunLoop.h>

#include <algorithm>

namespace ns {

namespace {
// The platform's floor for a repeating timer's interval.
constexpr double kMinimumRepeatInterval = 0.0001;
} // namespace

Timer::Timer(Private, double intervalSeconds, bool repeats, Callback fire)
    : m_interval(repeats ? std::max(intervalSeconds, kMinimumRepeatInterval) : std::max(intervalSeconds, 0.0))
    , m_repeats(repeats)
    , m_fireTime(Clock::monotonic() + m_interval)
    , m_callback(std::move(fire))
{ }

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::create(double intervalSeconds, bool repeats, Callback fire)
{
    return std::make_shared<Timer>(Private {}, intervalSeconds, repeats, std::move(fire));
}

std::shared_ptr<Timer> Timer::scheduled(double intervalSeconds, bool repeats, Callback fire)
{
    auto timer = create(intervalSeconds, repeats, std::move(fire));
    RunLoop::current().addTimer(timer);
    return timer;
}

void Timer::invalidate()
{
    // Keep this timer alive while it leaves its loop (the loop may hold the last reference).
    auto protector = weak_from_this().lock();
    Callback dropped;
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard lock(m_callbackMutex);
        m_valid.store(false, std::memory_order_release);
        dropped = std::move(m_callback);
        m_callback = nullptr;
        loop = m_loop.lock();
    }
    if (loop)
        loop->unscheduleTimer(*this);
    // `dropped` dies here, with no lock held: its captures may do anything in their destructors.
}

Date Timer::fireDate() const { return Date(Clock::now() + (m_fireTime.load(std::memory_order_acquire) - Clock::monotonic())); }

void Timer::setFireDate(Date date)
{
    // The date becomes a time on the monotonic clock now: a wall clock that jumps later moves
    // the date the timer stands for, not the wait.
    double fireTime = Clock::monotonic() + (date.timeIntervalSinceReferenceDate() - Clock::now());
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard lock(m_callbackMutex);
        loop = m_loop.lock();
    }
    if (loop && isValid()) {
        loop->scheduleTimer(shared_from_this(), fireTime);
        return;
    }
    m_fireTime.store(fireTime, std::memory_order_release);
}

void Timer::fire()
{
    if (!isValid())
        return;
    auto protector = weak_from_this().lock();
    runCallback();
    if (!m_repeats)
        invalidate();
}

void Timer::runCallback()
{
    Callback callback;
    {
        std::lock_guard lock(m_callbackMutex);
        if (!isValid())
            return;
        callback = m_callback;
    }
    if (callback)
        callback(*this);
}

} // namespace ns
