// The light object: settings, per-frame preparation and the light library.
#include "engine/graphics/data/light/qv_Light.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/light/qv_LightLibraryState.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RasterizerSet.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

static_assert((QV::F_LIGHT_CASTS_SHADOWS & QV::F_LIGHT_USES_GOBO & QV::F_LIGHT_RUNTIME & QV::F_LIGHT_UNSHARED &
               QV::F_LIGHT_SHADOWS_SUPPRESSED & QV::F_LIGHT_SHADOW_SETTINGS_CHANGED) == 0,
              "each light flag has a bit of its own");
// 0x395 is 0x200 + 0x100 + 0x80 + 0x10 + 0x4 + 0x1, one bit for each of the six flags. A flag that
// is added or moved has to be carried into this sum.
static_assert((QV::F_LIGHT_CASTS_SHADOWS | QV::F_LIGHT_USES_GOBO | QV::F_LIGHT_RUNTIME | QV::F_LIGHT_UNSHARED |
               QV::F_LIGHT_SHADOWS_SUPPRESSED | QV::F_LIGHT_SHADOW_SETTINGS_CHANGED) == 0x395,
              "the light flags are six distinct bits");
static_assert((QV::LIGHT_DIRTY_GOBO_MATRIX | QV::LIGHT_DIRTY_PROJECTION | QV::LIGHT_DIRTY_SHADOW_STATES) == 0xD,
              "the dirty bits are three distinct bits");

namespace {

constexpr float kDegreesToRadians = 0.01745329f;
constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kMinShadowMapSide = 128.0f;
// Equal inner and outer cone angles would divide by zero: the smallest gap keeps a hard edge instead.
constexpr float kMinFalloffGap = 1e-6f;
// Point and spot lights slope their depth bias by this much; directional lights use their own value.
constexpr float kLocalLightSlopeBias = 2.0f;
constexpr std::size_t kNameBufferSize = 256;

// Takes the full opening angle of a cone and works on half of it: 90 degrees gives the sine and
// cosine of 45, both about 0.7071.
void HalfSineCosine(float degrees, float* sine, float* cosine) {
    const float half = degrees * 0.5f * kDegreesToRadians;
    *sine = std::sin(half);
    *cosine = std::cos(half);
}

// The run of digits at the end of name, counted up by one ("" counts as 0).
std::string NextNumberedName(const std::string& name) {
    // "Lamp9" splits into "Lamp" and 9 and gives "Lamp10"; "Lamp" gives "Lamp1". Leading zeros are
    // not kept, so "Lamp007" becomes "Lamp8".
    char buffer[kNameBufferSize];
    std::snprintf(buffer, sizeof buffer, "%s", name.c_str());
    std::size_t digits = std::strlen(buffer);
    while (digits > 0 && buffer[digits - 1] >= '0' && buffer[digits - 1] <= '9') --digits;
    const long long value = buffer[digits] ? std::strtoll(buffer + digits, nullptr, 10) : 0;
    buffer[digits] = 0;
    // A name too long for its new number keeps its stem cut short, so that the number always fits.
    char number[24];
    std::snprintf(number, sizeof number, "%i", static_cast<int>(value + 1));
    const std::size_t room = sizeof buffer - 1 - std::strlen(number);
    if (digits > room) buffer[room] = 0;
    return std::string(buffer) + number;
}

}  // namespace

