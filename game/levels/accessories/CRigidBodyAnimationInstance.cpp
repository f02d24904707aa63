/*
 * Plays the animation of one placed accessory and drives its bodies along it. A hit, an activation
 * or a message leads to Start, which stamps the start time, poses the lumps and brings the bodies
 * to life; each body that attaches makes the instance active and registers its element's
 * behaviour. From then on Advance poses the lumps by the mechanics clock, Behave drives the bodies
 * towards them and may break them loose, and Settle puts undisturbed bodies back to sleep, while
 * Show does the posing when the instance is not active. Elements hold references to the instance
 * and share its start time, last hit time and active and parked flags. Changes to start times,
 * fail counts and breaks are entered as history events, which have to be removed before their
 * object goes.
 */
#include "game/levels/accessories/CRigidBodyAnimationInstance.h"

#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryBody.h"
#include "engine/dynamics/animation/qv_HierarchyAnim.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/levels/accessories/AccessoryLumps.h"
#include "game/levels/accessories/CRigidBodyAnimation.h"

namespace {

// The rest state the behaviour gives a body it keeps awake or holds still.
constexpr std::uint8_t kRbaRestAwake = 2;
// The step-failure and stop tests: a break needs break_factor x min(2 r_lin, r / 2) below 1.
constexpr float kRbaLinearShare = 2.0f;
constexpr float kRbaAngularShare = 0.5f;

constexpr int kStageCount = 3;  // the stages 1, 2 and 3 each have a node slot

// Stage 3 uses slot 2. A stage outside the range would index past the node slots.
int StageSlot(int stage) {
    QV_ASSERT_MSG(stage >= 1 && stage <= kStageCount, "a stage is 1, 2 or 3");
    return stage - 1;
}

bool IsOneShot(std::int32_t kind) { return kind != kRbaTriggerLooping; }
// The kinds none and hit start alike. A message instance is one-shot too, but touching it does not
// start it.
bool StartsOnHit(std::int32_t kind) { return kind == kRbaTriggerNone || kind == kRbaTriggerHit; }

void RbaScaleZero(qvPhysicsObject* body) {
    body->velocity = {0.0f, 0.0f, 0.0f};
    body->omega = {0.0f, 0.0f, 0.0f};
}

}  // namespace

// Null when the lump carries some other kind of dynamics instance. The element may be shared from
// a lump further up, so its own lump need not be the one asked about.
CRigidBodyAnimationElement* Rba_ElementOf(const QV::Lump* lump) {
    if (!lump || !lump->dynamicsInstance) return nullptr;
    return dynamic_cast<CRigidBodyAnimationElement*>(static_cast<qvIDynInstance*>(lump->dynamicsInstance));
}

// The mark sits on the lump, not the body, so a body bound again later is still known to be
// broken.
bool Rba_IsBroken(const QV::Lump* lump) { return lump && (lump->poolFlags & kQvLumpFreeJointBroken); }

// ---- The instance --------------------------------------------------------------------------------------------

CRigidBodyAnimationInstance::CRigidBodyAnimationInstance(CRigidBodyAnimation& type, QV::Lump* root, float speed,
                                                         float timeOffset)
    : m_type(type), m_root(root), m_speed(speed), m_timeOffset(timeOffset) {
    if (root) {
        // Taken before any pose can move the root; the swept box is placed by this matrix.
        m_rootMatrix = root->localMatrix;
        if (type.GetAnimation()) m_animation = qv_HierarchyAnim_CreateInstance(type.GetAnimation(), root);
    }
}

CRigidBodyAnimationInstance::~CRigidBodyAnimationInstance() {
    // Events and the message subscriber both refer to this instance, so they go before anything
    // else is taken down.
    qv_DynHistory_RemoveEventsOf(this);
    m_message.Release();
    for (int stage : {kAdvanceStage, kSettleStage, kShowStage}) DropStage(stage);
    if (m_animation) {
        // Puts the lumps back in the pose of time 0 before the animation lets go of them.
        qv_HierarchyAnimInstance_SetTime(m_animation, 0.0f);
        qv_HierarchyAnimInstance_Destroy(m_animation);
    }
    m_animation = nullptr;
    // The type may already be gone, since elements can keep an instance alive after it.
    if (m_typeAlive) m_type.RemoveInstance(this);
}

