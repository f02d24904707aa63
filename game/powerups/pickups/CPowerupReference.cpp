/*
 * Runs a pick-up in the world: resolves its name to a powerup type or group, works out which
 * vehicle hit it, awards the powerup and schedules its return. The Initialise overloads supply the
 * name and then the type or group. A hit arrives through OnBreakFree or OnStepContact, which share
 * a mark so that one hit is not handled twice; both lead to OnBroken, which asks FindCollector,
 * may call Collect and ends in DecideRespawn. Clock values are mechanics milliseconds, while
 * m_respawnTime is in seconds.
 */
#include "game/powerups/pickups/CPowerupReference.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/text/qv_TextKeyValue.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/IGameApplication.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/race/RaceBalancingValues.h"
#include "game/core/rules/ICurrentGameRules.h"
#include "game/core/settings/GameSetupData.h"
#include "game/levels/accessories/AccessoryLumps.h"
#include "game/powerups/PowerupTime.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/general/CPowerupGeneralData.h"
#include "game/powerups/groups/PowerupGroup.h"
#include "game/powerups/managed/AccessoryInstanceManager.h"
#include "game/powerups/manager/CPowerupManager.h"
#include "game/profile/CGameStats.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr const char* kQvMostEncounteredStat = "most_encountered_pup";
constexpr const char* kQvLumpNameKey = "lump_name";

// A null type is allowed because a group's draw can leave it null; a type without a call-out text
// leaves the statistic as it was.
void NoteEncountered(const CPowerupType* type) {
    if (!type || type->parameters.CallOut.empty()) return;
    if (CGameStats* stats = GameStats_Get()) stats->SetStatText(kQvMostEncounteredStat, type->parameters.CallOut);
}

}  // namespace

CPowerupReference::CPowerupReference() : m_respawn(std::make_unique<PowerupRespawnRecord>()) {}

CPowerupReference::~CPowerupReference() = default;

int CPowerupReference::Initialise(void* argument) {
    CStandardAccessory::Initialise(argument);
    const auto* parameters = static_cast<const qvDynCreationParameters*>(argument);
    // A null argument or text is read as an empty string, so the keys are absent and the members
    // keep their values.
    const std::string text = parameters && parameters->text ? parameters->text : "";
    std::string name;
    if (qv_Text_GetValue(&name, "type", text)) m_powerupName = name;
    // An absent key keeps the default (the reader writes its output either way).
    float respawnTime = m_respawnTime;
    if (qv_Text_GetFloat(text, "respawn_time", &respawnTime)) m_respawnTime = respawnTime;
    int flag = 0;
    // Just the value 1 turns the option on; 0 or 2 turns it off, and an absent key leaves the
    // member alone.
    if (qv_Text_GetInt(text, "respawn_if_not_collected_by_human_player", &flag)) m_respawnIfNotByHuman = flag == 1;
    return 0;
}

int CPowerupReference::Initialise(qvDynAccessoryType* type, const char* parameters) {
    std::string name;
    // A name taken from the "type" key wins over the parameters argument; null parameters give an
    // empty name.
    qv_String_CopyToUpper(name, !m_powerupName.empty() ? m_powerupName : std::string(parameters ? parameters : ""));
    std::string substitute = name;
    // This comes before the look-up so that the substitute, not the excluded name, is resolved and
    // stored.
    if (Powerups_ApplyCategoryExclusion(name, substitute, kPowerupExcludeSinglesOnly)) name = substitute;
    CStandardAccessory::Initialise(type, parameters);
    // Both are cleared first: with no current manager they stay null, and Collect then awards
    // nothing.
    m_type = nullptr;
    m_group = nullptr;
    if (const CPowerupManager* manager = CPowerupManager::GetCurrent()) {
        manager->FindGroupOrType(name, &m_group, &m_type);
        if (m_type) m_type->EnsureNetworkId();
    }
    m_powerupName = name;
    QV::Lump* root = type ? type->templateLump : nullptr;
    if (root) Lump_SetGroupRecursive(root, kPickupGroup);
    // left out(dynamics): with a dynamics record on the template lump, 2 ORed into its flags word and into its
    // body's collision flags, and the record's word handed to the body as collision parameter 1 (no
    // description of the dynamics gives a lump such a record).
    return 0;
}
// A lump that the race's collectibles claim by its name never reaches the instance binding: the race
// leaves such a pick-up out before it is created (ICurrentRace::ShouldSuppressPickup).

CVehicle* CPowerupReference::FindCollector(QV::Lump* other) {
    // No collector is a normal result: OnBroken still goes on to the respawn decision.
    if (!other) return nullptr;
    if (Lump_OwnerKind(other) == kLumpOwner_Vehicle) {
        CVehicle* vehicle = Lump_GetVehicle(other);
        if (Lump_OwnerSubKind(other) == kLumpSubKind_DetachedPart) {
            // A part knocked off by another car: that car collects.
            std::int32_t window = 0;
            const CImpactDetails* details = ImpactDetails_GetForLump(other);
            if (CVehicle* attacker = details ? ImpactDetails_GetRecentAttacker(details, &window) : nullptr) return attacker;
        }
        // This also serves a detached part without a recent attacker: the part's own vehicle
        // collects.
        if (vehicle) return vehicle;
    } else if (const CImpactDetails* details = ImpactDetails_GetForLump(other); details && details->attackerVehicle) {
        const CGameParameters* parameters = CGameParameters::Current();
        const std::int32_t chain = parameters ? parameters->Collision_TimeBetweenChainedCollisions : 0;
        // An object knocked by a car collects for that car while the hit is recent: with a chain
        // time of 500, a hit 499 ms old counts and one 500 ms old does not. Without parameters the
        // chain time is 0, so no earlier hit counts.
        if (qv_Time_GetMechanicsMs() - ImpactDetails_GetTime(details) < chain) return details->attackerVehicle;
    }
    // As a last resort the parents are searched upwards, since the lump may hang below a vehicle's
    // lump; the nearest vehicle wins.
    for (QV::Lump* at = other; at; at = at->parent) {
        if (CVehicle* vehicle = Lump_GetVehicle(at)) return vehicle;
    }
    return nullptr;
}

