/*
 * Exercises run loops: tasks posted with perform, delayed performs and timers, stopping, turn
 * observers and wake-ups from other threads. Most cases share a fixture that replaces the clock
 * with a virtual one, so time moves when a case advances it and firing times can be compared
 * exactly. Two cases at the end run on the real clock instead. Closures capture locals by
 * reference, so a case has to run, cancel or discard its work before it returns.
 */
#include <foundation/RunLoop.h>

#include <foundation/BackgroundTask.h>
#include <foundation/Clock.h>
#include <foundation/Thread.h>
#include <foundation/Timer.h>

#include <support/MainLoop.h>
#include <support/VirtualTime.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using ns::RunLoop;

class RunLoopTest : public ::testing::Test {
protected:
    // Records "name@seconds-since-start" for each event.
    void note(const std::string& name) { events.push_back(name + "@" + std::to_string(static_cast<int>(time.elapsed() * 1000))); }

    // Created anew with each fixture, so elapsed time starts at zero in each case.
    support::VirtualTime time;
    // Entries read like "timer@1500": the elapsed seconds are multiplied by 1000 and cut to an
    // integer.
    std::vector<std::string> events;
    // Refers to the main thread's loop; the fixture does not own a loop of its own.
    RunLoop& loop = RunLoop::main();
};

TEST_F(RunLoopTest, TasksFromSeveralThreadsRunOnTheMainThreadInTheOrderEachPosted)
{
    constexpr int kThreads = 4;
    constexpr int kTasksPerThread = 500;
    // Needs no lock, although four threads post: the tasks that append to it run on the main
    // thread. The outer vector has its full size from the start, so its elements do not move.
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offMainThread { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop variable changes while the thread is running.
        threads.push_back(ns::Thread::spawn("poster", [&, t] {
            for (int i = 0; i < kTasksPerThread; ++i) {
                ns::performOnMainThread([&, t, i] {
                    if (!ns::Thread::isMainThread())
                        ++offMainThread;
                    seen[static_cast<std::size_t>(t)].push_back(i);
                });
            }
        }));
    }
    for (auto& thread : threads)
        thread.join();
    // Drained after the joins, when the whole set of 2000 tasks is queued. The tasks refer to
    // locals, so they must have run before the function returns.
    support::drainMainLoop();

    EXPECT_EQ(offMainThread.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        auto& got = seen[static_cast<std::size_t>(t)];
        ASSERT_EQ(got.size(), static_cast<std::size_t>(kTasksPerThread));
        // Order is promised per posting thread. How tasks of different threads interleave is left
        // open and not checked.
        for (int i = 0; i < kTasksPerThread; ++i)
            ASSERT_EQ(got[static_cast<std::size_t>(i)], i);
    }
}

TEST_F(RunLoopTest, PerformRunsOnALaterTurnInPostingOrder)
{
    loop.perform([&] {
        note("a");
        // Posted during the turn that runs "a", so it has to wait for the next turn although the
        // queue is being worked on.
        loop.perform([&] { note("c"); });
    });
    loop.perform([&] { note("b"); });
    EXPECT_TRUE(events.empty()) << "perform never runs the task in place";
    // One turn takes the tasks queued when it began, which are a and b. A turn that also took new
    // tasks could go on without end.
    loop.runOnce(0);
    EXPECT_EQ(events, (std::vector<std::string> { "a@0", "b@0" }));
    loop.runOnce(0);
    EXPECT_EQ(events.back(), "c@0");
}

TEST_F(RunLoopTest, APerformedTaskKeepsItsTargetAliveUntilItRuns)
{
    struct Target {
        int value = 7;
    };
    auto target = std::make_shared<Target>();
    std::weak_ptr<Target> watch = target;
    int seen = 0;
    // Captures the pointer by value; this copy is what keeps the target alive after the reset
    // below.
    loop.perform([target, &seen] { seen = target->value; });
    target.reset();
    EXPECT_FALSE(watch.expired());
    loop.runPending();
    EXPECT_EQ(seen, 7);
    EXPECT_TRUE(watch.expired()) << "the task is released once it has run";
}

