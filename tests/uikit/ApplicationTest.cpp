/*
 * Runs the shared application object through launch, background, quit, URL, touch, wheel and
 * drawing scenarios and compares what comes out with exact expected records. The delegate and the
 * small views write what reaches them into logs or counters that the test body reads afterwards,
 * which is how order and number of calls become checkable. Touches, taps and wheel turns are fed
 * in at window points and must find their view by hit testing. Time is moved by explicit advance
 * calls, so expiry and tap counting depend on where those calls stand between the other steps.
 */
#include <uikit/Application.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <foundation/BackgroundTask.h>
#include <foundation/NotificationCenter.h>
#include <foundation/RunLoop.h>
#include <graphics/Image.h>
#include <uikit/ApplicationDelegate.h>
#include <uikit/Event.h>
#include <uikit/EventInjector.h>
#include <uikit/Touch.h>
#include <uikit/View.h>
#include <uikit/Window.h>

#include <support/MainLoop.h>
#include <support/uikit/UIKitTestSupport.h>

namespace {

using uitest::UIKitTest;
using namespace ui;

// Appends one word per callback to a vector it does not own. The life cycle test lets its
// notification observers append to the same vector, so the order between a callback and its
// notification shows. The vector must outlive the last callback.
class RecordingDelegate : public ApplicationDelegate {
public:
    explicit RecordingDelegate(std::vector<std::string>* log)
        : m_log(log)
    { }
    bool applicationDidFinishLaunchingWithOptions(Application&, const ns::Value&) override
    {
        m_log->push_back("launch");
        return true;
    }
    void applicationDidBecomeActive(Application&) override { m_log->push_back("active"); }
    void applicationWillResignActive(Application&) override { m_log->push_back("resign"); }
    void applicationDidEnterBackground(Application&) override { m_log->push_back("background"); }
    void applicationWillEnterForeground(Application&) override { m_log->push_back("foreground"); }
    void applicationWillTerminate(Application&) override { m_log->push_back("terminate"); }
    // The returned true is what makes handleOpenURL report success in the life cycle test.
    std::optional<bool> applicationHandleOpenURL(Application&, const std::string& url) override
    {
        m_log->push_back("open " + url);
        return true;
    }

private:
    std::vector<std::string>* m_log;
};

class ApplicationTest : public UIKitTest {
protected:
    // This is the shared instance, not one made for the test; its address also serves as the
    // sender that observers below register for.
    Application& app = Application::sharedApplication();
};

TEST_F(ApplicationTest, LifeCycleCallsTheDelegateAndPostsInOrder)
{
    std::vector<std::string> log;
    // Declared after the log, so the tokens are destroyed before the vector that their observers
    // capture by reference.
    std::vector<ns::NotificationCenter::Token> tokens;
    for (const char* name : { Application::kDidFinishLaunchingNotification, Application::kDidBecomeActiveNotification,
             Application::kWillResignActiveNotification, Application::kDidEnterBackgroundNotification,
             Application::kWillEnterForegroundNotification, Application::kWillTerminateNotification }) {
        // Logging the name carried by the notification, not a word of our own, checks the text of
        // the constants as well.
        tokens.push_back(
            ns::NotificationCenter::defaultCenter().addObserver(name, &app, [&](const ns::Notification& n) { log.push_back(n.name); }));
    }
    app.setDelegate(std::make_shared<RecordingDelegate>(&log));
    app.launch();
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    // Called while active, this passes through resigning first: the log gets "resign" before
    // "background". In the same way enterForeground gives "foreground" and then "active".
    app.enterBackground();
    EXPECT_EQ(app.applicationState(), ApplicationState::Background);
    app.enterForeground();
    app.resignActive();
    app.becomeActive();
    // Terminating from the active state adds just the terminate pair, with no resign before it.
    app.terminate();
    // Six calls give nine transitions and eighteen entries, since each transition is logged by the
    // delegate first and by its notification second.
    EXPECT_EQ(log,
        (std::vector<std::string> { "launch", "UIApplicationDidFinishLaunchingNotification", "active",
            "UIApplicationDidBecomeActiveNotification", "resign", "UIApplicationWillResignActiveNotification", "background",
            "UIApplicationDidEnterBackgroundNotification", "foreground", "UIApplicationWillEnterForegroundNotification", "active",
            "UIApplicationDidBecomeActiveNotification", "resign", "UIApplicationWillResignActiveNotification", "active",
            "UIApplicationDidBecomeActiveNotification", "terminate", "UIApplicationWillTerminateNotification" }));
    log.clear();
    EXPECT_TRUE(app.handleOpenURL("db-abc://1/connect"));
    EXPECT_EQ(log, (std::vector<std::string> { "open db-abc://1/connect" }));
}

// The quit ends at its last wait. Work the will-terminate notification's observers start runs
// as usual and is waited for; what was queued on the main loop for the running application (an
// answer of a task that ended before the quit, a follow-up posted by work, a timer) is dropped
// unrun, even for a target that still lives and a loop run after the quit; and a task started
// after the quit is born cancelled.
TEST_F(ApplicationTest, TheQuitWaitsForItsObserversWorkAndNothingQueuedBeforeItRunsAfter)
{
    struct Target {
        int answers = 0;
    };
    // Held by the test to the end, so an answer that does not arrive cannot be explained by a dead
    // target.
    auto target = std::make_shared<Target>();
    // The work captures this pointer by value and so keeps the counter alive by itself. A value
    // left at 0 would mean that the work did not run.
    auto observerWork = std::make_shared<std::atomic<int>>(0); // 1: ran cancelled, 2: ran live
    int followUps = 0;
    ns::NotificationCenter::Token token = ns::NotificationCenter::defaultCenter().addObserver(Application::kWillTerminateNotification, &app,
        [observerWork](const ns::Notification&) {
            ns::BackgroundTask::run("test.sessionend", [observerWork](const ns::BackgroundTask::Token& work) {
                // Bounded by the quit's own wait: only a wake-up for a cancel ends it early.
                bool cancelled = work.isCancelled() || work.waitForCancellation(0.05);
                *observerWork = cancelled ? 1 : 2;
            });
        });
    app.launch();
    ns::BackgroundTask::start(
        "test.answered", target, [](const ns::BackgroundTask::Token&) { return 1; }, [](Target& t, int answer) { t.answers += answer; });
    ns::BackgroundTask::run("test.followup", [&followUps] { ns::performOnMainThread([&followUps] { ++followUps; }); });
    // Waits for the work, not for what it queued on the main loop. Without this wait the tasks
    // could still be running when the quit begins, and the test would no longer be about queued
    // entries.
    ASSERT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
    // The timer is a third queued entry. It raises the same counter as the follow-up, so followUps
    // could reach 2 if both were run.
    ns::RunLoop::main().performAfter(0.5, [&followUps] { ++followUps; });
    ASSERT_GE(ns::RunLoop::main().pendingTaskCount(), 2u) << "the answer and the follow-up are queued";

    app.terminate();
    EXPECT_EQ(observerWork->load(), 2) << "the observers' work ran to its end, not born cancelled";
    EXPECT_EQ(ns::BackgroundTask::runningCount(), 0u);
    // Starts as false, so true proves both that the late work ran and that it saw a cancelled
    // token.
    auto late = std::make_shared<std::atomic<bool>>(false);
    ns::BackgroundTask::run("test.late", [late](const ns::BackgroundTask::Token& work) { *late = work.isCancelled(); });
    ASSERT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
    EXPECT_TRUE(late->load()) << "work started after the quit is born cancelled";
    // One second takes the loop past the 0.5 timer too, giving whatever was left in the queue its
    // chance to run before the counters are read.
    ns::RunLoop::main().advanceBy(1);
    EXPECT_EQ(target->answers, 0) << "an answer queued before the quit was applied after it";
    EXPECT_EQ(followUps, 0) << "work queued before the quit ran after it";
}

TEST_F(ApplicationTest, OpensOnlyURLsThatSomethingHandles)
{
    std::vector<std::string> opened;
    // The opener stands in for really opening a URL. It reports success, so a false from openURL
    // comes from the application refusing the URL.
    app.setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    struct Case {
        const char* url;
        bool can;
    };
    // The capital HTTPS row shows that the scheme is matched without regard to case. Text without
    // a scheme and empty text are refused, not treated as errors.
    const Case cases[] = {
        { "http://example.com", true },
        { "HTTPS://example.com/x", true },
        { "mailto:a@example.com", true },
        { "itms-apps://itunes.example.com/app", false },
        { "dbapi-1://1/connect", false },
        { "no scheme", false },
        { "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(app.canOpenURL(c.url), c.can);
        EXPECT_EQ(app.openURL(c.url), c.can);
    }
    // Three rows are openable and three calls arrived, so the refused URLs did not reach the
    // opener.
    EXPECT_EQ(opened.size(), 3u);
    // Registered in capitals and asked for in small letters: the URL refused in the table above is
    // now accepted.
    app.registerURLScheme("DBAPI-1");
    EXPECT_TRUE(app.canOpenURL("dbapi-1://1/connect"));
}

TEST_F(ApplicationTest, BackgroundTasksExpireOnceInTheBackground)
{
    int expirations = 0;
    // The handler captures this variable by reference because the identifier is known only after
    // the call returns. A copy taken in the lambda would still hold the invalid value.
    BackgroundTaskIdentifier task = kBackgroundTaskInvalid;
    task = app.beginBackgroundTaskWithExpirationHandler([&] {
        ++expirations;
        app.endBackgroundTask(task);
    });
    // This task is ended before it can expire. If its handler ran anyway the count would reach 2
    // instead of 1.
    BackgroundTaskIdentifier ended = app.beginBackgroundTaskWithExpirationHandler([&] { ++expirations; });
    EXPECT_NE(task, kBackgroundTaskInvalid);
    EXPECT_NE(task, ended);
    app.endBackgroundTask(ended);
    app.launch();
    time.advance(Application::kBackgroundTimeAllowance + 1); // active: nothing expires
    EXPECT_EQ(expirations, 0);
    // The allowance is counted from here, not from when the task began: after 100 more seconds
    // exactly 100 are used, although more than a whole allowance passed while active.
    app.enterBackground();
    time.advance(100);
    EXPECT_NEAR(app.backgroundTimeRemaining(), Application::kBackgroundTimeAllowance - 100, 1e-6);
    // Now 100 seconds past the limit. The handler runs and ends its own task, which brings the
    // task count to 0; a further allowance must not run it again.
    time.advance(Application::kBackgroundTimeAllowance);
    EXPECT_EQ(expirations, 1);
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
    time.advance(Application::kBackgroundTimeAllowance);
    EXPECT_EQ(expirations, 1);
}

TEST_F(ApplicationTest, StatusBarOrientationChangeIsAnnounced)
{
    std::vector<std::string> log;
    // No sender is given here, unlike the observers in the life cycle test.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(Application::kWillChangeStatusBarOrientationNotification, nullptr,
        [&](const ns::Notification& n) {
            log.push_back(std::to_string(n.userInfo[Application::kStatusBarOrientationUserInfoKey].toInteger()));
        });
    app.setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    // Setting the orientation it already has posts nothing, so the log holds a single "4", the
    // integer value of LandscapeLeft.
    app.setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(log, (std::vector<std::string> { "4" }));
    // The screen keeps its portrait coordinates, so in landscape the bar takes 20 points of the
    // width: 20 + 300 = 320. In portrait it takes them from the height, 20 + 460 = 480, and hidden
    // it takes none.
    EXPECT_EQ(Screen::mainScreen().applicationFrame(), (cg::Rect { 20, 0, 300, 480 }));
    app.setStatusBarOrientation(InterfaceOrientation::Portrait);
    EXPECT_EQ(Screen::mainScreen().applicationFrame(), (cg::Rect { 0, 20, 320, 460 }));
    app.setStatusBarHidden(true);
    EXPECT_EQ(Screen::mainScreen().applicationFrame(), (cg::Rect { 0, 0, 320, 480 }));
}

// Records what reaches it and optionally passes touches on.
class TouchView : public View {
public:
    // With handles true a touch stops at this view; with false it is also given to the base class,
    // which sends it up the chain.
    TouchView(cg::Rect frame, std::vector<std::string>* log, std::string name, bool handles)
        : View(frame)
        , m_log(log)
        , m_name(std::move(name))
        , m_handles(handles)
    { }
    // Records before passing on, so a child's entry comes before its parent's for the same event.
    // The other two phases do the same.
    void touchesBegan(const TouchSet& touches, const Event& event) override
    {
        record("began", touches);
        if (!m_handles)
            View::touchesBegan(touches, event);
    }
    void touchesMoved(const TouchSet& touches, const Event& event) override
    {
        record("moved", touches);
        if (!m_handles)
            View::touchesMoved(touches, event);
    }
    void touchesEnded(const TouchSet& touches, const Event& event) override
    {
        record("ended", touches);
        if (!m_handles)
            View::touchesEnded(touches, event);
    }

private:
    // Converts the point into this view's own coordinates, so one touch reads differently in each
    // view of the chain. It looks at the first touch only and needs a set that is not empty.
    void record(const char* phase, const TouchSet& touches)
    {
        cg::Point p = touches.front()->locationInView(this);
        m_log->push_back(m_name + " " + phase + " " + cg::stringFromPoint(p) + " taps=" + std::to_string(touches.front()->tapCount()));
    }
    std::vector<std::string>* m_log;
    std::string m_name;
    bool m_handles;
};

TEST_F(ApplicationTest, TouchesGoToTheHitViewAndUnhandledOnesGoUpTheChain)
{
    std::vector<std::string> log;
    auto window = makeWindow();
    auto parent = std::make_shared<TouchView>(cg::Rect { 0, 100, 320, 200 }, &log, "parent", true);
    auto child = std::make_shared<TouchView>(cg::Rect { 10, 10, 100, 100 }, &log, "child", false);
    parent->addSubview(child);
    window->addSubview(parent);
    // Window point (20, 120) is (20, 20) in the parent at (0, 100) and (10, 10) in the child at
    // (10, 10) inside it. Moving 20 to the right gives x 40 and 30, and this short drag produces
    // one move.
    EventInjector::drag({ 20, 120 }, { 40, 120 }, 1.0 / 60);
    EXPECT_EQ(log,
        (std::vector<std::string> { "child began {10, 10} taps=1", "parent began {20, 20} taps=1", "child moved {30, 10} taps=1",
            "parent moved {40, 20} taps=1", "child ended {30, 10} taps=1", "parent ended {40, 20} taps=1" }));
}

class WheelView : public View {
public:
    using View::View;
    // Returning true says that the wheel turn was taken here; the sum lets a test tell one
    // delivery from two.
    bool scrollWheel(double, double deltaY) override
    {
        scrolled += deltaY;
        return true;
    }
    double scrolled { 0 };
};

TEST_F(ApplicationTest, WheelGoesToTheViewUnderThePointerAndUpItsChain)
{
    auto window = makeWindow();
    auto scroller = std::make_shared<WheelView>(cg::Rect { 0, 100, 320, 200 });
    auto child = View::create({ 0, 0, 100, 100 });
    scroller->addSubview(child);
    window->addSubview(scroller);
    // The point lies over the plain child, which does not take the turn, so it climbs to the
    // scroller. The second point, at y 400, is below the scroller's end at 300, hence 30 and not
    // 60.
    app.sendScrollWheel({ 50, 150 }, 0, 30);
    app.sendScrollWheel({ 50, 400 }, 0, 30); // not over it
    EXPECT_EQ(scroller->scrolled, 30);
    // The description gives frames in window coordinates: the child set at (0, 0) is listed at (0,
    // 100).
    EXPECT_EQ(app.describeWindows(), "Window {{0, 0}, {320, 480}}\n  View {{0, 100}, {320, 200}}\n    View {{0, 100}, {100, 100}}\n");
}

class DrawCounter : public View {
public:
    using View::View;
    void drawRect(cg::Context&, const cg::Rect&) override { ++draws; }
    int draws { 0 };
};

TEST_F(ApplicationTest, ChangesAreDrawnAndAnnouncedOnceAtTheEndOfATurn)
{
    auto window = makeWindow();
    auto view = std::make_shared<DrawCounter>(cg::Rect { 0, 0, 10, 10 });
    window->addSubview(view);
    int frames = 0;
    // Rendering inside the observer is what uses up the request, so needsFrame is false after the
    // turn.
    app.setFrameObserver([&] {
        ++frames;
        (void)app.renderFrame();
    });
    // Three changes within one turn of the loop lead to one draw and one frame.
    ns::RunLoop::main().perform([&] {
        view->setNeedsDisplay();
        view->setNeedsDisplay();
        view->setAlpha(0.5);
    });
    ns::RunLoop::main().runPending();
    EXPECT_EQ(view->draws, 1);
    EXPECT_EQ(frames, 1);
    EXPECT_FALSE(app.needsFrame());
    // An empty turn reaches the same end of turn but has nothing to announce.
    ns::RunLoop::main().perform([] {});
    ns::RunLoop::main().runPending();
    EXPECT_EQ(frames, 1); // nothing changed
    time.advance(60); // the status bar clock turns a minute
    EXPECT_TRUE(app.needsFrame());
}

TEST_F(ApplicationTest, DrawingThatNobodyCanSeeAsksForNoFrame)
{
    auto window = makeWindow();
    auto hidden = std::make_shared<DrawCounter>(cg::Rect { 0, 0, 10, 10 });
    hidden->setHidden(true);
    window->addSubview(hidden);
    // This view is not added to a window, the second way of being out of sight besides hidden.
    auto away = std::make_shared<DrawCounter>(cg::Rect { 0, 0, 10, 10 });
    (void)app.renderFrame();
    // The frame rendered just before uses up the changes made during setup, so a request seen now
    // could come only from these two calls.
    hidden->setNeedsDisplay();
    away->setNeedsDisplay();
    EXPECT_FALSE(app.needsFrame());
    EXPECT_EQ(hidden->draws, 0);

    hidden->setHidden(false);
    EXPECT_TRUE(app.needsFrame());
    (void)app.renderFrame();
    EXPECT_EQ(hidden->draws, 1) << "it draws once it shows";
}

TEST_F(ApplicationTest, QuickTapsCountUpAndIgnoringDropsTouches)
{
    std::vector<std::string> log;
    auto window = makeWindow();
    auto view = std::make_shared<TouchView>(cg::Rect { 0, 0, 320, 480 }, &log, "v", true);
    window->addSubview(view);
    // A tap logs a began and an ended entry, so the began entries are at 0, 2 and 4. The second
    // tap is close in place and time and counts 2; after a second's pause the count starts again
    // at 1.
    EventInjector::tap({ 50, 50 });
    EventInjector::tap({ 52, 51 });
    time.advance(1);
    EventInjector::tap({ 50, 50 });
    EXPECT_EQ(log[0], "v began {50, 50} taps=1");
    EXPECT_EQ(log[2], "v began {52, 51} taps=2");
    EXPECT_EQ(log[4], "v began {50, 50} taps=1");
    log.clear();
    // Begin and end must be paired, because the setting lives on the shared application object. A
    // tap between them leaves neither a began nor an ended entry.
    app.beginIgnoringInteractionEvents();
    EventInjector::tap({ 50, 50 });
    app.endIgnoringInteractionEvents();
    EXPECT_TRUE(log.empty());
}

} // namespace
