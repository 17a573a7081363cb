// bench-libs: settings messageui uikit graphics data coredata foundation
//
// The HTML export on its way to the screen: the mail composer shows the export's HTML as its body
// in a web view, where the CSV goes as an attachment. The home holds 20,055 transactions, 1,620 of
// them in the current month (the export screen's range when it opens), the others spread over the
// eleven months before it, on five accounts and the default categories.
//  - BM_PageLayoutAndFirstDraw/rows: the export's page of `rows` transactions (1,600, about a
//    month; 20,000, about a year) loaded into a web view of the composer's body size, laid out
//    (layout_ms: the load to the laid-out page, on the main loop) and its first frame composed at
//    scale 2 (first_frame_ms).
//  - BM_ExportToComposerOnScreen/format: "Exportera till CSV" (2) or "Exportera till HTML" (3) of
//    the month as the export screen runs it, frames composed at 60 per second as the window's host
//    does: the time is from the tap (the fetch and the writing on the export's thread, the composer
//    made and presented on the main loop) to the composer on screen, its presentation ended and the
//    frame after it composed. max_frame_gap_ms is the longest wait between two frames over that
//    span (the longest the window stood still), main_cpu_ms the main thread's processor time in it.
//    The target: the HTML on screen within three times the CSV's time plus half a second.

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
#include <map>
#include <memory>
#include <optional>

namespace {

constexpr int kTransactions = 20055;
constexpr int kInTheMonth = 1620;

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Fixture {
    std::string home;
    std::shared_ptr<ZerozaviVarIzizirer> delegate;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<cg::ImageContext> frame;
    // The export's page of the first 20,000 transactions, oldest first, by the number of rows.
    std::map<int, std::string> pages;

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
        const ns::Date yearStart = monthStart.addingTimeInterval(-335 * 86400.0);
        for (int i = 0; i < kTransactions; ++i) {
            ns::Date date = i < kTransactions - kInTheMonth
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
        auto all = data->getTransactions(yearStart, monthEnd, false).value();
        for (int rows : { 1600, 20000 }) {
            std::vector<std::shared_ptr<Expense>> first(all.begin(), all.begin() + std::min<std::size_t>(rows, all.size()));
            pages[rows] = ExportTools::createHTML(first).value_or("");
        }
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
    for (auto _ : state) {
        // The composer's body: below the four address and subject rows of 44 points.
        auto webView = ui::WebView::create({ 0, 64 + 4 * 44, 320, 480 - 64 - 4 * 44 });
        f.window->addSubview(webView);
        auto start = Clock::now();
        webView->loadHTMLString(page, std::nullopt);
        if (!ns::RunLoop::main().runUntil([&] { return !webView->isLoading(); }, 600)) {
            state.SkipWithError("the page did not load");
            break;
        }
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
}
BENCHMARK(BM_PageLayoutAndFirstDraw)->ArgName("rows")->Arg(1600)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportToComposerOnScreen(benchmark::State& state)
{
    auto& f = *g_fixture;
    auto& loop = ns::RunLoop::main();
    auto screen = ExportViewController::create();
    auto navigation = ui::NavigationController::create(screen);
    ui::ViewController::setRootViewController(*f.window, navigation);
    loop.runUntil([] { return false; }, 0.5);
    f.composeIfNeeded();

    double worstGap = 0;
    double mainCPU = 0;
    for (auto _ : state) {
        Clock::time_point lastFrame = Clock::now();
        double gap = 0;
        int framesOnScreen = 0;
        std::shared_ptr<ui::MailComposeViewController> composer;
        auto frames = ns::Timer::scheduled(1.0 / 60, true, [&](ns::Timer&) {
            gap = std::max(gap, millisecondsSince(lastFrame));
            lastFrame = Clock::now();
            f.composeIfNeeded();
            // The presentation has ended once the composer gave the keyboard to "Till:".
            if (composer && composer->toField()->isFirstResponder())
                ++framesOnScreen;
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
        navigation->dismissViewControllerAnimated(false);
        loop.runUntil([] { return ns::BackgroundTask::runningCount() == 0; }, 60);
        loop.runPending();
        f.composeIfNeeded();
    }
    state.counters["max_frame_gap_ms"] = worstGap;
    state.counters["main_cpu_ms"] = mainCPU * 1e3 / static_cast<double>(state.iterations());
    ui::ViewController::setRootViewController(*f.window, nullptr);
    loop.runPending();
}
BENCHMARK(BM_ExportToComposerOnScreen)
    ->ArgName("format")
    ->Arg(ExportViewController::kCSV)
    ->Arg(ExportViewController::kHTML)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) { return bench::runWithFixture(argc, argv, g_fixture); }
