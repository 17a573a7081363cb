/*
 * Plans and paints a bar chart of a period's days. bars() turns the selected period and the
 * transaction type into rectangles and labels without drawing, and drawRect paints that plan.
 * Nothing is cached between draws: the setters for period and type only store their value and mark
 * the view for redraw.
 */
#include "DayChart.h"

#include <data/Period.h>
#include <foundation/Calendar.h>
#include <graphics/Color.h>
#include <graphics/Context.h>
#include <graphics/Font.h>
#include <graphics/StringDrawing.h>

#include <algorithm>

namespace {

// Room under the bars for the day and month numbers.
constexpr double kLabelSpace = 20;

} // namespace

std::shared_ptr<DayChart> DayChart::initWithFrame(const cg::Rect& frame) { return std::make_shared<DayChart>(frame); }

DayChart::DayChart(const cg::Rect& frame)
    : View(frame)
{
    setBackgroundColor(cg::Color::clearColor());
    setTransactionType(CategoryType::Expense);
}

void DayChart::setSelectedPeriod(std::shared_ptr<Period> period)
{
    m_selectedPeriod = std::move(period);
    setNeedsDisplay();
}

void DayChart::setTransactionType(CategoryType type)
{
    m_transactionType = type;
    setNeedsDisplay();
}

std::vector<DayChart::Bar> DayChart::bars(cg::Size size) const
{
    std::vector<Bar> result;
    if (!m_selectedPeriod || !m_selectedPeriod->subPeriods() || m_selectedPeriod->subPeriods()->empty())
        return result;
    const auto& days = *m_selectedPeriod->subPeriods();
    // A missing day or a missing total counts as 0. A type other than expense or income gives 0
    // for every day, which leaves the plan empty.
    auto valueOf = [this](const std::shared_ptr<Period>& day) {
        if (!day)
            return 0.0;
        if (m_transactionType == CategoryType::Expense)
            return day->totalExpenses().value_or(0);
        if (m_transactionType == CategoryType::Income)
            return day->totalIncome().value_or(0);
        return 0.0;
    };
    double highest = 0;
    for (const auto& day : days)
        highest = std::max(highest, valueOf(day));
    // Every value 0: there is no scale, so no bar is drawn.
    if (highest <= 0)
        return result;
    // The y on which the bars stand. In a view 120 high it is 100; with a highest value of 50 the
    // scale is 2, so a day of 20 becomes a bar 40 high at y 60.
    const double floor = size.height - kLabelSpace;
    const double scale = floor / highest;
    const double count = static_cast<double>(days.size());
    // Leaves one point of gap per bar: 30 days in 300 points give bars 9 wide, placed every 10
    // points.
    const double width = (size.width - count) / count;
    ns::Calendar calendar;
    std::optional<int> previousMonth;
    for (std::size_t i = 0; i < days.size(); ++i) {
        Bar bar;
        // At least one point high, so a day without any amount still shows its place in the row.
        const double height = std::max(1.0, valueOf(days[i]) * scale);
        const double x = static_cast<double>(i) * (width + 1);
        bar.rect = { x, floor - height, width, height };
        bar.dark = height > floor / 2;
        std::optional<int> month;
        if (days[i] && days[i]->fromDate()) {
            const auto c = calendar.components(ns::CalendarUnit::Day | ns::CalendarUnit::Month, *days[i]->fromDate());
            // Counts positions, not weekdays: the days at index 0, 7, 14 and so on are labelled.
            if (i % 7 == 0)
                bar.dayLabel = std::to_string(c.day().value_or(0));
            month = c.month();
            // previousMonth starts empty, so the first dated day gets a month label. A day without
            // a date empties it again, and the next dated day is labelled anew.
            if (month != previousMonth)
                bar.monthLabel = std::to_string(month.value_or(0));
        }
        previousMonth = month;
        result.push_back(bar);
    }
    return result;
}

void DayChart::drawRect(cg::Context& context, const cg::Rect& rect)
{
    // The whole view's size: a partial redraw keeps the bars' scale.
    const auto size = bounds().size;
    const auto plan = bars(size);
    if (plan.empty())
        return;
    View::drawRect(context, rect);
    const double floor = size.height - kLabelSpace;
    context.clearRect({ {}, size });
    context.setFillColor(cg::Color::lightGrayColor());
    // Marks half the chart's height, the limit above which a bar is dark. Drawn before the bars,
    // so taller ones cover it.
    context.fillRect({ 0, floor / 2, size.width, 1 });
    context.fillRect({ 0, 0, size.width, 1 });
    const auto font = cg::Font::boldSystemFontOfSize(7);
    for (const auto& bar : plan) {
        context.setFillColor(bar.dark ? cg::Color::darkGrayColor() : cg::Color::lightGrayColor());
        context.fillRect(bar.rect);
        context.setFillColor(cg::Color::darkGrayColor());
        // The box is two bars wide to give the number room; it may reach under the next bar, which
        // carries no day label.
        if (!bar.dayLabel.empty())
            cg::drawInRect(context, bar.dayLabel, { bar.rect.x(), floor + 1, 2 * bar.rect.width(), 10 }, font);
        if (!bar.monthLabel.empty())
            cg::drawInRect(context, bar.monthLabel, { bar.rect.x(), floor + 11, 2 * bar.rect.width(), 10 }, font);
    }
    context.setFillColor(cg::Color::darkGrayColor());
    context.fillRect({ 0, floor + 1, size.width, 1 });
}
