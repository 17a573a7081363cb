#include <host/SdlHost.h>

#include <algorithm>
#include <atomic>
#include <cairo.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <foundation/Clock.h>
#include <foundation/Paths.h>
#include <foundation/RunLoop.h>
#include <graphics/Context.h>
#include <graphics/Font.h>
#include <graphics/Image.h>
#include <host/DisplayConnection.h>
#include <host/Presentation.h>
#include <host/WindowIcon.h>
#include <host/WindowScale.h>
#include <host/WindowSettings.h>
#include <uikit/Application.h>
#include <uikit/Device.h>
#include <uikit/Pasteboard.h>
#include <uikit/Screen.h>
#include <uikit/TextInput.h>

namespace host {

namespace {

constexpr const char* kErrorDomain = "host.SdlHost";
constexpr double kFrameInterval = 1.0 / 60;
// The longest wait for input between looks at the main loop. Work posted from other threads
// wakes the wait at once (run() installs the main loop's external wake-up), the wait ends when
// the next timer is due, and the status bar clock ends it when it turns a minute; this bound is
// only a safety net for what none of these covers: the wall clock being set back (a timer's
// date then lies further ahead than the computed wait), or a virtual clock moved on another
// thread. An idle window wakes no more often than this, or once a minute for the clock.
constexpr double kMaximumWaitSeconds = 60.0;
// Past the turn of the minute, so that the clock shows the new minute when the wait ends.
constexpr double kClockTurnMarginSeconds = 0.005;
// The title bar assumed above the window while the window manager has not told the frame's size
// (before the window is shown, or with no window manager).
constexpr int kAssumedTitleBarPixels = 32;

int pixels(double points, double scale) { return static_cast<int>(std::lround(points * scale)); }

// SIGTERM and SIGINT through the host's wake-up. SDL's handler only notes the quit, which the
// next pump turns into an event; a signal that lands between the wait's pump and its poll (or on
// another thread, which leaves the poll running) would wait for the poll's bound. This handler
// runs SDL's and then writes the wake-up eventfd, which ends the poll at once.
std::atomic<int> s_signalWakeFd { -1 };
struct sigaction s_sdlTermAction { };
struct sigaction s_sdlIntAction { };

void wakeOnSignal(int signal)
{
    const int savedErrno = errno;
    const struct sigaction& sdl = signal == SIGTERM ? s_sdlTermAction : s_sdlIntAction;
    if (!(sdl.sa_flags & SA_SIGINFO) && sdl.sa_handler != SIG_DFL && sdl.sa_handler != SIG_IGN)
        sdl.sa_handler(signal);
    // SDL's handler puts itself back in place with signal(2): this one takes it again.
    struct sigaction mine { };
    mine.sa_handler = wakeOnSignal;
    sigemptyset(&mine.sa_mask);
    ::sigaction(signal, &mine, nullptr);
    if (int fd = s_signalWakeFd.load(); fd >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(fd, &one, sizeof one);
    }
    errno = savedErrno;
}

// While it lives, SIGTERM and SIGINT wake the wait on `wakeFd` (when there is one) as well, each
// where SDL handles it (a signal left to its default still ends the process); SDL's handlers
// come back when it goes.
class SignalWakeUp {
public:
    explicit SignalWakeUp(int wakeFd)
    {
        if (wakeFd < 0)
            return;
        s_signalWakeFd.store(wakeFd);
        m_term = takeOver(SIGTERM, s_sdlTermAction);
        m_int = takeOver(SIGINT, s_sdlIntAction);
    }
    ~SignalWakeUp()
    {
        if (m_term)
            ::sigaction(SIGTERM, &s_sdlTermAction, nullptr);
        if (m_int)
            ::sigaction(SIGINT, &s_sdlIntAction, nullptr);
        s_signalWakeFd.store(-1);
    }
    SignalWakeUp(const SignalWakeUp&) = delete;
    SignalWakeUp& operator=(const SignalWakeUp&) = delete;

private:
    static bool takeOver(int signal, struct sigaction& sdl)
    {
        if (::sigaction(signal, nullptr, &sdl) != 0 || (sdl.sa_flags & SA_SIGINFO) || sdl.sa_handler == SIG_DFL
            || sdl.sa_handler == SIG_IGN)
            return false;
        struct sigaction mine { };
        mine.sa_handler = wakeOnSignal;
        sigemptyset(&mine.sa_mask);
        return ::sigaction(signal, &mine, nullptr) == 0;
    }

