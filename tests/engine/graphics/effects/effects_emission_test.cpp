// Particle emission: start points by shape (box shell slabs, shells, rings), start directions (towards and
// away from the centre, deviations and the roll), a replayed particle drawing the same values, and the
// small helpers (first-step times, sort slots, block sizes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/graphics/effects/qv_VfxEmission.h"
#include "engine/maths/vector/qv_Vector.h"

namespace {

float Length(const qvV3& v) { return std::sqrt(qv_V3_Dot(v, v)); }
// Compares each component separately, so the tolerance is per axis and not a distance. A NaN fails
// every comparison and gives false: it breaks an EXPECT_TRUE but would satisfy an EXPECT_FALSE.
bool Near(const qvV3& a, const qvV3& b, float tolerance = 1e-5f) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// Fills params in list order from index 0. Nothing checks the length, so a list must fit the
// array; entries not listed keep what a default qvEmitterShape holds.
qvEmitterShape Shape(int kind, std::initializer_list<float> params) {
    qvEmitterShape shape;
    shape.kind = kind;
    int i = 0;
    for (float p : params) shape.params[i++] = p;
    return shape;
}

TEST(Emission, ABoxShellPicksItsSlabByVolumeAndTheLastForTheWholeWeight) {
    // Full extents in the order W, H, D. The weights are twice the real slab volumes, which leaves
    // the choice unchanged: the outer box holds 48, the inner one 6, and the total is 2 * (48 - 6)
    // = 84.
    const float outer[3] = {4.0f, 2.0f, 6.0f};
    const float inner[3] = {2.0f, 1.0f, 3.0f};
    float weights[6];
    const float total = qv_VfxEmit_BoxShellWeights(outer, inner, weights);
    EXPECT_FLOAT_EQ(weights[0], 1.0f * 4.0f * 6.0f) << "+Y: |H - h| W D";
    EXPECT_FLOAT_EQ(weights[2], 3.0f * 1.0f * 4.0f) << "-Z: |D - d| h W";
    EXPECT_FLOAT_EQ(weights[4], 2.0f * 1.0f * 3.0f) << "-X: |W - w| h d";
    EXPECT_FLOAT_EQ(total, 2.0f * (24.0f + 12.0f + 6.0f));
    EXPECT_EQ(qv_VfxEmit_PickSlab(weights, total), 5) << "a draw of the whole weight: +X";
    // The draw is compared with the running sum and a tie stays with the earlier slab: 24 still
    // falls in the first, while 24.5 falls in the second, which reaches up to 48.
    EXPECT_EQ(qv_VfxEmit_PickSlab(weights, 24.0f), 0);
    EXPECT_EQ(qv_VfxEmit_PickSlab(weights, 24.5f), 1);

    // Every point lies in the shell: outside the inner box, inside the outer one.
    QV::Random particle(77);
    const qvEmitterShape shell = Shape(kQvEmitBoxShell, {4, 2, 6, 2, 1, 3});
    for (int i = 0; i < 500; ++i) {
        const qvV3 p = qv_VfxEmit_Position(shell, particle, nullptr);
        // The box is centred on the origin, so the limits are half the extents: 4, 2, 6 become 2,
        // 1, 3.
        ASSERT_TRUE(std::fabs(p.x) <= 2.0f && std::fabs(p.y) <= 1.0f && std::fabs(p.z) <= 3.0f);
        // Being past the inner box on one axis is enough to lie outside it, hence the ors.
        ASSERT_TRUE(std::fabs(p.x) >= 1.0f || std::fabs(p.y) >= 0.5f || std::fabs(p.z) >= 1.5f) << i;
    }
    // Inner extents equal to the outer ones: no volume, the origin.
    EXPECT_TRUE(Near(qv_VfxEmit_Position(Shape(kQvEmitBoxShell, {2, 2, 2, 2, 2, 2}), particle, nullptr), {0, 0, 0}));
}

TEST(Emission, ShellsAndRingsKeepTheirRadius) {
    QV::Random particle(5);
    // The polynomial sine the recordings were made with is a few percent off near half turns.
    for (int i = 0; i < 300; ++i) {
        // Equal inner and outer radii fix the radius, so any difference in length comes from the
        // direction alone.
        const qvV3 p = qv_VfxEmit_Position(Shape(kQvEmitSphereShell, {2.5f, 2.5f}), particle, nullptr);
        ASSERT_NEAR(Length(p), 2.5f, 2.5f * 0.08f) << i;
        ASSERT_LE(std::fabs(p.z), 2.5f);
        // A ring lies flat in XY with z exactly zero. Its radii 1 and 3 get the same 8 percent
        // margin, so lengths from 0.92 to 3.24 pass.
        const qvV3 r = qv_VfxEmit_Position(Shape(kQvEmitRing, {1.0f, 3.0f}), particle, nullptr);
        ASSERT_EQ(r.z, 0.0f);
        ASSERT_LE(Length(r), 3.0f * 1.08f);
        ASSERT_GE(Length(r), 1.0f * 0.92f);
    }
    EXPECT_TRUE(Near(qv_VfxEmit_Position(Shape(kQvEmitPoint, {}), particle, nullptr), {0, 0, 0}));
}

TEST(Emission, DirectionsPointAtOrAwayFromTheCentreAndAlongXFromTheCentreItself) {
    QV::Random particle(9);
    std::uint32_t global = 1234;
    qvVfxEmitDirection inwards;
    inwards.flags = kQvEmitInwards;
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
    // Deliberately not of unit length: the result must be normalised, and the position (1, 1, 1)
    // must not influence it.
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
    // Both the particle's seed and the running global state may differ between these calls, so
    // equal directions show that neither matters while the deviations keep their defaults.
    for (std::uint32_t seed : {1u, 2u, 3u, 400u}) {
        QV::Random particle(seed);
        seen.push_back(qv_VfxEmit_StartDirection(rolled, kQvEmitPoint, {0, 0, 0}, nullptr, particle, &global));
    }
    for (const qvV3& d : seen) EXPECT_TRUE(Near(d, seen[0], 1e-4f)) << d.x << " " << d.y << " " << d.z;
    // Without this check the loop above would also pass if the base angles were ignored and every
    // particle left along +Z.
    EXPECT_FALSE(Near(seen[0], {0, 0, 1}, 1e-2f)) << "the base angles turned it";

    // With deviations the roll spreads the particles about the base.
    rolled.max1 = 20.0f;
    QV::Random a(1), b(987654321);
    EXPECT_FALSE(Near(qv_VfxEmit_StartDirection(rolled, kQvEmitPoint, {}, nullptr, a, &global),
                      qv_VfxEmit_StartDirection(rolled, kQvEmitPoint, {}, nullptr, b, &global), 1e-3f));
}

TEST(Emission, AVerticalBaseDirectionStillDeviates) {
    const qvV3 up{0, 1, 0};
    qvVfxEmitDirection vertical;
    vertical.fixed = &up;
    // Equal limits leave the random draw a single outcome, 30 degrees, so the expected y is cos
    // 30, about 0.866, whatever the seed.
    vertical.min1 = vertical.max1 = 30.0f;
    QV::Random particle(3);
    std::uint32_t global = 5;
    const qvV3 d = qv_VfxEmit_StartDirection(vertical, kQvEmitPoint, {}, nullptr, particle, &global);
    // A side axis made by crossing this base with Y would have zero length, and normalising it
    // would give NaN.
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
    QV::Random live(4321), replayed(4321);
    // Each run needs its own global state; with a shared one, the first run's draws could shift
    // the second's.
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
        // Equal seeds show that both runs made the same number of draws, which equal values alone
        // would not prove.
        ASSERT_EQ(live.GetSeed(), replayed.GetSeed());
    }
}

