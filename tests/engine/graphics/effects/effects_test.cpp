// Effects: emission, measures, recording, the server lists, skid marks, VFX parts and statistics.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/effects/qv_EmitterMeasure.h"
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_LumpSlots.h"
#include "engine/graphics/effects/qv_ParticleCurves.h"
#include "engine/graphics/effects/qv_SkidMarks.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/effects/qv_VFXCulling.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXParticleRuntime.h"
#include "engine/graphics/effects/qv_VFXGlobals.h"
#include "engine/graphics/effects/qv_VFXPendingLumps.h"
#include "engine/graphics/effects/qv_VFXStats.h"
#include "engine/graphics/effects/qv_VFXTaskGroup.h"
#include "engine/graphics/effects/qv_VFXTriangleAreas.h"
#include "engine/graphics/effects/qv_VfxEmission.h"
#include "engine/graphics/effects/qv_VfxRecording.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/replay/replay_TestSupport.h"
#include "engine/system/containers/qv_RecordAccessors.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "tests/support/child_process.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/source_location.h"

// Particle emission: start points by shape (box shell slabs, shells, rings), start directions (towards and
// away from the centre, deviations and the roll), a replayed particle drawing the same values, and the
// small helpers (first-step times, sort slots, block sizes).
namespace {

float Length(const qvV3& v) { return std::sqrt(qv_V3_Dot(v, v)); }
// Compares component by component, so the tolerance bounds each axis separately and not the
// distance. A NaN in either vector makes a comparison false, so a direction that came out as NaN
// counts as not near.
bool Near(const qvV3& a, const qvV3& b, float tolerance = 1e-5f) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// Fills the parameters from the front and leaves the rest at the shape's defaults. There is no
// check against the size of params, so a caller must not pass more values than the array holds.
// The meaning of each position depends on the kind.
qvEmitterShape Shape(int kind, std::initializer_list<float> params) {
    qvEmitterShape shape;
    shape.kind = kind;
    int i = 0;
    for (float p : params) shape.params[i++] = p;
    return shape;
}

// The weights come in pairs for opposite slabs, here 24, 24, 12, 12, 6 and 6, which add up to 84.
// A pick walks the running sums 24, 48, 60, 72, 78 and 84. A draw equal to a sum still belongs to
// the slab that ends there, so 24.0 gives slab 0, 24.5 gives slab 1, and the full 84 gives slab 5
// and not an index past the end.
TEST(Emission, ABoxShellPicksItsSlabByVolumeAndTheLastForTheWholeWeight) {
    const float outer[3] = {4.0f, 2.0f, 6.0f};
    const float inner[3] = {2.0f, 1.0f, 3.0f};
    float weights[6];
    const float total = qv_VfxEmit_BoxShellWeights(outer, inner, weights);
    EXPECT_FLOAT_EQ(weights[0], 1.0f * 4.0f * 6.0f) << "+Y: |H - h| W D";
    EXPECT_FLOAT_EQ(weights[2], 3.0f * 1.0f * 4.0f) << "-Z: |D - d| h W";
    EXPECT_FLOAT_EQ(weights[4], 2.0f * 1.0f * 3.0f) << "-X: |W - w| h d";
    EXPECT_FLOAT_EQ(total, 2.0f * (24.0f + 12.0f + 6.0f));
    EXPECT_EQ(qv_VfxEmit_PickSlab(weights, total), 5) << "a draw of the whole weight: +X";
    EXPECT_EQ(qv_VfxEmit_PickSlab(weights, 24.0f), 0);
    EXPECT_EQ(qv_VfxEmit_PickSlab(weights, 24.5f), 1);

    // Every point lies in the shell: outside the inner box, inside the outer one.
    QV::Random particle(77);
    // The six parameters are full extents, the outer box first and then the inner one. Points are
    // measured from the centre, so the bounds checked below are halves: 2, 1, 3 for the outer box
    // and 1, 0.5, 1.5 for the inner one.
    const qvEmitterShape shell = Shape(kQvEmitBoxShell, {4, 2, 6, 2, 1, 3});
    for (int i = 0; i < 500; ++i) {
        const qvV3 p = qv_VfxEmit_Position(shell, particle, nullptr);
        ASSERT_TRUE(std::fabs(p.x) <= 2.0f && std::fabs(p.y) <= 1.0f && std::fabs(p.z) <= 3.0f);
        // Lying outside the inner box takes just one axis beyond its half extent, hence the "or".
        // Asking for all three would leave nothing but the corner regions of the shell.
        ASSERT_TRUE(std::fabs(p.x) >= 1.0f || std::fabs(p.y) >= 0.5f || std::fabs(p.z) >= 1.5f) << i;
    }
    // Inner extents equal to the outer ones: no volume, the origin.
    EXPECT_TRUE(Near(qv_VfxEmit_Position(Shape(kQvEmitBoxShell, {2, 2, 2, 2, 2, 2}), particle, nullptr), {0, 0, 0}));
}

TEST(Emission, ShellsAndRingsKeepTheirRadius) {
    QV::Random particle(5);
    // The polynomial sine the recordings were made with is a few percent off near half turns.
    for (int i = 0; i < 300; ++i) {
        // Both radii are 2.5, so the radius has no random part and any error in the length comes
        // from the sine and cosine. The tolerance is 8 per cent of the radius, which is 0.2 here.
        const qvV3 p = qv_VfxEmit_Position(Shape(kQvEmitSphereShell, {2.5f, 2.5f}), particle, nullptr);
        ASSERT_NEAR(Length(p), 2.5f, 2.5f * 0.08f) << i;
        ASSERT_LE(std::fabs(p.z), 2.5f);
        // A ring lies in the plane z = 0, which is checked exactly because no rounding should
        // reach that component. The radius is drawn between 1 and 3, and the bounds are widened by
        // the same 8 per cent as for the sphere.
        const qvV3 r = qv_VfxEmit_Position(Shape(kQvEmitRing, {1.0f, 3.0f}), particle, nullptr);
        ASSERT_EQ(r.z, 0.0f);
        ASSERT_LE(Length(r), 3.0f * 1.08f);
        ASSERT_GE(Length(r), 1.0f * 0.92f);
    }
    EXPECT_TRUE(Near(qv_VfxEmit_Position(Shape(kQvEmitPoint, {}), particle, nullptr), {0, 0, 0}));
}

TEST(Emission, DirectionsPointAtOrAwayFromTheCentreAndAlongXFromTheCentreItself) {
    QV::Random particle(9);
    // A direction draws from two sources: the particle's own generator and this separate state
    // word, handed over by address so that the call can step it. A replay has to restore both to
    // get the same direction again.
    std::uint32_t global = 1234;
    qvVfxEmitDirection inwards;
    inwards.flags = kQvEmitInwards;
    // At the centre the vector towards the centre has no length and cannot be normalised. The rule
    // is a fixed (1, 0, 0) in that case, so a particle born there still gets a unit direction.
    EXPECT_TRUE(Near(qv_VfxEmit_StartDirection(inwards, kQvEmitBox, {0, 0, 0}, nullptr, particle, &global), {1, 0, 0}))
        << "at the centre itself";
    EXPECT_TRUE(Near(qv_VfxEmit_StartDirection(inwards, kQvEmitBox, {0, 0, 4}, nullptr, particle, &global), {0, 0, -1}));
    qvVfxEmitDirection outwards;
    outwards.flags = kQvEmitOutwards;
    EXPECT_TRUE(Near(qv_VfxEmit_StartDirection(outwards, kQvEmitBox, {3, 0, 0}, nullptr, particle, &global), {1, 0, 0}));
    // The point shape has no centre to point from: (0, 0, 1).
    EXPECT_TRUE(Near(qv_VfxEmit_StartDirection(outwards, kQvEmitPoint, {3, 0, 0}, nullptr, particle, &global), {0, 0, 1}));
    // Along the mesh triangle's normals.
    qvVfxEmitDirection normals;
    normals.flags = kQvEmitAlongNormals;
    // The normals arrive as a plain sum over the triangle's corners and not as an average, so the
    // length is 3 here. The result must be (0, 1, 0), which means the call divides the length out
    // and callers need not normalise first.
    const qvV3 sum{0, 3, 0};
    const qvV3 along = qv_VfxEmit_StartDirection(normals, kQvEmitMesh, {1, 1, 1}, &sum, particle, &global);
    EXPECT_TRUE(Near(along, {0, 1, 0}));
}

TEST(Emission, WithoutDeviationsARolledParticleLeavesAlongTheBaseWhateverTheRoll) {
    qvVfxEmitDirection rolled;
    rolled.flags = kQvEmitRoll;
    rolled.base1 = 30.0f;
    rolled.base2 = 20.0f;
    std::uint32_t global = 99;
    std::vector<qvV3> seen;
    // Each seed gives another roll angle. With the deviations left at their defaults there is
    // nothing for the roll to turn, so all four particles must leave in the same direction to
    // within 1e-4.
    for (std::uint32_t seed : {1u, 2u, 3u, 400u}) {
        QV::Random particle(seed);
        seen.push_back(qv_VfxEmit_StartDirection(rolled, kQvEmitPoint, {0, 0, 0}, nullptr, particle, &global));
    }
    for (const qvV3& d : seen) EXPECT_TRUE(Near(d, seen[0], 1e-4f)) << d.x << " " << d.y << " " << d.z;
    // Guards the loop above against passing for the wrong reason: if the base angles were ignored,
    // all four directions would agree as well, but they would be the untouched (0, 0, 1).
    EXPECT_FALSE(Near(seen[0], {0, 0, 1}, 1e-2f)) << "the base angles turned it";

    // With deviations the roll spreads the particles about the base.
    rolled.max1 = 20.0f;
    // Two generators that differ in nothing but their seed. Once max1 opens a range of deviation,
    // the roll and the drawn angle must give visibly different directions, the reverse of what the
    // loop above demands.
    QV::Random a(1), b(987654321);
    EXPECT_FALSE(Near(qv_VfxEmit_StartDirection(rolled, kQvEmitPoint, {}, nullptr, a, &global),
                      qv_VfxEmit_StartDirection(rolled, kQvEmitPoint, {}, nullptr, b, &global), 1e-3f));
}

TEST(Emission, AVerticalBaseDirectionStillDeviates) {
    const qvV3 up{0, 1, 0};
    qvVfxEmitDirection vertical;
    // The shape settings keep a pointer to the base direction and not a copy, so `up` has to stay
    // alive for as long as `vertical` is used.
    vertical.fixed = &up;
    // Equal limits take the chance out of the drawn angle: whatever the generator gives, the
    // deviation is 30 degrees. The y component must then be cos 30, about 0.866, while the side
    // towards which the particle leans is left open.
    vertical.min1 = vertical.max1 = 30.0f;
    QV::Random particle(3);
    std::uint32_t global = 5;
    const qvV3 d = qv_VfxEmit_StartDirection(vertical, kQvEmitPoint, {}, nullptr, particle, &global);
    // A vertical base is the special case here, because a side axis built from it and the vertical
    // would have no length, and dividing by that would give NaN or infinity. The check asserts, so
    // the length and angle tests below run on finite numbers only.
    ASSERT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
    EXPECT_NEAR(Length(d), 1.0f, 1e-2f);
    EXPECT_NEAR(d.y, std::cos(30.0f * 3.14159265f / 180.0f), 0.01f) << "turned 30 degrees off the vertical";
}

TEST(Emission, AReplayedParticleWithTheSameGeneratorStateDrawsTheSameValues) {
    const qvEmitterShape sphere = Shape(kQvEmitSphereShell, {1.0f, 4.0f});
    qvVfxEmitDirection spread;
    spread.flags = kQvEmitOutwards | kQvEmitRoll;
    spread.min1 = -10.0f;
    spread.max1 = 25.0f;
    spread.max2 = 15.0f;
    // The live particle and its replay start from equal generator states, and so do the two global
    // words. Each side steps its own pair, so a call that drew once too often on one side would
    // show at the next comparison.
    QV::Random live(4321), replayed(4321);
    std::uint32_t global_live = 8, global_replayed = 8;
    for (int i = 0; i < 20; ++i) {
        const qvV3 p = qv_VfxEmit_Position(sphere, live, nullptr);
        const qvV3 q = qv_VfxEmit_Position(sphere, replayed, nullptr);
        ASSERT_EQ(p.x, q.x);
        ASSERT_EQ(p.z, q.z);
        const qvV3 d = qv_VfxEmit_StartDirection(spread, kQvEmitSphereShell, p, nullptr, live, &global_live);
        const qvV3 e = qv_VfxEmit_StartDirection(spread, kQvEmitSphereShell, q, nullptr, replayed, &global_replayed);
        ASSERT_EQ(d.x, e.x);
        ASSERT_EQ(d.y, e.y);
        // Equal seeds prove that both sides took equally many steps, which equal positions alone
        // would not. It also means the next round starts from the same state, so the comparison
        // covers a whole chain of draws.
        ASSERT_EQ(live.GetSeed(), replayed.GetSeed());
    }
}

TEST(Emission, FirstStepsSortSlotsAndBlockSizes) {
    QV::Random particle(11);
    for (int i = 0; i < 200; ++i) {
        const float t = qv_VfxEmit_FirstStepTime(particle, 0.04f);
        // The first step is a whole number of sevenths of the step length. Multiplying t / 0.04 by
        // 7 must therefore give an integer from 1 to 7: k = 7 is the whole step of 0.04, and 0 is
        // excluded, so a particle gets some time at once.
        const float k = t / 0.04f * 7.0f;
        ASSERT_NEAR(k, std::round(k), 1e-3f);
        ASSERT_GE(std::round(k), 1.0f);
        ASSERT_LE(std::round(k), 7.0f);
    }
    EXPECT_GT(qv_VfxEmit_FirstStepTime(particle, 0.0f), 0.0f) << "without a step: the fraction itself";
    // The used slots need not be sorted. Over all five entries the lowest number not present is 4.
    // The second argument limits the search: with 2 entries only 0 and 1 count as used, so 2 is
    // free, and with none the answer is 0.
    const std::uint8_t slots[] = {0, 1, 3, 2, 5};
    EXPECT_EQ(qv_VfxEmit_LowestFreeSortSlot(slots, 5), 4);
    EXPECT_EQ(qv_VfxEmit_LowestFreeSortSlot(slots, 2), 2);
    EXPECT_EQ(qv_VfxEmit_LowestFreeSortSlot(slots, 0), 0);
    // The sizes build on each other: the plain block is 141316, spin adds 10240 to make 151556,
    // and trails add another 640 to make 152196. A change to what a particle stores in a block
    // shows up here.
    EXPECT_EQ(qv_VfxEmit_BlockSize(kQvEmitBlockWithTrails | kQvEmitBlockWithSpin), 152196);
    EXPECT_EQ(qv_VfxEmit_BlockSize(kQvEmitBlockWithSpin), 151556);
    EXPECT_EQ(qv_VfxEmit_BlockSize(0), 141316);
}

}  // namespace

