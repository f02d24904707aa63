// CRustpail: the application object, the spine of the game.
//
// One exists per process (QV::Singleton). It owns every game-wide manager, the engine's start-up
// parameters, the session log and the start-up steps that bring the engine and the game up; lower game
// libraries reach it through IGameApplication. The process entry (GameMain) makes it on the engine heap,
// runs it (MainLoop: start-up, then saving on exit) and deletes it.
//
// Managers are created and deleted in two fixed orders, each kept as one table of rows
// (kManagerCreation, kManagerCleanup in CRustpail.cpp): a manager whose library comes later keeps its row,
// empty, under a "left out(<library>)" note, so that it lands in its place when it is built.
//
// After start-up (two lanes of steps, StartupSequencer) the main loop runs the current game state (the
// front end or a race, made through two factory slots that the front end and the race fill) and moves
// between states in answer to deferred messages; the platform's multiplayer and connectivity events and
// the camera set-up data's changes arrive through the listener bases.
//
// Threads: construction, destruction, the main loop and the main-lane steps run on the main thread, the
// loader-lane steps on the start-up thread; SessionLog and PostMessage may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/qv_GogServicesProvider.h"
#include "engine/services/qv_ServiceListeners.h"
#include "engine/startup/qv_Startup.h"
#include "engine/system/objects/qv_Singleton.h"
#include "game/app/CRustpailCommand.h"
#include "game/app/MemoryPoolTable.h"
#include "game/audio/CGameAudio.h"
#include "game/app/ProfileHosts.h"
#include "game/app/SplashWindow.h"
#include "game/app/StartupSequencer.h"
#include "game/app/WindowIcon.h"
#include "game/core/VersionDisplay.h"
#include "game/cameras/setup/CCameraSetupManager.h"
#include "game/rules/balancing/CGameBalancingManager.h"
#include "game/core/CConfig.h"
#include "game/core/CDataChangeNotifier.h"
#include "game/core/CDeferredMessageQueue.h"
#include "game/core/CGameUI.h"
#include "game/core/CSessionLog.h"
#include "game/core/IGameApplication.h"
#include "game/core/IMessageHandler.h"
#include "game/input/CInput.h"
#include "game/network/CNetworkGame.h"
#include "game/levels/CLevelAccessories.h"
#include "game/core/content/CContent.h"
#include "game/frontend/CGameSetupInfo.h"
#include "game/hud/map/CLuaMapHeightIndicator.h"
#include "game/hud/map/CustomPartStore.h"
#include "game/frontend/carlot/CarLotLink.h"
#include "game/graphics/CGraphics.h"
#include "game/view/cameras/CGameCameraViews.h"
#include "game/profile/CLuaGameSave.h"
#include "game/profile/CLuaLeaderboard.h"
#include "game/frontend/CInputConfigurator.h"
#include "game/frontend/CLuaGameOptions.h"
#include "game/frontend/network/CLuaInterface.h"
#include "game/frontend/network/CLuaNetworkPlaylist.h"
#include "game/profile/CRichPresence.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/CStorage.h"
#include "game/race/CActionReplayControl.h"
#include "game/race/config/CLuaRaceConfig.h"
#include "game/app/VehicleTriadBridge.h"
#include "game/profile/CTriadManager.h"
#include "game/vehicles/car/CarDataTables.h"
#include "game/vehicles/vehicle/setup/VehicleDefaultConfig.h"

class CAutoTaskManager;
class IStack;
struct qvFaceList;
namespace QV {
class ChunkInstaller;
class CXMLScriptContext;
class Random;
class StringTable;
}  // namespace QV

// The text cut to at most maxBytes bytes of UTF-8, never inside a character.
std::string Startup_CutUtf8(const std::string& text, std::size_t maxBytes);
// The network delay factor of "netopt" (given, and its value): the value's optional sign and leading
// digits (none: 0); a factor outside 0..10, and an absent option, give 1.
int Startup_NetOptFactor(bool given, const std::string& value);

// The memory pool table the game reads at start-up.
inline constexpr const char* kQvMemoryPoolTable = "[SCRIPTS]\\AutoPools.xml";

