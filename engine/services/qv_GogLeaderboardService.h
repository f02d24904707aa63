// QV::PlatformDependentServices::CGogLeaderboardService: the leaderboard service (qv_LeaderboardService.h)
// on the platform client's leaderboards, and the three request listeners it goes through.
//
// A board the game registers is known to the platform as "gogldbd_" + its name. Selecting a board refreshes
// the leaderboard definitions and then downloads the window (status 3, then 5, then 6 or 7); the player-info
// request refreshes the definitions and then fetches the entry around the user (3, 5, 6; 2 when refused).
// Each listener serves one request at a time: a request while one of its kind is pending is refused, and so
// is one made from inside its own completion.
//
// The listeners are made once by the platform session (qv_Gog_StartSession), right after its own, and live
// to the end of the process.
//
// Threads: main thread only; each listener guards its pending request with its own recursive lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/services/qv_GogSession.h"
#include "engine/services/qv_LeaderboardService.h"
#include "engine/system/locks/qv_Mutex.h"
#include "platform/galaxy/qvGalaxy_Api.h"

namespace QV::PlatformDependentServices {

// What each request listener keeps of its one pending request: the board it names, its completion and the
// completion's context, under the listener kind's own lock (one lock per Completion type).
template <class Completion>
class LeaderboardRequest {
public:
    // Drops the completion of a request made for context (its owner is going away).
    void Forget(const void* context) {
        qvLockGuard hold(s_lock);
        if (m_context == context) m_completion = nullptr;
    }

protected:
    // Refused while one is pending; else call(stats, board) under the platform guard, and when it could be
    // made the request is pending with its completion.
    template <class Call>
    bool Request(const char* name, Completion completion, void* context, Call call) {
        qvLockGuard hold(s_lock);
        if (m_pending) return false;
        const std::string board = name ? name : "";
        const bool called = qv_Gog_Guarded(false, [&] {
            galaxy::api::IStats* stats = qv_Gog_GetStats();
            if (!stats) return false;
            call(*stats, board.c_str());
            return true;
        });
        if (!called) return false;
        m_pending = true;
        m_name = board;
        m_completion = completion;
        m_context = context;
        return true;
    }
    // The completion with the results and then its context; no request is pending after it.
    template <class... Results>
    void Complete(Results... results) {
        qvLockGuard hold(s_lock);
        if (m_completion) m_completion(results..., m_context);
        m_pending = false;
    }

    static inline qvRecursiveMutex s_lock;
    bool m_pending QV_GUARDED_BY(s_lock) = false;
    std::string m_name QV_GUARDED_BY(s_lock);
    Completion m_completion QV_GUARDED_BY(s_lock) = nullptr;
    void* m_context QV_GUARDED_BY(s_lock) = nullptr;
};

using LeaderboardsRefreshCompletion = void (*)(bool success, void* context);

class LeaderboardsRefresh final : public galaxy::api::ILeaderboardsRetrieveListener,
                                  public LeaderboardRequest<LeaderboardsRefreshCompletion> {
public:
    using Completion = LeaderboardsRefreshCompletion;
    LeaderboardsRefresh();
    ~LeaderboardsRefresh() override;
    static LeaderboardsRefresh* Get() { return s_instance; }

    // Re-reads the leaderboard definitions; false when one is pending or the request failed.
    bool Refresh(Completion completion, void* context);
    void OnLeaderboardsRetrieveSuccess() override;
    void OnLeaderboardsRetrieveFailure(int reason) override;

private:
    static inline LeaderboardsRefresh* s_instance = nullptr;
};

using LeaderboardEntriesCompletion = void (*)(bool success, const char* name, std::uint32_t count, void* context);

class LeaderboardEntriesRetrieve final : public galaxy::api::ILeaderboardEntriesRetrieveListener,
                                         public LeaderboardRequest<LeaderboardEntriesCompletion> {
public:
    using Completion = LeaderboardEntriesCompletion;
    LeaderboardEntriesRetrieve();
    ~LeaderboardEntriesRetrieve() override;
    static LeaderboardEntriesRetrieve* Get() { return s_instance; }

    bool GetLocal(const char* name, int countBefore, int countAfter, Completion completion, void* context);
    bool GetGlobal(const char* name, int rangeStart, int rangeEnd, Completion completion, void* context);
    // Entries of every friend of the user.
    bool GetFriends(const char* name, Completion completion, void* context);
    void OnLeaderboardEntriesRetrieveSuccess(const char* name, std::uint32_t entryCount) override;
    void OnLeaderboardEntriesRetrieveFailure(const char* name, int reason) override;

private:
    static inline LeaderboardEntriesRetrieve* s_instance = nullptr;
};

using LeaderboardScoreCompletion = void (*)(bool success, const char* name, std::int32_t score, std::uint32_t oldRank,
                                            std::uint32_t newRank, void* context);

class LeaderboardSetScore final : public galaxy::api::ILeaderboardScoreUpdateListener,
                                  public LeaderboardRequest<LeaderboardScoreCompletion> {
public:
    using Completion = LeaderboardScoreCompletion;
    LeaderboardSetScore();
    ~LeaderboardSetScore() override;
    static LeaderboardSetScore* Get() { return s_instance; }

    bool Set(const char* name, std::int32_t score, bool forceUpdate, Completion completion, void* context);
    bool SetWithDetails(const char* name, std::int32_t score, const void* details, std::uint32_t detailsSize,
                        bool forceUpdate, Completion completion, void* context);
    void OnLeaderboardScoreUpdateSuccess(const char* name, std::int32_t score, std::uint32_t oldRank,
                                         std::uint32_t newRank) override;
    void OnLeaderboardScoreUpdateFailure(const char* name, std::int32_t score, int reason) override;

private:
    static inline LeaderboardSetScore* s_instance = nullptr;
};

// Made by the platform session once, after its own listeners.
void qv_Gog_CreateLeaderboardListeners();

class CGogLeaderboardService final : public LeaderboardService {
public:
    using LeaderboardService::LeaderboardService;
    // Forgets the completions of its requests still pending.
    ~CGogLeaderboardService() override;

