// The vehicle's damage frame: the collision queue, the whole-body decision, the per-frame update, the
// crumple budget, the plane part list and the parts a collision reaches.
#include "game/vehicles/damage/VehicleDamage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CCaterpillarTracks.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/VehicleDamageLog.h"
#include "game/vehicles/damage/VehicleSplit.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCollisionShapeTracker.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/shape/PartCrumple.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/structure/model/PartTree.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr int kDamageLabelSize = 256;
thread_local char t_damageLabel[kDamageLabelSize] = {};

// "damage N": written every step of every car, so without the formatted printer's set-up.
void SetDamageLabel(int part_count) {
    constexpr char kPrefix[] = "damage ";
    std::memcpy(t_damageLabel, kPrefix, sizeof kPrefix - 1);
    char* const end = t_damageLabel + kDamageLabelSize - 1;
    *std::to_chars(t_damageLabel + sizeof kPrefix - 1, end, part_count).ptr = '\0';
}

float Axis(const qvV3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
void SetAxis(qvV3* v, int axis, float value) { (axis == 0 ? v->x : (axis == 1 ? v->y : v->z)) = value; }
qvV3 UnitAxis(int axis) {
    qvV3 u{};
    SetAxis(&u, axis, 1.0f);
    return u;
}

// The damage object a record crushes: its self vehicle's (every vehicle is its own damage object).
CCollisionManager* DamageOf(const VehicleCollisionRecord& record, CCollisionManager* fallback) {
    return record.selfVehicle ? VehicleDamage_Of(record.selfVehicle) : fallback;
}

// One draw of the car structure record's generator, seeded afresh when its time is not now.
std::uint32_t StructureDraw(CCarStructure* structure) {
    if (structure->seedTime != qv_Time_GetMechanicsMs()) structure->RefreshSeed();
    return qv_Random_Step(&structure->seed);
}

// A part that has left the car, or belongs to the other half of a split car, is never reached.
bool Unreachable(CVehiclePart* part) {
    CVehiclePart* detached = nullptr;
    return part->detached || part->split.state == kPartSplitState_OtherVehicle ||
           VehiclePart_FindDetachedAncestor(part, &detached);
}

}  // namespace

// ---- Plane part list ----------------------------------------------------------------------------------------

float PlaneParts_Closeness(CVehiclePart* part, const qvV3& normal, float offset) {
    float h = 0.0f, highest = 0.0f;
    Box_PlaneRange(VehiclePart_GetCarBounds(part), normal, offset, &h, &highest);
    const CGameParameters* parameters = GameParameters_Current();
    if (!parameters) return {};  // outside a game nothing is damaged
    const CGameParameters& game = *parameters;
    const float dmax = game.Damage_DistanceFromCollisionPlaneForMaxImpact;
    const float dmin = game.Damage_DistanceFromCollisionPlaneForMinImpact;
    const float distance = std::max(h, 0.0f);
    // Equal distances would divide by zero: the plane then reaches fully up to the distance, not beyond.
    if (dmin == dmax) return distance <= dmax ? 1.0f : 0.0f;
    return std::min(1.0f, 1.0f - (distance - dmax) / (dmin - dmax));
}

bool PlaneParts_IsWorth(float closeness) {
    const CGameParameters* game = GameParameters_Current();
    return !game || closeness >= game->Damage_MinPlaneDistanceFactorWorthProcessing;
}

void PlanePartList::Add(CVehiclePart* part, const VehicleCollisionRecord& record) {
    const float closeness = PlaneParts_Closeness(part, record.contactNormal, record.contactPlaneOffset);
    if (!PlaneParts_IsWorth(closeness)) return;
    qvLockGuard<qvMutex> hold(m_lock);
    m_entries.push_back({part, closeness});
}

std::vector<PlanePartEntry> PlanePartList::Entries() const {
    qvLockGuard<qvMutex> hold(m_lock);
    return m_entries;
}

std::size_t PlanePartList::Size() const {
    qvLockGuard<qvMutex> hold(m_lock);
    return m_entries.size();
}

void PartList_RefreshFrames(const std::vector<CVehiclePart*>& parts) {
    for (CVehiclePart* part : parts) VehiclePart_GetInverseWorldMatrix(part);
}

