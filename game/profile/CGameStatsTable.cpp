// CGameStats: building the manager: the statistics table, then bringing the achievements and challenges up
// to date with the stored values.
#include "game/profile/CGameStats.h"

#include "game/profile/StatRows.h"
#include "game/profile/StatTexts.h"

namespace {

constexpr bool kAdd = true;   // amounts add up
constexpr bool kMax = false;  // a strictly larger amount replaces

// One row of the table: id, name, key (null: the name), group, kind, texts, the makers.
struct StatRow {
    // Key of the entry in m_statTable, so it must be unique: a second row with the same id would
    // replace the first. The value also decides visibility, since get_stats and get_stat stop at
    // id 40.
    std::int32_t id;
    // Need not be unique. "favourite_vehicle", "most_purchased_pup" and "most_encountered_pup"
    // each stand once below 40 and once above it, with different makers.
    const char* name;
    // Set only where the key differs from the name, as for id 19, whose name is
    // "most_purchased_pup" and whose key is "number_pup_purchases". Id 46 has the same name but no
    // key of its own, so the two do not share one.
    const char* key;
    // Rises with the id through the listed statistics, from 0 to 5. The rows above id 40 are all
    // in group 6.
    std::int32_t group;
    // Chosen row by row. Amounts of 20 and then 30 leave 50 in an adding row such as
    // total_time_played, but 30 in a replacing one such as longest_session.
    bool cumulative;
    // Picks between kStatTextsBuilt and kStatNoTexts when the object is made. Every row below 40
    // sets it; above that, only id 70 does.
    bool texts;
    // Either maker may be empty, and callers test for that before calling. No row above id 40 has
    // a ticker maker.
    StatTickerMaker ticker;
    StatRowMaker row;
};

}  // namespace

// The order matters. The two Sync calls bring achievements and challenges up to date with the
// statistics, so they come last, when all three sets have been built. A new build step belongs
// above them.
void CGameStats::BuildStatTable(const QV::CDataObject& data) {
    BuildChallenges(data);
    BuildAchievements();
    // Does nothing when there is no Lua context, and the steps after it run all the same.
    BindLua();
    BuildStats();
    SyncAchievements();
    SyncChallenges();
}

