/*
 * Drives one active leaderboard and the local player's own row through virtual platform calls.
 * SelectBoard either applies a selection or, while a request runs, records it. Update runs each
 * frame, compares the recorded selection with the platform's and applies it once the board
 * settles, then requests and caches the player's row. Initialise has to run first, since it makes
 * the row object that GetMyRow hands out.
 */
#include "engine/services/qv_LeaderboardService.h"

#include <cmath>

namespace QV::PlatformDependentServices {

void CPlatformIndependentLeaderboardRow::Clear() {
    m_rank.reset();
    m_name.reset();
    m_score.reset();
    m_details.reset();
    m_userId.reset();
    m_userIdNumberText.reset();
    m_userIdText.reset();
}

void CGogLeaderboardRow::SetFromEntry(const LeaderboardEntry& entry) {
    SetRank(entry.rank);
    SetName(entry.name);
    SetScore(entry.score);
    SetUserId(entry.userId);
    SetDetails(entry.details);
}

const std::vector<LeaderboardEntry>& LeaderboardService::GetEntries() {
    // Static, so the returned reference stays valid after the call.
    static const std::vector<LeaderboardEntry> none;
    return none;
}

std::unique_ptr<CPlatformIndependentLeaderboardRow> LeaderboardService::CreateRow(const LeaderboardEntry& entry) {
    auto row = std::make_unique<CGogLeaderboardRow>();
    row->SetFromEntry(entry);
    return row;
}

int LeaderboardService::Initialise() {
    if (!m_myRowObject) m_myRowObject = CreateRow(LeaderboardEntry{});
    SetNumberOfDownloadingEntries(m_entriesPerPage);
    SetFilter(kLeaderboardFilterOverall);
    // CreateRow filled the fields from a default entry, so rank would read as 0; clearing leaves
    // them without a value.
    ClearMyRowObject();
    return 0;
}

void LeaderboardService::Update() {
    m_summary = 0;
    int status = GetBoardStatus();
    // Leaves before any cached total or row is touched; the summary stays 0 while the board is
    // busy.
    if (IsBoardBusy()) {
        m_statusCell = m_status = status;
        return;
    }
    const bool settled = status == kLeaderboardStable || status == kLeaderboardBillyNoMates;
    if (settled && (GetFilter() != m_requestedFilter || GetActiveBoardId() != m_requestedBoard)) {
        // A selection made while a request ran is applied now that the board has settled.
        SelectBoard(m_requestedBoard, m_requestedFilter, false);
        // The selection may have started a new request, so totals and rows wait for a later frame.
        m_statusCell = m_status = GetBoardStatus();
        return;
    }
    status = GetBoardStatus();
    if (status == kLeaderboardStable || status == kLeaderboardBillyNoMates) {
        m_totalRanked = GetTotalNumberOfRankedPlayers();
        m_entriesPerPage = GetEntryCount();
        // A settled board with no entries is reported as having none, which gives summary 3 below.
        if (GetEntries().empty()) status = kLeaderboardBillyNoMates;
        if (m_needMyRow) {
            ResetMyRow();
            RequestPlayerInfo(m_requestedBoard);
            m_needMyRow = false;
        }
    }
    if (!IsPlayerInfoBusy()) {
        const int info = GetPlayerInfoStatus();
        if (info == kLeaderboardStable) {
            CopyMyRow(m_myRow);
        } else if (info == kLeaderboardEmpty) {
            ResetMyRow();
            CopyMyRow(m_myRow);
            // An empty answer also ends the wait: HaveWeGotMyRank turns true although the cached
            // row holds no rank.
            m_haveMyRank = true;
        }
    }
    switch (status) {
        case kLeaderboardError: m_summary = 2; break;
        case kLeaderboardNotSignedIn:
        case kLeaderboardNotOnline: m_summary = 1; break;
        case kLeaderboardEmpty:
        case kLeaderboardBillyNoMates:
            m_summary = 3;
            GetMyRow();
            break;
        case kLeaderboardStable: GetMyRow(); break;
        case kLeaderboardInitializing:
        case kLeaderboardFindingFriends:
        case kLeaderboardScrolling: ClearMyRowObject(); break;
        default: break;
    }
    m_statusCell = m_status = status;
}

// Refreshes the row object only from a stable answer with a nonzero rank; otherwise it keeps its
// earlier contents. The service keeps ownership of the returned pointer, which is null before
// Initialise.
CPlatformIndependentLeaderboardRow* LeaderboardService::GetMyRow() {
    if (!IsPlayerInfoBusy() && GetPlayerInfoStatus() == kLeaderboardStable) {
        CopyMyRow(m_myRow);
        if (m_myRow.rank != 0 && m_myRowObject) m_myRowObject->SetFromEntry(m_myRow);
        m_haveMyRank = m_myRow.valid != 0;
    }
    return m_myRowObject.get();
}

void LeaderboardService::SelectBoard(int id, int filter, bool rememberOnly) {
    SetSelectionContext(m_selectionContext);
    if (id != m_requestedBoard) {
        m_haveMyRank = false;
        ResetMyRow();
        ClearMyRowObject();
        m_needMyRow = true;
    }
    if (filter != 0 && filter != m_requestedFilter) m_needMyRow = true;
    if (rememberOnly) return;
    // Only recorded here. The mismatch with the platform's board or filter is what makes Update
    // call back later, and m_needMyRow stays set until then.
    if (IsBusyStatus(GetBoardStatus())) {
        m_requestedBoard = id;
        m_requestedFilter = filter;
        return;
    }
    SetNumberOfDownloadingEntries(m_entriesPerPage);
    SetFirstEntry(0);
    if (filter != GetFilter()) SetFilter(filter);
    SetActiveBoard(id, 0);
    m_requestedBoard = id;
    m_requestedFilter = filter;
}

int LeaderboardService::DownloadAround(int rank) {
    // In single-precision floats, truncated, as the window was always reckoned.
    const float n = static_cast<float>(m_entriesPerPage);
    const int up = static_cast<int>(std::ceil(n / 2.0f));
    const int down = static_cast<int>(std::floor(n / 2.0f));
    const int total = GetTotalNumberOfRankedPlayers();
    // What overhangs one end of the ranking is added to the other end. With 10 per page, rank 98
    // of 100 gives up 5, down 5 and under 3, so the range is 90 to 103. An odd page of 5 splits
    // into 3 up and 2 down.
    const int over = rank - up < 0 ? up - rank : 0;
    const int under = rank + down > total ? rank + down - total : 0;
    const int first = rank - up - under;
    SetFirstEntry(first);
    DownloadRange(first, rank + down + over);
    return m_status;
}

void LeaderboardService::RefreshMyRowIfNear(std::int64_t rank) {
    if (m_myRow.rank == 0) return;
    const std::int64_t distance = m_myRow.rank > rank ? m_myRow.rank - rank : rank - m_myRow.rank;
    // The limit is inclusive: with my rank at 100, ranks 70 and 130 cause a request and 131 does
    // not.
    if (distance <= 30) RequestPlayerInfo(m_requestedBoard);
}

// Updates the cached record alone; unlike GetMyRow it leaves the row object and m_haveMyRank as
// they were.
bool LeaderboardService::PollMyRow() {
    if (IsPlayerInfoBusy() || GetPlayerInfoStatus() != kLeaderboardStable) return false;
    CopyMyRow(m_myRow);
    return true;
}

}  // namespace QV::PlatformDependentServices
