/*
 * Prepares an accessory type whose lumps follow a hierarchy animation, and fits out each placed
 * copy of it. Initialise loads the animation, reads the keys, measures the swept box, then shares
 * a breakable and keeps rest matrices; the order matters, because the later steps use the
 * animation, the trigger kind and the box. OnInstanceCreated works out a placement's speed and
 * phase, poses a new instance, gives its pooled lumps elements and sets the trigger last. The type
 * lists its instances without owning them, so the destructor, Reset and RemoveInstance all have to
 * keep that list in step with the instances' lives.
 */
#include "game/levels/accessories/CRigidBodyAnimation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/animation/qv_HierarchyAnim.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_TextKeyValue.h"
#include "game/levels/accessories/IAccessoryTrack.h"
#include "game/levels/data/LevelDataNames.h"
#include "game/levels/accessories/CBreakableStopforLargeForce.h"
#include "game/levels/accessories/CRigidBodyAnimationInstance.h"
#include "game/levels/accessories/CRigidBodyAnimationInstanceData.h"

namespace {

// A value that was read is kept even if it is 0; the fallback stands in only when the read fails.
float RbaFloat(const std::string& text, const char* key, float fallback) {
    float value = 0.0f;
    return qv_Text_GetFloat(text, key, &value) ? value : fallback;
}

// The lump after d's subtree in a depth-first walk of root (null at the end).
QV::Lump* RbaSkipSubtree(QV::Lump* d, const QV::Lump* root) {
    // Climbs until a lump on the way up has a next sibling. The climb stops at root before looking
    // at root's own siblings, so the walk cannot leave the subtree.
    for (QV::Lump* at = d; at && at != root; at = at->parent) {
        if (at->nextSibling) return at->nextSibling;
    }
    return nullptr;
}

}  // namespace

// ---- The pieces ------------------------------------------------------------------------------------------------

