#pragma once

// Processor time for benchmarks whose work runs on other threads. Header only.

#include <ctime>

namespace bench {

// Processor time of every thread of the process, in seconds: work on a worker or the pool is
// left out of the benchmark's own processor time (the main thread's), and on a busy machine the
// wall clock includes the waits for a processor.
inline double processSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace bench
