// The application delegate's lifecycle: launch, the start decision at every activation, the
// interface, the lock, saves on leaving, the landscape report and the cloud session.

#include "ZerozaviVarIzizirerShell.h"

#include "ApplicationLock.h"
#include "LandscapeReport.h"
#include "MBProgressHUD.h"
#include "RootViewController.h"

#include <cloud/DBConnectController.h>
#include <cloud/DBSession.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <coredata/StoreError.h>
#include <data/CommonTools.h>
#include <data/CoreDataTools.h>
#include <data/DataAccess.h>
#include <data/NotificationNames.h>
#include <data/StoreSeeding.h>
#include <foundation/BackgroundTask.h>
#include <foundation/Bundle.h>
#include <foundation/NotificationCenter.h>
#include <foundation/UserDefaults.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <telemetry/TestFlight.h>
#include <uikit/AlertView.h>
#include <uikit/Application.h>
#include <uikit/Device.h>
#include <uikit/Label.h>
#include <uikit/Screen.h>
#include <uikit/View.h>
#include <uikit/Window.h>

namespace {

ZerozaviVarIzizirerShell::ReportFactory& reportFactory()
{
    static ZerozaviVarIzizirerShell::ReportFactory s_factory;
    return s_factory;
}

} // namespace

std::shared_ptr<ZerozaviVarIzizirerShell> ZerozaviVarIzizirerShell::create() { return std::make_shared<ZerozaviVarIzizirerShell>(); }

std::shared_ptr<ZerozaviVarIzizirerShell> ZerozaviVarIzizirerShell::shared()
{
    return std::dynamic_pointer_cast<ZerozaviVarIzizirerShell>(sharedDelegate());
}

void ZerozaviVarIzizirerShell::setReportFactory(ReportFactory factory) { reportFactory() = std::move(factory); }

// The open-URL handler is removed at termination, not here: this object may outlive (at process
// exit) the cloud client's statics.
ZerozaviVarIzizirerShell::~ZerozaviVarIzizirerShell() { m_observers.clear(); }

std::shared_ptr<ZerozaviVarIzizirerShell> ZerozaviVarIzizirerShell::self()
{
    return std::static_pointer_cast<ZerozaviVarIzizirerShell>(shared_from_this());
}

std::shared_ptr<MBProgressHUD> ZerozaviVarIzizirerShell::HUD() const
{
    std::lock_guard lock(m_hudMutex);
    return m_HUD;
}

void ZerozaviVarIzizirerShell::applicationDidFinishLaunching(ui::Application&)
{
    // Telemetry first, so that the rest of the launch is inside its session and crash handling.
    TestFlight::takeOff(kTestFlightToken);

    m_currentOrientation = -1;
    m_didResetDatabase = false;
    ui::Device::currentDevice().beginGeneratingDeviceOrientationNotifications();

    std::weak_ptr<ZerozaviVarIzizirerShell> weakThis = self();
    auto& center = ns::NotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(ui::Device::kOrientationDidChangeNotification, nullptr, [weakThis](const ns::Notification&) {
        if (auto strong = weakThis.lock())
            strong->receivedRotate();
    }));
    m_observers.push_back(center.addObserver(notification_names::kPerformRecurring, nullptr, [weakThis](const ns::Notification&) {
        if (auto strong = weakThis.lock())
            strong->performRecurringEvents();
    }));
    m_observers.push_back(
        center.addObserver(notification_names::kPerformBalanceCalculation, nullptr, [weakThis](const ns::Notification& notification) {
            if (auto strong = weakThis.lock())
                strong->performBalanceCalculation(notification);
        }));
    m_observers.push_back(center.addObserver(notification_names::kDatabaseRestore, nullptr, [weakThis](const ns::Notification&) {
        if (auto strong = weakThis.lock())
            strong->performDatabaseRestore();
    }));

    m_isFirstStart = CommonTools::getAppStartCount() == 0;
    if (m_isFirstStart)
        CommonTools::setDefaultSettings();
    // The user defaults are written with this start counted beside the launch: the write waits
    // for the disk twice, which the first frame should not. The file is replaced whole, so a
    // crash leaves the count before or after this start. Quitting waits for the task.
    ns::BackgroundTask::run("StartCount", [] { (void)ns::UserDefaults::standardUserDefaults().synchronize(); });

    setAlertPresenter([weakThis](const std::string& title, const std::string& message, const std::string& button) {
        if (auto strong = weakThis.lock())
            strong->presentStoreAlert(title, message, button);
    });
    DBConnectController::setOpenURLHandler([weakThis](const std::string& url) {
        auto strong = weakThis.lock();
        return strong && strong->applicationHandleOpenURL(ui::Application::sharedApplication(), url).value_or(false);
    });

    // Nothing runs yet that could own a scratch file of the store's.
    CoreDataTools::cleanUpAtStart();

    m_window = ui::Window::create(ui::Screen::mainScreen().bounds());
    m_window->setBackgroundColor(cg::Color::blackColor());
    m_window->makeKeyAndVisible();
    m_lock = ApplicationLock::create();
    m_lock->setUnlockObserver([weakThis] {
        if (auto strong = weakThis.lock())
            strong->lockOpened();
    });
}

