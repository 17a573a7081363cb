/*
 * Runs the landscape trend report: it turns the view, loads the periods on a worker and stacks the
 * column strip, two curves and a bar chart in one scroll view. start builds the frame views before
 * it begins loading, because generateChart and insufficientData use them without checking. A tap
 * on a column arrives through the strip's delegate call, slides the detail panel in and starts a
 * second load, whose answer fills the panel and refreshes the list. Closing the panel reverses
 * this. Views are touched on the main thread alone; workers get dates and return fresh periods.
 */
#include <report/ReportViewController.h>

#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/NotificationNames.h>
#include <data/Period.h>
#include <overview/PercentageBarChart.h>
#include <report/BezierLineChart.h>
#include <report/ChartDetailView.h>
#include <report/PeriodLabel.h>
#include <shell/ShellArtwork.h>
#include <shell/UIViewFindAndResignFirstResponder.h>
#include <shell/ZerozaviVarIzizirerShell.h>

#include <foundation/BackgroundTask.h>
#include <foundation/Bundle.h>
#include <foundation/RunLoop.h>
#include <graphics/Context.h>
#include <graphics/Font.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/Application.h>
#include <uikit/Button.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>
#include <uikit/ScrollView.h>
#include <uikit/TextView.h>
#include <uikit/Window.h>

#include <cmath>
#include <numbers>

namespace {

// One width for columns, curve points and bars; they line up only while all of them use it.
constexpr double kColumnWidth = 70;
constexpr double kColumnHeight = 300;
constexpr double kCurveHeight = 256;
constexpr double kPanelWidth = 250;
constexpr double kShadeWidth = 20;
// The status bar style the report asks for, by the platform's value (a black bar).
constexpr int kStatusBarStyleOfReport = 2;

// The 20-point shades at the strip's edges: black fading out toward the strip's middle. A bundle
// image of the same name replaces the drawn one.
std::shared_ptr<const cg::Image> shadeImage(bool left)
{
    const std::string name = left ? "shade_left.png" : "shade_right.png";
    if (auto bundled = ShellArtwork::imageNamed(name))
        return bundled;
    auto imageContext = cg::ImageContext::begin({ kShadeWidth, kColumnHeight }, false, 2);
    auto gradient = cg::Gradient::create({ cg::Color::colorWithWhite(0, 0.8), cg::Color::colorWithWhite(0, 0) });
    // The left shade runs from dark at 0 to clear at 20, the right one from dark at 20 to clear at
    // 0. Shown at alpha 0.3, the darkest edge comes to 0.8 * 0.3 = 0.24.
    const cg::Point dark { left ? 0.0 : kShadeWidth, 0 };
    const cg::Point clear { left ? kShadeWidth : 0.0, 0 };
    imageContext->context().drawLinearGradient(*gradient, dark, clear, cg::GradientDrawingOptions::None);
    // The image has to be taken while the context is still open.
    auto image = imageContext->image();
    imageContext->end();
    return image;
}

std::shared_ptr<ui::Label> scaleLabel(double y, double amount)
{
    auto label = ui::Label::create({ 0, y, 100, 11 });
    label->setText(CommonTools::formatCurrency(amount));
    label->setTextColor(cg::Color::colorWithWhite(0.7, 1));
    label->setBackgroundColor(cg::Color::clearColor());
    label->setFont(cg::Font::boldSystemFontOfSize(10));
    // Right alignment in a fixed width of 100 makes amounts of different lengths end at the same
    // edge.
    label->setTextAlignment(cg::TextAlignment::Right);
    label->setUserInteractionEnabled(false);
    return label;
}

} // namespace

std::shared_ptr<ReportViewController> ReportViewController::create() { return std::make_shared<ReportViewController>(); }

ReportViewController::ReportViewController() = default;

// The views go with the report; their delegates point back without owning, so nothing the views
// hold can call into a report that is gone.
ReportViewController::~ReportViewController() = default;

void ReportViewController::installReportFactory()
{
    // The lambda captures nothing and makes a new report on each call, so no report is kept alive
    // by being registered.
    ZerozaviVarIzizirerShell::setReportFactory([] { return ReportViewController::create(); });
}

