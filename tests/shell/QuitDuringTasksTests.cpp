// Quitting while background work runs, with the screens alive as the application has them: the
// application cancels every task, waits for every kind of task before its delegate closes the store
// and tears the screens down, and is done within a second; what was queued on the main loop before
// the quit (answers of tasks that had ended, what work posted as it ended) is dropped, the loop
// runs nothing from the quit on, no task starts after it, and one started later answers nobody.
// Each task is held before its work until the quit has cancelled the tasks, so a quit that does not
// cancel, or does not wait, leaves the task running into the teardown. Run under the sanitizers, a
// task that outlived the store would show as a use after free or a race.

#include <gtest/gtest.h>

#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <foundation/BackgroundTask.h>
#include <foundation/RunLoop.h>
#include <foundation/Thread.h>
#include <foundation/UserDefaults.h>
#include <host/HeadlessHost.h>
#include <lists/ListingViewController.h>
#include <report/ReportViewController.h>
#include <settings/BackupRestoreController.h>
#include <settings/CurrencyViewController.h>
#include <settings/ExportViewController.h>
#include <settings/ImportTools.h>
#include <shell/MBProgressHUD.h>
#include <shell/ZerozaviVarIzizirerShell.h>
#include <support/MainLoop.h>
#include <support/PlatformTest.h>
#include <uikit/AlertView.h>
#include <uikit/Application.h>
#include <uikit/SearchBar.h>
#include <uikit/Window.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <time.h>

namespace {

// Holds the next thread that starts under a given name before it runs its work, until the quit
// has cancelled every task: the task is then provably running when quitting starts, and it goes
// on only once the quit has told it to stop. A watcher task sees the cancellation through its
// token. One gate for the process, never destroyed (its start hook stays registered).
class TaskGate {
public:
    static TaskGate& shared()
    {
        static auto* s_gate = new TaskGate();
        return *s_gate;
    }

    void arm(std::string name)
    {
        {
            std::lock_guard lock(m_mutex);
            m_name = std::move(name);
            m_reached = false;
            m_open = false;
        }
        ns::BackgroundTask::run("test.quitwatch", [this](const ns::BackgroundTask::Token& token) {
            if (token.waitForCancellation(kHoldSeconds))
                open();
        });
    }

    [[nodiscard]] bool reached()
    {
        std::lock_guard lock(m_mutex);
        return m_reached;
    }

    // Notes the names of the threads started from now on (none while not noting).
    void noteStarts(bool on)
    {
        std::lock_guard lock(m_mutex);
        m_noting = on;
        m_started.clear();
    }

    [[nodiscard]] std::vector<std::string> started()
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    // Bounded in real time: a quit that never cancels fails the test rather than hangs it.
    static constexpr double kHoldSeconds = 8;

    TaskGate()
    {
        ns::Thread::addStartHook([this] { hold(); });
    }

