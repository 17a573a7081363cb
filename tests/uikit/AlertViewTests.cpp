/*
 * Shows alerts in the simulated application and checks button numbering, delegate order, windows,
 * keyboard answers, text fields, layout and the drawn picture. The delegate writes each call with
 * the alert's tag into the fixture's log, so calls from two alerts can be told apart, and takeLog
 * returns and empties that log between steps. Tests settle the event injector before relying on a
 * finished presentation or dismissal, because the did calls come after the animation. Visible
 * alerts are state shared by the application, so each test takes its alerts away before it ends.
 */
#include "ControllersTestSupport.h"

#include <algorithm>

#include <uikit/Button.h>
#include <uikit/Screen.h>
#include <uikit/ScrollView.h>
#include <uikit/TextField.h>

namespace {

using namespace ui;
using controllers_test::ControllersTest;
using Log = std::vector<std::string>;

class RecordingAlertDelegate : public AlertViewDelegate {
public:
    explicit RecordingAlertDelegate(Log* log)
        : m_log(log)
    { }
    void alertViewClickedButtonAtIndex(AlertView& alert, int index) override { note(alert, "clicked", index); }
    void willPresentAlertView(AlertView& alert) override { note(alert, "willPresent", -1); }
    void didPresentAlertView(AlertView& alert) override { note(alert, "didPresent", -1); }
    void alertViewWillDismissWithButtonIndex(AlertView& alert, int index) override { note(alert, "willDismiss", index); }
    void alertViewDidDismissWithButtonIndex(AlertView& alert, int index) override { note(alert, "didDismiss", index); }

private:
    // Writes "tag:call index" and leaves the index out when it is negative. Tag 10 with "clicked"
    // and 1 becomes "10:clicked 1"; the present calls pass -1 and give "10:willPresent".
    void note(AlertView& alert, const std::string& what, int index)
    {
        m_log->push_back(std::to_string(alert.tag()) + ":" + what + (index >= 0 ? " " + std::to_string(index) : ""));
    }
    // Not owned. The log belongs to the fixture and must still exist whenever an alert calls the
    // delegate.
    Log* m_log;
};

class AlertViewTest : public ControllersTest {
protected:
    // Held by the fixture for the whole test, so a call that arrives after an animation still
    // finds its delegate.
    std::shared_ptr<RecordingAlertDelegate> delegate = std::make_shared<RecordingAlertDelegate>(&log);
};

// Unlike an action sheet, an alert puts cancel at index 0, and the other buttons move up by one to
// make room. Without a cancel title the others start at 0.
TEST_F(AlertViewTest, ButtonIndexesFollowThePlatform)
{
    // In both index fields -1 stands for a kind of button that the alert lacks.
    struct Case {
        const char* name;
        std::optional<std::string> cancel;
        std::vector<std::string> others;
        int cancelIndex;
        int firstOther;
        int count;
    };
    const Case cases[] = {
        { "cancel and other", "Avbryt", { "OK" }, 0, 1, 2 },
        { "cancel only", "Ok", {}, 0, -1, 1 },
        { "others only", std::nullopt, { "Försök igen", "Avbryt" }, -1, 0, 2 },
        { "nothing", std::nullopt, {}, -1, -1, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto alert = AlertView::create("Nollställ transaktioner", "Detta kommer radera allt", {}, c.cancel, c.others);
        EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex);
        EXPECT_EQ(alert->firstOtherButtonIndex(), c.firstOther);
        EXPECT_EQ(alert->numberOfButtons(), c.count);
        // Adding a button returns its index, which equals the count before it. With cancel and one
        // other that is 2, and index 3 is then past the end and gives an empty title.
        EXPECT_EQ(alert->addButtonWithTitle("Mer"), c.count);
        EXPECT_EQ(alert->buttonTitleAtIndex(c.count), "Mer");
        EXPECT_EQ(alert->buttonTitleAtIndex(c.count + 1), "");
    }
}

TEST_F(AlertViewTest, TappingAButtonCallsTheDelegateInOrderAndTakesTheAlertAway)
{
    auto alert = AlertView::create("Nollställ transaktioner", "Detta kommer radera allt", delegate, "Avbryt", { "OK" });
    alert->setTag(10);
    alert->show();
    EXPECT_EQ(takeLog(), (Log { "10:willPresent" }));
    ASSERT_NE(alert->window(), nullptr);
    // The alert sits in a window of its own at the alert level, and that window is key as soon as
    // show returns, before the animation has run.
    EXPECT_EQ(alert->window()->windowLevel(), kWindowLevelAlert);
    EXPECT_EQ(Application::sharedApplication().keyWindow(), alert->window());
    EventInjector::settle();
    EXPECT_EQ(takeLog(), (Log { "10:didPresent" }));

    // Two buttons side by side, cancel on the left.
    auto cancel = alert->buttonAtIndex(0);
    auto ok = alert->buttonAtIndex(1);
    // With two buttons the index order is also the order from left to right, on one line.
    EXPECT_LT(cancel->frame().origin.x, ok->frame().origin.x);
    EXPECT_EQ(cancel->frame().origin.y, ok->frame().origin.y);

    // The application below takes no touches while the alert is up.
    auto behind = Button::buttonWithType(ButtonType::RoundedRect);
    // Covers y from 440 to 480, so the tap at (160, 460) lands in its middle. The same tap is sent
    // again after the dismissal to show that the alert was what stopped it.
    behind->setFrame({ 0, 440, 320, 40 });
    int behindTaps = 0;
    behind->addTarget([&] { ++behindTaps; }, ControlEvent::TouchUpInside);
    window->addSubview(behind);
    EventInjector::tap({ 160, 460 });
    EXPECT_EQ(behindTaps, 0);

    // Gives up the test's own reference while the alert is up: the alert has to keep itself until
    // its dismissal is over. The button is still held through ok.
    alert.reset();
    tapView(*ok);
    EXPECT_EQ(takeLog(), (Log { "10:clicked 1", "10:willDismiss 1" }));
    EventInjector::settle();
    EXPECT_EQ(takeLog(), (Log { "10:didDismiss 1" }));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    // The key window goes back to the one that had it before the alert, so the tap that follows
    // reaches the button there.
    EXPECT_EQ(Application::sharedApplication().keyWindow(), window.get());
    EventInjector::tap({ 160, 460 });
    EXPECT_EQ(behindTaps, 1);
}

// The desktop's keys answer the alert in front, as a tap on the button would: Escape its cancel
// button, Return its default one (the first other button, else the cancel button). An alert
// whose maker marked a button as destroying or replacing data is never confirmed by Return:
// Return presses its cancel button, or nothing without one; only a click (or Escape, on the
// cancel button) answers it otherwise. A field being edited in the window below hears neither.
TEST_F(AlertViewTest, EscapeAndReturnPressTheCancelAndTheDefaultButton)
{
    // A destructive value of -1 marks no button. An empty pressed means that the key must bring no
    // delegate call and leave the alert standing.
    struct Case {
        const char* name;
        std::optional<std::string> cancel;
        std::vector<std::string> others;
        int destructive;
        Key key;
        std::optional<int> pressed;
    };
    // With "Spara" at 1 and "Radera" at 2, marking 2 is enough to send Return to cancel at 0,
    // although the default button itself is harmless. Without a cancel title "Radera" is at 0, and
    // Return then has nothing to press.
    const Case cases[] = {
        { "Escape on cancel and other: cancel", "Avbryt", { "Ok" }, -1, Key::Escape, 0 },
        { "Return on cancel and other: the other", "Avbryt", { "Ok" }, -1, Key::Return, 1 },
        { "Return on a lone cancel button: it", "Ok", {}, -1, Key::Return, 0 },
        { "Escape on a lone cancel button: it", "Ok", {}, -1, Key::Escape, 0 },
        { "Escape without a cancel button: nothing", std::nullopt, { "Ok" }, -1, Key::Escape, std::nullopt },
        { "Return without a cancel button: the first", std::nullopt, { "Ok", "Mer" }, -1, Key::Return, 0 },
        { "Return with three buttons: the first other", "Avbryt", { "Spara", "Skicka" }, -1, Key::Return, 1 },
        { "Tab: nothing", "Avbryt", { "Ok" }, -1, Key::Tab, std::nullopt },
        { "Return on a destructive other: cancel", "Avbryt", { "Radera" }, 1, Key::Return, 0 },
        { "Escape on a destructive other: cancel", "Avbryt", { "Radera" }, 1, Key::Escape, 0 },
        { "Return beside a destructive button of three: cancel", "Avbryt", { "Spara", "Radera" }, 2, Key::Return, 0 },
        { "Return on a destructive first of three: cancel", "Nej", { "Radera", "Behåll" }, 1, Key::Return, 0 },
        { "Return, destructive without a cancel button: nothing", std::nullopt, { "Radera", "Behåll" }, 0, Key::Return, std::nullopt },
    };
    auto field = TextField::create({ 20, 20, 200, 30 });
    int fieldReturns = 0;
    // Fires when Return ends editing in the field, so a count above 0 would mean that a key went
    // past the alert to the window below.
    field->addTarget([&] { ++fieldReturns; }, ControlEvent::EditingDidEndOnExit);
    window->addSubview(field);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The field must be editing before the alert appears, or the checks at the end of the case
        // would prove nothing.
        ASSERT_TRUE(field->becomeFirstResponder());
        auto alert = AlertView::create("Radera konto", "Kontot och dess transaktioner raderas.", delegate, c.cancel, c.others);
        alert->setDestructiveButtonIndex(c.destructive);
        alert->show();
        EventInjector::settle();
        takeLog();
        EventInjector::key(c.key);
        EventInjector::settle();
        if (c.pressed) {
            // These alerts set no tag, so their entries carry the default 0.
            std::string index = std::to_string(*c.pressed);
            EXPECT_EQ(takeLog(), (Log { "0:clicked " + index, "0:willDismiss " + index, "0:didDismiss " + index }));
            EXPECT_TRUE(AlertView::visibleAlerts().empty());
        } else {
            EXPECT_EQ(takeLog(), Log {});
            EXPECT_EQ(AlertView::visibleAlerts().size(), 1U);
        }
        // An alert left up would answer the next case's keys.
        alert->dismissWithClickedButtonIndex(0, false);
        takeLog();
        EXPECT_EQ(fieldReturns, 0);
        // The field has to be editing still after the alert has come and gone, so that the user
        // can go on typing where they were.
        EXPECT_TRUE(field->isFirstResponder());
    }
}

