// The ZIP reader against other ZIP readers and raw decoders, on entries of the sizes the game's archives
// hold (256 bytes to 8 KiB). Every pass opens the archive, walks its central directory and reads every
// entry whole, checking CRC-32 where the entry is deflated, on every side:
//   ZipFile: qv_Zip_OpenArchiveFile + qv_ZipEntry_Open/Read/Close against libzip (zip_fread) and minizip
//     (unzReadCurrentFile), all from the archive file (2,400 entries, a third stored, the rest deflated);
//   ZipImage: the same archive as a registered memory image against libdeflate and zlib over the same
//     bytes in memory, with a directory walk of their own (they are decoders, not archive readers);
//   ZipLZ4: an archive of LZ4 entries read through the engine against LZ4_decompress_safe fed from the
//     same file with pread;
//   ZipLargeEntryPieces (engine only): one 4 MiB deflated entry read in 64 KiB pieces front to back and
//     back to front, which shows the cost of restarting the stream for every backward read.
// Every side totals the bytes it read and a fingerprint of them, which must agree. Archives are made
// once and kept for the run; buffers are kept between passes (qv_BenchMemory.h).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lz4.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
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
#include "engine/files/zip/qv_ZipMemoryArchives.h"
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
#include <libdeflate.h>

namespace {

constexpr int kBenchEntries = 2400;
constexpr std::size_t kBenchMaxEntry = 8192;
constexpr std::size_t kBenchLargeEntryBytes = 4 << 20;
constexpr std::size_t kBenchPiece = 64 * 1024;

std::size_t EntrySize(int i) { return std::size_t{256} << (i % 6); }  // 256 B .. 8 KiB

// What a side read: bytes and a fingerprint of every entry's first and last byte, in directory order.
struct Tally {
    std::uint64_t bytes = 0;
    std::uint64_t print = 0;
    void Add(const unsigned char* data, std::size_t size) {
        bytes += size;
        print = print * 1000003u + (size ? data[0] * 256u + data[size - 1] : 0u);
    }
    bool operator==(const Tally& other) const { return bytes == other.bytes && print == other.print; }
};

void CheckTally(const Tally& got, const Tally& expected, const char* side) {
    QV_BENCH_CHECK_EQ(got.bytes, expected.bytes, std::string(side) + ": bytes");
    QV_BENCH_CHECK_EQ(got.print, expected.print, std::string(side) + ": fingerprint");
}

struct BenchArchive {
    std::string path;
    std::string bytes;
    Tally expected;
};

BenchArchive MakeArchive(const std::string& folder, const char* name, const qv_zip_test::TestArchive& zip) {
    BenchArchive archive;
    archive.path = folder + "/" + name;
    archive.bytes = qv_zip_test::WriteZip(zip);
    std::ofstream(archive.path, std::ios::binary).write(archive.bytes.data(), static_cast<std::streamsize>(archive.bytes.size()));
    for (const qv_zip_test::TestEntry& entry : zip.entries)
        archive.expected.Add(reinterpret_cast<const unsigned char*>(entry.data.data()), entry.data.size());
    return archive;
}

// The archives, made once for the whole run and removed at exit.
struct BenchArchives {
    std::string folder;
    BenchArchive mixed;  // stored and deflated
    BenchArchive lz4;    // LZ4 blocks
    BenchArchive large;  // one large deflated entry
    std::string image_name;