// Emitter measures, mesh emitter surfaces and particle property curves.
namespace qv_effects_measures_test {

TEST(EmitterMeasure, EachShapeKindTimesTheScale) {
    qvMeshEmitterSurface mesh;
    mesh.positions = {0, 0, 0, 2, 0, 0, 0, 3, 0};
    mesh.triangles = {0, 1, 2};
    // The mesh areas have to be worked out before the mesh is measured. The single triangle has
    // legs 2 and 3, so its area is 3, and the case of kind 5 with scale 2 below expects 3 x 2 = 6.
    qv_MeshEmitter_PrepareAreas(mesh);
    struct Case {
        int kind;
        std::vector<float> params;
        float scale;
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
    // One mesh is attached to every case, although only kind 5 reads an area from it. The
    // comparison allows only a few units in the last place, so the factor 4.1886854 has to match
    // the code's own; a closer value for four thirds of pi, 4.1887902, would fail. Kind 9 is not a
    // known shape and measures 0.
    for (const Case& c : cases) {
        qvEmitterShape shape;
        shape.kind = c.kind;
        for (std::size_t i = 0; i < c.params.size(); ++i) shape.params[i] = c.params[i];
        shape.scale = c.scale;
        shape.mesh = &mesh;
        EXPECT_FLOAT_EQ(qv_Emitter_Measure(shape), c.expected) << "kind " << c.kind;
    }
    qvEmitterShape no_mesh;
    // A mesh shape whose mesh pointer was not set measures 0 and is not dereferenced. An emitter
    // can therefore be measured before it has been given its mesh.
    no_mesh.kind = 5;
    EXPECT_EQ(qv_Emitter_Measure(no_mesh), 0.0f);
}

TEST(MeshEmitter, RandomPointsFollowTheAreaAndReflectPastTheDiagonal) {
    // Two triangles: one of area 0.5, one of area 1.5.
    qvMeshEmitterSurface mesh;
    // The second triangle stands 10 units away along x, so the x of a point tells at once which
    // triangle it came from. Its legs are 3 and 1, giving the area 1.5 and the running sums 0.5
    // and 2.0.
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
        // A second generator with the same seed repeats the draws by hand in the order the code
        // must use: first the position on the total area, then u, then v. Changing that order
        // would alter the points of every recording.
        QV::Random copy(seed);
        const float pick = qv_Effects_Draw(copy) * 2.0f;
        float u = qv_Effects_Draw(copy);
        float v = qv_Effects_Draw(copy);
        // The pair (u, v) covers a whole parallelogram, and the half with u + v above 1 lies
        // outside the triangle. Reflecting brings it back inside: 0.8 and 0.6 become 0.2 and 0.4.
        // No draw is thrown away, so a point costs three draws in either case.
        if (u + v > 1.0f) {
            reflected = true;
            u = 1.0f - u;
            v = 1.0f - v;
        }
        float point[3];
        const std::uint32_t triangle = qv_MeshEmitter_RandomPoint(mesh, point, generator);
        // The first triangle takes picks up to and including 0.5 and the second takes the rest up
        // to 2.0, so it is chosen three times as often.
        EXPECT_EQ(triangle, pick <= 0.5f ? 0u : 1u) << seed;
        const float ax = triangle ? 10.0f : 0.0f;
        const float bx = triangle ? 3.0f : 1.0f;
        EXPECT_FLOAT_EQ(point[0], ax + bx * u) << seed;
        EXPECT_FLOAT_EQ(point[1], v) << seed;
        EXPECT_EQ(generator.GetSeed(), copy.GetSeed()) << "three draws";
    }
    // Makes sure the seeds above reached the reflected half at least once; otherwise the loop
    // would say nothing about that branch.
    EXPECT_TRUE(reflected);
}

// A curve whose base rises from 0 to `scale` over the age, with a range of half of it everywhere.
qvPropertyCurve RisingCurve(float scale) {
    float base[kQvCurveKeyedSamples];
    float range[kQvCurveKeyedSamples];
    for (int i = 0; i < kQvCurveKeyedSamples; ++i) {
        // The base climbs evenly from 0 at the first keyed sample to `scale` at the last, while
        // the range stays flat at half of `scale`. A blend of 1 therefore adds exactly 0.5 x scale
        // at any age, which keeps the expected values easy to work out.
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
    // Samples stand 0.025 apart. The last regular one is held just below 1, the next sits at
    // exactly 1, and one more at 1.1 repeats the last base. An age of 1 thus still has a neighbour
    // above it to interpolate towards.
    EXPECT_FLOAT_EQ(curve.ages[1], 0.025f);
    EXPECT_LT(curve.ages[40], 1.0f);
    EXPECT_EQ(curve.ages[41], 1.0f);
    EXPECT_FLOAT_EQ(curve.ages[42], 1.1f);
    EXPECT_EQ(curve.base[42], curve.base[41]);
    // Half-way between samples 2 and 3 with blend 1: base and range interpolated.
    const float expected = 0.5f + (curve.base[2] + curve.base[3]) / 2.0f;
    // The age 0.0625 is 2.5 sample steps of 0.025, so it falls half-way between samples 2 and 3.
    // The full blend adds the range of 0.5. The result is also kept in `last`, which the next line
    // checks.
    EXPECT_NEAR(qv_PropertyCurve_Evaluate(curve, 0.0625f, 1.0f), expected, 1e-5f);
    EXPECT_NEAR(curve.last, expected, 1e-5f);

    // The same base in all samples and a range of 0 make a constant curve. Evaluating it gives the
    // value exactly, whatever the age and blend, so the comparison needs no tolerance.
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

    // The same particles go through two separate implementations, and the results must agree to
    // the last bit. An odd count such as 257 leaves a remainder for code that works through
    // particles in even groups.
    constexpr std::size_t n = 257;
    std::vector<float> age(n), b0(n), b1(n), w0(n), w1(n);
    QV::Random random(99);
    for (std::size_t k = 0; k < n; ++k) {
        // The factor keeps the ages below 1, so the particles stay inside the range that the keyed
        // samples cover.
        age[k] = qv_Effects_Draw(random) * 0.999f;
        b0[k] = qv_Effects_Draw(random);
        b1[k] = qv_Effects_Draw(random);
        w0[k] = k % 5 == 0 ? 0.0f : qv_Effects_Draw(random);  // some weights 0
        w1[k] = k % 7 == 0 ? 0.0f : qv_Effects_Draw(random);
    }
    // Both result sets start at -1, which stands out from a written 0. A channel that is skipped
    // for being the constant 0 still has to write zeros, or the comparison would find the -1 left
    // behind.
    std::vector<std::vector<float>> by_particle(4, std::vector<float>(n, -1.0f));
    std::vector<std::vector<float>> by_channel(4, std::vector<float>(n, -1.0f));
    // Builds the view over the test's own vectors. It holds raw pointers, so none of the vectors
    // may be resized while a view is in use. Both paths share the same inputs and differ in their
    // output arrays alone.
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
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t k = 0; k < n; ++k)
            ASSERT_EQ(by_particle[c][k], by_channel[c][k]) << "channel " << c << " particle " << k;
    EXPECT_EQ(by_particle[0][0], 0.0f);  // weight 0 gives 0 whatever the curve
    // Output 0 is the emitter's own curve and outputs 1 to 3 are its group curves, so output 2
    // belongs to group[1], the constant 0. Particle 3 has two drawn weights, which shows that this
    // zero comes from the curve.
    EXPECT_EQ(by_particle[2][3], 0.0f);  // the constant 0 curve
}

int g_rebuilds = 0;
// Counts the calls and leaves the curve as it is. When a curve's rebuild flag is found cleared
// afterwards, it was the evaluating code that cleared it and not this hook.
void CountRebuild(qvPropertyCurve*) { ++g_rebuilds; }
float Doubled(const qvModifierBinding*, float value) { return 2.0f * value; }

TEST(ParticleCurves, SlotChannelsUseTheWrappedAgeAndTheModifierBinding) {
    // The hooks are registered by address, so the table is static and outlives every call made
    // through it. The pointer is set back to null at the end, so that later tests do not run into
    // the counters of this one.
    static const qvParticleCurveHooks hooks = {CountRebuild, Doubled};
    qv_ParticleCurves_SetHooks(&hooks);
    g_rebuilds = 0;
    std::vector<qvEmitterSlot> slots(2);
    qvEmitterSlot& slot = slots[1];
    slot.particle_count = 3;
    // An age of 2.5 in a period of 2 is 0.5 into the second round, and 0.5 / 2 gives the wrapped
    // age 0.25. Without the wrap the curve would be read past its end.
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
    // The expected value is read from the curve's tenth sample and not written as a number, so the
    // test does not depend on how many keyed samples there are. The blend of 0 leaves the range
    // out.
    const float base_at_quarter = RisingCurve(1.0f).base[10];  // age 0.25 is sample 10, blend 0
    ASSERT_EQ(slot.out_first.size(), 2u);
    EXPECT_NEAR(slot.out_first[0], base_at_quarter, 1e-5f);
    // The second channel runs through the modifier hook, the first does not. The curve reaches 4
    // times the plain base, and the hook doubles that. Once the binding is no longer valid, the
    // same channel falls back to the plain 4 times.
    EXPECT_NEAR(slot.out_second[0], 2.0f * 4.0f * base_at_quarter, 1e-5f);
    EXPECT_EQ(slot.out_first.count(1), 0u);
    // Of the four curves in the two holders just one had its rebuild flag set, so exactly one call
    // is expected. Clearing the flag keeps the following evaluations from rebuilding it again.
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
    // The list is global and keeps its content between tests in one process, so it is emptied
    // before the callbacks are counted.
    g_called.clear();
    qvEmitterCurves emitter;
    emitter.callbacks = {{RecordCallback, 5, nullptr}, {RecordCallback, 9, nullptr}};
    emitter.group[1].rebuild = true;
    emitter.own.rebuild = true;
    for (int k = 0; k < 3; ++k) {
        emitter.base_position[k] = static_cast<float>(k);
        emitter.offset[k] = 10.0f;
    }
    // One refresh does three things: it runs the queued callbacks in the order they were added and
    // empties the queue, rebuilds the two flagged curves, and sets the world position to base plus
    // offset, for example 2 + 10 = 12 on the third axis.
    qv_Emitter_Refresh(emitter);
    EXPECT_EQ(g_called, (std::vector<std::uint32_t>{5, 9}));
    EXPECT_TRUE(emitter.callbacks.empty());
    EXPECT_EQ(g_rebuilds, 2);
    EXPECT_EQ(emitter.world_position[2], 12.0f);
    qv_ParticleCurves_SetHooks(nullptr);
}

}  // namespace qv_effects_measures_test

