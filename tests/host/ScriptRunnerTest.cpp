/*
 * Feeds short scripts to the runner and checks their effect in the recording application's log, on
 * the virtual clock and in the files they write. File names without a folder land in the temporary
 * home, and errors name the script "test.drive". Within one test the application and the clock
 * carry on from one run to the next, so a later script continues where the earlier one stopped.
 * The last test stands apart: it compares the README with the runner's own table of commands and
 * needs no application.
 */
#include <host/ScriptRunner.h>

#include <fstream>

#include <foundation/Clock.h>
#include <foundation/Timer.h>
#include <graphics/Image.h>
#include <uikit/Application.h>
#include <uikit/Label.h>
#include <uikit/Layer.h>
#include <uikit/SystemSound.h>
#include <uikit/TextField.h>
#include <uikit/View.h>

#include "HostFixture.h"

namespace {

using hosttest::HostFixture;

class ScriptRunnerTest : public HostFixture { };

// The tap button's centre and the slide button's, in window points.
constexpr const char* kTapButton = "85 102";
// Kept as text, since the tests paste it straight into a command line as its X and Y.
constexpr const char* kSlideButton = "235 102";
constexpr const char* kField = "160 155";

TEST_F(ScriptRunnerTest, TapsCountAndTheTreeShowsTheResult)
{
    auto status = run(std::string("# two taps on the button, one beside it\n") + "tap " + kTapButton + "\n\n" + "  tap " + kTapButton
        + "  \n" + "tap 160 280\n" + "tree tree.txt\n");
    ASSERT_TRUE(status) << status.error().localizedDescription();
    EXPECT_EQ(recording().taps(), 2);
    // Comments and blank lines are not counted: two taps on the button, one beside it and the tree
    // make four. The spaces around the second tap do no harm.
    EXPECT_EQ(runner.commandCount(), 4);
    std::string tree = home.readFile("tree.txt").value_or("");
    EXPECT_NE(tree.find("Window {{0, 0}, {320, 480}}"), std::string::npos) << tree;
    // The count in the label comes from the application, so the tree is seen to show the state
    // after the taps.
    EXPECT_NE(tree.find("Tryck: 2"), std::string::npos) << tree;
    EXPECT_NE(tree.find("DragPad {{20, 300}, {280, 150}}"), std::string::npos) << tree;
}

TEST_F(ScriptRunnerTest, TypeAndKeysGoToTheFieldThatWasTapped)
{
    // Of the two spaces after "type" the first separates and the second is text. Backspace removes
    // the whole "ö", although that letter takes two bytes in UTF-8.
    auto status = run(std::string("tap ") + kField + "\n" + "type  hej på dig åäöx\n" + "key backspace\n" + "key Return\n");
    ASSERT_TRUE(status) << status.error().localizedDescription();
    // "type" keeps the text after the one separating space, inner and leading spaces alike.
    EXPECT_TRUE(recording().hasLine("return  hej på dig åäö")) << ::testing::PrintToString(recording().lines());
    // Return also ends the editing, so the field gives up the keyboard.
    EXPECT_FALSE(recording().field().isFirstResponder());
}

TEST_F(ScriptRunnerTest, WheelNotchesGoToTheViewUnderThePoint)
{
    // One notch is 40 points, so 2 gives 80 and -1 gives -40. The point (100, 350) lies on the
    // drag pad, which covers 20 to 300 across and 300 to 450 down.
    ASSERT_TRUE(run("wheel 100 350 2\nwheel 100 350 -1\n"));
    EXPECT_TRUE(recording().hasLine("wheel 0 80")) << ::testing::PrintToString(recording().lines());
    EXPECT_TRUE(recording().hasLine("wheel 0 -40")) << ::testing::PrintToString(recording().lines());
}

TEST_F(ScriptRunnerTest, WaitMovesVirtualTimeThroughAnAnimationAndSettleEndsIt)
{
    double start = ns::Clock::now();
    ASSERT_TRUE(run(std::string("tap ") + kSlideButton + "\nwait 0.15\n"));
    // The press held 0.05 s; the 0.3 s ease-out slide began at the release and is halfway in
    // time, past halfway in distance.
    EXPECT_NEAR(ns::Clock::now() - start, 0.2, 1e-6);
    // The presentation layer holds the position as shown in mid-animation, while the view's frame
    // already holds the target. The centre travels from 50 to 230, which is 180 points, so halfway
    // is 140.
    double centerX = recording().box().layer().presentation().position.x;
    EXPECT_GT(centerX, 50 + 90);
    EXPECT_LT(centerX, 230);
    // The target centre of 230 less half the box's width of 60 gives 200.
    EXPECT_EQ(recording().box().frame().x(), 200) << "the model moves at once";
    EXPECT_FALSE(recording().hasLine("slid finished"));

    ASSERT_TRUE(run("settle\n"));
    EXPECT_NEAR(recording().box().layer().presentation().position.x, 230, 1e-6);
    // Counted rather than just looked for, so a completion that ran twice would show.
    EXPECT_EQ(std::count(recording().lines().begin(), recording().lines().end(), "slid finished"), 1);
}

TEST_F(ScriptRunnerTest, DragSpreadsItsMovesOverVirtualTime)
{
    double start = ns::Clock::now();
    // Starts on the drag pad and moves by 150 - 50 = 100 across and 400 - 320 = 80 down, the two
    // numbers expected in the log.
    ASSERT_TRUE(run("drag 50 320 150 400 0.5\n"));
    EXPECT_NEAR(ns::Clock::now() - start, 0.5, 1e-6);
    EXPECT_TRUE(recording().hasLine("drag 100 80")) << ::testing::PrintToString(recording().lines());
}

TEST_F(ScriptRunnerTest, RotateTurnsTheShotAndTheTapPoints)
{
    ASSERT_TRUE(run("rotate left\nshot land.png\n"));
    EXPECT_TRUE(recording().hasLine("orientation 3"));
    EXPECT_EQ(host.application().statusBarOrientation(), ui::InterfaceOrientation::LandscapeRight);
    auto land = cg::Image::imageWithContentsOfFile((home / "land.png").string(), 1);
    ASSERT_TRUE(land);
    // The picture itself is turned: 480 x 320 points at two pixels each, not a portrait picture
    // with its content lying on its side.
    EXPECT_EQ(land.value()->pixelWidth(), 960);
    EXPECT_EQ(land.value()->pixelHeight(), 640);

    // Home button right: the button at screen (85, 102) shows at (102, 320 - 85).
    ASSERT_TRUE(run("tap 102 235\nrotate portrait\nshot port.png\n"));
    EXPECT_EQ(recording().taps(), 1);
    EXPECT_TRUE(recording().hasLine("orientation 1"));
    auto port = cg::Image::imageWithContentsOfFile((home / "port.png").string(), 1);
    ASSERT_TRUE(port);
    EXPECT_EQ(port.value()->pixelWidth(), 640);
    EXPECT_EQ(port.value()->pixelHeight(), 960);
}

TEST_F(ScriptRunnerTest, BackgroundForegroundAndOpenURLReachTheDelegate)
{
    ASSERT_TRUE(run("background\nforeground\nopen-url ulvenka://callback?code=a%20b\n"));
    const auto& lines = recording().lines();
    // The first two lines are the launch. Going to the background and coming back take two steps
    // each, in this order, and the escaped space in the URL arrives undecoded.
    std::vector<std::string> expected { "launch", "active", "resign", "background", "foreground", "active",
        "url ulvenka://callback?code=a%20b" };
    EXPECT_EQ(lines, expected);
}

TEST_F(ScriptRunnerTest, NowSetsTheClockInStockholmTimeAndFiresTimersOnTheWay)
{
    ASSERT_TRUE(run("now 2026-12-12 12:30\n"));
    // 12:30 is half an hour, or 1800 seconds, after the virtual clock's default start, which is
    // therefore 12:00 in Stockholm.
    EXPECT_EQ(ns::Clock::now(), support::VirtualTime::kDefaultStart + 1800);
    int fired = 0;
    // Not repeating, so the jump over more than six months below fires it once, not once for each
    // minute passed.
    auto timer = ns::Timer::scheduled(60, false, [&](ns::Timer&) { ++fired; });
    // Summer time: 2027-07-01 10:00 in Stockholm is 08:00 UTC.
    ASSERT_TRUE(run("now 2027-07-01 10:00\n"));
    // Counted in seconds from the start of 2001 in UTC: 9677 days of 86400 seconds make 836092800,
    // and 8 hours add 28800.
    EXPECT_EQ(ns::Clock::now(), 836121600.0);
    EXPECT_EQ(fired, 1);
}

TEST_F(ScriptRunnerTest, NowSetBackStepsTheDateAloneAndTimeGoesOn)
{
    int fired = 0;
    // The press takes 0.05 s and the slide 0.3 s, so settling ends well before this timer is due.
    // It must not have fired by then.
    auto timer = ns::Timer::scheduled(1, false, [&](ns::Timer&) { ++fired; });
    ASSERT_TRUE(run(std::string("tap ") + kSlideButton + "\nnow 2026-12-12 11:00\nsettle\n"));
    // The slide still ends although the date went back an hour in the middle of it; animations do
    // not follow the date.
    EXPECT_EQ(std::count(recording().lines().begin(), recording().lines().end(), "slid finished"), 1);
    EXPECT_EQ(fired, 0);
    ASSERT_TRUE(run("wait 1\n"));
    EXPECT_EQ(fired, 1) << "the timer fires one second on, on the clock that was not set back";
    // The date was set back by 3600 seconds and then moved on by the wait. The tolerance of 0.5
    // leaves room for the remainder of the slide that settle ran through.
    EXPECT_NEAR(ns::Clock::now(), support::VirtualTime::kDefaultStart - 3600 + 1, 0.5);
}

TEST_F(ScriptRunnerTest, ShotWritesTheScreenAsDrawn)
{
    ASSERT_TRUE(run("shot screen.png\n"));
    auto image = cg::Image::imageWithContentsOfFile((home / "screen.png").string(), 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image.value()->pixelWidth(), 640);
    EXPECT_EQ(image.value()->pixelHeight(), 960);
    // The red box at (20, 200, 60, 60), and white around it.
    auto box = image.value()->pixelAt(100, 460);
    // Pixel (100, 460) is point (50, 230), the middle of the box.
    EXPECT_GT(box[0], 180);
    EXPECT_LT(box[1], 60);
    // Pixel (200, 540) is point (100, 270), to the right of the box, which ends at 80.
    auto white = image.value()->pixelAt(200, 540);
    EXPECT_EQ(white[0], 255);
    EXPECT_EQ(white[1], 255);
}

// A frame whose drawing context ends in error may look whole and still miss what came after
// the failure: its shot fails, so a script sees it. The next frame is drawn afresh.
TEST_F(ScriptRunnerTest, AShotOfAFrameThatFailedToDrawFails)
{
    auto status = run(std::string("open-url ") + hosttest::RecordingApp::kBreakFrameURL + "\nshot broken.png\n");
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().localizedDescription().find("test.drive:2: shot: the frame could not be drawn ("), std::string::npos)
        << status.error().localizedDescription();
    EXPECT_TRUE(run("shot whole.png\n"));
}

