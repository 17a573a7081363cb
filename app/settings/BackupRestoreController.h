#pragma once

#include "BackupSelectViewController.h"
#include "BackupTransferWatcher.h"

#include <data/CoreDataTools.h>
#include <foundation/NotificationCenter.h>
#include <shell/MBProgressHUDDelegate.h>
#include <uikit/TableView.h>
#include <uikit/ViewController.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class DBRestClient;
class MBProgressHUD;
namespace ui {
class ActivityIndicatorView;
}

// The backup and restore screen: links the cloud account or unlinks it, and starts and shows the
// application's one cloud transfer (BackupTransfer): a backup (a snapshot of the store uploaded
// into the cloud backup folder under a time-stamped name), the listing of the backups found there
// for the chooser, and the download of the chosen one next to the store, which the application
// shell restores on "databaserestore".
//
// Rows follow the shared session's link state; they are rebuilt on every appearance, whenever
// the application becomes active (the end of a sign-in) and after unlinking. Every cloud call
// goes through one client for the user linked now: a new one is made whenever that user changes.
//
// A backup and a download run under the progress overlay laid over the whole window, which takes
// every click and key until it has faded out (bars, rows and Escape included). One transfer at a
// time for the application: while one runs (started here, or from an earlier visit of this
// screen, which is made anew for each push) the rows start nothing. The transfer outlives the
// screen; this screen watches it and tells its end, and a screen that appears while one runs
// shows it (its row's spinner, the overlay) and tells its end in its place.
//
// Pushed by the settings screen. Main thread.
class BackupRestoreController : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public BackupTransferWatcher,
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

    // BackupTransferWatcher.
    void backupTransferUploadBegan() override;
    void backupTransferFailed(const std::optional<ns::Error>& cause) override;
    // DBRestClientDelegate, as the transfer passes its end on.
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
    [[nodiscard]] static bool isLinked();
    // `cause`: the failure, when it says more than that the upload failed (a full disk).
    void backupFailed(const std::optional<ns::Error>& cause = std::nullopt);
    // A transfer that runs while no screen watches it (its own has gone) is shown and told here.
    void followRunningTransfer();
    // Lays the overlay over the whole window (bars included) with its captions and shows it;
    // hudWasHidden puts it back over the screen's own view.
    void showHUDOverWindow(const char* label, const char* details);
    void returnHUDToView();
    // Stops the spinner and gives the row back its own accessory.
    void stopActivity(ui::ActivityIndicatorView& indicator);

    std::shared_ptr<ui::TableView> m_myTableView;
    std::shared_ptr<ui::ActivityIndicatorView> m_backupActivityView;
    std::shared_ptr<ui::ActivityIndicatorView> m_restoreActivityView;
    bool m_isRestore { false };
    // The alert's text when a download failed, shown once the overlay has gone.
    std::optional<std::string> m_downloadFailure;
    std::shared_ptr<DBRestClient> m_restClient;
    std::shared_ptr<MBProgressHUD> m_HUD;
    ns::NotificationCenter::Token m_activeObserver;
};
