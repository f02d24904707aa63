// Animated accessories: the instances that follow a delegate's motion, their registry and its passes.
#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"

#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/accessories/qv_DynAccessoryState.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

// The bucket jobs run on the shared queue the rig jobs use; one slot per bucket.
constexpr int kQvAnimatedTaskQueue = 1;
constexpr const char* kQvAnimatedJobName = "DynAnimatedAccessory ProcessDynamics";
// The physics step leaves a body in contact mode 2 to its delegate's OnContactMode.
constexpr std::int32_t kQvContactModeDelegate = 2;
constexpr std::int32_t kQvContactModePhysics = 0;
// The delegate's answers: the step goes on with the contact, or drops it and looks again.
constexpr int kQvContactGoOn = 10;
constexpr int kQvContactDrop = 12;

qvDynAnimatedRegistry& Registry() { return qv_Dynamics_AccessoryState().animated; }

float QvLength(const qvV3& v) { return std::sqrt(qv_V3_Dot(v, v)); }

// The velocity along the rows of the body's world matrix.
void QvBodySpaceVelocity(qvPhysicsObject* body) {
    const qvM34& m = body->worldMatrix;
    body->bodyVelocity = {qv_V3_Dot3(body->velocity, m.m[0][0], m.m[0][1], m.m[0][2]),
                          qv_V3_Dot3(body->velocity, m.m[1][0], m.m[1][1], m.m[1][2]),
                          qv_V3_Dot3(body->velocity, m.m[2][0], m.m[2][1], m.m[2][2])};
}

// The body follows its lump's matrix, not the physics.
void QvFollowMotion(qvPhysicsObject* body) {
    body->stateFlags |= kQvStateKeepFreezeTime;
    body->stateFlags &= ~kQvStatePhysicsOwned;
}
void QvOwnedByPhysics(qvPhysicsObject* body) {
    body->stateFlags &= ~kQvStateKeepFreezeTime;
    body->stateFlags |= kQvStatePhysicsOwned;
}

void QvScaleTo(qvV3* v, float length) {
    const float current = QvLength(*v);
    if (current > 0.0f) qv_V3_Scale(v, length / current);
}

// Instances in bucket order; a bucket left without instances stays in place.
void QvRedistribute(qvDynAnimatedRegistry& r, std::vector<qvDynAnimatedAccessoryInstanceBase*>& moved) {
    for (qvDynAnimatedAccessoryInstanceBase* instance : moved) {
        r.buckets[static_cast<std::size_t>(r.next)].push_back(instance);
        r.next = (r.next + 1) % r.count;
    }
}

}  // namespace

// ---- The base --------------------------------------------------------------------------------------------

const qvM34* qvIDynInstance::GetMatrix(QV::Lump* lump) { return lump ? &lump->localMatrix : nullptr; }

bool qvIDynInstance::GetObjectBounds(const QV::Lump* lump, qvBox* out) {
    return QV::Lump::GetHierarchyBounds(lump, out, nullptr) == 0;
}

qvDynAnimatedAccessoryInstanceBase::~qvDynAnimatedAccessoryInstanceBase() {
    // A later roll-back must not put the on-target byte back into an instance that is gone.
    qv_DynHistory_RemoveEventsOf(this);
    if (m_lump) {
        if (qvPhysicsObject* body = m_lump->physicsObject; body && body->delegate == this)
            body->delegate = qv_Physics_DefaultDelegate();
        if (m_lump->dynamicsInstance == static_cast<qvIDynInstance*>(this)) m_lump->dynamicsInstance = nullptr;
    }
    // Taken out of the first bucket that holds it; later entries move up.
    for (auto& bucket : Registry().buckets) {
        auto at = std::find(bucket.begin(), bucket.end(), this);
        if (at == bucket.end()) continue;
        bucket.erase(at);
        break;
    }
}

void qvDynAnimatedAccessoryInstanceBase::Bind(QV::Lump* lump, qvDynAccessoryType* type) {
    m_type = type;
    m_lump = lump;
    qvDynAnimatedRegistry& r = Registry();
    if (r.buckets.empty()) {
        r.count = 1;
        r.next = 0;
        r.buckets.resize(1);
    }
    r.buckets[static_cast<std::size_t>(r.next)].push_back(this);
    r.next = (r.next + 1) % r.count;
    if (lump) lump->dynamicsInstance = static_cast<qvIDynInstance*>(this);
    // The anchor of the template root's secondary joint, placed where this instance stands.
    const QV::Lump* templ = type ? type->templateLump : nullptr;
    const qvPhysicsObject* body = templ ? templ->physicsObject : nullptr;
    if (lump && body && body->secondaryJoint) qv_V3_MulM34To(&m_worldAnchor, body->secondaryJoint->anchorA, lump->localMatrix);
}

