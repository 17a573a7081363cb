// The store migration behind the migration view, and the restore of a downloaded backup.
//
// Both replace or rewrite the store under the running application, so both keep one rule: the
// user ends with either the new store or the old one, never with an empty store presented as a
// success. A restore keeps a snapshot of the live store (kPreviousStoreName) until the restored
// store is open; every failure puts that snapshot back and says so.

#include "ZerozaviVarIzizirerShell.h"

#include "MigrationView.h"

#include <coredata/ManagedObjectContext.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <coredata/StoreError.h>
#include <data/CommonTools.h>
#include <data/CoreDataTools.h>
#include <data/DataAccess.h>
#include <data/NotificationNames.h>
#include <foundation/BackgroundTask.h>
#include <foundation/Bundle.h>
#include <foundation/FileManager.h>
#include <foundation/Log.h>
#include <foundation/NotificationCenter.h>
#include <foundation/RunLoop.h>
#include <uikit/AlertView.h>
#include <uikit/Application.h>
#include <uikit/Window.h>

namespace {

bool exists(const std::string& path) { return ns::FileManager::defaultManager().fileExistsAtPath(path); }

std::string previousStorePath() { return CoreDataTools::databasePreviousFilePath(); }

const ns::Value::Dictionary& migrationOptions()
{
    static const ns::Value::Dictionary s_options {
        { cd::kMigratePersistentStoresAutomaticallyOption, true },
        { cd::kInferMappingModelAutomaticallyOption, true },
    };
    return s_options;
}

// Why the restore did not happen: a backup that a newer version made, a full disk, or else
// the general failure; the earlier store is in use in every case.
void showRestoreFailed(const ns::Error& failure)
{
    std::string message = ns::localized("Återställningen misslyckades. Den tidigare databasen används.");
    if (failure.domain() == ns::kCocoaErrorDomain && failure.code() == cd::kMigrationMissingSourceModelCode)
        message = ns::localized("Säkerhetskopian har skapats av en nyare version av Ulvenka och kan inte återställas av den här "
                                "versionen. Den tidigare databasen används; med den nyare versionen går säkerhetskopian att återställa.");
    else if (auto folder = ZerozaviVarIzizirer::fullDiskFolder(failure))
        message = ZerozaviVarIzizirer::fullDiskMessage(*folder,
            ns::localized("Återställningen misslyckades. Den tidigare databasen används; frigör utrymme och försök igen."));
    ui::AlertView::create(ns::localized("Fel!"), message, {}, ns::localized("Ok"))->show();
}

} // namespace

bool ZerozaviVarIzizirerShell::storeIsOpen()
{
    auto coordinator = persistentStoreCoordinator();
    return coordinator && coordinator->hasPersistentStore();
}

void ZerozaviVarIzizirerShell::startMigration()
{
    m_migrating.store(true);
    m_migrationView = MigrationView::create({ 0, 0, 320, 480 });
    m_migrationView->setDelegate(self());
    m_migrationView->setMigrationState(MigrationView::Running);
    m_window->addSubview(m_migrationView);

    // A strong capture (BackgroundTask::run, not start): the delegate must live until it has
    // reported back, since the migration's end takes the application out of its migration view.
    auto strong = self();
    ns::BackgroundTask::run("VersionMigration", [strong] {
        ui::Application::sharedApplication().setIdleTimerDisabled(true);
        bool success = strong->performMigration();
        ui::Application::sharedApplication().setIdleTimerDisabled(false);
        ns::performOnMainThread([strong, success] { strong->migrationFinished(success); });
    });
}