void ZerozaviVarIzizirerShell::applicationDidBecomeActive(ui::Application&)
{
    // The migration thread owns the store files until it reports back; it ends in startApp.
    // A store that cannot be opened stays closed: the user has been told.
    if (!m_migrating.load() && !m_storeUnavailable)
        startWithStoreFile();
    initDropBox();
    // Nothing while the lock is up: its code brings the report back.
    giveReportBack();
}

void ZerozaviVarIzizirerShell::startWithStoreFile()
{
    if (!CoreDataTools::isDatabaseFileAvailable()) {
        startApp(true);
        return;
    }
    if (existingManagedObjectContext()) {
        startApp(false);
        return;
    }
    using Contents = cd::PersistentStoreCoordinator::StoreFileContents;
    const auto live = CoreDataTools::databaseFilePath();
    auto model = managedObjectModel();
    switch (model ? cd::PersistentStoreCoordinator::contentsOfStoreFile(live, *model) : Contents::Unusable) {
    case Contents::NoStore:
        // An empty file, or one without a single table (what a kill during the store's creation
        // left with earlier builds), holds nothing of the user's: this is a first start, and the
        // new store gets its account and categories.
        CoreDataTools::removeStoreFiles(live);
        startApp(true);
        return;
    case Contents::OlderVersion:
        startMigration();
        return;
    case Contents::UnknownVersion: {
        // A later version's store: nothing opens, migrates or copies it, so the file stays as
        // that version left it, and the user is told why nothing shows.
        auto refused = cd::storeError(cd::kMigrationMissingSourceModelCode, "The store was made by a newer version of the model", live);
        CommonTools::logError(refused);
        presentStoreAlert(ns::localized("Fel"), storeFailureMessage(refused), "OK");
        showStoreUnavailable();
        return;
    }
    case Contents::Current:
    case Contents::Unusable:
        // A file that cannot be opened is not announced as an update: opening it fails at once
        // and says so.
        startApp(false);
        return;
    }
}

void ZerozaviVarIzizirerShell::startApp(bool newStore)
{
    // Marked before the stack makes the store, so that a start after a kill before the seeding
    // is done finishes it.
    if (newStore)
        StoreSeeding::noteNewStore();
    activateCoreDataStack();
    if (!storeIsOpen()) {
        showStoreUnavailable();
        return;
    }
    if (newStore)
        CoreDataTools::setDBisIniCloud(false);
    (void)StoreSeeding::finishSeeding();
    toggleRootController(true);
    performRecurringEvents();
}

void ZerozaviVarIzizirerShell::toggleRootController(bool show)
{
    if (!show) {
        std::shared_ptr<MBProgressHUD> hud;
        {
            std::lock_guard lock(m_hudMutex);
            hud = std::move(m_HUD);
        }
        if (hud)
            hud->removeFromSuperview();
        if (m_rootController) {
            if (m_rootController->presentedViewController())
                m_rootController->dismissViewControllerAnimated(false);
            m_rootController->view()->removeFromSuperview();
            m_rootController = nullptr;
        }
        return;
    }
    if (!m_rootController) {
        m_rootController = RootViewController::create();
        m_window->addSubview(m_rootController->view());
    }
    if (!HUD()) {
        auto hud = MBProgressHUD::initWithWindow(m_window);
        hud->setMode(MBProgressHUDMode::Indeterminate);
        hud->setAnimationType(MBProgressHUDAnimation::Fade);
        hud->setDelegate(self());
        hud->setRemoveFromSuperViewOnHide(false);
        hud->setLabelFont(cg::Font::boldSystemFontOfSize(12));
        hud->setProgress(0);
        m_window->addSubview(hud);
        std::lock_guard lock(m_hudMutex);
        m_HUD = hud;
    }
    // A lock that stands stays through the rebuild: it is the application's.
    if (m_didResetDatabase)
        return;
    if (CommonTools::isPasswordSwitch())
        lockIfProtected();
    else if (CommonTools::isNewExpenseOnStart())
        m_rootController->addNewTransaction();
}

void ZerozaviVarIzizirerShell::lockIfProtected()
{
    if (m_lock && CommonTools::isPasswordSwitch())
        m_lock->show();
}

void ZerozaviVarIzizirerShell::lockOpened()
{
    if (m_rootController && CommonTools::isNewExpenseOnStart())
        m_rootController->addNewTransaction();
    giveReportBack();
}

