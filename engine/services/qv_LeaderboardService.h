// QV::PlatformDependentServices::LeaderboardService: the platform-independent side of the online
// leaderboards, in the provider's slot 0.
//
// One board is active at a time; a window of its entries is downloaded and kept as entry records, the
// local player's own entry (my row) is fetched and cached apart, and scores are submitted with an upload
// method and optional detail values. The base holds the selection, the per-frame state machine and the
// cached my row; a platform's service supplies the boards, the entries and the requests. The defaults of
// the platform slots are those of a platform without leaderboards (no board, status 2 "empty").
//
// The game's script class "leaderboard" drives it every call, through the provider.
//
// Threads: main thread only (the provider's update, the script calls and the platform's call-backs).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/services/qv_PlatformService.h"

namespace QV::PlatformDependentServices {

// Board and player-info statuses (the scripts' "leaderboard_status").
enum LeaderboardStatus : int {
    kLeaderboardContinue = -2,
    kLeaderboardError = -1,
    kLeaderboardNotSignedIn = 0,
    kLeaderboardNotOnline = 1,
    kLeaderboardEmpty = 2,
    kLeaderboardInitializing = 3,
    kLeaderboardFindingFriends = 4,
    kLeaderboardScrolling = 5,
    kLeaderboardStable = 6,
    kLeaderboardBillyNoMates = 7,
    kLeaderboardInitialized = 8,
    kLeaderboardCanceling = 9,
};

// Filters (the scripts' "leaderboard_filters").
enum LeaderboardFilter : int { kLeaderboardFilterMe = 0, kLeaderboardFilterOverall = 1, kLeaderboardFilterFriends = 2 };

// Score upload methods (the scripts' "score_upload_method"): only a forced update replaces a better score.
enum ScoreUploadMethod : int { kScoreUploadNone = 0, kScoreUploadPreserveBest = 1, kScoreUploadForceUpdate = 2 };

// The engine's error codes of the requests.
inline constexpr int kLeaderboardOk = 0;
inline constexpr int kLeaderboardOnlyOnce = 38;   // "Only allowed to call that once"
inline constexpr int kLeaderboardNotFound = 57;   // "Requested object not found"

using LeaderboardDetails = std::vector<std::pair<std::int32_t, std::int32_t>>;  // (index from 0, value)

struct LeaderboardEntry {
    std::int64_t rank = 0;  // 0: no rank
    std::u16string name;
    std::int64_t score = 0;
    std::int32_t valid = 0;  // 1 when filled from the platform
    LeaderboardDetails details;
    std::uint32_t userId = 0;  // the low 32 bits of the platform's user id
};

// The row handed to scripts: every field optional (a cleared row has none).
class CPlatformIndependentLeaderboardRow {
public:
    CPlatformIndependentLeaderboardRow() { Clear(); }
    virtual ~CPlatformIndependentLeaderboardRow() = default;
    virtual void SetFromEntry(const LeaderboardEntry& entry) = 0;

    void Clear();
    void SetRank(std::int64_t rank) { m_rank = rank; }
    void SetName(const std::u16string& name) { m_name = name; }
    void SetScore(std::int64_t score) { m_score = score; }
    void SetDetails(const LeaderboardDetails& details) { m_details = details; }
    void SetUserId(std::uint32_t id) { m_userId = id; }
    void SetUserIdNumberText(const std::u16string& text) { m_userIdNumberText = text; }
    void SetUserIdText(const std::u16string& text) { m_userIdText = text; }

    const std::optional<std::int64_t>& GetRank() const { return m_rank; }
    const std::optional<std::u16string>& GetName() const { return m_name; }
    const std::optional<std::int64_t>& GetScore() const { return m_score; }
    const std::optional<LeaderboardDetails>& GetDetails() const { return m_details; }
    const std::optional<std::uint32_t>& GetUserId() const { return m_userId; }
    const std::optional<std::u16string>& GetUserIdNumberText() const { return m_userIdNumberText; }
    const std::optional<std::u16string>& GetUserIdText() const { return m_userIdText; }

private:
    std::optional<std::int64_t> m_rank;
    std::optional<std::u16string> m_name;
    std::optional<std::int64_t> m_score;
    std::optional<LeaderboardDetails> m_details;
    std::optional<std::uint32_t> m_userId;
    std::optional<std::u16string> m_userIdNumberText;
    std::optional<std::u16string> m_userIdText;
};

class LeaderboardService : public ServiceKind<LeaderboardService> {
public:
    using ServiceKind::ServiceKind;

    // Makes the my-row object, sets the window size and the "overall" filter; 0.
    int Initialise() override;
    // The per-frame state machine: applies a selection made while busy, refreshes the cached totals and my
    // row, and sets the summary code; the status it saw.
    void Update() override;
    // The status cell the last Update wrote.
    const int* GetStatusCell() const { return &m_statusCell; }

