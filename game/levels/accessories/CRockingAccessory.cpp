#include "game/levels/accessories/CRockingAccessory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryBody.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/animation/qv_HierarchyAnim.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/dynamics/queries/qv_DynBodyQueries.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_TextKeyValue.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/graphics/WaterSplash.h"
#include "game/levels/data/LevelDataNames.h"
#include "game/levels/accessories/AccessoryLumps.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr int kRockingPoseStage = 3;
constexpr int kRockingBehaviourStage = 0;
// The instance's first step of a looping run starts a step in.
constexpr float kRockingLoopLead = 0.04f;
// A body's contact mode in which its delegate's OnContactMode decides about each contact.
constexpr std::int32_t kRockingContactModeDelegate = 2;

std::int32_t RockingMs(float seconds) { return static_cast<std::int32_t>(seconds * 1000.0f + 0.0001f); }

float RockingLength(const qvV3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

qvV3 RockingNormalisedOrX(const qvV3& v) {
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (squared <= kQvRockingAxisEpsilon) return {1.0f, 0.0f, 0.0f};
    const float inverse = 1.0f / std::sqrt(squared);
    return {v.x * inverse, v.y * inverse, v.z * inverse};
}

qvV3 RockingRow(const qvM34& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }
void RockingSetRow(qvM34* m, int row, const qvV3& v) {
    m->m[row][0] = v.x;
    m->m[row][1] = v.y;
    m->m[row][2] = v.z;
}

// a x b in the row-vector convention of the matrices: the point a carried by b.
qvM34 RockingMul(const qvM34& a, const qvM34& b) {
    qvM34 out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + (r == 3 ? b.m[3][c] : 0.0f);
        }
    }
    return out;
}

void RockingPutU32(std::uint8_t* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t RockingGetU32(const std::uint8_t* in) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return v;
}

// Every lump of the subtree whose body the element owns, or (null) every lump of the subtree.
template <class F>
void RockingWalk(QV::Lump* root, F&& f) {
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) f(at);
}

// The lump after d's subtree in a depth-first walk of root (null at the end).
QV::Lump* RockingSkipSubtree(QV::Lump* d, const QV::Lump* root) {
    for (QV::Lump* at = d; at && at != root; at = at->parent) {
        if (at->nextSibling) return at->nextSibling;
    }
    return nullptr;
}

}  // namespace

// ---- The pieces of the behaviour --------------------------------------------------------------------------

qvM34 Rocking_BaseFrameFromBody(const qvM34& body) {
    const qvV3 z = RockingRow(body, 2);
    const qvV3 x = RockingRow(body, 0);
    qvM34 frame{};
    // X = up x Z, Y = up, Z = X(body) x up, each flattened onto the ground plane.
    const qvV3 axisX = RockingNormalisedOrX({z.z, 0.0f, -z.x});
    const qvV3 axisZ = RockingNormalisedOrX({-x.z, 0.0f, x.x});
    RockingSetRow(&frame, 0, axisX);
    RockingSetRow(&frame, 1, {0.0f, 1.0f, 0.0f});
    RockingSetRow(&frame, 2, axisZ);
    RockingSetRow(&frame, 3, RockingRow(body, 3));
    // Upside down: the frame turns half a turn about its X axis, so the pose keeps the body's side up.
    if (body.m[1][1] < 0.0f) {
        qvM33 turn{};
        std::memcpy(&turn, &frame, sizeof turn);
        qv_M33_PreRotateX(&turn, 180.0f);
        std::memcpy(&frame, &turn, sizeof turn);
    }
    return frame;
}

qvV3 Rocking_SteerOmega(const qvV3& omega, const qvV3& demanded, const qvV3& axis, float limit) {
    qvV3 change{demanded.x - omega.x, demanded.y - omega.y, demanded.z - omega.z};
    const float along = change.x * axis.x + change.y * axis.y + change.z * axis.z;
    change = {change.x - axis.x * along, change.y - axis.y * along, change.z - axis.z * along};
    const float length = RockingLength(change);
    if (length > limit && length > 0.0f) {
        const float scale = limit / length;
        change = {change.x * scale, change.y * scale, change.z * scale};
    }
    return {omega.x + change.x, omega.y + change.y, omega.z + change.z};
}

