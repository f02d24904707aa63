// Two-dimensional drawing: primitives, the draw queue and timeline drawing.
#include "engine/content/lump/qv_Viewport.h"
#include "engine/graphics/data/debug/qv_2DEngineHooks.h"
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/draw2d/qv_2DVertices.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/system/jobs/qv_JobTimeline.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <latch>
#include <set>
#include <thread>
#include <utility>
#include <vector>

// The 2D primitives, seen through the commands and vertices they queue.
namespace {

using qv_2d_test::DrainLists;
using qv_2d_test::SeenList;
using qv_2d_test::TestImage;
using qv_2d_test::VerticesOf;

// Drives the 2D layer through its public calls and inspects what comes out of the queue. A draw
// call turns its arguments into vertices and a command, the command joins a list for its viewport
// or for the screen, and draining the lists ends the frame, copies the commands and gives their
// image references back. Vertex blocks outlive the drain because the fixture's pools keep them, so
// a test can read vertices from a command it has already drained. Reference counts of a stored
// command therefore have to be checked before the drain. Queue tests submit hand-made commands
// instead, and the timeline tests reach the same queue through the engine hooks.
class TwoDPrimitives : public qv_2d_test::Open2D {
protected:
    // The one command queued since the last drain (fails when there is not exactly one).
    qv2DCommand Only() {
        // Draining ends the frame and releases the references of the commands, so a second call
        // without new drawing finds nothing and fails.
        const std::vector<SeenList> lists = DrainLists();
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
        // void; the branch below therefore has to return by itself.
        EXPECT_EQ(lists.size(), 1u);
        if (lists.size() != 1 || lists[0].commands.size() != 1) {
            ADD_FAILURE() << "expected one command";
            return {};
        }
        // Set only on success, so after a failed call this still holds the viewport of an earlier
        // one.
        lastViewport = lists[0].viewport;
        return lists[0].commands[0];
    }
    // Counts by draining: the queue is empty afterwards, and the commands counted have given up
    // their references.
    std::size_t Queued() {
        std::size_t n = 0;
        for (const SeenList& list : DrainLists()) n += list.commands.size();
        return n;
    }
    QV::Viewport* lastViewport = nullptr;
};

// All four bytes are equal, so this colour reads the same in whatever order the channels are
// stored.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

TEST_F(TwoDPrimitives, ImageQuadTakesTheImageSizeAndPaddedCoordinates) {
    struct Case {
        const char* name;
        int width, height;
        std::uint8_t flagsC;
        float uMax, vMax;
    };
    // A padded image fills only part of its texture, so the far coordinates are size over padded
    // size: 100 / 128 = 0.78125 and 60 / 64 = 0.9375. With the flag clear they are 1.
    const Case cases[] = {
        {"plain 64 x 32", 64, 32, 0, 1.0f, 1.0f},
        {"100 x 60 padded to 128 x 64", 100, 60, kQvImageC_RoundedToPow2, 0.78125f, 0.9375f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image(c.width, c.height, c.flagsC);
        // The width and height of 0 make the quad take the image's own size, which is why the far
        // corner is expected at 10 + width and 20 + height.
        ASSERT_EQ(qv_2D_DrawImageColour(0x80FF0000u, 3, 10.0f, 20.0f, 0.0f, 0.0f, image.get(), nullptr, nullptr), kQv2D_Ok);
        // One reference belongs to the holder and one to the queued command. This has to come
        // before the drain, which returns the second.
        EXPECT_EQ(image.get()->GetRefCount(), 2) << "the command holds one reference";
        const qv2DCommand command = Only();
        EXPECT_EQ(command.kind, kQv2DKind_Quad);
        EXPECT_EQ(command.primitiveCount, 2u);
        EXPECT_EQ(command.blend, 3u);
        EXPECT_EQ(command.textureImage, image.get());
        EXPECT_EQ(command.heldImage, image.get());
        const auto v = VerticesOf<qv2DVertexTwoTextures>(command.vertexData);
        // Fatal, since the lines below index up to v[3] and would read past the end of a shorter
        // vector.
        ASSERT_EQ(v.size(), 4u);
        // Strip order: top-left, bottom-left, top-right, bottom-right.
        EXPECT_FLOAT_EQ(v[0].x, 10.0f);
        EXPECT_FLOAT_EQ(v[0].y, 20.0f);
        EXPECT_FLOAT_EQ(v[3].x, 10.0f + c.width);
        EXPECT_FLOAT_EQ(v[3].y, 20.0f + c.height);
        EXPECT_FLOAT_EQ(v[3].u0, c.uMax);
        EXPECT_FLOAT_EQ(v[3].v0, c.vMax);
        EXPECT_FLOAT_EQ(v[0].u0, 0.0f);
        // Colours as bytes R, G, B, A.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v[0].colour);
        // The argument 0x80FF0000 has alpha in its top byte and red next, while the vertex starts
        // with red and ends with alpha. Reading single bytes checks the layout in memory.
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0x00);
        EXPECT_EQ(bytes[2], 0x00);
        EXPECT_EQ(bytes[3], 0x80);
        EXPECT_EQ(image.get()->GetRefCount(), 1) << "drawing gave the reference back";
    }
}

TEST_F(TwoDPrimitives, ImageWithoutSizeOrImageQueuesNothing) {
    // Neither an image nor a size leaves nothing to draw, and that counts as success: the result
    // is the same as for a queued quad, so only the empty queue shows the difference.
    EXPECT_EQ(qv_2D_DrawImageColour(kWhite, 0, 0.0f, 0.0f, 0.0f, 0.0f, nullptr, nullptr, nullptr), kQv2D_Ok);
    EXPECT_EQ(Queued(), 0u);
    // A size without an image is a coloured rectangle.
    EXPECT_EQ(qv_2D_DrawImageInt(1, 2, 30, 40, kWhite, 0, nullptr), kQv2D_Ok);
    const qv2DCommand command = Only();
    EXPECT_EQ(command.textureImage, nullptr);
    const auto v = VerticesOf<qv2DVertexTwoTextures>(command.vertexData);
    ASSERT_EQ(v.size(), 4u);
    // With no image to take a padded extent from, the coordinates run to the full 1.
    EXPECT_FLOAT_EQ(v[3].u0, 1.0f);
}

TEST_F(TwoDPrimitives, ViewsBindTheirParentAndMapIntoItsRectangle) {
    TestImage page(256, 256);
    // Held as a raw pointer, so the test releases it itself further down, once the command has let
    // go of it.
    qvImage* view = qv_Image_CreateEmpty(64, 64, QV_IMAGE_8888, nullptr);
    view->parent = page.get();
    // Releasing the view gives back a reference on its parent. Without this one, that release
    // would take the count the page's holder still relies on.
    page.get()->AddRef();  // the view's own reference on its parent
    // The rectangle matches the view's size: 0.25 to 0.5 of 256 is texels 64 to 128, and 0.5 to
    // 0.75 is 128 to 192, each 64 long.
    view->umin = 0.25f;
    view->umax = 0.5f;
    view->vmin = 0.5f;
    view->vmax = 0.75f;
    ASSERT_EQ(qv_2D_DrawImageColour(kWhite, 0, 0.0f, 0.0f, 0.0f, 0.0f, view, nullptr, nullptr), kQv2D_Ok);
    // Three: the holder's, the view's own, and the one that came with the command's reference on
    // the view.
    EXPECT_EQ(page.get()->GetRefCount(), 3) << "a reference on the view adds one on its parent";
    const qv2DCommand command = Only();
    // The two image fields differ for a view: the parent is what gets bound, while the view is
    // what the command keeps alive and releases.
    EXPECT_EQ(command.textureImage, page.get());
    EXPECT_EQ(command.heldImage, view);
    const auto v = VerticesOf<qv2DVertexTwoTextures>(command.vertexData);
    ASSERT_EQ(v.size(), 4u);
    // The quad's corners run from umin, vmin to umax, vmax instead of 0 to 1.
    EXPECT_FLOAT_EQ(v[0].u0, 0.25f);
    EXPECT_FLOAT_EQ(v[0].v0, 0.5f);
    EXPECT_FLOAT_EQ(v[3].u0, 0.5f);
    EXPECT_FLOAT_EQ(v[3].v0, 0.75f);
    EXPECT_EQ(page.get()->GetRefCount(), 2);
    qv_Image_Release(view);
    // The last release of the view gave up the reference it had on the page, leaving the holder's.
    EXPECT_EQ(page.get()->GetRefCount(), 1);
}

TEST_F(TwoDPrimitives, MaskKeepsItsOwnReferenceUntilDrawn) {
    TestImage image(32, 32);
    TestImage mask(100, 60, kQvImageC_RoundedToPow2);
    qv_2D_SetMaskImage(mask.get());
    ASSERT_EQ(qv_2D_DrawImageColour(kWhite, 0, 0.0f, 0.0f, 0.0f, 0.0f, image.get(), nullptr, nullptr), kQv2D_Ok);
    // Cleared while the command is still queued, so the second reference counted below can only be
    // the command's and not the thread's mask setting.
    qv_2D_SetMaskImage(nullptr);
    EXPECT_EQ(mask.get()->GetRefCount(), 2);
    const qv2DCommand command = Only();
    EXPECT_EQ(command.maskImage, mask.get());
    const auto v = VerticesOf<qv2DVertexTwoTextures>(command.vertexData);
    // The mask has its own coordinate set, u1 and v1, scaled by the mask's padding (100 / 128, 60
    // / 64) and not by that of the 32 x 32 image.
    EXPECT_FLOAT_EQ(v[3].u1, 0.78125f);
    EXPECT_FLOAT_EQ(v[3].v1, 0.9375f);
    EXPECT_EQ(mask.get()->GetRefCount(), 1);
}

TEST_F(TwoDPrimitives, DroppedCommandsGiveTheirReferencesBack) {
    TestImage image(16, 16);
    TestImage mask(16, 16);
    qv_2D_SetMaskImage(mask.get());
    // Fill the pool, then draw once more: the primitive reports the full pool and keeps nothing.
    for (int i = 0; i < 1024; ++i) qv_2D_DrawLine(kWhite, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(qv_2D_DrawImageColour(kWhite, 0, 0.0f, 0.0f, 0.0f, 0.0f, image.get(), nullptr, nullptr), kQv2D_PoolFull);
    // The reference taken for the command is given back when the pool refuses it; otherwise each
    // refused draw would leak one.
    EXPECT_EQ(image.get()->GetRefCount(), 1);
    // The mask is still set here and 1024 lines are stored, yet the count is 1: neither the
    // setting nor a line command holds a reference.
    EXPECT_EQ(mask.get()->GetRefCount(), 1);
    // As the setting does not keep the mask alive, it has to be cleared before the image goes at
    // the end of the test.
    qv_2D_SetMaskImage(nullptr);
}

TEST_F(TwoDPrimitives, LinesGoToTheScreenWhateverTheTarget) {
    QV::Viewport viewport;
    viewport.Setup({0, 0, 1280, 720, nullptr});
    // The target is this thread's setting; the line below must ignore it and land in the screen's
    // list, whose viewport is null.
    qv_2D_SetTarget(&viewport);
    ASSERT_EQ(qv_2D_DrawLineInt(0xFF00FF00u, 1, 0, 0, 10, 5), kQv2D_Ok);
    const qv2DCommand command = Only();
    EXPECT_EQ(lastViewport, nullptr);
    EXPECT_EQ(command.kind, kQv2DKind_Lines);
    EXPECT_EQ(command.primitiveCount, 1u);
    const auto v = VerticesOf<qv2DVertexColour>(command.vertexData);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FLOAT_EQ(v[1].x, 10.0f);
    EXPECT_FLOAT_EQ(v[1].y, 5.0f);
    // Red and blue are both 0 here, so swapping those two bytes would not change the value and it
    // can be compared directly.
    EXPECT_EQ(v[0].colour, 0xFF00FF00u);
    // The viewport is a local, so the thread's state must stop pointing at it before the scope
    // ends.
    qv_2D_SetTarget(nullptr);
}

TEST_F(TwoDPrimitives, LineStripsAndPolygonsCountTheirPrimitives) {
    const qvV2 points[5] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 15}};
    struct Case {
        const char* name;
        bool polygon;
        int count;
        int result;
        std::uint32_t primitives;  // when queued
    };
    // A line strip of n points has n - 1 segments and a polygon n - 2 triangles: 5 points give 4
    // and 3. One point too few gives a count of 0 but still a queued command; no points at all is
    // refused.
    const Case cases[] = {
        {"line strip of none: no vertex space", false, 0, kQv2D_NoVertexSpace, 0},
        {"line strip of one point", false, 1, kQv2D_Ok, 0},
        {"line strip of five points", false, 5, kQv2D_Ok, 4},
        {"polygon of two points", true, 2, kQv2D_Ok, 0},
        {"polygon of five points", true, 5, kQv2D_Ok, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The polygon takes the points a second time in place of separate texture coordinates; no
        // check below reads those.
        const int result = c.polygon ? qv_2D_DrawPolygon(points, points, c.count, kWhite, 0, nullptr)
                                     : qv_2D_DrawPolyLine(points, c.count, kWhite, 0);
        EXPECT_EQ(result, c.result);
        if (c.result != kQv2D_Ok) {
            EXPECT_EQ(Queued(), 0u);
            continue;
        }
        const qv2DCommand command = Only();
        EXPECT_EQ(command.kind, c.polygon ? kQv2DKind_Strip : kQv2DKind_LineStrip);
        EXPECT_EQ(command.primitiveCount, c.primitives);
        const auto v = VerticesOf<qv2DVertexTextured>(command.vertexData);
        ASSERT_EQ(v.size(), static_cast<std::size_t>(c.count));
        // Of the five points only the last has x = 5, so this also shows which point ends the
        // strip.
        EXPECT_FLOAT_EQ(v.back().x, points[c.count - 1].x);
    }
    // The diamond is a closed five-point strip around its centre.
    EXPECT_EQ(qv_2D_DrawDiamond(kWhite, 0, 50.0f, 50.0f), kQv2D_Ok);
    const auto v = VerticesOf<qv2DVertexTextured>(Only().vertexData);
    // Four corners and the first one again, which closes the shape; v[0] and v[4] both lie 1 to
    // the right of the centre at 50.
    ASSERT_EQ(v.size(), 5u);
    EXPECT_FLOAT_EQ(v[0].x, 51.0f);
    EXPECT_FLOAT_EQ(v[1].y, 51.0f);
    EXPECT_FLOAT_EQ(v[4].x, 51.0f);
}

TEST_F(TwoDPrimitives, RectangleOutlineCoversItsCornerPixel) {
    ASSERT_EQ(qv_2D_DrawRectOutline(0xFFFF0000u, 0xFF0000FFu, 0.0f, 0.0f, 10.0f, 10.0f), kQv2D_Ok);
    // All four edges travel in one command as separate lines, two vertices each: v[0] starts the
    // top, v[2] the right, and v[7] ends the left edge.
    const qv2DCommand command = Only();
    EXPECT_EQ(command.kind, kQv2DKind_Outline);
    EXPECT_EQ(command.primitiveCount, 4u);
    const auto v = VerticesOf<qv2DVertexColour>(command.vertexData);
    ASSERT_EQ(v.size(), 8u);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f;
    for (const auto& p : v) {
        minX = std::fmin(minX, p.x);
        maxX = std::fmax(maxX, p.x);
        minY = std::fmin(minY, p.y);
    }
    EXPECT_FLOAT_EQ(minX, -0.5f);
    // The lines run along pixel positions shifted by half: 0 + 10 - 1 - 0.5 = 8.5, so a width of
    // 10 does not spill into an eleventh column.
    EXPECT_FLOAT_EQ(maxX, 8.5f);
    EXPECT_FLOAT_EQ(v[7].y, -1.01f) << "the left edge reaches past the top row";
    // Vertices store the converted colour, so the expected value goes through the same conversion
    // instead of being compared with the argument.
    EXPECT_EQ(v[0].colour, qv_2D_VertexColour(0xFFFF0000u)) << "top in colour A";
    EXPECT_EQ(v[2].colour, qv_2D_VertexColour(0xFF0000FFu)) << "right in colour B";
    // Nothing for a width or height of 0.
    EXPECT_EQ(qv_2D_DrawRectOutline(kWhite, kWhite, 0.0f, 0.0f, 0.0f, 10.0f), kQv2D_Ok);
    EXPECT_EQ(qv_2D_DrawRectOutline(kWhite, kWhite, 0.0f, 0.0f, 10.0f, 0.0f), kQv2D_Ok);
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(TwoDPrimitives, RotatedImagePivotsOnTheFlooredPosition) {
    TestImage image(64, 32);
    // Unlike the plain image call, which accepts a null image, the rotated one reports it, even
    // though a scale is given.
    EXPECT_EQ(qv_2D_DrawImageRotatedColour(kWhite, 0, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, nullptr, nullptr, nullptr, 0), kQv2D_NoImage);
    EXPECT_EQ(Queued(), 0u);

    struct Case {
        const char* name;
        std::uint32_t flags;
        float angle;
        float topLeft[2];
    };
    // The pivot is the image's centre, (32, 16). From (10.7, 3.2) floored to (10, 3) the top-left
    // is (-22, -13). A quarter turn takes the offset (-32, -16) to (16, -32), which gives (26,
    // -29).
    const Case cases[] = {
        {"floored, centre pivot", 0, 0.0f, {10.0f - 32.0f, 3.0f - 16.0f}},
        {"sub-pixel", kQv2DRotated_Subpixel, 0.0f, {10.7f - 32.0f, 3.2f - 16.0f}},
        {"a quarter turn", 0, 90.0f, {10.0f + 16.0f, 3.0f - 32.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(qv_2D_DrawImageRotatedColour(kWhite, 0, 10.7f, 3.2f, 1.0f, 1.0f, c.angle, image.get(), nullptr, nullptr, c.flags),
                  kQv2D_Ok);
        const auto v = VerticesOf<qv2DVertexTwoTextures>(Only().vertexData);
        ASSERT_EQ(v.size(), 4u);
        // A tolerance, because the sine and cosine of 90 degrees are rounded and the turned corner
        // need not be exact.
        EXPECT_NEAR(v[0].x, c.topLeft[0], 1e-4f);
        EXPECT_NEAR(v[0].y, c.topLeft[1], 1e-4f);
    }
    // A source rectangle chooses the texture coordinates and the size.
    const float source[4] = {16.0f, 8.0f, 32.0f, 16.0f};
    const int pivot[2] = {0, 0};
    // The source is x, y, width, height in texels. On the 64-wide image u runs from 16 / 64 = 0.25
    // to (16 + 32) / 64 = 0.75, and the drawn width is 32 x 2 = 64 from the pivot at the corner.
    ASSERT_EQ(qv_2D_DrawImageRotatedColour(kWhite, 0, 0.0f, 0.0f, 2.0f, 2.0f, 0.0f, image.get(), pivot, source, 0), kQv2D_Ok);
    const auto v = VerticesOf<qv2DVertexTwoTextures>(Only().vertexData);
    EXPECT_FLOAT_EQ(v[3].x, 64.0f);
    EXPECT_FLOAT_EQ(v[0].u0, 0.25f);
    EXPECT_FLOAT_EQ(v[3].u0, 0.75f);
    // Alpha drawing puts the opacity in the alpha byte.
    ASSERT_EQ(qv_2D_DrawImageAlpha(0, image.get(), 0.0f, 0.0f, 0.5f), kQv2D_Ok);
    const auto a = VerticesOf<qv2DVertexTwoTextures>(Only().vertexData);
    // 0.5 x 255 = 127.5 is cut to 127, which is 0x7F; the other three bytes stay full.
    EXPECT_EQ(a[0].colour, 0x7FFFFFFFu);
}

TEST_F(TwoDPrimitives, TexturedStripRejectsBadInputAndCoversItsLength) {
    TestImage image(32, 16);
    // An L of 100 across and 50 down, so 150 long with its corner two thirds of the way along.
    const qvV2 line[3] = {{0, 0}, {100, 0}, {100, 50}};
    struct Bad {
        const char* name;
        const qvV2* points;
        int count;
        float thickness;
        qvImage* image;
        float tile;
    };
    // Each row breaks one condition. A thickness of 0 is refused only where no image can supply
    // one; a tile length of 0 is refused with an image, where lengths are divided into tiles.
    const Bad bad[] = {
        {"no points", nullptr, 3, 4.0f, nullptr, 16.0f},
        {"count 0", line, 0, 4.0f, nullptr, 16.0f},
        {"tile length 0 with an image", line, 3, 4.0f, image.get(), 0.0f},
        {"thickness 0 without an image", line, 3, 0.0f, nullptr, 16.0f},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(qv_2D_DrawTexturedStrip(b.points, b.count, b.thickness, kWhite, 0, b.image, 0, b.tile, 0, 1.0f, 0.0f, nullptr),
                  kQv2D_BadStrip);
    }
    EXPECT_EQ(Queued(), 0u);
    // The refused call that passed the image must leave no reference behind.
    EXPECT_EQ(image.get()->GetRefCount(), 1);

    // The whole line without caps: a pair per point.
    ASSERT_EQ(qv_2D_DrawTexturedStrip(line, 3, 4.0f, kWhite, 0, nullptr, 0, 16.0f, 0, 1.0f, 0.0f, nullptr), kQv2D_Ok);
    qv2DCommand command = Only();
    EXPECT_EQ(command.kind, kQv2DKind_Strip);
    auto v = VerticesOf<qv2DVertexTextured>(command.vertexData);
    // Three points with two vertices each give 6, and a strip of 6 vertices has 4 triangles.
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(command.primitiveCount, 4u);
    // The thickness of 4 is split evenly, 2 to each side of the line.
    EXPECT_FLOAT_EQ(v[0].y, 2.0f);
    EXPECT_FLOAT_EQ(v[1].y, -2.0f);
    // u is the distance along the line counted in tiles, 6.25 at the corner, so it goes past 1 and
    // the texture repeats.
    EXPECT_FLOAT_EQ(v[2].u, 100.0f / 16.0f);
    // The mitred join keeps the ribbon's width: the outer corner lies at (102, -2).
    EXPECT_NEAR(v[3].x, 102.0f, 1e-4f);
    // The outer sides of the two segments, y = -2 and x = 102, meet in this point. An offset of
    // just 2 from the corner would fall short of it and narrow the ribbon at the bend.
    EXPECT_NEAR(v[3].y, -2.0f, 1e-4f);

    // Half of it with both caps: cuts at the cap boundaries and at the drawn end (75 along).
    ASSERT_EQ(qv_2D_DrawTexturedStrip(line, 3, 0.0f, kWhite, 0, image.get(), 10.0f, 32.0f, 10.0f, 0.5f, 0.0f, nullptr), kQv2D_Ok);
    command = Only();
    v = VerticesOf<qv2DVertexTextured>(command.vertexData);
    // Half of 150 is 75, so the cuts lie at 0, 10, 65 and 75, with a pair at each. The corner at
    // 100 is not reached and adds none.
    ASSERT_EQ(v.size(), 8u) << "start, start-cap end, end-cap start, drawn end";
    EXPECT_FLOAT_EQ(v[6].x, 75.0f);
    EXPECT_FLOAT_EQ(v[0].y - v[1].y, 16.0f) << "thickness 0 takes the tile height";
    // The coordinate starts half a texel inside the 16-high image rather than on its edge.
    EXPECT_FLOAT_EQ(v[0].v, 0.5f / 16.0f);
}

TEST_F(TwoDPrimitives, GridMeshAndNineSliceLayouts) {
    TestImage image(64, 64);
    qvV2 points[16], coordinates[16];
    std::uint32_t colours[16];
    for (int i = 0; i < 16; ++i) {
        // Row by row with a step of 10: i = 11 is column 3, row 2, at (30, 20), the point the
        // strip turns on below.
        points[i] = {static_cast<float>(i % 4) * 10.0f, static_cast<float>(i / 4) * 10.0f};
        coordinates[i] = {static_cast<float>(i % 4) / 3.0f, static_cast<float>(i / 4) / 3.0f};
        colours[i] = kWhite;
    }
    ASSERT_EQ(qv_2D_DrawGridMesh(points, coordinates, colours, 0, image.get(), nullptr, nullptr), kQv2D_Ok);
    qv2DCommand command = Only();
    // Nine cells take 18 triangles. The single strip has 20, since each of the two turns between
    // bands adds one, which has no area on this regular grid.
    EXPECT_EQ(command.primitiveCount, 20u);
    EXPECT_EQ(command.textureImage, image.get());
    EXPECT_EQ(command.heldImage, image.get());
    auto v = VerticesOf<qv2DVertexTextured>(command.vertexData);
    // The first band takes 8 vertices; the next two run back and forth from where the previous one
    // ended and add 7 each.
    ASSERT_EQ(v.size(), 22u);
    EXPECT_FLOAT_EQ(v[8].x, 30.0f);  // (row 2, column 3) turns the first band round
    EXPECT_FLOAT_EQ(v[8].y, 20.0f);
    EXPECT_FLOAT_EQ(v[21].x, 30.0f);
    EXPECT_FLOAT_EQ(v[21].y, 30.0f);

    // Fractions of the texture, not pixels: 0.25 of the 64 x 64 image is 16 texels, the same as
    // the drawn border of 16.
    const float borders[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    ASSERT_EQ(qv_2D_DrawNineSlice(kWhite, image.get(), 10.4f, 20.6f, 200.0f, 100.0f, 16, 16, 16, 16, borders, 0), kQv2D_Ok);
    // Drained directly, as a nine-slice queues three commands, one per horizontal band, and the
    // single-command helper would fail.
    const std::vector<SeenList> lists = DrainLists();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].commands.size(), 3u);
    const auto band = VerticesOf<qv2DVertexTextured>(lists[0].commands[1].vertexData);
    // Four columns with a top and a bottom vertex each. The middle band lies between the borders,
    // from 21 + 16 = 37 down to 21 + 100 - 16 = 105.
    ASSERT_EQ(band.size(), 8u);
    EXPECT_EQ(lists[0].commands[1].primitiveCount, 6u);
    EXPECT_FLOAT_EQ(band[0].x, 10.0f) << "the position is rounded to a pixel";
    EXPECT_FLOAT_EQ(band[0].y, 21.0f + 16.0f);
    EXPECT_FLOAT_EQ(band[7].x, 210.0f);
    EXPECT_FLOAT_EQ(band[7].y, 21.0f + 100.0f - 16.0f);
    // The second column is where the left border ends, so its u is the border fraction.
    EXPECT_FLOAT_EQ(band[2].u, 0.25f);
    EXPECT_EQ(image.get()->GetRefCount(), 1);
    // A width of 0 is accepted and queues none of the three bands.
    EXPECT_EQ(qv_2D_DrawNineSlice(kWhite, image.get(), 0, 0, 0.0f, 10.0f, 1, 1, 1, 1, borders, 0), kQv2D_Ok);
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(TwoDPrimitives, QuadAndViewportCommands) {
    TestImage image(16, 16);
    const qvV2 points[4] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    ASSERT_EQ(qv_2D_DrawQuad(points, nullptr, nullptr, kWhite, 2, image.get(), nullptr, nullptr), kQv2D_Ok);
    const auto v = VerticesOf<qv2DVertexTwoTextures>(Only().vertexData);
    ASSERT_EQ(v.size(), 4u);
    // Strip order TL, BL, TR, BR from the points TL, TR, BL, BR.
    EXPECT_FLOAT_EQ(v[1].y, 10.0f);
    EXPECT_FLOAT_EQ(v[1].x, 0.0f);
    // No coordinates were passed, so the corners get the whole texture: the top-right vertex has u
    // = 1 and v = 0.
    EXPECT_FLOAT_EQ(v[2].u0, 1.0f);
    EXPECT_FLOAT_EQ(v[2].v0, 0.0f);

    QV::Viewport scene;
    TestImage target(128, 128);
    ASSERT_EQ(qv_2D_DrawViewport(&scene, target.get()), kQv2D_Ok);
    const qv2DCommand command = Only();
    EXPECT_EQ(command.kind, kQv2DKind_Viewport);
    // The command carries just the viewport and the image to draw it into; with no geometry of its
    // own it has no vertex block.
    EXPECT_EQ(command.viewport, &scene);
    EXPECT_EQ(command.destination, target.get());
    EXPECT_EQ(command.vertexData, nullptr);
}

TEST_F(TwoDPrimitives, WithoutVertexPoolsCommandsCarryNoVerticesAndTheBytesAreCounted) {
    qv_DynamicVertices_SetPools(nullptr);
    // The byte counter is a running total, so the test compares the difference and not the value.
    const std::uint64_t before = qv_DynamicVertices_GetTransientBytes();
    ASSERT_EQ(qv_2D_DrawLine(kWhite, 0, 0.0f, 0.0f, 1.0f, 1.0f), kQv2D_Ok);
    // Lacking a pool does not fail the draw: the command is queued with a null vertex handle,
    // which whoever walks the lists must expect.
    EXPECT_EQ(Only().vertexData, nullptr);
    // The two vertices of the line are counted even though nothing stored them.
    EXPECT_EQ(qv_DynamicVertices_GetTransientBytes() - before, 2u * sizeof(qv2DVertexColour));
}

}  // namespace

// The 2D command queue: list order, pool growth, concurrent submission and the per-thread transform.
namespace {

using qv_2d_test::DrainLists;
using qv_2d_test::SeenList;

// Set-up resets the queue for each test, and the pool sizes expected below depend on starting from
// that state.
class TwoDQueue : public qv_2d_test::Open2D {};

// A command that names itself through its primitive count.
int SubmitTagged(QV::Viewport* viewport, std::uint32_t tag, std::uint32_t thread = 0) {
    // Initialising copies the calling thread's 2D settings into the command, so it comes first and
    // the tag fields are written over it.
    qv2DCommand command;
    qv_2D_InitCommand(&command);
    command.kind = kQv2DKind_Lines;
    command.primitiveCount = tag;
    // The blend field is borrowed for the submitting thread's number. Nothing is rendered here, so
    // both fields come back from the drain unchanged.
    command.blend = thread;
    return qv_2D_Submit(viewport, &command);
}

std::size_t PoolSize() { return qv_2D_GetPool()->slots.size(); }

TEST_F(TwoDQueue, ListsFollowTheOrderOfFirstUse) {
    QV::Viewport a, b;
    struct Case {
        const char* name;
        std::vector<QV::Viewport*> submissions;
        std::vector<std::pair<QV::Viewport*, std::vector<std::uint32_t>>> lists;  // viewport, tags in order
    };
    // A viewport has one list per frame, placed where it was first used. A screen command
    // continues the newest list if that is a screen list and opens another otherwise. In the
    // second case the third command goes back to a's list, so the screen list stays newest and
    // takes tag 3 as well.
    const Case cases[] = {
        {"screen, viewport, screen: three lists", {nullptr, &a, nullptr}, {{nullptr, {0}}, {&a, {1}}, {nullptr, {2}}}},
        {"a viewport's commands join its first list", {&a, nullptr, &a, nullptr}, {{&a, {0, 2}}, {nullptr, {1, 3}}}},
        {"consecutive screen commands share a list", {nullptr, nullptr, &b, &a, &b}, {{nullptr, {0, 1}}, {&b, {2, 4}}, {&a, {3}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tag is the position in the submission order, so the tags found in a list show both
        // which commands it got and in what order.
        for (std::uint32_t i = 0; i < c.submissions.size(); ++i) EXPECT_EQ(SubmitTagged(c.submissions[i], i), kQv2DSubmit_Stored);
        const std::vector<SeenList> seen = DrainLists();
        ASSERT_EQ(seen.size(), c.lists.size());
        for (std::size_t l = 0; l < seen.size(); ++l) {
            EXPECT_EQ(seen[l].viewport, c.lists[l].first);
            std::vector<std::uint32_t> tags;
            for (const qv2DCommand& command : seen[l].commands) tags.push_back(command.primitiveCount);
            EXPECT_EQ(tags, c.lists[l].second);
        }
    }
}

TEST_F(TwoDQueue, NothingIsQueuedWhileTwoDIsUnavailable) {
    qv_2d_test::TestImage image(8, 8);
    const std::int32_t before = image.get()->GetRefCount();
    for (const bool suppressed : {false, true}) {
        qv_Display_SetOpen(suppressed);  // closed display, or an open one with 2D suppressed
        if (suppressed) qv_Graphics_Suppress2D();
        qv2DCommand command;
        qv_2D_InitCommand(&command);
        command.kind = kQv2DKind_Quad;
        // The submitter takes the reference and the queue owns it from the call on, whether the
        // command is stored or dropped.
        command.textureImage = qv_Image_TryAddRef(image.get());
        // The result for a command dropped in this state is the same as for a stored one, so a
        // caller cannot tell them apart; the pool's counter and the reference count can.
        EXPECT_EQ(qv_2D_Submit(nullptr, &command), kQv2DSubmit_Stored);
        EXPECT_EQ(image.get()->GetRefCount(), before) << "a dropped command gives its reference back";
        EXPECT_EQ(qv_2D_GetPool()->used.load(), 0u);
        qv_Graphics_Unsuppress2D();
    }
    // Reopened before draining, so the empty result cannot be put down to the closed display.
    qv_Display_SetOpen(true);
    EXPECT_TRUE(DrainLists().empty());
}

TEST_F(TwoDQueue, FullPoolDropsCommandsAndGrowsAtTheFrameEnd) {
    ASSERT_EQ(PoolSize(), 1024u);
    qv_2d_test::TestImage image(4, 4);
    int full = 0;
    for (std::uint32_t i = 0; i < 1100; ++i) {
        qv2DCommand command;
        qv_2D_InitCommand(&command);
        command.textureImage = qv_Image_TryAddRef(image.get());
        const int result = qv_2D_Submit(nullptr, &command);
        if (i < 1024) EXPECT_EQ(result, kQv2DSubmit_Stored);
        else full += result == kQv2DSubmit_PoolFull;
    }
    // 1100 attempts less the 1024 slots leave 76 refused.
    EXPECT_EQ(full, 76);
    EXPECT_EQ(image.get()->GetRefCount(), 1 + 1024) << "only stored commands keep their references";
    const std::vector<SeenList> seen = DrainLists();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].commands.size(), 1024u);
    EXPECT_EQ(image.get()->GetRefCount(), 1);
    // The pool grows by the number of attempts, refused ones included, and not by the 1024 it
    // stored. It does so when the frame ends, here through the drain.
    EXPECT_EQ(PoolSize(), 2124u) << "1024 + the 1100 attempted";
    EXPECT_FALSE(qv_2D_GetPool()->overflow.load());

    // A fresh pool: 1030 attempts grow it to 2054; 2200 attempts then would reach 4096, so it stays.
    qv_2D_Reset();
    // The last 6 of these find the pool full, which is what makes the frame end grow it.
    for (int i = 0; i < 1030; ++i) SubmitTagged(nullptr, 0);
    qv_2D_EndFrame();
    // 1024 + 1030 attempts.
    EXPECT_EQ(PoolSize(), 2054u);
    for (int i = 0; i < 2200; ++i) SubmitTagged(nullptr, 0);
    EXPECT_TRUE(qv_2D_GetPool()->overflow.load());
    qv_2D_EndFrame();
    // 2054 + 2200 would be 4254, past the limit of 4096, and the growth is skipped altogether
    // rather than cut down to fit.
    EXPECT_EQ(PoolSize(), 2054u);
    // The overflow mark and the counter are cleared even when the pool did not grow, so the next
    // frame starts with all its slots.
    EXPECT_FALSE(qv_2D_GetPool()->overflow.load());
    EXPECT_EQ(qv_2D_GetPool()->used.load(), 0u);
}

TEST_F(TwoDQueue, ConcurrentSubmissionsAppearOnceInThreadOrder) {
    constexpr std::uint32_t kThreads = 8;
    constexpr std::uint32_t kPerThread = 10000;
    QV::Viewport viewports[3];
    // Each thread writes its own inner vector. Elements of a vector<bool> share words, so one
    // vector written by several threads would be a data race. The sizes are fixed beforehand, so
    // nothing reallocates.
    std::vector<std::vector<bool>> stored(kThreads, std::vector<bool>(kPerThread, false));
    std::vector<std::vector<int>> seenCount(kThreads, std::vector<int>(kPerThread, 0));
    std::atomic<std::uint32_t> finished{0};
    bool orderKept = true;

    // Runs on the main thread only, which is why seenCount and orderKept need no lock.
    const auto record = [&](const std::vector<SeenList>& lists) {
        for (const SeenList& list : lists) {
            // Started afresh per list, because order is checked within a list and not across lists
            // or frames. The -1 lets tag 0 pass.
            std::vector<std::int64_t> last(kThreads, -1);
            for (const qv2DCommand& c : list.commands) {
                ++seenCount[c.blend][c.primitiveCount];
                // Tags must rise but may skip: a thread reaches the same viewport every third
                // command, and refused ones leave further gaps.
                if (static_cast<std::int64_t>(c.primitiveCount) <= last[c.blend]) orderKept = false;
                last[c.blend] = c.primitiveCount;
            }
        }
    };

    // One more than the threads, for the main thread, so submitting and draining begin together.
    std::latch start(kThreads + 1);
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < kThreads; ++t) {
        // The number is captured by value; by reference the thread would read the loop variable
        // after it had moved on.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (std::uint32_t i = 0; i < kPerThread; ++i) {
                // The result is kept because the pool may fill between drains, and a refused
                // command must not be seen later.
                stored[t][i] = SubmitTagged(&viewports[(i + t) % 3], i, t) == kQv2DSubmit_Stored;
            }
            finished.fetch_add(1);
        });
    }
    start.arrive_and_wait();
    while (finished.load() < kThreads) record(DrainLists());
    for (std::thread& thread : threads) thread.join();
    // Commands submitted after the last drain in the loop had passed are still queued. With the
    // threads joined, this one collects the rest.
    record(DrainLists());

    EXPECT_TRUE(orderKept);
    std::uint32_t storedTotal = 0;
    for (std::uint32_t t = 0; t < kThreads; ++t) {
        for (std::uint32_t i = 0; i < kPerThread; ++i) {
            storedTotal += stored[t][i];
            // A stored command turns up exactly once, a refused one not at all. Fatal, so a broken
            // run reports one mismatch and not up to 80000.
            ASSERT_EQ(seenCount[t][i], stored[t][i] ? 1 : 0) << "thread " << t << " command " << i;
        }
    }
    // Without this, a run in which every command was refused would pass.
    EXPECT_GT(storedTotal, 0u);
}

TEST_F(TwoDQueue, PointTransformAboutTheCentre) {
    struct Case {
        const char* name;
        float sine, cosine, rotation;
        float in[2], out[2];
    };
    // The centre is half the 1280 x 720 back buffer and the scale is 2. The corner goes to 640 +
    // (0 - 640) x 2 = -640. In the last case the offset (50, 0) doubles to (100, 0) and turns to
    // (0, 100), giving (640, 460).
    const Case cases[] = {
        {"the centre stays", 0.0f, 1.0f, 0.0f, {640.0f, 360.0f}, {640.0f, 360.0f}},
        {"the corner doubles away", 0.0f, 1.0f, 0.0f, {0.0f, 0.0f}, {-640.0f, -360.0f}},
        {"a quarter turn", 1.0f, 0.0f, 90.0f, {690.0f, 360.0f}, {640.0f, 460.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv2DThreadState& state = qv_2D_GetThreadState();
        state.rotation = c.rotation;
        // The sines and cosines are written directly, so the quarter turn uses an exact 0 and 1.
        // The inverse pair has to be kept in step: same cosine, negated sine.
        state.forwardSin = c.sine;
        state.forwardCos = c.cosine;
        state.inverseSin = -c.sine;
        state.inverseCos = c.cosine;
        qv_2D_SetScale(2.0f, 2.0f);
        float p[2] = {c.in[0], c.in[1]};
        qv_2D_TransformPoint(p);
        EXPECT_FLOAT_EQ(p[0], c.out[0]);
        EXPECT_FLOAT_EQ(p[1], c.out[1]);
        // Works on the already transformed point, so the input must come back.
        qv_2D_InverseTransformPoint(p);
        EXPECT_NEAR(p[0], c.in[0], 1e-3f);
        EXPECT_NEAR(p[1], c.in[1], 1e-3f);
    }
    // A viewport's own size gives the centre instead of the back buffer's.
    QV::Viewport viewport;
    viewport.Setup({0, 0, 200, 100, nullptr});
    // The last case left a quarter turn behind, while its scale of 2 stays: (0 - 100) x 2 + 100 =
    // -100 across and -50 down.
    qv_2D_ResetRotation();
    EXPECT_EQ(qv_2D_SetTarget(&viewport), nullptr);
    float p[2] = {0.0f, 0.0f};
    qv_2D_TransformPoint(p);
    EXPECT_FLOAT_EQ(p[0], -100.0f);
    EXPECT_FLOAT_EQ(p[1], -50.0f);
    qv_2D_SetTarget(nullptr);
}

TEST_F(TwoDQueue, StateAccessorsReturnWhatTheyReplace) {
    // The setter returns the former value, so the pair shows both the initial 0 and that the 1 was
    // stored.
    EXPECT_EQ(qv_2D_SetFilterMode(1), 0);
    EXPECT_EQ(qv_2D_SetFilterMode(0), 1);
    const qv2DScale old = qv_2D_ExchangeScale({1.5f, 3.0f});
    EXPECT_FLOAT_EQ(old.x, 1.0f);
    int value = 7;
    qv_2D_ScaleX(&value);
    EXPECT_EQ(value, 10) << "7 x 1.5 truncated";
    qv_2D_SetShader(9);
    qv_2D_SetAddressModeU(3);
    qv2DCommand command;
    qv_2D_InitCommand(&command);
    EXPECT_EQ(command.shaderOverride, 9);
    EXPECT_EQ(command.addressModeU, 3);
    // Never set in this test, so this is the initial value, carried into the command along with
    // the two changed ones.
    EXPECT_EQ(command.addressModeV, 1);
    // Another thread starts from the initial values.
    std::thread([] {
        // The calling thread has shader 9 and a scale of 1.5 by now; seeing 0 and 1 here shows
        // that the state belongs to each thread.
        EXPECT_EQ(qv_2D_GetShader(), 0);
        EXPECT_FLOAT_EQ(qv_2D_GetThreadState().scaleX, 1.0f);
    }).join();
    // Resetting the rotation brings in the text layer's requested angle.
    qv_2D_GetThreadState().textRequestedAngle = 90.0f;
    qv_2D_ResetRotation();
    // The two angles part here: the drawing rotation goes to 0, while the text angle takes the
    // requested 90 and its sine is worked out anew.
    EXPECT_FLOAT_EQ(qv_2D_GetRotation(), 0.0f);
    EXPECT_FLOAT_EQ(qv_2D_GetThreadState().textAngle, 90.0f);
    EXPECT_NEAR(qv_2D_GetThreadState().textSin, 1.0f, 1e-6f);
}

}  // namespace

// The job timeline draws its frame through the 2D layer once the layer's engine hooks are in.
namespace {

using qv_2d_test::DrainLists;
using qv_2d_test::SeenList;

class TimelineDrawing : public qv_2d_test::Open2D {
protected:
    // The base comes first, as it opens the display and resets the queue and thread state;
    // tear-down goes the opposite way and closes the display last.
    void SetUp() override {
        Open2D::SetUp();
        qv_Font_InitSystem();
        qv_JobTimeline_ResetState();
        qv_JobTimeline_SetEnabled(true);
    }
    void TearDown() override {
        // Also needed when a fatal check leaves the test before its own removal; in a full run the
        // hooks are removed twice.
        qv_2D_RemoveEngineHooks();
        qv_JobTimeline_SetEnabled(false);
        qv_JobTimeline_ResetState();
        qv_Font_ShutdownSystem();
        Open2D::TearDown();
    }
};

TEST_F(TimelineDrawing, TicksBarsAndLegendSquaresBecomeTwoDCommands) {
    qv_JobTimeline_Record(qv_JobTimeline_Now(), "TimelineJob");
    // Receives the layout the timeline worked out, which serves as the expectation for the queued
    // commands.
    qvJobTimelineDrawing layout;
    qv_2D_InstallEngineHooks();
    qv_JobTimeline_Draw(nullptr, 0.0f, &layout);
    ASSERT_FALSE(layout.ticks.empty());
    ASSERT_EQ(layout.bars.size(), 1u);

    // Rectangles of no width (a job that took no time) draw nothing.
    std::vector<std::uint32_t> expectedColours;
    // Bars before legend squares, the order in which their quads are queued; the comparison of the
    // colour lists depends on it.
    for (const auto* rects : {&layout.bars, &layout.legend_squares}) {
        for (const qvJobTimelineRect& r : *rects) {
            if (r.width != 0.0f && r.height != 0.0f) expectedColours.push_back(qv_2D_VertexColour(r.colour));
        }
    }
    std::size_t lines = 0;
    std::size_t textGlyphs = 0;
    std::vector<std::uint32_t> quadColours;
    for (const SeenList& list : DrainLists()) {
        EXPECT_EQ(list.viewport, nullptr);
        for (const qv2DCommand& c : list.commands) {
            if (c.kind == kQv2DKind_Lines) ++lines;
            // A glyph is two separate triangles, hence 6 vertices per character.
            if (c.kind == kQv2DKind_Triangles) textGlyphs += qv_2d_test::VerticesOf<qv2DVertexTextured>(c.vertexData).size() / 6;
            if (c.kind == kQv2DKind_Quad) quadColours.push_back(qv_2d_test::VerticesOf<qv2DVertexTwoTextures>(c.vertexData)[0].colour);
        }
    }
    EXPECT_EQ(lines, layout.ticks.size());
    // Guards the comparison below, which two empty lists would pass; the bar may have no width, so
    // a legend square has to contribute.
    EXPECT_FALSE(expectedColours.empty());
    EXPECT_EQ(quadColours, expectedColours);
    // The legend line, "TimelineJob(0.00ms)" or the like, in the default font: every character but none.
    ASSERT_EQ(layout.legend_texts.size(), 1u);
    EXPECT_EQ(textGlyphs, layout.legend_texts[0].text.size());

    // Without the hooks the frame is only laid out.
    qv_2D_RemoveEngineHooks();
    qv_JobTimeline_Record(qv_JobTimeline_Now(), "TimelineJob");
    // The layout argument may be null, and drawing without hooks is no error; it just queues
    // nothing.
    qv_JobTimeline_Draw(nullptr, 0.0f, nullptr);
    EXPECT_TRUE(DrainLists().empty());
}

}  // namespace
