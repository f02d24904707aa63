/*
 * Binds the scripts' leaderboard calls to the platform's leaderboard service. Registration defines
 * the constant tables and the global object in a Lua state, after which a script call arrives with
 * its arguments on the stack. A method consumes them from the bottom, clears the stack, looks the
 * service up afresh and leaves its results for Lua. Rows take one path into Lua, through a shared
 * helper that builds their table. Score submission alone consults the application, so that
 * modified content posts nothing.
 */
#include "game/profile/CLuaLeaderboard.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/services/qv_LeaderboardService.h"
#include "engine/services/qv_ServicesProvider.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/core/content/CContent.h"

// Maps the name a script calls to the member that runs, so a new method needs an entry here as
// well as its declaration. The array is declared without a size in the header; the null pair marks
// its end and has to stay last.
const QV::LuaClassMethod<CLuaLeaderboard> CLuaLeaderboard::kLuaMethods[] = {
    {"add_or_create_leaderboard", &CLuaLeaderboard::add_or_create_leaderboard},
    {"set_active_board", &CLuaLeaderboard::set_active_board},
    {"get_rank", &CLuaLeaderboard::get_rank},
    {"get_name", &CLuaLeaderboard::get_name},
    {"get_score", &CLuaLeaderboard::get_score},
    {"download_entries", &CLuaLeaderboard::download_entries},
    {"get_row", &CLuaLeaderboard::get_row},
    {"get_all_rows", &CLuaLeaderboard::get_all_rows},
    {"get_current_filter", &CLuaLeaderboard::get_current_filter},
    {"process_row_click", &CLuaLeaderboard::process_row_click},
    {"get_my_rank", &CLuaLeaderboard::get_my_rank},
    {"get_my_name", &CLuaLeaderboard::get_my_name},
    {"get_my_score", &CLuaLeaderboard::get_my_score},
    {"get_my_data", &CLuaLeaderboard::get_my_data},
    {"get_total_number_of_ranked_players", &CLuaLeaderboard::get_total_number_of_ranked_players},
    {"get_have_we_got_my_rank", &CLuaLeaderboard::get_have_we_got_my_rank},
    {"get_board_status", &CLuaLeaderboard::get_board_status},
    {"get_player_info_status", &CLuaLeaderboard::get_player_info_status},
    {"get_player_info_error_code", &CLuaLeaderboard::get_player_info_error_code},
    {"setup_my_score_data_request", &CLuaLeaderboard::setup_my_score_data_request},
    {"request_friends_only_information", &CLuaLeaderboard::request_friends_only_information},
    {"get_friends_only_error_code", &CLuaLeaderboard::get_friends_only_error_code},
    {"get_friends_only_status", &CLuaLeaderboard::get_friends_only_status},
    {"get_friends_list_info", &CLuaLeaderboard::get_friends_list_info},
    {"submit_score", &CLuaLeaderboard::submit_score},
    {"set_number_of_downloading_entries", &CLuaLeaderboard::set_number_of_downloading_entries},
    {"test_submit_random_score_to_leaderboard", &CLuaLeaderboard::test_submit_random_score_to_leaderboard},
    {"get_is_posting_score", &CLuaLeaderboard::get_is_posting_score},
    {"get_is_busy", &CLuaLeaderboard::get_is_busy},
    {nullptr, nullptr},
};

