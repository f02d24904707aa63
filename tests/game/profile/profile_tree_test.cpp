// The profile's data tree: the defaults of a new profile, the save slots and their records, the
// collectibles and the statistics.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "engine/scripting/data/qv_DataObject.h"
#include "game/profile/CCarRecord.h"
#include "game/profile/CDeveloperSettings.h"
#include "game/profile/CPowerupShortcuts.h"
#include "game/profile/CProfileTree.h"
#include "game/profile/CSaveSlot.h"
#include "game/profile/CTutorialProgress.h"
#include "game/profile/PlayerProfileCollectibles.h"
#include "game/profile/PlayerProfileDefaults.h"
#include "game/profile/PlayerProfileKeys.h"
#include "game/profile/PlayerProfileStats.h"
#include "game/profile/PlayerProfileUpgrades.h"
#include "tests/game/profile/profile_test_support.h"
#include "tests/support/system/log_capture.h"

namespace {

using PlayerProfile::CProfileTree;
using PlayerProfile::CSaveSlot;
using QV::CDataObject;

// Checks the live profile tree through the objects and functions that edit it: CProfileTree, its
// save slots, the helpers a slot hands out, and the free functions for collectibles, statistics
// and upgrade counts. These work on nodes of one shared tree, so a test often writes through one
// and reads the raw node, or the other way round. Most of the difference between calls lies in
// what a mere read leaves behind, since some lookups create nodes and others must not. Lists start
// at position 1 with an empty position 0, so their size is one more than their number of entries.
class ProfileTree : public qv_profile_test::ProfileTest {};

// Reads in binary mode so that line ends are compared as stored. A file that cannot be opened
// gives an empty string, which then fails the comparison with the tree's text.
std::string ReadGolden(const char* name) {
    std::ifstream in(std::string(QV_PROFILE_GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether the node holds a child of the row's key with the row's type and value.
::testing::AssertionResult HoldsDefault(CDataObject& node, const PlayerProfile::DefaultRow& row) {
    CDataObject* child = node.FindNamed(row.key, false);
    if (!child) return ::testing::AssertionFailure() << row.key << " is missing";
    // The expected node is filled by SetDefault from the same row, so Equals compares two nodes
    // and not a printed form.
    CDataObject expected;
    PlayerProfile::SetDefault(expected, row);
    if (!child->Equals(expected)) return ::testing::AssertionFailure() << row.key << " = " << child->GetString();
    return ::testing::AssertionSuccess();
}

TEST_F(ProfileTree, ANewProfileHoldsEveryDefault) {
    CProfileTree tree(256);
    CDataObject& player = tree.GetPlayerNode();
    // The addresses are compared, not the contents: the player node is part of the root's tree, so
    // an edit made through it shows up in GetText.
    EXPECT_EQ(&player, tree.GetRoot().FindPath("Players.PK10B30R600"));
    for (const auto& row : PlayerProfile::PlayerNodeDefaults()) EXPECT_TRUE(HoldsDefault(player, row));
    for (const auto& row : PlayerProfile::DeveloperDefaults()) {
        EXPECT_TRUE(HoldsDefault(tree.GetDeveloperSettings().GetNode(), row));
    }
    // Slot numbers run from 1 to 3, and the numbers on either side, 0 and 4, give null below.
    for (int index = 1; index <= 3; ++index) {
        CSaveSlot* slot = tree.GetSlot(index);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(&slot->GetNode(), player.FindNamed("Slot_" + std::to_string(index), false));
        for (const auto& row : PlayerProfile::SlotDefaults()) EXPECT_TRUE(HoldsDefault(slot->GetNode(), row));
        // This text comes from the fixed clock and region, which is why the fixture must set both
        // before the tree is made.
        EXPECT_EQ(slot->GetNode().FindNamed("last_save_time", false)->GetString(), qv_profile_test::kFixedTimeText);
        for (const char* table : {"cars", "misc_tables", "bonus_tracking", "interactive_tutorial", "powerup_shortcut"}) {
            EXPECT_TRUE(slot->GetNode().FindNamed(table, false) && slot->GetNode().FindNamed(table, false)->IsTable())
                << table;
        }
    }
    EXPECT_EQ(tree.GetSlot(0), nullptr);
    EXPECT_EQ(tree.GetSlot(4), nullptr);
    EXPECT_EQ(tree.GetActiveSlot(), tree.GetSlot(1));
    // A new profile has no collectibles node; it appears when a collectible is first added or
    // asked for.
    EXPECT_EQ(player.FindNamed("collectibles", false), nullptr);
    // The single-precision 0.1 of the borders, widened.
    EXPECT_EQ(tree.GetSlot(2)->GetNode().FindNamed("safe_border_y", false)->GetDouble(), static_cast<double>(0.1f));
}

TEST_F(ProfileTree, ANewProfilesTextIsTheGoldenFile) {
    const CProfileTree tree(256);
    const std::string text = tree.GetText();
    // The comparison is byte for byte, so a changed default, key order, indent or number format
    // needs a new golden file. The searches below name the details that are easiest to lose.
    EXPECT_EQ(text, ReadGolden("new_profile.lua"));
    EXPECT_NE(text.find("concurrency_lessons_learnt = \"\""), std::string::npos);
    // An empty table is still written, as a pair of braces, although reading the text back drops
    // it.
    EXPECT_NE(text.find("cars = \n      {\n      }"), std::string::npos);
    // The borders are written so that they read back as the same double.
    EXPECT_NE(text.find("safe_border_x = 0.10000000149011612"), std::string::npos);
    EXPECT_EQ(text.find("collectibles"), std::string::npos);
}

TEST_F(ProfileTree, DefaultsNeverReplaceStoredValues) {
    CDataObject player;
    // The nodes are put in place before the slot exists, as a stored profile would have them, so
    // the constructor has to work around them.
    player.FindPath("Slot_2.car", true)->SetString("flatbed");
    player.FindPath("Slot_2.interactive_tutorial.next_sequence_lesson", true)->SetInt(7);
    player.FindPath("Slot_2.powerup_shortcut.direction_3", true)->SetString("mine");
    player.FindPath("Slot_2.cars", true)->SetInt(3);  // a stored value of another type stays too (as a table)
    {
        // The inner block ends the slot's life before the last check, because destroying a slot
        // removes its node from the player.
        CSaveSlot slot(2, player);
        EXPECT_EQ(player.FindPath("Slot_2.car")->GetString(), "flatbed");
        EXPECT_EQ(player.FindPath("Slot_2.difficulty")->GetInt(), 2);
        // Directions count from 0 while their keys count from 1, so direction 2 reads
        // "direction_3".
        EXPECT_EQ(slot.GetShortcuts().GetDirection(2), "mine");
        EXPECT_EQ(slot.GetShortcuts().GetDirection(0), "");
        // The tutorial progress starts over: the stored values are applied after the slots are made.
        EXPECT_EQ(slot.GetTutorial().GetNextLesson(), 1.0);
        // Unlike the constructor, a reset by key replaces the stored value: "flatbed" gives way to
        // the default car.
        slot.ResetKeyToDefault("car");
        EXPECT_EQ(player.FindPath("Slot_2.car")->GetString(), "vanguard_r");
        // A key without a default is ignored, and no node is made for it.
        slot.ResetKeyToDefault("no_such_key");
        EXPECT_EQ(player.FindPath("Slot_2.no_such_key"), nullptr);
    }
    // The slot takes its node with it.
    EXPECT_EQ(player.FindNamed("Slot_2", false), nullptr);
}

TEST_F(ProfileTree, AResetSlotIsRebuiltFromTheDefaults) {
    CProfileTree tree(1);
    tree.GetSlot(3)->GetNode().FindNamed("car", false)->SetString("hearse");
    tree.GetSlot(3)->GetCarRecord("hearse", true);
    // The slot is fetched again after this call, so that the checks do not rely on a reference
    // from before the reset.
    tree.ResetSlot(3);
    EXPECT_EQ(tree.GetSlot(3)->GetNode().FindNamed("car", false)->GetString(), "vanguard_r");
    // With false as the second argument nothing is created, so null shows that the record itself
    // is gone and not just its values.
    EXPECT_EQ(tree.GetSlot(3)->GetCarRecord("hearse", false), nullptr);
    // The player's child and the slot's own node must be the same object, or later edits to the
    // slot would miss the saved text.
    EXPECT_EQ(tree.GetPlayerNode().FindNamed("Slot_3", false), &tree.GetSlot(3)->GetNode());
}

TEST_F(ProfileTree, CarRecordsAreMadeOnFirstUse) {
    CProfileTree tree(1);
    CSaveSlot& slot = *tree.GetSlot(1);
    PlayerProfile::CCarRecord* record = nullptr;
    // Without the create flag, an unknown car gives false and a null record.
    EXPECT_FALSE(PlayerProfile_GetSection(slot, "Vanguard_R", &record, false));
    EXPECT_EQ(record, nullptr);
    ASSERT_TRUE(PlayerProfile_GetSection(slot, "Vanguard_R", &record, true));
    CDataObject& node = record->GetNode();
    // Records are filed under a key made from the car's name; the name itself is kept inside the
    // record.
    EXPECT_EQ(&node, slot.GetNode().FindPath("cars.CPCRWPLNF1LW8PG9F"));
    EXPECT_EQ(node.FindNamed("name", false)->GetString(), "Vanguard_R");
    for (const auto& row : PlayerProfile::CarRecordDefaults()) EXPECT_TRUE(HoldsDefault(node, row));
    // The same record for the same key, whatever the letter case; the name follows the last call.
    PlayerProfile::CCarRecord* again = nullptr;
    // The lookup may pass false here because the record exists by now.
    ASSERT_TRUE(PlayerProfile_GetSection(slot, "vanguard_r", &again, false));
    EXPECT_EQ(again, record);
    // This search starts from the slot's node and needs no record object, yet it must end at the
    // same node whatever the letter case.
    EXPECT_EQ(PlayerProfile_FindCarRecord(slot.GetNode(), "VANGUARD_R"), &node);
    // A record node that a stored profile brought gets its object without create, its values kept.
    slot.GetNode().FindPath("cars", false)->FindNamed(PlayerProfile_CarKey("hearse"), true)->FindNamed("wheel", true)->SetString("spiked");
    // Here false still succeeds, because the node is already there and only its object has to be
    // made.
    ASSERT_TRUE(PlayerProfile_GetSection(slot, "hearse", &record, false));
    EXPECT_EQ(record->GetNode().FindNamed("wheel", false)->GetString(), "spiked");
    // The stored node had only a wheel, so the fields it lacked are filled from the defaults.
    EXPECT_EQ(record->GetNode().FindNamed("paint_job", false)->GetString(), "default");
}

TEST_F(ProfileTree, BonusTrackingIsByCarKey) {
    CProfileTree tree(1);
    CSaveSlot& slot = *tree.GetSlot(1);
    EXPECT_FALSE(slot.IsBonusTracked("Head On"));
    // Asking about a bonus leaves the table empty; only SetBonusTracked adds a key.
    EXPECT_EQ(slot.GetNode().FindPath("bonus_tracking")->GetNamedChildren().size(), 0u);
    slot.SetBonusTracked("Head On");
    // The car key does not depend on letter case, so "Head On" and "head on" are one entry.
    EXPECT_TRUE(slot.IsBonusTracked("head on"));
    EXPECT_TRUE(slot.GetNode().FindPath("bonus_tracking")->FindNamed(PlayerProfile_CarKey("Head On"), false)->GetBool());
}

TEST_F(ProfileTree, CollectedPowerupsAreACommaTerminatedList) {
    CProfileTree tree(1);
    CSaveSlot& slot = *tree.GetSlot(1);
    // This is the stored text itself. The slot keeps a separate set of names, so after a direct
    // change to the text ReadCollectedPowerups has to run before the set is asked.
    CDataObject& text = *slot.GetNode().FindNamed("collected_powerups", false);
    const struct {
        const char* stored;
        std::set<std::string> names;
    } cases[] = {
        {"a,b,", {"a", "b"}},
        {"a,b", {"a"}},  // what follows the last comma is no name
        {",a,", {"", "a"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        text.SetString(c.stored);
        // Each read replaces the earlier set: after "a,b," the text "a,b" leaves only "a".
        slot.ReadCollectedPowerups();
        EXPECT_EQ(slot.GetCollectedPowerups(), c.names) << c.stored;
    }
    text.SetString("b,a,");
    slot.ReadCollectedPowerups();
    slot.AddCollectedPowerup("c");
    // Adding a name rewrites the whole text in sorted order, so "b,a," plus "c" becomes "a,b,c,".
    EXPECT_EQ(text.GetString(), "a,b,c,");
    EXPECT_TRUE(slot.HasCollectedPowerup("c"));
    EXPECT_FALSE(slot.HasCollectedPowerup("d"));
}

TEST_F(ProfileTree, TutorialLessonsAreAListFromOne) {
    CProfileTree tree(1);
    PlayerProfile::CTutorialProgress& tutorial = tree.GetSlot(1)->GetTutorial();
    // The default is an empty text and not a table; the first lesson added turns the node into a
    // list.
    EXPECT_EQ(tutorial.GetLearntLessons().GetType(), CDataObject::kString);
    tutorial.AddLearntLesson(5);
    // Only the 5 is written: the empty position 0 leaves no trace in the text.
    EXPECT_NE(tree.GetText().find("concurrency_lessons_learnt = \n        {\n          5\n        }"), std::string::npos)
        << tree.GetText();
    // The lessons are appended to those already learnt, giving 5, 8, 9 at positions 1 to 3, while
    // the next lesson is replaced by 4.
    tutorial.SetProgress(4, {8, 9});
    EXPECT_EQ(tutorial.GetNextLesson(), 4.0);
    const CDataObject& lessons = tutorial.GetLearntLessons();
    ASSERT_EQ(lessons.GetListedChildren().size(), 4u);
    EXPECT_EQ(lessons.GetListedChildren()[3]->GetInt(), 9);
    tutorial.Reset();
    // After a reset the node is an empty list and not the empty text it began with. The reference
    // taken earlier still sees it, because the node itself stays.
    EXPECT_TRUE(lessons.IsTable());
    EXPECT_EQ(lessons.GetListedChildren().size(), 1u);  // position 0, which stays empty
    EXPECT_EQ(tutorial.GetNextLesson(), 1.0);
    tutorial.AddLearntLesson(2);
    EXPECT_EQ(lessons.GetListedChildren()[1]->GetInt(), 2);
    // A stored bool or text reads as a lesson number the way integers read.
    tree.GetSlot(1)->GetNode().FindPath("interactive_tutorial.next_sequence_lesson")->SetBool(true);
    EXPECT_EQ(tutorial.GetNextLesson(), 1.0);
    tree.GetSlot(1)->GetNode().FindPath("interactive_tutorial.next_sequence_lesson")->SetString("3");
    // Text is not parsed as a number, so "3" gives 0 and not 3.
    EXPECT_EQ(tutorial.GetNextLesson(), 0.0);
}

TEST_F(ProfileTree, ShortcutsReadWithoutMakingKeys) {
    CProfileTree tree(1);
    PlayerProfile::CPowerupShortcuts& shortcuts = tree.GetSlot(1)->GetShortcuts();
    CDataObject& node = *tree.GetSlot(1)->GetNode().FindNamed("powerup_shortcut", false);
    // The four direction keys come from the defaults, which makes a key added by a mere read easy
    // to notice.
    EXPECT_EQ(node.GetNamedChildren().size(), 4u);
    shortcuts.SetDirection(1, "mine");
    EXPECT_EQ(node.FindNamed("direction_2", false)->GetString(), "mine");
    EXPECT_EQ(shortcuts.GetDirection(1), "mine");
    // Direction 7 would be "direction_8", which does not exist, so the answer is an empty text and
    // still no key is made.
    EXPECT_EQ(shortcuts.GetDirection(7), "");
    EXPECT_EQ(node.FindNamed("direction_8", false), nullptr);
}

TEST_F(ProfileTree, CareerLevelsAndLongCareerNames) {
    CProfileTree tree(1);
    CSaveSlot& slot = *tree.GetSlot(1);
    slot.GetMiscTable("career_saves.default.max_level").SetInt(4);
    EXPECT_EQ(slot.GetCareerMaxLevel("default"), 4);
    EXPECT_EQ(slot.GetCareerCurrentLevel("default"), 0);
    // Unlike a shortcut, a level is created when it is read, so asking for the current level has
    // left a node behind.
    EXPECT_NE(slot.GetNode().FindPath("misc_tables.career_saves.default.current_level"), nullptr);

    qv_test::LogCapture log;
    // "misc_tables.career_saves." + career + ".current_level" and its terminator must fit 512 bytes.
    const std::string fits(512 - 1 - std::string("misc_tables.career_saves..current_level").size(), 'c');
    // The fixed parts of the path take 39 characters and the terminator one, which leaves 472 for
    // the longest name that fits.
    EXPECT_EQ(slot.GetCareerCurrentLevel(fits), 0);
    EXPECT_NE(slot.GetNode().FindPath("misc_tables.career_saves")->FindNamed(fits, false), nullptr);
    const std::string tooLong = fits + "c";
    EXPECT_EQ(slot.GetCareerCurrentLevel(tooLong), 0);
    // "max_level" is four characters shorter than "current_level", so four more letters are needed
    // to pass the limit: 35 + 477 + 1 = 513.
    EXPECT_EQ(slot.GetCareerMaxLevel(tooLong + "cccc"), 0);
    // A refused name reads as level 0 and must not leave a node under a shortened or complete
    // name.
    EXPECT_EQ(slot.GetNode().FindPath("misc_tables.career_saves")->FindNamed(tooLong, false), nullptr);
    // Two calls were refused above, but only one log line is expected.
    EXPECT_EQ(qv_test::LogCapture::Count("too long for its level path"), 1);
}

TEST_F(ProfileTree, CollectiblesAreFiledByKeyNames) {
    CProfileTree tree(1);
    CDataObject& player = tree.GetPlayerNode();
    // Blanks become underscores in the keys, while the value keeps the skin's name as given.
    PlayerProfile_AddSkin(player, "Vanguard R", "Paint 2");
    const CDataObject* skin = player.FindPath("collectibles.skins_v2.Vanguard_R.Paint_2");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->GetType(), CDataObject::kString);
    EXPECT_EQ(skin->GetString(), "Paint 2");
    EXPECT_TRUE(PlayerProfile_HasSkin(player, "Vanguard R", "Paint 2"));
    EXPECT_FALSE(PlayerProfile_HasSkin(player, "Vanguard R", "Paint 3"));
    // Skins and rims are filed apart, so the same car and name under one kind does not count for
    // the other.
    EXPECT_FALSE(PlayerProfile_HasRims(player, "Vanguard R", "Paint 2"));
    EXPECT_EQ(&PlayerProfile_GetSkinsSection(player), player.FindPath("collectibles.skins_v2"));
    // A name that would read as a path is kept whole.
    PlayerProfile_AddRims(player, "2 Fast", "v1.5");
    EXPECT_TRUE(PlayerProfile_HasRims(player, "2 Fast", "v1.5"));
    // The last step uses FindNamed because FindPath would split "v1.5" at its dot.
    EXPECT_NE(player.FindPath("collectibles.rims_v2.2_Fast")->FindNamed("v1.5", false), nullptr);

    // The larger number goes in first to show that the list keeps the order of the calls and is
    // not sorted.
    PlayerProfile_AddHiddenTotem(player, 12);
    PlayerProfile_AddHiddenTotem(player, 3);
    const CDataObject& totems = PlayerProfile_GetHiddenTotems(player);
    ASSERT_EQ(totems.GetListedChildren().size(), 3u);
    EXPECT_EQ(totems.GetListedChildren()[1]->GetInt(), 12);
    EXPECT_EQ(totems.GetListedChildren()[2]->GetInt(), 3);
}

TEST_F(ProfileTree, AskingForACollectibleMakesOnlyTheKindLevels) {
    CProfileTree tree(1);
    CDataObject& player = tree.GetPlayerNode();
    EXPECT_FALSE(PlayerProfile_HasRims(player, "Vanguard R", "Spokes"));
    const CDataObject* collectibles = player.FindNamed("collectibles", false);
    ASSERT_NE(collectibles, nullptr);
    // Only the kind that was asked for appears. No level for the car is made, so a failed question
    // adds no car names to the profile.
    ASSERT_EQ(collectibles->GetNamedChildren().size(), 1u);
    const CDataObject* rims = player.FindPath("collectibles.rims_v2");
    ASSERT_NE(rims, nullptr);
    EXPECT_TRUE(rims->IsTable());
    EXPECT_TRUE(rims->GetNamedChildren().empty());
}

TEST_F(ProfileTree, FavouriteStatisticsCountTheirTexts) {
    CProfileTree tree(1);
    CDataObject& player = tree.GetPlayerNode();
    // The return value is the count after the call, so repeating the same text gives 1, 2, 3 from
    // a single entry.
    EXPECT_EQ(PlayerProfile_AddStatText(player, "favourite_vehicle", "x"), 1);
    EXPECT_EQ(PlayerProfile_AddStatText(player, "favourite_vehicle", "x"), 2);
    EXPECT_EQ(PlayerProfile_AddStatText(player, "favourite_vehicle", "x"), 3);
    const CDataObject& list = PlayerProfile_GetStatSection(player, "favourite_vehicle");
    ASSERT_EQ(list.GetListedChildren().size(), 2u);
    // Built by hand to fix the stored layout: each entry is a table with a name and a count.
    CDataObject expected;
    expected.FindPath("[1].name", true)->SetString("x");
    expected.FindPath("[1].count", true)->SetInt(3);
    EXPECT_TRUE(list.Equals(expected));
    // A different text gets its own entry with its own count, placed after the first.
    EXPECT_EQ(PlayerProfile_AddStatText(player, "favourite_vehicle", "y"), 1);
    ASSERT_EQ(list.GetListedChildren().size(), 3u);
    EXPECT_EQ(list.GetListedChildren()[2]->FindNamed("name", false)->GetString(), "y");
}

TEST_F(ProfileTree, ACountedStatisticIsNotTurnedIntoAList) {
    CProfileTree tree(1);
    CDataObject& player = tree.GetPlayerNode();
    PlayerProfile_SetStatValue(player, "favourite_vehicle", 41);
    qv_test::LogCapture log;
    // Returning 0 tells the caller that nothing was counted; the stored 41 and its integer type
    // must survive the attempt.
    EXPECT_EQ(PlayerProfile_AddStatText(player, "favourite_vehicle", "x"), 0);
    EXPECT_EQ(PlayerProfile_GetStatValue(player, "favourite_vehicle"), 41);
    EXPECT_EQ(PlayerProfile_GetStatSection(player, "favourite_vehicle").GetType(), CDataObject::kInt);
    EXPECT_EQ(qv_test::LogCapture::Count("holds a value, not a list"), 1);
}

TEST_F(ProfileTree, CountedStatisticsReadAsIntegers) {
    CProfileTree tree(1);
    CDataObject& player = tree.GetPlayerNode();
    EXPECT_EQ(PlayerProfile_GetStatValue(player, "cars_wrecked"), 0);
    // Reading an unknown statistic makes the "stats" table but no key inside it.
    EXPECT_TRUE(player.FindNamed("stats", false)->GetNamedChildren().empty());
    PlayerProfile_GetStatSection(player, "flag").SetBool(true);
    PlayerProfile_GetStatSection(player, "mean").SetDouble(2.9);
    PlayerProfile_SetStatValue(player, "cars_wrecked", 6);
    EXPECT_EQ(PlayerProfile_GetStatValue(player, "flag"), 1);
    // The fraction is cut off and not rounded, so 2.9 reads as 2.
    EXPECT_EQ(PlayerProfile_GetStatValue(player, "mean"), 2);
    EXPECT_EQ(PlayerProfile_GetStatValue(player, "cars_wrecked"), 6);
}

// The upgrade counts read whatever the profile stored as a whole number: a bool as 0 or 1, a number
// truncated toward zero, text and an unset value as 0.
TEST_F(ProfileTree, UpgradeCountsReadAsWholeNumbersWhateverWasStored) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*store)(CDataObject&);
        std::int32_t expected;
    };
    // The value -2.9 tells truncation from rounding down, which would give -3, and "7" shows that
    // digits in a text are not parsed.
    const Case cases[] = {
        {"integer", [](CDataObject& n) { n.SetInt(3); }, 3},
        {"true", [](CDataObject& n) { n.SetBool(true); }, 1},
        {"false", [](CDataObject& n) { n.SetBool(false); }, 0},
        {"number", [](CDataObject& n) { n.SetDouble(2.9); }, 2},
        {"negative number", [](CDataObject& n) { n.SetDouble(-2.9); }, -2},
        {"text", [](CDataObject& n) { n.SetString("7"); }, 0},
        {"never set", [](CDataObject&) {}, 0},
    };
    using Reader = std::int32_t (*)(CDataObject&);
    // Each reader is paired with the key it looks up in the section it is given, so a bare node
    // will do and no profile is needed.
    const std::pair<const char*, Reader> readers[] = {{"triad_tokens", &PlayerProfile_GetTriadTokens},
                                                      {"owned_armour", &CarProfile_GetOwnedArmour},
                                                      {"owned_power", &CarProfile_GetOwnedPower},
                                                      {"owned_offensive", &CarProfile_GetOwnedOffensive}};
    for (const Case& c : cases) {
        for (const auto& [key, read] : readers) {
            // A fresh section for each pair keeps a value stored by one case from reaching the
            // next.
            CDataObject section;
            // The child is made before the case runs, so "never set" means a node that exists
            // without a value, not a missing key.
            c.store(*section.FindOrCreateChild(key));
            EXPECT_EQ(read(section), c.expected) << key << ": " << c.name;
        }
    }
}

}  // namespace
