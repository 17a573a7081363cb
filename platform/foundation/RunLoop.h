#pragma once

#include <foundation/Date.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ns {

class Timer;

// The event loop of one thread. Every thread has at most one, made on demand by current();
// the main one (RunLoop::main()) runs the application. A loop runs two kinds of work:
//
//  - tasks: closures posted with perform() from any thread, run on the loop's thread in the
//    order they were posted (FIFO), each on a later turn of the loop than the one that posted it;
//  - timers (ns::Timer, and the delayed performs built on them): kept ordered by fire time and,
//    for equal times, by the order they were scheduled; a timer fires once its time is reached.
//
// Invariants: a scheduled timer is in m_timers exactly once, under the key (fire time, serial)
// that it stores itself; an invalidated timer is never in m_timers and never fires again, even
// if it was invalidated by another timer firing in the same turn. All shared state is guarded
// by m_mutex; callbacks always run with the mutex released, so they may perform, schedule,
// invalidate and stop freely.
//
// Time: ns::Clock has two clocks. Fire times, waits and delays are on the monotonic clock
// (Clock::monotonic), so a wall clock set back or forward neither stalls nor hurries a timer. The
// dates of the interface (Timer::fireDate and setFireDate, nextTimerDate, runUntilDate) are
// wall-clock dates, turned into monotonic times when they are given or asked for. What must happen
// at a date (midnight, a period's start, the daily copy) is no timer: it reads the wall clock when
// it acts (at activation, on appearing, at every turn for the status bar's minute), and so follows
// a clock that jumps. With the virtual clock installed, time stands still until a test moves it:
// advanceBy() steps the clock to each due timer's fire time in turn and fires it, so timing is
// deterministic. Waits for posted tasks are real waits (another thread may post).
//
// The run methods (run, runUntil, runUntilDate, runOnce, advanceBy, runPending) are to be called
// on the loop's own thread; perform, performAfter, cancelPerforms, addTimer and stop on any.
class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    // The loop of the main thread (see Thread::isMainThread).
    static RunLoop& main();
    // The loop of the calling thread, made on first use. On the main thread this is main().
    static RunLoop& current();
    // The same as a shared pointer, for code that posts to another thread's loop and must not
    // outlive it (a loop dies with its thread).
    static std::shared_ptr<RunLoop> currentShared();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;
    ~RunLoop();

    // Posts a task to run on this loop's thread, after the tasks already posted. Any thread.
    // The closure (and whatever it captures, e.g. its target) is kept until it has run, or until
    // the loop is destroyed.
    void perform(std::function<void()> task);

    // Runs the task once, delaySeconds from now, as a one-shot timer of this loop. Cancel it with
    // the returned timer's invalidate(), or by target with cancelPerforms(). The target is only a
    // key: it is never dereferenced and not kept alive (the closure keeps what it captures).
    std::shared_ptr<Timer> performAfter(double delaySeconds, std::function<void()> task);
    std::shared_ptr<Timer> performAfter(double delaySeconds, const void* target, std::function<void()> task);
    // Invalidates every pending delayed perform of this loop that was made with this target.
    // Returns how many were cancelled. Tasks posted with perform() are not affected.
    std::size_t cancelPerforms(const void* target);

    // Schedules an unscheduled or invalidated-and-reset timer on this loop, at its fire date.
    void addTimer(const std::shared_ptr<Timer>& timer);

    // Wake-up for a host that waits in its own event queue (a window system's wait for input)
    // rather than in this loop, so that the loop's own wake cannot reach it. The handler is
    // called on the posting thread, after the work is queued and with this loop's lock released,
    // whenever perform(), performAfter(), addTimer() (or a timer's reschedule) or stop() is called
    // on a thread other than the loop's own; the host makes its wait return (e.g. pushes an event
    // into its queue) and turns the loop. Posts on the loop's own thread never call it: that
    // thread is not waiting, and a host looks at pendingTaskCount() and nextTimerDate() before it
    // waits. Calls from several threads are serialized; the handler must be quick and must not
    // post to this loop nor set its wake-up (it would deadlock); looking at it is fine. Once setExternalWakeUp returns, the previous
    // handler is neither running nor ever called again. An empty function removes it. Any
    // thread. Costs one atomic load per post while unset. The loop's own wake is unaffected.
    void setExternalWakeUp(std::function<void()> wake);

    // Runs until stop(). A stop() that arrives before run() makes the next run return at once.
    void run();
    void stop();

    // Runs until done() returns true (checked before the first wait and after every turn) or the
    // timeout passes. Returns whether done() became true. With the virtual clock the timeout is
    // measured in real time (a guard against a hang: virtual time does not pass by itself).
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);

    // Runs for as long as the wall clock takes to reach the date, measured when called (on the
    // monotonic clock). With the virtual clock this moves time to the date like advanceBy.
    void runUntilDate(Date limit);

    // One turn: runs the tasks posted before the call and the timers due now; when there was
    // nothing to do, waits at most maxWaitSeconds for something to become due and runs that.
    // Returns whether anything ran.
    bool runOnce(double maxWaitSeconds);

    // Virtual clock only: moves time forward by seconds, stopping at the fire date of each timer
    // that falls due on the way (in time order) to fire it and to run the tasks posted meanwhile;
    // ends with the clock at start + seconds and everything due then run.
    void advanceBy(double seconds);

    // Runs everything already due (posted tasks, timers due now, and what they post in turn)
    // without waiting. Stops after a bounded number of turns if tasks keep posting tasks.
    void runPending();

    // Turn observers: called on the loop's thread at the end of every turn that ran something
    // (a task or a timer), before the loop waits again; the place for work that is coalesced per
    // turn, such as layout and redraw. The observer is removed when its token goes.
    class ObserverToken {
    public:
        ObserverToken() = default;
        ObserverToken(ObserverToken&& other) noexcept;
        ObserverToken& operator=(ObserverToken&& other) noexcept;
        ObserverToken(const ObserverToken&) = delete;
        ObserverToken& operator=(const ObserverToken&) = delete;
        ~ObserverToken() { reset(); }
        void reset();

    private:
        friend class RunLoop;
        ObserverToken(std::weak_ptr<RunLoop> loop, std::uint64_t id)
            : m_loop(std::move(loop))
            , m_id(id)
        { }
        std::weak_ptr<RunLoop> m_loop;
        std::uint64_t m_id { 0 };
    };
    [[nodiscard]] ObserverToken addTurnObserver(std::function<void()> observer);

    // Introspection for tests and debugging.
    [[nodiscard]] std::size_t pendingTaskCount() const;
    [[nodiscard]] std::size_t scheduledTimerCount() const;
    // The wall-clock date at which the earliest scheduled timer falls due, as things stand now,
    // or Date::distantFuture().
    [[nodiscard]] Date nextTimerDate() const;
    // True on the loop's own thread.
    [[nodiscard]] bool isCurrent() const;
    [[nodiscard]] bool isRunning() const { return m_runDepth > 0; }

    // Drops every posted task and invalidates every timer of this loop without running them (and
    // forgets a stop not yet taken). The quit's last step on the main loop (ui::Application::
    // terminate), the headless host's end, and test fixtures, so that nothing a test left behind
    // fires in the next one.
    void discardPendingWork();

    // Checks the invariants listed above (aborts when broken). Cheap enough for tests.
    void assertInvariants() const;

