// Wheels: graphical wheels, skid marks and noise, the tyre graph of a rig, the attachment, drive and recording.
#include "dynamics_TestSupport.h"
#include "dynamics_WheelsSupport.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/rig/qv_DynRigPasses.h"
#include "engine/dynamics/rig/qv_TestCar.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/dynamics/vehicle/qv_DynRecordedVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/wheels/qv_DynGraphicalWheels.h"
#include "engine/dynamics/wheels/qv_DynSkidMarks.h"
#include "engine/dynamics/wheels/qv_DynSkidNoise.h"
#include "engine/dynamics/wheels/qv_DynWheelsModule.h"
#include "engine/dynamics/wheels/qv_TyreGraphRig.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/effects/qv_SkidMarks.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/scenes/physics_Scenes.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "support/child_process.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The stock wheel posers on a small car: a body lump with two hubs carrying the front wheels and two rear
// wheels straight under the body. They roll and steer the wheels from the rig's controls, move hubs and
// rear wheels with the suspension offsets (up to their travel limits), never pose a wheel that carries a
// body of its own, and record the wheels' placements so that they read back.
namespace dynamics_graphical_wheels_test {

constexpr qvBox kCarBox{{-0.8f, 0.2f, -2.1f}, {0.8f, 1.2f, 2.1f}};
constexpr float kHubY = 0.4f;
constexpr float kRearY = 0.35f;
constexpr const char* kNames = "wheel_names wheel_fl, wheel_fr, wheel_rl, wheel_rr\n";

qvM34 Translation(float x, float y, float z) { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}}}; }

QV::Lump* Child(QV::Lump* parent, const char* name, const qvM34& matrix) {
    auto* lump = new QV::Lump(name);
    lump->SetMatrix(matrix);
    parent->AppendChild(lump);
    return lump;
}

class GraphicalWheelsTest : public qv_dynamics_test::DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        // Dynamics start-up registers the two posers; these tests run without it.
        qv_DynGraphicalWheels_Register();
        body = ModelLump(kCarBox);
        hubFL = Child(body, "hub_fl", Translation(-0.8f, kHubY, 1.5f));
        hubFR = Child(body, "hub_fr", Translation(0.8f, kHubY, 1.5f));
        wheels = {Child(hubFL, "wheel_fl", Translation(-0.1f, 0.0f, 0.0f)),
                  Child(hubFR, "wheel_fr", Translation(0.1f, 0.0f, 0.0f)),
                  Child(body, "wheel_rl", Translation(-0.8f, kRearY, -1.5f)),
                  Child(body, "wheel_rr", Translation(0.8f, kRearY, -1.5f))};
        rigs.push_back(std::make_unique<qvDynRig>());
        rig = rigs.back().get();
        rig->SetUp(body, nullptr);
    }

    void TearDown() override {
        DynamicsTest::TearDown();
        QV::ClassFactory::Unregister("SimpleGraphicsWheels");
        QV::ClassFactory::Unregister("GraphicsWheelsWithHubs");
    }

    // A poser of the registered class, made from the definition and added to the rig (which binds it).
    template <class T>
    T* MakePoser(const char* className, const std::string& definition) {
        qvDynRigAttachmentArgs args{definition.c_str(), nullptr};
        qvDynRigAttachment* made = rig->CreateAttachment(className, &args);
        auto* poser = dynamic_cast<T*>(made);
        EXPECT_NE(poser, nullptr) << className;
        return poser;
    }
    void Set(const char* control, float value) { rig->GetControl(control)->SetFloat(value); }

    QV::Lump* body = nullptr;
    QV::Lump* hubFL = nullptr;
    QV::Lump* hubFR = nullptr;
    std::array<QV::Lump*, 4> wheels{};
    qvDynRig* rig = nullptr;
};

void ExpectRow(const qvM34& m, int row, float x, float y, float z) {
    EXPECT_NEAR(m.m[row][0], x, 1e-5f) << "row " << row;
    EXPECT_NEAR(m.m[row][1], y, 1e-5f) << "row " << row;
    EXPECT_NEAR(m.m[row][2], z, 1e-5f) << "row " << row;
}

TEST_F(GraphicalWheelsTest, BindingFindsTheWheelsByNameAndReadsTheLimits) {
    auto* poser = MakePoser<qvDynSimpleGraphicalWheels>(
        "SimpleGraphicsWheels", std::string(kNames) + "graphical_wheel_limits 0.1,0.2,0.3,0.4\n");
    ASSERT_NE(poser, nullptr);
    const float limits[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(poser->GetWheel(i), wheels[static_cast<std::size_t>(i)]) << i;
        EXPECT_FLOAT_EQ(poser->GetTravelLimit(i), limits[i]) << i;
    }
    // The simple poser rests each wheel at its own height; the hub poser rests the front ones at the hubs'.
    EXPECT_FLOAT_EQ(poser->GetRestHeight(0), 0.0f);
    EXPECT_FLOAT_EQ(poser->GetRestHeight(2), kRearY);
    for (const char* control : {"WHEEL_OFFSET_RR", "WHEEL_ROTATION_FL", "STEER_ANGLE"})
        EXPECT_NE(rig->FindControl(control), nullptr) << control;
    auto* hubs = MakePoser<qvDynGraphicalWheelsWithHubs>("GraphicsWheelsWithHubs", kNames);
    ASSERT_NE(hubs, nullptr);
    EXPECT_FLOAT_EQ(hubs->GetRestHeight(0), kHubY);
    EXPECT_FLOAT_EQ(hubs->GetRestHeight(1), kHubY);
    EXPECT_FLOAT_EQ(hubs->GetRestHeight(3), kRearY);
}

TEST_F(GraphicalWheelsTest, LimitsOfAnotherFormKeepTheWheelsUnlimited) {
    for (const char* value : {"0.1,0.2,0.3", "0.1 0.2 0.3 0.4", "fast", ""}) {
        auto* poser = MakePoser<qvDynSimpleGraphicalWheels>(
            "SimpleGraphicsWheels", std::string(kNames) + "graphical_wheel_limits " + value + "\n");
        ASSERT_NE(poser, nullptr);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(poser->GetTravelLimit(i), kQvGraphicalWheelNoLimit) << value;
        EXPECT_EQ(poser->GetWheel(3), wheels[3]) << value;
    }
}

TEST_F(GraphicalWheelsTest, RollingAndSteeringTurnTheWheels) {
    auto* poser = MakePoser<qvDynSimpleGraphicalWheels>("SimpleGraphicsWheels", kNames);
    ASSERT_NE(poser, nullptr);
    Set("WHEEL_ROTATION_RL", 90.0f);
    Set("WHEEL_ROTATION_FL", 90.0f);
    Set("STEER_ANGLE", 0.0f);
    poser->Prerender();
    const qvM34& rear = wheels[2]->localMatrix;
    ExpectRow(rear, 0, 1, 0, 0);
    ExpectRow(rear, 1, 0, 0, 1);
    ExpectRow(rear, 2, 0, -1, 0);
    ExpectRow(rear, 3, -0.8f, kRearY, -1.5f);  // the translation stays
    ExpectRow(wheels[0]->localMatrix, 1, 0, 0, 1);

    // Steering turns the front wheels about y after their roll; the rear ones only roll.
    Set("WHEEL_ROTATION_FL", 0.0f);
    Set("WHEEL_ROTATION_RL", 0.0f);
    Set("STEER_ANGLE", 90.0f);
    poser->Prerender();
    ExpectRow(wheels[0]->localMatrix, 0, 0, 0, -1);
    ExpectRow(wheels[0]->localMatrix, 2, 1, 0, 0);
    ExpectRow(wheels[2]->localMatrix, 0, 1, 0, 0);
}

