#include "game/race/CGameRaceCommand.h"
#include "game/race/RaceAudio.h"
#include "game/peds/ped/CPedManager.h"
#include "game/profile/CGameStats.h"

#include <string>

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/input/qv_InputState.h"
#include "engine/network/qv_NetworkLua.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/grip/CameraTypes.h"
#include "game/levels/picker/InGamePicker.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/core/settings/GameSetupData.h"
#include "game/race/CGameRace.h"
#include "game/race/RaceResults.h"
#include "game/race/states/RaceStates.h"
#include "game/race/rules/CGameRules.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/object/CarCullingManager.h"
#include "game/vehicles/car/VehicleFlags.h"

const QV::LuaClassMethod<CGameRaceCommand> CGameRaceCommand::kLuaMethods[] = {
    {"Pause", &CGameRaceCommand::Pause},
    {"Cheat", &CGameRaceCommand::Cheat},
    {"Resume", &CGameRaceCommand::Resume},
    {"Recover", &CGameRaceCommand::Recover},
    {"Restart", &CGameRaceCommand::Restart},
    {"End", &CGameRaceCommand::End},
    {"ReturnToLobby", &CGameRaceCommand::ReturnToLobby},
    {"CollectResults", &CGameRaceCommand::CollectResults},
    {"GetGraphTotup", &CGameRaceCommand::GetGraphTotup},
    {"EnterPostRace", &CGameRaceCommand::EnterPostRace},
    {"EnterActionReplay", &CGameRaceCommand::EnterActionReplay},
    {"Test", &CGameRaceCommand::Test},
    {"GetStatusPaneLayoutName", &CGameRaceCommand::GetStatusPaneLayoutName},
    {"GetIsHudElementHidden", &CGameRaceCommand::GetIsHudElementHidden},
    {"ToggleActionReplay", &CGameRaceCommand::ToggleActionReplay},
    {"RepairUntilNotWasted", &CGameRaceCommand::RepairUntilNotWasted},
    {"IsWasted", &CGameRaceCommand::IsWasted},
    {"EligibleForRecovery", &CGameRaceCommand::EligibleForRecovery},
    {"StartPis", &CGameRaceCommand::StartPis},
    {"EndPis", &CGameRaceCommand::EndPis},
    {"announcer_say", &CGameRaceCommand::AnnouncerSay},
    {"announcer_queue", &CGameRaceCommand::AnnouncerQueue},
    {"SetupCarsForWrecksGallery", &CGameRaceCommand::SetupCarsForWrecksGallery},
    {"GetVehicleForPlayerHudHandler", &CGameRaceCommand::GetVehicleForPlayerHudHandler},
    {"GetTypeOfObjectUnderScreenPosition", &CGameRaceCommand::GetTypeOfObjectUnderScreenPosition},
    {"SetCameraPositionOnHoveredLump", &CGameRaceCommand::SetCameraPositionOnHoveredLump},
    {"SetCameraLookAtOnHoveredLump", &CGameRaceCommand::SetCameraLookAtOnHoveredLump},
    {"ToggleMouseCameraUnlocked", &CGameRaceCommand::ToggleMouseCameraUnlocked},
    {"IsMouseCameraUnlocked", &CGameRaceCommand::IsMouseCameraUnlocked},
    {"SetPauseActionReplay", &CGameRaceCommand::SetPauseActionReplay},
    {"GetTimer", &CGameRaceCommand::GetTimer},
    {"EmergencyExit", &CGameRaceCommand::EmergencyExit},
    {"SetPickerVisibility", &CGameRaceCommand::SetPickerVisibility},
    {"NextCameraTarget", &CGameRaceCommand::NextCameraTarget},
    {"SetOriginalCameraTarget", &CGameRaceCommand::SetOriginalCameraTarget},
    {"IsActionReplayAvailable", &CGameRaceCommand::IsActionReplayAvailable},
    {"EnableTestCheckpointsDynamics", &CGameRaceCommand::EnableTestCheckpointsDynamics},
    {nullptr, nullptr},
};

