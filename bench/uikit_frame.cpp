// bench-libs: uikit graphics foundation
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <foundation/Clock.h>
#include <graphics/Context.h>
#include <graphics/Font.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <graphics/StringDrawing.h>
#include <uikit/Application.h>
#include <uikit/GradientLayer.h>
#include <uikit/Screen.h>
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

} // namespace

BENCHMARK_MAIN();