namespace QV {

Light::Light(const char* name) : LumpObject(0), m_name(name ? name : "") {
    // The named constructor marks everything for the first Update.
    m_dirty = 0xFF;
}

// Copies the settings but not the shadow raster states or the library entry. The copy is listed
// only if someone passes it to qv_LightLibrary_Add.
Light::Light(const Light& other) : Light() {
    m_name = other.m_name;
    m_path = other.m_path;
    m_kind = other.m_kind;
    std::copy(std::begin(other.m_colour), std::end(other.m_colour), m_colour);
    m_intensity = other.m_intensity;
    std::copy(std::begin(other.m_parameters), std::end(other.m_parameters), m_parameters);
    m_falloffBase = other.m_falloffBase;
    m_falloffScale = other.m_falloffScale;
    m_followLump = other.m_followLump;
    m_followDistance = other.m_followDistance;
    m_followPosition = other.m_followPosition;
    m_innerAngle = other.m_innerAngle;
    m_outerAngle = other.m_outerAngle;
    m_innerHalfSine = other.m_innerHalfSine;
    m_innerHalfCosine = other.m_innerHalfCosine;
    m_outerHalfSine = other.m_outerHalfSine;
    m_outerHalfCosine = other.m_outerHalfCosine;
    m_range = other.m_range;
    m_shadow = other.m_shadow;
    m_shadowFiltering = other.m_shadowFiltering;
    m_shadowNear = other.m_shadowNear;
    m_shadowFar = other.m_shadowFar;
    m_splitDistribution = other.m_splitDistribution;
    m_shadowProjection = other.m_shadowProjection;
    // The raster states were not copied, so the bit is forced on and the first Update builds a set
    // for this light, even when the source was up to date.
    m_dirty = other.m_dirty | LIGHT_DIRTY_SHADOW_STATES;
    std::copy(std::begin(other.m_goboScale), std::end(other.m_goboScale), m_goboScale);
    std::copy(std::begin(other.m_goboOffset), std::end(other.m_goboOffset), m_goboOffset);
    m_packedColour = other.m_packedColour;
    m_goboMatrix = other.m_goboMatrix;
    // The copy needs a reference of its own because its destructor releases one. If the image
    // cannot be referenced any more, the copy holds none.
    m_goboImage = other.m_goboImage ? qv_Image_TryAddRef(other.m_goboImage) ? other.m_goboImage : nullptr : nullptr;
    m_flags = other.m_flags;
    m_reserved = other.m_reserved;
}

void Light::OnDetach(Lump* lump) { qv_World_RemoveLightEverywhere(lump); }

// Only the number of items is kept. The counter is atomic so that several threads can add to it,
// and relaxed order is enough because no other data is published through it.
void Light::InsertOversize(const RenderBucketItem& /*item*/) { m_oversizeItems.fetch_add(1, std::memory_order_relaxed); }

Light::~Light() {
    {
        // The library holds bare pointers, so the light must leave the list before its memory
        // goes. A light that was never listed is simply not found. The inner block ends the write
        // lock before the gobo image is released.
        qvLightLibraryState& library = qv_GraphicsData_LightLibraryState();
        qvRWSpinLockWriteGuard guard(library.lock);
        auto found = std::find(library.lights.begin(), library.lights.end(), this);
        if (found != library.lights.end()) library.lights.erase(found);
    }
    if (m_goboImage) qv_Image_Release(m_goboImage);
    m_goboImage = nullptr;
    m_shadowRasterStates.reset();
}

void Light::SetColour(float red, float green, float blue) {
    m_colour[0] = red;
    m_colour[1] = green;
    m_colour[2] = blue;
}

void Light::SetColourPacked(std::uint32_t rgb) {
    // The top byte is ignored: 0xFF8000 gives 1.0, about 0.502 and 0.
    SetColour(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
              static_cast<float>(rgb & 0xFF) / 255.0f);
}

std::uint32_t Light::GetColourPacked() const {
    // The fraction is cut, not rounded: 0.5 becomes 127. Channels are expected between 0 and 1, as
    // only the low eight bits of the result are kept.
    const auto channel = [](float value) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(value * 255.0f)) & 0xFF; };
    return 0xFF000000u | channel(m_colour[0]) << 16 | channel(m_colour[1]) << 8 | channel(m_colour[2]);
}

