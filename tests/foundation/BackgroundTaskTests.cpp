#include <foundation/BackgroundTask.h>

#include <foundation/Thread.h>

#include <support/MainLoop.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// waitForAll is woken by the end of the last task, not by its limit: a waiter with an hour to
// spare returns as soon as the task it waits for ends.
TEST(BackgroundTaskTest, WaitingForAllReturnsWhenTheLastTaskEnds)
{
    struct Waiter {
        std::atomic<bool> started { false };
        std::atomic<bool> done { false };
        std::atomic<bool> result { false };
    };
    auto gate = std::make_shared<Gate>();
    BackgroundTask::run("test.last", [gate] { gate->wait(); });
    auto waiter = std::make_shared<Waiter>();
    std::thread thread([waiter] {
        waiter->started = true;
        waiter->result = BackgroundTask::waitForAll(3600);
        waiter->done = true;
    });
    ASSERT_TRUE(support::runMainLoopUntil([&] { return waiter->started.load(); }));
    EXPECT_FALSE(waiter->done.load()) << "a blocked task is still running";
    gate->open();
    bool returned = support::runMainLoopUntil([&] { return waiter->done.load(); });
    // A waiter stuck until its limit is left behind; the process does not wait for it.
    if (returned)
        thread.join();
    else
        thread.detach();
    EXPECT_TRUE(returned) << "waitForAll did not return when the task ended";
    EXPECT_TRUE(waiter->result.load());
}

TEST(BackgroundTaskTest, WaitingForAllCoversOwnThreadsAndPoolJobsUntilTheirCapturesAreGone)
{
    for (auto where : { BackgroundTask::Where::OwnThread, BackgroundTask::Where::Pool }) {
        SCOPED_TRACE(where == BackgroundTask::Where::Pool ? "pool" : "own thread");
        auto gate = std::make_shared<Gate>();
        auto captured = std::make_shared<int>(7);
        std::weak_ptr<int> watch = captured;
        BackgroundTask::run(
            "test.wait", [gate, captured = std::move(captured)] { gate->wait(); }, where);
        EXPECT_FALSE(BackgroundTask::waitForAll(0.01)) << "a blocked task is still running";
        EXPECT_EQ(BackgroundTask::runningCount(), 1u);
        gate->open();
        EXPECT_TRUE(BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
        EXPECT_TRUE(watch.expired()) << "what the work captured is destroyed before the wait ends";
    }
}

} // namespace
