#pragma once

#include <foundation/RunLoop.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ns {

// Work that runs off the main thread and answers on it: the one way the application starts a
// piece of background work (a search, a report's detail, an export, a backup, a currency filter,
// a migration, the recurring worker). The exceptions are the telemetry client's serial queues
// and its jobs on a global queue (ns::DispatchQueue); those jobs of the shared pool, which no
// task owns, are counted with the tasks, so one count says whether anything runs in the
// background, and quitting waits on it.
//
// Terms
//   task     one start() or run(): `work` runs on a thread of its own named `name`
//            (Where::OwnThread) or as a job of the shared pool (Where::Pool); start()'s `deliver`
//            gets its answer on the main run loop.
//   target   the object the answer is for (a controller). Held weakly: a task never keeps its
//            target alive, and an answer for a target that is gone is dropped.
//   slot     a TaskSlot, a member of the target: the newest task started through it is the only
//            one whose answer is delivered (a new search replaces the one still running).
//   token    what `work` gets to ask whether its answer is still wanted. A slot cancels the token
//            of the task it replaces; cancelAll() cancels every running task's token. Long work
//            asks between its steps and stops early, leaving nothing half written; work deep
//            inside a task with no token handed to it asks currentTaskCancelled().
//   count    work in flight: every task from start()/run() until its closure is destroyed, and
//            every pool job from submit until its closure is destroyed (ThreadPool counts its
//            jobs here; a pool task is one job, counted once, by launch() as it registers the
//            task's token, under the same hold of the lock, before the pool gets it).
//
// Invariants
//   1. waitForAll() returns once the count is 0; since a task or job leaves the count only after
//      its work returned and its captures are gone, an answer it posted is already queued on the
//      main loop when the count drops. waitForAll() is woken by a condition variable, never by
//      polling; the headless host's drain and settle and the tests' waitForBackgroundWork read
//      the same count, but they run the main loop meanwhile, so they look at it every 10 ms.
//   2. `deliver` runs on the main thread, at most once, only while the target lives, the token is
//      not cancelled and, for a slot's task, its ticket is still the slot's newest.
//   3. `work` runs without the target: it gets only what the caller captured. Work that reads
//      the store makes its own worker context and ends it before it returns.
//   4. After cancelAll(), until reopen(), every task is born cancelled: its work still runs (it
//      is counted, and may have cleanup to do) but sees a cancelled token and answers nobody.
//
// The quit (ui::Application::terminate): cancelAll(), then a wait on the count, then the delegate
// closes the store; then reopen(), the will-terminate notification (whose observers may start
// work of their own: the telemetry client's session end) and a wait for that work. Both waits
// share one bound, kTerminationWaitSeconds, so work that waits on the main thread or ignores its
// token cannot hold the quit for ever; work that checks its token ends at its next step. The quit
// ends at the last wait: cancelAll() again (work started later is born cancelled) and what is
// still queued on the main loop (answers of tasks that ended before the quit, whose tokens
// cancelAll() no longer reached; what work posted as it ended) is dropped unrun.
class BackgroundTask {
public:
    enum class Where { OwnThread, Pool };

    class Token {
    public:
        [[nodiscard]] bool isCancelled() const { return m_cancelled->load(std::memory_order_acquire); }
        // Tells the task's work that it may stop; an answer not yet delivered is dropped. Any thread.
        void cancel() const;
        // Blocks until the token is cancelled or limitSeconds (real time) have passed; true when
        // cancelled. For work that waits for something the quit or a newer task ends.
        [[nodiscard]] bool waitForCancellation(double limitSeconds) const;

    private:
        friend class BackgroundTask;
        template<class Target>
        friend class TaskSlot;
        std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    };

    // Runs `work` in the background and hands what it returns to `deliver(target, answer)` on the
    // main thread (invariant 2). Any thread may start a task.
    template<class Target, class Work, class Deliver>
    static Token start(std::string name, const std::shared_ptr<Target>& target, Work work, Deliver deliver, Where where = Where::OwnThread)
    {
        Token token;
        launch(std::move(name), where, token,
            [weak = std::weak_ptr<Target>(target), token, work = std::move(work), deliver = std::move(deliver)]() mutable {
                auto answer = work(token);
                if (token.isCancelled())
                    return;
                performOnMainThread([weak = std::move(weak), token, deliver = std::move(deliver), answer = std::move(answer)]() mutable {
                    auto strong = weak.lock();
                    if (strong && !token.isCancelled())
                        deliver(*strong, std::move(answer));
                });
            });
        return token;
    }

