/*
 * Repeats a step on a timer and counts each running timer once, however often start() or stop() is
 * called.
 */
#include <uikit/MotionTimer.h>

namespace ui {

void MotionTimer::start(std::function<void()> step)
{
    stop();
    m_running = true;
    ++s_running;
    m_timer = ns::Timer::scheduled(1.0 / 60, true, [step = std::move(step)](ns::Timer&) { step(); });
}

void MotionTimer::stop()
{
    m_timer.reset();
    if (!m_running)
        return;
    m_running = false;
    --s_running;
}

} // namespace ui
