// Inverse kinematics between parts: the IK entries of a part's controller read from its parameters, the
// block's set-up, the snap, aim and stretch solves, the PreIK and PostIK passes, and the hand-over of the
// suspension roles to the complicated wheels.
#include "game/vehicles/structure/animation/PartIK.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/animation/PartAnimation.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/loading/StructureSetUp.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

// A pass leaves a part alone whose lump is held elsewhere.
constexpr std::uint32_t kPartLumpHeldElsewhere = 0x10000000u;
// Within about 30 degrees of the hint axis the hint moves on.
constexpr float kHintAxisCosine = 0.867f;
// Both messages take the structure's name, the name looked for and the part's name, in that order;
// FindTarget passes its three arguments blindly to either text, so a changed text must keep three
// %s in this order.
constexpr const char* kSnapMissing = "%s: Can't find car part called %s that part %s is trying to snap-IK to";
constexpr const char* kRotateMissing = "%s: Can't find car part called %s that part %s is trying to rotate-IK to";

qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const qvV3& v) { return std::sqrt(Dot(v, v)); }
float Component(const qvV3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
// Rows 0 to 2 of a matrix are its axes and row 3 is its translation, so Row(m, 3) is the origin of
// that space.
qvV3 Row(const qvM34& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }
qvV3 UnitAxis(int axis) { return {axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f}; }

// 0 when |x| exceeds |y| and |z|; else 1 when |y| exceeds |x| and |z|; else 2.
int LargestAxis(float x, float y, float z) {
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    const float az = std::fabs(z);
    if (ax > ay && ax > az) return 0;
    if (ay > ax && ay > az) return 1;
    return 2;
}

QV::Lump* ModelRoot(const CPartIKController* controller) {
    const CCarStructure* structure = controller ? controller->GetStructure() : nullptr;
    return structure ? structure->modelRoot : nullptr;
}

qvM34 RelativeToRoot(const QV::Lump* lump, const QV::Lump* root) {
    qvM34 m;
    // A lump without a parent passes null here and gets the identity, which makes parent space and
    // model-root space the same for it.
    if (lump) {
        QV::Lump::GetRelativeMatrix(&m, lump, root);
    } else {
        qv_M34_SetIdentity(&m);
    }
    return m;
}

// A point of the target part (its model lump's space) in model-root space; without a part, as it is.
qvV3 TargetPoint(CPartIKController* controller, CVehiclePart* part, const qvV3& point) {
    if (!part) return point;
    // Once a null lump has taken the part's place, part->lump no longer carries the part's own
    // motion. The animated lump below it is asked for first, so a point on a moving target follows
    // that motion; a part without such entries falls back to its own lump.
    QV::Lump* lump = part->animation.FindAnimatedLump();
    if (!lump) lump = part->lump;
    if (!lump) return point;
    const qvM34 m = RelativeToRoot(lump, ModelRoot(controller));
    qvV3 out;
    qv_V3_MulM34To(&out, point, m);
    return out;
}

// A model-root vector in the parent's space: through the transpose of the parent's 3x3.
qvV3 ToParentVector(const qvV3& v, const qvM34& parent) { return {Dot(v, Row(parent, 0)), Dot(v, Row(parent, 1)), Dot(v, Row(parent, 2))}; }
// The translation is taken off before the turn. With an unrotated parent at (0, 0, 2), the root
// point (1, 0, 5) becomes (1, 0, 3). The transpose stands in for the inverse, which holds only
// while the parent's 3x3 is a pure rotation without scale.
qvV3 ToParentPoint(const qvV3& p, const qvM34& parent) { return ToParentVector(Sub(p, Row(parent, 3)), parent); }

// Own point 1 onto the target point (parent space) under the rotation rows.
void Place(QV::Lump* lump, const qvM34& rotation, const qvV3& target, const qvV3& own_point) {
    // The caller may pass the lump's own localMatrix as the rotation, as PartIK_Snap does, so the
    // work is done on a copy and the rotation is read before SetMatrix.
    qvM34 m = rotation;
    qvV3 turned;
    qv_V3_MulM34RotationTo(&turned, own_point, rotation);
    // The translation is what remains after the turned own point is taken from the target: target
    // (1, 2, 3) and own point (0, 0, 0.5) under no rotation give (1, 2, 2.5). Scale in the rows is
    // part of the turned point, so a stretched lump still keeps own point 1 on its target.
    m.m[3][0] = target.x - turned.x;
    m.m[3][1] = target.y - turned.y;
    m.m[3][2] = target.z - turned.z;
    lump->MarkMatrixDirty();
    lump->SetMatrix(m);
}

// The rows whose primary axis runs along d and whose secondary axis leans towards h.
void SetFromAxes(qvM34* m, int primary, const qvV3& d, int secondary, const qvV3& h) {
    qvV3 axes[3];
    qv_Basis_FromDirHint(axes, primary, d, secondary, h);
    for (int row = 0; row < 3; ++row) {
        m->m[row][0] = axes[row].x;
        m->m[row][1] = axes[row].y;
        m->m[row][2] = axes[row].z;
    }
}

// The aim direction in parent space, negated by the block's flag; false when it has no length.
bool AimDirection(const PartIKBlock& block, const qvV3& from, const qvV3& to, const qvM34& parent, qvV3* d) {
    *d = ToParentVector(Sub(to, from), parent);
    // The basis can only lay the positive primary axis along a direction. A part whose second
    // point lies on the negative side of that axis gets the reversed direction, which brings that
    // point round to face the target.
    if (block.negate) *d = {-d->x, -d->y, -d->z};
    return Dot(*d, *d) > 0.0f;
}

CVehiclePart* FindTarget(CPartIKController* controller, const std::string& name, const char* message) {
    CCarStructure* structure = controller->GetStructure();
    CVehiclePart* part = controller->GetPart();
    CVehiclePart* root = structure ? structure->GetRootPart() : nullptr;
    CVehiclePart* found = root ? VehiclePart_FindByName(root, name.c_str()) : nullptr;
    // A name that is not found costs the part only this one snap or aim: the message is logged,
    // the caller gets null and goes on with its other properties.
    if (!found) {
        qv_Log(message, structure ? structure->name.c_str() : "", name.c_str(), part ? part->name.c_str() : "");
    }
    return found;
}

// The snap of a block from its property, when it names a part that is found.
bool SnapTo(CPartIKController* controller, const PointToPointLink& link, PartIKBlock* block) {
    // An empty name means the property is not set, and returns before the search so that nothing
    // is logged. On any failure the block is left untouched, and its snapPart stays as the caller
    // made it.
    if (link.other_part.empty()) return false;
    CVehiclePart* snap = FindTarget(controller, link.other_part, kSnapMissing);
    if (!snap) return false;
    block->snapPart = snap;
    block->ownPoint1 = link.point;
    block->targetPoint1 = link.other_point;
    controller->ikDriven = 1;
    return true;
}

// The PreIK entry: snap and aim at a line.
void BuildPreIKSnapAndLine(CPartIKController* controller, CVehiclePart* part) {
    const CDamageParameters& p = part->parameters;
    // Snap and line aim share one entry, because the aim turns the part about the very point the
    // snap holds. The entry is added once, when at least one of the two found its part.
    CPartAnimation entry;
    entry.kind = kPartAnimation_IK;
    bool found = SnapTo(controller, p.PreIK_SnapPointToPointOnOtherPart, &entry.ik);
    if (!p.PreIK_RotatePointToLineOnOtherPart.other_part.empty()) {
        const PointToLineLink& link = p.PreIK_RotatePointToLineOnOtherPart;
        if (CVehiclePart* aim = FindTarget(controller, link.other_part, kRotateMissing)) {
            entry.ik.aimPart = aim;
            entry.ik.ownPoint2 = link.point;
            entry.ik.targetPoint2 = link.line_first;
            // The property's second value is used as a direction, not as a second point: the solve
            // only rotates it. It also selects the solve, since PartIK_Update takes a zero
            // direction to mean an aim at a point.
            entry.ik.lineDirection = link.line_second;
            controller->ikDriven = 1;
            // Has to follow both the snap and the aim fields, as the rest length and axes come
            // from the two own points and the side from the snap target. A snap alone needs none
            // of these and is not prepared.
            PartIK_PrepareBlock(controller, &entry.ik);
            found = true;
        }
    }
    if (found) controller->AddEntry(entry, part->lump, &controller->preIK);
}

// The PreIK aim at a point: an entry of its own in the PostIK list, without a snap part.
void BuildPreIKRotateToPoint(CPartIKController* controller, CVehiclePart* part) {
    const PointToPointLink& link = part->parameters.PreIK_RotatePointToPointOnOtherPart;
    if (link.other_part.empty()) return;
    CVehiclePart* aim = FindTarget(controller, link.other_part, kRotateMissing);
    if (!aim) return;
    CPartAnimation entry;
    entry.kind = kPartAnimation_IK;
    entry.ik.aimPart = aim;
    entry.ik.ownPoint2 = link.point;
    entry.ik.targetPoint2 = link.other_point;
    controller->ikDriven = 1;
    PartIK_PrepareBlock(controller, &entry.ik);
    // The entry goes to the PostIK list although its property is a PreIK one, so it runs with that
    // pass. Its aim part sorts it ahead of an IK entry that only snaps.
    controller->AddEntry(entry, part->lump, &controller->postIK);
}

// The PostIK entry from up to four properties; a later aim overwrites an earlier one (the stretch stays).
void BuildPostIKChain(CPartIKController* controller, CVehiclePart* part) {
    const CDamageParameters& p = part->parameters;
    CPartAnimation entry;
    entry.kind = kPartAnimation_IK;
    bool found = false;
    const auto aim_at = [&](CVehiclePart* aim, const qvV3& own, const qvV3& target, const qvV3& line) {
        entry.ik.aimPart = aim;
        entry.ik.ownPoint2 = own;
        entry.ik.targetPoint2 = target;
        entry.ik.lineDirection = line;
    };
    // The snap comes first because it sets ownPoint1, from which the stretch rest length and each
    // PartIK_PrepareBlock below are worked out.
    found = SnapTo(controller, p.PostIK_SnapPointToPointOnOtherPart, &entry.ik);
    if (!p.PostIK_RotatePointToPointOnOtherPartWithScaling.other_part.empty()) {
        const PointToPointLink& link = p.PostIK_RotatePointToPointOnOtherPartWithScaling;
        if (CVehiclePart* aim = FindTarget(controller, link.other_part, kRotateMissing)) {
            // The empty line clears any direction left by an earlier aim, so that PartIK_Update
            // picks the point solve for this one.
            aim_at(aim, link.point, link.other_point, {});
            entry.ik.stretch = 1;
            // Held apart from restLength, because a later aim with another own point recomputes
            // restLength while the stretch keeps measuring against this length.
            entry.ik.stretchRestLength = Length(Sub(entry.ik.ownPoint1, entry.ik.ownPoint2));
            controller->ikDriven = 1;
            PartIK_PrepareBlock(controller, &entry.ik);
            found = true;
        }
    }
    if (!p.PostIK_RotatePointToLineOnOtherPart.other_part.empty()) {
        const PointToLineLink& link = p.PostIK_RotatePointToLineOnOtherPart;
        if (CVehiclePart* aim = FindTarget(controller, link.other_part, kRotateMissing)) {
            aim_at(aim, link.point, link.line_first, link.line_second);
            controller->ikDriven = 1;
            PartIK_PrepareBlock(controller, &entry.ik);
            found = true;
        }
    }
    // Being the last of the three aims, this one wins when several are set and their parts are
    // found. If its part is missing, the aim set before it stays in force.
    if (!p.PostIK_RotatePointToPointOnOtherPart.other_part.empty()) {
        const PointToPointLink& link = p.PostIK_RotatePointToPointOnOtherPart;
        if (CVehiclePart* aim = FindTarget(controller, link.other_part, kRotateMissing)) {
            aim_at(aim, link.point, link.other_point, {});
            controller->ikDriven = 1;
            PartIK_PrepareBlock(controller, &entry.ik);
            found = true;
        }
    }
    // All the properties end up in a single entry, so the part is posed once per pass and not once
    // for each property.
    if (found) controller->AddEntry(entry, part->lump, &controller->postIK);
}

// The part itself is left alone by a pass: torn off, swinging on a weld joint, held elsewhere, or the
// other vehicle's since a split.
bool PassSkips(CVehiclePart* part) {
    if (!part) return true;
    // The flag is read from the part's current lump, which is the inserted null lump once the part
    // has IK or motion entries on its own lump.
    if (part->lump && (part->lump->flags & kPartLumpHeldElsewhere)) return true;
    if (part->split.state == kPartSplitState_OtherVehicle) return true;
    return PartIK_IsTargetUnusable(part);
}

}  // namespace

