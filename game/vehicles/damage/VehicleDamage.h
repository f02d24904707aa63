// The vehicle's damage frame: collisions reported by the dynamics become queued records (impact handling),
// once a frame the queue decides whether the whole body deforms (a concertina, a banana bend, a twist),
// crushes the parts each contact reaches, settles the crumple models and brings the structure up to date;
// repairs run the same machinery backwards.
//
//   impact handling    VehicleDamage_OnCollision -> HandleCollision -> ProcessImpact -> QueueCollision
//   the frame          VehicleDamage_Update: ProcessCollisions (WholeBodyDeformation, then CrushRecord per
//                      record), UpdateStructure, the part pass, detach requests, the shape step, sounds,
//                      systems damage
//   reached parts      PatchCrush / PointCrush build a plane part list and PlaneParts_CrushAll crushes it
//   whole body         WholeBody_* build a plane push or a twist and run it over every crushable part
//   structure update   SettleCrumple, UpdateStructure, Repair, RepairAll
//
// Everything here works on the vehicle's damage object (CCollisionManager, which every CVehicle is).
//
// Threads: the game-update thread. Crushing, settling, crush amounts, whole-body pushes and repairs run
// per part or per crumple zone on the structure's task group while multi-threaded damage is on, and the
// caller waits for the group; a plane part list and a segment query take their own lock for appends.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/locks/qv_ThreadSafety.h"
#include "game/vehicles/damage/VehicleCollision.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"

class CCarStructure;
class CCollisionManager;
struct CImpactDetails;
class CVehicle;
class CVehiclePart;
struct qvDynCollisionReport;

// The crush force a collision may carry into the crumple models.
inline constexpr float kDamageMaxCrushForce = 75000.0f;
// The whole-body deformation gap is counted in frames of this length.
inline constexpr std::int32_t kDamageFrameMs = 40;
// Metres per second to miles per hour.
inline constexpr float kDamageMilesPerHour = 2.23694f;

