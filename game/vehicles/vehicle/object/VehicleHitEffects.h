// What a hit shows, sounds and feels like: the vehicle's hit handling (CVehicle::HandleHit) decides from a
// collision report of its body which effects, sounds, marks, rumble and replay incidents the hit makes,
// and carries them out. It changes no physics.
//
// A level hit is soft when the body's velocity changed along the contact normal by less than half what the
// impulse alone would give it (or by less than 0.4): a soft one makes the substance's impact effect and
// sound; a hard one, at most every 500 ms, its hit effect (or the game's default world collision effect),
// its impact mark and the vehicle's scrape effect, and for the local human a crash incident. A hit between
// bodies makes the rumble, the incidents of vehicle hits, the scrape and the default world collision effect.
//
// Threads: the game-update thread (the collision reports of a step).
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"

class CVehicle;
struct qvDynCollisionReport;
struct qvSubstanceHitEffects;

// The hard level hits that make effects come at least this far apart (ms of mechanics time).
inline constexpr std::int32_t kVehicleHitEffectIntervalMs = 500;

// What one report makes; empty names where it makes nothing.
struct qvSoundBuffer;

struct VehicleHitPlan {
    // Soft level hit: the substance's impact effect with its strength, and its light or heavy sound.
    std::string impactEffect;
    float impactStrength = 0.0f;
    std::string impactSound;
    // ... and what the vehicle's scrape takes from it: the contact's speed and the sound's buffer.
    float impactSpeed = 0.0f;
    qvSoundBuffer* impactSoundBuffer = nullptr;
    // The hit effect (world, at the contact, along the normal) with its intensity.
    std::string hitEffect;
    float hitIntensity = 0.0f;
    // The substance's impact mark at the contact, and whether the race left it on the level.
    std::string impactMark;
    float impactMarkSize = 0.0f;
    bool impactMarkPlaced = false;
    // The vehicle's scrape effect and its "amount", placed on the vehicle's lump at the contact (its z axis
    // along the normal), and the race's parameter block it was spawned with (-1: none).
    bool scrape = false;
    float scrapeAmount = 0.0f;
    qvM34 scrapePlacement{};
    int scrapeBlock = -1;
    // The local player's pad rumbles for the hit.
    bool rumble = false;
    // The replay incident: its kind (0 none), value, the vehicle it names and where (world).
    int incidentKind = 0;
    float incidentValue = 0.0f;
    CVehicle* incidentVehicle = nullptr;
    qvV3 incidentPoint{};
    bool incidentHasPoint = false;
};

// The hit-effects record of the level face a report's contact lies on; null for a contact with no face of
// the level, or a face whose substance keeps no record.
const qvSubstanceHitEffects* SurfaceImpact_FaceRecord(const qvDynCollisionReport& report);
// Whether a contact sliding at the speed shows the substance's impact effect and sound: faster than a
// quarter of its speed scale. The strength is the speed over the scale, at most 1 (1 for a scale of 0).
bool SurfaceImpact_Strength(const qvSubstanceHitEffects& record, float speed, float* strength);
