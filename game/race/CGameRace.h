// CGameRace: the game state that runs one race session, from the front end's hand-over to its tear-down.
//
// The application makes it for its message 2 (CGameRace::Create), calls its Update once per paced frame
// and its HandleMessage for every deferred message it does not take itself, and deletes it when the race
// posts message 0 or 1 on its way out. While it exists the race is the current race (ICurrentRace) and
// the vehicles' race (IVehicleRace); its constructor installs both and its destructor clears them.
//
// What it holds: its state machine (the phases of RaceStates.h, the race its own listener) with the
// pending phase change the frame applies, the four step lists that bring a run up and tear it down
// (RaceSetupStep.h) on its job group of 16 slots on worker queue 1, the camera grips (one per local
// player), the deferred scene edits, the stack of parameter-change recorders, and the managers of one
// session. Construction and destruction follow two ordered tables (kConstruction, kDestruction in
// CGameRaceLife.cpp): a member whose library is not built keeps its row, empty, so that it lands in its
// place when it is.
//
// The frame (CGameRaceFrame.cpp): loading work, at most one phase change, input, menus, clocks, the game
// update and the end-of-frame steps. In the in-progress phase with game threading on, the game update
// runs as the job "GameRace: Logic thread" on a worker while the main thread renders; the main thread
// waits for it before its end-of-frame steps and applies the deferred scene edits last.
//
// Threads: the main thread runs the frame, the messages and the requests; the game-update job runs the
// phase logic (and so the state machine's events and enter work) on a worker in threaded mode. The phase,
// the pending change, the freeze counter, the win waits and the flags read across the two are atomics.
// The step bodies run on workers of queue 1, one group at a time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/dynamics/failures/qv_InstanceLibrary.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/netsync/qv_NetSyncFixes.h"
#include "game/cameras/ICameraServices.h"
#include "game/core/CConfig.h"
#include "game/core/FSMCore.h"
#include "game/core/IMessageHandler.h"
#include "game/core/network/INetworkRace.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/race/RaceBalancingValues.h"
#include "game/core/rules/IGameRules.h"
#include "game/race/RaceCheats.h"
#include "game/race/debug/CRaceDebugPages.h"
#include "game/race/RaceDeferredEdits.h"
#include "game/race/RacePedVehicleFinder.h"
#include "game/race/RaceProgressLog.h"
#include "game/race/CRaceReplayCheck.h"
#include "game/race/RaceSetupStep.h"
#include "game/race/CRaceSimulationTime.h"
#include "game/race/states/RaceStates.h"
#include "game/core/hud/IInGameHud.h"
#include "game/core/network/CNetworkDataCheck.h"
#include "game/core/network/IStartGameSync.h"
#include "game/core/race/CLoadTimingTable.h"
#include "game/race/RaceEffects.h"
#include "game/core/race/IInteractiveTutorial.h"
#include "game/race/RaceVfxAnchors.h"
#include "game/race/network/CNetChecksumRecords.h"
#include "game/race/network/CNetworkDesyncRecovery.h"
#include "game/vehicles/damage/ImpactEffectRing.h"
#include "game/vehicles/vehicle/shared/IVehicleRace.h"

namespace QV {
class INetGlobalObject;
class qvAmbientAudioManager;
class qvAudioReverbManager;
}  // namespace QV
class CActionReplayControl;
class CRaceCollectibles;
struct CZorvImageEntry;
class CCheckpoint;
class CDebrisManager;
class CDynamicsManager;
class CGameCameraGrip;
class CMultiplayerSpawnPointAccessory;
class CGameDiagnosticsImp;
class CGamePimp;
class CGameParameters;
class CGameRaceCommand;
class CGamePlayer;
class CGamePlayerManager;
class CGameRules;
class CGameRace;
class INetworkGameLink;
class CGameSetupImp;
class CGameTrack;
class CGameTrackImp;
class CGameTrackView;
class IRaceGameView;
class CPedManager;
class CPowerupManager;
class AccessoryInstanceManager;
class InGamePicker;
class CCustomBehaviourAccessoryManager;
class CWeaponManager;
class CScrapeSoundManager;
class CTriggerMessageRegistry;
class CarCullingManager;
class CrushTestController;
class IGameApplication;
class IStack;
struct qvPhysicsObject;

// The race as the cameras see it: their services' race context while the race is current.
class RaceCameraContext : public ICameraRaceContext {
public:
    explicit RaceCameraContext(CGameRace& race) : m_race(race) {}
    int GetPhase() override;
    void RequestMainHud() override;
    // The track's root: the cameras' obstruction and ground queries look into the level under it.
    QV::Lump* GetWorldLump() override;

private:
    CGameRace& m_race;
};

// The race options the game rules set ("game_race_options" of the rules module), read once per race.
struct RaceOptions {
    bool copsEnabled = false;
    bool checkpointsOnTargetLocator = false;
    bool drawRoutes = false;
    bool hideUnactiveCheckpoints = false;
    bool heightIndicatorsOnCheckpoints = false;
    bool highlightCurrentRoute = false;
    std::set<std::string> excludedAccessories;
    std::set<std::string> excludedLayers;
};

// The distances the graphics options give the vehicle culler and the pedestrian code.
struct RaceCullValues {
    float farDistance = 0.0f;
    float midDistance = 0.0f;
};

// One viewport of the race's layout: top, bottom, left and right as fractions of the screen.
using RaceViewportRect = std::array<float, 4>;

// The instance of that name in the instance library when it is of class T: true with *out set.
template <class T>
bool InstanceLibrary_Find(const char* name, T** out);

// One camera sample of an automated run, taken at the end of each frame that ran a racing update: the
// frame's period (wall milliseconds since the frame before), the first view's camera as that frame's grips
// placed it, its position and two of its axes.
struct RaceCameraSample {
    std::int32_t stepMs = 0;
    qvV3 position{};
    qvV3 axisX{};
    qvV3 axisZ{};
};

