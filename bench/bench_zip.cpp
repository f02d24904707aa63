// The ZIP reader's entry backing against other ZIP readers and raw decoders. An archive of 2,000 entries
// (32 KiB each, 64 MiB of entry data; every other entry stored, the rest deflated) is generated into a
// temporary folder at start, and every entry is read whole:
//   qv_ZipEntry_Open/Read/Close from the file and from a registered memory image;
//   libzip zip_fread and minizip unzReadCurrentFile from the file;
//   a raw zlib inflate loop and libdeflate whole-buffer decompression over the entries in memory.
// A second archive of LZ4 entries compares qv_ZipEntry_Read with LZ4_decompress_safe, and one large
// deflated entry read in 64 KiB pieces front to back and back to front shows the cost of restarting
// the stream for every backward read.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/qv_FileIO.h"
#include "engine/files/qv_ZipArchive.h"
#include "engine/files/qv_ZipEntry.h"
#include "engine/files/qv_ZipMemoryArchives.h"
#include "engine/system/memory/qv_Memory.h"
#include "tests/engine/files/zip_test_writer.h"

#if QV_HAVE_LIBZIP
// The minizip peer puts its own folder, which holds a zip.h of its own, on the include path; libzip's
// header is then reached from the folder above it.
#if QV_HAVE_MINIZIP
#include <../zip.h>
#else
#include <zip.h>
#endif
#endif
#if QV_HAVE_MINIZIP
#include <minizip/unzip.h>
#endif
#if QV_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

constexpr int kBenchEntries = 2000;
constexpr std::size_t kBenchEntryBytes = 32 * 1024;  // 2,000 x 32 KiB = 64 MiB of entry data
constexpr std::size_t kBenchLargeEntryBytes = 4 << 20;
constexpr std::size_t kBenchPiece = 64 * 1024;

// One generated archive: its file, its bytes, and its entries as the engine and the raw decoders see them.
struct BenchArchive {
    std::string path;
    std::string bytes;
    std::vector<qvZipEntry> entries;
    std::vector<std::uint32_t> sizes;
};

BenchArchive MakeArchive(const std::string& folder, const char* name, const qv_zip_test::TestArchive& zip) {
    BenchArchive archive;
    archive.path = folder + "/" + name;
    archive.bytes = qv_zip_test::WriteZip(zip);
    std::ofstream(archive.path, std::ios::binary).write(archive.bytes.data(), static_cast<std::streamsize>(archive.bytes.size()));
    std::unique_ptr<QV::CZAD_File> reader(qv_Zip_OpenArchiveFile(archive.path.c_str()));
    qvZipEntryInfo info;
    while (reader->NextEntry(&info, false)) {
        archive.sizes.push_back(info.uncompressed_size);
        archive.entries.push_back(qv_Zip_EntryFromInfo(nullptr, reader->DataOffset(info), info));
    }
    return archive;
}

// The archives, made once for the whole run and removed at exit.
struct BenchArchives {
    std::string folder;
    BenchArchive mixed;   // stored and deflated
    BenchArchive lz4;     // LZ4 blocks
    BenchArchive large;   // one large deflated entry
    std::string image_name;
    std::uint64_t mixed_bytes = 0;

    BenchArchives() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvbench_zip_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        qv_File_Init();

        qv_zip_test::TestArchive zip;
        qv_zip_test::TestArchive packed;
        for (int i = 0; i < kBenchEntries; ++i) {
            const std::string name = "data/entry_" + std::to_string(i) + ".bin";
            const std::string data = qv_zip_test::SampleBytes(kBenchEntryBytes, static_cast<std::uint32_t>(i + 1));
            zip.entries.push_back(qv_zip_test::Entry(name, data, i % 2 ? 8 : 0));
            packed.entries.push_back(qv_zip_test::Entry(name, data, 56));
            mixed_bytes += data.size();
        }
        mixed = MakeArchive(folder, "Mixed.zad", zip);
        lz4 = MakeArchive(folder, "Lz4.zad", packed);
        qv_zip_test::TestArchive one;
        one.entries.push_back(qv_zip_test::Entry("large.bin", qv_zip_test::SampleBytes(kBenchLargeEntryBytes, 99), 8));
        large = MakeArchive(folder, "Large.zad", one);
        for (BenchArchive* a : {&mixed, &lz4, &large})
            for (qvZipEntry& e : a->entries) e.archive_path = a->path.c_str();

