// The settings change handler: every changed setting is written back where it belongs (the profile, the
// configuration, the setup info's fields) and applied.
#include "engine/input/qv_Rumble.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/audio/CGameAudio.h"
#include "game/core/CConfig.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/frontend/CGameSetupInfo.h"
#include "game/graphics/CGraphics.h"
#include "game/profile/CCarRecord.h"
#include "game/rules/balancing/CGameBalancingManager.h"

#include <cstring>
#include <string>

namespace {

// The options hold volumes as 0..100; the sound groups take 0..1.
constexpr float kQvVolumeScale = 0.01f;
// With "ai_cars" on, the "number_ai_cars" setting is held at this number; with it off, at 0. No
// other count survives a write to that setting.
constexpr std::int32_t kQvAiCarsWhenOn = 5;
// As a car selection this text is never stored in the slot: it is kept as "chosen" there, and for
// multiplayer it moves to the "cars_available" setting.
constexpr const char* kQvVanguardsOnly = "vanguards_only";
constexpr const char* kQvChosenCars = "chosen";
// The menus' function that shows the saving indicator.
constexpr const char* kQvCallBacksModule = "call_backs";
constexpr const char* kQvSavingStartFunction = "saving_start";

// One row of the tables that turn a setting's text into the number that is stored. The text is the
// exact spelling the setting must hold, since FindValue compares it letter by letter.
struct TextValue {
    const char* text;
    std::int32_t value;
};
// The number counts, not the position in the table: "UpLifting" is 3 although it stands third, and
// "Rotating" is 2. Reordering the rows is harmless, renumbering them changes what a stored profile
// means.
constexpr TextValue kQvReverseCameraValues[] = {{"Default", 0}, {"Still", 1}, {"UpLifting", 3}, {"Rotating", 2}};
// The numbers start at 1, so the 0 a caller starts with is never the result of a match.
constexpr TextValue kQvDifficultyValues[] = {{"easy", 1}, {"normal", 2}, {"hard", 3}};
constexpr TextValue kQvPowerupsModes[] = {{"off", kQvPowerupsOff}, {"respawn", kQvPowerupsRespawn},
                                          {"no_respawn", kQvPowerupsNoRespawn}};
constexpr TextValue kQvMenuReturns[] = {{"dev", kQvMenuReturnDev},       {"dev_network", kQvMenuReturnDevNetwork},
                                        {"career", kQvMenuReturnCareer}, {"arcade", kQvMenuReturnArcade},
                                        {"lan", kQvMenuReturnLan},       {"online", kQvMenuReturnOnline},
                                        {"interactive_tutorial", kQvMenuReturnTutorial}};

// Searches a table from the top, with upper and lower case distinct: "hard" finds 3 in the
// difficulty table, "Hard" finds nothing. On a miss *value is left as it was. The race settings
// count on that, as they pass their field directly and so keep the previous mode when the text is
// unknown.
template <std::size_t N>
bool FindValue(const TextValue (&table)[N], const char* text, std::int32_t* value) {
    for (const TextValue& row : table) {
        if (std::strcmp(row.text, text) == 0) {
            *value = row.value;
            return true;
        }
    }
    return false;
}

// A property is known by the key it is filed under, not by its address or its value, so every
// handler below can test the same property against its own keys.
bool Is(const CZorvProperty& property, const SettingKey& key) { return property.getIndex() == key; }

// A local player's profile trees, or null pointers.
LocalProfileTrees Profile(int player) {
    LocalProfileTrees trees;
    IGameApplication* application = IGameApplication::GetInstance();
    // Both trees or neither: when one of the two is missing, the caller gets an empty pair.
    // Testing the one pointer a caller needs is therefore enough to know that the profile is
    // there.
    if (!application || !application->GetLocalProfile(player, &trees) || !trees.options || !trees.slot) return {};
    return trees;
}

// The record of the slot's current car (made when missing); null without a car.
QV::CDataObject* CarSection(QV::CDataObject& slot) {
    // The car is read from the slot at each call, so a write made after a change of car lands in
    // the new car's record, not in the one before it.
    const std::string car = ProfileSlot_GetCar(slot);
    if (car.empty()) return nullptr;
    return &PlayerProfile_CarRecord(slot, car);
}

// Null while no application exists, so every user has to test the result before writing.
CConfig* Config() {
    IGameApplication* application = IGameApplication::GetInstance();
    return application ? application->GetConfig() : nullptr;
}

// Without an application the text is dropped, so the handlers can log without a test of their own.
void SessionLog(const std::string& text) {
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SessionLog(text.c_str(), true, false);
}

}  // namespace

