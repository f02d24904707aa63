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
//
// The race is a chain of classes, a header each: CGameRaceState (the members and the faces the race
// shows), one face's services per link (the current race, the network game, the vehicles, the game rules,
// the tutorial), and this class at the end, which holds what runs the race: its making and end, the
// frame, the phases, the set-up steps, the placement and the race's own services.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "game/race/CGameRaceTutorial.h"
#include "game/race/RaceCameraContext.h"

class CGameRace : public CGameRaceTutorial {
public:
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
    // The per-phase logic of the game update: its first part by state, its second only while no phase
    // change is pending and no recovery runs.
    void RunPhaseLogic();

    // ---- Step lists ----
    // Other descriptions of the steps call these StartSetupList, PollSetupSteps, IsSetupDone and (the
    // builder below) BuildSetupSteps; the race's own description names them as here.
    // Switches the application into loading pace, makes list `kind` current (any kind above 3 makes
    // none current, so the list is done at once) at its first group, and ticks once.
    void StartStepList(std::uint32_t kind);
    // One tick of the current list: starts the next group when the previous one has finished.
    void RunStepTick();
    // Waits until the race's job group is idle, running its still-queued jobs here.
    void WaitForJobs();

    // Registers the race's classes with the class registry in the order of kRaceClassNames, replacing what
    // was registered under their names (the set-up step "SetupOnceClassFactories").
    void RegisterClassFactories();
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
    // The same slot as the game rules ask for it (IGameRules).
    qvM34 GetGridSlotMatrix(std::int32_t slot) override;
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
    // The culling distances of "graphics.car_cull" and "graphics.ped_coarse_cull".
    void ApplyGraphicsOptions();
    // Side by side for two local players, else full screen with a small inset.
    void LayoutViewports();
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

    // ---- Dynamics callbacks, installed by the every-time set-up ----
    void OnDynamicsPreStep();
    void OnDynamicsPostStep();
    void OnDynamicsFrameEnd();
    void OnRewind(std::int32_t mechanicsMs);
    void OnVehicleDamageEvent(std::int32_t first, std::int32_t second, std::int32_t third);
    // The frame end's look at the physics' peak squared body speed: above 10000 the peak is reset and the
    // activity window marked; true then.
    static bool CheckPeakBodySpeed(float peakSquared);

    // ---- Action replay (CGameRacePhases.cpp) ----
    // The replay check (CRaceReplayCheck) of the race run so far: the race enters its replay at the end of
    // this frame, the check plays the recording back and `done` runs with its verdict, the race still in
    // its replay. A second call while one runs does nothing.
    void StartReplayCheck(std::function<void(bool passed)> done);
    void EnterActionReplayMode();
    void LogEnterActionReplay();
    void LeaveActionReplayViews();
    void ExitActionReplay();

    // The run's game rules, of the set-up's game type.
    void MakeRules();
    // Every listed vehicle's permanent powerups removed (a drop event each), as the desynchronisation
    // recovery asks before it awards them again.
    void RemoveVehiclePowerups();
    // Leaving a run (a restart, the race let go): with a HUD, in a full race with local players, the
    // effects' jobs finished, the announcements dropped and every vehicle's permanent powerups deleted.
    void ClearRaceEffects();
    // Every car's positions tested against the trigger messages, then the messages of the step fired.
    void RunTriggerMessages();

    // The level's reverb zones and ambient sounds of the run set up last (null outside a run).
    // The game audio's managers of the current level (null without the game audio).
    QV::qvAudioReverbManager* GetReverbZones() const;
    QV::qvAmbientAudioManager* GetAmbientAudio() const;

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
    void FreeLists();
    void ReleaseDamageEventTypes();
    // Unregisters the run's record types when this race's set-up registered them and no clean-up has
    // since: a race torn down mid-run leaves none for the next race to find.
    void ReleaseRunRecordTypes();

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

    // Clears the ped tool's global and deletes its object.
    void DropPedDiagnostics();

    // The race as the cameras see it: their services' race context while the race is current.
    RaceCameraContext m_cameraContext{*this};
};

inline CGameRace& CGameRaceState::Race() { return static_cast<CGameRace&>(*this); }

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
