// The skeleton and skin block: long bone names, the empty block, write-then-read round trips with the
// writer's byte count, inverse bind matrices from bind poses, cut-short and self-contradicting blocks,
// and skin data set on a model from memory.
#include "engine/graphics/data/model_file_test_support.h"

#include "engine/graphics/data/qv_SkeletonBlock.h"
#include "engine/graphics/device/qv_VertexFormat.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace qv_skeletonblock_test {

// Two bones (a root and a child) over three vertices: vertex 0 two influences, vertex 1 none, vertex 2 one.
QV::ModelSkeleton TwoBones() {
    // Bone links are indices into the bone list, with -1 for none: the root's first child is 1,
    // and the child's parent is 0.
    QV::ModelSkeleton s;
    s.slotsPerVertex = 2;
    s.rootBone = 0;
    s.bones.resize(2);
    std::strcpy(s.bones[0].name, "Hips");
    std::strcpy(s.bones[1].name, "Spine");
    s.bones[0].parent = -1;
    s.bones[0].firstChild = 1;
    s.bones[0].nextSibling = -1;
    s.bones[1].parent = 0;
    s.bones[1].firstChild = s.bones[1].nextSibling = -1;
    for (int b = 0; b < 2; ++b) {
        QV::ModelSkeletonBone& bone = s.bones[static_cast<std::size_t>(b)];
        bone.boxMin = {-1.0f * (b + 1), -2, -3};
        // The values differ between the bones, so a reader that mixed up records would be noticed:
        // boxMax.y is 2 for the root and 4 for the child, offset.y 0 and 0.5.
        bone.boxMax = {1, 2.0f * (b + 1), 3};
        bone.offset = {0, 0.5f * b, 0};
        // Quaternions in x, y, z, w order. The root's is the identity; the child's has z and w
        // both at about 0.7071, the sine and cosine of 45 degrees, which is a quarter turn about
        // Z.
        const float rotation[4] = {0, 0, b ? 0.70710677f : 0.0f, b ? 0.70710677f : 1.0f};
        std::memcpy(bone.rotation, rotation, sizeof rotation);
        bone.position = {1.0f * b, 2, 3};
    }
    // Each vertex owns a run of the shared influence lists, given by its count and first index.
    // Vertex 0 takes entries 0 and 1 with weights adding up to 1, vertex 1 takes none, and vertex
    // 2 takes entry 2.
    s.vertexInfluenceCounts = {2, 0, 1};
    s.vertexFirstInfluence = {0, 2, 2};
    s.influenceBones = {0, 1, 1};
    s.influenceWeights = {0.25f, 0.75f, 1.0f};
    return s;
}

// The caller supplies the vertex count, which the reader needs to know how many vertex entries to
// expect. A refused block comes back as null; used, when given, receives how far the cursor got.
std::unique_ptr<QV::ModelSkeleton> Read(const std::vector<std::uint8_t>& bytes, std::uint32_t vertices, std::size_t* used = nullptr) {
    QV::ByteCursor cursor(bytes.data(), bytes.size());
    std::unique_ptr<QV::ModelSkeleton> s = qv_Skeleton_ReadFromMemory(cursor, vertices);
    if (used) *used = cursor.Position();
    return s;
}

}  // namespace qv_skeletonblock_test

using namespace qv_skeletonblock_test;

TEST(SkeletonBlock, WrittenBlocksReadBackWhole) {
    const QV::ModelSkeleton source = TwoBones();
    std::vector<std::uint8_t> bytes{0xAB};  // the block is appended after what is there
    const std::uint32_t written = qv_Skeleton_Write(source, bytes);
    // A 6-byte header, the two names with their terminators (5 + 6), 71 bytes for each bone, 8 for
    // each vertex, a 4-byte influence count and 6 for each influence: 6 + 11 + 142 + 24 + 4 + 18 =
    // 205.
    EXPECT_EQ(written, 6u + (5 + 6) + 71 * 2 + 8 * 3 + 4 + 6 * 3);
    EXPECT_EQ(bytes.size(), written + 1u);

    // Skips the byte that was there beforehand, since the reader expects the block to start at its
    // cursor.
    const std::vector<std::uint8_t> block(bytes.begin() + 1, bytes.end());
    std::size_t used = 0;
    std::unique_ptr<QV::ModelSkeleton> read = Read(block, 3, &used);
    ASSERT_NE(read, nullptr);
    // The reader must stop exactly at the block's end, or whatever followed the block would be
    // read from the wrong place.
    EXPECT_EQ(used, block.size());
    EXPECT_EQ(read->slotsPerVertex, 2);
    ASSERT_EQ(read->bones.size(), 2u);
    for (std::size_t b = 0; b < 2; ++b) {
        EXPECT_STREQ(read->bones[b].name, source.bones[b].name);
        EXPECT_EQ(read->bones[b].parent, source.bones[b].parent);
        EXPECT_EQ(read->bones[b].firstChild, source.bones[b].firstChild);
        EXPECT_EQ(read->bones[b].boxMax.y, source.bones[b].boxMax.y);
        EXPECT_EQ(read->bones[b].offset.y, source.bones[b].offset.y);
        EXPECT_EQ(0, std::memcmp(read->bones[b].rotation, source.bones[b].rotation, sizeof source.bones[b].rotation));
        EXPECT_EQ(read->bones[b].position.x, source.bones[b].position.x);
        // TwoBones does not set the attachment, so this is the value a bone has when none was
        // chosen.
        EXPECT_EQ(read->bones[b].attachment, 255);
    }
    EXPECT_EQ(read->vertexInfluenceCounts, source.vertexInfluenceCounts);
    EXPECT_EQ(read->vertexFirstInfluence, source.vertexFirstInfluence);
    EXPECT_EQ(read->influenceBones, source.influenceBones);
    EXPECT_EQ(read->influenceWeights, source.influenceWeights);
}