std::shared_ptr<ReportViewController> ReportViewController::self()
{
    // Works only once a shared_ptr owns the report, so it cannot be used in the constructor; the
    // set-up that needs it waits for viewDidLoad.
    return std::static_pointer_cast<ReportViewController>(sharedFromThis());
}

void ReportViewController::viewDidLoad()
{
    LandscapeReport::viewDidLoad();
    view()->setBackgroundColor(cg::Color::colorWithWhite(1.0, 1.0));
    // Held weakly so that the notification centre does not keep a closed report alive.
    std::weak_ptr<ReportViewController> weak = self();
    m_resignActiveToken
        = ns::NotificationCenter::defaultCenter().addObserver(notification_names::kResignActive, nullptr, [weak](const ns::Notification&) {
              if (auto strong = weak.lock())
                  strong->resignActive();
          });
    m_preloader = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Gray);
    cg::Rect frame = m_preloader->frame();
    frame.origin = { frame.origin.x + 240, frame.origin.y + 150 };
    m_preloader->setFrame(frame);
    view()->addSubview(m_preloader);
    m_isDetailVisible = false;
}

void ReportViewController::resignActive() { stop(); }

// Can be called again: views that exist are reused, and periods already loaded are not read a
// second time.
void ReportViewController::start(int orientation)
{
    // Keeps the report alive until the end of this method, whatever resigning the first responder
    // sets off.
    auto protector = self();
    if (auto* window = view()->window())
        (void)findAndResignFirstResponder(*window);
    // Read before turnView, which replaces the bounds. From here on, the upright height serves as
    // the horizontal extent of the turned report.
    const double width = view()->bounds().width();
    const double height = view()->bounds().height();
    view()->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    turnView(orientation);
    layoutChartArea(height);
    if (!m_chartDetailView) {
        // Just right of the visible area until a column is tapped.
        m_chartDetailView = ChartDetailView::initWithFrame({ height + 20, 20, kPanelWidth, kColumnHeight });
        m_chartDetailView->setDelegate(std::static_pointer_cast<ChartDetailDelegate>(self()));
        // Added after the chart area, so the panel slides in over it.
        view()->addSubview(m_chartDetailView);
    }
    makeErrorView(width, height);
    // The flag stops a second load while one is running. After an answer without periods the list
    // is still empty, so the next start tries again.
    if (m_arrPeriods.empty() && !m_loading) {
        m_loading = true;
        m_preloader->startAnimating();
        collectData();
    }
}

void ReportViewController::turnView(int orientation)
{
    // Both are read before the bounds are set below. An upright view of 320 by 480 gets bounds of
    // 520 by 320: long side first, plus 40.
    const double width = view()->bounds().width();
    const double height = view()->bounds().height();
    auto& application = ui::Application::sharedApplication();
    // An exact quarter turn: the turned view then meets whole screen pixels, so its images are
    // copied rather than resampled every frame.
    const double angle = std::numbers::pi / 2;
    // The two turns go opposite ways. Here the bounds start at -20, so content at x = 0 sits 20
    // points in from the edge; in the other case it sits right at the edge.
    if (orientation == 4) {
        view()->setTransform(cg::AffineTransform::makeRotation(-angle));
        view()->setBounds({ -20, 0, height + 40, width });
        application.setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    } else {
        view()->setTransform(cg::AffineTransform::makeRotation(angle));
        view()->setBounds({ 0, 0, height + 40, width });
        application.setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
    }
    application.setStatusBarStyle(static_cast<ui::StatusBarStyle>(kStatusBarStyleOfReport));
}