void PlaneParts_CrushAll(PlanePartList* list, const VehicleCollisionRecord& record, CCarStructure* structure) {
    QV_ASSERT_MSG(list, "PlaneParts_CrushAll needs its list");
    const std::vector<PlanePartEntry> entries = list->Entries();
    {
        qvLockGuard<qvMutex> hold(list->m_lock);
        for (const PlanePartEntry& entry : entries) {
            if (entry.part->IsSolid() && entry.part->HasWelds()) VehiclePart_PushWeldChain(entry.part, record);
        }
    }
    const auto crush_one = [&record](CVehiclePart* part) {
        if (!part->crumpleModel || part->IsSolid() || Unreachable(part)) return;
        part->crumpleModel->CrushFromCollision(record, part, 1.0f);
    };
    QV::TaskGroup* group = structure ? structure->GetTaskGroup() : nullptr;
    if (Damage_IsMultiThreaded() && group) {
        for (const PlanePartEntry& entry : entries) VehiclePart_GetInverseWorldMatrix(entry.part);
        for (const PlanePartEntry& entry : entries) {
            CVehiclePart* part = entry.part;
            group->Submit([crush_one, part]() { crush_one(part); }, "PlaneParts_CrushOne");
        }
        group->Wait(QV::TaskGroup::kWaitRunQueued);
        return;
    }
    for (const PlanePartEntry& entry : entries) crush_one(entry.part);
}

std::int32_t VehiclePart_TestSegment(CVehiclePart* part, void* user) {
    auto* query = static_cast<PartSegmentQuery*>(user);
    if (Unreachable(part)) return 0;
    // A part swinging on its joint is a body of its own in the world: the segment meets that body's shape.
    // Shut on its hinge it is met at its place on the car.
    const qvPhysicsObject* own = part->lump ? part->lump->physicsObject : nullptr;
    const bool swinging = VehiclePart_IsJointed(part) && own && own->world && own->shape;
    const qvBox& box = swinging ? own->shape->bounds : VehiclePart_GetCarBounds(part);
    qvRay ray{query->start, DamageV3_Sub(query->end, query->start), false};
    float t = 0.0f;
    qvV3 point{};
    if (qv_Ray_IntersectBox(box, ray, &t, &point, nullptr) == 0) return 0;
    qvLockGuard<qvMutex> hold(query->lock);
    if (t > query->best) return 0;
    query->best = t;
    query->part = part;
    query->trackItem = nullptr;
    query->hit = point;
    return 0;
}

// ---- Parts reached by a collision ---------------------------------------------------------------------------

namespace {

const PartList* CrumplePartList(CCollisionManager* damage) {
    const PartList& list = damage->structure.partLists[0];
    return list.built ? &list : nullptr;
}

// Either the list reached a part, or the record is faked: crush; otherwise fake the patch and try again.
void CrushOrFake(CCollisionManager* damage, PlanePartList* list, const VehicleCollisionRecord& record) {
    if (list->Size() > 0 || record.faked) {
        PlaneParts_CrushAll(list, record, &damage->structure);
        return;
    }
    VehicleCollisionRecord faked;
    VehicleCollision_FakePatch(&faked, record);
    faked.faked = 1;
    VehicleDamage_PatchCrush(damage, faked);
}

// The car split test on one of the frame's big impacts, on the vehicle it hit.
bool SplitAnswers(const VehicleCollisionRecord& record) {
    CVehicle* vehicle = record.selfVehicle;
    return vehicle && VehicleSplit_TestImpact(VehicleSplit_Of(vehicle), vehicle, record);
}

}  // namespace

