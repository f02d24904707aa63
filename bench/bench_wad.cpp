// WAD archives against zlib on the same data:
//   WadStream: every compressed entry of a generated archive (400 entries of 4 to 64 KiB, compressed
//     behind their size prefix) read whole through entry handles and the shared inflate stream, against
//     zlib's uncompress() of the same zlib streams from memory. Both sides total the bytes and a
//     fingerprint of every entry, which must agree.
//   WadSignature (engine only): qv_WAD_VerifySignature of a 64 MiB signed file; the SHA-256 of the file
//     dominates (compare with `sha256sum` of a 64 MiB file on the same machine).
// The archive is made once and kept for the run, as an archive file and as the bytes in memory.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "bench/qv_BenchMemory.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/wad/qv_WADFile.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "tests/engine/files/wad_test_writer.h"

namespace {

constexpr int kBenchEntries = 400;
constexpr std::size_t kBenchSignedBytes = 64u << 20;

std::string EntryBytes(int i) {
    const std::size_t size = std::size_t{4096} << (i % 5);  // 4 .. 64 KiB
    std::string out(size, '\0');
    std::uint32_t state = static_cast<std::uint32_t>(i) * 2654435761u + 1;
    for (std::size_t k = 0; k < size; ++k) {
        state = state * 214013u + 2531011u;
        out[k] = (state >> 16) % 7 == 0 ? static_cast<char>(state >> 8) : static_cast<char>('a' + (k / 13) % 26);
    }
    return out;
}

struct Tally {
    std::uint64_t bytes = 0;
    std::uint64_t print = 0;
    void Add(const unsigned char* data, std::size_t size) {
        bytes += size;
        print = print * 1000003u + (size ? data[0] * 256u + data[size - 1] : 0u);
    }
};

struct BenchWad {
    std::string folder;
    std::string path;
    std::string signed_path;
    std::string bytes;
    std::vector<std::string> zlib;   // each entry's zlib stream, as the archive holds it
    std::vector<std::uint32_t> sizes;
    Tally expected;
    BenchWad() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvbench_wad_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        qv_File_Init();
        qv_wad_test::WadLayout layout;
        layout.flags = 0x2;
        for (int i = 0; i < kBenchEntries; ++i) {
            const std::string data = EntryBytes(i);
            layout.root.entries.push_back(qv_wad_test::Entry("E" + std::to_string(i), data, true));
            zlib.push_back(qv_wad_test::Zlib(data));
            sizes.push_back(static_cast<std::uint32_t>(data.size()));
        }
        bytes = qv_wad_test::WriteWad(layout);
        path = folder + "/bench.wad";
        std::ofstream(path, std::ios::binary) << bytes;
        // The flat index lists a folder's entries in the reverse of their order in the file.
        for (int i = kBenchEntries - 1; i >= 0; --i) {
            const std::string data = EntryBytes(i);
            expected.Add(reinterpret_cast<const unsigned char*>(data.data()), data.size());
        }
        // A 64 MiB file signed with the test key.
        std::string large(kBenchSignedBytes - kQvWADSignatureBytes, 'w');
        signed_path = folder + "/signed.bin";
        std::ofstream(signed_path, std::ios::binary) << qv_wad_test::Signed(large);
    }
    ~BenchWad() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

BenchWad& Wad() {
    static BenchWad wad;
    return wad;
}

void BM_WadStream_Engine(benchmark::State& state) {
    BenchWad& wad = Wad();
    qv_WAD_SetSignatureCheck(false);
    qvWADArchive* archive = qv_WAD_Open(wad.path.c_str());
    QV_BENCH_CHECK(archive != nullptr, "the archive does not open");
    std::vector<unsigned char> buffer(64 * 1024);
    Tally last;
    for (auto _ : state) {
        Tally tally;
        for (std::uint32_t i = 0; i < qv_WAD_EntryCount(archive); ++i) {
            const qvWADEntry* entry = qv_WAD_FlatEntry(archive, i);
            qvFileHandle* handle = qv_WAD_OpenEntry(archive, qv_WAD_EntryDataOffset(archive, entry), entry->size, nullptr);
            QV_BENCH_CHECK(handle != nullptr, "an entry does not open");
            const std::size_t got = qv_WAD_ReadEntryData(handle, buffer.data(), 1, static_cast<std::size_t>(handle->size));
            qv_WAD_CloseEntry(handle);
            tally.Add(buffer.data(), got);
        }
        last = tally;
    }
    qv_WAD_Close(archive);
    QV_BENCH_CHECK_EQ(last.bytes, wad.expected.bytes, "bytes");
    QV_BENCH_CHECK_EQ(last.print, wad.expected.print, "fingerprint");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wad.expected.bytes));
}
BENCHMARK(BM_WadStream_Engine)->Unit(benchmark::kMillisecond);

void BM_WadStream_Zlib(benchmark::State& state) {
    BenchWad& wad = Wad();
    std::vector<unsigned char> buffer(64 * 1024);
    Tally last;
    for (auto _ : state) {
        Tally tally;
        for (int i = kBenchEntries - 1; i >= 0; --i) {
            uLongf size = static_cast<uLongf>(buffer.size());
            const std::string& packed = wad.zlib[static_cast<std::size_t>(i)];
            QV_BENCH_CHECK(uncompress(buffer.data(), &size, reinterpret_cast<const Bytef*>(packed.data()),
                                      static_cast<uLong>(packed.size())) == Z_OK,
                           "uncompress failed");
            tally.Add(buffer.data(), size);
        }
        last = tally;
    }
    QV_BENCH_CHECK_EQ(last.bytes, wad.expected.bytes, "bytes");
    QV_BENCH_CHECK_EQ(last.print, wad.expected.print, "fingerprint");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wad.expected.bytes));
}
BENCHMARK(BM_WadStream_Zlib)->Unit(benchmark::kMillisecond);

void BM_WadSignature_Engine(benchmark::State& state) {
    BenchWad& wad = Wad();
    const std::string key = qv_wad_test::TestPublicKey();
    bool valid = false;
    for (auto _ : state) {
        qvFileHandle* file = qv_FOpen(wad.signed_path.c_str(), "rb");
        QV_BENCH_CHECK(file != nullptr, "the signed file does not open");
        valid = qv_WAD_VerifySignature(file, key.data());
        qv_FClose(file);
    }
    QV_BENCH_CHECK(valid, "the signature does not check");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBenchSignedBytes));
}
BENCHMARK(BM_WadSignature_Engine)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qv_bench::KeepFreedMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Wad();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
