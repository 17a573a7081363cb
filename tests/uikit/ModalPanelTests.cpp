#include "ControllersTestSupport.h"

#include <optional>
#include <string>
#include <vector>

#include <uikit/ActionSheet.h>
#include <uikit/Button.h>
#include <uikit/TextField.h>

namespace {

using namespace ui;
using controllers_test::ControllersTest;

// Notes the title of the button each panel was answered with.
class ClickedTitles : public AlertViewDelegate, public ActionSheetDelegate {
public:
    void alertViewClickedButtonAtIndex(AlertView& alert, int index) override { clicked.push_back(alert.buttonTitleAtIndex(index)); }
    void actionSheetClickedButtonAtIndex(ActionSheet& sheet, int index) override { clicked.push_back(sheet.buttonTitleAtIndex(index)); }
    std::vector<std::string> clicked;
};

class ModalPanelTest : public ControllersTest {
protected:
    std::shared_ptr<ClickedTitles> delegate = std::make_shared<ClickedTitles>();
};

// A panel's buttons by the keys, as a desktop dialog's: the focus starts on the default button
// (never one that deletes or replaces data), Tab and Shift+Tab move it in reading order and round,
// the arrows without going round, and Space (the key, or a typed space) and Return press the
// focused button; Escape still cancels. A field of the screen below keeps its focus and its text.
TEST_F(ModalPanelTest, TheKeysMoveTheFocusAmongTheButtonsAndPressIt)
{
    // The sheet of a recurring rule's update, top to bottom: "Uppdatera alla" (destructive),
    // "Uppdatera framtida", "Avbryt" (cancel). The alert's pair, left to right: "Avbryt", "OK".
    enum class Panel { RuleSheet, PairAlert, DestructiveWithoutCancel };
    struct Step {
        std::optional<Key> key;
        const char* text = nullptr;
    };
    struct Case {
        const char* name;
        Panel panel;
        std::vector<Step> steps;
        std::optional<std::string> clicked;
    };
    const Step tab { Key::Tab }, backTab { Key::BackTab }, up { Key::Up }, down { Key::Down }, left { Key::Left }, right { Key::Right },
        ret { Key::Return }, space { Key::Space }, escape { Key::Escape }, typedSpace { std::nullopt, " " };
    const Case cases[] = {
        { "return, the focus never moved: the sheet's cancel", Panel::RuleSheet, { ret }, "Avbryt" },
        { "up, return: the one above", Panel::RuleSheet, { up, ret }, "Uppdatera framtida" },
        { "up, up, space: the destructive one, on purpose", Panel::RuleSheet, { up, up, space }, "Uppdatera alla" },
        { "up past the first stays there", Panel::RuleSheet, { up, up, up, ret }, "Uppdatera alla" },
        { "down past the last stays there", Panel::RuleSheet, { down, ret }, "Avbryt" },
        { "tab goes round from the last to the first", Panel::RuleSheet, { tab, ret }, "Uppdatera alla" },
        { "shift+tab: the one before", Panel::RuleSheet, { backTab, typedSpace }, "Uppdatera framtida" },
        { "escape after a move still cancels", Panel::RuleSheet, { up, escape }, "Avbryt" },
        { "only moves: nothing pressed", Panel::RuleSheet, { up, tab, backTab, down }, std::nullopt },
        { "return on a pair: the default", Panel::PairAlert, { ret }, "OK" },
        { "left, return: the one on the left", Panel::PairAlert, { left, ret }, "Avbryt" },
        { "right past the last stays there", Panel::PairAlert, { right, space }, "OK" },
        { "tab round, space", Panel::PairAlert, { tab, space }, "Avbryt" },
        { "no default: return presses nothing", Panel::DestructiveWithoutCancel, { ret, space }, std::nullopt },
        { "no default: tab focuses the first", Panel::DestructiveWithoutCancel, { tab, ret }, "Radera" },
    };
    auto field = TextField::create({ 20, 20, 200, 30 });
    window->addSubview(field);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(field->becomeFirstResponder());
        std::shared_ptr<ModalPanel> panel;
        if (c.panel == Panel::RuleSheet) {
            auto sheet
                = ActionSheet::create("Uppdatera återkommande transaktion", delegate, "Avbryt", "Uppdatera alla", { "Uppdatera framtida" });
            sheet->showInView(window.get());
            panel = sheet;
        } else {
            bool pair = c.panel == Panel::PairAlert;
            auto alert = AlertView::create("Radera konto", "", delegate, pair ? std::optional<std::string>("Avbryt") : std::nullopt,
                pair ? std::vector<std::string> { "OK" } : std::vector<std::string> { "Radera", "Behåll" });
            if (!pair)
                alert->setDestructiveButtonIndex(0);
            alert->show();
            panel = alert;
        }
        EventInjector::settle();
        delegate->clicked.clear();
        for (const auto& step : c.steps) {
            if (step.key)
                EventInjector::key(*step.key);
            else
                EventInjector::type(step.text);
        }
        EventInjector::settle();
        EXPECT_EQ(delegate->clicked, c.clicked ? std::vector<std::string> { *c.clicked } : std::vector<std::string> {});
        EXPECT_EQ(panel->isVisible(), !c.clicked);
        // A panel left up would answer the next case's keys.
        panel->dismissWithClickedButtonIndex(0, false);
        EXPECT_TRUE(field->isFirstResponder());
        EXPECT_EQ(field->text(), "") << "no key reached the field below";
    }
}

