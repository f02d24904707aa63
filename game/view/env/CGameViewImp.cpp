/*
 * Gives scripts one place to read and change a race's look: fog, ambient light, clipping,
 * occlusion, sun, haze and the first camera grip. Fog setters write a value and its mask bit into
 * one of two override blocks held by the environment, then apply them; the matching getters return
 * the override if its bit is set, else what the first view shows. Most other calls pass straight
 * to the graphics object, the environment, the ScreenFX service or the grip, and do nothing or
 * return a zero value when that target is absent.
 */
#include "game/view/env/CGameViewImp.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/post/qv_InterleavedSSAO.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/IGameApplication.h"
#include "game/core/race/ICurrentRace.h"
#include "game/graphics/CGraphics.h"
#include "game/graphics/HazeVolume.h"
#include "game/graphics/ScreenFX.h"
#include "game/levels/view/CGameTrackView.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "engine/graphics/render/cubemap/qv_DynamicCubeMap.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/view/env/CTrackViewServices.h"
#include "game/view/env/CVTEnvironmentSetup.h"
#include "game/view/env/CYebisEnabler.h"

namespace {

constexpr float kInverse255 = 0.003921569f;
// A lens never gets a nearer plane than this, even if a script asks for 0.
constexpr float kMinimumNear = 0.001f;

// A script colour component as a byte: out-of-range values clamp rather than wrap.
std::uint32_t ComponentByte(float value) {
    if (!(value > 0.0f)) return 0;  // negative and NaN
    if (value >= 255.0f) return 255;
    return std::uint32_t(value);
}

// Components run from 0 to 255 and lose their fraction: (300, -5, 127.9) packs to 0xFFFF007F.
std::uint32_t PackOpaque(float r, float g, float b) {
    return 0xFF000000u | (ComponentByte(r) << 16) | (ComponentByte(g) << 8) | ComponentByte(b);
}

// Gives floats from 0 to 255, the scale scripts use; the top byte is dropped.
void UnpackRGB(std::uint32_t packed, float rgb[3]) {
    rgb[0] = float((packed >> 16) & 0xFF);
    rgb[1] = float((packed >> 8) & 0xFF);
    rgb[2] = float(packed & 0xFF);
}

// What the first view shows now: the race's first view's record, else what player view 0's viewport of the
// graphics object holds (its fog bit, its ambient, its fog colour and range); false with neither.
bool ShownFog(const CGameTrackView* environment, const CGraphics* graphics, TrackEnvironmentRecord* out) {
    // The services may be null, and a view count of zero must not lead to a request for view 0;
    // either way the viewport is tried next.
    ITrackViewServices* services = environment ? environment->GetServices() : nullptr;
    if (const TrackEnvironmentRecord* shown =
            services && services->GetRenderViewCount() > 0 ? services->GetViewEnvironment(0) : nullptr) {
        *out = *shown;
        return true;
    }
    const QV::Viewport* viewport = graphics ? graphics->GetView(0) : nullptr;
    // out is left unwritten here, so callers must test the result before reading it.
    if (!viewport) return false;
    *out = TrackEnvironmentRecord{};
    // Other viewport flags are masked away, so the record carries the fog bit alone.
    out->flags = viewport->GetFlags() & kQvEnvironmentOverrideFlag;
    const QV::World* world = viewport->GetWorld() ? viewport->GetWorld() : qv_World_GetDefault();
    // The world's colour, or 0 with no world, goes in as the argument; the viewport decides what
    // comes back.
    out->worldValue = viewport->GetAmbient(world ? world->GetColour() : 0u);
    const qvV3& colour = viewport->GetFogColour();
    out->values[0] = colour.x;
    out->values[1] = colour.y;
    out->values[2] = colour.z;
    out->values[3] = 1.0f;
    out->scalarA = viewport->GetFogStart();
    out->scalarB = viewport->GetFogEnd();
    return true;
}

}  // namespace

// Both pointers are borrowed and may be null. The occlusion effect is made here, so its settings
// can be changed before any context uses it.
CGameViewImp::CGameViewImp(CGameTrackView* environment, CGraphics* graphics)
    : m_environment(environment), m_graphics(graphics), m_ssao(std::make_unique<QV::Post::InterleavedSSAO>()) {}

