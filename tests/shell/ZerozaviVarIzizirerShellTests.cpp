// The whole application on the headless host, on a fresh home: start-up, lock, recurring
// generation behind the overlay, migration, restore, and the failure paths around them.

#include <gtest/gtest.h>

#include <coredata/FetchRequest.h>
#include <coredata/ManagedObjectContext.h>
#include <coredata/ManagedObjectModel.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <data/CommonTools.h>
#include <data/CoreDataTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/NotificationNames.h>
#include <data/RecurringEvent.h>
#include <foundation/Calendar.h>
#include <foundation/Clock.h>
#include <foundation/Log.h>
#include <foundation/NotificationCenter.h>
#include <foundation/Paths.h>
#include <foundation/PropertyList.h>
#include <foundation/RunLoop.h>
#include <foundation/Thread.h>
#include <foundation/UserDefaults.h>
#include <graphics/Image.h>
#include <host/HeadlessHost.h>
#include <settings/SettingsViewController.h>
#include <shell/ApplicationLock.h>
#include <shell/LandscapeReport.h>
#include <shell/MBProgressHUD.h>
#include <shell/MigrationView.h>
#include <shell/PasswordProtectionController.h>
#include <shell/RootViewController.h>
#include <shell/ZerozaviVarIzizirerShell.h>
#include <support/FailingFileSystem.h>
#include <support/LaterVersionStore.h>
#include <support/LocalDates.h>
#include <support/MainLoop.h>
#include <support/PlatformTest.h>
#include <support/RefusedReads.h>
#include <uikit/ActionSheet.h>
#include <uikit/AlertView.h>
#include <uikit/Application.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Button.h>
#include <uikit/InputViewHost.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/TextField.h>
#include <uikit/Window.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <set>
#include <thread>

#include <sys/stat.h>

// Reaches the delegate's recurring worker hook: a test holds the worker at a generated date.
class ZerozaviVarIzizirerShellTestAccess {
public:
    static void setGenerationObserver(ZerozaviVarIzizirerShell::GenerationObserver observer)
    {
        ZerozaviVarIzizirerShell::setGenerationObserver(std::move(observer));
    }
};

namespace {

namespace fs = std::filesystem;

std::string modelPath(const std::string& file) { return std::string(ULVENKA_SOURCE_DIR) + "/resources/Zodozozo.momd/" + file; }

// A store file made with a model version of our choice, holding one account.
void makeStore(const std::string& path, const std::string& accountTitle, const std::string& version)
{
    auto model = cd::ManagedObjectModel::initWithContentsOfURL(modelPath(version));
    ASSERT_TRUE(model.ok());
    auto coordinator = cd::PersistentStoreCoordinator::create(model.value());
    ASSERT_TRUE(coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, path, {}).ok());
    auto context = cd::ManagedObjectContext::create();
    context->setPersistentStoreCoordinator(coordinator);
    context->insertNewObjectForEntityForName("KxAccount")->setValue(ns::Value(accountTitle), "title");
    ASSERT_TRUE(context->save().ok());
    (void)coordinator->removePersistentStore();
}

class ShellAppTest : public support::PlatformTest {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ns::UserDefaults::resetStandardUserDefaults();
        ui::Application::resetForTesting();
        host = std::make_unique<host::HeadlessHost>([] { return ZerozaviVarIzizirerShell::createShared(); });
    }

    void TearDown() override
    {
        ZerozaviVarIzizirerShellTestAccess::setGenerationObserver({});
        PasswordProtectionController::setVibrationObserver({});
        host->settle(30);
        // Alerts live in windows of their own, beyond the application's reset.
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        host->settle(5);
        host.reset();
        ZerozaviVarIzizirer::setSharedDelegate(nullptr);
        ui::Application::resetForTesting();
        ns::UserDefaults::resetStandardUserDefaults();
    }

    void start()
    {
        host->launch();
        ASSERT_TRUE(host->settle(30));
        shell = ZerozaviVarIzizirerShell::shared();
        ASSERT_TRUE(shell);
    }

    static void setPassword(const std::string& code)
    {
        auto& defaults = ns::UserDefaults::standardUserDefaults();
        defaults.setBool("passwordSwitch", true);
        defaults.setObject("password", ns::Value(code));
        defaults.setObject("passwordEmail", ns::Value("anna+kod@exempel.se"));
        defaults.synchronize();
    }

    PasswordProtectionController* lockScreen() const
    {
        if (!shell || !shell->passwordLock())
            return nullptr;
        return dynamic_cast<PasswordProtectionController*>(shell->passwordLock()->passwordScreen());
    }

    std::vector<std::string> accountTitles() const
    {
        std::vector<std::string> titles;
        auto accounts = DataAccess::init()->getAccounts();
        for (const auto& account : accounts.value_or(std::vector<std::shared_ptr<KxAccount>> {}))
            titles.push_back(account->title().value_or(""));
        return titles;
    }

    std::vector<ns::Date> generatedDates() const
    {
        std::vector<ns::Date> dates;
        for (const auto& expense : DataAccess::init()->getAllTransactions().value_or(std::vector<std::shared_ptr<Expense>> {}))
            if (expense->recurringEvent())
                dates.push_back(*expense->date());
        std::sort(dates.begin(), dates.end());
        return dates;
    }

    std::shared_ptr<ExpenseCategory> someSubCategory() const
    {
        for (const auto& parent : DataAccess::init()->getParentCategories(false).value_or(std::vector<std::shared_ptr<ExpenseCategory>> {}))
            for (const auto& sub : parent->subCategories())
                return sub;
        return nullptr;
    }

    static std::string library(const std::string& name) { return CommonTools::applicationLibraryDirectory() + "/" + name; }

    // Ends the running application and starts over on an empty home, not yet launched.
    void startOverOnAnEmptyHome() { startOver(true); }

    // Ends the running application and starts over, on the same home or an empty one.
    void startOver(bool emptyHome)
    {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        host->terminate();
        host.reset();
        shell.reset();
        ZerozaviVarIzizirer::setSharedDelegate(nullptr);
        ns::UserDefaults::resetStandardUserDefaults();
        ui::Application::resetForTesting();
        for (const char* folder : { "Library", "Documents" }) {
            if (emptyHome)
                fs::remove_all(home / folder);
        }
        host = std::make_unique<host::HeadlessHost>([] { return ZerozaviVarIzizirerShell::createShared(); });
    }

    static std::size_t categoryCount()
    {
        auto categories = DataAccess::init()->managedObjectContext()->executeFetchRequest(cd::FetchRequest("ExpenseCategory"));
        return categories.ok() ? categories.value().size() : 0;
    }

    std::unique_ptr<host::HeadlessHost> host;
    std::shared_ptr<ZerozaviVarIzizirerShell> shell;
};

TEST_F(ShellAppTest, FirstStartSeedsTheStoreAndShowsTheOverviewTab)
{
    start();
    EXPECT_TRUE(shell->isFirstStart());
    EXPECT_TRUE(fs::exists(CoreDataTools::databaseFilePath()));
    EXPECT_EQ(accountTitles().size(), 1u);
    EXPECT_TRUE(DataAccess::init()->getTransferCategory());
    EXPECT_GT(DataAccess::init()->getParentCategories(false).value_or(std::vector<std::shared_ptr<ExpenseCategory>> {}).size(), 3u);
    ASSERT_TRUE(shell->rootController());
    EXPECT_EQ(shell->rootController()->selectedIndex(), 0);
    EXPECT_NE(host->tree().find("*Översikt | Transaktioner | Återkommande | Kategorier | Inställningar"), std::string::npos)
        << host->tree();
    EXPECT_TRUE(CommonTools::isYearGeneration()) << "first-start defaults";

    // Coming back seeds nothing again and keeps the one interface.
    auto root = shell->rootController();
    host->background();
    host->foreground();
    ASSERT_TRUE(host->settle(30));
    EXPECT_EQ(shell->rootController(), root);
    EXPECT_EQ(accountTitles().size(), 1u);
}

TEST_F(ShellAppTest, EachStartIsCountedOnDiskOnceWhileTheApplicationRuns)
{
    auto countOnDisk = [] {
        auto stored = ns::PropertyList::read(ns::UserDefaults::standardUserDefaults().path());
        if (!stored.ok() || !stored.value().isDictionary())
            return std::int64_t { -1 };
        const ns::Value* count = stored.value().asDictionary().find("AppStartCount");
        return count ? count->toInteger() : std::int64_t { 0 };
    };
    for (int launch = 1; launch <= 3; ++launch) {
        SCOPED_TRACE(launch);
        if (launch > 1) {
            host->terminate();
            shell.reset();
            ns::UserDefaults::resetStandardUserDefaults();
            ui::Application::resetForTesting();
            host = std::make_unique<host::HeadlessHost>([] { return ZerozaviVarIzizirerShell::createShared(); });
        }
        start();
        EXPECT_EQ(shell->isFirstStart(), launch == 1);
        // Written beside the launch, not left for the exit: the file shows it while the
        // application runs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (countOnDisk() != launch && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(countOnDisk(), launch);
    }
}

