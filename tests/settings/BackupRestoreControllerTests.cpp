#include "SettingsTest.h"
#include "fakecloud/FakeCloudService.h"

#include <settings/BackupRestoreController.h>
#include <settings/BackupSelectViewController.h>
#include <settings/BackupTransfer.h>

#include "support/FailingFileSystem.h"
#include "support/MainLoop.h"

#include <cloud/DBConnectController.h>
#include <cloud/DBConstants.h>
#include <cloud/DBLog.h>
#include <cloud/DBMetadata.h>
#include <cloud/DBRestClient.h>
#include <cloud/DBSession.h>
#include <data/CoreDataTools.h>
#include <foundation/BackgroundTask.h>
#include <foundation/Log.h>
#include <foundation/NotificationCenter.h>
#include <shell/ConfigurationSectionHeader.h>
#include <shell/MBProgressHUD.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/Animator.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace fs = std::filesystem;

// Reaches the transfer's removal of an uploaded copy: a test holds a late removal in it.
class BackupTransferTestAccess {
public:
    static void setCopyRemovalWrapper(std::function<void(const std::function<void()>& removal)> wrapper)
    {
        BackupTransfer::setCopyRemovalWrapper(std::move(wrapper));
    }
};

namespace {

using settings_test::topAlert;
using Fault = FakeCloudService::Fault;

// Where the backups of the tests go: the bundle's folder and the name of a backup made at the
// fixture's start (2026-12-12 12:00 in Stockholm).
constexpr const char* kFolder = "/Ulvenka";
constexpr const char* kBackupPath = "/Ulvenka/ulvenka_20261212_1200.kx";

// What sqlite3 itself reads in a file: the integrity check's answer and the transaction titles.
struct StoreContents {
    std::string integrity;
    std::set<std::string> titles;
};

StoreContents readStore(const fs::path& path)
{
    StoreContents contents;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            contents.integrity = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        if (sqlite3_prepare_v2(db, "SELECT title FROM Expense", -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                if (auto* text = sqlite3_column_text(statement, 0))
                    contents.titles.insert(reinterpret_cast<const char*>(text));
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return contents;
}

std::set<std::string> filesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class BackupRestoreTest : public settings_test::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        session = DBSession::initWithAppKey(FakeCloudService::kAppKey, FakeCloudService::kAppSecret, kDBRootDropbox);
        DBSession::setSharedSession(session);
        navigation = ui::NavigationController::create(ui::ViewController::create());
        ui::ViewController::setRootViewController(*window, navigation);
        screen = BackupRestoreController::create();
        navigation->pushViewController(screen, false);
        ui::EventInjector::settle();
        restores = ns::NotificationCenter::defaultCenter().addObserver("databaserestore", nullptr,
            [this](const ns::Notification&) { ++restoresPosted; });
    }
    void TearDown() override
    {
        settings_test::dismissAlerts();
        // A transfer a test left running would hold the next test's rows.
        BackupTransfer::cancelRunning();
        navigation.reset();
        screen.reset();
        EXPECT_TRUE(support::waitForBackgroundWork());
        support::drainMainLoop();
        DBSession::setSharedSession(nullptr);
        SettingsTest::TearDown();
    }

    void link()
    {
        session->updateAccessToken(FakeCloudService::kAccessToken, FakeCloudService::kAccessTokenSecret, FakeCloudService::kUserId);
    }

    // The rows as the user reads them: per section its header, then each row's text and accessory.
    std::string rows()
    {
        auto& table = *screen->myTableView();
        std::string text;
        for (int section = 0; section < screen->numberOfSectionsInTableView(table); ++section) {
            auto header = std::dynamic_pointer_cast<ConfigurationSectionHeader>(screen->tableViewViewForHeaderInSection(table, section));
            text += "[" + (header ? header->headerTitle().value_or("") : std::string()) + " "
                + std::to_string(static_cast<int>(screen->tableViewHeightForHeaderInSection(table, section).value_or(-1))) + "]";
            for (int row = 0; row < screen->tableViewNumberOfRowsInSection(table, section); ++row) {
                auto cell = table.cellForRowAtIndexPath(ui::IndexPath(static_cast<std::size_t>(section), static_cast<std::size_t>(row)));
                if (!cell)
                    return text + " (row not shown)";
                text += " " + cell->textLabel()->text();
                if (auto* spinner = dynamic_cast<ui::ActivityIndicatorView*>(cell->accessoryView().get()))
                    text += spinner->isAnimating() ? " (spinner)" : " (stopped spinner)";
                else if (cell->accessoryType() == ui::TableViewCellAccessoryType::DisclosureIndicator)
                    text += " >";
            }
        }
        return text;
    }

    void tapRow(std::size_t section, std::size_t row)
    {
        auto cell = screen->myTableView()->cellForRowAtIndexPath(ui::IndexPath(section, row));
        ASSERT_TRUE(cell);
        entry_test::tap(*cell);
    }

    // Replies come from the service's threads in real time, but what the screen does with them
    // may wait on an animation (the alert of a failed download comes once the overlay has faded),
    // and animations only move with the virtual clock: settle them while waiting, or a reply
    // that arrives after the tap has settled leaves the fade, and the condition, standing still.
    [[nodiscard]] bool waitFor(const std::function<bool()>& condition)
    {
        bool met = support::runMainLoopUntil([&] {
            if (ui::Animator::shared().hasRunningAnimations())
                ui::EventInjector::settle();
            return condition();
        });
        ui::EventInjector::settle();
        return met;
    }
    [[nodiscard]] bool waitForAlert()
    {
        return waitFor([] { return topAlert() != nullptr; });
    }

    void addTransaction(const std::string& title) { transaction(title, 100, category("Mat", 0), entry_test::local(2026, 12, 8, 14, 5)); }

    // "Återställ backup", then the first backup of the chooser, confirmed.
    void restoreFirstBackup()
    {
        tapRow(1, 1);
        ASSERT_TRUE(waitFor([&] { return chooser() != nullptr; }));
        chooser()->tableViewDidSelectRowAtIndexPath(*chooser()->myTableView(), ui::IndexPath(0, 0));
        ui::EventInjector::settle();
        settings_test::answer(1);
    }

    // The chooser is shown with the backups of the folder.
    BackupSelectViewController* chooser() { return dynamic_cast<BackupSelectViewController*>(navigation->topViewController()); }

    fs::path library() const { return home.path() / "Library"; }

    // The requests the service received whose path starts with `prefix`.
    std::ptrdiff_t requestsTo(std::string_view prefix) const
    {
        auto requests = service.requests();
        return std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.path.starts_with(prefix); });
    }

    // A row of the backup section chosen (as Return on it does) with no turn of the main loop
    // after it, so that no reply can be handled before the test's next step.
    void chooseRow(std::size_t row) { screen->tableViewDidSelectRowAtIndexPath(*screen->myTableView(), ui::IndexPath(1, row)); }

    // The backups of the fixture's minute in the folder.
    std::ptrdiff_t backupsStored() const
    {
        std::ptrdiff_t stored = 0;
        for (const auto& name : { "ulvenka_20261212_1200.kx", "ulvenka_20261212_1200 (1).kx", "ulvenka_20261212_1200 (2).kx",
                 "ulvenka_20261212_1200 (3).kx", "ulvenka_20261212_1200 (4).kx" })
            stored += service.file(std::string(kFolder) + "/" + name) ? 1 : 0;
        return stored;
    }

    // The user leaves the screen while its work runs (by another tab, say): the screen is gone at
    // once, with the navigation that held it.
    void leaveScreen()
    {
        std::weak_ptr<BackupRestoreController> left = screen;
        ui::ViewController::setRootViewController(*window, ui::ViewController::create());
        navigation.reset();
        screen.reset();
        ASSERT_TRUE(left.expired()) << "the screen is gone with its navigation";
    }

    // "Backup och återställning" again: a new screen, as the settings push one at each visit.
    void enterScreenAgain()
    {
        navigation = ui::NavigationController::create(ui::ViewController::create());
        ui::ViewController::setRootViewController(*window, navigation);
        screen = BackupRestoreController::create();
        navigation->pushViewController(screen, false);
        ui::EventInjector::settle();
    }

    FakeCloudService service;
    std::shared_ptr<DBSession> session;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<BackupRestoreController> screen;
    ns::NotificationCenter::Token restores;
    int restoresPosted { 0 };
};