qvDynStageNode*& CRigidBodyAnimationInstance::StageNode(int stage) { return m_stages[StageSlot(stage)]; }

bool CRigidBodyAnimationInstance::HasStage(int stage) const { return m_stages[StageSlot(stage)] != nullptr; }

void CRigidBodyAnimationInstance::AddStage(int stage) {
    qvDynStageNode*& node = StageNode(stage);
    // A second node for the same stage would run it twice and lose the handle of the first, so a
    // filled slot is left alone.
    if (!node) node = qv_DynCallbackList_Add(this, nullptr, stage);
}

void CRigidBodyAnimationInstance::DropStage(int stage) {
    qvDynStageNode*& node = StageNode(stage);
    if (node) qv_DynCallbackList_Remove(node);
    node = nullptr;
}

void CRigidBodyAnimationInstance::AddElement(CRigidBodyAnimationElement* element) {
    QV_ASSERT(element != nullptr);
    // Listed twice, one removal would leave it behind to be stepped after it is gone.
    QV_ASSERT_MSG(std::find(m_elements.begin(), m_elements.end(), element) == m_elements.end(),
                  "an element joins its instance once");
    m_elements.push_back(element);
}

void CRigidBodyAnimationInstance::RemoveElement(CRigidBodyAnimationElement* element) {
    m_elements.erase(std::remove(m_elements.begin(), m_elements.end(), element), m_elements.end());
}

void CRigidBodyAnimationInstance::WorldMatrices() {
    if (!m_root) return;
    qvM34 world{};
    // The matrix that each call fills in is scratch and is not used; the calls are made for their
    // effect on the lumps.
    for (QV::Lump* child = m_root->firstChild; child; child = child->nextSibling) child->GetWorldMatrix(&world);
    m_root->GetWorldMatrix(&world);
}

// Setting the time alone is not enough for callers that go on to read world matrices, such as
// Start before BringToLife.
void CRigidBodyAnimationInstance::Pose(float seconds) {
    if (m_animation) qv_HierarchyAnimInstance_SetTime(m_animation, seconds);
    WorldMatrices();
}

float CRigidBodyAnimationInstance::ClampedTime(std::int32_t timeMs) const {
    // With a start at 1000 ms, a time of 4000 and a speed of 2, t is 6 seconds. A one-shot of
    // length 5 is held at 5, while a loop keeps 6 and leaves the wrapping to the animation. Only
    // the upper end is clamped.
    const float t = static_cast<float>(timeMs - m_startTime) * 0.001f * m_speed;
    return m_triggerKind == kRbaTriggerLooping ? t : std::min(t, m_type.GetLengthSeconds());
}

void CRigidBodyAnimationInstance::Activate() {
    // The flag silences Show, and the two stages added here take over from it. Repeated calls are
    // harmless, since AddStage ignores a stage that is already listed.
    m_active = 1;
    AddStage(kAdvanceStage);
    AddStage(kSettleStage);
}

void CRigidBodyAnimationInstance::SetTriggerKind(std::int32_t kind) {
    // A one-shot animation holds its end pose; a loop wraps.
    if (m_animation) {
        if (kind == kRbaTriggerLooping) m_animation->flags &= ~kQvHierarchyAnimPlayOnce;
        else m_animation->flags |= kQvHierarchyAnimPlayOnce;
    }
    if (kind == kRbaTriggerLooping) {
        AddStage(kShowStage);
        // An animation too large to be held or broken does not wait for a touch: its pooled lumps
        // without a body are activated straight away.
        if (!m_type.IsBreakable() && m_root) {
            for (QV::Lump* at = m_root; at; at = at->NextInSubtree(m_root)) {
                if (at->poolIndex != 0 && !at->physicsObject) qv_DynPool_Activate(at, nullptr);
            }
        }
    }
    m_triggerKind = kind;
}

