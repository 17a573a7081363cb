/*
 * Drives an operation queue through cancellation, concurrency limits, priorities, asynchronous
 * operations and its own destruction. The cases hold the queue in a known state, by a gate inside
 * a running operation or by suspending it, before they inspect or change it. Lambdas capture
 * locals by reference, so the cases wait for the queue to drain before those locals go away.
 * Values shared with queue threads are atomics or sit behind a mutex.
 */
#include <foundation/OperationQueue.h>

#include <foundation/Exception.h>
#include <foundation/Thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using ns::Operation;
using ns::OperationQueue;

// A gate that operations wait at (with a bound, so a failing test cannot hang).
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    // Stays true once set, so an operation that arrives after release passes straight through.
    bool open = false;
    // Counts arrivals and is not lowered when a waiter leaves.
    int waiting = 0;

    // Announces the arrival before blocking. One condition variable serves both the gate's waiters
    // and waitForWaiting, hence notify_all, with each predicate sorting out whom the wake-up
    // concerns. After ten seconds it returns even if the gate is still closed.
    void pass()
    {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    }
    // Returns false when the bound passes with fewer than count arrivals, which the caller has to
    // check.
    bool waitForWaiting(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return waiting >= count; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(OperationQueueTest, CancelAllStopsPendingOperationsAndTellsTheRunningOne)
{
    auto queue = OperationQueue::create("searches");
    // With a single slot, the gated operation keeps the four later ones pending.
    queue->setMaxConcurrentOperationCount(1);
    Gate gate;
    std::atomic<bool> runningSawCancel { false };
    std::atomic<int> laterRan { 0 };
    std::atomic<int> completions { 0 };
    auto running = queue->addOperation([&](Operation& self) {
        gate.pass();
        runningSawCancel = self.isCancelled();
    });
    std::vector<std::shared_ptr<Operation>> later;
    for (int i = 0; i < 4; ++i) {
        later.push_back(queue->addOperation([&] { ++laterRan; }));
        // Attaching the completion after adding works because the operation cannot start while the
        // gated one holds the slot.
        later.back()->setCompletion([&] { ++completions; });
    }
    // Cancelling before the first operation has started would finish it as a pending one, and it
    // would not get to see the flag.
    ASSERT_TRUE(gate.waitForWaiting(1));
    // The count includes the executing operation: one running plus four pending.
    EXPECT_EQ(queue->operationCount(), 5u);

    // Pending operations finish here, but the running one is merely flagged and has to look at
    // isCancelled itself.
    queue->cancelAllOperations();
    for (auto& operation : later)
        EXPECT_TRUE(operation->isFinished()) << "a cancelled operation that never started is finished at once";
    gate.release();
    queue->waitUntilAllOperationsAreFinished();

    EXPECT_TRUE(runningSawCancel);
    EXPECT_EQ(laterRan.load(), 0);
    EXPECT_EQ(completions.load(), 4) << "completions run for cancelled operations too";
    EXPECT_TRUE(running->isFinished());
    EXPECT_EQ(queue->operationCount(), 0u);

    // The queue goes on working after a cancel.
    std::atomic<bool> afterwards { false };
    queue->addOperation([&] { afterwards = true; });
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(afterwards);
}

TEST(OperationQueueTest, NeverRunsMoreThanTheMaximumAtOnce)
{
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(2);
    std::atomic<int> running { 0 };
    std::atomic<int> most { 0 };
    for (int i = 0; i < 16; ++i) {
        queue->addOperation([&] {
            int now = ++running;
            int seen = most.load();
            // Raises the recorded peak without a lock. A failed exchange reloads seen with the
            // current peak, so the loop ends once the peak is at least now, whether this thread or
            // another stored it.
            while (now > seen && !most.compare_exchange_weak(seen, now)) { }
            EXPECT_NE(Operation::current(), nullptr);
            --running;
        });
    }
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_LE(most.load(), 2);
    // Guards against a run in which nothing was counted. A peak of two is not demanded, since
    // scheduling may keep the operations apart.
    EXPECT_GE(most.load(), 1);
}

TEST(OperationQueueTest, HigherPriorityRunsFirstThenOrderOfAdding)
{
    auto queue = OperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    // Without suspension, normal-1 could start before the others were added, and the order would
    // depend on timing.
    queue->setSuspended(true);
    std::vector<std::string> order;
    std::mutex mutex;
    auto add = [&](std::string name, Operation::QueuePriority priority) {
        // The name is copied because add's parameter is gone by the time the operation runs.
        auto operation = Operation::create([&, name](Operation&) {
            std::lock_guard lock(mutex);
            order.push_back(name);
        });
        operation->setQueuePriority(priority);
        queue->addOperation(operation);
    };
    add("normal-1", Operation::QueuePriority::Normal);
    add("low", Operation::QueuePriority::Low);
    add("very-high", Operation::QueuePriority::VeryHigh);
    add("normal-2", Operation::QueuePriority::Normal);
    add("high", Operation::QueuePriority::High);
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<std::string> { "very-high", "high", "normal-1", "normal-2", "low" }));
}

