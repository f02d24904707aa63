// The dynamics pool: entries and binding, body pools, lending and taking back bodies.
#include "engine/dynamics/pool/qv_DynPool.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/content/model/qv_ModelShapes.h"
#include "engine/dynamics/body/qv_DynBodySetup.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/pool/qv_DynPoolState.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/dynamics/recorded/qv_LumpDynamicsListener.h"
#include "engine/dynamics/rig/qv_DynRigPasses.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

namespace {

// The step between network numbers of the pool's lumps, and its growth above a base of 0x10000.
constexpr std::uint32_t kQvNetworkNumberStep = 0x10000;
constexpr std::uint32_t kQvNetworkNumberGrowth = 64;
// A body returned with its world-contact byte set gets it back at its next activation (collision parameter
// 11), and is a ghost for its next step (kQvStateGhostNext).
constexpr int kQvPoolWorldContactParameter = 11;
// A free joint of this type word holds every translation and rotation.
constexpr std::int16_t kQvPoolFixedJointType = 0x0303;
// The standard pools: their sizes, and the joint type word their templates hold (a ball joint).
constexpr std::uint32_t kQvStandardPoolBodies = 200;
constexpr std::uint32_t kQvPedestrianPoolBodies = 100;
constexpr std::int16_t kQvStandardJointType = 3;
// A hit counts as hard above this kinetic measure (speed squared x mass over the struck mass).
constexpr float kQvHardHit = 0.1f;
constexpr float kQvNoWorldFloor = -3.4028235e38f;

qvDynPoolState& PoolState() { return qv_Dynamics_PoolState(); }

qvDynPoolEntry* PoolEntry(int n) {
    if (n < 1 || n > kQvPoolEntries) return nullptr;
    return PoolState().entries[static_cast<std::size_t>(n - 1)].get();
}

qvDynBodyPool* PoolPool(int n) {
    if (n < 1 || n > kQvBodyPools) return nullptr;
    return PoolState().bodyPools[static_cast<std::size_t>(n - 1)].get();
}

qvPhysicsObject* PoolTemplateBody(const qvDynPoolEntry* entry) {
    return entry && entry->templateLump ? entry->templateLump->physicsObject : nullptr;
}

int PoolFreeEntrySlot() {
    for (int i = 0; i < kQvPoolEntries; ++i) {
        if (!PoolState().entries[static_cast<std::size_t>(i)]) return i + 1;
    }
    return 0;
}

// Drops a bound lump from its entry's and body pool's counts, and its saved record.
void PoolDropBinding(QV::Lump* lump) {
    if (qvDynPoolEntry* old = PoolEntry(lump->poolIndex)) {
        --old->boundLumps;
        if (qvDynBodyPool* pool = PoolPool(old->bodyPool)) --pool->boundLumps;
    }
    PoolState().saved.erase(lump);
}

// The density an entry's first bind weighs its shape with: its own, else its substance's, else the
// template body's substance's, else 1.
float PoolBindDensity(const qvDynPoolEntry* entry, const qvPhysicsObject* templ) {
    if (entry->density != 0.0f) return entry->density;
    for (const std::int32_t substance : {entry->substance, templ ? templ->substance : 0}) {
        if (!substance) continue;
        if (const qvSubstance* record = qv_Substance_Get(substance); record && record->density != 0.0f) {
            return record->density;
        }
    }
    return 1.0f;
}

// An entry whose body pool's template gives no shape takes one from the first lump bound to it: the
// collision geometry of the lump's model (else its first child's), built by the entry's build method. Its
// mass, unless the entry or the template has one, and, with a moment scale, its inertia and centre of mass
// follow from that shape.
void PoolBuildEntryShape(QV::Lump* lump, qvDynPoolEntry* entry, const qvPhysicsObject* templ) {
    const QV::Model* model = nullptr;
    for (QV::Lump* from : {lump, lump->firstChild}) {
        QV::LumpObject* object = from ? from->GetObject() : nullptr;
        if ((model = object ? object->GetModel() : nullptr)) break;
    }
    if (!model) return;
    qvShape* shape = qv_Shape_CreateFromModel(model, entry->shapeBuildOptions);
    if (!shape) return;
    shape->UpdateBounds(true);
    entry->shape = shape;  // the entry keeps the creation reference (the entry's removal releases it)
    if (entry->mass == 0.0f && (!templ || templ->mass == 0.0f)) {
        entry->mass = qv_Shape_MassFromDensity(shape, PoolBindDensity(entry, templ), entry->momentScale);
    }
    if (entry->momentScale != 0.0f) {
        const qvBox& b = shape->bounds;
        entry->centreOfMass = {(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f};
        const qvV3 scale{entry->momentScale, entry->momentScale, entry->momentScale};
        qv_Inertia_Box(&entry->inertia, shape, entry->mass, &entry->centreOfMass, &scale);
        entry->options |= 0x2;
    }
}

bool PoolBindOne(QV::Lump* lump, std::uint32_t mask, std::uint32_t value, int n, std::uint16_t extra_flags) {
    qvDynPoolEntry* entry = PoolEntry(n);
    if (!entry || !lump) return false;
    if (mask && (lump->queryMask & mask) != value) return true;  // filtered out: not a failure
    if (lump->poolIndex) PoolDropBinding(lump);
    if (!entry->shape) {
        const qvDynBodyPool* pool = PoolPool(entry->bodyPool);
        const qvPhysicsObject* pool_template = pool && pool->templateLump ? pool->templateLump->physicsObject : nullptr;
        if (!pool_template || !pool_template->shape) PoolBuildEntryShape(lump, entry, pool_template);
    }
    if (const qvPhysicsObject* templ = PoolTemplateBody(entry)) {
        lump->poolFlags |= entry->templateLump->poolFlags;
        if (templ->firstChildLump) lump->poolFlags |= kQvPoolWithChildren;
    } else {
        lump->poolFlags |= extra_flags;
    }
    lump->poolIndex = static_cast<std::uint16_t>(n);
    lump->poolEntry = entry;
    ++entry->boundLumps;
    if (qvDynBodyPool* pool = PoolPool(entry->bodyPool)) ++pool->boundLumps;
    return true;
}

bool PoolBindWalk(QV::Lump* lump, std::uint32_t mask, std::uint32_t value, int n, std::uint16_t extra_flags) {
    if (!PoolBindOne(lump, mask, value, n, extra_flags)) return false;
    for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) {
        if (!PoolBindWalk(child, mask, value, n, extra_flags)) return false;
    }
    return true;
}

void PoolUnbindWalk(QV::Lump* lump, int n) {
    qv_DynPool_UnbindFromEntry(lump, n);
    for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) PoolUnbindWalk(child, n);
}

