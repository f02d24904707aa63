// The race's life: its making and its end in their fixed orders, and the messages it handles.
#include "game/race/CGameRace.h"
#include "game/race/RaceAudio.h"
#include "game/race/CScrapeSoundManager.h"
#include "game/race/RaceSessionLog.h"

#include <strings.h>
#include <limits>
#include <string>

#include "engine/audio/ambient/qv_AmbientAudioManager.h"
#include "engine/audio/reverb/qv_AudioReverbManager.h"
#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/audio/setup/qv_LuaGameAudio.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/network/qv_DataDist.h"
#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/services/qv_Service.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICamera.h"
#include "game/cameras/ICameraServices.h"
#include "engine/graphics/render/cubemap/qv_DynamicCubeMap.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/graphics/CGraphics.h"
#include "game/graphics/WaterSplash.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/view/CGameTrackView.h"
#include "game/race/RaceGameView.h"
#include "game/levels/data/CTriggerMessageRegistry.h"
#include "game/levels/accessories/CCheckpoint.h"
#include "game/levels/picker/InGamePicker.h"
#include "game/peds/ped/CPedManager.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/powerups/custom/CCustomBehaviourAccessoryManager.h"
#include "game/powerups/managed/AccessoryInstanceManager.h"
#include "game/powerups/manager/CPowerupManager.h"
#include "game/powerups/weapons/CWeaponAttachment.h"
#include "game/powerups/weapons/CWeaponManager.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/race/CActionReplayControl.h"
#include "game/race/CDynamicsManager.h"
#include "game/race/CGameRaceCommand.h"
#include "game/race/collectibles/CRaceCollectibles.h"
#include "game/rules/debris/CDebrisManager.h"
#include "game/race/debug/CGameDiagnosticsImp.h"
#include "game/race/debug/CGamePimp.h"
#include "game/race/debug/CGameSetupImp.h"
#include "game/race/debug/CGameTrackImp.h"
#include "game/race/debug/RaceScriptObjects.h"
#include "game/core/rules/IGameRulesPlayer.h"
#include "game/race/rules/CGameRules.h"
#include "game/rules/events/GameEvent.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/crushtest/CrushTestController.h"
#include "game/vehicles/vehicle/object/CarCullingManager.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The session log's opening line of a race: the text, then dashes up to this length.
constexpr const char* kQvSessionStartText = "Starting Race Session ";
constexpr std::size_t kQvSessionStartLength = 90;
// The difficulty of every race in a network session.
constexpr std::int32_t kQvNetworkDifficulty = 2;
// The script global the race publishes its dynamics manager under.
constexpr const char* kQvDynamicsManagerGlobal = "DynamicsManager";

// The number of local human players the game set-up holds (at least one).
std::int32_t LocalHumanCount() {
    IGameApplication* application = IGameApplication::GetInstance();
    const GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
    std::int32_t count = 0;
    if (setup)
        for (const GameSetupSlot& slot : setup->participants)
            if (slot.type == kQvSlotHuman) ++count;
    return count < 1 ? 1 : count;
}

