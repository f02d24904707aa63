// qvSubstanceHitEffects: the game's effects record of a substance: what a hit on a surface of the
// substance makes the player see and hear (its impact effect and the light and heavy impact sounds,
// scaled by the speed scale; the effect of a hard hit with the force it takes; the impact mark left
// behind, its size and the impulse it takes), what tyres kick up on it and the colour of the skid marks
// it takes, the sounds of driving and skidding on it, and the dirt it throws onto cars.
//
// The record is the game's: it hangs on the substance as the substance's user data, put there by the
// track's script functions (created on first use by any of its setters); the physics never reads it. A
// substance without one makes no hit effects. The race deletes every record at its clean-up.
// The race's set-up loads the effects the records name and finds the driving, scrape and skid sounds among
// the loaded sound buffers (SurfaceEffects_ResolveAll, in the game's graphics library).
//
// The track tool's keys name the hit fields after the vehicle's point of view: "VehicleScrapeVelocity"
// is the speed scale, "VehicleScrapeEffect" the impact effect, "ScrapeSound" and "ScrapeSoundLarge" the
// light and heavy impact sounds, "VehicleEffect" and "VehicleForce" the hit effect and its force,
// "DecalMaterial", "DecalSize" and "DecalForce" the impact mark, its size and its impulse threshold.
//
// Threads: written by the track's script functions and the race's set-up and clean-up, read by the
// vehicles' hit handling on the game-update thread; one at a time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/substances/qv_Substances.h"

namespace QV {
class Material;
}
struct qvSoundBuffer;

struct qvSubstanceHitEffects {
    qvSubstanceHitEffects() = default;
    qvSubstanceHitEffects(const qvSubstanceHitEffects&) = delete;
    qvSubstanceHitEffects& operator=(const qvSubstanceHitEffects&) = delete;
    ~qvSubstanceHitEffects();

    float speedScale = 0.0f;
    std::string impactEffect;
    std::string lightImpactSound;
    std::string heavyImpactSound;
    std::string hitEffect;
    float hitForce = 0.0f;  // 0: the game's default world collision effect and force instead
    std::string impactMark;
    float impactMarkSize = 2.0f;
    float impactMarkThreshold = 0.0f;

    std::string tyreEffect;
    std::string skidSound;  // empty: the skid sound is "skid_tarmac"
    std::string drivingSound;
    std::uint32_t skidColour = 0x7F000000u;  // ARGB: black, alpha 127
    float requiredVelocity = 0.0f;           // miles per hour
    float velocityFactor = 0.0f;             // 1 / the required velocity in metres per second, 0 for none
    float skidScale = -1.0f;                 // -1: no scaling
    std::uint32_t dirtColour = 0x7F948218u;  // ARGB
    float dirtAmount = 0.0f;                 // 0: no dirt
    // The impact mark's material (one reference held) and the size of one cell of its texture, in
    // texture units.
    QV::Material* impactMarkMaterial = nullptr;
    float impactMarkCellWidth = 1.0f;
    float impactMarkCellHeight = 1.0f;
    // The sounds the names give, found at the race's set-up among the audio system's loaded buffers (no
    // reference: the buffers outlive the level's records); null for a name not found or not set.
    qvSoundBuffer* drivingSoundBuffer = nullptr;
    qvSoundBuffer* lightImpactSoundBuffer = nullptr;
    qvSoundBuffer* heavyImpactSoundBuffer = nullptr;
    qvSoundBuffer* skidSoundBuffer = nullptr;
};

inline constexpr const char* kQvDefaultSkidSound = "skid_tarmac";

// The record of the substance in the slot, or null.
inline const qvSubstanceHitEffects* qv_Substance_GetHitEffects(int slot) {
    return static_cast<const qvSubstanceHitEffects*>(qv_Substance_GetUserData(slot));
}
// The record of the substance in the slot, made with its starting values when it has none; null for a
// slot in no use.
qvSubstanceHitEffects* qv_Substance_EditHitEffects(int slot);

// Sets the required velocity (miles per hour) with the factor derived from it.
void SurfaceEffect_SetRequiredVelocity(qvSubstanceHitEffects* record, float milesPerHour);
// Names the impact mark and resolves its material (none when no material has the name, or for an empty
// name); the mark's whole texture is one cell.
void SurfaceEffect_SetImpactMark(qvSubstanceHitEffects* record, const std::string& name);
// The skid sound's name: the record's own, else "skid_tarmac".
const std::string& SurfaceEffect_SkidSoundName(const qvSubstanceHitEffects& record);
// A random cell of the impact mark's texture, its (u, v) corner: per axis with the cell size c, floor of a
// uniform draw in [0, 1.00001 / c) times c (u drawn first).
qvV2 SurfaceEffect_PickDecalCell(const qvSubstanceHitEffects& record);
// Detaches and deletes the record of every used substance slot.
void SurfaceEffects_DeleteAll();