// Whether the two bodies' collision groups exclude each other.
bool PoolExcluded(const qvPhysicsObject* a, const qvPhysicsObject* b) {
    if ((a->stateFlags & kQvStateNoCollide) || (b->stateFlags & kQvStateNoCollide)) return true;
    return (a->groupMasks[0] & b->groupMasks[1]) || (b->groupMasks[0] & a->groupMasks[1]);
}

qvPhysicsObject* PoolCloneFrom(const qvDynBodyPool& pool) {
    const qvPhysicsObject* source = pool.templateLump ? pool.templateLump->physicsObject : nullptr;
    if (!source) return nullptr;
    return qv_PhysicsObject_CloneSimple(source, pool.cloneOptions & 0x1, pool.cloneOptions & 0x2);
}

// Eviction: the body of the lowest-scoring lump that may give its body up, for a request of this score.
// A locked body (rotation or translation held in place) is fixed where it stands and stays, and so do the
// protected body and the bodies of its group.
bool PoolMayEvict(const qvPhysicsObject* body) {
    if (body->stateFlags & (kQvStateLockRotation | kQvStateLockTranslation)) return false;
    const qvPhysicsObject* guarded = PoolState().protectedBody;
    if (!guarded) return true;
    if (body == guarded) return false;
    return guarded->groupMasks[0] == 0 || body->groupMasks[0] != guarded->groupMasks[0];
}

qvPhysicsObject* PoolEvict(qvDynBodyPool& pool, QV::Lump* requester, const qvDynPoolEntry* entry, QV::Lump* other) {
    if (!entry->score) return nullptr;
    const float wanted = entry->score(requester, other);
    qvPhysicsObject* chosen = nullptr;
    QV::Lump* exception = PoolState().activatingChildrenOf;
    for (qvPhysicsObject* body : pool.bodies) {
        QV::Lump* lump = body->lump;
        if (!lump || body->parentLump || lump == requester || !PoolMayEvict(body)) continue;
        // The lump whose children are being activated (and its children) keeps its body even when its entry
        // has no score: taking it would pull the body out from under that activation.
        if (exception && (lump == exception || lump->parent == exception)) continue;
        const qvDynPoolEntry* own = PoolEntry(lump->poolIndex);
        if (!own || !own->score) {
            chosen = body;
            break;
        }
        if (own->score(lump, nullptr) < wanted) chosen = body;
    }
    if (!chosen) return nullptr;
    // Marked as evicted (a ghost), which its lump's pool flags keep once the body is back.
    chosen->stateFlags |= kQvStateGhost;
    qv_DynPool_Deactivate(chosen->lump);
    return pool.freeBodies.empty() ? nullptr : pool.freeBodies.back();
}

// Gives the template's physical set-up to a body leaving the free list.
void PoolPrepareBody(qvPhysicsObject* body, const qvDynPoolEntry* entry) {
    const qvPhysicsObject* templ = PoolTemplateBody(entry);
    body->velocity = body->omega = {0.0f, 0.0f, 0.0f};
    body->velocityChange = body->omegaChange = {0.0f, 0.0f, 0.0f};
    body->impactCount = 0;
    if (entry->mass != 0.0f) body->mass = entry->mass;
    if (entry->options & 0x2) body->inertia = entry->inertia;
    if (entry->options & 0x20) body->centreOfMass = entry->centreOfMass;
    if (entry->density != 0.0f) body->density = entry->density;
    qv_Physics_SetSubstance(body, entry->substance);
    if (templ) {
        body->groupMasks[0] = templ->groupMasks[0];
        body->groupMasks[1] = templ->groupMasks[1];
        body->stateFlags = templ->stateFlags;
        // How the body comes to rest is the template's too: a body lent with another kind's rest settings
        // (or the pool's own template's) would rest by rules that were never set for it.
        body->stateFlags2 = templ->stateFlags2;
        body->restAngularThreshold = templ->restAngularThreshold;
        // Moved by the physics as the template is: a body that carried a walking pedestrian (moved by its
        // animation) comes to its next lump as a plain body again, which its medium then pulls.
        body->motionMode = templ->motionMode;
        body->delegate = templ->delegate ? templ->delegate : qv_Physics_DefaultDelegate();
        // So is how it breaks: the template's breakable object, shared (counted) with every body lent for
        // it; without it a lent body would never break however hard it was hit.
        if (templ->breakable && !body->breakable) body->breakable = templ->breakable->AddRef();
        auto* simple = dynamic_cast<qvDynSimpleObject*>(body);
        const auto* template_simple = dynamic_cast<const qvDynSimpleObject*>(templ);
        if (simple && template_simple) {
            // The collision delegate is the template's: shared, never deleted by the body.
            simple->extra = template_simple->extra;
            simple->ownership |= kQvPhysBorrowedCollisionDelegate;
        }
    }
    qvShape* shape = entry->shape ? entry->shape : (templ ? templ->shape : nullptr);
    if (shape && body->shape != shape) {
        shape->AddRef();
        if (body->shape) body->shape->Release();
        body->shape = shape;
    }
}

// A lent body moves through the medium its template was put under (a description section asks for
// gravity unless it says "ignore_gravity"): the template's own body never leaves the template lump, so
// the lent one takes its medium settings, as it takes its mass and collision set-up. Without them a thrown
// body (a pedestrian's limbs, a driver's rag-doll, a gib) flew on at its launch speed for good. It leaves
// the default medium tree when it is given back (qv_DynPool_Deactivate).
void PoolGiveTemplateMedium(QV::Lump* lump, const qvDynPoolEntry* entry) {
    const qvDynMediumBody* found = entry->templateLump ? qv_DynMedium_FindBody(entry->templateLump) : nullptr;
    if (!found || found->mode == 0) return;
    qvDynMediumBody settings = *found;  // copied before the lump's own entry is made (the table may grow)
    settings.medium = qv_DynMedium_Air();
    settings.forced = nullptr;
    qv_DynMedium_BodySettings(lump) = settings;
    qv_DynVolume_AddToDefaultTree(lump);
}

// Lets a returned body go of the joints it holds: shared ones are only unlinked, borrowed limit lists and
// weakness records are left to their owner.
void PoolDropJoints(qvPhysicsObject* body) {
    struct {
        qvPhysicsJoint** slot;
        std::uint32_t limits, weakness;
    } slots[] = {{&body->joint, kQvPhysBorrowedJointLimits, kQvPhysBorrowedJointWeakness},
                 {&body->storedJoint, kQvPhysBorrowedStoredJointLimits, kQvPhysBorrowedStoredJointWeakness},
                 {&body->secondaryJoint, kQvPhysBorrowedSecondaryJointLimits, kQvPhysBorrowedSecondaryJointWeakness}};
    for (auto& slot : slots) {
        qvPhysicsJoint* joint = *slot.slot;
        if (!joint) continue;
        if (body->ownership & slot.limits) joint->limits = nullptr;
        if (body->ownership & slot.weakness) joint->weakness = nullptr;
        qv_PhysicsJoint_Release(joint);
        *slot.slot = nullptr;
    }
    body->secondaryPartner = nullptr;
    body->ownership &= ~(kQvPhysBorrowedJoint | kQvPhysBorrowedStoredJoint | kQvPhysBorrowedSecondaryJoint |
                         kQvPhysBorrowedJointLimits | kQvPhysBorrowedStoredJointLimits |
                         kQvPhysBorrowedSecondaryJointLimits | kQvPhysBorrowedJointWeakness |
                         kQvPhysBorrowedStoredJointWeakness | kQvPhysBorrowedSecondaryJointWeakness);
}

