#pragma once

#include <memory>
#include <string>

#include <uikit/TableViewCell.h>

class ExpenseCategory;

// The row of one sub-category on a category's detail screen, and that screen's add row. A
// sub-category shows its own icon only: without one it shows "tag", not its parent's. Main
// thread.
class SubCategoryCell : public ui::TableViewCell {
public:
    [[nodiscard]] static std::shared_ptr<SubCategoryCell> initWithReuseIdentifier(std::string reuseIdentifier);
    explicit SubCategoryCell(std::string reuseIdentifier);

    [[nodiscard]] const std::shared_ptr<ExpenseCategory>& subcategory() const { return m_subcategory; }
    void setSubcategory(std::shared_ptr<ExpenseCategory> subcategory);

    [[nodiscard]] std::string className() const override { return "SubCategoryCell"; }

private:
    std::shared_ptr<ExpenseCategory> m_subcategory;
};
