/*
 * Builds a panel of two side-by-side pages, five figure tiles and a pie chart, and fills them from
 * a selected period and the one before it. Periods are stored first and reach the screen only
 * through refreshData, which writes the tiles itself and has the chart refresh, with this object
 * answering as its data source. Scrolling and the page dots steer each other, and
 * m_pageControlUsed decides which of the two leads at the moment. Loading is a separate state that
 * fades the pages and lowers the dots without touching the figures.
 */
#include "ChartDetailView.h"

#include <data/CommonTools.h>
#include <data/Period.h>
#include <foundation/Bundle.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/PageControl.h>
#include <uikit/ScrollView.h>

#include <cmath>

namespace {

// Tiles span x 20 to 235. The width matches FigureView's labels, whose right edges lie at 215
// within the tile.
constexpr double kTileX = 20;
constexpr double kTileWidth = 215;
constexpr double kTileHeight = 40;

cg::Color color(const ColorComponents& c) { return cg::Color::colorWithRed(c.red, c.green, c.blue, c.alpha); }

std::string localized(std::string_view key) { return ns::Bundle::mainBundle().localizedString(key, ""); }

// The name is a localization key, not the shown text. The page holds the tile as a subview, while
// the returned pointer lets the panel update it later.
std::shared_ptr<FigureView> makeTile(ui::View& page, double y, std::string_view name, const cg::Color& figureColor)
{
    auto tile = FigureView::initWithFrame({ kTileX, y, kTileWidth, kTileHeight });
    tile->setFigureName(localized(name));
    tile->setFigureColor(figureColor);
    page.addSubview(tile);
    return tile;
}

// The index of the parent entry that a child level belongs to, from the parent item's "index".
std::optional<std::size_t> parentIndex(const PieChartItem& parent)
{
    auto found = parent.userInfo.find("index");
    if (found == parent.userInfo.end() || !found->second.isInteger())
        return std::nullopt;
    const auto index = found->second.asInteger();
    // Checked before the cast, since a negative number would wrap to a huge unsigned index.
    if (index < 0)
        return std::nullopt;
    return static_cast<std::size_t>(index);
}

} // namespace

std::shared_ptr<ChartDetailView> ChartDetailView::initWithFrame(const cg::Rect& frame) { return std::make_shared<ChartDetailView>(frame); }

ChartDetailView::ChartDetailView(const cg::Rect& frame)
    : View(frame)
{
    const double w = frame.width();
    const double h = frame.height();
    setBackgroundColor(cg::Color::colorWithWhite(0.1, 1));

    m_detailContentContainer = ui::ScrollView::create({ 0, 0, w, h });
    // Twice the panel's width gives paging exactly two stops, offsets 0 and w. This has to agree
    // with the number of pages set on the dots below.
    m_detailContentContainer->setContentSize({ 2 * w, h });
    m_detailContentContainer->setBackgroundColor(cg::Color::colorWithWhite(0.1, 1));
    m_detailContentContainer->setPagingEnabled(true);
    m_detailContentContainer->setShowsHorizontalScrollIndicator(false);
    m_detailContentContainer->setUserInteractionEnabled(true);
    m_detailContentContainer->setDelegate(this);

    auto figures = ui::View::create({ 0, 0, w, h });
    figures->setBackgroundColor(cg::Color::clearColor());
    const auto red = color(CommonTools::redColor());
    const auto green = color(CommonTools::greenColor());
    // Tiles start 55 points apart although they are 40 high, because FigureView places its
    // underline at y 45, below its own frame. The last tile starts at 230, so its underline would
    // fall at 275, just above the dots at 280; it is switched off.
    m_figExpense = makeTile(*figures, 10, "Utgifter", red);
    m_figIncome = makeTile(*figures, 65, "Inkomster", green);
    m_figBalance = makeTile(*figures, 120, "Balans", color(CommonTools::blueColor()));
    m_figAvgExpensePerDay = makeTile(*figures, 175, "Genomsnittliga utgifter per dag", red);
    m_figAvgExpensePerDay->setShowChangeIndicator(false);
    m_figAvgIncomePerDay = makeTile(*figures, 230, "Genomsnittliga inkomster per dag", green);
    m_figAvgIncomePerDay->setShowUnderline(false);
    m_detailContentContainer->addSubview(figures);

    auto piePage = ui::View::create({ w, 0, w, h });
    piePage->setBackgroundColor(cg::Color::clearColor());
    piePage->setUserInteractionEnabled(true);
    m_pieChart = PieChart::create({ 0, 0, 250, 300 });
    m_pieChart->setDelegate(this);
    m_pieChart->setDatasource(this);
    piePage->addSubview(m_pieChart);
    m_detailContentContainer->addSubview(piePage);
    addSubview(m_detailContentContainer);

    m_detailPageControl = ui::PageControl::create({ 0, kPageControlY, w, kPageControlHeight });
    m_detailPageControl->setNumberOfPages(2);
    m_detailPageControl->setCurrentPage(0);
    m_detailPageControl->setBackgroundColor(cg::Color::clearColor());
    m_detailPageControl->setOpaque(false);
    // The panel owns the control, so the action cannot outlive it.
    m_detailPageControl->addTarget([this] { changePage(); }, ui::ControlEvent::TouchUpInside);
    addSubview(m_detailPageControl);

    m_progressView = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::White);
    m_progressView->setHidesWhenStopped(true);
    const auto spinner = m_progressView->frame();
    // Centres the spinner by shifting its existing origin. With a 20-point-wide spinner at x 0 in
    // a 250-point panel, x becomes 0 + 125 - 10 = 115.
    m_progressView->setFrame(
        { spinner.x() + w / 2 - spinner.width() / 2, spinner.y() + h / 2 - spinner.height() / 2, spinner.width(), spinner.height() });
    addSubview(m_progressView);
}

