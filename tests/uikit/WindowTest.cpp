#include <uikit/Window.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <uikit/AlertView.h>
#include <uikit/Application.h>
#include <uikit/Button.h>
#include <uikit/EventInjector.h>
#include <uikit/Screen.h>
#include <uikit/ScrollView.h>
#include <uikit/TextField.h>
#include <uikit/TextView.h>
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

// A window that keeps the keys (the password lock) takes them in place of any window behind it
// that asks for them, such as an alert it covers coming back; a window in front of it (an alert
// over the lock) takes them as usual, and once the keeper is hidden the asker gets them.
TEST_F(WindowTest, AWindowThatKeepsTheKeysTakesThemInPlaceOfTheWindowsBehindIt)
{
    auto& application = Application::sharedApplication();
    auto main = makeWindow();
    auto alertWindow = [] {
        auto window = Window::create(Screen::mainScreen().bounds());
        window->setWindowLevel(kWindowLevelAlert);
        return window;
    };
    auto covered = alertWindow();
    covered->makeKeyAndVisible();
    auto lock = alertWindow();
    lock->setKeepsKeys(true);
    lock->makeKeyAndVisible();
    EXPECT_EQ(application.keyWindow(), lock.get());
    covered->makeKeyAndVisible();
    EXPECT_EQ(application.keyWindow(), lock.get()) << "an alert behind the lock";
    main->makeKeyWindow();
    EXPECT_EQ(application.keyWindow(), lock.get()) << "the application's window behind the lock";

    auto above = alertWindow();
    above->makeKeyAndVisible();
    EXPECT_EQ(application.keyWindow(), above.get()) << "an alert over the lock";
    above.reset();
    covered->makeKeyWindow();
    EXPECT_EQ(application.keyWindow(), lock.get());

    lock->setHidden(true);
    covered->makeKeyWindow();
    EXPECT_EQ(application.keyWindow(), covered.get());
}