namespace {

// The vehicle's state flags the wasted and recovery questions read.
constexpr std::uint16_t kQvKeepRepairingFlag = kVehicleFlag_RepairUntilNotWasted;
constexpr std::uint16_t kQvNeverWastedFlag = kVehicleFlag_Immortal;
constexpr std::uint16_t kQvRecoverableAnywayFlag = kVehicleFlag_UnderWater;       // sunk: always recoverable
constexpr std::uint16_t kQvRecoverableAnywayVeto = kVehicleFlag_UnderwaterAbility;  // ... unless it may dive

bool IsVehicleWasted(const CVehicle* vehicle) {
    return vehicle && vehicle->GetOverallDamage() >= 1.0f && !vehicle->HasFlag(kQvNeverWastedFlag);
}

// The menus follow controller changes again (on) or not (off).
void SetIgnoreControllerChanges(bool on) { CGameRace::SetIgnoreControllerChanges(on); }

// left out(ui): the menu system wrapper's pause flag: the menu library's operations 65 and 66 are named and
// nothing says what the flag changes in the menus, so the menus see the race's own phase only.
void SetPauseFlag() {}
void ClearPauseFlag() {}

// The player's network player as the scripts see it ("network_player", holding its two references until
// collected); nil for a player without one.
int PushNetworkPlayer(IStack& stack, const CGamePlayer* player) {
    auto* record = player ? static_cast<QV::NetworkPlayer*>(player->GetNetworkPlayer()) : nullptr;
    if (!record) {
        stack.return_nil();
        return 1;
    }
    qv_NetLua_PushPlayer(static_cast<QV::CLuaStack&>(stack).getState(), record);
    return 1;
}

}  // namespace

// ---- Helpers -----------------------------------------------------------------------------------------------------

CGamePlayer* CGameRaceCommand::PlayerAt(std::uint32_t index) const {
    const CGamePlayerManager* players = m_race.GetPlayerManager();
    if (!players || index == 0 || index > players->GetAllPlayers().size()) return nullptr;
    return players->GetAllPlayers()[index - 1];
}

std::uint32_t CGameRaceCommand::OptionalIndex(IStack& stack) {
    qvU32 index = 1;
    if (stack.size() != 0) stack.get_qvU32(index);
    return index;
}

CGameCameraGrip& CGameRaceCommand::ViewGrip(IStack& stack) const {
    const std::uint32_t view = OptionalIndex(stack);
    CGameCameraGrip* grip = view == 0 ? nullptr : m_race.GetCameraGrip(static_cast<int>(view - 1));
    // The commands need an existing view; a script that names another gets told instead of a crash.
    if (!grip) stack.error("RaceCommands: no camera view %d", static_cast<int>(view));
    return *grip;
}

// ---- Phases --------------------------------------------------------------------------------------------------

int CGameRaceCommand::Pause(IStack& /*stack*/) {
    SetPauseFlag();
    SetIgnoreControllerChanges(false);
    m_race.FeedEvent(RaceEvent_Pause);
    return 0;
}

int CGameRaceCommand::Cheat(IStack& /*stack*/) { return 0; }

int CGameRaceCommand::Resume(IStack& /*stack*/) {
    ClearPauseFlag();
    SetIgnoreControllerChanges(true);
    m_race.FeedEvent(RaceEvent_Resume);
    return 0;
}

int CGameRaceCommand::Recover(IStack& stack) {
    qvU32 index = 0;
    stack.get_qvU32(index);
    CGamePlayer* player = PlayerAt(index);
    if (CVehicle* vehicle = player ? player->GetVehicle() : nullptr) vehicle->GetRecoveryController().RequestRecovery();
    return 0;
}

int CGameRaceCommand::Restart(IStack& /*stack*/) {
    ClearPauseFlag();
    SetIgnoreControllerChanges(true);
    // A network race never restarts: it goes on.
    if (m_race.IsInNetworkSession()) {
        m_race.FeedEvent(RaceEvent_Resume);
    } else {
        m_race.RequestRestart();
    }
    return 0;
}