// The height passed in is the upright one and gives the width here: 480 makes a container 500
// points wide, starting 20 points down.
void ReportViewController::layoutChartArea(double height)
{
    const cg::Rect containerFrame { 0, 20, height + 20, kColumnHeight };
    if (!m_chartContainer) {
        m_chartContainer = ui::View::create(containerFrame);
        m_chartContainer->setBackgroundColor(cg::Color::clearColor());
        m_chartContainer->setAutoresizesSubviews(true);
        m_chartContainer->setUserInteractionEnabled(true);
    } else {
        m_chartContainer->setFrame(containerFrame);
    }
    const cg::Rect inside = m_chartContainer->bounds();
    if (!m_periodContainer) {
        m_periodContainer = ui::ScrollView::create(inside);
        m_periodContainer->setBackgroundColor(cg::Color::clearColor());
        // A provisional width; generateChart sets the real one once the number of periods is
        // known.
        m_periodContainer->setContentSize({ 1000, inside.height() });
        m_periodContainer->setUserInteractionEnabled(true);
        m_chartContainer->addSubview(m_periodContainer);
    } else {
        m_periodContainer->setFrame(inside);
    }
    // The shades double as the sign that the first pass is complete. Later calls only adjust the
    // two frames above and do not add the views, or the button's action, again.
    if (m_shadeLeftView)
        return;
    m_shadeLeftView = ui::ImageView::create({ 0, 0, kShadeWidth, inside.height() });
    m_shadeLeftView->setImage(shadeImage(true));
    // Starts at height and is 20 wide, which ends exactly at the container's right edge of height
    // + 20. toggleDetail keeps it at the strip's edge when the strip narrows.
    m_shadeRightView = ui::ImageView::create({ height, 0, kShadeWidth, inside.height() });
    m_shadeRightView->setImage(shadeImage(false));
    for (const auto& shade : { m_shadeLeftView, m_shadeRightView }) {
        shade->setAlpha(0.3);
        // The shades lie over the strip, so they must let taps and drags through.
        shade->setUserInteractionEnabled(false);
        m_chartContainer->addSubview(shade);
    }
    view()->addSubview(m_chartContainer);

    // On the report's own view, so it stays when the chart area is hidden.
    m_infoButton = ui::Button::buttonWithType(ui::ButtonType::InfoDark);
    cg::Rect frame = m_infoButton->frame();
    // Subtracting the button's own height puts its bottom edge 310 points below its initial
    // origin, whatever size the platform gives it.
    frame.origin = { frame.origin.x + 10, frame.origin.y + 310 - frame.height() };
    m_infoButton->setFrame(frame);
    std::weak_ptr<ReportViewController> weak = self();
    m_infoButton->addTarget(
        [weak] {
            if (auto strong = weak.lock())
                strong->toggleCharts();
        },
        ui::ControlEvent::TouchUpInside);
    view()->addSubview(m_infoButton);
}

void ReportViewController::makeErrorView(double width, double height)
{
    if (!m_errorView) {
        m_errorView = ui::View::create({ 0, 0, 300, 70 });
        m_errorView->layer().setCornerRadius(5);
        // Stays hidden until insufficientData shows it.
        m_errorView->setHidden(true);
        m_errorView->setBackgroundColor(cg::Color::colorWithWhite(0.2, 1));
        m_errorTextView = ui::TextView::create({ 10, 10, 280, 50 });
        m_errorTextView->layer().setShadowColor(cg::Color::blackColor());
        m_errorTextView->layer().setShadowOffset({ 0, 1 });
        m_errorTextView->layer().setShadowRadius(1);
        m_errorTextView->layer().setShadowOpacity(1);
        m_errorTextView->setBackgroundColor(cg::Color::clearColor());
        m_errorTextView->setScrollEnabled(false);
        m_errorTextView->setTextAlignment(cg::TextAlignment::Center);
        m_errorTextView->setFont(cg::Font::fontWithName("HelveticaNeue", 14));
        m_errorTextView->setTextColor(cg::Color::whiteColor());
        m_errorTextView->setText(ns::localized("Det finns inte tillräckligt med data för att visa diagrammet"));
        // A message, not a field: a tap on it must not bring up the keyboard.
        m_errorTextView->setEditable(false);
        m_errorView->addSubview(m_errorTextView);
        view()->addSubview(m_errorView);
    }
    m_errorView->setCenter({ width / 2, height / 2 });
}

// Gives the status bar back its upright state. It leaves the view's transform and any running load
// alone.
void ReportViewController::stop()
{
    auto& application = ui::Application::sharedApplication();
    application.setStatusBarHidden(false);
    application.setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    application.setStatusBarStyle(ui::StatusBarStyle::Default);
}

