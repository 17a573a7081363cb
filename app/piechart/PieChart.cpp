/*
 * Loads one level of items at a time from the data source, gives them shares and colours, and
 * shows them in one of two rings over a shared legend. A tap on the parent ring fetches children
 * through populatePieChart; a tap on the detail ring goes straight to toggleParentChild, which
 * shows the stored top level again without fetching. The data source and delegate are raw
 * pointers, so they must outlive their use here or be set to null first.
 */
#include <piechart/PieChart.h>

#include <graphics/AffineTransform.h>

#include <algorithm>

namespace {

std::shared_ptr<PieChartView> makeRing(bool isParent, int tag)
{
    auto view = PieChartView::create({ 0, 0, 250, 210 });
    view->setGradientFillStart(0.6f, 1.0f);
    view->setShowShade(true);
    view->setShowLegend(true);
    view->setIsParent(isParent);
    view->setTag(tag);
    view->setClipsToBounds(true);
    return view;
}

} // namespace

std::shared_ptr<PieChart> PieChart::create(const cg::Rect& frame)
{
    // No shared pointer to the chart exists while its constructor runs, so the subviews are added
    // only once make_shared has returned.
    auto chart = std::make_shared<PieChart>(frame);
    chart->addSubview(chart->m_parentView);
    chart->addSubview(chart->m_detailView);
    chart->addSubview(chart->m_legendView);
    return chart;
}

PieChart::PieChart(const cg::Rect& frame)
    : ui::View(frame)
{
    setClipsToBounds(true);
    m_parentView = makeRing(true, kParentViewTag);
    m_parentView->setDelegate(this);
    m_detailView = makeRing(false, kDetailViewTag);
    m_detailView->setDelegate(this);
    m_detailView->setAlpha(0);
    m_legendView = PieChartLegendView::create({ 10, 215, 230, 55 });
    m_legendView->setBackgroundColor(cg::Color::clearColor());
}

void PieChart::setDatasource(PieChartDatasource* datasource)
{
    m_datasource = datasource;
    populatePieChart(nullptr, true);
}

void PieChart::refreshPieChart()
{
    // Everything is emptied before the fetch because populatePieChart returns early without a data
    // source or items, which would leave the old slices showing.
    m_items.reset();
    m_detailItems.reset();
    m_parentView->clearPieItems();
    m_detailView->clearPieItems();
    m_legendView->clearPieItems();
    populatePieChart(nullptr, true);
}

void PieChart::populatePieChart(const std::shared_ptr<PieChartItem>& parent, bool isParent)
{
    if (!m_datasource)
        return;
    const int count = m_datasource->numberOfPieChartItems(parent);
    // An item without children ends here, before anything is changed, so a tap on its slice does
    // not zoom.
    if (count <= 0)
        return;
    std::vector<std::shared_ptr<PieChartItem>> items;
    for (int i = 0; i < count; ++i) {
        if (auto item = m_datasource->pieChartItemForIndex(i, parent))
            items.push_back(std::move(item));
    }
    if (items.empty())
        return;
    double sum = 0;
    for (const auto& item : items)
        sum += static_cast<double>(item->value);
    // Values 30 and 10 become the parts 0.75 and 0.25.
    for (const auto& item : items)
        item->part = static_cast<float>(static_cast<double>(item->value) / sum);
    // Sorting before the colouring ties colours to rank: the largest child gets the first shade.
    // Equal values keep the data source's order.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->value > b->value; });

    const auto colors = isParent ? m_colorPicker.getHarmonizingColors(static_cast<int>(items.size()), 0.9f)
                                 : m_colorPicker.getShadeColors(static_cast<int>(items.size()), parent ? parent->colorAngle : 0);
    // Bounded by both lists, as the picker leaves out positions for which it has no colour.
    for (std::size_t i = 0; i < items.size() && i < colors.size(); ++i) {
        items[i]->color = PieChartItemColorMake(colors[i][0], colors[i][1], colors[i][2], 1.0f);
        // Kept for the next level: when this item is tapped, its children's shades are made from
        // the same angle.
        items[i]->colorAngle = colors[i][3];
    }
    (isParent ? m_items : m_detailItems) = std::move(items);
    toggleParentChild(isParent, parent);
}

void PieChart::toggleParentChild(bool showParents, const std::shared_ptr<PieChartItem>& parent)
{
    const auto& list = showParents ? m_items : m_detailItems;
    // A level that has not been fetched yet counts as an empty list.
    const auto items = list.value_or(std::vector<std::shared_ptr<PieChartItem>> {});
    (showParents ? m_parentView : m_detailView)->setPieItems(items);
    // Set ahead of the animation block, so the legend fades in from 0 on every switch.
    m_legendView->setAlpha(0);
    ui::View::beginAnimations();
    ui::View::setAnimationDuration(0.5);
    ui::View::setAnimationCurve(ui::AnimationCurve::EaseInOut);
    ui::View::setAnimationBeginsFromCurrentState(true);
    m_legendView->setAlpha(1);
    m_legendView->setParentPieChartItem(parent);
    m_legendView->setPieItems(items);
    if (showParents) {
        m_parentView->setAlpha(1);
        m_parentView->setTransform(cg::AffineTransform::makeScale(1, 1));
        m_detailView->setAlpha(0);
        // The hidden ring is left at 0.3, the size from which its next zoom starts; the parent
        // ring is likewise left at 2.7 below.
        m_detailView->setTransform(cg::AffineTransform::makeScale(0.3, 0.3));
    } else {
        m_parentView->setAlpha(0);
        m_parentView->setTransform(cg::AffineTransform::makeScale(2.7, 2.7));
        m_detailView->setAlpha(1);
        m_detailView->setTransform(cg::AffineTransform::makeScale(1, 1));
    }
    ui::View::commitAnimations();
}

void PieChart::pieChartViewHoverItem(PieChartView&, const std::shared_ptr<PieChartItem>& item)
{
    m_legendView->selectLegendItem(item);
    if (m_delegate)
        m_delegate->pieChartHoverItem(*this, item);
}

void PieChart::pieChartViewSelectedItem(PieChartView& view, const std::shared_ptr<PieChartItem>& item)
{
    if (view.tag() == kParentViewTag) {
        // A tap that hits no slice of the parent ring is ignored, whereas the detail ring zooms
        // back with or without an item.
        if (item)
            populatePieChart(item, false);
    } else {
        toggleParentChild(true, nullptr);
    }
}
