// The pedestrian word tables: look-ups by name (without regard to case, never by prefix) and by value, and
// the numbering the tables promise.
#include <gtest/gtest.h>

#include <set>

#include "game/pedtypes/PedNameTables.h"

namespace ped_name_tables_test {

// Pins the word tables from three sides: look-up by name, look-up by value, and the numbering
// itself. Names must match whole, in either case, and a miss, an empty name or a null name gives a
// null entry. Each table answers only for its own words and values, although the two position
// tables share one run of numbers.
TEST(PedNameTables, NamesMatchWholeWithoutRegardToCase) {
    struct Case {
        // A function pointer lets one list of cases cover the look-ups of six tables.
        const PedNameEntry* (*find)(const char*);
        const char* name;
        int value;  // -1: no entry
    };
    const Case cases[] = {
        {&FindPedAnimFlag, "cycling", 0x800},
        {&FindPedAnimFlag, "CYCLING", 0x800},
        {&FindPedAnimFlag, "Cycl", -1},
        {&FindPedAnimFlag, "", -1},
        {&FindPedAnimFlag, nullptr, -1},
        {&FindPedAnimFlag, "dontpreserverotations", 0x1},
        {&FindPedLimb, "HEAD", 8},
        {&FindPedLimb, "Left_Leg", 6},
        {&FindPedTexturePosition, "SKIN", 0},
        {&FindPedPropPosition, "Skin", -1},
        {&FindPedPropPosition, "RIGHT_HAND", 15},
        {&FindPedAppFlag, "sitable", 8},
        {&FindPedAppFlag, "Walkable", 1},
        {&FindPedModeTrigger, "Car_Revs", 1},
        {&FindPedModeTrigger, "pup", -1},
    };
    for (const Case& c : cases) {
        const PedNameEntry* entry = c.find(c.name);
        // A negative value marks an expected miss, so it must never be a real value in these
        // cases.
        if (c.value < 0) {
            EXPECT_EQ(entry, nullptr) << (c.name ? c.name : "(null)");
        } else {
            ASSERT_NE(entry, nullptr) << c.name;
            EXPECT_EQ(entry->value, c.value) << c.name;
        }
    }
}

// The calls probe the borders: texture positions end at 3, so 4 is not among them and 3 is no prop
// position. Trigger values have a gap at 7 and 8, so a value is not an index into its table.
TEST(PedNameTables, ValuesFindTheirEntryInTheirOwnTableOnly) {
    EXPECT_EQ(PedPropPositionByValue(3), nullptr);
    ASSERT_NE(PedPropPositionByValue(19), nullptr);
    EXPECT_STREQ(PedPropPositionByValue(19)->name, "cycle");
    ASSERT_NE(PedTexturePositionByValue(3), nullptr);
    EXPECT_STREQ(PedTexturePositionByValue(3)->name, "Face");
    EXPECT_EQ(PedTexturePositionByValue(4), nullptr);
    EXPECT_EQ(PedModeTriggerByValue(7), nullptr);
    EXPECT_EQ(PedModeTriggerByValue(8), nullptr);
    ASSERT_NE(PedModeTriggerByValue(9), nullptr);
    EXPECT_STREQ(PedModeTriggerByValue(9)->name, "pup_dancing");
}

TEST(PedNameTables, TheTablesKeepTheirSizesOrderAndNumbering) {
    EXPECT_EQ(PedAnimFlagNames.size(), 7u);
    EXPECT_EQ(PedLimbNames.size(), 5u);
    EXPECT_EQ(PedAppFlagNames.size(), 3u);
    EXPECT_EQ(PedModeTriggerNames.size(), 8u);
    EXPECT_STREQ(PedAnimFlagNames.front().name, "Looping");
    EXPECT_STREQ(PedModeTriggerNames[1].name, "car_horn");
    // The two position tables number 0 to 19 without a gap, texture positions first.
    ASSERT_EQ(PedTexturePositionNames.size() + PedPropPositionNames.size(), 20u);
    // The counter runs on through both loops, so the first prop position must be 4.
    int expected = 0;
    for (const PedNameEntry& entry : PedTexturePositionNames) EXPECT_EQ(entry.value, expected++);
    for (const PedNameEntry& entry : PedPropPositionNames) EXPECT_EQ(entry.value, expected++);
    // Flag bits never share a bit.
    for (auto table : {PedAnimFlagNames, PedAppFlagNames}) {
        // Starts again for each table: bit 0x1 is used in both, and only a clash within one table
        // counts.
        int seen = 0;
        for (const PedNameEntry& entry : table) {
            EXPECT_EQ(seen & entry.value, 0) << entry.name;
            seen |= entry.value;
        }
    }
}

}  // namespace ped_name_tables_test
