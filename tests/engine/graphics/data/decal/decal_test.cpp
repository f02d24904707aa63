// Decals: the array models, the model record, the pools, projection onto models and trails.
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/graphics/data/decal/qv_ArrayModels.h"
#include "engine/graphics/data/decal/qv_DecalPools.h"
#include "engine/graphics/data/decal/qv_DecalQuery.h"
#include "engine/graphics/data/decal/qv_ModelRecord.h"
#include "engine/graphics/data/decal/qv_TrailDecal.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/core/qv_VehicleStateLock.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/replay/replay_TestSupport.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "tests/engine/graphics/data/decal/decal_TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// Triangle and quad array models: placeholder geometry and counts, quads drawn whole, strip pieces, random
// tiles, copies and the refresh after edits.
namespace qv_decal_test {
namespace {

// Array models on their own, without pools or replay. The tests read the vertex streams directly,
// so they depend on how elements map to vertices: three to a triangle, four to a quad, in the
// order of the elements.
class ArrayModels : public ::testing::Test {
protected:
    // A member, so the hooks exist before a test's models are made and outlive the models held in
    // the test body.
    RenderHooks hooks;
};

// A fresh array has all its vertices, but capacity, usedCount and the index count are separate
// numbers. For 100 triangles they are 100, 0 and 0; setting the count to 7 moves the last two to 7
// and 21 and leaves 100 - 7 = 93 free.
TEST_F(ArrayModels, InitialiseLaysOutPlaceholdersAndCounts) {
    auto triangles = NewArray<qvTriArrayModel>(100);
    ASSERT_NE(triangles->geometry, nullptr);
    EXPECT_STREQ(triangles->name, "qvTriArrayModel - qvDecal");
    EXPECT_EQ(triangles->geometry->VertexCount(), 300u);
    EXPECT_EQ(triangles->geometry->FaceCount(), 100u);
    EXPECT_EQ(triangles->geometry->parts.size(), 1u) << "one part draws all of it";
    EXPECT_EQ(triangles->capacity, 100);
    EXPECT_EQ(triangles->usedCount, 0);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(triangles.get()), 0u);
    EXPECT_EQ(triangles->GetFreeTriangles(), 100);
    triangles->SetTriangleCount(7);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(triangles.get()), 21u);
    EXPECT_EQ(triangles->GetTriangleCount(), 7);
    EXPECT_EQ(triangles->GetFreeTriangles(), 93);
    EXPECT_EQ(triangles->usedCount, 7);
    // Render vertex i is element vertex i.
    EXPECT_EQ(PositionOf(triangles.get(), 3 * 5 + 1).x, 11.0f);
    // Triangle 5 starts at vertex 15, so this is its third corner. Its second corner above has x =
    // 2 x 5 + 1 = 11.
    EXPECT_EQ(PositionOf(triangles.get(), 3 * 5 + 2).y, 1.0f);

    auto quads = NewArray<qvQuadArrayModel>(50);
    ASSERT_NE(quads->geometry, nullptr);
    EXPECT_STREQ(quads->name, "qvQuadArrayModel - qvDecal");
    EXPECT_EQ(quads->geometry->VertexCount(), 200u);
    EXPECT_EQ(quads->geometry->FaceCount(), 100u);
    // The two kinds differ here: a fresh triangle array has index count 0 and a quad array 3,
    // though usedCount is 0 in both. Code that asks whether a quad array is empty must look at
    // usedCount.
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(quads.get()), 3u) << "a fresh quad array draws one placeholder triangle";
    EXPECT_EQ(quads->GetFaceCount(), 0) << "usedCount x 2";
    for (int v = 0; v < 200; ++v) EXPECT_EQ(PositionOf(quads.get(), v).z, 9999.0f) << v;
    // Quad 3 owns vertices 12 to 15. Its third corner, vertex 14, has x = 2 x 3 + 1 = 7.
    EXPECT_EQ(PositionOf(quads.get(), 4 * 3 + 2).x, 7.0f) << "quad 3's third corner at (2q + 1, 1)";
    EXPECT_EQ(PositionOf(quads.get(), 4 * 3 + 2).y, 1.0f);
    EXPECT_TRUE(DrawsWhole(quads.get(), 3, {0, 0, 1})) << "the placeholders are laid round their outline";
    EXPECT_EQ(UVOf(quads.get(), 4 * 3 + 3).x, 0.0f) << "texture coordinates round the outline too";
    EXPECT_EQ(UVOf(quads.get(), 4 * 3 + 3).y, 1.0f);
}

// A refused count must leave the model without geometry and with error 30. The largest count one
// part holds is kArrayModelMaxQuads, so the table tries one more than that.
TEST_F(ArrayModels, InitialiseRefusesCountsItCannotHold) {
    const struct {
        const char* what;
        int count;
    } cases[] = {{"none", 0}, {"negative", -4}, {"more than one part holds", kArrayModelMaxQuads + 1}};
    for (const auto& c : cases) {
        Held<qvQuadArrayModel> model(new qvQuadArrayModel());
        // Cleared for each case, otherwise the 30 left by the case before would satisfy the check.
        qv_Error_Set(0);
        EXPECT_FALSE(model->Initialise(c.count, nullptr)) << c.what;
        EXPECT_EQ(qv_LastError(), 30) << c.what;
        EXPECT_EQ(model->geometry, nullptr) << c.what;
    }
    // A second Initialise fails even with the same count, so a model cannot be resized through it.
    auto twice = NewArray<qvTriArrayModel>(4);
    EXPECT_FALSE(twice->Initialise(4, nullptr)) << "an initialised model keeps its geometry";
    EXPECT_EQ(twice->capacity, 4);
}

// Adding returns the index of the new element, or -1 when the model is full. The three ways of
// writing a quad fill a model of capacity 3, then both adding calls are refused.
TEST_F(ArrayModels, WrittenQuadsDrawWholeAndFullModelsRefuse) {
    auto quads = NewArray<qvQuadArrayModel>(3);
    const qvV3 up = {0, 1, 0};
    // Takes a centre and two half-axes, here 0.5 along X and 0.5 along -Z, which makes a quad of 1
    // x 1.
    EXPECT_EQ(quads->AddQuadAround({1, 0, 1}, {0.5f, 0, 0}, {0, 0, -0.5f}, up), 0);
    // The corners go round the outline, as DrawsWhole expects, and not in zigzag order.
    EXPECT_EQ(quads->AddQuad({0, 0, 0}, {0, 0, -2}, {3, 0, -2}, {3, 0, 0}, up), 1);
    EXPECT_EQ(quads->usedCount, 2);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(quads.get()), 12u);
    EXPECT_EQ(quads->GetFaceCount(), 4);
    // Writing piece 2 by index also raises usedCount to 3, which is what fills the model for the
    // refusals below.
    quads->SetSegment(2, {0, 0, 0}, {0, 0, 4}, up, up, 0.5f);
    for (int q = 0; q < 3; ++q) EXPECT_TRUE(DrawsWhole(quads.get(), q, up)) << "quad " << q;
    EXPECT_EQ(quads->geometry->normals[5].y, 1.0f);

    // A copy of the stream, so that a refused call which still wrote a vertex would show up in the
    // comparison.
    const std::vector<qvV3> before = quads->geometry->positions;
    EXPECT_EQ(quads->AddQuadAround({5, 0, 5}, {1, 0, 0}, {0, 0, 1}, up), -1) << "full";
    EXPECT_EQ(quads->AddQuad({5, 0, 5}, {6, 0, 5}, {6, 0, 6}, {5, 0, 6}, up), -1);
    EXPECT_EQ(quads->usedCount, 3);
    EXPECT_EQ(std::memcmp(quads->geometry->positions.data(), before.data(), before.size() * sizeof(qvV3)), 0) << "nothing changed";

    auto triangles = NewArray<qvTriArrayModel>(1);
    const qvV3 corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    // Four floats per corner: the first pair goes to the first texture set, the second pair to
    // uv1.
    const float uvs[3][4] = {{0, 0, 5, 5}, {1, 0, 5, 5}, {0, 1, 5, 5}};
    EXPECT_EQ(triangles->AppendTriangle(corners, uvs), 0);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(triangles.get()), 3u);
    EXPECT_EQ(UVOf(triangles.get(), 2).y, 1.0f);
    EXPECT_EQ(triangles->geometry->uv1[1].x, 5.0f);
    EXPECT_EQ(triangles->AppendTriangle(corners, uvs), -1) << "a full triangle array refuses";
    EXPECT_EQ(triangles->usedCount, 1);
}