TEST_F(ShellAppTest, PasswordLocksOnBackgroundAndAWrongCodeVibratesAndShowsTheReminderButton)
{
    setPassword("1234");
    int vibrations = 0;
    PasswordProtectionController::setVibrationObserver([&] { ++vibrations; });
    start();
    ASSERT_TRUE(lockScreen()) << "locked at start";
    EXPECT_TRUE(lockScreen()->passwordField()->isFirstResponder()) << host->tree();
    EXPECT_TRUE(CommonTools::isLocked());
    host->type("1234");
    ASSERT_TRUE(host->settle(10));
    EXPECT_FALSE(lockScreen());
    EXPECT_FALSE(CommonTools::isLocked());

    host->background();
    host->foreground();
    ASSERT_TRUE(host->settle(10));
    auto* lock = lockScreen();
    ASSERT_TRUE(lock) << "locked again after the background";
    host->type("9");
    host->key(ui::Key::Backspace);
    host->type("99999");
    EXPECT_EQ(lock->enteredDigitCount(), 4u) << "a fifth digit is refused";
    host->wait(0.1);
    EXPECT_EQ(vibrations, 0);
    host->wait(0.3);
    EXPECT_EQ(vibrations, 1);
    EXPECT_EQ(lock->enteredDigitCount(), 0u);
    EXPECT_DOUBLE_EQ(lock->forgotButton()->alpha(), 1.0);
    EXPECT_DOUBLE_EQ(lock->forgotButton()->frame().origin.y, 195.0);
    EXPECT_TRUE(lockScreen());

    host->type("1234");
    ASSERT_TRUE(host->settle(10));
    EXPECT_FALSE(lockScreen());
}

TEST_F(ShellAppTest, AfterTheLockTheOverlayStillLiesAboveTheTabs)
{
    setPassword("1234");
    start();
    ASSERT_TRUE(lockScreen());
    host->type("1234");
    ASSERT_TRUE(host->settle(10));
    ASSERT_FALSE(lockScreen());
    // The tabs come back where they were, under the application's overlay (else a shown
    // overlay would lie hidden behind them).
    const auto& windowViews = shell->window()->subviews();
    auto indexOf = [&](const ui::View* view) {
        return std::find_if(windowViews.begin(), windowViews.end(), [&](const auto& v) { return v.get() == view; }) - windowViews.begin();
    };
    ASSERT_TRUE(shell->HUD());
    EXPECT_LT(indexOf(shell->rootController()->view().get()), indexOf(shell->HUD().get())) << host->tree();
}

TEST_F(ShellAppTest, ComingBackKeepsTheOpenNewTransactionFormAndOpensNoSecond)
{
    ns::UserDefaults::standardUserDefaults().setBool("newExpenseOnStart", true);
    int made = 0;
    RootViewController::setNewTransactionFactory([&made] {
        ++made;
        auto form = ui::ViewController::create();
        form->view()->addSubview(ui::TextField::create({ 10, 80, 300, 31 }));
        return form;
    });
    start();
    ASSERT_TRUE(shell->rootController()->presentedViewController());
    auto* form = shell->rootController()->presentedViewController();
    host->background();
    host->foreground();
    ASSERT_TRUE(host->settle(10));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(shell->rootController()->presentedViewController(), form);
    EXPECT_FALSE(form->presentedViewController()) << "nothing stacked over the open form";
    RootViewController::setNewTransactionFactory({});
}

namespace {

// A form as the entry screens make it: a text field that gives up the keyboard when the
// application resigns active, and "Avbryt" on Escape, which closes the form.
struct FakeForm {
    std::shared_ptr<ui::ViewController> screen = ui::ViewController::create();
    std::shared_ptr<ui::TextField> field = ui::TextField::create({ 10, 80, 300, 31 });
    ns::NotificationCenter::Token resigning;

    FakeForm()
    {
        screen->view()->addSubview(field);
        resigning = ns::NotificationCenter::defaultCenter().addObserver(notification_names::kResignActive, nullptr,
            [field = field](const ns::Notification&) { field->resignFirstResponder(); });
        std::weak_ptr<ui::ViewController> weak = screen;
        auto cancel = ui::BarButtonItem::create("Avbryt", ui::BarButtonItemStyle::Bordered, [weak](ui::BarButtonItem&) {
            if (auto form = weak.lock())
                form->dismissViewControllerAnimated(false);
        });
        cancel->setKeyEquivalent(ui::Key::Escape);
        screen->navigationItem()->setLeftBarButtonItem(cancel);
    }
};

// The front-most window shown, the keyboard's panel aside (which lies over the window it serves).
ui::Window* frontWindow()
{
    auto& application = ui::Application::sharedApplication();
    auto windows = application.visibleWindowsBackToFront();
    std::erase(windows, application.inputViewHost().panelWindow());
    return windows.empty() ? nullptr : windows.back();
}

void leaveByAWindowSwitch() { ui::Application::sharedApplication().resignActive(); }
void comeBackByAWindowSwitch() { ui::Application::sharedApplication().becomeActive(); }

// The application with the lock on, unlocked, a form open over the tabs.
class LockOverFormTest : public ShellAppTest {
protected:
    void TearDown() override
    {
        ShellAppTest::TearDown();
        RootViewController::setNewTransactionFactory({});
    }

    void openTheFormPastTheLock()
    {
        RootViewController::setNewTransactionFactory([this] { return form.screen; });
        setPassword("1234");
        start();
        host->type("1234");
        ASSERT_TRUE(host->settle(10));
        shell->rootController()->addNewTransaction();
        ASSERT_TRUE(host->settle(10));
    }

    FakeForm form;
};

} // namespace