TEST(Emission, FirstStepsSortSlotsAndBlockSizes) {
    QV::Random particle(11);
    for (int i = 0; i < 200; ++i) {
        const float t = qv_VfxEmit_FirstStepTime(particle, 0.04f);
        // Recovers k from t = step * k / 7. A t of 0.02 would give 3.5 and fail; k runs from 1 to
        // 7, so the first step is never empty and at most a whole step.
        const float k = t / 0.04f * 7.0f;
        ASSERT_NEAR(k, std::round(k), 1e-3f);
        ASSERT_GE(std::round(k), 1.0f);
        ASSERT_LE(std::round(k), 7.0f);
    }
    EXPECT_GT(qv_VfxEmit_FirstStepTime(particle, 0.0f), 0.0f) << "without a step: the fraction itself";
    // The second argument limits how many entries are read, and their order does not matter: all
    // five leave 4 free, the first two leave 2, and none leaves 0.
    const std::uint8_t slots[] = {0, 1, 3, 2, 5};
    EXPECT_EQ(qv_VfxEmit_LowestFreeSortSlot(slots, 5), 4);
    EXPECT_EQ(qv_VfxEmit_LowestFreeSortSlot(slots, 2), 2);
    EXPECT_EQ(qv_VfxEmit_LowestFreeSortSlot(slots, 0), 0);
    // Exact sizes, so a change to the block layout shows up here. Spin adds 10240 to the plain
    // block, and trails add 640 on top of that.
    EXPECT_EQ(qv_VfxEmit_BlockSize(kQvEmitBlockWithTrails | kQvEmitBlockWithSpin), 152196);
    EXPECT_EQ(qv_VfxEmit_BlockSize(kQvEmitBlockWithSpin), 151556);
    EXPECT_EQ(qv_VfxEmit_BlockSize(0), 141316);
}

}  // namespace
