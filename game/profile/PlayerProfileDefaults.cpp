// The default tables of the profile's data tree.
#include "game/profile/PlayerProfileDefaults.h"

#include "engine/scripting/data/qv_DataObject.h"

namespace PlayerProfile {

namespace {

// Each maker fills the one value field its kind uses and gives the others a neutral value, so a
// row is valid only when read through its kind. Bool keeps its flag as 1 or 0 in number, which
// SetDefault turns back into a bool.
constexpr DefaultRow Bool(const char* key, bool value) { return {key, DefaultKind::kBool, value ? 1 : 0, 0.0, nullptr}; }
// Int("gamma", 220) gives {"gamma", kInt, 220, 0.0, nullptr}, which SetDefault stores with
// SetInt(220).
constexpr DefaultRow Int(const char* key, int value) { return {key, DefaultKind::kInt, value, 0.0, nullptr}; }
constexpr DefaultRow Real(const char* key, double value) { return {key, DefaultKind::kDouble, 0, value, nullptr}; }
// The row keeps the pointer and copies nothing, so the text must outlive the table; the string
// literals used here last as long as the program.
constexpr DefaultRow Text(const char* key, const char* value) { return {key, DefaultKind::kText, 0, 0.0, value}; }

// The safe-area borders are single-precision values kept as doubles: 0.1f widened is 0.10000000149011612.
constexpr double kSafeBorder = static_cast<double>(0.1f);

// A key's spelling ties it to stored profiles: after a rename FillAbsent no longer finds the old
// child, adds the new key with its default and leaves the stored value under the old name. This
// holds for the other tables as well.
constexpr DefaultRow kPlayerNode[] = {
    Text("name", "PLAYER_1"),
    Int("master_volume", 80),
    Int("bgm_volume", 80),
    Bool("music_enabled", true),
    Int("sound_effects_volume", 80),
    Int("character_voice_volume", 60),
    Int("engines_volume", 80),
    Bool("microphone_enabled", true),
    Int("camera_type_id", 0),
    Int("camera_reverse_type_id", 0),
    Bool("cam_invert_x", false),
    Bool("cam_invert_y", false),
    Int("cam_sensitivity", 80),
    Int("minimap_rotation_policy", 3),
    Bool("auto_switch_powerup", true),
    Int("speed_unit", 1),
    Bool("target_locator_display", true),
    Bool("seen_update_1", false),
    Int("active_slot", 1),
};

// Changing a number or text here affects only nodes that lack the key; a profile that already has
// "num_ai", for example, keeps its stored count.
constexpr DefaultRow kDeveloper[] = {
    Text("environment", "Rustport_city"),
    Text("level", "outskirts"),
    Text("race", "race01"),
    Int("num_players", 1),
    Int("num_ai", 5),
    Bool("cops_enabled", true),
    Bool("peds_enabled", true),
    Int("screenshot_index", 1),
    Int("screenshot_width", 3840),
    Int("screenshot_height", 2160),
    Text("game_type", "dev_race_multiplayer"),
};

// Many settings come in pairs, the plain key and one ending in "_mp", and the two defaults may
// differ: "profile_powerups" starts as "no_respawn" but "profile_powerups_mp" as "respawn". Some
// keys, such as "profile_pis_purchase" and "profile_grid_start_ped_chase", have no "_mp" row, so
// code must not build such a name and expect a default for it.
constexpr DefaultRow kSlot[] = {
    Text("car", "vanguard_r"),
    Text("saved_sp_car", "vanguard_r"),
    Text("saved_mp_car", "vanguard_r"),
    Int("slot", 6),
    Int("difficulty", 2),
    Text("Driver", kQvProfileNoDriver),
    Bool("driver_gender", true),
    Bool("difficulty_set", false),
    Bool("played_demo", false),
    Bool("watched_pis", false),
    Bool("watched_car_crusher", false),
    Bool("watched_checkpoint_rush", false),
    Bool("watched_classic", false),
    Bool("watched_death_race", false),
    Bool("watched_fox_n_hounds", false),
    Bool("watched_ped_chase", false),
    Bool("watched_action_replay_edit_camera", false),
    Bool("watched_action_replay_playback", false),
    Text("collected_powerups", ""),
    Int("peds_killed", 0),
    Int("opponents_wrecked", 0),
    Int("pups_collected", 0),
    Int("events_won", 0),
    Text("filter_leaderboard_type", "career"),
    Text("filter_leaderboard_difficulty", "normal"),
    Text("filter_leaderboard_sorted_by", "overall"),
    Text("filter_leaderboard_time", "all"),
    Text("profile_event_order", "sequential"),
    Text("profile_event_order_mp", "sequential"),
    Int("profile_starting_credit", 10000),
    Int("profile_starting_credit_mp", 10000),
    Text("profile_powerups", "no_respawn"),
    Text("profile_powerups_mp", "respawn"),
    Text("profile_pis_purchase", "on"),
    Text("profile_car_selection", "chosen"),
    Text("profile_car_selection_mp", "chosen"),
    Bool("profile_point_stealing_death_race", true),
    Bool("profile_point_stealing_checkpoint_rush", true),
    Bool("profile_point_stealing_fox_n_hounds", true),
    Bool("profile_point_stealing_ped_chase", true),
    Bool("profile_point_stealing_death_race_mp", false),
    Bool("profile_point_stealing_checkpoint_rush_mp", true),
    Bool("profile_point_stealing_fox_n_hounds_mp", true),
    Bool("profile_grid_start_classic", true),
    Bool("profile_grid_start_death_race", true),
    Bool("profile_grid_start_fox_n_hounds", true),
    Bool("profile_grid_start_death_race_mp", true),
    Bool("profile_grid_start_fox_n_hounds_mp", true),
    Bool("profile_grid_start_ped_chase", false),
    Bool("profile_grid_start_car_crusher", false),
    Bool("profile_grid_start_checkpoint_rush", false),
    Bool("profile_grid_start_car_crusher_mp", false),
    Bool("profile_grid_start_checkpoint_rush_mp", false),
    Text("cars_available", "hosts_unlocked_cars"),
    Text("career_current", "default"),
    Int("career_total_earnings", 0),
    Int("career_balance", 0),
    Int("career_progress_earnings", 0),
    Int("career_playlist_index", 1),
    Int("career_event_index", 1),
    Bool("career_completed", false),
    Int("gamepad_configuration_index", 0),
    Text("blood_colour", "red"),
    Int("triad_tokens", 0),
    Bool("triad_token_earned", false),
    Bool("bloody_cursor", true),
    Bool("controller_vibration", true),
    Bool("slot_used", false),
    Int("gamma", 220),
    Real("safe_border_x", kSafeBorder),
    Real("safe_border_y", kSafeBorder),
    Bool("leave_me_alone", false),
};

// The owned and equipped levels all start at 1 and match each other, so a new record never has a
// level equipped that is not owned.
constexpr DefaultRow kCarRecord[] = {
    Text("paint_job", "default"),
    Text("wheel", "default"),
    Int("owned_armour", 1),
    Int("owned_power", 1),
    Int("owned_offensive", 1),
    Int("equipped_armour", 1),
    Int("equipped_power", 1),
    Int("equipped_offensive", 1),
    Bool("nagged", false),
};

}  // namespace

// The span refers to the constant array itself, which lives as long as the program, so callers may
// keep it. Its length follows the array, and a new row needs no count changed elsewhere.
std::span<const DefaultRow> PlayerNodeDefaults() { return kPlayerNode; }
std::span<const DefaultRow> DeveloperDefaults() { return kDeveloper; }
std::span<const DefaultRow> SlotDefaults() { return kSlot; }
std::span<const DefaultRow> CarRecordDefaults() { return kCarRecord; }

// Overwrites whatever the node holds; the check that protects stored values is in FillAbsent. The
// switch has no default branch, so a new DefaultKind needs its own case here or its rows would
// leave the node without their value.
void SetDefault(QV::CDataObject& node, const DefaultRow& row) {
    switch (row.kind) {
        case DefaultKind::kBool: node.SetBool(row.number != 0); break;
        case DefaultKind::kInt: node.SetInt(row.number); break;
        case DefaultKind::kDouble: node.SetDouble(row.real); break;
        case DefaultKind::kText: node.SetText(row.text); break;
    }
}

// Running it again on the same node adds nothing, so it can bring both a new node and one from an
// older profile up to the current table. Only the presence of the key is tested: a child of
// another type than the row's kind is kept as it is.
void FillAbsent(QV::CDataObject& node, std::span<const DefaultRow> rows) {
    for (const DefaultRow& row : rows) {
        // The lookup passes false so that asking does not make the child; with true here every key
        // would count as present and no default would be set.
        if (node.FindNamed(row.key, false)) continue;
        // Passing true makes the missing child, and the default is written to it at once.
        SetDefault(*node.FindNamed(row.key, true), row);
    }
}

}  // namespace PlayerProfile
