// Skeletons: bone maps, the skeleton and skin binding.
#include "engine/content/model/qv_BoneMaps.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/content/qv_ContentState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Bone names and bone maps: interning, slot sharing, remap tables with the ancestor fallback, limits.
namespace qv_bonemaps_test {

// A bone list laid out as the skeleton reader sees it: 37-byte records, the parent byte first, the name
// after it.
struct BoneList {
    static constexpr std::size_t kStride = 37;
    std::vector<char> bytes;
    // The zero fill ends each name, provided it is at most 35 characters long: a record has 36
    // bytes after the parent byte. An empty parent list writes 255, no parent, into every record;
    // a non-empty one needs an entry per name.
    BoneList(const std::vector<std::string>& names, const std::vector<int>& parents) : bytes(names.size() * kStride, 0) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            bytes[i * kStride] = static_cast<char>(parents.empty() ? 255 : parents[i]);
            std::memcpy(&bytes[i * kStride + 1], names[i].c_str(), names[i].size());
        }
    }
    // Names and parents step by the same 37-byte stride, so name i and parent i come from one
    // record: for i = 2 the parent is at byte 74 and the name at byte 75. Both pointers are valid
    // while this object lives.
    const char* Names() const { return bytes.data() + 1; }
    const std::uint8_t* Parents() const { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }
    int Count() const { return static_cast<int>(bytes.size() / kStride); }
};

class BoneMapTest : public ::testing::Test {
protected:
    // Names and maps live in state shared by the whole process. Without the reset, the expected
    // ids and slot numbers, which count from 0, would depend on the tests run before.
    void SetUp() override { qv_Content_ResetState(); }
    void TearDown() override { qv_Content_ResetState(); }
};

TEST_F(BoneMapTest, NamesInternWithoutRegardToCaseOverThirtyTwoCharacters) {
    const int id = qv_Skeleton_InternBoneName("Spine");
    EXPECT_EQ(qv_Skeleton_InternBoneName("SPINE"), id);
    // The spelling interned first stays; the later upper-case look-up does not replace it.
    EXPECT_STREQ(qv_Skeleton_GetBoneName(id), "Spine");
    const std::string longName(40, 'a');
    const int longId = qv_Skeleton_InternBoneName(longName.c_str());
    // The 40-letter name counts as its first 32 characters, so 32 capitals with another tail are
    // the same name, and the stored one has length 32.
    EXPECT_EQ(qv_Skeleton_InternBoneName((std::string(32, 'A') + "different tail").c_str()), longId);
    EXPECT_EQ(std::strlen(qv_Skeleton_GetBoneName(longId)), 32u);
    EXPECT_EQ(qv_Skeleton_InternBoneName(""), -1);
    EXPECT_EQ(qv_Skeleton_GetBoneName(200), nullptr);
}

TEST_F(BoneMapTest, EqualListsShareASlotWhateverTheirParents) {
    const BoneList a({"root", "spine", "head"}, {255, 0, 1});
    const BoneList b({"ROOT", "Spine", "head"}, {});
    const BoneList c({"root", "head", "spine"}, {});
    const int slot = qv_Skeleton_InternBoneMap(a.Names(), a.Count(), BoneList::kStride, a.Parents());
    ASSERT_GE(slot, 0);
    EXPECT_EQ(qv_Skeleton_InternBoneMap(a.Names(), a.Count(), BoneList::kStride, a.Parents()), slot);
    // The match looks at the names and their order, without regard to case. The first list came
    // with parents and this one has none, which does not keep them from sharing the slot.
    EXPECT_EQ(qv_Skeleton_InternBoneMap(b.Names(), b.Count(), BoneList::kStride, nullptr), slot);
    // The same names in another order need their own slot, because remap tables are indexed by
    // position in the list.
    EXPECT_NE(qv_Skeleton_InternBoneMap(c.Names(), c.Count(), BoneList::kStride, nullptr), slot);
    EXPECT_EQ(qv_Skeleton_GetBoneMapCount(slot), 3);
    EXPECT_STREQ(qv_Skeleton_GetBoneSetName(slot, 1), "spine");
    EXPECT_EQ(qv_Skeleton_GetBoneSetName(slot, 3), nullptr);  // index equal to the count
    EXPECT_EQ(qv_Skeleton_GetBoneSetName(slot, -1), nullptr);
    EXPECT_EQ(qv_Skeleton_GetBoneSetName(99, 0), nullptr);
}

