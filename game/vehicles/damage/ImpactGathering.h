// Impacts that reach whole vehicles: the frame's pending impacts (a blast, a shock wave, a ram's push) are
// not collisions of one vehicle; each is a plane, a point and a force, and the damage code has to find the
// vehicles it reaches before any of them is crushed.
//
//   CImpactVehicleList    the vehicles one impact reaches, each with its proximity factor (1 at the impact
//                         plane, falling to 0 at the far distance); appends below the gathering threshold
//                         are dropped
//   CImpactSegmentQuery   a segment impact (shape kind 1): from its second point to the impact point
//   CVehicleBoundsGather  the vehicles whose combined box is tracked, and that box
//
// An impact that reaches no vehicle is rebuilt in its half-space form (a square prism behind the impact
// plane around the impact point) and gathered once more; that second list reaches the damage step even
// when it is empty, so the retry ends. The damage step hands each gathered vehicle a faked collision in its
// own frame, with the impact's force scaled by the vehicle's factor, which its damage frame then crushes.
//
// Every record lives on the stack of one gathering call; its storage goes with it on every way out.
// Threads: the game-update thread. The list's lock guards appends and the damage step's pass over the
// entries, so that gathering may be spread over jobs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/locks/qv_ThreadSafety.h"

class CVehicle;

// Shape kinds of an impact.
inline constexpr std::int32_t kImpactShape_HalfSpace = 0;
inline constexpr std::int32_t kImpactShape_Segment = 1;
// Planes an impact's volume may have: the impact plane and the four sides of its half-space form, and one
// spare for callers that cap the prism.
inline constexpr int kImpactMaxVolumePlanes = 6;
// The corners of a bounds gathering start inside out.
inline constexpr float kImpactBoundsStart = 10000.0f;

// A plane of an impact's volume (world space): normal . x - offset is the signed distance; a box reaches
// the volume's side of the plane when some corner lies at 0 or below.
struct ImpactPlane {
    qvV3 normal{};
    float offset = 0.0f;
};

// One pending impact.
struct ImpactRecord {
    CVehicle* vehicle = nullptr;  // the impacting vehicle (may be none)
    qvV3 normal{};                // the impact plane: unit normal, pointing away from the side it damages
    float distance = 0.0f;        // and its offset (normal . x = distance on the plane)
    qvV3 point{};                 // the impact point
    qvV3 secondPoint{};           // the segment's start
    float force = 0.0f;           // at most kDamageMaxCrushForce once gathering starts
    std::int32_t shapeKind = kImpactShape_HalfSpace;
    std::uint8_t forced = 0;      // the damage step runs even when nothing was gathered
    std::int32_t planeCount = 0;  // the volume of a half-space impact
    std::array<ImpactPlane, kImpactMaxVolumePlanes> volume{};
};

struct ImpactVehicleEntry {
    CVehicle* vehicle = nullptr;
    float factor = 0.0f;
};

// Frees a plain entry list's storage (not only its contents): a step that ends early drops its working
// list this way.
void qv_EntryList_Release(std::vector<ImpactVehicleEntry>* list);

class CImpactVehicleList {
public:
    CImpactVehicleList() = default;
    explicit CImpactVehicleList(const ImpactRecord* impact_record) : impact(impact_record) {}
    ~CImpactVehicleList();
    CImpactVehicleList(const CImpactVehicleList&) = delete;
    CImpactVehicleList& operator=(const CImpactVehicleList&) = delete;

    // Appends the vehicle when its factor is at least the gathering threshold
    // (Damage_MinPlaneDistanceFactorWorthProcessing). True when it was appended.
    bool Add(CVehicle* vehicle, float factor);
    std::vector<ImpactVehicleEntry> Entries() const;
    std::size_t Size() const;
    // The storage the entries hold (0 for a list that never received an entry or was released).
    std::size_t Capacity() const;