void CRigidBodyAnimationInstance::ListenTo(CTriggerMessageBinding& binding) {
    // The callback captures this instance, so the subscription must not outlive it. The kind is
    // tested when the message arrives, because it may have changed since.
    m_message = binding.AddSubscriber([this] {
        if (m_triggerKind == kRbaTriggerMessage) Start(nullptr);
    });
}

void CRigidBodyAnimationInstance::Start(QV::Lump* toucher) {
    // The lumps a start brings to life report being touched: that is this start, not another.
    if (m_starting) return;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // With a length of 2000 ms, a step of 10 and a speed of 1, a run begun at 5000 ignores starts
    // up to 7010 and begins again at 7011. A start time of 0 means not started. A second start
    // within the same millisecond passes the test, but records no second event.
    const std::int32_t stepMs = qv_Time_GetMechanicsStepMs();
    // Still running: a one-shot run is not started again within its length (and a step).
    if (m_startTime != 0 && static_cast<float>(now - m_startTime) * m_speed <= static_cast<float>(m_type.GetLengthMs() + stepMs) &&
        m_startTime < now)
        return;
    Accessory_NoteVehicleToucher(toucher);
    if (m_startTime != now) {
        // The event is created while m_startTime still holds the old value, so the assignment must
        // stay below it.
        qv_DynConfigEvent_Add(new CRBAStartTimeEvent(this), now);
        m_startTime = now;
    }
    AddStage(kShowStage);
    m_lastHitTime = m_startTime;
    // The pose comes first because BringToLife places existing bodies at the lumps' world
    // matrices.
    Pose(ClampedTime(now));
    m_starting = true;
    BringToLife(toucher);
    m_starting = false;
}

void CRigidBodyAnimationInstance::BringToLife(QV::Lump* toucher) {
    for (CRigidBodyAnimationElement* element : m_elements) {
        QV::Lump* root = element->GetLump();
        for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
            qvPhysicsObject* body = at->physicsObject;
            if (!body) {
                // A pooled lump without a body is activated, and its element then hears of the new
                // body through OnBodyAttached.
                if (at->poolIndex != 0) qv_DynPool_Activate(at, toucher);
                continue;
            }
            qvM34 target{};
            at->GetWorldMatrix(&target);
            // An existing body is set straight onto the posed lump, so the drive does not have to
            // close a gap left from before the start.
            body->worldMatrix = target;
            at->flags |= QV::Lump::WORLD_ABSOLUTE;
            qv_DynBody_Unpark(body);
            // A frozen body is woken only if the type wakes on start; otherwise it is placed but
            // stays asleep.
            if (body->frozen && m_type.GetWakeOnStart()) {
                // Inside the world's step or an octree query the wake waits for the step's end.
                qv_Physics_SetFrozen(at, false);
                // Cleared by hand as well, so that the body counts as awake at once even when the
                // call above is put off.
                body->frozen = 0;
            }
        }
    }
}

bool CRigidBodyAnimationInstance::Run(void* data, int stage) {
    (void)data;
    bool done = false;
    switch (stage) {
    case kAdvanceStage: done = Advance(qv_Time_GetMechanicsMs()); break;
    case kSettleStage: done = Settle(); break;
    case kShowStage: done = Show(qv_Time_GetFrameTimeMs()); break;
    default: break;
    }
    // A finished stage leaves its list: the node goes with the true answer.
    if (done && stage >= kAdvanceStage && stage <= kShowStage) StageNode(stage) = nullptr;
    return done;
}