namespace {

using QV::PlatformDependentServices::CPlatformIndependentLeaderboardRow;
using QV::PlatformDependentServices::LeaderboardEntry;
using QV::PlatformDependentServices::LeaderboardService;
using QV::PlatformDependentServices::ServicesProvider;

// One handler for the whole program rather than per object; null until SetTestScoreHandler is
// called.
CLuaLeaderboard::TestScoreHandler g_testScoreHandler = nullptr;

// Gives null both when there is no provider and when the provider has no leaderboard service to
// hand out, so callers have a single test to make. The pointer is fetched anew on each call and
// not kept.
LeaderboardService* Service() {
    ServicesProvider* provider = ServicesProvider::GetInstance();
    LeaderboardService* service = nullptr;
    if (!provider || !provider->GetLeaderboardService(&service)) return nullptr;
    return service;
}

// The cast is unchecked: it relies on the stack handed to a method really being a CLuaStack, which
// the raw Lua calls below need.
lua_State* StateOf(IStack& stack) { return static_cast<QV::CLuaStack&>(stack).getState(); }

// Reads an optional int argument.
qvS32 OptionalS32(IStack& stack, qvS32 fallback) {
    // A read removes the value from the bottom of the stack, so calls in a row take successive
    // arguments, and the fallback stands only when no argument is left.
    qvS32 value = fallback;
    if (stack.size() > 0) stack.get_qvS32(value);
    return value;
}

// Reads an optional text argument, copied before anything else can touch the state.
std::string TextArgument(IStack& stack, const char* fallback) {
    // The fallback covers a missing argument only; an argument whose read yields no text gives an
    // empty string instead.
    if (stack.size() == 0) return fallback;
    const char* text = nullptr;
    stack.get_qvText(text);
    return text ? std::string(text) : std::string();
}

// One constant table as a global.
void DefineTable(lua_State* L, const char* name, std::initializer_list<std::pair<const char*, int>> entries) {
    // lua_setfield pops the value and lua_setglobal pops the table, so the stack ends at the
    // height it started with.
    lua_newtable(L);
    for (const auto& [key, value] : entries) {
        lua_pushinteger(L, value);
        lua_setfield(L, -2, key);
    }
    lua_setglobal(L, name);
}

// A row's table: [1] the data table when the row is valid, then "name" and the name when it has one.
void PushRowTable(IStack& stack, const CPlatformIndependentLeaderboardRow* row) {
    // Leaves exactly one new table on top of the stack whatever the row holds, which callers
    // depend on when they return it or pop it.
    lua_State* L = StateOf(stack);
    lua_newtable(L);
    // The rank decides whether a row is valid. Without one the table stays empty, so its length is
    // 0 and get_all_rows adds nothing for it.
    if (!row || !row->GetRank()) return;
    int key = 1;
    lua_newtable(L);
    lua_pushinteger(L, static_cast<lua_Integer>(*row->GetRank()));
    lua_setfield(L, -2, "rank");
    if (row->GetScore()) {
        lua_pushinteger(L, static_cast<lua_Integer>(*row->GetScore()));
        lua_setfield(L, -2, "score");
    }
    if (row->GetDetails()) {
        lua_newtable(L);
        // Detail indexes count from 0 and Lua arrays from 1: detail 0 is stored at details[1].
        for (const auto& [index, value] : *row->GetDetails()) {
            lua_pushinteger(L, value);
            lua_rawseti(L, -2, index + 1);
        }
        lua_setfield(L, -2, "details");
    }
    // The last of the id's forms the row carries wins.
    bool uid = false;
    // At most one id value may stay on the stack, so each later form pops the earlier one before
    // pushing its own. A leftover would shift the -2 index under the lua_setfield that stores
    // "uid". Scripts see a number or a string, depending on the form that won.
    if (row->GetUserId()) {
        lua_pushnumber(L, static_cast<lua_Number>(*row->GetUserId()));
        uid = true;
    }
    if (row->GetUserIdNumberText()) {
        if (uid) lua_pop(L, 1);
        const std::u16string& text = *row->GetUserIdNumberText();
        // Each UTF-16 unit is cut to a char, which loses nothing for ASCII digits. Text that
        // doesn't begin with a number makes strtod give 0.
        const std::string narrow(text.begin(), text.end());
        lua_pushnumber(L, std::strtod(narrow.c_str(), nullptr));
        uid = true;
    }
    if (row->GetUserIdText()) {
        if (uid) lua_pop(L, 1);
        stack.push_widestr(*row->GetUserIdText());
        uid = true;
    }
    if (uid) lua_setfield(L, -2, "uid");
    // The data table goes to [1]. The name follows as two array elements, not as a field: for a
    // player "Ann", [2] is the string "name" and [3] is "Ann".
    lua_rawseti(L, -2, key++);
    if (row->GetName()) {
        lua_pushstring(L, "name");
        lua_rawseti(L, -2, key++);
        stack.push_widestr(*row->GetName());
        lua_rawseti(L, -2, key++);
    }
}

// Clearing first drops unread arguments, so the pushed value is the only one left; the returned 1
// tells Lua how many results to take.
int Return(IStack& stack, qvS32 value) {
    stack.clear();
    stack.push_qvS32(value);
    return 1;
}

int ReturnBool(IStack& stack, bool value) {
    stack.clear();
    stack.push_qvBool(value);
    return 1;
}

}  // namespace

