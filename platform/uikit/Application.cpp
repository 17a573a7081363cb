#include <uikit/Application.h>
#include <uikit/Control.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <foundation/BackgroundTask.h>
#include <foundation/Clock.h>
#include <foundation/NotificationCenter.h>
#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <uikit/Animator.h>
#include <uikit/ApplicationDelegate.h>
#include <uikit/Compositor.h>
#include <uikit/Event.h>
#include <uikit/InputViewHost.h>
#include <uikit/Pasteboard.h>
#include <uikit/PickerView.h>
#include <uikit/Screen.h>
#include <uikit/ScrollView.h>
#include <uikit/StatusBar.h>
#include <uikit/TextInput.h>
#include <uikit/Window.h>

namespace ui {

namespace {

// Two taps within this time and distance make a double tap.
constexpr double kMultiTapSeconds = 0.35;
constexpr double kMultiTapDistance = 10;

std::shared_ptr<Application>& instance()
{
    // Never destroyed: windows and views that die during exit still reach it.
    static auto* application = new std::shared_ptr<Application>(std::make_shared<Application>());
    return *application;
}

std::string schemeOf(const std::string& url)
{
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return {};
    std::string scheme = url.substr(0, colon);
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
    }
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

// Starts `xdg-open url` detached (the grandchild of a child that exits at once, so nothing is
// left to reap and nothing waits for the program).
bool spawnOpener(const std::string& url)
{
    std::string program = "xdg-open";
    std::vector<char*> argv { program.data(), const_cast<char*>(url.c_str()), nullptr };
    pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            setsid();
            int devnull = open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, 0);
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

Application& Application::sharedApplication() { return *instance(); }

std::shared_ptr<Application> Application::sharedPointer() { return instance(); }

Application::Application()
{
    m_turnObserver = ns::RunLoop::main().addTurnObserver([this] { endOfTurn(); });
}

Application::~Application() = default;

void Application::resetForTesting()
{
    Application& app = sharedApplication();
    Animator::shared().reset();
    if (app.m_inputViewHost)
        app.m_inputViewHost->reset();
    Pasteboard::generalPasteboard().setStore({});
    app.m_delegate.reset();
    app.m_state = ApplicationState::Inactive;
    app.m_launched = false;
    app.m_keyWindow = nullptr;
    app.m_statusBarOrientation = InterfaceOrientation::Portrait;
    app.m_statusBarStyle = StatusBarStyle::Default;
    app.m_statusBarHidden = false;
    app.m_networkActivity = false;
    app.m_registeredSchemes.clear();
    app.m_urlOpener = nullptr;
    app.m_idleTimerDisabled = false;
    {
        std::lock_guard lock(app.m_tasksMutex);
        app.m_backgroundTasks.clear();
    }
    app.m_expirationTimer.reset();
    app.m_mouseTouch.reset();
    app.m_statusBarTouched = false;
    app.m_lastTapTime = -1;
    app.m_tapCount = 0;
    app.m_ignoringInteraction = 0;
    app.m_untilNextInput.reset();
    app.m_untilThisInputEnds.reset();
    app.m_inputDepth = 0;
    app.m_needsFrame = true;
    app.m_frameObserver = nullptr;
    // A test that quit leaves tasks born cancelled; the next one starts its work normally.
    ns::BackgroundTask::reopen();
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { m_delegate = std::move(delegate); }

void Application::post(const char* name, ns::Value userInfo)
{
    ns::NotificationCenter::defaultCenter().post(name, this, std::move(userInfo));
}

void Application::launch(const ns::Value& launchOptions)
{
    if (m_launched)
        return;
    m_launched = true;
    auto protector = sharedPointer();
    // An application launched after another one quit in this process (tests, benchmarks) starts
    // its work normally.
    ns::BackgroundTask::reopen();
    if (m_delegate)
        m_delegate->applicationDidFinishLaunchingWithOptions(*this, launchOptions);
    post(kDidFinishLaunchingNotification);
    becomeActive();
}

void Application::becomeActive()
{
    if (m_state == ApplicationState::Active)
        return;
    m_state = ApplicationState::Active;
    if (m_delegate)
        m_delegate->applicationDidBecomeActive(*this);
    post(kDidBecomeActiveNotification);
}

void Application::resignActive()
{
    if (m_state != ApplicationState::Active)
        return;
    if (m_delegate)
        m_delegate->applicationWillResignActive(*this);
    post(kWillResignActiveNotification);
    m_state = ApplicationState::Inactive;
}

void Application::enterBackground()
{
    if (m_state == ApplicationState::Background)
        return;
    resignActive();
    m_state = ApplicationState::Background;
    // Nothing shows in the background (views then draw no frames); coming back draws anew.
    setNeedsFrame();
    m_backgroundSince = ns::Clock::monotonic();
    if (m_delegate)
        m_delegate->applicationDidEnterBackground(*this);
    post(kDidEnterBackgroundNotification);
    auto timer
        = ns::Timer::create(kBackgroundTimeAllowance, false, [](ns::Timer&) { Application::sharedApplication().expireBackgroundTasks(); });
    ns::RunLoop::main().addTimer(timer);
    m_expirationTimer = timer;
}

void Application::enterForeground()
{
    if (m_state != ApplicationState::Background)
        return;
    m_expirationTimer.reset();
    if (m_delegate)
        m_delegate->applicationWillEnterForeground(*this);
    post(kWillEnterForegroundNotification);
    m_state = ApplicationState::Inactive;
    setNeedsFrame();
    becomeActive();
}

void Application::terminate()
{
    auto protector = sharedPointer();
    // Background work reads the store and the application's objects, which the delegate tears
    // down: first every task is told to stop (long work ends at its next step, work started from
    // now on is born cancelled), then a wait, bounded so that work which waits on the main thread
    // or ignores its token cannot hold the quit for ever.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kTerminationWaitSeconds);
    ns::BackgroundTask::cancelAll();
    (void)ns::BackgroundTask::waitForAll(kTerminationWaitSeconds);
    if (m_delegate)
        m_delegate->applicationWillTerminate(*this);
    // The store is closed. The notification's observers may start tasks of their own (the
    // telemetry client sends the session's end), which run as usual; the process must not exit
    // under them. What is left of the same bound.
    ns::BackgroundTask::reopen();
    post(kWillTerminateNotification);
    std::chrono::duration<double> left = deadline - std::chrono::steady_clock::now();
    (void)ns::BackgroundTask::waitForAll(std::max(left.count(), 0.0));
    // The quit ends at that wait. What is still queued on the main loop was posted for a running
    // application: answers of tasks that ended before the quit (their tokens were no longer
    // there to cancel), what tasks posted as they ended (a follow-up task, a notification, a
    // clean-up), timers of the screens. It is dropped unrun, so nothing reaches the closed store
    // and no task starts after the last wait; a task started from here on (by a host's event, or
    // work that outlived the bound) is born cancelled and answers nobody, until a launch.
    // The animations go first: their frame timer goes with the rest.
    ns::BackgroundTask::cancelAll();
    Animator::shared().reset();
    ns::RunLoop::main().discardPendingWork();
}

void Application::receiveMemoryWarning()
{
    if (m_delegate)
        m_delegate->applicationDidReceiveMemoryWarning(*this);
    post(kDidReceiveMemoryWarningNotification);
}

bool Application::handleOpenURL(const std::string& url, const std::string& sourceApplication)
{
    if (!m_delegate)
        return false;
    if (auto answer = m_delegate->applicationOpenURLSourceApplicationAnnotation(*this, url, sourceApplication, {}))
        return *answer;
    if (auto answer = m_delegate->applicationHandleOpenURL(*this, url))
        return *answer;
    return false;
}

std::vector<Window*> Application::windows() const { return m_windows; }

std::vector<Window*> Application::visibleWindowsBackToFront() const
{
    std::vector<Window*> result;
    for (Window* window : m_windows) {
        if (!window->isHidden())
            result.push_back(window);
    }
    std::stable_sort(result.begin(), result.end(), [](Window* a, Window* b) { return a->windowLevel() < b->windowLevel(); });
    return result;
}

Responder* Application::firstResponder() const { return m_keyWindow ? m_keyWindow->firstResponder() : nullptr; }

void Application::windowDidAppear(Window* window)
{
    if (std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end())
        m_windows.push_back(window);
    m_needsFrame = true;
}

void Application::windowWillGo(Window* window)
{
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), window), m_windows.end());
    if (m_keyWindow == window) {
        m_keyWindow = nullptr;
        // The keys never stay with no window while one shows: the front-most takes them (the
        // window an alert would give them back to may have gone before it, as a lock's has).
        auto shown = visibleWindowsBackToFront();
        std::erase_if(shown, [this](Window* other) { return m_inputViewHost && other == m_inputViewHost->panelWindow(); });
        if (!shown.empty())
            setKeyWindow(shown.back());
    }
    if (m_mouseTouch && m_mouseTouch->window() == window)
        m_mouseTouch.reset();
    m_needsFrame = true;
}

