// The renderer's semantic tables: the built-in shader parameters (textures, samplers, buffers) by id and
// alias, the built-in material constant rows, and the constant buffers they live in.
//
// Parameter ids: a name listed in the built-in table has that entry's index (0..57; 39..41 unused);
// every other name hashes to an id of 58 or more, so a hashed name never collides with a built-in one.
// Shader reflection and material files both map names through qv_ShaderParam_GetId, which is why the
// two always agree.
//
// Constant rows (1..21) are what material files and scripts set by alias ("DiffuseColour",
// "SpecPower"...): each names a float count, a constant buffer and a byte offset in it.
//
// The constant tables below are the registration data; ShaderParamRegistry is the table the look-ups
// search, filled from them once (on first use, which the graphics system's construction forces) and never
// changed afterwards, so any thread may read it.
#pragma once

#include <cstdint>
#include <vector>

namespace QV::Graphics {

// Kinds of built-in shader parameters.
inline constexpr std::uint8_t kQvShaderParamNone = 0;
inline constexpr std::uint8_t kQvShaderParamBuffer = 2;
inline constexpr std::uint8_t kQvShaderParamTexture = 3;
inline constexpr std::uint8_t kQvShaderParamSampler = 4;

inline constexpr int kQvShaderAliasCount = 16;
inline constexpr std::uint32_t kQvShaderParamBuiltInCount = 58;
inline constexpr int kQvShaderConstantCount = 22;  // row 0 names nothing
inline constexpr int kQvConstantBufferCount = 11;

struct ShaderParamEntry {
    const char* aliases[kQvShaderAliasCount];
    std::uint8_t kind;
};

struct ShaderConstantEntry {
    const char* aliases[kQvShaderAliasCount];
    std::int32_t floatCount;
    std::int32_t constantBufferId;
    std::int32_t byteOffset;
};

// A constant buffer with all its names, as the registry holds it; byteSize -1: no fixed size.
struct ConstantBufferNames {
    const char* aliases[kQvShaderAliasCount];
    std::int32_t byteSize;
};

struct ConstantBufferEntry {
    const char* name;        // null: the id is unused
    std::uint32_t byteSize;  // 0 when no fixed size is known
};

// Semantic ids the material code uses by number.
inline constexpr std::int32_t kQvTexId_DiffuseColour = 0;
inline constexpr std::int32_t kQvTexId_DiffuseColour2 = 3;
inline constexpr std::int32_t kQvTexId_PageTable = 23;
inline constexpr std::int32_t kQvTexId_EnvMap = 24;
inline constexpr std::int32_t kQvTexId_EnvBrdf = 25;
inline constexpr std::int32_t kQvTexId_CascadeShadow0 = 26;  // "tex_cascade_shadow0"
inline constexpr std::int32_t kQvTexId_Shadow0 = 27;         // "tex_shadow0" .. "tex_shadow3"
inline constexpr std::int32_t kQvShadowSlotCount = 4;
inline constexpr std::int32_t kQvTexId_Gobo0 = 32;        // "tex_gobo0" .. "tex_gobo3"
inline constexpr std::int32_t kQvTexId_SceneDepth = 36;   // "tex_SceneDepth"
inline constexpr std::int32_t kQvTexId_LinearDepth = 37;  // "z_LinearBuffer"
inline constexpr std::int32_t kQvTexId_ScaledRT = 38;
inline constexpr std::int32_t kQvTexId_Last = 40;  // ids above have no virtual-texture layer
inline constexpr std::int32_t kQvSamplerId_Diffuse = 42;
inline constexpr std::int32_t kQvSamplerId_PageTable = 47;
inline constexpr std::int32_t kQvSamplerId_LocalCubeMap = 48;
inline constexpr std::int32_t kQvSamplerId_Shadow = 49;  // "shadow_samplers"
inline constexpr std::int32_t kQvSamplerId_Gobo0 = 50;  // "SAMPLER_gobo0" .. "SAMPLER_gobo3"
inline constexpr std::int32_t kQvGoboSlotCount = 4;
inline constexpr std::int32_t kQvSamplerId_SceneDepth = 54;  // "SAMPLER_SceneDepth"
inline constexpr std::int32_t kQvSamplerId_Env = 55;
inline constexpr std::int32_t kQvBufferId_LightProbes = 57;  // "spherical_harmonics_buffer"
inline constexpr std::int32_t kQvCBufferId_VirtualTexturing = 3;
inline constexpr std::int32_t kQvCBufferId_MaterialData = 4;
inline constexpr std::int32_t kQvCBufferId_LightData = 6;
inline constexpr std::int32_t kQvCBufferId_MaterialMats = 7;

// Name-to-id tables for resources (textures, samplers, buffers), constant buffers and material constants.
// Each is indexed by id; an entry is registered when its first name is set. Lookups compare names
// exactly and linearly: they serve load time (reflection, effect set-up, materials), never drawing.
class ShaderParamRegistry {
public:
    // Register a name at an index: the array grows to reach it; the first name of an entry sets its
    // kind/size/values, later names fill the next free name slot (dropped once all 16 are taken).
    void RegisterResource(std::uint32_t id, std::uint8_t kind, const char* name);
    void RegisterConstantBuffer(std::uint32_t id, const char* name, std::int32_t byteSize);
    void RegisterMaterialConstant(std::uint32_t index, std::int32_t components, std::int32_t buffer,
                                  std::int32_t offset, const char* name);

