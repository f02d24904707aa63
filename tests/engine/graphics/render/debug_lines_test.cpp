// Debug lines: axes, box corner brackets and latitude circles as coloured line vertices drawn through the
// command processor.
#include "engine/graphics/render/qv_DebugLines.h"

#include "engine/graphics/device/device_test_support.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GpuBuffer.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/render/qv_DynamicVertexPools.h"
#include "engine/graphics/render/qv_FixedDraw.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_SplineDebugDraw.h"
#include "engine/maths/curves/qv_Spline.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvGL_Backend.h"
#include "platform/d3dcompiler/qvD3DEmbeddedShader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// Declared at global scope, outside the test namespace: inside it the names would refer to other
// variables and the link would fail. The compile test walks this table and picks programs by name.
extern const qvEmbeddedShader kQvBuiltIn2DShaders[];
extern const std::size_t kQvBuiltIn2DShadersCount;

namespace qv_debug_lines_test {

// Value-initialised first, so the off-diagonal terms are 0. The offset sits in the fourth row,
// which makes this a row-vector matrix: a point (0,0,0) under Translation(5,0,0) lands at (5,0,0).
qvM34 Translation(float x, float y, float z) {
    qvM34 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

float Length(const qvV3& a, const qvV3& b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Draws with real helpers on a headless device and judges them by the text log of its context. The
// dynamic vertex allocator is shared global state, so the fixture points it at its own pools for
// one test and resets it afterwards. Tests call a helper, then read the log through Draws().
class DebugLines : public ::testing::Test {
protected:
    // The allocator is reset before it gets the pools, so nothing from an earlier test carries
    // over. Logging starts last, which leaves the set-up itself out of the log.
    DebugLines() : processor(Context()) {
        qv_DynamicVertices_Reset();
        qv_DynamicVertices_SetPools(&pools);
        context.SetCommandProcessor(&processor);
        Context()->SetCommandLogging(true);
    }
    // The pools' buffers go while the device still exists, and the final reset keeps the global
    // allocator from pointing at pools that die with this fixture.
    ~DebugLines() override {
        Context()->SetCommandLogging(false);
        pools.ReleaseBuffers();
        qv_DynamicVertices_Reset();
    }
    qvD3D11DeviceContext* Context() const { return system.Device()->GetImmediateContext(); }
    // Returns the draws since the previous call, because it empties the whole log and not just the
    // lines it copied. The blank in "Draw " matters: "DrawIndexed" lines do not match.
    std::vector<std::string> Draws() {
        std::vector<std::string> out;
        for (const std::string& line : Context()->GetCommandLog())
            if (line.rfind("Draw ", 0) == 0) out.push_back(line);
        Context()->ClearCommandLog();
        return out;
    }

    // Declared first and so destroyed last. The processor is built from this system's context,
    // which therefore has to exist before it and outlive it.
    qv_device_test::HeadlessSystem system;
    QV::Graphics::DynamicVertexPools pools;
    QV::Graphics::CommandProcessor processor;
    QV::RenderContext context;
};

TEST_F(DebugLines, EachHelperDrawsItsLinesOnce) {
    // Three axes of two vertices give the 6 in the expected line. One draw line also shows that
    // the axes go out in a single batch.
    qv_DebugDraw_Axes(&context, Translation(1, 2, 3));
    EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw v=6 first=0"}));
    const qvBox unit{{0, 0, 0}, {1, 1, 1}};
    // 8 corners x 3 edges x 2 end points = 48 vertices, the same count as the point array of the
    // geometry test below.
    qv_DebugDraw_BoxCorners(&context, unit, Translation(0, 0, 0), 0xFF112233u);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw v=48 first=0"}));
    qv_DebugDraw_Circle(&context, Translation(0, 0, 0), 2.0f, 0xFFFFFFFFu, false, 90.0f);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw v=32 first=0"})) << "32 points, one strip";
    qv_DebugDraw_Circle(&context, Translation(0, 0, 0), 0.0f, 0xFFFFFFFFu, false, 90.0f);
    EXPECT_TRUE(Draws().empty()) << "a circle of radius 0 draws nothing";
    // Without a processor nothing is drawn (nor reserved).
    QV::RenderContext bare;
    // The bare context has no processor, yet the check still reads the fixture's log, since that
    // is the device on which a stray draw would show up.
    qv_DebugDraw_Axes(&bare, Translation(0, 0, 0));
    EXPECT_TRUE(Draws().empty());
}

TEST(DebugLineGeometry, BracketsAreThreeTenthsOfTheirEdgeAndCirclesCloseOnTheirLatitude) {
    // A unit cube's brackets are 0.3 long and start at the corners.
    qvV3 points[48];
    // The point functions need no device, so this is a plain TEST. The shift by 5 puts the cube's
    // corners at x = 5 or 6, both exact in float, which is why the test below may compare with ==.
    qv_DebugDraw_BoxCornerPoints({{0, 0, 0}, {1, 1, 1}}, Translation(5, 0, 0), points);
    // Points come in pairs: the even index is the corner, the odd one the inner end of its
    // bracket. With edges of length 1 each pair spans 0.3.
    for (int i = 0; i < 48; i += 2) {
        EXPECT_NEAR(Length(points[i], points[i + 1]), 0.3f, 1e-6f) << i;
        EXPECT_TRUE(points[i].x == 5.0f || points[i].x == 6.0f) << "placed by the matrix";
        EXPECT_GE(points[i + 1].x, 5.0f);
        EXPECT_LE(points[i + 1].x, 6.0f) << "brackets run inwards along the edges";
    }
    // A latitude circle at 60 degrees about Y: every point at height cos 60 x r and radius sin 60 x r; the
    // last point closes on the first.
    qvV3 circle[kQvDebugCirclePoints];
    // With r = 2 the height is 2 x cos 60 = 1 and the ring's radius 2 x sin 60, about 1.732. The
    // 32 points form 31 segments, because point 31 repeats point 0.
    qv_DebugDraw_CirclePoints(Translation(0, 0, 0), 2.0f, false, 60.0f, circle);
    for (const qvV3& p : circle) {
        EXPECT_NEAR(p.y, 1.0f, 1e-5f);
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), 2.0f * std::sin(60.0f * 3.14159265f / 180.0f), 1e-5f);
    }
    EXPECT_NEAR(circle[31].x, circle[0].x, 1e-4f);
    EXPECT_NEAR(circle[31].z, circle[0].z, 1e-4f);
    // At latitude 0 the ring's radius is 2 x sin 0 = 0, so the circle shrinks to the pole (0,0,2)
    // and index 7 is as good as another.
    qv_DebugDraw_CirclePoints(Translation(0, 0, 0), 2.0f, true, 0.0f, circle);
    EXPECT_NEAR(circle[7].z, 2.0f, 1e-6f) << "about Z the pole lies on Z";
}

}  // namespace qv_debug_lines_test

