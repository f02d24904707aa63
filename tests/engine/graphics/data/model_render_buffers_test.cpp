// Model vertex packing and render buffers: every field encoding of the packed layout, blend-byte
// quantisation, the GPU vertex and index ranges on the headless device (their bytes read back), index
// lists built from strips with the 16-bit limit, and the callers that rebuild buffers through the render
// hooks (model files, committed edits, body-part boxes of a skinned mesh).
#include "engine/graphics/data/model_file_test_support.h"

#include "engine/content/model/qv_ModelMesh.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/content/skin/qv_SkeletonQueries.h"
#include "engine/content/skin/qv_SkinPalette.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/graphics/data/qv_ModelTriangles.h"
#include "engine/graphics/device/device_test_support.h"
#include "engine/graphics/device/qv_VertexFormat.h"
#include "engine/system/locale/qv_LoadingProgress.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace qv_renderbuffers_test {

using QV::Model;
using QV::ModelGeometry;

// One vertex of the format, packed.
std::vector<std::uint8_t> PackOne(ModelGeometry& g, std::uint32_t format) {
    g.vertexFormat = format;
    // The 0xEE fill marks bytes that the packer does not write, so the tests can tell a skipped
    // slot from one written as zero.
    std::vector<std::uint8_t> out(qv_VertexFormat_GetStride(format), 0xEE);
    EXPECT_EQ(qv_Model_WritePackedVertices(out.data(), g, 1), out.size());
    return out;
}

std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Fields can start at any byte offset, so the value is copied out rather than read through a
    // cast pointer.
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

float FloatAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    float value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The bytes of a pooled range as the headless device holds them.
std::vector<std::uint8_t> RangeBytes(const QV::Graphics::PooledBuffer& range) {
    // Several ranges can share one buffer, so the slice starts at the range's own offset. It is
    // returned as a copy and stays valid when the range is later refilled or freed.
    const std::vector<std::uint8_t>& all = range.buffer->GetBytes();
    return {all.begin() + range.offset, all.begin() + range.offset + range.Bytes()};
}

// A skeleton of one bone for the quad; vertex v has the influences given (bone, weight).
void AddSkeleton(Model* model, const std::vector<std::vector<std::pair<std::uint16_t, float>>>& influences) {
    auto skeleton = std::make_unique<QV::ModelSkeleton>();
    skeleton->slotsPerVertex = 4;
    // There is only one bone, yet the influences may name others. The packing tests use that to
    // check the index bytes alone, without posing anything.
    skeleton->bones.resize(1);
    std::strcpy(skeleton->bones[0].name, "Root");
    skeleton->bones[0].parent = skeleton->bones[0].firstChild = skeleton->bones[0].nextSibling = -1;
    skeleton->bones[0].rotation[3] = 1.0f;
    for (const auto& list : influences) {
        skeleton->vertexInfluenceCounts.push_back(static_cast<std::int16_t>(list.size()));
        // Recorded before the entries are appended, so it is the index of the vertex's first one.
        // A vertex with an empty list gets a count of zero and the start of the next list.
        skeleton->vertexFirstInfluence.push_back(static_cast<std::uint32_t>(skeleton->influenceBones.size()));
        for (const auto& [bone, weight] : list) {
            skeleton->influenceBones.push_back(bone);
            skeleton->influenceWeights.push_back(weight);
        }
    }
    model->geometry->skeleton = std::move(skeleton);
}

// The render-buffer steps installed in the model code's hooks for one test.
class InstalledHooks {
public:
    // Ties the hooks to a scope. Tests declare this after the headless system, so the hooks are
    // removed before the device goes away. Copying is disabled because a second destructor would
    // uninstall them early.
    InstalledHooks() { qv_ModelRenderBuffers_Install(); }
    ~InstalledHooks() { qv_ModelRenderBuffers_Uninstall(); }
    InstalledHooks(const InstalledHooks&) = delete;
    InstalledHooks& operator=(const InstalledHooks&) = delete;
};

// Globals because the progress callbacks are lambdas without captures. The test that uses them
// sets them back to zero first.
int g_progressBegin = 0;
int g_progressSteps = 0;

}  // namespace qv_renderbuffers_test

using namespace qv_renderbuffers_test;

