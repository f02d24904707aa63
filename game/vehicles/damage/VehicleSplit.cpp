// Car splitting: the impact test, the split, the twin's activation, the classification of the parts and
// the clipping of the cut crumple models, the deferred split requests, the recorders and their replay.
#include "game/vehicles/damage/VehicleSplit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/files/io/qv_ValueIO.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/race/RaceActivity.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/attachments/CCaterpillarTracks.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/VehicleHitch.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartTree.h"
#include "game/vehicles/structure/welds/PartWelds.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// Miles per hour to metres per second.
constexpr float kMetresPerSecondPerMph = 0.44704f;
// An edge direction shorter than this has no direction: the plane falls back to (0, 0, 1).
constexpr float kEdgeDirectionEpsilon = 1.1920929e-7f;
// The core box a split must cut: the body box shrunk to 80 % about its centre.
constexpr float kCoreShrink = 0.8f;
// An edge's end whose ray along -n meets the core box within this distance does not cut.
constexpr float kEdgeRayReach = 1.0f;
// The sharp edges of a world surface entry: vertices 0-1, 1-2 and 2-0.
constexpr std::uint32_t kSurfaceSharpEdge01 = 0x2;
constexpr std::uint32_t kSurfaceSharpEdge12 = 0x4;
constexpr std::uint32_t kSurfaceSharpEdge20 = 0x8;
// Where a 72-byte world surface entry keeps its flag word and its three vertices (world space).
constexpr std::size_t kSurfaceFlagsOffset = 8;
constexpr std::size_t kSurfaceVerticesOffset = 36;
// The twin's collision set when it joins the world, in a networked race and otherwise.
constexpr std::uint32_t kTwinWorldFlagsLocal = kQvDynActivateFlags;
constexpr std::uint32_t kTwinWorldFlagsNetworked = kTwinWorldFlagsLocal | kQvPhysRecordState;
static_assert(kTwinWorldFlagsLocal == 0x55807 && kTwinWorldFlagsNetworked == 0x5D807);
// The split's crash sound.
constexpr int kSplitSoundCategory = 22;
constexpr int kSplitSoundSubType = 0;
constexpr float kSplitSoundIntensity = 1000.0f;
constexpr std::int32_t kSplitRecordLimitMs = 500000;
constexpr int kSplitTypeCar = 0;
constexpr int kSplitTypePartState = 1;
// The reference points of the plane reversal (body centre and four wheels) and the majority the car keeps.
constexpr int kReferenceWheels = 4;
constexpr int kReferenceMajority = 3;

