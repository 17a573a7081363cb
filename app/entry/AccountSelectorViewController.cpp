/*
 * Lists the accounts from a fetched results controller and keeps the checked ones in
 * m_selectedAccounts, apart from the cells. Cells are filled from that vector, a tap changes the
 * vector and the visible cell together, and Done passes the vector on. viewDidLoad builds the
 * table first and then runs the fetch, which is repeated on each cloud refresh notification.
 */
#include "AccountSelectorViewController.h"

#include "AccountCell.h"
#include "EntryArtwork.h"

#include <coredata/FetchRequest.h>
#include <coredata/FetchedResultsController.h>
#include <data/DataAccess.h>
#include <data/KxAccount.h>
#include <data/NotificationNames.h>
#include <foundation/Bundle.h>
#include <graphics/Color.h>
#include <shell/ScreenTable.h>
#include <uikit/AlertView.h>
#include <uikit/BarButtonItem.h>
#include <uikit/NavigationBar.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>

#include <algorithm>

std::shared_ptr<AccountSelectorViewController> AccountSelectorViewController::create()
{
    return std::make_shared<AccountSelectorViewController>();
}

// The table was given this controller as a plain pointer, so it is detached before the controller
// goes.
AccountSelectorViewController::~AccountSelectorViewController() { ScreenTable::detach(m_myTableView.get()); }

void AccountSelectorViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setTitle(ns::localized("Välj konton"));
    if (auto* navigation = navigationController()) {
        navigation->navigationBar()->setBarStyle(ui::BarStyle::Black);
        navigation->view()->setBackgroundColor(cg::Color::colorWithPatternImage(EntryArtwork::imageNamed("background")));
    }
    // The Done handler is kept by the controller's own navigation item; a shared pointer in it
    // would keep the controller alive for good. sharedFromThis needs a controller that a shared
    // pointer already owns, as create() provides.
    std::weak_ptr<AccountSelectorViewController> weak = std::static_pointer_cast<AccountSelectorViewController>(sharedFromThis());
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::createWithSystemItem(ui::BarButtonSystemItem::Done, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock())
                self->closeDialog();
        }));
    m_myTableView = ScreenTable::create(*view(), ui::TableViewStyle::Plain, this, this);
    m_myTableView->setSeparatorColor(cg::Color::clearColor());
    view()->addSubview(m_myTableView);
    startFetchResultsController();
    m_cloudRefresh = ns::NotificationCenter::defaultCenter().addObserver(notification_names::kCloudRefresh, nullptr,
        [this](const ns::Notification&) { startFetchResultsController(); });
}

// Builds the controller on first use but does not fetch. Without a context the result is null and
// the next call tries again. The reference is to the member itself, so what it refers to changes
// with the next startFetchResultsController.
const std::shared_ptr<cd::FetchedResultsController>& AccountSelectorViewController::fetchedResultsController()
{
    if (!m_fetchedResultsController) {
        if (auto context = DataAccess::getManagedObjectContext(true)) {
            m_fetchedResultsController = cd::FetchedResultsController::create(DataAccess::accountListRequest(), context);
        }
    }
    return m_fetchedResultsController;
}

void AccountSelectorViewController::startFetchResultsController()
{
    // Dropping the old controller makes the accessor below build a new one; otherwise it would
    // return the existing one.
    m_fetchedResultsController.reset();
    if (const auto& controller = fetchedResultsController())
        (void)controller->performFetch(); // a failed fetch leaves the list empty
}

int AccountSelectorViewController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    const auto& controller = fetchedResultsController();
    if (!controller || controller->sections().empty())
        return 0;
    return static_cast<int>(controller->sections().front().numberOfObjects);
}

std::shared_ptr<KxAccount> AccountSelectorViewController::accountAt(const ui::IndexPath& indexPath)
{
    const auto& controller = fetchedResultsController();
    // Keeps objectAtIndexPath from being asked for a row past the fetched ones: with 3 accounts,
    // rows 0 to 2 pass and row 3 gives null.
    if (!controller || static_cast<int>(indexPath.row) >= tableViewNumberOfRowsInSection(*m_myTableView, 0))
        return nullptr;
    return std::dynamic_pointer_cast<KxAccount>(controller->objectAtIndexPath(indexPath));
}

std::shared_ptr<ui::TableViewCell> AccountSelectorViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<AccountCell>(tableView.dequeueReusableCellWithIdentifier("AccountSelectorCell"));
    if (!cell)
        cell = AccountCell::initWithStyle(ui::TableViewCellStyle::Value1, "AccountSelectorCell");
    configureCell(*cell, indexPath);
    return cell;
}

void AccountSelectorViewController::configureCell(AccountCell& cell, const ui::IndexPath& indexPath)
{
    auto account = accountAt(indexPath);
    if (!account)
        return;
    cell.setAccount(account);
    // Has to come after setAccount, which puts the unchecked icon back. Accounts are matched by
    // pointer, so the selection must hold the same objects as the fetch returns.
    cell.setIsChecked(std::find(m_selectedAccounts.begin(), m_selectedAccounts.end(), account) != m_selectedAccounts.end());
}

void AccountSelectorViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    auto account = accountAt(indexPath);
    if (!account)
        return;
    // The cell can be null for a row that is off screen; the selection changes all the same.
    auto cell = std::dynamic_pointer_cast<AccountCell>(tableView.cellForRowAtIndexPath(indexPath));
    auto found = std::find(m_selectedAccounts.begin(), m_selectedAccounts.end(), account);
    // With A and B checked, a tap on A leaves B. A tap on B then keeps B checked, and a tap on C
    // gives B, C.
    if (found == m_selectedAccounts.end()) {
        if (cell)
            cell->setIsChecked(true, true);
        m_selectedAccounts.push_back(account);
    } else if (m_selectedAccounts.size() == 1) {
        // The last checked account stays checked; the icon only replays its animation.
        if (cell)
            cell->setIsChecked(cell->isChecked(), true);
    } else {
        if (cell)
            cell->setIsChecked(false, true);
        m_selectedAccounts.erase(found);
    }
}

void AccountSelectorViewController::closeDialog()
{
    // Taps do not empty the selection, so this is the case of a screen that was given no accounts
    // and where none has been tapped yet.
    if (m_selectedAccounts.empty()) {
        ui::AlertView::create(ns::localized("Inget konto är valt"), ns::localized("Du måste välja minst ett konto"), {},
            ns::localized("OK"))
            ->show();
        return;
    }
    sendAccountsToDelegate();
    dismissViewControllerAnimated(true);
}

void AccountSelectorViewController::sendAccountsToDelegate()
{
    // If the delegate is gone, nothing is reported and closeDialog still dismisses the screen.
    if (auto delegate = m_delegate.lock())
        delegate->didSelectAccounts(m_selectedAccounts);
}