TEST(ModelPacking, EachFieldEncodesAsTheLayoutSays) {
    ModelGeometry g;
    g.positions = {{1, 2, 3}};
    g.normals = {{0, 1, 0}};
    g.tangents = {{1, 0, 0}};
    g.binormals = {{0, 0, -1}};
    g.uv0 = {{0.5f, 1.0f}};

    // Each component maps from -1..1 to 0..254 as (v + 1) * 127: 0 gives 127 and 1 gives 254. The
    // fourth byte encodes zero and so is also 127.
    std::vector<std::uint8_t> b = PackOne(g, 0x80 | 0x200);
    EXPECT_EQ(b, (std::vector<std::uint8_t>{127, 254, 127, 127})) << "normal as four bytes";

    // The word holds x and y in 11 signed bits each and z in the top 10. 1 becomes 1023, -1
    // becomes -1023, which is 2048 - 1023 = 0x401 in 11 bits, and 0.5 * 511 = 255.5 is cut to 255.
    g.normals = {{1, -1, 0.5f}};
    b = PackOne(g, 0x80 | 0x400);
    const std::uint32_t word = U32At(b, 0);
    EXPECT_EQ(word & 0x7FF, 1023u);
    EXPECT_EQ((word >> 11) & 0x7FF, 0x401u) << "-1023 in 11 bits";
    EXPECT_EQ(word >> 22, 255u);

    g.normals = {{0, 1, 0}};
    // The binormal is not stored, only which side it lies on. Normal (0,1,0) cross tangent (1,0,0)
    // is (0,0,-1), which matches the binormal and gives +1, byte 254. Turning the binormal round
    // gives -1, byte 0.
    b = PackOne(g, 0x180 | 0x200);
    EXPECT_EQ(b[7], 254) << "handedness +1 in the tangent's w";
    g.binormals = {{0, 0, 1}};
    b = PackOne(g, 0x180 | 0x200);
    EXPECT_EQ(b[7], 0) << "handedness -1";
    // Without a packing bit, the normal takes bytes 0 to 11, the tangent 12 to 23 and the
    // handedness is a float of its own at 24.
    b = PackOne(g, 0x180);
    ASSERT_EQ(b.size(), 28u) << "frame 3 as floats: normal, tangent and handedness";
    EXPECT_EQ(FloatAt(b, 12), 1.0f);
    EXPECT_EQ(FloatAt(b, 24), -1.0f);

    g.colours = {0xFF102030u};
    // The colour word has alpha in its top byte, but the vertex stores red, green, blue, alpha in
    // memory order, so the word cannot simply be copied.
    b = PackOne(g, 0x800);
    EXPECT_EQ(b, (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0xFF}));
    // Unlike the other streams, a missing colour is filled in, with opaque white, instead of being
    // left untouched.
    b = PackOne(g, 0x1000);
    EXPECT_EQ(U32At(b, 4), 0xFFFFFFFFu) << "the second colour stream is missing";

    // The texture coordinates shrink to two 16-bit floats in one word, with u in the low half: 0.5
    // is 0x3800 and 1.0 is 0x3C00.
    b = PackOne(g, 0x2000 | 0x20000);
    EXPECT_EQ(U32At(b, 0), 0x3C003800u) << "halves 0x3800 and 0x3C00";
    b = PackOne(g, 0x4 | 0x2000);
    EXPECT_EQ(FloatAt(b, 0), 1.0f);
    EXPECT_EQ(FloatAt(b, 8), 3.0f);
    EXPECT_EQ(FloatAt(b, 12), 0.5f);
    EXPECT_EQ(FloatAt(b, 16), 1.0f);

    // Blend data sits between positions and the frame; blend 3 leaves its fourth bytes alone.
    g.blendIndices = {7, 8, 9, 10};
    // Only the first three weights are used by the three-influence layout, and they already add up
    // to 255.
    g.blendWeights = {100, 80, 75, 0};
    // Three influences take a word of weights at 12 and a word of indices at 16. Each has one
    // spare byte, which still shows the fill.
    b = PackOne(g, 0x4 | 0x30);
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 12, b.end()), (std::vector<std::uint8_t>{100, 80, 75, 0xEE, 7, 8, 9, 0xEE}));
    // With a single influence the weight is implied, so only the index is written and the other
    // three bytes are set to 0xFF.
    b = PackOne(g, 0x10);
    EXPECT_EQ(b, (std::vector<std::uint8_t>{7, 0xFF, 0xFF, 0xFF}));
    // Two influences fit in one word: both weights first, then both indices.
    b = PackOne(g, 0x20);
    EXPECT_EQ(b, (std::vector<std::uint8_t>{100, 80, 7, 8}));

    // A stream the geometry lacks leaves its slot as it was, at its full size.
    ModelGeometry bare;
    bare.colours = {0x11223344u};
    // Position and float normal keep their 12 bytes each although the geometry has neither, so the
    // colour still lands at 24. Offsets depend on the format alone, not on which streams exist.
    b = PackOne(bare, 0x4 | 0x80 | 0x800);
    EXPECT_EQ(b.size(), 28u);
    EXPECT_EQ(b[0], 0xEE);
    EXPECT_EQ(b[12], 0xEE);
    EXPECT_EQ(U32At(b, 24), 0x11443322u);
}

