// Triangle and quad array models: placeholder geometry and counts, quads drawn whole, strip pieces, random
// tiles, copies and the refresh after edits.
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/graphics/data/decal/qv_ArrayModels.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "tests/engine/graphics/data/decal/decal_TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>

namespace qv_decal_test {
namespace {

// The hooks member is built before each test body and destroyed after it, so arrays made in a body
// get render geometry and are released while the hooks are still installed.
class ArrayModels : public ::testing::Test {
protected:
    RenderHooks hooks;
};

TEST_F(ArrayModels, InitialiseLaysOutPlaceholdersAndCounts) {
    auto triangles = NewArray<qvTriArrayModel>(100);
    ASSERT_NE(triangles->geometry, nullptr);
    EXPECT_STREQ(triangles->name, "qvTriArrayModel - qvDecal");
    EXPECT_EQ(triangles->geometry->VertexCount(), 300u);
    // One triangle per element, with three vertices that no other element uses: 100 elements give
    // 300 vertices and 100 faces.
    EXPECT_EQ(triangles->geometry->FaceCount(), 100u);
    EXPECT_EQ(triangles->geometry->parts.size(), 1u) << "one part draws all of it";
    EXPECT_EQ(triangles->capacity, 100);
    EXPECT_EQ(triangles->usedCount, 0);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(triangles.get()), 0u);
    EXPECT_EQ(triangles->GetFreeTriangles(), 100);
    // Only the count changes here, no triangle is written. The index count follows at three per
    // element, 7 x 3 = 21, and 100 - 7 = 93 elements stay free.
    triangles->SetTriangleCount(7);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(triangles.get()), 21u);
    EXPECT_EQ(triangles->GetTriangleCount(), 7);
    EXPECT_EQ(triangles->GetFreeTriangles(), 93);
    EXPECT_EQ(triangles->usedCount, 7);
    // Render vertex i is element vertex i.
    EXPECT_EQ(PositionOf(triangles.get(), 3 * 5 + 1).x, 11.0f);
    // Triangle 5 starts at vertex 15, so this is its third corner, as the line above reads its
    // second, whose x is 2 x 5 + 1 = 11.
    EXPECT_EQ(PositionOf(triangles.get(), 3 * 5 + 2).y, 1.0f);

    auto quads = NewArray<qvQuadArrayModel>(50);
    ASSERT_NE(quads->geometry, nullptr);
    EXPECT_STREQ(quads->name, "qvQuadArrayModel - qvDecal");
    EXPECT_EQ(quads->geometry->VertexCount(), 200u);
    EXPECT_EQ(quads->geometry->FaceCount(), 100u);
    // This differs from a fresh triangle array, which draws nothing: the quad array starts at 3
    // indices although usedCount is 0, and the first written quad replaces that count.
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(quads.get()), 3u) << "a fresh quad array draws one placeholder triangle";
    EXPECT_EQ(quads->GetFaceCount(), 0) << "usedCount x 2";
    // The far z marks a slot that was never written; the clone test relies on it to tell an
    // untouched quad from an edited one.
    for (int v = 0; v < 200; ++v) EXPECT_EQ(PositionOf(quads.get(), v).z, 9999.0f) << v;
    EXPECT_EQ(PositionOf(quads.get(), 4 * 3 + 2).x, 7.0f) << "quad 3's third corner at (2q + 1, 1)";
    EXPECT_EQ(PositionOf(quads.get(), 4 * 3 + 2).y, 1.0f);
    // The placeholders lie in a plane of constant z, so the areas are measured along +Z. The dot
    // product with (0, 0, 1) keeps only the x and y terms, and the 9999 does not enter the sum.
    EXPECT_TRUE(DrawsWhole(quads.get(), 3, {0, 0, 1})) << "the placeholders are laid round their outline";
    EXPECT_EQ(UVOf(quads.get(), 4 * 3 + 3).x, 0.0f) << "texture coordinates round the outline too";
    EXPECT_EQ(UVOf(quads.get(), 4 * 3 + 3).y, 1.0f);
}

