// The TRIAD manager: definition modules filed through their metatables, resolution with the default
// vehicle filling the gaps, single values, item lists, the impact on tuning parameters, the debug display,
// the unlocked slots, the script interface and its value classes, and bad definition data.
#include "game_stats_support.h"

#include "engine/content/front/qv_Content.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaChunk.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/profile/CSaveSlot.h"
#include "game/profile/CTriadManager.h"

namespace qv_stats_test {
namespace {

// Each module first passes its table to triad_car_definition(), and only then sets fields, because
// the assignments are caught by the metatable attached there. Armor has three levels and power
// one, so the tests can see what happens to levels that are missing.
constexpr const char* kDefaultVehicle = R"(
local m = {_NAME = "vehicles.default_triad_vehicle"}
triad_car_definition(m)
m.car_id = "default_triad_vehicle"
m.max_number_of_levels = 5
m.number_of_levels = 3
m.armor = {{index = 1, Grip = 1}, {index = 2, Grip = 2}, {index = 3, Grip = 3, speed = 7}}
m.power = {{index = 1, x = 2}}
)";
// The default item list: each item maps parameter names to coefficients. A vehicle without a list
// of its own gets these two items.
constexpr const char* kDefaultItems = R"(
local m = {_NAME = "vehicles.default_triad_item_definition"}
triad_item_definition(m)
m.x = {FrontGrip = 1.5, RearGrip = 0.5}
m.Grip = {Mass = 2}
)";

class TriadTest : public StatsTest {
protected:
    // The modules are cached as text before Initialise(), which reads the default ones. The
    // hatchet's modules are only run when a test loads that car.
    TriadTest() {
        Cache("vehicles.default_triad_vehicle", kDefaultVehicle);
        Cache("vehicles.default_triad_item_definition", kDefaultItems);
        // The counter shows how often the module runs. The armor is written in odd ways on
        // purpose: the field in capitals, one "Index" with a capital, and index 2 given twice.
        Cache("Vehicles.hatchet.triad_vehicle", R"(
            hatchet_loads = (hatchet_loads or 0) + 1
            local m = {_NAME = "Vehicles.hatchet.triad_vehicle"}
            triad_car_definition(m)
            m.car_id = "hatchet"
            m.ARMOR = {{index = 1, Grip = 10}, {Index = 2, Grip = 20}, {index = 2, Grip = 21, name = "heavy"}}
        )");
        // The two names differ only in the case of one letter and end up as two parameters, 24 and
        // 125.
        Cache("Vehicles.hatchet.triad_item_definition", R"(
            local m = {_NAME = "Vehicles.hatchet.triad_item_definition"}
            triad_item_definition(m)
            m.Grip = {FrontGrip = 3, Frontgrip = 4}
        )");
        EXPECT_TRUE(triad.Initialise());
    }
    void Cache(const char* module, const char* text) { ui.GetLuaContext()->cacheSet(module, QV::CLuaChunk(text)); }
    std::string Run(const std::string& chunk) { return core_test::MenusRun(ui, chunk); }
    std::string Eval(const std::string& expression) {
        std::lock_guard<QV::CLuaLock> lock(*ui.GetLuaContext()->GetLuaLock());
        return qv_luatest::EvalIn(ui.GetLuaContext()->GetLuaState(), expression);
    }
    CZorvProperty* Prop(const char* name) { return ui.GetProperties()->getProperty(qv_CrcKey_Continue(name, 0)); }
    // Gives -1 when the level, its record or the name is missing. The definitions hold no negative
    // values, so a missing entry cannot be taken for a real one.
    static float Float(const TriadLevelMap& map, int level, const char* name) {
        const auto found = map.find(level);
        if (found == map.end() || !found->second) return -1.0f;
        const auto value = found->second->values.find(name);
        return value == found->second->values.end() ? -1.0f : value->second.getFloat();
    }

    // Declared in the derived fixture, so it is destroyed before the base class's members, among
    // them the Lua context it has registered its globals in.
    CTriadManager triad;
};

