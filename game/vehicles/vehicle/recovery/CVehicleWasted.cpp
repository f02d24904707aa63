// A wasted vehicle: what its wreck means for the race (run once per wreck by the wreck processing).
#include <cstdint>
#include <iterator>
#include <string>

#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/input/qv_ControlRumble.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/time/qv_Time.h"
#include "game/core/race/RaceActivity.h"
#include "game/core/drivers/IAIVehicleDriver.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/damage/ImpactEffectRing.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/vehicle/shared/VehicleIncident.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehicleText.h"
#include "game/vehicles/vehicle/setup/VehicleDefaultConfig.h"

namespace {

// The full rumble of a wreck: strength and duration (seconds).
constexpr float kQvWreckRumbleStrength = 1.0f;
constexpr float kQvWreckRumbleSeconds = 1.0f;
// The balancing table of the wasting reward.
constexpr const char* kQvWastingTable = "car_wasting_active";
// The bonus announcement of the waster: its kind, and none for a stolen car.
constexpr const char* kQvWastedThemText = "UI_IG_BONUS_YOU_WASTED_EM_UCASE";
constexpr int kQvWastedBonusKind = 13;
constexpr int kQvNoBonusKind = -1;
// The stolen car's announcement to the race's first player.
constexpr const char* kQvCarStolenText = "UI_IG_CAR_STOLEN_UCASE";
constexpr int kQvCarStolenAnnouncement = 15;

// The wreck timeline's values and the game set-up's statistic of a kill.
constexpr int kQvTimelineWreck = 1;
constexpr int kQvTimelineKill = 0;
constexpr int kQvKillStat = 4;
// The action camera's value of a wreck the local human caused.
constexpr float kQvWreckIncidentValue = 1000.0f;
constexpr int kQvWastedSoundCategory = 9;
constexpr int kQvWastedSoundExploding = 0;

IVehicleOwner* OwnerOf(const CVehicle* vehicle) { return vehicle ? vehicle->GetOwner() : nullptr; }

}  // namespace

void CVehicle::SpawnWreckExplosion(bool stolen) {
    const VehicleDefaultConfig* config = Vehicles_GetDefaultConfig();
    if (!config) return;
    const std::string* name = stolen ? VehicleDefaultConfig_RandomName(config->GetStolenExplosions()) : nullptr;
    if (!name) name = VehicleDefaultConfig_RandomName(config->GetExplosions());
    QV::Lump* lump = GetVehicleLump();
    if (!name || !lump) return;
    // The blast takes the car's colour; it reads the colour for as long as it lives, so it is stopped with the
    // hit effects when the vehicle goes.
    const QV::VFXChannelBinding bindings[] = {{"red", &m_effectColour.r, kImpactEffectScalarParameter},
                                              {"green", &m_effectColour.g, kImpactEffectScalarParameter},
                                              {"blue", &m_effectColour.b, kImpactEffectScalarParameter}};
    qvM34 placement{};
    qv_M34_SetIdentity(&placement);
    const std::uint32_t handle = qv_VFX_SpawnEffect(name->c_str(), placement, -1.0f, lump, bindings, std::size(bindings));
    if (handle != 0) {
        m_hitEffects.push_back(handle);
        RaceActivity_Note(kRaceActivity_WreckExplosion);
    }
}

