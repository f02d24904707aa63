// CGameStats: the achievement table and its checks, and the challenge table and its updates.
#include "game/profile/CGameStats.h"

#include "engine/scripting/data/qv_DataObject.h"
#include "game/profile/GameStatsProfile.h"
#include "game/profile/IProgressionHost.h"
#include "game/profile/StatRows.h"

namespace {

// The car showroom's availability filter and state of an unlocked car.
constexpr std::uint32_t kQvCarFilterMinState = 0x10;
constexpr std::int32_t kQvCarStateUnlocked = 2;
// Watched by achievement 11 and challenge 24, so the three spellings must agree.
constexpr const char* kQvCarsUnlockedStat = "cars_unlocked_only";
// Without "number_of_initial_cars" the car challenges count this many.
constexpr std::int32_t kQvDefaultInitialCars = 25;
constexpr int kQvLevelLabels = 6;

// One achievement: id, watched statistic, challenge (null: a statistic achievement), threshold.
struct AchievementRow {
    std::int32_t id;
    // Key under which the object is filed. It need not be unique: ids 3 and 29 both watch
    // "peds_killed".
    const char* stat;
    const char* challenge;
    // A value of the statistic in a row without a challenge. In a challenge row it is a level
    // index from 0: "slaughterhouse" has five targets, so 4 is the last, 6000.
    std::int32_t threshold;
};

// A challenge row must name the same statistic as that challenge's own row, because
// NotifyChallengeAchievements finds achievements by the challenge's statistic name.
constexpr AchievementRow kQvAchievements[] = {
    {1, "travelled_distance", "around_the_world", 4},
    {2, "cars_wrecked", nullptr, 1},
    {3, "peds_killed", "slaughterhouse", 4},
    {4, "impale_peds", "they_dont_like_it_up_em", 0},
    {5, "split_peds", "split_ends", 0},
    {6, "peds_killed_ped_chase", nullptr, 50},
    {7, "opponents_wrecked_car_crusher", nullptr, 100},
    {8, "completed_laps_death_race", nullptr, 60},
    {9, "checkpoints_hit_checkpoint_rush", nullptr, 100},
    {10, "time_as_fox", nullptr, 1800},
    {11, "cars_unlocked_only", "been_stealin", 0},
    {12, "wrecks_caused_in_mp", "slayer", 4},
    {13, "number_of_classic_wrakk_wins_by_laps", nullptr, 1},
    {14, "number_of_classic_wrakk_wins_by_wrecks", nullptr, 1},
    {15, "number_of_classic_wrakk_wins_by_peds", nullptr, 1},
    {16, "number_of_x_10_combos", nullptr, 1},
    {17, "number_of_slick_stunts", nullptr, 60},
    {18, "number_of_hidden_totems", "taking_the_clunge", 5},
    {19, "number_of_classic_wrakk_wins_all_three_conditions", nullptr, 1},
    {20, "suck_parts_collateral_damage_bonus", nullptr, 1},
    {21, "completed_all_events_and_bonuses", nullptr, 1},
    {22, "won_mp", "better_with_others", 4},
    {23, "played_all_events", nullptr, 1},
    {24, "highest_career_node_unlocked", nullptr, 2},
    {25, "highest_career_node_unlocked", nullptr, 10},
    {26, "fully_upgraded_cars", nullptr, 1},
    {27, "number_of_bought_parts", nullptr, 1},
    {28, "highest_career_balance", "loaded", 4},
    {29, "peds_killed", nullptr, 16666},
};

// A challenge row's category is an index into this list, so reordering moves challenges to other
// headings: 2 is the pedestrian tag.
constexpr const char* kQvCategoryTags[] = {"UI_FE_CAREER_UCASE", "UI_FE_MULTIPLAYER_UCASE", "UI_FE_PEDS_UCASE",
                                           "UI_FE_POWERUPS_AND_BONUSES_UCASE", "UI_FE_VEHICLES_UCASE"};

constexpr const char* kQvPaint = "paint_08";
constexpr const char* kQvRims = "set_01";

struct Reward {
    const char* vehicle;
    std::int32_t level;
};

// The literals are copied into strings, so the result does not depend on the initializer list's
// lifetime.
std::vector<SkinReward> Skins(std::initializer_list<Reward> rewards) {
    std::vector<SkinReward> skins;
    for (const Reward& r : rewards) skins.push_back({r.vehicle, kQvPaint, r.level});
    return skins;
}

std::vector<RimReward> Rims(std::initializer_list<Reward> rewards) {
    std::vector<RimReward> rims;
    for (const Reward& r : rewards) rims.push_back({r.vehicle, kQvRims, r.level});
    return rims;
}

}  // namespace

