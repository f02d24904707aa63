// CLuaLeaderboard: the scripts' leaderboards, the global "leaderboard" (class "CLuaLeaderboard") of the
// menus' Lua state, with the constant tables "leaderboard_filters", "leaderboard_status" and
// "score_upload_method".
//
// Every method asks the services provider for its leaderboard service on each call and turns its answers
// into Lua values; without a service every getter answers its default and every request does nothing. The
// object keeps no leaderboard data: the boards, the window, the rows and the player's own entry are the
// service's, advanced by its own update.
//
// A row reaches Lua as a table: [1] the data table {rank, score, details, uid} when the row is valid, then
// "name" and the name when it has one; an invalid row is an empty table.
//
// Threads: the methods run under the menus' Lua state lock, on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/scripting/binding/qv_LuaClass.h"

class IGameApplication;

// A leaderboard row as the index getters read it.
struct LeaderboardRowData {
    std::int64_t Rank = 0;  // 0: no row
    std::u16string Name;
    std::int64_t Score = 0;
};

// The row at a 1-based index: as the game has always answered, an empty row whatever the index.
LeaderboardRowData Leaderboard_GetRow(int index);
// Submits a score to the active board through the platform's leaderboard service: nothing when the
// application's data are modified or it runs in mod mode, or without a service; the answer is not used.
void Leaderboard_SubmitScore(IGameApplication* application, std::int32_t score, int reserved, int method,
                             const std::int32_t* details, int detailCount);

class CLuaLeaderboard : public QV::CLuaClass<CLuaLeaderboard> {
public:
    static constexpr const char* kLuaClassName = "CLuaLeaderboard";
    static constexpr const char* kGlobalName = "leaderboard";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CLuaLeaderboard> kLuaMethods[];
    // The platform's limit of detail values a score carries.
    static constexpr int kMaxDetails = 64;

    CLuaLeaderboard() = default;
    // "leaderboard" becomes nil in the state it was registered in (which must outlive the object).
    ~CLuaLeaderboard() override;
    CLuaLeaderboard(const CLuaLeaderboard&) = delete;
    CLuaLeaderboard& operator=(const CLuaLeaderboard&) = delete;

    // The three constant tables, as globals of the state.
    static void DefineLuaConstants(QV::ILuaStateProvider& lua);
    // The constants, the class and "leaderboard" in the menus' Lua state of the application's UI host
    // (nothing before the host has a Lua state); keeps the application.
    void Register(IGameApplication* application);
    void Register(IGameApplication* application, QV::ILuaStateProvider& lua);
    // The developer's random test submission (the front end's), handed the script's game type and race
    // kind; none set: the method does nothing.
    using TestScoreHandler = void (*)(const std::string& gameType, const std::string& raceKind);
    static void SetTestScoreHandler(TestScoreHandler handler);

    int add_or_create_leaderboard(IStack& stack);
    int set_active_board(IStack& stack);
    int get_rank(IStack& stack);
    int get_name(IStack& stack);
    int get_score(IStack& stack);
    int download_entries(IStack& stack);
    int get_row(IStack& stack);
    int get_all_rows(IStack& stack);
    int get_current_filter(IStack& stack);
    int process_row_click(IStack& stack);
    int get_my_rank(IStack& stack);
    int get_my_name(IStack& stack);
    int get_my_score(IStack& stack);
    int get_my_data(IStack& stack);
    int get_total_number_of_ranked_players(IStack& stack);
    int get_have_we_got_my_rank(IStack& stack);
    int get_board_status(IStack& stack);
    int get_player_info_status(IStack& stack);
    int get_player_info_error_code(IStack& stack);
    int setup_my_score_data_request(IStack& stack);
    int request_friends_only_information(IStack& stack);
    int get_friends_only_error_code(IStack& stack);
    int get_friends_only_status(IStack& stack);
    int get_friends_list_info(IStack& stack);
    int submit_score(IStack& stack);
    int set_number_of_downloading_entries(IStack& stack);
    int test_submit_random_score_to_leaderboard(IStack& stack);
    int get_is_posting_score(IStack& stack);
    int get_is_busy(IStack& stack);

private:
    IGameApplication* m_application = nullptr;
    QV::ILuaStateProvider* m_registeredIn = nullptr;
    // Kept for the holder; no method reads them.
    [[maybe_unused]] std::int32_t m_flag = 0;
    [[maybe_unused]] std::int32_t m_first = 20;
    [[maybe_unused]] std::int32_t m_second = 50;
};
