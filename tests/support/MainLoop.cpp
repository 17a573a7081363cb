/*
 * Lets tests drive the shared main run loop; waiting for background work is the same bounded wait,
 * with a running count of zero as its condition.
 */
#include <support/MainLoop.h>

#include <foundation/BackgroundTask.h>
#include <foundation/RunLoop.h>

namespace support {

bool runMainLoopUntil(const std::function<bool()>& done, double timeoutSeconds)
{
    return ns::RunLoop::main().runUntil(done, timeoutSeconds);
}

void drainMainLoop() { ns::RunLoop::main().runPending(); }

bool waitForBackgroundWork(double timeoutSeconds)
{
    return runMainLoopUntil([] { return ns::BackgroundTask::runningCount() == 0; }, timeoutSeconds);
}

} // namespace support