bool PartAnimation_Before(const CPartAnimation& a, const CPartAnimation& b) {
    // Higher kind values run first. Equal kinds other than IK compare false both ways, which gives
    // the strict ordering std::stable_sort requires and leaves them in the order they were built.
    if (a.kind != b.kind) return a.kind > b.kind;
    if (a.kind != kPartAnimation_IK) return false;
    // Among IK entries those with an aim come before those that only snap.
    return a.ik.aimPart != nullptr && b.ik.aimPart == nullptr;
}

bool PartIK_IsTargetUnusable(CVehiclePart* part) {
    // No part counts as usable, since a block may lack a snap or an aim part; TargetPoint then
    // takes the point as model-root space.
    if (!part) return false;
    if (VehiclePart_IsDetachedLineage(part)) return true;
    // AlwaysJointed spares a part only the joint test: the torn-off test above still applies to
    // it.
    if (part->parameters.AlwaysJointed) return false;
    // The lineage is worked out once and kept until jointedLineageKnown is cleared, so code that
    // changes the joints a part hangs from has to clear it. Whether such a joint is active can
    // change at any time and is asked on each call.
    if (!part->jointedLineageKnown) {
        VehiclePart_ComputeJointedLineage(part);
        part->jointedLineageKnown = 1;
    }
    return part->jointedLineage && VehiclePart_HangsOnActiveJoint(part);
}