// The range is also the far plane of the shadows. Both bits are needed: the projection uses the
// far plane directly, and the raster states use it through ComputeDepthBiasUnits.
void Light::SetRange(float range) {
    m_range = range;
    m_shadowFar = range;
    m_dirty |= LIGHT_DIRTY_PROJECTION | LIGHT_DIRTY_SHADOW_STATES;
}

void Light::SetShadowNear(float nearPlane) {
    m_shadowNear = nearPlane;
    // The near plane enters both the projection and the depth bias units, hence two bits.
    m_dirty |= LIGHT_DIRTY_PROJECTION | LIGHT_DIRTY_SHADOW_STATES;
}

void Light::SetOrthoSize(float width, float height) {
    m_shadow.orthoWidth = width;
    m_shadow.orthoHeight = height;
    // The area does not enter the depth bias, so the raster states can stay.
    m_dirty |= LIGHT_DIRTY_PROJECTION;
}

void Light::SetGoboScale(float u, float v) {
    m_goboScale[0] = u;
    m_goboScale[1] = v;
    m_dirty |= LIGHT_DIRTY_GOBO_MATRIX;
}

void Light::SetGoboOffset(float u, float v) {
    m_goboOffset[0] = u;
    m_goboOffset[1] = v;
    m_dirty |= LIGHT_DIRTY_GOBO_MATRIX;
}

void Light::SetGoboImage(qvImage* image) {
    // The new reference first, so that setting the image already held never frees it.
    qvImage* held = image && qv_Image_TryAddRef(image) ? image : nullptr;
    if (m_goboImage) qv_Image_Release(m_goboImage);
    // An image that cannot be referenced leaves the light without a gobo, since the old one has
    // been released by now. F_LIGHT_USES_GOBO is not touched here.
    m_goboImage = held;
}

void Light::SetCastsShadows(bool on) { m_flags = on ? (m_flags | F_LIGHT_CASTS_SHADOWS) : (m_flags & ~F_LIGHT_CASTS_SHADOWS); }

void Light::SetShadowsSuppressed(bool on) {
    if (GetShadowsSuppressed() == on) return;
    // The early return has shown that the states differ, so flipping the bit sets the wanted one.
    m_flags ^= F_LIGHT_SHADOWS_SUPPRESSED;
}

void Light::SetUnshared(bool on) { m_flags = on ? (m_flags | F_LIGHT_UNSHARED) : (m_flags & ~F_LIGHT_UNSHARED); }

void Light::SetInnerAngle(float degrees) {
    m_innerAngle = degrees;
    // No dirty bit is needed for the falloff: Update works it out from these cosines each time for
    // a spot light.
    HalfSineCosine(degrees, &m_innerHalfSine, &m_innerHalfCosine);
}

void Light::SetOuterAngle(float degrees) {
    // UpdateShadowProjection takes the tangent of half this angle, which has no finite value at
    // 180 degrees, so the stored angle is capped and the sines are taken from the capped one.
    m_outerAngle = std::min(degrees, kMaxOuterAngle);
    HalfSineCosine(m_outerAngle, &m_outerHalfSine, &m_outerHalfCosine);
}

// Turns shadows on and sets their range and map size together. Sides below 128 are raised, so a
// size of 0 still gives a usable map. The result is true in every case.
bool Light::EnableShadows(std::int32_t width, std::int32_t height, float range, float shadowNear) {
    width = std::max<std::int32_t>(width, static_cast<std::int32_t>(kMinShadowMapSide));
    height = std::max<std::int32_t>(height, static_cast<std::int32_t>(kMinShadowMapSide));
    m_dirty |= LIGHT_DIRTY_PROJECTION | LIGHT_DIRTY_SHADOW_STATES;
    m_shadowNear = shadowNear;
    m_range = range;
    m_shadowFar = range;
    // A light without cascades gets one; a count chosen earlier is kept.
    if (m_shadow.cascadeCount == 0) {
        m_shadow.cascadeCount = 1;
        m_flags |= F_LIGHT_SHADOW_SETTINGS_CHANGED;
    }
    m_flags |= F_LIGHT_CASTS_SHADOWS | F_LIGHT_SHADOW_SETTINGS_CHANGED;
    m_shadow.width = width;
    m_shadow.height = height;
    return true;
}

