// Rendering: the best fit, model debug drawing and page words.
#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/loading/qv_ImageDecode.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/graphics/render/qv_ModelDebugDraw.h"
#include "engine/graphics/render/qv_PageWord.h"
#include "engine/graphics/render/qv_PrefetchGrid.h"
#include "engine/graphics/render/qv_RenderTargetBestFit.h"
#include "engine/graphics/render/qv_RendererHelpers.h"
#include "engine/graphics/render/qv_TexturePathCache.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The compositor's best-fit choice of a pooled render target.
namespace {

// Keeps the creation reference of each image and gives it back at the end of the scope, also when
// a failed ASSERT leaves the test early. The pools below hold plain pointers to the same images,
// so taking one out of a pool changes nothing about who releases it.
struct Images {
    std::vector<qvImage*> all;
    ~Images() {
        for (qvImage* image : all) qv_Image_Release(image);
    }
    // The pointer is borrowed: callers must not release it, because the destructor does.
    qvImage* Make(int width, int height) {
        qvImage* image = qv_Image_CreateEmpty(width, height, QV_IMAGE_8888, nullptr);
        all.push_back(image);
        return image;
    }
};

TEST(RenderTargetBestFit, TakesExactOrLeastWastefulFit) {
    qv_ImageMaps_Open();
    Images images;
    struct Case {
        const char* name;
        std::vector<int> sides;  // square pool images in order
        int chosen;              // index, or -1
    };
    const Case cases[] = {
        {"the exact size wins", {256, 128, 100}, 2},
        {"the smallest that holds it", {256, 128}, 1},
        {"nothing fits", {64}, -1},
        {"an empty pool", {}, -1},
        {"ties keep the earlier", {128, 128}, 0},
    };
    // The images of each case stay alive until the test ends, so the pointers in one case's pool
    // cannot be reused addresses from an earlier case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qvImage*> pool;
        for (int side : c.sides) pool.push_back(images.Make(side, side));
        // A successful take removes an element and shifts those behind it, so the expected index
        // is looked up in this copy and not in the pool.
        const std::vector<qvImage*> before = pool;
        qvMutex lock;
        qvImage* taken = qv_RenderTargets_TakeBestFit(lock, pool, 100, 100);
        if (c.chosen < 0) {
            EXPECT_EQ(taken, nullptr);
            EXPECT_EQ(pool, before);
            continue;
        }
        EXPECT_EQ(taken, before[static_cast<std::size_t>(c.chosen)]);
        EXPECT_EQ(pool.size(), before.size() - 1);
    }
}

TEST(RenderTargetBestFit, WaitsForALoadingImageOutsideThePoolLock) {
    qv_ImageMaps_Open();
    Images images;
    qvImage* loading = images.Make(0, 0);
    // While the image is not ready its 0 x 0 size says nothing yet. The 256 x 256 image beside it
    // would already do, so a taker that did not wait would return that one and fail the test.
    qv_Image_SetReady(loading, false);
    std::vector<qvImage*> pool{loading, images.Make(256, 256)};
    qvMutex lock;
    // The latch tells only that the thread has started, not that it has reached its wait. The
    // expectations hold whichever thread gets ahead.
    std::latch waiting(1);
    qvImage* taken = nullptr;
    std::thread taker([&] {
        waiting.count_down();
        taken = qv_RenderTargets_TakeBestFit(lock, pool, 100, 100);
    });
    waiting.wait();
    // The pool's lock stays free while the taker waits: putting an image back does not block.
    {
        // A taker that waited with the lock held would block this line for ever, since the image
        // is only marked ready further down.
        qvLockGuard hold(lock);
    }
    // The size has to be in place before the ready mark, because the taker may measure the image
    // as soon as it sees the mark. At 100 x 100 it becomes the exact fit and beats 256 x 256.
    loading->width.store(100);
    loading->height.store(100);
    qv_Image_SetReady(loading, true);
    // The thread writes to locals of this test by reference; joining it makes the read of taken
    // below well ordered.
    taker.join();
    EXPECT_EQ(taken, loading);
    // The one reference left is the one that Images holds.
    EXPECT_EQ(loading->GetRefCount(), 1) << "the wait's own reference went back";
}