TEST(OperationQueueTest, AnAsynchronousOperationHoldsItsSlotUntilItFinishes)
{
    class Upload : public Operation {
    public:
        // Tells the queue that returning from main does not end the operation; finish does.
        bool isAsynchronous() const override { return true; }
        // Gives the test a public way to call finish from outside the operation.
        void complete() { finish(); }

    protected:
        void main() override { started = true; }

    public:
        std::atomic<bool> started { false };
    };
    auto queue = OperationQueue::create("uploads");
    queue->setMaxConcurrentOperationCount(1);
    auto upload = std::make_shared<Upload>();
    queue->addOperation(upload);
    std::atomic<bool> nextRan { false };
    queue->addOperation([&] { nextRan = true; });

    // Bounded wait for the upload to start on a queue thread.
    for (int i = 0; i < 1000000 && !upload->started; ++i)
        std::this_thread::yield();
    ASSERT_TRUE(upload->started);
    // main just sets a flag, so the operation still counts as executing even when main has already
    // returned.
    EXPECT_TRUE(upload->isExecuting());
    EXPECT_FALSE(nextRan) << "the next operation waits for the upload's slot";
    EXPECT_EQ(queue->operationCount(), 2u);

    // Finishes the upload from a thread that does not belong to the queue. That has to free the
    // slot and start the waiting operation.
    ns::Thread::spawn("network", [upload] { upload->complete(); }).join();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(upload->isFinished());
    EXPECT_TRUE(nextRan);
}

TEST(OperationQueueTest, PendingOperationsOfADestroyedQueueEndCancelledWithoutRunning)
{
    std::atomic<bool> ran { false };
    // Declared outside the block so that the operation outlives the queue it was added to.
    std::shared_ptr<Operation> pending;
    {
        auto queue = OperationQueue::create();
        // Keeps the operation pending until the queue is destroyed at the end of the block.
        queue->setSuspended(true);
        pending = queue->addOperation([&] { ran = true; });
    }
    pending->waitUntilFinished(); // must not hang
    EXPECT_TRUE(pending->isCancelled());
    EXPECT_FALSE(ran);
}

TEST(OperationQueueTest, AnOperationBelongsToOneQueueOnce)
{
    auto queue = OperationQueue::create();
    auto operation = Operation::create([](Operation&) {});
    queue->addOperation(operation);
    // The first add may have run to its end already or still be waiting. Adding again has to throw
    // in both situations.
    EXPECT_THROW(queue->addOperation(operation), ns::Exception);
    queue->waitUntilAllOperationsAreFinished();
    operation->waitUntilFinished();
    EXPECT_TRUE(operation->isFinished());
}

} // namespace
