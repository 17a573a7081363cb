#pragma once

#include "KxBarChartItemDelegate.h"

#include <data/CategoryType.h>
#include <graphics/Color.h>
#include <uikit/View.h>

#include <memory>
#include <optional>
#include <string>

class ExpenseCategory;
namespace ui {
class Button;
class ImageView;
class Label;
} // namespace ui

// One row of the overview's bar chart: a 306 x 46 strip with the category's icon, title and
// amount text, a bar whose length is the amount relative to the level's highest amount, and the
// amount's share of the level's total. The left 46 points open the category's transactions
// (command 1), the rest drills down (command 0) and flashes the bar. Made and owned by the
// chart, which is its delegate (not owned). Main thread.
class KxBarChartItem : public ui::View {
public:
    static constexpr double kRowWidth = 306;
    static constexpr double kRowHeight = 46;
    // The bar's length at the level's highest amount, and where the bar starts.
    static constexpr double kFullBarLength = 250;
    static constexpr double kBarX = 50;

    [[nodiscard]] static std::shared_ptr<KxBarChartItem> initWithCategory(std::shared_ptr<ExpenseCategory> category, CategoryType type,
        double amount, std::string amountLabel, double total, double highest, std::optional<cg::Color> iconColor,
        KxBarChartItemDelegate* delegate);
    KxBarChartItem();

    // 0 collapses the bar; 1 gives it its length and places the percentage beside or inside
    // its end (inside an animation block both move smoothly). The percentage reads grey on the
    // empty track and turns white inside the bar only once the bar has grown under it (at the
    // end of the enclosing animation, or on the next frame).
    void setAnimationState(int state);

    void btnTransactionsPressed();
    void btnDrillDownPressed();
    void sendCommand(int command);
    // The keyboard's mark: a tint over the whole row while the arrows rest on it.
    void setKeyboardMarked(bool marked);
    [[nodiscard]] bool isKeyboardMarked() const { return m_keyboardMark && !m_keyboardMark->isHidden(); }

    [[nodiscard]] KxBarChartItemDelegate* delegate() const { return m_delegate; }
    // The chart clears it before it lets a row go.
    void setDelegate(KxBarChartItemDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] const std::shared_ptr<ExpenseCategory>& category() const { return m_category; }
    [[nodiscard]] double amount() const { return m_amount; }
    [[nodiscard]] const std::string& amountLabel() const { return m_amountLabel; }
    [[nodiscard]] double percentage() const { return m_percentage; }
    [[nodiscard]] double highest() const { return m_highest; }
    [[nodiscard]] const cg::Color& iconColor() const { return m_iconColor; }
    [[nodiscard]] CategoryType transactionType() const { return m_transactionType; }
    [[nodiscard]] const std::shared_ptr<ui::ImageView>& imgBar() const { return m_imgBar; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& lblPercent() const { return m_lblPercent; }
    [[nodiscard]] const std::shared_ptr<ui::View>& barHighlight() const { return m_barHighlight; }

    // The bar's length at state 1: 250 x amount / highest.
    [[nodiscard]] double barLength() const;

    [[nodiscard]] std::string className() const override { return "KxBarChartItem"; }

private:
    void setup();
    // The percentage's look for where it stands: inside the bar white with a shadow, else grey.
    void setPercentLook(bool insideBar);

    KxBarChartItemDelegate* m_delegate { nullptr };
    std::shared_ptr<ExpenseCategory> m_category;
    double m_amount { 0 };
    std::string m_amountLabel;
    double m_percentage { 0 };
    double m_highest { 0 };
    cg::Color m_iconColor;
    CategoryType m_transactionType { CategoryType::Expense };
    std::shared_ptr<ui::ImageView> m_imgBar;
    std::shared_ptr<ui::Label> m_lblPercent;
    std::shared_ptr<ui::View> m_barHighlight;
    std::shared_ptr<ui::View> m_keyboardMark;
};
