/*
 * Walks a race that fell out of step through a new setup and a common restart, at most one step
 * per Update, until Update returns true. Steps 0 to 3 enter recovery, clean up and set the race up
 * again, and step 4 applies the received states. The host then resumes in step 5 while a client
 * waits in step 6, and both end in step 7. The game time taken in step 0 is what steps 3 and 4 set
 * the clock from.
 */
#include "game/race/network/CNetworkDesyncRecovery.h"

#include "game/core/network/INetworkGameLink.h"

#include <atomic>

namespace {

std::atomic<int> g_recoveries{0};
std::atomic<bool> g_running{false};
std::atomic<std::int32_t> g_resyncStart{0};

bool MatchmakingLetsHostFinish(int state) { return state == 0 || state == 12 || state == 13; }

// The time rounded up to a whole number of steps, in 64 bits so that a time near the top cannot wrap.
std::int32_t RoundUpToStep(std::int32_t time, std::int32_t step) {
    if (step <= 0) return time;
    const std::int64_t s = step;
    // With 40 ms steps 1010 becomes 1040 and 1040 stays; past the top the largest whole multiple
    // is given, so the result stays on the step grid.
    const std::int64_t rounded = (static_cast<std::int64_t>(time) + s - 1) / s * s;
    return rounded > INT32_MAX ? static_cast<std::int32_t>(INT32_MAX / s * s) : static_cast<std::int32_t>(rounded);
}

}  // namespace

// One running flag serves all objects and the destructor clears it, so only one recovery may live
// at a time.
CNetworkDesyncRecovery::CNetworkDesyncRecovery(IDesyncRecoveryRace& race) : m_race(race) {
    g_recoveries.fetch_add(1, std::memory_order_relaxed);
    g_resyncStart.store(race.GetGameTime(), std::memory_order_relaxed);
    g_running.store(true, std::memory_order_relaxed);
}

CNetworkDesyncRecovery::~CNetworkDesyncRecovery() { g_running.store(false, std::memory_order_relaxed); }

int CNetworkDesyncRecovery::GetRecoveryCount() { return g_recoveries.load(std::memory_order_relaxed); }
bool CNetworkDesyncRecovery::IsRunning() { return g_running.load(std::memory_order_relaxed); }
std::int32_t CNetworkDesyncRecovery::GetResyncStartTime() { return g_resyncStart.load(std::memory_order_relaxed); }

// The installed network game, asked each time: one that went away mid-recovery is never reached.
INetworkGameLink* CNetworkDesyncRecovery::Network() const { return NetworkGameLink_Get(); }

// Without a network game the machine is alone and so its own host.
bool CNetworkDesyncRecovery::IsHost() const {
    const INetworkGameLink* network = Network();
    return !network || network->IsSessionHost();
}

bool CNetworkDesyncRecovery::QueueBusy() const {
    const INetworkGameLink* network = Network();
    return network && network->HasQueuedMessages();
}

bool CNetworkDesyncRecovery::Update() {
    // Stands before the queue check so that the menu shows even while messages hold step 0 back;
    // the flag keeps those repeated calls from pushing it twice.
    if (m_step == 0 && !m_loadingMenuShown) {
        m_race.PushMenu(kLoadingMenu);
        m_loadingMenuShown = true;
    }
    // Nothing moves on while the last step's messages are still on their way.
    if (QueueBusy()) return false;
    switch (m_step) {
        case 0:
            StepEnter();
            m_step = 1;
            return false;
        case 1:
            m_race.RunCleanupEverytime();
            m_step = 2;
            return false;
        case 2:
            m_race.StartEveryTimeSetup();
            m_step = 3;
            return false;
        case 3:
            if (!m_race.AdvanceSetup()) return false;
            m_race.LeaveLoading();
            // StepEnter left the clock at the network's recovery time; this puts back the race's
            // own.
            m_race.SetGameClock(m_startTime);
            m_step = 4;
            return false;
        case 4:
            StepApplyStates();
            m_step = IsHost() ? 5 : 6;
            return false;
        case 5:
            if (StepHostResume()) m_step = 7;
            return false;
        case 6: {
            // A client that became the host meanwhile finishes the host's part.
            const INetworkGameLink* network = Network();
            if (IsHost() && MatchmakingLetsHostFinish(network ? network->GetMatchmakingState() : 0)) {
                // Step 5 and not 7, since the resume message still has to go out. StepHostResume
                // pops the waiting menu this machine already shows and pushes one, so the menu
                // stack stays level.
                m_step = 5;
                return false;
            }
            if (StepClientWait()) m_step = 7;
            return false;
        }
        case 7:
            // The step number stays at 7 after success, so the caller must stop once true is
            // returned.
            return StepFinish();
        default:
            return true;
    }
}

