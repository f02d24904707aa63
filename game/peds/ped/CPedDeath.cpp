// What happens to a ped when it is killed, blown apart or doomed by a script: the kill and who gets the
// credit for it, the explosion, the scripted deaths on a timer, the settle handshake after a fall, and
// the damage values of the body's owner record.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/jobs/qv_PedLock.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/race/RaceActivity.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedCounter.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/blood/PedBloodEffects.h"
#include "game/peds/ped/PedEvents.h"
#include "game/peds/ped/PedKillFacts.h"
#include "game/peds/ped/PedSync.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/profile/CGameStats.h"
#include "game/rules/events/GameEvent.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/car/CImpactDetails.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/vehicle/shared/VehicleIncident.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr float kMphToMetresPerSecond = 0.44704f;

// The shared stamp of the last settle sounds (mechanics ms); -1: none since the manager was made.
std::atomic<std::int32_t> g_lastSettleSoundMs{-1};

// More than `gapMs` since `stamp`; a stamp in the future (the clock restarted with a new race) counts as
// long past, so a new race is never silenced by the last one's stamps.
bool LongerThanSince(std::int32_t stamp, std::int32_t now, std::int32_t gapMs) {
    return stamp < 0 || stamp > now || now - stamp >= gapMs;
}

CImpactDetails* LastHit(CPedDynamicsInstance* body) {
    return body ? static_cast<CImpactDetails*>(body->GetImpactDetails(true)) : nullptr;
}

bool IsHumanOwner(const IVehicleOwner* owner) {
    return owner && (owner->GetPlayerKind() == kVehiclePlayer_LocalHuman || owner->GetPlayerKind() == kVehiclePlayer_RemoteHuman);
}

// One entry of the table of scripted deaths.
struct AnnihilationEntry {
    const char* name;
    const char* animation;  // empty: none
    CPed::DeathAction action;
    int kind;               // 0 plays the animation first, 1 scares first, 2 only waits
    bool setsOnFire;
    const char* statistic;  // empty: none
};

const std::array<AnnihilationEntry, 5>& AnnihilationTable() {
    static const std::array<AnnihilationEntry, 5> table{{
        {"pup_electrocuted", "pup_electrocuted", &CPed::DieElectrocutedBlast, 0, false, "peds_electrocuted"},
        {"pup_electrocuted_rag_doll", "pup_electrocuted", &CPed::DieElectrocuted, 0, false, "peds_electrocuted"},
        {"pup_choking", "pup_choking", &CPed::DieChoking, 0, false, ""},
        {"BurnToDeath", "", &CPed::DieElectrocuted, 1, true, "peds_set_on_fire"},
        {"Struggle", "", &CPed::DieStruggling, 2, false, ""},
    }};
    return table;
}

qvV3 PlaceOf(const qvM34& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

bool SameNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        const auto x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
    }
    return *a == *b;
}

}  // namespace

void CPed::ResetSharedStamps() {
    g_lastSettleSoundMs.store(-1, std::memory_order_relaxed);
    CPedDynamicsInstance::ResetSharedReactionStamp();
}

qvV3 CPed::BodyPosition() const {
    qvV3 at{};
    GetPosition(&at);
    return at;
}

// ---- The kill ------------------------------------------------------------------------------------------

void CPed::Kill(void* hit, bool withCredit, bool creditFlag, bool silent) {
    (void)hit;  // the collision that killed is accepted for the interface only
    PedLockGuard guard;
    PedLock_Acquire(guard);
    // A body just given back to its pool (a reset that took the ped out of the world) has nothing to kill.
    if (!m_lump || !IsAliveState()) return;
    // 1.
    if (!silent) {
        PlayDying();
    }
    // 2. The killer: the vehicle of the last hit, or the one towing it.
    CImpactDetails* record = LastHit(m_dynamics);
    CVehicle* killer = record && record->attackerVehicle ? record->attackerVehicle->TowingVehicle() : nullptr;
    IPedKiller* killerPlayer = PedKill_KillerOf(killer);
    const IVehicleOwner* owner = killer ? killer->GetOwner() : nullptr;
    m_killedByHuman = owner && owner->GetPlayerKind() == kVehiclePlayer_LocalHuman;
    // 3.
    const qvV3 at = BodyPosition();
    if (m_manager) {
        m_killEventId = PedEvents_Add(m_manager->GetEvents(), kKilledPedEvent, at, 0, kKilledPedEventSeconds,
                                      qv_Time_GetMechanicsSeconds());
    }
    // 4. In a network race the kill can be taken back (the state change files its own record).
    if (m_manager) PedSync_Raise<CPedSync::PedKill>(this, m_killEventId);
    SetLowLevelState(kPedLowLevelDead, qv_Time_GetMechanicsMs());
    RaceActivity_Note(kRaceActivity_PedKilled);
    // 5.
    StopStartedEffects();
    // 6.
    // The step's time, as the settling that reads it has.
    if (m_deathTime == 0) m_deathTime = qv_Time_GetMechanicsMs();
    if (m_counter) m_counter->AddMarked();
    // 7. The credit: a recent hit the attacker is not to blame for, or a fall to death.
    if (killerPlayer && ((record && ImpactDetails_GetRecentAttacker(record, nullptr)) || HasFallenToDeath())) {
        killerPlayer->OnPedestrianKilled(*this, withCredit && creditFlag);
        RecordActionCamIncident(1.0f, nullptr);
        return;
    }
    if (GameEvent* event = GameEvents_Push(kGameEvent_PedKill)) {
        event->index = 0;
        event->ped = this;
    }
}