namespace qv_debug_lines_test {

TEST_F(DebugLines, ALineListDrawsHalfItsPointsAsLines) {
    // 5 / 2 = 2 lines, so 4 vertices are drawn. The fifth point lies far away from the rest to
    // stand out as the one without a partner.
    const qvV3 points[5] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {9, 9, 9}};
    EXPECT_EQ(qv_Debug_DrawLineList(&context, points, 5), 0);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw v=4 first=0"})) << "two lines; the odd point is left out";
    // A single point makes no line. The call still returns 0, so the return value does not tell
    // whether something was drawn.
    EXPECT_EQ(qv_Debug_DrawLineList(&context, points, 1), 0);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(DebugLines, ASplineIsDrawnAsTheLinesBetweenItsSamples) {
    QV::Spline* spline = qv_Spline_Create();
    qv_Spline_AddKnot(spline, {0, 0, 0});
    qv_Spline_AddKnot(spline, {2, 0, 0});
    ASSERT_GT(spline->total_length, 1.9f);
    spline->debug_sample_density = 2.0f;  // about 4 samples over its 2 units
    // Rounds density x length to the nearest whole number: 2 x 2 + 0.5 = 4.5 gives 4 samples and
    // hence 8 vertices. Computing it from the measured length keeps the test valid if that length
    // is slightly off 2.
    const int n = static_cast<int>(std::floor(spline->debug_sample_density * spline->total_length + 0.5f));
    EXPECT_EQ(qv_Spline_DrawDebug(&context, spline), 0);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"Draw v=" + std::to_string(2 * n) + " first=0"}));
    // The same rounding gives floor(0 + 0.5) = 0 samples, so no draw is issued at all.
    spline->debug_sample_density = 0.0f;
    EXPECT_EQ(qv_Spline_DrawDebug(&context, spline), 0);
    EXPECT_TRUE(Draws().empty()) << "no samples, no lines";
    EXPECT_EQ(qv_Spline_DrawDebug(&context, nullptr), 0);
    spline->Release();
}

}  // namespace qv_debug_lines_test

