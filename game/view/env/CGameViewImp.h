// CGameViewImp: the race's game view, through which the race's scripts change how the race looks: fog
// and ambient above and below water, clipping planes, spherical-harmonic lighting, ambient-occlusion
// tuning, the level's look content (sky, environment maps, light rig, probes), haze, the screen effects'
// sun position and the chase-camera dollies.
//
// The view keeps almost no state of its own: getters report the live value of the state it reaches (the
// race's level environment record, the game's graphics object, the screen effects service, the race's
// first camera grip) and setters take effect at once. Colours cross it as three floats on a 0..255 scale.
//
// Fog blocks: the record keeps a normal and an underwater block, each with a mask of the values it sets.
// A getter reads the addressed block when it sets the value, else the first view's shown value (the
// underwater fog switch falls back to off). Every setter writes its block and then re-applies the block
// in force, whichever was written. Fog alpha distances are kept and flagged but read back as 0.
//
// Scripts reach the view as "View" (the menus' script state) and "view" (the game's), class
// "CGameViewImp": its properties by name or by the CRC-32 of the name, its methods with ':' (the script
// face below, CGameViewScript.cpp). Scripts cannot make a view, and collecting their values never
// destroys it: the race does, once, after both globals are gone.
//
// Threads: script calls, under the script state's lock; the race's steps (possibly on a worker, one at a
// time) publish the globals, clear the support flag (atomic) and run the virtual-texture set-up. One view
// per race; the objects it does not own outlive it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/binding/qv_LuaAutoObject.h"
#include "engine/scripting/binding/qv_LuaCollection.h"
#include "game/race/RaceGameView.h"

class CGameCameraGrip;
class CGameTrackView;
class CGraphics;
class CVTEnvironmentSetup;
class HazeVolume;
struct LightingOverrides;
namespace QV {
class IPPContext;
class Light;
class Viewport;
namespace Post {
class InterleavedSSAO;
}  // namespace Post
}  // namespace QV

// The ambient-occlusion effect's tuning values (the post-process contexts are handed the effect).
struct GameViewAOSettings {
    bool debug = false;
    float sampleOffset = 1.0f;
    float bias = 0.0001f;
    float scale = 1.0f;
    float powerExponent = 2.0f;
    bool blur = true;
    float bilateralSensitivity = 750.0f;
    std::uint8_t blurState[16] = {};  // the effect's blur history, dropped when blurring is switched
};

class CGameViewImp final : public IRaceGameView, public QV::AutoLuaObject<CGameViewImp> {
public:
    static constexpr const char* kLuaTypeName = "CGameViewImp";
    static constexpr bool kLuaScriptConstructible = false;

    enum class FogBlock { Normal, Underwater };
    static constexpr float kInitialNear = 0.5f, kInitialFar = 20000.0f;
    static constexpr float kInitialCubeMapNear = 0.1f, kInitialCubeMapFar = 30.0f;

    // Neither is owned; either may be null (no race environment, no graphics object).
    CGameViewImp(CGameTrackView* environment, CGraphics* graphics);
    ~CGameViewImp() override;
    CGameViewImp(const CGameViewImp&) = delete;
    CGameViewImp& operator=(const CGameViewImp&) = delete;

    // Live game views of the process (the last one to go empties the script property map).
    static int GetLiveCount() { return LiveCount.load(std::memory_order_relaxed); }
    // The 39 properties, then the 110 methods in their script order.
    static void RegisterLuaMembers();

    void DetachScriptInterfaces() override { m_supported.store(false, std::memory_order_relaxed); }
    void PublishScriptGlobal(QV::ILuaStateProvider& host, const char* global) override;
    // Makes the view's virtual-texture set-up on first use and runs it for the level.
    void SetupVirtualTexturing(const char* levelName) override;
    // Null until the race's virtual-texture step ran.
    CVTEnvironmentSetup* GetVirtualTexturing() const { return m_virtualTexturing.get(); }
    bool QuerySupport() const { return m_supported.load(std::memory_order_relaxed); }

