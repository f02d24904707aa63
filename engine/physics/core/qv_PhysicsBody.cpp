// A body's life cycle: lumps, clones, worlds, joints, the dynamics flag word, removal, walks, and the
// hooks the bodies put into the lumps and the replay while the module runs.
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysObjectTree.h"
#include "engine/physics/core/qv_PhysicsState.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/core/qv_PhysicsThread.h"
#include "engine/physics/core/qv_StepRecords.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"

#include <atomic>
#include <cstring>

namespace {

// The low bit carries the mode, 1 for absolute and 0 for relative, so 3 and 2 replay like 1 and 0.
// Values of 2 and more come from changes of the flag word, while the lump hook records its own
// value.
constexpr std::uint32_t kMatrixModeAbsolute = 3;
constexpr std::uint32_t kMatrixModeRelative = 2;

qvPhysicsObject* BodyOf(const QV::Lump* lump) { return lump ? lump->physicsObject : nullptr; }

// Links a lump at the head of a lump list through its body's nextLump/linkToThis.
void LinkAtHead(QV::Lump* lump, QV::Lump** head) {
    // linkToThis holds the address of whichever pointer leads to this lump, either a list head or
    // the nextLump of the lump before it. Removal then needs no search. The body must not be in
    // another lump list when it comes here.
    qvPhysicsObject* body = lump->physicsObject;
    body->nextLump = *head;
    body->linkToThis = head;
    // The old head is now reached through this body's nextLump, so its back link has to follow.
    // Listed lumps must therefore keep their bodies.
    if (*head) (*head)->physicsObject->linkToThis = &body->nextLump;
    *head = lump;
}

void Unlink(qvPhysicsObject* body) {
    // A body in no list has no back link, so unlinking twice does nothing the second time.
    if (!body->linkToThis) return;
    *body->linkToThis = body->nextLump;
    if (body->nextLump) body->nextLump->physicsObject->linkToThis = body->linkToThis;
    body->linkToThis = nullptr;
    body->nextLump = nullptr;
}

void UnlinkCollisionCache(qvPhysicsObject* body) {
    // The cache list belongs to the collision caches' issue; a body without a cache has nothing to unlink.
    (void)body;
}

// Active-tree order among siblings: keyed bodies first (by key, later equal keys after earlier ones),
// then unkeyed bodies by lump number ascending.
bool SortsBefore(const qvPhysicsObject* body, const qvPhysicsObject* sibling) {
    // A siblingOrder of 0 means no key. Bodies with keys 2 and 1 and unkeyed lumps 9 and 5 end up
    // as key 1, key 2, lump 5, lump 9.
    if (body->siblingOrder != 0) return sibling->siblingOrder == 0 || body->siblingOrder < sibling->siblingOrder;
    if (sibling->siblingOrder != 0) return false;
    // A body without a lump counts as number 0. Because the comparison is strict, equal numbers
    // also keep their order of arrival.
    const std::uint32_t mine = body->lump ? body->lump->lumpNumber : 0;
    const std::uint32_t theirs = sibling->lump ? sibling->lump->lumpNumber : 0;
    return mine < theirs;
}

void InsertActive(qvPhysicsObject* body) {
    qvPhysicsInstalled& installedState = qv_Physics_State().installed;
    // Roots go to the head of the world's doubly linked active list. Jointed bodies go into their
    // parent's child list, which has forward links only and is kept sorted.
    if (!body->parentLump) {
        if (!body->world) return;
        // The change is announced before the list is touched, here as in RemoveActive.
        qv_Physics_ActiveListChanged();
        body->activeNext = body->world->active;
        body->activePrev = nullptr;
        if (body->world->active) body->world->active->activePrev = body;
        body->world->active = body;
        body->activeParent = nullptr;
    } else {
        qvPhysicsObject* parent = BodyOf(body->parentLump);
        // A parent lump without a body offers no list to join, so the body stays out of the active
        // tree.
        if (!parent) return;
        qvPhysicsObject** at = &parent->activeFirstChild;
        while (*at && !SortsBefore(body, *at)) at = &(*at)->activeNext;
        body->activeNext = *at;
        *at = body;
        body->activeParent = parent;
        // Child lists do not use activePrev, and clearing it leaves no stale link from an earlier
        // time as a root.
        body->activePrev = nullptr;
    }
    if (installedState.services.applyWorldParameters) installedState.services.applyWorldParameters(body);
    body->atRest = 0;
    // With the switch off, the body is linked and woken but gets neither bounds nor step
    // preparation here.
    if (!qv_Physics_State().session.body.boundsSwitch) return;
    if (qv_Physics_IsStepRunning()) {
        // A body joining during a step is prepared for it at once (its root, unless that root is not
        // simulated and the body hangs below it).
        qvPhysicsObject* root = body;
        while (root->activeParent) root = root->activeParent;
        if (body->activeParent && !(root->flags & kQvPhysDynamic)) return;
        if (const qvPhysicsJoinHook join = installedState.joinDuringStep) join(root, root->world ? &root->world->active : nullptr);
    } else if (!body->activeParent) {
        // Outside a step only roots have their bounds updated on joining, and a jointed body gets
        // no update of its own here.
        qv_Physics_UpdateBounds(body, body, nullptr);
    }
}

void RemoveActive(qvPhysicsObject* body) {
    qvPhysicsInstalled& installedState = qv_Physics_State().installed;
    if (body->activeParent) {
        qv_PhysObject_Unlink(body);
        // This also covers a body its parent did not list, for which the call above changes
        // nothing, so it still ends without links. Jointed bodies return here, before the leave
        // hook and the water list.
        body->activeNext = body->activePrev = body->activeParent = nullptr;
        return;
    }
    if (installedState.services.leaveHook) installedState.services.leaveHook(body);
    body->stepStamp = 0;
    qv_Physics_ActiveListChanged();
    // The head is found through body->world, so callers must take the body out of the active list
    // before they clear its world. Otherwise the world would keep pointing at it.
    if (body->world && body->world->active == body) body->world->active = body->activeNext;
    if (body->activePrev) body->activePrev->activeNext = body->activeNext;
    if (body->activeNext) body->activeNext->activePrev = body->activePrev;
    body->activeNext = body->activePrev = nullptr;
    // waterLink works like linkToThis, as the address of the pointer that leads to this body, so
    // it can be the list head or a neighbour's waterNext.
    if (body->waterLink) {
        *body->waterLink = body->waterNext;
        if (body->waterNext) body->waterNext->waterLink = body->waterLink;
        body->waterNext = nullptr;
        body->waterLink = nullptr;
    }
}

// The matrix-mode type while the replay that registered it lives: an initialisation of the replay since
// has freed it, and it is forgotten rather than recorded into or unregistered.
qvARSessionType* MatrixModeType() {
    qvPhysicsBodyState& bodiesState = qv_Physics_State().session.body;
    // The pointer alone cannot show that the replay was initialised again, so the generation saved
    // at registration is compared with the current one before the type is used.
    if (bodiesState.matrixModeType && bodiesState.matrixModeGeneration != qv_AR_GetGeneration())
        bodiesState.matrixModeType = nullptr;
    return bodiesState.matrixModeType;
}

void RecordMatrixMode(QV::Lump* lump, std::uint32_t payload) {
    // Without a registered type the change still takes place and is simply not recorded.
    if (qvARSessionType* type = MatrixModeType()) qv_AR_RecordEvent(type, lump, &payload);
}

// The lump's global matrix through the nearest ancestor whose body is in the simulation.
void GlobalMatrix(QV::Lump* lump, qvM34* out) {
    QV::Lump* ancestor = lump->parent;
    // A non-zero flag word is what counts as being in the simulation. Ancestors without one are
    // stepped over, and their matrices still take part through the relative matrix below.
    while (ancestor && !(qv_Physics_IsPhysicsLump(ancestor) && ancestor->physicsObject && ancestor->physicsObject->flags)) {
        ancestor = ancestor->parent;
    }
    QV::Lump::GetRelativeMatrix(out, lump, ancestor);
    // The relative matrix leads from the lump to the ancestor, and the ancestor body's world
    // matrix leads on from there. The body's matrix is used because it is the one the simulation
    // keeps.
    if (ancestor) qv_M34_PostMul(out, ancestor->physicsObject->worldMatrix);
}

void ApplyMatrixMode(QV::Lump* lump, std::uint8_t value) {
    if (value) {
        lump->MakeWorldAbsolute();
    } else {
        lump->MakeParentRelative();
    }
}

void ReplayMatrixMode(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    std::uint32_t value;
    // The payload arrives as untyped bytes, so it is copied out without assuming its alignment.
    std::memcpy(&value, payload, sizeof value);
    // Only a direction above zero counts as forwards, so zero is treated as playing backwards.
    qv_Physics_ReplayMatrixMode(static_cast<QV::Lump*>(object), value, direction > 0.0f);
}

void BodyWorldMatrix(const qvPhysicsObject* body, qvM34* out) { *out = body->worldMatrix; }
const qvShape* BodyShape(const qvPhysicsObject* body) { return body ? body->shape : nullptr; }

// A body placed by its figure's pose (bone lumps): its joint's anchor in it is put on the joint's anchor in
// the parent body, so that the rag-doll starts with its joints met.
bool PlaceOnParentJoint(QV::Lump* lump, qvM34* matrix) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    // A body without a joint, a parent lump or a parent body has nothing to meet, and its matrix
    // is left as the pose gave it.
    const qvPhysicsObject* parent = body && body->joint && body->parentLump ? body->parentLump->physicsObject : nullptr;
    if (!parent) return false;
    qvV3 meet;
    qv_V3_MulM34To(&meet, body->joint->anchorB, parent->worldMatrix);
    qvV3 turned;
    // Only the rotation is applied to the body's own anchor, so the translation that came in has
    // no influence on the result.
    qv_V3_MulM34RotationTo(&turned, body->joint->anchorA, *matrix);
    // The new position is the meeting point less the turned anchor. With the meeting point at (5,
    // 1, 0) and the turned anchor (0, 2, 0), the body goes to (5, -1, 0), and its anchor falls
    // exactly on the parent's.
    matrix->m[3][0] = meet.x - turned.x;
    matrix->m[3][1] = meet.y - turned.y;
    matrix->m[3][2] = meet.z - turned.z;
    // Bodies jointed to this one read this world matrix as their parent's, so parents must be
    // placed before their children for the whole chain to meet.
    body->worldMatrix = *matrix;
    return true;
}