void qvDynAnimatedAccessoryInstanceBase::LinkBody(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "LinkBody needs its body");
    body->worldAnchor = m_worldAnchor;
    body->delegate = this;
}

bool qvDynAnimatedAccessoryInstanceBase::OnBodyAttached(QV::Lump* lump, QV::Lump* toucher) {
    (void)toucher;
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return false;
    LinkBody(body);
    m_bindTime = qv_Time_GetMechanicsMs();
    // left out(physics): a body attached while the dynamics world's settle pass runs takes its first step at
    // once; no physics text describes a settle pass or the flag raised around it.
    return false;
}

void qvDynAnimatedAccessoryInstanceBase::OnBodyRebound(QV::Lump* lump) {
    if (qvPhysicsObject* body = lump ? lump->physicsObject : nullptr) LinkBody(body);
}

const qvM34* qvDynAnimatedAccessoryInstanceBase::GetMatrix(QV::Lump* lump) {
    (void)lump;
    return m_lump ? &m_lump->localMatrix : nullptr;
}

void qvDynAnimatedAccessoryInstanceBase::RecordOnTarget(std::int32_t time_ms) {
    qv_DynConfigEvent_Add(new COnTargetEvent(m_onTarget, this), time_ms);
}

void qvDynAnimatedAccessoryInstanceBase::HandToPhysics(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "HandToPhysics needs its body");
    QvScaleTo(&body->omega, m_maxAngularSpeed);
    qv_Physics_SetContactModeRecursive(body, kQvContactModePhysics);
    QvOwnedByPhysics(body);
}

int qvDynAnimatedAccessoryInstanceBase::OnContactMode(qvPhysicsObject* body, qvPhysicsObject* other) {
    (void)other;
    qv_Physics_DriveToLumpMatrix(body, 0.0f, 0.0f, nullptr, nullptr);
    QvBodySpaceVelocity(body);
    int result = kQvContactGoOn;
    const float speed = QvLength(body->omega);
    if (speed > m_maxAngularSpeed) {
        QvScaleTo(&body->omega, m_maxAngularSpeed);
        body->omegaBefore = body->omega;
        qv_Physics_SetContactModeRecursive(body, kQvContactModePhysics);
        // The lump takes over where the body is.
        if (body->lump) {
            qvM34 pose;
            qv_M34_OrthonormaliseTo(&pose, body->worldMatrix);
            body->lump->SetMatrix(pose);
        }
        body->stateFlags |= kQvStateClearedAtPreparation;
        result = kQvContactDrop;
    } else {
        body->omegaBefore = body->omega;
    }
    QvOwnedByPhysics(body);
    RecordOnTarget(qv_Time_GetMechanicsMs());
    m_onTarget = 0;
    return result;
}

void qvDynAnimatedAccessoryInstanceBase::RefileOctreeItem(const qvBox* bounds, const qvM34* placement) {
    if (m_lump && !(m_lump->flags & QV::Lump::HAS_OCTREE)) qv_OctreeItem_SetPlacement(m_lump, bounds, placement);
}

void qvDynAnimatedAccessoryInstanceBase::PlaceOctreeItem(const qvBox& bounds, const qvM34& matrix) {
    if (!m_lump || (m_lump->flags & QV::Lump::HAS_OCTREE)) return;
    qvOctreeItem* item = m_lump->octreeItem;
    if (!item || !item->ownedBounds || !item->ownedPlacement) return;
    *item->ownedBounds = bounds;
    *item->ownedPlacement = matrix;
    qv_OctreeItem_SetPlacement(m_lump, item->ownedBounds, item->ownedPlacement);
}

void qvDynAnimatedAccessoryInstanceBase::RefileFromShape() {
    if (!m_lump || (m_lump->flags & QV::Lump::HAS_OCTREE) || !m_lump->octreeItem) return;
    if (m_lump->poolFlags & kQvLumpOutOfWorld) return;
    const qvPhysicsObject* body = m_lump->physicsObject;
    if (!body || !body->shape) return;
    RefileOctreeItem(&body->shape->bounds, &m_lump->localMatrix);
}

// ---- The instance ------------------------------------------------------------------------------------------

