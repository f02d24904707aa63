// The tyre graph: its console command, the rows it draws into its image, and the value collector.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dynamics_ConsoleSupport.h"
#include "engine/dynamics/console/qv_ARDiagnosticsPanel.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/graphics/data/draw2d/qv_2DVertices.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"

namespace {

using qv_console_test::ConsoleTest;

constexpr const char* kGraphIncorrect = "Incorrect parameters\n";

class TyreGraphTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        ASSERT_EQ(qv_TyreGraph_RegisterCommand(), 0);
    }
    qvTyreGraphTrace Trace(int index) {
        qvTyreGraphTrace t;
        EXPECT_TRUE(qv_TyreGraph_GetTrace(index, &t));
        return t;
    }
};

// With a headless graphics device, as the game has one (the image itself keeps its pixels on the CPU
// side, so the graph also draws without one); closed again at the end, after the display lets go of
// its image.
class TyreGraphDrawTest : public TyreGraphTest {
protected:
    void SetUp() override {
        qv_ImageMaps_Open();
        qv_TextureLimits_Reset();
        QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
        TyreGraphTest::SetUp();
    }
    void TearDown() override {
        qv_TyreGraph_Shutdown();
        QV::GraphicSystem::Destroy();
        qv_TextureLimits_Reset();
        TyreGraphTest::TearDown();
    }
    // The row's pixels (0xAARRGGBB), read under a lock.
    std::vector<std::uint32_t> Row(int y) {
        std::vector<std::uint32_t> pixels;
        qvImage* image = qv_TyreGraph_GetImage();
        if (!image || qv_Image_LockWhole(image, kQvImageLockWrite) != 0) return pixels;
        for (int x = 0; x < kQvTyreGraphSize; ++x) {
            std::uint8_t a, r, g, b;
            qv_Image_GetPixel(image, x, y, &a, &r, &g, &b);
            pixels.push_back(std::uint32_t{a} << 24 | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b);
        }
        qv_Image_UnlockWhole(image);
        return pixels;
    }
    // The columns of a row painted in the colour.
    std::vector<int> ColumnsOf(int y, std::uint32_t colour) {
        std::vector<int> columns;
        const std::vector<std::uint32_t> row = Row(y);
        for (int x = 0; x < static_cast<int>(row.size()); ++x) {
            if (row[x] == colour) columns.push_back(x);
        }
        return columns;
    }
};

TEST_F(TyreGraphTest, TheCommandShowsAndChoosesTraces) {
    const std::string usage = Run("TyreGraph");
    EXPECT_EQ(usage.rfind("TyreGraph <graph_index> <command> <data>\n<graph_index>  = 1-8\n", 0), 0u) << usage;
    EXPECT_NE(usage.find("curvature long_slip1 long_slip2 long_slip3 long_slip4 lat_slip1 \n   lat_slip2"),
              std::string::npos)
        << usage;
    EXPECT_EQ(Run("TyreGraph", "3"), "type = off\ncolour = 0,0,255\nmin = 0.00\nmax = 0.00\n");
    EXPECT_EQ(Run("TyreGraph", "9"), kGraphIncorrect);
    EXPECT_EQ(Run("TyreGraph", "on"), "");

    EXPECT_EQ(Run("TyreGraph", "1234 type long_slip1"), "");
    for (int graph = 1; graph <= 4; ++graph) {
        const qvTyreGraphTrace t = Trace(graph);
        EXPECT_EQ(t.type, graph + 1) << graph;
        EXPECT_EQ(t.lower, -1.2f);
        EXPECT_EQ(t.upper, 1.2f);
    }
    EXPECT_EQ(Run("TyreGraph", "3"), "type = long_slip3\ncolour = 0,0,255\nmin = -1.20\nmax = 1.20\n");
    EXPECT_EQ(Run("TyreGraph", "5 type NoSuchValue"), "");
    EXPECT_EQ(Trace(5).type, 0);
    EXPECT_EQ(Run("TyreGraph", "8 type slippageY_4"), "");
    EXPECT_EQ(Trace(8).type, 37);

    // The colour "r,g,b" stays one argument; it names the first graph only.
    EXPECT_EQ(Run("TyreGraph", "23 colour 255,0,128"), "");
    EXPECT_EQ(Trace(2).colour, 0xFF000000u + 255u * 65536u + 128u);
    EXPECT_EQ(Trace(3).colour, 0xFF0000FFu);
    EXPECT_EQ(Run("TyreGraph", "4 min -3"), "");
    EXPECT_EQ(Run("TyreGraph", "4 max 7.5"), "");
    EXPECT_EQ(Trace(4).lower, -3.0f);
    EXPECT_EQ(Trace(4).upper, 7.5f);
    EXPECT_EQ(Run("TyreGraph", "4 wobble 1"), kGraphIncorrect);

    EXPECT_EQ(Run("TyreGraph", "12 off"), "");
    EXPECT_EQ(Trace(1).type, 0);
    EXPECT_EQ(Trace(2).type, 0);
    EXPECT_EQ(Trace(3).type, 4);
    EXPECT_EQ(Run("TyreGraph", "3x off"), kGraphIncorrect);  // trace 3 is off before the bad digit
    EXPECT_EQ(Trace(3).type, 0);
    EXPECT_EQ(Run("TyreGraph", "4 on"), kGraphIncorrect);

    char a[] = "1", b[] = "type", c[] = "speed", d[] = "extra";
    char* four[] = {a, b, c, d};
    qv_console_test::Printed().clear();
    qv_TyreGraph_Command(4, four);
    EXPECT_EQ(qv_console_test::Printed(), kGraphIncorrect);
}

