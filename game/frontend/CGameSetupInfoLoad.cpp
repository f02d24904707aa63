// Loading the settings store from the profile, the configuration and fixed start values.
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/CConfig.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/frontend/CGameSetupInfo.h"
#include "game/graphics/CGraphics.h"
#include "game/frontend/CLuaCollectibles.h"

#include <mutex>
#include <string>

namespace {

// "reverse_camera_mode" texts by the options' "camera_reverse_type_id".
constexpr const char* kQvReverseCameraModes[] = {"Default", "Still", "Rotating", "UpLifting"};
// "difficulty" texts by the slot's difficulty after lowering it by one (0 stays 0).
constexpr const char* kQvDifficulties[] = {"easy", "normal", "hard"};

// The volumes' range: what a profile holds beyond it is read as the nearest end.
constexpr std::int32_t kQvLowestVolume = 0;
constexpr std::int32_t kQvHighestVolume = 100;

// Fixed start values of the controls: the menus' sliders start in their middle.
constexpr std::int32_t kQvControlMidpoint = 50;
constexpr std::int32_t kQvDefaultControllerConfig = 1;
// Stored as a float setting of its own. The gamma value beside it is copied from the profile as a
// plain integer and is not divided in this code.
constexpr float kQvGammaDivisor = 100.0f;
constexpr std::int32_t kQvDefaultVirtualTextureQuality = 3;
constexpr std::int32_t kQvDefaultNetworkPlayers = 6;

// The setting and the profile value are named separately because the two can differ: music() is
// filled from "music_enabled" and player1_is_boy() from "driver_gender". The number goes through
// as it is read, with no range check.
void CopyS32(SettingKey key, QV::CDataObject& tree, const char* name) {
    GameSetup_WriteS32(key, ProfileSetting_GetInt(tree, name));
}
// Same as CopyS32 but limited to the volume range, so a stored 130 arrives as 100 and a stored -5
// as 0. Use it for volumes, as other integers such as cam_sensitivity have no limit applied here.
void CopyVolume(SettingKey key, QV::CDataObject& tree, const char* name) {
    GameSetup_WriteS32(key, ProfileSetting_GetIntInRange(tree, name, kQvLowestVolume, kQvHighestVolume));
}
void CopyBool(SettingKey key, QV::CDataObject& tree, const char* name) {
    GameSetup_WriteBool(key, ProfileSetting_GetBool(tree, name));
}
// A temporary string lives until the end of the full statement, so the pointer stays valid for the
// whole of the write call.
void CopyText(SettingKey key, QV::CDataObject& tree, const char* name) {
    GameSetup_WriteText(key, ProfileSetting_GetText(tree, name).c_str());
}

// The configuration's integer, or 0 when the value is missing (the lookup makes nothing).
std::int32_t ConfigIntIfPresent(CConfig& config, const char* key) {
    const QV::CDataObject* node = config.GetConfigTree().FindPath(key);
    // A missing value and a stored 0 look the same to the caller.
    return node ? node->GetInt() : 0;
}

}  // namespace