TEST_F(BoneMapTest, BadListsTakeNoSlot) {
    const BoneList withEmpty({"root", "", "head"}, {});
    // One empty name refuses the whole list rather than skipping a bone, which would shift the
    // indices of those after it.
    EXPECT_EQ(qv_Skeleton_InternBoneMap(withEmpty.Names(), withEmpty.Count(), BoneList::kStride, nullptr), -1);
    std::vector<std::string> tooMany;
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
        const BoneList list({"bone" + std::to_string(i)}, {});
        ASSERT_EQ(qv_Skeleton_InternBoneMap(list.Names(), 1, BoneList::kStride, nullptr), i);
    }
    const BoneList extra({"one more"}, {});
    EXPECT_EQ(qv_Skeleton_InternBoneMap(extra.Names(), 1, BoneList::kStride, nullptr), -1);
    const BoneList again({"bone7"}, {});
    EXPECT_EQ(qv_Skeleton_InternBoneMap(again.Names(), 1, BoneList::kStride, nullptr), 7);  // existing lists still found
}

TEST_F(BoneMapTest, NamesBeyondTheTableGetTheNoneId) {
    for (int i = 0; i < kQvBoneNameCapacity; ++i) ASSERT_EQ(qv_Skeleton_InternBoneName(("n" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(qv_Skeleton_InternBoneName("the 257th"), -1);
    const BoneList list({"n3", "the 257th"}, {});
    const int slot = qv_Skeleton_InternBoneMap(list.Names(), list.Count(), BoneList::kStride, nullptr);
    // A name the full table cannot take does not refuse the list, unlike an empty name: the bone
    // keeps its place in the map and has no name to give.
    ASSERT_GE(slot, 0);
    EXPECT_STREQ(qv_Skeleton_GetBoneSetName(slot, 0), "n3");
    EXPECT_EQ(qv_Skeleton_GetBoneSetName(slot, 1), nullptr);
}

TEST_F(BoneMapTest, RemapFallsBackToTheNearestAncestorTheTargetHas) {
    const BoneList clip({"root", "spine", "head"}, {});
    const BoneList skeleton({"root", "spine", "neck", "head", "l_hand"}, {255, 0, 1, 2, 1});
    const BoneList noParents({"root", "spine", "neck"}, {});
    const int clipSlot = qv_Skeleton_InternBoneMap(clip.Names(), clip.Count(), BoneList::kStride, nullptr);
    const int skeletonSlot = qv_Skeleton_InternBoneMap(skeleton.Names(), skeleton.Count(), BoneList::kStride, skeleton.Parents());
    const int plainSlot = qv_Skeleton_InternBoneMap(noParents.Names(), noParents.Count(), BoneList::kStride, nullptr);

    // Skeleton bones into the clip: neck is missing there and takes spine's index; the hand likewise.
    const std::uint8_t* toClip = qv_Skeleton_GetBoneRemap(clipSlot, skeletonSlot);
    // The first slot is the one whose indices come out, the second the one whose bones index the
    // table, so toClip has five entries, one per skeleton bone.
    ASSERT_NE(toClip, nullptr);
    // Neck (2) is not in the clip, but its parent 1, spine, is there at index 1. The hand (4) has
    // the same parent and gets the same answer. Head is 3 in the skeleton and 2 in the clip.
    const std::uint8_t expected[5] = {0, 1, 1, 2, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(toClip[i], expected[i]) << i;
    EXPECT_EQ(qv_Skeleton_GetBoneRemap(clipSlot, skeletonSlot), toClip);  // built once

    // Clip bones into the skeleton: all present.
    const std::uint8_t* toSkeleton = qv_Skeleton_GetBoneRemap(skeletonSlot, clipSlot);
    ASSERT_NE(toSkeleton, nullptr);
    EXPECT_EQ(toSkeleton[2], 3);

    // Without a parent list a missing bone maps to 0.
    const std::uint8_t* plain = qv_Skeleton_GetBoneRemap(clipSlot, plainSlot);
    ASSERT_NE(plain, nullptr);
    // Zero is also the index of a real bone, root here, so a table alone does not tell a match on
    // bone 0 from a bone that was not found.
    EXPECT_EQ(plain[2], 0);

    // Slot 50 holds no map, and -1 is what a refused list returns, so a failed intern can be
    // passed on and comes out as null.
    EXPECT_EQ(qv_Skeleton_GetBoneRemap(clipSlot, 50), nullptr);
    EXPECT_EQ(qv_Skeleton_GetBoneRemap(-1, clipSlot), nullptr);
}

TEST_F(BoneMapTest, ParentChainsThatLeaveTheListOrLoopEndAtZero) {
    const BoneList target({"a"}, {});
    // Bone "c" has a parent outside the list; "d" and "e" are each other's parents.
    const BoneList source({"x", "c", "d", "e"}, {255, 9, 3, 2});
    const int t = qv_Skeleton_InternBoneMap(target.Names(), target.Count(), BoneList::kStride, nullptr);
    const int s = qv_Skeleton_InternBoneMap(source.Names(), source.Count(), BoneList::kStride, source.Parents());
    const std::uint8_t* table = qv_Skeleton_GetBoneRemap(t, s);
    ASSERT_NE(table, nullptr);
    // None of the four names is in the target. From c the parent 9 lies outside the four-bone
    // list; from d the climb goes 2, 3, 2 and has to be cut off.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(table[i], 0) << i;
}

}  // namespace qv_bonemaps_test

// Skeletons: bone look-up by name, subtree walks, bind queries, copies, scaling, the bone limit and the
// bone map a built binding interns.
namespace qv_skeleton_test {

using QV::Model;
using QV::ModelSkeleton;
using QV::ModelSkeletonBone;

struct ModelReleaser {
    // Lets unique_ptr give the model up through Release rather than delete, also when an assertion
    // leaves the test early.
    void operator()(Model* model) const {
        if (model) model->Release();
    }
};
using ModelPtr = std::unique_ptr<Model, ModelReleaser>;

// One row of a test skeleton: parent is the row index of the parent, -1 for a root. It is narrowed
// to eight signed bits, so it must stay below 128.
struct BoneSpec {
    const char* name;
    int parent;
};

// A skeleton from (name, parent) rows; children linked in row order, positions (i, 0, 0).
std::unique_ptr<ModelSkeleton> Skeleton(const std::vector<BoneSpec>& rows) {
    auto skeleton = std::make_unique<ModelSkeleton>();
    skeleton->bones.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ModelSkeletonBone& bone = skeleton->bones[i];
        bone = ModelSkeletonBone{};
        // The bone was cleared just above, so a name shorter than 32 characters keeps its ending
        // zero; strncpy adds none at 32.
        std::strncpy(bone.name, rows[i].name, 32);
        bone.parent = static_cast<std::int8_t>(rows[i].parent);
        bone.firstChild = bone.nextSibling = -1;
        bone.rotation[3] = 1.0f;
        bone.position = {static_cast<float>(i), 0, 0};
        bone.offset = {1, 0, 0};
        bone.attachment = 255;
    }
    // Link children in reverse so that they come out in row order.
    for (std::size_t k = rows.size(); k-- > 0;) {
        if (rows[k].parent < 0) continue;
        ModelSkeletonBone& parent = skeleton->bones[static_cast<std::size_t>(rows[k].parent)];
        // Pushing in front while going backwards restores the row order: with children 1 and 5 of
        // bone 0, 5 is linked first, then 1 goes before it with 5 as its sibling.
        skeleton->bones[k].nextSibling = parent.firstChild;
        parent.firstChild = static_cast<std::int8_t>(k);
    }
    return skeleton;
}

ModelPtr Skinned(const std::vector<BoneSpec>& rows) {
    Model* model = qv_Model_Create(0, 0, nullptr, "skinned", 0);
    qv_Model_NewGeometry(model)->skeleton = Skeleton(rows);
    return ModelPtr(model);
}

TEST(Skeleton, FindBonePrefersTheShortestNameContainingTheWantedOne) {
    ModelPtr model = Skinned({{"L_UpperArm", -1}, {"Arm_Twist", 0}, {"L_Arm", 0}, {"Head", 0}});
    // Three names contain "arm" without regard to case, of 10, 9 and 5 characters; L_Arm, the
    // shortest, wins although it comes last of them.
    EXPECT_EQ(qv_Skeleton_FindBone(model.get(), "arm"), 2);
    EXPECT_EQ(qv_Skeleton_FindBone(model.get(), "HEAD"), 3);
    EXPECT_EQ(qv_Skeleton_FindBone(model.get(), ""), -1);
    EXPECT_EQ(qv_Skeleton_FindBone(model.get(), "tail"), -1);
    EXPECT_EQ(qv_Skeleton_FindBoneEither(model.get(), "tail", "twist"), 1);

    // Without a skeleton the source skin's bones are searched.
    Model* plain = qv_Model_Create(3, 1, nullptr, "plain", 0);
    ModelPtr owner(plain);
    plain->appData->skin = new QV::ModelSkinData();
    plain->appData->skin->bones.resize(2);
    std::strcpy(plain->appData->skin->bones[0].name, "Spine_Long");
    std::strcpy(plain->appData->skin->bones[1].name, "Spine");
    EXPECT_EQ(qv_Skeleton_FindBone(plain, "spine"), 1);
    EXPECT_EQ(qv_Skeleton_FindBone(nullptr, "spine"), -1);
}

TEST(Skeleton, SubtreeWalksStopAtTheSubtreeEnd) {
    //  0 root ── 1 spine ── 2 neck ── 3 head
    //        │          └── 4 arm
    //        └── 5 leg
    ModelPtr model = Skinned({{"root", -1}, {"spine", 0}, {"neck", 1}, {"head", 2}, {"arm", 1}, {"leg", 0}});
    std::vector<int> walk;
    // The walk goes to a first child, else to the next sibling, else climbs until an ancestor has
    // one. After head (3) it climbs to neck, whose sibling is arm (4); from arm it climbs to the
    // starting bone 1 and ends there.
    for (int bone = 1; bone >= 0; bone = qv_Skeleton_NextInSubtree(model.get(), bone, 1)) walk.push_back(bone);
    EXPECT_EQ(walk, (std::vector<int>{1, 2, 3, 4}));  // the subtree root's sibling (leg) is not reached
    EXPECT_EQ(qv_Skeleton_NextInSubtree(model.get(), 3, 2), -1);
    walk.clear();
    for (int bone = 0; bone >= 0; bone = qv_Skeleton_NextInSubtree(model.get(), bone, 0)) walk.push_back(bone);
    EXPECT_EQ(walk, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(qv_Skeleton_GetFirstChild(model.get(), 1), 2);
    EXPECT_EQ(qv_Skeleton_GetParent(model.get(), 4), 1);
    EXPECT_EQ(qv_Skeleton_GetParent(model.get(), 40), -1);
    ModelPtr bare(qv_Model_Create(0, 0, nullptr, "bare", 0));
    // A model without a skeleton answers -1, so such a walk ends at its first step.
    EXPECT_EQ(qv_Skeleton_GetFirstChild(bare.get(), 0), -1);
    EXPECT_EQ(qv_Skeleton_NextInSubtree(bare.get(), 0, 0), -1);

    // Damaged parent links that loop end the climb instead of circling.
    model->geometry->skeleton->bones[2].parent = 3;
    // Neck has arm as its sibling; left in place, the climb from head would leave by it and not
    // meet the loop 3, 2, 3, which does not pass the subtree root 0.
    model->geometry->skeleton->bones[2].nextSibling = -1;
    model->geometry->skeleton->bones[3].parent = 2;
    EXPECT_EQ(qv_Skeleton_NextInSubtree(model.get(), 3, 0), -1);
}

TEST(Skeleton, BindQueriesAndPoseTransforms) {
    ModelPtr model = Skinned({{"root", -1}, {"tip", 0}});
    ModelSkeletonBone& tip = model->geometry->skeleton->bones[1];
    const float h = std::sqrt(0.5f);
    // A quaternion holds the half angle: sqrt(0.5) is both the sine and the cosine of 45 degrees.
    // The order is x, y, z, w.
    tip.rotation[0] = 0, tip.rotation[1] = 0, tip.rotation[2] = h, tip.rotation[3] = h;  // a quarter turn about Z
    tip.position = {1, 2, 3};
    qvM34 m{};
    ASSERT_TRUE(qv_Skeleton_GetBindMatrix(model.get(), 1, &m));
    // The translation sits in the last row of the matrix, so [3][2] is the z of the position.
    EXPECT_EQ(m.m[3][2], 3.0f);
    EXPECT_NEAR(std::fabs(m.m[0][1]), 1.0f, 1e-6f);
    qvV3 position{};
    ASSERT_TRUE(qv_Skeleton_GetBindPosition(&position, 1, model.get()));
    EXPECT_EQ(position.y, 2.0f);
    // Index 2 equals the bone count, the first one out of range.
    EXPECT_FALSE(qv_Skeleton_GetBindMatrix(model.get(), 2, &m));

    std::vector<qvBonePose> pose;
    qv_Skeleton_CopyBindPose(model->geometry->skeleton.get(), &pose);
    ASSERT_EQ(pose.size(), 2u);
    const qvV3 point{1, 0, 0};
    qvV3 out{};
    qv_BonePose_TransformPoint(&out, pose.data(), true, &point, 1);
    // The turn takes (1,0,0) to y = 1 or -1, then the position (1,2,3) is added, so y ends at 3 or
    // 1.
    EXPECT_NEAR(out.x, 1.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(out.y - 2.0f), 1.0f, 1e-6f);
    // A null point stands for the bone's origin and gives its position; passing false, as below,
    // leaves the position out and just turns the point.
    qv_BonePose_TransformPoint(&out, pose.data(), true, nullptr, 1);
    EXPECT_EQ(out.z, 3.0f);
    qv_BonePose_TransformPoint(&out, pose.data(), false, &point, 1);
    EXPECT_EQ(out.x, 0.0f);
}

TEST(Skeleton, CopiesDropAttachmentsAndScalingTouchesPositionsOnly) {
    auto source = Skeleton({{"root", -1}, {"tip", 0}});
    source->bones[1].attachment = 3;
    source->restPositions = {{1, 1, 1}};
    source->influenceWeights = {0.5f, 0.5f};
    ModelSkeleton copy;
    qv_Skeleton_Copy(&copy, *source);
    EXPECT_EQ(copy.bones.size(), 2u);
    EXPECT_EQ(copy.bones[1].attachment, 255);
    EXPECT_TRUE(copy.restPositions.empty());
    EXPECT_EQ(copy.influenceWeights, source->influenceWeights);

    source->bones[1].boxMax = {1, 1, 1};
    qv_Skeleton_Scale(source.get(), 2.0f);
    EXPECT_EQ(source->bones[1].position.x, 2.0f);
    EXPECT_EQ(source->bones[1].offset.x, 2.0f);
    EXPECT_EQ(source->restPositions[0].y, 2.0f);
    EXPECT_EQ(source->bones[1].boxMax.x, 1.0f);      // boxes are not scaled
    EXPECT_EQ(source->influenceWeights[0], 0.5f);

    std::vector<qvV3> offsets;
    qv_Skeleton_CopyBoneOffsets(source.get(), &offsets);
    EXPECT_EQ(offsets.size(), 2u);
    qv_Skeleton_CopyBoneOffsets(nullptr, &offsets);
    // A null skeleton empties the list, so the two offsets of the call before do not remain.
    EXPECT_TRUE(offsets.empty());
}

TEST(Skeleton, BuiltBindingsRefuseTooManyBonesOrSingularBindsAndInternTheirBoneMap) {
    // This suite has no fixture, so the test resets the shared bone maps itself, here and at its
    // end.
    qv_Content_ResetState();
    QV::ModelSkinData skin;
    std::vector<QV::ModelAppVertex> vertices(1);
    skin.vertices.resize(1);
    const auto bones = [&](int count) {
        // assign replaces the whole list, so a matrix spoiled by one case does not reach the next.
        // The three ones on the diagonal make an identity without translation, which has an
        // inverse.
        skin.bones.assign(static_cast<std::size_t>(count), QV::ModelSkinBone{});
        for (int i = 0; i < count; ++i) {
            std::snprintf(skin.bones[static_cast<std::size_t>(i)].name, 32, "bone%d", i);
            skin.bones[static_cast<std::size_t>(i)].parentOffset = static_cast<std::int8_t>(i == 0 ? -1 : 0);
            skin.bones[static_cast<std::size_t>(i)].matrix.m[0][0] = skin.bones[static_cast<std::size_t>(i)].matrix.m[1][1] =
                skin.bones[static_cast<std::size_t>(i)].matrix.m[2][2] = 1.0f;
        }
    };
    bones(128);
    EXPECT_EQ(ModelSkeleton::Build(skin, vertices, 0, nullptr), nullptr);
    // A bind matrix without an inverse (as a damaged file may give) binds nothing and raises nothing.
    bones(3);
    skin.bones[1].matrix = qvM34{};
    EXPECT_EQ(ModelSkeleton::Build(skin, vertices, 0, nullptr), nullptr);
    bones(3);
    auto binding = ModelSkeleton::Build(skin, vertices, 0, nullptr);
    ASSERT_NE(binding, nullptr);
    ASSERT_GE(binding->boneMapSlot, 0);
    EXPECT_STREQ(qv_Skeleton_GetBoneSetName(binding->boneMapSlot, 2), "bone2");
    // The parents were kept: a clip without bone2 maps it to its parent, bone0.
    const char clip[2][32] = {"bone1", "bone0"};
    // The stride is 32 here, the size of a row, as these names have no parent byte in between.
    const int clipSlot = qv_Skeleton_InternBoneMap(clip[0], 2, 32, nullptr);
    const std::uint8_t* table = qv_Skeleton_GetBoneRemap(clipSlot, binding->boneMapSlot);
    ASSERT_NE(table, nullptr);
    // bone2 falls back to bone0, which the clip lists second. With bone0 first the answer would be
    // 0, the same as for a bone not found at all.
    EXPECT_EQ(table[2], 1);
    qv_Content_ResetState();
}

}  // namespace qv_skeleton_test

// Skin bindings built from skin records: bone frames and links, boxes of the vertices bones move, and
// the influences of each render vertex.
namespace {

using QV::ModelAppVertex;
using QV::ModelSkinBone;
using QV::ModelSkinData;
using QV::ModelSkinVertex;

// The first three matrix rows are the axes and the fourth is the origin, so this bone is moved but
// not turned. Copying one character less than the field holds keeps the final zero.
ModelSkinBone SkinBone(const char* name, int parent, const qvV3& at) {
    ModelSkinBone bone{};
    std::strncpy(bone.name, name, sizeof bone.name - 1);
    bone.parentOffset = static_cast<std::int8_t>(parent);
    bone.matrix = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {at.x, at.y, at.z}}};
    return bone;
}

ModelSkinVertex SkinEntry(std::initializer_list<std::pair<int, float>> influences) {
    ModelSkinVertex entry{};
    for (const auto& [bone, weight] : influences) {
        entry.bones[entry.influenceCount] = static_cast<std::uint16_t>(bone);
        entry.weights[entry.influenceCount] = weight;
        ++entry.influenceCount;
    }
    return entry;
}

// Source vertices with their render vertices (groups point into the given storage).
std::vector<ModelAppVertex> SourceVertices(const std::vector<qvV3>& positions, const std::vector<std::vector<std::uint32_t>>& groups) {
    // The vertices keep pointers to the index lists, so groups must outlive them and stay
    // unchanged. It also needs an entry for each position, if only an empty one, which gives null
    // and count 0.
    std::vector<ModelAppVertex> out(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        out[i].position = positions[i];
        out[i].renderGroup = groups[i].empty() ? nullptr : groups[i].data();
        out[i].renderCount = static_cast<std::int16_t>(groups[i].size());
    }
    return out;
}

TEST(SkinBinding, BonesGetTheirFramesOffsetsAndReversedChildLinks) {
    ModelSkinData skin;
    skin.bones = {SkinBone("hips", -1, {0, 1, 0}), SkinBone("left", 0, {1, 1, 0}), SkinBone("right", 0, {-1, 3, 0})};
    // Bone 2 turned a quarter about y: its X axis is the world's -Z.
    skin.bones[2].matrix = qvM34{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {-1, 3, 0}}};
    std::vector<std::vector<std::uint32_t>> groups = {{0}};
    std::vector<ModelAppVertex> vertices = SourceVertices({{0, 0, 0}}, groups);
    skin.vertices = {SkinEntry({{0, 1.0f}})};

    auto binding = QV::SkinBinding::Build(skin, vertices, 1, nullptr);
    ASSERT_NE(binding, nullptr);
    ASSERT_EQ(binding->bones.size(), 3u);
    EXPECT_EQ(binding->rootBone, 0);
    EXPECT_EQ(binding->bones[0].parent, -1);
    // Children are pushed in front in bone order: left (1) first, then right (2) before it, so the
    // chain from hips is 2, 1, -1.
    EXPECT_EQ(binding->bones[0].firstChild, 2);
    EXPECT_EQ(binding->bones[2].nextSibling, 1);
    EXPECT_EQ(binding->bones[1].nextSibling, -1);
    EXPECT_EQ(binding->bones[1].parent, 0);
    EXPECT_STREQ(binding->bones[2].name, "right");
    // Offsets from the parent in the parent's frame; the root's is zero.
    EXPECT_EQ(binding->bones[0].offset.x, 0.0f);
    EXPECT_EQ(binding->bones[1].offset.x, 1.0f);
    EXPECT_EQ(binding->bones[2].offset.y, 2.0f);
    // The turned bone: its quaternion is a quarter turn, its inverse undoes its matrix.
    EXPECT_NEAR(std::fabs(binding->bones[2].rotation[1]), std::sqrt(0.5f), 1e-5f);
    // The inverse takes the bone's origin (-1, 3, 0) to zero: its translation is -T on the rows, (0, -3, 1).
    EXPECT_NEAR(binding->bones[2].inverseBind.m[3][0], 0.0f, 1e-5f);
    EXPECT_NEAR(binding->bones[2].inverseBind.m[3][1], -3.0f, 1e-5f);
    EXPECT_NEAR(binding->bones[2].inverseBind.m[3][2], 1.0f, 1e-5f);
    EXPECT_EQ(binding->bones[2].position.y, 3.0f);

    // One bone alone is the root with a zero offset.
    ModelSkinData single;
    single.bones = {SkinBone("only", -1, {5, 5, 5})};
    single.vertices = {SkinEntry({})};
    auto one = QV::SkinBinding::Build(single, vertices, 1, nullptr);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->rootBone, 0);
    EXPECT_EQ(one->bones[0].offset.z, 0.0f);
}

