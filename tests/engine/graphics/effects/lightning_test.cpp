// Tendril scripts' bolts: the phases a bolt walks forwards and backwards, its path made again the same way
// from the same state, its branches (where they start, when they go, a full pool), and the records a
// reservation makes.
#include "engine/graphics/effects/qv_VFXLightning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/graphics/effects/qv_VFXLightningScript.h"
#include "engine/maths/random/qv_RandomDraw.h"

namespace qv_lightning_test {

using QV::VFXLightningBolt;
using QV::VFXLightningScript;

const qvV3 kStart{0.0f, 0.0f, 0.0f};
const qvV3 kUp{0.0f, 1.0f, 0.0f};

std::vector<std::uint8_t> PathBytes(const VFXLightningBolt& bolt) {
    std::vector<std::uint8_t> bytes(bolt.pointCount * sizeof(QV::VFXLightningPoint));
    if (!bytes.empty()) std::memcpy(bytes.data(), bolt.points.data(), bytes.size());
    return bytes;
}

// Steps a bolt until it is freed or the time runs out; the time of each phase change.
std::vector<std::pair<int, float>> PhaseChanges(VFXLightningScript& script, VFXLightningBolt* bolt, const qvV3* target,
                                                float step, float until) {
    std::vector<std::pair<int, float>> changes;
    int phase = bolt->phase;
    for (float t = 0.0f; t < until && bolt->phase != QV::kBoltFree;) {
        script.UpdateBolt(step, bolt, target);
        t += step;
        if (bolt->phase != phase) changes.emplace_back(bolt->phase, t);
        phase = bolt->phase;
    }
    return changes;
}

// With the defaults (arcing proportion 0.3, explosion time 2, fade time 1.8) a bolt of 1.8 s strikes for
// 0.54 s, fires for 1.26 s and fades for 3.6 s, and its record is free again; a phase of no length ends at
// once (no division by 0). A phase ends at the first step that starts past its end (one step late, two
// when the summed steps fall just short).
TEST(LightningBolts, APhaseEndsAfterItsShareOfTheLifetime) {
    struct Case {
        float lifetime, explosionTime;
        std::vector<std::pair<int, float>> changes;
    } cases[] = {
        {1.8f, 2.0f, {{2, 0.56f}, {3, 1.84f}, {0, 5.46f}}},
        {0.0f, 2.0f, {{2, 0.02f}, {3, 0.04f}, {0, 3.66f}}},
        {1.8f, 0.0f, {{2, 0.56f}, {3, 1.84f}, {0, 1.86f}}},
    };
    for (const Case& c : cases) {
        VFXLightningScript script("effects.tendrils.phases");
        script.explosion_time = c.explosionTime;
        const qvV3 target{0.0f, 0.0f, 3.0f};
        VFXLightningBolt* bolt = script.StartMainBolt(&kStart, &kUp, &target, c.lifetime, false);
        ASSERT_NE(bolt, nullptr);
        const auto changes = PhaseChanges(script, bolt, &target, 0.02f, 10.0f);
        ASSERT_EQ(changes.size(), c.changes.size()) << c.lifetime << " " << c.explosionTime;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            EXPECT_EQ(changes[i].first, c.changes[i].first) << i;
            EXPECT_NEAR(changes[i].second, c.changes[i].second, 0.045f) << "change " << i << " of " << c.lifetime;
        }
        EXPECT_EQ(script.GetBoltPool().GetInUse(), 0u) << "the bolt and its branches are free";
    }
}

