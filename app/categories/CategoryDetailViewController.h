#pragma once

#include <foundation/NotificationCenter.h>
#include <uikit/AlertView.h>
#include <uikit/TableView.h>
#include <uikit/ViewController.h>

#include <memory>
#include <optional>
#include <vector>

class ExpenseCategory;
namespace ui {
class BarButtonItem;
}

// One top-level category and its sub-categories: section 0 the category itself, section 1 the
// sub-categories in display order and, in edit mode, the add row last. Opens the editor for the
// category, a sub-category or a new one; reorders and deletes sub-categories (asking first when
// transactions go too).
//
// Keeps its own sorted copy of the sub-categories (`sortedCategories`), rebuilt whenever the
// screen appears and after each change it makes; a drag writes the whole level 0...n-1 in the
// order shown, in one save. A failed save is rolled back and reported, and the screen shows what
// is stored. Main thread, main context.
class CategoryDetailViewController : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public ui::AlertViewDelegate {
public:
    static constexpr double kHeaderHeight = 25;

    [[nodiscard]] static std::shared_ptr<CategoryDetailViewController> create();
    CategoryDetailViewController() = default;
    ~CategoryDetailViewController() override;

    [[nodiscard]] const std::shared_ptr<ExpenseCategory>& expenseCategory() const { return m_expenseCategory; }
    void setExpenseCategory(std::shared_ptr<ExpenseCategory> category) { m_expenseCategory = std::move(category); }
    [[nodiscard]] const std::vector<std::shared_ptr<ExpenseCategory>>& sortedCategories() const { return m_sortedCategories; }
    [[nodiscard]] const std::shared_ptr<ui::TableView>& tableView() const { return m_tableView; }
    [[nodiscard]] const std::shared_ptr<ui::BarButtonItem>& editButton() const { return m_editButton; }
    [[nodiscard]] bool isEditMode() const { return m_isEditMode; }
    [[nodiscard]] const std::shared_ptr<ExpenseCategory>& categoryToDelete() const { return m_categoryToDelete; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    void setupInterface();
    void refreshData();
    void editButtonPressed();
    void doneButtonPressed();
    void deleteCategory();

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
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
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) override
    {
        return indexPath.section != 0;
    }
    ui::IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(ui::TableView& tableView, const ui::IndexPath& from,
        const ui::IndexPath& proposed) override;
    std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int section) override
    {
        return section == 0 ? 0 : kHeaderHeight;
    }
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    void alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) override;

private:
    [[nodiscard]] bool isAddRow(const ui::IndexPath& indexPath) const;

    std::shared_ptr<ExpenseCategory> m_expenseCategory;
    std::vector<std::shared_ptr<ExpenseCategory>> m_sortedCategories;
    std::shared_ptr<ui::TableView> m_tableView;
    std::shared_ptr<ui::BarButtonItem> m_editButton;
    bool m_isEditMode { false };
    std::shared_ptr<ExpenseCategory> m_categoryToDelete;
    std::optional<ui::IndexPath> m_indexPathToDelete;
    ns::NotificationCenter::Token m_cloudRefresh;
};