TEST_F(BackupRestoreTest, RowsFollowTheLinkStateWhereverItChanges)
{
    EXPECT_EQ(rows(), "[ 0] Anslut till DropBox >");
    tapRow(0, 0);
    auto* presented = dynamic_cast<ui::NavigationController*>(navigation->presentedViewController());
    ASSERT_TRUE(presented) << "the sign-in screen is presented";
    auto* login = dynamic_cast<DBConnectController*>(presented->topViewController());
    ASSERT_TRUE(login);

    // The sign-in's callback comes from elsewhere while its screen waits; the screen learns of it
    // when the application becomes active.
    ASSERT_TRUE(session->handleOpenURL(std::string_view(service.callbackURL(FakeCloudService::stateOf(login->url())))));
    presented->dismissModalViewControllerAnimated(false);
    ui::EventInjector::settle();
    ns::NotificationCenter::defaultCenter().post(ui::Application::kDidBecomeActiveNotification);
    ui::EventInjector::settle();
    EXPECT_EQ(rows(), "[ 0] Koppla från DropBox[Backup 20] Skapa backup Återställ backup >");

    tapRow(0, 0);
    ASSERT_TRUE(topAlert());
    EXPECT_EQ(topAlert()->title() + " / " + topAlert()->message(), "Frånkopplat / Ditt Dropbox konto är nu frånkopplat.");
    EXPECT_FALSE(session->isLinked());
    EXPECT_EQ(rows(), "[ 0] Anslut till DropBox >");
}

TEST_F(BackupRestoreTest, BackupUploadsASnapshotOfTheLatestSaveUnderTheTimeStampedNameWithoutOverwriting)
{
    link();
    ui::EventInjector::settle();
    screen->viewDidAppear(false);
    // An earlier backup of the same minute, and the copy a failed attempt left behind.
    service.putFile(kBackupPath, "earlier");
    ASSERT_TRUE(home.writeFile("Library/temp_backup.kx", "left by a failed upload").string().size());
    addTransaction("Före");

    service.injectFault("/1/files_put/", Fault::Slow);
    tapRow(1, 0);
    EXPECT_EQ(screen->HUD()->labelText(), "Skapar säkerhetskopia");
    ASSERT_TRUE(support::runMainLoopUntil([&] { return screen->HUD()->detailsLabelText().has_value(); }));
    EXPECT_EQ(screen->HUD()->detailsLabelText(), "Laddar upp säkerhetskopia till DropBox..");
    EXPECT_EQ(rows(), "[ 0] Koppla från DropBox[Backup 20] Skapa backup (spinner) Återställ backup >");
    // The overlay lies over the navigation bar (Back) and the tab bar's place as well.
    for (cg::Point point : { cg::Point { 30, 42 }, cg::Point { 288, 455 }, cg::Point { 160, 100 } })
        EXPECT_EQ(window->hitTest(point, nullptr), screen->HUD().get()) << point.x << "," << point.y;

    ASSERT_TRUE(waitFor([&] { return !screen->backupActivityView()->isAnimating(); }));
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(screen->HUD()->detailsLabelText(), "Färdig!");
    EXPECT_EQ(screen->HUD()->alpha(), 0);
    EXPECT_NE(window->hitTest({ 30, 42 }, nullptr), screen->HUD().get());
    EXPECT_EQ(rows(), "[ 0] Koppla från DropBox[Backup 20] Skapa backup Återställ backup >");

    EXPECT_EQ(service.file(kBackupPath), "earlier") << "an existing backup is never overwritten";
    auto uploaded = service.file("/Ulvenka/ulvenka_20261212_1200 (1).kx");
    ASSERT_TRUE(uploaded);
    auto copy = home.writeFile("uploaded.sqlite", *uploaded);
    auto contents = readStore(copy);
    EXPECT_EQ(contents.integrity, "ok");
    EXPECT_EQ(contents.titles, std::set<std::string> { "Före" });
    ASSERT_TRUE(support::waitForBackgroundWork());
    EXPECT_FALSE(fs::exists(library() / "temp_backup.kx"));
    std::vector<std::string> uploads;
    for (const auto& request : service.requests()) {
        if (request.path.starts_with("/1/files_put/"))
            uploads.push_back(request.path + "?" + request.query);
    }
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_NE(uploads[0].find("/1/files_put/dropbox/Ulvenka/ulvenka_20261212_1200.kx?"), std::string::npos) << uploads[0];
    EXPECT_NE(uploads[0].find("overwrite=false"), std::string::npos) << uploads[0];
    EXPECT_EQ(uploads[0].find("parent_rev"), std::string::npos) << uploads[0];
}