void CPed::CreditKillToLastHitter() {
    CImpactDetails* record = LastHit(m_dynamics);
    if (!record || !record->attackerVehicle) return;
    // Not the vehicle's fault (blame -1), flagged as a credited hit, over the usual inherited window (0).
    ImpactDetails_RegisterHit(record, m_lump, record->attackerVehicle, nullptr, nullptr, -1.0f, nullptr, -1.0f, 1, 0);
}

void CPed::UndoKill(std::int32_t eventId) {
    PedLockGuard guard;
    PedLock_Acquire(guard);
    if (m_counter) m_counter->RemoveMarked();
    if (m_manager) PedEvents_Remove(m_manager->GetEvents(), kKilledPedEvent, eventId);
}

bool CPed::HasFallenToDeath() {
    if (!m_dynamics) return false;
    const float fall = m_dynamics->TakeFallMeasurement(IsHidden());
    const CGameParameters* parameters = GameParameters_Current();
    const float needed = parameters ? parameters->Ped_FallToDeathBonusDistance : kFallToDeathDefault;
    return fall >= needed;
}

bool CPed::RecordActionCamIncident(float intensity, qvPhysicsObject* hit) {
    if (!hit) {
        CImpactDetails* record = LastHit(m_dynamics);
        return RecordActionCamIncidentFor(intensity, record ? record->attackerVehicle : nullptr);
    }
    // The hitting lump's vehicle, or the vehicle its impact details blame (a box a human's car pushed).
    QV::Lump* lump = hit->lump;
    CVehicle* vehicle = lump ? Lump_GetVehicle(lump) : nullptr;
    if (!vehicle || !IsHumanOwner(vehicle->GetOwner())) {
        const CImpactDetails* details = lump ? ImpactDetails_GetForLump(lump) : nullptr;
        vehicle = details ? details->attackerVehicle : nullptr;
    }
    return RecordActionCamIncidentFor(intensity, vehicle);
}

bool CPed::RecordActionCamIncidentFor(float intensity, CVehicle* vehicle) {
    if (!vehicle || !IsHumanOwner(vehicle->GetOwner())) return false;
    qvARSessionType* type = Vehicles_GetShared().incidentType;
    if (!type) return false;
    std::uint8_t payload[kVehicleIncidentBytes];
    const qvV3 at = BodyPosition();
    VehicleIncident_Write(payload, kVehicleIncident_Pedestrian, intensity, &at);
    return qv_AR_RecordPeakEvent(type, this, payload) == 0;
}

// ---- Explosions ----------------------------------------------------------------------------------------

void CPed::BlowApart(bool withCredit) {
    PedLockGuard guard;
    PedLock_Acquire(guard);
    if (!m_lump || IsHidden() || m_lowLevelState >= kPedLowLevelExploded) return;
    EnsureAttached();
    RecordSoundPosition();
    PlayExplosion();
    GoRagdoll();
    if (m_lump->physicsObject) {
        Kill(nullptr, true, withCredit, true);
        // left out(dynamics): the body released from its pose constraints (bodies keep none).
        // The breakable breaks at the body lump; a breakable torso is the body's own and hears of it so.
        if (qvPhysicsObject* body = m_lump->physicsObject; body && body->breakable) body->breakable->Break(m_lump, nullptr);
    }
}