// A covering window (the password lock) stands in front of every alert, one raised after it
// included, and keeps the keys; only an alert raised at its level (its own) comes over it. When
// a key window goes, the front-most window still shown takes the keys, so that an alert that
// waited behind a lock which has gone since does not leave the keys with nobody.
TEST_F(WindowTest, ACoveringWindowStaysInFrontOfAlertsAndAGoneKeyWindowLeavesTheKeysInFront)
{
    auto& application = Application::sharedApplication();
    auto main = makeWindow();
    auto front = [&] { return application.visibleWindowsBackToFront().back(); };
    auto cover = Window::create(Screen::mainScreen().bounds());
    cover->setWindowLevel(kWindowLevelCover);
    cover->setKeepsKeys(true);
    cover->makeKeyAndVisible();

    auto waiting = AlertView::create("E-post", "Ett meddelande kunde inte skickas.", {}, "OK");
    waiting->show();
    EXPECT_EQ(front(), cover.get()) << "an alert raised under the cover waits behind it";
    EXPECT_EQ(application.keyWindow(), cover.get());
    auto own = AlertView::create("Lösenordet skickat", "", {}, "Ok");
    own->setWindowLevel(cover->windowLevel());
    own->show();
    EXPECT_EQ(front(), own->window()) << "the cover's own alert over it";
    EXPECT_EQ(application.keyWindow(), own->window());
    own->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(application.keyWindow(), cover.get());

    // The cover goes and gives the keys to the alert that waited, which was made while the
    // cover had them.
    cover->setKeepsKeys(false);
    waiting->window()->makeKeyWindow();
    cover.reset();
    EXPECT_EQ(front(), waiting->window());
    waiting->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(application.keyWindow(), main.get());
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

// A control that is not text but brings up an input view, as a form's row opening its wheels.
class RowControl : public Control {
public:
    using Control::Control;
    bool canBecomeFirstResponder() const override { return true; }
    std::shared_ptr<View> inputView() const override { return input; }
    std::shared_ptr<View> input = View::create({ 0, 0, 320, 216 });
};

// Tab and Shift+Tab (BackTab) walk the text inputs on screen, and the controls that bring up an
// input view, in reading order, round from the last to the first; a control so reached hears
// EditingDidBegin (its owner opens it as for a tap); a hidden or disabled field, one scrolled out
// of its clipping view, one whose delegate refuses to begin and a plain button are passed over.
TEST_F(WindowTest, TabMovesThroughTheTextInputsOnScreenInReadingOrder)
{
    struct RefusingDelegate : TextFieldDelegate {
        bool textFieldShouldBeginEditing(TextField&) override { return false; }
    } refusing;
    auto window = Window::create(Screen::mainScreen().bounds());
    window->makeKeyAndVisible();
    std::map<const Responder*, std::string> names;
    auto field = [&](const std::string& name, cg::Rect frame, View& parent) {
        auto view = TextField::create(frame);
        parent.addSubview(view);
        names[view.get()] = name;
        return view;
    };
    // Added out of reading order on purpose.
    field("namn", { 20, 100, 280, 30 }, *window);
    field("belopp", { 170, 40, 130, 30 }, *window);
    field("datum", { 20, 40, 130, 30 }, *window);
    field("dold", { 20, 130, 280, 30 }, *window)->setHidden(true);
    field("av", { 20, 200, 280, 30 }, *window)->setEnabled(false);
    field("vägrar", { 20, 160, 280, 30 }, *window)->setDelegate(&refusing);
    auto clip = View::create({ 0, 300, 320, 100 });
    clip->setClipsToBounds(true);
    window->addSubview(clip);
    field("bortrullad", { 20, 150, 280, 30 }, *clip);
    field("synlig", { 20, 20, 280, 30 }, *clip);
    auto notes = TextView::create({ 20, 420, 280, 40 });
    window->addSubview(notes);
    names[notes.get()] = "anteckning";
    auto row = std::make_shared<RowControl>(cg::Rect { 20, 70, 280, 25 });
    window->addSubview(row);
    names[row.get()] = "kategori";
    int opened = 0;
    row->addTarget([&opened] { ++opened; }, ControlEvent::EditingDidBegin);
    window->addSubview(Button::buttonWithType(ButtonType::RoundedRect));
    window->subviews().back()->setFrame({ 20, 240, 280, 30 });
    auto find = [&](const std::string& name) -> Responder* {
        for (const auto& [responder, known] : names) {
            if (known == name)
                return const_cast<Responder*>(responder);
        }
        return nullptr;
    };

    struct Case {
        const char* from;
        Key key;
        const char* to;
    };
    const Case cases[] = {
        { "", Key::Tab, "datum" },
        { "", Key::BackTab, "anteckning" },
        { "datum", Key::Tab, "belopp" },
        { "belopp", Key::Tab, "kategori" },
        { "kategori", Key::Tab, "namn" },
        { "namn", Key::BackTab, "kategori" },
        { "namn", Key::Tab, "synlig" },
        { "synlig", Key::Tab, "anteckning" },
        { "anteckning", Key::Tab, "datum" },
        { "datum", Key::BackTab, "anteckning" },
        { "synlig", Key::BackTab, "namn" },
        { "belopp", Key::BackTab, "datum" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.key == Key::Tab ? " Tab" : " Shift+Tab"));
        window->endEditing(true);
        if (*c.from) {
            ASSERT_TRUE(find(c.from)->becomeFirstResponder());
        }
        int openedBefore = opened;
        Application::sharedApplication().sendKeyEvent(c.key);
        EXPECT_EQ(names[window->firstResponder()], c.to);
        EXPECT_EQ(opened - openedBefore, std::string(c.to) == "kategori" ? 1 : 0);
    }
    for (const auto& [responder, name] : names)
        if (auto* text = dynamic_cast<const TextField*>(responder))
            const_cast<TextField*>(text)->setDelegate(nullptr);
}

// Letters typed while the focus is on something that shows no text (an icon button whose grid
// takes no keys) go back, with the rest of what was typed, to the field that had the keyboard
// last, as long as it is on screen; with none such they go nowhere. A key of the input view
// (a keypad's digit) still takes its own character.
TEST_F(WindowTest, TypedTextNeverVanishesIntoAViewThatCannotShowIt)
{
    auto window = Window::create(Screen::mainScreen().bounds());
    window->makeKeyAndVisible();
    auto name = TextField::create({ 50, 10, 240, 30 });
    window->addSubview(name);
    auto icon = std::make_shared<RowControl>(cg::Rect { 5, 0, 40, 43 });
    window->addSubview(icon);
    int digits = 0;
    auto digit = Button::buttonWithType(ButtonType::Custom);
    digit->setFrame({ 0, 0, 100, 50 });
    digit->addKeyEquivalent(std::string("7"));
    digit->addTarget([&digits] { ++digits; }, ControlEvent::TouchUpInside);
    icon->input->addSubview(digit);
    auto& app = Application::sharedApplication();

    // Nothing had the keyboard yet: the text has nowhere to go.
    ASSERT_TRUE(icon->becomeFirstResponder());
    app.sendText("x");
    EXPECT_TRUE(icon->isFirstResponder());
    EXPECT_EQ(name->text(), "");

    ASSERT_TRUE(name->becomeFirstResponder());
    app.sendText("Mat");
    app.sendKeyEvent(Key::BackTab);
    ASSERT_TRUE(icon->isFirstResponder());
    app.sendText("7 och dryck");
    EXPECT_EQ(digits, 1);
    EXPECT_TRUE(name->isFirstResponder());
    EXPECT_EQ(name->text(), "Mat och dryck");

    // A field no longer on screen takes nothing.
    ASSERT_TRUE(icon->becomeFirstResponder());
    name->setHidden(true);
    app.sendText("x");
    EXPECT_TRUE(icon->isFirstResponder());
    EXPECT_EQ(name->text(), "Mat och dryck");
}