TEST_F(BackupRestoreTest, ABackupHoldsWhatTheScreensHaveNotSavedYet)
{
    link();
    screen->viewDidAppear(false);
    addTransaction("Sparad");
    auto unsaved = std::dynamic_pointer_cast<Expense>(context()->insertNewObjectForEntityForName("Expense"));
    unsaved->setTitle("Osparad");
    unsaved->setAmount(12);
    unsaved->setDate(entry_test::local(2026, 12, 9, 10, 0));
    ASSERT_TRUE(context()->hasChanges());
    tapRow(1, 0);
    ASSERT_TRUE(waitFor([&] { return !screen->backupActivityView()->isAnimating(); }));
    EXPECT_EQ(topAlert(), nullptr);
    auto uploaded = service.file(kBackupPath);
    ASSERT_TRUE(uploaded);
    auto contents = readStore(home.writeFile("uploaded.sqlite", *uploaded));
    EXPECT_EQ(contents.integrity, "ok");
    EXPECT_EQ(contents.titles, (std::set<std::string> { "Sparad", "Osparad" }));
}

TEST_F(BackupRestoreTest, ABackupAfterAFailedRestoreShowsNoAlert)
{
    link();
    screen->viewDidAppear(false);
    service.putFile(kBackupPath, "a backup");
    service.injectFault("/1/files/", Fault::ServerError);
    restoreFirstBackup();
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(topAlert()->message(), "Det gick inte att hämta säkerhetskopian från DropBox.");
    settings_test::dismissAlerts();
    ui::EventInjector::settle();

    tapRow(1, 0);
    ASSERT_TRUE(waitFor([&] { return !screen->backupActivityView()->isAnimating(); }));
    EXPECT_EQ(screen->HUD()->alpha(), 0);
    EXPECT_EQ(topAlert(), nullptr) << topAlert()->message();
    EXPECT_TRUE(service.file("/Ulvenka/ulvenka_20261212_1200 (1).kx"));
    EXPECT_EQ(restoresPosted, 0);
}

TEST_F(BackupRestoreTest, StaleLogFilesOfTheTemporaryStoreDoNotReachARestore)
{
    link();
    screen->viewDidAppear(false);
    addTransaction("I backupen");
    auto scratch = library() / "scratch.sqlite";
    ASSERT_TRUE(CoreDataTools::copyStoreSnapshot(CoreDataTools::databaseFilePath(), scratch.string()).ok());
    service.putFile(kBackupPath, home.readFile("Library/scratch.sqlite").value_or(""));

    // A log of the same store with a change in it, left under the download's name without the
    // file itself (as a kill between their removals leaves it).
    const std::string temporary = CoreDataTools::databaseTemporaryFilePath();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(scratch.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; UPDATE Expense SET title='Gammal logg'", nullptr,
                  nullptr, nullptr),
        SQLITE_OK);
    fs::copy_file(scratch.string() + "-wal", temporary + "-wal");
    fs::copy_file(scratch.string() + "-shm", temporary + "-shm");
    sqlite3_close(db);
    CoreDataTools::removeStoreFiles(scratch.string());
    ASSERT_FALSE(fs::exists(temporary));

    restoreFirstBackup();
    ASSERT_TRUE(waitFor([&] { return restoresPosted > 0; }));
    auto contents = readStore(temporary);
    EXPECT_EQ(contents.integrity, "ok");
    EXPECT_EQ(contents.titles, std::set<std::string> { "I backupen" });
}

TEST_F(BackupRestoreTest, TwoBackupsInQuickSuccessionAreBothUploadedWhole)
{
    link();
    screen->viewDidAppear(false);
    addTransaction("Första");
    tapRow(1, 0);
    ASSERT_TRUE(waitFor([&] { return !screen->backupActivityView()->isAnimating(); }));
    // At once: the first copy's removal may still be on its way when the second copy is made.
    addTransaction("Andra");
    tapRow(1, 0);
    ASSERT_TRUE(waitFor([&] { return !screen->backupActivityView()->isAnimating(); }));
    EXPECT_EQ(topAlert(), nullptr);
    std::vector<std::set<std::string>> uploaded;
    for (const char* path : { kBackupPath, "/Ulvenka/ulvenka_20261212_1200 (1).kx" }) {
        auto bytes = service.file(path);
        ASSERT_TRUE(bytes) << path;
        auto contents = readStore(home.writeFile("uploaded.sqlite", *bytes));
        EXPECT_EQ(contents.integrity, "ok");
        uploaded.push_back(contents.titles);
    }
    EXPECT_EQ(uploaded, (std::vector<std::set<std::string>> { { "Första" }, { "Första", "Andra" } }));
    ASSERT_TRUE(support::waitForBackgroundWork());
    EXPECT_FALSE(fs::exists(library() / BackupRestoreController::kTemporaryBackupName));
}

