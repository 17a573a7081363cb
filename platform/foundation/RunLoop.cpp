/*
 * Runs queued tasks and timers for one thread, in turns. Other threads may post tasks, schedule
 * timers or ask for a stop: the shared state is changed under m_mutex, then m_wakeSerial and
 * m_wake rouse a waiting loop. A turn in runOnce runs the tasks, then the timers due, and sleeps
 * in waitForWork only if both found nothing; turn observers run after a turn that did work. Tasks,
 * timer callbacks and observers are called with m_mutex released, so they may call back into the
 * loop. With a virtual clock, advanceBy takes the place of waiting and moves time from one timer
 * to the next.
 */
#include <foundation/RunLoop.h>

#include <foundation/Clock.h>
#include <foundation/Log.h>
#include <foundation/Thread.h>
#include <foundation/Timer.h>
#include <foundation/Verify.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

namespace ns {

namespace {

// Longest single wait of an idle loop; it simply waits again afterwards.
constexpr double kIdleWaitSeconds = 3600;
// With the virtual clock, another thread may move time without telling the loop; a waiting loop
// looks at the clock this often (real seconds).
constexpr double kVirtualClockPollSeconds = 0.005;
// runPending gives up after this many turns in which work kept arriving.
constexpr int kMaxPendingTurns = 100000;

// Owns the loop of a thread other than the main one until that thread exits; currentShared fills
// it on first use.
thread_local std::shared_ptr<RunLoop> t_currentLoop;

// Real time even while Clock is virtual, so that the timeout of runUntil still runs out when
// nobody moves the clock.
double steadySeconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::shared_ptr<RunLoop>& mainLoopPointer()
{
    // Never destroyed: tasks may still be posted to the main loop while the process exits.
    static auto* s_main = new std::shared_ptr<RunLoop>();
    return *s_main;
}

} // namespace

RunLoop::RunLoop(std::thread::id thread)
    : m_thread(thread)
{ }

// Loops have to be owned by a shared_ptr, because scheduleTimer and addTurnObserver hand out
// weak_from_this().
std::shared_ptr<RunLoop> RunLoop::make(std::thread::id thread) { return std::shared_ptr<RunLoop>(new RunLoop(thread)); }

RunLoop::~RunLoop()
{
    // Timers of a loop that is gone can never fire: say so through isValid().
    for (auto& [key, timer] : m_timers) {
        // Cleared first, as the timer no longer has a place in a schedule that unscheduleTimer
        // could look up.
        timer->m_scheduled = false;
        timer->invalidate();
    }
}

RunLoop& RunLoop::main()
{
    // The main loop may be asked for first by any thread, so it is made with a default thread id,
    // which matches no running thread. That is why isCurrent asks Thread::isMainThread() for this
    // loop instead of comparing ids.
    static std::once_flag s_once;
    std::call_once(s_once, [] { mainLoopPointer() = make(std::thread::id()); });
    return *mainLoopPointer();
}

RunLoop& RunLoop::current() { return *currentShared(); }

std::shared_ptr<RunLoop> RunLoop::currentShared()
{
    if (Thread::isMainThread()) {
        // Makes sure the loop exists; mainLoopPointer() alone would give an empty pointer before
        // the first call of main().
        main();
        return mainLoopPointer();
    }
    if (!t_currentLoop)
        t_currentLoop = make(std::this_thread::get_id());
    return t_currentLoop;
}

bool RunLoop::isCurrent() const
{
    if (this == mainLoopPointer().get())
        return Thread::isMainThread();
    return std::this_thread::get_id() == m_thread;
}

void performOnMainThread(std::function<void()> task) { RunLoop::main().perform(std::move(task)); }

// The task runs in a later batch even when posted from a task of this loop, since runQueuedTasks
// works on a batch it has already taken out. An empty function is accepted, skipped when its turn
// comes, and still counted as work done.
void RunLoop::perform(std::function<void()> task)
{
    DEBUG_ASSERT_INVARIANTS();
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        // Changed under the same lock that waitForWork holds when it reads the serial, so a post
        // cannot slip in unnoticed between its check for work and its wait.
        ++m_wakeSerial;
    }
    m_wake.notify_all();
    wakeExternally();
}

// Passing an empty function removes the handler. Since wakeExternally calls the handler under
// m_wakeUpMutex, the old one is neither running nor called again once the exchange is done.
void RunLoop::setExternalWakeUp(std::function<void()> wake)
{
    std::function<void()> previous;
    {
        std::lock_guard lock(m_wakeUpMutex);
        previous = std::exchange(m_externalWakeUp, std::move(wake));
        m_hasExternalWakeUp.store(static_cast<bool>(m_externalWakeUp), std::memory_order_release);
    }
    // The old handler goes with the lock released: its destructor may run arbitrary code.
}

