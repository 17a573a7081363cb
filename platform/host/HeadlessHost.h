#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <foundation/Date.h>
#include <foundation/Error.h>
#include <foundation/Value.h>
#include <graphics/Forward.h>
#include <uikit/Forward.h>
#include <uikit/Responder.h>

namespace host {

using DelegateFactory = std::function<std::shared_ptr<ui::ApplicationDelegate>()>;

// The application and its main run loop without a window, on the virtual clock: what the
// tests of whole screens and the end-to-end driver (ulvenka-drive) stand on. Input goes in
// through the same entries the window uses; time moves only when asked (wait, settle, and
// the short presses and drags, which spread their steps over virtual time at 60 per second).
//
// Points are those of the shown picture: the screen's 320 x 480 in portrait, 480 x 320 while
// the interface is in landscape (see Presentation), so a tap lands where the screenshot shows.
//
// The application launches on first use (launch(), or the first input), so setNow() before it
// fixes the moment of launch. One host at a time (the application is the process's one shared
// object); the destructor terminates a launched application and leaves the shared application
// clean for the next host. Main thread only.
class HeadlessHost {
public:
    enum class Orientation { Left, Right, Portrait };

    // Installs the virtual clock (at the real time now) unless a virtual clock runs already.
    explicit HeadlessHost(DelegateFactory factory, ns::Value launchOptions = {});
    ~HeadlessHost();
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    // Makes the delegate and launches the application (once); runs what launching posted.
    void launch();
    [[nodiscard]] bool isLaunched() const { return m_launched; }
    [[nodiscard]] ui::Application& application() const;

    void tap(double x, double y);
    void drag(double x1, double y1, double x2, double y2, double seconds);
    // Text to the first responder, a character at a time; "\n" is the Return key.
    void type(const std::string& text);
    void key(ui::Key key);
    // Notches of the mouse wheel over a point: positive toward the user, as the window's wheel.
    void wheel(double x, double y, int notches);
    // The key for a name of the script ("return", "backspace", "tab", "escape", "left", ...,
    // and the desktop's shortcuts "shift+tab", "ctrl+a", "ctrl+c", "ctrl+x", "ctrl+v").
    [[nodiscard]] static std::optional<ui::Key> keyNamed(const std::string& name);
    // Lets virtual time pass, firing timers and animation frames on the way.
    void wait(double seconds);
    // Runs until no animation runs, no scroll view or picker wheel moves, no task is posted and
    // the background is quiet (ns::BackgroundTask::runningCount() is 0, the one count the quit
    // waits on too, and the work-in-flight check, if any, is quiet); bounded by limitSeconds (virtual seconds while animating, real
    // seconds while waiting for threads). Returns whether it came to rest.
    bool settle(double limitSeconds = 10);
    // Waits, without moving the virtual clock, until the background is quiet (as for settle)
    // and no answer it posted is left to run on the main loop; timers due now fire, later ones
    // wait. Bounded by limitSeconds of real time. Returns whether it came to rest.
    bool drain(double limitSeconds = 10);
    // Turns the device (with its orientation notification); portrait turns it back.
    void rotate(Orientation orientation);
    // The phone's home button and back: resign active, enter background; enter foreground,
    // become active.
    void background();
    void foreground();
    // Delivers a URL as the window's --open-url does. Returns the delegate's answer.
    bool openURL(const std::string& url);
    // Moves the virtual clock to the date (forward through the timers on the way; backward it
    // is set, and timers keep their dates).
    void setNow(ns::Date date);
    // Terminates the application (launching it first if it never ran). Once.
    void terminate();

    // The screen as shown (turned while the interface is in landscape), at the screen's scale
    // (2 unless set otherwise).
    [[nodiscard]] std::shared_ptr<cg::Image> screenshot();
    // Writes the screenshot as a PNG; fails also when the frame's drawing context ended in an
    // error (the picture, written all the same, then misses what came after the failure).
    [[nodiscard]] ns::Status writeScreenshot(const std::filesystem::path& path);
    // The view trees of the visible windows, back to front (View::describe() of each).
    [[nodiscard]] std::string tree() const;

    // Work in flight that is not background work (ns::BackgroundTask's count already holds every
    // task and pool job): the driver's network transfers, whose answers arrive in real time while
    // the script's clock stands still. A check that answers true while such work is in flight;
    // settle() and drain() wait for it too, the quit does not. Empty by default.
    static void setWorkInFlightCheck(std::function<bool()> check);

private:
    [[nodiscard]] cg::Point screenPoint(double x, double y) const;
    // The screenshot, and why its frame's drawing failed when it did.
    [[nodiscard]] std::shared_ptr<cg::Image> shownFrame(std::optional<std::string>& failure);
    void runPending();

    DelegateFactory m_factory;
    ns::Value m_launchOptions;
    bool m_launched { false };
    bool m_terminated { false };
    bool m_installedClock { false };
};

} // namespace host