// Two clicks on "Skapa backup", the second while the overlay still fades in (it lets clicks
// through then): one backup is stored, once, and the user is told it is done, whether the
// service answers at once or late (the second upload of the same name would cancel the first,
// which the service had stored, and say "Fel!").
TEST_F(BackupRestoreTest, TwoClicksOnTheBackupRowMakeOneBackupToldDone)
{
    struct Case {
        const char* name;
        std::optional<Fault> fault;
        std::set<std::string> stored;
    };
    const Case cases[] = {
        { "the service answers at once", std::nullopt, { "ulvenka_20261212_1200.kx" } },
        { "the service answers late", Fault::Slow, { "ulvenka_20261212_1200.kx", "ulvenka_20261212_1200 (1).kx" } },
    };
    link();
    screen->viewDidAppear(false);
    addTransaction("Kvar");
    std::size_t uploads = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault)
            service.injectFault("/1/files_put/", *c.fault);
        auto cell = screen->myTableView()->cellForRowAtIndexPath(ui::IndexPath(1, 0));
        ASSERT_TRUE(cell);
        const cg::Point row = entry_test::centreOf(*cell);
        ui::EventInjector::tap(row);
        ui::EventInjector::tap(row);
        ASSERT_TRUE(waitFor([&] { return !screen->backupActivityView()->isAnimating(); }));
        ASSERT_TRUE(waitFor([&] { return screen->HUD()->alpha() == 0; }));
        EXPECT_EQ(topAlert(), nullptr) << topAlert()->message();
        EXPECT_EQ(screen->HUD()->detailsLabelText(), "Färdig!");
        std::set<std::string> stored;
        for (const auto& name : { "ulvenka_20261212_1200.kx", "ulvenka_20261212_1200 (1).kx", "ulvenka_20261212_1200 (2).kx",
                 "ulvenka_20261212_1200 (3).kx" }) {
            if (service.file(std::string(kFolder) + "/" + name))
                stored.insert(name);
        }
        EXPECT_EQ(stored, c.stored);
        auto requests = service.requests();
        uploads += 1;
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.path.starts_with("/1/files_put/"); }),
            static_cast<std::ptrdiff_t>(uploads));
        ASSERT_TRUE(support::waitForBackgroundWork());
        EXPECT_FALSE(fs::exists(library() / BackupRestoreController::kTemporaryBackupName));
    }
}

// While a backup or the listing for a restore runs, the other row starts nothing either (a key
// reaches the rows under the overlay): the running transfer ends as it would alone.
TEST_F(BackupRestoreTest, WhileATransferRunsTheRowsStartNothing)
{
    link();
    screen->viewDidAppear(false);
    service.putFile(kBackupPath, "a backup");
    auto& table = *screen->myTableView();
    auto count = [&](std::string_view prefix) {
        auto requests = service.requests();
        return std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.path.starts_with(prefix); });
    };

    // "Återställ backup" and "Koppla från DropBox" during a backup.
    service.injectFault("/1/files_put/", Fault::Slow);
    tapRow(1, 0);
    ASSERT_TRUE(support::runMainLoopUntil([&] { return screen->HUD()->detailsLabelText().has_value(); }));
    screen->tableViewDidSelectRowAtIndexPath(table, ui::IndexPath(1, 1));
    screen->tableViewDidSelectRowAtIndexPath(table, ui::IndexPath(0, 0));
    ASSERT_TRUE(waitFor([&] { return !screen->backupActivityView()->isAnimating(); }));
    EXPECT_EQ(topAlert(), nullptr) << topAlert()->message();
    EXPECT_TRUE(session->isLinked());
    ASSERT_TRUE(support::waitForBackgroundWork());
    support::drainMainLoop();
    EXPECT_FALSE(screen->restoreActivityView()->isAnimating());
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_TRUE(service.file("/Ulvenka/ulvenka_20261212_1200 (1).kx"));

    // "Skapa backup" while the backups are listed for the chooser.
    ui::EventInjector::settle();
    const auto uploads = count("/1/files_put/");
    service.injectFault("/1/metadata/", Fault::Slow);
    tapRow(1, 1);
    screen->tableViewDidSelectRowAtIndexPath(table, ui::IndexPath(1, 0));
    EXPECT_FALSE(screen->backupActivityView()->isAnimating());
    ASSERT_TRUE(waitFor([&] { return chooser() != nullptr; }));
    ASSERT_TRUE(support::waitForBackgroundWork());
    support::drainMainLoop();
    EXPECT_EQ(count("/1/files_put/"), uploads);
    EXPECT_EQ(topAlert(), nullptr);
}

// While a backup's or a restore's overlay shows, from its fade in to the end of its fade out,
// nothing under it hears a click or a key: not the row (a second backup), not the back button's
// Escape (the screen left while its transfer runs). The transfer ends as it would alone.
TEST_F(BackupRestoreTest, NothingUnderATransfersOverlayHearsAClickOrAKey)
{
    struct Case {
        const char* name;
        std::function<void()> act;
        std::ptrdiff_t uploads;
        int restores;
    };
    auto backupRow = [this] { return entry_test::centreOf(*screen->myTableView()->cellForRowAtIndexPath(ui::IndexPath(1, 0))); };
    // Escape and a click where the back button lies, and keys that would walk the rows.
    auto keys = [] {
        for (auto key : { ui::Key::Escape, ui::Key::Down, ui::Key::Return, ui::Key::PreviousTab })
            ui::EventInjector::key(key);
        ui::EventInjector::tap({ 30, 42 });
    };
    const Case cases[] = {
        { "a second click as the overlay fades in",
            [&] {
                ui::EventInjector::tap(backupRow());
                ui::EventInjector::tap(backupRow());
            },
            1, 0 },
        { "a second click as it fades out after a quick backup",
            [&] {
                const auto row = backupRow();
                ui::EventInjector::tap(row);
                ASSERT_TRUE(support::runMainLoopUntil([&] { return !screen->backupActivityView()->isAnimating(); }));
                time.advance(0.1);
                ASSERT_GT(screen->HUD()->layer().presentation().opacity, 0.05) << "the overlay fades out";
                ui::EventInjector::tap(row);
            },
            1, 0 },
        { "keys and the back button while a backup uploads",
            [&] {
                service.injectFault("/1/files_put/", Fault::Slow);
                ui::EventInjector::tap(backupRow());
                ASSERT_TRUE(support::runMainLoopUntil([&] { return screen->HUD()->detailsLabelText().has_value(); }));
                keys();
            },
            1, 0 },
        { "keys and the back button half a second after a restore's Ok",
            [&] {
                service.injectFault("/1/files/", Fault::Slow);
                restoreFirstBackup();
                ui::EventInjector::wait(0.5);
                keys();
            },
            0, 1 },
    };
    link();
    screen->viewDidAppear(false);
    addTransaction("Kvar");
    service.putFile(kBackupPath, "a backup");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto uploadsBefore = requestsTo("/1/files_put/");
        const int restoresBefore = restoresPosted;
        c.act();
        EXPECT_EQ(navigation->topViewController(), screen.get());
        ASSERT_TRUE(waitFor([&] { return !BackupTransfer::running() && restoresPosted - restoresBefore == c.restores; }));
        ASSERT_TRUE(waitFor([&] { return screen->HUD()->alpha() == 0; }));
        EXPECT_EQ(topAlert(), nullptr) << topAlert()->message();
        EXPECT_EQ(requestsTo("/1/files_put/") - uploadsBefore, c.uploads);
        EXPECT_EQ(restoresPosted - restoresBefore, c.restores);
        EXPECT_EQ(navigation->topViewController(), screen.get());
        ASSERT_TRUE(support::waitForBackgroundWork());
    }
}

