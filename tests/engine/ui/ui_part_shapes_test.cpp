// The 2D shape parts, seen through what they queue: the bar's points, fill and self-sizing, the circle's
// arcs (including the short arc that must not wrap round the ring), the poly line's lines, triangle and
// box, the poly shape's triangle, box (with its parents' alpha) and textured strip, their images, and
// their method tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/draw2d/qv_2DVertices.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvMIPBar.h"
#include "engine/ui/parts/qv_ZorvMIPPoly.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"
#include "engine/ui/services/qv_ZorvImageReleaseQueue.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/engine/scripting/lua_test_support.h"

namespace qv_shapes_test {
namespace {

using qv_2d_test::DrainLists;
using qv_2d_test::SeenList;
using qv_2d_test::VerticesOf;

// Slack for coordinates that have been through float arithmetic.
constexpr float kNear = 1e-3f;

template <class Row>
int RowCount(const Row* rows) {
    int count = 0;
    while (rows[count].name) ++count;
    return count;
}

// Copies the names in table order and stops at the row whose name is null; a table without that
// row would be read past its end.
template <class Row>
std::vector<std::string> Names(const Row* rows) {
    std::vector<std::string> names;
    for (int i = 0; rows[i].name; ++i) names.emplace_back(rows[i].name);
    return names;
}

struct Drawn {
    std::vector<qv2DCommand> commands;
};

// The 2D queue open on a 1280 x 720 screen, and a script state with the shape classes.
class Shapes : public qv_luatest::LuaTest {
protected:
    // Queue, device and thread state are cleared before the screen is sized and opened, so nothing
    // from an earlier test reaches the lists. The four shape classes must be registered before
    // Expose pushes a part of theirs.
    void SetUp() override {
        qv_ImageMaps_Open();
        qv_2D_Reset();
        qv_GraphicsDevice_ResetState();
        qv_Display_SetBackBufferSize(1280, 720);
        qv_Display_SetOpen(true);
        qv_DynamicVertices_SetPools(&pools);
        qv_2D_GetThreadState() = qv2DThreadState{};
        CZorvMIPBar::Register(L());
        CZorvMIPCircle::Register(L());
        CZorvMIPPoly::Register(L());
        CZorvMIPPolyShape::Register(L());
        screen.width = 1280;
        screen.height = 720;
        // The root state points at a member of the fixture, so the target lasts as long as the
        // state does.
        root.target = &screen;
    }
    // The queue, the device and this thread's 2D state are shared by the whole process, so they
    // are cleared again for whatever test runs next.
    void TearDown() override {
        qv_2D_Reset();
        qv_GraphicsDevice_ResetState();
        qv_2D_GetThreadState() = qv2DThreadState{};
    }
    // The script gets a pointer to the caller's part, so the part has to live until the last
    // script call that uses the name. Exposing another part under the same name replaces the
    // global, which the loops below rely on.
    template <class Part>
    void Expose(Part& part, const char* name) {
        Part::Push(L(), &part);
        lua_setglobal(L(), name);
    }
    // Updates and draws the part under the root state; every command queued.
    std::vector<qv2DCommand> Frame(CZorvMenuItemPart& part) {
        // The update comes before the draw because parts settle their size in it, as the bar does
        // when it fits itself to its points. Draining the lists afterwards means that the next
        // call returns its own commands and no older ones.
        CZorvFrameInfo frame;
        frame.elapsedMs = 16;
        part.UpdateTree(frame);
        part.Render(root, false);
        std::vector<qv2DCommand> all;
        for (const SeenList& list : DrainLists())
            for (const qv2DCommand& c : list.commands) all.push_back(c);
        return all;
    }

