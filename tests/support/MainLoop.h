#pragma once

#include <functional>

namespace support {

// Bounds for waiting on real threads in tests (real seconds): a test that fails must not hang.
constexpr double kDefaultWaitSeconds = 10.0;

// Runs the main run loop until done() holds or the bound passes; returns whether it held.
// Use with EXPECT_TRUE/ASSERT_TRUE. Works with the virtual clock too: posted tasks arrive in
// real time, while virtual timers fire only when the test moves time.
[[nodiscard]] bool runMainLoopUntil(const std::function<bool()>& done, double timeoutSeconds = kDefaultWaitSeconds);

// Runs everything the main loop has due now (posted tasks and due timers), without waiting.
void drainMainLoop();

// Runs the main loop until no background work is in flight (ns::BackgroundTask::runningCount(),
// the count the quit and the headless host wait on: every task and every pool job).
[[nodiscard]] bool waitForBackgroundWork(double timeoutSeconds = kDefaultWaitSeconds);

} // namespace support