void Light::GetShadowSettings(LightShadowParams* out) const {
    QV_ASSERT_MSG(out, "GetShadowSettings needs its light shadow params");
    // The caller's reserved field is saved around the struct copy, so the light's own value does
    // not replace it.
    const std::int32_t reserved = out->reserved;
    *out = m_shadow;
    out->reserved = reserved;
}

void Light::SetCascadeCount(std::int32_t count) {
    // Clamped to 0 through kMaxCascades. Unlike SetCascadeSplits, this leaves the cascaded setting
    // alone.
    m_shadow.cascadeCount = count < 0 ? 0 : count > kMaxCascades ? kMaxCascades : count;
}

// Takes over the settings field by field, so that limits are applied and only the derived data
// that is affected gets marked. The reserved field of the input is not taken.
void Light::SetShadowSettings(const LightShadowParams& in) {
    m_flags |= F_LIGHT_SHADOW_SETTINGS_CHANGED;
    m_shadow.width = in.width;
    m_shadow.height = in.height;
    SetOrthoSize(in.orthoWidth, in.orthoHeight);
    m_shadow.strength = in.strength <= 0.0f ? 0.0f : in.strength >= 1.0f ? 1.0f : in.strength;
    m_shadow.viewNear = in.viewNear;
    m_shadow.viewFar = in.viewFar;
    // Marked only on a real change, because the bit makes the next Update create new rasterizer
    // states on the device.
    if (in.depthBias != m_shadow.depthBias) {
        m_shadow.depthBias = in.depthBias;
        m_dirty |= LIGHT_DIRTY_SHADOW_STATES;
    }
    if (in.slopeBias != m_shadow.slopeBias) {
        m_shadow.slopeBias = in.slopeBias;
        m_dirty |= LIGHT_DIRTY_SHADOW_STATES;
    }
    m_shadow.fade = in.fade;
    SetCascadeSplits(in.cascadeSplits, static_cast<std::uint32_t>(in.cascadeCount));
    // Must come after SetCascadeSplits, which sets cascaded to 1; in the other order the caller's
    // choice would be lost.
    m_shadow.cascaded = in.cascaded;
    m_shadow.depth16 = in.depth16;
}

void Light::SetDepthBias(float bias) {
    if (bias == m_shadow.depthBias) return;
    m_shadow.depthBias = bias;
    m_dirty |= LIGHT_DIRTY_SHADOW_STATES;
}

void Light::SetSlopeBias(float bias) {
    if (bias == m_shadow.slopeBias) return;
    m_shadow.slopeBias = bias;
    m_dirty |= LIGHT_DIRTY_SHADOW_STATES;
}

void Light::SetShadowMapSize(std::int32_t width, std::int32_t height) {
    // Stored as given; the lower limit of 128 is applied in EnableShadows only.
    m_shadow.width = width;
    m_shadow.height = height;
    m_flags |= F_LIGHT_SHADOW_SETTINGS_CHANGED;
}

void Light::SetCascadeSplits(const float* splits, std::uint32_t count) {
    m_shadow.cascaded = 1;
    m_shadow.cascadeCount = static_cast<std::int32_t>(std::min<std::uint32_t>(count, kMaxCascades));
    // With null splits the count still changes, but the distances already stored are kept.
    for (std::int32_t i = 0; i < m_shadow.cascadeCount && splits; ++i) m_shadow.cascadeSplits[i] = splits[i];
}

