/*
 * Lists the top-level categories from a fetched results controller and lets the user open, add,
 * delete and reorder them. Table callbacks read rows through `fetchedResultsController()`, which
 * `FetchedList` sets up from the request given here. Stored changes come back through the
 * `controller...` callbacks, which replay them on the table in one batch. A drag is the exception:
 * the table has already moved the row, so `m_userDrivenDataModelChange` holds back the batch and
 * the row changes during that save. When a save fails, the list is fetched and reloaded to show
 * what is stored.
 */
#include "CategoryViewController.h"

#include "CategoriesArtwork.h"
#include "CategoryCell.h"
#include "CategoryDetailViewController.h"
#include "DisplayOrder.h"
#include "EditingViewController.h"
#include "FetchedTableChanges.h"
#include "SaveFailure.h"

#include <coredata/FetchRequest.h>
#include <coredata/ManagedObjectContext.h>
#include <data/DataAccess.h>
#include <data/ExpenseCategory.h>
#include <data/NotificationNames.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/Bundle.h>
#include <foundation/StringUtils.h>
#include <graphics/Color.h>
#include <graphics/Image.h>
#include <lists/FetchedList.h>
#include <lists/ListStyle.h>
#include <shell/RootViewController.h>
#include <shell/ScreenTable.h>
#include <uikit/BarButtonItem.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>

std::shared_ptr<CategoryViewController> CategoryViewController::create() { return std::make_shared<CategoryViewController>(); }

// The table refers to this object as data source and delegate, so it is detached before the
// controller goes, in case something else still holds the table.
CategoryViewController::~CategoryViewController() { ScreenTable::detach(m_tableView.get()); }

void CategoryViewController::installTabScreen()
{
    // Registers a factory rather than a controller, so the screen is built when the shell asks for
    // it.
    RootViewController::setScreenFactory(RootViewController::Tab::Categories, [] { return CategoryViewController::create(); });
}

const std::shared_ptr<cd::FetchedResultsController>& CategoryViewController::fetchedResultsController()
{
    auto request = [] {
        // The orders are repaired once, before the list is first fetched; the data-access object
        // saves what the repair changed when it goes.
        DataAccess::init()->checkAndCorrectCategoryDisplayOrder();
        return DataAccess::parentCategoryListRequest();
    };
    // The request is passed as a callable so that the order repair inside it runs only when
    // `FetchedList` asks for a request, not on each access to the controller. This accessor is
    // called for row counts and cells, where a repair each time would be costly.
    return FetchedList::controller(m_fetchedResultsController, *this, request);
}

void CategoryViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setupInterface();
    // The table exists by now but has not been filled, so the fetch alone is enough here. The
    // cloud refresh below passes true because rows may already be on screen.
    reloadFetchedResults(false);
    // The observer's closure holds a weak pointer, so the subscription does not keep the screen
    // alive, and a notification after its end does nothing.
    std::weak_ptr<CategoryViewController> weak = std::static_pointer_cast<CategoryViewController>(sharedFromThis());
    m_cloudRefresh = ns::NotificationCenter::defaultCenter().addObserver(notification_names::kCloudRefresh,
        ZerozaviVarIzizirer::sharedDelegate().get(), [weak](const ns::Notification&) {
            if (auto self = weak.lock())
                self->reloadFetchedResults(true);
        });
}

void CategoryViewController::viewDidUnload()
{
    // The handler reloads the table, so the subscription is dropped with the view and made anew in
    // `viewDidLoad()`.
    m_cloudRefresh.reset();
    ui::ViewController::viewDidUnload();
}

void CategoryViewController::setupInterface()
{
    setTitle(ns::localized("Kategorier"));
    std::weak_ptr<CategoryViewController> weak = std::static_pointer_cast<CategoryViewController>(sharedFromThis());
    m_editButton = ui::BarButtonItem::createWithSystemItem(ui::BarButtonSystemItem::Edit, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->editButtonPressed();
    });
    navigationItem()->setLeftBarButtonItem(m_editButton);
    m_addButton = ListStyle::addButton([weak] {
        if (auto self = weak.lock())
            self->addButtonPressed();
    });
    navigationItem()->setRightBarButtonItem(m_addButton);

    m_tableView = ScreenTable::create(*view(), ui::TableViewStyle::Plain, this, this);
    // The header and footer strips are each `kShadowHeight` tall. The equal negative insets move
    // them out of the resting scroll range, so they show only when the list is pulled past its
    // ends.
    m_tableView->setContentInset({ -kShadowHeight, 0, -kShadowHeight, 0 });
    view()->addSubview(m_tableView);
}

