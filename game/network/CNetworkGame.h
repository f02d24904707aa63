// CNetworkGame: the game's network game, the one QV::NetworkGame of the process. It makes the engine
// create the game's session and player classes, keeps the session's players sorted by id, fills the
// description of a session this machine hosts, creates the local player once a session is hosted or
// joined, writes the session log of the multiplayer life, hands the session's events to the race, owns
// the game's four message types (start loading and the three desynchronisation-recovery messages), plays
// the game's network events and watches every frame for a game out of step.
//
// Messages (bodies after the 4-byte header; all guaranteed; every body's size is checked before it is
// read):
//   "StartLoading"                 nothing
//   "DesyncRecover" control        s32 kind (0 begin, 1 resume), s32 game time        host only
//   "DesyncRecover" vehicle state  s32 object id, the object's state block             host only
//   "DesyncRecover" vehicle fix    u8 player index (bit 7: a state fix), s32 game time, the fix's data
//
// Threads: main thread only (the frame, message dispatch, event playback, scripts).
#pragma once

#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/netgame/qv_NetworkGame.h"
#include "engine/network/qv_NetworkMessage.h"
#include "game/core/network/INetworkGameLink.h"
#include "game/network/CNetworkPlayer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class INetworkRace;
namespace QV::PlatformDependentServices {
class MultiplayerService;
}

// The guard word every bundle of this game carries: FNV-1a of "Rustpail" from the engine's name seed,
// plus 2, so that other builds and products drop each other's datagrams.
std::uint32_t CNetworkGame_GuardWord();

// The diagnostics switches the network game reads from its "net_diag" and "net_pr" properties (read by
// the network human input).
struct NetworkDiagnosticSwitches {
    bool d = false;
    bool v = false;
    bool p = false;
    bool none = true;  // no diagnostics letter given
    bool partialRewind = true;
};
NetworkDiagnosticSwitches& CNetworkGame_Diagnostics();

