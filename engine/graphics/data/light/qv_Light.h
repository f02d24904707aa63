// QV::Light: the scene light, a lump object. A lump carries at most one light; the light takes its
// position and orientation from that lump's world matrix (the Z axis is the light's forward direction).
//
// A light is directional (kind 0), point (1) or spot (2), with a colour and intensity, a range, a cone
// (full angles in degrees, the outer one at most 179), shadow parameters and an optional gobo image (a
// texture projected through the light). Setters only mark dirty bits; Update, called once per frame for
// each light the world renders, does the expensive work: the shadow projection, the shadow rasterizer
// states (the depth bias in depth-buffer units), the follow position and the gobo matrix.
//
// The light library (qv_LightLibrary_...) lists the lights loaded from light files, so that lumps naming
// the same file share one light. It holds plain pointers; a light leaves it in its destructor.
//
// Ownership: born with one reference (the creator's); a lump holds one on its light. The light holds one
// reference on its gobo image's root and owns its rasterizer-state set. Threads: the count is
// interlocked and the library has its own reader-writer lock; everything else on a light belongs to the
// thread that prepares the frame.
#pragma once

#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class qvImage;

namespace QV {
struct RenderBucketItem;

namespace Graphics {
class RasterizerSet;
}

// Light flags (one bit each; a static_assert below shows they do not overlap).
inline constexpr std::uint32_t F_LIGHT_CASTS_SHADOWS = 0x1;
inline constexpr std::uint32_t F_LIGHT_USES_GOBO = 0x4;
inline constexpr std::uint32_t F_LIGHT_RUNTIME = 0x10;  // never stored
inline constexpr std::uint32_t F_LIGHT_UNSHARED = 0x80;
inline constexpr std::uint32_t F_LIGHT_SHADOWS_SUPPRESSED = 0x100;
inline constexpr std::uint32_t F_LIGHT_SHADOW_SETTINGS_CHANGED = 0x200;  // never stored; the world clears it

// Dirty bits: work waiting for the next Update.
inline constexpr std::uint32_t LIGHT_DIRTY_GOBO_MATRIX = 0x1;
inline constexpr std::uint32_t LIGHT_DIRTY_PROJECTION = 0x4;
inline constexpr std::uint32_t LIGHT_DIRTY_SHADOW_STATES = 0x8;

enum LightKind : std::int32_t { kLightDirectional = 0, kLightPoint = 1, kLightSpot = 2 };

// The shadow parameter block; also the record game code copies out of one light into another.
struct LightShadowParams {
    std::uint8_t cascaded = 0;
    std::uint8_t depth16 = 0;  // 16-bit depth buffer (else 24-bit): chooses the depth-bias scale
    std::int32_t width = 128;
    std::int32_t height = 128;
    std::int32_t reserved = 0;
    float orthoWidth = 1.0f;
    float orthoHeight = 1.0f;
    float viewNear = 0.1f;
    float viewFar = 2000.0f;
    float depthBias = 0.0f;  // world units at the near plane
    float slopeBias = 0.0f;  // directional lights only
    float fade = 1.0f;
    std::int32_t cascadeCount = 0;  // 0..5
    float strength = 1.0f;          // 0..1
    float cascadeSplits[5] = {};
};

class Light : public LumpObject {
public:
    static constexpr int kMaxCascades = 5;
    static constexpr float kMaxOuterAngle = 179.0f;

    explicit Light(const char* name = nullptr);
    // A copy with its own count of 1, one more reference on the gobo image and no rasterizer states
    // (its first Update builds its own).
    Light(const Light& other);
    Light& operator=(const Light&) = delete;
    ~Light() override;

    // ---- Lump object ----
    // Writes the "LITg" chunk naming the light's file (the light's name, else the lump's).
    void Serialise(Lump* lump, LumpWriter& out) override;
    const char* GetName() override { return m_name.c_str(); }
    Light* AsLight() override { return this; }
    void OnAttach(Lump* /*lump*/) override {}
    // Taking the light off a lump takes the lump out of every world's light list.
    void OnDetach(Lump* lump) override;

