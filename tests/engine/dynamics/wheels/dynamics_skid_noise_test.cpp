// The skid-noise module: the slide amount it measures from the tyre step's values, and its creation by
// class name with the sound names of its creation text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dynamics_TestSupport.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/wheels/qv_DynSkidNoise.h"
#include "engine/dynamics/wheels/qv_DynWheelsModule.h"
#include "engine/system/objects/qv_ClassFactory.h"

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
