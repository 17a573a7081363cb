#pragma once

#include <coredata/FetchedResultsController.h>
#include <foundation/NotificationCenter.h>
#include <uikit/AlertView.h>
#include <uikit/TableView.h>
#include <uikit/ViewController.h>

#include <memory>

class CategoryCell;
class ExpenseCategory;
namespace ui {
class BarButtonItem;
}

// The categories tab: the top-level categories without the transfer category, by display order
// then title. Adds a category through the editor (modal), opens a category's detail screen,
// reorders by dragging and deletes, asking first when sub-categories would go too.
//
// Follows the store through a fetched-results controller on the main context. A drag writes the
// whole level 0...n-1 in the order shown, in one save, while `userDrivenDataModelChange` keeps
// the controller's callbacks from touching the table that already shows the drop. A save that
// fails is rolled back and reported; the table then shows what is stored. Main thread.
class CategoryViewController : public ui::ViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ui::AlertViewDelegate,
                               public cd::FetchedResultsControllerDelegate {
public:
    static constexpr int kDeleteAlertTag = 10;
    static constexpr double kShadowHeight = 8;

    [[nodiscard]] static std::shared_ptr<CategoryViewController> create();
    CategoryViewController() = default;
    ~CategoryViewController() override;

    // Installs the list as the categories tab's screen.
    static void installTabScreen();

    // Built on first use; repairs the display orders once, before the first fetch.
    [[nodiscard]] const std::shared_ptr<cd::FetchedResultsController>& fetchedResultsController();
    [[nodiscard]] const std::shared_ptr<ui::TableView>& tableView() const { return m_tableView; }
    [[nodiscard]] const std::shared_ptr<ui::BarButtonItem>& editButton() const { return m_editButton; }
    [[nodiscard]] const std::shared_ptr<ui::BarButtonItem>& addButton() const { return m_addButton; }
    [[nodiscard]] const std::shared_ptr<ExpenseCategory>& selectedCategory() const { return m_selectedCategory; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    void setupInterface();
    void editButtonPressed();
    void doneButtonPressed();
    void addButtonPressed();
    void reloadFetchedResults(bool reloadTable);
    void configureCell(CategoryCell& cell, const ui::IndexPath& indexPath);
    void deleteCategory(const std::shared_ptr<ExpenseCategory>& category);
    // The number of transactions filed under the category's sub-categories (a store count).
    [[nodiscard]] static int transactionsInSubCategories(const std::shared_ptr<ExpenseCategory>& category);

    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    bool tableViewCanMoveRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    void tableViewCommitEditingStyleForRowAtIndexPath(ui::TableView& tableView, ui::TableViewCellEditingStyle style,
        const ui::IndexPath& indexPath) override;
    [[nodiscard]] bool respondsToCommitEditingStyle() const override { return true; }
    void tableViewMoveRowAtIndexPathToIndexPath(ui::TableView& tableView, const ui::IndexPath& from, const ui::IndexPath& to) override;
    [[nodiscard]] bool respondsToMoveRowAtIndexPath() const override { return true; }
    std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int) override { return kShadowHeight; }
    std::optional<double> tableViewHeightForFooterInSection(ui::TableView&, int) override { return kShadowHeight; }
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::View> tableViewViewForFooterInSection(ui::TableView& tableView, int section) override;

    void alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) override;

    void controllerWillChangeContent(cd::FetchedResultsController& controller) override;
    void controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(cd::FetchedResultsController& controller,
        const std::shared_ptr<cd::ManagedObject>& object, std::optional<cd::IndexPath> indexPath, cd::FetchedResultsChangeType type,
        std::optional<cd::IndexPath> newIndexPath) override;
    void controllerDidChangeSectionAtIndexForChangeType(cd::FetchedResultsController& controller, const std::string& name,
        std::size_t index, cd::FetchedResultsChangeType type) override;
    void controllerDidChangeContent(cd::FetchedResultsController& controller) override;

private:
    [[nodiscard]] std::shared_ptr<ExpenseCategory> categoryAt(const ui::IndexPath& indexPath);

    std::shared_ptr<cd::FetchedResultsController> m_fetchedResultsController;
    std::shared_ptr<ui::TableView> m_tableView;
    std::shared_ptr<ui::BarButtonItem> m_editButton;
    std::shared_ptr<ui::BarButtonItem> m_addButton;
    std::shared_ptr<ExpenseCategory> m_selectedCategory;
    bool m_userDrivenDataModelChange { false };
    ns::NotificationCenter::Token m_cloudRefresh;
};
