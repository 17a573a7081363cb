#pragma once

#include <functional>

#include <foundation/Timer.h>

namespace ui {

// The 60 Hz timer of a view that moves by itself outside the animation engine (a switch's knob
// sliding, a progress bar's fill), counted as motion while it runs, so that whoever waits for
// a still screen (the driver's settle) waits for it as for an animation.
//
// Owned by its view as a member; destroying it stops it. stop() may be called from inside the
// step. Main thread.
class MotionTimer {
public:
    MotionTimer() = default;
    MotionTimer(const MotionTimer&) = delete;
    MotionTimer& operator=(const MotionTimer&) = delete;
    ~MotionTimer() { stop(); }

    // Calls `step` 60 times a second until stop(); starting again replaces the step.
    void start(std::function<void()> step);
    void stop();
    [[nodiscard]] bool isRunning() const { return m_running; }
    // Whether any motion timer runs now.
    [[nodiscard]] static bool anyRunning() { return s_running > 0; }

private:
    ns::ScopedTimer m_timer;
    bool m_running { false };
    static inline int s_running { 0 };
};

} // namespace ui