// The lock covers what is open and gives it back after the code: a form being filled in stays
// with what was typed, no key reaches it while the lock is up (Escape would close it), and after
// the code the keyboard is back in its field. Leaving by a window switch or by the background.
TEST_F(LockOverFormTest, TheLockCoversWhatIsOpenAndGivesItBackAfterTheCode)
{
    ASSERT_NO_FATAL_FAILURE(openTheFormPastTheLock());
    auto* presented = shell->rootController()->presentedViewController();
    ASSERT_TRUE(presented);
    ASSERT_TRUE(form.field->becomeFirstResponder());
    host->type("Hyra");

    struct Case {
        const char* name;
        std::function<void()> leave;
        std::function<void()> comeBack;
    };
    const Case cases[] = {
        { "a window switch", leaveByAWindowSwitch, comeBackByAWindowSwitch },
        { "the background", [this] { host->background(); }, [this] { host->foreground(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.leave();
        c.comeBack();
        ASSERT_TRUE(host->settle(10));
        ASSERT_TRUE(lockScreen());
        EXPECT_EQ(shell->rootController()->presentedViewController(), presented) << "the form stays under the lock";
        EXPECT_EQ(ui::Application::sharedApplication().keyWindow(), lockScreen()->view()->window());
        EXPECT_EQ(frontWindow(), lockScreen()->view()->window()) << "the lock in front of every window";
        host->key(ui::Key::Escape);
        host->key(ui::Key::Save);
        host->type("1234");
        ASSERT_TRUE(host->settle(10));
        EXPECT_FALSE(lockScreen());
        EXPECT_EQ(shell->rootController()->presentedViewController(), presented) << host->tree();
        EXPECT_EQ(form.field->text(), "Hyra");
        EXPECT_TRUE(form.field->isFirstResponder()) << "the keyboard back in the field";
        EXPECT_EQ(ui::Application::sharedApplication().keyWindow(), shell->window().get());
    }
    host->type(" maj");
    EXPECT_EQ(form.field->text(), "Hyra maj");
}

// What is in front when the lock comes (an action sheet, an alert) stays, behind the lock, and
// keeps no key from it, nor does an alert that comes under the lock, which waits for the code and
// then comes first. What ends by itself meanwhile (a form that closes, as the mail does when it
// has been sent) goes under the lock, which stays.
TEST_F(LockOverFormTest, SheetsAlertsAndScreensUnderTheLockStayBehindIt)
{
    ASSERT_NO_FATAL_FAILURE(openTheFormPastTheLock());
    auto sheet = ui::ActionSheet::create({}, {}, "Avbryt", "Radera utkast", { "Spara utkast" });
    sheet->showInView(form.screen->view().get());
    auto alert = ui::AlertView::create("Radera?", "Allt raderas.", {}, "Avbryt", { "Radera" });
    alert->show();
    ASSERT_TRUE(host->settle(10));

    leaveByAWindowSwitch();
    comeBackByAWindowSwitch();
    ASSERT_TRUE(host->settle(10));
    ASSERT_TRUE(lockScreen());
    ui::Window* lockWindow = lockScreen()->view()->window();
    EXPECT_EQ(frontWindow(), lockWindow);
    // An alert that comes by itself under the lock waits behind it, and takes no key.
    auto passing = ui::AlertView::create("Exporten är klar", "", {}, "OK");
    passing->show();
    ASSERT_TRUE(host->settle(10));
    EXPECT_EQ(frontWindow(), lockWindow);
    EXPECT_EQ(ui::Application::sharedApplication().keyWindow(), lockWindow) << "the alert came with the keys";
    host->key(ui::Key::Return);
    host->key(ui::Key::Escape);
    ASSERT_TRUE(host->settle(10));
    EXPECT_TRUE(passing->isVisible());
    // The form ends by itself under the lock.
    form.screen->dismissViewControllerAnimated(true);
    ASSERT_TRUE(host->settle(10));
    EXPECT_TRUE(lockScreen());
    EXPECT_EQ(ui::Application::sharedApplication().keyWindow(), lockWindow);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(sheet->isVisible());

    host->type("1234");
    ASSERT_TRUE(host->settle(10));
    EXPECT_FALSE(lockScreen());
    EXPECT_EQ(ui::Application::sharedApplication().keyWindow(), passing->window()) << "the alert that waited comes first";
    host->key(ui::Key::Return);
    ASSERT_TRUE(host->settle(10));
    EXPECT_FALSE(passing->isVisible());
    EXPECT_TRUE(alert->isVisible()) << "no key reached the alert under the lock";
    EXPECT_EQ(ui::Application::sharedApplication().keyWindow(), alert->window()) << "the keys back to the alert in front";
    alert->dismissWithClickedButtonIndex(0, false);
    sheet->dismissWithClickedButtonIndex(2, false);
}

namespace {

// The application whose overview has a "+" (Ctrl+N) that opens a form, as the tabs' "+" does,
// and a button over most of its page; both count what reaches them.
class PlusTabTest : public ShellAppTest {
protected:
    void SetUp() override
    {
        ShellAppTest::SetUp();
        RootViewController::setScreenFactory(RootViewController::Tab::Overview, [this] { return plusScreen(); });
        RootViewController::setNewTransactionFactory([this] {
            ++startForms;
            return ui::ViewController::create();
        });
    }

    void TearDown() override
    {
        ShellAppTest::TearDown();
        RootViewController::setScreenFactory(RootViewController::Tab::Overview, {});
        RootViewController::setNewTransactionFactory({});
    }

    std::shared_ptr<ui::ViewController> plusScreen()
    {
        auto screen = ui::ViewController::create();
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame({ 0, 100, 320, 200 });
        button->addTarget([this] { ++pageTaps; }, ui::ControlEvent::TouchUpInside);
        screen->view()->addSubview(button);
        std::weak_ptr<ui::ViewController> weak = screen;
        auto plus = ui::BarButtonItem::create("+", ui::BarButtonItemStyle::Bordered, [this, weak](ui::BarButtonItem&) {
            ++plusPresses;
            if (auto self = weak.lock())
                self->presentViewController(ui::NavigationController::create(ui::ViewController::create()), true);
        });
        plus->setKeyEquivalent(ui::Key::New);
        screen->navigationItem()->setRightBarButtonItem(plus);
        return screen;
    }

    void tapThePage() { host->tap(160, 250); }
    static ui::Window* keyWindow() { return ui::Application::sharedApplication().keyWindow(); }

    int plusPresses { 0 };
    int pageTaps { 0 };
    int startForms { 0 };
};

} // namespace

// The lock is the application's: a restore that ends under it (a slow download, the application
// left meanwhile) rebuilds the tabs behind it, and it stays in front with the keys; no key or
// click reaches the new tabs until the code.
TEST_F(PlusTabTest, ARestoreUnderTheLockRebuildsTheTabsBehindItAndOnlyTheCodeOpensIt)
{
    setPassword("1234");
    start();
    host->type("1234");
    ASSERT_TRUE(host->settle(10));
    tapThePage();
    ASSERT_EQ(pageTaps, 1) << "the page's button is where the clicks go";
    host->background();
    host->foreground();
    ASSERT_TRUE(host->settle(10));
    ASSERT_TRUE(lockScreen());
    auto oldRoot = shell->rootController();
    makeStore(CoreDataTools::databaseTemporaryFilePath(), "Säkerhetskopia", "Zodozozo 2.model");

    ns::NotificationCenter::defaultCenter().post("databaserestore");
    ASSERT_TRUE(host->settle(30));
    ASSERT_NE(shell->rootController(), oldRoot);
    EXPECT_EQ(accountTitles(), std::vector<std::string> { "Säkerhetskopia" });
    ASSERT_TRUE(lockScreen()) << "the rebuild leaves the lock standing";
    EXPECT_TRUE(CommonTools::isLocked());
    ui::Window* lockWindow = lockScreen()->view()->window();
    EXPECT_EQ(frontWindow(), lockWindow);
    EXPECT_EQ(keyWindow(), lockWindow);
    host->key(ui::Key::New);
    tapThePage();
    host->key(ui::Key::Escape);
    ASSERT_TRUE(host->settle(10));
    EXPECT_EQ(plusPresses, 0);
    EXPECT_EQ(pageTaps, 1);
    EXPECT_FALSE(shell->rootController()->presentedViewController());

    host->type("1234");
    ASSERT_TRUE(host->settle(10));
    EXPECT_FALSE(lockScreen());
    EXPECT_FALSE(CommonTools::isLocked());
    EXPECT_EQ(keyWindow(), shell->window().get());
    tapThePage();
    host->key(ui::Key::New);
    ASSERT_TRUE(host->settle(10));
    EXPECT_EQ(pageTaps, 2);
    EXPECT_EQ(plusPresses, 1);
    EXPECT_TRUE(shell->rootController()->presentedViewController());
}

// An alert raised while the lock is up (the outbox telling of a failed mail at the start) waits
// behind it: the code goes to the lock, then the alert is in front with the keys, and once it is
// answered the keys are the application's again.
TEST_F(PlusTabTest, AnAlertRaisedUnderTheLockWaitsBehindItForTheCode)
{
    setPassword("1234");
    start();
    ASSERT_TRUE(lockScreen());
    auto told = ui::AlertView::create("E-post", "Ett meddelande kunde inte skickas av e-postprogrammet.", {}, "OK");
    told->show();
    ASSERT_TRUE(host->settle(10));
    ui::Window* lockWindow = lockScreen()->view()->window();
    EXPECT_EQ(frontWindow(), lockWindow);
    EXPECT_EQ(keyWindow(), lockWindow);

    host->type("1234");
    ASSERT_TRUE(host->settle(10));
    EXPECT_FALSE(lockScreen()) << "the code went to the lock";
    ASSERT_TRUE(told->isVisible());
    EXPECT_EQ(frontWindow(), told->window());
    EXPECT_EQ(keyWindow(), told->window());
    host->key(ui::Key::Return);
    ASSERT_TRUE(host->settle(10));
    EXPECT_FALSE(told->isVisible());
    EXPECT_EQ(keyWindow(), shell->window().get());
    host->key(ui::Key::New);
    ASSERT_TRUE(host->settle(10));
    EXPECT_EQ(plusPresses, 1);
}

// With "Ny transaktion vid start" on, the start's form comes only where no screen is presented
// over the tabs: a form the "+" opened (or the mail) stays in front as it was, at a return to
// the front and after the code alike, with no second, empty form stacked over it.
TEST_F(PlusTabTest, TheStartsFormOpensOnlyWhereNoFormIsOpen)
{
    ns::UserDefaults::standardUserDefaults().setBool("newExpenseOnStart", true);
    start();
    ASSERT_EQ(startForms, 1);
    shell->rootController()->presentedViewController()->dismissViewControllerAnimated(false);
    ASSERT_TRUE(host->settle(10));

    struct Case {
        const char* name;
        bool locked;
        bool formOpen;
        int newStartForms;
    };
    const Case cases[] = {
        { "a form open, back to the front", false, true, 0 },
        { "a form open, the code", true, true, 0 },
        { "nothing open, back to the front", false, false, 1 },
        { "nothing open, the code", true, false, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ns::UserDefaults::standardUserDefaults().setBool("passwordSwitch", c.locked);
        if (c.locked)
            setPassword("1234");
        if (c.formOpen)
            host->key(ui::Key::New);
        ASSERT_TRUE(host->settle(10));
        auto* open = shell->rootController()->presentedViewController();
        ASSERT_EQ(open != nullptr, c.formOpen);
        const int before = startForms;
        host->background();
        host->foreground();
        ASSERT_TRUE(host->settle(10));
        if (c.locked) {
            ASSERT_TRUE(lockScreen());
            host->type("1234");
            ASSERT_TRUE(host->settle(10));
        }
        EXPECT_EQ(startForms - before, c.newStartForms);
        auto* shown = shell->rootController()->presentedViewController();
        ASSERT_TRUE(shown);
        if (c.formOpen) {
            EXPECT_EQ(shown, open);
        }
        EXPECT_FALSE(shown->presentedViewController()) << "nothing stacked over it";
        shown->dismissViewControllerAnimated(false);
        ASSERT_TRUE(host->settle(10));
    }
}

TEST_F(ShellAppTest, AnIdleDayPassesWithoutWorkBehindTheHiddenOverlay)
{
    start();
    ASSERT_TRUE(shell->HUD());
    ASSERT_DOUBLE_EQ(shell->HUD()->alpha(), 0.0);
    // The overlay's spinner is started but unseen: it must neither tick nor redraw. A day of
    // virtual time then runs no more turns of the main loop than a few timers of its own.
    int turns = 0;
    auto observer = ns::RunLoop::main().addTurnObserver([&turns] { ++turns; });
    host->wait(86400);
    EXPECT_LT(turns, 48) << "something ticks while nothing shows";
}

TEST_F(ShellAppTest, ADueDailyRuleIsGeneratedOnActivationBehindTheRing)
{
    start();
    CommonTools::storeConfigurationValue("generateForward", ns::Value(false));
    // The worker stops after its first date until the picture is taken.
    std::promise<void> reached;
    std::promise<void> proceed;
    auto proceedFuture = proceed.get_future().share();
    std::atomic<bool> first { true };
    ZerozaviVarIzizirerShellTestAccess::setGenerationObserver([&](float, const ns::BackgroundTask::Token&) {
        if (first.exchange(false)) {
            reached.set_value();
            proceedFuture.wait();
        }
    });
    auto category = someSubCategory();
    ASSERT_TRUE(category);
    const ns::Date today = CommonTools::dateWithoutTime(time.now());
    ASSERT_TRUE(DataAccess::init()->addRecurringTransaction("Hyra", 100.0, category, today.addingTimeInterval(-2 * 86400), std::nullopt, 1,
        16, 1, nullptr, nullptr));
    ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    host->wait(0.4);
    auto hud = shell->HUD();
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->mode(), MBProgressHUDMode::Determinate);
    EXPECT_DOUBLE_EQ(hud->alpha(), 1.0);
    EXPECT_TRUE(shell->isPerformingBatchOperation());
    auto shot = host->screenshot();
    // The ring's white outline crosses the middle of the screen's box just left of the centre.
    bool whiteFound = false;
    for (int x = 280; x < 360 && !whiteFound; ++x) {
        auto pixel = shot->pixelAt(x, 460);
        whiteFound = pixel[0] > 230 && pixel[1] > 230 && pixel[2] > 230;
    }
    EXPECT_TRUE(whiteFound) << "the progress ring is on screen";
    proceed.set_value();
    ASSERT_TRUE(host->settle(30));
    host->wait(0.5);

    auto dates = generatedDates();
    ASSERT_EQ(dates.size(), 3u);
    EXPECT_EQ(dates.front(), today.addingTimeInterval(-2 * 86400));
    EXPECT_EQ(dates.back(), today);
    EXPECT_FALSE(shell->isPerformingBatchOperation());
    EXPECT_DOUBLE_EQ(hud->alpha(), 0.0);

    // A second activation the same day generates nothing more.
    host->background();
    host->foreground();
    ASSERT_TRUE(host->settle(30));
    EXPECT_EQ(generatedDates().size(), 3u);
}

TEST_F(ShellAppTest, QuittingWhileTheWorkerGeneratesStopsItBeforeTheStoreCloses)
{
    start();
    CommonTools::storeConfigurationValue("generateForward", ns::Value(false));
    // The worker is held after its first date until the application is told to end.
    std::promise<void> reached;
    std::atomic<bool> first { true };
    auto observed = shell;
    ZerozaviVarIzizirerShellTestAccess::setGenerationObserver([&](float, const ns::BackgroundTask::Token& token) {
        if (!first.exchange(false))
            return;
        reached.set_value();
        (void)token.waitForCancellation(20);
    });
    const ns::Date today = CommonTools::dateWithoutTime(time.now());
    ASSERT_TRUE(DataAccess::init()->addRecurringTransaction("Hyra", 100.0, someSubCategory(), today.addingTimeInterval(-59 * 86400),
        std::nullopt, 1, 16, 1, nullptr, nullptr));
    ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

    host->terminate();
    EXPECT_EQ(ns::BackgroundTask::runningCount(), 0u) << "the worker ended before termination returned";
    // A worker asked for after the quit is born cancelled and generates nothing.
    observed->performRecurringEvents();
    ASSERT_TRUE(support::waitForBackgroundWork());

    // The stopped worker saved nothing: its transactions are absent, not cut short, and the
    // schedule is still due.
    ZerozaviVarIzizirer::setSharedDelegate(ZerozaviVarIzizirer::create());
    EXPECT_TRUE(generatedDates().empty());
    auto events = DataAccess::init()->getRecurringEvents().value_or(std::vector<std::shared_ptr<RecurringEvent>> {});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events.front()->lastExecution());
    observed.reset();
    shell.reset();
}

// The days a schedule holds that cannot be read are not taken for none: the schedule is neither
// generated nor marked, so a later generation writes its days, each once.
TEST_F(ShellAppTest, AScheduleWhoseDaysCannotBeReadIsGeneratedByALaterRun)
{
    start();
    CommonTools::storeConfigurationValue("generateForward", ns::Value(false));
    const ns::Date today = CommonTools::dateWithoutTime(time.now());
    // Stored while no worker may run: saving a schedule reads the transactions too.
    auto ticket = shell->beginBatchOperation();
    ASSERT_TRUE(ticket);
    ASSERT_TRUE(DataAccess::init()->addRecurringTransaction("Hyra", 100.0, someSubCategory(), today.addingTimeInterval(-2 * 86400),
        std::nullopt, 1, 16, 1, nullptr, nullptr));
    {
        support::RefusedReads refused(shell->persistentStoreCoordinator(), "Expense");
        shell->endBatchOperation(*ticket);
        ns::NotificationCenter::defaultCenter().post("performrecurring");
        ASSERT_TRUE(host->settle(30));
    }
    auto events = DataAccess::init()->getRecurringEvents().value_or(std::vector<std::shared_ptr<RecurringEvent>> {});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events.front()->lastExecution()) << "not marked";
    EXPECT_TRUE(generatedDates().empty());

    host->background();
    host->foreground();
    ASSERT_TRUE(host->settle(30));
    EXPECT_EQ(generatedDates(), (std::vector<ns::Date> { today.addingTimeInterval(-2 * 86400), today.addingTimeInterval(-86400), today }));
}

TEST_F(ShellAppTest, AWorkerDoesNotStartWhileAnotherHoldsTheBatchFlag)
{
    start();
    CommonTools::storeConfigurationValue("generateForward", ns::Value(false));
    auto ticket = shell->beginBatchOperation();
    ASSERT_TRUE(ticket);
    EXPECT_FALSE(shell->beginBatchOperation()) << "claimed once";
    ASSERT_TRUE(DataAccess::init()->addRecurringTransaction("Lån", 50.0, someSubCategory(), CommonTools::dateWithoutTime(time.now()),
        std::nullopt, 1, 16, 1, nullptr, nullptr));
    ASSERT_TRUE(host->settle(30));
    EXPECT_TRUE(generatedDates().empty());
    DataAccess::mergeToMainContext({});
    shell->endBatchOperation(*ticket + 1);
    EXPECT_TRUE(shell->isPerformingBatchOperation()) << "neither a merge nor a stranger clears it";

    shell->endBatchOperation(*ticket);
    ns::NotificationCenter::defaultCenter().post("performrecurring");
    ASSERT_TRUE(host->settle(30));
    EXPECT_EQ(generatedDates().size(), 1u);
}

TEST_F(ShellAppTest, AnUpdateOnTheLastDayOfTheYearDoesNotLoseNextYear)
{
    // Jumps of the clock (timers keep their dates and fire once, late).
    ns::Clock::setVirtual(time.now().addingTimeInterval(19 * 86400).timeIntervalSinceReferenceDate()); // Thursday 31 December 2026
    start();
    ASSERT_TRUE(CommonTools::isYearGeneration());
    const ns::Date today = CommonTools::dateWithoutTime(ns::Date::now());
    auto inYear = [](const std::vector<ns::Date>& dates, int year) {
        return std::count_if(dates.begin(), dates.end(), [year](ns::Date date) { return CommonTools::yearOfDate(date) == year; });
    };
    // Every Thursday.
    ASSERT_TRUE(
        DataAccess::init()->addRecurringTransaction("Mat", 10.0, someSubCategory(), today, std::nullopt, 1, 256, 5, nullptr, nullptr));
    ASSERT_TRUE(host->settle(30));
    const auto thursdays2027 = inYear(generatedDates(), 2027);
    ASSERT_GT(thursdays2027, 50);

    // "Uppdatera framtida" with nothing changed: the future goes, lastExecution is the end of today,
    // and the worker generates next year again at once.
    auto event = DataAccess::init()->getRecurringEvents()->front();
    ASSERT_TRUE(DataAccess::init()->updateRecurringTransaction(event, "Mat", 10.0, event->category(), event->startDate(), std::nullopt, 1,
        256, 5, nullptr, nullptr, false));
    ASSERT_TRUE(host->settle(30));
    ASSERT_EQ(inYear(generatedDates(), 2027), thursdays2027);

    ns::Clock::setVirtual(ns::Date::now().addingTimeInterval(86400).timeIntervalSinceReferenceDate()); // 1 January 2027
    host->background();
    host->foreground();
    ASSERT_TRUE(host->settle(30));
    auto dates = generatedDates();
    EXPECT_EQ(inYear(dates, 2027), thursdays2027) << "next year is generated";
    EXPECT_GT(inYear(dates, 2028), 50);
    EXPECT_EQ(std::set<ns::Date>(dates.begin(), dates.end()).size(), dates.size()) << "no day twice";
}

// Turning "Generera ett år framåt" off is one operation: the generated transactions after today go
// and every schedule restarts from today, saved together, and only then is the switch done. When
// the store refuses that save, the user is told, nothing of it is stored, and the switch is made
// whole at the next generation: the days it left are never generated a second time.
TEST_F(ShellAppTest, ASwitchToMonthGenerationThatCannotBeSavedIsToldAndMadeWholeLater)
{
    struct Case {
        const char* name;
        // The fault, in force while the returned object lives.
        std::function<std::shared_ptr<void>()> fault;
        int daysUntilRetry;
        const char* toldFirst;
    };
    auto refusedWrites = [](int error) {
        return [error] { return std::make_shared<support::FailingFileSystem>(CommonTools::applicationLibraryDirectory(), error); };
    };
    const Case cases[] = {
        { "a full disk, retried the same day", refusedWrites(ENOSPC), 0, "Disken där mappen \"" },
        { "a store refusing its saves, retried on 1 February", refusedWrites(EROFS), 51, "Ändringen av \"Generera ett år framåt\"" },
        { "the generated transactions that cannot be read, retried the same day",
            [this] { return std::make_shared<support::RefusedReads>(shell->persistentStoreCoordinator(), "Expense"); }, 0,
            "Ändringen av \"Generera ett år framåt\"" },
    };
    const ns::Date started = time.now(); // Saturday 12 December 2026
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver(true);
        ns::Clock::setVirtual(started.timeIntervalSinceReferenceDate());
        start();
        ASSERT_TRUE(CommonTools::isYearGeneration());
        const ns::Date today = CommonTools::dateWithoutTime(ns::Date::now());
        // Every Thursday, from a Thursday in October; year mode generates it to the end of next year.
        const ns::Date first = CommonTools::dateWithoutTime(today.addingTimeInterval(-58 * 86400));
        ASSERT_TRUE(
            DataAccess::init()->addRecurringTransaction("Mat", 10.0, someSubCategory(), first, std::nullopt, 1, 256, 5, nullptr, nullptr));
        ASSERT_TRUE(host->settle(30));
        const auto generated = generatedDates();
        ASSERT_GT(generated.back(), CommonTools::endOfNextYear(today).addingTimeInterval(-8 * 86400));

        {
            auto fault = c.fault();
            // What the settings' switch does once the user has answered "Ok".
            ASSERT_TRUE(CommonTools::chooseYearGeneration(false));
            ns::NotificationCenter::defaultCenter().post("performrecurring");
            ASSERT_TRUE(host->settle(30));
        }
        EXPECT_DOUBLE_EQ(shell->HUD()->alpha(), 0.0) << "the overlay goes with the failure";
        auto alerts = ui::AlertView::visibleAlerts();
        EXPECT_EQ(alerts.size(), 1u) << "the failure is told";
        for (const auto& alert : alerts) {
            EXPECT_EQ(alert->title(), "Fel!");
            EXPECT_EQ(alert->message().rfind(c.toldFirst, 0), 0u) << alert->message();
            EXPECT_NE(alert->message().find("Den görs senast nästa gång Ulvenka öppnas."), std::string::npos);
            alert->dismissWithClickedButtonIndex(0, false);
        }
        EXPECT_TRUE(CommonTools::hasYearGenerationFlag()) << "the switch is still to be made";
        EXPECT_EQ(generatedDates(), generated) << "nothing of the switch is stored";

        ns::Clock::setVirtual(ns::Date::now().addingTimeInterval(c.daysUntilRetry * 86400).timeIntervalSinceReferenceDate());
        host->background();
        host->foreground();
        ASSERT_TRUE(host->settle(30));
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
        EXPECT_FALSE(CommonTools::hasYearGenerationFlag());
        const ns::Date retried = CommonTools::dateWithoutTime(ns::Date::now());
        // Every Thursday from the start to the day of the retry, each once, and none after it.
        std::vector<ns::Date> thursdays;
        for (ns::Date day = first; day <= retried; day = CommonTools::dateWithoutTime(day.addingTimeInterval(7 * 86400 + 7200)))
            thursdays.push_back(day);
        EXPECT_EQ(generatedDates(), thursdays);
    }
}

