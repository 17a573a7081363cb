/*
 * Drives the application through a host that has no window and checks how it launches, waits,
 * rotates and shuts down. The fixture supplies the host, a script runner and a recording
 * application, whose log of lines is the main evidence of what reached the application. Time is
 * virtual, so settle may move the clock forward to finish animations, while drain must leave it
 * alone. The check for work in flight belongs to the host class rather than to one host, so
 * whatever a test installs has to be taken out again.
 */
#include <host/HeadlessHost.h>

#include <atomic>
#include <functional>

#include <foundation/BackgroundTask.h>
#include <foundation/Clock.h>
#include <foundation/DispatchQueue.h>
#include <foundation/RunLoop.h>
#include <graphics/Image.h>
#include <host/Presentation.h>
#include <uikit/Application.h>
#include <uikit/ProgressView.h>
#include <uikit/ScrollView.h>
#include <uikit/Switch.h>
#include <uikit/Window.h>

#include "HostFixture.h"

namespace {

using hosttest::HostFixture;

class HeadlessHostTest : public HostFixture {
protected:
    // Two tests install a check, and one of these captures a local variable by reference. Clearing
    // it here also covers a test that stopped early at an ASSERT, and it happens before the base
    // fixture's members are destroyed, so nothing later can call a lambda whose variable is gone.
    ~HeadlessHostTest() override { host::HeadlessHost::setWorkInFlightCheck({}); }
};

TEST_F(HeadlessHostTest, LaunchesOnFirstUseOnlyOnce)
{
    EXPECT_FALSE(host.isLaunched());
    EXPECT_EQ(host.tree(), "");
    host.launch();
    // The second call has to change nothing: a repeated launch would put another "launch" and
    // "active" into the log compared below.
    host.launch();
    host.tap(85, 102);
    EXPECT_EQ(recording().lines(), (std::vector<std::string> { "launch", "active", "tap 1" }));
    EXPECT_EQ(host.application().applicationState(), ui::ApplicationState::Active);
}

TEST_F(HeadlessHostTest, SettleWaitsForWorkOnOtherThreadsAndForTheApplicationsCheck)
{
    host.launch();
    // The worker answers by posting to the main thread, so settle has to wait for the job and then
    // also run what the job posted. The delegate is looked up on the main thread, inside the
    // answer.
    ns::BackgroundTask::run("test.worker", [] {
        ns::performOnMainThread([] {
            auto* delegate = ui::Application::sharedApplication().delegate();
            static_cast<hosttest::RecordingApp*>(delegate)->log("worker answered");
        });
    });
    int checks = 0;
    // Reports work for the first four calls and none from the fifth on, so settle can succeed only
    // after asking at least five times.
    host::HeadlessHost::setWorkInFlightCheck([&] { return ++checks < 5; });
    EXPECT_TRUE(host.settle());
    EXPECT_TRUE(recording().hasLine("worker answered"));
    EXPECT_GE(checks, 5);
    EXPECT_EQ(ns::BackgroundTask::runningCount(), 0u);
}

TEST_F(HeadlessHostTest, SettleGivesUpOnWorkThatNeverEnds)
{
    host.launch();
    host::HeadlessHost::setWorkInFlightCheck([] { return true; });
    // With a check that always reports work, the limit is the one way out, and false tells the
    // caller that things never came to rest.
    EXPECT_FALSE(host.settle(0.05));
}

TEST_F(HeadlessHostTest, DrainWaitsForPoolJobsAndTheirAnswersWithoutMovingTheClock)
{
    host.launch();
    // Looks the delegate up at each call and captures nothing, so it can be copied into jobs that
    // run on other threads.
    auto log
        = [](const std::string& line) { static_cast<hosttest::RecordingApp*>(ui::Application::sharedApplication().delegate())->log(line); };
    // A job on the pool answers on the main thread, which hands a second job to the pool, whose
    // answer comes last: drain runs the answers and waits for the jobs in between.
    ns::DispatchQueue::global()->async([log] {
        ns::performOnMainThread([log] {
            log("first answer");
            ns::DispatchQueue::global()->async([log] { ns::performOnMainThread([log] { log("second answer"); }); });
        });
    });
    // Due one second ahead on the virtual clock. It would fire if drain moved time forward the way
    // settle may.
    ns::RunLoop::main().performAfter(1, [log] { log("timer"); });
    double before = ns::Clock::now();
    EXPECT_TRUE(runner.runLine("drain"));
    EXPECT_TRUE(recording().hasLine("second answer"));
    EXPECT_FALSE(recording().hasLine("timer")) << "the clock stays";
    // Compared exactly, since even a small step of the clock would be wrong here.
    EXPECT_EQ(ns::Clock::now(), before);
    EXPECT_EQ(ns::BackgroundTask::runningCount(), 0u);
}

TEST_F(HeadlessHostTest, SettleWaitsForWhatMovesOutsideTheAnimator)
{
    host.launch();
    auto scroll = ui::ScrollView::create({ 0, 20, 320, 200 });
    // With content 2000 high in a view of 200, the offset can reach 1800, so the target of 600 is
    // not cut short by the end of the content.
    scroll->setContentSize({ 320, 2000 });
    auto knob = ui::Switch::create();
    knob->setFrame({ 20, 240, 79, 27 });
    auto bar = ui::ProgressView::create(ui::ProgressViewStyle::Default);
    bar->setFrame({ 20, 300, 200, 9 });
    // One moving view: start begins an animated change, and atRest reads the value that shows
    // whether the movement has arrived.
    struct Case {
        const char* name;
        std::shared_ptr<ui::View> view;
        std::function<void()> start;
        std::function<bool()> atRest;
    };
    const Case cases[] = {
        { "scroll view", scroll,
            [&] {
                scroll->setContentOffset({ 0, 600 }, true);
            },
            [&] { return scroll->contentOffset().y == 600; } },
        { "switch", knob, [&] { knob->setOn(true, true); }, [&] { return knob->knobPosition() == 1; } },
        { "progress bar", bar, [&] { bar->setProgress(1, true); }, [&] { return bar->displayedProgress() == 1; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each view is in the window for its own round alone, so settle waits for this movement
        // and not for one left over from another case.
        recording().window().addSubview(c.view);
        c.start();
        EXPECT_TRUE(host.settle());
        EXPECT_TRUE(c.atRest());
        c.view->removeFromSuperview();
    }
}

TEST_F(HeadlessHostTest, KeyNames)
{
    struct Case {
        const char* name;
        std::optional<ui::Key> key;
    };
    // Upper and lower case are alike, and two names may give the same key, as "return" and "ENTER"
    // do. A combination gives a single key of its own, such as Shift+Tab for BackTab. A plain
    // letter, an empty name, an unlisted combination and a name with a space inside give no key.
    const Case cases[] = {
        { "return", ui::Key::Return },
        { "ENTER", ui::Key::Return },
        { "backspace", ui::Key::Backspace },
        { "tab", ui::Key::Tab },
        { "escape", ui::Key::Escape },
        { "left", ui::Key::Left },
        { "Right", ui::Key::Right },
        { "up", ui::Key::Up },
        { "down", ui::Key::Down },
        { "delete", ui::Key::Delete },
        { "home", ui::Key::Home },
        { "end", ui::Key::End },
        { "Shift+Tab", ui::Key::BackTab },
        { "ctrl+a", ui::Key::SelectAll },
        { "ctrl+c", ui::Key::Copy },
        { "ctrl+x", ui::Key::Cut },
        { "CTRL+V", ui::Key::Paste },
        { "ctrl+s", ui::Key::Save },
        { "Ctrl+N", ui::Key::New },
        { "ctrl+t", ui::Key::Toggle },
        { "ctrl+e", ui::Key::Edit },
        { "Ctrl+Return", ui::Key::Send },
        { "pageup", ui::Key::PageUp },
        { "PageDown", ui::Key::PageDown },
        { "ctrl+h", std::nullopt },
        { "", std::nullopt },
        { "esc ape", std::nullopt },
        { "a", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host::HeadlessHost::keyNamed(c.name), c.key);
    }
}

TEST_F(HeadlessHostTest, LandscapeShotAndTapsAgreeOnWhereThingsAre)
{
    struct Case {
        host::HeadlessHost::Orientation turn;
        ui::InterfaceOrientation interface;
    };
    // The interface orientation is named the opposite way from the turn: Left gives
    // LandscapeRight. Portrait comes last, so turning back from landscape is covered as well.
    const Case cases[] = {
        { host::HeadlessHost::Orientation::Left, ui::InterfaceOrientation::LandscapeRight },
        { host::HeadlessHost::Orientation::Right, ui::InterfaceOrientation::LandscapeLeft },
        { host::HeadlessHost::Orientation::Portrait, ui::InterfaceOrientation::Portrait },
    };
    // Runs on through the cases, because the same application keeps counting its taps.
    int taps = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.interface));
        host.rotate(c.turn);
        ASSERT_EQ(host.application().statusBarOrientation(), c.interface);
        auto shot = host.screenshot();
        cg::Size size = host::Presentation::presentedSize(c.interface);
        ASSERT_EQ(shot->pixelWidth(), size.width * 2);
        ASSERT_EQ(shot->pixelHeight(), size.height * 2);
        // Find the red box's centre in the shot; a tap there, mapped back, lands on the box's
        // screen point, and a tap on the tap button's shown point counts.
        int sumX = 0;
        int sumY = 0;
        int count = 0;
        // Every second pixel in each direction is looked at, which is one sample for each point.
        // The box of 60 x 60 points gives about 3600 red samples, far above the 100 asked for
        // below.
        for (int y = 0; y < shot->pixelHeight(); y += 2) {
            for (int x = 0; x < shot->pixelWidth(); x += 2) {
                auto p = shot->pixelAt(x, y);
                if (p[0] > 180 && p[1] < 60 && p[2] < 60) {
                    sumX += x;
                    sumY += y;
                    ++count;
                }
            }
        }
        ASSERT_GT(count, 100);
        // The average is in pixels, and halving it gives points. In portrait the samples across
        // the box run from 40 to 158, average 99, and give 49.5 for a centre at 50; the tolerance
        // of 1.5 takes up such rounding.
        cg::Point shown { sumX / count / 2.0, sumY / count / 2.0 };
        cg::Point screen = host::Presentation::screenPoint(shown, c.interface);
        EXPECT_NEAR(screen.x, 50, 1.5);
        EXPECT_NEAR(screen.y, 230, 1.5);

        // The inverse of screenPoint for the tap button's centre (85, 102).
        cg::Point button;
        // Tries each whole point of the shown picture and keeps the one that maps to the button.
        // For LandscapeRight that is (102, 235).
        for (double x = 0; x <= size.width; ++x) {
            for (double y = 0; y <= size.height; ++y) {
                cg::Point s = host::Presentation::screenPoint({ x, y }, c.interface);
                // Exact comparison works because whole points map to whole points.
                if (s.x == 85 && s.y == 102)
                    button = { x, y };
            }
        }
        host.tap(button.x, button.y);
        EXPECT_EQ(recording().taps(), ++taps);
    }
}