TEST_F(TriadTest, DefaultsResolveAndTheVehicleFillsItsOwnLevels) {
    EXPECT_EQ(triad.GetMaxNumberOfLevels(), 5);
    EXPECT_EQ(triad.GetNumberOfLevels(), 3);
    EXPECT_FALSE(Prop("triad_debug_visiblity_changed")->getBool());
    // The car's name is lowered for loading, so both spellings mean one car and its module runs
    // once.
    triad.LoadCar("Hatchet");
    triad.LoadCar("hatchet");
    EXPECT_EQ(Eval("hatchet_loads"), "1");

    CTriadCarData data("Hatchet");
    // Fills every level from 1 to the current number of levels, 3 here: the car's own level where
    // it has one, otherwise the default vehicle's.
    triad.GetCarTriadData("Hatchet", &data);
    EXPECT_EQ(data.name, "hatchet");
    EXPECT_EQ(Float(data.armor, 1, "Grip"), 10.0f);
    EXPECT_EQ(Float(data.armor, 2, "Grip"), 21.0f) << "the later table of the same index wins";
    // The two tables for level 2 are merged. This entry comes from the first of them, while Grip
    // was overwritten by the second.
    EXPECT_EQ(Float(data.armor, 2, "Index"), 2.0f);
    EXPECT_EQ(Float(data.armor, 3, "Grip"), 3.0f) << "from the default";
    ASSERT_EQ(data.power.count(2), 1u);
    EXPECT_TRUE(data.power.at(2)->values.empty()) << "a level in neither is present and empty";

    CZorvProperty value;
    // The field's name is matched without regard to case, but the car's name is not: "Hatchet" on
    // the next line finds no such car and gets the default vehicle's value 1 instead of 10.
    EXPECT_EQ(triad.GetValue(value, "hatchet", "ARMOR", 1, "Grip").getFloat(), 10.0f);
    EXPECT_EQ(triad.GetValue(value, "Hatchet", "armor", 1, "Grip").getFloat(), 1.0f) << "the name is not lowered";
    EXPECT_EQ(triad.GetValue(value, "hatchet", "armor", 3, "speed").getFloat(), 7.0f);
    // An unknown field gives the integer 1, not an empty property, so a caller has to look at the
    // type to notice it.
    triad.GetValue(value, "hatchet", "wheels", 1, "Grip");
    EXPECT_EQ(value.getType(), kQvPropertyType_S32);
    EXPECT_EQ(value.getS32(), 1);

    // With no levels to fill, the maps stay empty even though the default vehicle has levels. A
    // car that was never defined takes the default's name.
    triad.SetNumberOfLevels(0);
    CTriadCarData none("x");
    triad.GetCarTriadData("solo", &none);
    EXPECT_EQ(none.name, "default_triad_vehicle");
    EXPECT_TRUE(none.armor.empty() && none.power.empty() && none.offensive.empty());
}

TEST_F(TriadTest, ModuleKeysAndReadsThroughTheMetatable) {
    // The key is the part after the first dot, up to the next dot if there is one. A name without
    // a dot is its own key.
    EXPECT_EQ(Triad_CarKey("Vehicles.hatchet.triad_vehicle"), "hatchet");
    EXPECT_EQ(Triad_CarKey("vehicles.default_triad_vehicle"), "default_triad_vehicle");
    EXPECT_EQ(Triad_CarKey("solo"), "solo");
    EXPECT_EQ(Run("m = {_NAME = 'Vehicles.solo.triad_vehicle'} triad_car_definition(m) m.number_of_levels = 4 "
                  "m.armor = {{index = 1, label = 'thin'}}"),
              "");
    EXPECT_EQ(triad.GetNumberOfLevels(), 4) << "the count is the manager's, for every vehicle";
    // The number of levels can be set through a module but not read back, whereas the maximum can
    // be read.
    EXPECT_EQ(Eval("m.number_of_levels"), "nil");
    EXPECT_EQ(Eval("m.max_number_of_levels"), "5");
    EXPECT_EQ(Run("assert(m.power == nil) assert(m.offensive == nil)"), "");
    EXPECT_EQ(Eval("m.armor[1].label"), "thin");
    // The value never lands in the module's own table; reads and writes both go through the
    // metatable. This is why a second assignment to the same field is caught as well.
    EXPECT_EQ(Eval("rawget(m, 'armor')"), "nil");
    // In this text a number appears as a blank and only text values are shown, so the index has
    // nothing after its name.
    EXPECT_EQ(Eval("tostring(m)"), "\tArmor = \r\t index \t \t\r\t label \tthin \t\r\tPower = \r\tOffensive = \r");
}

