/*
 * Checks when run-loop timers fire, using virtual time so that no test waits for real seconds.
 * Timers are scheduled against the main run loop, and moving the clock with time.advance() brings
 * them due. Callbacks append to a local vector, which the test then compares with the expected
 * firing moments or names. Since a callback writes into that local vector by reference, a timer
 * must be finished or invalidated before its test body ends.
 */
#include <foundation/Timer.h>

#include <foundation/Clock.h>
#include <foundation/RunLoop.h>
#include <foundation/Thread.h>

#include <support/VirtualTime.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ns::Timer;

class TimerTest : public ::testing::Test {
protected:
    // Milliseconds since the start of the test, at each firing.
    Timer::Callback recorder(std::vector<int>& into)
    {
        // Reads the clock when the timer fires, not when it is scheduled, and holds the vector by
        // reference, so the vector must outlive the timer.
        return [this, &into](Timer&) { into.push_back(static_cast<int>(time.elapsed() * 1000)); };
    }

    support::VirtualTime time;
    ns::RunLoop& loop = ns::RunLoop::main();
};

TEST_F(TimerTest, RepeatingTimerFiresEveryIntervalUntilInvalidated)
{
    std::vector<int> fired;
    auto timer = Timer::scheduled(1, true, recorder(fired));
    time.advance(3.5);
    EXPECT_EQ(fired, (std::vector<int> { 1000, 2000, 3000 }));
    // At 3.5 s the next multiple of the interval is 4 s, hence 0.5 s ahead.
    EXPECT_EQ(timer->fireDate(), time.now().addingTimeInterval(0.5));

    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    time.advance(5);
    EXPECT_EQ(fired.size(), 3u);
}

TEST_F(TimerTest, ALateRepeatingTimerFiresOnceAndKeepsItsRhythm)
{
    std::vector<int> fired;
    auto timer = Timer::scheduled(1, true, recorder(fired));
    // The loop was busy for 3.5 s: the clock moved without the loop turning.
    ns::Clock::advanceVirtual(3.5);
    // The firings due at 1, 2 and 3 s collapse into a single one, recorded at 3500.
    loop.runPending();
    EXPECT_EQ(fired, (std::vector<int> { 3500 }));
    EXPECT_EQ(timer->fireDate(), time.now().addingTimeInterval(0.5)) << "next firing on the original grid";
    // Moves from 3.5 to 4.5 s, crossing the grid point at 4 s.
    time.advance(1);
    EXPECT_EQ(fired, (std::vector<int> { 3500, 4000 }));
    timer->invalidate();
}

TEST_F(TimerTest, ATimerInvalidatedByAnotherTimersCallbackDoesNotFire)
{
    std::vector<std::string> fired;
    // Declared before the killer because its callback captures this pointer by reference; it is
    // filled before time moves, so it is not null when the killer runs.
    std::shared_ptr<Timer> victim;
    auto killer = Timer::scheduled(1, false, [&](Timer&) {
        fired.push_back("killer");
        victim->invalidate();
    });
    // Due at the same moment, but scheduled after: the killer runs first.
    victim = Timer::scheduled(1, true, [&](Timer&) { fired.push_back("victim"); });
    time.advance(3);
    EXPECT_EQ(fired, (std::vector<std::string> { "killer" }));
    EXPECT_EQ(loop.scheduledTimerCount(), 0u);
    loop.assertInvariants();
}

TEST_F(TimerTest, InvalidatingItselfInsideTheCallbackIsSafeAndReleasesTheCaptures)
{
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    int count = 0;
    auto timer = Timer::scheduled(1, true, [captured, &count](Timer& self) {
        ++count;
        self.invalidate();
        // The callback keeps running from its own copy after invalidation.
        ++*captured;
    });
    // From here the callback's capture is what keeps the int alive, so the weak pointer expiring
    // while the timer is still held shows that the callback was released.
    captured.reset();
    time.advance(5);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(timer->isValid());
}

TEST_F(TimerTest, OneShotTimerIsInvalidAfterFiringAndFireRunsItEarly)
{
    std::vector<int> oneShot;
    auto timer = Timer::scheduled(2, false, recorder(oneShot));
    timer->fire();
    EXPECT_EQ(oneShot, (std::vector<int> { 0 }));
    EXPECT_FALSE(timer->isValid()) << "a fired one-shot timer is done";
    time.advance(3);
    EXPECT_EQ(oneShot.size(), 1u);

    std::vector<int> repeating;
    auto repeater = Timer::scheduled(2, true, recorder(repeating));
    // The clock stands at 3 s here: the early call records 3000, and the scheduled firing still
    // comes at 5 s.
    repeater->fire();
    time.advance(2);
    EXPECT_EQ(repeating, (std::vector<int> { 3000, 5000 })) << "fire() leaves a repeating schedule alone";
    repeater->invalidate();
}

TEST_F(TimerTest, SetFireDateMovesTheNextFiring)
{
    std::vector<int> fired;
    auto timer = Timer::scheduled(10, false, recorder(fired));
    timer->setFireDate(time.now().addingTimeInterval(2));
    time.advance(3);
    EXPECT_EQ(fired, (std::vector<int> { 2000 }));
    loop.assertInvariants();
}

TEST_F(TimerTest, ScopedTimerCancelsWhenItsOwnerGoesAway)
{
    std::vector<int> fired;
    {
        ns::ScopedTimer owned(Timer::scheduled(1, true, recorder(fired)));
        time.advance(1);
        EXPECT_TRUE(owned.isPending());
    }
    time.advance(5);
    EXPECT_EQ(fired, (std::vector<int> { 1000 }));

    ns::ScopedTimer slot;
    // Set at 6 s, this one would fire at 7000; only its replacement's 8000 shows up.
    slot = Timer::scheduled(1, false, recorder(fired));
    slot = Timer::scheduled(2, false, recorder(fired)); // replaces (and cancels) the first
    time.advance(3);
    EXPECT_EQ(fired, (std::vector<int> { 1000, 8000 }));
}

TEST_F(TimerTest, InvalidateFromAnotherThreadStopsAPendingTimer)
{
    std::vector<int> fired;
    auto timer = Timer::scheduled(1, false, recorder(fired));
    std::thread other = ns::Thread::spawn("invalidator", [timer] { timer->invalidate(); });
    // Joining before time moves guarantees that the invalidation comes ahead of the due moment.
    other.join();
    time.advance(2);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(loop.scheduledTimerCount(), 0u);
}

TEST_F(TimerTest, UnscheduledTimerFiresOnlyOnceAdded)
{
    std::vector<int> fired;
    auto timer = Timer::create(1, false, recorder(fired));
    time.advance(2);
    EXPECT_TRUE(fired.empty());
    // The clock is already at 2 s, so the timer is due at 3 s once the loop has it.
    timer->setFireDate(time.now().addingTimeInterval(1));
    loop.addTimer(timer);
    time.advance(2);
    EXPECT_EQ(fired, (std::vector<int> { 3000 }));
}

} // namespace