void PoolSaveRecord(QV::Lump* lump, const qvPhysicsObject* body) {
    qvDynPoolSavedRecord& record = PoolState().saved[lump];
    record.value = body->stateValue;
    std::uint8_t* out = record.state;
    std::memcpy(out, &body->tuningValue, 4);
    std::memcpy(out + 4, &body->contactMode, 4);
    out[8] = body->formCheck;
    out[9] = body->stateMarker;
    std::memcpy(out + 12, &body->rollingResistance, 4);
}

void PoolRestoreRecord(const qvDynPoolSavedRecord& record, qvPhysicsObject* body) {
    body->stateValue = record.value;
    std::memcpy(&body->tuningValue, record.state, 4);
    std::memcpy(&body->contactMode, record.state + 4, 4);
    body->formCheck = record.state[8];
    body->stateMarker = record.state[9];
    std::memcpy(&body->rollingResistance, record.state + 12, 4);
}

// The template joint that makes a lump hang from its parent: a parent joint of a non-zero type (or one
// with limits), or a free joint of a non-zero type.
bool PoolTemplateJointed(const qvPhysicsObject* templ) {
    if (!templ) return false;
    if (templ->joint && (templ->joint->type != 0 || templ->joint->limits)) return true;
    return templ->storedJoint && templ->storedJoint->type != 0;
}

// A jointed lump comes back where it was: a joint that holds every rotation restores the remembered
// local matrix (or remembers the present one); other joints restore or remember their parent anchor.
void PoolRestoreJointedPlace(QV::Lump* lump, qvPhysicsObject* body) {
    qvPhysicsJoint* joint = body->joint;
    if (!joint || !(lump->poolFlags & kQvPoolJointed)) return;
    if (qv_Joint_AngularState(*joint) == 3) {
        qvM34 remembered;
        if (!qv_Lump_GetRememberedMatrix(lump, &remembered)) {
            qv_Lump_RememberLocalMatrix(lump);
            return;
        }
        body->localToParent = remembered;
        const qvPhysicsObject* parent = body->parentLump ? body->parentLump->physicsObject : nullptr;
        if (!parent) return;
        qv_M34_Mul(&body->worldMatrix, remembered, parent->worldMatrix);
        // The parent-side anchor is the child's anchor carried into the parent's frame.
        qvV3 anchor;
        qv_V3_MulM34To(&anchor, joint->anchorA, remembered);
        joint->anchorB = anchor;
        return;
    }
    auto& anchors = PoolState().anchors;
    if (auto it = anchors.find(lump); it != anchors.end()) {
        std::memcpy(&joint->anchorB, it->second.data(), sizeof joint->anchorB);
    } else {
        std::array<std::uint32_t, 3> words{};
        std::memcpy(words.data(), &joint->anchorB, sizeof joint->anchorB);
        anchors[lump] = words;
    }
}

// Records a bind (1) or unbind (0) item for the entries that ask for it.
void PoolRecordBind(const qvDynPoolEntry* entry, QV::Lump* lump, bool bind, QV::Lump* other, qvPhysicsObject* body) {
    if (!(entry->flags & kQvPoolEntryRecorded) || !qv_AR_IsRecording()) return;
    qvARSessionType* type = PoolState().bindType;
    if (!type) return;
    std::uint8_t payload[kQvPoolBindItemBytes] = {};
    payload[0] = bind ? 1 : 0;
    payload[1] = bind && !(lump->flags & QV::Lump::WORLD_ABSOLUTE) ? 1 : 0;
    std::memcpy(payload + 4, &body, sizeof body);
    if (bind) std::memcpy(payload + 12, &other, sizeof other);
    qv_AR_RecordEvent(type, lump, payload);
}

// Takes a body from the pool: the wanted one when it is free, else the last freed (evicting or growing
// when there is none).
qvPhysicsObject* PoolTakeBody(qvDynBodyPool* pool, QV::Lump* lump, QV::Lump* other, const qvDynPoolEntry* entry,
                              qvPhysicsObject* wanted) {
    if (wanted) {
        auto it = std::find(pool->freeBodies.begin(), pool->freeBodies.end(), wanted);
        if (it == pool->freeBodies.end() || wanted->lump) return nullptr;
        pool->freeBodies.erase(it);
        return wanted;
    }
    if (pool->freeBodies.empty() && !PoolEvict(*pool, lump, entry, other) && PoolState().growOnDemand) {
        if (qvPhysicsObject* body = PoolCloneFrom(*pool)) {
            pool->bodies.push_back(body);
            pool->freeBodies.push_back(body);
        }
    }
    if (pool->freeBodies.empty() || pool->freeBodies.back()->lump) return nullptr;
    qvPhysicsObject* body = pool->freeBodies.back();
    pool->freeBodies.pop_back();
    return body;
}

