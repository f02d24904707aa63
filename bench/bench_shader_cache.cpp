// Shader requests by name as effect techniques make them when first used, for 5,000 names whose shaders
// are already cached (the stall a first frame sees once the blobs are in):
//   Engine: RenderDevice::CreatePixelShaderByName: the blob provider's ordered map from "profile/name" to
//           the digest, the 32-bit FNV-1 of the digest, the stage cache's ordered map, under its lock;
//   Absl:   the same three steps over absl::flat_hash_map for both maps (name -> digest, key -> shader).
// Both sides form the same "profile/name" text and check that every name gives the shader the engine's
// cache holds. The ratio decides whether hashed maps are worth it for the caches.
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/memory/qv_Memory.h"
#include "platform/d3dcompiler/qvD3DCompiler.h"

#include <benchmark/benchmark.h>

#include "bench/qv_BenchCheck.h"

#ifdef QV_HAVE_ABSL_FLAT_HASH_MAP
#include <absl/container/flat_hash_map.h>
#endif

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kNames = 5000;
constexpr const char* kProfile = "ps_4_1";

std::string Name(int i) { return "bench_effect_technique_" + std::to_string(i) + "_fx"; }

std::string HashText(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "%032X", i + 1);
    return text;
}

// The engine's provider for the digests; its blobs come from memory instead of an archive.
class MemoryProvider final : public QV::Graphics::ContentSystemShaderBlobProvider {
public:
    MemoryProvider(const std::map<std::string, std::vector<std::string>>& list, std::vector<std::uint8_t> blob)
        : ContentSystemShaderBlobProvider(list), m_blob(std::move(blob)) {}
    int ReadBlob(const char*, const char*, void** data, std::size_t* size) override {
        *data = qv_Mem_Alloc(m_blob.size(), 0);
        std::memcpy(*data, m_blob.data(), m_blob.size());
        *size = m_blob.size();
        return 0;
    }

private:
    std::vector<std::uint8_t> m_blob;
};

// A graphics system whose device holds every name's shader in its pixel cache.
struct Setup {
    Setup() {
        device = QV::GraphicSystem::Get()->GetRenderDevice();
        device->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
        device->SetShaderProfiles(kQvShaderProfileVertex41, kQvShaderProfileGeometry41, kQvShaderProfilePixel41);
        const char* source = "float4 shadermain(float4 p : SV_Position) : SV_Target { return p; }\n";
        qvD3DBlob* code = nullptr;
        qvD3DCompile(source, std::strlen(source), nullptr, nullptr, nullptr, "shadermain", kProfile, 0, 0, &code, nullptr);
        QV_BENCH_CHECK(code != nullptr, "the benchmark's shader compiles");
        const auto* bytes = static_cast<const std::uint8_t*>(code->GetBufferPointer());
        std::vector<std::uint8_t> blob(bytes, bytes + code->GetBufferSize());
        code->Release();
        std::map<std::string, std::vector<std::string>> list;
        for (int i = 0; i < kNames; ++i) {
            names.push_back(Name(i));
            list[HashText(i)].push_back(std::string(kProfile) + "/" + names.back());
        }
        device->AddShaderBlobProvider(std::make_unique<MemoryProvider>(list, blob));
        for (const std::string& name : names) shaders.push_back(device->CreatePixelShaderByName(name.c_str(), nullptr).Get());
        QV_BENCH_CHECK(device->GetCachedShaderCount(2) == static_cast<std::size_t>(kNames), "every name has its shader");
    }
    ~Setup() { QV::GraphicSystem::Destroy(); }
    QV::Graphics::RenderDevice* device = nullptr;
    std::vector<std::string> names;
    std::vector<qvD3D11PixelShader*> shaders;
};

void Check(const Setup& setup, const std::vector<qvD3D11PixelShader*>& found) {
    for (std::size_t i = 0; i < found.size(); ++i)
        QV_BENCH_CHECK(found[i] == setup.shaders[i], "every name gives the cached shader");
}

void BM_ShaderByName_Engine(benchmark::State& state) {
    Setup setup;
    std::vector<qvD3D11PixelShader*> found(setup.names.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < setup.names.size(); ++i)
            found[i] = setup.device->CreatePixelShaderByName(setup.names[i].c_str(), nullptr).Get();
        benchmark::DoNotOptimize(found.data());
    }
    Check(setup, found);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(setup.names.size()));
}
BENCHMARK(BM_ShaderByName_Engine);

#ifdef QV_HAVE_ABSL_FLAT_HASH_MAP
void BM_ShaderByName_Absl(benchmark::State& state) {
    Setup setup;
    absl::flat_hash_map<std::string, QV::Graphics::ShaderDigest> digests;
    absl::flat_hash_map<std::uint64_t, QV::Graphics::DeviceRef<qvD3D11PixelShader>> cache;
    for (std::size_t i = 0; i < setup.names.size(); ++i) {
        QV::Graphics::ShaderDigest digest{};
        setup.device->GetBlobKey(setup.names[i].c_str(), kProfile, &digest);
        digests[std::string(kProfile) + "/" + setup.names[i]] = digest;
        setup.shaders[i]->AddRef();
        cache[qv_HashContinueBytes(digest.data(), digest.size(), 0x811C9DC5u)] =
            QV::Graphics::DeviceRef<qvD3D11PixelShader>::Adopt(setup.shaders[i]);
    }
    std::vector<qvD3D11PixelShader*> found(setup.names.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < setup.names.size(); ++i) {
            const auto digest = digests.find(std::string(kProfile) + "/" + setup.names[i]);
            const std::uint64_t key = qv_HashContinueBytes(digest->second.data(), digest->second.size(), 0x811C9DC5u);
            const auto entry = cache.find(key);
            QV::Graphics::DeviceRef<qvD3D11PixelShader> shader = entry != cache.end() ? entry->second : QV::Graphics::DeviceRef<qvD3D11PixelShader>();
            found[i] = shader.Get();
        }
        benchmark::DoNotOptimize(found.data());
    }
    Check(setup, found);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(setup.names.size()));
}
BENCHMARK(BM_ShaderByName_Absl);
#endif

}  // namespace

BENCHMARK_MAIN();
