// Where the placed shapes put their candidates: the draw order replays rely on, the even spread, the
// bounded rejection loops, the evenly spaced line, the spacing test and the shortfall warning.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "game/peds/spawning/PedSpawnShapes.h"
#include "game/pedtypes/CPedSpawnSpec.h"
#include "game/tuning/tuning_test_support.h"

namespace ped_spawn_shapes_test {

// The records register their script class on first use.
class PedSpawnShapes : public qv_tuningtest::TuningTest {
protected:
    // Steps the caller's state in place, so successive calls follow the draws of a QV::Random
    // started from the same seed. Dividing by 32767 turns a step's value into the fraction the
    // shapes scale by.
    static float Fraction(std::uint32_t* state) { return static_cast<float>(qv_Random_Step(state)) / 32767.0f; }
    // Takes the seed by value and answers the state after the given number of steps; 0 steps give
    // the seed back.
    static std::uint32_t Stepped(std::uint32_t seed, int steps) {
        for (int i = 0; i < steps; ++i) qv_Random_Step(&seed);
        return seed;
    }
};

TEST_F(PedSpawnShapes, NamesAndTriesPerShape) {
    struct Case {
        std::int32_t type;
        bool evenly;
        const char* name;
        std::int64_t tries;  // for a count of 7
    };
    // For 7 peds a random shape gets ten tries per ped, 70, while an evenly spaced line or
    // rectangle gets one per ped, 7. The radius row has the even flag on and still gets 70: the
    // flag does not touch it.
    const Case cases[] = {
        {kPedSpawnMaterial, false, "unknown spawn", 0},
        {kPedSpawnPoint, false, "PED_SPAWN_SPEC_POINT", 1},
        {kPedSpawnRadius, true, "PED_SPAWN_SPEC_RADIUS", 70},
        {kPedSpawnRectangle, false, "PED_SPAWN_SPEC_RECTANGLE", 70},
        {kPedSpawnRectangle, true, "PED_SPAWN_SPEC_RECTANGLE", 7},
        {kPedSpawnLine, false, "PED_SPAWN_SPEC_LINE", 70},
        {kPedSpawnLine, true, "PED_SPAWN_SPEC_LINE", 7},
        {kPedSpawnTorus, false, "PED_SPAWN_SPEC_TORUS", 70},
        {6, false, "unknown spawn", 0},
        {-1, false, "unknown spawn", 0},
    };
    for (const Case& c : cases) {
        CPedSpawnSpec spec;
        spec.Type = c.type;
        spec.EvenlySpaced = c.evenly;
        EXPECT_STREQ(PedSpawnSpec_ShapeName(c.type), c.name) << c.type;
        EXPECT_EQ(PedSpawnSpec_Tries(spec, 7), c.tries) << c.type << " " << c.evenly;
        // A count of 0 gives no tries for the point either, though a count of 7 gives it one.
        EXPECT_EQ(PedSpawnSpec_Tries(spec, 0), 0) << c.type;
    }
    // The tries of a huge count do not wrap.
    CPedSpawnSpec spec;
    spec.Type = kPedSpawnRadius;
    // Ten times the largest 32-bit count needs 64 bits, so the factor has to be applied after
    // widening.
    EXPECT_EQ(PedSpawnSpec_Tries(spec, 2147483647), 21474836470LL);
}

// The mirror state is stepped for the angle first and the distance second. Swapping the two draws
// would keep the spread but move each candidate of a recorded race.
TEST_F(PedSpawnShapes, ADiscCandidateTakesAnAngleThenADistance) {
    CPedSpawnSpec spec;
    spec.Type = kPedSpawnRadius;
    spec.Location = {10.0f, 2.0f, -4.0f};
    spec.Radius = 6.0f;
    QV::Random random(12345u);
    std::uint32_t state = 12345u;
    for (int i = 0; i < 20; ++i) {
        qvV3 p{};
        ASSERT_TRUE(PedSpawnSpec_DrawCandidate(spec, random, i, 5, &p));
        // The angle is drawn in degrees. Its sine goes to x and its cosine to z, so an angle of 0
        // points along +Z.
        const float angle = Fraction(&state) * 360.0f * 3.14159265358979f / 180.0f;
        const float distance = Fraction(&state) * 6.0f;
        EXPECT_NEAR(p.x, 10.0f + std::sin(angle) * distance, 1e-4f);
        EXPECT_EQ(p.y, 2.0f);
        EXPECT_NEAR(p.z, -4.0f + std::cos(angle) * distance, 1e-4f);
    }
    // Equal states after 20 candidates mean that exactly 40 steps were taken, two for each.
    EXPECT_EQ(random.GetSeed(), state);
    // A ring's distance runs from the inner radius to the outer.
    spec.Type = kPedSpawnTorus;
    spec.InnerRadius = 4.0f;
    for (int i = 0; i < 200; ++i) {
        qvV3 p{};
        ASSERT_TRUE(PedSpawnSpec_DrawCandidate(spec, random, i, 5, &p));
        const float d = std::hypot(p.x - 10.0f, p.z + 4.0f);
        EXPECT_GE(d, 4.0f - 1e-4f);
        EXPECT_LE(d, 6.0f + 1e-4f);
    }
}

TEST_F(PedSpawnShapes, TheEvenSpreadRejectsOutsideTheShapeAndGivesUpAfterItsBound) {
    CPedSpawnSpec spec;
    spec.Homogeneous = true;
    spec.Location = {1.0f, 0.0f, 1.0f};
    spec.Radius = 3.0f;
    spec.InnerRadius = 2.0f;
    QV::Random random(7u);
    for (std::int32_t type : {std::int32_t{kPedSpawnRadius}, std::int32_t{kPedSpawnTorus}}) {
        spec.Type = type;
        // The spec carries an inner radius of 2 for both types; the disc is held to the outer
        // bound alone, since any squared distance passes the 0.
        const float inner = type == kPedSpawnTorus ? 2.0f : 0.0f;
        for (int i = 0; i < 300; ++i) {
            qvV3 p{};
            ASSERT_TRUE(PedSpawnSpec_DrawCandidate(spec, random, i, 5, &p));
            const float d2 = (p.x - 1.0f) * (p.x - 1.0f) + (p.z - 1.0f) * (p.z - 1.0f);
            EXPECT_LE(d2, 9.0f);
            EXPECT_GE(d2, inner * inner);
        }
    }
    // Shapes with no room: the try fails after the bound, two steps per candidate drawn.
    struct Case {
        std::int32_t type;
        float radius, inner;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An inner radius of 3.5 outside an outer one of 3 leaves no ring, and an ordered comparison
    // with NaN is false, so no draw can be accepted. Without the bound these loops would not end.
    const Case empty[] = {{kPedSpawnTorus, 3.0f, 3.5f}, {kPedSpawnRadius, nan, 0.0f}, {kPedSpawnTorus, nan, 1.0f}};
    for (const Case& c : empty) {
        spec.Type = c.type;
        spec.Radius = c.radius;
        spec.InnerRadius = c.inner;
        QV::Random bounded(99u);
        qvV3 p{-5.0f, -5.0f, -5.0f};
        EXPECT_FALSE(PedSpawnSpec_DrawCandidate(spec, bounded, 0, 5, &p)) << c.type << " " << c.radius;
        EXPECT_EQ(bounded.GetSeed(), Stepped(99u, 2 * kMaxRejectionDraws));
        EXPECT_EQ(p.x, -5.0f) << "a failed try leaves the point alone";
    }
    // A radius of 0 gives the centre.
    spec.Type = kPedSpawnRadius;
    // Homogeneous is still on and InnerRadius still holds the 1 of the last empty ring, yet the
    // disc succeeds: it does not read the inner radius.
    spec.Radius = 0.0f;
    qvV3 p{};
    ASSERT_TRUE(PedSpawnSpec_DrawCandidate(spec, random, 0, 5, &p));
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.z, 1.0f);
}

TEST_F(PedSpawnShapes, LinesAndRectangles) {
    CPedSpawnSpec spec;
    spec.Type = kPedSpawnLine;
    spec.EvenlySpaced = true;
    spec.Location_0 = {0.0f, 1.0f, 0.0f};
    spec.Location_1 = {10.0f, 3.0f, 0.0f};
    QV::Random random(5u);
    // Ped i of n stands at i / (n - 1) of the line: 0, 1/2 and 1 for three peds. A single ped
    // would divide by zero there, hence its own case below.
    const float expectedX[] = {0.0f, 5.0f, 10.0f};
    for (int i = 0; i < 3; ++i) {
        qvV3 p{};
        ASSERT_TRUE(PedSpawnSpec_DrawCandidate(spec, random, i, 3, &p));
        EXPECT_FLOAT_EQ(p.x, expectedX[i]);
        // The height is interpolated as well: it climbs 2 over 10 units of x, so the middle ped
        // stands at 2.
        EXPECT_FLOAT_EQ(p.y, 1.0f + expectedX[i] / 5.0f);
        EXPECT_EQ(p.z, 0.0f);
    }
    // One ped goes to the start; so does every ped of a line of no length, whatever its along spacing.
    qvV3 p{};
    ASSERT_TRUE(PedSpawnSpec_DrawCandidate(spec, random, 0, 1, &p));
    EXPECT_EQ(p.x, 0.0f);
    spec.Location_1 = spec.Location_0;
    spec.RandomSpacing = {4.0f, 0.0f};
    // A line of no length has no direction to move along, so the along spacing of 4 must not show
    // in x or z.
    ASSERT_TRUE(PedSpawnSpec_DrawCandidate(spec, random, 0, 3, &p));
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.z, 0.0f);
    // The across spacing moves along the horizontal perpendicular: +-b across a line along X, along X for a
    // vertical line.
    spec.Location_1 = {10.0f, 1.0f, 0.0f};
    spec.RandomSpacing = {0.0f, 2.0f};
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(PedSpawnSpec_DrawCandidate(spec, random, 1, 3, &p));
        EXPECT_FLOAT_EQ(p.x, 5.0f);
        EXPECT_LE(std::fabs(p.z), 2.0f);
    }
    spec.Location_1 = {0.0f, 9.0f, 0.0f};
    ASSERT_TRUE(PedSpawnSpec_DrawCandidate(spec, random, 0, 3, &p));
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_LE(std::fabs(p.x), 2.0f);

    spec.Type = kPedSpawnRectangle;
    spec.Location_0 = {-2.0f, 1.0f, 4.0f};
    spec.Location_1 = {6.0f, 3.0f, 8.0f};
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(PedSpawnSpec_DrawCandidate(spec, random, i, 3, &p));
        EXPECT_GE(p.x, -2.0f);
        EXPECT_LE(p.x, 6.0f);
        EXPECT_GE(p.z, 4.0f);
        EXPECT_LE(p.z, 8.0f);
        // The height is the middle of the two corners, (1 + 3) / 2. The even flag and the across
        // spacing of 2 are still set from the line, and the candidates stay inside the corners all
        // the same.
        EXPECT_EQ(p.y, 2.0f);
    }
    // A point and a material spec draw no candidates.
    for (std::int32_t type : {std::int32_t{kPedSpawnPoint}, std::int32_t{kPedSpawnMaterial}, std::int32_t{9}}) {
        spec.Type = type;
        const std::uint32_t seed = random.GetSeed();
        EXPECT_FALSE(PedSpawnSpec_DrawCandidate(spec, random, 0, 3, &p)) << type;
        // A refused type takes no draw, so the draws that follow it in a replay are not shifted.
        EXPECT_EQ(random.GetSeed(), seed);
    }
}

