/*
 * Exercises the settings screen through taps, keys and alerts, then checks the stored preferences,
 * the objects in the store and the screen on top. Rows are found by the tag in their configuration
 * entry, not by position, so the helpers work wherever a row stands in the table. Preferences
 * changed behind the screen's back are shown only after viewWillAppear, so tests that prepare a
 * state call it before they tap. Alerts are answered by button index, 0 to cancel and 1 to go
 * ahead where there are two buttons. The reset runs in the background and must be waited for
 * before its effect is counted.
 */
#include "SettingsTest.h"

#include <algorithm>

#include <settings/ConfigurationCell.h>
#include <settings/CurrencyViewController.h>
#include <settings/ExportViewController.h>
#include <settings/ImportViewController.h>
#include <settings/InfoViewController.h>
#include <settings/SettingsViewController.h>

#include <data/CommonTools.h>
#include <entry/DayPicker.h>
#include <foundation/NotificationCenter.h>
#include <foundation/UserDefaults.h>
#include <shell/ConfigurationSectionHeader.h>
#include <shell/ConfigurePasswordController.h>
#include <shell/MBProgressHUD.h>
#include <support/FailingFileSystem.h>
#include <uikit/ActionSheet.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/PickerView.h>
#include <uikit/Switch.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace {

using settings_test::answer;
using settings_test::local;
using settings_test::topAlert;

// Shows the screen as the root of a navigation controller and counts the "performrecurring"
// notifications, the sign that a choice about generated transactions has been passed on.
class SettingsScreenTest : public settings_test::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        settings = SettingsViewController::create();
        navigation = ui::NavigationController::create(settings);
        ui::ViewController::setRootViewController(*window, navigation);
        ui::EventInjector::settle();
        // The observer captures this, so the token is kept as a member and given up in TearDown
        // while the fixture still exists.
        m_recurring = ns::NotificationCenter::defaultCenter().addObserver("performrecurring", nullptr,
            [this](const ns::Notification&) { ++performRecurringPosts; });
    }

    void TearDown() override
    {
        settings_test::dismissAlerts();
        m_recurring = {};
        // The factories are static and would carry over into the next test unless they were
        // cleared.
        SettingsViewController::setBackupScreenFactory({});
        SettingsViewController::setAccountListFactory({});
        // A reset may still be running on its thread; it has to end before the screen and the
        // store it works on are released.
        EXPECT_TRUE(support::waitForBackgroundWork());
        navigation.reset();
        settings.reset();
        SettingsTest::TearDown();
    }

    // The visible cell of the row tagged `tag`, scrolled into view first.
    std::shared_ptr<ConfigurationCell> row(int tag)
    {
        auto& table = *settings->myTableView();
        for (int section = 0; section < table.numberOfSections(); ++section) {
            for (int r = 0; r < table.numberOfRowsInSection(section); ++r) {
                ui::IndexPath path(static_cast<std::size_t>(section), static_cast<std::size_t>(r));
                // The tag is looked up in the configuration, which knows every row, since a row
                // out of sight may have no cell to ask.
                auto entry = settings->getConfigurationEntry(section, r);
                if (entry.asDictionary()["tag"].toInteger() != tag)
                    continue;
                // The table hands out cells only for rows that have one, so the row is brought
                // into view and laid out before its cell is fetched.
                table.scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
                table.layoutIfNeeded();
                ui::EventInjector::settle();
                return std::dynamic_pointer_cast<ConfigurationCell>(table.cellForRowAtIndexPath(path));
            }
        }
        // Null when no entry carries the tag; callers that tap check for it first.
        return nullptr;
    }

    // Taps the label so that the input takes the same way as a user's touch. A failed ASSERT
    // returns from this helper only, and the calling test goes on.
    void tapRow(int tag)
    {
        auto cell = row(tag);
        ASSERT_TRUE(cell) << tag;
        entry_test::tap(*cell->textLabel());
    }

    // Taps the switch itself, not the row, as a tap on a switch row's label does not open or turn
    // anything. The row must have a switch.
    void flip(int tag)
    {
        auto cell = row(tag);
        ASSERT_TRUE(cell && cell->cellSwitch()) << tag;
        entry_test::tap(*cell->cellSwitch());
    }

    // The reset row, both questions answered "OK", and the reset run to its end.
    void resetConfirmedTwice()
    {
        // The second answer goes to the alert raised by the first. The reset then works on its own
        // thread, so the wait comes before the event loop settles what it left to show.
        tapRow(40);
        answer(1);
        answer(1);
        ASSERT_TRUE(support::waitForBackgroundWork());
        ui::EventInjector::settle();
    }

    // Names the screen on top by its type, so that the tests can compare strings. The settings
    // screen is recognised by identity, any other screen by its title, and an empty stack gives
    // "none".
    std::string topScreen() const
    {
        auto* top = navigation->topViewController();
        if (dynamic_cast<ExportViewController*>(top))
            return "export";
        if (dynamic_cast<ImportViewController*>(top))
            return "import";
        if (dynamic_cast<CurrencyViewController*>(top))
            return "currency";
        if (dynamic_cast<InfoViewController*>(top))
            return "info";
        if (dynamic_cast<ConfigurePasswordController*>(top))
            return "password";
        if (top == settings.get())
            return "settings";
        return top ? top->title() : "none";
    }

    std::shared_ptr<SettingsViewController> settings;
    std::shared_ptr<ui::NavigationController> navigation;
    // Starts at 0 for each test, since gtest builds a new fixture object every time.
    int performRecurringPosts { 0 };

