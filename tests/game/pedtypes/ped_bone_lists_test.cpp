// The name lists, the sound map and the bone lists of the ped type records: readers, field rules, exact
// dumps, and the report channel of the ped type code.
#include <gtest/gtest.h>

#include <string>

#include "engine/scripting/state/qv_LuaState.h"
#include "game/pedtypes/CLuaPedBones.h"
#include "game/pedtypes/CLuaQVStringArray.h"
#include "game/pedtypes/CLuaSoundName.h"
#include "game/pedtypes/PedTypeRegistration.h"
#include "game/pedtypes/PedTypeReport.h"
#include "game/tuning/tuning_test_support.h"
#include "support/system/log_capture.h"

namespace ped_bone_lists_test {

// The natively owned records the readers fill; readSounds(v) hands v to the sound map's reader.
CLuaSoundName g_sounds;

// Registered as a plain C function without upvalues, so it reaches the map through the global.
// Whatever Read leaves on the stack is returned to the script.
int ReadSounds(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        QV::CLuaStack stack(L);
        g_sounds.Read(stack);
        return lua_gettop(L);
    });
}

// Exposes a bone record owned by the fixture and the shared sound map as the globals bones and
// sounds, so a test can assign in script and check the C++ lists.
class PedBoneLists : public qv_tuningtest::TuningTest {
protected:
    PedBoneLists() {
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        RegisterPedTypeClasses(L, *Lua().GetLuaLock());
        lua_register(L, "readSounds", &ReadSounds);
        CLuaTypeBinding<CLuaPedBones>::Push(L, &bones);
        lua_setglobal(L, "bones");
        CLuaTypeBinding<CLuaSoundName>::Push(L, &g_sounds);
        lua_setglobal(L, "sounds");
        // The map outlives each fixture, so samples left by an earlier test would otherwise show
        // up in this one.
        g_sounds.Samples.clear();
    }
    // Lua lets go of the bone record here, before the member itself is destroyed.
    ~PedBoneLists() override { Do("bones = nil sounds = nil collectgarbage()"); }

    CLuaPedBones bones;
};

