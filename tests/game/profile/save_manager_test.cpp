// The menus' save manager, "save_manager": the slots of the local profile, the scripts' own tables, saving
// and the binding's checks.
#include <gtest/gtest.h>

#include <string>

#include "engine/scripting/lua_test_support.h"
#include "engine/system/locale/qv_StringTable.h"
#include "game/core/content/CContent.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/profile/CLuaGameSave.h"
#include "game/profile/CProfile.h"
#include "game/profile/CSaveSlot.h"
#include "game/profile/IProgressionHost.h"
#include "profile_storage_support.h"

namespace qv_profile_test {
namespace save_manager_tests {
namespace {

using PlayerProfile::CProfile;

// The front end's and the race's counts, and what the save manager asked of them.
class CountingHost : public IProgressionHost {
public:
    void ReloadSettingsFromProfile() override { ++reloads; }
    void ReinitialiseInput() override { ++reinitialised; }
    // Twice the slot number, so that the answers differ by slot: slot 1 gives "2 of 12" and slot 2
    // gives "4 of 12" in the slot details.
    std::int32_t CountSlotCars(int slot) override { return slot * 2; }
    std::int32_t CountCars() override { return 12; }
    std::int32_t CountCollectibles() override { return 30; }
    int reloads = 0;
    int reinitialised = 0;
};

// The save manager on a real Lua state, with two local profiles and a temporary storage. The order
// of the members matters: "save" is declared after "lua", so it is destroyed first, while the
// state that holds its global still exists.
class SaveManager : public StorageTest {
protected:
    // The storage is handed to the profile manager before the profiles are fetched through it, and
    // the application knows both the manager and the content before Register() passes it to the
    // save manager. The call_backs module comes last because only a save needs it.
    void SetUp() override {
        StorageTest::SetUp();
        disk.Setup(false);
        manager.SetStorage(&disk);
        application.manager = &manager;
        application.content = &content;
        PlayerProfile_SetProgressionHost(&host);
        // The pattern behind "2 of 12": %0 takes the count of the slot and %1 the total.
        strings.SetString(u"%0 of %1", u"UI_FE_X_OF_Y");
        profile = manager.Fetch({0, u"Player1Gog", 256});
        second = manager.Fetch({1, u"Player 2 Gog", 1});
        save.Register(&application, lua.state);
        // The menus' call-backs module: it counts the save indicator's starts.
        ASSERT_EQ(lua.Run("starts = 0 call_backs = { saving_start = function() starts = starts + 1 end }"), "");
    }
    // The host is a member of the fixture, so the global pointer to it has to be cleared here,
    // before the fixture and the host with it are destroyed.
    void TearDown() override {
        PlayerProfile_SetProgressionHost(nullptr);
        StorageTest::TearDown();
    }
    std::string Eval(const std::string& expression) { return lua.Eval(expression); }
    std::string Run(const std::string& chunk) { return lua.Run(chunk); }
    // Dereferences the node without a check: "slot_used" must already exist in slot n, or the test
    // crashes instead of failing.
    bool SlotUsed(int n) { return profile->GetSlot(n)->GetNode().FindNamed("slot_used", false)->GetBool(); }