int CGameRaceCommand::End(IStack& /*stack*/) {
    SetPauseFlag();
    SetIgnoreControllerChanges(false);
    m_race.RequestQuit();
    return 0;
}

int CGameRaceCommand::ReturnToLobby(IStack& /*stack*/) {
    SetPauseFlag();
    SetIgnoreControllerChanges(false);
    m_race.RequestReturnToLobby();
    return 0;
}

int CGameRaceCommand::CollectResults(IStack& stack) {
    CollectRaceResults(m_race, static_cast<QV::CLuaStack&>(stack).getState());
    return 0;
}

int CGameRaceCommand::GetGraphTotup(IStack& stack) {
    qvS32 width = 0, height = 0;
    stack.get_qvS32(width).get_qvS32(height);
    // A minimal race shows no results screen, and its graph has nothing the player earned.
    if (m_race.IsMinimal()) return 0;
    // The graph's full height of kills is the race's pedestrian count.
    CPedManager* peds = m_race.GetPedManager();
    const std::int32_t pedTotal = peds ? static_cast<std::int32_t>(peds->GetPeds().size()) : 0;
    CGameStats* stats = GameStats_Get();
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    return stats && stats->PushGraphTotup(L, width, height, pedTotal) ? 1 : 0;
}

int CGameRaceCommand::EnterPostRace(IStack& /*stack*/) {
    m_race.EnterPostRace();
    return 0;
}

int CGameRaceCommand::EnterActionReplay(IStack& /*stack*/) {
    // left out(game/audio): the game audio's action-replay mode (CGameAudio::EnterActionReplay): the game
    // audio's description names it and says nothing of what it does; the replay's own sound starts and
    // stops with the replay control.
    m_race.FeedEvent(RaceEvent_EnterActionReplay);
    return 0;
}

int CGameRaceCommand::Test(IStack& /*stack*/) {
    m_race.FeedEvent(RaceEvent_RaceFinished);
    return 0;
}

int CGameRaceCommand::StartPis(IStack& /*stack*/) {
    SetPauseFlag();
    SetIgnoreControllerChanges(false);
    m_race.FeedEvent(RaceEvent_TogglePIS);
    return 0;
}

int CGameRaceCommand::EndPis(IStack& /*stack*/) {
    ClearPauseFlag();
    SetIgnoreControllerChanges(true);
    m_race.FeedEvent(RaceEvent_TogglePIS);
    return 0;
}

int CGameRaceCommand::SetPauseActionReplay(IStack& stack) {
    bool paused = false;
    stack.get_qvBool(paused);
    m_race.FeedEvent(paused ? RaceEvent_PauseActionReplay : RaceEvent_ResumeActionReplay);
    return 0;
}

int CGameRaceCommand::EmergencyExit(IStack& stack) {
    qvS32 code = 1;
    bool flag = true;
    if (stack.size() == 2) stack.get_qvS32(code).get_qvBool(flag);
    stack.clear();
    m_race.EmergencyExit(code, flag, u"", u"");
    return 0;
}

// ---- The rules' HUD answers -------------------------------------------------------------------------------------

int CGameRaceCommand::GetStatusPaneLayoutName(IStack& stack) {
    std::string name = kDefaultStatusPaneLayout;
    if (CGameRules* rules = m_race.GetRules()) rules->GetStatusPaneLayoutName(&name);
    stack.push_qvString(name);
    return 1;
}

int CGameRaceCommand::GetIsHudElementHidden(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    CGameRules* rules = m_race.GetRules();
    stack.push_qvBool(rules && rules->IsHudElementHidden(name.c_str()));
    return 1;
}

int CGameRaceCommand::GetTimer(IStack& stack) {
    CGameRules* rules = m_race.GetRules();
    stack.push_qvS32(rules ? rules->GetTimerMs() : 0);
    return 1;
}

