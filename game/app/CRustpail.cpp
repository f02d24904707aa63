// The application object: construction and destruction in their fixed orders, the session log set-up
// and saving.
#include "game/app/CRustpail.h"
#include "game/core/targets/FireEffectsMaker.h"
#include "game/hud/controller/CInGameHud.h"
#include "game/race/RaceCheats.h"
#include "game/debug/automation/CAutoTaskManager.h"
#include "game/graphics/CGraphics.h"
#include "game/graphics/HazeVolume.h"
#include "game/graphics/ScreenFX.h"

#include "engine/content/install/qv_ChunkInstaller.h"
#include "engine/input/qv_ControlBindings.h"
#include "engine/input/qv_FlyCameraInput.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_Processor.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_PCSystem.h"
#include "engine/ui/qv_ZorvPlatformEMU.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/frontend/CGameStateGameSetup.h"
#include "game/frontend/levelsetup/CLevelSetupManager.h"
#include "game/levels/video/CInGameVideoManager.h"
#include "game/powerups/general/CPowerupGeneralDataManager.h"
#include "game/players/PlayerDrivers.h"
#include "game/profile/CProfile.h"
#include "game/race/CGameRace.h"
#include "game/race/RaceGameView.h"
#include "game/race/RaceVfxAnchors.h"
#include "game/frontend/tutorial/CInteractiveTutorialManagerInterface.h"
#include "game/vehicles/vehicle/shared/VehicleIncident.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehiclesStartup.h"

// The creation order of the game-wide managers. An empty row is a manager made elsewhere: "collectibles" is
// the game set-up's, made by its loading in the game load step.
// left out(game/vehicles): "network human input" (created, started and deleted here, but there is no
// application-wide one: each vehicle makes its own stream).
const CRustpail::ManagerRow CRustpail::kManagerCreation[] = {
    {"configuration store", &CRustpail::CreateConfig},
    {"CContent", &CRustpail::CreateContent},
    {"CGraphics", &CRustpail::CreateGraphics},
    {"CInput", &CRustpail::CreateInput},
    {"CGameUI", &CRustpail::CreateGameUI},
    {"PlayerProfile::CPDManager", &CRustpail::CreateProfileManager},
    {"CTriadManager", &CRustpail::CreateTriadManager},
    {"CLuaRaceConfig", &CRustpail::CreateRaceConfig},
    {"CLuaGameOptions", &CRustpail::CreateGameOptions},
    {"input configurator", &CRustpail::CreateInputConfigurator},
    {"CLuaGameSave", &CRustpail::CreateSaveManager},
    {"leaderboard object", &CRustpail::CreateLeaderboardObject},
    {"CLuaNetworkPlaylist", &CRustpail::CreateNetworkPlaylist},
    {"CLuaInterface", &CRustpail::CreateInterface},
    {"map-height indicator manager", &CRustpail::CreateMapHeightIndicators},
    {"Wrakk::CStorage", &CRustpail::CreateStorage},
    {"network human input", nullptr},
    {"car statistics", &CRustpail::CreateCarDataTables},
    {"collectibles", nullptr},
    {"CPowerupGeneralDataManager", &CRustpail::CreatePowerupGeneralData},
    {"CGameBalancingManagerInterface", &CRustpail::CreateBalancing},
    {"CCameraSetupManager", &CRustpail::CreateCameraSetup},
    {"chunk installer", &CRustpail::CreateChunkInstaller},
};

