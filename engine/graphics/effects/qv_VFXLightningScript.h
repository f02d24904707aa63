// QV::VFXLightningScript: the definition behind a tendril module ("effects.tendrils.", bound with
// "vfx_tendril"), which configures lightning through 71 named properties: bolt timing, the shape and
// branching of the main strike and its child strikes, wandering, ejection, radius, texture mapping and
// facets, a colour, the effects played at the two ends, the blend mode, and the texture or material the
// bolts are drawn with. The lightning runtime reads the fields whenever it starts, generates or draws a
// tendril of the script.
//
// Scripts reach the properties through the module table (qv_LuaAccessor_BindTypeMetatable). Field
// properties are read by value and stored only when the read succeeds, so a mistyped value raises the
// stack's mismatch error and leaves the field; the others have setters: "blend_mode" looks its text up in
// the blend-mode table (an unknown text selects "normal" and is not added), "depth_limit" (0..3),
// "num_facets" (0..32) and "depth" (0..depth_limit) are clamped, "texture" loads the image and binds it
// (or the default texture) into the script's material, made on first need, and "material" loads a
// material by name (a name that does not load changes nothing). The listing runs in the properties'
// fixed order, "fade_time" first.
//
// Threads: written while the module runs (the Lua thread, under the context's lock, while no VFX job
// runs); the texture binding takes the graphics lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvForwardLightSet;

namespace QV {

class AccessorTable;
class Material;
class VFXBoltPool;
struct VFXBoltShape;
struct VFXLightningBolt;
struct VFXLightningCamera;
struct VFXLightningRenderItem;
namespace Graphics {
struct RenderContext;
}

class VFXLightningScript {
public:
    // The bits of flags that scripts set (the others stay 0).
    enum Flag : std::uint32_t {
        kPerNodeInnerColour = 1u << 0,
        kPerNodeOuterColour = 1u << 1,
        kSingleSided = 1u << 3,
        kMatUCircumference = 1u << 12,
        kMatUFacet = 1u << 13,
        kMatUAcross = 1u << 14,
        kMatUFromCentre = 1u << 15,
        kMatVLength = 1u << 16,
        kMatPerNodeV = 1u << 17,
        kMatVTilePerNode = 1u << 18,
        kMatVTile = 1u << 20,
        kMatVTileRate = 1u << 21,
        kTendrilTube = 1u << 28,
        kTendrilStar = 1u << 29,
    };
    static constexpr std::uint32_t kDefaultFlags = kPerNodeInnerColour | kPerNodeOuterColour | kMatUFromCentre | kMatVLength;
    static constexpr std::int32_t kMaxDepthLimit = 3;
    static constexpr std::int32_t kMaxFacets = 32;
    // The material a script makes for its texture.
    static constexpr const char* kOwnMaterialName = "CodeGenLightningYo!";
    static constexpr std::uint32_t kOwnMaterialFlags = 0x40800401u;
    static constexpr const char* kOwnMaterialEffect = "mtl_emulation";

    explicit VFXLightningScript(const char* name);
    ~VFXLightningScript();
    VFXLightningScript(const VFXLightningScript&) = delete;
    VFXLightningScript& operator=(const VFXLightningScript&) = delete;

    const std::string& GetName() const { return m_moduleName; }
    std::uint32_t GetNameCrc() const { return m_moduleNameCrc; }
    // The module's script face (qv_VFXLightningScript.cpp).
    static AccessorTable& Accessors();

    std::string GetBlendMode() const;
    void SetBlendMode(std::string name);
    std::int32_t GetDepthLimit() const { return depth_limit; }
    void SetDepthLimit(std::int32_t value);
    std::int32_t GetNumFacets() const { return num_facets; }
    void SetNumFacets(std::int32_t value);
    std::int32_t GetDepth() const { return depth; }
    void SetDepth(std::int32_t value);
    const std::string& GetTexture() const { return m_textureName; }
    void SetTexture(const std::string& name);
    const std::string& GetMaterialName() const { return m_materialName; }
    void SetMaterial(const std::string& name);
    Material* GetMaterial() const { return m_material; }

