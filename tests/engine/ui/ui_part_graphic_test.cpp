// Graphic and frame parts: the quad a graphic builds (crop, UVs, flips, perspective and the cases that
// leave no quad), its images set by name or object and the one "image_load", the nine-slice grid of a
// frame, and both classes' method tables and id maps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/async/qv_AsyncStatus.h"
#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvMIPFrame.h"
#include "engine/ui/parts/qv_ZorvMIPGraphic.h"
#include "engine/ui/services/qv_IContentEventHandler.h"
#include "engine/ui/services/qv_MenuAnimOpcodes.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"
#include "engine/ui/services/qv_ZorvImageReleaseQueue.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/engine/scripting/lua_test_support.h"

namespace qv_graphic_test {
namespace {

// Expected corners are written to two decimals, such as 47.14 for 47.1405, so this slack covers
// their rounding as well as float error.
constexpr float kTolerance = 0.01f;

// Method tables carry no length: a row with a null name ends them, and that row is not counted.
template <class Row>
int RowCount(const Row* rows) {
    int count = 0;
    while (rows[count].name) ++count;
    return count;
}

// Returns -1 for a name the table lacks, which is also what the id maps hold for an id without a
// row.
template <class Row>
int RowOf(const Row* rows, const char* name) {
    for (int i = 0; rows[i].name; ++i)
        if (std::strcmp(rows[i].name, name) == 0) return i;
    return -1;
}

// Counts what the parts send.
class Events : public IContentEventHandler {
public:
    void OnContentEvent(CZorvMenuItemPart*, const char* name, const char* detail) override {
        names.push_back(std::string(name) + ":" + detail);
    }
    // Matches from the start of each entry, colon included, so counting "image_load" would not
    // pick up a longer name that merely begins with it.
    int Count(const char* name) const {
        int n = 0;
        for (const std::string& sent : names) n += sent.rfind(std::string(name) + ":", 0) == 0 ? 1 : 0;
        return n;
    }
    // Each entry is "name:detail", in the order sent, and nothing clears it between dispatches, so
    // counts add up over the life of the object.
    std::vector<std::string> names;
};

// Draws nothing itself, so its counter shows only whether and how often the parent's Render
// reached it.
class CountingPart : public CZorvMenuItemPart {
public:
    void Draw(const CZorvDrawState&) override { ++draws; }
    int draws = 0;
};

// Returns at once for null. The end of loading does not mean success: an image whose file is
// missing gets past here too, so callers that need the image check the entry afterwards. There is
// no timeout; the wait relies on the loader moving the entry on.
void WaitLoaded(const CZorvImageEntry* entry) {
    while (entry && entry->IsLoading()) std::this_thread::yield();
}

// Scales x and y alone. The offset, which sits in row 2 of the matrix, stays at its default, so
// the part's top left corner remains at the origin.
CZorvDrawState Scaled(float scale) {
    CZorvDrawState state;
    state.screenTransform.m[0][0] = scale;
    state.screenTransform.m[1][1] = scale;
    return state;
}

// ---- The quad ----------------------------------------------------------------------------------------------

TEST(GraphicQuad, CropUVFlipsAndPerspective) {
    struct Case {
        const char* name;
        float w, h;
        // Left, top, right and bottom as fractions of the box. On a box 100 wide, 0.25 to 0.75
        // gives x from 25 to 75. Values outside 0 to 1 are expected to be clamped, so -1 to 2
        // gives the whole box.
        float crop[4];
        std::uint8_t flags;
        float originX, originY, rotationX, rotationY;
        // Corner order is top left, top right, bottom left, bottom right, for the UVs as well. A
        // flip swaps UVs only and leaves the points where they are.
        qvV2 points[4];
        qvV2 uvs[4];
    };
    // The 45 degree row shows the perspective. The far edge, 100 from the pivot, lands at x 70.71
    // and depth 70.71. With the viewer one box diagonal away (141.42), the divisor is 1 + 70.71 /
    // 141.42 = 1.5, giving x 47.14 and y 100 / 1.5 = 66.67. At a quarter turn the box collapses
    // onto the line through its pivot, and the other axis keeps its full 0 to 100 with no
    // perspective shrink.
    const Case cases[] = {
        {"plain", 10, 10, {0, 0, 1, 1}, 0, 0, 0, 0, 0,
         {{0, 0}, {10, 0}, {0, 10}, {10, 10}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"crop", 100, 50, {0.25f, 0, 0.75f, 1}, 0, 0, 0, 0, 0,
         {{25, 0}, {75, 0}, {25, 50}, {75, 50}}, {{0.25f, 0}, {0.75f, 0}, {0.25f, 1}, {0.75f, 1}}},
        {"crop flipped in x", 100, 50, {0.25f, 0, 0.75f, 1}, CZorvMIPGraphic::kFlipX, 0, 0, 0, 0,
         {{25, 0}, {75, 0}, {25, 50}, {75, 50}}, {{0.75f, 0}, {0.25f, 0}, {0.75f, 1}, {0.25f, 1}}},
        {"flipped in y", 10, 10, {0, 0, 1, 1}, CZorvMIPGraphic::kFlipY, 0, 0, 0, 0,
         {{0, 0}, {10, 0}, {0, 10}, {10, 10}}, {{0, 1}, {1, 1}, {0, 0}, {1, 0}}},
        {"crop beyond the box", 100, 50, {-1, -1, 2, 2}, 0, 0, 0, 0, 0,
         {{0, 0}, {100, 0}, {0, 50}, {100, 50}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"turned 45 about y", 100, 100, {0, 0, 1, 1}, 0, 0, 0, 0, 45,
         {{0, 0}, {47.14f, 0}, {0, 100}, {47.14f, 66.67f}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"turned 90 about y", 100, 100, {0, 0, 1, 1}, 0, 50, 50, 0, 90,
         {{50, 0}, {50, 0}, {50, 100}, {50, 100}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"turned 90 about x", 100, 100, {0, 0, 1, 1}, 0, 50, 50, 90, 0,
         {{0, 50}, {100, 50}, {0, 50}, {100, 50}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZorvMIPGraphic graphic;
        // The kNone transition makes each value count at once, since no time passes before the
        // quad is built. Mind the argument order: SetSize and SetOrigin take the transition last,
        // while SetCrop and the rotations take it before the final number.
        graphic.SetSize(c.w, c.h, 0, CTransitionManager::kNone);
        graphic.SetCrop(c.crop[0], c.crop[1], c.crop[2], c.crop[3], CTransitionManager::kNone, 0);
        graphic.SetDrawFlags(true, c.flags);
        graphic.SetOrigin(c.originX, c.originY, 0, CTransitionManager::kNone);
        graphic.SetRotationX(c.rotationX, CTransitionManager::kNone, 0);
        graphic.SetRotationY(c.rotationY, CTransitionManager::kNone, 0);
        CZorvGraphicQuad quad;
        // Fatal on failure, because without a quad the comparisons below would read values nobody
        // filled in.
        ASSERT_TRUE(graphic.BuildGraphicQuad(CZorvDrawState(), quad));
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(quad.points[i].x, c.points[i].x, kTolerance);
            EXPECT_NEAR(quad.points[i].y, c.points[i].y, kTolerance);
            EXPECT_NEAR(quad.uvs[i].x, c.uvs[i].x, kTolerance);
            EXPECT_NEAR(quad.uvs[i].y, c.uvs[i].y, kTolerance);
        }
    }
}

TEST(GraphicQuad, ColourBlendAndTransformComeFromTheDrawState) {
    CZorvMIPGraphic graphic;
    CZorvDrawState state = Scaled(2.0f);
    // Row 2 of the matrix holds the offset, so this moves the quad 5 to the right after scaling.
    state.screenTransform.m[2][0] = 5.0f;
    state.colour = 0x80FF2010u;
    CZorvGraphicQuad quad;
    ASSERT_TRUE(graphic.BuildGraphicQuad(state, quad));
    EXPECT_EQ(quad.colour, 0x80FF2010u);
    EXPECT_EQ(quad.blend, 0u);  // "none" is handed over as normal
    // A part with no image entry still gives a quad, with a null image. That differs from an entry
    // whose image is not ready, which gives none.
    EXPECT_EQ(quad.image, nullptr);
    EXPECT_EQ(quad.effectImage, nullptr);
    // No size was set, so the box is the default 10 by 10: 10 * 2 + 5 = 25 across and 10 * 2 = 20
    // down.
    EXPECT_FLOAT_EQ(quad.points[3].x, 25.0f);
    EXPECT_FLOAT_EQ(quad.points[3].y, 20.0f);
    state.blendMode = kQvZorvBlendAdditive;
    ASSERT_TRUE(graphic.BuildGraphicQuad(state, quad));
    EXPECT_EQ(quad.blend, static_cast<std::uint32_t>(kQvZorvBlendAdditive));
}

TEST(GraphicQuad, NoQuadForFollyAnEmptyBoxOrAViewerInsideTheQuad) {
    CZorvGraphicQuad quad;
    CZorvMIPGraphic folly;
    folly.SetDrawFlags(true, CZorvMIPGraphic::kFolly);
    EXPECT_FALSE(folly.BuildGraphicQuad(CZorvDrawState(), quad));

    // Turned, an empty box has no viewer distance to divide by.
    CZorvMIPGraphic empty;
    empty.SetSize(0, 0, 0, CTransitionManager::kNone);
    empty.SetRotationY(30, CTransitionManager::kNone, 0);
    EXPECT_FALSE(empty.BuildGraphicQuad(CZorvDrawState(), quad));
    // Unturned, there is no perspective to work out, so even an empty box gives a quad.
    empty.SetRotationY(0, CTransitionManager::kNone, 0);
    EXPECT_TRUE(empty.BuildGraphicQuad(CZorvDrawState(), quad));

    // A pivot far outside the box puts corners behind the viewer: the divisor falls below zero.
    CZorvMIPGraphic far;
    far.SetSize(100, 100, 0, CTransitionManager::kNone);
    far.SetOrigin(-1000, 0, 0, CTransitionManager::kNone);
    // The nearest column is 1000 from the pivot, so its depth is 1000 * sin(-60) = -866. Against a
    // viewer distance of 141.42 the divisor is 1 - 6.12, well below zero, and the right column at
    // 1100 is further behind still.
    far.SetRotationY(-60, CTransitionManager::kNone, 0);
    EXPECT_FALSE(far.BuildGraphicQuad(CZorvDrawState(), quad));
}

TEST(GraphicQuad, FollyStillDrawsItsSubParts) {
    CZorvMIPGraphic graphic;
    graphic.SetDrawFlags(true, CZorvMIPGraphic::kFolly);
    auto* child = new CountingPart;
    graphic.AddSubPart(child);
    CZorvDrawTarget target{1280, 720};
    CZorvDrawState state;
    // The state holds only a pointer, so the target has to outlive the Render call.
    state.target = &target;
    graphic.Render(state, false);
    // The folly flag stops the part's own quad, not the walk into its children, and the child is
    // drawn exactly once.
    EXPECT_EQ(child->draws, 1);
}

// ---- Tables and ids -----------------------------------------------------------------------------------

TEST(PartTables, RowsAndIdMaps) {
    // Pins the table sizes, so adding or removing a method means changing these numbers too.
    EXPECT_EQ(RowCount(CZorvMIPGraphic::kLuaMethods), 89);
    EXPECT_EQ(RowCount(CZorvMIPFrame::kLuaMethods), 76);
    for (const auto* rows : {CZorvMIPGraphic::kLuaMethods}) {
        EXPECT_STREQ(rows[0].name, "get_part_id");
        EXPECT_STREQ(rows[1].name, "set_part_id");
    }
    EXPECT_STREQ(CZorvMIPFrame::kLuaMethods[0].name, "get_part_id");
    EXPECT_STREQ(CZorvMIPFrame::kLuaMethods[1].name, "set_part_id");

    // Indexed by method id, giving a row in the class's own table or -1. Expected rows are looked
    // up by name, so rows may move within a table, but the ids written here must stay as they are.
    const CZorvMethodIdMap& graphic = CZorvMIPGraphic::GetMethodIdMap();
    EXPECT_EQ(graphic[46], RowOf(CZorvMIPGraphic::kLuaMethods, "set_alpha"));
    EXPECT_EQ(graphic[11], RowOf(CZorvMIPGraphic::kLuaMethods, "set_image"));
    EXPECT_EQ(graphic[60], -1);  // "wait" is the player's own
    const CZorvMethodIdMap& frame = CZorvMIPFrame::GetMethodIdMap();
    // Id 11 means "set_image" for both classes, yet each map leads to the row in its own table.
    EXPECT_EQ(frame[11], RowOf(CZorvMIPFrame::kLuaMethods, "set_image"));
    EXPECT_EQ(frame[81], RowOf(CZorvMIPFrame::kLuaMethods, "set_uv"));
    EXPECT_EQ(frame[84], -1);  // a frame is never a folly
}

class PartScripts : public qv_luatest::LuaTest {
protected:
    // Each class is registered before one of its objects is pushed. Push leaves the object on the
    // Lua stack and lua_setglobal pops it, so the scripts below reach these two members as
    // "graphic" and "frame".
    PartScripts() {
        CZorvMIPGraphic::Register(L());
        CZorvMIPFrame::Register(L());
        CZorvMIPGraphic::Push(L(), &graphic);
        lua_setglobal(L(), "graphic");
        CZorvMIPFrame::Push(L(), &frame);
        lua_setglobal(L(), "frame");
    }
    CZorvMIPGraphic graphic;
    CZorvMIPFrame frame;
};

TEST_F(PartScripts, InvokeMethodRunsTheMappedRowAndIgnoresUnmappedIds) {
    // The first text is the argument list the probe receives on its stack, and an empty result
    // means no Lua error.
    ASSERT_EQ(CallProbe("128", [&](QV::CLuaStack& stack) {
                  graphic.InvokeMethod(46, stack);
                  return 0;
              }),
              "");
    EXPECT_FLOAT_EQ(graphic.GetAlpha(), 128.0f);
    ASSERT_EQ(CallProbe("7", [&](QV::CLuaStack& stack) {
                  graphic.InvokeMethod(60, stack);
                  // The id count is one past the last valid id, so this covers the range check,
                  // while id 60 above covers a valid id with no row.
                  graphic.InvokeMethod(kQvMethodIdCount, stack);
                  // An ignored call must leave its arguments alone: the 7 is still on the stack
                  // and is cleared by hand before the probe returns.
                  EXPECT_EQ(stack.size(), 1);
                  stack.clear();
                  return 0;
              }),
              "");
    EXPECT_FLOAT_EQ(graphic.GetAlpha(), 128.0f);
}

TEST_F(PartScripts, GraphicRectanglesFlagsAndArguments) {
    EXPECT_EQ(Run("graphic:set_uv(0.1, 0.2, 0.3, 0.4)"), "");
    // The part stores single precision floats and Lua widens them to doubles, so 0.1 reads back as
    // 0.10000000149012 rather than 0.1.
    EXPECT_EQ(Eval("table.concat({graphic:get_uv()}, ',')"), "0.10000000149012,0.20000000298023,0.30000001192093,0.40000000596046");
    // Only the right value changes, and that is still a crop in progress.
    EXPECT_EQ(Eval("graphic:is_cropping()"), "false");
    EXPECT_EQ(Run("graphic:set_crop(0, 0, 0.5, 1, 0.5)"), "");
    EXPECT_EQ(Eval("graphic:is_cropping()"), "true");
    EXPECT_EQ(Eval("graphic:is_uv_changing()"), "false");
    // Flags are set and cleared one bit at a time: taking flip x away again must leave the folly
    // bit standing.
    EXPECT_EQ(Run("graphic:set_flip_x(true) graphic:set_as_folly(true) graphic:set_flip_x(false)"), "");
    EXPECT_EQ(graphic.GetDrawFlags(), CZorvMIPGraphic::kFolly);
    // A table is neither a name nor an image and is refused with false. An empty name is accepted
    // and means no image.
    EXPECT_EQ(Eval("graphic:set_image({})"), "false");
    EXPECT_EQ(Eval("graphic:set_image('')"), "true");
    EXPECT_EQ(graphic.GetImage(), nullptr);
    // A mask that is no name keeps the mask (none here) and drops the argument.
    EXPECT_EQ(Run("graphic:set_mask({})"), "");
}

TEST_F(PartScripts, ListingsNameTheKindAndItsImage) {
    auto* frameChild = new CZorvMIPFrame;
    graphic.AddSubPart(frameChild);
    // The dump goes down into sub-parts, so the frame added above is listed along with the
    // graphic.
    EXPECT_EQ(Run("graphic:dump()"), "");
    EXPECT_NE(qv_luatest::Printed().find("Part Graphic"), std::string::npos) << qv_luatest::Printed();
    EXPECT_NE(qv_luatest::Printed().find("Part Frame"), std::string::npos) << qv_luatest::Printed();
}

TEST_F(PartScripts, FrameTileSizesKillGlowAndImageSize) {
    // Without a fill image the centre is nothing and the splits stay whole.
    EXPECT_EQ(Run("frame:set_tile_size(4)"), "");
    // One value serves as both border width and height; the centre reads zero because there is no
    // image to take it from.
    EXPECT_EQ(Eval("table.concat({frame:get_tile_size()}, ',')"), "4,4,0,0");
    EXPECT_EQ(Run("frame:set_tile_size(1, 2, 3)"), "");
    // Three values fit none of the accepted forms of one, two or four, so the call raises no error
    // and the earlier sizes stay.
    EXPECT_EQ(Eval("table.concat({frame:get_tile_size()}, ',')"), "4,4,0,0");
    EXPECT_EQ(Run("frame:set_tile_size(1, 2, 30, 40)"), "");
    EXPECT_EQ(Eval("table.concat({frame:get_tile_size()}, ',')"), "1,2,30,40");
    // Splits are fractions of the image, so with no image they stay at 0 and 1 even though tile
    // sizes are set.
    EXPECT_EQ(frame.GetColumnSplits()[1], 0.0f);
    EXPECT_EQ(frame.GetColumnSplits()[2], 1.0f);
    EXPECT_EQ(Run("frame:set_kill_glow(true)"), "");
    EXPECT_EQ(Eval("frame:get_kill_glow()"), "false");
    EXPECT_EQ(Eval("table.concat({frame:get_image_size()}, ',')"), "10,10");
    EXPECT_EQ(Run("frame:set_fill(nil) frame:set_image(nil, 5)"), "");
    EXPECT_EQ(frame.GetFill(), nullptr);
    // Clearing the images does not reset the tile sizes.
    EXPECT_EQ(Eval("table.concat({frame:get_tile_size()}, ',')"), "1,2,30,40");
}

TEST(FrameGrid, WithoutAnImageTheBoxIsTheSourceAndTheDrawColourIsEverywhere) {
    CZorvMIPFrame frame;
    frame.SetSize(40, 20, 0, CTransitionManager::kNone);
    CZorvDrawState state;
    state.colour = 0xC0102030u;
    CZorvFrameGrid grid;
    ASSERT_TRUE(frame.BuildFrameGrid(state, 1280.0f, grid));
    EXPECT_EQ(grid.image, nullptr);
    // The grid is 4 by 4 vertices, row by row, so index 15 is the bottom right corner, 3 the top
    // right and 12 the bottom left.
    EXPECT_FLOAT_EQ(grid.points[15].x, 40.0f);
    EXPECT_FLOAT_EQ(grid.points[15].y, 20.0f);
    for (std::uint32_t colour : grid.colours) EXPECT_EQ(colour, 0xC0102030u);
    EXPECT_EQ(grid.blend, 0u);
}

TEST(FrameGrid, ThePositionShaderCarriesEachVertexAcrossTheDisplayInRed) {
    CZorvMIPFrame frame;
    frame.SetSize(100, 20, 0, CTransitionManager::kNone);
    frame.SetPixelShader(CZorvMIPFrame::kPositionShader);
    CZorvDrawState state;
    state.colour = 0x80FFFFFFu;
    state.screenTransform.m[2][0] = 50.0f;  // columns at 50 .. 150 on screen
    CZorvFrameGrid grid;
    ASSERT_TRUE(frame.BuildFrameGrid(state, 100.0f, grid));
    // 50 of 100 is 0.5, and 0.5 * 255 = 127.5 is cut to 0x7F in red. Green and blue are zero, and
    // the alpha 0x80 comes from the draw colour. For x 150 the value is 1.5, whose fraction is
    // again 0.5.
    EXPECT_EQ(grid.colours[0], 0x807F0000u);   // x 50: half the width
    EXPECT_EQ(grid.colours[3], 0x807F0000u);   // x 150: one whole width dropped
    // The bottom row matches the top one, since only x goes into the colour.
    EXPECT_EQ(grid.colours[12], grid.colours[0]);
}

// ---- Images -------------------------------------------------------------------------------------------

class PartImages : public qv_luatest::LuaTest {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_GraphicsData_Startup();
        qv_files_test::WriteBytes(dir / "ui/foo.img", qv_image_test::ImgFile(4, 2));
        qv_files_test::WriteBytes(dir / "ui/bar.img", qv_image_test::ImgFile(6, 6));
        // One file for each case of the load test. They share the size 4 by 2, so a part that
        // takes its image's size is easy to tell from one that keeps its own.
        for (const char* name : {"ui/c0.img", "ui/c1.img", "ui/c2.img"})
            qv_files_test::WriteBytes(dir / name, qv_image_test::ImgFile(4, 2));
        // At 64 by 64, a border of 16 pixels is exactly a quarter of the image, which keeps the
        // expected splits exact.
        qv_files_test::WriteBytes(dir / "ui/frame.img", qv_image_test::ImgFile(64, 64));
        ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
        CZorvGFXInterface::Create();
        CZorvMIPGraphic::Register(L());
        CZorvMIPFrame::Register(L());
    }
    // The interface goes first, then the queue of images to release is drained, and only then is
    // the content system shut down.
    void TearDown() override {
        CZorvGFXInterface::Destroy();
        CZorvImageReleaseQueue::Get().Drain();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    // Lua refers to the C++ object itself, so the part must outlive any script that uses the
    // global. A second call replaces the global.
    void Expose(CZorvMIPGraphic& graphic) {
        CZorvMIPGraphic::Push(L(), &graphic);
        lua_setglobal(L(), "graphic");
    }

    qv_image_test::HeadlessGraphics graphics;
    // Fixture members are destroyed after TearDown, so the folder and its files are still there
    // while the content system shuts down.
    qv_files_test::TempFolder dir;
};

TEST_F(PartImages, ImageLoadIsSentOnceAndSizesThePartUnlessASizeWasSet) {
    struct Case {
        const char* name;
        const char* image;    // a fresh image each, so none is ready when set
        float width, height;  // set after set_image; 0: none, -1: the size the part has then
        float expectedWidth, expectedHeight;
    };
    // The backslashes pass through two parsers: four in this source become two in the Lua text and
    // one in the image name. The last row shows that setting the size a part already has does not
    // count as setting one, so the image's 4 by 2 still applies.
    const Case cases[] = {
        {"no size set", "ui\\\\c0", 0, 0, 4, 2},
        {"a new size set", "ui\\\\c1", 30, 20, 30, 20},
        {"the size it has", "ui\\\\c2", -1, -1, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto graphic = std::make_unique<CZorvMIPGraphic>();
        Expose(*graphic);
        ASSERT_EQ(Eval(std::string("graphic:set_image('") + c.image + "')"), "true");
        ASSERT_NE(graphic->GetImage(), nullptr);
        // The load may already have finished (and sized the part): the size it has is whichever it is now.
        if (c.width < 0) graphic->SetSize(graphic->GetWidth(), graphic->GetHeight(), 0, CTransitionManager::kNone);
        if (c.width > 0) graphic->SetSize(c.width, c.height, 0, CTransitionManager::kNone);
        // A size set by the script always counts as set; without one, a load that finished inside set_image
        // has sized the part already, so the flag is whichever the race left.
        if (c.width > 0) {
            EXPECT_TRUE(graphic->IsSizeSet());
        }
        WaitLoaded(graphic->GetImage());
        Events events;
        graphic->DispatchEvents(&events);
        // The second dispatch must add nothing: the event belongs to the load, not to each
        // dispatch.
        graphic->DispatchEvents(&events);
        EXPECT_EQ(events.Count("image_load"), 1);
        EXPECT_FLOAT_EQ(graphic->GetWidth(), c.expectedWidth);
        EXPECT_FLOAT_EQ(graphic->GetHeight(), c.expectedHeight);
        CZorvGraphicQuad quad;
        ASSERT_TRUE(graphic->BuildGraphicQuad(CZorvDrawState(), quad));
        EXPECT_EQ(quad.image, graphic->GetImage()->image.load());

        // An image object afterwards neither resizes the part nor sends the event again.
        CZorvImageEntry* other = CZorvGFXInterface::AcquireImage("ui\\bar");
        WaitLoaded(other);
        qvImage* image = other->image.load();
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(CallProbe("", [&](QV::CLuaStack& stack) {
                      // Scripts cannot name an image object, so the probe makes it a global for
                      // the set_image call that follows.
                      stack.push_qvImage(image);
                      lua_setglobal(stack.getState(), "image");
                      return 0;
                  }),
                  "");
        EXPECT_EQ(Eval("graphic:set_image(image)"), "true");
        EXPECT_EQ(graphic->GetImage()->image.load(), image);
        graphic->DispatchEvents(&events);
        EXPECT_EQ(events.Count("image_load"), 1);
        // Without a set size the width stays 4 and does not become the 6 of the new image.
        EXPECT_FLOAT_EQ(graphic->GetWidth(), c.expectedWidth);
        CZorvGFXInterface::ReleaseImage("ui\\bar");
    }
}

TEST_F(PartImages, SettingTheNameShownKeepsItsEntryAndAPatternShowsNothing) {
    CZorvMIPGraphic graphic;
    Expose(graphic);
    ASSERT_EQ(Eval("graphic:set_image('ui\\\\foo')"), "true");
    CZorvImageEntry* entry = graphic.GetImage();
    ASSERT_NE(entry, nullptr);
    // Case and the ".img" ending do not make a different image, so this finds the entry already
    // shown and the reference count stays at 1.
    EXPECT_EQ(Eval("graphic:set_image('UI\\\\FOO.img')"), "true");
    EXPECT_EQ(graphic.GetImage(), entry);
    EXPECT_EQ(entry->referenceCount.load(), 1);
    // A pattern is accepted as a value, but it clears the image and creates no entry for the
    // pattern text.
    EXPECT_EQ(Eval("graphic:set_image('hud\\\\icons\\\\*')"), "true");
    EXPECT_EQ(graphic.GetImage(), nullptr);
    EXPECT_EQ(CZorvGFXInterface::FindEntry("hud\\icons\\*"), nullptr);
    EXPECT_EQ(Run("graphic:set_image(12)"), "");  // a number is its text
    ASSERT_NE(graphic.GetImage(), nullptr);
    EXPECT_EQ(graphic.GetImage()->name, "12");
    graphic.UnloadImage();
    EXPECT_EQ(graphic.GetImage(), nullptr);
}

TEST_F(PartImages, AnImageThatNeverLoadsDrawsNothingAndSendsNothing) {
    CZorvMIPGraphic graphic;
    graphic.SetImageByName("ui\\missing");
    WaitLoaded(graphic.GetImage());
    Events events;
    graphic.DispatchEvents(&events);
    EXPECT_EQ(events.Count("image_load"), 0);
    CZorvGraphicQuad quad;
    EXPECT_FALSE(graphic.BuildGraphicQuad(CZorvDrawState(), quad));
    // Building marks the entry as used this frame even when it returns no quad.
    EXPECT_TRUE(graphic.GetImage()->usedThisFrame.load());

    CZorvMIPFrame frame;
    // True says only that the slot took the entry, not that the image can be loaded.
    EXPECT_TRUE(frame.SetFill("ui\\missing"));  // the slot holds an entry that never becomes ready
    WaitLoaded(frame.GetFill());
    CZorvFrameGrid grid;
    EXPECT_FALSE(frame.BuildFrameGrid(CZorvDrawState(), 1280.0f, grid));
}

TEST_F(PartImages, FrameSplitsAndCornersThatKeepTheirPixelSize) {
    CZorvMIPFrame frame;
    frame.SetSize(200, 100, 0, CTransitionManager::kNone);
    ASSERT_TRUE(frame.SetFill("ui\\frame"));
    WaitLoaded(frame.GetFill());
    const float tile = 16.0f;
    frame.SetTileSize(&tile, 1);
    // The centre is what the borders leave of the image: 64 - 2 * 16 = 32. The splits follow as 16
    // / 64 = 0.25 and 48 / 64 = 0.75.
    EXPECT_FLOAT_EQ(frame.GetCentreWidth(), 32.0f);
    EXPECT_FLOAT_EQ(frame.GetCentreHeight(), 32.0f);
    const float splits[4] = {0.0f, 0.25f, 0.75f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(frame.GetColumnSplits()[i], splits[i]);
        EXPECT_FLOAT_EQ(frame.GetRowSplits()[i], splits[i]);
    }
    struct Case {
        float scale, cornerOnScreen;
    };
    // Corners never grow past their pixel size but do shrink with the part: at scale 2 they stay
    // 16 rather than 32, and at 0.5 they become 8. The box itself follows the scale in full.
    for (const Case& c : {Case{2.0f, 16.0f}, Case{1.0f, 16.0f}, Case{0.5f, 8.0f}}) {
        SCOPED_TRACE(c.scale);
        CZorvFrameGrid grid;
        ASSERT_TRUE(frame.BuildFrameGrid(Scaled(c.scale), 1280.0f, grid));
        EXPECT_FLOAT_EQ(grid.points[1].x - grid.points[0].x, c.cornerOnScreen);
        EXPECT_FLOAT_EQ(grid.points[15].x - grid.points[14].x, c.cornerOnScreen);
        EXPECT_FLOAT_EQ(grid.points[4].y - grid.points[0].y, c.cornerOnScreen);
        EXPECT_FLOAT_EQ(grid.points[15].x, 200.0f * c.scale);
        // Vertex 5 is row 1, column 1 and vertex 10 is row 2, column 2: the two inner corners,
        // whose UVs do not depend on the scale.
        EXPECT_FLOAT_EQ(grid.uvs[5].x, 0.25f);
        EXPECT_FLOAT_EQ(grid.uvs[10].y, 0.75f);
        EXPECT_EQ(grid.image, frame.GetFill()->image.load());
    }
}

// The front end's buttons give the image and the borders in one call, while the image is still loading on
// the loader's thread: the cut must not depend on whether the load had finished by then.
TEST_F(PartImages, AFrameCutByItsBordersTakesItsCentreFromTheImageWhetherItHadLoadedOrNot) {
    struct Case {
        std::vector<float> tile;
        float centreWidth, centreHeight;
        float columns[4], rows[4];
    };
    // With borders 16 and 8 the centre is 64 - 32 = 32 wide and 64 - 16 = 48 high, so the rows
    // split at 8 / 64 = 0.125 and 56 / 64 = 0.875. In the last case the given centre ends at (8 +
    // 16) / 64 = 0.375, and the final tile takes all the rest.
    const Case cases[] = {
        {{16.0f}, 32.0f, 32.0f, {0.0f, 0.25f, 0.75f, 1.0f}, {0.0f, 0.25f, 0.75f, 1.0f}},
        {{16.0f, 8.0f}, 32.0f, 48.0f, {0.0f, 0.25f, 0.75f, 1.0f}, {0.0f, 0.125f, 0.875f, 1.0f}},
        // A centre given outright stays as given.
        {{8.0f, 8.0f, 16.0f, 16.0f}, 16.0f, 16.0f, {0.0f, 0.125f, 0.375f, 1.0f}, {0.0f, 0.125f, 0.375f, 1.0f}},
    };
    for (const Case& c : cases) {
        for (const bool loadedFirst : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.tile.size() << " values, image loaded first: " << loadedFirst);
            CZorvMIPFrame frame;
            frame.SetSize(200, 100, 0, CTransitionManager::kNone);
            if (loadedFirst) {
                ASSERT_TRUE(frame.SetFill("ui\\frame"));
                WaitLoaded(frame.GetFill());
                frame.SetTileSize(c.tile.data(), static_cast<int>(c.tile.size()));
            } else {
                // The borders before the image is even asked for: certainly before it has loaded.
                frame.SetTileSize(c.tile.data(), static_cast<int>(c.tile.size()));
                ASSERT_TRUE(frame.SetFill("ui\\frame"));
                WaitLoaded(frame.GetFill());
            }
            CZorvFrameGrid grid;
            ASSERT_TRUE(frame.BuildFrameGrid(CZorvDrawState(), 1280.0f, grid));
            // Read only after the build: with the borders set first there was no image to measure
            // at that time, so the centre has to be settled by the time the grid is built.
            EXPECT_FLOAT_EQ(frame.GetCentreWidth(), c.centreWidth);
            EXPECT_FLOAT_EQ(frame.GetCentreHeight(), c.centreHeight);
            for (int i = 0; i < 4; ++i) {
                // The first four vertices are the top row and give the column splits; every fourth
                // vertex is in the left column and gives the row splits.
                EXPECT_FLOAT_EQ(grid.uvs[i].x, c.columns[i]) << "column " << i;
                EXPECT_FLOAT_EQ(grid.uvs[4 * i].y, c.rows[i]) << "row " << i;
            }
        }
    }
}

TEST_F(PartImages, ImagesFollowTheReleaseAndRestoreWalksAndGoWithThePart) {
    // On the heap so the part can be destroyed mid-test while its entry is still watched.
    auto graphic = std::make_unique<CZorvMIPGraphic>();
    graphic->SetImageByName("ui\\foo");
    CZorvImageEntry* entry = graphic->GetImage();
    WaitLoaded(entry);
    graphic->ReleaseImagesInTree();
    EXPECT_TRUE(entry->releaseRequested.load());
    // The walk only asks for the image to be released; the part keeps its reference, so it still
    // owns the entry.
    EXPECT_EQ(entry->referenceCount.load(), 1);
    graphic.reset();
    // The entry is read after the part has gone, so dropping the last reference must not free the
    // entry on the spot.
    EXPECT_EQ(entry->referenceCount.load(), 0);
}

}  // namespace
}  // namespace qv_graphic_test
