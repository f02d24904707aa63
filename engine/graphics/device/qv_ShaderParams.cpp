// The renderer's semantic tables and the name-to-id look-ups.
#include "engine/graphics/device/qv_ShaderParams.h"

#include <cstring>

#include "engine/system/hash/qv_Hash.h"

using QV::Graphics::kQvShaderParamBuffer;
using QV::Graphics::kQvShaderParamNone;
using QV::Graphics::kQvShaderParamSampler;
using QV::Graphics::kQvShaderParamTexture;

const QV::Graphics::ShaderParamEntry qv_ShaderParamTable[QV::Graphics::kQvShaderParamBuiltInCount] = {
    {{"DiffuseColour", "DiffuseMap", "ColorTexture", "Decals"}, kQvShaderParamTexture},
    {{"NormalMap", "NormalMap1", "Normal_Map"}, kQvShaderParamTexture},
    {{"SpecMap", "Spec_Map", "DecalsSpec"}, kQvShaderParamTexture},
    {{"DiffuseColour2"}, kQvShaderParamTexture},
    {{"NormalMap2", "Normal_Map2"}, kQvShaderParamTexture},
    {{"SpecMap2", "Spec_Map2"}, kQvShaderParamTexture},
    {{"Side1_DiffuseColour1"}, kQvShaderParamTexture},
    {{"Side1_NormalMap1", "Side1_Normal_Map1"}, kQvShaderParamTexture},
    {{"Side1_Spec_Map1", "Side1_SpecMap1"}, kQvShaderParamTexture},
    {{"Side1_DiffuseColour2"}, kQvShaderParamTexture},
    {{"Side1_NormalMap2", "Side1_Normal_Map2"}, kQvShaderParamTexture},
    {{"Side1_SpecMap2", "Side1_Spec_Map2"}, kQvShaderParamTexture},
    {{"Side2_DiffuseColour"}, kQvShaderParamTexture},
    {{"Side2_NormalMap", "Side2_Normal_Map"}, kQvShaderParamTexture},
    {{"Side2_SpecMap", "Side2_Spec_Map"}, kQvShaderParamTexture},
    {{"Side1_Decal_DiffuseColour"}, kQvShaderParamTexture},
    {{"Side1_Decal_Normal_Map"}, kQvShaderParamTexture},
    {{"Side1_Decal_Spec_Map"}, kQvShaderParamTexture},
    {{"BlendMap"}, kQvShaderParamTexture},
    {{"DecalTexture"}, kQvShaderParamTexture},
    {{"Foam_Map", "Foam"}, kQvShaderParamTexture},
    {{"Noise"}, kQvShaderParamTexture},
    {{"Reflect2D"}, kQvShaderParamTexture},
    {{"tex_page_table"}, kQvShaderParamTexture},
    {{"Envmap", "Cubemap"}, kQvShaderParamTexture},
    {{"Env_BRDF"}, kQvShaderParamTexture},
    {{"tex_cascade_shadow0"}, kQvShaderParamTexture},
    {{"tex_shadow0"}, kQvShaderParamTexture},
    {{"tex_shadow1"}, kQvShaderParamTexture},
    {{"tex_shadow2"}, kQvShaderParamTexture},
    {{"tex_shadow3"}, kQvShaderParamTexture},
    {{"tex_translucent_shadow0"}, kQvShaderParamTexture},
    {{"tex_gobo0"}, kQvShaderParamTexture},
    {{"tex_gobo1"}, kQvShaderParamTexture},
    {{"tex_gobo2"}, kQvShaderParamTexture},
    {{"tex_gobo3"}, kQvShaderParamTexture},
    {{"tex_SceneDepth", "z_Buffer"}, kQvShaderParamTexture},
    {{"z_LinearBuffer"}, kQvShaderParamTexture},
    {{"Scaled_RT"}, kQvShaderParamTexture},
    {{}, kQvShaderParamNone},
    {{}, kQvShaderParamNone},
    {{}, kQvShaderParamNone},
    {{"Diffuse_Sampler", "DiffuseColour_Sampler", "SAMPLER_Diffuse", "SAMPLER_DiffuseMap", "SAMPLER_DiffuseColour",
      "SAMPLER_DiffuseColour2", "SAMPLER_Side1_DiffuseColour1", "SAMPLER_Side1_DiffuseColour2",
      "SAMPLER_Side1_Decal_DiffuseColour", "SAMPLER_Side2_DiffuseColour", "SAMPLER_DecalTexture"},
     kQvShaderParamSampler},
    {{"Normal_Sampler", "SAMPLER_NormalMap", "SAMPLER_NormalMap1", "SAMPLER_NormalMap2", "SAMPLER_Normal_Map",
      "SAMPLER_Side1_NormalMap1", "SAMPLER_Side1_NormalMap2", "SAMPLER_Side1_Decal_Normal_Map",
      "SAMPLER_Side2_NormalMap"},
     kQvShaderParamSampler},
    {{"Specular_Sampler", "SAMPLER_SpecMap", "SAMPLER_SpecMap2", "SAMPLER_Side1_SpecMap1", "SAMPLER_Side1_SpecMap2",
      "SAMPLER_Side1_Decal_Spec_Map", "SAMPLER_Side2_SpecMap"},
     kQvShaderParamSampler},
    {{"Blend_Sampler", "SAMPLER_BlendMap", "SAMPLER_Foam"}, kQvShaderParamSampler},
    {{"Mask_Sampler"}, kQvShaderParamSampler},
    {{"SAMPLER_page_table"}, kQvShaderParamSampler},
    {{"SAMPLER_LocalCubeMap"}, kQvShaderParamSampler},
    {{"shadow_samplers"}, kQvShaderParamSampler},
    {{"SAMPLER_gobo0"}, kQvShaderParamSampler},
    {{"SAMPLER_gobo1"}, kQvShaderParamSampler},
    {{"SAMPLER_gobo2"}, kQvShaderParamSampler},
    {{"SAMPLER_gobo3"}, kQvShaderParamSampler},
    {{"SAMPLER_SceneDepth"}, kQvShaderParamSampler},
    {{"SAMPLER_Env"}, kQvShaderParamSampler},
    {{"bone_matrix_buffer"}, kQvShaderParamBuffer},
    {{"spherical_harmonics_buffer"}, kQvShaderParamBuffer},
};

