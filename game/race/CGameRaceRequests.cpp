// The race as the current race: its requests (quit, restart, return to the lobby, the emergency exit), the
// frame-clock freeze, the queries of its phase, the parameter-change recorders, the collectibles' pick-ups,
// the name keys of the scripts and the first player the lower libraries ask for.
#include "game/race/CGameRaceRequests.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "engine/graphics/device/qv_FrameCapture.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/time/qv_Time.h"
#include "game/core/CGameUI.h"
#include "game/levels/picker/InGamePicker.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/RaceAudio.h"
#include "game/race/RaceSessionLog.h"
#include "game/race/collectibles/CRaceCollectibles.h"
#include "game/rules/balancing/GameCareerNode.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {


}  // namespace

// ---- Requests ----------------------------------------------------------------------------------------------

void CGameRaceRequests::RequestQuit() {
    m_exitSelector = false;
    m_pendingPhaseChange.store(RaceEvent_Quit, std::memory_order_relaxed);
}

void CGameRaceRequests::RequestReturnToLobby() { m_pendingPhaseChange.store(RaceEvent_ReturnToLobby, std::memory_order_relaxed); }

std::uint16_t CGameRaceRequests::RequestRestart() {
    std::int16_t expected = kRaceNoPendingChange;
    if (!m_pendingPhaseChange.compare_exchange_strong(expected, RaceEvent_Restart, std::memory_order_relaxed))
        return kRaceRequestRefused;
    return RaceEvent_Restart;
}

void CGameRaceRequests::QuitRace() {
    ReleaseFrameClockFreeze();
    FeedEvent(RaceEvent_Quit);
}

void CGameRaceRequests::RestartRace() {
    ReleaseFrameClockFreeze();
    FeedEvent(RaceEvent_Restart);
}

void CGameRaceRequests::EnterPostRace() {
    // Every listed player's vehicle re-applies the player's paint job.
    if (m_playerManager) {
        for (CGamePlayer* player : m_playerManager->GetRacers()) {
            if (CVehicle* vehicle = player->GetVehicle()) vehicle->ApplySkin(player->GetSetup().paintJob);
        }
    }
    if (IRaceAudio* audio = Race_GetAudio(); audio && !m_networkSession) audio->PauseRaceSounds();
    FeedEvent(RaceEvent_EnterPostRace);
}

void CGameRaceRequests::EmergencyExit(std::int32_t code, bool flag, const char16_t* title, const char16_t* body) {
    char line[48];
    std::snprintf(line, sizeof line, "EmergencyExit %" PRId32, code);
    RaceSessionLog(line, false);
    CGameUI* ui = GameUI_Get();
    QV::CLua* lua = ui ? ui->GetLuaContext() : nullptr;
    if (!lua) return;
    std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
    QV::CLuaStack stack(lua->GetLuaState());
    stack.push_qvS32(code).push_qvBool(flag).push_wideText(title ? title : u"").push_wideText(body ? body : u"");
    stack.callModuleFunction(kQvRaceCallBacksModule, "emergency_exit");
    stack.clear();
}

void CGameRaceRequests::HoldFrameClockFreeze(float frozenTime) {
    if (m_freezeCount.fetch_add(1, std::memory_order_relaxed) == 0) {
        m_frozenTime.store(frozenTime, std::memory_order_relaxed);
        qv_Time_FreezeFrameClock();
    }
}