private:
    ns::NotificationCenter::Token m_recurring;
};

TEST_F(SettingsScreenTest, TheRowsComeFromTheBundlesTableWithEveryTagOnce)
{
    std::string rows;
    auto& table = *settings->myTableView();
    for (int section = 0; section < table.numberOfSections(); ++section) {
        auto header = std::dynamic_pointer_cast<ConfigurationSectionHeader>(settings->tableViewViewForHeaderInSection(table, section));
        // A missing header shows as "?" in the text, so the comparison fails visibly at the right
        // section.
        rows += "[" + (header ? header->headerTitle().value_or("") : std::string("?")) + "]";
        for (int r = 0; r < table.numberOfRowsInSection(section); ++r) {
            auto entry = settings->getConfigurationEntry(section, r).asDictionary();
            // An entry without a type counts as "standard". The first row, for instance, adds "
            // 20:value".
            rows += " " + std::to_string(entry["tag"].toInteger()) + ":" + entry["type"].stringValue().value_or("standard");
        }
    }
    // The literals join without a separator, just as the loop writes them: a section's last row is
    // followed directly by the next "[".
    EXPECT_EQ(rows,
        "[Allmänt] 20:value 21:value 22:standard"
        "[Data] 10:standard 11:standard 12:standard"
        "[Alternativ] 30:switch 31:switch 32:switch 33:switch 34:switch"
        "[Nollställ] 40:standard");
    EXPECT_EQ(settings->tableViewHeightForHeaderInSection(table, 0), 25);
    // An unknown tag gives a null value instead of an error.
    EXPECT_TRUE(settings->getConfigurationEntryByTag(99).isNull());
    EXPECT_EQ(settings->title(), "Inställningar");
}

TEST_F(SettingsScreenTest, ValueAndSwitchRowsShowThePreferencesAgainOnEveryAppearance)
{
    CommonTools::setCurrencyCode("SEK");
    ns::UserDefaults::standardUserDefaults().setInteger("firstDayOfMonth", 25);
    CommonTools::storeConfigurationValue("rolloverBalance", ns::Value(true));
    // The screen was shown before these preferences were set, so it is told to appear again in
    // order to read them.
    settings->viewWillAppear(false);
    ui::EventInjector::settle();
    EXPECT_EQ(row(20)->detailTextLabel()->text(), "25");
    EXPECT_EQ(row(21)->detailTextLabel()->text(), "SEK");
    EXPECT_TRUE(row(31)->isSwitchStateOn());
    EXPECT_FALSE(row(32)->isSwitchStateOn());
    EXPECT_EQ(row(34)->cellSwitch()->frame().origin.x, 231);
}

