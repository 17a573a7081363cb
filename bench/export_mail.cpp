// bench-libs: settings messageui uikit graphics data coredata foundation
//
// The HTML export on its way to the screen: the mail composer shows the export's HTML as its body
// in a web view, where the CSV goes as an attachment. The home holds 20,055 transactions in the
// last year, 1,620 of them in the current month (the export screen's range when it opens), the
// others spread over the eleven months before it, and 80,000 more over the four years before that
// (100,055 in all), on five accounts and the default categories.
//  - BM_PageLayoutAndFirstDraw/rows: the export's page of `rows` transactions (1,600, about a
//    month; 20,000, about a year; 100,000) loaded into a web view of the composer's body size,
//    laid out (layout_ms: the load to the laid-out page, which is made on the pool while the main
//    loop runs) and its first frame composed at scale 2 (first_frame_ms); max_turn_ms is the
//    longest turn of the main loop over the load.
//  - BM_ExportToComposerOnScreen/format/range: "Exportera till CSV" (2) or "Exportera till HTML"
//    (3) as the export screen runs it, of the month (0), of the year the overview shows (1) or of
//    the five years (2), frames composed at 60 per second as the window's host does: the time is
//    from the tap (the fetch and the writing on the export's thread, the composer made and
//    presented on the main loop) to the composer on screen, its presentation ended and the frame
//    after it composed (for the HTML, with the page laid out and drawn). max_frame_gap_ms is the
//    longest wait between two frames over that span (the longest the window stood still),
//    main_cpu_ms the main thread's processor time in it, peak_mib the most the process's resident
//    memory grew over it, after_close_mib what it still held once the composer was closed and the
//    background work done. The targets: the HTML on screen within three times the CSV's time plus
//    half a second, no turn of the main loop over 100 ms, the HTML's memory within three times the
//    CSV's.
//  - BM_QuitDuringExport/format: the five years' export tapped, and 3 s later (or once the
//    composer shows, if sooner) the quit's first steps: every background task cancelled and
//    waited for (quit_wait_ms).

#include "BenchHome.h"
#include "BenchLedger.h"
#include "BenchLedgerStore.h"
#include "BenchMain.h"

