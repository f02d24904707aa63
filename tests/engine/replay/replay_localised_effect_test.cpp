// The localised effect registry.
#include "engine/replay/qv_LocalisedEffect.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each override only records its call, so a test can tell how often, and with what time, the
// registry reached this effect.
struct Effect : qvLocalisedEffectNode {
    int passes = 0;
    std::vector<float> steps;
    void OnRegistryPass() override { ++passes; }
    void StepEffect(float time) override { steps.push_back(time); }
};

class LocalisedEffectTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The registry links to these fixture members, so both must leave it before they are
        // destroyed. Unregistering an absent effect changes nothing, so any test may end with
        // either one registered.
        for (Effect* e : {&first, &second}) qv_LocalisedEffect_Unregister(e);
        qv_LocalisedEffect_SuspendUpdates(false);
    }
    Effect first, second;
};

TEST_F(LocalisedEffectTest, RegisterOnceStepEveryRegisteredEffect) {
    qv_LocalisedEffect_Register(&first);
    qv_LocalisedEffect_Register(&second);
    qv_LocalisedEffect_Register(&first);  // already registered: kept once
    // A new effect goes in at the head, and registering one again doesn't move it there.
    EXPECT_EQ(qv_LocalisedEffect_First(), &second);
    EXPECT_EQ(qv_LocalisedEffect_Next(&second), &first);
    EXPECT_EQ(qv_LocalisedEffect_Next(&first), nullptr);

    qv_LocalisedEffect_StepAll(0.04f);
    qv_LocalisedEffect_CallAll();
    EXPECT_EQ(first.steps, std::vector<float>{0.04f});
    EXPECT_EQ(second.passes, 1);

    qv_LocalisedEffect_SuspendUpdates(true);
    qv_LocalisedEffect_StepAll(0.04f);
    EXPECT_EQ(first.steps.size(), 1u);
    qv_LocalisedEffect_SuspendUpdates(false);

    qv_LocalisedEffect_Unregister(&first);
    qv_LocalisedEffect_Unregister(&first);  // not registered: nothing changes
    EXPECT_FALSE(first.IsRegistered());
    EXPECT_EQ(qv_LocalisedEffect_First(), &second);
    EXPECT_EQ(qv_LocalisedEffect_Next(&second), nullptr);
    qv_LocalisedEffect_StepAll(0.02f);
    EXPECT_EQ(first.steps.size(), 1u);
    // The two steps are 0.04 and 0.02; the call made while updates were suspended isn't made up
    // later.
    EXPECT_EQ(second.steps.size(), 2u);
}

}  // namespace