TEST(RenderTargetBestFit, TakesAnImageOnceTheDecodeThreadHasDecodedIt) {
    qv_image_test::HeadlessGraphics graphics;
    qv_File_Init();
    qv_PendingWork_Reset(std::thread::id());
    qv_files_test::TempFolder folder;
    qv_image_test::TdxBuilder tdx;
    tdx.width = tdx.height = 128;
    const std::vector<std::uint8_t> bytes = tdx.Build();
    const std::string path = folder.Path() + "/target.tdx";
    qv_files_test::WriteBytes(path, std::string(bytes.begin(), bytes.end()));
    // Comes before the load, so that the file is handed to the decode thread instead of being
    // decoded at once.
    qv_ImageDecode_EnableAsync();
    // Declared after the headless graphics and so destroyed before them: the images are released
    // while the graphics still exist.
    Images images;
    images.all.push_back(qv_Image_LoadTdxFile("target", path.c_str(), 0, nullptr));
    qvImage* decoding = images.all.back();
    ASSERT_NE(decoding, nullptr);
    std::vector<qvImage*> pool{decoding, images.Make(256, 256)};
    qvMutex lock;
    // The decode may or may not have finished by now. The result must be the same in both cases,
    // as the call waits for the image before it compares sizes.
    EXPECT_EQ(qv_RenderTargets_TakeBestFit(lock, pool, 100, 100), decoding) << "the decoded 128 x 128 fits best";
    EXPECT_EQ(decoding->width, 128);
    // The decode thread lets go of its own reference just after marking the image ready.
    qv_ImageDecode_WaitIdle();
    EXPECT_EQ(decoding->GetRefCount(), 1) << "the wait's own reference went back";
    qv_ImageDecode_Shutdown();
}

}  // namespace

// Model debug drawing: the batches each drawer hands to the dynamic vertex pools, their sizes, formats
// and vertices, and the order of the views.
namespace {

// One report from the batch observer. The vertex contents are kept separately in
// KeepingPools::placed, and the two lists share indices only until a test clears Seen().
struct Batch {
    std::uint32_t format;
    std::uint32_t vertices;
    qvDebugPrimitive primitive;
    std::vector<std::uint8_t> bytes;
};

// Keeps every placed block (standing in for the renderer's pools) and what the observer saw.
class KeepingPools : public IDynamicVertexPools {
public:
    // Copies count times stride bytes during the call, so the tests can read the vertices later
    // without relying on the drawer's own buffer still being there.
    qvDynamicVertexRange* Place(const qvDynamicVertexDesc& header, const void* vertices, std::uint32_t,
                                std::uint32_t count) override {
        const auto* bytes = static_cast<const std::uint8_t*>(vertices);
        placed.emplace_back(bytes, bytes + static_cast<std::size_t>(count) * header.stride);
        // Each range is allocated on its own so that the returned pointer stays valid when the
        // vector grows.
        ranges.push_back(std::make_unique<qvDynamicVertexRange>());
        return ranges.back().get();
    }
    std::vector<std::vector<std::uint8_t>> placed;
    std::vector<std::unique_ptr<qvDynamicVertexRange>> ranges;
};

// The observer is a lambda without captures and cannot reach the fixture, so its reports go
// through this static list. The list outlives each test, which is why SetUp empties it.
std::vector<Batch>& Seen() {
    static std::vector<Batch> seen;
    return seen;
}

class ModelDebugDraw : public ::testing::Test {
protected:
    void SetUp() override {
        qv_GraphicsDevice_ResetState();
        qv_DynamicVertices_SetPools(&pools);
        Seen().clear();
        qv_Debug_SetBatchObserver([](std::uint32_t format, std::uint32_t vertices, qvDebugPrimitive primitive) {
            Seen().push_back({format, vertices, primitive, {}});
        });
        model = new QV::Model("debug");
        model->geometry = new QV::ModelGeometry();
        // The three half sizes differ, so exchanged axes would show in the results. The centre
        // lies off the origin to tell drawing around the centre from drawing around the origin.
        model->boundMin = {-1, -2, -3};
        model->boundMax = {1, 2, 3};
        model->boundCentre = {0.5f, 0, 0};
        model->boundRadius = 10.0f;
    }
    void TearDown() override {
        // The observer and device state are global, so they are reset here, before the fixture's
        // pools are destroyed.
        qv_Debug_SetBatchObserver(nullptr);
        qv_GraphicsDevice_ResetState();
        qv_Model_Release(model);
    }
    // The batch number counts placed blocks since the start of the test, not entries in Seen(). V
    // must match the format the drawer used, since the raw bytes are simply copied into it; memcpy
    // avoids reading them through a wrongly typed pointer.
    template <class V>
    std::vector<V> Vertices(std::size_t batch) const {
        std::vector<V> out(pools.placed[batch].size() / sizeof(V));
        std::memcpy(out.data(), pools.placed[batch].data(), out.size() * sizeof(V));
        return out;
    }
    // Row 3 holds the translation and stays zero here; the box test moves its matrix by setting
    // m[3][0].
    static qvM34 Identity() {
        qvM34 m{};
        m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
        return m;
    }