void CategoryViewController::editButtonPressed()
{
    // Unlike the category's detail screen, this list gains no add row, so no row batch is needed.
    // Adding is switched off until `doneButtonPressed()` restores both bar buttons.
    m_tableView->setEditing(true, true);
    std::weak_ptr<CategoryViewController> weak = std::static_pointer_cast<CategoryViewController>(sharedFromThis());
    auto done = ui::BarButtonItem::createWithSystemItem(ui::BarButtonSystemItem::Done, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->doneButtonPressed();
    });
    // Ctrl+E leaves the edit mode as it entered it.
    done->setKeyEquivalent(ui::Key::Edit);
    navigationItem()->setLeftBarButtonItem(done);
    m_addButton->setEnabled(false);
}

void CategoryViewController::doneButtonPressed()
{
    m_tableView->setEditing(false, true);
    navigationItem()->setLeftBarButtonItem(m_editButton);
    m_addButton->setEnabled(true);
}

void CategoryViewController::addButtonPressed()
{
    auto editor = EditingViewController::create();
    editor->setEditedFieldPlaceholder(ns::localized("Kategori"));
    editor->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
    editor->setIsNew(true);
    // The editor is wrapped in its own navigation controller because it is presented modally and
    // would otherwise have no navigation bar. No parent is set on it, as the new category belongs
    // to the top level.
    presentViewController(ui::NavigationController::create(editor), true);
}

void CategoryViewController::reloadFetchedResults(bool reloadTable)
{
    FetchedList::performFetch(fetchedResultsController().get());
    if (reloadTable)
        m_tableView->reloadData();
}

std::shared_ptr<ExpenseCategory> CategoryViewController::categoryAt(const ui::IndexPath& indexPath)
{
    const auto& controller = fetchedResultsController();
    // Gives null both when there is no controller and when the object is not an `ExpenseCategory`.
    // Callers that act on the result check for this, while `CategoryCell` accepts null and shows
    // empty texts.
    return controller ? std::dynamic_pointer_cast<ExpenseCategory>(controller->objectAtIndexPath(indexPath)) : nullptr;
}

void CategoryViewController::configureCell(CategoryCell& cell, const ui::IndexPath& indexPath) { cell.setCategory(categoryAt(indexPath)); }

int CategoryViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section)
{
    return FetchedList::numberOfRowsInSection(fetchedResultsController().get(), section);
}

std::shared_ptr<ui::TableViewCell> CategoryViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<CategoryCell>(tableView.dequeueReusableCellWithIdentifier("CategoryCell"));
    if (!cell)
        cell = CategoryCell::initWithReuseIdentifier("CategoryCell");
    configureCell(*cell, indexPath);
    return cell;
}

std::optional<std::string> CategoryViewController::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&,
    const ui::IndexPath&)
{
    return ns::localized("Radera");
}

void CategoryViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto category = categoryAt(indexPath);
    if (!category)
        return;
    auto detail = CategoryDetailViewController::create();
    detail->setExpenseCategory(category);
    if (auto* navigation = navigationController())
        navigation->pushViewController(detail, true);
    tableView.deselectRowAtIndexPath(indexPath, true);
}

std::shared_ptr<ui::View> CategoryViewController::tableViewViewForHeaderInSection(ui::TableView& tableView, int)
{
    auto strip = ui::View::create({ 0, 0, tableView.bounds().size.width, kShadowHeight });
    strip->setBackgroundColor(cg::Color::colorWithPatternImage(CategoriesArtwork::imageNamed("tableshadowtop")));
    return strip;
}

std::shared_ptr<ui::View> CategoryViewController::tableViewViewForFooterInSection(ui::TableView& tableView, int)
{
    auto strip = ui::View::create({ 0, 0, tableView.bounds().size.width, kShadowHeight });
    strip->setBackgroundColor(cg::Color::colorWithPatternImage(CategoriesArtwork::imageNamed("tableshadow")));
    return strip;
}

int CategoryViewController::transactionsInSubCategories(const std::shared_ptr<ExpenseCategory>& category)
{
    return DataAccess::countTransactionsInSubCategories(category);
}

