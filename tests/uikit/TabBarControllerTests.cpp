/*
 * Checks how a tab bar controller with five tabs selects, lays out and draws them, each tab being
 * a navigation controller round a recording screen. The fixture builds the tree in a window and
 * empties the log that this has filled, so a test reads just the calls its own steps cause.
 * Screens and delegate write to the same log, which lets a test compare the order of calls between
 * them. Input goes in as taps at window points, as key events or as direct calls, and results are
 * read from the selected index, the frames, the log and reference pictures.
 */
#include "ControllersTestSupport.h"

#include <graphics/StringDrawing.h>
#include <uikit/NavigationController.h>
#include <uikit/TabBarController.h>
#include <uikit/TabBarItem.h>

namespace {

using namespace ui;
using controllers_test::ControllersTest;
using controllers_test::RecordingController;
using Log = std::vector<std::string>;

// Writes to a log it does not own, so the log must outlive it. Refusal goes by the controller's
// title: a test renames a tab's controller to Låst to have it refused, and gives it another title
// to let it through again.
class RecordingTabsDelegate : public TabBarControllerDelegate {
public:
    explicit RecordingTabsDelegate(Log* log)
        : m_log(log)
    { }
    bool tabBarControllerShouldSelectViewController(TabBarController&, ViewController& c) override
    {
        m_log->push_back("delegate:shouldSelect " + c.title());
        return c.title() != "Låst";
    }
    void tabBarControllerDidSelectViewController(TabBarController&, ViewController& c) override
    {
        m_log->push_back("delegate:didSelect " + c.title());
    }

private:
    Log* m_log;
};

class TabBarControllerTest : public ControllersTest {
protected:
    void SetUp() override
    {
        ControllersTest::SetUp();
        const char* titles[] = { "Översikt", "Transaktioner", "Återkommande", "Kategorier", "Inställningar" };
        tabs = TabBarController::create();
        std::vector<std::shared_ptr<ViewController>> controllers;
        for (int i = 0; i < 5; ++i) {
            auto screen = RecordingController::create(std::string("screen") + std::to_string(i), &log);
            screens.push_back(screen);
            auto navigation = NavigationController::create(screen);
            // The title goes on the navigation controller, since that is what the tab bar
            // controller holds and hands to the delegate. A tap on tab 3 is thus logged as
            // Kategorier by the delegate and as screen3 by the screen inside.
            navigation->setTitle(titles[i]);
            navigation->tabBarItem()->setImage(controllers_test::icon(i));
            controllers.push_back(navigation);
        }
        tabs->setViewControllers(controllers);
        ViewController::setRootViewController(*window, tabs);
        takeLog();
    }
    void TearDown() override
    {
        // A delegate is a local of the test body and is gone by the time this runs, so the
        // controller drops its pointer before the base class takes the rest down.
        tabs->setDelegate(nullptr);
        ControllersTest::TearDown();
    }
    // The middle of tab `index` on the screen.
    cg::Point tabPoint(std::size_t index)
    {
        // The tab's rectangle is in the bar's own coordinates; converting it to a null view gives
        // window coordinates, which the tap needs.
        cg::Rect rect = tabs->tabBar()->convertRectToView(tabs->tabBar()->rectForItemAtIndex(index), nullptr);
        return { rect.midX(), rect.midY() };
    }

