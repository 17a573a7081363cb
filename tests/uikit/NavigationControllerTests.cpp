/*
 * Drives a navigation controller set as the window's root through pushes, pops, taps and keys, and
 * checks its stack, its bar and the views on screen. The recording controllers and the recording
 * delegate write to one shared log, so a single comparison shows the order of calls across them.
 * Taking the log also starts it afresh, which is why the expected lists hold just the calls since
 * the last look. Animated changes finish only as events run: a short wait looks into the middle of
 * a slide, and settling brings it to its end.
 */
#include "ControllersTestSupport.h"

#include <graphics/StringDrawing.h>
#include <uikit/BarButton.h>
#include <uikit/Button.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/TextField.h>

namespace {

using namespace ui;
using controllers_test::ControllersTest;
using controllers_test::RecordingController;
using Log = std::vector<std::string>;

// Writes the delegate's calls into the same log as the controllers' own, which makes their
// relative order testable. The log is borrowed and must outlive this object.
class RecordingDelegate : public NavigationControllerDelegate {
public:
    explicit RecordingDelegate(Log* log)
        : m_log(log)
    { }
    // The animated flag is not noted, so these entries carry no "+", unlike those of the
    // controllers.
    void navigationControllerWillShowViewController(NavigationController&, ViewController& c, bool) override
    {
        m_log->push_back("delegate:willShow " + c.title());
    }
    void navigationControllerDidShowViewController(NavigationController&, ViewController& c, bool) override
    {
        m_log->push_back("delegate:didShow " + c.title());
    }

private:
    Log* m_log;
};

// Starts a test with the root controller alone on the stack, already in the window, and the log
// empty.
class NavigationControllerTest : public ControllersTest {
protected:
    void SetUp() override
    {
        ControllersTest::SetUp();
        root = RecordingController::create("Inställningar", &log);
        navigation = NavigationController::create(root);
        ViewController::setRootViewController(*window, navigation);
        // Drops what the root logged while it was put on screen, so that a test's first look at
        // the log begins with its own actions.
        takeLog();
    }
    void TearDown() override
    {
        // A test's delegate is a local of its body and is gone by now, while the navigation
        // controller lives on in the fixture. It has to let go of the pointer before the base
        // tears down.
        navigation->setDelegate(nullptr);
        ControllersTest::TearDown();
    }
    NavigationBar& bar() { return *navigation->navigationBar(); }