qvDynAnimatedAccessoryInstance::qvDynAnimatedAccessoryInstance(qvDynAccessoryType* type, QV::Lump* lump,
                                                               qvIDynAnimatedAccessoryDelegate* delegate)
    : m_delegate(delegate) {
    qv_M34_SetIdentity(&m_placement);
    Bind(lump, type);
    if (m_delegate) {
        m_delegate->Initialise(this);
        m_delegate->GetBoundsAndMatrix(this, &m_bounds, &m_placement);
    }
    RefileOctreeItem(&m_bounds, &m_placement);
}

qvDynAnimatedAccessoryInstance::~qvDynAnimatedAccessoryInstance() {
    // The lump's octree item must not keep pointing at this instance's box and placement.
    qvOctreeItem* item = m_lump && !(m_lump->flags & QV::Lump::HAS_OCTREE) ? m_lump->octreeItem : nullptr;
    if (item && item->bounds == &m_bounds) {
        qv_OctreeItem_Remove(item);
        item->bounds = item->ownedBounds;
        item->placement = item->ownedPlacement;
    }
}

bool qvDynAnimatedAccessoryInstance::AnimateAt(qvM34* out, std::int32_t time_ms) {
    return m_delegate && m_delegate->Animate(this, out, time_ms);
}

void qvDynAnimatedAccessoryInstance::Update() {
    if (!m_lump) return;
    if (m_lump->physicsObject && !m_onTarget) return;  // the physics moves it
    qvM34 pose;
    if (AnimateAt(&pose, qv_AR_GetAnimationTimeMs())) m_lump->SetMatrix(pose);
}

void qvDynAnimatedAccessoryInstance::OnPoseUpdate(QV::Lump* lump, int argument) {
    (void)lump, (void)argument;
    qvPhysicsObject* body = m_lump ? m_lump->physicsObject : nullptr;
    if (!body) return;
    qvM34 pose;
    if (body->contactMode != kQvContactModeDelegate &&
        AnimateAt(&pose, qv_Time_GetMechanicsMs() + qv_AnimatedAccessories_GetEventPlaybackDelay()))
        m_lump->SetMatrix(pose);
    qv_Physics_DriveToLumpMatrix(body, 0.0f, 0.0f, nullptr, nullptr);
}

bool qvDynAnimatedAccessoryInstance::ProcessDynamics() {
    if (!m_lump) return true;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    qvPhysicsObject* body = m_lump->physicsObject;
    qvM34 pose;
    if (!body) {
        if (AnimateAt(&pose, now)) m_lump->SetMatrix(pose);
        return true;
    }
    body->velocityChange = {0.0f, 0.0f, 0.0f};
    body->contactMode = kQvContactModeDelegate;
    body->frozen = 0;
    body->atRest = 0;
    if (AnimateAt(&pose, now + qv_AnimatedAccessories_GetEventPlaybackDelay())) m_lump->SetMatrix(pose);
    QvFollowMotion(body);
    // Attached in this step: the body starts exactly where the motion is, in the form the network and the
    // replay carry, so that every machine starts from the same bytes.
    if (m_bindTime >= now && AnimateAt(&body->worldMatrix, now)) {
        const qvPackedPlacement packed = qv_M34_Pack20(body->worldMatrix);
        qv_M34_Unpack(&body->worldMatrix, packed);
    }
    if (m_onTarget) {
        body->velocity = body->omega = body->omegaBefore = {0.0f, 0.0f, 0.0f};
        return true;
    }
    qv_Physics_DriveToLumpMatrix(body, 0.0f, 0.0f, nullptr, nullptr);
    // Stamped with the step that drove it: the body moves now, whatever its last rest said.
    body->freezeTime = now;
    const float speed = QvLength(body->omega);
    if (speed > m_maxAngularSpeed) {
        HandToPhysics(body);
    } else {
        // Only a network re-simulation rolls back over the return; elsewhere nothing undoes it.
        if (qv_Physics_NetworkSessionState() == kQvNetworkInSession) RecordOnTarget(now);
        m_onTarget = 1;
    }
    return true;
}

// ---- Registry ----------------------------------------------------------------------------------------------