    // The entry at an id; an id past the table (every hashed id) gives an empty entry.
    const ShaderParamEntry& GetResourceEntry(std::uint32_t id) const;
    const ConstantBufferNames& GetConstantBufferEntry(std::uint32_t id) const;
    const ShaderConstantEntry& GetMaterialConstantEntry(std::uint32_t index) const;

    // The index of the last entry naming `name`, or kNotFound.
    static constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;
    std::uint32_t FindResource(const char* name) const;
    std::uint32_t FindConstantBuffer(const char* name) const;
    std::uint32_t FindMaterialConstant(const char* name) const;

    std::uint32_t ResourceCount() const { return static_cast<std::uint32_t>(mResources.size()); }
    std::uint32_t ConstantBufferCount() const { return static_cast<std::uint32_t>(mConstantBuffers.size()); }
    std::uint32_t MaterialConstantCount() const { return static_cast<std::uint32_t>(mMaterialConstants.size()); }

private:
    std::vector<ShaderParamEntry> mResources;
    std::vector<ConstantBufferNames> mConstantBuffers;
    std::vector<ShaderConstantEntry> mMaterialConstants;
};

}  // namespace QV::Graphics

// The process-wide registry with the built-in names, filled on first use.
const QV::Graphics::ShaderParamRegistry& qv_ShaderParam_Registry();

// The name hash shared by parameter and technique names: from 0x050C5D1F, each byte as a signed value
// is exclusive-or'ed in, then multiplied by 16777619. Null hashes as "".
std::uint32_t qv_Graphics_NameHash(const char* name);
// The id of a constant buffer name; an unknown name gets its hash, minus one below 22 (so never 0..20).
std::uint32_t qv_ShaderParam_GetConstantBufferId(const char* name);
// The material constant index of a name; 0 (the entry without names) for an unknown name.
std::int32_t qv_ShaderParam_GetMaterialConstant(const char* name);

extern const QV::Graphics::ShaderParamEntry qv_ShaderParamTable[QV::Graphics::kQvShaderParamBuiltInCount];
extern const QV::Graphics::ShaderConstantEntry qv_ShaderConstantTable[QV::Graphics::kQvShaderConstantCount];
extern const QV::Graphics::ConstantBufferEntry qv_ConstantBufferTable[QV::Graphics::kQvConstantBufferCount];

// The id of a shader texture, sampler or buffer parameter name (see above); null gives the hash of "".
std::uint32_t qv_ShaderParam_GetId(const char* name);
// The constant row whose aliases hold the name exactly (the last when several do); 0 when none does.
std::int32_t qv_ShaderConstant_GetId(const char* name);
// The constant row's entry, or null outside 1..21.
const QV::Graphics::ShaderConstantEntry* qv_ShaderConstant_Get(std::int32_t row);
// The byte size of a constant buffer id (0 for an unknown or unsized id).
std::uint32_t qv_ConstantBuffer_GetSize(std::int32_t constantBufferId);