// The effects' replay records: automatic lumps (recorded only while recording, replayed both ways), effect
// changes, and the per-thread particle buffers committed as one item per 2048 records.
namespace {

class VfxRecordingTest : public qv_replay_test::ReplayTest {
protected:
    void SetUp() override {
        ReplayTest::SetUp();
        // Staging buffers and a ring of the engine's sizes: a full particle item is larger than the
        // replay tests' own.
        qv_AR_PrintMemoryDiagnostics();
        // The recorder is built a second time, now with the larger buffers. This has to come
        // before the types are registered, since they belong to the recorder that exists at that
        // moment.
        qv_AR_Construct();
        ASSERT_EQ(qv_AR_Initialise(0x100000, 2000000), 0);
        qv_AR_RecordSwitchOn();
        // Registering does nothing when the types are already known. Pointers left from an earlier
        // recorder have to be forgotten first, or the new recorder would be left without types and
        // the old pointers would go on being used.
        qv_VfxRec_ForgetSessionTypes();
        qv_VfxRec_RegisterSessionTypes();
    }
    void TearDown() override {
        // The order matters. Ending the thread commits what its buffer still holds and so needs a
        // working recorder, and playback has to stop before the base class takes the recorder
        // down. The type pointers are dropped last, when what they point to has been freed.
        qv_VfxRec_EndThread();
        if (qv_AR_IsPlayingBack()) qv_AR_StopPlayback();
        ReplayTest::TearDown();  // the recorder frees the types
        qv_VfxRec_ForgetSessionTypes();
    }
    static void RunUntilHalted() {
        // The limit of 1000 updates turns a playback that does not halt into a failed check in the
        // test and not into an endless loop.
        for (int i = 0; i < 1000 && !qv_AR_IsHalted(); ++i) qv_AR_UpdatePlayback();
    }
};

TEST_F(VfxRecordingTest, TheTypesAreRegisteredOnceUndoneByBlending) {
    qvARSessionType* autoLump = qv_VfxRec_GetAutoLumpType();
    ASSERT_TRUE(autoLump);
    qv_VfxRec_RegisterSessionTypes();
    EXPECT_EQ(qv_VfxRec_GetAutoLumpType(), autoLump) << "a second registration does nothing";
    for (qvARSessionType* type : {autoLump, qv_VfxRec_GetEffectType(), qv_VfxRec_GetParticleType()}) {
        EXPECT_EQ(type->reverse_mode, 5) << type->name;
        EXPECT_EQ(type->search_window_ms, 500000) << type->name;
    }
    EXPECT_STREQ(autoLump->name, "VFX-AutoLump");
    EXPECT_STREQ(qv_VfxRec_GetEffectType()->name, "VFX-Effect");
    EXPECT_STREQ(qv_VfxRec_GetParticleType()->name, "VFX-Particle");
}

TEST_F(VfxRecordingTest, ADetachedAutomaticLumpIsRecordedOnlyWhileRecordingAndReplayedBothWays) {
    QV::Lump parent("effect");
    auto* spark = new QV::Lump("spark");
    parent.AppendChild(spark);
    qvM34 there;
    qv_M34_SetIdentity(&there);
    there.m[3][1] = 2.5f;
    spark->SetMatrix(there);

    qv_AR_RecordSwitchOff();
    qv_AR_RecordLumpMatrix(spark, spark->localMatrix);
    EXPECT_EQ(qv_VfxRec_GetAutoLumpType()->items_recorded, 0u) << "nothing is recorded while not recording";
    qv_AR_RecordSwitchOn();

    LiveFrame();
    // The record is taken while the lump still hangs under its parent, because both the parent and
    // the matrix are needed to put it back. After the detach there would be no parent left to
    // note.
    qv_AR_RecordLumpMatrix(spark, spark->localMatrix);
    spark->Detach();
    // The lump is moved to 9 after it was recorded. Finding 2.5 after the backward run then proves
    // that the matrix came out of the record and was not simply left alone.
    qvM34 moved = there;
    moved.m[3][1] = 9.0f;
    spark->SetMatrix(moved);
    LiveFrame();
    LiveFrame();
    EXPECT_EQ(qv_VfxRec_GetAutoLumpType()->items_recorded, 1u);

    // Backwards over the detach: the lump is back under its parent with its matrix.
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    // The first resume plays back towards the start of the recording and halts there; the resume
    // after it plays forwards to the end. The tests below use this pair again to see each change
    // undone and then made again.
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_EQ(spark->parent, &parent);
    EXPECT_FLOAT_EQ(spark->localMatrix.m[3][1], 2.5f);
    // Forwards again: detached.
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_EQ(spark->parent, nullptr);
    qv_AR_StopPlayback();
    delete spark;
}

TEST_F(VfxRecordingTest, AFreedLumpSlotIsRecordedAsItLeavesAndABackwardReplayHangsItFirstUnderItsParent) {
    QV::Lump parent("effect");
    auto* sibling = new QV::Lump("sibling");
    auto* spark = new QV::Lump("spark");
    parent.AppendChild(sibling);
    parent.AppendChild(spark);
    // Lumps leave an effect in two ways, and both are set up here: `spark` through a slot table
    // and `smoke` through the pending list. Each must produce its own record, so the total
    // expected further down is 2.
    qvLumpSlotTable slots(2);
    slots.lumps[1] = spark;
    slots.in_use[1].store(1);
    QV::VFXPendingLumpList pending(1);
    auto* smoke = new QV::Lump("smoke");
    parent.AppendChild(smoke);
    pending.entries[0] = smoke;
    pending.count.store(1);

    LiveFrame();
    // The caller does not record anything itself. Releasing the slot and flushing the list do that
    // as part of detaching, so a lump that leaves by either way can be brought back in a replay.
    qv_LumpSlots_Release(slots, 1);
    pending.Flush();
    LiveFrame();
    LiveFrame();
    ASSERT_EQ(spark->parent, nullptr);
    ASSERT_EQ(smoke->parent, nullptr);
    EXPECT_EQ(qv_VfxRec_GetAutoLumpType()->items_recorded, 2u) << "the slot's lump and the pending list's";

    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_EQ(spark->parent, &parent);
    EXPECT_EQ(smoke->parent, &parent);
    // The sibling was the first child and both lumps came after it. Re-attaching puts them at the
    // front, so a replay restores who the parent is but not the order of its children.
    EXPECT_NE(parent.GetChild(0), sibling) << "re-attached lumps come first";
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_EQ(spark->parent, nullptr);
    EXPECT_EQ(smoke->parent, nullptr);
    qv_AR_StopPlayback();
    delete spark;
    delete smoke;
}

TEST_F(VfxRecordingTest, ASpawnedLumpIsDetachedBackwardsAndAttachedAgainForwards) {
    QV::Lump parent("effect");
    auto* spark = new QV::Lump("spark");
    parent.AppendChild(spark);
    LiveFrame();
    // This is the mirror image of recording a detach and is called after the lump has been
    // appended. Undoing it takes the lump away and redoing it hangs it back, so the expected
    // parents are the reverse of those in the tests above.
    qv_VfxRec_RecordAutoLumpAttached(spark, spark->localMatrix);
    LiveFrame();
    LiveFrame();
    ASSERT_EQ(qv_VfxRec_GetAutoLumpType()->items_recorded, 1u);
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_EQ(spark->parent, nullptr) << "backwards over an attach";
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_EQ(spark->parent, &parent) << "forwards over an attach";
    qv_AR_StopPlayback();
}

TEST_F(VfxRecordingTest, AnEffectChangeIsRecordedOnlyForAnotherEffectAndReplayedIntoTheSlot) {
    int effect_a = 0, effect_b = 0;
    // The record refers to the slot by its address, and playback writes the effect back through
    // it. The slot must therefore outlive the playback. The two integers merely provide distinct
    // addresses to serve as effects.
    void* slot = &effect_a;
    LiveFrame();
    qv_VfxRec_RecordEffectChange(&slot, &effect_a, &effect_a);
    qv_VfxRec_RecordEffectChange(&slot, nullptr, &effect_a);
    EXPECT_EQ(qv_VfxRec_GetEffectType()->items_recorded, 0u) << "the same effect, or none before";
    qv_VfxRec_RecordEffectChange(&slot, &effect_a, &effect_b);
    // The test stores the new effect itself. The previous one has already been handed over on the
    // line before, as the value that a backward replay will put back.
    slot = &effect_b;
    LiveFrame();
    LiveFrame();
    EXPECT_EQ(qv_VfxRec_GetEffectType()->items_recorded, 1u);
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_EQ(slot, &effect_a) << "backwards: the previous effect";
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_EQ(slot, &effect_b);
}

TEST_F(VfxRecordingTest, The2049thParticleOfAThreadFirstCommitsOneItemOf2048Records) {
    int arrays = 0, emitter_type = 0;
    qvARSessionType* type = qv_VfxRec_GetParticleType();
    LiveFrame();
    // Sets the emitter type that the following particles belong to. The setting and the buffer are
    // per thread, which is why the second thread further down begins the effect again for itself.
    qv_VfxRec_BeginEffect(&emitter_type, nullptr);
    qvVfxParticleRecord record{};
    record.arrays = &arrays;
    for (int i = 0; i < 2048; ++i) {
        record.id = static_cast<std::uint32_t>(i + 1);
        ASSERT_TRUE(qv_VfxRec_AppendParticle(kQvVfxParticlesEmitted, record));
    }
    // A buffer of 2048 records is full but not yet written. The commit happens when the next
    // particle finds no room: one item is recorded, and the new particle becomes the first in the
    // emptied buffer.
    EXPECT_EQ(type->items_recorded, 0u);
    EXPECT_EQ(qv_VfxRec_BufferedParticles(), 2048);
    ASSERT_TRUE(qv_VfxRec_AppendParticle(kQvVfxParticlesEmitted, record));
    EXPECT_EQ(type->items_recorded, 1u);
    // The size is made up of 8 bytes, one pointer, a 4-byte count and the 2048 records. A new
    // field in the record grows the item 2048 times as much, and the recorder's buffers must still
    // be able to take it.
    const std::uint32_t item = 8 + sizeof(void*) + 4 + 2048 * sizeof(qvVfxParticleRecord);
    EXPECT_EQ(type->gross_bytes, item) << "one block of one item of 2048 records";
    EXPECT_EQ(qv_VfxRec_BufferedParticles(), 1);

    // A removal is another kind: what the buffer holds goes first.
    ASSERT_TRUE(qv_VfxRec_AppendParticle(kQvVfxParticlesRemoved, record));
    EXPECT_EQ(type->items_recorded, 2u);
    // Another thread records into its own buffer.
    std::thread other([&] {
        qv_VfxRec_BeginEffect(&emitter_type, nullptr);
        qv_VfxRec_AppendParticle(kQvVfxParticlesEmitted, record);
        EXPECT_EQ(qv_VfxRec_BufferedParticles(), 1);
        qv_VfxRec_EndThread();
    });
    other.join();
    // The count so far: the full item, the single emission pushed out by the removal, and the
    // other thread's particle. This thread still holds its removal in its own buffer, and ending
    // the thread commits that as the fourth item.
    EXPECT_EQ(type->items_recorded, 3u);
    EXPECT_EQ(qv_VfxRec_BufferedParticles(), 1);
    qv_VfxRec_EndThread();
    EXPECT_EQ(type->items_recorded, 4u);
    EXPECT_EQ(qv_VfxRec_GetMode(), kQvVfxRecordNone);

    // Not recording: no mode, nothing buffered.
    qv_AR_SetStateSuspended();
    // While recording is suspended both calls report false and change nothing, so callers can use
    // the result to skip filling a record.
    EXPECT_FALSE(qv_VfxRec_SetMode(kQvVfxRecordParticle, kQvVfxParticlesEmitted));
    EXPECT_FALSE(qv_VfxRec_AppendParticle(kQvVfxParticlesEmitted, record));
    qv_AR_SetStateRecording();
}


// A behaviour's emissions and deaths recorded by its update job: playing back over them removes and
// re-makes the particles, a re-made particle drawing the values it drew when it was first emitted.
TEST_F(VfxRecordingTest, EmittedAndDeadParticlesAreRemovedAndMadeAgainAsTheReplayPlays) {
    QV::VFXBehaviour behaviour("sparks");
    // Assigning a property replaces its keys, and the update works from baked values. Each curve
    // must be baked after such a change, which the loop below does for all four and which is
    // repeated for the emission rate later on.
    behaviour.emitRate = TimelineProperty<float>(40.0f);
    behaviour.particleLife = 100.0f;
    behaviour.particleLifeVariation = 5.0f;
    behaviour.maxParticles = 64;
    behaviour.flags = QV::kVFXBehaviourUseWorldSpace;
    for (auto* curve : {&behaviour.emitRate, &behaviour.emitSpeed, &behaviour.particleSize, &behaviour.dragFactor})
        curve->Bake();
    QV::VFXInstance instance;
    QV::VFXTransform transform;
    transform.translation = {1.0f, 2.0f, 3.0f};
    // The runtime is held by a pointer so that the test can destroy it before the end and then
    // play a record that still names it. The reference to its particle set below is good only
    // until then.
    auto runtime = std::make_unique<QV::VFXParticleRuntime>(1, 64);
    QV::VFXEmitterBinding binding;
    binding.transform = &transform;
    runtime->GetEmitterTable().AttachEmitter(0, &instance, 0, binding);
    QV::VFXBehaviourUpdateArgs args;
    args.behaviour = &behaviour;
    args.step = 0.1f;
    QV::VFXParticleSet& set = *runtime->GetParticleSet(0);

    struct Seen {
        std::uint32_t id;
        float life, sizeRandom;
    };
    // The particles are keyed by their id and not by their index. A removal can change the order
    // in the arrays and a replay can make the particles in other places, but the id stays with the
    // particle.
    const auto snapshot = [&] {
        std::map<std::uint32_t, Seen> seen;
        for (std::int32_t i = 0; i < set.count; ++i) {
            const auto p = static_cast<std::size_t>(i);
            seen[set.particleId[p]] = {set.particleId[p], set.life[p], set.sizeRandom[p]};
        }
        return seen;
    };

    LiveFrame();
    runtime->RunUpdate(args);
    ASSERT_GE(set.count, 3);
    const auto emitted = snapshot();
    // The second particle is made to die on the next update; nothing more is emitted.
    behaviour.emitRate = TimelineProperty<float>(0.0f);
    behaviour.emitRate.Bake();
    // The id and the generator seed are copied before the particle dies, since its place in the
    // arrays may hold another particle afterwards. Both are needed later to build the record by
    // hand.
    const std::uint32_t dead = set.particleId[1];
    const Seen before = emitted.at(dead);
    const std::uint32_t seed = set.seed[1];
    // With a life of 0 the particle has outlived its time at the next update. The rate was set to
    // 0 before that, so the second update contains one death and no emission, and each of the two
    // updates yields one kind of record.
    set.life[1] = 0.0f;
    LiveFrame();
    runtime->RunUpdate(args);
    LiveFrame();
    LiveFrame();
    ASSERT_EQ(set.count, static_cast<std::int32_t>(emitted.size()) - 1);
    EXPECT_EQ(qv_VfxRec_GetParticleType()->items_recorded, 2u) << "one emission item, one removal item";
    EXPECT_EQ(qv_VfxRec_GetMode(), kQvVfxRecordNone) << "the job's records were committed at its end";

    // Backwards: the death is undone first (the particle is back as it died), then the emission (every
    // particle goes).
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_EQ(set.count, 0) << "before the emission there were none";
    // Forwards: the emission makes them again, the death removes the same one.
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    const auto replayed = snapshot();
    ASSERT_EQ(replayed.size(), emitted.size() - 1);
    // The survivors must have the same life and size value as at their first emission, compared
    // exactly. These were drawn at random, so they can agree only if each particle's generator
    // starts again from its recorded state.
    for (const auto& [id, seen] : replayed) {
        ASSERT_TRUE(emitted.count(id)) << id;
        EXPECT_EQ(seen.life, emitted.at(id).life) << "the same draws from the recorded generator state";
        EXPECT_EQ(seen.sizeRandom, emitted.at(id).sizeRandom);
    }
    EXPECT_FALSE(replayed.count(dead));
    qv_AR_StopPlayback();

    // The death's record alone, played backwards and twice forwards through the handlers.
    std::vector<std::uint8_t> item(4 + sizeof(qvVfxParticleRecord));
    const std::uint32_t one = 1;
    // The bytes follow the layout that the handlers read: a 4-byte count, then the records without
    // a gap. Copying with memcpy avoids writing a record through a pointer that may not be
    // aligned, since it starts at offset 4.
    std::memcpy(item.data(), &one, 4);
    qvVfxParticleRecord record{};
    record.id = dead;
    record.generator = seed;
    record.arrays = runtime.get();
    record.serial = runtime->GetSerial();
    record.emitterType = &behaviour;
    record.link = &instance;  // the slot's instance drove its emission
    record.position = {4.0f, 5.0f, 6.0f};
    record.age = 1.5f;
    // The life of 7.5 lies far from the 95 to 105 that the behaviour can draw. The check below can
    // therefore tell a life taken from the record from one drawn again, while the size value must
    // come from the generator.
    record.life = 7.5f;
    for (float& factor : record.factors) factor = 0.5f;
    // The kind of record travels as a number inside a pointer argument. It is not an address and
    // must not be followed.
    void* removed = reinterpret_cast<void*>(std::uintptr_t{kQvVfxParticlesRemoved});
    std::memcpy(item.data() + 4, &record, sizeof record);
    const std::int32_t count = set.count;
    qv_VFXReplay_ParticleUndo(nullptr, item.data(), nullptr, removed, -1.0f);
    ASSERT_EQ(set.count, count + 1);
    // A re-made particle goes to the end of the arrays. The index stays usable for the later
    // checks, because the count returns to its old value in between and the next re-made particle
    // lands in the same place.
    const auto last = static_cast<std::size_t>(set.count - 1);
    EXPECT_EQ(set.particleId[last], dead);
    EXPECT_EQ(set.age[last], 1.5f);
    EXPECT_EQ(set.position[last].x, 4.0f);
    EXPECT_EQ(set.stepTime[last], 0.0f);
    EXPECT_EQ(set.life[last], 7.5f) << "the life and factors its emission gave it";
    EXPECT_EQ(set.sizeFactor[last], 0.5f);
    EXPECT_EQ(set.sizeRandom[last], before.sizeRandom) << "the draws of its first generator state";
    qv_VFXReplay_ParticleUndo(nullptr, item.data(), nullptr, removed, -1.0f);
    EXPECT_EQ(set.count, count + 1) << "a particle already there is not made twice";
    // Playing the removal forwards looks for the particle by its id. The second time that id is
    // gone, and the count must not change; removing by index would take away a living particle in
    // its place.
    qv_VFXReplay_ParticleRedo(nullptr, item.data(), nullptr, removed, 1.0f);
    EXPECT_EQ(set.count, count);
    qv_VFXReplay_ParticleRedo(nullptr, item.data(), nullptr, removed, 1.0f);
    EXPECT_EQ(set.count, count) << "nothing spawned after it stands in";
    // A particle emitted without a link had the neutral factors, whatever its record holds.
    record.link = nullptr;
    std::memcpy(item.data() + 4, &record, sizeof record);
    qv_VFXReplay_ParticleUndo(nullptr, item.data(), nullptr, removed, -1.0f);
    ASSERT_EQ(set.count, count + 1);
    // The record still carries factors of 0.5, but without a link they do not count and 1 is used.
    // The link decides whether the stored factors mean anything.
    EXPECT_EQ(set.sizeFactor[last], 1.0f);
    EXPECT_EQ(set.redFactor[last], 1.0f);
    qv_VFXReplay_ParticleRedo(nullptr, item.data(), nullptr, removed, 1.0f);
    EXPECT_EQ(set.count, count);

    // A record of another behaviour re-makes nothing; one of a runtime that is gone is passed over.
    record.emitterType = &instance;
    // Each change to the local record has to be copied into the item again, since the handlers
    // read the bytes and not the variable.
    std::memcpy(item.data() + 4, &record, sizeof record);
    qv_VFXReplay_ParticleUndo(nullptr, item.data(), nullptr, removed, -1.0f);
    EXPECT_EQ(set.count, count);
    // From here on the record names a runtime that no longer exists, by its old address and
    // serial. Both handlers have to notice this before they use the address. The particle set went
    // with the runtime, so nothing may be read from it any more.
    runtime.reset();
    qv_VFXReplay_ParticleUndo(nullptr, item.data(), nullptr, removed, -1.0f);
    qv_VFXReplay_ParticleRedo(nullptr, item.data(), nullptr, removed, 1.0f);
}

// A particle's life and start speed are drawn within their variations on both sides of their base values.
TEST(Emission, TheLifeAndSpeedVariationsSpreadEitherSideOfTheirBase) {
    QV::VFXBehaviour behaviour("smoke");
    behaviour.emitRate = TimelineProperty<float>(600.0f);
    behaviour.particleLife = 100.0f;
    behaviour.particleLifeVariation = 5.0f;
    behaviour.emitSpeed = TimelineProperty<float>(10.0f);
    // The variation is set on the keys in place and not by assigning a new property, so the test
    // calls the listener itself. The curve is then baked, because otherwise the update would not
    // see the variation.
    for (auto& key : behaviour.emitSpeed) key.variation = 2.0f;
    behaviour.emitSpeed.listener->InvokeNone();
    behaviour.maxParticles = 64;
    for (auto* curve : {&behaviour.emitRate, &behaviour.emitSpeed, &behaviour.particleSize, &behaviour.dragFactor})
        curve->Bake();
    QV::VFXInstance instance;
    QV::VFXTransform transform;
    QV::VFXParticleRuntime runtime(1, 64);
    QV::VFXEmitterBinding binding;
    binding.transform = &transform;
    runtime.GetEmitterTable().AttachEmitter(0, &instance, 0, binding);
    QV::VFXBehaviourUpdateArgs args;
    args.behaviour = &behaviour;
    args.step = 0.1f;
    runtime.RunUpdate(args);
    const QV::VFXParticleSet& set = *runtime.GetParticleSet(0);
    // The count makes the spread checks below dependable. If the lives are spread evenly from 95
    // to 105, the chance that none of 32 falls below 99 is 0.6 to the power of 32, less than one
    // in ten million.
    ASSERT_GE(set.count, 32);
    // Only the first set.count entries belong to living particles, so the range ends there and not
    // at the end of the array. The rest could pull the minimum down to a value that no particle
    // had.
    const auto [low, high] = std::minmax_element(set.life.begin(), set.life.begin() + set.count);
    EXPECT_GE(*low, 95.0f);
    EXPECT_LE(*high, 105.0f);
    EXPECT_LT(*low, 99.0f) << "shorter lives than the base are drawn too";
    EXPECT_GT(*high, 101.0f);
    std::vector<float> speeds;
    for (std::int32_t i = 0; i < set.count; ++i) {
        const qvV3& v = set.velocity[static_cast<std::size_t>(i)];
        speeds.push_back(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    }
    const auto [slowest, fastest] = std::minmax_element(speeds.begin(), speeds.end());
    // The speed is worked out again from the three velocity components, and the square root brings
    // in a little rounding. The small margin keeps a start at exactly 8 or 12 from failing.
    EXPECT_GE(*slowest, 8.0f - 1e-3f);
    EXPECT_LE(*fastest, 12.0f + 1e-3f);
    EXPECT_LT(*slowest, 9.5f) << "slower starts than the base speed are drawn too";
    EXPECT_GT(*fastest, 10.5f);
}

}  // namespace




namespace qv_effects_server_lists_test {

TEST(LumpSlots, FindGivesTheFirstSlotAndReleaseDetachesAndFrees) {
    qvLumpSlotTable table(6);
    for (std::int32_t slot = 0; slot < 6; ++slot) table.ids[static_cast<std::size_t>(slot)] = 100 + static_cast<std::uint32_t>(slot);
    // Two slots share the id 77. The search goes from the front and gives slot 2, so the order of
    // the slots decides which of two equal ids is found; an unknown id gives -1.
    table.ids[2] = table.ids[5] = 77;
    EXPECT_EQ(qv_LumpSlots_Find(table, 77), 2);
    EXPECT_EQ(qv_LumpSlots_Find(table, 999), -1);

    QV::Lump parent("parent");
    QV::Lump* child = new QV::Lump("child");
    ASSERT_EQ(parent.AppendChild(child), 0);
    table.lumps[2] = child;
    table.in_use[2] = 1;
    table.in_use[4] = 1;
    qv_LumpSlots_Release(table, 2);
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_EQ(table.in_use[2].load(), 0u);
    qv_LumpSlots_Release(table, -1);  // nothing
    table.count = 4;                  // slot 4 lies beyond the count: its flag stays
    qv_LumpSlots_Release(table, 4);
    EXPECT_EQ(table.in_use[4].load(), 1u);
    // Releasing a slot detaches the lump and clears the flag but does not destroy the lump. It has
    // no parent now, so the test deletes it.
    delete child;
}

TEST(RecordAccessors, MapLookUpArrayElementAndCursorReset) {
    int a = 1, b = 2;
    std::map<std::uint32_t, int*> map = {{3, &a}, {8, &b}};
    EXPECT_EQ(qv_Map_FindPointer(map, 8u), &b);
    EXPECT_EQ(qv_Map_FindPointer(map, 4u), nullptr);
    int values[4] = {10, 11, 12, 13};
    qvArrayRecord<int> array{values, 2};
    // The second value is the current index, so the element is values[2], which is 12. The
    // accessor gives a pointer into the array and not a copy.
    EXPECT_EQ(*qv_Array_CurrentElement(array), 12);
    qvCursorRecord<int> cursor{values, values + 3, {5, 6}};
    // Brings the position back to the start of the range and sets both counters to 0. The sum is
    // enough to check them, as neither starts out negative.
    qv_Cursor_Reset(cursor);
    EXPECT_EQ(cursor.position, values);
    EXPECT_EQ(cursor.counters[0] + cursor.counters[1], 0);
}

}  // namespace qv_effects_server_lists_test

// The skid-marks object's rings of points: starts that were never continued are moved rather than
// repeated, a full ring drops its oldest point and keeps segments whole, and fading drops the points that
// vanish and empties an idle track; the marks draw with their own material, holding the mark image.
namespace effects_skid_marks_test {

std::uint32_t Alpha(std::uint32_t colour) { return colour >> 24; }

TEST(SkidMarksRing, AFullRingDropsItsOldestPointAndKeepsSegmentsWhole) {
    QV::SkidMarks* marks = QV::SkidMarks::Create();
    qvSkidTrack& track = marks->GetTrack(1);
    marks->AddPoint(1, {0, 0, 0}, {0.1f, 0, 0}, true);
    // Two starts in a row: the second reuses the first (a mark of one point is only moved).
    marks->AddPoint(1, {0, 0, 1}, {0.1f, 0, 0}, true);
    EXPECT_EQ(track.Count(), 1);
    EXPECT_FLOAT_EQ(track.points[0].left.z, 1.0f);
    // More points are added than the ring can hold. It keeps one fewer than its capacity, and each
    // further point pushes out the oldest.
    for (int i = 0; i < kQvSkidTrackCapacity + 5; ++i) marks->AddPoint(1, {0, 0, 2.0f + i}, {0.1f, 0, 0}, false);
    EXPECT_EQ(track.Count(), kQvSkidTrackCapacity - 1);
    // The point that is now oldest used to continue a mark whose beginning has been dropped. It
    // has to become a start, or the strip would be joined to a point that is no longer there.
    EXPECT_EQ(track.points[static_cast<std::size_t>(track.tail)].state, kQvSkidPointStart);
    EXPECT_EQ(marks->GetTrack(0).Count(), 0);
    marks->Release();
}

TEST(SkidMarksRing, FadingDropsVanishedPointsAndEmptiesAnIdleTrack) {
    QV::SkidMarks* marks = QV::SkidMarks::Create();
    qvSkidTrack& track = marks->GetTrack(0);
    track.flags |= kQvSkidTrackNoFadeIn;
    const std::uint32_t alphas[] = {10, 40, 200};
    for (int i = 0; i < 3; ++i) {
        marks->AddPoint(0, {0, 0, static_cast<float>(i)}, {0.1f, 0, 0}, i == 0);
        // The colour is written after the point was added, through the index of the last point, so
        // that each has a known alpha. A fade of 20 then turns 10, 40 and 200 into a vanished
        // point, 20 and 180.
        track.points[static_cast<std::size_t>(track.last)].colour = alphas[i] << 24;
    }
    marks->FadeTrack(0, 20);
    ASSERT_EQ(track.Count(), 2);
    EXPECT_EQ(track.points[static_cast<std::size_t>(track.tail)].state, kQvSkidPointStart);
    EXPECT_EQ(Alpha(track.points[1].colour), 20u);
    EXPECT_EQ(Alpha(track.points[2].colour), 180u);
    // Takes more than either remaining alpha, so both points vanish. The emptied track goes back
    // to index 0, which the checks below show, and does not carry on from where it stood.
    marks->FadeTrack(0, 200);
    EXPECT_TRUE(track.IsEmpty());
    EXPECT_EQ(track.head, 0);
    marks->Release();
}

// The strips' vertices: each point gives its left and right edge; a new mark is kept apart from the one
// before by two repeated vertices (degenerate triangles), so all marks of a track are one triangle strip.
TEST(SkidMarksStrips, EachMarkIsABandOfItsOwnWithinOneStrip) {
    QV::SkidMarks* marks = QV::SkidMarks::Create();
    qvSkidTrack& track = marks->GetTrack(2);
    track.flags |= kQvSkidTrackNoFadeIn;
    track.colour = 0x7F112233u;
    // The buffer allows six vertices for each point of a full ring. The writer is told how much
    // room there is, and its answer must stay within that even when the marks are short and need
    // many joints.
    std::vector<qvSkidVertex> out(static_cast<std::size_t>(kQvSkidTrackCapacity) * 6);
    const auto room = static_cast<std::uint32_t>(out.size());
    const auto write = [&] { return qv_SkidMarks_WriteStripVertices(track, out.data(), room); };

    marks->AddPoint(2, {0, 0, 0}, {1, 0, 0}, true);
    EXPECT_EQ(write(), 0u) << "one point draws nothing";
    marks->AddPoint(2, {0, 0, 1}, {1, 0, 0}, false);
    // Each point gives its left edge and then its right edge, so two points make four vertices.
    // The right edge lies at the point minus the side vector, the left at the point plus it.
    ASSERT_EQ(write(), 4u);
    EXPECT_EQ(out[0].position[0], 1.0f) << "left edge: point + side";
    EXPECT_EQ(out[1].position[0], -1.0f);
    EXPECT_EQ(out[2].position[2], 1.0f);
    for (std::uint32_t j = 0; j < 4; ++j) {
        EXPECT_EQ(out[j].colour, 0x7F332211u) << "red and blue exchanged";
        EXPECT_EQ(out[j].u, j % 2 ? 1.0f : 0.0f);
    }
    EXPECT_EQ(out[2].v, 2.0f);
    EXPECT_EQ(out[3].v, 2.0f) << "a right edge takes its left edge's number";

    // A second mark: the last vertex of the first and the first of the second repeated.
    marks->AddPoint(2, {0, 0, 5}, {1, 0, 0}, true);
    marks->AddPoint(2, {0, 0, 6}, {1, 0, 0}, false);
    // The first mark has 4 vertices and the second has 4, and 2 repeated ones lie between them,
    // which makes 10. The triangles that use a repeated vertex have no area, so nothing is drawn
    // across the gap.
    ASSERT_EQ(write(), 10u);
    const auto same = [](const qvSkidVertex& a, const qvSkidVertex& b) {
        return a.position[0] == b.position[0] && a.position[1] == b.position[1] && a.position[2] == b.position[2];
    };
    EXPECT_TRUE(same(out[4], out[3]));
    EXPECT_EQ(out[5].position[2], 5.0f);
    EXPECT_TRUE(same(out[6], out[5]));
    EXPECT_EQ(out[7].position[0], -1.0f);
    EXPECT_EQ(out[9].position[2], 6.0f);

    // A full ring stays within six vertices per point.
    for (int i = 0; i < 2 * kQvSkidTrackCapacity; ++i) marks->AddPoint(2, {0, 0, 7.0f + i}, {1, 0, 0}, i % 3 == 0);
    const std::uint32_t full = write();
    EXPECT_GT(full, 2u * (kQvSkidTrackCapacity - 2));
    EXPECT_LE(full, room);
    marks->Release();
}

// A pool that keeps what it is handed.
struct KeptVertices : IDynamicVertexPools {
    // Notes the count, stride and format of what it is handed and ignores the vertex data itself.
    // The pool owns the range and gives out a plain pointer to it.
    qvDynamicVertexRange* Place(const qvDynamicVertexDesc& header, const void*, std::uint32_t, std::uint32_t count) override {
        ranges.push_back(std::make_unique<qvDynamicVertexRange>());
        ranges.back()->count = count;
        ranges.back()->stride = header.stride;
        ranges.back()->format = header.format;
        return ranges.back().get();
    }
    // Each range is allocated on its own, so the pointers already handed out stay good when the
    // vector grows and moves its elements.
    std::vector<std::unique_ptr<qvDynamicVertexRange>> ranges;
};

TEST(SkidMarksStrips, EveryFrameTheTracksWithMarksBecomeRenderItemsInOnePassBucket) {
    KeptVertices pool;
    qv_DynamicVertices_SetPools(&pool);
    QV::SkidMarks* marks = QV::SkidMarks::Create();
    for (int t : {0, 3}) {
        // Track 0 gets 3 points and track 3 gets 6, each as one mark. At two vertices per point
        // that is 6 and 12 vertices, and a strip of 6 vertices has 6 - 2 = 4 triangles.
        for (int i = 0; i < 3 + t; ++i) marks->AddPoint(t, {0, 0, static_cast<float>(i)}, {1, 0, 0}, i == 0);
    }
    marks->AddPoint(1, {0, 0, 0}, {1, 0, 0}, true);  // one point: no item
    marks->PreRender(nullptr);
    const std::vector<qvSkidRenderItem>& items = marks->GetRenderItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].vertices, 12u) << "the last track first";
    EXPECT_EQ(items[1].vertices, 6u);
    EXPECT_EQ(items[1].triangles, 4u);
    ASSERT_NE(items[0].range, nullptr);
    EXPECT_EQ(items[0].range->count, 12u) << "exactly the written vertices are committed";
    // A vertex takes 24 bytes: 12 for the position, 4 for the colour and 8 for the two texture
    // coordinates. The vertex format has to describe the same layout.
    EXPECT_EQ(items[0].range->stride, 24u);
    EXPECT_EQ(items[0].range->format, kQvSkidVertexFormat);
    marks->RebuildRenderItems();
    EXPECT_EQ(marks->GetRenderItems().size(), 2u) << "built afresh, not appended";