    // The Lua state of the menus.
    struct Menus : qv_luatest::LuaTest {
        // Google Test leaves TestBody() pure virtual. The empty body lets this class be created as
        // a plain member, and the using lines below open the inherited members to the fixture.
        void TestBody() override {}
        using LuaTest::Eval;
        using LuaTest::Run;
        using LuaTest::state;
    } lua;
    Wrakk::CStorage disk;
    PlayerProfile::CPDManager manager;
    CContent content;
    CountingHost host;
    QV::StringTable strings;
    CProfile* profile = nullptr;
    CProfile* second = nullptr;
    CLuaGameSave save;
};

TEST_F(SaveManager, ANewProfileHasOneFreshUnusedSlotActive) {
    EXPECT_EQ(Eval("save_manager:get_num_slots()"), "3");
    EXPECT_EQ(Eval("save_manager:get_num_slots_used()"), "0");
    EXPECT_EQ(Eval("save_manager:fresh_save()"), "true");
    EXPECT_EQ(Eval("save_manager:get_current_slot_index()"), "1");
    // Counting with pairs also catches an extra key, which the checks of single fields below would
    // miss.
    ASSERT_EQ(Run("details = save_manager:get_slot_details(1) keys = 0 for k in pairs(details) do keys = keys + 1 end"), "");
    EXPECT_EQ(Eval("keys"), "3") << "only the cars, the bushes and whether the slot is used";
    EXPECT_EQ(Eval("details.cars"), "2 of 12");
    EXPECT_EQ(Eval("details.bushes"), "0 of 30");
    EXPECT_EQ(Eval("details.slot_used"), "false");
    // A text that is no number gives nil rather than an error or the active slot.
    EXPECT_EQ(Eval("save_manager:get_slot_details('one')"), "nil");
}

// Follows one slot from being chosen to having a career. Choosing marks the slot used at once, but
// it stays a fresh save until a driver is set.
TEST_F(SaveManager, ChoosingASlotMarksItUsedAndAppliesItsSettings) {
    ASSERT_EQ(Run("save_manager:set_current_slot(2)"), "");
    EXPECT_EQ(Eval("save_manager:get_current_slot_index()"), "2");
    EXPECT_EQ(profile->GetPlayerNode().FindNamed("active_slot", false)->GetInt(), 2);
    EXPECT_TRUE(SlotUsed(2));
    EXPECT_EQ(Eval("save_manager:get_num_slots_used()"), "1");
    EXPECT_EQ(Eval("save_manager:fresh_save()"), "true") << "no driver is chosen yet";
    // One choice of slot causes exactly one reload of the settings and one new start of the input.
    EXPECT_EQ(host.reloads, 1);
    EXPECT_EQ(host.reinitialised, 1);

    // A used slot shows its career.
    QV::CDataObject& slot = profile->GetSlot(2)->GetNode();
    slot.FindNamed("Driver", true)->SetString("Vex");
    slot.FindNamed("career_progress_earnings", true)->SetInt(4500);
    slot.FindNamed("saved_sp_car", true)->SetString("Ironclad");
    // The career's name in the settings picks the table that the level is read from: "main" leads
    // to career_saves.main, whose current_level of 6 appears as details.level.
    GameSetup_WriteText(SettingKeys::career_current(), "main");
    profile->GetSlot(2)->GetMiscTable("career_saves.main").FindNamed("current_level", true)->SetInt(6);
    ASSERT_EQ(Run("details = save_manager:get_slot_details(2)"), "");
    EXPECT_EQ(Eval("details.driver"), "Vex");
    EXPECT_EQ(Eval("details.earnings"), "4500");
    EXPECT_EQ(Eval("details.level"), "6");
    EXPECT_EQ(Eval("details.car"), "Ironclad");
    EXPECT_EQ(Eval("details.gamepad_index"), "0");
    EXPECT_EQ(Eval("details.time"), kFixedTimeText);
    EXPECT_EQ(Eval("details.cars"), "4 of 12");
    EXPECT_EQ(Eval("save_manager:fresh_save()"), "false");
    EXPECT_EQ(Eval("save_manager:get_slot_details(9).slot_used"), "true") << "another number is the active slot";

    // Setting treats a number out of range differently from reading: 9 selects slot 1 here,
    // although slot 2 was active, while get_slot_details(9) above read the active slot.
    ASSERT_EQ(Run("save_manager:set_current_slot(9)"), "");
    EXPECT_EQ(Eval("save_manager:get_current_slot_index()"), "1");
    EXPECT_TRUE(SlotUsed(1));
    // Slot 1 has been chosen but has no driver; validating must not take its used mark away.
    ASSERT_EQ(Run("save_manager:validate_used_slots()"), "");
    EXPECT_TRUE(SlotUsed(1));
}

TEST_F(SaveManager, DeletingASlotGivesItsDefaultsBackAndAnswersWhetherItWasUsed) {
    ASSERT_EQ(Run("save_manager:set_current_slot(2)"), "");
    profile->GetSlot(2)->GetNode().FindNamed("Driver", true)->SetString("Vex");
    // Moves the active slot away first, so that the deletion below concerns a slot that is not in
    // use.
    ASSERT_EQ(Run("save_manager:set_current_slot(1)"), "");
    EXPECT_EQ(Eval("save_manager:delete_slot(2)"), "true");
    EXPECT_FALSE(SlotUsed(2));
    // The node is still there after the deletion; its value is the default text "NONE", not an
    // empty one.
    EXPECT_EQ(profile->GetSlot(2)->GetNode().FindNamed("Driver", false)->GetString(), "NONE");
    // Another number reads the active slot and resets nothing.
    profile->GetSlot(1)->GetNode().FindNamed("Driver", true)->SetString("Ann");
    // True here only says that slot 1, the active one, is used. The driver checked next proves
    // that it was not reset.
    EXPECT_EQ(Eval("save_manager:delete_slot(9)"), "true");
    EXPECT_EQ(profile->GetSlot(1)->GetNode().FindNamed("Driver", false)->GetString(), "Ann");
    EXPECT_EQ(Eval("save_manager:get_current_slot_index()"), "1");
}

// The first argument is the player, counted from 1, then come the table's name and, for reading,
// an optional slot. Without a slot the player's active one is used.
TEST_F(SaveManager, ScriptTablesAreStoredInTheActiveSlotAndReadBack) {
    ASSERT_EQ(Run("save_manager:store_table_to_profile(1, 't', { a = 1, list = { 'x', 'y' } })"), "");
    EXPECT_EQ(Eval("save_manager:restore_table_from_profile(1, 't').a"), "1");
    EXPECT_EQ(Eval("save_manager:restore_table_from_profile(1, 't').list[2]"), "y");
    EXPECT_EQ(Eval("save_manager:restore_table_from_profile(1, 't', 9).a"), "1") << "another slot number: the active one";
    // 3 is a slot that exists, so it is read itself and holds nothing under this name. Only
    // numbers out of range, such as the 9 above, fall back to the active slot.
    EXPECT_EQ(Eval("save_manager:restore_table_from_profile(1, 't', 3)"), "nil");
    EXPECT_EQ(Eval("save_manager:restore_table_from_profile(1)"), "nil");
    EXPECT_EQ(Eval("save_manager:restore_table_from_profile(2, 't')"), "nil") << "the second player's own slot";

    // Two arguments: dropped, nothing stored.
    ASSERT_EQ(Run("save_manager:store_table_to_profile(1, 'u')"), "");
    EXPECT_EQ(Eval("save_manager:restore_table_from_profile(1, 'u')"), "nil");
    ASSERT_EQ(Run("save_manager:store_table_to_profile(2, 'u', { b = true })"), "");
    EXPECT_EQ(Eval("save_manager:restore_table_from_profile(2, 'u').b"), "true");
    // Checks the same value on the C++ side: the script's table has become nodes of the second
    // profile, below misc_tables in its active slot.
    EXPECT_EQ(second->GetActiveSlot()->GetNode().FindPath("misc_tables.u.b")->GetBool(), true);
}

TEST_F(SaveManager, ATableThatCannotBeSavedOrAPlayerWithoutAProfileIsAnError) {
    // Scripts count players from 1 while the profiles were fetched as 0 and 1, so 3 and 0 are the
    // first numbers beyond either end.
    const std::string noPlayer = Run("save_manager:store_table_to_profile(3, 't', { a = 1 })");
    EXPECT_NE(noPlayer.find("save_manager: no profile for player 3"), std::string::npos) << noPlayer;
    EXPECT_NE(Run("save_manager:restore_table_from_profile(0, 't')").find("no profile for player 0"), std::string::npos);

    // The table refers to itself, so walking it would never end. The store is refused as a whole:
    // even the plain entry "a" is absent afterwards.
    const std::string cycle = Run("local t = { a = 1 } t.self = t save_manager:store_table_to_profile(1, 't', t)");
    EXPECT_NE(cycle.find("the table \"t\" was not stored: a table holds itself"), std::string::npos) << cycle;
    EXPECT_EQ(Eval("save_manager:restore_table_from_profile(1, 't')"), "nil");

    // The slot's table sits five levels down the profile (Players, the key, the slot, misc_tables, t):
    // a table of 60 levels fills it to 64; one more is too deep.
    const auto nested = [](int levels) {
        // Starts with one table and wraps it once for each i from 2, so the number given is the
        // number of nested tables. The outermost sits at level 5, so 60 tables reach level 5 + 59
        // = 64 and 61 reach level 65.
        return "local t = { v = 1 } for i = 2, " + std::to_string(levels) + " do t = { t = t } end " +
               "save_manager:store_table_to_profile(1, 'deep', t)";
    };
    EXPECT_EQ(Run(nested(60)), "");
    const std::string deep = Run(nested(61));
    EXPECT_NE(deep.find("nest deeper than 64"), std::string::npos) << deep;
    EXPECT_NE(profile->GetActiveSlot()->GetNode().FindPath("misc_tables.deep"), nullptr) << "the first one stays";
    const std::string text = profile->GetTree().GetText();
    // A separate profile reads the text back, which shows that the depth accepted when storing is
    // also accepted when loading.
    CProfile reread(256, manager);
    EXPECT_TRUE(reread.ApplyStoredData(text, true)) << "what was stored loads again";
}

TEST_F(SaveManager, SavingWritesTheProfileUnlessTheDataAreModdedAndShowsTheIndicatorWhenAsked) {
    // With false no indicator is started; save() without an argument, further down, starts it.
    ASSERT_EQ(Run("save_manager:save(false)"), "");
    EXPECT_EQ(Eval("starts"), "0");
    EXPECT_EQ(application.saves, 1);
    EXPECT_TRUE(std::filesystem::exists(LocalFile("PK10B30R600")));
    EXPECT_EQ(GameSetup_ReadText(SettingKeys::last_save_time()), kFixedTimeText);

    // Unchanged: saved again, nothing written, the time of the last save left as it was.
    GameSetup_WriteText(SettingKeys::last_save_time(), "before");
    ASSERT_EQ(Run("save_manager:save()"), "");
    EXPECT_EQ(Eval("starts"), "1");
    // The application is asked to save each time; that nothing changed is only found out later, so
    // this count rises though no time is noted.
    EXPECT_EQ(application.saves, 2);
    EXPECT_EQ(GameSetup_ReadText(SettingKeys::last_save_time()), "before");

    // Mod mode stops the call before the indicator and before the application, so both counts stay
    // where they were.
    content.SetModMode(true);
    ASSERT_EQ(Run("save_manager:save()"), "");
    EXPECT_EQ(Eval("starts"), "1");
    EXPECT_EQ(application.saves, 2) << "mod mode saves nothing";
    content.SetModMode(false);

    // A call with a dot passes no object; the binding raises an error that names the method and
    // the class.
    const std::string dot = Run("save_manager.save()");
    EXPECT_NE(dot.find("Attempt to call null object (did you type '.' instead of ':') method save in class CLuaGameSave?"),
              std::string::npos)
        << dot;
    // Both handlers are called in one chunk and must be callable from scripts without an error.
    EXPECT_EQ(Run("save_manager:handle_corrput_load() save_manager:handle_corrput_save()"), "");
}

// The second object takes over the global name. Its destructor clears that name, although the
// fixture's own save manager is still alive, so the first one does not come back.
TEST_F(SaveManager, TheGlobalGoesWithTheObject) {
    {
        CLuaGameSave other;
        other.Register(&application, lua.state);
        EXPECT_EQ(Eval("type(save_manager)"), "table");
    }
    EXPECT_EQ(Eval("save_manager"), "nil");
}

}  // namespace
}  // namespace save_manager_tests
}  // namespace qv_profile_test