LeaderboardRowData Leaderboard_GetRow(int) { return LeaderboardRowData{}; }

// The modified-content check comes before the service lookup, so such a score never reaches the
// service. With no application or no content there is nothing to check and the score goes on. The
// score is widened to 64 bits; the unnamed third parameter is ignored.
void Leaderboard_SubmitScore(IGameApplication* application, std::int32_t score, int, int method, const std::int32_t* details,
                             int detailCount) {
    CContent* content = application ? application->GetContent() : nullptr;
    if (content && (content->IsModified() || content->IsModMode())) return;
    LeaderboardService* service = Service();
    if (!service) return;
    service->SubmitScore(method, static_cast<std::int64_t>(score), details, detailCount);
}

// m_registeredIn is set only at the end of a registration, so an object that was never registered
// has no global to clear.
CLuaLeaderboard::~CLuaLeaderboard() {
    if (!m_registeredIn) return;
    QV::CStack stack(*m_registeredIn);
    stack.clearGlobal(kGlobalName);
}

void CLuaLeaderboard::DefineLuaConstants(QV::ILuaStateProvider& lua) {
    QV::CStack stack(lua);
    lua_State* L = stack.getState();
    // "overall" and "all" are two names for the same filter, 1. set_active_board passes the number
    // to the service as it is, so these values must agree with the service's own.
    DefineTable(L, "leaderboard_filters", {{"me", 0}, {"overall", 1}, {"all", 1}, {"friends", 2}});
    // The status getters return the service's numbers untranslated, so scripts compare them with
    // these names. The two error code methods switch on the same numbers, for example 6 for
    // "stable"; a change here has to be made there too.
    DefineTable(L, "leaderboard_status",
                {{"continue", -2}, {"error", -1}, {"not_signed_in", 0}, {"not_online", 1}, {"empty", 2}, {"initializing", 3},
                 {"finding_friends", 4}, {"scrolling", 5}, {"stable", 6}, {"billy_no_mates", 7}, {"initialized", 8},
                 {"canceling", 9}});
    DefineTable(L, "score_upload_method", {{"none", 0}, {"preserve_best", 1}, {"force_update", 2}});
}

// The application is kept even when the UI host or its Lua state isn't there yet. In that case no
// global is set and m_registeredIn stays as it was.
void CLuaLeaderboard::Register(IGameApplication* application) {
    m_application = application;
    CGameUI* ui = application ? application->GetGameUI() : nullptr;
    if (QV::CLua* lua = ui ? ui->GetLuaContext() : nullptr) Register(application, *lua);
}

// The state is remembered by address, for the destructor to clear the global in.
void CLuaLeaderboard::Register(IGameApplication* application, QV::ILuaStateProvider& lua) {
    m_application = application;
    DefineLuaConstants(lua);
    SetGlobal(lua, kGlobalName, this);
    m_registeredIn = &lua;
}

