#include <uikit/InputViewHost.h>

#include <uikit/Control.h>
#include <uikit/Device.h>
#include <uikit/EventInjector.h>
#include <uikit/InputViewAudioFeedback.h>
#include <uikit/SystemSound.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <foundation/NotificationCenter.h>
#include <uikit/Application.h>
#include <uikit/KeyboardInfo.h>
#include <uikit/Screen.h>
#include <uikit/SystemKeyboard.h>
#include <uikit/TextInput.h>
#include <uikit/View.h>
#include <uikit/Window.h>

#include <support/uikit/UIKitTestSupport.h>

namespace {

using uitest::UIKitTest;
using namespace ui;

// A button-like view with settable input views, as the entry form's buttons have them.
class InputButton : public View {
public:
    using View::View;
    // Plain views refuse the focus, so without this override becomeFirstResponder would fail.
    bool canBecomeFirstResponder() const override { return true; }
    // Records the key and claims it, so the list shows exactly which keys were passed on to the
    // responder and not used up by the input view.
    bool keyPressed(Key key) override
    {
        keys.push_back(key);
        return true;
    }
    std::vector<Key> keys;
    // The getters hand out public members, so a test can put in another input view before it gives
    // the button the focus.
    std::shared_ptr<View> inputView() const override { return input; }
    std::shared_ptr<View> inputAccessoryView() const override { return accessory; }
    std::shared_ptr<View> input;
    std::shared_ptr<View> accessory;
};

// The least a text input needs: it keeps its text as UTF-8 and has no input view of its own, which
// is why it gets the system keyboard.
class Field : public View, public TextInput {
public:
    using View::View;
    bool canBecomeFirstResponder() const override { return true; }
    void insertText(std::string_view t) override { text += t; }
    void deleteBackward() override
    {
        // With empty text, size() - 1 would wrap round to a huge index.
        if (text.empty())
            return;
        // Removes one UTF-8 character.
        std::size_t i = text.size() - 1;
        // Bytes of the form 10xxxxxx continue a character, so the loop steps back to its first
        // byte. For "Hej å" the last byte is 0xA5, a continuation, and the one before it, 0xC3, is
        // not, so both are erased and "Hej " is left. The test on i stops it at the start of the
        // text.
        while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            --i;
        text.erase(i);
    }
    bool hasText() const override { return !text.empty(); }
    KeyboardType keyboardType() const override { return type; }
    std::string text;
    KeyboardType type { KeyboardType::Default };
};

// Hears the four keyboard notifications from before the window exists, so the log misses nothing
// that happens in a test.
class InputViewHostTest : public UIKitTest {
protected:
    InputViewHostTest()
    {
        for (const char* name : { KeyboardInfo::kWillShowNotification, KeyboardInfo::kDidShowNotification,
                 KeyboardInfo::kWillHideNotification, KeyboardInfo::kDidHideNotification }) {
            tokens.push_back(ns::NotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const ns::Notification& n) {
                auto info = KeyboardInfo::from(n);
                // Cuts the common "UIKeyboard" off the name, so that a line reads like
                // "WillShowNotification {{0, 480}, {320, 260}} -> {{0, 220}, {320, 260}}".
                std::string shortName = n.name.substr(std::string("UIKeyboard").size());
                log.push_back(shortName + " " + cg::stringFromRect(info->frameBegin) + " -> " + cg::stringFromRect(info->frameEnd));
                // These two checks run for every notification in every test here: the slide lasts
                // a quarter of a second, and the frame given as text agrees with the parsed one.
                EXPECT_EQ(n.userInfo[KeyboardInfo::kAnimationDurationUserInfoKey].toDouble(), 0.25);
                EXPECT_EQ(n.userInfo[KeyboardInfo::kFrameEndUserInfoKey].stringValue(), cg::stringFromRect(info->frameEnd));
            }));
        }
        window = makeWindow();
    }

    // Puts a button with an input view of the given height into the window. An accessory height of
    // 0 means no accessory at all, a null pointer and not an empty view.
    std::shared_ptr<InputButton> makeButton(double inputHeight, double accessoryHeight = 0)
    {
        auto button = std::make_shared<InputButton>(cg::Rect { 10, 100, 100, 40 });
        button->input = View::create({ 0, 0, 320, inputHeight });
        if (accessoryHeight > 0)
            button->accessory = View::create({ 0, 0, 320, accessoryHeight });
        window->addSubview(button);
        return button;
    }

    InputViewHost& host() { return Application::sharedApplication().inputViewHost(); }

    std::vector<ns::NotificationCenter::Token> tokens;
    std::vector<std::string> log;
    std::shared_ptr<Window> window;
};