float PlaneSide(const qvV4& plane, const qvV3& p) { return plane.x * p.x + plane.y * p.y + plane.z * p.z - plane.w; }
qvV3 PlaneNormal(const qvV4& plane) { return {plane.x, plane.y, plane.z}; }
qvV4 Reversed(const qvV4& plane) { return {-plane.x, -plane.y, -plane.z, -plane.w}; }
qvV3 Add(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// The effect at the cut, and how close to world X its normal may lie before world Y is its reference.
constexpr const char* kSplitEffectName = "w_split";
constexpr float kSplitEffectAxisLimit = 0.707f;

qvV3 BoxCentre(const qvBox& box) {
    return {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
}

qvBox ScaledAbout(const qvBox& box, const qvV3& centre, float scale) {
    const auto towards = [&](const qvV3& corner) {
        return qvV3{corner.x * scale + centre.x * (1.0f - scale), corner.y * scale + centre.y * (1.0f - scale),
                    corner.z * scale + centre.z * (1.0f - scale)};
    };
    return {towards(box.min), towards(box.max)};
}

// The side of the plane a box lies on: -1 wholly negative, 1 wholly on or above it, 0 cut.
int BoxSide(const qvBox& box, const qvV4& plane) {
    float lo = 0.0f, hi = 0.0f;
    Box_PlaneRange(box, PlaneNormal(plane), plane.w, &lo, &hi);
    if (hi < 0.0f) return -1;
    if (lo >= 0.0f) return 1;
    return 0;
}

qvBox BodyBox(const CCarStructure& structure) { return {structure.collisionMin, structure.collisionMax}; }

CVehicleSplit* PartnerRecord(CVehicleSplit* split) {
    return split && split->partner ? VehicleSplit_Of(split->partner) : nullptr;
}

CVehicleSplit* CarRecord(CVehicleSplit* split) { return VehicleSplit_CarRecord(split); }

QV::Lump* BodyLump(CVehicle* vehicle) {
    const qvDynSimpleObject* body = vehicle ? Vehicle_Car(vehicle)->GetBody() : nullptr;
    return body ? body->lump : nullptr;
}

// The vehicle lets go of what it tows: a coupled trailer with its dynamics link, or a plain tow link.
void UnhitchTowed(CVehicle* vehicle) {
    if (!Vehicle_Car(vehicle)->Unhitch()) Vehicle_Car(vehicle)->UnlinkTowedVehicle();
}

bool NetworkedRace() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race && race->IsNetworked();
}

// A part hangs on a joint: its jointed lineage is set and the first part at or above it with an intact
// jointed weld has an active joint.
bool HangsOnJoint(CVehiclePart* part) {
    if (!part) return false;
    if (!part->jointedLineageKnown) {
        VehiclePart_ComputeJointedLineage(part);
        part->jointedLineageKnown = 1;
    }
    if (!part->jointedLineage) return false;
    for (CVehiclePart* walk = part; walk; walk = walk->parent) {
        if (PartWelds_HasIntactJointedWeld(walk)) return PartWelds_HasActiveJoint(walk);
    }
    return false;
}

bool HasDetachedAncestor(CVehiclePart* part) {
    CVehiclePart* found = nullptr;
    return part && VehiclePart_FindDetachedAncestor(part, &found);
}

bool HangsOnOwnJoint(const CVehiclePart* part) {
    return part && PartWelds_HasIntactJointedWeld(part) && PartWelds_HasActiveJoint(part);
}

// ---- Classification ----

struct ClassifyPass {
    CVehicleSplit* split;
    qvV4 plane;
    bool twin;
};

void SetPartState(CVehiclePart* part, std::int32_t state) { PartSplit_SetState(part, state); }

void Leave(CVehiclePart* part, bool may_tear) {
    if (may_tear && part->detachable && VehiclePart_GetWheel(part) && !HangsOnJoint(part->parent)) {
        SetPartState(part, kPartSplitState_TornOff);
        VehiclePart_RequestDetachAndFreePartners(part, 0.0f, nullptr);
        return;
    }
    SetPartState(part, kPartSplitState_OtherVehicle);
}

void Keep(CVehiclePart* part, const ClassifyPass& pass) {
    if (pass.twin) {
        CVehiclePart* counterpart = part->split.twin;
        if (counterpart && HasDetachedAncestor(counterpart) && counterpart->split.state != kPartSplitState_TornOff) {
            Leave(part, true);
            return;
        }
        if (HangsOnOwnJoint(counterpart)) {
            if (counterpart->parameters.AlwaysJointed) {
                Leave(part, true);
                return;
            }
            VehiclePart_HangOnJoint(part, nullptr, 0);
        }
    }
    SetPartState(part, part->IsSolid() ? kPartSplitState_KeptSolid : kPartSplitState_KeptCrushable);
}

void ClassifyCrushable(CVehiclePart* part, const ClassifyPass& pass, const qvBox& box) {
    const int side = BoxSide(box, pass.plane);
    if (side < 0) return Keep(part, pass);
    if (side > 0) return Leave(part, true);
    if (pass.twin) {
        CVehiclePart* counterpart = part->split.twin;
        const bool gone = counterpart && HasDetachedAncestor(counterpart) &&
                          counterpart->split.state != kPartSplitState_TornOff;
        if (gone || HangsOnOwnJoint(counterpart)) return Leave(part, true);
        SetPartState(part, kPartSplitState_Cut);
        return;
    }
    if (HangsOnJoint(part)) return Leave(part, true);
    SetPartState(part, HasDetachedAncestor(part) ? kPartSplitState_KeptCrushable : kPartSplitState_Cut);
}

void ClassifyPart(CVehiclePart* part, const ClassifyPass& pass) {
    // Both halves classify against the car's geometry: the twin's part reads its counterpart's.
    CVehiclePart* geometry = pass.twin && part->split.twin ? part->split.twin : part;
    const qvBox box = VehiclePart_GetCarBounds(geometry);
    const qvV3 reference = VehiclePart_GetBoundsCentre(geometry);
    const bool negative = PlaneSide(pass.plane, reference) < 0.0f;
    if (part->IsCrushable()) {
        ClassifyCrushable(part, pass, box);
    } else if (VehiclePart_IsChainTop(part)) {
        const int side = BoxSide(box, pass.plane);
        if (side < 0 || (side == 0 && negative)) {
            Keep(part, pass);
        } else {
            Leave(part, side > 0 || part->children.empty());
        }
    } else if (VehiclePart_IsChainMember(part)) {
        const std::int32_t root = VehiclePart_GetWeldedSolidRoot(part)->split.state;
        const bool keep = HangsOnJoint(part)
                              ? root == kPartSplitState_KeptSolid
                              : (root == kPartSplitState_KeptSolid || root == kPartSplitState_OtherVehicle) && negative;
        if (keep) {
            Keep(part, pass);
        } else {
            Leave(part, true);
        }
    }
}

// The zone's points (all of them for slice -1) of a model.
template <class Visit>
void ForZonePoints(CCrumpleModel* model, std::int32_t slice, Visit visit) {
    std::int32_t first = 0;
    std::int32_t end = model->GetPointCount();
    if (slice >= 0 && slice < model->GetZoneCount()) {
        first = model->zones[static_cast<std::size_t>(slice)].first;
        end = std::min(model->zones[static_cast<std::size_t>(slice)].end, end);
    }
    for (std::int32_t i = first; i < end; ++i) visit(i, model->points[static_cast<std::size_t>(i)]);
}

void MarkMoved(CCrumplePoint* p) { p->state = kCrumplePoint_Moved; }

// The counterpart's point of the same index (both models are built from the same data).
const CCrumplePoint* CounterpartPoint(const CCrumpleModel* other, std::int32_t index) {
    return other && index < other->GetPointCount() ? other->points[static_cast<std::size_t>(index)] : nullptr;
}

bool NeedsGeometry(CVehiclePart* part, void* user) {
    (void)user;
    return part->IsCrushable() && part->crumpleModel && !HasDetachedAncestor(part) &&
           part->split.state != kPartSplitState_OtherVehicle;
}

void PartSplit_ApplyToGeometry(CVehiclePart* part, std::int32_t slice, void* user) {
    const auto* pass = static_cast<const ClassifyPass*>(user);
    CCrumpleModel* model = part->crumpleModel.get();
    const std::int32_t state = part->split.state;
    if (!model || (state != kPartSplitState_KeptCrushable && state != kPartSplitState_Cut)) return;
    const CCrumpleModel* other = pass->twin && part->split.twin ? part->split.twin->crumpleModel.get() : nullptr;
    const qvV3 n = PlaneNormal(pass->plane);
    bool wrote = false;
    ForZonePoints(model, slice, [&](std::int32_t index, CCrumplePoint* p) {
        if (const CCrumplePoint* source = CounterpartPoint(other, index)) {
            p->position = source->position;
            MarkMoved(p);
            wrote = true;
        }
        if (state != kPartSplitState_Cut) return;
        const float h = PlaneSide(pass->plane, p->position);
        if (h < 0.0f) return;
        // Onto the plane, and out of sight.
        qv_V3_AddScaled(&p->position, n, -h);
        p->refBits = static_cast<std::uint8_t>(p->refBits | kCrumplePointHidden);
        MarkMoved(p);
        wrote = true;
    });
    if (wrote) model->changed.store(true, std::memory_order_relaxed);
}

// ---- The twin in and out of the world ----

void ResetBody(qvPhysicsObject* body) {
    body->velocityChange = {};
    body->omegaChange = {};
}

// ---- Recording ----

qvARSessionType* SplitType(int which) { return Vehicles_GetShared().splitTypes[static_cast<std::size_t>(which)]; }

void RefreshTrackDrive(CVehicle* vehicle) {
    if (CComplicatedWheels* wheels = vehicle ? Vehicle_Car(vehicle)->GetComplicatedWheels() : nullptr) {
        if (CCaterpillarTracks* tracks = wheels->GetTracks()) tracks->Update();
    }
}

// Puts the recorded kind on the pair of the car's record (1: the twin in with the plane, split; 0: out,
// joined).
void ApplyKind(CVehicleSplit* car, std::uint8_t kind, const qvV4& plane) {
    if (!car) return;
    if (kind == kSplitCarItem_Split) {
        car->plane = plane;
        VehicleSplit_ActivateHalf(car, PlaneNormal(Reversed(plane)));
        VehicleSplit_MarkSplit(car);
    } else {
        VehicleSplit_DeactivateHalf(car);
        VehicleSplit_MarkJoined(car);
    }
}

void SplitCar_Replay(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                     float direction) {
    (void)type;
    (void)blend;
    auto* twin = static_cast<CVehicle*>(object);
    if (!twin || !payload) return;
    const SplitCarItem item = SplitCarItem_Read(static_cast<const std::uint8_t*>(payload));
    CVehicleSplit* car = CarRecord(VehicleSplit_Of(twin));
    if (direction < 0.0f) {
        VehicleSplit_ApplyReplayItem(car, item);
    } else {
        ApplyKind(car, item.kind, item.plane);
    }
    if (car) RefreshTrackDrive(car->vehicle);
}

void SplitPartState_Replay(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                           float direction) {
    (void)type;
    (void)blend;
    auto* part = static_cast<CVehiclePart*>(object);
    if (!part || !payload) return;
    const auto* cursor = static_cast<const std::uint8_t*>(payload);
    std::int32_t states[2] = {};
    qv_MemReadInt32s(&cursor, states, 2);
    part->split.state = direction < 0.0f ? states[0] : states[1];
}

}  // namespace