// Runs for the first load and for later reloads. firstTime guards the work that must happen once,
// which is creating the parameter objects, registering the listener and publishing to Lua.
// feedCarLot is passed on to the car scan and also decides whether the statistics are rebuilt
// here. The loading steps between run in both cases, even when there is no profile.
void CGameSetupInfo::LoadFromProfile(bool firstTime, bool feedCarLot) {
    if (firstTime) {
        CreateParameterObjects();
        // Kept if it already exists, because its raw pointer is handed to the Lua state further
        // down.
        if (!m_rulesParameters) m_rulesParameters = std::make_unique<RulesParameters>();
    }

    IGameApplication* application = IGameApplication::GetInstance();
    LocalProfileTrees player1;
    LocalProfileTrees player2;
    // A profile counts as present only when both of its trees are there. LoadOptions and LoadSlot
    // dereference these pointers without checking, so this test is what makes those calls valid.
    // The short-circuit also keeps a null application from being used.
    const bool hasPlayer1 = application && application->GetLocalProfile(0, &player1) && player1.options && player1.slot;
    const bool hasPlayer2 = application && application->GetLocalProfile(1, &player2) && player2.options && player2.slot;
    if (hasPlayer1) {
        // Player 2 is looked at only together with player 1. If profile 0 is missing, nothing is
        // read from profile 1 either.
        LoadOptions(player1, hasPlayer2 ? &player2 : nullptr);
        LoadSlot(player1);
    } else if (!m_reportedNoProfile) {
        // Set before logging so that repeated reloads without a profile write the message once.
        // Nothing in this function clears it again.
        m_reportedNoProfile = true;
        qv_Log("no local profile 0; profile settings not loaded");
    }
    GameSetup_UpdateOnlineStatus();
    // Needs no profile, so it runs on every load. A reload therefore puts these settings back to
    // their start values, for example number_ai_cars to 0, whatever the session had changed them
    // to.
    LoadFixedValues();
    // A null profile skips the safe borders and gamma, while the values from the configuration and
    // the graphics object are still loaded.
    LoadDisplayValues(hasPlayer1 ? &player1 : nullptr);
    ScanCarList(firstTime, feedCarLot);
    // The rebuilt set-up rebuilds its statistics (the start-up does it once the car lot is fed).
    if (feedCarLot) InitialiseGameStats();
    if (firstTime) {
        // From here on every setting the menus or the game change reaches the handler; the values just
        // loaded are the first to arrive.
        if (CGameUI* ui = GameUI_Get()) {
            // Registration sits inside the firstTime branch so that a reload does not add the same
            // listener a second time.
            ui->AddPropertyChangeListener(this);
            m_listeningTo = ui;
            if (QV::CLua* lua = ui->GetLuaContext()) {
                {
                    // The lock covers the direct use of the raw Lua state. The inner block
                    // releases it before the collectibles object is built, so that constructor
                    // does not run with this lock held.
                    std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
                    // m_rulesParameters keeps the ownership and only the raw pointer is passed, so
                    // the object must not be replaced while the Lua side may still use it.
                    m_rulesModule = RulesParameters_Publish(lua->GetLuaState(), m_rulesParameters.get());
                }
                if (!m_collectibles) m_collectibles = std::make_unique<CLuaCollectibles>(lua);
            }
        }
        // The ticker's hint texts, and its object "ticker_manager" in the menus' state.
        CGameUI* ui = GameUI_Get();
        // Called even when there is no UI or no Lua context, in which case it receives null.
        m_ticker->Initialise(ui ? ui->GetLuaContext() : nullptr);
    }
}

// Copies the options tree of player 1 and, when player2 is not null, the two settings that exist
// per player. The caller must have checked that the options pointers are set.
void CGameSetupInfo::LoadOptions(const LocalProfileTrees& player1, const LocalProfileTrees* player2) {
    using namespace SettingKeys;
    QV::CDataObject& options = *player1.options;
    CopyVolume(master_volume(), options, "master_volume");
    CopyVolume(bgm_volume(), options, "bgm_volume");
    CopyBool(music(), options, "music_enabled");
    CopyVolume(sound_effects_volume(), options, "sound_effects_volume");
    CopyVolume(character_voice_volume(), options, "character_voice_volume");
    CopyVolume(engines_volume(), options, "engines_volume");
    CopyBool(microphone(), options, "microphone_enabled");
    CopyS32(camera_type_id(), options, "camera_type_id");
    // The id is an index into the text table, so 2 gives "Rotating". An id outside 0 to 3 leaves
    // the setting as it was, unlike the difficulty in LoadSlot, which falls back to a fixed text.
    const std::int32_t reverse = PlayerProfile_GetCameraReverseTypeId(options);
    if (reverse >= 0 && reverse < static_cast<std::int32_t>(std::size(kQvReverseCameraModes)))
        GameSetup_WriteText(reverse_camera_mode(), kQvReverseCameraModes[reverse]);
    CopyBool(cam_invert_x(), options, "cam_invert_x");
    CopyBool(cam_invert_y(), options, "cam_invert_y");
    CopyS32(cam_sensitivity(), options, "cam_sensitivity");
    CopyS32(player_1_mini_map_rotation_policy(), options, "minimap_rotation_policy");
    // Both profiles use the same value name, and the tree it is read from decides whose setting it
    // is. Without a second profile the player 2 setting is not touched.
    if (player2) CopyS32(player_2_mini_map_rotation_policy(), *player2->options, "minimap_rotation_policy");
    CopyBool(player_1_auto_switch_powerup(), options, "auto_switch_powerup");
    if (player2) CopyBool(player_2_auto_switch_powerup(), *player2->options, "auto_switch_powerup");
    CopyS32(preferred_speed_unit(), options, "speed_unit");
    CopyBool(target_locator_display(), options, "target_locator_display");
    CopyBool(seen_update_1(), options, "seen_update_1");
}

