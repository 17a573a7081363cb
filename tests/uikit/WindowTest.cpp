#include <uikit/Window.h>

#include <memory>
#include <vector>

#include <uikit/Application.h>
#include <uikit/Button.h>
#include <uikit/View.h>

#include <support/uikit/UIKitTestSupport.h>

namespace {

using uitest::UIKitTest;
using namespace ui;

class WindowTest : public UIKitTest { };

// Stands in for a view controller between its view and the superview.
class Controller : public Responder {
public:
    Responder* nextResponder() const override { return view && view->superview() ? view->superview() : nullptr; }
    std::shared_ptr<View> view;
};

class RootWatchingWindow : public Window {
public:
    using Window::Window;
    int changes { 0 };

protected:
    void rootViewDidChange() override { ++changes; }
};

TEST_F(WindowTest, RootViewFillsTheApplicationFrameAndItsOwnerJoinsTheChain)
{
    auto window = std::make_shared<RootWatchingWindow>(Screen::mainScreen().bounds());
    window->makeKeyAndVisible();
    auto controller = std::make_shared<Controller>();
    controller->view = View::create();
    controller->view->setViewDelegate(controller.get());
    auto button = View::create({ 0, 0, 10, 10 });
    controller->view->addSubview(button);
    window->setRootView(controller->view, controller);
    EXPECT_EQ(window->changes, 1);
    EXPECT_EQ(controller->view->frame(), (cg::Rect { 0, 20, 320, 460 }));
    EXPECT_EQ(window->rootOwner(), controller);
    std::vector<Responder*> chain;
    for (Responder* r = button.get(); r; r = r->nextResponder())
        chain.push_back(r);
    EXPECT_EQ(chain,
        (std::vector<Responder*> { button.get(), controller->view.get(), controller.get(), window.get(),
            &Application::sharedApplication() }));
    // A new root replaces the old one.
    auto other = View::create();
    window->setRootView(other);
    EXPECT_EQ(controller->view->superview(), nullptr);
    EXPECT_EQ(window->rootOwner(), nullptr);
    EXPECT_EQ(other->superview(), window.get());
    controller->view->setViewDelegate(nullptr);
}

TEST_F(WindowTest, KeyWindowAndVisibleWindowsByLevel)
{
    auto& application = Application::sharedApplication();
    auto main = makeWindow();
    auto alert = Window::create(Screen::mainScreen().bounds());
    alert->setWindowLevel(kWindowLevelAlert);
    EXPECT_TRUE(alert->isHidden()); // windows start hidden
    EXPECT_EQ(application.visibleWindowsBackToFront(), (std::vector<Window*> { main.get() }));
    alert->makeKeyAndVisible();
    EXPECT_TRUE(alert->isKeyWindow());
    EXPECT_FALSE(main->isKeyWindow());
    main->makeKeyWindow();
    EXPECT_EQ(application.visibleWindowsBackToFront(), (std::vector<Window*> { main.get(), alert.get() }));
    alert.reset();
    EXPECT_EQ(application.windows().size(), 1u);
    main.reset();
    EXPECT_EQ(application.keyWindow(), nullptr);
}

// A view taken out of the window while a finger is on it hears that the touch was cancelled,
// once, and never that it ended: what it would act on may be gone with it.
TEST_F(WindowTest, AViewThatLeavesTheWindowUnderTheFingerIsCancelledNeverEnded)
{
    struct Case {
        const char* name;
        bool moveAfterRemoval;
    };
    for (const auto& c : { Case { "then lifted", false }, Case { "then moved and lifted", true } }) {
        SCOPED_TRACE(c.name);
        auto window = makeWindow();
        auto button = Button::buttonWithType(ButtonType::RoundedRect);
        button->setFrame({ 20, 100, 200, 44 });
        window->addSubview(button);
        std::vector<std::string> events;
        for (auto [name, event] : { std::pair { "down", ControlEvent::TouchDown }, std::pair { "up-inside", ControlEvent::TouchUpInside },
                 std::pair { "up-outside", ControlEvent::TouchUpOutside }, std::pair { "cancel", ControlEvent::TouchCancel } })
            button->addTarget([&events, name] { events.push_back(name); }, event);
        auto& application = Application::sharedApplication();
        application.sendTouch(TouchPhase::Began, { 100, 120 });
        button->removeFromSuperview();
        if (c.moveAfterRemoval)
            application.sendTouch(TouchPhase::Moved, { 104, 122 });
        application.sendTouch(TouchPhase::Ended, { 104, 122 });
        EXPECT_EQ(events, (std::vector<std::string> { "down", "cancel" }));
        EXPECT_FALSE(button->isTracking());
        EXPECT_FALSE(button->isHighlighted());
    }
}

TEST_F(WindowTest, TransitionFromViewSwapsTheViewsAndCompletesOnce)
{
    auto window = makeWindow();
    auto container = View::create({ 0, 0, 100, 100 });
    auto from = View::create({ 0, 0, 100, 100 });
    auto to = View::create({ 0, 0, 100, 100 });
    container->addSubview(from);
    window->addSubview(container);
    std::vector<bool> done;
    View::transitionFromView(from, to, 0.5, AnimationOption::TransitionFlipFromLeft, [&](bool finished) { done.push_back(finished); });
    EXPECT_EQ(from->superview(), nullptr);
    EXPECT_EQ(to->superview(), container.get());
    EXPECT_TRUE(container->layer().hasAnimations());
    time.advance(0.25);
    (void)Application::sharedApplication().renderFrame(); // the flip draws at its edge-on moment
    time.advance(0.3);
    EXPECT_EQ(done, (std::vector<bool> { true }));
    EXPECT_FALSE(container->layer().hasAnimations());
}

TEST_F(WindowTest, BeginCommitTransitionRunsWithTheBlock)
{
    auto window = makeWindow();
    auto panel = View::create({ 0, 0, 100, 100 });
    panel->setBackgroundColor(cg::Color::blackColor());
    window->addSubview(panel);
    std::vector<std::string> stops;
    View::beginAnimations("curl");
    View::setAnimationDuration(1);
    View::setAnimationTransition(AnimationTransition::CurlUp, panel, true);
    View::setAnimationDidStopSelector(
        [&](const std::string& id, bool finished, void*) { stops.push_back(id + (finished ? " done" : " cut")); });
    panel->setBackgroundColor(cg::Color::whiteColor());
    View::commitAnimations();
    time.advance(0.5);
    auto image = Application::sharedApplication().renderFrame();
    EXPECT_EQ(image->pixelAt(100, 60)[0], 0); // the old page still covers the top half (below the status bar)
    EXPECT_GT(image->pixelAt(100, 180)[0], 100); // and has lifted off the bottom, where the new colour fades in
    time.advance(0.6);
    EXPECT_EQ(stops, (std::vector<std::string> { "curl done" }));
}

} // namespace