// The core of activation: take a body and join it to the world or the parent.
int PoolLendBody(QV::Lump* lump, QV::Lump* other, qvDynPoolEntry* entry, qvPhysicsObject* wanted) {
    qvDynBodyPool* pool = PoolPool(entry->bodyPool);
    if (!pool) return kQvPoolNoBody;
    qvPhysicsObject* body = PoolTakeBody(pool, lump, other, entry, wanted);
    if (!body) {
        if (entry->outOfBodies && !wanted) entry->outOfBodies(entry->bodyPool, lump);
        return kQvPoolNoBody;
    }
    PoolRecordBind(entry, lump, true, other, body);
    PoolPrepareBody(body, entry);
    qv_Lump_CreatePhysics(lump, nullptr, body);
    qvPhysicsWorld* world = entry->world ? entry->world : qv_Physics_GetDefaultWorld();
    const qvPhysicsObject* templ = PoolTemplateBody(entry);
    int joined;
    if (!PoolTemplateJointed(templ) || (lump->poolFlags & kQvLumpBrokenFree) || !lump->parent ||
        !lump->parent->physicsObject) {
        joined = world ? qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0) : kQvPhysErrNoBody;
    } else {
        if (!body->joint && templ->joint) body->joint = qv_Dyn_CopyJoint(templ->joint);
        joined = qv_Physics_AttachChild(lump->parent, lump, nullptr, nullptr, 0, kQvJointTypeStored);
        if (joined == 0) PoolRestoreJointedPlace(lump, body);
    }
    if (joined == 0) {
        lump->poolFlags |= kQvPoolJoined;
        PoolGiveTemplateMedium(lump, entry);
        // A new body sleeps until something touches it, unless it hangs from a body that is awake; a
        // replay puts bodies exactly as recorded.
        const qvPhysicsObject* parent = lump->parent ? lump->parent->physicsObject : nullptr;
        const bool parent_awake = parent && body->parentLump && !parent->frozen;
        if (!qv_AR_IsPlayingBack() && !parent_awake) qv_Physics_Freeze(body);
        if (entry->collisionParameter) SetCollisionParameter(0, lump, static_cast<qvCollisionValue>(entry->collisionParameter));
        // left out(physics): handing the entry's two initial values (the template's inherited value and 1,
        // or 3 and 1) to the lent body: no body field or physics call takes them, so they stay on the entry.
        if (lump->poolFlags & kQvPoolKeepContact) {
            body->stateFlags |= kQvStateGhostNext;
            SetCollisionParameter(kQvPoolWorldContactParameter, lump, 1);
        } else {
            body->worldContact = 0;
        }
    }
    auto saved = PoolState().saved.find(lump);
    if ((lump->poolFlags & kQvPoolSavedRecord) && saved != PoolState().saved.end()) {
        PoolRestoreRecord(saved->second, body);
        PoolState().saved.erase(saved);
        lump->poolFlags &= static_cast<std::uint16_t>(~kQvPoolSavedRecord);
    } else {
        body->stateValue = 1.0f;
    }
    ++pool->inUse;
    return kQvPoolActivated;
}

// The lump that activation starts from: a jointed child climbs to its topmost bound ancestor.
QV::Lump* PoolClimb(QV::Lump* lump) {
    while (!lump->physicsObject && (lump->flags & kQvLumpInLevel) && lump->poolIndex) {
        const qvPhysicsObject* templ = PoolTemplateBody(PoolEntry(lump->poolIndex));
        const bool parent_joint = templ && templ->joint && (templ->joint->type != 0 || templ->joint->limits);
        if ((!parent_joint && !(lump->poolFlags & kQvPoolJointed)) || (lump->poolFlags & kQvLumpBrokenFree)) break;
        QV::Lump* parent = lump->parent;
        if (!parent || parent->physicsObject || !parent->poolIndex) break;
        lump = parent;
    }
    return lump;
}

void PoolActivateChildren(QV::Lump* lump, QV::Lump* other) {
    QV::Lump* saved = PoolState().activatingChildrenOf;
    PoolState().activatingChildrenOf = lump;
    for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) {
        if (child->poolFlags & kQvLumpBrokenFree) continue;
        if (qv_DynPool_Activate(child, other) == kQvPoolNoBody) {
            if (child->dynamicsListener) child->dynamicsListener->OnPoolChildActivation(child, lump, other);
        } else if (child->physicsObject && lump->physicsObject) {
            child->physicsObject->frozen = lump->physicsObject->frozen;
        }
    }
    PoolState().activatingChildrenOf = saved;
}

bool PoolMarkOnce(QV::Lump* lump, QV::Lump* other, std::uint16_t flag) {
    if (!lump || !lump->poolIndex || (lump->poolFlags & flag)) return false;
    lump->poolFlags |= flag;
    if (auto* simple = dynamic_cast<qvDynSimpleObject*>(lump->physicsObject); simple && simple->extra) {
        simple->extra->OnBreakFree(simple, other ? other->physicsObject : nullptr);
    }
    return true;
}

}  // namespace

// ---- Entries ------------------------------------------------------------------------------------------------

int qv_DynPool_CreateEntry(QV::Lump* template_lump, int body_pool, std::uint32_t flags) {
    const int n = PoolFreeEntrySlot();
    if (!n) return 0;
    auto entry = std::make_unique<qvDynPoolEntry>();
    *entry = qvDynPoolEntry{};
    entry->templateLump = template_lump;
    entry->options = ~0u;
    entry->filterValue = 1;
    entry->bodyPool = body_pool;
    entry->world = qv_Physics_GetDefaultWorld();
    entry->flags = flags;
    entry->initialValues[1] = 1;
    if (const qvPhysicsObject* templ = template_lump ? template_lump->physicsObject : nullptr) {
        entry->initialValues[0] = static_cast<std::int32_t>(templ->inheritedValue);
        entry->shape = templ->shape;
        if (entry->shape) entry->shape->AddRef();
        entry->mass = templ->mass;
        entry->inertia = templ->inertia;
        entry->substance = templ->substance;
        entry->density = templ->density;
        entry->centreOfMass = templ->centreOfMass;
        // The template's collision cache is read for its root lump, which marks the cache not valid so
        // that the template gathers afresh. The entry keeps 0 as its collision parameter all the same: the
        // root is a lump's address, which a 32-bit parameter cannot hold on this platform, and the
        // parameter the entry hands on (0, the flag bit) takes only the value's low bit, which an aligned
        // lump's address never sets, so 0 gives the same result.
        if (templ->collisionCache) (void)qv_DynCache_GetRoot(static_cast<qvDynCache*>(templ->collisionCache));
    }
    // The out-of-bodies, activated and deactivated call-backs: the accessory type that made the entry
    // installs its forwarders.
    PoolState().entries[static_cast<std::size_t>(n - 1)] = std::move(entry);
    return n;
}

int qv_DynPool_CreateEntryWithValues(QV::Lump* tree, std::uint32_t mask, std::uint32_t value, int body_pool,
                                     std::int32_t collision_parameter, std::int32_t build_options,
                                     float moment_scale, std::int32_t substance) {
    const int n = PoolFreeEntrySlot();
    if (!n) return 0;
    auto entry = std::make_unique<qvDynPoolEntry>();
    *entry = qvDynPoolEntry{};
    entry->tree = tree;
    entry->filterMask = mask;
    entry->filterValue = value;
    entry->bodyPool = body_pool;
    entry->world = qv_Physics_GetDefaultWorld();
    entry->flags = kQvPoolEntryFlags;
    entry->collisionParameter = collision_parameter;
    entry->initialValues[0] = 3;
    entry->initialValues[1] = 1;
    entry->shapeBuildOptions = build_options;
    entry->momentScale = moment_scale;
    entry->substance = substance;
    PoolState().entries[static_cast<std::size_t>(n - 1)] = std::move(entry);
    const int bound = tree ? qv_DynPool_BindTree(tree, mask, value, n, 0, body_pool) : 0;
    return n | (bound << 16);
}

