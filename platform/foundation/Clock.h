#pragma once

#include <atomic>

namespace ns {

// The two clocks that every reading of time in the system goes through.
//
//  - The wall clock (now()) tells the date: seconds since 2001-01-01 00:00:00 UTC as the system
//    has it. It may jump, back as well as forward (set by hand, corrected by NTP). What is tied
//    to a date reads it when it acts: midnight, a period's start, the daily copy, the status
//    bar's minute.
//  - The monotonic clock (monotonic()) measures durations: it never jumps and never goes back.
//    Every delay runs on it: run-loop timers and delayed performs, animations, idle timeouts,
//    frame pacing. A wall clock set back therefore delays nothing.
//
// By default both are the real clocks. Tests install a virtual clock, which stands still until
// advanced; ns::RunLoop then fires timers and animation frames in time order as the test moves
// time forward (RunLoop::advanceBy), so timing behaviour is deterministic and tests never sleep.
// The virtual clock has both readings: advancing moves the two together, and setVirtual() sets
// the wall time (back, the wall clock alone steps, as a real one does).
//
// Thread-safe: the virtual readings are atomics, read from any thread.
class Clock {
public:
    // The wall clock: seconds since 2001-01-01 00:00:00 UTC.
    [[nodiscard]] static double now();

    // Monotonic seconds from an arbitrary origin, for measuring durations and keying timers. With
    // the virtual clock installed it starts at the virtual wall time and moves only forward.
    [[nodiscard]] static double monotonic();

    // Replaces the system clock as the real wall clock (seconds since 2001), so that a test can
    // step it under a real run loop; the real monotonic clock stays. Null restores the system
    // clock. The source is called from any thread.
    using WallSource = double (*)();
    static void setWallSource(WallSource source);

    [[nodiscard]] static bool isVirtual();
    // Installs the virtual clock with both readings at the given time (seconds since 2001). Test
    // use only.
    static void useVirtual(double startSecondsSinceReferenceDate);
    // Moves both virtual clocks forward (never back). Prefer RunLoop::advanceBy, which also fires
    // what falls due on the way.
    static void advanceVirtual(double seconds);
    // Moves the virtual monotonic clock forward to the given reading (never back); the wall clock
    // moves as far.
    static void advanceVirtualTo(double monotonicSeconds);
    // Sets the virtual wall clock. Forward, time passes: the monotonic clock moves as far. Back,
    // only the wall clock steps back, as when the clock is set back; the monotonic one stays.
    static void setVirtual(double secondsSinceReferenceDate);
    static void useReal();

private:
    static std::atomic<bool> s_virtual;
    // The virtual monotonic reading, and the wall clock's distance from it.
    static std::atomic<double> s_virtualMonotonic;
    static std::atomic<double> s_virtualWallOffset;
    static std::atomic<WallSource> s_wallSource;
};

} // namespace ns