// Copies the save slot of player 1 into the settings store, mostly under matching names. The
// exceptions are the difficulty, which is turned into text, total_earnings, driver_gender and the
// inverted car_nag. The slot pointer must not be null.
void CGameSetupInfo::LoadSlot(const LocalProfileTrees& player1) {
    using namespace SettingKeys;
    QV::CDataObject& slot = *player1.slot;
    CopyText(player1_car(), slot, "car");
    CopyS32(player1_slot(), slot, "slot");
    // Called once player1_car and player1_slot hold this profile's values, so it cannot see those
    // of an earlier load.
    RefreshPaintJob();
    CopyText(player1_driver(), slot, "Driver");
    CopyBool(bloody_cursor(), slot, "bloody_cursor");
    CopyBool(controller_vibration(), slot, "controller_vibration");

    std::int32_t difficultyIndex = ProfileSlot_GetDifficulty(slot);
    // Stored values 0 and 1 both end up at index 0, "easy", while 2 gives "normal" and 3 gives
    // "hard".
    if (difficultyIndex != 0) --difficultyIndex;
    // Both ends are tested before the table is indexed. A stored 4 becomes index 3 and a stored -1
    // becomes -2, and both are then written as "hard".
    const bool known = difficultyIndex >= 0 && difficultyIndex < static_cast<std::int32_t>(std::size(kQvDifficulties));
    GameSetup_WriteText(difficulty(), known ? kQvDifficulties[difficultyIndex] : "hard");

    // The entries pair the function that returns a key with the profile name, and the function is
    // called inside the loop. The first entry spells out std::pair to fix the element type that
    // the plain braces after it convert to, so keep that spelling on whichever entry comes first.
    for (const auto& [key, name] : {std::pair{&watched_pis, "watched_pis"}, {&watched_car_crusher, "watched_car_crusher"},
                                    {&watched_checkpoint_rush, "watched_checkpoint_rush"},
                                    {&watched_classic, "watched_classic"}, {&watched_death_race, "watched_death_race"},
                                    {&watched_fox_n_hounds, "watched_fox_n_hounds"},
                                    {&watched_ped_chase, "watched_ped_chase"},
                                    {&watched_action_replay_playback, "watched_action_replay_playback"},
                                    {&watched_action_replay_edit_camera, "watched_action_replay_edit_camera"},
                                    {&difficulty_set, "difficulty_set"}, {&played_demo, "played_demo"}})
        CopyBool(key(), slot, name);
    // total_earnings has no profile value of its own. It is read from "career_total_earnings", the
    // same value that fills the career_total_earnings setting below, so the two are equal after a
    // load.
    for (const auto& [key, name] : {std::pair{&peds_killed, "peds_killed"}, {&opponents_wrecked, "opponents_wrecked"},
                                    {&pups_collected, "pups_collected"}, {&events_won, "events_won"},
                                    {&total_earnings, "career_total_earnings"}})
        CopyS32(key(), slot, name);
    CopyText(career_current(), slot, "career_current");
    for (const auto& [key, name] : {std::pair{&career_total_earnings, "career_total_earnings"},
                                    {&career_progress_earnings, "career_progress_earnings"},
                                    {&career_playlist_index, "career_playlist_index"},
                                    {&career_event_index, "career_event_index"}, {&career_balance, "career_balance"}})
        CopyS32(key(), slot, name);
    CopyBool(career_completed(), slot, "career_completed");
    for (const auto& [key, name] : {std::pair{&filter_leaderboard_type, "filter_leaderboard_type"},
                                    {&filter_leaderboard_difficulty, "filter_leaderboard_difficulty"},
                                    {&filter_leaderboard_sorted_by, "filter_leaderboard_sorted_by"},
                                    {&filter_leaderboard_time, "filter_leaderboard_time"}})
        CopyText(key(), slot, name);

    CopyS32(triad_tokens(), slot, "triad_tokens");
    CopyBool(triad_token_earned(), slot, "triad_token_earned");
    // The three unlocked slots are not read from the profile. They go back to 0 whenever a slot is
    // loaded.
    GameSetup_WriteS32(unlocked_armour_slot(), 0);
    GameSetup_WriteS32(unlocked_power_slot(), 0);
    GameSetup_WriteS32(unlocked_offensive_slot(), 0);

    CopyText(profile_event_order(), slot, "profile_event_order");
    CopyText(profile_event_order_mp(), slot, "profile_event_order_mp");
    CopyS32(profile_starting_credit(), slot, "profile_starting_credit");
    CopyS32(profile_starting_credit_mp(), slot, "profile_starting_credit_mp");
    for (const auto& [key, name] : {std::pair{&profile_powerups, "profile_powerups"},
                                    {&profile_powerups_mp, "profile_powerups_mp"},
                                    {&profile_pis_purchase, "profile_pis_purchase"},
                                    {&profile_car_selection, "profile_car_selection"},
                                    {&profile_car_selection_mp, "profile_car_selection_mp"}})
        CopyText(key(), slot, name);
    // The names ending in _mp are the multiplayer twins. Point stealing in ped chase and the grid
    // starts of classic and ped chase have no twin in this list.
    for (const auto& [key, name] :
         {std::pair{&profile_point_stealing_death_race, "profile_point_stealing_death_race"},
          {&profile_point_stealing_checkpoint_rush, "profile_point_stealing_checkpoint_rush"},
          {&profile_point_stealing_fox_n_hounds, "profile_point_stealing_fox_n_hounds"},
          {&profile_point_stealing_ped_chase, "profile_point_stealing_ped_chase"},
          {&profile_point_stealing_death_race_mp, "profile_point_stealing_death_race_mp"},
          {&profile_point_stealing_checkpoint_rush_mp, "profile_point_stealing_checkpoint_rush_mp"},
          {&profile_point_stealing_fox_n_hounds_mp, "profile_point_stealing_fox_n_hounds_mp"},
          {&profile_grid_start_classic, "profile_grid_start_classic"},
          {&profile_grid_start_ped_chase, "profile_grid_start_ped_chase"},
          {&profile_grid_start_death_race, "profile_grid_start_death_race"},
          {&profile_grid_start_death_race_mp, "profile_grid_start_death_race_mp"},
          {&profile_grid_start_car_crusher, "profile_grid_start_car_crusher"},
          {&profile_grid_start_car_crusher_mp, "profile_grid_start_car_crusher_mp"},
          {&profile_grid_start_checkpoint_rush, "profile_grid_start_checkpoint_rush"},
          {&profile_grid_start_checkpoint_rush_mp, "profile_grid_start_checkpoint_rush_mp"},
          {&profile_grid_start_fox_n_hounds, "profile_grid_start_fox_n_hounds"},
          {&profile_grid_start_fox_n_hounds_mp, "profile_grid_start_fox_n_hounds_mp"}})
        CopyBool(key(), slot, name);
    CopyText(cars_available(), slot, "cars_available");
    // The profile keeps this as a flag under "driver_gender", where true means a boy.
    CopyBool(player1_is_boy(), slot, "driver_gender");
    CopyText(last_save_time(), slot, "last_save_time");
    CopyText(blood_colour(), slot, "blood_colour");
    // The sense is inverted: a slot that asks to be left alone gets car_nag false.
    GameSetup_WriteBool(car_nag(), !ProfileSlot_GetLeaveMeAlone(slot));
}