TEST_F(TyreGraphDrawTest, ATraceRunsFromTheUpperBoundOnTheLeftToTheLowerOnTheRight) {
    Run("TyreGraph", "1 type speed");     // -50 .. 50, red
    Run("TyreGraph", "2 type accx");      // -20 .. 20, green
    Run("TyreGraph", "2 min 5");
    Run("TyreGraph", "2 max 5");          // equal bounds: never drawn
    ASSERT_NE(qv_TyreGraph_GetImage(), nullptr);
    EXPECT_EQ(Row(10)[100], 0xFFFF0000u);  // the background

    float values[kQvTyreGraphValues] = {};
    values[29] = 50.0f;
    values[25] = 5.0f;
    qv_TyreGraph_DrawStep(values);
    EXPECT_EQ(ColumnsOf(0, 0xFFFF0000u), std::vector<int>{0});
    EXPECT_TRUE(ColumnsOf(0, 0xFF00FF00u).empty());
    EXPECT_EQ(Row(0)[128], 0x80000000u);
    EXPECT_EQ(qv_TyreGraph_GetCursor(), 1);
    EXPECT_EQ(Row(1)[7], 0xFFFFFFFFu);  // the next row is marked

    // From the left edge to the right: the row joins the previous column to the new one.
    values[29] = -50.0f;
    qv_TyreGraph_DrawStep(values);
    const std::vector<int> joined = ColumnsOf(1, 0xFFFF0000u);
    ASSERT_FALSE(joined.empty());
    EXPECT_EQ(joined.front(), 1);
    EXPECT_EQ(joined.back(), 255);
    qv_TyreGraph_DrawStep(values);
    EXPECT_EQ(ColumnsOf(2, 0xFFFF0000u), std::vector<int>{255});
}

TEST_F(TyreGraphDrawTest, TheCollectorGraphsTheVehiclesValuesAndZeroesUnloadedSlips) {
    qvDynVehicle* v = Car();
    Run("TyreGraph", "1 type speed");        // red
    Run("TyreGraph", "2 type slippageX_1");  // green
    Run("TyreGraph", "3 type long_slip1");   // blue, drawn last
    v->body->velocity = {30.0f, 0.0f, 40.0f};  // 50 m/s: the upper bound
    v->wheels[0].load = 0.0f;
    v->wheels[0].longSlip = 1.2f;
    v->wheels[1].load = 100.0f;
    v->wheels[1].latSlip = 0.3f;
    qv_TyreGraph_CollectValues(v);
    EXPECT_EQ(v->wheels[0].longSlip, 0.0f);
    EXPECT_EQ(v->wheels[1].latSlip, 0.3f);
    EXPECT_EQ(ColumnsOf(0, 0xFFFF0000u), std::vector<int>{0});
    // long_slip1 is 0 now: the middle of -1.2 .. 1.2, joined from the left edge.
    const std::vector<int> slip = ColumnsOf(0, 0xFF0000FFu);
    ASSERT_FALSE(slip.empty());
    EXPECT_EQ(slip.front(), 1);
    EXPECT_EQ(slip.back(), 128);
    // The slippage entries are never filled: they read 0, the middle of their range.
    Run("TyreGraph", "13 off");
    qv_TyreGraph_CollectValues(v);
    EXPECT_EQ(ColumnsOf(1, 0xFF00FF00u), std::vector<int>{128});
}