TEST_F(ArrayModels, InitialiseRefusesCountsItCannotHold) {
    const struct {
        const char* what;
        int count;
    } cases[] = {{"none", 0}, {"negative", -4}, {"more than one part holds", kArrayModelMaxQuads + 1}};
    for (const auto& c : cases) {
        Held<qvQuadArrayModel> model(new qvQuadArrayModel());
        // The error is cleared before each case, so the 30 read below must come from this call and
        // not from the case before it.
        qv_Error_Set(0);
        EXPECT_FALSE(model->Initialise(c.count, nullptr)) << c.what;
        EXPECT_EQ(qv_LastError(), 30) << c.what;
        // A refused call leaves the model without geometry, not with a half-built one.
        EXPECT_EQ(model->geometry, nullptr) << c.what;
    }
    auto twice = NewArray<qvTriArrayModel>(4);
    EXPECT_FALSE(twice->Initialise(4, nullptr)) << "an initialised model keeps its geometry";
    EXPECT_EQ(twice->capacity, 4);
}

TEST_F(ArrayModels, WrittenQuadsDrawWholeAndFullModelsRefuse) {
    auto quads = NewArray<qvQuadArrayModel>(3);
    const qvV3 up = {0, 1, 0};
    // The return value is the index of the quad written, so the first add into an empty array
    // answers 0 and the next one 1.
    EXPECT_EQ(quads->AddQuadAround({1, 0, 1}, {0.5f, 0, 0}, {0, 0, -0.5f}, up), 0);
    // The corners go round the outline, here a 3 x 2 rectangle. Along the up normal its doubled
    // area comes out as -12, -6 for each triangle; DrawsWhole accepts either sign as long as both
    // triangles share it and their sum matches the outline.
    EXPECT_EQ(quads->AddQuad({0, 0, 0}, {0, 0, -2}, {3, 0, -2}, {3, 0, 0}, up), 1);
    EXPECT_EQ(quads->usedCount, 2);
    // Six indices and two faces per quad: two quads make 12 indices and 4 faces, and the
    // placeholder count of 3 is gone.
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(quads.get()), 12u);
    EXPECT_EQ(quads->GetFaceCount(), 4);
    // Writing piece 2 by its index, without an add, also raises usedCount from 2 to 3. That fills
    // the model, which is why both adds further down are refused.
    quads->SetSegment(2, {0, 0, 0}, {0, 0, 4}, up, up, 0.5f);
    for (int q = 0; q < 3; ++q) EXPECT_TRUE(DrawsWhole(quads.get(), q, up)) << "quad " << q;
    EXPECT_EQ(quads->geometry->normals[5].y, 1.0f);

    // A copy by value, since the comparison below needs the bytes as they were before the refused
    // adds.
    const std::vector<qvV3> before = quads->geometry->positions;
    EXPECT_EQ(quads->AddQuadAround({5, 0, 5}, {1, 0, 0}, {0, 0, 1}, up), -1) << "full";
    EXPECT_EQ(quads->AddQuad({5, 0, 5}, {6, 0, 5}, {6, 0, 6}, {5, 0, 6}, up), -1);
    EXPECT_EQ(quads->usedCount, 3);
    EXPECT_EQ(std::memcmp(quads->geometry->positions.data(), before.data(), before.size() * sizeof(qvV3)), 0) << "nothing changed";

    auto triangles = NewArray<qvTriArrayModel>(1);
    const qvV3 corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    // Each row holds two texture pairs for one corner: the first two numbers go to uv0 and the
    // last two to uv1. Row 2 therefore puts 1 in uv0.y of vertex 2, and the fives land in uv1.
    const float uvs[3][4] = {{0, 0, 5, 5}, {1, 0, 5, 5}, {0, 1, 5, 5}};
    EXPECT_EQ(triangles->AppendTriangle(corners, uvs), 0);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(triangles.get()), 3u);
    EXPECT_EQ(UVOf(triangles.get(), 2).y, 1.0f);
    EXPECT_EQ(triangles->geometry->uv1[1].x, 5.0f);
    EXPECT_EQ(triangles->AppendTriangle(corners, uvs), -1) << "a full triangle array refuses";
    EXPECT_EQ(triangles->usedCount, 1);
}

