/*
 * Drives a TextField by injected taps, typing and keys, and checks its text, its editing state and
 * what it tells the outside. The fixture puts one field in the window with a delegate that records
 * the questions it is asked, and counts the change events and notifications. Most tests change the
 * delegate's answers between steps and clear its log to look at one step alone. Others cover the
 * keyboard, the clear button, the left view and the caret, and the last compares drawings with
 * reference images.
 */
#include "ControlsTestSupport.h"

#include <optional>
#include <variant>

#include <foundation/NotificationCenter.h>
#include <uikit/InputViewHost.h>
#include <uikit/Pasteboard.h>
#include <uikit/SystemKeyboard.h>
#include <uikit/TextField.h>

namespace {

using namespace ui;
using controls_test::ControlsTest;
using controls_test::expectMatchesReference;
using controls_test::renderView;

// A delegate that logs every call and answers as told.
struct FieldDelegate : TextFieldDelegate {
    // Holds the begin, end, clear and return calls in the order they came. Questions about changed
    // characters go to `changes` instead, so typing does not disturb a comparison of this list.
    std::vector<std::string> calls;
    bool allowBegin = true;
    bool allowEnd = true;
    bool allowReturn = true;
    bool allowClear = true;
    std::string refusedCharacters;
    // Filled before the answer is worked out, so refused changes are in it as well.
    std::vector<std::pair<TextRange, std::string>> changes;

    bool textFieldShouldBeginEditing(TextField&) override
    {
        calls.push_back("should-begin");
        return allowBegin;
    }
    void textFieldDidBeginEditing(TextField&) override { calls.push_back("did-begin"); }
    bool textFieldShouldEndEditing(TextField&) override
    {
        calls.push_back("should-end");
        return allowEnd;
    }
    void textFieldDidEndEditing(TextField&) override { calls.push_back("did-end"); }
    bool textFieldShouldChangeCharactersInRangeReplacementString(TextField&, TextRange range, const std::string& replacement) override
    {
        changes.emplace_back(range, replacement);
        // An empty replacement is a deletion and must be let through first: find("") succeeds at
        // position 0 in any string, so without that check every deletion would be refused. The
        // replacement is looked up as a whole, so with "#" refused, a longer text containing "#"
        // is still accepted.
        return replacement.empty() || refusedCharacters.find(replacement) == std::string::npos;
    }
    bool textFieldShouldClear(TextField&) override
    {
        calls.push_back("should-clear");
        return allowClear;
    }
    bool textFieldShouldReturn(TextField&) override
    {
        calls.push_back("should-return");
        return allowReturn;
    }
};

class TextFieldTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // Covers x 20 to 300 and y 40 to 71 in the window, so the taps at { 100, 55 } in the tests
        // land inside it. Moving the field means moving those taps.
        field = TextField::create({ 20, 40, 280, 31 });
        field->setBorderStyle(TextBorderStyle::RoundedRect);
        field->setDelegate(&delegate);
        add(field);
        field->addTarget([this] { ++changedEvents; }, ControlEvent::EditingChanged);
        observer = ns::NotificationCenter::defaultCenter().addObserver(TextField::kTextDidChangeNotification, field.get(),
            [this](const ns::Notification&) { ++changedNotifications; });
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, so the delegate goes before this fixture's hold
        // on the field. Detaching it first keeps the field from calling it during the base
        // teardown or afterwards.
        field->setDelegate(nullptr);
        ControlsTest::TearDown();
    }

    std::shared_ptr<TextField> field;
    FieldDelegate delegate;
    int changedEvents = 0;
    int changedNotifications = 0;
    ns::NotificationCenter::Token observer;
};

TEST_F(TextFieldTest, ATapBeginsEditingAndTypingGoesThroughTheDelegate)
{
    int began = 0;
    field->addTarget([&] { ++began; }, ControlEvent::EditingDidBegin);
    EventInjector::tap({ 100, 55 });
    EXPECT_TRUE(field->isEditing());
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(Application::sharedApplication().inputViewHost().isVisible());
    EXPECT_EQ(delegate.calls, (std::vector<std::string> { "should-begin", "did-begin" }));
    EXPECT_EQ(began, 1);

    delegate.refusedCharacters = "#";
    // Each character is a change of its own: "H" at 0, "å" at 1, "#" at 2 which is refused, then
    // "j" at 2 again because nothing was inserted. With the Backspace below that makes five
    // questions.
    EventInjector::type("Hå#j");
    EXPECT_EQ(field->text(), "Håj");
    EventInjector::key(Key::Backspace);
    EXPECT_EQ(field->text(), "Hå");
    // Ranges count characters, not bytes: "å" is one.
    ASSERT_EQ(delegate.changes.size(), 5u);
    EXPECT_EQ(delegate.changes[1], (std::pair<TextRange, std::string> { { 1, 0 }, "å" }));
    EXPECT_EQ(delegate.changes[3], (std::pair<TextRange, std::string> { { 2, 0 }, "j" }));
    // Backspace asks to replace the one character before the insertion point, at 2 with length 1,
    // by nothing.
    EXPECT_EQ(delegate.changes[4], (std::pair<TextRange, std::string> { { 2, 1 }, "" }));
    // "H", "å", "j" and the Backspace each count once. The refused "#" was asked about but changed
    // nothing, so it sends no event.
    EXPECT_EQ(changedEvents, 4);
    EXPECT_EQ(changedNotifications, 4);

    // Text set from code sends nothing.
    field->setText("Hyra");
    EXPECT_EQ(changedEvents, 4);
    EXPECT_EQ(changedNotifications, 4);
}

