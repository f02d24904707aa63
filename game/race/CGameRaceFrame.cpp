// The race frame: loading work, the pending phase change, input and menus, the clocks, the game update
// (inline, or as a job beside the drawing), the end-of-frame steps and the deferred scene edits; and the
// race's callbacks inside the dynamics step.
#include "game/race/CGameRace.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"
#include "engine/dynamics/rig/qv_DynRigPasses.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetupOps.h"
#include "engine/graphics/data/console/qv_ConsoleDisplay.h"
#include "engine/graphics/data/console/qv_MiniConsoleServer.h"
#include "engine/graphics/data/material/qv_MaterialManager.h"
#include "engine/graphics/data/qv_GraphicsFrame.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/shadows/qv_ShadowMapPool.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/input/qv_ControlState.h"
#include "engine/input/qv_InputTable.h"
#include "engine/netgame/qv_NetworkGame.h"
#include "engine/physics/core/qv_PhysicsThread.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/system/time/qv_VirtualClock.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "game/ai/manager/CAIVehicleManager.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICamera.h"
#include "game/graphics/CGraphics.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/mounts/CBaseCameraMount.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/core/VersionDisplay.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/input/CInput.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/view/CGameTrackView.h"
#include "game/levels/data/CTriggerMessageRegistry.h"
#include "game/peds/ped/CPedManager.h"
#include "game/core/settings/GameSetupData.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/powerups/custom/CCustomBehaviourAccessoryManager.h"
#include "game/powerups/managed/AccessoryInstanceManager.h"
#include "game/powerups/manager/CPowerupManager.h"
#include "game/profile/CProfileManager.h"
#include "game/race/CActionReplayControl.h"
#include "game/race/RaceDriverInput.h"
#include "game/race/RaceSessionLog.h"
#include "game/graphics/ScreenFX.h"
#include "game/graphics/WaterSplash.h"
#include "game/race/rules/CGameRules.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/rules/debris/CDebrisManager.h"
#include "game/race/RaceCheats.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/ImpactGathering.h"
#include "game/vehicles/crushtest/CrushTestController.h"
#include "game/vehicles/damage/VehicleSplit.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/object/CarCullingManager.h"