void RunLoop::wakeExternally()
{
    // The flag spares posts the mutex while no handler is set. A post from the loop's own thread
    // needs no wake-up, because that thread is awake.
    if (!m_hasExternalWakeUp.load(std::memory_order_acquire) || isCurrent())
        return;
    // Held during the call, so the handler must not do anything that takes m_wakeUpMutex again,
    // such as replacing itself.
    std::lock_guard lock(m_wakeUpMutex);
    if (m_externalWakeUp)
        m_externalWakeUp();
}

std::shared_ptr<Timer> RunLoop::performAfter(double delaySeconds, std::function<void()> task)
{
    return performAfter(delaySeconds, nullptr, std::move(task));
}

// A one-shot timer; a negative delay counts as zero. The target serves only as a tag that
// cancelPerforms compares by address. The overload without a target stores null, which
// cancelPerforms refuses to match, so such a timer can be cancelled only through the returned
// pointer.
std::shared_ptr<Timer> RunLoop::performAfter(double delaySeconds, const void* target, std::function<void()> task)
{
    DEBUG_ASSERT_INVARIANTS();
    auto timer
        = std::make_shared<Timer>(Timer::Private {}, std::max(delaySeconds, 0.0), false, [task = std::move(task)](Timer&) { task(); });
    timer->m_target = target;
    scheduleTimer(timer, Clock::monotonic() + std::max(delaySeconds, 0.0));
    return timer;
}

std::size_t RunLoop::cancelPerforms(const void* target)
{
    DEBUG_ASSERT_INVARIANTS();
    std::vector<std::shared_ptr<Timer>> cancelled;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_timers.begin(); it != m_timers.end();) {
            if (target && it->second->m_target == target) {
                it->second->m_scheduled = false;
                cancelled.push_back(std::move(it->second));
                it = m_timers.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Invalidate with the lock released: dropping a callback may run arbitrary destructors.
    for (auto& timer : cancelled)
        timer->invalidate();
    return cancelled.size();
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer)
{
    DEBUG_ASSERT_INVARIANTS();
    if (timer)
        scheduleTimer(timer, timer->m_fireTime.load(std::memory_order_acquire));
}

// Puts the timer into the schedule, or moves it if it is already there; an invalid timer is
// ignored. Locks are taken in the order m_mutex, then the timer's m_callbackMutex, as in
// assertInvariants; taking them the other way round elsewhere could deadlock.
void RunLoop::scheduleTimer(const std::shared_ptr<Timer>& timer, double fireTime)
{
    // Lives outside the locked block, so the reference taken from the old map entry is dropped
    // after the lock is released.
    std::shared_ptr<Timer> previousOwner;
    {
        std::lock_guard lock(m_mutex);
        if (!timer->isValid())
            return;
        {
            std::lock_guard timerLock(timer->m_callbackMutex);
            auto previousLoop = timer->m_loop.lock();
            VERIFY(!previousLoop || previousLoop.get() == this, "a timer is scheduled on two run loops");
            timer->m_loop = weak_from_this();
        }
        if (timer->m_scheduled) {
            // Needs the old key, so this has to happen before m_keyTime and m_keySerial are
            // overwritten below; otherwise the old entry would stay behind under a key no longer
            // known.
            auto it = m_timers.find(TimerKey { timer->m_keyTime, timer->m_keySerial });
            if (it != m_timers.end()) {
                previousOwner = std::move(it->second);
                m_timers.erase(it);
            }
        }
        timer->m_keyTime = fireTime;
        // The fresh serial keeps keys unique: two timers with the same fire time both get a place,
        // where a map would drop the second of two equal keys.
        timer->m_keySerial = m_nextSerial++;
        timer->m_fireTime.store(fireTime, std::memory_order_release);
        timer->m_scheduled = true;
        m_timers.emplace(TimerKey { fireTime, timer->m_keySerial }, timer);
        ++m_wakeSerial;
    }
    m_wake.notify_all();
    wakeExternally();
}

void RunLoop::unscheduleTimer(Timer& timer)
{
    // Declared before the lock, so it is destroyed after the lock is released.
    std::shared_ptr<Timer> removed;
    std::lock_guard lock(m_mutex);
    if (!timer.m_scheduled)
        return;
    auto it = m_timers.find(TimerKey { timer.m_keyTime, timer.m_keySerial });
    if (it != m_timers.end()) {
        // The map's reference must not be the last one while the lock is held (~Timer runs
        // user destructors); the caller holds one, so moving it out here is enough.
        removed = std::move(it->second);
        m_timers.erase(it);
    }
    timer.m_scheduled = false;
}

// Takes the whole queue in one swap and runs it unlocked, in the order posted. Tasks added
// meanwhile go to m_tasks and wait for the next call, so a task that reposts itself cannot keep
// this loop from ending. Tasks already in the batch are out of reach of pendingTaskCount and
// discardPendingWork.
std::size_t RunLoop::runQueuedTasks()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_tasks);
    }
    std::size_t count = 0;
    while (!batch.empty()) {
        auto task = std::move(batch.front());
        batch.pop_front();
        if (task)
            task();
        ++count;
    }
    return count;
}

