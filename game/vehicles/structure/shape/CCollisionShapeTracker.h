// CCollisionShapeTracker: makes a vehicle's (or a loose part's) collision shape follow the car as it
// crumples and loses parts. Every polyhedron point of the shape is tied to the part that carries it
// through a part anchor; each update starts from an untouched clone of the shape as built (the reference),
// moves the points to their anchors, drops the forms of lost parts and hands the result on as the live
// shape.
//
// Form identifiers (qvForm::label): negative: never in a vehicle's live shape; 0x100000: the points keep
// the floor height given at build time; 0x10000000: the wheel form, which takes one point more per wheel
// slot whose wheel record has a hub part (the wheel's outer side, never below the form's lowest point);
// 0x20000000: coincident points are paired (they keep the same x and z, the lower one its height).
//
// Ownership: the tracker holds one reference on the reference shape and one on the live shape. One lives in
// the car structure record and one in each part. Threads: the game-update thread.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/maths/forms/qv_FormDerivationMemo.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/structure/shape/PartAnchor.h"

class CCarStructure;
class CVehicle;
class CVehiclePart;
struct qvForm;
struct qvShape;

inline constexpr std::int32_t kShapeFormFloorHeight = 0x100000;
inline constexpr std::int32_t kShapeFormWheels = 0x10000000;
inline constexpr std::int32_t kShapeFormPairPoints = 0x20000000;
// The form the centre of mass lies in (the vehicle's centre-of-mass check marks it).
inline constexpr std::int32_t kShapeFormCentreOfMass = 0x40000000;
// The forms a trailer collides with while hitched; the 0x100000 forms are its own set the rest of the time.
inline constexpr std::int32_t kShapeFormHitched = 0x800000;
// Floor height without a vehicle (no floor).
inline constexpr float kShapeTrackerNoFloor = -10000.0f;
// A vehicle's floor: its ride height, less a centimetre, plus the clearance the body keeps above it.
inline constexpr float kShapeFloorBelowRide = 0.01f;
inline constexpr float kShapeFloorClearance = 0.15f;
// Points closer than this in x and z (squared) are the same point seen from two parts.
inline constexpr float kShapePairDistanceSquared = 0.0025f;
inline constexpr std::int32_t kShapeRecentImpactMs = 2000;
// The largest lift out of the ground, and the clearance added to the sinking.
inline constexpr float kShapeMaxLift = 2.0f;
inline constexpr float kShapeLiftClearance = 0.1f;
// Wheel point separation: passes at most, and the step.
inline constexpr int kShapeWheelSeparationPasses = 51;
inline constexpr float kShapeWheelSeparationStep = 0.05f;

enum CollisionPointType : std::int32_t {
    kCollisionPoint_Anchored = 0,
    kCollisionPoint_Wheel = 1,
};

struct CollisionPointRecord {
    std::int32_t type = kCollisionPoint_Anchored;
    std::int32_t index = 0;  // of the point in its form
    float floorHeight = kShapeTrackerNoFloor;
    std::int32_t partner = -1;  // the record this one is paired with (index in the same list)
    std::uint8_t paired = 0;
    std::uint8_t fixedHeight = 0;
    float fixedHeightValue = 0.0f;
    CCarStructure* structure = nullptr;
    std::int32_t wheelIndex = -1;
    PartAnchor anchor;
};

struct CCollisionShapeTracker {
    // The records of each form, by the form's place in the shape (forms of one shape may share an
    // identifier, so the place tells them apart; clones keep the order).
    std::map<int, std::vector<CollisionPointRecord>> records;
    CCarStructure* structure = nullptr;
    qvShape* reference = nullptr;  // the shape as built (one reference)
    qvShape* shape = nullptr;      // the live shape (one reference)
    CVehicle* vehicle = nullptr;
    std::multimap<std::int32_t, CVehiclePart*> formParts;  // form identifier -> parts of its name
    // The scale of the torque limits of the joints that parts of other vehicles hang on from this one.
    float torqueScale = 1.0f;
    // The last derivation of each form of the reference (by its place), so that a form whose points come
    // out as they did the update before takes its hull from there; and the update's list of them by the
    // live shape's forms.
    std::vector<qvFormDerivationMemo> derivations;
    std::vector<qvFormDerivationMemo*> derivationSlots;
};

void CollisionShapeTracker_Construct(CCollisionShapeTracker* tracker);
// Releases both shapes and empties the maps.
void CollisionShapeTracker_Destroy(CCollisionShapeTracker* tracker);
// Only while the tracker has no live shape: takes the shape (a reference), builds the records, and keeps
// a clone as the reference. The out centroid (when given) is the mean point of the floor-height forms.
void CollisionShapeTracker_Init(CCollisionShapeTracker* tracker, qvShape* live, CCarStructure* structure,
                                CVehicle* vehicle, CVehiclePart* part, qvV3* out_centroid);
// A new empty live shape and its clone as the reference.
void CollisionShapeTracker_Reset(CCollisionShapeTracker* tracker, CCarStructure* structure);
void CollisionShapeTracker_Build(CCollisionShapeTracker* tracker, CCarStructure* structure, CVehiclePart* part,
                                 qvV3* out_centroid, float floor_height);
// One update from the reference: false when the new shape has no bounds and no rebuild is allowed (the
// old live shape stays). out_old (when given) receives the old live shape's reference in a networked race
// that logs the vehicle's damage; otherwise it is released. out_changed: a point was held back.
bool CollisionShapeTracker_Update(CCollisionShapeTracker* tracker, bool force, qvShape** out_old,
                                  bool use_recent_impact, std::int32_t last_impact_ms, bool* out_changed);
