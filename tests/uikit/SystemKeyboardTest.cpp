/*
 * Types on the on-screen keyboard by tapping its keys where they are drawn and checks the text
 * that reaches the focused field. A small text-input view takes the focus, which brings up the
 * keyboard with the layout the view asks for. Each tap then travels through ordinary touch
 * handling to the keyboard and on to the view. The clock is advanced after focusing, before keys
 * are tapped or the screen is drawn.
 */
#include <uikit/SystemKeyboard.h>

#include <memory>
#include <string>

#include <uikit/EventInjector.h>
#include <uikit/InputViewHost.h>
#include <uikit/SystemSound.h>
#include <uikit/TextInput.h>
#include <uikit/Window.h>

#include <support/ReferenceImage.h>
#include <support/uikit/UIKitTestSupport.h>

namespace {

using uitest::UIKitTest;
using namespace ui;

class TypingField : public View, public TextInput {
public:
    using View::View;
    bool canBecomeFirstResponder() const override { return true; }
    void insertText(std::string_view t) override { text += t; }
    // Takes off one byte, which fits the single-byte x and 2 erased in these tests; å would need
    // two in UTF-8. Empty text is left alone.
    void deleteBackward() override
    {
        if (!text.empty())
            text.pop_back();
    }
    bool hasText() const override { return !text.empty(); }
    KeyboardType keyboardType() const override { return type; }
    std::string text;
    KeyboardType type { KeyboardType::Default };
};

class SystemKeyboardTest : public UIKitTest {
protected:
    SystemKeyboardTest()
    {
        window = makeWindow();
        field = std::make_shared<TypingField>(cg::Rect { 10, 40, 300, 30 });
        window->addSubview(field);
    }

    // Taps the key with the label on screen, through the touch path.
    void tapKey(const std::string& label)
    {
        // Looks among the keys of the plane now showing, so "7" is found only after "123".
        // Returning straight after the tap matters, as a tap may switch planes while the loop is
        // still walking the keys.
        auto& keyboard = Application::sharedApplication().inputViewHost().systemKeyboard();
        for (const auto& key : keyboard.keys()) {
            if (key.label == label) {
                cg::Point centre = keyboard.convertPointToView({ key.frame.midX(), key.frame.midY() }, nullptr);
                EventInjector::tap(centre);
                return;
            }
        }
        ADD_FAILURE() << "no key " << label;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<TypingField> field;
};

TEST_F(SystemKeyboardTest, TappedKeysTypeSwedishTextWithShiftSpaceAndBackspace)
{
    field->becomeFirstResponder();
    time.advance(0.3);
    // Earlier sounds may have been counted already, so only the difference is checked.
    auto clicksBefore = SystemSound::playCount();
    tapKey("⇧");
    tapKey("å");
    tapKey("r");
    tapKey("mellanslag");
    tapKey("ö");
    tapKey("l");
    tapKey("x");
    tapKey("⌫");
    tapKey("123");
    tapKey("7");
    tapKey("ABC");
    tapKey("ä");
    tapKey("retur");
    // Shift holds for one letter, giving "År"; the x is erased again, and the 7 comes from the
    // number plane before "ABC" leads back to letters.
    EXPECT_EQ(field->text, "År öl7ä\n");
    // Thirteen taps, thirteen clicks: shift, Backspace and the plane keys click as well.
    EXPECT_EQ(SystemSound::playCount() - clicksBefore, 13u);
}

TEST_F(SystemKeyboardTest, NumberPadHasDigitsOnly)
{
    // Set before the field takes the focus, which is when the keyboard comes up.
    field->type = KeyboardType::NumberPad;
    field->becomeFirstResponder();
    time.advance(0.3);
    auto& keyboard = Application::sharedApplication().inputViewHost().systemKeyboard();
    EXPECT_EQ(keyboard.plane(), SystemKeyboard::Plane::NumberPad);
    tapKey("4");
    tapKey("2");
    tapKey("⌫");
    tapKey("0");
    EXPECT_EQ(field->text, "40");
    // A label that this plane lacks is refused with false and types nothing.
    EXPECT_FALSE(keyboard.tapKey("a"));
    // The empty key at the bottom left types nothing.
    EventInjector::tap(keyboard.convertPointToView({ 50, 190 }, nullptr));
    EXPECT_EQ(field->text, "40");
}

TEST_F(SystemKeyboardTest, KeyboardMatchesItsReference)
{
    field->becomeFirstResponder();
    time.advance(0.3);
    auto image = Application::sharedApplication().renderFrame();
    EXPECT_TRUE(support::matchesReference(*image, "uikit", "system_keyboard", support::kScreenTolerance));
}

} // namespace