// A step of 0 moves no timer and draws no path; stepping forwards into the fade (2.5 s) and then backwards
// walks the phases back 3 -> 2 -> 1 and frees the bolt when the strike's start is reached.
TEST(LightningBolts, BackwardStepsWalkThePhasesInReverse) {
    VFXLightningScript script("effects.tendrils.reverse");
    const qvV3 target{0.0f, 0.0f, 3.0f};
    VFXLightningBolt* bolt = script.StartMainBolt(&kStart, &kUp, &target, 1.8f, false);
    ASSERT_NE(bolt, nullptr);
    for (int i = 0; i < 25; ++i) script.UpdateBolt(0.1f, bolt, &target);
    ASSERT_EQ(bolt->phase, QV::kBoltFade);

    const std::vector<std::uint8_t> path = PathBytes(*bolt);
    const float phaseTime = bolt->phaseTime, age = bolt->age;
    script.UpdateBolt(0.0f, bolt, &target);
    EXPECT_EQ(PathBytes(*bolt), path);
    EXPECT_EQ(bolt->phaseTime, phaseTime);
    EXPECT_EQ(bolt->age, age);

    std::vector<int> phases;
    for (int i = 0; i < 40 && bolt->phase != QV::kBoltFree; ++i) {
        script.UpdateBolt(-0.1f, bolt, &target);
        if (phases.empty() || phases.back() != bolt->phase) phases.push_back(bolt->phase);
    }
    EXPECT_EQ(phases, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(script.GetBoltPool().GetInUse(), 0u);
}

// Two bolts of one script started alike from the same state of the global generator draw the same path
// bit for bit; a bolt without a target strikes towards (0, -5, 0).
TEST(LightningBolts, APathDependsOnlyOnItsInputsAndTheGlobalGenerator) {
    VFXLightningScript script("effects.tendrils.same");
    const qvV3 target{4.0f, 1.0f, 6.0f};
    std::vector<std::vector<std::uint8_t>> paths;
    for (int run = 0; run < 2; ++run) {
        qv_Random_SetSeed(1234);
        VFXLightningBolt* bolt = script.StartMainBolt(&kStart, &kUp, &target, 1.8f, false);
        ASSERT_NE(bolt, nullptr);
        for (int i = 0; i < 5; ++i) script.UpdateBolt(0.05f, bolt, &target);
        ASSERT_GT(bolt->pointCount, 1u);
        paths.push_back(PathBytes(*bolt));
        script.FreeBolt(bolt);
    }
    EXPECT_EQ(paths[0], paths[1]);

    VFXLightningBolt* aimless = script.StartMainBolt(&kStart, &kUp, nullptr, 1.8f, false);
    ASSERT_NE(aimless, nullptr);
    for (int i = 0; i < 3; ++i) script.UpdateBolt(0.05f, aimless, nullptr);
    ASSERT_NE(aimless->target, nullptr);
    EXPECT_EQ(aimless->target->y, -5.0f);
    EXPECT_EQ(aimless->target->x, 0.0f);
    EXPECT_EQ(aimless->target->z, 0.0f);
    const qvV3 last = aimless->points[aimless->pointCount - 1].position;
    EXPECT_LT(last.x * last.x + (last.y + 5.0f) * (last.y + 5.0f) + last.z * last.z, 25.0f) << "it went towards it";
    script.FreeBolt(aimless);
}

// A main bolt of 40 points sprouts its branches between 15 % and 85 % of its points (indices 6 to 34);
// a branch beyond the parent's new, shorter path is freed in the same generation.
TEST(LightningBolts, BranchesStartInTheMiddleOfTheirParentAndGoWithIt) {
    VFXLightningScript script("effects.tendrils.branches");
    script.max_main_lightning_points = 40;
    script.speed_min = script.speed_max = 0.5f;
    script.depth_limit = 3;
    const qvV3 far{0.0f, 0.0f, 1000.0f};
    int branches = 0;
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        qv_Random_SetSeed(seed);
        VFXLightningBolt* bolt = script.StartMainBolt(&kStart, &kUp, &far, 1.8f, false);
        ASSERT_NE(bolt, nullptr);
        script.UpdateBolt(0.05f, bolt, &far);
        ASSERT_EQ(bolt->pointCount, 40u);
        for (const VFXLightningBolt* child : bolt->children) {
            ++branches;
            EXPECT_GE(child->startIndex, 6) << seed;
            EXPECT_LE(child->startIndex, 34) << seed;
            EXPECT_EQ(child->generation, bolt->generation + 1);
        }
        script.FreeBolt(bolt);
    }
    EXPECT_GT(branches, 0);

    qv_Random_SetSeed(7);
    VFXLightningBolt* bolt = script.StartMainBolt(&kStart, &kUp, &far, 1.8f, false);
    ASSERT_NE(bolt, nullptr);
    script.UpdateBolt(0.05f, bolt, &far);
    ASSERT_EQ(bolt->children.size(), 1u);
    VFXLightningBolt* branch = bolt->children[0];
    // The target comes within two steps of the start: the new path has 3 points, short of the branch.
    const qvV3 near{0.0f, 0.0f, 0.9f};
    // Straight at the target.
    bolt->shape.cosFactor = 1.0f;
    bolt->shape.minCosAngle = 1.0f;
    bolt->shape.nearEnoughSquared = 0.25f;
    bolt->shape.ejectionTendDistance = 0.0f;
    bolt->nextBranchTime = 1e9f;  // no new branch in this generation
    script.GenerateBolt(bolt, &near, 0.05f, 0.5f);
    EXPECT_LT(bolt->pointCount, static_cast<std::uint32_t>(branch->startIndex) + 1);
    for (const VFXLightningBolt* child : bolt->children) EXPECT_NE(child, branch) << "the branch left with its point";
    EXPECT_EQ(branch->phase, QV::kBoltFree);
    script.FreeBolt(bolt);
}

