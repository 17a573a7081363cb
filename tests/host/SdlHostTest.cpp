// The real window under a private X server (Xvfb), driven through the X server with xdotool:
// clicks become touches, typing reaches the text field, Ctrl+H and Ctrl+Left/Right do what the
// phone's hardware did, a second start hands its URL over, and SIGTERM (what the desktop sends
// when the session closes the window's program) terminates cleanly. Some tests run a window
// manager (openbox) on the X server, as a desktop has.

#include <host/SdlHost.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <unistd.h>

#include <support/TemporaryHome.h>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "RecordingApp.h"

namespace {

using hosttest::ChildProcess;

// An X server of its own, on a display number it picks (-displayfd reports it once the server
// accepts connections), stopped at the end.
class XServer {
public:
    bool start(const std::string& program, const std::string& screen = "1024x768x24")
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        ChildProcess::Options options;
        m_server = std::make_unique<ChildProcess>(
            std::vector<std::string> { program, "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp" },
            options);
        ::close(fds[1]);
        std::string number;
        bool ok = hosttest::waitUntil(
            [&] {
                pollfd p { fds[0], POLLIN, 0 };
                if (::poll(&p, 1, 0) <= 0)
                    return false;
                char c = 0;
                if (::read(fds[0], &c, 1) != 1)
                    return true;
                if (c == '\n')
                    return true;
                number += c;
                return false;
            },
            15);
        ::close(fds[0]);
        if (!ok || number.empty())
            return false;
        m_display = ":" + number;
        return true;
    }
    ~XServer()
    {
        if (m_server) {
            m_server->signal(SIGTERM);
            m_server->wait(5);
        }
    }
    [[nodiscard]] const std::string& display() const { return m_display; }

private:
    std::unique_ptr<ChildProcess> m_server;
    std::string m_display;
};

class SdlHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string xvfb = hosttest::findProgram("Xvfb");
        m_xdotool = hosttest::findProgram("xdotool");
        if (xvfb.empty() || m_xdotool.empty())
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        ASSERT_TRUE(m_x.start(xvfb, screen())) << "Xvfb did not come up";
        m_log = (m_home / "observed.log").string();
    }
    // The X server's screen, WIDTHxHEIGHTxDEPTH.
    [[nodiscard]] virtual std::string screen() const { return "1024x768x24"; }

    ChildProcess::Options environment() const
    {
        ChildProcess::Options options;
        options.environment["DISPLAY"] = m_x.display();
        options.environment["WAYLAND_DISPLAY"] = std::nullopt;
        options.environment["SDL_VIDEODRIVER"] = std::nullopt;
        options.environment["SDL_AUDIODRIVER"] = "dummy";
        // A session bus that fails at once. With none named, libdbus (which SDL asks about the
        // screen saver and input methods) forks to start one through the X server; in the
        // thread sanitizer's build that child can hang before it execs, and the window with it.
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/ulvenka-test-bus";
        options.environment["ULVENKA_TEST_LOG"] = m_log;
        // The tests' scale unless a test asks for another.
        options.environment["ULVENKA_SCALE"] = "2";
        // The size a window remembers goes to the test's folder, not to the user's settings.
        options.environment["XDG_CONFIG_HOME"] = (m_home / "config").string();
        // SDL 2.26 leaves libdbus's process-wide state to the process's end (it never calls
        // dbus_shutdown), which a sanitizer build's leak check would fail the exit over. The
        // host's own code is leak-checked in this test binary, through the headless host.
        options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
        return options;
    }

    std::string xdotool(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), m_xdotool);
        std::string out;
        std::string err;
        auto options = environment();
        // xdotool reads the text it types in the locale's encoding.
        options.environment["LC_ALL"] = "C.UTF-8";
        auto status = ChildProcess::run(arguments, options, &out, &err);
        EXPECT_EQ(status, 0) << err;
        return out;
    }

    bool observed(const std::string& line)
    {
        return hosttest::waitUntil([&] { return ("\n" + hosttest::readFile(m_log)).find("\n" + line + "\n") != std::string::npos; });
    }

    std::string findWindow()
    {
        std::string window = xdotool({ "search", "--sync", "--name", "^Ulvenka$" });
        return window.substr(0, window.find('\n'));
    }

    std::string geometry(const std::string& window)
    {
        std::string text = xdotool({ "getwindowgeometry", window });
        auto at = text.find("Geometry: ");
        return at == std::string::npos ? text : text.substr(at + 10, text.find('\n', at) - at - 10);
    }

    // What an X client program (xprop, xwininfo) prints; "" when it is not installed.
    std::string x11Tool(const std::string& program, std::vector<std::string> arguments)
    {
        std::string path = hosttest::findProgram(program);
        if (path.empty())
            return {};
        arguments.insert(arguments.begin(), path);
        std::string out;
        ChildProcess::run(arguments, environment(), &out, nullptr, 20);
        return out;
    }

    // Starts a window manager (openbox) on the X server, its title bars' font at `titlePoints`
    // when given; false when it is not installed. Up once it has said so on the root window.
    bool startWindowManager(int titlePoints = 0)
    {
        std::string openbox = hosttest::findProgram("openbox");
        if (openbox.empty() || hosttest::findProgram("xprop").empty() || hosttest::findProgram("xwininfo").empty())
            return false;
        auto options = environment();
        options.environment["XDG_CACHE_HOME"] = (m_home / "cache").string();
        std::vector<std::string> arguments { openbox, "--sm-disable" };
        if (titlePoints > 0) {
            std::string size = "<size>" + std::to_string(titlePoints) + "</size>";
            m_home.writeFile("openbox.xml",
                "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><theme>"
                "<font place=\"ActiveWindow\">"
                    + size + "</font><font place=\"InactiveWindow\">" + size + "</font></theme></openbox_config>\n");
            arguments.insert(arguments.end(), { "--config-file", (m_home / "openbox.xml").string() });
        }
        m_windowManager = std::make_unique<ChildProcess>(arguments, options);
        bool up = hosttest::waitUntil([&] {
            return x11Tool("xprop", { "-root", "_NET_SUPPORTING_WM_CHECK" }).find("window id") != std::string::npos;
        });
        EXPECT_TRUE(up) << "openbox did not come up: " << m_windowManager->standardError();
        return up;
    }

    // The window on the screen and the window manager's frame around it, in screen pixels.
    struct Frame {
        int x { 0 };
        int y { 0 };
        int width { 0 };
        int height { 0 };
        // left, right, top, bottom, as _NET_FRAME_EXTENTS gives them; known once it is set.
        int extents[4] { 0, 0, 0, 0 };
        bool extentsKnown { false };
        std::string text;
    };
    Frame frame(const std::string& window)
    {
        Frame result;
        std::string info = x11Tool("xwininfo", { "-id", window });
        auto number = [&](const char* label) {
            auto at = info.find(label);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(label));
        };
        result.x = number("Absolute upper-left X:");
        result.y = number("Absolute upper-left Y:");
        result.width = number("Width:");
        result.height = number("Height:");
        std::string extents = x11Tool("xprop", { "-id", window, "_NET_FRAME_EXTENTS" });
        if (auto at = extents.find(" = "); at != std::string::npos) {
            result.extentsKnown = std::sscanf(extents.c_str() + at + 3, "%d, %d, %d, %d", &result.extents[0], &result.extents[1],
                                      &result.extents[2], &result.extents[3])
                == 4;
        }
        std::ostringstream text;
        text << result.width << "x" << result.height << "+" << result.x << "+" << result.y << " frame " << result.extents[0] << ","
             << result.extents[1] << "," << result.extents[2] << "," << result.extents[3];
        result.text = text.str();
        return result;
    }

    // Waits for the log to gain `line` after its first `logged` bytes.
    bool observedAfter(std::size_t logged, const std::string& line)
    {
        return hosttest::waitUntil(
            [&] { return hosttest::readFile(m_log).find("\n" + line + "\n", logged > 0 ? logged - 1 : 0) != std::string::npos; });
    }

    support::TemporaryHome m_home;
    XServer m_x;
    std::unique_ptr<ChildProcess> m_windowManager;
    std::string m_xdotool;
    std::string m_log;
};