int qv_DynPool_RemoveEntry(int n) {
    qvDynPoolEntry* entry = PoolEntry(n);
    if (!entry) return 0;
    if (entry->tree) PoolUnbindWalk(entry->tree, n);
    if (entry->shape) entry->shape->Release();
    PoolState().entries[static_cast<std::size_t>(n - 1)].reset();
    return 0;
}

qvDynPoolEntry* qv_DynPool_GetEntry(int n) { return PoolEntry(n); }

std::uint32_t qv_DynPool_GetEntryFlags(int n) {
    const qvDynPoolEntry* entry = PoolEntry(n);
    return entry ? entry->flags : 0u;
}

qvShape* qv_DynPool_GetShape(int n) {
    const qvDynPoolEntry* entry = PoolEntry(n);
    return entry ? entry->shape : nullptr;
}

int qv_DynPool_BindTree(QV::Lump* tree, std::uint32_t mask, std::uint32_t value, int n, std::uint16_t extra_flags,
                        int body_pool) {
    (void)body_pool;  // the entry names its body pool
    if (!tree) return 0;
    return PoolBindWalk(tree, mask, value, n, extra_flags) ? 0 : 1;
}

bool qv_DynPool_BindOne(QV::Lump* lump, const qvDynPoolBindContext& context) {
    return PoolBindOne(lump, context.mask, context.value, context.entry, context.extraFlags);
}

void qv_DynPool_BindLump(QV::Lump* lump, int n) {
    if (!lump) return;
    if (n) {
        PoolBindOne(lump, 0, 0, n, 0);
        return;
    }
    if (lump->poolIndex) PoolDropBinding(lump);
    lump->poolIndex = 0;
    lump->poolEntry = nullptr;
}

void qv_DynPool_UnbindFromEntry(QV::Lump* lump, int n) {
    if (!lump || !n || lump->poolIndex != n) return;
    if (lump->physicsObject) {
        const qvV3 zero{0.0f, 0.0f, 0.0f};
        void* holder = qv_Physics_HolderOf(lump);
        qv_DynController_SetAttribute(holder, kQvAttrVelocity, &zero, 0, 0, nullptr);
        qv_DynController_SetAttribute(holder, kQvAttrOmega, &zero, 0, 0, nullptr);
        qv_DynPool_Deactivate(lump);
    }
    PoolDropBinding(lump);
    lump->poolIndex = 0;
    lump->poolEntry = nullptr;
}

// ---- Body pools ---------------------------------------------------------------------------------------------

int qv_DynPool_CreateBodyPool(QV::Lump* template_lump, std::uint32_t count, std::uint32_t clone_options,
                              std::int16_t value) {
    qvDynPoolState& s = PoolState();
    int slot = 0;
    while (slot < kQvBodyPools && s.bodyPools[static_cast<std::size_t>(slot)]) ++slot;
    if (slot == kQvBodyPools) return kQvPoolErrFull;
    auto pool = std::make_unique<qvDynBodyPool>();
    pool->templateLump = template_lump;
    pool->initialCount = count;
    pool->cloneOptions = clone_options;
    pool->value = value;
    for (std::uint32_t i = 0; i < count; ++i) {
        qvPhysicsObject* body = PoolCloneFrom(*pool);
        // Nothing half-built: the record takes the bodies made so far with it, and there is no pool.
        if (!body) return kQvPhysErrNoBody;
        pool->bodies.push_back(body);
    }
    pool->freeBodies.assign(pool->bodies.rbegin(), pool->bodies.rend());
    s.bodyPools[static_cast<std::size_t>(slot)] = std::move(pool);
    return slot + 1;
}

int qv_DynPool_ReleaseBodyPool(int n) {
    qvDynBodyPool* pool = PoolPool(n);
    if (!pool) return kQvPoolErrMissing;
    for (qvPhysicsObject* body : pool->bodies) {
        if (body->lump) qv_DynPool_Deactivate(body->lump);
    }
    // A pool the engine made owns its template lump, which goes after the bodies cloned from it.
    QV::Lump* templ = pool->standard ? pool->templateLump : nullptr;
    PoolState().bodyPools[static_cast<std::size_t>(n - 1)].reset();
    if (templ) {
        qv_Lump_DestroyPhysics(templ, true);
        delete templ;
    }
    return 0;
}

qvDynBodyPool::~qvDynBodyPool() {
    for (qvPhysicsObject* body : bodies) {
        if (!body->world && !body->lump) delete body;
    }
}

int qv_DynPool_GetCapacity(int n) {
    const qvDynBodyPool* pool = PoolPool(n);
    return pool ? static_cast<int>(pool->bodies.size()) : 0;
}

int qv_DynPool_GetInUse(int n) {
    const qvDynBodyPool* pool = PoolPool(n);
    return pool ? pool->inUse : 0;
}

int qv_DynPool_GetBoundLumps(int n) {
    const qvDynBodyPool* pool = PoolPool(n);
    return pool ? pool->boundLumps : 0;
}

int qv_DynPool_EntryFreeCount(int n) {
    const qvDynPoolEntry* entry = PoolEntry(n);
    const qvDynBodyPool* pool = entry ? PoolPool(entry->bodyPool) : nullptr;
    return pool ? static_cast<int>(pool->bodies.size()) - pool->inUse : 0;
}

void qv_DynPool_SetGrowOnDemand(bool on) { PoolState().growOnDemand = on; }

// ---- Lending ------------------------------------------------------------------------------------------------

namespace {

// The lump a wake of this one lends a body to (a jointed child's topmost bound ancestor) and its entry:
// kQvPoolNotBound or kQvPoolAlreadyLive when no wake happens, else kQvPoolActivated.
int PoolWakeTarget(QV::Lump** lump, qvDynPoolEntry** entry) {
    if (!*lump || !(*lump)->poolIndex) return kQvPoolNotBound;
    *lump = PoolClimb(*lump);
    if ((*lump)->physicsObject || !((*lump)->flags & kQvLumpInLevel)) return kQvPoolAlreadyLive;
    *entry = PoolEntry((*lump)->poolIndex);
    return *entry ? kQvPoolActivated : kQvPoolNotBound;
}

}  // namespace

int qv_DynPool_Activate(QV::Lump* lump, QV::Lump* other) {
    qvDynPoolEntry* entry = nullptr;
    if (const int result = PoolWakeTarget(&lump, &entry); result != kQvPoolActivated) return result;
    const qvPhysicsObject* templ = PoolTemplateBody(entry);
    if (templ && other && other->physicsObject && PoolExcluded(other->physicsObject, templ)) return kQvPoolExcluded;
    const qvPhysicsObject* before = PoolState().protectedBody;
    if (other && other->physicsObject) PoolState().protectedBody = other->physicsObject;
    const int result = qv_DynPool_ActivateWith(lump, other, nullptr);
    PoolState().protectedBody = before;
    return result;
}