// Walks the player views through m_graphics, so a graphics object given to this view must outlive
// it.
CGameViewImp::~CGameViewImp() {
    // The contexts forget the ambient-occlusion effect before it goes with the view.
    ForEachPostProcessContext([this](QV::Viewport&, QV::IPPContext& context) {
        // Only this view's effect is taken out; a context that holds another one keeps it.
        if (context.GetEffect() == m_ssao.get()) context.SetEffect(nullptr);
    });
    // Every player view's context back on the default script, and the post-processing asked off.
    ForEachPostProcessContext([](QV::Viewport&, QV::IPPContext& context) { context.SetScript(nullptr); });
    CYebisEnabler::Instance().Request(CYebisEnabler::kOff);
    // The script base counts the view out (emptying the property map with the last one) and stops every
    // script value of it from reaching it.
}

void CGameViewImp::SetupVirtualTexturing(const char* levelName) {
    // Made on the first call and kept, so later calls reach the same object's SetupOnce.
    if (!m_virtualTexturing) m_virtualTexturing = std::make_unique<CVTEnvironmentSetup>();
    m_virtualTexturing->SetupOnce(levelName);
}

// ---- Fog and ambient ------------------------------------------------------------------------------------

LightingOverrides* CGameViewImp::Block(FogBlock block) const {
    // Hands out the environment's own record, not a copy, so writes through it change the
    // environment even from a const method. Any block other than Normal gets the alternate one.
    if (!m_environment) return nullptr;
    return block == FogBlock::Normal ? &m_environment->GetNormalOverrides() : &m_environment->GetAlternateOverrides();
}

const LightingOverrides* CGameViewImp::BlockWith(FogBlock block, std::uint8_t bit) const {
    const LightingOverrides* record = Block(block);
    // Null means "not overridden" as well as "no environment"; the getters treat both as a reason
    // to look at what is shown.
    return record && (record->Mask & bit) ? record : nullptr;
}

void CGameViewImp::ApplyActiveBlock() const {
    // The record hands it to every render view and to each player's cube-map faces.
    if (m_environment) m_environment->ApplyCurrentOverrides();
}

void CGameViewImp::GetAmbient(FogBlock block, float rgb[3]) const {
    // A set bit wins even if the stored colour is black, because the mask and not the value marks
    // an override.
    if (const LightingOverrides* record = BlockWith(block, kQvOverrideWorldValue))
        return UnpackRGB(record->WorldValue, rgb);
    TrackEnvironmentRecord shown;
    UnpackRGB(ShownFog(m_environment, m_graphics, &shown) ? shown.worldValue : 0u, rgb);
}

void CGameViewImp::SetAmbient(FogBlock block, float r, float g, float b) {
    LightingOverrides* record = Block(block);
    if (!record) return;
    // Stored as bytes, so fractions are lost: setting 127.9 reads back as 127.
    record->WorldValue = PackOpaque(r, g, b);
    record->Mask |= kQvOverrideWorldValue;
    // Has to come last: the value and its mask bit must both be in the record before it is handed
    // to the views.
    ApplyActiveBlock();
}

void CGameViewImp::GetFogColour(FogBlock block, float rgb[3]) const {
    // values points into either the override record or the local shown, which is why shown is
    // declared outside the branches.
    const float* values = nullptr;
    TrackEnvironmentRecord shown;
    if (const LightingOverrides* record = BlockWith(block, kQvOverrideValues)) values = record->Values;
    else if (ShownFog(m_environment, m_graphics, &shown)) values = shown.values;
    // Colours are held on a 0 to 1 scale and returned on 0 to 255; black when neither source
    // exists.
    for (int i = 0; i < 3; ++i) rgb[i] = values ? values[i] * 255.0f : 0.0f;
}

void CGameViewImp::SetFogColour(FogBlock block, float r, float g, float b) {
    LightingOverrides* record = Block(block);
    if (!record) return;
    // The normal block keeps fractions and values out of range: 300 is stored as about 1.18 and
    // reads back as about 300. The other block goes through packed bytes, so 300 becomes 255 and
    // fractions are dropped.
    if (block == FogBlock::Normal) {
        record->Values[0] = r * kInverse255;
        record->Values[1] = g * kInverse255;
        record->Values[2] = b * kInverse255;
        record->Values[3] = 1.0f;
    } else {
        qvColour colour{};
        colour.FromARGB(PackOpaque(r, g, b));
        record->Values[0] = colour.r;
        record->Values[1] = colour.g;
        record->Values[2] = colour.b;
        record->Values[3] = colour.a;
    }
    record->Mask |= kQvOverrideValues;
    ApplyActiveBlock();
}