TEST_F(SdlHostTest, ClicksAndTypingArriveAndTheWindowTurnsAndHandsOver)
{
    std::string appHome = (m_home / "app").string();
    ChildProcess app({ HOST_WINDOW_APP, "--home", appHome }, environment());
    ASSERT_TRUE(observed("active")) << app.standardError();

    std::string window = xdotool({ "search", "--sync", "--name", "^Ulvenka$" });
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(geometry(window), "640x960");

    // The "Tryck" button sits at (85, 102) points: (170, 204) pixels.
    xdotool({ "mousemove", "--window", window, "170", "204", "click", "1" });
    EXPECT_TRUE(observed("tap 1"));
    xdotool({ "mousemove", "--window", window, "170", "204", "click", "1" });
    EXPECT_TRUE(observed("tap 2"));

    // The text field at (160, 155) points.
    xdotool({ "mousemove", "--window", window, "320", "311", "click", "1" });
    // Letters outside the server's keymap (å, ä, ö on Xvfb's US map) xdotool types by remapping a
    // key for a moment, which races with the window's reading of it; the Swedish letters' path
    // (text events to the first responder) is the same as for these.
    xdotool({ "type", "--delay", "20", "Hej du" });
    xdotool({ "key", "BackSpace", "Return" });
    EXPECT_TRUE(observed("return Hej d")) << hosttest::readFile(m_log);
    // Shift+Tab brings the field (the only one) back; Ctrl+A selects its text, Ctrl+C copies it
    // to the desktop's clipboard, Backspace empties the field and Ctrl+V twice pastes it back.
    xdotool({ "key", "shift+Tab", "ctrl+a", "ctrl+c", "BackSpace", "ctrl+v", "ctrl+v", "Return" });
    EXPECT_TRUE(observed("return Hej dHej d")) << hosttest::readFile(m_log);

    // A wheel notch toward the user over the drag pad scrolls it 40 points, as a drag upward would.
    xdotool({ "mousemove", "--window", window, "320", "700", "click", "5" });
    EXPECT_TRUE(observed("wheel 0 40")) << hosttest::readFile(m_log);

    // Ctrl+H: the home button, and back.
    xdotool({ "key", "ctrl+h" });
    EXPECT_TRUE(observed("background"));
    xdotool({ "key", "ctrl+h" });
    EXPECT_TRUE(observed("foreground"));

    // Ctrl+Left turns the phone; the application follows, and the window with it.
    xdotool({ "key", "ctrl+Left" });
    EXPECT_TRUE(observed("orientation 3"));
    EXPECT_TRUE(hosttest::waitUntil([&] { return geometry(window) == "960x640"; })) << geometry(window);
    // Turned, the button shows at (102, 235) points.
    xdotool({ "mousemove", "--window", window, "204", "470", "click", "1" });
    EXPECT_TRUE(observed("tap 3"));
    xdotool({ "key", "ctrl+Right" });
    EXPECT_TRUE(observed("orientation 1"));
    EXPECT_TRUE(hosttest::waitUntil([&] { return geometry(window) == "640x960"; })) << geometry(window);

    // A second start on the same home hands its URL to this one and ends.
    std::string err;
    auto second
        = ChildProcess::run({ HOST_WINDOW_APP, "--home", appHome, "--open-url", "ulvenka://cb?code=7" }, environment(), nullptr, &err);
    EXPECT_EQ(second, 0) << err;
    EXPECT_TRUE(observed("url ulvenka://cb?code=7"));

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(), 0) << app.standardError();
    std::string log = hosttest::readFile(m_log);
    EXPECT_NE(log.find("\nterminate taps=3 text=Hej dHej d\n"), std::string::npos) << log;
    // The window's text field takes the real keyboard alone: no on-screen keyboard came up.
    EXPECT_EQ(log.find("keyboard up"), std::string::npos) << log;
}

TEST_F(SdlHostTest, StartingWithAURLDeliversItAfterLaunch)
{
    ChildProcess app({ HOST_WINDOW_APP, "--home", (m_home / "app").string(), "--open-url", "ulvenka://first" }, environment());
    ASSERT_TRUE(observed("url ulvenka://first")) << app.standardError();
    std::string log = hosttest::readFile(m_log);
    EXPECT_EQ(log.rfind("launch with options\nactive\nurl ulvenka://first\n", 0), 0u) << log;
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(), 0);
}

