// Start-up's archive check: the content registry's sampled content hash (the first 4 KiB of every MiB,
// XXH32) over a generated "ZAD" folder of 60 archives totalling 512 MiB, against the whole-file XXH32 of
// the same files with libxxhash. The sampled hash should cost well under 1% of the whole-file hash:
// start-up pays about 4 KB per MiB of data. Both sides read the files through the file system; each
// checks its 60 hashes against values computed once from the same bytes.
//
// QV_BENCH_ZAD_MIB sets the folder's size in MiB (default 512).
#include "engine/files/io/qv_FileIO.h"
#include "game/core/content/CContent.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <xxhash.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"

namespace {

constexpr int kBenchArchives = 60;
constexpr std::size_t kBenchMiB = 1048576;
constexpr std::size_t kBenchSampledBytes = 4096;

// The folder, made once for the whole run and removed at exit, with both sides' expected hashes.
struct BenchZadFolder {
    std::string root;
    std::vector<std::string> paths;
    std::vector<std::uint32_t> sampled;
    std::vector<std::uint32_t> whole;
    std::size_t totalBytes = 0;

    BenchZadFolder() {
        qv_File_Init();
        const char* mib = std::getenv("QV_BENCH_ZAD_MIB");
        const std::size_t total = (mib ? std::strtoull(mib, nullptr, 10) : 512) * kBenchMiB;
        std::string pattern = (std::filesystem::temp_directory_path() / "qvbench_zad_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root = pattern;
        std::mt19937 rng(97);
        std::vector<char> bytes;
        for (int i = 0; i < kBenchArchives; ++i) {
            // Uneven sizes around the mean, so that steps end inside and past a sample.
            const std::size_t size = total / kBenchArchives + (static_cast<std::size_t>(i) * 7919 % 65536);
            bytes.resize(size);
            for (char& b : bytes) b = static_cast<char>(rng());
            char name[32];
            std::snprintf(name, sizeof name, "/archive_%02d.zad", i);
            paths.push_back(root + name);
            std::ofstream(paths.back(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
            std::string samples;
            for (std::size_t at = 0; at < size; at += kBenchMiB)
                samples.append(bytes.data() + at, std::min(kBenchSampledBytes, size - at));
            sampled.push_back(XXH32(samples.data(), samples.size(), static_cast<std::uint32_t>(size)));
            whole.push_back(XXH32(bytes.data(), size, 0));
            totalBytes += size;
        }
    }
    ~BenchZadFolder() { std::filesystem::remove_all(root); }
};

const BenchZadFolder& Folder() {
    static const BenchZadFolder folder;
    return folder;
}

void BM_ArchiveHashes_Engine(benchmark::State& state) {
    const BenchZadFolder& folder = Folder();
    std::vector<std::uint32_t> hashes(folder.paths.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < folder.paths.size(); ++i)
            hashes[i] = CContent::ComputeArchiveHashes(folder.paths[i].c_str()).second;
        benchmark::DoNotOptimize(hashes.data());
    }
    for (std::size_t i = 0; i < hashes.size(); ++i) QV_BENCH_CHECK_EQ(hashes[i], folder.sampled[i], folder.paths[i]);
    state.counters["MiB"] = static_cast<double>(folder.totalBytes) / kBenchMiB;
}
BENCHMARK(BM_ArchiveHashes_Engine)->Unit(benchmark::kMillisecond);

void BM_ArchiveHashes_WholeFileXXH32(benchmark::State& state) {
    const BenchZadFolder& folder = Folder();
    std::vector<std::uint32_t> hashes(folder.paths.size());
    std::vector<char> buffer(kBenchMiB);
    for (auto _ : state) {
        for (std::size_t i = 0; i < folder.paths.size(); ++i) {
            XXH32_state_t* hash = XXH32_createState();
            XXH32_reset(hash, 0);
            std::FILE* file = std::fopen(folder.paths[i].c_str(), "rb");
            if (!file) std::abort();
            std::size_t read;
            while ((read = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) XXH32_update(hash, buffer.data(), read);
            std::fclose(file);
            hashes[i] = XXH32_digest(hash);
            XXH32_freeState(hash);
        }
        benchmark::DoNotOptimize(hashes.data());
    }
    for (std::size_t i = 0; i < hashes.size(); ++i) QV_BENCH_CHECK_EQ(hashes[i], folder.whole[i], folder.paths[i]);
    state.counters["MiB"] = static_cast<double>(folder.totalBytes) / kBenchMiB;
}
BENCHMARK(BM_ArchiveHashes_WholeFileXXH32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