TEST_F(ScriptRunnerTest, SoundsWritesThePlaysSoFarOneALine)
{
    // The play log is shared by the whole process, so sounds from other tests would end up in the
    // file. It is cleared again at the end for the same reason.
    ui::SystemSound::clearPlayLog();
    ASSERT_TRUE(run("now 2026-12-12 12:30\n"));
    // A play is stamped with the virtual time, so the wait of 1.25 s between the two gives exactly
    // 00.000 and 01.250.
    ui::SystemSound::playInputClick();
    ASSERT_TRUE(run("wait 1.25\n"));
    ui::SystemSound::playInputClick();
    ASSERT_TRUE(run("sounds sounds.txt\n"));
    EXPECT_EQ(home.readFile("sounds.txt").value_or(""),
        "2026-12-12 12:30:00.000 input_click\n"
        "2026-12-12 12:30:01.250 input_click\n");
    ui::SystemSound::clearPlayLog();
}

TEST_F(ScriptRunnerTest, QuitTerminatesAndStopsTheScript)
{
    // Quitting counts as success, unlike an error, yet the tap after it must not run.
    ASSERT_TRUE(run(std::string("quit\ntap ") + kTapButton + "\n"));
    EXPECT_TRUE(runner.hasQuit());
    EXPECT_EQ(recording().taps(), 0);
    EXPECT_EQ(recording().lines().back(), "terminate taps=0 text=");
}