    std::shared_ptr<TabBarController> tabs;
    std::vector<std::shared_ptr<RecordingController>> screens;
};

TEST_F(TabBarControllerTest, TabsShowTheControllersTitlesAndTheFirstIsSelected)
{
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_EQ(tabs->tabBar()->describeExtra(), "*Översikt | Transaktioner | Återkommande | Kategorier | Inställningar");
    // This frame is in the controller's view, which starts 20 points down the window: 411 + 20 =
    // 431, and 431 + 49 = 480, the window's bottom edge.
    EXPECT_EQ(tabs->tabBar()->frame(), (cg::Rect { 0, 411, 320, 49 }));
    EXPECT_EQ(screens[0]->view()->window(), window.get());
}

TEST_F(TabBarControllerTest, TappingATabSwitchesWithTheCallsInOrder)
{
    RecordingTabsDelegate delegate(&log);
    tabs->setDelegate(&delegate);
    EventInjector::tap(tabPoint(3));
    EXPECT_EQ(tabs->selectedIndex(), 3);
    EXPECT_EQ(takeLog(),
        (Log { "delegate:shouldSelect Kategorier", "screen0:willDisappear", "screen3:load", "screen3:willAppear", "screen0:didDisappear",
            "screen3:didAppear", "delegate:didSelect Kategorier" }));
    EXPECT_EQ(screens[0]->view()->window(), nullptr);
    EXPECT_EQ(screens[3]->view()->convertRectToView(screens[3]->view()->bounds(), nullptr), (cg::Rect { 0, 64, 320, 367 }));

    // Code selects without asking the delegate.
    tabs->setSelectedIndex(1);
    EXPECT_EQ(takeLog(),
        (Log { "screen3:willDisappear", "screen1:load", "screen1:willAppear", "screen3:didDisappear", "screen1:didAppear" }));
}

TEST_F(TabBarControllerTest, TheDelegateCanRefuseATab)
{
    RecordingTabsDelegate delegate(&log);
    tabs->setDelegate(&delegate);
    tabs->viewControllers()[2]->setTitle("Låst");
    EventInjector::tap(tabPoint(2));
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_EQ(tabs->tabBar()->selectedIndex(), 0);
    EXPECT_EQ(takeLog(), (Log { "delegate:shouldSelect Låst" }));
}

// Ctrl+Page Down and Ctrl+Page Up step through the tabs round the ends, as a tap selects (the
// delegate asked and told, a tab it refuses ends the step there), and not while a screen is
// presented over the tabs.
TEST_F(TabBarControllerTest, TheTabKeysStepRoundTheEndsAsATapAndNotUnderAPresentedScreen)
{
    RecordingTabsDelegate delegate(&log);
    tabs->setDelegate(&delegate);
    auto& app = Application::sharedApplication();
    // From tab 0 a step back goes round to 4, the last of the five, and the step forward from
    // there goes round to 0.
    app.sendKeyEvent(Key::PreviousTab);
    EXPECT_EQ(tabs->selectedIndex(), 4);
    EXPECT_EQ(takeLog().back(), "delegate:didSelect Inställningar");
    app.sendKeyEvent(Key::NextTab);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    tabs->viewControllers()[1]->setTitle("Låst");
    takeLog();
    app.sendKeyEvent(Key::NextTab);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_EQ(takeLog(), (Log { "delegate:shouldSelect Låst" }));

    tabs->tabBar()->items()[2]->setEnabled(false);
    tabs->viewControllers()[1]->setTitle("Transaktioner");
    // Two steps from tab 0: the first lands on 1, whose title no longer makes the delegate refuse,
    // and the second passes over the disabled 2 to reach 3.
    app.sendKeyEvent(Key::NextTab);
    app.sendKeyEvent(Key::NextTab);
    EXPECT_EQ(tabs->selectedIndex(), 3) << "a disabled tab is passed over";

    tabs->presentViewController(RecordingController::create("form", &log), false);
    app.sendKeyEvent(Key::NextTab);
    EXPECT_EQ(tabs->selectedIndex(), 3);
    tabs->dismissViewControllerAnimated(false);
}

TEST_F(TabBarControllerTest, TappingTheSelectedTabPopsItsStackToTheRoot)
{
    auto navigation = std::static_pointer_cast<NavigationController>(tabs->viewControllers()[0]);
    navigation->pushViewController(RecordingController::create("detail", &log), false);
    // The calls of the push are thrown away here, so that the log compared below holds those of
    // the pop alone.
    takeLog();
    EventInjector::tap(tabPoint(0));
    EventInjector::settle();
    EXPECT_EQ(navigation->topViewController(), screens[0].get());
    EXPECT_EQ(takeLog(), (Log { "detail:willDisappear+", "screen0:willAppear+", "detail:didDisappear+", "screen0:didAppear+" }));
}

TEST_F(TabBarControllerTest, ATabOffScreenKeepsItsStackAndAppearsWithItsTop)
{
    auto navigation = std::static_pointer_cast<NavigationController>(tabs->viewControllers()[4]);
    auto pushed = RecordingController::create("pushed", &log);
    navigation->pushViewController(pushed, true);
    EventInjector::settle();
    EXPECT_TRUE(log.empty()) << "nothing appears in a tab that is not shown";
    tabs->setSelectedIndex(4);
    EXPECT_EQ(takeLog(), (Log { "screen0:willDisappear", "pushed:load", "pushed:willAppear", "screen0:didDisappear", "pushed:didAppear" }));
}

TEST_F(TabBarControllerTest, APushedControllerCanHideTheTabBarWhileItIsInTheStack)
{
    auto navigation = std::static_pointer_cast<NavigationController>(tabs->viewControllers()[0]);
    auto detail = ViewController::create();
    detail->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(detail, false);
    EXPECT_TRUE(tabs->tabBar()->isHidden());
    // With the bar hidden the screen reaches the window's bottom, 64 + 416 = 480. With the bar
    // shown it ends at 64 + 367 = 431, and the difference is the bar's 49 points.
    EXPECT_EQ(detail->view()->convertRectToView(detail->view()->bounds(), nullptr), (cg::Rect { 0, 64, 320, 416 }));
    navigation->pushViewController(ViewController::create(), false);
    EXPECT_TRUE(tabs->tabBar()->isHidden());
    navigation->popToRootViewControllerAnimated(false);
    EXPECT_FALSE(tabs->tabBar()->isHidden());
    EXPECT_EQ(screens[0]->view()->convertRectToView(screens[0]->view()->bounds(), nullptr), (cg::Rect { 0, 64, 320, 367 }));
}

TEST_F(TabBarControllerTest, ATitleWiderThanItsTabIsDrawnSmallerBeforeItIsCut)
{
    struct Case {
        const char* name;
        std::size_t index;
        const char* title;
        double fontSize;
        bool whole;
    };
    const Case cases[] = {
        { "fits as it is", 0, "Översikt", 10, true },
        { "long word", 1, "Transaktioner", 9, true },
        { "long word with a wide capital", 2, "Återkommande", 8, true },
        { "too long even at the floor", 3, "Kategorier och underkategorier", 8, false },
    };
    for (const auto& c : cases) {
        tabs->viewControllers()[c.index]->setTitle(c.title);
        auto bar = tabs->tabBar();
        cg::Font font = bar->titleFontForItemAtIndex(c.index);
        EXPECT_EQ(font.pointSize(), c.fontSize) << c.name;
        // The title may use its tab's width less 2 points. A title that is too wide at 10 points
        // is tried smaller, and 8 is the floor: the last case is still too wide there and has to
        // be cut.
        double room = bar->rectForItemAtIndex(c.index).size.width - 2;
        EXPECT_EQ(cg::sizeWithFont(c.title, font).width <= room, c.whole) << c.name;
    }
}

TEST_F(TabBarControllerTest, DrawnTabBar)
{
    tabs->viewControllers()[1]->tabBarItem()->setBadgeValue("3");
    tabs->setSelectedIndex(2);
    controllers_test::expectMatchesReference(*controllers_test::renderView(*tabs->tabBar()), "tab-bar");

    TabBar::appearance().selectedImageTintColor = cg::Color::colorWithRed(77 / 255.0, 144 / 255.0, 3 / 255.0);
    // The tint is changed on the shared appearance after the bar has been drawn once, so the bar
    // is told to draw again before the second picture is compared.
    tabs->tabBar()->setNeedsDisplay();
    controllers_test::expectMatchesReference(*controllers_test::renderView(*tabs->tabBar()), "tab-bar-selected-tint");
}

} // namespace
