// QV::NetworkGame: the engine's one front object for online play. It opens and closes the connection
// through a session provider, finds, hosts, joins and leaves sessions, runs every long operation one poll
// per frame through its network state, hears the session notifications the message layer posts to this
// machine, and reports all of it as named properties of the game-wide property container, where menus
// and game read them. The game derives its own network game and overrides the hooks; this object alone
// already runs a whole session life with empty hooks.
//
// Network states ("network_state"):
//   0 idle    10 hosting    11 finding sessions    12 joining    13 joined, waiting for the host's record
//   14 stopping the connection    16 leaving    18 leaving because the local player was kicked
//   7 (a host migration) is entered only by the migration notification; 7, 10 and 12 count as busy.
//
// One instance per process (the constructor records it; Instance() answers it). The game-wide container
// may be absent (no menus yet): the properties are then not written, and the reads answer false / 0.
//
// Threads: main thread only (the frame, the notifications dispatched from the receive inside Update, the
// scripts).
#pragma once

#include "engine/netgame/qv_NetworkDisconnections.h"
#include "engine/netgame/qv_NetworkHeartBeat.h"
#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetworkPropertiesTransport.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/ui/properties/qv_NetworkProperties.h"

#include "engine/scripting/stack/qv_LuaTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {

class CMenuSystemWrapper;  // the menu library's host

// Network states.
inline constexpr int kNetGameIdle = 0;
inline constexpr int kNetGameMigrating = 7;
inline constexpr int kNetGameHosting = 10;
inline constexpr int kNetGameEnumerating = 11;
inline constexpr int kNetGameJoining = 12;
inline constexpr int kNetGameJoined = 13;
inline constexpr int kNetGameStopping = 14;
inline constexpr int kNetGameLeaving = 16;
inline constexpr int kNetGameKicked = 18;

// Results of the operations.
inline constexpr int kNetGameNoProvider = -1;
inline constexpr int kNetGameErrNoResponse = 136;
inline constexpr int kNetGameErrJoinFailure = 146;
inline constexpr int kNetGameErrJoinRefused = 199;  // the host turned the join down
inline constexpr int kNetGameOwnSetOwner = 255;  // the owner id of the game's own networked property set
inline constexpr float kNetGameJoinSeconds = 5.0f;
inline constexpr float kNetGameStopFlushSeconds = 3.0f;

class NetworkGame : public INetworkPropertiesDelegate {
public:
    NetworkGame();
    NetworkGame(const NetworkGame&) = delete;
    NetworkGame& operator=(const NetworkGame&) = delete;
    ~NetworkGame() override;

    // The one instance, or null.
    static NetworkGame* Instance();

    // Once after construction: the layer, the providers, the synchronisation service, the session
    // notifications, the networked-properties message and the game's own set. 0, or the first error.
    int Initialise();
    // Once per frame with the frame's time step in seconds.
    virtual void Update(float seconds);
    virtual int InstallProviders();
    // The menu library is up: its container receives the game's own set.
    virtual void RegisterScripting(CMenuSystemWrapper* host);

    // ---- the property sets' delegate ----
    bool ShouldIgnore(CZorvPropertyIndex key, std::uint16_t owner) override;
    void OnPropertyChanged(CZorvPropertyIndex key, std::uint16_t owner, const CZorvProperty& property) override;
    // The property filter under its own name.
    bool IsPropertyBlocked(CZorvPropertyIndex key);

    // ---- session notifications (each given the delivery of the local notification; 0) ----
    virtual int OnPlayerCreated(qvNetDelivery* d);
    virtual int OnPlayerDestroyed(qvNetDelivery* d);
    virtual int OnPlayerLeaving(qvNetDelivery* d);
    virtual int OnMemberJoined(qvNetDelivery* d);
    virtual int OnMemberLeft(qvNetDelivery* d);
    virtual int OnSessionClosed(qvNetDelivery* d);
    virtual int OnGamePeriodStarted(qvNetDelivery* d);
    virtual int OnGamePeriodEnded(qvNetDelivery* d);
    virtual int OnArbitrationStarted(qvNetDelivery* d);
    virtual int OnArbitrationEnded(qvNetDelivery* d);
    virtual int OnMigrationStarted(qvNetDelivery* d);
    virtual int OnMigrationEnded(qvNetDelivery* d);
    virtual int OnPlayerCreateFailed(qvNetDelivery* d);
    virtual int OnPlayerTransferred(qvNetDelivery* d);

    // ---- the game's hooks (empty here) ----
    virtual void OnHostCompleted(int /*result*/) {}
    virtual void OnEnumerationCompleted(int /*result*/) {}
    virtual void OnJoinCompleted(int /*result*/) {}
    virtual void OnGameStarted(std::uint32_t /*value*/) {}
    virtual void OnGameEnded(const std::uint8_t* /*data*/, int /*size*/) {}
    virtual void OnSessionEnded() {}
    virtual void OnMigrationFinished(int /*migrationState*/) {}
    virtual void OnLeaveCompleted(int /*result*/) {}
    virtual void ReportError(int code);
    virtual void RefreshPlayers();
    virtual void OnConnectionLost() {}
    virtual bool IsHostMigrationAllowed() { return true; }
    virtual NetworkSession* GetSessionList() { return m_sessionList; }
    virtual void FillSessionDefaults(NetworkSessionDesc& description);
    virtual bool IsGameReadyToStart() { return true; }
    virtual void InviteFriends() {}
    virtual void InviteParty() {}
    virtual bool IsPartyActive() { return false; }
    virtual void PrepareEnumeration(std::vector<std::string>& /*filters*/) {}
    virtual bool WasThePlayerInvited() { return false; }
    virtual void StartMatchmaking(const std::map<std::string, std::string>& /*criteria*/, bool /*flag*/) {}
    virtual void CancelMatchmaking() {}