    // Runs `work` in the background with no answer (a copy of a file, a write that must not wait
    // for the user). It is still waited for at quit.
    static void run(std::string name, std::function<void()> work, Where where = Where::OwnThread);
    // The same for work that can stop early (between two uploads, say): it polls the token it
    // gets, which the returned token cancels.
    static Token run(std::string name, std::function<void(const Token&)> work, Where where = Where::OwnThread);

    // Whether the task whose work runs on the calling thread has been cancelled; false off a
    // task (the main thread, a queue's job). For long work deep inside a task's work (a
    // deletion, a parse) that has no token handed to it: it asks between its steps.
    [[nodiscard]] static bool currentTaskCancelled();

    // Work in flight: tasks and pool jobs started and not yet over (invariant 1). Any thread.
    [[nodiscard]] static std::size_t runningCount();
    // Blocks the calling thread until nothing is in flight or limitSeconds have passed (real time:
    // quitting must not hang on work that waits for the main thread). True when nothing is.
    [[nodiscard]] static bool waitForAll(double limitSeconds);

    // Cancels the token of every running task, and makes every task started from now on born
    // cancelled (invariant 4). The quit's first step. Any thread.
    static void cancelAll();
    // Undoes cancelAll() for tasks started from now on: an application launched again in the same
    // process (tests, the benchmarks) starts its work normally.
    static void reopen();

private:
    friend class ThreadPool;
    friend class BackgroundTaskTestAccess;
    // Registers the task's token, cancelled when cancelAll() came first (invariant 4), counts
    // the task and starts it.
    static void launch(std::string name, Where where, const Token& token, std::function<void()> body);
    // Called by launch() once the task's token is registered, before the task is handed to its
    // thread or the pool (unset but in tests, which quit there: the task must be counted by then).
    using RegisteredObserver = void (*)();
    static inline std::atomic<RegisteredObserver> s_registeredObserver { nullptr };
    // The count, for the pool's jobs.
    static void workBegan();
    static void workEnded();
};

// The newest-ticket-wins slot of one kind of task on one target (see BackgroundTask). A member of
// the target, used on the main thread only; destroying it cancels the task it holds.
template<class Target>
class TaskSlot {
public:
    TaskSlot() = default;
    TaskSlot(const TaskSlot&) = delete;
    TaskSlot& operator=(const TaskSlot&) = delete;
    ~TaskSlot() { cancel(); }

    // Cancels the slot's running task, if any, and starts this one in its place.
    template<class Work, class Deliver>
    void start(std::string name, const std::shared_ptr<Target>& target, Work work, Deliver deliver,
        BackgroundTask::Where where = BackgroundTask::Where::OwnThread)
    {
        cancel();
        std::uint64_t ticket = ++m_ticket;
        m_busy = true;
        m_token = BackgroundTask::start(
            std::move(name), target, std::move(work),
            [this, ticket, deliver = std::move(deliver)](Target& strong, auto&& answer) mutable {
                // The slot lives in the target, which the task found alive on the main thread.
                if (ticket != m_ticket)
                    return;
                m_busy = false;
                deliver(strong, std::forward<decltype(answer)>(answer));
            },
            where);
    }

    // Drops the answer of the running task and tells its work to stop. Main thread.
    void cancel()
    {
        if (m_token)
            m_token->cancel();
        m_token.reset();
        ++m_ticket;
        m_busy = false;
    }

    // A task was started and its answer has neither arrived nor been cancelled.
    [[nodiscard]] bool isBusy() const { return m_busy; }
    // Changes at every start and cancel. What an answer sets off after its delivery (an
    // animation's end, say) compares it with the ticket it saw to know it is still the newest.
    [[nodiscard]] std::uint64_t ticket() const { return m_ticket; }

private:
    std::uint64_t m_ticket = 0;
    bool m_busy = false;
    std::optional<BackgroundTask::Token> m_token;
};

} // namespace ns
