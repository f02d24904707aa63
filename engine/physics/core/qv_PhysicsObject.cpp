// Bodies: construction, copying and destruction, the simple dynamic object shells, the body attributes
// of the controller, and the accessors.
#include "engine/physics/core/qv_PhysicsObject.h"

#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

#include <cstddef>
#include <cstring>

namespace {

qvIDynSimpleObjectDelegate g_defaultDelegate;

// Far above any island a level makes (a pen of 5,000 bodies is one ring).
constexpr int kMaxRingLinks = 1 << 22;

// A lump's element word is the holder of its controller element; the attribute chain reads the lump's
// body pointer from there and the field inside the body. The lump and the body are polymorphic, so
// their offsets come from the compiler's offsetof (fine without virtual bases).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr std::ptrdiff_t kHolderInLump = offsetof(QV::Lump, dynElement);
constexpr std::ptrdiff_t kBodyFromHolder = offsetof(QV::Lump, physicsObject) - kHolderInLump;
#define QV_BODY_FIELD(field) static_cast<int>(offsetof(qvPhysicsObject, field))
struct BodyAttribute {
    const char* name;
    std::uint32_t size;
    int field;
};
const BodyAttribute kBodyAttributes[kQvPhysicsAttributes] = {
    {"Global dynamics matrix", 48, QV_BODY_FIELD(worldMatrix)},
    {"Global velocity", 12, QV_BODY_FIELD(velocity)},
    {"Local omega", 12, QV_BODY_FIELD(omega)},
    {"Mass", 4, QV_BODY_FIELD(mass)},
    {"Centre of mass", 12, QV_BODY_FIELD(centreOfMass)},
    {"Moments of inertia", 12, QV_BODY_FIELD(inertia)},
    {"Density", 4, QV_BODY_FIELD(density)},
    {"Collision shape", sizeof(qvShape*), QV_BODY_FIELD(shape)},
    {"substance", 4, QV_BODY_FIELD(substance)},
    {"Velocity at start of frame", 12, QV_BODY_FIELD(frameStartVelocity)},
    {"Local space to parent space transform", 48, QV_BODY_FIELD(localToParent)},
};
#undef QV_BODY_FIELD
#pragma GCC diagnostic pop
static_assert(kBodyFromHolder > -32768 && kBodyFromHolder < 32768, "controller offsets are 16-bit");

}  // namespace

qvIDynSimpleObjectDelegate* qv_Physics_DefaultDelegate() { return &g_defaultDelegate; }

void* qv_Physics_HolderOf(QV::Lump* lump) {
    return lump ? reinterpret_cast<char*>(lump) + kHolderInLump : nullptr;
}

QV::Lump* qv_Physics_LumpOfHolder(void* holder) {
    return holder ? reinterpret_cast<QV::Lump*>(static_cast<char*>(holder) - kHolderInLump) : nullptr;
}

int qv_Physics_RegisterBodyAttributes(qvDynControllerClass* body_class) {
    for (const BodyAttribute& a : kBodyAttributes) {
        const int index = qv_DynController_AddIndirectBlockAttribute(body_class, a.size, nullptr, a.name,
                                                                     static_cast<int>(kBodyFromHolder), a.field);
        if (index < 0) return index;
    }
    return 0;
}

// ---- Construction, copying, destruction ----------------------------------------------------------

void qv_PhysicsData_Init(qvPhysicsData* data) {
    QV_ASSERT_MSG(data, "qv_PhysicsData_Init needs its physics data");
    *data = qvPhysicsData{};
    data->stateFlags = kQvStateNew;
    data->waterDrag = 1.0f;
    data->uprightAxis = {0.0f, 1.0f, 0.0f};
    data->stepCountdown = 3.0f;
    qv_NodeList_Init(&data->perStepNodes);
}

qvPhysicsObject::qvPhysicsObject() : qvPhysicsData{} {
    qv_PhysicsData_Init(this);
    delegate = &g_defaultDelegate;
}

