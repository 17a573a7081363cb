// bench-libs: application host
// What time costs an application that nobody touches: one virtual day on the headless host (the
// driver's `wait 86400` or a `now` a day on), on a fresh home, on the overview tab and with the
// new-transaction form up. Nothing on screen moves, so the day should cost about nothing: no
// timer ticks for what cannot be seen.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <foundation/Paths.h>
#include <foundation/UserDefaults.h>
#include <host/ApplicationFactory.h>
#include <host/HeadlessHost.h>

namespace {

void idleDay(benchmark::State& state, bool formUp)
{
    auto home = std::filesystem::temp_directory_path() / ("ulvenka-bench-idle-" + std::to_string(getpid()) + (formUp ? "-form" : ""));
    std::filesystem::remove_all(home);
    ns::setHomeOverride(home.string());
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ns::UserDefaults::resetStandardUserDefaults();
    ns::UserDefaults::standardUserDefaults().setBool("newExpenseOnStart", formUp);
    {
        host::HeadlessHost host(createApplicationDelegate);
        host.launch();
        if (!host.settle(60)) {
            state.SkipWithError("the application did not come to rest");
            return;
        }
        for (auto _ : state)
            host.wait(86400);
        host.terminate();
    }
    ns::UserDefaults::resetStandardUserDefaults();
    std::filesystem::remove_all(home);
}

void BM_IdleVirtualDayOnTheOverview(benchmark::State& state) { idleDay(state, false); }
void BM_IdleVirtualDayWithTheFormUp(benchmark::State& state) { idleDay(state, true); }

} // namespace

BENCHMARK(BM_IdleVirtualDayOnTheOverview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_IdleVirtualDayWithTheFormUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
