/*
 * Gives placed accessories a managed policy on top of their scripted behaviour. Initialise reads
 * the type's fuse and policy text; OnInstanceCreated turns them into times in one record and has
 * the current AccessoryInstanceManager make the matching instance from it. Later a break, wake or
 * freeze reported for a body is looked up in the manager by the body's lump and passed to the
 * instance found. Without a current manager the base class still does its part, but no policy
 * runs.
 */
#include "game/powerups/managed/CManagedCustomBehaviourAccessory.h"

#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/text/qv_TextKeyValue.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/powerups/PowerupTime.h"
#include "game/powerups/managed/AccessoryInstanceManager.h"

namespace {

struct PolicyRow {
    const char* name;
    ManagedAccessoryPolicy policy;
};
constexpr PolicyRow kPolicies[] = {
    {"explode_on_timer", kManagedPolicyExplodeOnTimer},
    {"disappear_on_rest_after_timer", kManagedPolicyDisappearOnRest},
    {"weaponized_every_frame", kManagedPolicyWeaponized},
};

}  // namespace

ManagedAccessoryPolicy ManagedAccessory_PolicyOf(const std::string& text) {
    for (const PolicyRow& row : kPolicies)
        if (text == row.name) return row.policy;
    return kManagedPolicyNone;
}

CManagedCustomBehaviourAccessory::CManagedCustomBehaviourAccessory() : m_record(std::make_unique<ManagedInstanceRecord>()) {}

CManagedCustomBehaviourAccessory::~CManagedCustomBehaviourAccessory() {
    m_record.reset();
    m_policy.clear();
}

int CManagedCustomBehaviourAccessory::Initialise(void* argument) {
    CCustomBehaviourAccessory::Initialise(argument);
    const auto* parameters = static_cast<const qvDynCreationParameters*>(argument);
    const std::string text = parameters && parameters->text ? parameters->text : "";
    float fuse = 0.0f;
    // A missing key gives 0 here and is raised to the minimum in OnInstanceCreated, so
    // GetBreakFuse can return less than the fuse in use.
    m_breakFuse = qv_Text_GetFloat(text, "break_fuse", &fuse) ? fuse : 0.0f;
    std::string policy;
    if (qv_Text_GetValue(&policy, "management_policy", text)) m_policy = policy;
    return 0;
}

void CManagedCustomBehaviourAccessory::OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) {
    CCustomBehaviourAccessory::OnInstanceCreated(instance, type, data);
    // The one record is rewritten for each placement, so it has to be filled before Make hands it
    // to the new instance. A break_fuse of 2.5 placed at clock 10000 gives dueTime 12500; one of 0
    // counts as kMinFuseSeconds.
    if (m_record) {
        const float fuse = m_breakFuse > kMinFuseSeconds ? m_breakFuse : kMinFuseSeconds;
        const std::int32_t now = qv_Time_GetMechanicsMs();
        m_record->dueTime = Powerup_AddMs(now, Powerup_SecondsToMs(fuse));
        m_record->creationTime = now;
        m_record->events = GetEventMap();
    }
    m_lastPolicy = ManagedAccessory_PolicyOf(m_policy);
    AccessoryInstanceManager* manager = AccessoryInstanceManager::GetCurrent();
    if (!manager || !m_record || !instance) return;
    switch (m_lastPolicy) {
        case kManagedPolicyExplodeOnTimer: manager->Make<CExplodingAccessory>(*m_record, instance); break;
        case kManagedPolicyDisappearOnRest: manager->Make<CDisappearAfterRestTimerAccessory>(*m_record, instance); break;
        case kManagedPolicyWeaponized: manager->Make<CWeaponizedAccessory>(*m_record, instance); break;
        // Text that kPolicies does not hold ends up here too: the accessory then gets no managed
        // instance.
        case kManagedPolicyNone: break;
    }
}

void CManagedCustomBehaviourAccessory::OnBreakFree(qvPhysicsObject* body, qvPhysicsObject* other) {
    if (!body || !body->lump) return;
    CCustomBehaviourAccessory::OnBreakFree(body, other);
    // When no other body took part, the fuse keeps its due time.
    if (!other) return;
    if (AccessoryInstanceManager* manager = AccessoryInstanceManager::GetCurrent()) {
        ManagedInstance_BreakFuse(manager->Find(body->lump));
    }
}

namespace {
CAccessoryManagedInstance* ManagedInstanceOf(const qvPhysicsObject* body) {
    AccessoryInstanceManager* manager = AccessoryInstanceManager::GetCurrent();
    return manager && body && body->lump ? manager->Find(body->lump) : nullptr;
}
}  // namespace

void CManagedCustomBehaviourAccessory::OnWoken(qvPhysicsObject* body) {
    if (CAccessoryManagedInstance* instance = ManagedInstanceOf(body)) instance->OnStartedMoving(body->lump);
}

void CManagedCustomBehaviourAccessory::OnFrozen(qvPhysicsObject* body) {
    if (CAccessoryManagedInstance* instance = ManagedInstanceOf(body)) instance->OnCameToRest(body->lump);
}

void CManagedCustomBehaviourAccessory::DetachBody(QV::Lump* lump) {
    CCustomBehaviourAccessory::DetachBody(lump);
    // The body is looked up after the base call, so a lump that has none by then is skipped.
    if (qvPhysicsObject* body = lump ? lump->physicsObject : nullptr) body->delegate = qv_Physics_DefaultDelegate();
}