bool Rocking_IsBreakableBox(const qvBox& box) {
    const float volume = (box.max.x - box.min.x) * (box.max.y - box.min.y) * (box.max.z - box.min.z);
    // Large rockers hold their animation however hard they are hit.
    return !(volume > kQvRockingBreakableVolume);
}

bool Rocking_IsStill(const qvV3& velocity, const qvV3& omega) {
    const float speedSquared = velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z;
    return speedSquared <= kQvRockingStillSpeedSquared && std::fabs(omega.y) <= kQvRockingStillOmegaY;
}

CRockingAccessoryInstance* Rocking_InstanceOf(const QV::Lump* lump) {
    if (!lump || !lump->dynamicsInstance) return nullptr;
    auto* instance = static_cast<qvIDynInstance*>(lump->dynamicsInstance);
    auto* element = dynamic_cast<CRockingAccessoryElement*>(instance);
    return element ? element->GetInstance() : nullptr;
}

// ---- The instance ------------------------------------------------------------------------------------------

CRockingAccessoryInstance::CRockingAccessoryInstance(CRockingAccessory& type, QV::Lump* root) : m_type(type), m_root(root) {
    if (root) {
        m_baseFrame = root->localMatrix;
        if (type.GetAnimation()) m_animation = qv_HierarchyAnim_CreateInstance(type.GetAnimation(), root);
    }
    SetTriggerKind(kRockingTriggerHit);
}

CRockingAccessoryInstance::~CRockingAccessoryInstance() {
    DropStage();
    if (m_animation) qv_HierarchyAnimInstance_Destroy(m_animation);
    m_animation = nullptr;
}

void CRockingAccessoryInstance::RegisterStage() {
    if (!m_stageCallback) m_stageCallback = qv_DynCallbackList_Add(this, nullptr, kRockingPoseStage);
}

void CRockingAccessoryInstance::DropStage() {
    if (m_stageCallback) qv_DynCallbackList_Remove(m_stageCallback);
    m_stageCallback = nullptr;
}

void CRockingAccessoryInstance::RemoveElement(CRockingAccessoryElement* element) {
    m_elements.erase(std::remove(m_elements.begin(), m_elements.end(), element), m_elements.end());
}

bool CRockingAccessoryInstance::Run(void* data, int stage) {
    (void)data, (void)stage;
    // Posed by the mechanics clock, not the frame's: while the instance rests its lumps are the static
    // shapes the next frame's steps collide with and the matrices its bodies wake at, and a lump has no
    // matrix of its own for drawing. By the frame clock they would run up to a step ahead of the physics.
    const bool done = Step(qv_Time_GetMechanicsMs());
    // A finished run leaves the list: the node goes with the true answer.
    if (done) m_stageCallback = nullptr;
    return done;
}

void CRockingAccessoryInstance::PoseRoot(float seconds) {
    if (!m_root) return;
    if (m_animation) qv_HierarchyAnimInstance_SetTime(m_animation, seconds);
    m_root->SetMatrix(RockingMul(m_root->localMatrix, m_baseFrame));
}

bool CRockingAccessoryInstance::Step(std::int32_t frameTimeMs) {
    if (m_active || !m_root || !(m_root->flags & kQvLumpUnderSpecialFace)) return false;
    float seconds = 0.0f;
    bool done = false;
    if (m_triggerKind == kRockingTriggerLooping) {
        if (m_startTime == 0) {
            IVehicleRace* race = Vehicles_GetRace();
            m_startTime = race ? race->GetRaceStartMs() : 0;
        }
        seconds = static_cast<float>(frameTimeMs - m_startTime) * 0.001f + kRockingLoopLead;
    } else {
        seconds = static_cast<float>(frameTimeMs - m_startTime) * 0.001f;
        const float length = m_type.GetAnimation() ? m_type.GetAnimation()->length : 0.0f;
        if (seconds > length) {
            seconds = length;
            done = true;
        }
    }
    PoseRoot(seconds);
    // Descendants placed in world space follow the base frame too.
    for (QV::Lump* at = m_root->NextInSubtree(m_root); at; at = at->NextInSubtree(m_root)) {
        if (at->flags & QV::Lump::WORLD_ABSOLUTE) at->SetMatrix(RockingMul(at->localMatrix, m_baseFrame));
    }
    return done;
}