TEST_F(GraphicalWheelsTest, HubsFollowTheSuspensionUpToTheTravelLimit) {
    auto* poser = MakePoser<qvDynGraphicalWheelsWithHubs>(
        "GraphicsWheelsWithHubs", std::string(kNames) + "graphical_wheel_limits 0.1,0.1,0.1,0.1\n");
    ASSERT_NE(poser, nullptr);
    struct Case {
        float offset;
        float expected;  // above the rest height
    };
    for (const Case& c : {Case{0.3f, 0.1f}, Case{-0.3f, -0.3f}, Case{0.05f, 0.05f}}) {
        Set("WHEEL_OFFSET_FL", c.offset);
        Set("WHEEL_OFFSET_RR", c.offset);
        rig->RunPrerender();  // the rig's pass poses the hubs
        EXPECT_NEAR(hubFL->localMatrix.m[3][1], kHubY + c.expected, 1e-6f) << c.offset;
        EXPECT_NEAR(wheels[3]->localMatrix.m[3][1], kRearY + c.expected, 1e-6f) << c.offset;
        // x and z stay; the wheel itself does not move within its hub.
        EXPECT_FLOAT_EQ(hubFL->localMatrix.m[3][0], -0.8f);
        EXPECT_FLOAT_EQ(hubFL->localMatrix.m[3][2], 1.5f);
        EXPECT_FLOAT_EQ(wheels[0]->localMatrix.m[3][1], 0.0f);
    }
    // The hubs carry the steering; the wheels only roll.
    Set("STEER_ANGLE", 90.0f);
    poser->PoseWithHubs();
    ExpectRow(hubFR->localMatrix, 0, 0, 0, -1);
    ExpectRow(hubFR->localMatrix, 2, 1, 0, 0);
    ExpectRow(wheels[1]->localMatrix, 0, 1, 0, 0);
}

TEST_F(GraphicalWheelsTest, AWheelWithItsOwnBodyIsNeverPosed) {
    auto* simple = MakePoser<qvDynSimpleGraphicalWheels>("SimpleGraphicsWheels", kNames);
    auto* hubs = MakePoser<qvDynGraphicalWheelsWithHubs>("GraphicsWheelsWithHubs", kNames);
    ASSERT_TRUE(simple && hubs);
    // The front-left wheel torn off: it is simulated now.
    qv_Lump_CreatePhysicsForShape(wheels[0], nullptr);
    ASSERT_NE(wheels[0]->physicsObject, nullptr);
    const qvM34 wheelBefore = wheels[0]->localMatrix;
    const qvM34 hubBefore = hubFL->localMatrix;
    Set("WHEEL_ROTATION_FL", 45.0f);
    Set("WHEEL_OFFSET_FL", 0.2f);
    Set("STEER_ANGLE", 30.0f);
    simple->Prerender();
    hubs->PoseWithHubs();
    EXPECT_EQ(std::memcmp(&wheels[0]->localMatrix, &wheelBefore, sizeof(qvM34)), 0);
    EXPECT_EQ(std::memcmp(&hubFL->localMatrix, &hubBefore, sizeof(qvM34)), 0);
    EXPECT_NE(hubFR->localMatrix.m[0][0], 1.0f);  // the other front wheel still steers
    qv_Lump_DestroyPhysics(wheels[0], true);
}

TEST_F(GraphicalWheelsTest, TheRecordOfAPosedCarReadsBack) {
    auto* poser = MakePoser<qvDynGraphicalWheelsWithHubs>("GraphicsWheelsWithHubs", kNames);
    ASSERT_NE(poser, nullptr);
    ASSERT_EQ(poser->GetRecordSize(), 64);
    Set("WHEEL_ROTATION_FL", 33.0f);
    Set("WHEEL_ROTATION_RR", 250.0f);
    Set("WHEEL_OFFSET_RL", -0.2f);
    poser->PoseWithHubs();
    wheels[1]->SetPosition({12.0f, -3.0f, 0.25f});  // beyond the recorded reach on x
    std::array<qvM34, 4> posed{};
    for (std::size_t i = 0; i < 4; ++i) posed[i] = wheels[i]->localMatrix;
    std::array<std::uint8_t, 64> record{};
    poser->WriteRecord(record.data());

    // x = 10 or more is the largest 21-bit value, and reads back as 10.
    const std::uint32_t word0 = QV::LittleEndian::ReadU32(record.data() + 16 + 8);
    EXPECT_EQ(word0 & 0x1FFFFFu, 2097150u);

    for (QV::Lump* wheel : wheels) wheel->SetMatrix(Translation(0, 0, 0));
    poser->ReadRecord(record.data());
    posed[1].m[3][0] = 10.0f;
    for (std::size_t i = 0; i < 4; ++i) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(wheels[i]->localMatrix.m[r][c], posed[i].m[r][c], 2e-4f) << i << " " << r << c;
        EXPECT_NE(wheels[i]->flags & QV::Lump::MATRIX_CHANGED, 0u) << i;
    }
}

TEST_F(GraphicalWheelsTest, AScriptNamesTheWheelsAndRefusesOverlongNames) {
    auto* poser = MakePoser<qvDynSimpleGraphicalWheels>("SimpleGraphicsWheels", "");
    ASSERT_NE(poser, nullptr);
    const std::string longName(300, 'w');
    const std::string text = "[wheel_names]\nwheel_fl\n" + longName +
                             "\nwheel_rl\nwheel_rr\n[graphical_wheel_limits]\n0.5\n0.6\n0.7\n0.8\n}\n";
    qvScript* script = qv_Scripting_FromString(text);
    ASSERT_NE(script, nullptr);
    poser->ReadFromScript(body, script);
    qv_Scripting_Close(script);
    EXPECT_EQ(poser->GetWheel(0), wheels[0]);
    EXPECT_EQ(poser->GetWheel(1), nullptr);  // refused: unposed
    EXPECT_EQ(poser->GetWheel(3), wheels[3]);
    EXPECT_FLOAT_EQ(poser->GetTravelLimit(0), 0.5f);
    EXPECT_FLOAT_EQ(poser->GetTravelLimit(3), 0.8f);
    // The refused wheel is left alone by posing.
    const qvM34 before = wheels[1]->localMatrix;
    Set("WHEEL_ROTATION_FR", 60.0f);
    poser->Prerender();
    EXPECT_EQ(std::memcmp(&wheels[1]->localMatrix, &before, sizeof(qvM34)), 0);

    // Without a script every wheel is unnamed.
    poser->ReadFromScript(body, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(poser->GetWheel(i), nullptr) << i;
}

TEST_F(GraphicalWheelsTest, WheelsWithoutABodyLumpAreFatal) {
    qvDynSimpleGraphicalWheels poser;
    QV_EXPECT_FATAL_ERROR(poser.SetWheels(nullptr, "a", "b", "c", "d"), "Can not initialize wheels without a lump");
}

// Vehicle set-ups name the posers and the skid noise by class: dynamics start-up registers them.
TEST(GraphicalWheelsByClassName, DynamicsStartUpRegistersThePosersAndTheSkidNoise) {
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        qvDynRigAttachment* simple = nullptr;
        qvDynRigAttachment* hubs = nullptr;
        qvIDynWheelsModule* noise = nullptr;
        QV_CHILD_CHECK(qv_ClassFactory_CreateAttachment(simple, "SimpleGraphicsWheels"));
        QV_CHILD_CHECK(qv_ClassFactory_CreateAttachment(hubs, "GraphicsWheelsWithHubs"));
        QV_CHILD_CHECK(qv_ClassFactory_CreateWheelsModule(noise, "SkidNoise", nullptr));
        QV_CHILD_CHECK(dynamic_cast<qvDynGraphicalWheelsWithHubs*>(simple) == nullptr);
        QV_CHILD_CHECK(dynamic_cast<qvDynSimpleGraphicalWheels*>(simple) != nullptr);
        QV_CHILD_CHECK(dynamic_cast<qvDynGraphicalWheelsWithHubs*>(hubs) != nullptr);
        QV_CHILD_CHECK(dynamic_cast<qvDynSkidNoise*>(noise) != nullptr);
        delete simple;
        delete hubs;
        delete noise;
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
    });
}

}  // namespace dynamics_graphical_wheels_test

// The skid-marks module on a car whose wheels the tests set by hand (slip, load, ground) while the body
// drives 1 m forward per frame: when marks start, go on and end, which surfaces and tracks take them, the
// fade-in of a new mark, and the commands that clear them. The ring of points itself is tested on the
// marks object alone.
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
            wheel.width[kQvWheelTyreWidth] = 0.1f;  // the marks never take the tyre's own width
            wheel.width[kQvWheelMarkWidth] = 0.25f;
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
        QV_CHILD_CHECK(qv_Content_AddLooseFolder(QV_SAMPLE_DATA_DIR "/Data_Core/Content", "", true, 1) == 0);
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
    // The mark is as wide as the wheel's mark width, across the direction of travel, just above the ground.
    const qvSkidMarkPoint& p = track.points[1];
    EXPECT_NEAR(p.left.x - p.right.x, 0.25f, 1e-5f);
    EXPECT_NEAR(p.left.y, 0.01f, 1e-5f);
}