// With all 64 records in use a bolt cannot start and a bolt spawns no branch; a reservation makes
// depth_limit records per tendril, never more than 64.
TEST(LightningBolts, TheScriptsPoolHoldsAtMost64Records) {
    VFXLightningScript script("effects.tendrils.full");
    const qvV3 target{0.0f, 0.0f, 50.0f};
    std::vector<VFXLightningBolt*> bolts;
    for (int i = 0; i < 64; ++i) bolts.push_back(script.StartMainBolt(&kStart, &kUp, &target, 1.8f, false));
    for (VFXLightningBolt* bolt : bolts) ASSERT_NE(bolt, nullptr);
    EXPECT_EQ(script.GetBoltPool().GetCount(), 64u);
    EXPECT_EQ(script.StartMainBolt(&kStart, &kUp, &target, 1.8f, false), nullptr);
    script.UpdateBolt(0.05f, bolts[0], &target);
    EXPECT_TRUE(bolts[0]->children.empty());
    script.FreeBolt(bolts[5]);
    EXPECT_EQ(script.StartMainBolt(&kStart, &kUp, &target, 1.8f, false), bolts[5]) << "a freed record is taken again";
    for (VFXLightningBolt* bolt : bolts) script.FreeBolt(bolt);

    VFXLightningScript reserved("effects.tendrils.reserved");
    reserved.depth_limit = 3;
    reserved.ReserveBolts(5);
    EXPECT_EQ(reserved.GetBoltPool().GetCount(), 15u);
    reserved.ReserveBolts(0);
    EXPECT_EQ(reserved.GetBoltPool().GetCount(), 15u);
    reserved.ReserveBolts(30);
    EXPECT_EQ(reserved.GetBoltPool().GetCount(), 64u);
}

}  // namespace qv_lightning_test

