// The AI manager's two behaviours that every game type shares: the police, who park at their start,
// chase a human who speeds past or touches them and give up when the chase takes them too far or too
// long; and the AI drivers' use of their selected powerup now and then.
#include <algorithm>
#include <cctype>
#include <string>

#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/ai/manager/AIManagerTuning.h"
#include "game/ai/manager/AIPlayerReads.h"
#include "game/ai/manager/CAIVehicleManager.h"
#include "game/core/powerups/IPowerupServices.h"
#include "game/core/rules/IGameRulesPlayer.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

using namespace ai_maths;

// A police car this close to its start position is home.
constexpr float kQvPoliceHomeReach = 20.0f;
// A suspect drives faster than 42 mph within 50 of the police car: across its horizontal plane, from 1
// below to 10 above along its up axis; or touched it during the last 10 steps.
constexpr float kQvSuspectSpeed = 42.0f * 0.44704f;
constexpr float kQvSuspectReach = 50.0f;
constexpr float kQvSuspectBelow = -1.0f;
constexpr float kQvSuspectAbove = 10.0f;
constexpr std::int32_t kQvSuspectContactSteps = 10;
// Touching the target more than 60 in 100 over 3 s backs the police car off; it charges again 1 s later.
constexpr std::int32_t kQvPoliceContactWindowMs = 3000;
constexpr float kQvPoliceContactBackOff = 60.0f;
constexpr std::int32_t kQvPoliceBackOffMs = 1000;
// A wrecked AI tries again this long after now; the next use comes 20 to 30 s after the last.
constexpr std::int32_t kQvWreckedPowerupDelayMs = 30;
constexpr std::int32_t kQvPowerupPeriodMs = 20000;
constexpr float kQvPowerupSpreadMs = 10000.0f;
// How long a computer driver holds a held (momentary) powerup down once it uses it: long enough for the
// charge of every sample type to run out.
constexpr std::int32_t kQvHeldPowerupHoldMs = 2500;
// The manager's generator draws 15 bits; this scales them to a fraction.
constexpr float kQvAIDrawFraction = 0.00003051851f;

std::string PoliceTypeKey(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool PoliceVehicleWrecked(IAIPlayer* player) {
    CVehicle* vehicle = player ? player->GetVehicle() : nullptr;
    return vehicle && vehicle->IsWrecked();
}

IPowerupHolder* AIPowerupHolderOf(IAIPlayer* player) {
    CVehicle* vehicle = player ? player->GetVehicle() : nullptr;
    return vehicle ? vehicle->GetPowerupHolder() : nullptr;
}

}  // namespace

AIPoliceParameters AIPolice_ParametersFor(const std::string& typeName) {
    const std::string name = PoliceTypeKey(typeName);
    if (name == "squad_car") return {kAIState_PoliceCharge, 50.0f, 500.0f, 60000};
    if (name == "enforcer") return {kAIState_Attack, 150.0f, 500.0f, 120000};
    if (name == "super_enforcer") return {kAIState_Attack, 600.0f, 1000.0f, 120000};
    return {kAIState_Attack, 50.0f, 500.0f, 60000};
}

// ---- Police --------------------------------------------------------------------------------------------

void CAIVehicleManager::UpdatePolice(AIPlayerRecord& record) {
    AIBehaviourState& state = *record.state;
    CVehicle* vehicle = record.player->GetVehicle();
    // The pursuit lights follow the chase. They are written before the state machine may end the step, so a
    // wrecked police car shows its wreck at once.
    if (vehicle) {
        if (state.target) {
            const bool pursuing = !state.wrecked || vehicle->HasFlag(kVehicleFlag_Immortal);
            if (qvDynRigControl* lights = vehicle->GetControlSlot(kVehicleControl_LightsPursuit)) lights->SetInt(pursuing ? 1 : 0);
            if (qvDynRigControl* dark = vehicle->GetControlSlot(kVehicleControl_LightsDeactivated)) dark->SetInt(0);
        } else if (qvDynRigControl* dark = vehicle->GetControlSlot(kVehicleControl_LightsDeactivated)) {
            dark->SetInt(1);
        }
    }
    if (UpdateState(record)) return;

    const AIPoliceParameters police = AIPolice_ParametersFor(vehicle ? vehicle->GetVehicleName() : std::string());
    const std::int32_t now = qv_Time_GetMechanicsMs();
    qvV3 home{};
    qvV3 heading{};
    if (record.driver) record.driver->GetStartPlacement(&home, &heading);
    const float fromHome = Length(Sub(ai_reads::Position(record.player), home));

    if (state.state == kAIState_Idle) {
        if (state.target) {
            EnterState(record, police.attackState);
        } else if (fromHome > kQvPoliceHomeReach) {
            ReturnHome(record, home);
        } else {
            EnterState(record, kAIState_Parked);
        }
    }
    if (state.state == kAIState_Parked) {
        if (IAIPlayer* suspect = FindSuspect(record)) {
            Attack(record, suspect, police.attackState == kAIState_Attack ? kAIAttack_Approach : kAIAttack_Ram,
                   kAIPriority_Command);
            EnterState(record, police.attackState);
        }
    }
    if (state.target && PoliceVehicleWrecked(state.target)) {
        ReturnHome(record, home);
    } else if (state.state == police.attackState) {
        if (!state.target || fromHome > police.homeRadius) {
            ReturnHome(record, home);
        } else {
            const float toTarget = Length(Sub(ai_reads::Position(state.target), ai_reads::Position(record.player)));
            const auto* rulesTarget = dynamic_cast<const IGameRulesPlayer*>(state.target);
            const float contactRate = record.driver && rulesTarget ? record.driver->GetContactRate(rulesTarget, kQvPoliceContactWindowMs) : 0.0f;
            if (toTarget > police.range && now - state.stateSince > police.giveUpMs) {
                ReturnHome(record, home);
            } else if (contactRate > kQvPoliceContactBackOff) {
                EnterSubState(record, kAIAttack_BackOff);
            } else if (state.subState == kAIAttack_BackOff && now - state.subStateSince > kQvPoliceBackOffMs) {
                EnterSubState(record, kAIAttack_Ram);
            }
        }
    }
    if (state.state == kAIState_ReturnToStart && fromHome <= kQvPoliceHomeReach) EnterState(record, kAIState_Parked);
    if (state.state == kAIState_Parked) record.ClearHistory();
}

