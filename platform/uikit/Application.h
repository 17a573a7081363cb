#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <foundation/RunLoop.h>
#include <foundation/Timer.h>
#include <foundation/Value.h>
#include <graphics/Forward.h>
#include <graphics/Geometry.h>
#include <uikit/Forward.h>
#include <uikit/Responder.h>
#include <uikit/Touch.h>

namespace ui {

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

// The platform's interface orientations (same values; landscape left and right are swapped
// against the device's).
enum class InterfaceOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 4, LandscapeRight = 3 };

enum class StatusBarStyle { Default = 0, BlackTranslucent = 1, BlackOpaque = 2 };

using BackgroundTaskIdentifier = std::uint64_t;
constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;

// The running application, in the manner of the platform's shared application object: the
// delegate and the life cycle (launch, active, inactive, background, terminate) with the
// platform's notifications, the windows and the key window, the status bar, opening URLs,
// the idle timer, background tasks, and the entries through which the host delivers touches,
// keys and typed text and takes frames to show.
//
// Life cycle: launch() -> Active; resignActive() -> Inactive; becomeActive() -> Active;
// enterBackground() -> Background (resigning first); enterForeground() -> Inactive -> Active;
// terminate(). Each step calls the delegate, then posts the notification (sender: the
// application).
//
// Frames: layout and drawing are coalesced to the end of each run-loop turn (a turn observer
// on the main loop). needsFrame() tells the host that something visible changed; renderFrame()
// draws the visible windows and the status bar at scale 2.
//
// Main thread, except the idle timer flag and the background tasks, which any thread may use.
class Application : public Responder {
public:
    static constexpr const char* kDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
    static constexpr const char* kDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
    static constexpr const char* kWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
    static constexpr const char* kDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
    static constexpr const char* kWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
    static constexpr const char* kWillTerminateNotification = "UIApplicationWillTerminateNotification";
    static constexpr const char* kDidReceiveMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";
    static constexpr const char* kWillChangeStatusBarOrientationNotification = "UIApplicationWillChangeStatusBarOrientationNotification";
    static constexpr const char* kDidChangeStatusBarOrientationNotification = "UIApplicationDidChangeStatusBarOrientationNotification";
    static constexpr const char* kStatusBarOrientationUserInfoKey = "UIApplicationStatusBarOrientationUserInfoKey";
    // Seconds a background task may run after the application entered the background.
    static constexpr double kBackgroundTimeAllowance = 600;

    [[nodiscard]] static Application& sharedApplication();
    [[nodiscard]] static std::shared_ptr<Application> sharedPointer();
    // Drops the application's state (windows, delegate, status bar, tasks, handlers) for the
    // next test. Test use only.
    static void resetForTesting();

    // The delegate is owned by the application for its whole life.
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
    [[nodiscard]] ApplicationDelegate* delegate() const { return m_delegate.get(); }

    // Life cycle (the host calls these).
    void launch(const ns::Value& launchOptions = {});
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();
    // How long termination waits, after cancelling every task, for the work in flight
    // (ns::BackgroundTask's count: tasks and the pool's jobs) to end.
    static constexpr double kTerminationWaitSeconds = 5;
    void terminate();
    void receiveMemoryWarning();
    [[nodiscard]] ApplicationState applicationState() const { return m_state; }
    // A URL handed to the application from outside (the host's --open-url): asks the delegate,
    // the openURL:sourceApplication:annotation: form first. Returns its answer (false when the
    // delegate implements neither).
    bool handleOpenURL(const std::string& url, const std::string& sourceApplication = {});

    // Windows (in order of level, then of being shown). The application does not own them.
    [[nodiscard]] Window* keyWindow() const { return m_keyWindow; }
    [[nodiscard]] std::vector<Window*> windows() const;
    [[nodiscard]] std::vector<Window*> visibleWindowsBackToFront() const;
    // The first responder of the key window, or null.
    [[nodiscard]] Responder* firstResponder() const;

    // Status bar.
    [[nodiscard]] InterfaceOrientation statusBarOrientation() const { return m_statusBarOrientation; }
    void setStatusBarOrientation(InterfaceOrientation orientation, bool animated = false);
    [[nodiscard]] StatusBarStyle statusBarStyle() const { return m_statusBarStyle; }
    void setStatusBarStyle(StatusBarStyle style, bool animated = false);
    [[nodiscard]] bool isStatusBarHidden() const { return m_statusBarHidden; }
    void setStatusBarHidden(bool hidden, bool animated = false);
    // In screen points; the zero rectangle when hidden.
    [[nodiscard]] cg::Rect statusBarFrame() const;
    [[nodiscard]] bool isNetworkActivityIndicatorVisible() const { return m_networkActivity; }
    void setNetworkActivityIndicatorVisible(bool visible);

