// The poly-line display: a poly-line hung on a lump is captured by a view's main pass into the unsorted
// alpha bucket with its material, and the pass hands the part-less item back to the line, which draws its
// chunks through every pass of the material's technique for its vertex format.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/render/qv_CaptureFilter.h"
#include "engine/graphics/render/qv_MaterialDraw.h"
#include "engine/graphics/render/qv_PolyLineDraw.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_SceneCapture.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/graphics/render/qv_ViewRecord.h"
#include "engine/maths/curves/qv_PolyLine.h"
#include "engine/system/hash/qv_Hash.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/shader_bytecode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qv_poly_line_display_test {

class PolyLineDisplay : public ::testing::Test {
protected:
    PolyLineDisplay() : processor(graphics.Context()) {
        renderer->SetCommandProcessor(&processor);
        renderer->InitDeviceResources();
        renderer->SetScreenSize(64, 32);
        qv_DynamicVertices_Reset();
        qv_DynamicVertices_SetPools(renderer->GetDynamicVertexPools());
        qv_DynamicVertices_RequestGrowth(kQvDynamicVertexStartBytes);
        qv_DynamicVertices_EndFrame();
        depth = QV::GraphicSystem::Instance()->GetRenderDevice()->CreateDepthStencil({64, 32});
        view = std::make_unique<QV::Graphics::View>(QV::GraphicSystem::Instance()->GetRenderDevice(), nullptr, depth);
        view->SetViewport(0, 0, 64, 32);
        const std::vector<std::uint8_t> code = qv_test::ShaderBytecode(kQvD3D11ProgramVertex);
        EXPECT_EQ(graphics.Device()->CreateVertexShader(code.data(), code.size(), &shader), QV_S_OK);
        qv_PolyLine_InstallDisplay();
    }
    ~PolyLineDisplay() override {
        qv_PolyLine_RemoveDisplay();
        if (effect) effect->GetTechniqueList().map.clear();
        if (shader) shader->Release();
        view.reset();
        if (depth) depth->Release();
        graphics.Context()->ClearState();
        qv_DynamicVertices_ReleaseBuffers();
        qv_DynamicVertices_Reset();
        renderer.reset();
    }
    // The line material's effect with one technique of `passes` passes for the vertex format.
    void AddEffect(int passes, std::uint32_t format) {
        effect = std::make_shared<QV::Graphics::Effect>("lines");
        QV::GraphicSystem::Instance()->GetEffectLibrary()->AddEffect(effect, "lines");
        QV::Graphics::Technique technique;
        QV::Graphics::Pass pass;
        pass.vertexShader = shader;
        for (int i = 0; i < passes; ++i) technique.passes.Append(pass);
        technique.hash = qv_Graphics_HashStateBits(format, qv_HashName("Deferred")) * 16777619u;
        technique.built = true;
        effect->GetTechniqueList().map.emplace(technique.hash, technique);
    }
    // Captures the lump into a fresh main-pass context and draws the opaque buckets; the draws logged.
    std::vector<std::string> CaptureAndDraw(QV::Lump* lump, std::size_t* captured) {
        {
            qvGraphicsLockScope lock;
            context.Reset();
        }
        context.SetCommandProcessor(&processor);
        context.SetView(view.get());
        context.SetViewRecord(&record);
        context.SetRasterizerSet(renderer->GetRasterizerSet(0));
        QV::CaptureRequest request;
        qv_Graphics_CaptureLumps(context, request, {lump});
        *captured = context.GetList(QV::Graphics::kBucketNoSortAlpha).size();
        graphics.Context()->SetCommandLogging(true);
        graphics.Context()->ClearCommandLog();
        renderer->DrawOpaques(context);
        graphics.Context()->SetCommandLogging(false);
        std::vector<std::string> out;
        for (const std::string& line : graphics.Context()->GetCommandLog())
            if (line.rfind("Draw v=", 0) == 0) out.push_back(line.substr(0, line.find(" |")));
        return out;
    }

    qv_image_test::HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor;
    std::unique_ptr<QV::Renderer> renderer = std::make_unique<QV::Renderer>();
    QV::Graphics::DepthStencil* depth = nullptr;
    std::unique_ptr<QV::Graphics::View> view;
    QV::RenderContext context;
    QV::Graphics::ViewRecord record;
    std::shared_ptr<QV::Graphics::Effect> effect;
    qvD3D11VertexShader* shader = nullptr;
};

// A closed strip of 3 points draws 4 vertices once per pass of the technique for its format; a list of 5
// coloured points draws its two whole pairs; a line of one point is not even captured.
TEST_F(PolyLineDisplay, AHungLineIsCapturedAndDrawnThroughItsMaterialsPasses) {
    struct Case {
        int points;
        std::uint32_t flags;
        int passes;
        std::size_t captured;
        std::vector<std::string> draws;
    } cases[] = {
        {3, kQvPolyLineClosed, 2, 1, {"Draw v=4 first=0", "Draw v=4 first=0"}},
        {5, kQvPolyLineList | kQvPolyLineVertexColours, 1, 1, {"Draw v=4 first=0"}},
        {1, 0, 1, 0, {}},
    };
    for (const Case& c : cases) {
        const std::uint32_t format =
            (c.flags & kQvPolyLineVertexColours) ? kQvPolyLineColourVertexFormat : kQvPolyLineVertexFormat;
        AddEffect(c.passes, format);
        QV::Material* material = new QV::Material("line");
        material->SetEffect("lines");
        QV::PolyLine* line = qv_PolyLine_Create();
        line->flags = c.flags;
        line->material = material;
        for (int i = 0; i < c.points; ++i) qv_PolyLine_AddPoint(line, float(i), 0.0f, 1.0f);
        QV::Lump lump("Line");
        lump.SetObject(line);
        line->Release();
        std::size_t captured = 0;
        EXPECT_EQ(CaptureAndDraw(&lump, &captured), c.draws) << c.points;
        EXPECT_EQ(captured, c.captured) << c.points;
        lump.SetObject(nullptr);
        material->Release();
        effect->GetTechniqueList().map.clear();
    }
}

// Without the display installed a poly-line queues and draws nothing; a pass without a processor draws
// nothing either.
TEST_F(PolyLineDisplay, WithoutTheDisplayOrAProcessorNothingDraws) {
    AddEffect(1, kQvPolyLineVertexFormat);
    QV::Material* material = new QV::Material("line");
    material->SetEffect("lines");
    QV::PolyLine* line = qv_PolyLine_Create();
    line->material = material;
    for (int i = 0; i < 4; ++i) qv_PolyLine_AddPoint(line, float(i), 0.0f, 1.0f);
    EXPECT_EQ(qv_PolyLine_Draw(QV::Graphics::RenderContext{nullptr, view.get()}, *line), 0);
    EXPECT_EQ(qv_PolyLine_Draw(QV::Graphics::RenderContext{&processor, view.get()}, *line), 1);
    QV::Lump lump("Line");
    lump.SetObject(line);
    line->Release();
    qv_PolyLine_RemoveDisplay();
    std::size_t captured = 0;
    EXPECT_TRUE(CaptureAndDraw(&lump, &captured).empty());
    EXPECT_EQ(captured, 0u);
    lump.SetObject(nullptr);
    material->Release();
}

}  // namespace qv_poly_line_display_test
