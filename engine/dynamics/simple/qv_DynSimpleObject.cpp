/*
 * Drives one physics body and the lump that carries it: attaching and activating it, recording it,
 * placing it, changing its motion and reading its angles. Attaching comes first, since activating
 * and deactivating return at once for an object without a lump. Placing goes through
 * qv_Physics_PlaceHierarchy, which carries the jointed children along and drops the collision
 * faces gathered at the old place. Linear velocity is kept in world axes and omega in body axes,
 * and the conversions go through the matrix helpers at the top. Random motion draws from one
 * shared generator state that a caller can replace.
 */
#include "engine/dynamics/simple/qv_DynSimpleObject.h"

#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/dynamics/simple/qv_DynSimpleState.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

constexpr float kQvDynDegreesPerRadian = 57.29578f;
constexpr float kQvDynRadiansPerDegree = 0.017453292f;

qvV3 QvDynRow(const qvM34& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }

// v in body axes -> world axes (rows of the matrix are the body's axes).
qvV3 QvDynToWorld(const qvM34& m, const qvV3& v) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// Projecting on the three rows undoes QvDynToWorld only while the rows are unit length and at
// right angles.
qvV3 QvDynToBody(const qvM34& m, const qvV3& v) {
    return {qv_V3_Dot(v, QvDynRow(m, 0)), qv_V3_Dot(v, QvDynRow(m, 1)), qv_V3_Dot(v, QvDynRow(m, 2))};
}

qvV3 QvDynPlace(const qvM34& m, const qvV3& p) {
    qvV3 out = QvDynToWorld(m, p);
    out.x += m.m[3][0];
    out.y += m.m[3][1];
    out.z += m.m[3][2];
    return out;
}

qvPhysicsObject* QvDynBodyOf(QV::Lump* lump) { return lump ? lump->physicsObject : nullptr; }

// One draw in [0, 1] from the dynamics random state.
float QvDynUnit() { return qv_Random_Unit(qv_DynRandom_Current()); }

float QvDynDraw(float min, float max) { return min + (max - min) * QvDynUnit(); }

// Each body of the hierarchy, depth first.
template <typename Visit>
void QvDynForHierarchy(qvPhysicsObject* body, const Visit& visit) {
    // The next body is looked up after the visit, so a visit must not unlink the body it is given.
    for (qvPhysicsObject* at = body; at; at = qv_Physics_NextInHierarchy(body, at)) visit(at);
}

// World matrices are absolute, so the same change serves at every depth: it multiplies each
// child's world matrix on the right. A parent moved by 5 along x without turning takes a child at
// (1, 0, 2) to (6, 0, 2).
void QvDynMoveHierarchyChildren(qvPhysicsObject* parent, const qvM34& change) {
    for (QV::Lump* child = parent->firstChildLump; child; child = child->physicsObject->nextLump) {
        qvPhysicsObject* body = child->physicsObject;
        qvM34 moved;
        qv_M34_Mul(&moved, body->worldMatrix, change);
        qv_DynController_SetAttribute(qv_Physics_HolderOf(child), kQvAttrWorldMatrix, &moved, 0, 0, nullptr);
        child->SetMatrix(moved);
        QvDynMoveHierarchyChildren(body, change);
        // The faces a child gathered belong to where it was; its box goes with it so that queries
        // between steps find it where it now is.
        if (auto* cache = static_cast<qvDynCache*>(body->collisionCache)) qv_DynCache_Invalidate(cache);
        if (body->shape) qv_Box_Transform(&body->worldBounds, body->shape->bounds, moved);
    }
}

}  // namespace

// ---- Simple dynamic objects --------------------------------------------------------------------------------