    KeepingPools pools;
    QV::Model* model = nullptr;
};

TEST_F(ModelDebugDraw, VerticesGoInBatchesOf1024) {
    qv_Model_DebugDrawVertices(model);
    EXPECT_TRUE(Seen().empty()) << "a model without vertices draws no batch";
    // 2500 vertices split into 1024 + 1024 + 452, so the list covers full batches as well as a
    // shorter last one.
    model->geometry->positions.resize(2500, qvV3{1, 2, 3});
    qv_Model_DebugDrawVertices(model);
    ASSERT_EQ(Seen().size(), 3u);
    EXPECT_EQ(Seen()[0].vertices, 1024u);
    EXPECT_EQ(Seen()[1].vertices, 1024u);
    EXPECT_EQ(Seen()[2].vertices, 452u);
    EXPECT_EQ(Seen()[0].format, kQvDebugFormat_PositionColour);
    EXPECT_EQ(Seen()[0].primitive, qvDebugPrimitive::Points);
    const auto first = Vertices<qvDebugColourVertex>(0);
    EXPECT_EQ(first[0].colour, 0xFF0000FFu) << "red with red and blue exchanged";
    EXPECT_EQ(first[0].position.z, 3.0f);
}

TEST_F(ModelDebugDraw, NormalsOfVerticesAndFaces) {
    QV::ModelGeometry& g = *model->geometry;
    g.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {2, 0, 0}};
    g.normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}};
    g.faces = {{{0, 1, 2}, 0, 0}, {{0, 1, 3}, 0, 0}};  // the second is degenerate (a line)
    qv_Model_DebugDrawVertexNormals(model);
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].format, kQvDebugFormat_Position);
    EXPECT_EQ(Seen()[0].vertices, 8u);
    const auto lines = Vertices<qvV3>(0);
    // The 8 vertices are 4 lines of start and end, so lines[7] is the end of the fourth normal. It
    // starts at x = 2 and runs 0.1 x 10 = 1 along +X, which gives 3.
    EXPECT_FLOAT_EQ(lines[7].x, 2.0f + 1.0f) << "0.1 times the size along the normal";

    qv_Model_DebugDrawFaceNormals(model);
    ASSERT_EQ(Seen().size(), 2u);
    const auto faces = Vertices<qvV3>(1);
    ASSERT_EQ(faces.size(), 4u);
    // A face's line starts at the mean of its corners: x is (0 + 1 + 0) / 3 for the first face.
    EXPECT_NEAR(faces[0].x, 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(faces[1].y, -1.0f, 1e-6f) << "the first face's normal is (1,0,0) x (0,0,1) = (0,-1,0)";
    // All three corners lie on the X axis, so the cross product is zero and has no direction to
    // normalise. The fixed +Y keeps the line at its usual length of 1.
    EXPECT_FLOAT_EQ(faces[3].y - faces[2].y, 1.0f) << "a degenerate triangle's normal points along +Y";
    EXPECT_FLOAT_EQ(faces[3].x, faces[2].x);
}