std::int32_t Rba_SecondsToMs(float seconds) {
    // NaN fails both range comparisons below, so without this test it would reach the integer
    // cast, where its result is undefined.
    if (std::isnan(seconds)) {
        qv_Log("Rigid body animation: a time that is not a number counts as 0");
        return 0;
    }
    // The limits are compared in double because float cannot hold 2147483647 exactly. For 1.5
    // seconds the result is 1500.
    const double ms = static_cast<double>(seconds) * 1000.0 + 0.0001;
    // A data file may name an absurd time: it saturates instead of overflowing.
    if (ms >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (ms <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(static_cast<float>(seconds * 1000.0f + 0.0001f));
}

// A box of 40 x 20 x 30 has a volume of 24000, but its height of 20 counts as 10, so it is judged
// as 12000 and passes the limit of 15000.
bool Rba_IsBreakableBox(const qvBox& box) {
    const float sx = box.max.x - box.min.x;
    const float sy = box.max.y - box.min.y;
    const float sz = box.max.z - box.min.z;
    float volume = sx * sy * sz;
    // A tall animation counts as though it were only 10 high.
    if (sy > kQvRbaTallHeight) volume = kQvRbaTallHeight / sy * volume;
    // A volume of exactly the limit still passes.
    return !(volume > kQvRbaLargeVolume);
}

// With a type speed of 2, an offset of 1, a scale of 0.5, a phase of 0.25 and a length of 8, the
// speed is 1 and the offset is 0.25 x 8 + 1 = 3. That is divided by the type's speed, not the
// scaled one, and gives a time offset of 1.5.
void Rba_PlacementTiming(float typeSpeed, float typeOffset, bool withPlacement, float speedScale, float phase,
                         float lengthSeconds, float* timeOffset, float* speed) {
    QV_ASSERT_MSG(timeOffset && speed, "Rba_PlacementTiming needs its time offset and speed");
    float offset = typeOffset;
    *speed = typeSpeed;
    if (withPlacement) {
        *speed = typeSpeed * speedScale;
        offset = phase * lengthSeconds + typeOffset;
    }
    // A speed of 0 never plays: no phase (the division would be by zero).
    *timeOffset = typeSpeed != 0.0f ? offset / typeSpeed : 0.0f;
}

// ---- Life ----------------------------------------------------------------------------------------------------------

CRigidBodyAnimation::CRigidBodyAnimation() = default;

CRigidBodyAnimation::~CRigidBodyAnimation() {
    // The elements hold the instances, which may therefore outlive the type. An instance's
    // destructor calls RemoveInstance only while its type is alive, so each one has to be told
    // before the type goes.
    for (CRigidBodyAnimationInstance* instance : m_instances) {
        instance->StopListening();
        instance->ForgetType();
    }
    m_instances.clear();
    // The template's bodies must not keep the breakable that goes now.
    if (m_breakableObject && GetType() && GetType()->templateLump) {
        QV::Lump* root = GetType()->templateLump;
        for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
            // Bodies hold the breakable as a bare pointer, so this must come before the reset
            // below. A body that carries a different breakable keeps it.
            if (at->physicsObject && at->physicsObject->breakable == m_breakableObject.get()) at->physicsObject->breakable = nullptr;
        }
    }
    m_breakableObject.reset();
    if (m_animation) qv_HierarchyAnim_Destroy(m_animation);
    m_animation = nullptr;
}

float CRigidBodyAnimation::GetLengthSeconds() const { return m_animation ? m_animation->length : 0.0f; }

// Null means the lump was not locked when the type was set up. The pointer leads into the map and
// stays good while its entry exists.
const qvM34* CRigidBodyAnimation::FindRestMatrix(std::uint16_t poolIndex) const {
    const auto found = m_restMatrices.find(poolIndex);
    return found == m_restMatrices.end() ? nullptr : &found->second;
}

// Called by an instance's destructor. An instance that is no longer listed, as after Reset, is
// simply not found.
void CRigidBodyAnimation::RemoveInstance(CRigidBodyAnimationInstance* instance) {
    m_instances.erase(std::remove(m_instances.begin(), m_instances.end(), instance), m_instances.end());
}

void CRigidBodyAnimation::Reset() {
    // The message subscribers point at instances that a level reload destroys.
    for (CRigidBodyAnimationInstance* instance : m_instances) instance->StopListening();
    // Clearing the list destroys no instance; that happens when the elements let go of their
    // references.
    m_instances.clear();
    CStandardAccessory::Reset();
}

void CRigidBodyAnimation::RestartLooping(std::int32_t timeMs) {
    for (CRigidBodyAnimationInstance* instance : m_instances) {
        // At 10000 ms a time offset of 1.5 s gives a start time of 8500, so the loop is already
        // 1500 ms in. Advance uses the same rule when it first starts a loop.
        if (instance->GetTriggerKind() == kRbaTriggerLooping)
            instance->SetStartTime(timeMs - Rba_SecondsToMs(instance->GetTimeOffset()));
    }
}

// ---- The type's set-up --------------------------------------------------------------------------------------------

int CRigidBodyAnimation::Initialise(qvDynAccessoryType* type, const char* parameters) {
    // The standard set-up goes first so that nothing it sets can override the choices made below.
    CStandardAccessory::Initialise(type, parameters);
    SetDontTarget(true);
    SetIgnoreAccessoryHits(true);
    const std::string text = parameters ? parameters : "";
    // Failure also answers 0. What marks it is the null m_animation, at which OnInstanceCreated
    // stops after the standard binding.
    if (!LoadAnimation(type, text)) return 0;
    ReadKeys(text);
    m_lengthMs = Rba_SecondsToMs(m_animation->length);
    // LoadAnimation has already turned a null type away, so the type can be read here.
    QV::Lump* root = type->templateLump;
    if (!root) return 0;
    SweepBox(root);
    // A box that is too large changes three things later: MakeElements does not place octree items
    // over the swept box, a looping instance activates its pooled lumps as soon as its trigger is
    // set, and bodies are not parked after a quiet spell.
    if (!Rba_IsBreakableBox(m_box)) {
        m_breakable = 0;
    } else if (m_triggerKind == kRbaTriggerLooping) {
        SetWakeOnStart(true);
    }
    ShareBreakable(root, RbaFloat(text, "max_force", 0.0f), RbaFloat(text, "max_force_linear", 0.0f));
    KeepRestMatrices(root);
    return 0;
}

bool CRigidBodyAnimation::LoadAnimation(qvDynAccessoryType* type, const std::string& text) {
    const char* name = type ? type->typeName.c_str() : "";
    std::string anim;
    // An empty name counts as a missing one.
    if (!qv_Text_GetValue(&anim, "anim", text) || anim.empty()) {
        qv_Log("No rigid body anim specified for %s", name);
        return false;
    }
    // The name comes from the description text, so it is checked before it becomes part of a path.
    if (!type || !Level_CheckDataName("Rigid body animation", anim)) return false;
    // A type named "signs\door" with the animation "swing" loads "signs\door\swing".
    const std::string path = type->typeName + "\\" + anim;
    m_animation = qv_HierarchyAnim_Load(path.c_str(), nullptr, nullptr);
    if (!m_animation) {
        qv_Log("Could not load rigid body animation %s", path.c_str());
        return false;
    }
    return true;
}

void CRigidBodyAnimation::ReadKeys(const std::string& text) {
    // When several keys are present, "looping" beats "hit_to_trigger", and "message_triggered"
    // below beats both.
    m_triggerKind = qv_Text_HasKey(text, "looping")          ? kRbaTriggerLooping
                    : qv_Text_HasKey(text, "hit_to_trigger") ? kRbaTriggerHit
                                                             : kRbaTriggerNone;
    std::string message;
    if (qv_Text_GetValue(&message, "message_triggered", text)) {
        m_triggerKind = kRbaTriggerMessage;
        m_messageName = message;
        // The binding is made now (the race's registry keeps it); instances subscribe when they are bound.
        IAccessoryTrack* track = IAccessoryTrack::GetCurrent();
        if (CTriggerMessageRegistry* registry = track ? track->GetMessageRegistry() : nullptr) registry->GetBinding(message);
    }
    m_speed = RbaFloat(text, "speed", 1.0f);
    m_timeOffset = RbaFloat(text, "time_offset", 0.0f);
    m_maxAcceleration = RbaFloat(text, "max_acceleration", 0.0f);
    m_maxAngularAcceleration = RbaFloat(text, "max_angular_acceleration", 0.0f);
    // BehaveLump skips the break or stop test whose factor is 0.
    m_breakFactor = RbaFloat(text, "break_factor", 0.0f);
    m_stopFactor = RbaFloat(text, "stop_factor", 0.0f);
    // The damage magnifiers mean what they mean for the standard accessory, whose set-up read them.
}

void CRigidBodyAnimation::SweepBox(QV::Lump* root) {
    // A temporary instance over the template is enough to measure the animation, and it is
    // destroyed before the template's own bounds are read.
    qvHierarchyAnimInstance* sweep = qv_HierarchyAnim_CreateInstance(m_animation, root);
    qv_HierarchyAnimInstance_GetBounds(sweep, &m_box);
    qv_HierarchyAnimInstance_Destroy(sweep);
    qvBox own{};
    // The box becomes the union of both when the bounds call answers 0: a sweep of 0 to 4 in x and
    // own bounds of -1 to 2 give -1 to 4.
    if (QV::Lump::GetHierarchyBounds(root, &own, nullptr) == 0) {
        m_box.min = {std::min(m_box.min.x, own.min.x), std::min(m_box.min.y, own.min.y), std::min(m_box.min.z, own.min.z)};
        m_box.max = {std::max(m_box.max.x, own.max.x), std::max(m_box.max.y, own.max.y), std::max(m_box.max.z, own.max.z)};
    }
}

void CRigidBodyAnimation::ShareBreakable(QV::Lump* root, float maxForce, float maxForceLinear) {
    // "max_force" wins when both limits are given. With neither, the bodies keep the breakables
    // they have.
    if (maxForce != 0.0f) {
        m_breakableObject = std::make_unique<CBreakableStopforLargeForce>(maxForce, root);
    } else if (maxForceLinear != 0.0f) {
        m_breakableObject = std::make_unique<CBreakableStopforLargeForceLinear>(maxForceLinear, root);
    }
    if (!m_breakableObject) return;
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
        qvPhysicsObject* body = at->physicsObject;
        if (!body) continue;
        // A body's earlier breakable is released before its pointer is overwritten. The new one is
        // owned by m_breakableObject alone, however many bodies point at it.
        if (body->breakable && body->breakable != m_breakableObject.get()) body->breakable->Release();
        body->breakable = m_breakableObject.get();
        // left out(dynamics): the body marked as carrying a breakable (no description of the dynamics says
        // what reads such a mark, and the step asks every body's breakable without one).
    }
}

