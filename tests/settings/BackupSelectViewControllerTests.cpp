/*
 * Exercises the screen that lists backup files, from the order in which setBackupList leaves the
 * entries to the question asked before a path reaches the delegate. The fixture builds the chooser
 * and a navigation stack but does not push the one onto the other, so a test can put list and
 * delegate in place first. Rows are chosen by calling the table methods directly, the alert is
 * answered, and the outcome is read from the recorder and from the top of the stack.
 */
#include "SettingsTest.h"

#include <settings/BackupSelectViewController.h>

#include <uikit/Label.h>
#include <uikit/NavigationController.h>

#include <gtest/gtest.h>

namespace {

using Entry = BackupSelectViewController::BackupEntry;

// Path and file name come from the same argument, so the order of the paths can be read off the
// file names.
Entry entry(const std::string& name) { return { "/Backup/" + name, name, "12 KB", std::nullopt }; }

std::vector<std::string> names(const std::vector<Entry>& list)
{
    std::vector<std::string> result;
    for (const auto& each : list)
        result.push_back(each.fileName);
    return result;
}

// Keeps the paths in the order received, so a test can tell no call, one call and a repeated call
// apart.
struct ChoiceRecorder : BackupSelectViewDelegate {
    void backupFromFile(const std::string& remotePath) override { chosen.push_back(remotePath); }
    std::vector<std::string> chosen;
};

class BackupChooserTest : public settings_test::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        chooser = BackupSelectViewController::create();
        // The plain controller at the bottom gives the chooser something to return to once it is
        // pushed.
        navigation = ui::NavigationController::create(ui::ViewController::create());
        ui::ViewController::setRootViewController(*window, navigation);
        ui::EventInjector::settle();
    }
    void TearDown() override
    {
        // A failed ASSERT can end a test with its question still up, so alerts are dismissed
        // before the controllers are released.
        settings_test::dismissAlerts();
        navigation.reset();
        chooser.reset();
        SettingsTest::TearDown();
    }
    std::shared_ptr<BackupSelectViewController> chooser;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ChoiceRecorder> recorder = std::make_shared<ChoiceRecorder>();
};

TEST_F(BackupChooserTest, EntriesComeInDescendingOrderOfTheirPathsWithoutRegardToCase)
{
    struct Case {
        const char* name;
        std::vector<std::string> given;
        std::vector<std::string> shown;
    };
    // With case folded, z > k > a puts Zebra.KX first and annat.kx last; by raw bytes the
    // lower-case a would lead. A.kx and a.kx count as equal and keep the order in which they were
    // given.
    const Case cases[] = {
        { "stamps of one prefix: newest first", { "Kx20261207_0900.kx", "Kx20261208_1405.kx", "Kx20261208_0930.kx" },
            { "Kx20261208_1405.kx", "Kx20261208_0930.kx", "Kx20261207_0900.kx" } },
        { "a name outside the naming sorts alphabetically among them", { "Kx20261208_1405.kx", "annat.kx", "Zebra.KX" },
            { "Zebra.KX", "Kx20261208_1405.kx", "annat.kx" } },
        { "case alone does not order", { "b.kx", "A.kx", "a.kx" }, { "b.kx", "A.kx", "a.kx" } },
        { "empty", {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Entry> list;
        for (const auto& name : c.given)
            list.push_back(entry(name));
        // One chooser serves all cases, so a new list must replace the one before; the empty case
        // shows that nothing lingers.
        chooser->setBackupList(list);
        EXPECT_EQ(names(chooser->backupList()), c.shown);
    }
}

TEST_F(BackupChooserTest, RowsShowNameAndSizeAndOnlyOkAfterTheQuestionRestoresAndReturns)
{
    // The older file is given first, so row 0 must show the second entry and row 1 the first.
    chooser->setBackupList({ entry("Kx20261207_0900.kx"), entry("Kx20261208_1405.kx") });
    chooser->setDelegate(recorder);
    navigation->pushViewController(chooser, false);
    ui::EventInjector::settle();
    EXPECT_EQ(chooser->title(), "Välj backup");
    auto& table = *chooser->myTableView();
    ASSERT_EQ(chooser->tableViewNumberOfRowsInSection(table, 0), 2);
    auto first = chooser->tableViewCellForRowAtIndexPath(table, ui::IndexPath(0, 0));
    EXPECT_EQ(first->textLabel()->text(), "Kx20261208_1405.kx");
    EXPECT_EQ(first->detailTextLabel()->text(), "12 KB");

    chooser->tableViewDidSelectRowAtIndexPath(table, ui::IndexPath(0, 1));
    ui::EventInjector::settle();
    ASSERT_TRUE(settings_test::topAlert());
    EXPECT_EQ(settings_test::topAlert()->title(), "Är du säker?");
    // Answer 0 is "Avbryt" and answer 1, used below, is "Ok".
    settings_test::answer(0);
    ui::EventInjector::settle();
    EXPECT_TRUE(recorder->chosen.empty()) << "Avbryt sends nothing";
    EXPECT_EQ(navigation->topViewController(), chooser.get());

    chooser->tableViewDidSelectRowAtIndexPath(table, ui::IndexPath(0, 1));
    ui::EventInjector::settle();
    settings_test::answer(1);
    ui::EventInjector::settle();
    // The row was chosen twice but only the confirmed choice counts, and the delegate gets the
    // full path rather than the file name.
    EXPECT_EQ(recorder->chosen, std::vector<std::string> { "/Backup/Kx20261207_0900.kx" });
    EXPECT_NE(navigation->topViewController(), chooser.get());
}

// The store is replaced only by a click on "Ok": Return, the desktop's confirming key, cancels
// the question, Escape too.
TEST_F(BackupChooserTest, ReturnAndEscapeNeverRestore)
{
    chooser->setBackupList({ entry("Kx20261208_1405.kx") });
    chooser->setDelegate(recorder);
    navigation->pushViewController(chooser, false);
    ui::EventInjector::settle();
    auto& table = *chooser->myTableView();
    for (ui::Key key : { ui::Key::Return, ui::Key::Escape }) {
        SCOPED_TRACE(key == ui::Key::Return ? "Return" : "Escape");
        chooser->tableViewDidSelectRowAtIndexPath(table, ui::IndexPath(0, 0));
        ui::EventInjector::settle();
        // Without this check the later test for a vanished alert would also pass if no question
        // had ever appeared.
        ASSERT_TRUE(settings_test::topAlert());
        ui::EventInjector::key(key);
        ui::EventInjector::settle();
        EXPECT_FALSE(settings_test::topAlert());
        EXPECT_TRUE(recorder->chosen.empty());
        EXPECT_EQ(navigation->topViewController(), chooser.get());
    }
}

} // namespace