TEST_F(TextFieldTest, TheDelegateMayRefuseToBeginOrToEnd)
{
    delegate.allowBegin = false;
    EventInjector::tap({ 100, 55 });
    EXPECT_FALSE(field->isEditing());
    EventInjector::type("x");
    EXPECT_EQ(field->text(), "");

    delegate.allowBegin = true;
    EventInjector::tap({ 100, 55 });
    ASSERT_TRUE(field->isEditing());
    auto other = TextField::create({ 20, 100, 280, 31 });
    add(other);
    delegate.allowEnd = false;
    delegate.calls.clear();
    // The second field spans y 100 to 131, so this tap hits it. It has no delegate, so the log
    // shows only what the first field is asked.
    EventInjector::tap({ 100, 115 });
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_FALSE(other->isEditing());
    // The refusal stops the handover at the question: there is no did-end, and the other field
    // does not begin.
    EXPECT_EQ(delegate.calls, (std::vector<std::string> { "should-end" }));

    delegate.allowEnd = true;
    delegate.calls.clear();
    EventInjector::tap({ 100, 115 });
    EXPECT_TRUE(other->isEditing());
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(delegate.calls, (std::vector<std::string> { "should-end", "did-end" }));
}

TEST_F(TextFieldTest, ReturnEndsEditingWhenAllowedAndSomethingListens)
{
    int onExit = 0;
    EventInjector::tap({ 100, 55 });
    // Nothing listens for did-end-on-exit: the field stays.
    EventInjector::key(Key::Return);
    EXPECT_TRUE(field->isEditing());
    field->addTarget([&] { ++onExit; }, ControlEvent::EditingDidEndOnExit);
    delegate.allowReturn = false;
    EventInjector::key(Key::Return);
    // The answer to should-return comes before everything else: when it is no, neither the event
    // is sent nor editing ended, although a target now listens.
    EXPECT_TRUE(field->isEditing());
    EXPECT_EQ(onExit, 0);
    delegate.allowReturn = true;
    EventInjector::key(Key::Return);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(onExit, 1);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(delegate.calls.back(), "did-end");
}