std::int32_t VehiclePart_PatchTest(CVehiclePart* part, PlanePartList* list, const VehicleCollisionRecord& record) {
    QV_ASSERT_MSG(list, "VehiclePart_PatchTest needs its list");
    if (part->detached || part->split.state == kPartSplitState_OtherVehicle) return 0;
    const qvBox& box = VehiclePart_GetScaledCarBounds(part);
    for (int e = 0; e < record.edgeCount && e < kVehicleCollisionMaxPoints; ++e) {
        const VehicleCollisionEdge& edge = record.edges[static_cast<std::size_t>(e)];
        float lo = 0.0f, hi = 0.0f, lo1 = 0.0f, hi1 = 0.0f, lo2 = 0.0f, hi2 = 0.0f;
        Box_PlaneRange(box, edge.sideNormal, edge.sideOffset, &lo, &hi);
        Box_PlaneRange(box, edge.direction, edge.directionOffset, &lo1, &hi1);
        Box_PlaneRange(box, edge.backDirection, edge.backOffset, &lo2, &hi2);
        if (lo <= 0.0f && hi >= 0.0f && lo1 <= 0.0f && lo2 <= 0.0f) {
            list->Add(part, record);
            return 0;
        }
    }
    if (record.edgeCount <= 2) return 0;
    // Inside the outline: the box reaches the inner side of every edge's side plane.
    for (int e = 0; e < record.edgeCount && e < kVehicleCollisionMaxPoints; ++e) {
        const VehicleCollisionEdge& edge = record.edges[static_cast<std::size_t>(e)];
        float lo = 0.0f, hi = 0.0f;
        Box_PlaneRange(box, edge.sideNormal, edge.sideOffset, &lo, &hi);
        if (lo > 0.0f) return 0;
    }
    list->Add(part, record);
    return 0;
}

std::int32_t VehiclePart_RayTest(CVehiclePart* part, PlanePartList* list, const VehicleCollisionRecord& record,
                                 const qvRay& ray) {
    if (part->detached || part->split.state == kPartSplitState_OtherVehicle) return 0;
    if (qv_Ray_IntersectBox(VehiclePart_GetCarBounds(part), ray, nullptr, nullptr, nullptr) != 0) {
        list->Add(part, record);
    }
    return 0;
}

void VehicleDamage_CrushRecord(CCollisionManager* damage, const VehicleCollisionRecord& record) {
    if (record.pointCount == 1) VehicleDamage_PointCrush(damage, record);
    else VehicleDamage_PatchCrush(damage, record);
}

void VehicleDamage_PatchCrush(CCollisionManager* damage, const VehicleCollisionRecord& record) {
    const PartList* parts = CrumplePartList(damage);
    if (!parts) return;  // a vehicle without a crumple part list crushes nothing
    PlanePartList list;
    for (CVehiclePart* part : parts->parts) VehiclePart_PatchTest(part, &list, record);
    CrushOrFake(damage, &list, record);
}

void VehicleDamage_PointCrush(CCollisionManager* damage, const VehicleCollisionRecord& record) {
    const PartList* parts = CrumplePartList(damage);
    if (!parts) return;
    PlanePartList list;
    const qvRay ray{record.patchPoints[0], record.reportNormal, true};
    for (CVehiclePart* part : parts->parts) VehiclePart_RayTest(part, &list, record, ray);
    CrushOrFake(damage, &list, record);
}

void VehicleDamage_FindOffensiveItem(CCollisionManager* damage, const VehicleCollisionRecord& report, int slot,
                                     std::vector<void*>* items) {
    QV_ASSERT_MSG(items, "VehicleDamage_FindOffensiveItem needs its items");
    items->clear();
    if (!report.otherBody || !report.selfBody) return;
    // The report's normal from the reporting body's frame into the world, then into this vehicle's body
    // (the other body of the report) and turned round: from the contact into this vehicle.
    const qvM34& self = report.selfBody->worldMatrix;
    const qvM34& other = report.otherBody->worldMatrix;
    qvV3 world{}, local{};
    qv_V3_MulM34RotationTo(&world, report.reportNormal, self);
    qv_V3_MulM34RotationTransposedTo(&local, world, other);
    PartSegmentQuery query;
    query.start = report.otherContactCentre;
    query.end = DamageV3_Sub(query.start, local);
    // left out(game/vehicles): the caterpillar track system's wheels tested with the query; no text says what
    // a track wheel tests against it.
    if (const PartList* parts = CrumplePartList(damage)) {
        for (CVehiclePart* part : parts->parts) VehiclePart_TestSegment(part, &query);
    }
    if (query.part && query.best < 1.0f) {
        const auto& weapons = query.part->weapons;
        if (slot >= 0 && static_cast<std::size_t>(slot) < weapons.size() && weapons[static_cast<std::size_t>(slot)]) {
            items->push_back(weapons[static_cast<std::size_t>(slot)]);
        }
    } else if (query.trackItem && query.best < 1.0f) {
        items->push_back(query.trackItem);
    }
}

// ---- The queue and the frame --------------------------------------------------------------------------------