// Each wheel's quads are as wide as its own mark width, whatever the speed of the slide.
TEST_F(SkidMarksTest, EachWheelsMarkIsAsWideAsItsMarkWidth) {
    MakeModule("");
    const float widths[4] = {0.25f, 0.6f, 0.05f, 1.2f};
    for (int i = 0; i < 4; ++i) vehicle->wheels[i].width[kQvWheelMarkWidth] = widths[i];
    SetSlip(0.9f);
    for (const float speed : {10.0f, 3.0f}) {
        vehicle->body->velocity = {0.0f, 0.0f, speed};
        for (int f = 0; f < 3; ++f) Frame();
        for (int i = 0; i < 4; ++i) {
            const qvSkidTrack& track = Track(i);
            ASSERT_GE(track.last, 0) << i;
            const qvSkidMarkPoint& p = track.points[static_cast<std::size_t>(track.last)];
            EXPECT_NEAR(qv_V3_Distance(p.left, p.right), widths[i], 1e-5f) << "wheel " << i << " at " << speed;
        }
    }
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

// The skid-noise module: the slide amount it measures from the tyre step's values, and its creation by
// class name with the sound names of its creation text.
namespace dynamics_skid_noise_test {

constexpr qvBox kCarBox{{-0.8f, 0.2f, -2.1f}, {0.8f, 1.2f, 2.1f}};

class SkidNoiseTest : public qv_dynamics_test::DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        QV::Lump* lump = ModelLump(kCarBox);
        rigs.push_back(std::make_unique<qvDynRig>());
        rigs.back()->SetUp(lump, nullptr);
        rigs.back()->SetMass(1000.0f);
        vehicle = qv_DynVehicle_Create(lump);
        for (qvDynVehicleWheel& wheel : vehicle->wheels) {
            wheel = qvDynVehicleWheel{};
            wheel.staticFraction = 0.25f;
        }
    }
    void TearDown() override {
        qv_DynVehicle_Destroy(vehicle);
        DynamicsTest::TearDown();
    }
    // The load that gives the wheel this share of its static weight.
    float Load(float ratio) const {
        return ratio * -qv_DynVehicle_GravityY(vehicle) * qv_DynVehicle_Mass(vehicle) * 0.25f;
    }

    qvDynVehicle* vehicle = nullptr;
};

TEST_F(SkidNoiseTest, TheSlideAmountWeighsHardSlidingByTheWheelsLoad) {
    ASSERT_FLOAT_EQ(qv_DynVehicle_Mass(vehicle), 1000.0f);
    // k = 3750: a tyre squeals past 5 k = 18750 (side force x side velocity + longitudinal force x slip
    // velocity / 2).
    struct Case {
        const char* what;
        float a, b, c, d;
        float ratio;
        float expected;
    };
    const Case cases[] = {
        {"still", 0, 0, 0, 0, 1.0f, 0.0f},
        {"sideways", 3000, -10, 0, 0, 0.5f, 0.6f * 0.5f},
        {"spinning", 0, 0, -6000, 10, 0.5f, 0.6f * 0.5f},
        {"both", 3000, 5, 3000, 5, 1.0f, (15000.0f + 7500.0f - 18750.0f) / 18750.0f},
        {"quiet", 1500, 10, 0, 0, 1.0f, 0.0f},
        {"light", 3000, 10, 0, 0, 0.2f, 0.0f},
        {"just on", 3000, 10, 0, 0, 0.21f, 0.21f * 0.6f},
    };
    for (const Case& c : cases) {
        qvDynVehicleWheel& w = vehicle->wheels[2];
        w.sideForce = c.a;
        w.sideVelocity = c.b;
        w.longForce = c.c;
        w.slipVelocity = c.d;
        w.load = Load(c.ratio);
        EXPECT_NEAR(qv_DynSkidNoise_SlideAmount(vehicle), c.expected, 1e-4f) << c.what;
    }
    // The wheels add up.
    vehicle->wheels[0] = vehicle->wheels[2];
    EXPECT_NEAR(qv_DynSkidNoise_SlideAmount(vehicle), 2.0f * 0.21f * 0.6f, 1e-4f);
    EXPECT_EQ(qv_DynSkidNoise_SlideAmount(nullptr), 0.0f);
}

TEST_F(SkidNoiseTest, ItIsMadeByClassNameWithItsSoundNames) {
    qv_DynSkidNoise_Register();
    const std::string text = "sounds skid_a, skid_b\tskid_c\n";
    qvDynRigAttachmentArgs args{text.c_str(), nullptr};
    qvIDynWheelsModule* module = nullptr;
    ASSERT_TRUE(qv_ClassFactory_CreateWheelsModule(module, "SkidNoise", &args));
    auto* noise = dynamic_cast<qvDynSkidNoise*>(module);
    ASSERT_NE(noise, nullptr);
    EXPECT_EQ(noise->GetSoundNames(), (std::vector<std::string>{"skid_a", "skid_b", "skid_c"}));
    EXPECT_EQ(noise->GetCurrentSound(), 0);
    noise->Update(vehicle, rigs.back().get());  // sliding or not, it must not need its sounds
    delete module;
    QV::ClassFactory::Unregister("SkidNoise");
}

}  // namespace dynamics_skid_noise_test

// The test car rig and the tyre-graph rig built on it: the controls it binds, the car it makes, and the
// lump and vehicle it takes with it.
namespace {

using qv_wheels_test::WheelsTest;

// Remembers the names of the lumps destroyed while it listens.
class TyreGraphDestroyedLumps : public QV::LumpLifeCycleListener {
public:
    TyreGraphDestroyedLumps() { QV::Lump::AddLifeCycleListener(this); }
    ~TyreGraphDestroyedLumps() override { QV::Lump::RemoveLifeCycleListener(this); }
    void OnLumpCreated(QV::Lump*) override {}
    void OnLumpDestroyed(QV::Lump* lump) override { names.push_back(lump->name ? lump->name : ""); }
    std::vector<std::string> names;
};

TEST_F(WheelsTest, ATestCarBindsTheDrivingControls) {
    TestCar car;
    EXPECT_EQ(car.throttle, car.FindControl("THROTTLE"));
    EXPECT_EQ(car.left, car.FindControl("left"));
    EXPECT_EQ(car.right, car.FindControl("RIGHT"));
    EXPECT_EQ(car.brake, car.FindControl("BRAKE"));
    EXPECT_EQ(car.handBrake, car.FindControl("HAND_BRAKE"));
    EXPECT_EQ(car.analogSteering, car.FindControl("ANALOG_STEERING"));
    EXPECT_EQ(car.analogSteering->GetInt(), 0);
    EXPECT_EQ(car.GetControlCount(), 6u);
}

TEST_F(WheelsTest, TheTyreGraphRigDrivesACarOfItsOwnAndTakesItAlong) {
    TyreGraphDestroyedLumps destroyed;
    std::unique_ptr<TestCar> car(qv_TyreGraph_CreateRig());
    ASSERT_NE(car, nullptr);
    qvDynSimpleObject* body = car->GetBody();
    ASSERT_NE(body, nullptr);
    QV::Lump* lump = body->lump;
    ASSERT_NE(lump, nullptr);
    EXPECT_STREQ(lump->name, "text car");
    EXPECT_EQ(body->centreOfMass.y, 0.4f);
    EXPECT_EQ(body->centreOfMass.z, 0.0f);
    ASSERT_EQ(car->GetAttachments().size(), 1u);
    auto* wheels = dynamic_cast<qvDynWheelsAttachment*>(car->GetAttachments().front());
    ASSERT_NE(wheels, nullptr);
    qvDynVehicle* v = wheels->GetVehicle();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->lump, lump);
    EXPECT_EQ(v->body, body);
    EXPECT_EQ(v->setup->Get(kQvVpRearGrip), 1.4f);
    EXPECT_TRUE(v->setup->IsChanged());
    EXPECT_EQ(v->wheels[1].position.x, 0.6f);
    EXPECT_EQ(v->wheels[2].position.z, -1.5f);
    EXPECT_NE(car->FindControl("NUM_WHEELS_ON_GROUND"), nullptr) << "bound";
    EXPECT_EQ(qv_DynVehicle_FindByLump(lump), v);