    BenchArchives() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvbench_zip_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        qv_File_Init();
        qv_zip_test::TestArchive zip;
        qv_zip_test::TestArchive packed;
        for (int i = 0; i < kBenchEntries; ++i) {
            const std::string name = "data/entry_" + std::to_string(i) + ".bin";
            const std::string data = qv_zip_test::SampleBytes(EntrySize(i), static_cast<std::uint32_t>(i + 1));
            zip.entries.push_back(qv_zip_test::Entry(name, data, i % 3 ? 8 : 0));
            packed.entries.push_back(qv_zip_test::Entry(name, data, 56));
        }
        mixed = MakeArchive(folder, "Mixed.zad", zip);
        lz4 = MakeArchive(folder, "Lz4.zad", packed);
        qv_zip_test::TestArchive one;
        one.entries.push_back(qv_zip_test::Entry("large.bin", qv_zip_test::SampleBytes(kBenchLargeEntryBytes, 99), 8));
        large = MakeArchive(folder, "Large.zad", one);
        // The mixed archive registered as a memory image under a name of its own.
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

// ---- The engine -------------------------------------------------------------------------------------

// Opens the archive (from its file, or from the registered image when image is set), walks its central
// directory and reads every entry whole, CRC-32 checked.
Tally EngineReadAll(const std::string& path, const BenchArchive* image, std::vector<unsigned char>& buffer) {
    Tally tally;
    std::unique_ptr<QV::CZAD_File> zip(image ? qv_Zip_OpenArchiveMemory(image->bytes.data(), path.c_str(), image->bytes.size())
                                             : qv_Zip_OpenArchiveFile(path.c_str()));
    QV_BENCH_CHECK(zip != nullptr, "the engine cannot open the archive");
    qvZipEntryInfo info;
    while (zip->NextEntry(&info, false)) {
        qvZipEntry entry = qv_Zip_EntryFromInfo(path.c_str(), zip->DataOffset(info), info);
        entry.check_crc = true;
        qvFileHandle* handle = qv_ZipEntry_Open(&entry, "rb");
        QV_BENCH_CHECK(handle != nullptr, "an entry did not open");
        const std::size_t got = qv_ZipEntry_Read(buffer.data(), 1, buffer.size(), handle);
        qv_ZipEntry_Close(handle);
        tally.Add(buffer.data(), got);
    }
    return tally;
}

void BM_ZipFile_Engine(benchmark::State& state) {
    const BenchArchive& archive = Archives().mixed;
    std::vector<unsigned char> buffer(kBenchPiece);
    Tally last;
    for (auto _ : state) last = EngineReadAll(archive.path, nullptr, buffer);
    CheckTally(last, archive.expected, "engine");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.expected.bytes));
}
BENCHMARK(BM_ZipFile_Engine)->Unit(benchmark::kMillisecond);

void BM_ZipImage_Engine(benchmark::State& state) {
    const BenchArchive& archive = Archives().mixed;
    std::vector<unsigned char> buffer(kBenchPiece);
    // The image registered under its name is what the entries read; the walk reads the same bytes.
    Tally last;
    for (auto _ : state) last = EngineReadAll(Archives().image_name, &archive, buffer);
    CheckTally(last, archive.expected, "engine image");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.expected.bytes));
}
BENCHMARK(BM_ZipImage_Engine)->Unit(benchmark::kMillisecond);

// ---- Other readers of the same file -------------------------------------------------------------------

#if QV_HAVE_LIBZIP
void BM_ZipFile_Libzip(benchmark::State& state) {
    const BenchArchive& archive = Archives().mixed;
    std::vector<unsigned char> buffer(kBenchPiece);
    Tally last;
    for (auto _ : state) {
        Tally tally;
        int error = 0;
        zip_t* zip = zip_open(archive.path.c_str(), ZIP_RDONLY, &error);
        QV_BENCH_CHECK(zip != nullptr, "libzip cannot open the archive");
        const zip_int64_t count = zip_get_num_entries(zip, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            // libzip checks the CRC-32 of what it inflates and fails the read when it differs.
            zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
            QV_BENCH_CHECK(file != nullptr, "libzip cannot open an entry");
            const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
            QV_BENCH_CHECK(got >= 0, "libzip read failed");
            zip_fclose(file);
            tally.Add(buffer.data(), static_cast<std::size_t>(got));
        }
        zip_discard(zip);
        last = tally;
    }
    CheckTally(last, archive.expected, "libzip");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.expected.bytes));
}
BENCHMARK(BM_ZipFile_Libzip)->Unit(benchmark::kMillisecond);
#endif

#if QV_HAVE_MINIZIP
void BM_ZipFile_Minizip(benchmark::State& state) {
    const BenchArchive& archive = Archives().mixed;
    std::vector<unsigned char> buffer(kBenchPiece);
    Tally last;
    for (auto _ : state) {
        Tally tally;
        unzFile zip = unzOpen64(archive.path.c_str());
        QV_BENCH_CHECK(zip != nullptr, "minizip cannot open the archive");
        for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
            QV_BENCH_CHECK(unzOpenCurrentFile(zip) == UNZ_OK, "minizip cannot open an entry");
            const int got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
            QV_BENCH_CHECK(got >= 0, "minizip read failed");
            // The close compares the CRC-32 of what was read with the directory's.
            QV_BENCH_CHECK(unzCloseCurrentFile(zip) == UNZ_OK, "minizip CRC-32 mismatch");
            tally.Add(buffer.data(), static_cast<std::size_t>(got));
        }
        unzClose(zip);
        last = tally;
    }
    CheckTally(last, archive.expected, "minizip");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.expected.bytes));
}
BENCHMARK(BM_ZipFile_Minizip)->Unit(benchmark::kMillisecond);
#endif

// ---- Raw decoders over the image in memory ------------------------------------------------------------

