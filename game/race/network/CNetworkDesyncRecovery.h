// CNetworkDesyncRecovery: rebuilds a networked race that drifted apart on every machine from the host's
// vehicle states at one game time, behind a loading menu, and resumes racing once every machine is done.
//
// The race makes one when the host starts a recovery (or a client hears the host's begin message) and
// polls Update once per frame until it reports done; then the race deletes it. Steps (each that has to
// wait returns false and runs again next frame):
//
//   0  race in its recovery state, drawing stopped, powerups reset, clock at the begin time; the host
//      marks every networked player "resyncing"                                              -> 1
//   1  the race's every-time clean-up                                                        -> 2
//   2  the every-time set-up started                                                         -> 3
//   3  the set-up advanced until done; loading left                                          -> 4
//   4  the host's vehicle states applied at the begin time; the host announces the lost time, jumps
//      its clock 5000 ms ahead and sends the global objects; a client waits for players     -> 5 host, 6 client
//   5  host: once the queue is empty, the resume message; the world restarted               -> 7
//   6  client: waits for the resume time (or continues from 5 when it became host)          -> 7
//   7  waits until no connected player still shows "resyncing" (the host waits for all, a client for
//      the host's player), except in the race's state 15                                     -> done
//
// While guaranteed messages wait for delivery no step runs. One recovery at a time: the count of
// recoveries started and the running flag are process-wide.
//
// Threads: the game-update thread (the race frame and the message handlers).
#pragma once

#include <cstdint>

class INetworkGameLink;

// The race as the recovery drives it.
class IDesyncRecoveryRace {
public:
    virtual ~IDesyncRecoveryRace() = default;
    // The race in its recovery state: loading and reset flags raised, drawing stopped, queued
    // announcements dropped, every player's powerups reset, the rules' pending list emptied.
    virtual void EnterRecoveryState() = 0;
    virtual void RunCleanupEverytime() = 0;
    virtual void StartEveryTimeSetup() = 0;
    // One turn of the every-time set-up; true once it has finished.
    virtual bool AdvanceSetup() = 0;
    // Loading is over: the menus' stacks emptied, the application out of loading mode.
    virtual void LeaveLoading() = 0;
    // Every vehicle's networked damage tracker replaced by a fresh one.
    virtual void RenewDamageTrackers() = 0;
    virtual void ClearResetFlag() = 0;
    // The rules script's "network_desync_reset" with the game time.
    virtual void CallDesyncReset(std::int32_t time) = 0;
    // Host: the global objects' states to every machine.
    virtual void SendGlobalObjects() = 0;
    virtual void RunRaceUpdate() = 0;
    // Every vehicle's history restarted now, the permanent powerups awarded again, "game_out_of_sync"
    // false, loading cleared and drawing resumed.
    virtual void RestartWorld() = 0;
    virtual void SetGameClock(std::int32_t ms) = 0;
    virtual std::int32_t GetGameTime() const = 0;
    // The fixed step in ms.
    virtual std::int32_t GetStepMs() const = 0;
    virtual std::uint16_t GetRaceState() const = 0;
    virtual void PushMenu(const char* name) = 0;
    virtual void PopMenu() = 0;
    // The dynamics state history restarted at the time and the rewind limit cleared after it.
    virtual void ResetStateHistory(std::int32_t time) = 0;
    virtual void ClearRewindLimit() = 0;
};

class CNetworkDesyncRecovery {
public:
    static constexpr std::int32_t kHostClockJumpMs = 5000;
    // The race state in which a recovery finishes without waiting for the others.
    static constexpr std::uint16_t kNoWaitRaceState = 15;
    static constexpr const char* kLoadingMenu = "in_game.desync_loading";
    static constexpr const char* kWaitingMenu = "frontend.waiting_for_players";

    // Started now: the count of recoveries goes up and the running flag is set. The network game is the
    // installed one (without one the machine is alone, its own host, and nothing waits on a session).
    explicit CNetworkDesyncRecovery(IDesyncRecoveryRace& race);
    virtual ~CNetworkDesyncRecovery();
    CNetworkDesyncRecovery(const CNetworkDesyncRecovery&) = delete;
    CNetworkDesyncRecovery& operator=(const CNetworkDesyncRecovery&) = delete;

    // Once per frame; true when the recovery has finished.
    bool Update();

    int GetStep() const { return m_step; }
    std::int32_t GetStartTime() const { return m_startTime; }

    static int GetRecoveryCount();
    static bool IsRunning();
    // The game time at which the latest recovery started (the resynchronisation record's start).
    static std::int32_t GetResyncStartTime();

private:
    INetworkGameLink* Network() const;
    bool IsHost() const;
    bool QueueBusy() const;
    void StepEnter();
    void StepApplyStates();
    bool StepHostResume();
    bool StepClientWait();
    bool StepFinish();

    IDesyncRecoveryRace& m_race;
    int m_step = 0;
    std::int32_t m_startTime = 0;
    bool m_loadingMenuShown = false;
};
