// The managed instances' policies: following a target, expiring, disappearing, respawning, the four kinds'
// steps and their undo events.
#include "game/powerups/managed/CAccessoryManagedInstance.h"

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/queries/qv_DynBodyQueries.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/levels/accessories/CBreakable.h"
#include "game/powerups/PowerupTime.h"
#include "game/powerups/custom/CCustomBehaviourAccessoryManager.h"
#include "game/powerups/managed/CManagedCustomBehaviourAccessory.h"
#include "game/powerups/managed/AccessoryInstanceManager.h"
#include "game/powerups/managed/ManagedInstanceReplay.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The behaviour a parameter value names, or null.
const CLuaCustomBehaviourAccessory* BehaviourOf(std::int32_t value) {
    // Without a current manager no value names a behaviour, so callers treat null as "skip this
    // parameter".
    const CCustomBehaviourAccessoryManager* manager = CCustomBehaviourAccessoryManager::GetCurrent();
    return manager ? manager->GetBehaviour(value) : nullptr;
}

// The breakable of the lump's type's template body, or null.
qvIDynBreakableObject* TemplateBreakableOf(const QV::Lump* lump) {
    const qvDynAccessoryType* type = qv_DynAccessoryType_OfLump(lump);
    // Read from the type's template body, not the lump's own, so the answer holds even while the
    // lump has no body of its own.
    const QV::Lump* root = type ? type->templateLump : nullptr;
    return root && root->physicsObject ? root->physicsObject->breakable : nullptr;
}

}  // namespace

// True only in a networked race. It decides whether a broken fuse files its undo event and whether
// the manager keeps due instances for the grace steps; with no race it is false.
bool ManagedInstance_RecordsHistory() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race && race->IsNetworked();
}

// ---- The base -----------------------------------------------------------------------------------------------

CAccessoryManagedInstance::CAccessoryManagedInstance(const ManagedInstanceRecord& record, QV::Lump* lump,
                                                     std::int32_t kind)
    : m_dueTime(record.dueTime), m_creationTime(record.creationTime), m_parameters(record.events), m_lump(lump),
      m_kind(kind) {}

// The undo events filed for this instance hold a bare pointer to it, so they leave the history
// here. The matrix events of Disappear belong to the lump instead and are left to the manager.
CAccessoryManagedInstance::~CAccessoryManagedInstance() { qv_DynHistory_RemoveEventsOf(this); }

// Appends one empty cache per action, over every list of every behaviour the parameters name: two
// lists of 2 and 3 actions add five. Values naming no behaviour add none. It appends without
// clearing, so a second call would add the same number again.
void CAccessoryManagedInstance::BuildCaches() {
    for (const auto& [key, value] : m_parameters) {
        (void)key;
        const CLuaCustomBehaviourAccessory* behaviour = BehaviourOf(value);
        if (!behaviour) continue;
        for (const auto& [trigger, list] : behaviour->GetLists()) {
            (void)trigger;
            for (std::size_t i = 0; i < list->GetActions().size(); ++i) m_caches.AppendEmpty();
        }
    }
}

void CAccessoryManagedInstance::SetFollowTarget(QV::Lump* target, float rate) {
    m_followTarget = target;
    m_followRate = rate;
    // The target is a bare pointer; being watched is what lets the manager clear it when that lump
    // is deleted. Before the instance has joined a manager nothing is noted here, and Add watches
    // the target instead.
    if (target && m_manager) m_manager->NoteFollowTarget(target);
}

// The window is one step wide and half open, so steps that follow each other directly give one
// hit. With a 10 ms step, due 1005 is hit at 1000 (1000 <= 1005 < 1010) and no longer at 1010,
// which keeps an instance staying through its grace from expiring again. The 64-bit sum cannot
// overflow near the top of the 32-bit range.
bool CAccessoryManagedInstance::IsDueThisStep() const {
    const std::int64_t now = qv_Time_GetMechanicsMs();
    const std::int64_t step = qv_Time_GetMechanicsStepMs();
    return now <= m_dueTime && m_dueTime < now + step;
}