    // The car hears its inputs through the test car's controls.
    qv_wheels_test::HoldStill(v);
    car->throttle->SetFloat(0.5f);
    car->analogSteering->SetInt(2);
    wheels->ProcessDynamics();
    EXPECT_EQ(v->throttle, 0.5f);
    EXPECT_NE(v->flags & kQvVehAnalogSteering, 0u);

    car.reset();
    EXPECT_EQ(destroyed.names, std::vector<std::string>{"text car"});
    EXPECT_EQ(qv_DynVehicle_FindByLump(lump), nullptr) << "the vehicle went with the rig";
}

}  // namespace

// The wheels attachment on a rig: binding and wheel names, the controls it reads and publishes, the
// replay record, the after-play state, the packed vehicle state, commands, reset, the modules and the
// creation by class name.
namespace {

using qv_wheels_test::HoldStill;
using qv_wheels_test::LogModule;
using qv_wheels_test::WheelsTest;

std::uint16_t U16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

TEST_F(WheelsTest, BindingMakesTheVehicleOnTheRigBodyWithTheDefaultLayoutAndTheControls) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->lump, rig->GetBody()->lump);
    EXPECT_EQ(v->body, rig->GetBody()) << "the rig's body is the vehicle's";
    EXPECT_EQ(v->flags & 3u, 3u);
    const float h = v->height;
    const qvV3 layout[4] = {{-0.6f, h, 1.5f}, {0.6f, h, 1.5f}, {-0.6f, h, -1.5f}, {0.6f, h, -1.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v->wheels[i].position.x, layout[i].x);
        EXPECT_EQ(v->wheels[i].position.y, layout[i].y);
        EXPECT_EQ(v->wheels[i].position.z, layout[i].z);
    }
    EXPECT_TRUE(v->setup->IsChanged());
    EXPECT_EQ(v->radii.x, 0.1f);
    EXPECT_EQ(v->radii.y, 0.2f);
    EXPECT_EQ(v->radii.z, 0.3f);
    for (const char* name : {"HAND_BRAKE", "ANALOG_STEERING", "NUM_WHEELS_ON_GROUND", "WHEEL_OFFSET_RR", "wheel_rotation_fl",
                             "STEER_ANGLE", "STEER_ANGLE_SMOOTHED", "ENGINE_REVS", "ENGINE_THROTTLE", "ENGINE_LOAD",
                             "TRANSMISSION_SPEED", "WIND_SPEED", "GEAR"}) {
        EXPECT_NE(rig->FindControl(name), nullptr) << name;
    }
}

TEST_F(WheelsTest, TheDriversControlsAreLookedUpNotMade) {
    rigs.push_back(std::make_unique<qvDynRig>());
    rig = rigs.back().get();
    rig->SetUp(ModelLump(qv_wheels_test::kWheelsCarBox), nullptr);
    auto* wheels = new qvDynWheelsAttachment();
    qvDynRigAttachmentArgs args{"", nullptr};
    wheels->Initialise(&args);
    rig->AddAttachment(wheels);
    for (const char* name : {"THROTTLE", "LEFT", "RIGHT", "BRAKE"}) EXPECT_EQ(rig->FindControl(name), nullptr) << name;
    HoldStill(wheels->GetVehicle());
    wheels->ProcessDynamics();  // reads nothing from the missing controls
    EXPECT_EQ(wheels->GetVehicle()->throttle, 0.0f);
}

// A car lump with four named wheel lumps (unit boxes 0.4 wide) at the given places, and a fifth lump.
QV::Lump* CarWithWheels(std::vector<QV::Lump*>* owned) {
    auto* car = new QV::Lump("car");
    QV::Model* body = qv_Model_CreateBox("body", qv_wheels_test::kWheelsCarBox, 0, nullptr);
    car->SetObject(body);
    body->Release();
    const char* names[4] = {"Wheel_FL", "Wheel_FR", "Wheel_RL", "Wheel_RR"};
    const qvV3 at[4] = {{-0.7f, 0.3f, 1.3f}, {0.7f, 0.3f, 1.3f}, {-0.75f, 0.3f, -1.25f}, {0.75f, 0.3f, -1.25f}};
    for (int i = 0; i < 4; ++i) {
        auto* wheel = new QV::Lump(names[i]);
        QV::Model* model = qv_Model_CreateBox("wheel", {{-0.2f, -0.3f, -0.3f}, {0.2f, 0.3f, 0.3f}}, 0, nullptr);
        wheel->SetObject(model);
        model->Release();
        qvM34 m;
        qv_M34_SetIdentity(&m);
        m.m[3][0] = at[i].x;
        m.m[3][1] = at[i].y;
        m.m[3][2] = at[i].z;
        wheel->SetMatrix(m);
        car->AppendChild(wheel);
    }
    owned->push_back(car);
    return car;
}

TEST_F(WheelsTest, WheelNamesPlaceTheWheelsOnTheirLumps) {
    struct Case {
        const char* definition;
        std::array<float, 4> x;  // expected x of each wheel; z follows the same source
        std::array<float, 4> z;
        float width;
    };
    const Case cases[] = {
        // Four names (any case, commas or blanks): the lumps' centres, widths 0.8 x 0.4.
        {"wheel_names wheel_fl, WHEEL_FR wheel_rl\twheel_rr", {-0.7f, 0.7f, -0.75f, 0.75f}, {1.3f, 1.3f, -1.25f, -1.25f}, 0.32f},
        // Unknown names leave their wheels at the default layout.
        {"wheel_names wheel_fl nowhere wheel_rl nothing", {-0.7f, 0.6f, -0.75f, 0.6f}, {1.3f, 1.5f, -1.25f, -1.5f}, 0.32f},
        // Three names, none, a malformed text: the default layout stays.
        {"wheel_names wheel_fl wheel_fr wheel_rl", {-0.6f, 0.6f, -0.6f, 0.6f}, {1.5f, 1.5f, -1.5f, -1.5f}, 0.1f},
        {"other wheel_fl wheel_fr wheel_rl wheel_rr", {-0.6f, 0.6f, -0.6f, 0.6f}, {1.5f, 1.5f, -1.5f, -1.5f}, 0.1f},
        {"wheel_names\n\x01\x02\x03 , , ,", {-0.6f, 0.6f, -0.6f, 0.6f}, {1.5f, 1.5f, -1.5f, -1.5f}, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        qvDynWheelsAttachment* wheels = MakeRig(c.definition, CarWithWheels(&lumps));
        const qvDynVehicle* v = wheels->GetVehicle();
        for (int i = 0; i < 4; ++i) {
            // A model's bounds carry the model builder's small margin.
            EXPECT_NEAR(v->wheels[i].position.x, c.x[i], 1e-3f) << i;
            EXPECT_NEAR(v->wheels[i].position.z, c.z[i], 1e-3f) << i;
            EXPECT_EQ(v->wheels[i].position.y, v->height) << "y stays the wheel height";
            EXPECT_NEAR(v->wheels[i].width[0], c.width, 1e-3f);
            EXPECT_EQ(v->wheels[i].width[1], v->wheels[i].width[0]);
        }
    }
}

TEST_F(WheelsTest, SetLumpWithoutALumpIsAProgrammingError) {
    qvDynWheelsAttachment wheels;
    QV_EXPECT_FATAL_ERROR(wheels.SetLump(nullptr), "Can not initialize wheels without a lump");
    // Errors set to continue: nothing changes.
    QV::Lump* lump = ModelLump(qv_wheels_test::kWheelsCarBox);
    wheels.SetLump(lump);
    qvDynVehicle* before = wheels.GetVehicle();
    ASSERT_NE(before, nullptr);
    const bool saved = qv_GetContinueAfterError();
    qv_SetContinueAfterError(true);
    wheels.SetLump(nullptr);
    qv_SetContinueAfterError(saved);
    EXPECT_EQ(wheels.GetVehicle(), before);
    EXPECT_EQ(wheels.GetBodyLump(), lump);
    EXPECT_EQ(before->flags & 3u, 3u);
    EXPECT_EQ(before->wheels[3].position.x, 0.6f) << "the default layout";
}

TEST_F(WheelsTest, AnalogSteeringChoosesTheSteeringFlags) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    HoldStill(v);
    struct Case {
        int mode;
        bool proportional;
        bool analog;
    };
    for (const Case c : {Case{2, false, true}, Case{1, true, false}, Case{3, false, false}, Case{0, false, false}}) {
        SCOPED_TRACE(c.mode);
        v->flags |= kQvVehProportionalKeys | kQvVehAnalogSteering;  // whatever was there before
        rig->FindControl("ANALOG_STEERING")->SetInt(c.mode);
        wheels->ProcessDynamics();
        EXPECT_EQ((v->flags & kQvVehProportionalKeys) != 0, c.proportional);
        EXPECT_EQ((v->flags & kQvVehAnalogSteering) != 0, c.analog);
        EXPECT_EQ(v->flags & 3u, 3u);
    }
}