namespace {

// The physics' peak squared body speed above which the frame end marks the activity window.
constexpr float kQvFastBodySpeedSquared = 10000.0f;
// The menu stacks the loading screen leaves behind.
constexpr int kQvLoadingMenuStacks[] = {0, 1, 3};
// The kill statistic's sampling period (game seconds).
constexpr float kQvKillSamplePeriod = 1.0f;
// The frame on which the environment is captured (the second drawn in-progress frame).
constexpr std::int32_t kQvCaptureFrame = 2;
// On the virtual clock every main-loop pass is a frame: a loading frame whose step jobs are still running
// waits up to this long for them (in steps of a millisecond), so that a slow step is not met by thousands
// of empty loading frames, each counted against the run's frame bound (QV_CLOSE_AFTER_FRAMES), while the
// main thread spins beside the workers doing the loading.
constexpr int kQvVirtualLoadingWaitMs = 40;

void AwaitStepJobsOnVirtualClock(const RaceStepRunner& runner) {
    if (!qv_VirtualClock_IsInstalled()) return;
    for (int waited = 0; waited < kQvVirtualLoadingWaitMs && runner.GetPendingJobs() != 0; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The game update as one job of the race's job group: the race and the application travel with it.
struct GameUpdateJob {
    CGameRace* race;
    IGameApplication* application;
    void operator()() const { CGameRace::RunGameUpdate(race, application); }
};

bool IsSetUpOrTearDown(std::uint16_t state) {
    return state == RaceState_SetupOnce || state == RaceState_SetupEveryTime || state == RaceState_Restart ||
           state == RaceState_Free;
}

bool RunsServices(std::uint16_t state) {
    switch (state) {
        case RaceState_NetworkSync:
        case RaceState_InProgress:
        case RaceState_InActionReplay:
        case RaceState_WaitingForWin:
        case RaceState_Win:
        case RaceState_Paused:
        case RaceState_PostWin:
            return true;
        default:
            return false;
    }
}

bool IsRacingOrReplay(std::uint16_t state) {
    return state == RaceState_InProgress || state == RaceState_InActionReplay || state == RaceState_PausedActionReplay;
}

CInput* RaceInput() { return qv_Cameras_GetServices().input; }

}  // namespace

// ---- The frame ---------------------------------------------------------------------------------------------

void CGameRace::Update() {
    IGameApplication* application = IGameApplication::GetInstance();
    // 1-2. Loading, then at most one phase change.
    RunLoadingWork(m_fsm.GetState());
    ApplyPendingPhaseChange();
    // 3. A running desynchronisation recovery moves on.
    PollDesyncRecovery();
    // 4. left out(game/players): the player manager's network step in phases 4, 5 and 6: the player manager's
    // description names the step and gives it no work.
    // 5. Threaded for this frame: in progress with game threading on, and no recovery running.
    const bool inProgress = m_fsm.GetState() == RaceState_InProgress;
    m_threadedFrame = inProgress && !m_recovery && application && application->IsGameThreading();
    // 6-7. Input, then the pre-simulation step.
    RunFrameInput();
    PreSimulationStep();
    // 8. The menus run as jobs exactly in threaded frames.
    CGameUI* ui = GameUI_Get();
    if (ui) ui->Update(m_threadedFrame);
    // 9. The automated-task manager's update runs with the racing phase's update (RunInGameTasks).
    // 10-11. The race services, then the engine clocks (interval timers, animations, dynamics callbacks).
    {
        CRaceSimulationTime::Scope timed(m_simulationTime);
        UpdateServices();
    }
    qv_System_ClocksStep();
    // 12. While the replay plays, the grips follow it.
    if (qv_AR_GetState() > 1 && qv_AR_IsPlayingBack()) UpdateCameraGrips();
    // 13. The renderer's begin-frame step (its queued tasks run, the frame counted) opens its render step in
    // qv_Graphics_FrameUpdate below, once a frame.
    // The rigs' pre-render pass (the vehicles' poses, effect points and sounds), held back while set-up or
    // tear-down steps make and delete rigs on their jobs (its finish walks every rig too). It is waited for
    // before the game update takes the dynamics, which in a threaded frame runs on a worker beside the rest
    // of the frame.
    const bool rigsChanging = IsSetUpOrTearDown(m_fsm.GetState());
    qv_DynRigs_SetPrerenderSuspended(rigsChanging);
    if (!rigsChanging) {
        qv_DynRigs_Prerender();
        qv_DynRigs_FinishPrerender();
    }
    // 14-15. The game update, then the post-update.
    if (m_threadedFrame) {
        SubmitGameUpdate(application);
    } else {
        RunGameUpdate(this, application);
    }
    PostUpdate();
    // 16. The haze particles go to the post-process system before anything renders.
    {
        qvServiceUseGuard<ScreenFX> screen(ScreenFX::Instance());
        if (screen) screen->SubmitParticles();
    }
    // The engine's render step: the frame's views queued and their preparation run. The views walk the
    // drawn tree, bringing every lump's world matrix up to date, and the vehicles hang in that tree: the
    // dynamics step of a threaded frame's game update writes those same lumps' matrices and flags. So the
    // game update has finished before the render step starts (it overlaps the frame's work before it).
    if (m_threadedFrame) WaitForGameUpdate();
    // Nor does the accessories' culling pass, which the game update started: it writes the hide bits of the
    // level's accessories that the views read. The ped manager itself is made and deleted by set-up and
    // tear-down steps on their jobs, when no pass runs: its pointer is not read then.
    if (!rigsChanging && m_pedManager) m_pedManager->WaitForCullingJobs();
    qv_Graphics_FrameUpdate(true);
    // left out(graphics/render): the render-side task submitted to a worker: nothing describes the work it
    // does. The shrubbery
    // buffers' parity flip and fill count reset are the effects' end of the graphics frame update, and the
    // memory overlay's sample and drawing run in it too.
    // Then the VFX server's flush: the effects' update jobs and render-data jobs are done before the next
    // frame.
    {
        qvServiceUseGuard<QV::VFXManagerServer> vfx(QV::VFXManagerServer::Instance());
        if (vfx) vfx->FlushPending();
    }
    // 17. The menus draw, then the end-of-frame service. In a threaded frame without a render thread the
    // draw waits for the menus' update job and draws here (with one, the render thread's job draws).
    // left out(graphics/render): the engine's present-in-job switch for threaded frames: the renderer
    // presents from its render step on the main thread, and nothing describes presenting from a job.
    if (ui) ui->Draw();
    // The menus' jobs read the input records, which the end-of-frame service and the next frame's input
    // update write: they are done first.
    if (m_threadedFrame && ui) ui->WaitForUITasks();
    qv_System_ServiceFrame(false);
    // 18. The mini consoles' keys and windows, and the developer console's panel (both draw nothing while
    // closed).
    if (QV::CMiniConsoleServer* consoles = QV::CMiniConsoleServer::GetInstance()) {
        consoles->ProcessInput();
        consoles->Draw(nullptr);
    }
    qv_Console_Draw(nullptr);
    // 19. The game update has finished before anything below reads what it changed (it already has, before
    // the render step).
    if (m_threadedFrame) WaitForGameUpdate();
    // 20-21. The cameras stay where they are while a desynchronisation recovery runs, as the threaded game
    // update and the phases' simulation do.
    if ((inProgress || m_cameraUpdateRequest) && !m_recovery && application && application->IsDrawWorld()) {
        UpdateCameraGrips();
    }
    TakeCameraSample();
    EndOfFrameSteps();
    // 22. A screenshot asked for last frame is written now that this one has been rendered.
    if (CGraphics* graphics = application ? application->GetGraphics() : nullptr) graphics->CaptureScreenshot(qv_GetRenderer());
    qv_System_FrameTick();
    // 23. The scene edits deferred during the game update.
    ApplyDeferredEdits();
}

void CGameRace::RunLoadingWork(std::uint16_t state) {
    if (state == RaceState_SetupOnce || state == RaceState_SetupEveryTime) {
        if (m_loadTiming) GameSetup_WriteS32(SettingKeys::loading_progress(), m_loadTiming->GetProgress());
    }
    if (IsSetUpOrTearDown(state)) {
        RunStepTick();
        AwaitStepJobsOnVirtualClock(m_runner);
        if (IsStepListDone()) m_pendingPhaseChange.store(RaceEvent_Next, std::memory_order_relaxed);
        return;
    }
    if (state != RaceState_LoadingFinished) return;
    // The loading screen's menu says when the player may go on; with no menu shown (none pushed yet: the
    // menus are not built, or a run without a menu package) there is no screen to wait for.
    CGameUI* ui = GameUI_Get();
    const bool screenShown = ui && ui->GetWrapper() && ui->GetWrapper()->IsStarted();
    if (!IsMinimal() && screenShown && !GameSetup_ReadBool(SettingKeys::loading_screen_ready())) return;
    GameSetup_WriteS32(SettingKeys::loading_progress(), 0);
    GameSetup_WriteBool(SettingKeys::loading_screen_ready(), false);
    if (ui)
        for (const int stack : kQvLoadingMenuStacks) ui->PopAllMenusOfStack(static_cast<std::uint32_t>(stack));
    m_pendingPhaseChange.store(RaceEvent_Next, std::memory_order_relaxed);
}

void CGameRace::ApplyPendingPhaseChange() {
    const std::int16_t pending = m_pendingPhaseChange.exchange(kRaceNoPendingChange, std::memory_order_relaxed);
    if (pending == kRaceNoPendingChange) return;
    ReleaseFrameClockFreeze();
    FeedEvent(static_cast<std::uint16_t>(pending));
}

void CGameRace::RunFrameInput() {
    if (QV::NetworkGame* network = QV::NetworkGame::Instance()) network->Update(qv_Time_GetFrameDelta());
    if (CInput* input = RaceInput()) input->Update();
    IGameApplication* application = IGameApplication::GetInstance();
    if (application && application->IsPauseRequested()) FeedEvent(RaceEvent_Pause);
    // The material picker (its manager made on the first frame that finds none, for the pick action),
    // picking through the first graphics view.
    qv_MaterialManager_UpdatePicker();
    if (!qv_MaterialManager_GetCurrent() && RaceInput()) {
        CGraphics* graphics = application ? application->GetGraphics() : nullptr;
        // Engine shut-down deletes the current manager.
        auto* manager = new QV::CLuaMaterialManager();
        manager->Initialise(graphics ? graphics->GetView(0) : nullptr, RaceInput()->GetActionIndex("MATERIAL_PICK"));
    }
    VersionDisplay* toggle = application ? application->GetVersionDisplay() : nullptr;
    if (toggle && toggle->enabled && qv_Control_IsActionPressed(toggle->actionIndex, kQvSlotAny))
        toggle->shown = !toggle->shown;
}

// ---- The game update ---------------------------------------------------------------------------------------

bool CGameRace::RunGameUpdate(CGameRace* race, IGameApplication* application) {
    QV_ASSERT_MSG(race, "RunGameUpdate needs its race");
    race->m_gameUpdateThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // The dynamics belong to the thread that runs the game update: in a threaded frame that is a worker,
    // which owns them until the main thread has waited for it.
    qv_Physics_RecordThread();
    {
        // The race's own simulation, timed apart from the profiles, the menus and the audio below.
        CRaceSimulationTime::Scope timed(race->m_simulationTime);
        race->RunPhaseLogic();
    }
    if (PlayerProfile::CManager* profiles = application ? application->GetProfileManager() : nullptr) profiles->Update();
    if (CGameUI* ui = GameUI_Get()) ui->PostUpdate();
    // The game audio's update (the audio system's, the soundtrack's and its own); without the game audio
    // the audio system's alone.
    // left out(audio): only unless the game audio is shut down: its shut-down flag is named and nothing sets
    // it; a game audio that is gone leaves the audio system's own update.
    if (qvGameAudioSetup* audio = qv_GameAudioSetup_Get())
        audio->Update();
    else
        qv_Audio_Update();
    return true;
}

void CGameRace::WaitForGameUpdate() {
    // A plain wait: the job stays with the worker that takes it (threaded frames are only chosen where
    // there are workers), rather than the main thread claiming it while it is still queued.
    m_runner.GetTaskGroup().Wait(QV::TaskGroup::kWaitPlain);
    qv_Physics_RecordThread();
}

void CGameRace::SubmitGameUpdate(IGameApplication* application) {
    m_runner.GetTaskGroup().Submit(GameUpdateJob{this, application}, kGameUpdateJobName);
}

std::thread::id CGameRace::GetGameUpdateThread() const { return m_gameUpdateThread.load(std::memory_order_relaxed); }

bool CGameRace::PreSimulationStep() {
    const std::uint16_t state = m_fsm.GetState();
    // Nothing either while a desynchronisation recovery runs.
    if (state == RaceState_Free || state == RaceState_Exit || m_recovery) return false;
    if (state == RaceState_InProgress || state == RaceState_InActionReplay) {
        // left out(game/players): the player manager's input step: the player manager's description names
        // it and gives it no work (the players read their controls in the step below and in the player
        // manager's vehicle update).
        // A key that fired a cheat is the cheat's alone this frame.
        const bool cheated = m_cheats && m_cheats->Update();
        // The crush test reads its actions once a frame, here.
        if (!cheated) {
            if (m_crushTest) CrushTest_Update(m_crushTest.get());
            if (CActionReplayControl* replay = Race_GetReplayControl()) replay->Update();
            if (!m_grips.empty()) m_grips.front()->HandleInput();
        }
    }
    // The drivers of the two input lists read their input, are reset or are left alone by the phase: the
    // local humans first, then the humans on other machines. The set-up phases leave every driver alone,
    // and their jobs are making the players meanwhile: the lists are not read then.
    if (m_playerManager && !IsSettingUp()) {
        std::vector<RaceInputEntry> local;
        std::vector<RaceInputEntry> remote;
        for (CGamePlayer* player : m_playerManager->GetHumans())
            local.push_back({player->GetVehicleDriver(), &player->GetRulesPlayerState()});
        for (CGamePlayer* player : m_playerManager->GetRacers()) {
            if (player->GetKind() == kVehiclePlayer_RemoteHuman)
                remote.push_back({player->GetVehicleDriver(), &player->GetRulesPlayerState()});
        }
        // A desynchronisation recovery leaves the drivers alone.
        if (!IsDesyncRecoveryInProgress()) Race_ServeDriverInput(state, false, local, remote);
    }
    return PreSimulationInput(state);
}

bool CGameRace::PreSimulationInput(std::uint16_t state) {
    IGameApplication* application = IGameApplication::GetInstance();
    const bool windowInactive = application && !application->IsWindowActive();
    const bool automation = qv_Cameras_GetServices().automation && qv_Cameras_GetServices().automation->IsTaskRunning();
    switch (state) {
        case RaceState_InProgress: {
            const int pad = m_inputActions.pause ? qv_Control_IsActionPressed(m_inputActions.pause, kQvSlotAny) : 0;
            if (pad || (windowInactive && !automation)) {
                qv_Input_ClearAll();
                if (m_hud && !m_hud->IsHudActive()) {
                    m_hud->SetHudActive(true);
                    // left out(ui): the menus' pause flag (nothing says what it changes in the menus).
                }
                GameSetup_WriteS32(SettingKeys::pause_screen_from_player(), pad > 1 ? pad : 1);
                FeedEvent(RaceEvent_Pause);
                return true;
            }
            if (m_actionReplayToggleRequest && IsActionReplayAvailable()) {
                ShowActionReplayUi();
                return true;
            }
            return false;
        }
        case RaceState_InActionReplay:
            if (windowInactive && !automation) {
                if (CGameUI* ui = GameUI_Get()) {
                    if (QV::CMenuSystemWrapper* wrapper = ui->GetWrapper())
                        wrapper->PushMenu("in_game.action_replay_single_player_pause");
                }
                return false;
            }
            [[fallthrough]];
        case RaceState_PausedActionReplay:
            if (m_actionReplayToggleRequest) {
                HideActionReplayUi();
                return true;
            }
            return false;
        case RaceState_Paused:
            if (m_actionReplayToggleRequest && IsActionReplayAvailable()) ShowActionReplayUi();
            return false;
        case RaceState_NetworkError:
        case RaceState_NetworkErrorHostIsAlone:
            if (m_inputActions.pause && qv_Control_IsActionPressed(m_inputActions.pause, kQvSlotAny)) {
                // Neither state has a restart row: the race stays in it until it quits.
                RestartRace();
                return true;
            }
            return false;
        default:
            return false;
    }
}

void CGameRace::UpdateServices() {
    if (!RunsServices(m_fsm.GetState())) return;
    // left out(game/vehicles): the wrecks-gallery object's update: the vehicles' descriptions name the
    // gallery object and give it no state or update.
    if (m_scrapeSounds) ExpireContinuousEffects();
    // The engine's render step runs once a frame, in qv_Graphics_FrameUpdate after the game update: the
    // vehicles' matrices it reads are final only then, and a second one here would draw the frame twice.
    // The animated accessories never run beside a ped culling pass (the peds' bodies are among them). The
    // pass's switches wait for the next step, which makes them at its own time.
    if (m_pedManager) m_pedManager->WaitForCullingJobs();
    qv_AnimatedAccessories_Update();
    // The level's in-world movies play on with the race.
    CGameTrack::UpdateMovies();
    // The action-replay recorder's per-frame work is the frame boundary, which the mechanics tick records
    // as each frame starts.
    // The peds' bodies are brought up to date in the scene before the frame's simulation reads them.
    if (m_pedManager) m_pedManager->RefreshPedLumps();
    if (QV::TaskGroup* shared = qv_Jobs_GetSharedTaskGroup()) shared->Wait(QV::TaskGroup::kWaitRunQueued);
    // left out(system): the engine's registered per-frame updaters: nothing describes an updater or
    // registers one, so the engine keeps no such list.
}

void CGameRace::RunSimulationPass() {
    // Nothing while a session start synchroniser exists.
    if (m_startSync) return;
    AbortIfTooFewPlayers();
    // The ped pieces given back since the last pass return to their pool before the peds step again.
    if (m_pedManager) m_pedManager->ReleasePooledLumps();
    // The ped manager has no step of its own around the dynamics' beyond this: its bodies are refreshed in
    // UpdateServices, its fixed-step work runs in OnDynamicsPreStep and its update in the phase logic.
    // The dynamics' fixed steps due this frame (their tick hooks call the OnDynamics... below).
    if (!IsMinimal()) qv_Physics_FrameUpdate();
    if (m_track) m_track->UpdateNavigationMap();
    qv_StaticVolumes_Update();
    SampleKills();
    if (m_effects) m_effects->Update();
    WaterSplash_UpdateAll();
    if (m_carCulling) m_carCulling->Update();
    UpdateScreenEffects();
    ShowFirstPlayersPedHit();
}

void CGameRace::ShowFirstPlayersPedHit() {
    CGamePlayer* first = GetFirstPlayer();
    std::uint32_t colour = 0;
    if (!first || !first->TakePedHit(&colour)) return;
    CGameCameraGrip* grip = GetCameraGrip(0);
    // The mount shows the splats in its next update, when its settings let it.
    if (auto* mount = grip ? dynamic_cast<CBaseCameraMount*>(grip->GetCurrentMount()) : nullptr)
        mount->SetBloodSplatColour(colour);
}

void CGameRace::UpdateScreenEffects() {
    CGameCameraGrip* grip = GetCameraGrip(0);
    ICamera* camera = grip ? grip->GetCamera() : nullptr;
    QV::Lump* lump = camera ? camera->GetLump() : nullptr;
    if (!lump) return;
    qvServiceUseGuard<ScreenFX> screen(ScreenFX::Instance());
    if (!screen) return;
    qvM34 matrix{};
    lump->GetWorldMatrix(&matrix);
    screen->Update(matrix);
}

void CGameRace::SampleKills() {
    const CGamePlayer* first = GetFirstPlayer();
    if (!first || !TakeKillSample(qv_Time_GetGameTime())) return;
    IGameApplication* application = IGameApplication::GetInstance();
    GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
    if (!setup) return;
    setup->killHistory.push_back({m_killSampleTime, first->GetKillCount(), GameSetup_ReadS32(SettingKeys::event_kills())});
}

bool CGameRace::TakeKillSample(float gameSeconds) {
    if (m_fsm.GetState() != RaceState_InProgress || IsMinimal()) return false;
    if (qv_AR_IsPlayingBack()) return false;
    if (m_killSampleTime >= 0.0f && gameSeconds - m_killSampleTime < kQvKillSamplePeriod) return false;
    m_killSampleTime = gameSeconds;
    return true;
}

void CGameRace::PostUpdate() {
    if (!IsRacingOrReplay(m_fsm.GetState())) return;
    // left out(game/vehicles): the crush test's post-update: the controller's one per-frame update reads its
    // actions in the pre-simulation step, and a second would read the frame's actions twice.
    if (m_cheats) m_cheats->PostUpdate();
    // The developer pages (nothing to do on page 0, so the graphics are not even asked for then).
    if (m_debugPages.GetPage() != 0) {
        // What a page shows when it is entered stays in the session log.
        m_debugPages.SetLogSink([](int page, int line, const char* text) {
            char logged[320];
            std::snprintf(logged, sizeof logged, "Debug page %d line %d: %.280s", page, line, text ? text : "");
            RaceSessionLog(logged, false);
        });
        qvServiceUseGuard<QV::GraphicSystem> graphics(QV::GraphicSystem::Instance());
        const QV::Renderer* renderer = graphics ? qv_GetRenderer() : nullptr;
        m_debugPages.Update(graphics ? qv_GetShadowMapPool() : nullptr, renderer && renderer->IsShadowPoolVisualised());
    }
    // left out(game/debug): the debug markers' update: the debug tools' descriptions name the markers
    // and give them no data or drawing.
    // The selected ped's debug text (its own switch decides whether it shows).
    if (m_pedManager) m_pedManager->DrawSelectedPed();
}

void CGameRace::UpdateCameraGrips() {
    // A grip list shorter than the local player count must not end the frame (it would never end again):
    // the missing grip is skipped.
    for (std::int32_t i = 0; i < m_localPlayerCount; ++i) {
        CGameCameraGrip* grip = GetCameraGrip(i);
        if (!grip) {
            if (!m_missingGripLogged) qv_Log("Race: no camera grip for viewport %d", static_cast<int>(i));
            m_missingGripLogged = true;
            continue;
        }
        grip->Update();
    }
    // Once per start, when the first grip's intro has moved past its first move.
    CGameCameraGrip* first = GetCameraGrip(0);
    if (!IsMinimal() && !m_introCameraBlock && first && first->GetIntroIndex() > 0) SetupRotatingIntroCameras();
}

void CGameRace::EndOfFrameSteps() {
    IGameApplication* application = IGameApplication::GetInstance();
    if (m_fsm.GetState() == RaceState_InProgress && m_secondFrameCounter < kQvCaptureFrame && application &&
        application->IsDrawWorld()) {
        ++m_secondFrameCounter;
        // left out(game/view): on the second frame, the graphics capture their environment once under the
        // graphics-device lock: the graphics' description names a one-time environment capture and gives it
        // no work.
    }
    if (m_actionReplayRequest == 1) {
        // left out(game/audio): the game audio's action-replay mode: its description names the mode and gives
        // it no work (the replay's own sound starts with the replay control).
        FeedEvent(RaceEvent_EnterActionReplay);
    } else if (m_actionReplayRequest == 2) {
        ExitActionReplay();
    }
    m_actionReplayRequest = 0;
    // Environment maps whose loads completed on the content threads are bound on this thread. While the
    // race sets up or tears down, its steps make and delete the track view on a worker: the maps wait.
    if (!IsSetUpOrTearDown(m_fsm.GetState()) && m_trackView) m_trackView->DrainLoadedMaps();
}

// ---- Dynamics callbacks ------------------------------------------------------------------------------------

void CGameRace::OnDynamicsPreStep() {
    // The accessories' culling pass that the last step's end started writes the level accessories' hide
    // bits, in the same words of the lumps as the flags this step reads (a car's recovery check measures
    // the level's box): it has ended before the step's work begins (it overlaps the frame's other work).
    if (m_pedManager) m_pedManager->WaitForCullingJobs();
    // The humans' inputs of this step, their own and the other machines'.
    AdvanceNetworkInputs();
    PartThisCopyForTest();
    if (m_debrisManager) m_debrisManager->Update();
    // The vehicles' work queued between steps: the oil of wrecks come to rest, the hits scripts and cheats
    // raised (the step is open from here: later hits apply at once) and the splits asked for meanwhile.
    CVehicle::ProcessPendingOilSpills();
    CVehicle::ProcessPendingHits();
    VehicleSplit_RunDeferred();
    // The impacts filed since the last step find the vehicles they reach now, so that the collisions they
    // hand those vehicles are crushed in the vehicles' damage frames of this step.
    ImpactDamage_ProcessPending();
    // Each racing vehicle's hit history opens this step's entry. (The vehicles' own pre-step runs in their
    // rigs' jobs, so the race does not run it a second time.) Its entry is stamped with the step's time.
    const std::int32_t now = qv_Time_GetMechanicsMs();
    for (int i = 0; i < GetVehicleCount(); ++i) {
        if (CVehicle* vehicle = GetVehicle(i)) {
            vehicle->GetHitHistory().Advance(now);
            // A script's request to keep the car repaired while it is wasted.
            vehicle->KeepRepairedWhileWasted();
        }
    }
    // The step's random numbers follow from the rules' base seed and the step's time.
    if (m_rules) m_rules->ResetRandomSeed();
    if (m_powerups) m_powerups->Update();
    // The vehicles' queued input events (the powerup activations among them) after the powerups' step: an
    // activation made now belongs to this step, which the instances' next update sees as past.
    VehicleInputEvents_ApplyPending();
    // The AI decides and drives for this step.
    if (CAIVehicleManager* ai = m_playerManager ? m_playerManager->GetAIManager() : nullptr) ai->Update();
    // The ped conditions starting now and the peds' random state for this step, then the seed entered in
    // the network race's history under this step's time.
    if (m_pedManager) {
        m_pedManager->EndStep();
        m_pedManager->BeginStep();
        // The rules' "teleport_peds": a ped far from the action is moved along the level's route.
        if (m_teleportPeds) m_pedManager->RandomTeleport(m_track ? m_track->GetRouteGraph() : nullptr);
    }
}

void CGameRace::OnDynamicsPostStep() {
    // The step stays open until each vehicle's reset below: the hits raised in it were applied at once, so
    // none is pending here. left out(game/vehicles): the vehicles' hit bookkeeping and the smash emitters'
    // end of step (nothing describes the bookkeeping, and the smash emitters spawn their effects at once).
    // Each player's vehicle closes its step: its structure's state record, the velocities of the step before
    // and its motion history (the speedometer's speed and the hits' motion codes read its average). A split
    // half closes its step only while it is in the world.
    // The cars the step's damage wasted are handled now, on this thread, in player-number order: their
    // drivers thrown out, their blasts, the rules told (the register fills from the damage of the step).
    CVehicle::ProcessWrecks();
    if (m_playerManager) {
        for (CGamePlayer* player : m_playerManager->GetAllPlayers()) {
            CVehicle* vehicle = player ? player->GetVehicle() : nullptr;
            if (vehicle && (!vehicle->IsSplitHalf() || vehicle->pairActive)) vehicle->AfterStepReset();
        }
    }
    RunTriggerMessages();
}

void CGameRace::RunTriggerMessages() {
    if (!m_messages) return;
    m_messages->ClearPending();
    for (int i = 0; i < GetVehicleCount(); ++i) {
        if (CVehicle* vehicle = GetVehicle(i)) m_messages->TestVehicle(vehicle->GetBody());
    }
    m_messages->FirePending();
}

void CGameRaceNetwork::RecordChecksums() {
    if (!m_accessoryChecksum && !m_vehicleChecksum && !m_powerupChecksum) return;
    std::vector<CVehicle*> vehicles;
    for (int i = 0; i < GetVehicleCount(); ++i) {
        if (CVehicle* vehicle = GetVehicle(i)) vehicles.push_back(vehicle);
    }
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // The race's two inputs: values every machine of the session has alike.
    const auto inputA = static_cast<std::uint32_t>(vehicles.size());
    const auto inputB = static_cast<std::uint32_t>(m_syncStartTime);
    CNetChecksumRecord::RecordVehicleStates(now, vehicles);
    if (m_accessoryChecksum) m_accessoryChecksum->Record(now, inputA, inputB, vehicles);
    if (m_vehicleChecksum) m_vehicleChecksum->Record(now, vehicles);
    if (m_powerupChecksum) m_powerupChecksum->Record(now, vehicles);
}

void CGameRace::OnDynamicsFrameEnd() {
    RecordChecksums();
    // left out(dynamics): the joint-failure callbacks: a failing joint queues its deferred work (the
    // re-locks, the detach) on the solve's own post-solve list, which the step runs; nothing is left for
    // the frame's end.
    // The powerups collected while the step's collisions were handled are given now.
    if (m_powerups) m_powerups->ProcessQueuedAwards();
    // left out(game/levels): the accessory collision audio's frame end: its sounds are driven once a
    // race frame by its update in the phase logic, and it keeps no per-step state for a frame end to close.
    // The managed accessory instances step before the custom-behaviour requests they queue are served.
    if (m_managedInstances) m_managedInstances->Update();
    if (m_customBehaviour) m_customBehaviour->ProcessRequests();
    // left out(game/vehicles): the three batches of vehicle jobs over the player manager's vehicle list
    // (Race_RunFrameEndBatches) and the vehicles' frame-end pass: the vehicles' descriptions name a
    // vehicle's end-of-dynamics-frame processing and the pass and give them no work. Each player's
    // bookkeeping and its two bonus lists run in the player manager's per-frame update.
    if (m_rules) m_rules->Update();
    // The ped manager's work of the frame is done by now (its update runs in the phase logic).
    if (m_effects) m_effects->EndFrame();
    CheckPeakBodySpeed(qv_Physics_GetMaxSpeedSquared());
    CullPedsAfterStep();
    m_progressLog.OnStep(*this);
    // A set-up block written during the frame (the handling console, a script) is in force before the
    // frame's readers see the vehicle, not only at its next pre-step.
    qv_DynVehicle_ApplyChangedSetups();
}

bool CGameRace::CheckPeakBodySpeed(float peakSquared) {
    if (peakSquared <= kQvFastBodySpeedSquared) return false;
    qv_Physics_ResetMaxSpeedSquared();
    qv_ActivityWindow_Mark();
    return true;
}

void CGameRace::OnRewind(std::int32_t mechanicsMs) {
    // Every recorded property set takes back what the rewound steps changed.
    RecordedProperties_RewindAll(mechanicsMs);
    if (CGameRules* rules = CGameRules::GetCurrent()) rules->DropCallbacksAfter(mechanicsMs);
    if (m_debrisManager) m_debrisManager->Rewind(mechanicsMs);
    // Instances made in the rewound steps are made again when those steps run again.
    if (m_managedInstances) m_managedInstances->RemoveCreatedAfter(mechanicsMs);
    // left out(game/levels): the accessory collision audio's rewind: its sounds follow the lumps frame by
    // frame and it keeps nothing per step that a rewind could take back.
    // A racing vehicle whose set-up the rewound steps changed runs the steps again on that set-up.
    for (int i = 0; i < GetVehicleCount(); ++i) {
        CVehicle* vehicle = GetVehicle(i);
        if (qvDynVehicle* dynamics = vehicle ? vehicle->GetDynamicsVehicle() : nullptr)
            qv_DynVehicle_ApplySetupIfChanged(dynamics);
    }
}

void CGameRace::OnVehicleDamageEvent(std::int32_t first, std::int32_t second, std::int32_t third) {
    // The world goes back a step: every car's damage of that step is undone with it, so that the re-run
    // step starts from the shape (and the collision shape) the first run started from.
    DamageRewind_Run(first, second, third);
}