// ---- Achievements -----------------------------------------------------------------------------------------

void CGameStats::BuildAchievements() {
    // A rebuild replaces the objects: filing them again beside the old ones would ask the platform once
    // per copy.
    DeleteAchievements();
    for (const AchievementRow& row : kQvAchievements) {
        const std::string idText = std::to_string(row.id);
        std::unique_ptr<CAchievementObject> object;
        if (row.challenge) {
            object = std::make_unique<CAchievementObjectFromChallenge>(row.id, idText, row.challenge, row.threshold);
        } else {
            object = std::make_unique<CAchievementObjectFromStat>(row.id, idText, row.threshold);
        }
        // The map takes ownership; objects sharing a statistic stay side by side, and one
        // equal_range call finds them together.
        m_achievements.emplace(row.stat, std::move(object));
    }
}

void CGameStats::DeleteAchievements() { m_achievements.clear(); }

void CGameStats::CheckStatAchievements(const std::string& name) {
    if (name.empty()) return;
    const auto [first, last] = m_achievements.equal_range(name);
    if (first == last) return;
    const std::int32_t value = GameStats_ReadStat(name);
    for (auto it = first; it != last; ++it) it->second->CheckValue(value);
}

void CGameStats::CheckAchievementsForStat(const std::string& name, StatObject& stat) {
    const auto [first, last] = m_achievements.equal_range(name);
    for (auto it = first; it != last; ++it) {
        std::int32_t value = 0;
        // Each object picks its own source, so two under one statistic may be checked with
        // different numbers. An object with any other source is checked with 0.
        switch (it->second->GetValueSource()) {
            case CAchievementObject::kValueFromProfile:
                value = GameStats_ReadStat(name);
                break;
            case CAchievementObject::kValueFromRow:
                // Taken from the given entry, not looked up by name, so stat must be the entry
                // that belongs to name.
                value = GameStats_RowValue(stat);
                break;
            default:
                break;
        }
        it->second->CheckValue(value);
    }
}

// name is the statistic's, not the challenge's. For "peds_killed" both ids 3 and 29 are called,
// and the challenge name passed along tells them which challenge moved. That name is upper case,
// unlike those in kQvAchievements.
void CGameStats::NotifyChallengeAchievements(const std::string& name, const CChallenge& challenge, std::int32_t level) {
    const auto [first, last] = m_achievements.equal_range(name);
    for (auto it = first; it != last; ++it) it->second->CheckChallenge(challenge.GetName(), level);
}

void CGameStats::SyncAchievements() {
    IProgressionHost* host = PlayerProfile_GetProgressionHost();
    // Without a host the count is 0, and recording 0 leaves the stored number as it was.
    const std::int32_t unlocked = host ? host->CountFilteredCars(kQvCarFilterMinState, kQvCarStateUnlocked) : 0;
    RecordStatByName(kQvCarsUnlockedStat, unlocked, false);
    for (auto& [id, stat] : m_statTable) CheckAchievementsForStat(stat.name, stat);
    for (auto& [id, challenge] : m_challenges) NotifyChallengeAchievements(challenge.GetStatName(), challenge, challenge.GetLevel());
}

// ---- Challenges -------------------------------------------------------------------------------------------