void CAccessoryManagedInstance::RecordReplay(float y) const { ManagedInstanceReplay_Record(m_kind, m_lump, y); }

void CAccessoryManagedInstance::FollowTarget() {
    if (!m_followTarget || !m_lump || (m_followTarget->poolFlags & kQvLumpOutOfWorld)) return;
    qvPhysicsObject* body = m_lump->physicsObject;
    if (!body) {
        // Without a body there is no velocity to set: this step only asks the pool to activate an
        // active lump, and the chase starts on a later step that finds a body.
        if (m_lump->flags & QV::Lump::ACTIVE) qv_DynPool_Activate(m_lump, nullptr);
        return;
    }
    body->stateFlags |= kQvStateNeverRests;
    const float* to = m_followTarget->localMatrix.m[3];
    const float* from = m_lump->localMatrix.m[3];
    // The speed is proportional to the distance and replaces whatever velocity the body had: 3
    // units away at rate 2 gives 6 units per second, falling to 2 when 1 unit is left.
    body->velocity = {(to[0] - from[0]) * m_followRate, (to[1] - from[1]) * m_followRate,
                      (to[2] - from[2]) * m_followRate};
}

// Breaks the lump when its type's template has a breakable, and otherwise just parks it out of
// sight through Disappear.
void CAccessoryManagedInstance::Expire() {
    if (!m_lump) return;
    qvIDynBreakableObject* breakable = TemplateBreakableOf(m_lump);
    if (!breakable) {
        Disappear();
        return;
    }
    // Activated before the break, because the replacement test and the notice below both read the
    // lump's body.
    qv_DynPool_Activate(m_lump, nullptr);
    bool replaced = false;
    if (auto* game = dynamic_cast<CBreakable*>(breakable)) {
        replaced = game->BreakWith(m_lump, nullptr) != nullptr;
    } else {
        const auto* replace = dynamic_cast<const qvDynBreakableReplace*>(breakable);
        // Break reports nothing back here, so whether a replacement takes place is worked out
        // beforehand, from the replacement type and the body present at that moment.
        replaced = replace && replace->replacementType && m_lump->physicsObject;
        breakable->Break(m_lump, nullptr);
    }
    // The type's own behaviour hears of the break, with no breaking body: once, so not again when the
    // replacement already told it as the body's delegate.
    const qvDynAccessoryType* type = qv_DynAccessoryType_OfLump(m_lump);
    auto* notice = type ? dynamic_cast<qvIDynCollisionDelegate*>(type->customType) : nullptr;
    const auto* body = dynamic_cast<const qvDynSimpleObject*>(m_lump->physicsObject);
    if (notice && !(replaced && body && body->extra == notice)) notice->OnBreakFree(m_lump->physicsObject, nullptr);
    qv_Physics_SetFrozen(m_lump, true);
    RecordReplay(m_lump->localMatrix.m[3][1]);
}

void CAccessoryManagedInstance::Disappear() {
    if (!m_lump) return;
    if (qvPhysicsObject* body = m_lump->physicsObject) {
        // Built from the local matrix rather than lowered in place, so repeating this while the
        // local matrix is unchanged does not sink the body further.
        body->worldMatrix.m[3][0] = m_lump->localMatrix.m[3][0];
        body->worldMatrix.m[3][1] = m_lump->localMatrix.m[3][1] - kQvManagedParkDepth;
        body->worldMatrix.m[3][2] = m_lump->localMatrix.m[3][2];
    } else {
        // The undo event must take the matrix before the height is lowered below, or a rewind
        // would restore the parked position. Noting the lump makes the manager drop the event when
        // the lump is deleted.
        qv_DynConfigEvent_Add(new CSetLumpMatrixConfigEvent(m_lump, m_lump->localMatrix), qv_Time_GetMechanicsMs());
        if (m_manager) m_manager->NoteMovedLump(m_lump);
        m_lump->MarkMatrixDirty();
        m_lump->localMatrix.m[3][1] -= kQvManagedParkDepth;
        qv_Lump_UnfileOctree(m_lump);
        if (!(m_lump->poolFlags & kQvLumpOutOfWorld)) qv_DynPool_SetOutOfWorld(m_lump, true);
    }
    RecordReplay(m_lump->localMatrix.m[3][1]);
}

