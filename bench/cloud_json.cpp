// bench-libs: cloud
// The cloud client's JSON parser on folder listings of realistic and large size (the metadata
// replies it parses off the main thread), and the listing's conversion into records.
#include <cloud/DBJsonParser.h>
#include <cloud/DBJsonWriter.h>
#include <cloud/DBMetadata.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Both benchmarks start from this text, a folder dictionary whose "contents" array holds the given
// number of file records, written out by the client's own DBJsonWriter. BM_ParseListing times the
// way from text to value; BM_ListingToMetadata parses the text once up front and times the way
// from value to DBMetadata.
std::string listing(int entries)
{
    ns::Value::Array contents;
    for (int i = 0; i < entries; ++i) {
        // Numbers vary per record: i = 5 gives "20261212_1005" in the path, 1048581 bytes and rev
        // "1f2e3d5". The name holds a two-byte UTF-8 letter, so the text is not plain ASCII.
        contents.emplace_back(ns::Value::Dictionary {
            { "path", ns::Value("/Backups/20261212_" + std::to_string(1000 + i) + " S\xC3\xA4kerhetskopia.kx") },
            { "bytes", ns::Value(std::int64_t(1048576) + i) },
            { "size", ns::Value("1 MB") },
            { "rev", ns::Value("1f2e3d" + std::to_string(i)) },
            { "revision", ns::Value(i) },
            { "is_dir", ns::Value(false) },
            { "thumb_exists", ns::Value(false) },
            { "icon", ns::Value("page_white") },
            { "root", ns::Value("dropbox") },
            { "modified", ns::Value("Tue, 08 Dec 2026 19:30:00 +0000") },
            { "client_mtime", ns::Value("Tue, 08 Dec 2026 19:29:58 +0000") },
        });
    }
    ns::Value::Dictionary folder { { "path", ns::Value("/Backups") }, { "is_dir", ns::Value(true) }, { "hash", ns::Value("abcdef") },
        { "contents", ns::Value(std::move(contents)) } };
    DBJsonWriter writer;
    return *writer.stringWithObject(ns::Value(std::move(folder)));
}

void BM_ParseListing(benchmark::State& state)
{
    std::string text = listing(static_cast<int>(state.range(0)));
    DBJsonParser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.objectWithString(text));
    // Widened to 64 bits before multiplying, so many iterations over the long text do not overflow
    // an int.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseListing)->Arg(30)->Arg(5000);

void BM_ListingToMetadata(benchmark::State& state)
{
    DBJsonParser parser;
    // Parsed before the loop, so the conversion alone is timed.
    auto value = *parser.objectWithString(listing(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(DBMetadata::initWithDictionary(value));
}
BENCHMARK(BM_ListingToMetadata)->Arg(30)->Arg(5000);

} // namespace

BENCHMARK_MAIN();