namespace qv_debug_lines_test {

// The line pipeline: made once by the renderer, bound where it differs, given back with the renderer.
TEST(LinePipeline, IsMadeOnceBoundAndGivenBackWithTheRenderer) {
    qv_device_test::HeadlessSystem system;
    qvD3D11DeviceContext* device = system.Device()->GetImmediateContext();
    // Counted before the processor and the renderer exist. The inner block ends their lives before
    // the second count, which must come back to this number.
    const std::size_t baseline = system.Device()->GetDevice()->DescribeLiveObjects().size();
    {
        QV::Graphics::CommandProcessor processor(device);
        QV::Renderer renderer;
        EXPECT_FALSE(qv_Renderer_SetupLinePipeline(&renderer, nullptr));
        EXPECT_FALSE(qv_Renderer_SetupLinePipeline(nullptr, &processor));
        ASSERT_TRUE(qv_Renderer_SetupLinePipeline(&renderer, &processor));
        const QV::Graphics::LinePipeline& line = renderer.GetLinePipeline();
        EXPECT_EQ(device->GetBoundShader(kQvD3D11StageVertex), line.vertexShader.Get());
        EXPECT_EQ(device->GetBoundShader(kQvD3D11StagePixel), line.pixelShader.Get());
        EXPECT_EQ(device->GetBoundRasterizerState(), line.rasterizer);
        EXPECT_EQ(device->GetBoundDepthStencilState(), line.depth);
        EXPECT_EQ(device->GetBoundBlendState(), line.blend);
        qvD3D11RasterizerDesc raster{};
        line.rasterizer->GetDesc(&raster);
        EXPECT_EQ(raster.CullMode, QVD3D11_CULL_NONE) << "a line has no side to cull";
        qvD3D11DepthStencilDesc depth{};
        line.depth->GetDesc(&depth);
        EXPECT_TRUE(depth.DepthEnable);
        // The depth test stays on while writing is off: geometry in front hides a line, but the
        // line leaves the depth buffer as it was.
        EXPECT_EQ(depth.DepthWriteMask, 0) << "lines hide nothing behind them";

        // A second set-up makes nothing and, with everything bound already, calls nothing.
        const std::size_t made = system.Device()->GetDevice()->DescribeLiveObjects().size();
        // Logging begins only now, because the first set-up does bind its state. An empty log then
        // shows that unchanged bindings are not sent to the device again.
        device->SetCommandLogging(true);
        ASSERT_TRUE(qv_Renderer_SetupLinePipeline(&renderer, &processor));
        EXPECT_TRUE(device->GetCommandLog().empty()) << ::testing::PrintToString(device->GetCommandLog());
        device->SetCommandLogging(false);
        device->ClearCommandLog();
        EXPECT_EQ(system.Device()->GetDevice()->DescribeLiveObjects().size(), made);
        // A D3D11 context holds references to what is bound. Without this the line state would
        // outlive the renderer and the final count would exceed the baseline.
        device->ClearState();
    }
    EXPECT_EQ(system.Device()->GetDevice()->DescribeLiveObjects().size(), baseline) << "the renderer gave its line state back";
}

// On the drawing back end the line programs' bodies compile (a body that does not is refused at creation).
TEST(LinePipeline, ProgramsCompileOnTheDrawingBackEnd) {
    std::string why;
    if (!qvGL_IsAvailable(&why)) GTEST_SKIP() << "no OpenGL here: " << why;
    ASSERT_TRUE(qvD3D11_RequestBackend("gl"));
    qvD3D11Device* device = nullptr;
    qvD3D11DeviceContext* context = nullptr;
    ASSERT_EQ(qvD3D11_CreateDevice(QVD3D_FEATURE_LEVEL_11_0, &device, nullptr, &context), QV_S_OK);
    // The back end is chosen for devices created afterwards. Going back to "record" leaves the
    // device just made on GL, as the next line checks, and gives later devices the recording back
    // end.
    qvD3D11_RequestBackend("record");
    ASSERT_EQ(device->GetBackend(), qvD3D11Backend::GL);
    // Counts the programs met in the table. Without the check for 2 after the loop, a renamed or
    // dropped program would let the test pass without compiling it.
    int found = 0;
    for (std::size_t i = 0; i < kQvBuiltIn2DShadersCount; ++i) {
        const qvEmbeddedShader& shader = kQvBuiltIn2DShaders[i];
        if (std::string(shader.name) == "vsline_0804") {
            qvD3D11VertexShader* made = nullptr;
            EXPECT_EQ(device->CreateVertexShader(shader.bytes, shader.size, &made), QV_S_OK);
            if (made) made->Release();
            ++found;
        } else if (std::string(shader.name) == "psline") {
            qvD3D11PixelShader* made = nullptr;
            EXPECT_EQ(device->CreatePixelShader(shader.bytes, shader.size, &made), QV_S_OK);
            if (made) made->Release();
            ++found;
        }
    }
    EXPECT_EQ(found, 2);
    context->Release();
    device->Release();
}

}  // namespace qv_debug_lines_test

