// CFireEffects: a vehicle's smoke and fire. A rig attachment every vehicle gets (made through the maker of
// game/core/targets/FireEffectsMaker.h) that makes a damaged vehicle smoke with a density that follows its
// health, and a wrecked one burn: the fire effect, a heat haze above it, the fire's sounds and now and then
// a soot mark on the car near the fire. Water puts it out.
//
// Density: 0 none, up to 1 (exactly 1: on fire, only for a wreck). It is worked out again only when the
// health (1 - the systems damage level) changes: rising health (a repair) clears it; otherwise, with T, lo
// and hi the "Damage_Smoke_*" start of low intensity, lowest intensity and most before wastage of the
// driver's set (the AI set for driver kinds 3 and 4), health below T gives (T - h) / T x (hi - lo) + lo.
// So an unchanged health keeps the density: a wreck burns until water or a respawn puts it out.
//
// The effects are named by the vehicles' default configuration ("fire_effect", "fire_smoke"). The smoke
// effect reads the density as its parameter "density". The "setup" command (once) anchors the fire at the
// centre of the car's "Engine" part, which it follows as the car crumples; "respawn" puts everything out;
// "cleanup" stops the effects at once and takes the fire off the car.
//
// Sounds: "vehicle_smoke" on the smoke emitter, "vehicle_fire_start" then the loop "vehicle_fire" on the
// fire emitter, the set "fire_quench" when water puts visible smoke out. Sound changes are not made while
// the network game re-runs or restores ticks; effect changes are not made while a replay plays back.
//
// Ownership: the attachment owns the fire lump (the smoke lump is its child), the haze and the engine
// anchor; the fire lump hangs under the vehicle's lump until clean-up.
//
// Threads: the rig's non-peer pre-render pass and the game-update thread's commands, one at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/audio/system/qv_AudioEmitter.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/maths/vector/qv_MathsTypes.h"

class CVehicle;
class CVehiclePart;
class HazeVolume;
struct PartAnchor;
struct qvSoundChannel;
namespace QV {
class Lump;
class VFXInstance;
}  // namespace QV

class CFireEffects final : public qvDynRigAttachment {
public:
    static constexpr const char* kClassName = "CFireEffects";
    static constexpr std::uint32_t kHiddenFlag = 0x10000000u;
    // A fire this little above the water plane of a partly submerged car is put out.
    static constexpr float kQuenchHeight = 0.1f;
    // The chance, in percent per burning update, of a soot mark near the fire.
    static constexpr int kSootChance = 3;
    static constexpr float kBoundHeight = 1.5f;

    // The emitters named for the audio system's lists.
    CFireEffects();
    // The class name is not kept; the emitters have no names.
    explicit CFireEffects(const char* className);
    ~CFireEffects() override;

    int Initialise(void*) override { return 0; }
    // The fire and smoke lumps and effects, the density binding and the haze.
    void BindControls() override;
    void HandleCommand(const char* command) override;
    void Prerender() override {}
    void PrerenderNonPeer() override { Update(); }

    // One step (see the header comment).
    void Update();
    // Everything out: nothing unless the smoke shows.
    void Extinguish();
    void Setup();
    void Cleanup();

    // The density for a health, by the parameter set's three values (0 when the start of low intensity is
    // not positive); wrecked gives 1.
    static float DensityFor(float health, bool wrecked, float start, float lowest, float most);

    float GetDensity() const { return m_density; }
    bool IsVisible() const { return m_visible != 0; }
    bool IsBurning() const { return m_burning != 0; }
    QV::Lump* GetFireLump() const { return m_fireLump; }
    QV::VFXInstance* GetFireEffect() const { return m_fireEffect; }
    QV::VFXInstance* GetSmokeEffect() const { return m_smokeEffect; }
    HazeVolume* GetHaze() const { return m_haze.get(); }
    bool HasFireSound() const { return m_fireSound != nullptr; }
    bool HasSmokeSound() const { return m_smokeSound != nullptr; }
    CVehiclePart* GetEnginePart() const { return m_enginePart; }

private:
    static bool SoundsAllowed();
    static void StartEffect(QV::VFXInstance* instance);
    void StartSmokeSound();
    void StopSmokeSound();
    void StartFireSound();
    void StopFireSound();
    void StopFire();
    void AddSoot();
    void FollowEngine();
    float HealthNow() const;

    CVehicle* m_vehicle = nullptr;
    QV::Lump* m_vehicleLump = nullptr;  // borrowed
    QV::VFXInstance* m_fireEffect = nullptr;
    QV::Lump* m_fireLump = nullptr;  // owned
    QV::VFXInstance* m_smokeEffect = nullptr;
    QV::Lump* m_smokeLump = nullptr;  // the fire lump's child
    std::unique_ptr<HazeVolume> m_haze;
    std::uint8_t m_visible = 0;
    std::uint8_t m_burning = 0;
    float m_lastHealth = 1.0f;
    std::uint8_t m_setupDone = 0;
    CVehiclePart* m_enginePart = nullptr;
    std::unique_ptr<PartAnchor> m_engineAnchor;
    float m_density = 0.0f;
    qvV3 m_anchorPoint{};
    qvAudioEmitter m_smokeEmitter;
    qvAudioEmitter m_fireEmitter;
    qvSoundChannel* m_fireSound = nullptr;   // the channel last played, not held
    qvSoundChannel* m_smokeSound = nullptr;  // not held
};

// The maker the application installs with FireEffects_SetMaker.
qvDynRigAttachment* FireEffects_MakeForVehicle();
