#pragma once

#include <foundation/Date.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace ns {

class RunLoop;

// A one-shot or repeating timer that fires on the thread of the run loop it is scheduled on.
// The run loop keeps a scheduled timer alive until it is invalidated (or, for a one-shot timer,
// has fired); the owner of the timer keeps a shared pointer too and invalidates it when it goes
// away (ScopedTimer does that), so that a timer never outlives what its callback touches.
//
// A timer waits on the monotonic clock (see Clock): its interval is a duration, which a wall
// clock set back or forward does not stretch or cut. Its fire date is shown and set as a
// wall-clock date, taken as the wait until that date at the moment it is set. A repeating timer
// reschedules from its fire time, skipping intervals that have already passed (a late timer
// fires once, not once per missed interval). invalidate() may be called from any
// thread and from inside any callback, including the timer's own; it drops the callback (and
// what it captures) and the timer never fires again.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    // Makes a timer and schedules it on RunLoop::current(), first firing intervalSeconds from
    // now. A repeating timer's interval is at least 0.1 ms.
    static std::shared_ptr<Timer> scheduled(double intervalSeconds, bool repeats, Callback fire);
    // Makes an unscheduled timer (fire date: now + interval); schedule it with RunLoop::addTimer.
    static std::shared_ptr<Timer> create(double intervalSeconds, bool repeats, Callback fire);

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    void invalidate();
    [[nodiscard]] bool isValid() const { return m_valid.load(std::memory_order_acquire); }
    // The wall-clock date of the next firing, as things stand now.
    [[nodiscard]] Date fireDate() const;
    // Moves the next firing to the date, that is to the wait until it from now (reschedules on
    // its run loop when scheduled).
    void setFireDate(Date date);
    [[nodiscard]] double timeInterval() const { return m_interval; }
    [[nodiscard]] bool repeats() const { return m_repeats; }
    // The key of RunLoop::cancelPerforms; null for ordinary timers.
    [[nodiscard]] const void* target() const { return m_target; }

    // Runs the callback now, on the calling thread, without changing the schedule of a
    // repeating timer; a one-shot timer is invalidated afterwards. Does nothing when invalid.
    void fire();

private:
    friend class RunLoop;
    struct Private { };

public:
    Timer(Private, double intervalSeconds, bool repeats, Callback fire);

private:
    // The callback runs from a copy, so that invalidate() inside it is safe.
    void runCallback();

    const double m_interval;
    const bool m_repeats;
    const void* m_target { nullptr };
    std::atomic<bool> m_valid { true };
    // m_scheduled and the key are guarded by the owning loop's mutex; m_loop and m_callback by
    // m_callbackMutex (taken after the loop's mutex when both are needed).
    // Seconds of the monotonic clock.
    std::atomic<double> m_fireTime { 0 };
    std::weak_ptr<RunLoop> m_loop;
    bool m_scheduled { false };
    double m_keyTime { 0 };
    std::uint64_t m_keySerial { 0 };
    mutable std::mutex m_callbackMutex;
    Callback m_callback;
};

// Owns a timer: invalidates it on destruction and on reset, so destroying the owner cancels it.
class ScopedTimer {
public:
    ScopedTimer() = default;
    explicit ScopedTimer(std::shared_ptr<Timer> timer)
        : m_timer(std::move(timer))
    { }
    ScopedTimer(ScopedTimer&& other) noexcept = default;
    ScopedTimer& operator=(ScopedTimer&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_timer = std::move(other.m_timer);
        }
        return *this;
    }
    ScopedTimer& operator=(std::shared_ptr<Timer> timer)
    {
        reset();
        m_timer = std::move(timer);
        return *this;
    }
    ~ScopedTimer() { reset(); }

    void reset()
    {
        if (m_timer)
            m_timer->invalidate();
        m_timer.reset();
    }
    // True while it holds a timer that is still valid (pending).
    [[nodiscard]] bool isPending() const { return m_timer && m_timer->isValid(); }
    [[nodiscard]] Timer* get() const { return m_timer.get(); }
    explicit operator bool() const { return m_timer != nullptr; }

private:
    std::shared_ptr<Timer> m_timer;
};

} // namespace ns