void qv_DynSimpleObject_Attach(qvDynSimpleObject* object, float mass, QV::Lump* lump, qvShape* shape) {
    QV_ASSERT_MSG(object, "qv_DynSimpleObject_Attach needs its object");
    // Whatever lump the object already has is let go first; with a null lump the call is a plain
    // detach.
    if (object->lump) {
        if (object->flags != 0) object->delegate->OnDeactivated(object);
        QV::Lump* old = object->lump;
        // The delegate has heard OnDeactivated once: leaving the world does not tell it again.
        qvIDynSimpleObjectDelegate* delegate = object->delegate;
        object->delegate = qv_Physics_DefaultDelegate();
        qv_Physics_RemoveFromWorld(old, ~0u);
        qv_Lump_DestroyPhysics(old, false);
        object->delegate = delegate;
        object->lump = nullptr;
    }
    if (!lump) return;
    if (!lump->physicsObject) qv_Lump_CreatePhysics(lump, nullptr, object);
    // When this returns early, the shape passed in has gained no reference and the object's old
    // shape is still held.
    if (lump->physicsObject != object) return;  // the lump has a body of its own

    if (shape) {
        // A shape passed in gains a reference for the object and the caller keeps its own; a shape
        // made below hands over the reference it was created with.
        shape->AddRef();
    } else {
        qvBox bounds{};
        QV::Lump::GetHierarchyBounds(lump, &bounds, nullptr);
        qvForm* box = qv_Form_CreateBoxFromBounds(bounds);
        shape = box ? qv_Shape_CreateFromForm(box) : nullptr;
        if (box) box->Release();  // the shape holds it now
        if (shape) shape->UpdateBounds(false);
    }
    // The old shape goes only after the new one has its reference: when both are the same shape,
    // the other order could free it.
    if (object->shape) object->shape->Release();
    object->shape = shape;

    qv_Physics_SetMass(lump, object->substance, mass, 0.0f, nullptr, nullptr, false);
    qv_Physics_AddToWorld(qv_Physics_GetDefaultWorld(), lump, nullptr, nullptr, 0);
    // Gravity and drag come from the medium the body is in: it joins the default medium tree, in air.
    qv_DynMedium_SetMode(lump, kQvMediumGravity | kQvMediumDrag, 1, false);
    lump->MakeWorldAbsolute();
}

void qv_DynSimpleObject_AttachDefault(qvDynSimpleObject* object, QV::Lump* lump, qvShape* shape) {
    qv_DynSimpleObject_Attach(object, 1000.0f, lump, shape);
    qv_DynSimpleObject_Activate(object);
}

void qv_DynSimpleObject_Activate(qvDynSimpleObject* object) {
    if (!object->lump) return;
    object->lump->flags |= QV::Lump::ACTIVE;
    qv_Physics_SetFlags(object->lump, object->flags | kQvDynActivateFlags);
}

void qv_DynSimpleObject_Deactivate(qvDynSimpleObject* object) {
    if (!object->lump) return;
    object->lump->flags &= ~QV::Lump::ACTIVE;
    if (object->flags != 0) qv_Physics_SetFlags(object->lump, object->flags & ~kQvDynDeactivateFlags);
}

// Tests the whole flag word, so a single bit left set by qv_DynSimpleObject_Deactivate still
// counts as active.
bool qv_DynSimpleObject_IsActive(const qvDynSimpleObject* object) { return object->lump && object->flags != 0; }

void qv_DynSimpleObject_StartRecording(qvDynSimpleObject* object, int slot, const qvDynRecordingOptions* options) {
    // The previous wrapper lets go (deleting itself) before the new one is attached.
    qv_Physics_SetRecordedObject(object, new QV::DynStandardRecordedDynamicObjectDeleteWhenDetached());
    if (options) {
        object->stateFlags = (options->flags & 1u) ? (object->stateFlags | kQvStateNew)
                                                   : (object->stateFlags & ~kQvStateNew);
        // 0 is kept for a start without options, so class byte 0 is stored as 1 and 4 as 5.
        object->recordingClass = static_cast<std::uint8_t>(options->classByte + 1);
    } else {
        object->recordingClass = 0;
    }
    // Without a lump the wrapper and class are set all the same, but there is nothing to carry the
    // slot or the recording flag.
    if (object->lump) {
        // left out(network): entering the lump of a slot below 16 into the data distribution's table of lumps
        // by slot: the network layer keeps no such table, and the impact details that would read it name
        // lumps by their network object number, found by a search of the world's bodies.
        object->lump->networkSlot = slot;
        qv_Physics_SetFlags(object->lump, object->flags | kQvPhysRecordState);
    }
}