TEST_F(PedBoneLists, AStringListReadsTablesObjectsSingleTextsAndNil) {
    // Gives the first case something to replace; without it, a reader that only appended would
    // pass as well.
    Do("bones.Torso = 'old'");
    struct Case {
        const char* value;
        std::vector<std::string> items;
    };
    // The cases run in order on the same list, and each starts from what the one before left. The
    // single text 'd' therefore gives four items, and nil empties the list before the number 1.5
    // is read as the text "1.5".
    const Case cases[] = {
        {"{'a', 'b', 'c'}", {"a", "b", "c"}},  // a table replaces what was there
        {"'d'", {"a", "b", "c", "d"}},           // a single text is appended
        {"{x = 'e', 7}", {}},                    // every value, whatever its key (order checked below)
        {"nil", {}},
        {"{1.5}", {"1.5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Do(std::string("bones.Torso = ") + c.value);
        // Lua promises no order when a table is traversed, so this case checks the count and both
        // values instead of comparing the items field.
        if (std::string(c.value) == "{x = 'e', 7}") {
            ASSERT_EQ(bones.Get(CLuaPedBones::kTorso).Size(), 2u);
            EXPECT_TRUE(bones.Get(CLuaPedBones::kTorso).Contains("e"));
            EXPECT_TRUE(bones.Get(CLuaPedBones::kTorso).Contains("7"));
        } else {
            EXPECT_EQ(bones.Get(CLuaPedBones::kTorso).Items, c.items);
        }
    }
    // An object of the class is copied; a value of another type raises the typed-read error.
    Do("bones.Head = {'skull'} bones.Pelvis = bones.Head");
    EXPECT_EQ(bones.Get(CLuaPedBones::kPelvis).Items, std::vector<std::string>{"skull"});
    ExpectOutcome("bones.Head = {{}}", " parameter mismatch or too few parameters [expected string]");
    ExpectOutcome("bones.Head = true", " parameter mismatch or too few parameters");
    // Neither failed assignment touched the list: the old entry is neither cleared nor joined by a
    // partly read one.
    EXPECT_EQ(bones.Get(CLuaPedBones::kHead).Items, std::vector<std::string>{"skull"});
}

TEST_F(PedBoneLists, AStringListIsReadByPositionAndAppendsOnAnyAssignment) {
    // t refers to the record's own list, so what is appended through t below appears in bones.
    Do("bones.Torso = {'Spine', 'Chest'} t = bones.Torso");
    EXPECT_EQ(Eval("t[1], t[2], t[0], t[3]"), "Spine,Chest,nil,nil");
    // The key plays no part in the assignment; the value goes to the end.
    Do("t.anything = 'Neck'");
    EXPECT_EQ(bones.Get(CLuaPedBones::kTorso).Items, (std::vector<std::string>{"Spine", "Chest", "Neck"}));
    // Contains ignores case but compares whole names, so the prefix "Nec" is not a match.
    EXPECT_TRUE(bones.Get(CLuaPedBones::kTorso).Contains("NECK"));
    EXPECT_FALSE(bones.Get(CLuaPedBones::kTorso).Contains("Nec"));
    // The dump numbers the items from 0 while scripts index from 1, so "[000] Spine" is t[1].
    EXPECT_EQ(Eval("tostring(t)"), "\t\t\t\t\t\t\t[000] Spine\n\t\t\t\t\t\t\t[001] Chest\n\t\t\t\t\t\t\t[002] Neck\n");
    EXPECT_EQ(Eval("tostring(CLuaQVStringArray())"), "\t\t\t\t\t\t\t<EMPTY>\n");
}

TEST_F(PedBoneLists, TheBoneRecordKnowsItsSixteenKeysInAnyCase) {
    // Tail is not one of the record's keys: the assignment raises no error, stores nothing and
    // reads back as nil.
    Do("bones.left_finger = {'L_Index'} bones.SCOOTER = 'Deck' bones.Tail = {'x'}");
    EXPECT_EQ(bones.Get(CLuaPedBones::kLeftFinger).Items, std::vector<std::string>{"L_Index"});
    EXPECT_EQ(bones.Get(CLuaPedBones::kScooter).Items, std::vector<std::string>{"Deck"});
    EXPECT_EQ(Eval("bones.Left_Finger[1], bones.Tail, getmetatable(bones.Ribs).___typename"), "L_Index,nil,CLuaQVStringArray");
    // Built from kKeys, so the dump must follow that array's order and spelling whatever case the
    // script used: left_finger prints as Left_Finger.
    std::string expected;
    for (const char* key : CLuaPedBones::kKeys) {
        expected += std::string("\t\t") + key + "\n";
        if (std::string(key) == "Left_Finger") {
            expected += "\t\t\t\t\t\t\t[000] L_Index\n";
        } else if (std::string(key) == "Scooter") {
            expected += "\t\t\t\t\t\t\t[000] Deck\n";
        } else {
            expected += "\t\t\t\t\t\t\t<EMPTY>\n";
        }
    }
    EXPECT_EQ(Eval("tostring(bones)"), expected);
    // A record made by a script copies another whole; a list read from it keeps that record alive.
    Do("b = CLuaPedBones() b.Head = {'H'} copy = CLuaPedBones() copy.Torso = {'T'} "
       "local other = CLuaPedBones() other.Head = b.Head list = other.Head other = nil collectgarbage()");
    // Nothing but the list still refers to its record when the collection runs, so this read fails
    // if the list does not hold the record.
    EXPECT_EQ(Eval("list[1]"), "H");
}

TEST_F(PedBoneLists, SoundKeysAreKeptInLowerCaseAndTheReaderLogsWhatItCannotTake) {
    Do("sounds.Scream = 'a' sounds.PAIN = 'b' sounds.pain = 'c'");
    EXPECT_EQ(Eval("sounds.SCREAM, sounds.Pain, sounds.Other"), "a,c,nil");
    // The dump is sorted by key, not by time of insertion: pain comes before scream although
    // Scream was set first.
    EXPECT_EQ(Eval("tostring(sounds)"), "\tpain      = c\r\tscream      = a\r");
    ASSERT_NE(g_sounds.Find("ScReAm"), nullptr);
    EXPECT_EQ(*g_sounds.Find("ScReAm"), "a");
    // A table is merged into the map: Hit joins pain and scream to make three, and the value under
    // the number key 1 is skipped.
    Do("readSounds({Hit = 'h', [1] = 'ignored'})");
    EXPECT_EQ(g_sounds.Samples.size(), 3u);
    EXPECT_EQ(*g_sounds.Find("hit"), "h");
    // An object replaces the map instead, so the three samples shrink to the single one it holds.
    Do("other = CLuaSoundName() other.Only = 'o' readSounds(other)");
    EXPECT_EQ(g_sounds.Samples.size(), 1u);
    Do("readSounds(nil) readSounds(5)");
    EXPECT_EQ(g_sounds.Samples.size(), 1u) << "nothing else changes the map";
}

TEST(PedTypeReport, ReportsGoToTheTargetOrTheLogOnlyWhileSwitchedOn) {
    qv_test::LogCapture log;
    std::string target;
    PedType_SetReportEnabled(false);
    PedType_SetReportTarget(&target);
    // Dropped while reporting is off, even though a target is set; it is not held back for later.
    PedType_Report("No bone for %s", "Left Hand");
    EXPECT_EQ(target, "");
    PedType_SetReportEnabled(true);
    PedType_Report("No bone for %s", "Left Hand");
    // Long enough to show that a formatted report is not cut at a short fixed length.
    const std::string longName(3000, 'x');
    PedType_Report("%s", longName.c_str());
    EXPECT_EQ(target, "No bone for Left Hand\n" + longName + "\n") << "kept whole";
    // The setter returns the target it replaces. With null the next report goes to the log, and
    // the channel no longer points at the local string.
    EXPECT_EQ(PedType_SetReportTarget(nullptr), &target);
    PedType_Report("Not Enough bones in %s", "Head");
    EXPECT_EQ(qv_test::LogCapture::Count("Not Enough bones in Head"), 1);
    PedType_SetReportEnabled(false);
}

}  // namespace ped_bone_lists_test