// A transfer whose screen went (left by another tab while it ran) still ends, and tells the user
// its end itself; a listing, whose only use was that screen's chooser, ends without a word.
TEST_F(BackupRestoreTest, ATransferWhoseScreenWentEndsAndTellsTheUser)
{
    struct Case {
        const char* name;
        std::optional<std::pair<const char*, Fault>> fault;
        std::function<void()> start;
        std::string told; // the alert's title and message; empty: none
        std::ptrdiff_t stored;
        int restores;
    };
    auto backup = [this] { chooseRow(0); };
    // As the chooser hands it on.
    auto restore = [this] { screen->backupFromFile(kBackupPath); };
    auto listing = [this] { chooseRow(1); };
    const Case cases[] = {
        { "a backup", std::nullopt, backup, "Backup / Säkerhetskopian är uppladdad till DropBox.", 1, 0 },
        { "a backup the service refuses", std::pair { "/1/files_put/", Fault::ServerError }, backup,
            "Fel! / Det gick inte att ladda upp säkerhetskopian till DropBox.", 0, 0 },
        { "a restore's download", std::nullopt, restore, "", 0, 1 },
        { "a restore's download the service refuses", std::pair { "/1/files/", Fault::ServerError }, restore,
            "Fel! / Det gick inte att hämta säkerhetskopian från DropBox.", 0, 0 },
        { "the listing for a restore", std::nullopt, listing, "", 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enterScreenAgain();
        link();
        screen->viewDidAppear(false);
        addTransaction("Kvar");
        service.putFile(kBackupPath, "a backup");
        const int restoresBefore = restoresPosted;
        const auto storedBefore = backupsStored();
        if (c.fault)
            service.injectFault(c.fault->first, c.fault->second);
        c.start();
        leaveScreen();
        ASSERT_TRUE(waitFor([&] { return !BackupTransfer::running(); }));
        ASSERT_TRUE(support::waitForBackgroundWork());
        support::drainMainLoop();
        ui::EventInjector::settle();
        EXPECT_EQ(topAlert() ? topAlert()->title() + " / " + topAlert()->message() : std::string(), c.told);
        EXPECT_EQ(backupsStored() - storedBefore, c.stored);
        EXPECT_EQ(restoresPosted - restoresBefore, c.restores);
        EXPECT_FALSE(fs::exists(library() / BackupRestoreController::kTemporaryBackupName));
        settings_test::dismissAlerts();
    }
}

// A screen made while a transfer of an earlier visit runs shows it (the row's spinner; the
// overlay over a backup) and starts no second one, by any row; it is told the end in the place of
// the screen that went: the backup's "Färdig!", the listing's chooser.
TEST_F(BackupRestoreTest, AScreenMadeWhileATransferRunsShowsItAndStartsNoOther)
{
    link();
    screen->viewDidAppear(false);
    addTransaction("Kvar");
    service.putFile(kBackupPath, "a backup");
    auto tryEveryRow = [this] {
        for (std::size_t row : { 0u, 1u })
            screen->tableViewDidSelectRowAtIndexPath(*screen->myTableView(), ui::IndexPath(1, row));
    };

    // A backup.
    service.injectFault("/1/files_put/", Fault::Slow);
    chooseRow(0);
    leaveScreen();
    enterScreenAgain();
    EXPECT_EQ(rows(), "[ 0] Koppla från DropBox[Backup 20] Skapa backup (spinner) Återställ backup >");
    EXPECT_EQ(screen->HUD()->labelText(), "Skapar säkerhetskopia");
    EXPECT_EQ(window->hitTest({ 30, 42 }, nullptr), screen->HUD().get()) << "the overlay lies over the back button";
    tryEveryRow();
    ASSERT_TRUE(waitFor([&] { return !screen->backupActivityView()->isAnimating(); }));
    EXPECT_EQ(topAlert(), nullptr) << topAlert()->message();
    EXPECT_EQ(screen->HUD()->detailsLabelText(), "Färdig!");
    EXPECT_EQ(requestsTo("/1/files_put/"), 1);
    EXPECT_EQ(requestsTo("/1/files/"), 0);
    EXPECT_TRUE(service.file("/Ulvenka/ulvenka_20261212_1200 (1).kx"));
    ASSERT_TRUE(support::waitForBackgroundWork());
    EXPECT_FALSE(fs::exists(library() / BackupRestoreController::kTemporaryBackupName));

    // The listing for a restore.
    ASSERT_TRUE(waitFor([&] { return screen->HUD()->alpha() == 0; }));
    service.injectFault("/1/metadata/", Fault::Slow);
    chooseRow(1);
    leaveScreen();
    enterScreenAgain();
    EXPECT_EQ(rows(), "[ 0] Koppla från DropBox[Backup 20] Skapa backup Återställ backup (spinner)");
    tryEveryRow();
    ASSERT_TRUE(waitFor([&] { return chooser() != nullptr; }));
    EXPECT_EQ(chooser()->backupList().size(), 2u);
    EXPECT_EQ(requestsTo("/1/files_put/"), 1);
    EXPECT_EQ(topAlert(), nullptr);
}

// The one transfer is held where every way to start one goes through: while a listing runs, a
// backup, a second listing and a download each start nothing, whoever asks.
TEST_F(BackupRestoreTest, NoTransferStartsWhileOneRuns)
{
    link();
    screen->viewDidAppear(false);
    service.putFile(kBackupPath, "a backup");
    service.injectFault("/1/metadata/", Fault::Slow);
    chooseRow(1);
    const auto first = BackupTransfer::running();
    ASSERT_TRUE(first);
    auto client = screen->myRestClient();
    EXPECT_EQ(BackupTransfer::startBackup(client, "/Ulvenka", "ulvenka_annan.kx", {}), nullptr);
    EXPECT_EQ(BackupTransfer::startListing(client, "/Ulvenka", {}), nullptr);
    EXPECT_EQ(BackupTransfer::startDownload(client, kBackupPath, (library() / "annan.kx").string(), {}), nullptr);
    EXPECT_EQ(BackupTransfer::running(), first);
    ASSERT_TRUE(waitFor([&] { return chooser() != nullptr; }));
    EXPECT_EQ(BackupTransfer::running(), nullptr);
    EXPECT_EQ(requestsTo("/1/files_put/"), 0);
    EXPECT_FALSE(fs::exists(library() / "annan.kx"));
}

// The quit takes the interface down first; a transfer still running then ends unheard: its
// requests are cancelled and a backup's copy goes.
TEST_F(BackupRestoreTest, AQuitEndsARunningTransferUnheard)
{
    link();
    screen->viewDidAppear(false);
    addTransaction("Kvar");
    service.injectFault("/1/files_put/", Fault::Slow);
    tapRow(1, 0);
    ASSERT_TRUE(support::runMainLoopUntil([&] { return screen->HUD()->detailsLabelText().has_value(); }));
    auto client = screen->myRestClient();
    leaveScreen();
    ns::NotificationCenter::defaultCenter().post(ui::Application::kWillTerminateNotification);
    EXPECT_EQ(BackupTransfer::running(), nullptr);
    EXPECT_EQ(client->requestCount(), 0u);
    ASSERT_TRUE(support::waitForBackgroundWork());
    support::drainMainLoop();
    EXPECT_EQ(topAlert(), nullptr) << topAlert()->message();
    EXPECT_FALSE(fs::exists(library() / BackupRestoreController::kTemporaryBackupName));
}

// The service stores each upload and its connection closes before the reply, twice in a row: each
// backup is stored once (not again under "(1)") and the user is told it is done.
TEST_F(BackupRestoreTest, ABackupWhoseReplyIsLostIsStoredOnceAndToldDone)
{
    link();
    screen->viewDidAppear(false);
    addTransaction("Kvar");
    const std::vector<std::set<std::string>> expected { { "ulvenka_20261212_1200.kx" },
        { "ulvenka_20261212_1200.kx", "ulvenka_20261212_1200 (1).kx" } };
    for (const auto& files : expected) {
        SCOPED_TRACE(files.size() == 1 ? "the first backup" : "the second backup");
        service.injectFault("/1/files_put/", Fault::ReplyLost);
        tapRow(1, 0);
        ASSERT_TRUE(waitFor([&] { return !screen->backupActivityView()->isAnimating(); }));
        EXPECT_EQ(topAlert(), nullptr) << topAlert()->message();
        EXPECT_EQ(screen->HUD()->detailsLabelText(), "Färdig!");
        std::set<std::string> stored;
        for (const auto& name : { "ulvenka_20261212_1200.kx", "ulvenka_20261212_1200 (1).kx", "ulvenka_20261212_1200 (2).kx" }) {
            if (service.file(std::string(kFolder) + "/" + name))
                stored.insert(name);
        }
        EXPECT_EQ(stored, files);
        auto requests = service.requests();
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.path.starts_with("/1/files_put/"); }),
            static_cast<std::ptrdiff_t>(files.size()));
    }
}