bool CRigidBodyAnimationInstance::Show(std::int32_t frameTimeMs) {
    // Advance poses the lumps while bodies are active. Show stays listed, ready to take over
    // again.
    if (m_active) return false;
    if (m_triggerKind == kRbaTriggerLooping) {
        // The loop is shown one step ahead, just as Advance poses it, so it does not jump when one
        // hands over to the other.
        const std::int32_t stepMs = qv_Time_GetMechanicsStepMs();
        if (m_animation) qv_HierarchyAnimInstance_SetTime(m_animation, static_cast<float>(frameTimeMs + stepMs - m_startTime) * 0.001f * m_speed);
        return false;
    }
    const float t = static_cast<float>(frameTimeMs - m_startTime) * 0.001f * m_speed;
    const float length = m_type.GetLengthSeconds();
    // A finished one-shot is left in its end pose and the stage leaves its list; the next Start
    // adds it again.
    if (t > length) {
        if (m_animation) qv_HierarchyAnimInstance_SetTime(m_animation, length);
        return true;
    }
    if (m_animation) qv_HierarchyAnimInstance_SetTime(m_animation, t);
    return false;
}

bool CRigidBodyAnimationInstance::Advance(std::int32_t timeMs) {
    // The stage ends once the instance is inactive and no element has a behaviour registered.
    // Activate lists it again.
    if (!m_active && m_behaviours == 0) return true;
    m_running = 0;
    const std::int32_t stepMs = qv_Time_GetMechanicsStepMs();
    std::int32_t elapsed = 0;
    bool finished = false;
    if (IsOneShot(m_triggerKind)) {
        // A run not yet started, or one whose start lies in the future, stands at 0.
        elapsed = m_startTime == 0 ? 0 : std::max(timeMs - m_startTime, 0);
        // Elapsed time is scaled by the speed before the comparison: with a length of 2000 ms and
        // a speed of 2, a run is over at 1001 ms. It then counts as elapsed 0, so the pose set
        // below is that of time 0.
        if (static_cast<float>(elapsed) * m_speed > static_cast<float>(m_type.GetLengthMs())) {
            elapsed = 0;
            finished = true;
        } else {
            m_running = 1;
        }
    } else {
        m_running = 1;
        // With a step of 10 ms, a last behaviour at 1000 and a time of 1050, the gap is 50. The
        // start time moves on by 40, so the loop advances by a single step of 10.
        if (m_startTime == 0) {
            m_startTime = timeMs - Rba_SecondsToMs(m_timeOffset);
        } else if (m_lastBehaviourTime != 0 && timeMs - m_lastBehaviourTime > stepMs) {
            // Steps its bodies missed do not move the loop on: it resumes where it stopped.
            m_startTime += timeMs - m_lastBehaviourTime - stepMs;
        }
        // On the first step, a time offset of 1.5 s and a step of 10 ms give 1500 + 10 = 1510. A
        // one-shot has no such step added.
        elapsed = stepMs + timeMs - m_startTime;
    }
    if (m_animation) qv_HierarchyAnimInstance_SetTime(m_animation, static_cast<float>(elapsed) * 0.001f * m_speed);
    if (elapsed == 0 || finished) WorldMatrices();
    if (!qv_Physics_IsWorldPass()) {
        // Marks each body that is awake as merely carried along. Wake takes the mark off a body
        // that needs simulating, and Settle freezes those that still have it.
        for (CRigidBodyAnimationElement* element : m_elements) {
            qvPhysicsObject* body = element->GetLump() ? element->GetLump()->physicsObject : nullptr;
            if (body && !body->frozen) qv_DynBody_MarkMovedByAnimation(body);
        }
    }
    return false;
}

bool CRigidBodyAnimationInstance::Settle() {
    if (!m_active && m_behaviours == 0) return true;
    // A body that followed the animation without being woken needs no simulation: it sleeps again.
    for (CRigidBodyAnimationElement* element : m_elements) {
        QV::Lump* lump = element->GetLump();
        qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
        // Bodies with a parent are passed over here because they are frozen along with it below. A
        // broken body moves on its own and must not be put to sleep by the animation.
        if (!body || body->frozen || body->parentLump || !qv_DynBody_IsMovedByAnimation(body) || Rba_IsBroken(lump))
            continue;
        qv_Physics_SetFrozen(lump, true);
        // The chain of child lumps runs through their bodies, so it ends at a child that has none.
        for (QV::Lump* child = body->firstChildLump; child; child = child->physicsObject ? child->physicsObject->nextLump : nullptr)
            qv_Physics_SetFrozen(child, true);
    }
    return false;
}