// Moves the due time to 1 ms from now: broken at 1000 it becomes 1001, inside the current step's
// window when the step is longer than 1 ms. The undo event is filed first, while the old due time
// is still in place, and the manager re-sorts because its list is ordered by due time.
void ManagedInstance_BreakFuse(CAccessoryManagedInstance* instance) {
    if (!instance) return;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (ManagedInstance_RecordsHistory()) qv_DynConfigEvent_Add(new CBreakFuseTimeConfigEvent(instance), now);
    instance->SetDueTime(Powerup_AddMs(now, 1));
    if (AccessoryInstanceManager* manager = instance->GetManager()) manager->Sort();
}

// ---- The kinds -------------------------------------------------------------------------------------------------

void CExplodingAccessory::Update(float) {
    if (m_dueTime < qv_Time_GetMechanicsMs()) return;
    FollowTarget();
    if (m_lump && (m_lump->poolFlags & kQvLumpOutOfWorld)) {
        // Taken out of the world by something else: the fuse goes without an explosion.
        if (AccessoryInstanceManager* manager = GetManager()) manager->BreakFuse(m_lump);
        return;
    }
    if (IsDueThisStep()) Expire();
}

CDisappearAfterRestTimerAccessory::CDisappearAfterRestTimerAccessory(const ManagedInstanceRecord& record, QV::Lump* lump)
    : CAccessoryManagedInstance(record, lump, kManagedInstanceDisappearAfterRest) {
    // Overrides the due time the base took from the record: the timer stays unarmed until the lump
    // comes to rest.
    m_dueTime = kQvManagedNever;
}

void CDisappearAfterRestTimerAccessory::Update(float) {
    FollowTarget();
    if (IsDueThisStep()) Expire();
}

// Arms the timer. At rest at 5000 with a 2 second fuse, the due time becomes 7000, and a rewind
// past 5000 puts the previous one back. A type without the custom behaviour gets a fuse of 0, so
// it is due at once.
void CDisappearAfterRestTimerAccessory::OnCameToRest(QV::Lump* lump) {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    qv_DynConfigEvent_Add(new CDisappearPowerupConfigEvent(this, m_dueTime), now);
    const qvDynAccessoryType* type = qv_DynAccessoryType_OfLump(lump ? lump : m_lump);
    const auto* custom = type ? dynamic_cast<const CManagedCustomBehaviourAccessory*>(type->customType) : nullptr;
    const float rest = custom ? custom->GetBreakFuse() : 0.0f;
    m_dueTime = Powerup_AddMs(now, Powerup_SecondsToMs(rest));
    if (AccessoryInstanceManager* manager = GetManager()) manager->Sort();
}

// Disarms the timer; coming to rest again starts the full fuse anew. The event keeps the old due
// time so that a rewind arms it again.
void CDisappearAfterRestTimerAccessory::OnStartedMoving(QV::Lump*) {
    qv_DynConfigEvent_Add(new CDisappearPowerupConfigEvent(this, m_dueTime), qv_Time_GetMechanicsMs());
    m_dueTime = kQvManagedNever;
    if (AccessoryInstanceManager* manager = GetManager()) manager->Sort();
}

void CWeaponizedAccessory::Update(float) {
    const std::int32_t start = qv_Time_GetMechanicsMs();
    FollowTarget();
    if (IsDueThisStep()) Expire();
    // The step that expires the instance still passes this test: with now 1000 and due 1005,
    // Expire runs and the requests are queued one last time.
    if (m_dueTime >= qv_Time_GetMechanicsMs()) QueueTargetRequests(start);
}