void CVehicle::HandleWasted(CVehicle* attacker) {
    RaceActivity_Note(kRaceActivity_VehicleWrecked);
    IVehicleRace* race = Vehicles_GetRace();
    const bool networked = !IsOutsideNetworkRace();
    // A trailer's wreck is its tower's.
    CVehicle* a = attacker ? attacker->TowingVehicle() : nullptr;
    if (GetPlayerKind() == kVehiclePlayer_LocalHuman && race) race->NoteWreckTimeline(kQvTimelineWreck);
    // The driver figures are thrown out (or gibbed where they cannot go).
    ThrowOutDriverFigures();
    // A local human's waste is worth an action-camera shot of the wreck.
    if (a && a->GetPlayerKind() == kVehiclePlayer_LocalHuman) {
        VehicleIncident_Record(kVehicleIncident_VehicleHit, kQvWreckIncidentValue, this, nullptr);
    }
    m_recoveryController->Postpone();
    const bool playingBack = qv_AR_IsPlayingBack();
    bool stolen = false;
    int awarded = 0;
    float time = 0.0f;
    if (!playingBack) {
        SetFlag(kVehicleFlag_OilLeaked, false);
        m_controls[kVehicleControl_LightsDeactivated]->SetInt(1);
        if (m_owner && m_owner->GetRumbleSlot() >= 0) {
            qv_Control_RequestRumble(m_owner->GetRumbleSlot(), false, kQvWreckRumbleStrength, kQvWreckRumbleSeconds,
                                     qv_Time_GetGameTime());
        }
        if (!a && m_pursuitCredit && !networked) {
            // left out(game/ai): first, a computer driver's pursuit target that is the local human: the
            // drivers' text names the target and no AI text says when a driver takes one, so none has.
            CVehicle* recent = m_impactDetails.attackerVehicle;
            if (recent && recent->GetPlayerKind() == kVehiclePlayer_LocalHuman) a = recent;
        }
        if (a && a != this && a->IsHumanDriven()) {
            const bool localAttacker = a->GetPlayerKind() == kVehiclePlayer_LocalHuman;
            if (localAttacker && race) {
                race->NoteWreckTimeline(kQvTimelineKill);
                stolen = race->StealCar(m_name.c_str());
                race->RecordGameStat(kQvKillStat);
            }
            // A computer victim's driver comes out of its special state, as after a repair.
            if (IAIVehicleDriver* driver = ComputerDriver()) driver->ResetSpecialState();
            if (localAttacker && race) race->PlayAnnouncerCue("wreckedOne");
            if (stolen && race && race->GetVehicleCount() > 0) {
                const std::u16string name = VehicleText_Localise(("FE_VEHICLE_" + m_name + "_UCASE").c_str());
                if (IVehicleOwner* first = OwnerOf(race->GetVehicle(0))) {
                    first->Announce(VehicleText_Substitute(VehicleText_Localise(kQvCarStolenText), name), kQvCarStolenAnnouncement);
                }
                race->PlayAnnouncerCue("stolenCar");
            }
            IVehicleOwner* waster = a->GetOwner();
            if (!networked && waster) waster->AnnounceBonus(kQvWastedThemText, stolen ? kQvNoBonusKind : kQvWastedBonusKind);
            const float credits = race ? race->GetBalancingField(kQvWastingTable, "credits") : 0.0f;
            const int reward = static_cast<int>(credits * m_creditValue);
            if (reward > 0 && waster) awarded = waster->AwardCredits(reward);
            time = (race ? race->GetBalancingField(kQvWastingTable, "time") : 0.0f) * m_creditValue;
        }
        if (GetPlayerKind() == kVehiclePlayer_LocalHuman && race) {
            race->PlayAnnouncerCue(a && a->GetPlayerKind() == kVehiclePlayer_Police ? "police_brutality" : "epic_fail");
        }
        if (m_owner) {
            m_owner->RecordWreckStatistics(OwnerOf(a), awarded, time);
            m_owner->AnnounceWreck(OwnerOf(a));
        }
    }
    // The wreck sound: the crash sounds' "Wasted" category, its explosion (heard only while the race runs
    // live).
    CrashSounds_PlayAtLump(&structure.crashSounds, 0.0f, kQvWastedSoundCategory, kQvWastedSoundExploding,
                           GetVehicleLump(), 1.0f, 1.0f);
    if (!playingBack) SpawnWreckExplosion(stolen);
    // The blast is heard on every machine.
    qv_AudioEmitter_PlayByName(&m_emitter, "explosion_huge", -1);
}