// Repeats until no other listed light has the name. With "lamp1" and "Lamp2" listed, a light
// called "Lamp1" goes through "Lamp2" to "Lamp3".
void Light::MakeNameUnique() {
    for (;;) {
        bool clash = false;
        {
            qvLightLibraryState& library = qv_GraphicsData_LightLibraryState();
            qvRWSpinLockReadGuard guard(library.lock);
            for (const Light* other : library.lights) {
                // Case does not distinguish names, and the light skips itself because it may
                // already be in the list.
                if (other != this && strcasecmp(other->m_name.c_str(), m_name.c_str()) == 0) {
                    clash = true;
                    break;
                }
            }
        }
        if (!clash) return;
        // The renaming happens after the read lock is gone, and the whole list is searched again
        // because the new name may be taken as well.
        m_name = NextNumberedName(m_name);
    }
}

// Brings derived data up to date in order of dependence: the projection first, since it marks the
// gobo matrix, then the raster states, the position of the lump, the gobo matrix and the spot
// falloff.
void Light::Update(Lump* lump, const qvM34& matrix) {
    if (m_dirty & LIGHT_DIRTY_PROJECTION) UpdateShadowProjection();
    if (m_dirty & LIGHT_DIRTY_SHADOW_STATES) RebuildShadowRasterStates();
    Light* carried = lump && lump->object ? lump->object->AsLight() : nullptr;
    if (carried && lump) {
        // A followed lump takes precedence over a followed position. It moves directional lights
        // only; for another kind with a followed lump the position is not used either.
        if (carried->m_followLump) {
            if (carried->m_kind == kLightDirectional) {
                const float* at = carried->m_followLump->worldMatrix.m[3];
                // Puts the light behind its target along its own z axis. With the target at z =
                // 10, the axis (0, 0, 1) and a distance of 50, the light stands at z = -40.
                for (int axis = 0; axis < 3; ++axis) lump->worldMatrix.m[3][axis] = at[axis] - carried->m_followDistance * matrix.m[2][axis];
                lump->flags |= Lump::MATRIX_CHANGED;
            }
        } else if (carried->m_followPosition) {
            lump->worldMatrix.m[3][0] = carried->m_followPosition->x;
            lump->worldMatrix.m[3][1] = carried->m_followPosition->y;
            lump->worldMatrix.m[3][2] = carried->m_followPosition->z;
            lump->flags |= Lump::MATRIX_CHANGED;
        }
    }
    // The gobo matrix follows the projection on every update once marked.
    if ((m_flags & F_LIGHT_USES_GOBO) && (m_dirty & LIGHT_DIRTY_GOBO_MATRIX)) UpdateGoboMatrix();
    if (m_kind == kLightSpot) {
        m_falloffBase = m_outerHalfCosine;
        // With this base and scale, (cosine - base) x scale is 0 at the outer edge and 1 at the
        // inner one. Inner 30 and outer 60 degrees give a base of 0.866 and a scale of about 10,
        // from 1 / (0.966 - 0.866).
        m_falloffScale = 1.0f / std::max(m_innerHalfCosine - m_outerHalfCosine, kMinFalloffGap);
    }
}