// A piece is a quad whose vertices 0 and 1 form the near edge and 3 and 2 the far edge; 0 and 3
// lie on one side, 1 and 2 on the other. The steps build on one another, so usedCount and the
// bounds carry over from step to step.
TEST_F(ArrayModels, StripPieces) {
    auto quads = NewArray<qvQuadArrayModel>(4);
    // Along the normal: no side direction, so (1, 0, 0).
    quads->SetSegment(0, {0, 0, 0}, {0, 2, 0}, {0, 1, 0}, {0, 1, 0}, 0.5f);
    // Half-width 0.5 along the fallback direction (1, 0, 0) puts the two sides at x = 0.5 and
    // -0.5.
    EXPECT_EQ(PositionOf(quads.get(), 0).x, 0.5f);
    EXPECT_EQ(PositionOf(quads.get(), 1).x, -0.5f);
    EXPECT_EQ(PositionOf(quads.get(), 3).x, 0.5f);
    EXPECT_EQ(PositionOf(quads.get(), 2).x, -0.5f);
    // SetSegment gives the model this fixed radius, while SetSegmentRecorded below works the
    // sphere out from the pieces.
    EXPECT_EQ(quads->boundRadius, 50.0f);

    const qvV3 up = {0, 1, 0};
    QV::Lump owner("owner");
    // The first colour goes to the near edge, the second to the far edge. The flag after the
    // half-width asks for a join to the piece before, which piece 0 does not have.
    quads->SetSegmentRecorded(0, {0, 0, 0}, {0, 0, 2}, up, up, 0xFF112233u, 0x00445566u, 0.5f, false, nullptr, &owner);
    EXPECT_EQ(quads->usedCount, 1);
    EXPECT_EQ(quads->geometry->colours[1], 0xFF112233u);
    EXPECT_EQ(quads->geometry->colours[3], 0x00445566u);
    // Piece 0 starts the bounds afresh, which drops the radius of 50 set above. The sphere sits at
    // the piece's end with radius 1.41 x 0.5 = 0.705, so the box ends at z = 2.705.
    EXPECT_EQ(quads->boundCentre.z, 2.0f) << "the first piece's bounds are its end sphere";
    EXPECT_NEAR(quads->boundRadius, 1.41f * 0.5f, 1e-6f);
    EXPECT_NEAR(quads->boundMax.z, 2.0f + 0.705f, 1e-6f);

    // A later piece, joined: it starts on the previous piece's far edge, and the sphere grows to enclose it.
    QV::Model* model = quads.get();
    model->geometry->positions[3] = {0.25f, 0, 2};  // moved, so that the join is seen to read the live corner
    // The start point (9, 9, 9) is far off on purpose: a joined piece must ignore it and take its
    // near edge from the quad before.
    quads->SetSegmentRecorded(1, {9, 9, 9}, {0, 0, 6}, up, up, 0xFFFFFFFFu, 0xFFFFFFFFu, 0.5f, true, nullptr, &owner);
    EXPECT_EQ(PositionOf(model, 4).x, 0.25f) << "vertex 0 takes the previous quad's vertex 3";
    EXPECT_EQ(PositionOf(model, 5).x, PositionOf(model, 2).x) << "vertex 1 takes its vertex 2";
    EXPECT_EQ(quads->usedCount, 2);
    // Spheres of this radius at z = 2 and z = 6 need a common radius of at least (4 + 2 x 0.705) /
    // 2 = 2.705. The checks allow a larger one.
    const float r = 1.41f * 0.5f;
    EXPECT_GE(quads->boundRadius + 1e-5f, qv_V3_Distance(quads->boundCentre, {0, 0, 6}) + r) << "encloses the new end sphere";
    EXPECT_GE(quads->boundRadius + 1e-5f, qv_V3_Distance(quads->boundCentre, {0, 0, 2}) + r) << "and still the first";

    // Rewriting a piece below usedCount leaves the counts.
    quads->SetSegmentRecorded(0, {0, 0, 0}, {0, 0, 1}, up, up, 0, 0, 0.5f, false, nullptr, &owner);
    // Counts grow only when a piece is written at or past usedCount; two pieces give 2 x 6 = 12
    // indices.
    EXPECT_EQ(quads->usedCount, 2);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(model), 12u);
    EXPECT_TRUE(DrawsWhole(model, 0, up));

    // With a tile record each vertex takes its texture pairs.
    const qvTextureTile tile = {{{0, 0.5f, 7, 7}, {1, 0.5f, 7, 7}, {1, 0.625f, 7, 7}, {0, 0.625f, 7, 7}}};
    // Piece 2 owns vertices 8 to 11. Its corner 2, vertex 10, takes the tile's third entry: v =
    // 0.625 and 7 in the second set.
    quads->SetSegmentRecorded(2, {0, 0, 6}, {0, 0, 7}, up, up, 0, 0, 0.5f, true, &tile, &owner);
    EXPECT_EQ(UVOf(model, 8 + 2).y, 0.625f);
    EXPECT_EQ(quads->geometry->uv1[8 + 2].x, 7.0f);
    // Recolours the far edge alone, vertices 10 and 11; vertex 9 on the near edge keeps its 0.
    quads->SetEndColour(2, 0x80000000u);
    EXPECT_EQ(quads->geometry->colours[10], 0x80000000u);
    EXPECT_EQ(quads->geometry->colours[11], 0x80000000u);
    EXPECT_EQ(quads->geometry->colours[9], 0u);

    // A piece ending on the sphere's centre with a wider end sphere: the sphere grows round it.
    const qvV3 centre = quads->boundCentre;
    // Start, end and sphere centre coincide, so there is no direction in which to shift the
    // centre. It stays, and the radius becomes 1.41 x 40 = 56.4.
    quads->SetSegmentRecorded(3, centre, centre, up, up, 0, 0, 40.0f, false, nullptr, &owner);
    EXPECT_EQ(quads->boundCentre.z, centre.z);
    EXPECT_NEAR(quads->boundRadius, 1.41f * 40.0f, 1e-3f);

    quads->SetSegment(7, {0, 0, 0}, {1, 0, 0}, up, up, 1.0f);  // outside the model: nothing
    // Piece 3 filled the model, and the call for piece 7 changed nothing.
    EXPECT_EQ(quads->usedCount, 4);
}

// Tiles are numbered along the rows, and the last two arguments give the first tile and how many
// to choose from. A 4 x 4 atlas has tiles 0.25 wide and high.
TEST_F(ArrayModels, RandomTilesComeFromTheAtlas) {
    auto quads = NewArray<qvQuadArrayModel>(50);
    quads->AssignRandomTiles(4, 4, 0, 16);
    std::set<std::pair<float, float>> seen;
    for (int q = 0; q < 50; ++q) {
        // Corners 0 and 2 lie opposite each other, so their difference is the size of the tile.
        const qvV2 a = UVOf(quads.get(), 4 * q), c = UVOf(quads.get(), 4 * q + 2);
        EXPECT_EQ(c.x - a.x, 0.25f) << q;
        EXPECT_EQ(c.y - a.y, 0.25f) << q;
        EXPECT_EQ(UVOf(quads.get(), 4 * q + 1).x, c.x) << "round the outline";
        EXPECT_EQ(UVOf(quads.get(), 4 * q + 3).y, c.y);
        // The corner must lie on a multiple of 0.25; times 4 that is a whole number, and quarters
        // are exact in binary, so no tolerance is needed.
        EXPECT_EQ(std::fmod(a.x * 4.0f, 1.0f), 0.0f) << "a whole tile of the 4 x 4 atlas";
        EXPECT_EQ(quads->geometry->uv1[static_cast<std::size_t>(4 * q)].x, 0.0f) << "a zero second set";
        seen.insert({a.x, a.y});
    }
    // The bound is far below the 16 possible tiles, so the check does not hang on one particular
    // sequence of draws.
    EXPECT_GT(seen.size(), 4u) << "the tiles are drawn at random";

    // One tile: that tile everywhere, and the generator does not move.
    const std::uint32_t state = qv_Random_Current->state;
    // Tile 6 is 1 x 4 + 2, so row 1 and column 2, with its corner at (0.5, 0.25).
    quads->AssignRandomTiles(4, 4, 6, 1);
    EXPECT_EQ(qv_Random_Current->state, state);
    for (int q = 0; q < 50; ++q) {
        EXPECT_EQ(UVOf(quads.get(), 4 * q).x, 0.5f) << "tile 6: column 2";
        EXPECT_EQ(UVOf(quads.get(), 4 * q).y, 0.25f) << "row 1";
    }
    // Tiles 10 to 16 would run one past the last tile, 15, so the whole call is refused and tile 6
    // stays.
    quads->AssignRandomTiles(4, 4, 10, 7);  // past the atlas: nothing
    EXPECT_EQ(UVOf(quads.get(), 0).x, 0.5f);
}

// A clone must carry the source's class, counts, bounds and edited vertices while owning separate
// geometry, app data, packed vertices and replay handle. The source is edited first, so a clone
// rebuilt from the placeholders would fail.
TEST_F(ArrayModels, ClonesShareNothingAndKeepTheEdits) {
    auto source = NewArray<qvQuadArrayModel>(5);
    source->AddQuad({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, -1, 0});
    // Set by hand to a value that the quad does not give, so finding 7 in the clone shows that it
    // was copied.
    source->boundRadius = 7.0f;
    const std::size_t bytes = static_cast<std::size_t>(source->geometry->vertexStride) * source->geometry->VertexCount();
    ASSERT_GT(bytes, 0u);
    // Allocated by the test but handed to the model, so it comes from the engine's allocator. The
    // fill pattern below lets the copy be compared byte for byte.
    source->pendingVertices = static_cast<std::uint8_t*>(qv_Mem_Alloc(bytes, 0));
    std::memset(source->pendingVertices, 0x5A, bytes);

    Held<QV::Model> copy(qv_Model_Clone(source.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    auto* quads = dynamic_cast<qvQuadArrayModel*>(copy.get());
    ASSERT_NE(quads, nullptr) << "a clone is of the same class";
    EXPECT_STREQ(copy->name, "qvQuadArrayModel - qvDecal");
    EXPECT_EQ(quads->capacity, 5);
    EXPECT_EQ(quads->usedCount, 1);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(copy.get()), 6u);
    EXPECT_EQ(copy->boundRadius, 7.0f);
    EXPECT_EQ(PositionOf(copy.get(), 2).x, 1.0f) << "the edited streams are copied";
    EXPECT_NE(copy->geometry, source->geometry);
    EXPECT_NE(copy->appData, source->appData);
    ASSERT_NE(copy->pendingVertices, nullptr);
    EXPECT_NE(copy->pendingVertices, source->pendingVertices) << "its own packed vertices";
    EXPECT_EQ(std::memcmp(copy->pendingVertices, source->pendingVertices, bytes), 0);
    // Replay records name a model by its handle. With a shared handle, an edit recorded on one
    // model could be played on the other.
    EXPECT_NE(static_cast<ModelRecord*>(quads)->RecordHandle(), static_cast<ModelRecord*>(source.get())->RecordHandle());
    quads->AddQuad({5, 5, 5}, {6, 5, 5}, {6, 5, 6}, {5, 5, 6}, {0, 1, 0});
    EXPECT_EQ(source->usedCount, 1) << "editing the clone leaves the source";
    // The clone's second quad went to its vertices 4 to 7; the source still has its placeholder
    // depth there.
    EXPECT_EQ(PositionOf(source.get(), 4).z, 9999.0f);

    auto triangles = NewArray<qvTriArrayModel>(5);
    // No triangle is written, only the count set, so the 2 x 3 = 6 indices in the copy follow from
    // the count.
    triangles->SetTriangleCount(2);
    Held<QV::Model> triangleCopy(qv_Model_Clone(triangles.get(), nullptr));
    ASSERT_NE(dynamic_cast<qvTriArrayModel*>(triangleCopy.get()), nullptr);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(triangleCopy.get()), 6u) << "the index count follows usedCount";

    // A plain duplication does nothing to an array model.
    const QV::ModelGeometry* geometry = triangles->geometry;
    // It reports success although the source is even of the other kind; the unchanged geometry
    // pointer below shows that nothing was replaced.
    EXPECT_TRUE(triangles->DuplicateFrom(source.get(), nullptr, kModelPrimitiveFinalise));
    EXPECT_EQ(triangles->geometry, geometry);
}

// The hook is a plain function with no object to keep state in, so its answer and its call count
// live here. A test must set both before use.
int g_rebuildAnswer = 0;
int g_rebuilds = 0;
// Stands in for the buffer rebuild: counts the call and returns the code chosen by the test, where
// 0 means success.
int CountedRebuild(QV::Model*) {
    ++g_rebuilds;
    return g_rebuildAnswer;
}

// A flush first packs the edited streams into the pending bytes, then calls the rebuild hook if
// the geometry is flagged. The flag is cleared only on success, so a failed rebuild is tried again
// at the next flush.
TEST_F(ArrayModels, FlushRepacksAndRebuildsUntilTheRebuildSucceeds) {
    auto quads = NewArray<qvQuadArrayModel>(2);
    QV::ModelGeometry& g = *quads->geometry;
    const std::size_t bytes = static_cast<std::size_t>(g.vertexStride) * g.VertexCount();
    quads->pendingVertices = static_cast<std::uint8_t*>(qv_Mem_Alloc(bytes, 0));
    // Zeroed, so the 1.0 found later can only have been written by the flush.
    std::memset(quads->pendingVertices, 0, bytes);
    quads->AddQuad({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, {0, 1, 0});

    qvModelRenderHooks& renderHooks = qv_Model_GetRenderHooks();
    // Kept so that the hook can be put back at the end; the table of hooks is shared, not the
    // test's own.
    const auto installed = renderHooks.createRenderBuffers;
    renderHooks.createRenderBuffers = CountedRebuild;
    g_rebuilds = 0;
    g_rebuildAnswer = 77;
    g.flags |= kModelGeometry_Rebuild;
    // The hook's own code, 77, is passed back to the caller.
    EXPECT_EQ(qv_Model_FlushEdits(quads.get()), 77);
    EXPECT_TRUE(g.flags & kModelGeometry_Rebuild) << "a failed rebuild keeps the flag";
    float x = 0.0f;
    // A packed vertex starts with its position, so the first float is the x of vertex 0. It is
    // copied out because the buffer is made of bytes.
    std::memcpy(&x, quads->pendingVertices, sizeof x);
    EXPECT_EQ(x, 1.0f) << "the pending bytes hold the edited position";
    EXPECT_TRUE(quads->modelFlags2 & QV::kModelFlag2_VerticesDirty);

    g_rebuildAnswer = 0;
    EXPECT_EQ(qv_Model_FlushEdits(quads.get()), 0);
    EXPECT_FALSE(g.flags & kModelGeometry_Rebuild);
    EXPECT_EQ(g_rebuilds, 2);
    // With the flag cleared by the second flush, the third does not reach the hook and the count
    // stays at 2.
    EXPECT_EQ(qv_Model_FlushEdits(quads.get()), 0);
    EXPECT_EQ(g_rebuilds, 2) << "nothing to rebuild";
    // The checks since the swap are EXPECTs, which carry on after a failure, so the hook is
    // restored in that case too.
    renderHooks.createRenderBuffers = installed;
}

}  // namespace
}  // namespace qv_decal_test

