// The lightning script: its defaults, its property table and the setters with effects.
#include "engine/graphics/effects/qv_VFXLightningScript.h"

#include "engine/graphics/effects/qv_VFXLightning.h"

#include <algorithm>
#include <memory>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXBehaviourResources.h"
#include "engine/graphics/effects/qv_VFXFieldAccessor.h"
#include "engine/graphics/effects/qv_VFXModules.h"
#include "engine/scripting/binding/qv_LuaAccessor.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace QV {

namespace {

using Script = VFXLightningScript;

// One row does two jobs: the constructor writes value through the member pointer, and
// RegisterAccessors declares the same field under name. A new float property therefore needs one
// row, placed where its ordinal should fall, because the rows are declared in table order.
struct FloatRow {
    const char* name;
    float Script::*field;
    float value;
};
// Ordinals 0..40.
constexpr FloatRow kFloats[] = {
    {"fade_time", &Script::fade_time, 1.8f},
    {"explosion_time", &Script::explosion_time, 2.0f},
    {"arcing_proportion", &Script::arcing_proportion, 0.3f},
    {"arcing_intensity", &Script::arcing_intensity, 0.5f},
    {"firing_intensity", &Script::firing_intensity, 2.0f},
    {"speed_min", &Script::speed_min, 0.01f},
    {"speed_max", &Script::speed_max, 1.0f},
    {"end_fraction", &Script::end_fraction, 1.333f},
    {"radius_factor_min", &Script::radius_factor_min, 1.5f},
    {"radius_factor_max", &Script::radius_factor_max, 2.5f},
    {"shift_s", &Script::shift_s, 0.005f},
    {"shift_p", &Script::shift_p, 0.2f},
    {"near_enough", &Script::near_enough, 0.005f},
    {"child_shift_s", &Script::child_shift_s, 0.005f},
    {"child_shift_p", &Script::child_shift_p, 0.5f},
    {"child_near_enough", &Script::child_near_enough, 0.02f},
    {"cos_factor", &Script::cos_factor, 20.0f},
    {"min_cos_angle", &Script::min_cos_angle, 0.6f},
    {"child_cos_factor", &Script::child_cos_factor, 5.0f},
    {"child_min_cos_angle", &Script::child_min_cos_angle, 0.4f},
    {"child_start_fraction", &Script::child_start_fraction, 0.75f},
    {"child_end_fraction", &Script::child_end_fraction, 0.01f},
    {"initial_strike", &Script::initial_strike, 0.1f},
    {"bolt_up_prop", &Script::bolt_up_prop, 0.5f},
    {"main_ejection_tend_factor", &Script::main_ejection_tend_factor, 1.0f},
    {"main_ejection_tend_distance", &Script::main_ejection_tend_distance, 1.0f},
    {"child_ejection_tend_factor", &Script::child_ejection_tend_factor, 1.0f},
    {"child_ejection_tend_distance", &Script::child_ejection_tend_distance, 1.0f},
    {"min_prim_reseed_time", &Script::min_prim_reseed_time, 0.01f},
    {"max_prim_reseed_time", &Script::max_prim_reseed_time, 0.3f},
    {"min_sec_reseed_time", &Script::min_sec_reseed_time, 0.01f},
    {"max_sec_reseed_time", &Script::max_sec_reseed_time, 0.05f},
    {"min_wander_pos", &Script::min_wander_pos, 0.1f},
    {"max_wander_pos", &Script::max_wander_pos, 3.0f},
    {"min_wander_dir", &Script::min_wander_dir, 0.01f},
    {"max_wander_dir", &Script::max_wander_dir, 0.3f},
    {"tiling", &Script::tiling, 0.0f},
    {"texture_v_offset", &Script::texture_v_offset, 0.0f},
    {"static_spin_rate", &Script::static_spin_rate, 0.0f},
    {"dynamic_spin_rate", &Script::dynamic_spin_rate, 0.0f},
    {"uniform_radius", &Script::uniform_radius, 0.5f},
};

// Integers follow the same scheme. The 41 float rows take ordinals 0 to 40 and use_uniform_radius
// takes 41 between the two tables, so the first row here lands on 42.
struct IntRow {
    const char* name;
    std::int32_t Script::*field;
    std::int32_t value;
};
// Ordinals 42..47.
constexpr IntRow kInts[] = {
    {"max_shots", &Script::max_shots, 1},
    {"child_strikes_per_shot", &Script::child_strikes_per_shot, 6},
    {"child_percent_start", &Script::child_percent_start, 15},
    {"child_percent_end", &Script::child_percent_end, 85},
    {"max_main_lightning_points", &Script::max_main_lightning_points, 100},
    {"max_child_lightning_points", &Script::max_child_lightning_points, 20},
};

// Flag rows carry no default because they share the single word flags, which starts at
// kDefaultFlags. Each row names the one bit of that word its property covers.
struct FlagRow {
    const char* name;
    std::uint32_t bit;
};
// Ordinals 57..70.
constexpr FlagRow kFlags[] = {
    {"per_node_inner_colour", Script::kPerNodeInnerColour},
    {"per_node_outer_colour", Script::kPerNodeOuterColour},
    {"single_sided", Script::kSingleSided},
    {"mat_u_circumference", Script::kMatUCircumference},
    {"mat_u_facet", Script::kMatUFacet},
    {"mat_u_across", Script::kMatUAcross},
    {"mat_u_from_centre", Script::kMatUFromCentre},
    {"mat_v_length", Script::kMatVLength},
    {"mat_per_node_v", Script::kMatPerNodeV},
    {"mat_v_tile_per_node", Script::kMatVTilePerNode},
    {"mat_v_tile", Script::kMatVTile},
    {"mat_v_tile_rate", Script::kMatVTileRate},
    {"tendril_tube", Script::kTendrilTube},
    {"tendril_star", Script::kTendrilStar},
};

// The default colour: (0.8, 0.8, 0.9, 0.9).
constexpr qvColour kDefaultColour{0.8f, 0.8f, 0.9f, 0.9f};

// The lower bound is fixed at 0: with high 32, -5 gives 0 and 40 gives 32. std::clamp needs high
// to be at least 0, which holds for the two constants and for any depth_limit stored by
// SetDepthLimit.
std::int32_t Clamp(std::int32_t value, std::int32_t high) { return std::clamp(value, 0, high); }

}  // namespace