void RecordMakeMatrixGlobal(QV::Lump* lump, std::uint8_t value) { RecordMatrixMode(lump, value); }

void TearDownDynamics(QV::Lump* lump) {
    // The body and the controller element are handled separately, so a lump that has an element
    // but no body still gets it detached.
    if (qvPhysicsObject* body = lump->physicsObject) {
        body->Dispose();
    }
    if (lump->dynElement) qv_DynController_DetachElement(qv_Physics_HolderOf(lump));
}

qvPhysicsObject* CloneOne(const qvPhysicsObject* source, bool share_shape, bool share_joints, qvPhysicsObject* parent,
                          bool with_siblings);

}  // namespace

qvDynamicsServices& qv_Physics_GetDynamicsServices() { return qv_Physics_State().installed.services; }

qvPhysicsNetworkServices& qv_Physics_GetNetworkServices() { return qv_Physics_State().installed.network; }

int qv_Physics_NetworkSessionState() {
    const qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    // Without an installed network service the state reads as 0.
    return net.sessionState ? net.sessionState() : 0;
}
void qv_Physics_SetBoundsSwitch(bool on) { qv_Physics_State().session.body.boundsSwitch = on; }

// ---- Bodies of lumps -------------------------------------------------------------------------------

QV::Lump* qv_Lump_CreatePhysics(QV::Lump* lump, qvShape* shape, qvPhysicsObject* body) {
    QV_ASSERT_MSG(lump, "qv_Lump_CreatePhysics needs its lump");
    const bool made = body == nullptr;
    // A body made here takes the given shape and a reference to it. A body passed in keeps the
    // shape it already has, and the shape argument is then ignored.
    if (made) body = new qvDynSimpleObjectBackwardsCompatible();
    lump->physicsObject = body;
    body->lump = lump;
    body->matrixLump = lump;
    // The body writes its lump through this pointer, so the lump must outlive it or be parted from
    // it first. Clones arrive with the pointer null and get it here.
    body->targetMatrix = &lump->localMatrix;
    if (made) {
        body->shape = shape;
        if (shape) shape->AddRef();
    }
    // An element already on the lump is kept, and without a root class none is attached.
    // AddToWorld refuses a lump that has no element.
    if (!lump->dynElement && qv_DynController_GetRootClass(0)) {
        qv_DynController_AttachElement(qv_Physics_HolderOf(lump), qv_DynController_GetRootClass(0));
    }
    // Starting with equal matrices means that the first CarryTree sees no move.
    body->worldMatrix = lump->localMatrix;
    return lump;
}

