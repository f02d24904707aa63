// Bone names and bone maps: interning, slot sharing, remap tables with the ancestor fallback, limits.
#include "engine/content/model/qv_BoneMaps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qv_bonemaps_test {

// A bone list laid out as the skeleton reader sees it: 37-byte records, the parent byte first, the name
// after it.
struct BoneList {
    // The zero fill ends each name, so a name here may have at most 35 characters: 37 bytes less
    // the parent byte and one zero.
    static constexpr std::size_t kStride = 37;
    std::vector<char> bytes;
    // Parents may be left out altogether; otherwise there must be one for each name. An empty list
    // gives every bone the parent byte 255, which stands for no parent.
    BoneList(const std::vector<std::string>& names, const std::vector<int>& parents) : bytes(names.size() * kStride, 0) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            bytes[i * kStride] = static_cast<char>(parents.empty() ? 255 : parents[i]);
            std::memcpy(&bytes[i * kStride + 1], names[i].c_str(), names[i].size());
        }
    }
    // Both accessors point into the first record, one at its name and one at its parent byte. The
    // caller steps from bone to bone by kStride, so bone 2 has its parent at byte 74 and its name
    // at byte 75.
    const char* Names() const { return bytes.data() + 1; }
    const std::uint8_t* Parents() const { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }
    int Count() const { return static_cast<int>(bytes.size() / kStride); }
};

// Names and map slots outlive a single test, and the tests below check exact ids such as slot 0 or
// name 0. The state is therefore cleared before each test as well as after it.
class BoneMapTest : public ::testing::Test {
protected:
    void SetUp() override { qv_BoneMap_ResetState(); }
    void TearDown() override { qv_BoneMap_ResetState(); }
};

TEST_F(BoneMapTest, NamesInternWithoutRegardToCaseOverThirtyTwoCharacters) {
    const int id = qv_BoneName_Intern("Spine");
    EXPECT_EQ(qv_BoneName_Intern("SPINE"), id);
    EXPECT_STREQ(qv_BoneName_Get(id), "Spine");
    // Forty letters are cut to 32 when stored. The second string agrees with them in its first 32
    // characters apart from case, so its tail plays no part and it gets the same id.
    const std::string longName(40, 'a');
    const int longId = qv_BoneName_Intern(longName.c_str());
    EXPECT_EQ(qv_BoneName_Intern((std::string(32, 'A') + "different tail").c_str()), longId);
    EXPECT_EQ(std::strlen(qv_BoneName_Get(longId)), 32u);
    EXPECT_EQ(qv_BoneName_Intern(""), -1);
    // Two names have been interned by now, so id 200 was not handed out and has no text.
    EXPECT_EQ(qv_BoneName_Get(200), nullptr);
}

TEST_F(BoneMapTest, EqualListsShareASlotWhateverTheirParents) {
    // List b differs from a in case and parents and must share its slot; c has the same names in
    // another order and must not, since a map's indices depend on the order.
    const BoneList a({"root", "spine", "head"}, {255, 0, 1});
    const BoneList b({"ROOT", "Spine", "head"}, {});
    const BoneList c({"root", "head", "spine"}, {});
    const int slot = qv_Skeleton_InternBoneMap(a.Names(), a.Count(), BoneList::kStride, a.Parents());
    ASSERT_GE(slot, 0);
    EXPECT_EQ(qv_Skeleton_InternBoneMap(a.Names(), a.Count(), BoneList::kStride, a.Parents()), slot);
    EXPECT_EQ(qv_Skeleton_InternBoneMap(b.Names(), b.Count(), BoneList::kStride, nullptr), slot);
    EXPECT_NE(qv_Skeleton_InternBoneMap(c.Names(), c.Count(), BoneList::kStride, nullptr), slot);
    EXPECT_EQ(qv_Skeleton_GetBoneMapCount(slot), 3);
    EXPECT_STREQ(qv_Skeleton_GetBoneMapName(slot, 1), "spine");
    EXPECT_EQ(qv_Skeleton_GetBoneMapName(slot, 3), nullptr);  // index equal to the count
    EXPECT_EQ(qv_Skeleton_GetBoneMapName(slot, -1), nullptr);
    EXPECT_EQ(qv_Skeleton_GetBoneMapName(99, 0), nullptr);
}

TEST_F(BoneMapTest, BadListsTakeNoSlot) {
    const BoneList withEmpty({"root", "", "head"}, {});
    EXPECT_EQ(qv_Skeleton_InternBoneMap(withEmpty.Names(), withEmpty.Count(), BoneList::kStride, nullptr), -1);
    std::vector<std::string> tooMany;
    // One bone over the limit, each with its own name, so the length is what gets the list
    // refused.
    for (int i = 0; i < kQvBoneMapMaxBones + 1; ++i) tooMany.push_back("b" + std::to_string(i));
    const BoneList longList(tooMany, {});
    EXPECT_EQ(qv_Skeleton_InternBoneMap(longList.Names(), longList.Count(), BoneList::kStride, nullptr), -1);
    EXPECT_EQ(qv_Skeleton_InternBoneMap(nullptr, 3, BoneList::kStride, nullptr), -1);
    // None of the refused lists took a slot: the next list gets slot 0.
    const BoneList good({"root"}, {});
    EXPECT_EQ(qv_Skeleton_InternBoneMap(good.Names(), good.Count(), BoneList::kStride, nullptr), 0);
}

