// The application's main loop: start-up, the deferred messages, frame pacing, the game states, the
// platform services and the listener operations; and the loading frame drawn while start-up runs.
#include "game/app/CRustpail.h"
#include "game/app/GameMain.h"
#include "game/debug/automation/CAutoTaskManager.h"
#include "game/debug/automation/ScriptedConsole.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/race/ICurrentRace.h"

#include "engine/content/lump/qv_LumpAnimation.h"
#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"
#include "engine/dynamics/animation/qv_HierarchyAnim.h"
#include "engine/graphics/data/qv_GraphicsFrame.h"
#include "engine/input/qv_ControlState.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/network/qv_DataDist.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/services/metrics/qv_MetricsManager.h"
#include "engine/services/qv_GogSession.h"
#include "engine/services/qv_PlatformService.h"
#include "engine/services/qv_ServicesProvider.h"
#include "engine/system/platform/qv_AppLife.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerInterval.h"
#include "engine/system/time/qv_VirtualClock.h"
#include "engine/content/lump/qv_Viewport.h"
#include "game/cameras/setup/CCameraSetupManager.h"
#include "game/cameras/setup/CLuaCameraSetupPreset.h"
#include "game/core/settings/GameSetupData.h"
#include "game/graphics/CGraphics.h"
#include "game/profile/CGameStats.h"
#include "game/vehicles/vehicle/shared/VehicleText.h"

#include <sched.h>

namespace {

// The millisecond unit of the refresh-rate limiter's division.
constexpr float kQvMillisecondsPerSecond = 1000.0f;
// The statistic that counts the sessions played.
constexpr std::int32_t kQvSessionsStat = 2;

// The services provider's update mask that selects every service.
constexpr int kQvEveryService = -1;
// The frames a leave at exit may take (each flushes and reads the network once).
constexpr int kQvExitLeaveTurns = 10000;
// The emergency exit of a lost connection: its reason and its localised texts.
constexpr std::int32_t kQvConnectionLostExit = 2;
constexpr const char* kQvConnectionLostTitle = "UI_FE_NETWORK_CONNECTION_LOST_TITLE_UCASE";
constexpr const char* kQvConnectionLostBody = "UI_FE_NETWORK_CONNECTION_LOST_BODY_UCASE";


const ICurrentRace* CurrentRace() { return ICurrentRace::Get(); }

// No race, or a race past its set-up phases.
bool RaceIsPastSetUp() {
    const ICurrentRace* race = CurrentRace();
    if (!race) return true;
    // While the race loads, the life-cycle and metrics work waits.
    return !race->IsSettingUp();
}

// Every service, less voice chat in a race made outside a network session: nobody there to talk to.
int PlatformServiceMask() {
    const ICurrentRace* race = CurrentRace();
    const int voice = QV::PlatformDependentServices::VoiceChatService::TypeIndex();
    if (!race || race->IsInNetworkSession() || voice < 0) return kQvEveryService;
    return static_cast<int>(~(1u << (static_cast<unsigned>(voice) & 31u)));
}

}  // namespace

// ---- Main loop -------------------------------------------------------------------------------------------

void CRustpail::StartupStepTable() {
    m_startupBegan = std::chrono::steady_clock::now();
    m_startupWallMs = -1;
    SetLoadingFrameMode(0);
    Sequencer sequencer;
    sequencer.Start(kMainLane, kMainLaneSteps, kLoaderLane, kLoaderLaneSteps, this);
    sequencer.RunMainLane();
    sequencer.Finish();
    // A start-up without loading frames hands the world its page here.
    InstallWorldCachePage();
}

void CRustpail::MainLoop() {
    StartupStepTable();
    qv_System_RecordFrame();
    while (NextMainLoopPass()) {
    }
    // A session still open is left before the game saves and goes; a leave under way gets the frames it
    // needs, within a bound, so that a silent network cannot hold the exit.
    if (m_networkGame && qv_DataDist_GetState() == kQvNetStateInSession) {
        m_networkGame->LeaveSession();
        for (int turns = 0; turns < kQvExitLeaveTurns && m_networkGame->GetNetworkState() == QV::kNetGameLeaving; ++turns)
            m_networkGame->Update(0.0f);
    }
    qv_System_ClearRecording();
    SaveSettings();
}

