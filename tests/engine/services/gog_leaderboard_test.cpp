// The leaderboard service: the download window, the selection and my row, on the local platform client's
// boards. The cases that sign in run in a child process each (the session lives to its process's end).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/services/qv_GogLeaderboardService.h"
#include "engine/services/qv_GogSession.h"
#include "engine/system/diag/qv_ServicesLog.h"
#include "platform/galaxy/qvGalaxy_Control.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace gog_leaderboard_test {

using namespace QV::PlatformDependentServices;

// The base alone: a board of 100 ranked players whose download requests are recorded.
class WindowService final : public LeaderboardService {
public:
    WindowService() : LeaderboardService(nullptr, QV::CDataObject()) {}
    // The window is pulled back from this total: around rank 98 with ten per page the start is 100
    // - 10 = 90 instead of 93. Changing the 100 breaks the third case of the window table.
    int GetTotalNumberOfRankedPlayers() override { return 100; }
    void SetFirstEntry(int n) override { first = n; }
    int DownloadRange(int from, int to) override {
        range = {from, to};
        return 0;
    }
    int first = 0;
    // Starts as {0, 0}, which matches no expected window in the table, so a DownloadAround that
    // never reached DownloadRange would fail the comparison.
    std::pair<int, int> range;
};

TEST(LeaderboardWindow, CentresOnTheRank) {
    struct Case {
        int perPage, rank, from, to;
    };
    // Half a page is taken on each side of the rank: 50 with ten per page gives 45 to 55. Near the
    // top the end is raised to a full page (3 gives 8, raised to 10) while the start may go
    // negative. Near the bottom the start moves back and the end may pass the total (103 of 100).
    // A page of one entry still reaches one entry each way.
    for (const Case& c : {Case{10, 3, -2, 10}, Case{10, 50, 45, 55}, Case{10, 98, 90, 103}, Case{10, 0, -5, 10},
                          Case{1, 0, -1, 1}}) {
        WindowService service;
        service.SetEntriesPerPage(c.perPage);
        service.DownloadAround(c.rank);
        EXPECT_EQ(service.range, std::make_pair(c.from, c.to)) << c.perPage << " around " << c.rank;
        // The first entry is told the same unclamped start as the range, so it can be negative
        // here. The clamp at 0 shows up later, in the range that CGogLeaderboardService asks the
        // platform for.
        EXPECT_EQ(service.first, c.from);
    }
}

// WindowService overrides neither question, so both answers are the base's own.
TEST(LeaderboardWindow, TheBaseIsNeverBusyNorPosting) {
    WindowService service;
    EXPECT_FALSE(service.IsBusy());
    EXPECT_FALSE(service.IsPostingScore());
}

// The sink is a plain function pointer with no context argument, so the lines have to live in
// static storage. A child gets its own copy at the fork: what it traces is visible to the checks
// in that child and not to the test process.
std::vector<std::string>& Trace() {
    static std::vector<std::string> lines;
    return lines;
}
void Sink(const char* line) { Trace().push_back(line); }
// Compares whole lines, so an expected text must include the trailing newline. Nothing tells when
// a line was traced, so a check is met by a match from any earlier step of the same child.
bool Traced(const std::string& line) { return std::find(Trace().begin(), Trace().end(), line) != Trace().end(); }

