/*
 * Turns category amounts into a scrollable list of horizontal bars, largest first. addBar only
 * collects; the rows appear when drawRect runs, which has layoutPlan sort the bars and compute the
 * geometry and then builds the views from that plan. Each row's touch button carries the bar's
 * index in the sorted m_bars as its tag, and the press and drag handlers use it to find the
 * category for the delegate. The list must therefore not be reordered while rows built from it are
 * still in use.
 */
#include "BarChart.h"

#include "BarChartButton.h"

#include <data/CommonTools.h>
#include <data/ExpenseCategory.h>
#include <foundation/NumberFormatter.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <uikit/Label.h>
#include <uikit/ScrollView.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kTrackX = 110;
constexpr double kTrackWidth = 200;
constexpr double kRowHeight = 23;
constexpr double kRowPitch = 38;
constexpr double kMinimumBar = 8;
// From this width on the share stands inside the bar's end.
constexpr double kPercentInsideAbove = 165;

std::shared_ptr<ui::Label> rowLabel(const cg::Rect& frame, std::string text, const cg::Color& colour)
{
    auto label = ui::Label::create(frame);
    label->setFont(cg::Font::boldSystemFontOfSize(11));
    label->setText(std::move(text));
    label->setTextColor(colour);
    label->setBackgroundColor(cg::Color::clearColor());
    label->setShadowColor(cg::Color::blackColor());
    label->setShadowOffset({ 0, 1 });
    return label;
}

} // namespace

// A three-way comparison by amount, ascending; layoutPlan reverses the sorted result. The last
// parameter is not used.
int sumSort(const BarChart::Bar& first, const BarChart::Bar& second, void*)
{
    if (first.amount < second.amount)
        return -1;
    return first.amount > second.amount ? 1 : 0;
}

std::shared_ptr<BarChart> BarChart::initWithFrame(const cg::Rect& frame) { return std::make_shared<BarChart>(frame); }

BarChart::BarChart(const cg::Rect& frame)
    : View(frame)
{
    setBackgroundColor(cg::Color::clearColor());
    m_barContent = ui::ScrollView::create(frame);
    m_barContent->setBounces(true);
    m_barContent->setScrollsToTop(true);
    m_barContent->setShowsHorizontalScrollIndicator(false);
    m_barContent->setShowsVerticalScrollIndicator(true);
    addSubview(m_barContent);
}

// Refusing a null category here is what lets layoutRows read each bar's title without a check.
void BarChart::addBar(std::shared_ptr<ExpenseCategory> category, double amount)
{
    if (!category)
        return;
    m_bars.push_back({ std::move(category), amount });
}

void BarChart::clearChart()
{
    m_bars.clear();
    // Iterates over a copy, because removing a view changes the scroll view's own list.
    for (const auto& view : std::vector(m_barContent->subviews()))
        view->removeFromSuperview();
}

// Sorts m_bars in place, so the indexes in the rows refer to the new order. Example: 200, 50 and 0
// give bars of 200 and 50 points at y 0 and 38, with shares of 80% and 20%; the zero gets no row.
std::vector<BarChart::Row> BarChart::layoutPlan()
{
    std::vector<Row> rows;
    if (m_bars.empty())
        return rows;
    std::stable_sort(m_bars.begin(), m_bars.end(), [](const Bar& a, const Bar& b) { return sumSort(a, b) < 0; });
    std::reverse(m_bars.begin(), m_bars.end());
    const double highest = m_bars.front().amount;
    // The scale divides by the highest amount, so all-zero bars end here with an empty plan.
    if (highest == 0)
        return rows;
    double total = 0;
    for (const auto& bar : m_bars)
        total += bar.amount;
    const float scale = static_cast<float>(kTrackWidth / highest);
    double y = 0;
    for (std::size_t i = 0; i < m_bars.size(); ++i) {
        const double amount = m_bars[i].amount;
        // Skipped before y advances, so an amount of zero or less leaves no gap between rows.
        if (!(amount > 0))
            continue;
        Row row;
        row.index = i;
        row.y = y;
        // Whole points, but at least 8 so that a tiny amount stays visible: 5 beside a highest of
        // 200 would give 5 and gets 8.
        row.barWidth = std::max(kMinimumBar, std::trunc(amount * scale));
        row.percentInside = row.barWidth > kPercentInsideAbove;
        // Inside, the 30-point label ends 4 points before the bar does: a 200-point bar ends at
        // 310 and its label runs from 276 to 306. Outside, it starts 5 points after the bar.
        row.percentX = kTrackX + row.barWidth + (row.percentInside ? -34 : 5);
        char text[32];
        std::snprintf(text, sizeof text, "%.0f%%", amount / total * 100);
        row.percent = text;
        rows.push_back(row);
        y += kRowPitch;
    }
    return rows;
}