// Generation as the user meets it: a rule every second day from Saturday 17 October 2026, made
// in year mode on Saturday 12 December 2026 (so up to 31 December 2027), and today's generated
// transaction changed by the user. The switch is turned as the settings screen turns it: the
// question, then a tap on "Ok".
class GenerationTest : public ShellAppTest {
protected:
    static constexpr double kDay = 86400;

    void startWithTheRule()
    {
        startOver(true);
        ns::Clock::setVirtual(m_started.timeIntervalSinceReferenceDate());
        start();
        ASSERT_TRUE(CommonTools::isYearGeneration());
        ASSERT_TRUE(DataAccess::init()->addRecurringTransaction("Mat", 100.0, someSubCategory(), m_first, std::nullopt, 2, 16, 1, nullptr,
            nullptr));
        ASSERT_TRUE(host->settle(30));
        ASSERT_EQ(days(generatedDates()), days(everySecondDayThrough(m_endOfNextYear)));
        auto today = todaysTransaction();
        ASSERT_TRUE(today);
        ASSERT_TRUE(DataAccess::init()->updateTransaction(today, today->fromAccount(), today->toAccount(), today->title(), 55.0,
            today->category(), *today->date(), today->recurringEvent()));
    }

    // One line per date, "yyyy-MM-dd": a failure shows the days that differ.
    static std::string days(const std::vector<ns::Date>& dates)
    {
        std::string text;
        for (auto date : dates) {
            auto c = ns::Calendar::gregorian().components(ns::CalendarUnit::Year | ns::CalendarUnit::Month | ns::CalendarUnit::Day, date);
            char line[16];
            std::snprintf(line, sizeof line, "%04d-%02d-%02d\n", *c.year(), *c.month(), *c.day());
            text += line;
        }
        return text;
    }