// Swaps the chart area and panel for the message. generateChart undoes this when a later load
// brings periods.
void ReportViewController::insufficientData()
{
    m_preloader->stopAnimating();
    m_errorView->setHidden(false);
    m_chartContainer->setHidden(true);
    m_chartDetailView->setHidden(true);
}

void ReportViewController::collectData()
{
    // The task holds the report weakly, so the report and its views are only ever let go on the
    // main thread; a report closed meanwhile gets no answer.
    ns::BackgroundTask::start(
        "ReportData", self(),
        [](const ns::BackgroundTask::Token&) {
            // Created inside the task so that its context belongs to the worker thread.
            auto data = DataAccess::initWithWorkerManagedObjectContext();
            return report::collectPeriods(*data);
        },
        [](ReportViewController& report, std::optional<std::vector<std::shared_ptr<Period>>> periods) {
            report.generateChart(std::move(periods));
        });
}

void ReportViewController::generateChart(std::optional<std::vector<std::shared_ptr<Period>>> periods)
{
    // Cleared before the early return below, so a load without periods does not block the next
    // one.
    m_loading = false;
    m_preloader->stopAnimating();
    // The strip starts invisible and is faded in as the last step, once all charts are in place.
    m_periodContainer->setAlpha(0);
    if (!periods || periods->empty()) {
        insufficientData();
        return;
    }
    m_arrPeriods = std::move(*periods);
    const double count = static_cast<double>(m_arrPeriods.size());
    // Twelve periods give 12 * 70 = 840 points.
    const double chartWidth = static_cast<float>(kColumnWidth * count);
    m_errorView->setHidden(true);
    m_chartContainer->setHidden(false);
    m_chartDetailView->setHidden(false);

    m_periodLabels = PeriodLabel::initWithFrame({ 0, 0, chartWidth, 320 });
    // Both sizes must be set before the chart data, since setChartData builds the columns at once.
    m_periodLabels->setBarWidth(static_cast<int>(kColumnWidth));
    m_periodLabels->setBarHeight(static_cast<int>(kColumnHeight));
    m_periodLabels->setChartData(m_arrPeriods);
    m_periodLabels->setDelegate(std::static_pointer_cast<PeriodLabelDelegate>(self()));
    // The columns go in first, so the curves and then the bars lie over them.
    m_periodContainer->addSubview(m_periodLabels);

    // The report functions take an optional list. This is a copy of the list, but its pointers
    // share the same periods.
    const std::optional<std::vector<std::shared_ptr<Period>>> list = m_arrPeriods;
    const auto scale = report::getHighestAndLowest(list).value_or(report::Scale {});
    // The scale reads whole amounts; the curves use the exact highest so their tops meet it.
    addScale(std::round(scale.highest));
    m_bezierExpenseChart = makeCurve(report::PointType::Expenses, cg::Color::fromRGB255(249, 86, 69), chartWidth);
    m_periodContainer->addSubview(m_bezierExpenseChart);
    m_bezierIncomeChart = makeCurve(report::PointType::Income, cg::Color::fromRGB255(113, 184, 11), chartWidth);
    m_periodContainer->addSubview(m_bezierIncomeChart);

    std::vector<PercentageBarChart::Entry> bars;
    // One entry per period, with an empty one where neither total is known, so that bar i stays
    // over column i.
    bars.reserve(m_arrPeriods.size());
    for (const auto& period : m_arrPeriods) {
        if (period->totalIncome() || period->totalExpenses())
            bars.push_back({ period->totalIncome().value_or(0), period->totalExpenses().value_or(0) });
        else
            bars.emplace_back();
    }
    m_percentageChart = PercentageBarChart::initWithFrame({ 0, 45, chartWidth, kCurveHeight - 9 });
    m_percentageChart->setBarSpacing(static_cast<int>(kColumnWidth));
    m_percentageChart->setBarThickness(35.0);
    m_percentageChart->setBarColors({ cg::Color::fromRGB255(113, 184, 11), cg::Color::fromRGB255(255, 103, 84) });
    m_percentageChart->setBars(std::move(bars));
    // The curves are shown first; toggleCharts brings the bars in.
    m_percentageChart->setAlpha(0);
    // 120 months are 8,400 points wide: drawn only where the strip shows.
    m_percentageChart->setDrawsInTiles(true);
    m_periodContainer->addSubview(m_percentageChart);

    m_periodContainer->setContentSize({ chartWidth, kColumnHeight });
    ui::View::animateWithDuration(0.5, [container = m_periodContainer] { container->setAlpha(1); });
}