TEST_F(SettingsScreenTest, RowsPushTheirScreens)
{
    struct Case {
        int tag;
        const char* screen;
    };
    // The account list comes from a factory, so a plain screen with a title stands in for it and
    // is recognised by that title.
    SettingsViewController::setAccountListFactory([] {
        auto screen = ui::ViewController::create();
        screen->setTitle("accounts");
        return screen;
    });
    // The last two rows push nothing in this test: tag 12 stays on the settings screen, and so
    // does a tap on the label of the switch row 33.
    const Case cases[]
        = { { 10, "export" }, { 11, "import" }, { 21, "currency" }, { 22, "accounts" }, { 12, "settings" }, { 33, "settings" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        tapRow(c.tag);
        EXPECT_EQ(topScreen(), c.screen);
        // Popping is needed only if something was pushed, so that the next case starts from the
        // settings screen.
        if (navigation->topViewController() != settings.get()) {
            navigation->popViewControllerAnimated(false);
            ui::EventInjector::settle();
        }
    }
    settings->showInfoView();
    ui::EventInjector::settle();
    EXPECT_EQ(topScreen(), "info");
}

TEST_F(SettingsScreenTest, SwitchRowsStoreTheirPreferenceAndThePasswordSwitchOpensOrClearsTheLock)
{
    // Turned on and off again, so that both directions are seen to be stored.
    flip(32);
    EXPECT_TRUE(CommonTools::getConfigurationValue("newExpenseOnStart").toBool());
    flip(32);
    EXPECT_FALSE(CommonTools::getConfigurationValue("newExpenseOnStart").toBool());

    // Turning the password switch on opens the password screen. Leaving it without a password
    // makes the settings appear again, and the switch then shows the stored state, off.
    flip(30);
    EXPECT_EQ(topScreen(), "password");
    navigation->popViewControllerAnimated(false);
    ui::EventInjector::settle();
    EXPECT_FALSE(row(30)->isSwitchStateOn()) << "leaving without a password shows the switch off again";

    // The lock is set up directly in the preferences, and the screen reads it on appearing, so
    // this flip turns the switch off. That clears both the password and the switch's own value,
    // without a further screen.
    CommonTools::storeConfigurationValue("password", ns::Value("1234"));
    CommonTools::storeConfigurationValue("passwordSwitch", ns::Value(true));
    settings->viewWillAppear(false);
    flip(30);
    EXPECT_TRUE(CommonTools::getConfigurationValue("password").isNull());
    EXPECT_TRUE(CommonTools::getConfigurationValue("passwordSwitch").isNull());
    EXPECT_EQ(topScreen(), "settings");
}

TEST_F(SettingsScreenTest, GenerateAheadStoresTheNewStateOnlyOnOk)
{
    // The option starts as on, so both flips in this test try to turn it off.
    CommonTools::storeConfigurationValue("generateForward", ns::Value(true));
    settings->viewWillAppear(false);

    flip(34);
    ASSERT_TRUE(topAlert());
    EXPECT_EQ(topAlert()->title(), "Generera framåt");
    EXPECT_TRUE(CommonTools::getConfigurationValue("generateForward").toBool()) << "nothing stored while the question is open";
    // Cancelling must put the switch back as well, because the tap has already moved it while the
    // question was open.
    answer(0);
    EXPECT_TRUE(CommonTools::getConfigurationValue("generateForward").toBool());
    EXPECT_TRUE(row(34)->isSwitchStateOn());
    EXPECT_FALSE(CommonTools::hasYearGenerationFlag());
    // No notification has been posted, so nothing has been set going for a cancelled choice.
    EXPECT_EQ(performRecurringPosts, 0);

    flip(34);
    EXPECT_EQ(topAlert()->message(),
        "Om du väljer att stänga av generera framåt kommer alla genererade framtida transaktioner att raderas.");
    answer(1);
    EXPECT_FALSE(CommonTools::getConfigurationValue("generateForward").toBool());
    EXPECT_FALSE(row(34)->isSwitchStateOn());
    // Two separate facts: a choice is waiting to be carried out, and that choice is "off". The
    // notification is posted once for it.
    EXPECT_TRUE(CommonTools::hasYearGenerationFlag());
    EXPECT_FALSE(CommonTools::isYearGenerationFlag());
    EXPECT_EQ(performRecurringPosts, 1);
}

// An "Ok" whose preferences cannot be written (the disk full) chooses nothing: the user is told,
// the switch shows the stored state, nothing is pending for the worker, and nothing of the choice
// is left in memory for a later write (a quit with room again) to store behind the user's back.
TEST_F(SettingsScreenTest, AGenerateAheadChoiceThatCannotBeWrittenChangesNothingAndIsTold)
{
    CommonTools::storeConfigurationValue("generateForward", ns::Value(true));
    // The value true has to be on disk before the file is replaced, both for the removal below to
    // find a file and for "on" to be the stored state.
    ASSERT_TRUE(ns::UserDefaults::standardUserDefaults().synchronize());
    settings->viewWillAppear(false);
    // A folder where the preferences' file is: no write can replace it.
    const std::string file = ns::UserDefaults::standardUserDefaults().path();
    ASSERT_EQ(std::remove(file.c_str()), 0);
    // The subfolder keeps the folder from being empty, so it cannot be removed or replaced like an
    // ordinary file.
    ASSERT_TRUE(std::filesystem::create_directories(file + "/inside"));

    flip(34);
    answer(1);
    // The question has been answered by now, so the alert on top is the one about the failed
    // write.
    auto told = topAlert();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->message(), "Ändringen av \"Generera ett år framåt\" kunde inte sparas, och inget har ändrats.");
    EXPECT_TRUE(row(34)->isSwitchStateOn());
    EXPECT_TRUE(CommonTools::getConfigurationValue("generateForward").toBool());
    // With nothing pending and no notification posted, the generated transactions are left alone.
    EXPECT_FALSE(CommonTools::yearGenerationState().switchPending);
    EXPECT_EQ(performRecurringPosts, 0);
    answer(0);

    // Room again, and a later change of another preference writes the whole domain.
    ASSERT_GT(std::filesystem::remove_all(file), 0u);
    // A change to an unrelated preference forces a write of everything held in memory. Had the
    // refused "off" been kept there, it would be stored along with this one.
    ns::UserDefaults::standardUserDefaults().setBool("rolloverBalance", true);
    ASSERT_TRUE(ns::UserDefaults::standardUserDefaults().synchronize());
    // Drops the values held in memory, so the next read comes from the file, as it does when the
    // application starts anew.
    ns::UserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(CommonTools::getConfigurationValue("generateForward").toBool()) << "as stored after a restart";
    EXPECT_FALSE(CommonTools::yearGenerationState().switchPending);
}