// Writes settings that depend on neither the profile nor the configuration, so it can run in any
// state and give the same result each time.
void CGameSetupInfo::LoadFixedValues() {
    using namespace SettingKeys;
    // Players 2 to 4 get their own number as slot, while player1_slot comes from the profile in
    // LoadSlot.
    GameSetup_WriteS32(player2_slot(), 2);
    GameSetup_WriteS32(player3_slot(), 3);
    GameSetup_WriteS32(player4_slot(), 4);
    // The game type, environment, level, race, car counts, pedestrians and cops set here are the
    // same settings that the script call restore_dev_options can overwrite later.
    GameSetup_WriteText(game_type(), "dev_race");
    GameSetup_WriteText(SettingKeys::environment(), "");
    GameSetup_WriteText(level(), "");
    GameSetup_WriteText(race(), "");
    GameSetup_WriteS32(number_player_cars(), 1);
    GameSetup_WriteS32(number_ai_cars(), 0);
    for (const SettingKey& key : {peds(), splines(), cops(), sky_enabled()}) GameSetup_WriteBool(key, true);

    for (const SettingKey& key : {mouse_sensitivity(), controller_sensitivity()}) GameSetup_WriteS32(key, kQvControlMidpoint);
    GameSetup_WriteS32(controller_config(), kQvDefaultControllerConfig);
    for (const SettingKey& key : {steering_deadzone(), steering_saturation(), steering_linearity(), throttle_deadzone(),
                                  throttle_saturation(), break_deadzone(), break_saturation()})
        GameSetup_WriteS32(key, kQvControlMidpoint);
    GameSetup_WriteBool(force_feedback(), true);

    GameSetup_WriteBool(ai_cars(), true);
    GameSetup_WriteBool(race_timer(), true);
    GameSetup_WriteBool(free_pis(), false);
    GameSetup_WriteS32(career_event_earnings(), 0);
    GameSetup_WriteBool(career_selected(), false);
    GameSetup_WriteS32(filter_leaderboard_career_selected_playlist_index(), 1);
    GameSetup_WriteS32(filter_leaderboard_career_selected_event_index(), 1);
    GameSetup_WriteS32(filter_leaderboard_multiplayer_selected_board_index(), 1);
    GameSetup_WriteBool(leaderboard_filter_changed(), false);
    GameSetup_WriteBool(show_auto_upgrade(), true);
    // Starts from 0 on each load, unlike triad_tokens, which LoadSlot takes from the profile.
    GameSetup_WriteS32(triad_tokens_earned(), 0);
    for (const SettingKey& key : {minimal_level(), use_migrated_playlist(), saving(), loading_screen_ready()})
        GameSetup_WriteBool(key, false);
    GameSetup_WriteS32(event_index(), 1);
    GameSetup_WriteText(vehicle_group(), "easy");
    GameSetup_WriteBool(cars_on_map(), true);
    GameSetup_WriteBool(repairs(), true);
    GameSetup_WriteS32(number_network_players(), kQvDefaultNetworkPlayers);
}

