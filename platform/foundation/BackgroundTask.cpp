#include <foundation/BackgroundTask.h>

#include <foundation/Thread.h>
#include <foundation/ThreadPool.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace ns {

namespace {

// The count, the running tasks' cancel flags and their lock are never destroyed: a task may end
// while `exit` runs the static destructors.
struct InFlight {
    std::mutex mutex;
    std::condition_variable idle;
    std::condition_variable cancelled; // a token was cancelled
    std::size_t count = 0;
    std::multiset<std::shared_ptr<std::atomic<bool>>> tokens;
    bool closed = false; // cancelAll() without reopen()
};

InFlight& inFlight()
{
    static auto* s_inFlight = new InFlight();
    return *s_inFlight;
}

// The cancel flag of the task whose work runs on this thread, for work that asks from deep
// inside (a deletion, a parse) without a token handed down to it.
thread_local const std::atomic<bool>* t_currentFlag = nullptr;

} // namespace

bool BackgroundTask::currentTaskCancelled() { return t_currentFlag && t_currentFlag->load(std::memory_order_acquire); }

void BackgroundTask::workBegan()
{
    auto& state = inFlight();
    std::lock_guard lock(state.mutex);
    ++state.count;
}

void BackgroundTask::workEnded()
{
    auto& state = inFlight();
    std::lock_guard lock(state.mutex);
    if (--state.count == 0)
        state.idle.notify_all();
}

void BackgroundTask::launch(std::string name, Where where, const Token& token, std::function<void()> body)
{
    auto& state = inFlight();
    {
        // Born cancelled and registered under one hold of the lock: a cancelAll() from another
        // thread comes either before (the task is born cancelled) or after (it finds the token).
        std::lock_guard lock(state.mutex);
        if (state.closed)
            token.m_cancelled->store(true, std::memory_order_release);
        state.tokens.insert(token.m_cancelled);
        // Counted here, whether it runs on a thread of its own or as the pool's job (which the
        // pool then does not count again): a quit that finds the token finds the task counted.
        ++state.count;
    }
    if (auto observer = s_registeredObserver.load())
        observer();
    auto wrapped = [body = std::move(body), flag = token.m_cancelled, where]() mutable {
        const auto* outer = t_currentFlag;
        t_currentFlag = flag.get();
        body();
        t_currentFlag = outer;
        // Drop the closure (and what it captured, a worker context's last reference among it)
        // before the count says the task is over.
        body = nullptr;
        auto& state = inFlight();
        std::lock_guard lock(state.mutex);
        state.tokens.erase(state.tokens.find(flag));
        if (where == Where::OwnThread && --state.count == 0)
            state.idle.notify_all();
    };
    if (where == Where::Pool)
        ThreadPool::shared().submitCounted(1, std::move(wrapped));
    else
        Thread::detach(std::move(name), std::move(wrapped));
}

void BackgroundTask::run(std::string name, std::function<void()> work, Where where)
{
    launch(std::move(name), where, Token(), std::move(work));
}

BackgroundTask::Token BackgroundTask::run(std::string name, std::function<void(const Token&)> work, Where where)
{
    Token token;
    launch(std::move(name), where, token, [token, work = std::move(work)] { work(token); });
    return token;
}

std::size_t BackgroundTask::runningCount()
{
    auto& state = inFlight();
    std::lock_guard lock(state.mutex);
    return state.count;
}

bool BackgroundTask::waitForAll(double limitSeconds)
{
    auto& state = inFlight();
    std::unique_lock lock(state.mutex);
    return state.idle.wait_for(lock, std::chrono::duration<double>(limitSeconds), [&] { return state.count == 0; });
}

void BackgroundTask::cancelAll()
{
    auto& state = inFlight();
    std::lock_guard lock(state.mutex);
    state.closed = true;
    for (const auto& flag : state.tokens)
        flag->store(true, std::memory_order_release);
    state.cancelled.notify_all();
}

void BackgroundTask::Token::cancel() const
{
    auto& state = inFlight();
    std::lock_guard lock(state.mutex);
    m_cancelled->store(true, std::memory_order_release);
    state.cancelled.notify_all();
}

bool BackgroundTask::Token::waitForCancellation(double limitSeconds) const
{
    auto& state = inFlight();
    std::unique_lock lock(state.mutex);
    return state.cancelled.wait_for(lock, std::chrono::duration<double>(limitSeconds), [this] { return isCancelled(); });
}

void BackgroundTask::reopen()
{
    auto& state = inFlight();
    std::lock_guard lock(state.mutex);
    state.closed = false;
}

} // namespace ns
