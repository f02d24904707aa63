// CGogMultiplayerService: online play over the platform's lobbies. It joins the lobby object (qv_GogLobby.h)
// to the engine's message layer: Start registers the lobby transport (a session provider record placed
// before every other transport), the service hears every lobby event, turns listed lobbies into session
// descriptions, resolves join requests from the platform's overlay, publishes the hosted session's lobby
// data every frame (qv_GogLobbyData.h) and drives host migration and the rejoin after it.
//
// The transport record: hosting creates a lobby, finding sessions lists lobbies, joining enters a lobby and
// then runs the message layer's own join handshake with the lobby's owner, leaving leaves the lobby, and
// packets travel as the platform's peer packets (qv_GogTransport.h). A member's address is its platform
// user ID (kind 3, length 8). The long operations are state machines the layer polls once per frame:
//   host  0 idle, 1 creating, 2 created, 3 failed          (134 while creating)
//   find  0 idle, 1 listing, 2 listed, 3 failed            (130 while listing)
//   join  0 idle, 1 entering, 2 handshake, 3 entered, 4 entering failed   (133 while under way)
//
// "PD_Message" (12-byte body: byte 3 = 1, bytes 4-11 the new lobby's ID, least significant first) tells
// the members where a migrated session's lobby went; it is taken only from the session's host, and only a
// body of 12 bytes or more is read.
//
// Threads: main thread only (the update, the lobby's events inside the platform's pump, the layer's
// calls).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/network/qv_Migration.h"
#include "engine/network/qv_SessionLeave.h"
#include "engine/services/qv_GogLobby.h"
#include "engine/services/qv_GogLobbyData.h"
#include "engine/services/qv_PlatformService.h"

struct qvSessionProvider;
struct qvNetDelivery;

namespace QV::PlatformDependentServices {

class CGogMultiplayerService final : public MultiplayerService, public IGogLobbyCallbacks, public INetMigrationOwnerSource {
public:
    CGogMultiplayerService(ServicesProvider* provider, const CDataObject& configuration);
    ~CGogMultiplayerService() override;

    // The process's service while it lives, or null.
    static CGogMultiplayerService* Instance();

    // Reads "+connect": the decimal number 15 characters after the '+' becomes the launch lobby, which
    // the first update after sign-in (with the service started) takes up as a join request: the lobbies
    // are listed, and the request is processed once the launch lobby is among them (or dropped, with a
    // trace, when it is not).
    int Initialise() override;
    void Update() override;
    // Registers the transport and the hooks: 0; 123 when started already.
    int Start() override;
    void Stop() override;
    bool IsStarted() const { return m_started; }
    bool IsCurrentSession(NetworkSession* session) override;
    void DescribeLobby(NetworkSession* session) override;
    bool CanProcessJoinRequest() override { return true; }
    bool ProcessJoinRequest() override;

    // What the provider hands the service.
    void SetLaunchInfo(const char* commandLine, const std::string& build);
    std::uint64_t GetLaunchLobby() const { return m_launchLobby; }
    // The session a processed join request fills (the application joins it); null before the first.
    NetworkSession* GetJoinSession() const { return m_joinSession; }

    // ---- lobby events ----
    void OnCreated(std::uint64_t lobby, bool success) override;
    void OnEntered(std::uint64_t lobby, bool success) override;
    void OnLeft(std::uint64_t, bool) override {}
    void OnMigrated(std::uint64_t lobby, bool success) override;
    void OnRejoined(std::uint64_t lobby, bool success) override;
    void OnOwnerChanged(std::uint64_t, std::uint64_t) override {}
    void OnMemberChangedState(std::uint64_t, std::uint64_t, int) override {}
    void OnMessageReceived(std::uint64_t lobby, std::uint64_t sender, std::uint32_t messageId, const void* data,
                           std::uint32_t size) override;
    void OnListing(std::vector<std::uint64_t> lobbies, bool ioFailure) override;
    void OnDataUpdated(std::uint64_t lobby, std::uint64_t member) override;
    void OnGameInvitationReceived(std::uint64_t, const char*) override {}
    void OnGameJoinRequested(std::uint64_t user, const char* connection) override;

    // ---- the migration's owner source ----
    bool TakeOwnerChange() override;
    std::uint64_t CurrentOwnerId() const override;

    // The lobby migration switch (set by the network game; on by default).
    void SetLobbyMigration(bool on) { m_lobbyMigration = on; }
    // The host-migration hook: this machine becomes host; true when the lobby migration started.
    bool HostMigrationProcess(bool refuse);
    // The "PD_Message" receive handler.
    int OnPdMessage(const std::uint8_t* body, int size, const qvNetAddress& from);
    // Sends "PD_Message" with the lobby to every other member; 0 or the reservation's error.
    int AnnounceLobby(std::uint64_t lobby);

private:
    std::string m_commandLine;
    bool m_started = false;
    bool m_lobbyMigration = true;
    std::uint64_t m_launchLobby = 0;
    bool m_launchPending = false;      // the launch lobby has not been asked for yet
    std::uint64_t m_launchListing = 0;  // the launch lobby the running listing looks for
    NetworkSession* m_joinSession = nullptr;
    qvMigrationHostAcceptHook m_previousAccept = nullptr;
};

// ---- the transport record and its shared state ----

inline constexpr int kGogFindPending = 130;
inline constexpr int kGogJoinPending = 133;
inline constexpr int kGogHostPending = 134;
inline constexpr int kGogJoinFailed = 146;

struct GogNetState {
    int hostState = 0;
    int findState = 0;
    int joinState = 0;
    bool initialised = false;
    bool opened = false;
    std::vector<NetworkSession*> sessionList;  // from the last listing, in listing order
    NetworkSession* chain = nullptr;           // the same, newest first, handed out by a search
    NetworkSession* joining = nullptr;         // the session being joined (one reference)
    GogLobbyData data;
    IGogLobby* lobby = nullptr;                // the lobby object (the process's own when null)
    std::int32_t holdOffMs = 1000;             // the hold-off time option 15 starts
    qvNetLeaveState leave;                     // the layer's leave sequence
};
GogNetState& qv_GogNet_State();
IGogLobby& qv_GogNet_Lobby();
// The record Start registers.
const qvSessionProvider* qv_GogNet_GetProvider();
// Forgets the listing (a session still referenced elsewhere keeps living there).
void qv_GogNet_ReleaseSessions();
// Leaves the lobby, forgets the listing and resets every state.
int qv_GogNet_Disconnect();
// The launch argument rule: the number 15 characters after the '+' of "+connect"; 0 when the text is
// shorter, the number has more than 20 digits, is not all digits, or does not fit 64 bits.
std::uint64_t qv_Gog_ReadConnectArgument(const char* commandLine);
// Network events of the layer: 21 sets the lobby's joinable flag (value), 23 rewrites "PUBLIC_SLOTS" for the
// slots one more member takes.
int qv_GogNet_SessionEvent(int event, int value);

}  // namespace QV::PlatformDependentServices