    // ---- Settings ----
    void SetColour(float red, float green, float blue);
    // Red, green, blue and alpha 1.
    qvV4 GetColour() const { return {m_colour[0], m_colour[1], m_colour[2], 1.0f}; }
    void SetColourPacked(std::uint32_t rgb);
    std::uint32_t GetColourPacked() const;
    void SetIntensity(float intensity) { m_intensity = intensity; }
    float GetIntensity() const { return m_intensity; }
    void SetRange(float range);
    float GetRange() const { return m_range; }
    void SetShadowNear(float nearPlane);
    float GetShadowNear() const { return m_shadowNear; }
    float GetShadowFar() const { return m_shadowFar; }
    void SetOrthoSize(float width, float height);
    void SetGoboScale(float u, float v);
    void SetGoboOffset(float u, float v);
    // Takes a reference on the new image's root before releasing the old image; null allowed.
    void SetGoboImage(qvImage* image);
    qvImage* GetGoboImage() const { return m_goboImage; }
    void SetUsesGobo() { m_flags |= F_LIGHT_USES_GOBO; }
    void SetCastsShadows(bool on);
    void SetShadowsSuppressed(bool on);
    bool GetShadowsSuppressed() const { return (m_flags & F_LIGHT_SHADOWS_SUPPRESSED) != 0; }
    void SetUnshared(bool on);
    bool GetUnshared() const { return (m_flags & F_LIGHT_UNSHARED) != 0; }
    void SetName(const char* name) { m_name = name ? name : ""; }
    void SetPath(const char* path) { m_path = path ? path : ""; }
    const std::string& GetPath() const { return m_path; }
    const std::string& GetNameString() const { return m_name; }
    bool IsValidKind() const { return m_kind >= 0 && m_kind <= 2; }
    std::int32_t GetKind() const { return m_kind; }
    // Stores the angle (degrees) with the sine and cosine of its half.
    void SetInnerAngle(float degrees);
    // As SetInnerAngle, limited to at most 179 degrees.
    void SetOuterAngle(float degrees);
    float GetInnerAngle() const { return m_innerAngle; }
    float GetOuterAngle() const { return m_outerAngle; }
    float GetOuterHalfSine() const { return m_outerHalfSine; }
    float GetOuterHalfCosine() const { return m_outerHalfCosine; }
    // A directional light stays distance behind the follow lump; any light's lump copies the position.
    void SetFollowLump(Lump* lump, float distance) {
        m_followLump = lump;
        m_followDistance = distance;
    }
    void SetFollowPosition(const qvV3* position) { m_followPosition = position; }

    // Width and height raised to at least 128, the range and near plane stored, the first call's cascade
    // count 1; casts shadows from now on. Always true.
    bool EnableShadows(std::int32_t width, std::int32_t height, float range, float shadowNear);
    void GetShadowSettings(LightShadowParams* out) const;
    void SetShadowSettings(const LightShadowParams& in);
    void SetCascadeSplits(const float* splits, std::uint32_t count);
    // The number of shadow cascades, limited to 0..5 (the splits already set stay).
    void SetCascadeCount(std::int32_t count);
    // The manual cascade split switch, alone (the split values and count stay).
    void SetCascaded(bool on) { m_shadow.cascaded = on ? 1 : 0; }
    // Each writes only a changed value, and then marks the shadow states for a rebuild.
    void SetDepthBias(float bias);
    void SetSlopeBias(float bias);
    // Where the shadows end along the viewing camera (the far distance the cascades are spread to).
    void SetShadowViewFar(float distance) { m_shadow.viewFar = distance; }
    // Writes the shadow map size and marks the shadow set-up changed.
    void SetShadowMapSize(std::int32_t width, std::int32_t height);
    // How the cascade splits spread between even (0) and logarithmic (1); kept in 0..1, NaN as 0.
    void SetSplitDistribution(float value) { m_splitDistribution = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }
    float GetSplitDistribution() const { return m_splitDistribution; }
    std::int32_t GetCascadeCount() const { return m_shadow.cascadeCount; }
    // How softly the shadow map is sampled: 0 to 2, the game's shadow quality sets it for the sun.
    void SetShadowFiltering(std::int32_t level) { m_shadowFiltering = level < 0 ? 0 : level > 2 ? 2 : level; }
    std::int32_t GetShadowFiltering() const { return m_shadowFiltering; }
    const LightShadowParams& GetShadowParams() const { return m_shadow; }
    // Renames the light until no other light in the library has its name (ignoring case): the digits at
    // the end of the name count up ("Light" -> "Light1", "Light9" -> "Light10").
    void MakeNameUnique();

    // ---- Per frame ----
    // Rebuilds what the dirty bits ask for, moves the lump after its follow lump or position, and computes
    // the spot falloff terms. matrix is the lump's world matrix.
    void Update(Lump* lump, const qvM34& matrix);
    void UpdateShadowProjection();
    // Builds the light's rasterizer-state set from its depth bias; without a device the bit stays set.
    void RebuildShadowRasterStates();
    void UpdateGoboMatrix();
    // The depth bias in depth-buffer units for the light's planes and depth-buffer width.
    std::int32_t ComputeDepthBiasUnits() const;