        // The same archive registered as a memory image under a name of its own.
        image_name = folder + "/MixedImage.zad";
        void* image = qv_Mem_Alloc(mixed.bytes.size(), QV_MEM_COPY | QV_MEM_NO_POOL, mixed.bytes.data());
        qv_ZipMemoryArchives_Add(image_name.c_str(), image, mixed.bytes.size(), false);
    }
    ~BenchArchives() {
        qv_ZipMemoryArchives_Clear();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

BenchArchives& Archives() {
    static BenchArchives archives;
    return archives;
}

std::uint64_t TotalBytes(const BenchArchive& archive) {
    std::uint64_t total = 0;
    for (const std::uint32_t size : archive.sizes) total += size;
    return total;
}

// ---- The engine -------------------------------------------------------------------------------------

void ReadEveryEntry(benchmark::State& state, const BenchArchive& archive, const char* path) {
    std::vector<char> buffer(kBenchPiece);
    for (auto _ : state) {
        std::uint64_t read = 0;
        for (qvZipEntry entry : archive.entries) {
            entry.archive_path = path;
            qvFileHandle* handle = qv_ZipEntry_Open(&entry, "rb");
            if (!handle) {
                state.SkipWithError("an entry did not open");
                return;
            }
            while (const std::size_t got = qv_ZipEntry_Read(buffer.data(), 1, buffer.size(), handle)) read += got;
            qv_ZipEntry_Close(handle);
        }
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(archive)));
}

void BM_Engine_ZipEntryRead_File(benchmark::State& state) {
    ReadEveryEntry(state, Archives().mixed, Archives().mixed.path.c_str());
}
BENCHMARK(BM_Engine_ZipEntryRead_File)->Unit(benchmark::kMillisecond);

void BM_Engine_ZipEntryRead_Image(benchmark::State& state) {
    ReadEveryEntry(state, Archives().mixed, Archives().image_name.c_str());
}
BENCHMARK(BM_Engine_ZipEntryRead_Image)->Unit(benchmark::kMillisecond);

// ---- Other readers of the same file -------------------------------------------------------------------

#if QV_HAVE_LIBZIP
void BM_Libzip_ZipFread(benchmark::State& state) {
    const BenchArchive& archive = Archives().mixed;
    std::vector<char> buffer(kBenchPiece);
    for (auto _ : state) {
        int error = 0;
        zip_t* zip = zip_open(archive.path.c_str(), ZIP_RDONLY, &error);
        if (!zip) {
            state.SkipWithError("libzip cannot open the archive");
            return;
        }
        std::uint64_t read = 0;
        const zip_int64_t count = zip_get_num_entries(zip, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
            if (!file) continue;
            zip_int64_t got = 0;
            while ((got = zip_fread(file, buffer.data(), buffer.size())) > 0) read += static_cast<std::uint64_t>(got);
            zip_fclose(file);
        }
        zip_discard(zip);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(archive)));
}
BENCHMARK(BM_Libzip_ZipFread)->Unit(benchmark::kMillisecond);
#endif

#if QV_HAVE_MINIZIP
void BM_Minizip_UnzReadCurrentFile(benchmark::State& state) {
    const BenchArchive& archive = Archives().mixed;
    std::vector<char> buffer(kBenchPiece);
    for (auto _ : state) {
        unzFile zip = unzOpen64(archive.path.c_str());
        if (!zip) {
            state.SkipWithError("minizip cannot open the archive");
            return;
        }
        std::uint64_t read = 0;
        for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
            if (unzOpenCurrentFile(zip) != UNZ_OK) continue;
            int got = 0;
            while ((got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
                read += static_cast<std::uint64_t>(got);
            unzCloseCurrentFile(zip);
        }
        unzClose(zip);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(archive)));
}
BENCHMARK(BM_Minizip_UnzReadCurrentFile)->Unit(benchmark::kMillisecond);
#endif

// ---- Raw decoders over the entries in memory -----------------------------------------------------------

