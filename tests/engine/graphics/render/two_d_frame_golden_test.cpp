// A 2D frame through the renderer, as the front end draws one: a textured panel, a line over it and a
// premultiplied item queued by the drawing calls, then drawn from the queue onto the target. The command
// log, with objects named by their debug names (or kind and creation order), is compared with a checked-in
// text: the target switch, states, programs, texture and flag-buffer binds and the draws, each once where
// the value changes. The frame ends with no device object left by the renderer (the device's sampler cache aside).
//
// QV_UPDATE_GOLDEN=1 writes the text again (scripts/regen-frame-golden.sh); review it as a diff.
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/command_log_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qv_two_d_frame_golden_test {

using qv_image_test::HeadlessGraphics;

using qv_test::NameCommandLog;

TEST(TwoDFrame, TheCommandLogMatchesItsGoldenText) {
    HeadlessGraphics graphics;
    const std::size_t baseline = graphics.Device()->DescribeLiveObjects().size();  // nothing made yet
    {
        QV::Graphics::CommandProcessor processor(graphics.Context());
        auto renderer = std::make_unique<QV::Renderer>();
        renderer->SetCommandProcessor(&processor);
        renderer->InitDeviceResources();
        qv_2D_Reset();
        qv_Display_SetBackBufferSize(320, 200);
        qv_Display_SetOpen(true);
        qv_2D_GetThreadState() = qv2DThreadState{};
        qv_DynamicVertices_SetPools(&renderer->GetDynamicVertices());
        qv_DynamicVertices_RequestGrowth(kQvDynamicVertexStartBytes);
        renderer->GetDynamicVertices().EndFrame();

        qvImage* screen = qv_Image_Create(320, 200, QV_IMAGE_8888, kQvImageCreate_RenderTarget | kQvImageCreate_NoMips,
                                          "screen", nullptr);
        qvImage* panel = qv_Image_Create(32, 32, QV_IMAGE_8888, kQvImageCreate_GpuOnly, "menu panel", nullptr);
        qvImage* glyphs = qv_Image_Create(32, 32, QV_IMAGE_8888, kQvImageCreate_GpuOnly, "glyph atlas", nullptr);
        glyphs->flagsD.fetch_or(kQvImageD_Flag20);
        ASSERT_EQ(qv_2D_DrawImageColour(0xFFFFFFFFu, 0, 20, 20, 200, 120, panel, nullptr, nullptr), 0);
        ASSERT_EQ(qv_2D_DrawImageColour(0xFFFFFFFFu, 0, 30, 30, 100, 20, panel, nullptr, nullptr), 0);
        ASSERT_EQ(qv_2D_DrawLine(0xFFFF0000u, 0, 20, 150, 220, 150), 0);
        ASSERT_EQ(qv_2D_DrawImageColour(0xFFFFFFFFu, 10, 40, 60, 64, 16, glyphs, nullptr, nullptr), 0);

        graphics.Context()->SetCommandLogging(true);
        renderer->Draw2DLists(screen);
        graphics.Context()->SetCommandLogging(false);
        const std::vector<std::string> log =
            NameCommandLog(graphics.Context()->GetCommandLog(), graphics.Device()->DescribeLiveObjects());
        graphics.Context()->ClearCommandLog();

        const std::string path = std::string(QV_GOLDEN_DIR) + "/two_d_frame.txt";
        std::ostringstream text;
        for (const std::string& line : log) text << line << "\n";
        if (std::getenv("QV_UPDATE_GOLDEN")) {
            std::ofstream(path) << text.str();
        } else {
            std::ifstream in(path);
            std::stringstream golden;
            golden << in.rdbuf();
            EXPECT_EQ(text.str(), golden.str()) << "the frame's command log differs from " << path;
        }
        EXPECT_EQ(qv_2D_GetListTable()->count, 0u) << "the walk emptied the queue";

        qv_Image_Release(glyphs);
        qv_Image_Release(panel);
        qv_Image_Release(screen);
        qv_DynamicVertices_SetPools(nullptr);
        qv_2D_Reset();
        qv_Display_SetOpen(false);
        graphics.Context()->ClearState();
        renderer.reset();
        qv_SamplerStateCache_Reset();
    }
    // Sampler states stay in the device's own cache of equal descriptions.
    std::vector<std::string> live = graphics.Device()->DescribeLiveObjects();
    std::erase_if(live, [](const std::string& line) { return line.find("SamplerState") != std::string::npos; });
    EXPECT_EQ(live.size(), baseline) << "device objects left: " << ::testing::PrintToString(live);
}

}  // namespace qv_two_d_frame_golden_test