    // ---- Fog and ambient ----
    void GetAmbient(FogBlock block, float rgb[3]) const;
    // Each component clamped to 0..255 and truncated, packed as 0xFFRRGGBB.
    void SetAmbient(FogBlock block, float r, float g, float b);
    void GetFogColour(FogBlock block, float rgb[3]) const;
    // Normal block: each component / 255 with alpha 1. Underwater block: packed as the ambient and unpacked.
    void SetFogColour(FogBlock block, float r, float g, float b);
    bool GetFogEnabled(FogBlock block) const;
    void SetFogEnabled(FogBlock block, bool on);
    float GetFogStart(FogBlock block) const;
    void SetFogStart(FogBlock block, float value);
    float GetFogEnd(FogBlock block) const;
    void SetFogEnd(FogBlock block, float value);
    float GetFogAlphaStart(FogBlock) const { return 0.0f; }
    void SetFogAlphaStart(FogBlock block, float value);
    float GetFogAlphaEnd(FogBlock) const { return 0.0f; }
    void SetFogAlphaEnd(FogBlock block, float value);

    // ---- Clipping ----
    // Stored and read back as given; the cameras get them only for near < far, near at least 0.001.
    void SetClippingPlanes(float nearPlane, float farPlane);
    void GetClippingPlanes(float* nearPlane, float* farPlane) const;
    void SetDynamicCubeMapClippingPlanes(float nearPlane, float farPlane);
    void GetDynamicCubeMapClippingPlanes(float* nearPlane, float* farPlane) const;
    // The far plane a cube map gets at the quality level (2: x0.35, 4: x1.5, anything else as level 3).
    static float CubeMapFarPlane(std::int32_t quality, float farPlane);

    // ---- Lighting and effects ----
    bool GetSphericalHarmonicsEnabled() const;
    void SetSphericalHarmonicsEnabled(bool on);
    float GetSphericalHarmonicsScale() const;
    void SetSphericalHarmonicsScale(float scale);
    void SetEnableAO(bool on);
    // A switch of the blur drops the effect's blur history; the same value changes nothing.
    void SetAOBlur(bool on);
    GameViewAOSettings& GetAO() { return m_ao; }
    const GameViewAOSettings& GetAO() const { return m_ao; }
    // The view's screen-space ambient-occlusion effect, set on the player views' post-process contexts by
    // loadPostFX; the AO properties tune it (and are mirrored in GetAO()).
    QV::Post::InterleavedSSAO* GetAmbientOcclusionEffect() const { return m_ssao.get(); }
    // The screen effects' sun position (the origin without the service).
    qvV3 GetSunPos() const;
    void SetSunPos(const qvV3& position);

    // ---- The level's look content (through the environment record) ----
    void LoadEnv(const char* name);
    void LoadSky(const char* name);
    void LoadEnvMap(const char* name);
    void UnloadAllEnvMap();
    // Keeps the name; loads the rig only while none is loaded (else the next ReloadTheSun does).
    void LoadLight(const char* name);
    // Reloads the rig of the last LoadLight name (nothing before one).
    void ReloadTheSun();
    void LoadShProbes(const char* name);
    void CleanUp();
    const std::string& GetLightRigName() const { return m_lightRigName; }

    // ---- Haze ----
    // False (nothing done) for an empty reference, which the script binding reports.
    bool PlaceStaticHaze(HazeVolume* haze);
    bool PlayHazeFX(HazeVolume* haze, float duration);

    // ---- Accessory culling (set by the graphics settings; the setters change nothing) ----
    float GetAccessoryCullDistance() const;
    bool GetAccessoryCullStatic() const;

    // ---- Camera dollies of the race's first grip (0 and nothing without one) ----
    // "n" 0, "f" 1, "rn" 2, "rf" 3 (any case); anything else or none 0.
    static int DollyIndex(const char* text);
    void SetDollyElevationAngle(float value, const char* dolly);
    float GetDollyElevationAngle(const char* dolly) const;
    void SetDollyDistance(float value, const char* dolly);
    float GetDollyDistance(const char* dolly) const;
    void SetDollyOffsetAngle(float value, const char* dolly);
    float GetDollyOffsetAngle(const char* dolly) const;
    void SetCameraHeightHalfLife(float value);
    float GetCameraHeightHalfLife() const;
    void SetDefaultInterpolation(float value);
    float GetDefaultInterpolation() const;