// The desktop's editing keys (and Delete, which removes what follows the insertion point at the
// end: the selection or nothing) through the application's key path. Each case starts editing a field
// holding `text`, with "förut" on the pasteboard, presses the keys (a string is typed), and ends
// with the field's text, the pasteboard's and the last change the delegate was asked about.
TEST_F(TextFieldTest, SelectAllCopyCutAndPasteByTheDesktopKeys)
{
    using Step = std::variant<Key, std::string>;
    using Change = std::pair<TextRange, std::string>;
    struct Case {
        const char* name;
        std::string text;
        bool secure;
        std::vector<Step> steps;
        std::string expectedText;
        std::string expectedPasteboard;
        // Empty when the delegate must not be asked at all, as for a copy or a Delete with nothing
        // after the insertion point.
        std::optional<Change> lastChange;
    };
    // The ranges follow the insertion point. "Lön" after "Konto" is asked about at 5, 6 and 7, so
    // the last change is "n" at 7. In the copy and double paste of "ab", the first paste replaces
    // the range { 0, 2 } and drops the selection, so the second goes in at 2 and gives "abab".
    const Case cases[] = {
        { "typing after select all replaces the text", "Konto", false, { Key::SelectAll, std::string("L") }, "L", "förut",
            Change { { 0, 5 }, "L" } },
        { "typing without a selection appends", "Konto", false, { std::string("Lön") }, "KontoLön", "förut", Change { { 7, 0 }, "n" } },
        { "Backspace over the selection empties the field", "Konto", false, { Key::SelectAll, Key::Backspace }, "", "förut",
            Change { { 0, 5 }, "" } },
        { "Delete over the selection empties the field", "Konto", false, { Key::SelectAll, Key::Delete }, "", "förut",
            Change { { 0, 5 }, "" } },
        { "Delete at the end of the text takes nothing", "Konto", false, { Key::Delete, Key::Delete }, "Konto", "förut", std::nullopt },
        { "the space bar types a space", "Mat", false, { Key::Space, std::string("och") }, "Mat och", "förut", Change { { 6, 0 }, "h" } },
        { "copy keeps the text", "Hyra", false, { Key::SelectAll, Key::Copy }, "Hyra", "Hyra", std::nullopt },
        { "copy without a selection copies nothing", "Hyra", false, { Key::Copy }, "Hyra", "förut", std::nullopt },
        { "cut takes the text to the pasteboard", "Hyra", false, { Key::SelectAll, Key::Cut }, "", "Hyra", Change { { 0, 4 }, "" } },
        { "paste types at the end", "Mat ", false, { Key::Paste }, "Mat förut", "förut", Change { { 4, 0 }, "förut" } },
        { "paste replaces the selection", "Mat", false, { Key::SelectAll, Key::Paste }, "förut", "förut", Change { { 0, 3 }, "förut" } },
        { "copy then paste twice", "ab", false, { Key::SelectAll, Key::Copy, Key::Paste, Key::Paste }, "abab", "ab",
            Change { { 2, 0 }, "ab" } },
        { "select all of an empty field selects nothing", "", false, { Key::SelectAll, std::string("x") }, "x", "förut",
            Change { { 0, 0 }, "x" } },
        { "a secure field's text is never copied", "1234", true, { Key::SelectAll, Key::Copy }, "1234", "förut", std::nullopt },
        { "a secure field's text is never cut", "1234", true, { Key::SelectAll, Key::Cut }, "1234", "förut", std::nullopt },
        { "a secure field still takes a paste over its selection", "1234", true, { Key::SelectAll, Key::Paste }, "förut", "förut",
            Change { { 0, 4 }, "förut" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the edit of the case before, and with it any selection left over. The return value
        // is ignored because the field is not editing on the first round.
        field->resignFirstResponder();
        field->setSecureTextEntry(c.secure);
        field->setText(c.text);
        // Set anew for each case, since the copy and cut cases leave their own text on the
        // pasteboard.
        Pasteboard::generalPasteboard().setString("förut");
        ASSERT_TRUE(field->becomeFirstResponder());
        // Cleared after the setup, so only changes caused by the steps can be the last one.
        delegate.changes.clear();
        for (const auto& step : c.steps) {
            if (const Key* key = std::get_if<Key>(&step))
                EventInjector::key(*key);
            else
                EventInjector::type(std::get<std::string>(step));
        }
        EXPECT_EQ(field->text(), c.expectedText);
        EXPECT_EQ(Pasteboard::generalPasteboard().string(), c.expectedPasteboard);
        EXPECT_EQ(delegate.changes.empty() ? std::nullopt : std::optional<Change>(delegate.changes.back()), c.lastChange);
    }
}

// A selection lasts until something changes the text or editing ends; a change the delegate
// refuses keeps it, and a pasted line break is a space, never the Return key.
TEST_F(TextFieldTest, TheSelectionEndsWithTheEditAndAPastedLineBreakIsNoReturn)
{
    field->setText("Konto");
    ASSERT_TRUE(field->becomeFirstResponder());
    EventInjector::key(Key::SelectAll);
    EXPECT_TRUE(field->hasSelection());
    delegate.refusedCharacters = "#";
    EventInjector::type("#");
    EXPECT_EQ(field->text(), "Konto");
    // "Konto" is still selected because the refused "#" neither replaced the text nor moved the
    // insertion point.
    EXPECT_TRUE(field->hasSelection());
    field->resignFirstResponder();
    EXPECT_FALSE(field->hasSelection());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(field->text(), "Konto");

    delegate.calls.clear();
    Pasteboard::generalPasteboard().setString("\n");
    EventInjector::key(Key::Paste);
    Pasteboard::generalPasteboard().setString("Lön\nkonto");
    EventInjector::key(Key::Paste);
    // The lone line break adds one space after "Konto", and the second paste adds "Lön konto".
    // Both pass the delegate even though "#" is still refused.
    EXPECT_EQ(field->text(), "Konto Lön konto");
    // An empty log shows that neither paste asked should-return or should-end, which a real Return
    // would have done.
    EXPECT_EQ(delegate.calls, std::vector<std::string> {});
}

// The real keyboard's Return is the on-screen keyboard's return key, whatever it reads: the
// delegate hears the same calls and the field sends the same events.
TEST_F(TextFieldTest, ReturnIsTheKeyboardsReturnKey)
{
    struct Case {
        ReturnKeyType type;
        const char* label;
    };
    const Case cases[] = { { ReturnKeyType::Search, "Sök" }, { ReturnKeyType::Done, "Klar" }, { ReturnKeyType::Next, "Nästa" } };
    int onExit = 0;
    // Needed for the comparison: without a listener for this event Return would leave the field
    // editing, and there would be no end to compare.
    field->addTarget([&] { ++onExit; }, ControlEvent::EditingDidEndOnExit);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Set while the field is not editing, so the keyboard that comes up in the rounds below
        // has the label that tapKey looks for.
        field->setReturnKeyType(c.type);
        std::vector<std::string> calls[2];
        int exits[2] = {};
        // Round 0 taps the key on the on-screen keyboard, round 1 presses the real one. Either
        // ends editing, so each round must begin it again.
        for (int real = 0; real < 2; ++real) {
            ASSERT_TRUE(field->becomeFirstResponder());
            // Drops the calls made by beginning to edit, leaving only those Return causes.
            delegate.calls.clear();
            onExit = 0;
            if (real) {
                EventInjector::key(Key::Return);
            } else {
                ASSERT_TRUE(Application::sharedApplication().inputViewHost().systemKeyboard().tapKey(c.label));
            }
            calls[real] = delegate.calls;
            exits[real] = onExit;
        }
        EXPECT_EQ(calls[0], (std::vector<std::string> { "should-return", "should-end", "did-end" }));
        EXPECT_EQ(calls[1], calls[0]);
        EXPECT_EQ(exits[0], 1);
        EXPECT_EQ(exits[1], exits[0]);
    }
}

TEST_F(TextFieldTest, TheClearButtonShowsByItsModeAndClearsThroughTheDelegate)
{
    field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    field->setText("Mat");
    EXPECT_FALSE(field->isClearButtonShown());
    EventInjector::tap({ 100, 55 });
    ASSERT_TRUE(field->isClearButtonShown());
    // A null view converts to window coordinates, the ones the injected taps use.
    cg::Rect button = field->convertRectToView(field->clearButtonRectForBounds(field->bounds()), nullptr);
    cg::Point centre { button.midX(), button.midY() };

    delegate.allowClear = false;
    EventInjector::tap(centre);
    EXPECT_EQ(field->text(), "Mat");
    delegate.allowClear = true;
    EventInjector::tap(centre);
    EXPECT_EQ(field->text(), "");
    // Only the allowed clear counts. Setting the text from code sends no event, and the refused
    // clear changed nothing.
    EXPECT_EQ(changedEvents, 1);
    // The field is still editing in WhileEditing mode, but with no text there is nothing to clear,
    // so the button hides.
    EXPECT_FALSE(field->isClearButtonShown());
    EXPECT_TRUE(field->isEditing());

    // The first flag is whether the button shows while editing, the second whether it shows when
    // not editing.
    const std::pair<TextFieldViewMode, std::pair<bool, bool>> modes[] = {
        { TextFieldViewMode::Never, { false, false } },
        { TextFieldViewMode::WhileEditing, { true, false } },
        { TextFieldViewMode::UnlessEditing, { false, true } },
        { TextFieldViewMode::Always, { true, true } },
    };
    // The button stays hidden on an empty field, so without text the modes that should show it
    // would fail.
    field->setText("x");
    for (const auto& [mode, shown] : modes) {
        SCOPED_TRACE(static_cast<int>(mode));
        field->setClearButtonMode(mode);
        ASSERT_TRUE(field->becomeFirstResponder());
        EXPECT_EQ(field->isClearButtonShown(), shown.first);
        ASSERT_TRUE(field->resignFirstResponder());
        EXPECT_EQ(field->isClearButtonShown(), shown.second);
    }
}

TEST_F(TextFieldTest, SecureEntryShowsBulletsAndTraitsReachTheKeyboard)
{
    field->setSecureTextEntry(true);
    field->setKeyboardType(KeyboardType::NumberPad);
    field->setText("1234");
    EXPECT_EQ(field->displayedText(), "\u2022\u2022\u2022\u2022");
    // The description must not give away the text of a secure field.
    EXPECT_EQ(field->describe().find("1234"), std::string::npos);
    // Reads the traits through the TextInput base, to show that what was set on the field is seen
    // through that interface too.
    const TextInput& input = *field;
    EXPECT_TRUE(input.isSecureTextEntry());
    EXPECT_EQ(input.keyboardType(), KeyboardType::NumberPad);
}

TEST_F(TextFieldTest, TheSystemKeyboardFollowsTheKeyboardTypeAndTypesIntoTheField)
{
    field->setKeyboardType(KeyboardType::NumberPad);
    EventInjector::tap({ 100, 55 });
    SystemKeyboard& keyboard = Application::sharedApplication().inputViewHost().systemKeyboard();
    EXPECT_EQ(keyboard.plane(), SystemKeyboard::Plane::NumberPad);
    EXPECT_TRUE(keyboard.tapKey("4"));
    EXPECT_TRUE(keyboard.tapKey("2"));
    EXPECT_EQ(field->text(), "42");
    EXPECT_EQ(changedEvents, 2);
}

TEST_F(TextFieldTest, TheLeftViewTakesItsRoomByItsMode)
{
    auto icon = View::create({ 0, 0, 24, 24 });
    field->setLeftView(icon);
    // Measured before the mode is set, as the room the text has when the left view takes none.
    cg::Rect plain = field->textRectForBounds(field->bounds());
    field->setLeftViewMode(TextFieldViewMode::UnlessEditing);
    field->layoutIfNeeded();
    EXPECT_FALSE(icon->isHidden());
    // The icon is centred in the height of 31: (31 - 24) / 2 = 3.5. It starts 8 in, so the text
    // starts at 8 + 24 = 32.
    EXPECT_EQ(icon->frame(), (cg::Rect { 8, 3.5, 24, 24 }));
    EXPECT_EQ(field->textRectForBounds(field->bounds()).x(), 32);
    ASSERT_TRUE(field->becomeFirstResponder());
    field->layoutIfNeeded();
    EXPECT_TRUE(icon->isHidden());
    EXPECT_EQ(field->textRectForBounds(field->bounds()), plain);
}

TEST_F(TextFieldTest, TheCaretBlinksWhileEditing)
{
    EXPECT_FALSE(field->isCaretVisible());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->isCaretVisible());
    // The extra 0.01 puts the clock just past the blink instead of on its edge. The next step of
    // exactly one period then lands just past the following blink.
    time.advance(TextField::kCaretBlinkSeconds + 0.01);
    EXPECT_FALSE(field->isCaretVisible());
    time.advance(TextField::kCaretBlinkSeconds);
    EXPECT_TRUE(field->isCaretVisible());
    // A forced end of editing takes the field out of editing too.
    window->endEditing(true);
    time.advance(TextField::kCaretBlinkSeconds);
    EXPECT_FALSE(field->isEditing());
    EXPECT_FALSE(field->isCaretVisible());
}

