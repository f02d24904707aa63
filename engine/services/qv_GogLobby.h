// GogLobby: the one object through which the game uses the platform's lobbies and peer packets. It
// creates, lists, enters, leaves, migrates and rejoins lobbies, reads and writes their data, sends lobby
// messages, and turns the platform's lobby events into calls on the registered IGogLobbyCallbacks.
//
// It remembers at most one current lobby and one operation in flight (its action). Host migration and the
// rejoin after it are built from plain lobby operations and two reserved data keys: "__LOBBY_KEY" keeps a
// lobby's identity across migrations, "__MIGRATING" marks the lobby a migration created, and "__GAME" tells
// whether that lobby's game was already running.
//
// Threads: every operation and every platform event runs under one process-wide recursive lock; callbacks
// run with it held and may call back in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/galaxy/qvGalaxy_Api.h"

namespace QV::PlatformDependentServices {

// Lobby events, each called under the lobby lock.
class IGogLobbyCallbacks {
public:
    virtual ~IGogLobbyCallbacks() = default;
    virtual void OnCreated(std::uint64_t lobby, bool success) = 0;
    virtual void OnEntered(std::uint64_t lobby, bool success) = 0;
    virtual void OnLeft(std::uint64_t lobby, bool ioFailure) = 0;
    // lobby 0: no lobby was created.
    virtual void OnMigrated(std::uint64_t lobby, bool success) = 0;
    // lobby 0: none was found.
    virtual void OnRejoined(std::uint64_t lobby, bool success) = 0;
    virtual void OnOwnerChanged(std::uint64_t lobby, std::uint64_t newOwner) = 0;
    // change: 0 entered, 1 left, 2 disconnected, 3 kicked, 4 banned, 5 other.
    virtual void OnMemberChangedState(std::uint64_t lobby, std::uint64_t member, int change) = 0;
    // data is null when size is 0.
    virtual void OnMessageReceived(std::uint64_t lobby, std::uint64_t sender, std::uint32_t messageId, const void* data,
                                   std::uint32_t size) = 0;
    virtual void OnListing(std::vector<std::uint64_t> lobbies, bool ioFailure) = 0;
    virtual void OnDataUpdated(std::uint64_t lobby, std::uint64_t member) = 0;
    virtual void OnGameInvitationReceived(std::uint64_t inviter, const char* connection) = 0;
    virtual void OnGameJoinRequested(std::uint64_t user, const char* connection) = 0;
};

// The operations; a lobby ID of 0 means the current lobby.
class IGogLobby {
public:
    virtual ~IGogLobby() = default;
    virtual void AddCallbacks(IGogLobbyCallbacks* callbacks) = 0;
    virtual void RemoveCallbacks(IGogLobbyCallbacks* callbacks) = 0;
    virtual std::uint64_t GetLobbyID() = 0;
    virtual int GetAction() = 0;
    virtual std::uint64_t GetLobbyOwner(std::uint64_t lobby) = 0;
    virtual int GetNumLobbyMembers(std::uint64_t lobby) = 0;
    virtual bool HasOwnerChanged() = 0;
    // True once after an owner change.
    virtual bool TakeOwnerChange() = 0;
    virtual int GetLobbyDataCount(std::uint64_t lobby) = 0;
    virtual std::string GetLobbyData(const char* key, std::uint64_t lobby) = 0;
    virtual std::string GetLobbyDataByIndex(int index, std::uint64_t lobby, std::string* key) = 0;
    virtual bool SetLobbyData(const char* key, const char* value, std::uint64_t lobby) = 0;
    // Only the owner of the current lobby changes it.
    virtual bool SetLobbyJoinable(bool joinable, std::uint64_t lobby) = 0;
    virtual bool IsLobbyJoinable(std::uint64_t lobby) = 0;
    virtual bool Create(int maxMembers) = 0;
    virtual bool Enter(std::uint64_t lobby) = 0;
    virtual bool Leave() = 0;
    virtual bool Migrate(int maxMembers) = 0;
    virtual bool Rejoin() = 0;
    virtual bool List(bool allowFull) = 0;
    virtual bool DoMessage(const void* data, int size, std::uint64_t lobby) = 0;
};

class GogLobby final : public IGogLobby,
                       public galaxy::api::ILobbyCreatedListener,
                       public galaxy::api::ILobbyEnteredListener,
                       public galaxy::api::ILobbyLeftListener,
                       public galaxy::api::ILobbyOwnerChangeListener,
                       public galaxy::api::ILobbyMemberStateListener,
                       public galaxy::api::ILobbyMessageListener,
                       public galaxy::api::ILobbyListListener,
                       public galaxy::api::ILobbyDataListener,
                       public galaxy::api::IGameInvitationReceivedListener,
                       public galaxy::api::IGameJoinRequestedListener {
public:
    enum Action : int { kNone = 0, kCreate = 1, kEnter = 2, kLeave = 3, kMigrate = 4, kRejoin = 5, kList = 6 };
    static constexpr int kRejoinAttempts = 50;

    // The process's lobby object, made at the first call.
    static GogLobby& Get();

    GogLobby();
    ~GogLobby() override;
    // Registers the ten listeners with the platform client's instance (again after it was remade).
    void RegisterListeners();
    void UnregisterListeners();

    void AddCallbacks(IGogLobbyCallbacks* callbacks) override;
    void RemoveCallbacks(IGogLobbyCallbacks* callbacks) override;
    std::uint64_t GetLobbyID() override;
    int GetAction() override;
    std::uint64_t GetLobbyOwner(std::uint64_t lobby) override;
    int GetNumLobbyMembers(std::uint64_t lobby) override;
    bool HasOwnerChanged() override;
    bool TakeOwnerChange() override;
    int GetLobbyDataCount(std::uint64_t lobby) override;
    std::string GetLobbyData(const char* key, std::uint64_t lobby) override;
    std::string GetLobbyDataByIndex(int index, std::uint64_t lobby, std::string* key) override;
    bool SetLobbyData(const char* key, const char* value, std::uint64_t lobby) override;
    bool SetLobbyJoinable(bool joinable, std::uint64_t lobby) override;
    bool IsLobbyJoinable(std::uint64_t lobby) override;
    bool Create(int maxMembers) override;
    bool Enter(std::uint64_t lobby) override;
    bool Leave() override;
    bool Migrate(int maxMembers) override;
    bool Rejoin() override;
    bool List(bool allowFull) override;
    bool DoMessage(const void* data, int size, std::uint64_t lobby) override;
    // Asks for a new listing without touching the action.
    bool RefreshList(bool allowFull);
    // Asks for the data of the next listed lobby; false when that request failed.
    bool RequestLobbyData();

    void OnLobbyCreated(galaxy::api::GalaxyID lobby, int result) override;
    void OnLobbyEntered(galaxy::api::GalaxyID lobby, int result) override;
    void OnLobbyLeft(galaxy::api::GalaxyID lobby, bool ioFailure) override;
    void OnLobbyOwnerChanged(galaxy::api::GalaxyID lobby, galaxy::api::GalaxyID newOwner) override;
    void OnLobbyMemberStateChanged(galaxy::api::GalaxyID lobby, galaxy::api::GalaxyID member, int change) override;
    void OnLobbyMessageReceived(galaxy::api::GalaxyID lobby, galaxy::api::GalaxyID sender, std::uint32_t messageId,
                                std::uint32_t length) override;
    void OnLobbyList(std::uint32_t count, bool ioFailure) override;
    void OnLobbyDataUpdated(galaxy::api::GalaxyID lobby, galaxy::api::GalaxyID member) override;
    void OnGameInvitationReceived(galaxy::api::GalaxyID user, const char* connection) override;
    void OnGameJoinRequested(galaxy::api::GalaxyID user, const char* connection) override;

    // Forgets the current lobby and everything in flight (a new platform session).
    void Reset();

private:
    std::uint64_t Resolve(std::uint64_t lobby) const { return lobby ? lobby : m_lobby; }
    template <class Call>
    void ForEach(Call call);
    void AddRejoinFilters();

    std::vector<IGogLobbyCallbacks*> m_callbacks;
    std::uint64_t m_lobby = 0;
    int m_action = kNone;
    std::vector<std::uint64_t> m_listed;
    int m_nextListed = 0;
    bool m_ownerChanged = false;
    bool m_ownerChangeTaken = false;
    int m_migrateMaxMembers = 0;
    std::string m_lobbyKey;
    bool m_oldLobbyJoinable = false;
    int m_rejoinAttemptsLeft = 0;
    galaxy::api::IGalaxy* m_registeredWith = nullptr;
};

// The lobby's action as printed: "ACTION_" and its name ("ACTION_" alone outside 0 to 6).
std::string qv_Gog_ActionName(int action);
// A member state change of the platform (one bit) as printed, and as passed to the callbacks.
const char* qv_Gog_MemberChangeName(int change);
int qv_Gog_MemberChangeCode(int change);
// The game's filter comparison code as the platform's comparison.
int qv_Gog_ComparisonType(int gameCode);
// A new lobby key: the local time as MMDDhhmmss and three digits of milliseconds, then seven capitals
// drawn from the engine's current random generator.
std::string qv_Gog_MakeLobbyKey();

// True when the current lobby's owner is this user.
bool qv_Gog_IsLobbyOwner(std::uint64_t user);
bool qv_Gog_AddLobbyStringFilter(const char* key, const char* value, int comparison);
bool qv_Gog_AddLobbyNumericalFilter(const char* key, int value, int comparison);
bool qv_Gog_AddLobbyNearValueFilter(const char* key, int value);

// Peer packets on channel 0, through the owner's or a member's networking side.
bool qv_Gog_SendP2PPacket(const void* data, std::uint32_t size, std::uint64_t destination);
bool qv_Gog_IsP2PPacketAvailable(std::uint32_t* size);
// buffer holds at least 1200 bytes.
bool qv_Gog_ReadP2PPacket(void* buffer, std::uint32_t* size, std::uint64_t* sender);

}  // namespace QV::PlatformDependentServices
