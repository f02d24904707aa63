// The renderer's semantic tables and the name-to-id look-ups.
#include "engine/graphics/device/qv_ShaderParams.h"

#include <cstring>

#include "engine/system/hash/qv_Hash.h"

using QV::Graphics::kQvShaderParamBuffer;
using QV::Graphics::kQvShaderParamNone;
using QV::Graphics::kQvShaderParamSampler;
using QV::Graphics::kQvShaderParamTexture;

// Maps shader names to numeric ids for resources, constant buffers and material constants,
// starting from three fixed tables in which a row's position is its id. On first use the tables
// are copied name by name into one registry, which the name look-ups then search. Resource and
// buffer names that are not found get an id made from their hash, whereas unknown material
// constants get row 0. The getters by row or buffer id read the fixed tables directly, so rows
// must not be reordered: the registration order, the buffer ids inside the constant rows and
// callers holding ids depend on their positions.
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

// Rows 1..14 sit in "MaterialData" in the order of the 112-byte block the material uploads. Their offsets are
// that block's own rather than 0 ("ask the reflection"): the material writes rows through these offsets, and a
// 0 would put "Alpha" over "MainColour".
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

// The position is the buffer id that the constant rows refer to: 4 is "MaterialData", 9
// "SeaParameter" and 10 "LayersColour". A constant has to end within the size given here; the
// third layer colour starts at 32 and takes 16 bytes, which exactly fills the 48. Id 5 is an
// unnamed gap that keeps the later ids in place.
const QV::Graphics::ConstantBufferEntry qv_ConstantBufferTable[QV::Graphics::kQvConstantBufferCount] = {
    {"$Globals", 0},           {"ViewportValues", 608}, {"InstanceData", 128},
    {"VirtualTexturing", 320}, {"MaterialData", 112},   {nullptr, 0},
    {"PSLightData", 464},      {"MaterialMats", 128},   {"ShadowMatrices", 1024},
    {"SeaParameter", 16},      {"LayersColour", 48},
};

namespace {

using QV::Graphics::ShaderParamRegistry;

// The name must not be null, which FindLast sees to. The comparison is case-sensitive, which is
// why "AlphaCutoff" and "AlphaCutOff" are both listed.
template <typename Entry>
bool HasAlias(const Entry& entry, const char* name) {
    for (const char* alias : entry.aliases)
        if (alias && std::strcmp(alias, name) == 0) return true;
    return false;
}

// Grow to reach `index`, then give the entry its first name (and the caller's values) or add an alias.
// Returns true when the name became the entry's first.
template <typename Entry>
bool AddName(std::vector<Entry>& entries, std::uint32_t index, const char* name) {
    // Skipped indices become empty entries: registering 42 after 38 leaves 39 to 41 without names.
    // The vector grows to index + 1 elements, so an index must be a small table position and not a
    // hashed id.
    if (index >= entries.size()) entries.resize(static_cast<std::size_t>(index) + 1, Entry{});
    // Taken after the resize, because growing the vector can move its elements and would leave an
    // earlier reference dangling.
    Entry& entry = entries[index];
    for (const char*& slot : entry.aliases) {
        if (slot) continue;
        // Only the pointer is stored, so the text must live as long as the registry. The built-in
        // names are string literals and meet this.
        slot = name;
        // True for the first slot only. The Register methods use this to set an entry's other
        // values once, and later aliases leave those values alone.
        return &slot == &entry.aliases[0];
    }
    return false;  // all slots taken: the name is dropped
}

// The scan does not stop at a match, so when two entries carry the same name the one with the
// higher index wins. A null name is searched for as an empty string instead of reaching strcmp.
template <typename Entry>
std::uint32_t FindLast(const std::vector<Entry>& entries, const char* name) {
    if (!name) name = "";
    std::uint32_t found = ShaderParamRegistry::kNotFound;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (HasAlias(entries[i], name)) found = static_cast<std::uint32_t>(i);
    return found;
}

template <typename Entry>
const Entry& EntryOrEmpty(const std::vector<Entry>& entries, std::uint32_t index) {
    // One shared empty entry for each entry type, so callers get a valid reference even for an
    // index that is out of range. A reference to a real entry, by contrast, can be invalidated by
    // a later registration that grows the vector.
    static const Entry kEmpty{};
    return index < entries.size() ? entries[index] : kEmpty;
}

// Resource ids in the order they are registered: textures, then the samplers but the mask and page
// table ones, then those two and the buffers. Only the order of names inside an entry follows from it.
constexpr std::uint32_t kResourceRegistrationOrder[] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
    28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 42, 43, 44, 45, 48, 49, 50, 51, 52, 53, 54, 55, 46, 47, 56, 57,
};

