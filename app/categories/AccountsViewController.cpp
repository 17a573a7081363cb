/*
 * Lists the accounts from a fetched-results controller and lets the user open, add, reorder and
 * delete them. Store changes arrive through the controller callbacks and become row changes,
 * except while m_userDrivenDataModelChange is set: then the code that made the change reloads the
 * table itself. In edit mode an extra row for a new account stands at index m_numAccounts, a count
 * refreshed when the table asks for its rows. A deletion runs from commit to confirmation alert to
 * background job to hudWasHidden, with m_accountToDelete and m_deletionFailed carrying the state
 * between these steps.
 */
#include "AccountsViewController.h"

#include "AccountEditViewController.h"
#include "DisplayOrder.h"
#include "FetchedTableChanges.h"
#include "SaveFailure.h"

#include <coredata/FetchRequest.h>
#include <coredata/ManagedObjectContext.h>
#include <data/DataAccess.h>
#include <data/KxAccount.h>
#include <entry/AccountCell.h>
#include <foundation/Bundle.h>
#include <graphics/Color.h>
#include <lists/FetchedList.h>
#include <shell/MBProgressHUD.h>
#include <shell/ScreenTable.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>

std::shared_ptr<AccountsViewController> AccountsViewController::create() { return std::make_shared<AccountsViewController>(); }

AccountsViewController::~AccountsViewController() { ScreenTable::detach(m_tableView.get()); }

const std::shared_ptr<cd::FetchedResultsController>& AccountsViewController::fetchedResultsController()
{
    return FetchedList::controller(m_fetchedResultsController, *this, DataAccess::accountListRequest);
}

void AccountsViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    m_numAccounts = 0;
    m_isEditingMode = false;
    setTitle(ns::localized("Konton"));
    std::weak_ptr<AccountsViewController> weak = std::static_pointer_cast<AccountsViewController>(sharedFromThis());
    m_btnEditAccounts = ui::BarButtonItem::createWithSystemItem(ui::BarButtonSystemItem::Edit, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->toggleSort();
    });
    navigationItem()->setRightBarButtonItem(m_btnEditAccounts);

    m_tableView = ScreenTable::create(*view(), ui::TableViewStyle::Plain, this, this);
    m_tableView->setAllowsSelectionDuringEditing(true);
    m_tableView->setSeparatorColor(cg::Color::clearColor());
    view()->addSubview(m_tableView);
    startFetchResultsController();
}

void AccountsViewController::startFetchResultsController() { FetchedList::performFetch(fetchedResultsController().get()); }

// One entry for each fetched object, in row order, so an index here is also a row number; an
// object of another class would give a null entry and not shift the rest. Empty when there is no
// controller.
std::vector<std::shared_ptr<KxAccount>> AccountsViewController::shownAccounts()
{
    std::vector<std::shared_ptr<KxAccount>> accounts;
    if (const auto& controller = fetchedResultsController()) {
        for (const auto& object : controller->fetchedObjects())
            accounts.push_back(std::dynamic_pointer_cast<KxAccount>(object));
    }
    return accounts;
}

// Edit mode adds one row and leaving it takes that row away. With 3 accounts the add row is row 3:
// the count goes from 3 to 4 and back. m_isEditingMode must change before endUpdates, since
// tableViewNumberOfRowsInSection counts the extra row by it and the table needs the new count to
// match the inserted or deleted row.
void AccountsViewController::toggleSort()
{
    m_tableView->setEditing(!m_tableView->isEditing(), true);
    m_isEditingMode = m_tableView->isEditing();
    std::weak_ptr<AccountsViewController> weak = std::static_pointer_cast<AccountsViewController>(sharedFromThis());
    m_tableView->beginUpdates();
    ui::IndexPath addRow { 0, static_cast<std::size_t>(m_numAccounts) };
    if (m_isEditingMode) {
        auto done = ui::BarButtonItem::createWithSystemItem(ui::BarButtonSystemItem::Done, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock())
                self->toggleSort();
        });
        // Ctrl+E leaves the edit mode as it entered it.
        done->setKeyEquivalent(ui::Key::Edit);
        navigationItem()->setRightBarButtonItem(done);
        m_tableView->insertRowsAtIndexPaths({ addRow }, ui::TableViewRowAnimation::Top);
    } else {
        navigationItem()->setRightBarButtonItem(m_btnEditAccounts);
        m_tableView->deleteRowsAtIndexPaths({ addRow }, ui::TableViewRowAnimation::Top);
    }
    m_tableView->endUpdates();
}

void AccountsViewController::addAccount()
{
    if (auto* navigation = navigationController())
        navigation->pushViewController(AccountEditViewController::create(), true);
}

