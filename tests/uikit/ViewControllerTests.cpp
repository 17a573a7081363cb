/*
 * Checks when view controllers load their views and in what order they hear that they appear,
 * disappear, get covered by a modal controller and come back. Recording controllers append their
 * calls to a shared log, and `takeLog` hands over the entries so far and empties it, so a check
 * sees just what happened since the last one. In the entries a trailing `+` marks an animated
 * call. Most tests build a window with tabs first, act on it, read the calls made at once, then
 * let `EventInjector::settle` finish the animations and read the rest.
 */
#include "ControllersTestSupport.h"

#include <uikit/Button.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/Screen.h>
#include <uikit/TabBarController.h>
#include <uikit/TabBarItem.h>

namespace {

using namespace ui;
using controllers_test::ControllersTest;
using controllers_test::RecordingController;
using Log = std::vector<std::string>;

// The controllers stay null until a test calls `buildTabs` or fills them itself. Tests that need
// other contents create their own tab bar controller instead.
class ViewControllerTest : public ControllersTest {
protected:
    // The application's frame: tabs of navigation controllers, the second one showing `list`.
    void buildTabs()
    {
        // Both controllers write to the same log, yet the tests below expect calls from `overview`
        // alone: `list` sits in the tab that is not selected, so it neither appears nor disappears
        // with the tabs.
        overview = RecordingController::create("overview", &log);
        list = RecordingController::create("list", &log);
        tabs = TabBarController::create();
        tabs->setViewControllers({ NavigationController::create(overview), NavigationController::create(list) });
        ViewController::setRootViewController(*window, tabs);
        // Drops the calls made by showing the tabs, so that a test's first `takeLog` holds only
        // what the test itself caused.
        takeLog();
    }