void CRigidBodyAnimation::KeepRestMatrices(QV::Lump* root) {
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
        const qvPhysicsObject* body = at->physicsObject;
        if (!body) continue;
        at->flags &= ~QV::Lump::SCALED;
        if (!body->joint || qv_Joint_AngularState(*body->joint) != kQvRbaLockedAngularState) continue;
        qvM34 inverseParent;
        qv_M34_SetIdentity(&inverseParent);
        // Multiplying by the inverse of the parent's matrix takes the parent's placement out: with
        // plain translations, a lump at x = 5 under a parent at x = 3 rests at x = 2. Without a
        // parent the identity leaves the matrix as it is.
        if (at->parent) qv_M34_Invert(&inverseParent, at->parent->localMatrix);
        qvM34 rest;
        qv_M34_Mul(&rest, at->localMatrix, inverseParent);
        // OnBodyAttached looks the matrix up by the placed lump's pool index.
        m_restMatrices[at->poolIndex] = rest;
    }
}

// ---- Instances ----------------------------------------------------------------------------------------------------

void CRigidBodyAnimation::OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) {
    CStandardAccessory::OnInstanceCreated(instance, type, data);
    // A type without its animation places standard accessories only.
    if (!instance || !m_animation) return;
    // The data must have been a qvDynAccessoryInstanceData pointer when it became void. Null, or
    // data of another class, gives a null placement, and the type's own speed and offset apply.
    const auto* placement = dynamic_cast<const CRigidBodyAnimationInstanceData*>(static_cast<qvDynAccessoryInstanceData*>(data));
    float timeOffset = 0.0f;
    float speed = 0.0f;
    Rba_PlacementTiming(m_speed, m_timeOffset, placement != nullptr, placement ? placement->speedScale : 1.0f,
                        placement ? placement->phase : 0.0f, m_animation->length, &timeOffset, &speed);
    auto* rba = new CRigidBodyAnimationInstance(*this, instance, speed, timeOffset);
    qvM34 world{};
    for (QV::Lump* at = instance; at; at = at->NextInSubtree(instance)) at->GetWorldMatrix(&world);
    // A loop begins at its phase, turned into animation time by the speed; other kinds wait in the
    // pose of time 0.
    rba->Pose(m_triggerKind == kRbaTriggerLooping ? timeOffset * speed : 0.0f);
    // Elements come before the trigger, because setting a looping trigger may activate pooled
    // lumps at once and their elements should be in place by then.
    MakeElements(rba, instance);
    SetTrigger(rba);
    // Listed before the release below. If no lump took an element, that release is the last one,
    // and the destructor must find the instance here to take it out.
    m_instances.push_back(rba);
    // The creation reference: the elements hold the instance from here on.
    rba->Release();
}