void Application::setKeyWindow(Window* window)
{
    // A shown window that keeps the keys takes them in place of any window behind it.
    if (window) {
        auto shown = visibleWindowsBackToFront();
        auto asking = std::find(shown.begin(), shown.end(), window);
        if (asking != shown.end()) {
            auto keeper = std::find_if(std::next(asking), shown.end(), [](Window* front) { return front->keepsKeys(); });
            if (keeper != shown.end())
                window = *keeper;
        }
    }
    if (m_keyWindow == window)
        return;
    Window* old = m_keyWindow;
    if (old)
        old->resignKeyWindow();
    m_keyWindow = window;
    if (window)
        window->becomeKeyWindow();
    // The input panel follows the key window's first responder.
    if (m_inputViewHost || (window && window->firstResponder()))
        inputViewHost().firstResponderChanged(window ? window->firstResponder() : nullptr);
}

void Application::setStatusBarOrientation(InterfaceOrientation orientation, bool)
{
    if (m_statusBarOrientation == orientation)
        return;
    ns::Value::Dictionary info;
    info.set(kStatusBarOrientationUserInfoKey, static_cast<int>(orientation));
    post(kWillChangeStatusBarOrientationNotification, info);
    m_statusBarOrientation = orientation;
    m_needsFrame = true;
    post(kDidChangeStatusBarOrientationNotification, info);
}