// A first backup finds its folder missing and makes it, a second one finds it there: both are
// what a backup expects, so the console stays quiet.
TEST_F(BackupRestoreTest, AFirstAndASecondBackupWriteNoWarnings)
{
    std::vector<std::string> cloudLines;
    DBLogSetCallback([&](int, const std::string& line) { cloudLines.push_back(line); });
    ns::Log::Capture logged;
    link();
    screen->viewDidAppear(false);
    addTransaction("Kvar");
    for (int backup = 0; backup < 2; ++backup) {
        tapRow(1, 0);
        ASSERT_TRUE(waitFor([&] { return !screen->backupActivityView()->isAnimating(); }));
        EXPECT_EQ(topAlert(), nullptr);
    }
    DBLogSetCallback(nullptr);
    EXPECT_TRUE(service.file("/Ulvenka/ulvenka_20261212_1200 (1).kx"));
    EXPECT_EQ(cloudLines, std::vector<std::string> {});
    EXPECT_EQ(logged.lines(), std::vector<std::string> {});
}

// Counts, while it lives, what SQLite writes to files on the backup's copying thread.
class CopyWrites {
public:
    CopyWrites()
    {
        counted() = 0;
        auto* vfs = sqlite3_vfs_find("unix");
        vfs->xSetSystemCall(vfs, "write", reinterpret_cast<sqlite3_syscall_ptr>(&CopyWrites::write));
        vfs->xSetSystemCall(vfs, "pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&CopyWrites::pwrite));
        vfs->xSetSystemCall(vfs, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&CopyWrites::pwrite64));
    }
    ~CopyWrites()
    {
        auto* vfs = sqlite3_vfs_find("unix");
        vfs->xSetSystemCall(vfs, nullptr, nullptr);
    }
    CopyWrites(const CopyWrites&) = delete;
    CopyWrites& operator=(const CopyWrites&) = delete;
    [[nodiscard]] int count() const { return counted().load(); }

private:
    static std::atomic<int>& counted()
    {
        static std::atomic<int> s_counted { 0 };
        return s_counted;
    }
    static void note()
    {
        char name[16] {};
        if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && std::string_view(name) == "BackupCopy")
            ++counted();
    }
    static ssize_t write(int fd, const void* data, size_t size)
    {
        note();
        return ::write(fd, data, size);
    }
    static ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
    {
        note();
        return ::pwrite(fd, data, size, offset);
    }
    static ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset)
    {
        note();
        return ::pwrite64(fd, data, size, offset);
    }
};

// A backup whose copy starts as the quit begins stops before it writes a page: its copy of the
// store asks the task's token between its steps (a copy that did not would keep the quit waiting
// for as long as a large store takes to copy, or for ever on a store it waits to read).
TEST_F(BackupRestoreTest, TheBackupsCopyStopsAtTheQuit)
{
    link();
    addTransaction("Kvar");
    screen->viewDidAppear(false);
    ASSERT_TRUE(support::waitForBackgroundWork());
    {
        CopyWrites writes;
        ns::BackgroundTask::cancelAll();
        tapRow(1, 0);
        ASSERT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
        ns::BackgroundTask::reopen();
        EXPECT_EQ(writes.count(), 0) << "the copy went on after the quit began";
    }
    EXPECT_FALSE(fs::exists(library() / BackupRestoreController::kTemporaryBackupName));
    EXPECT_FALSE(fs::exists(library() / (std::string(BackupRestoreController::kTemporaryBackupName) + ".partial")));
}