void PartIK_PrepareBlock(CPartIKController* controller, PartIKBlock* block) {
    QV_ASSERT_MSG(block, "PartIK_PrepareBlock needs its block");
    const qvV3 dir = Sub(block->ownPoint2, block->ownPoint1);
    block->restLength = Length(dir);
    block->ownDirection = dir;
    // Coinciding own points have no direction and would divide by zero below. The axes, the negate
    // flag and the side then keep the values they had.
    if (block->restLength == 0.0f) return;
    const float inv = 1.0f / block->restLength;
    block->ownDirection = {dir.x * inv, dir.y * inv, dir.z * inv};
    const qvV3& d = block->ownDirection;
    // Own points (0, 0, 0) and (0, 0, -0.5) give a rest length of 0.5, the direction (0, 0, -1),
    // primary axis 2 and negate 1. The solves line up this single axis with the aim, so the two
    // points belong along one axis of the lump.
    block->primaryAxis = LargestAxis(d.x, d.y, d.z);
    block->negate = Component(d, block->primaryAxis) < 0.0f ? 1 : 0;
    // The hint: the parent's axis nearest the vehicle's X (for a primary Y) or Y.
    CVehiclePart* part = controller ? controller->GetPart() : nullptr;
    QV::Lump* lump = part ? part->lump : nullptr;
    QV::Lump* root = ModelRoot(controller);
    // The reference is kept off the primary axis, as a hint parallel to the aim could not fix the
    // roll. Under an unrotated parent a primary Y gets hint 0, and a primary X or Z gets hint 1.
    const qvV3 reference = UnitAxis(block->primaryAxis == 1 ? 0 : 1);
    const qvM34 parent = RelativeToRoot(lump ? lump->parent : nullptr, root);
    int secondary = LargestAxis(Dot(Row(parent, 0), reference), Dot(Row(parent, 1), reference), Dot(Row(parent, 2), reference));
    // A turned parent can still bring the hint onto the primary axis; the next axis is taken then,
    // so a primary and hint of 2 become a hint of 0.
    if (secondary == block->primaryAxis) secondary = (secondary + 1) % 3;
    block->secondaryAxis = secondary;
    // Which of the line's two points the aim takes: the side the part points to from the snapped point.
    qvV3 target = block->targetPoint1;
    if (block->snapPart && block->snapPart->lump) {
        qv_V3_MulM34To(&target, block->targetPoint1, RelativeToRoot(block->snapPart->lump, root));
    }
    qvV3 turned;
    qv_V3_MulM34RotationTo(&turned, d, RelativeToRoot(lump, root));
    // The sign tells whether the part points away from the model root's origin at set-up. A target
    // at (0.7, 0, 1.2) with the direction (1, 0, 0) gives 0.7, so farSide is 1 and the line solve
    // later takes the crossing farther from that origin.
    block->farSide = Dot(target, turned) > 0.0f ? 1 : 0;
}