void Application::setStatusBarStyle(StatusBarStyle style, bool)
{
    if (m_statusBarStyle == style)
        return;
    m_statusBarStyle = style;
    m_needsFrame = true;
}

void Application::setStatusBarHidden(bool hidden, bool)
{
    if (m_statusBarHidden == hidden)
        return;
    m_statusBarHidden = hidden;
    m_needsFrame = true;
}

cg::Rect Application::statusBarFrame() const
{
    if (m_statusBarHidden)
        return {};
    constexpr double h = Screen::kStatusBarHeight;
    switch (m_statusBarOrientation) {
    case InterfaceOrientation::Portrait:
        return { 0, 0, Screen::kWidth, h };
    case InterfaceOrientation::PortraitUpsideDown:
        return { 0, Screen::kHeight - h, Screen::kWidth, h };
    case InterfaceOrientation::LandscapeLeft:
        return { 0, 0, h, Screen::kHeight };
    case InterfaceOrientation::LandscapeRight:
        return { Screen::kWidth - h, 0, h, Screen::kHeight };
    }
    return {};
}

void Application::setNetworkActivityIndicatorVisible(bool visible)
{
    if (m_networkActivity == visible)
        return;
    m_networkActivity = visible;
    m_needsFrame = true;
}

bool Application::canOpenURL(const std::string& url) const
{
    std::string scheme = schemeOf(url);
    if (scheme.empty())
        return false;
    if (scheme == "http" || scheme == "https" || scheme == "mailto")
        return true;
    return m_registeredSchemes.count(scheme) > 0;
}

bool Application::openURL(const std::string& url)
{
    if (!canOpenURL(url))
        return false;
    if (m_urlOpener)
        return m_urlOpener(url);
    return spawnOpener(url);
}

void Application::registerURLScheme(const std::string& scheme)
{
    std::string lower = scheme;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    m_registeredSchemes.insert(lower);
}

void Application::setURLOpener(URLOpener opener) { m_urlOpener = std::move(opener); }

BackgroundTaskIdentifier Application::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_tasksMutex);
    BackgroundTaskIdentifier identifier = m_nextTask++;
    m_backgroundTasks.emplace(identifier, std::move(handler));
    return identifier;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier)
{
    std::lock_guard lock(m_tasksMutex);
    m_backgroundTasks.erase(identifier);
}

std::size_t Application::backgroundTaskCount() const
{
    std::lock_guard lock(m_tasksMutex);
    return m_backgroundTasks.size();
}

double Application::backgroundTimeRemaining() const
{
    if (m_state != ApplicationState::Background)
        return std::numeric_limits<double>::max();
    return std::max(0.0, kBackgroundTimeAllowance - (ns::Clock::monotonic() - m_backgroundSince));
}

void Application::expireBackgroundTasks()
{
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(m_tasksMutex);
        for (auto& [identifier, handler] : m_backgroundTasks) {
            if (handler)
                handlers.push_back(std::move(handler));
            handler = nullptr;
        }
    }
    // Outside the lock: a handler ends its task.
    for (auto& handler : handlers)
        handler();
}