// ---- The element ---------------------------------------------------------------------------------------------

CRigidBodyAnimationElement::CRigidBodyAnimationElement(CRigidBodyAnimationInstance* instance, QV::Lump* lump)
    : m_instance(instance), m_lump(lump) {
    if (lump) m_matrix = lump->localMatrix;
    // One reference per element keeps the instance alive until its last element is gone.
    m_instance->AddRef();
    m_instance->AddElement(this);
}

CRigidBodyAnimationElement::~CRigidBodyAnimationElement() {
    // The order matters: events that name this element go first, the behaviour is dropped while
    // the instance can still be told, and the release comes last because it may destroy the
    // instance.
    qv_DynHistory_RemoveEventsOf(this);
    DropBehaviour();
    m_instance->RemoveElement(this);
    m_instance->Release();
}

void CRigidBodyAnimationElement::RegisterBehaviour() {
    if (m_behaviour) return;
    m_behaviour = qv_DynCallbackList_Add(this, nullptr, kBehaviourStage);
    // Counted only when a node was really added. The instance's count keeps Advance and Settle
    // listed, so each addition needs its matching DropBehaviour.
    if (m_behaviour) m_instance->AddBehaviour();
}

void CRigidBodyAnimationElement::DropBehaviour() {
    if (!m_behaviour) return;
    qv_DynCallbackList_Remove(m_behaviour);
    m_behaviour = nullptr;
    m_instance->DropBehaviour();
}

bool CRigidBodyAnimationElement::OnBodyAttached(QV::Lump* lump, QV::Lump* toucher) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return false;
    body->delegate = this;
    // This mode has the physics ask the delegate about contacts, and OnContactMode is where a
    // touch starts the animation.
    body->contactMode = kContactModeDelegate;
    // A locked lump gets the offset kept from the template instead of one that depends on the
    // current pose.
    if (const qvM34* rest = m_instance->GetType().FindRestMatrix(lump->poolIndex)) body->localToParent = *rest;
    Accessory_NoteVehicleToucher(toucher);
    // A broken body keeps its delegate but is not driven by the animation again.
    if (Rba_IsBroken(lump)) return false;
    lump->flags |= QV::Lump::WORLD_ABSOLUTE;
    qv_DynBody_SetAnimationDriven(body, true);
    const std::int32_t now = qv_Time_GetMechanicsMs();
    const std::int32_t start = m_instance->GetStartTime();
    // A body that joins during a run counts as a hit, which puts off parking.
    if (start != 0 && now - start <= m_instance->GetType().GetLengthMs()) m_instance->SetLastHitTime(now);
    m_instance->Activate();
    RegisterBehaviour();
    // left out(dynamics): during the dynamics world's direct pass, the instance posed at once, every body
    // placed at its target, the lump's state recorded (qv_Lump_RecordDynamicState) and stage 1 run at once
    // (no description of the dynamics says what that pass is or when it runs).
    return false;
}

void CRigidBodyAnimationElement::OnBodyRebound(QV::Lump* lump) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return;
    // Delegate and contact mode are set again even for a broken body; only one that still follows
    // the animation becomes driven again.
    body->delegate = this;
    body->contactMode = kContactModeDelegate;
    if (!Rba_IsBroken(lump)) {
        lump->flags |= QV::Lump::WORLD_ABSOLUTE;
        qv_DynBody_SetAnimationDriven(body, true);
    }
    m_instance->SetActive(true);
}

void CRigidBodyAnimationElement::OnActivate(QV::Lump* lump) {
    (void)lump;
    // Bodies that come back during a rewind belong to earlier steps and must not begin a new run.
    if (qv_Physics_IsRewinding()) return;
    if (StartsOnHit(m_instance->GetTriggerKind())) m_instance->Start(nullptr);
}

