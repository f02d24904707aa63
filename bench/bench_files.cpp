// The file layer against the system calls beneath it:
//   open + read + close of 2,000 small files named Windows-style ("\", letter case unlike the disk)
//   through qv_FOpen, with the path resolver's listings cached (hot) and forgotten before each pass
//   (cold), and on the exact paths, each against raw open/read/close on the exact paths;
//   qv_LoadFile of a 64 MiB file against read() into a malloc'd block (freed memory kept by the C
//   library's heap for both, qv_BenchMemory.h, so that page faults do not decide the result).
// Every side checks the bytes it read.
#include "bench/qv_BenchCheck.h"
#include "bench/qv_BenchMemory.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/system/memory/qv_Memory.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Opens, reads and closes every file through the file layer; returns the bytes read.
std::uint64_t EngineOpenReadClose(const std::vector<std::string>& paths) {
    char buffer[kBenchSmallFileBytes];
    std::uint64_t read = 0;
    for (const std::string& path : paths) {
        qvFileHandle* handle = qv_FOpen(path.c_str(), "rb");
        QV_BENCH_CHECK(handle != nullptr, "open failed: " + path);
        read += qv_FRead(handle, buffer, sizeof buffer, true);
        qv_FClose(handle);
    }
    return read;
}

// The same with the system calls alone, on the paths as the disk spells them.
std::uint64_t RawOpenReadClose(const std::vector<std::string>& paths) {
    char buffer[kBenchSmallFileBytes];
    std::uint64_t read = 0;
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        QV_BENCH_CHECK(fd >= 0, "open failed: " + path);
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) read += static_cast<std::uint64_t>(got);
        ::close(fd);
    }
    return read;
}

void Finish(benchmark::State& state, std::uint64_t read, std::size_t files) {
    QV_BENCH_CHECK_EQ(read, files * kBenchSmallFileBytes, "bytes read");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files));
}

// Windows-style names, the resolver's listings cached (as in a running game).
void BM_OpenWindowsName_Engine(benchmark::State& state) {
    const BenchFiles& files = Files();
    std::uint64_t read = EngineOpenReadClose(files.windowsy);  // fills the listing cache
    for (auto _ : state) read = EngineOpenReadClose(files.windowsy);
    Finish(state, read, files.windowsy.size());
}
BENCHMARK(BM_OpenWindowsName_Engine)->Unit(benchmark::kMillisecond);

void BM_OpenWindowsName_Raw(benchmark::State& state) {
    const BenchFiles& files = Files();
    std::uint64_t read = 0;
    for (auto _ : state) read = RawOpenReadClose(files.exact);
    Finish(state, read, files.exact.size());
}
BENCHMARK(BM_OpenWindowsName_Raw)->Unit(benchmark::kMillisecond);

// The same with the listings forgotten before each pass: every folder is listed again.
void BM_OpenWindowsNameCold_Engine(benchmark::State& state) {
    const BenchFiles& files = Files();
    std::uint64_t read = 0;
    for (auto _ : state) {
        qv_PathResolver_Clear();
        read = EngineOpenReadClose(files.windowsy);
    }
    Finish(state, read, files.windowsy.size());
}
BENCHMARK(BM_OpenWindowsNameCold_Engine)->Unit(benchmark::kMillisecond);

void BM_OpenWindowsNameCold_Raw(benchmark::State& state) { BM_OpenWindowsName_Raw(state); }
BENCHMARK(BM_OpenWindowsNameCold_Raw)->Unit(benchmark::kMillisecond);

// Paths spelt as on disk.
void BM_OpenExactName_Engine(benchmark::State& state) {
    const BenchFiles& files = Files();
    std::uint64_t read = 0;
    for (auto _ : state) read = EngineOpenReadClose(files.exact);
    Finish(state, read, files.exact.size());
}
BENCHMARK(BM_OpenExactName_Engine)->Unit(benchmark::kMillisecond);

void BM_OpenExactName_Raw(benchmark::State& state) { BM_OpenWindowsName_Raw(state); }
BENCHMARK(BM_OpenExactName_Raw)->Unit(benchmark::kMillisecond);

// A whole 64 MiB file into memory; both sides check the bytes they got.
void CheckLarge(const char* data, std::size_t size) {
    QV_BENCH_CHECK_EQ(size, kBenchLargeFileBytes, "bytes loaded");
    QV_BENCH_CHECK(data[0] == 'L' && data[size / 2] == 'L' && data[size - 1] == 'L', "bytes loaded differ");
}

void BM_LoadFile64MiB_Engine(benchmark::State& state) {
    const BenchFiles& files = Files();
    // One load before timing, on both sides: the first touch of 64 MiB of fresh heap pays a page fault
    // per page, which later loads do not (the heap keeps what is freed).
    std::size_t warm_size = 0;
    qv_Mem_Free(qv_LoadFile(files.large.c_str(), &warm_size, true));
    for (auto _ : state) {
        std::size_t size = 0;
        void* data = qv_LoadFile(files.large.c_str(), &size, true);
        QV_BENCH_CHECK(data != nullptr, "load failed");
        CheckLarge(static_cast<const char*>(data), size);
        qv_Mem_Free(data);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBenchLargeFileBytes));
}
BENCHMARK(BM_LoadFile64MiB_Engine)->Unit(benchmark::kMillisecond);

void BM_LoadFile64MiB_Read(benchmark::State& state) {
    const BenchFiles& files = Files();
    // The same warming as the engine's side: a block as large, touched and freed.
    void* warm = std::malloc(kBenchLargeFileBytes + 1);
    std::memset(warm, 0, kBenchLargeFileBytes + 1);
    std::free(warm);
    for (auto _ : state) {
        const int fd = ::open(files.large.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        QV_BENCH_CHECK(fd >= 0 && ::fstat(fd, &st) == 0, "open failed");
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
        CheckLarge(data, done);
        std::free(data);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBenchLargeFileBytes));
}
BENCHMARK(BM_LoadFile64MiB_Read)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qv_bench::KeepFreedMemory();
    qv_File_Init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Files();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