TEST(ModelPacking, BlendWeightsQuantiseToBytesThatAddUpTo255) {
    Model* model = qv_modelfile_test::RenderQuad("blend", nullptr);
    // Four cases, one per vertex: three influences with a bone number above 255, none at all, one
    // at full weight, and five where only four can be stored.
    AddSkeleton(model, {{{3, 0.5f}, {1, 0.3f}, {0x102, 0.2f}}, {}, {{2, 1.0f}}, {{1, 0.2f}, {2, 0.2f}, {3, 0.2f}, {4, 0.2f}, {5, 0.2f}}});
    qv_Model_QuantiseBlendWeights(model);
    const ModelGeometry& g = *model->geometry;
    // Weights after the first are cut down to bytes, 0.3 * 255 to 76 and 0.2 * 255 to 51. The
    // first then gets what is left of 255, 255 - 76 - 51 = 128, so rounding does not change the
    // total.
    EXPECT_EQ(std::vector<std::uint8_t>(g.blendWeights.begin(), g.blendWeights.begin() + 4), (std::vector<std::uint8_t>{128, 76, 51, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(g.blendIndices.begin(), g.blendIndices.begin() + 4), (std::vector<std::uint8_t>{3, 1, 2, 0}))
        << "the low byte of each bone";
    // A vertex without influences is given full weight on index 0, which keeps the total at 255
    // for it too.
    EXPECT_EQ(std::vector<std::uint8_t>(g.blendWeights.begin() + 4, g.blendWeights.begin() + 8), (std::vector<std::uint8_t>{255, 0, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(g.blendIndices.begin() + 4, g.blendIndices.begin() + 8), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(g.blendWeights[8], 255);
    // Three times 51 leaves 255 - 153 = 102 for the first, which also takes the share of the
    // dropped fifth influence.
    EXPECT_EQ(std::vector<std::uint8_t>(g.blendWeights.begin() + 12, g.blendWeights.end()), (std::vector<std::uint8_t>{102, 51, 51, 51}))
        << "only four influences count; the first absorbs the rest";

    // Influence counts that run past the skeleton's lists read nothing beyond them.
    model->geometry->skeleton->vertexInfluenceCounts[2] = 30;
    // The lists hold nine entries in all, so a start of 100 lies past the end. The vertex is then
    // treated like one without influences.
    model->geometry->skeleton->vertexFirstInfluence[2] = 100;
    qv_Model_QuantiseBlendWeights(model);
    EXPECT_EQ(std::vector<std::uint8_t>(g.blendWeights.begin() + 8, g.blendWeights.begin() + 12), (std::vector<std::uint8_t>{255, 0, 0, 0}));
    model->Release();
}

TEST(ModelRenderBuffers, TheVertexAndIndexRangesHoldThePackedVerticesAndTheParts) {
    qv_device_test::HeadlessSystem system;
    Model* model = qv_modelfile_test::RenderQuad("quad", nullptr);
    ModelGeometry& g = *model->geometry;
    // The strip gets a base vertex to show below that the index bytes are uploaded as stored. The
    // base is not added to them.
    g.parts[0].strip.baseVertex = 1;
    g.parts[0].strip.indices = {0, 1, 2};
    // The parts carry their own copies of the format and stride, and this call brings them in line
    // with the geometry before any buffer is built.
    qv_Model_UpdateVertexFormat(g);
    EXPECT_EQ(g.parts[0].vertexFormat, g.vertexFormat);
    EXPECT_EQ(g.parts[0].vertexStride, qv_VertexFormat_GetStride(g.vertexFormat));
    ASSERT_TRUE(qv_Model_CreateVertexBuffer(model));

    ASSERT_FALSE(g.vertexBuffer.IsEmpty());
    EXPECT_EQ(g.vertexBuffer.handle.vertexFormat, g.vertexFormat);
    std::vector<std::uint8_t> expected(g.vertexStride * 4, 0);
    qv_Model_WritePackedVertices(expected.data(), g, 4);
    EXPECT_EQ(RangeBytes(g.vertexBuffer.handle), expected);
    ASSERT_FALSE(g.parts[0].listBuffer.IsEmpty());
    // Each index is a 16-bit little-endian value, so the twelve bytes are the list 0, 2, 1, 1, 2,
    // 3.
    EXPECT_EQ(RangeBytes(g.parts[0].listBuffer.handle), (std::vector<std::uint8_t>{0, 0, 2, 0, 1, 0, 1, 0, 2, 0, 3, 0}));
    EXPECT_EQ(RangeBytes(g.parts[0].stripBuffer.handle), (std::vector<std::uint8_t>{0, 0, 1, 0, 2, 0}));
    // The byte count covers everything the geometry holds on the device: four vertices, six list
    // indices and three strip indices at two bytes each.
    EXPECT_EQ(g.gpuBytes, g.vertexStride * 4 + 12 + 6);

    // A second build returns the first ranges: the pools hold only the new ones.
    ASSERT_TRUE(qv_Model_CreateVertexBuffer(model));
    // The total is the same as after the first build, so the replaced ranges were subtracted and
    // not just dropped.
    EXPECT_EQ(g.gpuBytes, g.vertexStride * 4 + 12 + 6);
    qv_Model_FreeRenderBuffers(&g);
    EXPECT_TRUE(g.vertexBuffer.IsEmpty());
    EXPECT_TRUE(g.parts[0].listBuffer.IsEmpty());
    EXPECT_EQ(g.gpuBytes, 0u);
    {
        // The pool's blocks may be read only under its lock. An empty list after a single free
        // shows that the first build's range had gone back too.
        qvLockGuard<qvMutex> guard(system.Device()->GetVertexPool().lock);
        EXPECT_TRUE(system.Device()->GetVertexPool().blocks.empty());
    }

    // Rebuilt, then released with the model: the ranges go back with the geometry.
    ASSERT_TRUE(qv_Model_CreateVertexBuffer(model));
    // The last reference goes while the device still exists, because freeing the geometry returns
    // its ranges to that device's pools.
    model->Release();
    qvLockGuard<qvMutex> guard(system.Device()->GetIndexPool().lock);
    EXPECT_TRUE(system.Device()->GetIndexPool().blocks.empty());
}

TEST(ModelRenderBuffers, WithoutAReadyDeviceNothingIsMade) {
    Model* model = qv_modelfile_test::RenderQuad("quad", nullptr);
    EXPECT_FALSE(qv_Model_CreateVertexBuffer(model));
    // Having no device is not an error for this function: it returns 0, the same as on success.
    // Callers who need the buffer have to look at the range.
    EXPECT_EQ(qv_Model_CreateRenderBuffers(model), 0);
    EXPECT_TRUE(model->geometry->vertexBuffer.IsEmpty());
    {
        QV::GraphicSystem::Get();  // a graphics system whose display never opened
        EXPECT_FALSE(qv_Model_CreateVertexBuffer(model));
        // The system was created by the Get call above, so it is torn down here to leave later
        // tests without one.
        QV::GraphicSystem::Destroy();
    }
    EXPECT_EQ(model->geometry->gpuBytes, 0u);
    model->Release();
}

TEST(ModelRenderBuffers, CreateRenderBuffersGrowsTheVertexRangeOnlyWhenTooSmall) {
    qv_device_test::HeadlessSystem system;
    Model* model = qv_modelfile_test::RenderQuad("grow", nullptr);
    ModelGeometry& g = *model->geometry;
    EXPECT_EQ(qv_Model_CreateRenderBuffers(model), 0);
    // A copy of the handle, kept to compare with the one after the refill.
    const QV::Graphics::PooledVertexBuffer first = g.vertexBuffer.handle;
    ASSERT_FALSE(first.IsEmpty());
    g.positions[0] = {9, 9, 9};
    EXPECT_EQ(qv_Model_CreateRenderBuffers(model), 0);
    EXPECT_EQ(g.vertexBuffer.handle.offset, first.offset) << "the range was large enough: refilled in place";
    EXPECT_EQ(FloatAt(RangeBytes(g.vertexBuffer.handle), 0), 9.0f);
    // The colour count sits in these two bits, so setting both asks for three colours. The longer
    // stride makes four vertices outgrow the present range, which forces a new one.
    g.vertexFormat |= 0x1800;  // three colours: a longer stride
    EXPECT_EQ(qv_Model_CreateRenderBuffers(model), 0);
    EXPECT_EQ(g.vertexBuffer.Bytes(), qv_VertexFormat_GetStride(g.vertexFormat) * 4);
    // The old range was taken off the total when it was replaced. No index bytes appear, since
    // this function fills only the vertex range, unlike qv_Model_CreateVertexBuffer.
    EXPECT_EQ(g.gpuBytes, g.vertexBuffer.Bytes());
    model->Release();
}

TEST(ModelIndexLists, StripsBecomeRebasedListsAndOversizedPartsAreRefused) {
    qv_device_test::HeadlessSystem system;
    qv_test::LogCapture log;
    Model* model = qv_modelfile_test::RenderQuad("lists", nullptr);
    ModelGeometry& g = *model->geometry;
    // More vertices than a 16-bit index can address, so that part 1 below can span too many of
    // them.
    g.positions.resize(70010);
    g.parts.resize(3);
    // The strip covers vertices 10 to 14 and the list 15 to 17. Merged into one list they need a
    // common base, and that is the lower of the two.
    g.parts[0].strip.baseVertex = 10;
    g.parts[0].strip.indices = {0, 1, 2, 3, 3, 4};
    g.parts[0].list.baseVertex = 15;
    g.parts[0].list.indices = {0, 1, 2};
    g.parts[1].strip.baseVertex = 0;
    g.parts[1].strip.indices = {0, 1, 2};
    // The strip starts at vertex 0 and the list ends at 70002, a span of 70003 that no single base
    // vertex can bring within 16 bits.
    g.parts[1].list.baseVertex = 70000;
    g.parts[1].list.indices = {0, 1, 2};
    g.parts[2].list.baseVertex = 3;
    g.parts[2].list.indices = {0, 1, 2};

    g_progressBegin = g_progressSteps = 0;
    qv_Progress_ResetState();
    // The previous callbacks are kept and put back right after the build, before any check can end
    // the test.
    const auto previousBegin = qv_Progress_SetBeginCallback([](std::uint32_t steps) { g_progressBegin = static_cast<int>(steps); });
    const auto previousStep = qv_Progress_SetStepCallback([](float) { ++g_progressSteps; });
    qv_Model_BuildIndexLists(model);
    qv_Progress_SetBeginCallback(previousBegin);
    qv_Progress_SetStepCallback(previousStep);

    // The announced total is two steps for each of the three parts, although a part without a
    // strip reports only one.
    EXPECT_EQ(g_progressBegin, 6);
    EXPECT_EQ(g_progressSteps, 5) << "two steps per part with a strip, one for the part without";
    // Strip triangles (10,11,12) and (11,13,12), degenerates dropped, then the list, from vertex 10.
    EXPECT_TRUE(g.parts[0].strip.indices.empty());
    // The second strip triangle has its last two vertices swapped to keep the winding: 1, 2, 3
    // becomes 1, 3, 2. The two triangles that repeat vertex 3 are dropped. List index 0 with base
    // 15 becomes 5 against base 10.
    EXPECT_EQ(g.parts[0].list.indices, (std::vector<std::uint16_t>{0, 1, 2, 1, 3, 2, 5, 6, 7}));
    EXPECT_EQ(g.parts[0].list.baseVertex, 10u);
    // Vertices 10 to 17 inclusive.
    EXPECT_EQ(g.parts[0].list.vertexSpan, 8u);
    EXPECT_TRUE(g.parts[1].list.indices.empty()) << "its vertices span more than 16-bit indices reach";
    EXPECT_TRUE(g.parts[1].listBuffer.IsEmpty());
    EXPECT_EQ(qv_test::LogCapture::Count("Model 'lists': part 1 spans 70003 vertices"), 1);
    EXPECT_EQ(g.parts[2].list.indices, (std::vector<std::uint16_t>{0, 1, 2})) << "a part without a strip stays as it is";
    ASSERT_FALSE(g.parts[0].listBuffer.IsEmpty());
    EXPECT_EQ(RangeBytes(g.parts[0].listBuffer.handle).size(), 18u);
    model->Release();
}

TEST(ModelRenderBuffers, CallersRebuildThroughTheRenderHooks) {
    qv_device_test::HeadlessSystem system;
    InstalledHooks hooks;

    // Model files: a model read with a ready device has its vertex range.
    qv_modelfile_test::KnownMaterials known({"Steel"});
    Model* source = qv_modelfile_test::RenderQuad("quad", known.Get("Steel"));
    std::vector<std::uint8_t> image;
    // The image is written to memory and the source released, so the buffers checked below can
    // only come from the read.
    qv_Model_Write(source, image, false, true);
    source->Release();
    Model* read = qv_Model_ReadFromMemory("quad.MDL", image.data(), image.size(), 0, nullptr);
    ASSERT_NE(read, nullptr);
    ASSERT_FALSE(read->geometry->vertexBuffer.IsEmpty());
    EXPECT_EQ(read->geometry->vertexBuffer.Bytes(), read->geometry->vertexStride * 4);
    EXPECT_FALSE(read->geometry->parts[0].listBuffer.IsEmpty());

    // Committed mesh edits rebuild the buffers with the installed builder.
    read->geometry->positions[1] = {4, 5, 6};
    // An edit has two steps: marking the model as changed, then committing it. The rebuild happens
    // in the commit, which also clears the busy flag.
    ASSERT_EQ(qv_Model_MarkChanged(read, 0), 0);
    EXPECT_EQ(qv_Model_Commit(read, 1), 0);
    EXPECT_EQ(read->geometry->flags & QV::kModelGeometry_Busy, 0u);
    // One stride into the range is vertex 1, and its first float is the x that was edited.
    EXPECT_EQ(FloatAt(RangeBytes(read->geometry->vertexBuffer.handle), read->geometry->vertexStride), 4.0f);
    read->Release();

    // A skinned mesh: refreshing gives it blend data, and a body-part box rebuilds a mesh marked changed.
    Model* skinned = qv_modelfile_test::RenderQuad("skinned", nullptr);
    AddSkeleton(skinned, {{{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}});
    // Called through the hook table, the way the model code reaches it, so this also checks that
    // the installation filled the entry.
    qv_Model_GetRenderHooks().refreshRenderData(skinned);
    ModelGeometry& g = *skinned->geometry;
    EXPECT_EQ(qv_VertexFormat_Blend(g.vertexFormat), 4u);
    EXPECT_EQ(g.flags & QV::kModelGeometry_Busy, 0u);
    ASSERT_EQ(g.vertexBuffer.Bytes(), qv_VertexFormat_GetStride(g.vertexFormat) * 4);
    // The position takes the first 12 bytes. A single influence of full weight quantises to 255.
    EXPECT_EQ(RangeBytes(g.vertexBuffer.handle)[12], 255) << "the first weight byte after the position";

    g.positions[2] = {0, 7, 0};
    // The flag is set by hand in place of a proper edit. The box query then has to rebuild the
    // mesh before it returns, and leave the flag cleared.
    g.flags |= QV::kModelGeometry_Busy;
    const int bones[] = {0};
    qvBox box;
    qv_Skeleton_GetBonesBox(&box, skinned, 1, bones, 0.5f);
    EXPECT_EQ(box.max.y, 7.0f);
    EXPECT_EQ(g.flags & QV::kModelGeometry_Busy, 0u);
    // Two strides in is vertex 2, and four bytes further is its y.
    EXPECT_EQ(FloatAt(RangeBytes(g.vertexBuffer.handle), 2 * g.vertexStride + 4), 7.0f) << "the rebuilt buffer";
    skinned->Release();
}

TEST(ModelRenderBuffers, SoftwareSkinningRewritesTheStreamsFromTheBindPoseAndRebuilds) {
    qv_device_test::HeadlessSystem system;
    InstalledHooks hooks;
    Model* model = qv_modelfile_test::RenderQuad("soft", nullptr);
    // The vertices differ on purpose: two at full weight, one at half weight and one without
    // influences, so that positions and normals can be seen to take their weights from different
    // places.
    AddSkeleton(model, {{{0, 1.0f}}, {{0, 1.0f}}, {{0, 0.5f}}, {}});
    model->geometry->skeleton->slotsPerVertex = 1;
    qv_Model_RefreshRenderData(model);
    ModelGeometry& g = *model->geometry;
    ASSERT_FALSE(g.vertexBuffer.IsEmpty());

    // A quarter turn about Z, then up by 2: (1, 0, 0) goes to (0, 3, 0), normals (0, 1, 0) to (-1, 0, 0).
    const qvBonePose pose[1] = {{{0, 0, 0.70710677f, 0.70710677f}, {0, 2, 0}}};
    // The same pose is applied twice. If the second pass started from the result of the first,
    // vertex 1 would turn and rise again, away from (0, 3, 0).
    for (int pass = 0; pass < 2; ++pass) {
        qv_Skeleton_SkinMesh(model, pose, 1);
        EXPECT_NEAR(g.positions[1].x, 0.0f, 1e-6f) << "pass " << pass << ": from the bind pose, never compounded";
        EXPECT_NEAR(g.positions[1].y, 3.0f, 1e-6f);
        EXPECT_NEAR(g.normals[1].x, -1.0f, 1e-6f);
        // Vertex 2 has only 0.5 of influence, but quantising gives its first weight byte the whole
        // 255, so the position moves fully.
        EXPECT_NEAR(g.positions[2].y, 2.0f, 1e-6f) << "positions follow the blend bytes, which add up to 255";
        // The normal is blended with the raw 0.5 and comes out half as long, which is why it has
        // to be brought back to unit length.
        EXPECT_NEAR(g.normals[2].x, -1.0f, 1e-6f) << "normals follow the half-weight influence, renormalised";
        EXPECT_EQ(g.normals[3].x, 1.0f) << "no influences: the fallback normal";
        EXPECT_EQ(g.flags & QV::kModelGeometry_Busy, 0u);
    }
    EXPECT_NEAR(FloatAt(RangeBytes(g.vertexBuffer.handle), g.vertexStride + 4), 3.0f, 1e-6f) << "the rebuilt buffer";
    // The bind pose lives in the skeleton and is not overwritten by skinning. That is what lets
    // every pass start from the same positions.
    EXPECT_EQ(g.skeleton->bindPositions[1].x, 1.0f);

    const int before = static_cast<int>(g.positions[1].y);
    // The skeleton has one bone and the pose offers none, so the call returns without touching the
    // streams.
    qv_Skeleton_SkinMesh(model, pose, 0);  // a pose too short for the skeleton changes nothing
    EXPECT_EQ(static_cast<int>(g.positions[1].y), before);
    model->Release();
}

TEST(ModelRenderBuffers, VertexComponentsChangeOnlyWhenACountChanges) {
    Model* model = qv_modelfile_test::RenderQuad("components", nullptr);
    ModelGeometry& g = *model->geometry;
    const std::uint32_t before = g.vertexFormat;
    // The argument is the number of blend influences, and -1 asks for the default format. The
    // return value says whether anything changed, so a caller can skip a rebuild on false.
    EXPECT_FALSE(qv_Model_SetVertexComponents(model, 0)) << "no blend data is already the count";
    EXPECT_TRUE(g.blendIndices.empty()) << "and nothing was allocated";
    EXPECT_FALSE(qv_Model_SetVertexComponents(model, -1)) << "the default word is already there";

    EXPECT_TRUE(qv_Model_SetVertexComponents(model, 3));
    EXPECT_EQ(qv_VertexFormat_Blend(g.vertexFormat), 3u);
    // Three influences still take four bytes per vertex in each stream, so four vertices need 16.
    EXPECT_EQ(g.blendIndices.size(), 16u);
    EXPECT_EQ(g.blendWeights.size(), 16u);
    EXPECT_EQ(g.vertexStride, qv_VertexFormat_GetStride(g.vertexFormat));
    // The change reaches the parts as well, so their formats stay equal to the geometry's.
    EXPECT_EQ(g.parts[0].vertexFormat, g.vertexFormat);
    // Going back to the default restores the exact word that the model started with.
    EXPECT_TRUE(qv_Model_SetVertexComponents(model, -1));
    EXPECT_EQ(g.vertexFormat, before);
    EXPECT_FALSE(qv_Model_SetVertexComponents(nullptr, 1));
    model->Release();
}

TEST(ModelRenderBuffers, TheDeferredWorkCreatesQueuedVertexBuffers) {
    qv_device_test::HeadlessSystem system;
    // Makes the current thread the one that pending work belongs to. The call near the end passes
    // an empty thread id, so that no later test inherits this binding.
    qv_PendingWork_Reset(std::this_thread::get_id());
    qv_ModelRenderBuffers_InstallDeferredCreator();
    Model* model = qv_modelfile_test::RenderQuad("queued", nullptr);
    // Queueing only records the request, which is why the range is still empty on the next line.
    // The model has to stay alive until the work is processed.
    ASSERT_TRUE(qv_Graphics_QueueVertexBufferCreation(model));
    EXPECT_TRUE(model->geometry->vertexBuffer.IsEmpty());
    qv_Graphics_ProcessPendingWork();
    EXPECT_FALSE(model->geometry->vertexBuffer.IsEmpty());
    qv_PendingWork_Reset(std::thread::id());
    model->Release();
}

namespace qv_triangles_test {

TEST(ModelTriangles, RecordsRoundTripAndBadCountsOrIndicesChangeNothing) {
    // The material is on the stack, so both models that refer to it are released before the test
    // ends.
    QV::Material paint("paint");
    QV::Model* model = qv_modelfile_test::RenderQuad("quad", &paint);
    std::string bytes;
    qv_Model_WriteTriangles(model, bytes);
    // The stream is a four-byte face count followed by fixed-size records.
    ASSERT_EQ(bytes.size(), 4u + 2 * kQvTriangleRecordBytes);
    QV::Model* copy = qv_modelfile_test::RenderQuad("copy", &paint);
    // With the faces emptied first, the two found after the read must have come from the records.
    copy->geometry->faces.clear();
    QV::ByteCursor cursor(bytes.data(), bytes.size());
    ASSERT_TRUE(qv_Model_ReadTriangles(copy, cursor));
    EXPECT_EQ(cursor.Left(), 0u);
    ASSERT_EQ(copy->geometry->FaceCount(), 2u);
    EXPECT_EQ(copy->geometry->faces[0].vertices[1], 2u);
    EXPECT_EQ(copy->geometry->faces[0].flags, 0x20);
    // A count past the data, and a vertex the geometry lacks.
    std::string cut = bytes.substr(0, bytes.size() - 1);
    // Just one byte is missing, so the count of two no longer fits the data and the read is
    // refused, even though the first record is complete.
    QV::ByteCursor cutCursor(cut.data(), cut.size());
    EXPECT_FALSE(qv_Model_ReadTriangles(copy, cutCursor));
    std::string far = bytes;
    // Byte 4 is the first after the count and belongs to the first vertex number of the first
    // face. It turns 0 into 9, and the quad has only four vertices.
    far[4] = 9;
    QV::ByteCursor farCursor(far.data(), far.size());
    EXPECT_FALSE(qv_Model_ReadTriangles(copy, farCursor));
    // Both refusals come before the model is altered, so the faces of the earlier good read are
    // still there, including the first vertex number that the bad data would have replaced.
    EXPECT_EQ(copy->geometry->FaceCount(), 2u);
    EXPECT_EQ(copy->geometry->faces[0].vertices[0], 0u) << "a refused read changes nothing";
    copy->Release();
    model->Release();
}

}  // namespace qv_triangles_test