// Fills the three lists one after another from the tables. Within an entry the aliases go in by
// table order, so the first name listed becomes the entry's first name and brings its kind, size
// or layout with it.
ShaderParamRegistry BuildBuiltInRegistry() {
    ShaderParamRegistry registry;
    for (std::uint32_t id : kResourceRegistrationOrder)
        for (const char* name : qv_ShaderParamTable[id].aliases)
            if (name) registry.RegisterResource(id, qv_ShaderParamTable[id].kind, name);
    for (std::int32_t id = 0; id < QV::Graphics::kQvConstantBufferCount; ++id) {
        const QV::Graphics::ConstantBufferEntry& entry = qv_ConstantBufferTable[id];
        // Skips the gap at id 5. Registering id 6 then grows the list past it, so 5 exists as an
        // empty entry and the ids still match the table.
        if (!entry.name) continue;
        // "$Globals" is laid out by each shader: it has no fixed size.
        const std::int32_t size = entry.byteSize ? static_cast<std::int32_t>(entry.byteSize) : -1;
        registry.RegisterConstantBuffer(static_cast<std::uint32_t>(id), entry.name, size);
    }
    // Starts at 1 because row 0 is the empty constant. Its number doubles as the "not found"
    // answer of qv_ShaderParam_GetMaterialConstant, so it must never gain a name.
    for (std::int32_t row = 1; row < QV::Graphics::kQvShaderConstantCount; ++row) {
        const QV::Graphics::ShaderConstantEntry& entry = qv_ShaderConstantTable[row];
        for (const char* name : entry.aliases)
            if (name)
                registry.RegisterMaterialConstant(static_cast<std::uint32_t>(row), entry.floatCount,
                                                  entry.constantBufferId, entry.byteOffset, name);
    }
    return registry;
}

}  // namespace

namespace QV::Graphics {

void ShaderParamRegistry::RegisterResource(std::uint32_t id, std::uint8_t kind, const char* name) {
    // AddName has already grown the list to hold this id when the assignment runs. A kind passed
    // along with a second or later alias is ignored.
    if (AddName(mResources, id, name)) mResources[id].kind = kind;
}

void ShaderParamRegistry::RegisterConstantBuffer(std::uint32_t id, const char* name, std::int32_t byteSize) {
    // The size follows the same first-name rule. For "$Globals" the registry holds -1, while
    // qv_ConstantBuffer_GetSize reports 0 for it.
    if (AddName(mConstantBuffers, id, name)) mConstantBuffers[id].byteSize = byteSize;
}

void ShaderParamRegistry::RegisterMaterialConstant(std::uint32_t index, std::int32_t components, std::int32_t buffer,
                                                   std::int32_t offset, const char* name) {
    // Later aliases end here. "Translucency", for example, joins "Alpha" in row 2 and shares its
    // one float at offset 12 of buffer 4.
    if (!AddName(mMaterialConstants, index, name)) return;
    ShaderConstantEntry& entry = mMaterialConstants[index];
    entry.floatCount = components;
    entry.constantBufferId = buffer;
    entry.byteOffset = offset;
}

const ShaderParamEntry& ShaderParamRegistry::GetResourceEntry(std::uint32_t id) const {
    return EntryOrEmpty(mResources, id);
}

const ConstantBufferNames& ShaderParamRegistry::GetConstantBufferEntry(std::uint32_t id) const {
    return EntryOrEmpty(mConstantBuffers, id);
}

const ShaderConstantEntry& ShaderParamRegistry::GetMaterialConstantEntry(std::uint32_t index) const {
    return EntryOrEmpty(mMaterialConstants, index);
}

std::uint32_t ShaderParamRegistry::FindResource(const char* name) const { return FindLast(mResources, name); }
std::uint32_t ShaderParamRegistry::FindConstantBuffer(const char* name) const {
    return FindLast(mConstantBuffers, name);
}
std::uint32_t ShaderParamRegistry::FindMaterialConstant(const char* name) const {
    return FindLast(mMaterialConstants, name);
}

}  // namespace QV::Graphics