    // Opening URLs elsewhere. http, https and mailto can be opened; other schemes only once
    // registered (registerURLScheme, for schemes this machine handles). openURL hands the URL
    // to the opener (by default `xdg-open`, started without waiting) and returns whether it
    // could; it never blocks.
    [[nodiscard]] bool canOpenURL(const std::string& url) const;
    bool openURL(const std::string& url);
    void registerURLScheme(const std::string& scheme);
    using URLOpener = std::function<bool(const std::string& url)>;
    // Replaces the opener (tests capture URLs instead of starting programs). Empty: xdg-open.
    void setURLOpener(URLOpener opener);

    // The idle timer (screen lock): the host keeps the screen awake while it is disabled.
    [[nodiscard]] bool isIdleTimerDisabled() const { return m_idleTimerDisabled.load(); }
    void setIdleTimerDisabled(bool disabled) { m_idleTimerDisabled.store(disabled); }

    // Background tasks: identifiers of work that wants to finish while in the background. The
    // expiration handler runs on the main thread, once, when the allowance runs out in the
    // background with the task still open; the task must still be ended by its owner.
    BackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    void endBackgroundTask(BackgroundTaskIdentifier identifier);
    [[nodiscard]] std::size_t backgroundTaskCount() const;
    // Seconds left in the background (a large number while active).
    [[nodiscard]] double backgroundTimeRemaining() const;

    // Input from the host, in screen points. One finger (the mouse): began, moved, ended or
    // cancelled. Touches go to the topmost visible window that takes them, except those that
    // begin on the shown status bar: a tap there scrolls the front window's scrolls-to-top
    // scroll view to its top (ScrollView::scrollWindowToTop), as the phone does.
    void sendTouch(TouchPhase phase, cg::Point screenPoint);
    // The platform's entry: routes a touch event to the windows of its touches.
    void sendEvent(const Event& event);
    // Text typed on the real keyboard goes to the first responder when it takes text; else each
    // character presses the control of the shown input view that has it as key equivalent (a
    // custom keypad's key, as a tap would); a character none takes goes, with the rest of the
    // text, to the text input that last had the focus in the key window, made first responder
    // again while it is on screen (Window::textInputForStrayText), so that typed text never
    // vanishes into a view that cannot show it. A space typed where no text input has the focus is
    // the Space key first (it presses an alert's focused button), and the Space key is a typed
    // space. Keys likewise: a text input takes Backspace, Delete, Space, Return (its return key,
    // as a tap on the keyboard's, unless the keys have marked a row in the list in front,
    // Window::frontList, such as a search's results walked from the search field, which Return
    // then opens: Window::returnOnRowMarkedByKeyboard; never a row of the list that holds the
    // field), the editing keys (select all, copy, cut, paste) and the caret's, the selection's
    // and undo's keys (TextInput::editingKeyPressed), so that none of them reaches a list behind
    // the field; a Select key no text input took goes on as its plain key; then a key of the input
    // view, then Escape puts a shown input view away
    // (resigning the first responder; the system keyboard excepted), then a picker that is the
    // input view (the arrows and pages turn its wheels, PickerView::keyPressed; Return puts it
    // away by resigning the first responder), then the first responder's chain, which ends in its
    // window
    // (Window::keyPressed: key equivalents, Tab); with no first responder, the key window.
    // While a view takes every input of the key window (Window::viewTakingEveryInput: a
    // progress overlay), keys and text go nowhere.
    // A key that the key window takes no press of now (Window::takesKeyPress: an alert that has
    // just come up, a held key's repeats on it) goes nowhere; `pressedAt` is the moment of the
    // press on the run loop's clock (by default now), earlier when the host handles it late.
    void sendText(const std::string& text);
    void sendKeyEvent(Key key, bool repeat = false, std::optional<double> pressedAt = std::nullopt);
    // Something shown for the next input only, such as a list's delete button that a key or a
    // click on the row's minus showed (TableView): it must never stay armed for a later key. The
    // next touch that begins, key, typed text or wheel turn, once handled, takes it away with
    // `dismiss`, unless `owner` called this again while handling it (the press that confirms, a
    // touch on the owner's rows, which the owner rules on itself). One at a time: another
    // owner's takes the one before away at once.
    void showUntilNextInput(const std::shared_ptr<Responder>& owner, std::function<void()> dismiss);
    // The distance a notch of the mouse wheel scrolls: the host sends notches in multiples of it.
    static constexpr double kWheelNotchPoints = 40;
    // The mouse wheel at a screen point: offered to the view under it and up its chain.
    void sendScrollWheel(cg::Point screenPoint, double deltaX, double deltaY);
    // While ignoring, touches are dropped (counted, as the platform's begin/end).
    void beginIgnoringInteractionEvents();
    void endIgnoringInteractionEvents();
    [[nodiscard]] bool isIgnoringInteractionEvents() const { return m_ignoringInteraction > 0; }

