// The host's window test program: the RecordingApp in the real window, its log written to the
// file named by ULVENKA_TEST_LOG (the test that drives it through the X server reads it). With
// ULVENKA_TEST_BUSY=1 a background thread keeps posting answers to the main loop, one after the
// other, from the start to the end of the process (through the quit): work finishing on another
// thread while the window closes. With ULVENKA_TEST_SIGNAL_FROM_THREAD=1 the status bar is
// hidden (no clock to wake the window each minute) and, once the window waits idle in its poll
// for kIdleWaitSeconds or more, another thread takes a SIGTERM of its own and logs
// "signal taken by another thread": only the signal's wake-up can end that wait before its bound.

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

#include <foundation/RunLoop.h>
#include <host/ApplicationEntry.h>
#include <host/SdlHost.h>
#include <uikit/Application.h>

#include "RecordingApp.h"

namespace host {

// Tells the signal sender below when the window waits in its poll.
class SdlHostTestAccess {
public:
    static void observeWaits(SdlHost::WaitObserver observer) { SdlHost::s_waitObserver = observer; }
};

} // namespace host

namespace {

class BusyWorker {
public:
    BusyWorker()
        : m_thread([this] { work(); })
    { }
    ~BusyWorker()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->stopped = true;
        }
        m_state->changed.notify_all();
        m_thread.join();
    }
    BusyWorker(const BusyWorker&) = delete;
    BusyWorker& operator=(const BusyWorker&) = delete;

private:
    // Shared with the answers, which may outlive the worker in the main loop's queue.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool stopped { false };
        unsigned long answered { 0 };
    };

    void work()
    {
        auto state = m_state;
        std::unique_lock lock(state->mutex);
        while (!state->stopped) {
            unsigned long before = state->answered;
            lock.unlock();
            ns::performOnMainThread([state] {
                {
                    std::lock_guard answered(state->mutex);
                    ++state->answered;
                }
                state->changed.notify_all();
            });
            lock.lock();
            state->changed.wait(lock, [&] { return state->stopped || state->answered != before; });
        }
    }

    std::shared_ptr<State> m_state { std::make_shared<State>() };
    std::thread m_thread;
};

// A wait this long is the window idle: no timer, frame or clock due for that long, so without
// a wake-up the poll would run on well past the test's patience.
constexpr double kIdleWaitSeconds = 50;

// Sends SIGTERM on a thread of its own (so that the main thread's poll is not interrupted) once
// the window waits idle in its poll; the thread ends after it and is joined before the process.
class SignalFromAnotherThread {
public:
    explicit SignalFromAnotherThread(std::string logFile)
        : m_thread([this, logFile = std::move(logFile)] { send(logFile); })
    {
        host::SdlHostTestAccess::observeWaits([](double seconds) {
            if (seconds < kIdleWaitSeconds)
                return;
            {
                std::lock_guard lock(s_mutex);
                s_idle = true;
            }
            s_changed.notify_all();
        });
    }
    ~SignalFromAnotherThread()
    {
        host::SdlHostTestAccess::observeWaits(nullptr);
        {
            // A window that closed without ever waiting idle: the thread ends without a signal.
            std::lock_guard lock(s_mutex);
            s_over = true;
        }
        s_changed.notify_all();
        m_thread.join();
    }
    SignalFromAnotherThread(const SignalFromAnotherThread&) = delete;
    SignalFromAnotherThread& operator=(const SignalFromAnotherThread&) = delete;

private:
    static void send(const std::string& logFile)
    {
        {
            std::unique_lock lock(s_mutex);
            s_changed.wait(lock, [] { return s_idle || s_over; });
            if (!s_idle)
                return;
        }
        if (!logFile.empty())
            std::ofstream(logFile, std::ios::app) << "signal taken by another thread\n";
        pthread_kill(pthread_self(), SIGTERM);
    }

    static inline std::mutex s_mutex;
    static inline std::condition_variable s_changed;
    static inline bool s_idle { false };
    static inline bool s_over { false };
    std::thread m_thread;
};

// The recording application without the status bar, whose clock would wake the window.
class QuietRecordingApp : public hosttest::RecordingApp {
public:
    using RecordingApp::RecordingApp;
    bool applicationDidFinishLaunchingWithOptions(ui::Application& application, const ns::Value& launchOptions) override
    {
        application.setStatusBarHidden(true);
        return RecordingApp::applicationDidFinishLaunchingWithOptions(application, launchOptions);
    }
};

bool enabled(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && std::string(value) == "1";
}

} // namespace

int main(int argc, char** argv)
{
    const char* logFile = std::getenv("ULVENKA_TEST_LOG");
    std::unique_ptr<BusyWorker> worker;
    if (enabled("ULVENKA_TEST_BUSY"))
        worker = std::make_unique<BusyWorker>();
    if (enabled("ULVENKA_TEST_SIGNAL_FROM_THREAD")) {
        SignalFromAnotherThread signal(logFile ? logFile : "");
        return host::runApplication(argc, argv, [logFile] { return std::make_shared<QuietRecordingApp>(logFile ? logFile : ""); });
    }
    return host::runApplication(argc, argv, [logFile] { return std::make_shared<hosttest::RecordingApp>(logFile ? logFile : ""); });
}