    QV::Lump lump("Skids");
    QV::Graphics::DrawList list;
    marks->CollectDrawItems(&lump, 0, &list);
    // There are two render items but a single entry in the bucket, as the object enters the list
    // as a whole together with its material.
    ASSERT_EQ(list.buckets[kQvBucketNoSortAlpha].size(), 1u);
    EXPECT_EQ(list.buckets[kQvBucketNoSortAlpha][0].material, marks->GetMaterial());
    EXPECT_EQ(list.buckets[kQvBucketNoSortAlpha][0].lump, &lump);
    QV::Graphics::DrawList shadows;
    shadows.passKind = 1;
    marks->CollectDrawItems(&lump, 0, &shadows);
    EXPECT_TRUE(shadows.IsEmpty()) << "marks cast no shadows";
    EXPECT_EQ(marks->TestVisibility(nullptr, &lump, 0), 2);
    marks->Release();
    // The pool is a local of this test and is registered by address, so it is taken out again
    // before it goes out of scope.
    qv_DynamicVertices_SetPools(nullptr);
}

// Every point write is recorded: undoing all records newest first gives back the empty rings, redoing them
// oldest first the rings as they were written, bit for bit (the coordinates are dyadic, so the recorded
// differences are exact).
struct TrackState {
    int head, tail;
    // Holds the points as raw bytes, so that two states are equal only if each float matches bit
    // for bit. Comparing them as floats would also accept 0 and -0 as equal.
    std::vector<std::uint8_t> bytes;
    bool operator==(const TrackState&) const = default;
};
std::vector<TrackState> Snapshot(QV::SkidMarks& marks) {
    std::vector<TrackState> out;
    for (int t = 0; t < kQvSkidTrackCount; ++t) {
        const qvSkidTrack& track = marks.GetTrack(t);
        TrackState state{track.head, track.tail, {}};
        for (const qvSkidMarkPoint& p : track.points) {
            // The fields are copied one after the other and the point is not copied as a whole, so
            // padding bytes with arbitrary content cannot upset the comparison.
            const float edges[6] = {p.left.x, p.left.y, p.left.z, p.right.x, p.right.y, p.right.z};
            const auto* raw = reinterpret_cast<const std::uint8_t*>(edges);
            state.bytes.insert(state.bytes.end(), raw, raw + sizeof edges);
            for (int b = 0; b < 4; ++b) state.bytes.push_back(static_cast<std::uint8_t>(p.colour >> (8 * b)));
            state.bytes.push_back(p.state);
        }
        out.push_back(std::move(state));
    }
    return out;
}