void qv_DynPool_SetProtectedBody(const qvPhysicsObject* body) { PoolState().protectedBody = body; }
const qvPhysicsObject* qv_DynPool_ProtectedBody() { return PoolState().protectedBody; }

bool qv_DynPool_WakeFromQuery(QV::Lump* lump, QV::Lump* other) {
    std::uint32_t place = 0;
    if (qv_DynRigs_CurrentDynamicsPlace(&place)) {
        QV::Lump* target = lump;
        qvDynPoolEntry* entry = nullptr;
        if (PoolWakeTarget(&target, &entry) == kQvPoolNotBound) return false;
        qv_DynRigs_QueueDeferredCall([lump, other] { qv_DynPool_Activate(lump, other); }, place);
        return true;
    }
    return qv_DynPool_Activate(lump, other) != kQvPoolNotBound;
}

int qv_DynPool_ActivateWith(QV::Lump* lump, QV::Lump* other, qvPhysicsObject* body) {
    qvDynPoolEntry* entry = lump ? PoolEntry(lump->poolIndex) : nullptr;
    if (!entry) return kQvPoolNotBound;
    if (const int result = PoolLendBody(lump, other, entry, body); result != kQvPoolActivated) return result;
    if (entry->activated) entry->activated(lump, other);
    if (lump->poolFlags & kQvPoolWithChildren) PoolActivateChildren(lump, other);
    // The whole word: its replay bit (0x40000) is also the body's mark that has the controller record the
    // body's attribute changes.
    std::uint32_t flags = entry->flags;
    if (const QV::Lump* child = lump->physicsObject ? lump->physicsObject->firstChildLump : nullptr;
        child && child->physicsObject && (child->physicsObject->flags & kQvPhysRecordState)) {
        flags |= kQvPhysRecordState;
    }
    qv_Physics_SetFlags(lump, flags);
    if (lump->dynamicsListener) lump->dynamicsListener->OnPoolActivated(lump, other);
    lump->poolFlags |= kQvPoolLive;
    return kQvPoolActivated;
}

int qv_DynPool_ActivateWithFlags(QV::Lump* lump, std::uint16_t pool_flags) {
    if (!lump) return kQvPoolNotBound;
    lump->poolFlags |= pool_flags;
    return qv_DynPool_Activate(lump, nullptr);
}

void qv_DynPool_ActivateChildren(QV::Lump* lump) {
    if (!lump) return;
    if (lump->poolFlags & kQvPoolWithChildren) PoolActivateChildren(lump, nullptr);
    // Children brought in while the step runs would miss its preparation: a simulated body is queued and
    // pre-stepped once with its new hierarchy (nothing outside a step).
    qvPhysicsObject* body = lump->physicsObject;
    if (body && (body->flags & kQvPhysDynamic)) qv_Physics_ReprepareBody(body);
}

int qv_DynPool_Deactivate(QV::Lump* lump) {
    if (!lump) return kQvPoolNothing;
    qvPhysicsObject* body = lump->physicsObject;
    if (!body) return lump->poolIndex || lump->poolFlags ? kQvPoolSleeping : kQvPoolNothing;
    if (!lump->poolIndex) return kQvPoolBodyNotPooled;
    qvDynPoolEntry* entry = PoolEntry(lump->poolIndex);
    qvDynBodyPool* pool = entry ? PoolPool(entry->bodyPool) : nullptr;
    if (!pool) return kQvPoolErrMissing;
    // A shape led by an enabled crushable cuboid carries corners its owner has moved: the body keeps it and
    // stays with the lump.
    if (const qvForm* first = body->shape ? body->shape->forms : nullptr;
        first && first->type == QV_FORM_CRUSHABLE_CUBOID && !first->disabled) {
        return kQvPoolFormInUse;
    }
    // Jointed children first, always the current first one until none is left.
    while (QV::Lump* child = body->firstChildLump) {
        if (qv_DynPool_Deactivate(child) != kQvPoolReturned) {
            qv_Physics_Unjoin(child);
            if (body->firstChildLump == child) break;
        }
    }
    if (auto* recorded = dynamic_cast<QV::IDynRecordedDynamicObject*>(body->recordedObject)) recorded->Clear();
    if (entry->deactivated) entry->deactivated(lump);
    if (lump->dynamicsListener) lump->dynamicsListener->OnPoolDeactivated(lump);
    const bool evicted = body->stateFlags & kQvStateGhost;
    const bool kept_contact = body->worldContact != 0;
    // Given back, it leaves the medium it was lent with: a parked body kept in the medium's tree was still
    // visited by its updates (and kept the tree from being freed at shut-down).
    qv_DynMedium_RemoveBody(lump);
    qv_Lump_DestroyPhysics(lump, false);
    lump->poolFlags &= static_cast<std::uint16_t>(~(kQvPoolJoined | kQvPoolLive));
    if (const qvPhysicsObject* templ = PoolTemplateBody(entry); templ && templ->shape != body->shape) {
        qvShape* shape = templ->shape;
        if (shape) shape->AddRef();
        if (body->shape) body->shape->Release();
        body->shape = shape;
    }
    PoolRecordBind(entry, lump, false, nullptr, body);
    if (auto* simple = dynamic_cast<qvDynSimpleObject*>(body)) {
        if (!(simple->ownership & kQvPhysBorrowedCollisionDelegate)) delete simple->extra;
        simple->extra = nullptr;
        simple->ownership &= ~kQvPhysBorrowedCollisionDelegate;
    }
    PoolDropJoints(body);
    if (qvIDynBreakableObject* breakable = body->breakable) {
        body->breakable = nullptr;
        breakable->Release();
    }
    lump->poolFlags = static_cast<std::uint16_t>((lump->poolFlags & ~(kQvPoolWasEvicted | kQvPoolKeepContact)) |
                                                 (evicted ? kQvPoolWasEvicted : 0) |
                                                 (kept_contact ? kQvPoolKeepContact : 0));
    if (body->stateValue > 0.0f) {
        lump->poolFlags |= kQvPoolSavedRecord;
        PoolSaveRecord(lump, body);
    }
    body->flags = 0;
    body->stateFlags &= ~kQvStateGhost;  // an evicted body's mark is its lump's pool flag now
    pool->freeBodies.push_back(body);
    --pool->inUse;
    QV_ASSERT(pool->inUse >= 0);
    return kQvPoolReturned;
}

void qv_DynPool_SetSavedState(QV::Lump* lump, const std::uint8_t state[16]) {
    if (!lump) return;
    qvDynPoolSavedRecord& record = PoolState().saved[lump];
    record.value = 1.0f;
    std::memcpy(record.state, state, sizeof record.state);
    lump->poolFlags |= kQvPoolSavedRecord;
}

