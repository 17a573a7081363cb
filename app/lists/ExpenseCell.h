#pragma once

#include <uikit/TableViewCell.h>

#include <memory>

class Expense;
namespace ui {
class ImageView;
class Label;
} // namespace ui

// The row of the transaction list: on a white card the description over the category (parent:
// sub-category), or for a transfer the from and to accounts with the transfer mark between them;
// the amount at the right in the colour of its kind, and a repeat mark for a transaction a
// recurring transaction generated. Each setExpense recomputes every text, frame and visibility,
// so a reused row keeps nothing of the transaction it showed before. Reads the transaction only.
// Main thread.
class ExpenseCell : public ui::TableViewCell {
public:
    static constexpr double kAmountMaxWidth = 100;
    // The transfer line: gaps and padding around the names, and the share above which one name
    // alone gives up the room the line lacks.
    static constexpr double kAccountPadding = 4;
    static constexpr double kTransferThreshold = 0.68;

    [[nodiscard]] static std::shared_ptr<ExpenseCell> initWithStyle(ui::TableViewCellStyle style, std::string reuseIdentifier);
    ExpenseCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    void setExpense(std::shared_ptr<Expense> expense);
    [[nodiscard]] const std::shared_ptr<Expense>& expense() const { return m_expense; }

    [[nodiscard]] const std::shared_ptr<ui::Label>& expenseDescription() const { return m_expenseDescription; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& expenseCategory() const { return m_expenseCategory; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& expenseAmount() const { return m_expenseAmount; }
    [[nodiscard]] const std::shared_ptr<ui::ImageView>& iconRecurring() const { return m_iconRecurring; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& transactionFromAccount() const { return m_transactionFromAccount; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& transactionToAccount() const { return m_transactionToAccount; }
    [[nodiscard]] const std::shared_ptr<ui::ImageView>& iconTransfer() const { return m_iconTransfer; }

    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "ExpenseCell"; }

private:
    std::shared_ptr<Expense> m_expense;
    std::shared_ptr<ui::Label> m_expenseDescription;
    std::shared_ptr<ui::Label> m_expenseCategory;
    std::shared_ptr<ui::Label> m_expenseAmount;
    std::shared_ptr<ui::ImageView> m_iconRecurring;
    std::shared_ptr<ui::Label> m_transactionFromAccount;
    std::shared_ptr<ui::Label> m_transactionToAccount;
    std::shared_ptr<ui::ImageView> m_iconTransfer;
};
