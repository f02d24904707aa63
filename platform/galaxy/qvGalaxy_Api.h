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
//
// Threads: every call takes the instance's lock; listeners run outside it, so they may call back in.
#pragma once

#include <cstdint>

namespace galaxy::api {

using GalaxyID = std::uint64_t;

// The listener type numbers the services register under.
enum ListenerType : int {
    AUTH = 7,
    USER_STATS_AND_ACHIEVEMENTS_RETRIEVE = 12,
    STATS_AND_ACHIEVEMENTS_STORE = 13,
    LEADERBOARDS_RETRIEVE = 15,
    LEADERBOARD_ENTRIES_RETRIEVE = 16,
    LEADERBOARD_SCORE_UPDATE = 17,
    FRIEND_LIST_RETRIEVE = 23,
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
