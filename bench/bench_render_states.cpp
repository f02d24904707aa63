// Sampler-state creation through the render device, 10,000 requests cycling over 16 distinct engine
// descriptions (the way materials and passes ask for the same few samplers again and again):
//   Engine: RenderDevice::CreateSamplerState, whose table of descriptions gives back the state it made
//           for an equal description (a scan of its entries under the graphics-device lock);
//   Absl:   the same calls behind an absl::flat_hash_map from the description's bytes to the state, so
//           only the 16 first requests reach the render device.
// Both sides check that every request of one description got the same state. The ratio decides whether
// the render device needs a hashed cache in front of its table.
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "platform/d3d11/qvD3D_Device.h"

#include <benchmark/benchmark.h>

#include "bench/qv_BenchCheck.h"

#ifdef QV_HAVE_ABSL_FLAT_HASH_MAP
#include <absl/container/flat_hash_map.h>
#endif

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr int kRequests = 10000;
constexpr int kDistinct = 16;

std::vector<QV::Graphics::SamplerDesc> Descriptions() {
    std::vector<QV::Graphics::SamplerDesc> out;
    for (int i = 0; i < kDistinct; ++i) {
        QV::Graphics::SamplerDesc desc;
        desc.addressU = 1 + i % 4;
        desc.minFilter = 1 + (i / 4) % 2;
        desc.magFilter = 1 + (i / 8) % 2;
        desc.maxAnisotropy = 1 + i;
        out.push_back(desc);
    }
    return out;
}

// Every request of one description must have the same state; distinct descriptions distinct states.
void Check(const std::vector<qvD3D11SamplerState*>& got) {
    for (int i = 0; i < kRequests; ++i) {
        QV_BENCH_CHECK(got[static_cast<std::size_t>(i)] != nullptr, "a state for every request");
        QV_BENCH_CHECK(got[static_cast<std::size_t>(i)] == got[static_cast<std::size_t>(i % kDistinct)],
                       "one state per description");
    }
    for (int i = 1; i < kDistinct; ++i)
        QV_BENCH_CHECK(got[static_cast<std::size_t>(i)] != got[0], "distinct descriptions, distinct states");
}

void BM_SamplerStates_Engine(benchmark::State& state) {
    qv_GraphicsDevice_ResetState();
    QV::Graphics::RenderDevice device;
    device.CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
    const std::vector<QV::Graphics::SamplerDesc> descs = Descriptions();
    std::vector<qvD3D11SamplerState*> got(kRequests);
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i)
            got[static_cast<std::size_t>(i)] = device.CreateSamplerState(descs[static_cast<std::size_t>(i % kDistinct)]);
        state.PauseTiming();
        Check(got);
        for (qvD3D11SamplerState* made : got) made->Release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_SamplerStates_Engine)->Unit(benchmark::kMicrosecond);

#ifdef QV_HAVE_ABSL_FLAT_HASH_MAP
using Key = std::array<std::uint32_t, 15>;

Key KeyOf(const QV::Graphics::SamplerDesc& desc) {
    Key key;
    std::memcpy(key.data(), &desc, sizeof key);
    return key;
}

void BM_SamplerStates_Absl(benchmark::State& state) {
    qv_GraphicsDevice_ResetState();
    QV::Graphics::RenderDevice device;
    device.CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
    const std::vector<QV::Graphics::SamplerDesc> descs = Descriptions();
    std::vector<qvD3D11SamplerState*> got(kRequests);
    for (auto _ : state) {
        absl::flat_hash_map<Key, qvD3D11SamplerState*> cache;
        for (int i = 0; i < kRequests; ++i) {
            const QV::Graphics::SamplerDesc& desc = descs[static_cast<std::size_t>(i % kDistinct)];
            auto [entry, added] = cache.try_emplace(KeyOf(desc), nullptr);
            if (added) entry->second = device.CreateSamplerState(desc);
            else entry->second->AddRef();
            got[static_cast<std::size_t>(i)] = entry->second;
        }
        state.PauseTiming();
        Check(got);
        for (qvD3D11SamplerState* made : got) made->Release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_SamplerStates_Absl)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
