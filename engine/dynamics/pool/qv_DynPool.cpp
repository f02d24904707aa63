// The dynamics pool: entries and binding, body pools, lending and taking back bodies.
#include "engine/dynamics/pool/qv_DynPool.h"

#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/qv_DynamicsState.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

namespace {

// The step between network numbers of the pool's lumps, and its growth above a base of 0x10000.
constexpr std::uint32_t kQvNetworkNumberStep = 0x10000;
constexpr std::uint32_t kQvNetworkNumberGrowth = 64;
// The dynamics flag a body taken from another lump by eviction carries until it is back in its pool.
constexpr std::uint32_t kQvDynEvicted = 0x400;

qvDynPoolState& PoolState() { return qv_Dynamics_State().pool; }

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

bool PoolBindOne(QV::Lump* lump, std::uint32_t mask, std::uint32_t value, int n, std::uint16_t extra_flags) {
    qvDynPoolEntry* entry = PoolEntry(n);
    if (!entry) return false;
    if (mask && (lump->queryMask & mask) != value) return true;  // filtered out: not a failure
    if (lump->poolIndex) PoolDropBinding(lump);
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
    if ((a->flags & kQvPhysTorqueFree) || (b->flags & kQvPhysTorqueFree)) return true;
    return (a->groupMasks[0] & b->groupMasks[1]) || (b->groupMasks[0] & a->groupMasks[1]);
}

qvPhysicsObject* PoolCloneFrom(const qvDynBodyPool& pool) {
    const qvPhysicsObject* source = pool.templateLump ? pool.templateLump->physicsObject : nullptr;
    if (!source) return nullptr;
    return qv_PhysicsObject_CloneSimple(source, pool.cloneOptions & 0x1, pool.cloneOptions & 0x2);
}

// Eviction: the body of the lowest-scoring lump that may give its body up, for a request of this score.
qvPhysicsObject* PoolEvict(qvDynBodyPool& pool, QV::Lump* requester, const qvDynPoolEntry* entry, QV::Lump* other) {
    if (!entry->score) return nullptr;
    const float wanted = entry->score(requester, other);
    qvPhysicsObject* chosen = nullptr;
    QV::Lump* exception = PoolState().activatingChildrenOf;
    for (qvPhysicsObject* body : pool.bodies) {
        QV::Lump* lump = body->lump;
        if (!lump || body->parentLump || lump == requester) continue;
        if (exception && (lump == exception || lump->parent == exception)) continue;
        const qvDynPoolEntry* own = PoolEntry(lump->poolIndex);
        if (!own || !own->score) {
            chosen = body;
            break;
        }
        if (own->score(lump, nullptr) < wanted) chosen = body;
    }
    if (!chosen) return nullptr;
    // Marked as evicted, which its lump's pool flags keep once the body is back.
    chosen->flags |= kQvDynEvicted;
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
    body->substance = entry->substance;
    if (templ) {
        body->groupMasks[0] = templ->groupMasks[0];
        body->groupMasks[1] = templ->groupMasks[1];
        body->stateFlags = templ->stateFlags;
        body->delegate = templ->delegate ? templ->delegate : qv_Physics_DefaultDelegate();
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

// The core of activation: take a body and join it to the world or the parent.
int PoolLendBody(QV::Lump* lump, QV::Lump* other, qvDynPoolEntry* entry) {
    qvDynBodyPool* pool = PoolPool(entry->bodyPool);
    if (!pool) return kQvPoolNoBody;
    if (pool->freeBodies.empty() && !PoolEvict(*pool, lump, entry, other) && PoolState().growOnDemand) {
        if (qvPhysicsObject* body = PoolCloneFrom(*pool)) {
            pool->bodies.push_back(body);
            pool->freeBodies.push_back(body);
        }
    }
    if (pool->freeBodies.empty() || pool->freeBodies.back()->lump) {
        if (entry->outOfBodies) entry->outOfBodies(entry->bodyPool, lump);
        return kQvPoolNoBody;
    }
    qvPhysicsObject* body = pool->freeBodies.back();
    pool->freeBodies.pop_back();
    PoolPrepareBody(body, entry);
    qv_Lump_CreatePhysics(lump, nullptr, body);
    qvPhysicsWorld* world = entry->world ? entry->world : qv_Physics_GetDefaultWorld();
    const qvPhysicsObject* templ = PoolTemplateBody(entry);
    const bool jointed = templ && templ->joint && (templ->joint->type != 0 || templ->joint->limits);
    int joined;
    if (!jointed || (lump->poolFlags & kQvLumpBrokenFree) || !lump->parent || !lump->parent->physicsObject) {
        joined = world ? qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0) : kQvPhysErrNoBody;
    } else {
        if (!body->joint) body->joint = qv_Dyn_CopyJoint(templ->joint);
        joined = qv_Physics_AttachChild(lump->parent, lump, nullptr, nullptr, 0, kQvJointTypeStored);
    }
    if (joined == 0) lump->poolFlags |= kQvPoolJoined;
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
        qv_DynPool_Activate(child, other);
        if (child->physicsObject && lump->physicsObject) child->physicsObject->frozen = lump->physicsObject->frozen;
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
    entry->flags = 0x17E07;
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
        if (!body) {
            // Nothing half-built: the bodies made so far go, and there is no pool.
            for (qvPhysicsObject* made : pool->bodies) delete made;
            return kQvPhysErrNoBody;
        }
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
    for (qvPhysicsObject* body : pool->bodies) {
        if (!body->world && !body->lump) delete body;
    }
    PoolState().bodyPools[static_cast<std::size_t>(n - 1)].reset();
    return 0;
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

int qv_DynPool_Activate(QV::Lump* lump, QV::Lump* other) {
    if (!lump || !lump->poolIndex) return kQvPoolNotBound;
    lump = PoolClimb(lump);
    if (lump->physicsObject || !(lump->flags & kQvLumpInLevel)) return kQvPoolAlreadyLive;
    qvDynPoolEntry* entry = PoolEntry(lump->poolIndex);
    if (!entry) return kQvPoolNotBound;
    const qvPhysicsObject* templ = PoolTemplateBody(entry);
    if (templ && other && other->physicsObject && PoolExcluded(other->physicsObject, templ)) return kQvPoolExcluded;
    if (const int result = PoolLendBody(lump, other, entry); result != kQvPoolActivated) return result;
    if (entry->activated) entry->activated(lump, other);
    if (lump->poolFlags & kQvPoolWithChildren) PoolActivateChildren(lump, other);
    qv_Physics_SetFlags(lump, entry->flags & ~kQvPoolEntryRecorded);
    lump->poolFlags |= kQvPoolLive;
    return kQvPoolActivated;
}

int qv_DynPool_Deactivate(QV::Lump* lump) {
    if (!lump) return kQvPoolNothing;
    qvPhysicsObject* body = lump->physicsObject;
    if (!body) return lump->poolIndex || lump->poolFlags ? kQvPoolSleeping : kQvPoolNothing;
    if (!lump->poolIndex) return kQvPoolBodyNotPooled;
    qvDynPoolEntry* entry = PoolEntry(lump->poolIndex);
    qvDynBodyPool* pool = entry ? PoolPool(entry->bodyPool) : nullptr;
    if (!pool) return kQvPoolErrMissing;
    // Jointed children first, always the current first one until none is left.
    while (QV::Lump* child = body->firstChildLump) {
        if (qv_DynPool_Deactivate(child) != kQvPoolReturned) {
            qv_Physics_Unjoin(child);
            if (body->firstChildLump == child) break;
        }
    }
    if (entry->deactivated) entry->deactivated(lump);
    const bool evicted = body->flags & kQvDynEvicted;
    const bool kept_contact = body->worldContact != 0;
    qv_Lump_DestroyPhysics(lump, false);
    lump->poolFlags &= static_cast<std::uint16_t>(~(kQvPoolJoined | kQvPoolLive));
    if (const qvPhysicsObject* templ = PoolTemplateBody(entry); templ && templ->shape != body->shape) {
        qvShape* shape = templ->shape;
        if (shape) shape->AddRef();
        if (body->shape) body->shape->Release();
        body->shape = shape;
    }
    if (auto* simple = dynamic_cast<qvDynSimpleObject*>(body)) {
        if (!(simple->ownership & kQvPhysBorrowedCollisionDelegate)) delete simple->extra;
        simple->extra = nullptr;
        simple->ownership &= ~kQvPhysBorrowedCollisionDelegate;
    }
    PoolDropJoints(body);
    lump->poolFlags = static_cast<std::uint16_t>((lump->poolFlags & ~(kQvPoolWasEvicted | kQvPoolKeepContact)) |
                                                 (evicted ? kQvPoolWasEvicted : 0) |
                                                 (kept_contact ? kQvPoolKeepContact : 0));
    if (body->stateValue > 0.0f) {
        lump->poolFlags |= kQvPoolSavedRecord;
        PoolSaveRecord(lump, body);
    }
    body->flags = 0;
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
}

void qv_DynPool_Shutdown() {
    for (int n = 1; n <= kQvBodyPools; ++n) qv_DynPool_ReleaseBodyPool(n);
    for (int n = 1; n <= kQvPoolEntries; ++n) qv_DynPool_RemoveEntry(n);
    qvDynPoolState& s = PoolState();
    s.saved.clear();
    s.growOnDemand = false;
    s.activatingChildrenOf = nullptr;
}