void CPed::Die(bool withCredit) {
    PedLockGuard guard;
    PedLock_Acquire(guard);
    if (!m_lump || m_lowLevelState >= kPedLowLevelExploded) return;
    RecordSoundPosition();
    PlayExplosion();
    if (m_deathTime == 0) m_deathTime = qv_Time_GetMechanicsMs();
    m_explodeTime = qv_Time_GetMechanicsMs();
    Kill(nullptr, true, withCredit, true);
    SetLowLevelState(kPedLowLevelExploded, qv_Time_GetMechanicsMs());
}

bool CPed::IsDeathSettled() {
    return m_lowLevelState == kPedLowLevelExploded && m_explodeTime != 0 && qv_Time_GetMechanicsMs() >= m_explodeTime;
}

// ---- Scripted deaths -----------------------------------------------------------------------------------

bool CPed::DieElectrocutedBlast() {
    if (m_appData) m_appData->RaiseType(PedAppData::kTypeElectrocutedBlast);
    if (!IsAliveState() || !m_lump) return true;
    PedLockGuard guard;
    PedLock_Acquire(guard);
    GoRagdoll();
    // left out(dynamics): a body without physics given its own, with no restitution, when the rag-doll failed
    // (no description names the shape such a body would take).
    Kill(nullptr, true, false, true);
    // left out(dynamics): the body released from its pose constraints (bodies keep none).
    // A body that breaks (a breakable torso) is blown apart by the blast, and the ped dies of it.
    if (qvPhysicsObject* body = m_lump->physicsObject; body && body->breakable) {
        body->breakable->Break(m_lump, nullptr);
        Die(false);
    }
    qvPhysicsObject* root = m_lump->physicsObject;
    const qvV3 from = BodyPosition();
    for (QV::Lump* child = m_lump->firstChild; child; child = child->nextSibling) {
        qvPhysicsObject* body = child->physicsObject;
        if (!body || body == root) continue;
        const qvV3 to = PlaceOf(body->worldMatrix);
        body->velocity = {kBlastFling * (to.x - from.x), kBlastFling * (to.y - from.y), kBlastFling * (to.z - from.z)};
    }
    return true;
}

bool CPed::DieElectrocuted() {
    if (!IsAliveState()) return true;
    if (m_appData) m_appData->RaiseType(PedAppData::kTypeElectrocuted);
    return DieChoking();
}

bool CPed::DieChoking() {
    if (!IsAliveState()) return true;
    if (m_brain) m_brain->StopAnimations();
    if (!GoRagdoll()) return false;
    Kill(nullptr, false, false, true);
    return true;
}

bool CPed::DieStruggling() {
    if (!IsAliveState()) return true;
    if (!GoRagdoll()) return false;
    Kill(nullptr, false, false, true);
    if (m_dynamics) {
        const qvV3 at = BodyPosition();
        m_dynamics->StartBloodPool(&at);
    }
    return true;
}

void CPed::Annihilate(float seconds, const char* name, CVehicle* killerVehicle) {
    if (m_deathTimerDue != -1 || !name) return;
    const AnnihilationEntry* entry = nullptr;
    for (const AnnihilationEntry& e : AnnihilationTable()) {
        if (SameNoCase(e.name, name)) entry = &e;
    }
    if (!entry) return;
    if (entry->setsOnFire) StartBodyFire(seconds);
    if (!IsAliveState()) return;
    const auto delayMs = static_cast<std::int32_t>(seconds * 1000.0f + 0.0001f);
    switch (entry->kind) {
        case 0: AnimateDeath(entry->animation, delayMs, killerVehicle, entry->statistic, entry->action); break;
        case 1:
            if (m_brain) m_brain->ScareFor(2.0f * seconds, true, true);
            SetDeathTimer(delayMs, killerVehicle, entry->statistic, entry->action);
            break;
        default: SetDeathTimer(delayMs, killerVehicle, entry->statistic, entry->action); break;
    }
}

void CPed::AnimateDeath(const char* animation, std::int32_t delayMs, CVehicle* killerVehicle, const char* eventName,
                        DeathAction action) {
    if (!m_brain || !m_brain->RequestStateByName(animation, true)) return;
    m_brain->StopAnimations();
    SetDeathTimer(delayMs, killerVehicle, eventName, action);
}

