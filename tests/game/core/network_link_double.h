// A network game double as the race, its recovery and the HUD reach it: it records what they send and
// answers from plain fields the tests set.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/core/network/INetworkGameLink.h"

namespace race_test_support {

// Each override either stores its argument in a public field, counts the call or returns a field,
// so a test sets the fields before running the code under test and reads them afterwards. The
// calls don't drive one another: counting a leave or a period end changes no session flag. A new
// object is a host outside any session, with a recovery already begun.
class FakeNetwork : public INetworkGameLink {
public:
    void SetNetworkRace(INetworkRace* r) override { race = r; }
    INetworkRace* GetNetworkRace() const override { return race; }
    // The state is dropped and 0 returned. No field shows that this was called.
    int SendVehicleState(std::int32_t, const void*, int) override { return 0; }
    void ApplyReceivedVehicleStates() override { ++applied; }
    int SendRecoveryResume(std::int32_t time) override {
        resumeSent.push_back(time);
        return 0;
    }
    std::int32_t GetRecoveryStartTime() const override { return begin; }
    std::int32_t GetResumeTime() const override { return resume; }
    void ClearRecoveryTimes() override { begin = resume = 0; }
    void SetLastChecksumMismatchTime(std::int32_t ms) override { mismatchMs = ms; }
    void ClearLatestVehicleFixTime() override { fixCleared = true; }
    int GetMatchmakingState() const override { return matchmaking; }
    bool IsSessionHost() const override { return host; }
    bool HasQueuedMessages() const override { return queued; }
    // Calls add up, so 500 followed by 250 leaves 750.
    void AddLostTime(std::int32_t ms) override { lost += ms; }
    std::int32_t GetNetworkTime() const override { return networkTime; }
    // The list is returned by value. A caller that edits its copy doesn't change players;
    // SetPlayerResyncing does.
    std::vector<NetworkRecoveryPlayer> GetRecoveryPlayers() const override { return players; }
    std::vector<NetworkRacePlayer> GetRacePlayers() const override { return racePlayers; }
    // An id that no entry holds changes nothing, and the call leaves no other trace.
    void SetPlayerResyncing(std::uint32_t id, bool on) override {
        for (NetworkRecoveryPlayer& p : players)
            if (p.id == id) p.resyncing = on;
    }

    bool IsInSession() const override { return inSession; }
    bool IsGameInSession() const override { return inGame; }
    // The leave only starts here: the test ends it by clearing inSession.
    void LeaveNetworkSession() override { ++leaves; }
    void EndGamePeriod() override { ++periodEnds; }
    int CountActiveMembers() const override { return activeMembers; }
    int CountCountedPlayers() const override { return countedPlayers; }
    // Records are matched by address and never read through the pointer, so an equal record stored
    // elsewhere doesn't count as having left.
    bool HasPlayerLeft(const void* record) const override {
        return std::find(left.begin(), left.end(), record) != left.end();
    }

    // Not owned: the race must outlive its use through this pointer.
    INetworkRace* race = nullptr;
    bool inSession = false;
    bool inGame = false;
    int leaves = 0;
    int periodEnds = 0;
    int activeMembers = 2;
    int countedPlayers = 2;
    std::int32_t mismatchMs = 0;
    bool host = true;
    bool queued = false;
    int matchmaking = 0;
    int applied = 0;
    bool fixCleared = false;
    // Non-zero from the start and 3000 before networkTime, so ClearRecoveryTimes has something to
    // clear even if the test sets nothing.
    std::int32_t begin = 9000;
    std::int32_t resume = 0;
    std::int32_t lost = 0;
    std::int32_t networkTime = 12000;
    std::vector<std::int32_t> resumeSent;
    std::vector<NetworkRecoveryPlayer> players;
    std::vector<NetworkRacePlayer> racePlayers;
    std::vector<const void*> left;  // the records whose leave was told
};

}  // namespace race_test_support