    // ---- operations ----
    // 0, 123 while busy, -1 without a provider that opens, or the provider's error.
    int StartNetworkConnection();
    void StopNetworkConnection();
    // Only in state 0 outside a session; the first poll runs at once. Its result, or -1 when refused.
    int EnumerateSessions(int flags);
    int HostSession(const NetworkSessionDesc& description);
    // The description the script's "start the network game" hosts: the registered session properties,
    // then the defaults.
    int StartNetworkGame();
    int JoinSession(const NetworkSessionDesc& session);
    void LeaveSession();
    // After a join that timed out: one leave step now, the rest by the polls of state 16.
    void LeaveSessionQuietly();
    // The disconnection watch found the host silent for too long.
    void OnHostLost();
    // The host starts a game period for every other member / ends a running one.
    void BeginGamePeriod();
    void EndGamePeriodIfRunning();

    void RegisterSessionProperty(const std::string& name);
    void UnregisterSessionProperty(const std::string& name);
    void FreezePropertyKey(CZorvPropertyIndex key);
    void SetLoadingPropertiesFrozen(bool frozen) { m_frozen = frozen; }
    // A callback run with the key whenever the game's own property of that key changes.
    void BindPropertyCallback(CZorvPropertyIndex key, std::function<void(CZorvPropertyIndex)> callback);

    void SetMatchmakingState(int value);
    void ResetMatchmaking();
    // The script's second phase of a lobby's creation: the frame no longer resets the matchmaking state.
    void ClearMatchmakingReset() { m_matchmakingReset = false; }
    // The session an invitation names, made by the session manager on first use (null when it cannot
    // be made). The network game keeps it for its life.
    NetworkSession* GetInvitedSession();
    // The scripts' "matchmaking_state", "NetworkGame", "network_session" and "network_player", and this
    // object as the global "NetworkGame", in the given state (under its lock).
    void RegisterLuaClasses(lua_State* L);
    void SetInNetworkGame(bool value);
    bool IsInNetworkSession() const;
    bool IsInNetworkGame() const;
    int GetNetworkState() const { return m_state; }
    bool IsBusy() const;
    bool IsConnectionOpen() const { return m_connectionOpen; }
    bool IsGameRunning() const { return m_gameRunning; }
    bool IsHostMigrating() const { return m_hostMigrating; }
    // This machine hosts the current session.
    static bool ManagesSession();

    NetworkProperties* GetProperties() { return m_properties.get(); }
    // The menus' host RegisterScripting was given (null before, or when it was given none).
    CMenuSystemWrapper* GetScriptingHost() const { return m_host; }
    // Null before Initialise.
    CNetworkHeartBeat* GetHeartBeat() { return m_heartBeat.get(); }
    // The transport of the property sets (one per process: its type number must not move).
    static NetworkPropertiesTransport* GetTransport();

protected:
    void SetState(int state);
    void SetGameRunning(bool running) { m_gameRunning = running; }

private:
    void PollHosting();
    void PollEnumerating(bool first);
    void PollJoining();
    void PollJoined();
    void PollLeaving();
    void FinishLeave(int result, bool fromPoll);
    void ForgetSessionList();
    int RegisterNotifications();

    std::uint32_t m_reserved = 0;
    std::uint32_t m_enumerationFlags = 0;
    int m_state = kNetGameIdle;
    bool m_gameRunning = false;
    bool m_connectionOpen = false;
    const qvSessionProvider* m_provider = nullptr;
    NetworkSession* m_sessionList = nullptr;
    std::vector<NetworkSession*> m_heldSessions;  // references on the entries of the last list
    CMenuSystemWrapper* m_host = nullptr;
    float m_joinTimer = 0;
    bool m_hostMigrating = false;
    std::unique_ptr<NetworkProperties> m_properties;
    std::unique_ptr<CNetworkHeartBeat> m_heartBeat;
    std::unique_ptr<CNetworkDisconnections> m_disconnections;
    bool m_frozen = false;
    std::set<CZorvPropertyIndex> m_frozenKeys;
    std::map<CZorvPropertyIndex, std::function<void(CZorvPropertyIndex)>> m_callbacks;
    std::set<std::string> m_sessionProperties;
    std::map<CZorvPropertyIndex, std::string> m_sessionPropertyNames;
    bool m_matchmakingReset = false;
    NetworkSession* m_invitedSession = nullptr;
    bool m_initialised = false;
};

}  // namespace QV

// The network game's own networked property of that name, or null (no network game, or no value).
const CZorvProperty* qv_NetGame_FindProperty(const char* name);

// The network game's text of an error code ("QV Errror <code>" for codes without their own).
std::string qv_NetGame_ErrorText(int code);