TEST_F(TextFieldTest, LeavingTheWindowEndsEditing)
{
    ASSERT_TRUE(field->becomeFirstResponder());
    field->removeFromSuperview();
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(delegate.calls.back(), "did-end");
    // Removing the field also takes the keyboard down, so nothing is left on screen typing into a
    // field outside the window.
    EXPECT_FALSE(Application::sharedApplication().inputViewHost().isVisible());
}

TEST_F(TextFieldTest, DrawsBordersPlaceholderTextAndCaret)
{
    struct Case {
        // Also the name of the reference image the drawing is compared with.
        const char* name;
        TextBorderStyle border;
        std::string text;
        bool editing;
    };
    const Case cases[] = {
        { "text-field-rounded-placeholder", TextBorderStyle::RoundedRect, "", false },
        { "text-field-rounded-editing", TextBorderStyle::RoundedRect, "Hyra", true },
        { "text-field-line", TextBorderStyle::Line, "Försäkring", false },
        { "text-field-bezel", TextBorderStyle::Bezel, "Försäkring", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto drawn = TextField::create({ 20, 200, 200, 31 });
        add(drawn);
        drawn->setBorderStyle(c.border);
        drawn->setFont(cg::Font::systemFontOfSize(17));
        drawn->setContentVerticalAlignment(ControlContentVerticalAlignment::Center);
        drawn->setPlaceholder("Beskrivning");
        drawn->setClearButtonMode(TextFieldViewMode::WhileEditing);
        drawn->setText(c.text);
        if (c.editing) {
            // Rendered without advancing the clock, so the caret is still in its first visible
            // phase. This is also the one case where the clear button shows, as the field has text
            // and is editing.
            ASSERT_TRUE(drawn->becomeFirstResponder());
        }
        expectMatchesReference(*renderView(*drawn, cg::Color::colorWithWhite(0.85)), c.name);
        // All cases use the same frame, so each field leaves before the next arrives. For the
        // editing case this ends the editing as well.
        drawn->removeFromSuperview();
    }
}

} // namespace
