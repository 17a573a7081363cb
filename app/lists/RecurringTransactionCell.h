#pragma once

#include <uikit/TableViewCell.h>

#include <memory>

class RecurringEvent;
namespace ui {
class ImageView;
class Label;
} // namespace ui

// The row of the recurring list: on a white card the description over the category, or a
// transfer's accounts with the transfer mark between them; the amount in the colour of its kind
// with the repetition text ("Varannan Vecka") under it, and a mark when the rule is switched off.
// The texts on the left end before the amount and the repetition text, on clear backgrounds that
// show the selection the keys' mark draws. Each setRecurringEvent recomputes every text, frame and
// visibility. Reads the rule only. Main thread.
class RecurringTransactionCell : public ui::TableViewCell {
public:
    static constexpr double kRepeatMaxWidth = 170;
    static constexpr double kRepeatRightEdge = 305;
    static constexpr double kTransferThreshold = 0.65;

    [[nodiscard]] static std::shared_ptr<RecurringTransactionCell> initWithStyle(ui::TableViewCellStyle style, std::string reuseIdentifier);
    RecurringTransactionCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    void setRecurringEvent(std::shared_ptr<RecurringEvent> event);
    [[nodiscard]] const std::shared_ptr<RecurringEvent>& recurringEvent() const { return m_recurringEvent; }

    [[nodiscard]] const std::shared_ptr<ui::Label>& transactionDescription() const { return m_transactionDescription; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& transactionCategory() const { return m_transactionCategory; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& transactionAmount() const { return m_transactionAmount; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& transactionRepeat() const { return m_transactionRepeat; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& transactionFromAccount() const { return m_transactionFromAccount; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& transactionToAccount() const { return m_transactionToAccount; }
    [[nodiscard]] const std::shared_ptr<ui::ImageView>& iconInactive() const { return m_iconInactive; }
    [[nodiscard]] const std::shared_ptr<ui::ImageView>& iconTransfer() const { return m_iconTransfer; }

    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "RecurringTransactionCell"; }

private:
    struct Row;
    // The steps of setRecurringEvent: the rule read, then the marks, texts and frames set.
    [[nodiscard]] static Row readRule(const RecurringEvent* rule);
    void showAmountAndMarks(const Row& row);
    // Returns whether the row has a description (the category under it) or the category alone.
    bool layOutTexts(const Row& row);
    void layOutTransferLine(const Row& row, bool hasDescription);

    std::shared_ptr<RecurringEvent> m_recurringEvent;
    std::shared_ptr<ui::Label> m_transactionDescription;
    std::shared_ptr<ui::Label> m_transactionCategory;
    std::shared_ptr<ui::Label> m_transactionFromAccount;
    std::shared_ptr<ui::Label> m_transactionToAccount;
    std::shared_ptr<ui::Label> m_transactionAmount;
    std::shared_ptr<ui::Label> m_transactionRepeat;
    std::shared_ptr<ui::ImageView> m_iconInactive;
    std::shared_ptr<ui::ImageView> m_iconTransfer;
};
