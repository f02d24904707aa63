// Render-geometry services: the deep copy reached through model duplication, part bounds and centres from
// the parts' indices, the default vertex format, and the geometry checksum.
#include "engine/graphics/data/model_file_test_support.h"
#include "engine/graphics/data/qv_ModelGeometryCopy.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_BoneMaps.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace qv_geometrycopy_test {

using QV::Material;
using QV::Model;

// Models are reference counted, so the pointer gives back one reference instead of deleting. A
// model that something else still holds outlives its ModelPtr.
struct ModelReleaser {
    void operator()(Model* model) const {
        if (model) model->Release();
    }
};
using ModelPtr = std::unique_ptr<Model, ModelReleaser>;

// Duplication copies render geometry only once the model-file code has installed its copy.
class GeometryCopy : public testing::Test {
protected:
    // The copier is global state shared by the tests in the process. It has to be in place before
    // the first qv_Model_Clone of a test, and TearDown clears it so that no later test inherits
    // it.
    void SetUp() override { qv_ModelGeometry_InstallCopier(); }
    void TearDown() override { qv_Model_SetGeometryCopier(nullptr); }
};

TEST_F(GeometryCopy, ACloneOfARenderOnlyModelGetsItsOwnGeometry) {
    Material* paint = new Material("paint");
    ModelPtr source(qv_modelfile_test::RenderQuad("quad", paint));
    // A format of zero on the source makes the copy fall back to the default word, which is why
    // 150148 is expected below rather than zero.
    source->vertexFormat = 0;
    ModelPtr copy(qv_Model_Clone(source.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->geometry, nullptr);
    ASSERT_NE(copy->geometry, source->geometry);
    const QV::ModelGeometry& g = *copy->geometry;
    // The back pointer has to name the clone. Left pointing at the source, it would dangle once
    // the source is released further down.
    EXPECT_EQ(g.model, copy.get());
    ASSERT_EQ(g.positions.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(g.positions[i].z, source->geometry->positions[i].z) << i;
    EXPECT_EQ(g.colours, source->geometry->colours);
    EXPECT_EQ(g.faces.size(), 2u);
    ASSERT_EQ(g.parts.size(), 1u);
    EXPECT_EQ(g.parts[0].list.indices, source->geometry->parts[0].list.indices);
    EXPECT_EQ(g.vertexFormat, 150148u);
    EXPECT_EQ(g.vertexStride, qv_VertexFormat_GetStride(150148u));
    EXPECT_EQ(copy->boundMax.x, 1.0f);

    // The copy holds its own material reference and its own streams.
    source.reset();
    // The source and its geometry are gone by now, so this read and the write after it touch
    // memory that belongs to the copy. The test keeps its own reference to paint until the last
    // line, which makes the comparison valid.
    EXPECT_EQ(copy->geometry->parts[0].material, paint);
    copy->geometry->positions[0].x = 7.0f;
    paint->Release();
}

TEST_F(GeometryCopy, TheSkeletonIsCopiedWithItsInfluences) {
    ModelPtr source(qv_modelfile_test::RenderQuad("skinned", nullptr));
    auto skeleton = std::make_unique<QV::ModelSkeleton>();
    skeleton->slotsPerVertex = 2;
    skeleton->bones.resize(2);
    // The influences are flat lists, and each vertex has a count and a first index into them.
    // Vertex 1 has count 2 and first index 2, so it reads entries 2 and 3: bone 0 at 0.25 and bone
    // 1 at 0.75. The first indices are the running sum of the counts, and the six entries match
    // the total.
    skeleton->vertexInfluenceCounts = {2, 2, 1, 1};
    skeleton->vertexFirstInfluence = {0, 2, 4, 5};
    skeleton->influenceBones = {0, 1, 0, 1, 1, 0};
    skeleton->influenceWeights = {0.5f, 0.5f, 0.25f, 0.75f, 1.0f, 1.0f};
    source->geometry->skeleton = std::move(skeleton);
    ModelPtr copy(qv_Model_Clone(source.get(), nullptr));
    ASSERT_NE(copy->geometry->skeleton, nullptr);
    EXPECT_NE(copy->geometry->skeleton.get(), source->geometry->skeleton.get());
    EXPECT_EQ(copy->geometry->skeleton->influenceWeights, source->geometry->skeleton->influenceWeights);
    EXPECT_EQ(copy->geometry->skeleton->influenceBones, source->geometry->skeleton->influenceBones);
    EXPECT_FALSE(copy->geometry->flags & QV::kModelGeometry_Busy);
}

TEST(GeometryCopyWithoutInstall, ACloneKeepsTheBoundsWithoutGeometry) {
    // Cleared here as well, so the result does not depend on which test ran before. Without a
    // copier the clone still succeeds, and the bounds survive because they are fields of the
    // model, not of its geometry.
    qv_Model_SetGeometryCopier(nullptr);
    ModelPtr source(qv_modelfile_test::RenderQuad("quad", nullptr));
    ModelPtr copy(qv_Model_Clone(source.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->geometry, nullptr);
    EXPECT_EQ(copy->boundRadius, 0.75f);
}

TEST(GeometryFormat, TheDefaultFormatHasANormalStreamAndNoBit100) {
    ModelPtr model(qv_modelfile_test::RenderQuad("quad", nullptr));
    struct Case {
        std::uint32_t format;
        bool forceDefault;
        std::uint32_t expected;
    };
    // Zero gives the default word. 0x2104 loses bit 0x100 and gains 0x80, giving 0x2084. 0x2004
    // would be usable but the force flag overrides it, and 0x2084 already meets both rules and
    // comes back unchanged.
    const Case cases[] = {{0, false, 150148u}, {0x0100 | 0x2004, false, 0x2084}, {0x2004, true, 150148u}, {0x2084, false, 0x2084}};
    for (const Case& c : cases) {
        model->vertexFormat = c.format;
        // Assigned outright on each pass, so the force flag of the third case does not leak into
        // the fourth.
        model->modelFlags = c.forceDefault ? QV::kModelFlag_ForceDefaultFormat : 0;
        EXPECT_EQ(qv_ModelGeometry_DefaultVertexFormat(model->geometry), c.expected) << c.format;
    }
    EXPECT_EQ(qv_ModelGeometry_DefaultVertexFormat(nullptr), 150148u);
}

TEST(GeometryParts, BoundsAndCentresComeFromThePartsIndices) {
    ModelPtr model(qv_modelfile_test::RenderQuad("tri", nullptr));
    QV::ModelGeometry& g = *model->geometry;
    // The fourth position is not named by part 0. If the bounds were taken from the whole stream
    // instead of the indices, it would stretch the box to 9.
    g.positions = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {9, 9, 9}};
    g.parts.resize(2);
    g.parts[0].list.indices = {0, 1, 2};
    g.parts[0].strip.indices.clear();
    // Stale values are planted in the part that has no indices, to show that computing bounds
    // resets them to zero instead of skipping the part.
    g.parts[1].centre = {5, 5, 5};
    g.parts[1].radius = 3;
    EXPECT_EQ(qv_Model_ComputePartBounds(model.get()), 0);
    EXPECT_EQ(g.parts[0].box.min.x, 0.0f);
    EXPECT_EQ(g.parts[0].box.max.x, 2.0f);
    EXPECT_EQ(g.parts[0].box.max.y, 2.0f);
    EXPECT_EQ(g.parts[0].centre.x, 1.0f);
    EXPECT_EQ(g.parts[0].centre.y, 1.0f);
    // The box runs from (0,0) to (2,2), so its centre is (1,1), and the vertex at the origin lies
    // sqrt(2) away from it.
    EXPECT_FLOAT_EQ(g.parts[0].radius, std::sqrt(2.0f));
    EXPECT_EQ(g.parts[1].centre.x, 0.0f);  // no indices: nothing to bound
    EXPECT_EQ(g.parts[1].radius, 0.0f);

    g.parts[0].centre = {};
    g.parts[1].centre = {5, 5, 5};
    // Indices are relative to the base vertex: 2 + 1 selects position 3, the one at (9,9,9).
    g.parts[1].list.baseVertex = 2;
    g.parts[1].list.indices = {1};
    EXPECT_EQ(qv_Model_RecomputePartCentres(model.get()), 0);
    EXPECT_EQ(g.parts[0].centre.x, 1.0f);
    EXPECT_EQ(g.parts[1].centre.z, 9.0f);

    EXPECT_EQ(qv_Model_ComputePartBounds(nullptr), 72);
    // Without positions both functions return 77 before they touch a part, so the centre computed
    // above survives.
    g.positions.clear();
    EXPECT_EQ(qv_Model_RecomputePartCentres(model.get()), 77);
    EXPECT_EQ(qv_Model_ComputePartBounds(model.get()), 77);
    EXPECT_EQ(g.parts[1].centre.z, 9.0f);  // unchanged
}

TEST(GeometryChecksum, FoldsCountsPositionsAndFacesAsStored) {
    ModelPtr model(qv_modelfile_test::RenderQuad("tri", nullptr));
    QV::ModelGeometry& g = *model->geometry;
    g.positions = {{1, 0, 0}, {0, 2, 0}, {0, 0, -3}};
    g.faces = {{{0, 1, 2}, 0, 0}};
    g.flags |= QV::kModelGeometry_Busy;
    const std::uint32_t bits[3] = {std::bit_cast<std::uint32_t>(1.0f), std::bit_cast<std::uint32_t>(2.0f),
                                   std::bit_cast<std::uint32_t>(-3.0f)};
    const std::uint32_t zero = std::bit_cast<std::uint32_t>(0.0f);

    // The sum starts from the vertex count and XORs in each coordinate's bits. Zero has no bits
    // set, so only 1, 2 and -3 count: 0x3F800000 ^ 0x40000000 ^ 0xC0400000 ^ 3 = 0xBFC00003.
    std::uint32_t plain = 3;
    for (std::uint32_t b : bits) plain ^= b ^ zero ^ zero;
    EXPECT_EQ(qv_Model_ComputeChecksum(model.get(), false, false), plain);
    EXPECT_FALSE(g.flags & QV::kModelGeometry_Busy);

    // With the last argument true, the sum turns left by one bit after each vertex and each face,
    // which makes the order of the elements matter. The middle argument adds the face count and
    // the faces.
    std::uint32_t rotated = 3;
    for (std::uint32_t b : bits) rotated = std::rotl(rotated ^ b, 1);
    // The three vertex numbers are packed with the last one highest: 2, 1, 0 becomes 0x20100.
    const std::uint32_t faceWord = (((2u << 8) ^ 1u) << 8) ^ 0u;
    const std::uint32_t withFaces = std::rotl((rotated ^ 1u) ^ faceWord, 1);
    EXPECT_EQ(qv_Model_ComputeChecksum(model.get(), true, true), withFaces);

    g.positions.clear();  // no position stream: counts only
    EXPECT_EQ(qv_Model_ComputeChecksum(model.get(), true, false), (0u ^ 1u) ^ faceWord);
}

// A skinned quad whose skeleton is a chain of count bones, written as a model file.
std::vector<std::uint8_t> SkinnedImage(int count) {
    ModelPtr model(qv_modelfile_test::RenderQuad("skinned", nullptr));
    model->modelFlags |= QV::kModelFlag_Skinned;
    auto skeleton = std::make_unique<QV::ModelSkeleton>();
    skeleton->slotsPerVertex = 1;
    skeleton->bones.resize(static_cast<std::size_t>(count));
    // Each bone is the parent of the next one, and -1 marks a missing link: bone 0 has no parent
    // and the last bone has no child.
    for (int i = 0; i < count; ++i) {
        QV::ModelSkeletonBone& bone = skeleton->bones[static_cast<std::size_t>(i)];
        bone = QV::ModelSkeletonBone{};
        std::snprintf(bone.name, sizeof bone.name, "link%d", i);
        bone.parent = static_cast<std::int8_t>(i - 1);
        bone.firstChild = static_cast<std::int8_t>(i + 1 < count ? i + 1 : -1);
        bone.nextSibling = -1;
        bone.rotation[3] = 1.0f;
    }
    // Every vertex hangs on bone 0 with full weight, so the length of the chain changes only the
    // hierarchy and not the skinning data.
    skeleton->vertexInfluenceCounts = {1, 1, 1, 1};
    skeleton->vertexFirstInfluence = {0, 1, 2, 3};
    skeleton->influenceBones = {0, 0, 0, 0};
    skeleton->influenceWeights = {1, 1, 1, 1};
    model->geometry->skeleton = std::move(skeleton);
    std::vector<std::uint8_t> image;
    qv_Model_Write(model.get(), image, false, true);
    return image;
}

TEST(SkeletonRead, ReadSkeletonsInternTheirBonesAndLongOnesAreRefused) {
    // Bone maps outlive the models that interned them, so the state is reset before and after to
    // keep other tests' names out of the slots.
    qv_BoneMap_ResetState();
    const std::vector<std::uint8_t> image = SkinnedImage(3);
    ModelPtr model(qv_Model_ReadFromMemory("skinned.MDL", image.data(), image.size(), 0, nullptr));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->geometry, nullptr);
    ASSERT_NE(model->geometry->skeleton, nullptr);
    const int slot = model->geometry->skeleton->boneMapSlot;
    ASSERT_GE(slot, 0);
    EXPECT_STREQ(qv_Skeleton_GetBoneMapName(slot, 2), "link2");

    // Hierarchy links are signed bytes: a skeleton of 128 bones cannot be addressed and is refused.
    const std::vector<std::uint8_t> tooLong = SkinnedImage(128);
    ModelPtr refused(qv_Model_ReadFromMemory("long.MDL", tooLong.data(), tooLong.size(), 0, nullptr));
    // A refused file still yields a model, so callers cannot detect the refusal by testing for
    // null. What is missing is the skeleton.
    ASSERT_NE(refused, nullptr);  // the placeholder
    EXPECT_TRUE(!refused->geometry || !refused->geometry->skeleton);
    qv_BoneMap_ResetState();
}

}  // namespace qv_geometrycopy_test
