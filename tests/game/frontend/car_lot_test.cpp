// The car lot: cars made from their set-up scripts, set-up files, profile sections and localised texts;
// their skins' preview images and tickers; their wheel sets' set-up modules; the lot's finds, filters,
// sorts, reveals and the players' chosen cars.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/files/sheet_TestSheets.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/system/text/qv_WStringPool.h"
#include "game/vehicles/car/CarDataTables.h"
#include "engine/content/front/qv_Content.h"
#include "engine/scripting/lua_context_support.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/text/qv_StringConvert.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/frontend/CGameSetupInfo.h"
#include "game/frontend/CLuaCollectibles.h"
#include "game/frontend/carlot/CLuaCarLotManager.h"
#include "game/frontend/carlot/CarLotLink.h"
#include "game/profile/CCarRecord.h"
#include "game/profile/CGameStats.h"
#include "game/profile/CProfile.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/CSaveSlot.h"
#include "game/profile/PlayerProfileCollectibles.h"
#include "game/profile/PlayerProfileStats.h"

namespace car_lot_test {

using Names = std::vector<std::string>;

// The input order is kept, so comparing the result with a list checks the order of the cars as
// well as which ones are there. Entries are dereferenced, so the list must hold no null.
Names NamesOf(const std::vector<CLuaCarLotCar*>& cars) {
    Names names;
    for (const CLuaCarLotCar* car : cars) names.push_back(car->GetName());
    return names;
}

// Converts one UTF-16 unit at a time, so the result has as many characters as the text has units;
// the long-line test relies on that for its size check.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += qv_Char_WideToNarrow(c);
    return out;
}

// A lot over a temporary data folder: set-up modules ("vehicles\<car>\vehicle_setup.lua"), set-up files
// and preview images under "[Vehicles]", a local player with a profile, a settings store and a string
// table.
class CarLotTest : public qv_luacontext::ContextTest {
protected:
    // The content system is started here but no folder is mounted yet, because a test must first
    // write its images. The default set-up written last is where later expectations get a camera
    // distance of 6 and the damage levels 10 and 20.
    CarLotTest() {
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        application.settings = &store;
        application.profileManager = &profiles;
        // The tests reach this profile as player 1. No profile is fetched for player 2, which is
        // how the case of a player without one is made.
        profile = profiles.Fetch({0, u"", 1});
        Script("vehicles\\default_vehicle_setup.lua", "vehicles = vehicles or {}\n"
                                                      "vehicles.default_vehicle_setup = {camera_distance = 6,"
                                                      " camera_extra_tilt_angle = 3, hud_damage_levels = {10, 20}}");
    }
    // The lot is a member and would otherwise be destroyed after this body, when the content
    // system is already shut down, so it is released by hand first.
    ~CarLotTest() override {
        lot.reset();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }

    // The car's set-up module sets the global table of its name.
    void Setup(const std::string& car, const std::string& fields) {
        // The "or {}" parts let the modules of several cars share the global table without wiping
        // out each other's entries. The fields are pasted as Lua source, so the car's name must be
        // a valid Lua identifier; empty fields give an empty set-up table, which is not the same
        // as having no module.
        Script("vehicles\\" + car + "\\vehicle_setup.lua",
               "vehicles = vehicles or {}\nvehicles." + car + " = vehicles." + car + " or {}\n" + "vehicles." + car +
                   ".vehicle_setup = {" + fields + "}");
    }
    // The text script reader opens the set-up file by the path as given, below the working folder.
    void SetupFile(const std::string& car, const std::string& text) {
        // The file goes under the working folder and not through Script, so a car's Lua module and
        // its set-up file live in two different places. A car may have either, both or neither.
        qv_files_test::WriteBytes(work.Path() + "/[Vehicles]/" + car + "/vehicle_setup.cfg", text);
    }
    // The content is just a word, since the tests compare the paths the cars and skins report and
    // not the pictures.
    void Image(const std::string& path) { Script(path + ".img", "image"); }
    // Takes the tag first and then the text, the reverse of SetString.
    void Text(const char16_t* tag, const char16_t* text) { strings.SetString(text, tag); }
    // Returns a reference into the profile, so writing through it changes what the lot reads. Slot
    // 0 here goes with a slot argument of 0 in GetPlayerCar, and slot 2 with an argument of 2.
    QV::CDataObject& Slot(int n = 0) { return profile->GetSlot(n)->GetNode(); }
    // Gives a reference and therefore cannot report that a record is missing. A test that a car
    // has no record must use PlayerProfile_FindCarRecord, which can answer null.
    QV::CDataObject& Section(const std::string& car, int n = 0) { return PlayerProfile_CarRecord(Slot(n), car); }

    // The content index is made when the folder is mounted: after the test wrote its images.
    void Mount() {
        // Lot() and the collectibles test both come through here, and the folder must be added
        // once. The first call fixes which images can be found, so Image must be called before the
        // first Car or Lot.
        if (mounted) return;
        mounted = true;
        EXPECT_EQ(qv_Content_AddLooseFolder(folder.Path().c_str(), "Data_Core\\Content", true, 1), 0);
        qv_Content_AddSectionEntry("[Vehicles]", "Data_Core\\Content\\vehicles", "vehicles");
    }
    // Makes the lot on first use, which leaves the test time to write its files. Set-up modules
    // and set-up files may still be written once the lot exists, as long as they are there before
    // their own car is made; TierCar works that way.
    CLuaCarLotManager& Lot() {
        if (!lot) {
            Mount();
            lot = std::make_unique<CLuaCarLotManager>();
            // The lot keeps the address of the fixture's data, so a later setup.SetStealworthyCars
            // changes what Steal allows on a lot that already exists.
            lot->SetGameSetup(&setup);
            lot->RegisterLua(lua);
        }
        return *lot;
    }
    // Makes the car if the lot lacks it, so calling this is also how a test adds a car. The
    // reference dies with Lot().Clear().
    CLuaCarLotCar& Car(const std::string& name) { return *Lot().GetOrCreateCar(name); }
    // Statistics are read from the player's node and not from a save slot, so they do not depend
    // on the slot in use.
    std::int32_t Stat(const std::string& name) { return PlayerProfile_GetStatValue(profile->GetPlayerNode(), name); }

    core_test::WorkingFolder work;
    core_test::TestApplication application;
    CZorvProperties store;
    PlayerProfile::CPDManager profiles;
    PlayerProfile::CProfile* profile = nullptr;
    QV::StringTable strings;
    GameSetupData setup;
    std::unique_ptr<CLuaCarLotManager> lot;
    bool mounted = false;
};

// ---- Cars ------------------------------------------------------------------------------------------

TEST_F(CarLotTest, UnlockingAndAnEnforcersTheftReachTheStatistics) {
    CGameStats stats(&profiles);
    stats.BuildStatTable(QV::CDataObject());
    // The application holds a plain pointer to a local object, so it is set back to null at the
    // end of the body. The checks here are EXPECTs, which do not return early, so that last line
    // is reached even after a failure.
    application.gameStats = &stats;
    Setup("seen", "progress = 1");
    Setup("locked", "progress = 0, enforcer = true");
    for (const char* name : {"seen", "locked"}) Car(name);
    EXPECT_TRUE(Lot().FindCar("seen")->Unlock());
    EXPECT_EQ(Stat("cars_unlocked_only"), 1);
    // The list is in upper case and the car's name in lower case: the match ignores case.
    setup.SetStealworthyCars({"LOCKED"});
    // The theft also unlocks the car, which takes the unlocked count from 1 to 2. The set-up marks
    // the car as an enforcer, so it counts under that statistic as well.
    EXPECT_TRUE(Lot().FindCar("locked")->Steal("locked"));
    EXPECT_EQ(Stat("cars_unlocked_only"), 2);
    EXPECT_EQ(Stat("wreck_enforcer"), 1);
    application.gameStats = nullptr;
}

