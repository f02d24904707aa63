// Parameter-id lookups as shader reflection and material loading make them: every built-in resource
// name (170 with their aliases) and 1,000 names the table does not have, looked up once each:
//   Engine: qv_ShaderParam_GetId, a linear scan over every name of every entry, then the name hash;
//   Absl:   the same names indexed once in an absl::flat_hash_map<std::string, int>, the hash for misses.
// Both sides check that they give the same id for every name. The ratio decides whether a load-time
// index is worth adding in front of the scan.
#include "engine/graphics/device/qv_ShaderParams.h"

#include <benchmark/benchmark.h>

#include "bench/qv_BenchCheck.h"

#ifdef QV_HAVE_ABSL_FLAT_HASH_MAP
#include <absl/container/flat_hash_map.h>
#endif

#include <string>
#include <vector>

namespace {

constexpr int kUnknownNames = 1000;

std::vector<std::string> Names() {
    std::vector<std::string> names;
    const QV::Graphics::ShaderParamRegistry& registry = qv_ShaderParam_Registry();
    for (std::uint32_t id = 0; id < registry.ResourceCount(); ++id)
        for (const char* name : registry.GetResourceEntry(id).aliases)
            if (name) names.emplace_back(name);
    for (int i = 0; i < kUnknownNames; ++i) names.push_back("UserTexture_" + std::to_string(i));
    return names;
}

std::uint32_t HashedId(const char* name) {
    std::uint32_t hash = qv_Graphics_NameHash(name);
    return hash < QV::Graphics::kQvShaderParamBuiltInCount ? hash + QV::Graphics::kQvShaderParamBuiltInCount : hash;
}

void Check(const std::vector<std::string>& names, const std::vector<std::uint32_t>& ids) {
    for (std::size_t i = 0; i < names.size(); ++i)
        QV_BENCH_CHECK(ids[i] == qv_ShaderParam_GetId(names[i].c_str()), "the engine's id for every name");
}

void BM_ShaderParamIds_Engine(benchmark::State& state) {
    const std::vector<std::string> names = Names();
    std::vector<std::uint32_t> ids(names.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < names.size(); ++i) ids[i] = qv_ShaderParam_GetId(names[i].c_str());
        benchmark::DoNotOptimize(ids.data());
    }
    Check(names, ids);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(BM_ShaderParamIds_Engine);

#ifdef QV_HAVE_ABSL_FLAT_HASH_MAP
void BM_ShaderParamIds_Absl(benchmark::State& state) {
    const std::vector<std::string> names = Names();
    absl::flat_hash_map<std::string, int> index;
    const QV::Graphics::ShaderParamRegistry& registry = qv_ShaderParam_Registry();
    for (std::uint32_t id = 0; id < registry.ResourceCount(); ++id)
        for (const char* name : registry.GetResourceEntry(id).aliases)
            if (name) index[name] = static_cast<int>(id);  // the last entry with a name wins, as in the scan
    std::vector<std::uint32_t> ids(names.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto it = index.find(names[i]);
            ids[i] = it != index.end() ? static_cast<std::uint32_t>(it->second) : HashedId(names[i].c_str());
        }
        benchmark::DoNotOptimize(ids.data());
    }
    Check(names, ids);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(BM_ShaderParamIds_Absl);
#endif

}  // namespace

BENCHMARK_MAIN();