// Gathers values from three sources: the configuration, the live graphics object and the player's
// slot. A source that is missing leaves its settings unwritten, while the fixed values near the
// end are written in every case.
void CGameSetupInfo::LoadDisplayValues(const LocalProfileTrees* player1) {
    using namespace SettingKeys;
    IGameApplication* application = IGameApplication::GetInstance();
    // A config that is not null implies an application that is not null. The vsync line below
    // relies on this when it uses application without a test of its own.
    CConfig* config = application ? application->GetConfig() : nullptr;
    // The live display and graphics state, as the graphics object holds it now (the menus' display
    // settings start from the mode that is open, which the front end applies back through "resolution").
    const CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    if (config) {
        GameSetup_WriteText(aspect_ratio(), config->ReadString("display.aspect_ratio").c_str());
        if (graphics) {
            std::int32_t width = 0;
            std::int32_t height = 0;
            graphics->GetDisplaySize(&width, &height);
            // Width and height are joined by a dot, so a 1920 by 1080 display gives "1920.1080".
            // The dot is a separator and not a decimal point, so code that reads the text must
            // split it there.
            GameSetup_WriteText(resolution(), (std::to_string(width) + "." + std::to_string(height)).c_str());
        }
        const bool fullscreen = config->ReadBool("display.start_in_fullscreen");
        if (fullscreen) {
            std::int32_t numerator = 0;
            std::int32_t denominator = 0;
            // The rate is kept as a fraction to stay exact: 60000 over 1001 is written as
            // "60000.1001", which again is two integers and not a decimal number.
            config->GetRefreshRate(&numerator, &denominator);
            GameSetup_WriteText(refresh_rate(), (std::to_string(numerator) + "." + std::to_string(denominator)).c_str());
        } else {
            // Written explicitly so that a reload with fullscreen switched off does not leave an
            // earlier rate in the setting.
            GameSetup_WriteText(refresh_rate(), "N/A");
        }
        // An automated benchmark runs unpaced by the display.
        GameSetup_WriteBool(vsync(), !application->IsBenchmarking() && config->ReadBool("display.vsync"));
        if (graphics) {
            GameSetup_WriteBool(ambient_occlusion(), graphics->IsAmbientOcclusion());
            GameSetup_WriteS32(cube_map_quality(), graphics->GetCubeMapQuality());
        }
        GameSetup_WriteBool(translucent_shadows(), config->GetTranslucentShadows());
        // These detail levels are held as unsigned settings, hence WriteU32. The casts only change
        // the type and check no range.
        GameSetup_WriteU32(car_cull(), static_cast<std::uint32_t>(config->GetCarCull()));
        GameSetup_WriteU32(ped_coarse_cull(), static_cast<std::uint32_t>(config->GetPedCoarseCull()));
        GameSetup_WriteU32(world_detail(), static_cast<std::uint32_t>(config->GetWorldDetail()));
        GameSetup_WriteU32(world_distance(), static_cast<std::uint32_t>(config->GetWorldDistance()));
        GameSetup_WriteBool(full_screen(), fullscreen);
        GameSetup_WriteBool(motion_blur(), config->GetMotionBlur());
        GameSetup_WriteBool(depth_of_field(), config->GetDepthOfField());
        GameSetup_WriteBool(bloom(), config->GetBloom());
        if (graphics) GameSetup_WriteBool(anti_aliasing(), graphics->IsAntiAliasing());
        GameSetup_WriteS32(ground_cover_quality(), config->GetGroundCoverQuality());
        // A value missing from the configuration is still written, as 0, so the setting does not
        // keep what an earlier load put there.
        GameSetup_WriteS32(headlight_shadows(), ConfigIntIfPresent(*config, "graphics.headlight_shadows"));
        GameSetup_WriteS32(shadow_quality(), ConfigIntIfPresent(*config, "graphics.shadow_quality"));
        GameSetup_WriteS32(skid_marks(), ConfigIntIfPresent(*config, "graphics.skid_marks"));
        GameSetup_WriteBool(show_settings_warning(), config->GetUpgradeFlag());
        GameSetup_WriteU32(car_damage_detail(), static_cast<std::uint32_t>(config->GetCarDamageDetailLevel()));
    }
    if (player1) {
        // The slot can be dereferenced because LoadFromProfile passes a profile here only after
        // finding both of its trees.
        GameSetup_WriteFloat(safe_border_x(), ProfileSlot_GetSafeBorderX(*player1->slot));
        GameSetup_WriteFloat(safe_border_y(), ProfileSlot_GetSafeBorderY(*player1->slot));
    }
    // Outside the profile test, so the divisor is set even when gamma itself is not.
    GameSetup_WriteFloat(gamma_divisor(), kQvGammaDivisor);
    if (player1) GameSetup_WriteS32(gamma(), ProfileSlot_GetGamma(*player1->slot));
    GameSetup_WriteS32(virtual_texture_quality(), kQvDefaultVirtualTextureQuality);
    // Cleared on every load, so code that waits for this flag sees it false again after a reload.
    GameSetup_WriteBool(visual_properties_initialised(), false);
}
