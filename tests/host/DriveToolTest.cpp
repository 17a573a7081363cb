// ulvenka-drive as a program: options, scripts from a file and from stdin, the exit status and
// the line named in an error. What each command does is ScriptRunnerTest's business; these
// checks hold for whichever application the driver is built with.

#include <graphics/Image.h>
#include <support/TemporaryHome.h>

#include <gtest/gtest.h>

#include "ChildProcess.h"

namespace {

using hosttest::ChildProcess;

// SDL's dummy audio driver lets the child run on a machine without a sound device. Each call
// returns a fresh copy, so a test can add its own standard input without touching the others.
ChildProcess::Options quiet()
{
    ChildProcess::Options options;
    options.environment["SDL_AUDIODRIVER"] = "dummy";
    return options;
}

TEST(DriveToolTest, RunsAScriptFileAndWritesWhatItAsks)
{
    support::TemporaryHome home;
    // The text after "quit" is not a command. If the driver read on past "quit", that line would
    // be an error and the status would no longer be 0.
    auto script = home.writeFile("run.drive",
        "# a tour\n"
        "now 2026-12-24 15:00\n"
        "tap 160 102\n"
        "drag 160 400 160 200 0.3\n"
        "settle\n"
        "shot "
            + (home / "shot.png").string()
            + "\n"
              "tree "
            + (home / "tree.txt").string()
            + "\n"
              "quit\n"
              "this line is never read\n");
    std::string out;
    std::string err;
    auto status = ChildProcess::run({ ULVENKA_DRIVE, "--home", (home / "app").string(), script.string() }, quiet(), &out, &err);
    ASSERT_EQ(status, 0) << err;
    auto image = cg::Image::imageWithContentsOfFile((home / "shot.png").string(), 1);
    ASSERT_TRUE(image);
    // The window is 320 x 480 points and the shot holds two pixels for each point, hence 640 x
    // 960.
    EXPECT_EQ(image.value()->pixelWidth(), 640);
    EXPECT_EQ(image.value()->pixelHeight(), 960);
    std::string tree = home.readFile("tree.txt").value_or("");
    // Searching backwards from position 0 can match at the very start alone, so this asks whether
    // the tree begins with the window.
    EXPECT_EQ(tree.rfind("Window {{0, 0}, {320, 480}}", 0), 0u) << tree;
}

TEST(DriveToolTest, AFailingLineIsNamedAndEndsWithStatusOne)
{
    support::TemporaryHome home;
    auto options = quiet();
    options.standardInput = "wait 1\n\nrotate sideways\nshot " + (home / "never.png").string() + "\n";
    std::string err;
    auto status = ChildProcess::run({ ULVENKA_DRIVE, "--home", home.path().string() }, options, nullptr, &err);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("ulvenka-drive: stdin:3: rotate needs left, right or portrait"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(home / "never.png"));
}

TEST(DriveToolTest, UsageErrors)
{
    support::TemporaryHome home;
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* text;
    };
    // An empty argument list means that the program's name stands alone on the command line.
    const std::vector<Case> cases {
        { { "--help" }, 0, "Usage: ulvenka-drive" },
        { { "--help" }, 0, "\n  sounds FILE" },
        { { "--help-markdown" }, 0, "| `tap X Y` |" },
        { {}, 2, "--home DIR is required" },
        { { "--home", home.path().string(), "a", "b" }, 2, "one script at most" },
        { { "--home", home.path().string(), (home / "missing.drive").string() }, 2, "cannot read" },
        { { "--bogus" }, 2, "unknown option --bogus" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> arguments { ULVENKA_DRIVE };
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::string out;
        std::string err;
        EXPECT_EQ(ChildProcess::run(arguments, quiet(), &out, &err), c.status);
        // The two streams are searched as one, so a case does not say whether its text belongs on
        // standard output or standard error.
        EXPECT_NE((out + err).find(c.text), std::string::npos) << out << err;
    }
}

} // namespace
