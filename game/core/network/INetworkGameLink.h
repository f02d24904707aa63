// INetworkGameLink: the game's network manager as the race reaches it. The manager sits above the race,
// so it installs itself here while it exists; the race attaches to it at set-up and asks it for the
// session's services of a networked race (vehicle states, the recovery's times and messages, the mismatch
// time). Without an installed link there is no network game: the race attaches nothing and runs alone.
//
// Threads: the game-update thread (the race frame and the network game's update run there).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class INetworkRace;
namespace QV {
class IDynRecordedDynamicObject;
}

// A player of the session as the desynchronisation recovery sees it.
struct NetworkRecoveryPlayer {
    std::uint32_t id = 0;
    bool local = false;         // one of this machine's own players
    bool orphan = false;        // left behind by a machine that is gone
    bool hostsSession = false;  // owned by the session host's machine
    bool resyncing = false;     // its "resyncing" has a value
};

// A player of the session as the race makes its players from them, in the session's order.
struct NetworkRacePlayer {
    void* record = nullptr;  // the engine's network player (QV::NetworkPlayer); not owned
    std::uint32_t id = 0;
    bool local = false;
    std::string name;
    // Its "vehicle", "paint_job", "wheel_set" and "driver" (empty when it published none).
    std::string vehicle;
    std::string paintJob;
    std::string wheelSet;
    std::string driver;
};

class INetworkGameLink {
public:
    virtual ~INetworkGameLink() = default;
    // The race becomes the network game's race listener (null: none).
    virtual void SetNetworkRace(INetworkRace* race) = 0;
    virtual INetworkRace* GetNetworkRace() const = 0;
    // A vehicle state (at most 1100 bytes) to every machine, which keeps it until the recovery applies it.
    virtual int SendVehicleState(std::int32_t objectId, const void* data, int size) = 0;
    // A vehicle's packed damage state stamped with the game time, and the state its body's recorded object
    // holds for that time (null: none), to every machine and played here at that time; a link that carries
    // none sends nothing (non-zero).
    virtual int SendDamageFix(std::uint8_t /*objectId*/, const void* /*damage*/, int /*size*/, std::int32_t /*time*/,
                              QV::IDynRecordedDynamicObject* /*state*/) {
        return -1;
    }
    // The states received from the host applied to the race's vehicles.
    virtual void ApplyReceivedVehicleStates() = 0;
    // The recovery-control message resume at that time, to every machine.
    virtual int SendRecoveryResume(std::int32_t time) = 0;
    // The game time of the host's begin message (0: none) and of its resume message (0: not yet).
    virtual std::int32_t GetRecoveryStartTime() const = 0;
    virtual std::int32_t GetResumeTime() const = 0;
    virtual void ClearRecoveryTimes() = 0;
    // The game time of the latest checksum mismatch ("game_out_of_sync" shows for a while after it).
    virtual void SetLastChecksumMismatchTime(std::int32_t ms) = 0;
    virtual void ClearLatestVehicleFixTime() = 0;
    // The session's matchmaking state.
    virtual int GetMatchmakingState() const = 0;
    // Whether this machine hosts the session.
    virtual bool IsSessionHost() const = 0;
    // Whether guaranteed messages still wait for delivery.
    virtual bool HasQueuedMessages() const = 0;
    // Host: the time lost to a recovery added to the session's lost time and announced.
    virtual void AddLostTime(std::int32_t ms) = 0;
    // The session's network clock.
    virtual std::int32_t GetNetworkTime() const = 0;
    virtual std::vector<NetworkRecoveryPlayer> GetRecoveryPlayers() const = 0;
    // Sets the player's "resyncing" to true, or clears it (no value).
    virtual void SetPlayerResyncing(std::uint32_t id, bool on) = 0;
    // The session's players, sorted by id.
    virtual std::vector<NetworkRacePlayer> GetRacePlayers() const = 0;
    // Whether the machine is still in a session ("in_network_session"), and whether a game runs in it
    // ("in_network_game").
    virtual bool IsInSession() const = 0;
    virtual bool IsGameInSession() const = 0;
    // Leaves the session; the leave's steps follow in the network game's frames.
    virtual void LeaveNetworkSession() = 0;
    // The host of an active session ends the running game period for every machine; elsewhere nothing.
    virtual void EndGamePeriod() = 0;
    // The session's members that are not silent (member flag 0x40) and have not timed out, gone or begun
    // to leave, and its players that are not orphans (player flag 0x40) nor leaving.
    virtual int CountActiveMembers() const = 0;
    virtual int CountCountedPlayers() const = 0;
    // Whether the session's player (the engine's network player a race player carries) has left and its
    // leave was told; false for a record the network game does not know.
    virtual bool HasPlayerLeft(const void* /*record*/) const { return false; }
};

// The installed link (null: no network game).
INetworkGameLink* NetworkGameLink_Get();
// The manager installs itself at construction and removes itself at destruction (only itself).
void NetworkGameLink_Install(INetworkGameLink* link);
void NetworkGameLink_Remove(INetworkGameLink* link);

// Whether the network game counts other people to race against: more than one counted player, and no mod
// loaded (a modded game's statistics are not compared). False without a network game.
bool NetGame_HasOtherPlayers();