// The clean-up order of destruction. An empty row is a manager made nowhere:
// left out(game/vehicles): "network human input": there is no application-wide one to delete, since each
// vehicle makes its own stream.
const CRustpail::ManagerRow CRustpail::kManagerCleanup[] = {
    {"CLuaInterface", &CRustpail::DeleteInterface},
    {"CLuaNetworkPlaylist", &CRustpail::DeleteNetworkPlaylist},
    {"leaderboard object", &CRustpail::DeleteLeaderboardObject},
    {"CPDRichPresence", &CRustpail::DeleteRichPresence},
    {"CLuaGameOptions", &CRustpail::DeleteGameOptions},
    {"input configurator", &CRustpail::DeleteInputConfigurator},
    {"CLuaGameSave", &CRustpail::DeleteSaveManager},
    {"CLuaRaceConfig", &CRustpail::DeleteRaceConfig},
    {"map-height indicator manager", &CRustpail::DeleteMapHeightIndicators},
    {"network human input", nullptr},
    {"action-replay manager", &CRustpail::DeleteReplayControl},
    {"CGameSetupInfo", &CRustpail::DeleteSetupInfo},
    // Before the menus' host: the manager withdraws its globals from the menus' Lua state.
    {"CTriadManager", &CRustpail::DeleteTriadManager},
    {"CGameUI", &CRustpail::DeleteGameUI},
    {"CContent", &CRustpail::DeleteContent},
    {"CGraphics", &CRustpail::DeleteGraphics},
    {"CInput", &CRustpail::DeleteInput},
    {"CRustpailCommand", &CRustpail::DeleteCommand},
    {"PlayerProfile::CPDManager", &CRustpail::DeleteProfileManager},
    {"script context", &CRustpail::DeleteScriptContext},
    {"CPowerupGeneralDataManager", &CRustpail::DeletePowerupGeneralData},
    {"in-game video manager", &CRustpail::DeleteInGameVideoManager},
    {"CGameBalancingManagerInterface", &CRustpail::DeleteBalancing},
    {"car statistics", &CRustpail::DeleteCarDataTables},
    {"collectibles", &CRustpail::DeleteLevelAccessories},
    {"CCameraSetupManager", &CRustpail::DeleteCameraSetup},
    {"chunk installer", &CRustpail::DeleteChunkInstaller},
    {"Wrakk::CStorage", &CRustpail::DeleteStorage},
    {"CGameAudio", &CRustpail::DeleteGameAudio},
    {"platform services", &CRustpail::ShutDownPlatformServices},
    {"version display", &CRustpail::DeleteVersionDisplay},
    {"string table", &CRustpail::DeleteStringTable},
    {"configuration store", &CRustpail::DeleteConfig},
    // The platform session ends before the engine: its client lives on the engine heap, which stops
    // freeing once the engine is down.
    {"platform SDK", &CRustpail::ShutDownPlatformSdk},
    {"engine", &CRustpail::ShutDownEngine},
    {"memory pools", &CRustpail::RemoveMemoryPools},
};

namespace {

// Engine start-up values of the game (what each means lies with engine start-up).
constexpr std::uint32_t kQvTempStackSize = 1572864;
constexpr std::int32_t kQvAudioVoices = 1000;
constexpr std::uint32_t kQvAudioMemory = 262144000;
constexpr std::int32_t kQvJobQueueCapacity = 2048;
constexpr std::int32_t kQvReplayBufferBytes = 1048576;
constexpr std::int32_t kQvReplayFurtherBufferBytes = 1024;
// None of the engine's clamp modes: the application paces its frames itself.
constexpr std::int32_t kQvFrameClampMode = 4;
constexpr std::int32_t kQvEngineReservedValue = 1087;
constexpr std::int32_t kQvEffectsSizeA = 256;
constexpr std::int32_t kQvEffectsSizeB = 32;
constexpr int kQvMinJobWorkers = 2;

}  // namespace

std::int32_t CRustpail::JobWorkersFor(int logicalProcessors) {
    return logicalProcessors - 1 > kQvMinJobWorkers ? logicalProcessors - 1 : kQvMinJobWorkers;
}