// Builds the matrix for row vectors, with the translation in row 3 and depth running from 0 at the
// near plane to 1 at the far plane. A point light passes through all branches and keeps the matrix
// it has.
void Light::UpdateShadowProjection() {
    const float n = m_shadowNear;
    const float f = m_shadowFar;
    if (m_kind != kLightPoint && f == n) {
        // No depth range: keep the last matrix rather than fill it with infinities.
        if (!m_loggedFlatProjection) qv_Log("Light '%s' has equal shadow near and far planes (%g); its shadow projection is kept", m_name.c_str(), n);
        // One flag serves both messages, so a light whose settings stay flat does not fill the
        // log.
        m_loggedFlatProjection = true;
    } else if (m_kind == kLightDirectional && !(m_shadow.orthoWidth > 0.0f && m_shadow.orthoHeight > 0.0f)) {
        // No square to cover (a light file that gives none): the same, rather than infinities.
        if (!m_loggedFlatProjection)
            qv_Log("Light '%s' has no shadow area (%g x %g); its shadow projection is kept", m_name.c_str(),
                   m_shadow.orthoWidth, m_shadow.orthoHeight);
        m_loggedFlatProjection = true;
    } else if (m_kind == kLightDirectional) {
        // Orthographic: a width of 20 maps x = 10 to 1. With near 1 and far 101 the depth terms
        // are 0.01 and -0.01, so z = 1 gives 0 and z = 101 gives 1.
        m_shadowProjection = {};
        m_shadowProjection.m[0][0] = 2.0f / m_shadow.orthoWidth;
        m_shadowProjection.m[1][1] = 2.0f / m_shadow.orthoHeight;
        m_shadowProjection.m[2][2] = 1.0f / (f - n);
        m_shadowProjection.m[3][2] = -n / (f - n);
        m_shadowProjection.m[3][3] = 1.0f;
    } else if (m_kind == kLightSpot) {
        // Perspective: an outer angle of 90 degrees gives t = 1. With near 1 and far 101 the depth
        // terms are 1.01 and -1.01, so z = 101 gives 101, and dividing by w = 101 gives 1.
        const float t = std::tan(m_outerAngle * 0.5f * kDegreesToRadians);
        m_shadowProjection = {};
        m_shadowProjection.m[0][0] = 1.0f / t;
        m_shadowProjection.m[1][1] = 1.0f / t;
        m_shadowProjection.m[2][2] = f / (f - n);
        // Copies z into w for the perspective divide.
        m_shadowProjection.m[2][3] = 1.0f;
        m_shadowProjection.m[3][2] = -n * f / (f - n);
    }
    // Cleared even when the old matrix was kept, so the bad planes are not examined again until a
    // setter marks them. The gobo matrix contains the projection and has to follow.
    m_dirty &= ~LIGHT_DIRTY_PROJECTION;
    m_dirty |= LIGHT_DIRTY_GOBO_MATRIX;
}

// Turns a bias given as a distance into steps of the depth buffer, by taking the perspective depth
// of a point that far beyond the near plane. With near 1, far 101, bias 0.01 and 16 bits: a =
// 1.01, d = 0.01, and 655.36 is cut to 655.
std::int32_t Light::ComputeDepthBiasUnits() const {
    const float b = m_shadow.depthBias;
    const float n = m_shadowNear;
    const float f = m_shadowFar;
    // The sum is the divisor below; a point at distance 0 has no perspective depth.
    if (b + n == 0.0f) return 0;
    const float a = f / (f - n);
    const float d = a - (a * n) / (b + n);
    // Two to the power of 16 or 24, the number of steps of the depth format in use.
    const float scale = m_shadow.depth16 ? 65536.0f : 16777216.0f;
    const float units = d * scale;
    // Out-of-range values (near = far) saturate instead of overflowing the conversion.
    if (!(units > -2147483520.0f)) return units != units ? 0 : INT32_MIN;
    // 2147483520 is the largest float below two to the power of 31, so whatever remains under it
    // converts without overflow.
    if (units >= 2147483520.0f) return INT32_MAX;
    return static_cast<std::int32_t>(units);
}

void Light::RebuildShadowRasterStates() {
    // The old set goes first, so while no device exists the light has no raster states at all.
    m_shadowRasterStates.reset();
    const std::int32_t units = ComputeDepthBiasUnits();
    const float slope = m_kind == kLightDirectional ? m_shadow.slopeBias : kLocalLightSlopeBias;
    // Keeps the graphic system in use until the function returns, which covers both the device
    // look-up and the creation of the set.
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    Graphics::RenderDevice* device = qv_GraphicSystem_GetDevice();
    // Without a device the states cannot be made yet: the bit stays, so a later Update makes them.
    if (!device) return;
    m_shadowRasterStates = Graphics::CreateRasterizerSet(device, units, slope);
    // If the set could not be created the bit stays as well, and the next Update tries again.
    if (m_shadowRasterStates) m_dirty &= ~LIGHT_DIRTY_SHADOW_STATES;
}