    int Initialise() override;
    void AddOrCreateBoardDefault(const std::string& name, int id) override { AddOrCreateBoard(name, id, 1, 1); }
    void AddOrCreateBoard(const std::string& name, int id, int sortMethod, int displayType) override;
    int SetActiveBoard(int id, int reserved) override;
    int SubmitScore(int method, std::int64_t score, const std::int32_t* details, int detailCount) override;
    int RequestPlayerInfo(int id) override;
    int DownloadRange(int first, int last) override;
    void GetBoardName(std::string& out) override { out = m_boardName; }
    int GetActiveBoardId() override { return m_activeBoard; }
    int GetBoardCount() override { return static_cast<int>(m_boards.size()); }
    int GetBoardStatus() override { return m_boardStatus; }
    void SetBoardStatus(int status) override { m_boardStatus = status; }
    int GetPlayerInfoStatus() override { return m_playerInfoStatus; }
    void SetPlayerInfoStatus(int status) override { m_playerInfoStatus = status; }
    bool IsPlayerInfoBusy() override { return m_playerInfoStatus == 3 || m_playerInfoStatus == 5; }
    void SetNumberOfDownloadingEntries(int n) override { m_downloadingEntries = n; }
    void SetDetailsCount(int n) override { m_detailsPerEntry = n; }
    int GetEntryCount() override { return static_cast<int>(m_entries.size()); }
    const std::vector<LeaderboardEntry>& GetEntries() override { return m_entries; }
    int GetTotalNumberOfRankedPlayers() override;
    int GetFirstEntry() override { return m_firstEntry; }
    void SetFirstEntry(int n) override { m_firstEntry = n; }
    void SetFilter(int filter) override { m_filter = filter; }
    int GetFilter() override { return m_filter; }
    bool IsBoardBusy() override { return m_boardStatus == 3 || m_boardStatus == 5; }
    bool GetAuxFlag() override { return m_auxFlag; }
    void SetAuxFlag(bool on) override { m_auxFlag = on; }
    void CopyMyRow(LeaderboardEntry& out) override { out = m_myRow; }
    void ResetMyRow() override;
    int GetFriendsOnlyStatus() override { return kLeaderboardEmpty; }
    bool IsPostingScore() override { return m_posting; }
    bool HasPendingDetails() const { return m_hasPendingDetails; }

private:
    struct Board {
        int id = 0;
        std::string platformName;
        int sortMethod = 0;
        int displayType = 0;
    };

    // The entry at index of the last request, with its details and the user's name.
    LeaderboardEntry ReadEntry(std::uint32_t index, bool retryEmptyName, bool& mine);

    static void OnBoardRefreshed(bool success, void* context);
    static void OnEntries(bool success, const char* name, std::uint32_t count, void* context);
    static void OnPlayerInfoRefreshed(bool success, void* context);
    static void OnMyRow(bool success, const char* name, std::uint32_t count, void* context);
    static void OnScore(bool success, const char* name, std::int32_t score, std::uint32_t oldRank, std::uint32_t newRank,
                        void* context);
    void RefusePlayerInfo();

    // By id, compared as unsigned.
    std::map<std::uint32_t, Board> m_boards;
    int m_boardStatus = kLeaderboardContinue;
    int m_filter = kLeaderboardFilterFriends;
    int m_firstEntry = 0;
    std::string m_boardName;
    int m_activeBoard = -1;
    std::vector<std::int32_t> m_pendingDetails;
    bool m_hasPendingDetails = false;
    int m_detailsPerEntry = 0;
    bool m_auxFlag = false;
    int m_downloadingEntries = 0;
    LeaderboardEntry m_myRow;
    int m_playerInfoBoard = -1;
    std::string m_playerInfoBoardName;
    int m_playerInfoStatus = kLeaderboardContinue;
    bool m_posting = false;
    std::vector<LeaderboardEntry> m_entries;
};

}  // namespace QV::PlatformDependentServices