bool CGameViewImp::GetFogEnabled(FogBlock block) const {
    // An override can also force fog off: with the bit set, a false FlagOn is the answer.
    if (const LightingOverrides* record = BlockWith(block, kQvOverrideFlagOn)) return record->FlagOn;
    // Unlike colour and range, the underwater switch doesn't fall back to the shown view; without
    // an override it is off.
    if (block == FogBlock::Underwater) return false;
    TrackEnvironmentRecord shown;
    return ShownFog(m_environment, m_graphics, &shown) && (shown.flags & kQvEnvironmentOverrideFlag) != 0;
}

void CGameViewImp::SetFogEnabled(FogBlock block, bool on) {
    LightingOverrides* record = Block(block);
    if (!record) return;
    // The flag and its mask bit are separate: switching fog off still sets the bit, which keeps
    // the shown view's state from being reported instead.
    record->FlagOn = on;
    record->Mask |= kQvOverrideFlagOn;
    ApplyActiveBlock();
}

float CGameViewImp::GetFogStart(FogBlock block) const {
    if (const LightingOverrides* record = BlockWith(block, kQvOverrideScalarA)) return record->ScalarA;
    TrackEnvironmentRecord shown;
    // 0 may be a real start distance or mean that there was nothing to read; the caller can't tell
    // which.
    return ShownFog(m_environment, m_graphics, &shown) ? shown.scalarA : 0.0f;
}

void CGameViewImp::SetFogStart(FogBlock block, float value) {
    LightingOverrides* record = Block(block);
    if (!record) return;
    // Neither range checked nor compared with the end distance, so the two can be set in either
    // order.
    record->ScalarA = value;
    record->Mask |= kQvOverrideScalarA;
    ApplyActiveBlock();
}

float CGameViewImp::GetFogEnd(FogBlock block) const {
    if (const LightingOverrides* record = BlockWith(block, kQvOverrideScalarB)) return record->ScalarB;
    TrackEnvironmentRecord shown;
    // Falls back separately from the start, so a block that overrides only one of them reports a
    // mix of override and shown values.
    return ShownFog(m_environment, m_graphics, &shown) ? shown.scalarB : 0.0f;
}

void CGameViewImp::SetFogEnd(FogBlock block, float value) {
    LightingOverrides* record = Block(block);
    if (!record) return;
    record->ScalarB = value;
    record->Mask |= kQvOverrideScalarB;
    ApplyActiveBlock();
}

void CGameViewImp::SetFogAlphaStart(FogBlock block, float value) {
    LightingOverrides* record = Block(block);
    if (!record) return;
    // Has its own mask bit, so it can be overridden without touching the colour or the fog
    // distances.
    record->AlphaStart = value;
    record->Mask |= kQvOverrideAlphaStart;
    ApplyActiveBlock();
}

void CGameViewImp::SetFogAlphaEnd(FogBlock block, float value) {
    LightingOverrides* record = Block(block);
    if (!record) return;
    record->AlphaEnd = value;
    record->Mask |= kQvOverrideAlphaEnd;
    ApplyActiveBlock();
}

// ---- Clipping -------------------------------------------------------------------------------------------

void CGameViewImp::SetClippingPlanes(float nearPlane, float farPlane) {
    // Kept before any check, so GetClippingPlanes returns what was last asked for even if no
    // camera took it.
    m_clipping[0] = nearPlane;
    m_clipping[1] = farPlane;
    // Written as a negation so that NaN is turned away along with equal or reversed planes.
    if (!(nearPlane < farPlane) || !m_graphics) return;
    // Only the lens gets the raised value: asking for 0 and 1000 sets 0.001 on the cameras while
    // the getter still returns 0.
    const float cameraNear = std::max(nearPlane, kMinimumNear);
    // Each player view's lens takes the planes; a value that changes puts its projection out of date.
    for (int index = 0; index < CGraphics::kViewCount; ++index) {
        const QV::Viewport* viewport = m_graphics->GetView(index);
        // The camera is asked for only once the viewport is known to have a camera lump.
        QV::Camera* camera = viewport && viewport->GetCameraLump() ? viewport->GetCamera() : nullptr;
        if (!camera) continue;
        camera->SetNear(cameraNear);
        camera->SetFar(farPlane);
    }
}

void CGameViewImp::GetClippingPlanes(float* nearPlane, float* farPlane) const {
    QV_ASSERT_MSG(nearPlane && farPlane, "the clipping planes are written to two places");
    *nearPlane = m_clipping[0];
    *farPlane = m_clipping[1];
}