void CRigidBodyAnimationElement::OnDeactivate(QV::Lump* lump) {
    DropBehaviour();
    // The loss of a broken body says nothing about the others, so the instance stays active.
    if (!Rba_IsBroken(lump)) m_instance->SetActive(false);
    // A time of 0 tells Advance that there is no earlier behaviour to measure a gap from, so a
    // loop is not held back for the time its bodies were away.
    m_instance->SetLastBehaviourTime(0);
    // left out(physics): the body's animation-running bit cleared (no description of the physics gives a
    // body such a bit, and nothing in the game reads one).
}

const qvM34* CRigidBodyAnimationElement::GetMatrix(QV::Lump* lump) {
    (void)lump;
    // While active, the lumps are already posed by Advance. Otherwise Show has posed them by frame
    // time, so they are posed here by the mechanics clock.
    if (!m_instance->IsActive()) {
        m_instance->Pose(m_instance->ClampedTime(qv_Time_GetMechanicsMs()));
    }
    qvM34 world{};
    if (m_lump) {
        for (QV::Lump* at = m_lump; at; at = at->NextInSubtree(m_lump)) at->GetWorldMatrix(&world);
    }
    // A lump that shares this element gets the matrix of the element's own lump, not one of its
    // own.
    return m_lump ? &m_lump->localMatrix : nullptr;
}

// left out(dynamics): the body reset between steps (the element posed at the clamped time, the world matrices
// recomputed and the body placed at its target): no description of the dynamics asks an instance to reset
// its body, so nothing would call it.

void CRigidBodyAnimationElement::OnFrozen(qvPhysicsObject* body) {
    (void)body;
    // Show takes up the posing again, though Advance stays listed as long as any behaviour is
    // registered.
    m_instance->SetActive(false);
}

int CRigidBodyAnimationElement::OnContactMode(qvPhysicsObject* body, qvPhysicsObject* other) {
    QV::Lump* partnerLump = other ? other->lump : nullptr;
    const CRigidBodyAnimationElement* partner = Rba_ElementOf(partnerLump);
    // Reported once per element, and only for a resting partner that belongs to the same instance
    // and lies below its root.
    if (!m_reported && other && other->atRest != 0 && partner && partner->m_instance == m_instance &&
        QV::Lump::IsDescendantOf(partnerLump, m_instance->GetRoot())) {
        m_reported = 1;
        const QV::Lump* root = m_instance->GetRoot();
        const qvV3 at{body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
        qv_Log("Rba colliding with itself %s (%s,%s) pos=%f,%f,%f", root && root->GetName() ? root->GetName() : "",
               body->lump && body->lump->GetName() ? body->lump->GetName() : "",
               partnerLump->GetName() ? partnerLump->GetName() : "", at.x, at.y, at.z);
    }
    // A contact with no other body still starts the animation, with a null toucher.
    if (StartsOnHit(m_instance->GetTriggerKind())) m_instance->Start(partnerLump);
    return 10;
}

bool CRigidBodyAnimationElement::Run(void* data, int stage) {
    (void)data, (void)stage;
    Behave(qv_Time_GetMechanicsMs());
    // The behaviour never ends by itself; its node stays until DropBehaviour removes it.
    return false;
}

void CRigidBodyAnimationElement::Wake(QV::Lump* lump, qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "Wake needs its body");
    if (body->frozen) qv_Physics_SetFrozen(lump, false);
    // Cleared directly too, since the call above may wait for the end of the step.
    body->frozen = 0;
    body->atRest = kRbaRestAwake;
    // Without this, Settle would put the body straight back to sleep.
    qv_DynBody_ClearMovedByAnimation(body);
}