// Edit and state records of the array models: their layout, registration with the replay, recording
// while the replay records or not, and playback forwards, backwards and of models that are gone.
namespace qv_decal_test {
namespace {

using qv_replay_test::ReplayTest;

// Builds the word from its highest byte down, which gives the same result on a machine of either
// byte order: 04 03 02 01 reads as 0x01020304.
std::uint32_t WordAt(const std::uint8_t* bytes, int offset) {
    std::uint32_t word = 0;
    for (int i = 3; i >= 0; --i) word = (word << 8) | bytes[offset + i];
    return word;
}

// An edit record is eleven words: type, index, three old values, a zero, three new values, a zero
// and the handle, 44 bytes in all. Recorded bytes are decoded by offset, so moving a field breaks
// playback.
TEST(ModelRecordLayout, EditAndStateRecordsKeepTheirBytes) {
    ModelEditRecord record;
    record.type = kModelEdit_Colour;
    record.index = 0x01020304;
    record.oldValue[0] = 0xAABBCCDDu;
    record.newValue[0] = 0x11223344u;
    record.newValue[2] = std::bit_cast<std::uint32_t>(2.5f);
    record.model = 0x0000BEEFu;
    std::uint8_t bytes[kModelEditRecordBytes];
    // Filled with a pattern, so that a reserved word which Encode leaves unwritten shows as
    // 0xEEEEEEEE and not as 0.
    std::memset(bytes, 0xEE, sizeof bytes);
    record.Encode(bytes);
    EXPECT_EQ(WordAt(bytes, 0), 2u);
    EXPECT_EQ(bytes[4], 0x04) << "little-endian";
    EXPECT_EQ(WordAt(bytes, 8), 0xAABBCCDDu);
    EXPECT_EQ(WordAt(bytes, 20), 0u) << "reserved";
    EXPECT_EQ(WordAt(bytes, 24), 0x11223344u);
    // The new values start at offset 24, so the third lies at 24 + 2 x 4 = 32. Floats are stored
    // as their bits.
    EXPECT_EQ(WordAt(bytes, 32), std::bit_cast<std::uint32_t>(2.5f));
    EXPECT_EQ(WordAt(bytes, 36), 0u);
    EXPECT_EQ(WordAt(bytes, 40), 0xBEEFu) << "the model's handle at offset 40";
    const ModelEditRecord back = ModelEditRecord::Decode(bytes);
    EXPECT_EQ(back.index, record.index);
    EXPECT_EQ(back.newValue[2], record.newValue[2]);
    EXPECT_EQ(back.model, record.model);

    // Count, radius and centre take 4 + 4 + 12 = 20 bytes; the centre's z is the last word, at
    // offset 16.
    ModelStateRecord state{12, 3.5f, {1, 2, 3}};
    std::uint8_t stateBytes[kModelStateRecordBytes];
    state.Encode(stateBytes);
    EXPECT_EQ(WordAt(stateBytes, 0), 12u);
    EXPECT_EQ(WordAt(stateBytes, 4), std::bit_cast<std::uint32_t>(3.5f));
    EXPECT_EQ(WordAt(stateBytes, 16), std::bit_cast<std::uint32_t>(3.0f));
    const ModelStateRecord stateBack = ModelStateRecord::Decode(stateBytes);
    EXPECT_EQ(stateBack.usedCount, 12);
    EXPECT_EQ(stateBack.centre.y, 2.0f);
}

// The replay set up and recording on the fake clock, with the types registered and the render hooks in.
class ModelRecords : public ReplayTest {
protected:
    void SetUp() override {
        // The replay must be up first, since the types register with it. The reset then forgets
        // types left from an earlier replay, so that registering makes new ones.
        ReplayTest::SetUp();
        ModelRecord::ResetTypes();
        ASSERT_NE(ModelRecord::RegisterEditType(), nullptr);
        ASSERT_NE(ModelRecord::RegisterStateType(), nullptr);
    }
    void TearDown() override {
        ReplayTest::TearDown();
        // Drops the type pointers once their replay is gone, so the next test does not find them
        // registered.
        ModelRecord::ResetTypes();
    }

    // Plays an edit record directly, as the replay would.
    static void Play(const ModelEditRecord& record, QV::Lump* owner, float direction) {
        // PlayEdit takes the packed form, so the record goes through Encode here and through the
        // decoder there.
        std::uint8_t bytes[kModelEditRecordBytes];
        record.Encode(bytes);
        ModelRecord::PlayEdit(ModelRecord::GetEditType(), bytes, nullptr, owner, direction);
    }
    // Makes the record that a position edit would leave, without making the edit. The model keeps
    // its current vertex until the record is played.
    static ModelEditRecord PositionEdit(const ModelRecord& model, int vertex, const qvV3& from, const qvV3& to) {
        ModelEditRecord record;
        record.type = kModelEdit_Position;
        record.index = vertex;
        const float a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
        for (int i = 0; i < 3; ++i) {
            record.oldValue[i] = std::bit_cast<std::uint32_t>(a[i]);
            record.newValue[i] = std::bit_cast<std::uint32_t>(b[i]);
        }
        // A handle and not a pointer: it can be looked up after the model has died and then gives
        // null.
        record.model = model.RecordHandle();
        return record;
    }

    RenderHooks hooks;
};

// Edits and states are two types with the same name, so they are told apart by pointer and item
// size, not by name.
TEST_F(ModelRecords, BothTypesRegisterOnceUnderOneName) {
    qvARSessionType* edit = ModelRecord::GetEditType();
    qvARSessionType* state = ModelRecord::GetStateType();
    EXPECT_STREQ(edit->name, "ModelRecord");
    EXPECT_STREQ(state->name, "ModelRecord");
    EXPECT_EQ(edit->item_size, 44u);
    EXPECT_EQ(state->item_size, 20u);
    EXPECT_EQ(edit->apply, &ModelRecord::PlayEdit);
    EXPECT_EQ(state->apply, &ModelRecord::PlayState);
    EXPECT_EQ(edit->flags, 0u);
    EXPECT_EQ(edit->reverse_mode, 1);
    EXPECT_EQ(edit->search_window_ms, 500000);
    const int types = qv_AR_GetSessionTypeCount();
    // Registering again hands back the existing type, and the unchanged type count shows that none
    // was added.
    EXPECT_EQ(ModelRecord::RegisterEditType(), edit);
    EXPECT_EQ(ModelRecord::RegisterStateType(), state);
    EXPECT_EQ(qv_AR_GetSessionTypeCount(), types);
}

// Each setter first records the old and new value, then writes the stream. The two steps are
// independent: a recorder that refuses must not stop the write.
TEST_F(ModelRecords, SettersRecordTheOldAndNewValueAndWriteEvenWhenRefused) {
    auto quads = NewArray<qvQuadArrayModel>(2);
    QV::Lump owner("owner");
    // Counted from here, the six setters below must add six records.
    const std::uint32_t before = ModelRecord::GetEditType()->items_recorded;
    ModelRecord::SetArrayVertexPosition(quads.get(), 1, {4, 5, 6}, &owner);
    ModelRecord::SetArrayVertexNormal(quads.get(), 1, {0, 0, 1});
    ModelRecord::SetArrayVertexColour(quads.get(), 1, 0x12345678u);
    ModelRecord::SetArrayWordB(quads.get(), 6);
    ModelRecord::SetArrayWordA(quads.get(), 0);
    // Left 0.25, top 0.5, right 0.75, bottom 1 for quad 1. Round the outline, corner 1 is right
    // and top, corner 3 left and bottom.
    ModelRecord::SetQuadTextureRect(quads.get(), 1, 0.25f, 0.5f, 0.75f, 1.0f);
    EXPECT_EQ(ModelRecord::GetEditType()->items_recorded, before + 6);
    EXPECT_EQ(UVOf(quads.get(), 4 + 1).x, 0.75f) << "round the quad's outline";
    EXPECT_EQ(UVOf(quads.get(), 4 + 1).y, 0.5f);
    EXPECT_EQ(UVOf(quads.get(), 4 + 3).x, 0.25f);
    EXPECT_EQ(UVOf(quads.get(), 4 + 3).y, 1.0f);
    EXPECT_EQ(PositionOf(quads.get(), 1).y, 5.0f);
    EXPECT_EQ(quads->geometry->normals[1].z, 1.0f);
    EXPECT_EQ(quads->geometry->colours[1], 0x12345678u);
    // Word B is the index count of the model; word A, set to 0 after it, does not disturb it.
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(quads.get()), 6u);

    // The recorded position item: the owner lump, and the value before and after (read back through a
    // replay's walk).
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    // The callback has no captures, so what it finds is passed out through the user pointer into
    // this struct.
    struct Found {
        const void* object = nullptr;
        ModelEditRecord record;
        bool seen = false;
    } found;
    // The walk is limited to records filed under the owner lump. The position edit alone was given
    // that lump, so it is the record found.
    qv_AR_Walk(ModelRecord::GetEditType(), &owner, kQvARWalkBackwards,
               [](qvARSessionType*, void* object, const void* payload, std::int32_t, void* user) {
                   auto* f = static_cast<Found*>(user);
                   f->object = object;
                   f->record = ModelEditRecord::Decode(payload);
                   f->seen = true;
                   return true;
               },
               0, nullptr, &found, 0, nullptr, nullptr);
    ASSERT_TRUE(found.seen);
    EXPECT_EQ(found.object, &owner);
    EXPECT_EQ(found.record.type, kModelEdit_Position);
    EXPECT_EQ(found.record.index, 1);
    // Vertex 1 belongs to quad 0, so the placeholder's x is 2 x 0 + 1 = 1.
    EXPECT_EQ(std::bit_cast<float>(found.record.oldValue[0]), 1.0f) << "placeholder (2q + 1, 0, 9999)";
    EXPECT_EQ(std::bit_cast<float>(found.record.newValue[2]), 6.0f);
    EXPECT_EQ(found.record.model, quads->RecordHandle());
    qv_AR_StopPlayback();

    // While the replay does not record, the recorder refuses and the edit is made all the same.
    qv_AR_RecordSwitchOff();
    // An empty record is enough, because the recorder refuses it for not recording.
    ModelEditRecord probe;
    EXPECT_EQ(ModelRecord::RecordEdit(probe, nullptr), kQvARErrNotRecording);
    ModelRecord::SetArrayVertexPosition(quads.get(), 2, {7, 7, 7}, &owner);
    EXPECT_EQ(PositionOf(quads.get(), 2).x, 7.0f);
    EXPECT_EQ(ModelRecord::GetEditType()->items_recorded, before + 6);