bool CRustpail::NextMainLoopPass() {
    if (qv_Window_IsClosing() || IsQuitRequested()) return false;
    // The action's index is looked up once: the loop asks on every pass.
    if (m_input && m_quitAction < 0) m_quitAction = m_input->GetActionIndex("QUIT");
    if (m_input && qv_GetControlWrapper()->IsActionPressed(m_quitAction, kQvSlotAny)) {
        RequestQuit();
        return false;
    }
    // Until a front end or a race can be made, a game without a state has nothing left to do.
    if (!m_currentState && !m_stateFactory.makeFrontEnd && !m_stateFactory.makeRace && m_messages.IsEmpty()) {
        qv_Log("Main loop: no game state to run");
        return false;
    }
    RunLoopPass();
    return true;
}

void CRustpail::RunLoopPass() {
    DeliverMessages();
    RunFrameWhenDue();
    // On a virtual clock each pass is one fixed step later (nothing moves it otherwise).
    qv_VirtualClock_Advance();
    UpdatePlatformServices();
    // The metrics manager exists only when something enabled metrics; it waits while a race loads.
    if (QV::Metrics::Manager* metrics = QV::Metrics::Manager::Get(); metrics && RaceIsPastSetUp()) metrics->Update();
}

void CRustpail::DeliverMessages() {
    // Messages posted while these are handled are delivered in this pass too.
    std::int32_t id = 0;
    while (m_messages.Take(&id)) {
        if (!HandleMessage(id) && m_currentState) m_currentState->HandleMessage(id);
    }
}

void CRustpail::RunFrameWhenDue() {
    const std::int32_t now = qv_Time_GetRealTimeMs();
    if (now - m_lastFrameTime < m_frameInterval) {
        sched_yield();
        return;
    }
    if (m_currentState) {
        MarkStreamingComplete();
        // The developer commands a scripted run gives at this frame (QV_SCRIPTED_CONSOLE).
        ScriptedConsole_RunDue(qv_System_GetFrameCount());
        m_currentState->Update();
        if (m_startupWallMs < 0)
            m_startupWallMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                    m_startupBegan).count();
    }
    m_lastFrameTime = now;
}

void CRustpail::UpdatePlatformServices() {
    if (!m_platformServicesRunning) return;
    if (QV::PlatformDependentServices::ServicesProvider* services =
            QV::PlatformDependentServices::ServicesProvider::GetInstance())
        services->UpdateServices(PlatformServiceMask());
    if (!RaceIsPastSetUp()) return;
    if (qvAppLifeManager* life = qvAppLifeManager::GetInstance()) life->Update();
}

// ---- Messages --------------------------------------------------------------------------------------------

namespace {
QV_DEFINE_SETTING_KEY(IsPartyActiveKey, "is_party_active")
}  // namespace

