/*
 * Shows a category with its sub-categories and turns taps, drags and deletions into editor screens
 * or saves. `refreshData()` rebuilds `m_sortedCategories`, and the table callbacks answer from
 * that copy, so the copy has to be refreshed before the table is reloaded or its rows are
 * animated. `m_isEditMode` adds one row after the stored ones, and its changes must be paired with
 * the matching row insertion or deletion. A deletion that needs confirming waits in
 * `m_categoryToDelete` and `m_indexPathToDelete` until the alert answers.
 */
#include "CategoryDetailViewController.h"

#include "CategoryRowStyle.h"
#include "DisplayOrder.h"
#include "EditingViewController.h"
#include "ParentCategoryCell.h"
#include "SaveFailure.h"
#include "SubCategoryCell.h"

#include <coredata/ManagedObjectContext.h>
#include <data/DataAccess.h>
#include <data/ExpenseCategory.h>
#include <data/NotificationNames.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/Bundle.h>
#include <foundation/StringUtils.h>
#include <graphics/Color.h>
#include <shell/ConfigurationSectionHeader.h>
#include <shell/ScreenTable.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>

std::shared_ptr<CategoryDetailViewController> CategoryDetailViewController::create()
{
    return std::make_shared<CategoryDetailViewController>();
}

// The table was given this object as data source and delegate, and it is held by shared pointers,
// so it is detached here in case it outlives the controller.
CategoryDetailViewController::~CategoryDetailViewController() { ScreenTable::detach(m_tableView.get()); }

void CategoryDetailViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setupInterface();
    // The button and the observer keep their closures, so these hold a weak pointer: a strong one
    // in the button would form a cycle, as the controller owns the button. `sharedFromThis()`
    // requires the controller to be owned by a shared pointer already, which `create()` ensures.
    std::weak_ptr<CategoryDetailViewController> weak = std::static_pointer_cast<CategoryDetailViewController>(sharedFromThis());
    m_editButton = ui::BarButtonItem::createWithSystemItem(ui::BarButtonSystemItem::Edit, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->editButtonPressed();
    });
    navigationItem()->setRightBarButtonItem(m_editButton);
    setTitle(ns::localized("Kategori"));
    m_isEditMode = false;
    m_cloudRefresh = ns::NotificationCenter::defaultCenter().addObserver(notification_names::kCloudRefresh,
        ZerozaviVarIzizirer::sharedDelegate().get(), [weak](const ns::Notification&) {
            if (auto self = weak.lock()) {
                self->refreshData();
                self->m_tableView->reloadData();
            }
        });
}

void CategoryDetailViewController::setupInterface()
{
    m_tableView = ScreenTable::create(*view(), ui::TableViewStyle::Plain, this, this);
    // The add row is used by tapping it in edit mode, which needs selection to stay enabled there.
    // `tableViewDidSelectRowAtIndexPath` then sorts out which taps open an editor.
    m_tableView->setAllowsSelectionDuringEditing(true);
    view()->addSubview(m_tableView);
}

void CategoryDetailViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    refreshData();
    m_tableView->reloadData();
}

void CategoryDetailViewController::viewDidUnload()
{
    // Ends the refresh subscription along with the view, since its handler uses the table.
    // `viewDidLoad()` subscribes again.
    m_cloudRefresh.reset();
    ui::ViewController::viewDidUnload();
}

void CategoryDetailViewController::refreshData()
{
    if (!m_expenseCategory)
        return;
    // The category can be gone by the time the screen appears again or a cloud refresh arrives.
    // The screen then leaves the navigation stack and returns before reading the deleted object's
    // sub-categories.
    if (m_expenseCategory->isDeleted()) {
        if (auto* navigation = navigationController())
            navigation->popViewControllerAnimated(true);
        return;
    }
    // The object is refreshed only when its context has pending changes. The `true` asks for a
    // merge, so unsaved edits are kept rather than discarded.
    if (auto* context = m_expenseCategory->managedObjectContext(); context && context->hasChanges())
        context->refreshObject(m_expenseCategory, true);
    m_sortedCategories = sortedSubCategories(*m_expenseCategory);
}

bool CategoryDetailViewController::isAddRow(const ui::IndexPath& indexPath) const
{
    // The add row's index equals the number of stored sub-categories: with three of them at rows 0
    // to 2, it is row 3. This tests the position only; whether the row is present depends on the
    // edit mode.
    return indexPath.section == 1 && indexPath.row == m_sortedCategories.size();
}

