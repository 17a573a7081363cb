#pragma once

#include "BackupSelectViewController.h"

#include <cloud/DBRestClientDelegate.h>
#include <data/CoreDataTools.h>
#include <foundation/Error.h>
#include <foundation/NotificationCenter.h>
#include <shell/MBProgressHUDDelegate.h>
#include <uikit/TableView.h>
#include <uikit/ViewController.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DBRestClient;
class MBProgressHUD;
namespace ui {
class ActivityIndicatorView;
}

// The backup and restore screen: links the cloud account or unlinks it, uploads a snapshot of
// the store into the cloud backup folder under a time-stamped name, lists the backups found
// there for the chooser, and downloads the chosen one next to the store, handing it to the
// application shell with "databaserestore".
//
// Rows follow the shared session's link state; they are rebuilt on every appearance, whenever
// the application becomes active (the end of a sign-in) and after unlinking. Every cloud call
// goes through one client for the user linked now: a new one is made whenever that user changes.
//
// A transfer (backup or restore) runs under the progress overlay laid over the whole window, so
// that neither the navigation bar nor the tab bar can take the user away while it runs: leaving
// would release the client and cancel the transfer without a word. One transfer at a time: from
// the click that starts it (performBackup, showRestoreSelection, backupFromFile) until its end is
// told (uploaded, listed, downloaded or failed) the rows start nothing, so a second click can
// neither upload the backup twice nor cancel an upload the service has stored (the overlay lets
// clicks through while it fades in, and keys reach the list under it). The snapshot itself is
// made on a thread of its own (SQLite's backup API over the saved store), so the screen keeps
// drawing.
//
// Pushed by the settings screen, made anew for each push. Main thread, except the snapshot
// thread, which holds the screen weakly.
class BackupRestoreController : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public DBRestClientDelegate,
                                public MBProgressHUDDelegate,
                                public BackupSelectViewDelegate {
public:
    // The temporary upload copy, in Library.
    static constexpr const char* kTemporaryBackupName = CoreDataTools::kUploadCopyName;
    static constexpr double kHeaderHeight = 20;

    [[nodiscard]] static std::shared_ptr<BackupRestoreController> create();
    BackupRestoreController() = default;
    ~BackupRestoreController() override;

    void viewDidLoad() override;
    void setupGUI();
    void viewDidAppear(bool animated) override;
    // Rebuilds the rows for the session's link state.
    void refresh();

    // Starts the backup: overlay, snapshot, then the upload. Each of these three starts nothing
    // while a transfer runs.
    void performBackup();
    // Asks the service for the backup folder's listing, for the chooser.
    void showRestoreSelection();
    void performRestore(const std::string& remotePath);
    // The client for the user linked now (made anew when that user changed).
    [[nodiscard]] std::shared_ptr<DBRestClient> myRestClient();

    // The cloud folder and the file name prefix, from the bundle's localisation table.
    [[nodiscard]] static std::string backupDirectory();
    [[nodiscard]] static std::string backupFilePrefix();
    // The cloud file name of a backup made at `date`: prefix + "yyyyMMdd_HHmm" + ".kx".
    [[nodiscard]] static std::string backupFileName(ns::Date date);
    // The chooser's entries of a folder listing: files (not folders) whose lower-cased
    // extension is "kx", in the listing's order.
    [[nodiscard]] static std::vector<BackupSelectViewController::BackupEntry> backupEntries(const DBMetadata& folder);
    [[nodiscard]] static std::string temporaryBackupPath();
    // BackupSelectViewDelegate.
    void backupFromFile(const std::string& remotePath) override;

    // DBRestClientDelegate.
    void restClientLoadedFile(DBRestClient& client, const std::string& destPath) override;
    void restClientLoadFileFailedWithError(DBRestClient& client, const ns::Error& error) override;
    void restClientUploadedFileFromMetadata(DBRestClient& client, const std::string& destPath, const std::string& srcPath,
        const DBMetadata& metadata) override;
    void restClientUploadFileFailedWithError(DBRestClient& client, const ns::Error& error) override;
    void restClientLoadedMetadata(DBRestClient& client, const DBMetadata& metadata) override;
    void restClientLoadMetadataFailedWithError(DBRestClient& client, const ns::Error& error) override;

    // MBProgressHUDDelegate.
    void hudWasHidden() override;

    // Table.
    int numberOfSectionsInTableView(ui::TableView&) override;
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView&, int section) override;
    std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int section) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    [[nodiscard]] const std::shared_ptr<ui::TableView>& myTableView() const { return m_myTableView; }
    [[nodiscard]] const std::shared_ptr<MBProgressHUD>& HUD() const { return m_HUD; }
    [[nodiscard]] const std::shared_ptr<ui::ActivityIndicatorView>& backupActivityView() const { return m_backupActivityView; }
    [[nodiscard]] const std::shared_ptr<ui::ActivityIndicatorView>& restoreActivityView() const { return m_restoreActivityView; }
    [[nodiscard]] bool isRestore() const { return m_isRestore; }

private:
    friend class BackupRestoreControllerTestAccess;

    // Each removal of an uploaded copy runs through the wrapper, on the removal's thread (a test
    // holds a late removal in it while the next backup makes its copy, through
    // BackupRestoreControllerTestAccess). Set on the main thread; a removal takes the wrapper set
    // when it was started.
    static void setCopyRemovalWrapper(std::function<void(const std::function<void()>& removal)> wrapper);

    [[nodiscard]] static bool isLinked();
    // Main thread, after the snapshot thread: uploads the copy, or fails as the upload would.
    void uploadSnapshot(const ns::Status& snapshot, const std::string& fileName, const std::string& copyPath, std::uint64_t copyGeneration);
    // `cause`: the failure, when it says more than that the upload failed (a full disk).
    void backupFailed(const std::optional<ns::Error>& cause = std::nullopt);
    // The backup has ended: its copy goes, unless a newer backup's copy has taken its name.
    void removeCopy();
    // Lays the overlay over the whole window (bars included) and shows it; hudWasHidden puts
    // it back over the screen's own view.
    void showHUDOverWindow();
    void returnHUDToView();
    // Stops the spinner and gives the row back its own accessory.
    void stopActivity(ui::ActivityIndicatorView& indicator);

    std::shared_ptr<ui::TableView> m_myTableView;
    std::shared_ptr<ui::ActivityIndicatorView> m_backupActivityView;
    std::shared_ptr<ui::ActivityIndicatorView> m_restoreActivityView;
    bool m_isRestore { false };
    // A backup, a listing for the chooser or a download is under way (see the class comment).
    bool m_transferRunning { false };
    // The alert's text when a download failed, shown once the overlay has gone.
    std::optional<std::string> m_downloadFailure;
    // The number of the copy the running upload sends (see removeUploadedCopy); 0 when none.
    std::uint64_t m_uploadingCopyGeneration { 0 };
    std::shared_ptr<DBRestClient> m_restClient;
    std::shared_ptr<MBProgressHUD> m_HUD;
    ns::NotificationCenter::Token m_activeObserver;
};