void CGameStats::BuildStats() {
    // The makers several statistics share.
    const StatRowMaker countRow = &CountRow;
    // Serves both the total time and the longest session, which differ only in how amounts are
    // combined.
    const StatRowMaker playTimeRow = &PlayTimeRow;
    const StatRowMaker foxTimeRow = &FoxTimeRow;
    const StatRowMaker distanceRow = &DistanceRow;
    const StatRowMaker purchaseTotalRow = &PurchaseTotalRow;
    // Gives ids 45, 46 and 69 a different row from the listed statistics of the same names, 20, 19
    // and 5. Id 65 uses it too.
    const StatRowMaker distinctEntriesRow = &DistinctEntriesRow;
    // Not every counted statistic has a ticker: the multiplayer win and lose counters, ids 28 to
    // 38, pair the count row with an empty ticker maker.
    const StatTickerMaker countTicker = &CountTicker;
    const StatTickerMaker playTimeTicker = &PlayTimeTicker;
    const StatTickerMaker foxTimeTicker = &FoxTimeTicker;
    const StatTickerMaker distanceTicker = &DistanceTicker;
    const StatTickerMaker purchaseTotalTicker = &PurchaseTotalTicker;
    // Default-built makers stand for "has none". They test as false, which is what the loops in
    // the Lua methods rely on to skip them.
    const StatTickerMaker none;
    const StatRowMaker noRow;
    // Binds a maker to the function that turns a stored entry's name into display text. The same
    // favourite logic thus serves vehicles, routes, game modes, power-ups and difficulties, and a
    // new kind needs only its own converter.
    const auto favourite = [](std::u16string (*converter)(const std::string&)) { return FavouriteRow(converter); };
    const auto favouriteTicker = [](std::u16string (*converter)(const std::string&)) { return FavouriteTicker(converter); };

    // Rows need not be in id order, as ids 71 and 72 right after 41 show, because each is filed
    // under its id. The numbering has gaps, such as 40 and 42, so the row count says nothing about
    // the highest id. A statistic meant for the menus needs an id below 40; any other has to stay
    // at 40 or above to remain hidden from the lists.
    const StatRow rows[] = {
        {0, "total_time_played", nullptr, 0, kAdd, true, playTimeTicker, playTimeRow},
        {1, "longest_session", nullptr, 0, kMax, true, playTimeTicker, playTimeRow},
        {2, "number_of_sessions", nullptr, 0, kAdd, true, countTicker, countRow},
        {3, "travelled_distance", nullptr, 0, kAdd, true, distanceTicker, distanceRow},
        {4, "cars_wrecked", nullptr, 0, kAdd, true, countTicker, countRow},
        {5, "favourite_vehicle", nullptr, 0, kAdd, true, favouriteTicker(&VehicleDisplayName), favourite(&VehicleDisplayName)},
        {6, "most_played_route", nullptr, 0, kAdd, true, none, favourite(&RouteDisplayName)},
        {7, "favourite_game_mode", nullptr, 0, kAdd, true, none, favourite(&GameModeDisplayName)},
        {8, "peds_killed", nullptr, 1, kAdd, true, countTicker, countRow},
        {9, "impale_peds", nullptr, 1, kAdd, true, countTicker, countRow},
        {10, "split_peds", nullptr, 1, kAdd, true, countTicker, countRow},
        {11, "peds_electrocuted", nullptr, 1, kAdd, true, countTicker, countRow},
        {12, "peds_set_on_fire", nullptr, 1, kAdd, true, countTicker, countRow},
        {13, "opponents_wrecked_car_crusher", nullptr, 2, kAdd, true, countTicker, countRow},
        {14, "completed_laps_death_race", nullptr, 2, kAdd, true, countTicker, countRow},
        {15, "checkpoints_hit_checkpoint_rush", nullptr, 2, kAdd, true, countTicker, countRow},
        {16, "time_as_fox", nullptr, 2, kAdd, true, foxTimeTicker, foxTimeRow},
        {17, "peds_killed_ped_chase", nullptr, 2, kAdd, true, countTicker, countRow},
        {18, "number_of_pup_activations", nullptr, 3, kAdd, true, countTicker, countRow},
        {19, "most_purchased_pup", "number_pup_purchases", 3, kAdd, true, purchaseTotalTicker, purchaseTotalRow},
        {20, "most_encountered_pup", nullptr, 3, kAdd, true, none, favourite(&PowerupDisplayName)},
        {21, "career_earnings", nullptr, 4, kMax, true, countTicker, countRow},
        {22, "favourite_career_vehicle", nullptr, 4, kAdd, true, favouriteTicker(&VehicleDisplayName), favourite(&VehicleDisplayName)},
        {23, "cars_unlocked", nullptr, 4, kAdd, true, none, ProgressRow(&CarsUnlockedProgress)},
        {24, "favourite_difficulty", nullptr, 4, kAdd, true, none, favourite(&DifficultyDisplayName)},
        {25, "times_wrecked_in_mp", nullptr, 5, kAdd, true, countTicker, countRow},
        {26, "wrecks_caused_in_mp", nullptr, 5, kAdd, true, countTicker, countRow},
        {27, "favourite_mp_pup", nullptr, 5, kAdd, true, none, favourite(&PowerupDisplayName)},
        {28, "game_mode_mp_win_fox_n_hounds", nullptr, 5, kAdd, true, none, countRow},
        {29, "game_mode_mp_lose_fox_n_hounds", nullptr, 5, kAdd, true, none, countRow},
        {30, "most_played_mp_route_fox_n_hounds", nullptr, 5, kAdd, true, none, favourite(&RouteDisplayName)},
        {31, "game_mode_mp_win_death_race", nullptr, 5, kAdd, true, none, countRow},
        {32, "game_mode_mp_lose_death_race", nullptr, 5, kAdd, true, none, countRow},
        {33, "most_played_mp_route_death_race", nullptr, 5, kAdd, true, none, favourite(&RouteDisplayName)},
        {34, "game_mode_mp_win_car_crusher", nullptr, 5, kAdd, true, none, countRow},
        {35, "game_mode_mp_lose_car_crusher", nullptr, 5, kAdd, true, none, countRow},
        {36, "most_played_mp_route_car_crusher", nullptr, 5, kAdd, true, none, favourite(&RouteDisplayName)},
        {37, "game_mode_mp_win_checkpoint_rush", nullptr, 5, kAdd, true, none, countRow},
        {38, "game_mode_mp_lose_checkpoint_rush", nullptr, 5, kAdd, true, none, countRow},
        {39, "most_played_mp_route_checkpoint_rush", nullptr, 5, kAdd, true, none, favourite(&RouteDisplayName)},
        {41, "won_career_events", nullptr, 6, kAdd, false, none, noRow},
        {71, "completed_all_events_and_bonuses", nullptr, 6, kAdd, false, none, noRow},
        {72, "played_all_events", nullptr, 6, kAdd, false, none, noRow},
        {43, "won_mp", nullptr, 6, kAdd, false, none, noRow},
        {44, "kill_peds_with_objects", nullptr, 6, kAdd, false, none, noRow},
        {45, "most_encountered_pup", nullptr, 6, kMax, false, none, distinctEntriesRow},
        {46, "most_purchased_pup", nullptr, 6, kMax, false, none, distinctEntriesRow},
        {47, "kill_peds_by_sliding", nullptr, 6, kAdd, false, none, noRow},
        {48, "kill_females_with_females", nullptr, 6, kAdd, false, none, noRow},
        {49, "kill_peds_reversing", nullptr, 6, kAdd, false, none, noRow},
        {52, "wreck_enforcer", nullptr, 6, kMax, false, none, noRow},
        {53, "won_in_", nullptr, 6, kAdd, false, none, noRow},
        {54, "cars_unlocked_only", nullptr, 6, kMax, false, none, countRow},
        {60, "number_of_hidden_totems", nullptr, 6, kAdd, false, none, countRow},
        {59, "number_of_slick_stunts", nullptr, 6, kAdd, false, none, countRow},
        {55, "number_of_classic_wrakk_wins_by_laps", nullptr, 6, kAdd, false, none, noRow},
        {56, "number_of_classic_wrakk_wins_by_wrecks", nullptr, 6, kAdd, false, none, noRow},
        {57, "number_of_classic_wrakk_wins_by_peds", nullptr, 6, kAdd, false, none, noRow},
        {58, "number_of_x_10_combos", "number_of_10_x_combos", 6, kAdd, false, none, noRow},
        {61, "number_of_classic_wrakk_wins_all_three_conditions", nullptr, 6, kAdd, false, none, noRow},
        {62, "number_of_peds_killed_with_car_parts", nullptr, 6, kAdd, false, none, noRow},
        {63, "number_of_career_completed_events", nullptr, 6, kAdd, false, none, noRow},
        {64, "highest_career_node_unlocked", nullptr, 6, kMax, false, none, noRow},
        {65, "fully_upgraded_cars", nullptr, 6, kAdd, false, none, distinctEntriesRow},
        {66, "number_of_bought_parts", nullptr, 6, kAdd, false, none, noRow},
        {67, "highest_career_balance", nullptr, 6, kMax, false, none, noRow},
        {68, "different_cars_driven", nullptr, 6, kAdd, false, none, favourite(&VehicleDisplayName)},
        {69, "favourite_vehicle", nullptr, 6, kAdd, false, none, distinctEntriesRow},
        {70, "suck_parts_collateral_damage_bonus", nullptr, 6, kAdd, true, none, noRow},
    };
    // The rows are only a local recipe. Each is turned into a StatObject that replaces whatever
    // m_statTable held under that id.
    for (const StatRow& row : rows) {
        // For id 58 the key is "number_of_10_x_combos" while the name stays
        // "number_of_x_10_combos"; a row with a null key uses its name for both.
        const std::string key = row.key ? row.key : row.name;
        // The constructor takes its arguments in another order than the fields of StatRow: the key
        // comes before the id, the name after the group, and the row maker before the ticker
        // maker. Check this order when adding a field.
        m_statTable[row.id] = StatObject(row.texts ? kStatTextsBuilt : kStatNoTexts, row.cumulative, key, row.id,
                                         row.group, row.name, row.row, row.ticker);
    }
}