std::uint32_t U16(const unsigned char* p) { return p[0] | p[1] << 8; }
std::uint32_t U32(const unsigned char* p) { return U16(p) | U16(p + 2) << 16; }

// One entry as the raw sides find it.
struct RawEntry {
    std::uint32_t method;
    std::uint32_t crc;
    std::uint32_t compressed;
    std::uint32_t uncompressed;
    std::uint32_t local;  // the local header's offset
};

// Walks the central directory of an archive with no comment, whose bytes read_at(offset, size, out)
// provides: the raw sides' share of an archive reader's work.
template <class ReadAt>
void WalkDirectory(std::uint64_t file_size, ReadAt&& read_at, std::vector<unsigned char>& directory,
                   std::vector<RawEntry>& entries) {
    unsigned char end[22];
    read_at(file_size - sizeof end, sizeof end, end);
    QV_BENCH_CHECK(U32(end) == 0x06054b50u, "no end record");
    const std::uint32_t size = U32(end + 12);
    directory.resize(size);
    read_at(U32(end + 16), size, directory.data());
    entries.clear();
    for (std::size_t at = 0; at + 46 <= size;) {
        const unsigned char* p = directory.data() + at;
        QV_BENCH_CHECK(U32(p) == 0x02014b50u, "bad directory entry");
        entries.push_back({U16(p + 10), U32(p + 16), U32(p + 20), U32(p + 24), U32(p + 42)});
        at += 46 + U16(p + 28) + U16(p + 30) + U16(p + 32);
    }
}

// Where an entry's data start: after its local header's name and extra field.
std::uint32_t DataStart(const unsigned char* local, std::uint32_t offset) {
    return offset + 30 + U16(local + 26) + U16(local + 28);
}

void BM_ZipImage_Libdeflate(benchmark::State& state) {
    const BenchArchive& archive = Archives().mixed;
    const auto* image = reinterpret_cast<const unsigned char*>(archive.bytes.data());
    std::vector<unsigned char> buffer(kBenchMaxEntry);
    std::vector<unsigned char> directory;
    std::vector<RawEntry> entries;
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    Tally last;
    for (auto _ : state) {
        Tally tally;
        WalkDirectory(archive.bytes.size(), [&](std::uint64_t at, std::size_t n, void* out) { std::memcpy(out, image + at, n); },
                      directory, entries);
        for (const RawEntry& e : entries) {
            const unsigned char* data = image + DataStart(image + e.local, e.local);
            if (e.method == 0) {
                std::memcpy(buffer.data(), data, e.uncompressed);
            } else {
                QV_BENCH_CHECK(libdeflate_deflate_decompress(decompressor, data, e.compressed, buffer.data(), e.uncompressed,
                                                             nullptr) == LIBDEFLATE_SUCCESS,
                               "libdeflate failed");
                QV_BENCH_CHECK(libdeflate_crc32(0, buffer.data(), e.uncompressed) == e.crc, "libdeflate CRC-32 mismatch");
            }
            tally.Add(buffer.data(), e.uncompressed);
        }
        last = tally;
    }
    libdeflate_free_decompressor(decompressor);
    CheckTally(last, archive.expected, "libdeflate");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.expected.bytes));
}
BENCHMARK(BM_ZipImage_Libdeflate)->Unit(benchmark::kMillisecond);

void BM_ZipImage_Zlib(benchmark::State& state) {
    const BenchArchive& archive = Archives().mixed;
    const auto* image = reinterpret_cast<const unsigned char*>(archive.bytes.data());
    std::vector<unsigned char> buffer(kBenchMaxEntry);
    std::vector<unsigned char> directory;
    std::vector<RawEntry> entries;
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    Tally last;
    for (auto _ : state) {
        Tally tally;
        WalkDirectory(archive.bytes.size(), [&](std::uint64_t at, std::size_t n, void* out) { std::memcpy(out, image + at, n); },
                      directory, entries);
        for (const RawEntry& e : entries) {
            const unsigned char* data = image + DataStart(image + e.local, e.local);
            if (e.method == 0) {
                std::memcpy(buffer.data(), data, e.uncompressed);
            } else {
                inflateReset(&z);
                z.next_in = const_cast<Bytef*>(data);
                z.avail_in = e.compressed;
                z.next_out = buffer.data();
                z.avail_out = e.uncompressed;
                QV_BENCH_CHECK(inflate(&z, Z_FINISH) == Z_STREAM_END, "zlib failed");
                QV_BENCH_CHECK(crc32(0, buffer.data(), e.uncompressed) == e.crc, "zlib CRC-32 mismatch");
            }
            tally.Add(buffer.data(), e.uncompressed);
        }
        last = tally;
    }
    inflateEnd(&z);
    CheckTally(last, archive.expected, "zlib");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.expected.bytes));
}
BENCHMARK(BM_ZipImage_Zlib)->Unit(benchmark::kMillisecond);

