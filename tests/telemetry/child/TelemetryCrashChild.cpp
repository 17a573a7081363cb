// A process for the telemetry tests, run in the home that the test gave it (ULVENKA_HOME):
//   segv | abort | exception          crash capture alone, then that crash
//   session <name> <count>            take off, one session with <count> checkpoints, wait
//                                     until every upload has been answered, exit
//   launch-session <name> <count>     the application's launch takes off (still inactive), then
//                                     activation, <count> checkpoints, resignation; as session
//   active-session <name> <count>     take off after the application became active; the same;
//                                     exit 6 when no update prompt presenter was installed
//   quit <name> <count>               as launch-session, then the application's quit, and the
//                                     process ends as the program does (returning from main)
//   takeoff-segv                      take off, start a session, log, then SIGSEGV
//   two-threads                       two threads take SIGSEGV at the same moment
//   previous-abort                    another SIGABRT handler first, two installations, abort
//   sigpipe-ignored                   SIGPIPE ignored before installation; exit 0 if it still is
#include <foundation/BackgroundTask.h>
#include <foundation/Thread.h>
#include <telemetry/TFAppUpdater.h>
#include <telemetry/TFCrashReporter.h>
#include <telemetry/TFLogManager.h>
#include <telemetry/TestFlight.h>
#include <telemetry/TestFlightQueue.h>

#include <foundation/NotificationCenter.h>
#include <uikit/Application.h>
#include <uikit/ApplicationDelegate.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

extern "C" {

// Exported (linked with -rdynamic) and kept out of line, so the report must name them.
__attribute__((noinline)) void tf_child_fault_segv()
{
    // Not the null address: the sanitizers would report a null store before it happened.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}

__attribute__((noinline)) void tf_child_abort() { std::abort(); }

__attribute__((noinline)) void tf_child_throw() { throw std::runtime_error("the ledger does not balance"); }
}

namespace {

std::atomic<int> s_ready { 0 };

void previousAbortHandler(int)
{
    // Another component's handler: leaves a trace that it ran (once per call).
    int fd = open(std::getenv("TELEMETRY_CHILD_MARKER"), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        ssize_t ignored = write(fd, "x", 1);
        (void)ignored;
        close(fd);
    }
}

// The application's launch as the shell does it: take-off from the delegate's launch call.
class TakeOffAtLaunch : public ui::ApplicationDelegate {
public:
    explicit TakeOffAtLaunch(std::string token)
        : m_token(std::move(token))
    { }
    bool applicationDidFinishLaunchingWithOptions(ui::Application&, const ns::Value&) override
    {
        TestFlight::takeOff(m_token);
        return true;
    }

private:
    std::string m_token;
};

// Waits until every upload has been answered: the session end's flush and the uploads it starts
// are background tasks, each counted until its answer has been acted on.
bool waitForUploads()
{
    bool idle = ns::BackgroundTask::waitForAll(20);
    std::fflush(nullptr);
    return idle;
}

} // namespace

// Recurses until the thread's stack runs out; the volatile buffer keeps each frame real.
volatile bool s_keepRecursing = true;

[[gnu::noinline]] int tf_child_overflow(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (!s_keepRecursing)
        return frame[0];
    return tf_child_overflow(depth + 1) + frame[0];
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string mode = argv[1];
    TFLogManager::sharedManager().setLogToConsole(false);
    const char* token = std::getenv("TELEMETRY_CHILD_TOKEN");
    auto& center = ns::NotificationCenter::defaultCenter();
    if (mode == "session" && argc >= 4 && token) {
        TestFlight::takeOff(token);
        center.post("UIApplicationDidBecomeActiveNotification");
        for (int i = 1; i <= std::atoi(argv[3]); ++i)
            TestFlight::passCheckpoint(std::string(argv[2]) + "-" + std::to_string(i));
        center.post("UIApplicationWillResignActiveNotification");
        _exit(waitForUploads() ? 0 : 4);
    }
    if ((mode == "launch-session" || mode == "active-session") && argc >= 4 && token) {
        auto& app = ui::Application::sharedApplication();
        if (mode == "launch-session") {
            app.setDelegate(std::make_shared<TakeOffAtLaunch>(token));
            app.launch();
        } else {
            app.launch();
            TestFlight::takeOff(token);
        }
        bool presenter = TFAppUpdater::presenter() != nullptr;
        for (int i = 1; i <= std::atoi(argv[3]); ++i)
            TestFlight::passCheckpoint(std::string(argv[2]) + "-" + std::to_string(i));
        app.resignActive();
        bool idle = waitForUploads();
        _exit(!idle ? 4 : presenter ? 0 : 6);
    }
    if (mode == "quit" && argc >= 4 && token) {
        // No wait of our own: what reaches the service before the process is gone is what the
        // quit itself waited for.
        auto& app = ui::Application::sharedApplication();
        app.setDelegate(std::make_shared<TakeOffAtLaunch>(token));
        app.launch();
        for (int i = 1; i <= std::atoi(argv[3]); ++i)
            TestFlight::passCheckpoint(std::string(argv[2]) + "-" + std::to_string(i));
        app.terminate();
        return 0;
    }
    if (mode == "takeoff-segv" && token) {
        TestFlight::takeOff(token);
        center.post("UIApplicationDidBecomeActiveNotification");
        TestFlight::passCheckpoint("before the crash");
        tf_dispatch_sync([] {});
        TFLog("the last line before the crash");
        tf_child_fault_segv();
        return 3;
    }
    if (mode == "sigpipe-ignored") {
        std::signal(SIGPIPE, SIG_IGN);
        TFInstallCrashHandlers();
        struct sigaction now { };
        sigaction(SIGPIPE, nullptr, &now);
        return (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) ? 0 : 5;
    }
    if (mode == "previous-abort") {
        std::signal(SIGABRT, previousAbortHandler);
        TFInstallCrashHandlers();
        TFInstallCrashHandlers();
        tf_child_abort();
    }
    if (mode == "two-threads") {
        TFInstallCrashHandlers();
        auto body = [] {
            TFInstallAlternateSignalStack();
            s_ready.fetch_add(1);
            while (s_ready.load() < 2) { }
            tf_child_fault_segv();
        };
        std::thread a(body);
        std::thread b(body);
        a.join();
        b.join();
        return 3;
    }
    if (mode == "worker-overflow") {
        // A stack overflow on a thread the application started after the handlers went in: only
        // an alternate signal stack on that thread lets the handler run at all.
        TFInstallCrashHandlers();
        ns::Thread::detach("Overflow", [] { tf_child_overflow(0); });
        for (;;)
            pause();
    }
    TFInstallCrashHandlers();
    if (token)
        TFCreateCrashSocket(tf_write_app_token_digest(token));
    if (mode == "segv")
        tf_child_fault_segv();
    else if (mode == "abort")
        tf_child_abort();
    else if (mode == "exception")
        tf_child_throw();
    return 3;
}