    // The impact the entries were gathered for: set by the half-space gathering; the segment gathering
    // keeps it in its query.
    const ImpactRecord* impact = nullptr;

private:
    friend void ImpactDamage_Apply(CImpactVehicleList* list, const ImpactRecord& impact);
    mutable qvMutex m_lock;
    std::vector<ImpactVehicleEntry> m_entries QV_GUARDED_BY(m_lock);
};

struct CImpactSegmentQuery {
    explicit CImpactSegmentQuery(const ImpactRecord& record)
        : start(record.secondPoint), end(record.point), impact(&record) {}
    qvV3 start{};
    qvV3 end{};
    std::uint8_t flag = 1;
    const ImpactRecord* impact = nullptr;
    CImpactVehicleList list;
};

struct CVehicleBoundsGather {
    explicit CVehicleBoundsGather(bool include_all) : includeAll(include_all) {}
    ~CVehicleBoundsGather();
    CVehicleBoundsGather(const CVehicleBoundsGather&) = delete;
    CVehicleBoundsGather& operator=(const CVehicleBoundsGather&) = delete;
    bool includeAll = false;
    qvV3 minimum{kImpactBoundsStart, kImpactBoundsStart, kImpactBoundsStart};
    qvV3 maximum{-kImpactBoundsStart, -kImpactBoundsStart, -kImpactBoundsStart};
    float value = 0.0f;  // the gathered vehicles' structure totals
    std::vector<CVehicle*> vehicles;
};

// The combined box of the vehicles at the last gathering that changed it, and the value gathered then.
struct VehicleBoundsTracker {
    qvBox box{};
    float value = 0.0f;
};

// The vehicle's box in the world (its body's collision box carried by the body's world matrix, taken
// afresh so it is never stale); false for a vehicle without a body.
bool ImpactDamage_VehicleWorldBox(CVehicle* vehicle, qvBox* box);
// min(1, 1 - (max(0, h) - near) / (far - near)), h the smallest signed distance of the box's corners from
// the impact plane; near and far are the damage's distances for the largest and the smallest impact.
float ImpactDamage_ProximityFactor(const qvBox& box, const ImpactRecord& impact);
// The box reaches the volume side of every plane of the impact's volume (a volume without planes reaches
// nothing).
bool ImpactDamage_BoxInVolume(const qvBox& box, const ImpactRecord& impact);
// The record rebuilt as a half-space impact: the plane through the impact point, closed on four sides by a
// square of half side Damage_FakedCollisionSize around it; flagged, so that it always reaches the damage
// step.
ImpactRecord ImpactDamage_HalfSpaceForm(const ImpactRecord& impact);

// Gathers the race's vehicles the half-space impact reaches, then the damage step (or the retry).
void ImpactDamage_GatherHalfSpace(const ImpactRecord& impact);
// The same for a segment impact: the vehicles whose box the segment passes through.
void ImpactDamage_GatherSegment(const ImpactRecord& impact);
// The damage step: every gathered vehicle (under the list's lock) gets the impact as a faked collision of
// force x its factor, queued on its damage frame.
void ImpactDamage_Apply(CImpactVehicleList* list, const ImpactRecord& impact);

// Files an impact for the next processing; ignored while damage is disabled.
void ImpactDamage_Queue(const ImpactRecord& impact);
// The frame's pending impacts, in filing order: the force clamped to kDamageMaxCrushForce, then each gathered
// by its shape kind. The list is emptied. Run before the vehicles' damage frames, so that the collisions it
// queues are crushed in the same frame.
void ImpactDamage_ProcessPending();
std::size_t ImpactDamage_PendingCount();
void ImpactDamage_ClearPending();

// Collects the race's vehicles (every one when all_vehicles, else those with collisions queued this frame)
// and their combined box; the tracker takes the box when it changed. Returns the gathered value less the
// tracker's previous one, or -1 when no vehicle was gathered.
float VehicleBounds_Gather(bool all_vehicles, VehicleBoundsTracker* tracker);