TEST_F(ModelDebugDraw, CirclesSpheresBoxesAndAxes) {
    qv_Debug_DrawCircle({1, 2, 3}, 2.0f);
    ASSERT_EQ(Seen().size(), 1u);
    // 64 steps need 65 points, as the strip closes by repeating its first point.
    EXPECT_EQ(Seen()[0].vertices, 65u);
    EXPECT_EQ(Seen()[0].primitive, qvDebugPrimitive::LineStrip);
    const auto circle = Vertices<qvV3>(0);
    // The circle starts at the top, y = 2 + 2 = 4, and turns towards +X, reaching x = 1 + 2 = 3
    // after a quarter.
    EXPECT_FLOAT_EQ(circle[0].y, 4.0f);
    EXPECT_NEAR(circle[16].x, 3.0f, 1e-5f) << "16 steps of 5.625 degrees are a quarter turn";
    EXPECT_NEAR(circle[64].y, 4.0f, 1e-5f);

    Seen().clear();
    qv_Debug_DrawSphere(Identity(), 0.0f, kQvDebugGreen);
    EXPECT_TRUE(Seen().empty()) << "a sphere of radius 0 draws nothing";
    qv_Debug_DrawSphere(Identity(), 1.0f, kQvDebugGreen);
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].vertices, 33u);

    Seen().clear();
    qvM34 moved = Identity();
    moved.m[3][0] = 10.0f;
    // The size is given as full lengths: 2 along x is 1 to each side of the moved centre at 10,
    // hence 9 or 11, and 6 along z gives -3 or 3. The 24 vertices are the two ends of 12 edges.
    qv_Debug_DrawBox({2, 4, 6}, moved, kQvDebugRed);
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].vertices, 24u);
    // Clearing Seen() does not clear the placed blocks, so the newest batch is found from the end
    // of that list.
    for (const qvDebugColourVertex& v : Vertices<qvDebugColourVertex>(pools.placed.size() - 1)) {
        EXPECT_TRUE(v.position.x == 9.0f || v.position.x == 11.0f);
        EXPECT_TRUE(std::fabs(v.position.z) == 3.0f);
    }

    Seen().clear();
    qv_Model_DebugDrawAxes(model);
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].vertices, 12u);
    const auto axes = Vertices<qvDebugColourVertex>(pools.placed.size() - 1);
    // The first three lines cross at the model's origin and the next three, from vertex 6 on, at
    // the centre of its bounds, x = 0.5. Both groups reach 2 to each side.
    EXPECT_FLOAT_EQ(axes[0].position.x, 2.0f);
    EXPECT_FLOAT_EQ(axes[1].position.x, -2.0f);
    EXPECT_EQ(axes[0].colour, qv_Debug_VertexColour(kQvDebugBlue));
    EXPECT_FLOAT_EQ(axes[6].position.x, 0.5f + 2.0f);
    EXPECT_EQ(axes[6].colour, qv_Debug_VertexColour(kQvDebugRed));
}

TEST_F(ModelDebugDraw, PointQuadsOfTheFlagAndTheOrderOfTheViews) {
    const qvV3 points[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const std::uint32_t flags[3] = {1, 0, 1};
    // Only points whose flag equals the wanted 1 are drawn: points 0 and 2, each as two triangles,
    // make 2 x 6 = 12 vertices.
    qv_Debug_DrawPointQuads(points, flags, 3, Identity(), Identity(), 1, kQvDebugGreen);
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].vertices, 12u);
    EXPECT_EQ(Seen()[0].primitive, qvDebugPrimitive::Triangles);
    EXPECT_FLOAT_EQ(Vertices<qvDebugColourVertex>(0)[1].position.x, 0.025f);

    // Every view, in the order of the flags word's drawers: vertices, bounds (model, then parts), shadow
    // box, vertex normals, face normals, spheres (model, then parts), axes.
    QV::ModelGeometry& g = *model->geometry;
    g.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    g.normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    g.faces = {{{0, 1, 2}, 0, 0}};
    g.parts.resize(2);
    g.parts[1].flags = 0x1;  // hidden
    Seen().clear();
    qv_Model_DrawDebug(model, 0xFFFFu, Identity());
    std::vector<std::uint32_t> counts;
    for (const Batch& b : Seen()) counts.push_back(b.vertices);
    // Read in order: 3 points; boxes for the model, the visible part and the shadow; 3 x 2
    // vertices of vertex normals; 2 of the single face normal; spheres for the model and the
    // visible part; 12 for the axes. The hidden part adds neither a box nor a sphere, or there
    // would be eleven batches.
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{3, 24, 24, 24, 6, 2, 65, 65, 12}));
}

}  // namespace