bool qv_DynPool_MarkBrokenFree(QV::Lump* lump, QV::Lump* other) { return PoolMarkOnce(lump, other, kQvLumpBrokenFree); }

bool qv_DynPool_MarkFreeJointBroken(QV::Lump* lump, QV::Lump* other) {
    return PoolMarkOnce(lump, other, kQvLumpFreeJointBroken);
}

void qv_DynPool_AssignNetworkNumbers(std::uint32_t a, QV::Lump* root) {
    if (!a || !root) return;
    std::uint64_t step = kQvNetworkNumberStep;
    if (a > 0x10000u) {
        while (step < a) step *= kQvNetworkNumberGrowth;
        if (step > 0xFFFFFFFFull) {
            // The search runs past 32 bits: numbers would wrap into each other's ranges.
            qv_Log("Dynamics pool: no network number step above %u fits in 32 bits; none assigned", a);
            return;
        }
    }
    std::uint64_t k = 1;
    struct Walk {
        static void Visit(QV::Lump* lump, std::uint32_t base, std::uint64_t step, std::uint64_t* k) {
            if (lump->poolIndex) lump->uid = base | static_cast<std::uint32_t>((*k)++ * step);
            for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) Visit(child, base, step, k);
        }
    };
    Walk::Visit(root, a, step, &k);
}

void qv_DynPool_ForgetLump(QV::Lump* lump) {
    if (!lump) return;
    if (lump->poolIndex) PoolDropBinding(lump);
    PoolState().saved.erase(lump);
    PoolState().anchors.erase(lump);
    qv_Lump_SetRememberedMatrix(lump, nullptr);
}

void qv_DynPool_Shutdown() {
    qv_DynPool_StopReclaim();
    qv_DynPool_UnregisterSessionTypes();
    for (int n = 1; n <= kQvBodyPools; ++n) qv_DynPool_ReleaseBodyPool(n);
    for (int n = 1; n <= kQvPoolEntries; ++n) qv_DynPool_RemoveEntry(n);
    qvDynPoolState& s = PoolState();
    s.saved.clear();
    s.anchors.clear();
    s.growOnDemand = false;
    s.activatingChildrenOf = nullptr;
    s.worldFloor = kQvNoWorldFloor;
    s.staticCollisionMask = 0;
}

// ---- Pools the engine makes ----------------------------------------------------------------------------------

namespace {

int PoolCreateStandard(QV::Lump* templ, std::uint32_t count, std::uint32_t clone_options, std::int16_t value) {
    if (!templ) return kQvPhysErrNoBody;
    const int n = qv_DynPool_CreateBodyPool(templ, count, clone_options, value);
    if (n < 1 || n > kQvBodyPools) {
        qv_Lump_DestroyPhysics(templ, true);
        delete templ;
        return n;
    }
    PoolPool(n)->standard = true;
    return n;
}

// A template whose body holds a joint of the standard type, in the free-joint slot or the parent one.
QV::Lump* PoolJointedTemplate(bool parent_slot) {
    QV::Lump* templ = qv_Lump_CreateEmptyBody();
    if (!templ) return nullptr;
    qvPhysicsJoint* joint = qv_PhysicsJoint_New();
    joint->type = kQvStandardJointType;
    (parent_slot ? templ->physicsObject->joint : templ->physicsObject->storedJoint) = joint;
    return templ;
}

bool PoolFixedFreeJoint(const qvPhysicsJoint* joint) {
    if (!joint || joint->type != kQvPoolFixedJointType) return false;
    return !joint->limits || (joint->limits->value1 == 0.0f && joint->limits->value2 == 0.0f);
}

}  // namespace

int qv_DynPool_CreateStandardPool() {
    return PoolCreateStandard(PoolJointedTemplate(false), kQvStandardPoolBodies, 1, 1);
}

int qv_DynPool_CreatePedestrianPool() {
    return PoolCreateStandard(PoolJointedTemplate(true), kQvPedestrianPoolBodies, 1, 1);
}

int qv_DynPool_CreatePoolWithCollision(std::uint32_t group, std::uint32_t mask, std::uint32_t count, std::int16_t value) {
    QV::Lump* templ = qv_Lump_CreateEmptyBody();
    if (templ && (group || mask)) {
        SetCollisionParameter(1, templ, group);
        SetCollisionParameter(kQvCollisionParameter_IgnoreMask, templ, mask);
    }
    return PoolCreateStandard(templ, count, 3, value);
}

int qv_DynPool_NextPool(int n) {
    for (int next = std::max(n, 0) + 1; next <= kQvBodyPools; ++next) {
        if (PoolPool(next)) return next;
    }
    return 0;
}

int qv_DynPool_FirstPool() { return qv_DynPool_NextPool(0); }

qvDynBodyPool* qv_DynPool_GetBodyPool(int n) { return PoolPool(n); }

std::int16_t qv_DynPool_GetValue(int n) {
    const qvDynBodyPool* pool = PoolPool(n);
    return pool ? pool->value : 0;
}

int qv_DynPool_ShrinkPool(int n, int count) {
    qvDynBodyPool* pool = PoolPool(n);
    if (!pool) return 0;
    const int capacity = static_cast<int>(pool->bodies.size());
    if (pool->inUse != 0 || count <= 0 || count >= capacity) return capacity;
    std::vector<qvPhysicsObject*> kept(pool->bodies.begin(), pool->bodies.end() - count);
    for (auto it = pool->bodies.end() - count; it != pool->bodies.end(); ++it) {
        qvPhysicsObject* body = *it;
        if (!body->world && !body->lump) {
            delete body;
        } else {
            kept.push_back(body);  // still somewhere: it stays in the pool rather than be lost
        }
    }
    pool->bodies = std::move(kept);
    // The free list runs through the remaining bodies in order.
    pool->freeBodies.assign(pool->bodies.rbegin(), pool->bodies.rend());
    return static_cast<int>(pool->bodies.size());
}

void qv_DynPool_ResetAll() {
    for (int n = qv_DynPool_FirstPool(); n; n = qv_DynPool_NextPool(n)) {
        // A copy: returning a body changes no pool's body list, but deactivation may evict through it.
        const std::vector<qvPhysicsObject*> bodies = PoolPool(n)->bodies;
        for (qvPhysicsObject* body : bodies) {
            body->velocity = body->omega = body->omegaBefore = {0.0f, 0.0f, 0.0f};
            body->velocityChange = body->omegaChange = {0.0f, 0.0f, 0.0f};
            qv_Physics_Freeze(body);
            if (body->lump && body->lump->poolIndex) qv_DynPool_Deactivate(body->lump);
        }
    }
    qv_Lump_ForgetRememberedMatrices();
    PoolState().anchors.clear();
}

