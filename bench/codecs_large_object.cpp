// bench-libs: cloud telemetry foundation
// The three decoders that read replies and files from outside (JSON from the cloud service,
// MessagePack of the telemetry client, XML property lists) on one object of 65,536 keys, about
// 1 MB of text: what a hostile or broken reply may hold. Decoding must stay linear in the keys.
#include <cloud/DBJsonParser.h>
#include <cloud/DBJsonWriter.h>
#include <foundation/PropertyList.h>
#include <telemetry/TFMessagePack.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

ns::Value largeObject(std::int64_t keys)
{
    ns::Value::Dictionary dictionary;
    for (std::int64_t i = 0; i < keys; ++i)
        dictionary.set("key_" + std::to_string(i * 7919 % 1000003), ns::Value(i));
    return ns::Value(std::move(dictionary));
}

void expectKeys(benchmark::State& state, const std::optional<ns::Value>& value)
{
    if (!value || !value->isDictionary() || static_cast<std::int64_t>(value->asDictionary().size()) != state.range(0))
        state.SkipWithError("the decoder did not give the object back");
}

void BM_JSONObjectOfManyKeys(benchmark::State& state)
{
    DBJsonWriter writer;
    const std::string text = *writer.stringWithObject(largeObject(state.range(0)));
    DBJsonParser parser;
    for (auto _ : state) {
        auto value = parser.objectWithString(text);
        expectKeys(state, value);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_JSONObjectOfManyKeys)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_MessagePackMapOfManyKeys(benchmark::State& state)
{
    const TFBytes bytes = TFMessagePack::pack(largeObject(state.range(0)));
    for (auto _ : state) {
        auto value = TFMessagePack::unpack(bytes);
        expectKeys(state, value);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_MessagePackMapOfManyKeys)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_PropertyListDictionaryOfManyKeys(benchmark::State& state)
{
    const std::string text = *ns::PropertyList::toData(largeObject(state.range(0)));
    for (auto _ : state) {
        auto value = ns::PropertyList::fromData(std::string_view(text));
        expectKeys(state, value.ok() ? std::optional<ns::Value>(value.value()) : std::nullopt);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_PropertyListDictionaryOfManyKeys)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