TEST_F(ArrayModels, StripPieces) {
    auto quads = NewArray<qvQuadArrayModel>(4);
    // Along the normal: no side direction, so (1, 0, 0).
    quads->SetSegment(0, {0, 0, 0}, {0, 2, 0}, {0, 1, 0}, {0, 1, 0}, 0.5f);
    // The piece runs along its own normal, so their cross product is zero and gives no side. With
    // the fallback side (1, 0, 0) and a half width of 0.5, vertices 0 and 3 lie at +0.5 and
    // vertices 1 and 2 at -0.5.
    EXPECT_EQ(PositionOf(quads.get(), 0).x, 0.5f);
    EXPECT_EQ(PositionOf(quads.get(), 1).x, -0.5f);
    EXPECT_EQ(PositionOf(quads.get(), 3).x, 0.5f);
    EXPECT_EQ(PositionOf(quads.get(), 2).x, -0.5f);
    // SetSegment fits no sphere to this piece, which is only 2 long; the recorded pieces below do.
    EXPECT_EQ(quads->boundRadius, 50.0f);

    const qvV3 up = {0, 1, 0};
    QV::Lump owner("owner");
    // The first colour belongs to the start edge and the second to the end edge, as vertices 1 and
    // 3 show below.
    quads->SetSegmentRecorded(0, {0, 0, 0}, {0, 0, 2}, up, up, 0xFF112233u, 0x00445566u, 0.5f, false, nullptr, &owner);
    EXPECT_EQ(quads->usedCount, 1);
    EXPECT_EQ(quads->geometry->colours[1], 0xFF112233u);
    EXPECT_EQ(quads->geometry->colours[3], 0x00445566u);
    EXPECT_EQ(quads->boundCentre.z, 2.0f) << "the first piece's bounds are its end sphere";
    // The end sphere's radius is 1.41 times the half width, 0.705 here, so the box reaches z = 2 +
    // 0.705 = 2.705.
    EXPECT_NEAR(quads->boundRadius, 1.41f * 0.5f, 1e-6f);
    EXPECT_NEAR(quads->boundMax.z, 2.0f + 0.705f, 1e-6f);

    // A later piece, joined: it starts on the previous piece's far edge, and the sphere grows to enclose it.
    QV::Model* model = quads.get();
    model->geometry->positions[3] = {0.25f, 0, 2};  // moved, so that the join is seen to read the live corner
    // The start point (9, 9, 9) is deliberately far off: a joined piece ignores it and takes its
    // first two vertices from the previous quad, crosswise, 3 to 0 and 2 to 1, so that the strip
    // has no gap and no twist.
    quads->SetSegmentRecorded(1, {9, 9, 9}, {0, 0, 6}, up, up, 0xFFFFFFFFu, 0xFFFFFFFFu, 0.5f, true, nullptr, &owner);
    EXPECT_EQ(PositionOf(model, 4).x, 0.25f) << "vertex 0 takes the previous quad's vertex 3";
    EXPECT_EQ(PositionOf(model, 5).x, PositionOf(model, 2).x) << "vertex 1 takes its vertex 2";
    EXPECT_EQ(quads->usedCount, 2);
    const float r = 1.41f * 0.5f;
    // The two end spheres have centres 4 apart and radius 0.705 each, so a sphere round both needs
    // a radius of at least (4 + 1.41) / 2 = 2.705. The checks ask for enclosure, not for the
    // tightest fit, and 1e-5 allows for rounding.
    EXPECT_GE(quads->boundRadius + 1e-5f, qv_V3_Distance(quads->boundCentre, {0, 0, 6}) + r) << "encloses the new end sphere";
    EXPECT_GE(quads->boundRadius + 1e-5f, qv_V3_Distance(quads->boundCentre, {0, 0, 2}) + r) << "and still the first";

    // Rewriting a piece below usedCount leaves the counts.
    quads->SetSegmentRecorded(0, {0, 0, 0}, {0, 0, 1}, up, up, 0, 0, 0.5f, false, nullptr, &owner);
    // usedCount is the highest piece written plus one, not a count of writes, so it stays at 2 and
    // the indices at 2 x 6 = 12.
    EXPECT_EQ(quads->usedCount, 2);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(model), 12u);
    EXPECT_TRUE(DrawsWhole(model, 0, up));

    // With a tile record each vertex takes its texture pairs.
    const qvTextureTile tile = {{{0, 0.5f, 7, 7}, {1, 0.5f, 7, 7}, {1, 0.625f, 7, 7}, {0, 0.625f, 7, 7}}};
    // Row k of the tile goes to vertex k of the piece, its first pair to uv0 and its second to
    // uv1. Piece 2 starts at vertex 8, so row 2 is read back at vertex 10.
    quads->SetSegmentRecorded(2, {0, 0, 6}, {0, 0, 7}, up, up, 0, 0, 0.5f, true, &tile, &owner);
    EXPECT_EQ(UVOf(model, 8 + 2).y, 0.625f);
    EXPECT_EQ(quads->geometry->uv1[8 + 2].x, 7.0f);
    // Only the end edge is repainted: vertices 10 and 11 change, while vertex 9 on the start edge
    // keeps its 0.
    quads->SetEndColour(2, 0x80000000u);
    EXPECT_EQ(quads->geometry->colours[10], 0x80000000u);
    EXPECT_EQ(quads->geometry->colours[11], 0x80000000u);
    EXPECT_EQ(quads->geometry->colours[9], 0u);

    // A piece ending on the sphere's centre with a wider end sphere: the sphere grows round it.
    const qvV3 centre = quads->boundCentre;
    // The two sphere centres coincide, so there is no direction to grow in. The centre has to stay
    // put and the radius becomes that of the wider sphere, 1.41 x 40 = 56.4.
    quads->SetSegmentRecorded(3, centre, centre, up, up, 0, 0, 40.0f, false, nullptr, &owner);
    EXPECT_EQ(quads->boundCentre.z, centre.z);
    EXPECT_NEAR(quads->boundRadius, 1.41f * 40.0f, 1e-3f);

    quads->SetSegment(7, {0, 0, 0}, {1, 0, 0}, up, up, 1.0f);  // outside the model: nothing
    // Index 7 lies past the capacity of 4 and must not raise usedCount to 8.
    EXPECT_EQ(quads->usedCount, 4);
}