// Drives one body towards its posed lump. False means that the element has just broken and its
// walk must end; a first failure only sets the failed flag and still answers true.
bool CRigidBodyAnimationElement::BehaveLump(QV::Lump* lump, qvPhysicsObject* body, std::int32_t timeMs, bool* failed) {
    QV_ASSERT_MSG(body, "BehaveLump needs its body");
    CRigidBodyAnimationInstance& instance = *m_instance;
    const CRigidBodyAnimation& type = instance.GetType();
    // left out(physics): the instance's running byte copied into the body's animation-running bit (no
    // description of the physics gives a body such a bit, and nothing in the game reads one).
    if (body->contactBits != 0) {
        instance.SetLastHitTime(timeMs);
        if (instance.IsParked()) {
            // A touch on any one body brings back every parked body of the animation, because the
            // parked flag is shared by the whole instance.
            QV::Lump* root = instance.GetRoot();
            for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
                if (!at->physicsObject) continue;
                at->flags |= QV::Lump::WORLD_ABSOLUTE;
                qv_DynBody_Unpark(at->physicsObject);
            }
            instance.SetParked(false);
        }
    }
    float linearShare = 1.0f;
    float angularShare = 1.0f;
    const int limited = qv_Physics_DriveToLumpMatrix(body, type.GetMaxAcceleration(), type.GetMaxAngularAcceleration(),
                                                     &linearShare, &angularShare);
    if (limited != 0) {
        // Breaking is judged first, and the stop test applies only if the break test is off or
        // passed. Stopping moves the start time on by one step: with a step of 10, a start of 1000
        // becomes 1010, and the elapsed time at 1510 is 500, as it was at 1500.
        m_withinLimits = 0;
        const float r = (limited & 2) ? std::min(angularShare, linearShare) : 1.0f;
        // With a linear share of 0.3, an angular share of 0.4 and bit 2 set, r is 0.3 and e is
        // min(0.6, 0.15) = 0.15. A break factor of 4 gives 0.6 and fails, while 8 gives 1.2 and
        // holds. Without that bit r is 1, so e is at most 0.5.
        const float e = std::min(kRbaLinearShare * linearShare, kRbaAngularShare * r);
        if (type.GetBreakFactor() != 0.0f && type.GetBreakFactor() * e < 1.0f) {
            // Breaking takes failures in two successive steps. Behave raises the count after the
            // first and clears it after a step without one.
            if (m_failCount > 0) {
                Break(timeMs);
                return false;
            }
            *failed = true;
        } else if (type.GetStopFactor() != 0.0f && type.GetStopFactor() * r < 1.0f) {
            // The whole animation holds still for this step.
            instance.SetStartTime(instance.GetStartTime() + qv_Time_GetMechanicsStepMs());
        }
        Wake(lump, body);
    } else {
        const bool still = body->velocity.x == 0.0f && body->velocity.y == 0.0f && body->velocity.z == 0.0f &&
                           body->omega.x == 0.0f && body->omega.y == 0.0f && body->omega.z == 0.0f;
        const qvPhysicsObject* parent = body->parentLump ? body->parentLump->physicsObject : nullptr;
        // Held means that nothing can move the body through a joint: it has no child bodies, and
        // its parent, if any, is frozen.
        const bool held = !body->firstChildLump && (!parent || parent->frozen);
        const std::uint32_t both = kQvPhysPlaceBetweenSteps | kQvPhysRecordState;
        // Here the lump takes the body's matrix, not the other way round, and the body is left
        // with no speed.
        if ((held && still) || (body->flags & both) == both) {
            RbaScaleZero(body);
            lump->SetMatrix(body->worldMatrix);
            body->atRest = kRbaRestAwake;
        } else if (!still) {
            Wake(lump, body);
        } else {
            // A still body with joined neighbours that may move keeps its mark from Advance, so
            // Settle can freeze it.
            body->atRest = kRbaRestAwake;
        }
    }
    // With a length of 2000 ms and a last hit at 5000, parking comes at 7001. It is limited to
    // breakable types and to bodies without a parent.
    if (type.GetLengthMs() < timeMs - instance.GetLastHitTime() && !instance.IsParked() && type.IsBreakable() &&
        !body->parentLump) {
        lump->flags &= ~QV::Lump::WORLD_ABSOLUTE;
        qv_DynBody_Park(body, timeMs);
        instance.SetParked(true);
    }
    return true;
}

