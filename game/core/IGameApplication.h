// IGameApplication: the application's services as the lower game libraries reach them.
//
// The application object (CRustpail, at the top of the game) owns every game-wide manager; the race,
// the vehicles, the profile code and the configuration sit below it and must not include it. They reach
// it through this interface, which the application installs for its whole life (from the start of its
// construction to the end of its destruction). While no application exists, GetInstance() is null and
// each caller takes its own "no application" branch.
//
// Threads: the instance pointer is an atomic and may be read from any thread; each operation says
// where it may be called.
#pragma once

#include <cstdint>
#include <string>

class IAutomatedTasks;
class CConfig;
class CGraphics;
class CContent;
class CGameStats;
class ITriadManagerUserInterface;
class CGameUI;
class CPowerupGeneralDataManager;
class CZorvProperties;
class GameSetupData;
struct VersionDisplay;
namespace QV {
class CDataObject;
}
namespace PlayerProfile {
class CManager;
}

// The data trees of a local player's profile: its options and its current save slot's data.
struct LocalProfileTrees {
    QV::CDataObject* options = nullptr;
    QV::CDataObject* slot = nullptr;
};

class IGameApplication {
public:
    virtual ~IGameApplication() = default;

    // The installed application, or null.
    static IGameApplication* GetInstance();
    // Installs the application (null removes it).
    static void SetInstance(IGameApplication* application);

    // Writes one line to the session log (any thread): with a time stamp and/or the engine heap's
    // megabytes in use before the text. Nothing unless the session log is on.
    virtual void SessionLog(const char* text, bool stamp, bool memory) = 0;
    // The configuration store (null before it is made and after it is deleted).
    virtual CConfig* GetConfig() = 0;
    // An automated run with benchmarking enabled is active.
    virtual bool IsBenchmarking() const = 0;
    // An automated run ("process_tasks" or "bench") is active: profiles are neither listed, loaded nor
    // saved meanwhile.
    virtual bool IsAutomatedRun() const { return false; }
    // The automated task manager of such a run, or null.
    virtual IAutomatedTasks* GetAutomatedTasks() const { return nullptr; }
    // The graphics front object (null before it is made, after it is deleted, and without one).
    virtual CGraphics* GetGraphics() const { return nullptr; }
    // The run's diagnostics folder (the one "dumplogs" names, or the dated one made up), empty when none.
    virtual std::string GetDiagnosticsFolder() { return std::string(); }
    // The command line asked for upgrade powerups in every race ("force_upgrade_pups_on").
    virtual bool GetForceUpgradePowerups() const { return false; }
    // Saves the local player's profile and, when the write-configuration flag is set, the configuration
    // file (main thread). Returns the profile save's result.
    virtual bool SaveSettings() = 0;
    // Queues a deferred message for the application and the current game state (any thread).
    virtual void PostMessage(int id) = 0;
    // On: frames paced for loading while a race loads or tears down; off: the configured pacing again
    // (main thread).
    virtual void SetLoadingMode(bool /*on*/) {}
    // The in-game flag: set by a race once its run is set up, cleared when the race is torn down (any
    // thread). An application that keeps no such flag ignores it.
    virtual void SetInGame(bool /*on*/) {}
    virtual bool IsInGame() const { return false; }
    // The draw-world flag: the world is drawn (and the race's cameras follow it) while it is set. A race
    // clears it while it loads (any thread).
    virtual void SetDrawWorld(bool /*on*/) {}
    virtual bool IsDrawWorld() const { return false; }
    // The 32-bit random state the application's random draws (the game scripts' "random") step, not owned:
    // a race points it at its rules' one state at every start and back (null) when the run goes; null: the
    // application's own generator.
    virtual void SetRandomStateRef(std::uint32_t* /*state*/) {}
    virtual std::uint32_t* GetRandomStateRef() const { return nullptr; }
    // Something outside the race asks it to pause (read by the race frame).
    virtual bool IsPauseRequested() const { return false; }
    // The game update may run as a job beside the drawing (off: always inline).
    virtual bool IsGameThreading() const { return false; }
    // The application's window has the focus.
    virtual bool IsWindowActive() const { return true; }
    // The command line asked for no automatic wheel spin ("noautowheelspin"): a game pad's gesture does
    // not turn it on, only its button does.
    virtual bool IsNoAutoWheelSpin() const { return false; }
    // Logs the models still loaded from before the last session (a race calls it when it is made).
    virtual void CheckPersistentModels() {}

    // The managers below are made by the application in its fixed order and may not exist yet (null).
    // The content registry.
    virtual CContent* GetContent() { return nullptr; }
    // The menu library's settings store, which the menus and the game share by SettingKey.
    virtual CZorvProperties* GetSettings() { return nullptr; }
    // The UI host (the menu library's handle).
    virtual CGameUI* GetGameUI() { return nullptr; }
    // The game setup info's data.
    virtual GameSetupData* GetGameSetup() { return nullptr; }
    // The powerup-wide tables the game scripts define (price tiers, substitutions).
    virtual CPowerupGeneralDataManager* GetPowerupGeneralData() { return nullptr; }
    // Whether the build number is shown, and the action that toggles it (main thread).
    virtual VersionDisplay* GetVersionDisplay() { return nullptr; }
    // The profile of local player 0 or 1 (main thread); false while that player has none.
    virtual bool GetLocalProfile(int /*player*/, LocalProfileTrees* /*out*/) { return false; }
    // The profile manager (null before it is made and after it is deleted).
    virtual PlayerProfile::CManager* GetProfileManager() { return nullptr; }
    // The game's statistics manager, which the game setup info owns (null without one).
    virtual CGameStats* GetGameStats() { return nullptr; }
    // The TRIAD manager (null before it is made and after it is deleted).
    virtual ITriadManagerUserInterface* GetTriadManager() { return nullptr; }
};