// A field that a scroll view on screen has scrolled away is reached by Tab and Shift+Tab too, in
// the order the fields lie now, and is scrolled into sight as it takes the keys.
TEST_F(WindowTest, TabReachesAFieldScrolledAwayAndScrollsItIntoSight)
{
    auto window = Window::create(Screen::mainScreen().bounds());
    window->makeKeyAndVisible();
    auto top = TextField::create({ 20, 20, 280, 30 });
    window->addSubview(top);
    auto list = ScrollView::create({ 0, 100, 320, 100 });
    list->setContentSize({ 320, 1000 });
    window->addSubview(list);
    auto far = TextField::create({ 20, 600, 280, 30 });
    list->addSubview(far);

    ASSERT_TRUE(top->becomeFirstResponder());
    Application::sharedApplication().sendKeyEvent(Key::Tab);
    EXPECT_TRUE(far->isFirstResponder());
    EXPECT_EQ(list->contentOffset().y, 530);
    Application::sharedApplication().sendKeyEvent(Key::Tab);
    EXPECT_TRUE(top->isFirstResponder());

    list->setContentOffset({ 0, 0 });
    Application::sharedApplication().sendKeyEvent(Key::BackTab);
    EXPECT_TRUE(far->isFirstResponder());
    EXPECT_EQ(list->contentOffset().y, 530);
    window->endEditing(true);
}