    bool m_term { false };
    bool m_int { false };
};

// The display the window stands on: its size, its usable area, and the window manager's frame
// around the window (`known` once the window manager has told it).
struct DisplayFit {
    cg::Size screen;
    SDL_Rect usable { 0, 0, 0, 0 };
    int top { 0 };
    int left { 0 };
    int bottom { 0 };
    int right { 0 };
    bool known { false };

    [[nodiscard]] cg::Size usableSize() const { return cg::Size(usable.w, usable.h); }
    [[nodiscard]] cg::Size decoration() const { return cg::Size(left + right, top + bottom); }
    // Where the window stands (its top left corner) for the frame to stand centred in the usable
    // area; a frame larger than the area keeps its top left corner in it.
    [[nodiscard]] SDL_Point centred(int width, int height) const
    {
        return { usable.x + std::max(0, (usable.w - width - left - right) / 2) + left,
            usable.y + std::max(0, (usable.h - height - top - bottom) / 2) + top };
    }
};

DisplayFit displayFit(SDL_Window* window)
{
    DisplayFit fit;
    int display = std::max(0, SDL_GetWindowDisplayIndex(window));
    SDL_Rect bounds { 0, 0, 0, 0 };
    SDL_GetDisplayBounds(display, &bounds);
    fit.screen = cg::Size(bounds.w, bounds.h);
    if (SDL_GetDisplayUsableBounds(display, &fit.usable) != 0)
        fit.usable = bounds;
    fit.known = SDL_GetWindowBordersSize(window, &fit.top, &fit.left, &fit.bottom, &fit.right) == 0
        && (fit.top > 0 || fit.left > 0 || fit.bottom > 0 || fit.right > 0);
    if (!fit.known) {
        fit.top = kAssumedTitleBarPixels;
        fit.left = fit.bottom = fit.right = 0;
    }
    return fit;
}

std::string rendererPreference()
{
    const char* value = std::getenv("ULVENKA_RENDERER");
    return value ? value : "";
}

// Seconds since the process started (the kernel's start time, in its clock ticks), for the
// startup report.
double processAgeSeconds()
{
    std::FILE* file = std::fopen("/proc/self/stat", "r");
    if (!file)
        return 0;
    char buffer[1024] = {};
    std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[length] = 0;
    // The 22nd field, counted after the command name in parentheses (which may hold spaces).
    const char* field = std::strrchr(buffer, ')');
    if (!field)
        return 0;
    unsigned long long startTicks = 0;
    int index = 2;
    for (const char* p = field + 1; *p; ++p) {
        if (*p == ' ' && ++index == 22) {
            startTicks = std::strtoull(p + 1, nullptr, 10);
            break;
        }
    }
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return now.tv_sec + now.tv_nsec / 1e9 - static_cast<double>(startTicks) / ticks;
}

std::optional<ui::Key> keyFor(SDL_Keycode code)
{
    switch (code) {
    case SDLK_BACKSPACE:
        return ui::Key::Backspace;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return ui::Key::Return;
    case SDLK_TAB:
        return ui::Key::Tab;
    case SDLK_ESCAPE:
        return ui::Key::Escape;
    case SDLK_LEFT:
        return ui::Key::Left;
    case SDLK_RIGHT:
        return ui::Key::Right;
    case SDLK_UP:
        return ui::Key::Up;
    case SDLK_DOWN:
        return ui::Key::Down;
    case SDLK_DELETE:
        return ui::Key::Delete;
    case SDLK_HOME:
        return ui::Key::Home;
    case SDLK_END:
        return ui::Key::End;
    case SDLK_PAGEUP:
        return ui::Key::PageUp;
    case SDLK_PAGEDOWN:
        return ui::Key::PageDown;
    default:
        return std::nullopt;
    }
}

// The desktop's shortcuts, with Ctrl held: editing, saving, a new transaction, the form's
// transfer switch, a screen's edit mode, a list's accounts, sending a mail and the tabs.
std::optional<ui::Key> editingKeyFor(SDL_Keycode code)
{
    switch (code) {
    case SDLK_PAGEDOWN:
        return ui::Key::NextTab;
    case SDLK_PAGEUP:
        return ui::Key::PreviousTab;
    case SDLK_s:
        return ui::Key::Save;
    case SDLK_n:
        return ui::Key::New;
    case SDLK_t:
        return ui::Key::Toggle;
    case SDLK_e:
        return ui::Key::Edit;
    case SDLK_k:
        return ui::Key::Accounts;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return ui::Key::Send;
    case SDLK_a:
        return ui::Key::SelectAll;
    case SDLK_c:
        return ui::Key::Copy;
    case SDLK_x:
        return ui::Key::Cut;
    case SDLK_v:
        return ui::Key::Paste;
    default:
        return std::nullopt;
    }
}

// A text field's keys with Shift or Ctrl held: the caret by word (Ctrl+Left, Ctrl+Right), to
// the text's ends (Ctrl+Home, Ctrl+End), each selecting with Shift too; undo and redo.
std::optional<ui::Key> textKeyFor(SDL_Keycode code, bool shift, bool ctrl)
{
    using ui::Key;
    switch (code) {
    case SDLK_LEFT:
        return ctrl ? (shift ? Key::SelectWordLeft : Key::WordLeft) : Key::SelectLeft;
    case SDLK_RIGHT:
        return ctrl ? (shift ? Key::SelectWordRight : Key::WordRight) : Key::SelectRight;
    case SDLK_HOME:
        return ctrl ? (shift ? Key::SelectTextStart : Key::TextStart) : Key::SelectHome;
    case SDLK_END:
        return ctrl ? (shift ? Key::SelectTextEnd : Key::TextEnd) : Key::SelectEnd;
    case SDLK_UP:
        return ctrl ? std::nullopt : std::optional(Key::SelectUp);
    case SDLK_DOWN:
        return ctrl ? std::nullopt : std::optional(Key::SelectDown);
    case SDLK_z:
        return ctrl ? std::optional(shift ? Key::Redo : Key::Undo) : std::nullopt;
    case SDLK_y:
        return ctrl ? std::optional(Key::Redo) : std::nullopt;
    default:
        return std::nullopt;
    }
}

// The desktop's clipboard, through SDL (which owns the selection while the window runs).
ui::Pasteboard::Store clipboardStore()
{
    ui::Pasteboard::Store store;
    store.read = []() -> std::optional<std::string> {
        if (!SDL_HasClipboardText())
            return std::nullopt;
        char* text = SDL_GetClipboardText();
        if (!text)
            return std::nullopt;
        std::string result = text;
        SDL_free(text);
        return result;
    };
    store.write = [](const std::string& text) {
        if (SDL_SetClipboardText(text.c_str()) != 0)
            std::fprintf(stderr, "ulvenka: warning: cannot put the text on the clipboard (%s)\n", SDL_GetError());
    };
    return store;
}

// libX11 reads the keyboard's compose table (the locale's Compose file, half a megabyte of text;
// dead keys and the compose key go through it) each time an input method opens, which SDL does
// while its video starts. Given a folder in XCOMPOSECACHE it keeps a compiled copy there, checked
// against the file's name, size and time, and later reads that instead: the same table at a
// fraction of the cost. (libX11 keeps no such cache for root.) A folder the user chose stays in
// force. Called before any thread that reads the environment starts.
void useComposeCache()
{
    if (std::getenv("XCOMPOSECACHE"))
        return;
    std::string folder = ns::cachesDirectory() + "/compose";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error)
        setenv("XCOMPOSECACHE", folder.c_str(), 0);
}

} // namespace