TEST_F(SettingsScreenTest, TheDaySheetStoresTheChosenDayOnlyOnValj)
{
    tapRow(20);
    ASSERT_TRUE(settings->dayPickerPopup()->isVisible());
    // Wheel rows count from 0, so row 19 is day 20. The wheel is moved and its delegate told, the
    // two things a turn by hand would bring about.
    settings->dayPicker()->pickerViewDay()->selectRow(19, 0, false);
    settings->dayPicker()->pickerViewDidSelectRowInComponent(*settings->dayPicker()->pickerViewDay(), 19, 0);
    EXPECT_TRUE(settings->cancelDayPicker());
    ui::EventInjector::settle();
    // Null, not merely unchanged: the preference had never been set, and cancelling must not
    // create it.
    EXPECT_TRUE(CommonTools::getConfigurationValue("firstDayOfMonth").isNull());

    // The sheet is opened again without touching the wheel. It still stands on row 19 from the
    // cancelled round, so confirming stores 20.
    tapRow(20);
    EXPECT_TRUE(settings->closeDayPicker());
    ui::EventInjector::settle();
    EXPECT_EQ(CommonTools::getConfigurationValue("firstDayOfMonth").toInteger(), 20) << "the wheel keeps its place";
    EXPECT_EQ(row(20)->detailTextLabel()->text(), "20");
}