    void hold()
    {
        std::unique_lock lock(m_mutex);
        // The watcher of arm() is started before the quit, though its thread may start late.
        if (m_noting && ns::Thread::currentName() != "test.quitwatch")
            m_started.push_back(ns::Thread::currentName());
        if (m_name.empty() || ns::Thread::currentName() != m_name)
            return;
        m_name.clear();
        m_reached = true;
        (void)m_changed.wait_for(lock, std::chrono::duration<double>(kHoldSeconds), [this] { return m_open; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_name;
    bool m_reached { false };
    bool m_open { false };
    bool m_noting { false };
    std::vector<std::string> m_started;
};

// The application's delegate, noting how many tasks still ran when its teardown began.
class WatchedShell : public ZerozaviVarIzizirerShell {
public:
    void applicationWillTerminate(ui::Application& application) override
    {
        tasksAtTeardown = ns::BackgroundTask::runningCount();
        ZerozaviVarIzizirerShell::applicationWillTerminate(application);
    }

    std::size_t tasksAtTeardown { std::numeric_limits<std::size_t>::max() };
};

class QuitDuringTaskTest : public support::PlatformTest {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        launchApplication();
    }

    void TearDown() override { endApplication(); }

    void launchApplication()
    {
        ns::UserDefaults::resetStandardUserDefaults();
        ui::Application::resetForTesting();
        (void)TaskGate::shared();
        host = std::make_unique<host::HeadlessHost>([] {
            auto shell = std::make_shared<WatchedShell>();
            ZerozaviVarIzizirer::setSharedDelegate(shell);
            return shell;
        });
        host->launch();
        ASSERT_TRUE(host->settle(30));
        shell = std::dynamic_pointer_cast<WatchedShell>(ZerozaviVarIzizirerShell::shared());
        ASSERT_TRUE(shell);
    }

    // Each case of a table but the first starts the application again on the same home, the
    // previous case having quit it. Whether it runs.
    bool launchedForCase(bool firstCase)
    {
        if (!firstCase) {
            endApplication();
            launchApplication();
        }
        return !HasFatalFailure();
    }

    void endApplication()
    {
        TaskGate::shared().open();
        EXPECT_TRUE(support::waitForBackgroundWork());
        host->settle(5);
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        host->settle(5);
        host.reset();
        shell.reset();
        ZerozaviVarIzizirer::setSharedDelegate(nullptr);
        ui::Application::resetForTesting();
        ns::UserDefaults::resetStandardUserDefaults();
    }

    // Quits with the screens alive, as the application does, then runs the main loop as a host
    // that went on would. The main loop runs nothing from the quit on, in the host's terminate
    // or after it: no answer, follow-up or timer queued for the running application. No thread
    // starts from the quit on (the quit's own work is on threads that were running), and a task
    // started after it (by an event, or by work that outlived the quit) is born cancelled and
    // answers nobody, though its target lives. The quit must end within its one-second figure:
    // within the bound below in real time (generous for a loaded machine, yet short of the 5 s a
    // quit waits for work that ignores its cancel) and within a second of the main thread's
    // processor time.
    void quitAndCheckNothingRunsAfter()
    {
        TaskGate::shared().noteStarts(true);
        int turnsAfterQuit = 0;
        auto turns = ns::RunLoop::main().addTurnObserver([&turnsAfterQuit] { ++turnsAfterQuit; });
        const auto quitStarted = std::chrono::steady_clock::now();
        const double cpuStarted = mainThreadSeconds();
        host->terminate();
        const double quitSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - quitStarted).count();
        const double quitCpuSeconds = mainThreadSeconds() - cpuStarted;
        slowestQuit = std::max(slowestQuit, quitSeconds);
        EXPECT_EQ(shell->tasksAtTeardown, 0u) << "the delegate tore down while a task ran";
        EXPECT_LT(quitSeconds, kQuitBoundSeconds) << "the quit waited for work that ignored its cancel";
        EXPECT_LT(quitCpuSeconds, 1.0);

        EXPECT_EQ(ns::RunLoop::main().pendingTaskCount(), 0u) << "work queued before the quit is left to run after it";
        ns::RunLoop::main().runPending();
        EXPECT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
        EXPECT_EQ(TaskGate::shared().started(), std::vector<std::string> {}) << "a task started after the quit";
        TaskGate::shared().noteStarts(false);
        EXPECT_EQ(turnsAfterQuit, 0) << "the main loop ran work from the quit on";

        int lateAnswers = 0;
        ns::BackgroundTask::start(
            "test.late", shell, [](const ns::BackgroundTask::Token&) { return 1; },
            [&lateAnswers](WatchedShell&, int answer) { lateAnswers += answer; });
        EXPECT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
        ns::RunLoop::main().runPending();
        EXPECT_EQ(lateAnswers, 0) << "a task started after the quit answered";
    }

    static double mainThreadSeconds()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }

    static constexpr double kQuitBoundSeconds = 4;