void CRigidBodyAnimation::MakeElements(CRigidBodyAnimationInstance* instance, QV::Lump* root) {
    for (QV::Lump* lump = root; lump;) {
        // A lump without a pool entry gets no element of its own; it can only share that of a
        // pooled lump above it.
        if (lump->poolIndex == 0) {
            lump = lump->NextInSubtree(root);
            continue;
        }
        auto* element = new CRigidBodyAnimationElement(instance, lump);
        // Stored through the qvIDynInstance base because Rba_ElementOf reads the pointer back as
        // that type.
        lump->dynamicsInstance = static_cast<qvIDynInstance*>(element);
        if (m_breakable && !(lump->flags & QV::Lump::HAS_OCTREE)) {
            // The item covers everywhere the animation takes the lump.
            qv_OctreeItem_SetPlacement(lump, &m_box, &instance->GetRootMatrix());
        }
        // Descendants that share the body take the element too; one whose template counterpart has a body of
        // its own keeps its subtree for its own element.
        QV::Lump* next = lump->NextInSubtree(root);
        for (QV::Lump* d = lump->NextInSubtree(lump); d;) {
            const QV::Lump* counterpart = qv_DynPool_FindTemplateLump(d);
            if (d->poolIndex != 0 || (counterpart && counterpart->physicsObject)) {
                d = RbaSkipSubtree(d, lump);
                continue;
            }
            d->dynamicsInstance = static_cast<qvIDynInstance*>(element);
            // Every lump that points at the element holds one reference; the creation reference
            // belongs to the pooled lump itself.
            element->AddRef();
            d = d->NextInSubtree(lump);
        }
        // The outer walk goes on into the subtree, not past it, so the pooled lumps that the inner
        // loop skipped get their own elements.
        lump = next;
    }
}

void CRigidBodyAnimation::SetTrigger(CRigidBodyAnimationInstance* instance) {
    QV_ASSERT_MSG(instance, "SetTrigger needs its instance");
    instance->SetTriggerKind(m_triggerKind);
    // The kind is set even when nothing can be subscribed to. Without a message name, track or
    // registry, a message instance has no subscription to start it.
    if (m_triggerKind != kRbaTriggerMessage || m_messageName.empty()) return;
    IAccessoryTrack* track = IAccessoryTrack::GetCurrent();
    CTriggerMessageRegistry* registry = track ? track->GetMessageRegistry() : nullptr;
    if (registry) instance->ListenTo(registry->GetBinding(m_messageName));
}