// ---- Action replay -------------------------------------------------------------------------------------------

int CGameRaceCommand::ToggleActionReplay(IStack& /*stack*/) {
    if (qvGameAudioSetup* audio = qv_GameAudioSetup_Get()) audio->PlaySoundByName("ar_openclose");
    m_race.SetActionReplayToggleRequest(true);
    return 0;
}

int CGameRaceCommand::IsActionReplayAvailable(IStack& stack) {
    stack.push_qvBool(m_race.IsActionReplayAvailable());
    return 1;
}

// ---- Vehicles ------------------------------------------------------------------------------------------------

int CGameRaceCommand::RepairUntilNotWasted(IStack& stack) {
    CGamePlayer* player = PlayerAt(OptionalIndex(stack));
    CVehicle* vehicle = player ? player->GetVehicle() : nullptr;
    if (IsVehicleWasted(vehicle)) vehicle->SetFlag(kQvKeepRepairingFlag, true);
    return 0;
}

int CGameRaceCommand::IsWasted(IStack& stack) {
    CGamePlayer* player = PlayerAt(OptionalIndex(stack));
    stack.push_qvBool(IsVehicleWasted(player ? player->GetVehicle() : nullptr));
    return 1;
}

int CGameRaceCommand::EligibleForRecovery(IStack& stack) {
    qvU32 index = 1;
    bool check = true;
    if (stack.size() != 0) stack.get_qvU32(index).get_qvBool(check);
    CGamePlayer* player = PlayerAt(index);
    const CVehicle* vehicle = player ? player->GetVehicle() : nullptr;
    bool eligible = false;
    if (vehicle) {
        eligible = vehicle->CanRecover(check) ||
                   (vehicle->HasFlag(kQvRecoverableAnywayFlag) && !vehicle->HasFlag(kQvRecoverableAnywayVeto));
    }
    stack.push_qvBool(eligible);
    return 1;
}

int CGameRaceCommand::SetupCarsForWrecksGallery(IStack& /*stack*/) {
    // Every racing vehicle at full detail, its collision budget applied, for the gallery's close looks.
    if (CarCullingManager* culling = m_race.GetCarCulling()) culling->SetUpWrecksGallery();
    // left out(game/vehicles): the objects attached to each part losing bit 0 of their flags: the vehicles'
    // descriptions name the bit and nothing that reads it, and a part's attached object keeps no flags.
    if (const CGamePlayerManager* players = m_race.GetPlayerManager()) {
        for (CGamePlayer* player : players->GetRacers()) {
            if (CVehicle* vehicle = player->GetVehicle()) vehicle->ResetSkids();
        }
    }
    return 0;
}

int CGameRaceCommand::GetVehicleForPlayerHudHandler(IStack& stack) {
    qvU32 handler = 0;
    stack.get_qvU32(handler);
    const CGamePlayerManager* players = m_race.GetPlayerManager();
    const IInGameHud* hud = m_race.GetHud();
    if (!players || !hud) return 0;
    for (CGamePlayer* player : players->GetHumans()) {
        if (!player || player->GetKind() != kQvSlotHuman) continue;
        if (static_cast<qvU32>(hud->GetHudIndex(player)) != handler) continue;
        CVehicle::PushOrNil(stack, player->GetVehicle());
        return 1;
    }
    return 0;
}

int CGameRaceCommand::EnableTestCheckpointsDynamics(IStack& stack) {
    bool enabled = false;
    stack.get_qvBool(enabled);
    if (const CGamePlayerManager* players = m_race.GetPlayerManager()) {
        for (CGamePlayer* player : players->GetRacers()) player->SetCheckpointProgressEnabled(enabled);
    }
    return 0;
}

// ---- Announcements -------------------------------------------------------------------------------------------