TEST_F(WheelsTest, InputsAreCopiedAndPedalsKeepTheCarAwake) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    HoldStill(v);
    SetControl("THROTTLE", 0.75f);
    SetControl("LEFT", 0.25f);
    SetControl("RIGHT", 0.5f);
    SetControl("BRAKE", 0.05f);
    SetControl("HAND_BRAKE", 1.0f);
    v->restCounter = 4;
    wheels->ProcessDynamics();
    EXPECT_EQ(v->throttle, 0.75f);
    EXPECT_EQ(v->steerLeft, 0.25f);
    EXPECT_EQ(v->steerRight, 0.5f);
    EXPECT_EQ(v->brake, 0.05f);
    EXPECT_EQ(v->handBrakeInput, 1.0f);
    EXPECT_EQ(v->restCounter, 0) << "throttle 0.75";
    SetControl("THROTTLE", 0.05f);
    v->restCounter = 4;
    wheels->ProcessDynamics();
    EXPECT_EQ(v->restCounter, 4) << "neither pedal at 0.1";
    SetControl("BRAKE", 0.1f);
    wheels->ProcessDynamics();
    EXPECT_EQ(v->restCounter, 0) << "brake 0.1";
}

TEST_F(WheelsTest, PublishedControlsFollowTheVehicle) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    HoldStill(v);
    for (qvDynVehicleWheel& w : v->wheels) {
        w.top = 0.4f;
        w.give = 0.1f;
    }
    v->wheels[0].length = 0.25f;   // 0.05 compressed
    v->wheels[1].length = 0.3f;    // at rest
    v->wheels[2].length = 0.38f;   // 0.08 hanging
    v->wheels[3].length = kQvWheelNoGround;  // in the air: no lower than -give
    v->wheelsOnGround = 3;
    v->turningCentre = {0.0f, 0.0f, -1.5f};
    v->steeringAngle = 1.0f / 3.0f;  // wheel 0 at z 1.5: atan(1) = 45 degrees
    rig->FindControl("STEER_ANGLE_SMOOTHED")->SetFloat(15.0f);
    v->engine->rpm = 4000.0f;
    v->engine->maxRevs = 8000.0f;
    v->engine->gear = 2;
    v->engine->throttle = 0.6f;
    v->driveSpeed = 42.0f;
    v->body->velocity = {3.0f, 0.0f, 4.0f};
    v->reaction[0] = 0.25f;
    v->reaction[1] = 3000.0f;
    wheels->ProcessDynamics();
    EXPECT_NEAR(Control("WHEEL_OFFSET_FL"), 0.05f, 1e-6f);
    EXPECT_NEAR(Control("WHEEL_OFFSET_FR"), 0.0f, 1e-6f);
    EXPECT_NEAR(Control("WHEEL_OFFSET_RL"), -0.08f, 1e-6f);
    EXPECT_NEAR(Control("WHEEL_OFFSET_RR"), -0.1f, 1e-6f);
    EXPECT_EQ(IntControl("NUM_WHEELS_ON_GROUND"), 3);
    EXPECT_NEAR(Control("STEER_ANGLE"), 45.0f, 1e-3f);
    EXPECT_NEAR(Control("STEER_ANGLE_SMOOTHED"), 30.0f, 1e-3f) << "the mean of 45 and the old 15";
    EXPECT_EQ(IntControl("GEAR"), 2);
    EXPECT_FLOAT_EQ(Control("ENGINE_REVS"), 0.5f);
    EXPECT_FLOAT_EQ(Control("ENGINE_THROTTLE"), 0.6f);
    EXPECT_FLOAT_EQ(Control("TRANSMISSION_SPEED"), 42.0f);
    EXPECT_FLOAT_EQ(Control("WIND_SPEED"), 5.0f * 2.23694f);
    EXPECT_FLOAT_EQ(Control("ENGINE_LOAD"), 0.75f);

    struct LoadCase {
        int gear;
        float handBrake;
        float reaction0;
        float expected;
    };
    for (const LoadCase c : {LoadCase{-1, 0.0f, 0.25f, -0.75f}, LoadCase{2, 1e-25f, 0.25f, 0.0f},
                             LoadCase{2, 0.0f, 4.0f, 1.0f}, LoadCase{-1, 0.0f, 4.0f, -1.0f}}) {
        v->engine->gear = c.gear;
        v->handBrake = c.handBrake;
        v->reaction[0] = c.reaction0;
        wheels->ProcessDynamics();
        EXPECT_FLOAT_EQ(Control("ENGINE_LOAD"), c.expected) << "gear " << c.gear << " hand brake " << c.handBrake;
    }
}

TEST_F(WheelsTest, AWheelTurningOnceASecondComesBackToZeroAfterOneSecond) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    HoldStill(v);
    ASSERT_FLOAT_EQ(qv_DynVehicle_StepSeconds(v), 0.04f);
    v->wheels[0].spin = 6.2831853f;
    v->wheels[1].spin = -6.2831853f;
    for (int step = 1; step <= 25; ++step) {
        wheels->ProcessDynamics();
        const float a = Control("WHEEL_ROTATION_FL"), b = Control("WHEEL_ROTATION_FR");
        ASSERT_GE(a, 0.0f);
        ASSERT_LT(a, 360.0f);
        ASSERT_GE(b, 0.0f);
        ASSERT_LT(b, 360.0f);
        if (step == 10) {
            EXPECT_NEAR(a, 144.0f, 1e-3f);
            EXPECT_NEAR(b, 216.0f, 1e-3f) << "a backwards spin wraps below 0 to under 360";
        }
    }
    const float a = Control("WHEEL_ROTATION_FL");
    EXPECT_NEAR(std::fmin(a, 360.0f - a), 0.0f, 1e-3f) << a;
    EXPECT_EQ(Control("WHEEL_ROTATION_RL"), 0.0f) << "a wheel that does not turn";
}

TEST_F(WheelsTest, TheReplayRecordKeepsGearRevsAndWheelsOnTheGround) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    ASSERT_EQ(wheels->GetRecordSize(), 4);
    struct Case {
        float rpm;
        std::uint8_t stored;
    };
    for (const Case c : {Case{10000.0f, 126}, Case{25000.0f, 126}, Case{5000.0f, 63}, Case{0.0f, 0}, Case{-50.0f, 0},
                         Case{39.0f, 0}, Case{40.0f, 1}}) {
        EXPECT_EQ(qv_DynWheels_PackRpm(c.rpm), c.stored) << c.rpm;
    }
    EXPECT_FLOAT_EQ(qv_DynWheels_UnpackRpm(63), 5000.0f);

    v->engine->gear = -1;
    v->engine->rpm = 5000.0f;
    v->wheelsOnGround = 3;
    std::uint8_t bytes[4] = {0xAB, 0xAB, 0xAB, 0xAB};
    wheels->WriteRecord(bytes);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 63);
    EXPECT_EQ(bytes[2], 0xAB) << "byte 2 is not written";
    EXPECT_EQ(bytes[3], 3);
    v->engine->gear = 4;
    v->engine->rpm = 100.0f;
    v->wheelsOnGround = 0;
    wheels->ReadRecord(bytes);
    EXPECT_EQ(v->engine->gear, -1) << "a signed byte";
    EXPECT_FLOAT_EQ(v->engine->rpm, 5000.0f);
    EXPECT_EQ(v->wheelsOnGround, 3);
    // A byte outside the gears of the ratio table reads as the nearest gear there is.
    for (const auto& [byte, gear] : {std::pair<std::uint8_t, int>{100, 10}, {0x80, -1}, {0xFE, -1}}) {
        bytes[0] = byte;
        wheels->ReadRecord(bytes);
        EXPECT_EQ(v->engine->gear, gear) << int{byte};
    }
}