class CRustpail : public IGameApplication,
                  public QV::Singleton<CRustpail>,
                  public IDataChangeListener,
                  public QV::PlatformDependentServices::MultiplayerServiceEventsListener,
                  public QV::PlatformDependentServices::ConnectivityServiceEventsListener {
public:
    // A game state as the application drives it.
    using IMessageHandler = ::IMessageHandler;
    using Sequencer = StartupSequencer<CRustpail>;
    // The two ways a game state comes to be; empty until the front end and the race fill them.
    struct GameStateFactory {
        std::function<std::unique_ptr<IMessageHandler>(bool firstRun)> makeFrontEnd;
        std::function<std::unique_ptr<IMessageHandler>(bool minimal)> makeRace;
    };
    // The start-up lanes' lengths.
    static constexpr std::size_t kMainLaneSteps = 37;
    static constexpr std::size_t kLoaderLaneSteps = 19;
    // The frame interval while loading.
    static constexpr std::int32_t kLoadingFrameIntervalMs = 30;
    // The frame interval of an automated benchmark.
    static constexpr std::int32_t kBenchmarkFrameIntervalMs = 8;

    // The application (IGameApplication::GetInstance gives the same object through its interface).
    using QV::Singleton<CRustpail>::GetInstance;

    // The job workers for a machine with that many logical processors: one fewer than the processors
    // when that is more than 2, else 2.
    static std::int32_t JobWorkersFor(int logicalProcessors);

    CRustpail(void* instance, const char* commandLine);
    ~CRustpail() override;
    CRustpail(const CRustpail&) = delete;
    CRustpail& operator=(const CRustpail&) = delete;

    // Start-up, the main loop until the player quits or the window closes, then saving.
    void MainLoop();
    // Runs both start-up lanes to their end.
    void StartupStepTable();
    // One pass of the main loop after start-up, unless the loop ends (quit asked for, the window closed,
    // the "QUIT" action pressed, or no game state to run): false then.
    bool NextMainLoopPass();
    // The pass itself: the deferred messages, the current state's frame when the frame interval has
    // passed, then, while they run, the platform services and (outside a race's set-up) the
    // application's life cycle.
    void RunLoopPass();
    // Set once the game load has started the platform services: the main loop updates them from then on.
    void SetPlatformServicesRunning(bool on) { m_platformServicesRunning = on; }
    bool ArePlatformServicesRunning() const { return m_platformServicesRunning; }
    // The wall time (ms) from the start of the start-up lanes to the end of the first game-state frame,
    // normally the first front-end frame; -1 until that frame has run.
    std::int64_t GetStartupWallTimeMs() const { return m_startupWallMs; }

    // ---- IGameApplication ----
    void SessionLog(const char* text, bool stamp, bool memory) override { m_sessionLog.Write(text, stamp, memory); }
    CConfig* GetConfig() override { return m_config.get(); }
    // The input action table (null before construction made it and after clean-up deleted it).
    CInput* GetInput() { return m_input.get(); }
    // The number of keyboard bindings of an input action on a device slot (what the controls screens count);
    // 0 for an action or a slot outside the table.
    static int CountActionBindings(int action, int slot);
    // The platform's user is signed in (false without a services provider).
    bool IsPlatformUserSignedIn() const { return m_servicesProvider && m_servicesProvider->IsSignedIn(); }
    bool IsBenchmarking() const override;
    // An automated run ("process_tasks" or "bench") made its task manager at start-up.
    bool IsAutomatedRun() const override { return m_autoTasks != nullptr; }
    IAutomatedTasks* GetAutomatedTasks() const override;
    CAutoTaskManager* GetAutoTaskManager() const { return m_autoTasks.get(); }
    std::string GetDiagnosticsFolder() override { return m_sessionLog.GetFolder(); }
    bool SaveSettings() override;
    void PostMessage(int id) override { m_messages.Post(id); }
    CContent* GetContent() override { return m_content.get(); }
    CGraphics* GetGraphics() const override { return m_graphics.get(); }
    GameSetupData* GetGameSetup() override { return m_setupInfo.get(); }
    // The UI host's property store (null until the UI is started).
    CZorvProperties* GetSettings() override { return m_gameUI ? m_gameUI->GetProperties() : nullptr; }
    CGameUI* GetGameUI() override { return m_gameUI.get(); }
    // The network game (null before start-up makes it).
    CNetworkGame* GetNetworkGame() const { return m_networkGame.get(); }
    CGameSetupInfo* GetSetupInfo() const { return m_setupInfo.get(); }
    // The levels' map height bands (made with the game-wide managers; filled at the game load).
    CLuaMapHeightIndicatorDataManager* GetMapHeightIndicators() const { return m_mapHeightIndicators.get(); }
    CGameStats* GetGameStats() override;
    ITriadManagerUserInterface* GetTriadManager() override { return m_triadManager.get(); }
    // The local player's profile trees: its options (the player node) and its active save slot.
    bool GetLocalProfile(int player, LocalProfileTrees* out) override;
    PlayerProfile::CManager* GetProfileManager() override { return m_profileManager.get(); }
    PlayerProfile::CPDManager* GetPDManager() const { return m_profileManager.get(); }
    Wrakk::CStorage* GetStorage() const { return m_storage.get(); }
    CLuaGameSave* GetSaveManager() const { return m_saveManager.get(); }
    // The deferred message 7 and a network game's pending exit: the network session is left when one must
    // be, else the profile manager handles the exit request.
    void HandleExitMessage();
    // A network session or game lost its connection: the race's or the menus' emergency exit, in network play.
    void HandleLostConnection();
    // The race catalogue, from construction to destruction (filled by the game load).
    CLuaRaceConfig* GetRaceConfig() const { return m_raceConfig.get(); }
    CLevelAccessories* GetLevelAccessories() const { return m_levelAccessories.get(); }

    // ---- Game states and messages ----
    void SetGameStateFactory(GameStateFactory factory) { m_stateFactory = std::move(factory); }
    IMessageHandler* GetCurrentState() const { return m_currentState.get(); }
    // True when the application consumed the message (the state then does not see it).
    bool HandleMessage(int id);
    // Recomputes the frame interval from the configuration ("display.refresh_rate.limiter").
    void SetFrameInterval();
    // On: frames paced for loading; off: the configured pacing again.
    void SetLoadingMode(bool on) override;
    // The race's in-game flag (set once a run is set up, cleared when the race goes).
    void SetInGame(bool on) override { m_inGame.store(on, std::memory_order_relaxed); }
    bool IsInGame() const override { return m_inGame.load(std::memory_order_relaxed); }
    // The draw-world flag (cleared by a race while it loads).
    void SetDrawWorld(bool on) override { m_drawWorld.store(on, std::memory_order_relaxed); }
    bool IsDrawWorld() const override { return m_drawWorld.load(std::memory_order_relaxed); }
    bool IsGameThreading() const override { return m_gameThreading; }
    bool IsWindowActive() const override;
    bool IsNoAutoWheelSpin() const override { return m_noAutoWheelSpin; }
    // Streaming is complete: multiplayer is allowed from now on.
    void MarkStreamingComplete();
    std::int32_t GetFrameInterval() const { return m_frameInterval; }
    std::int32_t GetLastFrameTime() const { return m_lastFrameTime; }
    bool IsMultiplayerAllowedNow() const { return m_multiplayerAllowed.load(std::memory_order_relaxed); }

    // ---- Loading frames (the start-up sequencer's owner requirements) ----
    int GetLoadingFrameMode() const { return m_loadingFrameMode.load(std::memory_order_relaxed); }
    void SetLoadingFrameMode(int mode) { m_loadingFrameMode.store(mode, std::memory_order_relaxed); }
    // One loading frame on the main thread while start-up runs.
    void DrawLoadingFrame();
    // Lets the platform SDK process its pending call-backs.
    void PumpPlatformCallbacks();
    // The default physics world's collision-cache page: made by the loader lane, handed to the world on
    // the main thread (the physics thread) by the next loading frame or the end of start-up; null until
    // then.
    qvFaceList* GetWorldCachePage() const { return m_worldCachePage; }

    // ---- Listeners ----
    void OnDataChanged(int reason) override;
    void OnJoinProcessed(QV::PlatformDependentServices::MultiplayerService* service) override;
    bool IsMultiplayerAllowed(QV::PlatformDependentServices::MultiplayerService* service) override;
    bool QueryProfile(QV::PlatformDependentServices::MultiplayerService* service) override;
    void OnNetworkGameError(QV::PlatformDependentServices::MultiplayerService* service, int code) override;
    bool CanProcessJoin(QV::PlatformDependentServices::MultiplayerService* service) override;
    void OnMultiplayerStateChanged(QV::PlatformDependentServices::MultiplayerService* service) override;
    void OnConnectivityChanged(int state) override;
    void OnConnectionLost(int reason) override;

    // Sets up the session log and the diagnostics folder from "dumplogs" (given, and its value).
    void SetUpSessionLog(bool dumplogsGiven, const std::string& value);
    CSessionLog& GetSessionLog() { return m_sessionLog; }

    // ---- Start-up steps (each returns true when finished) ----
    bool StepAllowDeactivation();
    bool StepStartEngine();
    bool StepReadCommandLine();
    bool StepStartPlatform();
    bool StepConfigureEngine();
    bool StepCreateGameObjects();
    bool StepStartAutomation();
    bool StepOpenDisplay();
    bool StepPlaySplashMovie();
    bool StepCloseSplash();
    bool StepWaitSplashMovie();
    bool StepLoadGame();
    bool StepStartCarLotFeed();
    bool StepFeedCarLot();
    bool StepRecordCarStats();
    // The loader lane's steps.
    bool StepMountScripts();
    bool StepInitPlatformServices();
    bool StepMountUiArchives();
    bool StepLoadLocalisation();
    bool StepFetchProfile();
    bool StepStartMenus();
    bool StepLoadLegal();
    bool StepEnterFrontEnd();
    bool StepLoadFrontEnd();
    bool StepLoadShaders();
    bool StepMarkDownloadsDone();
    // The two lanes as start-up runs them.
    static const Sequencer::Row kMainLane[kMainLaneSteps];
    static const Sequencer::Row kLoaderLane[kLoaderLaneSteps];

    // Reads the memory pool table into the pool ranges (rows after the first with four integer cells;
    // rows with sizes, elements per bunch or bunches out of range are skipped and logged).
    void LoadMemoryPoolTable(const char* path = kQvMemoryPoolTable);
    // Registers one pool per range as the size classes of its sizes.
    void CreateMemoryPools();
    // The supported languages, the locale from the configuration, the string table in its language.
    void SetUpLocalisation();
    // The profiles of the two local players.
    void RegisterLocalPlayers();
    // The game load of start-up: the boot script, the settings from the profile, the version display.
    void LoadGame();
    // Logs every loaded model that was not loaded when the game objects were made (the race calls it
    // when it is created).
    void CheckPersistentModels() override;

    // ---- State read by the game and by tests ----
    const qvEngineInput& GetEngineInput() const { return m_engineInput; }
    const std::string& GetCommandLine() const { return m_commandLine; }
    // The user file the configuration was read from (and is written back to).
    std::string GetConfigFileName() const { return m_config ? m_config->GetUserConfigName() : std::string(); }
    bool GetWriteConfig() const { return m_writeConfig; }
    void SetWriteConfig(bool on) { m_writeConfig = on; }
    bool IsSavingEnabled() const { return m_savingEnabled; }
    void SetSavingEnabled(bool on) { m_savingEnabled = on; }
    bool GetUseArchives() const { return m_useArchives; }
    bool GetModsMode() const { return m_modsMode; }
    bool GetGameThreading() const { return m_gameThreading; }
    const std::string& GetNetworkDiagnostics() const { return m_networkDiagnostics; }
    bool GetPartialRewind() const { return m_partialRewind; }
    bool GetNoAutoWheelSpin() const { return m_noAutoWheelSpin; }
    bool GetPedSubstitution() const { return m_pedSubstitution; }
    const std::string& GetPedSubstitutionScript() const { return m_pedSubstitutionScript; }
    bool GetDontCullPhysicingPeds() const { return m_dontCullPhysicingPeds; }
    bool GetForceUpgradePowerups() const override { return m_forceUpgradePowerups; }
    bool GetDumpCarArtStats() const { return m_dumpCarArtStats; }
    // The game window's big icon (null before start-up step 20).
    const WindowIcon* GetWindowIcon() const { return m_windowIcon.get(); }
    // The network desync icon ("desync_icon_enabled" or "netdiagnostics" given).
    bool GetDesyncIcon() const { return m_desyncIcon; }
    const std::string& GetDumpCarArtStatsName() const { return m_dumpCarArtStatsName; }
    std::int32_t GetPhysicalMemoryMB() const { return m_physicalMemoryMB; }
    bool Is64BitSystem() const { return m_64BitSystem; }
    const std::vector<MemoryPoolRange>& GetMemoryPoolRanges() const { return m_memoryPoolRanges; }
    VersionDisplay* GetVersionDisplay() override { return m_versionDisplay.get(); }
    QV::CXMLScriptContext* GetScriptContext() const { return m_scriptContext.get(); }
    QV::ChunkInstaller* GetChunkInstaller() const { return m_chunkInstaller.get(); }
    CCameraSetupManager* GetCameraSetupManager() const { return m_cameraSetup.get(); }
    CGameBalancingManager* GetBalancingManager() const { return m_balancing.get(); }
    CPowerupGeneralDataManager* GetPowerupGeneralData() override { return m_powerupGeneralData.get(); }
    CRustpailCommand* GetCommand() const { return m_command.get(); }
    CGameAudio* GetGameAudio() const { return m_gameAudio.get(); }
    // The action replay's control (made by the game load), or null.
    CActionReplayControl* GetReplayControl() const { return m_replayControl.get(); }
    const VehicleDefaultConfig* GetVehicleDefaults() const { return m_vehicleDefaults.get(); }
    QV::Random* GetRandomSource() const { return m_random; }
    void SetRandomStateRef(std::uint32_t* state) override { m_randomStateRef = state; }
    std::uint32_t* GetRandomStateRef() const override { return m_randomStateRef; }
    // The game scripts' "random": the random source's script draw with the call's arguments.
    int LuaRandom(IStack& stack);
    // "netopt" x 40 ms.
    std::int32_t GetNetworkDelayMs() const { return m_networkDelayMs; }
    // The shader archive read at start-up (empty when the file is missing or empty).
    const std::vector<std::uint8_t>& GetShaderArchive() const { return m_shaderArchive; }
    const std::vector<std::string>& GetPersistentModels() const { return m_persistentModels; }
    QV::StringTable* GetStringTable() const { return m_stringTable.get(); }
    bool IsEngineStarted() const { return m_engineStarted; }
    // Asks the main loop to end (any thread, also a signal handler: one atomic store).
    void RequestQuit() { m_quit.store(true, std::memory_order_relaxed); }
    bool IsQuitRequested() const { return m_quit.load(std::memory_order_relaxed); }

protected:
    // The engine's start-up with the game's parameters, as `StepStartEngine` runs it: its error code, 0
    // when every stage started. An application made for a test may stand a failing start-up in.
    virtual int StartEngine(qvEngineInput* input);

private:
    // One row of a manager order: what it is and the member operation that creates or deletes it (null
    // while its subsystem is not built).
    struct ManagerRow {
        const char* name;
        void (CRustpail::*run)();
    };
    static const ManagerRow kManagerCreation[];
    static const ManagerRow kManagerCleanup[];

    void FillEngineInput();
    void CreateConfig();
    void CreateInput();
    void DeleteInput();
    void CreateGameUI();
    void DeleteGameUI();
    void CreateContent();
    void CreateChunkInstaller();
    void CreateCameraSetup();
    void CreateRaceConfig();
    void DeleteRaceConfig();
    void CreateProfileManager();
    void DeleteProfileManager();
    void CreateTriadManager();
    void DeleteTriadManager();
    void CreateSaveManager();
    void DeleteSaveManager();
    void CreateStorage();
    void DeleteStorage();
    void DeleteGameAudio();
    // Ends the current state; a race's sounds first let go of the race's scene (its vehicles' lumps go with it).
    void DropCurrentState();
    void CreateLeaderboardObject();
    void DeleteLeaderboardObject();
    void CreateNetworkPlaylist();
    void DeleteNetworkPlaylist();
    void CreateInterface();
    void DeleteInterface();
    void CreateMapHeightIndicators();
    void DeleteMapHeightIndicators();
    void CreateGameOptions();
    void DeleteGameOptions();
    void CreateInputConfigurator();
    void DeleteInputConfigurator();
    void DeleteRichPresence();
    void ShutDownPlatformServices();
    void ShutDownPlatformSdk();
    void CreateBalancing();
    void DeleteBalancing();
    void CreatePowerupGeneralData();
    void DeletePowerupGeneralData();
    void CreateCarDataTables();
    void DeleteCarDataTables();
    void DeleteLevelAccessories();
    void DeleteInGameVideoManager();
    void DeleteCameraSetup();
    void DeleteSetupInfo();
    void DeleteReplayControl();
    void DeleteCommand();
    void DeleteContent();
    void CreateGraphics();
    void DeleteGraphics();
    void DeleteScriptContext();
    void DeleteChunkInstaller();
    void DeleteVersionDisplay();
    void DeleteConfig();
    void DeleteStringTable();
    void ShutDownEngine();
    // The steps of a main-loop pass.
    void DeliverMessages();
    void RunFrameWhenDue();
    void UpdatePlatformServices();
    // Gives the default physics world the page the loader lane made, once (main thread).
    void InstallWorldCachePage();
    // The engine's window name from the string table's game title, when it has one.
    void SetWindowNameFromTitle();
    // Notes the names of the models loaded now.
    void RecordPersistentModels();
    void RemoveMemoryPools();

    bool m_writeConfig = false;
    bool m_graphicsFrameEnabled = true;
    bool m_modsMode = false;
    bool m_savingEnabled = true;
    bool m_useArchives = true;
    std::unique_ptr<VersionDisplay> m_versionDisplay;
    std::unique_ptr<SplashWindow> m_splashWindow;  // from start-up step 4 to step 10
    // The splash movie's wait: the real time it began at and the loading frames it has taken.
    std::int32_t m_splashWaitStartMs = 0;
    int m_splashWaitFrames = 0;
    std::unique_ptr<WindowIcon> m_windowIcon;      // from start-up step 20
    QV::Random* m_random = nullptr;
    std::uint32_t* m_randomStateRef = nullptr;  // not owned: the race's rules' state while a run is set up
    qvEngineInput m_engineInput{};
    std::unique_ptr<QV::CXMLScriptContext> m_scriptContext;
    std::unique_ptr<CConfig> m_config;
    std::unique_ptr<CInput> m_input;
    std::unique_ptr<CGameUI> m_gameUI;
    std::unique_ptr<CNetworkGame> m_networkGame;  // from start-up step 22 on
    std::unique_ptr<CContent> m_content;
    std::unique_ptr<CGraphics> m_graphics;
    // The graphics views as the cameras reach them; installed with the graphics object, removed before it.
    std::unique_ptr<CGameCameraViews> m_cameraViews;
    std::unique_ptr<CGameSetupInfo> m_setupInfo;
    // The setup info's car lot as the vehicles ask it; installed with the setup info, removed before it.
    std::unique_ptr<CarLotLink> m_carLotLink;
    std::unique_ptr<CLuaRaceConfig> m_raceConfig;
    // The levels' powerups modules' accessory lists (made with the application, cleared with it).
    std::unique_ptr<CLevelAccessories> m_levelAccessories = std::make_unique<CLevelAccessories>();
    // Collectible number -> level, built at the game's load.
    std::map<std::int32_t, std::string> m_collectibleLevels;
    std::unique_ptr<CActionReplayControl> m_replayControl;
    std::unique_ptr<CRustpailCommand> m_command;
    std::unique_ptr<PlayerProfile::CPDManager> m_profileManager;
    std::unique_ptr<CTriadManager> m_triadManager;
    // The vehicles reach the TRIAD manager through it while the manager lives.
    std::unique_ptr<VehicleTriadBridge> m_vehicleTriad;
    std::unique_ptr<AppProgressionHost> m_progressionHost;
    std::unique_ptr<CameraProfileBridge> m_cameraProfile;
    std::unique_ptr<CLuaGameSave> m_saveManager;
    std::unique_ptr<Wrakk::CStorage> m_storage;
    std::unique_ptr<CGameAudio> m_gameAudio;
    std::unique_ptr<CLuaLeaderboard> m_leaderboard;     // main thread
    std::unique_ptr<CLuaNetworkPlaylist> m_networkPlaylist;  // main thread
    std::unique_ptr<CLuaInterface> m_interface;              // main thread
    std::unique_ptr<CLuaMapHeightIndicatorDataManager> m_mapHeightIndicators;  // main thread
    // The maps' custom menu parts, "custom_ui" to the menus; made with the menus, gone before them.
    std::unique_ptr<CustomPartStore> m_customParts;
    std::unique_ptr<CLuaGameOptions> m_gameOptions;          // main thread
    std::unique_ptr<CInputConfiguratorManager> m_inputConfigurator;  // main thread
    std::unique_ptr<CRichPresence> m_richPresence;      // main thread
    // The platform services, made by the start-up (main thread); their hooks run on the threads the
    // start-up and the main loop give them.
    std::unique_ptr<QV::PlatformDependentServices::GogServicesProvider> m_servicesProvider;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_inGame{false};
    std::atomic<bool> m_drawWorld{false};
    std::unique_ptr<QV::ChunkInstaller> m_chunkInstaller;
    std::unique_ptr<CCameraSetupManager> m_cameraSetup;
    std::unique_ptr<CGameBalancingManager> m_balancing;
    std::unique_ptr<CPowerupGeneralDataManager> m_powerupGeneralData;
    // The game-wide vehicle defaults, from the game load until the script context goes.
    std::unique_ptr<VehicleDefaultConfig> m_vehicleDefaults;
    std::unique_ptr<CarDataTables> m_carDataTables;  // the car statistics and tiers
    std::string m_networkDiagnostics;
    // Off unless asked for: a car re-run alone over its late controls comes out of the run with another pose
    // than the world's step gives it, and the copies of a network race part.
    bool m_partialRewind = false;
    bool m_noAutoWheelSpin = false;
    bool m_pedSubstitution = false;
    std::string m_pedSubstitutionScript;
    bool m_dontCullPhysicingPeds = false;
    bool m_forceUpgradePowerups = false;
    bool m_gameThreading = false;
    void* m_instance = nullptr;
    std::vector<MemoryPoolRange> m_memoryPoolRanges;
    bool m_64BitSystem = false;
    std::int32_t m_physicalMemoryMB = 0;
    CSessionLog m_sessionLog;
    // The automated run's task manager ("process_tasks" or "bench"), or null.
    std::unique_ptr<CAutoTaskManager> m_autoTasks;
    CDeferredMessageQueue m_messages{m_sessionLog};
    std::unique_ptr<IMessageHandler> m_currentState;
    GameStateFactory m_stateFactory;
    std::int32_t m_lastFrameTime = 0;
    std::chrono::steady_clock::time_point m_startupBegan;
    std::int64_t m_startupWallMs = -1;
    int m_quitAction = -1;  // the "QUIT" action's index, looked up by the first loop pass
    // ms; 0: every pass runs a frame. Set by the loader lane's front-end step, read by the main loop.
    std::atomic<std::int32_t> m_frameInterval{0};
    std::atomic<int> m_loadingFrameMode{0};
    std::atomic<bool> m_multiplayerAllowed{false};
    bool m_platformServicesRunning = false;  // main thread
    bool m_dumpCarArtStats = false;
    bool m_desyncIcon = false;
    std::string m_dumpCarArtStatsName;
    std::string m_commandLine;
    bool m_engineStarted = false;
    std::int32_t m_networkDelayMs = 0;
    std::vector<std::uint8_t> m_shaderArchive;
    std::atomic<qvFaceList*> m_pendingWorldCachePage{nullptr};  // made, not yet handed to the world
    qvFaceList* m_worldCachePage = nullptr;                       // the world's until the engine's heap goes
    std::vector<std::string> m_persistentModels;
    std::unique_ptr<QV::StringTable> m_stringTable;
};
