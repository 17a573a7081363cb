// bench-libs: report uikit graphics data foundation
//
// The trend report's scrolling strip of 120 months (the period columns and the two curves in a
// scroll view, turned to landscape as the report shows it): one frame composed after the strip
// scrolled by a column, so that tiles of the curves come into view and are drawn, at the scales
// a desktop gives the window (1, 1.5, 2 and 3; the argument is ten times the scale); and
// building the columns of the strip.

#include <data/Period.h>
#include <foundation/Calendar.h>
#include <foundation/Clock.h>
#include <foundation/RunLoop.h>
#include <graphics/AffineTransform.h>
#include <graphics/ImageContext.h>
#include <report/BezierLineChart.h>
#include <report/PeriodLabel.h>
#include <uikit/Application.h>
#include <uikit/Screen.h>
#include <uikit/ScrollView.h>
#include <uikit/Window.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

constexpr int kMonths = 120;

ns::Date day(int year, int month, int dayOfMonth)
{
    ns::DateComponents c;
    c.setYear(year);
    c.setMonth(month);
    c.setDay(dayOfMonth);
    return *ns::Calendar::gregorian().dateFromComponents(c);
}

std::vector<std::shared_ptr<Period>> months()
{
    std::vector<std::shared_ptr<Period>> periods;
    for (int i = 0; i < kMonths; ++i) {
        auto period = Period::create();
        period->setFromDate(day(2014 + i / 12, 1 + i % 12, 1));
        period->setToDate(day(2014 + (i + 1) / 12, 1 + (i + 1) % 12, 1).addingTimeInterval(-1));
        periods.push_back(period);
    }
    return periods;
}

std::shared_ptr<BezierLineChart> curve(double phase, cg::Color color)
{
    auto chart = BezierLineChart::initWithFrame({ 0, 35, 70.0 * kMonths, 256 });
    chart->setFillType(0);
    chart->setSolidColor(color);
    chart->setLineThickness(4.0);
    chart->setPointSpacing(70);
    std::vector<double> points;
    for (int i = 0; i < kMonths; ++i)
        points.push_back(0.5 + 0.45 * std::sin(phase + i * 0.7));
    chart->setPoints(points);
    return chart;
}

void setUp()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("ULVENKA_RESOURCES", ULVENKA_SOURCE_DIR "/resources", 0);
    ns::Clock::useVirtual(day(2024, 6, 15).timeIntervalSinceReferenceDate());
}

void BM_ReportStripScrolledFrame(benchmark::State& state)
{
    setUp();
    const double scale = static_cast<double>(state.range(0)) / 10;
    ui::Screen::mainScreen().setScale(scale);
    auto window = ui::Window::create(ui::Screen::mainScreen().bounds());
    window->makeKeyAndVisible();
    // The report's turned view: 500 x 320 with a quarter turn, the strip below the status bar.
    auto turned = ui::View::create({ 0, 0, 500, 320 });
    turned->setCenter({ 160, 240 });
    turned->setTransform(cg::AffineTransform::makeRotation(std::numbers::pi / 2));
    window->addSubview(turned);
    auto strip = ui::ScrollView::create({ 0, 20, 480, 300 });
    strip->setContentSize({ 70.0 * kMonths, 300 });
    turned->addSubview(strip);
    auto labels = PeriodLabel::initWithFrame({ 0, 0, 70.0 * kMonths, 320 });
    labels->setBarWidth(70);
    labels->setBarHeight(300);
    labels->setChartData(months());
    strip->addSubview(labels);
    strip->addSubview(curve(0, cg::Color::fromRGB255(249, 86, 69)));
    strip->addSubview(curve(1, cg::Color::fromRGB255(113, 184, 11)));

    auto imageContext = cg::ImageContext::begin(ui::Screen::mainScreen().bounds().size, true, scale);
    ui::Application::sharedApplication().renderFrame(imageContext->context());
    const double end = 70.0 * kMonths - 480;
    double offset = 0;
    for (auto _ : state) {
        offset = offset + 70 > end ? 0 : offset + 70;
        strip->setContentOffset({ offset, 0 });
        ui::Application::sharedApplication().renderFrame(imageContext->context());
        benchmark::ClobberMemory();
    }
    imageContext->end();
    window.reset();
    ui::Screen::mainScreen().setScale(ui::Screen::kDefaultScale);
    ns::Clock::useReal();
}
BENCHMARK(BM_ReportStripScrolledFrame)->ArgName("scale_x10")->Arg(10)->Arg(15)->Arg(20)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_ReportStripBuildColumns(benchmark::State& state)
{
    setUp();
    const auto periods = months();
    for (auto _ : state) {
        auto labels = PeriodLabel::initWithFrame({ 0, 0, 70.0 * kMonths, 320 });
        labels->setBarWidth(70);
        labels->setBarHeight(300);
        labels->setChartData(periods);
        benchmark::DoNotOptimize(labels.get());
    }
    ns::Clock::useReal();
}
BENCHMARK(BM_ReportStripBuildColumns)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