class GogLeaderboards : public ::testing::Test {
protected:
    // Runs in the test process before the body forks, so the child inherits the environment, the
    // board files, the sink and the emptied trace. Settings made here after the fork would not
    // reach it.
    void SetUp() override {
        setenv("QV_GALAXY_HOME", home.Path().c_str(), 1);
        setenv("QV_GALAXY_USER", "ann", 1);
        unsetenv("QV_GALAXY_SIGNIN");
        // A board of 20 other players (scores 2000 down to 100) and ann with 1050, at rank 11.
        std::filesystem::create_directories(home / "leaderboards");
        // The file name is the board's name with "gogldbd_" in front, which is how the service's
        // "race1" finds it. The stream is flushed when it goes out of scope at the end of SetUp,
        // and so before a child can read the file.
        std::ofstream board(home / "leaderboards/gogldbd_race1.txt");
        board << "board 2 1\n";
        // Scores fall by 100 per player: k = 10 gives 1100 and k = 11 gives 1000. Ann's 1050 lies
        // between them, which puts her at rank 11 and p11 at rank 12.
        for (int k = 1; k <= 20; ++k)
            board << "entry " << qvGalaxy_IdForName("p" + std::to_string(k)) << ' ' << (2100 - 100 * k) << " - p" << k << '\n';
        // The eight bytes in hex are the details, two 32-bit values with the lowest byte first: 7
        // and 9. AWindowAndMyRow reads them back as the pairs (0, 7) and (1, 9).
        board << "entry " << qvGalaxy_IdForName("ann") << " 1050 0700000009000000 ann\n";
        std::ofstream(home / "leaderboards/gogldbd_empty.txt") << "board 2 1\n";
        qv_Services_SetTraceSink(&Sink);
        Trace().clear();
    }
    void TearDown() override { qv_Services_SetTraceSink(nullptr); }

    // Signs in (the definitions refresh that sign-in asks for has finished too) and sets up the service
    // with its boards.
    static void Start(CGogLeaderboardService& service) {
        // Must run in a child. The checks are QV_CHILD_CHECK because a gtest expectation that
        // failed there would change only the child's copy of the test results.
        QV_CHILD_CHECK(qv_Gog_StartSession() == 0);
        qv_Gog_ProcessData();
        qv_Gog_ProcessData();
        service.Initialise();
        // The last two arguments are the pair in the file's "board 2 1" header, and the id 1 is
        // what the tests select the board by.
        service.AddOrCreateBoard("race1", 1, 2, 1);
        service.AddOrCreateBoard("empty", 2, 2, 1);
    }
    // Pumps the platform until the board and the player info settle.
    static void Settle(CGogLeaderboardService& service) {
        // A refresh and a download take one pump each, so eight rounds leave room for a second
        // selection or a player-info request. The count is fixed, not tied to a status: a request
        // that gets stuck fails the next check and does not loop for ever. Events are pumped
        // before Update so that the service reacts to them in the same round.
        for (int i = 0; i < 8; ++i) {
            qv_Gog_ProcessData();
            service.Update();
        }
    }

    qv_test::TempFolder home{"qv_gog_boards"};
};

// Registering id 1 again with other settings adds nothing, so race1, empty and race9 make three.
// An unknown id is refused without touching the status. The pumps are done by hand to see each
// step: the refresh takes the board from Initializing to Scrolling, the download to Stable.
TEST_F(GogLeaderboards, BoardsRegisterUnderThePlatformsName) {
    QV_RUN_IN_CHILD({
        CGogLeaderboardService service(nullptr, QV::CDataObject());
        Start(service);
        service.AddOrCreateBoard("race1", 1, 1, 3);
        service.AddOrCreateBoard("race9", 9, 2, 1);
        QV_CHILD_CHECK(service.GetBoardCount() == 3);
        QV_CHILD_CHECK(Traced("LeaderboardCreate( gogldbd_race9 2 1 )\n"));
        std::ifstream made(home / "leaderboards/gogldbd_race9.txt");
        std::string header;
        std::getline(made, header);
        QV_CHILD_CHECK(header == "board 2 1") << header;
        QV_CHILD_CHECK(service.SetActiveBoard(7, 0) == kLeaderboardNotFound && service.GetBoardStatus() == kLeaderboardContinue);
        QV_CHILD_CHECK(service.SetActiveBoard(1, 0) == kLeaderboardOk && service.GetBoardStatus() == kLeaderboardInitializing);
        std::string name;
        service.GetBoardName(name);
        QV_CHILD_CHECK(name == "gogldbd_race1") << "the first registration of an id stays";
        qv_Gog_ProcessData();
        QV_CHILD_CHECK(service.GetBoardStatus() == kLeaderboardScrolling);
        qv_Gog_ProcessData();
        QV_CHILD_CHECK(service.GetBoardStatus() == kLeaderboardStable);
    });
}

