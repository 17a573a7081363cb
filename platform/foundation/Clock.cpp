/*
 * Keeps virtual time as one monotonic reading plus an offset, their sum being the virtual wall
 * time. While the virtual flag is set both readings come from these atomics; otherwise they come
 * from the standard clocks, or for wall time from an installed source. Advancing touches the
 * monotonic reading alone, so the wall time follows by itself.
 */
#include <foundation/Clock.h>

#include <foundation/Date.h>

#include <chrono>

namespace ns {

std::atomic<bool> Clock::s_virtual { false };
std::atomic<double> Clock::s_virtualMonotonic { 0 };
std::atomic<double> Clock::s_virtualWallOffset { 0 };
std::atomic<Clock::WallSource> Clock::s_wallSource { nullptr };

double Clock::now()
{
    if (s_virtual.load(std::memory_order_acquire))
        return s_virtualMonotonic.load(std::memory_order_acquire) + s_virtualWallOffset.load(std::memory_order_acquire);
    if (auto source = s_wallSource.load(std::memory_order_acquire))
        return source();
    auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceEpoch).count() - Date::kTimeIntervalSince1970;
}

double Clock::monotonic()
{
    if (s_virtual.load(std::memory_order_acquire))
        return s_virtualMonotonic.load(std::memory_order_acquire);
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Clock::setWallSource(WallSource source) { s_wallSource.store(source, std::memory_order_release); }

bool Clock::isVirtual() { return s_virtual.load(std::memory_order_acquire); }

void Clock::useVirtual(double start)
{
    s_virtualMonotonic.store(start, std::memory_order_release);
    s_virtualWallOffset.store(0, std::memory_order_release);
    // Stored last, so a thread that sees the flag set also sees the readings stored above.
    s_virtual.store(true, std::memory_order_release);
}

void Clock::advanceVirtual(double seconds)
{
    if (seconds <= 0)
        return;
    double current = s_virtualMonotonic.load(std::memory_order_acquire);
    // A failed exchange reloads current, so advances made by two threads at once add up.
    while (!s_virtualMonotonic.compare_exchange_weak(current, current + seconds, std::memory_order_acq_rel)) { }
}

void Clock::advanceVirtualTo(double monotonicSeconds)
{
    double current = s_virtualMonotonic.load(std::memory_order_acquire);
    // The target is compared again after each failed exchange, so a further reading set by another
    // thread stays.
    while (current < monotonicSeconds && !s_virtualMonotonic.compare_exchange_weak(current, monotonicSeconds, std::memory_order_acq_rel)) {
    }
}

void Clock::setVirtual(double seconds)
{
    double offset = s_virtualWallOffset.load(std::memory_order_acquire);
    double monotonic = s_virtualMonotonic.load(std::memory_order_acquire);
    // After useVirtual(100), setVirtual(40) makes the offset -60; setVirtual(50) then moves the
    // monotonic reading to 110.
    if (seconds - offset >= monotonic) {
        advanceVirtualTo(seconds - offset);
        return;
    }
    s_virtualWallOffset.store(seconds - monotonic, std::memory_order_release);
}

void Clock::useReal() { s_virtual.store(false, std::memory_order_release); }

} // namespace ns
