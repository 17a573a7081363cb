/*
 * Checks order and exclusion on serial queues, concurrency on the global queue, counted
 * suspension, the main queue, delayed items and one-time calls. The serial tests queue work with
 * async and then call an empty sync, which returns after the earlier items have run, so the
 * assertions read settled state. Blocks capture locals of the test by reference, so a test has to
 * wait for its work before it returns. The main queue test turns the main loop by hand, and the
 * delay test moves a virtual clock instead of sleeping.
 */
#include <foundation/DispatchQueue.h>

#include <foundation/RunLoop.h>
#include <foundation/Thread.h>
#include <foundation/Timer.h>

#include <support/MainLoop.h>
#include <support/VirtualTime.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using ns::DispatchQueue;

TEST(DispatchQueueTest, SerialQueueRunsOneItemAtATimeInOrder)
{
    auto queue = DispatchQueue::serial("com.velmara.test.serial");
    std::vector<int> order; // no lock: the queue is the lock
    std::atomic<int> running { 0 };
    std::atomic<int> overlaps { 0 };
    for (int i = 0; i < 300; ++i) {
        queue->async([&, i] {
            // fetch_add returns the old value, so anything but 0 means another item is inside its
            // block at the same moment.
            if (running.fetch_add(1) != 0)
                ++overlaps;
            EXPECT_TRUE(queue->isCurrent());
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    // An empty sync queues behind the 300 items and waits, so nothing is still writing to order
    // when it is read below.
    queue->sync([] {});
    EXPECT_EQ(overlaps.load(), 0);
    ASSERT_EQ(order.size(), 300u);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(queue->isCurrent());
}

TEST(DispatchQueueTest, SyncFromInsideTheSameSerialQueueRunsInPlace)
{
    auto queue = DispatchQueue::serial("com.velmara.test.reentrant");
    std::vector<std::string> steps;
    queue->sync([&] {
        steps.push_back("outer");
        // The outer block occupies the queue, so queueing this one and waiting for it would
        // deadlock. It has to run in place, between the two outer steps.
        queue->sync([&] { steps.push_back("inner"); });
        steps.push_back("outer-end");
    });
    EXPECT_EQ(steps, (std::vector<std::string> { "outer", "inner", "outer-end" }));
}

TEST(DispatchQueueTest, SyncFromManyThreadsIsMutuallyExclusive)
{
    auto queue = DispatchQueue::serial("com.velmara.test.sync");
    int counter = 0; // guarded only by the queue
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(ns::Thread::spawn("syncer", [&] {
            for (int i = 0; i < 200; ++i) {
                queue->sync([&] { ++counter; });
                queue->async([&] { ++counter; });
            }
        }));
    }
    for (auto& thread : threads)
        thread.join();
    // Joining the threads proves only that the async blocks were queued; this waits until they
    // have run. The sum is 4 threads * 200 turns * 2 blocks = 1600, and a lost update would make
    // it smaller.
    queue->sync([] {});
    EXPECT_EQ(counter, 1600);
}

TEST(DispatchQueueTest, GlobalQueueRunsWorkConcurrently)
{
    // Two items that each wait for the other can only both finish on two threads.
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    std::atomic<int> metEachOther { 0 };
    for (int i = 0; i < 2; ++i) {
        DispatchQueue::global()->async([&] {
            bool met = false;
            {
                std::unique_lock lock(mutex);
                ++arrived;
                changed.notify_all();
                // The wait gives up the mutex, so the second item can enter. If the items ran one
                // after the other, the first would time out with arrived at 1 and met would stay
                // false.
                met = changed.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == 2; });
            }
            // Counted only once the mutex is released: the test (and the mutex on its stack)
            // may end as soon as both are counted.
            if (met)
                ++metEachOther;
        });
    }
    EXPECT_TRUE(support::runMainLoopUntil([&] { return metEachOther.load() == 2; }));
}

TEST(DispatchQueueTest, SuspendedSerialQueueHoldsItsWorkUntilResumed)
{
    auto queue = DispatchQueue::serial("com.velmara.test.suspend");
    std::atomic<int> ran { 0 };
    queue->suspend();
    queue->suspend();
    queue->async([&] { ++ran; });
    // Two suspends need two resumes: after this one the count is still 1 and the item stays
    // queued.
    queue->resume();
    EXPECT_TRUE(queue->isSuspended()) << "suspension is counted";
    EXPECT_EQ(ran.load(), 0);
    queue->resume();
    queue->sync([] {});
    EXPECT_EQ(ran.load(), 1);
}

TEST(DispatchQueueTest, MainQueueRunsOnTheMainLoopAndSyncFromAWorkerWaits)
{
    auto main = DispatchQueue::main();
    std::atomic<bool> onMain { false };
    std::atomic<bool> workerDone { false };
    int value = 0;
    std::thread worker = ns::Thread::spawn("worker", [&] {
        // This blocks the worker until the main loop runs the block, so the test turns the loop
        // before it joins the worker. Joining first would deadlock.
        main->sync([&] {
            onMain = ns::Thread::isMainThread();
            value = 5;
        });
        workerDone = true;
    });
    EXPECT_TRUE(support::runMainLoopUntil([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_TRUE(onMain);
    EXPECT_EQ(value, 5);

    bool ranAsync = false;
    main->async([&] { ranAsync = main->isCurrent(); });
    // Unlike sync, async from the queue's own thread does not run in place; the block waits until
    // the loop is drained.
    EXPECT_FALSE(ranAsync);
    support::drainMainLoop();
    EXPECT_TRUE(ranAsync);
}

TEST(DispatchQueueTest, AfterIsTimedByTheMainLoopAndCanBeCancelled)
{
    support::VirtualTime time;
    auto queue = DispatchQueue::serial("com.velmara.test.after");
    std::atomic<int> ran { 0 };
    queue->after(30, [&] { ++ran; });
    // Adding 100 makes a cancelled item that still ran show up in the count, as 101 instead of 1.
    auto cancelled = queue->after(10, [&] { ran += 100; });
    cancelled->invalidate();

    // 29.9 is past the cancelled item's 10 but short of 30; the further 0.1 brings the clock to
    // 30.
    time.advance(29.9);
    queue->sync([] {});
    EXPECT_EQ(ran.load(), 0);
    time.advance(0.1);
    queue->sync([] {}); // the item was queued when it fell due; sync waits behind it
    EXPECT_EQ(ran.load(), 1);
}

TEST(DispatchQueueTest, DispatchOnceRunsOnceAcrossThreads)
{
    ns::OnceFlag flag;
    std::atomic<int> runs { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.push_back(ns::Thread::spawn("once", [&] { ns::dispatchOnce(flag, [&] { ++runs; }); }));
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(runs.load(), 1);
}

} // namespace