// SIGTERM taken by another thread of the program while the window waits idle in its poll (the
// window program sends it once the host tells it so, on a thread of its own): SDL's handler only
// notes the quit, which the poll, not interrupted, would not see before its bound of a minute; the
// host's handler wakes it, and the window closes at once with status 0.
TEST_F(SdlHostTest, ASignalTakenByAnotherThreadEndsTheIdleWaitAtOnce)
{
    auto options = environment();
    options.environment["ULVENKA_TEST_SIGNAL_FROM_THREAD"] = "1";
    ChildProcess app({ HOST_WINDOW_APP, "--home", (m_home / "app").string() }, options);
    ASSERT_TRUE(observed("signal taken by another thread")) << app.standardError();
    // Well below the idle wait's bound (the program sends the signal only into a wait of 50 s
    // or more), and ample for the quit itself.
    constexpr double kQuitSeconds = 30;
    EXPECT_EQ(app.wait(kQuitSeconds), 0) << "the window waited on past the signal\n" << app.standardError();
    EXPECT_TRUE(observed("terminate taps=0 text=")) << hosttest::readFile(m_log);
}

// A frame whose drawing context fails (cairo keeps such an error and ignores all drawing after
// it) costs that frame alone: the window warns, and the next frame, drawn at once, starts on a
// fresh context.
TEST_F(SdlHostTest, AFrameThatFailsToDrawIsFollowedByAWholeOne)
{
    std::string appHome = (m_home / "app").string();
    ChildProcess app({ HOST_WINDOW_APP, "--home", appHome }, environment());
    ASSERT_TRUE(observed("active")) << app.standardError();
    std::string err;
    auto second = ChildProcess::run({ HOST_WINDOW_APP, "--home", appHome, "--open-url", hosttest::RecordingApp::kBreakFrameURL },
        environment(), nullptr, &err);
    EXPECT_EQ(second, 0) << err;
    EXPECT_TRUE(observed("frame broken")) << hosttest::readFile(m_log);
    EXPECT_TRUE(observed("frame whole")) << hosttest::readFile(m_log);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(), 0);
    EXPECT_NE(app.standardError().find("warning: a frame could not be drawn ("), std::string::npos) << app.standardError();
}

// The window on displays of the sizes desktops have: it opens whole on screen at the largest
// quarter step that fits (a title bar of 32 pixels assumed, as Xvfb runs no window manager), and
// a resize redraws it at the new scale, its shape kept. The size the user gave it comes back at
// the next start, unless a scale is asked for.
class SdlHostScaleTest : public SdlHostTest, public ::testing::WithParamInterface<std::pair<std::string, std::string>> {
protected:
    [[nodiscard]] std::string screen() const override { return GetParam().first + "x24"; }

    // Where the window stands: "X,Y".
    std::string position(const std::string& window)
    {
        std::string text = xdotool({ "getwindowgeometry", window });
        auto at = text.find("Position: ");
        return at == std::string::npos ? text : text.substr(at + 10, text.find(' ', at + 10) - at - 10);
    }
};

