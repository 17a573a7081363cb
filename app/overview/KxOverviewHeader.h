#pragma once

#include "KxOverviewHeaderDelegate.h"

#include <uikit/View.h>

#include <memory>
#include <string>

namespace ui {
class Button;
class ImageView;
class Label;
} // namespace ui

// The 320 x 91 band at the top of the overview: the account's (or the drilled category's) title
// beside the period's name, arrows to the previous and next period, and three columns of totals
// (expenses, income, balance) with a mark under the type the chart shows and buttons over the
// first two columns that switch it. It formats nothing: the overview hands it ready texts by key
// and sets its type and level; every change is animated. Main thread; the delegate is weak.
//
// Design
//  State: level (0 period totals, 1 one category's totals), type (Expense or Income) and the
//  period-label state (which of the two period labels shows). Level changes only through
//  setHeaderMode (or a type button at level 1); the period-label state flips with every period
//  name (key 15).
//  Invariants (the positions every move sets, absolutely, so overlapping animations cannot drift):
//   - level 0: the value labels at y 0 of the value strip with alpha 1, the detail labels at
//     y 15 with alpha 0; the account title at y 0 of the title strip, the category title at 24;
//   - level 1: value labels at y -15 with alpha 0, detail labels at y 0 with alpha 1; account
//     title at y -24, category title at 0;
//   - the shown period label at y 0 with alpha 1; the other one outside the strip or at alpha 0.
//  Whatever lies outside a strip is clipped away.
class KxOverviewHeader : public ui::View {
public:
    static constexpr double kWidth = 320;
    static constexpr double kHeight = 91;

    enum Key { ExpenseTotal = 10, IncomeTotal = 11, Balance = 12, CategoryTitle = 13, AccountTitle = 14, PeriodName = 15 };

    [[nodiscard]] static std::shared_ptr<KxOverviewHeader> init();
    KxOverviewHeader();

    void setDelegate(std::weak_ptr<KxOverviewHeaderDelegate> delegate) { m_delegate = std::move(delegate); }
    [[nodiscard]] std::shared_ptr<KxOverviewHeaderDelegate> delegate() const { return m_delegate.lock(); }

    // Shows a text by key (10 to 12 at level 0 or 1, 13 and 14 at any level, 15 with the level
    // argument as the direction: 1 next, -1 previous, anything else in place).
    void setHeaderValue(int key, const std::string& value, int level);
    // Selects the type and the level, animated; the same level again changes only the type.
    void setHeaderMode(CategoryType type, int level);
    // Level 0 only: state 0 takes the three totals out (up, fading), any other brings them back.
    // The caller wraps it in its own animation.
    void fadeLabels(int level, int state);
    // Brings back the totals that fadeLabels(level, 0) took out and selects the type and the
    // level, as one change: the header may still stand at the other level until it is done.
    void fadeInLabels(CategoryType type, int level);
    void animateDateLabel(const std::string& text, int direction);
    void finishDateAnimation();
    // Stands the title and the period name side by side as one group centred in the header.
    void repositionUpperLabels();
    void btnNavigationPressed(ui::Button& button);
    void toggleTransactionType(ui::Button& button);

    [[nodiscard]] int intCurrentLevel() const { return m_intCurrentLevel; }
    [[nodiscard]] CategoryType currentTransactionType() const { return m_currentTransactionType; }
    [[nodiscard]] int intDateLabelState() const { return m_intDateLabelState; }

    [[nodiscard]] const std::shared_ptr<ui::Label>& accountLabel() const { return m_accountLabel; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& subcategoryLabel() const { return m_subcategoryLabel; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& dateLabel() const { return m_dateLabel; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& nextDateLabel() const { return m_nextDateLabel; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& expenseValueLabel() const { return m_expenseValueLabel; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& incomeValueLabel() const { return m_incomeValueLabel; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& balanceValueLabel() const { return m_balanceValueLabel; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& expenseDetailValueLabel() const { return m_expenseDetailValueLabel; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& incomeDetailValueLabel() const { return m_incomeDetailValueLabel; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& balanceDetailValueLabel() const { return m_balanceDetailValueLabel; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& expenseLabel() const { return m_expenseLabel; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& incomeLabel() const { return m_incomeLabel; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& balanceLabel() const { return m_balanceLabel; }
    [[nodiscard]] const std::shared_ptr<ui::ImageView>& overviewArrow() const { return m_overviewArrow; }
    // The label of the period name now shown.
    [[nodiscard]] const std::shared_ptr<ui::Label>& shownDateLabel() const;

    [[nodiscard]] std::string className() const override { return "KxOverviewHeader"; }
    void assertInvariants() const;

private:
    struct GroupFrames {
        cg::Rect left;
        cg::Rect right;
        // The share of their own sizes the two texts are shown at (1 while they fit).
        double fontScale { 1 };
    };
    // Where the title and a period label stand as one group centred in the header (y kept),
    // between the arrows: a group too wide shrinks, then cuts the title.
    [[nodiscard]] GroupFrames groupFrames(const ui::Label& left, const ui::Label& right) const;
    static void setGroupFonts(ui::Label& left, ui::Label& right, double scale);
    // The title of the level: the account's at level 0, the category's at level 1.
    [[nodiscard]] const std::shared_ptr<ui::Label>& titleLabel() const;
    void placeTitles(double accountY, double subcategoryY);
    // fadeLabels without its check, for changes of which it is a part.
    void placeTotals(int level, int state);
    void setup();
    void descendingCascade();
    // Inside a category the button of the type shown leads back to the top level: the
    // desktop's Escape presses it, as a navigation bar's back button.
    void updateBackKey();
    void ascendingCascade();
    void notify(const std::function<void(KxOverviewHeaderDelegate&)>& message);

    std::weak_ptr<KxOverviewHeaderDelegate> m_delegate;
    int m_intCurrentLevel { 0 };
    CategoryType m_currentTransactionType { CategoryType::Expense };
    int m_intDateLabelState { 0 };
    std::shared_ptr<ui::Label> m_accountLabel;
    std::shared_ptr<ui::Label> m_subcategoryLabel;
    std::shared_ptr<ui::Label> m_dateLabel;
    std::shared_ptr<ui::Label> m_nextDateLabel;
    std::shared_ptr<ui::Label> m_expenseValueLabel;
    std::shared_ptr<ui::Label> m_incomeValueLabel;
    std::shared_ptr<ui::Label> m_balanceValueLabel;
    std::shared_ptr<ui::Label> m_expenseDetailValueLabel;
    std::shared_ptr<ui::Label> m_incomeDetailValueLabel;
    std::shared_ptr<ui::Label> m_balanceDetailValueLabel;
    std::shared_ptr<ui::Label> m_expenseLabel;
    std::shared_ptr<ui::Label> m_incomeLabel;
    std::shared_ptr<ui::Label> m_balanceLabel;
    std::shared_ptr<ui::ImageView> m_overviewArrow;
    std::shared_ptr<ui::Button> m_expenseButton;
    std::shared_ptr<ui::Button> m_incomeButton;
};