// The sheet's keys, through the window's key path: Escape is "Avbryt", Return is "Välj".
TEST_F(SettingsScreenTest, TheDaySheetTakesEscapeAndReturn)
{
    tapRow(20);
    ASSERT_TRUE(settings->dayPickerPopup()->isVisible());
    // Day 20 is chosen before Escape, so a sheet that stored on Escape would be caught by the null
    // check below.
    settings->dayPicker()->pickerViewDay()->selectRow(19, 0, false);
    settings->dayPicker()->pickerViewDidSelectRowInComponent(*settings->dayPicker()->pickerViewDay(), 19, 0);
    ui::EventInjector::key(ui::Key::Escape);
    ui::EventInjector::settle();
    EXPECT_FALSE(settings->dayPickerPopup()->isVisible());
    EXPECT_TRUE(CommonTools::getConfigurationValue("firstDayOfMonth").isNull());

    tapRow(20);
    ASSERT_TRUE(settings->dayPickerPopup()->isVisible());
    // Confirms the day left on the wheel by the first round; no new row is chosen here.
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    EXPECT_FALSE(settings->dayPickerPopup()->isVisible());
    EXPECT_EQ(CommonTools::getConfigurationValue("firstDayOfMonth").toInteger(), 20);
}

// Return, the desktop's confirming key, never goes ahead where data would be deleted: it
// cancels both of the reset's questions and the question before generated transactions are
// deleted; a click on "OK" is needed. A question that deletes nothing keeps Return on "OK".
TEST_F(SettingsScreenTest, ReturnCancelsEveryQuestionBeforeADeletion)
{
    auto konto = account("Konto");
    auto mat = category("Mat", 0);
    // Two transactions give the reset something to delete, so the count of 2 further down shows
    // that none was.
    transaction("Lunch", 85.5, mat, local(2013, 5, 14), konto);
    transaction("Middag", 120, mat, local(2013, 5, 15), konto);

    tapRow(40);
    ASSERT_TRUE(topAlert());
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    EXPECT_FALSE(topAlert()) << "Return on \"Detta kommer radera allt\" cancels";

    tapRow(40);
    // The first question has to be answered with "OK" by a tap, since that is the only way to the
    // second.
    answer(1);
    ASSERT_TRUE(topAlert());
    EXPECT_EQ(topAlert()->message(), "Är du säker");
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    EXPECT_FALSE(topAlert()) << "Return on \"Är du säker\" cancels";
    // A reset would run in the background, so the count is meaningful only after any such work has
    // ended.
    ASSERT_TRUE(support::waitForBackgroundWork());
    ui::EventInjector::settle();
    EXPECT_EQ(all<Expense>("Expense").size(), 2u);

    // Starting from on, the flip asks to turn the option off, which would delete the generated
    // transactions. Return must therefore cancel and leave the switch on.
    CommonTools::storeConfigurationValue("generateForward", ns::Value(true));
    settings->viewWillAppear(false);
    flip(34);
    ASSERT_TRUE(topAlert());
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    EXPECT_FALSE(topAlert());
    EXPECT_TRUE(CommonTools::getConfigurationValue("generateForward").toBool());
    EXPECT_TRUE(row(34)->isSwitchStateOn());
    EXPECT_EQ(performRecurringPosts, 0);

    // Starting from off, the flip asks to turn the option on. Return accepts this time, the value
    // is stored, and the first notification of the test is posted.
    CommonTools::storeConfigurationValue("generateForward", ns::Value(false));
    settings->viewWillAppear(false);
    flip(34);
    ASSERT_TRUE(topAlert());
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    EXPECT_TRUE(CommonTools::getConfigurationValue("generateForward").toBool()) << "turning it on deletes nothing: Return is OK";
    EXPECT_EQ(performRecurringPosts, 1);
}

