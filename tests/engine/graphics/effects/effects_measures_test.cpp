// Emitter measures, mesh emitter surfaces and particle property curves.
#include "engine/graphics/effects/qv_EmitterMeasure.h"
#include "engine/graphics/effects/qv_ParticleCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qv_effects_measures_test {

// Checks effect maths on plain structs, without a device or a running replay. Emitter measures and
// points on a mesh are compared with hand-worked numbers or with a second random generator started
// from the same seed. Property curves, mostly built by RisingCurve, are then evaluated singly, per
// particle, per channel and per slot. The last two tests install a table of hooks, reset the
// shared counter g_rebuilds first and set the hooks back to null at the end, so the order of those
// steps matters.
TEST(EmitterMeasure, EachShapeKindTimesTheScale) {
    qvMeshEmitterSurface mesh;
    // A right triangle with legs 2 and 3 has area 3, so the kind 5 case with scale 2 expects 6.
    mesh.positions = {0, 0, 0, 2, 0, 0, 0, 3, 0};
    mesh.triangles = {0, 1, 2};
    qv_MeshEmitter_PrepareAreas(mesh);
    struct Case {
        int kind;
        std::vector<float> params;
        float scale;
        // Kind 1 multiplies its params, 2 * 3 * 4 = 24, and the scale 0.5 brings that to 12. Kind
        // 4 uses the difference of the squared radii, 4 - 1 = 3, times pi. Kind 9 has no measure
        // and gives 0 even with params set.
        float expected;
    } cases[] = {
        {1, {2, 3, 4}, 0.5f, 12.0f},
        {3, {1, 0}, 2.0f, 4.1886854f * 2.0f},
        {3, {0, 1}, 1.0f, 4.1886854f},  // the absolute value
        {4, {2, 1}, 1.5f, 3 * 3.1415927f * 1.5f},
        {4, {1, 2}, 1.5f, 3 * 3.1415927f * 1.5f},  // whichever radius comes first
        {2, {2, 2, 2, 1, 1, 1}, 1.0f, 2 * 1 * 1 * 1 + 2 * 1 * 2 * 2 + 2 * 1 * 1 * 2},
        {5, {}, 2.0f, 6.0f},
        {9, {1, 2, 3}, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        qvEmitterShape shape;
        shape.kind = c.kind;
        for (std::size_t i = 0; i < c.params.size(); ++i) shape.params[i] = c.params[i];
        shape.scale = c.scale;
        shape.mesh = &mesh;
        EXPECT_FLOAT_EQ(qv_Emitter_Measure(shape), c.expected) << "kind " << c.kind;
    }
    // Kind 5 reads its area from the mesh, so a shape that was never given one has to measure 0.
    qvEmitterShape no_mesh;
    no_mesh.kind = 5;
    EXPECT_EQ(qv_Emitter_Measure(no_mesh), 0.0f);
}

TEST(MeshEmitter, RandomPointsFollowTheAreaAndReflectPastTheDiagonal) {
    // Two triangles: one of area 0.5, one of area 1.5.
    qvMeshEmitterSurface mesh;
    // The second triangle starts at x = 10 with edges of 3 and 1, so the x of a point alone tells
    // which triangle it came from.
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 10, 0, 0, 13, 0, 0, 10, 1, 0};
    mesh.triangles = {0, 1, 2, 3, 4, 5};
    qv_MeshEmitter_PrepareAreas(mesh);
    EXPECT_FLOAT_EQ(mesh.total_area, 2.0f);
    EXPECT_FLOAT_EQ(mesh.smallest_area, 0.5f);
    EXPECT_FLOAT_EQ(mesh.largest_area, 1.5f);
    EXPECT_FLOAT_EQ(mesh.cumulative[1], 2.0f);

    bool reflected = false;
    for (std::uint32_t seed = 1; seed < 200; ++seed) {
        QV::Random generator(seed);
        // The copy starts from the same seed and predicts the draws. Their order is part of the
        // contract: first the triangle, then u, then v.
        QV::Random copy(seed);
        const float pick = qv_Effects_Draw(copy) * 2.0f;
        float u = qv_Effects_Draw(copy);
        float v = qv_Effects_Draw(copy);
        // Past the diagonal the point would lie in the other half of the parallelogram. Taking
        // both from 1 folds it back: 0.8 and 0.7 become 0.2 and 0.3.
        if (u + v > 1.0f) {
            reflected = true;
            u = 1.0f - u;
            v = 1.0f - v;
        }
        float point[3];
        const std::uint32_t triangle = qv_MeshEmitter_RandomPoint(mesh, point, generator);
        // The cumulative areas are 0.5 and 2.0, so a pick of exactly 0.5 still belongs to the
        // first triangle and the second is chosen about three times as often.
        EXPECT_EQ(triangle, pick <= 0.5f ? 0u : 1u) << seed;
        const float ax = triangle ? 10.0f : 0.0f;
        const float bx = triangle ? 3.0f : 1.0f;
        EXPECT_FLOAT_EQ(point[0], ax + bx * u) << seed;
        EXPECT_FLOAT_EQ(point[1], v) << seed;
        EXPECT_EQ(generator.GetSeed(), copy.GetSeed()) << "three draws";
    }
    // Without this the loop could pass while no seed had ever taken the folding branch.
    EXPECT_TRUE(reflected);
}

