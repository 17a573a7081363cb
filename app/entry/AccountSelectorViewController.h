#pragma once

#include <foundation/NotificationCenter.h>
#include <uikit/TableView.h>
#include <uikit/ViewController.h>

#include <memory>
#include <vector>

class AccountCell;
class KxAccount;
namespace cd {
class FetchedResultsController;
}

class AccountSelectorDelegate {
public:
    virtual ~AccountSelectorDelegate() = default;
    // Done with at least one account checked, just before the selector dismisses itself.
    virtual void didSelectAccounts(const std::vector<std::shared_ptr<KxAccount>>& /*accounts*/) { }
};

// The modal screen on which the overview and the transactions tab choose their accounts: every
// account in the user's order, the selection checked; at least one stays checked. Done hands
// the checked accounts (the given order, then in the order checked) to the delegate and
// dismisses. Present it inside a navigation controller. Main thread; the delegate is weak.
class AccountSelectorViewController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    [[nodiscard]] static std::shared_ptr<AccountSelectorViewController> create();
    AccountSelectorViewController() = default;
    ~AccountSelectorViewController() override;

    void setDelegate(std::weak_ptr<AccountSelectorDelegate> delegate) { m_delegate = std::move(delegate); }
    void setSelectedAccounts(std::vector<std::shared_ptr<KxAccount>> accounts) { m_selectedAccounts = std::move(accounts); }
    [[nodiscard]] const std::vector<std::shared_ptr<KxAccount>>& selectedAccounts() const { return m_selectedAccounts; }
    [[nodiscard]] const std::shared_ptr<ui::TableView>& myTableView() const { return m_myTableView; }

    void viewDidLoad() override;
    void closeDialog();
    void sendAccountsToDelegate();
    [[nodiscard]] const std::shared_ptr<cd::FetchedResultsController>& fetchedResultsController();
    void startFetchResultsController();

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void configureCell(AccountCell& cell, const ui::IndexPath& indexPath);
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    [[nodiscard]] std::shared_ptr<KxAccount> accountAt(const ui::IndexPath& indexPath);

    std::shared_ptr<ui::TableView> m_myTableView;
    std::shared_ptr<cd::FetchedResultsController> m_fetchedResultsController;
    std::weak_ptr<AccountSelectorDelegate> m_delegate;
    std::vector<std::shared_ptr<KxAccount>> m_selectedAccounts;
    ns::NotificationCenter::Token m_cloudRefresh;
};