void CategoryDetailViewController::editButtonPressed()
{
    m_tableView->setEditing(true, true);
    // The flag must change before the batch ends, because the table then compares its rows with
    // `tableViewNumberOfRowsInSection`. With three sub-categories the count goes from 3 to 4,
    // matching the one row inserted at index 3.
    m_isEditMode = m_tableView->isEditing();
    std::weak_ptr<CategoryDetailViewController> weak = std::static_pointer_cast<CategoryDetailViewController>(sharedFromThis());
    m_tableView->beginUpdates();
    m_tableView->insertRowsAtIndexPaths({ { 1, m_sortedCategories.size() } }, ui::TableViewRowAnimation::Top);
    auto done = ui::BarButtonItem::createWithSystemItem(ui::BarButtonSystemItem::Done, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->doneButtonPressed();
    });
    // Ctrl+E leaves the edit mode as it entered it.
    done->setKeyEquivalent(ui::Key::Edit);
    navigationItem()->setRightBarButtonItem(done);
    m_tableView->endUpdates();
}

void CategoryDetailViewController::doneButtonPressed()
{
    m_tableView->setEditing(false, true);
    // The reverse of entering edit mode: the flag is cleared first, so the count is back to the
    // stored rows when the batch ends. The index still points at the add row because the sorted
    // copy has not changed in between.
    m_isEditMode = false;
    m_tableView->beginUpdates();
    m_tableView->deleteRowsAtIndexPaths({ { 1, m_sortedCategories.size() } }, ui::TableViewRowAnimation::Top);
    navigationItem()->setRightBarButtonItem(m_editButton);
    m_tableView->endUpdates();
}

int CategoryDetailViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section)
{
    if (section == 0)
        return 1;
    return static_cast<int>(m_sortedCategories.size()) + (m_isEditMode ? 1 : 0);
}

std::shared_ptr<ui::TableViewCell> CategoryDetailViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    if (indexPath.section == 0) {
        auto cell = std::dynamic_pointer_cast<ParentCategoryCell>(tableView.dequeueReusableCellWithIdentifier("ParentCategoryCell"));
        if (!cell)
            cell = ParentCategoryCell::initWithReuseIdentifier("ParentCategoryCell");
        cell->setCategory(m_expenseCategory);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<SubCategoryCell>(tableView.dequeueReusableCellWithIdentifier("SubCategoryCell"));
    if (!cell)
        cell = SubCategoryCell::initWithReuseIdentifier("SubCategoryCell");
    // Cells are reused between the add row and ordinary rows, so the colour is put back to black
    // before the add row turns it grey. The reorder control is likewise set in both branches.
    cell->textLabel()->setTextColor(cg::Color::blackColor());
    if (tableView.isEditing() && isAddRow(indexPath)) {
        cell->textLabel()->setText(ns::localized("Lägg till ny underkategori"));
        cell->textLabel()->setTextColor(cg::Color::grayColor());
        cell->setShowsReorderControl(false);
    } else if (indexPath.row < m_sortedCategories.size()) {
        cell->setSubcategory(m_sortedCategories[indexPath.row]);
        cell->setShowsReorderControl(true);
    }
    return cell;
}

bool CategoryDetailViewController::tableViewCanMoveRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    return indexPath.section == 1 && indexPath.row < m_sortedCategories.size();
}

std::optional<ui::TableViewCellEditingStyle> CategoryDetailViewController::tableViewEditingStyleForRowAtIndexPath(ui::TableView&,
    const ui::IndexPath& indexPath)
{
    if (indexPath.section == 0)
        return ui::TableViewCellEditingStyle::None;
    // The add row gets the insert control and stored rows the delete control. The category's own
    // row in section 0 has neither.
    return isAddRow(indexPath) ? ui::TableViewCellEditingStyle::Insert : ui::TableViewCellEditingStyle::Delete;
}

ui::IndexPath CategoryDetailViewController::tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(ui::TableView& tableView,
    const ui::IndexPath&, const ui::IndexPath& proposed)
{
    // A drag towards the category's own row lands on the first sub-category place instead.
    if (proposed.section == 0)
        return { 1, 0 };
    std::size_t rows = static_cast<std::size_t>(tableView.numberOfRowsInSection(1));
    // The table's count includes the add row in edit mode, so the last place a drag may take is
    // `rows - 2`. With three sub-categories `rows` is 4, and a proposed row 3 becomes row 2,
    // keeping the add row last. Testing `rows > 0` first keeps the unsigned subtraction from
    // wrapping.
    if (rows > 0 && proposed.row >= rows - 1 && m_isEditMode)
        return { 1, rows - 2 };
    return proposed;
}

std::shared_ptr<ui::View> CategoryDetailViewController::tableViewViewForHeaderInSection(ui::TableView&, int section)
{
    if (section == 0)
        return ui::View::create({});
    return ConfigurationSectionHeader::initWithTitle(ns::localized("Underkategorier"));
}

std::optional<std::string> CategoryDetailViewController::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&,
    const ui::IndexPath&)
{
    return ns::localized("Radera");
}

void CategoryDetailViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto editor = EditingViewController::create();
    bool push = true;
    if (indexPath.section == 0) {
        editor->setEditedObject(m_expenseCategory);
        editor->setParentObject(nullptr);
        editor->setTextValue(m_expenseCategory ? m_expenseCategory->title() : std::nullopt);
        editor->setEditedFieldPlaceholder(ns::localized("Kategori"));
        editor->setIsNew(false);
    } else if (indexPath.row < m_sortedCategories.size() && !(m_isEditMode && isAddRow(indexPath))) {
        editor->setEditedObject(m_sortedCategories[indexPath.row]);
        editor->setParentObject(nullptr);
        editor->setTextValue(editor->editedObject()->title());
        editor->setEditedFieldPlaceholder(ns::localized("Underkategori"));
        editor->setIsNew(false);
        // A sub-category opens only outside edit mode, and the add row below only inside it. In
        // the other cases the prepared editor is dropped and the row is just deselected.
        push = !tableView.isEditing();
    } else {
        editor->setEditedObject(nullptr);
        editor->setParentObject(m_expenseCategory);
        editor->setTextValue(std::string {});
        editor->setIsNew(true);
        editor->setEditedFieldPlaceholder(ns::localized("Underkategori"));
        push = tableView.isEditing();
    }
    if (push) {
        if (auto* navigation = navigationController())
            navigation->pushViewController(editor, true);
    }
    tableView.deselectRowAtIndexPath(indexPath, true);
}

void CategoryDetailViewController::tableViewMoveRowAtIndexPathToIndexPath(ui::TableView&, const ui::IndexPath& from,
    const ui::IndexPath& to)
{
    if (from == to || from.section != 1 || to.section != 1)
        return;
    // The whole level in the order shown, in one save (see the category list).
    auto order = movedOrder(m_sortedCategories, from.row, to.row);
    // The flag is local because this screen has no fetched results callbacks that would have to be
    // held back during the save.
    bool userDriven = false;
    if (!saveUserDrivenChange(userDriven, [&] { return renumberDisplayOrders(order); })) {
        // The table has already moved the row on screen, so after a failed save it must be
        // reloaded to return to the stored order. After a successful one, refreshing the sorted
        // copy is enough.
        refreshData();
        m_tableView->reloadData();
        return;
    }
    refreshData();
}

void CategoryDetailViewController::tableViewCommitEditingStyleForRowAtIndexPath(ui::TableView&, ui::TableViewCellEditingStyle style,
    const ui::IndexPath& indexPath)
{
    // The row check also keeps the add row out, whose index lies just past the end of the vector.
    if (style != ui::TableViewCellEditingStyle::Delete || indexPath.section != 1 || indexPath.row >= m_sortedCategories.size())
        return;
    // Both values are stored because the alert answers later, through
    // `alertViewClickedButtonAtIndex`. With no transactions the deletion goes ahead at once and
    // uses the same two members.
    m_categoryToDelete = m_sortedCategories[indexPath.row];
    m_indexPathToDelete = indexPath;
    auto transactions = m_categoryToDelete->expenses().size();
    if (transactions == 0) {
        deleteCategory();
        return;
    }
    std::string message = ns::format(
        ns::localized("Kategorin du försöker radera har %d transaktioner. Dessa kommer också att raderas om du klickar OK").c_str(),
        static_cast<int>(transactions));
    auto alert = ui::AlertView::create(ns::localized("Radera kategori"), message,
        std::static_pointer_cast<CategoryDetailViewController>(sharedFromThis()), ns::localized("Avbryt"), { ns::localized("Ok") });
    alert->setDestructiveButtonIndex(1);
    alert->show();
}

void CategoryDetailViewController::alertViewClickedButtonAtIndex(ui::AlertView&, int buttonIndex)
{
    // Index 1 is the "Ok" button, the one marked destructive. Another answer forgets the pending
    // deletion.
    if (buttonIndex == 1) {
        deleteCategory();
        return;
    }
    m_categoryToDelete.reset();
    m_indexPathToDelete.reset();
}

void CategoryDetailViewController::deleteCategory()
{
    // The pending state is taken over and cleared before the save, so neither outcome leaves a
    // category waiting for deletion.
    auto category = std::move(m_categoryToDelete);
    auto indexPath = m_indexPathToDelete;
    m_categoryToDelete.reset();
    m_indexPathToDelete.reset();
    if (!category || !indexPath)
        return;
    if (!DataAccess::init()->deleteCategory(category)) {
        reportFailedSave();
        refreshData();
        m_tableView->reloadData();
        return;
    }
    refreshData();
    // The table still counts the deleted row (and the add row in edit mode).
    int rows = m_tableView->numberOfRowsInSection(1);
    auto animation = ui::TableViewRowAnimation::Top;
    // The first row slides out to the left when it is the only one counted, otherwise to the
    // bottom; later rows go to the top. In edit mode a single sub-category gives `rows` 2 because
    // of the add row, so it leaves to the bottom.
    if (indexPath->row == 0)
        animation = rows == 1 ? ui::TableViewRowAnimation::Left : ui::TableViewRowAnimation::Bottom;
    m_tableView->beginUpdates();
    m_tableView->deleteRowsAtIndexPaths({ *indexPath }, animation);
    m_tableView->endUpdates();
}