void SdlHost::trace(const SDL_Event& event) const
{
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        std::fprintf(stderr, "ulvenka: mouse %s %d at %d,%d\n", event.type == SDL_MOUSEBUTTONDOWN ? "down" : "up", event.button.button,
            event.button.x, event.button.y);
        break;
    case SDL_MOUSEMOTION:
        std::fprintf(stderr, "ulvenka: motion to %d,%d buttons %u\n", event.motion.x, event.motion.y, event.motion.state);
        break;
    case SDL_KEYDOWN:
        std::fprintf(stderr, "ulvenka: key %s mod %x\n", SDL_GetKeyName(event.key.keysym.sym), event.key.keysym.mod);
        break;
    case SDL_TEXTINPUT:
        std::fprintf(stderr, "ulvenka: text \"%s\"\n", event.text.text);
        break;
    case SDL_WINDOWEVENT:
        std::fprintf(stderr, "ulvenka: window event %d\n", event.window.event);
        break;
    default:
        break;
    }
}

std::optional<std::string> SdlHost::missingDisplay()
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    // A chosen SDL video driver (offscreen, wayland, ...) knows best whether it can run.
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER"))
        return std::nullopt;
    return std::string("no display (DISPLAY is not set); run it in a desktop session or under xvfb-run");
}