void CRockingAccessoryInstance::Pose(std::int32_t timeMs, bool active) {
    if (!active && m_root && (m_root->flags & kQvLumpUnderSpecialFace)) {
        float seconds = static_cast<float>(timeMs - m_startTime) * 0.001f;
        const float length = m_type.GetAnimation() ? m_type.GetAnimation()->length : 0.0f;
        if (m_triggerKind != kRockingTriggerLooping) seconds = std::min(seconds, length);
        PoseRoot(seconds);
    }
    if (active || !m_root) return;
    qvM34 world{};
    for (QV::Lump* child = m_root->firstChild; child; child = child->nextSibling) child->GetWorldMatrix(&world);
    m_root->GetWorldMatrix(&world);
}

void CRockingAccessoryInstance::Start(std::int32_t timeMs) {
    if (m_triggerKind != kRockingTriggerNone && m_triggerKind != kRockingTriggerHit) return;
    if (m_startTime != 0 && timeMs - m_startTime <= m_type.GetLengthMs()) return;
    m_previousStartTime = m_startTime;
    m_startTime = timeMs;
    RegisterStage();
    m_lastHitTime = m_startTime;
    WakeSubtree();
}

void CRockingAccessoryInstance::WakeSubtree() {
    for (CRockingAccessoryElement* element : m_elements) {
        RockingWalk(element->GetLump(), [this, element](QV::Lump* lump) {
            qvPhysicsObject* body = lump->physicsObject;
            if (lump->poolIndex != 0 && !body) {
                qv_DynPool_Activate(lump, element->GetLump());
                return;
            }
            if (!body) return;
            lump->flags |= QV::Lump::WORLD_ABSOLUTE;
            qv_DynBody_Unpark(body);
            if (body->frozen && m_type.GetWakeOnStart()) qv_Physics_SetFrozen(lump, false);
        });
    }
}

std::int32_t CRockingAccessoryInstance::ElapsedMs(std::int32_t timeMs, std::int32_t stepMs, bool held) {
    if (m_triggerKind == kRockingTriggerLooping) {
        if (m_startTime == 0) {
            m_startTime = timeMs;
        } else if (m_lastBehaviourTime != 0 && timeMs - m_lastBehaviourTime > stepMs && !held) {
            // Steps the behaviour missed (the body slept) do not move the loop on.
            m_startTime += timeMs - m_lastBehaviourTime - stepMs;
        }
        return stepMs + timeMs - m_startTime;
    }
    if (m_startTime == 0) return 0;
    std::int32_t elapsed = timeMs - m_startTime;
    if (elapsed < 1) {
        // Restarted in this very millisecond: the pose carries on from the run before.
        m_startTime = m_previousStartTime;
        m_previousStartTime = 0;
        elapsed = m_startTime != 0 ? timeMs - m_startTime : 0;
    }
    return std::min(elapsed, m_type.GetLengthMs());
}

void CRockingAccessoryInstance::SetTriggerKind(std::int32_t kind) {
    // A one-shot run holds its last pose at the end; a loop wraps.
    if (m_animation) {
        if (kind == kRockingTriggerLooping) m_animation->flags &= ~kQvHierarchyAnimPlayOnce;
        else m_animation->flags |= kQvHierarchyAnimPlayOnce;
    }
    if (kind == kRockingTriggerLooping) {
        RegisterStage();
        if (!m_type.IsBreakable() && m_root) {
            RockingWalk(m_root, [](QV::Lump* lump) {
                if (lump->poolIndex != 0 && !lump->physicsObject) qv_DynPool_Activate(lump, nullptr);
            });
        }
    }
    m_triggerKind = kind;
}

void CRockingAccessoryInstance::MakeFree() {
    if (m_free) return;
    m_free = 1;
    SetElementBodiesAnimationDriven(false);
}