namespace qv_debug_lines_test {

// A material-less draw: the flags' fixed states (or a blend mode of the renderer), the format's program,
// and a strip or a list of the vertices.
TEST_F(DebugLines, AFixedDrawTakesTheStatesOfItsFlags) {
    QV::Renderer renderer;
    renderer.SetCommandProcessor(&processor);
    renderer.InitDeviceResources();
    qvDynamicVertexSpace space;
    std::uint32_t start = 0;
    ASSERT_TRUE(qv_DynamicVertices_Allocate(&space, kQvDebugLineFormat, 9, &start));
    auto* out = static_cast<qvDebugLineVertex*>(space.vertices);
    // A zigzag: x counts up while y alternates between 0 and 1, so neighbouring triangles have an
    // area.
    for (int i = 0; i < 9; ++i) out[i] = {{static_cast<float>(i), static_cast<float>(i % 2), 0.0f}, 0xFFFFFFFFu};
    qvDynamicVertexRange* range = qv_DynamicVertices_Commit(&space);
    ASSERT_NE(range, nullptr);

    struct Case {
        std::uint32_t flags;
        int blendIndex;
        bool strip;
        std::uint32_t count;
        std::uint32_t cull, fill;
        bool depth, blend;
        const char* draw;
    };
    // Read as bits, 0x1 turns on blending, 0x2 back-face culling, 0x4 wireframe and 0x8 the depth
    // test. A list is cut to whole triangles, so 8 vertices draw 6, while a strip keeps its count.
    // Index 11 lies past the blend modes, so the flags decide. The last row also shows that
    // culling and depth set by the row before are undone.
    const Case cases[] = {
        {0x0, -1, false, 9, QVD3D11_CULL_NONE, QVD3D11_FILL_SOLID, false, false, "Draw v=9 first=0"},
        {0x1, -1, true, 5, QVD3D11_CULL_NONE, QVD3D11_FILL_SOLID, false, true, "Draw v=5 first=0"},
        {0x2, -1, false, 8, QVD3D11_CULL_BACK, QVD3D11_FILL_SOLID, false, false, "Draw v=6 first=0"},
        {0xE, -1, true, 9, QVD3D11_CULL_BACK, QVD3D11_FILL_WIREFRAME, true, false, "Draw v=9 first=0"},
        {0x4, 11, false, 3, QVD3D11_CULL_NONE, QVD3D11_FILL_WIREFRAME, false, false, "Draw v=3 first=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags << " blend index " << c.blendIndex);
        ASSERT_TRUE(qv_Renderer_DrawFixed(&renderer, range, c.count, start, nullptr, c.blendIndex, c.flags, c.strip));
        EXPECT_EQ(Draws(), (std::vector<std::string>{c.draw}));
        qvD3D11RasterizerDesc raster{};
        Context()->GetBoundRasterizerState()->GetDesc(&raster);
        EXPECT_EQ(raster.CullMode, c.cull);
        EXPECT_EQ(raster.FillMode, c.fill);
        qvD3D11DepthStencilDesc depth{};
        Context()->GetBoundDepthStencilState()->GetDesc(&depth);
        EXPECT_EQ(static_cast<bool>(depth.DepthEnable), c.depth);
        qvD3D11BlendDesc blend{};
        Context()->GetBoundBlendState()->GetDesc(&blend);
        EXPECT_EQ(blend.RenderTarget[0].BlendEnable, c.blend);
        EXPECT_EQ(Context()->GetBoundShader(kQvD3D11StageVertex), renderer.GetLinePipeline().vertexShader.Get());
    }
    // A blend index of 0..10 draws with the renderer's blend mode.
    ASSERT_TRUE(qv_Renderer_DrawFixed(&renderer, range, 3, start, nullptr, 3, 0x1, false));
    EXPECT_EQ(Context()->GetBoundBlendState(), renderer.GetBlendState(3, true));
    // Called only to empty the log, so that the check after the refused draws does not see the
    // accepted one above.
    Draws();
    // Too few vertices, or a format without a built-in program, draw nothing.
    EXPECT_FALSE(qv_Renderer_DrawFixed(&renderer, range, 2, start, nullptr, -1, 0, true));
    // A copy with nothing but the format changed. Its 9 vertices would be enough, so the refusal
    // can only come from the format.
    qvDynamicVertexRange positionsOnly = *range;
    positionsOnly.format = 0x4;
    EXPECT_FALSE(qv_Renderer_DrawFixed(&renderer, &positionsOnly, 9, start, nullptr, -1, 0, false));
    EXPECT_TRUE(Draws().empty());
    // The renderer is local and dies before the fixture's device context, so its states are
    // unbound first.
    Context()->ClearState();
}

}  // namespace qv_debug_lines_test