void qv_DynSimpleObject_AddRecordedSubState(qvDynSimpleObject* object, QV::IDynSubState* sub_state) {
    if (QV::IDynRecordedDynamicObject* recorded = qv_Physics_GetRecordedDynamicObject(object)) recorded->AddSubState(sub_state);
}

void qv_DynSimpleObject_RemoveRecordedSubState(qvDynSimpleObject* object, QV::IDynSubState* sub_state) {
    if (QV::IDynRecordedDynamicObject* recorded = qv_Physics_GetRecordedDynamicObject(object)) recorded->RemoveSubState(sub_state);
}

void qv_DynSimpleObject_StopRecording(qvDynSimpleObject* object) {
    // The recorded object is taken off the body before its release, so the body does not go on
    // pointing at it.
    if (qvIDynRecordedObject* recorded = qv_Physics_TakeRecordedObject(object)) recorded->Release();
    if (object->lump) qv_Physics_SetFlags(object->lump, object->flags & ~kQvPhysRecordState);
}

void qv_DynSimpleObject_SetCollisionGroupBit(qvDynSimpleObject* object, int n) {
    QV_ASSERT_MSG(object, "qv_DynSimpleObject_SetCollisionGroupBit needs its object");
    // Only the low five bits of n count, which keeps the shift inside the 32-bit mask: n of 33
    // sets bit 1.
    object->groupMasks[0] |= 1u << (n & 31);
}
void qv_DynSimpleObject_ClearCollisionGroupBit(qvDynSimpleObject* object, int n) {
    QV_ASSERT_MSG(object, "qv_DynSimpleObject_ClearCollisionGroupBit needs its object");
    object->groupMasks[0] &= ~(1u << (n & 31));
}
void qv_DynSimpleObject_SetCollisionIgnoreBit(qvDynSimpleObject* object, int n) {
    QV_ASSERT_MSG(object, "qv_DynSimpleObject_SetCollisionIgnoreBit needs its object");
    object->groupMasks[1] |= 1u << (n & 31);
}
void qv_DynSimpleObject_ClearCollisionIgnoreBit(qvDynSimpleObject* object, int n) {
    QV_ASSERT_MSG(object, "qv_DynSimpleObject_ClearCollisionIgnoreBit needs its object");
    object->groupMasks[1] &= ~(1u << (n & 31));
}

// Turns about the world y axis only. At 0 degrees the z axis points along world x; at 90 degrees
// the sine is 1 and the cosine 0, up to rounding, and the rotation is the identity.
void qv_Dyn_HeadingMatrix(qvM34* out, float x, float y, float z, float degrees) {
    QV_ASSERT_MSG(out, "qv_Dyn_HeadingMatrix needs its matrix");
    const float a = degrees * kQvDynRadiansPerDegree;
    const float s = std::sin(a), c = std::cos(a);
    *out = qvM34{{{s, 0.0f, -c}, {0.0f, 1.0f, 0.0f}, {c, 0.0f, s}, {x, y, z}}};
}

void qv_DynSimpleObject_SetPositionAndHeading(qvDynSimpleObject* object, float x, float y, float z, float degrees) {
    QV_ASSERT_MSG(object, "qv_DynSimpleObject_SetPositionAndHeading needs its object");
    qvM34 matrix;
    qv_Dyn_HeadingMatrix(&matrix, x, y, z, degrees);
    if (object->lump) qv_Physics_PlaceHierarchy(object->lump, matrix);
    object->delegate->OnTeleported(object);
}

void qv_DynSimpleObject_SetMatrix(qvDynSimpleObject* object, const qvM34& matrix) {
    QV_ASSERT_MSG(object, "qv_DynSimpleObject_SetMatrix needs its object");
    qvM34 clean;
    // A caller's matrix may carry scale or skew, which the body helpers cannot take since they
    // treat the rows as unit axes; qv_Dyn_HeadingMatrix already makes such rows and needs no
    // cleaning.
    qv_M34_OrthonormaliseTo(&clean, matrix);
    if (object->lump) qv_Physics_PlaceHierarchy(object->lump, clean);
    object->delegate->OnTeleported(object);
}