struct SkidItem {
    void* track;
    // A copy of the record, because the undo and redo run after the playback has been stopped and
    // the walk over the recorded data is over. The track pointer needs the marks object to be
    // still alive at that time.
    qvSkidReplayRecord record;
};

TEST(SkidMarksReplay, UndoingEveryRecordAndRedoingItRestoresTheRingsExactly) {
    // The recorder is state of the whole process, so the test runs in a child process, where it
    // can set up its own without touching that of other tests.
    QV_RUN_IN_CHILD({
        qv_AR_Construct();
        QV_CHILD_CHECK(qv_AR_Initialise(0x4000, 3) == 0 && qv_AR_SetStateRecording() == 0 && qv_AR_RecordSwitchOn() == 0 &&
                       qv_AR_IsRecording());
        QV::SkidMarks* marks = QV::SkidMarks::Create();
        QV_CHILD_CHECK(qv_SkidMarks_GetSessionType() != nullptr);
        const std::vector<TrackState> empty = Snapshot(*marks);
        std::uint32_t seed = 12345;
        const auto next = [&seed](std::uint32_t range) {
            // A small fixed generator, so that each run makes the same sequence of operations. The
            // multiplication wraps at 32 bits as unsigned arithmetic does. The low bits of such a
            // generator repeat quickly, which is why they are shifted out before the remainder is
            // taken.
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % range;
        };
        // Dyadic values: eighths.
        const auto coordinate = [&] { return static_cast<float>(static_cast<int>(next(4096)) - 2048) / 8.0f; };
        for (int i = 0; i < 3000; ++i) {
            // The operation is picked by a number from 0 to 9: one in ten each for moving the last
            // point, adding a whole mark and ending the segments, the other seven for adding a
            // point. A fifth of those begin a new mark.
            const int t = static_cast<int>(next(2));  // two tracks, so that both rings wrap
            // The colour is given afresh before each operation, so points next to each other
            // differ and an undo that restored the colour of the wrong point would be seen.
            marks->GetTrack(t).colour = 0x01000000u * next(256) + next(0x1000000);
            const qvV3 point{coordinate(), 0.0f, coordinate()};
            const qvV3 side{coordinate() / 16.0f, 0.0f, 0.0f};
            switch (next(10)) {
            case 0: marks->MoveLastPoint(t, point, side); break;
            case 1: marks->AddMark(point, side, t, 0x80000000u + next(0x1000000)); break;
            // The track is marked as being laid first, so that ending the segments has something
            // to end.
            case 2: marks->GetTrack(t).flags |= kQvSkidTrackLaying; marks->EndSegments(); break;
            default: marks->AddPoint(t, point, side, next(5) == 0); break;
            }
        }
        const std::vector<TrackState> written = Snapshot(*marks);
        QV_CHILD_CHECK(written != empty);

        std::vector<SkidItem> items;  // newest first
        QV_CHILD_CHECK(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr) == 0);
        qv_AR_Walk(qv_SkidMarks_GetSessionType(), nullptr, kQvARWalkAllObjects | kQvARWalkBackwards,
                   [](qvARSessionType* type, void* object, const void* payload, std::int32_t, void* user) {
                       if (type != qv_SkidMarks_GetSessionType()) return false;
                       SkidItem item{object, {}};
                       std::memcpy(&item.record, payload, sizeof item.record);
                       // Returning false lets the walk go on, so all records end up in the list.
                       // The walk runs backwards, so the list is newest first: it is undone from
                       // front to back and redone from back to front.
                       static_cast<std::vector<SkidItem>*>(user)->push_back(item);
                       return false;
                   },
                   0, nullptr, &items, 0, nullptr, nullptr);
        qv_AR_StopPlayback();
        QV_CHILD_CHECK(items.size() > 2500u) << items.size();  // moves of an empty track write nothing
        for (const SkidItem& item : items) qv_SkidMarks_ReplayUndo(item.record, *static_cast<qvSkidTrack*>(item.track));
        QV_CHILD_CHECK(Snapshot(*marks) == empty);
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            qv_SkidMarks_ReplayRedo(it->record, *static_cast<qvSkidTrack*>(it->track));
        QV_CHILD_CHECK(Snapshot(*marks) == written);
        marks->Release();
    });
}