ns::Result<std::unique_ptr<SdlHost>> SdlHost::create(std::optional<double> requestedScale)
{
    if (auto missing = missingDisplay())
        return ns::Error::make(kErrorDomain, 1, *missing);
    useComposeCache();
    // The fonts' configuration loads while SDL talks to the display server; the first frame
    // measures text and would otherwise wait for all of it there.
    cg::Font::beginLoadingFonts();
    // The click that brings the window forward is a touch like any other (SDL drops it by
    // default), and only the drivers for the display that is there are tried.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (!std::getenv("SDL_VIDEODRIVER")) {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        bool hasX11 = x11 && *x11;
        bool hasWayland = wayland && *wayland;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, hasX11 && hasWayland ? "x11,wayland" : hasX11 ? "x11" : "wayland");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        return ns::Error::make(kErrorDomain, 2,
            "cannot open the display" + (display.empty() ? std::string() : " " + display) + " (" + SDL_GetError() + ")");
    }
    // Made hidden at scale 1, so that the display it opens on is known before its size is.
    SDL_Window* window = SDL_CreateWindow("Ulvenka", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, pixels(ui::Screen::kWidth, 1),
        pixels(ui::Screen::kHeight, 1), SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!window) {
        std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return ns::Error::make(kErrorDomain, 3, "cannot open a window (" + reason + ")");
    }
    setApplicationIcon(window);
    // The software renderer by default: the window shows one finished picture, which the
    // software path copies to the display as cheaply as a GL one, without a GL driver's threads
    // and memory (on a machine without a GPU, Mesa's llvmpipe costs more than the application).
    // ULVENKA_RENDERER=gl asks for SDL's accelerated renderer.
    bool wantsGL = rendererPreference() == "gl";
    // SDL would otherwise back the software renderer's window surface with a GL texture, and
    // so start the GL driver after all.
    if (!wantsGL)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Renderer* renderer = wantsGL ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        std::string reason = SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return ns::Error::make(kErrorDomain, 4, "cannot draw in the window (" + reason + ")");
    }
    DisplayFit fit = displayFit(window);
    auto remembered = WindowSettings::remembered(fit.screen);
    double scale = requestedScale ? WindowScale::quantized(*requestedScale)
                                  : WindowScale::atStart(remembered.onThisScreen, remembered.last, fit.usableSize(), fit.decoration());
    int width = pixels(ui::Screen::kWidth, scale);
    int height = pixels(ui::Screen::kHeight, scale);
    SDL_SetWindowSize(window, width, height);
    // Centred in the usable area with the title bar assumed above it. The frame's size is not
    // known before the window is shown, so the position asked for is where a window manager
    // puts the frame's top left corner (as it reads a position for a window of the default
    // gravity); without one, the window's corner stands there, the window whole in the area.
    SDL_Point corner = fit.centred(width, height);
    if (!fit.known)
        corner = { corner.x - fit.left, corner.y - fit.top };
    SDL_SetWindowPosition(window, corner.x, corner.y);
    SDL_SetWindowMinimumSize(window, pixels(ui::Screen::kWidth, WindowScale::kMinimum), pixels(ui::Screen::kWidth, WindowScale::kMinimum));
    SDL_ShowWindow(window);
    return std::make_unique<SdlHost>(Private {}, window, renderer, scale, requestedScale.has_value());
}

SdlHost::SdlHost(Private, SDL_Window* window, SDL_Renderer* renderer, double scale, bool scaleAsked)
    : m_window(window)
    , m_renderer(renderer)
    , m_displayFd(x11ConnectionDescriptor(window))
    , m_wakeEvent(SDL_RegisterEvents(1))
    , m_scaleAsked(scaleAsked)
    , m_startScale(scale)
{
    if (m_displayFd >= 0) {
        m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wakeFd < 0)
            m_displayFd = -1;
    }
    useScale(scale);
    ui::Pasteboard::generalPasteboard().setStore(clipboardStore());
    const char* trace = std::getenv("ULVENKA_HOST_TRACE");
    m_trace = trace && *trace && std::string(trace) != "0";
    const char* report = std::getenv("ULVENKA_REPORT_STARTUP");
    m_reportStartup = report && *report && std::string(report) != "0";
    SDL_RendererInfo info {};
    m_softwareRenderer = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
}