CRustpail::CRustpail(void* instance, const char* commandLine) {
    IGameApplication::SetInstance(this);
    m_instance = instance;
    m_commandLine = commandLine ? commandLine : "";
    m_versionDisplay = std::make_unique<VersionDisplay>();
    FillEngineInput();
    for (const ManagerRow& row : kManagerCreation)
        if (row.run) (this->*row.run)();
    // A race's track makes its level set-up manager through the front end.
    LevelSetup_InstallManager();
    // A race with a local player car makes its HUD controller through the HUD.
    InGameHud_SetFactory(&InGameHud_Make);
    // The front end is the game's first state; its Lua object "setup" and the rules scripts live in the
    // menus' Lua state of the UI host. Message 2 makes the race.
    m_stateFactory.makeFrontEnd = [this](bool firstRun) -> std::unique_ptr<IMessageHandler> {
        return std::make_unique<CGameStateGameSetup>(firstRun, m_input.get(), m_gameUI ? m_gameUI->GetLuaContext() : nullptr);
    };
    m_stateFactory.makeRace = [](bool minimal) { return CGameRace::Create(minimal); };
}

void CRustpail::DropCurrentState() {
    // Channels that follow the race's vehicles would read their lumps after the race freed them.
    if (m_gameAudio && dynamic_cast<CGameRace*>(m_currentState.get())) m_gameAudio->EndRaceAudio();
    m_currentState.reset();
}

CRustpail::~CRustpail() {
    DropCurrentState();
    // Nothing of the managers below reaches the network game; it goes with the state that used it.
    m_networkGame.reset();
    // An automated benchmark run leaves everything as it is: the process ends right after.
    const bool benchmarking = IsBenchmarking();
    // The automation's own Lua state goes before the managers' clean-up, which resets the Lua layer under
    // every state still alive (a task file's run ended there).
    if (m_autoTasks) {
        CameraServices services = qv_Cameras_GetServices();
        if (services.automation == m_autoTasks.get()) services.automation = nullptr;
        qv_Cameras_SetServices(services);
        m_autoTasks.reset();
    }
    if (!benchmarking) {
        for (const ManagerRow& row : kManagerCleanup)
            if (row.run) (this->*row.run)();
    }
    LevelSetup_UninstallManager();
    qv_Engine_SetCommandLine(nullptr);  // the text goes with the application
    IGameApplication::SetInstance(nullptr);
}

void CRustpail::FillEngineInput() {
    m_engineInput = {};
    m_engineInput.title = kQvApplicationTitle;
    m_engineInput.instance = m_instance;
    m_engineInput.commandLine = m_commandLine.c_str();
    qv_Engine_SetCommandLine(m_commandLine.c_str());
    m_engineInput.temp_stack_size = kQvTempStackSize;
    m_engineInput.show_cursor = 1;
    m_engineInput.check_os_version = 1;
    m_engineInput.no_audio = 0;
    m_engineInput.audio_channels = kQvAudioVoices;
    m_engineInput.audio_memory = kQvAudioMemory;
    m_engineInput.job_workers = JobWorkersFor(qv_GetProcessorCount(true));
    m_engineInput.job_queue_capacity = kQvJobQueueCapacity;
    m_engineInput.replay_chunk_bytes = kQvReplayBufferBytes;
    m_engineInput.replay_frames = kQvReplayFurtherBufferBytes;
    m_engineInput.frame_sync_mode = kQvFrameClampMode;
    m_engineInput.input_needs_focus = 1;
    m_engineInput.reservedValue = kQvEngineReservedValue;
    m_engineInput.effects_size_a = kQvEffectsSizeA;
    m_engineInput.effects_size_b = kQvEffectsSizeB;
}

int CRustpail::CountActionBindings(int action, int slot) {
    std::vector<qvControlCodes> bindings;
    qv_Control_GetBindings(action, slot, 0, &bindings);
    return static_cast<int>(bindings.size());
}

bool CRustpail::IsBenchmarking() const { return m_autoTasks && m_autoTasks->IsBenchmarkingEnabled(); }

IAutomatedTasks* CRustpail::GetAutomatedTasks() const { return m_autoTasks.get();
}

// ---- Managers ---------------------------------------------------------------------------------------------

void CRustpail::CreateConfig() { m_config = std::make_unique<CConfig>(); }

void CRustpail::CreateInput() {
    m_input = std::make_unique<CInput>();
    // Every race from now on gets an interactive tutorial over the game's action table.
    InteractiveTutorial_Install(m_input.get());
}

void CRustpail::DeleteInput() {
    InteractiveTutorial_Install(nullptr);
    m_input.reset();
}

