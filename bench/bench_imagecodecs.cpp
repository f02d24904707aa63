// The image-map coders against general-purpose compressors, and the raw-deflate byte source against
// zlib's one-call inflate.
//   HuffmanMap / PixelMap: a 512 x 512 byte image map (a smooth gradient with some noise, as height and
//     mask maps are) coded and decoded by qv_Huffman_Encode/Decode, by the older array coder
//     (HuffmanArrayMap) and by qv_PixelCoder_Encode/Decode,
//     against zlib deflate at level 6 and libdeflate at level 6 doing the same round trip. Every side
//     checks its decoded bytes against the map; the "ratio" counter is coded size over map size.
//   RawInflate: 4 MiB of the map's rows deflated once; DataStream::ReadRest against zlib uncompress of the
//     same deflate data in its zlib wrapper; both outputs are checked.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/graphics/data/image/qv_DataStream.h"
#include "engine/graphics/data/image/qv_Huffman.h"
#include "engine/graphics/data/image/qv_HuffmanArray.h"
#include "engine/graphics/data/image/qv_PixelCoder.h"

namespace {

// One side of the square map, which makes it 262,144 bytes. The pixel coder also receives this
// value.
constexpr std::size_t kMapSide = 512;

// Built on the first call and shared afterwards. The fixed seed gives the same bytes in each run,
// so ratios can be compared between runs.
const std::vector<std::uint8_t>& Map() {
    static const std::vector<std::uint8_t> map = [] {
        std::vector<std::uint8_t> made(kMapSide * kMapSide);
        std::mt19937 random(21);
        for (std::size_t y = 0; y < kMapSide; ++y) {
            for (std::size_t x = 0; x < kMapSide; ++x) {
                // The second term runs left to right: product, remainder by 17, then division by
                // 8, adding 0 to 2. For x = 10 and y = 5 that is 15 / 8 = 1 plus 16 / 8 = 2, so 3.
                // The largest base is 127 + 2 = 129, and with noise of at most 4 the sum never
                // wraps a byte.
                const int base = static_cast<int>((x + y) / 8 + (x * y) % 17 / 8);
                // About one pixel in 16 draws a second random number and gains 0 to 4.
                made[y * kMapSide + x] = static_cast<std::uint8_t>(base + (random() % 16 == 0 ? random() % 5 : 0));
            }
        }
        return made;
    }();
    return map;
}

// Called after the timed loop, so decoded holds the output of the last round trip. A coded size of
// 131,072 gives a ratio of 0.5, and throughput counts the map's bytes once per round trip, not the
// coded ones.
void Report(benchmark::State& state, std::size_t coded, const std::vector<std::uint8_t>& decoded) {
    QV_BENCH_CHECK(decoded == Map(), "the decoded map differs");
    state.counters["ratio"] = static_cast<double>(coded) / static_cast<double>(Map().size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Map().size()));
}

void BM_HuffmanMap_Engine(benchmark::State& state) {
    // The coded buffer is only as large as the map; a returned size of 0 is treated as no gain and
    // fails the check.
    std::vector<std::uint8_t> coded(Map().size());
    std::vector<std::uint8_t> decoded(Map().size());
    std::size_t size = 0;
    for (auto _ : state) {
        size = qv_Huffman_Encode(Map().data(), coded.data(), Map().size());
        QV_BENCH_CHECK(size > 0, "no gain");
        QV_BENCH_CHECK(qv_Huffman_Decode(coded.data(), size, decoded.data(), decoded.size(), 1), "decode failed");
    }
    Report(state, size, decoded);
}
BENCHMARK(BM_HuffmanMap_Engine)->Unit(benchmark::kMillisecond);

// Same steps and buffer sizes as the Huffman benchmark above, so the two results differ only by
// the coder.
void BM_HuffmanArrayMap_Engine(benchmark::State& state) {
    std::vector<std::uint8_t> coded(Map().size());
    std::vector<std::uint8_t> decoded(Map().size());
    std::size_t size = 0;
    for (auto _ : state) {
        size = qv_HuffmanArray_Encode(Map().data(), coded.data(), Map().size());
        QV_BENCH_CHECK(size > 0, "no gain");
        QV_BENCH_CHECK(qv_HuffmanArray_Decode(coded.data(), size, decoded.data(), decoded.size(), 1), "decode failed");
    }
    Report(state, size, decoded);
}
BENCHMARK(BM_HuffmanArrayMap_Engine)->Unit(benchmark::kMillisecond);

