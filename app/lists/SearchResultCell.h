#pragma once

#include <uikit/TableViewCell.h>

#include <memory>

class Expense;
namespace ui {
class ImageView;
class Label;
} // namespace ui

// The row of the search results: a calendar badge with the month's short name over the day
// (results come from any date), the description over the category, and the amount at the right
// in the plain red, green or blue of its kind, with a repeat mark for a generated transaction.
// Every setExpense lays the row out from its creation geometry, so a reused row lays out like a
// new one. Reads the transaction only. Main thread.
class SearchResultCell : public ui::TableViewCell {
public:
    [[nodiscard]] static std::shared_ptr<SearchResultCell> initWithStyle(ui::TableViewCellStyle style, std::string reuseIdentifier);
    SearchResultCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    void setExpense(std::shared_ptr<Expense> expense);
    [[nodiscard]] const std::shared_ptr<Expense>& expense() const { return m_expense; }

    [[nodiscard]] const std::shared_ptr<ui::ImageView>& dateIcon() const { return m_dateIcon; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& monthLabel() const { return m_monthLabel; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& dayLabel() const { return m_dayLabel; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& expenseDescription() const { return m_expenseDescription; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& expenseCategory() const { return m_expenseCategory; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& expenseAmount() const { return m_expenseAmount; }
    [[nodiscard]] const std::shared_ptr<ui::ImageView>& iconRecurring() const { return m_iconRecurring; }

    [[nodiscard]] std::string className() const override { return "SearchResultCell"; }

private:
    std::shared_ptr<Expense> m_expense;
    std::shared_ptr<ui::ImageView> m_dateIcon;
    std::shared_ptr<ui::Label> m_monthLabel;
    std::shared_ptr<ui::Label> m_dayLabel;
    std::shared_ptr<ui::Label> m_expenseDescription;
    std::shared_ptr<ui::Label> m_expenseCategory;
    std::shared_ptr<ui::Label> m_expenseAmount;
    std::shared_ptr<ui::ImageView> m_iconRecurring;
};