void qv_Physics_PlaceHierarchy(QV::Lump* lump, const qvM34& matrix) {
    QV_ASSERT_MSG(lump, "qv_Physics_PlaceHierarchy needs its lump");
    qvPhysicsObject* body = QvDynBodyOf(lump);
    if (!body) return;
    // left out(physics): zeroing one per-step value of the body and of each jointed child before it moves:
    // the physics text does not say which of the body's per-step values that is.
    qvM34 old_inverse;
    // Taken before the new matrix is written, because the children's change is measured from the
    // old place.
    qv_M34_Invert(&old_inverse, body->worldMatrix);
    qv_DynController_SetAttribute(qv_Physics_HolderOf(lump), kQvAttrWorldMatrix, &matrix, 0, 0, nullptr);
    lump->SetMatrix(matrix);
    qvM34 change;
    // The old world matrix times this change gives the new one, and the children are multiplied by
    // the same change, which keeps their offsets from the body.
    qv_M34_Mul(&change, old_inverse, matrix);
    QvDynMoveHierarchyChildren(body, change);
    qv_Physics_SetFrozen(lump, false);
    if (auto* cache = static_cast<qvDynCache*>(body->collisionCache)) qv_DynCache_Invalidate(cache);
    if (body->shape) qv_Box_Transform(&body->worldBounds, body->shape->bounds, matrix);
}

// ---- Motion operations ---------------------------------------------------------------------------------------

qvPhysicsObject* qv_Physics_NextInHierarchy(const qvPhysicsObject* root, const qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Physics_NextInHierarchy needs its body");
    // Walks parent before children: for a root R with children A and B, where A has a child C, the
    // order is R, A, C, B.
    if (body->firstChildLump) return body->firstChildLump->physicsObject;
    // Climbs until an ancestor has a next sibling. The root ends the climb before its own sibling
    // is looked at, so the walk stays inside the hierarchy.
    for (const qvPhysicsObject* at = body; at && at != root; at = QvDynBodyOf(at->parentLump)) {
        if (at->nextLump) return at->nextLump->physicsObject;
    }
    return nullptr;
}

void qv_Physics_ZeroVelocitySingle(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Physics_ZeroVelocitySingle needs its body");
    body->velocity = {body->velocity.x * 0.0f, body->velocity.y * 0.0f, body->velocity.z * 0.0f};
    body->omega = {0.0f, 0.0f, 0.0f};
}

void qv_Physics_ZeroVelocity(qvPhysicsObject* body) { QvDynForHierarchy(body, qv_Physics_ZeroVelocitySingle); }

void qv_Physics_SetLinearVelocity(qvPhysicsObject* body, float min, float max, const qvV3& direction) {
    QV_ASSERT_MSG(body, "qv_Physics_SetLinearVelocity needs its body");
    const float f = QvDynDraw(min, max);
    // The direction is not normalised: a direction of length 2 and a draw of 3 give a speed of 6.
    body->velocity = {direction.x * f, direction.y * f, direction.z * f};
}

void qv_Physics_AddLinearVelocity(qvPhysicsObject* body, float min, float max, const qvV3& direction) {
    QV_ASSERT_MSG(body, "qv_Physics_AddLinearVelocity needs its body");
    const float f = QvDynDraw(min, max);
    body->velocity = {body->velocity.x + direction.x * f, body->velocity.y + direction.y * f,
                      body->velocity.z + direction.z * f};
}

void qv_Physics_AddAngularVelocity(qvPhysicsObject* body, float min, float max, const qvV3& vector) {
    QV_ASSERT_MSG(body, "qv_Physics_AddAngularVelocity needs its body");
    const float f = QvDynDraw(min, max);
    body->omega = {body->omega.x + vector.x * f, body->omega.y + vector.y * f, body->omega.z + vector.z * f};
}