void CPed::SetDeathTimer(std::int32_t delayMs, CVehicle* killerVehicle, const char* eventName, DeathAction action) {
    // The timer as it was (its due time, action, killer and event), for a rollback.
    PedSync_Raise<CPedSync::SavedFields<std::int32_t, DeathAction, CVehicle*, std::string>>(
        static_cast<const void*>(this), &m_deathTimerDue, &m_deathTimerAction, &m_deathTimerKiller, &m_deathTimerEvent);
    m_deathTimerDue = qv_Time_GetMechanicsMs() + delayMs;
    m_deathTimerAction = action;
    m_deathTimerKiller = killerVehicle;
    m_deathTimerEvent = eventName ? eventName : "";
}

void CPed::CheckDeathTimer() {
    if (!IsAliveState()) {
        m_deathTimerDue = -1;
        return;
    }
    if (m_deathTimerDue < 0 || qv_Time_GetMechanicsMs() <= m_deathTimerDue) return;
    PedLockGuard guard;
    PedLock_Acquire(guard);
    // 1. The killer inherits the kill.
    if (CImpactDetails* record = LastHit(m_dynamics); record && m_deathTimerKiller) {
        const CGameParameters* parameters = GameParameters_Current();
        const std::int32_t gap = parameters ? parameters->Damage_InheritedDirectGap : kInheritedDirectGapDefault;
        ImpactDetails_SetLastHitter(record, m_deathTimerKiller, gap);
    }
    // 2.
    if (!m_deathTimerEvent.empty()) {
        if (CGameStats* stats = GameStats_Get()) stats->RecordStatByName(m_deathTimerEvent, 1, false);
    }
    // 3. A failed action is tried again 3000 ms after its due time, not after this attempt.
    const bool done = m_deathTimerAction ? (this->*m_deathTimerAction)() : true;
    m_deathTimerDue = done ? -1 : m_deathTimerDue + kDeathTimerRetryMs;
}

void CPed::StartBodyFire(float seconds) {
    if (!m_appData || !m_appData->effectLump) return;
    m_appData->fireLump = m_lump;
    // The fire is the effect of the first lump of the effect tree that carries a named one. A replay
    // re-creates its own fire: the spawn gives 0 then.
    const char* name = nullptr;
    if (PedEffects_FirstNamed(m_appData->effectLump, &name))
        m_appData->fireEffect = qv_VFX_SpawnEffect(name, *qv_M34_Identity(), seconds, m_appData->fireLump);
}

// ---- Falls and the settle handshake --------------------------------------------------------------------

bool CPed::TryTrip() {
    if (m_tripped) return false;
    // The props never refuse a trip: their record keeps no such rule.
    if (m_pushed && m_brain && m_brain->GetState() >= 0) m_brain->RequestStateIfDefined(kPedStateTripRagdoll, false);
    m_tripped = true;
    return true;
}

void CPed::BeginStep() {
    m_transformChanged = true;
    if (m_lump) m_transform = m_lump->localMatrix;
    // Both reports of a fall come within one step.
    m_settleState = 0;
}

void CPed::OnGroundContact(qvPhysicsObject* contact) {
    // A contact that names a second object is not the ground.
    if (contact) return;
    // left out(physics): the contact marker and relative-speed tests of the collision (a contact with no
    // marker, or one sliding faster than 0.5, is no landing): the ground contact hands over no report.
    if (m_settleState == 0) {
        m_settleState = 1;
    } else if (m_settleState == 2) {
        OnSettled();
    }
}

void CPed::OnVehicleContact() {
    if (m_settleState == 0) {
        m_settleState = 2;
    } else if (m_settleState == 1) {
        OnSettled();
    }
}

bool CPed::OnSettled() {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    m_settleState = 3;
    m_settleTime = now;
    if (IsAliveState() || now - m_deathTime >= kSettleBonusWindowMs) return false;
    CImpactDetails* record = LastHit(m_dynamics);
    if (IPedKiller* player = PedKill_KillerOf(record ? record->attackerVehicle : nullptr)) player->CheckPiledriver(*this);
    const std::int32_t last = g_lastSettleSoundMs.load(std::memory_order_relaxed);
    if (!LongerThanSince(last, now, kSettleSoundGapMs)) return false;
    PlaySquelch();
    PlayCrack();
    g_lastSettleSoundMs.store(now, std::memory_order_relaxed);
    return true;
}

bool CPed::IsPinnedRecently() const {
    return m_settleState == 3 && qv_Time_GetMechanicsMs() - m_settleTime < kSettleBonusWindowMs;
}

bool CPed::SettledWithin(std::int32_t ms) const {
    return m_settleState == 3 && qv_Time_GetMechanicsMs() - m_settleTime <= ms;
}