bool PartIK_Snap(CPartIKController* controller, PartIKBlock* block, QV::Lump* lump) {
    if (!lump || PartIK_IsTargetUnusable(block->snapPart)) return false;
    const qvM34 parent = RelativeToRoot(lump->parent, ModelRoot(controller));
    const qvV3 p1 = TargetPoint(controller, block->snapPart, block->targetPoint1);
    // Only the position changes: the current rotation rows are passed back in, so a turn given to
    // the lump by another entry is kept.
    Place(lump, lump->localMatrix, ToParentPoint(p1, parent), block->ownPoint1);
    return true;
}

bool PartIK_RotateToPoint(CPartIKController* controller, PartIKBlock* block, QV::Lump* lump) {
    if (!lump || PartIK_IsTargetUnusable(block->snapPart) || PartIK_IsTargetUnusable(block->aimPart)) return false;
    const qvM34 parent = RelativeToRoot(lump->parent, ModelRoot(controller));
    const qvV3 p1 = TargetPoint(controller, block->snapPart, block->targetPoint1);
    const qvV3 p2 = TargetPoint(controller, block->aimPart, block->targetPoint2);
    qvV3 d;
    // Coinciding targets give no direction: the lump keeps its pose.
    if (!AimDirection(*block, p1, p2, parent, &d)) return false;
    qvV3 h = ToParentVector(UnitAxis(block->secondaryAxis), parent);
    // The lengths are divided out so that the test compares a pure cosine. A zero length skips the
    // test and leaves the hint as it is.
    const float dh = Length(d) * Length(h);
    if (dh > 0.0f && std::fabs(Dot(d, h) / dh) > kHintAxisCosine) {
        // With primary 1 and hint 0 the next axis would be 1, the primary itself, so it moves on
        // to 2. The choice is stored in the block and stays for later frames, which stops the roll
        // from flipping back and forth when the aim hovers near the limit.
        int next = (block->secondaryAxis + 1) % 3;
        if (next == block->primaryAxis) next = (next + 1) % 3;
        block->secondaryAxis = next;
        h = ToParentVector(UnitAxis(next), parent);
    }
    qvM34 m = lump->localMatrix;
    SetFromAxes(&m, block->primaryAxis, d, block->secondaryAxis, h);
    // The rows were just written afresh from the basis, so the scale does not build up from frame
    // to frame. A zero rest length would divide by zero and leaves the part unstretched.
    if (block->stretch && block->stretchRestLength > 0.0f) {
        // Stretched along its own direction (the lump's own axes, before the turn), so that own point 2
        // reaches the aim point however the lump is turned.
        const float s = Length(Sub(p1, p2)) / block->stretchRestLength - 1.0f;
        const qvV3& k = block->ownDirection;
        const float scale[3] = {1.0f + k.x * s, 1.0f + k.y * s, 1.0f + k.z * s};
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) m.m[row][column] *= scale[row];
        }
    }
    // Placed after the scaling, because the offset of own point 1 depends on the scaled rows.
    Place(lump, m, ToParentPoint(p1, parent), block->ownPoint1);
    return true;
}

