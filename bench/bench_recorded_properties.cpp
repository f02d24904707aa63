// One simulation step of the rules' state, as a networked race runs it: 40 native writes (SetS32) into one
// player's recorded property set, then the checksum of all 17 sets of a full race (16 players and the
// rules' own), 40 S32 properties each. The engine keeps its sets in ordered maps with a history record per
// changed key and hashes each set with FNV-1 over (key, type code, value); the peer keeps the same values
// in boost::container::flat_map with the same per-step history and hashes the same bytes with XXH32
// (libxxhash). Both drop the step's history after it, as a rewind window would. Each side checks the
// checksum it reaches against the one it computed before its loop (the values alternate between two
// rounds, so the check compares like with like).
#include <benchmark/benchmark.h>

#include <xxhash.h>

#include <boost/container/flat_map.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/rules/properties/RecordedProperties.h"

namespace {

constexpr int kBenchSets = 17;
constexpr int kBenchKeys = 40;
constexpr std::int32_t kBenchStepMs = 40;

std::array<std::uint32_t, kBenchKeys> Keys() {
    std::array<std::uint32_t, kBenchKeys> keys{};
    for (int i = 0; i < kBenchKeys; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "prop%02d", i);
        keys[static_cast<std::size_t>(i)] = RecordedProperties_Key(name);
    }
    return keys;
}

// The value of key i in round r (rounds alternate, so every write changes the value).
std::int32_t Value(int i, std::uint64_t round) { return static_cast<std::int32_t>(i * 10 + (round & 1) * 7); }

void BM_RulesStep_Engine(benchmark::State& state) {
    const auto keys = Keys();
    std::vector<std::unique_ptr<RecordedPropertySet>> sets;
    for (int s = 0; s < kBenchSets; ++s) {
        sets.push_back(std::make_unique<RecordedPropertySet>(s, nullptr));
        for (int i = 0; i < kBenchKeys; ++i) RecordedProperties_SetS32(*sets.back(), keys[i], Value(i, 0));
    }
    std::int32_t now = 1000;
    // The checksum after a round of each parity.
    std::uint32_t expected[2] = {};
    for (std::uint64_t round = 1; round <= 2; ++round) {
        qv_Time_SetMechanicsMs(now += kBenchStepMs);
        for (int i = 0; i < kBenchKeys; ++i) RecordedProperties_SetS32(*sets[3], keys[i], Value(i, round));
        expected[round & 1] = RecordedProperties_ChecksumAll();
        sets[3]->MutableHistory().clear();
    }
    std::uint64_t round = 2;
    std::uint32_t sum = 0;
    for (auto _ : state) {
        ++round;
        qv_Time_SetMechanicsMs(now += kBenchStepMs);
        for (int i = 0; i < kBenchKeys; ++i) RecordedProperties_SetS32(*sets[3], keys[i], Value(i, round));
        sum = RecordedProperties_ChecksumAll();
        benchmark::DoNotOptimize(sum);
        sets[3]->MutableHistory().clear();
    }
    QV_BENCH_CHECK_EQ(sum, expected[round & 1], "the checksum of the 17 sets");
    state.SetItemsProcessed(state.iterations() * kBenchSets * kBenchKeys);
    qv_Time_ResetMechanicsState();
}
BENCHMARK(BM_RulesStep_Engine)->Unit(benchmark::kMicrosecond);

// The peer's entry and history record: the same fields the engine keeps for an S32 value.
struct PeerEntry {
    std::int32_t type = 50;
    std::int32_t value = 0;
    std::int32_t changed = 0;
};
struct PeerRecord {
    std::uint32_t key;
    PeerEntry old;
    std::int32_t time;
};
using PeerSet = boost::container::flat_map<std::uint32_t, PeerEntry>;

void PeerSetS32(PeerSet& set, std::vector<PeerRecord>& history, std::uint32_t key, std::int32_t value, std::int32_t now) {
    PeerEntry& entry = set[key];
    if (entry.type < 50 && entry.value == value) return;
    if (entry.changed != now) history.push_back({key, entry, now});
    entry = {4, value, now};
}

std::uint32_t PeerChecksum(const std::vector<PeerSet>& sets, std::vector<std::uint8_t>& bytes) {
    std::uint32_t sum = 0;
    for (const PeerSet& set : sets) {
        bytes.clear();
        for (const auto& [key, entry] : set) {
            const std::uint32_t words[3] = {key, static_cast<std::uint32_t>(entry.type), static_cast<std::uint32_t>(entry.value)};
            for (const std::uint32_t word : words)
                for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
        }
        sum ^= XXH32(bytes.data(), bytes.size(), 0);
    }
    return sum;
}

void BM_RulesStep_FlatMapXXH32(benchmark::State& state) {
    const auto keys = Keys();
    std::vector<PeerSet> sets(kBenchSets);
    std::vector<PeerRecord> history;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kBenchKeys * 12);
    std::int32_t now = 1000;
    for (PeerSet& set : sets)
        for (int i = 0; i < kBenchKeys; ++i) PeerSetS32(set, history, keys[i], Value(i, 0), now);
    history.clear();
    std::uint32_t expected[2] = {};
    for (std::uint64_t round = 1; round <= 2; ++round) {
        now += kBenchStepMs;
        for (int i = 0; i < kBenchKeys; ++i) PeerSetS32(sets[3], history, keys[i], Value(i, round), now);
        expected[round & 1] = PeerChecksum(sets, bytes);
        history.clear();
    }
    std::uint64_t round = 2;
    std::uint32_t sum = 0;
    for (auto _ : state) {
        ++round;
        now += kBenchStepMs;
        for (int i = 0; i < kBenchKeys; ++i) PeerSetS32(sets[3], history, keys[i], Value(i, round), now);
        sum = PeerChecksum(sets, bytes);
        benchmark::DoNotOptimize(sum);
        history.clear();
    }
    QV_BENCH_CHECK_EQ(sum, expected[round & 1], "the checksum of the 17 sets");
    state.SetItemsProcessed(state.iterations() * kBenchSets * kBenchKeys);
}
BENCHMARK(BM_RulesStep_FlatMapXXH32)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
