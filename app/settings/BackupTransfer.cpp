#include "BackupTransfer.h"

#include <cloud/DBConstants.h>
#include <cloud/DBRestClient.h>
#include <coredata/ManagedObjectContext.h>
#include <data/CommonTools.h>
#include <data/CoreDataTools.h>
#include <data/NotificationNames.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/BackgroundTask.h>
#include <foundation/Bundle.h>
#include <foundation/FileManager.h>
#include <foundation/RunLoop.h>
#include <uikit/AlertView.h>
#include <uikit/Application.h>

#include <cerrno>
#include <mutex>
#include <utility>

namespace {

// The application's running transfer. Never destroyed: a transfer running at exit keeps its
// connections, which outlive nothing else then.
std::shared_ptr<BackupTransfer>& runningSlot()
{
    static auto* s_running = new std::shared_ptr<BackupTransfer>();
    return *s_running;
}

void showAlert(const std::string& title, const std::string& message)
{
    ui::AlertView::create(title, message, {}, ns::localized("Ok"))->show();
}

// A full disk is named as such (the copy or the download could not be written there); any other
// failure is the service's.
std::string failureMessage(const std::optional<ns::Error>& cause, const char* serviceMessage, const char* consequence)
{
    if (cause) {
        if (auto folder = ZerozaviVarIzizirer::fullDiskFolder(*cause))
            return ZerozaviVarIzizirer::fullDiskMessage(*folder, ns::localized(consequence));
    }
    return ns::localized(serviceMessage);
}

// The cloud client's own code for a download it could not write: the destination's disk.
std::optional<ns::Error> downloadCause(const ns::Error& error)
{
    if (error.domain() != DBErrorDomain || error.code() != DBErrorInsufficientDiskSpace)
        return std::nullopt;
    const auto& destination = error.userInfo()["destinationPath"];
    return ns::FileManager::fileError(ns::FileManager::Operation::Write, destination.isString() ? destination.asString() : std::string(),
        ENOSPC, "Could not write the download");
}

// The temporary copy is written and removed off the main thread (removing a store-sized file
// can wait on the disk for longer than a frame). This lock orders the two, so that a removal
// that runs late never meets the copy of the next backup.
std::mutex& temporaryCopyMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Counts the copies written, under temporaryCopyMutex: a copy's number tells whether the file
// at the name is still that copy. (An inode number cannot: the file system hands a freed one to
// the next file, which may well be the next backup's copy.)
std::uint64_t& copyGeneration()
{
    static std::uint64_t s_generation = 0;
    return s_generation;
}

std::function<void(const std::function<void()>&)>& copyRemovalWrapper()
{
    static std::function<void(const std::function<void()>&)> s_wrapper;
    return s_wrapper;
}

// Removes the uploaded copy in the background, unless a newer copy has taken its name.
void removeUploadedCopy(const std::string& path, std::uint64_t generation)
{
    ns::BackgroundTask::run("BackupCopyRemoval", [path, generation, wrapper = copyRemovalWrapper()] {
        auto removal = [&] {
            std::lock_guard lock(temporaryCopyMutex());
            if (copyGeneration() != generation)
                return;
            CoreDataTools::removeStoreFiles(path);
        };
        if (wrapper)
            wrapper(removal);
        else
            removal();
    });
}

} // namespace

BackupTransfer::BackupTransfer(Kind kind, std::shared_ptr<DBRestClient> client, std::weak_ptr<BackupTransferWatcher> watcher)
    : m_kind(kind)
    , m_client(std::move(client))
    , m_watcher(std::move(watcher))
{ }

BackupTransfer::~BackupTransfer() = default;

std::shared_ptr<BackupTransfer> BackupTransfer::running() { return runningSlot(); }

void BackupTransfer::setCopyRemovalWrapper(std::function<void(const std::function<void()>&)> wrapper)
{
    copyRemovalWrapper() = std::move(wrapper);
}

std::shared_ptr<BackupTransfer> BackupTransfer::begin(Kind kind, std::shared_ptr<DBRestClient> client,
    std::weak_ptr<BackupTransferWatcher> watcher)
{
    if (runningSlot())
        return nullptr;
    auto transfer = std::make_shared<BackupTransfer>(kind, std::move(client), std::move(watcher));
    runningSlot() = transfer;
    if (transfer->m_client)
        transfer->m_client->setDelegate(transfer);
    // The quit takes the interface down first; a transfer still running then ends unheard.
    transfer->m_quitObserver = ns::NotificationCenter::defaultCenter().addObserver(ui::Application::kWillTerminateNotification, nullptr,
        [](const ns::Notification&) { cancelRunning(); });
    return transfer;
}