int CLuaLeaderboard::add_or_create_leaderboard(IStack& stack) {
    // Scripts pass the id first and the name second, while the service takes them the other way
    // round. A missing name becomes an empty string.
    qvS32 id = 0;
    stack.get_qvS32(id);
    const std::string name = TextArgument(stack, "");
    stack.clear();
    if (LeaderboardService* service = Service()) service->AddOrCreateBoard(name, id, 2, 1);
    return 0;
}

int CLuaLeaderboard::set_active_board(IStack& stack) {
    // Reads consume, so (5, 2, true) leaves one value after the two numbers and keep becomes true.
    // With (5, 2, true, 0) two values are left, and keep stays false.
    const qvS32 id = OptionalS32(stack, -1);
    const qvS32 filter = OptionalS32(stack, 0);
    bool keep = false;
    // The third argument counts only when it is the one value left.
    if (stack.size() == 1) stack.get_qvBool(keep);
    stack.clear();
    if (LeaderboardService* service = Service()) service->SelectBoard(id, filter, keep);
    return 0;
}

// These three read their row through Leaderboard_GetRow: a row without a rank answers -1.
int CLuaLeaderboard::get_rank(IStack& stack) {
    const LeaderboardRowData row = Leaderboard_GetRow(OptionalS32(stack, 0));
    return Return(stack, row.Rank != 0 ? static_cast<qvS32>(row.Rank) : -1);
}

int CLuaLeaderboard::get_name(IStack& stack) {
    const LeaderboardRowData row = Leaderboard_GetRow(OptionalS32(stack, 0));
    stack.clear();
    stack.push_widestr(row.Name);
    return 1;
}

int CLuaLeaderboard::get_score(IStack& stack) {
    const LeaderboardRowData row = Leaderboard_GetRow(OptionalS32(stack, 0));
    return Return(stack, row.Rank != 0 ? static_cast<qvS32>(row.Score) : -1);
}

int CLuaLeaderboard::download_entries(IStack& stack) {
    // The position is read as unsigned and handed on as int; without an argument it is 0.
    qvU32 centre = 0;
    if (stack.size() > 0) stack.get_qvU32(centre);
    stack.clear();
    if (LeaderboardService* service = Service()) service->DownloadAround(static_cast<int>(centre));
    return 0;
}

int CLuaLeaderboard::get_row(IStack& stack) {
    qvU32 index = 0;
    if (stack.size() > 0) stack.get_qvU32(index);
    stack.clear();
    // No row is passed, so the answer is the empty table of an invalid row for any index.
    PushRowTable(stack, nullptr);
    return 1;
}

// Builds one flat array instead of a table of tables. A named row adds three values, an unnamed
// one a single value and an invalid one none: a named row followed by an unnamed one fills keys 1
// to 4.
int CLuaLeaderboard::get_all_rows(IStack& stack) {
    stack.clear();
    lua_State* L = StateOf(stack);
    lua_newtable(L);
    LeaderboardService* service = Service();
    // The empty result table is already on the stack, so scripts get a table to walk even without
    // a service.
    if (!service) return 1;
    int key = 1;
    for (const LeaderboardEntry& entry : service->GetEntries()) {
        // The row is owned here and destroyed at the end of its turn in the loop, so PushRowTable
        // has to be finished with it by then.
        std::unique_ptr<CPlatformIndependentLeaderboardRow> row = service->CreateRow(entry);
        PushRowTable(stack, row.get());
        // The row table's values, in key order, go into the result.
        const int count = static_cast<int>(lua_objlen(L, -1));
        // With the value pushed, the row table sits at -2 and the result at -3. The key runs on
        // across rows, so no row overwrites another's values.
        for (int k = 1; k <= count; ++k) {
            lua_rawgeti(L, -1, k);
            lua_rawseti(L, -3, key++);
        }
        lua_pop(L, 1);
    }
    return 1;
}