TEST_F(RunLoopTest, DelayedPerformsAndTimersFireInTimeOrderAtTheirOwnTimes)
{
    loop.performAfter(3, [&] { note("three"); });
    loop.performAfter(1, [&] { note("one"); });
    auto timer = ns::Timer::scheduled(1.5, false, [&](ns::Timer&) { note("timer"); });
    loop.performAfter(1, [&] { note("one-again"); }); // same date: after the first, as scheduled
    // A delay of zero still goes through the loop and does not run in place.
    loop.performAfter(0, [&] { note("zero"); });

    // Fires what is due up to two seconds, each at its own time and not at the end of the step.
    // "three" stays scheduled.
    time.advance(2);
    EXPECT_EQ(events, (std::vector<std::string> { "zero@0", "one@1000", "one-again@1000", "timer@1500" }));
    EXPECT_DOUBLE_EQ(time.elapsed(), 2);
    // Goes from 2 to 7 seconds, and "three" sees the clock at 3 on the way.
    time.advance(5);
    EXPECT_EQ(events.back(), "three@3000");
    EXPECT_DOUBLE_EQ(time.elapsed(), 7) << "advanceBy ends at start + seconds";
    EXPECT_EQ(loop.scheduledTimerCount(), 0u);
}

TEST_F(RunLoopTest, AdvanceRunsWhatTimersPostAndScheduleOnTheWay)
{
    // At one second the posted task runs before the clock moves on, so it is stamped 1000 too. The
    // chained delay counts from the firing time: 1 + 0.5 = 1.5 seconds, ahead of "second".
    loop.performAfter(1, [&] {
        note("first");
        loop.perform([&] { note("posted"); });
        loop.performAfter(0.5, [&] { note("chained"); });
    });
    loop.performAfter(2, [&] { note("second"); });
    time.advance(3);
    EXPECT_EQ(events, (std::vector<std::string> { "first@1000", "posted@1000", "chained@1500", "second@2000" }));
}

TEST_F(RunLoopTest, CancelPerformsRemovesOnlyTheDelayedPerformsOfThatTarget)
{
    int a = 0;
    int b = 0;
    // The address serves as the key, which is why two plain integers are enough as targets.
    loop.performAfter(1, &a, [&] { note("a1"); });
    loop.performAfter(2, &b, [&] { note("b"); });
    loop.performAfter(3, &a, [&] { note("a2"); });
    loop.perform([&] { note("plain"); });

    // Both performs with this key go, though another one lies between them in time. The plain task
    // has no target and stays.
    EXPECT_EQ(loop.cancelPerforms(&a), 2u);
    EXPECT_EQ(loop.cancelPerforms(nullptr), 0u) << "null is no key";
    time.advance(5);
    EXPECT_EQ(events, (std::vector<std::string> { "plain@0", "b@2000" }));
}

TEST_F(RunLoopTest, CancellingADelayedPerformReleasesItsClosure)
{
    auto captured = std::make_shared<int>(1);
    std::weak_ptr<int> watch = captured;
    int key = 0;
    loop.performAfter(10, &key, [captured] {});
    captured.reset();
    EXPECT_FALSE(watch.expired());
    loop.cancelPerforms(&key);
    // The closure must be released at the cancel, not when its ten seconds are over; otherwise
    // captured objects would live on for no purpose.
    EXPECT_TRUE(watch.expired());
}

TEST_F(RunLoopTest, RunPendingRunsChainsOfTasksButNotFutureTimers)
{
    // Each task posts the next, so runPending has to continue until the queue is empty, where
    // runOnce would stop after the first.
    loop.perform([&] { loop.perform([&] { loop.perform([&] { note("third"); }); }); });
    // The virtual clock stands still during runPending, so even one millisecond does not come due.
    loop.performAfter(0.001, [&] { note("later"); });
    loop.runPending();
    EXPECT_EQ(events, (std::vector<std::string> { "third@0" }));
    EXPECT_EQ(loop.scheduledTimerCount(), 1u);
    loop.assertInvariants();
}

TEST_F(RunLoopTest, RunUntilSeesWorkFromABackgroundThreadAndGivesUpAtItsBound)
{
    std::atomic<bool> done { false };
    ns::BackgroundTask::run("answerer", [&] { ns::performOnMainThread([&] { done = true; }); });
    EXPECT_TRUE(support::runMainLoopUntil([&] { return done.load(); }));
    // The background work has to end before done goes out of scope, because its closure refers to
    // it.
    EXPECT_TRUE(support::waitForBackgroundWork());

    EXPECT_FALSE(loop.runUntil([] { return false; }, 0.02));
}