// Runs off the main thread, so it touches nothing of the screen but the atomic m_deletionFailed
// and works from the URI alone.
void AccountsViewController::deleteAccount(const std::string& objectURI)
{
    m_deletionFailed = !DataAccess::initWithWorkerManagedObjectContext()->deleteAccount(objectURI);
}

void AccountsViewController::configureCell(AccountCell& cell, const ui::IndexPath& indexPath)
{
    const auto& controller = fetchedResultsController();
    if (!controller)
        return;
    if (auto account = std::dynamic_pointer_cast<KxAccount>(controller->objectAtIndexPath(indexPath)))
        cell.setAccount(account);
}

int AccountsViewController::numberOfSectionsInTableView(ui::TableView&)
{
    return FetchedList::numberOfSections(fetchedResultsController().get());
}

// Also records the count that the other methods use to recognise the add row, so m_numAccounts is
// as fresh as the table's last question. Without a section it keeps its former value.
int AccountsViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section)
{
    const auto* info = FetchedList::section(fetchedResultsController().get(), section);
    if (!info)
        return 0;
    m_numAccounts = static_cast<int>(info->numberOfObjects);
    return m_numAccounts + (m_isEditingMode ? 1 : 0);
}

std::shared_ptr<ui::TableViewCell> AccountsViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<AccountCell>(tableView.dequeueReusableCellWithIdentifier("AccountCell"));
    if (!cell)
        cell = AccountCell::initWithStyle(ui::TableViewCellStyle::Value1, "AccountCell");
    if (m_isEditingMode && static_cast<int>(indexPath.row) == m_numAccounts) {
        cell->setAccount(nullptr);
        cell->textLabel()->setText(ns::localized("Lägg till nytt konto"));
    } else {
        configureCell(*cell, indexPath);
    }
    return cell;
}

bool AccountsViewController::tableViewCanMoveRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    return !(m_isEditingMode && static_cast<int>(indexPath.row) == m_numAccounts);
}

std::optional<ui::TableViewCellEditingStyle> AccountsViewController::tableViewEditingStyleForRowAtIndexPath(ui::TableView&,
    const ui::IndexPath& indexPath)
{
    if (m_isEditingMode && static_cast<int>(indexPath.row) == m_numAccounts)
        return ui::TableViewCellEditingStyle::Insert;
    return ui::TableViewCellEditingStyle::Delete;
}

// Keeps a dragged account above the add row. With 3 accounts the add row is row 3, so a drop
// proposed there is turned to row 2. The test for more than 0 accounts keeps m_numAccounts - 1
// from becoming -1 and wrapping to a huge unsigned row.
ui::IndexPath AccountsViewController::tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(ui::TableView&,
    const ui::IndexPath& from, const ui::IndexPath& proposed)
{
    if (static_cast<int>(proposed.row) >= m_numAccounts && m_numAccounts > 0)
        return { from.section, static_cast<std::size_t>(m_numAccounts - 1) };
    return proposed;
}

std::optional<std::string> AccountsViewController::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&,
    const ui::IndexPath&)
{
    return ns::localized("Radera");
}

// The add row leaves the editor without an account, which makes it a form for a new one. The
// account has to be set before the push, because the editor reads it when its view loads.
void AccountsViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto editor = AccountEditViewController::create();
    if (!(m_isEditingMode && static_cast<int>(indexPath.row) == m_numAccounts)) {
        if (const auto& controller = fetchedResultsController())
            editor->setAccount(std::dynamic_pointer_cast<KxAccount>(controller->objectAtIndexPath(indexPath)));
    }
    if (auto* navigation = navigationController())
        navigation->pushViewController(editor, true);
    tableView.deselectRowAtIndexPath(indexPath, true);
}

// The flag is handed over with the change so that the object callbacks leave the rows alone while
// the renumbering is saved; callers reload the table afterwards. When the save fails, a new fetch
// brings back the stored order.
void AccountsViewController::saveShownOrder(const std::vector<std::shared_ptr<KxAccount>>& shown)
{
    if (!saveUserDrivenChange(m_userDrivenDataModelChange, [&] { return renumberDisplayOrders(shown); }))
        startFetchResultsController();
}

// Moving row 0 to row 2 in A, B, C gives B, C, A, saved with the orders 0, 1, 2. The reload
// follows a failed save too, and then puts the rows back where they were.
void AccountsViewController::tableViewMoveRowAtIndexPathToIndexPath(ui::TableView&, const ui::IndexPath& from, const ui::IndexPath& to)
{
    saveShownOrder(movedOrder(shownAccounts(), from.row, to.row));
    m_tableView->reloadData();
}