TEST_F(BackupRestoreTest, AFailedUploadLeavesNoCopyBehind)
{
    struct Case {
        const char* name;
        Fault fault;
    };
    const Case cases[] = {
        { "a 401", Fault::Unauthorized },
        { "a 403", Fault::Forbidden },
        { "a 500", Fault::ServerError },
        { "the connection dropped, nothing stored", Fault::Dropped },
    };
    link();
    addTransaction("Kvar");
    screen->viewDidAppear(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings_test::dismissAlerts();
        service.injectFault("/1/files_put/", c.fault);
        tapRow(1, 0);
        ASSERT_TRUE(waitForAlert());
        EXPECT_EQ(topAlert()->message(), "Det gick inte att ladda upp säkerhetskopian till DropBox.");
        ASSERT_TRUE(support::waitForBackgroundWork());
        EXPECT_FALSE(fs::exists(library() / BackupRestoreController::kTemporaryBackupName));
    }
}

// The removal of an uploaded copy runs in the background and may come late: held until the next
// backup has made its copy under the same name, it must leave that copy.
TEST_F(BackupRestoreTest, ALateRemovalOfAnUploadedCopyLeavesTheNextBackupsCopy)
{
    // The first removal waits for `release`; the second one (the next backup's own) waits until
    // the test has looked at the copy the first one left.
    std::promise<void> release;
    std::promise<void> looked;
    std::promise<void> firstRemovalDone;
    std::shared_future<void> released = release.get_future().share();
    std::shared_future<void> lookedAt = looked.get_future().share();
    auto firstRemovalEnded = firstRemovalDone.get_future();
    std::atomic<int> removals { 0 };
    BackupTransferTestAccess::setCopyRemovalWrapper([&, released, lookedAt](const std::function<void()>& removal) {
        if (removals++ == 0) {
            released.wait();
            removal();
            firstRemovalDone.set_value();
        } else {
            lookedAt.wait();
            removal();
        }
    });
    bool releasedYet = false;
    bool lookedYet = false;
    auto releaseOnce = [&] {
        if (!std::exchange(releasedYet, true))
            release.set_value();
    };
    auto lookedOnce = [&] {
        if (!std::exchange(lookedYet, true))
            looked.set_value();
    };
    // Whatever fails below, the held removals may not hang the test's end.
    struct Finally {
        std::function<void()> run;
        ~Finally() { run(); }
    } finally { [&] {
        releaseOnce();
        lookedOnce();
        EXPECT_TRUE(support::waitForBackgroundWork());
        BackupTransferTestAccess::setCopyRemovalWrapper(nullptr);
    } };

    link();
    screen->viewDidAppear(false);
    addTransaction("Första");
    tapRow(1, 0);
    ASSERT_TRUE(waitFor([&] { return !screen->backupActivityView()->isAnimating(); }));
    ASSERT_TRUE(support::runMainLoopUntil([&] { return removals.load() == 1; })) << "the first copy's removal is held";
    addTransaction("Andra");
    tapRow(1, 0);
    const auto copy = library() / BackupRestoreController::kTemporaryBackupName;
    ASSERT_TRUE(support::runMainLoopUntil([&] { return readStore(copy).titles.count("Andra") == 1; })) << "the second copy is made";

    // Now the first removal runs, to its end.
    releaseOnce();
    firstRemovalEnded.wait();
    EXPECT_EQ(readStore(copy).titles, (std::set<std::string> { "Första", "Andra" }));
    lookedOnce();

    ASSERT_TRUE(waitFor([&] { return !screen->backupActivityView()->isAnimating(); }));
    EXPECT_EQ(topAlert(), nullptr);
    auto second = service.file("/Ulvenka/ulvenka_20261212_1200 (1).kx");
    ASSERT_TRUE(second);
    EXPECT_EQ(readStore(home.writeFile("uploaded.sqlite", *second)).titles, (std::set<std::string> { "Första", "Andra" }));
    ASSERT_TRUE(support::waitForBackgroundWork());
    EXPECT_EQ(removals.load(), 2);
    EXPECT_FALSE(fs::exists(copy)) << "the second copy goes once its own upload is done";
}

TEST_F(BackupRestoreTest, FailuresSayWhatFailedAndLeaveTheStoreAlone)
{
    struct Case {
        const char* name;
        std::function<void(FakeCloudService&)> prepare;
        std::function<void()> act;
        std::string message;
        bool fullDisk = false; // the Library's disk is full while it runs
    };
    auto backup = [this] { tapRow(1, 0); };
    auto restore = [this] { restoreFirstBackup(); };
    // In this order: the upload creates the folder, the downloads need a file in it.
    const Case cases[] = {
        { "no backup folder on the service", [](FakeCloudService&) {}, [this] { tapRow(1, 1); },
            "Det finns inga säkerhetskopior i DropBox-mappen \"Ulvenka\"." },
        // Asked without a hash, "not modified" gives no listing; the transfer ends, so the next
        // cases can start theirs.
        { "a listing answered \"not modified\"", [](FakeCloudService& s) { s.injectFault("/1/metadata/", Fault::NotModified); },
            [this] { tapRow(1, 1); }, "Det finns inga säkerhetskopior i DropBox-mappen \"Ulvenka\"." },
        { "a 500 on the upload", [](FakeCloudService& s) { s.injectFault("/1/files_put/", Fault::ServerError); }, backup,
            "Det gick inte att ladda upp säkerhetskopian till DropBox." },
        { "a full disk under the backup's copy", [](FakeCloudService&) {}, backup,
            "Disken där mappen \"" + library().string()
                + "\" ligger är full. Säkerhetskopian kunde inte skapas; frigör utrymme och försök igen.",
            true },
        { "a cut download",
            [](FakeCloudService& s) {
                s.putFile(kBackupPath, std::string(200000, 'x'));
                s.injectFault("/1/files/", Fault::CutConnection);
            },
            restore, "Det gick inte att hämta säkerhetskopian från DropBox." },
        { "a download refused by the service", [](FakeCloudService& s) { s.injectFault("/1/files/", Fault::ServerError); }, restore,
            "Det gick inte att hämta säkerhetskopian från DropBox." },
    };
    link();
    addTransaction("Kvar");
    screen->viewDidAppear(false);
    const auto storeBefore = readStore(CoreDataTools::databaseFilePath()).titles;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings_test::dismissAlerts();
        c.prepare(service);
        auto libraryBefore = filesIn(library());
        {
            std::optional<support::FailingFileSystem> full;
            if (c.fullDisk)
                full.emplace(library().string(), ENOSPC);
            c.act();
            ASSERT_TRUE(waitForAlert());
        }
        // No scratch file outlives the operation (the copy of a failed upload goes in the background).
        ASSERT_TRUE(support::waitForBackgroundWork());
        EXPECT_EQ(topAlert()->title() + " / " + topAlert()->message() + " / " + topAlert()->buttonTitleAtIndex(0),
            std::string("Fel! / ") + c.message + " / Ok");
        EXPECT_EQ(screen->HUD()->alpha(), 0);
        EXPECT_FALSE(screen->backupActivityView()->isAnimating());
        EXPECT_FALSE(screen->restoreActivityView()->isAnimating());
        EXPECT_EQ(restoresPosted, 0);
        EXPECT_EQ(filesIn(library()), libraryBefore);
        EXPECT_EQ(navigation->topViewController(), screen.get());
        EXPECT_EQ(readStore(CoreDataTools::databaseFilePath()).titles, storeBefore);
    }
}