void CRockingAccessoryInstance::MakeAnimationDriven() {
    m_free = 0;
    SetElementBodiesAnimationDriven(true);
}

void CRockingAccessoryInstance::SetElementBodiesAnimationDriven(bool on) {
    for (CRockingAccessoryElement* element : m_elements) {
        RockingWalk(element->GetLump(), [on](QV::Lump* lump) {
            // A broken body stays loose whatever the instance does.
            if (lump->physicsObject && !(lump->poolFlags & kQvLumpBrokenFree)) qv_DynBody_SetAnimationDriven(lump->physicsObject, on);
        });
    }
}

void CRockingAccessoryInstance::CountStill() {
    if (m_stillCount < 0xFF) ++m_stillCount;
    if (m_stillCount > kQvRockingStillSteps) MakeAnimationDriven();
}

void CRockingAccessoryInstance::WriteState(std::uint8_t* destination) {
    QV_ASSERT_MSG(destination, "WriteState needs its destination");
    destination[0] = m_free;
    destination[1] = m_stillCount;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &m_baseFrame.m[r][c], sizeof bits);
            RockingPutU32(destination + 2 + 4 * (r * 3 + c), bits);
        }
    }
}

void CRockingAccessoryInstance::ReadState(const std::uint8_t* source) {
    QV_ASSERT_MSG(source, "ReadState needs its source");
    m_stillCount = source[1];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t bits = RockingGetU32(source + 2 + 4 * (r * 3 + c));
            std::memcpy(&m_baseFrame.m[r][c], &bits, sizeof bits);
        }
    }
    const std::uint8_t free = source[0] != 0 ? 1 : 0;
    if (free == m_free) return;
    if (free) MakeFree();
    else MakeAnimationDriven();
}

// ---- The element ---------------------------------------------------------------------------------------------

CRockingAccessoryElement::CRockingAccessoryElement(CRockingAccessoryInstance* instance, QV::Lump* lump)
    : m_instance(instance), m_lump(lump) {
    if (lump) m_matrix = lump->localMatrix;
    m_instance->AddRef();
    m_instance->AddElement(this);
}

CRockingAccessoryElement::~CRockingAccessoryElement() {
    DropBehaviour();
    m_instance->RemoveElement(this);
    m_instance->Release();
}

void CRockingAccessoryElement::RegisterBehaviour() {
    if (!m_behaviour) m_behaviour = qv_DynCallbackList_Add(this, nullptr, kRockingBehaviourStage);
}

void CRockingAccessoryElement::DropBehaviour() {
    if (m_behaviour) qv_DynCallbackList_Remove(m_behaviour);
    m_behaviour = nullptr;
}

bool CRockingAccessoryElement::OnBodyAttached(QV::Lump* lump, QV::Lump* toucher) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return false;
    Accessory_NoteVehicleToucher(toucher);
    body->delegate = this;
    // Contacts come to the element: a contact starts the run and frees the instance.
    body->contactMode = kRockingContactModeDelegate;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    m_instance->SetActive(true);
    m_instance->MakeAnimationDriven();
    m_instance->ClearStill();
    m_instance->SetLastBehaviourTime(now);
    // Brought to life by nothing that touched it, the rocker counts as hit now: it is not parked at once.
    if (!toucher) m_instance->SetLastHitTime(now);
    if (!(lump->poolFlags & kQvLumpBrokenFree)) lump->flags |= QV::Lump::WORLD_ABSOLUTE;
    if (now - m_instance->GetStartTime() <= m_instance->GetType().GetLengthMs()) m_instance->SetLastHitTime(now);
    RegisterBehaviour();
    // left out(dynamics): during the dynamics world's direct pass, the instance posed at once, the body
    // placed from the lump and recorded (qv_Lump_RecordDynamicState) and the behaviour run once (no
    // description of the dynamics says what that pass is or when it runs).
    return false;
}

void CRockingAccessoryElement::OnBodyRebound(QV::Lump* lump) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return;
    body->delegate = this;
    body->contactMode = kRockingContactModeDelegate;
    m_instance->SetActive(true);
}

