// The file layer against the system calls beneath it:
//   open + read + close of 2,000 small files named Windows-style ("\", letter case unlike the disk)
//   through qv_FOpen, with the path resolver's listings cached (hot) and forgotten before each pass
//   (cold), against qv_FOpen and raw open/read/close on the exact paths;
//   qv_LoadFile of a 64 MiB file against read() into a malloc'd block.
#include "engine/files/qv_FileIO.h"
#include "engine/files/qv_PathResolver.h"
#include "engine/system/memory/qv_Memory.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kBenchFolders = 20;
constexpr int kBenchFilesPerFolder = 100;  // 2,000 files
constexpr std::size_t kBenchSmallFileBytes = 256;
constexpr std::size_t kBenchLargeFileBytes = 64u << 20;

// The files, made once for the whole run and removed at exit.
struct BenchFiles {
    std::string root;
    std::vector<std::string> exact;      // as stored: "<root>/Folder07/Item_0042.dat"
    std::vector<std::string> windowsy;   // as the data names them: "<root>\FOLDER07\item_0042.DAT"
    std::string large;

    BenchFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvbench_files_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root = pattern;
        const std::string payload(kBenchSmallFileBytes, 'q');
        char folder[32];
        char item[32];
        for (int f = 0; f < kBenchFolders; ++f) {
            std::snprintf(folder, sizeof folder, "Folder%02d", f);
            std::filesystem::create_directory(root + "/" + folder);
            for (int i = 0; i < kBenchFilesPerFolder; ++i) {
                std::snprintf(item, sizeof item, "Item_%04d.dat", i);
                const std::string path = root + "/" + folder + "/" + item;
                std::ofstream(path, std::ios::binary) << payload;
                exact.push_back(path);
                std::string asked = root + "\\" + folder + "\\" + item;
                for (std::size_t c = root.size(); c < asked.size(); ++c) {
                    const char ch = asked[c];
                    if (ch >= 'a' && ch <= 'z') asked[c] = static_cast<char>(ch - 'a' + 'A');
                    else if (ch >= 'A' && ch <= 'Z') asked[c] = static_cast<char>(ch - 'A' + 'a');
                }
                windowsy.push_back(asked);
            }
        }
        large = root + "/Large.bin";
        std::ofstream out(large, std::ios::binary);
        std::vector<char> block(1 << 20, 'L');
        for (std::size_t written = 0; written < kBenchLargeFileBytes; written += block.size())
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    ~BenchFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

BenchFiles& Files() {
    static BenchFiles files;
    return files;
}

void OpenReadCloseAll(benchmark::State& state, const std::vector<std::string>& paths) {
    char buffer[kBenchSmallFileBytes];
    for (const std::string& path : paths) {
        qvFileHandle* handle = qv_FOpen(path.c_str(), "rb");
        if (!handle) {
            state.SkipWithError("open failed");
            return;
        }
        benchmark::DoNotOptimize(qv_FRead(handle, buffer, sizeof buffer, true));
        qv_FClose(handle);
    }
}

void BM_FOpenMixedCaseHot(benchmark::State& state) {
    const BenchFiles& files = Files();
    OpenReadCloseAll(state, files.windowsy);  // fills the listing cache
    for (auto _ : state) OpenReadCloseAll(state, files.windowsy);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.windowsy.size()));
}
BENCHMARK(BM_FOpenMixedCaseHot)->Unit(benchmark::kMillisecond);

void BM_FOpenMixedCaseCold(benchmark::State& state) {
    const BenchFiles& files = Files();
    for (auto _ : state) {
        qv_PathResolver_Clear();
        OpenReadCloseAll(state, files.windowsy);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.windowsy.size()));
}
BENCHMARK(BM_FOpenMixedCaseCold)->Unit(benchmark::kMillisecond);

void BM_FOpenExactPaths(benchmark::State& state) {
    const BenchFiles& files = Files();
    for (auto _ : state) OpenReadCloseAll(state, files.exact);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.exact.size()));
}
BENCHMARK(BM_FOpenExactPaths)->Unit(benchmark::kMillisecond);

void BM_RawOpenReadCloseExactPaths(benchmark::State& state) {
    const BenchFiles& files = Files();
    char buffer[kBenchSmallFileBytes];
    for (auto _ : state) {
        for (const std::string& path : files.exact) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                state.SkipWithError("open failed");
                return;
            }
            benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
            ::close(fd);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.exact.size()));
}
BENCHMARK(BM_RawOpenReadCloseExactPaths)->Unit(benchmark::kMillisecond);

void BM_LoadFile64MiB(benchmark::State& state) {
    const BenchFiles& files = Files();
    for (auto _ : state) {
        std::size_t size = 0;
        void* data = qv_LoadFile(files.large.c_str(), &size, true);
        if (!data) {
            state.SkipWithError("load failed");
            return;
        }
        benchmark::DoNotOptimize(data);
        qv_Mem_Free(data);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBenchLargeFileBytes));
}
BENCHMARK(BM_LoadFile64MiB)->Unit(benchmark::kMillisecond);

void BM_ReadIntoMalloc64MiB(benchmark::State& state) {
    const BenchFiles& files = Files();
    for (auto _ : state) {
        const int fd = ::open(files.large.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        const std::size_t size = static_cast<std::size_t>(st.st_size);
        char* data = static_cast<char*>(std::malloc(size + 1));
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, data + done, size - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        data[done] = '\0';
        ::close(fd);
        benchmark::DoNotOptimize(data);
        std::free(data);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBenchLargeFileBytes));
}
BENCHMARK(BM_ReadIntoMalloc64MiB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qv_File_Init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Files();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