// Takes the shape as the live one (its reference) and applies it.
void CollisionShapeTracker_SetLiveShape(CCollisionShapeTracker* tracker, qvShape* shape);
// Gives the live shape to the vehicle's body: the wheel data's ground clearance first, then the shape and
// the wheels fitted into it.
void CollisionShapeTracker_Apply(CCollisionShapeTracker* tracker);
// The wheels' attach points follow the car: the hub parts of wheel records 0 to 3 write their hub points
// into the wheel data, the wheel data computes the four wheel points from them, the movable ones are fitted
// into the wheel box, all four separated and put in order (each suspension top its give above its point),
// then the car is lifted out of the ground. Nothing without a dynamics vehicle.
void CollisionShapeTracker_FitWheels(CCollisionShapeTracker* tracker);
// With the body's up axis u: each wheel with a ground contact whose point (in the world) lies below its
// contact plane, that plane facing up along u, sinks by -(n.p - d)(n.u); the largest sinking s lifts the
// body along u by min(s + 0.1, 2.0) through the rig's matrix setter.
void CollisionShapeTracker_LiftOutOfGround(CCollisionShapeTracker* tracker);
// A wheel record's point (car space): none when wheel slot `wheel` is out (its damage value above 750, its
// record off or missing) or its record has no hub part. Otherwise the hub part's x axis times the tyre's
// width (0.1 without a tyre) from the hub part's origin, raised to the floor when lower.
bool CollisionPoint_WheelPoint(const CVehicle* vehicle, std::int32_t wheel, float floor_height, qvV3* out);
// The floor of a vehicle's points: its ride height - 0.01 + 0.15; no floor without a vehicle or without
// the dynamics vehicle that holds the ride height.
float CollisionShapeTracker_FloorHeight(const CVehicle* vehicle);

// ---- The car structure's side ----
// The impact point (the body's frame) still lies in the body's collision shape, its surface included: what
// hit the car is still against it there.
bool CarStructure_ImpactTouchesVehicle(const CVehicle* vehicle, const qvV3& impact_point);
// At the vehicle's physical set-up: the structure's root box, its centre and radius, the crush limits (the
// box's corners times Damage_CrushLimitsMulFactor), the collision box and the vehicle's mass are taken from
// the shape and the body; the tracker is initialised with the shape when it has no live shape yet.
void CarStructure_SetUpCollisionShape(CCarStructure* structure, qvShape* shape);
// The structure's shape rebuild (the one the mass update asks for): once the tracker is set up, one update
// with the rebuild request as force, the points held back after a recent impact when use_recent_impact is
// set; the collision state a new shape replaces goes into the network damage log. out_keep_pending (when
// given) is set when a point was held back, so that the rebuild goes on. The update's answer; false
// before set-up and for another vehicle's tracker.
bool CarStructure_RebuildCollisionShape(CCarStructure* structure, CVehicle* vehicle, bool use_recent_impact,
                                        bool* out_keep_pending);
// The per-frame collision shape step of the damage frame while no rebuild is due: the shape follows the
// parts as they stand; an active vehicle (touched this tick, the second of a linked pair, or with work
// pending) holds its points back after a recent impact. A due rebuild goes through the mass update instead
// (CCarStructure::UpdateMassProperties), which rebuilds through the same update.
bool CarStructure_StepCollisionShape(CCarStructure* structure, CVehicle* vehicle, bool active);

// ---- Pieces of the update, on their own ----
// Pairs the coincident records of a form (squared xz distance below 0.0025); the lower of a pair keeps its
// height. True when a pair was made.
bool CollisionShapeTracker_PairPoints(std::vector<CollisionPointRecord>& records, const qvV3* points, bool polyhedron);
// Both points of each pair take their mean x and z; fixed-height points their fixed height unless the
// heights are kept (a vehicle split, or being split, keeps them where the cut left them).
void CollisionShapeTracker_AveragePairs(const std::vector<CollisionPointRecord>& records, qvV3* points,
                                        bool keep_heights = false);
// The lift out of the ground for the largest sinking: min(s + 0.1, 2.0), 0 when nothing sinks.
float CollisionShapeTracker_LiftFor(float largest_sinking);
// Separates wheel points that share an x (wheels differing in bit 0) or a z (differing in bit 1), at most
// 51 passes, then restores the order (wheel 0 left of 1, 2 left of 3; 0 ahead of 2, 1 ahead of 3).
void CollisionShapeTracker_SeparateWheels(qvV3 wheels[4]);
// A wheel point clamped into the box with a margin of 0.01 (y only from below).
qvV3 CollisionShapeTracker_ClampIntoBox(const qvV3& point, const qvBox& box);
// The wheel box: the first form of the shape with both the floor-height and the wheel bits.
const qvForm* CollisionShapeTracker_FindWheelBox(const qvShape* shape);
// One wheel point fitted into the wheel box: clamped into its bounds, then a ray from the point 50 times
// towards the box's centre; when it meets the box, the point moves onto the box's surface, upwards
// (a second ray along (0, 6, 0)) when that one meets it too, pushed 1% further in. A point that misses,
// or sits at the very centre (no direction to cast along), stays where the clamp left it.
qvV3 CollisionShapeTracker_FitIntoWheelBox(const qvForm& box, const qvV3& point);
// The four wheel points: each movable one fitted into the shape's wheel box, then separated and put back
// in order. False when the shape has no wheel box (the points are only separated and ordered).
bool CollisionShapeTracker_FitWheelPoints(const qvShape* shape, qvV3 points[4], const bool movable[4]);