    // The colour's old value is -1 without a colour stream.
    quads->geometry->colours.clear();
    // Recording is resumed after the stream was emptied, so the next record describes a model
    // without colours.
    qv_AR_RecordSwitchOn();
    ModelRecord::SetArrayVertexColour(quads.get(), 0, 0x1u);
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    struct Colour {
        // Starts at 0, so the 0xFFFFFFFF checked below must come out of the record.
        std::uint32_t old = 0;
    } colour;
    // The colour setter takes no owner, so the walk covers all objects. Going backwards, it meets
    // this newest edit first.
    qv_AR_Walk(ModelRecord::GetEditType(), nullptr, kQvARWalkBackwards | kQvARWalkAllObjects,
               [](qvARSessionType*, void*, const void* payload, std::int32_t, void* user) {
                   static_cast<Colour*>(user)->old = ModelEditRecord::Decode(payload).oldValue[0];
                   return true;
               },
               0, nullptr, &colour, 0, nullptr, nullptr);
    EXPECT_EQ(colour.old, 0xFFFFFFFFu);
    qv_AR_StopPlayback();
}

// An edit past the model's vertices (or quads) records nothing and writes nothing.
TEST_F(ModelRecords, EditsPastTheModelAreRefusedWhole) {
    auto quads = NewArray<qvQuadArrayModel>(2);  // 8 vertices
    // Copies of the streams, to show that refused edits leave no trace.
    const std::vector<qvV3> positions = quads->geometry->positions;
    const std::vector<std::uint32_t> colours = quads->geometry->colours;
    const std::uint32_t before = ModelRecord::GetEditType()->items_recorded;
    // Two quads have vertices 0 to 7, so 8 is the first index past the end; -1 checks the lower
    // limit.
    ModelRecord::SetArrayVertexPosition(quads.get(), 8, {1, 2, 3}, nullptr);
    ModelRecord::SetArrayVertexPosition(quads.get(), -1, {1, 2, 3}, nullptr);
    ModelRecord::SetArrayVertexNormal(quads.get(), 8, {0, 0, 1});
    ModelRecord::SetArrayVertexColour(quads.get(), 9, 0x1u);
    // Texture edits are indexed by quad and not by vertex, so here the first refused index is 2.
    ModelRecord::SetQuadTextureRect(quads.get(), 2, 0, 0, 1, 1);
    ModelRecord::SetQuadTextureRect(quads.get(), -1, 0, 0, 1, 1);
    EXPECT_EQ(ModelRecord::GetEditType()->items_recorded, before);
    EXPECT_EQ(quads->geometry->positions.size(), positions.size());
    EXPECT_EQ(quads->geometry->colours, colours);
    // The last vertex and the last quad are still inside.
    ModelRecord::SetArrayVertexColour(quads.get(), 7, 0x2u);
    // Quad 1 covers vertices 4 to 7, the last ones. Together with the colour above it adds two
    // records.
    ModelRecord::SetQuadTextureRect(quads.get(), 1, 0, 0, 1, 1);
    EXPECT_EQ(ModelRecord::GetEditType()->items_recorded, before + 2);
    EXPECT_EQ(quads->geometry->colours[7], 0x2u);
}

// The new value is written only while a replay runs forwards; outside a replay, or running
// backwards, the old value is written. Records are played directly here, so the direction is the
// test's to choose.
TEST_F(ModelRecords, PlaybackShowsTheNewValueForwardsAndTheOldOneOtherwise) {
    auto quads = NewArray<qvQuadArrayModel>(2);
    QV::Lump carrier("carrier");
    carrier.SetObject(quads.get());
    // Brings the world matrix up to date before the edits, since a played edit marks the carrying
    // lump dirty.
    carrier.UpdateWorldMatrix();
    const ModelEditRecord move = PositionEdit(*quads, 3, {1, 1, 1}, {2, 2, 2});

    // The direction is forwards, but no replay is running, so the old value wins.
    Play(move, &carrier, 1.0f);
    EXPECT_EQ(PositionOf(quads.get(), 3).x, 1.0f) << "not replaying: the old value";

    LiveFrame();
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    Play(move, &carrier, 1.0f);
    EXPECT_EQ(PositionOf(quads.get(), 3).x, 2.0f) << "forwards: the new value";
    EXPECT_TRUE(carrier.flags & QV::Lump::WORLD_DIRTY) << "the carrying lump is marked";
    EXPECT_FALSE(quads->geometry->flags & kModelGeometry_Rebuild) << "refreshed";
    Play(move, &carrier, -1.0f);
    EXPECT_EQ(PositionOf(quads.get(), 3).x, 1.0f) << "backwards: the old value";

    // Vertex 0 restarts the bounding sphere; another vertex grows it.
    Play(PositionEdit(*quads, 0, {0, 0, 0}, {10, 0, 0}), &carrier, 1.0f);
    // Playing vertex 0 puts the sphere on that vertex with radius 0, whatever it held before.
    EXPECT_EQ(quads->boundCentre.x, 10.0f);
    EXPECT_EQ(quads->boundRadius, 0.0f);
    Play(PositionEdit(*quads, 1, {0, 0, 0}, {13, 4, 0}), &carrier, 1.0f);
    // From (10, 0, 0) to (13, 4, 0) is 3 along and 4 up, a distance of 5.
    EXPECT_EQ(quads->boundRadius, 5.0f);
    // The box is drawn round the sphere and not round the vertices: the highest vertex has y = 4,
    // but 0 + 5 gives 5.
    EXPECT_EQ(quads->boundMax.y, 5.0f);
    EXPECT_EQ(quads->boundMin.x, 5.0f);

    // Types 5 and above change nothing, and still refresh.
    const std::vector<qvV3> positions = quads->geometry->positions;
    // Starts as a valid position edit and changes only its type, so ignoring the type would move
    // vertex 3.
    ModelEditRecord odd = move;
    for (std::int32_t type : {kModelEdit_QuadFaceUVs, 9}) {
        odd.type = type;
        // Set before each play; finding it cleared afterwards shows that the refresh ran even
        // though no vertex changed.
        quads->geometry->flags |= kModelGeometry_Rebuild;
        Play(odd, &carrier, 1.0f);
        EXPECT_EQ(std::memcmp(quads->geometry->positions.data(), positions.data(), positions.size() * sizeof(qvV3)), 0) << type;
        EXPECT_FALSE(quads->geometry->flags & kModelGeometry_Rebuild) << type;
    }

    // A stream the model lacks is skipped.
    quads->geometry->colours.clear();
    ModelEditRecord paint;
    paint.type = kModelEdit_Colour;
    paint.index = 2;
    paint.newValue[0] = 0xFF00FF00u;
    paint.model = quads->RecordHandle();
    // No owner is passed: the model is found through the record's handle, and there is then no
    // carrying lump to mark.
    Play(paint, nullptr, 1.0f);
    EXPECT_TRUE(quads->geometry->colours.empty());

    // A record of a model that is gone does nothing (its handle died with it).
    const std::uint32_t handle = quads->RecordHandle();
    // The lump lets go of its reference first, so that the reset below destroys the model.
    carrier.SetObject(nullptr);
    quads.reset();
    EXPECT_EQ(ModelRecord::FindModel(handle), nullptr);
    // The record still names the dead model. Its lookup gives null, so playback ends there.
    Play(move, &carrier, 1.0f);
    qv_AR_StopPlayback();
}

// Here the edits go through the replay's own ring and not through Play. One step back must undo
// both records of the frame, one step forward must redo them.
TEST_F(ModelRecords, StepsThroughTheRingPlayEditsBothWays) {
    auto quads = NewArray<qvQuadArrayModel>(1);
    QV::Lump owner("owner");
    owner.SetObject(quads.get());
    LiveFrame();
    ModelRecord::SetArrayVertexPosition(quads.get(), 2, {3, 3, 3}, &owner);
    // Raises the index count from the placeholder's 3 to 6, the second value that the steps must
    // restore.
    ModelRecord::SetArrayWordB(quads.get(), 6);
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(qv_AR_StepBack(), 0);
    EXPECT_EQ(PositionOf(quads.get(), 2).x, 1.0f) << "rewound to the placeholder";
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(quads.get()), 3u);
    ASSERT_EQ(qv_AR_StepForward(), 0);
    EXPECT_EQ(PositionOf(quads.get(), 2).x, 3.0f) << "a forward step while halted shows the edit again";
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(quads.get()), 6u);
    qv_AR_StopPlayback();
    // Takes the model off the lump before both leave scope.
    owner.SetObject(nullptr);
}

}  // namespace
}  // namespace qv_decal_test

// Decal pools: set-up of the cards and both pools, returning lumps, single cards and scattered splats.
namespace qv_decal_test {
namespace {

// The pools are set up afresh for each test, so the sizes of 50, the last lump and the singleton
// are known at its start.
class DecalPools : public ::testing::Test {
protected:
    void SetUp() override { pools.Initialise(); }

    // Comes before the pools in the class, so the hooks are still there when the pools' destructor
    // runs.
    RenderHooks hooks;
    qvDecalPools pools;
};

// Null when the lump carries another kind of model. The pools tell the kinds apart by the model,
// as the refusal of a triangle lump below shows.
qvQuadArrayModel* QuadsOf(QV::Lump* lump) { return dynamic_cast<qvQuadArrayModel*>(lump->GetObject()); }
qvTriArrayModel* TrianglesOf(QV::Lump* lump) { return dynamic_cast<qvTriArrayModel*>(lump->GetObject()); }

// Both pools are filled with clones of one prototype per kind, so the test also checks that the
// clones are independent: 50 + 50 lumps must give 100 different geometries.
TEST_F(DecalPools, InitialiseMakesTheCardsAndBothPools) {
    EXPECT_EQ(qvDecalPools::GetInstance(), &pools);
    ASSERT_EQ(pools.cards.size(), 16u);
    // Card 6: row 1, column 2 of the 4 x 4 atlas; its corners round the card from the top left.
    const QV::ModelAppFace& face = pools.cards[6]->appData->faces[0];
    EXPECT_STREQ(pools.cards[6]->name, "asplat");
    // Tile 6 begins at column 2 x 0.25 = 0.5 and row 1 x 0.25 = 0.25. With four floats per corner,
    // entries 8 and 9 belong to the opposite corner, one tile further on.
    EXPECT_EQ(face.uv[0], 0.5f);
    EXPECT_EQ(face.uv[1], 0.25f);
    EXPECT_EQ(face.uv[8], 0.75f);
    EXPECT_EQ(face.uv[9], 0.5f);
    EXPECT_EQ(pools.cards[6]->appData->vertices[1].position.x, 1.0f) << "2 x 2 units";

    ASSERT_EQ(pools.quadPool.size(), 50u);
    ASSERT_EQ(pools.trianglePool.size(), 50u);
    std::set<const QV::ModelGeometry*> geometries;
    for (QV::Lump* lump : pools.quadPool) {
        EXPECT_STREQ(lump->GetName(), "Multiquad");
        qvQuadArrayModel* quads = QuadsOf(lump);
        ASSERT_NE(quads, nullptr);
        EXPECT_EQ(quads->capacity, 50);
        // A count of 1 means that whoever deletes the lump also frees its model.
        EXPECT_EQ(quads->GetRefCount(), 1) << "the lump holds the only reference";
        geometries.insert(quads->geometry);
        for (int q = 0; q < 50; ++q) {
            const qvV2 a = UVOf(quads, 4 * q), c = UVOf(quads, 4 * q + 2);
            EXPECT_EQ(c.x - a.x, 0.25f);
            EXPECT_EQ(std::fmod(a.y * 4.0f, 1.0f), 0.0f) << "one of the 16 tiles";
        }
    }
    for (QV::Lump* lump : pools.trianglePool) {
        EXPECT_STREQ(lump->GetName(), "Multitri");
        qvTriArrayModel* triangles = TrianglesOf(lump);
        ASSERT_NE(triangles, nullptr);
        EXPECT_EQ(qv_ArrayModel_GetIndexCount(triangles), 0u);
        EXPECT_EQ(triangles->usedCount, 0);
        geometries.insert(triangles->geometry);
    }
    EXPECT_EQ(geometries.size(), 100u) << "no two clones share geometry";
}

// Ten tiles do not fill the third row of four, so the count is rounded up: 3 x 4 = 12.
TEST_F(DecalPools, CardsAreWholeRowsOfTheAtlas) {
    qvDecalPools other;
    other.cardTiles.tileCount = 10;
    other.Initialise();
    EXPECT_EQ(other.cards.size(), 12u) << "three rows of four";
    EXPECT_EQ(qvDecalPools::GetInstance(), &other);
    // Initialising the second pools made them the singleton. The fixture's pools take that place
    // again before the second ones are destroyed.
    qvDecalPools::SetInstance(&pools);
}

// Returning a lump empties its model, removes the material and puts the lump at the end of the
// pool, the end from which lumps are taken.
TEST_F(DecalPools, ReturnedLumpsAreTakenFirstAndOnlyTheirKindIsTaken) {
    QV::Lump* quadLump = pools.quadPool.back();
    // Takes a lump by hand, which leaves 49 in the pool, and dirties it below so that the return
    // has something to undo.
    pools.quadPool.pop_back();
    qvQuadArrayModel* quads = QuadsOf(quadLump);
    quads->AddQuad({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0});
    QV::Material* paint = QV::Material::MaterialWithColour("paint", 0xFFFF0000u);
    qv_Model_ReplaceMaterial(quads, paint, nullptr);
    ASSERT_EQ(quads->geometry->parts.front().material, paint);

    QV::Lump* triangleLump = pools.trianglePool.back();
    pools.trianglePool.pop_back();
    // Returns 0 and leaves the pool at 49, so the caller still owns the refused lump.
    EXPECT_EQ(pools.ReturnQuadLump(triangleLump), 0) << "a triangle array is not taken";
    EXPECT_EQ(pools.quadPool.size(), 49u);

    EXPECT_EQ(pools.ReturnQuadLump(quadLump), 1);
    EXPECT_EQ(pools.quadPool.back(), quadLump) << "reused first";
    EXPECT_EQ(quads->usedCount, 0);
    // A returned quad array has index count 0, unlike a fresh one, which has 3.
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(quads), 0u);
    EXPECT_EQ(quads->geometry->parts.front().material, nullptr) << "the material is removed";
    paint->Release();

