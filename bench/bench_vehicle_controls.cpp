// The network controls stream of a human-driven vehicle: blocks of 32 records (160 raw bytes) of a recorded
// human driving pattern coded and decoded by the vehicle's delta code (Engine) and compressed and
// decompressed by LZ4 (LZ4_compress_default and LZ4_decompress_safe) on the same raw bytes.
//
// The trace is made here: a lap's worth of steps of a player who holds the throttle, taps the steering
// keys, brakes into corners and now and then pulls the hand brake, repairs, hoots or recovers. Each side
// codes every block of the trace once per iteration and checks that it decodes back to the same records;
// the counters report the coded size per block (bits) next to the time.
//
// HumanInputBlocks: the same comparison at the size of a long race's timeline, 10^5 blocks of 32 records
// (the trace's blocks in turn): the timeline's own block compressor (a heap copy of each coded block, then
// decoded back) against LZ4 on the raw records.
#include <lz4.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/network/bits/qv_BitStream.h"
#include "game/vehicles/vehicle/network/VehicleControls.h"
#include "game/vehicles/vehicle/network/VehicleControlsTimeline.h"
#include "qv_BenchCheck.h"

namespace {

constexpr int kRecordsPerBlock = 32;
constexpr int kBlocks = 256;
constexpr int kRawBlockBytes = kRecordsPerBlock * kVehicleControlsSize;

// Steps of 40 ms of a human player: long throttle runs, steering held for a few steps at a time, braking
// before corners, and rare special inputs.
std::vector<VehicleControls> HumanTrace() {
    std::vector<VehicleControls> trace(static_cast<std::size_t>(kRecordsPerBlock * kBlocks));
    std::uint32_t state = 12345;
    const auto next = [&state]() {
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7FFFu;
    };
    std::uint8_t left = 0, right = 0, throttle = 6, brake = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const std::uint32_t roll = next() % 100;
        if (roll < 6) left = left ? 0 : 6;
        else if (roll < 12) right = right ? 0 : 6;
        if (roll >= 95) {
            brake = 6;
            throttle = 0;
        } else if (roll < 20 && brake) {
            brake = 0;
            throttle = 6;
        }
        std::uint8_t byte0 = 1;  // analogue steering off: keys
        if (next() % 400 == 0) byte0 |= kControls_Horn;
        if (next() % 900 == 0) byte0 |= kControls_Repair;
        const std::uint8_t hand = (next() % 300 == 0) ? kControls_HandBrake : 0;
        trace[i].bytes = {byte0, throttle, static_cast<std::uint8_t>(brake | hand), left, right};
    }
    return trace;
}

const std::vector<VehicleControls>& Trace() {
    static const std::vector<VehicleControls> trace = HumanTrace();
    return trace;
}

// The delta code of one block into out; the bits it took.
std::uint32_t EncodeBlock(const VehicleControls* records, std::uint8_t* out, std::uint32_t capacity) {
    qvBitStream stream;
    qv_BitStream_Init(&stream, out, capacity);
    std::uint32_t flags = 0;
    VehicleControls_WriteHeader(records, kRecordsPerBlock, &stream, &flags);
    VehicleControls previous;
    for (int i = 0; i < kRecordsPerBlock; ++i) {
        VehicleControls_Encode(records[i], previous, &stream, flags);
        previous = records[i];
    }
    return static_cast<std::uint32_t>(stream.cursor - out) * 8 + stream.offset;
}

void DecodeBlock(std::uint8_t* data, std::uint32_t size, VehicleControls* out) {
    qvBitStream stream;
    qv_BitStream_Init(&stream, data, size);
    std::uint32_t flags = 0;
    VehicleControls previous;
    VehicleControls_ReadHeader(&stream, &flags, &previous);
    for (int i = 0; i < kRecordsPerBlock; ++i) {
        VehicleControls_Decode(&out[i], previous, &stream, flags);
        previous = out[i];
    }
}