QV::Lump* qv_Lump_CreatePhysicsForShape(QV::Lump* lump, qvShape* shape) {
    return qv_Lump_CreatePhysics(lump, shape, nullptr);
}

namespace {
qvPhysicsObject* CloneOne(const qvPhysicsObject* source, bool share_shape, bool share_joints, qvPhysicsObject* parent,
                          bool with_siblings) {
    auto* clone = new qvDynSimpleObject();
    // All the data fields are copied at once, pointers included. The rest of the function then
    // replaces or clears those that must not be shared, so a new pointer field in qvPhysicsData
    // needs a decision here as well.
    static_cast<qvPhysicsData&>(*clone) = static_cast<const qvPhysicsData&>(*source);
    clone->delegate = source->delegate;
    if (clone->firstChildLump && clone->firstChildLump->physicsObject) {
        // The copied firstChildLump still leads to the source's child, which is what gets cloned.
        // Siblings are asked for whatever the caller chose, because a body's whole child list
        // belongs to it.
        clone->activeFirstChild = CloneOne(clone->firstChildLump->physicsObject, share_shape, share_joints, clone, true);
    }
    clone->lump = nullptr;
    clone->parentLump = parent ? parent->lump : nullptr;
    clone->linkToThis = nullptr;
    // The clone starts in no world and no lump list, with no forces or requests. CreatePhysics has
    // to bind it to a lump before it can join a world.
    clone->world = nullptr;
    clone->requests = clone->forces = nullptr;
    clone->pendingCallbacks = nullptr;
    clone->targetMatrix = nullptr;
    clone->matrixLump = nullptr;
    clone->activePrev = nullptr;
    // The field copy brought over the source's list head, so the clone is given an empty list of
    // its own.
    qv_NodeList_Init(&clone->perStepNodes);
    clone->waterNext = nullptr;
    clone->waterLink = nullptr;
    clone->recordedObject = nullptr;
    clone->breakable = nullptr;
    clone->contactList.count = 0;  // what the source touched, not the clone
    if (share_shape) {
        // A shared shape is marked in the ownership word and gains a reference, so both bodies can
        // let go of it independently.
        clone->ownership |= kQvPhysSharedShape;
        if (clone->shape) clone->shape->AddRef();
    } else {
        clone->ownership &= ~kQvPhysSharedShape;
        // The copied pointer is replaced without a release because no reference was taken for it.
        clone->shape = source->shape ? qv_Shape_Clone(source->shape) : nullptr;
    }
    clone->activeParent = parent;
    // The collision cache is the collision caches' record; a clone starts without one until it is built.
    clone->collisionCache = nullptr;
    if (share_joints) {
        // The source's borrowed bits came with the field copy. They are cleared first and then set
        // only for the joints that exist, each with its own reference.
        clone->ownership &= ~(kQvPhysBorrowedJoint | kQvPhysBorrowedStoredJoint | kQvPhysBorrowedSecondaryJoint);
        if (clone->joint) {
            clone->ownership |= kQvPhysBorrowedJoint;
            clone->joint->AddRef();
        }
        if (clone->storedJoint) {
            clone->ownership |= kQvPhysBorrowedStoredJoint;
            clone->storedJoint->AddRef();
        }
        if (clone->secondaryJoint) {
            clone->ownership |= kQvPhysBorrowedSecondaryJoint;
            clone->secondaryJoint->AddRef();
        }
    } else {
        // These are copies, so changing the clone's anchors or joint type leaves the source's
        // joints as they were. The secondary joint and its partner are not carried over.
        clone->joint = qv_Dyn_CopyJoint(source->joint);
        clone->storedJoint = qv_Dyn_CopyJoint(source->storedJoint);
        clone->secondaryJoint = nullptr;
        clone->secondaryPartner = nullptr;
    }
    if (with_siblings && clone->nextLump && clone->nextLump->physicsObject) {
        // Siblings share the parent of this clone and are found through the source's lump list.
        // Each call links the one after it, so the order of the list is kept.
        qvPhysicsObject* sibling = CloneOne(clone->nextLump->physicsObject, share_shape, share_joints, parent, true);
        clone->activeNext = sibling;
        sibling->activePrev = clone;
    } else {
        clone->nextLump = nullptr;
        clone->activeNext = nullptr;
    }
    return clone;
}
}  // namespace