// Progress 0 is unseen, 1 is seen and 2 is unlocked. "plain" has no value anywhere and gets 2;
// "tiertwo" has 0 in the profile, which beats the set-up's 2 and is then raised to 1 and flagged
// new because its tier is low; "tierfour" keeps its 0; "fromsetup" takes the set-up's 1 without
// becoming new.
TEST_F(CarLotTest, ProgressComesFromTheProfileElseTheSetupElseUnlockedAndLowTiersAreSeen) {
    Setup("plain", "");
    Setup("tiertwo", "tier = 2, progress = 2");
    Setup("tierfour", "tier = 4");
    Setup("fromsetup", "progress = 1");
    // Stored before the cars are made, so that each car starts from the profile's value.
    ProfileSetting_SetInt(Section("tiertwo"), "progress", 0);
    ProfileSetting_SetInt(Section("tierfour"), "progress", 0);
    const struct {
        const char* car;
        std::int32_t progress;
        bool isNew;
    } cases[] = {{"plain", 2, false}, {"tiertwo", 1, true}, {"tierfour", 0, false}, {"fromsetup", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.car);
        CLuaCarLotCar& car = Car(c.car);
        EXPECT_EQ(car.GetProgress(), c.progress);
        EXPECT_EQ(car.TakeNew(), c.isNew);
        EXPECT_FALSE(car.TakeNew()) << "the new flag is read once";
    }
    EXPECT_EQ(ProfileSetting_GetInt(Section("tiertwo"), "progress"), 1) << "seeing is mirrored in the profile";
    EXPECT_FALSE(Section("plain").FindPath("progress")) << "an unlocked car by default stores nothing";
}

// A value is looked up in the car's own table and then in the default table, with the profile
// ahead of both for the camera distance. A value of the wrong type counts as absent, except that
// numeric strings pass as numbers and a number passes as a name.
TEST_F(CarLotTest, SetupKeysAreReadByTypeFromTheCarTableOrTheDefaults) {
    Setup("foo", "cop = true, dev = 'yes', tier = '3', unlock_node = 7, leaderboard_id = 12, product_id = 5,"
                 " class_speedy = true, nagged = true, camera_extra_tilt_angle = 9, default = false,"
                 " override_vehicle_name = 'Rust Bucket', override_driver_name = 42");
    Setup("bar", "default = true, hud_damage_levels = {1, 2, 3}");
    Setup("baz", "hud_damage_levels = 5");
    ProfileSetting_SetFloat(Section("foo"), "camera_distance", 4.5f);
    // The tag is built from the car's name in upper case: "bar" gives FE_VEHICLE_BAR_UCASE. An
    // override in the set-up takes the place of this text, as "foo" shows.
    Text(u"FE_VEHICLE_BAR_UCASE", u"Bar");
    Text(u"UI_FE_CHARACTER_BIO_BAR", u"A bio");

    CLuaCarLotCar& foo = Car("foo");
    EXPECT_TRUE(foo.IsCop());
    EXPECT_TRUE(foo.IsDev()) << "a string is no boolean: the initial value stays";
    EXPECT_EQ(foo.GetTier(), 3) << "a string that converts is a number";
    EXPECT_EQ(foo.GetUnlockNode(), 7);
    EXPECT_EQ(foo.GetLeaderboardId(), 12u);
    EXPECT_EQ(foo.GetProductId(), 5u);
    EXPECT_TRUE(foo.IsClassSpeedy());
    EXPECT_TRUE(foo.IsNagged());
    EXPECT_FLOAT_EQ(foo.GetCameraDistance(), 4.5f) << "the profile's distance first";
    EXPECT_FLOAT_EQ(foo.GetCameraExtraTiltAngle(), 9.0f);
    EXPECT_EQ(foo.GetVehicleName(), u"Rust Bucket");
    EXPECT_EQ(foo.GetDriverName(), u"42");
    // The short name takes the driver override too; the set-up gives no short name of its own.
    EXPECT_EQ(foo.GetDriverShortName(), u"42");
    EXPECT_EQ(Lot().GetDefaultCar(), nullptr) << "a false default is no default";

    CLuaCarLotCar& bar = Car("bar");
    EXPECT_EQ(Lot().GetDefaultCar(), &bar);
    EXPECT_FLOAT_EQ(bar.GetCameraDistance(), 6.0f) << "the default table's distance";
    EXPECT_EQ(bar.GetVehicleName(), u"Bar");
    EXPECT_EQ(bar.GetBio(), u"A bio");
    // No driver image was written for "bar", so the portrait is the fixed generic one.
    EXPECT_EQ(bar.GetPortrait(), CLuaCarLotCar::kGenericDriverImage);
    std::vector<float> levels;
    bar.GetHudDamageLevels(levels);
    EXPECT_EQ(levels, (std::vector<float>{1, 2, 3}));

    // Emptied so that the three levels of "bar" cannot pass for those of "baz".
    levels.clear();
    Car("baz").GetHudDamageLevels(levels);
    EXPECT_EQ(levels, (std::vector<float>{10, 20})) << "a car value that is no table leaves the defaults'";
    // Making "baz" after "bar" does not move the default; the car that declared itself keeps the
    // place.
    EXPECT_EQ(Lot().GetDefaultCarDevName(), "bar");

    // A car of no set-up at all keeps the defined initial values.
    CLuaCarLotCar& none = Car("nothing");
    EXPECT_EQ(none.GetLeaderboardId(), 0u);
    // A tier of -1 means the car has no tier, and the level reveal passes such a car over.
    EXPECT_EQ(none.GetTier(), -1);
    EXPECT_TRUE(none.IsDev());
    EXPECT_TRUE(none.GetConsiderInStats());
    // Deletes the cars, so foo, bar and none must not be used from here on; the checks below ask
    // the lot alone.
    Lot().Clear();
    EXPECT_EQ(Lot().GetDefaultCar(), nullptr) << "deleting the default car clears it";
    EXPECT_EQ(Lot().GetDefaultCarDevName(), "");
    EXPECT_EQ(Lot().GetDefaultSkinDevName(), "");
}

// The lines under the stats heading are read by position: top speed in miles per hour, time to 60,
// weight, toughness. The texts are put together when asked for, so a car made earlier follows a
// change of unit.
TEST_F(CarLotTest, StatsFollowTheSetupFileAndTheSpeedUnit) {
    SetupFile("fast", "[stats]\r\n120\r\n4.5\r\n1500\r\n7\r\n");
    // The heading matches in any case, and the next heading ends the list: the "x" under "[other]"
    // is not taken as the weight.
    SetupFile("short", "[STATS]\r\n99\r\n3\r\n[other]\r\nx\r\n");
    Text(u"UI_FE_DRIVER_INFO_TOP_SPEED_MPH_UCASE", u"%0 MPH");
    Text(u"UI_FE_DRIVER_INFO_TOP_SPEED_KPH_UCASE", u"%0 KPH");
    Text(u"UI_FE_DRIVER_INFO_0_TO_60_UCASE", u"%0 S");
    Text(u"UI_FE_DRIVER_INFO_WEIGHT_UCASE", u"%0 KG");
    Text(u"UI_FE_DRIVER_INFO_TOUGHNESS_UCASE", u"T%0");

    CLuaCarLotCar& fast = Car("fast");
    EXPECT_EQ(fast.GetTopSpeedText(), u"120 MPH");
    EXPECT_EQ(fast.GetT060Text(), u"4.5 S");
    EXPECT_FLOAT_EQ(fast.GetWeight(), 1500.0f);
    GameSetup_WriteS32(SettingKeys::preferred_speed_unit(), 2);
    // 120 miles per hour times 1.609 is 193.1, shown without decimals.
    EXPECT_EQ(fast.GetTopSpeedText(), u"193 KPH");
    // The time is converted by the same ratio, 4.5 / 1.609 = 2.796, and shown with two decimals.
    // In miles the file's own text is shown unchanged.
    EXPECT_EQ(fast.GetT060Text(), u"2.80 S");
    EXPECT_EQ(fast.GetWeightText(), u"1500 KG");
    EXPECT_EQ(fast.GetToughnessText(), u"T7");

    GameSetup_WriteS32(SettingKeys::preferred_speed_unit(), 1);
    CLuaCarLotCar& brief = Car("short");
    EXPECT_EQ(brief.GetTopSpeedText(), u"99 MPH");
    EXPECT_EQ(brief.GetWeightText(), u"?.? KG") << "a missing line keeps its placeholder";
    EXPECT_EQ(brief.GetToughnessText(), u"T?");
    // The text keeps a placeholder while the number reads as zero, so a caller of GetWeight cannot
    // tell a missing line from a weight of zero.
    EXPECT_EQ(brief.GetWeight(), 0.0f);
    EXPECT_EQ(brief.GetToughness(), 0.0f);
    EXPECT_EQ(Car("nofile").GetTopSpeedText(), u"??? MPH");
}

