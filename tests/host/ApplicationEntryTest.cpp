// host::runApplication as a process sees it, through the window test program: options, and
// the clear refusal without a display.

#include <host/ApplicationEntry.h>

#include <support/TemporaryHome.h>

#include <gtest/gtest.h>

#include "ChildProcess.h"

namespace {

using hosttest::ChildProcess;

ChildProcess::Options withoutDisplay()
{
    ChildProcess::Options options;
    options.environment["DISPLAY"] = std::nullopt;
    options.environment["WAYLAND_DISPLAY"] = std::nullopt;
    options.environment["SDL_VIDEODRIVER"] = std::nullopt;
    options.environment["SDL_AUDIODRIVER"] = "dummy";
    // SDL 2.26 leaves libdbus's process-wide state to the process's end (it never calls
    // dbus_shutdown), which a sanitizer build's leak check would fail the exit over. The
    // host's own code is leak-checked in this test binary, through the headless host.
    options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    return options;
}

TEST(ApplicationEntryTest, WithoutADisplayItSaysWhatIsMissingAndExitsWithOne)
{
    support::TemporaryHome home;
    std::string err;
    auto status = ChildProcess::run({ HOST_WINDOW_APP, "--home", home.path().string() }, withoutDisplay(), nullptr, &err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "host_window_app: no display (DISPLAY is not set); run it in a desktop session or under xvfb-run\n");
    // Nothing of the application ran.
    EXPECT_FALSE(std::filesystem::exists(home / "tmp/ulvenka.sock"));
}

TEST(ApplicationEntryTest, ADisplayThatCannotBeOpenedIsNamed)
{
    support::TemporaryHome home;
    auto options = withoutDisplay();
    options.environment["DISPLAY"] = ":64999";
    std::string err;
    auto status = ChildProcess::run({ HOST_WINDOW_APP, "--home", home.path().string() }, options, nullptr, &err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.rfind("host_window_app: cannot open the display :64999 (", 0), 0u) << err;
}

TEST(ApplicationEntryTest, HelpAndUsageErrors)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* text;
    };
    const std::vector<Case> cases {
        { { "--help" }, 0, "Usage: host_window_app [--home DIR] [--open-url URL]" },
        { { "--open-url", "not a url" }, 2, "host_window_app: --open-url needs a URL" },
        { { "stray" }, 2, "host_window_app: unexpected argument stray" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> arguments { HOST_WINDOW_APP };
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::string out;
        std::string err;
        EXPECT_EQ(ChildProcess::run(arguments, withoutDisplay(), &out, &err), c.status);
        EXPECT_NE((out + err).find(c.text), std::string::npos) << out << err;
    }
}

} // namespace