void BM_ControlsBlock_Engine(benchmark::State& state) {
    const std::vector<VehicleControls>& trace = Trace();
    std::uint8_t coded[2 * kRawBlockBytes];
    VehicleControls decoded[kRecordsPerBlock];
    std::uint64_t bits = 0;
    for (auto _ : state) {
        bits = 0;
        for (int b = 0; b < kBlocks; ++b) {
            const VehicleControls* block = trace.data() + b * kRecordsPerBlock;
            const std::uint32_t used = EncodeBlock(block, coded, sizeof coded);
            DecodeBlock(coded, (used + 7) / 8, decoded);
            bits += used;
            benchmark::DoNotOptimize(decoded);
        }
    }
    for (int b = 0; b < kBlocks; ++b) {
        const VehicleControls* block = trace.data() + b * kRecordsPerBlock;
        const std::uint32_t used = EncodeBlock(block, coded, sizeof coded);
        DecodeBlock(coded, (used + 7) / 8, decoded);
        for (int i = 0; i < kRecordsPerBlock; ++i) QV_BENCH_CHECK_EQ(decoded[i] == block[i], true, "engine round trip");
    }
    state.counters["bits_per_block"] = static_cast<double>(bits) / kBlocks;
    state.counters["ns_per_block"] = benchmark::Counter(static_cast<double>(kBlocks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ControlsBlock_Engine)->Unit(benchmark::kMicrosecond);

void BM_ControlsBlock_LZ4(benchmark::State& state) {
    const std::vector<VehicleControls>& trace = Trace();
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(kRawBlockBytes));
    char packed[LZ4_COMPRESSBOUND(kRawBlockBytes)];
    char unpacked[kRawBlockBytes];
    std::vector<std::vector<std::uint8_t>> blocks(kBlocks, std::vector<std::uint8_t>(kRawBlockBytes));
    for (int b = 0; b < kBlocks; ++b) {
        for (int i = 0; i < kRecordsPerBlock; ++i) {
            std::memcpy(blocks[static_cast<std::size_t>(b)].data() + i * kVehicleControlsSize,
                        trace[static_cast<std::size_t>(b * kRecordsPerBlock + i)].bytes.data(), kVehicleControlsSize);
        }
    }
    std::uint64_t bits = 0;
    for (auto _ : state) {
        bits = 0;
        for (const std::vector<std::uint8_t>& block : blocks) {
            const int size = LZ4_compress_default(reinterpret_cast<const char*>(block.data()), packed, kRawBlockBytes,
                                                  static_cast<int>(sizeof packed));
            const int back = LZ4_decompress_safe(packed, unpacked, size, kRawBlockBytes);
            benchmark::DoNotOptimize(back);
            bits += static_cast<std::uint64_t>(size) * 8;
        }
    }
    for (const std::vector<std::uint8_t>& block : blocks) {
        const int size = LZ4_compress_default(reinterpret_cast<const char*>(block.data()), packed, kRawBlockBytes,
                                              static_cast<int>(sizeof packed));
        QV_BENCH_CHECK_EQ(LZ4_decompress_safe(packed, unpacked, size, kRawBlockBytes), kRawBlockBytes, "lz4 size");
        QV_BENCH_CHECK_EQ(std::memcmp(unpacked, block.data(), kRawBlockBytes), 0, "lz4 round trip");
    }
    state.counters["bits_per_block"] = static_cast<double>(bits) / kBlocks;
    state.counters["ns_per_block"] = benchmark::Counter(static_cast<double>(kBlocks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ControlsBlock_LZ4)->Unit(benchmark::kMicrosecond);

constexpr int kTimelineBlocks = 100000;

// The timeline of a human-driven vehicle with the vehicle's block code (without the vehicle it drives).
class TimelineCodec : public VehicleControlsTimeline {
public:
    void PlayEvent(int, const std::uint8_t*, int) override {}

protected:
    void GetCurrentControls(VehicleControls* record) override { *record = VehicleControls_Default(); }
    void ApplyControlsRecord(const VehicleControls&) override {}
};

const VehicleControls* TimelineBlock(int b) { return Trace().data() + (b % kBlocks) * kRecordsPerBlock; }

void BM_HumanInputBlocks_Engine(benchmark::State& state) {
    TimelineCodec codec;
    VehicleControls decoded[kRecordsPerBlock];
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (int b = 0; b < kTimelineBlocks; ++b) {
            const std::vector<std::uint8_t> packed = codec.CompressBlock(TimelineBlock(b), kRecordsPerBlock);
            codec.DecompressBlock(decoded, kRecordsPerBlock, packed);
            bytes += packed.size();
            benchmark::DoNotOptimize(decoded);
        }
    }
    for (int b = 0; b < kBlocks; ++b) {
        codec.DecompressBlock(decoded, kRecordsPerBlock, codec.CompressBlock(TimelineBlock(b), kRecordsPerBlock));
        for (int i = 0; i < kRecordsPerBlock; ++i) QV_BENCH_CHECK_EQ(decoded[i] == TimelineBlock(b)[i], true, "timeline round trip");
    }
    state.counters["bytes_per_block"] = static_cast<double>(bytes) / kTimelineBlocks;
}
BENCHMARK(BM_HumanInputBlocks_Engine)->Unit(benchmark::kMillisecond);

void BM_HumanInputBlocks_LZ4(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> raw(kBlocks, std::vector<std::uint8_t>(kRawBlockBytes));
    for (int b = 0; b < kBlocks; ++b) std::memcpy(raw[static_cast<std::size_t>(b)].data(), TimelineBlock(b), kRawBlockBytes);
    char packed[LZ4_COMPRESSBOUND(kRawBlockBytes)];
    char unpacked[kRawBlockBytes];
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (int b = 0; b < kTimelineBlocks; ++b) {
            const std::vector<std::uint8_t>& block = raw[static_cast<std::size_t>(b % kBlocks)];
            const int size = LZ4_compress_default(reinterpret_cast<const char*>(block.data()), packed, kRawBlockBytes,
                                                  static_cast<int>(sizeof packed));
            // The timeline keeps a heap copy of each compressed block; so does this side.
            const std::vector<std::uint8_t> kept(packed, packed + size);
            const int back = LZ4_decompress_safe(reinterpret_cast<const char*>(kept.data()), unpacked, size, kRawBlockBytes);
            benchmark::DoNotOptimize(back);
            bytes += static_cast<std::uint64_t>(size);
        }
    }
    for (const std::vector<std::uint8_t>& block : raw) {
        const int size = LZ4_compress_default(reinterpret_cast<const char*>(block.data()), packed, kRawBlockBytes,
                                              static_cast<int>(sizeof packed));
        QV_BENCH_CHECK_EQ(LZ4_decompress_safe(packed, unpacked, size, kRawBlockBytes), kRawBlockBytes, "lz4 size");
        QV_BENCH_CHECK_EQ(std::memcmp(unpacked, block.data(), kRawBlockBytes), 0, "lz4 round trip");
    }
    state.counters["bytes_per_block"] = static_cast<double>(bytes) / kTimelineBlocks;
}
BENCHMARK(BM_HumanInputBlocks_LZ4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