TEST(SkeletonBlock, LongNamesAreCutAndTheEmptyBlockIsTenBytes) {
    QV::ModelSkeleton one;
    one.bones.resize(1);
    one.bones[0].parent = one.bones[0].firstChild = one.bones[0].nextSibling = -1;
    one.bones[0].rotation[3] = 1.0f;
    one.bones[0].boxMax = {4, 5, 6};
    std::vector<std::uint8_t> bytes;
    qv_Skeleton_Write(one, bytes);
    // Put a 40-character name in place of the empty one.
    const std::string name(40, 'n');
    // Names start right after the 6-byte header. The empty name is just its terminator, so the 40
    // letters go in front of it and end up properly terminated.
    bytes.insert(bytes.begin() + 6, name.begin(), name.end());
    std::unique_ptr<QV::ModelSkeleton> read = Read(bytes, 0);
    ASSERT_NE(read, nullptr);
    // 32 characters are kept, but the cursor must still pass all 40 and the terminator, or the
    // bone's box would be read from the middle of the name.
    EXPECT_EQ(std::string(read->bones[0].name), std::string(32, 'n'));
    EXPECT_EQ(read->bones[0].boxMax.z, 6.0f) << "the record is read from after the whole name";

    QV::ModelSkeleton empty;
    bytes.clear();
    // The 6-byte header and the 4-byte influence count are present even when there are no bones,
    // vertices or influences.
    EXPECT_EQ(qv_Skeleton_Write(empty, bytes), 10u);
    std::size_t used = 0;
    read = Read(bytes, 0, &used);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(used, 10u);
    EXPECT_TRUE(read->bones.empty());
    EXPECT_TRUE(read->influenceBones.empty());
}

TEST(SkeletonBlock, InverseBindMapsModelPointsIntoBoneSpace) {
    QV::ModelSkeleton s = TwoBones();
    s.bones[1].position = {1, 0, 0};  // a quarter turn about Z, then (1, 0, 0)
    std::vector<std::uint8_t> bytes;
    qv_Skeleton_Write(s, bytes);
    std::unique_ptr<QV::ModelSkeleton> read = Read(bytes, 3);
    ASSERT_NE(read, nullptr);
    // Taking away the translation turns (1, 1, 0) into (0, 1, 0), and undoing the quarter turn
    // takes that to (1, 0, 0). Doing the two steps in the other order would give another point.
    qvV3 p{1, 1, 0};
    qv_V3_MulM34(&p, read->bones[1].inverseBind);
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.y, 0.0f, 1e-6f);
    EXPECT_NEAR(p.z, 0.0f, 1e-6f);
    // The root's own position, so the inverse bind has to bring it to the origin.
    qvV3 q{0, 2, 3};
    qv_V3_MulM34(&q, read->bones[0].inverseBind);
    EXPECT_NEAR(q.x, 0.0f, 1e-6f) << "an unturned bone only moves by minus its translation";
    EXPECT_NEAR(q.y, 0.0f, 1e-6f);
    EXPECT_NEAR(q.z, 0.0f, 1e-6f);
}