TEST_F(TriadTest, ItemListsMapParameterNamesAndKeepTheFirstDefinition) {
    // Names are matched by exact case. "Frontgrip" is no known parameter and gets 125, an id that
    // the debug display prints without a name.
    EXPECT_EQ(Triad_ParameterId("Mass"), 113);
    EXPECT_EQ(Triad_ParameterId("OffensiveFactor"), 121);
    EXPECT_EQ(Triad_ParameterId("FrontGrip"), 24);
    EXPECT_EQ(Triad_ParameterId("Frontgrip"), 125);
    triad.LoadCar("hatchet");
    CTriadItemSet items("hatchet");
    triad.GetItemDefinitions("hatchet", &items);
    // The default list is not merged in: had it been, item "x" would be here too and the size
    // would be 2.
    ASSERT_EQ(items.items.size(), 1u) << "a vehicle's own list replaces the default one";
    EXPECT_EQ(items.items.at("Grip")->at(24).getFloat(), 3.0f);
    EXPECT_EQ(items.items.at("Grip")->at(125).getFloat(), 4.0f);
    // A second definition of the same module adds only what is new. Grip keeps its FrontGrip of 3
    // and ignores the 9, and Extra becomes the second item.
    EXPECT_EQ(Run("local m = {_NAME = 'Vehicles.hatchet.triad_item_definition'} triad_item_definition(m) "
                  "m.Grip = {FrontGrip = 9} m.Extra = {Mass = 2}"),
              "");
    CTriadItemSet again("hatchet");
    triad.GetItemDefinitions("hatchet", &again);
    EXPECT_EQ(again.items.at("Grip")->at(24).getFloat(), 3.0f);
    EXPECT_EQ(again.items.size(), 2u);
}

TEST_F(TriadTest, TheImpactMultipliesCoefficientsByLevelValues) {
    CTriadItemSet items("default");
    triad.GetItemDefinitions("default", &items);
    TriadValueMap values;
    // Only "x" has a level value. Item Grip therefore adds nothing and its Mass is absent from the
    // result, which leaves two parameters: 1.5 * 2 = 3 and 0.5 * 2 = 1.
    values["x"].setFloat(2.0f);
    TriadParameterMap impact;
    triad.ComputeParameterImpact(values, items, &impact);
    ASSERT_EQ(impact.size(), 2u);
    EXPECT_EQ(impact.at(24).getFloat(), 3.0f);
    EXPECT_EQ(impact.at(25).getFloat(), 1.0f);
    EXPECT_EQ(impact.at(24).getIndex(), qv_CrcKey_Continue("TRIAD", 0));

    // Items "a" and "b" both act on parameter 22. Their products are multiplied with each other
    // and not added: (2 * 1) * (3 * 0.5) = 3, where a sum would give 3.5.
    CTriadItemSet brakes("b");
    brakes.items["a"] = std::make_unique<TriadParameterMap>();
    (*brakes.items["a"])[22].setFloat(2.0f);
    (*brakes.items["a"])[26].setString("3");
    (*brakes.items["a"])[27].setBool(true);
    brakes.items["b"] = std::make_unique<TriadParameterMap>();
    (*brakes.items["b"])[22].setFloat(3.0f);
    brakes.items["t"] = std::make_unique<TriadParameterMap>();
    (*brakes.items["t"])[41].setFloat(5.0f);
    TriadValueMap levels;
    levels["a"].setFloat(1.0f);
    levels["b"].setFloat(0.5f);
    // A text as level value counts with its leading number: "12abc" is 12, so parameter 41 becomes
    // 5 * 12 = 60.
    levels["t"].setString("12abc");
    TriadParameterMap brake;
    triad.ComputeParameterImpact(levels, brakes, &brake);
    EXPECT_EQ(brake.at(22).getFloat(), 3.0f);
    EXPECT_EQ(brake.count(26) + brake.count(27), 0u) << "text and boolean coefficients are skipped";
    EXPECT_EQ(brake.at(41).getFloat(), 60.0f);
    // The result map is not cleared first. A second run into the same map multiplies on, 3 * 3 =
    // 9, so a caller who wants a fresh result must pass an empty map.
    triad.ComputeParameterImpact(levels, brakes, &brake);
    EXPECT_EQ(brake.at(22).getFloat(), 9.0f);
    // A text without a leading number counts as 0, and the parameter is still entered, with the
    // value 0.
    levels["t"].setString("abc");
    TriadParameterMap zero;
    triad.ComputeParameterImpact(levels, brakes, &zero);
    EXPECT_EQ(zero.at(41).getFloat(), 0.0f);
}