// left out(network): the instance's state block handed to the root body's recorded object (and taken back):
// only vehicles' rigs start a recording, so a pooled accessory body never has a recorded object to carry it,
// and a rewind of a network race does not restore a rocker's free byte, still count and base frame.

void CRockingAccessoryElement::OnActivate(QV::Lump* lump) {
    (void)lump;
    m_instance->Start(qv_Time_GetMechanicsMs());
}

void CRockingAccessoryElement::OnDeactivate(QV::Lump* lump) {
    // The body's water record (its splash handler) is released and leaves the water map.
    if (lump && lump->physicsObject) WaterSplash_Remove(lump->physicsObject);
    DropBehaviour();
    if (!lump || !(lump->poolFlags & kQvLumpBrokenFree)) m_instance->SetActive(false);
}

// left out(dynamics): the render matrix posed one step ahead, and the look-ahead mode's matrix that answers
// with it: nothing in the dynamics asks an instance for a render matrix, and the world has no look-ahead mode.
const qvM34* CRockingAccessoryElement::GetMatrix(QV::Lump* lump) {
    m_instance->Pose(qv_Time_GetMechanicsMs(), m_instance->IsActive());
    return lump ? &lump->localMatrix : nullptr;
}

void CRockingAccessoryElement::OnWoken(qvPhysicsObject* body) {
    (void)body;
    m_instance->MakeFree();
}

void CRockingAccessoryElement::OnFrozen(qvPhysicsObject* body) {
    (void)body;
    m_instance->SetActive(false);
}

int CRockingAccessoryElement::OnContactMode(qvPhysicsObject* body, qvPhysicsObject* other) {
    // Two bodies of one rocker touching each other is a fault of its data: said once per element. A body is
    // never in contact with itself (the type's making-physical passes the body as both parties).
    QV::Lump* partnerLump = other ? other->lump : nullptr;
    QV::Lump* root = m_instance->GetRoot();
    if (!m_reported && body && other && other != body && other->atRest != 0 && root &&
        Rocking_InstanceOf(partnerLump) == m_instance && QV::Lump::IsDescendantOf(partnerLump, root)) {
        m_reported = 1;
        const qvV3 at{body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
        qv_Log("Rba colliding with itself %s (%s,%s) pos=%f,%f,%f", root->GetName() ? root->GetName() : "",
               body->lump && body->lump->GetName() ? body->lump->GetName() : "",
               partnerLump->GetName() ? partnerLump->GetName() : "", at.x, at.y, at.z);
    }
    m_instance->Start(qv_Time_GetMechanicsMs());
    m_instance->MakeFree();
    return 10;
}

void CRockingAccessoryElement::OnImpact(qvPhysicsObject* body, float value, int flag) {
    WaterSplash_OnContact(body, value, flag != 0);
}

bool CRockingAccessoryElement::Run(void* data, int stage) {
    (void)data, (void)stage;
    Behave(qv_Time_GetMechanicsMs());
    return false;
}

void CRockingAccessoryElement::SteerFree(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "SteerFree needs its body");
    // The spin the pose asks for over one step, found by driving a copy of the motion there.
    const qvV3 velocity = body->velocity;
    const qvV3 omega = body->omega;
    qv_Physics_DriveToLumpMatrix(body, 0.0f, 0.0f, nullptr, nullptr);
    const qvV3 demanded = body->omega;
    body->velocity = velocity;
    const qvV3 axis = RockingNormalisedOrX(RockingRow(body->worldMatrix, 1));
    body->omega = Rocking_SteerOmega(omega, demanded, axis, m_instance->GetType().GetMaxAngularAcceleration());
    m_withinLimits = 0;
}