void qv_DynPool_DeleteRecorders() {
    for (int n = qv_DynPool_FirstPool(); n; n = qv_DynPool_NextPool(n)) {
        for (qvPhysicsObject* body : PoolPool(n)->bodies) {
            if (qvIDynRecordedObject* recorded = qv_Physics_TakeRecordedObject(body)) recorded->Release();
        }
    }
}

// ---- Queries ---------------------------------------------------------------------------------------------------

int qv_DynPool_FreeCount() {
    const int n = PoolState().defaultBodyPool;
    const qvDynBodyPool* pool = PoolPool(n);
    return pool ? static_cast<int>(pool->bodies.size()) - pool->inUse : 0;
}

int qv_DynPool_BodyPoolOf(const QV::Lump* lump) {
    const qvDynPoolEntry* entry = lump ? PoolEntry(lump->poolIndex) : nullptr;
    return entry ? entry->bodyPool : 0;
}

void qv_DynPool_AddEntryFlags(int n, std::uint32_t flags) {
    if (qvDynPoolEntry* entry = PoolEntry(n)) entry->flags |= flags;
}

void qv_DynPool_SetEntryShape(int n, qvShape* shape) {
    qvDynPoolEntry* entry = PoolEntry(n);
    if (!entry) return;
    if (shape) shape->AddRef();
    if (entry->shape) entry->shape->Release();
    entry->shape = shape;
}

void qv_DynPool_SetEntryAnchorFrame(int n, qvDynPoolAnchorFrame anchor_frame) {
    if (qvDynPoolEntry* entry = PoolEntry(n)) entry->anchorFrame = anchor_frame;
}

void qv_DynPool_SetEntryCentreOfMass(int n, float x, float y, float z) {
    qvDynPoolEntry* entry = PoolEntry(n);
    if (!entry) return;
    entry->centreOfMass = {x, y, z};
    if (qvPhysicsObject* templ = entry->templateLump ? entry->templateLump->physicsObject : nullptr) {
        templ->centreOfMass = entry->centreOfMass;
    }
}

qvPhysicsObject* qv_DynPool_TemplateBodyOf(const QV::Lump* lump) {
    if (!lump) return nullptr;
    if (lump->physicsObject) return lump->physicsObject;
    if (!(lump->flags & kQvLumpInLevel)) return nullptr;
    const qvDynPoolEntry* entry = PoolEntry(lump->poolIndex);
    return entry && entry->templateLump ? entry->templateLump->physicsObject : nullptr;
}

qvV3 qv_DynPool_ShapeCentre(const QV::Lump* lump) {
    const qvShape* shape = lump && lump->physicsObject ? lump->physicsObject->shape : nullptr;
    if (!shape && lump) {
        if (const qvDynPoolEntry* entry = PoolEntry(lump->poolIndex)) shape = entry->shape;
    }
    if (!shape) return {0.0f, 0.0f, 0.0f};
    const qvBox& box = shape->bounds;
    return {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
}

const qvShape* qv_DynPool_EntryShape(const QV::Lump* lump) {
    const qvDynPoolEntry* entry = lump ? PoolEntry(lump->poolIndex) : nullptr;
    return entry ? entry->shape : nullptr;
}

bool qv_DynPool_EntryShapeRayIntersect(const QV::Lump* lump, const QV::LumpRay& ray, float* t, qvV3* normal) {
    const qvShape* shape = qv_DynPool_EntryShape(lump);
    if (!shape || !t) return false;
    const qvRay asRay{ray.origin, ray.direction, ray.infinite != 0};
    float hit = 0.0f;
    qvV3 hitNormal{};
    if (!qv_Shape_RayIntersect(*shape, asRay, &hit, nullptr, &hitNormal) || !(hit < *t)) return false;
    *t = hit;
    if (normal) *normal = hitNormal;
    return true;
}

const qvBox* qv_DynPool_TemplateShapeBox(const QV::Lump* lump) {
    const qvDynPoolEntry* entry = lump ? PoolEntry(lump->poolIndex) : nullptr;
    const qvPhysicsObject* templ = PoolTemplateBody(entry);
    return templ && templ->shape ? &templ->shape->bounds : nullptr;
}

bool qv_DynPool_IsHitHard(const QV::Lump* lump, const QV::Lump* other) {
    const qvPhysicsObject* hitter = other ? other->physicsObject : nullptr;
    const qvDynPoolEntry* entry = lump ? PoolEntry(lump->poolIndex) : nullptr;
    if (!hitter || !entry) return false;
    float mass = entry->mass;
    if (mass == 0.0f) {
        const qvDynBodyPool* pool = PoolPool(entry->bodyPool);
        const qvPhysicsObject* templ = pool && pool->templateLump ? pool->templateLump->physicsObject : nullptr;
        mass = templ ? templ->mass : 0.0f;
    }
    // A massless target is struck hard by anything that moves.
    const float measure = qv_V3_LengthSquared(hitter->velocity) * hitter->mass;
    return mass > 0.0f ? measure / mass > kQvHardHit : measure > 0.0f;
}

bool qv_DynPool_IsFixed(const QV::Lump* lump) {
    const qvPhysicsObject* body = qv_DynPool_TemplateBodyOf(lump);
    if (!body) return true;
    if ((body->stateFlags & kQvStateFixed) == kQvStateFixed) return true;
    return PoolFixedFreeJoint(body->storedJoint);
}

bool qv_DynPool_CanMove(const QV::Lump* lump, qvV3* centre_of_mass) {
    const qvPhysicsObject* body = qv_DynPool_TemplateBodyOf(lump);
    if (!body) return false;
    if (centre_of_mass) *centre_of_mass = body->centreOfMass;
    if ((body->stateFlags & kQvStateFixed) != kQvStateFixed && !body->storedJoint) return true;
    if (lump->poolFlags & (kQvLumpBrokenFree | kQvPoolJointed)) return true;
    if (body->storedJoint && !PoolFixedFreeJoint(body->storedJoint)) return true;
    return body->breakable && body->breakable->CanMove();
}

bool qv_DynPool_HasExtraObject(const QV::Lump* lump) {
    const auto* simple = dynamic_cast<const qvDynSimpleObject*>(qv_DynPool_TemplateBodyOf(lump));
    return simple && simple->extra;
}

void qv_DynPool_MarkStatic(QV::Lump* lump) {
    if (!lump) return;
    lump->poolFlags |= kQvPoolStatic;
    lump->queryMask |= PoolState().staticCollisionMask;
}

void qv_DynPool_SetStaticCollisionMask(std::uint32_t mask) { PoolState().staticCollisionMask = mask; }

QV::Lump* qv_DynPool_FindLump(const char* name) {
    QV::Lump* root = PoolState().root;
    return root ? QV::Lump::FindByName(root, name) : nullptr;
}

float qv_DynPool_WorldFloor() { return PoolState().worldFloor; }

void qv_DynPool_SetWorldFloor(float height) { PoolState().worldFloor = height; }