    std::vector<ns::Date> everySecondDayThrough(ns::Date last) const
    {
        std::vector<ns::Date> days;
        for (ns::Date day = m_first; day <= last; day = CommonTools::dateWithoutTime(day.addingTimeInterval(2 * kDay + 7200)))
            days.push_back(day);
        return days;
    }

    std::shared_ptr<Expense> todaysTransaction() const
    {
        for (const auto& expense : DataAccess::init()->getAllTransactions().value_or(std::vector<std::shared_ptr<Expense>> {}))
            if (expense->recurringEvent() && expense->date() == m_today)
                return expense;
        return nullptr;
    }

    // Without settling: a test may hold the worker meanwhile. The question's arrival is waited
    // for in virtual time.
    void answerGenerateAhead(bool on)
    {
        auto settings = SettingsViewController::create();
        settings->setGenerateForwardState(on);
        host->wait(1);
        std::shared_ptr<ui::AlertView> question;
        for (const auto& alert : ui::AlertView::visibleAlerts())
            if (alert->title() == "Generera framåt")
                question = alert;
        ASSERT_TRUE(question);
        auto ok = question->buttonAtIndex(question->firstOtherButtonIndex());
        auto centre = ok->convertPointToView({ ok->bounds().midX(), ok->bounds().midY() }, nullptr);
        host->tap(centre.x, centre.y);
        host->wait(1);
        EXPECT_FALSE(question->isVisible());
    }

    // The one alert that tells the failed switch, answered.
    void dismissTheToldFailure()
    {
        auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts.front()->title(), "Fel!");
        alerts.front()->dismissWithClickedButtonIndex(0, false);
    }

    void restart()
    {
        startOver(false);
        start();
    }

    // The switch turned off on a full disk (told, still to be made), then on again, with room or
    // still full; then room and a restart.
    void turnOffOnAFullDiskThenOnAgain(bool stillFull)
    {
        auto full = std::make_unique<support::FailingFileSystem>(CommonTools::applicationLibraryDirectory(), ENOSPC);
        answerGenerateAhead(false);
        ASSERT_TRUE(host->settle(30));
        dismissTheToldFailure();
        ASSERT_TRUE(CommonTools::yearGenerationState().switchPending);
        if (!stillFull)
            full.reset();
        answerGenerateAhead(true);
        ASSERT_TRUE(host->settle(30));
        full.reset();
        restart();
    }

    static std::string contentsOf(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    const ns::Date m_started { time.now() };
    const ns::Date m_today { CommonTools::dateWithoutTime(m_started) };
    const ns::Date m_first { support::local(2026, 10, 17) };
    const ns::Date m_endOfNextYear { CommonTools::endOfNextYear(m_started) };
};