// The keyboard's row always shows, and Return acts on that row only. Back from a pushed screen,
// Up marks the last row wholly in sight, drawn selected, and moves and turns nothing; a switch
// row the keys reach is drawn selected too. Return on the last row just scrolled into sight by
// End, before any frame, asks the reset's question, as it does for a row whose cell was never
// made.
TEST_F(SettingsScreenTest, TheKeyboardsRowShowsAndReturnActsOnItWithOrWithoutItsCell)
{
    // With the lock on, an unwanted turn of the password switch would clear these values, which
    // the check after the first key would notice.
    CommonTools::storeConfigurationValue("password", ns::Value("1234"));
    CommonTools::storeConfigurationValue("passwordSwitch", ns::Value(true));
    auto& table = *settings->myTableView();
    // The keys' mark: the selection background in the mark's own colour, in place of the row's
    // pale artwork.
    auto drawnSelected = [&table](const ui::IndexPath& path) {
        // The table is laid out first so that a row in sight has its cell. Both the cell's own
        // flag and the background view are required, as the flag alone would not prove that
        // anything is drawn.
        table.layoutIfNeeded();
        auto cell = table.cellForRowAtIndexPath(path);
        if (!cell || !cell->isMarkedByKeyboard())
            return false;
        const auto& views = cell->subviews();
        return std::any_of(views.begin(), views.end(), [](const auto& view) { return view->className() == "SelectionBackground"; });
    };
    auto tagOf = [this](const ui::IndexPath& path) {
        return settings->getConfigurationEntry(static_cast<int>(path.section), static_cast<int>(path.row))
            .asDictionary()["tag"]
            .toInteger();
    };

    // Pushes the export screen and leaves it with Escape, which brings back the settings with no
    // row marked by the keys yet.
    tapRow(10);
    ui::EventInjector::key(ui::Key::Escape);
    ui::EventInjector::settle();
    ASSERT_EQ(topScreen(), "settings");
    // Taken before the key, to prove that marking a row does not scroll the table.
    double offset = table.contentOffset().y;
    ui::EventInjector::key(ui::Key::Up);
    auto marked = table.indexPathForSelectedRow();
    ASSERT_TRUE(marked);
    EXPECT_TRUE(drawnSelected(*marked));
    // The marked row must lie wholly between the top and bottom of what is in sight, so its upper
    // and lower edges are both compared with the scroll offset.
    cg::Rect rect = table.rectForRowAtIndexPath(*marked);
    EXPECT_GE(rect.minY(), offset);
    EXPECT_LE(rect.maxY(), offset + table.bounds().size.height);
    EXPECT_EQ(table.contentOffset().y, offset) << "the first key moves nothing";
    EXPECT_EQ(topScreen(), "settings");
    EXPECT_TRUE(CommonTools::getConfigurationValue("passwordSwitch").toBool()) << "the first key turns nothing";

    // End goes to the last row, tag 40, and Up from there crosses the section border to tag 34,
    // the last of the switch rows.
    ui::EventInjector::key(ui::Key::End);
    ui::EventInjector::key(ui::Key::Up);
    marked = table.indexPathForSelectedRow();
    ASSERT_TRUE(marked);
    EXPECT_EQ(tagOf(*marked), 34);
    EXPECT_TRUE(drawnSelected(*marked)) << "a switch row is drawn selected";

    // Going Home and settling puts the end of the table out of sight again. Between End and Return
    // nothing is settled, so Return arrives before the row has been drawn.
    ui::EventInjector::key(ui::Key::Home);
    ui::EventInjector::settle();
    ui::EventInjector::key(ui::Key::End);
    ui::EventInjector::key(ui::Key::Return);
    ASSERT_TRUE(topAlert()) << "Return on the row End scrolled into sight asks";
    EXPECT_EQ(topAlert()->message(), "Detta kommer radera allt");
    settings_test::dismissAlerts();

    // Scrolling to the top and laying out lets go of the last row's cell, and the ASSERT below
    // confirms that it is gone.
    table.setContentOffset({ 0, 0 });
    table.layoutIfNeeded();
    // The last section holds one row, the reset, so row 0 of it is the table's last.
    ui::IndexPath last(static_cast<std::size_t>(table.numberOfSections() - 1), 0);
    ASSERT_EQ(tagOf(last), 40);
    ASSERT_FALSE(table.cellForRowAtIndexPath(last));
    // Called directly, because a tap would need a cell to land on. The action must come from the
    // configuration entry alone.
    settings->tableViewDidSelectRowAtIndexPath(table, last);
    ASSERT_TRUE(topAlert()) << "a row without a cell acts as well";
    EXPECT_EQ(topAlert()->message(), "Detta kommer radera allt");
}

