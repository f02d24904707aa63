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
// The tables are constant data: any thread may read them.
#pragma once

#include <cstdint>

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

struct ConstantBufferEntry {
    const char* name;        // null: the id is unused
    std::uint32_t byteSize;  // 0 when no fixed size is known
};

// Semantic ids the material code uses by number.
inline constexpr std::int32_t kQvTexId_DiffuseColour = 0;
inline constexpr std::int32_t kQvTexId_DiffuseColour2 = 3;
inline constexpr std::int32_t kQvTexId_PageTable = 23;
inline constexpr std::int32_t kQvTexId_EnvBrdf = 25;
inline constexpr std::int32_t kQvTexId_ScaledRT = 38;
inline constexpr std::int32_t kQvTexId_Last = 40;  // ids above have no virtual-texture layer
inline constexpr std::int32_t kQvSamplerId_Diffuse = 42;
inline constexpr std::int32_t kQvSamplerId_PageTable = 47;
inline constexpr std::int32_t kQvSamplerId_Env = 55;
inline constexpr std::int32_t kQvCBufferId_VirtualTexturing = 3;
inline constexpr std::int32_t kQvCBufferId_MaterialData = 4;
inline constexpr std::int32_t kQvCBufferId_MaterialMats = 7;

}  // namespace QV::Graphics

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