// A schedule never holds two generated transactions for one day, whatever its marks say and
// however they came to disagree with the store; the switch of mode deletes only what lies after
// today (the user's change to today's transaction stays), is stored with the mode in one write,
// and a switch turned back before the worker made it is no switch.
TEST_F(GenerationTest, NoMarkModeRestoreKillOrRetryStoresADayTwice)
{
    struct Case {
        const char* name;
        std::function<void()> walk;
        bool year; // the mode in the end
        ns::Date generatedThrough;
    };
    const Case cases[] = {
        { "a backup of year mode restored with the switch off, generated on 1 February",
            [this] {
                const std::string backup = library("backup.kx");
                ASSERT_TRUE(CoreDataTools::copyStoreSnapshot(CoreDataTools::databaseFilePath(), backup).ok());
                answerGenerateAhead(false);
                ASSERT_TRUE(host->settle(30));
                ASSERT_EQ(generatedDates().back(), m_today) << "the switch deleted what lies after today";
                fs::copy_file(backup, CoreDataTools::databaseTemporaryFilePath());
                ns::NotificationCenter::defaultCenter().post("databaserestore");
                ASSERT_TRUE(host->settle(30));
                ASSERT_EQ(generatedDates().back(), everySecondDayThrough(m_endOfNextYear).back()) << "the backup brought next year back";
                ns::Clock::setVirtual(m_started.addingTimeInterval(51 * kDay).timeIntervalSinceReferenceDate());
                host->background();
                host->foreground();
                ASSERT_TRUE(host->settle(30));
            },
            false, m_endOfNextYear },
        { "turned off on a full disk, then on again with room, and restarted", [this] { turnOffOnAFullDiskThenOnAgain(false); }, true,
            m_endOfNextYear },
        { "turned off and on again on a full disk, then room and a restart", [this] { turnOffOnAFullDiskThenOnAgain(true); }, true,
            m_endOfNextYear },
        { "killed just after the switch-off's Ok, before the worker began",
            [this] {
                auto ticket = shell->beginBatchOperation();
                ASSERT_TRUE(ticket);
                // Every state the preferences file passes through: the kill may find any of them.
                auto& defaults = ns::UserDefaults::standardUserDefaults();
                const std::string preferences = defaults.path();
                std::vector<std::string> states;
                defaults.setWillWriteForTesting([&] { states.push_back(contentsOf(preferences)); });
                answerGenerateAhead(false);
                defaults.setWillWriteForTesting(nullptr);
                states.push_back(contentsOf(preferences));
                ASSERT_GE(states.size(), 2u) << "the answer was written";
                startOver(false);
                // The earliest state that holds anything of the answer.
                std::ofstream(preferences, std::ios::binary | std::ios::trunc) << states[1];
                start();
            },
            false, m_today },
        { "turned on, and off again while the worker made the switch on",
            [this] {
                answerGenerateAhead(false);
                ASSERT_TRUE(host->settle(30));
                // The worker is held just after it saved the switch on, until the user has answered
                // again.
                std::promise<void> saved;
                std::promise<void> proceed;
                auto proceeding = proceed.get_future().share();
                std::atomic<bool> armed { true };
                auto hold = ns::NotificationCenter::defaultCenter().addObserver(cd::ManagedObjectContext::kDidSaveNotification, nullptr,
                    [&](const ns::Notification&) {
                        if (ns::Thread::isMainThread() || !armed.exchange(false))
                            return;
                        saved.set_value();
                        proceeding.wait();
                    });
                answerGenerateAhead(true);
                ASSERT_EQ(saved.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
                answerGenerateAhead(false);
                proceed.set_value();
                ASSERT_TRUE(host->settle(30));
                hold.reset();
                // The answer given meanwhile was not taken for made: the worker's next pass made it.
                EXPECT_FALSE(CommonTools::yearGenerationState().year);
                EXPECT_FALSE(CommonTools::yearGenerationState().switchPending);
                EXPECT_EQ(generatedDates().back(), m_today);
                host->background();
                host->foreground();
                ASSERT_TRUE(host->settle(30));
            },
            false, m_today },
        { "generated a week ahead in month mode, the clock set back, then turned on",
            [this] {
                answerGenerateAhead(false);
                ASSERT_TRUE(host->settle(30));
                ns::Clock::setVirtual(m_started.addingTimeInterval(7 * kDay).timeIntervalSinceReferenceDate());
                host->background();
                host->foreground();
                ASSERT_TRUE(host->settle(30));
                ASSERT_EQ(generatedDates().back(), m_today.addingTimeInterval(6 * kDay));
                ns::Clock::setVirtual(m_started.timeIntervalSinceReferenceDate());
                answerGenerateAhead(true);
                ASSERT_TRUE(host->settle(30));
            },
            true, m_endOfNextYear },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWithTheRule();
        c.walk();
        EXPECT_EQ(days(generatedDates()), days(everySecondDayThrough(c.generatedThrough))) << "every day of the rule once";
        auto today = todaysTransaction();
        ASSERT_TRUE(today);
        EXPECT_EQ(today->amount(), 55.0) << "the user's change to today's transaction stays";
        const auto setting = CommonTools::yearGenerationState();
        EXPECT_EQ(setting.year, c.year);
        EXPECT_FALSE(setting.switchPending);
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    }
}

// Each occurrence of a rule is generated once and only once, and what the user did to its rows
// stays done: an edit that meets the worker (while the worker holds its generated dates, or after
// its save but before that save reaches the screens), the computer in another time zone across a
// new year, and a backup with a deleted and a moved row restored in the other mode. Days are
// compared as the calendar days the rows stand for, whatever the zone of the moment.
TEST_F(GenerationTest, EveryOccurrenceOnceAcrossEditsZonesAndRestores)
{
    using Days = std::set<std::int64_t>;
    auto text = [](const Days& days) {
        std::string out;
        for (auto day : days) {
            const std::chrono::year_month_day civil { std::chrono::sys_days(std::chrono::days(day)) };
            char line[16];
            std::snprintf(line, sizeof line, "%04d-%02u-%02u\n", static_cast<int>(civil.year()), static_cast<unsigned>(civil.month()),
                static_cast<unsigned>(civil.day()));
            out += line;
        }
        return out;
    };
    auto dayOf = [](int year, int month, int day) {
        return std::int64_t { std::chrono::sys_days(std::chrono::year(year) / month / day).time_since_epoch().count() };
    };
    auto held = [this] {
        Days days;
        for (const auto& expense : DataAccess::init()->getAllTransactions().value_or(std::vector<std::shared_ptr<Expense>> {}))
            if (expense->recurringEvent() && expense->recurringEvent()->title() == "Mat") {
                EXPECT_TRUE(days.insert(CommonTools::dayNumber(*expense->date())).second) << "a day twice";
            }
        return days;
    };
    // Every second day from the rule's start through the end of `year`.
    auto grid = [&](int year) {
        Days days;
        for (auto day = dayOf(2026, 10, 17); day <= dayOf(year, 12, 31); day += 2)
            days.insert(day);
        return days;
    };
    auto ruleRows = [] { return DataAccess::init()->getAllTransactions().value_or(std::vector<std::shared_ptr<Expense>> {}); };
    auto rowOn = [&](std::int64_t day) -> std::shared_ptr<Expense> {
        for (const auto& expense : ruleRows())
            if (expense->recurringEvent() && CommonTools::dayNumber(*expense->date()) == day)
                return expense;
        return nullptr;
    };
    auto setClock = [](ns::Date date) { ns::Clock::setVirtual(date.timeIntervalSinceReferenceDate()); };
    auto activate = [this] {
        host->background();
        host->foreground();
        ASSERT_TRUE(host->settle(30));
    };
    auto inZone = [&](const char* zone, int year, int month, int day) {
        setenv("TZ", zone, 1);
        setClock(support::local(year, month, day, 9));
        activate();
    };
    // The worker held at its first generated date after a return to the front on 2 January 2027.
    struct Hold {
        std::promise<void> reached;
        std::promise<void> proceed;
    };
    auto holdTheWorker = [&](Hold& hold) {
        auto proceeding = std::make_shared<std::shared_future<void>>(hold.proceed.get_future().share());
        auto first = std::make_shared<std::atomic<bool>>(true);
        ZerozaviVarIzizirerShellTestAccess::setGenerationObserver([&hold, proceeding, first](float, const ns::BackgroundTask::Token&) {
            if (!first->exchange(false))
                return;
            hold.reached.set_value();
            proceeding->wait();
        });
        setClock(support::local(2027, 1, 2, 9));
        host->background();
        host->foreground();
        ASSERT_EQ(hold.reached.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    };
    // The rule as the form holds it: read when the form opened, before the worker ran.
    std::shared_ptr<RecurringEvent> event;
    auto edit = [&event](bool all) {
        ASSERT_TRUE(event);
        ASSERT_TRUE(DataAccess::init()
                        ->updateRecurringTransaction(event, "Mat", 333.0, event->category(), event->startDate(), std::nullopt, 2, 16, 1,
                            nullptr, nullptr, all)
                        .ok());
    };
    auto amountsAfter = [&](std::int64_t lastOld) {
        for (const auto& expense : ruleRows()) {
            if (!expense->recurringEvent())
                continue;
            const bool edited = CommonTools::dayNumber(*expense->date()) > lastOld;
            EXPECT_EQ(expense->amount() == 333.0, edited) << text({ CommonTools::dayNumber(*expense->date()) });
        }
    };
    struct Restore {
        ~Restore() { setenv("TZ", "Europe/Stockholm", 1); }
    };
    struct Case {
        const char* name;
        std::function<void()> walk;
        std::function<Days()> expected;
    };
    const Case cases[] = {
        { "\"Uppdatera alla\" while the worker holds its dates",
            [&] {
                Hold hold;
                holdTheWorker(hold);
                edit(true);
                hold.proceed.set_value();
                ASSERT_TRUE(host->settle(30));
                amountsAfter(0);
            },
            [&] { return grid(2028); } },
        { "another rule saved while the worker holds its dates",
            [&] {
                Hold hold;
                holdTheWorker(hold);
                ASSERT_TRUE(DataAccess::init()->addRecurringTransaction("Lön", 25000.0, someSubCategory(), support::local(2026, 12, 25),
                    std::nullopt, 1, 8, 25, nullptr, nullptr));
                hold.proceed.set_value();
                ASSERT_TRUE(host->settle(30));
                const auto rows = ruleRows();
                EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                              [](const auto& row) { return row->recurringEvent() && row->recurringEvent()->title() == "Lön"; }),
                    25)
                    << "25 December 2026 to 25 December 2028, by the same worker";
            },
            [&] { return grid(2028); } },
        { "\"Uppdatera framtida\" after the worker saved, before its save reached the screens",
            [&] {
                Hold hold;
                holdTheWorker(hold);
                hold.proceed.set_value();
                // The main loop does not run meanwhile: the worker's save waits to be merged.
                for (int i = 0; i < 20000 && ns::BackgroundTask::runningCount() > 0; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ASSERT_EQ(ns::BackgroundTask::runningCount(), 0u);
                edit(false);
                ASSERT_TRUE(host->settle(30));
                amountsAfter(dayOf(2027, 1, 2));
            },
            [&] { return grid(2028); } },
        { "\"Uppdatera framtida\" three years on, before the worker generated those years",
            [&] {
                setClock(support::local(2030, 1, 2, 9));
                edit(false);
                ASSERT_TRUE(host->settle(30));
                amountsAfter(dayOf(2027, 12, 31));
            },
            [&] { return grid(2031); } },
        { "opened in New York on 2 January 2027", [&] { inZone("America/New_York", 2027, 1, 2); }, [&] { return grid(2028); } },
        { "opened on a system without a zone (UTC) on 2 January 2027", [&] { inZone("UTC", 2027, 1, 2); }, [&] { return grid(2028); } },
        { "opened in Tokyo on 1 January 2027", [&] { inZone("Asia/Tokyo", 2027, 1, 1); }, [&] { return grid(2028); } },
        { "the new year in London, home on 27 January 2027 and on 16 January 2028",
            [&] {
                inZone("Europe/London", 2027, 1, 4);
                inZone("Europe/Stockholm", 2027, 1, 27);
                inZone("Europe/Stockholm", 2028, 1, 16);
            },
            [&] { return grid(2029); } },
        { "a backup with a deleted and a moved row restored in month mode, generated on 1 February 2027",
            [&] {
                auto deleted = rowOn(dayOf(2027, 1, 5));
                auto moved = rowOn(dayOf(2027, 1, 9));
                ASSERT_TRUE(deleted && moved);
                ASSERT_TRUE(DataAccess::init()->deleteTransaction(deleted, true));
                ASSERT_TRUE(DataAccess::init()
                                ->updateTransaction(moved, moved->fromAccount(), moved->toAccount(), moved->title(), 100.0,
                                    moved->category(), support::local(2027, 1, 10), moved->recurringEvent())
                                .ok());
                const std::string backup = library("backup.kx");
                ASSERT_TRUE(CoreDataTools::copyStoreSnapshot(CoreDataTools::databaseFilePath(), backup).ok());
                answerGenerateAhead(false);
                ASSERT_TRUE(host->settle(30));
                fs::copy_file(backup, CoreDataTools::databaseTemporaryFilePath());
                ns::NotificationCenter::defaultCenter().post("databaserestore");
                ASSERT_TRUE(host->settle(30));
                setClock(support::local(2027, 2, 1, 9));
                activate();
            },
            [&] {
                auto days = grid(2027);
                days.erase(dayOf(2027, 1, 5));
                days.erase(dayOf(2027, 1, 9));
                days.insert(dayOf(2027, 1, 10));
                return days;
            } },
        { "the last generated row deleted in year mode, generated on 1 February 2027",
            [&] {
                auto last = rowOn(*grid(2027).rbegin());
                ASSERT_TRUE(last);
                ASSERT_TRUE(DataAccess::init()->deleteTransaction(last, true));
                setClock(support::local(2027, 2, 1, 9));
                activate();
            },
            [&] {
                auto days = grid(2028);
                days.erase(*grid(2027).rbegin());
                return days;
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWithTheRule();
        event = DataAccess::init()->getRecurringEvents()->front();
        {
            Restore home;
            c.walk();
            EXPECT_EQ(text(held()), text(c.expected()));
        }
        ZerozaviVarIzizirerShellTestAccess::setGenerationObserver({});
    }
}

TEST_F(ShellAppTest, AStoreOfTheOlderModelIsMigratedBehindTheMigrationView)
{
    makeStore(library("Zodozozo.sqlite"), "Gammal", "Zodozozo 1.model");
    setPassword("1234");
    host->launch();
    shell = ZerozaviVarIzizirerShell::shared();
    ASSERT_TRUE(shell->migrationView());
    EXPECT_NE(host->tree().find("MigrationView"), std::string::npos);
    // Leaving and returning meanwhile opens nothing.
    host->background();
    host->foreground();
    EXPECT_FALSE(shell->existingManagedObjectContext());
    EXPECT_FALSE(shell->rootController());

    ASSERT_TRUE(host->settle(30));
    ASSERT_TRUE(shell->migrationView());
    EXPECT_FALSE(shell->migrationView()->finishedLabel()->isHidden());
    EXPECT_EQ(shell->migrationView()->finishedLabel()->text(), "Färdig!");
    host->wait(1.6);
    ASSERT_TRUE(host->settle(30));
    EXPECT_FALSE(shell->migrationView());
    EXPECT_TRUE(shell->isDatabaseCompatible(CoreDataTools::databaseFilePath()));
    EXPECT_EQ(accountTitles(), std::vector<std::string> { "Gammal" });
    EXPECT_TRUE(lockScreen()) << "the lock is not skipped";
}

TEST_F(ShellAppTest, ARestoreIsSwappedInAndTheInterfaceRebuiltOnTheOverview)
{
    setPassword("1234");
    start();
    host->type("1234");
    ASSERT_TRUE(host->settle(10));
    shell->rootController()->setSelectedIndex(3);
    auto oldRoot = shell->rootController();
    makeStore(CoreDataTools::databaseTemporaryFilePath(), "Säkerhetskopia", "Zodozozo 2.model");

    ns::NotificationCenter::defaultCenter().post("databaserestore");
    ASSERT_TRUE(host->settle(30));
    ASSERT_TRUE(shell->rootController());
    EXPECT_NE(shell->rootController(), oldRoot);
    EXPECT_EQ(shell->rootController()->selectedIndex(), 0);
    EXPECT_FALSE(lockScreen()) << "no lock after a restore";
    EXPECT_EQ(accountTitles(), std::vector<std::string> { "Säkerhetskopia" });
    EXPECT_TRUE(DataAccess::init()->getTransferCategory()) << "the integrity check ran";
    EXPECT_FALSE(fs::exists(library(ZerozaviVarIzizirerShell::kPreviousStoreName)));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(ShellAppTest, ARestoreOfAnOlderModelIsMigratedBeforeItIsOpened)
{
    setPassword("1234");
    start();
    host->type("1234");
    ASSERT_TRUE(host->settle(10));
    makeStore(CoreDataTools::databaseTemporaryFilePath(), "Gammal kopia", "Zodozozo 1.model");
    ns::NotificationCenter::defaultCenter().post("databaserestore");
    ASSERT_TRUE(host->settle(30));
    ASSERT_TRUE(shell->rootController());
    EXPECT_TRUE(shell->isDatabaseCompatible(CoreDataTools::databaseFilePath()));
    EXPECT_FALSE(lockScreen());
    EXPECT_FALSE(shell->didResetDatabase());
    EXPECT_EQ(accountTitles(), std::vector<std::string> { "Gammal kopia" });
    EXPECT_FALSE(fs::exists(library(ZerozaviVarIzizirerShell::kPreviousStoreName)));
}

// A download that is not a store, or a backup that a later release made (migrated down to this
// model it would lose what this model lacks), is refused before the swap; the alert says that a
// newer version made the backup, as the start-up does for such a store.
TEST_F(ShellAppTest, AFailedRestoreKeepsTheOldStoreAndSaysSo)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* said;
    };
    const Case cases[] = {
        { "a file of something else",
            [this](const std::string&) { home.writeFile("Library/Expenses_temp.sqlite", std::string(8192, 'x')); },
            "Återställningen misslyckades. Den tidigare databasen används." },
        { "a later version's backup", [](const std::string& path) { support::makeLaterVersionStore(path); },
            "Säkerhetskopian har skapats av en nyare version av Ulvenka och kan inte återställas av den här versionen. Den tidigare "
            "databasen används; med den nyare versionen går säkerhetskopian att återställa." },
    };
    start();
    auto before = accountTitles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(fs::path(CoreDataTools::databaseTemporaryFilePath()).parent_path());
        c.make(CoreDataTools::databaseTemporaryFilePath());
        ns::NotificationCenter::defaultCenter().post("databaserestore");
        ASSERT_TRUE(host->settle(30));
        ASSERT_TRUE(shell->rootController());
        EXPECT_EQ(accountTitles(), before);
        auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts.front()->title(), "Fel!");
        EXPECT_EQ(alerts.front()->message(), c.said);
        alerts.front()->dismissWithClickedButtonIndex(0, false);
        EXPECT_FALSE(fs::exists(library(ZerozaviVarIzizirerShell::kPreviousStoreName)));
        EXPECT_FALSE(fs::exists(CoreDataTools::databaseTemporaryFilePath())) << "the refused download is not kept until the next start";
    }
}