// Rows 1..14 sit in "MaterialData" in the order of the 112-byte block the material uploads.
const QV::Graphics::ShaderConstantEntry qv_ShaderConstantTable[QV::Graphics::kQvShaderConstantCount] = {
    {{}, 0, 0, 0},
    {{"MainColour", "DiffuseColour"}, 3, 4, 0},
    {{"Alpha", "Translucency"}, 1, 4, 12},
    {{"Emissive_colour", "EmissiveLight"}, 3, 4, 32},
    {{"Specular_colour", "SpecularColour", "SpecColour", "Specular_multiplier", "ReflectionMultiplier"}, 3, 4, 16},
    {{"SpecPower", "ReflectionBluryness"}, 1, 4, 28},
    {{"Multiplier"}, 3, 4, 48},
    {{"AlphaCutoff", "AlphaCutOff"}, 1, 4, 60},
    {{"EmissiveFactor"}, 1, 4, 44},
    {{"BlendUVSlot"}, 1, 4, 80},
    {{"Layer1UVSlot"}, 1, 4, 84},
    {{"Layer2UVSlot"}, 1, 4, 88},
    {{"TransmissiveFactor"}, 1, 4, 96},
    {{"BlendFactor"}, 1, 4, 64},
    {{"Falloff"}, 1, 4, 68},
    {{"Min_distance"}, 1, 9, 0},
    {{"Max_distance"}, 1, 9, 4},
    {{"Sea_Falloff"}, 1, 9, 8},
    {{"shore_factor"}, 1, 9, 12},
    {{"ColourLayer0", "Layer0_Colour"}, 4, 10, 0},
    {{"ColourLayer1", "Layer1_Colour"}, 4, 10, 16},
    {{"ColourLayer2", "Layer2_Colour"}, 4, 10, 32},
};

const QV::Graphics::ConstantBufferEntry qv_ConstantBufferTable[QV::Graphics::kQvConstantBufferCount] = {
    {"$Globals", 0},        {"ViewportValues", 608}, {"InstanceData", 128}, {"VirtualTexturing", 320},
    {"MaterialData", 112},  {nullptr, 0},            {"PSLightData", 464},  {"MaterialMats", 128},
    {"ShadowMatrices", 1024}, {"SeaParameter", 16},  {"LayersColour", 48},
};

namespace {

template <typename Entry>
bool HasAlias(const Entry& entry, const char* name) {
    for (const char* alias : entry.aliases)
        if (alias && std::strcmp(alias, name) == 0) return true;
    return false;
}

}  // namespace

std::uint32_t qv_ShaderParam_GetId(const char* name) {
    if (!name) name = "";
    std::uint32_t found = QV::Graphics::kQvShaderParamBuiltInCount;
    for (std::uint32_t i = 0; i < QV::Graphics::kQvShaderParamBuiltInCount; ++i)
        if (HasAlias(qv_ShaderParamTable[i], name)) found = i;
    if (found < QV::Graphics::kQvShaderParamBuiltInCount) return found;
    std::uint32_t hash = qv_HashName(name);
    if (hash < QV::Graphics::kQvShaderParamBuiltInCount) hash += QV::Graphics::kQvShaderParamBuiltInCount;
    return hash;
}

std::int32_t qv_ShaderConstant_GetId(const char* name) {
    if (!name) return 0;
    std::int32_t found = 0;
    for (std::int32_t row = 1; row < QV::Graphics::kQvShaderConstantCount; ++row)
        if (HasAlias(qv_ShaderConstantTable[row], name)) found = row;
    return found;
}

const QV::Graphics::ShaderConstantEntry* qv_ShaderConstant_Get(std::int32_t row) {
    if (row < 1 || row >= QV::Graphics::kQvShaderConstantCount) return nullptr;
    return &qv_ShaderConstantTable[row];
}

std::uint32_t qv_ConstantBuffer_GetSize(std::int32_t constantBufferId) {
    if (constantBufferId < 0 || constantBufferId >= QV::Graphics::kQvConstantBufferCount) return 0;
    return qv_ConstantBufferTable[constantBufferId].byteSize;
}