class CGameRace : public IEnumeratedStateListener,
                  public IMessageHandler,
                  public INetworkRace,
                  public IGameRules,
                  public ICurrentRace,
                  public IVehicleRace,
                  public IInteractiveTutorialRace {
public:
    // The lists, by the kind that starts them.
    enum StepListKind : std::uint32_t {
        kStepListOnce = 0,       // set up once per race object
        kStepListEveryTime = 1,  // set up at every start and restart
        kStepListFree = 2,       // tear down one run and everything the once list made
        kStepListRestart = 3,    // tear down one run before the every-time list runs again
        kStepListCount = 4,
    };
    // The names the race registers with the class registry, in registration order.
    static constexpr std::size_t kRaceClassNameCount = 30;
    static const std::array<std::string_view, kRaceClassNameCount> kRaceClassNames;
    // The number of rows of the state machine's table.
    static constexpr std::size_t kTransitionCount = 65;
    struct Transition {
        std::uint16_t from;
        std::uint16_t event;
        std::uint16_t to;
    };
    static const Transition kTransitions[kTransitionCount];
    // The state before the race's state machine is fed its first event.
    static constexpr int kNoRaceState = RaceState_None;
    // The name of the game-update job.
    static constexpr const char* kGameUpdateJobName = "GameRace: Logic thread";

    // A new race made for the application's message 2 (`minimal`: the menus asked for a minimal level);
    // null when it cannot be had.
    static std::unique_ptr<IMessageHandler> Create(bool minimal);
    // The race that runs now as the race library sees it, or null.
    static CGameRace* GetCurrent();

    // Builds the race in the order of kConstruction: it is the current race, the vehicles' race and the
    // cameras' race from the first row on. The state machine is not started: the first frame feeds it its first event.
    explicit CGameRace(bool minimal);
    CGameRace(const CGameRace&) = delete;
    CGameRace& operator=(const CGameRace&) = delete;
    // Tears the race down in the order of kDestruction; the current race is null afterwards.
    ~CGameRace() override;

    // ---- Game state (IMessageHandler) ----
    // The frame (CGameRaceFrame.cpp).
    void Update() override;
    // 3 toggles the race timer (with game rules only), 4 and 5 place the camera, 10 re-applies the
    // visual options and hands the configuration store the detail record.
    void HandleMessage(int id) override;

    // ---- State machine ----
    void OnStateChanged(int newState) override { OnStateEntered(static_cast<std::uint16_t>(newState)); }
    // The enter work of the new state (values outside 0..21 do nothing).
    void OnStateEntered(std::uint16_t state);
    // Feeds the event now; true when the state changed.
    bool FeedEvent(std::uint16_t event) { return m_fsm.HandleEvent(event); }
    const FSMCore& GetStateMachine() const { return m_fsm; }
    // The per-phase logic of the game update: its first part by state, its second only while no phase
    // change is pending and no recovery runs.
    void RunPhaseLogic();
    // The pending phase change (kRaceNoPendingChange when none).
    std::int16_t GetPendingPhaseChange() const { return m_pendingPhaseChange.load(std::memory_order_relaxed); }

    // ---- Step lists ----
    // Other descriptions of the steps call these StartSetupList, PollSetupSteps, IsSetupDone and (the
    // builder below) BuildSetupSteps; the race's own description names them as here.
    // Switches the application into loading pace, makes list `kind` current (any kind above 3 makes
    // none current, so the list is done at once) at its first group, and ticks once.
    void StartStepList(std::uint32_t kind);
    // One tick of the current list: starts the next group when the previous one has finished.
    void RunStepTick();
    // True when no list is current.
    bool IsStepListDone() const { return m_runner.IsDone(); }
    bool IsMinimal() const override { return m_runner.IsMinimal(); }
    // The list of one kind (kinds 0 to 3).
    const RaceStepList& GetStepList(std::uint32_t kind) const { return m_lists[kind]; }
    // The jobs of the race's job group that have not finished (a step group's, or the game update).
    std::int32_t GetPendingStepJobs() const { return m_runner.GetPendingJobs(); }
    // Waits until the race's job group is idle, running its still-queued jobs here.
    void WaitForJobs();

    // Registers the race's classes with the class registry in the order of kRaceClassNames, replacing what
    // was registered under their names (the set-up step "SetupOnceClassFactories").
    void RegisterClassFactories();
    // The construction arguments that the race's spawn-point classes report into: the newest multiplayer
    // spawn point, and the lumps of the police and trailer spawn points, in the order the level made them
    // (emptied when the run's accessories go).
    CMultiplayerSpawnPointAccessory** GetMultiplayerSpawnSlot() { return &m_multiplayerSpawn; }
    std::vector<QV::Lump*>* GetCopSpawns() { return &m_copSpawns; }
    std::vector<QV::Lump*>* GetTrailerSpawns() { return &m_trailerSpawns; }

    // The balancing values of this run (0 before the first every-time set-up).
    const RaceBalancingValues& GetBalancingValues() const override { return m_balancing; }
    RacePedCullValues* GetPedCullCache() override { return &m_pedCull; }
    // Reads them from the game balancing (the set-up step "SetupETGameBalancing").
    void CacheGameBalancingValues();

    // ---- Step bodies ----
    // Keeps whether the configuration asks for vertical sync, names the level in content paths
    // ("$LEVEL$") and hands the track the level's name, its folder "[LEVELS]\<level>\" and the race's
    // name, then lets it make its level set-up manager; a level name that climbs out of the content root is
    // refused (logged) and neither is set.
    bool SetupOnceFirst();
    // Makes the race's game rules of the set-up's game type, with the set-up's rule parameters.
    bool SetupOnceRules();
    // Pushes the engine sounds' archive "audio_engines" onto the application's preloaded archives;
    // SetupOnceEngineAudio pops it again.
    bool PreLoadZadCarEngineAudio();
    bool SetupOnceEngineAudio();
    bool SetupOnceVT();
    bool SetupOnceClassFactories();
    // Clears the support flag of the debug objects: they answer querySupport with false from then on.
    bool SetupOnceImps();
    // Sets the animated accessories' processing slots (1 in a network session, else 3) and publishes
    // the debug objects as the globals "track", "setup" and "diagnostics" of the game's script context.
    bool SetupOnceScriptServices();
    // Pushes the level's archives ("textures_final", "models", "lev_" + level, "accessories", "pickups"),
    // has the track load the level (its set-up script run when the level lump came in), its routes (unless
    // minimal) and its zones, and pops the last three archives; then reads the configuration's car damage
    // detail.
    bool SetupOnceLoadTrack();
    // Makes the race's ped manager over the track's level folder, then SetupPedManager.
    void MakePedManager();
    // Peds on or off: in a network session from the network game's "peds", else from the game set-up's
    // race options.
    void SetupPedManager();
    // Has the VFX anchors manager load the default anchors and pops the two archives SetupOnceLoadTrack
    // left once the players' vehicles are in.
    bool SetupOncePlayers();
    // Resets the race's crush test: both modes off, no selection, no script.
    // The track places the level's accessories for the run.
    bool SetupETTrackSetup();
    // Logs "SetupEverytime: PedManager"; with a ped manager, sets it up for the run on the track's root
    // lump with the "peds" archives held meanwhile.
    bool SetupETPedManager();
    bool SetupETCrushTest();
    // Logs "SetupEverytime: CacheGameBalancingValues" and caches the run's balancing values.
    bool SetupETGameBalancing();
    // Opens the run's replay audio record type.
    bool SetupETAudio();
    bool SetupETDynamicsManager();
    // Logs "SetupEverytime: Debris manager", makes the run's debris manager and hands it to the player
    // manager, whose players' vehicles watch the debris.
    bool SetupETDebrisManager();
    // Logs its line and applies the graphics options.
    bool SetupETDynamicVisualOptions();
    // Logs "SetupEverytime: Powerup manager" and clears the powerup instances of the run before.
    bool SetupETPowerupManager();
    // The run's damage record types and damage job groups, and the wheels' "WheelAnimation" type.
    bool SetupETMisc();
    bool SetupETMiscInit();
    // Logs "SetupEverytime: Collision Callbacks"; unless minimal, the checkpoint-progress hooks go into the
    // physics step, and words 3, 4, 6, 7 and 8 of the mechanics tick's hook record point at the race's
    // pre-step, post-step, frame end, rewind and vehicle damage event (through the current race), leaving
    // the record's other words as they were.
    bool SetupETCollisionCallbacks();
    // Logs the start of the every-time set-up and resets the collectibles' counters of the run.
    bool SetupETCollectiblesManager();
    // The collectibles' records of the pickups the last run left out are released.
    bool SetupETCollectibleLumps();
    // Keeps the indices of the race's input actions and logs the end of the every-time set-up.
    bool SetupETFinal();
    // Requires the menus' "hud.main" when one local car races, then the balancing's career level.
    bool SetupOnceMainThread();
    // Spawns the level's cops (when the menus allow cops) and trailers with the player manager.
    bool SetupOncePopulateCopsAndTrailers();
    // The once list's steps whose every call waits for a later library (see their bodies).
    bool SetupOnceAccessoryManager();
    bool SetupOnceCrashSoundsManager();
    void ReleaseDefaultCrashSounds();
    bool SetupOnceScrapeManager();
    bool SetupOnceLoadHUD();
    bool SetupOnceMaterialManager();
    bool SetupOnceUnderWater();
    bool SetupOnceSplashEffect();
    bool SetupOnceTutorialManager();
    bool SetupOnceFinal();

    // ---- Start grid, placement and spawning (CGameRacePlacement.cpp, CGameRaceSpawning.cpp) ----
    // A vehicle's box for the grid: its local bounding box, widened by its grid offsets.
    struct GridExtents {
        qvV3 min{};
        qvV3 max{};
    };
    // The level's starting grid (the "StartingGrid" accessory's matrix: Z forward); false without one.
    bool GetStartingGrid(qvM34* out) const;
    // Grid slot `slot` without clearance: with a starting grid the matrix takes the slot's origin and the
    // grid's Z axis (even slots on the grid's +X side, odd ones on its -X side, each slot one Grid_ZPitch
    // behind the last, Grid_ZInitialShift added), without one it keeps its own; then it is made
    // orthonormal from Z with up (0, 1, 0).
    void GetGridSlotMatrix(std::int32_t slot, qvM34* matrix) const;
    // One slot with clearance: the slot's position pushed out sideways until it clears the previous
    // slot's vehicle by Grid_XMinClearance and back until it clears the vehicle two slots ahead by
    // Grid_ZMinClearance; a push grows the caller's shift of that side (or the longitudinal one), which
    // every later slot starts from. The neighbours and accumulators are optional. False (nothing written)
    // without a starting grid.
    bool ComputeGridSlot(std::int32_t slot, qvV3* position, qvV3* forward, float* lateralShift, float* longitudinalShift,
                         const qvV3* twoAheadPosition, const qvV3* previousPosition, const GridExtents* own,
                         const GridExtents* twoAhead, const GridExtents* previous) const;
    // Every racer on the first free grid slot from its "slot" property (256 slots), its start placement
    // kept by its driver and its vehicle dropped there; the cops at their start placements, the trailers
    // on their towing vehicles or dropped where they stand; the camera grips on the local players' cars.
    void PlaceVehiclesOnGrid();
    // The vehicle placed at the position (on the ground under or over it unless keep, then one unit up)
    // facing along the heading, under the track's root, at rest.
    void DropVehicleToGround(CVehicle* vehicle, const qvV3& position, const qvV3& heading, bool keep);
    // The level's cops, their models changed by "scripts.cop_spawn_modifiers" for the difficulty, and its
    // trailers, handed to the player manager; each logged to the session log.
    // (PopulateCops and PopulateTrailers, as they are also called.)
    void SpawnCops();
    void SpawnTrailers();
    // A spawn placement on the AI route graph near the point: the first node on flat ground from the
    // nearest open link of the mask (stepping back one race link first when asked), facing the next node.
    bool FindRouteSpawnMatrix(const qvV3& point, qvM34* out, std::uint32_t mask, bool stepBack);
    // The render views and the camera grips' player cameras for the run.
    void SetupRaceViews();
    // Hands the menus' race timer to the rules and reads the HUD in ("preload_hud1" to "preload_hud6" of
    // the menus' "call_backs", the platform's services updated after each) unless the race is minimal;
    // puts the application in game, stops the menus following controller changes, clears the shown
    // scores, warns of the materials still in the old format (outside a network game) and, the first
    // time in the race's life, logs how long the race took to load.
    bool SetupETMainThread();
    // Logs the race's end, takes the application out of game and clears the script globals that name
    // the race ("Race" of the menus, "view" of the game). The step "AsyncDTOR1" is this body (also called
    // DestructRace).
    bool AsyncDTOR1();
    bool AsyncCleanupET();
    bool AsyncCleanupRestart();
    // The clean-up of one run: stops every pad's rumble, suspends a recording or playing action replay,
    // switches the crush test off, releases what SetupETMiscInit made, lets the track clear the run's
    // accessories and checkpoints and resets the accessories' collision audio. `recoveryWindow` is the
    // network recovery's (1000000 from the free list, 0 from the restart list).
    bool CleanupEverytime(std::int32_t recoveryWindow);
    // Shuts the level's reverb zones and ambient sounds down and drops them.
    void ReleaseLevelAudio();
    // Unregisters every name of kRaceClassNames (a name that is not registered is skipped), clears the
    // race's script globals, unloads the track's level and clears its static volumes, pops the preloaded archives the race still
    // holds, lets the menus unload the HUD ("unload_hud" of "call_backs") and deletes what the race made
    // for its whole life (the parts' and car splits' record types among it).
    bool CleanupOnce();
    // The screen effects' step from the first grip's camera (nothing without a camera lump).
    void UpdateScreenEffects();
    // The first player's car hit a pedestrian since the last pass: the first grip's camera shows the
    // pedestrian's blood on the screen.
    void ShowFirstPlayersPedHit();

    // ---- The frame's parts (CGameRaceFrame.cpp) ----
    // The game update: the phase logic, the profile manager, the menus' post-update, the audio. True.
    static bool RunGameUpdate(CGameRace* race, IGameApplication* application);
    // Adds the game update to the race's job group as one job.
    void SubmitGameUpdate(IGameApplication* application);
    // Waits for the game-update job of a threaded frame (the dynamics come back to the main thread).
    void WaitForGameUpdate();
    // The input and replay step before the game update; true when it consumed the frame's input.
    bool PreSimulationStep();
    // The race services of the running phases (3, 4, 5, 8, 9, 12 and 21).
    void UpdateServices();
    // The scrape sounds and effects that no contact touched in this mechanics step go quiet.
    void ExpireContinuousEffects();
    // The simulation pass the phase logic runs.
    void RunSimulationPass();
    // The post-update of phases 4, 5 and 6.
    void PostUpdate();
    // Refreshes every camera grip up to the local player count.
    void UpdateCameraGrips();
    // The scripted intro moves of the level's module "levels.<level>.introcamscript" whose "race" is the
    // track's race (in any case), one copy for each local player's camera grip; nothing in a network game
    // or a minimal race, or without the module.
    void LoadIntroCamScript();
    // Clears the intro-camera block; running from loose files, every grip's intro moves are read afresh.
    void ResetIntroCameras();
    // Sets the intro-camera block and gives every local player's grip a half-turn swing round its car, from
    // the far side back to the chase camera, passing the side the level leaves clear.
    void SetupRotatingIntroCameras();
    // The session log's block on what the race session is made of: level, race, the rules and their
    // options, then (unless minimal) the players and whether cops take part.
    std::string BuildRaceSessionInfo() const;
    void LogRaceSessionInfo();
    // The second drawn in-progress frame's capture and the action-replay request.
    void EndOfFrameSteps();
    // A vehicle's speed as the HUD shows it, by "preferred_speed_unit".
    static float SpeedForDisplay(float metresPerSecond);
    // The kill statistic: true when a sample of the kills is due at this game time (none taken yet, or a
    // game second since the last).
    bool TakeKillSample(float gameSeconds);
    // When a sample is due and the race has a first player: the game set-up's kill history takes the
    // game time, that player's kill count and the race's "event_kills".
    void SampleKills();
    // Whether the frame ran the game update as a job (set at the frame's step 5).
    bool IsThreadedFrame() const { return m_threadedFrame; }
    // The thread that ran the last game update.
    std::thread::id GetGameUpdateThread() const;

    // ---- Race services (CGameRaceServices.cpp) ----
    // The UI modes of the action replay's menus.
    static constexpr int kActionReplayUiShown = 1;
    static constexpr int kActionReplayUiHidden = 2;
    // The menus follow controller changes again (on) or not (off): "ignore_controller_changes".
    static void SetIgnoreControllerChanges(bool on);
    void ShowActionReplayUi();
    void HideActionReplayUi();
    // The action replay may be opened: not in a network session, and no camera vetoes it.
    bool IsActionReplayAvailable();
    void SetActionReplayToggleRequest(bool on) { m_actionReplayToggleRequest = on; }
    bool GetActionReplayToggleRequest() const { return m_actionReplayToggleRequest; }
    int GetActionReplayUiMode() const { return m_actionReplayUiMode; }
    void AbortIfTooFewPlayers();
    void OnNetworkError();
    // In a network session, with a first player that has a network player: "post_on_hidden_leaderboard"
    // true and marked changed, "post_on_hidden_lb_start_game" = startGame.
    void PostHiddenLeaderboard(bool startGame);
    void ShowMainHud();
    // The HUD controller's frame, with the pedestrian counter it publishes.
    void UpdateHud();
    // The localised text of the tag announced with kind 0 to the player manager's first player (nothing
    // without a HUD controller or a player).
    void AnnounceToFirstPlayer(const char* tag);
    // Application message 1.
    void PostLeaveMessage();
    // Each grip refreshed in order while "force_camera_update" is true.
    void ForceCameraUpdate();
    void PlaceCameraAtViewCamera();
    // The first grip's camera takes the fixed pose of race message 5.
    void PlaceCameraAtFixedPose();
    // The camera moves to the race's home player (the last local player of the racers, cached) and
    // that player is returned; null without a local player.
    CGamePlayer* MoveCameraToHomeTarget();
    // The camera moves to the next (previous) racer, wrapping; the first racer when the camera follows none
    // of them. The chosen player, or null without players or grips.
    CGamePlayer* MoveCameraTarget(bool forward);
    // The index after (before) current among count targets; past the end it wraps to the first (last).
    static std::size_t NextTargetIndex(std::size_t count, std::size_t current, bool forward);
    // The rules' boolean options (a mistyped one keeps its value) and the string elements of their two name
    // sets, in the order of the options.
    void ReadRaceOptions();
    const RaceOptions& GetRaceOptions() const { return m_options; }
    // The culling distances of "graphics.car_cull" and "graphics.ped_coarse_cull".
    void ApplyGraphicsOptions();
    const RaceCullValues& GetCarCullValues() const { return m_carCull; }
    const RacePedCullValues& GetPedCullValues() const { return m_pedCull; }
    // The coarse ped culling the next culling start uses (the developer commands tune it).
    void SetPedCullValues(const RacePedCullValues& values) { m_pedCull = values; }
    // Side by side for two local players, else full screen with a small inset.
    void LayoutViewports();
    const std::array<RaceViewportRect, 2>& GetViewportLayout() const { return m_viewports; }
    // A powerup pick-up of the player's vehicle: the subscribers of the trigger message "pup_" + name.
    void SendPowerupTriggerMessage(CGamePlayer* player, const char* name);
    // The "MaterialManager" of the instance library emptied, when there is one.
    void ResetMaterialManager();
    // The physics step's checkpoint hooks (after the islands; per moved body while re-simulating).
    static void InstallCheckpointProgressHooks();
    static void RemoveCheckpointProgressHooks();
    // After each dynamics step, with game rules: every player's crossing pushes game event 1 (value the
    // checkpoint's number from 1) unless the player is police or a trailer.
    void UpdateCheckpointProgress();
    // During re-simulation: a crossing of the moved vehicle body pulls the earliest re-simulation time
    // back to one step before now (never below the rollback floor).
    void UpdateCheckpointProgressForMoved(qvPhysicsObject* moved);
    bool IsLoadingFinished() const { return m_fsm.GetState() == RaceState_LoadingFinished; }
    bool IsInNetworkSync() const { return m_fsm.GetState() == RaceState_NetworkSync; }
    bool IsInProgress() const { return m_fsm.GetState() == RaceState_InProgress; }
    // The race's command object (made at construction, published as the menus' "Race").
    CGameRaceCommand* GetCommandObject() const { return m_command.get(); }

    // ---- Dynamics callbacks, installed by the every-time set-up ----
    void OnDynamicsPreStep();
    void OnDynamicsPostStep();
    void OnDynamicsFrameEnd();
    void OnRewind(std::int32_t mechanicsMs);
    void OnVehicleDamageEvent(std::int32_t first, std::int32_t second, std::int32_t third);
    // The frame end's look at the physics' peak squared body speed: above 10000 the peak is reset and the
    // activity window marked; true then.
    static bool CheckPeakBodySpeed(float peakSquared);

    // ---- Requests and queries (ICurrentRace) ----
    int GetRaceState() const override { return m_fsm.GetState(); }
    bool IsPaused() const override;
    bool IsSettingUp() const override;
    bool IsInPauseMenu() const override { return m_fsm.GetState() == RaceState_Paused; }
    bool IsRacingStarted() const override;
    bool IsPeriodFinished() const override { return m_periodFinished.load(std::memory_order_relaxed); }
    bool IsCareerRace() const override;
    // The game set-up's "in_network_session" when the race was made.
    bool IsInNetworkSession() const override { return m_networkSession; }
    CLoadTimingTable* GetLoadTimingTable() const override { return m_loadTiming.get(); }
    void PostRaceEvent(std::uint16_t event) override { FeedEvent(event); }
    void ClearWinWait() override { m_winWait.store(0, std::memory_order_relaxed); }
    void RequestQuit() override;
    void RequestReturnToLobby() override;
    std::uint16_t RequestRestart() override;
    // Release one frame-clock freeze, then feed quit (7) or restart (8) at once.
    void QuitRace();
    void RestartRace();
    // Every player's paint job re-applied, the race sounds paused outside a network session, event 19.
    void EnterPostRace();
    void EmergencyExit(std::int32_t code, bool flag, const char16_t* title, const char16_t* body) override;
    // The top of the recorder stack, null when it is empty.
    IParameterChangeRecorder* GetTopParameterChangeRecorder() const override;
    // Non-null: pushed; null: the stack is emptied.
    void PushParameterChangeRecorder(IParameterChangeRecorder* recorder) override;
    CVehicle* FindVehicleByNetworkId(std::int32_t id) const override;
    CGameCameraGrip* GetCameraGrip(int index) const override;
    int GetViewCount() const override { return static_cast<int>(m_grips.size()); }
    void DeferSetLumpObject(QV::Lump* lump) override { m_deferredEdits.AddObjectAttachment(lump, nullptr); }
    void DeferBindSkinnedMesh(QV::SkinnedModel* model, QV::Model* source) override {
        m_deferredEdits.AddSkinnedBinding(model, source);
    }
    void DeferReparent(QV::Lump* parent, QV::Lump* lump) override { m_deferredEdits.AddReparent(parent, lump); }
    RaceDeferredEdits& GetDeferredEdits() { return m_deferredEdits; }
    std::int32_t GetFrameClockFreezeCount() const override { return m_freezeCount.load(std::memory_order_relaxed); }
    float GetFrozenFrameTime() const override { return m_frozenTime.load(std::memory_order_relaxed); }
    void HoldFrameClockFreeze(float frozenTime) override;
    void ReleaseFrameClockFreeze() override;
    // A name's key: the CRC-32 of its bytes, 0 for the empty name. A script argument (0-based) that is a
    // number is the key itself, saturated into 32 bits; a text is a name.
    static std::uint32_t KeyFromName(const char* name);
    static std::uint32_t KeyFromLuaValue(IStack& stack, int argument);
    // The object picker shown in the scene or taken out of it.
    void SetPickerVisible(bool visible);
    // The HUD's capture of the input.
    void SetHudCapture(bool on);
    // The game clock at `timeMs` rounded up to a whole mechanics step.
    static void SetGameClock(std::int32_t timeMs);

    // ---- Action replay (CGameRacePhases.cpp) ----
    // The replay check (CRaceReplayCheck) of the race run so far: the race enters its replay at the end of
    // this frame, the check plays the recording back and `done` runs with its verdict, the race still in
    // its replay. A second call while one runs does nothing.
    void StartReplayCheck(std::function<void(bool passed)> done);
    bool IsReplayCheckRunning() const { return m_replayCheck && !m_replayCheck->IsDone(); }
    const RaceProgressLog& GetProgressLog() const { return m_progressLog; }
    void EnterActionReplayMode();
    void LogEnterActionReplay();
    void LeaveActionReplayViews();
    void ExitActionReplay();

    // ---- Game rules (IGameRules) ----
    std::int32_t GetListedPlayerCount() override;
    CGameRulesPlayerState* GetListedPlayerProperties(std::int32_t index) override;
    CPed* GetPed(std::int32_t index) override;
    void OnPropertyChanged(std::int32_t ignored, const std::uint32_t* key) override;
    std::int32_t GetCheckpointCount() override;
    qvM34 GetCheckpointPosition(std::int32_t index) override;
    std::int32_t GetPedCount() override;
    std::int32_t GetPedsRemaining() override;
    void EndRace() override;
    std::int32_t GetSpawnPointCount() override;
    const qvM34* GetSpawnPoint(std::int32_t index) override;
    qvM34 GetGridSlotMatrix(std::int32_t slot) override;
    void SetCheckpointActive(std::int32_t index, bool active) override;
    void SetCheckpointHidden(std::int32_t index, bool hidden) override;
    CPed* GetRandomLivePed() override;
    bool DoesCameraVetoReplay() override;
    std::int32_t GetThirdListCount() override;
    CGameRulesPlayerState* GetThirdListProperties(std::int32_t index) override;
    void PostTimeBonus(std::int32_t value) override;
    void PostAdditionalBonus(std::int32_t value) override;
    void PostEventLaps(std::int32_t value) override;
    void PostEventTime(std::int32_t value) override;
    void PostEventTargetPeds(std::int32_t value) override;
    void PostEventCheckpoints(std::int32_t value) override;
    void PostEventFoxTime(std::int32_t value) override;
    void HideAllCheckpoints() override;
    void SetCheckpointEventsEnabled(std::int32_t index, bool enabled) override;
    void DisableAllCheckpointEvents() override;
    bool FindRouteSpawnMatrixFlat(const qvV3& position, qvM34* out) override;
    bool FindRouteSpawnMatrixAny(const qvV3& position, qvM34* out) override;
    bool FindRouteSpawnMatrixNext(const qvV3& position, qvM34* out) override;
    void GetCheckpointPositions(std::vector<qvV3>* out) override;
    void SetUiProperty(std::uint32_t key, const CZorvProperty& value) override;
    void SetUiPropertyText(std::uint32_t key, const char16_t* text) override;

    // ---- Network game ----
    // On entering the once set-up: in a network session the race becomes the installed network game's race
    // listener and makes its data check (seeded from "random_seed", with the level and the set-up's
    // scripts); outside one it keeps no network game.
    void AttachNetworkSession();
    // The network game forgets the race (the race's destruction).
    void DetachNetworkSession();
    // The network game the race is attached to while it is still installed (null: none, or gone).
    INetworkGameLink* GetNetworkGame() const;
    // Each fixed step of an attached race: every human input stream advanced to the step, its events played.
    void AdvanceNetworkInputs();
    // The frame's poll of a running recovery; when it is done the recovery goes, "Done Resync" is logged and
    // the checksums are recorded at once.
    void PollDesyncRecovery();
    CNetworkDesyncRecovery* GetDesyncRecovery() const { return m_recovery.get(); }
    bool IsResyncDone() const { return m_resyncDone; }
    // The network notice the HUD shows while it is set; cleared at every set-up. Nothing in the race sets
    // it: the HUD only reads it.
    std::uint8_t GetNetworkNotice() const { return m_networkNotice; }
    CNetPowerupChecksum* GetPowerupChecksum() const { return m_powerupChecksum.get(); }
    CNetAccessoryChecksum* GetAccessoryChecksum() const { return m_accessoryChecksum.get(); }
    // The networked set-up's data check (null outside a session).
    CNetworkDataCheck* GetDataCheck() const { return m_dataCheck.get(); }
    // A vehicle's state (its body's record of now) written into at most room bytes: the bytes written, 0
    // when it has none or it does not fit.
    static int WriteVehicleState(CVehicle* vehicle, std::uint8_t* out, int room);
    // Reads a state of at most 1100 bytes into the vehicle and applies it now; false (nothing applied) for
    // no vehicle, a longer state, one of another size than the vehicle's own or bytes that do not read as a
    // record.
    bool ReadVehicleState(CVehicle* vehicle, const std::uint8_t* data, std::uint32_t size);
    // The host's rules record a recovery received: kept until the recovered world restarts, then merged
    // (at once when no recovery runs).
    void KeepRecoveredRules(std::vector<std::uint8_t> record);
    void MergeRecoveredRules();
    // The vehicle's network id: its lump's network slot (0: none).
    static std::int32_t NetworkIdOf(const CVehicle& vehicle);
    // A vehicle whose state the host sends in a recovery: its systems damage below 1, or its live bit.
    static bool IsLiveForRecovery(const CVehicle& vehicle);
    static constexpr std::uint16_t kQvVehicleStatusLive = 0x4;

    // ---- Network game (INetworkRace) ----
    void GamePeriodStarted(std::int32_t startMs) override;
    void GamePeriodFinished(const void* data, std::uint32_t size) override;
    void ReportNetworkError() override;
    void ScheduleDroppedPlayerEvents() override;
    int GetPlayerCountForLog() const override;
    bool SetPeerFlag() override;
    bool TriggerDesyncRecovery() override;
    void MarkRulesForResend() override;
    void DetachNetworkPlayer(const void* networkPlayer) override;
    void ApplyVehicleState(std::int32_t networkId, const void* data, std::uint32_t size) override;
    // Type 5 (a player left): the player whose number is the event's one byte gets "_left" = 1; an event
    // without its byte is refused. Every other type goes to PlayTimedGameEvent.
    void PlayGameEvent(std::uint8_t type, const void* data, std::uint32_t size) override;
    // A received timed message (qv_RaceMessage_Apply is this for the current race). Nothing is applied
    // while the engine's timers lag more than 40 ms behind the mechanics time: the lag is returned. Else
    // the pending times older than the allowance are dropped, and
    //   type 11, a damage fix (network id, 32-bit time stamp, the packed damage state of at most 1100
    //   bytes): the largest stamp is kept and the state unpacked into the race's vehicle of that id; one
    //   shorter than 5 bytes or with a longer state is refused and logged; 0;
    //   type 12, a data-distribution message (bit stream: 8-bit type of which the low 7 bits count, a
    //   32-bit value, the type's payload): one that overflows the stream is refused; 0;
    //   other types: type - 12.
    int PlayTimedGameEvent(std::uint8_t type, const void* data, std::uint32_t size);
    static constexpr std::int32_t kTimedMessageLagMs = 40;
    // A vehicle's damage fix to the other machines (qv_DamageFix_Send is this for the current race): 0 for
    // a lump no vehicle owns; the time still to wait while the vehicle's last fix is not in the past;
    // otherwise "FixDamage <n>" (n the vehicle's network id) goes to the session log and, when its damage
    // state packs into 1000 bytes, the state goes through the network game with that id and now, and now
    // becomes the vehicle's last-fix time and, when later, the latest fix time. 0 then.
    int SendDamageFix(QV::Lump* lump, std::int32_t now);
    std::int32_t GetLatestDamageFixTime() const { return m_latestDamageFixMs; }
    static constexpr std::uint32_t kDamageFixLimit = 1000;
    // The largest type-11 stamp seen.
    std::uint32_t GetLargestStateCounter() const { return m_largestStateCounter; }
    static constexpr std::uint8_t kGameEventPlayerLeft = 5;
    // How far ahead the host files the player-left events of a migration.
    static constexpr std::int32_t kPlayerGoneLeadMs = 400;
    static constexpr std::uint8_t kGameEventVehicleState = 11;
    static constexpr std::uint8_t kGameEventConfiguration = 12;
    static constexpr std::uint32_t kVehicleStateLimit = 1100;
    void AbortRace(std::int32_t reason) override;

    // The race's VFX anchors manager (made at construction from the installed maker, else null; deleted
    // by the destructor).
    IRaceVfxAnchors* GetVfxAnchors() const { return m_vfxAnchors.get(); }
    // The game view's race effects: the decal manager and the vehicles' effect classes (made at construction
    // from the installed maker, else null; taken off the track's root before the track unloads, deleted
    // before the track).
    IRaceEffects* GetEffects() const { return m_effects.get(); }
    // The race's scrape sounds and continuous effects (made at construction unless minimal, its pool filled
    // by SetupOnceScrapeManager, cleared by CleanupEverytime, deleted by CleanupOnce), or null.
    CScrapeSoundManager* GetScrapeSounds() const { return m_scrapeSounds.get(); }
    // The race's game rules (made by SetupOnceRules, or by SetupETMainThread when a run has none; deleted
    // with the run by CleanupEverytime), or null.
    CGameRules* GetRules() const { return m_rules.get(); }
    // The run's game rules, of the set-up's game type.
    void MakeRules();
    // Whether the rules' "teleport_peds" asked for the peds' teleport step this run.
    bool IsTeleportPeds() const { return m_teleportPeds; }
    // The race's collectibles state (made at construction, deleted by CleanupOnce), or null.
    CRaceCollectibles* GetCollectibles() const { return m_collectibles.get(); }
    // The menus' map image the race holds (null outside a loaded level or without the menus).
    CZorvImageEntry* GetMapImage() const { return m_mapImage; }
    CCustomBehaviourAccessoryManager* GetCustomBehaviourManager() const { return m_customBehaviour.get(); }
    // The race's managed accessory instances (made with the custom-behaviour manager, deleted before it).
    AccessoryInstanceManager* GetManagedInstances() const { return m_managedInstances.get(); }
    bool ShouldSuppressPickup(std::unique_ptr<PickupCreationRecord>& record) override;
    void OnCollectiblePicked(const std::string& name, CGamePlayer& player) override;
    // The race's dynamics manager (made at construction, deleted by CleanupOnce).
    CDynamicsManager* GetDynamicsManager() const { return m_dynamicsManager.get(); }
    // The run's debris manager (made by SetupETDebrisManager, deleted by CleanupEverytime), or null.
    CDebrisManager* GetDebrisManager() const override { return m_debrisManager.get(); }
    IInteractiveTutorial* GetInteractiveTutorial() const override { return m_tutorial.get(); }
    bool IsRaceTimerRunning() const override { return m_timerRunning; }
    // ---- The tutorial's race services (CGameRaceTutorial.cpp) ----
    int GetControllerSlotOf(const CVehicle* vehicle) const override;
    void HighlightLevelObject(const char* name) override;
    void RemoveHighlightedObject(const char* name) override;
    void ShowMapOf(const CVehicle* vehicle) override;
    void HideCheckpointsKeepingDisplay() override;
    void RestoreKeptCheckpointDisplay() override;
    // The race's cheat manager (while the application installed a maker), or null.
    IRaceCheats* GetCheats() const { return m_cheats.get(); }
    // The developer read-outs the diagnostics commands page through.
    CRaceDebugPages& GetDebugPages() { return m_debugPages; }
    // The race's players (made at construction; CleanupOnce deletes the players and the manager).
    CGamePlayerManager* GetPlayerManager() const { return m_playerManager.get(); }
    // The HUD controller, or null (no local player car, or no HUD installed).
    IInGameHud* GetHud() const override { return m_hud.get(); }
    // The first player of the manager's list, or null.
    CGamePlayer* GetFirstPlayer() const override;
    CVehicle* GetFirstPlayerVehicle() const override;
    // The first local human of the player list, else the first player (null without players).
    CGamePlayer* GetFirstLocalHumanOrFirstPlayer() const;
    // The race's debug objects, made at construction and kept for the race's life.
    CGameSetupImp* GetSetupImp() const { return m_setupImp.get(); }
    CGameTrackImp* GetTrackImp() const { return m_trackImp.get(); }
    CGameDiagnosticsImp* GetDiagnosticsImp() const { return m_diagnosticsImp.get(); }
    // The ped tool's object, while the ped manager has the tool switched on (null otherwise).
    CGamePimp* GetPedDiagnostics() const { return m_pedDiagnostics.get(); }
    // The input actions the race's frame reads, looked up by SetupETFinal (0, no action, before).
    struct InputActions {
        int pause = 0;
        int cheat = 0;
        int toggleRenderer = 0;
        int toggleSunShadows = 0;
    };
    const InputActions& GetInputActions() const { return m_inputActions; }
    // The race's track (made at construction, deleted by CleanupOnce).
    CGameTrack* GetTrack() const { return m_track.get(); }
    // The look of the level (lights, sky, environment maps, lighting overrides); null before the track.
    CGameTrackView* GetTrackView() const { return m_trackView.get(); }
    IRaceGameView* GetGameView() const { return m_gameView.get(); }
    // The in-game picker (made at construction, deleted by CleanupOnce), or null.
    InGamePicker* GetPicker() const { return m_picker.get(); }
    // The race's trigger messages (made at construction, deleted with the race; the track's volumes bind
    // to them).
    CTriggerMessageRegistry* GetMessageRegistry() const { return m_messages.get(); }
    // The race's powerup manager (made at construction unless minimal, deleted by CleanupOnce after the
    // players), or null.
    CPowerupManager* GetPowerupManager() const { return m_powerups.get(); }
    // The race's ped manager (made while the level loads, deleted by CleanupOnce before the level goes),
    // or null.
    CPedManager* GetPedManager() const override { return m_pedManager.get(); }
    // What the race's peds ask about its vehicles (the peds made by its density pass keep it).
    IPedVehicleFinder* GetPedVehicleFinder() { return &m_pedVehicleFinder; }
    // The real time the race's simulation work has taken so far (the frame benchmark's simulation share).
    const CRaceSimulationTime& GetSimulationTime() const { return m_simulationTime; }
    CWeaponManager* GetWeaponManager() const { return m_weapons.get(); }
    // Every listed vehicle's permanent powerups removed (a drop event each), as the desynchronisation
    // recovery asks before it awards them again.
    void RemoveVehiclePowerups();
    // Leaving a run (a restart, the race let go): with a HUD, in a full race with local players, the
    // effects' jobs finished, the announcements dropped and every vehicle's permanent powerups deleted.
    void ClearRaceEffects();
    // Every car's positions tested against the trigger messages, then the messages of the step fired.
    void RunTriggerMessages();

    // Whether the configuration asked for vertical sync when SetupOnceFirst ran.
    bool IsVsyncOn() const { return m_vsync; }
    // The car damage detail the configuration allows, read by SetupOnceLoadTrack.
    const CarDamageDetailSettings& GetCarDamageDetail() const { return m_damageDetail; }
    // Seconds on the real clock when the race was made (0 when the clocks were not running then).
    float GetSessionStartTime() const { return m_sessionStartTime; }
    // Wall seconds from the race's making to the end of its first every-time set-up (0 before): measured
    // on the system's clock, so that a run on the virtual clock reports the loading it really took.
    float GetLoadingTime() const { return m_loadingTime; }

    // Whether SetupOnceFirst has run (SetupOnceVT checks it).
    bool IsSetupBegun() const { return m_setupBegun.load(std::memory_order_acquire); }

    // The local player count (1 for a minimal race, never below 1).
    std::int32_t GetLocalPlayerCount() const { return m_localPlayerCount; }
    // The difficulty: 2 in a network session, else the profile's "difficulty".
    std::int32_t GetDifficulty() const override { return m_difficulty; }
    const RaceDetailSettings& GetDetailRecord() const { return m_detailRecord; }
    bool IsTimerRunning() const { return m_timerRunning; }
    // Whether a network desynchronisation recovery is running: its clean-up keeps the rules and the
    // dynamics history. The recovery sets it as it starts and clears it when the world restarts.
    bool IsDesyncRecoveryInProgress() const { return m_desyncRecovery.load(std::memory_order_relaxed); }
    // The main-HUD request a camera grip raises when its intro is over; the racing update serves it.
    void RequestMainHud() { m_mainHudRequest.store(true, std::memory_order_relaxed); }
    bool IsMainHudRequested() const { return m_mainHudRequest.load(std::memory_order_relaxed); }
    void SetDesyncRecoveryInProgress(bool on) { m_desyncRecovery.store(on, std::memory_order_relaxed); }
    bool IsCarCrusher() const { return m_carCrusher; }
    bool IsClassic() const { return m_classic; }
    std::int32_t GetWinWait() const { return m_winWait.load(std::memory_order_relaxed); }
    void SetWinWait(std::int32_t ms) { m_winWait.store(ms, std::memory_order_relaxed); }
    std::int32_t GetWinScreenWait() const { return m_winScreenWait.load(std::memory_order_relaxed); }
    void SetWinScreenWait(std::int32_t ms) { m_winScreenWait.store(ms, std::memory_order_relaxed); }
    std::int32_t GetSyncStartTime() const { return m_syncStartTime; }
    std::int32_t GetRaceStartMs() const override { return m_syncStartTime; }
    // The exit selector: set, the race is left with message 0 (a first-run front end), else with 1.
    void SetExitSelector(bool on) { m_exitSelector = on; }
    bool GetExitSelector() const { return m_exitSelector; }
    // Set by the rules when they start the race; the every-time set-up clears it.
    // The race has started (the rules' start signal) or is being set up again. From its start the race's
    // frames draw nothing a later one needs (its one-off pictures are taken while it sets up), so a
    // headless run that keeps one frame may leave the others undrawn.
    void SetRaceStarted(bool on) override;
    // The action-replay request of the race commands (0 none, 1 enter, 2 leave) and the camera-update
    // request, served by the frame.
    void SetActionReplayRequest(int request) { m_actionReplayRequest = request; }
    void SetCameraUpdateRequest(bool on) { m_cameraUpdateRequest = on; }
    const std::vector<RaceCameraSample>& GetCameraSamples() const { return m_cameraSamples; }
    // The kill statistic's last sample time (game seconds; negative before the first).
    float GetKillSampleTime() const { return m_killSampleTime; }

    // ---- IVehicleRace ----
    // Attached to a network game: changes are shared with the peers.
    bool IsNetworked() const override { return GetNetworkGame() != nullptr; }
    // Queued with the player manager, which makes the trailer when it loads the vehicles (from its trailers
    // folder); nothing once the manager is gone.
    void QueueTrailer(CVehicle* vehicle, const char* name, const char* folder) override;
    // Running unless paused.
    bool IsRaceRunning() const override { return !IsPaused(); }
    // Every car waits on its hand brake from the run's set-up until the rules start the race (their
    // count-down's end). A minimal race has no start to wait for.
    bool HoldsControls() const override { return !IsMinimal() && !m_raceStarted.load(std::memory_order_relaxed); }
    // The default crash sounds definition, loaded at set-up; null without one.
    ICrashSoundsDefinition* GetDefaultCrashSounds() const override { return m_defaultCrashSounds; }
    IParameterChangeRecorder* GetCurrentParameterChangeRecorder() const override {
        return GetTopParameterChangeRecorder();
    }
    // Takes the top entry off again; a pop of an empty stack does nothing.
    void PopParameterChangeRecorder() override;
    // The race's crush test controller, made at construction and kept for the race's life.
    CrushTestController* GetCrushTest() const override { return m_crushTest.get(); }
    // The ranking of the vehicles into detail levels, made with the race's parameters and updated once a
    // frame; the cheats switch its test modes.
    CarCullingManager* GetCarCulling() const { return m_carCulling.get(); }
    // The level's reverb zones and ambient sounds of the run set up last (null outside a run).
    // The game audio's managers of the current level (null without the game audio).
    QV::qvAudioReverbManager* GetReverbZones() const;
    QV::qvAmbientAudioManager* GetAmbientAudio() const;
    // The game events go to the rules' queue while the race has rules.
    bool HasGameEvents() const override;
    void PushGameEvent(int type, CVehicle* first, CVehicle* second) override;
    // Into the ped manager's events (nothing without one), at the game time, the vehicle as the source.
    void AddPedEvent(int type, const qvV3& position, CVehicle* source, float seconds) override;
    // The anchors manager's answer (none without one).
    bool FindVfxAnchor(const char* vehicle, const char* anchor, std::vector<VehicleVfxAttachPoint>* out) override {
        return m_vfxAnchors && m_vfxAnchors->FindVehicleAnchorPoints(vehicle, anchor, out);
    }
    // The first grip's current mount takes the shake (a mount that never shakes ignores it).
    void ShakeFirstCamera(float strength, const qvV3& direction) override;
    void PushPlayerGameEvent(int type, IVehicleOwner* player) override;
    CImpactEffectRing* GetImpactEffectRing() override { return &m_impactEffectRing; }
    // The vehicles' impact marks go to the race's level decals (none while the race has no effects).
    bool AddLevelDecal(QV::Material* material, const qvV3& position, const qvV3& normal, float size,
                       const qvV2& cell) override {
        return m_effects && m_effects->AddLevelDecal(material, position, normal, size, cell);
    }
    // The vehicles' oil pools go to the race's decals (none while the race has no effects).
    bool AddOilPool(float size, const qvV3& position, QV::Lump* source, bool followsSource) override {
        return m_effects && m_effects->AddOilPool(size, position, source, followsSource);
    }
    // The vehicles ask the race's decals for the pools under them (none while the race has no effects).
    bool FindPool(const qvV3& point, float reach, qvV3* position, float* radius, qvColour* colour) override;
    // The run's cached balancing value of the key ("damage_master_factor", "crumpling_repair_per_unit", ...);
    // a key the race does not cache gives the interface's answer.
    float GetBalancingValue(const char* key) const override;
    // The game balancing's entry of the key, and the number under one field of it (0 when missing).
    bool GetBalancingEntry(const char* key, QV::CDataObject* out) const override;
    float GetBalancingField(const char* table, const char* field) const override;
    // The run's repair prices (balancing values, each times the repair factor): a split car's meld, a tyre
    // punctured (1), derimmed (2) or lost (3), and a fully bent axle.
    float GetRepairPrice() const override { return m_balancing.splitMeldRepair; }
    float GetTyreRepairPrice(int tyre_state) const override;
    float GetAxleRepairPrice() const override { return m_balancing.bentAxleWheelRepair; }
    // The vehicles of the player manager's players, in its all-players order (none without a manager).
    int GetVehicleCount() const override;
    CVehicle* GetVehicle(int index) const override;
    // The graphics' scene root, which the race's track joins and the vehicles' shadows hang under (null
    // without the game's graphics).
    QV::Lump* GetSceneRoot() const override;
    // The track's root: the level, its accessories and the placed vehicles hang under it, and the
    // vehicles' world rays are cast against it (null without a track).
    QV::Lump* GetWorldRoot() const override;
    // The track's respawn region: a point without its upward face above lies out of bounds (null: the
    // level has none, and nothing is out of bounds).
    QV::Lump* GetPlayAreaLump() const override;
    // The track's recovery exclusions, where their accessories stand now (null without a track). The list
    // stays valid until the next call.
    const std::vector<VehicleRecoveryExclusion>* GetRecoveryExclusions() const override;
    // The run's cached damage factor of the key ("damage_human_to_world_SP" ... "damage_human_to_human");
    // a key the race does not cache gives the interface's answer.
    float GetDamageFactor(const char* key) const override;
    // The falling tables are kept per difficulty: their key is the race's difficulty.
    int GetFallingTableKey() const override { return m_difficulty; }
    // The automated run asked for cars that take no damage ("damage_enabled" false).
    bool IsDamageOff() const override;
    // The run's network TRIAD limits ("MP_TRIAD_limits"), which the vehicles apply in a network session.
    float GetNetworkMinimumArmour() const override { return m_balancing.mpMinArmour; }
    float GetNetworkMaximumOffence() const override { return m_balancing.mpMaxOffensive; }
    // The run's scales of the computer players' armour and offence ("AI_TRIAD").
    float GetComputerArmourScale() const override { return m_balancing.aiArmour; }
    float GetComputerOffenceScale() const override { return m_balancing.aiOffensive; }
    // A part put back is priced from the run's re-attach repair, a wheel from its missing-wheel repair.
    float GetRepairFactor(bool wheel_part) const override {
        return wheel_part ? m_balancing.missingWheelRepair : m_balancing.reattachRepair;
    }
    // A wrecked car is repaired for the run's unwasting price, in whole credits.
    int GetWreckRepairCost() const override;
    // Paid recoveries cost the balancing's price times the run's recovery factor.
    float GetCreditScale() const override { return m_balancing.recoveryFactor; }
    // The most settle passes of a crush: the detail record's (none in a network session).
    std::int32_t GetMaxCrushIterations() const override { return m_detailRecord.crushIterations; }
    // The rules' base seed, shared by every machine of a networked race (0 without rules).
    std::uint32_t GetSharedSeed() const override;
    // The next draw of the rules' random state (0 without rules).
    int DrawDeterministicRandom() override;
    // The network game's clock while it counts two players or more.
    bool GetSharedClockMs(std::int32_t* out) const override;
    bool IsRecoveringDesync() const override { return IsDesyncRecoveryInProgress(); }
    // Attached to a network game that this machine does not host.
    bool IsNetworkClient() const override;
    // The interactive tutorial's main vehicle and its queues (nothing without a tutorial).
    CVehicle* GetTutorialVehicle() const override;
    void QueueTutorialEvent(int type, CVehicle* vehicle) override;
    void AddTutorialGameplayEvent(const QV::CDataObject& event) override;
    using IVehicleRace::AddTutorialGameplayEvent;
    // The game set-up's wreck timeline takes the value at the game time.
    void NoteWreckTimeline(int value) override;
    // In a career the car lot may unlock the wasted car for the player.
    bool StealCar(const char* vehicle_name) override;
    // Counted once in the game statistics.
    void RecordGameStat(int stat) override;
    // Queued behind what the announcer says, a variation picked by the game audio.
    void PlayAnnouncerCue(const char* cue) override;
    // Where the local human's car is now, and where it started this run.
    void SetLocalHumanPosition(const qvV3& position) override { m_localHumanPosition = position; }
    const qvV3& GetLocalHumanPosition() const { return m_localHumanPosition; }
    void SetLocalStartPlacement(const qvM34& placement) override { m_localStartPlacement = placement; }
    const qvM34& GetLocalStartPlacement() const { return m_localStartPlacement; }

private:
    // The recovery exclusions as the vehicles last asked for them (rebuilt at each question).
    mutable std::vector<VehicleRecoveryExclusion> m_recoveryExclusions;
    qvV3 m_localHumanPosition{};
    qvM34 m_localStartPlacement{};

private:
    // One row of the construction or destruction order: what it makes or deletes and the operation that
    // does it (null while its library is not built).
    struct MemberRow {
        const char* name;
        void (CGameRace::*run)();
    };
    static const MemberRow kConstruction[];
    static const MemberRow kDestruction[];

    // ---- Construction and destruction steps (CGameRaceLife.cpp) ----
    void BecomeCurrentRace();
    void ReadSessionFlags();
    void ResetMenusAndApplication();
    void ResetGameClock();
    void OpenNetworkSession();
    void LogSessionStart();
    void BuildSetupStepLists();
    void MakeVfxAnchors();
    void MakeEffects();
    void MakeScrapeSounds();
    // The decals reset, their level resources loaded and their lump hung under the track's root.
    void SetupDecals();
    // The effects test bed: the level's "VFXInstance" effect given to the scripts' VFX object, shown by
    // the first view and started (nothing without one).
    void SetupVfx();
    void MakeSessionStartTime();
    void CountLocalPlayers();
    void ReadParameters();
    void MakeCrushTest();
    void MakePlayerManager();
    void MakeDynamicsManager();
    void MakeMessageRegistry();
    void MakePowerupManager();
    void MakeWeaponManager();
    void MakeTrack();
    void MakeCameraGrips();
    // The graphics views of the camera grips: looking through the grips' cameras (false: back to the
    // default camera), and drawn each frame or not.
    void AttachGripsToViews(bool attach);
    void SetGripViewsDrawn(bool drawn, int count);
    void MakeCollectibles();
    void MakeTutorial();
    void MakePicker();
    void MakeLoadTiming();
    void ReleaseLoadTiming();
    void MakeCustomBehaviourManager();
    void RegisterDamageEventTypes();
    void MakeScriptObjects();
    void MakeDiagnosticsObject();
    void AddTransitions();
    void PublishScriptObjects();
    void MarkGameNotDestroyed();
    void ReadDifficulty();
    void ResetPeakBodySpeed();
    void DestroyStepLists();
    void DeleteRules();
    void DeleteChecksumRecords();
    // The checksum records record the step (when they exist).
    void RecordChecksums();
    // The data check of the networked set-up (once).
    void MakeDataCheck();
    // The checksum records of a network session (once), reporting mismatches to the network game.
    void MakeChecksumRecords();
    // The vehicles as objects of the session's fix registry (RaceVehicleFixObject), and the rules as the
    // session's global object (RaceRulesGlobalObject), while a session is attached.
    void RegisterFixObjects();
    void UnregisterFixObjects();
    // The doctored step of a test (Race_SetPartingStep), from the race's pre-step.
    void PartThisCopyForTest();
    void DeleteDebrisManager();
    void DeleteTutorial();
    void MakeCommandObject();
    void DeleteCommandObject();
    void DeleteScriptHost();
    void CloseNetworkSession();
    void DeleteVfxAnchors();
    void LeaveCurrentRace();
    void LogDestruction();
    void UnregisterTrackDamage();
    // Removes the class registrations whose creation value points into this race, when a race goes without
    // its clean-up having removed them.
    void UnregisterRaceBoundClasses();
    // Checkpoint index of the track's list, or null outside it.
    CCheckpoint* FindCheckpoint(std::int32_t index) const;
    void FreeLists();
    void ReleaseDamageEventTypes();

    // ---- Phases (CGameRacePhases.cpp) ----
    void RunPhaseLogicFirstPart(std::uint16_t state);
    void RunPhaseLogicSecondPart(std::uint16_t state);
    void RunPlayerStatistics();
    // The credit graph's sample of the first player's credits (at most one a second unless forced).
    void SampleCreditGraph(bool force);
    void RunInProgressLogic();
    // At each frame's end, after the camera grips: the frame's wall stamp, and an automated run's camera
    // sample when the frame ran a racing update.
    void TakeCameraSample();
    // The frame of the replay states (in the replay, and while it plays on to the live end).
    void RunReplayFrame();
    // The ped manager's game update in the racing phases (nothing without one).
    void UpdatePedManager();
    // At the end of each racing step: the peds culled around where the step left the first player's
    // vehicle (the switches are made as the next step starts).
    void CullPedsAfterStep();
    // The player manager's frame (racing and the replay phases).
    void UpdatePlayerManager();
    void RunWaitingForWinLogic();
    void RunWinLogic();
    void GoBackToRacing();
    // In a network session whose period runs on: whether the first player has not completed the race.
    bool FirstPlayerRacesOn() const;
    // The race is over for the results: the statistics held back count, and the result screen's message
    // ("end_game_message") is the first local human's (else the first player's).
    void RecordRaceEnd();
    // Recording pauses (mode 3) or resumes (mode 4) while the replay records at all.
    void PauseRecording();
    void ResumeRecording();
    void ClearRaceRunning();
    // Every player's driver started for the run that begins (outside a network session, at the sync).
    void RestartDrivers();
    // The whole seconds raced since the last record go to the statistic "total_time_played".
    void RecordTimePlayed();
    // Loading marker, view flags and draw-world flag cleared, loading pace, list `kind` at group 0, a tick.
    void EnterTearDown(std::uint32_t kind);
    void PostExitMessage();
    // Every player's vehicle out of the track's tree (the placement hangs them under its root, and the
    // track's unload deletes that tree): safe to repeat.
    void UnlinkPlayerVehicles();

    // ---- Frame (CGameRaceFrame.cpp) ----
    void RunLoadingWork(std::uint16_t state);
    void ApplyPendingPhaseChange();
    void RunFrameInput();
    bool PreSimulationInput(std::uint16_t state);
    void ApplyDeferredEdits() { m_deferredEdits.Apply(); }

    void PreloadHud();
    // Runs the track's level set-up script in the game's script context.
    void RunLevelSetupScript();
    // Logs "Warning: Old Style Material: <name>" once for each name of a material that still has layers of
    // the old format, in name order.
    void WarnOfOldStyleMaterials();
    // The loading time, kept and logged the first time only.
    void TakeLoadingTime();
    // Copies the menus' "race_timer" into the game rules' parameter of that name (made when absent).
    void HandRaceTimerToRules();
    // The race's pushes onto the application's preloaded archives and their pops, newest first. A pop
    // takes an archive off only when its push put one on (a missing archive, or one too big for the
    // area, is not on the stack), so the race never pops what it did not push.
    void PushPreload(const std::string& name);
    void PopPreloads(std::size_t count);
    // An index outside a list the rules read is logged once per race.
    void NoteBadIndex(const char* list, std::int32_t index);

    // State machine and flags.
    FSMCore m_fsm;
    std::atomic<std::int16_t> m_pendingPhaseChange{kRaceNoPendingChange};
    std::atomic<bool> m_raceStarted{false};
    bool m_networkSession = false;
    bool m_pausePointerShown = false;  // the pause showed the menus' pointer; the resume hides it
    // The data check of a networked race's set-up: made before the set-up loads, asked at the
    // synchronisation step, gone with the race.
    std::unique_ptr<CNetworkDataCheck> m_dataCheck;
    // The synchronisation step of a networked race: made when the step begins, gone when it ends.
    std::unique_ptr<IStartGameSync> m_startSync;
    // The timing of the race's load, module by module (the race's set-up, the track, the level set-up).
    std::unique_ptr<CLoadTimingTable> m_loadTiming;
    ICrashSoundsDefinition* m_defaultCrashSounds = nullptr;  // one reference
    // The checksum records of a network session (none outside one); made with the data check.
    std::uint32_t m_largestStateCounter = 0;
    std::map<const CVehicle*, std::int32_t> m_lastDamageFix;  // by vehicle: the time of its last fix sent
    std::int32_t m_latestDamageFixMs = 0;
    std::unique_ptr<CNetAccessoryChecksum> m_accessoryChecksum;
    std::unique_ptr<CNetVehicleChecksum> m_vehicleChecksum;
    std::unique_ptr<CNetPowerupChecksum> m_powerupChecksum;
    // The vehicles' fix objects, one per network id below the registry's table size (attached sessions only).
    std::vector<std::unique_ptr<QV::INetFixObject>> m_fixObjects;
    std::unique_ptr<QV::INetGlobalObject> m_rulesGlobal;
    std::vector<std::uint8_t> m_recoveredRules;  // empty: none kept
    std::int32_t m_partingAtMs = -1;  // the mechanics time of the doctored step, once racing started
    bool m_partingEnded = false;      // a full recovery ends a doctored stretch
    // The network game of a networked race (borrowed; null outside a session).
    INetworkGameLink* m_networkGame = nullptr;
    // The running desynchronisation recovery (null when none) and the race work it drives.
    std::unique_ptr<IDesyncRecoveryRace> m_recoveryFace;
    std::unique_ptr<CNetworkDesyncRecovery> m_recovery;
    bool m_carCrusher = false;
    bool m_classic = false;
    bool m_timerRunning = true;
    std::atomic<bool> m_desyncRecovery{false};
    bool m_exitSelector = false;
    std::atomic<bool> m_periodFinished{false};
    // What the race did, for the session log: crossings, laps, finishes, state hashes and the results.
    RaceProgressLog m_progressLog;
    // The benchmark's replay check while it runs (and after, until the race goes).
    std::unique_ptr<CRaceReplayCheck> m_replayCheck;
    bool m_actionReplayToggleRequest = false;
    // The players' vehicles got their driver figures (once in the race's life, at the first run's set-up).
    bool m_driverFiguresMade = false;
    int m_actionReplayUiMode = 0;
    RaceOptions m_options;
    RaceCullValues m_carCull;
    RacePedCullValues m_pedCull;
    std::array<RaceViewportRect, 2> m_viewports{};
    CGamePlayer* m_homeTarget = nullptr;  // the camera's home player, cached; one of the manager's
    bool m_resyncDone = false;
    std::uint8_t m_networkNotice = 0;
    bool m_introCameraBlock = false;
    bool m_teleportPeds = false;
    bool m_cameraUpdateRequest = false;
    bool m_peerFlag = false;
    bool m_rulesResendMark = false;
    bool m_badIndexLogged = false;
    bool m_missingGripLogged = false;
    std::atomic<std::int32_t> m_winWait{0};
    std::atomic<std::int32_t> m_winScreenWait{0};
    std::atomic<bool> m_mainHudRequest{false};
    std::int32_t m_difficulty = 0;
    std::int32_t m_syncStartTime = 0;
    // The game time the rules started the race at, for the HUD's elapsed time; -1 before the start.
    std::int32_t m_raceClockStartMs = -1;
    std::int32_t m_localPlayerCount = 1;
    // The frame-clock freeze shared with the vehicle, driver and sound code.
    std::atomic<std::int32_t> m_freezeCount{0};
    std::atomic<float> m_frozenTime{0.0f};
    // The frame's requests and counters.
    int m_actionReplayRequest = 0;
    std::int32_t m_secondFrameCounter = 0;
    bool m_threadedFrame = false;
    std::atomic<std::thread::id> m_gameUpdateThread{};
    float m_killSampleTime = -1.0f;
    std::atomic<std::int32_t> m_playMs{0};  // racing time (ms) not yet counted as time played

    std::unique_ptr<IRaceVfxAnchors> m_vfxAnchors;
    CRaceDebugPages m_debugPages;
    std::unique_ptr<IRaceCheats> m_cheats;  // made by the last every-time set-up step, deleted by CleanupOnce
    std::unique_ptr<CDynamicsManager> m_dynamicsManager;
    std::unique_ptr<CDebrisManager> m_debrisManager;
    std::unique_ptr<IInteractiveTutorial> m_tutorial;  // the front end's, when it installed its factory
    std::unique_ptr<CGameRaceCommand> m_command;
    // Declared before the players and the track, which name them: they go after them.
    std::unique_ptr<CTriggerMessageRegistry> m_messages;
    std::unique_ptr<CPowerupManager> m_powerups;
    // The weapons the players' vehicles' attachment sets point at: they go after the players.
    std::unique_ptr<CWeaponManager> m_weapons;
    // The peds' view of the players' vehicles; declared before the ped manager, whose peds keep it.
    RacePedVehicleFinder m_pedVehicleFinder;
    CRaceSimulationTime m_simulationTime;
    qvV3 m_pedCullingPoint{};
    std::unique_ptr<CGamePlayerManager> m_playerManager;
    // The HUD controller while the race has a local player car (made by the HUD set-up step); it goes
    // before the players, whose announcements it shows.
    std::unique_ptr<IInGameHud> m_hud;
    std::unique_ptr<CGameSetupImp> m_setupImp;
    std::unique_ptr<CGameTrackImp> m_trackImp;
    std::unique_ptr<CGameDiagnosticsImp> m_diagnosticsImp;
    std::unique_ptr<CGamePimp> m_pedDiagnostics;
    // Clears the ped tool's global and deletes its object.
    void DropPedDiagnostics();
    std::unique_ptr<CrushTestController> m_crushTest;
    std::unique_ptr<CarCullingManager> m_carCulling;
    std::unique_ptr<CGameRules> m_rules;
    std::unique_ptr<CRaceCollectibles> m_collectibles;
    // The menus' map image, held from the level's load to the last clean-up; null without an image list.
    CZorvImageEntry* m_mapImage = nullptr;
    std::unique_ptr<CCustomBehaviourAccessoryManager> m_customBehaviour;
    std::unique_ptr<AccessoryInstanceManager> m_managedInstances;
    // The blocks the vehicles' scrape effects read their parameters from; it lives as long as the race.
    CImpactEffectRing m_impactEffectRing;
    std::unique_ptr<CGameTrack> m_track;
    std::unique_ptr<CGameTrackView> m_trackView;  // unloaded before the track: its lights hang under the track's root
    std::unique_ptr<IRaceGameView> m_gameView;  // after the record: it goes first
    std::unique_ptr<IRaceEffects> m_effects;  // after the track: its lump may hang under the track's root
    std::unique_ptr<CScrapeSoundManager> m_scrapeSounds;
    // After the track: its ped root hangs under the track's root lump, so it goes first.
    std::unique_ptr<CPedManager> m_pedManager;
    std::unique_ptr<InGamePicker> m_picker;
    std::vector<std::unique_ptr<CGameCameraGrip>> m_grips;  // one per local player; index = viewport
    CGameParameters* m_parameters = nullptr;                 // borrowed: the class's registered object
    RaceDetailSettings m_detailRecord;
    std::array<RaceStepList, kStepListCount> m_lists;
    RaceStepRunner m_runner;
    RaceDeferredEdits m_deferredEdits;
    RaceCameraContext m_cameraContext{*this};
    std::vector<RaceCameraSample> m_cameraSamples;
    // A racing update ran in this frame's game update (which a threaded frame runs on a worker) and waits
    // for its camera sample at the frame's end; the wall clock at the end of the frame before.
    std::atomic<bool> m_cameraSampleDue{false};
    std::uint64_t m_lastFrameWallUs = 0;
    std::atomic<bool> m_setupBegun{false};
    bool m_damageEventTypesHeld = false;
    bool m_vsync = false;
    CarDamageDetailSettings m_damageDetail;
    float m_sessionStartTime = 0.0f;
    std::uint64_t m_sessionStartWallUs = 0;  // the wall clock when the race was made (0: clocks not running)
    float m_loadingTime = 0.0f;
    bool m_loadingTimeTaken = false;  // a clock that is not running gives 0, which must not log again
    InputActions m_inputActions;
    std::vector<bool> m_preloads;  // per push of the race, newest last: whether it put an archive on
    std::vector<IParameterChangeRecorder*> m_recorders;  // borrowed; the last is the top
    RaceBalancingValues m_balancing;
    // Filled by the spawn-point classes the level creates while the race lives (see RegisterClassFactories).
    CMultiplayerSpawnPointAccessory* m_multiplayerSpawn = nullptr;
    std::vector<QV::Lump*> m_copSpawns;
    std::vector<QV::Lump*> m_trailerSpawns;
};

// The application's action-replay control (as the cameras' services hold it), or null.
CActionReplayControl* Race_GetReplayControl();
// Whether that control is in its network mode (false without one).
bool Race_IsReplayInNetworkMode();

// A received timed message applied to the current race (CGameRace::PlayTimedGameEvent); 0 without a race.
int qv_RaceMessage_Apply(std::uint8_t kind, const void* data, std::uint32_t length);
// A test's doctored step: in a network race, the racing step of this number (counted from the racing
// start; 0: none) gives this machine's own car a push the other machines never see, every time the step
// runs, so that this copy of the race parts from the others there; so do the steps after it, to `steps`
// in all or until a full recovery starts (a copy that keeps parting, which the host's fixes cannot hold
// and a full recovery must). Set before the race.
void Race_SetPartingStep(std::int32_t step, std::int32_t steps = 1);

// A damage fix of the lump's vehicle sent by the current race (CGameRace::SendDamageFix); 0 without a race.
int qv_DamageFix_Send(QV::Lump* lump, std::int32_t now);

template <class T>
bool InstanceLibrary_Find(const char* name, T** out) {
    T* found = dynamic_cast<T*>(qv_InstanceLibrary_Find(name));
    if (out) *out = found;
    return found != nullptr;
}
