/*
 * Lays out the legend rows inside a scroll view and keeps them in step with the item list. Every
 * change of the items ends in generateChart(), which throws the old rows away and builds new ones
 * from the titles, colours and shares the items hold at that moment, so later changes to an item
 * show only after another rebuild. A parent item moves the scroll view down to make room for the
 * heading. Row i belongs to item i, and selectLegendItem() relies on that to dim the others.
 */
#include <piechart/PieChartLegendView.h>

#include <graphics/Font.h>

#include <cmath>
#include <cstdio>

std::shared_ptr<PieChartLegendView> PieChartLegendView::create(const cg::Rect& frame)
{
    // The constructor makes the scroll view and the heading but attaches neither; a view built
    // without create() would show no rows.
    auto view = std::make_shared<PieChartLegendView>(frame);
    view->addSubview(view->m_legendScrollView);
    view->addSubview(view->m_legendParentLabel);
    return view;
}

PieChartLegendView::PieChartLegendView(const cg::Rect& frame)
    : ui::View(frame)
{
    const auto size = frame.size;
    m_legendScrollView = ui::ScrollView::create({ 0, 0, size.width, size.height });
    m_legendScrollView->setUserInteractionEnabled(true);
    m_legendScrollView->setShowsHorizontalScrollIndicator(false);
    m_legendScrollView->setShowsVerticalScrollIndicator(false);
    m_legendScrollView->setScrollEnabled(true);
    m_legendParentLabel = ui::Label::create({ 0, -16, size.width, 13 });
    m_legendParentLabel->setFont(cg::Font::fontWithName("Arial", 12));
    m_legendParentLabel->setBackgroundColor(cg::Color::clearColor());
    m_legendParentLabel->setTextColor(cg::Color::whiteColor());
    setUserInteractionEnabled(true);
}

void PieChartLegendView::setPieItems(std::vector<std::shared_ptr<PieChartItem>> items)
{
    m_pieItems = std::move(items);
    generateChart();
}

void PieChartLegendView::clearPieItems()
{
    m_pieItems.clear();
    // Only the heading is hidden: the parent item stays set, so toggleParentLabel(true) would
    // bring its title back.
    toggleParentLabel(false);
    generateChart();
}

void PieChartLegendView::setParentPieChartItem(std::shared_ptr<PieChartItem> item)
{
    m_parentPieChartItem = std::move(item);
    toggleParentLabel(m_parentPieChartItem != nullptr);
}

void PieChartLegendView::toggleParentLabel(bool show)
{
    const auto size = bounds().size;
    if (show) {
        if (m_parentPieChartItem)
            m_legendParentLabel->setText(m_parentPieChartItem->title);
        m_legendParentLabel->setAlpha(1);
        m_legendParentLabel->setFrame({ 10, 0, size.width - 10, 13 });
        // The heading takes 13 points and a gap of 3, so the rows start at 16 and the scroll view
        // loses that much height.
        m_legendScrollView->setFrame({ 0, 16, size.width, size.height - 16 });
    } else {
        m_legendScrollView->setFrame({ 0, 0, size.width, size.height });
        m_legendParentLabel->setAlpha(0);
        m_legendParentLabel->setFrame({ 10, -16, size.width - 10, 13 });
    }
}

void PieChartLegendView::generateChart()
{
    for (const auto& row : m_rows)
        row->removeFromSuperview();
    m_rows.clear();
    // Clears whatever else the scroll view still holds. The loop walks a copy because each removal
    // takes an entry out of the list.
    for (const auto& subview : std::vector(m_legendScrollView->subviews()))
        subview->removeFromSuperview();
    if (m_pieItems.empty())
        return;
    constexpr double kMargin = 10;
    // Two columns share what three margins leave: 320 points give (320 - 30) / 2 = 145 each, the
    // second starting at 165.
    const double width = std::trunc((bounds().size.width - 3 * kMargin) / 2);
    const int n = static_cast<int>(m_pieItems.size());
    const int firstColumn = (n + 1) / 2; // n / 2 rounded half away from zero
    // Jumps back to the top without animation, so a new list does not open at the old scroll
    // position.
    m_legendScrollView->scrollRectToVisible({ 0, 0, width, 20 }, false);

    const auto font = cg::Font::fontWithName("Arial", 10);
    double x = kMargin;
    int rowNumber = 0;
    for (int i = 0; i < n; ++i) {
        const auto& item = m_pieItems[static_cast<std::size_t>(i)];
        // The second column starts again at the top: with 5 items, rows 0 to 2 stand left and rows
        // 3 and 4 right.
        if (i == firstColumn) {
            x = 2 * kMargin + width;
            rowNumber = 0;
        }
        auto row = ui::View::create({ x, rowNumber * 20.0, width, 15 });
        row->setBackgroundColor(cg::Color::clearColor());
        row->setTag(i);
        auto swatch = ui::View::create({ 0, 2.5, 10, 10 });
        swatch->setBackgroundColor(cg::Color::colorWithRed(item->color.red, item->color.green, item->color.blue, item->color.alpha));
        swatch->layer().setCornerRadius(2);
        row->addSubview(swatch);
        auto title = ui::Label::create({ 15, 0, width - 44, 15 });
        title->setFont(font);
        title->setText(item->title);
        title->setLineBreakMode(cg::LineBreakMode::TailTruncation);
        title->setBackgroundColor(cg::Color::clearColor());
        title->setTextColor(cg::Color::lightGrayColor());
        row->addSubview(title);
        auto percentage = ui::Label::create({ width - 26, 0, 26, 15 });
        percentage->setFont(font);
        char text[16];
        // Each share is rounded on its own, so the column need not add up to 100: three equal
        // thirds read 33% each.
        std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(item->part) * 100);
        percentage->setText(text);
        percentage->setBackgroundColor(cg::Color::clearColor());
        percentage->setTextColor(cg::Color::whiteColor());
        percentage->setTextAlignment(cg::TextAlignment::Right);
        row->addSubview(percentage);
        m_legendScrollView->addSubview(row);
        m_rows.push_back(std::move(row));
        ++rowNumber;
    }
    const double contentHeight = firstColumn * 20.0;
    m_legendScrollView->setContentSize({ bounds().size.width, contentHeight });
    // Uses the scroll view's present height, so a parent has to be set before the items for its 16
    // points to count. Content exactly as high as the view still leaves scrolling on.
    m_legendScrollView->setScrollEnabled(!(m_legendScrollView->bounds().size.height > contentHeight));
}

void PieChartLegendView::selectLegendItem(const std::shared_ptr<PieChartItem>& item)
{
    if (!item) {
        for (const auto& row : m_rows)
            row->setAlpha(1);
        return;
    }
    auto found = std::find(m_pieItems.begin(), m_pieItems.end(), item);
    // Items are compared by identity. One that is not in the list gets an index past the last row,
    // so every row is dimmed and none is scrolled to.
    const auto index = found == m_pieItems.end() ? m_rows.size() : static_cast<std::size_t>(found - m_pieItems.begin());
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (i != index)
            m_rows[i]->setAlpha(0.1);
    }
    if (index < m_rows.size()) {
        m_legendScrollView->scrollRectToVisible(m_rows[index]->frame(), true);
        // The row may still be dimmed from an earlier selection, so its alpha is set back
        // explicitly.
        m_rows[index]->setAlpha(1);
    }
}