// Texture page words, the prefetch grid and the texture path cache.
namespace {

TEST(PageWords, CompactCodesAndLevels) {
    // Bytes A5 20 10 03 in memory order.
    const std::uint32_t compact = 0x031020A5u;
    // The first byte, A5, supplies the upper four bits of both coordinates: 5 goes above 10 to
    // give x = 0x510, and A goes above 20 to give y = 0xA20. The last byte holds the level.
    const std::uint32_t word = qv_PageWord_FromCompact(compact);
    EXPECT_EQ(qv_PageWord_GetX(word), 0x510u);
    EXPECT_EQ(qv_PageWord_GetY(word), 0xA20u);
    EXPECT_EQ(qv_PageWord_GetLevel(word), 3u);
    EXPECT_EQ(qv_PageCode_GetX(compact), 0x510u);
    EXPECT_EQ(qv_PageCode_GetY(compact), 0xA20u);
    EXPECT_EQ(qv_PageWord_GetLevel(qv_PageWord_FromCompact(0xF3000000u)), 3u) << "the level's upper nibble is not carried";

    struct Case {
        const char* name;
        std::uint32_t x, y, from, to;
        std::uint32_t expected;  // a page word, or no page
    };
    // Each setter changes only its own field, so the word has to start from a known value.
    const auto make = [](std::uint32_t x, std::uint32_t y, std::uint32_t level) {
        std::uint32_t w = 0;
        qv_PageWord_SetX(&w, x);
        qv_PageWord_SetY(&w, y);
        qv_PageWord_SetLevel(&w, level);
        return w;
    };
    // A step to a coarser level halves the coordinates and a step to a finer one doubles them: 100
    // and 40 two levels up become 25 and 10. Going finer can overflow, as 0x800 doubled is 0x1000
    // and needs a thirteenth bit.
    const Case cases[] = {
        {"coarser by two", 100, 40, 0, 2, make(25, 10, 2)},
        {"finer by two", 25, 10, 2, 0, make(100, 40, 0)},
        {"finer past 12 bits gives no page", 0x800, 4, 1, 0, kQvNoPage},
        {"the same level", 7, 9, 4, 4, make(7, 9, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t w = make(c.x, c.y, c.from);
        qv_PageWord_ChangeLevel(&w, c.to);
        EXPECT_EQ(w, c.expected);
    }
    // Two 12-bit coordinates and an 8-bit level fill all 32 bits. Setting x to 0x1001 must drop
    // the bit above the field, or it would spill into a neighbour.
    std::uint32_t w = make(4095, 4095, 255);
    EXPECT_EQ(w, 0xFFFFFFFFu);
    qv_PageWord_SetX(&w, 0x1001);  // only 12 bits land
    EXPECT_EQ(qv_PageWord_GetX(w), 1u);
    EXPECT_EQ(qv_PageWord_GetY(w), 4095u);
}

TEST(PageWords, NextSetBit) {
    struct Case {
        std::uint32_t word;
        int after;
        int expected;
    };
    // In the first case bit 1 itself does not count, so the answer is bit 3. Starting from -1 lets
    // bit 0 be found, and from 31 or beyond no higher bit is left, which gives -1.
    const Case cases[] = {
        {0b1010, 1, 3}, {0b0010, 1, -1}, {0xFFFFFFFFu, 0, -1}, {0x80000000u, 30, 31}, {0x80000000u, 31, -1}, {0x80000000u, 40, -1}, {1, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_PageWord_NextSetBit(c.word, c.after), c.expected) << std::hex << c.word << " after " << std::dec << c.after;
    }
}

TEST(PrefetchGrid, InsertsClampedOncePerCell) {
    qvPrefetchGrid grid;
    // The box lists a low and a high end per axis, and the high end is not included: 4 x 3 x 2 =
    // 24 cells.
    qv_Grid_Setup(&grid, {-2, 2, 0, 3, 10, 12});  // x -2..1, y 0..2, z 10..11
    ASSERT_EQ(grid.cells.size(), 4u * 3u * 2u);
    EXPECT_EQ(qv_Grid_CellIndex(&grid, -2, 0, 10), 0);
    // Cells are laid out with z running fastest, then x, then y. The highest corner gives (2 x 4 +
    // 3) x 2 + 1 = 23, the last of the 24 cells.
    EXPECT_EQ(qv_Grid_CellIndex(&grid, 1, 2, 11), ((2 - 0) * 4 + (1 + 2)) * 2 + (11 - 10));
    EXPECT_TRUE(qv_Grid_Contains(&grid, 1, 2, 11));
    EXPECT_FALSE(qv_Grid_Contains(&grid, 2, 2, 11));

    // Only the addresses matter. Both values are 0, so a duplicate check that compared values
    // would wrongly drop b from the shared cell.
    const int a = 0, b = 0;
    qv_Grid_Insert(&grid, &a, {10, 20, 0, 3, 10, 12});  // wholly outside along x
    for (const auto& cell : grid.cells) EXPECT_TRUE(cell.empty());
    qv_Grid_Insert(&grid, &a, {-10, 0, 1, 2, 0, 100});  // clamped to x -2..-1, y 1, z 10..11
    qv_Grid_Insert(&grid, &a, {-2, 0, 1, 2, 10, 12});   // the same cells again
    qv_Grid_Insert(&grid, &b, {-1, 0, 1, 2, 11, 12});
    int listed = 0;
    for (const auto& cell : grid.cells) listed += static_cast<int>(cell.size());
    // The clamped box covers 2 x 1 x 2 = 4 cells, its repeat adds nothing, and b lands in a single
    // cell.
    EXPECT_EQ(listed, 4 + 1);
    const auto& shared = grid.cells[static_cast<std::size_t>(qv_Grid_CellIndex(&grid, -1, 1, 11))];
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0], &a);
    EXPECT_EQ(shared[1], &b);

    qvBox6 box{1, 2, 3, 4, 5, 6};
    qv_Box6_Clear(&box);
    // The combined value is zero only if each of the six ends is zero.
    EXPECT_EQ(box.x0 | box.x1 | box.y0 | box.y1 | box.z0 | box.z1, 0);
}

TEST(PrefetchGrid, FloorAndCeilDivision) {
    // The quotient is -1.75, where cutting off the fraction would give -1 for floor as well; the
    // negative input tells the two apart.
    EXPECT_EQ(qv_FloorDiv(-3.5f, 2.0f), -2);
    EXPECT_EQ(qv_CeilDiv(-3.5f, 2.0f), -1);
    EXPECT_EQ(qv_FloorDiv(4.0f, 2.0f), 2);
    EXPECT_EQ(qv_CeilDiv(4.0f, 2.0f), 2);
    EXPECT_EQ(qv_CeilDiv(4.5f, 2.0f), 3);
}

// CountingLookup is a plain function without access to the test's locals, so it counts here. A
// test that reads the count must set it to zero first.
int g_lookups = 0;
bool CountingLookup(const std::string& name, std::string& path, const QV::ContentContext*) {
    ++g_lookups;
    if (name != "rock") return false;
    path = "TEXTURES\\ROCK.IMG";
    return true;
}

TEST(TexturePathCache, EachNameCostsOneLookup) {
    qvTexturePathCache cache;
    cache.lookup = CountingLookup;
    g_lookups = 0;
    EXPECT_EQ(qv_Grid_ResolveTexture(&cache, "missing", nullptr), nullptr);
    EXPECT_EQ(qv_Grid_ResolveTexture(&cache, "missing", nullptr), nullptr);
    EXPECT_EQ(g_lookups, 1) << "a name that does not resolve is cached too";
    const char* path = qv_Grid_ResolveTexture(&cache, "rock", nullptr);
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, "TEXTURES\\ROCK.IMG");
    // The same address comes back, not just equal text: the cache hands out its stored string, and
    // the total of 2 is one lookup per name.
    EXPECT_EQ(qv_Grid_ResolveTexture(&cache, "rock", nullptr), path);
    EXPECT_EQ(g_lookups, 2);
    EXPECT_EQ(qv_Grid_ResolveTexture(&cache, nullptr, nullptr), nullptr);
}

}  // namespace

