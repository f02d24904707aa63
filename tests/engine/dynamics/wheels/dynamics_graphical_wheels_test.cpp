// The stock wheel posers on a small car: a body lump with two hubs carrying the front wheels and two rear
// wheels straight under the body. They roll and steer the wheels from the rig's controls, move hubs and
// rear wheels with the suspension offsets (up to their travel limits), never pose a wheel that carries a
// body of its own, and record the wheels' placements so that they read back.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "dynamics_TestSupport.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/wheels/qv_DynSkidNoise.h"
#include "engine/dynamics/wheels/qv_DynWheelsModule.h"
#include "engine/dynamics/wheels/qv_DynGraphicalWheels.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/platform/qv_LittleEndian.h"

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