bool PartIK_RotateToLine(CPartIKController* controller, PartIKBlock* block, QV::Lump* lump) {
    if (!lump || PartIK_IsTargetUnusable(block->snapPart) || PartIK_IsTargetUnusable(block->aimPart)) return false;
    QV::Lump* root = ModelRoot(controller);
    const qvM34 parent = RelativeToRoot(lump->parent, root);
    const qvV3 p1 = TargetPoint(controller, block->snapPart, block->targetPoint1);
    const qvV3 q = TargetPoint(controller, block->aimPart, block->targetPoint2);
    qvV3 v = block->lineDirection;
    if (block->aimPart) {
        // The same choice of lump as in TargetPoint, so that the line's point and its direction
        // move together.
        QV::Lump* model = block->aimPart->animation.FindAnimatedLump();
        if (!model) model = block->aimPart->lump;
        if (model) qv_V3_MulM34RotationTo(&v, block->lineDirection, RelativeToRoot(model, root));
    }
    qvM34 m = lump->localMatrix;
    qvV3 near_point{};
    qvV3 far_point{};
    // The part swings about p1 with a fixed length, so its end can only meet the line where the
    // line cuts a sphere of that radius. With p1 (0.7, 0, 1), length 0.5 and a line through (1, 0,
    // 1) along Z, the crossings are (1, 0, 1.4) and (1, 0, 0.6).
    bool reached = qv_Ray_IntersectSphere(p1, q, block->restLength, v, &near_point, &far_point);
    if (reached) {
        // Distance is measured from the model root's origin and not from p1, to which both
        // crossings are equally far. In the example above, (1, 0, 1.4) is the farther one.
        const bool far_first = Dot(far_point, far_point) > Dot(near_point, near_point);
        const qvV3& farther = far_first ? far_point : near_point;
        const qvV3& nearer = far_first ? near_point : far_point;
        qvV3 d;
        if (AimDirection(*block, p1, block->farSide ? farther : nearer, parent, &d)) {
            SetFromAxes(&m, block->primaryAxis, d, block->secondaryAxis, ToParentVector(UnitAxis(block->secondaryAxis), parent));
        } else {
            reached = false;
        }
    } else if (CVehiclePart* part = controller ? controller->GetPart() : nullptr) {
        // A steering rod that cannot reach its line tells the front wheel on its side.
        if (part->parameters.HasPhysicsProperty(kPhysicsProperty_LeftSteering)) {
            PartIK_FlagUnreachable(controller->GetStructure(), 0);
        } else if (part->parameters.HasPhysicsProperty(kPhysicsProperty_RightSteering)) {
            PartIK_FlagUnreachable(controller->GetStructure(), 1);
        }
    }
    // Runs also when the line was not reached: the part keeps its old turn but stays attached at
    // its snapped point. The false result tells RunList that this entry did not pose the lump.
    Place(lump, m, ToParentPoint(p1, parent), block->ownPoint1);
    return reached;
}

