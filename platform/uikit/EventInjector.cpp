/*
 * Plays taps, drags, typing, keys and wheel turns into the shared application and lets the main
 * run loop work in between. Every gesture ends by running what is pending, so that work queued by
 * the input is handled before the call returns. Time passes only through wait, which drag, tap and
 * settle share, so they behave alike under the virtual and the real clock.
 */
#include <uikit/EventInjector.h>

#include <uikit/ScrollView.h>

#include <algorithm>
#include <cmath>

#include <foundation/Clock.h>
#include <foundation/RunLoop.h>
#include <uikit/Animator.h>
#include <uikit/Application.h>
#include <uikit/MotionTimer.h>
#include <uikit/Touch.h>

namespace ui {

namespace {

constexpr double kTapHoldSeconds = 0.05;
constexpr double kStepSeconds = 1.0 / 60;

} // namespace

void EventInjector::wait(double seconds)
{
    // Negative durations count as zero in both branches.
    ns::RunLoop& loop = ns::RunLoop::main();
    if (ns::Clock::isVirtual()) {
        loop.advanceBy(std::max(0.0, seconds));
    } else {
        loop.runUntilDate(ns::Date(ns::Clock::now() + std::max(0.0, seconds)));
    }
}

void EventInjector::tap(cg::Point point)
{
    Application& application = Application::sharedApplication();
    application.sendTouch(TouchPhase::Began, point);
    wait(kTapHoldSeconds);
    application.sendTouch(TouchPhase::Ended, point);
    ns::RunLoop::main().runPending();
}

void EventInjector::drag(cg::Point from, cg::Point to, double seconds)
{
    Application& application = Application::sharedApplication();
    application.sendTouch(TouchPhase::Began, from);
    // Rounded up, with at least one step: 0.04 s is 2.4 steps, so 3 moves 0.0133 s apart. A drag
    // of zero seconds still sends one move, straight to the end point.
    int steps = std::max(1, static_cast<int>(std::ceil(seconds / kStepSeconds)));
    for (int i = 1; i <= steps; ++i) {
        wait(seconds / steps);
        double t = static_cast<double>(i) / steps;
        application.sendTouch(TouchPhase::Moved, { from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t });
    }
    application.sendTouch(TouchPhase::Ended, to);
    ns::RunLoop::main().runPending();
}

void EventInjector::type(const std::string& text)
{
    Application& application = Application::sharedApplication();
    // One character at a time, as keys arrive; a newline is the Return key.
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the UTF-8 character: 0xC3 >> 5 is 6, so two bytes. A
        // stray continuation byte goes alone, so the loop always advances.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        std::string character = text.substr(i, length);
        i += length;
        if (character == "\n")
            application.sendKeyEvent(Key::Return);
        else
            application.sendText(character);
        ns::RunLoop::main().runPending();
    }
}

void EventInjector::key(Key key)
{
    Application::sharedApplication().sendKeyEvent(key);
    ns::RunLoop::main().runPending();
}

void EventInjector::wheel(cg::Point point, int notches)
{
    Application::sharedApplication().sendScrollWheel(point, 0, notches * Application::kWheelNotchPoints);
    ns::RunLoop::main().runPending();
}

void EventInjector::settle(double limitSeconds)
{
    // Counts the time asked for, not measured time. The limit is tested before each step of 0.1 s,
    // so it can be passed by part of a step.
    double waited = 0;
    ns::RunLoop::main().runPending();
    // Scroll views decelerate and spring back, switches and progress bars slide, on their own
    // timers, outside the animator.
    while ((Animator::shared().hasRunningAnimations() || ScrollView::anyInMotion() || MotionTimer::anyRunning()) && waited < limitSeconds) {
        wait(0.1);
        waited += 0.1;
    }
    ns::RunLoop::main().runPending();
}

} // namespace ui
