// The race's life: its making and its end in their fixed orders, the messages it handles, its requests
// and queries, and the faces it shows the game rules and the network game.
#include "game/race/CGameRace.h"
#include "game/race/RaceAudio.h"
#include "game/race/CScrapeSoundManager.h"
#include "game/race/RaceSessionLog.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <strings.h>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>

#include "engine/audio/ambient/qv_AmbientAudioManager.h"
#include "engine/audio/reverb/qv_AudioReverbManager.h"
#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/audio/setup/qv_LuaGameAudio.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetInputSync.h"
#include "engine/dynamics/events/qv_DynEvents.h"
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
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/services/qv_Service.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICamera.h"
#include "game/cameras/ICameraServices.h"
#include "engine/graphics/device/qv_FrameCapture.h"
#include "engine/graphics/render/cubemap/qv_DynamicCubeMap.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/graphics/CGraphics.h"
#include "game/graphics/WaterSplash.h"
#include "game/core/network/INetworkGameLink.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/view/CGameTrackView.h"
#include "game/race/RaceGameView.h"
#include "game/levels/data/CTriggerMessageRegistry.h"
#include "game/levels/accessories/CCheckpoint.h"
#include "game/levels/accessories/SpawnPoint.h"
#include "game/levels/picker/InGamePicker.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/PedEvents.h"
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
#include "game/rules/balancing/GameCareerNode.h"
#include "game/rules/debris/CDebrisManager.h"
#include "game/race/debug/CGameDiagnosticsImp.h"
#include "game/race/debug/CGamePimp.h"
#include "game/race/debug/CGameSetupImp.h"
#include "game/race/debug/CGameTrackImp.h"
#include "game/race/debug/RaceScriptObjects.h"
#include "game/core/rules/IGameRulesPlayer.h"
#include "game/race/rules/CGameRules.h"
#include "game/rules/events/GameEvent.h"
#include "game/rules/properties/CGameRulesPlayerState.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/crushtest/CrushTestController.h"
#include "game/vehicles/damage/TrackDamage.h"
#include "game/vehicles/vehicle/object/CarCullingManager.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/shared/IVehicleOwner.h"
#include "game/vehicles/vehicle/shared/VehicleShared.h"