    // ---- Sun shadows (the sun is looked up afresh at every call; without one the light getters give 0
    // or false and the light setters change only the view's own copies) ----
    float GetShadowBias() const;
    void SetShadowBias(float bias);
    float GetShadowSlopeBias() const;
    void SetShadowSlopeBias(float bias);
    // Reads false while the sun casts no shadows, whatever was set.
    bool GetShadowSplitManualUse() const;
    void SetShadowSplitManualUse(bool on);
    void SetSunCastsShadows(bool on);
    float GetShadowSplitDistribution() const;
    void SetShadowSplitDistribution(float value);
    // The sun's cascade debug display (its run-time flag, never stored).
    bool GetShadowSplitDebug() const;
    void SetShadowSplitDebug(bool on);
    // Kept in the view (the getters return these) and written to the sun truncated.
    void SetShadowSplitResolution(float width, float height);
    void GetShadowSplitResolution(float* width, float* height) const;
    void SetBigShadowMapResolution(float width, float height);
    void GetBigShadowMapResolution(float* width, float* height) const;
    // Any count other than 4 is logged; the sun's count is clamped to its five cascades.
    void SetShadowMapCount(std::int32_t count);
    std::int32_t GetShadowMapCount() const { return m_shadowMapCount; }
    // The first min(n, 5) values become the sun's placements and count; later placements keep theirs.
    void SetShadowSplitManualPlacement(const float* values, std::size_t count);
    // The sun's count followed by that many placements; false (nil for scripts) without a sun.
    bool GetShadowSplitManualPlacement(std::vector<float>* out) const;
    // All five placements (empty without a sun).
    std::vector<float> GetShadowSplitManualPlacementCollection() const;

    // ---- Shadow-map pool ----
    // "count:w:h:n:..." of the graphics object's request list.
    std::string GetShadowMapPoolStats() const;
    // Replaces the request list (the first number is the entry count and is dropped; entries of a size
    // outside 1..16384 or a count outside 1..64 are refused and logged) and rebuilds the pool.
    void SetShadowMapPoolStats(const char* text);
    // One pool request of count maps of that size; false (logged, nothing requested) for a value that is
    // not finite or outside those ranges. The request list is not changed.
    bool AddShadowMapsToPool(float width, float height, float count);
    void DeleteAllShadowMapsFromPool();
    // Where the sun's shadows end along the camera (0 and nothing without a sun).
    float GetShadowEnd() const;
    void SetShadowEnd(float distance);