bool PartIK_Update(CPartIKController* controller, PartIKBlock* block, QV::Lump* lump) {
    if (!block->aimPart) return PartIK_Snap(controller, block, lump);
    if (block->lineDirection.x != 0.0f || block->lineDirection.y != 0.0f || block->lineDirection.z != 0.0f) {
        return PartIK_RotateToLine(controller, block, lump);
    }
    return PartIK_RotateToPoint(controller, block, lump);
}

void PartIK_FlagUnreachable(CCarStructure* structure, std::int32_t wheel) {
    CVehicle* vehicle = structure ? structure->GetVehicle() : nullptr;
    CComplicatedWheels* wheels = vehicle ? Vehicle_Car(vehicle)->GetComplicatedWheels() : nullptr;
    CComplicatedWheel* record = wheels && wheel >= 0 && wheel < wheels->GetWheelCount() ? wheels->GetWheel(wheel) : nullptr;
    // In a network race the mark is written as 0, so an unreachable rod has no effect on the wheel
    // there. Nothing here resets the mark when the rod reaches its line again.
    if (record) record->ikUnreachable = Damage_IsNetworkRace() ? 0 : 1;
}

// ---- The controller's IK side --------------------------------------------------------------------------

QV::Lump* CPartIKController::FindAnimatedLump() const {
    // The own lump is left out because, after the insertion, it is the null lump that only holds
    // the part's place. PreIK entries are searched before PostIK ones.
    const QV::Lump* own = m_part ? m_part->lump : nullptr;
    for (const std::vector<CPartAnimation>* list : {&preIK, &postIK}) {
        for (const CPartAnimation& entry : *list) {
            if (entry.lump && entry.lump != own) return entry.lump;
        }
    }
    return nullptr;
}

bool CPartIKController::IsAnimatedLump(const QV::Lump* lump) const {
    return std::find(animatedLumps.begin(), animatedLumps.end(), lump) != animatedLumps.end();
}

void CPartIKController::AddEntry(CPartAnimation entry, QV::Lump* lump, std::vector<CPartAnimation>* list) {
    QV_ASSERT_MSG(list, "AddEntry needs its list");
    CVehiclePart* part = m_part;
    const auto note = [this](QV::Lump* animated) {
        if (animated && !IsAnimatedLump(animated)) animatedLumps.push_back(animated);
    };
    // Callers always pass part->lump for the part itself. The first such entry stores the model
    // lump and puts a null lump above it; for later ones part->lump is that null lump, which is
    // swapped here for the model lump stored before. All entries thus move the same lump.
    if (part && part->insertedLump) {
        if (lump == part->lump) {
            entry.lump = FindAnimatedLump();
        } else {
            entry.lump = lump;
            note(lump);
        }
    } else {
        entry.lump = lump;
        if (part && lump && lump == part->lump) {
            // The null lump takes over the part's place and matrix; the model lump below it is animated.
            VehiclePart_InsertNullLump(part, "IK NULL Lump for ", true);
        } else {
            note(lump);
        }
    }
    list->push_back(entry);
}