    std::unique_ptr<host::HeadlessHost> host;
    std::shared_ptr<WatchedShell> shell;
    double slowestQuit = 0;
};

// Starts one kind of task; answers the object that must stay alive for the task to answer.
using TaskStarter = std::function<std::shared_ptr<void>(WatchedShell&)>;

struct QuitCase {
    const char* name;
    const char* taskName;
    TaskStarter start;
};

const QuitCase kQuitCases[] = {
    { "TransactionSearch", "search",
        [](WatchedShell&) {
            auto list = ListingViewController::create();
            (void)list->view();
            list->searchBar()->setText("Hyra");
            list->searchBarSearchButtonClicked(*list->searchBar());
            return std::shared_ptr<void>(list);
        } },
    { "Report", "ReportData",
        [](WatchedShell& shell) {
            auto report = ReportViewController::create();
            shell.window()->addSubview(report->view());
            report->start(4);
            return std::shared_ptr<void>(report);
        } },
    { "Export", "Export",
        [](WatchedShell&) {
            auto exporter = ExportViewController::create();
            (void)exporter->view();
            exporter->sendExport(0);
            return std::shared_ptr<void>(exporter);
        } },
    { "BackupCopy", "BackupCopy",
        [](WatchedShell&) {
            auto backup = BackupRestoreController::create();
            (void)backup->view();
            backup->performBackup();
            return std::shared_ptr<void>(backup);
        } },
    { "CurrencyFilter", "CurrencySearch",
        [](WatchedShell&) {
            auto currency = CurrencyViewController::create();
            (void)currency->view();
            currency->searchBar()->setText("kr");
            currency->searchBarTextDidBeginEditing(*currency->searchBar());
            currency->startTimerSearch();
            return std::shared_ptr<void>(currency);
        } },
    { "RecurringWorker", "RecurrenceWorker",
        [](WatchedShell& shell) {
            shell.performRecurringEvents();
            return std::shared_ptr<void>();
        } },
    { "ProgressOverlay", "ProgressTask",
        [](WatchedShell& shell) {
            auto hud = MBProgressHUD::initWithView(shell.window());
            shell.window()->addSubview(hud);
            hud->showWhileExecuting([] { (void)DataAccess::initWithWorkerManagedObjectContext()->getAllTransactions(); }, false);
            return std::shared_ptr<void>(hud);
        } },
    { "XMLImport", "XMLImport",
        [](WatchedShell&) {
            ImportTools::create()->importXML(CommonTools::applicationDocumentsDirectory() + "/import.xml");
            return std::shared_ptr<void>();
        } },
};

TEST_F(QuitDuringTaskTest, QuittingCancelsAndWaitsForEachKindOfTaskBeforeTheStoreCloses)
{
    for (const auto& c : kQuitCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(launchedForCase(&c == &kQuitCases[0]));
        TaskGate::shared().arm(c.taskName);
        auto target = c.start(*shell);
        ASSERT_TRUE(support::runMainLoopUntil([] { return TaskGate::shared().reached(); })) << "the task did not start";
        EXPECT_GT(ns::BackgroundTask::runningCount(), 0u);
        // The gate stays shut: only the quit's cancellation lets the task go on. The screen
        // stays alive through the quit.
        quitAndCheckNothingRunsAfter();
        target.reset();
    }
    RecordProperty("slowest_quit_ms", static_cast<int>(slowestQuit * 1000));
}

// Each kind of task has ended before the quit, its answer (or what it posts as it ends) queued on
// the main loop and its screen alive: none of it runs after the quit, and nothing it would start
// starts.
TEST_F(QuitDuringTaskTest, AnswersQueuedBeforeTheQuitAreDroppedWithTheScreensAlive)
{
    int queued = 0;
    for (const auto& c : kQuitCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(launchedForCase(&c == &kQuitCases[0]));
        auto target = c.start(*shell);
        // A wait that does not run the main loop: what the work posted stays queued.
        ASSERT_TRUE(ns::BackgroundTask::waitForAll(30)) << "the task did not end";
        if (ns::RunLoop::main().pendingTaskCount() > 0)
            ++queued;
        quitAndCheckNothingRunsAfter();
        target.reset();
    }
    EXPECT_GE(queued, 4) << "most kinds of task leave an answer or a follow-up queued";
}
} // namespace