    qv_2d_test::KeepingPools pools;
    CZorvDrawTarget screen;
    CZorvDrawState root;
};

TEST_F(Shapes, TablesHoldTheirRowsInOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> names;
        int rows;
        const char* last;
    };
    // The four tables open with the same 55 rows, from get_part_id at 0 to set_debug at 54; rows
    // of the shape's own start at 55. The totals and these positions are fixed, so adding,
    // removing or moving a row means changing the numbers here.
    const Case cases[] = {
        {"bar", Names(CZorvMIPBar::kLuaMethods), 77, "lock_size"},
        {"circle", Names(CZorvMIPCircle::kLuaMethods), 73, "set_mask_async"},
        {"poly", Names(CZorvMIPPoly::kLuaMethods), 66, "lock_size"},
        {"poly shape", Names(CZorvMIPPolyShape::kLuaMethods), 71, "lock_size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This has to stop the test on a mismatch, as the checks after it index up to row 54.
        ASSERT_EQ(static_cast<int>(c.names.size()), c.rows);
        EXPECT_EQ(c.names[0], "get_part_id");
        EXPECT_EQ(c.names[54], "set_debug");
        EXPECT_EQ(c.names.back(), c.last);
    }
    EXPECT_EQ(Names(CZorvMIPBar::kLuaMethods)[55], "set_image");
    // The spelling differs between the shapes: set_numPoints here, set_num_points on the circle.
    // Scripts call the methods by these names.
    EXPECT_EQ(Names(CZorvMIPBar::kLuaMethods)[68], "set_numPoints");
    EXPECT_EQ(Names(CZorvMIPCircle::kLuaMethods)[62], "set_num_points");
    EXPECT_EQ(Names(CZorvMIPPoly::kLuaMethods)[55], "set_poly");
    EXPECT_EQ(Names(CZorvMIPPolyShape::kLuaMethods)[64], "set_uv");
}

// ---- Bar ----------------------------------------------------------------------------------------------

TEST_F(Shapes, BarDrawsThePointsInUseAndSizesItselfToTheirBox) {
    CZorvMIPBar bar;
    Expose(bar, "bar");
    ASSERT_EQ(Run("bar:set_bar({100, 40, 200, 60, 300, 50, 250, 45}) bar:set_bar_width(4) bar:set_fill_amount(1)"), "");
    struct Case {
        int valueCount;
        std::size_t vertices;
    };
    // set_numPoints counts coordinates, not points. 4 of them make 2 points, and with two vertices
    // a point that is 4 vertices. 100 is more than the table holds and is cut to its 8
    // coordinates, which give 8 vertices.
    for (const Case& c : {Case{8, 8u}, Case{4, 4u}, Case{100, 8u}}) {
        SCOPED_TRACE(c.valueCount);
        ASSERT_EQ(Run("bar:set_numPoints(" + std::to_string(c.valueCount) + ")"), "");
        const auto commands = Frame(bar);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(VerticesOf<qv2DVertexTextured>(commands[0].vertexData).size(), c.vertices);
    }

    // Two points from x 100 to 300 and y 40 to 60: the box covers them, the line lies where they say.
    ASSERT_EQ(Run("bar:set_bar({100, 40, 300, 60}) bar:set_numPoints(4)"), "");
    const auto commands = Frame(bar);
    // The size is the extent of the points, 300 - 100 = 200 by 60 - 40 = 20. The part origin is
    // the least corner negated, (-100, -40), while the plain origin stays at 0.
    EXPECT_FLOAT_EQ(bar.GetWidth(), 200.0f);
    EXPECT_FLOAT_EQ(bar.GetHeight(), 20.0f);
    EXPECT_FLOAT_EQ(bar.GetPartOriginX(), -100.0f);
    EXPECT_FLOAT_EQ(bar.GetPartOriginY(), -40.0f);
    EXPECT_FLOAT_EQ(bar.GetOriginX(), 0.0f);
    ASSERT_EQ(commands.size(), 1u);
    const auto v = VerticesOf<qv2DVertexTextured>(commands[0].vertexData);
    ASSERT_EQ(v.size(), 4u);
    // The two vertices of a point lie on opposite sides of the line, so their mean is the point
    // itself, whatever the bar's width.
    EXPECT_NEAR((v[0].x + v[1].x) / 2, 100.0f, kNear);
    EXPECT_NEAR((v[0].y + v[1].y) / 2, 40.0f, kNear);
    EXPECT_NEAR((v[2].x + v[3].x) / 2, 300.0f, kNear);
    EXPECT_NEAR((v[2].y + v[3].y) / 2, 60.0f, kNear);
    // The size-set flag says whether the last update's fit changed the size (the box above was that of
    // the whole first table already).
    ASSERT_EQ(Run("bar:set_bar({100, 40, 400, 60})"), "");
    Frame(bar);
    EXPECT_TRUE(bar.IsSizeSet());
    ASSERT_EQ(Run("bar:set_bar({100, 40, 400, 60})"), "");
    Frame(bar);
    EXPECT_FALSE(bar.IsSizeSet()) << "the same points again change nothing";
}

TEST_F(Shapes, BarPointSettersAndGettersAndBadTables) {
    CZorvMIPBar bar;
    Expose(bar, "bar");
    ASSERT_EQ(Run("bar:set_point(0, 5, 5)"), "") << "before any points: nothing changes";
    ASSERT_EQ(Run("bar:set_bar({0, 0, 100, 0}) bar:set_numPoints(4) bar:set_bar_width(10) bar:set_fill_amount(0.5)"), "");
    // Points are counted from 0: index 1 is the second one, which becomes (100, 20). Index 7 is
    // beyond the two points held and is ignored without an error.
    ASSERT_EQ(Run("bar:set_point_y(1, 20) bar:set_point_x(7, 1)"), "");
    // Called with no arguments, get_point returns no values at all, not nil; with one argument it
    // raises.
    EXPECT_EQ(Eval("select('#', bar:get_point())"), "0");
    EXPECT_NE(Run("bar:get_point(1)").find("call parameter mismatch"), std::string::npos);
    // A table with a non-number raises and keeps the old points.
    EXPECT_NE(Run("bar:set_bar({1, 2, 'x', 4})"), "");
    // The frame is drawn after the refused table, so an end at y 10, half of 20, shows that both
    // the old points and the y set on the second one are still there.
    const auto commands = Frame(bar);
    ASSERT_EQ(commands.size(), 1u);
    const auto v = VerticesOf<qv2DVertexTextured>(commands[0].vertexData);
    ASSERT_EQ(v.size(), 4u);
    // Half of the segment (0, 0)-(100, 20).
    EXPECT_NEAR((v[2].x + v[3].x) / 2, 50.0f, kNear);
    EXPECT_NEAR((v[2].y + v[3].y) / 2, 10.0f, kNear);
    // Width 0 without an image: the strip refuses it, nothing is queued.
    ASSERT_EQ(Run("bar:set_bar_width(0)"), "");
    EXPECT_TRUE(Frame(bar).empty());
}

// ---- Circle -------------------------------------------------------------------------------------------

// The angle (degrees from -y towards -x) of a local point.
float AngleOf(const qvV2& p) {
    // atan2 is given -x and -y so that straight up the screen is 0 and left is 90: (0, -50) gives
    // 0 and (-50, 0) gives 90. It returns -180 to 180, so negative results move up by 360. A tiny
    // negative one is left alone, or rounding would turn a start at 0 into nearly 360.
    float degrees = std::atan2(-p.x, -p.y) * 57.29578f;
    if (degrees < -kNear) degrees += 360.0f;
    return degrees;
}

TEST_F(Shapes, CircleArcsTakeTheTableEntriesBetweenTheirExactEnds) {
    struct Case {
        const char* name;
        float start, end;
        std::uint32_t points;
        std::vector<float> angles;
    };
    // 16 points put a table entry at each 22.5 degrees. An arc is its exact start, the entries
    // strictly between, and its exact end, in the direction asked for. From 10 to 12 there is no
    // entry between, so two points remain. The full ring has 17, as its start and end are both
    // kept although they fall on the same place.
    const Case cases[] = {
        {"a quarter", 0, 90, 16, {0, 22.5f, 45, 67.5f, 90}},
        {"the same quarter reversed", 90, 0, 16, {90, 67.5f, 45, 22.5f, 0}},
        {"a short arc between two entries", 10, 12, 16, {10, 12}},
        {"a short arc reversed", 12, 10, 16, {12, 10}},
        {"the default ring", 0, CZorvMIPCircle::kDefaultEndAngle, 16,
         {0, 22.5f, 45, 67.5f, 90, 112.5f, 135, 157.5f, 180, 202.5f, 225, 247.5f, 270, 292.5f, 315, 337.5f, 360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZorvMIPCircle circle;
        circle.SetRadius(50);
        circle.SetPointCount(c.points);
        circle.SetAngles(c.start, c.end);
        std::vector<qvV2> arc;
        circle.BuildArc(arc);
        // The loop reads the expected angles by the arc's index, so the counts must agree before
        // it runs.
        ASSERT_EQ(arc.size(), c.angles.size());
        for (std::size_t i = 0; i < arc.size(); ++i) {
            EXPECT_NEAR(std::hypot(arc[i].x, arc[i].y), 50.0f, kNear);
            const float angle = AngleOf(arc[i]);
            // The ring's last point lies at 360, but AngleOf sees the same place as about 0. It is
            // moved up by 360 when 360 is expected; other angles are compared as they are.
            EXPECT_NEAR(c.angles[i] >= 360.0f - kNear && angle < 1.0f ? angle + 360.0f : angle, c.angles[i], 0.01f) << i;
        }
    }
}

TEST_F(Shapes, CircleScriptsDrawASquareRingAndRefuseTooManyPoints) {
    CZorvMIPCircle circle;
    Expose(circle, "circle");
    ASSERT_EQ(Run("circle:set_num_points(4) circle:set_radius(50) circle:set_bar_width(2)"), "");
    // The circle's points are relative to its position, hence the 100 added to both expected
    // coordinates below.
    circle.SetPosition(100, 100, 0, CTransitionManager::kNone);
    const auto commands = Frame(circle);
    ASSERT_EQ(commands.size(), 1u);
    const auto v = VerticesOf<qv2DVertexTextured>(commands[0].vertexData);
    // Four points give corners at 0, 90, 180 and 270 degrees, and the end at 360 repeats the first
    // to close the ring: 5 points with 2 vertices each.
    ASSERT_EQ(v.size(), 10u) << "start, three corners, end";
    // Centres in drawing order: top, left, bottom, right. The loop checks these four and leaves
    // out the closing point.
    const float expected[4][2] = {{0, -50}, {-50, 0}, {0, 50}, {50, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR((v[i * 2].x + v[i * 2 + 1].x) / 2, 100 + expected[i][0], kNear) << i;
        EXPECT_NEAR((v[i * 2].y + v[i * 2 + 1].y) / 2, 100 + expected[i][1], kNear) << i;
    }

    EXPECT_NE(Run("circle:set_num_points(5000)").find("set_num_points: too many points"), std::string::npos);
    EXPECT_NE(Run("circle:set_radius(1, 2)").find("call parameter mismatch"), std::string::npos);
    // Zero is a valid count, unlike 5000: it raises nothing and the circle just queues no command.
    ASSERT_EQ(Run("circle:set_num_points(0)"), "");
    EXPECT_TRUE(Frame(circle).empty());
    EXPECT_EQ(Eval("circle:set_image('')"), "false");
    // A refused image name is reported as false, where the bad arguments above raise an error.
    EXPECT_EQ(Eval("circle:set_image('a*')"), "false");
}

// Inside a mask pass the strips of bars and circles go into the pass's target, as every part's draw does;
// outside one into the list's own target.
TEST_F(Shapes, BarsAndCirclesDrawIntoTheMaskPassTarget) {
    CZorvMIPBar bar;
    Expose(bar, "bar");
    ASSERT_EQ(Run("bar:set_bar({100, 40, 300, 60}) bar:set_numPoints(4) bar:set_bar_width(4) bar:set_fill_amount(1)"), "");
    CZorvMIPCircle circle;
    Expose(circle, "circle");
    ASSERT_EQ(Run("circle:set_num_points(4) circle:set_radius(50) circle:set_bar_width(2)"), "");
    qvImage* pass = qv_Image_Allocate(nullptr);
    // Both parts are drawn twice from the same root state, first without and then with an
    // offscreen target, so that field alone accounts for the change of destination. The casts give
    // the braced list one common pointer type.
    for (CZorvMenuItemPart* part : {static_cast<CZorvMenuItemPart*>(&bar), static_cast<CZorvMenuItemPart*>(&circle)}) {
        root.offscreenTarget = nullptr;
        auto commands = Frame(*part);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].destination, nullptr);
        root.offscreenTarget = pass;
        commands = Frame(*part);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].destination, pass);
    }
    // The root state must let go of the image before it is released.
    root.offscreenTarget = nullptr;
    qv_Image_Release(pass);
}

// ---- Poly line ----------------------------------------------------------------------------------------

// The end points of every line queued, in order.
std::vector<qvV2> LineEnds(const std::vector<qv2DCommand>& commands) {
    // Lines may be queued in two forms, and both are brought to pairs of ends. A list of lines has
    // its vertices in pairs already. A strip of n vertices holds n - 1 lines, so its inner
    // vertices are written twice: 3 vertices give 4 ends. Commands of other kinds are passed over.
    std::vector<qvV2> ends;
    for (const qv2DCommand& c : commands) {
        if (c.kind == kQv2DKind_Lines) {
            for (const auto& v : VerticesOf<qv2DVertexColour>(c.vertexData)) ends.push_back({v.x, v.y});
        } else if (c.kind == kQv2DKind_LineStrip) {
            const auto v = VerticesOf<qv2DVertexTextured>(c.vertexData);
            // Adding 1 to i, rather than taking 1 from the unsigned size, keeps an empty strip
            // from running the loop.
            for (std::size_t i = 0; i + 1 < v.size(); ++i) {
                ends.push_back({v[i].x, v[i].y});
                ends.push_back({v[i + 1].x, v[i + 1].y});
            }
        }
    }
    return ends;
}

TEST_F(Shapes, PolyLineDrawsLinesTriangleOrBox) {
    struct Case {
        const char* name;
        const char* script;
        std::vector<qvV2> ends;
    };
    // The points (0, 0), (100, 0) and (100, 50) are drawn from the position (10, 20), so they
    // appear at (10, 20), (110, 20) and (110, 70). The count is in coordinates: 4 leaves one line,
    // and 40 is cut to the 6 held. The triangle queues five lines, its three sides and a line of
    // no length at two of the corners. The box starts at (20, 40), the position added twice, and
    // ends 40 x 30 further on at (60, 70).
    const Case cases[] = {
        {"two lines", "poly:set_numPoints(6)", {{10, 20}, {110, 20}, {110, 20}, {110, 70}}},
        {"one line", "poly:set_numPoints(4)", {{10, 20}, {110, 20}}},
        {"more coordinates than held", "poly:set_numPoints(40)", {{10, 20}, {110, 20}, {110, 20}, {110, 70}}},
        {"the closed triangle, over the box", "poly:set_numPoints(6) poly:set_tri(true) poly:set_box(true)",
         {{10, 20}, {110, 20}, {110, 20}, {110, 20}, {110, 20}, {110, 70}, {110, 70}, {110, 70}, {110, 70}, {10, 20}}},
        {"the box from its size, offset twice", "poly:set_numPoints(6) poly:set_box(true)",
         {{20, 40}, {60, 40}, {60, 40}, {60, 70}, {60, 70}, {20, 70}, {20, 70}, {20, 40}}},
        {"no points in use", "poly:set_numPoints(0)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new part for each case, so that set_tri and set_box from one case cannot carry over
        // into the next.
        CZorvMIPPoly poly;
        Expose(poly, "poly");
        poly.SetPosition(10, 20, 0, CTransitionManager::kNone);
        ASSERT_EQ(Run("poly:set_poly({0, 0, 100, 0, 100, 50}) poly:set_poly_width(40) poly:set_poly_height(30)"), "");
        ASSERT_EQ(Run(c.script), "");
        const auto ends = LineEnds(Frame(poly));
        // Stops on a different count, since the loop indexes both lists.
        ASSERT_EQ(ends.size(), c.ends.size());
        for (std::size_t i = 0; i < ends.size(); ++i) {
            EXPECT_NEAR(ends[i].x, c.ends[i].x, kNear) << i;
            EXPECT_NEAR(ends[i].y, c.ends[i].y, kNear) << i;
        }
    }
}

// ---- Poly shape ---------------------------------------------------------------------------------------

TEST_F(Shapes, PolyShapeTriangleAndBoxAlpha) {
    // Under a parent at half alpha, the combined alpha is 128 for a part of alpha 255 ... and 64 for 128.
    CZorvMIPPolyShape shape;
    Expose(shape, "shape");
    shape.SetAlpha(128, 0, CTransitionManager::kNone);
    shape.RepackColour();
    ASSERT_EQ(Run("shape:set_box(true) shape:set_poly_width(100) shape:set_poly_height(50)"), "");
    auto commands = Frame(shape);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].kind, kQv2DKind_Quad);
    auto quad = VerticesOf<qv2DVertexTwoTextures>(commands[0].vertexData);
    ASSERT_EQ(quad.size(), 4u);
    // Alpha is the fourth byte of the colour in memory, so it is read through a byte pointer.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&quad[0].colour)[3], 64) << "128 x 128 / 256";
    // The last corner is (width, height) as set by set_poly_width and set_poly_height; no points
    // have been given yet.
    EXPECT_NEAR(quad[3].x, 100.0f, kNear);
    EXPECT_NEAR(quad[3].y, 50.0f, kNear);