// Appends to the shadow projection a step from clip space, -1 to 1, to texture space, 0 to 1. With
// scale 1 and offset 0, x = -1 gives 0 and x = 1 gives 1; y is flipped, so y = 1 gives 0.
void Light::UpdateGoboMatrix() {
    qvM44 t = {};
    t.m[0][0] = 0.5f * m_goboScale[0];
    t.m[1][1] = -0.5f * m_goboScale[1];
    t.m[2][2] = 1.0f;
    t.m[3][0] = 0.5f + m_goboOffset[0];
    t.m[3][1] = 0.5f + m_goboOffset[1];
    t.m[3][3] = 1.0f;
    qv_M44_Mul(&m_goboMatrix, m_shadowProjection, t);
}

// Returns a new light that is not in the library and whose name need not be unique, or null for a
// kind outside 0 to 2. The kind also selects the default name.
Light* qv_Light_Create(int kind, const float* colour, float range, float innerAngle, float outerAngle, float shadowNear,
                       std::uint32_t flags, qvImage* gobo, std::int32_t shadowWidth, std::int32_t shadowHeight,
                       float depthBias, float orthoWidth, float orthoHeight) {
    static const char* const kNames[] = {"Directional Light", "Point Light", "Spot Light"};
    if (kind < 0 || kind > 2) return nullptr;
    Light* light = new Light(kNames[kind]);
    light->m_kind = kind;
    if (colour) {
        light->SetColour(colour[0], colour[1], colour[2]);
        // The colour array must have four floats, the last being the intensity. Without an array
        // the light keeps its defaults.
        light->m_intensity = colour[3];
    }
    light->m_range = range;
    light->m_shadowFar = range;
    light->m_shadowNear = shadowNear;
    light->SetInnerAngle(innerAngle);
    light->SetOuterAngle(outerAngle);
    light->m_parameters[0] = 0.0f;
    light->m_parameters[1] = 0.4f;
    light->m_parameters[2] = 0.0f;
    light->SetGoboImage(gobo);
    // The flags are added to the default ones, so a caller cannot switch a default off here. A
    // gobo sets its flag by itself.
    light->m_flags |= flags | (gobo ? F_LIGHT_USES_GOBO : 0u);
    if (depthBias != light->m_shadow.depthBias) {
        light->m_shadow.depthBias = depthBias;
        light->m_dirty |= LIGHT_DIRTY_SHADOW_STATES;
    }
    light->m_dirty |= LIGHT_DIRTY_PROJECTION;
    light->m_shadow.orthoWidth = orthoWidth;
    light->m_shadow.orthoHeight = orthoHeight;
    light->m_shadow.fade = 1.0f;
    // Tested on the merged flags, so shadows asked for by default or by the caller both go through
    // EnableShadows and its minimum map size.
    if (light->m_flags & F_LIGHT_CASTS_SHADOWS) light->EnableShadows(shadowWidth, shadowHeight, range, shadowNear);
    return light;
}

void qv_Light_UpdateFromLump(Lump* lump, const qvM34& matrix) {
    // An empty lump, or one carrying another kind of object, is passed over without an error.
    Light* light = lump && lump->object ? lump->object->AsLight() : nullptr;
    if (light) light->Update(lump, matrix);
}

