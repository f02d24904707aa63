// Smashing: building a part's or a weld's smash data from its damage properties, moving its groups to the
// step a crush value selects (material swaps, effects, smash sounds, the "Smashing" record), random
// smashes, the smash state, skin changes, and the detach and failure effects.
//
// A level in the data is positive, or a negative token that the game parameters' crush-material table
// turns into a level; 0 is refused. Every set-up problem is logged and its entry skipped: the car is
// built regardless.
//
// Threads: set-up on the thread that builds the car; applying on the part damage update, one part at a
// time (a group is touched only through its own part and swaps materials of that part's lumps only).
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/damage/CSmashData.h"

namespace QV {
class Material;
}

// The crash-sound sub-types of smashing, by the names the damage data uses (compared without case).
inline constexpr std::int32_t kSmashSound_Glass = 0;
inline constexpr std::int32_t kSmashSound_GlassLens = 1;
inline constexpr std::int32_t kSmashSound_PlasticLens = 2;
inline constexpr std::int32_t kSmashSound_PlasticPanel = 3;
inline constexpr std::int32_t kSmashSound_FibreglassPanel = 4;
inline constexpr std::int32_t kSmashSound_Other = 5;
// The crash-sound categories of a group rising and falling.
inline constexpr int kSmashSoundCategory_Up = 6;
inline constexpr int kSmashSoundCategory_Down = 15;
// The answers of SmashGroup_AddMaterialStep.
inline constexpr std::uint8_t kSmashStep_Declined = 0;
inline constexpr std::uint8_t kSmashStep_Added = 1;
inline constexpr std::uint8_t kSmashStep_LoadFailed = 255;

// ---- Set-up ----
// The part's groups (its crush-damage materials and emitters, in level order), its detach emitters, and
// the base materials installed as the own materials of the part's lumps.
void SmashData_SetUpForPart(CSmashData* data, CVehiclePart* part);
// The weld's failure emitters: part-side ones spawn on the weld's own part, partner-side ones on its partner.
void SmashData_SetUpForWeld(CSmashData* data, CWeld* weld);
// A negative level becomes its token's value; false (logged) for an unknown token or a level of 0.
bool Smash_ResolveLevel(float* level);
// folder: the car's content folder with its trailing backslash; sound_sub_type: the part's sub-type name.
void SmashData_AddMaterialStep(CSmashData* data, float level, const std::string& base_name,
                               const std::string& replacement_name, const std::string& folder,
                               const std::string& sound_sub_type);
void SmashData_AddEffectStep(CSmashData* data, float level, const std::string& effect, const qvV3& offset);
// Logs and skips an unknown effect; part_name names the part in the message.
void SmashData_AddEmitter(CSmashData* data, const char* part_name, CVehiclePart* at, const std::string& effect,
                          float scale);
// kSmashStep_Declined for a group of another base material; kSmashStep_Added, or kSmashStep_LoadFailed
// (logged) when the replacement does not load.
std::uint8_t SmashGroup_AddMaterialStep(CSmashGroup* group, QV::Material* base, float level,
                                        const std::string& replacement_name, const std::string& folder,
                                        const char* part_name);
// 0 for a material group (declined), 1 added, -1 (logged) for an unknown effect.
int SmashGroup_AddEffectStep(CSmashGroup* group, float level, const std::string& effect, const qvV3& offset,
                             const char* part_name);
// Higher level first.
bool SmashStep_CompareLevels(const CSmashStep& a, const CSmashStep& b);

// ---- Applying ----
// Every group to the step value selects; direction +1 only lets groups rise, -1 only fall. Nothing in a
// replay, a rewind or a re-simulation, or with direction 0.
void SmashData_Apply(CSmashData* data, float value, int direction);
// direction 0 accepts any change (the replay's); sound_sub_type negative: no sound.
void SmashGroup_Apply(CSmashGroup* group, float value, int direction, CVehiclePart* part, std::int32_t sound_sub_type);
// Every group to a random step between low and high step counts (a negative high: all steps), drawn from
// the part's seed; low at least the step count goes to the highest step.
void SmashData_ApplyRandom(CSmashData* data, float low, float high);
void SmashGroup_ApplyRandom(CSmashGroup* group, float low, float high, CVehiclePart* part,
                            std::int32_t sound_sub_type);
// 2 at a material group's highest step, 1 at another, 0 undamaged (or an effect group); the data's is the
// largest of its groups'.
int SmashData_GetState(const CSmashData* data);
int SmashGroup_GetState(const CSmashGroup* group);

// ---- Skins, techniques, effects ----
// Pairwise: every base material and step material equal to olds[i] becomes news[i].
void SmashData_ReplaceMaterials(CSmashData* data, int count, QV::Material* const* olds, QV::Material* const* news);
void SmashGroup_ReplaceMaterial(CSmashGroup* group, QV::Material* old_material, QV::Material* new_material);
// The technique names of every step material.
void SmashData_SetStepTechniques(CSmashData* data, const char* deferred_name, const char* lighting_name);
// Spawns the detach or failure effects; true when any emitter had a name. Nothing (false) in a replay.
bool SmashData_SpawnEmitters(CSmashData* data, float severity);
