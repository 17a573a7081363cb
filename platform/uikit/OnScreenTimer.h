#pragma once

#include <functional>
#include <memory>

#include <foundation/RunLoop.h>
#include <foundation/Timer.h>
#include <uikit/Forward.h>

namespace ui {

// A repeating tick for a view's own motion (a spinner's spokes) that runs only while the view
// can be seen (View::isShownOnScreen). Unseen, the view neither ticks nor asks for frames, so a
// started spinner inside a faded-out overlay costs an idle application nothing.
//
// While started, visibility is looked at when start() is called and at the end of every turn of
// the main run loop that ran something: whatever hides, fades or removes a view (or brings it
// back) runs in such a turn, so the tick stops and resumes in the turn of the change. Stopped,
// it holds neither timer nor turn observer.
//
// Owned by its view as a member (the tick captures the view weakly; destroying the owner stops
// everything). Not copyable or movable: the turn observer refers to it. Main thread.
class OnScreenTimer {
public:
    using Tick = std::function<void()>;

    OnScreenTimer() = default;
    OnScreenTimer(const OnScreenTimer&) = delete;
    OnScreenTimer& operator=(const OnScreenTimer&) = delete;

    // Ticks every intervalSeconds while `view` is on screen, until stop(). Restarts when started.
    void start(View& view, double intervalSeconds, Tick tick);
    void stop();
    [[nodiscard]] bool isStarted() const { return static_cast<bool>(m_tick); }
    // Started and the view is on screen now (its timer runs).
    [[nodiscard]] bool isTicking() const { return m_timer.isPending(); }

private:
    void update();

    std::weak_ptr<View> m_view;
    double m_interval { 0 };
    Tick m_tick;
    ns::RunLoop::ObserverToken m_observer;
    ns::ScopedTimer m_timer;
};

} // namespace ui