    // ---- The script face: each property reads and writes through a pair below, and the methods of the
    // same names call them; int(IStack&) members read their own arguments and return their result count ----
    bool querySupport() const { return QuerySupport(); }
    qvV3 getAmbient() const;
    void setAmbient(qvV3 rgb);
    qvV3 getFogColour() const;
    void setFogColour(qvV3 rgb);
    bool getFogEnabled() const { return GetFogEnabled(FogBlock::Normal); }
    void setFogEnabled(bool on) { SetFogEnabled(FogBlock::Normal, on); }
    float getFogStart() const { return GetFogStart(FogBlock::Normal); }
    void setFogStart(float value) { SetFogStart(FogBlock::Normal, value); }
    float getFogEnd() const { return GetFogEnd(FogBlock::Normal); }
    void setFogEnd(float value) { SetFogEnd(FogBlock::Normal, value); }
    float getFogAlphaStart() const { return GetFogAlphaStart(FogBlock::Normal); }
    void setFogAlphaStart(float value) { SetFogAlphaStart(FogBlock::Normal, value); }
    float getFogAlphaEnd() const { return GetFogAlphaEnd(FogBlock::Normal); }
    void setFogAlphaEnd(float value) { SetFogAlphaEnd(FogBlock::Normal, value); }
    // By reference: a script's vector refers to the view's copy, refreshed from the screen effects at
    // each read; writing the property stores it in the screen effects.
    const qvV3& ScriptSunPos() const;
    void ScriptSetSunPos(const qvV3& position) { SetSunPos(position); }
    qvV3 getUnderwaterAmbient() const;
    void setUnderwaterAmbient(qvV3 rgb);
    qvV3 getUnderwaterFogColour() const;
    void setUnderwaterFogColour(qvV3 rgb);
    bool getUnderwaterFogEnabled() const { return GetFogEnabled(FogBlock::Underwater); }
    void setUnderwaterFogEnabled(bool on) { SetFogEnabled(FogBlock::Underwater, on); }
    float getUnderwaterFogStart() const { return GetFogStart(FogBlock::Underwater); }
    void setUnderwaterFogStart(float value) { SetFogStart(FogBlock::Underwater, value); }
    float getUnderwaterFogEnd() const { return GetFogEnd(FogBlock::Underwater); }
    void setUnderwaterFogEnd(float value) { SetFogEnd(FogBlock::Underwater, value); }
    float getUnderwaterFogAlphaStart() const { return GetFogAlphaStart(FogBlock::Underwater); }
    void setUnderwaterFogAlphaStart(float value) { SetFogAlphaStart(FogBlock::Underwater, value); }
    float getUnderwaterFogAlphaEnd() const { return GetFogAlphaEnd(FogBlock::Underwater); }
    void setUnderwaterFogAlphaEnd(float value) { SetFogAlphaEnd(FogBlock::Underwater, value); }
    bool getSphericalHarmonicsEnabled() const { return GetSphericalHarmonicsEnabled(); }
    void setSphericalHarmonicsEnabled(bool on) { SetSphericalHarmonicsEnabled(on); }
    float getSphericalHarmonicsScale() const { return GetSphericalHarmonicsScale(); }
    void setSphericalHarmonicsScale(float scale) { SetSphericalHarmonicsScale(scale); }
    qvV2 getClippingPlanes() const { return {m_clipping[0], m_clipping[1]}; }
    void setClippingPlanes(qvV2 planes) { SetClippingPlanes(planes.x, planes.y); }
    float getAccessoryCullDistance() const { return GetAccessoryCullDistance(); }
    void setAccessoryCullDistance(float) {}  // the graphics settings own it
    bool getAccessoryCullStatic() const { return GetAccessoryCullStatic(); }
    void setAccessoryCullStatic(bool) {}
    qvV2 getDynamicCubeMapClippingPlanes() const { return {m_cubeMapClipping[0], m_cubeMapClipping[1]}; }
    void setDynamicCubeMapClippingPlanes(qvV2 planes) { SetDynamicCubeMapClippingPlanes(planes.x, planes.y); }
    bool getAOBlur() const { return m_ao.blur; }
    void setAOBlur(bool on) { SetAOBlur(on); }
    bool getAODebug() const;
    void setAODebug(bool on);
    float getAOSampleOffset() const { return m_ao.sampleOffset; }
    void setAOSampleOffset(float value);
    float getAOPowerExponent() const { return m_ao.powerExponent; }
    void setAOPowerExponent(float value);
    float getAOBias() const { return m_ao.bias; }
    void setAOBias(float value);
    float ScriptAOScale() const { return m_ao.scale; }
    void ScriptSetAOScale(float value);
    float getAOBilateralSensitivity() const { return m_ao.bilateralSensitivity; }
    void setAOBilateralSensitivity(float value);
    float getShadowBias() const { return GetShadowBias(); }
    void setShadowBias(float bias) { SetShadowBias(bias); }
    float getShadowEnd() const { return GetShadowEnd(); }
    void setShadowEnd(float distance) { SetShadowEnd(distance); }
    float getShadowSlopeBias() const { return GetShadowSlopeBias(); }
    void setShadowSlopeBias(float bias) { SetShadowSlopeBias(bias); }
    float getShadowSplitDistribution() const { return GetShadowSplitDistribution(); }
    void setShadowSplitDistribution(float value) { SetShadowSplitDistribution(value); }
    qvV2 getShadowSplitResolution() const { return {m_splitResolution[0], m_splitResolution[1]}; }
    void setShadowSplitResolution(qvV2 size) { SetShadowSplitResolution(size.x, size.y); }
    bool getShadowSplitDebug() const { return GetShadowSplitDebug(); }
    void setShadowSplitDebug(bool on) { SetShadowSplitDebug(on); }
    bool getShadowSplitManualUse() const { return GetShadowSplitManualUse(); }
    void setShadowSplitManualUse(bool on) { SetShadowSplitManualUse(on); }
    // By reference: one collection of the view, refilled with the sun's five placements at each read.
    const QV::CLuaCollection<float>& ScriptSplitPlacements() const;
    void ScriptSetSplitPlacements(const QV::CLuaCollection<float>& placements);
    std::string getShadowMapPoolStats() const { return GetShadowMapPoolStats(); }
    void setShadowMapPoolStats(std::string text) { SetShadowMapPoolStats(text.c_str()); }
    std::int32_t getShadowMapCount() const { return m_shadowMapCount; }
    void setShadowMapCount(std::int32_t count) { SetShadowMapCount(count); }
    qvV3 getVehicleAmbientShadowStrength() const;
    void setVehicleAmbientShadowStrength(qvV3 strength);
    void loadSky(const char* name) { LoadSky(name); }
    void loadEnv(const char* name) { LoadEnv(name); }
    void loadEnvMap(const char* name) { LoadEnvMap(name); }
    void unloadAllEnvMap() { UnloadAllEnvMap(); }
    void loadLight(const char* name) { LoadLight(name); }
    // An empty name asks for the post-process system's default script.
    void loadPostFX(const char* name);
    void loadShProbes(const char* name) { LoadShProbes(name); }
    int placeStaticHaze(IStack& stack);
    int playHazeFX(IStack& stack);
    void cleanUp() { CleanUp(); }
    void setEnableAO(bool on) { SetEnableAO(on); }
    void setSunCastsShadows(bool on) { SetSunCastsShadows(on); }
    int getShadowSplitManualPlacement(IStack& stack);
    int setShadowSplitManualPlacement(IStack& stack);
    int getBigShadowMapResolution(IStack& stack);
    int setBigShadowMapResolution(IStack& stack);
    int addShadowMapsToPool(IStack& stack);
    void deleteAllShadowMapsFromPool() { DeleteAllShadowMapsFromPool(); }
    // Kept for the scripts that call them; they change nothing.
    int setShadowMapPoolSize(IStack& stack);
    int setShadowMapPoolAllocateBestAvailable(IStack& stack);
    bool getBigShadowMapAutoFitEnabled() const { return false; }
    int setBigShadowMapAutoFitEnabled(IStack& stack);
    int getBigShadowMapManualFitParameters(IStack& stack);
    int setBigShadowMapManualFitParameters(IStack& stack);
    int getUseBigShadowMapBeyondShadowEnd(IStack&) { return 0; }
    void setUseBigShadowMapBeyondShadowEnd(bool on);
    int getDollyElevationAngle(IStack& stack);
    int setDollyElevationAngle(IStack& stack);
    int getDollyDistance(IStack& stack);
    int setDollyDistance(IStack& stack);
    int getDollyOffsetAngle(IStack& stack);
    int setDollyOffsetAngle(IStack& stack);
    float getDefaultInterpolation() const { return GetDefaultInterpolation(); }
    void setDefaultInterpolation(float value) { SetDefaultInterpolation(value); }
    float getCameraHeightHalfLife() const { return GetCameraHeightHalfLife(); }
    void setCameraHeightHalfLife(float value) { SetCameraHeightHalfLife(value); }
    void reloadTheSun() { ReloadTheSun(); }

private:
    // Each player view's viewport that has a post-process context, with that context.
    void ForEachPostProcessContext(const std::function<void(QV::Viewport&, QV::IPPContext&)>& visit) const;

