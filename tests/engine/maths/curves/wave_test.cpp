// The oscillator: each wave shape over a cycle, phase, skew and the external value.
#include "engine/maths/curves/qv_Wave.h"

#include <gtest/gtest.h>

namespace {

VFXOscillator Wave(std::uint32_t kind, float skew = 0.0f, float mix = 0.0f, const float* external = nullptr) {
    VFXOscillator o;
    qv_VFX_BuildOscillator(&o, kind, 2.0f, 0.0f, 10.0f, 20.0f, skew, mix, external);
    return o;
}

TEST(Wave, ShapesOverOneCycle) {
    struct Case {
        std::uint32_t kind;
        float t;         // seconds; the period is 2 s
        float expected;  // minimum 10 + amplitude 10 x w
    };
    const Case cases[] = {
        {0, 0.7f, 15.0f},                                              // constant 0.5
        {1, 0.5f, 12.5f}, {1, 1.5f, 17.5f},                            // sawtooth p
        {2, 0.25f, 15.0f}, {2, 0.5f, 20.0f}, {2, 1.5f, 0.0f}, {2, 1.75f, 5.0f},  // triangle
        {3, 0.9f, 10.0f}, {3, 1.1f, 20.0f},                            // square
        {4, 0.0f, 10.0f}, {4, 1.0f, 20.0f}, {4, 0.5f, 15.0f},          // raised sine
        {9, 1.0f, 10.0f},                                              // unknown: 0
    };
    for (const Case& c : cases) {
        const VFXOscillator o = Wave(c.kind);
        EXPECT_NEAR(qv_VFX_EvaluateWave(&o, c.t), c.expected, 1e-4f) << c.kind << " at " << c.t;
    }
}

TEST(Wave, BlendSkewPhaseAndExternal) {
    // Mix -1 is the raised sine alone, +1 the tent alone.
    const VFXOscillator sine = Wave(5, 0.0f, -1.0f);
    const VFXOscillator tent = Wave(5, 0.0f, 1.0f);
    EXPECT_NEAR(qv_VFX_EvaluateWave(&sine, 0.5f), 15.0f, 1e-4f);
    EXPECT_NEAR(qv_VFX_EvaluateWave(&tent, 0.5f), 15.0f, 1e-4f);
    EXPECT_NEAR(qv_VFX_EvaluateWave(&tent, 1.5f), 15.0f, 1e-4f);

    // Skew 0.5 moves the middle of the cycle to p = 0.75: the sawtooth reads 0.5 there.
    const VFXOscillator skewed = Wave(1, 0.5f);
    EXPECT_NEAR(qv_VFX_EvaluateWave(&skewed, 1.5f), 15.0f, 1e-4f);

    VFXOscillator shifted = Wave(1);
    shifted.phase = 0.25f;
    EXPECT_NEAR(qv_VFX_EvaluateWave(&shifted, 0.0f), 12.5f, 1e-4f);
    EXPECT_NEAR(qv_VFX_EvaluateWave(&shifted, -0.5f), 10.0f, 1e-4f);  // negative times wrap

    const float outside = 0.3f;
    const VFXOscillator external = Wave(6, 0.0f, 0.0f, &outside);
    EXPECT_NEAR(qv_VFX_EvaluateWave(&external, 5.0f), 13.0f, 1e-5f);
}

}  // namespace