TEST(SkinBinding, RenderVerticesTakeEveryInfluenceAndLightWeightsLeaveBoxesAlone) {
    ModelSkinData skin;
    skin.bones = {SkinBone("a", -1, {0, 0, 0}), SkinBone("b", 0, {0, 10, 0})};
    skin.vertices = {SkinEntry({{0, 0.9f}, {1, 0.05f}}),
                     SkinEntry({{0, 0.2f}, {1, 0.2f}, {0, 0.2f}, {1, 0.2f}, {0, 0.1f}, {1, 0.1f}}),
                     SkinEntry({{1, 1.0f}})};
    // Render vertices: 0 and 3 from source 0, 1 from source 1, 2 from none, 4 from source 2.
    std::vector<std::vector<std::uint32_t>> groups = {{0, 3}, {1}, {4}};
    std::vector<ModelAppVertex> vertices = SourceVertices({{1, 2, 3}, {-4, 0, 0}, {0, 12, 1}}, groups);
    const qvV3 vectors[5] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}};

    auto binding = QV::SkinBinding::Build(skin, vertices, 5, vectors);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->slotsPerVertex, 4) << "six influences, capped";
    // The counts are per render vertex and are not capped as slotsPerVertex is. Vertices 0 and 3
    // both repeat the two influences of source 0, so the total is 2 + 6 + 0 + 2 + 1 = 11.
    EXPECT_EQ(binding->vertexInfluenceCounts, (std::vector<std::int16_t>{2, 6, 0, 2, 1}));
    ASSERT_EQ(binding->influenceBones.size(), 11u);
    EXPECT_EQ(binding->vertexFirstInfluence[1], 2u);
    EXPECT_EQ(binding->vertexFirstInfluence[3], 8u);
    EXPECT_EQ(binding->influenceWeights[9], 0.05f);
    EXPECT_EQ(binding->restPositions[3].z, 3.0f);
    EXPECT_EQ(binding->restVectors[4].x, 5.0f);
    EXPECT_EQ(binding->restVectors[2].x, 0.0f) << "a render vertex without source takes nothing";
    // Build writes the offsets into the skin records it is given, so the caller's data changes.
    EXPECT_EQ(skin.vertices[1].offsets[0].x, -4.0f) << "the first offset takes the vertex position";

    // Bone a: sources 0 (0.9) and 1 (0.2 > 0.1); bone b: source 1 (0.2) and 2, not source 0 (0.05).
    EXPECT_EQ(binding->bones[0].boxMin.x, -4.0f);
    EXPECT_EQ(binding->bones[0].boxMax.z, 3.0f);
    // Counted for bone b, source 0 would be (1,-8,3) in its frame and push this maximum to 3.
    EXPECT_EQ(binding->bones[1].boxMax.z, 1.0f) << "bone frame: (0, 12, 1) is (0, 2, 1)";
    EXPECT_EQ(binding->bones[1].boxMax.y, 2.0f);
    EXPECT_EQ(binding->bones[1].boxMin.y, -10.0f);
    EXPECT_EQ(binding->bones[1].boxMin.z, 0.0f) << "the light influence of source 0 (z 3) does not count";

    binding->boneLookup = {{7, 1}, {7, 0}, {9, 0}};
    EXPECT_EQ(binding->FindBone(7), 1);
    EXPECT_EQ(binding->FindBone(8), -1);
    binding->Release();
    EXPECT_TRUE(binding->bones.empty() && binding->influenceBones.empty() && binding->boneLookup.empty());
}

