// The render device's shader caches and blob-provider list (qv_RenderDevice.h).
#include "engine/graphics/device/qv_RenderDevice.h"

#include "engine/system/hash/qv_Hash.h"
#include "engine/system/memory/qv_Memory.h"
#include "platform/d3d11/qvD3D_Device.h"

#include <type_traits>
#include <vector>

namespace {

// Also the starting result of a provider search, so an empty provider list counts as a failure.
constexpr int kErrorNoProvider = 57;
// The standard 32-bit FNV offset basis, passed as the starting state because the hash function
// continues from a given value.
constexpr std::uint32_t kFnv32Basis = 0x811C9DC5u;
// A define list this long cannot be meant: it gets the key 0, and the compiler refuses it.
constexpr int kMostKeyedDefines = 32;

// The by-name key: 32-bit FNV-1 of the 16 digest bytes, widened.
std::uint64_t DigestKey(const QV::Graphics::ShaderDigest& digest) {
    // By-name keys share the stage's map with the 64-bit byte-code and source keys, so one map
    // holds shaders from all three routes.
    return qv_HashContinueBytes(digest.data(), digest.size(), kFnv32Basis);
}

}  // namespace

namespace QV::Graphics {

// The source key: 64-bit FNV-1 (signed bytes) over name 1, value 1, ..., then the source; the defines
// counted as the compiler counts them. 32 or more pairs give 0.
std::uint64_t qv_ShaderSource_Key(const char* source, const ShaderDefine* defines) {
    int count = 0;
    // A null list counts as empty, and the first pair lacking a name or a value ends it, so the
    // pairs after it do not affect the key.
    for (const ShaderDefine* d = defines; d && d->name && d->value; ++d) ++count;
    if (count >= kMostKeyedDefines) return 0;
    std::vector<const char*> texts;
    // Two texts per pair plus the source: three defines make seven.
    texts.reserve(static_cast<std::size_t>(count) * 2 + 1);
    for (int i = 0; i < count; ++i) {
        texts.push_back(defines[i].name);
        texts.push_back(defines[i].value);
    }
    texts.push_back(source);
    return qv_FNV64_Strings(texts.data(), static_cast<std::uint32_t>(texts.size()));
}

// The one place that adds cache entries; the caller holds m_shaderLock. It returns an entry even
// for an empty shader, so callers can read the result without a further check. The byte code must
// stay alive until it returns, because reflection reads it here.
template <class Shader>
const RenderDevice::ShaderEntry<Shader>& RenderDevice::Store(ShaderCache<Shader>& cache, std::uint64_t key,
                                                             DeviceRef<Shader> shader, const void* byteCode,
                                                             std::size_t size) {
    // Indexing inserts an empty entry for a new key, so a failed creation leaves one behind, and
    // GetCachedShaderCount counts it.
    ShaderEntry<Shader>& entry = cache[key];
    // A key taken by a failed creation is given to the first shader that succeeds; a key that holds a
    // shader keeps it.
    if (!entry.shader) {
        entry.shader = std::move(shader);
        // Cleared first, so an entry without a shader or byte code shows an empty reflection.
        entry.reflection = ShaderReflection();
        if (entry.shader && byteCode) m_shaderCompiler.Reflect(byteCode, size, &entry.reflection);
    }
    return entry;
}

// Maps the shader type to its stage's map at compile time; a type other than these three fails the
// static_assert in the last branch.
template <class Shader>
RenderDevice::ShaderCache<Shader>& RenderDevice::CacheOf() {
    if constexpr (std::is_same_v<Shader, qvD3D11VertexShader>) {
        return m_vertexShaders;
    } else if constexpr (std::is_same_v<Shader, qvD3D11GeometryShader>) {
        return m_geometryShaders;
    } else {
        static_assert(std::is_same_v<Shader, qvD3D11PixelShader>);
        return m_pixelShaders;
    }
}

// Finds the digest first and keys the cache by it, so names with the same digest share one shader
// and a hit reads no blob. Blob, creation and reflection follow on a miss.
template <class Shader, class Create>
DeviceRef<Shader> RenderDevice::ByName(const char* name, const char* profile, ShaderReflection* reflection, Create create) {
    // Held through reading and creation, so a second thread asking for the same shader waits and
    // then finds it cached instead of creating it twice.
    qvLockGuard<qvMutex> guard(m_shaderLock);
    ShaderCache<Shader>& cache = CacheOf<Shader>();
    ShaderDigest digest{};
    if (GetBlobKeyLocked(name, profile, &digest) != 0) return {};
    const std::uint64_t key = DigestKey(digest);
    auto found = cache.find(key);
    // An entry without a shader is treated as a miss, so a failed creation is tried again on the
    // next request.
    if (found == cache.end() || !found->second.shader) {
        void* data = nullptr;
        std::size_t size = 0;
        int result = kErrorNoProvider;
        for (const auto& provider : m_blobProviders)
            if ((result = provider->ReadBlob(name, profile, &data, &size)) == 0) break;
        // A provider that fails hands nothing out, so there is no block to free. Nothing is cached
        // on this path either.
        if (result != 0) return {};
        Store(cache, key, create(data, size), data, size);
        // Freed after Store, since both the creation and the reflection read these bytes.
        qv_Mem_Free(data);
        // The earlier iterator may be the end of the map; Store has put an entry under this key,
        // so this search succeeds.
        found = cache.find(key);
    }
    if (reflection) *reflection = found->second.reflection;
    return found->second.shader;
}

template <class Shader, class Create>
DeviceRef<Shader> RenderDevice::FromByteCode(const void* byteCode, std::size_t size, ShaderReflection* reflection,
                                             Create create) {
    qvLockGuard<qvMutex> guard(m_shaderLock);
    ShaderCache<Shader>& cache = CacheOf<Shader>();
    // A null pointer is hashed with length 0, whatever size was passed, so the hash never reads
    // through it.
    const std::uint64_t key = qv_FNV64_Bytes(byteCode, byteCode ? size : 0);
    auto found = cache.find(key);
    // Both branches refer to an entry inside the cache, so nothing is copied, and create runs on a
    // miss alone. After a failed creation the entry's shader is empty and that is what the caller
    // gets.
    const ShaderEntry<Shader>& entry = found != cache.end() && found->second.shader
                                           ? found->second
                                           : Store(cache, key, create(byteCode, size), byteCode, size);
    if (reflection) *reflection = entry.reflection;
    return entry.shader;
}

// The key comes from the source text and defines, so a hit needs no compiler. On a miss, the
// member pointer selects the stage's compile method, and create turns the resulting code into the
// shader.
template <class Shader, class Create>
DeviceRef<Shader> RenderDevice::FromSource(const char* source, const ShaderDefine* defines, ShaderReflection* reflection,
                                           qvD3DBlob* (ShaderCompiler::*compile)(const char*, const ShaderDefine*),
                                           Create create) {
    qvLockGuard<qvMutex> guard(m_shaderLock);
    ShaderCache<Shader>& cache = CacheOf<Shader>();
    const std::uint64_t key = qv_ShaderSource_Key(source ? source : "", defines);
    auto found = cache.find(key);
    if (found == cache.end() || !found->second.shader) {
        // Compiling requires Load to have returned 0; if it did not, the request takes the same
        // path as a compile error.
        qvD3DBlob* code = m_shaderCompiler.Load() == 0 ? (m_shaderCompiler.*compile)(source, defines) : nullptr;
        if (code) {
            Store(cache, key, create(code->GetBufferPointer(), code->GetBufferSize()), code->GetBufferPointer(),
                  code->GetBufferSize());
            // Released after Store, because the pointer passed to it lies inside this blob.
            code->Release();
        } else {
            // Records the failure as an empty entry, so the search below finds something to
            // dereference. The next request for this source compiles again.
            Store(cache, key, DeviceRef<Shader>(), nullptr, 0);
        }
        found = cache.find(key);
    }
    if (reflection) *reflection = found->second.reflection;
    return found->second.shader;
}

DeviceRef<qvD3D11VertexShader> RenderDevice::CreateVertexShaderByName(const char* name, std::uint32_t vertexFormat,
                                                                      ShaderReflection* reflection) {
    // The lambda captures by reference, which holds because ByName calls it before returning and
    // does not keep it.
    return ByName<qvD3D11VertexShader>(name, GetVertexProfileName(), reflection,
                  [&](const void* code, std::size_t size) { return CreateVertexShader(code, size, vertexFormat); });
}

DeviceRef<qvD3D11GeometryShader> RenderDevice::CreateGeometryShaderByName(const char* name, ShaderReflection* reflection) {
    return ByName<qvD3D11GeometryShader>(name, GetGeometryProfileName(), reflection,
                  [&](const void* code, std::size_t size) { return CreateGeometryShader(code, size); });
}

DeviceRef<qvD3D11PixelShader> RenderDevice::CreatePixelShaderByName(const char* name, ShaderReflection* reflection) {
    return ByName<qvD3D11PixelShader>(name, GetPixelProfileName(), reflection,
                  [&](const void* code, std::size_t size) { return CreatePixelShader(code, size); });
}

DeviceRef<qvD3D11VertexShader> RenderDevice::CreateVertexShaderFromByteCode(const void* byteCode, std::size_t size,
                                                                            std::uint32_t vertexFormat) {
    // The null only skips the copy to a caller; Store reflects the byte code all the same.
    return FromByteCode<qvD3D11VertexShader>(byteCode, size, nullptr,
                        [&](const void* code, std::size_t n) { return CreateVertexShader(code, n, vertexFormat); });
}

DeviceRef<qvD3D11GeometryShader> RenderDevice::CreateGeometryShaderFromByteCode(const void* byteCode, std::size_t size,
                                                                                ShaderReflection* reflection) {
    return FromByteCode<qvD3D11GeometryShader>(byteCode, size, reflection,
                        [&](const void* code, std::size_t n) { return CreateGeometryShader(code, n); });
}

DeviceRef<qvD3D11PixelShader> RenderDevice::CreatePixelShaderFromByteCode(const void* byteCode, std::size_t size) {
    return FromByteCode<qvD3D11PixelShader>(byteCode, size, nullptr,
                        [&](const void* code, std::size_t n) { return CreatePixelShader(code, n); });
}

DeviceRef<qvD3D11VertexShader> RenderDevice::CreateVertexShaderFromSource(const char* source, std::uint32_t vertexFormat,
                                                                          ShaderReflection* reflection,
                                                                          const ShaderDefine* defines) {
    // The defines are part of the key, so one source compiled with different defines yields
    // separate cache entries.
    return FromSource<qvD3D11VertexShader>(source, defines, reflection, &ShaderCompiler::CompileVertexShader,
                      [&](const void* code, std::size_t n) { return CreateVertexShader(code, n, vertexFormat); });
}

DeviceRef<qvD3D11GeometryShader> RenderDevice::CreateGeometryShaderFromSource(const char* source,
                                                                              ShaderReflection* reflection,
                                                                              const ShaderDefine* defines) {
    return FromSource<qvD3D11GeometryShader>(source, defines, reflection, &ShaderCompiler::CompileGeometryShader,
                      [&](const void* code, std::size_t n) { return CreateGeometryShader(code, n); });
}

DeviceRef<qvD3D11PixelShader> RenderDevice::CreatePixelShaderFromSource(const char* source, ShaderReflection* reflection,
                                                                        const ShaderDefine* defines) {
    return FromSource<qvD3D11PixelShader>(source, defines, reflection, &ShaderCompiler::CompilePixelShader,
                      [&](const void* code, std::size_t n) { return CreatePixelShader(code, n); });
}

// Expects m_shaderLock to be held. It is separate from GetBlobKey so that ByName, which already
// holds the lock, does not take it twice. Providers are asked in the order they were added and the
// first success wins.
int RenderDevice::GetBlobKeyLocked(const char* name, const char* profile, ShaderDigest* digest) {
    for (const auto& provider : m_blobProviders)
        if (provider->GetBlobDigest(name, profile, digest) == 0) return 0;
    return kErrorNoProvider;
}

int RenderDevice::GetBlobKey(const char* name, const char* profile, ShaderDigest* digest) {
    qvLockGuard<qvMutex> guard(m_shaderLock);
    return GetBlobKeyLocked(name, profile, digest);
}

// Reads past the shader caches: each call asks the providers again, and on success the caller owns
// the block. A provider's own error code is not passed on; any failure comes back as 57.
int RenderDevice::GetBlob(const char* name, const char* profile, void** data, std::size_t* size) {
    qvLockGuard<qvMutex> guard(m_shaderLock);
    for (const auto& provider : m_blobProviders)
        if (provider->ReadBlob(name, profile, data, size) == 0) return 0;
    return kErrorNoProvider;
}

void RenderDevice::AddShaderBlobProvider(std::unique_ptr<ShaderBlobProvider> provider) {
    // Null is dropped here, which lets the provider loops dereference without checking.
    if (!provider) return;
    qvLockGuard<qvMutex> guard(m_shaderLock);
    // Appended, so providers added earlier keep precedence for a name that several of them know.
    m_blobProviders.push_back(std::move(provider));
}

std::size_t RenderDevice::GetShaderBlobProviderCount() const {
    qvLockGuard<qvMutex> guard(m_shaderLock);
    return m_blobProviders.size();
}

// Takes no lock: each value is stored atomically, but the three are not one unit, so a concurrent
// reader may see a new vertex profile beside an old pixel profile. Shaders already cached stay.
void RenderDevice::SetShaderProfiles(std::int32_t vertex, std::int32_t geometry, std::int32_t pixel) {
    m_vertexProfile.store(vertex, std::memory_order_relaxed);
    m_geometryProfile.store(geometry, std::memory_order_relaxed);
    m_pixelProfile.store(pixel, std::memory_order_relaxed);
}

std::size_t RenderDevice::GetCachedShaderCount(int stage) const {
    qvLockGuard<qvMutex> guard(m_shaderLock);
    // Stage 0 is vertex, 1 is geometry and any other value is pixel.
    return stage == 0 ? m_vertexShaders.size() : stage == 1 ? m_geometryShaders.size() : m_pixelShaders.size();
}

// By-name requests then return empty until a provider is added again; the byte-code and source
// routes need no provider and simply refill the caches.
void RenderDevice::ClearShaders() {
    qvLockGuard<qvMutex> guard(m_shaderLock);
    // The providers go first, then the caches' references.
    m_blobProviders.clear();
    m_vertexShaders.clear();
    m_geometryShaders.clear();
    m_pixelShaders.clear();
}

}  // namespace QV::Graphics