Window* Application::windowForPoint(cg::Point screenPoint, const Event* event) const
{
    auto windows = visibleWindowsBackToFront();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        cg::Point p = (*it)->convertPointFromScreen(screenPoint);
        if ((*it)->hitTest(p, event))
            return *it;
    }
    return nullptr;
}

class Application::InputTurn {
public:
    explicit InputTurn(Application& application)
        : m_application(application)
    {
        m_application.beginInput();
    }
    ~InputTurn() { m_application.endInput(); }
    InputTurn(const InputTurn&) = delete;
    InputTurn& operator=(const InputTurn&) = delete;

private:
    Application& m_application;
};

void Application::showUntilNextInput(const std::shared_ptr<Responder>& owner, std::function<void()> dismiss)
{
    auto before = std::exchange(m_untilNextInput, UntilNextInput { owner, std::move(dismiss) });
    if (!before)
        return;
    auto beforeOwner = before->owner.lock();
    if (beforeOwner && beforeOwner != owner)
        before->dismiss();
}

void Application::beginInput()
{
    if (m_inputDepth++ > 0)
        return;
    m_untilThisInputEnds = std::exchange(m_untilNextInput, std::nullopt);
}

void Application::endInput()
{
    if (--m_inputDepth > 0)
        return;
    auto shown = std::exchange(m_untilThisInputEnds, std::nullopt);
    auto owner = shown ? shown->owner.lock() : nullptr;
    if (!owner)
        return;
    // Claimed again while the input was handled: it stays for the next one.
    if (m_untilNextInput && m_untilNextInput->owner.lock() == owner)
        return;
    shown->dismiss();
}

void Application::sendTouch(TouchPhase phase, cg::Point screenPoint)
{
    double now = ns::Clock::monotonic();
    if (phase == TouchPhase::Began) {
        InputTurn turn(*this);
        if (m_mouseTouch) {
            // A began without an end before it: finish the old touch first.
            sendTouch(TouchPhase::Cancelled, m_mouseTouch->windowLocation());
        }
        if (m_ignoringInteraction > 0)
            return;
        // The status bar lies over the windows and takes its own touches (a tap scrolls to the
        // top, see statusBarTapped).
        if (statusBarFrame().contains(screenPoint)) {
            m_statusBarTouched = true;
            return;
        }
        Window* window = windowForPoint(screenPoint, nullptr);
        if (!window)
            return;
        cg::Point p = window->convertPointFromScreen(screenPoint);
        bool again = m_lastTapTime >= 0 && now - m_lastTapTime <= kMultiTapSeconds
            && std::hypot(p.x - m_lastTapPoint.x, p.y - m_lastTapPoint.y) <= kMultiTapDistance;
        m_tapCount = again ? m_tapCount + 1 : 1;
        auto touch = Touch::create(std::static_pointer_cast<Window>(window->sharedFromThis()), p, now, m_tapCount);
        View* hit = window->hitTest(p, nullptr);
        touch->setView(hit ? hit->sharedFromThis() : nullptr);
        touch->setPhase(TouchPhase::Began);
        m_mouseTouch = touch;
        sendEvent(Event({ touch }, now));
        return;
    }
    if (m_statusBarTouched) {
        if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
            m_statusBarTouched = false;
            if (phase == TouchPhase::Ended && statusBarFrame().contains(screenPoint))
                statusBarTapped();
        }
        return;
    }
    if (!m_mouseTouch)
        return;
    auto touch = m_mouseTouch;
    cg::Point p = touch->window()->convertPointFromScreen(screenPoint);
    touch->moveTo(p, now);
    touch->setPhase(phase);
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        m_mouseTouch.reset();
        if (phase == TouchPhase::Ended) {
            m_lastTapTime = now;
            m_lastTapPoint = p;
        }
    }
    sendEvent(Event({ touch }, now));
}

void Application::statusBarTapped()
{
    // The front window that has a scroll view to take it; on the phone, the one scroll view of
    // that window with scrollsToTop.
    auto windows = visibleWindowsBackToFront();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if ((*it)->viewTakingEveryInput())
            return;
        auto window = (*it)->sharedFromThis();
        if (ScrollView::scrollWindowToTop(*window))
            return;
    }
}