// ---- LZ4 entries ----------------------------------------------------------------------------------------

void BM_ZipLZ4_Engine(benchmark::State& state) {
    const BenchArchive& archive = Archives().lz4;
    std::vector<unsigned char> buffer(kBenchPiece);
    Tally last;
    for (auto _ : state) last = EngineReadAll(archive.path, nullptr, buffer);
    CheckTally(last, archive.expected, "engine LZ4");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.expected.bytes));
}
BENCHMARK(BM_ZipLZ4_Engine)->Unit(benchmark::kMillisecond);

void BM_ZipLZ4_LZ4(benchmark::State& state) {
    const BenchArchive& archive = Archives().lz4;
    std::vector<unsigned char> buffer(kBenchMaxEntry);
    std::vector<char> compressed(LZ4_compressBound(static_cast<int>(kBenchMaxEntry)) + 30 + 256);
    std::vector<unsigned char> directory;
    std::vector<RawEntry> entries;
    Tally last;
    for (auto _ : state) {
        Tally tally;
        const int fd = ::open(archive.path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        QV_BENCH_CHECK(fd >= 0 && ::fstat(fd, &st) == 0, "cannot open the LZ4 archive");
        auto read_at = [&](std::uint64_t at, std::size_t n, void* out) {
            QV_BENCH_CHECK(::pread(fd, out, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n), "short read");
        };
        WalkDirectory(static_cast<std::uint64_t>(st.st_size), read_at, directory, entries);
        for (const RawEntry& e : entries) {
            unsigned char local[30];
            read_at(e.local, sizeof local, local);
            read_at(DataStart(local, e.local), e.compressed, compressed.data());
            const int got = LZ4_decompress_safe(compressed.data(), reinterpret_cast<char*>(buffer.data()),
                                                static_cast<int>(e.compressed), static_cast<int>(e.uncompressed));
            QV_BENCH_CHECK(got == static_cast<int>(e.uncompressed), "LZ4 decode failed");
            tally.Add(buffer.data(), e.uncompressed);
        }
        ::close(fd);
        last = tally;
    }
    CheckTally(last, archive.expected, "LZ4");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.expected.bytes));
}
BENCHMARK(BM_ZipLZ4_LZ4)->Unit(benchmark::kMillisecond);

// ---- Access patterns on one large deflated entry -----------------------------------------------------------

// Reads the 4 MiB entry in 64 KiB pieces, front to back (state.range(0) == 0) or back to front (1): every
// backward read starts the stream again from the entry's first byte.
void BM_ZipLargeEntryPieces_Engine(benchmark::State& state) {
    const bool backwards = state.range(0) != 0;
    const BenchArchive& archive = Archives().large;
    std::unique_ptr<QV::CZAD_File> zip(qv_Zip_OpenArchiveFile(archive.path.c_str()));
    qvZipEntryInfo info;
    QV_BENCH_CHECK(zip && zip->NextEntry(&info, false), "the large archive does not open");
    const qvZipEntry entry = qv_Zip_EntryFromInfo(archive.path.c_str(), zip->DataOffset(info), info);
    std::vector<unsigned char> buffer(kBenchPiece);
    const std::uint32_t pieces = entry.uncompressed_size / kBenchPiece;
    std::uint64_t restarts = 0;
    std::uint64_t read = 0;
    for (auto _ : state) {
        qvFileHandle* handle = qv_ZipEntry_Open(&entry, "rb");
        read = 0;
        for (std::uint32_t i = 0; i < pieces; ++i) {
            const std::uint32_t piece = backwards ? pieces - 1 - i : i;
            qv_ZipEntry_Seek(handle, static_cast<std::int32_t>(piece * kBenchPiece), 0);
            read += qv_ZipEntry_Read(buffer.data(), 1, buffer.size(), handle);
        }
        restarts += qv_ZipEntry_GetRestartCount(handle);
        qv_ZipEntry_Close(handle);
    }
    QV_BENCH_CHECK_EQ(read, archive.expected.bytes, "bytes");
    state.counters["restarts"] = benchmark::Counter(static_cast<double>(restarts), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry.uncompressed_size));
}
BENCHMARK(BM_ZipLargeEntryPieces_Engine)->Arg(0)->Arg(1)->ArgName("backwards")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qv_bench::KeepFreedMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Archives();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
