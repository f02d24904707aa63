// The bit stream and the message layer's own path.
//   NetBits: 10^6 fields of mixed widths (1 to 32 bits) written, then read back, through qvBitStream,
//     against a plain 64-bit accumulator written here (no Debian library packs bits least significant bit
//     first); both sides produce the same bytes and read back the same checksum.
//   NetLoopback (engine only): 10^5 loop-back messages reserved, flushed and received per iteration,
//     through the whole layer with no transport bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/network/qv_DataDist.h"

namespace {

// Two codecs pack the same fields into bytes and unpack them, and each compares its checksum with
// the one worked out while the input was generated. The fields are built once and shared, so the
// two rates can be compared. The loop-back run stands apart: it brings the message layer up,
// registers one type whose callback counts arrivals, and expects that count to match the messages
// reserved in each iteration.
constexpr int kFields = 1000000;

struct Fields {
    std::vector<std::uint32_t> values;
    std::vector<std::uint8_t> widths;
    std::size_t bytes = 0;
    std::uint64_t sum = 0;
};

const Fields& MixedFields() {
    static const Fields f = [] {
        Fields out;
        std::uint32_t seed = 7;
        std::size_t bits = 0;
        for (int i = 0; i < kFields; ++i) {
            seed = seed * 214013u + 2531011u;
            // Seed 7 steps to 4029102, which shifted is 61 and modulo 32 is 29, so the first field
            // is 30 bits wide.
            const auto width = static_cast<std::uint8_t>(1 + (seed >> 16) % 32);
            seed = seed * 214013u + 2531011u;
            // The accumulator relies on this cut to the width, as a stray high bit would be ORed
            // into the next field. Width 32 has its own mask because shifting a 32-bit 1 by 32 is
            // undefined.
            const std::uint32_t value = (seed ^ (seed << 7)) & (width == 32 ? 0xFFFFFFFFu : (1u << width) - 1u);
            out.values.push_back(value);
            out.widths.push_back(width);
            out.sum += value;
            bits += width;
        }
        // Rounded up to whole bytes, plus 8 spare: 13 bits would give 2 + 8 = 10.
        out.bytes = (bits + 7) / 8 + 8;
        return out;
    }();
    return f;
}

void BM_NetBits_Engine(benchmark::State& state) {
    const Fields& f = MixedFields();
    std::vector<std::uint8_t> buffer(f.bytes);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        qvBitStream s;
        qv_BitStream_Init(&s, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        for (int i = 0; i < kFields; ++i) qv_BitStream_WriteBits(&s, f.values[i], f.widths[i]);
        qv_BitStream_Init(&s, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        sum = 0;
        for (int i = 0; i < kFields; ++i) sum += qv_BitStream_ReadBits(&s, f.widths[i]);
        benchmark::DoNotOptimize(sum);
    }
    QV_BENCH_CHECK_EQ(sum, f.sum, "the fields read back");
    state.SetItemsProcessed(state.iterations() * kFields * 2);
}

void BM_NetBits_Accumulator(benchmark::State& state) {
    const Fields& f = MixedFields();
    std::vector<std::uint8_t> buffer(f.bytes);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        std::uint64_t acc = 0;
        int held = 0;
        std::size_t at = 0;
        for (int i = 0; i < kFields; ++i) {
            // Fewer than 8 bits are held here, so a 32-bit field makes at most 39. With 5 held, a
            // 13-bit field makes 18: two bytes go out and 2 bits stay.
            acc |= static_cast<std::uint64_t>(f.values[i]) << held;
            held += f.widths[i];
            while (held >= 8) {
                buffer[at++] = static_cast<std::uint8_t>(acc);
                acc >>= 8;
                held -= 8;
            }
        }
        // The last bits go out as a byte padded with zeros above them.
        if (held > 0) buffer[at++] = static_cast<std::uint8_t>(acc);
        acc = 0;
        held = 0;
        at = 0;
        sum = 0;
        for (int i = 0; i < kFields; ++i) {
            const int w = f.widths[i];
            // Loading starts with at most 31 bits held, so the accumulator never passes 39.
            while (held < w) {
                acc |= static_cast<std::uint64_t>(buffer[at++]) << held;
                held += 8;
            }
            sum += acc & (w == 32 ? 0xFFFFFFFFull : ((1ull << w) - 1));
            acc >>= w;
            held -= w;
        }
        benchmark::DoNotOptimize(sum);
    }
    QV_BENCH_CHECK_EQ(sum, f.sum, "the fields read back");
    state.SetItemsProcessed(state.iterations() * kFields * 2);
}

int g_delivered = 0;
int Counted(qvNetDelivery*) {
    ++g_delivered;
    return 0;
}

void BM_NetLoopback_Engine(benchmark::State& state) {
    constexpr int kMessages = 100000;
    qv_DataDist_Init();
    qvSessionProvider provider;
    qv_DataDist_AttachTransport(&provider);
    qv_DataDist_Host(nullptr);
    qvNetMessageTypeDesc desc;
    desc.name = "bench loop-back";
    desc.size = 16;
    desc.receive = Counted;
    // The requests take their type from desc.id, so registration comes before the first of them.
    qv_NetMessage_RegisterType(&desc);
    for (auto _ : state) {
        g_delivered = 0;
        for (int i = 0; i < kMessages; ++i) {
            qvNetMessageRequest r;
            r.typeWord = desc.id;
            r.mode = kQvNetModeLoopback;
            // A failed reservation ends the loop early, and the delivery check then sees the
            // shortfall.
            if (qv_NetMessage_Reserve(&r) != 0) break;
            std::memcpy(r.header + 4, &i, sizeof i);
            // Flushes after each 64 messages, 1562 times in all, which leaves 32 for the flush
            // after the loop.
            if ((i & 63) == 63) qv_DataDist_Flush(kQvNetFlushEverything);
        }
        qv_DataDist_Flush(kQvNetFlushEverything);
        qv_DataDist_Receive();
        QV_BENCH_CHECK_EQ(g_delivered, kMessages, "every message delivered");
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    qv_DataDist_Shutdown();
}

BENCHMARK(BM_NetBits_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetBits_Accumulator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetLoopback_Engine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
