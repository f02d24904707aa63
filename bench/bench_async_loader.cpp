// The asynchronous content loader's unpacking and reads against plain library calls on the same data.
//   Inflate: qv_WadFile_Inflate (raw deflate fed through the I/O threads' 8 KiB staging buffer) against
//   one zlib inflate call over the whole input, on 1 MiB and 16 MiB payloads.
//   LZ4: qv_Lz4_DecodeExact against LZ4_decompress_safe on the same 16 MiB block.
//   Small files: 2,000 files of 2 KiB requested as raw reads through the loader (two I/O threads,
//   completions counted) against one pread per file on this thread.
//   Archive batch: 1,000 stored 2 KiB entries of one archive, requested in a shuffled order through one
//   load batch (merged, ordered reads) against one pread per entry at its offset, in the same order.
// Every side checks the bytes (or their sum) it produced. The loader works on its own threads, so every
// row is timed by the wall clock.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lz4.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_ContentBatchLoader.h"
#include "engine/content/async/qv_ContentLoadRequests.h"
#include "engine/content/async/qv_LoadRequest.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentINodeTree.h"
#include "engine/content/tree/qv_ContentTree.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip/qv_WadInflate.h"
#include "tests/engine/files/zip_test_writer.h"

namespace {

// Builds repeatable text from a fixed seed, so both sides of a comparison unpack identical bytes.
// The 32-bit multiplication wraps on purpose: the first step turns 7 into 3429651764, which gives
// the line "record 764 value 53".
std::string BenchPayload(std::size_t size) {
    std::string text;
    text.reserve(size);
    std::uint32_t seed = 7;
    while (text.size() < size) {
        seed = seed * 1103515245u + 12345u;
        text += "record " + std::to_string(seed % 1000) + " value " + std::to_string((seed >> 10) % 97) + "\n";
    }
    // The loop stops after the first line that reaches or passes the size, so the tail is cut here
    // to the exact length. Packed() relies on that length to recognise a filled slot.
    text.resize(size);
    return text;
}

// One payload in three forms; deflated and lz4 must both unpack to plain, which the benchmarks
// compare against.
struct BenchPacked {
    std::string plain, deflated, lz4;
};

// Packs a payload on first request and hands out the same copy afterwards, so the costly
// compression stays outside the timed loops. The reference points into a static slot: asking for a
// different size that falls in the same slot would overwrite what an earlier caller still holds.
const BenchPacked& Packed(std::size_t size) {
    static BenchPacked small, large;
    // The 1 MiB argument (1 << 20) equals the limit and lands in small; 16 << 20 lands in large.
    // The sizes used here therefore never evict each other.
    BenchPacked& p = size <= (1u << 20) ? small : large;
    if (p.plain.size() != size) {
        p.plain = BenchPayload(size);
        p.deflated = qv_zip_test::Deflate(p.plain, 6);
        p.lz4 = qv_zip_test::CompressLZ4(p.plain);
    }
    return p;
}

void BM_Inflate_Engine(benchmark::State& state) {
    const BenchPacked& p = Packed(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> out(p.plain.size());
    std::uint8_t staging[kQvWadStagingSize];
    for (auto _ : state) {
        // The output length passed in is the exact unpacked size, not just a capacity with room to
        // spare.
        const bool ok = qv_WadFile_Inflate(reinterpret_cast<const std::uint8_t*>(p.deflated.data()), p.deflated.size(),
                                           out.data(), out.size(), staging, 0);
        QV_BENCH_CHECK(ok, "inflate");
    }
    // Each iteration overwrites the same output, so this compares what the last one left. It sits
    // after the loop to keep the comparison out of the timing.
    QV_BENCH_CHECK(std::memcmp(out.data(), p.plain.data(), out.size()) == 0, "inflated bytes");
    // Throughput counts unpacked bytes, not compressed input; the zlib row does the same, so the
    // two rates can be compared.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_Inflate_Engine)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Inflate_ZlibOneShot(benchmark::State& state) {
    const BenchPacked& p = Packed(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> out(p.plain.size());
    for (auto _ : state) {
        z_stream stream{};
        // Negative window bits tell zlib to expect raw deflate with no header or checksum trailer.
        // With the positive value inflate would look for a zlib header. Set-up and inflateEnd run
        // in each iteration, so their cost is part of this row.
        inflateInit2(&stream, -MAX_WBITS);
        // next_in is a non-const pointer by default in zlib, hence the const_cast; inflate does
        // not write to its input.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p.deflated.data()));
        stream.avail_in = static_cast<uInt>(p.deflated.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        // Input and output are both supplied whole, so one call has to finish the stream.
        // Z_STREAM_END confirms that; output space that ran out early would return another code
        // and trip the check below.
        const int result = inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
        QV_BENCH_CHECK(result == Z_STREAM_END, "inflate");
    }
    QV_BENCH_CHECK(std::memcmp(out.data(), p.plain.data(), out.size()) == 0, "inflated bytes");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_Inflate_ZlibOneShot)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Lz4_Engine(benchmark::State& state) {
    // The same 16 MiB slot as the large inflate runs, so the packing is done once, by whichever
    // benchmark asks first.
    const BenchPacked& p = Packed(16 << 20);
    std::vector<std::uint8_t> out(p.plain.size());
    for (auto _ : state) {
        QV_BENCH_CHECK(qv_Lz4_DecodeExact(reinterpret_cast<const std::uint8_t*>(p.lz4.data()), p.lz4.size(), out.data(), out.size()),
                       "lz4");
    }
    QV_BENCH_CHECK(std::memcmp(out.data(), p.plain.data(), out.size()) == 0, "lz4 bytes");
}
BENCHMARK(BM_Lz4_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Lz4_DecompressSafe(benchmark::State& state) {
    const BenchPacked& p = Packed(16 << 20);
    std::vector<std::uint8_t> out(p.plain.size());
    for (auto _ : state) {
        // Returns the number of bytes written, or a negative value for malformed input, so
        // comparing it with the full size catches both failure and a short result.
        const int n = LZ4_decompress_safe(p.lz4.data(), reinterpret_cast<char*>(out.data()), static_cast<int>(p.lz4.size()),
                                          static_cast<int>(out.size()));
        QV_BENCH_CHECK_EQ(n, static_cast<int>(out.size()), "lz4");
    }
    QV_BENCH_CHECK(std::memcmp(out.data(), p.plain.data(), out.size()) == 0, "lz4 bytes");
}
BENCHMARK(BM_Lz4_DecompressSafe)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Small files -------------------------------------------------------------------------------------

constexpr int kBenchFiles = 2000;
constexpr std::size_t kBenchFileBytes = 2048;

// Creates the files on construction and deletes the folder on destruction. The process id in the
// name keeps two concurrent runs out of each other's folder.
struct BenchFolder {
    std::string root;
    std::uint64_t expectedSum = 0;
    BenchFolder() {
        root = (std::filesystem::temp_directory_path() / ("qv_bench_async_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(root);
        for (int i = 0; i < kBenchFiles; ++i) {
            std::string bytes(kBenchFileBytes, static_cast<char>('a' + i % 26));
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before a benchmark can open the file.
            std::ofstream(root + "/f" + std::to_string(i) + ".bin", std::ios::binary) << bytes;
            // A file repeats one letter, so its sum is letter times length: file 0 holds 'a' (97)
            // and adds 97 * 2048 = 198,656. File 26 starts the alphabet again.
            expectedSum += static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[0])) * kBenchFileBytes;
        }
    }
    ~BenchFolder() { std::filesystem::remove_all(root); }
};

BenchFolder& Folder() {
    static BenchFolder folder;
    return folder;
}

void BM_SmallFiles_Engine(benchmark::State& state) {
    BenchFolder& folder = Folder();
    qv_File_Init();
    qv_Content_Init(2);
    qv_Content_SetEnabled(true);
    qv_Content_AddLooseFolder(folder.root.c_str(), "", true, 1);
    std::mutex mutex;
    std::condition_variable done;
    int completed = 0;
    std::uint64_t sum = 0;
    // Captures the locals above by reference, so they have to outlive every request; the wait in
    // each iteration ensures that the counted completions have arrived before the function moves
    // on.
    QV::DataCompletion completion = [&](const std::string&, QV::AsyncStatus status, std::uint8_t* data, std::uint64_t size,
                                        std::uint32_t) {
        std::uint64_t local = 0;
        // A failed read adds nothing to the sum but is still counted below. The wait can therefore
        // end, and the sum check reports the loss instead of the benchmark hanging.
        if (status == QV::AsyncStatus_OK) {
            for (std::uint64_t i = 0; i < size; ++i) local += data[i];
        }
        // The bytes are added up before the lock is taken, so the I/O threads hold it just long
        // enough to update two totals.
        std::lock_guard<std::mutex> guard(mutex);
        sum += local;
        ++completed;
        done.notify_all();
    };
    for (auto _ : state) {
        // Reset without the lock, which works because the previous iteration waited for its full
        // count and nothing has been submitted yet in this one.
        completed = 0;
        sum = 0;
        for (int i = 0; i < kBenchFiles; ++i) {
            const std::string name = "f" + std::to_string(i) + ".bin";
            auto* request = new QV::AsyncContextRaw(name.c_str(), completion, 0, QV::RawContext());
            QV::AsyncContentLoader::Instance().Submit(request);
            // The loop keeps no pointer to the request, so the completion count is its one sign
            // that the work has ended.
            request->Release();
        }
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before sleeping, so completions that all arrive before this
        // point are not missed.
        done.wait(lock, [&] { return completed == kBenchFiles; });
    }
    QV_BENCH_CHECK_EQ(sum, folder.expectedSum, "byte sum");
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
}
BENCHMARK(BM_SmallFiles_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmallFiles_PreadLoop(benchmark::State& state) {
    BenchFolder& folder = Folder();
    std::vector<unsigned char> buffer(kBenchFileBytes);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (int i = 0; i < kBenchFiles; ++i) {
            const std::string path = folder.root + "/f" + std::to_string(i) + ".bin";
            const int fd = ::open(path.c_str(), O_RDONLY);
            // If open fails, n is -1 and the summing loop below does not run. The total then comes
            // out short and the check after the loop fails. Opening and closing are timed along
            // with the read.
            const ssize_t n = fd >= 0 ? ::pread(fd, buffer.data(), buffer.size(), 0) : -1;
            if (fd >= 0) ::close(fd);
            for (ssize_t k = 0; k < n; ++k) sum += buffer[static_cast<std::size_t>(k)];
        }
    }
    QV_BENCH_CHECK_EQ(sum, folder.expectedSum, "byte sum");
}
BENCHMARK(BM_SmallFiles_PreadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Archive batch -----------------------------------------------------------------------------------

constexpr int kBatchEntries = 1000;
constexpr std::size_t kBatchEntryBytes = 2048;

// Writes one archive and a fixed request order that both batch benchmarks share. Entries are named
// "e0", "e1" and so on inside the archive, while the request names carry the "b" prefix under
// which the archive is mounted.
struct BenchBatchArchive {
    std::string root, path;
    std::vector<std::string> names;  // request order (shuffled)
    std::uint64_t expectedSum = 0;
    BenchBatchArchive() {
        root = (std::filesystem::temp_directory_path() / ("qv_bench_batch_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(root);
        path = root + "/batch.zad";
        qv_zip_test::TestArchive archive;
        for (int i = 0; i < kBatchEntries; ++i) {
            std::string bytes(kBatchEntryBytes, static_cast<char>('a' + i % 26));
            archive.entries.push_back(qv_zip_test::Entry("e" + std::to_string(i), bytes, 0));
            expectedSum += static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[0])) * kBatchEntryBytes;
            names.push_back("b\\e" + std::to_string(i));
        }
        std::ofstream(path, std::ios::binary) << qv_zip_test::WriteZip(archive);
        std::uint32_t seed = 12345;
        // A Fisher-Yates shuffle from the back with a fixed seed, so the order is the same in
        // every run. In the first step i is 999 and the seed becomes 3554416254; shifted by 8 and
        // taken modulo 1000 this gives 438, so names 999 and 438 trade places.
        for (std::size_t i = names.size() - 1; i > 0; --i) {
            seed = seed * 1103515245u + 12345u;
            // The shift drops the lowest bits, which repeat with very short periods in a generator
            // of this kind.
            std::swap(names[i], names[(seed >> 8) % (i + 1)]);
        }
    }
    ~BenchBatchArchive() { std::filesystem::remove_all(root); }
};

BenchBatchArchive& BatchArchive() {
    static BenchBatchArchive archive;
    return archive;
}

void BM_ArchiveBatch_Engine(benchmark::State& state) {
    BenchBatchArchive& archive = BatchArchive();
    qv_File_Init();
    qv_Content_Init(2);
    qv_Content_SetEnabled(true);
    QV::IContentTree* tree = qv_Content_NewContentTree();
    // The prefix has to match the one in archive.names, or the lookups by name would find nothing.
    // Zero is the success result.
    QV_BENCH_CHECK_EQ(tree->AddArchive(archive.path.c_str(), "b", nullptr, 5, nullptr), 0, "mount");
    QV::ContentBatchLoader& loader = QV::ContentBatchLoader::Global();
    std::mutex mutex;
    std::condition_variable done;
    int completed = 0;
    std::uint64_t sum = 0;
    QV::DataCompletion completion = [&](const std::string&, QV::AsyncStatus status, std::uint8_t* data, std::uint64_t size,
                                        std::uint32_t) {
        std::uint64_t local = 0;
        if (status == QV::AsyncStatus_OK) {
            for (std::uint64_t i = 0; i < size; ++i) local += data[i];
        }
        std::lock_guard<std::mutex> guard(mutex);
        sum += local;
        ++completed;
        done.notify_all();
    };
    std::uint32_t reads = 0;
    for (auto _ : state) {
        completed = 0;
        sum = 0;
        // BeginLoadBatch may return null, so it is retried until a batch is granted. Having all
        // completions does not prove that the previous batch has closed, which is also why the
        // open count is polled after the loop.
        QV::BatchContext* batch = nullptr;
        while (!(batch = loader.BeginLoadBatch())) std::this_thread::yield();
        QV::RawContext context;
        context.SetContentTree(tree);
        context.SetBatchContext(batch);
        for (const std::string& name : archive.names) {
            // This handle goes out of scope at the end of each pass, often before its data has
            // come; the completion must still be called for the count to reach 1,000.
            QV::AsyncLoadHandler<unsigned char> handle;
            qv_Raw_LoadAsync(handle, name.c_str(), context, completion, 0);
        }
        loader.EndLoadBatch(batch);
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return completed == kBatchEntries; });
        // Overwritten in each iteration, so the counter reported below is the value seen after the
        // last batch.
        reads = loader.GetBrigade()->GetReadsIssued();
    }
    QV_BENCH_CHECK_EQ(sum, archive.expectedSum, "byte sum");
    state.counters["reads"] = reads;
    while (loader.GetOpenCount() != 0) std::this_thread::yield();  // the last batch has ended
    // The last batch was given this tree through its context, so the tree is deleted after the
    // open count has dropped to zero, and before the content system shuts down.
    qv_Content_DeleteContentTree(tree);
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
}
BENCHMARK(BM_ArchiveBatch_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArchiveBatch_PreadPerEntry(benchmark::State& state) {
    BenchBatchArchive& archive = BatchArchive();
    // Where each entry lies, from the same index the engine uses (set-up, not timed).
    qv_File_Init();
    qv_Content_Init(1);
    QV::IContentTree* tree = qv_Content_NewContentTree();
    QV_BENCH_CHECK_EQ(tree->AddArchive(archive.path.c_str(), "b", nullptr, 5, nullptr), 0, "mount");
    // Offset first, stored size second, kept in the shuffled request order so that the reads below
    // jump around the file just as the engine's requests do.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
    for (const std::string& name : archive.names) {
        const QV::ContentNode* node = tree->GetNodeTree()->FindByKeyRaw(QV::qv_ContentPathKey(name.c_str()));
        QV_BENCH_CHECK(node != nullptr, "entry in the index");
        // The numbers are copied out because the node belongs to the tree, which is deleted before
        // the timed loop starts.
        places.emplace_back(node->offset, node->storedSize);
    }
    qv_Content_DeleteContentTree(tree);
    qv_Content_Shutdown();
    std::vector<unsigned char> buffer(kBatchEntryBytes);
    std::uint64_t sum = 0;
    // One descriptor serves all the reads, so unlike the small-files loop this row does not time
    // any opening or closing.
    const int fd = ::open(archive.path.c_str(), O_RDONLY);
    QV_BENCH_CHECK(fd >= 0, "open");
    for (auto _ : state) {
        sum = 0;
        for (const auto& place : places) {
            // The entries are stored uncompressed, so the bytes read are the content itself and
            // can be summed directly. The stored size must not exceed the 2,048-byte buffer. A
            // failed read returns -1 and adds nothing, which the final sum check exposes.
            const ssize_t n = ::pread(fd, buffer.data(), place.second, place.first);
            for (ssize_t k = 0; k < n; ++k) sum += buffer[static_cast<std::size_t>(k)];
        }
    }
    ::close(fd);
    QV_BENCH_CHECK_EQ(sum, archive.expectedSum, "byte sum");
}
BENCHMARK(BM_ArchiveBatch_PreadPerEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
