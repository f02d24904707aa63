// Car splitting: a car that a sharp edge hits hard across its middle (or that the game asks to split) is
// cut in two by a plane. Nothing is created at run time: a splittable car is a pair of complete vehicles,
// the car and its twin (the split half, "SPLIT_HALF_" + the car's name, made by the player set-up with the
// car as its partner), and the twin stays out of the world until a split puts it in at the car's pose.
//
//   split          VehicleSplit_TestImpact (the damage frame's big impacts) or a split request decides a
//                  plane; VehicleSplit_Split puts the twin in the world, classifies every part of both
//                  halves against the plane (part states below), clips the cut crumple models, hides what
//                  each half must not show and throws the halves apart
//   meld           a repair pulls the twin back onto the car over a few seconds (the meld queue, run by
//                  the race at the end of every dynamics frame); the rejoin gives the car back what the
//                  twin held and the un-split takes the twin out of the world again
//   vertex hiding  while split, the materials of every crushable part of both halves draw with the
//                  vertex-hiding techniques, which leave out the vertices written with colour 0
//
// The plane (a, b, c, d) is in the car's body space; points with a x + b y + c z - d < 0 lie on its
// negative side, which the car keeps. The twin classifies against the reversed plane and keeps the rest.
//
// Every change is recorded for the action replay ("Splitting_Car", "Splitting_PartState") and, in a
// networked race, in the vehicles' network damage logs (kinds 10, 11 and 12), never while a replay plays
// back, the damage rewind pass runs or the world re-simulates.
//
// Threads: the game-update thread (the damage frame, the race's end-of-frame queues, replay handlers and
// the rewind job of a vehicle, which runs while nothing else touches it). The per-zone geometry steps run
// on the structure's task group while multi-threaded damage is on; each job touches only its own zone.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

class CCrumpleModel;
class CVehicle;
class CVehiclePart;
struct VehicleCollisionRecord;
struct qvPhysicsObject;
namespace QV {
class Material;
}

// The split record of one vehicle of a pair (every vehicle carries one as a base of its damage object).
class CVehicleSplit {
public:
    CVehicle* vehicle = nullptr;  // the owner
    // The other vehicle of the pair: the twin for the car, the car for the twin (set when the twin is
    // loaded with the car as its partner); none when the car cannot split. Not owned.
    CVehicle* partner = nullptr;
    // Set on the vehicle loaded from its partner (the twin, or the towed half of a linked pair): it takes
    // its damage output from the partner, makes no camera shake, runs no recovery of its own.
    bool firstOfPair = false;
    // Set while the twin is in the world.
    std::uint8_t pairActive = 0;
    std::uint8_t split = 0;   // the pair is split
    std::uint8_t isHalf = 0;  // this is the twin's record (the player set-up marks the twin as a split half)
    std::int32_t stamp = 0;   // mechanics time of the last split-state change (live play only)
    std::int32_t meldStart = 0;  // mechanics time a meld began; 0 while none runs
    std::uint8_t meldSoundPlayed = 0;
    qvV4 plane{};  // a, b, c (x, y, z) and d (w) of the last split plane, car body space
    std::int32_t busy = 0;     // raised while a split, un-split or rejoin runs
    std::uint8_t splitting = 0;  // 1 during a split, 0 during an un-split or rejoin
    // The vehicle's split-in-progress marker: 1 while the vehicle classifies its parts or rejoins (the
    // damage frame clears it before its whole-body decision).
    std::int32_t inProgress = 0;
    std::int32_t splitTime = 0;  // mechanics time the vehicle last began a split
};

// The car item of "Splitting_Car" and of log kind 10: kind (1 split, 0 un-split), three bytes of padding,
// the plane's a, b, c, d (not filled for an un-split), little-endian.
inline constexpr std::uint32_t kSplitCarItemSize = 20;
inline constexpr std::uint8_t kSplitCarItem_Unsplit = 0;
inline constexpr std::uint8_t kSplitCarItem_Split = 1;
// The part item of "Splitting_PartState": old state, new state (32 bits each), in a 20-byte slot; log kind
// 11 carries the first 8 bytes. Log kind 12 carries the meld stamp before the change and the new one.
inline constexpr std::uint32_t kSplitPartItemSize = 20;
inline constexpr std::uint32_t kSplitPartLogSize = 8;
inline constexpr std::uint32_t kSplitMeldLogSize = 8;