bool CRustpail::HandleMessage(int id) {
    switch (id) {
        case kGameMessageFrontEndFirstRun:
        case kGameMessageFrontEnd:
            DropCurrentState();
            // An automated run has no front end to return to: the game ends after this pass.
            if (m_autoTasks) {
                RequestQuit();
                return true;
            }
            // A scripted run's presses after a race count from the menus' return (QV_SCRIPTED_KEYS).
            if (id == kGameMessageFrontEnd) qv_Window_AnchorScriptedKeys(qv_System_GetFrameCount());
            if (m_stateFactory.makeFrontEnd) {
                m_currentState = m_stateFactory.makeFrontEnd(id == kGameMessageFrontEndFirstRun);
                if (m_currentState) m_currentState->HandleMessage(kGameMessageEnterFrontEnd);
            }
            SetFrameInterval();
            return true;
        case kGameMessageStartRace: {
            const bool minimal = GameSetup_ReadBool(SettingKeys::minimal_level());
            if (m_currentState) {
                DropCurrentState();
                SaveSettings();
                if (GameSetup_ReadBool(SettingKeys::started_new_session())) {
                    if (CGameStats* stats = GameStats_Get()) stats->RecordStat(kQvSessionsStat, 1);
                    GameSetup_WriteBool(SettingKeys::started_new_session(), false);
                }
            }
            // With no state, an automated run's boot-to-game settings make the set-up first; the menus take
            // the new settings in one update pass before the set-up reads them.
            if (!m_currentState && m_autoTasks && m_autoTasks->ApplyGameSettings() && m_setupInfo) {
                if (m_gameUI) m_gameUI->Update(false);
                m_autoTasks->ApplyBootToGame(*m_setupInfo);
            }
            if (m_stateFactory.makeRace) m_currentState = m_stateFactory.makeRace(minimal);
            return true;
        }
        case kGameMessageLeaveSession: {
            // The reset a completed leave posts: the exit that began the leave has run; what is left is
            // the invitation that waited for it.
            if (m_networkGame && m_networkGame->TakeLeaveCompletedReset()) {
                m_networkGame->FollowInvitation();
                return false;
            }
            // A processed invitation: the session left here is left with the leave-reset flag, so that
            // the invited session is joined once the leave is over (at once when there is none).
            const bool invited = m_networkGame && m_networkGame->HasProcessedInvitation();
            if (invited && m_networkGame->IsInNetworkSession()) m_networkGame->SetLeaveReset(true);
            HandleExitMessage();
            if (invited) m_networkGame->FollowInvitation();
            return false;
        }
        case kGameMessageNetworkDrop: {
            const bool networked =
                m_networkGame && (m_networkGame->IsInNetworkSession() || m_networkGame->IsInNetworkGame());
            SessionLog("GameMessage_OnNetworkDrop", false, false);
            if (networked) HandleLostConnection();
            return false;
        }
        case kGameMessagePartyChanged: {
            // The menus show whether a platform party is on (when the platform has a multiplayer service).
            QV::PlatformDependentServices::MultiplayerService* multiplayer = nullptr;
            if (m_servicesProvider && m_servicesProvider->GetMultiplayerService(&multiplayer) && multiplayer)
                GameSetup_WriteBool(IsPartyActiveKey(), multiplayer->IsPartyActive());
            return false;
        }
        default:
            return false;
    }
}

void CRustpail::HandleLostConnection() {
    const GameSetupData* setup = GetGameSetup();
    const std::int32_t mode = setup ? setup->raceOptions.menuReturn : kQvMenuReturnCareer;
    // Only network play has a session to lose; elsewhere the drop is only logged.
    if (mode != kQvMenuReturnLan && mode != kQvMenuReturnOnline && mode != kQvMenuReturnDevNetwork) return;
    const std::u16string title = VehicleText_Localise(kQvConnectionLostTitle);
    const std::u16string body = VehicleText_Localise(kQvConnectionLostBody);
    if (ICurrentRace* race = ICurrentRace::Get()) {
        race->EmergencyExit(kQvConnectionLostExit, true, title.c_str(), body.c_str());
        return;
    }
    QV::CLua* lua = m_gameUI ? m_gameUI->GetLuaContext() : nullptr;
    if (!lua) return;
    std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
    QV::CStack stack(*lua);
    stack.push_qvS32(kQvConnectionLostExit).push_qvBool(true);
    stack.push_widestr(title).push_widestr(body);
    stack.callModuleFunction("call_backs", "emergency_exit");
    stack.clear();
}

// ---- Pacing --------------------------------------------------------------------------------------------

void CRustpail::SetFrameInterval() {
    // No engine-wide network-game flag is kept for the application to set: the physics step takes its own
    // from the session state, the only reader there is.
    // Vertical sync: off while benchmarking, else "display.vsync"; the graphics object keeps it and sets
    // the present flag.
    if (m_graphics) m_graphics->SetVSync(!IsBenchmarking() && m_config && m_config->ReadBool("display.vsync"));
    // Whatever froze the keyframed animations (a pause, a replay) is over when the pace is set again.
    qv_HierarchyAnims_SetPaused(false);
    qv_LumpAnimations_SetPaused(0);
    if (const std::int32_t forced = Game_GetForcedFrameInterval(); forced > 0) {
        m_frameInterval = forced;
        return;
    }
    if (IsBenchmarking()) {
        m_frameInterval = kBenchmarkFrameIntervalMs;
        return;
    }
    if (!m_config) return;
    const float limiter = m_config->GetRefreshRateLimiter();
    if (limiter > 0.0f) m_frameInterval = static_cast<std::int32_t>(kQvMillisecondsPerSecond / limiter);
}