TEST(SkeletonBlock, CutShortOrContradictoryBlocksGiveNothing) {
    std::vector<std::uint8_t> good;
    qv_Skeleton_Write(TwoBones(), good);
    // Tries each length from 0 to one byte short, so a cut inside any section, whether header,
    // names, records, entries or influences, must be refused.
    for (std::size_t length = 0; length < good.size(); ++length) {
        const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(Read(cut, 3), nullptr) << "cut at " << length;
    }
    // The block is intact here; it is refused because the caller's vertex count does not match it.
    EXPECT_EQ(Read(good, 4), nullptr) << "more vertices than the block has entries";

    struct Damage {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    // Offsets into the TwoBones block: the records follow the 6-byte header and 11 bytes of names,
    // and the vertex entries follow 39 and then 32 bytes for each bone. Any change to the
    // fixture's names or bone count moves them.
    const std::size_t records = 6 + 11;
    const std::size_t entries = records + 39 * 2 + 32 * 2;
    // Each row overwrites one byte. In an 8-byte vertex entry the influence count comes first and
    // the first index starts at byte 4, so entries + 8 * 2 + 4 is vertex 2's first index. After
    // the three entries and the 4-byte influence count, the first influence starts with its bone.
    const Damage damages[] = {
        {"parent link past the bones", records + 36, 5},
        {"influence count above four", entries, 9},
        {"first influence past the list", entries + 8 * 2 + 4, 200},
        {"influence bone past the bones", entries + 8 * 3 + 4, 7},
        {"bone count beyond signed-byte links", 0, 200},
        {"five slots per vertex", 2, 5},
    };
    for (const Damage& d : damages) {
        // A fresh copy for each row, so every refusal comes from that one damaged byte.
        std::vector<std::uint8_t> bad = good;
        bad[d.at] = d.value;
        EXPECT_EQ(Read(bad, 3), nullptr) << d.what;
    }
    // A count of influences far beyond the image is refused before anything is allocated for it.
    std::vector<std::uint8_t> huge = good;
    const std::uint32_t many = 0x7FFFFFFF;
    // Overwrites the influence count that follows the three vertex entries; the block itself stays
    // its normal size, so the count cannot be true.
    std::memcpy(huge.data() + entries + 8 * 3, &many, 4);
    EXPECT_EQ(Read(huge, 3), nullptr);
}

TEST(SkeletonBlock, TheWriterReportsInfluenceListsThatDisagreeWithTheVertices) {
    qv_test::LogCapture log;
    QV::ModelSkeleton s = TwoBones();
    // Adds a fourth influence that no vertex refers to: the last run still ends at 2 + 1 = 3,
    // while the lists now hold 4.
    s.influenceBones.push_back(0);
    s.influenceWeights.push_back(0.5f);
    std::vector<std::uint8_t> bytes;
    qv_Skeleton_Write(s, bytes);
    EXPECT_EQ(qv_test::LogCapture::Count("the vertices reach 3 influences but the skin holds 4"), 1);
    // The mismatch is only logged; the block is still written and must read back.
    std::unique_ptr<QV::ModelSkeleton> read = Read(bytes, 3);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->influenceBones.size(), 4u) << "written whole";
}

TEST(SkeletonBlock, SkinDataFromMemoryBecomesTheModelsSkeleton) {
    QV::Model* model = qv_modelfile_test::RenderQuad("skin", nullptr);
    QV::ModelSkeleton s = TwoBones();
    // The quad has four vertices and the fixture three, so a fourth is added that shares influence
    // 2 with vertex 2.
    s.vertexInfluenceCounts.push_back(1);
    s.vertexFirstInfluence.push_back(2);
    std::vector<std::uint8_t> bytes;
    qv_Skeleton_Write(s, bytes);

    // One byte short must fail before the model is touched, so a failed call can be followed by a
    // good one on the same model.
    EXPECT_FALSE(qv_Model_SetSkinData(model, bytes.data(), bytes.size() - 1));
    EXPECT_EQ(model->geometry->skeleton, nullptr) << "a bad block leaves the model as it was";
    ASSERT_TRUE(qv_Model_SetSkinData(model, bytes.data(), bytes.size()));
    ASSERT_NE(model->geometry->skeleton, nullptr);
    EXPECT_EQ(qv_VertexFormat_Blend(model->geometry->vertexFormat), 2u) << "two slots per vertex";
    // Four weight bytes for each of the four vertices, although only two slots are in use.
    EXPECT_EQ(model->geometry->blendWeights.size(), 16u);
    // 0.25 * 255 is 63.75 and 0.75 * 255 is 191.25, cut to 63 and 191. They add up to 254, so the
    // missing 1 goes to the first weight, making it 64.
    EXPECT_EQ(model->geometry->blendWeights[0], 64) << "0.25 and 0.75 as 63 and 191, the first made up to 255";
    model->Release();
}