// The angle is measured from the z axis to the edge, unlike the full angles taken by SetInnerAngle
// and SetOuterAngle. A point at (1, 0, 1) in light space lies at 45 degrees, inside an angle of 50
// and outside one of 40. The matrix rows are taken as unit axes.
bool qv_Light_PointInCone(const qvM34& matrix, const qvV3& point, float range, float angle) {
    const qvV3 d = {point.x - matrix.m[3][0], point.y - matrix.m[3][1], point.z - matrix.m[3][2]};
    const qvV3 zAxis = {matrix.m[2][0], matrix.m[2][1], matrix.m[2][2]};
    // Points behind the light are refused at once, so an angle above 90 degrees covers no more
    // than the front half.
    if (qv_V3_Length(d) > range || qv_V3_Dot(d, zAxis) < 0.0f) return false;
    qvV3 local = {qv_V3_Dot(d, {matrix.m[0][0], matrix.m[0][1], matrix.m[0][2]}),
                  qv_V3_Dot(d, {matrix.m[1][0], matrix.m[1][1], matrix.m[1][2]}), qv_V3_Dot(d, zAxis)};
    const float length = qv_V3_Length(local);
    // The apex itself lies in every cone.
    if (length == 0.0f) return true;
    // Rounding can push the quotient just past 1, where acos would return NaN and the comparison
    // would fail for a point on the axis.
    const float cosine = std::clamp(local.z / length, -1.0f, 1.0f);
    return std::acos(cosine) * kRadiansToDegrees <= angle;
}

// The lock is held for as long as the caller's guard keeps it. qv_LightLibrary_Find,
// qv_LightLibrary_Add and qv_LightLibrary_Count take the same lock themselves.
void qv_LightLibrary_AcquireReadGuard(qvRWSpinLockReadGuard& guard) {
    qv_RWSpinLock_ScopedReadLock(&qv_GraphicsData_LightLibraryState().lock, guard);
}

void qv_LightLibrary_AcquireWriteGuard(qvRWSpinLockWriteGuard& guard) {
    qv_RWSpinLock_ScopedWriteLock(&qv_GraphicsData_LightLibraryState().lock, guard);
}

// The guard was filled by qv_LightLibrary_AcquireWriteGuard, which the analysis cannot tie to it.
void qv_LightLibrary_ReleaseWriteGuard(qvRWSpinLockWriteGuard& guard) QV_NO_THREAD_SAFETY_ANALYSIS { guard.Release(); }

Light* qv_LightLibrary_Find(const char* path) {
    if (!path) return nullptr;
    qvLightLibraryState& library = qv_GraphicsData_LightLibraryState();
    qvRWSpinLockReadGuard guard(library.lock);
    for (Light* light : library.lights) {
        if (!light->GetUnshared() && light->GetPath() == path) {
            // The reference is taken while the list is still locked, and the caller has to release
            // it. Unshared lights are never handed out, even when their path matches.
            light->AddRef();
            return light;
        }
    }
    return nullptr;
}

// The caller must go on with the returned light, which may be another one than it passed in. In
// that case the result carries a new reference, and the light passed in is neither listed nor
// released here.
Light* qv_LightLibrary_Add(Light* light) {
    if (!light) return nullptr;
    qvLightLibraryState& library = qv_GraphicsData_LightLibraryState();
    qvRWSpinLockWriteGuard guard(library.lock);
    // Two loads of one new file may both have missed the look-up: the first to arrive is the shared one.
    if (!light->GetUnshared()) {
        for (Light* listed : library.lights) {
            if (!listed->GetUnshared() && listed->GetPath() == light->GetPath()) {
                listed->AddRef();
                return listed;
            }
        }
    }
    // The list takes no reference of its own; the destructor removes the entry. Unshared lights
    // are listed without the path check, so MakeNameUnique still sees their names.
    library.lights.push_back(light);
    return light;
}

std::size_t qv_LightLibrary_Count() {
    qvLightLibraryState& library = qv_GraphicsData_LightLibraryState();
    qvRWSpinLockReadGuard guard(library.lock);
    // Unshared lights are counted too. The number may be out of date as soon as the lock is
    // released.
    return library.lights.size();
}

}  // namespace QV