// A curve whose base rises from 0 to `scale` over the age, with a range of half of it everywhere.
qvPropertyCurve RisingCurve(float scale) {
    float base[kQvCurveKeyedSamples];
    float range[kQvCurveKeyedSamples];
    for (int i = 0; i < kQvCurveKeyedSamples; ++i) {
        base[i] = scale * static_cast<float>(i) / (kQvCurveKeyedSamples - 1);
        range[i] = 0.5f * scale;
    }
    qvPropertyCurve curve;
    qv_PropertyCurve_Fill(curve, base, range);
    return curve;
}

TEST(PropertyCurve, SamplesAndInterpolation) {
    qvPropertyCurve curve = RisingCurve(1.0f);
    EXPECT_FALSE(curve.constant);
    EXPECT_FLOAT_EQ(curve.ages[1], 0.025f);
    // Sample 40 stays just under 1 so that sample 41 can sit at exactly 1 with the ages still
    // rising. Sample 42, at 1.1, repeats the base of sample 41, which gives an age of 1 a
    // right-hand neighbour to interpolate towards.
    EXPECT_LT(curve.ages[40], 1.0f);
    EXPECT_EQ(curve.ages[41], 1.0f);
    EXPECT_FLOAT_EQ(curve.ages[42], 1.1f);
    EXPECT_EQ(curve.base[42], curve.base[41]);
    // Half-way between samples 2 and 3 with blend 1: base and range interpolated.
    const float expected = 0.5f + (curve.base[2] + curve.base[3]) / 2.0f;
    // With samples 0.025 apart, 0.0625 / 0.025 = 2.5. The base there is (0.05 + 0.075) / 2 =
    // 0.0625, and blend 1 adds the whole range of 0.5, giving 0.5625.
    EXPECT_NEAR(qv_PropertyCurve_Evaluate(curve, 0.0625f, 1.0f), expected, 1e-5f);
    EXPECT_NEAR(curve.last, expected, 1e-5f);

    float flat[kQvCurveKeyedSamples];
    float none[kQvCurveKeyedSamples] = {};
    for (float& f : flat) f = 3.0f;
    qvPropertyCurve constant;
    qv_PropertyCurve_Fill(constant, flat, none);
    EXPECT_TRUE(constant.constant);
    EXPECT_EQ(qv_PropertyCurve_Evaluate(constant, 0.7f, 1.0f), 3.0f);
}

TEST(ParticleCurves, ThePerParticleAndTheChannelPathsAgree) {
    qvEmitterCurves emitter;
    emitter.own = RisingCurve(2.0f);
    emitter.group[0] = RisingCurve(1.0f);
    float zeros[kQvCurveKeyedSamples] = {};
    qv_PropertyCurve_Fill(emitter.group[1], zeros, zeros);  // the constant 0: skipped by the channel path
    emitter.group[2] = RisingCurve(-1.0f);

    constexpr std::size_t n = 257;
    std::vector<float> age(n), b0(n), b1(n), w0(n), w1(n);
    QV::Random random(99);
    for (std::size_t k = 0; k < n; ++k) {
        age[k] = qv_Effects_Draw(random) * 0.999f;
        b0[k] = qv_Effects_Draw(random);
        b1[k] = qv_Effects_Draw(random);
        // Particle 0 is a multiple of both 5 and 7, so both of its weights are 0 and its outputs
        // must be 0 whichever weight a channel uses.
        w0[k] = k % 5 == 0 ? 0.0f : qv_Effects_Draw(random);  // some weights 0
        w1[k] = k % 7 == 0 ? 0.0f : qv_Effects_Draw(random);
    }
    // The fill of -1 exposes an output left unwritten: the zeros checked at the end must be stored
    // by both paths, even for the constant curve that the channel path skips.
    std::vector<std::vector<float>> by_particle(4, std::vector<float>(n, -1.0f));
    std::vector<std::vector<float>> by_channel(4, std::vector<float>(n, -1.0f));
    auto arrays = [&](std::vector<std::vector<float>>& out) {
        qvParticleArrays p;
        p.count = n;
        p.age = age.data();
        p.blend[0] = b0.data();
        p.blend[1] = b1.data();
        p.weight[0] = w0.data();
        p.weight[1] = w1.data();
        for (std::size_t c = 0; c < 4; ++c) p.out[c] = out[c].data();
        return p;
    };
    qv_Particles_EvaluateCurves(emitter, arrays(by_particle), n);
    qv_Particles_EvaluateChannels(emitter, arrays(by_channel));
    // The comparison is exact, not within a tolerance, so a change to the order of the float
    // operations in one path alone can break it.
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t k = 0; k < n; ++k)
            ASSERT_EQ(by_particle[c][k], by_channel[c][k]) << "channel " << c << " particle " << k;
    EXPECT_EQ(by_particle[0][0], 0.0f);  // weight 0 gives 0 whatever the curve
    EXPECT_EQ(by_particle[2][3], 0.0f);  // the constant 0 curve
}