// A full ring's new tail begins a mark that fades in from nothing; a record from a foreign or corrupt ring
// cannot move an index off the ring; without the recorder points are stored all the same.
TEST(SkidMarksReplay, TheRingsStayWholeWithoutTheRecorderAndAgainstForeignRecords) {
    // No recorder is set up in this child, so there is no session type, and adding points must
    // work without one. The foreign record then offers a head of 30000 and a tail of -30000; after
    // playing it both ways the indices must lie within the ring, as they are used to index the
    // points directly.
    QV_RUN_IN_CHILD({
        QV::SkidMarks* marks = QV::SkidMarks::Create();
        QV_CHILD_CHECK(qv_SkidMarks_GetSessionType() == nullptr);
        qvSkidTrack& track = marks->GetTrack(0);
        track.colour = 0x7F000000u;
        for (int i = 0; i < kQvSkidTrackCapacity + 1; ++i) marks->AddPoint(0, {0, 0, static_cast<float>(i)}, {1, 0, 0}, i == 0);
        const qvSkidMarkPoint& tail = track.points[static_cast<std::size_t>(track.tail)];
        QV_CHILD_CHECK(tail.state == kQvSkidPointStart);
        QV_CHILD_CHECK((tail.colour >> 24) == 0u);

        qvSkidReplayRecord foreign{};
        foreign.head = 30000;
        foreign.tail = -30000;
        qv_SkidMarks_ReplayRedo(foreign, track);
        QV_CHILD_CHECK(track.head >= 0 && track.head < kQvSkidTrackCapacity);
        QV_CHILD_CHECK(track.tail >= 0 && track.tail < kQvSkidTrackCapacity);
        qv_SkidMarks_ReplayUndo(foreign, track);
        QV_CHILD_CHECK(track.head >= 0 && track.head < kQvSkidTrackCapacity);

        struct Sink : QV::LumpWriter {
            std::string bytes;
            bool Write(const void* data, std::size_t size) override {
                // Collects everything written. The marks are passing traces, so the output must be
                // the four characters "SKID" and no point data.
                bytes.append(static_cast<const char*>(data), size);
                return true;
            }
        } sink;
        marks->Serialise(nullptr, sink);
        QV_CHILD_CHECK(sink.bytes == "SKID") << "nothing of the marks is saved";
        marks->Release();
    });
}

}  // namespace effects_skid_marks_test

namespace skid_material_test {

// The marks draw with their own material: "Skid material" on "decal_over", holding the mark image.
TEST(SkidMarksMaterial, TheMarksMaterialHoldsTheImageOnTheDecalEffect) {
    qvImage* image = qv_Image_CreateEmpty(16, 16, QV_IMAGE_8888, "skid");
    ASSERT_NE(image, nullptr);
    // The image now has two references, one kept by the test and one that the marks take over. The
    // count stays at 2 because that reference is passed on to the material and not added to.
    // Releasing the marks brings it to 1, and the test gives back the last one itself.
    image->AddRef();  // the test's own, beside the one handed to the marks
    QV::SkidMarks* marks = QV::SkidMarks::Create(image);
    QV::Material* material = marks->GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "Skid material");
    EXPECT_EQ(material->GetEffectName(), "decal_over");
    EXPECT_EQ(material->GetTexture(QV::Graphics::kQvTexId_DiffuseColour), image);
    EXPECT_EQ(image->GetRefCount(), 2) << "the marks handed their reference to the material";
    marks->Release();
    EXPECT_EQ(image->GetRefCount(), 1) << "the material let go of the image";
    qv_Image_Release(image);

    // Without an image: the default texture (none without a graphics device).
    QV::SkidMarks* plain = QV::SkidMarks::Create();
    ASSERT_NE(plain->GetMaterial(), nullptr);
    EXPECT_EQ(plain->GetMaterial()->GetEffectName(), "decal_over");
    plain->Release();
}

}  // namespace skid_material_test

// The VFX manager's pending-lump list and sequence, its task group, the triangle-area table of model
// emitters and the culling cone tests.
namespace qv_effects_vfx_parts_test {

TEST(VFXPendingLumps, NextSequenceNeverHandsOutZero) {
    QV::VFXPendingLumpList list;
    EXPECT_EQ(list.NextSequence(), 1);
    EXPECT_EQ(list.sequence.load(), 2);
    EXPECT_EQ(list.NextSequence(), 2);
    // The current value is handed out first and the counter advanced afterwards. After -1 the
    // counter would stand at 0, which is skipped, so the next number is 1. Zero is thereby left
    // free to mean that no number was given.
    list.sequence = -1;
    EXPECT_EQ(list.NextSequence(), -1);
    EXPECT_EQ(list.NextSequence(), 1) << "the wrap through 0 skips it";
    list.sequence = 0x7FFFFFFF;
    EXPECT_EQ(list.NextSequence(), 0x7FFFFFFF);
    // The smallest int is written as a sum because its digits alone do not fit an int. A plain int
    // would overflow here, which is undefined, while atomic addition wraps.
    EXPECT_EQ(list.sequence.load(), -0x7FFFFFFF - 1) << "the counter wraps without undefined behaviour";
}

TEST(VFXPendingLumps, FlushDetachesClearsFlagsAndSlotsBelowTheCount) {
    QV::Lump root("root");
    QV::Lump* lumps[4];
    int slot_targets[4] = {};
    QV::VFXPendingLumpList list(4);
    list.root = &root;
    for (int i = 0; i < 4; ++i) {
        lumps[i] = new QV::Lump("pending");
        ASSERT_EQ(root.AppendChild(lumps[i]), 0);
        list.entries[static_cast<std::size_t>(i)] = lumps[i];
        list.slots[static_cast<std::size_t>(i)] = &slot_targets[i];
        list.busy[static_cast<std::size_t>(i)] = 1;
    }

    list.Flush();  // empty: nothing happens
    EXPECT_EQ(lumps[0]->parent, &root);
    EXPECT_EQ(list.busy[0].load(), 1u);

    // Three of the four entries count as filled. The fourth has a lump, a slot and a flag as well,
    // so the checks below can tell whether the flush stops at the count or runs over the whole
    // array.
    list.count = 3;
    list.Flush();
    EXPECT_EQ(list.count.load(), 3u) << "the owner empties the list";
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lumps[i]->parent, nullptr) << i;
        EXPECT_EQ(list.busy[i].load(), 0u) << i;
        EXPECT_EQ(list.slots[i], nullptr) << i;
    }
    EXPECT_EQ(lumps[3]->parent, &root) << "past the count";
    EXPECT_EQ(list.busy[3].load(), 1u);
    EXPECT_NE(list.slots[3], nullptr);

    // One entry: a negative index does nothing; past the count the lump is detached but its flag stays;
    // the slot is never touched.
    list.FlushEntry(-1);
    EXPECT_EQ(lumps[3]->parent, &root);
    // Index 3 is within the arrays but not below the count of 3. The lump is detached all the
    // same, while the busy flag is cleared only for an entry below the count, as the second call
    // with a count of 4 shows.
    list.FlushEntry(3);
    EXPECT_EQ(lumps[3]->parent, nullptr);
    EXPECT_EQ(list.busy[3].load(), 1u);
    list.count = 4;
    list.FlushEntry(3);
    EXPECT_EQ(list.busy[3].load(), 0u);
    EXPECT_NE(list.slots[3], nullptr);
    // A count larger than the arrays reaches no memory past them.
    list.count = 9;
    list.Flush();
    for (QV::Lump* lump : lumps) delete lump;
}

TEST(VFXTaskGroup, FiveHundredTwelveSlotsOnQueueZero) {
    const std::unique_ptr<QV::TaskGroup> group = qv_VFX_CreateTaskGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetCapacity(), 512u);
    EXPECT_EQ(group->GetQueueIndex(), 0);
    EXPECT_EQ(group->PendingCount(), 0);
}

// A model of the given triangles over five positions; the caller releases it.
QV::Model* AreaModel(const char* name, std::initializer_list<QV::ModelRenderFace> faces) {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, name, 0);
    auto* g = new QV::ModelGeometry();
    // The triangles used below share corner 0 and have easy areas: corners 0, 1, 2 give 2, corners
    // 0, 1, 3 give 3 and corners 0, 4, 2 give 4. Any index of 5 or more lies past these positions.
    g->positions = {{0, 0, 0}, {2, 0, 0}, {0, 0, 2}, {0, 3, 0}, {4, 0, 0}};
    g->normals.assign(5, qvV3{0, 1, 0});
    g->faces = faces;
    g->model = model;
    model->geometry = g;
    return model;
}