TEST_F(InputViewHostTest, InputViewSlidesUpAndDownWithTheNotifications)
{
    // The panel is as high as both views together, 216 + 44 = 260, so on a screen 480 high it
    // comes to rest at y 220.
    auto button = makeButton(216, 44);
    EXPECT_TRUE(button->becomeFirstResponder());
    EXPECT_TRUE(button->isFirstResponder());
    EXPECT_EQ(log, (std::vector<std::string> { "WillShowNotification {{0, 480}, {320, 260}} -> {{0, 220}, {320, 260}}" }));
    time.advance(0.125);
    // The presentation layer gives the position on the way, where the layer itself may already
    // hold the end value. A position is the view's centre, so with half the height, 130, it runs
    // from 610 to 350, and half way through the slide it must lie strictly between them.
    double halfway = host().currentInputView()->superview()->layer().presentation().position.y;
    EXPECT_GT(halfway, 220 + 130);
    EXPECT_LT(halfway, 480 + 130);
    // With the 0.125 before, this passes the end of the slide at 0.25, and the second notification
    // is due.
    time.advance(0.2);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(log.back(), "DidShowNotification {{0, 480}, {320, 260}} -> {{0, 220}, {320, 260}}");
    EXPECT_EQ(host().panelFrame(), (cg::Rect { 0, 220, 320, 260 }));
    // The accessory sits on top of the input view.
    EXPECT_EQ(button->accessory->convertRectToView(button->accessory->bounds(), nullptr), (cg::Rect { 0, 220, 320, 44 }));
    // The input view starts below the accessory: 220 + 44 = 264, and its 216 points reach the
    // bottom of the screen.
    EXPECT_EQ(button->input->convertRectToView(button->input->bounds(), nullptr), (cg::Rect { 0, 264, 320, 216 }));
    host().assertInvariants();

    log.clear();
    EXPECT_TRUE(button->resignFirstResponder());
    EXPECT_FALSE(button->isFirstResponder());
    // The frames are those of the way up, exchanged. The hide is announced at once, its end only
    // after the slide.
    EXPECT_EQ(log, (std::vector<std::string> { "WillHideNotification {{0, 220}, {320, 260}} -> {{0, 480}, {320, 260}}" }));
    time.advance(0.3);
    EXPECT_EQ(log.back(), "DidHideNotification {{0, 220}, {320, 260}} -> {{0, 480}, {320, 260}}");
    // Once down, the panel lets go of the input view, which the button still owns and can show
    // again.
    EXPECT_EQ(button->input->superview(), nullptr);
    EXPECT_FALSE(host().isVisible());
    host().assertInvariants();
}

TEST_F(InputViewHostTest, SwitchingResponderSwapsThePanelInPlace)
{
    auto first = makeButton(216);
    auto second = makeButton(180);
    first->becomeFirstResponder();
    time.advance(0.3);
    log.clear();
    EXPECT_TRUE(second->becomeFirstResponder());
    EXPECT_FALSE(first->isFirstResponder());
    // Both notifications are there without any time having passed, so the change from one input
    // view to another does not slide. The frames give the old and the new height: 480 - 216 = 264
    // and 480 - 180 = 300.
    EXPECT_EQ(log,
        (std::vector<std::string> { "WillShowNotification {{0, 264}, {320, 216}} -> {{0, 300}, {320, 180}}",
            "DidShowNotification {{0, 264}, {320, 216}} -> {{0, 300}, {320, 180}}" }));
    EXPECT_EQ(first->input->superview(), nullptr);
    EXPECT_EQ(host().currentInputView(), second->input.get());
    host().assertInvariants();
}