qvPhysicsObject* qv_PhysicsObject_Clone(const qvPhysicsObject* source, bool share_shape, bool share_joints,
                                        qvPhysicsObject* parent_clone, bool with_siblings) {
    return source ? CloneOne(source, share_shape, share_joints, parent_clone, with_siblings) : nullptr;
}

qvPhysicsObject* qv_PhysicsObject_CloneSimple(const qvPhysicsObject* source, bool share_shape, bool share_joints) {
    // Children are still cloned with the body, and only its siblings are left out.
    return qv_PhysicsObject_Clone(source, share_shape, share_joints, nullptr, false);
}

QV::Lump* qv_Lump_CloneWithPhysics(QV::Lump* lump) {
    if (!qv_Physics_IsPhysicsLump(lump) || !lump->physicsObject) return nullptr;
    qvPhysicsObject* clone = qv_PhysicsObject_CloneSimple(lump->physicsObject, false, false);
    auto* copy = new QV::Lump(lump->name);
    // The null shape has no effect here because the clone already brings its own copy.
    return qv_Lump_CreatePhysics(copy, nullptr, clone);
}

int qv_Lump_DestroyPhysics(QV::Lump* lump, bool delete_body) {
    qvPhysicsInstalled& installedState = qv_Physics_State().installed;
    qvPhysicsObject* body = BodyOf(lump);
    if (!body) return kQvPhysErrNoBody;
    int kept = 0;
    // A successful Unjoin takes the first child off this list, which is what moves the loop
    // forward.
    while (body->firstChildLump) {
        if (const int code = qv_Physics_Unjoin(body->firstChildLump)) {
            kept = code;
            // Dropping the list head after a failed Unjoin is what lets the loop end, as the same
            // child would otherwise come up again. The code is remembered and returned when the
            // body is kept.
            body->firstChildLump = nullptr;
        }
    }
    if (body->parentLump) {
        // Unjoin adds a body that was in a world back to it as a root, so the removal has to
        // follow and not come before. The mask of all ones clears every flag.
        qv_Physics_Unjoin(lump);
        qv_Physics_RemoveFromWorld(lump, ~0u);
    } else if (body->world) {
        qv_Physics_RemoveFromWorld(lump, ~0u);
    }
    if (installedState.services.dropLumpPairs) installedState.services.dropLumpPairs(lump);
    if (lump->dynElement) qv_DynController_DetachElement(qv_Physics_HolderOf(lump));
    // Body and lump are parted and the body lives on, so from here the caller is responsible for
    // deleting it.
    if (!delete_body) {
        body->lump = nullptr;
        lump->physicsObject = nullptr;
        return kept;
    }
    // A body that cannot be deleted stays on its lump, so that it is not lost.
    if (body->world) return kQvPhysErrStillInWorld;
    if (body->parentLump) return kQvPhysErrJointed;
    lump->physicsObject = nullptr;
    body->lump = nullptr;
    delete body;
    return 0;
}

QV::Lump* qv_Lump_DestroyPhysicsAndReturn(QV::Lump* lump) {
    return qv_Lump_DestroyPhysics(lump, true) == 0 ? lump : nullptr;
}

int qv_Physics_DeleteBody(qvPhysicsObject* body) {
    if (!body) return kQvPhysErrNoBody;
    if (body->world) return kQvPhysErrStillInWorld;
    if (body->parentLump) return kQvPhysErrJointed;
    // The lump may have been given another body in the meantime, so its pointer is cleared only if
    // it still names this one.
    if (body->lump && body->lump->physicsObject == body) body->lump->physicsObject = nullptr;
    body->lump = nullptr;
    delete body;
    return 0;
}

// ---- Worlds and joints ---------------------------------------------------------------------------------

