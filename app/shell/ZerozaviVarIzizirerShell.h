#pragma once

#include "MBProgressHUDDelegate.h"
#include "MigrationView.h"

#include <data/ZerozaviVarIzizirer.h>
#include <foundation/BackgroundTask.h>
#include <foundation/NotificationCenter.h>
#include <uikit/ApplicationDelegate.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class ApplicationLock;
class LandscapeReport;
class MBProgressHUD;
class RootViewController;

namespace ui {
class View;
class Window;
} // namespace ui

// The application object's user-interface face. The data layer's ZerozaviVarIzizirer holds the
// store stack and the state every layer reads (batch flag, current period); this class derives
// from it so that the process keeps the one application object the design has, and adds what
// needs the user interface: the application delegate's lifecycle and start decision, the
// window, the root controller, the progress overlay, the landscape report hook, the migration
// and the restore (ZerozaviVarIzizirerShellStore.cpp) and the recurring-transaction worker
// (ZerozaviVarIzizirerShellRecurrence.cpp). Made by createApplicationDelegate(), which also makes
// it the shared delegate. Main thread, except the worker and the migration threads.
//
// Design
//  States: Launched (window, no store) -> [Migrating: migration view up, no stack, no root]
//  -> Running (stack open, root controller and HUD on the window) -> Restoring (didResetDatabase,
//  root and stack torn down) -> Running. StoreUnavailable: the store exists but cannot be
//  opened; after the "Fel" alert the window shows only a notice and takes no input, so nothing
//  can be entered that could not be saved.
//  While Migrating, activations do nothing (the migration thread owns the store files).
//  The password lock is the application's (ApplicationLock, made at launch, gone at the quit),
//  never the root controller's: a rebuild of the interface (a restore) leaves it standing and in
//  front, and only the code takes it away. Resigning active closes the landscape report and,
//  with the lock on, shows the lock over what is open (whatever stands, the migration view or
//  the notice of an unavailable store included), then posts "resignactive". After the code the
//  start's form comes where none is open, and the report comes back when the application is
//  active with the phone still turned (giveReportBack).
class ZerozaviVarIzizirerShell : public ZerozaviVarIzizirer,
                                 public ui::ApplicationDelegate,
                                 public MBProgressHUDDelegate,
                                 public MigrationViewDelegate {
public:
    static constexpr const char* kTestFlightToken = "5e0c7a31-9d2b-4f68-a1c4-2b7e90d3f615";
    static constexpr const char* kDropboxAppKey = "q4tz8nw2kd0vj5r";
    static constexpr const char* kDropboxAppSecret = "h6pl3xc9sa1fm2u";
    // The snapshot of the live store kept while a restore may still fail.
    static constexpr const char* kPreviousStoreName = "Expenses_previous.sqlite";

    [[nodiscard]] static std::shared_ptr<ZerozaviVarIzizirerShell> create();
    // Makes the delegate and registers it as the one application object (the data layer's
    // sharedDelegate). The process's application factory calls this after installing the screens.
    [[nodiscard]] static std::shared_ptr<ZerozaviVarIzizirerShell> createShared();
    // The shared delegate as the shell's class; null when none is set or it is a plain one.
    [[nodiscard]] static std::shared_ptr<ZerozaviVarIzizirerShell> shared();

    using ReportFactory = std::function<std::shared_ptr<LandscapeReport>()>;
    static void setReportFactory(ReportFactory factory);

    ~ZerozaviVarIzizirerShell() override;

    // ui::ApplicationDelegate
    void applicationDidFinishLaunching(ui::Application& application) override;
    void applicationDidBecomeActive(ui::Application& application) override;
    void applicationWillResignActive(ui::Application& application) override;
    void applicationDidEnterBackground(ui::Application& application) override;
    void applicationWillEnterForeground(ui::Application& application) override;
    void applicationWillTerminate(ui::Application& application) override;
    std::optional<bool> applicationHandleOpenURL(ui::Application& application, const std::string& url) override;

    void startApp(bool newStore);
    void toggleRootController(bool show);
    void receivedRotate();
    void killReport();
    // Opens again the report that resigning active closed, when the phone is still turned and
    // the lock is not up.
    void giveReportBack();
    void initDropBox();

    // Migration and restore.
    void startMigration();
    void migrationProcessFinished(bool success) override;
    void performDatabaseRestore();
    void resetDatabase();

    // The recurring-transaction worker.
    void performRecurringEvents();
    void refreshAfterProcessing();
    void performBalanceCalculation(const ns::Notification& notification);
    void hudWasHidden() override { }

    [[nodiscard]] const std::shared_ptr<ui::Window>& window() const { return m_window; }
    [[nodiscard]] const std::shared_ptr<RootViewController>& rootController() const { return m_rootController; }
    // The password lock, from launch to the quit.
    [[nodiscard]] const std::shared_ptr<ApplicationLock>& passwordLock() const { return m_lock; }
    [[nodiscard]] std::shared_ptr<MBProgressHUD> HUD() const;
    [[nodiscard]] const std::shared_ptr<MigrationView>& migrationView() const { return m_migrationView; }
    [[nodiscard]] const std::shared_ptr<LandscapeReport>& reportViewController() const { return m_reportViewController; }
    [[nodiscard]] bool isFirstStart() const { return m_isFirstStart; }
    [[nodiscard]] bool didResetDatabase() const { return m_didResetDatabase; }
    [[nodiscard]] bool isMigrating() const { return m_migrating.load(); }
    [[nodiscard]] bool isStoreUnavailable() const { return m_storeUnavailable; }
    // What the recurring worker reports after each generated date (see setGenerationObserver).
    using GenerationObserver = std::function<void(float progress, const ns::BackgroundTask::Token& token)>;

    ZerozaviVarIzizirerShell() = default;

private:
    friend class ZerozaviVarIzizirerShellTestAccess;

    // Called on the worker thread after each generated date with the schedule's progress (0 to
    // 1), after the overlay was told, and the worker's token (cancelled once the quit began).
    // Empty unless a test holds the worker at a date with it (ZerozaviVarIzizirerShellTestAccess).
    static void setGenerationObserver(GenerationObserver observer);

    [[nodiscard]] std::shared_ptr<ZerozaviVarIzizirerShell> self();
    // The start decision: a new store, the store as it is, or a migration first.
    void startWithStoreFile();
    void presentStoreAlert(const std::string& title, const std::string& message, const std::string& button);
    void showStoreUnavailable();
    // The lock, when it is on.
    void lockIfProtected();
    // The code opened the lock.
    void lockOpened();

    // Store (ZerozaviVarIzizirerShellStore.cpp).
    [[nodiscard]] bool performMigration();
    void migrationFinished(bool success);
    [[nodiscard]] bool storeIsOpen();
    void restorePreviousStore();
    // `failure`: why the restore did not happen (nullopt when it did), for the alert.
    void finishRestore(std::optional<ns::Error> failure);

    // Worker (ZerozaviVarIzizirerShellRecurrence.cpp).
    // The worker stops when its token is cancelled, at its next safe point (between two generated
    // transactions, before the save); a stopped worker saves nothing, so its save is whole or
    // absent.
    // A request is never dropped: a worker that finds another generating leaves its request to
    // that one, which runs again once its pass has ended.
    void runRecurrenceGeneration(const ns::BackgroundTask::Token& token);
    // One pass. False when a schedule was edited while it generated: nothing of the pass is
    // saved, and it is to be run again on the schedules as they are now.
    [[nodiscard]] bool performRecurringEventsGeneration(const std::shared_ptr<MBProgressHUD>& hud, const ns::BackgroundTask::Token& token);

    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<RootViewController> m_rootController;
    std::shared_ptr<ApplicationLock> m_lock;
    mutable std::mutex m_hudMutex; // the worker reads m_HUD from its thread
    std::shared_ptr<MBProgressHUD> m_HUD;
    std::shared_ptr<MigrationView> m_migrationView;
    std::shared_ptr<LandscapeReport> m_reportViewController;
    std::shared_ptr<ui::View> m_unavailableView;
    int m_currentOrientation { -1 };
    bool m_isFirstStart { false };
    bool m_didResetDatabase { false };
    bool m_reportToGiveBack { false };
    bool m_storeUnavailable { false };
    std::atomic<bool> m_migrating { false };
    std::atomic<bool> m_generationRequested { false };
    std::vector<ns::NotificationCenter::Token> m_observers;
};
