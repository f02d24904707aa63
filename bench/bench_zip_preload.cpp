// The pre-load reader on small deflated entries (1 KiB to 64 KiB, all under its 100 KiB cache), read the
// way loaders read them: opened by name and read in 1 KiB pieces, front to back (order 0) or back to
// front (order 1, a seek before every piece). The same archive, the same pieces, on every side:
//   Engine: qv_ZipPreLoad_Open/Read/Close (the table of contents loaded once, as the reader keeps it);
//   EngineStreamReader: the engine's streaming entry reader (qv_ZipEntry_Open/Seek/Read/Close), the directory
//     walked once beforehand; a backward piece restarts its inflate stream;
//   Libzip: zip_fopen_index/zip_fread, the archive opened once (front to back only: libzip cannot seek in
//     a deflated entry).
// Every side totals the bytes it read and a fingerprint of every piece, which must agree.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "bench/qv_BenchMemory.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip/qv_ZipArchive.h"
#include "engine/files/zip/qv_ZipEntry.h"
#include "engine/files/zip/qv_ZipPreLoad.h"
#include "tests/engine/files/zip_test_writer.h"

#if QV_HAVE_LIBZIP
#if QV_HAVE_MINIZIP
#include <../zip.h>
#else
#include <zip.h>
#endif
#endif

namespace {

constexpr int kPreloadEntries = 700;
constexpr std::size_t kPreloadPiece = 1024;

std::size_t PreloadEntrySize(int i) { return std::size_t{1024} << (i % 7); }  // 1 KiB .. 64 KiB

struct PieceTally {
    std::uint64_t bytes = 0;
    std::uint64_t print = 0;
    // Pieces are folded in entry order and, within an entry, by piece index, whatever the read order.
    void Add(std::size_t piece_index, const unsigned char* data, std::size_t size) {
        bytes += size;
        print += (piece_index + 1) * 1000003u * (size ? data[0] * 256u + data[size - 1] + size : 0u);
    }
};

struct PreloadBench {
    std::string folder;
    std::string path;
    std::vector<std::string> names;   // as the entries are named in the archive
    std::vector<std::string> paths;   // as the pre-load reader is asked for them
    PieceTally expected;
    qvPreloadZip* preloaded = nullptr;

    PreloadBench() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvbench_preload_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        qv_File_Init();
        qv_zip_test::TestArchive zip;
        for (int i = 0; i < kPreloadEntries; ++i) {
            const std::string name = "data/entry_" + std::to_string(i) + ".bin";
            const std::string data = qv_zip_test::SampleBytes(PreloadEntrySize(i), static_cast<std::uint32_t>(i + 7));
            zip.entries.push_back(qv_zip_test::Entry(name, data, 8));
            names.push_back(name);
            paths.push_back(folder + "/" + name);
            for (std::size_t at = 0, k = 0; at < data.size(); at += kPreloadPiece, ++k)
                expected.Add(k, reinterpret_cast<const unsigned char*>(data.data()) + at, std::min(kPreloadPiece, data.size() - at));
        }
        path = folder + "/pack.zip";
        const std::string bytes = qv_zip_test::WriteZip(zip);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        preloaded = qv_ZipPreLoad_Add(path.c_str());
        QV_BENCH_CHECK(preloaded != nullptr, "the pre-load reader refused the archive");
    }
    ~PreloadBench() {
        qv_ZipPreLoad_UnloadAll();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

PreloadBench& Bench() {
    static PreloadBench bench;
    return bench;
}

void Check(const PieceTally& got, const char* side) {
    QV_BENCH_CHECK_EQ(got.bytes, Bench().expected.bytes, std::string(side) + ": bytes");
    QV_BENCH_CHECK_EQ(got.print, Bench().expected.print, std::string(side) + ": fingerprint");
}

// Reads one open entry of size bytes in pieces, in the order asked, through seek and read.
template <class Seek, class Read>
void ReadPieces(std::size_t size, bool backwards, std::vector<unsigned char>& buffer, PieceTally& tally, Seek&& seek, Read&& read) {
    const std::size_t pieces = (size + kPreloadPiece - 1) / kPreloadPiece;
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t k = backwards ? pieces - 1 - i : i;
        if (backwards) seek(k * kPreloadPiece);
        const std::size_t got = read(buffer.data(), kPreloadPiece);
        tally.Add(k, buffer.data(), got);
    }
}

void BM_ZipPreloadPieces_Engine(benchmark::State& state) {
    const bool backwards = state.range(0) != 0;
    PreloadBench& bench = Bench();
    std::vector<unsigned char> buffer(kPreloadPiece);
    PieceTally last;
    const std::uint32_t fills = qv_ZipPreLoad_CacheFills();
    for (auto _ : state) {
        PieceTally tally;
        for (const std::string& path : bench.paths) {
            qvFileHandle* handle = qv_ZipPreLoad_Open(path.c_str(), "rb");
            QV_BENCH_CHECK(handle != nullptr, "an entry did not open");
            ReadPieces(
                handle->size, backwards, buffer, tally,
                [&](std::size_t at) { qv_ZipPreLoad_Seek(handle, static_cast<std::int32_t>(at), SEEK_SET); },
                [&](unsigned char* out, std::size_t bytes) { return qv_ZipPreLoad_Read(out, 1, bytes, handle); });
            qv_ZipPreLoad_Close(handle);
        }
        last = tally;
    }
    Check(last, "engine");
    state.counters["fills"] = benchmark::Counter(static_cast<double>(qv_ZipPreLoad_CacheFills() - fills), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench.expected.bytes));
}
BENCHMARK(BM_ZipPreloadPieces_Engine)->Arg(0)->Arg(1)->ArgName("order")->Unit(benchmark::kMillisecond);