// A truncated float limit, saturated into the 32-bit range (a parameter comes from a script).
std::int32_t TruncatedLimit(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace

// ---- Construction and destruction orders -------------------------------------------------------------------

// The construction order after the state machine and the members (step 1, the initialisers). An empty row
// is a member made elsewhere or one that nothing describes:
// left out(scripting): "script host", a script-global object of the race's own: the game has one shared
// script context (the application's scripting host), and the race publishes into it.
// left out(game/levels): "track accessory controller": the levels' descriptions give it four operations
// (reload, reset, remove, focus) and no work for any of them, and only the menus' registry would hold it.
// left out(game/vehicles): "wrecks gallery" (the game audio's race sounds paused with it): the vehicles'
// descriptions give the gallery object no state; its set-up is the culling manager's (the race command).
// left out(game/hud): "HUD state": the HUD's description gives its state object a capture flag that
// nothing reads and a capture handle from a source nothing describes.
// The "current powerup instances" without a vehicle are the powerup manager's own global holder.
// The "accessory collision audio" is the levels' process-wide tables, emptied by the race's clean-up. The
// "crash sounds manager" is the default crash sounds definition, loaded by its set-up step and released at
// destruction.
// left out(game/debug): "debug markers": the debug tools' descriptions give the markers a selection by id
// and no data, drawing or update.
const CGameRace::MemberRow CGameRace::kConstruction[] = {
    {"current race", &CGameRace::BecomeCurrentRace},
    {"session flags", &CGameRace::ReadSessionFlags},
    {"menus and application", &CGameRace::ResetMenusAndApplication},
    {"game clock", &CGameRace::ResetGameClock},
    {"network session", &CGameRace::OpenNetworkSession},
    {"session log", &CGameRace::LogSessionStart},
    {"step lists", &CGameRace::BuildSetupStepLists},
    {"script host", nullptr},
    {"VFX anchors manager", &CGameRace::MakeVfxAnchors},
    {"session start time", &CGameRace::MakeSessionStartTime},
    {"game view", nullptr},
    {"local player count", &CGameRace::CountLocalPlayers},
    {"viewports", &CGameRace::LayoutViewports},
    {"trigger-message registry", &CGameRace::MakeMessageRegistry},
    {"parameters and detail record", &CGameRace::ReadParameters},
    {"wrecks gallery", nullptr},
    {"crush test", &CGameRace::MakeCrushTest},
    {"player manager", &CGameRace::MakePlayerManager},
    {"dynamics manager", &CGameRace::MakeDynamicsManager},
    {"track", &CGameRace::MakeTrack},
    {"HUD state", nullptr},
    {"powerup instances manager", &CGameRace::MakePowerupManager},
    {"weapons manager", &CGameRace::MakeWeaponManager},
    {"crash sounds manager", nullptr},
    {"decal manager", &CGameRace::MakeEffects},
    {"scrape sound manager", &CGameRace::MakeScrapeSounds},
    {"current powerup instances", nullptr},
    {"object picker", &CGameRace::MakePicker},
    {"collectibles", &CGameRace::MakeCollectibles},
    {"camera grips", &CGameRace::MakeCameraGrips},
    {"debug markers", nullptr},
    {"action-replay session types", &CGameRace::RegisterDamageEventTypes},
    {"race command object", &CGameRace::MakeCommandObject},
    {"set-up and track script objects", &CGameRace::MakeScriptObjects},
    {"track accessory controller", nullptr},
    {"diagnostics script object", &CGameRace::MakeDiagnosticsObject},
    {"transitions", &CGameRace::AddTransitions},
    {"script publication", &CGameRace::PublishScriptObjects},
    {"destroyed game", &CGameRace::MarkGameNotDestroyed},
    {"custom-behaviour accessory manager", &CGameRace::MakeCustomBehaviourManager},
    {"accessory collision audio", nullptr},
    {"difficulty", &CGameRace::ReadDifficulty},
    {"peak body speed", &CGameRace::ResetPeakBodySpeed},
    {"tutorial manager", &CGameRace::MakeTutorial},
    {"level set-up object", &CGameRace::MakeLoadTiming},
};

// The destruction order. An empty row is a member that nothing describes:
// left out(game/vehicles): "pending vehicle damage items", "wrecks gallery": the damage keeps no lists of
// pending damage items (a hit's damage is worked out when the hit applies), and the gallery object keeps
// no state.
// left out(game/race): "set-up buffer": nothing says which set-up step makes the buffer or what it holds.
// left out(dynamics): "configuration event kinds", the registry of the dynamics configuration event kinds
// emptied after the current race is cleared: the dynamics keep no such registry (each configuration event
// is an object of its own class, filed in the history, which the race's objects clear of their events).
const CGameRace::MemberRow CGameRace::kDestruction[] = {
    {"job group", &CGameRace::WaitForJobs},
    {"step lists' steps", &CGameRace::DestroyStepLists},
    {"pending vehicle damage items", nullptr},
    {"game rules", &CGameRace::DeleteRules},
    {"checksum recorders", &CGameRace::DeleteChecksumRecords},
    {"wrecks gallery", nullptr},
    {"debris manager", &CGameRace::DeleteDebrisManager},
    {"script host", &CGameRace::DeleteScriptHost},
    {"set-up buffer", nullptr},
    {"tutorial manager", &CGameRace::DeleteTutorial},
    {"network session", &CGameRace::CloseNetworkSession},
    {"VFX anchors manager", &CGameRace::DeleteVfxAnchors},
    {"current race", &CGameRace::LeaveCurrentRace},
    {"configuration event kinds", nullptr},
    {"session log", &CGameRace::LogDestruction},
    {"level set-up object", &CGameRace::ReleaseLoadTiming},
    {"Track_Damage", &CGameRace::UnregisterTrackDamage},
    {"race class registrations", &CGameRace::UnregisterRaceBoundClasses},
    {"crash sounds manager", &CGameRace::ReleaseDefaultCrashSounds},
    {"lists", &CGameRace::FreeLists},
};

std::unique_ptr<IMessageHandler> CGameRace::Create(bool minimal) {
    try {
        return std::make_unique<CGameRace>(minimal);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CGameRace* CGameRace::GetCurrent() { return dynamic_cast<CGameRace*>(ICurrentRace::Get()); }

CGameRaceState::CGameRaceState(bool minimal) : m_runner(minimal) {}

CGameRaceState::~CGameRaceState() = default;

CGameRace::CGameRace(bool minimal) : CGameRaceTutorial(minimal) {
    for (const MemberRow& row : kConstruction)
        if (row.run) (this->*row.run)();
}

void CGameRace::ReleaseDefaultCrashSounds() {
    // Vehicles that share it hold references of their own.
    if (m_defaultCrashSounds) m_defaultCrashSounds->Release();
    m_defaultCrashSounds = nullptr;
}

void CGameRace::MakeLoadTiming() { m_loadTiming = std::make_unique<CLoadTimingTable>(); }

void CGameRace::ReleaseLoadTiming() {
    if (m_loadTiming) m_loadTiming->Release();
    m_loadTiming.reset();
}

CGameRace::~CGameRace() {
    // A race left while it loads (the application closes mid-load) still has set-up steps running on the
    // workers, which write into the members that go below: they finish first.
    m_runner.WaitForJobs();
    // The next race says again whether its steps must repeat themselves.
    qv_Time_SetRepeatableSteps(false);
    // The game audio's level managers listen at this race's vehicle: a race torn down without its
    // clean-up must not leave them reading it.
    ReleaseLevelAudio();
    // Nor may the splashes' lump stay under the track's root, which goes with the track.
    WaterSplash_DestroyPool();
    // The drivers' figures are peds of the ped manager's types, which may go before the vehicles.
    if (m_playerManager) m_playerManager->ReleaseDriverFigures();
    // A race left mid-run (the application quits) goes without its clean-up, whose every-time step stops
    // the replay's recording before the cars go: stop it here too, or the cars' tyre and exhaust effects,
    // still playing under their lumps, would count as destroyed under a recording replay.
    if (qv_AR_GetState() >= 2) qv_AR_SetStateSuspended();
    // Nor may the dynamics history keep what such a race filed: its events point at the race's objects,
    // and the instances a roll-back took out of the level name their accessory types' instances, which go
    // with the track below (left until the engine's shut-down, their deletion read freed types).
    qv_DynHistory_Clear();
    qv_DynHistory_FlushPendingInstances();
    // Its record types go with it too, or the next race's set-up would find them registered and keep a
    // holder of types that a later replay set-up frees.
    ReleaseRunRecordTypes();
    for (const MemberRow& row : kDestruction)
        if (row.run) (this->*row.run)();
}

// ---- Construction steps ------------------------------------------------------------------------------------

namespace {

// The cube map the graphics' dump reads: the reflection of the current race's first player's vehicle.
qvImage* FirstPlayersReflection() {
    CGameRace* race = CGameRace::GetCurrent();
    CVehicle* vehicle = race && race->GetVehicleCount() > 0 ? race->GetVehicle(0) : nullptr;
    const QV::DynamicCubeMap* reflection = vehicle ? vehicle->GetReflectionMap() : nullptr;
    return reflection ? reflection->GetCubeImage() : nullptr;
}

CGraphics* ApplicationGraphics() {
    IGameApplication* application = IGameApplication::GetInstance();
    return application ? application->GetGraphics() : nullptr;
}

}  // namespace

void CGameRace::BecomeCurrentRace() {
    ICurrentRace::Set(this);
    Vehicles_SetRace(this);
    if (CGraphics* graphics = ApplicationGraphics()) graphics->SetCubeMapDumpSource(&FirstPlayersReflection);
    CameraServices services = qv_Cameras_GetServices();
    services.race = &m_cameraContext;
    qv_Cameras_SetServices(services);
}

void CGameRace::ReadSessionFlags() {
    m_networkSession = GameSetup_ReadBool(SettingKeys::in_network_session());
    IGameApplication* application = IGameApplication::GetInstance();
    const GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
    const char* type = setup ? setup->gameType.c_str() : "";
    m_carCrusher = strcasecmp(type, "car_crusher") == 0;
    m_classic = strcasecmp(type, "classic") == 0;
}

void CGameRace::ResetMenusAndApplication() {
    if (CGameUI* ui = GameUI_Get()) ui->CallScriptFunction(kQvRaceCallBacksModule, "reset_emergency_exit");
    if (IGameApplication* application = IGameApplication::GetInstance()) {
        application->SetDrawWorld(false);
        application->CheckPersistentModels();
    }
}

void CGameRace::ResetGameClock() { SetGameClock(0); }

void CGameRace::OpenNetworkSession() {
    if (!m_networkSession) return;
    GameSetup_WriteBool(SettingKeys::in_network_game(), true);
    qv_Net_SetOption(22, 1);
}

void CGameRace::LogSessionStart() {
    std::string line = kQvSessionStartText;
    line.resize(kQvSessionStartLength, '-');
    RaceSessionLog(line.c_str(), true);
}

void CGameRace::MakeVfxAnchors() { m_vfxAnchors = Race_MakeVfxAnchors(); }

void CGameRace::MakeEffects() { m_effects = Race_MakeEffects(); }

void CGameRace::MakeScrapeSounds() {
    // A minimal race makes no scrape sounds: its frame expires nothing.
    if (!IsMinimal()) m_scrapeSounds = std::make_unique<CScrapeSoundManager>();
}

void CGameRace::MakeSessionStartTime() {
    const bool running = qv_Time_AreClocksRunning();
    m_sessionStartTime = running ? qv_Time_GetRealTime() : 0.0f;
    m_sessionStartWallUs = running ? qv_Timer_GetWallMicroseconds() : 0;
}

void CGameRace::CountLocalPlayers() { m_localPlayerCount = IsMinimal() ? 1 : LocalHumanCount(); }

void CGameRace::ReadParameters() {
    m_parameters = CGameParameters::Current();
    m_detailRecord = {};
    m_detailRecord.networkSession = m_networkSession;
    m_detailRecord.localDetail = !m_networkSession;
    m_detailRecord.localDetailAgain = m_detailRecord.localDetail;
    // The ranking's distances and counts are the race's game parameters.
    m_carCulling = std::make_unique<CarCullingManager>();
    if (!m_parameters) return;
    m_detailRecord.crushIterations = m_networkSession ? 0 : m_parameters->Damage_MaxCrushIterations_Ideal;
    m_detailRecord.detachingParts = TruncatedLimit(m_parameters->Damage_Detaching_MaxPartsInOneFrame);
    m_detailRecord.detachingPartsPinball = TruncatedLimit(m_parameters->Damage_Detaching_MaxPartsInOneFramePinball);
}

void CGameRace::MakeCrushTest() {
    m_crushTest = std::make_unique<CrushTestController>();
    CrushTest_Construct(m_crushTest.get(), qv_Cameras_GetServices().input);
    ImpactEffectRing_Construct(&m_impactEffectRing);
}

void CGameRace::MakePlayerManager() { m_playerManager = std::make_unique<CGamePlayerManager>(); }

void CGameRace::MakeDynamicsManager() { m_dynamicsManager = std::make_unique<CDynamicsManager>(); }

void CGameRace::MakeMessageRegistry() { m_messages = std::make_unique<CTriggerMessageRegistry>(); }

void CGameRace::MakePowerupManager() {
    // A minimal race runs without powerups: every caller then skips them.
    if (IsMinimal()) return;
    m_powerups = std::make_unique<CPowerupManager>(qv_Cameras_GetServices().input);
    // The rules hand the manager their random state when they install it; until then it draws from its own.
}

void CGameRace::MakeWeaponManager() {
    m_weapons = std::make_unique<CWeaponManager>();
    CWeaponManager::SetCurrent(m_weapons.get());
    // The standard accessories hand the touches of weaponised vehicle parts to the weapons.
    Weapons_InstallAccessoryHook();
    // Structure units built from now on carry their weapon lists' attachments, and hit other cars with them.
    Weapons_InstallPartSetUpHook();
    Weapons_InstallVehicleHitHook();
}

void CGameRace::MakeTrack() {
    m_track = std::make_unique<CGameTrack>();
    m_track->SetMessageRegistry(m_messages.get());
    // The level's accessories reach the race's track while the race lives.
    CGameTrack::SetCurrent(m_track.get());
    m_trackView = std::make_unique<CGameTrackView>();
    m_trackView->SetTrack(m_track.get());
    // The game view reads and writes the record it is made with, and its maker hands the track view the
    // services through which its fog, ambient, lights, sky and maps reach the views, the renderer and the
    // game audio.
    m_gameView = Race_MakeGameView(m_trackView.get());
}

void CGameRace::MakeCameraGrips() {
    AttachGripsToViews(false);
    m_grips.clear();
    for (std::int32_t i = 0; i < m_localPlayerCount; ++i) m_grips.push_back(std::make_unique<CGameCameraGrip>(i));
    AttachGripsToViews(true);
    // The level's lights are assigned their shadows for the cameras the players look through: the
    // default world's views are the graphics views of the grips, one each.
    IGameApplication* application = IGameApplication::GetInstance();
    CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    if (!graphics) return;
    QV::World* world = qv_World_GetDefault();
    world->ClearViewports();
    for (std::size_t i = 0; i < m_grips.size(); ++i) world->RegisterViewport(graphics->GetView(static_cast<int>(i)));
}

void CGameRace::AttachGripsToViews(bool attach) {
    IGameApplication* application = IGameApplication::GetInstance();
    CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    if (!graphics) return;
    for (std::size_t i = 0; i < m_grips.size(); ++i) {
        ICamera* camera = m_grips[i] ? m_grips[i]->GetCamera() : nullptr;
        // The views must not keep a camera that goes with its grip.
        graphics->SetViewCamera(static_cast<int>(i), attach && camera ? camera->GetLump() : nullptr);
        if (!attach) graphics->StopViewRendering(static_cast<int>(i));
    }
}

void CGameRace::SetGripViewsDrawn(bool drawn, int count) {
    IGameApplication* application = IGameApplication::GetInstance();
    CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    if (!graphics) return;
    for (int i = 0; i < count && i < static_cast<int>(m_grips.size()); ++i) {
        if (drawn) {
            graphics->StartViewRendering(i);
        } else {
            graphics->StopViewRendering(i);
        }
    }
}

void CGameRace::MakePicker() {
    // The picker publishes its answers' names in the game's script context.
    qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
    m_picker = std::make_unique<InGamePicker>(host ? static_cast<QV::CLua*>(host->GetScriptState()) : nullptr);
    // left out(game/app): the application's picker settings (blink switch, pick range) handed to the picker:
    // nothing describes where the application's values come from, so the picker keeps its own defaults
    // (no blinking, every hit in range).
}

void CGameRace::MakeCustomBehaviourManager() {
    m_customBehaviour = std::make_unique<CCustomBehaviourAccessoryManager>();
    // The managed accessory instances query targets through the behaviour definitions.
    m_managedInstances = std::make_unique<AccessoryInstanceManager>();
    AccessoryInstanceManager::SetCurrent(m_managedInstances.get());
}

void CGameRace::MakeCollectibles() { m_collectibles = std::make_unique<CRaceCollectibles>(); }

void CGameRace::MakeTutorial() { m_tutorial = InteractiveTutorial_Create(*this); }

void CGameRace::DeleteTutorial() { m_tutorial.reset(); }

void CGameRace::MakeScriptObjects() {
    m_setupImp = std::make_unique<CGameSetupImp>();
    m_trackImp = std::make_unique<CGameTrackImp>();
    m_trackImp->SetTrack(m_track.get());
    // The track tool keeps the first player's camera on the accessories it edits.
    m_trackImp->SetCameraSource([this] { return GetCameraGrip(0); });
}

void CGameRace::MakeDiagnosticsObject() {
    m_diagnosticsImp = std::make_unique<CGameDiagnosticsImp>();
    m_diagnosticsImp->SetCameraSource([this] { return GetCameraGrip(0); });
}

void CGameRace::AddTransitions() {
    for (const Transition& row : kTransitions) m_fsm.AddTransition(row.from, row.event, row.to);
    m_fsm.SetListener(this);
}

void CGameRace::MakeCommandObject() { m_command = std::make_unique<CGameRaceCommand>(*this); }

void CGameRace::PublishScriptObjects() {
    // The menus steer the race through "Race"; AsyncDTOR1 takes the name away again.
    CGameUI* ui = GameUI_Get();
    if (QV::CLua* menus = ui ? ui->GetLuaContext() : nullptr) {
        CGameRaceCommand::SetGlobal(*menus, "Race", m_command.get());
        // The menus' scripts reach the game view as "View" until the race's clean-up.
        if (m_gameView) m_gameView->PublishScriptGlobal(*menus, "View");
        // And the game audio as "audio" again, whatever the front end left there.
        if (qvGameAudioSetup* audio = qv_GameAudioSetup_Get()) audio->GetScriptObject().Publish(menus);
    }
    Race_PublishScriptObject("PlayerManager", m_playerManager.get());
    Race_PublishScriptObject(kQvDynamicsManagerGlobal, m_dynamicsManager.get());
    // left out(ui): the menu system registering the track's accessory controller and the race command object
    // in its object registry: the menus' descriptions give the menu system no object registry (the scripts
    // reach the command object as "Race", above).
}

void CGameRace::MarkGameNotDestroyed() { GameSetup_WriteBool(SettingKeys::destroyed_game(), false); }

void CGameRace::ReadDifficulty() {
    if (m_networkSession) {
        m_difficulty = kQvNetworkDifficulty;
        return;
    }
    m_difficulty = 0;
    LocalProfileTrees trees;
    IGameApplication* application = IGameApplication::GetInstance();
    if (application && application->GetLocalProfile(0, &trees) && trees.options)
        m_difficulty = ProfileSetting_GetInt(*trees.options, "difficulty");
}

void CGameRace::ResetPeakBodySpeed() { qv_Physics_ResetMaxSpeedSquared(); }

// ---- Destruction steps -------------------------------------------------------------------------------------

void CGameRace::WaitForJobs() {
    // Still-queued jobs run here rather than being dropped halfway through a list.
    m_runner.WaitForJobs();
}

void CGameRace::DeleteRules() { m_rules.reset(); }

void CGameRace::DeleteChecksumRecords() {
    m_accessoryChecksum.reset();
    m_vehicleChecksum.reset();
    m_powerupChecksum.reset();
}

void CGameRace::DeleteDebrisManager() {
    if (m_playerManager) m_playerManager->SetDebrisManager(nullptr);
    m_debrisManager.reset();
}

void CGameRace::DeleteScriptHost() {
    // The scripts must not reach the race's objects once they are gone.
    Race_ClearScriptGlobal(kQvDynamicsManagerGlobal);
}

void CGameRace::CloseNetworkSession() {
    // A recovery drives this race: it goes first.
    m_recovery.reset();
    if (!GetNetworkGame()) {
        DetachNetworkSession();
        return;
    }
    DetachNetworkSession();
    GameSetup_WriteBool(SettingKeys::in_network_game(), false);
    qv_Net_SetOption(22, 0);
    qv_Net_RemoveLeftMembers();
}

void CGameRace::DeleteVfxAnchors() { m_vfxAnchors.reset(); }

void CGameRace::LeaveCurrentRace() {
    if (ICurrentRace::Get() == this) {
        ICurrentRace::Set(nullptr);
        if (CGraphics* graphics = ApplicationGraphics(); graphics && graphics->GetCubeMapDumpSource() == &FirstPlayersReflection)
            graphics->SetCubeMapDumpSource(nullptr);
    }
    if (m_track && CGameTrack::GetCurrent() == m_track.get()) CGameTrack::SetCurrent(nullptr);
    // A newer race keeps its own slot.
    if (Vehicles_GetRace() == this) Vehicles_SetRace(nullptr);
    CameraServices services = qv_Cameras_GetServices();
    if (services.race == &m_cameraContext) services.race = nullptr;
    qv_Cameras_SetServices(services);
}

void CGameRace::LogDestruction() {
    // A race left before its end (a benchmark quits at the human's finish) says what it did so far.
    m_progressLog.LogResults();
    // What the race's memory went to, while its resources are still held.
    RaceSessionLogMemoryUse();
    RaceSessionLog("Destruct Race(exit)", true);
}

void CGameRace::UnregisterTrackDamage() {
    // A race torn down without its free list still takes its record types with it.
    if (m_damageEventTypesHeld) ReleaseDamageEventTypes();
    // "Track_Damage" is made by a run's set-up and goes with the run's types: from the race whose set-up
    // made it (ReleaseRunRecordTypes, which the destructor ran already), never from a race beside it.
    ReleaseRunRecordTypes();
}

void CGameRace::UnlinkPlayerVehicles() {
    if (!m_playerManager || !m_track || !m_track->GetTrackRoot()) return;
    for (CGamePlayer* player : m_playerManager->GetAllPlayers()) {
        CVehicle* vehicle = player->GetVehicle();
        // The parts that came off lie in the level's tree too (a wheel with its models, which the vehicle
        // deletes itself): they come back to their vehicle first.
        if (vehicle) vehicle->ReclaimLooseParts();
        QV::Lump* lump = vehicle ? vehicle->GetVehicleLump() : nullptr;
        if (lump && QV::Lump::IsDescendantOf(lump, m_track->GetTrackRoot())) lump->Detach();
    }
}

void CGameRace::FreeLists() {
    // The members go after this table in reverse order, the track before the players: the vehicles leave
    // its tree first.
    UnlinkPlayerVehicles();
    m_deferredEdits.Clear();
    m_cameraSamples.clear();
    m_recorders.clear();
    AttachGripsToViews(false);
    m_grips.clear();
    m_fsm.ClearTransitions();
}

// ---- Messages ----------------------------------------------------------------------------------------------

void CGameRace::HandleMessage(int id) {
    switch (id) {
        case kGameMessageToggleRaceTimer:
            // Without game rules nothing changes, not even the flag.
            if (!m_rules) break;
            m_timerRunning = !m_timerRunning;
            m_rules->SetTimerActive(m_timerRunning);
            AnnounceToFirstPlayer(m_timerRunning ? "UI_IG_ANNOUNCE_TIMER_STARTED" : "UI_IG_ANNOUNCE_TIMER_FROZEN");
            break;
        case kGameMessageCarDropA:
            PlaceCameraAtViewCamera();
            break;
        case kGameMessageCarDropB:
            PlaceCameraAtFixedPose();
            break;
        case kGameMessageVisualChanges: {
            ApplyGraphicsOptions();
            // left out(game/players): every listed vehicle re-reads its damage detail: a vehicle keeps no
            // damage detail of its own (the detail record is the race's, handed to the configuration below).
            IGameApplication* application = IGameApplication::GetInstance();
            if (CConfig* config = application ? application->GetConfig() : nullptr)
                config->SetRaceDetailSettings(m_detailRecord);
            break;
        }
        default:
            break;
    }
}

CActionReplayControl* Race_GetReplayControl() {
    return dynamic_cast<CActionReplayControl*>(qv_Cameras_GetServices().actionReplay);
}

bool Race_IsReplayInNetworkMode() {
    const CActionReplayControl* replay = Race_GetReplayControl();
    return replay && replay->IsInNetworkMode();
}