void CGameStats::BuildChallenges(const QV::CDataObject& data) {
    m_levelLabels.clear();
    // Counts from 1 for display, so the label for level index 0 is the one filled with 1.
    for (int i = 1; i <= kQvLevelLabels; ++i)
        m_levelLabels.push_back(GameStats_Fill(GameStats_Localise("FE_CHALLENGES_LEVEL"), GameStats_Decimal(i)));
    m_incompleteText = GameStats_Localise("UI_FE_CHALLENGE_INCOMPLETE");
    m_completeText = GameStats_Localise("UI_FE_CHALLENGE_COMPLETE");
    // The cast is needed because FindNamed can create a node; false asks it only to look, so the
    // data stay unchanged.
    const QV::CDataObject* initial = const_cast<QV::CDataObject&>(data).FindNamed("number_of_initial_cars", false);
    // Becomes the single target of challenges 24 and 28: with 25 cars, level 0 is reached at a
    // value of 25.
    const std::int32_t cars = initial ? initial->GetInt() : kQvDefaultInitialCars;
    // A rebuild starts the names again, so that the views' category indices stay those of this table.
    m_challengeCategories.clear();
    for (const char* tag : kQvCategoryTags) m_challengeCategories.push_back(GameStats_Localise(tag));

    struct ChallengeRow {
        std::int32_t id;
        const char* name;
        const char* stat;
        // Must belong to the same table entry as stat: SyncChallenges looks the entry up by id,
        // while UpdateChallengesForStat compares names.
        std::int32_t statId;
        // 1 is kValueFromProfile, 2 is kValueFromRow.
        std::int32_t valueKind;
        std::int32_t category;
        // In rising order; the level is the index of the highest target reached. For {25, 250,
        // 1000, 4000, 6000} a value of 300 gives level 1, and 24 gives -1.
        std::vector<std::int32_t> targets;
        // A reward's level is an index into targets. In challenge 10 the "bone_rattler" rims have
        // level 1 and so come at 250, while the "kamiro" skin has level 4 and comes at 6000.
        std::vector<SkinReward> skins;
        std::vector<RimReward> rims;
    };
    const ChallengeRow rows[] = {
        {1, "meat_and_bones", "won_career_events", 41, 1, 0, {1, 15, 30, 40, 50, 63},
         Skins({{"vanguard_r", 5}, {"neon_cobalt", 5}, {"heavy_skewer", 2}}), Rims({{"valkyrie", 5}})},
        {2, "loaded", "highest_career_balance", 67, 1, 0, {100000, 500000, 1000000, 2000000, 5000000},
         Skins({{"cyclone", 2}}), Rims({{"haulmaster", 4}, {"timberjack", 2}, {"scrapflare", 1}})},
        {3, "taking_the_clunge", "number_of_hidden_totems", 60, 1, 0, {1, 10, 20, 30, 42, 55},
         Skins({{"bone_rattler", 3}, {"hatchet", 4}, {"decimator", 4}, {"prototype_k", 5}}), Rims({{"dozer", 1}})},
        {4, "slayer", "wrecks_caused_in_mp", 26, 1, 1, {5, 15, 30, 50, 75},
         Skins({{"scrapflare", 1}, {"dozer", 4}, {"gearjammer", 4}}), Rims({{"nightfang", 4}, {"gearjammer", 2}})},
        {5, "better_with_others", "won_mp", 43, 1, 1, {1, 15, 30, 40, 50}, Skins({{"qrx", 2}, {"limo_big_shot", 4}}),
         Rims({{"hatchet", 0}})},
        {6, "wiley_bastard", "game_mode_mp_win_fox_n_hounds", 28, 1, 1, {1, 5, 10, 20, 30},
         Skins({{"twin_terror", 4}, {"stormrammer", 3}}), Rims({{"cyclone", 1}})},
        {7, "fast_finisher", "game_mode_mp_win_death_race", 31, 1, 1, {1, 5, 10, 20, 30}, Skins({{"scalpel", 4}}),
         Rims({{"prototype_k", 1}, {"limo_big_shot", 2}})},
        {8, "smashing_job", "game_mode_mp_win_car_crusher", 34, 1, 1, {1, 5, 10, 20, 30},
         Skins({{"grizzler", 2}, {"sly_serpent", 4}}), Rims({{"scalpel", 2}, {"stormrammer", 1}})},
        {9, "stamp_of_authority", "game_mode_mp_win_checkpoint_rush", 37, 1, 1, {1, 5, 10, 20, 30},
         Skins({{"mega_holler", 4}}), Rims({{"neon_cobalt", 2}, {"qrx", 1}})},
        {10, "slaughterhouse", "peds_killed", 8, 1, 2, {25, 250, 1000, 4000, 6000}, Skins({{"kamiro", 4}}),
         Rims({{"bone_rattler", 1}, {"decimator", 2}, {"mega_holler", 4}})},
        {11, "they_dont_like_it_up_em", "impale_peds", 9, 1, 2, {35}, Skins({{"zapblade", 0}}), Rims({{"grizzler", 0}})},
        {12, "split_ends", "split_peds", 10, 1, 2, {35}, Skins({{"nightfang", 0}}), Rims({{"bruteworks", 0}})},
        {19, "ppppicking_up_ppppowerups", "most_encountered_pup", 45, 2, 3, {91}, Skins({{"gorehound", 0}}),
         Rims({{"gorehound", 0}})},
        {20, "taking_the_pis", "most_purchased_pup", 46, 2, 3, {88}, Skins({{"haulmaster", 0}}), Rims({{"sly_serpent", 0}})},
        {24, "been_stealin", "cars_unlocked_only", 54, 1, 4, {cars}, Skins({{"valkyrie", 0}}), Rims({{"zapblade", 0}})},
        {27, "around_the_world", "travelled_distance", 3, 1, 4, {100, 489, 800, 1500, 2000}, Skins({{"timberjack", 4}}),
         Rims({{"heavy_skewer", 1}, {"vanguard_r", 2}, {"kamiro", 4}})},
        {28, "vehicular_bingo", "favourite_vehicle", 69, 2, 4, {cars}, Skins({{"bruteworks", 0}}), Rims({{"twin_terror", 0}})},
    };
    // Progress and levels go with the old objects; SyncChallenges rebuilds them from the profile.
    m_challenges.clear();
    for (const ChallengeRow& row : rows) {
        CChallenge challenge(row.category, row.stat, row.statId, row.valueKind, row.targets, row.skins, row.rims, true, row.name);
        // A raw pointer back to this manager, which owns the challenges and therefore outlives
        // them; the move below carries it into the map.
        challenge.SetOwner(this);
        // The key is the id, so gaps in the numbering do no harm, but a repeated id would replace
        // the earlier challenge.
        m_challenges[row.id] = std::move(challenge);
    }
}