void CGameRaceRequests::ReleaseFrameClockFreeze() {
    std::int32_t count = m_freezeCount.load(std::memory_order_relaxed);
    while (count > 0 && !m_freezeCount.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {
    }
    if (count != 1) return;
    qv_Time_UnfreezeFrameClock();
    m_frozenTime.store(0.0f, std::memory_order_relaxed);
}

// ---- Queries -----------------------------------------------------------------------------------------------

bool CGameRaceRequests::IsPaused() const {
    const std::uint16_t state = m_fsm.GetState();
    return state == RaceState_PausedActionReplay || state == RaceState_Paused || state == RaceState_PIS;
}

bool CGameRaceRequests::IsSettingUp() const {
    const std::uint16_t state = m_fsm.GetState();
    return state == RaceState_SetupOnce || state == RaceState_SetupEveryTime;
}

bool CGameRaceRequests::IsRacingStarted() const {
    return m_fsm.GetState() == RaceState_InProgress && m_raceStarted.load(std::memory_order_relaxed);
}

bool CGameRaceRequests::IsCareerRace() const {
    if (m_networkSession) return false;
    return Game_GetCurrentCareerNode() == 1;
}

IParameterChangeRecorder* CGameRaceRequests::GetTopParameterChangeRecorder() const {
    return m_recorders.empty() ? nullptr : m_recorders.back();
}

void CGameRaceRequests::PushParameterChangeRecorder(IParameterChangeRecorder* recorder) {
    if (recorder) {
        m_recorders.push_back(recorder);
    } else {
        m_recorders.clear();
    }
}

CGameCameraGrip* CGameRaceRequests::GetCameraGrip(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_grips.size()) return nullptr;
    return m_grips[static_cast<std::size_t>(index)].get();
}

std::uint32_t CGameRaceRequests::KeyFromName(const char* name) {
    if (!name || !*name) return 0;
    return qv_CRC32(0, name, std::strlen(name));
}

std::uint32_t CGameRaceRequests::KeyFromLuaValue(IStack& stack, int argument) {
    double number = 0.0;
    // A numeric text stays a name: only a number proper is a key.
    constexpr int kQvLuaNumberType = 3;  // LUA_TNUMBER
    if (stack.type(argument + 1) == kQvLuaNumberType && stack.tryGet_qvDouble(argument, &number)) {
        // Script numbers saturate: an out-of-range conversion would be undefined.
        if (!(number == number)) return 0;
        if (number <= -2147483648.0) return 0x80000000u;
        if (number >= 4294967295.0) return 0xFFFFFFFFu;
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(number));
    }
    const char* text = nullptr;
    if (stack.tryGet_qvText(argument, &text)) return KeyFromName(text);
    return 0;
}

void CGameRaceRequests::SetPickerVisible(bool visible) {
    if (!m_picker) return;
    if (visible) {
        // The picker shows only over a HUD on show (never over the pause menu or a hidden HUD).
        if (m_hud && m_hud->IsHudActive()) m_picker->ShowPlaceholder();
    } else {
        m_picker->HidePlaceholder();
        m_picker->ClearHit();
    }
}

void CGameRaceRequests::SetHudCapture(bool /*on*/) {
    // left out(game/hud): the HUD state object takes the flag and a capture handle is held while it is on:
    // nothing reads the HUD state's capture flag, and nothing describes the capture source the handle
    // would come from.
}

void CGameRaceRequests::SetGameClock(std::int32_t timeMs) {
    // The mechanics clock takes whole steps: the time is rounded up to one.
    qv_Physics_SetMechanicsTime(timeMs);
}

void CGameRaceRequests::SetRaceStarted(bool on) {
    m_raceStarted.store(on, std::memory_order_relaxed);
    qv_Graphics_SetUnseenFramesSkippable(on);
}

bool CGameRaceRequests::ShouldSuppressPickup(std::unique_ptr<PickupCreationRecord>& record) {
    if (!m_collectibles) return false;
    return m_collectibles->ShouldSuppressPickup(record, CRaceCollectibles::CurrentContext(IsMinimal(), GetFirstPlayer()));
}

void CGameRaceRequests::OnCollectiblePicked(const std::string& name, CGamePlayer& player) {
    if (m_collectibles) m_collectibles->OnCollectiblePicked(name, player.GetProfile());
}

// ---- The first players ---------------------------------------------------------------------------------------

CGamePlayer* CGameRaceRequests::GetFirstPlayer() const {
    return m_playerManager && !m_playerManager->GetAllPlayers().empty() ? m_playerManager->GetAllPlayers().front() : nullptr;
}

CVehicle* CGameRaceRequests::GetFirstPlayerVehicle() const {
    CGamePlayer* first = GetFirstPlayer();
    return first ? first->GetVehicle() : nullptr;
}

CGamePlayer* CGameRaceRequests::GetFirstLocalHumanOrFirstPlayer() const {
    if (!m_playerManager) return nullptr;
    for (CGamePlayer* player : m_playerManager->GetAllPlayers()) {
        if (player && player->IsLocalHuman()) return player;
    }
    return GetFirstPlayer();
}