// The accessors hand out shared pointers to the scroll view and the chart, so either may outlive
// the panel. Clearing their back pointers keeps them from calling into a destroyed object.
ChartDetailView::~ChartDetailView()
{
    m_detailContentContainer->setDelegate(nullptr);
    m_pieChart->setDelegate(nullptr);
    m_pieChart->setDatasource(nullptr);
}

// Runs on each refresh, so a changed currency or number of decimals shows up with the next
// figures. Without a currency code the formatter keeps the one it had.
void ChartDetailView::configureFormatter()
{
    m_currencyFormatter.setNumberStyle(ns::NumberFormatter::Style::Currency);
    if (auto code = CommonTools::getCurrencyCode())
        m_currencyFormatter.setCurrencyCode(*code);
    m_currencyFormatter.setMaximumFractionDigits(CommonTools::numberOfDecimalsInOverview());
    m_currencyFormatter.setRoundingMode(ns::NumberFormatter::RoundingMode::HalfUp);
}

std::string ChartDetailView::formatAmount(std::optional<double> value) const
{
    return value ? m_currencyFormatter.stringFromNumber(*value) : std::string();
}

void ChartDetailView::refreshData()
{
    configureFormatter();
    struct Row {
        FigureView& tile;
        std::optional<double> (Period::*value)() const;
    };
    // Pairs each tile with the Period getter that feeds it, so the selected and the previous
    // period are read through the same getter and cannot be mixed up between tiles.
    const Row rows[] = {
        { *m_figExpense, &Period::totalExpenses },
        { *m_figIncome, &Period::totalIncome },
        { *m_figBalance, &Period::balance },
        { *m_figAvgExpensePerDay, &Period::averageExpensePerDay },
        { *m_figAvgIncomePerDay, &Period::averageIncomePerDay },
    };
    for (const auto& row : rows) {
        // A missing amount gives an empty text but counts as 0 in the comparison. With 150 now and
        // 100 before, the tile shows 50.0 % and an up-arrow; with 0 before there is no finite
        // ratio and FigureView hides the indicator.
        const auto current = m_selectedPeriod ? ((*m_selectedPeriod).*row.value)() : std::nullopt;
        row.tile.setBigNumber(formatAmount(current));
        if (!m_previousPeriod)
            row.tile.setShowChangeIndicator(false);
        else
            row.tile.setChangePercent(current.value_or(0), ((*m_previousPeriod).*row.value)().value_or(0));
    }
    m_pieChart->refreshPieChart();
}

void ChartDetailView::toggleProgress(bool loading)
{
    m_loading = loading;
    if (loading)
        m_progressView->startAnimating();
    else
        m_progressView->stopAnimating();
    auto pageControl = m_detailPageControl;
    auto pages = m_detailContentContainer;
    // Computed from the constant, not from the present frame, so repeated calls with the same
    // state do not add up: y is 300 while loading and 280 otherwise.
    const double y = kPageControlY + (loading ? kLoadingDrop : 0);
    ui::View::beginAnimations();
    auto frame = pageControl->frame();
    pageControl->setFrame({ frame.x(), y, frame.width(), frame.height() });
    pages->setAlpha(loading ? 0 : 1);
    ui::View::commitAnimations();
}

