#include <foundation/Clock.h>

#include <foundation/Date.h>

#include <chrono>

namespace ns {

std::atomic<bool> Clock::s_virtual { false };
std::atomic<double> Clock::s_virtualNow { 0 };

double Clock::now()
{
    if (s_virtual.load(std::memory_order_acquire))
        return s_virtualNow.load(std::memory_order_acquire);
    auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceEpoch).count() - Date::kTimeIntervalSince1970;
}

double Clock::monotonic()
{
    if (s_virtual.load(std::memory_order_acquire))
        return s_virtualNow.load(std::memory_order_acquire);
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool Clock::isVirtual() { return s_virtual.load(std::memory_order_acquire); }

void Clock::useVirtual(double start)
{
    s_virtualNow.store(start, std::memory_order_release);
    s_virtual.store(true, std::memory_order_release);
}

void Clock::advanceVirtual(double seconds)
{
    if (seconds <= 0)
        return;
    double current = s_virtualNow.load(std::memory_order_acquire);
    while (!s_virtualNow.compare_exchange_weak(current, current + seconds, std::memory_order_acq_rel)) { }
}

void Clock::setVirtual(double seconds)
{
    s_virtualNow.store(seconds, std::memory_order_release);
}

void Clock::useReal() { s_virtual.store(false, std::memory_order_release); }

} // namespace ns
