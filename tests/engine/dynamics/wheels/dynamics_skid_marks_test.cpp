// The skid-marks module on a car whose wheels the tests set by hand (slip, load, ground) while the body
// drives 1 m forward per frame: when marks start, go on and end, which surfaces and tracks take them, the
// fade-in of a new mark, and the commands that clear them. The ring of points itself is tested on the
// marks object alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dynamics_TestSupport.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/wheels/qv_DynSkidMarks.h"
#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/effects/qv_SkidMarks.h"
#include "support/child_process.h"

namespace dynamics_skid_marks_test {

constexpr qvBox kCarBox{{-0.8f, 0.2f, -2.1f}, {0.8f, 1.2f, 2.1f}};

std::uint32_t Alpha(std::uint32_t colour) { return colour >> 24; }

class SkidMarksTest : public qv_dynamics_test::DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        QV::Lump* lump = ModelLump(kCarBox);
        rigs.push_back(std::make_unique<qvDynRig>());
        rigs.back()->SetUp(lump, nullptr);
        vehicle = qv_DynVehicle_Create(lump);
        ground = new QV::Lump("ground");
        lumps.push_back(ground);
        for (qvDynVehicleWheel& wheel : vehicle->wheels) {
            wheel.load = 2000.0f;
            wheel.contact.object = ground;
            wheel.contact.normal = {0.0f, 1.0f, 0.0f};
            wheel.contact.point = {0.0f, 0.0f, 0.0f};
            wheel.width[0] = 0.25f;
            wheel.longSlip = 0.0f;
        }
        vehicle->body->velocity = {0.0f, 0.0f, 10.0f};
        vehicle->body->omega = {0.0f, 0.0f, 0.0f};
    }
    void TearDown() override {
        module.reset();
        qv_DynVehicle_Destroy(vehicle);
        DynamicsTest::TearDown();
    }

    void MakeModule(const std::string& definition) {
        module = std::make_unique<qvDynSkidMarks>();
        qvDynRigAttachmentArgs args{definition.c_str(), nullptr};
        ASSERT_EQ(module->Initialise(&args), 0);
        module->Attach(vehicle, rigs.back().get());
    }
    void SetSlip(float slip) {
        for (qvDynVehicleWheel& wheel : vehicle->wheels) wheel.longSlip = slip;
    }
    // One frame: the body 1 m further on, then the module's update.
    void Frame() {
        vehicle->body->worldMatrix.m[3][2] += 1.0f;
        module->Update(vehicle, rigs.back().get());
    }
    const qvSkidTrack& Track(int wheel) { return module->GetMarks()->GetTrack(wheel); }
    bool Laying(int wheel) { return (Track(wheel).flags & kQvSkidTrackLaying) != 0; }

    qvDynVehicle* vehicle = nullptr;
    QV::Lump* ground = nullptr;
    std::unique_ptr<qvDynSkidMarks> module;
};

TEST_F(SkidMarksTest, TheModuleHangsItsWorldAbsoluteLumpUnderTheCar) {
    MakeModule("image skid.png\nonly_trails 1\n");
    ASSERT_NE(module->GetLump(), nullptr);
    EXPECT_STREQ(module->GetLump()->name, "Skids");
    EXPECT_EQ(module->GetLump()->parent, vehicle->lump);
    EXPECT_NE(module->GetLump()->flags & QV::Lump::WORLD_ABSOLUTE, 0u);
    EXPECT_EQ(module->GetLump()->object, module->GetMarks());
    EXPECT_EQ(module->GetImageName(), "skid.png");
    EXPECT_NE(module->GetMarks()->flags & kQvSkidMarksOnlyTrails, 0u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Track(i).colour, kQvSkidDefaultColour);
}

// The "image" names the mark texture: loaded by name, it becomes the marks' material's texture.
TEST(SkidMarksImage, TheNamedImageIsLoadedIntoTheMarksMaterial) {
    QV_RUN_IN_CHILD({
        qv_File_Init();
        qv_ImageMaps_Open();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_GraphicsData_Startup();
        QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
        QV_CHILD_CHECK(qv_Content_AddLooseFolder(QV_SAMPLE_DATA_DIR "/DATA", "", true, 1) == 0);
        qvDynSkidMarks module;
        const char* definition = "image TEXTURES\\sample_checker\n";
        qvDynRigAttachmentArgs args{definition, nullptr};
        QV_CHILD_CHECK(module.Initialise(&args) == 0);
        QV::Material* material = module.GetMarks()->GetMaterial();
        QV_CHILD_CHECK(material && material->GetName() == "Skid material");
        auto* image = static_cast<qvImage*>(material->GetTexture(QV::Graphics::kQvTexId_DiffuseColour));
        QV_CHILD_CHECK(image != nullptr) << "the named image did not reach the material";
        QV_CHILD_CHECK(image->width == 64) << image->width;
    });
}

