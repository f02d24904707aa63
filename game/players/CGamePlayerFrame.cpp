// CGamePlayer: the frame's work (the update, the distance statistic, the count-down, the toggles, rumble).
#include "game/players/CGamePlayer.h"

#include "game/powerups/deploy/CPowerupDeployer.h"
#include "game/players/PlayerAnnouncer.h"

#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/input/qv_ControlRumble.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/CheckpointSet.h"
#include "game/players/PlayerAnnouncer.h"
#include "game/players/PlayerCredits.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedType.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/profile/CGameStats.h"
#include "game/players/PlayerServices.h"
#include "game/powerups/deploy/CPowerupDeployer.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// Metres per second to kilometres in a millisecond of the frame: to miles an hour, to kilometres an hour,
// to kilometres a second, then the frame's share (kept as these factors, in this order).
constexpr float kQvMetresPerSecondToMph = 2.23694f;
constexpr float kQvMilesToKilometres = 1.609344f;
constexpr float kQvPerHourToPerSecond = 0.00027777778f;
constexpr float kQvMillisecondsToSeconds = 0.001f;
// The statistic of the distance driven, counted in half kilometres.
constexpr int kQvTravelledDistanceStat = 3;
// The count-down's last second, and its game event.
constexpr std::int32_t kQvCountDownLastSecondMs = 1000;
constexpr int kQvCountDownFinishedEvent = 7;
// Rumble: the force that makes full strength is 8; below 0.3 an impact does not rumble; a short kick.
constexpr float kQvRumblePerForce = 0.125f;
constexpr float kQvRumbleThreshold = 0.3f;
constexpr float kQvRumbleSeconds = 0.04f;

// The action replay plays its recording backwards (a rewind).
bool ClockRunsBackwards() {
    const QV::IReplayClock* replay = qv_Time_GetReplayClock();
    return replay && replay->IsPlayingBack() && replay->GetPlaybackSpeed() < 0.0f;
}

const std::uint32_t& CountDownKey() {
    static const std::uint32_t key = RecordedProperties_Key("count_down_time");
    return key;
}

}  // namespace

void CGamePlayer::Update() {
    AwardPendingImpact();
    UpdateDelayedBonuses();
    if (m_repairMessageBlockTimer >= 0.0f) m_repairMessageBlockTimer -= static_cast<float>(qv_Time_GetFrameDeltaMs());
    // The repair costs the damage jobs charged since the last frame were paid already: now they are shown.
    for (const std::int32_t cost : m_repairCosts.Take()) AnnounceCost(kCostRepair, cost);
    RunDistanceStat();
    // The kills since the last frame become their kill events.
    for (CPed* ped : m_killedPeds) {
        const CPedTypeDefinition* definition = ped->GetType().GetDefinition();
        const KillAward award = MakeKillAward(definition ? definition->CreditsForKill : 0.0f);
        PushPedKillEvent(ped, &award);
    }
    m_killedPeds.clear();
    m_recentBonuses.Update();
    m_pendingBonuses.Update();
}

void CGamePlayer::RecordStat(int stat, int amount) {
    if (CGameStats* stats = GameStats_Get()) stats->RecordStat(stat, amount);
}

void CGamePlayer::RunDistanceStat() {
    if (!IsLocalHuman() || !m_vehicle) return;
    const qvDynSimpleObject* body = m_vehicle->GetBody();
    if (!body) return;
    const float speed = qv_V3_Length(body->velocity);
    const float frameSeconds = static_cast<float>(qv_Time_GetFrameDeltaMs()) * kQvMillisecondsToSeconds;
    const float kilometres = speed * kQvMetresPerSecondToMph * kQvMilesToKilometres * kQvPerHourToPerSecond * frameSeconds;
    if (ClockRunsBackwards()) {
        m_distanceDriven -= kilometres;
        return;
    }
    m_distanceDriven += kilometres;
    const float doubled = m_distanceDriven * 2.0f;
    const float fraction = doubled - std::floor(doubled);
    if (fraction > 0.5f && !m_halfKilometreLatch) {
        m_halfKilometreLatch = true;
        if (CGameStats* stats = GameStats_Get()) stats->RecordStat(kQvTravelledDistanceStat, 1);
    } else if (fraction < 0.5f) {
        m_halfKilometreLatch = false;
    }
}