// A download that the cloud client could not write to the disk is not the service's failure: the
// user is told that the disk is full, and where.
TEST_F(BackupRestoreTest, ADownloadThatFillsTheDiskNamesTheDisk)
{
    link();
    screen->viewDidAppear(false);
    auto client = DBRestClient::initWithSession(session);
    screen->restClientLoadFileFailedWithError(*client,
        ns::Error(DBErrorDomain, DBErrorInsufficientDiskSpace,
            { { "path", ns::Value(kBackupPath) }, { "destinationPath", ns::Value(CoreDataTools::databaseTemporaryFilePath()) } }));
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(topAlert()->message(),
        "Disken där mappen \"" + library().string()
            + "\" ligger är full. Säkerhetskopian kunde inte hämtas och databasen är orörd; frigör utrymme och försök igen.");
    EXPECT_EQ(restoresPosted, 0);
}

TEST_F(BackupRestoreTest, RestoreListsTheFoldersBackupsAndHandsTheDownloadToTheShell)
{
    link();
    screen->viewDidAppear(false);
    // An empty folder still opens the chooser.
    service.putFile("/Ulvenka/d.kx/inside.kx", "a folder's file");
    tapRow(1, 1);
    ASSERT_TRUE(waitFor([&] { return chooser() != nullptr; }));
    EXPECT_TRUE(chooser()->backupList().empty());
    EXPECT_FALSE(screen->isRestore());
    navigation->popViewControllerAnimated(false);
    ui::EventInjector::settle();
    EXPECT_EQ(rows(), "[ 0] Koppla från DropBox[Backup 20] Skapa backup Återställ backup >");

    service.putFile("/Ulvenka/ulvenka_20261207_0900.kx", "older");
    service.putFile("/Ulvenka/ulvenka_20261208_1405.kx", "the one");
    service.putFile("/Ulvenka/notes.txt", "not a backup");
    tapRow(1, 1);
    ASSERT_TRUE(waitFor([&] { return chooser() != nullptr; }));
    std::vector<std::string> offered;
    for (const auto& entry : chooser()->backupList())
        offered.push_back(entry.path + " " + entry.size);
    EXPECT_EQ(offered,
        (std::vector<std::string> { "/ulvenka/ulvenka_20261208_1405.kx 7 bytes", "/ulvenka/ulvenka_20261207_0900.kx 5 bytes" }));

    chooser()->tableViewDidSelectRowAtIndexPath(*chooser()->myTableView(), ui::IndexPath(0, 0));
    ui::EventInjector::settle();
    settings_test::answer(1);
    EXPECT_EQ(screen->HUD()->labelText(), "Återställer från backup");
    ASSERT_TRUE(waitFor([&] { return restoresPosted > 0; }));
    EXPECT_EQ(restoresPosted, 1);
    EXPECT_EQ(home.readFile("Library/" + fs::path(CoreDataTools::databaseTemporaryFilePath()).filename().string()), "the one");
    EXPECT_NE(screen->HUD()->superview(), window.get()) << "the overlay does not stay over the new interface";
}

TEST_F(BackupRestoreTest, OnlyKxFilesAreOffered)
{
    auto listing = DBMetadata::initWithDictionary(ns::Value(ns::Value::Dictionary {
        { "path", ns::Value("/Ulvenka") },
        { "is_dir", ns::Value(true) },
        { "contents",
            ns::Value(ns::Value::Array {
                ns::Value(ns::Value::Dictionary { { "path", ns::Value("/Ulvenka/a.KX") }, { "size", ns::Value("1 KB") } }),
                ns::Value(ns::Value::Dictionary { { "path", ns::Value("/Ulvenka/b.kx") }, { "size", ns::Value("2 KB") } }),
                ns::Value(ns::Value::Dictionary { { "path", ns::Value("/Ulvenka/c.txt") } }),
                ns::Value(ns::Value::Dictionary { { "path", ns::Value("/Ulvenka/kx") } }),
                ns::Value(ns::Value::Dictionary { { "path", ns::Value("/Ulvenka/d.kx") }, { "is_dir", ns::Value(true) } }),
            }) },
    }));
    ASSERT_TRUE(listing);
    std::vector<std::string> offered;
    for (const auto& entry : BackupRestoreController::backupEntries(*listing))
        offered.push_back(entry.fileName + " " + entry.size);
    EXPECT_EQ(offered, (std::vector<std::string> { "a.KX 1 KB", "b.kx 2 KB" }));
}

TEST_F(BackupRestoreTest, ANewlyLinkedUserGetsANewClient)
{
    link();
    auto first = screen->myRestClient();
    ASSERT_TRUE(first);
    EXPECT_EQ(screen->myRestClient(), first);
    session->unlinkAll();
    session->updateAccessToken("at-777", "as-777", "777");
    auto second = screen->myRestClient();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->userId(), "777");
    EXPECT_EQ(first->delegate(), nullptr);
}

} // namespace