qvPhysicsObject& qvPhysicsObject::operator=(const qvPhysicsObject& other) {
    static_cast<qvPhysicsData&>(*this) = static_cast<const qvPhysicsData&>(other);
    delegate = other.delegate;
    // The per-step nodes and the step's links are the source's: the copy starts outside them.
    qv_NodeList_Init(&perStepNodes);
    stepOwner = candidateNext = resolveNext = nullptr;
    resolveQueued = 0;
    jointRows = nullptr;
    jointRowCount = 0;
    // What the source touched is not what the copy touches.
    contactList.count = 0;
    // The impact records are the source's own block.
    impacts = nullptr;
    impactCount = 0;
    breakTrackers = breakTrackersTail = nullptr;
    return *this;
}

qvPhysicsObject::~qvPhysicsObject() {
    // A body that goes leaves the ring of bodies it touched in its last step, whatever removed it, so that no
    // ring keeps a link to freed memory. The whole ring is walked: a pile of thousands of bodies makes one
    // ring, and a link left to this body would be followed by the next body deleted. The bound only stops a
    // ring that no longer closes through this body from holding the process.
    if (islandNext && islandNext != this) {
        qvPhysicsObject* at = islandNext;
        for (int links = 0; at && at != this && links < kMaxRingLinks; ++links, at = at->islandNext) {
            if (at->islandNext == this) {
                at->islandNext = islandNext;
                break;
            }
        }
        islandNext = this;
    }
    // A shared shape was given one more reference when it was shared: every body drops its own.
    if (shape) shape->Release();
    shape = nullptr;
    // A joint of its own whose limits or weakness record it only borrowed lets go of them unfreed: they
    // are the template's.
    const struct {
        qvPhysicsJoint* joint;
        std::uint32_t shared, limits, weakness;
    } slots[] = {{joint, kQvPhysBorrowedJoint, kQvPhysBorrowedJointLimits, kQvPhysBorrowedJointWeakness},
                 {storedJoint, kQvPhysBorrowedStoredJoint, kQvPhysBorrowedStoredJointLimits,
                  kQvPhysBorrowedStoredJointWeakness},
                 {secondaryJoint, kQvPhysBorrowedSecondaryJoint, kQvPhysBorrowedSecondaryJointLimits,
                  kQvPhysBorrowedSecondaryJointWeakness}};
    for (const auto& slot : slots) {
        if (!slot.joint || (ownership & slot.shared)) continue;
        if (ownership & slot.limits) slot.joint->limits = nullptr;
        if (ownership & slot.weakness) slot.joint->weakness = nullptr;
    }
    qv_PhysicsJoint_Release(joint);
    qv_PhysicsJoint_Release(storedJoint);
    qv_PhysicsJoint_Release(secondaryJoint);
    joint = storedJoint = secondaryJoint = nullptr;
    if (breakable) breakable->Release();
    breakable = nullptr;
    if (qvIDynRecordedObject* recorded = recordedObject) {
        recordedObject = nullptr;
        recorded->Release();
    }
    qv_Physics_FreeCollisionCache(this);
    qv_Physics_State().installed.solverRecords.bodyEnd(this);
    qv_NodeList_Clear(&perStepNodes);
}

void qvPhysicsObject::Dispose() {
    QV::Lump* owner = lump;
    if (owner) qv_Physics_RemoveFromWorld(owner, ~0u);
    if (owner) owner->physicsObject = nullptr;
    lump = nullptr;
    delete this;
}

qvDynSimpleObject::~qvDynSimpleObject() {
    // Before anything goes: a script that kept a value of the object reads it as holding none.
    luaWraps.ReleaseAll(this);
    if (!(ownership & kQvPhysBorrowedCollisionDelegate)) delete extra;
    extra = nullptr;
    if (ownership & kQvPhysOwnedDelegate) {
        delete delegate;
        delegate = qv_Physics_DefaultDelegate();
        ownership &= ~kQvPhysOwnedDelegate;
    }
    if (lump) {
        // Leaving the world on the way out is not news to the delegate (which may be gone already).
        delegate = qv_Physics_DefaultDelegate();
        qv_Physics_RemoveFromWorld(lump, ~0u);
        qv_Lump_DestroyPhysics(lump, false);
    }
}

void qvDynSimpleObject::Dispose() {
    if (!lump) return;
    if (flags != 0) delegate->OnDeactivated(this);
    qv_Lump_DestroyPhysics(lump, false);
    lump = nullptr;
}

void qvDynSimpleObjectBackwardsCompatible::Dispose() {
    qvDynSimpleObject::Dispose();
    delete this;
}