TEST_F(ScriptRunnerTest, ErrorsNameTheLineAndStopTheScript)
{
    struct Case {
        const char* line;
        const char* message;
    };
    // The expected texts are parts of the messages, enough to tell one refusal from another.
    // Numbers must be well formed and in range as well: "nan" is refused as no number, 1e9 and -1
    // as seconds.
    const Case cases[] = {
        { "tap 1", "tap needs X Y" },
        { "tap 1 y", "\"y\" is not a number" },
        { "drag 1 2 3 4", "drag needs X1 Y1 X2 Y2 SECONDS" },
        { "drag 1 2 3 4 -1", "seconds must be" },
        { "wait 1e9", "seconds must be" },
        { "wait nan", "is not a number" },
        { "type", "type needs text" },
        { "key f13", "unknown key \"f13\"" },
        { "wheel 1 2", "wheel needs X Y NOTCHES" },
        { "wheel 1 2 0.5", "wheel needs a whole number of notches" },
        { "rotate up", "rotate needs left, right or portrait" },
        { "open-url no url", "open-url needs a URL" },
        { "now 2027-13-01 10:00", "now needs YYYY-MM-DD HH:MM" },
        { "now 2027-01-01", "now needs YYYY-MM-DD HH:MM" },
        { "shot", "shot needs a file" },
        { "shot /nonexistent-folder/x.png", "shot:" },
        { "tree /nonexistent-folder/x.txt", "tree: cannot write" },
        { "settle now", "settle takes nothing" },
        { "background now", "background takes nothing" },
        { "sounds", "sounds needs a file" },
        { "sounds /nonexistent-folder/x.txt", "sounds: cannot write" },
        { "jump 1 2", "unknown command \"jump\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A new runner for each case, on the same host: the application's tap count therefore goes
        // on from case to case and is read before each run.
        host::ScriptRunner fresh(host, home.path());
        // The case's line is the third, after a comment and a good tap, and another tap follows
        // it.
        std::istringstream in(std::string("# first\n") + "tap " + kTapButton + "\n" + c.line + "\ntap " + kTapButton + "\n");
        int before = recording().taps();
        auto status = fresh.run(in, "case.drive");
        ASSERT_FALSE(status);
        std::string message = status.error().localizedDescription();
        EXPECT_EQ(message.rfind("case.drive:3: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // One more tap and not two: the line before the error took effect and stays done.
        EXPECT_EQ(recording().taps(), before + 1) << "the line after the error must not run";
    }
}

// The README's table of the commands is the one the driver prints from its own table: a
// command added, renamed or described anew on one side and not on the other fails here.
TEST(ScriptRunnerDocumentationTest, TheReadmeTableIsTheDriversOwn)
{
    std::ifstream readme(std::string(ULVENKA_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme);
    std::string line;
    // Skips to the section's heading. If the heading is missing, the loop ends at the end of the
    // file with the stream in a failed state, which the next check catches.
    while (std::getline(readme, line) && line != "### Driving the application from a script") { }
    ASSERT_TRUE(readme) << "README.md has no section on driving the application from a script";
    std::string table;
    // Text between the heading and the table is passed over while the table is still empty. After
    // its first row, the first line that does not begin with a bar ends the reading, so later
    // tables in the file are left out.
    while (std::getline(readme, line) && (table.empty() || line.rfind('|', 0) == 0)) {
        if (line.rfind('|', 0) == 0)
            table += line + "\n";
    }
    // The whole text is compared, so the order of the rows and the spacing inside them count too.
    EXPECT_EQ(table, host::ScriptRunner::markdownTable()) << "regenerate it with ulvenka-drive --help-markdown";
}

} // namespace