void VehicleDamage_QueueCollision(CCollisionManager* damage, const VehicleCollisionRecord& record) {
    if (Damage_IsDisabled()) return;
    if (damage->collisions.empty()) VehicleDamage_ResetPartFlags(damage);
    damage->collisions.push_back(record);
}

void VehicleDamage_DispatchCollision(VehicleCollisionRecord record) {
    record.crushForce = std::min(record.crushForce, kDamageMaxCrushForce);
    if (!record.selfVehicle) return;
    VehicleDamage_CrushRecord(VehicleDamage_Of(record.selfVehicle), record);
}

void VehicleDamage_ProcessCollisions(CCollisionManager* damage, CVehicle* vehicle) {
    QV_ASSERT_MSG(damage, "VehicleDamage_ProcessCollisions needs its damage");
    if (damage->collisions.empty()) return;
    damage->inProgress = 0;
    VehicleDamage_WholeBodyDeformation(damage, vehicle);
    for (VehicleCollisionRecord& record : damage->collisions) {
        record.crushForce = std::min(record.crushForce, kDamageMaxCrushForce);
        VehicleDamage_CrushRecord(DamageOf(record, damage), record);
    }
    // The systems are evaluated again after a crush, in a re-run step as in its first run.
    if (Damage_RunsStep() && vehicle) {
        if (CSystemsDamage* systems = Vehicle_Car(vehicle)->GetSystemsDamage()) systems->evaluated = 0;
    }
}

