// Start-up's archive check: the content registry's archive hashes (the name hash of the path and the
// sampled content hash: XXH32 of the first 4 KiB of every MiB, seeded with the size) over a generated "ZAD"
// folder of 60 archives totalling 512 MiB, against libxxhash computing the same two hashes from the same
// bytes: XXH32 of the lower-cased path, and a streaming XXH32 fed by one pread of each sample. Both sides
// read the files through the file system; each checks its 60 pairs against values computed once from the
// bytes as they were written.
//
// Only the samples are ever read, so the archives are written sparse: the sampled 4 KiB of each MiB and
// the length, about 2 MiB on disk for the 512 MiB folder.
//
// QV_BENCH_ZAD_MIB sets the folder's size in MiB (default 512).
#include "engine/files/io/qv_FileIO.h"
#include "game/core/content/CContent.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cctype>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/qv_BenchCheck.h"

namespace {

constexpr int kBenchArchives = 60;
constexpr std::size_t kBenchMiB = 1048576;
constexpr std::size_t kBenchSampledBytes = 4096;

// The name hash's text: the path lower-cased, as the registry hashes it.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The folder, made once for the whole run and removed at exit, with the expected hashes.
struct BenchZadFolder {
    std::string root;
    std::vector<std::string> paths;
    std::vector<std::uint32_t> names;
    std::vector<std::uint32_t> sampled;
    std::size_t totalBytes = 0;

    BenchZadFolder() {
        qv_File_Init();
        const char* mib = std::getenv("QV_BENCH_ZAD_MIB");
        const std::size_t total = (mib ? std::strtoull(mib, nullptr, 10) : 512) * kBenchMiB;
        std::string pattern = (std::filesystem::temp_directory_path() / "qvbench_zad_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root = pattern;
        std::mt19937 rng(97);
        std::vector<char> sample(kBenchSampledBytes);
        for (int i = 0; i < kBenchArchives; ++i) {
            // Uneven sizes around the mean, so that steps end inside and past a sample.
            const std::size_t size = total / kBenchArchives + (static_cast<std::size_t>(i) * 7919 % 65536);
            char name[32];
            std::snprintf(name, sizeof name, "/archive_%02d.zad", i);
            paths.push_back(root + name);
            const int fd = ::open(paths.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0) std::abort();
            std::string samples;
            for (std::size_t at = 0; at < size; at += kBenchMiB) {
                const std::size_t n = std::min(kBenchSampledBytes, size - at);
                for (std::size_t b = 0; b < n; ++b) sample[b] = static_cast<char>(rng());
                if (::pwrite(fd, sample.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) std::abort();
                samples.append(sample.data(), n);
            }
            if (::ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
            ::close(fd);
            const std::string lower = Lower(paths.back());
            names.push_back(XXH32(lower.data(), lower.size(), CContent::kArchiveHashSeed));
            sampled.push_back(XXH32(samples.data(), samples.size(), static_cast<std::uint32_t>(size)));
            totalBytes += size;
        }
    }
    ~BenchZadFolder() { std::filesystem::remove_all(root); }
};

const BenchZadFolder& Folder() {
    static const BenchZadFolder folder;
    return folder;
}

void CheckHashes(const BenchZadFolder& folder, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& hashes) {
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        QV_BENCH_CHECK_EQ(hashes[i].first, folder.names[i], "the name hash of " + folder.paths[i]);
        QV_BENCH_CHECK_EQ(hashes[i].second, folder.sampled[i], "the content hash of " + folder.paths[i]);
    }
}

void BM_ArchiveHashes_Engine(benchmark::State& state) {
    const BenchZadFolder& folder = Folder();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> hashes(folder.paths.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < folder.paths.size(); ++i) hashes[i] = CContent::ComputeArchiveHashes(folder.paths[i].c_str());
        benchmark::DoNotOptimize(hashes.data());
    }
    CheckHashes(folder, hashes);
    state.counters["MiB"] = static_cast<double>(folder.totalBytes) / kBenchMiB;
}
BENCHMARK(BM_ArchiveHashes_Engine)->Unit(benchmark::kMillisecond);

void BM_ArchiveHashes_SampledXXH32(benchmark::State& state) {
    const BenchZadFolder& folder = Folder();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> hashes(folder.paths.size());
    std::vector<char> buffer(kBenchSampledBytes);
    for (auto _ : state) {
        for (std::size_t i = 0; i < folder.paths.size(); ++i) {
            const std::string lower = Lower(folder.paths[i]);
            hashes[i].first = XXH32(lower.data(), lower.size(), CContent::kArchiveHashSeed);
            const int fd = ::open(folder.paths[i].c_str(), O_RDONLY);
            struct stat info {};
            if (fd < 0 || ::fstat(fd, &info) != 0) std::abort();
            const auto size = static_cast<std::size_t>(info.st_size);
            XXH32_state_t* hash = XXH32_createState();
            XXH32_reset(hash, static_cast<std::uint32_t>(size));
            for (std::size_t at = 0; at < size; at += kBenchMiB) {
                const std::size_t n = std::min(kBenchSampledBytes, size - at);
                if (::pread(fd, buffer.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) std::abort();
                XXH32_update(hash, buffer.data(), n);
            }
            ::close(fd);
            hashes[i].second = XXH32_digest(hash);
            XXH32_freeState(hash);
        }
        benchmark::DoNotOptimize(hashes.data());
    }
    CheckHashes(folder, hashes);
    state.counters["MiB"] = static_cast<double>(folder.totalBytes) / kBenchMiB;
}
BENCHMARK(BM_ArchiveHashes_SampledXXH32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
