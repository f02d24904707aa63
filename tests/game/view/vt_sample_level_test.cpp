// The sample level's virtual texture end to end: the race's set-up mounts "ZAD_VT\sample" from the sample
// folder, the manager sets up from its global pages (layout read, global pages copied into slot 0, page
// table at the global page), and feedback naming pages makes the agent load the page files by content key
// and the next frame upload and map them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/vt/qv_VtManager.h"
#include "engine/graphics/render/vt/qv_VtPageUse.h"
#include "game/core/CConfig.h"
#include "game/view/env/CVTEnvironmentSetup.h"
#include "support/system/log_capture.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/child_process.h"

namespace {

// How a test fills the capture it took: the manager, the capture's index and the pages it must stream.
using FillCapture = std::function<std::vector<std::uint32_t>(QV::CVtManager& manager, std::uint32_t index)>;

// The sample level set up, one capture filled, and the frames and agent passes run until every page the
// fill names is mapped (or 30 seconds passed); the level's end logs what it streamed.
void StreamSampleLevel(const FillCapture& fill) {
    qv_test::RunInChild([&] {
        qv_test::KeepLogInThisFolder();
        ASSERT_EQ(chdir(QV_SAMPLE_DATA_DIR), 0);
        qv_File_Init();
        qv_Content_Init(1);
        qv_Content_SetEnabled(true);
        qv_Renderer_InstallMaker();
        {
            qv_image_test::HeadlessGraphics graphics;
            QV::Graphics::CommandProcessor processor(graphics.Context());
            qv_GetRenderer()->SetCommandProcessor(&processor);
            qv_Vt_CreateManager();
            QV::CVtManager* manager = qv_Vt_GetManager();
            qv_test::LogCapture log;
            std::size_t expected = 0;
            CConfig config;
            config.WriteBool("debugging.vt.enabled", true);
            {
                CVTEnvironmentSetup setup;
                setup.SetupOnce("sample", &config);
                ASSERT_TRUE(setup.IsActive());
                ASSERT_TRUE(manager->IsEnabled()) << qv_test::LogCapture::Lines();
                EXPECT_EQ(qv_test::LogCapture::Count("wrong format"), 0) << qv_test::LogCapture::Lines();
                EXPECT_EQ(manager->GetPagesWide(), 4u);
                EXPECT_EQ(manager->GetPageSize(), 28u);
                ASSERT_NE(manager->GetPageTable(), nullptr);
                EXPECT_EQ(manager->GetPageTable()->GetDefaultEntry(), 2u << 24) << "112 texels fit one page after two halvings";
                // Slot 0 of the diffuse texture holds the global page.
                const std::vector<std::uint8_t> diffuse = qv_image_test::ReadBack(manager->GetPhysicalTextures()[0]->texture);
                EXPECT_TRUE(std::any_of(diffuse.begin(), diffuse.begin() + 64, [](std::uint8_t b) { return b != 0; }));

                // The capture filled now is read back four frames later.
                const std::vector<std::uint32_t> pages = fill(*manager, manager->AcquireAnalysisSlot(false));
                ASSERT_FALSE(pages.empty());
                expected = pages.size();
                for (int frame = 0; frame < QV::VtFeedbackSource::kSlots; ++frame) manager->FrameUpdate();
                manager->AgentPass();
                EXPECT_GE(manager->GetPendingPageCount(), pages.size())
                    << "retries " << manager->GetRetryCount() << " selected " << manager->GetSelected().size() << " histogram "
                    << manager->GetHistogram()->GetLength() << " pending ids " << manager->GetPendingIds().size();
                const auto mapped = [&] {
                    return std::all_of(pages.begin(), pages.end(), [&](std::uint32_t page) { return manager->GetPageTable()->IsMapped(page); });
                };
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!mapped() && std::chrono::steady_clock::now() < deadline) {
                    manager->AgentPass();
                    manager->FrameUpdate();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                for (const std::uint32_t page : pages) {
                    EXPECT_TRUE(manager->GetPageTable()->IsMapped(page)) << std::hex << page;
                    EXPECT_TRUE(manager->GetPageCache()->IsResident(page)) << std::hex << page;
                }
                EXPECT_EQ(manager->GetLevelCounts().pagesUploaded, pages.size());
                EXPECT_EQ(qv_test::LogCapture::Count("damaged"), 0) << qv_test::LogCapture::Lines();
                EXPECT_TRUE(manager->GetFailedIds().empty()) << qv_test::LogCapture::Lines();
            }
            // The level's end says what it streamed.
            const std::string streamed = "VT: the level streamed " + std::to_string(expected) + " pages";
            EXPECT_EQ(qv_test::LogCapture::Count(streamed.c_str()), 1) << qv_test::LogCapture::Lines();
            qv_Vt_DestroyManager();
            qv_GetRenderer()->SetCommandProcessor(nullptr);
        }
        qv_GraphicSystem_SetRendererMaker(nullptr);
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    });
}

TEST(VtSampleLevel, TheSampleLevelsPagesStreamIntoThePageCache) {
    // Feedback asking for two level-1 pages, as a capture read back from the device gives it.
    StreamSampleLevel([](QV::CVtManager& manager, std::uint32_t index) {
        const std::vector<std::uint32_t> pages = {QV::qv_Vt_PageId(0, 0, 1), QV::qv_Vt_PageId(1, 1, 1)};
        QV::VtFeedbackSource* analysis = manager.GetAnalysis();
        std::vector<std::uint32_t> texels(analysis->GetWidth() * analysis->GetHeight(), 0xFFFFFFFFu);
        for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = QV::qv_Vt_PackEntry(pages[i * 2 / texels.size()]);
        analysis->GetCapture(index)->readback->CopyFrom(reinterpret_cast<const std::uint8_t*>(texels.data()),
                                                         analysis->GetWidth() * 4, analysis->GetHeight());
        return pages;
    });
}

TEST(VtSampleLevel, TheRoadsPageUseStreamsItsPagesIntoTheTilePool) {
    // The road as the sample level's material names it, drawn over the whole view: its page use names
    // its level-0 pages, which the feedback floor asks for as the road's two level-1 pages.
    StreamSampleLevel([](QV::CVtManager& manager, std::uint32_t index) -> std::vector<std::uint32_t> {
        QV::VtTextureRecord road;
        EXPECT_TRUE(manager.FindTexture("Data_Core\\Content\\TEXTURES\\sample_road", &road));
        EXPECT_FALSE(manager.FindTexture("TEXTURES\\sample_checker", nullptr)) << "not a texture of the virtual texture";
        QV::VtFeedbackSource* analysis = manager.GetAnalysis();
        QV::VtPageUseRaster raster(analysis->GetWidth(), analysis->GetHeight(), 1280, 720, manager.GetPageSize(),
                                   manager.GetLevelCount(), 0.1f);
        QV::VtPageUseVertex corners[4];
        const float at[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
        for (int i = 0; i < 4; ++i) {
            corners[i].clip[0] = at[i][0];
            corners[i].clip[1] = at[i][1];
            corners[i].u = at[i][2];
            corners[i].v = at[i][3];
        }
        const QV::VtPageUseVertex first[3] = {corners[0], corners[1], corners[2]};
        const QV::VtPageUseVertex second[3] = {corners[2], corners[1], corners[3]};
        raster.Draw(first, road);
        raster.Draw(second, road);
        if (!manager.WritePageUse(index, raster)) return {};
        EXPECT_EQ(manager.GetLevelCounts().pageUseCaptures, 1u);
        return {QV::qv_Vt_PageId(0, 0, 1), QV::qv_Vt_PageId(0, 1, 1)};
    });
}

}  // namespace
