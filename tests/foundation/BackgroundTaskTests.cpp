#include <foundation/BackgroundTask.h>

#include <foundation/DispatchQueue.h>
#include <foundation/OperationQueue.h>
#include <foundation/Thread.h>

#include <support/MainLoop.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ns {

// Reaches the moment a task is registered and not yet handed over: a test quits there.
class BackgroundTaskTestAccess {
public:
    static void observeRegistered(void (*observer)()) { BackgroundTask::s_registeredObserver = observer; }
};

} // namespace ns

namespace {

using ns::BackgroundTask;

// A gate the test opens to let blocked work return.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

struct Target {
    std::vector<std::string> answers;
    std::vector<bool> onMainThread;
    ns::TaskSlot<Target> slot;
};

TEST(BackgroundTaskTest, TheAnswerReachesALiveTargetOnTheMainThreadAndIsDroppedForOneThatIsGone)
{
    for (bool keepTarget : { true, false }) {
        SCOPED_TRACE(keepTarget ? "target kept" : "target released");
        auto target = std::make_shared<Target>();
        auto gate = std::make_shared<Gate>();
        std::weak_ptr<Target> watch = target;
        BackgroundTask::start(
            "test.answer", target,
            [gate](const BackgroundTask::Token&) {
                gate->wait();
                return ns::Thread::currentName();
            },
            [](Target& t, std::string answer) {
                t.answers.push_back(answer);
                t.onMainThread.push_back(ns::Thread::isMainThread());
            });
        if (!keepTarget)
            target.reset();
        gate->open();
        ASSERT_TRUE(support::runMainLoopUntil([] { return BackgroundTask::runningCount() == 0; }));
        support::drainMainLoop();
        EXPECT_EQ(watch.expired(), !keepTarget) << "the task must not keep its target alive";
        if (keepTarget) {
            EXPECT_EQ(target->answers, std::vector<std::string> { "test.answer" }) << "work runs on a thread of that name";
            EXPECT_EQ(target->onMainThread, std::vector<bool> { true });
        }
    }
}

TEST(BackgroundTaskTest, ASlotDeliversOnlyItsNewestTaskAndCancelsTheOneItReplaced)
{
    auto target = std::make_shared<Target>();
    auto first = std::make_shared<Gate>();
    auto second = std::make_shared<Gate>();
    auto firstSawCancel = std::make_shared<std::atomic<bool>>(false);
    auto work = [](std::shared_ptr<Gate> gate, std::string answer, std::shared_ptr<std::atomic<bool>> sawCancel) {
        return [gate, answer, sawCancel](const BackgroundTask::Token& token) {
            gate->wait();
            if (sawCancel)
                sawCancel->store(token.isCancelled());
            return answer;
        };
    };
    auto deliver = [](Target& t, std::string answer) { t.answers.push_back(answer); };
    target->slot.start("test.first", target, work(first, "first", firstSawCancel), deliver);
    EXPECT_TRUE(target->slot.isBusy());
    target->slot.start("test.second", target, work(second, "second", nullptr), deliver);
    // The newer one answers first, the older later: only the newer may be shown.
    second->open();
    ASSERT_TRUE(support::runMainLoopUntil([&] { return !target->answers.empty(); }));
    first->open();
    ASSERT_TRUE(support::runMainLoopUntil([] { return BackgroundTask::runningCount() == 0; }));
    support::drainMainLoop();
    EXPECT_EQ(target->answers, std::vector<std::string> { "second" });
    EXPECT_TRUE(firstSawCancel->load()) << "the replaced work is told to stop";
    EXPECT_FALSE(target->slot.isBusy());

    // A cancelled slot delivers nothing, and its ticket moves on: an animation that began with
    // the answer can tell that the slot has been cancelled since.
    auto third = std::make_shared<Gate>();
    target->slot.start("test.third", target, work(third, "third", nullptr), deliver);
    auto startedTicket = target->slot.ticket();
    target->slot.cancel();
    EXPECT_NE(target->slot.ticket(), startedTicket);
    EXPECT_FALSE(target->slot.isBusy());
    third->open();
    ASSERT_TRUE(support::runMainLoopUntil([] { return BackgroundTask::runningCount() == 0; }));
    support::drainMainLoop();
    EXPECT_EQ(target->answers, std::vector<std::string> { "second" });
}

TEST(BackgroundTaskTest, ASlotDestroyedWithItsTargetTellsTheWorkToStop)
{
    auto target = std::make_shared<Target>();
    auto gate = std::make_shared<Gate>();
    auto sawCancel = std::make_shared<std::atomic<bool>>(false);
    target->slot.start(
        "test.orphan", target,
        [gate, sawCancel](const BackgroundTask::Token& token) {
            gate->wait();
            sawCancel->store(token.isCancelled());
            return std::string("orphan");
        },
        [](Target& t, std::string answer) { t.answers.push_back(answer); });
    target.reset();
    gate->open();
    ASSERT_TRUE(support::runMainLoopUntil([] { return BackgroundTask::runningCount() == 0; }));
    EXPECT_TRUE(sawCancel->load());
}

// Starts one kind of background work: a task on its own thread or on the pool, and the pool's
// jobs that no task owns (the dispatch and operation queues' work).
using Start = std::function<void(std::function<void()>)>;

std::vector<std::pair<const char*, Start>> everyKindOfWork()
{
    static auto serial = ns::DispatchQueue::serial("test.serial");
    static auto operations = ns::OperationQueue::create("test.operations");
    return {
        { "own thread", [](auto work) { BackgroundTask::run("test.wait", std::move(work)); } },
        { "pool task", [](auto work) { BackgroundTask::run("test.wait", std::move(work), BackgroundTask::Where::Pool); } },
        { "global queue", [](auto work) { ns::DispatchQueue::global()->async(std::move(work)); } },
        { "serial queue", [](auto work) { serial->async(std::move(work)); } },
        { "operation queue", [](auto work) { operations->addOperation(std::move(work)); } },
    };
}

// waitForAll is woken by the end of the last piece of work, whatever its kind, not by its limit:
// a waiter with an hour to spare returns as soon as the work it waits for ends.
TEST(BackgroundTaskTest, WaitingForAllReturnsWhenTheLastWorkOfEachKindEnds)
{
    struct Waiter {
        std::atomic<bool> started { false };
        std::atomic<bool> done { false };
        std::atomic<bool> result { false };
    };
    for (const auto& [name, start] : everyKindOfWork()) {
        SCOPED_TRACE(name);
        auto gate = std::make_shared<Gate>();
        start([gate] { gate->wait(); });
        auto waiter = std::make_shared<Waiter>();
        std::thread thread([waiter] {
            waiter->started = true;
            waiter->result = BackgroundTask::waitForAll(3600);
            waiter->done = true;
        });
        ASSERT_TRUE(support::runMainLoopUntil([&] { return waiter->started.load(); }));
        EXPECT_FALSE(waiter->done.load()) << "blocked work is still running";
        gate->open();
        bool returned = support::runMainLoopUntil([&] { return waiter->done.load(); });
        // A waiter stuck until its limit is left behind; the process does not wait for it.
        if (returned)
            thread.join();
        else
            thread.detach();
        ASSERT_TRUE(returned) << "waitForAll did not return when the work ended";
        EXPECT_TRUE(waiter->result.load());
    }
}

// One count for every kind of background work, each until what it captured is destroyed: a
// capture whose destructor is held keeps the work in flight, though its work has returned.
TEST(BackgroundTaskTest, WaitingForAllCoversEveryKindOfWorkUntilItsCapturesAreGone)
{
    struct HeldCapture {
        std::shared_ptr<Gate> gate;
        std::shared_ptr<std::atomic<bool>> destroying;
        ~HeldCapture()
        {
            destroying->store(true);
            gate->wait();
        }
    };
    for (const auto& [name, start] : everyKindOfWork()) {
        SCOPED_TRACE(name);
        auto gate = std::make_shared<Gate>();
        auto destroying = std::make_shared<std::atomic<bool>>(false);
        auto ran = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<HeldCapture> captured(new HeldCapture { gate, destroying });
        std::weak_ptr<HeldCapture> watch = captured;
        start([ran, captured = std::move(captured)] { ran->store(true); });
        ASSERT_TRUE(support::runMainLoopUntil([&] { return destroying->load(); })) << "the closure was not destroyed";
        EXPECT_TRUE(ran->load());
        EXPECT_EQ(BackgroundTask::runningCount(), 1u) << "the work left the count before its captures were destroyed";
        EXPECT_FALSE(BackgroundTask::waitForAll(0.01));
        gate->open();
        EXPECT_TRUE(BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
        EXPECT_TRUE(watch.expired());
    }
}

// Work that waits for its cancellation is woken by every way a token is cancelled: the token's
// own cancel, a slot's cancel, a slot replaced or destroyed, the quit's cancelAll. It waits with
// an hour to spare, so only the wake-up ends it in time.
TEST(BackgroundTaskTest, EveryCancelWakesWorkWaitingForIt)
{
    // Each cancel comes once the work says it is about to wait, so a cancel that only sets the
    // flag leaves the work asleep (a cancel before the wait would be seen without a wake-up).
    std::promise<void> waiting;
    std::future<void> waitingSeen;
    auto waitForCancel = [&waiting](const BackgroundTask::Token& token) {
        waiting.set_value();
        (void)token.waitForCancellation(3600);
        return std::string("woken");
    };
    auto deliver = [](Target& t, std::string answer) { t.answers.push_back(answer); };
    using Cancel = std::function<void(std::shared_ptr<Target>&)>;
    const std::pair<const char*, Cancel> kinds[] = {
        { "token",
            [&](auto& target) {
                auto token = BackgroundTask::start("test.cancel", target, waitForCancel, deliver);
                waitingSeen.wait();
                token.cancel();
            } },
        { "slot cancelled",
            [&](auto& target) {
                target->slot.start("test.cancel", target, waitForCancel, deliver);
                waitingSeen.wait();
                target->slot.cancel();
            } },
        { "slot replaced",
            [&](auto& target) {
                target->slot.start("test.cancel", target, waitForCancel, deliver);
                waitingSeen.wait();
                target->slot.start(
                    "test.replacing", target, [](const BackgroundTask::Token&) { return std::string("newer"); }, deliver);
            } },
        { "slot destroyed",
            [&](auto& target) {
                target->slot.start("test.cancel", target, waitForCancel, deliver);
                waitingSeen.wait();
                target.reset();
            } },
        { "cancel all",
            [&](auto& target) {
                target->slot.start("test.cancel", target, waitForCancel, deliver);
                waitingSeen.wait();
                BackgroundTask::cancelAll();
                BackgroundTask::reopen();
            } },
    };
    for (const auto& [name, cancel] : kinds) {
        SCOPED_TRACE(name);
        // The previous case's work has ended (waitForAll below), so its promise is no longer used.
        waiting = std::promise<void>();
        waitingSeen = waiting.get_future();
        auto target = std::make_shared<Target>();
        cancel(target);
        EXPECT_TRUE(BackgroundTask::waitForAll(support::kDefaultWaitSeconds)) << "the cancel did not wake the waiting work";
        support::drainMainLoop();
        if (target) {
            EXPECT_TRUE(std::find(target->answers.begin(), target->answers.end(), "woken") == target->answers.end());
        }
    }
}

// The quit's first step: every running task is told to stop, and what starts afterwards is born
// cancelled, until an application launches again.
TEST(BackgroundTaskTest, CancellingAllStopsRunningTasksAndTasksStartedAfterUntilReopened)
{
    auto target = std::make_shared<Target>();
    auto sawCancel = std::make_shared<std::atomic<int>>(0);
    auto waitForCancel = [sawCancel](const BackgroundTask::Token& token) {
        // The work ends only when cancelled: the test hangs for its bound, and fails, otherwise.
        if (token.waitForCancellation(support::kDefaultWaitSeconds))
            ++*sawCancel;
    };
    BackgroundTask::run("test.running", waitForCancel);
    BackgroundTask::run("test.pooled", waitForCancel, BackgroundTask::Where::Pool);
    target->slot.start(
        "test.slot", target,
        [sawCancel](const BackgroundTask::Token& token) {
            if (token.waitForCancellation(support::kDefaultWaitSeconds))
                ++*sawCancel;
            return std::string("slot");
        },
        [](Target& t, std::string answer) { t.answers.push_back(answer); });
    EXPECT_EQ(BackgroundTask::runningCount(), 3u);

    BackgroundTask::cancelAll();
    EXPECT_TRUE(BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
    EXPECT_EQ(sawCancel->load(), 3);

    auto bornCancelled = std::make_shared<std::atomic<bool>>(false);
    BackgroundTask::run("test.late", [bornCancelled](const BackgroundTask::Token& token) { *bornCancelled = token.isCancelled(); });
    EXPECT_TRUE(BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
    EXPECT_TRUE(bornCancelled->load()) << "work started after the quit began is born cancelled";

    BackgroundTask::reopen();
    BackgroundTask::run("test.reopened", [bornCancelled](const BackgroundTask::Token& token) { *bornCancelled = token.isCancelled(); });
    EXPECT_TRUE(BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
    EXPECT_FALSE(bornCancelled->load());
    support::drainMainLoop();
    EXPECT_TRUE(target->answers.empty()) << "a cancelled task answers nobody";
}

// The quit may begin while another thread is in the middle of starting a task: here it comes
// while the task's work is being handed over (each move of the work after the caller's own). The
// task is born cancelled or found by the cancel, never missed.
TEST(BackgroundTaskTest, ATaskStartedWhileTheQuitBeginsIsCancelled)
{
    struct Work {
        explicit Work(std::shared_ptr<std::atomic<int>> seen)
            : sawCancel(std::move(seen))
        { }
        Work(const Work& other)
            : sawCancel(other.sawCancel)
            , handovers(other.handovers + 1)
        {
            quitOnHandover();
        }
        Work(Work&& other) noexcept
            : sawCancel(std::move(other.sawCancel))
            , handovers(other.handovers + 1)
        {
            quitOnHandover();
        }
        void quitOnHandover() const
        {
            if (handovers >= 2)
                BackgroundTask::cancelAll();
        }
        std::string operator()(const BackgroundTask::Token& token) const
        {
            *sawCancel = token.isCancelled() ? 1 : 0;
            return "late";
        }
        std::shared_ptr<std::atomic<int>> sawCancel;
        int handovers = 0;
    };
    auto target = std::make_shared<Target>();
    auto sawCancel = std::make_shared<std::atomic<int>>(-1);
    std::thread starter([&] {
        Work work(sawCancel);
        BackgroundTask::start("test.quitting", target, std::move(work), [](Target& t, std::string answer) { t.answers.push_back(answer); });
    });
    starter.join();
    EXPECT_TRUE(BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
    BackgroundTask::reopen();
    EXPECT_EQ(sawCancel->load(), 1) << "the task's work ran on, uncancelled, through the quit";
    support::drainMainLoop();
    EXPECT_TRUE(target->answers.empty());
}

// The quit may come just after a task was registered, before its thread or the pool has it:
// the task is counted by then, on a thread of its own or in the pool, so the quit's wait waits
// for its work (which still runs, to clean up, and sees its cancel).
TEST(BackgroundTaskTest, AQuitJustAfterATaskIsRegisteredWaitsForIt)
{
    static std::atomic<int> quitWaits { -1 };
    for (auto where : { BackgroundTask::Where::OwnThread, BackgroundTask::Where::Pool }) {
        SCOPED_TRACE(where == BackgroundTask::Where::Pool ? "in the pool" : "on a thread of its own");
        quitWaits = -1;
        auto sawCancel = std::make_shared<std::atomic<int>>(-1);
        ns::BackgroundTaskTestAccess::observeRegistered([] {
            BackgroundTask::cancelAll();
            quitWaits = BackgroundTask::waitForAll(0) ? 0 : 1;
        });
        BackgroundTask::run(
            "test.registered", [sawCancel](const BackgroundTask::Token& token) { *sawCancel = token.isCancelled() ? 1 : 0; }, where);
        ns::BackgroundTaskTestAccess::observeRegistered(nullptr);
        EXPECT_TRUE(BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
        BackgroundTask::reopen();
        EXPECT_EQ(quitWaits.load(), 1) << "the quit found the task's token but nothing in flight to wait for";
        EXPECT_EQ(sawCancel->load(), 1);
    }
}

} // namespace