TEST_F(CarLotTest, AStatLineLongerThanTheReaderEndsTheReadWithoutHarm) {
    // The first value is 3000 digits long. The check below sets an upper bound on the resulting
    // text and leaves its exact content open.
    SetupFile("long", "[stats]\r\n" + std::string(3000, '9') + "\r\n4.5\r\n");
    CLuaCarLotCar& car = Car("long");
    EXPECT_LE(Narrow(car.GetTopSpeedText()).size(), 1100u);
}

// ---- Skins and wheel sets ---------------------------------------------------------------------------

TEST_F(CarLotTest, SkinImagesAreFoundOrTakenFromTheDefaultSkinOrFixed) {
    // Each material_map section adds one skin, named by its first line, with optional keys after
    // it. The "default" skin has no section and is there anyway, which makes three.
    SetupFile("foo", "[material_map]\r\nred\r\nlocalise FE_RED\r\n[material_map]\r\nblue\r\n"
                     "material_map_product_id 77\r\n");
    // Names are built from car, skin and view: "_top" is the main image, "_side" the tiny one,
    // "_minimap" the map one. "red" has two of them, "default" has the map image alone and "blue"
    // has none, so each step of the fallback is met.
    Image("vehicles\\foo\\ui_assets\\foo_red_top");
    Image("vehicles\\foo\\ui_assets\\foo_red_side");
    Image("vehicles\\foo\\ui_assets\\foo_default_minimap");
    Image("vehicles\\foo\\ui_assets\\foo_driver");
    Text(u"FE_VEHICLE_FOO_UCASE", u"Foo");
    Text(u"FE_RED", u"Red");
    Text(u"FE_SKIN_RED_TICKER", u"%0 in red, %0!");

    CLuaCarLotCar& foo = Car("foo");
    EXPECT_EQ(foo.GetPortrait(), "[VEHICLES]\\foo\\ui_assets\\foo_driver");
    // An ASSERT, because the pointers fetched below are dereferenced and a missing skin has to
    // stop the test here.
    ASSERT_EQ(foo.GetSkins().size(), 3u);
    const CLuaCarLotCarSkinned* def = foo.FindSkin("default");
    const CLuaCarLotCarSkinned* red = foo.FindSkin("red");
    const CLuaCarLotCarSkinned* blue = foo.FindSkin("blue");
    ASSERT_TRUE(def && red && blue);
    EXPECT_EQ(foo.GetDefaultSkin(), def);
    EXPECT_EQ(def->GetImage(), CLuaCarLotCarSkinned::kDefaultImage) << "the first skin: fixed names";
    EXPECT_EQ(def->GetTinyImage(), CLuaCarLotCarSkinned::kDefaultTinyImage);
    EXPECT_EQ(def->GetMinimapImage(), "[VEHICLES]\\foo\\ui_assets\\foo_default_minimap");
    EXPECT_EQ(red->GetImage(), "[VEHICLES]\\foo\\ui_assets\\foo_red_top");
    EXPECT_EQ(red->GetTinyImage(), "[VEHICLES]\\foo\\ui_assets\\foo_red_side");
    EXPECT_EQ(red->GetMinimapImage(), def->GetMinimapImage()) << "a missing image is the default skin's";
    // "blue" has no image of its own and takes the default skin's, which is itself the fixed name:
    // the fallback goes through two steps.
    EXPECT_EQ(blue->GetImage(), def->GetImage());
    EXPECT_EQ(red->GetDisplayName(), u"Red");
    // The tag holds the skin's name in upper case, and both "%0" marks are replaced by the car's
    // localised name. A skin without such a text, like "blue", has an empty ticker text.
    EXPECT_EQ(red->GetTickerText(), u"Foo in red, Foo!");
    EXPECT_TRUE(blue->GetTickerText().empty());
    EXPECT_EQ(blue->GetProductId(), 77u);
    EXPECT_EQ(red->GetProductId(), 0u);
    EXPECT_EQ(red->GetCar(), &foo);

    EXPECT_EQ(Lot().FindCarSkin("FOO", "red"), red);
    EXPECT_EQ(Lot().FindCarSkin("foo", "RED"), nullptr) << "skin names match exactly";
    EXPECT_EQ(Lot().FindCarSkin("nobody", "red"), nullptr);
    EXPECT_EQ(foo.GetAllSkins().size(), 3u);
    // The argument true asks for the locked skins, so an empty result means that none is locked.
    EXPECT_EQ(foo.GetSkinList(true).size(), 0u) << "without collectibles nothing is locked";
}

TEST_F(CarLotTest, WheelSetsRunTheirModuleOnceAndKeepItsTable) {
    // One folder name stands for the four wheels of the set. The folder keeps its case in the
    // record but is put in lower case in the module name, "vehicles.wheels.spokey.setup".
    SetupFile("foo", "[wheel_map]\r\nspokes\r\nwheel_folder_name Spokey\r\nlocalise FE_SPOKES\r\n"
                     "[wheel_map]\r\nplain\r\n");
    // The global counter shows how often the module ran. The fields are added after wheel_setup
    // was called and the product id is still found, so the set holds on to the table itself and
    // not to a copy made during the call.
    Script("vehicles\\wheels\\spokey\\setup.lua",
           "runs = (runs or 0) + 1\nlocal t = {_NAME = 'spokey'}\nwheel_setup(t)\nt.product_id = 7\nt.size = 2.5");
    Text(u"FE_SPOKES", u"Spokes");
    Text(u"FE_RIM_SPOKES_TICKER", u"rims");

    CLuaCarLotCar& foo = Car("foo");
    CLuaCarLotCarWheel* spokes = foo.FindWheel("spokes");
    ASSERT_NE(spokes, nullptr);
    EXPECT_EQ(Run("print(runs)"), "1\n") << "one module listed four times runs once";
    EXPECT_EQ(spokes->GetModuleName(), "vehicles.wheels.spokey.setup");
    EXPECT_EQ(spokes->GetRecord().folderNames, (Names{"Spokey", "Spokey", "Spokey", "Spokey"}));
    EXPECT_EQ(spokes->GetDisplayName(), u"Spokes");
    EXPECT_EQ(spokes->GetTickerText(), u"rims");
    ASSERT_NE(spokes->GetSetupTable(), nullptr);
    EXPECT_EQ(spokes->GetProductId(), 7u);
    // "plain" names no folder, so it has no module and no table, and its product id reads as 0.
    EXPECT_EQ(foo.FindWheel("plain")->GetSetupTable(), nullptr);
    EXPECT_EQ(foo.FindWheel("plain")->GetProductId(), 0u);
    EXPECT_EQ(Lot().FindCarWheel("Foo", "spokes"), spokes);
    EXPECT_EQ(foo.GetDefaultWheel(), foo.FindWheel("plain")) << "no \"default\": the first in name order";

    // The profile stores the name of the set, and the lot turns it into the four folder names. A
    // name that is no longer a set of the car gives an empty list.
    ProfileSetting_SetText(Section("foo"), "wheel", "spokes");
    EXPECT_EQ(foo.GetPlayerWheels(), (Names{"Spokey", "Spokey", "Spokey", "Spokey"}));
    ProfileSetting_SetText(Section("foo"), "wheel", "gone");
    EXPECT_TRUE(foo.GetPlayerWheels().empty());

    // The sets go with the lot: their modules are unloaded and the global reaches nothing.
    Lot().Clear();
    EXPECT_FALSE(lua.isModuleLoaded("vehicles.wheels.spokey.setup"));
    // The global function outlives the sets. Calling it now must end in a Lua error that names it,
    // which pcall turns into the false and the message checked below.
    const std::string late = Run("local ok, message = pcall(wheel_setup, {})\nprint(ok, message)");
    EXPECT_NE(late.find("false"), std::string::npos) << late;
    EXPECT_NE(late.find("wheel_setup"), std::string::npos) << late;
}