TEST_F(RunLoopTest, StopEndsRunAndAnEarlyStopEndsTheNextRunAtOnce)
{
    loop.perform([&] {
        note("task");
        loop.stop();
    });
    loop.run();
    EXPECT_EQ(events, (std::vector<std::string> { "task@0" }));

    // No run is active, so the request has to be remembered. With no task queued to call stop, the
    // next run would otherwise not return.
    loop.stop();
    loop.run();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(RunLoopTest, RunUntilDateWithTheVirtualClockMovesTimeToTheDate)
{
    loop.performAfter(4, [&] { note("due"); });
    // Nobody waits for five real seconds: the loop moves the virtual clock, firing the task at 4
    // and ending at 5.
    loop.runUntilDate(time.now().addingTimeInterval(5));
    EXPECT_EQ(events, (std::vector<std::string> { "due@4000" }));
    EXPECT_DOUBLE_EQ(time.elapsed(), 5);
}

TEST_F(RunLoopTest, ABackgroundThreadRunsItsOwnLoopAndTakesWorkFromOthers)
{
    std::shared_ptr<RunLoop> workerLoop;
    std::mutex mutex;
    std::atomic<bool> ready { false };
    std::thread worker = ns::Thread::spawn("loop-worker", [&] {
        {
            std::lock_guard lock(mutex);
            workerLoop = RunLoop::currentShared();
        }
        EXPECT_NE(workerLoop.get(), &RunLoop::main());
        // Set after the pointer is stored, so the main thread does not read it while it is still
        // empty.
        ready = true;
        // Blocks this thread until stop is called. A task posted between the line above and this
        // one stays queued and is picked up here.
        workerLoop->run();
    });
    ASSERT_TRUE(support::runMainLoopUntil([&] { return ready.load(); }));

    std::atomic<bool> ranThere { false };
    std::string threadName;
    {
        std::lock_guard lock(mutex);
        workerLoop->perform([&] {
            ranThere = workerLoop->isCurrent() && !ns::Thread::isMainThread();
            threadName = ns::Thread::currentName();
            // Ends the worker's run from inside; without it the join below would not return.
            workerLoop->stop();
        });
    }
    // The join also makes threadName readable here without a lock, since the worker has finished
    // writing it.
    worker.join();
    EXPECT_TRUE(ranThere);
    EXPECT_EQ(threadName, "loop-worker");
}

TEST_F(RunLoopTest, DiscardedWorkNeverRuns)
{
    auto timer = loop.performAfter(1, [&] { note("timer"); });
    loop.perform([&] { note("task"); });
    // Covers both the queued task and the timer, and the timer's handle becomes invalid as well.
    loop.discardPendingWork();
    EXPECT_FALSE(timer->isValid());
    time.advance(2);
    EXPECT_TRUE(events.empty());
}

TEST_F(RunLoopTest, TurnObserversRunAfterEachTurnThatDidWork)
{
    int turns = 0;
    {
        // The observer lasts as long as the token, so leaving the block removes it and the last
        // task goes unobserved.
        auto token = loop.addTurnObserver([&] {
            ++turns;
            note("observer");
        });
        loop.perform([&] { note("task"); });
        loop.perform([&] { note("task"); });
        // Two tasks in one turn lead to a single observer call, after both have run.
        loop.runOnce(0);
        loop.runOnce(0); // nothing to do: no observer call
        loop.performAfter(1, [&] { note("timer"); });
        time.advance(1);
    }
    loop.perform([&] { note("unobserved"); });
    loop.runPending();
    EXPECT_EQ(turns, 2);
    EXPECT_EQ(events, (std::vector<std::string> { "task@0", "task@0", "observer@0", "timer@1000", "observer@1000", "unobserved@1000" }));
}

TEST_F(RunLoopTest, TheExternalWakeUpIsCalledForWorkPostedFromOtherThreadsOnly)
{
    std::atomic<int> wakes { 0 };
    std::atomic<bool> workQueuedWhenWoken { true };
    // Removes the handler on leaving, also when an exception or a failed assertion ends the case
    // early. The handler refers to locals and would dangle on the shared main loop.
    struct Installation {
        RunLoop& loop;
        ~Installation() { loop.setExternalWakeUp({}); }
    } installation { loop };
    loop.setExternalWakeUp([&] {
        ++wakes;
        // A host that wakes must find the work: the handler comes after it is queued.
        if (loop.pendingTaskCount() == 0 && loop.scheduledTimerCount() == 0)
            workQueuedWhenWoken = false;
    });

    // The loop's own thread is not waiting while it posts.
    loop.perform([] {});
    loop.performAfter(1, [] {});
    // The three posting threads below are compared with this: the same calls on the loop's own
    // thread cause no wake-up.
    EXPECT_EQ(wakes.load(), 0);
    loop.discardPendingWork();

    ns::Thread::spawn("poster", [&] { loop.perform([&] { note("task"); }); }).join();
    // Read right after the join without turning the loop, so the handler has to be called from the
    // posting thread.
    EXPECT_EQ(wakes.load(), 1);
    ns::Thread::spawn("scheduler", [&] { loop.performAfter(1, [&] { note("timer"); }); }).join();
    EXPECT_EQ(wakes.load(), 2);
    // A stop from another thread has to wake the host too. The task and the timer from before are
    // still queued, so the handler's check holds.
    ns::Thread::spawn("stopper", [&] { loop.stop(); }).join();
    EXPECT_EQ(wakes.load(), 3);
    EXPECT_TRUE(workQueuedWhenWoken.load());
    time.advance(1);
    EXPECT_EQ(events, (std::vector<std::string> { "task@0", "timer@1000" }));

    loop.setExternalWakeUp({});
    ns::Thread::spawn("late-poster", [&] { loop.perform([] {}); }).join();
    EXPECT_EQ(wakes.load(), 3) << "a removed handler is never called again";
    loop.discardPendingWork();
    loop.assertInvariants();
}

// The system's wall clock, moved by what a test puts into s_wallStep (seconds).
std::atomic<double> s_wallStep { 0 };
// The system clock counts from 1970 and ns::Date from 2001, so the difference is subtracted before
// the step is added. It is a plain function whose step lives at namespace level, because its
// address is passed to the clock.
double steppedWallClock()
{
    auto sinceEpoch = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return sinceEpoch - ns::Date::kTimeIntervalSince1970 + s_wallStep.load();
}

TEST(RunLoopRealClockTest, ARepeatingTimerKeepsTickingWhenTheWallClockStepsBack)
{
    ASSERT_FALSE(ns::Clock::isVirtual());
    s_wallStep = 0;
    ns::Clock::setWallSource(&steppedWallClock);
    auto& loop = RunLoop::main();
    int ticks = 0;
    // The third tick sets the wall clock back an hour. A timer that waited for a wall date would
    // then be silent for 3600 seconds, and the loop below would give up.
    ns::ScopedTimer timer(ns::Timer::scheduled(0.1, true, [&](ns::Timer&) {
        if (++ticks == 3)
            s_wallStep = -3600;
    }));
    bool ticking = support::runMainLoopUntil([&] { return ticks >= 6; });
    // Read while the timer is scheduled and the stepped clock still in force, as both are undone
    // in the next lines.
    double untilNext = loop.nextTimerDate().timeIntervalSinceNow();
    timer.reset();
    // Done before the expectations, so the replaced clock does not reach later cases.
    ns::Clock::setWallSource(nullptr);
    EXPECT_TRUE(ticking) << ticks << " ticks";
    // A date left on the old wall clock would be about 3600 seconds away, well over the limit.
    EXPECT_LT(std::abs(untilNext), 60) << "the next firing's date is on the stepped wall clock";
}

TEST(RunLoopRealClockTest, DelayedPerformFiresInRealTime)
{
    ASSERT_FALSE(ns::Clock::isVirtual());
    bool fired = false;
    auto& loop = RunLoop::main();
    loop.performAfter(0.001, [&] { fired = true; });
    // Waits on the real clock, so the case checks that the task fires, not how precisely.
    EXPECT_TRUE(support::runMainLoopUntil([&] { return fired; }));
}

} // namespace