// Without the touch keyboard (a desktop with a real one), a text input shows no panel and posts
// no keyboard notification, while input views (a keypad) come and go as before; moving from a
// keypad to a text field takes the keypad down. The real keyboard types into the field.
TEST_F(InputViewHostTest, WithoutTheTouchKeyboardATextInputShowsNoPanelButInputViewsStay)
{
    host().setTouchKeyboardEnabled(false);
    auto field = std::make_shared<Field>(cg::Rect { 10, 50, 200, 30 });
    window->addSubview(field);
    auto keypad = makeButton(216);

    ASSERT_TRUE(field->becomeFirstResponder());
    time.advance(0.3);
    EXPECT_FALSE(host().isVisible());
    // Focus alone posts nothing here, although the field is first responder and takes the typed
    // text below.
    EXPECT_EQ(log, std::vector<std::string> {});
    Application::sharedApplication().sendText("Mat");
    EXPECT_EQ(field->text, "Mat");

    ASSERT_TRUE(keypad->becomeFirstResponder());
    time.advance(0.3);
    EXPECT_EQ(host().currentInputView(), keypad->input.get());
    ASSERT_TRUE(field->becomeFirstResponder());
    time.advance(0.3);
    EXPECT_FALSE(host().isVisible());
    // These four lines come from the keypad alone: two as it came up and two as the field took
    // over the focus.
    EXPECT_EQ(log,
        (std::vector<std::string> { "WillShowNotification {{0, 480}, {320, 216}} -> {{0, 264}, {320, 216}}",
            "DidShowNotification {{0, 480}, {320, 216}} -> {{0, 264}, {320, 216}}",
            "WillHideNotification {{0, 264}, {320, 216}} -> {{0, 480}, {320, 216}}",
            "DidHideNotification {{0, 264}, {320, 216}} -> {{0, 480}, {320, 216}}" }));
    host().assertInvariants();

    // Turned on again (a touch screen), the next text input gets the keyboard.
    host().setTouchKeyboardEnabled(true);
    // The field already has the focus, so it gives it up and takes it again, for the panel to be
    // chosen anew.
    field->resignFirstResponder();
    ASSERT_TRUE(field->becomeFirstResponder());
    time.advance(0.3);
    EXPECT_EQ(host().currentInputView(), &host().systemKeyboard());
}

TEST_F(InputViewHostTest, TextInputGetsTheSystemKeyboardAndTyping)
{
    auto field = std::make_shared<Field>(cg::Rect { 10, 50, 200, 30 });
    window->addSubview(field);
    field->becomeFirstResponder();
    time.advance(0.3);
    EXPECT_EQ(host().currentInputView(), &host().systemKeyboard());
    EXPECT_EQ(host().panelFrame(), (cg::Rect { 0, 264, 320, 216 }));
    Application::sharedApplication().sendText("Hej å");
    Application::sharedApplication().sendKeyEvent(Key::Backspace);
    Application::sharedApplication().sendKeyEvent(Key::Return);
    // Backspace took the whole "å", two bytes, and Return came in as a line break.
    EXPECT_EQ(field->text, "Hej \n");
    // A number field gets the number pad.
    field->type = KeyboardType::NumberPad;
    // Setting the member tells nobody, so the field asks for its input views to be loaded again
    // and its keyboard type to be read anew.
    field->reloadInputViews();
    EXPECT_EQ(host().systemKeyboard().plane(), SystemKeyboard::Plane::NumberPad);
}