TEST_F(SettingsScreenTest, TheResetDeletesEveryTransactionAndRuleAfterTwoConfirmations)
{
    auto konto = account("Konto");
    auto mat = category("Mat", 0);
    auto lunch = category("Lunch", 0, mat);
    auto weekly = rule("Veckopeng", 100, lunch, 1, 256, 2, local(2013, 1, 7));
    transaction("Lunch", 85.5, lunch, local(2013, 5, 14), konto);
    // One transaction belongs to a rule and the other does not, so the reset is seen to take both
    // kinds.
    transaction("Veckopeng", 100, lunch, local(2013, 5, 13), konto, nullptr, weekly);

    tapRow(40);
    EXPECT_EQ(topAlert()->message(), "Detta kommer radera allt");
    answer(1);
    EXPECT_EQ(topAlert()->message(), "Är du säker");
    // Cancelling at the second question must be as harmless as cancelling at the first.
    answer(0);
    EXPECT_EQ(all<Expense>("Expense").size(), 2u) << "cancelling the second question deletes nothing";

    tapRow(40);
    answer(1);
    answer(1);
    // The reset's thread first, then the overlay's fade in virtual time.
    ASSERT_TRUE(support::waitForBackgroundWork());
    ui::EventInjector::settle();
    EXPECT_FALSE(settings->HUD());
    EXPECT_TRUE(all<Expense>("Expense").empty());
    EXPECT_TRUE(all<RecurringEvent>("RecurringEvent").empty());
    // Both categories, the child included, and the account survive: the reset removes transactions
    // and rules, not the structure they refer to.
    EXPECT_EQ(all<ExpenseCategory>("ExpenseCategory").size(), 2u);
    EXPECT_EQ(all<KxAccount>("KxAccount").size(), 1u);
}

// On a full disk the reset stores nothing and says so; with room again it goes through, silently.
TEST_F(SettingsScreenTest, AResetTheStoreRefusesLeavesEveryTransactionAndIsTold)
{
    auto konto = account("Konto");
    auto mat = category("Mat", 0);
    auto weekly = rule("Veckopeng", 100, mat, 1, 256, 2, local(2013, 1, 7));
    transaction("Lunch", 85.5, mat, local(2013, 5, 14), konto);
    transaction("Veckopeng", 100, mat, local(2013, 5, 13), konto, nullptr, weekly);
    {
        // Writes under the library folder fail with ENOSPC for as long as this object lives. The
        // inner braces end that right after the first reset, so the second one finds room again.
        support::FailingFileSystem full(CommonTools::applicationLibraryDirectory(), ENOSPC);
        resetConfirmedTwice();
    }
    // The progress overlay has to go on failure too, or it would cover the screen beneath the
    // alert.
    EXPECT_FALSE(settings->HUD());
    ASSERT_TRUE(topAlert()) << "the failed reset was not told";
    EXPECT_EQ(topAlert()->message(), "Transaktionerna kunde inte nollställas.");
    answer(0);
    EXPECT_FALSE(topAlert());
    EXPECT_EQ(all<Expense>("Expense").size(), 2u);
    EXPECT_EQ(all<RecurringEvent>("RecurringEvent").size(), 1u);
    // The refused deletions have been undone in the context as well. Were they still waiting
    // there, the next successful save would carry them out unasked.
    EXPECT_FALSE(context()->hasChanges());

    // The same steps with a working disk show that the failed attempt left nothing behind that
    // blocks a new one.
    resetConfirmedTwice();
    EXPECT_FALSE(topAlert());
    EXPECT_TRUE(all<Expense>("Expense").empty());
    EXPECT_TRUE(all<RecurringEvent>("RecurringEvent").empty());
}

} // namespace