// The focus is drawn: a light ring around the focused button, outside its face, and around no
// other; it follows the keys.
TEST_F(ModalPanelTest, TheFocusedButtonIsDrawnWithARing)
{
    auto sheet = ActionSheet::create("Uppdatera återkommande transaktion", delegate, "Avbryt", "Uppdatera alla", { "Uppdatera framtida" });
    sheet->showInView(window.get());
    EventInjector::settle();
    // Just outside the left edge of each button, at its middle, on the screen as drawn.
    auto ringed = [&](int index) {
        auto frame = Application::sharedApplication().renderFrame();
        cg::Rect button = sheet->buttonAtIndex(index)->convertRectToView(sheet->buttonAtIndex(index)->bounds(), nullptr);
        auto pixel = frame->pixelAt(static_cast<int>((button.minX() - 2.5) * 2), static_cast<int>(button.midY() * 2));
        return pixel[2] > 200 && pixel[1] > 150 && pixel[0] < 160;
    };
    const std::pair<std::optional<Key>, int> steps[] = { { std::nullopt, 2 }, { Key::Up, 1 }, { Key::Up, 0 }, { Key::Tab, 1 } };
    for (const auto& [key, focused] : steps) {
        if (key)
            EventInjector::key(*key);
        EventInjector::settle();
        SCOPED_TRACE("focused " + std::to_string(focused));
        EXPECT_EQ(sheet->focusedButtonIndex(), focused);
        for (int index = 0; index < 3; ++index)
            EXPECT_EQ(ringed(index), index == focused) << "button " << index;
    }
    sheet->dismissWithClickedButtonIndex(2, false);
}

// A text field of the panel that has the focus keeps the keys a field takes: Tab walks to the next
// field rather than the buttons, and the typing goes there.
TEST_F(ModalPanelTest, APanelsOwnFieldKeepsTabForTheFields)
{
    auto alert = AlertView::create("Logga in", "", delegate, "Avbryt", { "OK" });
    alert->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
    alert->show();
    EventInjector::settle();
    ASSERT_TRUE(alert->textFieldAtIndex(0)->isFirstResponder());
    EventInjector::key(Key::Tab);
    EXPECT_TRUE(alert->textFieldAtIndex(1)->isFirstResponder());
    EXPECT_EQ(alert->focusedButtonIndex(), 1) << "the buttons' focus stays on the default";
    EventInjector::type("x");
    EXPECT_EQ(alert->textFieldAtIndex(1)->text(), "x");
    alert->dismissWithClickedButtonIndex(0, false);
}

// A panel takes no key meant for what was under it: none pressed before it showed (handled late),
// none while it arrives (a second Return on the button whose work failed at once), no repeat of a
// held key, and no typed space in that moment either; a press once it is there acts as always.
TEST_F(ModalPanelTest, APanelTakesNoKeyPressedBeforeItWasThereNorARepeat)
{
    enum class Panel { Alert, Sheet };
    struct Case {
        const char* name;
        Panel panel;
        double after; // seconds after it showed; negative: until its arrival has ended
        bool repeat;
        double pressedEarlier; // the press this long before it was handled
        bool typedSpace;
        bool pressed;
    };
    const Case cases[] = {
        { "return at once", Panel::Alert, 0, false, 0, false, false },
        { "return while it arrives", Panel::Alert, 0.25, false, 0, false, false },
        { "a typed space while it arrives", Panel::Alert, 0.25, false, 0, true, false },
        { "return once it is there", Panel::Alert, -1, false, 0, false, true },
        { "a typed space once it is there", Panel::Alert, -1, false, 0, true, true },
        { "a held return's repeat once it is there", Panel::Alert, -1, true, 0, false, false },
        { "return pressed before it showed, handled once it is there", Panel::Alert, -1, false, 0.6, false, false },
        { "a sheet: return at once", Panel::Sheet, 0, false, 0, false, false },
        { "a sheet: return once it is there", Panel::Sheet, -1, false, 0, false, true },
    };
    auto& application = Application::sharedApplication();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->clicked.clear();
        std::shared_ptr<ModalPanel> panel;
        if (c.panel == Panel::Alert) {
            auto alert = AlertView::create("Backup misslyckades", "", delegate, "OK");
            alert->show();
            panel = alert;
        } else {
            auto sheet = ActionSheet::create("Avbryt", delegate, "Avbryt", std::nullopt, { "Spara utkast" });
            sheet->showInView(window.get());
            panel = sheet;
        }
        if (c.after < 0)
            EventInjector::settle();
        else
            EventInjector::wait(c.after);
        if (c.typedSpace)
            EventInjector::type(" ");
        else
            application.sendKeyEvent(Key::Return, c.repeat, ns::Clock::monotonic() - c.pressedEarlier);
        EventInjector::settle();
        EXPECT_EQ(delegate->clicked.size(), c.pressed ? 1U : 0U);
        EXPECT_EQ(panel->isVisible(), !c.pressed);
        panel->dismissWithClickedButtonIndex(0, false);
    }
}

} // namespace