TEST(SkinBinding, RecordsItCannotBindGiveNull) {
    std::vector<std::vector<std::uint32_t>> groups = {{0}};
    std::vector<ModelAppVertex> vertices = SourceVertices({{0, 0, 0}}, groups);
    // The skin comes by value because Build writes into it; the cases below start from unchanged
    // records.
    const auto build = [&](ModelSkinData skin, std::uint32_t renderCount = 1) {
        return QV::SkinBinding::Build(skin, vertices, renderCount, nullptr) != nullptr;
    };
    ModelSkinData good;
    good.bones = {SkinBone("a", -1, {0, 0, 0})};
    good.vertices = {SkinEntry({{0, 1.0f}})};
    // The unaltered records bind, so the refusals below come from the one thing that each case
    // alters.
    EXPECT_TRUE(build(good));

    ModelSkinData many = good;
    many.bones.assign(256, SkinBone("x", -1, {0, 0, 0}));
    ModelSkinData badParent = good;
    badParent.bones[0].parentOffset = 3;
    ModelSkinData badBone = good;
    badBone.vertices[0].bones[0] = 1;
    ModelSkinData noEntries = good;
    noEntries.vertices.clear();
    EXPECT_FALSE(build(many));
    EXPECT_FALSE(build(badParent));
    EXPECT_FALSE(build(badBone));
    EXPECT_FALSE(build(noEntries));
    EXPECT_FALSE(build(good, 0)) << "a render vertex past the count";
}

}  // namespace
