/*
 * Passes leaderboard requests to the Galaxy SDK and turns its later callbacks into state that the
 * game polls. A service method hands a static callback and its own pointer to a listener; the
 * SDK's answer reaches that listener, whose Complete runs the callback, which casts the context
 * back to the service. Selecting a board and asking for player info both chain two requests, a
 * refresh and then an entry download. A board must be registered before it can be selected, and
 * selected before a score can be submitted.
 */
#include "engine/services/qv_GogLeaderboardService.h"

#include <algorithm>
#include <cstring>

#include "engine/services/qv_GogSession.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/text/qv_UTF8.h"

namespace QV::PlatformDependentServices {

namespace {

// FAILED in the trace covers each way Request can refuse: one of the same kind is pending, there
// is no stats interface, or the guarded call failed. The SDK's own answer is traced separately by
// the listener callbacks.
const char* Said(bool called) { return called ? "CALLED" : "FAILED"; }

}  // namespace

// ---- The request listeners --------------------------------------------------------------------------------

LeaderboardsRefresh::LeaderboardsRefresh() {
    s_instance = this;
    qv_Gog_RegisterListener(kListenerType, this);
}
LeaderboardsRefresh::~LeaderboardsRefresh() {
    qv_Gog_UnregisterListener(kListenerType, this);
    // Get() is cleared only while it still names this object, so destroying an older listener does
    // not hide a newer one.
    if (s_instance == this) s_instance = nullptr;
}

bool LeaderboardsRefresh::Refresh(Completion completion, void* context) {
    // A refresh concerns all definitions, not one board, so no name is passed and Request stores
    // an empty one.
    const bool called = Request(nullptr, completion, context,
                                [](galaxy::api::IStats& stats, const char*) { stats.RequestLeaderboards(); });
    qv_Gog_Trace("LeaderboardsRefresh::Refresh() - %s\n", Said(called));
    return called;
}

void LeaderboardsRefresh::OnLeaderboardsRetrieveSuccess() {
    qv_Gog_Trace("LeaderboardsRefresh::OnLeaderboardsRetrieveSuccess()\n");
    // Complete releases the pending slot only after the completion has run. The completion can
    // therefore not start another refresh, but it can start an entries request, because that
    // listener has its own slot and lock.
    Complete(true);
}

void LeaderboardsRefresh::OnLeaderboardsRetrieveFailure(int reason) {
    qv_Gog_Trace("LeaderboardsRefresh::OnLeaderboardsRetrieveFailure( %d )\n", reason);
    Complete(false);
}

LeaderboardEntriesRetrieve::LeaderboardEntriesRetrieve() {
    s_instance = this;
    qv_Gog_RegisterListener(kListenerType, this);
}
LeaderboardEntriesRetrieve::~LeaderboardEntriesRetrieve() {
    qv_Gog_UnregisterListener(kListenerType, this);
    if (s_instance == this) s_instance = nullptr;
}

// The counts are converted to unsigned, so they must not be negative: -1 would ask for 4294967295
// entries.
bool LeaderboardEntriesRetrieve::GetLocal(const char* name, int countBefore, int countAfter, Completion completion,
                                          void* context) {
    const bool called = Request(name, completion, context, [&](galaxy::api::IStats& stats, const char* board) {
        stats.RequestLeaderboardEntriesAroundUser(board, static_cast<std::uint32_t>(countBefore),
                                                  static_cast<std::uint32_t>(countAfter), 0);
    });
    qv_Gog_Trace("LeaderboardEntriesRetrieve::GetLocal( %s, %d, %d ) - %s\n", name ? name : "", countBefore, countAfter,
                 Said(called));
    return called;
}

// Both ends of the range are converted to unsigned as well; DownloadRange clamps them before it
// calls this.
bool LeaderboardEntriesRetrieve::GetGlobal(const char* name, int rangeStart, int rangeEnd, Completion completion,
                                           void* context) {
    const bool called = Request(name, completion, context, [&](galaxy::api::IStats& stats, const char* board) {
        stats.RequestLeaderboardEntriesGlobal(board, static_cast<std::uint32_t>(rangeStart), static_cast<std::uint32_t>(rangeEnd));
    });
    qv_Gog_Trace("LeaderboardEntriesRetrieve::GetGlobal( %s, %d, %d ) - %s\n", name ? name : "", rangeStart, rangeEnd,
                 Said(called));
    return called;
}

bool LeaderboardEntriesRetrieve::GetFriends(const char* name, Completion completion, void* context) {
    // The friends' ids, the count asked again before each one; an error ends the collection early.
    std::vector<galaxy::api::GalaxyID> ids;
    if (galaxy::api::IFriends* friends = qv_Gog_GetFriends()) {
        for (std::uint32_t index = 0;; ++index) {
            // Set only after an id has been stored, so reaching the count and failing inside the
            // guard both leave it false and end the loop.
            bool more = false;
            qv_Gog_Guarded(0, [&] {
                if (index < friends->GetFriendCount()) {
                    ids.push_back(friends->GetFriendByIndex(index));
                    more = true;
                }
                return 0;
            });
            if (!more) break;
        }
    }
    // Request runs the lambda before it returns, so capturing the local ids by reference is enough
    // for the call. With no friends collected the request still goes out, with a count of 0.
    const bool called = Request(name, completion, context, [&](galaxy::api::IStats& stats, const char* board) {
        stats.RequestLeaderboardEntriesForUsers(board, ids.data(), static_cast<std::uint32_t>(ids.size()));
    });
    qv_Gog_Trace("LeaderboardEntriesRetrieve::GetFriends( %s ) - %s\n", name ? name : "", Said(called));
    return called;
}

void LeaderboardEntriesRetrieve::OnLeaderboardEntriesRetrieveSuccess(const char* name, std::uint32_t entryCount) {
    qv_Gog_Trace("LeaderboardEntriesRetrieve::OnLeaderboardEntriesRetrieveSuccess( %s, %d )\n", name ? name : "",
                 static_cast<int>(entryCount));
    Complete(true, name, entryCount);
}

void LeaderboardEntriesRetrieve::OnLeaderboardEntriesRetrieveFailure(const char* name, int reason) {
    qv_Gog_Trace("LeaderboardRetrieve::OnLeaderboardEntriesRetrieveFailure( %s, %d )\n", name ? name : "", reason);
    // A failure is reported with a count of 0, so the service callbacks have no entries to read.
    Complete(false, name, 0);
}

LeaderboardSetScore::LeaderboardSetScore() {
    s_instance = this;
    qv_Gog_RegisterListener(kListenerType, this);
}
LeaderboardSetScore::~LeaderboardSetScore() {
    qv_Gog_UnregisterListener(kListenerType, this);
    if (s_instance == this) s_instance = nullptr;
}

bool LeaderboardSetScore::Set(const char* name, std::int32_t score, bool forceUpdate, Completion completion, void* context) {
    const bool called = Request(name, completion, context, [&](galaxy::api::IStats& stats, const char* board) {
        stats.SetLeaderboardScore(board, score, forceUpdate);
    });
    qv_Gog_Trace("LeaderboardSetScore::Set( %s, %d, %s ) - %s\n", name ? name : "", score, forceUpdate ? "FORCED" : "UNFORCED",
                 Said(called));
    return called;
}

bool LeaderboardSetScore::SetWithDetails(const char* name, std::int32_t score, const void* details, std::uint32_t detailsSize,
                                         bool forceUpdate, Completion completion, void* context) {
    const bool called = Request(name, completion, context, [&](galaxy::api::IStats& stats, const char* board) {
        stats.SetLeaderboardScoreWithDetails(board, score, details, detailsSize, forceUpdate);
    });
    qv_Gog_Trace("LeaderboardSetScore::SetWithDetails( %s, %d, %d, %s ) - %s\n", name ? name : "", score,
                 static_cast<int>(detailsSize), forceUpdate ? "FORCED" : "UNFORCED", Said(called));
    return called;
}

void LeaderboardSetScore::OnLeaderboardScoreUpdateSuccess(const char* name, std::int32_t score, std::uint32_t oldRank,
                                                          std::uint32_t newRank) {
    qv_Gog_Trace("LeaderboardSetScore::OnLeaderboardScoreUpdateSuccess( %s, %d, %d => %d )\n", name ? name : "", score,
                 static_cast<int>(oldRank), static_cast<int>(newRank));
    Complete(true, name, score, oldRank, newRank);
}

void LeaderboardSetScore::OnLeaderboardScoreUpdateFailure(const char* name, std::int32_t score, int reason) {
    qv_Gog_Trace("LeaderboardSetScore::OnLeaderboardScoreUpdateFailure( %s, %d, %d )\n", name ? name : "", score, reason);
    // The score and both ranks go to the completion as 0 on failure; the refused score appears
    // only in the trace.
    Complete(false, name, 0, 0, 0);
}

void qv_Gog_CreateLeaderboardListeners() {
    // Kept to the end of the process: the SDK holds them.
    if (!LeaderboardsRefresh::Get()) new LeaderboardsRefresh;
    // Each constructor publishes its object through Get(), so the result of new need not be
    // stored, and a repeated call creates nothing.
    if (!LeaderboardEntriesRetrieve::Get()) new LeaderboardEntriesRetrieve;
    if (!LeaderboardSetScore::Get()) new LeaderboardSetScore;
}

// ---- The service ------------------------------------------------------------------------------------------

CGogLeaderboardService::~CGogLeaderboardService() {
    // The static callbacks cast their context back to this object, so a late SDK answer would
    // otherwise reach a destroyed service. Forget drops only the completion: the request stays
    // pending, and the listener refuses others of its kind until the SDK answers.
    if (LeaderboardsRefresh* refresh = LeaderboardsRefresh::Get()) refresh->Forget(this);
    if (LeaderboardEntriesRetrieve* entries = LeaderboardEntriesRetrieve::Get()) entries->Forget(this);
    if (LeaderboardSetScore* setter = LeaderboardSetScore::Get()) setter->Forget(this);
}

int CGogLeaderboardService::Initialise() {
    // Registered boards are kept. With the name empty, SubmitScore answers kLeaderboardNotFound
    // and the ranked player count is -1 until SetActiveBoard succeeds.
    m_entries.clear();
    m_boardName.clear();
    m_playerInfoBoardName.clear();
    return LeaderboardService::Initialise();
}

void CGogLeaderboardService::AddOrCreateBoard(const std::string& name, int id, int sortMethod, int displayType) {
    const std::string platformName = "gogldbd_" + name;
    // try_emplace leaves an existing entry alone, so an id registered twice keeps its first name.
    // The Board stores the sort and display values as given, before the fallback below.
    m_boards.try_emplace(static_cast<std::uint32_t>(id), Board{id, platformName, sortMethod, displayType});
    // Values outside the accepted ranges fall back to 0 before the cast: a sort method of 5 or a
    // display type of 4 is sent as 0.
    const auto sort = static_cast<galaxy::api::LeaderboardSortMethod>(sortMethod == 1 || sortMethod == 2 ? sortMethod : 0);
    const auto display =
        static_cast<galaxy::api::LeaderboardDisplayType>(displayType >= 1 && displayType <= 3 ? displayType : 0);
    qv_Gog_Guarded(0, [&] {
        if (galaxy::api::IStats* stats = qv_Gog_GetStats())
            stats->FindOrCreateLeaderboard(platformName.c_str(), platformName.c_str(), sort, display);
        return 0;
    });
    qv_Gog_Trace("LeaderboardCreate( %s %d %d )\n", platformName.c_str(), sortMethod, displayType);
}

int CGogLeaderboardService::SetActiveBoard(int id, int) {
    auto found = m_boards.find(static_cast<std::uint32_t>(id));
    if (found == m_boards.end()) return kLeaderboardNotFound;
    LeaderboardsRefresh* refresh = LeaderboardsRefresh::Get();
    // Nothing is changed until the refresh has been accepted, so a refused selection leaves the
    // previous board, its name and its status in place. An unknown id and a refused refresh give
    // the same result code.
    if (!refresh || !refresh->Refresh(&OnBoardRefreshed, this)) return kLeaderboardNotFound;
    m_boardStatus = kLeaderboardInitializing;
    m_boardName = found->second.platformName;
    m_activeBoard = id;
    return kLeaderboardOk;
}

void CGogLeaderboardService::OnBoardRefreshed(bool success, void* context) {
    auto* self = static_cast<CGogLeaderboardService*>(context);
    // This runs inside the refresh listener's Complete, while its slot is still taken. The
    // download goes through the entries listener, so it is not refused on that account.
    if (success) self->DownloadRange(self->m_firstEntry, self->m_downloadingEntries);
    else self->m_boardStatus = kLeaderboardBillyNoMates;
}

int CGogLeaderboardService::DownloadRange(int first, int last) {
    LeaderboardEntriesRetrieve* entries = LeaderboardEntriesRetrieve::Get();
    bool called = false;
    if (entries && (m_filter == kLeaderboardFilterOverall || m_filter == kLeaderboardFilterFriends)) {
        // The friends' filter is served as a global range too.
        if (first < 0) first = 0;
        // Together with the clamp of first, this gives the unsigned casts in GetGlobal an ordered
        // range without negatives: -5 to -1 becomes 0 to 0.
        last = std::max(first, last);
        called = entries->GetGlobal(m_boardName.c_str(), first, last, &OnEntries, this);
    } else if (entries && m_filter == kLeaderboardFilterMe) {
        // This filter ignores first and last and centres the window on the user. The half is
        // truncated, so 25 entries ask for 12 before and 12 after.
        const int n = static_cast<int>(static_cast<float>(m_downloadingEntries) * 0.5f);
        called = entries->GetLocal(m_boardName.c_str(), n, n, &OnEntries, this);
    }
    // Reached for an unknown filter, a missing listener or a refused request. No completion will
    // follow, so the status must leave the busy values here or IsBoardBusy would stay true.
    if (!called) {
        m_boardStatus = kLeaderboardBillyNoMates;
        return kLeaderboardOnlyOnce;
    }
    m_boardStatus = kLeaderboardScrolling;
    return kLeaderboardOk;
}

LeaderboardEntry CGogLeaderboardService::ReadEntry(std::uint32_t index, bool retryEmptyName, bool& mine) {
    LeaderboardEntry entry;
    mine = false;
    galaxy::api::IStats* stats = qv_Gog_GetStats();
    if (!stats) return entry;
    std::uint32_t rank = 0;
    std::int32_t score = 0;
    galaxy::api::GalaxyID user = 0;
    // The buffer is sized from SetDetailsCount, with a negative count taken as 0. Three details
    // give a capacity of 12 bytes in the call below.
    std::vector<std::int32_t> details(static_cast<std::size_t>(std::max(m_detailsPerEntry, 0)));
    std::uint32_t detailBytes = 0;
    const bool read = qv_Gog_Guarded(false, [&] {
        if (m_detailsPerEntry > 0) {
            stats->GetRequestedLeaderboardEntryWithDetails(index, rank, score, details.data(),
                                                           static_cast<std::uint32_t>(details.size() * 4), detailBytes, user);
        } else {
            stats->GetRequestedLeaderboardEntry(index, rank, score, user);
        }
        return true;
    });
    // A failed read returns a default entry with mine false; OnEntries still adds it, so the list
    // keeps one element for each index.
    if (!read) return entry;
    std::string name;
    galaxy::api::IFriends* friends = qv_Gog_GetFriends();
    // With retryEmptyName the name is asked for up to four times in a row, without waiting, and
    // the first non-empty answer ends the loop. A name that stays empty does not make the entry
    // invalid.
    for (int attempt = 0; friends && attempt < (retryEmptyName ? 4 : 1) && name.empty(); ++attempt) {
        name = qv_Gog_Guarded(std::string(), [&] {
            const char* text = friends->GetFriendPersonaName(user);
            return std::string(text ? text : "");
        });
    }
    entry.rank = rank;
    entry.name = qv_UTF8ToWString(name.c_str());
    entry.score = score;
    entry.valid = 1;
    // detailBytes is what the SDK reports for this entry: 8 bytes yield the pairs (0, details[0])
    // and (1, details[1]). It stays 0 when no details were asked for, so the loop is skipped.
    for (std::uint32_t j = 0; j < detailBytes / 4; ++j) entry.details.emplace_back(static_cast<std::int32_t>(j), details[j]);
    entry.userId = static_cast<std::uint32_t>(user);
    // The comparison uses the full id, not the 32-bit value stored in the entry. The test against
    // 0 keeps an entry without a user from matching when the local user id is 0 too.
    mine = user != 0 && user == qv_Gog_GetUserId();
    return entry;
}

void CGogLeaderboardService::OnEntries(bool, const char*, std::uint32_t count, void* context) {
    auto* self = static_cast<CGogLeaderboardService*>(context);
    self->m_entries.clear();
    // Indexes refer to the SDK's last request, so the entries are read here, while the listener
    // still counts that request as pending and refuses another that could replace the results.
    for (std::uint32_t index = 0; index < count; ++index) {
        bool mine = false;
        LeaderboardEntry entry = self->ReadEntry(index, false, mine);
        // The copy must come before the push_back, which moves the entry's contents away.
        if (mine) self->m_myRow = entry;
        self->m_entries.push_back(std::move(entry));
    }
    self->m_boardStatus = count == 0 ? kLeaderboardBillyNoMates : kLeaderboardStable;
}

int CGogLeaderboardService::RequestPlayerInfo(int id) {
    auto found = m_boards.find(static_cast<std::uint32_t>(id));
    LeaderboardsRefresh* refresh = LeaderboardsRefresh::Get();
    // Board selection uses the same refresh listener, so this is refused while a selection's
    // refresh is still pending. A refusal also clears the board and status of an earlier
    // player-info request.
    if (found != m_boards.end() && refresh && refresh->Refresh(&OnPlayerInfoRefreshed, this)) {
        m_playerInfoBoard = id;
        m_playerInfoBoardName = found->second.platformName;
        m_playerInfoStatus = kLeaderboardInitializing;
        return kLeaderboardOk;
    }
    RefusePlayerInfo();
    return kLeaderboardOnlyOnce;
}

void CGogLeaderboardService::RefusePlayerInfo() {
    m_playerInfoBoard = -1;
    m_playerInfoBoardName.clear();
    m_playerInfoStatus = kLeaderboardEmpty;
}

void CGogLeaderboardService::OnPlayerInfoRefreshed(bool success, void* context) {
    auto* self = static_cast<CGogLeaderboardService*>(context);
    LeaderboardEntriesRetrieve* entries = LeaderboardEntriesRetrieve::Get();
    if (success && !self->m_playerInfoBoardName.empty() && entries &&
        entries->GetLocal(self->m_playerInfoBoardName.c_str(), 0, 0, &OnMyRow, self)) {
        self->m_playerInfoStatus = kLeaderboardScrolling;
        return;
    }
    self->RefusePlayerInfo();
}

void CGogLeaderboardService::OnMyRow(bool, const char*, std::uint32_t count, void* context) {
    auto* self = static_cast<CGogLeaderboardService*>(context);
    for (std::uint32_t index = 0; index < count; ++index) {
        bool mine = false;
        // Names are retried here because few entries are read; OnEntries, which may read a long
        // list, asks once for each.
        LeaderboardEntry entry = self->ReadEntry(index, true, mine);
        if (mine) self->m_myRow = entry;
    }
    self->m_playerInfoStatus = kLeaderboardStable;
    self->m_myRow.valid = 1;
}

int CGogLeaderboardService::SubmitScore(int method, std::int64_t score, const std::int32_t* details, int detailCount) {
    QV_ASSERT_MSG(detailCount >= 0 && (detailCount == 0 || details), "a score's details come with their count");
    if (m_boardName.empty()) return kLeaderboardNotFound;
    // While a submission with details is unanswered, every other one is refused, with or without
    // details, because m_pendingDetails still belongs to that request.
    if (m_hasPendingDetails) return kLeaderboardOnlyOnce;
    const bool force = method == kScoreUploadForceUpdate;
    // The platform score has 32 bits, so only the low half is sent: 4294967301 goes out as 5.
    const auto sent = static_cast<std::int32_t>(static_cast<std::uint32_t>(score));
    LeaderboardSetScore* setter = LeaderboardSetScore::Get();
    bool called = false;
    if (setter && detailCount > 0 && details) {
        // The details are copied so that the caller's array may go away on return; the copy is
        // held until OnScore. The size is passed in bytes, so three details are sent as 12.
        m_pendingDetails.assign(details, details + detailCount);
        m_hasPendingDetails = true;
        called = setter->SetWithDetails(m_boardName.c_str(), sent, m_pendingDetails.data(),
                                        static_cast<std::uint32_t>(detailCount) * 4, force, &OnScore, this);
        // A request that did not go out gets no completion: its copy is released now, or every later
        // submission with details would be refused for the rest of the run.
        if (!called) {
            m_pendingDetails.clear();
            m_hasPendingDetails = false;
        }
    } else if (setter) {
        called = setter->Set(m_boardName.c_str(), sent, force, &OnScore, this);
    }
    if (!called) return kLeaderboardOnlyOnce;
    m_posting = true;
    return kLeaderboardOk;
}

void CGogLeaderboardService::OnScore(bool, const char*, std::int32_t, std::uint32_t, std::uint32_t, void* context) {
    auto* self = static_cast<CGogLeaderboardService*>(context);
    // Success and failure both end the posting state and release the details, which lets
    // SubmitScore accept the next score.
    self->m_posting = false;
    self->m_pendingDetails.clear();
    self->m_hasPendingDetails = false;
}

int CGogLeaderboardService::GetTotalNumberOfRankedPlayers() {
    // -1 means that no board is selected, while 0 is also the answer when there is no stats
    // interface or the guarded call fails.
    if (m_boardName.empty()) return -1;
    galaxy::api::IStats* stats = qv_Gog_GetStats();
    if (!stats) return 0;
    return qv_Gog_Guarded(0, [&] { return static_cast<int>(stats->GetLeaderboardEntryCount(m_boardName.c_str())); });
}

void CGogLeaderboardService::ResetMyRow() {
    m_myRow.rank = 0;
    m_myRow.name.clear();
    m_myRow.score = 0;
    // The row counts as not valid until OnEntries or OnMyRow sets it again.
    m_myRow.valid = 0;
    m_myRow.userId = 0;
}

}  // namespace QV::PlatformDependentServices