int qv_Physics_AddToWorld(qvPhysicsWorld* world, QV::Lump* lump, const qvV3* position, const qvV3* offset,
                          std::uint32_t flags) {
    qvPhysicsObject* body = BodyOf(lump);
    if (!body || !lump->dynElement) return kQvPhysErrNoBody;
    if (body->world) return kQvPhysErrInWorld;
    // A dynamic body needs a shape with forms. All checks come before the first change, so a
    // refused body is left exactly as it was.
    if ((flags & kQvPhysDynamic) && (!body->shape || !body->shape->forms)) return kQvPhysErrNoForms;

    body->world = world;
    body->parentLump = nullptr;
    LinkAtHead(lump, &world->bodies);
    // The world and the lump list must be set by now, because a dynamic flag puts the body into
    // the active list of body->world. The world's own flags are added to those asked for.
    qv_Physics_SetFlags(lump, world->flags | flags);
    if (position || offset) {
        qvM34 placement;
        // The rotation is kept as it is and only the translation is replaced. Position (10, 0, 0)
        // with offset (1, 0, 0) places the body at (9, 0, 0), and a missing argument counts as
        // zero.
        qv_DynController_ReadAttribute(qv_Physics_HolderOf(lump), kQvAttrWorldMatrix, &placement);
        const qvV3 p = position ? *position : qvV3{0.0f, 0.0f, 0.0f};
        const qvV3 o = offset ? *offset : qvV3{0.0f, 0.0f, 0.0f};
        placement.m[3][0] = p.x - o.x;
        placement.m[3][1] = p.y - o.y;
        placement.m[3][2] = p.z - o.z;
        qv_DynController_SetAttribute(qv_Physics_HolderOf(lump), kQvAttrWorldMatrix, &placement, 0, 0, nullptr);
        // The placement goes to both the controller attribute and the lump, so the two do not
        // disagree.
        lump->SetMatrix(placement);
    }
    // Bodies already jointed below this one get the world pointer, but their flag words are not
    // changed here.
    qv_Physics_SetWorldRecursive(body->firstChildLump, world);
    return 0;
}

void qv_Physics_SetWorldRecursive(QV::Lump* lump, qvPhysicsWorld* world) {
    // The walk covers the lump's following siblings and everything below them, and a lump without
    // a body ends the list. Only pointers change, so a null world can be passed to clear them.
    for (QV::Lump* at = lump; at && at->physicsObject; at = at->physicsObject->nextLump) {
        at->physicsObject->world = world;
        qv_Physics_SetWorldRecursive(at->physicsObject->firstChildLump, world);
    }
}

int qv_Physics_AttachChild(QV::Lump* parent, QV::Lump* child, const qvV3* parent_anchor, const qvV3* child_anchor,
                           std::uint32_t flags, int joint_type) {
    qvPhysicsObject* body = BodyOf(child);
    qvPhysicsObject* parent_body = BodyOf(parent);
    if (!body || !child->dynElement || !parent_body) return kQvPhysErrNoBody;
    // A body must leave its world before it can be jointed, since one set of links serves both the
    // world's list and a parent's child list.
    if (body->world) return kQvPhysErrInWorld;

    // This is noted before a joint is restored or made below, because it later decides whether the
    // anchors need a first setting.
    const bool had_joint = body->joint != nullptr;
    LinkAtHead(child, &parent_body->firstChildLump);
    body->parentLump = parent;
    body->inheritedValue = parent_body->inheritedValue;
    body->world = parent_body->world;
    qv_Physics_SetWorldRecursive(body->firstChildLump, parent_body->world);
    // The flags come after parentLump is set, so that a dynamic child is inserted below its parent
    // and not among the world's roots. If the parent is in no world, the child is only linked and
    // its flags wait.
    if (parent_body->world) qv_Physics_SetFlags(child, parent_body->world->flags | flags);

    if (joint_type == kQvJointTypeStored && !body->storedJoint && !body->joint) {
        // Nothing stored to bring back: a ball joint, as for -1.
        if (!qv_Physics_State().session.body.storedJointReported.exchange(true)) {
            // The exchange answers the earlier value, so this is logged for the first such request
            // only.
            qv_Log("Physics: a stored joint was asked for a body without one; a ball joint is made instead");
        }
        joint_type = kQvJointTypeBall;
    }
    if (joint_type == kQvJointTypeStored && body->storedJoint && !body->joint) {
        body->joint = body->storedJoint;
        body->storedJoint = nullptr;
        // The ownership bits describe a slot, not the joint itself, so they move with the pointer
        // from the stored slot to the active one.
        if (body->ownership & kQvPhysBorrowedStoredJoint) {
            body->ownership = (body->ownership & ~kQvPhysBorrowedStoredJoint) | kQvPhysBorrowedJoint;
        }
        if (body->ownership & kQvPhysStoredJointPartner) {
            body->ownership = (body->ownership & ~kQvPhysStoredJointPartner) | kQvPhysJointPartner;
        }
        // The anchor is copied out first because the next call sets the anchors of this very
        // joint.
        const qvV3 saved = body->joint->anchorA;
        qv_Physics_SetJointAnchors(child, parent, &saved, nullptr);
        qv_M34_RelativeRigid(&body->localToParent, body->worldMatrix, parent_body->worldMatrix);
    }
    if (!body->joint) {
        body->joint = qv_PhysicsJoint_New();
        if (body->joint) {
            // The ball request is a special value outside the joint types and is translated here.
            // Other values keep their low 16 bits.
            body->joint->type = joint_type == kQvJointTypeBall ? kQvJointBall : static_cast<std::int16_t>(joint_type & 0xFFFF);
        }
    } else if (joint_type >= 0) {
        // An existing joint takes the new type only from a non-negative request, so a negative one
        // keeps the type it had.
        body->joint->type = static_cast<std::int16_t>(joint_type);
    }
    // A new joint needs anchors even when none were given, while an existing one keeps its own
    // unless the caller supplies some. A borrowed joint is left alone here, because writing to it
    // would also move the other body's anchors.
    if ((!had_joint || child_anchor || parent_anchor) && body->joint && !(body->ownership & kQvPhysBorrowedJoint)) {
        qv_Physics_SetJointAnchors(child, parent, child_anchor, parent_anchor);
    }
    return 0;
}