void qv_AnimatedAccessories_SetBucketCount(int n) {
    qvDynAnimatedRegistry& r = Registry();
    std::vector<qvDynAnimatedAccessoryInstanceBase*> moved;
    int count = std::min(n, kQvAnimatedAccessoryMaxBuckets);
    for (std::size_t b = static_cast<std::size_t>(std::max(count, 0)); b < r.buckets.size(); ++b)
        moved.insert(moved.end(), r.buckets[b].begin(), r.buckets[b].end());
    // The instances of dropped buckets still need a bucket to be updated in (and found at their end).
    if (count < 1 && !moved.empty()) count = 1;
    r.count = std::max(count, 0);
    r.next = 0;
    r.buckets.resize(static_cast<std::size_t>(r.count));
    if (r.count > 0) QvRedistribute(r, moved);
}

int qv_AnimatedAccessories_GetBucketCount() { return Registry().count; }
int qv_AnimatedAccessories_GetNextBucket() { return Registry().next; }

int qv_AnimatedAccessories_GetBucketSize(int bucket) {
    const qvDynAnimatedRegistry& r = Registry();
    if (bucket < 0 || static_cast<std::size_t>(bucket) >= r.buckets.size()) return 0;
    return static_cast<int>(r.buckets[static_cast<std::size_t>(bucket)].size());
}

qvDynAnimatedAccessoryInstanceBase* qv_AnimatedAccessories_GetInstance(int bucket, int index) {
    const qvDynAnimatedRegistry& r = Registry();
    if (index < 0 || index >= qv_AnimatedAccessories_GetBucketSize(bucket)) return nullptr;
    return r.buckets[static_cast<std::size_t>(bucket)][static_cast<std::size_t>(index)];
}

void qv_AnimatedAccessories_Update() {
    qvDynAnimatedRegistry& r = Registry();
    const bool replaying = qv_AR_GetState() > 1 && qv_AR_IsPlayingBack();
    // An update may end an instance (its lump goes): the instances are walked over a snapshot.
    r.snapshot.clear();
    for (const auto& bucket : r.buckets) r.snapshot.insert(r.snapshot.end(), bucket.begin(), bucket.end());
    for (qvDynAnimatedAccessoryInstanceBase* instance : r.snapshot) {
        if (replaying) {
            instance->ReplayUpdate();
        } else {
            instance->Update();
        }
    }
    r.snapshot.clear();
}

void qv_AnimatedAccessories_ProcessDynamics() {
    qvDynAnimatedRegistry& r = Registry();
    if (r.preDispatch) r.preDispatch();
    r.processing.store(true);
    // A run whose steps must repeat themselves (on the virtual clock, a network race, an automated run)
    // takes the buckets in order on this thread: the instances of different buckets draw from shared
    // generators (the peds'), so running them side by side makes the draws follow the jobs' order.
    if (qv_Time_AreStepsRepeatable()) {
        for (auto& bucket : r.buckets) {
            for (qvDynAnimatedAccessoryInstanceBase* instance : bucket) instance->ProcessDynamics();
        }
        if (r.postDispatch) r.postDispatch();
        r.processing.store(false);
        return;
    }
    if (!r.group) r.group = new QV::TaskGroup(kQvAnimatedAccessoryMaxBuckets, kQvAnimatedTaskQueue);
    for (auto& bucket : r.buckets) {
        if (bucket.empty()) continue;
        std::vector<qvDynAnimatedAccessoryInstanceBase*>* list = &bucket;
        r.group->Submit(
            [list] {
                for (qvDynAnimatedAccessoryInstanceBase* instance : *list) instance->ProcessDynamics();
            },
            kQvAnimatedJobName);
    }
    r.group->Wait(QV::TaskGroup::kWaitRunQueued);
    if (r.postDispatch) r.postDispatch();
    r.processing.store(false);
}

void qv_AnimatedAccessories_SetDispatchCallbacks(void (*pre)(), void (*post)()) {
    Registry().preDispatch = pre;
    Registry().postDispatch = post;
}

bool qv_AnimatedAccessories_IsProcessing() { return Registry().processing.load(); }

void qv_AnimatedAccessories_SetEventPlaybackDelay(std::int32_t ms) { Registry().eventPlaybackDelayMs = ms; }
std::int32_t qv_AnimatedAccessories_GetEventPlaybackDelay() { return Registry().eventPlaybackDelayMs; }


void qv_AnimatedAccessories_Startup() {
    qv_Physics_GetDynamicsServices().accessoriesTick = qv_AnimatedAccessories_ProcessDynamics;
}

void qv_AnimatedAccessories_Shutdown() {
    qv_Physics_GetDynamicsServices().accessoriesTick = nullptr;
    qvDynAnimatedRegistry& r = Registry();
    delete r.group;  // waits for its jobs
    r.group = nullptr;
}