int CLuaLeaderboard::get_current_filter(IStack& stack) {
    LeaderboardService* service = Service();
    // Without a service the answer is -1, which matches none of the "leaderboard_filters" values.
    return Return(stack, service ? service->GetFilter() : -1);
}

int CLuaLeaderboard::process_row_click(IStack& stack) {
    OptionalS32(stack, -1);
    stack.clear();
    return 0;
}

int CLuaLeaderboard::get_my_rank(IStack& stack) {
    LeaderboardService* service = Service();
    CPlatformIndependentLeaderboardRow* row = service ? service->GetMyRow() : nullptr;
    // No service, no own row and a row without a rank all answer 0, whereas get_rank answers -1
    // for a missing rank.
    return Return(stack, row && row->GetRank() ? static_cast<qvS32>(*row->GetRank()) : 0);
}

int CLuaLeaderboard::get_my_name(IStack& stack) {
    LeaderboardService* service = Service();
    CPlatformIndependentLeaderboardRow* row = service ? service->GetMyRow() : nullptr;
    stack.clear();
    stack.push_widestr(row && row->GetName() ? *row->GetName() : std::u16string());
    return 1;
}

int CLuaLeaderboard::get_my_score(IStack& stack) { return Return(stack, 0); }

int CLuaLeaderboard::get_my_data(IStack& stack) {
    LeaderboardService* service = Service();
    CPlatformIndependentLeaderboardRow* row = service ? service->GetMyRow() : nullptr;
    stack.clear();
    // A null row is allowed here and gives an empty table, so scripts test for [1] rather than for
    // nil.
    PushRowTable(stack, row);
    return 1;
}

int CLuaLeaderboard::get_total_number_of_ranked_players(IStack& stack) {
    LeaderboardService* service = Service();
    return Return(stack, service ? service->GetTotalRanked() : 0);
}

int CLuaLeaderboard::get_have_we_got_my_rank(IStack& stack) {
    LeaderboardService* service = Service();
    return ReturnBool(stack, service && service->HaveWeGotMyRank());
}

int CLuaLeaderboard::get_board_status(IStack& stack) {
    LeaderboardService* service = Service();
    return Return(stack, service ? service->GetBoardStatus() : -1);
}

int CLuaLeaderboard::get_player_info_status(IStack& stack) {
    LeaderboardService* service = Service();
    return Return(stack, service ? service->GetPlayerInfoStatus() : -1);
}

int CLuaLeaderboard::get_player_info_error_code(IStack& stack) {
    LeaderboardService* service = Service();
    if (!service) return Return(stack, 0);
    // Folds the status into a smaller set of codes: 0 and 1 (not signed in, not online) give 1, 2
    // and 7 give 3, and -1 gives 2. Other states, work in progress included, give 0:
    // "initializing", 3, is no error here.
    switch (service->GetPlayerInfoStatus()) {
        case 0:
        case 1: return Return(stack, 1);
        case 2:
        case 7: return Return(stack, 3);
        case -1: return Return(stack, 2);
        default: return Return(stack, 0);
    }
}

int CLuaLeaderboard::setup_my_score_data_request(IStack& stack) {
    stack.clear();
    if (LeaderboardService* service = Service()) service->RequestMyRowAgain();
    return 0;
}

int CLuaLeaderboard::request_friends_only_information(IStack& stack) {
    const qvS32 n = OptionalS32(stack, -1);
    stack.clear();
    if (LeaderboardService* service = Service()) service->RequestFriendsOnlyInformation(n);
    return 0;
}

int CLuaLeaderboard::get_friends_only_error_code(IStack& stack) {
    LeaderboardService* service = Service();
    if (!service) return Return(stack, 1);
    // Differs from the player info codes in its default: only "stable", 6, gives 0, and a state
    // still in progress gives 1. Status 3 is therefore 1 here but 0 in get_player_info_error_code.
    switch (service->GetFriendsOnlyStatus()) {
        case 2:
        case 7: return Return(stack, 3);
        case 6: return Return(stack, 0);
        case -1: return Return(stack, 2);
        default: return Return(stack, 1);
    }
}

