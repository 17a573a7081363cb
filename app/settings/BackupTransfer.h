#pragma once

#include "BackupTransferWatcher.h"

#include <foundation/Error.h>
#include <foundation/NotificationCenter.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class DBRestClient;

// The one cloud transfer of the backups that the application runs at a time: a backup (a
// snapshot of the store, then its upload), the listing of the backup folder for the chooser, or
// the download of the backup to restore. It belongs to the application, not to the screen that
// starts it: that screen is made anew at each visit, so a guard it held would go with it, and
// leaving it would cancel a transfer the service may already have half done, without a word.
//
// Terms: the running transfer is the one a start...() made and that has not ended; running()
// answers it, and every start...() refuses (starts nothing, returns null) while there is one.
// The application holds it (a slot that outlives every screen) until it ends, exactly once:
// uploaded, listed, downloaded or failed, each as the client or the snapshot tells it, or
// cancelled (cancelRunning(): the quit, when the interface has gone). It has ended before its
// end is told, so the one told may start the next transfer at once.
//
// Telling: the end goes to the watcher (held weakly: the screen that started the transfer, or
// one made while it runs that shows it, setWatcher) through the client's own delegate calls, and
// the screen tells it as it always has. When no watcher lives, the transfer tells the user itself:
// a backup's end or failure and a download's failure by an alert, a finished download by
// "databaserestore" (the shell restores and rebuilds the interface); a listing, whose one use is
// the chooser of its screen, ends without a word. A backup's copy of the store goes when the
// backup ends, however it ends.
//
// Main thread; the snapshot is made by the task "BackupCopy", which holds the transfer weakly.
class BackupTransfer final : public DBRestClientDelegate, public std::enable_shared_from_this<BackupTransfer> {
public:
    enum class Kind { Backup, Listing, Download };

    // The transfer that runs now, or null.
    [[nodiscard]] static std::shared_ptr<BackupTransfer> running();
    // Saves what the main context holds unsaved, copies the store and uploads the copy as
    // `fileName` into `folder` (made first when missing), never over an existing file. Without a
    // client it fails after the copy.
    static std::shared_ptr<BackupTransfer> startBackup(std::shared_ptr<DBRestClient> client, std::string folder, std::string fileName,
        std::weak_ptr<BackupTransferWatcher> watcher);
    // Lists `folderPath` ("/" and the folder).
    static std::shared_ptr<BackupTransfer> startListing(std::shared_ptr<DBRestClient> client, const std::string& folderPath,
        std::weak_ptr<BackupTransferWatcher> watcher);
    // Downloads `remotePath` into `destination`.
    static std::shared_ptr<BackupTransfer> startDownload(std::shared_ptr<DBRestClient> client, const std::string& remotePath,
        const std::string& destination, std::weak_ptr<BackupTransferWatcher> watcher);
    // Ends the running transfer, if any, telling no one: its requests are cancelled and a
    // backup's copy goes. The quit calls it once the interface has gone.
    static void cancelRunning();

    [[nodiscard]] Kind kind() const { return m_kind; }
    // A backup whose snapshot is made and whose upload runs.
    [[nodiscard]] bool isUploading() const { return m_copyGeneration != 0; }
    [[nodiscard]] BackupTransferWatcher* watcher() const { return m_watcher.lock().get(); }
    void setWatcher(std::weak_ptr<BackupTransferWatcher> watcher) { m_watcher = std::move(watcher); }

    // What the user reads of a failed backup (`cause`: the failure, when it says more than that
    // the upload failed: a full disk is named as such) and of a failed download.
    [[nodiscard]] static std::string backupFailureMessage(const std::optional<ns::Error>& cause);
    [[nodiscard]] static std::string downloadFailureMessage(const ns::Error& error);

    // DBRestClientDelegate.
    void restClientUploadedFileFromMetadata(DBRestClient& client, const std::string& destPath, const std::string& srcPath,
        const DBMetadata& metadata) override;
    void restClientUploadFileFailedWithError(DBRestClient& client, const ns::Error& error) override;
    void restClientLoadedMetadata(DBRestClient& client, const DBMetadata& metadata) override;
    void restClientLoadMetadataFailedWithError(DBRestClient& client, const ns::Error& error) override;
    void restClientMetadataUnchangedAtPath(DBRestClient& client, const std::string& path) override;
    void restClientLoadedFile(DBRestClient& client, const std::string& destPath) override;
    void restClientLoadFileFailedWithError(DBRestClient& client, const ns::Error& error) override;

    BackupTransfer(Kind kind, std::shared_ptr<DBRestClient> client, std::weak_ptr<BackupTransferWatcher> watcher);
    ~BackupTransfer() override;

private:
    friend class BackupTransferTestAccess;

    // Each removal of an uploaded copy runs through the wrapper, on the removal's thread (a test
    // holds a late removal in it while the next backup makes its copy). Set on the main thread; a
    // removal takes the wrapper set when it was started.
    static void setCopyRemovalWrapper(std::function<void(const std::function<void()>& removal)> wrapper);

    // Makes the transfer the running one and its client's delegate; null while another runs.
    static std::shared_ptr<BackupTransfer> begin(Kind kind, std::shared_ptr<DBRestClient> client,
        std::weak_ptr<BackupTransferWatcher> watcher);
    // Main thread, after the snapshot task: uploads the copy, or fails as the upload would.
    void uploadSnapshot(const ns::Status& snapshot, const std::string& copyPath, std::uint64_t copyGeneration);
    void failBackup(const std::optional<ns::Error>& cause);
    // Ends the transfer, once, and tells its end: to the watcher when one lives, else by `alone`
    // (nothing when empty). `failure`, when given, is logged.
    void finish(const std::optional<ns::Error>& failure, const std::function<void(BackupTransferWatcher&)>& toWatcher,
        const std::function<void()>& alone);
    // Ends this transfer: no longer running, the client no longer reports to it, a backup's copy
    // goes. Returns the watcher to tell, null when none lives; nothing (and null) when the
    // transfer had ended already.
    std::shared_ptr<BackupTransferWatcher> end();

    Kind m_kind;
    std::shared_ptr<DBRestClient> m_client;
    std::weak_ptr<BackupTransferWatcher> m_watcher;
    bool m_ended { false };
    std::string m_folder;
    std::string m_fileName;
    // The number of the copy the upload sends (see removeUploadedCopy); 0 before the upload.
    std::uint64_t m_copyGeneration { 0 };
    ns::NotificationCenter::Token m_quitObserver;
};