// ---- Items and records ----------------------------------------------------------------------------------

void SplitCarItem_Write(const SplitCarItem& item, std::uint8_t out[kSplitCarItemSize]) {
    std::uint8_t* cursor = out;
    qv_MemWriteByte(&cursor, item.kind);
    for (int i = 0; i < 3; ++i) qv_MemWriteByte(&cursor, 0);
    qv_MemWriteFloat(&cursor, item.plane.x);
    qv_MemWriteFloat(&cursor, item.plane.y);
    qv_MemWriteFloat(&cursor, item.plane.z);
    qv_MemWriteFloat(&cursor, item.plane.w);
}

SplitCarItem SplitCarItem_Read(const std::uint8_t in[kSplitCarItemSize]) {
    SplitCarItem item;
    item.kind = in[0];
    const std::uint8_t* cursor = in + 4;
    std::int32_t bits[4] = {};
    qv_MemReadInt32s(&cursor, bits, 4);
    float values[4];
    std::memcpy(values, bits, sizeof(values));
    item.plane = {values[0], values[1], values[2], values[3]};
    return item;
}

CVehicleSplit* VehicleSplit_Of(CVehicle* vehicle) { return VehicleDamage_Of(vehicle); }

CVehicleSplit* VehicleSplit_CarRecord(CVehicleSplit* split) {
    for (int hops = 0; split && split->isHalf && hops < 2; ++hops) split = PartnerRecord(split);
    return split && !split->isHalf ? split : nullptr;
}