TEST_F(CarLotTest, UnlockingSkinsAndRimsRecordsThemAsCollected) {
    SetupFile("foo", "[material_map]\r\nred\r\n[wheel_map]\r\nspokes\r\n");
    // The car must be in the lot first, as the unlocking is checked on its skins and rims.
    Car("foo");
    Lot().UnlockAllSkins();
    Lot().UnlockAllRims();
    QV::CDataObject& player = profile->GetPlayerNode();
    EXPECT_TRUE(PlayerProfile_HasSkin(player, "foo", "red"));
    // The default skin is recorded as well, although the set-up file has no section for it.
    EXPECT_TRUE(PlayerProfile_HasSkin(player, "foo", "default"));
    EXPECT_TRUE(PlayerProfile_HasRims(player, "foo", "spokes"));
}

// ---- Collectibles ---------------------------------------------------------------------------------

TEST_F(CarLotTest, CollectiblesListTheTotemsFoundAndUnlockOnlyListedSkinsAndRimsOnce) {
    // The totems are numbered from 1 by their place in the list, and the third and fourth have no
    // colour. Of foo's skins "red" is listed and "blue" is not, which the unlock checks below
    // depend on.
    Script("collectibles.lua", "collectibles = {hidden_totems = {{colour = {1, 0, 0}}, {colour = {0, 1, 0}}, {}, {},"
                               " {colour = {0.5, 0.5, 0.5}}}, skins = {{car = 'foo', skin = 'red'}},"
                               " rims = {{car = 'foo', rim = 'spokes'}}}");
    SetupFile("foo", "[material_map]\r\nred\r\n[material_map]\r\nblue\r\n[wheel_map]\r\nspokes\r\n");
    Text(u"FE_HIDDEN_TOTEMS_2", u"Second totem");
    Text(u"FE_ENVIRONMENT_docks_UCASE", u"Docks");
    // This test uses the lot inside CGameSetupInfo and never calls Lot(), so it has to mount the
    // folder itself.
    Mount();
    CGameSetupInfo info;
    // A pointer to a local, taken back at the end of the body before info is destroyed.
    application.gameSetup = &info;
    // Done before the first car is made, the same order that Lot() keeps.
    info.GetCarLot()->RegisterLua(lua);
    CLuaCarLotCar& foo = *info.GetCarLot()->GetOrCreateCar("foo");
    CLuaCollectibles collectibles(&lua);
    ASSERT_EQ(collectibles.GetBushes().size(), 5u);
    // The vector counts from 0 and the text tags from 1: index 1 is totem 2, whose tag is
    // FE_HIDDEN_TOTEMS_2.
    EXPECT_EQ(collectibles.GetBushes()[1].text, u"Second totem");
    EXPECT_EQ(collectibles.GetBushes()[4].colour[1], 0.5f);
    // Only the totems a level declares get a location.
    collectibles.AssignLocations({{2, "docks"}, {9, "docks"}});
    // The pair {2, "docks"} reaches index 1, and the place name goes into the text tag in its own
    // case. Number 9 lies beyond the five totems and is passed over.
    EXPECT_EQ(collectibles.GetBushes()[1].location, u"Docks");
    EXPECT_TRUE(collectibles.GetBushes()[0].location.empty());

    // Totems 2 and 5 found (one stored as a number with a fraction): only they are unlocked.
    QV::CDataObject& player = profile->GetPlayerNode();
    PlayerProfile_AddHiddenTotem(player, 2);
    // The call gives back the entry it stored, which is then overwritten: 5.7 is read as totem 5,
    // the fraction dropped.
    PlayerProfile_AddHiddenTotem(player, 0)->SetDouble(5.7);
    EXPECT_EQ(Run("local t = collectibles_manager:get_collectibles('hidden_totems')\n"
                  "print(#t, t[1].locked, t[2].locked, t[3].locked, t[5].locked, t[2].coll_type, t[2].colour[2])"),
              "5\ttrue\tfalse\ttrue\tfalse\t3\t1\n");
    EXPECT_EQ(Run("print(#collectibles_manager:get_collectibles('skins'))"), "0\n");

    // A listed skin is locked until it is unlocked; one not listed, or not in the lot, never unlocks.
    EXPECT_EQ(foo.GetSkinList(true).size(), 1u);
    // "blue" is in the lot but not listed; the "bar" pair after it is neither listed nor in the
    // lot. The last argument makes the unlock silent.
    collectibles.UnlockSkin("foo", "blue", true);
    collectibles.UnlockSkin("bar", "red", true);
    EXPECT_FALSE(PlayerProfile_HasSkin(player, "foo", "blue"));
    collectibles.UnlockSkin("foo", "red", true);
    EXPECT_TRUE(PlayerProfile_HasSkin(player, "foo", "red"));
    EXPECT_TRUE(foo.GetSkinList(true).empty());
    EXPECT_TRUE(info.GetTicker()->GetActiveMessages().empty()) << "a silent unlock tells the ticker nothing";
    // The script leaves out the last argument, so this unlock is not silent and puts a message on
    // the ticker.
    EXPECT_EQ(Run("collectibles_manager:unlock_rim('foo', 'spokes')"), "");
    EXPECT_TRUE(PlayerProfile_HasRims(player, "foo", "spokes"));
    ASSERT_EQ(info.GetTicker()->GetActiveMessages().size(), 1u) << "the rim's unlock goes on the ticker";
    EXPECT_EQ(info.GetTicker()->GetActiveMessages()[0]->kind, kQvTickerCollectibleKind);
    EXPECT_TRUE(info.GetTicker()->IsAlarming()) << "and asks for the ticker to be shown";
    EXPECT_TRUE(foo.GetWheelList(true).empty());
    application.gameSetup = nullptr;
}

// ---- The lot -----------------------------------------------------------------------------------------

TEST_F(CarLotTest, NamesFindOneCarWhateverTheirCaseExceptByDevName) {
    CLuaCarLotCar* foo = Lot().GetOrCreateCar("Foo");
    EXPECT_EQ(Lot().GetOrCreateCar("FOO"), foo);
    EXPECT_EQ(Lot().FindCar("fOo"), foo);
    EXPECT_EQ(foo->GetName(), "foo");
    // This search compares with the stored name, which is in lower case, and does not convert its
    // argument, so "Foo" finds nothing.
    EXPECT_EQ(Lot().GetCarByDevName("Foo"), nullptr);
    EXPECT_EQ(Lot().GetCarByDevName("foo"), foo);
    EXPECT_EQ(Lot().GetCarCount(), 1u);

    GameSetupCarEntry a;
    a.name = "ZED";
    GameSetupCarEntry b;
    b.name = "ALPHA";
    // "ZED" is given twice and makes one car. Names are stored in lower case, and the list comes
    // back in name order.
    Lot().AddCars({a, b, a});
    EXPECT_EQ(NamesOf(Lot().GetAllCars()), (Names{"alpha", "foo", "zed"}));
    // Indexes run from 1 to the number of cars. With three cars, 0 and 4 are the first values
    // outside at each end, and both give null.
    EXPECT_EQ(Lot().GetCarByIndex(1)->GetName(), "alpha");
    EXPECT_EQ(Lot().GetCarByIndex(0), nullptr);
    EXPECT_EQ(Lot().GetCarByIndex(4), nullptr);
}