void CRockingAccessoryElement::Behave(std::int32_t timeMs) {
    QV::Lump* root = m_lump;
    qvPhysicsObject* rootBody = root ? root->physicsObject : nullptr;
    if (!rootBody) return;
    CRockingAccessoryInstance& instance = *m_instance;
    // A body fixed in place (no inverse mass) stays where it is: the frame follows it, no animation.
    if (rootBody->inverseMass == 0.0f) {
        instance.ClearStill();
        root->flags &= ~QV::Lump::WORLD_ABSOLUTE;
        instance.SetBaseFrame(root->localMatrix);
        qv_Lump_RefileOctree(root);
        return;
    }
    IVehicleRace* race = Vehicles_GetRace();
    const std::int32_t elapsed = instance.ElapsedMs(timeMs, qv_Time_GetMechanicsStepMs(), race && race->HoldsControls());
    if (instance.GetAnimation()) qv_HierarchyAnimInstance_SetTime(instance.GetAnimation(), static_cast<float>(elapsed) * 0.001f);
    m_previousWithinLimits = m_withinLimits;
    m_withinLimits = 1;
    if (instance.IsFree()) instance.SetBaseFrame(Rocking_BaseFrameFromBody(rootBody->worldMatrix));
    QV::Lump* instanceRoot = instance.GetRoot();
    if (instanceRoot) instanceRoot->SetMatrix(RockingMul(instanceRoot->localMatrix, instance.GetBaseFrame()));
    bool stillCounted = false;
    for (QV::Lump* lump = root; lump; lump = lump->NextInSubtree(root)) {
        if (lump->poolFlags & kQvLumpBrokenFree) continue;
        qvPhysicsObject* body = lump->physicsObject;
        if (!body || lump->dynamicsInstance != static_cast<qvIDynInstance*>(this)) {
            instance.ClearStill();
            continue;
        }
        if (lump != instanceRoot) lump->SetMatrix(RockingMul(lump->localMatrix, instance.GetBaseFrame()));
        if (body->contactBits != 0) instance.SetLastHitTime(timeMs);
        if (instance.IsFree()) {
            SteerFree(body);
        } else {
            qv_Physics_DriveToLumpMatrix(body, 0.0f, 0.0f, nullptr, nullptr);
            body->atRest = 2;
        }
        if (body->frozen) qv_Physics_SetFrozen(lump, false);
        if (instance.IsFree()) {
            if (!Rocking_IsStill(body->velocity, body->omega)) {
                instance.ClearStill();
                lump->flags |= QV::Lump::WORLD_ABSOLUTE;
                qv_DynBody_Unpark(body);
                continue;
            }
            // One count a step, however many bodies the element has.
            if (!stillCounted) instance.CountStill();
            stillCounted = true;
        } else if (instance.GetType().GetLengthMs() < timeMs - instance.GetLastHitTime() && !qv_DynBody_IsParked(body) &&
                   instance.GetType().IsBreakable()) {
            lump->flags &= ~QV::Lump::WORLD_ABSOLUTE;
            qv_DynBody_Park(body, timeMs);
        }
    }
    // The count is only ever reset here (nothing in this behaviour fails a step), so it is always 0 and a
    // network rewind has no earlier count to restore.
    m_failCount = 0;
    instance.SetLastBehaviourTime(timeMs);
}

// ---- The type ------------------------------------------------------------------------------------------------

CRockingAccessory::~CRockingAccessory() {
    if (m_animation) qv_HierarchyAnim_Destroy(m_animation);
    m_animation = nullptr;
}

int CRockingAccessory::Initialise(void* argument) {
    (void)argument;
    return 0;
}

int CRockingAccessory::Initialise(qvDynAccessoryType* type, const char* parameters) {
    CStandardAccessory::Initialise(type, parameters);
    ReadAnimation(type, parameters ? parameters : "");
    // Any start wakes frozen bodies.
    SetWakeOnStart(true);
    return 0;
}