void CNetworkDesyncRecovery::StepEnter() {
    INetworkGameLink* network = Network();
    m_race.EnterRecoveryState();
    // Read before the clock is moved below, or the race's own time would be lost.
    m_startTime = m_race.GetGameTime();
    const std::int32_t begin = network ? network->GetRecoveryStartTime() : m_startTime;
    m_race.SetGameClock(begin);
    if (network && IsHost()) {
        for (const NetworkRecoveryPlayer& player : network->GetRecoveryPlayers()) network->SetPlayerResyncing(player.id, true);
    }
    m_loadingMenuShown = false;
}

void CNetworkDesyncRecovery::StepApplyStates() {
    INetworkGameLink* network = Network();
    // The received states are applied with the clock at the recovery start; only afterwards does
    // it go to the rounded start time.
    if (network) m_race.SetGameClock(network->GetRecoveryStartTime());
    m_race.RenewDamageTrackers();
    if (network) network->ApplyReceivedVehicleStates();
    m_race.ClearResetFlag();
    const std::int32_t clock = RoundUpToStep(m_startTime, m_race.GetStepMs());
    m_race.SetGameClock(clock);
    if (!IsHost()) {
        m_race.PopMenu();
        m_race.PushMenu(kWaitingMenu);
        return;
    }
    if (network) {
        // The time the machines stood still is taken out of the session clock on every machine.
        const std::int64_t lost = static_cast<std::int64_t>(network->GetNetworkTime()) - clock;
        if (lost > 0) network->AddLostTime(lost > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(lost));
    }
    // Starts from the clock just set and adds the jump in 64 bits, capped at INT32_MAX. The
    // history and the reset below and the later resume message read the game time, so the clock
    // must be set before them.
    const std::int64_t jumped = static_cast<std::int64_t>(m_race.GetGameTime()) + kHostClockJumpMs;
    const std::int32_t restart = jumped > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(jumped);
    m_race.SetGameClock(restart);
    m_race.ResetStateHistory(m_race.GetGameTime());
    if (network) network->ClearLatestVehicleFixTime();
    m_race.CallDesyncReset(m_race.GetGameTime());
    m_race.SendGlobalObjects();
    m_race.RunRaceUpdate();
}

bool CNetworkDesyncRecovery::StepHostResume() {
    INetworkGameLink* network = Network();
    if (network) network->SendRecoveryResume(m_race.GetGameTime());
    m_race.RestartWorld();
    m_race.PopMenu();
    m_race.PushMenu(kWaitingMenu);
    return true;
}

bool CNetworkDesyncRecovery::StepClientWait() {
    INetworkGameLink* network = Network();
    // A resume time of 0 means none has come yet. The fallback serves a network game that vanished
    // since Update's check, as a lone machine otherwise takes the host's path.
    const std::int32_t resume = network ? network->GetResumeTime() : m_race.GetGameTime();
    if (resume == 0) {
        m_race.RunRaceUpdate();
        return false;
    }
    if (network) network->ClearRecoveryTimes();
    m_race.SetGameClock(resume);
    m_race.CallDesyncReset(resume);
    m_race.RestartWorld();
    return true;
}

// The host waits for each remote player still marked as resyncing, a client only for the one that
// hosts the session; local and orphaned players hold nobody up. With two remote players, one still
// marked, the host stays here, but a client whose host is the unmarked one goes on.
bool CNetworkDesyncRecovery::StepFinish() {
    INetworkGameLink* network = Network();
    const bool host = IsHost();
    bool waiting = false;
    if (network) {
        for (const NetworkRecoveryPlayer& player : network->GetRecoveryPlayers()) {
            if (player.local || player.orphan) {
                if (!host && player.local) network->SetPlayerResyncing(player.id, false);
                continue;
            }
            if (player.resyncing && (host || player.hostsSession)) waiting = true;
        }
    }
    m_race.RunRaceUpdate();
    // The update above has already run, so the race keeps being served during the wait and its
    // state can end it.
    if (waiting && m_race.GetRaceState() != kNoWaitRaceState) return false;
    if (host && network) {
        for (const NetworkRecoveryPlayer& player : network->GetRecoveryPlayers()) network->SetPlayerResyncing(player.id, false);
    }
    m_race.ClearRewindLimit();
    m_race.PopMenu();
    return true;
}