// The pointer ends with the next BuildChallenges, which clears the map.
CChallenge* CGameStats::FindChallenge(std::int32_t id) {
    const auto found = m_challenges.find(id);
    return found == m_challenges.end() ? nullptr : &found->second;
}

void CGameStats::SyncChallenges() {
    for (auto& [id, challenge] : m_challenges) {
        // A challenge whose statistic is not in the table is skipped, so the table has to be
        // filled before this runs.
        if (StatObject* stat = FindStat(challenge.GetStatId())) challenge.SyncFromStat(*stat);
    }
}

void CGameStats::UpdateChallengesForStat(const std::string& name, std::int32_t value) {
    for (auto& [id, challenge] : m_challenges) {
        // The name alone decides, so every challenge on that statistic gets the value.
        if (challenge.GetStatName() == name) challenge.Update(value, false);
    }
}

void CGameStats::UpdateChallengesForStatId(const std::string& name, std::int32_t value, std::int32_t statId) {
    for (auto& [id, challenge] : m_challenges) {
        if (challenge.GetStatName() == name && challenge.GetStatId() == statId) challenge.Update(value, false);
    }
}

void CGameStats::UpdateChallengesFromStatList(StatObject& stat, std::int32_t statId, const std::string& name) {
    // The menus' lock is held across the read and the updates, as a Lua call on that state would.
    const StatMenuLock lock;
    for (auto& [id, challenge] : m_challenges) {
        // Both name and id must match, so a statistic sharing only the name does not feed its row
        // value to another's challenge.
        if (challenge.GetStatName() != name || challenge.GetStatId() != statId) continue;
        // The value is computed only for a matching challenge, so a statistic without one costs no
        // row read.
        challenge.Update(GameStats_RowValue(stat), false);
    }
}