// The image copy step copies only while copying is on and not suspended, and hands the region copy the
// whole image (no boxes) with a reference held for the copy.
namespace {
// Records what the renderer passes to the region copy. The members are static because the renderer
// is given a plain function, so the call count has to be reset by the test.
struct CopySeen {
    static inline int calls = 0;
    static inline bool boxes = false;
    static inline std::int32_t references = 0;
    static int Copy(const qvCopyBox* source, const qvCopyBox* destination, qvImage* image) {
        ++calls;
        boxes = source || destination;
        // Read during the copy, since the extra reference exists only then and could not be seen
        // afterwards.
        references = image->GetRefCount();
        // A value other than 0 lets the test tell a result passed on from the copy from the 0 that
        // means nothing was copied.
        return 7;
    }
};
}  // namespace

TEST(RendererHelpers, CopyImageOnlyWhileCopyingIsOnAndNotSuspended) {
    qv_ImageMaps_Open();
    qvImage* image = qv_Image_CreateEmpty(8, 8, QV_IMAGE_8888, "copied");
    ASSERT_NE(image, nullptr);
    // Later counts are compared with this one, so the test does not depend on how many references
    // a new image starts with.
    const std::int32_t held = image->GetRefCount();
    qv_Renderer_SetRegionCopy(&CopySeen::Copy);
    CopySeen::calls = 0;

    EXPECT_EQ(qv_Renderer_CopyImage(image), 0);  // off at start
    qv_Renderer_SetImageCopying(true);
    // Two separate switches: suspending wins even though copying is on, and lifting it restores
    // copying without a second switch-on.
    qv_Renderer_SuspendImageCopying(true);
    EXPECT_EQ(qv_Renderer_CopyImage(image), 0);
    EXPECT_EQ(CopySeen::calls, 0);

    qv_Renderer_SuspendImageCopying(false);
    EXPECT_EQ(qv_Renderer_CopyImage(image), 7);
    EXPECT_EQ(CopySeen::calls, 1);
    EXPECT_FALSE(CopySeen::boxes);
    EXPECT_EQ(CopySeen::references, held + 1);
    EXPECT_EQ(image->GetRefCount(), held);  // given back after the copy
    // Copying is still on here, so the 0 comes from the missing image.
    EXPECT_EQ(qv_Renderer_CopyImage(nullptr), 0);

    // The switch and the copy function are global to the renderer and are put back for the tests
    // that follow.
    qv_Renderer_SetImageCopying(false);
    qv_Renderer_SetRegionCopy(nullptr);
    qv_Image_Release(image);
}