    const qvM44& GetShadowProjection() const { return m_shadowProjection; }
    const qvM44& GetGoboMatrix() const { return m_goboMatrix; }
    const Graphics::RasterizerSet* GetShadowRasterStates() const { return m_shadowRasterStates.get(); }
    float GetFalloffBase() const { return m_falloffBase; }
    float GetFalloffScale() const { return m_falloffScale; }
    std::uint32_t GetFlags() const { return m_flags; }
    void SetFlags(std::uint32_t flags) { m_flags = flags; }
    std::uint32_t GetDirty() const { return m_dirty; }
    void MarkDirty(std::uint32_t bits) { m_dirty |= bits; }
    const float* GetGoboScale() const { return m_goboScale; }
    const float* GetGoboOffset() const { return m_goboOffset; }
    const float* GetParameters() const { return m_parameters; }

    // A render-bucket item that lights a lump with more per-item data than a bucket descriptor counts
    // (above 15): the bucket does not hold it, and the light counts the hand-off so that a lump lit
    // without it can be told from one the light never reached. Any capture thread.
    void InsertOversize(const RenderBucketItem& item);
    std::uint32_t GetOversizeCount() const { return m_oversizeItems.load(std::memory_order_relaxed); }

private:
    friend Light* qv_Light_Create(int, const float*, float, float, float, float, std::uint32_t, qvImage*, std::int32_t,
                                  std::int32_t, float, float, float);
    friend struct LightFileAccess;  // the light-file reader stores what it read

    std::string m_name;
    std::string m_path;  // the light file it came from: the library's key
    std::int32_t m_kind = kLightDirectional;
    float m_colour[3] = {};
    float m_intensity = 0.0f;
    float m_parameters[3] = {};
    float m_falloffBase = 0.0f;
    float m_falloffScale = 0.0f;
    Lump* m_followLump = nullptr;
    float m_followDistance = 0.0f;
    const qvV3* m_followPosition = nullptr;
    float m_innerAngle = 0.0f;
    float m_outerAngle = 0.0f;
    float m_innerHalfSine = 0.0f, m_innerHalfCosine = 0.0f;
    float m_outerHalfSine = 0.0f, m_outerHalfCosine = 0.0f;
    float m_range = 0.0f;
    LightShadowParams m_shadow;
    float m_splitDistribution = 0.0f;
    float m_shadowNear = 0.0f;
    float m_shadowFar = 0.0f;
    qvM44 m_shadowProjection = {};
    std::uint32_t m_dirty = 0;
    float m_goboScale[2] = {1.0f, 1.0f};
    float m_goboOffset[2] = {0.0f, 0.0f};
    std::uint32_t m_packedColour = 0xFF000000u;
    qvM44 m_goboMatrix = {};
    qvImage* m_goboImage = nullptr;
    std::uint32_t m_flags = 0;
    std::atomic<std::uint32_t> m_oversizeItems{0};
    std::int32_t m_shadowFiltering = 0;
    std::uint32_t m_reserved = 0;
    std::unique_ptr<Graphics::RasterizerSet> m_shadowRasterStates;
    bool m_loggedFlatProjection = false;  // a projection with near = far (or no shadow area) was reported once
};

// A new light with the caller's reference, or null for a kind above 2. colour: red, green, blue,
// intensity.
Light* qv_Light_Create(int kind, const float* colour, float range, float innerAngle, float outerAngle, float shadowNear,
                       std::uint32_t flags, qvImage* gobo, std::int32_t shadowWidth, std::int32_t shadowHeight,
                       float depthBias, float orthoWidth, float orthoHeight);
// Update of the light the lump carries, with the given matrix; nothing for a lump without a light.
void qv_Light_UpdateFromLump(Lump* lump, const qvM34& matrix);
// Whether point lies within range of the matrix's translation, in front of it and within angle degrees
// of its Z axis.
bool qv_Light_PointInCone(const qvM34& matrix, const qvV3& point, float range, float angle);

// ---- The light library ----
void qv_LightLibrary_AcquireReadGuard(qvRWSpinLockReadGuard& guard);
void qv_LightLibrary_AcquireWriteGuard(qvRWSpinLockWriteGuard& guard);
void qv_LightLibrary_ReleaseWriteGuard(qvRWSpinLockWriteGuard& guard);
// The shared light loaded from path, with one more reference; null when none (unshared lights are
// skipped).
Light* qv_LightLibrary_Find(const char* path);
// Appends a light loaded from path, unless a shared light of that path is there already: then that one
// is returned with one more reference and the given light is left out. Otherwise returns light.
Light* qv_LightLibrary_Add(Light* light);
// The number of lights listed (tests and reports).
std::size_t qv_LightLibrary_Count();

}  // namespace QV