void CategoryViewController::tableViewCommitEditingStyleForRowAtIndexPath(ui::TableView&, ui::TableViewCellEditingStyle style,
    const ui::IndexPath& indexPath)
{
    if (style != ui::TableViewCellEditingStyle::Delete)
        return;
    // The category is kept in a member because the alert's answer arrives after this method has
    // returned.
    m_selectedCategory = categoryAt(indexPath);
    if (!m_selectedCategory)
        return;
    auto subCategories = m_selectedCategory->subCategories();
    if (subCategories.empty()) {
        // Without sub-categories nothing else needs confirming, so the pending member is emptied
        // and the deletion runs at once.
        auto category = std::move(m_selectedCategory);
        m_selectedCategory.reset();
        deleteCategory(category);
        return;
    }
    // Both `%d` places need an `int`, hence the cast of the container size. Two sub-categories
    // holding five transactions between them fill the message with 2 and 5.
    std::string message = ns::format(
        ns::localized(
            "Kategorin du tänker radera har %d underkategorier och %d transaktioner. Dessa kommer också att raderas om du klickar OK")
            .c_str(),
        static_cast<int>(subCategories.size()), transactionsInSubCategories(m_selectedCategory));
    auto alert = ui::AlertView::create(ns::localized("Radera kategori"), message,
        std::static_pointer_cast<CategoryViewController>(sharedFromThis()), ns::localized("Avbryt"), { ns::localized("OK") });
    alert->setTag(kDeleteAlertTag);
    alert->setDestructiveButtonIndex(1);
    alert->show();
}

void CategoryViewController::alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex)
{
    // The pending category is taken out before the answer is examined, so cancelling clears it
    // too. Only button 1 of the alert carrying the delete tag goes on to delete.
    auto category = std::move(m_selectedCategory);
    m_selectedCategory.reset();
    if (alertView.tag() == kDeleteAlertTag && buttonIndex == 1 && category)
        deleteCategory(category);
}

void CategoryViewController::deleteCategory(const std::shared_ptr<ExpenseCategory>& category)
{
    // Success needs no table call here: the fetched results callbacks remove the row, as the
    // user-driven flag is not set for deletions. Removing it here as well would count the same row
    // twice.
    if (DataAccess::init()->deleteCategory(category))
        return;
    reportFailedSave();
    reloadFetchedResults(true);
}

void CategoryViewController::tableViewMoveRowAtIndexPathToIndexPath(ui::TableView&, const ui::IndexPath& from, const ui::IndexPath& to)
{
    if (from == to)
        return;
    const auto& controller = fetchedResultsController();
    if (!controller)
        return;
    // A copy of the rows as currently fetched, still in the order before the drag; `movedOrder`
    // applies the move to it.
    std::vector<std::shared_ptr<ExpenseCategory>> shown;
    for (const auto& object : controller->fetchedObjects())
        shown.push_back(std::dynamic_pointer_cast<ExpenseCategory>(object));
    // The whole level is written in the order shown: shifting only the rows between the two
    // places would leave equal orders wherever the stored ones had a gap.
    auto order = movedOrder(shown, from.row, to.row);
    // The flag is passed by reference so that the callbacks below can see it while the save runs.
    // A failed save leaves the dragged row in its new place on screen, which the reload puts
    // right.
    if (!saveUserDrivenChange(m_userDrivenDataModelChange, [&] { return renumberDisplayOrders(order); }))
        reloadFetchedResults(true);
}

void CategoryViewController::controllerWillChangeContent(cd::FetchedResultsController&)
{
    // `controllerDidChangeContent` tests the same flag, so it must keep its value from one
    // callback to the other. Otherwise a batch would be opened without being closed, or closed
    // without being opened.
    if (!m_userDrivenDataModelChange)
        m_tableView->beginUpdates();
}

void CategoryViewController::controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(cd::FetchedResultsController&,
    const std::shared_ptr<cd::ManagedObject>& object, std::optional<cd::IndexPath> indexPath, cd::FetchedResultsChangeType type,
    std::optional<cd::IndexPath> newIndexPath)
{
    // The dragged row is already in place, so replaying the reported move would shift it a second
    // time.
    if (m_userDrivenDataModelChange)
        return;
    FetchedTableChanges::applyObjectChange(*m_tableView, type, indexPath, newIndexPath, ui::TableViewRowAnimation::Fade,
        [this, &object](const ui::IndexPath& path) {
            if (auto cell = std::dynamic_pointer_cast<CategoryCell>(m_tableView->cellForRowAtIndexPath(path)))
                cell->setCategory(std::dynamic_pointer_cast<ExpenseCategory>(object));
        });
}

void CategoryViewController::controllerDidChangeSectionAtIndexForChangeType(cd::FetchedResultsController&, const std::string&,
    std::size_t index, cd::FetchedResultsChangeType type)
{
    FetchedTableChanges::applySectionChange(*m_tableView, index, type);
}

void CategoryViewController::controllerDidChangeContent(cd::FetchedResultsController&)
{
    // Closing the batch makes the table check its row counts against the data source, which by now
    // reports the fetched results after the change.
    if (!m_userDrivenDataModelChange)
        m_tableView->endUpdates();
}