TEST_P(SdlHostScaleTest, OpensWholeOnScreenAtTheScaleThatFitsAndFollowsAResize)
{
    auto options = environment();
    options.environment["ULVENKA_SCALE"] = std::nullopt;
    std::string appHome = (m_home / "app").string();
    auto app = std::make_unique<ChildProcess>(std::vector<std::string> { HOST_WINDOW_APP, "--home", appHome }, options);
    ASSERT_TRUE(observed("active")) << app->standardError();
    std::string window = findWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(geometry(window), GetParam().second);
    int x = -1;
    int y = -1;
    ASSERT_EQ(std::sscanf(position(window).c_str(), "%d,%d", &x, &y), 2) << position(window);
    int width = 0;
    int height = 0;
    ASSERT_EQ(std::sscanf(GetParam().second.c_str(), "%dx%d", &width, &height), 2);
    int screenWidth = 0;
    int screenHeight = 0;
    ASSERT_EQ(std::sscanf(GetParam().first.c_str(), "%dx%d", &screenWidth, &screenHeight), 2);
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_LE(x + width, screenWidth);
    EXPECT_LE(y + height, screenHeight);

    // Made wider and lower by the user: the window takes the shape of the picture at the scale
    // the new height gives (1.375), and taps land on the button at that scale, (85, 102) points.
    xdotool({ "windowsize", window, "700", "660" });
    EXPECT_TRUE(hosttest::waitUntil([&] { return geometry(window) == "440x660"; })) << geometry(window);
    xdotool({ "mousemove", "--window", window, "117", "140", "click", "1" });
    EXPECT_TRUE(observed("tap 1")) << hosttest::readFile(m_log);
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(), 0) << app->standardError();

    // The next start opens at the size the user gave; a scale asked for wins over it.
    for (auto [scale, expected] : { std::pair<const char*, const char*> { nullptr, "440x660" }, { "1", "320x480" } }) {
        SCOPED_TRACE(expected);
        if (scale)
            options.environment["ULVENKA_SCALE"] = scale;
        std::size_t logged = hosttest::readFile(m_log).size();
        app = std::make_unique<ChildProcess>(std::vector<std::string> { HOST_WINDOW_APP, "--home", appHome }, options);
        ASSERT_TRUE(hosttest::waitUntil([&] { return hosttest::readFile(m_log).find("\nactive\n", logged - 1) != std::string::npos; }))
            << app->standardError();
        EXPECT_EQ(geometry(findWindow()), expected);
        app->signal(SIGTERM);
        EXPECT_EQ(app->wait(), 0) << app->standardError();
    }
}

INSTANTIATE_TEST_SUITE_P(Displays, SdlHostScaleTest,
    ::testing::Values(std::pair<std::string, std::string> { "1366x768", "480x720" },
        std::pair<std::string, std::string> { "1920x1080", "640x960" }, std::pair<std::string, std::string> { "3840x2160", "1360x2040" }),
    [](const auto& info) { return "Screen" + info.param.first; });

// The window opens whole on the screen, its frame included, with a window manager that frames it
// (openbox: 1 pixel left and right, a title bar of 20 above, 5 below) and without one, at the
// scale that fits (1.5 on a 1366 x 768 screen, 1.25 on a 1280 x 720 one). A title bar higher
// than the window assumed before it was shown (56 pixels, with a large font) makes it smaller,
// to the quarter step that fits. Under the window manager a size the user gave is remembered.
struct PlacementCase {
    const char* name;
    const char* screen;
    bool windowManager;
    int titlePoints;
    int width;
    int height;
};

class SdlHostPlacementTest : public SdlHostTest, public ::testing::WithParamInterface<PlacementCase> {
protected:
    [[nodiscard]] std::string screen() const override { return std::string(GetParam().screen) + "x24"; }
};

TEST_P(SdlHostPlacementTest, TheWindowAndItsFrameOpenWholeOnTheScreen)
{
    if (GetParam().windowManager && !startWindowManager(GetParam().titlePoints))
        GTEST_SKIP() << "openbox, xprop or xwininfo is not installed";
    if (hosttest::findProgram("xwininfo").empty())
        GTEST_SKIP() << "xwininfo is not installed";
    int screenWidth = 0;
    int screenHeight = 0;
    ASSERT_EQ(std::sscanf(GetParam().screen, "%dx%d", &screenWidth, &screenHeight), 2);
    auto options = environment();
    options.environment["ULVENKA_SCALE"] = std::nullopt;
    ChildProcess app({ HOST_WINDOW_APP, "--home", (m_home / "app").string() }, options);
    ASSERT_TRUE(observed("active")) << app.standardError();
    std::string window = findWindow();
    ASSERT_FALSE(window.empty());
    Frame seen;
    bool whole = hosttest::waitUntil([&] {
        seen = frame(window);
        if (GetParam().windowManager && !seen.extentsKnown)
            return false;
        return seen.width == GetParam().width && seen.height == GetParam().height && seen.x - seen.extents[0] >= 0
            && seen.y - seen.extents[2] >= 0 && seen.x + seen.width + seen.extents[1] <= screenWidth
            && seen.y + seen.height + seen.extents[3] <= screenHeight;
    });
    EXPECT_TRUE(whole) << seen.text;
    if (!GetParam().windowManager) {
        app.signal(SIGTERM);
        EXPECT_EQ(app.wait(), 0) << app.standardError();
        return;
    }

    // Made smaller by the user under the window manager (to the scale 1.125), the window opens
    // at that size again at the next start, not at the largest that fits.
    xdotool({ "windowsize", window, "360", "540" });
    EXPECT_TRUE(hosttest::waitUntil([&] { return geometry(window) == "360x540"; })) << geometry(window);
    std::size_t logged = hosttest::readFile(m_log).size();
    // A tap on the button, (85, 102) points at that scale, once the window has the new size.
    xdotool({ "mousemove", "--window", window, "96", "115", "click", "1" });
    EXPECT_TRUE(observedAfter(logged, "tap 1")) << hosttest::readFile(m_log);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(), 0) << app.standardError();
    logged = hosttest::readFile(m_log).size();
    ChildProcess again({ HOST_WINDOW_APP, "--home", (m_home / "app").string() }, options);
    ASSERT_TRUE(observedAfter(logged, "active")) << again.standardError();
    window = findWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(hosttest::waitUntil([&] {
        seen = frame(window);
        return seen.extentsKnown && seen.width == 360 && seen.height == 540;
    })) << seen.text;
    again.signal(SIGTERM);
    EXPECT_EQ(again.wait(), 0) << again.standardError();
}