// Both curves are divided by the same highest amount inside generatePointsFromData, so equal
// heights mean equal amounts.
std::shared_ptr<BezierLineChart> ReportViewController::makeCurve(report::PointType type, const cg::Color& color, double width) const
{
    auto curve = BezierLineChart::initWithFrame({ 0, 35, width, kCurveHeight });
    curve->setFillType(0);
    curve->setSolidColor(color);
    curve->setLineThickness(4.0);
    curve->setPointSpacing(static_cast<int>(kColumnWidth));
    const std::optional<std::vector<std::shared_ptr<Period>>> list = m_arrPeriods;
    // No points (nothing above 0) draws no curve.
    curve->setPoints(report::generatePointsFromData(list, type));
    return curve;
}

// The labels start at 41, 161 and 281 points in the chart area, one point below the strip's strong
// grid lines at 40, 160 and 280. They stand for the highest amount, half of it and 0.
void ReportViewController::addScale(double highest)
{
    // The frame is measured in the superview, where the quarter turn makes its height the report's
    // long side. With 520 the labels run from 390 to 490, inside a chart area 500 wide.
    const double x = view()->frame().height() - 130;
    m_bezierLabels = ui::View::create({ x, 41, 100, 240 });
    m_bezierLabels->setUserInteractionEnabled(false);
    auto top = scaleLabel(0, highest);
    top->layer().setShadowOpacity(1);
    top->layer().setShadowOffset({ 1, 1 });
    top->layer().setShadowColor(cg::Color::whiteColor());
    top->layer().setShadowRadius(1);
    auto middle = scaleLabel(120, highest / 2);
    middle->layer().setShadowOpacity(1);
    middle->layer().setShadowOffset({ 1, 1 });
    middle->layer().setShadowColor(cg::Color::whiteColor());
    middle->layer().setShadowRadius(0);
    m_bezierLabels->addSubview(top);
    m_bezierLabels->addSubview(middle);
    m_bezierLabels->addSubview(scaleLabel(240, 0));
    // Added to the container and not to the scroll view, so the scale stays put while the months
    // scroll under it.
    m_chartContainer->addSubview(m_bezierLabels);
}

void ReportViewController::toggleCharts()
{
    // The bar chart is made after the scale and both curves, so its presence means that all four
    // views exist.
    if (!m_percentageChart)
        return;
    ui::View::animateWithDuration(0.3, [this] {
        // The bars' alpha is the only record of which chart is showing. It is set to exactly 0 or
        // 1 in this class, which makes the comparison with 1 reliable.
        const bool barsShown = m_percentageChart->alpha() == 1;
        m_percentageChart->setAlpha(barsShown ? 0 : 1);
        const double curves = barsShown ? 1 : 0;
        // The scale fades with the curves, as it gives their amounts.
        for (const auto& view : { m_bezierLabels, std::static_pointer_cast<ui::View>(m_bezierExpenseChart),
                 std::static_pointer_cast<ui::View>(m_bezierIncomeChart) })
            view->setAlpha(curves);
    });
}

