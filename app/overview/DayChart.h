#pragma once

#include <data/CategoryType.h>
#include <graphics/Geometry.h>
#include <uikit/View.h>

#include <memory>
#include <string>
#include <vector>

class Period;

// A small drawing view: one thin vertical bar per sub-period (day) of a period, with the day
// number under every seventh bar and the month number where the month changes. No screen
// places it yet. Main thread.
class DayChart : public ui::View {
public:
    // One drawn bar and the labels under it.
    struct Bar {
        cg::Rect rect;
        bool dark { false };
        std::string dayLabel; // empty when none
        std::string monthLabel; // empty when none
    };

    [[nodiscard]] static std::shared_ptr<DayChart> initWithFrame(const cg::Rect& frame);
    explicit DayChart(const cg::Rect& frame);

    [[nodiscard]] const std::shared_ptr<Period>& selectedPeriod() const { return m_selectedPeriod; }
    void setSelectedPeriod(std::shared_ptr<Period> period);
    // 0 expenses (totalExpenses), 1 income (totalIncome).
    [[nodiscard]] CategoryType transactionType() const { return m_transactionType; }
    void setTransactionType(CategoryType type);
    [[nodiscard]] const std::vector<double>& components() const { return m_components; }
    void setComponents(std::vector<double> components) { m_components = std::move(components); }
    void setAnimationState(bool) { }

    // The bars in a view of the given size: none without sub-periods or when every value is 0
    // (nothing to scale by).
    [[nodiscard]] std::vector<Bar> bars(cg::Size size) const;

    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "DayChart"; }

private:
    std::shared_ptr<Period> m_selectedPeriod;
    CategoryType m_transactionType { CategoryType::Expense };
    std::vector<double> m_components;
};