TEST_F(WheelsTest, TheAfterPlayStateKeepsRotationsAndLostTyres) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    rig->FindControl("WHEEL_ROTATION_FL")->SetFloat(180.0f);
    rig->FindControl("WHEEL_ROTATION_FR")->SetFloat(90.0f);
    rig->FindControl("WHEEL_ROTATION_RL")->SetFloat(400.0f);  // clamped
    rig->FindControl("WHEEL_ROTATION_RR")->SetFloat(0.0f);
    v->wheels[0].rayOffset = 0.0f;
    v->wheels[1].rayOffset = 1000.0f;  // a lost tyre
    v->wheels[2].rayOffset = -3.0f;    // clamped to -2
    v->wheels[3].rayOffset = 1.0f;
    std::uint8_t bytes[16] = {};
    wheels->Save(bytes);
    const std::uint16_t expected[8] = {32767, 16384, 65534, 0, 32767, 0xFFFF, 0, 49151};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(U16(bytes + 2 * i), expected[i]) << i;

    for (qvDynVehicleWheel& w : v->wheels) w.rayOffset = 0.0f;
    for (const char* name : {"WHEEL_ROTATION_FL", "WHEEL_ROTATION_FR", "WHEEL_ROTATION_RL", "WHEEL_ROTATION_RR"})
        rig->FindControl(name)->SetFloat(7.0f);
    v->wheelsOnGround = 2;
    v->setup->changed.store(false);
    wheels->Restore(bytes);
    EXPECT_EQ(IntControl("NUM_WHEELS_ON_GROUND"), 2);
    EXPECT_NEAR(Control("WHEEL_ROTATION_FL"), 180.0f, 1e-3f);
    EXPECT_NEAR(Control("WHEEL_ROTATION_FR"), 90.0f, 0.01f);
    EXPECT_FLOAT_EQ(Control("WHEEL_ROTATION_RL"), 360.0f);
    EXPECT_EQ(Control("WHEEL_ROTATION_RR"), 0.0f);
    EXPECT_NEAR(v->wheels[0].rayOffset, 0.0f, 1e-4f);
    EXPECT_EQ(v->wheels[1].rayOffset, 1000.0f) << "lost again";
    EXPECT_TRUE(qv_DynVehicle_IsTyreLost(v, 1));
    EXPECT_TRUE(v->setup->IsChanged());
    EXPECT_FLOAT_EQ(v->wheels[2].rayOffset, -2.0f);
    EXPECT_NEAR(v->wheels[3].rayOffset, 1.0f, 1e-4f);
}

TEST_F(WheelsTest, ThePackedVehicleStateRoundTrips) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    for (qvDynVehicleWheel& w : v->wheels) {
        w.give = 0.1f;
        w.position.y = 0.2f;  // positions pack as fractions of 1.3
    }
    v->wheels[0].length = 0.3f;
    v->wheels[1].length = 0.65f;
    v->wheels[2].length = kQvWheelNoGround;  // clamped to the range
    v->wheels[3].length = -0.5f;             // clamped to 0
    v->restCounter = 5;
    v->direction = 2;
    v->wheelsOnGround = 3;
    v->body->frozen = 2;
    v->driveSpeed = 12.0f;
    v->steeringAngle = 0.3f;
    std::uint8_t bytes[12];
    for (std::uint8_t& b : bytes) b = 0x5A;
    wheels->PackVehicleState(bytes);
    EXPECT_EQ(U16(bytes + 0), 15123);  // 0.3 / 1.3 x 65534
    EXPECT_EQ(U16(bytes + 2), 32767);
    EXPECT_EQ(U16(bytes + 4), 65534);
    EXPECT_EQ(U16(bytes + 6), 0);
    EXPECT_EQ(bytes[8], 0x5A) << "the drive speed bytes are left as they are";
    EXPECT_EQ(bytes[9], 0x5A);
    EXPECT_EQ(bytes[10], 5 | 2 << 3 | 3 << 5);
    EXPECT_EQ(bytes[11], 2);

    bytes[8] = 0xFF;  // 32767: the middle of -600..600
    bytes[9] = 0x7F;
    for (qvDynVehicleWheel& w : v->wheels) w.length = 0.0f;
    v->restCounter = v->direction = v->wheelsOnGround = 0;
    v->body->frozen = 0;
    wheels->UnpackVehicleState(bytes);
    EXPECT_NEAR(v->wheels[0].length, 0.3f, 1e-4f);
    EXPECT_NEAR(v->wheels[1].length, 0.65f, 1e-4f);
    EXPECT_NEAR(v->wheels[2].length, 1.3f, 1e-4f);
    EXPECT_EQ(v->wheels[3].length, 0.0f);
    EXPECT_NEAR(v->driveSpeed, 0.0f, 1e-3f);
    EXPECT_EQ(v->restCounter, 5);
    EXPECT_EQ(v->direction, 2);
    EXPECT_EQ(v->wheelsOnGround, 3);
    EXPECT_EQ(v->body->frozen, 2);
    EXPECT_EQ(v->steeringAngle, 0.0f);
    EXPECT_EQ(IntControl("NUM_WHEELS_ON_GROUND"), 3);
}

TEST_F(WheelsTest, ModulesFollowTheAttachmentAndSeeCommandsFirst) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    std::vector<std::string> log;
    auto* a = new LogModule("a", &log);
    auto* b = new LogModule("b", &log);
    wheels->AddModule(a);
    wheels->AddModule(b);
    wheels->AddModule(nullptr);
    EXPECT_EQ(wheels->GetModules().size(), 2u);
    wheels->PrerenderNonPeer();
    // A module hears "POS_SET" while the wheels are still where the command finds them.
    qvDynVehicle* v = wheels->GetVehicle();
    for (qvDynVehicleWheel& w : v->wheels) {
        w.length = kQvWheelNoGround;
        w.spin = 3.0f;
        w.contact.object = rig->GetBody()->lump;
    }
    rig->FindControl("WHEEL_ROTATION_RR")->SetFloat(90.0f);
    float seen_length = 0.0f;
    a->onCommand = [&] { seen_length = v->wheels[0].length; };
    rig->SetPositionAndHeading(0.0f, 1.0f, 0.0f, 0.0f);  // sends "POS_SET"
    EXPECT_EQ(seen_length, kQvWheelNoGround);
    for (const qvDynVehicleWheel& w : v->wheels) {
        EXPECT_FLOAT_EQ(w.length, w.top - w.give);
        EXPECT_EQ(w.spin, 0.0f);
        EXPECT_EQ(w.contact.object, nullptr);
    }
    EXPECT_EQ(Control("WHEEL_ROTATION_RR"), 0.0f);
    wheels->HandleCommand("OTHER");
    rig->ResetAttachments();
    rig->DeleteAttachments();
    EXPECT_EQ(log, (std::vector<std::string>{"a attach", "b attach", "a update", "b update", "a POS_SET", "b POS_SET",
                                             "a OTHER", "b OTHER", "a reset", "b reset", "a deleted", "b deleted"}));
}