// Entries count from 0 and ranks from 1, so entries 0 to 10 are eleven rows and end on ann's rank
// 11. Asking for 15 details still gives two, as many as her record holds. The second window runs
// from rank 10 to 21 and so contains her, which is what fills the row again after the reset.
TEST_F(GogLeaderboards, AWindowAndMyRow) {
    QV_RUN_IN_CHILD({
        CGogLeaderboardService service(nullptr, QV::CDataObject());
        Start(service);
        service.SetDetailsCount(15);
        service.RequestMyRowAgain();
        service.SelectBoard(1, kLeaderboardFilterOverall, false);
        Settle(service);
        QV_CHILD_CHECK(service.GetStatus() == kLeaderboardStable && service.GetTotalRanked() == 21);
        // The first window asks for entries 0 to 10.
        QV_CHILD_CHECK(service.GetEntryCount() == 11 && service.GetEntries()[0].rank == 1 && service.GetEntries()[0].name == u"p1");
        // My row came from the player-info request.
        LeaderboardEntry mine;
        service.CopyMyRow(mine);
        QV_CHILD_CHECK(mine.rank == 11 && mine.score == 1050 && mine.valid == 1 && mine.name == u"ann");
        QV_CHILD_CHECK(mine.details.size() == 2 && mine.details[0] == std::make_pair(0, 7) && mine.details[1] == std::make_pair(1, 9));
        QV_CHILD_CHECK(service.HaveWeGotMyRank());
        CPlatformIndependentLeaderboardRow* row = service.GetMyRow();
        QV_CHILD_CHECK(row->GetRank() == 11 && row->GetDetails().has_value() && !row->GetUserIdText().has_value());

        // A window holding the user refreshes my row without a request.
        service.ResetMyRow();
        service.DownloadAround(15);
        Settle(service);
        service.CopyMyRow(mine);
        QV_CHILD_CHECK(mine.rank == 11) << mine.rank;
        QV_CHILD_CHECK(service.GetEntries().front().rank == 10 && service.GetEntries().back().rank == 21)
            << service.GetEntries().front().rank << ".." << service.GetEntries().back().rank;
    });
}

// The friends selection has to come first. An overall selection of race1 asks for the same entries
// 0 to 10, and its trace line would satisfy the friends check by itself.
TEST_F(GogLeaderboards, FiltersAndTheEmptyBoard) {
    QV_RUN_IN_CHILD({
        CGogLeaderboardService service(nullptr, QV::CDataObject());
        Start(service);
        service.SelectBoard(1, kLeaderboardFilterFriends, false);
        Settle(service);
        QV_CHILD_CHECK(Traced("LeaderboardEntriesRetrieve::GetGlobal( gogldbd_race1, 0, 10 ) - CALLED\n"))
            << "friends: a global range, clamped at 0";
        service.SelectBoard(1, kLeaderboardFilterMe, false);
        Settle(service);
        QV_CHILD_CHECK(Traced("LeaderboardEntriesRetrieve::GetLocal( gogldbd_race1, 5, 5 ) - CALLED\n")) << "me: half a page each way";
        service.SelectBoard(2, kLeaderboardFilterOverall, false);
        Settle(service);
        QV_CHILD_CHECK(service.GetStatus() == kLeaderboardBillyNoMates && service.GetSummaryCode() == 3);
        QV_CHILD_CHECK(service.GetEntries().empty());
    });
}

// No pump runs between the two selections, so board 2 is still initializing and board 1 is merely
// noted as requested. Settle finishes board 2 and then carries out the noted selection. The last
// checks read the flags straight after the call, before any answer could change them.
TEST_F(GogLeaderboards, ASelectionWhileBusyWaitsForTheBoardToSettle) {
    QV_RUN_IN_CHILD({
        CGogLeaderboardService service(nullptr, QV::CDataObject());
        Start(service);
        service.SelectBoard(2, kLeaderboardFilterOverall, false);
        QV_CHILD_CHECK(service.GetBoardStatus() == kLeaderboardInitializing);
        service.SelectBoard(1, kLeaderboardFilterOverall, false);  // recorded only
        QV_CHILD_CHECK(service.GetActiveBoardId() == 2 && service.GetRequestedBoardId() == 1);
        Settle(service);
        QV_CHILD_CHECK(service.GetActiveBoardId() == 1 && service.GetStatus() == kLeaderboardStable);

        // Only the filter changes: my row is wanted again, the rank stays known.
        QV_CHILD_CHECK(service.HasMyRank());
        service.SelectBoard(1, kLeaderboardFilterFriends, true);
        QV_CHILD_CHECK(service.NeedsMyRow() && service.HasMyRank());
    });
}

