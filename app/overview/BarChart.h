#pragma once

#include <uikit/View.h>

#include <memory>
#include <string>
#include <vector>

class ExpenseCategory;
namespace ui {
class Control;
class ScrollView;
} // namespace ui

// What a BarChart reports: a tap on a row (the row's top-level category, or null for a
// sub-category's row) and a drag over a row (its category).
class BarChartDelegate {
public:
    virtual ~BarChartDelegate() = default;
    virtual void barPressed(const std::shared_ptr<ExpenseCategory>& /*category*/) { }
    virtual void barDragged(const std::shared_ptr<ExpenseCategory>& /*category*/) { }
};

// A scrolling list of horizontal bars, one row per category: title, amount, a grey track with a
// coloured bar as long as the amount relative to the largest, and the amount's share of the
// total. Drawing builds the rows (and grows their bars again). No screen places it yet; the
// overview uses KxBarChart. Main thread; the delegate is weak.
class BarChart : public ui::View {
public:
    struct Bar {
        std::shared_ptr<ExpenseCategory> category;
        double amount { 0 };
    };

    // One row as drawn: its index in bars(), its y, the bar's width and where the share stands.
    struct Row {
        std::size_t index { 0 };
        double y { 0 };
        double barWidth { 0 };
        double percentX { 0 };
        bool percentInside { false };
        std::string percent;
    };

    [[nodiscard]] static std::shared_ptr<BarChart> initWithFrame(const cg::Rect& frame);
    explicit BarChart(const cg::Rect& frame);

    // Appends a row for a category (a missing category is not added).
    void addBar(std::shared_ptr<ExpenseCategory> category, double amount);
    void clearChart();
    void setIsDetail() { m_isDetail = true; }

    [[nodiscard]] const std::vector<Bar>& bars() const { return m_bars; }
    [[nodiscard]] const std::string& currencyCode() const { return m_currencyCode; }
    void setCurrencyCode(std::string code) { m_currencyCode = std::move(code); }
    void setDelegate(std::weak_ptr<BarChartDelegate> delegate) { m_delegate = std::move(delegate); }
    [[nodiscard]] bool isExpenses() const { return m_isExpenses; }
    void setIsExpenses(bool expenses) { m_isExpenses = expenses; }
    [[nodiscard]] bool isDrag() const { return m_isDrag; }
    [[nodiscard]] bool isDetail() const { return m_isDetail; }
    [[nodiscard]] const std::shared_ptr<ui::ScrollView>& barContent() const { return m_barContent; }

    // Sorts the bars largest first and plans their rows (amounts of 0 or less take no row).
    [[nodiscard]] std::vector<Row> layoutPlan();
    // Throws the row views away and builds them again from the plan, growing the bars.
    void layoutRows();
    void drawRect(cg::Context& context, const cg::Rect& rect) override;

    void barPressed(const ui::Control& sender);
    void showExpenses(const ui::Control& sender);

    [[nodiscard]] std::string className() const override { return "BarChart"; }

private:
    std::vector<Bar> m_bars;
    std::string m_currencyCode;
    std::weak_ptr<BarChartDelegate> m_delegate;
    bool m_isExpenses { true };
    bool m_isDrag { false };
    bool m_isDetail { false };
    std::shared_ptr<ui::ScrollView> m_barContent;
};

// The rows' order: ascending by amount (-1, 0 or 1, as the platform's comparison result).
[[nodiscard]] int sumSort(const BarChart::Bar& first, const BarChart::Bar& second, void* context = nullptr);