// The lot's "__index" and "__len" as a script meets them, cars pushed as their names.
CLuaCarLotManager* g_indexedLot = nullptr;
// Dereferences the car, so LuaIndex has to deal with an unknown name itself; the 'none' case
// covers that.
void PushCarName(QV::CLuaStack& stack, CLuaCarLotCar* car) { stack.push_qvString(car->GetName()); }
// A registered Lua function is a plain function pointer and cannot carry the lot with it, hence
// the global. It must be set before a script calls the probe and is cleared when the test is done.
int IndexProbe(QV::CLuaStack& stack) { return g_indexedLot->LuaIndex(stack, &PushCarName); }
int LengthProbe(QV::CLuaStack& stack) { return g_indexedLot->LuaLength(stack); }

TEST_F(CarLotTest, IndexingTheLotOutsideItsCarsIsABadIndex) {
    Car("alpha");
    Car("beta");
    g_indexedLot = &Lot();
    lua.registerFunction("index", &IndexProbe);
    lua.registerFunction("length", &LengthProbe);
    // The leading nil fills the place of the lot itself, as the key is the second argument of an
    // "__index" call. An unknown name or a key of another type gives nil, while a number outside 1
    // to 2 raises an error, and select(2, ...) picks its message out of pcall.
    const struct {
        const char* call;
        const char* printed;
    } cases[] = {{"index(nil, 1)", "alpha"},       {"index(nil, 2)", "beta"},  {"index(nil, 'BETA')", "beta"},
                 {"index(nil, 'none')", "nil"},    {"index(nil, true)", "nil"}, {"length(nil)", "2"},
                 {"select(2, pcall(index, nil, 0))", "bad index"},
                 {"select(2, pcall(index, nil, 3))", "bad index"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_NE(Run(std::string("print(") + c.call + ")").find(c.printed), std::string::npos) << Printed();
    }
    g_indexedLot = nullptr;
}

TEST_F(CarLotTest, CriteriaTablesSetOnlyTheBitsOfWellTypedKeysAndAlwaysSortWhenAsked) {
    // The four cars differ in the fields the criteria look at. "copb" and "runner" set no progress
    // and so count as unlocked, with 2.
    Setup("copa", "cop = true, unlock_node = 1, progress = 1");
    Setup("copb", "cop = true, unlock_node = 0");
    Setup("racer", "unlock_node = 5, tier = 1, progress = 1");
    Setup("runner", "unlock_node = 2, shipped = true");
    for (const char* name : {"copa", "copb", "racer", "runner"}) Car(name);

    // Runs one criteria table through the reader and the lot. The Lua lock is held while the raw
    // state is in use; the chunk leaves its table on top of the stack, where index -1 finds it,
    // and the pop afterwards restores the stack.
    const auto select = [&](const std::string& criteria) {
        std::lock_guard<QV::CLuaLock> hold(*lua.GetLuaLock());
        lua_State* L = lua.GetLuaState();
        EXPECT_EQ(luaL_dostring(L, ("return " + criteria).c_str()), 0);
        bool sort = false;
        const CarLotFilter filter = CLuaCarLotManager::ReadCriteria(L, -1, &sort);
        lua_pop(L, 1);
        return NamesOf(Lot().GetSetOfCars(filter, sort));
    };
    // A key of the wrong type is ignored and so filters nothing: "cop = 1" and "tier = '1'" return
    // all four cars, though a car's own set-up does accept a numeric string as its tier.
    // "single_player = false" leaves out "copa", the one car with unlock_node 1. For sort_by_tier
    // the presence of the key counts, not its value.
    const struct {
        const char* criteria;
        Names cars;
    } cases[] = {
        {"{}", {"copa", "copb", "racer", "runner"}},
        {"{cop = 1}", {"copa", "copb", "racer", "runner"}},
        {"{cop = true}", {"copa", "copb"}},
        {"{single_player = false}", {"copb", "racer", "runner"}},
        {"{shipped = true, progress = 2}", {"runner"}},
        {"{tier = 1}", {"racer"}},
        {"{tier = '1'}", {"copa", "copb", "racer", "runner"}},
        {"{sort_by_tier = false}", {"runner", "copb", "racer", "copa"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.criteria);
        EXPECT_EQ(select(c.criteria), c.cars);
    }
    EXPECT_EQ(NamesOf(Lot().GetSeenCars()), (Names{"copa", "copb", "racer", "runner"}));
    // The two police cars are left out.
    EXPECT_EQ(NamesOf(Lot().GetViableAiCars()), (Names{"racer", "runner"}));
    EXPECT_EQ(NamesOf(Lot().GetUsableCars("mp")), (Names{"runner"}));
    // "copb", with unlock_node 0, is usable in freeplay but not in "mp". "copa" and "racer" have
    // progress 1 and appear in neither list.
    EXPECT_EQ(NamesOf(Lot().GetUsableCars("freeplay")), (Names{"copb", "runner"}));
}

TEST_F(CarLotTest, ALevelRevealsTheUnseenCarsOfItsDifficultysTiers) {
    const struct {
        const char* car;
        int tier;
    } cars[] = {{"tier0", 0}, {"tier4", 4}, {"tier5", 5}, {"untiered", -1}};
    for (const auto& c : cars) {
        // The set-up's 0 keeps the cars unseen at first. Tiers 0 and -1 are not raised to seen
        // when the car is made, unlike the tier 2 car of the progress test.
        Setup(c.car, "tier = " + std::to_string(c.tier) + ", progress = 0");
        Car(c.car);
    }
    Lot().LevelUnlocked("hard");
    EXPECT_TRUE(Lot().GetSeenCars().empty()) << "an unknown difficulty reveals none";
    Lot().LevelUnlocked("medium");
    EXPECT_EQ(NamesOf(Lot().GetSeenCars()), (Names{"tier4"}));
    // A revealed car is flagged new, the same as one raised to seen when it is made.
    EXPECT_TRUE(Lot().FindCar("tier4")->TakeNew());
    Lot().LevelUnlocked("very_challenging");
    // Reveals add up: the tier 4 car stays seen, and tiers 0 and -1 are reached by neither
    // difficulty.
    EXPECT_EQ(NamesOf(Lot().GetSeenCars()), (Names{"tier4", "tier5"}));
}

TEST_F(CarLotTest, PlayerCarsAreReadAndWrittenInTheProfile) {
    Setup("locked", "progress = 1");
    Car("locked");
    Car("owned");
    // The second argument picks the stored choice: 0 is "car", 1 is "saved_sp_car", 2 is
    // "saved_mp_car". The last says whether to remember it. The paint job and wheels go into the
    // car's own record even when the choice itself is refused.
    Lot().SetPlayerCar(1, 0, "locked", "red", "spokes", true);
    EXPECT_EQ(ProfileSetting_GetText(Slot(), "car"), "vanguard_r") << "a car not unlocked is not remembered";
    EXPECT_EQ(ProfileSetting_GetText(Section("locked"), "paint_job"), "red");
    EXPECT_EQ(ProfileSetting_GetText(Section("locked"), "wheel"), "spokes");

    Lot().SetPlayerCar(1, 1, "OWNED", "", "", true);
    EXPECT_EQ(ProfileSetting_GetText(Slot(), "saved_sp_car"), "OWNED") << "stored as passed";
    EXPECT_EQ(ProfileSetting_GetText(Section("owned"), "paint_job"), "default") << "an empty paint job changes nothing";
    Lot().SetPlayerCar(1, 2, "owned", "", "", false);
    // With the last argument false the stored choice keeps the profile's initial value, although
    // "owned" is unlocked.
    EXPECT_EQ(ProfileSetting_GetText(Slot(), "saved_mp_car"), "vanguard_r");
    Lot().SetPlayerCar(1, 0, "missing", "x", "y", true);
    // Looked up with the function that can answer null: a car the lot does not have must leave no
    // record behind.
    EXPECT_EQ(PlayerProfile_FindCarRecord(Slot(), "missing"), nullptr);

    const CarLotPlayerCar sp = Lot().GetPlayerCar(1, 1, 0);
    // The profile holds "OWNED" as it was passed, and the read gives the lot's own lower-case
    // name.
    EXPECT_EQ(sp.car, "owned");
    EXPECT_EQ(sp.paintJob, "default");
    // The chosen car is one the lot lacks: the profile's default comes back in its place.
    ProfileSetting_SetText(Slot(), "car", "Gone");
    const CarLotPlayerCar current = Lot().GetPlayerCar(1, 0, 0);
    // "vanguard_r" is not in this lot either, so the default is returned without being looked up
    // there. It is also written back to the profile, which the next check reads.
    EXPECT_EQ(current.car, "vanguard_r");
    EXPECT_EQ(ProfileSetting_GetText(Slot(), "car"), "vanguard_r");

    // A save slot of its own.
    ProfileSetting_SetText(Slot(2), "car", "locked");
    ProfileSetting_SetText(Section("locked", 2), "paint_job", "blue");
    const CarLotPlayerCar slot2 = Lot().GetPlayerCar(1, 0, 2);
    EXPECT_EQ(slot2.car, "locked");
    EXPECT_EQ(slot2.paintJob, "blue");
    EXPECT_EQ(Lot().GetPlayerCar(2, 0, 0).car, "") << "a player without a profile";
}

TEST_F(CarLotTest, UnlockAndStealMoveProgressAndSlotsCountTheirUnlockedCars) {
    Setup("seen", "progress = 1");
    Setup("locked", "progress = 0, enforcer = true");
    Setup("free", "");
    for (const char* name : {"seen", "locked", "free"}) Car(name);
    CLuaCarLotCar& seen = *Lot().FindCar("seen");
    EXPECT_TRUE(seen.Unlock());
    EXPECT_EQ(seen.GetProgress(), 2);
    EXPECT_FALSE(seen.Unlock()) << "already unlocked: no change";
    EXPECT_EQ(ProfileSetting_GetInt(Section("seen"), "progress"), 2);

    CLuaCarLotCar& locked = *Lot().FindCar("locked");
    // The lot's game set-up lists no cars yet, so the theft is refused and the progress stays 0.
    EXPECT_FALSE(locked.Steal("locked")) << "not a steal-worthy car";
    EXPECT_EQ(locked.GetProgress(), 0);
    setup.SetStealworthyCars({"LOCKED"});
    EXPECT_TRUE(locked.Steal("Locked"));
    EXPECT_TRUE(locked.IsStolen());
    EXPECT_FALSE(locked.Steal("locked")) << "a second theft changes nothing";
    // Resets the stolen mark alone. The car stays unlocked, which is why it still counts below.
    Lot().ClearStolenFlags();
    EXPECT_FALSE(locked.IsStolen());

    // Slot 1 is the current one; "free" has neither a stored nor a set-up progress and counts.
    EXPECT_EQ(Lot().CountUnlockedCarsInSlot(1), 3);
    EXPECT_EQ(Stat("cars_unlocked_only"), 0) << "no statistics manager: nothing recorded";
    EXPECT_EQ(Lot().CountUnlockedCarsInSlot(2), 1) << "only \"free\" in a slot that stores nothing";
    // A stored 1 overrides the default of unlocked, so the one car that counted in an empty slot
    // no longer does.
    ProfileSetting_SetInt(Section("free", 3), "progress", 1);
    EXPECT_EQ(Lot().CountUnlockedCarsInSlot(3), 0);
}

// A slot may hold any value type in the profile. Reading turns it into an integer: true gives 1,
// 2.9 is cut to 2, and text that is no number gives 0. Writing stores an integer.
TEST_F(CarLotTest, UpgradeSlotsReadAsIntegersAndAreWrittenAsIntegers) {
    CLuaCarLotCar& car = Car("foo");
    EXPECT_EQ(car.GetUpgradeSlot(CarLotUpgradeSlot::kOwnedArmour), 1) << "a new record's value";
    car.SetUpgradeSlot(CarLotUpgradeSlot::kEquippedPower, 3);
    EXPECT_EQ(Section("foo").FindPath("equipped_power")->GetType(), QV::CDataObject::kInt);
    EXPECT_EQ(car.GetUpgradeSlot(CarLotUpgradeSlot::kEquippedPower), 3);
    Section("foo").FindPath("owned_power", true)->SetBool(true);
    EXPECT_EQ(car.GetUpgradeSlot(CarLotUpgradeSlot::kOwnedPower), 1);
    Section("foo").FindPath("owned_offensive", true)->SetDouble(2.9);
    EXPECT_EQ(car.GetUpgradeSlot(CarLotUpgradeSlot::kOwnedOffensive), 2);
    Section("foo").FindPath("equipped_offensive", true)->SetString("many");
    EXPECT_EQ(car.GetUpgradeSlot(CarLotUpgradeSlot::kEquippedOffensive), 0);
}

TEST_F(CarLotTest, TheLibrariesBelowSeeTheLotThroughItsLink) {
    Setup("locked", "progress = 1, camera_extra_tilt_angle = 2, dev = false");
    Setup("workshop", "progress = 0");  // a development car unless it says otherwise
    CarLotLink link(Lot());
    // Both interfaces belong to the same link object over the same lot, so a car made through one
    // is found through the other.
    IGarageCarLot& garage = link;
    IVehicleCarLot& vehicles = link;
    vehicles.GetOrCreateCar("LOCKED");
    vehicles.GetOrCreateCar("WORKSHOP");
    // Starts at a value no car here has, so the 1 checked below must have been written by FindCar.
    int progress = -1;
    EXPECT_TRUE(garage.FindCar("locked", &progress));
    EXPECT_EQ(progress, 1);
    EXPECT_FALSE(garage.FindCar("other", &progress));
    const ITargetSpecificCameraDetails* details = vehicles.FindCameraDetails("Locked");
    ASSERT_NE(details, nullptr);
    // The set-up gives no distance, so the default table's 6 is used, while the tilt angle is the
    // car's own 2 and not the default 3.
    EXPECT_FLOAT_EQ(details->GetCameraDistance(), 6.0f);
    EXPECT_FLOAT_EQ(details->GetCameraExtraTiltAngle(), 2.0f);
    EXPECT_EQ(vehicles.FindCameraDetails("other"), nullptr);
    // The cars of a progress and above (the race's upgrade tokens weigh them), and those that are no
    // development cars (the players' script lists them).
    EXPECT_EQ(vehicles.ListCarsFromProgress(1), Names{"locked"});
    // The bound is inclusive: "locked" has progress 1 and is listed from 1 but not from 2.
    EXPECT_TRUE(vehicles.ListCarsFromProgress(2).empty());
    EXPECT_EQ(vehicles.ListCarsOutOfDevelopment(), Names{"locked"});
    // A car the local human wasted is stolen once, when the set-up lets it be and the lot has it locked.
    EXPECT_FALSE(vehicles.StealCar("locked")) << "not a steal-worthy car";
    setup.SetStealworthyCars({"LOCKED"});
    EXPECT_FALSE(vehicles.StealCar("other")) << "a car the lot does not have";
    // The theft raises the progress to unlocked, so the next call has nothing left to change and
    // answers false.
    EXPECT_TRUE(vehicles.StealCar("Locked"));
    EXPECT_FALSE(vehicles.StealCar("locked")) << "unlocked already";
}

TEST_F(CarLotTest, TheSetupInfoFeedsItsCarListToTheLot) {
    CGameSetupInfo info;
    GameSetupCarEntry entry;
    entry.name = "ALPHA";
    info.carList = {entry};
    entry.name = "BETA";
    info.carList.push_back(entry);
    info.GetCarLot()->RegisterLua(lua);
    // Starts the feed at the beginning of the list. Each call then adds one car, and the answer
    // turns true with the call that adds the last: false after "alpha", true after "beta".
    info.ResetCarLotFeed();
    EXPECT_FALSE(info.FeedNextCarToCarLot());
    EXPECT_EQ(info.GetCarLot()->GetCarCount(), 1u);
    EXPECT_TRUE(info.FeedNextCarToCarLot());
    EXPECT_EQ(NamesOf(info.GetCarLot()->GetAllCars()), (Names{"alpha", "beta"}));
    info.ScanCarList(false, true);
    EXPECT_EQ(info.GetCarLot()->GetCarCount(), 2u) << "rebuilt from the whole list";
}


// The lot as the menu scripts reach it: "car_lot" and its cars, skins and wheel sets through their script
// classes, the constructors' empty objects, the dispatch's errors, and values a script kept across a
// rebuild of the lot.
class CarLotScript : public CarLotTest {
protected:
    std::string Print(const std::string& expression) { return Run("print(" + expression + ")"); }
    // Runs the code inside a function under pcall and prints the second result, which is the error
    // message. Code that does not fail prints its return value instead, so the search for the
    // expected message finds nothing.
    std::string ErrorOf(const std::string& code) {
        return Run("print(select(2, pcall(function() " + code + " end)))");
    }
};

// The cases run in order and build on each other: after the false case the profile still holds
// "owned" from the first. Leaving the argument out and passing nil both mean remember. The two
// cars have no set-up and so are unlocked, without which no choice would be stored.
TEST_F(CarLotScript, SetPlayerCarRemembersTheChoiceUnlessToldNot) {
    Car("owned");
    Car("other");
    const struct {
        const char* call;
        const char* remembered;
    } cases[] = {
        {"car_lot:set_player_car(1, 0, 'owned', '', '')", "owned"},
        {"car_lot:set_player_car(1, 0, 'other', '', '', false)", "owned"},
        {"car_lot:set_player_car(1, 0, 'other', '', '', nil)", "other"},
        {"car_lot:set_player_car(1, 0, 'owned', '', '', true)", "owned"},
    };
    for (const auto& c : cases) {
        Run(c.call);
        EXPECT_EQ(ProfileSetting_GetText(Slot(), "car"), c.remembered) << c.call;
    }
}

TEST_F(CarLotScript, ScriptsSeeTheLotItsCarsAndTheirSkins) {
    SetupFile("beta", "[material_map]\r\nred\r\n[material_map]\r\nblue\r\n");
    Car("alpha");
    Car("beta");
    // The three skins of "beta" are in name order, blue, default, red, so index 2 is "default". An
    // unknown dev name returns no value at all, not nil: print shows an empty line and select('#')
    // counts 0. Empty strings are compared inside the script because an empty line would not tell
    // them from a missing value.
    const struct {
        const char* expression;
        const char* printed;
    } cases[] = {
        {"car_lot[1]:get_dev_name()", "alpha"},
        {"car_lot['BETA']:get_dev_name()", "beta"},
        {"car_lot.nobody", "nil"},
        {"#car_lot", "2"},
        {"tostring(car_lot)", "CLuaCarLotManager"},
        {"car_lot:get_default_image()", "default_car_1"},
        {"car_lot:get_mystery_image()", "random_car"},
        {"#car_lot:get_all_cars()", "2"},
        {"car_lot:get_all_cars()[2]:get_dev_name()", "beta"},
        {"car_lot:get_car_by_dev_name('BETA')", ""},
        {"select('#', car_lot:get_car_by_dev_name('BETA'))", "0"},
        {"tostring(car_lot.beta)", "CLuaCarLotCar"},
        {"#car_lot.beta", "3"},
        {"car_lot.beta.default:get_dev_name()", "default"},
        {"car_lot.beta[2]:get_dev_name()", "default"},
        {"car_lot.beta.red:get_car_of_skin():get_dev_name()", "beta"},
        {"car_lot:get_skin('beta', 'blue'):get_dev_name()", "blue"},
        {"car_lot:get_skin('beta', 7)", "nil"},
        {"tostring(car_lot:get_skin('beta', 'blue'))", "CLuaCarLotCarSkinned"},
        {"car_lot.beta:is_car_downloaded()", "true"},
        {"tostring(CLuaCarLotCar())", "CLuaCarLotCar"},
        {"#CLuaCarLotCar()", "0"},
        {"CLuaCarLotCar():get_dev_name() == ''", "true"},
        {"CLuaCarLotCarSkinned():get_car_of_skin()", "nil"},
        {"CLuaCarLotCarWheel():get_group_name() == ''", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Print(c.expression), std::string(c.printed) + "\n");
    }
}

TEST_F(CarLotScript, TheDispatchRefusesDotCallsWrongCountsAndBadIndexes) {
    Car("alpha");
    Lot();
    // A call with a dot passes no object, and an extra argument fails the count check. "alpha" has
    // no set-up file and therefore no skins, not even a default one, so its index 1 is already
    // outside.
    const struct {
        const char* code;
        const char* error;
    } cases[] = {
        {"return car_lot.get_default_image()", "Attempt to call null object (did you type '.' instead of ':') ?"},
        {"return car_lot:get_default_image(1)",
         "call parameter mismatch - too many or too few a parameter count declared in call back"},
        {"return car_lot[3]", "bad index"},
        {"return car_lot.alpha[1]", "bad index"},
        {"return car_lot:get_grid(4, 0)", "parameter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_NE(ErrorOf(c.code).find(c.error), std::string::npos) << Printed();
    }
}

TEST_F(CarLotScript, ACarKeptAcrossARebuildReportsAnInvalidObject) {
    SetupFile("alpha", "[material_map]\r\nred\r\n");
    Car("alpha");
    Lot();
    // Both values go into Lua globals, which keep them alive past the cars they refer to.
    ASSERT_EQ(Run("kept = car_lot.alpha kept_skin = car_lot.alpha.default print(kept:get_dev_name())"), "alpha\n");
    // Deletes the car and its skins while the script still holds their values; using those must
    // end in an error, not reach the deleted objects.
    Lot().Clear();
    EXPECT_NE(ErrorOf("return kept:get_dev_name()").find("Invalid object reference passed to C++"), std::string::npos)
        << Printed();
    EXPECT_NE(ErrorOf("return kept_skin:get_dev_name()").find("Invalid object reference passed to C++"),
              std::string::npos)
        << Printed();
    Car("alpha");
    EXPECT_EQ(Print("car_lot.alpha:get_dev_name()"), "alpha\n") << "the new record has a value of its own";
}

// The opponent grid: tier quotas from the tier table's "Freeplay" lists (or a named set), drawn with a
// generator of a fixed seed.
class CarLotGrid : public CarLotScript {
protected:
    // The string pool is brought up for each test before a tier table is loaded. If it fails, the
    // ASSERT keeps the test body from running.
    void SetUp() override { ASSERT_EQ(qv_WString_PoolInit(), 0); }
    void TearDown() override { qv_WString_PoolShutdown(); }
    // A car of the tier with a default skin.
    void TierCar(const std::string& name, int tier) {
        // The grid is made of skins, and a car without a set-up file has none, so the file is
        // needed even though its red skin is not checked. No progress is set, which makes the car
        // seen unless the test stored a value first.
        Setup(name, "tier = " + std::to_string(tier));
        SetupFile(name, "[material_map]\r\nred\r\n");
        Car(name);
    }
    // The tier table with the set's quotas for tiers 1 to 5 in its first list.
    void Quotas(const std::string& set, const std::vector<std::string>& quotas) {
        // The first row is the heading, and row t + 1 holds the quota of tier t. {"0", "0", "2",
        // "0", "3"} asks for two cars of tier 3 and three of tier 5. A second call writes the same
        // file again and reloads it.
        std::vector<qv_sheet_test::SheetRow> rows = {{"tier", set}};
        for (std::size_t t = 0; t < quotas.size(); ++t) rows.push_back({std::to_string(t + 1), quotas[t]});
        qv_files_test::WriteBytes(work.Path() + "/tiers.xml", qv_sheet_test::WorkbookXml({rows}));
        tables.LoadCarTiers((work.Path() + "/tiers.xml").c_str());
    }
    static std::vector<std::string> CarsOf(const std::vector<CLuaCarLotCarSkinned*>& grid) {
        std::vector<std::string> cars;
        for (const CLuaCarLotCarSkinned* skin : grid) cars.push_back(skin->GetCar()->GetName());
        return cars;
    }

    CarDataTables tables;
};

TEST_F(CarLotGrid, QuotasFallToTheNextTierAndTheRestIsHatchets) {
    TierCar("five_a", 5);
    TierCar("five_b", 5);
    TierCar("four", 4);
    TierCar("three_a", 3);
    TierCar("three_b", 3);
    TierCar("mine", 5);
    // Tier 5 asks for three cars but has two besides the player's, so one place moves to tier 4
    // and takes "four". The next place goes to tier 3. With no set named, the "Freeplay" column is
    // used.
    Quotas("Freeplay", {"0", "0", "2", "0", "3"});
    QV::Random random(1234);
    std::vector<std::string> cars = CarsOf(Lot().GetGrid(4, "MINE", nullptr, random));
    ASSERT_EQ(cars.size(), 4u);
    // The order within a tier depends on the generator, so the two tier 5 places are sorted before
    // the check.
    std::sort(cars.begin(), cars.begin() + 2);
    EXPECT_EQ(cars[0], "five_a");
    EXPECT_EQ(cars[1], "five_b") << "both tier-5 cars, never the player's";
    EXPECT_EQ(cars[2], "four") << "the tier-5 place left over moved to tier 4";
    EXPECT_TRUE(cars[3] == "three_a" || cars[3] == "three_b") << cars[3];

    // The quotas can give two, one and two cars, five in all, and the other four places stay
    // empty.
    EXPECT_EQ(Lot().GetGrid(9, "mine", nullptr, random).size(), 5u) << "without a hatchet the grid stays short";
    TierCar("hatchet", 0);
    cars = CarsOf(Lot().GetGrid(9, "mine", nullptr, random));
    ASSERT_EQ(cars.size(), 9u);
    EXPECT_EQ(std::count(cars.begin(), cars.end(), "hatchet"), 4) << "the places no quota filled";
    // With a hatchet to repeat, the grid could grow to any size, so the length here is set by the
    // limit alone.
    EXPECT_EQ(Lot().GetGrid(1000000, "mine", nullptr, random).size(), CLuaCarLotManager::kMaxGridCount)
        << "a script cannot ask for more than a race holds";
}

TEST_F(CarLotGrid, UnseenCarsComeOnlyWithANamedTierSet) {
    // Stored before the car is made. Tier 5 is not among the low tiers that are raised to seen, so
    // the 0 stays.
    ProfileSetting_SetInt(Section("unseen"), "progress", 0);
    TierCar("seen", 5);
    TierCar("unseen", 5);
    ASSERT_FALSE(Lot().FindCar("unseen")->IsSeen());
    Quotas("Freeplay", {"0", "0", "0", "0", "2"});
    QV::Random random(7);
    // The quota is two, but one car is left out and there is no hatchet to fill its place.
    EXPECT_EQ(CarsOf(Lot().GetGrid(2, "x", nullptr, random)), (std::vector<std::string>{"seen"}));
    Quotas("Special", {"0", "0", "0", "0", "2"});
    const std::string set = "Special";
    // Giving the set's name is what lets the unseen car in; the quota and the cars are the same as
    // before.
    std::vector<std::string> cars = CarsOf(Lot().GetGrid(2, "x", &set, random));
    std::sort(cars.begin(), cars.end());
    EXPECT_EQ(cars, (std::vector<std::string>{"seen", "unseen"}));
}

TEST_F(CarLotGrid, EarlyAccessLeavesOutThePlayerPoliceAndVanguardsAndRarelyTakesADozer) {
    TierCar("dozer", 2);
    Lot().SetEarlyAccess(true);
    // Only the dozer: every draw of it is followed by a one-in-ten test until one accepts it.
    QV::Random random(99);
    // A second generator with the same seed foretells the draws. A value is accepted when ten
    // times it, shifted right by 15, is 0: 3276 gives 32760 and passes, 3277 gives 32770 and is
    // refused.
    QV::Random replay(99);
    int draws = 0;
    while (((replay.Next() * 10u) >> 15) != 0) ++draws;
    EXPECT_EQ(CarsOf(Lot().GetGrid(1, "mine", nullptr, random)), (std::vector<std::string>{"dozer"}));
    // Equal seeds show that the grid took exactly as many numbers as the replay. With a single
    // candidate there is no choice to draw, so the tests of the dozer are the only use of the
    // generator.
    EXPECT_EQ(random.GetSeed(), replay.GetSeed()) << "one test per refusal (" << draws << " refused), none for the index";

    Setup("cop_car", "cop = true");
    SetupFile("cop_car", "[material_map]\r\nred\r\n");
    Car("cop_car");
    Setup("vanguard_car", "vanguard = true");
    SetupFile("vanguard_car", "[material_map]\r\nred\r\n");
    Car("vanguard_car");
    TierCar("mine", 2);
    TierCar("other", 2);
    // The draws are random, so the exclusion is checked over twenty grids. "other" and "dozer" are
    // the cars that may appear.
    for (int i = 0; i < 20; ++i) {
        const std::vector<std::string> cars = CarsOf(Lot().GetGrid(5, "mine", nullptr, random));
        for (const char* never : {"mine", "cop_car", "vanguard_car"})
            EXPECT_EQ(std::count(cars.begin(), cars.end(), never), 0) << never;
    }
}

TEST_F(CarLotGrid, ACareerGridWithThePlayersCarTakesAFreeCarOfItsTierOrLower) {
    TierCar("mine", 3);
    TierCar("three", 3);
    TierCar("two", 2);
    TierCar("one", 1);
    // The expected grids compare skin pointers, so a replacement must be the default skin of the
    // chosen car, put in the place the player's car had.
    CLuaCarLotCarSkinned* mine = Lot().FindCar("mine")->GetDefaultSkin();
    CLuaCarLotCarSkinned* three = Lot().FindCar("three")->GetDefaultSkin();
    CLuaCarLotCarSkinned* two = Lot().FindCar("two")->GetDefaultSkin();
    CLuaCarLotCarSkinned* one = Lot().FindCar("one")->GetDefaultSkin();
    // "mine" is of tier 3. With "three" free it takes the place; with "three" in the grid the
    // search goes down to "two", and with both there to "one". When no car is left the player's
    // car stays where it is.
    const struct {
        const char* label;
        std::vector<CLuaCarLotCarSkinned*> grid;
        std::vector<CLuaCarLotCarSkinned*> checked;
    } cases[] = {
        {"no player's car: the same", {three, two}, {three, two}},
        {"a free car of the same tier", {mine, two}, {three, two}},
        {"its tier taken: the next lower", {three, mine}, {three, two}},
        {"two lower tiers taken", {mine, three, two}, {one, three, two}},
        {"nothing free: it stays", {one, two, three, mine}, {one, two, three, mine}},
        {"entries without a car are dropped", {nullptr, two}, {two}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Lot().CheckCareerGrid("mine", c.grid), c.checked);
    }
    // The 7 is no skin and is dropped, so one entry remains. The next check shows that this entry
    // was replaced by "three".
    EXPECT_EQ(Print("#car_lot:check_career_grid('mine', {car_lot:get_skin('mine', 'default'), 7})"), "1\n");
    EXPECT_EQ(Print("car_lot:check_career_grid('mine', {car_lot:get_skin('mine', 'default')})[1]:get_car_of_skin()"
                    ":get_dev_name()"),
              "three\n");
}

}  // namespace car_lot_test