// The periods must be stored before refreshData reads them, and the pages fade back in last, when
// they already carry the new figures.
void ChartDetailView::showLoadedPeriods(std::shared_ptr<Period> selected, std::shared_ptr<Period> previous)
{
    setSelectedPeriod(std::move(selected));
    setPreviousPeriod(std::move(previous));
    refreshData();
    toggleProgress(false);
}

void ChartDetailView::endLoading()
{
    // The spinner must not turn on behind a closed panel; the next tap starts a load anew.
    if (m_loading)
        toggleProgress(false);
}

void ChartDetailView::changePage()
{
    const double width = m_detailContentContainer->frame().width();
    const double height = m_detailContentContainer->frame().height();
    const int page = m_detailPageControl->currentPage();
    // Page 1 of a 250-point-wide panel asks for the rectangle starting at x 250. The flag set
    // below then keeps scrollViewDidScroll from moving the dots through the positions in between.
    m_detailContentContainer->scrollRectToVisible({ page * width, 0, width, height }, true);
    m_pageControlUsed = true;
}

void ChartDetailView::closeDetailView()
{
    // The delegate may drop the last reference to the panel during the call; this one keeps it
    // alive until the method returns. It requires that the panel is owned by a shared pointer, as
    // initWithFrame provides.
    auto protector = sharedFromThis();
    if (auto delegate = m_delegate.lock())
        delegate->chartDetailViewClose();
}

void ChartDetailView::scrollViewDidScroll(ui::ScrollView& scrollView)
{
    // While the page control moves the pages, the dots already show where they go.
    if (m_pageControlUsed)
        return;
    const double width = scrollView.frame().width();
    if (width <= 0)
        return;
    // Picks the page that covers the middle of the view. At width 250, offset 124 gives
    // floor(-0.504) + 1 = 0 and offset 125 gives floor(0) + 1 = 1, so the dots switch halfway.
    const int page = static_cast<int>(std::floor((scrollView.contentOffset().x - width / 2) / width)) + 1;
    m_detailPageControl->setCurrentPage(page);
}

void ChartDetailView::scrollViewDidEndDecelerating(ui::ScrollView&) { m_pageControlUsed = false; }

// The dots hold still only while they move the pages themselves. Once that scroll has come to
// rest, or a finger takes the pages over, the dots follow the pages again; otherwise a swipe after
// a tap on the dots left them on the page the tap chose.
void ChartDetailView::scrollViewWillBeginDragging(ui::ScrollView&) { m_pageControlUsed = false; }

void ChartDetailView::scrollViewDidEndScrollingAnimation(ui::ScrollView&) { m_pageControlUsed = false; }

// A null parent asks for the top level. Otherwise the parent's stored index selects the entry, and
// an index beyond the present data, as after a change of period, yields 0 children.
int ChartDetailView::numberOfPieChartItems(const std::shared_ptr<PieChartItem>& parent)
{
    if (!m_selectedPeriod || !m_selectedPeriod->categoryData())
        return 0;
    const auto& entries = *m_selectedPeriod->categoryData();
    if (!parent)
        return static_cast<int>(entries.size());
    const auto index = parentIndex(*parent);
    if (!index || *index >= entries.size())
        return 0;
    return static_cast<int>(entries[*index].subCategories.size());
}

std::shared_ptr<PieChartItem> ChartDetailView::pieChartItemForIndex(int index, const std::shared_ptr<PieChartItem>& parent)
{
    auto item = PieChartItem::create();
    if (!m_selectedPeriod || !m_selectedPeriod->categoryData() || index < 0)
        return item;
    const auto& entries = *m_selectedPeriod->categoryData();
    const auto n = static_cast<std::size_t>(index);
    if (!parent) {
        if (n < entries.size()) {
            item->title = entries[n].title;
            item->value = static_cast<float>(entries[n].sum);
            // This index is how a later call with the item as parent finds its entry again.
            // Subcategory items below are given none, which ends the chart at two levels.
            item->userInfo["index"] = ns::Value(static_cast<std::int64_t>(index));
        }
        return item;
    }
    const auto parentEntry = parentIndex(*parent);
    if (parentEntry && *parentEntry < entries.size() && n < entries[*parentEntry].subCategories.size()) {
        const auto& [title, sum] = entries[*parentEntry].subCategories[n];
        item->title = title;
        item->value = static_cast<float>(sum);
    }
    // An index out of range also ends here, with an item left as created and not a null pointer.
    return item;
}

void ChartDetailView::pieChartHoverItem(PieChart&, const std::shared_ptr<PieChartItem>& item)
{
    // A null item means that no slice is hovered any more, which gives the pages their scrolling
    // back.
    m_detailContentContainer->setScrollEnabled(item == nullptr);
}
