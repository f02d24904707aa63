// Building WAD archives: 10,000 entries (100 folders of 100 files, 200 bytes to 6 KiB of text-like data)
// written by the builder with compression kind 0x40 (zlib's default level) and kind 0x80 (every level
// from 0 to 9 tried per entry, the smallest kept), time against size. Each iteration builds the whole
// archive into a file; after the timed loop the archive is opened with the reader and every entry read
// back and compared with the input (count, bytes and a fingerprint). The archive's size is reported as
// the "archive_bytes" counter.
//
// Informational side, when the `zip` program is installed: `zip -9 -q -r` of the same files laid out on
// disk (started with an argument vector, no shell), checked through libzip when it is present (entry
// count and total uncompressed bytes). It is a different format with per-file headers, so only its
// time and size are of interest.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "bench/qv_BenchMemory.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/wad/qv_WADBuilder.h"
#include "engine/files/wad/qv_WADFile.h"

#if QV_HAVE_LIBZIP
// The minizip peer puts its own folder, which holds a zip.h of its own, on the include path; libzip's
// header is then reached from the folder above it.
#if QV_HAVE_MINIZIP
#include <../zip.h>
#else
#include <zip.h>
#endif
#endif

extern char** environ;

namespace {

constexpr int kBuildFolders = 100;
constexpr int kBuildFilesPerFolder = 100;

std::string BuildEntryBytes(int i) {
    const std::size_t size = 200 + static_cast<std::size_t>((i * 7919) % 5945);
    std::string out(size, '\0');
    std::uint32_t state = static_cast<std::uint32_t>(i) * 2654435761u + 17;
    static const char* const kWords[] = {"wheel ", "armour ", "boost ", "track ", "smash ", "engine ", "spark ", "= 12.5\n"};
    std::size_t k = 0;
    while (k < size) {
        state = state * 1103515245u + 12345u;
        const char* word = (state >> 16) % 9 == 0 ? nullptr : kWords[(state >> 8) % 8];
        if (word) {
            for (const char* c = word; *c && k < size; ++c) out[k++] = *c;
        } else {
            out[k++] = static_cast<char>(state >> 4);
        }
    }
    return out;
}

struct BuildInput {
    std::string folder;
    std::vector<std::string> paths;  // "GAME/Fnn/fileNNNN.txt"
    std::vector<std::string> data;
    std::uint64_t total = 0;
    std::uint64_t print = 0;
    BuildInput() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvbench_wadbuild_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        qv_File_Init();
        qv_WAD_SetSignatureCheck(false);
        for (int f = 0; f < kBuildFolders; ++f) {
            const std::string sub = "game/f" + std::to_string(f);
            std::filesystem::create_directories(folder + "/" + sub);
            for (int i = 0; i < kBuildFilesPerFolder; ++i) {
                const int n = f * kBuildFilesPerFolder + i;
                paths.push_back(sub + "/file" + std::to_string(n) + ".txt");
                data.push_back(BuildEntryBytes(n));
                std::ofstream(folder + "/" + paths.back(), std::ios::binary) << data.back();
                total += data.back().size();
            }
        }
    }
    ~BuildInput() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

BuildInput& Input() {
    static BuildInput input;
    return input;
}

std::uint64_t Fingerprint(std::uint64_t print, const std::string& bytes) {
    for (unsigned char c : bytes) print = print * 1099511628211ull + c;
    return print;
}

void BM_WadBuild_Engine(benchmark::State& state) {
    BuildInput& in = Input();
    const auto kind = static_cast<std::uint32_t>(state.range(0));
    const std::string path = in.folder + "/built.wad";
    for (auto _ : state) {
        qvWADArchive* b = qv_WAD_CreateBuilder(path.c_str(), kQvWADFlagCompressed | kind);
        QV_BENCH_CHECK(b != nullptr, "the builder does not open");
        for (const std::string& p : in.paths) QV_BENCH_CHECK(qv_WAD_AddEntry(b, p.c_str()), "declaring an entry");
        for (std::size_t i = 0; i < in.paths.size(); ++i)
            QV_BENCH_CHECK(qv_WAD_AddEntryData(b, in.paths[i].c_str(), in.data[i].data(),
                                               static_cast<std::uint32_t>(in.data[i].size()), 0, 1, 0),
                           "writing an entry");
        QV_BENCH_CHECK(qv_WAD_FinishBuilder(b), "finishing");
        qv_WAD_Close(b);
    }
    // Every entry read back, in input order, by looking its name up in its folder.
    qvWADArchive* archive = qv_WAD_Open(path.c_str());
    QV_BENCH_CHECK(archive != nullptr, "the built archive does not open");
    QV_BENCH_CHECK_EQ(qv_WAD_EntryCount(archive), static_cast<std::uint32_t>(in.paths.size()), "entries");
    std::uint64_t total = 0;
    std::uint64_t expected_print = 0;
    std::uint64_t print = 0;
    qvWADFindRecord record;
    std::vector<std::string> back(in.paths.size());
    for (auto* r = qv_WAD_FindFirstEntry(archive, &record); r; r = qv_WAD_FindNextEntry(archive, &record)) {
        std::string bytes(r->uncompressed_size, '\0');
        QV_BENCH_CHECK(qv_WAD_ReadEntry(archive, r->index, bytes.data()), "reading an entry back");
        const std::string name = r->path;
        const std::size_t n = static_cast<std::size_t>(std::atoi(name.substr(name.rfind("FILE") + 4).c_str()));
        QV_BENCH_CHECK(n < back.size(), "an entry's name");
        back[n] = std::move(bytes);
    }
    for (std::size_t i = 0; i < back.size(); ++i) {
        total += back[i].size();
        print = Fingerprint(print, back[i]);
        expected_print = Fingerprint(expected_print, in.data[i]);
    }
    qv_WAD_Close(archive);
    QV_BENCH_CHECK_EQ(total, in.total, "bytes read back");
    QV_BENCH_CHECK_EQ(print, expected_print, "fingerprint");
    state.counters["archive_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.total));
}
BENCHMARK(BM_WadBuild_Engine)->Arg(0x40)->Arg(0x80)->Unit(benchmark::kMillisecond);

bool ZipInstalled() { return std::system("command -v zip >/dev/null 2>&1") == 0; }

void BM_WadBuild_Zip9(benchmark::State& state) {
    if (!ZipInstalled()) {
        state.SkipWithError("zip is not installed");
        return;
    }
    BuildInput& in = Input();
    const std::string out = in.folder + "/built.zip";
    const std::string game = in.folder + "/game";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(out);
        state.ResumeTiming();
        const char* argv[] = {"zip", "-9", "-q", "-r", "-X", out.c_str(), "game", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, in.folder.c_str());
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "zip", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        QV_BENCH_CHECK(spawned == 0, "zip does not start");
        int status = 0;
        waitpid(pid, &status, 0);
        QV_BENCH_CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0, "zip failed");
    }
#if QV_HAVE_LIBZIP
    int error = 0;
    zip_t* zip = zip_open(out.c_str(), ZIP_RDONLY, &error);
    QV_BENCH_CHECK(zip != nullptr, "the zip archive does not open");
    std::uint64_t files = 0;
    std::uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        const std::string name = st.name;
        if (name.empty() || name.back() == '/') continue;
        ++files;
        total += st.size;
    }
    zip_close(zip);
    QV_BENCH_CHECK_EQ(files, static_cast<std::uint64_t>(in.paths.size()), "zip entries");
    QV_BENCH_CHECK_EQ(total, in.total, "zip bytes");
#endif
    state.counters["archive_bytes"] = static_cast<double>(std::filesystem::file_size(out));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.total));
}
BENCHMARK(BM_WadBuild_Zip9)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qv_bench::KeepFreedMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Input();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
