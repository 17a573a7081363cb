#pragma once

#include <foundation/Date.h>
#include <uikit/AlertView.h>
#include <uikit/IndexPath.h>
#include <uikit/TableView.h>
#include <uikit/ViewController.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Told which backup the user chose, after confirming.
class BackupSelectViewDelegate {
public:
    virtual ~BackupSelectViewDelegate() = default;
    virtual void backupFromFile(const std::string& remotePath) = 0;
};

// The chooser of the backups found in the cloud folder: one value row per file (name, the
// service's size), the newest name first. A tap asks "Är du säker?"; "Ok" hands the remote path
// to the delegate and pops the chooser, "Avbryt" leaves it as it is. Main thread only.
class BackupSelectViewController : public ui::ViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate,
                                   public ui::AlertViewDelegate {
public:
    struct BackupEntry {
        std::string path; // remote
        std::string fileName;
        std::string size; // as the service writes it
        std::optional<ns::Date> modified;
    };

    [[nodiscard]] static std::shared_ptr<BackupSelectViewController> create();
    BackupSelectViewController() = default;
    ~BackupSelectViewController() override;

    // Stored in descending, case-insensitive, localised order of the remote paths: for names
    // made of one prefix and a "yyyyMMdd_HHmm" stamp, the newest first.
    void setBackupList(std::vector<BackupEntry> list);
    [[nodiscard]] const std::vector<BackupEntry>& backupList() const { return m_backupList; }
    void setDelegate(std::weak_ptr<BackupSelectViewDelegate> delegate) { m_delegate = std::move(delegate); }
    [[nodiscard]] const std::string& selectedFile() const { return m_selectedFile; }

    void viewDidLoad() override;
    void setupGUI();

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alertView, int index) override;

    [[nodiscard]] const std::shared_ptr<ui::TableView>& myTableView() const { return m_myTableView; }

private:
    std::shared_ptr<ui::TableView> m_myTableView;
    std::vector<BackupEntry> m_backupList;
    std::weak_ptr<BackupSelectViewDelegate> m_delegate;
    std::string m_selectedFile;
};