// Moves the panel and the scale by a relative shift, so calls must alternate between true and
// false: two in a row the same way would move them 500 points. Callers ensure this by checking
// m_isDetailVisible.
void ReportViewController::toggleDetail(bool show)
{
    const double width = view()->bounds().width();
    const double shift = show ? -kPanelWidth : kPanelWidth;
    if (show) {
        // With a bounds width of 520 the strip shrinks from 500 to 250, the shade moves to 230 so
        // that it ends at 250, and the panel moves from 500 to 250, right where the strip now
        // stops.
        m_periodContainer->setFrame({ 0, 0, width - 20 - kPanelWidth, kColumnHeight });
        m_shadeRightView->setFrame({ width - kPanelWidth - 40, 0, kShadeWidth, kColumnHeight });
    } else {
        m_periodContainer->setFrame({ 0, 0, width - 20, kColumnHeight });
        m_shadeRightView->setFrame({ width - 20 - 20, 0, kShadeWidth, kColumnHeight });
    }
    for (const auto& moving : { m_bezierLabels, std::static_pointer_cast<ui::View>(m_chartDetailView) }) {
        // The scale does not exist until a chart has been generated.
        if (!moving)
            continue;
        cg::Rect frame = moving->frame();
        frame.origin.x += shift;
        moving->setFrame(frame);
    }
}

void ReportViewController::showDetail(std::size_t index)
{
    // Made before anything moves, so a period without dates leaves the panel as it was.
    auto request = report::detailRequest(m_arrPeriods, index);
    if (!request)
        return;
    // With the panel already open, a tap on another column only loads new figures.
    if (!m_isDetailVisible) {
        ui::View::animateWithDuration(0.5, 0, ui::AnimationOption::CurveEaseInOut | ui::AnimationOption::BeginFromCurrentState,
            [this, index] {
                // The strip has to be narrowed first, so that scrolling brings the column into the
                // part left of the panel. Column 3 is the range from 211 to 281, the same offset
                // of 1 as its button.
                toggleDetail(true);
                m_periodContainer->scrollRectToVisible({ static_cast<double>(index) * kColumnWidth + 1, 0, kColumnWidth, kColumnHeight },
                    true);
            });
        m_isDetailVisible = true;
    }
    // Set before the load starts, so the panel does not pass off the last column's figures as this
    // one's.
    m_chartDetailView->beginLoading();
    collectDataForPeriod(*request);
}

// False before start has made the panel.
bool ReportViewController::isDetailLoading() const { return m_chartDetailView && m_chartDetailView->isLoading(); }

void ReportViewController::periodLabelSelected(const std::shared_ptr<Period>&, const std::shared_ptr<ui::Button>& button)
{
    // The column's tag is its index: the list's period there may have been replaced by a fresher
    // one since the strip was built.
    if (button && button->tag() >= 0)
        showDetail(static_cast<std::size_t>(button->tag()));
}

void ReportViewController::periodLabelHideSelection() { chartDetailViewClose(); }

void ReportViewController::collectDataForPeriod(const report::DetailRequest& request)
{
    // Only the newest tap's answer is shown (an older one would show a column that is no longer
    // highlighted, and end the loading state too early), and only that one goes into the list.
    m_detailLoad.start(
        "ReportDetail", self(),
        [request](const ns::BackgroundTask::Token&) {
            auto data = DataAccess::initWithWorkerManagedObjectContext();
            return report::computeDetail(*data, request);
        },
        [](ReportViewController& report, report::DetailResult result) { report.displayDetail(result); });
}

void ReportViewController::displayDetail(const report::DetailResult& result)
{
    // The panel shows the answer even if the list no longer matches, because the result brings its
    // own periods. The strip holds its own copy of the list and is not rebuilt.
    m_chartDetailView->showLoadedPeriods(result.period, result.previous);
    (void)report::applyDetail(m_arrPeriods, result);
}

void ReportViewController::chartDetailViewClose()
{
    // Comes before the visibility check, because a tap on a period without dates highlights its
    // column but opens no panel; a second tap must still clear it.
    if (m_periodLabels)
        m_periodLabels->clearSelection();
    if (!m_isDetailVisible)
        return;
    // An answer still on its way belongs to the closed panel; the next tap makes a new request.
    m_detailLoad.cancel();
    // The cancelled load will not deliver an answer, so the loading state has to be ended here.
    m_chartDetailView->endLoading();
    ui::View::animateWithDuration(0.5, 0, ui::AnimationOption::CurveEaseInOut | ui::AnimationOption::BeginFromCurrentState,
        [this] { toggleDetail(false); });
    // Lets the next tap slide the panel in again and keeps a repeated close from shifting it
    // twice.
    m_isDetailVisible = false;
}