// The cube map's far plane depends on quality: 1000 becomes 350 at quality 2 and 1500 at 4, and
// stays 1000 at any other.
float CGameViewImp::CubeMapFarPlane(std::int32_t quality, float farPlane) {
    switch (quality) {
        case 2:
            return farPlane * 0.35f;
        case 4:
            return farPlane * 1.5f;
        default:
            return farPlane;
    }
}

void CGameViewImp::SetDynamicCubeMapClippingPlanes(float nearPlane, float farPlane) {
    m_cubeMapClipping[0] = nearPlane;
    // The unscaled plane is kept, so passing the getter's result back in doesn't scale it twice.
    m_cubeMapClipping[1] = farPlane;
    // With no graphics object, 3 selects the unscaled default case.
    const float scaledFar = CubeMapFarPlane(m_graphics ? m_graphics->GetCubeMapQuality() : 3, farPlane);
    // Each player vehicle's reflection takes the planes (a vehicle without one has nothing to clip).
    const CGameRace* race = CGameRace::GetCurrent();
    const int vehicles = race ? race->GetVehicleCount() : 0;
    // Reaches the vehicles the race has at the time of the call; with no current race only the
    // stored planes change.
    for (int i = 0; i < vehicles; ++i) {
        const CVehicle* vehicle = race->GetVehicle(i);
        if (QV::DynamicCubeMap* reflection = vehicle ? vehicle->GetReflectionMap() : nullptr)
            reflection->SetClipRange(nearPlane, scaledFar);
    }
}

void CGameViewImp::GetDynamicCubeMapClippingPlanes(float* nearPlane, float* farPlane) const {
    QV_ASSERT_MSG(nearPlane && farPlane, "the clipping planes are written to two places");
    *nearPlane = m_cubeMapClipping[0];
    *farPlane = m_cubeMapClipping[1];
}

// ---- Lighting and effects -------------------------------------------------------------------------------

bool CGameViewImp::GetSphericalHarmonicsEnabled() const {
    return m_graphics && m_graphics->IsSphericalHarmonicsEnabled();
}

void CGameViewImp::SetSphericalHarmonicsEnabled(bool on) {
    if (!m_graphics) return;
    m_graphics->SetSphericalHarmonicsEnabled(on);
    // Sends the current scale through its setter again after the switch, so the graphics object
    // receives them in that order.
    m_graphics->SetSphericalHarmonicsScale(m_graphics->GetSphericalHarmonicsScale());
}

float CGameViewImp::GetSphericalHarmonicsScale() const {
    return m_graphics ? m_graphics->GetSphericalHarmonicsScale() : 0.0f;
}

void CGameViewImp::SetSphericalHarmonicsScale(float scale) {
    if (m_graphics) m_graphics->SetSphericalHarmonicsScale(scale);
}

void CGameViewImp::SetEnableAO(bool on) {
    // The on/off switch belongs to the graphics object, whereas the occlusion settings below go to
    // this view's own effect.
    if (m_graphics) m_graphics->SetAmbientOcclusion(on);
}

void CGameViewImp::SetAOBlur(bool on) {
    // An unchanged value returns early, which leaves blurState as it is; a real change clears it
    // before the effect is told.
    if (m_ao.blur == on) return;
    m_ao.blur = on;
    std::memset(m_ao.blurState, 0, sizeof m_ao.blurState);
    m_ssao->SetBlur(on);
}

// The effect holds the values the post-process pass uses; m_ao mirrors them for the properties.
bool CGameViewImp::getAODebug() const { return m_ssao->IsDebugDisplayOn(); }
void CGameViewImp::setAODebug(bool on) {
    QV_ASSERT_MSG(m_ssao, "ambient occlusion is set on the view's occlusion pass");
    m_ao.debug = on;
    m_ssao->SetDebugDisplay(on);
}
// As in the setters after it, the value goes to two places: a write to m_ao alone would leave the
// picture unchanged, and one to the effect alone would leave the property out of date.
void CGameViewImp::setAOSampleOffset(float value) {
    QV_ASSERT_MSG(m_ssao, "ambient occlusion is set on the view's occlusion pass");
    m_ao.sampleOffset = value;
    m_ssao->SetSampleOffset(value);
}
void CGameViewImp::setAOPowerExponent(float value) {
    QV_ASSERT_MSG(m_ssao, "ambient occlusion is set on the view's occlusion pass");
    m_ao.powerExponent = value;
    m_ssao->SetPowerExponent(value);
}
void CGameViewImp::setAOBias(float value) {
    QV_ASSERT_MSG(m_ssao, "ambient occlusion is set on the view's occlusion pass");
    m_ao.bias = value;
    m_ssao->SetBias(value);
}
void CGameViewImp::ScriptSetAOScale(float value) {
    QV_ASSERT_MSG(m_ssao, "ambient occlusion is set on the view's occlusion pass");
    m_ao.scale = value;
    m_ssao->SetScale(value);
}
void CGameViewImp::setAOBilateralSensitivity(float value) {
    QV_ASSERT_MSG(m_ssao, "ambient occlusion is set on the view's occlusion pass");
    m_ao.bilateralSensitivity = value;
    m_ssao->SetBilateralSensitivity(value);
}