int qv_Physics_Unjoin(QV::Lump* lump) {
    qvPhysicsObject* body = BodyOf(lump);
    if (!body || !body->parentLump) return kQvPhysErrNotJointed;
    // The word is saved because the Dynamic bit is cleared next, and the body needs its old flags
    // when it goes back into the world.
    const std::uint32_t old_flags = body->flags;
    body->flags &= ~kQvPhysDynamic;
    if (body->activeParent) {
        // The body leaves its parent's active list directly, not through SetFlags, so the delegate
        // is not told that it was deactivated.
        qv_PhysObject_Unlink(body);
        body->activeNext = body->activePrev = body->activeParent = nullptr;
    }
    Unlink(body);
    body->parentLump = nullptr;
    if (body->joint) {
        if (body->ownership & kQvPhysBorrowedJoint) {
            // A borrowed joint is only let go of, since it is shared. One of the body's own stays
            // with type 0, and AttachChild can use it again with its anchors.
            body->joint = nullptr;
            body->ownership &= ~kQvPhysBorrowedJoint;
        } else {
            body->joint->type = 0;
        }
    }
    if (qvPhysicsWorld* world = body->world) {
        // AddToWorld refuses a body that still has a world, so the pointer is cleared before the
        // call.
        body->world = nullptr;
        // The lump takes the body's latest world matrix, so the body stays where the simulation
        // had it when it becomes a root.
        if (body->matrixLump) body->matrixLump->SetMatrix(body->worldMatrix);
        // Re-added with its old word: a dynamic body becomes a dynamic root (0x800 is added afresh).
        body->flags = old_flags & ~kQvPhysDynamic;
        // With the Dynamic bit already out of the word, the old flags count it as newly added, and
        // that is what inserts the body among the world's roots.
        qv_Physics_AddToWorld(world, lump, nullptr, nullptr, old_flags);
    }
    return 0;
}

void qv_Physics_DetachChild(QV::Lump* lump) {
    qvPhysicsObject* body = BodyOf(lump);
    if (!body || !body->world) return;
    // Unjoin puts the body back into the world as a root, and the lines below then take it out
    // again.
    if (body->activeParent) qv_Physics_Unjoin(lump);
    // Clearing the flags takes the body off the active list while body->world is still valid, so
    // it must come before the world is cleared.
    qv_Physics_SetFlags(lump, 0);
    Unlink(body);
    UnlinkCollisionCache(body);
    // The children stay jointed to this body and only lose their world, whereas RemoveFromWorld
    // parts them from it.
    qv_Physics_SetWorldRecursive(body->firstChildLump, nullptr);
    body->world = nullptr;
}

int qv_Physics_RemoveFromWorld(QV::Lump* lump, std::uint32_t clear_mask) {
    qvPhysicsInstalled& installedState = qv_Physics_State().installed;
    if (installedState.services.clearBodyMessages) installedState.services.clearBodyMessages();
    qvPhysicsObject* body = BodyOf(lump);
    if (!body) return kQvPhysErrNoBody;
    // Callbacks, forces and requests are dropped before the world is checked, so a body outside
    // any world is cleared of them too, even though the call then answers an error.
    qv_DynCallbackRegistry_ReleaseFirstOfEachStageClass(qv_Physics_HolderOf(lump));
    qv_Physics_RemoveAllForces(lump);
    qv_Physics_FreeRequests(lump);
    if (installedState.services.clearFrameState) installedState.services.clearFrameState(body);
    if (!body->world) return kQvPhysErrNotInWorld;
    // This must come before the world is cleared, because leaving the active list needs it.
    qv_Physics_SetFlags(lump, body->flags & ~clear_mask);
    Unlink(body);
    while (body->firstChildLump) {
        // Children still in the world become roots of it in their own right. A failed Unjoin ends
        // the loop, which would otherwise meet the same child again.
        if (qv_Physics_Unjoin(body->firstChildLump) != 0) break;
    }
    UnlinkCollisionCache(body);
    body->parentLump = nullptr;
    body->world = nullptr;
    return 0;
}

// The deepest bodies go first, then later siblings before earlier ones, and the body itself last.
// By then its child list is empty, so no child is put back into the world as a root. The first
// error stops the walk and leaves the rest in place.
int qv_Physics_RemoveSubtreeFromWorld(QV::Lump* lump, bool with_siblings) {
    qvPhysicsObject* body = BodyOf(lump);
    if (!body) return 0;
    if (body->firstChildLump) {
        if (const int code = qv_Physics_RemoveSubtreeFromWorld(body->firstChildLump, true)) return code;
    }
    if (with_siblings && body->nextLump) {
        if (const int code = qv_Physics_RemoveSubtreeFromWorld(body->nextLump, true)) return code;
    }
    return qv_Physics_RemoveFromWorld(lump, ~0u);
}

int qv_Physics_RemoveTreeFromWorld(QV::Lump* lump) { return qv_Physics_RemoveSubtreeFromWorld(lump, true); }

int qv_Physics_RemoveWithChildren(QV::Lump* lump) {
    if (!lump) return 0;
    // Siblings are left out at the top level only. Below it the child lists are removed in full.
    return qv_Physics_RemoveSubtreeFromWorld(lump, false);
}

// ---- The dynamics flag word --------------------------------------------------------------------------------