TEST_F(ArrayModels, RandomTilesComeFromTheAtlas) {
    auto quads = NewArray<qvQuadArrayModel>(50);
    // The last two arguments are the first tile and the number of tiles to draw from. All 50 quads
    // get a tile although usedCount is still 0.
    quads->AssignRandomTiles(4, 4, 0, 16);
    std::set<std::pair<float, float>> seen;
    for (int q = 0; q < 50; ++q) {
        const qvV2 a = UVOf(quads.get(), 4 * q), c = UVOf(quads.get(), 4 * q + 2);
        // Exact comparison works because multiples of a quarter have no rounding error in binary
        // floats.
        EXPECT_EQ(c.x - a.x, 0.25f) << q;
        EXPECT_EQ(c.y - a.y, 0.25f) << q;
        EXPECT_EQ(UVOf(quads.get(), 4 * q + 1).x, c.x) << "round the outline";
        EXPECT_EQ(UVOf(quads.get(), 4 * q + 3).y, c.y);
        EXPECT_EQ(std::fmod(a.x * 4.0f, 1.0f), 0.0f) << "a whole tile of the 4 x 4 atlas";
        EXPECT_EQ(quads->geometry->uv1[static_cast<std::size_t>(4 * q)].x, 0.0f) << "a zero second set";
        seen.insert({a.x, a.y});
    }
    // Fifty draws from sixteen tiles give about fifteen different ones on average, so a limit of 4
    // leaves ample room for an uneven run.
    EXPECT_GT(seen.size(), 4u) << "the tiles are drawn at random";

    // One tile: that tile everywhere, and the generator does not move.
    const std::uint32_t state = qv_Random_Current->state;
    // Tile 6 is 1 x 4 + 2, hence u = 2 / 4 and v = 1 / 4. With one tile there is nothing to
    // choose, and a needless draw would shift the shared generator's sequence for its other users.
    quads->AssignRandomTiles(4, 4, 6, 1);
    EXPECT_EQ(qv_Random_Current->state, state);
    for (int q = 0; q < 50; ++q) {
        EXPECT_EQ(UVOf(quads.get(), 4 * q).x, 0.5f) << "tile 6: column 2";
        EXPECT_EQ(UVOf(quads.get(), 4 * q).y, 0.25f) << "row 1";
    }
    // The range would end at 10 + 7 = 17, one beyond the 16 tiles.
    quads->AssignRandomTiles(4, 4, 10, 7);  // past the atlas: nothing
    EXPECT_EQ(UVOf(quads.get(), 0).x, 0.5f);
}

