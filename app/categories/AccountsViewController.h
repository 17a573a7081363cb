#pragma once

#include <coredata/FetchedResultsController.h>
#include <shell/MBProgressHUDDelegate.h>
#include <uikit/AlertView.h>
#include <uikit/TableView.h>
#include <uikit/ViewController.h>

#include <atomic>
#include <memory>

class AccountCell;
class KxAccount;
namespace ui {
class BarButtonItem;
}

// The accounts, in display order: opens an account in the editor, adds one (the add row in edit
// mode), reorders them and deletes one with its transactions. At least one account always stays.
//
// Follows the store through a fetched-results controller on the main context. A drag writes the
// orders 0...n-1 in the order shown, as does a finished deletion (so the first row is always the
// first account). A deletion runs behind the progress overlay on its thread with a worker
// context; only the account's URI string crosses. Main thread otherwise.
class AccountsViewController : public ui::ViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ui::AlertViewDelegate,
                               public cd::FetchedResultsControllerDelegate,
                               public MBProgressHUDDelegate {
public:
    static constexpr int kDeleteAlertTag = 12;

    [[nodiscard]] static std::shared_ptr<AccountsViewController> create();
    AccountsViewController() = default;
    ~AccountsViewController() override;

    [[nodiscard]] const std::shared_ptr<cd::FetchedResultsController>& fetchedResultsController();
    [[nodiscard]] const std::shared_ptr<ui::TableView>& tableView() const { return m_tableView; }
    [[nodiscard]] bool isEditingMode() const { return m_isEditingMode; }
    [[nodiscard]] const std::shared_ptr<KxAccount>& accountToDelete() const { return m_accountToDelete; }

    void viewDidLoad() override;
    void startFetchResultsController();
    void toggleSort();
    void addAccount();
    // The overlay's job, on its thread: deletes the account named by the URI on a worker context.
    void deleteAccount(const std::string& objectURI);
    void configureCell(AccountCell& cell, const ui::IndexPath& indexPath);

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    bool tableViewCanMoveRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(ui::TableView& tableView, ui::TableViewCellEditingStyle style,
        const ui::IndexPath& indexPath) override;
    [[nodiscard]] bool respondsToCommitEditingStyle() const override { return true; }
    void tableViewMoveRowAtIndexPathToIndexPath(ui::TableView& tableView, const ui::IndexPath& from, const ui::IndexPath& to) override;
    [[nodiscard]] bool respondsToMoveRowAtIndexPath() const override { return true; }
    std::optional<ui::TableViewCellEditingStyle> tableViewEditingStyleForRowAtIndexPath(ui::TableView& tableView,
        const ui::IndexPath& indexPath) override;
    ui::IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(ui::TableView& tableView, const ui::IndexPath& from,
        const ui::IndexPath& proposed) override;
    std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    void alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) override;
    void hudWasHidden() override;

    void controllerWillChangeContent(cd::FetchedResultsController& controller) override;
    void controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(cd::FetchedResultsController& controller,
        const std::shared_ptr<cd::ManagedObject>& object, std::optional<cd::IndexPath> indexPath, cd::FetchedResultsChangeType type,
        std::optional<cd::IndexPath> newIndexPath) override;
    void controllerDidChangeSectionAtIndexForChangeType(cd::FetchedResultsController& controller, const std::string& name,
        std::size_t index, cd::FetchedResultsChangeType type) override;
    void controllerDidChangeContent(cd::FetchedResultsController& controller) override;

private:
    [[nodiscard]] std::vector<std::shared_ptr<KxAccount>> shownAccounts();
    // Writes the shown order 0...n-1 and saves once; a failed save is rolled back and reported.
    void saveShownOrder(const std::vector<std::shared_ptr<KxAccount>>& shown);

    std::shared_ptr<cd::FetchedResultsController> m_fetchedResultsController;
    std::shared_ptr<ui::TableView> m_tableView;
    std::shared_ptr<ui::BarButtonItem> m_btnEditAccounts;
    int m_numAccounts { 0 };
    bool m_isEditingMode { false };
    bool m_userDrivenDataModelChange { false };
    std::shared_ptr<KxAccount> m_accountToDelete;
    // Written by the overlay's thread, read on the main thread once the overlay has hidden.
    std::atomic<bool> m_deletionFailed { false };
};