private:
    friend class Timer;
    struct TimerKey {
        // Seconds of the monotonic clock.
        double fireTime;
        std::uint64_t serial;
        auto operator<=>(const TimerKey&) const = default;
    };

    explicit RunLoop(std::thread::id thread);
    static std::shared_ptr<RunLoop> make(std::thread::id thread);

    // Called by Timer with m_mutex not held; the time is on the monotonic clock.
    void scheduleTimer(const std::shared_ptr<Timer>& timer, double fireTime);
    void unscheduleTimer(Timer& timer);

    // Runs the tasks queued at the time of the call. Returns how many ran.
    std::size_t runQueuedTasks();
    // Pops and fires the earliest valid timer due at or before `limit`; false when none.
    bool fireNextTimerDueBy(double limit);
    // Runs turns for the seconds (real ones: the real clock only), or until stop().
    void runForSeconds(double seconds);
    // Waits until a task is posted, a timer is added or falls due, a stop arrives, or the wait
    // ends (real seconds).
    void waitForWork(double maxWaitSeconds);
    // Fires every timer due now and returns how many fired.
    std::size_t fireDueTimers();
    bool consumeStop();
    void notifyTurnObservers();
    // Calls the external wake-up handler, if any, when called off the loop's thread.
    void wakeExternally();

    std::thread::id m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::map<TimerKey, std::shared_ptr<Timer>> m_timers;
    std::uint64_t m_nextSerial { 0 };
    std::vector<std::pair<std::uint64_t, std::shared_ptr<std::function<void()>>>> m_turnObservers;
    std::uint64_t m_nextObserverId { 1 };
    std::uint64_t m_wakeSerial { 0 };
    bool m_stopRequested { false };
    std::atomic<int> m_runDepth { 0 };
    // The external wake-up: m_hasExternalWakeUp lets posts skip the mutex while none is set;
    // m_wakeUpMutex is held while the handler runs, so that replacing it waits for a call in
    // progress. Never taken together with m_mutex.
    std::atomic<bool> m_hasExternalWakeUp { false };
    std::mutex m_wakeUpMutex;
    std::function<void()> m_externalWakeUp;
};

// RunLoop::main().perform(task): the way background work answers on the main thread.
void performOnMainThread(std::function<void()> task);

} // namespace ns
