// bench-libs: application host
// The application's first frame at the scales a desktop gives the window (1 on a 768-pixel
// display, 1.5 asked for, 2 on 1080, 3 and 4 on a 4K display): launched on the headless host on a
// fresh home, brought to rest, then the first frame composed with every view, text, artwork and
// icon drawn at that scale. Only the frame is timed; the launch and the home are not.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <foundation/Paths.h>
#include <foundation/UserDefaults.h>
#include <graphics/Image.h>
#include <host/ApplicationFactory.h>
#include <host/HeadlessHost.h>
#include <uikit/Application.h>
#include <uikit/Screen.h>

#include "BenchHome.h"

namespace {

void BM_FirstFrameAtScale(benchmark::State& state)
{
    double scale = static_cast<double>(state.range(0)) / 10;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto home = bench::makeHome("first-frame");
    ns::setHomeOverride(home);
    ui::Screen::mainScreen().setScale(scale);
    for (auto _ : state) {
        state.PauseTiming();
        {
            host::HeadlessHost host(createApplicationDelegate);
            host.launch();
            if (!host.settle(60)) {
                state.SkipWithError("the application did not come to rest");
                break;
            }
            state.ResumeTiming();
            auto frame = host.application().renderFrame();
            benchmark::DoNotOptimize(frame.get());
            state.PauseTiming();
            if (frame->pixelWidth() != static_cast<int>(320 * scale)) {
                state.SkipWithError("the frame is not at the scale");
                break;
            }
            host.terminate();
        }
        state.ResumeTiming();
    }
    ui::Screen::mainScreen().setScale(ui::Screen::kDefaultScale);
    ns::UserDefaults::resetStandardUserDefaults();
    std::filesystem::remove_all(home);
}

} // namespace

BENCHMARK(BM_FirstFrameAtScale)
    ->ArgName("scale_x10")
    ->Arg(10)
    ->Arg(15)
    ->Arg(20)
    ->Arg(30)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

BENCHMARK_MAIN();