TEST_F(BoneMapTest, TheHundredAndFirstDistinctListFindsNoSlot) {
    for (int i = 0; i < kQvBoneMapSlots; ++i) {
        // Each list holds one new name, so none can share a slot, and the slots are handed out in
        // order from 0.
        const BoneList list({"bone" + std::to_string(i)}, {});
        ASSERT_EQ(qv_Skeleton_InternBoneMap(list.Names(), 1, BoneList::kStride, nullptr), i);
    }
    const BoneList extra({"one more"}, {});
    EXPECT_EQ(qv_Skeleton_InternBoneMap(extra.Names(), 1, BoneList::kStride, nullptr), -1);
    const BoneList again({"bone7"}, {});
    EXPECT_EQ(qv_Skeleton_InternBoneMap(again.Names(), 1, BoneList::kStride, nullptr), 7);  // existing lists still found
}

TEST_F(BoneMapTest, NamesBeyondTheTableGetTheNoneId) {
    // Fills the name table completely; ids follow the order of interning, so "n3" has id 3.
    for (int i = 0; i < kQvBoneNameCapacity; ++i) ASSERT_EQ(qv_BoneName_Intern(("n" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(qv_BoneName_Intern("the 257th"), -1);
    // A name that finds no room does not spoil its list. The map is still made, and bone 1 reads
    // back as having no name.
    const BoneList list({"n3", "the 257th"}, {});
    const int slot = qv_Skeleton_InternBoneMap(list.Names(), list.Count(), BoneList::kStride, nullptr);
    ASSERT_GE(slot, 0);
    EXPECT_STREQ(qv_Skeleton_GetBoneMapName(slot, 0), "n3");
    EXPECT_EQ(qv_Skeleton_GetBoneMapName(slot, 1), nullptr);
}

TEST_F(BoneMapTest, RemapFallsBackToTheNearestAncestorTheTargetHas) {
    const BoneList clip({"root", "spine", "head"}, {});
    // The parents make neck a child of spine, head a child of neck and l_hand a child of spine.
    const BoneList skeleton({"root", "spine", "neck", "head", "l_hand"}, {255, 0, 1, 2, 1});
    const BoneList noParents({"root", "spine", "neck"}, {});
    const int clipSlot = qv_Skeleton_InternBoneMap(clip.Names(), clip.Count(), BoneList::kStride, nullptr);
    const int skeletonSlot = qv_Skeleton_InternBoneMap(skeleton.Names(), skeleton.Count(), BoneList::kStride, skeleton.Parents());
    const int plainSlot = qv_Skeleton_InternBoneMap(noParents.Names(), noParents.Count(), BoneList::kStride, nullptr);

    // Skeleton bones into the clip: neck is missing there and takes spine's index; the hand likewise.
    const std::uint8_t* toClip = qv_Skeleton_GetRemapTable(clipSlot, skeletonSlot);
    ASSERT_NE(toClip, nullptr);
    // The first slot is the target and the second the source, with one byte for each source bone.
    // Bone 2, neck, is absent from the clip, so its parent 1, spine, gives 1; head is found
    // directly at clip index 2.
    const std::uint8_t expected[5] = {0, 1, 1, 2, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(toClip[i], expected[i]) << i;
    EXPECT_EQ(qv_Skeleton_GetRemapTable(clipSlot, skeletonSlot), toClip);  // built once

    // Clip bones into the skeleton: all present.
    const std::uint8_t* toSkeleton = qv_Skeleton_GetRemapTable(skeletonSlot, clipSlot);
    ASSERT_NE(toSkeleton, nullptr);
    // The other direction has its own table: head is bone 2 of the clip and bone 3 of the
    // skeleton.
    EXPECT_EQ(toSkeleton[2], 3);

    // Without a parent list a missing bone maps to 0.
    const std::uint8_t* plain = qv_Skeleton_GetRemapTable(clipSlot, plainSlot);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain[2], 0);

    EXPECT_EQ(qv_Skeleton_GetRemapTable(clipSlot, 50), nullptr);
    EXPECT_EQ(qv_Skeleton_GetRemapTable(-1, clipSlot), nullptr);
}

TEST_F(BoneMapTest, ParentChainsThatLeaveTheListOrLoopEndAtZero) {
    const BoneList target({"a"}, {});
    // Bone "c" has a parent outside the list; "d" and "e" are each other's parents.
    const BoneList source({"x", "c", "d", "e"}, {255, 9, 3, 2});
    const int t = qv_Skeleton_InternBoneMap(target.Names(), target.Count(), BoneList::kStride, nullptr);
    const int s = qv_Skeleton_InternBoneMap(source.Names(), source.Count(), BoneList::kStride, source.Parents());
    const std::uint8_t* table = qv_Skeleton_GetRemapTable(t, s);
    ASSERT_NE(table, nullptr);
    // Bone x has no parent, c points to index 9 in a list of four, and d and e lead to each other
    // (2 to 3 to 2). None of these names is in the target, so the walk has to stop by itself and
    // yield 0.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(table[i], 0) << i;
}

}  // namespace qv_bonemaps_test