int CGameRaceCommand::Announce(IStack& stack, bool interrupt) {
    std::string name;
    if (stack.size() != 0 && stack.type(1) == LUA_TSTRING) {
        stack.get_textAsString(name);
        if (interrupt && stack.size() != 0 && stack.type(1) == LUA_TNUMBER) {
            float unused = 0.0f;
            stack.get_qvScalar(unused);
        }
    }
    // A name the announcements do not hold plays nothing; "announcer_say" still stops what was said.
    if (IRaceAudio* audio = Race_GetAudio()) audio->AnnouncerSay(name.empty() ? nullptr : name.c_str(), interrupt ? 0 : 1, -1);
    stack.clear();
    return 0;
}

int CGameRaceCommand::AnnouncerSay(IStack& stack) { return Announce(stack, true); }
int CGameRaceCommand::AnnouncerQueue(IStack& stack) { return Announce(stack, false); }

// ---- Picker and mouse camera ---------------------------------------------------------------------------------

int CGameRaceCommand::GetTypeOfObjectUnderScreenPosition(IStack& stack) {
    qvS32 x = 0, y = 0;
    const int given = stack.size();
    if (given == 3) {
        qvS32 unused = 0;
        stack.get_qvS32(x).get_qvS32(y).get_qvS32(unused);
    } else if (given == 0) {
        qvInputState& input = qv_Input_State();
        if (input.mouse) {
            x = input.mouse->positionX;
            y = input.mouse->positionY;
        }
        // The click is this call's: a second look in the same frame sees none.
        input.mouseState.clickPending = false;
    }
    stack.clear();
    // The picker's type code of the object at (x, y) (a "mouse_raycast_result" value).
    InGamePicker* picker = m_race.GetPicker();
    stack.push_qvS32(picker ? picker->Pick(static_cast<float>(x), static_cast<float>(y)) : kPickEmpty);
    return 1;
}

int CGameRaceCommand::SetCameraPositionOnHoveredLump(IStack& stack) {
    CGameCameraGrip& grip = ViewGrip(stack);
    // The picker's hovered lump and point; nothing when nothing is hovered.
    QV::Lump* lump = nullptr;
    qvV3 point{};
    if (InGamePicker* picker = m_race.GetPicker()) picker->GetPickResult(&lump, &point);
    if (lump) grip.SetPositionOnLump(lump, point);
    return 0;
}

int CGameRaceCommand::SetCameraLookAtOnHoveredLump(IStack& stack) {
    CGameCameraGrip& grip = ViewGrip(stack);
    // The picker's hovered lump and point; nothing when nothing is hovered.
    QV::Lump* lump = nullptr;
    qvV3 point{};
    if (InGamePicker* picker = m_race.GetPicker()) picker->GetPickResult(&lump, &point);
    if (lump) grip.SetLookAtOnLump(lump, point);
    return 0;
}

int CGameRaceCommand::ToggleMouseCameraUnlocked(IStack& stack) {
    ViewGrip(stack).ToggleMouseUnlocked();
    return 0;
}

int CGameRaceCommand::IsMouseCameraUnlocked(IStack& stack) {
    const int unlocked = ViewGrip(stack).IsMouseUnlocked();
    stack.push_qvS32(unlocked ? 1 : 0);
    return 1;
}

int CGameRaceCommand::SetPickerVisibility(IStack& stack) {
    bool visible = false;
    stack.get_qvBool(visible);
    m_race.SetPickerVisible(visible);
    return 0;
}

// ---- Camera targets --------------------------------------------------------------------------------------------

int CGameRaceCommand::NextCameraTarget(IStack& stack) {
    bool forward = false;
    stack.get_qvBool(forward);
    CGamePlayer* chosen = m_race.MoveCameraTarget(forward);
    return PushNetworkPlayer(stack, chosen);
}

int CGameRaceCommand::SetOriginalCameraTarget(IStack& stack) {
    CGamePlayer* home = m_race.MoveCameraToHomeTarget();
    if (!home) {
        stack.return_nil();
        return 1;
    }
    return PushNetworkPlayer(stack, home);
}
