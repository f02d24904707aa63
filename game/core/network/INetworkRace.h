// INetworkRace: the race as the network game reaches it (the session's start and end, errors, dropped
// players, desynchronisation recovery, received vehicle states and timed game events).
//
// The race implements it; the network game holds it while a network session is attached to the race.
//
// Threads: the game-update thread (the network game's update runs in the race frame).
#pragma once

#include <cstdint>

class INetworkRace {
public:
    virtual ~INetworkRace() = default;
    // The game period starts at `startMs` (the session's clock).
    virtual void GamePeriodStarted(std::int32_t startMs) = 0;
    // The game period ended; the data and its size are the session's and are not read.
    virtual void GamePeriodFinished(const void* data, std::uint32_t size) = 0;
    virtual void ReportNetworkError() = 0;
    virtual void ScheduleDroppedPlayerEvents() = 0;
    // Sets the peer flag; true.
    virtual bool SetPeerFlag() = 0;
    // Starts a desynchronisation recovery; false when one runs already.
    virtual bool TriggerDesyncRecovery() = 0;
    virtual void MarkRulesForResend() = 0;
    // Clears the network player record from every player of the player manager's vehicle list.
    virtual void DetachNetworkPlayer(const void* networkPlayer) = 0;
    virtual void ApplyVehicleState(std::int32_t networkId, const void* data, std::uint32_t size) = 0;
    virtual void PlayGameEvent(std::uint8_t type, const void* data, std::uint32_t size) = 0;
    // Logs the reason; reason 1 (the host is alone) feeds the network-error event of that case.
    virtual void AbortRace(std::int32_t reason) = 0;
    // The race's player count for the session log; -1 once the race is being freed.
    virtual int GetPlayerCountForLog() const { return -1; }
};