void CRockingAccessory::ReadAnimation(qvDynAccessoryType* type, const std::string& text) {
    std::string anim;
    if (!qv_Text_GetValue(&anim, "anim", text) || anim.empty() || !type) return;
    if (!Level_CheckDataName("Rocking animation", anim)) return;
    const std::string path = type->typeName + "\\" + anim;
    m_animation = qv_HierarchyAnim_Load(path.c_str(), nullptr, nullptr);
    if (!m_animation) {
        qv_Log("Could not load rigid body animation %s\n", path.c_str());
        return;
    }
    m_triggerKind = qv_Text_HasKey(text, "looping")          ? kRockingTriggerLooping
                    : qv_Text_HasKey(text, "hit_to_trigger") ? kRockingTriggerHit
                                                             : kRockingTriggerNone;
    float value = 0.0f;
    m_maxAcceleration = qv_Text_GetFloat(text, "max_acceleration", &value) ? value : 0.0f;
    m_maxAngularAcceleration = qv_Text_GetFloat(text, "max_angular_acceleration", &value) ? value : kQvRockingDefaultAngularLimit;
    m_breakFactor = qv_Text_GetFloat(text, "break_factor", &value) ? value : 0.0f;
    m_lengthMs = RockingMs(m_animation->length);
    // The box the animation sweeps over the template, with the template root's own.
    QV::Lump* root = type->templateLump;
    if (root) {
        qvHierarchyAnimInstance* sweep = qv_HierarchyAnim_CreateInstance(m_animation, root);
        qv_HierarchyAnimInstance_GetBounds(sweep, &m_box);
        qv_HierarchyAnimInstance_Destroy(sweep);
        qvBox own{};
        if (QV::Lump::GetHierarchyBounds(root, &own, nullptr) == 0) {
            m_box.min = {std::min(m_box.min.x, own.min.x), std::min(m_box.min.y, own.min.y), std::min(m_box.min.z, own.min.z)};
            m_box.max = {std::max(m_box.max.x, own.max.x), std::max(m_box.max.y, own.max.y), std::max(m_box.max.z, own.max.z)};
        }
        RockingWalk(root, [](QV::Lump* lump) {
            if (lump->physicsObject) lump->flags &= ~QV::Lump::SCALED;
        });
    }
    if (!Rocking_IsBreakableBox(m_box)) m_breakable = 0;
}

void CRockingAccessory::MakeElements(CRockingAccessoryInstance* instance, QV::Lump* root) {
    for (QV::Lump* lump = root; lump;) {
        if (lump->poolIndex == 0 || lump->dynamicsInstance) {
            lump = lump->NextInSubtree(root);
            continue;
        }
        auto* element = new CRockingAccessoryElement(instance, lump);
        lump->dynamicsInstance = static_cast<qvIDynInstance*>(element);
        if (m_breakable && !(lump->flags & QV::Lump::HAS_OCTREE)) {
            // The item covers everywhere the rocking takes the lump, wherever the base frame moves it.
            qv_OctreeItem_SetPlacement(lump, &m_box, &instance->GetBaseFrame());
        }
        // Descendants that share the body take the element too; a descendant that stands for a body of its
        // own (a pool index, or a template counterpart with a body) keeps its subtree for its own element.
        QV::Lump* next = lump->NextInSubtree(root);
        for (QV::Lump* d = lump->NextInSubtree(lump); d;) {
            const QV::Lump* counterpart = qv_DynPool_FindTemplateLump(d);
            if (d->poolIndex != 0 || (counterpart && counterpart->physicsObject)) {
                d = RockingSkipSubtree(d, lump);
                continue;
            }
            if (!d->dynamicsInstance) {
                d->dynamicsInstance = static_cast<qvIDynInstance*>(element);
                element->AddRef();
            }
            d = d->NextInSubtree(lump);
        }
        lump = next;
    }
}

void CRockingAccessory::OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) {
    (void)type, (void)data;
    if (!instance) return;
    auto* rocking = new CRockingAccessoryInstance(*this, instance);
    if (Accessory_IsUnderSpecialFace(instance)) instance->flags |= kQvLumpUnderSpecialFace;
    MakeElements(rocking, instance);
    rocking->SetTriggerKind(m_triggerKind);
    // The creation reference: the elements hold the instance from here on.
    rocking->Release();
}

void CRockingAccessory::OnMadePhysical(QV::Lump* lump) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return;
    if (body->delegate) body->delegate->OnContactMode(body, body);
    body->atRest = 0;
}

void CRockingAccessory::OnCollision(const qvDynCollisionReport& report) {
    const QV::Lump* lump = report.object ? report.object->lump : nullptr;
    if (CRockingAccessoryInstance* instance = Rocking_InstanceOf(lump)) instance->ClearStill();
    CStandardAccessory::OnCollision(report);
}