namespace qv_lightning_test {

using QV::VFXLightningMeshSettings;
using QV::VFXLightningVertex;

// Points along +z, one unit apart, coloured 0xAARRGGBB.
std::vector<QV::VFXLightningPoint> Line(int count, float step = 1.0f) {
    std::vector<QV::VFXLightningPoint> points(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        points[static_cast<std::size_t>(i)].position = {0.0f, 0.0f, step * static_cast<float>(i)};
        points[static_cast<std::size_t>(i)].radius = 0.5f;
        points[static_cast<std::size_t>(i)].innerColour = 0x80112233u;
        points[static_cast<std::size_t>(i)].outerColour = 0x40445566u;
    }
    return points;
}

std::vector<VFXLightningVertex> Mesh(const std::vector<QV::VFXLightningPoint>& points, const VFXLightningMeshSettings& settings,
                                     std::uint32_t* strip = nullptr) {
    std::vector<VFXLightningVertex> out(QV::qv_Lightning_MeshVertexCount(static_cast<int>(points.size()), settings) + 1);
    std::uint32_t length = 0;
    const std::uint32_t n = QV::qv_Lightning_WriteMesh({}, points.data(), static_cast<int>(points.size()), settings, out.data(),
                                                       static_cast<std::uint32_t>(out.size()), &length);
    out.resize(n);
    if (strip) *strip = length;
    return out;
}

constexpr std::uint32_t kTube = VFXLightningScript::kTendrilTube;
constexpr std::uint32_t kColours = VFXLightningScript::kPerNodeInnerColour | VFXLightningScript::kPerNodeOuterColour;

// Counts: fewer than two points make nothing; a tube of N facets over n points has 6 (n - 1) N vertices
// (num_facets 0 is 3 facets), a star N strips of 2n vertices; more than 128 points count as 128.
TEST(LightningMeshes, TubesAndStarsHaveTheirVertexCounts) {
    struct Case {
        int points, facets;
        std::uint32_t flags, vertices, strip;
    } cases[] = {
        {0, 4, kTube, 0, 0},   {1, 4, kTube, 0, 0},         {2, 4, kTube, 24, 0},   {5, 0, kTube, 72, 0},
        {5, 3, 0, 30, 8},      {1, 3, 0, 0, 0},             {200, 2, kTube, 6 * 127 * 2, 0},
    };
    for (const Case& c : cases) {
        VFXLightningMeshSettings settings;
        settings.flags = c.flags;
        settings.facets = c.facets;
        std::uint32_t strip = 99;
        EXPECT_EQ(Mesh(Line(c.points), settings, &strip).size(), c.vertices) << c.points << " " << c.facets << " " << c.flags;
        EXPECT_EQ(c.vertices == 0 ? 0u : strip, c.strip) << c.points;
    }
    VFXLightningMeshSettings settings;
    EXPECT_EQ(QV::qv_Lightning_BuildMesh({}, Line(1).data(), 1, settings).vertices, 0u) << "no item for one point";
}

// Without U or V flags a tube has U = k / N and V = L / total (the seam U = 1), a star U 0 at its centre
// and 1 on its ring; colours have red and blue exchanged; ring vertices lie at the point's radius.
TEST(LightningMeshes, DefaultTextureCoordinatesAndColours) {
    VFXLightningMeshSettings tube;
    tube.flags = kTube | kColours;
    tube.facets = 4;
    const std::vector<VFXLightningVertex> t = Mesh(Line(3), tube);
    ASSERT_EQ(t.size(), 6u * 2 * 4);
    for (const VFXLightningVertex& v : t) {
        EXPECT_EQ(v.colour0, 0x40665544u);
        EXPECT_EQ(v.colour1, v.colour0);
        EXPECT_EQ(v.w, 1.0f);
        EXPECT_EQ(v.u0, v.u1);
        EXPECT_EQ(v.v0, v.v1);
        EXPECT_NEAR(std::hypot(v.position.x, v.position.y), 0.5f, 1e-5f) << "the point's radius";
        EXPECT_NEAR(v.v0, v.position.z / 2.0f, 1e-6f) << "V = L / total";
        const float k4 = v.u0 * 4.0f;
        EXPECT_NEAR(k4, std::round(k4), 1e-6f) << "U = k / N";
    }
    bool seam = false;
    for (const VFXLightningVertex& v : t) seam |= v.u0 == 1.0f;
    EXPECT_TRUE(seam) << "the last facet closes on the seam at U = 1";

    VFXLightningMeshSettings star;
    star.flags = kColours;
    star.facets = 2;
    const std::vector<VFXLightningVertex> s = Mesh(Line(3), star);
    ASSERT_EQ(s.size(), 12u);
    for (std::size_t j = 0; j < s.size(); ++j) {
        const bool centre = j % 2 == 0;
        EXPECT_EQ(s[j].u0, centre ? 0.0f : 1.0f) << j;
        EXPECT_EQ(s[j].colour0, centre ? 0x80332211u : 0x40665544u) << j;
        if (centre) {
            EXPECT_EQ(s[j].normal.x * s[j].normal.x + s[j].normal.y * s[j].normal.y + s[j].normal.z * s[j].normal.z, 0.0f);
        }
    }
}

// V modes: one per node with the offset (1.5, 3.0, 4.5), the points' own V, and a path of no length
// (V 0 rather than a division by 0); the dynamic spin turns the rings only when V measures the length.
TEST(LightningMeshes, VModesAndTheSpinFollowTheirFlags) {
    VFXLightningMeshSettings perNode;
    perNode.flags = VFXLightningScript::kMatVTilePerNode;
    perNode.facets = 1;
    perNode.vOffset = 0.5f;
    const std::vector<VFXLightningVertex> nodes = Mesh(Line(3), perNode);  // a star: centre, ring per point
    ASSERT_EQ(nodes.size(), 6u);
    EXPECT_EQ(nodes[0].v0, 1.5f);
    EXPECT_EQ(nodes[2].v0, 3.0f);
    EXPECT_EQ(nodes[4].v0, 4.5f);

    VFXLightningMeshSettings own;
    own.flags = VFXLightningScript::kMatPerNodeV;
    own.facets = 1;
    std::vector<QV::VFXLightningPoint> points = Line(2);
    points[1].nodeV = 0.25f;
    const std::vector<VFXLightningVertex> ownV = Mesh(points, own);
    EXPECT_EQ(ownV[0].v0, 0.0f);
    EXPECT_EQ(ownV[2].v0, 0.25f);

    VFXLightningMeshSettings length;
    length.flags = kTube;
    length.facets = 3;
    for (const VFXLightningVertex& v : Mesh(Line(3, 0.0f), length)) EXPECT_EQ(v.v0, 0.0f) << "a path of no length";

    const auto spun = [](std::uint32_t flags, float spin) {
        VFXLightningMeshSettings settings;
        settings.flags = kTube | flags;
        settings.facets = 3;
        settings.dynamicSpin = spin;
        return Mesh(Line(3), settings);
    };
    const auto samePositions = [](const std::vector<VFXLightningVertex>& a, const std::vector<VFXLightningVertex>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::memcmp(&a[i].position, &b[i].position, sizeof(qvV3)) != 0) return false;
        return true;
    };
    EXPECT_TRUE(samePositions(spun(VFXLightningScript::kMatPerNodeV, 0.0f), spun(VFXLightningScript::kMatPerNodeV, 45.0f)))
        << "no measured length: no spin";
    EXPECT_FALSE(samePositions(spun(VFXLightningScript::kMatVLength, 0.0f), spun(VFXLightningScript::kMatVLength, 45.0f)));
}

}  // namespace qv_lightning_test