void qv_Physics_SetLinearVelocityRecursive(qvPhysicsObject* body, float min, float max, const qvV3& direction) {
    // Each body makes its own draw, so the parts of a hierarchy get different speeds unless min
    // equals max, and the number of draws follows the number of bodies.
    QvDynForHierarchy(body, [&](qvPhysicsObject* at) { qv_Physics_SetLinearVelocity(at, min, max, direction); });
}

void qv_Physics_AddLinearVelocityRecursive(qvPhysicsObject* body, float min, float max, const qvV3& direction) {
    QvDynForHierarchy(body, [&](qvPhysicsObject* at) { qv_Physics_AddLinearVelocity(at, min, max, direction); });
}

void qv_Physics_AddAngularVelocityRecursive(qvPhysicsObject* body, float min, float max, const qvV3& vector) {
    QvDynForHierarchy(body, [&](qvPhysicsObject* at) { qv_Physics_AddAngularVelocity(at, min, max, vector); });
}

void qv_Physics_OmegaRandomize(qvPhysicsObject* body, float length) {
    QV_ASSERT_MSG(body, "qv_Physics_OmegaRandomize needs its body");
    // An even angle about z and an even height z between -1 and 1 give a direction spread evenly
    // over the sphere, so the amount added has the given length. Draws of 0.25 and 0.5 give 90
    // degrees and z 0, which adds the whole length to y. The angle is drawn first; swapping the
    // draws changes the result for a given seed.
    const float t = 360.0f * QvDynUnit() * kQvDynRadiansPerDegree;
    const float z = 1.0f - 2.0f * QvDynUnit();
    const float r = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
    body->omega.x += length * r * std::cos(t);
    body->omega.y += length * r * std::sin(t);
    body->omega.z += length * z;
}

// Keeps the pointer and not a copy: the caller's state must live until another is set or the
// default is restored.
void qv_DynRandom_SetCurrent(std::uint32_t* state) { qv_Dynamics_SimpleState().random = state; }
void qv_DynRandom_UseDefault() { qv_Dynamics_SimpleState().random = nullptr; }
std::uint32_t* qv_DynRandom_Current() {
    std::uint32_t* state = qv_Dynamics_SimpleState().random;
    return state ? state : &qv_Random_Current->state;
}

void qv_Physics_SetWorldAngularVelocity(qvPhysicsObject* body, const qvV3& world) {
    QV_ASSERT_MSG(body, "qv_Physics_SetWorldAngularVelocity needs its body");
    body->omega = QvDynToBody(body->worldMatrix, world);
}

void qv_Physics_GetWorldAngularVelocity(const qvPhysicsObject* body, qvV3* out) {
    QV_ASSERT_MSG(body && out, "qv_Physics_GetWorldAngularVelocity needs its body and vector");
    *out = QvDynToWorld(body->worldMatrix, body->omega);
}

// Turns metres per second into miles per hour: 10 becomes 22.3694.
float qv_Physics_GetSpeedMPH(const qvPhysicsObject* body) { return qv_V3_Length(body->velocity) * 2.23694f; }