TEST_F(WheelsTest, ResetClearsTheDrivingStateAndRestsTheWheels) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    qvDynVehicle* v = wheels->GetVehicle();
    v->engine->speed = 300.0f;
    v->engine->rpm = 6000.0f;
    v->engine->gear = 3;
    v->engine->throttle = 1.0f;
    v->skid[0] = v->skid[1] = 0.5f;
    v->steeringAngle = 0.2f;
    v->direction = 1;
    v->flags |= 0xFu | kQvVehSimpleTyres;
    v->clutchDown = true;
    v->restCounter = 3;
    v->wheelsOnGround = 4;
    v->wheelSpeedFactor = 2.0f;
    for (qvDynVehicleWheel& w : v->wheels) {
        w.load = 500.0f;
        w.length = 0.0f;
    }
    rig->FindControl("WHEEL_ROTATION_FL")->SetFloat(33.0f);
    rig->FindControl("WHEEL_OFFSET_FL")->SetFloat(0.05f);
    wheels->Reset();
    EXPECT_EQ(v->engine->speed, 0.0f);
    EXPECT_EQ(v->engine->rpm, 0.0f);
    EXPECT_EQ(v->engine->gear, 0);
    EXPECT_EQ(v->engine->throttle, 0.0f);
    EXPECT_EQ(v->skid[0] + v->skid[1], 0.0f);
    EXPECT_EQ(v->steeringAngle, 0.0f);
    EXPECT_EQ(v->direction, 0);
    EXPECT_EQ(v->flags, kQvVehSimpleTyres) << "only the low four bits go";
    EXPECT_FALSE(v->clutchDown);
    EXPECT_EQ(v->restCounter + v->wheelsOnGround, 0);
    EXPECT_EQ(v->wheelSpeedFactor, 0.0f);
    for (const qvDynVehicleWheel& w : v->wheels) {
        EXPECT_EQ(w.load, 0.0f);
        EXPECT_FLOAT_EQ(w.length, w.top - w.give);
    }
    EXPECT_EQ(Control("WHEEL_ROTATION_FL"), 0.0f);
    EXPECT_EQ(Control("WHEEL_OFFSET_FL"), 0.0f);
}

TEST_F(WheelsTest, SettersMarkTheSetUpChanged) {
    qvDynWheelsAttachment* wheels = MakeRig(nullptr);
    EXPECT_EQ(wheels->GetVehicle(), nullptr) << "made by code: no vehicle until SetLump";
    wheels->SetLump(rig->GetBody()->lump);
    qvDynVehicle* v = wheels->GetVehicle();
    ASSERT_NE(v, nullptr);
    const auto changed = [&](auto&& set) {
        v->setup->changed.store(false);
        set();
        return v->setup->IsChanged();
    };
    EXPECT_TRUE(changed([&] { wheels->SetWheelHeight(0.35f); }));
    for (const qvDynVehicleWheel& w : v->wheels) EXPECT_EQ(w.position.y, 0.35f);
    EXPECT_TRUE(changed([&] { wheels->SetCentreOfMassY(0.3f); }));
    EXPECT_TRUE(changed([&] { wheels->SetCentreOfMassZ(-0.1f); }));
    EXPECT_EQ(v->setup->Get(kQvVpCMposZ), -0.1f);
    EXPECT_TRUE(changed([&] { wheels->SetSuspensionGive(0.12f); }));
    EXPECT_EQ(v->setup->Get(kQvVpFrontSuspGive), 0.12f);
    EXPECT_EQ(v->setup->Get(kQvVpRearSuspGive), 0.12f);
    EXPECT_TRUE(changed([&] { wheels->SetDefaultRearGrip(); }));
    EXPECT_EQ(v->setup->Get(kQvVpRearGrip), 1.4f);
    const qvV2 same_rear[4] = {{-0.7f, 1.4f}, {0.7f, 1.4f}, {0.0f, -1.4f}, {0.0f, -1.4f}};
    EXPECT_TRUE(changed([&] { wheels->SetWheelPositions(same_rear); }));
    EXPECT_FLOAT_EQ(v->wheels[2].position.x, -0.01f);
    EXPECT_FLOAT_EQ(v->wheels[3].position.x, 0.01f);
    EXPECT_EQ(v->wheels[0].position.x, -0.7f);
    EXPECT_TRUE(changed([&] { wheels->SetHitSkipped(true); }));
    EXPECT_NE(v->flags & kQvVehHitSkipped, 0u);
    wheels->SetHitSkipped(false);
    EXPECT_EQ(v->flags & kQvVehHitSkipped, 0u);
    wheels->ApplySetupIfChanged();
    EXPECT_FALSE(v->setup->IsChanged());
}

TEST(WheelsByClassName, DynamicsStartUpRegistersTheWheelsAttachment) {
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        qvDynRigAttachment* attachment = nullptr;
        QV_CHILD_CHECK(QV::ClassFactory::Create("DynamicsWheels", nullptr, attachment));
        QV_CHILD_CHECK(dynamic_cast<qvDynWheelsAttachment*>(attachment) != nullptr);
        QV_CHILD_CHECK(dynamic_cast<qvIDynAfterPlaySetup*>(attachment) != nullptr);
        delete attachment;
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
    });
}

}  // namespace

// A rig with a wheels attachment driving on a flat level of the real physics world: the controls it
// publishes after a full-throttle start, and the determinism of a 500-step drive (the same per-step
// hashes in two processes, and the hashes committed for this compiler).
namespace {

using qv_wheels_test::WheelsTest;

constexpr int kDriveSteps = 500;
// The hashes of the drive, one line per step, as the build that committed them computed them.
constexpr const char* kGoldenFile = QV_DYNAMICS_GOLDEN_DIR "/wheels_drive_hashes.txt";
// Passes the first process's hashes to the second.
constexpr const char* kParentHashes = "QV_WHEELS_PARENT_HASHES";

std::uint32_t Fnv1(std::uint32_t hash, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) hash = (hash * 16777619u) ^ bytes[i];
    return hash;
}

class WheelsDriveTest : public WheelsTest {
protected:
    void SetUp() override {
        WheelsTest::SetUp();
        ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
        qv_Physics_SetKillHeight(-100.0f);
    }
    void TearDown() override {
        if (car) {
            qv_Physics_RemoveAllForces(car);
            qv_Physics_FreeRequests(car);
        }
        rigs.clear();  // the vehicle and the rig's body go before the level
        scene.Clear();
        qv_Physics_ShutdownRequestPools();
        WheelsTest::TearDown();
    }

    // The rig standing near one end of a 300 m square floor, its wheels on the ground, under gravity.
    qvDynWheelsAttachment* CarOnFloor() {
        scene.MakeLevel(qv_scene::SceneFloor(30, 10.0f));
        car = ModelLump(qv_wheels_test::kWheelsCarBox);
        car->SetMatrix(qv_scene::SceneAt({0.0f, 0.05f, -140.0f}));
        qvDynWheelsAttachment* wheels = MakeRig("", car);
        qvPhysicsObject* body = rig->GetBody();
        body->worldMatrix = car->localMatrix;
        body->centreOfMass.x = 0.0f;
        qv_Lump_SetCollisionCacheRoot(car, scene.level);
        qv_Physics_AddAcceleration(car, {0.0f, -qv_scene::kSceneGravity, 0.0f});
        return wheels;
    }

    // The driver of the determinism drive: away at full throttle, a long left turn, then braking with
    // the hand brake pulled at the end.
    void Drive(int step) {
        SetControl("THROTTLE", step < 100 ? 1.0f : step < 250 ? 0.5f : 0.0f);
        SetControl("LEFT", step >= 100 && step < 250 ? 1.0f : 0.0f);
        SetControl("BRAKE", step >= 250 ? 1.0f : 0.0f);
        SetControl("HAND_BRAKE", step >= 400 ? 1.0f : 0.0f);
    }

    // One hash per step of the whole drive: the body's state and the rig's replay record.
    std::vector<std::uint32_t> DriveHashes() {
        qvDynWheelsAttachment* wheels = CarOnFloor();
        // Keyboard steering that turns the wheels at 1.5 to 0.5 a second, the slower at 30 m/s.
        qvDynVehicleSetup& setup = *wheels->GetVehicle()->setup;
        setup.Set(kQvVpSteerSpeed1, 1.5f);
        setup.Set(kQvVpSteerSpeed2, 0.5f);
        setup.Set(kQvVpSteerSpeedVel, 30.0f);
        setup.Set(kQvVpSteerCentreMultiplier, 1.0f);
        std::vector<std::uint32_t> hashes;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(qv_DynRigs_RecordSize(rig)));
        for (int step = 0; step < kDriveSteps; ++step) {
            Drive(step);
            qv_scene::Scene::Step();
            qv_DynRigs_WriteRecord(rig, record.data());
            const std::uint32_t state = qv_Physics_GetStateHash(rig->GetBody(), 2166136261u);
            hashes.push_back(Fnv1(state, record.data(), record.size()));
        }
        return hashes;
    }

    static std::string Text(const std::vector<std::uint32_t>& hashes) {
        std::string text;
        char line[16];
        for (std::uint32_t hash : hashes) {
            std::snprintf(line, sizeof line, "%08" PRIx32 "\n", hash);
            text += line;
        }
        return text;
    }
    static std::vector<std::uint32_t> Parse(const std::string& text) {
        std::vector<std::uint32_t> hashes;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) hashes.push_back(static_cast<std::uint32_t>(std::strtoul(line.c_str(), nullptr, 16)));
        }
        return hashes;
    }
    // The first step whose hashes differ (-1 when none), so that a failure says where the drives part.
    static int FirstDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (a[i] != b[i]) return static_cast<int>(i);
        }
        return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()));
    }

    QV::Lump* car = nullptr;
    qv_scene::Scene scene;
};

