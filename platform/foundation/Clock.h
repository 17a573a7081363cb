#pragma once

#include <atomic>

namespace ns {

// The one clock that every "now" of the system reads (dates, timers, animations, timeouts).
// By default it is the real clock. Tests install a virtual clock, which stands still until
// advanced; ns::RunLoop then fires timers and animation frames in time order as the test moves
// time forward (RunLoop::advanceBy), so timing behaviour is deterministic and tests never sleep.
//
// Thread-safe: the virtual time is an atomic, read from any thread.
class Clock {
public:
    // Seconds since 2001-01-01 00:00:00 UTC.
    [[nodiscard]] static double now();

    // Monotonic seconds for measuring durations (idle timeouts, frame pacing). With the virtual
    // clock installed this is the virtual time as well.
    [[nodiscard]] static double monotonic();

    [[nodiscard]] static bool isVirtual();
    // Installs the virtual clock at the given time (seconds since 2001). Test use only.
    static void useVirtual(double startSecondsSinceReferenceDate);
    // Moves the virtual clock forward (never back). Prefer RunLoop::advanceBy, which also fires
    // what falls due on the way.
    static void advanceVirtual(double seconds);
    static void setVirtual(double secondsSinceReferenceDate);
    static void useReal();

private:
    static std::atomic<bool> s_virtual;
    static std::atomic<double> s_virtualNow;
};

} // namespace ns