SdlHost::~SdlHost()
{
    ui::Pasteboard::generalPasteboard().setStore({});
    dropFrameContext();
    SDL_StopTextInput();
    if (m_texture)
        SDL_DestroyTexture(m_texture);
    SDL_DestroyRenderer(m_renderer);
    SDL_DestroyWindow(m_window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void SdlHost::wake()
{
    if (m_wakeFd >= 0) {
        // Adds to the counter; a full counter is a wake-up already pending.
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
        return;
    }
    if (m_wakeEvent == static_cast<std::uint32_t>(-1))
        return;
    // One wake event in the queue is enough: run() clears the flag before it looks at the loop,
    // so a post after that pushes a new one, and one before it is seen by that look.
    if (m_wakePending.exchange(true))
        return;
    SDL_Event event {};
    event.type = m_wakeEvent;
    if (SDL_PushEvent(&event) <= 0)
        m_wakePending.store(false);
}

void SdlHost::raise()
{
    SDL_RestoreWindow(m_window);
    SDL_RaiseWindow(m_window);
}

int SdlHost::run(const ns::Value& launchOptions, const std::optional<std::string>& url)
{
    ui::Application& app = ui::Application::sharedApplication();
    ns::RunLoop& loop = ns::RunLoop::main();
    loop.perform([&app, launchOptions, url] {
        app.launch(launchOptions);
        if (url)
            app.handleOpenURL(*url);
    });
    // Work that other threads post to the main loop wakes the SDL wait below at once. Removed
    // when run() ends, before the host can go: the handler points at it.
    struct WakeUpInstallation {
        ns::RunLoop& loop;
        ~WakeUpInstallation() { loop.setExternalWakeUp({}); }
    } wakeUp { loop };
    loop.setExternalWakeUp([this] { wake(); });
    SignalWakeUp signalWakeUp(m_wakeFd);
    SDL_StartTextInput();
    m_quit = false;
    while (!m_quit) {
        m_wakePending.store(false);
        loop.runPending();
        double wait = kMaximumWaitSeconds;
        bool turned = m_landscape != Presentation::isLandscape(app.statusBarOrientation());
        if (turned || app.needsFrame()) {
            double since = ns::Clock::monotonic() - m_lastPresent;
            if (m_lastPresent < 0 || since >= kFrameInterval) {
                // A frame that failed to draw is drawn again at the next frame's time.
                if (!present())
                    wait = kFrameInterval;
            } else
                wait = std::min(wait, kFrameInterval - since);
        }
        if (loop.pendingTaskCount() > 0)
            wait = 0;
        wait = std::min(wait, loop.nextTimerDate().timeIntervalSinceReferenceDate() - ns::Clock::now());
        wait = std::min(wait, app.secondsUntilClockChange() + kClockTurnMarginSeconds);
        wait = std::clamp(wait, 0.0, kMaximumWaitSeconds);
        SDL_Event event;
        if (waitForEvent(event, wait)) {
            handle(event);
            while (!m_quit && SDL_PollEvent(&event))
                handle(event);
            // An empty task makes the next turn run, so that turn observers (layout, frames)
            // see what the input changed.
            loop.perform([] {});
        }
        if (m_framePending && !m_quit)
            fitFrameOnDisplay();
    }
    // The quit ends there: it drops what was left queued on the main loop, which is not run again.
    app.terminate();
    if (m_sizeGivenByUser) {
        if (auto saved = WindowSettings::rememberScale(m_scale, displayFit(m_window).screen); !saved)
            std::fprintf(stderr, "ulvenka: warning: the window's size is not remembered (%s)\n",
                saved.error().localizedDescription().c_str());
    }
    return 0;
}

bool SdlHost::waitForEvent(SDL_Event& event, double seconds)
{
    int milliseconds = static_cast<int>(std::ceil(seconds * 1000));
    if (m_displayFd < 0)
        return SDL_WaitEventTimeout(&event, milliseconds) != 0;
    // Pumping reads all that the connection holds (Xlib may have read events into its queue
    // while it waited for a reply) and sends what Xlib keeps to send, so that anything after it
    // makes the connection readable.
    auto next = [&event] {
        SDL_PumpEvents();
        return SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
    };
    if (next())
        return true;
    pollfd watched[] = { { m_displayFd, POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
    if (auto observer = s_waitObserver.load())
        observer(seconds);
    // A signal (SIGTERM, which SDL turns into a quit event) ends it at once: interrupted, or
    // woken through the eventfd when it came before the poll began or was taken by another
    // thread (SignalWakeUp).
    if (::poll(watched, 2, milliseconds) > 0 && (watched[1].revents & POLLIN)) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto read = ::read(m_wakeFd, &count, sizeof count);
    }
    return next();
}

void SdlHost::fitFrameOnDisplay()
{
    DisplayFit fit = displayFit(m_window);
    if (!fit.known)
        return;
    m_framePending = false;
    // The quarter step that fits with this frame, never larger than the window is.
    double scale = m_scaleAsked ? m_scale : std::min(m_scale, WindowScale::fitting(fit.usableSize(), fit.decoration()));
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(m_window, &x, &y);
    SDL_GetWindowSize(m_window, &width, &height);
    bool inside = x - fit.left >= fit.usable.x && y - fit.top >= fit.usable.y && x + width + fit.right <= fit.usable.x + fit.usable.w
        && y + height + fit.bottom <= fit.usable.y + fit.usable.h;
    if (scale == m_scale && inside)
        return;
    if (scale != m_scale) {
        cg::Size shown = Presentation::presentedSize(ui::Application::sharedApplication().statusBarOrientation());
        width = pixels(shown.width, scale);
        height = pixels(shown.height, scale);
        // The scale the window opens at, not one the user gave.
        m_startScale = scale;
        useScale(scale);
        m_correctedFrom.reset();
        SDL_SetWindowSize(m_window, width, height);
    }
    // SDL asks for the window's place less the frame it now knows: the frame's corner, as the
    // window manager reads it.
    SDL_Point corner = fit.centred(width, height);
    SDL_SetWindowPosition(m_window, corner.x, corner.y);
}

SdlHost::Placement SdlHost::placement(double outputWidth, double outputHeight) const
{
    cg::Size shown = Presentation::presentedSize(ui::Application::sharedApplication().statusBarOrientation());
    Placement result;
    // At its own scale, one picture pixel a window pixel, while it fits; shrunk to fit
    // otherwise (a window the desktop keeps smaller than asked).
    result.scale = m_scale;
    if (shown.width * m_scale > outputWidth + 0.5 || shown.height * m_scale > outputHeight + 0.5)
        result.scale = std::min(outputWidth / shown.width, outputHeight / shown.height);
    if (!(result.scale > 0))
        result.scale = m_scale;
    result.x = std::round((outputWidth - shown.width * result.scale) / 2);
    result.y = std::round((outputHeight - shown.height * result.scale) / 2);
    return result;
}

cg::Point SdlHost::screenPointForWindowPixel(int x, int y) const
{
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    Placement p = placement(w, h);
    cg::Point shown { (x - p.x) / p.scale, (y - p.y) / p.scale };
    return Presentation::screenPoint(shown, ui::Application::sharedApplication().statusBarOrientation());
}

void SdlHost::handle(const SDL_Event& event)
{
    if (m_trace)
        trace(event);
    ui::Application& app = ui::Application::sharedApplication();
    bool background = app.applicationState() == ui::ApplicationState::Background;
    switch (event.type) {
    case SDL_QUIT:
        m_quit = true;
        return;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            cancelFinger();
            if (app.applicationState() == ui::ApplicationState::Active)
                app.resignActive();
            return;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (app.applicationState() == ui::ApplicationState::Inactive)
                app.becomeActive();
            return;
        case SDL_WINDOWEVENT_RESIZED:
            windowResized(true);
            return;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            windowResized(false);
            return;
        case SDL_WINDOWEVENT_EXPOSED:
            m_lastPresent = -1;
            app.setNeedsFrame();
            return;
        default:
            return;
        }
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button != SDL_BUTTON_LEFT || background)
            return;
        m_touching = true;
        m_fingerPoint = screenPointForWindowPixel(event.button.x, event.button.y);
        app.sendTouch(ui::TouchPhase::Began, m_fingerPoint);
        return;
    case SDL_MOUSEMOTION:
        if (!m_touching)
            return;
        m_fingerPoint = screenPointForWindowPixel(event.motion.x, event.motion.y);
        app.sendTouch(ui::TouchPhase::Moved, m_fingerPoint);
        return;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button != SDL_BUTTON_LEFT || !m_touching)
            return;
        m_touching = false;
        app.sendTouch(ui::TouchPhase::Ended, screenPointForWindowPixel(event.button.x, event.button.y));
        return;
    case SDL_MOUSEWHEEL: {
        if (background || m_touching)
            return;
        int x = 0;
        int y = 0;
        SDL_GetMouseState(&x, &y);
        double sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        // Wheel up (away from the user) shows what is above: the content moves down.
        constexpr double notch = ui::Application::kWheelNotchPoints;
        app.sendScrollWheel(screenPointForWindowPixel(x, y), sign * event.wheel.x * notch, -sign * event.wheel.y * notch);
        return;
    }
    case SDL_KEYDOWN:
        handleKey(event);
        return;
    case SDL_TEXTINPUT:
        if (background || (SDL_GetModState() & KMOD_CTRL))
            return;
        app.sendText(event.text.text);
        return;
    default:
        return;
    }
}