// A null name becomes the empty string. The checksum is taken from m_moduleName rather than from
// the argument, which works because m_moduleName is declared before m_moduleNameCrc and so is
// already built.
VFXLightningScript::VFXLightningScript(const char* name)
    : m_moduleName(name ? name : ""), m_moduleNameCrc(qv_String_Crc32OrZero(m_moduleName.c_str())) {
    qv_VFX_InitScriptNames();  // the blend-mode names the properties read
    // The float and integer members have no initialisers in the class, so these two loops are what
    // gives them a value. A member added to the class without a row would stay indeterminate until
    // a script sets it.
    for (const FloatRow& row : kFloats) this->*row.field = row.value;
    for (const IntRow& row : kInts) this->*row.field = row.value;
    min_colour = kDefaultColour;
    m_pool = std::make_unique<VFXBoltPool>();
}

// Defined here rather than in the header because the header only forward-declares VFXBoltPool, and
// destroying m_pool needs the complete type. Bolts live in that pool, so a tendril must give up
// its bolt before its script is deleted.
VFXLightningScript::~VFXLightningScript() {
    if (m_material) qv_Material_Release(m_material);
}

// The table is a function-local static, built once on the first call. RegisterAccessors calls back
// into this function, so it may run only after the static has finished constructing; re-entering
// the initialisation would be undefined behaviour.
AccessorTable& VFXLightningScript::Accessors() {
    static AccessorTable table(&VFXLightningScript::RegisterAccessors);
    return table;
}

// The order of the calls is the order of the ordinals: floats 0 to 40, use_uniform_radius 41,
// integers 42 to 47, min_colour and the two effects 48 to 50, the six setter properties 51 to 56,
// flags 57 to 70. Moving a line renumbers everything after it.
void VFXLightningScript::RegisterAccessors() {
    AccessorTable& table = Accessors();
    for (const FloatRow& row : kFloats) qv_VFX_DeclareField(table, row.name, row.field);
    qv_VFX_DeclareField(table, "use_uniform_radius", &Script::use_uniform_radius);
    for (const IntRow& row : kInts) qv_VFX_DeclareField(table, row.name, row.field);
    qv_VFX_DeclareField(table, "min_colour", &Script::min_colour);
    qv_VFX_DeclareField(table, "begin_effect", &Script::begin_effect);
    qv_VFX_DeclareField(table, "end_effect", &Script::end_effect);
    // These six go through getter and setter pairs because a write has work to do beyond storing:
    // a name lookup, a clamp or a resource load.
    table.Property("blend_mode", &Script::GetBlendMode, &Script::SetBlendMode);
    table.Property("depth_limit", &Script::GetDepthLimit, &Script::SetDepthLimit);
    table.Property("num_facets", &Script::GetNumFacets, &Script::SetNumFacets);
    table.Property("depth", &Script::GetDepth, &Script::SetDepth);
    table.Property("texture", &Script::GetTexture, &Script::SetTexture);
    table.Property("material", &Script::GetMaterialName, &Script::SetMaterial);
    // Every flag accessor is bound to the same flags member and differs only in its mask. The
    // default word is 0x18003, and single_sided, for example, covers 0x8 in it.
    for (const FlagRow& row : kFlags) table.Declare<VFXFlagAccessorWrapper<Script>>(row.name)->Bind(&Script::flags, row.bit);
}