    // Parent for the lump, to tell the two calls apart: ReleaseTriangleLump also detaches it from
    // the scene.
    QV::Lump scene("scene");
    scene.AppendChild(triangleLump);
    pools.ReleaseTriangleLump(triangleLump);
    EXPECT_EQ(pools.trianglePool.back(), triangleLump);
    EXPECT_EQ(triangleLump->parent, nullptr) << "detached";
    pools.trianglePool.pop_back();
    TrianglesOf(triangleLump)->SetTriangleCount(4);
    // This way back needs no parent; what counts is that the four triangles set above are gone.
    pools.ReturnTriangleLump(triangleLump);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(TrianglesOf(triangleLump)), 0u);
    EXPECT_EQ(pools.trianglePool.size(), 50u);
}

// PlaceCard drops the position onto the plane of the nearest triangle in the hit list, so the list
// must be gathered first. Size 3 then scales the card.
TEST_F(DecalPools, ACardLiesFlatOnTheNearestTriangle) {
    Scene scene;
    scene.Floor(20.0f, 1.0f);
    qvDecalHits hits(10);
    // The box is 10 wide and the floor 20, but triangles are gathered whole, so both are found.
    ASSERT_EQ(hits.Gather(scene.root.get(), {{-5, -5, -5}, {5, 5, 5}}, nullptr, 0, 0), 2);

    std::unique_ptr<QV::Lump> card(pools.PlaceCard(3.0f, {2.0f, 1.3f, -1.0f}, hits.List()));
    ASSERT_NE(card, nullptr);
    EXPECT_STREQ(card->GetName(), "Decal");
    ASSERT_NE(card->GetObject(), nullptr);
    EXPECT_STREQ(card->GetObject()->GetModel()->name, "asplat");
    const qvM34& m = card->localMatrix;
    // Row 3 of the matrix holds the place: the height 1.3 falls to the floor at 1, plus 0.005.
    EXPECT_NEAR(m.m[3][1], 1.005f, 1e-6f) << "0.005 above the floor";
    EXPECT_NEAR(m.m[3][0], 2.0f, 1e-6f);
    EXPECT_NEAR(m.m[3][2], -1.0f, 1e-6f);
    // Rows 0 to 2 are the card's axes. X and Y lie in the floor and Z points along its normal,
    // which is why x.y and y.y are 0.
    const qvV3 x = {m.m[0][0], m.m[0][1], m.m[0][2]};
    const qvV3 y = {m.m[1][0], m.m[1][1], m.m[1][2]};
    const qvV3 z = {m.m[2][0], m.m[2][1], m.m[2][2]};
    EXPECT_NEAR(qv_V3_Length(x), 3.0f, 1e-5f) << "X scaled by the size";
    EXPECT_NEAR(qv_V3_Length(y), 1.0f, 1e-5f) << "Y' of unit length";
    EXPECT_NEAR(x.y, 0.0f, 1e-5f) << "the card's plane is the floor's";
    EXPECT_NEAR(y.y, 0.0f, 1e-5f);
    // Length 3 from the size, and negative because Z runs downwards. Y alone keeps length 1.
    EXPECT_NEAR(z.y, -3.0f, 1e-5f) << "its Z faces into the floor, scaled by the size";
    EXPECT_EQ(card->GetObject()->GetRefCount(), 2) << "the card model is shared with the pools";

    // The point lies in the floor's plane, but the floor ends at x = 10, so it is 20 beyond the
    // edge.
    EXPECT_EQ(pools.PlaceCard(1.0f, {30.0f, 1.0f, 0.0f}, hits.List()), nullptr) << "off the triangle by more than 0.01";
    // The height above the floor is 6000 - 1 = 5999, past the limit of 5000.
    EXPECT_EQ(pools.PlaceCard(1.0f, {0.0f, 6000.0f, 0.0f}, hits.List()), nullptr) << "no triangle nearer than 5000";
    qvDecalHits none(4);
    EXPECT_EQ(pools.PlaceCard(1.0f, {0, 1, 0}, none.List()), nullptr);
}

// Three scenes, each failing or meeting one condition: a floor is not vertical, a wall 2 wide has
// edges too short, a wall 12 wide takes splats. The first two must hand the lump back.
TEST_F(DecalPools, WallSplatsNeedNearVerticalTrianglesWithLongEdges) {
    Scene open;
    open.Floor(20.0f, 0.0f);
    qvV3 position = {0, 0.5f, 0};
    // Remembered so that the check can tell this lump from another one of the pool.
    QV::Lump* before = pools.quadPool.back();
    EXPECT_EQ(pools.ScatterSplats(6.0f, 1.0f, &position, 0.0f, open.root.get(), true), nullptr) << "no wall on an open floor";
    EXPECT_EQ(pools.quadPool.size(), 50u) << "the lump went back";
    EXPECT_EQ(pools.quadPool.back(), before);
    EXPECT_EQ(QuadsOf(before)->usedCount, 0);

    Scene narrow;
    // The triangles' edges are 2, 2 and the diagonal, the root of 8, about 2.83.
    narrow.Wall(2.0f, 2.0f, 0.0f, 1.0f);  // edges of 2 and 2.8: too short
    position = {0, 0, 0};
    EXPECT_EQ(pools.ScatterSplats(6.0f, 1.0f, &position, 0.0f, narrow.root.get(), true), nullptr);

    Scene walled;
    walled.Wall(12.0f, 12.0f, 0.0f, 1.0f);
    position = {0, 0, 0};
    std::unique_ptr<QV::Lump> lump(pools.ScatterSplats(6.0f, 1.0f, &position, 0.0f, walled.root.get(), true));
    ASSERT_NE(lump, nullptr);
    qvQuadArrayModel* quads = QuadsOf(lump.get());
    EXPECT_GE(quads->usedCount, 1);
    // Rays are cast at random, so the number of splats is only bounded: one at least and 15 at
    // most.
    EXPECT_LE(quads->usedCount, 15);
    EXPECT_EQ(pools.quadPool.size(), 49u);
    for (int q = 0; q < quads->usedCount; ++q) {
        // A 3 x 3 square on the wall's face (0.005 in front of it), reaching up from its hit corner.
        const qvV3 top = PositionOf(quads, 4 * q), hit = PositionOf(quads, 4 * q + 3);
        EXPECT_NEAR(hit.z, 1.0f - 0.005f, 1e-5f) << q;
        // The side is half the size given, 6 / 2 = 3. Corner 0 stands above the hit and corner 2
        // beside it, both 3 away.
        EXPECT_NEAR(top.y - hit.y, 3.0f, 1e-5f) << q;
        EXPECT_NEAR(qv_V3_Distance(PositionOf(quads, 4 * q + 2), hit), 3.0f, 1e-5f) << q;
        EXPECT_TRUE(DrawsWhole(quads, q, {0, 0, -1})) << q;
    }
    EXPECT_EQ(position.z, 0.0f) << "pushDistance 0 leaves the position";
    EXPECT_EQ(quads->boundCentre.z, 0.0f) << "the splats are bounded round the position";
    // Half of the size again; the sphere and the box lie round the position and not round the
    // splats that were hit.
    EXPECT_EQ(quads->boundRadius, 3.0f);
    EXPECT_EQ(quads->boundMax.x, 3.0f);
}

// The position is passed by pointer because the call moves it. A caller that uses the point
// afterwards works with the pushed one.
TEST_F(DecalPools, SurfaceSplatsShrinkWithDistanceAndThePositionIsPushedOff) {
    Scene floor;
    floor.Floor(40.0f, 0.0f);
    qvV3 position = {0, 0.2f, 0};
    std::unique_ptr<QV::Lump> lump(pools.ScatterSplats(10.0f, 1.0f, &position, 0.5f, floor.root.get(), false));
    ASSERT_NE(lump, nullptr);
    // The floor's normal is straight up, so 0.2 + 0.5 = 0.7 and x and z do not change.
    EXPECT_NEAR(position.y, 0.7f, 1e-6f) << "pushed up along the floor's normal by pushDistance";
    qvQuadArrayModel* quads = QuadsOf(lump.get());
    ASSERT_GE(quads->usedCount, 1);
    EXPECT_LE(quads->usedCount, 50);
    // Taken after the push, so the bounds are centred on 0.7 and not on 0.2.
    EXPECT_EQ(quads->boundCentre.y, position.y);
    EXPECT_EQ(quads->boundRadius, 5.0f);
    for (int q = 0; q < quads->usedCount; ++q) {
        // Corners 0 and 2 are opposite, so the middle between them is the splat's centre; its
        // height is the lift above the floor.
        const qvV3 centre = {(PositionOf(quads, 4 * q).x + PositionOf(quads, 4 * q + 2).x) * 0.5f, 0.005f,
                             (PositionOf(quads, 4 * q).z + PositionOf(quads, 4 * q + 2).z) * 0.5f};
        const float halfDiagonal = qv_V3_Distance(PositionOf(quads, 4 * q), centre);
        EXPECT_LE(halfDiagonal, 1.0f + 1e-5f) << q;
        // The half-diagonal falls from 1 at the position to 0.5 at the end of the ray, so splats
        // lie between these two.
        EXPECT_GE(halfDiagonal, 0.5f - 1e-5f) << "no smaller than at the ray's end";
        EXPECT_NEAR(PositionOf(quads, 4 * q + 1).y, 0.005f, 1e-5f) << "on the floor";
        EXPECT_TRUE(DrawsWhole(quads, q, {0, 1, 0})) << q;
        EXPECT_EQ(quads->geometry->normals[static_cast<std::size_t>(4 * q)].y, 1.0f);
    }

    qvV3 away = {100, 100, 100};
    EXPECT_EQ(pools.ScatterSplats(2.0f, 1.0f, &away, 0.0f, floor.root.get(), false), nullptr) << "nothing in the box";
    pools.quadPool.clear();
    EXPECT_EQ(pools.ScatterSplats(10.0f, 1.0f, &position, 0.0f, floor.root.get(), false), nullptr) << "an empty pool";
    // The emptied pool gets its one lump back through release(), so the unique_ptr no longer
    // deletes it.
    pools.quadPool.push_back(lump.release());
}