TEST_F(TriadTest, TheDebugDisplay) {
    // An empty impact shows "N/A" in the physics line, while the three slot levels are shown in
    // any case.
    triad.ShowDebugValues({}, 1, 2, 3);
    EXPECT_STREQ(Prop("triad_values")->getString(), "armor: 1 \tpower: 2 \toffensive: 3\r");
    EXPECT_STREQ(Prop("triad_physics_impact")->getString(), "N/A");
    // The lines follow the order of the parameter ids, 24 before 113, and end in a carriage return
    // alone.
    TriadParameterMap impact;
    impact[24].setFloat(3.0f);
    impact[113].setFloat(1.5f);
    triad.ShowDebugValues(impact, 1, 1, 1);
    EXPECT_STREQ(Prop("triad_physics_impact")->getString(),
                 "FrontGrip \t qvScalar      3.000000\rMass \t qvScalar      1.500000\r");
    TriadParameterMap unnamed;
    unnamed[125].setFloat(2.0f);
    triad.ShowDebugValues(unnamed, 1, 1, 1);
    EXPECT_STREQ(Prop("triad_physics_impact")->getString(), " \t qvScalar      2.000000\r");
}

TEST_F(TriadTest, TheUnlockedSlotsComeFromTheCareerScript) {
    Cache("call_backs", R"(
        module("call_backs", package.seeall)
        function calculate_unlocked_triad_slots(level)
            seen = level
        end
    )");
    EXPECT_EQ(triad.GetUnlockedArmourSlot(), 1u);
    EXPECT_EQ(ui.GetLuaContext()->require("call_backs"), 0);
    // Names the current career, whose level of 3 is put into the active slot below. That level is
    // what the script receives.
    Prop("career_current")->setString("main");
    manager.FindActiveProfile(0)->GetActiveSlot()->GetCareerCurrentLevel("main");
    manager.FindActiveProfile(0)->GetActiveSlot()->GetMiscTable("career_saves.main.current_level").SetInt(3);
    // The manager reads these properties after it has called the script, and its own getters
    // change only then.
    Prop("unlocked_armour_slot")->setU32(1);
    Prop("unlocked_power_slot")->setU32(2);
    Prop("unlocked_offensive_slot")->setU32(3);
    triad.CalculateUnlockedSlots();
    EXPECT_EQ(Eval("call_backs.seen"), "3");
    EXPECT_EQ(triad.GetUnlockedArmourSlot(), 1u);
    EXPECT_EQ(triad.GetUnlockedPowerSlot(), 2u);
    EXPECT_EQ(triad.GetUnlockedOffensiveSlot(), 3u);
    Prop("unlocked_power_slot")->setU32(0);
    triad.CalculateUnlockedSlots();
    EXPECT_EQ(triad.GetUnlockedPowerSlot(), 1u) << "0 reads as 1";

    application.profileManager = nullptr;
    // The marker separates two cases: were the script not called at all, "untouched" would remain,
    // but a call without an argument turns it into nil.
    EXPECT_EQ(Run("call_backs.seen = 'untouched'"), "");
    triad.CalculateUnlockedSlots();
    EXPECT_EQ(Eval("call_backs.seen"), "nil") << "without a profile the script gets no argument";
}

