// The vehicles a pending impact reaches, their proximity factors, the half-space retry and the bounds
// gathering (ImpactGathering.h).
#include "game/vehicles/damage/ImpactGathering.h"

#include <algorithm>
#include <cmath>

#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/VehicleCollision.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// Filed by the game-update thread and processed by it, once a frame.
std::vector<ImpactRecord> g_pending;

qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
qvV3 Scaled(const qvV3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

// A zero vector comes back as zero instead of being divided by its length.
qvV3 Unit(const qvV3& v) {
    const float length = std::sqrt(Dot(v, v));
    return length > 0.0f ? Scaled(v, 1.0f / length) : qvV3{};
}

qvV3 Cross(const qvV3& a, const qvV3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The smallest signed distance of the box's eight corners from the plane.
float Nearest(const qvBox& box, const qvV3& normal, float offset) {
    float lo = 0.0f, hi = 0.0f;
    Box_PlaneRange(box, normal, offset, &lo, &hi);
    return lo;
}

// Vehicles an impact never reaches: those without a body in the world.
bool Reachable(CVehicle* vehicle) { return vehicle && Vehicle_Car(vehicle)->GetBody(); }

// The race's vehicles, in the race's order.
template <typename Visit>
void ForEachRaceVehicle(Visit visit) {
    // Without a race nothing is visited, and empty places are skipped, so a visitor never receives
    // null.
    IVehicleRace* race = Vehicles_GetRace();
    if (!race) return;
    const int count = race->GetVehicleCount();
    for (int i = 0; i < count; ++i) {
        if (CVehicle* vehicle = race->GetVehicle(i)) visit(vehicle);
    }
}

// The damage step, or the retry in half-space form: a list that reached a vehicle, or a flagged impact,
// is applied; anything else is gathered once more, flagged, so the retry always ends here.
void ApplyOrRetry(CImpactVehicleList* list, const ImpactRecord& impact) {
    // Size gives its lock back before Apply takes the same one. An unflagged impact that reached
    // nobody goes round once more: the half-space form sets forced, so the second pass takes this
    // branch even with an empty list.
    if (list->Size() > 0 || impact.forced) {
        ImpactDamage_Apply(list, impact);
        return;
    }
    ImpactDamage_GatherHalfSpace(ImpactDamage_HalfSpaceForm(impact));
}

}  // namespace

// Clearing would keep the capacity; the swap hands the storage to an empty temporary, which frees
// it at the end of the statement.
void qv_EntryList_Release(std::vector<ImpactVehicleEntry>* list) { std::vector<ImpactVehicleEntry>().swap(*list); }

CImpactVehicleList::~CImpactVehicleList() {
    qvLockGuard<qvMutex> hold(m_lock);
    qv_EntryList_Release(&m_entries);
}

bool CImpactVehicleList::Add(CVehicle* vehicle, float factor) {
    // The threshold is tested before locking, so a dropped vehicle never waits for the lock.
    if (!PlaneParts_IsWorth(factor)) return false;
    qvLockGuard<qvMutex> hold(m_lock);
    m_entries.push_back({vehicle, factor});
    return true;
}

// The copy is made under the lock, so a caller can walk it while other threads append; entries
// added later are missing from it.
std::vector<ImpactVehicleEntry> CImpactVehicleList::Entries() const {
    qvLockGuard<qvMutex> hold(m_lock);
    return m_entries;
}

std::size_t CImpactVehicleList::Size() const {
    qvLockGuard<qvMutex> hold(m_lock);
    return m_entries.size();
}

std::size_t CImpactVehicleList::Capacity() const {
    qvLockGuard<qvMutex> hold(m_lock);
    return m_entries.capacity();
}

CVehicleBoundsGather::~CVehicleBoundsGather() { std::vector<CVehicle*>().swap(vehicles); }

bool ImpactDamage_VehicleWorldBox(CVehicle* vehicle, qvBox* box) {
    QV_ASSERT_MSG(box, "ImpactDamage_VehicleWorldBox needs its box");
    const qvPhysicsObject* body = vehicle ? Vehicle_Car(vehicle)->GetBody() : nullptr;
    if (!body) return false;
    const qvBox& local = body->collisionBox;
    // The box starts inside out so that the first corner sets both ends. This holds for positions
    // within kImpactBoundsStart of the origin on each axis.
    qvBox world{{kImpactBoundsStart, kImpactBoundsStart, kImpactBoundsStart},
                {-kImpactBoundsStart, -kImpactBoundsStart, -kImpactBoundsStart}};
    // All eight corners are needed because the body may be turned. A box 2 by 4 turned by 45
    // degrees reaches about 2.12 from its centre, but its min and max corners alone would give
    // about 0.71 on one axis. The bits of the index pick the ends: corner 5 is max x, min y, max
    // z.
    for (int corner = 0; corner < 8; ++corner) {
        const qvV3 c{(corner & 1) ? local.max.x : local.min.x, (corner & 2) ? local.max.y : local.min.y,
                     (corner & 4) ? local.max.z : local.min.z};
        qvV3 w{};
        qv_V3_MulM34To(&w, c, body->worldMatrix);
        world.min = {std::min(world.min.x, w.x), std::min(world.min.y, w.y), std::min(world.min.z, w.z)};
        world.max = {std::max(world.max.x, w.x), std::max(world.max.y, w.y), std::max(world.max.z, w.z)};
    }
    *box = world;
    return true;
}

float ImpactDamage_ProximityFactor(const qvBox& box, const ImpactRecord& impact) {
    const CGameParameters* game = GameParameters_Current();
    if (!game) return 0.0f;  // outside a game nothing is damaged
    const float near = game->Damage_DistanceFromCollisionPlaneForMaxImpact;
    const float far = game->Damage_DistanceFromCollisionPlaneForMinImpact;
    // A box that touches the plane or lies behind it counts as distance 0, however deep it is.
    const float h = std::max(0.0f, Nearest(box, impact.normal, impact.distance));
    // Equal distances would divide by zero: the impact then reaches fully up to the distance, not beyond.
    if (near == far) return h <= near ? 1.0f : 0.0f;
    // With near 1 and far 5, a box at 3 gets 0.5 and one at 5 gets 0; at 0 the formula gives 1.25,
    // which is capped to 1. Beyond far the value turns negative and is left to the threshold test
    // in Add.
    return std::min(1.0f, 1.0f - (h - near) / (far - near));
}

bool ImpactDamage_BoxInVolume(const qvBox& box, const ImpactRecord& impact) {
    // A half-space impact filed without planes reaches nobody here, so its gathering goes on to
    // the retry, whose form has five planes.
    if (impact.planeCount <= 0) return false;
    const int count = std::min(impact.planeCount, kImpactMaxVolumePlanes);
    for (int i = 0; i < count; ++i) {
        const ImpactPlane& plane = impact.volume[static_cast<std::size_t>(i)];
        // One plane with the whole box in front of it is enough to reject. The planes are tested
        // one by one, so a box just past an edge of the volume can still pass.
        if (Nearest(box, plane.normal, plane.offset) > 0.0f) return false;
    }
    return true;
}

ImpactRecord ImpactDamage_HalfSpaceForm(const ImpactRecord& impact) {
    ImpactRecord form = impact;
    form.shapeKind = kImpactShape_HalfSpace;
    form.forced = 1;
    const qvV3 n = Unit(impact.normal);
    form.normal = n;
    // The offset is derived again from the impact point, so the plane passes through that point
    // whatever distance the filed record carried.
    form.distance = Dot(n, impact.point);
    const CGameParameters* game = GameParameters_Current();
    const float size = game ? game->Damage_FakedCollisionSize : 0.0f;
    // Two directions across the normal: the axis least along it, crossed twice.
    const qvV3 seed = std::fabs(n.x) < 0.5f ? qvV3{1, 0, 0} : (std::fabs(n.y) < 0.5f ? qvV3{0, 1, 0} : qvV3{0, 0, 1});
    // For a unit normal the seed is never parallel to it: z is chosen only when x and y are both
    // at least 0.5 in size, which leaves z at most about 0.71. The cross product therefore has a
    // length to normalise.
    const qvV3 a = Unit(Cross(seed, n));
    // The normal and a are perpendicular unit vectors, so b already has length 1.
    const qvV3 b = Cross(n, a);
    form.planeCount = 5;
    form.volume[0] = {n, form.distance};
    const qvV3 sides[4] = {a, Scaled(a, -1.0f), b, Scaled(b, -1.0f)};
    for (int i = 0; i < 4; ++i) {
        // Each side plane lies size beyond the impact point. With the point at x = 10 and size 2,
        // the side facing +x gets offset 12 and the one facing -x gets -8, which keeps x between 8
        // and 12.
        form.volume[static_cast<std::size_t>(i + 1)] = {sides[i], Dot(sides[i], impact.point) + size};
    }
    return form;
}

void ImpactDamage_GatherHalfSpace(const ImpactRecord& impact) {
    CImpactVehicleList list(&impact);
    ForEachRaceVehicle([&](CVehicle* vehicle) {
        qvBox box{};
        if (!Reachable(vehicle) || !ImpactDamage_VehicleWorldBox(vehicle, &box)) return;
        if (!ImpactDamage_BoxInVolume(box, impact)) return;
        // In the rebuilt form the first volume plane is the impact plane, so a box that passed the
        // volume test has distance 0 and, with 0 <= near < far, factor 1.
        list.Add(vehicle, ImpactDamage_ProximityFactor(box, impact));
    });
    ApplyOrRetry(&list, impact);
}

void ImpactDamage_GatherSegment(const ImpactRecord& impact) {
    CImpactSegmentQuery query(impact);
    ForEachRaceVehicle([&](CVehicle* vehicle) {
        qvBox box{};
        if (!Reachable(vehicle) || !ImpactDamage_VehicleWorldBox(vehicle, &box)) return;
        // The volume planes play no part here; the segment selects the vehicles, and the distance
        // from the impact plane still sets their factor.
        if (!qv_Segment_IntersectsBox(box, query.start, query.end)) return;
        query.list.Add(vehicle, ImpactDamage_ProximityFactor(box, impact));
    });
    ApplyOrRetry(&query.list, *query.impact);
}

void ImpactDamage_Apply(CImpactVehicleList* list, const ImpactRecord& impact) {
    QV_ASSERT_MSG(list, "ImpactDamage_Apply needs its list");
    // The lock is held through the whole loop, queueing included, so appends from other threads
    // wait until the last entry is done.
    qvLockGuard<qvMutex> hold(list->m_lock);
    for (const ImpactVehicleEntry& entry : list->m_entries) {
        CVehicle* vehicle = entry.vehicle;
        qvPhysicsObject* body = vehicle ? Vehicle_Car(vehicle)->GetBody() : nullptr;
        if (!body) continue;
        // The impact in the vehicle body's frame: its point, and the push into the vehicle (against the
        // plane's normal).
        const qvM34& world = body->worldMatrix;
        const qvV3 origin{world.m[3][0], world.m[3][1], world.m[3][2]};
        qvV3 point{}, push{};
        // The transposed rotation undoes the body's turn but not its position, so the origin has
        // to be subtracted first. With an unturned body at x = 10, an impact at x = 12 becomes x =
        // 2.
        qv_V3_MulM34RotationTransposedTo(&point, Sub(impact.point, origin), world);
        // A direction has no position, so only the rotation is undone.
        qv_V3_MulM34RotationTransposedTo(&push, Scaled(impact.normal, -1.0f), world);
        VehicleCollisionReport report;
        report.selfBody = body;
        report.force = impact.force * entry.factor;
        report.normal = push;
        // The report borrows the loop's local point and must not be kept past this iteration.
        report.points = &point;
        report.count = 1;
        VehicleCollisionRecord single;
        if (!VehicleCollision_Init(&single, nullptr, report)) continue;
        // Both vehicles are set before the patch is faked, because that call takes this record as
        // its input.
        single.selfVehicle = vehicle;
        single.otherVehicle = impact.vehicle;
        VehicleCollisionRecord record;
        VehicleCollision_FakePatch(&record, single);
        // Pending impacts arrive already clamped and with a factor of at most 1; the limit here
        // also covers a direct call with a larger force.
        record.crushForce = std::min(impact.force * entry.factor, kDamageMaxCrushForce);
        record.generalCrushForceFactor = 1.0f;
        VehicleDamage_QueueCollision(VehicleDamage_Of(vehicle), record);
    }
}

// Damage is checked at filing only, so disabling it later does not empty the list. The record is
// copied but its vehicle pointer is not owned: that vehicle has to live until the impact is
// processed.
void ImpactDamage_Queue(const ImpactRecord& impact) {
    if (Damage_IsDisabled()) return;
    g_pending.push_back(impact);
}

void ImpactDamage_ProcessPending() {
    if (g_pending.empty()) return;
    // Gathering may file further impacts (a vehicle's damage reacting); they wait for the next frame.
    std::vector<ImpactRecord> pending;
    // The loop walks a separate list because an append to the vector being walked could move its
    // elements and leave the reference dangling.
    pending.swap(g_pending);
    for (ImpactRecord& impact : pending) {
        // Clamping the record itself means the half-space form, copied from it, carries the
        // limited force too.
        impact.force = std::min(impact.force, kDamageMaxCrushForce);
        // Any shape kind other than the segment is handled as a half-space.
        if (impact.shapeKind == kImpactShape_Segment) ImpactDamage_GatherSegment(impact);
        else ImpactDamage_GatherHalfSpace(impact);
    }
}

std::size_t ImpactDamage_PendingCount() { return g_pending.size(); }

void ImpactDamage_ClearPending() { std::vector<ImpactRecord>().swap(g_pending); }

float VehicleBounds_Gather(bool all_vehicles, VehicleBoundsTracker* tracker) {
    QV_ASSERT_MSG(tracker, "VehicleBounds_Gather needs its tracker");
    CVehicleBoundsGather gather(all_vehicles);
    ForEachRaceVehicle([&](CVehicle* vehicle) {
        if (!gather.includeAll && Vehicle_Car(vehicle)->GetDamageObject().collisions.empty()) return;
        qvBox box{};
        // A vehicle without a body adds neither to the box nor to the value.
        if (!ImpactDamage_VehicleWorldBox(vehicle, &box)) return;
        gather.vehicles.push_back(vehicle);
        gather.minimum = {std::min(gather.minimum.x, box.min.x), std::min(gather.minimum.y, box.min.y),
                          std::min(gather.minimum.z, box.min.z)};
        gather.maximum = {std::max(gather.maximum.x, box.max.x), std::max(gather.maximum.y, box.max.y),
                          std::max(gather.maximum.z, box.max.z)};
        gather.value += Vehicle_Car(vehicle)->GetDamageObject().lastStructureTotal;
    });
    // The tracker is left alone here, so the next successful gathering is compared with the last
    // one that found vehicles.
    if (gather.vehicles.empty()) return -1.0f;
    const qvBox combined{gather.minimum, gather.maximum};
    const bool same = combined.min.x == tracker->box.min.x && combined.min.y == tracker->box.min.y &&
                      combined.min.z == tracker->box.min.z && combined.max.x == tracker->box.max.x &&
                      combined.max.y == tracker->box.max.y && combined.max.z == tracker->box.max.z;
    if (!same) tracker->box = combined;
    // With 500 in the tracker and 530 gathered, the result is 30 and the tracker moves to 530.
    // When only vehicles with collisions are gathered, the set can change between calls, and the
    // difference then includes the totals of those that joined or left.
    const float result = gather.value - tracker->value;
    tracker->value = gather.value;
    return result;
}