void BM_PixelMap_Engine(benchmark::State& state) {
    std::vector<std::uint8_t> coded(Map().size());
    std::vector<std::uint8_t> decoded(Map().size());
    std::size_t size = 0;
    for (auto _ : state) {
        size = qv_PixelCoder_Encode(Map().data(), coded.data(), Map().size(), kMapSide);
        QV_BENCH_CHECK(size > 0, "no gain");
        // The coded length is passed here as size * 8, while both Huffman decoders take size
        // itself: 1,000 coded bytes go in as 8,000.
        QV_BENCH_CHECK(qv_PixelCoder_Decode(coded.data(), size * 8, decoded.data(), decoded.size(), kMapSide, 1), "decode failed");
    }
    Report(state, size, decoded);
}
BENCHMARK(BM_PixelMap_Engine)->Unit(benchmark::kMillisecond);

void ZlibRoundTrip(benchmark::State& state) {
    // compressBound gives the worst-case size, so deflate cannot run out of room even on data that
    // does not shrink.
    std::vector<std::uint8_t> coded(compressBound(static_cast<uLong>(Map().size())));
    std::vector<std::uint8_t> decoded(Map().size());
    uLongf size = 0;
    for (auto _ : state) {
        // compress2 reads size as the buffer's capacity and overwrites it with the coded length.
        // Without this reset, the second pass would offer only the previous coded length as room.
        size = static_cast<uLongf>(coded.size());
        QV_BENCH_CHECK(compress2(coded.data(), &size, Map().data(), static_cast<uLong>(Map().size()), 6) == Z_OK, "deflate failed");
        // Also read as capacity and then overwritten, hence set anew on each pass.
        uLongf out = static_cast<uLongf>(decoded.size());
        QV_BENCH_CHECK(uncompress(decoded.data(), &out, coded.data(), size) == Z_OK, "inflate failed");
    }
    Report(state, size, decoded);
}

void LibdeflateRoundTrip(benchmark::State& state) {
    // Both objects are allocated once and reused, so their set-up stays outside the timing; zlib's
    // one-call functions set up their state on each call.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    std::vector<std::uint8_t> coded(libdeflate_deflate_compress_bound(compressor, Map().size()));
    std::vector<std::uint8_t> decoded(Map().size());
    std::size_t size = 0;
    for (auto _ : state) {
        size = libdeflate_deflate_compress(compressor, Map().data(), Map().size(), coded.data(), coded.size());
        // libdeflate reports output that does not fit by returning 0.
        QV_BENCH_CHECK(size > 0, "deflate failed");
        // With a null pointer for the actual size, libdeflate succeeds only if the data inflates
        // to exactly decoded.size() bytes.
        QV_BENCH_CHECK(libdeflate_deflate_decompress(decompressor, coded.data(), size, decoded.data(), decoded.size(), nullptr) ==
                           LIBDEFLATE_SUCCESS,
                       "inflate failed");
    }
    libdeflate_free_compressor(compressor);
    libdeflate_free_decompressor(decompressor);
    Report(state, size, decoded);
}

