#pragma once

// The process entry of a program whose benchmarks share one fixture. Header only.

#include <foundation/Thread.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace bench {

// Reads the arguments (an unknown one ends the program with 1), makes the fixture, runs the
// benchmarks asked for, and lets the fixture go before the library shuts down, so that its
// store closes while everything it uses is still there.
template<typename Fixture>
int runWithFixture(int argc, char** argv, std::unique_ptr<Fixture>& fixture)
{
    ns::Thread::markMainThread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture = std::make_unique<Fixture>();
    benchmark::RunSpecifiedBenchmarks();
    fixture.reset();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