struct SplitCarItem {
    std::uint8_t kind = kSplitCarItem_Unsplit;
    qvV4 plane{};
};
void SplitCarItem_Write(const SplitCarItem& item, std::uint8_t out[kSplitCarItemSize]);
SplitCarItem SplitCarItem_Read(const std::uint8_t in[kSplitCarItemSize]);

// The record of a vehicle (its damage object's base).
CVehicleSplit* VehicleSplit_Of(CVehicle* vehicle);
// The car's record of a pair, from either record (through the partner while isHalf is set); null when
// the walk finds no car.
CVehicleSplit* VehicleSplit_CarRecord(CVehicleSplit* split);

// ---- Splitting ----------------------------------------------------------------------------------------

// The impact test of one big collision record: false when the car has no partner or is the twin; true,
// and no split, when the crush force x the vehicle's impact scale is below SplittingImpact_ForceThreshold;
// otherwise the verdict of the last edge tested, and when an edge split the car, the split's result (true
// when the plane was reversed: the damage frame then stops processing the impact).
bool VehicleSplit_TestImpact(CVehicleSplit* split, CVehicle* vehicle, const VehicleCollisionRecord& record);
// The edge test: the plane through the middle of the edge p1-p2 (body space) that holds the edge and the
// report normal n, when the edge lies across n (beyond SplittingImpact_MaxForcePlaneAngle), spans the
// box's centre, cuts the core box (the box scaled by SplittingImpact_CentralCoreFactor) and neither end's
// ray along -n meets the core box within 1.
bool VehicleSplit_PlaneFromEdge(const qvV3& p1, const qvV3& p2, const qvV3& normal, const qvBox& box, qvV4* plane);
// Splits the pair along the plane (body space of the record's vehicle). False when nothing was split (no
// partner, already split, CannotBeSplit, busy, a plane that misses the core of a car it will not move),
// and for every split that kept the plane; true when the plane was reversed so that the car keeps the
// side holding most of its body centre and wheels.
bool VehicleSplit_Split(CVehicleSplit* split, const qvV4& plane, bool from_impact);
// The cut's "w_split" effect on the car's body (live play only): its Z axis the plane's normal, its X and
// Y from the normal and world X (world Y for a normal within 45 degrees of X), at the body centre moved
// onto the plane.
void VehicleSplit_SpawnSplitEffect(CVehicleSplit* split, const qvV4& plane);
qvM34 VehicleSplit_SplitEffectPlacement(const qvV4& plane, const qvV3& centre);
// Loads the "w_split" effect ahead of the first cut, so that a split does not wait for it; nothing
// without the effects manager.
void VehicleSplit_PreloadEffect();
// Puts the twin in the world at the car's pose, thrown along -throw_direction (world) and upwards.
void VehicleSplit_ActivateHalf(CVehicleSplit* car, const qvV3& throw_direction);
// Takes the twin out of the world and leaves it at rest at the origin.
void VehicleSplit_DeactivateHalf(CVehicleSplit* car);
// Decides every part's split state against the plane (the record's vehicle's own side is the negative
// one), then clips the crumple models and runs the vehicle's damage update.
void VehicleSplit_ClassifyParts(CVehicleSplit* split, const qvV4& plane);
// Every part of both vehicles takes the part of the same name in the other as its twin.
void VehicleSplit_LinkTwinParts(CVehicle* vehicle, CVehicle* twin);
// Follows a twin's record to the car's; whether a split is under way there.
bool VehicleSplit_IsSplitting(CVehicleSplit* split);

// ---- Deferred splits and the race's end-of-frame queues -----------------------------------------------

// A split of the vehicle through the point with the normal, run after the meld queue at the end of the
// dynamics frame.
void VehicleSplit_QueueDeferred(CVehicle* vehicle, const qvV3& normal, const qvV3& point);
// The car's record joins the meld queue (once per frame, from its per-frame structure update).
void VehicleSplit_QueueMeld(CVehicleSplit* split);
// Each queued meld steps once, in queue order, and the queue empties.
void VehicleSplit_RunMelds();
// Both queues empty (a vehicle's damage object goes).
void VehicleSplit_ClearQueues();
// The vehicle's split request (normal and point in its body space; a zero normal draws a random unit one):
// splits it, negates the normal when the plane was reversed, brings the structure up to date, then carries
// the request into a towed trailer's frame.
void VehicleSplit_Request(CVehicle* vehicle, const qvV3& normal, const qvV3& point);