TEST_F(ArrayModels, ClonesShareNothingAndKeepTheEdits) {
    auto source = NewArray<qvQuadArrayModel>(5);
    source->AddQuad({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, -1, 0});
    // A value that does not fit the quad just added, so finding it in the clone shows that the
    // bounds are copied and not worked out again.
    source->boundRadius = 7.0f;
    const std::size_t bytes = static_cast<std::size_t>(source->geometry->vertexStride) * source->geometry->VertexCount();
    ASSERT_GT(bytes, 0u);
    source->pendingVertices = static_cast<std::uint8_t*>(qv_Mem_Alloc(bytes, 0));
    // The fill pattern makes the later comparison meaningful: a clone with a fresh or zeroed
    // buffer of its own would fail it.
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
    // The handle is what a replay record stores to find its model, so a clone with the same one
    // would make recorded edits ambiguous.
    EXPECT_NE(static_cast<ModelRecord*>(quads)->RecordHandle(), static_cast<ModelRecord*>(source.get())->RecordHandle());
    quads->AddQuad({5, 5, 5}, {6, 5, 5}, {6, 5, 6}, {5, 5, 6}, {0, 1, 0});
    EXPECT_EQ(source->usedCount, 1) << "editing the clone leaves the source";
    // Vertex 4 starts quad 1, the slot the clone has just filled; in the source it must still show
    // the placeholder.
    EXPECT_EQ(PositionOf(source.get(), 4).z, 9999.0f);

    auto triangles = NewArray<qvTriArrayModel>(5);
    triangles->SetTriangleCount(2);
    Held<QV::Model> triangleCopy(qv_Model_Clone(triangles.get(), nullptr));
    ASSERT_NE(dynamic_cast<qvTriArrayModel*>(triangleCopy.get()), nullptr);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(triangleCopy.get()), 6u) << "the index count follows usedCount";

    // A plain duplication does nothing to an array model.
    const QV::ModelGeometry* geometry = triangles->geometry;
    // The call reports success although it copies nothing. The source is a quad array, so an
    // actual copy would replace the triangle array's geometry, and the pointer check would show
    // it.
    EXPECT_TRUE(triangles->DuplicateFrom(source.get(), nullptr, kModelPrimitiveFinalise));
    EXPECT_EQ(triangles->geometry, geometry);
}

// The hook receives only the model, so its answer and its call count travel through globals. They
// outlive a test and are set again before use.
int g_rebuildAnswer = 0;
int g_rebuilds = 0;
int CountedRebuild(QV::Model*) {
    ++g_rebuilds;
    return g_rebuildAnswer;
}

TEST_F(ArrayModels, FlushRepacksAndRebuildsUntilTheRebuildSucceeds) {
    auto quads = NewArray<qvQuadArrayModel>(2);
    QV::ModelGeometry& g = *quads->geometry;
    const std::size_t bytes = static_cast<std::size_t>(g.vertexStride) * g.VertexCount();
    quads->pendingVertices = static_cast<std::uint8_t*>(qv_Mem_Alloc(bytes, 0));
    // Zeroed, so that the 1.0 read back after the flush can only come from repacking the edited
    // quad.
    std::memset(quads->pendingVertices, 0, bytes);
    quads->AddQuad({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, {0, 1, 0});

    qvModelRenderHooks& renderHooks = qv_Model_GetRenderHooks();
    // The hook table is shared, so the installed function is kept and put back at the end. The
    // checks in between are EXPECTs, which do not leave the body on failure, so the restoring line
    // is reached.
    const auto installed = renderHooks.createRenderBuffers;
    renderHooks.createRenderBuffers = CountedRebuild;
    g_rebuilds = 0;
    g_rebuildAnswer = 77;
    g.flags |= kModelGeometry_Rebuild;
    // The hook's error is handed to the caller unchanged. The flag has to survive it, because the
    // flag is what makes the next flush try again.
    EXPECT_EQ(qv_Model_FlushEdits(quads.get()), 77);
    EXPECT_TRUE(g.flags & kModelGeometry_Rebuild) << "a failed rebuild keeps the flag";
    float x = 0.0f;
    // The first four packed bytes are the x of vertex 0, so the repacking took place even though
    // the rebuild failed.
    std::memcpy(&x, quads->pendingVertices, sizeof x);
    EXPECT_EQ(x, 1.0f) << "the pending bytes hold the edited position";
    EXPECT_TRUE(quads->modelFlags2 & QV::kModelFlag2_VerticesDirty);

    g_rebuildAnswer = 0;
    EXPECT_EQ(qv_Model_FlushEdits(quads.get()), 0);
    EXPECT_FALSE(g.flags & kModelGeometry_Rebuild);
    EXPECT_EQ(g_rebuilds, 2);
    // With the flag clear the flush answers 0 without calling the hook, and the count stays at 2.
    EXPECT_EQ(qv_Model_FlushEdits(quads.get()), 0);
    EXPECT_EQ(g_rebuilds, 2) << "nothing to rebuild";
    renderHooks.createRenderBuffers = installed;
}

}  // namespace
}  // namespace qv_decal_test