TEST_F(WheelsDriveTest, FullThrottleDrivesTheCarAwayOnAllFourWheels) {
    CarOnFloor();
    const qvDynVehicle* v = static_cast<qvDynWheelsAttachment*>(rig->GetAttachments().front())->GetVehicle();
    SetControl("THROTTLE", 1.0f);
    float rotation[4] = {};
    float turned[4] = {};  // degrees turned forwards, unwrapped
    const char* names[4] = {"WHEEL_ROTATION_FL", "WHEEL_ROTATION_FR", "WHEEL_ROTATION_RL", "WHEEL_ROTATION_RR"};
    for (int step = 0; step < 100; ++step) {
        qv_scene::Scene::Step();
        for (int i = 0; i < 4; ++i) {
            const float now = Control(names[i]);
            float delta = now - rotation[i];
            if (delta < -180.0f) delta += 360.0f;
            turned[i] += delta;
            rotation[i] = now;
        }
    }
    qvV3 forward;
    qv_DynVehicle_ToBody(v, &forward, rig->GetBody()->velocity);
    EXPECT_GT(forward.z, 1.0f);
    EXPECT_EQ(IntControl("NUM_WHEELS_ON_GROUND"), 4);
    EXPECT_GE(IntControl("GEAR"), 1);
    for (int i = 0; i < 4; ++i) EXPECT_GT(turned[i], 360.0f) << names[i] << " turns forwards";
    EXPECT_GT(Control("ENGINE_REVS"), 0.0f);
    EXPECT_FLOAT_EQ(Control("WIND_SPEED"), qv_V3_Length(rig->GetBody()->velocity) * 2.23694f);
    EXPECT_GT(qv_scene::ScenePosition(rig->GetBody()).z, -140.0f) << "it moved forwards";
    EXPECT_NEAR(qv_scene::ScenePosition(rig->GetBody()).x, 0.0f, 0.5f) << "straight ahead";
}

TEST_F(WheelsDriveTest, TwoProcessesDriveTheSameSteps) {
    const std::vector<std::uint32_t> mine = DriveHashes();
    ASSERT_EQ(mine.size(), static_cast<std::size_t>(kDriveSteps));
    // The second run starts the test program afresh; it finds the first run's hashes in its environment.
    const bool first = std::getenv(kParentHashes) == nullptr;
    if (first) setenv(kParentHashes, Text(mine).c_str(), 1);
    QV_RUN_IN_FRESH_PROCESS({
        const std::vector<std::uint32_t> parent = Parse(std::getenv(kParentHashes));
        QV_CHILD_CHECK(FirstDifference(parent, mine) == -1) << "the drives part at step " << FirstDifference(parent, mine);
    });
    if (first) unsetenv(kParentHashes);
}

TEST_F(WheelsDriveTest, TheDriveMatchesTheCommittedHashes) {
    const std::vector<std::uint32_t> mine = DriveHashes();
    if (std::getenv("QV_UPDATE_GOLDEN")) {
        std::ofstream(kGoldenFile) << Text(mine);
        GTEST_SKIP() << "wrote " << kGoldenFile;
    }
    std::ifstream file(kGoldenFile);
    ASSERT_TRUE(file) << kGoldenFile;
    std::stringstream text;
    text << file.rdbuf();
    const std::vector<std::uint32_t> golden = Parse(text.str());
    EXPECT_EQ(FirstDifference(golden, mine), -1) << "the drive parts from the committed one at this step";
}

TEST_F(WheelsDriveTest, ASlidingSimpleTyreCarTurnsTowardsItsSlideAngleByADegreeAStepAtMost) {
    qvDynWheelsAttachment* wheels = CarOnFloor();
    qvDynVehicle* v = wheels->GetVehicle();
    v->flags |= kQvVehSimpleTyres;
    qvDynVehicleSetup& setup = *v->setup;
    setup.Set(kQvVpSTPowerSlideCentripetalAcc, 12.0f);
    setup.Set(kQvVpSTDefaultSlideAngle, 30.0f);
    setup.Set(kQvVpSTMinSlideAngle, 5.0f);
    setup.Set(kQvVpSTMaxSlideAngle, 60.0f);
    setup.Set(kQvVpSTPowerSlideTurnSpeed, 1.0f);
    SetControl("THROTTLE", 1.0f);
    for (int step = 0; step < 60; ++step) qv_scene::Scene::Step();
    ASSERT_GT(rig->GetBody()->velocity.z, 12.0f);
    // The slide starts with the hand brake and a step of steering, then runs on its own.
    SetControl("HAND_BRAKE", 1.0f);
    SetControl("RIGHT", 1.0f);
    qv_scene::Scene::Step();
    ASSERT_TRUE(v->powerSlide);
    SetControl("RIGHT", 0.0f);
    std::vector<float> angles;
    for (int step = 0; step < 40 && v->powerSlide; ++step) {
        qv_scene::Scene::Step();
        // The angle the slide holds: between the nose and the way the car moves (velocity to the left of
        // the nose in a slide to the right).
        qvV3 local;
        qv_DynVehicle_ToBody(v, &local, rig->GetBody()->velocity);
        angles.push_back(std::atan2(-local.x, local.z) * 57.29578f);
    }
    ASSERT_EQ(angles.size(), 40u) << "the slide runs on without steering";
    for (std::size_t i = 1; i < angles.size(); ++i) {
        const float change = angles[i] - angles[i - 1];
        EXPECT_GE(change, -1e-3f) << "step " << i << ": towards the default angle";
        EXPECT_LE(change, 1.0f + 1e-3f) << "step " << i << ": a degree a step at most";
        EXPECT_GE(angles[i], 5.0f - 1e-3f) << "within the slide angle's limits";
        EXPECT_LE(angles[i], 60.0f);
    }
    EXPECT_NEAR(angles.back(), 30.0f, 1e-2f) << "it settles at the default angle";
    EXPECT_GT(qv_scene::ScenePosition(rig->GetBody()).x, 5.0f) << "a slide to the right goes right";
}

}  // namespace

// The wheels attachment while its rig records: the vehicle's 80-byte recorded sub-state rides on the rig
// body's recorded object and leaves it when recording stops.
namespace {

class WheelsRecordingTest : public qv_wheels_test::WheelsTest {};

TEST_F(WheelsRecordingTest, TheVehiclesStateIsRecordedWithTheBodyWhileTheRigRecords) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    ASSERT_NE(wheels->GetVehicle(), nullptr);
    rig->StartRecording(3, nullptr);
    QV::IDynRecordedDynamicObject* recorded = qv_Physics_GetRecordedDynamicObject(rig->GetBody());
    ASSERT_NE(recorded, nullptr);
    wheels->GetVehicle()->driveSpeed = 120.0f;
    ASSERT_TRUE(recorded->Record(400));
    int size = 0;
    recorded->GetRecord(400, &size);
    EXPECT_EQ(size, kQvRecordedVehicleSize + 1 + 36) << "the vehicle state, the mode byte, a single body";

    wheels->GetVehicle()->driveSpeed = 0.0f;
    EXPECT_TRUE(recorded->Restore(400));
    EXPECT_NEAR(wheels->GetVehicle()->driveSpeed, 120.0f, 0.02f);

    // Stopped and started again: the new recorded object carries the sub-state once more.
    rig->StopRecording();
    rig->StartRecording(3, nullptr);
    recorded = qv_Physics_GetRecordedDynamicObject(rig->GetBody());
    ASSERT_NE(recorded, nullptr);
    ASSERT_TRUE(recorded->Record(440));
    recorded->GetRecord(440, &size);
    EXPECT_EQ(size, kQvRecordedVehicleSize + 1 + 36);
    rig->StopRecording();
}

}  // namespace
