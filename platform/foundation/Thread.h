#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace ns {

// Threads of the system. Background work runs on named threads (the name shows in the OS, e.g.
// in /proc/<pid>/task/<tid>/comm, top and gdb, cut to 15 bytes as Linux allows) and answers
// through the main run loop. The main thread is the process's first thread unless the process
// entry names another with markMainThread().
class Thread {
public:
    // Starts a thread that runs body and ends; nobody waits for it. Its run loop (if it made
    // one through RunLoop::current()) ends with it. Nothing counts it: the application and its
    // tests go through BackgroundTask (which uses it for Where::OwnThread), so that quitting and
    // every waiter see the work.
    static void detach(std::string name, std::function<void()> body);
    // The same, but the caller owns the thread and must join it: for long-lived threads that an
    // object owns and ends itself (the URL connection worker, the telemetry network thread, the
    // single-instance channel), not for one piece of work.
    [[nodiscard]] static std::thread spawn(std::string name, std::function<void()> body);

    [[nodiscard]] static bool isMainThread();
    // Makes the calling thread the main thread. Called once by the process entry, before any
    // other thread exists.
    static void markMainThread();

    // The calling thread's name as given to detach/spawn/setCurrentName (not cut), "main" for the
    // main thread when it was not named, else the OS name.
    [[nodiscard]] static std::string currentName();
    static void setCurrentName(std::string name);
    // The kernel's id of the calling thread (gettid), for logs.
    [[nodiscard]] static std::uint64_t currentId();

    // Registers a function that every thread the system starts from now on (detach, spawn, the
    // dispatch and operation queues' pool, the URL connection thread) runs first, before its
    // work. The crash reporter uses it to give each thread an alternate signal stack. Hooks
    // cannot be removed; they must be cheap and must not throw.
    static void addStartHook(std::function<void()> hook);
    // Names the calling thread and runs the start hooks: the first thing a thread the system
    // starts does. For threads made outside this class (the pool).
    static void beginThread(std::string name);
};

} // namespace ns
