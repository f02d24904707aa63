// The sample's menu animation: the checked-in file is what the generator makes, and a player builds and
// plays it as the front end's buttons do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/ui/parts/qv_ZorvMIPGraphic.h"
#include "engine/ui/parts/qv_ZorvMIPZorvAnimationPlayer.h"
#include "engine/ui/qv_IContentEventHandler.h"
#include "engine/ui/qv_ZorvAnimationData.h"
#include "engine/ui/qv_ZorvFrameInfo.h"
#include "tests/engine/files/files_test_support.h"
#include "tools/datagen/qv_MenuAnimWriter.h"

namespace {

const std::string kAnimationFile = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content/UI/Animations/button_glow.bin";

class Stops : public IContentEventHandler {
public:
    void OnContentEvent(CZorvMenuItemPart*, const char* name, const char* detail) override {
        if (std::string(name) == "animation_stop") stopped.push_back(detail);
    }
    std::vector<std::string> stopped;
};

TEST(SampleAnimation, TheCheckedInFileIsWhatTheGeneratorMakes) {
    const std::vector<std::uint8_t> made = qv_Datagen_SampleMenuAnimation();
    EXPECT_EQ(std::string(made.begin(), made.end()), qv_files_test::ReadBytes(kAnimationFile)) << "run: datagen data/sample";
}

TEST(SampleAnimation, AButtonsGlowBuildsAndPlaysBothSections) {
    qv_File_Init();
    qv_ZorvAnimData_Acquire();
    {
        CZorvMenuItemPart root;
        auto* player = new CZorvMIPZorvAnimationPlayer;
        root.AddSubPart(player);
        ASSERT_TRUE(player->LoadAnimation(kAnimationFile.c_str()));
        EXPECT_FLOAT_EQ(player->GetAuthoredWidth(), 240.0f);
        EXPECT_FLOAT_EQ(player->GetAuthoredHeight(), 48.0f);
        auto* glow = dynamic_cast<CZorvMIPGraphic*>(player->FindPartById(1));
        ASSERT_NE(glow, nullptr);
        EXPECT_FLOAT_EQ(glow->GetAlpha(), 0.0f);
        std::vector<CZorvMenuItemPart*> named;
        player->FindPartsByName("glow", false, named);
        EXPECT_EQ(named, std::vector<CZorvMenuItemPart*>{glow});
        Stops stops;
        for (const char* section : {"default", "select"}) {
            ASSERT_TRUE(player->PlaySection(section, 0)) << section;
            for (int frame = 0; frame < 100 && stops.stopped.empty(); ++frame) {
                CZorvFrameInfo info;
                info.elapsedMs = 20;
                root.UpdateTree(info);
                root.DispatchEventsTree(&stops, true);
            }
            EXPECT_EQ(stops.stopped, std::vector<std::string>{section});
            EXPECT_FLOAT_EQ(glow->GetAlpha(), 0.0f) << "faded out again";
            stops.stopped.clear();
        }
    }
    qv_ZorvAnimData_Release();
}

}  // namespace
