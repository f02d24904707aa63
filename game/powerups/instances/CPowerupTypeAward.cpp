// Collecting and awarding a powerup type: the holders, the type instances and their sounds that these
// member functions of CPowerupType (definitions/CPowerupType.h) make and read stand above the definitions,
// so they are defined here with the instances.
#include "game/powerups/definitions/CPowerupType.h"

#include <string>

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/race/IInteractiveTutorial.h"
#include "game/core/race/RaceActivity.h"
#include "game/powerups/definitions/IPowerupTypeOwner.h"
#include "game/powerups/instances/CCurrentPowerupInstances.h"
#include "game/powerups/instances/CPowerupAudio.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/vehicle/shared/VehicleText.h"

namespace {

// The notice a full vehicle's player sees, and its announcement kind.
constexpr const char* kQvFullNotice = "UI_IG_PUP_FULL_UCASE";
constexpr int kQvFullNoticeKind = 10;

bool IsComputerPlayer(const CVehicle* vehicle) {
    const int kind = vehicle ? vehicle->GetPlayerKind() : 0;
    return kind == kVehiclePlayer_Computer || kind == kVehiclePlayer_Police;
}

CCurrentPowerupInstances* HolderOf(const CVehicle* vehicle) {
    return vehicle ? dynamic_cast<CCurrentPowerupInstances*>(vehicle->GetPowerupHolder()) : nullptr;
}

CCurrentPowerupInstances* PermanentHolderOf(const CVehicle* vehicle) {
    return vehicle ? dynamic_cast<CCurrentPowerupInstances*>(vehicle->GetPermanentPowerupHolder()) : nullptr;
}

}  // namespace

bool CPowerupType::TryCollect(CVehicle* vehicle, const QV::CDataObject& data) {
    if (IsComputerPlayer(vehicle) && !parameters.AIUsable && IsActivatable()) return false;
    CCurrentPowerupInstances* holder = HolderOf(vehicle);
    const CPowerupTypeInstance* held = holder ? holder->FindByName(m_name.c_str()) : nullptr;
    if (!held && m_manager) held = m_manager->GetGlobalInstances().FindByName(m_name.c_str());
    bool full = false;
    if (!held) {
        // A permanent powerup of an exclusivity group keeps every ordinary powerup of that group out.
        if (const CCurrentPowerupInstances* permanent = PermanentHolderOf(vehicle)) {
            for (const auto& instance : permanent->GetList()) {
                if (instance->GetType() && instance->GetType()->SharesExclusivityWith(*this)) full = true;
            }
        }
    } else {
        const std::int32_t kind = GetKind();
        const std::int32_t amount = (kind == kPowerupActivated || kind == kPowerupActivatedFused)
                                        ? held->activations
                                        : static_cast<std::int32_t>(held->GetAmount());
        full = parameters.Cap >= 0 && amount >= parameters.Cap;
    }
    if (!full) {
        if (m_manager) m_manager->QueueAward(this, vehicle, data);
        return m_manager != nullptr;
    }
    if (IVehicleOwner* owner = vehicle ? vehicle->GetOwner() : nullptr) {
        owner->Announce(VehicleText_Localise(kQvFullNotice), kQvFullNoticeKind);
    }
    AwardCredits(vehicle);
    return false;
}

CPowerupTypeInstance* CPowerupType::Award(CVehicle* vehicle, const QV::CDataObject& data) {
    constexpr int kTutorialPickup = 7;
    InteractiveTutorial_Report(vehicle, kTutorialPickup, m_name.c_str(), GetKind());
    if (m_effects.empty()) return nullptr;
    RaceActivity_Note(kRaceActivity_PowerupAwarded);
    CCurrentPowerupInstances* holder =
        parameters.Scope == kScopeGlobal ? (m_manager ? &m_manager->GetGlobalInstances() : nullptr) : HolderOf(vehicle);
    if (holder && !m_exclusivity.IsEmpty()) {
        const bool accumulates = parameters.Accumulate != 0;
        for (const auto& instance : holder->GetList()) {
            CPowerupType* other = instance->GetType();
            if (!other || !other->SharesExclusivityWith(*this)) continue;
            if (other == this && accumulates) continue;
            PowerupRecorderScope recorder(instance.get());
            instance->Expire();
        }
    }
    if (vehicle && vehicle->GetPlayerKind() == kVehiclePlayer_LocalHuman) {
        // The announcer's sound set, queued behind whatever the announcer still says.
        if (!parameters.CollectAnnouncement.empty())
            if (qvGameAudioSetup* audio = qv_GameAudioSetup_Get()) audio->PlaySoundSet(parameters.CollectAnnouncement.c_str());
        if (!parameters.CollectSound.empty())
            if (qvGameAudioSetup* audio = qv_GameAudioSetup_Get()) {
                qvV3 at{};
                vehicle->GetPosition(&at);
                audio->PlaySoundAtPoint(parameters.CollectSound.c_str(), at);
            }
        if (IVehicleOwner* owner = vehicle->GetOwner()) owner->NoteCollectedPowerup(m_name);
    }
    switch (parameters.Scope) {
        case kScopeGlobal: return holder ? holder->AddPowerup(this, data) : nullptr;
        case kScopeInstantaneous: {
            CPowerupTypeInstance once(this, vehicle, data);
            PowerupRecorderScope recorder(&once);
            once.RunOneShot();
            // The one-shot's sound: its ActivateSound, or its SustainSound in its place (nothing when both
            // are empty), on the vehicle's lump; the channel is not kept. Past steps run again after a
            // rollback played it when they first ran.
            const std::string& sound = CPowerupAudio::OneShotSound(this);
            if (!sound.empty() && vehicle && qv_Physics_GetResimulationMode() == 0)
                qv_SoundSet_PlayOnLump(nullptr, sound.c_str(), vehicle->GetVehicleLump());
            return nullptr;
        }
        default: return holder ? holder->AddPowerup(this, data) : nullptr;
    }
}