TEST_F(TyreGraphDrawTest, TheReplayPanelIsMadeOnceAndDrawnWithAGraphicsDevice) {
    ASSERT_EQ(qv_AR_CreateDiagnosticsPanel(), 0);
    qvImage* panel = qv_AR_GetDiagnosticsPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_STREQ(qv_Image_GetName(panel), "AR_Diagnostics");
    EXPECT_EQ(panel->width.load(), 170);
    EXPECT_EQ(panel->height.load(), 84);
    EXPECT_EQ(qv_AR_CreateDiagnosticsPanel(), 0);
    EXPECT_EQ(qv_AR_GetDiagnosticsPanel(), panel);
    qv_AR_DrawDiagnosticsPanel();
    qv_AR_ClearDiagnosticsPanel();
    EXPECT_EQ(qv_AR_GetDiagnosticsPanel(), nullptr);
    qv_AR_DrawDiagnosticsPanel();  // nothing to draw
}

TEST_F(TyreGraphTest, WithoutAGraphicsDeviceThereIsNoReplayPanel) {
    EXPECT_EQ(qv_AR_CreateDiagnosticsPanel(), 10);
    EXPECT_EQ(qv_AR_GetDiagnosticsPanel(), nullptr);
}

}  // namespace

namespace {

// Where the developer displays land on a 1280 x 720 screen: the replay panel at the right edge, half-way
// down (and emptied after each draw), the tyre graph centred 140 pixels in from the bottom-left corner.
class DisplaysOnScreenTest : public qv_2d_test::Open2D {};

TEST_F(DisplaysOnScreenTest, ThePanelAndTheGraphAreDrawnWhereTheyBelong) {
    ASSERT_TRUE(QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0) == 0);
    ASSERT_EQ(qv_AR_CreateDiagnosticsPanel(), 0);
    qvImage* panel = qv_AR_GetDiagnosticsPanel();
    ASSERT_EQ(qv_Image_LockWhole(panel, kQvImageLockWrite), 0);
    qv_Image_SetPixel(panel, 5, 5, 0xFF, 0x12, 0x34, 0x56);
    qv_Image_UnlockWhole(panel);
    qv_AR_DrawDiagnosticsPanel();
    qv_Console_Init();
    ASSERT_EQ(qv_TyreGraph_Command(0, nullptr), 0);  // makes the graph's image
    qv_TyreGraph_ScreenDraw();
    std::vector<qv2DCommand> commands;
    for (const qv_2d_test::SeenList& list : qv_2d_test::DrainLists())
        commands.insert(commands.end(), list.commands.begin(), list.commands.end());
    ASSERT_EQ(commands.size(), 2u);
    const auto panelCorner = qv_2d_test::VerticesOf<qv2DVertexTwoTextures>(commands[0].vertexData);
    ASSERT_FALSE(panelCorner.empty());
    EXPECT_FLOAT_EQ(panelCorner[0].x, 1280.0f - 172.0f);
    EXPECT_FLOAT_EQ(panelCorner[0].y, 360.0f);
    EXPECT_EQ(commands[0].textureImage, panel);
    const auto graphCorner = qv_2d_test::VerticesOf<qv2DVertexTwoTextures>(commands[1].vertexData);
    ASSERT_FALSE(graphCorner.empty());
    // Centred on the point, so the 256-pixel image stays on screen, 12 pixels from the corner's edges.
    EXPECT_FLOAT_EQ(graphCorner[0].x, 140.0f - 128.0f);
    EXPECT_FLOAT_EQ(graphCorner[0].y, 720.0f - 140.0f - 128.0f);
    std::uint8_t a = 1, r = 1, g = 1, b = 1;
    ASSERT_EQ(qv_Image_LockWhole(panel, kQvImageLockWrite), 0);
    qv_Image_GetPixel(panel, 5, 5, &a, &r, &g, &b);
    qv_Image_UnlockWhole(panel);
    EXPECT_EQ(a | r | g | b, 0) << "the panel is emptied for the next frame";
    qv_AR_ClearDiagnosticsPanel();
    qv_TyreGraph_Shutdown();
    qv_Console_ResetState();
    QV::GraphicSystem::Destroy();
    qv_TextureLimits_Reset();
}

}  // namespace