// The general-purpose round trips are registered again under each coder's name, so every engine
// result has peers with the same prefix. The work behind the repeated names is identical.
void BM_HuffmanMap_Zlib(benchmark::State& state) { ZlibRoundTrip(state); }
BENCHMARK(BM_HuffmanMap_Zlib)->Unit(benchmark::kMillisecond);
void BM_HuffmanMap_Libdeflate(benchmark::State& state) { LibdeflateRoundTrip(state); }
BENCHMARK(BM_HuffmanMap_Libdeflate)->Unit(benchmark::kMillisecond);
void BM_HuffmanArrayMap_Zlib(benchmark::State& state) { ZlibRoundTrip(state); }
BENCHMARK(BM_HuffmanArrayMap_Zlib)->Unit(benchmark::kMillisecond);
void BM_HuffmanArrayMap_Libdeflate(benchmark::State& state) { LibdeflateRoundTrip(state); }
BENCHMARK(BM_HuffmanArrayMap_Libdeflate)->Unit(benchmark::kMillisecond);
void BM_PixelMap_Zlib(benchmark::State& state) { ZlibRoundTrip(state); }
BENCHMARK(BM_PixelMap_Zlib)->Unit(benchmark::kMillisecond);
void BM_PixelMap_Libdeflate(benchmark::State& state) { LibdeflateRoundTrip(state); }
BENCHMARK(BM_PixelMap_Libdeflate)->Unit(benchmark::kMillisecond);

// ---- Raw inflate ----------------------------------------------------------------------------------

constexpr std::size_t kInflateBytes = 4 << 20;

// One deflate result serves both sides: the raw data is the part of wrapped that starts at
// raw_offset and runs for raw_size bytes, so no second copy is kept.
struct Deflated {
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> wrapped;  // zlib header, the deflate data, adler-32
    // The zlib header takes two bytes when no preset dictionary is used.
    std::size_t raw_offset = 2;
    std::size_t raw_size = 0;
};

const Deflated& InflateInput() {
    static const Deflated input = [] {
        Deflated made;
        while (made.plain.size() < kInflateBytes) made.plain.insert(made.plain.end(), Map().begin(), Map().end());
        // 4 MiB is exactly 16 maps of 262,144 bytes, so nothing is cut now; the resize keeps the
        // length right if either constant changes.
        made.plain.resize(kInflateBytes);
        uLongf size = compressBound(static_cast<uLong>(made.plain.size()));
        made.wrapped.resize(size);
        QV_BENCH_CHECK(compress2(made.wrapped.data(), &size, made.plain.data(), static_cast<uLong>(made.plain.size()), 6) == Z_OK,
                       "deflate failed");
        // Trims the worst-case buffer to the length compress2 stored in size, because
        // wrapped.size() is later passed to uncompress as the input length.
        made.wrapped.resize(size);
        // Takes off the 2 header bytes and the 4 checksum bytes: 1,000 wrapped bytes leave 994 raw
        // ones.
        made.raw_size = size - 2 - 4;
        return made;
    }();
    return input;
}

void BM_RawInflate_Engine(benchmark::State& state) {
    // Fetched before the loop, so building and deflating the input is not timed.
    const Deflated& input = InflateInput();
    // Starts false, so the check after the loop can pass only once a comparison has succeeded.
    bool same = false;
    for (auto _ : state) {
        // Each pass needs a new stream, since reading the rest uses it up. The bytes are compared
        // while the stream still exists.
        auto stream = QV::DataStream::Create(input.wrapped.data() + input.raw_offset, input.raw_size, input.plain.size());
        const void* rest = stream ? stream->ReadRest() : nullptr;
        QV_BENCH_CHECK(rest != nullptr, "inflate failed");
        same = std::memcmp(rest, input.plain.data(), input.plain.size()) == 0;
    }
    QV_BENCH_CHECK(same, "the inflated bytes differ");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.plain.size()));
}
BENCHMARK(BM_RawInflate_Engine)->Unit(benchmark::kMillisecond);

void BM_RawInflate_Uncompress(benchmark::State& state) {
    const Deflated& input = InflateInput();
    std::vector<std::uint8_t> out(input.plain.size());
    for (auto _ : state) {
        uLongf size = static_cast<uLongf>(out.size());
        // Takes the wrapped form, so zlib also verifies the Adler-32 checksum, which the raw range
        // leaves out.
        QV_BENCH_CHECK(uncompress(out.data(), &size, input.wrapped.data(), static_cast<uLong>(input.wrapped.size())) == Z_OK,
                       "inflate failed");
    }
    QV_BENCH_CHECK(out == input.plain, "the inflated bytes differ");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.plain.size()));
}
BENCHMARK(BM_RawInflate_Uncompress)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