TEST_F(HeadlessHostTest, DestroyingAHostTerminatesAndLeavesAFreshApplication)
{
    // Held outside the block so that the log can still be read after the host has gone.
    std::shared_ptr<hosttest::RecordingApp> first;
    {
        host::HeadlessHost one([&] {
            first = std::make_shared<hosttest::RecordingApp>();
            return first;
        });
        // There is no launch() before this tap: the first use launches the application. The host
        // then goes away while the application is in the background, and the terminate line must
        // still come with the tap counted.
        one.tap(85, 102);
        one.background();
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(first->lines().back(), "terminate taps=1 text=");
    // Lets go of the old application before the shared one is examined, so the test itself no
    // longer keeps the former delegate alive.
    first.reset();
    EXPECT_TRUE(ui::Application::sharedApplication().windows().empty());
    EXPECT_EQ(ui::Application::sharedApplication().delegate(), nullptr);

    host.launch();
    // A new launch starts with a log of its own; nothing from the earlier host's run may show up
    // in it.
    EXPECT_EQ(recording().lines(), (std::vector<std::string> { "launch", "active" }));
    EXPECT_EQ(host.application().applicationState(), ui::ApplicationState::Active);
    EXPECT_EQ(host.application().windows().size(), 1u);
}

} // namespace