void PartSplit_SetState(CVehiclePart* part, std::int32_t state) {
    if (!part || !Damage_IsReplaySafe()) return;
    SplitRecorder_RecordPartState(part, state);
    part->split.state = state;
}

void PartSplit_ResetPair(CVehiclePart* part) {
    for (CVehiclePart* each : {part, part ? part->split.twin : nullptr}) {
        if (!each) continue;
        if (each->crumpleModel) PartModel_SetVertexHiding(each->crumpleModel.get(), false);
        PartSplit_SetState(each, kPartSplitState_Whole);
        // The record is made with the part (its slot refers to it for the rewind's events).
        if (each->impactDetails) *each->impactDetails = CImpactDetails{};
    }
}

// ---- The impact test ------------------------------------------------------------------------------------

bool VehicleSplit_PlaneFromEdge(const qvV3& p1, const qvV3& p2, const qvV3& normal, const qvBox& box, qvV4* plane) {
    QV_ASSERT_MSG(plane, "VehicleSplit_PlaneFromEdge needs its plane");
    const CGameParameters* game = GameParameters_Current();
    if (!game) return false;
    qvV3 e = DamageV3_Sub(p2, p1);
    const float length = qv_V3_Length(e);
    if (length > 0.0f) e = DamageV3_Scaled(e, 1.0f / length);
    const qvV3 middle = DamageV3_Scaled(Add(p1, p2), 0.5f);
    qvV3 n{};
    qv_V3_CrossTo(&n, e, normal);
    const float n_length = qv_V3_Length(n);
    n = n_length < kEdgeDirectionEpsilon ? qvV3{0.0f, 0.0f, 1.0f} : DamageV3_Scaled(n, 1.0f / n_length);
    const qvV4 candidate{n.x, n.y, n.z, qv_V3_Dot(n, middle)};
    const float angle = game->SplittingImpact_MaxForcePlaneAngle * 0.017453292f;
    // An edge lying along the impact normal never cuts.
    if (!(std::cos(angle) > std::fabs(qv_V3_Dot(e, normal)))) return false;
    // The edge spans the body's centre.
    const qvV3 centre = BoxCentre(box);
    if (qv_V3_Dot(DamageV3_Sub(p1, centre), e) * qv_V3_Dot(DamageV3_Sub(p2, centre), e) >= 0.0f) return false;
    const float core_factor = game->SplittingImpact_CentralCoreFactor;
    const qvBox core{DamageV3_Scaled(box.min, core_factor), DamageV3_Scaled(box.max, core_factor)};
    if (BoxSide(core, candidate) != 0) return false;
    // An edge that only grazes the car's surface: its ends reach into the core.
    const qvV3 back = DamageV3_Scaled(normal, -1.0f);
    for (const qvV3& end : {p1, p2}) {
        const qvRay ray{end, back, true};
        float t = 0.0f;
        if (qv_Ray_IntersectBox(core, ray, &t, nullptr, nullptr) != 0 && t <= kEdgeRayReach) return false;
    }
    *plane = candidate;
    return true;
}

namespace {

// The edge of a box or hull form nearest the point, in the form's frame; a hull's edge only where its
// two faces meet at a sharp angle (their normals further apart than this, in radians).
constexpr float kAccessoryEdgeSharpAngle = 1.55334f;

bool AccessoryEdgeNearest(const qvForm& form, const qvV3& point, qvV3* a, qvV3* b) {
    if (form.type != QV_FORM_ALIGNED_CUBOID && form.type != QV_FORM_POLYHEDRON &&
        form.type != QV_FORM_ROUNDED_POLYHEDRON) {
        return false;
    }
    int edge = 0, face1 = -1, face2 = -1;
    if (qv_Form_NearestFeature(&edge, &face1, &face2, form, point) != 0) return false;
    const qvPolyhedron& poly = form.poly;
    if (!poly.points) return false;
    if (form.type == QV_FORM_ALIGNED_CUBOID) {
        *a = poly.points[qv_BoxEdges[edge].a];
        *b = poly.points[qv_BoxEdges[edge].b];
        return true;
    }
    if (face1 < 0 || face2 < 0 || !poly.planes || !poly.edges) return false;
    const qvPlane& p1 = poly.planes[face1];
    const qvPlane& p2 = poly.planes[face2];
    if (!(qv_V3_Dot(p1.n, p2.n) < std::cos(kAccessoryEdgeSharpAngle))) return false;
    *a = poly.points[poly.edges[edge].a];
    *b = poly.points[poly.edges[edge].b];
    return true;
}

}  // namespace