TEST(VFXTriangleAreas, BuildComputeAndResetWithRunningTotals) {
    QV::Model* model = AreaModel("areas", {{{0, 1, 2}, 0, 0}, {{0, 1, 3}, 0, 0}, {{0, 7, 2}, 0, 0}, {{0, 4, 2}, 0, 0}});
    QV::VFXTriangleAreaTable table;
    table.Build(model);
    EXPECT_EQ(table.model, model);
    ASSERT_EQ(table.count, 4);
    EXPECT_EQ(table.positions, model->geometry->positions.data());
    EXPECT_EQ(table.extra, model->geometry->normals.data());
    // Before the areas are computed, the smallest one starts at the largest float so that any real
    // area replaces it. The value -1 marks a face that has no area yet, which 0 could not do, as a
    // face may really have the area 0.
    EXPECT_EQ(table.minArea, kQvFloatMax);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(table.areas[static_cast<std::size_t>(i)].area, -1.0f);
        EXPECT_EQ(table.areas[static_cast<std::size_t>(i)].total, 0.0f);
    }

    table.ComputeAreas();
    const float areas[] = {2.0f, 3.0f, 0.0f, 4.0f};  // the third indexes past the positions: area 0
    // Running totals: 2, then 2 + 3 = 5, then 5 + 0 = 5 and 5 + 4 = 9. The broken face leaves the
    // total as it was and so covers no part of the range from 0 to 9.
    const float totals[] = {2.0f, 5.0f, 5.0f, 9.0f};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(table.areas[i].area, areas[i]) << i;
        EXPECT_FLOAT_EQ(table.areas[i].total, totals[i]) << i;
    }
    EXPECT_FLOAT_EQ(table.totalArea, 9.0f);
    EXPECT_EQ(table.minArea, 0.0f);
    EXPECT_FLOAT_EQ(table.maxArea, 4.0f);
    // Computed areas are kept: a second fill gives the same table.
    table.ComputeAreas();
    EXPECT_FLOAT_EQ(table.totalArea, 9.0f);
    EXPECT_FLOAT_EQ(table.areas[3].total, 9.0f);

    // A smaller model reuses the pairs; a larger one gets a new array. Both start uncomputed.
    QV::Model* small = AreaModel("small", {{{0, 1, 3}, 0, 0}});
    const QV::VFXTriangleArea* before = table.areas.get();
    table.Reset(small);
    // The same address shows that the array was kept and not allocated again. Its old contents
    // must not show through, so the area has to be back at -1 and the total at 0.
    EXPECT_EQ(table.areas.get(), before);
    ASSERT_EQ(table.count, 1);
    EXPECT_EQ(table.areas[0].area, -1.0f);
    EXPECT_EQ(table.totalArea, 0.0f);
    table.ComputeAreas();
    EXPECT_FLOAT_EQ(table.totalArea, 3.0f);
    table.Reset(model);
    ASSERT_EQ(table.count, 4);
    table.ComputeAreas();
    EXPECT_FLOAT_EQ(table.totalArea, 9.0f);

    // No model: an empty table.
    table.Reset(nullptr);
    EXPECT_EQ(table.count, 0);
    table.ComputeAreas();
    EXPECT_EQ(table.totalArea, 0.0f);
    // The table points into the geometry of its model, so it is emptied above before the models
    // are released.
    qv_Model_Release(small);
    qv_Model_Release(model);
}

TEST(VFXCulling, ConeTests) {
    struct Case {
        qvV3 v;
        float a, b, c;
        bool xz, xyz;
    };
    const qvV3 forward = {0.0f, 0.0f, 1.0f};
    const Case cases[] = {
        {forward, 0.0f, 0.0f, 0.0f, true, true},     // a zero direction: cosine 0
        {forward, 0.0f, 1.0f, 1.0f, false, false},   // XZ (0, 1) straight ahead; XYZ (0, 1, 1): cosine 0.707
        {forward, 0.0f, 10.0f, 10.0f, false, false}, // the length does not matter
        {forward, 0.0f, 1.0f, 2.0f, false, true},    // XYZ (0, 2, 1): cosine 0.447
        {forward, 1.0f, 0.0f, 0.0f, true, true},     // at right angles
        {forward, 0.0f, -5.0f, -5.0f, true, true},   // behind
        {forward, 1.0f, 3.0f, 3.0f, false, false},   // XZ cosine 0.95; XYZ (1, 3, 3): 0.69
        {forward, 4.0f, 1.0f, 1.0f, true, true},     // XZ cosine 0.24 (below 0.25)
        {forward, 3.0f, 1.0f, 1.0f, false, true},    // XZ cosine 0.32; XYZ (3, 1, 1): 0.30
    };
    // The direction is (a, b) in the XZ test and (a, c, b) in the other, where the height c is
    // passed in the middle. True means outside the cone. The two tests have different limits: a
    // cosine of 0.32 is still inside for XZ, while 0.447 is already outside for XYZ.
    for (const Case& t : cases) {
        EXPECT_EQ(qv_VFX_OutsideConeXZ(t.v, t.a, t.b), t.xz) << t.a << "," << t.b;
        EXPECT_EQ(qv_VFX_OutsideConeXYZ(t.v, t.a, t.c, t.b), t.xyz) << t.a << "," << t.c << "," << t.b;
    }
}

// ---- Emitter shapes: positions and directions ----

float Length(const qvV3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

void SetDimensions(QV::VFXEmitterShape& shape, std::uint32_t kind, std::initializer_list<float> values) {
    shape.kind = kind;
    // Sets the values that sampling works from directly. How many are needed and in what order
    // depends on the kind: a hollow cuboid takes the three outer extents and then the three inner
    // ones, a sphere or ring takes two radii.
    shape.working.assign(values);
}

TEST(VFXEmitterShapes, MeshPointsFallOnTrianglesByAreaAlongTheEdgesInTheirOrder) {
    QV::VFXEmitterShape shape;
    // Areas 2 (in the plane y = 0) and 3 (in the plane z = 0).
    shape.SetMesh(AreaModel("two", {{{0, 1, 2}, 0, 0}, {{0, 1, 3}, 0, 0}}));
    shape.kind = QV::kVFXShapeMesh;
    QV::Random generator(2024);
    int second = 0;
    constexpr int kDraws = 100000;
    for (int i = 0; i < kDraws; ++i) {
        // Starts at an index that no triangle has, so that a call which forgot to set it would
        // fail the check below.
        std::uint32_t triangle = 9;
        const qvV3 at = shape.SamplePosition(generator, &triangle);
        ASSERT_LT(triangle, 2u);
        if (triangle == 1) {
            ++second;
            ASSERT_EQ(at.z, 0.0f);
        } else {
            ASSERT_EQ(at.y, 0.0f);
        }
    }
    // The second triangle has 3 of the total area of 5, a share of 0.6. Over 100000 draws the
    // usual scatter is about 0.0015, so the margin of 0.01 is wide enough for chance and still
    // narrow enough to catch a wrong weighting.
    EXPECT_NEAR(static_cast<double>(second) / kDraws, 0.6, 0.01);

    // The draws in their order: the area position, then u (along the third corner) and v (along the
    // second).
    QV::Random replay(77), draws(77);
    // Here u goes with the third corner and v with the second, the other way round from
    // qv_MeshEmitter_RandomPoint, where u goes with the second. Swapping them would keep the
    // points evenly spread but break the match with recordings.
    std::uint32_t triangle = 0;
    const qvV3 at = shape.SampleMeshPoint(replay, &triangle);
    const float r = QV::Random::GetFloat(&draws, 0.0f, 5.0f);
    float u = QV::Random::GetFloat(&draws, 0.0f, 1.0f);
    float v = QV::Random::GetFloat(&draws, 0.0f, 1.0f);
    if (u + v > 1.0f) {
        u = 1.0f - u;
        v = 1.0f - v;
    }
    EXPECT_EQ(triangle, r <= 2.0f ? 0u : 1u);
    const qvV3 third = triangle == 0 ? qvV3{0, 0, 2} : qvV3{0, 3, 0};
    EXPECT_FLOAT_EQ(at.x, 2.0f * v + third.x * u);
    EXPECT_FLOAT_EQ(at.y, third.y * u);
    EXPECT_FLOAT_EQ(at.z, third.z * u);
    EXPECT_EQ(replay.GetSeed(), draws.GetSeed()) << "three steps";

    // A face that indexes past the positions has area 0 and is never drawn; the model is named once.
    QV::VFXEmitterShape broken;
    // The capture has to exist before the mesh is set, because the message is written at that
    // point and not when a point is drawn. The thousand draws after it must not add anything to
    // the choice: all land on face 1.
    qv_test::LogCapture log;
    broken.SetMesh(AreaModel("broken", {{{0, 9, 2}, 0, 0}, {{0, 1, 2}, 0, 0}}));
    EXPECT_EQ(qv_test::LogCapture::Count(
                  "Emitter mesh 'broken': 1 of its 2 faces index past its 5 vertices and are never emitted from."),
              1);
    broken.kind = QV::kVFXShapeMesh;
    for (int i = 0; i < 1000; ++i) {
        std::uint32_t t = 0;
        broken.SamplePosition(generator, &t);
        ASSERT_EQ(t, 1u);
    }
    // Without a model: the origin.
    QV::VFXEmitterShape none;
    none.kind = QV::kVFXShapeMesh;
    const qvV3 origin = none.SamplePosition(generator, &triangle);
    EXPECT_EQ(Length(origin), 0.0f);
}

TEST(VFXEmitterShapes, SpheresRingsAndHollowCuboidsKeepTheirPointsInShape) {
    QV::Random generator(5);
    QV::VFXEmitterShape sphere, ring, hollow, closed;
    SetDimensions(sphere, QV::kVFXShapeSphere, {1.5f, 1.5f});
    SetDimensions(ring, QV::kVFXShapeRing, {1.0f, 2.0f});
    SetDimensions(hollow, QV::kVFXShapeHollowCuboid, {4.0f, 4.0f, 4.0f, 2.0f, 2.0f, 2.0f});
    SetDimensions(closed, QV::kVFXShapeHollowCuboid, {3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f});
    // The angles go through the engine's polynomial degree sine (as recordings were made with it), whose
    // sine and cosine miss the unit circle by up to about one per cent away from the axes.
    constexpr float kSine = 0.01f;
    for (int i = 0; i < 2000; ++i) {
        std::uint32_t triangle = 7;
        ASSERT_NEAR(Length(sphere.SamplePosition(generator, &triangle)), 1.5f, 1.5f * kSine);
        // Shapes without triangles set the index to 0, even though it came in as 7. A caller can
        // thus pass it on to the direction without asking for the kind first.
        EXPECT_EQ(triangle, 0u);
        const qvV3 r = ring.SamplePosition(generator, &triangle);
        ASSERT_EQ(r.z, 0.0f);
        ASSERT_GE(Length(r), 1.0f - kSine);
        ASSERT_LE(Length(r), 2.0f * (1.0f + kSine));
        const qvV3 h = hollow.SamplePosition(generator, &triangle);
        // The largest absolute component tells in which cube shell a point lies. The boxes are 4
        // and 2 wide, so it must be between 1 and 2. This works as a test because both boxes are
        // cubes.
        const float reach = std::max({std::fabs(h.x), std::fabs(h.y), std::fabs(h.z)});
        ASSERT_GE(reach, 1.0f) << "between the boxes";
        ASSERT_LE(reach, 2.0f);
        ASSERT_EQ(Length(closed.SamplePosition(generator, &triangle)), 0.0f) << "no room: the origin";
    }
}

TEST(VFXEmitterShapes, DirectionsFollowTheFlagsAndTheConeOfTheBaseOffsets) {
    QV::Random generator(11);
    QV::VFXEmitterShape sphere;
    SetDimensions(sphere, QV::kVFXShapeSphere, {0.0f, 0.0f});
    sphere.flags = QV::kVFXShapeExplode;
    const qvV3 out = sphere.SampleDirection({0.0f, 0.0f, 0.0f}, generator, nullptr, 0);
    EXPECT_NEAR(out.x, 1.0f, 1e-6f) << "exploding from the centre itself";
    EXPECT_NEAR(out.y, 0.0f, 1e-6f);
    // The vector (0, 3, 4) has the length 5, so exploding gives (0, 0.6, 0.8), and imploding from
    // the same place gives the opposite sign.
    const qvV3 away = sphere.SampleDirection({0.0f, 3.0f, 4.0f}, generator, nullptr, 0);
    EXPECT_NEAR(away.y, 0.6f, 1e-5f);
    EXPECT_NEAR(away.z, 0.8f, 1e-5f);
    sphere.flags = QV::kVFXShapeImplode;
    const qvV3 in = sphere.SampleDirection({0.0f, 3.0f, 4.0f}, generator, nullptr, 0);
    EXPECT_NEAR(in.z, -0.8f, 1e-5f);

    // A point shape heads along +Z, explode or not; conify with no spread leaves along the cone of the
    // base offsets, which is where the plain direction with the same offsets points.
    QV::VFXEmitterShape point;
    point.flags = QV::kVFXShapeExplode;
    const qvV3 up = point.SampleDirection({1.0f, 0.0f, 0.0f}, generator, nullptr, 0);
    EXPECT_NEAR(up.z, 1.0f, 1e-6f);
    point.flags = 0;
    // The first number is the base offset and the other two, which would spread the direction, are
    // 0. Without a spread the cone has no width, so the random turn of the conified direction must
    // end where the plain direction points.
    point.azimuth = {30.0f, 0.0f, 0.0f};
    point.altitude = {20.0f, 0.0f, 0.0f};
    const qvV3 plain = point.SampleDirection({}, generator, nullptr, 0);
    point.flags = QV::kVFXShapeConify;
    const qvV3 cone = point.SampleDirection({}, generator, nullptr, 0);
    EXPECT_NEAR(cone.x, plain.x, 1e-4f);
    EXPECT_NEAR(cone.y, plain.y, 1e-4f);
    EXPECT_NEAR(cone.z, plain.z, 1e-4f);
    EXPECT_LT(plain.z, 0.99f) << "the offsets turned it";

    // Mesh normals: the sampled triangle's summed vertex normals.
    QV::VFXEmitterShape mesh;
    mesh.SetMesh(AreaModel("normals", {{{0, 1, 2}, 0, 0}}));
    mesh.kind = QV::kVFXShapeMesh;
    mesh.flags = QV::kVFXShapeUseMeshNormals;
    const qvV3 normal = mesh.SampleDirection({}, generator, nullptr, 0);
    EXPECT_NEAR(normal.y, 1.0f, 1e-6f);
}

// A recording replays only if the shapes step the generators in the same order with the same arithmetic:
// a fixed seed gives these positions and directions, bit for bit.
TEST(VFXEmitterShapes, AFixedSeedGivesTheRecordedPositionsAndDirections) {
    QV::VFXEmitterShape cuboid, hollow, sphere, ring;
    SetDimensions(cuboid, QV::kVFXShapeCuboid, {2.0f, 3.0f, 4.0f});
    SetDimensions(hollow, QV::kVFXShapeHollowCuboid, {4.0f, 4.0f, 4.0f, 2.0f, 1.0f, 2.0f});
    SetDimensions(sphere, QV::kVFXShapeSphere, {1.0f, 2.0f});
    SetDimensions(ring, QV::kVFXShapeRing, {1.0f, 2.0f});
    for (QV::VFXEmitterShape* shape : {&cuboid, &hollow, &sphere, &ring}) {
        shape->azimuth = {15.0f, 40.0f, 10.0f};
        shape->altitude = {-5.0f, 25.0f, 0.0f};
    }
    sphere.flags = QV::kVFXShapeExplode;
    ring.flags = QV::kVFXShapeConify;
    // The signs of the directions come from a generator shared by all shapes. It has to be seeded
    // here, or the values would depend on what ran before in the same process.
    qv_VFX_SetSignGeneratorSeed(0x1234567u);
    QV::Random generator(4242);
    std::vector<float> got;
    for (int round = 0; round < 2; ++round) {
        // The order of the shapes belongs to the expected values, since all of them draw from one
        // generator. Moving a shape or adding one in the middle changes everything after it. Two
        // rounds of four shapes with six values each make 48.
        for (QV::VFXEmitterShape* shape : {&cuboid, &hollow, &sphere, &ring}) {
            std::uint32_t triangle = 0;
            const qvV3 at = shape->SamplePosition(generator, &triangle);
            const qvV3 heading = shape->SampleDirection(at, generator, nullptr, triangle);
            got.insert(got.end(), {at.x, at.y, at.z, heading.x, heading.y, heading.z});
        }
    }
    // Per shape and round: the position, then the direction.
    const std::vector<std::uint32_t> golden = {
        0xBE1BC938, 0x3F07A610, 0xBF7115E2, 0xBEA49C6D, 0xBDDF879B, 0x3F70CA4E,
        0xBFA42748, 0xBF0CC31A, 0x3FAC2358, 0xBEC4CD17, 0xBEA87361, 0x3F5CCCEC,
        0x3EE74358, 0x3DD244D0, 0xBFBE9E36, 0xBEC2CEC2, 0x3E0C4299, 0xBF6A0683,
        0xBE9FCE33, 0x3F7615F2, 0x00000000, 0x3F43B407, 0xBDA66DEC, 0x3F1F8580,
        0xBF5DCBBC, 0xBE846708, 0x3FBD0F7A, 0x3DAD22F9, 0x3E6E8A8F, 0x3F78035A,
        0x3FDFF7C0, 0x3FF4C16A, 0x3FE3F7C8, 0xBE04D26F, 0x3EC69134, 0x3F699CE2,
        0x3F96BBE0, 0x3EBD429D, 0x3F4E9A85, 0x3F681DAE, 0x3E9E9CA7, 0xBE91015F,
        0xBFA0E550, 0x3F49A9A3, 0x00000000, 0x3D348B20, 0x3EDBE137, 0x3F667D58,
    };
    // Stops here if the number of values differs, as the loop below uses one index for both lists.
    // It then compares bit patterns, so that even a difference in the last place or in the sign of
    // a zero counts.
    ASSERT_EQ(got.size(), golden.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i]), golden[i]) << "value " << i << " = " << got[i];
}