    // Frames: runs pending layout and drawing now (otherwise done at the end of each turn).
    void layoutAndDisplayIfNeeded();
    // Whether something on screen may have changed since the last renderFrame (animations
    // running count as changes; so does the status bar clock turning a minute).
    [[nodiscard]] bool needsFrame() const;
    void setNeedsFrame()
    {
        m_needsFrame = true;
        m_needsLayoutPass = true;
    }
    // Seconds until something on screen changes by itself with nothing else happening: the
    // status bar clock turning a minute (infinity while the status bar is hidden). Timers and
    // animations are the run loop's to tell. A host sleeps at most this long.
    [[nodiscard]] double secondsUntilClockChange() const;
    // Draws the screen (windows back to front, status bar on top) at scale 2.
    [[nodiscard]] std::shared_ptr<cg::Image> renderFrame();
    void renderFrame(cg::Context& context);
    // The visible windows' trees as text (View::describe), back to front, for tests and the
    // end-to-end driver.
    [[nodiscard]] std::string describeWindows() const;
    // Called at the end of each turn in which something visible changed (the host presents).
    void setFrameObserver(std::function<void()> observer) { m_frameObserver = std::move(observer); }

    // The panel that shows input views and the keyboard.
    [[nodiscard]] InputViewHost& inputViewHost();

    // Window bookkeeping (called by Window).
    void windowDidAppear(Window* window);
    void windowWillGo(Window* window);
    void setKeyWindow(Window* window);

    [[nodiscard]] Responder* nextResponder() const override { return nullptr; }

    Application();
    ~Application() override;

private:
    struct UntilNextInput {
        std::weak_ptr<Responder> owner;
        std::function<void()> dismiss;
    };
    // One input from the host (a touch that begins, a key, typed text, a wheel turn): what was
    // shown until the next input goes when the outermost one ends, unless its owner claimed it.
    class InputTurn;
    void beginInput();
    void endInput();
    // Whether the key window shows a view that takes every input: then no key or typed text
    // goes anywhere.
    [[nodiscard]] bool keyWindowTakesNoKeys() const;
    // The key's way through the responders (sendKeyEvent); true when something took it.
    bool deliverKey(Key key);
    // Typed text's way (sendText), within an input already begun.
    void typeText(const std::string& text);

    void post(const char* name, ns::Value userInfo = {});
    void endOfTurn();
    void expireBackgroundTasks();
    Window* windowForPoint(cg::Point screenPoint, const Event* event) const;
    void statusBarTapped();

    std::shared_ptr<ApplicationDelegate> m_delegate;
    ApplicationState m_state { ApplicationState::Inactive };
    bool m_launched { false };
    std::vector<Window*> m_windows;
    Window* m_keyWindow { nullptr };

    InterfaceOrientation m_statusBarOrientation { InterfaceOrientation::Portrait };
    StatusBarStyle m_statusBarStyle { StatusBarStyle::Default };
    bool m_statusBarHidden { false };
    bool m_networkActivity { false };

    std::set<std::string> m_registeredSchemes;
    URLOpener m_urlOpener;
    std::atomic<bool> m_idleTimerDisabled { false };

    mutable std::mutex m_tasksMutex;
    std::map<BackgroundTaskIdentifier, std::function<void()>> m_backgroundTasks;
    BackgroundTaskIdentifier m_nextTask { 1 };
    double m_backgroundSince { 0 };
    ns::ScopedTimer m_expirationTimer;

    std::shared_ptr<Touch> m_mouseTouch;
    bool m_statusBarTouched { false };
    double m_lastTapTime { -1 };
    cg::Point m_lastTapPoint;
    int m_tapCount { 0 };
    int m_ignoringInteraction { 0 };
    std::optional<UntilNextInput> m_untilNextInput;
    // Taken out of m_untilNextInput while an input is handled; dismissed at its end.
    std::optional<UntilNextInput> m_untilThisInputEnds;
    int m_inputDepth { 0 };

    std::unique_ptr<InputViewHost> m_inputViewHost;
    ns::RunLoop::ObserverToken m_turnObserver;
    bool m_needsFrame { true };
    bool m_needsLayoutPass { true };
    std::string m_lastStatusBarMinute;
    std::function<void()> m_frameObserver;
};

} // namespace ui
