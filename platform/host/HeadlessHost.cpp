/*
 * Runs the application without a window, for callers that act as the user. Most actions launch the
 * application if that has not happened, feed it an input or a change of state, and run the main
 * loop's pending work before they return. Time comes from a virtual clock, which wait(), drag()
 * and settle() move forward, while work on other threads is waited for in real time. The
 * application, the run loop and the clock belong to the process, so the destructor puts them back
 * for the next host.
 */
#include <host/HeadlessHost.h>

#include <chrono>
#include <cmath>
#include <mutex>

#include <foundation/BackgroundTask.h>
#include <foundation/Clock.h>
#include <foundation/RunLoop.h>
#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <host/Presentation.h>
#include <uikit/Animator.h>
#include <uikit/Application.h>
#include <uikit/ApplicationDelegate.h>
#include <uikit/Device.h>
#include <uikit/EventInjector.h>
#include <uikit/MotionTimer.h>
#include <uikit/Screen.h>
#include <uikit/ScrollView.h>
#include <uikit/Window.h>

namespace host {

namespace {

constexpr const char* kErrorDomain = "host.HeadlessHost";

// Guards the check below, which may be replaced while another thread asks for it.
std::mutex s_checkMutex;
std::function<bool()> s_workInFlight;

bool workInFlight()
{
    std::function<bool()> check;
    {
        // The check is copied under the lock and called after it is released, so a slow check
        // blocks nobody and one that sets a new check does not deadlock.
        std::lock_guard lock(s_checkMutex);
        check = s_workInFlight;
    }
    // The one count of background work (tasks and pool jobs), which the quit waits on too; the
    // check adds what is not background work (network transfers).
    return ns::BackgroundTask::runningCount() > 0 || (check && check());
}

// Something on screen moves by itself: an animation, a scroll view or picker wheel that
// decelerates, springs back or scrolls to a row, a switch or progress bar that slides.
bool inMotion() { return ui::Animator::shared().hasRunningAnimations() || ui::ScrollView::anyInMotion() || ui::MotionTimer::anyRunning(); }

// How long a tap stays down, in virtual seconds.
constexpr double kTapHoldSeconds = 0.05;
// The virtual time between two moves of a drag, and also the step by which settle() advances
// animations.
constexpr double kDragStepSeconds = 1.0 / 60;

} // namespace

void HeadlessHost::setWorkInFlightCheck(std::function<bool()> check)
{
    std::lock_guard lock(s_checkMutex);
    s_workInFlight = std::move(check);
}

HeadlessHost::HeadlessHost(DelegateFactory factory, ns::Value launchOptions)
    : m_factory(std::move(factory))
    , m_launchOptions(std::move(launchOptions))
{
    // A virtual clock that is already there is kept. The flag makes the destructor restore the
    // real clock only if this host replaced it.
    if (!ns::Clock::isVirtual()) {
        ns::Clock::useVirtual(ns::Clock::now());
        m_installedClock = true;
    }
}

HeadlessHost::~HeadlessHost()
{
    // The quit comes first, while the delegate and windows still exist for it. A host that was not
    // launched skips it.
    if (m_launched && !m_terminated)
        terminate();
    // The application is the process's one shared object: leave it as the next host (or test)
    // expects to find it, without this run's windows, delegate or state.
    ui::Application::resetForTesting();
    // Comes after the reset, so that anything the reset itself queued is dropped as well.
    ns::RunLoop::main().discardPendingWork();
    if (m_installedClock)
        ns::Clock::useReal();
}

ui::Application& HeadlessHost::application() const { return ui::Application::sharedApplication(); }

void HeadlessHost::runPending() { ns::RunLoop::main().runPending(); }

void HeadlessHost::launch()
{
    if (m_launched)
        return;
    // Set before the delegate is made, so a call back into this host during the launch does not
    // start a second one.
    m_launched = true;
    ui::Application& app = application();
    if (m_factory)
        app.setDelegate(m_factory());
    app.launch(m_launchOptions);
    runPending();
}

cg::Point HeadlessHost::screenPoint(double x, double y) const
{
    return Presentation::screenPoint({ x, y }, application().statusBarOrientation());
}

void HeadlessHost::tap(double x, double y)
{
    // The launch comes before the point is converted, because it may settle the orientation that
    // the conversion reads.
    launch();
    // The same shape as EventInjector::tap, in shown points.
    cg::Point point = screenPoint(x, y);
    application().sendTouch(ui::TouchPhase::Began, point);
    runPending();
    // Runs whatever falls due while the finger is down, such as a timer that waits for a touch to
    // rest.
    wait(kTapHoldSeconds);
    application().sendTouch(ui::TouchPhase::Ended, point);
    runPending();
}

void HeadlessHost::drag(double x1, double y1, double x2, double y2, double seconds)
{
    launch();
    seconds = std::max(0.0, seconds);
    // Rounds up to steps of at most 1/60 s: half a second gives 30, and 0.02 s gives two of 0.01
    // s. The small margin keeps rounding from making 31 out of 30, and a drag of no duration still
    // has one move.
    int steps = std::max(1, static_cast<int>(std::ceil(seconds / kDragStepSeconds - 1e-9)));
    application().sendTouch(ui::TouchPhase::Began, screenPoint(x1, y1));
    runPending();
    for (int i = 1; i <= steps; ++i) {
        wait(seconds / steps);
        // Runs from 1/steps to 1, so the last move lands on the end point: from 10 to 110 in four
        // steps, x is 35, 60, 85 and 110.
        double t = static_cast<double>(i) / steps;
        application().sendTouch(ui::TouchPhase::Moved, screenPoint(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t));
        runPending();
    }
    application().sendTouch(ui::TouchPhase::Ended, screenPoint(x2, y2));
    runPending();
}

void HeadlessHost::type(const std::string& text)
{
    launch();
    ui::EventInjector::type(text);
}

void HeadlessHost::key(ui::Key key)
{
    launch();
    ui::EventInjector::key(key);
}

void HeadlessHost::wheel(double x, double y, int notches)
{
    launch();
    ui::EventInjector::wheel(screenPoint(x, y), notches);
}

// Looks a name up without regard to case, so "Ctrl+C" gives Copy. The modifiers must stand in the
// table's order: "shift+ctrl+z" is not found.
std::optional<ui::Key> HeadlessHost::keyNamed(const std::string& name)
{
    static const std::pair<const char*, ui::Key> names[] = {
        { "return", ui::Key::Return },
        { "enter", ui::Key::Return },
        { "backspace", ui::Key::Backspace },
        { "tab", ui::Key::Tab },
        { "space", ui::Key::Space },
        { "escape", ui::Key::Escape },
        { "left", ui::Key::Left },
        { "right", ui::Key::Right },
        { "up", ui::Key::Up },
        { "down", ui::Key::Down },
        { "delete", ui::Key::Delete },
        { "home", ui::Key::Home },
        { "end", ui::Key::End },
        { "pageup", ui::Key::PageUp },
        { "pagedown", ui::Key::PageDown },
        { "shift+tab", ui::Key::BackTab },
        { "ctrl+a", ui::Key::SelectAll },
        { "ctrl+c", ui::Key::Copy },
        { "ctrl+x", ui::Key::Cut },
        { "ctrl+v", ui::Key::Paste },
        { "ctrl+s", ui::Key::Save },
        { "ctrl+n", ui::Key::New },
        { "ctrl+t", ui::Key::Toggle },
        { "ctrl+e", ui::Key::Edit },
        { "ctrl+k", ui::Key::Accounts },
        { "ctrl+return", ui::Key::Send },
        { "ctrl+pagedown", ui::Key::NextTab },
        { "ctrl+pageup", ui::Key::PreviousTab },
        { "ctrl+left", ui::Key::WordLeft },
        { "ctrl+right", ui::Key::WordRight },
        { "ctrl+home", ui::Key::TextStart },
        { "ctrl+end", ui::Key::TextEnd },
        { "shift+left", ui::Key::SelectLeft },
        { "shift+right", ui::Key::SelectRight },
        { "shift+up", ui::Key::SelectUp },
        { "shift+down", ui::Key::SelectDown },
        { "shift+home", ui::Key::SelectHome },
        { "shift+end", ui::Key::SelectEnd },
        { "ctrl+shift+left", ui::Key::SelectWordLeft },
        { "ctrl+shift+right", ui::Key::SelectWordRight },
        { "ctrl+shift+home", ui::Key::SelectTextStart },
        { "ctrl+shift+end", ui::Key::SelectTextEnd },
        { "ctrl+z", ui::Key::Undo },
        { "ctrl+shift+z", ui::Key::Redo },
        { "ctrl+y", ui::Key::Redo },
    };
    std::string lower;
    // The cast to unsigned matters, as tolower is undefined for a negative char.
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [known, key] : names) {
        if (lower == known)
            return key;
    }
    return std::nullopt;
}