// The direction signs come from one generator that the update jobs of several behaviours step at once:
// every step lands (none lost to a torn exchange), so the seed ends where as many plain steps end.
TEST(VFXEmitterShapes, TheSignGeneratorTakesEveryStepOfConcurrentJobs) {
    constexpr int kThreads = 8;
    constexpr int kSteps = 20000;
    qv_VFX_SetSignGeneratorSeed(123u);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kSteps; ++i) qv_VFX_StepSignGenerator();
        });
    for (std::thread& thread : threads) thread.join();
    std::uint32_t plain = 123u;
    for (int i = 0; i < kThreads * kSteps; ++i) qv_Random_Step(&plain);
    qv_VFX_SetSignGeneratorSeed(plain);
    std::uint32_t next = plain;
    qv_Random_Step(&next);
    EXPECT_EQ(qv_VFX_StepSignGenerator(), next);
}


}  // namespace qv_effects_vfx_parts_test

// The effects' profiling counters: vertices per particle, the per-thread timing and the maxima kept by
// several workers at once.
namespace {

// A counter the test moves by hand: one count per microsecond.
std::atomic<std::int64_t> g_counter{0};
// The frequency is given as 1000000 counts a second, so adding 250 to the counter means 250
// microseconds, and the first function divides by 1000 for milliseconds. Waiting does nothing:
// time moves only when a test changes the counter.
const qvClockSource kTestClock = {
    [] { return static_cast<std::uint32_t>(g_counter.load() / 1000); },
    [](std::int64_t* value) {
        *value = g_counter.load();
        return true;
    },
    [](std::int64_t* value) {
        *value = 1000000;
        return true;
    },
    [](std::uint32_t) {},
};

class VfxStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv_VFX_ResetGlobals();
        // The counter gets its value before the timer is initialised, because the timer may read
        // the clock at that point. Only then are the clocks set running.
        g_counter = 1000;
        qv_Timer_SetClockSource(&kTestClock);
        qv_Timer_Init();
        qv_Time_SetClocksRunning(true);
    }
    void TearDown() override {
        qv_Time_ResetState();
        qv_Timer_ResetState();
        qv_VFX_ResetGlobals();
    }
};

TEST_F(VfxStatsTest, VerticesPerParticleFollowTheFlagWords) {
    struct Case {
        std::uint32_t flags, flags2, extra, expected;
    };
    const Case cases[] = {
        {0, 0, 7, 1},          {0x20, 0, 7, 2},       {0x800, 0, 7, 8},        {0x820, 0, 7, 9},
        {0x100, 0, 0, 2},      {0x80, 0, 0, 2},       {0x40, 0, 0, 2},         {0, 1, 0, 2},
        {0x1C0, 1, 0, 5},      {0x9E0, 1, 3, 9},      {0x400, 2, 5, 1},
    };
    // A particle starts at 1 vertex. Each of the flags 0x20, 0x40, 0x80 and 0x100 and the lowest
    // bit of the second word adds 1, and 0x800 adds the extra count. For 0x9E0 with 1 and 3 that
    // is 1 + 4 + 1 + 3 = 9. Without 0x800 the extra count is ignored, as the last case shows.
    for (const Case& c : cases) {
        EXPECT_EQ(qv_VfxStats_EmitterVertices(c.flags, c.flags2, c.extra), c.expected) << std::hex << c.flags;
    }
    const qvVfxDrawElement elements[2] = {{0x820, 1, 4, 2}, {0, 0, 9, 0}};
    // Two elements: 2, then (4 + 1 + 1 + 2 + 1) and (0 + 1).
    EXPECT_EQ(qv_VfxStats_DrawVertices({0, elements, 2}), 2u + 9u + 1u);
    // A first field of 1 doubles the share for the two elements from 2 to 4, while what the
    // elements themselves add stays at 9 and 1.
    EXPECT_EQ(qv_VfxStats_DrawVertices({1, elements, 2}), 4u + 9u + 1u);
    qv_VfxStats_AddDraw({0, elements, 2}, 10);
    EXPECT_EQ(qv_VfxStats_Get().drawn.load(), 10u);
    // One particle needs 2 + 9 + 1 = 12 vertices, so ten of them add 120.
    EXPECT_EQ(qv_VfxStats_Get().vertices.load(), 120u);
}

TEST_F(VfxStatsTest, EndingAThreadsTimingAddsItsTimeOnce) {
    qv_VfxStats_BeginThreadTiming();
    EXPECT_EQ(qv_VfxStats_ThreadElapsed(), 0u);
    g_counter += 250;
    qv_VfxStats_EndThreadTiming();
    EXPECT_EQ(qv_VfxStats_ThreadElapsed(), 250u);
    EXPECT_EQ(qv_VfxStats_Get().totalTime.load(), 250u);
    // Time goes on after the first end. If the second call measured again, the total would rise
    // above 250, so this step is what makes the next check meaningful.
    g_counter += 100;
    qv_VfxStats_EndThreadTiming();  // measured already: nothing more
    EXPECT_EQ(qv_VfxStats_Get().totalTime.load(), 250u);

    qvVfxStopwatch watch;
    watch.Start();
    g_counter += 40;
    EXPECT_EQ(watch.Lap(), 40u);
    // The stopwatch keeps its last lap in `stamp` besides returning it, so it can be read again
    // later without measuring anew.
    EXPECT_EQ(watch.stamp, 40u);
    qv_VfxStats_Bind();
    EXPECT_FLOAT_EQ(qv_VfxStats_Get().scale.load(), 1.2f);
}

TEST_F(VfxStatsTest, MaximaAndSumsHoldUnderEightWorkers) {
    constexpr int kWorkers = 8;
    constexpr std::uint32_t kPerWorker = 1000;
    const qvVfxParticleGroup groups[2] = {{3}, {4}};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        // The worker number is captured by value because the loop changes it while the threads are
        // running. The groups are captured by reference and stay alive, as the threads are joined
        // before the test ends.
        workers.emplace_back([w, &groups] {
            for (std::uint32_t i = 1; i <= kPerWorker; ++i) {
                // The eight workers together add each number from 1 to 8000 exactly once, so the
                // largest must be 8000 and the sum 32004000. That fits into 32 bits, and an update
                // lost between threads would show as a smaller sum.
                qv_VfxStats_AddTime(static_cast<std::uint32_t>(w) * kPerWorker + i);
                qv_VfxStats_AddEmitterUpdate({1, 7, groups, 2, 2});
            }
        });
    }
    for (std::thread& t : workers) t.join();
    const qvVfxStats& s = qv_VfxStats_Get();
    EXPECT_EQ(s.largestUpdate.load(), kWorkers * kPerWorker);
    const std::uint32_t n = kWorkers * kPerWorker;
    EXPECT_EQ(s.totalTime.load(), n * (n + 1) / 2);
    EXPECT_EQ(s.emitters.load(), n);
    EXPECT_EQ(s.frameParticles.load(), 7 * n);
    EXPECT_EQ(s.processed.load(), 7 * n);
    // Each update brings 7 particles in groups of 3 and 4, with 2 vertices to a particle, which
    // makes 14. The counters are read after all workers have been joined, so they are final.
    EXPECT_EQ(s.vertices.load(), 14 * n);
}

}  // namespace