void BackupTransfer::cancelRunning()
{
    auto transfer = runningSlot();
    if (!transfer)
        return;
    auto client = transfer->m_client;
    (void)transfer->end();
    if (client)
        client->cancelAllRequests();
}

std::shared_ptr<BackupTransferWatcher> BackupTransfer::end()
{
    if (m_ended)
        return nullptr;
    m_ended = true;
    auto protector = shared_from_this();
    if (runningSlot().get() == this)
        runningSlot().reset();
    if (m_client && m_client->delegate().get() == static_cast<DBRestClientDelegate*>(this))
        m_client->setDelegate({});
    m_quitObserver.reset();
    // A full-size copy of the user's data has no use once its upload has ended, stored or not;
    // the next backup makes a new one.
    if (m_copyGeneration)
        removeUploadedCopy(CoreDataTools::uploadCopyFilePath(), m_copyGeneration);
    return m_watcher.lock();
}

std::string BackupTransfer::backupFailureMessage(const std::optional<ns::Error>& cause)
{
    return failureMessage(cause, "Det gick inte att ladda upp säkerhetskopian till DropBox.",
        "Säkerhetskopian kunde inte skapas; frigör utrymme och försök igen.");
}

std::string BackupTransfer::downloadFailureMessage(const ns::Error& error)
{
    return failureMessage(downloadCause(error), "Det gick inte att hämta säkerhetskopian från DropBox.",
        "Säkerhetskopian kunde inte hämtas och databasen är orörd; frigör utrymme och försök igen.");
}

// Backup.

std::shared_ptr<BackupTransfer> BackupTransfer::startBackup(std::shared_ptr<DBRestClient> client, std::string folder, std::string fileName,
    std::weak_ptr<BackupTransferWatcher> watcher)
{
    auto transfer = begin(Kind::Backup, std::move(client), std::move(watcher));
    if (!transfer)
        return nullptr;
    transfer->m_folder = std::move(folder);
    transfer->m_fileName = std::move(fileName);

    // The snapshot is read from the store file: what the screens hold unsaved goes there first.
    if (auto delegate = ZerozaviVarIzizirer::sharedDelegate()) {
        if (auto context = delegate->existingManagedObjectContext(); context && context->hasChanges()) {
            if (auto saved = context->save(); !saved.ok())
                CommonTools::logError(saved.error());
        }
    }
    auto store = CoreDataTools::databaseFilePath();
    auto copy = CoreDataTools::uploadCopyFilePath();
    std::weak_ptr<BackupTransfer> weak = transfer;
    // Not BackgroundTask::start: the copy is removed even when the transfer has been cancelled
    // meanwhile, which an answer dropped with its target would not do.
    ns::BackgroundTask::run("BackupCopy", [weak, store, copy](const ns::BackgroundTask::Token& token) {
        ns::Status snapshot;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(temporaryCopyMutex());
            // A copy left by a failed attempt must not be uploaded in place of the current store.
            CoreDataTools::removeStoreFiles(copy);
            snapshot = CoreDataTools::copyStoreSnapshot(store, copy, [&token] { return token.isCancelled(); });
            generation = ++copyGeneration();
            // Stopped (the quit): a stopped copy left nothing, a finished one goes here rather
            // than through a follow-up task that nothing would wait for.
            if (token.isCancelled()) {
                CoreDataTools::removeStoreFiles(copy);
                return;
            }
        }
        ns::performOnMainThread([weak, snapshot = std::move(snapshot), copy, generation] {
            if (auto self = weak.lock())
                self->uploadSnapshot(snapshot, copy, generation);
            else
                removeUploadedCopy(copy, generation);
        });
    });
    return transfer;
}

void BackupTransfer::uploadSnapshot(const ns::Status& snapshot, const std::string& copyPath, std::uint64_t copyGeneration)
{
    auto protector = shared_from_this();
    if (m_ended) {
        removeUploadedCopy(copyPath, copyGeneration);
        return;
    }
    m_copyGeneration = copyGeneration;
    if (!snapshot.ok()) {
        CommonTools::logError(snapshot.error());
        failBackup(snapshot.error());
        return;
    }
    if (!m_client) {
        failBackup(std::nullopt);
        return;
    }
    if (auto watcher = m_watcher.lock())
        watcher->backupTransferUploadBegan();
    // Its outcome does not matter: an existing folder is fine, and a real failure fails the upload.
    m_client->createFolder(m_folder);
    // No parent revision: an existing backup of the same name is never overwritten.
    m_client->uploadFile(m_fileName, "/" + m_folder + "/", std::nullopt, copyPath);
}