int CLuaLeaderboard::get_friends_only_status(IStack& stack) {
    LeaderboardService* service = Service();
    return Return(stack, service ? service->GetFriendsOnlyStatus() : -1);
}

int CLuaLeaderboard::get_friends_list_info(IStack& stack) {
    int first = 0;
    int second = -1;
    LeaderboardService* service = Service();
    // The service is asked only once the friends status is 6, "stable"; until then scripts get the
    // pair 0, -1. Both values are always returned, in this order.
    if (service && service->GetFriendsOnlyStatus() == 6) service->GetFriendsListInfo(first, second);
    stack.clear();
    stack.push_qvS32(first);
    stack.push_qvS32(second);
    return 2;
}

int CLuaLeaderboard::submit_score(IStack& stack) {
    qvS32 score = 0;
    qvS32 method = 0;
    stack.get_qvS32(score);
    stack.get_qvS32(method);
    // The details table's values in table order, each read as an integer (the typed read's error for any
    // other value), at most the platform's limit.
    std::vector<std::int32_t> details;
    // The two reads above have removed the score and the method, so the details table, if given,
    // is now at index 1. Anything else there is ignored and the score goes without details.
    lua_State* L = StateOf(stack);
    if (stack.size() > 0 && lua_istable(L, 1)) {
        lua_pushnil(L);
        while (lua_next(L, 1) != 0) {
            // Checked before the value is added: 64 details pass, and the 65th raises the error
            // before anything is submitted.
            if (details.size() >= static_cast<std::size_t>(kMaxDetails))
                stack.error("submit_score: more than %d details", kMaxDetails);
            // The value goes to the bottom of the stack, where the typed read takes it from.
            lua_insert(L, 1);
            // The stack was table, key, value and is now value, table, key. The read removes the
            // value, which puts the table back at index 1 and leaves the key on top, just where
            // the next lua_next needs them.
            qvS32 value = 0;
            stack.get_qvS32(value);
            details.push_back(value);
        }
    }
    stack.clear();
    // The service gets a null pointer with a count of 0 when there are no details. The method
    // number passes through unchanged and takes its meaning from "score_upload_method".
    Leaderboard_SubmitScore(m_application, score, 0, method, details.empty() ? nullptr : details.data(),
                            static_cast<int>(details.size()));
    return 0;
}

int CLuaLeaderboard::set_number_of_downloading_entries(IStack& stack) {
    const qvS32 count = OptionalS32(stack, 10);
    stack.clear();
    if (LeaderboardService* service = Service()) {
        // One number, 10 by default, sets both the download size and the page size, so the two
        // stay equal when changed from a script.
        service->SetNumberOfDownloadingEntries(count);
        service->SetEntriesPerPage(count);
    }
    return 0;
}

int CLuaLeaderboard::test_submit_random_score_to_leaderboard(IStack& stack) {
    // Both texts are held as copies, so they outlive the clearing of the stack and can be handed
    // to the handler. Missing arguments become "career" and "dev_race".
    const std::string mode = TextArgument(stack, "career");
    const std::string race = TextArgument(stack, "dev_race");
    stack.clear();
    if (g_testScoreHandler) g_testScoreHandler(mode, race);
    return 0;
}

// Replaces the handler for every instance; passing null turns the test submission off again.
void CLuaLeaderboard::SetTestScoreHandler(TestScoreHandler handler) { g_testScoreHandler = handler; }

int CLuaLeaderboard::get_is_posting_score(IStack& stack) {
    LeaderboardService* service = Service();
    return ReturnBool(stack, service && service->IsPostingScore());
}

int CLuaLeaderboard::get_is_busy(IStack& stack) {
    LeaderboardService* service = Service();
    return ReturnBool(stack, service && service->IsBusy());
}