// A disk that holds the download but not the copy of the live store the restore keeps: the user is
// told the disk is full, the store is as it was, and the download does not stay taking the room
// the user is asked to free.
TEST_F(ShellAppTest, ARestoreThatCannotCopyTheLiveStoreLeavesNoDownloadBehind)
{
    start();
    auto before = accountTitles();
    makeStore(CoreDataTools::databaseTemporaryFilePath(), "Säkerhetskopia", "Zodozozo 2.model");
    {
        // The copy is written under a scratch name beside it, and that file cannot grow.
        support::FailingFileSystem full(library(ZerozaviVarIzizirerShell::kPreviousStoreName) + ".partial", ENOSPC);
        ns::NotificationCenter::defaultCenter().post("databaserestore");
        ASSERT_TRUE(host->settle(30));
    }
    ASSERT_TRUE(shell->rootController());
    EXPECT_EQ(accountTitles(), before);
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front()->message().rfind("Disken där mappen \"", 0), 0u) << alerts.front()->message();
    EXPECT_FALSE(fs::exists(CoreDataTools::databaseTemporaryFilePath())) << "the download is removed";
    EXPECT_FALSE(fs::exists(library(ZerozaviVarIzizirerShell::kPreviousStoreName)));
    EXPECT_FALSE(fs::exists(library(ZerozaviVarIzizirerShell::kPreviousStoreName) + ".partial"));
}

// Files in the store's place that hold no store of another model version are never announced as
// a database update: an empty or tableless file is a new store, seeded as at the first start;
// anything else cannot be opened, and the alert says so at once.
TEST_F(ShellAppTest, AFileWithoutAStoreToUpdateIsNeverAnnouncedAsAnUpdate)
{
    auto sqlite = [](const char* sql) {
        return [sql](const std::string& path) {
            sqlite3* db = nullptr;
            sqlite3_open(path.c_str(), &db);
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
            sqlite3_close(db);
        };
    };
    auto bytes = [](std::string contents) {
        return [contents](const std::string& path) {
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path, std::ios::binary) << contents;
        };
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        bool newStore;
    };
    const Case cases[] = {
        { "an empty file", bytes(""), true },
        { "SQLite without a table", sqlite("CREATE TABLE t (x); DROP TABLE t"), true },
        { "a file of something else", bytes(std::string(8192, 'x')), false },
        { "another program's database", sqlite("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOverOnAnEmptyHome();
        c.make(library("Zodozozo.sqlite"));
        host->launch();
        shell = ZerozaviVarIzizirerShell::shared();
        ASSERT_TRUE(shell);
        EXPECT_FALSE(shell->migrationView()) << "announced as an update";
        ASSERT_TRUE(host->settle(30));
        EXPECT_FALSE(shell->migrationView());
        if (c.newStore) {
            ASSERT_TRUE(shell->rootController());
            EXPECT_EQ(accountTitles(), std::vector<std::string> { "Konto" });
            EXPECT_EQ(categoryCount(), 42u) << "the transfer category and the default tree";
            EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
        } else {
            auto alerts = ui::AlertView::visibleAlerts();
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts.front()->title(), "Fel");
            EXPECT_TRUE(shell->isStoreUnavailable());
            EXPECT_FALSE(shell->rootController());
        }
    }
}

// A store that a later release left is never opened, migrated or copied over: the user is told
// why, in Swedish, and the file stays as that release left it, on every return to the foreground.
TEST_F(ShellAppTest, AStoreOfALaterVersionIsLeftAsItWasAndTheUserToldWhy)
{
    support::makeLaterVersionStore(library("Zodozozo.sqlite"));
    const auto before = home.readFile("Library/Zodozozo.sqlite");
    ASSERT_TRUE(before);
    host->launch();
    shell = ZerozaviVarIzizirerShell::shared();
    ASSERT_TRUE(shell);
    EXPECT_FALSE(shell->migrationView()) << "announced as an update";
    ASSERT_TRUE(host->settle(30));
    host->background();
    host->foreground();
    ASSERT_TRUE(host->settle(30));
    EXPECT_FALSE(shell->migrationView());
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts.front()->message().find("nyare version av Ulvenka"), std::string::npos) << alerts.front()->message();
    EXPECT_TRUE(shell->isStoreUnavailable());
    EXPECT_FALSE(shell->rootController());
    EXPECT_EQ(home.readFile("Library/Zodozozo.sqlite"), before);
}