// Escape and Return press the front-most control on screen that has the key as its equivalent,
// from a first responder's chain as from the key window without one; a control that is hidden,
// disabled or scrolled out of sight is passed over. A control that has the key only as its
// fallback (a back button's Escape) is pressed when no control has it as its own, even one
// behind it. A control that a view in front covers (a turned phone's report over the screens) is
// out of reach as it is out of sight.
TEST_F(WindowTest, KeysPressTheFrontMostControlOnScreenWithThatEquivalent)
{
    struct Case {
        const char* name;
        bool frontHidden;
        bool backDisabled;
        bool editing;
        Key key;
        const char* pressed;
        bool covered;
        // The window moves (a flip, a slide): a click would reach nothing, yet nothing covers it.
        bool windowAnimating = false;
        // A control half scrolled out of its clipping view, something else beside its hidden half.
        bool halfScrolledOut = false;
    };
    const Case cases[] = {
        { "the front one", false, false, false, Key::Escape, "fram" },
        { "the front one, from a field being edited", false, false, true, Key::Escape, "fram" },
        { "the one behind a hidden one", true, false, false, Key::Escape, "bak" },
        { "the fallback when the one behind is disabled", true, true, false, Key::Escape, "tillbaka" },
        { "the fallback, from a field being edited", true, true, true, Key::Escape, "tillbaka" },
        { "only the control with that key", false, false, false, Key::Return, "retur" },
        { "none for a key no control has", false, false, true, Key::Up, "" },
        { "none under a view that covers the window", true, true, false, Key::Escape, "", true },
        { "the front one while the window moves", false, false, false, Key::Escape, "fram", false, true },
        { "one half scrolled out, by its visible half", false, false, false, Key::End, "halv", false, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = Window::create(Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
        std::string pressed;
        auto button = [&](const std::string& name, cg::Rect frame, Key key, View& parent) {
            auto view = Button::buttonWithType(ButtonType::Custom);
            view->setFrame(frame);
            view->addKeyEquivalent(key);
            view->addTarget([&pressed, name] { pressed += name; }, ControlEvent::TouchUpInside);
            parent.addSubview(view);
            return view;
        };
        auto clip = View::create({ 0, 300, 320, 100 });
        clip->setClipsToBounds(true);
        button("bak", { 0, 0, 100, 40 }, Key::Escape, *window)->setEnabled(!c.backDisabled);
        window->addSubview(clip);
        button("bortrullad", { 0, 120, 100, 40 }, Key::Escape, *clip);
        button("fram", { 0, 0, 100, 40 }, Key::Escape, *window)->setHidden(c.frontHidden);
        button("retur", { 0, 50, 100, 40 }, Key::Return, *window);
        // In front of all, with Escape only as its fallback.
        auto fallback = Button::buttonWithType(ButtonType::Custom);
        fallback->setFrame({ 200, 0, 100, 40 });
        fallback->setFallbackKeyEquivalent(Key::Escape);
        fallback->addTarget([&pressed] { pressed += "tillbaka"; }, ControlEvent::TouchUpInside);
        window->addSubview(fallback);
        auto field = TextField::create({ 0, 100, 320, 30 });
        window->addSubview(field);
        if (c.covered)
            window->addSubview(View::create(window->bounds()));
        if (c.halfScrolledOut) {
            button("halv", { 0, 80, 100, 40 }, Key::End, *clip);
            window->addSubview(View::create({ 0, 400, 320, 80 }));
        }
        if (c.windowAnimating) {
            window->setAlpha(0.5);
            View::animateWithDuration(0.3, [window] { window->setAlpha(1); });
            EventInjector::wait(0.1);
            ASSERT_EQ(window->hitTest({ 50, 20 }, nullptr), nullptr) << "a moving window takes no click";
        }
        if (c.editing) {
            ASSERT_TRUE(field->becomeFirstResponder());
        }
        Application::sharedApplication().sendKeyEvent(c.key);
        EXPECT_EQ(pressed, c.pressed);
        window->endEditing(true);
    }
}

// A view that takes every input (a progress overlay over work the user must not leave) lets no
// tap, key, typed text, wheel turn or status bar tap past it, from the moment it starts to fade in
// until it has faded out (ordinary hit testing passes over a view while it animates), and what
// reaches it goes no further up the chain (here a scroll view). Gone, or with a screen in front
// of it, it takes nothing.
TEST_F(WindowTest, AViewThatTakesEveryInputLetsNothingPastItWhileItShows)
{
    enum class Phase { FadingIn, Shown, FadingOut, FadedOut, Covered };
    struct Case {
        const char* name;
        Phase phase;
        const char* reached;
    };
    const Case cases[] = {
        { "fading in", Phase::FadingIn, "tapped=0 back=0 field='ab' offset=100" },
        { "shown", Phase::Shown, "tapped=0 back=0 field='ab' offset=100" },
        { "fading out", Phase::FadingOut, "tapped=0 back=0 field='ab' offset=100" },
        { "faded out", Phase::FadedOut, "tapped=1 back=1 field='ax' offset=0" },
        { "with a screen in front of it", Phase::Covered, "tapped=0 back=1 field='ax' offset=0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = makeWindow();
        auto scroll = ScrollView::create(window->bounds());
        scroll->setContentSize({ 320, 2000 });
        scroll->setContentOffset({ 0, 100 });
        window->addSubview(scroll);
        int tapped = 0;
        int back = 0;
        auto button = Button::buttonWithType(ButtonType::Custom);
        button->setFrame({ 0, 200, 320, 44 });
        button->addTarget([&tapped] { ++tapped; }, ControlEvent::TouchUpInside);
        scroll->addSubview(button);
        auto backButton = Button::buttonWithType(ButtonType::Custom);
        backButton->setFrame({ 0, 120, 60, 44 });
        backButton->setFallbackKeyEquivalent(Key::Escape);
        backButton->addTarget([&back] { ++back; }, ControlEvent::TouchUpInside);
        scroll->addSubview(backButton);
        // The field being edited under the overlay keeps its text: no editing key reaches it.
        auto field = TextField::create({ 0, 300, 320, 30 });
        field->setText("ab");
        scroll->addSubview(field);
        ASSERT_TRUE(field->becomeFirstResponder());
        auto overlay = View::create({ 0, 100, 320, 480 });
        overlay->setTakesEveryInput(true);
        scroll->addSubview(overlay);
        switch (c.phase) {
        case Phase::FadingIn:
            overlay->setAlpha(0);
            View::animateWithDuration(0.3, [&] { overlay->setAlpha(1); });
            time.advance(0.1);
            break;
        case Phase::FadingOut:
            View::animateWithDuration(0.3, [&] { overlay->setAlpha(0.02); });
            time.advance(0.1);
            break;
        case Phase::FadedOut:
            overlay->setAlpha(0);
            break;
        case Phase::Covered:
            window->addSubview(View::create({ 0, 240, 320, 240 }));
            break;
        case Phase::Shown:
            break;
        }
        auto& application = Application::sharedApplication();
        application.sendTouch(TouchPhase::Began, { 160, 122 });
        application.sendTouch(TouchPhase::Ended, { 160, 122 });
        application.sendKeyEvent(Key::Escape);
        application.sendKeyEvent(Key::Backspace);
        application.sendText("x");
        application.sendScrollWheel({ 160, 300 }, 0, Application::kWheelNotchPoints);
        application.sendTouch(TouchPhase::Began, { 160, 10 });
        application.sendTouch(TouchPhase::Ended, { 160, 10 });
        EventInjector::settle();
        EXPECT_EQ("tapped=" + std::to_string(tapped) + " back=" + std::to_string(back) + " field='" + field->text()
                + "' offset=" + std::to_string(static_cast<int>(scroll->contentOffset().y)),
            c.reached);
        window->endEditing(true);
    }
}

} // namespace