INSTANTIATE_TEST_SUITE_P(Screens, SdlHostPlacementTest,
    ::testing::Values(PlacementCase { "Laptop", "1366x768", true, 0, 480, 720 },
        PlacementCase { "LaptopBare", "1366x768", false, 0, 480, 720 }, PlacementCase { "Small", "1280x720", true, 0, 400, 600 },
        PlacementCase { "SmallBare", "1280x720", false, 0, 400, 600 },
        PlacementCase { "LaptopTallTitleBar", "1366x768", true, 30, 400, 600 }),
    [](const auto& info) { return std::string(info.param.name); });

// Closed by the window manager (Alt+F4) again and again while another thread keeps posting
// answers to the main loop, through the quit: each run ends with status 0, and no event is ever
// sent to the program's own window (such an event, sent as the window closes, can reach the X
// server after the window is gone; the BadWindow error then ends the process with status 1).
TEST_F(SdlHostTest, ClosedByTheWindowManagerWhileWorkAnswersEveryRunEndsWithStatusZero)
{
    if (!startWindowManager())
        GTEST_SKIP() << "openbox, xprop or xwininfo is not installed";
    std::string sent = (m_home / "sendevent.log").string();
    auto options = environment();
    options.environment["ULVENKA_TEST_BUSY"] = "1";
    options.environment["LD_PRELOAD"] = HOST_SENDEVENT_LOG;
    options.environment["ULVENKA_TEST_SENDEVENT_LOG"] = sent;
    // The preloaded library comes before the sanitizer's runtime, which would refuse to start.
    options.environment["ASAN_OPTIONS"] = "detect_leaks=0:verify_asan_link_order=0";
    for (int round = 1; round <= 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::size_t logged = hosttest::readFile(m_log).size();
        ChildProcess app({ HOST_WINDOW_APP, "--home", (m_home / "app").string() }, options);
        ASSERT_TRUE(observedAfter(logged, "active")) << app.standardError();
        std::string window = findWindow();
        ASSERT_FALSE(window.empty());
        xdotool({ "windowactivate", "--sync", window });
        // openbox can take the first Alt+F4 before its focus has caught up with the window it
        // just activated, and close nothing: the key is pressed again while the program runs
        // (a program that ignored the close would still run after the last press).
        std::optional<int> status;
        for (int press = 0; press < 3 && !status; ++press) {
            xdotool({ "key", "alt+F4" });
            status = app.wait(press < 2 ? 30 : hosttest::kChildHangSeconds);
        }
        EXPECT_EQ(status, 0) << app.standardError();
        EXPECT_TRUE(observedAfter(logged, "terminate taps=0 text=")) << hosttest::readFile(m_log);
        EXPECT_EQ(("\n" + hosttest::readFile(sent)).find("\n" + window + "\n"), std::string::npos)
            << "an event was sent to the window " << window;
    }
}

} // namespace