// Fires at most one timer, the earliest whose time is not after the limit, and says whether one
// fired. Invalid timers met on the way are removed without counting. A one-shot timer is
// invalidated after its callback, a repeating one is scheduled again.
bool RunLoop::fireNextTimerDueBy(double limit)
{
    std::shared_ptr<Timer> timer;
    double fireTime = 0;
    {
        std::lock_guard lock(m_mutex);
        while (!m_timers.empty()) {
            auto it = m_timers.begin();
            if (it->first.fireTime > limit)
                return false;
            auto candidate = std::move(it->second);
            fireTime = it->first.fireTime;
            m_timers.erase(it);
            // Cleared before the callback runs, so that finding it set afterwards means the timer
            // was scheduled again in the meantime. That new time is then kept instead of the one
            // computed from the interval.
            candidate->m_scheduled = false;
            if (candidate->isValid()) {
                timer = std::move(candidate);
                break;
            }
        }
    }
    if (!timer)
        return false;

    // The virtual clock shows the timer's own fire time while it fires.
    if (Clock::isVirtual())
        Clock::advanceVirtualTo(fireTime);

    timer->runCallback();

    bool rescheduledByCallback;
    {
        std::lock_guard lock(m_mutex);
        rescheduledByCallback = timer->m_scheduled;
    }
    if (rescheduledByCallback || !timer->isValid())
        return true;
    if (!timer->m_repeats) {
        timer->invalidate();
        return true;
    }
    // Next firing: one interval after this one's time, skipping intervals already past.
    double interval = timer->m_interval;
    double now = Clock::monotonic();
    double next = fireTime + interval;
    // With fireTime 10, interval 2 and now 15, next starts at 12 and becomes 12 + 2 * ceil(3 / 2)
    // = 16, still in step with the original times. With now 14 the result is 14 itself, which is
    // not in the future, so the step below makes it 16.
    if (next <= now)
        next += interval * std::ceil((now - next) / interval);
    if (next <= now)
        next += interval;
    scheduleTimer(timer, next);
    return true;
}

std::size_t RunLoop::fireDueTimers()
{
    // Only what is due at the start of the turn: a timer rescheduled into the past by a slow
    // callback waits for the next turn rather than starving the tasks.
    double limit = Clock::monotonic();
    std::size_t count = 0;
    while (fireNextTimerDueBy(limit))
        ++count;
    return count;
}

// Reads and clears the request in one step, so one stop() ends one run.
bool RunLoop::consumeStop()
{
    std::lock_guard lock(m_mutex);
    bool stop = m_stopRequested;
    m_stopRequested = false;
    return stop;
}

// Sleeps until something is posted, scheduled or stopped, the first timer is due, or the time is
// up. It does no work and gives no reason for returning; runOnce simply looks for work again. With
// a limit of 3600 and a timer due in 2 seconds it waits 2 seconds, or 0.005 on the virtual clock.
void RunLoop::waitForWork(double maxWaitSeconds)
{
    std::unique_lock lock(m_mutex);
    if (!m_tasks.empty() || m_stopRequested || maxWaitSeconds <= 0)
        return;
    double wait = maxWaitSeconds;
    bool virtualClock = Clock::isVirtual();
    double now = Clock::monotonic();
    if (!m_timers.empty()) {
        double untilTimer = m_timers.begin()->first.fireTime - now;
        if (untilTimer <= 0)
            return;
        // A virtual timer falls due only when someone moves the clock, which may happen on
        // another thread without a word to this loop: look again soon.
        wait = virtualClock ? std::min(wait, kVirtualClockPollSeconds) : std::min(wait, untilTimer);
    }
    std::uint64_t serial = m_wakeSerial;
    // The predicate filters out spurious wake-ups: only a changed serial or a stop request ends
    // the wait early.
    m_wake.wait_for(lock, std::chrono::duration<double>(wait), [&] { return m_wakeSerial != serial || m_stopRequested; });
}