void CRustpail::SetLoadingMode(bool on) {
    if (on) {
        m_frameInterval = kLoadingFrameIntervalMs;
    } else {
        SetFrameInterval();
    }
}

void CRustpail::MarkStreamingComplete() {
    // The menus read it as a percentage.
    constexpr std::int32_t kQvDownloadComplete = 100;
    GameSetup_WriteS32(SettingKeys::stream_download_in_progress(), kQvDownloadComplete);
    m_multiplayerAllowed.store(true, std::memory_order_relaxed);
}

// ---- Loading frames ------------------------------------------------------------------------------------

void CRustpail::DrawLoadingFrame() {
    if (qvAppLifeManager* life = qvAppLifeManager::GetInstance()) life->Update();
    InstallWorldCachePage();
    // The menus show while start-up goes on: the start and legal screens load on the loader lane.
    if (m_gameUI) m_gameUI->LoadingFramePasses();
    // The recording flag, the timed call-backs and the mechanics tick, the animated accessories; then the
    // interval timers, the animations and the pending dynamics call-backs; then the graphics frame with the
    // playing movies (the splash movie among them).
    qv_System_RecordFrame();
    qv_AnimatedAccessories_Update();
    qv_System_ClocksStep();
    qv_Graphics_FrameUpdate(true);
    qv_System_ServiceFrame(false);
    qv_Time_UpdateRealClock();
    if (GetLoadingFrameMode() == 1) qv_Time_UpdateRealClock();
}

void CRustpail::PumpPlatformCallbacks() { qv_Gog_ProcessData(); }

bool CRustpail::IsWindowActive() const { return qv_Window_IsAppActive(); }

// ---- Listeners -----------------------------------------------------------------------------------------

// The camera set-up's presets changed: every view's camera takes the field of view of the preset for the
// main view's aspect ratio (the grips take the rest of the preset themselves).
void CRustpail::OnDataChanged(int reason) {
    if (reason != 0 || !m_cameraSetup || !m_graphics) return;
    const QV::Viewport* main = m_graphics->GetView(0);
    if (!main) return;  // no display yet: no aspect to choose by
    CLuaCameraSetupPreset preset;
    if (m_cameraSetup->GetPresetForAspect(main->GetAspect(), &preset)) m_graphics->SetFieldOfView(preset.fov);
}

void CRustpail::OnJoinProcessed(QV::PlatformDependentServices::MultiplayerService*) {
    PostMessage(kGameMessageLeaveSession);
}

namespace {
QV_DEFINE_SETTING_KEY(NetworkGameErrorCodeKey, "network_game_error_code")
constexpr const char* kQvMenuCallBacks = "call_backs";
constexpr const char* kQvMultiplayerLockedMessage = "display_multiplayer_locked_message";
}  // namespace

bool CRustpail::IsMultiplayerAllowed(QV::PlatformDependentServices::MultiplayerService*) {
    if (IsMultiplayerAllowedNow()) return true;
    // Refused until the streamed content is in: the menus say why, and the join is cancelled.
    if (m_gameUI) m_gameUI->CallScriptFunction(kQvMenuCallBacks, kQvMultiplayerLockedMessage);
    return false;
}

bool CRustpail::QueryProfile(QV::PlatformDependentServices::MultiplayerService*) { return false; }

void CRustpail::OnNetworkGameError(QV::PlatformDependentServices::MultiplayerService*, int code) {
    GameSetup_WriteS32(NetworkGameErrorCodeKey(), code);
}

bool CRustpail::CanProcessJoin(QV::PlatformDependentServices::MultiplayerService*) { return true; }

void CRustpail::OnMultiplayerStateChanged(QV::PlatformDependentServices::MultiplayerService*) {
    PostMessage(kGameMessagePartyChanged);
}

// The platform's online status changed: the menus' online status setting follows it.
void CRustpail::OnConnectivityChanged(int) {
    if (m_setupInfo) GameSetup_UpdateOnlineStatus();
}

void CRustpail::OnConnectionLost(int) { PostMessage(kGameMessageNetworkDrop); }
