// bench-libs: overview uikit graphics foundation
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>

#include <malloc.h>

#include <foundation/Clock.h>
#include <graphics/Context.h>
#include <graphics/Font.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <graphics/StringDrawing.h>
#include <overview/PercentageBarChart.h>
#include <uikit/Application.h>
#include <uikit/GradientLayer.h>
#include <uikit/Screen.h>
#include <uikit/ScrollView.h>
#include <uikit/View.h>
#include <uikit/Window.h>

namespace {

// A row as the lists draw it: a title and an amount drawn with text calls in drawRect.
class RowView : public ui::View {
public:
    RowView(const cg::Rect& frame, std::string title, std::string amount)
        : View(frame)
        , m_title(std::move(title))
        , m_amount(std::move(amount))
    {
        setBackgroundColor(cg::Color::whiteColor());
    }
    void drawRect(cg::Context& context, const cg::Rect& rect) override
    {
        static const auto shade = cg::Gradient::create({ cg::Color::colorWithWhite(1), cg::Color::colorWithWhite(0.93) });
        context.saveGState();
        context.clipToRect(rect);
        context.drawLinearGradient(*shade, { 0, rect.minY() }, { 0, rect.maxY() }, cg::GradientDrawingOptions::None);
        context.restoreGState();
        context.setFillColor(cg::Color::blackColor());
        cg::drawInRect(context, m_title, { 10, 12, 190, 20 }, cg::Font::boldSystemFontOfSize(16), cg::LineBreakMode::TailTruncation);
        context.setFillColor(cg::Color::colorWithRed(0.7, 0.1, 0.1));
        cg::drawInRect(context, m_amount, { 200, 12, 110, 20 }, cg::Font::systemFontOfSize(15), cg::LineBreakMode::Clip,
            cg::TextAlignment::Right);
        context.setFillColor(cg::Color::colorWithWhite(0.8));
        context.fillRect({ 0, rect.maxY() - 1, rect.width(), 1 });
    }

private:
    std::string m_title;
    std::string m_amount;
};

struct Screen {
    std::shared_ptr<ui::Window> window;
    std::vector<std::shared_ptr<RowView>> rows;
};

Screen buildScreen()
{
    Screen screen;
    screen.window = ui::Window::create(ui::Screen::mainScreen().bounds());
    screen.window->setBackgroundColor(cg::Color::whiteColor());
    screen.window->makeKeyAndVisible();
    auto root = ui::View::create({ 0, 20, 320, 460 });
    screen.window->addSubview(root);
    auto background = ui::GradientLayer::create();
    background->setFrame({ 0, 0, 320, 460 });
    background->setColors({ cg::Color::colorWithWhite(0.95), cg::Color::colorWithWhite(0.85) });
    root->layer().addSublayer(background);
    auto header = ui::View::create({ 0, 0, 320, 44 });
    auto bar = ui::GradientLayer::create();
    bar->setFrame({ 0, 0, 320, 44 });
    bar->setColors({ cg::Color::colorWithRed(0.45, 0.55, 0.7), cg::Color::colorWithRed(0.2, 0.3, 0.45) });
    header->layer().addSublayer(bar);
    root->addSubview(header);
    for (int i = 0; i < 9; ++i) {
        auto row = std::make_shared<RowView>(cg::Rect { 0, 44 + i * 44.0, 320, 44 }, "Mat och dryck " + std::to_string(i + 1),
            std::to_string(100 + i * 37) + ",50 kr");
        if (i % 3 == 0)
            row->layer().setCornerRadius(6);
        root->addSubview(row);
        screen.rows.push_back(row);
    }
    auto tabs = ui::View::create({ 0, 411, 320, 49 });
    tabs->setBackgroundColor(cg::Color::colorWithWhite(0.1));
    tabs->setAlpha(0.95);
    root->addSubview(tabs);
    return screen;
}

// A frame of cached content: the compositing step alone, as during an animation.
void BM_ComposeFrame(benchmark::State& state)
{
    auto screen = buildScreen();
    auto imageContext = cg::ImageContext::begin(ui::Screen::mainScreen().bounds().size, true, 2);
    ui::Application::sharedApplication().renderFrame(imageContext->context());
    for (auto _ : state) {
        ui::Application::sharedApplication().renderFrame(imageContext->context());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposeFrame)->Unit(benchmark::kMillisecond);

// The first frame of a screen just built, at a scale (in tenths): every view draws for the first
// time. The window and the containers draw nothing and must cost no more than their empty bitmaps.
void BM_FirstFrameOfNewScreen(benchmark::State& state)
{
    const double scale = static_cast<double>(state.range(0)) / 10;
    ui::Screen::mainScreen().setScale(scale);
    auto imageContext = cg::ImageContext::begin(ui::Screen::mainScreen().bounds().size, true, scale);
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = buildScreen();
        state.ResumeTiming();
        ui::Application::sharedApplication().renderFrame(imageContext->context());
        benchmark::ClobberMemory();
        state.PauseTiming();
        screen = {};
        state.ResumeTiming();
    }
    ui::Screen::mainScreen().setScale(ui::Screen::kDefaultScale);
}
BENCHMARK(BM_FirstFrameOfNewScreen)->ArgName("scale_x10")->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

// A frame in which every row draws itself again (text and gradients) before compositing.
void BM_RedrawAndComposeFrame(benchmark::State& state)
{
    auto screen = buildScreen();
    auto imageContext = cg::ImageContext::begin(ui::Screen::mainScreen().bounds().size, true, 2);
    for (auto _ : state) {
        for (auto& row : screen.rows)
            row->setNeedsDisplay();
        ui::Application::sharedApplication().renderFrame(imageContext->context());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RedrawAndComposeFrame)->Unit(benchmark::kMillisecond);

// The trend report's strip: a curve and a bar chart of 120 months, 70 points a month (8,400
// points), in a 500 x 320 scroll view turned a quarter as the landscape report is.
constexpr int kMonths = 120;
constexpr double kMonthWidth = 70;
constexpr double kChartHeight = 260;

double monthValue(int month) { return 0.5 + 0.4 * std::sin(month * 0.7) * std::cos(month * 0.13); }

// A filled curve through every month's middle, drawing only the months the rectangle meets.
class CurveView : public ui::View {
public:
    CurveView(const cg::Rect& frame)
        : View(frame)
    { }
    void drawRect(cg::Context& context, const cg::Rect& rect) override
    {
        int first = std::max(0, static_cast<int>(std::floor(rect.minX() / kMonthWidth)) - 1);
        int last = std::min(kMonths - 1, static_cast<int>(std::ceil(rect.maxX() / kMonthWidth)) + 1);
        auto point = [&](int month) {
            return cg::Point { month * kMonthWidth + kMonthWidth / 2, rect.height() * (1 - monthValue(month)) };
        };
        auto addCurve = [&] {
            for (int month = first + 1; month <= last; ++month) {
                cg::Point a = point(month - 1);
                cg::Point b = point(month);
                double mid = (a.x + b.x) / 2;
                context.addCurveToPoint(mid, a.y, mid, b.y, b.x, b.y);
            }
        };
        context.beginPath();
        context.moveToPoint(point(first).x, rect.height());
        context.addLineToPoint(point(first).x, point(first).y);
        addCurve();
        context.addLineToPoint(point(last).x, rect.height());
        context.closePath();
        context.setFillColor(cg::Color::colorWithRed(0.8, 0.1, 0.1, 0.3));
        context.fillPath();
        context.beginPath();
        context.moveToPoint(point(first).x, point(first).y);
        addCurve();
        context.setStrokeColor(cg::Color::colorWithRed(0.8, 0.1, 0.1));
        context.setLineWidth(2);
        context.strokePath();
    }
};

struct Strip {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ScrollView> scroll;
};

Strip buildStrip(bool tiles)
{
    Strip strip;
    strip.window = ui::Window::create(ui::Screen::mainScreen().bounds());
    strip.window->setBackgroundColor(cg::Color::blackColor());
    strip.window->makeKeyAndVisible();
    auto report = ui::View::create({ 0, 0, 500, 320 });
    report->setCenter({ 160, 240 });
    report->setTransform(cg::AffineTransform::makeRotation(std::numbers::pi / 2));
    report->setBackgroundColor(cg::Color::colorWithWhite(0.15));
    strip.window->addSubview(report);
    strip.scroll = ui::ScrollView::create({ 0, 0, 500, 320 });
    strip.scroll->setContentSize({ kMonths * kMonthWidth, 320 });
    report->addSubview(strip.scroll);
    auto curve = std::make_shared<CurveView>(cg::Rect { 0, 30, kMonths * kMonthWidth, kChartHeight });
    curve->setDrawsInTiles(tiles);
    strip.scroll->addSubview(curve);
    auto bars = PercentageBarChart::initWithFrame({ 0, 30, kMonths * kMonthWidth, kChartHeight });
    std::vector<PercentageBarChart::Entry> entries;
    for (int month = 0; month < kMonths; ++month)
        entries.push_back({ 1000 * monthValue(month), 800 * monthValue(month + 5) });
    bars->setBars(std::move(entries));
    bars->setDrawsInTiles(tiles);
    strip.scroll->addSubview(bars);
    return strip;
}

// Moves the strip as a slow fling does (25 points a frame), back to the start at the end.
void scrollOneFrame(ui::ScrollView& scroll)
{
    double x = scroll.contentOffset().x + 25;
    scroll.setContentOffset({ x > scroll.maximumContentOffset().x ? 0 : x, 0 });
}

// One frame of the scrolling strip: the offset moves, the tiles that come into sight are drawn,
// the screen is composed. Argument 1 draws in tiles, 0 draws each chart into one image (drawn
// before the first frame measured).
void BM_ScrollWideStripFrame(benchmark::State& state)
{
    auto strip = buildStrip(state.range(0) != 0);
    auto imageContext = cg::ImageContext::begin(ui::Screen::mainScreen().bounds().size, true, 2);
    ui::Application::sharedApplication().renderFrame(imageContext->context());
    for (auto _ : state) {
        scrollOneFrame(*strip.scroll);
        ui::Application::sharedApplication().renderFrame(imageContext->context());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScrollWideStripFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096 / (1024 * 1024);
}

// The resident memory an open strip adds, the most seen while it scrolls from end to end once;
// argument 1 draws in tiles, 0 draws each chart into one image.
void BM_WideStripResidentMemory(benchmark::State& state)
{
    bool tiles = state.range(0) != 0;
    double added = 0;
    for (auto _ : state) {
        malloc_trim(0);
        double before = residentMiB();
        auto strip = buildStrip(tiles);
        auto imageContext = cg::ImageContext::begin(ui::Screen::mainScreen().bounds().size, true, 2);
        ui::Application::sharedApplication().renderFrame(imageContext->context());
        added = std::max(added, residentMiB() - before);
        for (double x = 0; x < strip.scroll->maximumContentOffset().x; x += 25) {
            scrollOneFrame(*strip.scroll);
            ui::Application::sharedApplication().renderFrame(imageContext->context());
            added = std::max(added, residentMiB() - before);
        }
    }
    state.counters["added_MiB"] = added;
}
BENCHMARK(BM_WideStripResidentMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