namespace {

// The session log's opening line of a race: the text, then dashes up to this length.
constexpr const char* kQvSessionStartText = "Starting Race Session ";
constexpr std::size_t kQvSessionStartLength = 90;
// The difficulty of every race in a network session.
constexpr std::int32_t kQvNetworkDifficulty = 2;
// The menus' script module of the race's call-backs.
constexpr const char* kQvCallBacks = "call_backs";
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

void WriteUiS32(SettingKey key, std::int32_t value) { GameSetup_WriteS32(key, value); }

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

CGameRace::CGameRace(bool minimal) : m_runner(minimal) {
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
    if (CGameUI* ui = GameUI_Get()) ui->CallScriptFunction(kQvCallBacks, "reset_emergency_exit");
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

bool CGameRace::ShouldSuppressPickup(std::unique_ptr<PickupCreationRecord>& record) {
    if (!m_collectibles) return false;
    return m_collectibles->ShouldSuppressPickup(record, CRaceCollectibles::CurrentContext(IsMinimal(), GetFirstPlayer()));
}

void CGameRace::OnCollectiblePicked(const std::string& name, CGamePlayer& player) {
    if (m_collectibles) m_collectibles->OnCollectiblePicked(name, player.GetProfile());
}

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

int RaceCameraContext::GetPhase() { return m_race.GetRaceState(); }

void RaceCameraContext::RequestMainHud() { m_race.RequestMainHud(); }

QV::Lump* RaceCameraContext::GetWorldLump() { return m_race.GetWorldRoot(); }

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
    TrackDamage_ReleaseReplayType();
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

// ---- Requests ----------------------------------------------------------------------------------------------

void CGameRace::RequestQuit() {
    m_exitSelector = false;
    m_pendingPhaseChange.store(RaceEvent_Quit, std::memory_order_relaxed);
}

void CGameRace::RequestReturnToLobby() { m_pendingPhaseChange.store(RaceEvent_ReturnToLobby, std::memory_order_relaxed); }

std::uint16_t CGameRace::RequestRestart() {
    std::int16_t expected = kRaceNoPendingChange;
    if (!m_pendingPhaseChange.compare_exchange_strong(expected, RaceEvent_Restart, std::memory_order_relaxed))
        return kRaceRequestRefused;
    return RaceEvent_Restart;
}

void CGameRace::QuitRace() {
    ReleaseFrameClockFreeze();
    FeedEvent(RaceEvent_Quit);
}

void CGameRace::RestartRace() {
    ReleaseFrameClockFreeze();
    FeedEvent(RaceEvent_Restart);
}

void CGameRace::EnterPostRace() {
    // Every listed player's vehicle re-applies the player's paint job.
    if (m_playerManager) {
        for (CGamePlayer* player : m_playerManager->GetRacers()) {
            if (CVehicle* vehicle = player->GetVehicle()) vehicle->ApplySkin(player->GetSetup().paintJob);
        }
    }
    if (IRaceAudio* audio = Race_GetAudio(); audio && !m_networkSession) audio->PauseRaceSounds();
    FeedEvent(RaceEvent_EnterPostRace);
}

void CGameRace::EmergencyExit(std::int32_t code, bool flag, const char16_t* title, const char16_t* body) {
    char line[48];
    std::snprintf(line, sizeof line, "EmergencyExit %" PRId32, code);
    RaceSessionLog(line, false);
    CGameUI* ui = GameUI_Get();
    QV::CLua* lua = ui ? ui->GetLuaContext() : nullptr;
    if (!lua) return;
    std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
    QV::CLuaStack stack(lua->GetLuaState());
    stack.push_qvS32(code).push_qvBool(flag).push_wideText(title ? title : u"").push_wideText(body ? body : u"");
    stack.callModuleFunction(kQvCallBacks, "emergency_exit");
    stack.clear();
}

void CGameRace::HoldFrameClockFreeze(float frozenTime) {
    if (m_freezeCount.fetch_add(1, std::memory_order_relaxed) == 0) {
        m_frozenTime.store(frozenTime, std::memory_order_relaxed);
        qv_Time_FreezeFrameClock();
    }
}

void CGameRace::ReleaseFrameClockFreeze() {
    std::int32_t count = m_freezeCount.load(std::memory_order_relaxed);
    while (count > 0 && !m_freezeCount.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {
    }
    if (count != 1) return;
    qv_Time_UnfreezeFrameClock();
    m_frozenTime.store(0.0f, std::memory_order_relaxed);
}

// ---- Queries -----------------------------------------------------------------------------------------------

bool CGameRace::IsPaused() const {
    const std::uint16_t state = m_fsm.GetState();
    return state == RaceState_PausedActionReplay || state == RaceState_Paused || state == RaceState_PIS;
}

bool CGameRace::IsSettingUp() const {
    const std::uint16_t state = m_fsm.GetState();
    return state == RaceState_SetupOnce || state == RaceState_SetupEveryTime;
}

bool CGameRace::IsRacingStarted() const {
    return m_fsm.GetState() == RaceState_InProgress && m_raceStarted.load(std::memory_order_relaxed);
}

bool CGameRace::IsCareerRace() const {
    if (m_networkSession) return false;
    return Game_GetCurrentCareerNode() == 1;
}

IParameterChangeRecorder* CGameRace::GetTopParameterChangeRecorder() const {
    return m_recorders.empty() ? nullptr : m_recorders.back();
}

void CGameRace::PushParameterChangeRecorder(IParameterChangeRecorder* recorder) {
    if (recorder) {
        m_recorders.push_back(recorder);
    } else {
        m_recorders.clear();
    }
}

void CGameRace::PopParameterChangeRecorder() {
    if (!m_recorders.empty()) m_recorders.pop_back();
}


CGameCameraGrip* CGameRace::GetCameraGrip(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_grips.size()) return nullptr;
    return m_grips[static_cast<std::size_t>(index)].get();
}

std::uint32_t CGameRace::KeyFromName(const char* name) {
    if (!name || !*name) return 0;
    return qv_CRC32(0, name, std::strlen(name));
}

std::uint32_t CGameRace::KeyFromLuaValue(IStack& stack, int argument) {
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

void CGameRace::SetPickerVisible(bool visible) {
    if (!m_picker) return;
    if (visible) {
        // The picker shows only over a HUD on show (never over the pause menu or a hidden HUD).
        if (m_hud && m_hud->IsHudActive()) m_picker->ShowPlaceholder();
    } else {
        m_picker->HidePlaceholder();
        m_picker->ClearHit();
    }
}

void CGameRace::SetHudCapture(bool /*on*/) {
    // left out(game/hud): the HUD state object takes the flag and a capture handle is held while it is on:
    // nothing reads the HUD state's capture flag, and nothing describes the capture source the handle
    // would come from.
}

void CGameRace::SetGameClock(std::int32_t timeMs) {
    // The mechanics clock takes whole steps: the time is rounded up to one.
    qv_Physics_SetMechanicsTime(timeMs);
}

void CGameRace::NoteBadIndex(const char* list, std::int32_t index) {
    if (m_badIndexLogged) return;
    m_badIndexLogged = true;
    qv_Log("Race: %s index %" PRId32 " is outside the list; the empty result is given", list, index);
}

// ---- Game rules --------------------------------------------------------------------------------------------
// The listed players are the player manager's racers, the third list its cops; each answers with its rules
// state; the peds are the ped manager's list.
// The checkpoint positions the rules measure to are the track's checkpoints', in order.

std::int32_t CGameRace::GetListedPlayerCount() {
    return m_playerManager ? static_cast<std::int32_t>(m_playerManager->GetRacers().size()) : 0;
}

CGameRulesPlayerState* CGameRace::GetListedPlayerProperties(std::int32_t index) {
    if (index < 0 || index >= GetListedPlayerCount()) {
        NoteBadIndex("listed player", index);
        return nullptr;
    }
    return &m_playerManager->GetRacers()[static_cast<std::size_t>(index)]->GetRulesPlayerState();
}

CPed* CGameRace::GetPed(std::int32_t index) {
    if (index < 0 || index >= GetPedCount()) {
        NoteBadIndex("ped", index);
        return nullptr;
    }
    return m_pedManager->GetPeds()[static_cast<std::size_t>(index)].get();
}

void CGameRace::OnPropertyChanged(std::int32_t /*ignored*/, const std::uint32_t* key) {
    if (m_rules && key) m_rules->DesyncPropertyFixed(*key);
}

CCheckpoint* CGameRace::FindCheckpoint(std::int32_t index) const {
    if (!m_track || index < 0) return nullptr;
    const auto& checkpoints = m_track->GetCheckpoints();
    return index < static_cast<std::int32_t>(checkpoints.size()) ? checkpoints[static_cast<std::size_t>(index)].get()
                                                                  : nullptr;
}

std::int32_t CGameRace::GetCheckpointCount() {
    return m_track ? static_cast<std::int32_t>(m_track->GetCheckpoints().size()) : 0;
}

qvM34 CGameRace::GetCheckpointPosition(std::int32_t index) {
    qvM34 matrix;
    qv_M34_SetIdentity(&matrix);
    const CCheckpoint* checkpoint = FindCheckpoint(index);
    if (!checkpoint) {
        NoteBadIndex("checkpoint", index);
    } else if (checkpoint->BaseLump) {
        checkpoint->BaseLump->GetWorldMatrix(&matrix);
    }
    return matrix;
}

std::int32_t CGameRace::GetPedCount() {
    return m_pedManager ? static_cast<std::int32_t>(m_pedManager->GetPeds().size()) : 0;
}

std::int32_t CGameRace::GetPedsRemaining() { return m_pedManager ? m_pedManager->GetRemaining() : 0; }

void CGameRace::SetRaceStarted(bool on) {
    m_raceStarted.store(on, std::memory_order_relaxed);
    qv_Graphics_SetUnseenFramesSkippable(on);
}

void CGameRace::EndRace() {
    if (INetworkGameLink* network = GetNetworkGame()) {
        // The session host ends the period for every machine; each race follows its end.
        network->EndGamePeriod();
    } else {
        FeedEvent(RaceEvent_RaceFinished);
        m_periodFinished.store(true, std::memory_order_relaxed);
    }
    m_progressLog.OnRulesEnd();
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SessionLog("EndRace", true, false);
}

std::int32_t CGameRace::GetSpawnPointCount() { return SpawnPoint_GetCount(); }

const qvM34* CGameRace::GetSpawnPoint(std::int32_t index) { return SpawnPoint_Get(index); }

void CGameRace::SetCheckpointActive(std::int32_t index, bool active) {
    // A new target while racing live (not the replay playing back) calls attention to itself.
    if (active && !qv_AR_IsPlayingBack() && IsInProgress() && IsRacingStarted())
        if (qvGameAudioSetup* audio = qv_GameAudioSetup_Get()) audio->PlaySoundByName("checkpoint_rush_new_target");
    if (CCheckpoint* checkpoint = FindCheckpoint(index)) {
        Checkpoint_SetDisplayState(*checkpoint, active ? kCheckpointShown : kCheckpointDeactivated);
    }
}

void CGameRace::SetCheckpointHidden(std::int32_t index, bool hidden) {
    if (CCheckpoint* checkpoint = FindCheckpoint(index)) Checkpoint_SetHidden(*checkpoint, hidden);
}

CPed* CGameRace::GetRandomLivePed() {
    // Near the track's route network when it has one (the ped manager's draws).
    return m_pedManager ? m_pedManager->PickPed(m_track ? m_track->GetRouteGraph() : nullptr) : nullptr;
}

bool CGameRace::DoesCameraVetoReplay() {
    // left out(game/cameras): the first grip's current camera's replay veto: the cameras' descriptions give
    // the grip mounts, not a camera list, and no mount a veto query; without one nothing vetoes.
    return false;
}

std::int32_t CGameRace::GetThirdListCount() {
    return m_playerManager ? static_cast<std::int32_t>(m_playerManager->GetCops().size()) : 0;
}

CGameRulesPlayerState* CGameRace::GetThirdListProperties(std::int32_t index) {
    if (index < 0 || index >= GetThirdListCount()) {
        NoteBadIndex("cop player", index);
        return nullptr;
    }
    return &m_playerManager->GetCops()[static_cast<std::size_t>(index)]->GetRulesPlayerState();
}

void CGameRace::PostTimeBonus(std::int32_t value) { WriteUiS32(SettingKeys::time_bonus(), value); }
void CGameRace::PostAdditionalBonus(std::int32_t value) { WriteUiS32(SettingKeys::additional_bonus(), value); }
void CGameRace::PostEventLaps(std::int32_t value) { WriteUiS32(SettingKeys::event_laps(), value); }
void CGameRace::PostEventTime(std::int32_t value) { WriteUiS32(SettingKeys::event_time(), value); }
void CGameRace::PostEventTargetPeds(std::int32_t value) { WriteUiS32(SettingKeys::event_target_peds(), value); }
void CGameRace::PostEventCheckpoints(std::int32_t value) { WriteUiS32(SettingKeys::event_checkpoints(), value); }
void CGameRace::PostEventFoxTime(std::int32_t value) { WriteUiS32(SettingKeys::event_fox_time(), value); }

void CGameRace::HideAllCheckpoints() {
    if (!m_track) return;
    for (const auto& checkpoint : m_track->GetCheckpoints()) Checkpoint_SetDisplayState(*checkpoint, kCheckpointDeactivated);
}

void CGameRace::SetCheckpointEventsEnabled(std::int32_t index, bool enabled) {
    if (CCheckpoint* checkpoint = FindCheckpoint(index)) Checkpoint_SetEnabled(*checkpoint, enabled);
}

void CGameRace::DisableAllCheckpointEvents() {
    if (!m_track) return;
    for (const auto& checkpoint : m_track->GetCheckpoints()) Checkpoint_SetEnabled(*checkpoint, false);
}

void CGameRace::GetCheckpointPositions(std::vector<qvV3>* out) {
    if (m_track) m_track->GetCheckpointPositions(out);
}

void CGameRace::SetUiProperty(std::uint32_t key, const CZorvProperty& value) {
    if (CZorvProperty* property = GameSetup_GetProperty(key)) *property = value;
}

void CGameRace::SetUiPropertyText(std::uint32_t key, const char16_t* text) {
    if (CZorvProperty* property = GameSetup_GetProperty(key)) property->setWideString(text ? text : u"");
}

// ---- Network game ------------------------------------------------------------------------------------------
// The network game's calls into the race (INetworkRace); what each still leaves out is marked where it is.

void CGameRace::GamePeriodStarted(std::int32_t startMs) {
    m_syncStartTime = startMs + 1500;
    FeedEvent(RaceEvent_Next);
    SetGameClock(m_syncStartTime);
    // Every human input stream of the session starts its history at the first whole step of the period.
    qv_NetInputSync_SetClock(qv_NetInputSync_Get(), m_syncStartTime);
    // left out(system): the timed-callback registry taking the start time as its current time and
    // handing it to its callbacks: the registry keeps no time of its own, its callbacks only answer their
    // due times, and nothing registers one yet.
    // left out(game/levels): every registered accessory instance told the sync start time: the levels'
    // descriptions name the registry and keep no accessory that starts from it (the rigid-body animations
    // keep their own start times, set as they play).
    // The synchroniser's waiting menu goes with it.
    if (CGameUI* ui = GameUI_Get())
        if (QV::CMenuSystemWrapper* wrapper = ui->GetWrapper()) wrapper->PopMenu();
    // The players whose machines went before the period started have left it.
    if (m_playerManager) {
        for (CGamePlayer* player : m_playerManager->GetRacers()) {
            const auto* record = static_cast<const QV::NetworkPlayer*>(player->GetNetworkPlayer());
            if (record && (record->flags & (kQvPlayerLeaving | kQvPlayerOrphan)))
                RecordedProperties_SetS32(player->GetProperties(), RecordedProperties_Key("_left"), 1);
        }
    }
    RaceSessionLog("GamePeriodStarted", false);
}

void CGameRace::GamePeriodFinished(const void* /*data*/, std::uint32_t /*size*/) {
    m_periodFinished.store(true, std::memory_order_relaxed);
    const std::uint16_t state = m_fsm.GetState();
    if (state == RaceState_InProgress || state == RaceState_Paused || state == RaceState_PIS)
        FeedEvent(RaceEvent_RaceFinished);
    else if (state == RaceState_Quitting) {
        // The period is over for the session too: it is left, and the race goes on leaving.
        if (INetworkGameLink* network = GetNetworkGame(); network && network->IsInSession()) network->LeaveNetworkSession();
        FeedEvent(RaceEvent_Next);
    }
    RaceSessionLog("GamePeriodFinished", false);
}

void CGameRace::ReportNetworkError() { FeedEvent(RaceEvent_NetworkError); }

void CGameRace::ScheduleDroppedPlayerEvents() {
    m_peerFlag = false;
    // A migration during the synchronisation step: the new host waits for readiness announced anew.
    if (m_startSync) m_startSync->Restart();
    INetworkGameLink* network = GetNetworkGame();
    if (!network || !network->IsSessionHost() || !m_playerManager) return;
    // The host tells every machine, a little ahead, which players the migration left behind; each race
    // plays it as a player-left event.
    const std::int32_t due = qv_Time_GetMechanicsMs() + kPlayerGoneLeadMs;
    for (CGamePlayer* player : m_playerManager->GetRacers()) {
        const auto* record = static_cast<const QV::NetworkPlayer*>(player->GetNetworkPlayer());
        if (!record || !(record->flags & kQvPlayerOrphan)) continue;
        const std::uint8_t number = static_cast<std::uint8_t>(record->id + 1);
        qv_DynEvents_AddHost(kGameEventPlayerLeft, due, &number, 1);
    }
}

bool CGameRace::SetPeerFlag() {
    m_peerFlag = true;
    return true;
}

void CGameRace::MarkRulesForResend() {
    m_rulesResendMark = true;
    if (m_rules) m_rules->MarkForResend();
}

void CGameRace::DetachNetworkPlayer(const void* networkPlayer) {
    // The network layer forgets the record once this returns: no player may keep pointing at it.
    if (!networkPlayer || !m_playerManager) return;
    for (CGamePlayer* player : m_playerManager->GetAllPlayers())
        if (player && player->GetNetworkPlayer() == networkPlayer) player->ClearNetworkPlayer();
}


void CGameRace::PlayGameEvent(std::uint8_t type, const void* data, std::uint32_t size) {
    if (type != kGameEventPlayerLeft) {
        PlayTimedGameEvent(type, data, size);
        return;
    }
    if (!data || size < 1) {
        RaceSessionLog("Player left event without its player refused", false);
        return;
    }
    const std::uint8_t number = static_cast<const std::uint8_t*>(data)[0];
    if (!m_playerManager) return;
    for (CGamePlayer* player : m_playerManager->GetAllPlayers()) {
        if (player && player->GetId() == number) {
            RecordedProperties_SetS32(player->GetProperties(), RecordedProperties_Key("_left"), 1);
            return;
        }
    }
}

void CGameRace::AbortRace(std::int32_t reason) {
    char line[40];
    std::snprintf(line, sizeof line, "AbortRace %" PRId32, reason);
    RaceSessionLog(line, false);
    if (reason == 1) FeedEvent(RaceEvent_HostAlone);
}

// ---- Vehicles' race ----------------------------------------------------------------------------------------

void CGameRace::QueueTrailer(CVehicle* vehicle, const char* name, const char* /*folder*/) {
    if (m_playerManager) m_playerManager->QueueTrailer(name, vehicle);
}

int CGameRace::GetVehicleCount() const {
    return m_playerManager ? static_cast<int>(m_playerManager->GetAllPlayers().size()) : 0;
}

CVehicle* CGameRace::GetVehicle(int index) const {
    if (!m_playerManager || index < 0 || index >= GetVehicleCount()) return nullptr;
    return m_playerManager->GetAllPlayers()[static_cast<std::size_t>(index)]->GetVehicle();
}

CGamePlayer* CGameRace::GetFirstPlayer() const {
    return m_playerManager && !m_playerManager->GetAllPlayers().empty() ? m_playerManager->GetAllPlayers().front() : nullptr;
}

CVehicle* CGameRace::GetFirstPlayerVehicle() const {
    CGamePlayer* first = GetFirstPlayer();
    return first ? first->GetVehicle() : nullptr;
}

CGamePlayer* CGameRace::GetFirstLocalHumanOrFirstPlayer() const {
    if (!m_playerManager) return nullptr;
    for (CGamePlayer* player : m_playerManager->GetAllPlayers()) {
        if (player && player->IsLocalHuman()) return player;
    }
    return GetFirstPlayer();
}

bool CGameRace::HasGameEvents() const { return m_rules != nullptr; }

namespace {

// The rules' state of a vehicle's player, or null (no vehicle, no owner, or an owner without one).
CGameRulesPlayerState* RulesStateOf(CVehicle* vehicle) {
    IVehicleOwner* owner = vehicle ? vehicle->GetOwner() : nullptr;
    return owner ? owner->GetRulesState() : nullptr;
}

}  // namespace

void CGameRace::PushGameEvent(int type, CVehicle* first, CVehicle* second) {
    GameEvent* event = m_rules ? GameEvents_Push(type) : nullptr;
    if (!event) return;
    event->player = RulesStateOf(first);
    if (first && event->player) first->NoteInteraction();
    event->SetSecondPlayer(RulesStateOf(second));
}

void CGameRace::AddPedEvent(int type, const qvV3& position, CVehicle* source, float seconds) {
    if (!m_pedManager) return;
    PedEvents_Add(m_pedManager->GetEvents(), type, position, reinterpret_cast<std::uintptr_t>(source), seconds,
                  qv_Time_GetMechanicsSeconds());
}

void CGameRace::PushPlayerGameEvent(int type, IVehicleOwner* player) {
    GameEvent* event = m_rules ? GameEvents_Push(type) : nullptr;
    if (!event || !player) return;
    event->player = player->GetRulesState();
    if (IGameRulesPlayer* rulesPlayer = event->player ? event->player->GetPlayer() : nullptr)
        rulesPlayer->NoteVehicleInteraction();
}

CActionReplayControl* Race_GetReplayControl() {
    return dynamic_cast<CActionReplayControl*>(qv_Cameras_GetServices().actionReplay);
}

bool Race_IsReplayInNetworkMode() {
    const CActionReplayControl* replay = Race_GetReplayControl();
    return replay && replay->IsInNetworkMode();
}