TEST(RendererHelpers, BackdropDepthColoursAndDepthMode) {
    // near 1, far 101: distance 0 stands for near + 1 = 2, so 101/100 x 1/2.
    const qvBackdrop atNear = qv_Renderer_BuildBackdrop(640, 480, 1.0f, 101.0f, 0.0f, 0xFF204080u, 0x80FFFFFFu, false);
    EXPECT_FLOAT_EQ(atNear.vertices[0].z, 101.0f / 100.0f * 0.5f);
    EXPECT_TRUE(atNear.depthTest);
    // Halving 20, 40, 80 gives 10, 20, 40, and exchanging red and blue then gives 40, 20, 10.
    EXPECT_EQ(atNear.vertices[0].colour, 0xFF402010u);  // red and blue swapped, halved, alpha kept
    EXPECT_EQ(atNear.vertices[1].colour, atNear.vertices[0].colour);
    // The first two vertices take the first colour and this one the second: FF halves to 7F by
    // rounding down, and the alpha of 80 is left alone.
    EXPECT_EQ(atNear.vertices[2].colour, 0x807F7F7Fu);
    EXPECT_FLOAT_EQ(atNear.vertices[3].x, 640.0f);
    EXPECT_FLOAT_EQ(atNear.vertices[3].y, 480.0f);

    const qvBackdrop behind = qv_Renderer_BuildBackdrop(640, 480, 1.0f, 101.0f, -5.0f, 0xFF204080u, 0, true);
    // A negative distance puts the backdrop at the far end of the depth range, behind everything
    // else.
    EXPECT_FLOAT_EQ(behind.vertices[0].z, 1.0f);
    EXPECT_FALSE(behind.depthTest);               // always passes, no depth writes
    EXPECT_EQ(behind.vertices[0].colour, 0x00402010u);  // no-alpha view: alpha cleared first
    EXPECT_FLOAT_EQ(qv_Renderer_BackdropDepth(1.0f, 101.0f, 101.0f), 1.0f);
    // With near equal to far their difference is zero, so this range needs an answer of its own.
    EXPECT_FLOAT_EQ(qv_Renderer_BackdropDepth(5.0f, 5.0f, 3.0f), 1.0f);  // no division by zero
}