// Needs the slot's current car to be set already. The text goes out through the setting, so when
// it differs from the old one it comes back to the change handler, which writes the same paint job
// into the same car's record. Without a slot or a car the setting keeps its old text.
void CGameSetupInfo::RefreshPaintJob() {
    using namespace SettingKeys;
    const LocalProfileTrees player1 = Profile(0);
    if (!player1.slot) return;
    if (QV::CDataObject* section = CarSection(*player1.slot))
        GameSetup_WriteText(player1_paint_job(), ProfileSetting_GetText(*section, "paint_job").c_str());
}

void CGameSetupInfo::OnPropertyChanged(CZorvProperty* property) {
    if (!property) return;
    // The parts are asked in turn and the first one that knows the key ends the search, so a key
    // listed in two parts would only reach the earlier one. A part also answers true when it knew
    // the key but had nowhere to store the value; otherwise the later parts would be searched for
    // nothing.
    if (ApplyVolumeChange(*property) || ApplyProfileChange(*property) || ApplySlotChange(*property) || ApplyRaceChange(*property)) return;
    // The last part's answer is not needed: a key that no part knows is ignored.
    ApplyDisplayChange(*property);
}

// The volumes: heard at once through their sound group, then kept in player 1's options. The load at
// start-up passes through here too, so a run starts at the volumes the profile holds. The engines' group is
// the one the configuration may leave out: without it the setting is not kept either.
bool CGameSetupInfo::ApplyVolumeChange(CZorvProperty& property) {
    using namespace SettingKeys;
    // Ties a setting to its sound group and to its name in the profile. The key is held as a
    // function and the group as a pointer to a member function, so both are looked up when a
    // change arrives and the table itself depends on no audio object.
    struct VolumeRow {
        const SettingKey& (*key)();
        qvSoundGroup* (CGameAudio::*group)() const;
        const char* option;
        bool needsGroup;
    };
    static const VolumeRow kRows[] = {
        {&master_volume, &CGameAudio::GetMasterGroup, "master_volume", false},
        {&bgm_volume, &CGameAudio::GetMusicGroup, "bgm_volume", false},
        {&sound_effects_volume, &CGameAudio::GetSfxGroup, "sound_effects_volume", false},
        {&character_voice_volume, &CGameAudio::GetVoiceGroup, "character_voice_volume", false},
        {&engines_volume, &CGameAudio::GetEnginesGroup, "engines_volume", true},
    };
    for (const VolumeRow& row : kRows) {
        if (!Is(property, row.key())) continue;
        const CGameAudio* audio = CGameAudio::Get();
        // No audio object and an audio object without this group both end as a null group, which
        // the next test and the log line below tell apart from a group that can be heard.
        qvSoundGroup* group = audio ? (audio->*row.group)() : nullptr;
        // The key counts as handled although nothing was stored, so the profile keeps its earlier
        // engine volume for a run whose configuration has that group.
        if (row.needsGroup && !group) return true;
        // A setting of 75 reaches the group as 0.75. The profile below gets the unscaled 75, so
        // the scale must be applied here and nowhere else.
        CGameAudio::SetGroupVolume(group, property.getFloat() * kQvVolumeScale);
        // Without a profile for player 1 the volume still goes to the sound group but is neither
        // kept nor logged.
        if (const LocalProfileTrees player = Profile(0); player.options) {
            // The load at start-up hands the profile its own values back: only a change is worth a line.
            const std::int32_t before = ProfileSetting_GetInt(*player.options, row.option);
            // The old value has to be read before this write; read afterwards it would equal the
            // new one and no change would ever be logged.
            ProfileSetting_SetInt(*player.options, row.option, property.getS32());
            if (before != property.getS32())
                SessionLog(std::string("Volume: ") + row.option + " " + std::to_string(before) + " to " +
                           std::to_string(property.getS32()) + (group ? ", heard at once" : ", no sound group to hear it"));
        }
        return true;
    }
    return false;
}