int g_rebuilds = 0;
// Leaves the curve and its flag untouched; the evaluating code has to clear the flag itself after
// the call.
void CountRebuild(qvPropertyCurve*) { ++g_rebuilds; }
float Doubled(const qvModifierBinding*, float value) { return 2.0f * value; }

TEST(ParticleCurves, SlotChannelsUseTheWrappedAgeAndTheModifierBinding) {
    static const qvParticleCurveHooks hooks = {CountRebuild, Doubled};
    qv_ParticleCurves_SetHooks(&hooks);
    g_rebuilds = 0;
    std::vector<qvEmitterSlot> slots(2);
    qvEmitterSlot& slot = slots[1];
    slot.particle_count = 3;
    // 2.5 / 2.0 is 1.25 periods; the whole period is dropped and the curves are read at 0.25.
    slot.age = 2.5f;
    slot.period = 2.0f;  // wrapped age 0.25
    qvSlotChannels holder0{RisingCurve(1.0f), RisingCurve(4.0f)};
    qvSlotChannels holder2{RisingCurve(1.0f), RisingCurve(1.0f)};
    holder2.second.rebuild = true;
    slot.holders[0] = &holder0;
    slot.holders[2] = &holder2;  // index 1 has no holder: skipped
    int target = 0;
    qvModifierBinding binding{&target, "scale", 0};
    slot.modifier = &binding;

    qv_Particles_EvaluateSlotChannels(slots, 1);
    const float base_at_quarter = RisingCurve(1.0f).base[10];  // age 0.25 is sample 10, blend 0
    ASSERT_EQ(slot.out_first.size(), 2u);
    EXPECT_NEAR(slot.out_first[0], base_at_quarter, 1e-5f);
    // The second curve gives 4 * 0.25 = 1 and the hook doubles it to 2. The first channel is
    // checked without the factor, so the modifier applies to the second only.
    EXPECT_NEAR(slot.out_second[0], 2.0f * 4.0f * base_at_quarter, 1e-5f);
    EXPECT_EQ(slot.out_first.count(1), 0u);
    EXPECT_EQ(g_rebuilds, 1);
    EXPECT_FALSE(holder2.second.rebuild);

    binding.name = "";  // neither a name nor an index: not bound
    qv_Particles_EvaluateSlotChannels(slots, 1);
    EXPECT_NEAR(slot.out_second[0], 4.0f * base_at_quarter, 1e-5f);
    qv_Particles_EvaluateSlotChannels(slots, 0);  // no particles: nothing
    EXPECT_TRUE(slots[0].out_first.empty());
    qv_ParticleCurves_SetHooks(nullptr);
}

std::vector<std::uint32_t> g_called;
void RecordCallback(std::uint32_t id, void*) { g_called.push_back(id); }

TEST(ParticleCurves, RefreshRunsTheQueueRebuildsAndPlacesTheEmitter) {
    static const qvParticleCurveHooks hooks = {CountRebuild, nullptr};
    qv_ParticleCurves_SetHooks(&hooks);
    g_rebuilds = 0;
    g_called.clear();
    qvEmitterCurves emitter;
    emitter.callbacks = {{RecordCallback, 5, nullptr}, {RecordCallback, 9, nullptr}};
    // Two of the curves are flagged, the emitter's own and one of the group, which makes the two
    // rebuilds counted below.
    emitter.group[1].rebuild = true;
    emitter.own.rebuild = true;
    for (int k = 0; k < 3; ++k) {
        emitter.base_position[k] = static_cast<float>(k);
        emitter.offset[k] = 10.0f;
    }
    qv_Emitter_Refresh(emitter);
    EXPECT_EQ(g_called, (std::vector<std::uint32_t>{5, 9}));
    EXPECT_TRUE(emitter.callbacks.empty());
    EXPECT_EQ(g_rebuilds, 2);
    EXPECT_EQ(emitter.world_position[2], 12.0f);
    qv_ParticleCurves_SetHooks(nullptr);
}

}  // namespace qv_effects_measures_test