inline qvV3 DamageV3_Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline qvV3 DamageV3_Scaled(const qvV3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

// ---- Plane part list ----------------------------------------------------------------------------------------

struct PlanePartEntry {
    CVehiclePart* part;
    float closeness;
};

// The parts one collision reaches, each with its closeness to the contact plane (1 at the plane). Appends
// below the gathering threshold (Damage_MinPlaneDistanceFactorWorthProcessing) are dropped. A one-point
// impact gathers the parts along its ray into such a list. An empty list sends the impact round again as a
// square patch, whose list always reaches the crush. It lives on the stack of one crush call and its
// storage goes with it on every way out. (The vehicles an impact reaches, one level up, are gathered the
// same way: ImpactGathering.h.)
class PlanePartList {
public:
    // Appends the part when its closeness to the record's contact plane is worth processing.
    void Add(CVehiclePart* part, const VehicleCollisionRecord& record);
    std::vector<PlanePartEntry> Entries() const;
    std::size_t Size() const;

private:
    friend void PlaneParts_CrushAll(PlanePartList* list, const VehicleCollisionRecord& record,
                                    CCarStructure* structure);
    mutable qvMutex m_lock;
    std::vector<PlanePartEntry> m_entries QV_GUARDED_BY(m_lock);
};

// 1 - (max(h, 0) - Dmax) / (Dmin - Dmax), at most 1, with h the nearest corner of the part's box to the
// plane (n . corner - offset). Equal distance parameters give 1 when h <= Dmax, else 0.
float PlaneParts_Closeness(CVehiclePart* part, const qvV3& normal, float offset);
bool PlaneParts_IsWorth(float closeness);
// Pushes the weld chains of the solid welded parts, then crushes the crushable ones (one job per part
// while multi-threaded damage is on).
void PlaneParts_CrushAll(PlanePartList* list, const VehicleCollisionRecord& record, CCarStructure* structure);

// The nearest part (or track item) a segment hits, in the car's frame.
struct PartSegmentQuery {
    qvV3 start{};
    qvV3 end{};
    float best = 1e9f;
    CVehiclePart* part = nullptr;
    void* trackItem = nullptr;
    qvV3 hit{};
    qvMutex lock;
};
// A part recursion's per-part step: keeps the part when the segment hits its box nearer than the best.
std::int32_t VehiclePart_TestSegment(CVehiclePart* part, void* query);

// Brings every listed part's frames up to date on the calling thread, so that the per-part and per-zone
// jobs that follow only read them (and their ancestors' jointed state).
void PartList_RefreshFrames(const std::vector<CVehiclePart*>& parts);

// ---- Parts reached by a collision ---------------------------------------------------------------------------

// Point count 1: PointCrush, else PatchCrush, on the record's self vehicle's damage object.
void VehicleDamage_CrushRecord(CCollisionManager* damage, const VehicleCollisionRecord& record);
// The parts whose boxes touch the patch's edges or lie inside its outline are crushed; when none is
// reached the record is faked into a square patch and tried again (a faked record always crushes).
void VehicleDamage_PatchCrush(CCollisionManager* damage, const VehicleCollisionRecord& record);
// The parts a ray from the point along the report normal passes through; else as the patch crush.
void VehicleDamage_PointCrush(CCollisionManager* damage, const VehicleCollisionRecord& record);
std::int32_t VehiclePart_PatchTest(CVehiclePart* part, PlanePartList* list, const VehicleCollisionRecord& record);
std::int32_t VehiclePart_RayTest(CVehiclePart* part, PlanePartList* list, const VehicleCollisionRecord& record,
                                 const qvRay& ray);
// The offensive items of this vehicle's part nearest to the contact of the report (seen from the body
// that hit this vehicle), for the weapon slot; empty when nothing is hit below parameter 1.
void VehicleDamage_FindOffensiveItem(CCollisionManager* damage, const VehicleCollisionRecord& report, int slot,
                                     std::vector<void*>* items);

// ---- The damage frame ---------------------------------------------------------------------------------------

// Ignored while damage is disabled; the first record of a frame resets the parts' crumple flags.
void VehicleDamage_QueueCollision(CCollisionManager* damage, const VehicleCollisionRecord& record);
// Whole-body decision, then every record crushed at its contact (the queue is left as it is).
void VehicleDamage_ProcessCollisions(CCollisionManager* damage, CVehicle* vehicle);
// What the frame's big impacts ask of the whole body, decided before anything moves.
enum class WholeBodyRequest { None, TotalConcertina, ProgressiveConcertina, Banana, AuxBanana, Twist };
struct WholeBodyDecision {
    WholeBodyRequest request = WholeBodyRequest::None;
    const VehicleCollisionRecord* record = nullptr;  // B, the biggest impact (into the damage's queue)
    qvBox box{};                                     // the vehicle's model box
    float summedForce = 0.0f;
    int axisL = 0;  // banana: L and A; auxiliary banana: L' and A'
    int axisA = 0;
    float width = 0.0f;     // banana
    float deadZone = 0.0f;  // banana
    float angle = 0.0f;     // twist
    qvV3 axis{};
    qvV3 pivot{};
    // A car split answered the frame: the split test ran where the decision reached it (so that the
    // structure's draws that follow it are not taken), and no request is made.
    bool split = false;
};
// The decision (the structure's generator advances for the random choices); None within the gap after
// the last deformation, without a big impact or below the threshold. The car split test on the biggest
// impacts runs within it: a split (or a hit too weak to split a splittable car) ends the decision.
WholeBodyDecision VehicleDamage_DecideWholeBody(CCollisionManager* damage, CVehicle* vehicle);
// Runs a decision's request; false for None.
bool VehicleDamage_RunWholeBody(CCollisionManager* damage, const WholeBodyDecision& decision);
// Decides and runs: true when a split or a whole-body deformation was requested.
bool VehicleDamage_WholeBodyDeformation(CCollisionManager* damage, CVehicle* vehicle);
// The per-frame damage update of the vehicle.
void VehicleDamage_Update(CVehicle* vehicle, bool skip_collisions);
// The crush force clamped to 75000, then the record crushed on its self vehicle.
void VehicleDamage_DispatchCollision(VehicleCollisionRecord record);
// The diagnostics label of the running thread ("" outside a damage update).
const char* VehicleDamage_ThreadLabel();

// A damage request deferred to the end of the frame's damage: handed to the vehicle then.
struct DeferredDamageRequest {
    std::int32_t values[3] = {};
    float amounts[2] = {};
    std::uint8_t hasPoint = 0;
    qvV3 point{};
    float radii[2] = {};
};
void VehicleDamage_AddRequest(CCollisionManager* damage, const DeferredDamageRequest& request);
// Hands every entry to the vehicle in order and empties the queue.
void VehicleDamage_FlushRequestQueue(CCollisionManager* damage);
void VehicleDamage_ClearRequestQueue(CCollisionManager* damage);

// ---- Crumple budget and the network damage log --------------------------------------------------------------

// The race's budget less one per entry of the main lump's list and one per further lump of its ring,
// never below 0.
void CrumpleBudget_Reset(std::int32_t* budget, CVehicle* vehicle);
void VehicleDamage_ResetCrumpleBudget(CVehicle* vehicle);
// Takes one from a positive budget (true); false, and 0 kept, on an empty one.
bool CrumpleBudget_Take(std::int32_t* budget);
std::int32_t CrumpleBudget_RecordSize(std::int32_t budget);
// A vehicle with a network damage log gets a new one.
void DamageLog_Reset(CVehicle* vehicle);

// ---- Whole-body deformation requests ------------------------------------------------------------------------

// f = Min + (Max - Min) x min((S - T) / (M - T), 1), T the whole-body threshold (no lower limit).
float WholeBody_ForceFactor(float summed_force, float max_force, float min_factor, float max_factor);

// A plane push as the whole-body requests build it around the crumple model's push: the summed force
// (at most 75000), the box and the request's scale (negative for a weapon's request).
struct WholeBodyPlanePush {
    float force = 0.0f;
    qvBox box{};
    CCrumplePlanePush push;
    float scale = 1.0f;
};
struct WholeBodyTwistRequest {
    CCrumpleTwist twist;
    float scale = 1.0f;
};
WholeBodyPlanePush WholeBody_BuildTotalConcertina(const VehicleCollisionRecord& record, const qvBox& box,
                                                  float summed_force, float scale);
WholeBodyPlanePush WholeBody_BuildProgressiveConcertina(const VehicleCollisionRecord& record, const qvBox& box,
                                                        float summed_force, float scale);
WholeBodyPlanePush WholeBody_BuildBanana(const VehicleCollisionRecord& record, const qvBox& box, int axis_l,
                                         int axis_a, float width, float dead_zone, float scale, float summed_force);
// Draws the bend point across the car from the structure's generator.
WholeBodyPlanePush WholeBody_BuildAuxBanana(CCarStructure* structure, const VehicleCollisionRecord& record,
                                            const qvBox& box, int axis_l, int axis_a, float summed_force);
WholeBodyTwistRequest WholeBody_BuildTwist(const CCarStructure& structure, float angle, qvV3 axis,
                                           const qvV3& pivot, float scale);
// Runs a built request over every crushable part: begin per part, then one push per crumple zone.
void WholeBody_ApplyPlanePush(CCollisionManager* damage, const WholeBodyPlanePush& request);
void WholeBody_ApplyTwist(CCollisionManager* damage, const WholeBodyTwistRequest& request);
// The smallest and largest of the box corners' signed distances from the plane (n . corner - offset).
void Box_PlaneRange(const qvBox& box, const qvV3& normal, float offset, float* lo, float* hi);
// The larger of |max| and |min| of the box corners' signed distances from the plane.
float Box_PlaneExtent(const qvBox& box, const qvV3& normal, float offset);
bool WholeBody_TotalConcertina(CCollisionManager* damage, const VehicleCollisionRecord& record, const qvBox& box,
                               float summed_force, float scale);
void WholeBody_ProgressiveConcertina(CCollisionManager* damage, const VehicleCollisionRecord& record,
                                     const qvBox& box, float summed_force, float scale);
void WholeBody_Banana(CCollisionManager* damage, const VehicleCollisionRecord& record, const qvBox& box, int axis_l,
                      int axis_a, float width, float dead_zone, float scale, float summed_force);
void WholeBody_AuxBanana(CCollisionManager* damage, const VehicleCollisionRecord& record, const qvBox& box,
                         int axis_l, int axis_a, float summed_force);
void WholeBody_Twist(CCollisionManager* damage, float angle, qvV3 axis, const qvV3& pivot, float scale);
void WholeBody_RandomCrumple(CCollisionManager* damage, float level, bool no_clamp);

// The scripts' whole-body deformations: the same requests as the frame's, from the script's plane instead
// of a contact. The plane stands for the contact plane, its normal for the report normal and the strength
// for the summed force; the amount (and the banana's scale) is the request's scale. The banana's origin is
// the point its second plane runs through (the script's position fraction is carried in it); its width and
// dead zone are the script's numbers as given. The twister turns by the twist value, with the strength as
// its scale.
void VehicleDamage_TotalConcertina(CCollisionManager* damage, float strength, const qvPlane& plane, const qvBox& box,
                                   float amount);
void VehicleDamage_ProgressiveConcertina(CCollisionManager* damage, float strength, const qvPlane& plane,
                                         const qvBox& box, float amount);
void VehicleDamage_Banana(CCollisionManager* damage, float strength, const qvPlane& plane, const qvV3& origin,
                          const qvBox& box, int along, int bend, float width, float dead_zone, float scale);
void VehicleDamage_Twister(CCollisionManager* damage, float strength, const qvV3& axis, const qvV3& point,
                           float twist);
// The amplitude of a whole-body request on a part, with the request's scale (negative for a weapon) and
// the request's first float.
float WholeBody_Amplitude(CCollisionManager* damage, CVehiclePart* part, float scale, float first);
// d = point . n: 1 below the plane, else k x d + 1 - d (one-sided); k x |d| + 1 - d (two-sided).
float PlaneWeight_OneSided(const qvV3& point, const qvV3& normal, float factor);
float PlaneWeight_TwoSided(const qvV3& point, const qvV3& normal, float factor);

// ---- Structure update, settling and repair ------------------------------------------------------------------

// Settle passes over the crushable parts that began a crumple update; whether any pass reported flags.
bool VehicleDamage_SettleCrumple(CCollisionManager* damage, bool more_iterations, bool no_clamp);
// The schedule of the settle passes for a race maximum n: one pass when n < 1 (then `between` and
// `last`); otherwise up to 2n + 2 (more iterations) or n + 1 passes, `between` and the tolerance times the
// factor after each pass with result flags, ending (with `last`) at the first pass without. A pass answers
// whether any part took part (false ends everything: the answer is false) and sets *flags. Whether any
// pass reported flags.
struct SettleSchedule {
    std::int32_t maxIterations = 0;
    bool moreIterations = false;
    float tolerance = 0.0f;
    float factor = 1.0f;
};
using SettlePassFn = bool (*)(float tolerance, std::uint32_t* flags, void* user);
using SettleStepFn = void (*)(void* user);
bool VehicleDamage_RunSettleSchedule(const SettleSchedule& schedule, SettlePassFn pass, SettleStepFn between,
                                     SettleStepFn last, void* user);
// Settles, then brings crush amounts, bounds and the car's box up to date; total - last total, or -1.0
// when no part changed.
float VehicleDamage_UpdateStructure(CCollisionManager* damage, bool only_changed, bool parallel);
// Moves crumple points back towards rest by the amount (everything when full) and charges the player;
// false only outside this vehicle's repair phase and while the structure is still busy.
bool VehicleDamage_Repair(CCollisionManager* damage, float amount, bool full);
void VehicleDamage_RepairAll(CVehicle* vehicle);
// Whether a part of the structure is crushed or knocked out of place (a detached part does not count).
bool VehicleDamage_NeedsRepair(CCollisionManager* damage);
// One step of healing: the crumple points of the parts that need repair move back towards rest by the
// amount, free of charge, without a sound or the network phasing; then the structure catches up.
void VehicleDamage_HealStep(CCollisionManager* damage, float amount);
void VehicleDamage_ResetPartFlags(CCollisionManager* damage);
class IVehicleDamageLog;
IVehicleDamageLog* VehicleDamage_GetDamageLog(CCollisionManager* damage);
// The race's maximum of crush iterations: 0 in a networked race, else the ideal.
std::int32_t VehicleDamage_MaxCrushIterations();

// ---- Impact handling ----------------------------------------------------------------------------------------

// Fills the report from the dynamics' contact report (the points in the self body's frame).
struct VehicleContactPoints {
    qvV3 self[kVehicleCollisionMaxPoints];
    qvV3 other[kVehicleCollisionMaxPoints];
};
bool VehicleCollision_ReportFromContact(const qvDynCollisionReport& contact, VehicleContactPoints* points,
                                        VehicleCollisionReport* out);
// The entry test: force above half the ignore threshold, the other body no pedestrian and not of owner
// type 64.
bool VehicleDamage_OnCollision(const VehicleCollisionReport& report);
void VehicleDamage_HandleCollision(CCollisionManager* damage, const VehicleCollisionReport& report);
void VehicleDamage_HandleJointedPartSlam(CCollisionManager* damage, const VehicleCollisionReport& report);
void VehicleDamage_ProcessImpact(CCollisionManager* damage, VehicleCollisionRecord* record);
// The impact sound's sub-type for the record (before the fall-back to 0).
int VehicleDamage_ImpactSoundSubType(const VehicleCollisionRecord& record);
void VehicleDamage_PlayImpactSound(CCollisionManager* damage, const VehicleCollisionRecord& record);
void VehicleDamage_TestConcussion(CCollisionManager* damage, const VehicleCollisionRecord& record);
// Slam factors for an angular speed: volume and pitch factors; false below the minimum speed.
bool VehicleDamage_SlamFactors(float omega, float* volume, float* pitch);
bool VehicleDamage_IsRecoveryProtected(CCollisionManager* damage, const VehicleCollisionRecord& record);
void VehicleDamage_ArmRecoveryProtection(CCollisionManager* damage);
// After a reset of the structure: the pending work finished, then the protection armed.
void VehicleDamage_ResetStructureAndArm(CCollisionManager* damage);
bool VehicleDamage_HitThisStep(const CCollisionManager* damage);
void VehicleDamage_ProcessAndClearCollisions(CCollisionManager* damage, CVehicle* vehicle);
bool VehicleCollision_NoPedInvolved(const VehicleCollisionRecord& record);
bool VehicleCollision_InvolvesPed(const VehicleCollisionRecord& record);
// The race's impact details: the network flag, the pool and the checksum.
void ImpactDetails_SetUpForRace(bool network_race);
void ImpactDetails_ReleaseForRace();
void ImpactDetails_AcquireForRace(CImpactDetails** slot);
