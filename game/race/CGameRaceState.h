// CGameRaceState: what one race holds (its state machine, step lists, managers, network records, clocks
// and flags) and the faces the race shows the rest of the game, which the classes built on it implement.
//
// The race is a chain of classes, a header each: this one, then one face's services per link
// (CGameRaceRequests: the current race; CGameRaceNetwork: the network game; CGameRaceVehicleServices: the
// vehicles; CGameRaceRulesServices: the game rules; CGameRaceTutorial: the interactive tutorial), and
// CGameRace at the end, which runs the race. Every face is a base of this class, so a link may call any
// face and the final race answers. The members are protected, for the links; the accessors that only read
// them are here. They are declared in the order their construction and destruction need (see the notes
// at each), and the threads that touch them are those CGameRace.h describes.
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

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/netsync/qv_NetSyncFixes.h"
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
#include "game/race/RaceRunRecords.h"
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
#include "game/vehicles/car/IVehicleRace.h"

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

// The menus' Lua module of the race's call-backs (pause, the HUD's load and unload, the emergency exit).
inline constexpr const char* kQvRaceCallBacksModule = "call_backs";

class CGameRaceState : public IEnumeratedStateListener,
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
    CGameRaceState(const CGameRaceState&) = delete;
    CGameRaceState& operator=(const CGameRaceState&) = delete;
    // Out of line: the members' types are complete only where the race is made (CGameRaceLife.cpp).
    ~CGameRaceState() override;

    // ---- State machine ----
    // Feeds the event now; true when the state changed.
    bool FeedEvent(std::uint16_t event) { return m_fsm.HandleEvent(event); }
    const FSMCore& GetStateMachine() const { return m_fsm; }
    // The pending phase change (kRaceNoPendingChange when none).
    std::int16_t GetPendingPhaseChange() const { return m_pendingPhaseChange.load(std::memory_order_relaxed); }

    // ---- Step lists ----
    // True when no list is current.
    bool IsStepListDone() const { return m_runner.IsDone(); }
    // The list of one kind (kinds 0 to 3).
    const RaceStepList& GetStepList(std::uint32_t kind) const { return m_lists[kind]; }
    // The jobs of the race's job group that have not finished (a step group's, or the game update).
    std::int32_t GetPendingStepJobs() const { return m_runner.GetPendingJobs(); }
    // The construction arguments that the race's spawn-point classes report into: the newest multiplayer
    // spawn point, and the lumps of the police and trailer spawn points, in the order the level made them
    // (emptied when the run's accessories go).
    CMultiplayerSpawnPointAccessory** GetMultiplayerSpawnSlot() { return &m_multiplayerSpawn; }
    std::vector<QV::Lump*>* GetCopSpawns() { return &m_copSpawns; }
    std::vector<QV::Lump*>* GetTrailerSpawns() { return &m_trailerSpawns; }

    // ---- Race services' state ----
    void SetActionReplayToggleRequest(bool on) { m_actionReplayToggleRequest = on; }
    bool GetActionReplayToggleRequest() const { return m_actionReplayToggleRequest; }
    int GetActionReplayUiMode() const { return m_actionReplayUiMode; }
    const RaceOptions& GetRaceOptions() const { return m_options; }
    const RaceCullValues& GetCarCullValues() const { return m_carCull; }
    const RacePedCullValues& GetPedCullValues() const { return m_pedCull; }
    // The coarse ped culling the next culling start uses (the developer commands tune it).
    void SetPedCullValues(const RacePedCullValues& values) { m_pedCull = values; }
    const std::array<RaceViewportRect, 2>& GetViewportLayout() const { return m_viewports; }
    bool IsLoadingFinished() const { return m_fsm.GetState() == RaceState_LoadingFinished; }
    bool IsInNetworkSync() const { return m_fsm.GetState() == RaceState_NetworkSync; }
    bool IsInProgress() const { return m_fsm.GetState() == RaceState_InProgress; }
    // The race's command object (made at construction, published as the menus' "Race").
    CGameRaceCommand* GetCommandObject() const { return m_command.get(); }

    // Whether the frame ran the game update as a job (set at the frame's step 5).
    bool IsThreadedFrame() const { return m_threadedFrame; }
    RaceDeferredEdits& GetDeferredEdits() { return m_deferredEdits; }
    bool IsReplayCheckRunning() const { return m_replayCheck && !m_replayCheck->IsDone(); }
    const RaceProgressLog& GetProgressLog() const { return m_progressLog; }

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
    // Whether the rules' "teleport_peds" asked for the peds' teleport step this run.
    bool IsTeleportPeds() const { return m_teleportPeds; }
    // The race's collectibles state (made at construction, deleted by CleanupOnce), or null.
    CRaceCollectibles* GetCollectibles() const { return m_collectibles.get(); }
    // The menus' map image the race holds (null outside a loaded level or without the menus).
    CZorvImageEntry* GetMapImage() const { return m_mapImage; }
    CCustomBehaviourAccessoryManager* GetCustomBehaviourManager() const { return m_customBehaviour.get(); }
    // The race's managed accessory instances (made with the custom-behaviour manager, deleted before it).
    AccessoryInstanceManager* GetManagedInstances() const { return m_managedInstances.get(); }
    // The race's dynamics manager (made at construction, deleted by CleanupOnce).
    CDynamicsManager* GetDynamicsManager() const { return m_dynamicsManager.get(); }
    // The race's cheat manager (while the application installed a maker), or null.
    IRaceCheats* GetCheats() const { return m_cheats.get(); }
    // The developer read-outs the diagnostics commands page through.
    CRaceDebugPages& GetDebugPages() { return m_debugPages; }
    // The race's players (made at construction; CleanupOnce deletes the players and the manager).
    CGamePlayerManager* GetPlayerManager() const { return m_playerManager.get(); }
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
    // What the race's peds ask about its vehicles (the peds made by its density pass keep it).
    IPedVehicleFinder* GetPedVehicleFinder() { return &m_pedVehicleFinder; }
    // The real time the race's simulation work has taken so far (the frame benchmark's simulation share).
    const CRaceSimulationTime& GetSimulationTime() const { return m_simulationTime; }
    CWeaponManager* GetWeaponManager() const { return m_weapons.get(); }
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
    // The exit selector: set, the race is left with message 0 (a first-run front end), else with 1.
    void SetExitSelector(bool on) { m_exitSelector = on; }
    bool GetExitSelector() const { return m_exitSelector; }
    // The action-replay request of the race commands (0 none, 1 enter, 2 leave) and the camera-update
    // request, served by the frame.
    void SetActionReplayRequest(int request) { m_actionReplayRequest = request; }
    void SetCameraUpdateRequest(bool on) { m_cameraUpdateRequest = on; }
    const std::vector<RaceCameraSample>& GetCameraSamples() const { return m_cameraSamples; }
    // The kill statistic's last sample time (game seconds; negative before the first).
    float GetKillSampleTime() const { return m_killSampleTime; }

protected:
    explicit CGameRaceState(bool minimal);
    // The race this state belongs to: every race state is the first link of a CGameRace, so a link's
    // service may reach the race's own work (CGameRace.h defines it, where the race is complete).
    CGameRace& Race();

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
    std::vector<RaceCameraSample> m_cameraSamples;
    // A racing update ran in this frame's game update (which a threaded frame runs on a worker) and waits
    // for its camera sample at the frame's end; the wall clock at the end of the frame before.
    std::atomic<bool> m_cameraSampleDue{false};
    std::uint64_t m_lastFrameWallUs = 0;
    std::atomic<bool> m_setupBegun{false};
    bool m_damageEventTypesHeld = false;
    // The run's record types ("AudioAR", the damage's and "WheelAnimation") are registered: from the
    // every-time set-up that registers them to the run's clean-up.
    bool m_runRecordTypesHeld = false;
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