TEST_F(InputViewHostTest, EndEditingAndRemovalResignTheFirstResponder)
{
    auto container = View::create({ 0, 0, 320, 200 });
    window->addSubview(container);
    auto button = std::make_shared<InputButton>(cg::Rect { 0, 0, 50, 50 });
    button->input = View::create({ 0, 0, 320, 216 });
    container->addSubview(button);
    button->becomeFirstResponder();
    // The search goes down from the container, so a view can end the editing of a field or button
    // anywhere inside it.
    EXPECT_EQ(container->findFirstResponder(), button.get());
    EXPECT_TRUE(container->endEditing(false));
    EXPECT_FALSE(button->isFirstResponder());

    // The focus comes back before the slide down has had any time to run, and the panel must still
    // come up as usual.
    button->becomeFirstResponder();
    time.advance(0.3);
    log.clear();
    // The container goes, not the button itself: losing an ancestor from the window must cost the
    // button its focus too.
    container->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), nullptr);
    // One notification is posted by the removal itself; the panel is gone only after its slide.
    EXPECT_EQ(log.size(), 1u);
    time.advance(0.3);
    EXPECT_FALSE(host().isVisible());
}

// The panel lies just above the window whose first responder it serves, whatever that window's
// level (the password lock over the application, an alert's field), and a responder leaving a
// window behind the key one (a screen closing under the lock) leaves the key window's panel be.
TEST_F(InputViewHostTest, ThePanelServesTheKeyWindowJustAboveIt)
{
    auto below = makeButton(216);
    below->becomeFirstResponder();
    time.advance(0.3);
    ASSERT_TRUE(host().isVisible());
    EXPECT_GT(host().panelWindow()->windowLevel(), window->windowLevel());

    auto cover = Window::create(Screen::mainScreen().bounds());
    // The cover lies at the alert level, above the first window, so a panel left at the height
    // where it served that window would be hidden behind it.
    cover->setWindowLevel(kWindowLevelAlert);
    cover->makeKeyAndVisible();
    auto coverButton = std::make_shared<InputButton>(cg::Rect { 10, 100, 100, 40 });
    coverButton->input = View::create({ 0, 0, 320, 180 });
    cover->addSubview(coverButton);
    coverButton->becomeFirstResponder();
    time.advance(0.3);
    ASSERT_EQ(host().currentInputView(), coverButton->input.get());
    // The list runs from back to front, so its last window is the one on top.
    EXPECT_EQ(Application::sharedApplication().visibleWindowsBackToFront().back(), host().panelWindow()) << "over the cover";

    below->removeFromSuperview();
    time.advance(0.3);
    EXPECT_TRUE(host().isVisible());
    // The panel still holds the input view of the key window's button, even after the slide time
    // in which a hide would have finished.
    EXPECT_EQ(host().currentInputView(), coverButton->input.get());
}

TEST_F(InputViewHostTest, ViewOutsideAWindowCannotBecomeFirstResponder)
{
    auto button = std::make_shared<InputButton>(cg::Rect { 0, 0, 50, 50 });
    // The button is willing to take the focus, so it is the missing window that refuses it. The
    // plain view further down is in a window but not willing. Neither attempt may post anything.
    EXPECT_FALSE(button->becomeFirstResponder());
    auto plain = View::create({ 0, 0, 10, 10 });
    window->addSubview(plain);
    EXPECT_FALSE(plain->becomeFirstResponder());
    EXPECT_TRUE(log.empty());
}

// An input view that asks for key clicks; the plain views used elsewhere do not implement the
// interface.
class ClickingPad : public View, public InputViewAudioFeedback {
public:
    using View::View;
    bool enableInputClicksWhenVisible() const override { return true; }
};

TEST_F(InputViewHostTest, InputClicksAreHeardOnlyWhileAClickingInputViewIsShown)
{
    auto quiet = makeButton(216);
    auto clicking = makeButton(216);
    // Replaces the plain input view before the button takes the focus, so the clicking one is what
    // the panel shows.
    clicking->input = std::make_shared<ClickingPad>(cg::Rect { 0, 0, 320, 216 });
    // The count covers all sounds played so far, also by other tests, so only the difference from
    // here on means anything.
    auto before = SystemSound::playCount();
    Device::currentDevice().playInputClick(); // nothing shown
    quiet->becomeFirstResponder();
    Device::currentDevice().playInputClick(); // shown, but it does not ask for clicks
    EXPECT_EQ(SystemSound::playCount(), before);
    clicking->becomeFirstResponder();
    Device::currentDevice().playInputClick();
    EXPECT_EQ(SystemSound::playCount(), before + 1);
}