void Application::sendEvent(const Event& event)
{
    auto protector = sharedPointer();
    std::vector<std::shared_ptr<View>> windows;
    for (const auto& touch : event.allTouches()) {
        if (!touch->window())
            continue;
        auto window = touch->window()->sharedFromThis();
        if (std::find(windows.begin(), windows.end(), window) == windows.end())
            windows.push_back(window);
    }
    for (auto& window : windows)
        static_cast<Window&>(*window).sendEvent(event);
}

bool Application::keyWindowTakesNoKeys() const
{
    // A view that takes every input (a progress overlay) lets no key or text past it, not even
    // to the field being edited under it.
    return m_keyWindow && m_keyWindow->viewTakingEveryInput();
}

void Application::sendText(const std::string& text)
{
    if (keyWindowTakesNoKeys() || (m_keyWindow && !m_keyWindow->takesKeyPress(ns::Clock::monotonic(), false)))
        return;
    InputTurn turn(*this);
    typeText(text);
}

void Application::typeText(const std::string& text)
{
    if (auto* input = dynamic_cast<TextInput*>(firstResponder())) {
        input->insertText(text);
        return;
    }
    // One key press per character (a UTF-8 sequence each).
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
            ++length;
        std::string_view character(text.data() + i, length);
        auto protector = sharedPointer();
        bool takesInput = m_ignoringInteraction == 0 && m_inputViewHost;
        if (Control* key
            = takesInput ? m_inputViewHost->inputViewControl([&](const Control& c) { return c.hasKeyEquivalent(character); }) : nullptr) {
            key->pressFromKeyboard();
            i += length;
            continue;
        }
        // The space bar comes as typed text; where no text input has the focus it is the key
        // that presses the focused button (an alert's).
        if (character == " " && deliverKey(Key::Space)) {
            i += length;
            continue;
        }
        // Text the focus cannot show (a button, an icon grid) goes back to the field that had
        // the keyboard last, rather than vanish.
        Responder* field = takesInput && m_keyWindow ? m_keyWindow->textInputForStrayText() : nullptr;
        if (field && field->becomeFirstResponder() && dynamic_cast<TextInput*>(firstResponder())) {
            typeText(text.substr(i));
            return;
        }
        i += length;
    }
}

void Application::sendKeyEvent(Key key, bool repeat, std::optional<double> pressedAt)
{
    if (keyWindowTakesNoKeys() || (m_keyWindow && !m_keyWindow->takesKeyPress(pressedAt.value_or(ns::Clock::monotonic()), repeat)))
        return;
    InputTurn turn(*this);
    // The Space key is a typed space: a text input's, else the key (see typeText).
    if (key == Key::Space) {
        typeText(" ");
        return;
    }
    deliverKey(key);
}

bool Application::deliverKey(Key key)
{
    Responder* responder = firstResponder();
    // A text input keeps its editing keys, so that none of them reaches a list behind it.
    if (auto* input = dynamic_cast<TextInput*>(responder)) {
        switch (key) {
        case Key::Backspace:
            input->deleteBackward();
            return true;
        case Key::Delete:
            input->deleteForward();
            return true;
        case Key::Return:
            if (Window* window = responder->responderWindow()) {
                auto protector = window->sharedFromThis();
                // Only a list that does not hold the field (a search's results): a row of the
                // form the field sits in is never opened by the field's Return.
                View* list = window->frontList();
                auto* field = dynamic_cast<View*>(responder);
                bool holdsField = list && field && field->isDescendantOfView(list);
                if (!holdsField && window->returnOnRowMarkedByKeyboard())
                    return true;
            }
            input->insertText("\n");
            return true;
        case Key::SelectAll:
            input->selectAll();
            return true;
        case Key::Copy:
            input->copy();
            return true;
        case Key::Cut:
            input->cut();
            return true;
        case Key::Paste:
            input->paste();
            return true;
        default:
            if (input->editingKeyPressed(key))
                return true;
            break;
        }
    }
    // Shift means nothing where no text input took the key: Shift+Down walks a list as Down.
    key = keyWithoutShift(key);
    if (m_inputViewHost && m_ignoringInteraction == 0) {
        if (Control* control = m_inputViewHost->inputViewControl([key](const Control& c) { return c.hasKeyEquivalent(key); })) {
            auto protector = sharedPointer();
            control->pressFromKeyboard();
            return true;
        }
        // Escape puts a keypad or wheels away, keeping what they took (as their done key does);
        // only the next Escape reaches the screen (its cancel or back button). The system
        // keyboard is left to the screen: Escape from a field being edited goes on as before.
        if (key == Key::Escape && responder && responder->inputView() && m_inputViewHost->isVisible()) {
            auto protector = sharedPointer();
            if (responder->resignFirstResponder())
                return true;
        }
        if (PickerView* picker = m_inputViewHost->inputViewPicker()) {
            auto protector = sharedPointer();
            // Return puts the wheels away, as a keypad's done key does; the wheels have reported
            // every turn already.
            if (key == Key::Return && responder) {
                responder->resignFirstResponder();
                return true;
            }
            if (picker->keyPressed(key))
                return true;
        }
    }
    bool taken = false;
    // Tab with the focus just put away (wheels or a keypad closed by Return) goes on from where
    // the focus was: up the chain above that view, where a form may walk its own order.
    Responder* last = !responder && m_keyWindow && (key == Key::Tab || key == Key::BackTab) ? m_keyWindow->lastFocusOnScreen() : nullptr;
    Responder* above = last ? last->nextResponder() : nullptr;
    if (responder) {
        taken = responder->keyPressed(key);
    } else if (above) {
        auto protector = last->shared_from_this();
        taken = above->keyPressed(key);
    } else if (m_keyWindow)
        taken = m_keyWindow->keyPressed(key);
    // Wheels that a Tab brought up show the keyboard's place at once, before their first turn.
    if ((key == Key::Tab || key == Key::BackTab) && m_inputViewHost && firstResponder() != responder) {
        if (PickerView* picker = m_inputViewHost->inputViewPicker())
            picker->showKeyboardFocus();
    }
    return taken;
}