void BackupTransfer::finish(const std::optional<ns::Error>& failure, const std::function<void(BackupTransferWatcher&)>& toWatcher,
    const std::function<void()>& alone)
{
    auto protector = shared_from_this();
    if (m_ended)
        return;
    if (failure)
        CommonTools::logError(*failure);
    if (auto watcher = end())
        toWatcher(*watcher);
    else if (alone)
        alone();
}

void BackupTransfer::failBackup(const std::optional<ns::Error>& cause)
{
    finish(
        std::nullopt, [&](BackupTransferWatcher& watcher) { watcher.backupTransferFailed(cause); },
        [&] { showAlert(ns::localized("Fel!"), backupFailureMessage(cause)); });
}

void BackupTransfer::restClientUploadedFileFromMetadata(DBRestClient& client, const std::string& destPath, const std::string& srcPath,
    const DBMetadata& metadata)
{
    finish(
        std::nullopt,
        [&](BackupTransferWatcher& watcher) { watcher.restClientUploadedFileFromMetadata(client, destPath, srcPath, metadata); },
        [] { showAlert(ns::localized("Backup"), ns::localized("Säkerhetskopian är uppladdad till DropBox.")); });
}

void BackupTransfer::restClientUploadFileFailedWithError(DBRestClient& client, const ns::Error& error)
{
    finish(
        error, [&](BackupTransferWatcher& watcher) { watcher.restClientUploadFileFailedWithError(client, error); },
        [] { showAlert(ns::localized("Fel!"), backupFailureMessage(std::nullopt)); });
}

// The listing for the chooser.

std::shared_ptr<BackupTransfer> BackupTransfer::startListing(std::shared_ptr<DBRestClient> client, const std::string& folderPath,
    std::weak_ptr<BackupTransferWatcher> watcher)
{
    if (!client)
        return nullptr;
    auto transfer = begin(Kind::Listing, client, std::move(watcher));
    if (transfer)
        client->loadMetadata(folderPath);
    return transfer;
}

void BackupTransfer::restClientLoadedMetadata(DBRestClient& client, const DBMetadata& metadata)
{
    finish(
        std::nullopt, [&](BackupTransferWatcher& watcher) { watcher.restClientLoadedMetadata(client, metadata); }, nullptr);
}

void BackupTransfer::restClientLoadMetadataFailedWithError(DBRestClient& client, const ns::Error& error)
{
    finish(
        error, [&](BackupTransferWatcher& watcher) { watcher.restClientLoadMetadataFailedWithError(client, error); }, nullptr);
}

// The listing asks with no hash, so "not modified" answers nothing that was asked: no listing
// came, and the transfer ends as a failed listing does.
void BackupTransfer::restClientMetadataUnchangedAtPath(DBRestClient& client, const std::string& path)
{
    restClientLoadMetadataFailedWithError(client,
        ns::Error::make(DBErrorDomain, DBErrorInvalidResponse, "the listing of " + path + " was answered \"not modified\""));
}

// The download to restore.

std::shared_ptr<BackupTransfer> BackupTransfer::startDownload(std::shared_ptr<DBRestClient> client, const std::string& remotePath,
    const std::string& destination, std::weak_ptr<BackupTransferWatcher> watcher)
{
    if (!client)
        return nullptr;
    auto transfer = begin(Kind::Download, client, std::move(watcher));
    if (transfer)
        client->loadFile(remotePath, destination);
    return transfer;
}

void BackupTransfer::restClientLoadedFile(DBRestClient& client, const std::string& destPath)
{
    finish(
        std::nullopt, [&](BackupTransferWatcher& watcher) { watcher.restClientLoadedFile(client, destPath); },
        [] { ns::NotificationCenter::defaultCenter().post(notification_names::kDatabaseRestore); });
}

void BackupTransfer::restClientLoadFileFailedWithError(DBRestClient& client, const ns::Error& error)
{
    finish(
        error, [&](BackupTransferWatcher& watcher) { watcher.restClientLoadFileFailedWithError(client, error); },
        [&] { showAlert(ns::localized("Fel!"), downloadFailureMessage(error)); });
}