void CPowerupReference::OnStepContact(qvPhysicsObject* body, qvPhysicsObject* other, std::uintptr_t) {
    // True when OnBreakFree has already passed on this body at the same clock reading; a second
    // OnBroken would award and schedule again.
    const bool told = body && body == m_toldBody && qv_Time_GetMechanicsMs() == m_toldTime;
    // The mark lasts for one step contact, whichever body that is for, so later contacts are
    // handled afresh.
    m_toldBody = nullptr;
    if (body && body->lump && !told) OnBroken(body->lump, other ? other->lump : nullptr);
}

void CPowerupReference::OnBreakFree(qvPhysicsObject* body, qvPhysicsObject* other) {
    if (!body || !body->lump) return;
    m_toldBody = body;
    m_toldTime = qv_Time_GetMechanicsMs();
    OnBroken(body->lump, other ? other->lump : nullptr);
}

void CPowerupReference::OnBroken(QV::Lump* pickup, QV::Lump* other) {
    CVehicle* vehicle = FindCollector(other);
    // This value stands when no vehicle is found or the vehicle is wrecked: with the option set,
    // such a break counts as not by a human.
    bool notByHuman = m_respawnIfNotByHuman;
    // The towing vehicle takes the credit, so the null and wreck tests must follow this step to
    // apply to it.
    if (vehicle) vehicle = vehicle->TowingVehicle();
    if (vehicle && !vehicle->IsWrecked()) {
        const IVehicleOwner* owner = vehicle->GetOwner();
        const int kind = owner ? owner->GetPlayerKind() : 0;
        const bool computer = kind == kVehiclePlayer_Computer || kind == kVehiclePlayer_Police;
        // With the option set, a computer player's hit gives true: nothing is collected and the
        // pick-up may return. A human's hit gives false: it is collected, and DecideRespawn then
        // refuses a return. With the option clear, a computer player collects as a human does.
        notByHuman = owner && computer ? m_respawnIfNotByHuman : false;
        // Police are shut out here whatever the option says, yet their hit still reaches
        // DecideRespawn.
        if (owner && kind != kVehiclePlayer_Police && !notByHuman) Collect(vehicle, pickup, other);
    }
    DecideRespawn(pickup, notByHuman);
}

void CPowerupReference::Collect(CVehicle* vehicle, QV::Lump* pickup, QV::Lump* other) {
    QV::CDataObject data;
    if (pickup && pickup->GetName()) data.FindOrCreateChild(kQvLumpNameKey)->SetText(pickup->GetName());
    if (m_type) {
        // The vehicle must not be null. With the restriction set, a hit by a loose part or a
        // knocked object fails this test, because the lump is not the vehicle's own; the encounter
        // is noted all the same.
        if (!m_type->parameters.DisallowInheritedCollisions || other == vehicle->GetVehicleLump())
            m_type->TryCollect(vehicle, data);
        NoteEncountered(m_type);
    } else if (m_group) {
        CPowerupType* drawn = nullptr;
        m_group->GiveRandom(vehicle, data, &drawn);
        NoteEncountered(drawn);
    }
}

void CPowerupReference::DecideRespawn(QV::Lump* pickup, bool notByHuman) {
    if (!m_respawn) return;
    float scale = 1.0f;
    bool allowed = false;
    IGameApplication* application = IGameApplication::GetInstance();
    const GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
    const std::int32_t mode = setup ? setup->raceOptions.powerupsMode : kQvPowerupsOff;
    if (mode == kRespawnMode) {
        allowed = true;
        const IVehicleRace* race = Vehicles_GetRace();
        const ICurrentRace* current = ICurrentRace::Get();
        // The factor shortens or lengthens the wait outside networked races; in a networked race
        // the scale stays 1. No race interface counts as not networked.
        if (current && !(race && race->IsNetworked())) scale = current->GetBalancingValues().spPowerupRespawnFactor;
    } else if (mode == kRulesDecideMode) {
        ICurrentGameRules* rules = ICurrentGameRules::Get();
        allowed = rules && rules->GetRespawnPowerups();
    }
    // The return needs leave from the mode or from notByHuman, and a respawn time of 0 or more.
    // With the option set, leave from the mode is not enough: notByHuman must be true as well.
    if (!(allowed || notByHuman) || m_respawnTime < 0.0f || (m_respawnIfNotByHuman && !notByHuman)) return;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // An m_respawnTime of 20 with a factor of 0.5 falls due 10 seconds from now; an m_respawnTime
    // of 0 falls due at once.
    m_respawn->respawnTime = Powerup_AddMs(now, Powerup_SecondsToMs(m_respawnTime * scale));
    m_respawn->collectionTime = now;
    m_respawn->pending = true;
    m_respawn->lump = pickup;
    // The respawning instance puts the pick-up back into the world at the respawn time.
    AccessoryInstanceManager* manager = AccessoryInstanceManager::GetCurrent();
    // Without a manager or a lump no respawning instance is made, and the due time is held in
    // m_respawn alone.
    if (!manager || !pickup) return;
    ManagedInstanceRecord record;
    record.dueTime = m_respawn->respawnTime;
    record.creationTime = now;
    manager->Make<CRespawningAccessory>(record, pickup);
}