void Application::sendScrollWheel(cg::Point screenPoint, double deltaX, double deltaY)
{
    if (m_ignoringInteraction > 0)
        return;
    InputTurn turn(*this);
    Window* window = windowForPoint(screenPoint, nullptr);
    if (!window)
        return;
    auto protector = window->sharedFromThis();
    View* hit = window->hitTest(window->convertPointFromScreen(screenPoint), nullptr);
    Responder* responder = hit ? static_cast<Responder*>(hit) : window;
    responder->scrollWheel(deltaX, deltaY);
}

std::string Application::describeWindows() const
{
    std::string text;
    for (Window* window : visibleWindowsBackToFront())
        text += window->describe();
    return text;
}

void Application::beginIgnoringInteractionEvents() { ++m_ignoringInteraction; }

void Application::endIgnoringInteractionEvents()
{
    if (m_ignoringInteraction > 0)
        --m_ignoringInteraction;
}

void Application::layoutAndDisplayIfNeeded()
{
    m_needsLayoutPass = false;
    auto windows = visibleWindowsBackToFront();
    for (Window* window : windows)
        window->layoutIfNeeded();
    for (Window* window : windows)
        Compositor::displayTree(window->layer());
}

bool Application::needsFrame() const
{
    if (m_needsFrame || Animator::shared().hasRunningAnimations())
        return true;
    return !m_statusBarHidden && StatusBar::timeText() != m_lastStatusBarMinute;
}

double Application::secondsUntilClockChange() const
{
    if (m_statusBarHidden)
        return std::numeric_limits<double>::infinity();
    return StatusBar::secondsUntilNextMinute();
}

void Application::renderFrame(cg::Context& context)
{
    layoutAndDisplayIfNeeded();
    double now = ns::Clock::monotonic();
    context.saveGState();
    context.setFillColor(cg::Color::blackColor());
    context.fillRect(Screen::mainScreen().bounds());
    for (Window* window : visibleWindowsBackToFront())
        Compositor::renderLayer(context, window->layer(), now);
    if (!m_statusBarHidden)
        StatusBar::draw(context, *this);
    context.restoreGState();
    m_needsFrame = false;
    m_lastStatusBarMinute = StatusBar::timeText();
}

std::shared_ptr<cg::Image> Application::renderFrame()
{
    auto imageContext = cg::ImageContext::begin(Screen::mainScreen().bounds().size, true, Screen::mainScreen().scale());
    renderFrame(imageContext->context());
    auto image = imageContext->image();
    imageContext->end();
    return image;
}

InputViewHost& Application::inputViewHost()
{
    if (!m_inputViewHost)
        m_inputViewHost = std::make_unique<InputViewHost>();
    return *m_inputViewHost;
}

void Application::endOfTurn()
{
    if (m_needsLayoutPass)
        layoutAndDisplayIfNeeded();
    if (m_frameObserver && needsFrame()) {
        auto observer = m_frameObserver;
        observer();
    }
}

} // namespace ui