    virtual CPlatformIndependentLeaderboardRow* GetMyRow();
    virtual void ReservedHook(int) {}
    virtual void AddOrCreateBoardDefault(const std::string& name, int id) { (void)name, (void)id; }
    virtual void AddOrCreateBoard(const std::string& name, int id, int sortMethod, int displayType) {
        (void)name, (void)id, (void)sortMethod, (void)displayType;
    }
    virtual int SetActiveBoard(int id, int reserved) {
        (void)id, (void)reserved;
        return kLeaderboardNotFound;
    }
    virtual int SubmitScore(int method, std::int64_t score, const std::int32_t* details, int detailCount) {
        (void)method, (void)score, (void)details, (void)detailCount;
        return kLeaderboardNotFound;
    }
    virtual int RequestPlayerInfo(int id) {
        (void)id;
        return kLeaderboardOnlyOnce;
    }
    virtual int DownloadRange(int first, int last) {
        (void)first, (void)last;
        return kLeaderboardOnlyOnce;
    }
    virtual void SetSelectionContext(int) {}
    virtual void GetBoardName(std::string& out) { out.clear(); }
    virtual int GetActiveBoardId() { return -1; }
    virtual int GetBoardCount() { return 0; }
    virtual int GetBoardStatus() { return kLeaderboardEmpty; }
    virtual void SetBoardStatus(int) {}
    virtual int GetPlayerInfoStatus() { return kLeaderboardEmpty; }
    virtual void SetPlayerInfoStatus(int) {}
    virtual bool IsPlayerInfoBusy() { return false; }
    virtual void SetNumberOfDownloadingEntries(int) {}
    virtual void SetDetailsCount(int) {}
    virtual int GetEntryCount() { return static_cast<int>(GetEntries().size()); }
    virtual const std::vector<LeaderboardEntry>& GetEntries();
    virtual void CopyEntries(std::vector<LeaderboardEntry>& out) {
        const std::vector<LeaderboardEntry>& entries = GetEntries();
        out.insert(out.end(), entries.begin(), entries.end());
    }
    virtual int GetTotalNumberOfRankedPlayers() { return 0; }
    virtual int GetFirstEntry() { return 0; }
    virtual void SetFirstEntry(int) {}
    virtual void SetFilter(int) {}
    virtual int GetFilter() { return kLeaderboardFilterOverall; }
    virtual bool IsBoardBusy() { return false; }
    virtual bool GetAuxFlag() { return false; }
    virtual void SetAuxFlag(bool) {}
    virtual void CopyMyRow(LeaderboardEntry& out) { out = LeaderboardEntry{}; }
    virtual void ResetMyRow() {}
    virtual int GetFriendsOnlyStatus() { return kLeaderboardEmpty; }
    virtual int RequestFriendsOnlyInformation(int) { return 0; }
    virtual void GetFriendsListInfo(int& first, int& second) { (void)first, (void)second; }
    // A new row filled from the entry (the caller owns it).
    virtual std::unique_ptr<CPlatformIndependentLeaderboardRow> CreateRow(const LeaderboardEntry& entry);
    virtual bool IsPostingScore() { return false; }
    virtual bool IsBusy() { return false; }

    // "set_active_board": applied now, or recorded while a request runs (Update applies it later).
    void SelectBoard(int id, int filter, bool rememberOnly);
    // "download_entries": a window of the entries per page centred on rank; the last Update's status.
    int DownloadAround(int rank);
    void RequestMyRowAgain() { m_needMyRow = true; }
    bool HaveWeGotMyRank() { return m_haveMyRank && !IsPlayerInfoBusy(); }
    int GetTotalRanked() const { return m_totalRanked; }
    void RefreshMyRowIfNear(std::int64_t rank);
    void ClearMyRowObject() {
        if (m_myRowObject) m_myRowObject->Clear();
    }
    bool PollMyRow();
    void CopyCachedMyRow(LeaderboardEntry& out) const { out = m_myRow; }

    int GetEntriesPerPage() const { return m_entriesPerPage; }
    void SetEntriesPerPage(int n) { m_entriesPerPage = n; }
    int GetRequestedBoardId() const { return m_requestedBoard; }
    int GetRequestedFilter() const { return m_requestedFilter; }
    bool NeedsMyRow() const { return m_needMyRow; }
    bool HasMyRank() const { return m_haveMyRank; }
    // 0 none, 1 not connected, 2 error, 3 empty: what the last Update saw.
    int GetSummaryCode() const { return m_summary; }
    int GetStatus() const { return m_status; }

private:
    static bool IsBusyStatus(int status) { return status >= kLeaderboardInitializing && status <= kLeaderboardScrolling; }

    int m_requestedBoard = -1;
    int m_requestedFilter = kLeaderboardFilterOverall;
    bool m_needMyRow = false;
    LeaderboardEntry m_myRow;
    int m_totalRanked = 0;
    int m_entriesPerPage = 10;
    int m_status = kLeaderboardEmpty;
    int m_summary = 0;
    std::unique_ptr<CPlatformIndependentLeaderboardRow> m_myRowObject;
    bool m_haveMyRank = false;
    int m_statusCell = kLeaderboardEmpty;
    int m_selectionContext = 0;
};

// The platform's row: SetFromEntry fills the rank, name, score, user id and details (details set even
// when empty), never the two text forms of the id.
class CGogLeaderboardRow final : public CPlatformIndependentLeaderboardRow {
public:
    void SetFromEntry(const LeaderboardEntry& entry) override;
};

}  // namespace QV::PlatformDependentServices
