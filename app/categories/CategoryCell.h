#pragma once

#include <memory>
#include <string>

#include <uikit/TableViewCell.h>

class ExpenseCategory;

// The row of a top-level category in the category list: its icon, its title in bold and a
// second line naming its first three sub-categories. Main thread.
class CategoryCell : public ui::TableViewCell {
public:
    [[nodiscard]] static std::shared_ptr<CategoryCell> initWithReuseIdentifier(std::string reuseIdentifier);
    explicit CategoryCell(std::string reuseIdentifier);

    [[nodiscard]] const std::shared_ptr<ExpenseCategory>& category() const { return m_category; }
    void setCategory(std::shared_ptr<ExpenseCategory> category);
    void refreshContent();
    void setSelected(bool selected, bool animated) override;

    // The second line for a category: the first three sub-categories by order then title, " ..."
    // after them when there are more, "Inga underkategorier" when there are none.
    [[nodiscard]] static std::string subCategoriesLine(const ExpenseCategory& category);

    [[nodiscard]] std::string className() const override { return "CategoryCell"; }

private:
    std::shared_ptr<ExpenseCategory> m_category;
};
