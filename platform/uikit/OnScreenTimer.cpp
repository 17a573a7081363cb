#include <uikit/OnScreenTimer.h>

#include <uikit/View.h>

namespace ui {

void OnScreenTimer::start(View& view, double intervalSeconds, Tick tick)
{
    stop();
    m_view = view.sharedFromThis();
    m_interval = intervalSeconds;
    m_tick = std::move(tick);
    m_observer = ns::RunLoop::main().addTurnObserver([this] { update(); });
    update();
}

void OnScreenTimer::stop()
{
    m_observer.reset();
    m_timer.reset();
    m_tick = nullptr;
    m_view.reset();
}

void OnScreenTimer::update()
{
    auto view = m_view.lock();
    bool shown = view && view->isShownOnScreen();
    if (shown == m_timer.isPending())
        return;
    if (!shown) {
        m_timer.reset();
        return;
    }
    // The tick runs from the timer while this object lives: the timer is its member and goes
    // with it.
    m_timer = ns::Timer::scheduled(m_interval, true, [this](ns::Timer&) {
        if (m_tick) {
            auto tick = m_tick;
            tick();
        }
    });
}

} // namespace ui