// Options of players 1 and 2. A player-2 setting without a second profile is dropped, never written into
// player 1's options.
bool CGameSetupInfo::ApplyProfileChange(CZorvProperty& property) {
    using namespace SettingKeys;
    // The player is an index, 0 for the first and 1 for the second. Two settings can share one
    // option name, as the two map rotation settings do, because each goes to another player's
    // options.
    struct OptionRow {
        const SettingKey& (*key)();
        int player;
        const char* option;
        bool isBool;
    };
    static const OptionRow kRows[] = {
        {&music, 0, "music_enabled", true},
        {&microphone, 0, "microphone_enabled", true},
        {&camera_type_id, 0, "camera_type_id", false},
        {&cam_invert_x, 0, "cam_invert_x", true},
        {&cam_invert_y, 0, "cam_invert_y", true},
        {&cam_sensitivity, 0, "cam_sensitivity", false},
        {&player_1_mini_map_rotation_policy, 0, "minimap_rotation_policy", false},
        {&player_2_mini_map_rotation_policy, 1, "minimap_rotation_policy", false},
        {&player_1_auto_switch_powerup, 0, "auto_switch_powerup", true},
        {&player_2_auto_switch_powerup, 1, "auto_switch_powerup", true},
        {&preferred_speed_unit, 0, "speed_unit", false},
        {&target_locator_display, 0, "target_locator_display", true},
        {&seen_update_1, 0, "seen_update_1", true},
    };
    // The music switch is heard at once, also when the load sets it at start-up: the music group stays
    // paused from the audio's set-up until this turns it on.
    if (Is(property, music()))
        if (CGameAudio* audio = CGameAudio::Get()) audio->SetMusicEnabled(property.getBool());
    // This runs for the music switch as well: the lines above make it heard, the row here keeps it
    // in the profile.
    for (const OptionRow& row : kRows) {
        if (!Is(property, row.key())) continue;
        const LocalProfileTrees player = Profile(row.player);
        // Here a second player's setting ends when there is no second profile. It still answers
        // true, as the key was recognised.
        if (!player.options) return true;
        if (row.isBool)
            ProfileSetting_SetBool(*player.options, row.option, property.getBool());
        else
            ProfileSetting_SetInt(*player.options, row.option, property.getS32());
        return true;
    }
    // Kept apart from the table because the setting holds a text and the profile a number:
    // "Rotating" is stored as 2. An unknown text leaves the stored type alone.
    if (Is(property, reverse_camera_mode())) {
        std::int32_t value = 0;
        const LocalProfileTrees player1 = Profile(0);
        if (player1.options && FindValue(kQvReverseCameraValues, property.getText(), &value))
            PlayerProfile_SetCameraReverseTypeId(*player1.options, value);
        return true;
    }
    return false;
}

