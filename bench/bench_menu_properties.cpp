// The menu property store under the load the game puts on it: four reader threads look up properties by
// key and read them as floats while one writer changes them, over 2,000 keys. The engine's container (an
// ordered map behind a reader-writer spin lock, each property with its own lock) runs against
// boost::container::flat_map of plain floats behind std::shared_mutex. A second pair writes and reads
// 1,000 mixed properties through their wire form.
#include <benchmark/benchmark.h>

#include <boost/container/flat_map.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/ui/properties/qv_ZorvProperties.h"

namespace {

constexpr int kBenchKeys = 2000;
constexpr std::uint32_t kBenchKeyStride = 2654435761u;  // spreads the keys over the 32-bit range

std::uint32_t BenchKey(int i) { return static_cast<std::uint32_t>(i) * kBenchKeyStride; }

CZorvProperties& EngineStore() {
    static CZorvProperties store;
    static const bool filled = [] {
        for (int i = 0; i < kBenchKeys; ++i) store.getProperty(BenchKey(i))->setFloat(static_cast<float>(i));
        return true;
    }();
    (void)filled;
    return store;
}

struct PeerStore {
    std::shared_mutex lock;
    boost::container::flat_map<std::uint32_t, float> values;
};

PeerStore& Peer() {
    static PeerStore peer;
    static const bool filled = [] {
        for (int i = 0; i < kBenchKeys; ++i) peer.values[BenchKey(i)] = static_cast<float>(i);
        return true;
    }();
    (void)filled;
    return peer;
}

// Thread 0 writes, the others read; each iteration touches one key.
void BM_PropertyLookup_Engine(benchmark::State& state) {
    CZorvProperties& store = EngineStore();
    int i = static_cast<int>(state.thread_index()) * 7;
    double sum = 0.0;
    for (auto _ : state) {
        i = (i + 1) % kBenchKeys;
        if (state.thread_index() == 0) {
            store.getProperty(BenchKey(i))->setFloat(static_cast<float>(i));
        } else if (const CZorvProperty* property = store.findProperty(BenchKey(i))) {
            sum += property->getFloat();
        }
    }
    benchmark::DoNotOptimize(sum);
    QV_BENCH_CHECK(store.count() == static_cast<std::size_t>(kBenchKeys), "every key once");
}
BENCHMARK(BM_PropertyLookup_Engine)->Threads(5)->UseRealTime();

void BM_PropertyLookup_FlatMapSharedMutex(benchmark::State& state) {
    PeerStore& peer = Peer();
    int i = static_cast<int>(state.thread_index()) * 7;
    double sum = 0.0;
    for (auto _ : state) {
        i = (i + 1) % kBenchKeys;
        if (state.thread_index() == 0) {
            std::unique_lock<std::shared_mutex> hold(peer.lock);
            peer.values[BenchKey(i)] = static_cast<float>(i);
        } else {
            std::shared_lock<std::shared_mutex> hold(peer.lock);
            const auto found = peer.values.find(BenchKey(i));
            if (found != peer.values.end()) sum += found->second;
        }
    }
    benchmark::DoNotOptimize(sum);
    QV_BENCH_CHECK(peer.values.size() == static_cast<std::size_t>(kBenchKeys), "every key once");
}
BENCHMARK(BM_PropertyLookup_FlatMapSharedMutex)->Threads(5)->UseRealTime();

std::vector<CZorvProperty> MixedProperties() {
    std::vector<CZorvProperty> properties(1000);
    for (std::size_t i = 0; i < properties.size(); ++i) {
        switch (i % 5) {
            case 0: properties[i].setS32(static_cast<std::int32_t>(i)); break;
            case 1: properties[i].setFloat(static_cast<float>(i) * 0.5f); break;
            case 2: properties[i].setBool((i & 1) != 0); break;
            case 3: properties[i].setString(("name" + std::to_string(i)).c_str()); break;
            default: properties[i].setU64(i * 0x100000001ull); break;
        }
    }
    return properties;
}

void BM_PropertyWireForm_WriteRead(benchmark::State& state) {
    const std::vector<CZorvProperty> properties = MixedProperties();
    std::vector<CZorvProperty> back(properties.size());
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (auto _ : state) {
        qvBitStream out;
        qv_BitStream_Init(&out, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        for (const CZorvProperty& property : properties) property.writeToBitStream(out);
        qvBitStream in;
        qv_BitStream_Init(&in, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        for (CZorvProperty& property : back) property.readFromBitStream(in);
        benchmark::DoNotOptimize(back.data());
    }
    QV_BENCH_CHECK(back[997].equals(properties[997]) && back[4].equals(properties[4]), "the properties came back");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(properties.size()));
}
BENCHMARK(BM_PropertyWireForm_WriteRead);

}  // namespace
BENCHMARK_MAIN();