    // The box flag is still set here, so this also shows that the triangle goes before the box.
    ASSERT_EQ(Run("shape:set_tri(true)"), "");
    commands = Frame(shape);
    ASSERT_EQ(commands.size(), 1u);
    const auto tri = VerticesOf<qv2DVertexTextured>(commands[0].vertexData);
    ASSERT_EQ(tri.size(), 3u);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&tri[0].colour)[3], 128) << "the triangle keeps its own alpha";
    // The third corner is the tip: half the width across, 100 / 2 = 50, and the full height of 50
    // upwards, which is negative y.
    EXPECT_NEAR(tri[2].x, 50.0f, kNear);
    EXPECT_NEAR(tri[2].y, -50.0f, kNear);
    EXPECT_FLOAT_EQ(tri[2].u, 0.0f) << "no texture coordinates given";

    // A strip needs an image: without one nothing is drawn.
    ASSERT_EQ(Run("shape:set_tri(false) shape:set_box(false) shape:set_poly({0, 0, 0, 10, 50, 0, 50, 10}) shape:set_numPoints(8)"), "");
    EXPECT_TRUE(Frame(shape).empty());
}

// ---- Images -------------------------------------------------------------------------------------------

void WaitLoaded(const CZorvImageEntry* entry) {
    while (entry && entry->IsLoading()) std::this_thread::yield();
}