void HeadlessHost::wait(double seconds)
{
    launch();
    // Moves the virtual clock, so a long wait costs no real time by itself. A negative time counts
    // as 0.
    ns::RunLoop::main().advanceBy(std::max(0.0, seconds));
}

// Returns true once nothing moves, no background work runs and the queue is empty, and false when
// the limit runs out.
bool HeadlessHost::settle(double limitSeconds)
{
    launch();
    ns::RunLoop& loop = ns::RunLoop::main();
    double virtualSpent = 0;
    // The limit applies to virtual and to real time separately. With a limit of 2, an endless
    // animation gives up after about 120 steps, however fast they run, and a stuck thread after
    // two real seconds.
    auto realDeadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    for (;;) {
        loop.runPending();
        bool animating = inMotion();
        bool busy = workInFlight();
        if (!animating && !busy && loop.pendingTaskCount() == 0)
            return true;
        if (virtualSpent >= limitSeconds || std::chrono::steady_clock::now() >= realDeadline)
            return false;
        // Motion goes first, even when threads are busy too: it depends on the virtual clock,
        // which would stand still during a real wait.
        if (animating) {
            loop.advanceBy(kDragStepSeconds);
            virtualSpent += kDragStepSeconds;
        } else {
            // Threads answer in real time: wait for what they post, a little at a time.
            loop.runOnce(0.01);
        }
    }
}

