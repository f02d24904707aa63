// CGameRace: one race, from the front end's hand-over to its tear-down.
//
// So far the race holds what its loading and tear-down need: the four step lists (built at construction
// and reused at every restart), the runner that plays them, the registration of the game's accessory and
// attachment classes, the debug objects it shows to scripts, and the bodies of the steps whose work
// exists. The state machine that starts the
// lists and the race's managers arrive with the race's own behaviour.
//
// The race is the vehicles' race (IVehicleRace) for its whole life: the constructor installs it in the
// vehicles' slot and the destructor clears the slot. It answers from what it holds (its network-session
// flag, its crush test, its stack of parameter-change recorders); the questions about objects it does not
// hold yet (players, the network game, the rules, the scene, the powerups) keep the interface's "none"
// answers until those objects land in the race.
//
// Threads: StartStepList and RunStepTick run on the main thread; the step bodies run on workers of
// queue 1, one group at a time, so two bodies run together only in the first group of the once list.
// The recorder stack is the game-update thread's, like the vehicles' slot.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/core/CConfig.h"
#include "game/race/RaceSetupStep.h"
#include "game/race/RaceVfxAnchors.h"
#include "game/vehicles/damage/ImpactEffectRing.h"
#include "game/vehicles/vehicle/IVehicleRace.h"

class CDynamicsManager;
class CGameDiagnosticsImp;
class CGamePlayerManager;
class CGameSetupImp;
class CGameTrack;
class CGameTrackImp;
class CrushTestController;

class CGameRace : public IVehicleRace {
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

    // `minimal`: the race was created for a minimal level (no players, HUD, cops or scrape sounds).
    // Reads the network-session flag from the game set-up and becomes the vehicles' race.
    explicit CGameRace(bool minimal);
    CGameRace(const CGameRace&) = delete;
    CGameRace& operator=(const CGameRace&) = delete;
    // Waits for the jobs still pending, leaves the vehicles' slot (when it still holds this race), deletes
    // the VFX anchors manager, then frees the step lists.
    ~CGameRace() override;

    // Switches the application into loading pace, makes list `kind` current (any kind above 3 makes
    // none current, so the list is done at once) at its first group, and ticks once.
    void StartStepList(std::uint32_t kind);
    // One tick of the current list: starts the next group when the previous one has finished.
    void RunStepTick();
    // True when no list is current.
    bool IsStepListDone() const { return m_runner.IsDone(); }
    bool IsMinimal() const { return m_runner.IsMinimal(); }
    // The list of one kind (kinds 0 to 3).
    const RaceStepList& GetStepList(std::uint32_t kind) const { return m_lists[kind]; }
    // The jobs of the running group that have not finished.
    std::int32_t GetPendingStepJobs() const { return m_runner.GetPendingJobs(); }

    // Registers the race's classes with the class registry, replacing what was registered under their
    // names (the set-up step "SetupOnceClassFactories").
    void RegisterClassFactories();

    // ---- Step bodies ----
    // Keeps whether the configuration asks for vertical sync, names the level in content paths
    // ("$LEVEL$") and hands the track the level's name, its folder "[LEVELS]\<level>\" and the race's
    // name; a level name that climbs out of the content root is refused (logged) and neither is set.
    bool SetupOnceFirst();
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
    // Pushes the level's archives ("textures_final", "models", "lev_" + level, "accessories", "pickups")
    // and pops the last three once the level is in; then reads the configuration's car damage detail.
    bool SetupOnceLoadTrack();
    // Has the VFX anchors manager load the default anchors and pops the two archives SetupOnceLoadTrack
    // left once the players' vehicles are in.
    bool SetupOncePlayers();
    // Resets the race's crush test: both modes off, no selection, no script.
    bool SetupETCrushTest();
    bool SetupETDynamicsManager();
    // The run's damage record types and damage job groups, and the wheels' "WheelAnimation" type.
    bool SetupETMiscInit();
    // Keeps the indices of the race's input actions and logs the end of the every-time set-up.
    bool SetupETFinal();
    // Requires the menus' "hud.main" when one local car races.
    bool SetupOnceMainThread();
    // Hands the menus' race timer to the rules and reads the HUD in ("preload_hud1" to "preload_hud6" of
    // the menus' "call_backs", the platform's services updated after each) unless the race is minimal;
    // puts the application in game, stops the menus following controller changes, clears the shown
    // scores, warns of the materials still in the old format (outside a network game) and, the first
    // time in the race's life, logs how long the race took to load.
    bool SetupETMainThread();
    // Logs the race's end, takes the application out of game and clears the script globals that name
    // the race ("Race" of the menus, "view" of the game).
    bool AsyncDTOR1();
    bool AsyncCleanupET();
    bool AsyncCleanupRestart();
    // The clean-up of one run: stops every pad's rumble, suspends a recording or playing action replay,
    // switches the crush test off and releases what SetupETMiscInit made. `recoveryWindow` is the network recovery's (1000000 from the free list, 0 from
    // the restart list).
    bool CleanupEverytime(std::int32_t recoveryWindow);
    // Unregisters every name of kRaceClassNames (a name that is not registered is skipped), clears the
    // race's script globals and the level's static volumes, pops the preloaded archives the race still
    // holds, lets the menus unload the HUD ("unload_hud" of "call_backs") and deletes what the race made
    // for its whole life (the parts' and car splits' record types among it).
    bool CleanupOnce();