// The current save slot and its car sections.
bool CGameSetupInfo::ApplySlotChange(CZorvProperty& property) {
    using namespace SettingKeys;
    // Only these three keys belong to the second player. Every other key below works on player 1's
    // slot, the ones ending in "_mp" included, so a new setting for player 2 has to be added here
    // as well as to its table.
    const bool player2Key = Is(property, player2_paint_job()) || Is(property, player2_driver()) ||
                            Is(property, player2_is_boy());
    const LocalProfileTrees player = Profile(player2Key ? 1 : 0);

    // The name is the entry in the slot and need not match the key: the driver settings of both
    // players are written as "Driver" and the gender settings as "driver_gender", each in its own
    // player's slot.
    struct SlotRow {
        const SettingKey& (*key)();
        const char* name;
        // The kind picks both the getter used on the property and the setter used on the slot, so
        // it must fit the type the entry is read back with.
        char kind;  // 't' text, 'i' integer, 'b' bool
    };
    static const SlotRow kRows[] = {
        {&player1_slot, "slot", 'i'},
        {&player1_driver, "Driver", 't'},
        {&player2_driver, "Driver", 't'},
        {&player1_is_boy, "driver_gender", 'b'},
        {&player2_is_boy, "driver_gender", 'b'},
        {&profile_event_order, "profile_event_order", 't'},
        {&profile_event_order_mp, "profile_event_order_mp", 't'},
        {&profile_starting_credit, "profile_starting_credit", 'i'},
        {&profile_starting_credit_mp, "profile_starting_credit_mp", 'i'},
        {&profile_powerups, "profile_powerups", 't'},
        {&profile_powerups_mp, "profile_powerups_mp", 't'},
        {&profile_pis_purchase, "profile_pis_purchase", 't'},
        {&cars_available, "cars_available", 't'},
        {&profile_point_stealing_death_race, "profile_point_stealing_death_race", 'b'},
        {&profile_point_stealing_checkpoint_rush, "profile_point_stealing_checkpoint_rush", 'b'},
        {&profile_point_stealing_fox_n_hounds, "profile_point_stealing_fox_n_hounds", 'b'},
        {&profile_point_stealing_ped_chase, "profile_point_stealing_ped_chase", 'b'},
        {&profile_point_stealing_death_race_mp, "profile_point_stealing_death_race_mp", 'b'},
        {&profile_point_stealing_checkpoint_rush_mp, "profile_point_stealing_checkpoint_rush_mp", 'b'},
        {&profile_point_stealing_fox_n_hounds_mp, "profile_point_stealing_fox_n_hounds_mp", 'b'},
        {&profile_grid_start_classic, "profile_grid_start_classic", 'b'},
        {&profile_grid_start_ped_chase, "profile_grid_start_ped_chase", 'b'},
        {&profile_grid_start_death_race, "profile_grid_start_death_race", 'b'},
        {&profile_grid_start_death_race_mp, "profile_grid_start_death_race_mp", 'b'},
        {&profile_grid_start_car_crusher, "profile_grid_start_car_crusher", 'b'},
        {&profile_grid_start_car_crusher_mp, "profile_grid_start_car_crusher_mp", 'b'},
        {&profile_grid_start_checkpoint_rush, "profile_grid_start_checkpoint_rush", 'b'},
        {&profile_grid_start_checkpoint_rush_mp, "profile_grid_start_checkpoint_rush_mp", 'b'},
        {&profile_grid_start_fox_n_hounds, "profile_grid_start_fox_n_hounds", 'b'},
        {&profile_grid_start_fox_n_hounds_mp, "profile_grid_start_fox_n_hounds_mp", 'b'},
        {&bloody_cursor, "bloody_cursor", 'b'},
        {&controller_vibration, "controller_vibration", 'b'},
        {&watched_pis, "watched_pis", 'b'},
        {&watched_classic, "watched_classic", 'b'},
        {&watched_car_crusher, "watched_car_crusher", 'b'},
        {&watched_checkpoint_rush, "watched_checkpoint_rush", 'b'},
        {&watched_death_race, "watched_death_race", 'b'},
        {&watched_fox_n_hounds, "watched_fox_n_hounds", 'b'},
        {&watched_ped_chase, "watched_ped_chase", 'b'},
        {&watched_action_replay_edit_camera, "watched_action_replay_edit_camera", 'b'},
        {&watched_action_replay_playback, "watched_action_replay_playback", 'b'},
        {&difficulty_set, "difficulty_set", 'b'},
        {&played_demo, "played_demo", 'b'},
        {&last_save_time, "last_save_time", 't'},
        {&career_current, "career_current", 't'},
        {&career_balance, "career_balance", 'i'},
        {&career_total_earnings, "career_total_earnings", 'i'},
        {&career_progress_earnings, "career_progress_earnings", 'i'},
        {&career_playlist_index, "career_playlist_index", 'i'},
        {&career_event_index, "career_event_index", 'i'},
        {&career_completed, "career_completed", 'b'},
        {&triad_tokens, "triad_tokens", 'i'},
        {&triad_token_earned, "triad_token_earned", 'b'},
        {&blood_colour, "blood_colour", 't'},
    };
    for (const SlotRow& row : kRows) {
        if (!Is(property, row.key())) continue;
        // Only the write depends on the slot. The vibration switch after it takes effect even when
        // there is no profile to keep it in.
        if (player.slot) {
            switch (row.kind) {
            case 't': ProfileSetting_SetText(*player.slot, row.name, property.getText()); break;
            case 'i': ProfileSetting_SetInt(*player.slot, row.name, property.getS32()); break;
            // Any kind other than 't' and 'i' is written as a bool, so a mistyped letter in the
            // table would not be noticed here.
            default: ProfileSetting_SetBool(*player.slot, row.name, property.getBool()); break;
            }
        }
        // Switching vibration off silences every pad at once.
        if (Is(property, controller_vibration())) qv_Rumble_Enable(property.getBool());
        return true;
    }

    // This list and the list of names below are read with the same index, so an entry added to or
    // moved in one must be added or moved in the other. These values belong to a car and not to
    // the slot, hence the separate lists.
    static const SettingKey& (*const kCarSectionKeys[])() = {&owned_armour,    &owned_power,    &owned_offensive,
                                                             &equipped_armour, &equipped_power, &equipped_offensive};
    static const char* const kCarSectionNames[] = {"owned_armour",    "owned_power",    "owned_offensive",
                                                   "equipped_armour", "equipped_power", "equipped_offensive"};
    for (std::size_t i = 0; i < std::size(kCarSectionKeys); ++i) {
        if (!Is(property, kCarSectionKeys[i]())) continue;
        // With no slot, or no current car in it, there is no record to write to and the value is
        // dropped.
        if (QV::CDataObject* section = player.slot ? CarSection(*player.slot) : nullptr)
            ProfileSetting_SetInt(*section, kCarSectionNames[i], property.getS32());
        return true;
    }

    if (Is(property, player1_car())) {
        if (!player.slot) return true;
        // The car must be stored before the paint job is refreshed: the refresh asks the slot for
        // its current car and would otherwise fetch the paint job of the previous one.
        ProfileSlot_SetCar(*player.slot, property.getText());
        RefreshPaintJob();
        return true;
    }
    if (Is(property, player1_paint_job()) || Is(property, player2_paint_job())) {
        // The slot was picked above by the key, so one branch serves both players and each paint
        // job goes to the current car of its own player.
        if (QV::CDataObject* section = player.slot ? CarSection(*player.slot) : nullptr)
            ProfileSetting_SetText(*section, "paint_job", property.getText());
        return true;
    }
    if (Is(property, car_nag())) {
        if (!player.slot) return true;
        // The setting and the slot hold opposite senses: with "car_nag" true the slot's flag is
        // false.
        const bool leaveMeAlone = !property.getBool();
        // An unchanged flag ends here, so handing the profile its own value back neither shows the
        // saving indicator nor starts a save.
        if (ProfileSlot_GetLeaveMeAlone(*player.slot) == leaveMeAlone) return true;
        ProfileSlot_SetLeaveMeAlone(*player.slot, leaveMeAlone);
        // The menus show their saving indicator before the save starts.
        if (CGameUI* ui = GameUI_Get()) ui->CallScriptFunction(kQvCallBacksModule, kQvSavingStartFunction);
        // The one setting in this handler that asks for a save at once; the others only change the
        // profile in memory or the configuration.
        if (IGameApplication* application = IGameApplication::GetInstance()) application->SaveSettings();
        return true;
    }
    if (Is(property, profile_car_selection()) || Is(property, profile_car_selection_mp())) {
        const bool multiplayer = Is(property, profile_car_selection_mp());
        std::string text = property.getText();
        // For multiplayer, "vanguards_only" splits in two: "cars_available" becomes
        // "vanguards_only" and the slot's "profile_car_selection_mp" becomes "chosen". For the
        // single player only the second half happens. Any other text is stored as it came.
        if (text == kQvVanguardsOnly) {
            text = kQvChosenCars;
            // Written through the setting and not straight into the slot, so the menus see it too;
            // the change then passes through the table above, which stores it in the slot.
            if (multiplayer) GameSetup_WriteText(cars_available(), kQvVanguardsOnly);
        }
        if (player.slot)
            ProfileSetting_SetText(*player.slot, multiplayer ? "profile_car_selection_mp" : "profile_car_selection",
                                   text.c_str());
        return true;
    }
    if (Is(property, difficulty())) {
        if (!player.slot) return true;
        std::int32_t value = 0;
        // "hard" stores 3. An unknown text leaves the slot's difficulty as it was, which is why
        // the balancing below is given the slot's value and not this local one, which would still
        // be 0.
        if (FindValue(kQvDifficultyValues, property.getText(), &value)) ProfileSlot_SetDifficulty(*player.slot, value);
        // The balancing reads its values at the slot's difficulty, whatever the text was.
        if (CGameBalancingManager* balancing = CGameBalancingManager::Get()) {
            balancing->SetDifficulty(static_cast<std::uint32_t>(ProfileSlot_GetDifficulty(*player.slot)));
        }
        ProfileSlot_SetDifficultySet(*player.slot, true);
        return true;
    }
    if (Is(property, safe_border_x()) || Is(property, safe_border_y())) {
        if (!player.slot) return true;
        // The border is applied as a pair while a change brings only one half, so both are read
        // from the slot first and the changed one is replaced. A new x thus goes out with the y
        // already stored.
        float x = static_cast<float>(ProfileSlot_GetSafeBorderX(*player.slot));
        float y = static_cast<float>(ProfileSlot_GetSafeBorderY(*player.slot));
        if (Is(property, safe_border_x())) {
            x = property.getFloat();
            ProfileSlot_SetSafeBorderX(*player.slot, x);
        } else {
            y = property.getFloat();
            ProfileSlot_SetSafeBorderY(*player.slot, y);
        }
        // Needs both values settled, so it comes after the branch that replaces one of them.
        GameUI_SetSafeBorder(x, y);
        return true;
    }
    if (Is(property, gamma())) {
        // The picture takes the new gamma at once; the slot keeps it for the next run.
        IGameApplication* application = IGameApplication::GetInstance();
        if (CGraphics* graphics = application ? application->GetGraphics() : nullptr) graphics->SetGamma(property.getFloat());
        if (player.slot) ProfileSlot_SetGamma(*player.slot, property.getS32());
        return true;
    }
    return false;
}