// ---- Setters ------------------------------------------------------------------------------------------

std::string VFXLightningScript::GetBlendMode() const { return qv_VFX_BlendModeName(blendMode); }
void VFXLightningScript::SetBlendMode(std::string name) { blendMode = qv_VFX_FindBlendMode(name.c_str()); }
void VFXLightningScript::SetDepthLimit(std::int32_t value) { depth_limit = Clamp(value, kMaxDepthLimit); }
void VFXLightningScript::SetNumFacets(std::int32_t value) { num_facets = Clamp(value, kMaxFacets); }
// The bound is the current depth_limit, so the order of assignments in a script matters: with
// depth_limit already 2, a depth of 3 is stored as 2, while under the default limit of 3 it is
// kept.
void VFXLightningScript::SetDepth(std::int32_t value) { depth = Clamp(value, depth_limit); }

// The name is remembered even when the load yields no image. An empty name skips the load, and in
// both cases the default texture is bound instead. The binding goes into whichever material the
// script holds at that moment, including one set by SetMaterial.
void VFXLightningScript::SetTexture(const std::string& name) {
    m_textureName = name;
    qvImage* image = nullptr;
    if (!name.empty()) {
        ImageContext context;
        context.vfxSetting = qv_VFX_GetLoadSetting();
        image = qv_Image_Load(name.c_str(), &context);
    }
    // Made once and then reused, so later textures only change its slots. m_materialName changes
    // with it, which makes the "material" property read back the generated name.
    if (!m_material) {
        m_materialName = kOwnMaterialName;
        m_material = new Material(kOwnMaterialName);
        m_material->SetPassCount(1);
        m_material->mFlags = kOwnMaterialFlags;
        m_material->SetEffect(kOwnMaterialEffect);
    }
    {
        // The lock is declared before the service guard, so on leaving the block the guard ends
        // first and the whole binding, service use included, happens under the graphics lock.
        qvGraphicsLockScope hold;
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        Graphics::GpuResource* texture = image ? image : (use ? use->GetDefaultTexture() : nullptr);
        const std::shared_ptr<Graphics::Effect>& effect = m_material->GetEffect();
        // The effect's own entry for the slot is cleared only when SetTextureSlot returns true and
        // the material has an effect; the sampler below follows the same pattern.
        if (m_material->SetTextureSlot(kVFXImageSlot, texture) && effect) effect->ClearImage(kVFXImageSlot);
        Graphics::SamplerDesc desc;
        qv_SamplerDesc_SetDefaults(&desc);
        Graphics::RenderDevice* device = use ? use->GetRenderDevice() : nullptr;
        qvD3D11SamplerState* sampler = device ? device->CreateSamplerState(desc) : nullptr;
        if (m_material->SetSamplerSlot(kVFXSamplerSlot, sampler) && effect) effect->ClearSampler(kVFXSamplerSlot);
        // CreateSamplerState hands over a reference that belongs to this function. It is dropped
        // only after SetSamplerSlot has run; releasing it earlier could destroy the sampler before
        // it is bound.
        if (sampler) sampler->Release();
    }
    if (image) qv_Image_Release(image);  // the material holds its own reference
}

void VFXLightningScript::SetMaterial(const std::string& name) {
    if (name.empty()) return;
    LumpContext context;
    context.vfxSetting = qv_VFX_GetLoadSetting();
    Material* loaded = qv_Material_Load(name.c_str(), nullptr, 0, &context);
    if (!loaded) return;  // the loader reports its own failure
    // The old material is released only after the new one has loaded. A failed load has already
    // returned with the old material and name intact, and reloading the same name cannot drop its
    // last reference halfway.
    if (m_material) qv_Material_Release(m_material);
    m_material = loaded;
    m_materialName = name;
}

}  // namespace QV