void CGamePlayer::CountDownUpdate() {
    const RecordedPropertyEntry* entry = m_rulesState.GetProperties().Find(CountDownKey());
    if (!entry) return;
    const std::int32_t end = entry->value.getS32();
    if (end == 0) return;
    const std::int32_t remaining = end - qv_Time_GetMechanicsMs();
    IPlayerAnnouncer* announcer = IsLocalHuman() ? Players_GetAnnouncer() : nullptr;
    if (remaining < 0) {
        if (announcer) announcer->SetCountDown(*this, -1, kQvRaceCountDownKind);
        RecordedProperties_Erase(m_rulesState.GetProperties(), CountDownKey());
        return;
    }
    if (announcer) announcer->SetCountDown(*this, remaining / 1000, kQvRaceCountDownKind);
    // The event goes once: in the one step that carries the count-down into its last second. This runs
    // once per mechanics step, so the window is a step long: a frame can be shorter than a step (a
    // network race runs none, one or several steps in a frame), and a window of a frame's length could
    // fall between two steps and the race never start.
    const std::int32_t stepMs = qv_Time_GetMechanicsStepMs();
    if (remaining <= kQvCountDownLastSecondMs && remaining > kQvCountDownLastSecondMs - stepMs) {
        if (IVehicleRace* race = Vehicles_GetRace()) {
            race->PushPlayerGameEvent(kQvCountDownFinishedEvent, this);
            if (m_vehicle && race->GetTutorialVehicle() == m_vehicle.get()) {
                race->QueueTutorialEvent(kQvCountDownFinishedEvent, m_vehicle.get());
            }
        }
    }
}

int CGamePlayer::UpdateCheckpointProgress() {
    CountDownUpdate();
    if (!m_alive || !m_checkpointProgressEnabled) return -1;
    const CGameTrack* track = CGameTrack::GetCurrent();
    qvV3 position{};
    if (!track || !m_vehicle || !GetVehiclePosition(&position)) return -1;
    CheckpointProgress& progress = m_vehicle->GetCheckpointProgress();
    // A vehicle placed again (the grid, a respawn, a loaded state) jumped there: that move crosses nothing.
    // A repair where it stands (a repair pick-up, a wreck put right) is no jump: a car repaired in the step
    // it drove through a gate lost that gate, and its driver went back the wrong way round for it.
    if (m_vehicle->TakeJumped()) progress.hasPosition = false;
    return CheckpointSet_UpdateProgress(*track, position, progress);
}

void CGamePlayer::HandleToggles() {
    const int slot = m_setup.localOrder;
    m_watched.SetDevice(slot);
    m_watched.Poll();
    // Neither toggle acts while a recording plays back.
    if (qv_Time_IsReplayPlaying() || !IsLocalHuman()) return;
    auto* deployer = m_vehicle ? dynamic_cast<CPowerupDeployer*>(m_vehicle->GetDeployMarker()) : nullptr;
    if (deployer) {
        if (const QV::Lump* lump = m_vehicle->GetVehicleLump()) {
            qvM34 world{};
            lump->GetWorldMatrix(&world);
            const IVehicleRace* race = Vehicles_GetRace();
            deployer->UpdateMarker(nullptr, {world.m[3][0], world.m[3][1], world.m[3][2]}, race ? race->GetWorldRoot() : nullptr);
        }
    }
    const bool modifierHeld = qv_Control_IsActionDown(m_modifierAction, slot) != 0;
    if (modifierHeld) return;
    if (deployer && m_watched.IsPressed(WatchedActions::kDeployPowerupMode)) deployer->CycleMode(GamePlayer_GetLocalIndex(this));
    if (m_watched.IsPressed(WatchedActions::kMapToggle) && !IsMapHidden()) {
        if (IPlayerAnnouncer* announcer = Players_GetAnnouncer()) announcer->ToggleMap(*this);
    }
    if (m_watched.IsPressed(WatchedActions::kMinimapMugcamToggle)) {
        const int screen = GamePlayer_GetLocalIndex(this);
        if (screen > 0) {
            const SettingKey mugcam = Players_IndexedSettingKey("mugcam_visibility_toggle", screen);
            GameSetup_WriteBool(mugcam, !GameSetup_ReadBool(mugcam));
            GameSetup_WriteBool(Players_IndexedSettingKey("minimap_container_invalidate", screen), true);
        }
    }
}

float GamePlayer_RumbleStrength(float force) {
    const float strength = std::min(force * kQvRumblePerForce, 1.0f);
    return strength < 1.0f && strength <= kQvRumbleThreshold ? 0.0f : strength;
}

void CGamePlayer::RumbleOnImpact(float force) {
    const int slot = GetRumbleSlot();
    if (slot < 0 || qv_Time_IsReplayPlaying()) return;
    const float strength = GamePlayer_RumbleStrength(force);
    if (strength > 0.0f) qv_Control_RequestRumble(slot, false, strength, kQvRumbleSeconds, qv_Time_GetFrameTime());
}