void CRigidBodyAnimationElement::Behave(std::int32_t timeMs) {
    m_previousWithinLimits = m_withinLimits;
    m_withinLimits = 1;
    bool failed = false;
    for (QV::Lump* lump = m_lump; lump; lump = lump->NextInSubtree(m_lump)) {
        qvPhysicsObject* body = lump->physicsObject;
        // The walk covers the whole subtree, so lumps that belong to elements further down are
        // passed over; those elements run their own behaviour.
        if (!body || Rba_IsBroken(lump) || Rba_ElementOf(lump) != this) continue;
        // After a break the fail count is left as it is and no event is recorded for it.
        if (!BehaveLump(lump, body, timeMs, &failed)) {
            m_instance->SetLastBehaviourTime(timeMs);
            return;
        }
    }
    if (failed) {
        // The event takes the old count, so it has to be made before the count changes.
        qv_DynConfigEvent_Add(new CRBARestoreFailCount(this, m_failCount), timeMs);
        ++m_failCount;
    } else if (m_failCount != 0) {
        // Steps without a failure record nothing unless there is a count to clear.
        qv_DynConfigEvent_Add(new CRBARestoreFailCount(this, m_failCount), timeMs);
        m_failCount = 0;
    }
    // Set on every way out, because Advance measures the gap in a loop's steps from it.
    m_instance->SetLastBehaviourTime(timeMs);
}

void CRigidBodyAnimationElement::Break(std::int32_t timeMs) {
    QV::Lump* lump = m_lump;
    if (!lump) return;
    // Read before the flag is cleared below, so that CRBAUndoBreak can put back exactly what was
    // there.
    const bool worldAbsolute = (lump->flags & QV::Lump::WORLD_ABSOLUTE) != 0;
    qv_DynConfigEvent_Add(new CRBAUndoBreak(this, lump, worldAbsolute), timeMs);
    if (lump->poolIndex != 0 && !Rba_IsBroken(lump)) {
        lump->poolFlags |= kQvLumpFreeJointBroken;
        // left out(dynamics): the body's dynamics owner told of the break (no description of the dynamics
        // gives a pooled body an owner record to tell).
    }
    // A broken body is an ordinary loose body from now on.
    qv_DynBody_SetAnimationDriven(lump->physicsObject, false);
    // left out(physics): the body's independent byte set (nothing reads such a byte: the animation-driven
    // flag cleared above is what lets the body go).
    lump->flags &= ~QV::Lump::WORLD_ABSOLUTE;
    // Below it, every element not broken yet breaks too.
    for (QV::Lump* at = lump->NextInSubtree(lump); at; at = at->NextInSubtree(lump)) {
        CRigidBodyAnimationElement* other = Rba_ElementOf(at);
        // The element must own this lump and not merely share it from above. Each nested call
        // walks its own subtree as well, and the broken mark keeps a lump from being broken twice.
        if (other && other != this && other->m_lump == at && !Rba_IsBroken(at)) other->Break(timeMs);
    }
}

void CRBAUndoBreak::Apply() {
    if (!m_lump) return;
    // Mirrors Break, which sets the mark only on lumps with a pool entry. Elements further down
    // recorded events of their own, so this restores a single lump.
    if (m_lump->poolIndex != 0) m_lump->poolFlags = static_cast<std::uint16_t>(m_lump->poolFlags & ~kQvLumpFreeJointBroken);
    qv_DynBody_SetAnimationDriven(m_lump->physicsObject, true);
    // left out(physics): the body's independent byte cleared again (nothing reads such a byte).
    if (m_worldAbsolute) m_lump->flags |= QV::Lump::WORLD_ABSOLUTE;
    else m_lump->flags &= ~QV::Lump::WORLD_ABSOLUTE;
}