// No fixture here, because the order of set-up is what is tested: the pools are constructed once
// before the replay is initialised and once after it.
TEST(DecalPoolsRegistration, TheConstructorAndInitialiseRegisterTheReplayTypes) {
    RenderHooks hooks;
    // The replay is constructed but not initialised, a state in which a type cannot be registered
    // yet.
    qv_AR_Construct();
    ModelRecord::ResetTypes();
    {
        qvDecalPools unset;
        EXPECT_EQ(ModelRecord::GetEditType(), nullptr) << "no replay set up: nothing registered";
    }
    ASSERT_EQ(qv_AR_Initialise(0x4000, 0), 0);
    {
        qvDecalPools pools;
        EXPECT_NE(ModelRecord::GetEditType(), nullptr);
        // The constructor registers the edit type; the state type waits for Initialise, which the
        // next line calls.
        EXPECT_EQ(ModelRecord::GetStateType(), nullptr);
        pools.Initialise();
        EXPECT_NE(ModelRecord::GetStateType(), nullptr);
    }
    // Checked outside the block, when the pools have been destroyed.
    EXPECT_EQ(qvDecalPools::GetInstance(), nullptr) << "the destructor clears the singleton";
    qv_AR_PrintMemoryDiagnostics();
    ModelRecord::ResetTypes();
}

}  // namespace
}  // namespace qv_decal_test

// Decal projection: top-down decals on floors and beside kerbs, decals in a frame clipped to their square,
// the polygon clipping pass, the refusals that change nothing, and the vehicle-state lock held once.
namespace qv_decal_test {
namespace {

// The same shape as the pool tests, with readers for triangles and a projecting helper that
// watches the vehicle-state lock. Results are read from the model on the returned lump, so a null
// result has to be ruled out first.
class DecalProjection : public ::testing::Test {
protected:
    void SetUp() override { pools.Initialise(); }

    static qvTriArrayModel* TrianglesOf(QV::Lump* lump) { return dynamic_cast<qvTriArrayModel*>(lump->GetObject()); }
    static int Drawn(QV::Lump* lump) { return static_cast<int>(qv_ArrayModel_GetIndexCount(TrianglesOf(lump)) / 3); }

    // Projects and checks that the vehicle-state lock was entered exactly once and left again.
    QV::Lump* ProjectLocked(float size, const qvV3& position, QV::Lump* root, float threshold, const qvM33* frame,
                            QV::Lump* target = nullptr) {
        // Reading the counter before and after shows exactly one entry; the depth of 0 shows that
        // it was left, also when the projection is refused.
        const std::uint32_t entries = qv_VehicleStateLock_GetEntries();
        // Material and tile offset are null here. Tests that need either call Project themselves.
        QV::Lump* lump = pools.Project(size, position, root, nullptr, threshold, frame, target, nullptr);
        EXPECT_EQ(qv_VehicleStateLock_GetEntries(), entries + 1) << "entered once";
        EXPECT_EQ(qv_VehicleStateLock_GetDepth(), 0) << "and left";
        return lump;
    }