class CNetworkGame : public QV::NetworkGame,
                     public INetworkPlayerManager,
                     public QV::IDynEventPlayer,
                     public INetworkGameLink {
public:
    // Recovery-control kinds.
    static constexpr std::int32_t kRecoverBegin = 0;
    static constexpr std::int32_t kRecoverResume = 1;
    // Game event kinds this object queues or plays.
    static constexpr int kEventObjectKick = 1;
    static constexpr int kEventPlayerGone = 5;
    static constexpr int kEventDamageFix = 11;
    static constexpr int kEventStateFix = 12;
    static constexpr std::int32_t kOutOfSyncWindowMs = 2000;
    static constexpr std::int32_t kRecoverAfterMs = 10000;
    static constexpr std::int32_t kFixHorizonMs = 60000;  // a fix further from now than this is refused
    static constexpr std::int32_t kPlayerGoneLeadMs = 400;
    static constexpr std::int32_t kKickLeadMs = 40;
    static constexpr float kKickSpeed = 10.0f;  // added to the kicked body's upward velocity
    static constexpr std::int16_t kRaceDataTransfer = 999;
    static constexpr int kVehicleStateLimit = 1100;
    // The race's game clock, on which fixes, host events and the out-of-step times are stamped: the
    // mechanics clock of the fixed steps. Every machine sets it from the game period's start, and the fixed
    // step plays queued events at exactly its times; the pausable wall clock is per process.
    static std::int32_t GameTimeMs();

    CNetworkGame();
    ~CNetworkGame() override;

    // The one instance (null when none).
    static CNetworkGame* Get();

    // ---- the engine object's slots ----
    void Update(float seconds) override;
    int InstallProviders() override;
    void RegisterScripting(QV::CMenuSystemWrapper* host) override;
    void OnHostCompleted(int result) override;
    void OnJoinCompleted(int result) override;
    void OnGameStarted(std::uint32_t value) override;
    void OnGameEnded(const std::uint8_t* data, int size) override;
    void OnSessionEnded() override;
    void OnMigrationFinished(int migrationState) override;
    void OnLeaveCompleted(int result) override;
    void OnConnectionLost() override;
    bool IsHostMigrationAllowed() override;
    void FillSessionDefaults(QV::NetworkSessionDesc& description) override;
    bool IsGameReadyToStart() override;
    void PrepareEnumeration(std::vector<std::string>& filters) override;
    // The platform's part of the scripts' calls: each does nothing (or answers false) without the service.
    void InviteFriends() override;
    void InviteParty() override;
    bool IsPartyActive() override;
    bool WasThePlayerInvited() override;
    void StartMatchmaking(const std::map<std::string, std::string>& criteria, bool flag) override;
    void CancelMatchmaking() override;
    void AbortRace(std::int32_t reason);

    // ---- the platform's services ----
    // The front end's switch between the platform's lobbies and the local network: nothing when it asks
    // for the state the platform is in, or without the platform's multiplayer service.
    void SetPlatformNetworking(bool enable);
    // Whether the session is the platform's current lobby (false without the multiplayer service).
    bool IsCurrentLobby(const QV::NetworkSession* session) const;
    // Whether the sessions travel over the platform's lobbies (its multiplayer service started).
    bool IsPlatformTransportInUse() const { return m_platformTransport; }

    // ---- players ----
    void AddPlayer(CNetworkPlayer* player) override;
    bool RemovePlayer(CNetworkPlayer* player) override;
    int GetPlayerCount() const override { return static_cast<int>(m_players.size()); }
    int GetPlayerCountWithoutOrphans() const;
    const std::vector<CNetworkPlayer*>& GetPlayers() const { return m_players; }

    // ---- the race ----
    // The synchronisation messages are handled while a race is attached.
    void SetNetworkRace(INetworkRace* race) override;
    INetworkRace* GetNetworkRace() const override { return m_race; }

    // ---- the application's settings ----
    // The "netdiagnostics" text and the "netpartialrewind" switch that a hosted session carries.
    void SetApplicationSettings(const std::string& diagnostics, bool partialRewind);
    static void SetDesyncIconEnabled(bool on);
    static bool IsDesyncIconEnabled();
    std::uint32_t GetHostFingerprint() const { return m_fingerprint; }
    // The content fingerprint of this machine's game data, recorded as the host's and as the data version
    // that joins carry.
    void RecordFingerprint();
    void SetLeaveReset(bool on) { m_leaveReset = on; }
    bool IsLeaveResetSet() const { return m_leaveReset; }
    // Whether the leave-session message being handled is the reset a completed leave posted (the mark is
    // taken: a later message is an ordinary request again).
    bool TakeLeaveCompletedReset();

    // ---- invitations ----
    // The platform processed a join request (an invitation, or the lobby the game was started with): the
    // session it names waits to be joined.
    bool HasProcessedInvitation() const;
    // Follows the processed invitation: outside a session (and not busy) the connection is opened and the
    // invited session joined, its request then taken; in another session that session is left first,
    // with the leave-reset flag set, and the join follows the leave's completion. In the invited lobby's
    // own session the request is only taken. Without one, nothing happens.
    void FollowInvitation();

    // ---- desynchronisation ----
    void TriggerDesyncRecovery();
    int SendRecoveryResume(std::int32_t time) override;
    // A state above the race's 1100-byte limit is refused (the receiver refuses it too).
    int SendVehicleState(std::int32_t objectId, const void* data, int size) override;
    void ApplyReceivedVehicleStates() override;
    std::size_t GetReceivedVehicleStateCount() const { return m_vehicleStates.size(); }
    // A vehicle fix in both forms, each sent to all and queued here at that time: the damage form (a kind-11
    // event), then the state form (kind 12) when the recorded object holds a state for the time.
    int SendDamageFix(std::uint8_t playerIndex, const void* damage, int size, std::int32_t time,
                      QV::IDynRecordedDynamicObject* state) override;
    void QueueObjectKick(std::int32_t objectIndex);
    // Written by the checksum records when one disagrees with the host.
    void SetLastChecksumMismatchTime(std::int32_t ms) override { m_lastMismatchMs = ms; }
    void ClearLatestVehicleFixTime() override { m_latestFixMs = 0; }
    void ClearRecoveryTimes() override {
        m_resumeMs = 0;
        m_recoveryStartMs = 0;
    }
    // The global "matchmaking_state" (0 without one).
    int GetMatchmakingState() const override;
    bool IsSessionHost() const override { return ManagesSession(); }
    bool HasQueuedMessages() const override;
    void AddLostTime(std::int32_t ms) override;
    std::int32_t GetNetworkTime() const override;
    std::vector<NetworkRecoveryPlayer> GetRecoveryPlayers() const override;
    void SetPlayerResyncing(std::uint32_t id, bool on) override;
    std::vector<NetworkRacePlayer> GetRacePlayers() const override;
    bool IsInSession() const override { return IsInNetworkSession(); }
    bool IsGameInSession() const override { return IsInNetworkGame(); }
    void LeaveNetworkSession() override { LeaveSession(); }
    void EndGamePeriod() override;
    int CountActiveMembers() const override;
    int CountCountedPlayers() const override;
    // A player of this game whose leave (or drop) was told.
    bool HasPlayerLeft(const void* record) const override;
    // The latest vehicle fix's game time (0: none).
    std::int32_t GetLatestVehicleFixTime() const { return m_latestFixMs; }
    void SetLatestVehicleFixTime(std::int32_t ms) { m_latestFixMs = ms; }
    std::int32_t GetRecoveryStartTime() const override { return m_recoveryStartMs; }
    std::int32_t GetResumeTime() const override { return m_resumeMs; }
    std::int32_t GetLastInSyncTime() const { return m_lastInSyncMs; }
    // The last answer of the input streams' desynchronisation check.
    bool AreInputsOutOfStep() const { return m_inputsOutOfStep; }

    // ---- the game event player ----
    void PlayEvent(int type, const std::uint8_t* data, int size) override;

    // Reads "net_diag" and "net_pr" of the game's own set into the diagnostics switches.
    void ReadNetworkDiagnostics();

    // The message types' numbers (registration order), -1 before RegisterScripting.
    int GetMessageNumber(int index) const;

    // The message handlers (the message types call them).
    int OnStartLoading(const void* body, qvNetMember* from, int size, int value);
    int OnRecoverControl(const void* body, qvNetMember* from, int size, int value);
    int OnRecoverVehicleState(const void* body, qvNetMember* from, int size, int value);
    int OnVehicleFix(const void* body, qvNetMember* from, int size, int value);
    // The session log's line on the state layer's resynchronisation when the host starts a recovery.
    std::string DescribeResync();
    void SendStateFix(std::uint8_t playerIndex, std::int32_t time, QV::IDynRecordedDynamicObject* state);

    // A completed chunked transfer.
    void OnLargeData(int type, const std::uint8_t* data, std::size_t size);

private:
    using Message = QV::NetworkMessageType<CNetworkGame, int>;
    struct VehicleState {
        std::int32_t id;
        std::vector<std::uint8_t> block;
    };

    // The platform's multiplayer service (null without one), and the same only while signed in.
    static QV::PlatformDependentServices::MultiplayerService* MultiplayerService();
    static QV::PlatformDependentServices::MultiplayerService* SignedInMultiplayerService();
    void CheckSync();
    // The networked race's controls stream, each frame of a running game with a race attached.
    void RunControlsStream();
    void CreateLocalPlayer();
    void Log(const std::string& line) const;

    std::vector<CNetworkPlayer*> m_players;  // sorted by ascending id
    INetworkRace* m_race = nullptr;
    std::unique_ptr<Message> m_messages[4];
    std::int32_t m_resumeMs = 0;
    std::int32_t m_recoveryStartMs = 0;
    std::int32_t m_lastInSyncMs = 0;
    std::int32_t m_lastMismatchMs = 0;
    bool m_inputsOutOfStep = false;  // the input streams' check found this machine out of step
    std::int32_t m_latestFixMs = 0;
    std::vector<VehicleState> m_vehicleStates;
    bool m_leaveReset = false;
    bool m_leaveCompletedReset = false;  // a completed leave posted its reset, not yet handled
    std::uint32_t m_fingerprint = 0;
    std::string m_diagnosticsSetting;
    bool m_partialRewindSetting = false;
    bool m_platformTransport = false;
};