void CAIVehicleManager::ReturnHome(AIPlayerRecord& record, const qvV3& home) {
    GoToPoint(record, home);
    record.pathRequest = kAIPathRequest_Route;
    EnterState(record, kAIState_ReturnToStart);
}

IAIPlayer* CAIVehicleManager::FindSuspect(const AIPlayerRecord& record) const {
    qvM34 pose{};
    if (!ai_reads::Pose(record.player, &pose)) return nullptr;
    const qvV3 position = Row(pose, 3);
    const std::int64_t contactSince =
        static_cast<std::int64_t>(qv_Time_GetMechanicsMs()) - static_cast<std::int64_t>(kQvSuspectContactSteps) * qv_Time_GetMechanicsStepMs();
    for (const AIPlayerRecord* other : m_byId) {
        IAIPlayer* suspect = other->player;
        if (other == &record || !AIPlayer_IsHuman(suspect->GetPlayerKind()) || PoliceVehicleWrecked(suspect)) continue;
        const qvV3 d = Sub(ai_reads::Position(suspect), position);
        const float across = Dot(d, Row(pose, 0));
        const float along = Dot(d, Row(pose, 2));
        const float up = Dot(d, Row(pose, 1));
        const bool near = across * across + along * along < kQvSuspectReach * kQvSuspectReach && up >= kQvSuspectBelow &&
                          up <= kQvSuspectAbove;
        if (near && Length(ai_reads::Velocity(suspect)) > kQvSuspectSpeed) return suspect;
        if (!record.driver) continue;
        const AIRing<AIContact>& contacts = record.driver->GetContacts();
        for (std::size_t n = 0; n < contacts.Size(); ++n) {
            const AIContact& contact = contacts.Newest(n);
            if (contact.time < contactSince) break;
            if (dynamic_cast<IAIPlayer*>(contact.other) == suspect) return suspect;
        }
    }
    return nullptr;
}

// ---- Powerups ------------------------------------------------------------------------------------------

void CAIVehicleManager::UsePowerups(AIPlayerRecord& record) {
    // left out(game/debug): any kind while an automation task drives, with no use class then: the uses
    // are never chosen then, so only the AI's own kinds come on here.
    if (!AIPlayer_IsAIDriven(record.player->GetPlayerKind())) return;
    AIBehaviourState& state = *record.state;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (state.wrecked) {
        state.nextPowerup = now + kQvWreckedPowerupDelayMs;
        state.powerupHold = 0;
        return;
    }
    IPowerupHolder* holder = AIPowerupHolderOf(record.player);
    const int kind = holder ? holder->GetSelectedKind() : 0;
    const bool held = kind == kAIPowerupKind_Held;
    const bool single = kind != 0 && !held;
    if (state.powerupHold > 0) {
        if (held) {
            FirePowerup(record);
            state.powerupHold -= qv_Time_GetMechanicsStepMs();
        } else {
            state.powerupHold = 0;
        }
        if (state.powerupHold > 0) return;
        state.powerupHold = 0;
        SchedulePowerup(record, now);
        return;
    }
    if (now <= state.nextPowerup) return;
    if (held) {
        // A held powerup is started and held down for a while, as a player holds its key: the hold branch
        // above keeps firing it every step until the hold runs out, then the next use is scheduled. (Left
        // at a hold of 0, as the behaviour first had it, a held powerup was never used at all.)
        state.powerupHold = kQvHeldPowerupHoldMs;
        FirePowerup(record);
        return;
    }
    SchedulePowerup(record, now);
    if (single) FirePowerup(record);
}

void CAIVehicleManager::SchedulePowerup(AIPlayerRecord& record, std::int32_t now) {
    const float r = static_cast<float>(m_random.Next()) * kQvAIDrawFraction;
    record.state->nextPowerup = now + kQvPowerupPeriodMs + static_cast<std::int32_t>(r * kQvPowerupSpreadMs);
}

void CAIVehicleManager::FirePowerup(AIPlayerRecord& record) {
    IPowerupHolder* holder = AIPowerupHolderOf(record.player);
    if (!record.driver || !holder || holder->GetSelectedKind() == 0) return;
    record.driver->GetState().powerup = 1;
    holder->FireSelected();
}
