// The sample level's virtual texture end to end: the race's set-up mounts "ZAD_VT\sample" from the sample
// folder, the manager sets up from its global pages (layout read, global pages copied into slot 0, page
// table at the global page), and feedback naming pages makes the agent load the page files by content key
// and the next frame upload and map them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/vt/qv_VtManager.h"
#include "game/core/CConfig.h"
#include "game/view/env/CVTEnvironmentSetup.h"
#include "support/system/log_capture.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/child_process.h"

namespace {

TEST(VtSampleLevel, TheSampleLevelsPagesStreamIntoThePageCache) {
    qv_test::RunInChild([] {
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

                // Feedback asking for two level-1 pages, read back four frames later.
                const std::uint32_t pages[2] = {QV::qv_Vt_PageId(0, 0, 1), QV::qv_Vt_PageId(1, 1, 1)};
                const std::uint32_t index = manager->AcquireAnalysisSlot(false);
                QV::VtFeedbackSource* analysis = manager->GetAnalysis();
                std::vector<std::uint32_t> texels(analysis->GetWidth() * analysis->GetHeight(), 0xFFFFFFFFu);
                for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = QV::qv_Vt_PackEntry(pages[i * 2 / texels.size()]);
                analysis->GetCapture(index)->readback->CopyFrom(reinterpret_cast<const std::uint8_t*>(texels.data()),
                                                                 analysis->GetWidth() * 4, analysis->GetHeight());
                for (int frame = 0; frame < QV::VtFeedbackSource::kSlots; ++frame) manager->FrameUpdate();
                manager->AgentPass();
                EXPECT_GE(manager->GetPendingPageCount(), 2u)
                    << "retries " << manager->GetRetryCount() << " selected " << manager->GetSelected().size() << " histogram "
                    << manager->GetHistogram()->GetLength() << " pending ids " << manager->GetPendingIds().size();
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!manager->GetPageTable()->IsMapped(pages[1]) && std::chrono::steady_clock::now() < deadline) {
                    manager->AgentPass();
                    manager->FrameUpdate();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                EXPECT_TRUE(manager->GetPageTable()->IsMapped(pages[0]));
                EXPECT_TRUE(manager->GetPageTable()->IsMapped(pages[1]));
                EXPECT_TRUE(manager->GetPageCache()->IsResident(pages[1]));
                EXPECT_EQ(qv_test::LogCapture::Count("damaged"), 0) << qv_test::LogCapture::Lines();
                EXPECT_TRUE(manager->GetFailedIds().empty()) << qv_test::LogCapture::Lines();
            }
            qv_Vt_DestroyManager();
            qv_GetRenderer()->SetCommandProcessor(nullptr);
        }
        qv_GraphicSystem_SetRendererMaker(nullptr);
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    });
}

}  // namespace
