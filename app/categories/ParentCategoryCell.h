#pragma once

#include <memory>
#include <string>

#include <uikit/TableViewCell.h>

class ExpenseCategory;

// The one row at the top of a category's detail screen, standing for the category itself.
// Main thread.
class ParentCategoryCell : public ui::TableViewCell {
public:
    [[nodiscard]] static std::shared_ptr<ParentCategoryCell> initWithReuseIdentifier(std::string reuseIdentifier);
    explicit ParentCategoryCell(std::string reuseIdentifier);

    [[nodiscard]] const std::shared_ptr<ExpenseCategory>& category() const { return m_category; }
    void setCategory(std::shared_ptr<ExpenseCategory> category);

    [[nodiscard]] std::string className() const override { return "ParentCategoryCell"; }

private:
    std::shared_ptr<ExpenseCategory> m_category;
};
