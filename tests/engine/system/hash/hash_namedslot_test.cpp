// Named slots: case-sensitive name hashes looked up in a set of at most eight records.
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/hash/qv_NamedSlot.h"

#include <gtest/gtest.h>

TEST(NamedSlot, NamesAreFoundByTheirCaseSensitiveHashWithinTheFirstEightRecords) {
    // FNV-1a of "A" from the name seed: (0x050C5D1F ^ 0x41) * 16777619.
    EXPECT_EQ(qv_HashName("A"), (0x050C5D1Fu ^ 0x41u) * 16777619u);
    EXPECT_NE(qv_HashName("FROZEN"), qv_HashName("frozen"));
    EXPECT_EQ(qv_HashName("\xE9"), (0x050C5D1Fu ^ 0xFFFFFFE9u) * 16777619u);  // bytes sign-extended

    qvNamedSlot slots[kQvNamedSlotCount + 1] = {};
    EXPECT_FALSE(qv_FindNamedSlot(slots, "FROZEN")) << "empty set";
    slots[0].hash = qv_HashName("SLOWED");
    slots[1].hash = qv_HashName("FROZEN");
    EXPECT_TRUE(qv_FindNamedSlot(slots, "FROZEN"));
    EXPECT_FALSE(qv_FindNamedSlot(slots, "frozen"));
    EXPECT_FALSE(qv_FindNamedSlot(slots, "BURNING"));

    for (int i = 0; i < kQvNamedSlotCount; ++i) slots[i].hash = 1000u + static_cast<unsigned>(i);
    slots[kQvNamedSlotCount].hash = qv_HashName("NINTH");  // past the set: never looked at
    EXPECT_FALSE(qv_FindNamedSlot(slots, "NINTH"));
    EXPECT_FALSE(qv_FindNamedSlot(nullptr, "NINTH"));
    EXPECT_FALSE(qv_FindNamedSlot(slots, nullptr));
}