TEST(RendererHelpers, CameraDeviceTableRefusesIndicesOutsideIt) {
    qvCameraDeviceTable table;
    qvCameraDevice vga;
    vga.id = 11;
    vga.word = 0xABCD;
    vga.width = 640;
    vga.height = 480;
    vga.modeFlags[1] = 0x2;
    vga.slots = {5, 6};
    ASSERT_TRUE(table.Add(vga));
    // A copy of the first device, so the two differ only in resolution and the class check below
    // depends on the size alone.
    qvCameraDevice qvga = vga;
    qvga.width = 320;
    qvga.height = 240;
    ASSERT_TRUE(table.Add(qvga));

    // The two nearest invalid indices, one before the first device and one past the last. Each
    // call has its own refusal: -1, 0, false or null.
    for (const int bad : {-1, table.Count()}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(table.Validate(bad), -1);
        EXPECT_EQ(table.GetId(bad), -1);
        EXPECT_EQ(table.GetWord(bad), 0u);
        EXPECT_EQ(table.GetResolutionClass(bad), -1);
        EXPECT_FALSE(table.GetModeFlag(bad, 1, true));
        EXPECT_FALSE(table.ClearSlots(bad));
        EXPECT_EQ(table.AddEntry(bad, 1, 2, 3), nullptr);
    }
    EXPECT_EQ(table.Validate(0), 0);
    EXPECT_EQ(table.GetId(0), 11);
    EXPECT_EQ(table.GetWord(0), 0xABCDu);
    EXPECT_EQ(table.GetResolutionClass(0), 2);
    EXPECT_EQ(table.GetResolutionClass(1), 1);
    EXPECT_TRUE(table.GetModeFlag(0, 1, true));
    // The flags hold only 0x2, which the query with true finds and the one with false does not.
    EXPECT_FALSE(table.GetModeFlag(0, 1, false));
    EXPECT_TRUE(table.ClearSlots(0));
    EXPECT_EQ(table.Get(0)->slots[0], 0u);

    qvCameraDeviceEntry* entry = table.AddEntry(1, 4, 5, 2);
    ASSERT_NE(entry, nullptr);
    EXPECT_FLOAT_EQ(entry->weight, 0.5f);
    // The refused removal must leave the entry on device 1's list, or the removal after it would
    // fail.
    EXPECT_FALSE(table.RemoveEntry(0, entry));  // not on that device's list
    EXPECT_TRUE(table.RemoveEntry(1, entry));
    EXPECT_TRUE(table.Get(1)->entries.empty());

    // Gives a device an entry first, so that Clear is also tried on a table whose lists are not
    // empty.
    table.AddEntry(0, 1, 1, 1);
    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Validate(0), -1);
}