void CPartIKController::Build(CCarStructure* structure) {
    if (structure) m_structure = structure;
    CVehiclePart* part = m_part;
    if (part) {
        // Clearing first lets a structure be built again without doubling its entries.
        ClearEntries();
        // Parts that share a seed still get different jitter: seed 12 with index 5 starts from 9,
        // with index 6 from 10.
        jitterState = part->seed ^ static_cast<std::uint32_t>(part->index);
        PartAnimation_BuildPreIKRotate(this);
        BuildPreIKSnapAndLine(this, part);
        BuildPreIKRotateToPoint(this, part);
        PartAnimation_BuildPostIKMotions(this);
        BuildPostIKChain(this, part);
        PartAnimation_BuildPostIKVibrateAndScroll(this);
        // A hub has no entry in either list for this role, yet it counts as driven by IK.
        if (part->parameters.PreIK_WishboneHub.wheel >= 0 || part->parameters.PreIK_StrutHub.wheel >= 0) ikDriven = 1;
        // Sorted only after all builders have run. The stable sort keeps the build order among
        // entries that PartAnimation_Before ranks equal.
        std::stable_sort(preIK.begin(), preIK.end(), PartAnimation_Before);
        std::stable_sort(postIK.begin(), postIK.end(), PartAnimation_Before);
    }
    StartJointed();
}

void CPartIKController::RunList(std::vector<CPartAnimation>& list) {
    if (list.empty() || PassSkips(m_part)) return;
    // Starts at null for each list, so the motions of one pass add only to a pose made earlier in
    // that same pass, never to one left by the other pass.
    const QV::Lump* last_posed = nullptr;
    for (CPartAnimation& entry : list) {
        // Only IK and RotateVibrate entries can report true. The other kinds leave last_posed as
        // it was, so several motions in a row all add to the same pose.
        if (UpdateEntry(entry, last_posed)) last_posed = entry.lump;
    }
}

bool CPartIKController::UpdateEntry(CPartAnimation& entry, const QV::Lump* last_posed) {
    if (VehiclePart_IsDetachedLineage(m_part)) return false;
    switch (entry.kind) {
        case kPartAnimation_IK:
            // An IK entry follows only from a snapped point.
            return entry.ik.snapPart && entry.lump && PartIK_Update(this, &entry.ik, entry.lump);
        case kPartAnimation_Rotate:
            PartAnimation_UpdateRotate(this, &entry, last_posed);
            return false;
        case kPartAnimation_Oscillate:
            PartAnimation_UpdateOscillate(this, &entry, last_posed);
            return false;
        case kPartAnimation_RotateVibrate:
            return PartAnimation_UpdateRotateVibrate(this, &entry);
        case kPartAnimation_Rock:
            PartAnimation_UpdateRock(this, &entry);
            return false;
        case kPartAnimation_Slide:
            PartAnimation_UpdateSlide(this, &entry, last_posed);
            return false;
        case kPartAnimation_ScrollMaterial:
            PartAnimation_UpdateScrollMaterial(this, &entry);
            return false;
        default:
            return false;
    }
}