    LightingOverrides* Block(FogBlock block) const;
    // The block's record when it sets the value (mask bit), else null.
    const LightingOverrides* BlockWith(FogBlock block, std::uint8_t bit) const;
    void ApplyActiveBlock() const;
    static CGameCameraGrip* FirstGrip();
    QV::Light* FindSun() const;

    std::atomic<bool> m_supported{true};  // cleared by the race's steps, read by scripts
    CGameTrackView* m_environment;  // not owned: the race's
    CGraphics* m_graphics;          // not owned: the application's
    GameViewAOSettings m_ao;
    std::unique_ptr<QV::Post::InterleavedSSAO> m_ssao;
    std::string m_lightRigName;
    std::int32_t m_shadowMapCount = 0;
    float m_clipping[2] = {kInitialNear, kInitialFar};
    float m_cubeMapClipping[2] = {kInitialCubeMapNear, kInitialCubeMapFar};
    float m_splitResolution[2] = {0.0f, 0.0f};
    float m_bigShadowMapResolution[2] = {0.0f, 0.0f};
    mutable qvV3 m_sunPosShown{0.0f, 0.0f, 0.0f};
    mutable QV::CLuaCollection<float> m_splitPlacements;
    std::unique_ptr<CVTEnvironmentSetup> m_virtualTexturing;
};

// The maker the application installs with Race_SetGameViewMaker: a view on the application's graphics.
std::unique_ptr<IRaceGameView> GameView_MakeRaceView(CGameTrackView* environment);