    std::shared_ptr<RecordingController> root;
    std::shared_ptr<NavigationController> navigation;
};

TEST_F(NavigationControllerTest, PushAndBackButtonPopSlideWithTheCallsInOrder)
{
    RecordingDelegate delegate(&log);
    navigation->setDelegate(&delegate);
    auto detail = RecordingController::create("Konton", &log);
    navigation->pushViewController(detail, true);
    EXPECT_EQ(navigation->topViewController(), detail.get());
    EXPECT_EQ(detail->navigationController(), navigation.get());
    // All of this is logged before pushViewController returns: the view loads first, then the
    // delegate hears, then the two controllers. The "+" marks a call made with animation.
    EXPECT_EQ(takeLog(), (Log { "Konton:load", "delegate:willShow Konton", "Inställningar:willDisappear+", "Konton:willAppear+" }));

    // Mid-slide both views are on screen, the new one coming in from the right.
    EventInjector::wait(0.15);
    // The presentation layer holds the position as shown at this moment of the slide. A 320 wide
    // view at rest has its middle at 160; one waiting just off the right edge has it at 480, so
    // the new view must be between the two while the old one is already left of 160.
    double comingX = detail->view()->layer().presentation().position.x;
    double leavingX = root->view()->layer().presentation().position.x;
    EXPECT_GT(comingX, 160);
    EXPECT_LT(comingX, 480);
    EXPECT_LT(leavingX, 160);
    EventInjector::settle();
    // The did-calls wait for the slide's end, and the delegate's comes last.
    EXPECT_EQ(takeLog(), (Log { "Inställningar:didDisappear+", "Konton:didAppear+", "delegate:didShow Konton" }));
    EXPECT_EQ(root->view()->superview(), nullptr);
    // The bar takes the top 44 points and the content the remaining 416 of 460.
    EXPECT_EQ(detail->view()->frame(), (cg::Rect { 0, 44, 320, 416 }));
    EXPECT_EQ(bar().backButtonTitle(), "Inställningar");

    // The user taps the back button.
    std::weak_ptr<RecordingController> weakDetail = detail;
    // Gives up the test's own reference, so the weak pointer tells when the navigation side lets
    // the controller go.
    detail.reset();
    controllers_test::ControllersTest::tapView(*bar().backButtonView());
    EXPECT_EQ(navigation->topViewController(), root.get());
    EventInjector::wait(0.15);
    EXPECT_FALSE(weakDetail.expired()) << "the leaving controller lives until its slide ends";
    EXPECT_LT(root->view()->layer().presentation().position.x, 160) << "the root comes back from the left";
    EventInjector::settle();
    // The order of the push again with the roles swapped, but without a load, as the root's view
    // was kept.
    EXPECT_EQ(takeLog(),
        (Log { "delegate:willShow Inställningar", "Konton:willDisappear+", "Inställningar:willAppear+", "Konton:didDisappear+",
            "Inställningar:didAppear+", "delegate:didShow Inställningar" }));
    EXPECT_TRUE(weakDetail.expired());
    EXPECT_EQ(bar().backButtonView(), nullptr);
    EXPECT_EQ(root->view()->frame(), (cg::Rect { 0, 44, 320, 416 }));
}

// The desktop's Escape, through the key path, goes back from a pushed screen as its back button
// does, from a field being edited too; it gives way to a control in front that takes Escape as
// its own (the screen's cancel item, a search's cancel button); the root, without a back
// button, takes none.
TEST_F(NavigationControllerTest, EscapePressesTheBackButtonUnlessSomethingInFrontTakesIt)
{
    EventInjector::key(Key::Escape);
    EventInjector::settle();
    EXPECT_EQ(navigation->topViewController(), root.get());

    auto accounts = RecordingController::create("Konton", &log);
    auto editor = RecordingController::create("Redigera konto", &log);
    // Not animated, so that the second push need not wait for a slide to end.
    navigation->pushViewController(accounts, false);
    navigation->pushViewController(editor, false);
    EventInjector::settle();
    auto field = TextField::create({ 20, 20, 280, 30 });
    editor->view()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    EventInjector::key(Key::Escape);
    EventInjector::settle();
    EXPECT_EQ(navigation->topViewController(), accounts.get());
    // The field left the screen with its controller and must not keep the focus.
    EXPECT_EQ(window->firstResponder(), nullptr);

    // Counts for both cancel controls below: the bar item brings it to 1, the search button to 2.
    // The unchanged top controller shows that the same Escape did not go back as well.
    int cancels = 0;
    auto cancel = BarButtonItem::createWithSystemItem(BarButtonSystemItem::Cancel, [&](BarButtonItem&) { ++cancels; });
    accounts->navigationItem()->setRightBarButtonItem(cancel);
    EventInjector::key(Key::Escape);
    EventInjector::settle();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(navigation->topViewController(), accounts.get());
    // Taken away so that the next Escape can reach the search button instead of this item.
    accounts->navigationItem()->setRightBarButtonItem(nullptr);

    auto searchCancel = Button::buttonWithType(ButtonType::Custom);
    searchCancel->setFrame({ 250, 100, 60, 30 });
    // A plain button takes Escape only through this key equivalent; it does not matter that it
    // sits in the content and not in the bar.
    searchCancel->addKeyEquivalent(Key::Escape);
    searchCancel->addTarget([&] { ++cancels; }, ControlEvent::TouchUpInside);
    accounts->view()->addSubview(searchCancel);
    EventInjector::key(Key::Escape);
    EventInjector::settle();
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(navigation->topViewController(), accounts.get());
    searchCancel->removeFromSuperview();

    // Nothing in front claims the key any more, so it falls to the back button.
    EventInjector::key(Key::Escape);
    EventInjector::settle();
    EXPECT_EQ(navigation->topViewController(), root.get());
    EXPECT_EQ(bar().backButtonView(), nullptr);
}

TEST_F(NavigationControllerTest, BackButtonTitleComesFromThePreviousLevel)
{
    struct Case {
        const char* name;
        std::string previousTitle;
        // Set on the controller below, not on the one shown: a screen decides what the way back to
        // it is called.
        std::optional<std::string> previousBackItem;
        std::string expected;
    };
    // The back item wins over the title. A title that is empty or too wide for the button gives
    // way to the general "Tillbaka".
    const Case cases[] = {
        { "title", "Kategorier", std::nullopt, "Kategorier" },
        { "back item", "Kategorier", "Tillbaka till listan", "Tillbaka till listan" },
        { "no title", "", std::nullopt, "Tillbaka" },
        { "too long", "En mycket lång rubrik som inte får plats", std::nullopt, "Tillbaka" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto previous = ViewController::create();
        previous->setTitle(c.previousTitle);
        if (c.previousBackItem)
            previous->navigationItem()->setBackBarButtonItem(BarButtonItem::create(*c.previousBackItem, BarButtonItemStyle::Bordered));
        // Replaces the whole stack, so `previous` is the level right below the top and no case
        // sees the controllers of the one before.
        navigation->setViewControllers({ previous, ViewController::create() }, false);
        EXPECT_EQ(bar().backButtonTitle(), c.expected);
    }
}

TEST_F(NavigationControllerTest, BarLaysOutItemsAtTheEdgesAndTheTitleInTheMiddle)
{
    auto detail = ViewController::create();
    detail->setTitle("Konton");
    navigation->pushViewController(detail, false);
    auto done = BarButtonItem::createWithSystemItem(BarButtonSystemItem::Done);
    detail->navigationItem()->setRightBarButtonItem(done);
    // The frames read below are current only once the bar has been laid out with the new item.
    bar().layoutIfNeeded();

    cg::Rect back = bar().backButtonView()->frame();
    cg::Rect right = bar().rightView()->frame();
    // The bar is 320 by 44: buttons keep 5 points from the edges, so the right one ends at 315,
    // and a height of 30 leaves (44 - 30) / 2 = 7 above.
    EXPECT_EQ(back.origin.x, 5);
    EXPECT_EQ(back.size.height, 30);
    EXPECT_EQ(back.origin.y, 7);
    EXPECT_EQ(right.origin.x + right.size.width, 315);
    EXPECT_EQ(done->view(), bar().rightView());
    EXPECT_NEAR(bar().titleRect().midX(), 160, 1);

    // A left item takes the back button's place; hiding the back button leaves the left empty.
    detail->navigationItem()->setLeftBarButtonItem(BarButtonItem::create("Ändra", BarButtonItemStyle::Bordered));
    EXPECT_EQ(bar().backButtonView(), nullptr);
    ASSERT_NE(bar().leftView(), nullptr);
    detail->navigationItem()->setLeftBarButtonItem(nullptr);
    // Needed once the left item is gone, as the back button would otherwise return to its place.
    detail->navigationItem()->setHidesBackButton(true);
    EXPECT_EQ(bar().backButtonView(), nullptr);
    EXPECT_EQ(bar().leftView(), nullptr);

    // A wide left button pushes a long title to the right rather than under it.
    detail->navigationItem()->setHidesBackButton(false);
    detail->setTitle("Exportera transaktioner");
    detail->navigationItem()->setLeftBarButtonItem(BarButtonItem::create("Ett långt knappnamn", BarButtonItemStyle::Bordered));
    bar().layoutIfNeeded();
    // The title must start after the left button and, in the next check, end before the Done
    // button that is still there.
    EXPECT_GE(bar().titleRect().origin.x, bar().leftView()->frame().origin.x + bar().leftView()->frame().size.width);
    EXPECT_LE(bar().titleRect().origin.x + bar().titleRect().size.width, bar().rightView()->frame().origin.x);

    // A title view keeps its size and sits in the middle.
    auto titleView = View::create({ 0, 0, 150, 29 });
    detail->navigationItem()->setLeftBarButtonItem(nullptr);
    detail->navigationItem()->setHidesBackButton(true);
    detail->navigationItem()->setTitleView(titleView);
    bar().layoutIfNeeded();
    // Centred across, (320 - 150) / 2 = 85. Down the bar it would be (44 - 29) / 2 = 7.5, which
    // comes out as the whole point 8.
    EXPECT_EQ(titleView->frame(), (cg::Rect { 85, 8, 150, 29 }));
    // The controller still has its title, but the bar shows no text while a title view stands in
    // for it.
    EXPECT_EQ(bar().shownTitle(), "");
}

TEST_F(NavigationControllerTest, BarButtonsRunTheirActionsWhenEnabled)
{
    int saves = 0;
    auto save = BarButtonItem::create("Spara", BarButtonItemStyle::Done, [&](BarButtonItem&) { ++saves; });
    // Disabled before it enters the bar, so its view is made from a disabled item. Enabling it
    // later must reach that same view, with no new layout asked for here.
    save->setEnabled(false);
    root->navigationItem()->setRightBarButtonItem(save);
    bar().layoutIfNeeded();
    tapView(*save->view());
    EXPECT_EQ(saves, 0);
    save->setEnabled(true);
    tapView(*save->view());
    EXPECT_EQ(saves, 1);
}

TEST_F(NavigationControllerTest, ChangesDuringASlideAreShownWhenItEnds)
{
    auto a = RecordingController::create("a", &log);
    auto b = RecordingController::create("b", &log);
    navigation->pushViewController(a, true);
    EventInjector::wait(0.1);
    // Comes while the first slide still runs, so it is put off: the log below has "b:load" only
    // after "a:didAppear+".
    navigation->pushViewController(b, true);
    // A double tap on a back button while sliding does not reach the bar.
    EXPECT_TRUE(Application::sharedApplication().isIgnoringInteractionEvents());
    EventInjector::settle();
    EXPECT_FALSE(Application::sharedApplication().isIgnoringInteractionEvents());
    // The second push asked for animation too, yet its calls carry no "+": a change held back by a
    // slide is shown at once when that slide ends.
    EXPECT_EQ(takeLog(),
        (Log { "a:load", "Inställningar:willDisappear+", "a:willAppear+", "Inställningar:didDisappear+", "a:didAppear+", "b:load",
            "a:willDisappear", "b:willAppear", "a:didDisappear", "b:didAppear" }));
    EXPECT_EQ(b->view()->superview(), navigation->view().get());
    EXPECT_EQ(a->view()->superview(), nullptr);

    auto popped = navigation->popToRootViewControllerAnimated(true);
    ASSERT_EQ(popped.size(), 2u);
    // The popped controllers are returned from the lowest up, here a and then b.
    EXPECT_EQ(popped[0], a);
    EventInjector::settle();
    // The controller a was popped as well but was not on screen, so it gets no calls.
    EXPECT_EQ(takeLog(), (Log { "b:willDisappear+", "Inställningar:willAppear+", "b:didDisappear+", "Inställningar:didAppear+" }));
    EXPECT_EQ(navigation->popViewControllerAnimated(true), nullptr) << "the root stays";
}

TEST_F(NavigationControllerTest, PushingAControllerTwiceIsRefused)
{
    auto a = ViewController::create();
    navigation->pushViewController(a, false);
    navigation->pushViewController(a, false);
    // The root is at the bottom of the stack, not on top: being anywhere in it is enough for a
    // push to be refused.
    navigation->pushViewController(root, false);
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

TEST_F(NavigationControllerTest, PoppingToAControllerReturnsTheOnesAbove)
{
    auto a = ViewController::create();
    auto b = ViewController::create();
    auto c = ViewController::create();
    navigation->setViewControllers({ root, a, b, c }, false);
    // Returned in stack order, the lowest first; the controller popped to stays and is not among
    // them.
    EXPECT_EQ(navigation->popToViewController(a.get(), false), (std::vector<std::shared_ptr<ViewController>> { b, c }));
    EXPECT_EQ(navigation->topViewController(), a.get());
    EXPECT_EQ(b->parentViewController(), nullptr);
    // c has just left the stack, so popping to it changes nothing and returns an empty list.
    EXPECT_TRUE(navigation->popToViewController(c.get(), false).empty());
    // The bar's items follow the stack: one for the root and one for a.
    EXPECT_EQ(bar().items().size(), 2u);
}

TEST_F(NavigationControllerTest, HiddenBarGivesItsPlaceToTheContent)
{
    navigation->setNavigationBarHidden(true, true);
    EventInjector::settle();
    EXPECT_TRUE(bar().isHidden());
    // The content moves up by the bar's 44 points and grows by as much, from 416 to 460.
    EXPECT_EQ(root->view()->frame(), (cg::Rect { 0, 0, 320, 460 }));
    // Without animation the bar and the content's frame are back as soon as the call returns, so
    // no settling is needed.
    navigation->setNavigationBarHidden(false, false);
    EXPECT_FALSE(bar().isHidden());
    EXPECT_EQ(root->view()->frame(), (cg::Rect { 0, 44, 320, 416 }));
}

TEST_F(NavigationControllerTest, DrawnBars)
{
    auto detail = ViewController::create();
    detail->setTitle("Konton");
    navigation->pushViewController(detail, false);
    detail->navigationItem()->setRightBarButtonItem(BarButtonItem::createWithSystemItem(BarButtonSystemItem::Add));
    controllers_test::expectMatchesReference(*controllers_test::renderView(bar()), "navigation-bar-default");

    bar().setBarStyle(BarStyle::Black);
    detail->navigationItem()->setRightBarButtonItem(BarButtonItem::createWithSystemItem(BarButtonSystemItem::Done));
    controllers_test::expectMatchesReference(*controllers_test::renderView(bar()), "navigation-bar-black");

    // The three pictures are of one bar and its settings add up: the tint is laid over the black
    // style set above. A change in their order changes what the references must show.
    bar().setTintColor(cg::Color::colorWithRed(0.3, 0.6, 0.3));
    detail->navigationItem()->setRightBarButtonItem(BarButtonItem::create("Spara", BarButtonItemStyle::Bordered));
    controllers_test::expectMatchesReference(*controllers_test::renderView(bar()), "navigation-bar-tinted");
}

TEST_F(NavigationControllerTest, AppearanceStylesEveryBar)
{
    // The shell's look: a background image and white bold 18 titles on every bar.
    auto imageContext = cg::ImageContext::begin({ 10, 44 }, true, 2);
    imageContext->context().setFillColor(cg::Color::colorWithRed(0.1, 0.3, 0.1));
    imageContext->context().fillRect({ 0, 0, 10, 44 });
    auto background = imageContext->image();
    imageContext->end();
    // The appearance is shared by all bars and is set here after the fixture has put its
    // navigation controller on screen; the checks below need it to reach that controller's bar.
    NavigationBar::appearance().backgroundImage = background;
    NavigationBar::appearance().titleTextAttributes.font = cg::Font::boldSystemFontOfSize(18);
    // Buttons have an appearance of their own, apart from the bar's.
    BarButtonItem::appearance().tintColor = cg::Color::blackColor();

    auto detail = ViewController::create();
    detail->setTitle("Översikt");
    navigation->pushViewController(detail, false);
    bar().layoutIfNeeded();
    // A title as high as the same text measured in bold 18 shows that the appearance's font was
    // used in the layout, before the picture is compared.
    EXPECT_EQ(bar().titleRect().size.height, cg::sizeWithFont("Översikt", cg::Font::boldSystemFontOfSize(18)).height);
    controllers_test::expectMatchesReference(*controllers_test::renderView(bar()), "navigation-bar-appearance");
}

} // namespace