// ---- Recording ----------------------------------------------------------------------------------------

// Registers "Splitting_Car" and "Splitting_PartState" (null handles without an action replay).
void SplitRecorder_Register();
void SplitRecorder_Unregister();
// Record the car item (kind 1 with the plane, kind 0 without) or the part item (the part's state as old,
// the new state), then add log entry 10 or 11, under the damage recording rule.
void SplitRecorder_RecordSplit(CVehicle* vehicle, const qvV4& plane);
void SplitRecorder_RecordUnsplit(CVehicle* vehicle);
void SplitRecorder_RecordPartState(CVehiclePart* part, std::int32_t new_state);
// Applies the opposite of a recorded car item on the pair of the car's record: a split item takes the
// twin out and marks the pair joined; an un-split item puts it back with the item's plane and marks the
// pair split. Backward replay and the network damage log undo items with it.
void VehicleSplit_ApplyReplayItem(CVehicleSplit* car, const SplitCarItem& item);

// ---- Meld, rejoin and un-split (SplitMeld.cpp) --------------------------------------------------------

// Starts a meld (a repair of the split car); true while one runs already; false when the owning human
// player without free repairs is refused the race's repair price (nothing changes then).
bool VehicleSplit_BeginMeld(CVehicleSplit* split);
// One frame of a running meld: the twin moves towards the car, with its sounds; the rejoin once it
// arrives, runs out of time, flies off or is near enough.
void VehicleSplit_UpdateMeld(CVehicleSplit* split);
void VehicleSplit_EndMeld(CVehicleSplit* split);
// The car takes back the geometry and the parts the twin held, then the pair is un-split.
void VehicleSplit_Rejoin(CVehicleSplit* split);
// The twin is reset, taken out of the world and every part of the pair is whole again (nothing on the
// twin's record or on a pair that is not split).
void VehicleSplit_Unsplit(CVehicleSplit* split);
// Log entry 12: the record's current meld stamp and the new one (0 for an end).
void VehicleSplit_SendMeld(CVehicle* vehicle, std::int32_t new_stamp);
// The undo of log entry 12 (its 8-byte payload): the stamp before the change is sent again and becomes
// the meld stamp, the sound byte clears and the partner's meld bits follow the stamp.
void VehicleSplit_UndoMeldEntry(CVehicle* vehicle, const std::uint8_t* payload);
// Bit 0 of the collision exclusion word of every body of the vehicle's hierarchy, or of one body.
void VehicleSplit_SetMeldCollisions(CVehicle* vehicle);
void VehicleSplit_ClearMeldCollisions(CVehicle* vehicle);
void VehicleSplit_SetMeldCollisionBit(qvPhysicsObject* body, bool on);
// Follows a twin's record to the car's; whether a meld runs there.
bool VehicleSplit_IsMelding(CVehicleSplit* split);

// ---- Vertex hiding (VertexHiding.cpp) -----------------------------------------------------------------

// Every material of the part's crumple model, of its lump and of its smash steps switches to the vertex-
// hiding techniques ("VertexHide_D", "VertexHide_F") or back to the standard ones.
void PartModel_SetVertexHiding(CCrumpleModel* model, bool hide);
// The pair (walked from the car's record) becomes split or joined: the crushable parts of both hide or
// show; a split gives the twin the car's recent attacker as its own.
void VehicleSplit_MarkSplit(CVehicleSplit* split);
void VehicleSplit_MarkJoined(CVehicleSplit* split);
// One vehicle's crushable parts.
void VehicleSplit_HideParts(CVehicleSplit* split);
void VehicleSplit_ShowParts(CVehicleSplit* split);
// A newly applied skin material takes the techniques that match the vehicle's split flag.
void SplitRecord_SetMaterialTechniques(CVehicleSplit* split, QV::Material* material);
// The part and its twin back to state 0 and shown, each with its impact-details record zeroed; the state
// change recorded and stored in live play.
void PartSplit_ResetPair(CVehiclePart* part);
// A part's split state: recorded ("Splitting_PartState", log kind 11) and stored in live play only
// (replays and re-runs bring the states with their own records).
void PartSplit_SetState(CVehiclePart* part, std::int32_t state);