void qv_Physics_SetFlags(QV::Lump* lump, std::uint32_t flags) {
    qvPhysicsInstalled& installedState = qv_Physics_State().installed;
    qvPhysicsObject* body = BodyOf(lump);
    if (!body) return;
    const std::uint32_t old_flags = body->flags;
    // Only bits that change trigger work below. Going from 0x3 to 0x6 adds 0x4 and removes 0x1,
    // while 0x2 causes nothing.
    const std::uint32_t added = flags & ~old_flags;
    const std::uint32_t removed = old_flags & ~flags;

    if (flags != 0) {
        body->targetMatrix = &lump->localMatrix;
        body->matrixLump = lump;
        qvM34 placement;
        // A simulated lump holds its matrix in world space so that the body can write it directly.
        // The change is recorded, the matrix converted, and only then the flag set, which keeps
        // matrix and flag in agreement.
        if (!(lump->flags & QV::Lump::WORLD_ABSOLUTE)) {
            RecordMatrixMode(lump, kMatrixModeAbsolute);
            GlobalMatrix(lump, &placement);
            lump->SetMatrix(placement);
            lump->flags |= QV::Lump::WORLD_ABSOLUTE;
        } else {
            placement = lump->localMatrix;
        }
        if (qv_DynController_SetAttribute(qv_Physics_HolderOf(lump), kQvAttrWorldMatrix, &placement, 0, 0, nullptr) != 0) {
            // If the controller refuses the matrix, the flag word and the active lists stay as
            // they were, and the delegate is not called.
            return;
        }
        // The delegate hears only of a word going from zero to non-zero, not of later changes
        // among the bits.
        if (old_flags == 0) body->delegate->OnActivated(body);
    } else if (removed) {
        // Only a lump with poolIndex 0 and no poolEntry goes back to a matrix relative to its
        // parent. Others stay absolute when their flags are cleared.
        if ((lump->flags & QV::Lump::WORLD_ABSOLUTE) && lump->poolIndex == 0 && lump->poolEntry == nullptr) {
            RecordMatrixMode(lump, kMatrixModeRelative);
            qvM34 relative;
            QV::Lump::GetRelativeMatrix(&relative, lump, lump->parent);
            lump->SetMatrix(relative);
            lump->flags &= ~QV::Lump::WORLD_ABSOLUTE;
        }
        if (old_flags != 0) body->delegate->OnDeactivated(body);
    }
    if ((flags & kQvPhysDynamic) && (added & kQvPhysDynamic)) {
        body->flags = flags;  // the world parameters and bounds see the new word
        // Insertion happens only when the Dynamic bit is new, so setting the same flags again does
        // not list the body twice.
        InsertActive(body);
    } else if (!(flags & kQvPhysDynamic) && (removed & kQvPhysDynamic)) {
        RemoveActive(body);
    }
    if (added & kQvPhysMarkController) qv_Physics_MarkControllerRecord(lump);
    if (removed & kQvPhysMarkController) qv_Physics_UnmarkControllerRecord(lump);
    // The state is recorded for bodies without an active parent. The check comes after the
    // insertion above, which is what sets activeParent for a dynamic body.
    if ((added & kQvPhysRecordState) && !body->activeParent && installedState.services.recordDynamicState) {
        installedState.services.recordDynamicState(lump);
    }
    // Except for a body that has just become dynamic, the old word stays readable up to here, so
    // the delegate and RemoveActive still see it.
    body->flags = flags;
}

int qv_Physics_SetFlagsTo(QV::Lump* lump, std::uint32_t flags) {
    qv_Physics_SetFlags(lump, flags);
    return 0;
}
int qv_Physics_AddFlags(QV::Lump* lump, std::uint32_t bits) {
    // Going through SetFlags keeps the lists, matrices and delegate in step with the word, which a
    // direct write to body->flags would not do.
    if (lump && lump->physicsObject) qv_Physics_SetFlags(lump, lump->physicsObject->flags | bits);
    return 0;
}
int qv_Physics_ClearFlags(QV::Lump* lump, std::uint32_t bits) {
    if (lump && lump->physicsObject) qv_Physics_SetFlags(lump, lump->physicsObject->flags & ~bits);
    return 0;
}

void qv_Physics_MarkControllerRecord(QV::Lump* lump) { qv_DynController_StartRecordingElement(qv_Physics_HolderOf(lump)); }
void qv_Physics_UnmarkControllerRecord(QV::Lump* lump) { qv_DynController_StopRecordingElement(qv_Physics_HolderOf(lump)); }

// ---- Walks ---------------------------------------------------------------------------------------------------

void qv_Physics_ForEachInList(QV::Lump* first, qvPhysicsLumpVisit visit, void* user, std::uint32_t mask) {
    for (QV::Lump* lump = first; lump && lump->physicsObject;) {
        qvPhysicsObject* body = lump->physicsObject;
        // The next lump is read before the visit, so the callback may take this lump out of its
        // list without ending the walk.
        QV::Lump* next = body->nextLump;
        if (mask == 0 || (body->flags & mask)) visit(lump, user);
        // Children are visited even when the mask passes over their parent. The body is read again
        // here, so the callback must not delete it.
        qv_Physics_ForEachInList(body->firstChildLump, visit, user, mask);
        lump = next;
    }
}

void qv_Physics_ForEachBody(qvPhysicsLumpVisit visit, void* user, std::uint32_t mask) {
    for (qvPhysicsWorld* world = qv_Physics_State().installed.worlds; world; world = world->nextWorld) {
        if (world->live) qv_Physics_ForEachInList(world->bodies, visit, user, mask);
    }
}

void qv_Physics_ForEachWorldList(qvPhysicsLumpVisit visit, void* user) {
    for (qvPhysicsWorld* world = qv_Physics_State().installed.worlds; world; world = world->nextWorld) {
        // The callback gets the head of each live world's list once and must follow the list
        // itself. The head can be null for a world without bodies.
        if (world->live) visit(world->bodies, user);
    }
}

// ---- Module -----------------------------------------------------------------------------------------------------