void CPartIKController::BindSuspension(CCarStructure* structure) {
    if (structure) m_structure = structure;
    CVehiclePart* part = m_part;
    CVehicle* vehicle = m_structure ? m_structure->GetVehicle() : nullptr;
    CComplicatedWheels* wheels = vehicle ? Vehicle_Car(vehicle)->GetComplicatedWheels() : nullptr;
    if (!part || !wheels) return;
    const CDamageParameters& p = part->parameters;
    using Arm = void (CComplicatedWheels::*)(std::int32_t, CVehiclePart*, const qvV3&, const qvV3&);
    using Mount = void (CComplicatedWheels::*)(std::int32_t, CVehiclePart*, const qvV3&);
    using Hub = void (CComplicatedWheels::*)(std::int32_t, CVehiclePart*, const qvV3&, const qvV3&, const qvV3&);
    // A negative wheel means the part does not have the role. The roles are tested one by one, so
    // a single part may serve several of them.
    const auto arm = [&](const SuspensionArm& role, Arm assign) {
        if (role.wheel >= 0 && wheels->GetWheel(role.wheel)) (wheels->*assign)(role.wheel, part, role.first_point, role.second_point);
    };
    const auto hub = [&](const SuspensionHub& role, Hub assign) {
        if (role.wheel >= 0 && wheels->GetWheel(role.wheel)) {
            (wheels->*assign)(role.wheel, part, role.first_point, role.second_point, role.third_point);
        }
    };
    // A mount's number only switches it on: the wheel is the property's FL, FR, RL or RR.
    const auto mounts = [&](const SuspensionMount (&roles)[4], Mount assign) {
        for (std::int32_t wheel = 0; wheel < 4; ++wheel) {
            if (roles[wheel].number >= 0 && wheels->GetWheel(wheel)) (wheels->*assign)(wheel, part, roles[wheel].point);
        }
    };
    arm(p.PreIK_WishboneLower, &CComplicatedWheels::AssignWishboneLower);
    arm(p.PreIK_WishboneUpper, &CComplicatedWheels::AssignWishboneUpper);
    // The order FL, FR, RL, RR matters, as the place in the array becomes the wheel number: an RL
    // mount with number 7 still goes to wheel 2.
    const SuspensionMount lower[4] = {p.PreIK_WishboneMountLowerFL, p.PreIK_WishboneMountLowerFR, p.PreIK_WishboneMountLowerRL,
                                      p.PreIK_WishboneMountLowerRR};
    const SuspensionMount upper[4] = {p.PreIK_WishboneMountUpperFL, p.PreIK_WishboneMountUpperFR, p.PreIK_WishboneMountUpperRL,
                                      p.PreIK_WishboneMountUpperRR};
    mounts(lower, &CComplicatedWheels::AssignWishboneMountLower);
    mounts(upper, &CComplicatedWheels::AssignWishboneMountUpper);
    hub(p.PreIK_WishboneHub, &CComplicatedWheels::AssignWishboneHub);
    arm(p.PreIK_StrutWishbone, &CComplicatedWheels::AssignStrutWishbone);
    const SuspensionMount strut_mount[4] = {p.PreIK_StrutWishboneMountFL, p.PreIK_StrutWishboneMountFR,
                                            p.PreIK_StrutWishboneMountRL, p.PreIK_StrutWishboneMountRR};
    const SuspensionMount strut_upper[4] = {p.PreIK_StrutUpperMountFL, p.PreIK_StrutUpperMountFR, p.PreIK_StrutUpperMountRL,
                                            p.PreIK_StrutUpperMountRR};
    mounts(strut_mount, &CComplicatedWheels::AssignStrutWishboneMount);
    mounts(strut_upper, &CComplicatedWheels::AssignStrutUpperMount);
    hub(p.PreIK_StrutHub, &CComplicatedWheels::AssignStrutHub);
    // Live axles: slot n is axle n / 2 (the axle takes wheels n and n + 1), side n modulo 2.
    if (p.PreIK_LiveAxle.number >= 0) wheels->AssignLiveAxle(p.PreIK_LiveAxle.number, part, p.PreIK_LiveAxle.point);
    if (p.PreIK_LiveAxle_TrailingArm.wheel >= 0) {
        wheels->AssignLiveAxleTrailingArm(p.PreIK_LiveAxle_TrailingArm.wheel, part, p.PreIK_LiveAxle_TrailingArm.first_point,
                                          p.PreIK_LiveAxle_TrailingArm.second_point);
    }
    if (p.PreIK_LiveAxle_TrailingArmMount.number >= 0) {
        wheels->AssignLiveAxleTrailingArmMount(p.PreIK_LiveAxle_TrailingArmMount.number, part, p.PreIK_LiveAxle_TrailingArmMount.point);
    }
    if (p.PreIK_LiveAxle_Hub.number >= 0) {
        wheels->AssignLiveAxleHub(p.PreIK_LiveAxle_Hub.number, part, p.PreIK_LiveAxle_Hub.point);
        part->hubPointDirty = 1;
    }
}

void CarStructure_RunIKPass(CCarStructure* structure, bool post) {
    if (!structure) return;
    // A parent comes before its children here. Each solve reads its parent's matrix relative to
    // the root, so the parent has to be posed first or the child would be placed from the parent's
    // old position.
    for (CVehiclePart* part : structure->partLists[kCarStructureList_PreOrder].parts) {
        if (post) {
            part->animation.RunPostIK();
        } else {
            part->animation.RunPreIK();
        }
    }
}