bool VehicleSplit_TestImpact(CVehicleSplit* split, CVehicle* vehicle, const VehicleCollisionRecord& record) {
    if (!split || !vehicle || !split->partner || split->isHalf) return false;
    const CGameParameters* game = GameParameters_Current();
    if (!game) return false;
    if (game->SplittingImpact_ForceThreshold > record.crushForce * Vehicle_Car(vehicle)->GetDamageTraits().impactScale)
        return true;
    qvDynSimpleObject* body = Vehicle_Car(vehicle)->GetBody();
    if (!body) return false;
    // The velocities before the collision are the record's: this runs a step after the contact, when the
    // bodies' own fields hold nothing of the time before it.
    const qvV3& before = record.selfVelocityBefore;
    qvV3 velocity = qv_V3_LengthSquared(before) > qv_V3_LengthSquared(body->velocity) ? before : body->velocity;
    if (record.otherBody) velocity = DamageV3_Sub(velocity, record.otherVelocityBefore);
    const float speed = qv_V3_Length(velocity);
    if (speed >= game->SplittingImpact_MinSpeedForSpeedTest * kMetresPerSecondPerMph) {
        qvV3 local{};
        qv_V3_MulM34RotationTransposedTo(&local, velocity, body->worldMatrix);
        // A zero velocity has no direction to test.
        if (speed > 0.0f) local = DamageV3_Scaled(local, 1.0f / qv_V3_Length(local));
        const float limit = -std::cos(game->SplittingImpact_MaxForcePlaneAngle * 0.017453292f);
        if (!(qv_V3_Dot(local, record.contactNormal) < limit)) return false;
    }
    const qvBox box = BodyBox(Vehicle_Car(vehicle)->GetStructure());
    bool verdict = false;
    qvV4 plane{};
    const auto test = [&](const qvV3& a, const qvV3& b) -> bool {
        qvV3 la{}, lb{};
        qvM34 inverse{};
        qv_M34_InvertOrthonormal(&inverse, body->worldMatrix);
        qv_V3_MulM34To(&la, a, inverse);
        qv_V3_MulM34To(&lb, b, inverse);
        qvV4 candidate{};
        const bool passed = VehicleSplit_PlaneFromEdge(la, lb, record.reportNormal, box, &candidate);
        if (verdict && !passed)
            qv_LogChannel(kQvLogChannelTrace, "%s: a passing split edge was overridden by a later one",
                          Vehicle_Car(vehicle)->GetVehicleName().c_str());
        verdict = passed;
        if (passed) plane = candidate;
        return passed;
    };
    if (!record.otherBody) {
        // The world's sharp polygon edges, in order: a polygon's flagged edges are tested until one of them
        // passes, and the verdict of the last edge tested stands, so a later polygon's failing edge undoes
        // an earlier polygon's pass (every machine takes the same one).
        for (int i = 0; i < record.surfaceCount && i < kVehicleCollisionMaxPoints; ++i) {
            const auto* entry = static_cast<const std::uint8_t*>(record.surfaceEntries[static_cast<std::size_t>(i)]);
            if (!entry) continue;
            std::uint32_t flags = 0;
            std::memcpy(&flags, entry + kSurfaceFlagsOffset, sizeof(flags));
            qvV3 v[3];
            std::memcpy(v, entry + kSurfaceVerticesOffset, sizeof(v));
            bool passed_here = false;
            if (flags & kSurfaceSharpEdge01) passed_here = test(v[0], v[1]);
            if (!passed_here && (flags & kSurfaceSharpEdge12)) passed_here = test(v[1], v[2]);
            if (!passed_here && (flags & kSurfaceSharpEdge20)) test(v[2], v[0]);
        }
    }
    if (record.otherBody && Lump_OwnerKind(record.otherBody->lump) == kLumpOwner_Accessory) {
        // An accessory's forms: the edge of each box or hull item nearest the contact; a hull's edge only
        // where its two faces meet at a sharp enough angle. Every qualifying form is tested in turn.
        for (int i = 0; i < record.accessoryItemCount && i < kVehicleCollisionMaxPoints; ++i) {
            qvV3 a{}, b{};
            const auto* form = static_cast<const qvForm*>(record.accessoryItems[static_cast<std::size_t>(i)]);
            if (!form || !AccessoryEdgeNearest(*form, record.otherContactCentre, &a, &b)) continue;
            qvV3 wa{}, wb{};
            qv_V3_MulM34To(&wa, a, record.otherBody->worldMatrix);
            qv_V3_MulM34To(&wb, b, record.otherBody->worldMatrix);
            test(wa, wb);
        }
    }
    if (!verdict) return false;
    body->velocity = DamageV3_Scaled(before, game->SplittingImpact_PostVelocityFactor);
    return VehicleSplit_Split(split, plane, true);
}

// ---- The split ------------------------------------------------------------------------------------------