// A data folder that the file system will not let Ulvenka write (read-only, full, forbidden), or a
// store file that may not be written or read in a folder that may, is named in the alert with the
// reason (the folder or the file, whichever refused); the store is not called damaged, nobody is
// told to reinstall, nothing is left beside it, and it opens as before once it can be written.
TEST_F(ShellAppTest, AFolderOrStoreFileThatCannotBeWrittenIsNamedAndTheStoreKept)
{
    using Reach = support::FailingFileSystem::Reach;
    struct Case {
        const char* name;
        bool fileItself;
        int error;
        Reach reach;
        const char* said;
    };
    const Case cases[] = {
        { "a read-only file system", false, EROFS, Reach::Writes, "skrivskyddad" },
        { "a full disk", false, ENOSPC, Reach::Writes, "är full" },
        { "no permission", false, EACCES, Reach::Writes, "behörighet att skriva i mappen" },
        { "a store file made read-only", true, EACCES, Reach::Writes, "behörighet att skriva i databasfilen" },
        { "a store file that may not be read", true, EACCES, Reach::Everything, "behörighet att läsa databasfilen" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOverOnAnEmptyHome();
        start();
        ASSERT_EQ(accountTitles(), std::vector<std::string> { "Konto" });
        startOver(false);
        const auto before = home.readFile("Library/Zodozozo.sqlite");
        const auto refused = c.fileItself ? library("Zodozozo.sqlite") : CommonTools::applicationLibraryDirectory();
        {
            support::FailingFileSystem refusing(refused, c.error, c.reach);
            host->launch();
            shell = ZerozaviVarIzizirerShell::shared();
            ASSERT_TRUE(host->settle(30));
        }
        auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        const auto& message = alerts.front()->message();
        EXPECT_NE(message.find("\"" + refused + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(c.said), std::string::npos) << message;
        EXPECT_EQ(message.find("reinstall"), std::string::npos) << message;
        EXPECT_TRUE(shell->isStoreUnavailable());
        EXPECT_EQ(home.readFile("Library/Zodozozo.sqlite"), before);
        for (const char* suffix : { "-wal", "-shm", "-journal" })
            EXPECT_FALSE(fs::exists(library("Zodozozo.sqlite") + suffix)) << suffix << " is left beside the store";

        startOver(false);
        start();
        ASSERT_TRUE(shell->rootController());
        EXPECT_EQ(accountTitles(), std::vector<std::string> { "Konto" });
    }
}

// A first start whose home cannot be made (on a read-only mount, in a folder the user may not
// write, on a full disk) names the folder that refused it and why, never a damaged store; the
// log says it once, not at every file the application asks for.
TEST_F(ShellAppTest, AHomeThatCannotBeMadeIsNamedAtTheFirstStart)
{
    struct Case {
        const char* name;
        int error;
        const char* said;
    };
    const Case cases[] = {
        { "a read-only mount", EROFS, "skrivskyddad" },
        { "a folder the user may not write", EACCES, "behörighet" },
        { "a full disk", ENOSPC, "är full" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOverOnAnEmptyHome();
        const auto mount = home / ("mount-" + std::to_string(c.error));
        fs::create_directories(mount);
        ns::setHomeOverride((mount / "ulvenka").string());
        {
            ns::Log::Capture log;
            support::FailingFileSystem refusing(mount.string(), c.error);
            host->launch();
            shell = ZerozaviVarIzizirerShell::shared();
            ASSERT_TRUE(host->settle(30));
            auto alerts = ui::AlertView::visibleAlerts();
            ASSERT_EQ(alerts.size(), 1u);
            const auto& message = alerts.front()->message();
            EXPECT_NE(message.find("\"" + mount.string() + "\""), std::string::npos) << message;
            EXPECT_NE(message.find(c.said), std::string::npos) << message;
            EXPECT_EQ(message.find("reinstall"), std::string::npos) << message;
            EXPECT_TRUE(shell->isStoreUnavailable());
            const auto lines = log.lines();
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("Could not create the folder") != std::string::npos; }),
                1);
        }
        EXPECT_FALSE(fs::exists(mount / "ulvenka"));
        startOver(false);
        ns::setHomeOverride("");
    }
}

// In a home that others may read, every file of the user's data is its owner's only: the store
// with its log, the daily copy, the restored store and the replaced one, and a copy that an
// earlier build left readable.
TEST_F(ShellAppTest, InAHomeOthersMayReadTheUsersDataIsTheirOwnersOnly)
{
    ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
    const mode_t previousMask = ::umask(022);
    home.writeFile("Library/backup_20261201_1200.kx", "an earlier build's copy");
    ASSERT_EQ(::chmod((home / "Library/backup_20261201_1200.kx").c_str(), 0644), 0);
    start();
    // The next activation makes the day's copy of the store that now exists.
    host->background();
    host->foreground();
    ASSERT_TRUE(host->settle(30));
    makeStore(CoreDataTools::databaseTemporaryFilePath(), "Säkerhetskopia", "Zodozozo 2.model");
    ns::NotificationCenter::defaultCenter().post("databaserestore");
    ASSERT_TRUE(host->settle(30));
    ::umask(previousMask);
    ASSERT_EQ(accountTitles(), std::vector<std::string> { "Säkerhetskopia" });

    std::vector<std::string> readableByOthers;
    std::set<std::string> seen;
    auto othersMay = [](const fs::path& path) {
        return (fs::status(path).permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none;
    };
    // Library was made by the earlier build's copy above, before the start; Documents by the start.
    // Caches is made by whatever first caches something in this home, which in a process that ran
    // other homes before (the process-wide telemetry client keeps its first one) may be nothing.
    for (const char* folder : { "Library", "Documents", "Library/Preferences", "Library/Caches" }) {
        const bool mayBeMissing = std::string(folder) == "Library/Caches";
        if (!(mayBeMissing && !fs::exists(home / folder)) && othersMay(home / folder))
            readableByOthers.push_back(folder);
    }
    for (const char* folder : { "Library", "Documents" }) {
        for (const auto& entry : fs::directory_iterator(home / folder)) {
            if (!entry.is_regular_file())
                continue;
            const auto name = std::string(folder) + "/" + entry.path().filename().string();
            seen.insert(name);
            if (othersMay(entry.path()))
                readableByOthers.push_back(name);
        }
    }
    for (const char* expected : { "Library/Zodozozo.sqlite", "Library/Zodozozo.sqlite-wal", "Library/backup_20261212_1200.kx",
             "Library/backup_20261201_1200.kx", "Documents/autobackup_20261212_1200.kx" })
        EXPECT_TRUE(seen.contains(expected)) << expected;
    EXPECT_EQ(readableByOthers, std::vector<std::string> {});
}

TEST_F(ShellAppTest, ADamagedStoreEndsInTheAlertAndNoScreenThatTakesData)
{
    home.writeFile("Library/Zodozozo.sqlite", std::string(8192, 'x'));
    host->launch();
    ASSERT_TRUE(host->settle(30));
    host->wait(1.6);
    ASSERT_TRUE(host->settle(30));
    shell = ZerozaviVarIzizirerShell::shared();
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back()->title(), "Fel");
    EXPECT_TRUE(shell->isStoreUnavailable());
    EXPECT_FALSE(shell->rootController()) << "no tabs, so nothing can be entered and lost";
}

class FakeReport : public LandscapeReport {
public:
    void start(int orientation) override { started.push_back(orientation); }
    void stop() override { ++stops; }
    std::vector<int> started;
    int stops { 0 };
};

TEST_F(ShellAppTest, TurningThePhoneOpensAndClosesTheReportButNotOverTheLock)
{
    std::vector<std::shared_ptr<FakeReport>> made;
    ZerozaviVarIzizirerShell::setReportFactory([&] {
        made.push_back(std::make_shared<FakeReport>());
        return made.back();
    });
    setPassword("1234");
    start();
    host->rotate(host::HeadlessHost::Orientation::Left);
    EXPECT_TRUE(made.empty()) << "the lock is up";
    host->type("1234");
    ASSERT_TRUE(host->settle(10));
    host->rotate(host::HeadlessHost::Orientation::Portrait);
    host->rotate(host::HeadlessHost::Orientation::Right);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(shell->reportViewController(), made[0]);
    EXPECT_EQ(made[0]->started.size(), 1u);
    host->rotate(host::HeadlessHost::Orientation::Left);
    ASSERT_EQ(made.size(), 2u) << "the other side replaces the report";
    EXPECT_EQ(made[0]->stops, 1);
    host->rotate(host::HeadlessHost::Orientation::Portrait);
    EXPECT_EQ(made[1]->stops, 1);
    EXPECT_FALSE(shell->reportViewController());

    // Leaving closes the report (the lock covers the phone's upright screen); back, and past the
    // lock, the phone still turned, it comes again.
    host->rotate(host::HeadlessHost::Orientation::Left);
    ASSERT_EQ(made.size(), 3u);
    leaveByAWindowSwitch();
    comeBackByAWindowSwitch();
    ASSERT_TRUE(host->settle(10));
    EXPECT_EQ(made[2]->stops, 1);
    EXPECT_FALSE(shell->reportViewController());
    ASSERT_TRUE(lockScreen());
    host->type("1234");
    ASSERT_TRUE(host->settle(10));
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(shell->reportViewController(), made[3]);
    host->rotate(host::HeadlessHost::Orientation::Portrait);
    EXPECT_FALSE(shell->reportViewController());
    ZerozaviVarIzizirerShell::setReportFactory({});
}

} // namespace