    // The race's VFX anchors manager (made at construction from the installed maker, else null; deleted
    // by the destructor).
    IRaceVfxAnchors* GetVfxAnchors() const { return m_vfxAnchors.get(); }
    // The race's dynamics manager (made at construction, deleted by CleanupOnce).
    CDynamicsManager* GetDynamicsManager() const { return m_dynamicsManager.get(); }
    // The race's players (made at construction; CleanupOnce deletes the players and the manager).
    CGamePlayerManager* GetPlayerManager() const { return m_playerManager.get(); }
    // The race's debug objects, made at construction and kept for the race's life.
    CGameSetupImp* GetSetupImp() const { return m_setupImp.get(); }
    CGameTrackImp* GetTrackImp() const { return m_trackImp.get(); }
    CGameDiagnosticsImp* GetDiagnosticsImp() const { return m_diagnosticsImp.get(); }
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

    // Whether the configuration asked for vertical sync when SetupOnceFirst ran.
    bool IsVsyncOn() const { return m_vsync; }
    // The car damage detail the configuration allows, read by SetupOnceLoadTrack.
    const CarDamageDetailSettings& GetCarDamageDetail() const { return m_damageDetail; }
    // Seconds on the real clock when the race was made (0 when the clocks were not running then).
    float GetSessionStartTime() const { return m_sessionStartTime; }
    // Seconds from the race's making to the end of its first every-time set-up (0 before).
    float GetLoadingTime() const { return m_loadingTime; }

    // Whether SetupOnceFirst has run (SetupOnceVT checks it).
    bool IsSetupBegun() const { return m_setupBegun.load(std::memory_order_acquire); }

    // ---- IVehicleRace ----
    // left out(game/network): the race's network game; until it lands changes are not shared with peers.
    bool IsNetworked() const override { return false; }
    // The game set-up's "in_network_session" when the race was made.
    bool IsInNetworkSession() const override { return m_networkSession; }
    // Queued with the player manager, which makes the trailer when it loads the vehicles (from its trailers
    // folder); nothing once the manager is gone.
    void QueueTrailer(CVehicle* vehicle, const char* name, const char* folder) override;
    // The race's state machine has entered no state (kNoRaceState) and nothing pauses the race.
    int GetRaceState() const override { return kNoRaceState; }
    bool IsRaceRunning() const override { return true; }
    // left out(game/audio): the crash sounds manager's default definition; none until the race holds one.
    ICrashSoundsDefinition* GetDefaultCrashSounds() const override { return nullptr; }
    // The top of the recorder stack (null when the stack is empty or its top entry is null).
    IParameterChangeRecorder* GetCurrentParameterChangeRecorder() const override;
    // Pushes the recorder (null too: the changes that follow then have no recorder) and pops the top
    // entry again; a pop of an empty stack does nothing.
    void PushParameterChangeRecorder(IParameterChangeRecorder* recorder) override;
    void PopParameterChangeRecorder() override;
    // The race's crush test controller, made at construction and kept for the race's life.
    CrushTestController* GetCrushTest() const override { return m_crushTest.get(); }
    CImpactEffectRing* GetImpactEffectRing() override { return &m_impactEffectRing; }
    // The vehicles of the player manager's players, in its all-players order (none without a manager).
    int GetVehicleCount() const override;
    CVehicle* GetVehicle(int index) const override;

    // The state before the race's state machine is fed its first event.
    static constexpr int kNoRaceState = -1;

private:
    void BuildSetupStepLists();
    void DestroyStepLists();
    // The record types of the parts' detaching and jointing and of the car splits, held from construction
    // to CleanupOnce (or the destructor) by the one race that got them.
    void RegisterDamageEventTypes();
    void ReleaseDamageEventTypes();
    void PreloadHud();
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

    std::unique_ptr<IRaceVfxAnchors> m_vfxAnchors;
    std::unique_ptr<CDynamicsManager> m_dynamicsManager;
    std::unique_ptr<CGamePlayerManager> m_playerManager;
    std::unique_ptr<CGameSetupImp> m_setupImp;
    std::unique_ptr<CGameTrackImp> m_trackImp;
    std::unique_ptr<CGameDiagnosticsImp> m_diagnosticsImp;
    std::unique_ptr<CrushTestController> m_crushTest;
    // The blocks the vehicles' scrape effects read their parameters from; it lives as long as the race.
    CImpactEffectRing m_impactEffectRing;
    std::unique_ptr<CGameTrack> m_track;
    std::array<RaceStepList, kStepListCount> m_lists;
    RaceStepRunner m_runner;
    std::atomic<bool> m_setupBegun{false};
    bool m_networkSession = false;
    bool m_damageEventTypesHeld = false;
    bool m_vsync = false;
    CarDamageDetailSettings m_damageDetail;
    float m_sessionStartTime = 0.0f;
    float m_loadingTime = 0.0f;
    bool m_loadingTimeTaken = false;  // a clock that is not running gives 0, which must not log again
    InputActions m_inputActions;
    std::vector<bool> m_preloads;  // per push of the race, newest last: whether it put an archive on
    std::vector<IParameterChangeRecorder*> m_recorders;  // borrowed; the last is the top
};