void SdlHost::handleKey(const SDL_Event& event)
{
    ui::Application& app = ui::Application::sharedApplication();
    SDL_Keycode code = event.key.keysym.sym;
    bool background = app.applicationState() == ui::ApplicationState::Background;
    bool shift = (event.key.keysym.mod & KMOD_SHIFT) != 0;
    // When the key went down, on the run loop's clock: a press the loop reads late (while the
    // work it started ran) is no press on what came up meanwhile (an alert).
    Uint32 age = SDL_GetTicks() - event.key.timestamp;
    double pressedAt = ns::Clock::monotonic() - (age < 60'000 ? age / 1000.0 : 0.0);
    bool repeat = event.key.repeat != 0;
    if (event.key.keysym.mod & KMOD_CTRL) {
        auto key = textKeyFor(code, shift, true);
        // Ctrl+Left and Ctrl+Right go by word in a text field, and turn the phone elsewhere.
        bool inText = dynamic_cast<ui::TextInput*>(app.firstResponder()) != nullptr;
        if (!key || ((code == SDLK_LEFT || code == SDLK_RIGHT) && !inText))
            key = editingKeyFor(code);
        if (key) {
            if (!background)
                app.sendKeyEvent(*key, repeat, pressedAt);
            return;
        }
        if (event.key.repeat)
            return;
        if (code == SDLK_h) {
            toggleBackground();
        } else if (code == SDLK_LEFT || code == SDLK_RIGHT) {
            ui::Device& device = ui::Device::currentDevice();
            device.setOrientation(
                Presentation::turned(device.orientation(), code == SDLK_LEFT ? Presentation::Turn::Left : Presentation::Turn::Right));
        }
        return;
    }
    if (background)
        return;
    if (code == SDLK_TAB && shift)
        app.sendKeyEvent(ui::Key::BackTab, repeat, pressedAt);
    else if (auto selecting = shift ? textKeyFor(code, true, false) : std::nullopt)
        app.sendKeyEvent(*selecting, repeat, pressedAt);
    else if (auto key = keyFor(code))
        app.sendKeyEvent(*key, repeat, pressedAt);
}

void SdlHost::toggleBackground()
{
    ui::Application& app = ui::Application::sharedApplication();
    cancelFinger();
    if (app.applicationState() == ui::ApplicationState::Background)
        app.enterForeground();
    else
        app.enterBackground();
    app.setNeedsFrame();
}

void SdlHost::cancelFinger()
{
    if (!m_touching)
        return;
    m_touching = false;
    ui::Application::sharedApplication().sendTouch(ui::TouchPhase::Cancelled, m_fingerPoint);
}

void SdlHost::updateWindowSize()
{
    bool landscape = Presentation::isLandscape(ui::Application::sharedApplication().statusBarOrientation());
    if (landscape == m_landscape)
        return;
    m_landscape = landscape;
    cg::Size size = Presentation::presentedSize(ui::Application::sharedApplication().statusBarOrientation());
    m_correctedFrom.reset();
    SDL_SetWindowSize(m_window, pixels(size.width, m_scale), pixels(size.height, m_scale));
}

void SdlHost::windowResized(bool byUser)
{
    ui::Application& app = ui::Application::sharedApplication();
    m_lastPresent = -1;
    app.setNeedsFrame();
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    cg::Size shown = Presentation::presentedSize(app.statusBarOrientation());
    // While the window has not yet turned with the interface, its size is the other shape's.
    if (Presentation::isLandscape(app.statusBarOrientation()) != m_landscape)
        shown = { shown.height, shown.width };
    double scale = WindowScale::forWindowSize(cg::Size(w, h), shown);
    // The desktop may tell of the new size before it says the user made it (SIZE_CHANGED, then
    // RESIZED): compared with the scale at start, not with the last one.
    m_sizeGivenByUser = m_sizeGivenByUser || (byUser && scale != m_startScale);
    if (scale != m_scale)
        useScale(scale);
    int width = pixels(shown.width, scale);
    int height = pixels(shown.height, scale);
    if (!byUser || (w == width && h == height) || m_correctedFrom == std::pair { w, h })
        return;
    m_correctedFrom = std::pair { w, h };
    SDL_SetWindowSize(m_window, width, height);
}

void SdlHost::useScale(double scale)
{
    m_scale = scale;
    ui::Screen::mainScreen().setScale(scale);
    dropFrameContext();
    if (m_texture) {
        SDL_DestroyTexture(m_texture);
        m_texture = nullptr;
    }
}

void SdlHost::dropFrameContext()
{
    m_frameContext.reset();
    if (m_frameSurface) {
        cairo_surface_destroy(m_frameSurface);
        m_frameSurface = nullptr;
    }
    m_framePixels = nullptr;
}

bool SdlHost::present()
{
    ui::Application& app = ui::Application::sharedApplication();
    updateWindowSize();
    // One texture for the window's life, drawn into in place: each frame draws over the last
    // (the frame starts with a full black fill). A change of scale makes it anew at the new size.
    int frameWidth = pixels(ui::Screen::kWidth, m_scale);
    int frameHeight = pixels(ui::Screen::kHeight, m_scale);
    if (!m_texture) {
        m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, frameWidth, frameHeight);
        if (!m_texture) {
            std::fprintf(stderr, "ulvenka: cannot make the window's picture (%s)\n", SDL_GetError());
            return false;
        }
    }
    void* texturePixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(m_texture, nullptr, &texturePixels, &pitch) != 0) {
        std::fprintf(stderr, "ulvenka: cannot draw the window's picture (%s)\n", SDL_GetError());
        return false;
    }
    if (!m_frameContext || texturePixels != m_framePixels) {
        dropFrameContext();
        // ARGB8888 in native order is cairo's ARGB32, rows a pitch apart.
        m_frameSurface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(texturePixels), CAIRO_FORMAT_ARGB32, frameWidth,
            frameHeight, pitch);
        m_frameContext = cg::Context::createForSurface(m_frameSurface, m_scale);
        m_framePixels = texturePixels;
    }
    app.renderFrame(*m_frameContext);
    cairo_surface_flush(m_frameSurface);
    SDL_UnlockTexture(m_texture);
    if (auto failure = m_frameContext->failure()) {
        // A cairo context that fails keeps its error and ignores everything drawn after it:
        // kept, it would leave the window without a picture for good. This frame is lost; the
        // next starts on a fresh context, at once.
        std::fprintf(stderr, "ulvenka: warning: a frame could not be drawn (%s); drawing it again\n", failure->c_str());
        dropFrameContext();
        m_lastPresent = ns::Clock::monotonic();
        app.setNeedsFrame();
        return false;
    }

    // In the background the last picture stays, dimmed, as a sign that the phone is "locked".
    Uint8 shade = app.applicationState() == ui::ApplicationState::Background ? 90 : 255;
    SDL_SetTextureColorMod(m_texture, shade, shade, shade);
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_renderer);
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(m_renderer, &w, &h);
    auto orientation = app.statusBarOrientation();
    cg::Size shown = Presentation::presentedSize(orientation);
    Placement p = placement(w, h);
    // The texture is the portrait screen; it is placed around the picture's centre and turned.
    double cx = p.x + shown.width * p.scale / 2;
    double cy = p.y + shown.height * p.scale / 2;
    double tw = ui::Screen::kWidth * p.scale;
    double th = ui::Screen::kHeight * p.scale;
    SDL_Rect destination { static_cast<int>(std::lround(cx - tw / 2)), static_cast<int>(std::lround(cy - th / 2)),
        static_cast<int>(std::lround(tw)), static_cast<int>(std::lround(th)) };
    SDL_RenderCopyEx(m_renderer, m_texture, nullptr, &destination, Presentation::angleDegrees(orientation), nullptr, SDL_FLIP_NONE);
    SDL_RenderPresent(m_renderer);
    m_lastPresent = ns::Clock::monotonic();
    if (m_reportStartup && !m_presentedOnce) {
        // The processor time beside the wall-clock time: on a busy machine the first is what
        // the start costs, the second what the user waits.
        timespec cpu {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        std::fprintf(stderr, "ulvenka: first frame presented %.0f ms after the process started, %.0f ms of processor time (%s renderer)\n",
            processAgeSeconds() * 1000, (cpu.tv_sec + cpu.tv_nsec / 1e9) * 1000, m_softwareRenderer ? "software" : "GL");
    }
    m_presentedOnce = true;
    return true;
}

} // namespace host