qvM34 VehicleSplit_SplitEffectPlacement(const qvV4& plane, const qvV3& centre) {
    const qvV3 z = PlaneNormal(plane);
    // The reference axis is world X unless the normal lies close to it.
    const qvV3 reference = std::fabs(z.x) >= kSplitEffectAxisLimit ? qvV3{0.0f, 1.0f, 0.0f} : qvV3{1.0f, 0.0f, 0.0f};
    qvV3 x{reference.y * z.z - reference.z * z.y, reference.z * z.x - reference.x * z.z,
           reference.x * z.y - reference.y * z.x};
    const float length = std::sqrt(qv_V3_Dot(x, x));
    if (length > 0.0f) qv_V3_Scale(&x, 1.0f / length);
    const qvV3 y{z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
    const float side = PlaneSide(plane, centre);
    return {{{x.x, x.y, x.z}, {y.x, y.y, y.z}, {z.x, z.y, z.z},
             {centre.x - side * z.x, centre.y - side * z.y, centre.z - side * z.z}}};
}

void VehicleSplit_PreloadEffect() { qv_VFX_GetEffect(kSplitEffectName, 0); }

void VehicleSplit_SpawnSplitEffect(CVehicleSplit* split, const qvV4& plane) {
    if (!split || !split->vehicle || !Damage_IsReplaySafe()) return;
    CCarStructure& structure = Vehicle_Car(split->vehicle)->GetStructure();
    QV::Lump* body = BodyLump(split->vehicle);
    if (!body) return;
    const CVehiclePart* root = structure.GetRootPart();
    const qvV3 centre = root ? VehiclePart_GetBoundsCentre(const_cast<CVehiclePart*>(root)) : structure.collisionCentre;
    qvServiceUseGuard<QV::VFXManagerServer> vfx(QV::VFXManagerServer::Instance());
    if (vfx) vfx->SpawnEffect(0.0f, kSplitEffectName, VehicleSplit_SplitEffectPlacement(plane, centre), body, nullptr, 0);
}

bool VehicleSplit_Split(CVehicleSplit* split, const qvV4& requested, bool from_impact) {
    if (!split || !split->vehicle || !split->partner || split->split || split->isHalf || split->busy > 0) return false;
    CVehicle* car = split->vehicle;
    CCarStructure& structure = Vehicle_Car(car)->GetStructure();
    if (structure.characteristics && structure.characteristics->CannotBeSplit) return false;
    CVehicle* twin = split->partner;
    qvV4 plane = requested;
    const qvBox box = BodyBox(structure);
    const qvV3 centre = BoxCentre(box);
    const qvBox core = ScaledAbout(box, centre, kCoreShrink);
    const int core_side = BoxSide(core, plane);
    if (core_side != 0) {
        plane.w = qv_V3_Dot(PlaneNormal(plane), centre);
        if (Vehicle_Car(car)->GetTowedVehicle()) {
            // A cut that misses the car's core only takes a trailer off behind it.
            if (core_side > 0) UnhitchTowed(car);
            return false;
        }
        if (from_impact) return false;
    }

    split->splitTime = qv_Time_GetMechanicsMs();
    ++split->busy;
    split->splitting = 1;
    // left out(game/vehicles, game/powerups): clearing a status byte of both vehicles and telling the car's
    // current powerup instances whose type asks for it; nothing reads that byte and no powerup type describes
    // a split handler, so neither has anything to change.

    bool reversed = false;
    if (!Vehicle_Car(car)->GetTowedVehicle()) {
        int negative = 0;
        const CVehiclePart* root = structure.GetRootPart();
        const qvV3 body_centre = root ? VehiclePart_GetBoundsCentre(const_cast<CVehiclePart*>(root)) : structure.collisionCentre;
        if (PlaneSide(plane, body_centre) < 0.0f) ++negative;
        for (int wheel = 0; wheel < kReferenceWheels; ++wheel) {
            CVehiclePart* part = structure.FindPartByLump(structure.GetWheelLump(wheel), false);
            if (!part || part == CCarStructure::OwnedMarker()) continue;
            const qvM34& m = VehiclePart_GetWorldMatrix(part);
            if (PlaneSide(plane, {m.m[3][0], m.m[3][1], m.m[3][2]}) < 0.0f) ++negative;
        }
        if (negative < kReferenceMajority) {
            plane = Reversed(plane);
            reversed = true;
        }
    }
    split->plane = plane;
    RaceActivity_Note(kRaceActivity_VehicleSplit);
    SplitRecorder_RecordSplit(twin, plane);

    // The twin keeps the positive side: it classifies against the reversed plane.
    const qvV4 twin_plane = Reversed(plane);
    qvM34 pose{};
    if (QV::Lump* lump = BodyLump(car)) lump->GetWorldMatrix(&pose);
    qvV3 throw_direction{};
    qv_V3_MulM34RotationTo(&throw_direction, PlaneNormal(twin_plane), pose);
    VehicleSplit_ActivateHalf(split, throw_direction);
    VehicleSplit_ClassifyParts(VehicleSplit_Of(twin), twin_plane);
    // The twin's wheels that it kept take the car's wheel damage (the twin's parts decide).
    if (CComplicatedWheels* wheels = Vehicle_Car(twin)->GetComplicatedWheels())
        wheels->CopyDamageFrom(Vehicle_Car(car)->GetComplicatedWheels(), false);
    VehicleSplit_ClassifyParts(split, plane);
    VehicleSplit_SpawnSplitEffect(split, plane);
    VehicleSplit_MarkSplit(split);
    if (QV::Lump* lump = BodyLump(car)) lump->MarkMatrixDirty();
    structure.rebuildRequest = 1;
    // A car that is itself towed comes off its towing vehicle when its hitch lies on the twin's side.
    CVehicle* tower = Vehicle_Car(car)->TowingVehicle();
    if (tower != car && PlaneSide(plane, Vehicle_Car(car)->GetHitch().GetVehiclePoint()) >= 0.0f) UnhitchTowed(tower);
    CrashSounds_PlayAtLump(&structure.crashSounds, kSplitSoundIntensity, kSplitSoundCategory, kSplitSoundSubType,
                           BodyLump(car), 1.0f, 1.0f);
    --split->busy;
    return reversed;
}

void VehicleSplit_ActivateHalf(CVehicleSplit* car_record, const qvV3& throw_direction) {
    CVehicle* car = car_record ? car_record->vehicle : nullptr;
    CVehicle* twin = car_record ? car_record->partner : nullptr;
    qvDynSimpleObject* car_body = car ? Vehicle_Car(car)->GetBody() : nullptr;
    qvDynSimpleObject* body = twin ? Vehicle_Car(twin)->GetBody() : nullptr;
    if (!car_body || !body || !body->lump) return;
    QV::Lump* lump = body->lump;
    if (!body->world && car_body->world) {
        qv_Physics_AddToWorld(car_body->world, lump, nullptr, nullptr,
                              NetworkedRace() ? kTwinWorldFlagsNetworked : kTwinWorldFlagsLocal);
    }
    if (QV::Lump* scene = car_body->lump ? car_body->lump->parent : nullptr) scene->AttachChild(lump);
    qvM34 pose{};
    car_body->lump->GetWorldMatrix(&pose);
    Vehicle_Car(twin)->GetRig().SetMatrix(pose);
    if (Damage_IsReplaySafe()) {
        const CGameParameters* game = GameParameters_Current();
        const float normal_throw = game ? game->Splitting_NormalThrow : 0.0f;
        const float up_throw = game ? game->Splitting_UpThrow : 0.0f;
        body->velocity = car_body->velocity;
        qv_V3_AddScaled(&body->velocity, throw_direction, -normal_throw);
        body->velocity.y += up_throw;
        body->omega = car_body->omega;
        body->velocityBefore = body->velocity;
        body->omegaBefore = car_body->omegaBefore;
        lump->MarkMatrixDirty();
    }
    if (VehicleSplit_IsMelding(car_record)) {
        VehicleSplit_SetMeldCollisions(twin);
    } else {
        VehicleSplit_ClearMeldCollisions(twin);
    }
    ResetBody(body);
    VehicleSplit_Of(twin)->pairActive = 1;
}

void VehicleSplit_DeactivateHalf(CVehicleSplit* car_record) {
    CVehicle* twin = car_record ? car_record->partner : nullptr;
    qvDynSimpleObject* body = twin ? Vehicle_Car(twin)->GetBody() : nullptr;
    if (!body || !body->lump) return;
    // The twin has no engine sound to drop: a split half's engine attachment never loads its event.
    if (body->world) qv_Physics_RemoveFromWorld(body->lump, ~0u);
    body->lump->Detach();
    body->velocity = {};
    body->omega = {};
    body->velocityBefore = {};
    body->omegaBefore = {};
    qvM34 identity{};
    for (int i = 0; i < 3; ++i) identity.m[i][i] = 1.0f;
    Vehicle_Car(twin)->GetRig().SetMatrix(identity);
    VehicleSplit_Of(twin)->pairActive = 0;
}

void VehicleSplit_ClassifyParts(CVehicleSplit* split, const qvV4& plane) {
    CVehicle* vehicle = split ? split->vehicle : nullptr;
    if (!vehicle) return;
    // left out(game/vehicles): the vehicle prepares for damage (CVehicle::PrepareForDamage: its driver told,
    // the structure's pending work finished, flag 0x20 cleared); nothing says what the driver is told, and the
    // structure record's update bracket is named but not described.
    VehicleDamage_ResetPartFlags(VehicleDamage_Of(vehicle));
    const std::int32_t marker = split->inProgress;
    split->inProgress = 1;
    ClassifyPass pass{split, plane, split->isHalf != 0};
    const PartList& parts = Vehicle_Car(vehicle)->GetStructure().partLists[kCarStructureList_PreOrder];
    for (CVehiclePart* part : parts.parts) ClassifyPart(part, pass);
    parts.ForEachParallel(PartSplit_ApplyToGeometry, NeedsGeometry, &pass, false);
    VehicleDamage_Update(vehicle, true);
    split->inProgress = marker;
}

void VehicleSplit_LinkTwinParts(CVehicle* vehicle, CVehicle* twin) {
    if (!vehicle || !twin) return;
    const auto link = [](CVehicle* from, CVehicle* to) {
        CVehiclePart* other_root = Vehicle_Car(to)->GetStructure().GetRootPart();
        for (CVehiclePart* part : Vehicle_Car(from)->GetStructure().partLists[kCarStructureList_PreOrder].parts) {
            part->split.part = part;
            part->split.twin = other_root ? VehiclePart_FindByName(other_root, part->name.c_str()) : nullptr;
        }
    };
    link(vehicle, twin);
    link(twin, vehicle);
}

bool VehicleSplit_IsSplitting(CVehicleSplit* split) {
    CVehicleSplit* car = CarRecord(split);
    return car && car->busy > 0 && car->splitting != 0;
}

// ---- Deferred splits and the queues ---------------------------------------------------------------------

// The deferred splits are the vehicles' pending basic-damage requests: one queue, which a vehicle that
// goes empties of its own entries.
void VehicleSplit_QueueDeferred(CVehicle* vehicle, const qvV3& normal, const qvV3& point) {
    if (vehicle) Vehicles_GetShared().pendingBasicDamage.push_back({vehicle, normal, point});
}

void VehicleSplit_QueueMeld(CVehicleSplit* split) {
    if (split) Vehicles_GetShared().meldQueue.push_back(split);
}

void VehicleSplit_RunMelds() {
    std::vector<CVehicleSplit*> queue;
    queue.swap(Vehicles_GetShared().meldQueue);
    for (CVehicleSplit* split : queue) VehicleSplit_UpdateMeld(split);
}

void VehicleSplit_ClearQueues() {
    VehicleSharedState& shared = Vehicles_GetShared();
    shared.meldQueue.clear();
    shared.pendingBasicDamage.clear();
}

void VehicleSplit_Request(CVehicle* vehicle, const qvV3& normal, const qvV3& point) {
    // The vehicle's split request is its basic damage: the split down the towing chain lives there.
    if (vehicle) Vehicle_Car(vehicle)->ApplyBasicDamage(normal, point);
}

// ---- Recording ------------------------------------------------------------------------------------------

void SplitRecorder_Register() {
    auto& types = Vehicles_GetShared().splitTypes;
    types[kSplitTypeCar] = qv_AR_RegisterSessionType(kSplitCarItemSize, nullptr, nullptr, SplitCar_Replay, 0,
                                                       kDamageRecordReverse_Undo, SplitCar_Replay, "Splitting_Car",
                                                       kSplitRecordLimitMs);
    types[kSplitTypePartState] =
        qv_AR_RegisterSessionType(kSplitPartItemSize, nullptr, nullptr, SplitPartState_Replay, 0,
                                  kDamageRecordReverse_Undo, SplitPartState_Replay, "Splitting_PartState",
                                  kSplitRecordLimitMs);
}

void SplitRecorder_Unregister() {
    for (qvARSessionType*& type : Vehicles_GetShared().splitTypes) {
        if (type) qv_AR_UnregisterSessionType(type);
        type = nullptr;
    }
}

void SplitRecorder_RecordSplit(CVehicle* vehicle, const qvV4& plane) {
    std::uint8_t item[kSplitCarItemSize];
    SplitCarItem_Write({kSplitCarItem_Split, plane}, item);
    DamageRecording_Record(SplitType(kSplitTypeCar), kDamageLogKind_Split, vehicle, vehicle, item, kSplitCarItemSize);
}

void SplitRecorder_RecordUnsplit(CVehicle* vehicle) {
    std::uint8_t item[kSplitCarItemSize];
    SplitCarItem_Write({kSplitCarItem_Unsplit, {}}, item);
    DamageRecording_Record(SplitType(kSplitTypeCar), kDamageLogKind_Split, vehicle, vehicle, item, kSplitCarItemSize);
}

void SplitRecorder_RecordPartState(CVehiclePart* part, std::int32_t new_state) {
    QV_ASSERT_MSG(part, "SplitRecorder_RecordPartState needs its part");
    std::uint8_t item[kSplitPartItemSize] = {};
    std::uint8_t* cursor = item;
    qv_MemWriteInt32(&cursor, part->split.state);
    qv_MemWriteInt32(&cursor, new_state);
    CVehicle* vehicle = part->structure ? part->structure->vehicle : nullptr;
    DamageRecording_Record(SplitType(kSplitTypePartState), kDamageLogKind_PartSplitState, vehicle, part, item,
                           kSplitPartLogSize);
}

void VehicleSplit_ApplyReplayItem(CVehicleSplit* car, const SplitCarItem& item) {
    if (!car || !car->partner) return;
    VehicleDamage_Update(car->partner, true);
    // An un-split item carries no plane: the pair splits again along the one it kept.
    if (item.kind == kSplitCarItem_Split) {
        ApplyKind(car, kSplitCarItem_Unsplit, item.plane);
    } else {
        ApplyKind(car, kSplitCarItem_Split, car->plane);
    }
}