void CWeaponizedAccessory::QueueTargetRequests(std::int32_t startTime) {
    const auto weapon = m_parameters.find(kQvManagedWeaponKey);
    if (weapon == m_parameters.end() || !m_lump) return;
    CCustomBehaviourAccessoryManager* manager = CCustomBehaviourAccessoryManager::GetCurrent();
    const CLuaCustomBehaviourAccessory* behaviour = manager ? manager->GetBehaviour(weapon->second) : nullptr;
    if (!behaviour) return;
    for (const auto& [key, list] : behaviour->GetLists()) {
        const auto& actions = list->GetActions();
        for (std::size_t i = 0; i < actions.size(); ++i) {
            CustomBehaviourSubspace* subspace = actions[i]->GetSubspace();
            if (!subspace) continue;
            const auto index = static_cast<std::uint32_t>(i);
            // Reset once per action, before the three requests, so the hit and end requests share
            // the same freshly reset cache; the every-step request carries none.
            m_caches.ResetSeen(index);
            for (const std::uint32_t kind : {kCustomBehaviourHit, kCustomBehaviourEveryStep, kCustomBehaviourEnd}) {
                CustomBehaviourRequest request;
                request.source = m_lump;
                request.triggerKey = key;
                request.action = actions[i].get();
                request.subspace = &subspace->shape;
                request.kind = kind;
                request.timeStamp = startTime;
                request.actionIndex = index;
                request.targetCaches = kind == kCustomBehaviourEveryStep ? nullptr : &m_caches;
                manager->QueueRequest(request);
            }
        }
    }
}

void CRespawningAccessory::Update(float) {
    if (IsDueThisStep()) Respawn();
}

void CRespawningAccessory::Respawn() {
    // Only a lump below the parked threshold is raised, so one that was not parked, or is already
    // back, is not lifted by the park depth again.
    if (!m_lump || m_lump->localMatrix.m[3][1] >= kQvManagedParkedBelow) return;
    qv_DynPool_Activate(m_lump, nullptr);
    if (m_lump->poolFlags & kQvLumpOutOfWorld) qv_DynPool_SetOutOfWorld(m_lump, false);
    m_lump->MarkMatrixDirty();
    // Adds the same depth Disappear took away, so a lump parked from height 2 returns to height 2.
    // The body is then placed from this raised matrix, which is why the order matters.
    m_lump->localMatrix.m[3][1] += kQvManagedParkDepth;
    RecordReplay(m_lump->localMatrix.m[3][1]);
    if (qvPhysicsObject* body = m_lump->physicsObject) {
        for (int axis = 0; axis < 3; ++axis) body->worldMatrix.m[3][axis] = m_lump->localMatrix.m[3][axis];
        body->freezeTime = qv_Time_GetMechanicsMs();
        body->stateFlags |= kQvStateGhost;
    }
    // A resimulated step repeats the move but must not play the sound a second time.
    if (qv_Physics_GetResimulationMode() == 0) {
        const float* at = &m_lump->localMatrix.m[3][0];
        qv_SoundSet_PlayAtPoint(nullptr, "pup_respawn", qvV3{at[0], at[1], at[2]});
    }
}

// ---- Undo events -------------------------------------------------------------------------------------------

void CDisappearPowerupConfigEvent::Apply() {
    QV_ASSERT_MSG(m_instance, "a managed instance's event applies to the instance it was filed for");
    m_instance->SetDueTime(m_previousDue);
    // The restored due time can change the instance's place in the list, so the order is rebuilt;
    // during a manager pass this waits until the pass ends.
    if (AccessoryInstanceManager* manager = m_instance->GetManager()) manager->Sort();
}

void CBreakFuseTimeConfigEvent::Apply() {
    QV_ASSERT_MSG(m_instance, "a managed instance's event applies to the instance it was filed for");
    m_instance->SetDueTime(m_previousDue);
    if (AccessoryInstanceManager* manager = m_instance->GetManager()) manager->Sort();
}

// Works on the lump alone, so the position can be restored even after the instance that moved it
// has been removed.
void CSetLumpMatrixConfigEvent::Apply() { m_lump->SetMatrix(m_previous); }
