// Skin bindings built from skin records: bone frames and links, boxes of the vertices bones move, and
// the influences of each render vertex.
#include "engine/content/model/qv_Model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using QV::ModelAppVertex;
using QV::ModelSkinBone;
using QV::ModelSkinData;
using QV::ModelSkinVertex;

// Builds an unturned bone with its origin in the fourth matrix row. The cleared name field and the
// copy of one character less than its size leave a zero at the end.
ModelSkinBone SkinBone(const char* name, int parent, const qvV3& at) {
    ModelSkinBone bone{};
    std::strncpy(bone.name, name, sizeof bone.name - 1);
    bone.parentOffset = static_cast<std::int8_t>(parent);
    bone.matrix = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {at.x, at.y, at.z}}};
    return bone;
}

// influenceCount is both the count and the place of the next write, so influences keep their given
// order, and one bone may appear more than once.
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
    // The returned vertices borrow the index lists: a temporary passed as groups would leave them
    // with dangling pointers. A source vertex without render vertices gets null and count 0.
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
    // The child linked last comes first: right (2) was put before left (1), hence 2, then 1, then
    // -1.
    EXPECT_EQ(binding->bones[0].firstChild, 2);
    EXPECT_EQ(binding->bones[2].nextSibling, 1);
    EXPECT_EQ(binding->bones[1].nextSibling, -1);
    EXPECT_EQ(binding->bones[1].parent, 0);
    EXPECT_STREQ(binding->bones[2].name, "right");
    // Offsets from the parent in the parent's frame; the root's is zero.
    EXPECT_EQ(binding->bones[0].offset.x, 0.0f);
    EXPECT_EQ(binding->bones[1].offset.x, 1.0f);
    // (-1,3,0) less the hips' origin (0,1,0) is (-1,2,0); the hips are not turned, so their frame
    // keeps these values.
    EXPECT_EQ(binding->bones[2].offset.y, 2.0f);
    // The turned bone: its quaternion is a quarter turn, its inverse undoes its matrix.
    EXPECT_NEAR(std::fabs(binding->bones[2].rotation[1]), std::sqrt(0.5f), 1e-5f);
    // The inverse takes the bone's origin (-1, 3, 0) to zero: its translation is -T on the rows, (0, -3, 1).
    EXPECT_NEAR(binding->bones[2].inverseBind.m[3][0], 0.0f, 1e-5f);
    EXPECT_NEAR(binding->bones[2].inverseBind.m[3][1], -3.0f, 1e-5f);
    EXPECT_NEAR(binding->bones[2].inverseBind.m[3][2], 1.0f, 1e-5f);
    // This is the bone's own origin, y 3, not its offset from the parent, y 2.
    EXPECT_EQ(binding->bones[2].position.y, 3.0f);

    // One bone alone is the root with a zero offset.
    ModelSkinData single;
    single.bones = {SkinBone("only", -1, {5, 5, 5})};
    // An entry without influences is accepted. The source vertices of the first build serve again,
    // as this skin also has one entry.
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
    EXPECT_EQ(binding->vertexInfluenceCounts, (std::vector<std::int16_t>{2, 6, 0, 2, 1}));
    ASSERT_EQ(binding->influenceBones.size(), 11u);
    EXPECT_EQ(binding->vertexFirstInfluence[1], 2u);
    // First influences are running sums of the counts: 0, 2, 8, 8, 10. Vertex 2 has none and
    // shares its start with vertex 3, whose second weight is therefore at 9.
    EXPECT_EQ(binding->vertexFirstInfluence[3], 8u);
    EXPECT_EQ(binding->influenceWeights[9], 0.05f);
    // Render vertex 3 comes from source 0 and takes its position (1,2,3).
    EXPECT_EQ(binding->restPositions[3].z, 3.0f);
    // Vectors are given per render vertex, not per source vertex: the fifth belongs to vertex 4.
    EXPECT_EQ(binding->restVectors[4].x, 5.0f);
    EXPECT_EQ(binding->restVectors[2].x, 0.0f) << "a render vertex without source takes nothing";
    // The first influence of source 1 is bone a, whose origin is zero, so the offset in its frame
    // equals the position (-4,0,0).
    EXPECT_EQ(skin.vertices[1].offsets[0].x, -4.0f) << "the first offset takes the vertex position";

    // Bone a: sources 0 (0.9) and 1 (0.2 > 0.1); bone b: source 1 (0.2) and 2, not source 0 (0.05).
    EXPECT_EQ(binding->bones[0].boxMin.x, -4.0f);
    // Bone a's box spans (1,2,3) from source 0 and (-4,0,0) from source 1.
    EXPECT_EQ(binding->bones[0].boxMax.z, 3.0f);
    EXPECT_EQ(binding->bones[1].boxMax.z, 1.0f) << "bone frame: (0, 12, 1) is (0, 2, 1)";
    EXPECT_EQ(binding->bones[1].boxMax.y, 2.0f);
    // Source 1 at (-4,0,0) is (-4,-10,0) from bone b's origin (0,10,0), which sets the minimum.
    EXPECT_EQ(binding->bones[1].boxMin.y, -10.0f);
    EXPECT_EQ(binding->bones[1].boxMin.z, 0.0f) << "the light influence of source 0 (z 3) does not count";

    binding->boneLookup = {{7, 1}, {7, 0}, {9, 0}};
    // Of the two entries with key 7 the first is taken; 8, between the keys present, gives -1.
    EXPECT_EQ(binding->FindBone(7), 1);
    EXPECT_EQ(binding->FindBone(8), -1);
    // Release empties the lists while the binding itself stays with its owner, so its members can
    // still be read.
    binding->Release();
    EXPECT_TRUE(binding->bones.empty() && binding->influenceBones.empty() && binding->boneLookup.empty());
}

TEST(SkinBinding, RecordsItCannotBindGiveNull) {
    std::vector<std::vector<std::uint32_t>> groups = {{0}};
    std::vector<ModelAppVertex> vertices = SourceVertices({{0, 0, 0}}, groups);
    // Taking the skin by value gives each call its own records to write into. The source vertices
    // are shared by the calls.
    const auto build = [&](ModelSkinData skin, std::uint32_t renderCount = 1) {
        return QV::SkinBinding::Build(skin, vertices, renderCount, nullptr) != nullptr;
    };
    ModelSkinData good;
    good.bones = {SkinBone("a", -1, {0, 0, 0})};
    good.vertices = {SkinEntry({{0, 1.0f}})};
    // Shows that the base records bind, without which the refusals below would prove nothing.
    EXPECT_TRUE(build(good));

    ModelSkinData many = good;
    many.bones.assign(256, SkinBone("x", -1, {0, 0, 0}));
    ModelSkinData badParent = good;
    // The list holds one bone, so index 3 names no parent; in the next case influence bone 1 is
    // just past the end.
    badParent.bones[0].parentOffset = 3;
    ModelSkinData badBone = good;
    badBone.vertices[0].bones[0] = 1;
    ModelSkinData noEntries = good;
    // There is still one source vertex, which now has no skin entry to go with it.
    noEntries.vertices.clear();
    EXPECT_FALSE(build(many));
    EXPECT_FALSE(build(badParent));
    EXPECT_FALSE(build(badBone));
    EXPECT_FALSE(build(noEntries));
    // The group names render vertex 0, and with a count of 0 even that index is out of range.
    EXPECT_FALSE(build(good, 0)) << "a render vertex past the count";
}

}  // namespace