#include <coredata/ManagedObjectContext.h>
#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/BackgroundTask.h>
#include <foundation/RunLoop.h>
#include <foundation/Timer.h>
#include <graphics/ImageContext.h>
#include <messageui/MailComposeViewController.h>
#include <settings/ExportTools.h>
#include <settings/ExportViewController.h>
#include <uikit/Application.h>
#include <uikit/NavigationController.h>
#include <uikit/Screen.h>
#include <uikit/TextField.h>
#include <uikit/WebView.h>
#include <uikit/Window.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int kTransactions = 20055; // in the last year
constexpr int kInTheMonth = 1620;
constexpr int kOlder = 80000; // over the four years before it

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The process's resident memory, MiB.
double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    double size = 0;
    double resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Fixture {
    std::string home;
    std::shared_ptr<ZerozaviVarIzizirer> delegate;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<cg::ImageContext> frame;
    // The export's page of the first 20,000 transactions, oldest first, by the number of rows.
    std::map<int, std::string> pages;
    ns::Date yearStart;
    ns::Date yearEnd;
    ns::Date fiveYearsStart;

    Fixture()
    {
        home = bench::makeHome("export-mail");
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        CommonTools::setCurrencyCode("SEK");
        delegate = ZerozaviVarIzizirer::create();
        ZerozaviVarIzizirer::setSharedDelegate(delegate);
        fill();
        window = ui::Window::create(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
        frame = cg::ImageContext::begin(ui::Screen::mainScreen().bounds().size, true, 2);
    }

    ~Fixture()
    {
        frame->end();
        window.reset();
        delegate->deactiveCoreDataStack();
        ZerozaviVarIzizirer::setSharedDelegate(nullptr);
        std::filesystem::remove_all(home);
    }

    void fill()
    {
        auto data = DataAccess::init();
        const auto accounts = bench::seedLedgerAccounts(*data);
        auto context = data->managedObjectContext();
        std::vector<std::shared_ptr<ExpenseCategory>> subs;
        const auto parents = data->getParentCategories(false).value();
        for (const auto& parent : parents)
            for (const auto& sub : parent->subCategories())
                subs.push_back(sub);
        auto transfer = data->transferCategory();
        const auto [monthStart, monthEnd] = ExportViewController::currentPeriod(ns::Date::now());
        yearStart = monthStart.addingTimeInterval(-335 * 86400.0);
        yearEnd = monthEnd;
        fiveYearsStart = yearStart.addingTimeInterval(-4 * 365 * 86400.0);
        for (int i = 0; i < kTransactions + kOlder; ++i) {
            ns::Date date = i >= kTransactions ? fiveYearsStart.addingTimeInterval(4 * 364 * 86400.0 * (i - kTransactions) / kOlder)
                : i < kTransactions - kInTheMonth
                ? yearStart.addingTimeInterval(334 * 86400.0 * i / (kTransactions - kInTheMonth))
                : monthStart.addingTimeInterval(27 * 86400.0 * (i - (kTransactions - kInTheMonth)) / kInTheMonth);
            auto expense = std::dynamic_pointer_cast<Expense>(context->insertNewObjectForEntityForName("Expense"));
            expense->setTitle(bench::transactionTitle(i));
            expense->setAmount(bench::transactionAmount(i));
            expense->setDate(CommonTools::dateWithoutTime(date));
            expense->setFromAccount(accounts[static_cast<std::size_t>(i % bench::kLedgerAccounts)]);
            if (bench::isTransfer(i)) {
                expense->setCategory(transfer);
                expense->setToAccount(accounts[static_cast<std::size_t>((i + 1) % bench::kLedgerAccounts)]);
            } else {
                expense->setCategory(subs[static_cast<std::size_t>(i % subs.size())]);
            }
        }
        if (!context->save().ok())
            std::abort();
        auto year = data->getTransactions(yearStart, monthEnd, false).value();
        for (int rows : { 1600, 20000 }) {
            std::vector<std::shared_ptr<Expense>> first(year.begin(), year.begin() + std::min<std::size_t>(rows, year.size()));
            pages[rows] = ExportTools::createHTML(first).value_or("");
        }
        auto all = data->getTransactions(fiveYearsStart, monthEnd, false).value();
        all.resize(std::min<std::size_t>(all.size(), 100000));
        pages[100000] = ExportTools::createHTML(all).value_or("");
    }

    // The export screen's range: the month it opens on, or the overview's period.
    void setRange(int range)
    {
        if (range == 0) {
            delegate->setStartDate(std::nullopt);
            delegate->setEndDate(std::nullopt);
            return;
        }
        delegate->setStartDate(range == 1 ? yearStart : fiveYearsStart);
        delegate->setEndDate(yearEnd);
    }

    // Composes the screen as the window's host does when something changed.
    void composeIfNeeded()
    {
        auto& application = ui::Application::sharedApplication();
        if (application.needsFrame())
            application.renderFrame(frame->context());
    }
};

std::unique_ptr<Fixture> g_fixture;

void BM_PageLayoutAndFirstDraw(benchmark::State& state)
{
    auto& f = *g_fixture;
    const std::string& page = f.pages.at(static_cast<int>(state.range(0)));
    double layout = 0;
    double firstFrame = 0;
    double longestTurn = 0;
    for (auto _ : state) {
        // The composer's body: below the four address and subject rows of 44 points.
        auto webView = ui::WebView::create({ 0, 64 + 4 * 44, 320, 480 - 64 - 4 * 44 });
        f.window->addSubview(webView);
        // A timer due every millisecond: the longest wait between two of its runs is the longest
        // turn of the main loop.
        auto lastTick = Clock::now();
        auto ticks = ns::Timer::scheduled(0.001, true, [&](ns::Timer&) {
            longestTurn = std::max(longestTurn, millisecondsSince(lastTick) - 1);
            lastTick = Clock::now();
        });
        auto start = Clock::now();
        lastTick = start;
        webView->loadHTMLString(page, std::nullopt);
        if (!ns::RunLoop::main().runUntil([&] { return !webView->isLoading(); }, 600)) {
            state.SkipWithError("the page did not load");
            break;
        }
        ticks->invalidate();
        double laidOut = millisecondsSince(start);
        ui::Application::sharedApplication().renderFrame(f.frame->context());
        firstFrame += millisecondsSince(start) - laidOut;
        layout += laidOut;
        state.PauseTiming();
        if (webView->page().fragments.size() < static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("the page lacks rows");
        webView->removeFromSuperview();
        webView.reset();
        ns::RunLoop::main().runPending();
        state.ResumeTiming();
    }
    state.counters["layout_ms"] = layout / static_cast<double>(state.iterations());
    state.counters["first_frame_ms"] = firstFrame / static_cast<double>(state.iterations());
    state.counters["max_turn_ms"] = longestTurn;
}
BENCHMARK(BM_PageLayoutAndFirstDraw)->ArgName("rows")->Arg(1600)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The export screen in the window, on the range asked for.
std::shared_ptr<ui::NavigationController> showExportScreen(Fixture& f, int range, std::shared_ptr<ExportViewController>& screen)
{
    f.setRange(range);
    screen = ExportViewController::create();
    auto navigation = ui::NavigationController::create(screen);
    ui::ViewController::setRootViewController(*f.window, navigation);
    ns::RunLoop::main().runUntil([] { return false; }, 0.5);
    f.composeIfNeeded();
    return navigation;
}

void closeExportScreen(Fixture& f)
{
    ui::ViewController::setRootViewController(*f.window, nullptr);
    ns::RunLoop::main().runPending();
    f.setRange(0);
}

void BM_ExportToComposerOnScreen(benchmark::State& state)
{
    auto& f = *g_fixture;
    auto& loop = ns::RunLoop::main();
    std::shared_ptr<ExportViewController> screen;
    auto navigation = showExportScreen(f, static_cast<int>(state.range(1)), screen);
    malloc_trim(0);
    const double memoryBefore = residentMiB();

    double worstGap = 0;
    double mainCPU = 0;
    double peak = 0;
    for (auto _ : state) {
        Clock::time_point lastFrame = Clock::now();
        double gap = 0;
        int framesOnScreen = 0;
        std::shared_ptr<ui::MailComposeViewController> composer;
        auto frames = ns::Timer::scheduled(1.0 / 60, true, [&](ns::Timer&) {
            gap = std::max(gap, millisecondsSince(lastFrame));
            lastFrame = Clock::now();
            f.composeIfNeeded();
            peak = std::max(peak, residentMiB() - memoryBefore);
            // The presentation has ended once the composer gave the keyboard to "Till:" (and an
            // HTML body's page is laid out, and so drawn in this frame).
            if (composer && composer->toField()->isFirstResponder()) {
                bool laidOut = true;
                for (const auto& view : composer->topViewController()->view()->subviews()) {
                    if (auto* body = dynamic_cast<ui::WebView*>(view.get()); body && !body->isHidden())
                        laidOut = !body->isLoading();
                }
                if (laidOut)
                    ++framesOnScreen;
            }
        });
        const double cpuStart = threadSeconds();
        const auto tap = Clock::now();
        lastFrame = tap;
        screen->tableViewDidSelectRowAtIndexPath(*screen->myTableView(), ui::IndexPath(1, static_cast<std::size_t>(state.range(0))));
        bool shown = loop.runUntil(
            [&] {
                if (!composer) {
                    if (auto* presented = dynamic_cast<ui::MailComposeViewController*>(navigation->presentedViewController()))
                        composer = std::static_pointer_cast<ui::MailComposeViewController>(presented->sharedFromThis());
                }
                return framesOnScreen > 0;
            },
            600);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - tap).count());
        mainCPU += threadSeconds() - cpuStart;
        frames->invalidate();
        worstGap = std::max(worstGap, gap);
        if (!shown) {
            state.SkipWithError("the composer did not come on screen");
            break;
        }
        composer.reset();
        navigation->dismissViewControllerAnimated(false);
        loop.runUntil([] { return ns::BackgroundTask::runningCount() == 0; }, 60);
        loop.runPending();
        f.composeIfNeeded();
    }
    state.counters["max_frame_gap_ms"] = worstGap;
    state.counters["main_cpu_ms"] = mainCPU * 1e3 / static_cast<double>(state.iterations());
    state.counters["peak_mib"] = peak;
    state.counters["after_close_mib"] = residentMiB() - memoryBefore;
    navigation.reset();
    screen.reset();
    closeExportScreen(f);
}
BENCHMARK(BM_ExportToComposerOnScreen)
    ->ArgNames({ "format", "range" })
    ->ArgsProduct({ { ExportViewController::kCSV, ExportViewController::kHTML }, { 0, 1, 2 } })
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void BM_QuitDuringExport(benchmark::State& state)
{
    auto& f = *g_fixture;
    auto& loop = ns::RunLoop::main();
    std::shared_ptr<ExportViewController> screen;
    auto navigation = showExportScreen(f, 2, screen);
    double wait = 0;
    for (auto _ : state) {
        screen->tableViewDidSelectRowAtIndexPath(*screen->myTableView(), ui::IndexPath(1, static_cast<std::size_t>(state.range(0))));
        loop.runUntil([&] { return navigation->presentedViewController() != nullptr; }, 3);
        const auto asked = Clock::now();
        ns::BackgroundTask::cancelAll();
        bool ended = ns::BackgroundTask::waitForAll(30);
        const double waited = millisecondsSince(asked);
        state.SetIterationTime(waited / 1e3);
        wait = std::max(wait, waited);
        ns::BackgroundTask::reopen();
        if (!ended) {
            state.SkipWithError("the background work did not end");
            break;
        }
        loop.runPending();
        if (navigation->presentedViewController())
            navigation->dismissViewControllerAnimated(false);
        loop.runPending();
        screen.reset();
        navigation = showExportScreen(f, 2, screen);
    }
    state.counters["quit_wait_ms"] = wait;
    navigation.reset();
    screen.reset();
    closeExportScreen(f);
}
BENCHMARK(BM_QuitDuringExport)
    ->ArgName("format")
    ->Arg(ExportViewController::kCSV)
    ->Arg(ExportViewController::kHTML)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) { return bench::runWithFixture(argc, argv, g_fixture); }