// A mark starts above the slip threshold, goes on above half of it, and in any case until it holds ten
// points; then it ends and its last point fades to nothing.
TEST_F(SkidMarksTest, AMarkStartsAboveTheThresholdAndGoesOnAboveHalfOfIt) {
    MakeModule("");
    struct Step {
        float slip;
        int frames;
        bool laying;
        int points;
    };
    const Step steps[] = {
        {0.5f, 2, false, 0},   // at the threshold: nothing yet
        {-0.51f, 1, true, 1},  // the magnitude counts
        {0.26f, 12, true, 13}, // above half the threshold it goes on past ten points
        {0.0f, 1, false, 13},  // then it ends as soon as the wheel grips
        {0.3f, 3, false, 13},  // and below the threshold nothing starts again
        {0.6f, 1, true, 14},
        {0.1f, 9, true, 23},   // a young mark lays its first ten points whatever the slip
        {0.1f, 1, false, 23},
    };
    for (const Step& step : steps) {
        SetSlip(step.slip);
        for (int f = 0; f < step.frames; ++f) Frame();
        for (int wheel = 0; wheel < 4; ++wheel) {
            EXPECT_EQ(Laying(wheel), step.laying) << "slip " << step.slip << " wheel " << wheel;
            EXPECT_EQ(Track(wheel).Count(), step.points) << "slip " << step.slip << " wheel " << wheel;
        }
        EXPECT_EQ((module->GetMarks()->flags & kQvSkidMarksLaying) != 0, step.laying) << step.slip;
    }
    const qvSkidTrack& track = Track(0);
    EXPECT_EQ(Alpha(track.points[static_cast<std::size_t>(track.last)].colour), 0u);
    EXPECT_EQ(track.intensity, 0.0f);
}

TEST_F(SkidMarksTest, SurfacesBodiesAndDisabledTracksTakeNoMarks) {
    MakeModule("");
    auto* noMarks = new QV::Material("nomarks");
    noMarks->mFlags |= QV::kMaterialFlag_Unpickable;
    vehicle->wheels[0].contact.faceMaterial = noMarks;  // a surface that takes no marks
    vehicle->wheels[1].load = 0.0f;                      // in the air
    vehicle->wheels[2].contact.object = nullptr;         // touching nothing
    module->SetWheelDisabled(3, true);
    SetSlip(0.9f);
    for (int f = 0; f < 3; ++f) Frame();
    for (int wheel = 0; wheel < 4; ++wheel) EXPECT_EQ(Track(wheel).Count(), 0) << wheel;
    // Enabled again, the fourth wheel marks.
    module->SetWheelDisabled(3, false);
    Frame();
    EXPECT_EQ(Track(3).Count(), 1);
    vehicle->wheels[0].contact.faceMaterial = nullptr;
    noMarks->Release();
}

TEST_F(SkidMarksTest, WithOnlyTrailsOnlyAlwaysLayTracksMark) {
    MakeModule("only_trails true\n");
    module->SetWheelColour(2, 0xFF402010u, true);
    SetSlip(0.9f);
    for (int f = 0; f < 3; ++f) Frame();
    EXPECT_EQ(Track(0).Count(), 0);
    EXPECT_EQ(Track(1).Count(), 0);
    EXPECT_EQ(Track(3).Count(), 0);
    EXPECT_EQ(Track(2).Count(), 3);
    // Trails have no fade-in; they take the track's colour as it is, slip or not.
    SetSlip(0.0f);
    Frame();
    EXPECT_EQ(Track(2).Count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Track(2).points[static_cast<std::size_t>(i)].colour, 0xFF402010u) << i;
}

TEST_F(SkidMarksTest, ANewMarkFadesInOverItsFirstPoints) {
    MakeModule("");
    module->SetWheelColour(0, 0x90FFFFFFu, false);  // alpha 144: 16 per ninth
    SetSlip(0.9f);
    for (int f = 0; f < 12; ++f) Frame();
    const qvSkidTrack& track = Track(0);
    ASSERT_EQ(track.Count(), 12);
    const std::uint32_t expected[12] = {144, 16, 32, 48, 64, 80, 96, 112, 128, 144, 144, 144};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(Alpha(track.points[static_cast<std::size_t>(i)].colour), expected[i]) << "point " << i + 1;
        EXPECT_EQ(track.points[static_cast<std::size_t>(i)].colour & 0xFFFFFFu, 0xFFFFFFu);
    }
    // The mark is as wide as the tyre, across the direction of travel, just above the ground.
    const qvSkidMarkPoint& p = track.points[1];
    EXPECT_NEAR(p.left.x - p.right.x, 0.25f, 1e-5f);
    EXPECT_NEAR(p.left.y, 0.01f, 1e-5f);
}

TEST_F(SkidMarksTest, CommandsClearEveryTrack) {
    for (const char* command : {"RESET_SKIDS", "reset_skids", "cleanupeverytime"}) {
        MakeModule("");
        SetSlip(0.9f);
        for (int f = 0; f < 4; ++f) Frame();
        module->HandleCommand("SOMETHING_ELSE");
        EXPECT_EQ(Track(1).Count(), 4) << command;
        module->HandleCommand(command);
        for (int wheel = 0; wheel < 4; ++wheel) {
            EXPECT_TRUE(Track(wheel).IsEmpty()) << command << " " << wheel;
        }
        // The reset also ends the open marks; the clean-up leaves them open, and they go on from a new
        // first point.
        const bool reset = std::string(command) != "cleanupeverytime";
        EXPECT_EQ(Laying(0), !reset) << command;
        Frame();
        EXPECT_EQ(Track(0).Count(), 1) << command;
        EXPECT_EQ(Track(0).points[static_cast<std::size_t>(Track(0).last)].state, kQvSkidPointStart) << command;
    }
}

}  // namespace dynamics_skid_marks_test
