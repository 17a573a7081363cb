#include <foundation/BackgroundTask.h>

#include <foundation/Thread.h>
#include <foundation/ThreadPool.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ns {

namespace {

// The count and its lock are never destroyed: a task may end while `exit` runs the static
// destructors.
struct Running {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t count = 0;
};

Running& running()
{
    static auto* s_running = new Running();
    return *s_running;
}

void taskBegan()
{
    auto& state = running();
    std::lock_guard lock(state.mutex);
    ++state.count;
}

void taskEnded()
{
    auto& state = running();
    std::lock_guard lock(state.mutex);
    if (--state.count == 0)
        state.idle.notify_all();
}

} // namespace

void BackgroundTask::launch(std::string name, Where where, std::function<void()> body)
{
    taskBegan();
    auto wrapped = [body = std::move(body)]() mutable {
        body();
        // Drop the closure (and what it captured, a worker context's last reference among it)
        // before the count says the task is over.
        body = nullptr;
        taskEnded();
    };
    if (where == Where::Pool)
        ThreadPool::shared().submit(1, std::move(wrapped));
    else
        Thread::detach(std::move(name), std::move(wrapped));
}

void BackgroundTask::run(std::string name, std::function<void()> work, Where where) { launch(std::move(name), where, std::move(work)); }

BackgroundTask::Token BackgroundTask::run(std::string name, std::function<void(const Token&)> work, Where where)
{
    Token token;
    launch(std::move(name), where, [token, work = std::move(work)] { work(token); });
    return token;
}

std::size_t BackgroundTask::runningCount()
{
    auto& state = running();
    std::lock_guard lock(state.mutex);
    return state.count;
}

bool BackgroundTask::waitForAll(double limitSeconds)
{
    auto& state = running();
    std::unique_lock lock(state.mutex);
    return state.idle.wait_for(lock, std::chrono::duration<double>(limitSeconds), [&] { return state.count == 0; });
}

} // namespace ns