qvPhysicsWorld* qv_PhysicsWorld_Create() {
    qvPhysicsInstalled& installedState = qv_Physics_State().installed;
    // Zeroed memory leaves every field not set below null or 0, so the world starts without bodies
    // and not live.
    auto* world = static_cast<qvPhysicsWorld*>(qv_Mem_Alloc(sizeof(qvPhysicsWorld), QV_MEM_ZERO));
    if (!world) return nullptr;
    world->parameters[2] = reinterpret_cast<void*>(~std::uintptr_t{0});
    // A step of 0.04 seconds makes 25 steps a second.
    world->stepSeconds = 0.04f;
    // This is standard gravity in metres per second squared, pointing down the y axis.
    world->gravity = {0.0f, -9.80665f, 0.0f};
    // Caches of the world's bodies draw their faces from the process-wide rolling page until the game
    // gives the world a page of its own.
    world->parameters[15] = qv_DynCache_GetDefaultPage();
    world->nextWorld = installedState.worlds;
    // worldLink follows the same scheme as linkToThis. The old first world is now reached through
    // the new one's nextWorld, so its back link moves before the head changes.
    if (installedState.worlds) installedState.worlds->worldLink = &world->nextWorld;
    world->worldLink = &installedState.worlds;
    installedState.worlds = world;
    return world;
}

qvPhysicsWorld* qv_Physics_GetDefaultWorld() { return qv_Physics_State().session.body.defaultWorld; }
qvPhysicsWorld* qv_Physics_FirstWorld() { return qv_Physics_State().installed.worlds; }

int qv_Physics_MakeDefaultWorldLive() {
    qvPhysicsBodyState& bodiesState = qv_Physics_State().session.body;
    if (bodiesState.defaultWorld) bodiesState.defaultWorld->live = 1;
    return 0;
}

void qv_Physics_InstallBodyHooks() {
    qvPhysicsBodyState& bodiesState = qv_Physics_State().session.body;
    // Calling this again does not register a second type while the first is valid. After the
    // replay has been initialised anew the old one no longer counts, and a fresh type is
    // registered.
    if (!MatrixModeType() && qv_AR_IsInitialised()) {
        bodiesState.matrixModeType = qv_AR_RegisterSessionType(4, nullptr, nullptr, ReplayMatrixMode, 0, 1, nullptr,
                                                               "MAKE_MATRIX_GLOBAL", 500000);
        // The generation is stored with the type, because MatrixModeType discards the pointer as
        // soon as the two no longer match.
        bodiesState.matrixModeGeneration = qv_AR_GetGeneration();
    }
    qvLumpHooks& hooks = qv_Lump_GetHooks();
    hooks.bodyWorldMatrix = BodyWorldMatrix;
    hooks.bodyShape = BodyShape;
    hooks.placeOnParentJoint = PlaceOnParentJoint;
    hooks.recordMakeMatrixGlobal = RecordMakeMatrixGlobal;
    hooks.tearDownDynamics = TearDownDynamics;
}

namespace {
int ShutdownDefaultWorld() {
    qvPhysicsBodyState& bodiesState = qv_Physics_State().session.body;
    qvPhysicsWorld* world = bodiesState.defaultWorld;
    if (!world) return 0;
    // The bodies hold pointers to this world, so they leave it before its memory is freed. Passing
    // true takes in the whole list from its first lump.
    if (world->bodies) qv_Physics_RemoveSubtreeFromWorld(world->bodies, true);
    // The back link may be the global head or another world's nextWorld, so the list closes up
    // correctly wherever the default world stood.
    if (world->worldLink) *world->worldLink = world->nextWorld;
    if (world->nextWorld) world->nextWorld->worldLink = world->worldLink;
    qv_Mem_Free(world);
    bodiesState.defaultWorld = nullptr;
    return 0;
}
}  // namespace

void qv_Physics_RemoveBodyHooks() {
    qvPhysicsBodyState& bodiesState = qv_Physics_State().session.body;
    // A type from an earlier generation comes back as null and is not unregistered, because the
    // replay has already freed it.
    if (qvARSessionType* type = MatrixModeType(); type && qv_AR_IsInitialised()) qv_AR_UnregisterSessionType(type);
    bodiesState.matrixModeType = nullptr;
    qvLumpHooks& hooks = qv_Lump_GetHooks();
    // With the hooks cleared, the lump code has no pointers left into the body functions once the
    // module has stopped.
    hooks.bodyWorldMatrix = nullptr;
    hooks.bodyShape = nullptr;
    hooks.placeOnParentJoint = nullptr;
    hooks.recordMakeMatrixGlobal = nullptr;
    hooks.tearDownDynamics = nullptr;
}

int qv_Physics_ShutdownWorld() { return ShutdownDefaultWorld(); }

void qv_Physics_ReplayMatrixMode(QV::Lump* lump, std::uint32_t payload, bool forwards) {
    if (!lump) return;
    const std::uint8_t d = forwards ? 1 : 0;
    bool relative;
    // Both branches compare the recorded mode with the direction. Payload 3 forwards gives 1
    // against 1, so the lump becomes absolute, and backwards it becomes relative again. Payload 2
    // does the reverse, so playing backwards undoes what playing forwards did.
    if (payload < 2) {
        relative = d != static_cast<std::uint8_t>(payload & 0xFF);
    } else {
        relative = d != static_cast<std::uint8_t>(payload & 1);
    }
    // The mode is applied directly, without recording, so playing an event does not add a new one
    // here.
    ApplyMatrixMode(lump, relative ? 0 : 1);
}
