// bench-libs: icons uikit graphics foundation
//
// The icon cache's purpose: a category table asks for an icon per row whenever a row shows.
// Compares rendering a PDF icon with reading its cached PNG, and the picker's whole icon set.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <foundation/FileManager.h>
#include <foundation/Paths.h>
#include <graphics/Image.h>
#include <icons/IconHelper.h>
#include <icons/UIImagePDF.h>

namespace {

// A home of its own for the cache, removed afterwards.
struct BenchHome {
    BenchHome()
    {
        path = std::filesystem::temp_directory_path() / ("ulvenka-bench-icons-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        setenv("ULVENKA_HOME", path.c_str(), 1);
    }
    ~BenchHome() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

std::string cacheFolder() { return ns::cachesDirectory() + "/" + UIImagePDF::kCacheFolderName; }

void BM_IconRenderedWithoutCache(benchmark::State& state)
{
    BenchHome home;
    auto& helper = IconHelper::sharedInstance();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(cacheFolder());
        state.ResumeTiming();
        benchmark::DoNotOptimize(helper.getIconForKey("home", 23));
    }
}
BENCHMARK(BM_IconRenderedWithoutCache)->Unit(benchmark::kMicrosecond);

void BM_IconReadFromCache(benchmark::State& state)
{
    BenchHome home;
    auto& helper = IconHelper::sharedInstance();
    (void)helper.getIconForKey("home", 23);
    for (auto _ : state)
        benchmark::DoNotOptimize(helper.getIconForKey("home", 23));
}
BENCHMARK(BM_IconReadFromCache)->Unit(benchmark::kMicrosecond);

void BM_TintedIconFromCache(benchmark::State& state)
{
    BenchHome home;
    auto& helper = IconHelper::sharedInstance();
    (void)helper.getIconForKey("car", 23);
    for (auto _ : state)
        benchmark::DoNotOptimize(helper.getIconForKey("car", 23, cg::Color::colorWithRed(0.8, 0.1, 0.1)));
}
BENCHMARK(BM_TintedIconFromCache)->Unit(benchmark::kMicrosecond);

void BM_PickerIconSetFromCache(benchmark::State& state)
{
    BenchHome home;
    auto& helper = IconHelper::sharedInstance();
    auto icons = helper.icons();
    for (const auto& icon : icons)
        (void)helper.getIconForKey(icon, 28);
    for (auto _ : state) {
        for (const auto& icon : icons)
            benchmark::DoNotOptimize(helper.getIconForKey(icon, 28));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * icons.size()));
}
BENCHMARK(BM_PickerIconSetFromCache)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