void CRustpail::CreateGameUI() { m_gameUI = std::make_unique<CGameUI>(); }

void CRustpail::CreateTriadManager() { m_triadManager = std::make_unique<CTriadManager>(); }

void CRustpail::DeleteTriadManager() {
    Vehicles_SetTriadManager(nullptr);
    m_vehicleTriad.reset();
    m_triadManager.reset();
}

void CRustpail::DeleteGameUI() {
    // The cameras stop reaching the menus before they go.
    CameraServices services = qv_Cameras_GetServices();
    services.uiProperties = nullptr;
    services.uiLua = nullptr;
    qv_Cameras_SetServices(services);
    // The menus first, while the custom parts they show still live; then the store, which no longer reaches
    // the menus' Lua state (it went with them); then the host.
    if (m_gameUI) m_gameUI->DeleteMenus();
    if (m_customParts) m_customParts->OnMenusDeleted();
    m_customParts.reset();
    m_gameUI.reset();
}

// The camera set-up starts the cameras' state afresh and tells the application of every change first.
void CRustpail::CreateCameraSetup() {
    qv_Cameras_ResetState();
    m_cameraSetup = std::make_unique<CCameraSetupManager>();
    m_cameraSetup->AddListener(this, false);
}

void CRustpail::DeleteCameraSetup() {
    if (m_cameraSetup) m_cameraSetup->RemoveListener(this);
    m_cameraSetup.reset();
    qv_Cameras_ResetState();
}

// Empty until the game load fills it; its destructor takes "race_config" out of the menus' Lua state.
void CRustpail::CreateRaceConfig() { m_raceConfig = std::make_unique<CLuaRaceConfig>(); }

void CRustpail::DeleteRaceConfig() { m_raceConfig.reset(); }

// The balancing table's manager, loaded with the game (StepGameLoad) and asked by every race.
void CRustpail::CreateBalancing() { m_balancing = std::make_unique<CGameBalancingManager>(); }

void CRustpail::DeleteBalancing() { m_balancing.reset(); }

void CRustpail::CreatePowerupGeneralData() { m_powerupGeneralData = std::make_unique<CPowerupGeneralDataManager>(); }

void CRustpail::DeletePowerupGeneralData() { m_powerupGeneralData.reset(); }

// The car statistics first, then the tiers: both before any vehicle is built.
void CRustpail::CreateCarDataTables() {
    m_carDataTables = std::make_unique<CarDataTables>();
    m_carDataTables->LoadCarStats();
    m_carDataTables->LoadCarTiers();
}

void CRustpail::DeleteCarDataTables() { m_carDataTables.reset(); }

// The levels' powerup lists and the collectible map go before the engine: after its shut-down the engine
// heap no longer takes blocks back.
void CRustpail::DeleteLevelAccessories() {
    if (m_raceConfig) m_raceConfig->SetLevelAccessories(nullptr);
    m_levelAccessories.reset();
}

void CRustpail::DeleteInGameVideoManager() { CInGameVideoManager::Destroy(); }

void CRustpail::CreateChunkInstaller() { m_chunkInstaller.reset(qv_ChunkInstaller_CreateStub()); }

void CRustpail::DeleteScriptContext() {
    // The defaults and the races' anchors managers unload their modules from this context.
    Race_SetVfxAnchorsMaker(nullptr);
    Race_SetEffectsMaker(nullptr);
    FireEffects_SetMaker(nullptr);
    Race_SetGameViewMaker(nullptr);
    Race_SetCheatsMaker(nullptr);
    // No player gets a driver once the application is going.
    Players_SetDriverFactory(nullptr);
    Vehicles_SetDefaultConfig(nullptr);
    m_vehicleDefaults.reset();
    if (qv_Lua_GetGameScriptContext() == m_scriptContext.get()) qv_Lua_SetGameScriptContext(nullptr);
    m_scriptContext.reset();
    // Registering the haze volume's class with this context filled its property table; with no volume
    // ever made, nothing empties it before the process exits, when the engine heap no longer takes blocks
    // back. A later volume or script fills it again on first use.
    HazeVolume::Accessors().Clear();
}

