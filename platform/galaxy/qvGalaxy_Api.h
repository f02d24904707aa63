// Our own stand-in for the platform client's SDK: the interfaces the platform services call, under the
// names they use (galaxy::api), served by a local client that lives in this process.
//
// One instance per process (GalaxyFactory). After Init the instance hands out its interfaces; requests
// (sign-in, the friend list, the user's statistics and achievements, their store) complete through the
// listeners registered for their listener types, and only inside ProcessData, on the thread that calls it.
// With throwErrors set, errors are thrown as galaxy::api::IError.
//
// The local client (qvGalaxy_Control.h says how tests steer it):
// - the user is QV_GALAXY_USER (default: the login name); its Galaxy ID is 0x0100000000000000 | FNV-1a-32 of
//   the name, stable across runs and never 0; the display name is the user name;
// - the game's language is QV_GALAXY_LANGUAGE (default "english");
// - QV_GALAXY_SIGNIN decides how sign-in ends: ok (default), fail, lost (signed in, then lost at the next
//   ProcessData), offline (signed in, not logged on);
// - the state folder is QV_GALAXY_HOME (default $XDG_DATA_HOME/wrakkmonger/galaxy, made with mode 0700):
//   leaderboards/<name>.txt holds a board, shared by every local user under flock;
//   users/<id>/stats.txt holds the user's statistics and achievements, users/<id>/cloud/ the user's cloud
//   files (written to a temporary file and renamed), friends.txt the user names listed as friends, one a
//   line.
// - lobbies live in a broker reached over one loopback TCP connection with length-prefixed frames, at
//   QV_GALAXY_BROKER (default 127.0.0.1:47624); the first client that finds none hosts it on a thread of its
//   own process. The connection is made at the first lobby or packet call and polled in ProcessData;
// - peer packets travel as single loopback UDP datagrams; each client registers its port with the broker,
//   which resolves a destination's address.
//
// Threads: every call takes the instance's lock; listeners run outside it, so they may call back in.
#pragma once

#include <cstdint>