TEST_F(InputViewHostTest, KeyboardPressesTheKeysOfTheShownInputViewAsTapsDo)
{
    auto button = makeButton(216);
    std::vector<std::string> pressed;
    // Adds a key to the input view that notes its name on touch down and on touch up. The actions
    // copy the name, because the argument is gone when they run, and refer to the list, which
    // lives as long as the test.
    auto addKey = [&](const std::string& name, cg::Rect frame, std::vector<std::string> characters, std::vector<Key> keys) {
        auto key = Control::create(frame);
        for (auto& character : characters)
            key->addKeyEquivalent(character);
        for (Key k : keys)
            key->addKeyEquivalent(k);
        key->addTarget([&pressed, name] { pressed.push_back(name + " down"); }, ControlEvent::TouchDown);
        key->addTarget([&pressed, name] { pressed.push_back(name + " up"); }, ControlEvent::TouchUpInside);
        button->input->addSubview(key);
        return key;
    };
    addKey("7", { 0, 0, 80, 50 }, { "7" }, {});
    addKey("point", { 80, 0, 80, 50 }, { ".", "," }, {});
    addKey("delete", { 160, 0, 80, 50 }, {}, { Key::Backspace });
    addKey("done", { 240, 0, 80, 50 }, {}, { Key::Return });
    // The disabled and the hidden key have their characters like the others, so only their state
    // can keep them from being pressed.
    addKey("9", { 0, 50, 80, 50 }, { "9" }, {})->setEnabled(false);
    addKey("8", { 80, 50, 80, 50 }, { "8" }, {})->setHidden(true);
    button->becomeFirstResponder();
    time.advance(0.3);

    // A case with a key sends that key and leaves its text unused; a case without one types the
    // text.
    struct Case {
        const char* name;
        std::string text;
        std::optional<Key> key;
        std::vector<std::string> pressed;
        std::vector<Key> passedOn;
    };
    // Each character presses its key fully, down and up, before the next: ",." presses the decimal
    // key twice, since both characters belong to it. A key that a control in the input view takes
    // never reaches the responder, while Home, which none takes, does.
    const Case cases[] = {
        { "a digit presses its key", "7", std::nullopt, { "7 down", "7 up" }, {} },
        { "a comma and a point press the decimal key", ",.", std::nullopt, { "point down", "point up", "point down", "point up" }, {} },
        { "each character of a text presses a key", "77", std::nullopt, { "7 down", "7 up", "7 down", "7 up" }, {} },
        { "a disabled key is not pressed, as a tap does not", "9", std::nullopt, {}, {} },
        { "a hidden key is not pressed", "8", std::nullopt, {}, {} },
        { "a character no key has is dropped", "x", std::nullopt, {}, {} },
        { "Backspace presses the delete key", "", Key::Backspace, { "delete down", "delete up" }, {} },
        { "Return presses the done key, and the responder does not hear it", "", Key::Return, { "done down", "done up" }, {} },
        { "a key no key has goes on to the responder", "", Key::Home, {}, { Key::Home } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        pressed.clear();
        button->keys.clear();
        if (test.key)
            EventInjector::key(*test.key);
        else
            EventInjector::type(test.text);
        EXPECT_EQ(pressed, test.pressed);
        // Checked in every case, so a key that was both pressed in the panel and passed on to the
        // responder would fail.
        EXPECT_EQ(button->keys, test.passedOn);
    }
    // The same actions as a tap on the key.
    pressed.clear();
    // The middle of the "7" key, which is 80 by 50 at the input view's corner. With the panel at y
    // 264 the tap lands at (40, 289) on the screen.
    EventInjector::tap(button->input->convertPointToView({ 40, 25 }, nullptr));
    EXPECT_EQ(pressed, (std::vector<std::string> { "7 down", "7 up" }));
}

// Escape puts a shown input view away first, keeping its responder's state, and only the next
// Escape reaches the screen (its cancel button here), so that a keypad or wheels up never lets
// Escape throw away what was entered. A key of the input view that takes Escape still has it,
// and the system keyboard is the screen's: Escape from a field goes on at once.
TEST_F(InputViewHostTest, EscapePutsAShownInputViewAwayBeforeTheScreenHearsIt)
{
    int cancels = 0;
    // Stands for the screen's own cancel button and lies at the top, outside the panel, so it is
    // reached through its key equivalent.
    auto cancel = Control::create({ 250, 10, 60, 30 });
    cancel->addKeyEquivalent(Key::Escape);
    cancel->addTarget([&] { ++cancels; }, ControlEvent::TouchUpInside);
    window->addSubview(cancel);
    auto field = std::make_shared<Field>(cg::Rect { 10, 50, 200, 30 });
    window->addSubview(field);

    struct Case {
        const char* name;
        // A function and not a view, so that a case's button is made only when its turn comes,
        // when the count and the touch keyboard are set for it.
        std::function<std::shared_ptr<View>()> focus;
        bool touchKeyboard;
        // After the first Escape: the focus kept, the screen's cancel pressed.
        bool keptAfterFirst;
        int cancelsAfterFirst;
    };
    const Case cases[] = {
        { "a keypad or wheels: put away, then the screen's", [&] { return makeButton(216); }, true, false, 0 },
        { "an input view with an accessory: the same", [&] { return makeButton(216, 44); }, true, false, 0 },
        { "an input view's own Escape key is pressed",
            [&] {
                auto button = makeButton(216);
                auto key = Control::create({ 0, 0, 80, 50 });
                key->addKeyEquivalent(Key::Escape);
                // Counts in the same variable as the screen's button. Here the kept focus and a
                // count of 1 together show that the Escape was used up inside the panel.
                key->addTarget([&] { ++cancels; }, ControlEvent::TouchUpInside);
                button->input->addSubview(key);
                return button;
            },
            true, true, 1 },
        { "the system keyboard: the screen's at once", [&] { return field; }, true, true, 1 },
        { "a field without the touch keyboard: the screen's at once", [&] { return field; }, false, true, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every case, as the host keeps the setting from one case to the next.
        host().setTouchKeyboardEnabled(c.touchKeyboard);
        cancels = 0;
        auto focused = c.focus();
        ASSERT_TRUE(focused->becomeFirstResponder());
        // Lets the slide up finish before the key is sent, and the same wait after the key lets a
        // slide down finish before the panel is looked at.
        time.advance(0.3);
        EventInjector::key(Key::Escape);
        time.advance(0.3);
        EXPECT_EQ(focused->isFirstResponder(), c.keptAfterFirst);
        EXPECT_EQ(cancels, c.cancelsAfterFirst);
        // Only the button records keys. For the text field the cast gives null and there is
        // nothing to check.
        if (auto* button = dynamic_cast<InputButton*>(focused.get())) {
            EXPECT_TRUE(button->keys.empty()) << "the responder does not hear the Escape that put its input away";
        }
        // Where the first Escape only put the panel away, the count is still 0, so the second one
        // must bring it to exactly 1.
        if (!c.keptAfterFirst) {
            EXPECT_FALSE(host().isVisible());
            EventInjector::key(Key::Escape);
            EXPECT_EQ(cancels, 1) << "the next Escape is the screen's";
        }
        // Takes the focus from the cases that kept it and waits for the slide, so the next case
        // starts without a panel.
        window->endEditing(true);
        time.advance(0.3);
    }
}

TEST_F(InputViewHostTest, PanelTakesTouchesOnlyOnItself)
{
    auto button = makeButton(216);
    button->becomeFirstResponder();
    time.advance(0.3);
    auto& application = Application::sharedApplication();
    auto windows = application.visibleWindowsBackToFront();
    // The test's own window and the panel's, which comes last because it is in front.
    ASSERT_EQ(windows.size(), 2u);
    // The panel covers y 264 to 480, so (100, 300) hits the input view. At (100, 100) the panel's
    // window finds nothing, although it is in front, which leaves the touch to the window behind.
    EXPECT_EQ(windows.back()->hitTest({ 100, 300 }, nullptr), button->input.get());
    EXPECT_EQ(windows.back()->hitTest({ 100, 100 }, nullptr), nullptr);
}

} // namespace