void qv_Physics_GetShapeCentre(const qvPhysicsObject* body, qvV3* out) {
    QV_ASSERT_MSG(out, "qv_Physics_GetShapeCentre needs its vector");
    // A body without a shape answers the world origin, not its own position.
    if (!body->shape) {
        *out = {0.0f, 0.0f, 0.0f};
        return;
    }
    const qvBox& b = body->shape->bounds;
    const qvV3 centre{(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f};
    *out = QvDynPlace(body->worldMatrix, centre);
}

float qv_Physics_GetHierarchyRadius(const qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Physics_GetHierarchyRadius needs its body");
    float radius = body->shape ? body->shape->radius : 0.0f;
    const qvV3 origin = QvDynRow(body->worldMatrix, 3);
    // Looks at direct children only, each reaching as far as its distance plus its own radius: a
    // child of radius 1 at distance 3 gives 4 against a body radius of 2.
    for (QV::Lump* child = body->firstChildLump; child; child = child->physicsObject->nextLump) {
        const qvPhysicsObject* c = child->physicsObject;
        const qvV3 at = QvDynRow(c->worldMatrix, 3);
        const qvV3 d{at.x - origin.x, at.y - origin.y, at.z - origin.z};
        radius = std::fmax(radius, qv_V3_Length(d) + (c->shape ? c->shape->radius : 0.0f));
    }
    return radius;
}

float qv_Physics_GetHeading(const qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Physics_GetHeading needs its body");
    const qvV3 z = QvDynRow(body->worldMatrix, 2);
    // A z axis pointing straight up or down has no heading, so 0 is returned for it.
    if (z.x == 0.0f && z.z == 0.0f) return 0.0f;
    return -qv_ATan2(z.x, z.z) * kQvDynDegreesPerRadian;
}

float qv_Dyn_PitchOfAxes(const qvV3& y_axis, const qvV3& z_axis) {
    const float h = std::sqrt(z_axis.x * z_axis.x + z_axis.z * z_axis.z);
    float a;
    if (h > std::fabs(z_axis.y) * kQvEpsilonSquared) a = qv_ATan(z_axis.y / h) * kQvDynDegreesPerRadian;
    else a = z_axis.y >= 0.0f ? 90.0f : -90.0f;
    // A y axis pointing down means the body is past the vertical, so the angle goes on beyond 90:
    // 30 becomes 150 and -30 becomes -150.
    if (y_axis.y < 0.0f) a = a >= 0.0f ? 180.0f - a : -180.0f - a;
    return a;
}

float qv_Dyn_RollOfAxes(const qvV3& x_axis, const qvV3& y_axis, const qvV3& z_axis) {
    const float zz = qv_V3_Dot(z_axis, z_axis);
    const float k = zz > 0.0f ? z_axis.y / zz : 0.0f;
    // World up with its part along the z axis taken out: the direction the y axis would have at
    // zero roll. Dividing by zz lets the z axis be of any length.
    qvV3 u{-k * z_axis.x, 1.0f - k * z_axis.y, -k * z_axis.z};
    const float uu = qv_V3_Dot(u, u);
    // With the z axis vertical nothing is left of world up, so world x serves as the reference.
    if (uu <= kQvEpsilonSquared) u = {1.0f, 0.0f, 0.0f};
    else {
        const float inv = 1.0f / std::sqrt(uu);
        u = {u.x * inv, u.y * inv, u.z * inv};
    }
    const float c = qv_V3_Dot(y_axis, u);
    const float s = -qv_V3_Dot(x_axis, u);
    if (std::fabs(c) > std::fabs(s) * kQvEpsilonSquared) {
        float a = qv_ATan(s / c) * kQvDynDegreesPerRadian;
        // The arctangent of s / c cannot tell opposite quadrants apart. For c = -0.5 and s =
        // -0.866 it gives 60, and this step moves it to -120.
        if (c < 0.0f) a = a > 0.0f ? a - 180.0f : a + 180.0f;
        return a;
    }
    return ((s >= 0.0f) == (c >= 0.0f)) ? 90.0f : -90.0f;
}

float qv_Physics_GetPitch(const qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Physics_GetPitch needs its body");
    return qv_Dyn_PitchOfAxes(QvDynRow(body->worldMatrix, 1), QvDynRow(body->worldMatrix, 2));
}

float qv_Physics_GetRoll(const qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Physics_GetRoll needs its body");
    return qv_Dyn_RollOfAxes(QvDynRow(body->worldMatrix, 0), QvDynRow(body->worldMatrix, 1),
                             QvDynRow(body->worldMatrix, 2));
}

int qv_Physics_DriveToLumpMatrix(qvPhysicsObject* body, float maxLinear, float maxAngular, float* outLinear,
                                 float* outAngular) {
    QV_ASSERT_MSG(body, "qv_Physics_DriveToLumpMatrix needs its body");
    float linear_fraction = 1.0f, angular_fraction = 1.0f;
    int result = 0;
    const float dt = qv_Time_GetMechanicsStep();
    if (body->lump && dt > 0.0f) {
        const qvM34& pose = body->lump->localMatrix;
        qvV3 omega;
        qv_Physics_AngularVelocityBetween(&omega, pose, dt, body->worldMatrix);
        // The velocity is that of the centre of mass, so the move is measured there; measured at
        // the origin, a turn would give the wrong speed.
        const qvV3 from = QvDynPlace(body->worldMatrix, body->centreOfMass);
        const qvV3 to = QvDynPlace(pose, body->centreOfMass);
        const qvV3 velocity{(to.x - from.x) / dt, (to.y - from.y) / dt, (to.z - from.z) / dt};

        const qvV3 dv{velocity.x - body->velocity.x, velocity.y - body->velocity.y, velocity.z - body->velocity.z};
        const float dv_length = qv_V3_Length(dv);
        // The limit is on the change of velocity, and 0 means no limit. From rest towards a speed
        // of 10 with a limit of 4, k is 0.4, the speed becomes 4 and bit 0 of the result is set.
        if (maxLinear != 0.0f && dv_length > maxLinear) {
            const float k = maxLinear / dv_length;
            body->velocity = {body->velocity.x + dv.x * k, body->velocity.y + dv.y * k, body->velocity.z + dv.z * k};
            linear_fraction = k;
            result |= 1;
        } else {
            body->velocity = velocity;
        }
        const qvV3 dw{omega.x - body->omega.x, omega.y - body->omega.y, omega.z - body->omega.z};
        const float dw_length = qv_V3_Length(dw);
        if (maxAngular != 0.0f && dw_length > maxAngular) {
            const float k = maxAngular / dw_length;
            body->omega = {body->omega.x + dw.x * k, body->omega.y + dw.y * k, body->omega.z + dw.z * k};
            // The smaller of the two cuts is reported: with 0.8 here and 0.4 for the linear part,
            // outAngular gets 0.4. When the turn itself is not cut it stays 1.
            angular_fraction = std::fmin(k, linear_fraction);
            result |= 2;
        } else {
            body->omega = omega;
        }
    }
    if (outLinear) *outLinear = linear_fraction;
    if (outAngular) *outAngular = angular_fraction;
    return result;
}

std::uint32_t qv_Physics_GetStateHash(const qvPhysicsObject* body, std::uint32_t seed) {
    QV_ASSERT_MSG(body, "qv_Physics_GetStateHash needs its body");
    // Covers the shape, mass, centre of mass and inertia, not pose or velocity, so motion alone
    // does not change it. The order of the steps is part of the value.
    std::uint32_t hash = seed;
    if (body->shape) hash = qv_Shape_Checksum(body->shape, nullptr, hash);
    hash = qv_HashContinue4(&body->mass, hash);
    hash = qv_HashContinue12(&body->centreOfMass, hash);
    return qv_HashContinue12(&body->inertia, hash);
}

void qv_Physics_SaveMotion(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Physics_SaveMotion needs its body");
    body->savedVelocity = body->velocity;
    body->savedOmega = body->omega;
    body->savedCentreOfMass = body->centreOfMass;
}

void qv_Physics_SetInertia(qvPhysicsObject* body, const qvV3& inertia) { body->inertia = inertia; }
float qv_Physics_GetTuningValue(const qvPhysicsObject* body) { return body->tuningValue; }
void qv_Physics_SetTuningValue(qvPhysicsObject* body, float value) { body->tuningValue = value; }

void qv_Physics_SetContactModeRecursive(qvPhysicsObject* body, std::int32_t mode) {
    QvDynForHierarchy(body, [mode](qvPhysicsObject* at) { at->contactMode = mode; });
}

void qv_Physics_NumberChildren(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Physics_NumberChildren needs its body");
    // Counts from 1 in list order and gives numbers to direct children only; grandchildren keep
    // theirs.
    std::uint32_t number = 0;
    for (QV::Lump* child = body->firstChildLump; child; child = child->physicsObject->nextLump)
        child->lumpNumber = ++number;
}