    std::shared_ptr<RecordingController> overview;
    std::shared_ptr<RecordingController> list;
    std::shared_ptr<TabBarController> tabs;
};

TEST_F(ViewControllerTest, ViewLoadsOnceOnFirstUseAndSurvivesMemoryWarnings)
{
    auto controller = RecordingController::create("a", &log);
    // Has to come before the first `view()`, since asking for the view is what loads it.
    EXPECT_FALSE(controller->isViewLoaded());
    auto view = controller->view();
    EXPECT_EQ(controller->view(), view);
    EXPECT_EQ(view->frame(), Screen::mainScreen().applicationFrame());
    EXPECT_EQ(view->nextResponder(), controller.get());

    Application::sharedApplication().receiveMemoryWarning();
    // A single `a:load` covers both `view()` calls and the warning: the controller hears the
    // warning but keeps its view, so nothing is loaded again.
    EXPECT_EQ(takeLog(), (Log { "a:load", "a:memoryWarning" }));
    EXPECT_TRUE(controller->isViewLoaded());
}

TEST_F(ViewControllerTest, AViewPutIntoTheWindowByHandAppearsAtTheEndOfTheTurn)
{
    // The shell adds its root controller's view to the window itself, and so does the landscape
    // report; both still hear that they appear and disappear.
    auto report = RecordingController::create("report", &log);
    // Asking for the view loads it at once, but the appearance calls wait for the main loop, so
    // the log holds the load alone here.
    window->addSubview(report->view());
    EXPECT_EQ(takeLog(), (Log { "report:load" }));
    ns::RunLoop::main().runPending();
    EXPECT_EQ(takeLog(), (Log { "report:willAppear", "report:didAppear" }));
    // A second pass with no change in the window must not report the appearance again.
    ns::RunLoop::main().runPending();
    EXPECT_TRUE(log.empty());

    // Taken away by code that runs on the main loop, as the application's code always does.
    ns::RunLoop::main().perform([&] { report->view()->removeFromSuperview(); });
    // This pass runs the queued removal and also reports it, so both calls are in the log when
    // `runPending` returns.
    ns::RunLoop::main().runPending();
    EXPECT_EQ(takeLog(), (Log { "report:willDisappear", "report:didDisappear" }));

    // A tab bar controller added that way passes it on to its selected tab.
    overview = RecordingController::create("overview", &log);
    tabs = TabBarController::create();
    tabs->setViewControllers({ NavigationController::create(overview) });
    // Only the tab bar controller's view is added by hand. The calls have to travel from it
    // through the navigation controller to `overview`.
    window->addSubview(tabs->view());
    ns::RunLoop::main().runPending();
    EXPECT_EQ(takeLog(), (Log { "overview:load", "overview:willAppear", "overview:didAppear" }));
}

TEST_F(ViewControllerTest, TitleFeedsTheNavigationAndTabItems)
{
    auto controller = ViewController::create();
    // The tab item is fetched before the title is set, so the new title has to reach an item that
    // already exists. The navigation item is fetched afterwards and must show the title too.
    auto tabItem = controller->tabBarItem();
    controller->setTitle("Kategorier");
    EXPECT_EQ(controller->navigationItem()->title(), "Kategorier");
    EXPECT_EQ(tabItem->title(), "Kategorier");
}

// The content's rectangle is converted to the window's points: it starts at y 64 and ends at 64 +
// 367 = 431, which leaves 49 of the window's 480 points for the tabs.
TEST_F(ViewControllerTest, RootAppearsAndTheSelectedChildrenFollowParentFirst)
{
    overview = RecordingController::create("overview", &log);
    tabs = TabBarController::create();
    tabs->setViewControllers({ NavigationController::create(overview) });
    ViewController::setRootViewController(*window, tabs);
    // Unlike a view added by hand, a root controller appears within the call: no run of the main
    // loop is needed before the log is read.
    EXPECT_EQ(takeLog(), (Log { "overview:load", "overview:willAppear", "overview:didAppear" }));
    EXPECT_EQ(overview->navigationController(), tabs->viewControllers()[0].get());
    EXPECT_EQ(overview->tabBarController(), tabs.get());
    // The content sits below the bar and above the tabs.
    EXPECT_EQ(overview->view()->convertRectToView(overview->view()->bounds(), nullptr), (cg::Rect { 0, 64, 320, 367 }));
}

TEST_F(ViewControllerTest, ModalPresentationCoversTheScreenFromBelowWithTheCallsInOrder)
{
    buildTabs();
    auto form = RecordingController::create("form", &log);
    auto formNavigation = NavigationController::create(form);
    int completions = 0;
    // The call is made on `overview`, two levels inside the tabs, to show that the request climbs
    // to `tabs`. The same completion counter also serves the dismissal, so it reads 1 and later 2.
    overview->presentViewController(formNavigation, true, [&] { ++completions; });

    // Presenting from a child presents from the controller that fills the window.
    EXPECT_EQ(formNavigation->presentingViewController(), tabs.get());
    EXPECT_EQ(tabs->presentedViewController(), formNavigation.get());
    EXPECT_EQ(form->presentingViewController(), tabs.get());
    EXPECT_TRUE(formNavigation->isBeingPresented());
    // The "will" calls come before the animation moves anything, the covered controller's first.
    // The "did" calls follow only once it has ended.
    EXPECT_EQ(takeLog(), (Log { "form:load", "overview:willDisappear+", "form:willAppear+" }));

    // Half way the form is still on its way up.
    EventInjector::wait(0.2);
    // The presentation layer gives the position as the running animation has it now. The centre
    // must lie strictly between its resting place at 250 and the start 480 points lower, at 730.
    double y = formNavigation->view()->layer().presentation().position.y;
    EXPECT_GT(y, 250);
    EXPECT_LT(y, 250 + 480);
    EXPECT_TRUE(log.empty());

    EventInjector::settle();
    EXPECT_EQ(takeLog(), (Log { "overview:didDisappear+", "form:didAppear+" }));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(formNavigation->isBeingPresented());
    EXPECT_EQ(formNavigation->view()->frame(), Screen::mainScreen().applicationFrame());
    EXPECT_EQ(formNavigation->view()->window(), window.get());
    // The covered view is gone only after the animation, when it can no longer be seen. The
    // controller itself remains and remembers what it presents.
    EXPECT_EQ(tabs->view()->window(), nullptr) << "the covered view leaves the window";
    tabs->assertInvariants();
    formNavigation->assertInvariants();

    // The form dismisses itself: its navigation controller goes, the tabs come back.
    std::weak_ptr<NavigationController> weakNavigation = formNavigation;
    // Drops the test's own strong reference, so from here on the presentation has to keep the
    // navigation controller alive. The weak pointer can then show whether the dismissal let go of
    // it.
    formNavigation.reset();
    form->dismissViewControllerAnimated(true, [&] { ++completions; });
    EXPECT_EQ(takeLog(), (Log { "form:willDisappear+", "overview:willAppear+" }));
    // The tabs are back in the window as soon as the dismissal starts, since they are uncovered
    // while the form slides away.
    EXPECT_EQ(tabs->view()->window(), window.get());
    EventInjector::settle();
    EXPECT_EQ(takeLog(), (Log { "form:didDisappear+", "overview:didAppear+" }));
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(tabs->presentedViewController(), nullptr);
    // The test's last hold on the form goes before the check. A strong reference left behind in
    // the presentation or its animation would keep the navigation controller alive and fail it.
    form.reset();
    EXPECT_TRUE(weakNavigation.expired()) << "the dismissed controller is released";
}

TEST_F(ViewControllerTest, TheCoveredViewComesBackWhereItWasAmongTheWindowsViews)
{
    buildTabs();
    // An overlay of the window above the tabs (the application's progress overlay), and one
    // added while a sheet covers them: both stay above the tabs once the sheet goes.
    auto overlay = View::create({ 0, 0, 320, 480 });
    // If the tabs' view were simply added again at the end of the dismissal, it would land above
    // this overlay and hide it.
    window->addSubview(overlay);
    auto sheet = RecordingController::create("sheet", &log);
    tabs->presentViewController(sheet, true);
    EventInjector::settle();
    auto later = View::create({ 0, 0, 320, 480 });
    // Added while the tabs' view is out of the window, so its place must be restored relative to
    // views that changed in the meantime.
    window->addSubview(later);
    tabs->dismissViewControllerAnimated(true);
    EventInjector::settle();
    std::vector<View*> order;
    for (const auto& view : window->subviews())
        order.push_back(view.get());
    // Listed from back to front. Exactly three views also means that the sheet's view has left the
    // window.
    EXPECT_EQ(order, (std::vector<View*> { tabs->view().get(), overlay.get(), later.get() })) << window->describe();
}

TEST_F(ViewControllerTest, TransitionStylesEndInTheSameState)
{
    const ModalTransitionStyle styles[] = { ModalTransitionStyle::CoverVertical, ModalTransitionStyle::CrossDissolve,
        ModalTransitionStyle::FlipHorizontal, ModalTransitionStyle::PartialCurl };
    // Built once for all styles, so each round trip must bring the tabs back fully or the next
    // style starts from a wrong state.
    buildTabs();
    for (auto style : styles) {
        SCOPED_TRACE(static_cast<int>(style));
        auto sheet = RecordingController::create("sheet", &log);
        sheet->setModalTransitionStyle(style);
        tabs->presentModalViewController(sheet, true);
        EventInjector::settle();
        EXPECT_EQ(sheet->view()->window(), window.get());
        // A dissolve works on the alpha and a slide on the position, so both alpha and frame are
        // checked at rest after each style.
        EXPECT_EQ(sheet->view()->alpha(), 1);
        EXPECT_EQ(sheet->view()->frame(), Screen::mainScreen().applicationFrame());
        tabs->dismissModalViewControllerAnimated(true);
        EventInjector::settle();
        EXPECT_EQ(sheet->view()->window(), nullptr);
        EXPECT_EQ(tabs->view()->window(), window.get());
        // The log is read once for the whole round trip: five entries for presenting, four for
        // dismissing, in the same order whatever the style.
        EXPECT_EQ(takeLog(),
            (Log { "sheet:load", "overview:willDisappear+", "sheet:willAppear+", "overview:didDisappear+", "sheet:didAppear+",
                "sheet:willDisappear+", "overview:willAppear+", "sheet:didDisappear+", "overview:didAppear+" }));
    }
}

TEST_F(ViewControllerTest, UnanimatedDismissalIsImmediateSoALockScreenCanFollowAtOnce)
{
    buildTabs();
    auto form = RecordingController::create("form", &log);
    tabs->presentViewController(NavigationController::create(form), true);
    EventInjector::settle();
    takeLog();

    // Without animation, all four calls of the dismissal are made before this returns. That frees
    // `tabs` to present again on the next lines with no settling in between.
    tabs->dismissViewControllerAnimated(false);
    auto lock = RecordingController::create("lock", &log);
    tabs->presentViewController(lock, true);
    EXPECT_EQ(tabs->presentedViewController(), lock.get());
    EventInjector::settle();
    // The first four entries lack the `+` and belong to the dismissal. The lock's view is loaded
    // only after `overview` has fully appeared.
    EXPECT_EQ(takeLog(),
        (Log { "form:willDisappear", "overview:willAppear", "form:didDisappear", "overview:didAppear", "lock:load",
            "overview:willDisappear+", "lock:willAppear+", "overview:didDisappear+", "lock:didAppear+" }));
}

TEST_F(ViewControllerTest, PresentingDuringAnAnimatedDismissalWaitsForItToEnd)
{
    buildTabs();
    auto form = RecordingController::create("form", &log);
    tabs->presentViewController(form, true);
    EventInjector::settle();
    takeLog();

    form->dismissViewControllerAnimated(true);
    EventInjector::wait(0.1);
    auto lock = RecordingController::create("lock", &log);
    // The request is held back rather than refused. `lock:load` comes after `overview:didAppear+`
    // in the log, so not even the view is loaded before the dismissal is over.
    overview->presentViewController(lock, true);
    // Not yet: the dismissal is still moving.
    EXPECT_EQ(tabs->presentedViewController(), form.get());
    // Settling covers two animations here: the rest of the dismissal, then the presentation that
    // waited for it.
    EventInjector::settle();
    EXPECT_EQ(tabs->presentedViewController(), lock.get());
    EXPECT_EQ(lock->view()->window(), window.get());
    EXPECT_EQ(takeLog(),
        (Log { "form:willDisappear+", "overview:willAppear+", "form:didDisappear+", "overview:didAppear+", "lock:load",
            "overview:willDisappear+", "lock:willAppear+", "overview:didDisappear+", "lock:didAppear+" }));
}

TEST_F(ViewControllerTest, PresentingFromAControllerThatPresentsPutsTheNewOneOnTop)
{
    buildTabs();
    auto selector = RecordingController::create("selector", &log);
    tabs->presentViewController(selector, false);
    auto lock = RecordingController::create("lock", &log);
    // `tabs` already presents `selector`, so the request goes on to the end of the chain, which
    // becomes `tabs`, `selector`, `lock`.
    overview->presentViewController(lock, false);
    EXPECT_EQ(selector->presentedViewController(), lock.get());
    EXPECT_EQ(lock->presentingViewController(), selector.get());
    auto& windowViews = window->subviews();
    // Subviews are kept from back to front, so the last one is what the user sees on top.
    EXPECT_EQ(windowViews.back(), lock->view());

    // Dismissing the lower one takes the whole stack away.
    takeLog();
    tabs->dismissViewControllerAnimated(true);
    EventInjector::settle();
    // The top one is what the user sees go; the one between leaves unseen.
    EXPECT_EQ(takeLog(), (Log { "lock:willDisappear+", "overview:willAppear+", "lock:didDisappear+", "overview:didAppear+" }));
    EXPECT_EQ(selector->view()->window(), nullptr);
    // The links inside the chain must be cut as well, not only the one from `tabs`, or `selector`
    // would still claim to present `lock`.
    EXPECT_EQ(selector->presentedViewController(), nullptr);
    EXPECT_EQ(tabs->presentedViewController(), nullptr);
    EXPECT_EQ(lock->view()->window(), nullptr);
    EXPECT_EQ(tabs->view()->window(), window.get());
    tabs->assertInvariants();
}

TEST_F(ViewControllerTest, ASecondTapWhileTheFormComesUpDoesNotPresentAnother)
{
    buildTabs();
    auto add = Button::buttonWithType(ButtonType::ContactAdd);
    add->setFrame({ 10, 10, 29, 29 });
    // Counts the taps that reach the button. One press after two taps shows that the second was
    // stopped before the target ran, not that the controller turned a second presentation down.
    int presses = 0;
    add->addTarget(
        [&] {
            ++presses;
            overview->presentViewController(NavigationController::create(ViewController::create()), true);
        },
        ControlEvent::TouchUpInside);
    overview->view()->addSubview(add);
    tapView(*add);
    tapView(*add);
    EventInjector::settle();
    EXPECT_EQ(presses, 1);
    ASSERT_NE(tabs->presentedViewController(), nullptr);
    // Each press makes a new controller, so a second one that got through would be stacked on the
    // first and show up here.
    EXPECT_EQ(tabs->presentedViewController()->presentedViewController(), nullptr);
    // Events ignored during the animation must be let in again afterwards, or the whole
    // application would stay deaf to touches.
    EXPECT_FALSE(Application::sharedApplication().isIgnoringInteractionEvents());
}

TEST_F(ViewControllerTest, DismissingWithNothingPresentedDoesNothing)
{
    buildTabs();
    bool called = false;
    // The completion belongs to a dismissal that takes place. With nothing presented it is
    // dropped, not called at once.
    overview->dismissViewControllerAnimated(true, [&] { called = true; });
    EventInjector::settle();
    EXPECT_FALSE(called);
    EXPECT_TRUE(log.empty());
}

TEST_F(ViewControllerTest, EditButtonTogglesEditingAndItsTitle)
{
    auto controller = ViewController::create();
    auto item = controller->editButtonItem();
    EXPECT_EQ(item->title(), "Ändra");
    item->performAction();
    EXPECT_TRUE(controller->isEditing());
    EXPECT_EQ(item->title(), "Klar");
    EXPECT_EQ(item->style(), BarButtonItemStyle::Done);
    // Editing is ended here without the button, so the title has to follow the controller's state
    // rather than count its own presses.
    controller->setEditing(false, false);
    EXPECT_EQ(item->title(), "Ändra");
}

TEST_F(ViewControllerTest, RotationFollowsTheVisibleController)
{
    class LandscapeController : public ViewController {
    public:
        // Accepts every orientation, in contrast to a plain `ViewController`, which accepts
        // portrait but not landscape left.
        bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) const override { return true; }
    };
    auto navigation = NavigationController::create(std::make_shared<LandscapeController>());
    auto tabBar = TabBarController::create();
    tabBar->setViewControllers({ navigation });
    EXPECT_TRUE(tabBar->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
    // Covers the landscape controller with a plain one. The question passes from the tab bar
    // controller through the navigation controller to whatever is on top, so the answer changes
    // with the push.
    navigation->pushViewController(ViewController::create(), false);
    EXPECT_FALSE(tabBar->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
    EXPECT_TRUE(tabBar->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
}

} // namespace