// The setup info's own fields and the settings that follow from others.
bool CGameSetupInfo::ApplyRaceChange(CZorvProperty& property) {
    using namespace SettingKeys;
    // Each row names a bool inside the race options by a pointer to member, so one assignment
    // serves all the flags and a new flag needs only a new row.
    struct FlagRow {
        const SettingKey& (*key)();
        bool GameSetupRaceOptions::*field;
    };
    static const FlagRow kFlags[] = {{&peds, &GameSetupRaceOptions::peds},
                                     {&splines, &GameSetupRaceOptions::splines},
                                     {&cops, &GameSetupRaceOptions::cops},
                                     {&sky_enabled, &GameSetupRaceOptions::sky},
                                     {&cars_on_map, &GameSetupRaceOptions::carsOnMap},
                                     {&repairs, &GameSetupRaceOptions::repairs}};
    for (const FlagRow& row : kFlags) {
        if (!Is(property, row.key())) continue;
        // These flags live in this object alone; nothing here writes them to the profile or the
        // configuration.
        raceOptions.*row.field = property.getBool();
        return true;
    }
    // The key needs its namespace spelled out: inside this class the plain name means the field
    // assigned below, which hides the key that the using line brings in.
    if (Is(property, SettingKeys::environment())) {
        environment = property.getText();
    } else if (Is(property, game_type())) {
        gameType = property.getText();
    } else if (Is(property, vehicle_group())) {
        vehicleGroup = property.getText();
    } else if (Is(property, level())) {
        // A change of level is only logged here. The branch still matters, since it marks the key
        // as known.
        SessionLog(std::string("CGameSetupInfo SetLevel ") + property.getText());
    } else if (Is(property, starting_credit())) {
        raceOptions.startingCredit = property.getU32();
        // The rules parameters exist only after the first load has made them; before that the
        // credit is kept in the race options alone.
        if (m_rulesParameters) {
            // The subscript adds an empty entry when the name is absent, so the pointer can be
            // null and the property has to be made before it is set. An existing property is
            // reused, so whoever holds a pointer to it sees the new credit.
            std::unique_ptr<CZorvProperty>& credit = (*m_rulesParameters)["starting_credit"];
            if (!credit) credit = std::make_unique<CZorvProperty>();
            credit->setU32(raceOptions.startingCredit);
        }
    } else if (Is(property, powerups())) {
        // The field is passed directly: a text that is not in the table leaves the previous mode
        // in place.
        FindValue(kQvPowerupsModes, property.getText(), &raceOptions.powerupsMode);
    } else if (Is(property, menu_return())) {
        // Works the same way, so an unknown text keeps the earlier return target, though the line
        // below logs the text as it was given.
        FindValue(kQvMenuReturns, property.getText(), &raceOptions.menuReturn);
        SessionLog(std::string("Menu return ") + property.getText());
    } else if (Is(property, emergency_exit())) {
        // The menus stay enabled only while the setting holds a plain false.
        const bool enable = property.getType() == kQvPropertyType_Bool && !property.getBool();
        if (CGameUI* ui = GameUI_Get()) ui->SetEnableFlag(enable);
    } else if (Is(property, ai_cars())) {
        const bool on = property.getBool();
        // Switching on writes 5 and turns the cops on; switching off writes 0 and turns them off.
        // The changed count comes back to the branch below, which works out the same number from
        // "ai_cars", so the two settle and do not chase each other.
        GameSetup_WriteS32(number_ai_cars(), on ? kQvAiCarsWhenOn : 0);
        // Goes through the setting, so the flag table above copies it into the race options when
        // the change arrives.
        GameSetup_WriteBool(cops(), on);
    } else if (Is(property, number_ai_cars())) {
        // The count follows the "ai_cars" switch whatever was written.
        GameSetup_WriteS32(number_ai_cars(), GameSetup_ReadBool(ai_cars()) ? kQvAiCarsWhenOn : 0);
    } else {
        // No branch matched, which lets the caller go on to the display settings.
        return false;
    }
    // Shared end of all the branches above: whatever was stored or left alone, the key was known.
    return true;
}

