// The sample's menu animation: the checked-in file is what the generator makes, and a player builds and
// plays it as the front end's buttons do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/ui/parts/qv_ZorvMIPGraphic.h"
#include "engine/ui/parts/qv_ZorvMIPZorvAnimationPlayer.h"
#include "engine/ui/services/qv_IContentEventHandler.h"
#include "engine/ui/services/qv_ZorvAnimationData.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "tests/engine/files/files_test_support.h"
#include "tools/datagen/qv_MenuAnimWriter.h"

namespace {

// QV_SAMPLE_DATA_DIR has to be defined as a string by the build. The path names the file on disk
// directly, so the tests that use it don't need the content system.
const std::string kAnimationFile = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content/UI/Animations/button_glow.bin";

class Stops : public IContentEventHandler {
public:
    // Only stop events are kept. Their detail is the name of the section that ended, which lets
    // the playing test tell one section's end from another's.
    void OnContentEvent(CZorvMenuItemPart*, const char* name, const char* detail) override {
        if (std::string(name) == "animation_stop") stopped.push_back(detail);
    }
    std::vector<std::string> stopped;
};

TEST(SampleAnimation, TheCheckedInFileIsWhatTheGeneratorMakes) {
    const std::vector<std::uint8_t> made = qv_Datagen_SampleMenuAnimation();
    // Both sides are compared as byte strings with their lengths, so zero bytes don't cut the
    // comparison short and a single differing byte fails it.
    EXPECT_EQ(std::string(made.begin(), made.end()), qv_files_test::ReadBytes(kAnimationFile)) << "run: datagen data/sample";
}

TEST(SampleAnimation, AButtonsGlowBuildsAndPlaysBothSections) {
    qv_File_Init();
    qv_ZorvAnimData_Acquire();
    {
        // The inner block destroys the root and the player below it before the animation data is
        // released, so no part outlives the data it was built from.
        CZorvMenuItemPart root;
        auto* player = new CZorvMIPZorvAnimationPlayer;
        root.AddSubPart(player);
        ASSERT_TRUE(player->LoadAnimation(kAnimationFile.c_str()));
        EXPECT_FLOAT_EQ(player->GetAuthoredWidth(), 240.0f);
        EXPECT_FLOAT_EQ(player->GetAuthoredHeight(), 48.0f);
        // The cast gives null both when no part has id 1 and when that part is not a graphic. The
        // ASSERT then stops the test before glow is used.
        auto* glow = dynamic_cast<CZorvMIPGraphic*>(player->FindPartById(1));
        ASSERT_NE(glow, nullptr);
        EXPECT_FLOAT_EQ(glow->GetAlpha(), 0.0f);
        std::vector<CZorvMenuItemPart*> named;
        player->FindPartsByName("glow", false, named);
        EXPECT_EQ(named, std::vector<CZorvMenuItemPart*>{glow});
        Stops stops;
        for (const char* section : {"default", "select"}) {
            ASSERT_TRUE(player->PlaySection(section, 0)) << section;
            // At 20 ms a frame this allows two seconds of play. The loop ends at the first stop
            // event, and a section that never stops fails the comparison below instead of hanging.
            for (int frame = 0; frame < 100 && stops.stopped.empty(); ++frame) {
                CZorvFrameInfo info;
                info.elapsedMs = 20;
                root.UpdateTree(info);
                // The handler hears of the stop only through this call, so it follows the update
                // in every frame.
                root.DispatchEventsTree(&stops, true);
            }
            EXPECT_EQ(stops.stopped, std::vector<std::string>{section});
            EXPECT_FLOAT_EQ(glow->GetAlpha(), 0.0f) << "faded out again";
            // Without this the next section's loop would find the list filled and play no frame at
            // all.
            stops.stopped.clear();
        }
    }
    qv_ZorvAnimData_Release();
}

// By its name, as the buttons load it: through the animation files' folder macro of the content system.
TEST(SampleAnimation, LoadsByNameThroughTheContentSystem) {
    qv_File_Init();
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    const std::string root = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content";
    ASSERT_EQ(qv_Content_AddLooseFolder(root.c_str(), "", true, 1), 0);
    // This ties the animations' folder macro to a folder below the loose root, so the bare name in
    // the next call can be resolved to a file.
    qv_Content_AddSectionEntry(CZorvAnimationData::kFolder, "UI\\Animations", "Animations");
    qv_ZorvAnimData_Acquire();
    CZorvAnimationData* data = qv_ZorvAnimData_AcquireFile(kQvSampleMenuAnimationName);
    EXPECT_NE(data, nullptr);
    // The EXPECT above doesn't end the test, so the pointer is checked again. The acquired file is
    // handed back before the whole animation store is released.
    if (data) {
        EXPECT_EQ(data->StringCount(), 2u);
        qv_ZorvAnimData_ReleaseFile(data);
    }
    EXPECT_EQ(qv_ZorvAnimData_AcquireFile("no_such_animation"), nullptr);
    qv_ZorvAnimData_Release();
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
}

}  // namespace