// Runs one turn and returns whether it did anything. The wait is used only when the first pass
// found nothing, and a limit of zero or less makes it a plain poll.
bool RunLoop::runOnce(double maxWaitSeconds)
{
    DEBUG_ASSERT_INVARIANTS();
    ++m_runDepth;
    std::size_t done = runQueuedTasks();
    done += fireDueTimers();
    if (done == 0) {
        waitForWork(maxWaitSeconds);
        done += runQueuedTasks();
        done += fireDueTimers();
    }
    if (done > 0)
        notifyTurnObservers();
    --m_runDepth;
    return done > 0;
}

RunLoop::ObserverToken RunLoop::addTurnObserver(std::function<void()> observer)
{
    std::lock_guard lock(m_mutex);
    auto id = m_nextObserverId++;
    // Held by shared_ptr so that notifyTurnObservers can keep a callable alive while it runs, even
    // if the observer removes itself.
    m_turnObservers.emplace_back(id, std::make_shared<std::function<void()>>(std::move(observer)));
    return ObserverToken(weak_from_this(), id);
}

// Works on a snapshot, so observers may add or remove observers freely. One added during the pass
// is first called after a later turn.
void RunLoop::notifyTurnObservers()
{
    std::vector<std::shared_ptr<std::function<void()>>> observers;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [id, observer] : m_turnObservers)
            observers.push_back(observer);
    }
    for (auto& observer : observers) {
        // Skip one removed by an earlier observer of this same turn.
        bool present;
        {
            std::lock_guard lock(m_mutex);
            present = std::any_of(m_turnObservers.begin(), m_turnObservers.end(), [&](auto& entry) { return entry.second == observer; });
        }
        if (present)
            (*observer)();
    }
}

RunLoop::ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : m_loop(std::move(other.m_loop))
    , m_id(std::exchange(other.m_id, 0))
{ }

RunLoop::ObserverToken& RunLoop::ObserverToken::operator=(ObserverToken&& other) noexcept
{
    if (this != &other) {
        // Ends the registration this token already holds; without the self-assignment check,
        // assigning a token to itself would remove its own observer.
        reset();
        m_loop = std::move(other.m_loop);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

// Does nothing for a moved-from token, whose id is 0, or when the loop is gone.
void RunLoop::ObserverToken::reset()
{
    auto loop = m_loop.lock();
    m_loop.reset();
    if (!loop || m_id == 0)
        return;
    // Destruction runs in reverse order: first the lock is released, then the observer goes, then
    // the loop reference. The observer's destructor thus runs unlocked, and the mutex outlives its
    // lock even if this was the last reference to the loop.
    std::shared_ptr<std::function<void()>> removed;
    std::lock_guard lock(loop->m_mutex);
    auto it = std::find_if(loop->m_turnObservers.begin(), loop->m_turnObservers.end(), [&](auto& entry) { return entry.first == m_id; });
    if (it != loop->m_turnObservers.end()) {
        removed = std::move(it->second);
        loop->m_turnObservers.erase(it);
    }
    m_id = 0;
}

// The request is checked between turns, so a turn under way is finished first, and a stop() made
// before run() makes it return without a turn.
void RunLoop::run()
{
    while (!consumeStop())
        runOnce(kIdleWaitSeconds);
}

void RunLoop::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
        ++m_wakeSerial;
    }
    m_wake.notify_all();
    wakeExternally();
}

// The result is the last answer of done(), which is asked once more on timeout or stop, so a
// condition met at the last moment still counts. With a timeout of zero no turn is run.
bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds)
{
    double deadline = steadySeconds() + timeoutSeconds;
    while (!done()) {
        double remaining = deadline - steadySeconds();
        if (remaining <= 0 || consumeStop())
            return done();
        // Short waits: done() may turn true through another thread without a post to this loop.
        runOnce(std::min(remaining, 0.01));
    }
    return true;
}

void RunLoop::runUntilDate(Date limit)
{
    // The wall-clock date is turned into a duration once, here. For a date in the past,
    // runForSeconds runs no turn, while advanceBy treats it as zero and still runs what is
    // pending.
    double seconds = limit.timeIntervalSinceReferenceDate() - Clock::now();
    if (Clock::isVirtual())
        advanceBy(seconds);
    else
        runForSeconds(seconds);
}

