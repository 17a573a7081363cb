// bench-libs: overview uikit graphics foundation
//
// One frame of the overview while its six rows cascade in under the header (0.78 s into a level
// change: rows sliding, settling and growing), composed at scale 2.

#include <foundation/Calendar.h>
#include <foundation/Clock.h>
#include <foundation/RunLoop.h>
#include <graphics/ImageContext.h>
#include <overview/KxBarChart.h>
#include <overview/KxOverviewHeader.h>
#include <uikit/Application.h>
#include <uikit/Screen.h>
#include <uikit/Window.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

ns::Date day(int year, int month, int dayOfMonth, int hour = 0)
{
    ns::DateComponents c;
    c.setYear(year);
    c.setMonth(month);
    c.setDay(dayOfMonth);
    c.setHour(hour);
    return *ns::Calendar::gregorian().dateFromComponents(c);
}

// One frame of the overview while its six rows cascade in (0.78 s into a change: rows sliding,
// settling and growing) under the header, composed at scale 2.
void BM_OverviewFrameMidCascade(benchmark::State& state)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("ULVENKA_RESOURCES", ULVENKA_SOURCE_DIR "/resources", 0);
    ns::Clock::useVirtual(day(2024, 6, 15, 12).timeIntervalSinceReferenceDate());
    auto window = ui::Window::create(ui::Screen::mainScreen().bounds());
    window->makeKeyAndVisible();
    auto header = KxOverviewHeader::init();
    header->setHeaderValue(KxOverviewHeader::AccountTitle, "Konto", 0);
    header->setHeaderValue(KxOverviewHeader::PeriodName, "Juni 2024", 0);
    header->setHeaderValue(KxOverviewHeader::ExpenseTotal, "12 345 kr", 0);
    header->setHeaderValue(KxOverviewHeader::IncomeTotal, "23 456 kr", 0);
    header->setHeaderValue(KxOverviewHeader::Balance, "11 111 kr", 0);
    window->addSubview(header);
    auto chart = KxBarChart::initWithFrame({ 0, 90, 320, 296 });
    window->addSubview(chart);
    for (int i = 0; i < 6; ++i)
        chart->addItem(nullptr, CategoryType::Expense, 100.0 * (i + 1), std::to_string(100 * (i + 1)) + " kr", 0);
    chart->gotoLevel(0);
    ns::RunLoop::main().advanceBy(0.78);
    auto imageContext = cg::ImageContext::begin(ui::Screen::mainScreen().bounds().size, true, 2);
    ui::Application::sharedApplication().renderFrame(imageContext->context());
    for (auto _ : state) {
        ui::Application::sharedApplication().renderFrame(imageContext->context());
        benchmark::ClobberMemory();
    }
    imageContext->end();
    window.reset();
    ns::Clock::useReal();
}
BENCHMARK(BM_OverviewFrameMidCascade)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