void BarChart::layoutRows()
{
    const auto plan = layoutPlan();
    if (plan.empty())
        return;
    // The rows of the previous draw go first; otherwise each redraw would stack another set on
    // top.
    for (const auto& view : std::vector(m_barContent->subviews()))
        view->removeFromSuperview();

    ns::NumberFormatter formatter;
    formatter.setNumberStyle(ns::NumberFormatter::Style::Currency);
    formatter.setCurrencyCode(m_currencyCode);
    formatter.setMaximumFractionDigits(CommonTools::numberOfDecimalsInOverview());
    formatter.setRoundingMode(ns::NumberFormatter::RoundingMode::HalfUp);
    const cg::Color rowColour = m_isExpenses ? cg::Color::colorWithRed(0.9, 0.7, 0.7) : cg::Color::colorWithRed(0.7, 0.9, 0.7);
    // The buttons belong to the chart through its scroll view, so a strong pointer in their
    // handlers would keep the chart alive for good. sharedFromThis needs a chart held by a
    // shared_ptr, as initWithFrame returns it.
    std::weak_ptr<BarChart> weakThis = std::static_pointer_cast<BarChart>(sharedFromThis());

    for (const auto& row : plan) {
        const auto& bar = m_bars[row.index];
        auto track = BarChartButton::initWithFrame({ kTrackX, row.y + 2, kTrackWidth, kRowHeight });
        track->setGray(true);
        track->setOpaque(true);
        track->setUserInteractionEnabled(false);
        // Starts with no width and transparent; the animation below brings it to full size.
        auto grown = BarChartButton::initWithFrame({ kTrackX, row.y + 2, 0, kRowHeight });
        grown->setRed(m_isExpenses);
        grown->setOpaque(true);
        grown->setUserInteractionEnabled(false);
        grown->setAlpha(0);
        auto percent = rowLabel({ row.percentX, row.y + 2, 30, kRowHeight }, row.percent,
            row.percentInside ? rowColour : cg::Color::colorWithRed(0.8, 0.8, 0.8));
        percent->setTextAlignment(row.percentInside ? cg::TextAlignment::Right : cg::TextAlignment::Left);
        percent->setAlpha(0);
        auto title = rowLabel({ 10, row.y - 5, 90, kRowHeight }, bar.category->title().value_or(""), cg::Color::whiteColor());
        auto amount = rowLabel({ 10, row.y + 8, 90, kRowHeight }, formatter.stringFromNumber(bar.amount), rowColour);
        auto touch = ui::Button::buttonWithType(ui::ButtonType::Custom);
        touch->setBackgroundColor(cg::Color::clearColor());
        touch->setOpaque(true);
        touch->setTag(static_cast<int>(row.index));
        touch->setFrame({ 5, row.y + 2, 310, kRowHeight });
        touch->addTarget(
            [weakThis](ui::Control& sender) {
                if (auto self = weakThis.lock())
                    self->barPressed(sender);
            },
            ui::ControlEvent::TouchUpInside);
        // Any drag event on the row counts as a drag and goes to showExpenses instead of
        // barPressed.
        touch->addTarget(
            [weakThis](ui::Control& sender) {
                if (auto self = weakThis.lock())
                    self->showExpenses(sender);
            },
            ui::ControlEvent::TouchDragInside | ui::ControlEvent::TouchDragOutside | ui::ControlEvent::TouchDragEnter
                | ui::ControlEvent::TouchDragExit);
        // The touch button is added last and lies over the whole row, so it receives the touches.
        for (const auto& view : std::vector<std::shared_ptr<ui::View>> { track, grown, percent, title, amount, touch })
            m_barContent->addSubview(view);
        const cg::Rect full { kTrackX, row.y + 2, row.barWidth, kRowHeight };
        ui::View::animateWithDuration(1.0, 0, ui::AnimationOption::CurveEaseInOut, [grown, percent, full] {
            grown->setFrame(full);
            grown->setAlpha(1);
            percent->setAlpha(1);
        });
    }
    // One pitch below the last row's top: three rows end at 76 + 38 = 114.
    m_barContent->setContentSize({ 320, plan.back().y + kRowPitch });
}

void BarChart::drawRect(cg::Context& context, const cg::Rect& rect)
{
    // The rows are views: drawing (re)builds them rather than painting.
    if (m_bars.empty())
        return;
    // Since the rows are rebuilt, the bars also grow from zero again at each draw.
    layoutRows();
    View::drawRect(context, rect);
}

void BarChart::barPressed(const ui::Control& sender)
{
    // The release that ends a drag inside the button arrives here too; it clears the flag and is
    // not reported as a press.
    if (m_isDrag) {
        m_isDrag = false;
        return;
    }
    const auto index = static_cast<std::size_t>(sender.tag());
    if (index >= m_bars.size())
        return;
    const auto category = m_bars[index].category;
    if (!category)
        return;
    auto target = m_delegate.lock();
    if (!target)
        return;
    // The delegate gets the category itself only when it has no parent; for a subcategory it gets
    // null.
    target->barPressed(category->parentCategory() ? nullptr : category);
}

void BarChart::showExpenses(const ui::Control& sender)
{
    // Set before the index is checked, so the release that follows is swallowed even when no bar
    // matches.
    m_isDrag = true;
    const auto index = static_cast<std::size_t>(sender.tag());
    if (index >= m_bars.size())
        return;
    // Runs for each drag event, so the delegate can be told several times during one gesture.
    if (auto target = m_delegate.lock())
        target->barDragged(m_bars[index].category);
}