// Adds what image loading needs: a temporary folder with one image, mounted as content, and the
// interface that parts load through.
class ShapeImages : public Shapes {
protected:
    // The base part comes first, then files, pending work and content, and the interface last,
    // once the folder is in place. The 64 x 16 of the image written here is what the size checks
    // in the tests below expect.
    void SetUp() override {
        Shapes::SetUp();
        qv_File_Init();
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_GraphicsData_Startup();
        qv_files_test::WriteBytes(dir / "ui/strip.img", qv_image_test::ImgFile(64, 16));
        ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
        CZorvGFXInterface::Create();
    }
    // Goes down in the opposite order: the interface first, then the queue of images to release,
    // while content is still running, and the base part at the end. The temporary folder is a
    // member and so is removed after all of this.
    void TearDown() override {
        CZorvGFXInterface::Destroy();
        CZorvImageReleaseQueue::Get().Drain();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
        Shapes::TearDown();
    }
    qv_image_test::HeadlessGraphics graphics;
    qv_files_test::TempFolder dir;
};

TEST_F(ShapeImages, ABarWaitsForItsImageAndAMissingOneDrawsNothing) {
    CZorvMIPBar bar;
    Expose(bar, "bar");
    // No bar width is set, so it stays 0, which is what lets the image decide the thickness
    // further down.
    ASSERT_EQ(Run("bar:set_bar({0, 0, 100, 0}) bar:set_numPoints(4) bar:set_fill_amount(1) bar:set_fill_width(48)"), "");
    // True means that the request was accepted, not that the image exists. Loading goes on
    // elsewhere, so the test waits for it to end before it draws.
    EXPECT_EQ(Eval("bar:set_image('nothere')"), "true");
    WaitLoaded(bar.GetImage());
    EXPECT_TRUE(Frame(bar).empty());
    // The four backslashes are two for Lua and one in the name itself. It finds the file written
    // as ui/strip.img, so either separator works; the test below shows that the extension may be
    // left out too.
    EXPECT_EQ(Eval("bar:set_image('ui\\\\strip.img')"), "true");
    WaitLoaded(bar.GetImage());
    const auto commands = Frame(bar);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].textureImage, bar.GetImage()->image.load());
    const auto v = VerticesOf<qv2DVertexTextured>(commands[0].vertexData);
    ASSERT_EQ(v.size(), 4u);
    // A point's two vertices are one bar width apart, here straight up and down because the line
    // is level. The first is the upper one, hence the minus sign.
    EXPECT_NEAR(v[0].y - v[1].y, -16.0f, kNear) << "width 0 takes the image's height";
}