void CRustpail::DeleteChunkInstaller() {
    if (m_chunkInstaller) m_chunkInstaller->Shutdown();
    m_chunkInstaller.reset();
}

void CRustpail::DeleteVersionDisplay() { m_versionDisplay.reset(); }

void CRustpail::DeleteConfig() { m_config.reset(); }

void CRustpail::DeleteStringTable() { m_stringTable.reset(); }

void CRustpail::ShutDownEngine() {
    qv_Input_RemoveFlyCameraReaders();  // installed with the system cursor at start-up
    // The window's icon goes while the window is still there; its blocks are the engine heap's.
    m_windowIcon.reset();
    if (!m_engineStarted) {
        // Without an engine no world took the collision-cache page.
        qv_FaceList_Free(m_pendingWorldCachePage.exchange(nullptr));
        return;
    }
    Vehicles_Shutdown();
    // The screen effects service lives as long as the engine's services.
    ScreenFX::Shutdown();
    // The collision-cache page stays the world's to the end: it goes with the engine's heap, which takes
    // no frees after shut-down.
    qv_Engine_Shutdown();
    m_engineStarted = false;
}

void CRustpail::RemoveMemoryPools() {
    for (const MemoryPoolRange& range : m_memoryPoolRanges) qv_Mem_RemoveSmallBlockPools(range.fromSize, range.toSize);
    m_memoryPoolRanges.clear();
}

// ---- Session log and saving --------------------------------------------------------------------------------

void CRustpail::SetUpSessionLog(bool dumplogsGiven, const std::string& value) {
    if (m_config) m_sessionLog.SetUp(*m_config, dumplogsGiven, value);
}

void CRustpail::CreateContent() { m_content = std::make_unique<CContent>(); }

void CRustpail::DeleteContent() { m_content.reset(); }

namespace {

// The menus' platform emulation asks the game's graphics for an emulated device's display size.
void ApplyEmulatedDisplayMode(const qvEmulatedDisplayMode& mode) {
    IGameApplication* application = IGameApplication::GetInstance();
    CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    if (graphics)
        graphics->ApplyDisplayMode(mode.width, mode.height, mode.fullScreen, mode.aspect, mode.vsync,
                                   mode.refreshNumerator, mode.refreshDenominator);
}

}  // namespace

void CRustpail::CreateGraphics() {
    m_graphics = std::make_unique<CGraphics>(m_config.get());
    // Installed with the other camera services at start-up (the camera set-up starts their record afresh).
    m_cameraViews = std::make_unique<CGameCameraViews>(*m_graphics);
    qv_Display_SetEmulatedModeRequester(&ApplyEmulatedDisplayMode);
}

void CRustpail::DeleteGraphics() {
    qv_Display_SetEmulatedModeRequester(nullptr);
    GameCameraViews_Uninstall(m_cameraViews.get());
    m_cameraViews.reset();
    m_graphics.reset();
}

void CRustpail::DeleteSetupInfo() {
    if (Vehicles_GetCarLot() == m_carLotLink.get()) Vehicles_SetCarLot(nullptr);
    m_carLotLink.reset();
    m_setupInfo.reset();
}

void CRustpail::DeleteReplayControl() {
    Vehicles_SetIncidentType(nullptr);
    Vehicles_SetRecoveryType(nullptr);
    CameraServices services = qv_Cameras_GetServices();
    if (services.actionReplay == m_replayControl.get()) services.actionReplay = nullptr;
    qv_Cameras_SetServices(services);
    if (m_replayControl) m_replayControl->Shutdown();
    m_replayControl.reset();
}

void CRustpail::DeleteCommand() { m_command.reset(); }

bool CRustpail::SaveSettings() {
    bool saved = false;
    if (m_savingEnabled && m_profileManager) {
        if (PlayerProfile::CProfile* profile = m_profileManager->FindActiveProfile(0)) saved = profile->Save();
    }
    if (m_writeConfig && m_config) m_config->WriteUserConfig();
    return saved;
}
