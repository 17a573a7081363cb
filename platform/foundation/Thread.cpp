#include <foundation/Thread.h>

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ns {

namespace {

// Static initialisation runs on the process's first thread, which is the main thread unless
// the process entry says otherwise.
const std::thread::id s_initialThread = std::this_thread::get_id();
std::atomic<bool> s_mainMarked { false };
std::thread::id s_markedMainThread;
thread_local std::string t_name;

// Linux keeps 15 bytes of a thread name; cut at a character boundary so the OS sees valid UTF-8.
std::string osThreadName(const std::string& name)
{
    constexpr std::size_t kMaxBytes = 15;
    if (name.size() <= kMaxBytes)
        return name;
    std::size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

void nameCurrentThread(std::string name)
{
    pthread_setname_np(pthread_self(), osThreadName(name).c_str());
    t_name = std::move(name);
}

// The hooks and their lock are never destroyed: a thread of the pool may start while `exit`
// runs the static destructors, and it must still find both whole.
std::mutex& startHooksMutex()
{
    static auto* s_mutex = new std::mutex();
    return *s_mutex;
}

std::vector<std::function<void()>>& startHooks()
{
    static auto* s_hooks = new std::vector<std::function<void()>>();
    return *s_hooks;
}

} // namespace

void Thread::addStartHook(std::function<void()> hook)
{
    std::lock_guard lock(startHooksMutex());
    startHooks().push_back(std::move(hook));
}

void Thread::beginThread(std::string name)
{
    nameCurrentThread(std::move(name));
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(startHooksMutex());
        hooks = startHooks();
    }
    for (auto& hook : hooks)
        hook();
}

void Thread::detach(std::string name, std::function<void()> body)
{
    std::thread([name = std::move(name), body = std::move(body)]() mutable {
        beginThread(std::move(name));
        body();
    }).detach();
}

std::thread Thread::spawn(std::string name, std::function<void()> body)
{
    return std::thread([name = std::move(name), body = std::move(body)]() mutable {
        beginThread(std::move(name));
        body();
    });
}

bool Thread::isMainThread()
{
    auto self = std::this_thread::get_id();
    if (s_mainMarked.load(std::memory_order_acquire))
        return self == s_markedMainThread;
    return self == s_initialThread;
}

void Thread::markMainThread()
{
    s_markedMainThread = std::this_thread::get_id();
    s_mainMarked.store(true, std::memory_order_release);
}

std::string Thread::currentName()
{
    if (!t_name.empty())
        return t_name;
    if (isMainThread())
        return "main";
    char buffer[32] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) == 0)
        return buffer;
    return {};
}

void Thread::setCurrentName(std::string name) { nameCurrentThread(std::move(name)); }

std::uint64_t Thread::currentId() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

} // namespace ns