TEST_F(TriadTest, TheScriptInterface) {
    // The result is a flat run of names and values, not a table. The second argument picks the
    // field, 0 for armor and 1 for power, and the third the level.
    EXPECT_EQ(Run("local r = {TriadManager:get_triad_data('hatchet', 0, 2)} got = table.concat(r, ',')"), "");
    // Only the entry named exactly "index" is left out.
    EXPECT_EQ(Eval("got"), "Grip,21,Index,2,name,heavy");
    // A field or level out of range gives false. A valid level without entries gives no results at
    // all, as the check of power level 3 shows.
    EXPECT_EQ(Eval("TriadManager:get_triad_data('hatchet', 3, 1)"), "false");
    EXPECT_EQ(Eval("TriadManager:get_triad_data('hatchet', 0, 4)"), "false");
    EXPECT_EQ(Eval("select('#', TriadManager:get_triad_data('hatchet', 1, 3))"), "0");
    // The table has one entry for each of the 3 current levels, even though power is defined for
    // level 1 only; the third entry is an empty table.
    EXPECT_EQ(Eval("#TriadManager:get_triad_data_table('hatchet', 1)"), "3");
    EXPECT_EQ(Eval("next(TriadManager:get_triad_data_table('hatchet', 1)[3])"), "nil");
    EXPECT_EQ(Eval("TriadManager:get_triad_data_table('hatchet', 0)[2].name"), "heavy");
    EXPECT_EQ(Eval("TriadManager:get_triad_data_table('hatchet', 0)[2].index"), "nil");
    EXPECT_EQ(Eval("TriadManager:get_triad_data_table('hatchet', 5)"), "false");
    EXPECT_EQ(Run("local m = {_NAME = 'Vehicles.flag.triad_vehicle'} triad_car_definition(m) "
                  "m.armor = {{index = 1, on = true}}"),
              "");
    // The two forms differ for booleans: the flat list contains "on" and true, while the table
    // form leaves the entry out.
    EXPECT_EQ(Eval("select(2, TriadManager:get_triad_data('flag', 0, 1))"), "true");
    EXPECT_EQ(Eval("next(TriadManager:get_triad_data_table('flag', 0)[1])"), "nil");
    const std::string dot = Run("TriadManager.get_triad_data('hatchet', 0, 1)");
    EXPECT_NE(dot.find("Attempt to call null object (did you type '.' instead of ':') method get_triad_data in class "
                       "TriadInterface?"),
              std::string::npos)
        << dot;
    EXPECT_NE(Run("TriadManager:get_triad_data('hatchet', 'x', 1)").find("parameter mismatch"), std::string::npos);
}

TEST_F(TriadTest, ValueClassesOwnWhatTheyMakeAndViewTheManagersRecords) {
    // The name assigned to does not matter here. The entries of the table go straight into the
    // object, so they are read as v.a and not as v.x.a.
    EXPECT_EQ(Run("v = __CLuaTriadValues() v.x = {a = true, b = 2}"), "");
    EXPECT_EQ(Eval("v.a"), "true");
    EXPECT_EQ(Eval("math.type and 0 or v.b"), "2");
    EXPECT_EQ(Eval("v.missing"), "nil");
    // For this class the table is the key, and the value after it is ignored. A plain name as key
    // is refused with an error.
    EXPECT_EQ(Run("i = __CLuaTriadItemDefinition() i[{FrontGrip = 1.5}] = 0"), "");
    EXPECT_EQ(Eval("i.FrontGrip"), "1.5");
    EXPECT_NE(Run("i.x = 1").find("expected table"), std::string::npos);
    // The list keeps the names, unlike the two classes above: "grip" becomes an item that holds
    // its own parameters.
    EXPECT_EQ(Run("l = __CLuaTriadItemListDefinition() l.grip = {Mass = 3}"), "");
    EXPECT_EQ(Eval("l.grip.Mass"), "3");
    // Drops every reference but the view, then forces a collection, so that anything kept alive
    // only by the module's table would be gone.
    EXPECT_EQ(Run("m = {_NAME = 'Vehicles.view.triad_vehicle'} triad_car_definition(m) "
                  "m.armor = {{index = 1, g = 4}} view = m.armor m = nil v = nil i = nil l = nil collectgarbage()"),
              "");
    EXPECT_EQ(Eval("view[1].g"), "4") << "a view survives a collection, and the record too";
    EXPECT_EQ(Eval("view[7]"), "nil");
    EXPECT_EQ(Run("level = view[1]"), "");
    {
        // A second manager takes over the globals; when it goes, they go and every view ends.
        CTriadManager gone;
        gone.Initialise();
    }
    // The level belonged to the fixture's manager, which still exists, yet the view is dead. A
    // script must not keep views across a change of manager.
    EXPECT_NE(Run("local x = level.g").find("Invalid object reference passed to C++"), std::string::npos);
    EXPECT_EQ(Eval("TriadManager"), "nil");
    EXPECT_EQ(Eval("__CLuaTriadValues"), "nil");
}