// ---- Accessors --------------------------------------------------------------------------------------

std::uint32_t qv_Physics_GetFlags(const QV::Lump* lump) { return lump->physicsObject->flags; }
qvPhysicsWorld* qv_Physics_GetWorld(const QV::Lump* lump) { return lump->physicsObject->world; }
qvV3* qv_Physics_GetVelocityChange(QV::Lump* lump) { return &lump->physicsObject->velocityChange; }
qvV3* qv_Physics_GetOmegaChange(QV::Lump* lump) { return &lump->physicsObject->omegaChange; }
qvIDynRecordedObject* qv_Physics_GetRecordedObject(const qvPhysicsObject* body) { return body->recordedObject; }
std::int32_t qv_Physics_GetSubstance(const qvPhysicsObject* body) { return body->substance; }

int qv_Physics_SetSubstance(qvPhysicsObject* body, std::int32_t slot) {
    QV_ASSERT_MSG(body, "qv_Physics_SetSubstance needs its body");
    body->substance = slot;
    return 0;
}

qvIDynRecordedObject* qv_Physics_TakeRecordedObject(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Physics_TakeRecordedObject needs its body");
    qvIDynRecordedObject* object = body->recordedObject;
    body->recordedObject = nullptr;
    return object;
}

void qv_Physics_SetRecordedObject(qvPhysicsObject* body, qvIDynRecordedObject* object) {
    QV_ASSERT_MSG(body, "qv_Physics_SetRecordedObject needs its body");
    if (qvIDynRecordedObject* old = body->recordedObject) {
        body->recordedObject = nullptr;
        old->Release();
    }
    body->recordedObject = object;
    if (object) object->Attach(body);
}

void qv_Physics_ForwardToRecordedObject(qvPhysicsObject* body, std::int32_t value) {
    QV_ASSERT_MSG(body, "qv_Physics_ForwardToRecordedObject needs its body");
    if (body->recordedObject) body->recordedObject->Forward(value);
}

bool qv_Physics_IsFrozen(const QV::Lump* lump) { return lump->physicsObject->frozen != 0; }

void* qv_Physics_GetDelegateData(qvPhysicsObject* body) {
    auto* simple = dynamic_cast<qvDynSimpleObject*>(body);
    return simple ? simple->extra : nullptr;
}

bool qv_Physics_IsPhysicsLump(const QV::Lump* lump) {
    const qvDynControllerClass* body_class = qv_DynController_GetRootClass(0);
    return lump && lump->dynElement && body_class && lump->dynElement->cls == body_class;
}

qvPhysicsObject* qv_Physics_GetActiveBodies() {
    const qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    return world ? world->active : nullptr;
}

void qv_Physics_UpdateOwnBounds(qvPhysicsObject* body) {
    if (body) qv_Physics_UpdateBounds(body, body, nullptr);
}

bool qv_Physics_WakeCallback(QV::Lump* lump) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (body) qv_Physics_Wake(body->world ? body->world->active : nullptr, body);
    return true;
}

int qv_Phys_GetActiveCount() {
    int count = 0;
    for (const qvPhysicsObject* body = qv_Physics_GetActiveBodies(); body; body = body->activeNext) ++count;
    return count;
}

float qv_Physics_GetShapeVolume(const QV::Lump* lump) {
    const qvShape* shape = lump && lump->physicsObject ? lump->physicsObject->shape : nullptr;
    if (!shape) return 0.0f;
    float volume = 0.0f;
    for (const qvForm* form = shape->forms; form; form = form->next) volume += qv_Form_Volume(*form);
    const qvBox& b = shape->bounds;
    const float box = (b.max.x - b.min.x) * (b.max.y - b.min.y) * (b.max.z - b.min.z);
    return volume > box ? box : volume;
}

bool qv_Physics_CanCollide(const qvPhysicsObject* a, const qvPhysicsObject* b) {
    QV_ASSERT_MSG(a && b, "qv_Physics_CanCollide needs its physics object a and physics object b");
    if ((a->groupMasks[0] & b->groupMasks[1]) || (b->groupMasks[0] & a->groupMasks[1])) return false;
    return !((a->stateFlags | b->stateFlags) & kQvStateNoCollide);
}
