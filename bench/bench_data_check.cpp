// The network data check over the sample data: every file of data/sample hashed the way a networked race's
// set-up hashes what it loads (XXH32 with the session's seed per file, the sorted list hashed with XXH32
// seed 0, through CNetworkDataCheck), against the same scheme on XXH3 (64-bit, same libxxhash): a hash per
// file, the sorted list hashed again. Both sides take the same bytes in the same order; each checks its
// value against its own value computed beforehand from the files in reverse order (the scheme does not
// depend on the load order) and both count the same files.
#include <benchmark/benchmark.h>

#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "game/core/network/CNetworkDataCheck.h"

namespace {

constexpr std::uint32_t kSeed = 0x5EED;

const std::vector<std::string>& SampleFiles() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(QV_SAMPLE_DATA_DIR))
            if (entry.is_regular_file()) paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            std::ifstream in(path, std::ios::binary);
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return out;
    }();
    return files;
}

template <class Files>
std::uint32_t EngineValue(const Files& files) {
    CNetworkDataCheck check(kSeed);
    for (const std::string& file : files) check.AddData(file.data(), file.size());
    return check.ComputeValue();
}

template <class Files>
std::uint64_t Xxh3Value(const Files& files) {
    std::vector<std::uint64_t> hashes;
    hashes.reserve(files.size());
    for (const std::string& file : files) hashes.push_back(XXH3_64bits_withSeed(file.data(), file.size(), kSeed));
    std::sort(hashes.begin(), hashes.end());
    return XXH3_64bits(hashes.data(), hashes.size() * sizeof(std::uint64_t));
}

std::size_t TotalBytes(const std::vector<std::string>& files) {
    std::size_t bytes = 0;
    for (const std::string& file : files) bytes += file.size();
    return bytes;
}

void BM_DataCheck_Engine(benchmark::State& state) {
    const std::vector<std::string>& files = SampleFiles();
    QV_BENCH_CHECK(!files.empty(), "the sample data has files");
    const std::vector<std::string> reversed(files.rbegin(), files.rend());
    const std::uint32_t expected = EngineValue(reversed);
    std::uint32_t value = 0;
    for (auto _ : state) {
        value = EngineValue(files);
        benchmark::DoNotOptimize(value);
    }
    QV_BENCH_CHECK_EQ(value, expected, "the data check's value");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(files)));
    state.counters["files"] = static_cast<double>(files.size());
}

void BM_DataCheck_Xxh3(benchmark::State& state) {
    const std::vector<std::string>& files = SampleFiles();
    QV_BENCH_CHECK(!files.empty(), "the sample data has files");
    const std::vector<std::string> reversed(files.rbegin(), files.rend());
    const std::uint64_t expected = Xxh3Value(reversed);
    std::uint64_t value = 0;
    for (auto _ : state) {
        value = Xxh3Value(files);
        benchmark::DoNotOptimize(value);
    }
    QV_BENCH_CHECK_EQ(value, expected, "the XXH3 value");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(files)));
    state.counters["files"] = static_cast<double>(files.size());
}

BENCHMARK(BM_DataCheck_Engine);
BENCHMARK(BM_DataCheck_Xxh3);

}  // namespace

BENCHMARK_MAIN();