TEST_F(PedSpawnShapes, SpacingAndShortfallWarnings) {
    EXPECT_TRUE(PedSpawnSpec_KeepsSpacing({0.75f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}));
    // The gap here is vertical: height counts towards the distance. The limit lies above 0.7 and
    // no higher than 0.75.
    EXPECT_FALSE(PedSpawnSpec_KeepsSpacing({0.0f, 0.7f, 0.0f}, {0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(PedSpawnSpec_KeepsSpacing({0.0f, 2.0f, 0.0f}, {0.0f, 0.0f, 0.0f}));

    CPedSpawnSpec spec;
    spec.Type = kPedSpawnRadius;
    spec.GroupOrType = "walker";
    spec.Refresh();
    spec.Location = {1.5f, -2.0f, 3.25f};
    // The count placed comes before the count wanted. A disc prints its centre, a rectangle both
    // corners, each number with three decimals.
    EXPECT_EQ(PedSpawnSpec_ShortfallWarning(spec, 1, 5),
              "Warning! Only spawned 1 of 5 for 'PED_SPAWN_SPEC_RADIUS' Ped (WALKER) (1.500, -2.000, 3.250)");
    spec.Type = kPedSpawnRectangle;
    spec.Location_0 = {0.0f, 1.0f, 2.0f};
    spec.Location_1 = {3.0f, 4.0f, 5.0f};
    EXPECT_EQ(PedSpawnSpec_ShortfallWarning(spec, 0, 12),
              "Warning! Only spawned 0 of 12 for 'PED_SPAWN_SPEC_RECTANGLE' Ped (WALKER) "
              "(0.000, 1.000, 2.000 :: 3.000, 4.000, 5.000)");
}

}  // namespace ped_spawn_shapes_test
