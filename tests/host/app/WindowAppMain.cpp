// The host's window test program: the RecordingApp in the real window, its log written to the
// file named by ULVENKA_TEST_LOG (the test that drives it through the X server reads it). With
// ULVENKA_TEST_BUSY=1 a background thread keeps posting answers to the main loop, one after the
// other, from the start to the end of the process (through the quit): work finishing on another
// thread while the window closes.

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <foundation/RunLoop.h>
#include <host/ApplicationEntry.h>

#include "RecordingApp.h"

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

} // namespace

int main(int argc, char** argv)
{
    const char* logFile = std::getenv("ULVENKA_TEST_LOG");
    const char* busy = std::getenv("ULVENKA_TEST_BUSY");
    std::unique_ptr<BusyWorker> worker;
    if (busy && std::string(busy) == "1")
        worker = std::make_unique<BusyWorker>();
    return host::runApplication(argc, argv, [logFile] { return std::make_shared<hosttest::RecordingApp>(logFile ? logFile : ""); });
}