TEST_F(ShapeImages, APolyShapeSizesItselfToItsImageAndMapsItsCoordinates) {
    CZorvMIPPolyShape shape;
    Expose(shape, "shape");
    // A size set before the image gives way to the image's own 64 x 16 at the next update.
    shape.SetSize(30, 30, 0, CTransitionManager::kNone);
    EXPECT_EQ(Eval("shape:set_image('ui\\\\strip')"), "true");
    WaitLoaded(shape.GetImage());
    ASSERT_EQ(Run("shape:set_box(true) shape:set_poly_width(100) shape:set_poly_height(50)"
                  " shape:set_uv({0, 0, 0.5, 0, 0, 0.5, 0.5, 0.5})"),
              "");
    auto commands = Frame(shape);
    EXPECT_FLOAT_EQ(shape.GetWidth(), 64.0f);
    EXPECT_FLOAT_EQ(shape.GetHeight(), 16.0f);
    ASSERT_EQ(commands.size(), 1u);
    const auto quad = VerticesOf<qv2DVertexTwoTextures>(commands[0].vertexData);
    ASSERT_EQ(quad.size(), 4u);
    // Coordinates are taken in pairs, one pair a corner in vertex order: top left, top right,
    // bottom left, bottom right. The fourth pair, (0.5, 0.5), therefore lands on quad[3].
    EXPECT_FLOAT_EQ(quad[3].u0, 0.5f);
    EXPECT_FLOAT_EQ(quad[3].v0, 0.5f);

    // The textured strip: four points, two triangles, coordinates (0, 0) beyond those given.
    ASSERT_EQ(Run("shape:set_box(false) shape:set_poly({0, 0, 0, 10, 50, 0, 50, 10, 60, 0}) shape:set_numPoints(10)"
                  " shape:set_uv({1, 1})"),
              "");
    // The fit to the image has been done by the frame above, so it does not undo this new size.
    shape.SetSize(5, 5, 0, CTransitionManager::kNone);
    commands = Frame(shape);
    EXPECT_FLOAT_EQ(shape.GetWidth(), 5.0f) << "a size set after the image stays";
    ASSERT_EQ(commands.size(), 1u);
    // A strip of n points makes n - 2 triangles: 10 coordinates are 5 points, which give 3.
    EXPECT_EQ(commands[0].primitiveCount, 3u);
    const auto strip = VerticesOf<qv2DVertexTextured>(commands[0].vertexData);
    ASSERT_EQ(strip.size(), 5u);
    // The one pair given goes to the first point. The fifth has none and falls back to 0, and the
    // four pairs of the earlier set_uv do not show through.
    EXPECT_FLOAT_EQ(strip[0].u, 1.0f);
    EXPECT_FLOAT_EQ(strip[4].u, 0.0f);
}

}  // namespace
}  // namespace qv_shapes_test