void BM_Zlib_RawInflateLoop(benchmark::State& state) {
    const BenchArchive& archive = Archives().mixed;
    std::vector<unsigned char> buffer(kBenchPiece);
    const auto* image = reinterpret_cast<const unsigned char*>(archive.bytes.data());
    for (auto _ : state) {
        std::uint64_t read = 0;
        for (const qvZipEntry& entry : archive.entries) {
            if (entry.method == 0) {
                for (std::uint32_t at = 0; at < entry.uncompressed_size; at += kBenchPiece) {
                    const std::size_t piece = std::min<std::size_t>(kBenchPiece, entry.uncompressed_size - at);
                    std::memcpy(buffer.data(), image + entry.data_offset + at, piece);
                    read += piece;
                }
                continue;
            }
            z_stream z{};
            inflateInit2(&z, -MAX_WBITS);
            z.next_in = const_cast<Bytef*>(image + entry.data_offset);
            z.avail_in = entry.compressed_size;
            int result = Z_OK;
            while (result == Z_OK) {
                z.next_out = buffer.data();
                z.avail_out = static_cast<uInt>(buffer.size());
                result = inflate(&z, Z_NO_FLUSH);
                read += buffer.size() - z.avail_out;
            }
            inflateEnd(&z);
        }
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(archive)));
}
BENCHMARK(BM_Zlib_RawInflateLoop)->Unit(benchmark::kMillisecond);

#if QV_HAVE_LIBDEFLATE
void BM_Libdeflate_WholeBuffer(benchmark::State& state) {
    const BenchArchive& archive = Archives().mixed;
    std::vector<unsigned char> buffer(kBenchEntryBytes);
    const auto* image = reinterpret_cast<const unsigned char*>(archive.bytes.data());
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        std::uint64_t read = 0;
        for (const qvZipEntry& entry : archive.entries) {
            if (entry.method == 0) {
                std::memcpy(buffer.data(), image + entry.data_offset, entry.uncompressed_size);
                read += entry.uncompressed_size;
                continue;
            }
            std::size_t got = 0;
            if (libdeflate_deflate_decompress(decompressor, image + entry.data_offset, entry.compressed_size, buffer.data(),
                                              buffer.size(), &got) == LIBDEFLATE_SUCCESS)
                read += got;
        }
        benchmark::DoNotOptimize(read);
    }
    libdeflate_free_decompressor(decompressor);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(archive)));
}
BENCHMARK(BM_Libdeflate_WholeBuffer)->Unit(benchmark::kMillisecond);
#endif

// ---- LZ4 entries ----------------------------------------------------------------------------------------

void BM_Engine_ZipEntryRead_LZ4(benchmark::State& state) { ReadEveryEntry(state, Archives().lz4, Archives().lz4.path.c_str()); }
BENCHMARK(BM_Engine_ZipEntryRead_LZ4)->Unit(benchmark::kMillisecond);

void BM_LZ4_DecompressSafe(benchmark::State& state) {
    const BenchArchive& archive = Archives().lz4;
    std::vector<char> buffer(kBenchEntryBytes);
    for (auto _ : state) {
        std::uint64_t read = 0;
        for (const qvZipEntry& entry : archive.entries) {
            const int got = LZ4_decompress_safe(archive.bytes.data() + entry.data_offset, buffer.data(),
                                                static_cast<int>(entry.compressed_size), static_cast<int>(buffer.size()));
            if (got > 0) read += static_cast<std::uint64_t>(got);
        }
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(archive)));
}
BENCHMARK(BM_LZ4_DecompressSafe)->Unit(benchmark::kMillisecond);

// ---- Access patterns on one large deflated entry -----------------------------------------------------------

// Reads the 4 MiB entry in 64 KiB pieces, front to back (state.range(0) == 0) or back to front (1): every
// backward read starts the stream again from the entry's first byte.
void BM_Engine_DeflatedEntryPieces(benchmark::State& state) {
    const bool backwards = state.range(0) != 0;
    const qvZipEntry& entry = Archives().large.entries.front();
    std::vector<char> buffer(kBenchPiece);
    const std::uint32_t pieces = entry.uncompressed_size / kBenchPiece;
    std::uint64_t restarts = 0;
    for (auto _ : state) {
        qvFileHandle* handle = qv_ZipEntry_Open(&entry, "rb");
        std::uint64_t read = 0;
        for (std::uint32_t i = 0; i < pieces; ++i) {
            const std::uint32_t piece = backwards ? pieces - 1 - i : i;
            qv_ZipEntry_Seek(handle, static_cast<std::int32_t>(piece * kBenchPiece), 0);
            read += qv_ZipEntry_Read(buffer.data(), 1, buffer.size(), handle);
        }
        restarts += qv_ZipEntry_GetRestartCount(handle);
        qv_ZipEntry_Close(handle);
        benchmark::DoNotOptimize(read);
    }
    state.counters["restarts"] = benchmark::Counter(static_cast<double>(restarts), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry.uncompressed_size));
}
BENCHMARK(BM_Engine_DeflatedEntryPieces)->Arg(0)->Arg(1)->ArgName("backwards")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