void BM_ZipPreloadPieces_EngineStreamReader(benchmark::State& state) {
    const bool backwards = state.range(0) != 0;
    PreloadBench& bench = Bench();
    std::unique_ptr<QV::CZAD_File> zip(qv_Zip_OpenArchiveFile(bench.path.c_str()));
    std::vector<qvZipEntry> entries;
    qvZipEntryInfo info;
    while (zip->NextEntry(&info, false)) entries.push_back(qv_Zip_EntryFromInfo(bench.path.c_str(), zip->DataOffset(info), info));
    QV_BENCH_CHECK_EQ(entries.size(), bench.paths.size(), "entries");
    std::vector<unsigned char> buffer(kPreloadPiece);
    PieceTally last;
    for (auto _ : state) {
        PieceTally tally;
        for (const qvZipEntry& entry : entries) {
            qvFileHandle* handle = qv_ZipEntry_Open(&entry, "rb");
            QV_BENCH_CHECK(handle != nullptr, "an entry did not open");
            ReadPieces(
                entry.uncompressed_size, backwards, buffer, tally,
                [&](std::size_t at) { qv_ZipEntry_Seek(handle, static_cast<std::int32_t>(at), SEEK_SET); },
                [&](unsigned char* out, std::size_t bytes) { return qv_ZipEntry_Read(out, 1, bytes, handle); });
            qv_ZipEntry_Close(handle);
        }
        last = tally;
    }
    Check(last, "stream reader");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench.expected.bytes));
}
BENCHMARK(BM_ZipPreloadPieces_EngineStreamReader)->Arg(0)->Arg(1)->ArgName("order")->Unit(benchmark::kMillisecond);

#if QV_HAVE_LIBZIP
void BM_ZipPreloadPieces_Libzip(benchmark::State& state) {
    PreloadBench& bench = Bench();
    int error = 0;
    zip_t* zip = zip_open(bench.path.c_str(), ZIP_RDONLY, &error);
    QV_BENCH_CHECK(zip != nullptr, "libzip cannot open the archive");
    std::vector<unsigned char> buffer(kPreloadPiece);
    PieceTally last;
    for (auto _ : state) {
        PieceTally tally;
        for (const std::string& name : bench.names) {
            // By name, as the other sides find their entries.
            zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
            QV_BENCH_CHECK(file != nullptr, "libzip cannot open an entry");
            zip_stat_t stat;
            zip_stat(zip, name.c_str(), 0, &stat);
            ReadPieces(
                stat.size, false, buffer, tally, [](std::size_t) {},
                [&](unsigned char* out, std::size_t bytes) { return static_cast<std::size_t>(zip_fread(file, out, bytes)); });
            zip_fclose(file);
        }
        last = tally;
    }
    zip_discard(zip);
    Check(last, "libzip");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench.expected.bytes));
}
BENCHMARK(BM_ZipPreloadPieces_Libzip)->Arg(0)->ArgName("order")->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    qv_bench::KeepFreedMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Bench();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