namespace galaxy::api {

using GalaxyID = std::uint64_t;

// The listener type numbers the services register under.
enum ListenerType : int {
    LOBBY_LIST = 0,
    LOBBY_CREATED = 1,
    LOBBY_ENTERED = 2,
    LOBBY_LEFT = 3,
    LOBBY_DATA = 4,
    LOBBY_MEMBER_STATE = 5,
    LOBBY_OWNER_CHANGE = 6,
    AUTH = 7,
    LOBBY_MESSAGE = 8,
    USER_STATS_AND_ACHIEVEMENTS_RETRIEVE = 12,
    STATS_AND_ACHIEVEMENTS_STORE = 13,
    LEADERBOARDS_RETRIEVE = 15,
    LEADERBOARD_ENTRIES_RETRIEVE = 16,
    LEADERBOARD_SCORE_UPDATE = 17,
    GAME_JOIN_REQUESTED_LISTENER = 20,
    FRIEND_LIST_RETRIEVE = 23,
    GAME_INVITATION_RECEIVED_LISTENER = 30,
};

// The SDK's error: what went wrong (a type), its name and its message.
class IError {
public:
    enum Type : int { UNAUTHORIZED_ACCESS = 0, INVALID_ARGUMENT = 1, INVALID_STATE = 2, RUNTIME_ERROR = 3 };
    virtual ~IError() = default;
    virtual const char* GetName() const = 0;
    virtual const char* GetMsg() const = 0;
    virtual Type GetType() const = 0;
};

class IGalaxyListener {
public:
    virtual ~IGalaxyListener() = default;
};

// A listener interface that knows its listener type.
template <int Type>
class GalaxyTypeAwareListener : public IGalaxyListener {
public:
    static constexpr int kListenerType = Type;
};

// Why a request failed.
enum FailureReason : int { FAILURE_REASON_UNDEFINED = 0, FAILURE_REASON_CONNECTION_FAILURE = 1 };

class IAuthListener : public GalaxyTypeAwareListener<AUTH> {
public:
    virtual void OnAuthSuccess() = 0;
    virtual void OnAuthFailure(int reason) = 0;
    virtual void OnAuthLost() = 0;
};

class IFriendListListener : public GalaxyTypeAwareListener<FRIEND_LIST_RETRIEVE> {
public:
    virtual void OnFriendListRetrieveSuccess() = 0;
    virtual void OnFriendListRetrieveFailure(int reason) = 0;
};

class IUserStatsAndAchievementsRetrieveListener : public GalaxyTypeAwareListener<USER_STATS_AND_ACHIEVEMENTS_RETRIEVE> {
public:
    virtual void OnUserStatsAndAchievementsRetrieveSuccess(GalaxyID userID) = 0;
    virtual void OnUserStatsAndAchievementsRetrieveFailure(GalaxyID userID, int reason) = 0;
};

class IStatsAndAchievementsStoreListener : public GalaxyTypeAwareListener<STATS_AND_ACHIEVEMENTS_STORE> {
public:
    virtual void OnUserStatsAndAchievementsStoreSuccess() = 0;
    virtual void OnUserStatsAndAchievementsStoreFailure(int reason) = 0;
};

class ILeaderboardsRetrieveListener : public GalaxyTypeAwareListener<LEADERBOARDS_RETRIEVE> {
public:
    virtual void OnLeaderboardsRetrieveSuccess() = 0;
    virtual void OnLeaderboardsRetrieveFailure(int reason) = 0;
};

class ILeaderboardEntriesRetrieveListener : public GalaxyTypeAwareListener<LEADERBOARD_ENTRIES_RETRIEVE> {
public:
    virtual void OnLeaderboardEntriesRetrieveSuccess(const char* name, std::uint32_t entryCount) = 0;
    virtual void OnLeaderboardEntriesRetrieveFailure(const char* name, int reason) = 0;
};

class ILeaderboardScoreUpdateListener : public GalaxyTypeAwareListener<LEADERBOARD_SCORE_UPDATE> {
public:
    virtual void OnLeaderboardScoreUpdateSuccess(const char* name, std::int32_t score, std::uint32_t oldRank,
                                                 std::uint32_t newRank) = 0;
    virtual void OnLeaderboardScoreUpdateFailure(const char* name, std::int32_t score, int reason) = 0;
};

// How a board orders its scores and shows them.
enum LeaderboardSortMethod : int { LEADERBOARD_SORT_METHOD_NONE = 0, LEADERBOARD_SORT_METHOD_ASCENDING = 1, LEADERBOARD_SORT_METHOD_DESCENDING = 2 };
enum LeaderboardDisplayType : int {
    LEADERBOARD_DISPLAY_TYPE_NONE = 0,
    LEADERBOARD_DISPLAY_TYPE_NUMBER = 1,
    LEADERBOARD_DISPLAY_TYPE_TIME_SECONDS = 2,
    LEADERBOARD_DISPLAY_TYPE_TIME_MILLISECONDS = 3,
};

// ---- Lobbies (the broker keeps them; see the top of this file) ----

// The lobby answers' outcomes.
enum LobbyCreateResult : int { LOBBY_CREATE_RESULT_SUCCESS = 0, LOBBY_CREATE_RESULT_ERROR = 1 };
enum LobbyEnterResult : int {
    LOBBY_ENTER_RESULT_SUCCESS = 0,
    LOBBY_ENTER_RESULT_LOBBY_DOES_NOT_EXIST = 1,
    LOBBY_ENTER_RESULT_LOBBY_IS_FULL = 2,
    LOBBY_ENTER_RESULT_ERROR = 3,
};
// How a member's presence changed (one bit each).
enum LobbyMemberStateChange : int {
    LOBBY_MEMBER_STATE_CHANGED_ENTERED = 1,
    LOBBY_MEMBER_STATE_CHANGED_LEFT = 2,
    LOBBY_MEMBER_STATE_CHANGED_DISCONNECTED = 4,
    LOBBY_MEMBER_STATE_CHANGED_KICKED = 8,
    LOBBY_MEMBER_STATE_CHANGED_BANNED = 16,
};
// How a list filter compares a lobby's value (left) with the filter's (right).
enum LobbyComparisonType : int {
    LOBBY_COMPARISON_TYPE_EQUAL = 0,
    LOBBY_COMPARISON_TYPE_NOT_EQUAL = 1,
    LOBBY_COMPARISON_TYPE_GREATER = 2,
    LOBBY_COMPARISON_TYPE_GREATER_OR_EQUAL = 3,
    LOBBY_COMPARISON_TYPE_LOWER = 4,
    LOBBY_COMPARISON_TYPE_LOWER_OR_EQUAL = 5,
};

class ILobbyListListener : public GalaxyTypeAwareListener<LOBBY_LIST> {
public:
    virtual void OnLobbyList(std::uint32_t lobbyCount, bool ioFailure) = 0;
};
class ILobbyCreatedListener : public GalaxyTypeAwareListener<LOBBY_CREATED> {
public:
    virtual void OnLobbyCreated(GalaxyID lobbyID, int result) = 0;
};
class ILobbyEnteredListener : public GalaxyTypeAwareListener<LOBBY_ENTERED> {
public:
    virtual void OnLobbyEntered(GalaxyID lobbyID, int result) = 0;
};
class ILobbyLeftListener : public GalaxyTypeAwareListener<LOBBY_LEFT> {
public:
    virtual void OnLobbyLeft(GalaxyID lobbyID, bool ioFailure) = 0;
};
// memberID 0: the lobby's own data changed (or was read for a non-member).
class ILobbyDataListener : public GalaxyTypeAwareListener<LOBBY_DATA> {
public:
    virtual void OnLobbyDataUpdated(GalaxyID lobbyID, GalaxyID memberID) = 0;
};
class ILobbyMemberStateListener : public GalaxyTypeAwareListener<LOBBY_MEMBER_STATE> {
public:
    virtual void OnLobbyMemberStateChanged(GalaxyID lobbyID, GalaxyID memberID, int memberStateChange) = 0;
};
class ILobbyOwnerChangeListener : public GalaxyTypeAwareListener<LOBBY_OWNER_CHANGE> {
public:
    virtual void OnLobbyOwnerChanged(GalaxyID lobbyID, GalaxyID newOwnerID) = 0;
};
// The message is read with IMatchmaking::GetLobbyMessage.
class ILobbyMessageListener : public GalaxyTypeAwareListener<LOBBY_MESSAGE> {
public:
    virtual void OnLobbyMessageReceived(GalaxyID lobbyID, GalaxyID senderID, std::uint32_t messageID,
                                        std::uint32_t messageLength) = 0;
};
class IGameJoinRequestedListener : public GalaxyTypeAwareListener<GAME_JOIN_REQUESTED_LISTENER> {
public:
    virtual void OnGameJoinRequested(GalaxyID userID, const char* connectionString) = 0;
};
class IGameInvitationReceivedListener : public GalaxyTypeAwareListener<GAME_INVITATION_RECEIVED_LISTENER> {
public:
    virtual void OnGameInvitationReceived(GalaxyID userID, const char* connectionString) = 0;
};

// Lobbies. Requests answer through the lobby listeners inside ProcessData; the readers answer from what the
// client last heard of a lobby (a member hears every change; a non-member after RequestLobbyData or a
// listing). Keys and values longer than 255 characters are refused.
class IMatchmaking {
public:
    virtual ~IMatchmaking() = default;
    virtual void CreateLobby(int lobbyType, std::uint32_t maxMembers, bool joinable, int lobbyTopologyType) = 0;
    // The filters added since the last request apply to this one only.
    virtual void RequestLobbyList(bool allowFullLobbies) = 0;
    virtual void AddRequestLobbyListStringFilter(const char* keyToMatch, const char* valueToMatch, int comparisonType) = 0;
    virtual void AddRequestLobbyListNumericalFilter(const char* keyToMatch, std::int32_t valueToMatch, int comparisonType) = 0;
    // Orders the answer by the distance of the key's value to this one.
    virtual void AddRequestLobbyListNearValueFilter(const char* keyToMatch, std::int32_t valueToBeCloseTo) = 0;
    // A lobby of the last list answer; 0 past its count.
    virtual GalaxyID GetLobbyByIndex(std::uint32_t index) = 0;
    virtual void JoinLobby(GalaxyID lobbyID) = 0;
    virtual void LeaveLobby(GalaxyID lobbyID) = 0;
    virtual std::uint32_t GetNumLobbyMembers(GalaxyID lobbyID) = 0;
    // Only the owner may change it.
    virtual bool SetLobbyJoinable(GalaxyID lobbyID, bool joinable) = 0;
    virtual bool IsLobbyJoinable(GalaxyID lobbyID) = 0;
    virtual void RequestLobbyData(GalaxyID lobbyID) = 0;
    // "" for a missing key; the text stays valid until the lobby's next change.
    virtual const char* GetLobbyData(GalaxyID lobbyID, const char* key) = 0;
    virtual void GetLobbyDataCopy(GalaxyID lobbyID, const char* key, char* buffer, std::uint32_t bufferLength) = 0;
    // Only a member may write; an empty value removes the key.
    virtual bool SetLobbyData(GalaxyID lobbyID, const char* key, const char* value) = 0;
    virtual std::uint32_t GetLobbyDataCount(GalaxyID lobbyID) = 0;
    // The index-th key and value in key order (cut to fit, terminated).
    virtual bool GetLobbyDataByIndex(GalaxyID lobbyID, std::uint32_t index, char* key, std::uint32_t keyLength, char* value,
                                     std::uint32_t valueLength) = 0;
    virtual GalaxyID GetLobbyOwner(GalaxyID lobbyID) = 0;
    // Reaches every member but the sender.
    virtual bool SendLobbyMessage(GalaxyID lobbyID, const void* data, std::uint32_t dataSize) = 0;
    // Copies a received message (at most the buffer's size); its length, 0 for an unknown one.
    virtual std::uint32_t GetLobbyMessage(GalaxyID lobbyID, std::uint32_t messageID, GalaxyID& senderID, char* msg,
                                          std::uint32_t msgLength) = 0;
};

// How a peer packet is sent (the local client sends each at once, as one datagram).
enum P2PSendType : int { P2P_SEND_UNRELIABLE = 0, P2P_SEND_RELIABLE = 1, P2P_SEND_UNRELIABLE_IMMEDIATE = 2, P2P_SEND_RELIABLE_IMMEDIATE = 3 };

// Peer packets of at most 1200 bytes over loopback. A lobby ID as the destination means its owner. The
// game-server and client interfaces share one inbound queue.
class INetworking {
public:
    virtual ~INetworking() = default;
    virtual bool SendP2PPacket(GalaxyID galaxyID, const void* data, std::uint32_t dataSize, int sendType,
                               std::uint8_t channel) = 0;
    virtual bool IsP2PPacketAvailable(std::uint32_t* outMsgSize, std::uint8_t channel) = 0;
    // False, and the packet dropped, when it is larger than the buffer.
    virtual bool ReadP2PPacket(void* dest, std::uint32_t destSize, std::uint32_t* outMsgSize, GalaxyID& outGalaxyID,
                               std::uint8_t channel) = 0;
};

class IListenerRegistrar {
public:
    virtual ~IListenerRegistrar() = default;
    virtual void Register(int listenerType, IGalaxyListener* listener) = 0;
    virtual void Unregister(int listenerType, IGalaxyListener* listener) = 0;
};

class IUser {
public:
    virtual ~IUser() = default;
    // Starts sign-in; the outcome reaches the authentication listeners.
    virtual void SignIn(IAuthListener* listener) = 0;
    virtual bool SignedIn() = 0;
    virtual bool IsLoggedOn() = 0;
    virtual GalaxyID GetGalaxyID() = 0;
};

class IFriends {
public:
    virtual ~IFriends() = default;
    // The user's display name in UTF-8, cut to fit (always terminated when size > 0).
    virtual void GetPersonaNameCopy(char* buffer, std::uint32_t size) = 0;
    virtual void RequestFriendList() = 0;
    virtual std::uint32_t GetFriendCount() = 0;
    virtual GalaxyID GetFriendByIndex(std::uint32_t index) = 0;
    virtual void GetFriendPersonaNameCopy(GalaxyID userID, char* buffer, std::uint32_t size) = 0;
    // The display name of a user the client has heard of (a friend, the user, an entry of a board read).
    virtual const char* GetFriendPersonaName(GalaxyID userID) = 0;
    virtual void ShowOverlayInviteDialog(const char* connectionString) = 0;
};

class IStats {
public:
    virtual ~IStats() = default;
    // userID 0: the signed-in user.
    virtual void RequestUserStatsAndAchievements(GalaxyID userID) = 0;
    virtual void StoreStatsAndAchievements() = 0;
    virtual void SetStatInt(const char* name, std::int32_t value) = 0;
    virtual std::int32_t GetStatInt(const char* name) = 0;
    virtual void SetStatFloat(const char* name, float value) = 0;
    virtual float GetStatFloat(const char* name) = 0;
    virtual void SetAchievement(const char* name) = 0;
    virtual void ClearAchievement(const char* name) = 0;
    // Whether the achievement is unlocked, and when (seconds since 1970; 0 when locked).
    virtual void GetAchievement(const char* name, bool& unlocked, std::uint32_t& unlockTime) = 0;