void ZerozaviVarIzizirerShell::applicationWillResignActive(ui::Application&)
{
    // A report closed here comes back when the application is in front again (after the code,
    // when locked), as long as the phone is still turned. Closed first, so that the lock comes
    // upright.
    m_reportToGiveBack = m_reportToGiveBack || m_reportViewController;
    killReport();
    // The lock before the notification: it notes what has the keyboard, to give it back after
    // the code, before the notification takes the keyboard away.
    lockIfProtected();
    ns::NotificationCenter::defaultCenter().post(notification_names::kResignActive);
}

void ZerozaviVarIzizirerShell::giveReportBack()
{
    if (!m_reportToGiveBack || CommonTools::isLocked())
        return;
    m_reportToGiveBack = false;
    m_currentOrientation = -1;
    receivedRotate();
}

void ZerozaviVarIzizirerShell::applicationDidEnterBackground(ui::Application&) { flushUnsavedChanges(); }

void ZerozaviVarIzizirerShell::applicationWillEnterForeground(ui::Application&) { flushUnsavedChanges(); }

void ZerozaviVarIzizirerShell::applicationWillTerminate(ui::Application&)
{
    // The application's terminate() has cancelled every task (the recurring worker among them)
    // and waited for the work in flight: the store stack can go.
    m_observers.clear();
    DBConnectController::setOpenURLHandler({});
    ui::Device::currentDevice().endGeneratingDeviceOrientationNotifications();
    flushUnsavedChanges();
    // The process ends: the interface goes with the application it belongs to, and the store is
    // closed, rather than leaving both to the shared delegate's destruction at exit, after the
    // platform's own statics.
    killReport();
    toggleRootController(false);
    m_lock = nullptr;
    m_migrationView = nullptr;
    m_unavailableView = nullptr;
    m_window = nullptr;
    deactiveCoreDataStack();
    if (sharedDelegate().get() == this)
        setSharedDelegate(nullptr);
}

void ZerozaviVarIzizirerShell::receivedRotate()
{
    const int orientation = static_cast<int>(ui::Device::currentDevice().orientation());
    if (orientation == m_currentOrientation)
        return;
    if (CommonTools::isLocked())
        return;
    if (orientation == 3 || orientation == 4) {
        ns::NotificationCenter::defaultCenter().post(notification_names::kResignActive);
        killReport();
        if (const auto& factory = reportFactory()) {
            if (auto report = factory()) {
                m_reportViewController = report;
                m_window->addSubview(report->view());
                report->start(orientation);
            }
        }
    } else if (orientation == 1 || orientation == 2) {
        killReport();
    }
    m_currentOrientation = orientation;
}

void ZerozaviVarIzizirerShell::killReport()
{
    if (!m_reportViewController)
        return;
    auto report = std::move(m_reportViewController);
    report->stop();
    report->view()->removeFromSuperview();
}

std::optional<bool> ZerozaviVarIzizirerShell::applicationHandleOpenURL(ui::Application&, const std::string& url)
{
    auto session = DBSession::sharedSession();
    return session && session->handleOpenURL(url);
}

void ZerozaviVarIzizirerShell::initDropBox()
{
    if (DBSession::sharedSession())
        return;
    DBSession::setSharedSession(DBSession::initWithAppKey(kDropboxAppKey, kDropboxAppSecret, "dropbox"));
}

void ZerozaviVarIzizirerShell::presentStoreAlert(const std::string& title, const std::string& message, const std::string& button)
{
    m_storeUnavailable = true;
    ui::AlertView::create(title, message, {}, button)->show();
}

void ZerozaviVarIzizirerShell::showStoreUnavailable()
{
    // Nothing that writes to the store is built: whatever the user entered would be lost.
    m_storeUnavailable = true;
    toggleRootController(false);
    if (m_unavailableView)
        return;
    m_unavailableView = ui::View::create(m_window->bounds());
    m_unavailableView->setBackgroundColor(cg::Color::blackColor());
    m_unavailableView->setUserInteractionEnabled(true);
    auto label = ui::Label::create({ 20, 180, 280, 80 });
    label->setText(ns::localized("Databasen kunde inte öppnas."));
    label->setNumberOfLines(0);
    label->setTextAlignment(cg::TextAlignment::Center);
    label->setTextColor(cg::Color::whiteColor());
    label->setBackgroundColor(cg::Color::clearColor());
    label->setFont(cg::Font::boldSystemFontOfSize(17));
    m_unavailableView->addSubview(label);
    m_window->addSubview(m_unavailableView);
}

void ZerozaviVarIzizirerShell::performBalanceCalculation(const ns::Notification&) { DataAccess::initClean()->calculateAccountBalance(); }

std::shared_ptr<ZerozaviVarIzizirerShell> ZerozaviVarIzizirerShell::createShared()
{
    auto delegate = create();
    ZerozaviVarIzizirer::setSharedDelegate(delegate);
    return delegate;
}