void RunLoop::runForSeconds(double seconds)
{
    // On the monotonic clock: a wall clock that jumps meanwhile neither ends nor stretches the run.
    double deadline = Clock::monotonic() + seconds;
    while (!consumeStop()) {
        double remaining = deadline - Clock::monotonic();
        if (remaining <= 0)
            break;
        runOnce(remaining);
    }
}

// With the virtual clock at 100 and a timer repeating every 2 from 102, advanceBy(5) fires it at
// 102 and 104 and leaves the clock at 105. Stop requests are not looked at on this path and stay
// set for the next run.
void RunLoop::advanceBy(double seconds)
{
    DEBUG_ASSERT_INVARIANTS();
    if (!Clock::isVirtual()) {
        runForSeconds(seconds);
        return;
    }
    ++m_runDepth;
    double target = Clock::monotonic() + std::max(seconds, 0.0);
    runPending();
    for (;;) {
        double next;
        {
            std::lock_guard lock(m_mutex);
            // Skips invalid timers, so the clock does not halt at the time of one that will not
            // fire.
            auto it = std::find_if(m_timers.begin(), m_timers.end(), [](auto& entry) { return entry.second->isValid(); });
            if (it == m_timers.end() || it->first.fireTime > target)
                break;
            next = it->first.fireTime;
        }
        Clock::advanceVirtualTo(next);
        if (fireNextTimerDueBy(next))
            notifyTurnObservers();
        // Runs what the callback posted, and other timers due at this same time, before the clock
        // moves on.
        runPending();
    }
    Clock::advanceVirtualTo(target);
    runPending();
    --m_runDepth;
}

// Repeats turns without waiting until one finds nothing to do, so work posted by work is run as
// well.
void RunLoop::runPending()
{
    ++m_runDepth;
    int turn = 0;
    for (; turn < kMaxPendingTurns; ++turn) {
        std::size_t done = runQueuedTasks();
        done += fireDueTimers();
        if (done == 0)
            break;
        notifyTurnObservers();
    }
    if (turn == kMaxPendingTurns)
        log("RunLoop: tasks keep posting tasks; runPending stopped after %d turns", kMaxPendingTurns);
    --m_runDepth;
}

std::size_t RunLoop::pendingTaskCount() const
{
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

// Invalid timers can remain in the map until they reach the front, so they are left out of the
// count.
std::size_t RunLoop::scheduledTimerCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_timers.begin(), m_timers.end(), [](auto& entry) { return entry.second->isValid(); }));
}

Date RunLoop::nextTimerDate() const
{
    std::lock_guard lock(m_mutex);
    for (auto& [key, timer] : m_timers) {
        // Fire times are monotonic, so the time left is added to the wall clock: a key of 120 with
        // the monotonic clock at 100 gives a date 20 seconds from now.
        if (timer->isValid())
            return Date(Clock::now() + (key.fireTime - Clock::monotonic()));
    }
    return Date::distantFuture();
}

// Drops queued tasks, timers and a pending stop request; turn observers stay registered. The
// contents are swapped into locals so that callbacks and whatever they own are destroyed with the
// lock released.
void RunLoop::discardPendingWork()
{
    DEBUG_ASSERT_INVARIANTS();
    std::deque<std::function<void()>> tasks;
    std::map<TimerKey, std::shared_ptr<Timer>> timers;
    {
        std::lock_guard lock(m_mutex);
        tasks.swap(m_tasks);
        timers.swap(m_timers);
        m_stopRequested = false;
        for (auto& [key, timer] : timers)
            timer->m_scheduled = false;
    }
    for (auto& [key, timer] : timers)
        timer->invalidate();
}

// Takes m_mutex itself, so it is called before a method locks, not inside the locked part.
void RunLoop::assertInvariants() const
{
    std::lock_guard lock(m_mutex);
    for (auto& [key, timer] : m_timers) {
        VERIFY(timer, "empty timer slot");
        VERIFY(timer->m_scheduled, "a timer in the schedule is not marked scheduled");
        VERIFY(timer->m_keyTime == key.fireTime && timer->m_keySerial == key.serial,
            "a timer's key does not match its place in the schedule");
        std::lock_guard timerLock(timer->m_callbackMutex);
        VERIFY(timer->m_loop.lock().get() == this, "a scheduled timer points at another loop");
    }
}

} // namespace ns
