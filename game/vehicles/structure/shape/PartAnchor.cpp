/*
 * Ties a point of the car to one or two parts and recomputes it as those parts move. Binding
 * stores, per side, what the part offered and its offset from the point; PartAnchor_Update
 * refreshes the offer of the side in use, and the position queries subtract the offsets again.
 * Each of these calls decides afresh through IsUsable whether the secondary side counts, so the
 * switch to the primary needs no event. Positions come from the stored offers, so an update has to
 * precede a query that should see new deformation.
 */
#include "game/vehicles/structure/shape/PartAnchor.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "engine/maths/forms/qv_Form.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/structure/model/PartTree.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// A primary offset axis takes the shape-tracking secondary's value unless the two point opposite ways by
// more than this product.
constexpr float kQvAnchorTrackingProduct = -0.05f;
// Compared with a squared length, so the points may lie about 0.0032 apart.
constexpr float kQvAnchorSamePointSq = 1e-5f;

qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
qvV3 Add(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float LengthSq(const qvV3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

qvV3 PartPosition(CVehiclePart* part) {
    const qvM34& world = VehiclePart_GetWorldMatrix(part);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

// What the part offers at q: its nearest crumple point (crushable parts), else its position.
bool TestPart(CVehiclePart* part, const qvV3& q, qvV3* offer, CCrumplePoint** point) {
    *point = nullptr;
    // A crushable part without a model or a nearest point offers nothing: the result is false and
    // the offer stays unwritten, so callers must check before using it.
    if (part->IsCrushable()) {
        CCrumplePoint* nearest = part->crumpleModel ? part->crumpleModel->FindNearestPoint(q) : nullptr;
        if (!nearest) return false;
        *point = nearest;
        *offer = nearest->position;
        return true;
    }
    *offer = PartPosition(part);
    return true;
}

// False for null, so an anchor without a secondary side falls through to its primary without a
// separate test.
bool IsUsable(CVehiclePart* part) {
    if (!part || part->split.state == kPartSplitState_OtherVehicle) return false;
    CVehiclePart* found = nullptr;
    return !VehiclePart_FindDetachedAncestor(part, &found);
}

// One side of an anchor as references: writes through it land in the anchor itself, which lets
// binding and updating share code for both sides. It must not outlive the anchor.
struct Side {
    CVehiclePart*& part;
    CCrumplePoint*& point;
    qvV3& offset;
    qvV3& current;
    qvV3& bound;
};
Side Primary(PartAnchor* a) { return {a->primaryPart, a->primaryPoint, a->primaryOffset, a->primaryCurrent, a->primaryBound}; }
Side Secondary(PartAnchor* a) {
    return {a->secondaryPart, a->secondaryPoint, a->secondaryOffset, a->secondaryCurrent, a->secondaryBound};
}

// The bound value stays as the record of the bind, while current starts equal to it and is moved
// by PartAnchor_Update. The offset is written last, so q must not refer to the side's own current.
void SetSide(Side side, CVehiclePart* part, CCrumplePoint* point, const qvV3& offer, const qvV3& q) {
    side.part = part;
    side.point = point;
    side.bound = offer;
    side.current = offer;
    side.offset = Sub(offer, q);
}

// Null until the structure has built its list; PartAnchor_Bind then leaves the anchor without
// parts.
const std::vector<CVehiclePart*>* Candidates(CCarStructure* structure) {
    const PartList& list = structure->partLists[kCarStructureList_PreOrder];
    return list.built ? &list.parts : nullptr;
}

}  // namespace

// Offsets and current values are left as they were, and PartAnchor_GetPosition would still compute
// from them, so test the parts before relying on a position.
void PartAnchor_Clear(PartAnchor* anchor) {
    QV_ASSERT_MSG(anchor, "PartAnchor_Clear needs its anchor");
    anchor->primaryPart = anchor->secondaryPart = nullptr;
    anchor->primaryPoint = anchor->secondaryPoint = nullptr;
    anchor->globalOffset = qvV3{};
}

void PartAnchor_Init(PartAnchor* anchor, CCarStructure* structure, CVehiclePart* part, const char* name_filter,
                     const qvV3& point, const qvV3* global_offset) {
    QV_ASSERT_MSG(anchor, "PartAnchor_Init needs its anchor");
    // Stored before binding because the sides are bound at the shifted point, and
    // PartAnchor_GetPosition takes the shift off again. With point x 1.0 and shift 0.2, the bind
    // happens at 1.2 and the query gives 1.0.
    anchor->globalOffset = global_offset ? *global_offset : qvV3{};
    const qvV3 q = Add(point, anchor->globalOffset);
    if (part) {
        // Touches the primary side only; the secondary keeps what it held, which is null in a
        // fresh or cleared anchor.
        PartAnchor_FindNearest(anchor, part, q);
    } else {
        PartAnchor_Bind(anchor, structure, q, name_filter);
    }
}

void PartAnchor_Bind(PartAnchor* anchor, CCarStructure* structure, const qvV3& q, const char* name_filter) {
    QV_ASSERT_MSG(anchor, "PartAnchor_Bind needs its anchor");
    anchor->primaryPart = anchor->secondaryPart = nullptr;
    anchor->primaryPoint = anchor->secondaryPoint = nullptr;
    const std::vector<CVehiclePart*>* parts = Candidates(structure);
    if (!parts) return;
    CVehiclePart* best = nullptr;
    CCrumplePoint* best_point = nullptr;
    qvV3 best_offer{};
    float best_d = 0.0f;
    for (CVehiclePart* part : *parts) {
        // The primary is what remains when the secondary comes off, so jointed parts are ruled
        // out, and detachable ones too unless their name matches the filter, ignoring case.
        if (!part->IsCrushable() || VehiclePart_IsJointed(part)) continue;
        if (part->detachable && (!name_filter || strcasecmp(name_filter, part->name.c_str()) != 0)) continue;
        qvV3 offer;
        CCrumplePoint* point;
        if (!TestPart(part, q, &offer, &point)) continue;
        const float d = LengthSq(Sub(offer, q));
        // Strictly less: at equal distance the part earlier in the list wins, so the list order
        // affects the result.
        if (!best || d < best_d) {
            best = part;
            best_point = point;
            best_offer = offer;
            best_d = d;
        }
    }
    // Without a primary no secondary is sought either, and the anchor stays unbound.
    if (!best) return;
    SetSide(Primary(anchor), best, best_point, best_offer, q);
    CVehiclePart* second = nullptr;
    CCrumplePoint* second_point = nullptr;
    qvV3 second_offer{};
    float second_d = 0.0f;
    // The second search takes every part that offers something, including jointed, detachable and
    // non-crushable ones, so it can land on the primary again.
    for (CVehiclePart* part : *parts) {
        qvV3 offer;
        CCrumplePoint* point;
        if (!TestPart(part, q, &offer, &point)) continue;
        const float d = LengthSq(Sub(offer, q));
        if (!second || d < second_d) {
            second = part;
            second_point = point;
            second_offer = offer;
            second_d = d;
        }
    }
    // The same part twice adds nothing: the null secondary makes all later reads use the primary.
    if (!second || second == anchor->primaryPart) {
        anchor->secondaryPart = nullptr;
        return;
    }
    SetSide(Secondary(anchor), second, second_point, second_offer, q);
    if (!second->parameters.ShapeTracking) return;
    qvV3& p = anchor->primaryOffset;
    const qvV3& s = anchor->secondaryOffset;
    // The primary offset is only adjusted when it is the longer of the two.
    if (LengthSq(p) <= LengthSq(s)) return;
    for (float qvV3::*axis : {&qvV3::x, &qvV3::y, &qvV3::z}) {
        // Worked per axis: with p (0.4, 0.3, -0.5) and s (0.1, -0.1, 0.2), x takes 0.1, y takes
        // -0.1 since the product -0.03 is above -0.05, and z keeps -0.5 since its product is -0.1.
        // On a replaced axis the primary no longer leads back exactly to q.
        if (std::fabs(s.*axis) < std::fabs(p.*axis) && s.*axis * p.*axis >= kQvAnchorTrackingProduct) p.*axis = s.*axis;
    }
}

void PartAnchor_FindNearest(PartAnchor* anchor, CVehiclePart* part, const qvV3& point) {
    qvV3 offer;
    CCrumplePoint* crumple;
    if (!part || !TestPart(part, point, &offer, &crumple)) {
        // A failed bind drops the primary rather than keeping the former one.
        anchor->primaryPart = nullptr;
        anchor->primaryPoint = nullptr;
        return;
    }
    SetSide(Primary(anchor), part, crumple, offer, point);
}

void PartAnchor_SetPrimary(PartAnchor* anchor, CVehiclePart* part, const qvV3& point) {
    QV_ASSERT_MSG(anchor, "PartAnchor_SetPrimary needs its anchor");
    anchor->primaryPart = part;
    anchor->secondaryPart = nullptr;
    // The given point is parked in primaryCurrent, where PartAnchor_Rebind picks it up to bind the
    // part there; the crumple point and offset are not recomputed here.
    anchor->primaryCurrent = point;
}

void PartAnchor_Rebind(PartAnchor* anchor) {
    QV_ASSERT_MSG(anchor, "PartAnchor_Rebind needs its anchor");
    // The copy matters: SetSide overwrites primaryCurrent before it computes the offset, so
    // passing the field by reference would make the offset zero.
    const qvV3 at = anchor->primaryCurrent;
    PartAnchor_FindNearest(anchor, anchor->primaryPart, at);
}

bool PartAnchor_Update(PartAnchor* anchor, qvV3* out) {
    QV_ASSERT_MSG(anchor, "PartAnchor_Update needs its anchor");
    const bool secondary = IsUsable(anchor->secondaryPart);
    Side side = secondary ? Secondary(anchor) : Primary(anchor);
    CVehiclePart* part = side.part;
    if (!part) return false;
    qvV3 p;
    if (part->IsCrushable()) {
        if (!side.point) return false;
        p = side.point->position;
    } else {
        // Only a non-crushable primary is tested for being attached; a crushable one is followed
        // through its crumple point regardless.
        if (!IsUsable(part)) return false;
        p = PartPosition(part);
    }
    const IVehicleRace* race = Vehicles_GetRace();
    // After the secondary is lost, its last known travel since the bind is added to the primary's
    // offer: a secondary that went from 2.0 to 1.8 contributes -0.2. Networked races leave this
    // out.
    if (!secondary && anchor->secondaryPart && !(race && race->IsNetworked())) {
        p = Add(p, Sub(anchor->secondaryCurrent, anchor->secondaryBound));
    }
    // This is the part's offer, before any offset is subtracted, and it is written even when
    // nothing moved. The early false returns above leave it untouched.
    if (out) *out = p;
    // Any difference counts, however small. Only the side in use is refreshed, so the other side's
    // current value dates from its own last update or bind.
    if (LengthSq(Sub(p, side.current)) > 0.0f) {
        side.current = p;
        return true;
    }
    return false;
}

qvV3 PartAnchor_GetPosition(const PartAnchor* anchor) {
    QV_ASSERT_MSG(anchor, "PartAnchor_GetPosition needs its anchor");
    const bool secondary = IsUsable(anchor->secondaryPart);
    const CCrumplePoint* point = secondary ? anchor->secondaryPoint : anchor->primaryPoint;
    // A hidden point has been knocked out of the mesh: the anchor sits on it rather than at an offset.
    if (point && point->IsHidden()) return point->position;
    const qvV3& current = secondary ? anchor->secondaryCurrent : anchor->primaryCurrent;
    const qvV3& offset = secondary ? anchor->secondaryOffset : anchor->primaryOffset;
    // Offer 1.5 bound at 1.2 gives offset 0.3; when the offer moves to 1.4 and the shift is 0.2,
    // the result is 0.9, down from 1.0.
    return Sub(Sub(current, offset), anchor->globalOffset);
}

bool PartAnchor_IsOnAttachedPart(const PartAnchor* anchor) { return IsUsable(anchor->secondaryPart); }

bool PartAnchor_IsOnMovingPart(const PartAnchor* anchor) {
    QV_ASSERT_MSG(anchor, "PartAnchor_IsOnMovingPart needs its anchor");
    CVehiclePart* part = anchor->secondaryPart;
    if (!part) return false;
    if (VehiclePart_IsDetachedLineage(part)) return true;
    // The lineage flag is computed on first need and kept on the part, so it must be known before
    // the next line reads it.
    if (!part->jointedLineageKnown) VehiclePart_ComputeJointedLineage(part);
    if (!part->jointedLineage) return false;
    const CVehiclePart* holder = VehiclePart_FindJointedAncestor(part);
    return holder && PartWelds_HasActiveJoint(holder);
}

qvV3 PartAnchor_GetWorldPosition(const PartAnchor* anchor) {
    QV_ASSERT_MSG(anchor, "PartAnchor_GetWorldPosition needs its anchor");
    const qvV3 p = PartAnchor_GetPosition(anchor);
    CVehiclePart* part = IsUsable(anchor->secondaryPart) ? anchor->secondaryPart : anchor->primaryPart;
    if (!part) return p;
    // Row-vector convention: the rows weight x, y and z, and row 3 is the translation, as in
    // PartPosition.
    const qvM34& m = VehiclePart_GetWorldMatrix(part);
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

bool PartAnchor_IsHidden(const PartAnchor* anchor) {
    QV_ASSERT_MSG(anchor, "PartAnchor_IsHidden needs its anchor");
    const CCrumplePoint* point = IsUsable(anchor->secondaryPart) ? anchor->secondaryPoint : anchor->primaryPoint;
    return point && point->IsHidden();
}

bool PartAnchor_IsAt(const PartAnchor* anchor, const qvV3& point) {
    QV_ASSERT_MSG(anchor, "PartAnchor_IsAt needs its anchor");
    // Looks at the primary even while the secondary is in use.
    return LengthSq(Sub(anchor->primaryCurrent, point)) < kQvAnchorSamePointSq;
}

bool PartAnchor_MoveShapeVertex(const PartAnchor* anchor, float floor_height, qvForm* form, int index, float* lowest,
                                const qvForm* previous) {
    QV_ASSERT_MSG(form, "PartAnchor_MoveShapeVertex needs its form");
    // The index is not checked against the form here; PartAnchor_DriveFormPoint does that for its
    // callers.
    qvV3& point = form->poly.points[index];
    bool held = false;
    // An anchor that no part took has nothing to follow: its point stays as built rather than falling to
    // the car's origin.
    if (anchor->primaryPart || anchor->secondaryPart) {
        qvV3 p = PartAnchor_GetPosition(anchor);
        if (previous && index < previous->poly.num_points) {
            const qvV3& q = previous->poly.points[index];
            const qvV3 d = Sub(p, q);
            const float dd = LengthSq(d);
            if (dd > kAnchorShapeStep * kAnchorShapeStep) {
                // A target 0.3 away gives k = 0.4, so the point moves 0.12 along the same line.
                // The test above keeps the divisor above zero.
                const float k = kAnchorShapeStep / std::sqrt(dd);
                p = {q.x + d.x * k, q.y + d.y * k, q.z + d.z * k};
                held = true;
            }
        }
        point = p;
    }
    if (lowest) {
        // Runs after the step limit, so the floor can lift a point further than one step, and also
        // applies to an unbound anchor. Without a lowest height the floor is ignored.
        point.y = std::max(point.y, floor_height);
        *lowest = std::min(*lowest, point.y);
    }
    return held;
}

bool PartAnchor_DriveFormPoint(const PartAnchor* anchor, qvForm* form, int index, float floor_height, float* lowest,
                               const qvForm* previous) {
    // False means either that the form or index was refused or that the point reached its target
    // unhindered; only true says more steps remain.
    if (form->type != QV_FORM_POLYHEDRON && form->type != QV_FORM_ROUNDED_POLYHEDRON) return false;
    if (index < 0 || index >= form->poly.num_points) return false;
    return PartAnchor_MoveShapeVertex(anchor, floor_height, form, index, lowest, previous);
}