const QV::Graphics::ShaderParamRegistry& qv_ShaderParam_Registry() {
    // Built by the first caller; C++ runs this initialisation once even if several threads arrive
    // together. The registry is const from then on, so look-ups need no lock.
    static const QV::Graphics::ShaderParamRegistry registry = BuildBuiltInRegistry();
    return registry;
}

// Null hashes like an empty string, so the id look-ups below can pass their name on unchecked.
std::uint32_t qv_Graphics_NameHash(const char* name) { return qv_HashName(name ? name : ""); }

std::uint32_t qv_ShaderParam_GetId(const char* name) {
    const std::uint32_t found = qv_ShaderParam_Registry().FindResource(name);
    if (found != QV::Graphics::ShaderParamRegistry::kNotFound) return found;
    std::uint32_t hash = qv_Graphics_NameHash(name);
    // Keeps hashed ids out of the built-in range: a hash of 10 becomes the built-in count plus 10
    // instead of posing as table row 10. Larger hashes are returned unchanged.
    if (hash < QV::Graphics::kQvShaderParamBuiltInCount) hash += QV::Graphics::kQvShaderParamBuiltInCount;
    return hash;
}

std::uint32_t qv_ShaderParam_GetConstantBufferId(const char* name) {
    // Known buffers return their table position, so "$Globals" gives 0, the value by which shader
    // reflection recognises the buffer whose variables it lists.
    const std::uint32_t found = qv_ShaderParam_Registry().FindConstantBuffer(name);
    if (found != QV::Graphics::ShaderParamRegistry::kNotFound) return found;
    // Below the built-in constant-buffer ids a hash moves down by one, so 0 wraps to 0xFFFFFFFF.
    constexpr std::uint32_t kLowHashLimit = 22;
    const std::uint32_t hash = qv_Graphics_NameHash(name);
    return hash < kLowHashLimit ? hash - 1 : hash;
}

// Unlike the two id look-ups above, this one has no hash fallback: an unknown name gives 0, the
// empty row, so callers can test the result against 0.
std::int32_t qv_ShaderParam_GetMaterialConstant(const char* name) {
    const std::uint32_t found = qv_ShaderParam_Registry().FindMaterialConstant(name);
    return found == QV::Graphics::ShaderParamRegistry::kNotFound ? 0 : static_cast<std::int32_t>(found);
}

std::int32_t qv_ShaderConstant_GetId(const char* name) { return qv_ShaderParam_GetMaterialConstant(name); }

// Row 0 gives null, so an unknown name passed through qv_ShaderConstant_GetId ends in null here.
// "AlphaCutOff" gives row 7: one float at offset 60 of buffer 4. The pointer refers to the fixed
// table and stays valid for the whole run.
const QV::Graphics::ShaderConstantEntry* qv_ShaderConstant_Get(std::int32_t row) {
    if (row < 1 || row >= QV::Graphics::kQvShaderConstantCount) return nullptr;
    return &qv_ShaderConstantTable[row];
}

// A result of 0 has three causes: an id out of range, the gap at 5, or "$Globals", whose size
// depends on the shader. Id 4 gives 112.
std::uint32_t qv_ConstantBuffer_GetSize(std::int32_t constantBufferId) {
    if (constantBufferId < 0 || constantBufferId >= QV::Graphics::kQvConstantBufferCount) return 0;
    return qv_ConstantBufferTable[constantBufferId].byteSize;
}