// Calls visit at once, in view order, and skips views without a viewport or context. The visitor
// isn't kept, so callers can capture locals or this.
void CGameViewImp::ForEachPostProcessContext(const std::function<void(QV::Viewport&, QV::IPPContext&)>& visit) const {
    if (!m_graphics) return;
    for (int i = 0; i < CGraphics::kViewCount; ++i) {
        QV::Viewport* viewport = m_graphics->GetView(i);
        QV::IPPContext* context = viewport ? viewport->GetPostProcessContext() : nullptr;
        if (context) visit(*viewport, *context);
    }
}

qvV3 CGameViewImp::GetSunPos() const {
    // The guard is held until the position has been read. It tests false when there is no
    // ScreenFX, and the origin is returned instead.
    qvServiceUseGuard<ScreenFX> effects(ScreenFX::Instance());
    return effects ? effects->GetSunPosition() : qvV3{0.0f, 0.0f, 0.0f};
}

void CGameViewImp::SetSunPos(const qvV3& position) {
    qvServiceUseGuard<ScreenFX> effects(ScreenFX::Instance());
    // Nothing is stored here, so a position set while there is no ScreenFX is lost.
    if (effects) effects->SetSunPosition(position.x, position.y, position.z);
}

// ---- The level's look content -----------------------------------------------------------------------------

void CGameViewImp::LoadEnv(const char* name) {
    // The names cross over: this calls the environment's LoadEnvMap, while the view's own
    // LoadEnvMap calls LoadEnvMapAsync.
    if (m_environment) m_environment->LoadEnvMap(name);
}

void CGameViewImp::LoadSky(const char* name) {
    if (m_environment) m_environment->LoadSky(name);
}

void CGameViewImp::LoadEnvMap(const char* name) {
    if (m_environment) m_environment->LoadEnvMapAsync(name);
}

void CGameViewImp::UnloadAllEnvMap() {
    if (m_environment) m_environment->ReleaseEnvironmentMaps();
}

void CGameViewImp::LoadLight(const char* name) {
    // The name is kept even if the load below is skipped. With rig A loaded, asking for B leaves A
    // in place, but the next ReloadTheSun loads B. A null name becomes empty, which makes
    // ReloadTheSun do nothing.
    m_lightRigName = name ? name : "";
    if (m_environment && !m_environment->GetLightsLump())
        m_environment->LoadEnvironmentLights(m_lightRigName.c_str(), false);
}

void CGameViewImp::ReloadTheSun() {
    // The record keeps the old sun's shadow state when the rig of the same name comes back.
    if (!m_lightRigName.empty() && m_environment) m_environment->LoadEnvironmentLights(m_lightRigName.c_str(), true);
}

void CGameViewImp::LoadShProbes(const char* name) {
    if (m_environment) m_environment->LoadEnvironmentLightList(name);
}

void CGameViewImp::CleanUp() {
    // m_lightRigName is kept, so ReloadTheSun can still load the rig by name after this.
    if (m_environment) m_environment->Unload();
}

// ---- Haze -----------------------------------------------------------------------------------------------

bool CGameViewImp::PlaceStaticHaze(HazeVolume* haze) {
    if (!haze) return false;
    // Set before Play, so the volume is already marked to keep playing when it starts at its own
    // position.
    haze->SetKeepPlaying(true);
    haze->Play(haze->GetWorldPos());
    return true;
}