WholeBodyDecision VehicleDamage_DecideWholeBody(CCollisionManager* damage, CVehicle* vehicle) {
    WholeBodyDecision decision;
    const CGameParameters* parameters = GameParameters_Current();
    if (!parameters) return {};  // outside a game nothing is damaged
    const CGameParameters& game = *parameters;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (now - damage->lastDamageTime <= kDamageFrameMs * game.Damage_GetMinFramesBetweenWBD) return decision;
    const VehicleCollisionRecord* big = nullptr;     // B
    const VehicleCollisionRecord* second = nullptr;  // S
    float sum_force = 0.0f;
    qvV3 sum_normal{};
    int count = 0;
    for (const VehicleCollisionRecord& record : damage->collisions) {
        if (!VehicleCollision_IsBigImpact(record)) continue;
        ++count;
        if (!big || record.crushForce > big->crushForce) {
            second = big;
            big = &record;
        } else if (!second || record.crushForce > second->crushForce) {
            second = &record;
        }
        sum_force += record.crushForce;
        qv_V3_AddScaled(&sum_normal, record.reportNormal, record.crushForce);
    }
    if (!big || !big->selfVehicle) return decision;
    const VehicleCollisionRecord& b = *big;
    const float threshold = game.Damage_WholeBodyDeformationThreshold;

    // The vehicle's model box (the vehicle is its own damage object; a test may hand the object alone).
    CCarStructure& structure = vehicle ? Vehicle_Car(vehicle)->GetStructure() : damage->structure;
    const qvBox box = structure.rootBox;
    const qvV3 e = DamageV3_Sub(box.max, box.min);
    const float emax = std::max(e.x, std::max(e.y, e.z));
    const float diagonal2 = e.x * e.x + e.y * e.y + e.z * e.z - emax * emax;
    // A flat or empty model box would put the deformation at positions that are not numbers.
    if (!(e.x > 0.0f) || !(e.y > 0.0f) || !(e.z > 0.0f) || !(diagonal2 > 0.0f)) return decision;
    decision.record = big;
    decision.box = box;
    decision.summedForce = sum_force;
    const float m = qv_V3_Length(DamageV3_Scaled(sum_normal, 1.0f / static_cast<float>(count)));
    const qvV3 a{std::fabs(b.reportNormal.x), std::fabs(b.reportNormal.y), std::fabs(b.reportNormal.z)};
    const qvV3 d = DamageV3_Sub(b.maximum, b.minimum);
    const float t = std::fabs(qv_V3_Dot(b.reportNormal, e)) / emax;

    // N the dominant axis of the normal; A and L the other two.
    int axis_n = 1, axis_a = 0, axis_l = 0;
    if ((a.z > a.x && a.x > a.y) || (a.z > a.y && a.y >= a.x)) {
        axis_n = 2;
        axis_a = e.x > e.y ? 1 : 0;
        axis_l = e.x > e.y ? 0 : 1;
    } else if (a.x > a.y && a.x >= a.z) {
        axis_n = 0;
        axis_a = e.z > e.y ? 2 : 1;
        axis_l = e.z > e.y ? 1 : 2;
    } else {
        axis_n = 1;
        axis_a = e.x > e.z ? 0 : 2;
        axis_l = e.x > e.z ? 2 : 0;
    }
    // The random choice: an auxiliary banana, or a progressive concertina.
    const auto random_choice = [&]() {
        const std::uint32_t r = StructureDraw(&structure);
        if (static_cast<std::int64_t>(game.Damage_PercentageChanceOfBananaNotConcertina * 32767.0f) >
            static_cast<std::int64_t>(r) * 100) {
            // The neutral width is drawn (every peer's generator advances alike) but the request takes none.
            (void)StructureDraw(&structure);
            decision.request = WholeBodyRequest::AuxBanana;
            decision.axisL = axis_l;
            decision.axisA = axis_n;
        } else {
            decision.request = WholeBodyRequest::ProgressiveConcertina;
        }
        return decision;
    };
    const auto none = [&]() {
        decision.request = WholeBodyRequest::None;
        return decision;
    };
    const auto split = [&]() {
        decision.split = true;
        return none();
    };

    if (m >= game.Damage_ProportionOfForceToBeConsideredSingleBiggy * sum_force) {
        if (SplitAnswers(b)) return split();
        if (b.crushForce < threshold) return none();
        const float face = Axis(e, axis_a) * Axis(e, axis_l);
        bool banana = false;
        float v = 0.0f;
        if (game.Damage_BananaThicknessThreshold > t) {
            if (b.pointCount == 1) {
                banana = true;
            } else if (b.pointCount == 2) {
                const float spread = qv_V3_Distance(b.patchPoints[0], b.patchPoints[1]) / emax;
                banana = game.Damage_BananaThicknessThreshold > spread;
            } else if (game.Damage_BananaAreaThreshold > b.contactArea / face) {
                const float r = Axis(d, axis_a) / Axis(e, axis_a);
                if (game.Damage_WholeBodyBananaCrossPropThreshold > r) {
                    banana = true;
                    v = r / game.Damage_WholeBodyBananaCrossPropThreshold;
                }
            }
        }
        if (!banana) return random_choice();
        const float pos = (Axis(b.contactCentre, axis_a) - Axis(box.min, axis_a)) / Axis(e, axis_a);
        const float inward = game.Damage_ProportionForInwardsBanana;
        if (inward < pos && pos < 1.0f - inward) {
            decision.request = WholeBodyRequest::Banana;
            decision.axisL = axis_l;
            decision.axisA = axis_a;
            decision.width = v;
            decision.deadZone = 0.5f * Axis(d, axis_a);
            return decision;
        }
        // Near an end: a twist about the axis across the impact.
        const float x = std::min(game.Damage_MaxTwistForce, b.crushForce);
        float angle = game.Damage_MaxTwistForce != 0.0f ? game.Damage_MaxTwistAngle * x / game.Damage_MaxTwistForce : 0.0f;
        qv_V3_CrossTo(&decision.axis, b.reportNormal, UnitAxis(axis_l));
        if ((Axis(b.contactCentre, axis_l) - Axis(box.min, axis_l)) / Axis(e, axis_l) > 0.5f) angle = -angle;
        qvV3 pivot{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
        if (pos > 0.5f) {
            SetAxis(&pivot, axis_a, Axis(box.min, axis_a));
        } else {
            SetAxis(&pivot, axis_a, Axis(box.max, axis_a));
            angle = -angle;
        }
        decision.request = WholeBodyRequest::Twist;
        decision.angle = angle;
        decision.pivot = pivot;
        return decision;
    }

    if (!second) {
        if (b.crushForce < threshold) return none();
        return random_choice();
    }
    const VehicleCollisionRecord& s = *second;
    const float dot = qv_V3_Dot(s.reportNormal, b.reportNormal);
    qvV3 gap = DamageV3_Sub(s.contactCentre, b.contactCentre);
    qv_V3_AddScaled(&gap, b.contactNormal, -qv_V3_Dot(gap, b.contactNormal));
    const float g = qv_V3_Length(gap) / std::sqrt(diagonal2);
    const bool total = dot < -game.Damage_DotForTotalConcertina && g < game.Damage_GapForTotalConcertina;
    // Head-on from both sides: an impact of a body-less or inherited hit may cut the car first.
    if (total && (!b.selfBody || b.attackerInherited)) {
        if (SplitAnswers(b)) return split();
    } else if (total && (!s.selfBody || s.attackerInherited)) {
        if (SplitAnswers(s)) return split();
    }
    if (b.crushForce < threshold) return none();
    if (total) {
        decision.request = WholeBodyRequest::TotalConcertina;
        return decision;
    }
    if (dot < -game.Damage_DotForBanana && t > game.Damage_BananaAuxThicknessThreshold &&
        g < game.Damage_GapForAuxBanana) {
        // A' the largest component of |n|, L' the smallest; ties prefer z, then y.
        decision.axisA = a.z >= a.y && a.z >= a.x ? 2 : (a.y >= a.x ? 1 : 0);
        decision.axisL = a.z <= a.y && a.z <= a.x ? 2 : (a.y <= a.x ? 1 : 0);
        // The neutral width is drawn but not used by the request.
        (void)StructureDraw(&structure);
        decision.request = WholeBodyRequest::AuxBanana;
        return decision;
    }
    decision.request = WholeBodyRequest::TotalConcertina;
    return decision;
}

bool VehicleDamage_RunWholeBody(CCollisionManager* damage, const WholeBodyDecision& decision) {
    if (decision.split) return true;
    if (decision.request == WholeBodyRequest::None || !decision.record) return false;
    const VehicleCollisionRecord& b = *decision.record;
    switch (decision.request) {
        case WholeBodyRequest::TotalConcertina:
            return WholeBody_TotalConcertina(damage, b, decision.box, decision.summedForce, 1.0f);
        case WholeBodyRequest::ProgressiveConcertina:
            WholeBody_ProgressiveConcertina(damage, b, decision.box, decision.summedForce, 1.0f);
            return true;
        case WholeBodyRequest::Banana:
            WholeBody_Banana(damage, b, decision.box, decision.axisL, decision.axisA, decision.width, decision.deadZone,
                             1.0f, decision.summedForce);
            return true;
        case WholeBodyRequest::AuxBanana:
            WholeBody_AuxBanana(damage, b, decision.box, decision.axisL, decision.axisA, decision.summedForce);
            return true;
        case WholeBodyRequest::Twist:
            WholeBody_Twist(damage, decision.angle, decision.axis, decision.pivot, 1.0f);
            return true;
        case WholeBodyRequest::None:
            break;
    }
    return false;
}

bool VehicleDamage_WholeBodyDeformation(CCollisionManager* damage, CVehicle* vehicle) {
    return VehicleDamage_RunWholeBody(damage, VehicleDamage_DecideWholeBody(damage, vehicle));
}

const char* VehicleDamage_ThreadLabel() { return t_damageLabel; }

void VehicleDamage_Update(CVehicle* vehicle, bool skip_collisions) {
    CCollisionManager* damage = VehicleDamage_Of(vehicle);
    SetDamageLabel(damage->structure.partCount);
    const bool replay_safe = Damage_IsReplaySafe();
    // The car's own step: in live play and in the re-run of a rewound step alike, so that the re-run
    // leaves the car as the first run did.
    const bool runs_step = Damage_RunsStep();
    // The network damage log moves on to a new step every 40 ms of mechanics time (not while its own
    // steps are being undone; a re-run step is logged as its first run was).
    if (runs_step && damage->damageLog &&
        qv_Time_GetMechanicsMs() - damage->damageLog->GetTime() >= kDamageLogStepMs) {
        damage->damageLog->Advance();
    }
    if (runs_step) CrumpleBudget_Reset(&damage->crumpleBudget, vehicle);
    if (!skip_collisions) {
        VehicleDamage_ProcessCollisions(damage, vehicle);
        damage->collisions.clear();
    }
    // left out(game/vehicles): the vehicle's after-evaluation step once the systems damage was evaluated; it is
    // named but nothing says what it does.
    VehicleDamage_UpdateStructure(damage, true, true);
    CCarStructure& structure = damage->structure;
    // The part pass: pending weld failures of the welded and jointed parts; the always-jointed parts that
    // stay start hanging on their joints.
    structure.SettleWelds();
    VehicleDamage_FlushRequestQueue(damage);
    bool detached = false;
    for (CVehiclePart* part : structure.partLists[kCarStructureList_PreOrder].parts) {
        if (part->detachRequested && VehiclePart_ProcessDetachRequest(part, true, 0)) detached = true;
    }
    // The caterpillar tracks: broken or back after this frame's damage, and their whine.
    if (CComplicatedWheels* wheels = Vehicle_Car(vehicle)->GetComplicatedWheels()) wheels->GetTracks()->Update();
    if (detached) VehicleDamage_UpdateStructure(damage, true, true);
    else structure.UpdateMovedParts();
    if (runs_step) {
        // A rebuild that is due goes through the mass update, so that the mass box follows the rebuilt shape
        // (the first one runs the one-time physical set-up); otherwise the shape follows the parts as they
        // stand.
        const bool rebuilt = structure.ShapeRebuildDue() && structure.UpdateMassProperties(false);
        const bool active = damage->firstOfPair || VehicleDamage_HitThisStep(damage) || structure.rebuildRequest != 0;
        if (!rebuilt) CarStructure_StepCollisionShape(&structure, vehicle, active);
    }
    if (replay_safe) CrashSounds_Update(&structure.crashSounds);
    if (CSystemsDamage* systems = Vehicle_Car(vehicle)->GetSystemsDamage()) systems->Evaluate();
    // In a networked race the structure's state checksum for this mechanics time.
    // left out(dynamics): unless the network state of the main body is frozen, it is handed to that state;
    // the dynamics' network states keep no per-body record and no text says what one does with the
    // checksum, so the structure keeps it.
    if (Damage_IsNetworkRace()) structure.ComputeStateChecksum(qv_Time_GetMechanicsMs());
    t_damageLabel[0] = '\0';
}

// ---- Deferred requests, budget and log ----------------------------------------------------------------------

void VehicleDamage_AddRequest(CCollisionManager* damage, const DeferredDamageRequest& request) {
    QV_ASSERT_MSG(damage, "VehicleDamage_AddRequest needs its damage");
    damage->requests.push_back(request);
}

void VehicleDamage_FlushRequestQueue(CCollisionManager* damage) {
    QV_ASSERT_MSG(damage, "VehicleDamage_FlushRequestQueue needs its damage");
    // left out(game/vehicles): the vehicle's application of each request: nothing in the game queues one and no
    // text says what the vehicle does with an entry's values, so the queue (always empty) is only emptied.
    damage->requests.clear();
}

void VehicleDamage_ClearRequestQueue(CCollisionManager* damage) { damage->requests.clear(); }

void CrumpleBudget_Reset(std::int32_t* budget, CVehicle* vehicle) {
    QV_ASSERT_MSG(budget, "CrumpleBudget_Reset needs its budget");
    (void)vehicle;
    const IVehicleRace* race = Vehicles_GetRace();
    *budget = race ? race->GetCrumpleBudget() : kVehicleRaceUnlimitedCrumpleBudget;
    // left out(game/vehicles): one less per entry of the main lump's linked list and per further lump of its
    // ring; no text says what that list and ring hold, and the lumps keep neither.
    *budget = std::max(*budget, 0);
}

void VehicleDamage_ResetCrumpleBudget(CVehicle* vehicle) {
    if (Damage_IsReplaySafe()) CrumpleBudget_Reset(&Vehicle_Car(vehicle)->GetDamageObject().crumpleBudget, vehicle);
}

bool CrumpleBudget_Take(std::int32_t* budget) {
    if (*budget <= 0) return false;
    --*budget;
    return true;
}

std::int32_t CrumpleBudget_RecordSize(std::int32_t budget) {
    return budget * static_cast<std::int32_t>(kCrumpleChangeRecordSize) + 4;
}

void DamageLog_Reset(CVehicle* vehicle) {
    if (!Vehicle_Car(vehicle)->GetDamageObject().damageLog) return;
    VehicleDamageLog_Destroy(Vehicle_Car(vehicle)->GetDamageObject().damageLog);
    Vehicle_Car(vehicle)->GetDamageObject().damageLog = VehicleDamageLog_Construct(vehicle);
}

IVehicleDamageLog* VehicleDamage_GetDamageLog(CCollisionManager* damage) { return damage->damageLog.get(); }