// Player info needs the refresh listener first and the entries listener next. Selecting a board
// holds the first, so the request is refused at once and its status stays empty. Later its refresh
// starts, but DownloadAround takes the entries listener before that refresh is answered, and the
// status drops back to empty instead of staying at initializing. One pump at a time keeps these
// moments apart.
TEST_F(GogLeaderboards, PlayerInfoRefusedWhileADownloadHoldsTheEntriesListener) {
    QV_RUN_IN_CHILD({
        CGogLeaderboardService service(nullptr, QV::CDataObject());
        Start(service);
        QV_CHILD_CHECK(service.SetActiveBoard(1, 0) == kLeaderboardOk);
        QV_CHILD_CHECK(service.RequestPlayerInfo(1) == kLeaderboardOnlyOnce) << "the refresh listener is taken";
        QV_CHILD_CHECK(service.GetPlayerInfoStatus() == kLeaderboardEmpty);
        qv_Gog_ProcessData();  // refresh done: the download goes out
        qv_Gog_ProcessData();  // the download arrives
        QV_CHILD_CHECK(service.GetBoardStatus() == kLeaderboardStable);
        QV_CHILD_CHECK(service.RequestPlayerInfo(1) == kLeaderboardOk && service.GetPlayerInfoStatus() == kLeaderboardInitializing);
        QV_CHILD_CHECK(service.DownloadAround(0) == service.GetStatus() && service.GetBoardStatus() == kLeaderboardScrolling);
        qv_Gog_ProcessData();  // the player info's refresh is done while the download holds the entries listener
        QV_CHILD_CHECK(service.GetPlayerInfoStatus() == kLeaderboardEmpty) << service.GetPlayerInfoStatus();
    });
}

// The forced 50 replaces 1050 and falls below p20's 100, hence 11 => 21; the 8 in the trace is two
// details of four bytes. The score goes out while the board is still initializing, so posting does
// not wait for the board. The armed throw covers one call: the first submission of 3000 is refused
// and the same one then succeeds.
TEST_F(GogLeaderboards, ScoresAndTheirDetails) {
    QV_RUN_IN_CHILD({
        CGogLeaderboardService service(nullptr, QV::CDataObject());
        Start(service);
        const std::int32_t details[2] = {7, 9};
        QV_CHILD_CHECK(service.SubmitScore(kScoreUploadForceUpdate, 100, details, 2) == kLeaderboardNotFound) << "no board";
        service.SetActiveBoard(1, 0);
        QV_CHILD_CHECK(service.SubmitScore(kScoreUploadForceUpdate, 50, details, 2) == kLeaderboardOk);
        QV_CHILD_CHECK(service.IsPostingScore() && service.HasPendingDetails());
        QV_CHILD_CHECK(service.SubmitScore(kScoreUploadPreserveBest, 5000, details, 2) == kLeaderboardOnlyOnce);
        QV_CHILD_CHECK(Traced("LeaderboardSetScore::SetWithDetails( gogldbd_race1, 50, 8, FORCED ) - CALLED\n"));
        Settle(service);
        QV_CHILD_CHECK(!service.IsPostingScore() && !service.HasPendingDetails()) << "the completion released the copy";
        QV_CHILD_CHECK(Traced("LeaderboardSetScore::OnLeaderboardScoreUpdateSuccess( gogldbd_race1, 50, 11 => 21 )\n"));

        // A request that does not go out keeps nothing pending.
        qvGalaxy_ThrowOnCall("SetLeaderboardScoreWithDetails", qvGalaxyThrow::kError, 1);
        QV_CHILD_CHECK(service.SubmitScore(kScoreUploadNone, 3000, details, 2) == kLeaderboardOnlyOnce);
        QV_CHILD_CHECK(!service.HasPendingDetails());
        QV_CHILD_CHECK(service.SubmitScore(kScoreUploadNone, 3000, details, 2) == kLeaderboardOk);
    });
}

}  // namespace gog_leaderboard_test