// With the content system on, a vehicle's modules are required only when the vehicles' folder has them.
TEST_F(TriadTest, OnlyFilesTheVehiclesFolderHoldsAreRequired) {
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    // Only the hatchet's vehicle file is written. Its item list and the whole of "solo" have a
    // cached module but no file, which tells a missing file apart from a missing module.
    core_test::WriteFile("Data/Vehicles/hatchet/triad_vehicle.LOL", "-- found");
    ASSERT_EQ(qv_Content_AddLooseFolder((std::filesystem::current_path() / "Data").c_str(), "", true, 0), 0);
    qv_Content_AddSectionEntry("VEHICLES", "Vehicles", "Vehicles");
    Cache("Vehicles.solo.triad_vehicle", "solo_loads = 1");
    triad.LoadCar("solo");
    triad.LoadCar("Hatchet");
    qv_Content_SetEnabled(false);
    // Shutdown returns false until it has finished, so it is called until it succeeds. The content
    // system is global and would otherwise stay on for the tests that follow.
    while (!qv_Content_Shutdown()) {
    }
    EXPECT_EQ(Eval("solo_loads"), "nil") << "no file, no module";
    EXPECT_EQ(Eval("hatchet_loads"), "1");
    CTriadItemSet items("hatchet");
    triad.GetItemDefinitions("hatchet", &items);
    EXPECT_EQ(items.items.count("x"), 1u) << "the item list has no file: the default one stands";
}

TEST_F(TriadTest, BadDefinitionDataIsRefusedWithWhatWasStoredKept) {
    // A table without _NAME gives no key to file it under, and the next check shows that nothing
    // was filed under an empty one either.
    EXPECT_NE(Run("triad_car_definition({})").find("parameter mismatch"), std::string::npos);
    EXPECT_EQ(triad.FindCarDefinition(""), nullptr);
    EXPECT_NE(Run("triad_car_definition(5)").find("expected table"), std::string::npos);
    // The error at "m.armor = 7" ends the chunk. What was assigned before it stays, so car_id is
    // "broken", and the last assignment is never reached.
    const std::string bad = Run("local m = {_NAME = 'Vehicles.broken.triad_vehicle'} triad_car_definition(m) "
                                "m.car_id = 'broken' m.armor = 7 m.car_id = 'never'");
    EXPECT_NE(bad.find("expected table"), std::string::npos) << bad;
    ASSERT_NE(triad.FindCarDefinition("broken"), nullptr);
    EXPECT_EQ(triad.FindCarDefinition("broken")->car_id, "broken");
    EXPECT_EQ(Run("local m = {_NAME = 'Vehicles.loose.triad_vehicle'} triad_car_definition(m) "
                  "m.armor = {{Grip = 1}} m.number_of_levels = -4"),
              "");
    // An armor table without an index belongs to no level and is dropped without an error. The
    // negative number of levels is raised to 0.
    EXPECT_TRUE(triad.FindCarDefinition("loose")->armor.levels.empty());
    EXPECT_EQ(triad.GetNumberOfLevels(), 0);
    EXPECT_NE(Run("local m = {_NAME = 'Vehicles.x.triad_item_definition'} triad_item_definition(m) m.a = 'no'")
                  .find("expected table"),
              std::string::npos);
    // A name with a path separator in either direction is refused, and so is an empty one, because
    // the name becomes part of a module's path.
    EXPECT_FALSE(Triad_IsSafeCarName("..\\etc"));
    EXPECT_FALSE(Triad_IsSafeCarName("a/b"));
    EXPECT_FALSE(Triad_IsSafeCarName(""));
    EXPECT_TRUE(Triad_IsSafeCarName("hatchet"));
    // From a script a refused name raises no error; the call simply loads nothing, as the missing
    // counter shows.
    EXPECT_EQ(Run("TriadManager:load_car('../hatchet')"), "");
    EXPECT_EQ(Eval("hatchet_loads"), "nil");
}

}  // namespace
}  // namespace qv_stats_test