// Display and graphics values kept in the configuration.
bool CGameSetupInfo::ApplyDisplayChange(CZorvProperty& property) {
    using namespace SettingKeys;
    // May be null. The key is still recognised then, and only the write is skipped.
    CConfig* config = Config();
    if (Is(property, vsync())) {
        // Filed under "display", unlike the rows below, which all go under "graphics".
        if (config) config->WriteBool("display.vsync", property.getBool());
        return true;
    }
    // The name is the full path in the configuration, group and entry joined by a dot. The flag
    // decides whether the entry is written as a bool or as a whole number.
    struct ConfigRow {
        const SettingKey& (*key)();
        const char* name;
        bool isBool;
    };
    static const ConfigRow kRows[] = {
        {&ambient_occlusion, "graphics.ambient_occlusion", true},
        {&cube_map_quality, "graphics.cube_map_quality", false},
        {&translucent_shadows, "graphics.translucent_shadows", true},
        {&motion_blur, "graphics.motion_blur", true},
        {&depth_of_field, "graphics.depth_of_field", true},
        {&bloom, "graphics.bloom", true},
        {&anti_aliasing, "graphics.anti_aliasing", true},
        {&ground_cover_quality, "graphics.ground_cover_quality", false},
        {&car_cull, "graphics.car_cull", false},
        {&ped_coarse_cull, "graphics.ped_coarse_cull", false},
        {&headlight_shadows, "graphics.headlight_shadows", false},
        {&skid_marks, "graphics.skid_marks", false},
        {&car_damage_detail, "graphics.car_damage_detail", false},
        {&world_distance, "graphics.world_distance", false},
        {&world_detail, "graphics.world_detail", false},
        {&shadow_quality, "graphics.shadow_quality", false},
    };
    for (const ConfigRow& row : kRows) {
        if (!Is(property, row.key())) continue;
        // Tested only after the key has matched, so an unknown key still ends with false whether
        // or not there is a configuration.
        if (!config) return true;
        if (row.isBool)
            config->WriteBool(row.name, property.getBool());
        else
            config->WriteInt(row.name, static_cast<std::int32_t>(property.getU32()));
        return true;
    }
    return false;
}