    RenderHooks hooks;
    qvDecalPools pools;
};

// Two drawn triangles mean that the floor's triangles are taken uncut. A corner at z = -2
// therefore maps to v = (-2 + 0.25) / 2 + 0.5 = -0.375, outside the decal's picture.
TEST_F(DecalProjection, AFloorPoolLiesJustAboveTheGroundMappedOntoItsSquare) {
    Scene scene;
    scene.Floor(4.0f, 0.0f);
    const qvV3 position = {0.5f, 0.3f, -0.25f};
    // The lump at the back is next in line; this pointer is compared later but does not own it.
    QV::Lump* expected = pools.trianglePool.back();
    std::unique_ptr<QV::Lump> lump(ProjectLocked(2.0f, position, scene.root.get(), 0.8f, nullptr));
    ASSERT_EQ(lump.get(), expected) << "the last Multitri lump";
    EXPECT_EQ(pools.trianglePool.size(), 49u);
    QV::Model* model = TrianglesOf(lump.get());
    ASSERT_EQ(Drawn(lump.get()), 2);
    for (int v = 0; v < 6; ++v) {
        const qvV3 p = PositionOf(model, v);
        EXPECT_NEAR(p.y, 0.01f, 1e-6f) << v;
        // u and v run from 0 to 1 across the decal square round the position.
        EXPECT_NEAR(UVOf(model, v).x, (p.x - position.x) / 2.0f + 0.5f, 1e-6f) << v;
        EXPECT_NEAR(UVOf(model, v).y, (p.z - position.z) / 2.0f + 0.5f, 1e-6f) << v;
        EXPECT_EQ(model->geometry->normals[static_cast<std::size_t>(v)].y, 1.0f);
    }
    // Sphere and box describe the query of size 2 round the position: radius 1 and an upper x of
    // 0.5 + 1.
    EXPECT_EQ(model->boundCentre.x, position.x);
    EXPECT_EQ(model->boundRadius, 1.0f);
    EXPECT_EQ(model->boundMax.x, 1.5f) << "the query box";
    EXPECT_TRUE(lump->flags & QV::Lump::WORLD_DIRTY);
}

TEST_F(DecalProjection, TheQueryGroupsChooseTheLumpsByTheirGroupWord) {
    // The level's floor (group 16), and a body lying on it (group 48) whose floor-like faces the decal
    // must not be laid on; a decal lump (flag 0x40000000) is kept out as well.
    constexpr std::uint32_t kLevelGroup = 16, kBodyGroup = 48, kDecalFlag = 0x40000000u;
    // The outcomes fit a masked comparison, group A as mask and group B as the value wanted. The
    // level gives 16 and passes; the body gives 48 and the decal lump 16 plus the flag, and both
    // fail. The body shares bit 16 with the level, so testing for a common bit would let it in.
    pools.queryGroupA = static_cast<std::int32_t>(kDecalFlag | 0xF0u);
    pools.queryGroupB = static_cast<std::int32_t>(kLevelGroup);
    Scene scene;
    scene.Floor(4.0f, 0.0f)->ownerType = kLevelGroup;
    scene.Floor(1.0f, 0.2f)->ownerType = kBodyGroup;
    scene.Floor(1.0f, 0.1f)->ownerType = kLevelGroup | kDecalFlag;
    std::unique_ptr<QV::Lump> lump(ProjectLocked(2.0f, {0.0f, 0.3f, 0.0f}, scene.root.get(), 0.8f, nullptr));
    ASSERT_NE(lump, nullptr);
    ASSERT_EQ(Drawn(lump.get()), 2) << "the level floor's two triangles only";
    // The height tells which floor was taken: 0.01 is the level's, where the other two would give
    // about 0.11 and 0.21.
    for (int v = 0; v < 6; ++v) EXPECT_NEAR(PositionOf(TrianglesOf(lump.get()), v).y, 0.01f, 1e-6f) << v;
}

// The square of size 3 round x = -0.5 reaches 1 unit over the kerb. A decal placed at the road's
// edge is thus kept off the higher surface by the threshold, not by the query.
TEST_F(DecalProjection, AGroundDecalDoesNotClimbAKerbAboveTheSurfacePoint) {
    Scene scene;
    scene.Floor(4.0f, 0.0f, -2.0f);      // the road, x from -4 to 0
    scene.Floor(4.0f, 0.3f, 2.0f, 0.0f);  // the kerb's top, x from 0 to 4
    const qvV3 position = {-0.5f, 0.5f, 0.0f};
    std::unique_ptr<QV::Lump> strict(ProjectLocked(3.0f, position, scene.root.get(), 0.8f, nullptr));
    ASSERT_NE(strict, nullptr);
    EXPECT_EQ(Drawn(strict.get()), 2) << "only the road";
    for (int v = 0; v < 6; ++v) EXPECT_LE(PositionOf(TrianglesOf(strict.get()), v).x, 0.0f);

    // The strict lump is still held, so this projection uses another one from the pool and starts
    // from an empty model.
    std::unique_ptr<QV::Lump> loose(ProjectLocked(3.0f, position, scene.root.get(), 0.4f, nullptr));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(Drawn(loose.get()), 4) << "with a low threshold the kerb is taken too";
}

// Adding to an existing lump must not move the sphere's centre. To reach a decal 6 away from it,
// the radius has to grow from 1 to at least 6.
TEST_F(DecalProjection, ASecondDecalKeepsTheCentreAndGrowsTheBounds) {
    Scene scene;
    scene.Floor(20.0f, 0.0f, 0.0f, 0.0f, 1);
    std::unique_ptr<QV::Lump> lump(ProjectLocked(2.0f, {0, 1, 0}, scene.root.get(), 0.8f, nullptr));
    ASSERT_NE(lump, nullptr);
    QV::Model* model = TrianglesOf(lump.get());
    const int first = Drawn(lump.get());
    ASSERT_GT(first, 0);
    // With a target the pool is left alone, so its size stays at 49 after two projections.
    ASSERT_EQ(ProjectLocked(2.0f, {6, 1, 0}, scene.root.get(), 0.8f, nullptr, lump.get()), lump.get());
    EXPECT_GT(Drawn(lump.get()), first);
    EXPECT_EQ(model->boundCentre.x, 0.0f) << "the first decal's centre stays";
    EXPECT_GE(model->boundRadius, 6.0f) << "the radius reaches the second decal";
    EXPECT_EQ(model->boundMax.x, 7.0f) << "the box encloses both query boxes";
    EXPECT_EQ(model->boundMin.x, -1.0f);
    EXPECT_EQ(pools.trianglePool.size(), 49u) << "a given target is not taken from the pool";
}

// In a frame the triangles are cut to the square, so coordinates stay within 0 to 1, unlike the
// uncut floor decal above.
TEST_F(DecalProjection, InAFrameAHugeTriangleIsClippedToTheSquare) {
    Scene scene;
    scene.Floor(200.0f, 0.0f);
    const qvV3 position = {0.25f, 0.5f, 0.5f};
    std::unique_ptr<QV::Lump> lump(pools.ProjectAlongNormal(1.0f, position, {0, 1, 0}, 0.0f, scene.root.get(), nullptr, nullptr, 0.5f));
    ASSERT_NE(lump, nullptr);
    QV::Model* model = TrianglesOf(lump.get());
    const int drawn = Drawn(lump.get());
    ASSERT_GE(drawn, 2);
    // Staying inside the range is not enough: a decal too small would pass as well. These two show
    // that it reaches both borders.
    bool atZero = false, atOne = false;
    for (int v = 0; v < 3 * drawn; ++v) {
        const qvV2 uv = UVOf(model, v);
        EXPECT_GE(uv.x, 0.0f) << v;
        EXPECT_LE(uv.x, 1.0f) << v;
        EXPECT_GE(uv.y, 0.0f) << v;
        EXPECT_LE(uv.y, 1.0f) << v;
        atZero = atZero || uv.x == 0.0f;
        atOne = atOne || uv.x == 1.0f;
        EXPECT_NEAR(PositionOf(model, v).y, 0.01f, 1e-6f) << "lifted along the frame's Z";
        EXPECT_LE(std::fabs(PositionOf(model, v).x - position.x), 0.5f + 1e-5f) << "inside the square";
    }
    EXPECT_TRUE(atZero && atOne) << "coordinates exactly 0 and 1 at the cut edges";
}

// The input is one triangle with u from -1 to 3. Against u < 1, the edges are cut halfway, (1 + 1)
// / 4 = 0.5, the corner at 3 goes and the two at -1 stay, which gives four corners.
TEST(DecalClipping, OnePassKeepsTheInsideAndPutsCrossingsOnTheBound) {
    const qvV3 points[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    const qvV2 uvs[3] = {{-1, 0}, {3, 0}, {-1, 4}};
    qvV3 outPoints[4];
    qvV2 outUVs[4];
    // u >= 0: the corner at u = 3 stays, two crossings at u = 0.
    int k = qv_ClipPolygonToTexRange(0, false, points, uvs, 3, outPoints, outUVs);
    ASSERT_EQ(k, 3);
    int onBound = 0;
    for (int i = 0; i < k; ++i) {
        EXPECT_GE(outUVs[i].x, 0.0f);
        if (outUVs[i].x == 0.0f) {
            ++onBound;
            EXPECT_NEAR(outPoints[i].x, 1.0f, 1e-6f) << "the position is interpolated with it";
        }
    }
    // The inside corner has u = 3, so exactly the two crossings may lie on the bound.
    EXPECT_EQ(onBound, 2);
    // Walking from the last corner: the crossing into the inside, the inside corner, the crossing out; the
    // other coordinate is interpolated with the position.
    EXPECT_EQ(outUVs[1].x, 3.0f);
    // On the way out, u falls from 3 to 0, three quarters of its run to -1; v rises from 0 to 4
    // and has then reached 3.
    EXPECT_NEAR(outUVs[2].y, 3.0f, 1e-6f);
    EXPECT_NEAR(outPoints[2].y, 3.0f, 1e-6f);
    // u < 1: the corner at 3 is cut, the two at -1 stay: a quadrilateral.
    EXPECT_EQ(qv_ClipPolygonToTexRange(0, true, points, uvs, 3, outPoints, outUVs), 4);
    // All outside: nothing.
    const qvV2 far[3] = {{5, 5}, {6, 5}, {5, 6}};
    // The pass looks at v because of the first argument; the smallest v is 5. The call after it
    // has no corners at all and gives 0 too.
    EXPECT_EQ(qv_ClipPolygonToTexRange(1, true, points, far, 3, outPoints, outUVs), 0);
    EXPECT_EQ(qv_ClipPolygonToTexRange(1, false, points, far, 0, outPoints, outUVs), 0);
}

// Covers the ways a projection can fail: too many hits, no hits, too little room, no hit kept, no
// lump. The lock is entered once in the first four and not at all in the last.
TEST_F(DecalProjection, RefusalsChangeNothingAndTheLockIsLeftOnEveryPath) {
    Scene scene;
    scene.Floor(20.0f, 0.0f, 0.0f, 0.0f, 6);  // 98 triangles
    QV::Lump* top = pools.trianglePool.back();
    // A square of 30 covers the whole floor of 20, so all 98 triangles are hit against a limit of
    // 60.
    EXPECT_EQ(ProjectLocked(30.0f, {0, 1, 0}, scene.root.get(), 0.8f, nullptr), nullptr) << "more than max(50 + 10, 40) hits";
    EXPECT_EQ(pools.trianglePool.size(), 50u);
    EXPECT_EQ(Drawn(top), 0);
    EXPECT_EQ(ProjectLocked(1.0f, {100, 1, 0}, scene.root.get(), 0.8f, nullptr), nullptr) << "an empty query";

    // Too few free triangles for the hits.
    TrianglesOf(top)->SetTriangleCount(49);
    EXPECT_EQ(ProjectLocked(4.0f, {0, 1, 0}, scene.root.get(), 0.8f, nullptr), nullptr);
    // The refusal comes before a triangle is written, so the count is still the 49 set by the
    // test.
    EXPECT_EQ(Drawn(top), 49);
    EXPECT_EQ(pools.trianglePool.back(), top);

    // Every hit facing the wrong way: the lump goes back to the pool, without the decal's material.
    TrianglesOf(top)->ResetTriangleCount();
    QV::Material* paint = QV::Material::MaterialWithColour("paint", 0xFF00FF00u);
    const std::uint32_t entries0 = qv_VehicleStateLock_GetEntries();
    // Threshold 1.5 is out of reach for this floor, so hits are found and then all dropped; that
    // is a later way out than the refusals above.
    EXPECT_EQ(pools.Project(2.0f, {0, 1, 0}, scene.root.get(), paint, 1.5f, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(qv_VehicleStateLock_GetEntries(), entries0 + 1);
    EXPECT_EQ(TrianglesOf(top)->geometry->parts.front().material, nullptr);
    paint->Release();
    EXPECT_EQ(pools.trianglePool.back(), top);
    EXPECT_EQ(pools.trianglePool.size(), 50u);

    // Without refusal, a model that fills up keeps what was written and is returned.
    pools.refuseOverflow = false;
    // With refuseOverflow off, the same lack of room ends in a partly written decal: 3 free
    // triangles are used and the lump is returned.
    TrianglesOf(top)->SetTriangleCount(47);
    ASSERT_EQ(ProjectLocked(4.0f, {0, 1, 0}, scene.root.get(), 0.8f, nullptr), top);
    EXPECT_EQ(Drawn(top), 50) << "full";
    pools.trianglePool.push_back(top);

    // No pool lump and no target: nothing is taken, not even the lock.
    pools.trianglePool.clear();
    // Read after the pool is emptied; the projection must give up before it enters the lock.
    const std::uint32_t entries = qv_VehicleStateLock_GetEntries();
    EXPECT_EQ(pools.Project(1.0f, {0, 1, 0}, scene.root.get(), nullptr, 0.8f, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(qv_VehicleStateLock_GetEntries(), entries);
    pools.trianglePool.push_back(top);
}

// Both extras live in the model: the material on its one part, the offset in the second texture
// set. Returning the lump must remove the material, or the next decal would wear it.
TEST_F(DecalProjection, AMaterialAndATileOffsetGoWithTheDecal) {
    Scene scene;
    scene.Floor(4.0f, 0.0f);
    QV::Material* blood = QV::Material::MaterialWithColour("blood", 0xFF800000u);
    const qvV2 offset = {0.5f, 0.25f};
    std::unique_ptr<QV::Lump> lump(pools.Project(2.0f, {0, 1, 0}, scene.root.get(), blood, 0.8f, nullptr, nullptr, &offset));
    ASSERT_NE(lump, nullptr);
    QV::Model* model = TrianglesOf(lump.get());
    EXPECT_EQ(model->geometry->parts.front().material, blood);
    EXPECT_EQ(model->geometry->uv1[4].x, 0.5f);
    EXPECT_EQ(model->geometry->uv1[4].y, 0.25f);
    // Ownership goes to the pools here, so the unique_ptr must let go of the lump.
    pools.ReturnTriangleLump(lump.release());
    EXPECT_EQ(TrianglesOf(pools.trianglePool.back())->geometry->parts.front().material, nullptr);
    blood->Release();
}

}  // namespace
}  // namespace qv_decal_test

// Trail decals: attachment, points and runs, strip pieces with their fading cap, the texture ring, a full
// trail, and the hand-over between owners with its replay state record.
namespace qv_decal_test {
namespace {

using qv_replay_test::ReplayTest;

constexpr qvV3 kUp = {0, 1, 0};

// Keeps the trails it was told about in order, so a test can check how often it was called as well
// as by whom.
class RecordingOwner : public ISmearOwner {
public:
    void OnSmearReleased(qvDecal* trail) override { released.push_back(trail); }
    std::vector<qvDecal*> released;
};

// A trail on a "Smear" lump with a quad array of the capacity, the replay recording.
class Trails : public ReplayTest {
protected:
    void SetUp() override {
        // The replay comes up first and the types are registered after it; points and hand-overs
        // then leave records.
        ReplayTest::SetUp();
        ModelRecord::ResetTypes();
        ModelRecord::RegisterEditType();
        ModelRecord::RegisterStateType();
    }
    void TearDown() override {
        // Torn down in the same order: the replay first, then the type pointers into it are
        // forgotten.
        ReplayTest::TearDown();
        ModelRecord::ResetTypes();
    }

    // Hands the lump to the trail. The local reference to the quad array ends with this function,
    // so the model lives on through the lump.
    std::unique_ptr<qvDecal> NewTrail(int capacity) {
        auto trail = std::make_unique<qvDecal>();
        auto* lump = new QV::Lump("Smear");
        auto quads = NewArray<qvQuadArrayModel>(capacity);
        lump->SetObject(quads.get());
        EXPECT_TRUE(trail->Attach(lump));
        return trail;
    }
    // Colours keep alpha in the top byte, so tests shift by 24 to see how far a vertex has faded.
    static std::uint32_t Colour(const qvDecal& trail, int vertex) {
        return trail.model->geometry->colours[static_cast<std::size_t>(vertex)];
    }

    RenderHooks hooks;
};

// Attaching needs a lump with a quad array and leaves the trail unbound otherwise. It takes the
// capacity from the model and widens the half-width from 0.5 to 0.6.
TEST_F(Trails, AttachBindsTheModelAndFillsTheTextureRing) {
    qvDecal bare;
    EXPECT_EQ(bare.halfWidth, 0.5f);
    EXPECT_TRUE(bare.breakPending);
    // Starts at -1, so that the first run, which counts as a break too, brings it to 0.
    EXPECT_EQ(bare.breakCount, -1);
    QV::Lump plain("plain");
    EXPECT_FALSE(bare.Attach(&plain)) << "no quad array model";
    EXPECT_EQ(bare.lump, nullptr);

    auto trail = NewTrail(50);
    EXPECT_EQ(trail->capacity, 50);
    EXPECT_EQ(trail->points.size(), 50u);
    EXPECT_EQ(trail->halfWidth, 0.6f);
    EXPECT_EQ(trail->uvRingCount, 8);
    // The ring cuts the texture into eight bands along v. Band 3 runs from 3 / 8 = 0.375 to 4 / 8
    // = 0.5 and spans the full width in u.
    const qvTextureTile& third = trail->uvRing[3];
    EXPECT_EQ(third.corners[0][1], 0.375f);
    EXPECT_EQ(third.corners[1][0], 1.0f);
    EXPECT_EQ(third.corners[2][1], 0.5f);
    EXPECT_EQ(third.corners[3][0], 0.0f);
    EXPECT_EQ(third.corners[3][3], 0.0f) << "a zero second set";
}

// The newest point is a moving head. When a point arrives, the trail looks at how far the old head
// lies from the point before it: near, and the head moves to the new place; far enough, and the
// head is fixed and a new one starts.
TEST_F(Trails, TheHeadMovesUntilItIsFarEnoughThenAPointIsFixed) {
    auto trail = NewTrail(10);
    trail->AddPoint({0, 0, 0}, kUp, 0, 1);
    EXPECT_EQ(trail->pointCount, 1);
    EXPECT_EQ(trail->model->usedCount, 0) << "the first point of a trail draws nothing";
    EXPECT_EQ(trail->points[0].colour, 0x00FFFFFFu) << "and is transparent";
    EXPECT_EQ(trail->breakCount, 0);

    // Two points give a piece in quad 0 and a fading cap in quad 1, so usedCount is one more than
    // the number of pieces.
    trail->AddPoint({0, 0, 0.5f}, kUp, 0, 1);
    EXPECT_EQ(trail->pointCount, 2);
    EXPECT_EQ(trail->model->usedCount, 2) << "the second draws a piece and a cap";
    EXPECT_EQ(Colour(*trail, 4 + 2) >> 24, 0u) << "the cap fades out at its far end";
    EXPECT_EQ(Colour(*trail, 4 + 0) >> 24, 0xFFu);
    EXPECT_EQ(Colour(*trail, 0) >> 24, 0u) << "the piece fades in from the run's first point";
    // The cap starts at the head and runs on by the half-width: 0.5 + 0.6 = 1.1.
    EXPECT_NEAR(PositionOf(trail->model, 4 + 2).z, 0.5f + 0.6f, 1e-5f) << "the cap reaches half the width on";
    EXPECT_NEAR(PositionOf(trail->model, 0).y, 0.04f, 1e-6f) << "lifted off the surface";

    trail->AddPoint({0, 0, 0.9f}, kUp, 0, 1);  // the head is 0.5 from the fixed point: it moves
    EXPECT_EQ(trail->pointCount, 2);
    EXPECT_EQ(trail->points[1].position.z, 0.9f);
    // The new point is 1.6 away, but the old head was only 0.9 away, and that is the distance that
    // decides.
    trail->AddPoint({0, 0, 1.6f}, kUp, 0, 1);  // the head was 0.9 away: it still moves
    EXPECT_EQ(trail->pointCount, 2);
    trail->AddPoint({0, 0, 2.0f}, kUp, 0, 1);  // the head was 1.6 away: it is fixed, a new head starts
    EXPECT_EQ(trail->pointCount, 3);
    EXPECT_EQ(trail->points[1].position.z, 1.6f);
    EXPECT_EQ(trail->points[2].position.z, 2.0f);
    // Two pieces and the cap; the new piece took over the quad that held the cap before.
    EXPECT_EQ(trail->model->usedCount, 3);
    EXPECT_TRUE(DrawsWhole(trail->model, 1, kUp));
    EXPECT_EQ(PositionOf(trail->model, 4).x, PositionOf(trail->model, 3).x) << "joined to the piece before";
}

// Two equal points give a piece of length 0, where dividing by the length would make NaN.
// Positions and bounds must stay finite.
TEST_F(Trails, AHeadOnThePointBeforeItGetsACapWithoutLength) {
    auto trail = NewTrail(4);
    trail->AddPoint({1, 0, 1}, kUp, 0, 1);
    trail->AddPoint({1, 0, 1}, kUp, 0, 1);
    ASSERT_EQ(trail->model->usedCount, 2);
    for (int v = 0; v < 8; ++v) {
        const qvV3 p = PositionOf(trail->model, v);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << v;
    }
    EXPECT_TRUE(std::isfinite(trail->model->boundRadius));

    // AddPoint on a trail that was not attached must return before it touches the missing model.
    qvDecal unattached;
    unattached.AddPoint({0, 0, 0}, kUp, 0, 1);  // no model: nothing
    EXPECT_EQ(unattached.pointCount, 0);
}

// A change of source starts a new run at once. A jump of the head by more than 3.0 drops the
// arriving point and leaves breakPending set, so the run starts with the point after it.
TEST_F(Trails, SourceChangesAndJumpsBreakTheRun) {
    auto trail = NewTrail(20);
    for (int k = 0; k < 6; ++k) trail->AddPoint({0, 0, 2.0f * static_cast<float>(k)}, kUp, 0, 1 + k % 2);
    // Every change of source starts a run: each point is the first of its run.
    EXPECT_EQ(trail->breakCount, 5);
    EXPECT_EQ(trail->pointCount, 6);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(trail->points[static_cast<std::size_t>(k)].colour >> 24, 0u) << k;
    EXPECT_EQ(trail->model->usedCount, 0) << "runs of one point draw nothing";

    auto jumper = NewTrail(20);
    jumper->AddPoint({0, 0, 0}, kUp, 0, 7);
    jumper->AddPoint({0, 0, 1.5f}, kUp, 0, 7);
    jumper->AddPoint({0, 0, 3.2f}, kUp, 0, 7);  // the head was 1.5 away: fixed
    jumper->AddPoint({0, 0, 8.0f}, kUp, 0, 7);  // the head moved to 3.2, 1.7 away: fixed
    EXPECT_EQ(jumper->pointCount, 4);
    jumper->points[3].position = {0, 0, 9.0f};  // the head jumped more than 3.0 from the last fixed point
    // The head now lies 9.0 - 3.2 = 5.8 from the last fixed point, so this point is dropped and
    // the count stays at 4.
    jumper->AddPoint({0, 0, 9.5f}, kUp, 0, 7);
    EXPECT_EQ(jumper->pointCount, 4) << "the point is dropped";
    EXPECT_TRUE(jumper->breakPending);
    // The pending break is used up here: the point becomes index 4, the first of its run, and is
    // transparent like any start of a run.
    jumper->AddPoint({0, 0, 10.0f}, kUp, 0, 7);
    EXPECT_EQ(jumper->pointCount, 5);
    EXPECT_EQ(jumper->lastBreakIndex, 4) << "a new run starts with the next point";
    EXPECT_EQ(jumper->points[4].colour >> 24, 0u);
}

// Points 1.5 apart are fixed one by one, so eleven points and a last head fill a trail of 12:
// eleven pieces and the cap in the last quad.
TEST_F(Trails, TheTextureRepeatsEveryEightPiecesAndAFullTrailStopsGrowing) {
    auto trail = NewTrail(12);
    for (int k = 0; k < 11; ++k) trail->AddPoint({0, 0, 1.5f * static_cast<float>(k)}, kUp, 0, 3);
    trail->AddPoint({0, 0, 15.5f}, kUp, 0, 3);  // the last head, 0.5 from the point before it
    EXPECT_EQ(trail->pointCount, 12) << "full";
    EXPECT_EQ(trail->model->usedCount, 12) << "the last quad holds the cap";
    for (int piece = 0; piece < 11; ++piece) {
        // Piece n lies between points n and n + 1 and takes the band of its end point: piece 0 has
        // band 1, piece 7 band 0, and piece 8 band 1 again.
        const qvTextureTile& ring = trail->uvRing[(piece + 1) % 8];
        EXPECT_EQ(UVOf(trail->model, 4 * piece).y, ring.corners[0][1]) << piece;
        EXPECT_EQ(UVOf(trail->model, 4 * piece + 2).y, ring.corners[2][1]) << piece;
    }
    // While the head lies within reach of the point before it, it still moves; once it would be fixed,
    // the points are ignored.
    trail->AddPoint({0, 0, 16.2f}, kUp, 0, 3);
    EXPECT_EQ(trail->points[11].position.z, 16.2f);
    // The head at 16.2 is 1.2 from the point at 15 and would now be fixed, but there is no room
    // for a new one. This point and the next are dropped.
    trail->AddPoint({0, 0, 16.6f}, kUp, 0, 3);
    trail->AddPoint({0, 0, 16.0f}, kUp, 0, 3);
    EXPECT_EQ(trail->points[11].position.z, 16.2f);
    EXPECT_EQ(trail->pointCount, 12);
    EXPECT_EQ(trail->model->usedCount, 12);
}

// Changing the owner ends the trail's present use: its state is recorded, the old owner is told,
// and trail and model are emptied and the lump detached. The record is what lets a rewind bring
// back the counts and bounds.
TEST_F(Trails, HandingOverRecordsTheStateTellsTheOwnerAndEmptiesTheTrail) {
    QV::Lump scene("scene");
    auto trail = NewTrail(10);
    scene.AppendChild(trail->lump);
    RecordingOwner first, second;
    const std::uint32_t states = ModelRecord::GetStateType()->items_recorded;
    // The trail has no owner yet, so there is no use to end; the owner is simply set.
    trail->SetOwner(&first);
    EXPECT_TRUE(first.released.empty()) << "a trail without an owner tells nobody";
    EXPECT_EQ(ModelRecord::GetStateType()->items_recorded, states) << "and records nothing";

    LiveFrame();
    trail->AddPoint({0, 0, 0}, kUp, 0, 1);
    trail->AddPoint({0, 0, 1.5f}, kUp, 0, 1);
    ASSERT_EQ(trail->model->usedCount, 2);
    LiveFrame();  // the hand-over comes a frame later than the points
    // Kept before the hand-over, which resets the model, to compare with what the rewind restores.
    const qvV3 centre = trail->model->boundCentre;
    const float radius = trail->model->boundRadius;
    trail->SetOwner(&second);
    ASSERT_EQ(first.released.size(), 1u);
    EXPECT_EQ(first.released[0], trail.get());
    EXPECT_EQ(trail->owner, &second);
    EXPECT_EQ(ModelRecord::GetStateType()->items_recorded, states + 1);
    EXPECT_EQ(trail->model->usedCount, 0);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(trail->model), 0u);
    EXPECT_EQ(trail->pointCount, 0);
    EXPECT_TRUE(trail->breakPending);
    EXPECT_EQ(trail->lump->parent, nullptr) << "detached from the scene";

    // Rewinding over the hand-over restores the counts and bounds; forwards empties the model again.
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(qv_AR_StepBack(), 0);
    EXPECT_EQ(trail->model->usedCount, 2) << "restored from the state record";
    // The state record holds usedCount, radius and centre but no index count, so stepping back
    // over it leaves the index count at 0.
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(trail->model), 0u) << "with nothing drawn";
    EXPECT_EQ(trail->model->boundCentre.z, centre.z);
    EXPECT_EQ(trail->model->boundRadius, radius);
    // Forwards, the hand-over happens again and the model is emptied, whatever the record holds.
    ASSERT_EQ(qv_AR_StepForward(), 0);
    EXPECT_EQ(trail->model->usedCount, 0);
    qv_AR_StopPlayback();
}

// Two edge cases of playing a state record: one with a count of 0, and one whose trail has died
// since it was recorded.
TEST_F(Trails, StateRecordsOfEmptyOrVanishedTrailsAreSafe) {
    auto trail = NewTrail(4);
    // Set by hand, so that the 0 checked later has to come from playing the record.
    trail->model->usedCount = 3;
    ModelStateRecord empty{0, 1.0f, {0, 0, 0}};
    std::uint8_t bytes[kModelStateRecordBytes];
    empty.Encode(bytes);
    LiveFrame();
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    // Rewinding would normally restore a record's count; a count of 0 means there is nothing to
    // restore, so the trail is reset.
    ModelRecord::PlayState(ModelRecord::GetStateType(), bytes, nullptr, trail->LiveHandle(), -1.0f);
    EXPECT_EQ(trail->model->usedCount, 0) << "a record of an empty trail resets it, also when rewinding";

    // Fetched while the trail lives. After the reset it serves only as a key to look up, and the
    // lookup gives null.
    void* handle = trail->LiveHandle();
    trail.reset();
    EXPECT_EQ(qvDecal::FindLive(handle), nullptr);
    ModelRecord::PlayState(ModelRecord::GetStateType(), bytes, nullptr, handle, -1.0f);  // the trail is gone: nothing
    qv_AR_StopPlayback();
}

}  // namespace
}  // namespace qv_decal_test