    // Leaderboards are shared by every local user (one file a board, under a lock). Ranks count from 1; a
    // request's entries are read with GetRequestedLeaderboardEntry until the next request.
    virtual void RequestLeaderboards() = 0;
    virtual void FindOrCreateLeaderboard(const char* name, const char* displayName, LeaderboardSortMethod sortMethod,
                                         LeaderboardDisplayType displayType) = 0;
    // Entries from index rangeStart to rangeEnd (both counted from 0, in the board's order).
    virtual void RequestLeaderboardEntriesGlobal(const char* name, std::uint32_t rangeStart, std::uint32_t rangeEnd) = 0;
    // The user's entry with up to countBefore entries before it and countAfter after it (userID 0: the user).
    virtual void RequestLeaderboardEntriesAroundUser(const char* name, std::uint32_t countBefore, std::uint32_t countAfter,
                                                     GalaxyID userID) = 0;
    virtual void RequestLeaderboardEntriesForUsers(const char* name, const GalaxyID* userArray, std::uint32_t userArraySize) = 0;
    virtual void GetRequestedLeaderboardEntry(std::uint32_t index, std::uint32_t& rank, std::int32_t& score, GalaxyID& userID) = 0;
    // As above, with the entry's details copied into the buffer (outDetailsSize: the bytes copied).
    virtual void GetRequestedLeaderboardEntryWithDetails(std::uint32_t index, std::uint32_t& rank, std::int32_t& score,
                                                         void* details, std::uint32_t detailsSize,
                                                         std::uint32_t& outDetailsSize, GalaxyID& userID) = 0;
    // The number of entries of the board.
    virtual std::uint32_t GetLeaderboardEntryCount(const char* name) = 0;
    // A score replaces the user's stored one when it is better by the board's order, or when forced.
    virtual void SetLeaderboardScore(const char* name, std::int32_t score, bool forceUpdate) = 0;
    virtual void SetLeaderboardScoreWithDetails(const char* name, std::int32_t score, const void* details,
                                                std::uint32_t detailsSize, bool forceUpdate) = 0;
};

// The user's cloud files, by relative name ("profiles/a.lua"). Names with "..", a leading "/" or a "\\"
// are refused (thrown as INVALID_ARGUMENT with throwErrors): nothing outside the user's cloud folder is
// touched. Each call answers at once.
class IStorage {
public:
    virtual ~IStorage() = default;
    virtual void FileWrite(const char* fileName, const void* data, std::uint32_t dataSize) = 0;
    // The bytes read (at most bufferLength; 0 for a missing file).
    virtual std::uint32_t FileRead(const char* fileName, void* data, std::uint32_t bufferLength) = 0;
    virtual bool FileExists(const char* fileName) = 0;
    virtual std::uint32_t GetFileSize(const char* fileName) = 0;
    virtual std::uint32_t GetFileCount() = 0;
    // In name order; null past the count.
    virtual const char* GetFileNameByIndex(std::uint32_t index) = 0;
};

class IUtils {
public:
    virtual ~IUtils() = default;
    virtual void ShowOverlayWithWebPage(const char* url) = 0;
};

class IApps {
public:
    virtual ~IApps() = default;
    virtual void GetCurrentGameLanguageCopy(char* buffer, std::uint32_t size, std::uint64_t productID) = 0;
};

class IGalaxy {
public:
    virtual ~IGalaxy() = default;
    // The game's client ID (17 decimal digits) and secret (64 hexadecimal digits); anything else is
    // refused (thrown as an IError of type INVALID_ARGUMENT with throwErrors).
    virtual void Init(const char* clientID, const char* clientSecret, bool throwErrors) = 0;
    // Runs the listeners of every request that completed since the last call, on this thread.
    virtual void ProcessData() = 0;
    virtual void Shutdown() = 0;
    // Null before Init and after Shutdown.
    virtual IListenerRegistrar* ListenerRegistrar() = 0;
    virtual IUser* User() = 0;
    virtual IFriends* Friends() = 0;
    virtual IStats* Stats() = 0;
    virtual IStorage* Storage() = 0;
    virtual IUtils* Utils() = 0;
    virtual IApps* Apps() = 0;
    virtual IMatchmaking* Matchmaking() = 0;
    // The networking interface of the lobby owner's side and of a member's side (one queue serves both).
    virtual INetworking* ServerNetworking() = 0;
    virtual INetworking* Networking() = 0;
};

class GalaxyFactory {
public:
    // The process's instance, made on the first call.
    static IGalaxy* CreateInstance();
    // The instance, or null when none was made (or it was reset).
    static IGalaxy* GetInstance();
    // Destroys the instance.
    static void ResetInstance();
};

}  // namespace galaxy::api