TEST_F(AlertViewTest, OneOrThreeButtonsStackWithCancelLast)
{
    auto alert = AlertView::create("Dropbox", "", delegate, "Avbryt", { "Försök igen", "Logga ut" });
    alert->show();
    EventInjector::settle();
    // Here position and index part: the others, 1 and 2, run downwards in order, and cancel,
    // though index 0, is placed below them.
    double y0 = alert->buttonAtIndex(1)->frame().origin.y;
    double y1 = alert->buttonAtIndex(2)->frame().origin.y;
    double yCancel = alert->buttonAtIndex(0)->frame().origin.y;
    EXPECT_LT(y0, y1);
    EXPECT_LT(y1, yCancel);
    // A stacked button takes the panel's width less 22, unlike the shared line of an alert with
    // two buttons.
    EXPECT_EQ(alert->buttonAtIndex(0)->frame().size.width, AlertView::kWidth - 22);
    alert->dismissWithClickedButtonIndex(0, false);
    // No settling here: a dismissal without animation must take the alert off the list before the
    // call returns.
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

TEST_F(AlertViewTest, DismissingByCodeSkipsTheClickCall)
{
    auto alert = AlertView::create("Uppgifter saknas", "Ange ett belopp", delegate, "Ok");
    alert->setTag(3);
    alert->show();
    takeLog();
    alert->dismissWithClickedButtonIndex(0, true);
    // The second call arrives while the first dismissal is still running and must add nothing, so
    // the log holds one will and one did entry. There is no didPresent either, as the dismissal
    // began before the presentation had finished.
    alert->dismissWithClickedButtonIndex(0, true);
    EventInjector::settle();
    EXPECT_EQ(takeLog(), (Log { "3:willDismiss 0", "3:didDismiss 0" }));
}

TEST_F(AlertViewTest, ASecondAlertCoversTheFirstUntilItGoes)
{
    auto first = AlertView::create("Första", "", delegate, "Ok");
    first->setTag(1);
    auto second = AlertView::create("Andra", "", delegate, "Ok");
    second->setTag(2);
    first->show();
    second->show();
    EventInjector::settle();
    // The covered alert is only hidden, not dismissed: it keeps its window, which is shown again
    // and made key once the second has gone.
    EXPECT_TRUE(first->window()->isHidden());
    tapView(*second->buttonAtIndex(0));
    EventInjector::settle();
    EXPECT_FALSE(first->window()->isHidden());
    EXPECT_EQ(Application::sharedApplication().keyWindow(), first->window());
    tapView(*first->buttonAtIndex(0));
    EventInjector::settle();
    // The log was not emptied on the way, so this is the whole story. Both alerts report their
    // presentation in the order shown, the first one too, although it was covered by then.
    EXPECT_EQ(takeLog(),
        (Log { "1:willPresent", "2:willPresent", "1:didPresent", "2:didPresent", "2:clicked 0", "2:willDismiss 0", "2:didDismiss 0",
            "1:clicked 0", "1:willDismiss 0", "1:didDismiss 0" }));
}

TEST_F(AlertViewTest, TheKeyWindowComesBackWhenTheCoveredAlertWentFirst)
{
    auto first = AlertView::create("Första", "", delegate, "Ok");
    auto second = AlertView::create("Andra", "", delegate, "Ok");
    first->show();
    second->show();
    EventInjector::settle();
    // Takes the lower alert away from under the upper one. The key window must stay with the
    // second, and when that goes too it must return to the application's window, not to the alert
    // already gone.
    first->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(Application::sharedApplication().keyWindow(), second->window());
    tapView(*second->buttonAtIndex(0));
    EventInjector::settle();
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_EQ(Application::sharedApplication().keyWindow(), window.get());
}

TEST_F(AlertViewTest, AnAlertShownAgainAfterGainingAButtonHasOneButtonATitle)
{
    auto alert = AlertView::create("Dropbox", "", delegate, "Avbryt", { "Försök igen" });
    alert->show();
    EventInjector::settle();
    alert->dismissWithClickedButtonIndex(0, false);
    alert->addButtonWithTitle("Logga ut");
    alert->show();
    EventInjector::settle();
    // Counts the buttons actually in the panel, not numberOfButtons, which would not notice
    // leftovers. Had the second show added its three to the two from the first, the count would be
    // 5.
    auto buttons = std::count_if(alert->subviews().begin(), alert->subviews().end(),
        [](const auto& view) { return dynamic_cast<Button*>(view.get()) != nullptr; });
    EXPECT_EQ(buttons, 3);
    alert->dismissWithClickedButtonIndex(0, false);
}

TEST_F(AlertViewTest, InputStylesBringTheirTextFields)
{
    auto alert = AlertView::create("Lösenord", "", delegate, "Avbryt", { "OK" });
    // An alert without an input style has no fields, and asking for one gives null.
    EXPECT_EQ(alert->textFieldAtIndex(0), nullptr);
    alert->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
    ASSERT_NE(alert->textFieldAtIndex(1), nullptr);
    EXPECT_FALSE(alert->textFieldAtIndex(0)->isSecureTextEntry());
    EXPECT_TRUE(alert->textFieldAtIndex(1)->isSecureTextEntry());
    // Changing the style replaces the fields: the login style had two, this one has a single
    // field, so index 1 is null again.
    alert->setAlertViewStyle(AlertViewStyle::SecureTextInput);
    EXPECT_EQ(alert->textFieldAtIndex(1), nullptr);
    alert->show();
    EventInjector::settle();
    // The first field takes the focus on its own when the alert is shown, so typed text reaches it
    // without a tap.
    EXPECT_TRUE(alert->textFieldAtIndex(0)->isFirstResponder());
    EventInjector::type("1234");
    EXPECT_EQ(alert->textFieldAtIndex(0)->text(), "1234");
    tapView(*alert->buttonAtIndex(1));
    EventInjector::settle();
    // The test still holds the alert, so the field exists after the dismissal, but it must have
    // let go of the focus or later keys would end up in it.
    EXPECT_FALSE(alert->textFieldAtIndex(0)->isFirstResponder());
}

// A message far taller than the screen (a whole pasted text quoted back): the alert fits the
// screen, the message scrolls within it, and every button stays on screen, where a tap, Escape
// and Return reach it. With text fields the alert stays above the keyboard's place.
TEST_F(AlertViewTest, AnAlertWithALongMessageFitsTheScreenAndItsKeysReachItsButtons)
{
    std::string message;
    // Sixty repeats of a sentence of about 40 characters give some 2500, far more than the panel
    // can show at once.
    for (int i = 0; i < 60; ++i)
        message += "Ogiltig e-postadress i fältet Dold kopia. ";
    // maxY is the lowest point that the panel may reach: 480 is the bottom of the screen, and 264
    // leaves the lowest 216 free for the keyboard.
    struct Case {
        const char* name;
        std::optional<std::string> cancel;
        std::vector<std::string> others;
        AlertViewStyle style;
        Key key;
        int pressed;
        double maxY;
    };
    const Case cases[] = {
        { "one button, Return", "OK", {}, AlertViewStyle::Default, Key::Return, 0, 480 },
        { "two buttons, Escape", "Avbryt", { "Skicka" }, AlertViewStyle::Default, Key::Escape, 0, 480 },
        { "three stacked, Return", "Avbryt", { "Spara", "Skicka" }, AlertViewStyle::Default, Key::Return, 1, 480 },
        { "a text field, Escape", "Avbryt", { "OK" }, AlertViewStyle::PlainTextInput, Key::Escape, 0, 264 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto alert = AlertView::create("E-post", message, delegate, c.cancel, c.others);
        alert->setAlertViewStyle(c.style);
        alert->show();
        EventInjector::settle();
        takeLog();
        const cg::Rect screen = Screen::mainScreen().bounds();
        const cg::Rect panel = alert->convertRectToView(alert->bounds(), nullptr);
        EXPECT_GE(panel.minY(), Application::sharedApplication().statusBarFrame().maxY()) << "clear of the status bar";
        EXPECT_LE(panel.maxY(), c.maxY);
        for (int index = 0; index < alert->numberOfButtons(); ++index) {
            const cg::Rect button = alert->buttonAtIndex(index)->convertRectToView(alert->buttonAtIndex(index)->bounds(), nullptr);
            // The part shared with the screen equals the button itself only when no edge of the
            // button sticks out.
            EXPECT_EQ(button.intersection(screen), button) << "button " << index;
        }
        // The scroll view is looked for among the panel's direct subviews by type; without one the
        // assertion ends the test before it is used.
        std::shared_ptr<ScrollView> scroll;
        for (const auto& view : alert->subviews()) {
            if (auto found = std::dynamic_pointer_cast<ScrollView>(view))
                scroll = found;
        }
        ASSERT_TRUE(scroll);
        EXPECT_GT(scroll->contentSize().height, scroll->bounds().height()) << "the message scrolls";
        // Needed beside the check above, which a scroll area squeezed to no height would also
        // pass.
        EXPECT_GT(scroll->bounds().height(), 0) << "some of the message shows";
        EventInjector::key(c.key);
        EventInjector::settle();
        std::string index = std::to_string(c.pressed);
        EXPECT_EQ(takeLog(), (Log { "0:clicked " + index, "0:willDismiss " + index, "0:didDismiss " + index }));
        EXPECT_TRUE(AlertView::visibleAlerts().empty());
        // The expectation above does not stop the loop, so an alert that ignored its key is
        // removed here before it can take the next case's key.
        if (!AlertView::visibleAlerts().empty())
            alert->dismissWithClickedButtonIndex(0, false);
    }
}

TEST_F(AlertViewTest, DrawnAlert)
{
    auto alert = AlertView::create("Nollställ transaktioner", "Detta kommer radera allt", {}, "Avbryt", { "OK" });
    alert->show();
    EventInjector::settle();
    // Compared once the animation has ended, as a frame taken earlier would depend on how far the
    // alert had come.
    controllers_test::expectMatchesReference(*Application::sharedApplication().renderFrame(), "alert");
    alert->dismissWithClickedButtonIndex(0, false);
}

} // namespace