bool CGameViewImp::PlayHazeFX(HazeVolume* haze, float duration) {
    if (!haze) return false;
    qvServiceUseGuard<ScreenFX> effects(ScreenFX::Instance());
    if (effects) effects->AddHaze(duration, haze->GetRecord());
    // True means that a volume was given, not that haze was added: it is returned without a
    // ScreenFX too.
    return true;
}

// ---- Accessory culling ----------------------------------------------------------------------------------

float CGameViewImp::GetAccessoryCullDistance() const {
    // The culling record holds the distance squared, so 2500 is returned as 50.
    return m_graphics ? std::sqrt(m_graphics->GetAccessoryCulling().squaredDistance) : 0.0f;
}

bool CGameViewImp::GetAccessoryCullStatic() const { return m_graphics && m_graphics->GetAccessoryCulling().cullStatic; }

// ---- Camera dollies -------------------------------------------------------------------------------------

int CGameViewImp::DollyIndex(const char* text) {
    if (!text) return 0;
    // The order gives the dolly index, so "RN" in any case is 2; null or unknown text picks 0, the
    // same as "n". The array is sized by kDollyCount, so a further dolly needs its name here or
    // strcasecmp gets a null pointer.
    static constexpr const char* kNames[CGameCameraGrip::kDollyCount] = {"n", "f", "rn", "rf"};
    for (int i = 0; i < CGameCameraGrip::kDollyCount; ++i) {
        if (strcasecmp(text, kNames[i]) == 0) return i;
    }
    return 0;
}

CGameCameraGrip* CGameViewImp::FirstGrip() {
    // Looked up on each call instead of being kept, so the dolly methods follow a change of race.
    // Null without a race.
    ICurrentRace* race = ICurrentRace::Get();
    return race ? race->GetCameraGrip(0) : nullptr;
}

void CGameViewImp::SetDollyElevationAngle(float value, const char* dolly) {
    // Without a grip the value is dropped, not saved for a later one.
    if (CGameCameraGrip* grip = FirstGrip()) grip->SetDollyElevationAngle(DollyIndex(dolly), value);
}

float CGameViewImp::GetDollyElevationAngle(const char* dolly) const {
    const CGameCameraGrip* grip = FirstGrip();
    // 0 is also what comes back with no grip, so it doesn't prove that the angle was set to 0.
    return grip ? grip->GetDollyElevationAngle(DollyIndex(dolly)) : 0.0f;
}

void CGameViewImp::SetDollyDistance(float value, const char* dolly) {
    if (CGameCameraGrip* grip = FirstGrip()) grip->SetDollyDistance(DollyIndex(dolly), value);
}

float CGameViewImp::GetDollyDistance(const char* dolly) const {
    const CGameCameraGrip* grip = FirstGrip();
    return grip ? grip->GetDollyDistance(DollyIndex(dolly)) : 0.0f;
}

void CGameViewImp::SetDollyOffsetAngle(float value, const char* dolly) {
    if (CGameCameraGrip* grip = FirstGrip()) grip->SetDollyOffsetAngle(DollyIndex(dolly), value);
}

float CGameViewImp::GetDollyOffsetAngle(const char* dolly) const {
    const CGameCameraGrip* grip = FirstGrip();
    return grip ? grip->GetDollyOffsetAngle(DollyIndex(dolly)) : 0.0f;
}

void CGameViewImp::SetCameraHeightHalfLife(float value) {
    // Applies to the grip as a whole, so it takes no dolly name.
    if (CGameCameraGrip* grip = FirstGrip()) grip->SetHeightHalfLife(value);
}

float CGameViewImp::GetCameraHeightHalfLife() const {
    const CGameCameraGrip* grip = FirstGrip();
    return grip ? grip->GetHeightHalfLife() : 0.0f;
}

void CGameViewImp::SetDefaultInterpolation(float value) {
    if (CGameCameraGrip* grip = FirstGrip()) grip->SetInterpolation(value);
}

float CGameViewImp::GetDefaultInterpolation() const {
    const CGameCameraGrip* grip = FirstGrip();
    return grip ? grip->GetInterpolation() : 0.0f;
}

std::unique_ptr<IRaceGameView> GameView_MakeRaceView(CGameTrackView* environment) {
    IGameApplication* application = IGameApplication::GetInstance();
    // The race's look reaches its views, the renderer and the game audio through the shared services.
    if (environment) environment->SetServices(&CTrackViewServices::Instance());
    // Without an application the view gets null graphics; its methods test for that, so it can
    // still be made and used.
    return std::make_unique<CGameViewImp>(environment, application ? application->GetGraphics() : nullptr);
}