    // ---- Bolts (qv_VFXLightning.cpp) ----
    // A bolt from the pool (null when it is full): its start and target followed live, its direction
    // (a random one for null), the shape parameters, and lifetime (defaultLifetime when not above 0);
    // it strikes from the start, or with startInFade it begins its fade.
    VFXLightningBolt* StartBolt(VFXLightningBolt* parent, std::uint32_t pointLimit, const qvV3* start, const qvV3* direction,
                                const qvV3* target, std::int32_t startIndex, std::int32_t generation, float defaultLifetime,
                                const VFXBoltShape& shape, float lifetime, bool startInFade);
    // A main bolt: the script's main-bolt shape, point limit and generation (depth).
    VFXLightningBolt* StartMainBolt(const qvV3* start, const qvV3* direction, const qvV3* target, float lifetime,
                                    bool startInFade);
    // Advances a main bolt by step seconds (negative: backwards) towards target (null: its own); the bolt
    // is freed when its fade ends going forwards or its strike's start is reached going backwards.
    void UpdateBolt(float step, VFXLightningBolt* bolt, const qvV3* target);
    // One generation of a bolt and its branches at progress p of its phase.
    void GenerateBolt(VFXLightningBolt* bolt, const qvV3* target, float step, float progress);
    // The bolt's path drawn again; its point count.
    std::uint32_t GeneratePath(VFXLightningBolt* bolt, bool wander);
    // Frees the branches that start beyond the bolt's path.
    void PruneChildren(VFXLightningBolt* bolt);
    // Frees the bolt and its branches (the caller takes it out of its parent's list).
    void FreeBolt(VFXLightningBolt* bolt);
    // The bolt's mesh (with the script's mesh settings) appended to the items when it has vertices; the
    // bolt's branches after it with BuildGeometryTree.
    void BuildGeometry(std::vector<VFXLightningRenderItem>& items, const VFXLightningBolt& bolt,
                       const VFXLightningCamera& camera) const;
    void BuildGeometryTree(std::vector<VFXLightningRenderItem>& items, const VFXLightningBolt& bolt,
                           const VFXLightningCamera& camera) const;
    // Every item drawn with the script's material (nothing without one), a lit material lit by the lights.
    void Draw(const Graphics::RenderContext& pass, const std::vector<VFXLightningRenderItem>& items,
              const qvForwardLightSet* lights = nullptr) const;
    // Records for count more tendrils of depth_limit bolts each.
    void ReserveBolts(std::int32_t count);
    VFXBoltPool& GetBoltPool() { return *m_pool; }

    float speed_min, speed_max, near_enough, child_near_enough, shift_p, shift_s, cos_factor, min_cos_angle;
    float child_shift_p, child_shift_s, child_cos_factor, child_min_cos_angle;
    float min_prim_reseed_time, max_prim_reseed_time, min_sec_reseed_time, max_sec_reseed_time;
    float min_wander_pos, max_wander_pos, min_wander_dir, max_wander_dir;
    float end_fraction, child_start_fraction, child_end_fraction;
    float arcing_intensity, firing_intensity, initial_strike, bolt_up_prop, arcing_proportion;
    float explosion_time, fade_time;
    float main_ejection_tend_factor, main_ejection_tend_distance, child_ejection_tend_factor,
        child_ejection_tend_distance;
    float radius_factor_min, radius_factor_max, tiling, texture_v_offset, static_spin_rate, dynamic_spin_rate;
    float uniform_radius;
    std::int32_t max_shots, child_percent_end, child_percent_start, child_strikes_per_shot;
    std::int32_t max_main_lightning_points, max_child_lightning_points;
    bool use_uniform_radius = false;
    qvColour min_colour{};
    std::string begin_effect;
    std::string end_effect;
    std::int32_t depth_limit = kMaxDepthLimit;
    std::int32_t num_facets = 1;
    std::int32_t blendMode = 1;
    std::int32_t depth = 1;
    std::uint32_t flags = kDefaultFlags;
    // Tendrils reserved by the lightning runtime ("depth_limit" per tendril of each reservation).
    std::uint32_t reservations = 0;

private:
    static void RegisterAccessors();

    Material* m_material = nullptr;  // one reference held
    std::unique_ptr<VFXBoltPool> m_pool;
    std::string m_moduleName;
    std::string m_textureName;
    std::string m_materialName;
    std::uint32_t m_moduleNameCrc = 0;
};

}  // namespace QV