// Unlike settle(), this pays no heed to animations, so it can return true while something on
// screen is still in mid-motion.
bool HeadlessHost::drain(double limitSeconds)
{
    launch();
    ns::RunLoop& loop = ns::RunLoop::main();
    auto realDeadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    for (;;) {
        loop.runPending();
        // Work in flight first: a job that ends has queued its answer before it stops counting,
        // so a quiet background read before the queue means the queue holds every answer.
        bool busy = workInFlight();
        if (!busy && loop.pendingTaskCount() == 0)
            return true;
        // Tested after the quiet check, so a limit of 0 still answers true when there is nothing
        // to wait for.
        if (std::chrono::steady_clock::now() >= realDeadline)
            return false;
        // A real wait for what the threads post; the virtual clock stays where it is.
        loop.runOnce(0.01);
    }
}

void HeadlessHost::rotate(Orientation orientation)
{
    launch();
    // Any orientation other than Left and Right ends up as Portrait.
    ui::DeviceOrientation device = ui::DeviceOrientation::Portrait;
    if (orientation == Orientation::Left)
        device = ui::DeviceOrientation::LandscapeLeft;
    else if (orientation == Orientation::Right)
        device = ui::DeviceOrientation::LandscapeRight;
    ui::Device::currentDevice().setOrientation(device);
    runPending();
}

void HeadlessHost::background()
{
    launch();
    application().enterBackground();
    runPending();
}

void HeadlessHost::foreground()
{
    launch();
    application().enterForeground();
    runPending();
}

bool HeadlessHost::openURL(const std::string& url)
{
    launch();
    bool answer = application().handleOpenURL(url);
    runPending();
    return answer;
}

// Does not launch by itself, so the date can be set before the application starts.
void HeadlessHost::setNow(ns::Date date)
{
    double delta = date.timeIntervalSinceReferenceDate() - ns::Clock::now();
    // Going forward passes through the run loop: from 100 to 160 it advances by 60 seconds. Going
    // back to 40 cannot be done that way, so the clock is set directly.
    if (delta >= 0) {
        ns::RunLoop::main().advanceBy(delta);
        return;
    }
    ns::Clock::setVirtual(date.timeIntervalSinceReferenceDate());
    if (m_launched)
        runPending();
}

void HeadlessHost::terminate()
{
    // A host that was not launched yet is launched here, so the application goes through a full
    // start before its quit.
    launch();
    if (m_terminated)
        return;
    // Set before the quit, so a nested call returns at once and the destructor does not quit a
    // second time.
    m_terminated = true;
    // The quit ends there: it drops what was left queued, and nothing is run after it.
    application().terminate();
}

std::shared_ptr<cg::Image> HeadlessHost::screenshot()
{
    // The reason for a failed drawing is dropped here; writeScreenshot() is the way to learn of
    // it.
    std::optional<std::string> failure;
    return shownFrame(failure);
}

std::shared_ptr<cg::Image> HeadlessHost::shownFrame(std::optional<std::string>& failure)
{
    launch();
    // Work already queued may still change what is shown, so it runs before the frame is drawn.
    runPending();
    auto imageContext = cg::ImageContext::begin(ui::Screen::mainScreen().bounds().size, true, ui::Screen::mainScreen().scale());
    application().renderFrame(imageContext->context());
    // Read before the image is taken out of its context.
    failure = imageContext->context().failure();
    auto frame = imageContext->takeImage();
    // Uses the same status bar orientation as screenPoint(), so the picture and the coordinates
    // given to tap() and drag() follow one orientation.
    return Presentation::present(frame, application().statusBarOrientation());
}

ns::Status HeadlessHost::writeScreenshot(const std::filesystem::path& path)
{
    std::optional<std::string> failure;
    auto image = shownFrame(failure);
    // The result is kept until the frame is judged: when both the drawing and the writing fail,
    // the drawing is the error returned.
    auto written = image->writePNG(path.string());
    // The picture of a failed frame is still written, for the one who looks into it.
    if (failure)
        return ns::Error::make(kErrorDomain, 1, "the frame could not be drawn (" + *failure + ")");
    return written;
}

// Joins the windows' descriptions in drawing order, so the frontmost window comes last. It neither
// launches nor runs pending work, so it shows the state as it stands.
std::string HeadlessHost::tree() const
{
    std::string text;
    for (ui::Window* window : application().visibleWindowsBackToFront())
        text += window->describe();
    return text;
}

} // namespace host