bool ZerozaviVarIzizirerShell::performMigration()
{
    const auto restore = CoreDataTools::databaseRestoreFilePath();
    const auto live = CoreDataTools::databaseFilePath();
    const bool hasRestore = exists(restore);
    const bool hasLive = exists(live);
    auto model = managedObjectModel();
    if (!model || hasRestore == hasLive)
        return false;

    if (hasRestore) {
        // The downloaded store is migrated in place, in the restore file, then moved into place.
        auto coordinator = cd::PersistentStoreCoordinator::create(model);
        coordinator->lock();
        auto added = coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, restore, migrationOptions());
        if (added.ok())
            (void)coordinator->removePersistentStore();
        coordinator->unlock();
        if (!added.ok()) {
            CommonTools::logError(added.error());
            return false;
        }
        if (auto moved = CoreDataTools::moveStoreFiles(restore, live); !moved.ok()) {
            CommonTools::logError(moved.error());
            return false;
        }
    }

    auto coordinator = cd::PersistentStoreCoordinator::create(model);
    coordinator->lock();
    auto added = coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, live, migrationOptions());
    if (!added.ok()) {
        coordinator->unlock();
        CommonTools::logError(added.error());
        return false;
    }
    {
        auto context = cd::ManagedObjectContext::create();
        context->setMergePolicy(cd::MergePolicy::MergeByPropertyStoreTrump);
        context->setPersistentStoreCoordinator(coordinator);
        CommonTools::clearSelectedAccounts();
        auto dataAccess = DataAccess::initWithManagedObjectContext(context);
        dataAccess->performIntegrityCheck();
        dataAccess->flushUnsavedChanges();
    }
    (void)coordinator->removePersistentStore();
    coordinator->unlock();
    return true;
}

void ZerozaviVarIzizirerShell::migrationFinished(bool success)
{
    if (m_migrationView)
        m_migrationView->setMigrationState(success ? MigrationView::Finished : MigrationView::Failed);
    ns::NotificationCenter::defaultCenter().post(notification_names::kRefreshOverview);
}

void ZerozaviVarIzizirerShell::migrationProcessFinished(bool)
{
    if (m_migrationView) {
        m_migrationView->removeFromSuperview();
        m_migrationView = nullptr;
    }
    m_migrating.store(false);
    startApp(false);
    m_didResetDatabase = false;
}

void ZerozaviVarIzizirerShell::performDatabaseRestore() { resetDatabase(); }

void ZerozaviVarIzizirerShell::restorePreviousStore()
{
    const auto live = CoreDataTools::databaseFilePath();
    const auto previous = previousStorePath();
    cleanUpAfterFailedRestore();
    if (!exists(previous))
        return;
    if (exists(live))
        CoreDataTools::removeStoreFiles(live);
    if (auto moved = CoreDataTools::moveStoreFiles(previous, live); !moved.ok())
        CommonTools::logError(moved.error());
}

void ZerozaviVarIzizirerShell::resetDatabase()
{
    if (m_migrating.load())
        return;
    m_didResetDatabase = true;
    toggleRootController(false);
    deactiveCoreDataStack();

    // The download serves this one restore, whatever its outcome: left in Library it would take
    // the room (a backup's size) that a failed restore asks the user to free. The restore removes
    // it once used; a restore that never reached it (the snapshot below failed) must too.
    struct DownloadRemoval {
        ~DownloadRemoval() { CoreDataTools::removeStoreFiles(CoreDataTools::databaseTemporaryFilePath()); }
    } downloadRemoval;
    const auto live = CoreDataTools::databaseFilePath();
    const auto previous = previousStorePath();
    if (exists(previous))
        CoreDataTools::removeStoreFiles(previous);
    ns::Status snapshot = exists(live) ? CoreDataTools::copyStoreSnapshot(live, previous) : ns::Status {};
    ns::Status restored = snapshot.ok() ? CoreDataTools::restoreDatabase(managedObjectModel()) : snapshot;
    if (!restored.ok()) {
        CommonTools::logError(restored.error());
        if (exists(previous) && !exists(live))
            restorePreviousStore();
        else if (exists(previous))
            CoreDataTools::removeStoreFiles(previous);
        finishRestore(restored.error());
        return;
    }

    // The restore has already migrated the backup (before it replaced the live store).
    CoreDataTools::activateRestoredDatabase();
    activateCoreDataStack();
    if (!storeIsOpen()) {
        deactiveCoreDataStack();
        restorePreviousStore();
        finishRestore(cd::storeError(cd::kOpenErrorCode, "The restored store cannot be opened", live));
        return;
    }
    runIntegrityCheck();
    if (exists(previous))
        CoreDataTools::removeStoreFiles(previous);
    finishRestore(std::nullopt);
}

void ZerozaviVarIzizirerShell::finishRestore(std::optional<ns::Error> failure)
{
    activateCoreDataStack();
    if (!storeIsOpen()) {
        showStoreUnavailable();
        m_didResetDatabase = false;
        return;
    }
    toggleRootController(true);
    performRecurringEvents();
    m_didResetDatabase = false;
    if (failure)
        showRestoreFailed(*failure);
}