// Deletes nothing yet: it remembers the account and asks. The work starts in
// alertViewClickedButtonAtIndex.
void AccountsViewController::tableViewCommitEditingStyleForRowAtIndexPath(ui::TableView&, ui::TableViewCellEditingStyle style,
    const ui::IndexPath& indexPath)
{
    if (style != ui::TableViewCellEditingStyle::Delete)
        return;
    const auto& controller = fetchedResultsController();
    if (!controller)
        return;
    m_accountToDelete = std::dynamic_pointer_cast<KxAccount>(controller->objectAtIndexPath(indexPath));
    if (!m_accountToDelete)
        return;
    // With 1 account left the request is refused and the remembered account dropped; with 2 it
    // goes on. This alert has no delegate, so closing it does not lead to the deletion code.
    if (DataAccess::init()->getNumberOfAccounts() < 2) {
        m_accountToDelete.reset();
        ui::AlertView::create(ns::localized("Fel"), ns::localized("Du måste ha minst ett konto."), {}, ns::localized("OK"))->show();
        return;
    }
    auto alert = ui::AlertView::create(ns::localized("Radera konto"),
        ns::localized("Om du väljer att radera kontot kommer kontots transaktioner också att tas bort."),
        std::static_pointer_cast<AccountsViewController>(sharedFromThis()), ns::localized("Avbryt"), { ns::localized("Radera") });
    alert->setTag(kDeleteAlertTag);
    alert->setDestructiveButtonIndex(1);
    alert->show();
}

void AccountsViewController::alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex)
{
    // Taken out first, so that every way out of this method leaves nothing remembered for a later
    // alert.
    auto account = std::move(m_accountToDelete);
    m_accountToDelete.reset();
    if (alertView.tag() != kDeleteAlertTag || buttonIndex != 1 || !account)
        return;
    // A managed object belongs to its own context's thread, so the job gets the URI and finds the
    // account through its worker context.
    auto uri = DataAccess::getObjectURI(account);
    if (!uri)
        return;
    auto hud = MBProgressHUD::initWithView(view());
    hud->setMode(MBProgressHUDMode::Indeterminate);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->setDelegate(std::static_pointer_cast<AccountsViewController>(sharedFromThis()));
    view()->addSubview(hud);
    // Cleared before the job starts; done later it could wipe out a failure the job has already
    // reported.
    m_deletionFailed = false;
    // The job keeps the screen alive until it has run, as the overlay's strong target would.
    auto self = std::static_pointer_cast<AccountsViewController>(sharedFromThis());
    hud->showWhileExecuting([self, uri = *uri] { self->deleteAccount(uri); }, true);
}

void AccountsViewController::hudWasHidden()
{
    // The deletion's save has been merged into the main context by now (its merge was queued on
    // the main thread before the overlay's hide).
    if (m_deletionFailed) {
        ui::AlertView::create(ns::localized("Fel!"), ns::localized("Kontot kunde inte raderas."), {}, ns::localized("Ok"))->show();
        startFetchResultsController();
        m_tableView->reloadData();
        return;
    }
    // The data layer leaves a gap where the account stood; the first row must stay the first
    // account.
    saveShownOrder(shownAccounts());
    m_tableView->reloadData();
}

// Begin and end must pair up, so this and controllerDidChangeContent test the same flag, which
// must not change between the two callbacks.
void AccountsViewController::controllerWillChangeContent(cd::FetchedResultsController&)
{
    if (!m_userDrivenDataModelChange)
        m_tableView->beginUpdates();
}

void AccountsViewController::controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(cd::FetchedResultsController&,
    const std::shared_ptr<cd::ManagedObject>& object, std::optional<cd::IndexPath> indexPath, cd::FetchedResultsChangeType type,
    std::optional<cd::IndexPath> newIndexPath)
{
    if (m_userDrivenDataModelChange)
        return;
    // The lambda refreshes a visible cell in place. It holds `object` by reference, so it has to
    // be called before applyObjectChange returns.
    FetchedTableChanges::applyObjectChange(*m_tableView, type, indexPath, newIndexPath, ui::TableViewRowAnimation::Top,
        [this, &object](const ui::IndexPath& path) {
            auto account = std::dynamic_pointer_cast<KxAccount>(object);
            if (auto cell = std::dynamic_pointer_cast<AccountCell>(m_tableView->cellForRowAtIndexPath(path)); cell && account)
                cell->setAccount(account);
        });
}

void AccountsViewController::controllerDidChangeSectionAtIndexForChangeType(cd::FetchedResultsController&, const std::string&,
    std::size_t index, cd::FetchedResultsChangeType type)
{
    FetchedTableChanges::applySectionChange(*m_tableView, index, type);
}

void AccountsViewController::controllerDidChangeContent(cd::FetchedResultsController&)
{
    if (!m_userDrivenDataModelChange)
        m_tableView->endUpdates();
}
