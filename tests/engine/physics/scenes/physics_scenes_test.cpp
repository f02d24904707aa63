// Scenes: contacts, rest, and the scenes themselves.
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "physics_SceneTest.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

// Scenes of contact: bodies placed exactly touching (a box on a box that cannot move, a stack of ten), a
// pyramid of 55 boxes that must stand for 30 s, and level faces whose substance decides friction and bounce.
namespace {
using namespace qv_scene;

constexpr float kPiOfScenes = 3.14159265f;

// ---- Touching is not overlapping -------------------------------------------------------------------------

TEST_F(SceneTest, ABoxPlacedExactlyOnABoxThatCannotMoveRestsOnIt) {
    qvPhysicsObject* base = scene.AddBox({1.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 50.0f, false);
    base->stateFlags |= kQvStateLockRotation | kQvStateLockTranslation;
    qvPhysicsObject* box = scene.AddBox({0.5f, 0.5f, 0.5f}, {0.2f, 2.5f, -0.1f}, 1.0f);
    Scene::Step();
    // The lighter body is neither a ghost nor inside the other after the first tick.
    EXPECT_FALSE(box->stateFlags & kQvStateGhost);
    EXPECT_GE(ScenePosition(box).y, 2.5f - 0.001f);
    float lowest = ScenePosition(box).y;
    for (int i = 0; i < 100; ++i) {
        Scene::Step();
        lowest = std::min(lowest, ScenePosition(box).y);
    }
    EXPECT_GE(lowest, 2.5f - 0.001f);
    EXPECT_LT(ScenePosition(box).y, 2.5f + 0.03f);  // on it, within the collision margin
    EXPECT_TRUE(qv_Physics_IsFrozen(box->lump));
}

// Ten boxes stacked exactly touching, or 2 cm apart, stand for 30 s. Boxes of 0.8 m meet at heights that
// rounding puts a unit in the last place inside the box below (0.4 + 3 x 0.8 is not 2.8 in floats): such a
// corner lies on the face, it is not an overlap to resolve by pushing the pair apart.
TEST_F(SceneTest, TenBoxesStackedExactlyTouchingStandWithoutSinkingIntoEachOther) {
    struct Case {
        float half, gap;
    };
    for (const Case c : {Case{0.5f, 0.0f}, Case{0.4f, 0.0f}, Case{0.4f, 0.02f}}) {
        SCOPED_TRACE(testing::Message() << "boxes of " << 2.0f * c.half << " m, " << c.gap << " m apart");
        scene.MakeLevel(SceneFloor(8, 2.0f));
        scene.AddStack(10, c.half, 1.0f, c.gap);
        const float pitch = 2.0f * c.half;
        float closest = pitch;
        for (int step = 0; step < 750; ++step) {
            Scene::Step();
            for (std::size_t i = 1; i < scene.Count(); ++i) {
                closest = std::min(closest, ScenePosition(scene.Body(i)).y - ScenePosition(scene.Body(i - 1)).y);
            }
        }
        // Dropped 2 cm onto one another the boxes dip a little into each other as they land.
        EXPECT_GT(closest, pitch - (c.gap > 0.0f ? 0.01f : 0.002f)) << "a box sank into the one below";
        // The boxes are pushed apart to the collision margin in their first steps; each ends resting on the
        // one below, squarely.
        for (std::size_t i = 0; i < scene.Count(); ++i) {
            const qvV3 p = ScenePosition(scene.Body(i));
            EXPECT_NEAR(p.y, c.half + static_cast<float>(i) * (pitch + c.gap), 0.2f) << "box " << i;
            if (i > 0) {
                const qvV3 below = ScenePosition(scene.Body(i - 1));
                EXPECT_LT(std::hypot(p.x - below.x, p.z - below.z), 0.15f) << "box " << i;
            }
            EXPECT_TRUE(qv_Physics_IsFrozen(scene.lumps[i])) << "box " << i;
        }
        scene.Clear();
    }
}

// ---- Stacks and pyramids that stand ------------------------------------------------------------------

// Every box of a stack or pyramid ends where it was built, settled onto the layer below: sideways within
// `sideways`, its height between resting on the layer below (the layers touching) and where it was built
// (at most a few millimetres of resting gap a layer above it, 8 at most), upright, and asleep.
void ExpectStanding(const Scene& scene, const std::vector<qvV3>& built, float half, float gap, float sideways) {
    for (std::size_t i = 0; i < scene.Count(); ++i) {
        const qvV3 p = ScenePosition(scene.Body(i));
        const float layer = std::round((built[i].y - half) / (2.0f * half + gap));
        EXPECT_LT(std::hypot(p.x - built[i].x, p.z - built[i].z), sideways) << "box " << i;
        EXPECT_GT(p.y, half + 2.0f * half * layer - 0.005f) << "box " << i;
        EXPECT_LT(p.y, built[i].y + 0.008f * (layer + 1.0f) + 0.005f) << "box " << i;
        EXPECT_GT(scene.Body(i)->worldMatrix.m[1][1], 0.99863f) << "box " << i;  // within 3 degrees of upright
        EXPECT_TRUE(qv_Physics_IsFrozen(scene.lumps[i])) << "box " << i;
    }
}

std::vector<qvV3> ScenePositions(const Scene& scene) {
    std::vector<qvV3> out;
    for (std::size_t i = 0; i < scene.Count(); ++i) out.push_back(ScenePosition(scene.Body(i)));
    return out;
}

// Stacks of twenty boxes, touching or 2 cm apart, stand for 30 s and fall asleep. Each contact between two
// bodies knows how far apart they start the step, so a resting stack's contacts hold it as it is (none of
// them waits for the pass in which its neighbour moved), and its island is done in a pass or two: no pair
// is left over the pass limit to pass through the other as a ghost.
TEST_F(SceneTest, StacksOfTwentyBoxesStandForThirtySecondsAndFallAsleep) {
    struct Case {
        float half, gap;
    };
    for (const Case c : {Case{0.5f, 0.0f}, Case{0.5f, 0.02f}, Case{0.4f, 0.0f}, Case{0.4f, 0.02f}}) {
        SCOPED_TRACE(testing::Message() << "boxes of " << 2.0f * c.half << " m, " << c.gap << " m apart");
        scene.MakeLevel(SceneFloor(8, 2.0f));
        scene.AddStack(20, c.half, 1.0f, c.gap);
        const std::vector<qvV3> built = ScenePositions(scene);
        for (int step = 0; step < 750; ++step) Scene::Step();
        ExpectStanding(scene, built, c.half, c.gap, 0.05f);
        scene.Clear();
    }
}

// 55 boxes in rows of 10 down to 1 (a wall in x), touching or 2 cm apart, stand for 30 s and fall asleep.
// A box half a box aside on two below meets the lower boxes' top faces at its corners, which lie on their
// edges: the face towards it holds it up (pushed sideways off the edge, the touching pyramid fell within a
// few ticks).
TEST_F(SceneTest, APyramidOf55BoxesStandsForThirtySecondsAndFallsAsleep) {
    struct Case {
        float half, gap;
    };
    for (const Case c : {Case{0.5f, 0.02f}, Case{0.5f, 0.0f}, Case{0.4f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << "boxes of " << 2.0f * c.half << " m, " << c.gap << " m apart");
        scene.MakeLevel(SceneFloor(16, 2.0f));
        scene.AddPyramid(10, c.half, 1.0f, c.gap);
        const std::vector<qvV3> built = ScenePositions(scene);
        float fastest = 0.0f;
        for (int step = 0; step < 750; ++step) {
            Scene::Step();
            for (std::size_t i = 0; step >= 50 && i < scene.Count(); ++i) fastest = std::max(fastest, qv_V3_Length(scene.Body(i)->velocity));
        }
        // Touching boxes are eased apart to the resting gap, the rows of ten by a few centimetres in all.
        ExpectStanding(scene, built, c.half, c.gap, c.gap > 0.0f ? 0.01f : 0.06f);
        EXPECT_LT(fastest, 0.01f);
        scene.Clear();
    }
}

// ---- A large island ------------------------------------------------------------------------------------

// 280 boxes in a stepped pile of seven layers, each box on four below: one island of far more contacts than
// the dense solve's 256 rows. Every contact is kept, so no box sinks into the floor or into the boxes
// below, and the pile settles where it was built.
TEST_F(SceneTest, APileOf280BoxesSettlesWithEveryContactKept) {
    scene.MakeLevel(SceneFloor(20, 2.0f));
    const std::vector<qvV3> boxes = ScenePile(280, ScenePileGrid(280), 0.5f, 0.05f, 0.02f);
    for (const qvV3& p : boxes) scene.AddBox({0.5f, 0.5f, 0.5f}, p, 1.0f);
    float lowest = 1.0f;
    for (int step = 0; step < 60; ++step) {
        Scene::Step();
        for (std::size_t i = 0; i < scene.Count(); ++i) lowest = std::min(lowest, ScenePosition(scene.Body(i)).y);
    }
    EXPECT_GT(lowest, 0.5f - 0.01f);
    for (std::size_t i = 0; i < scene.Count(); ++i) {
        const qvV3 p = ScenePosition(scene.Body(i));
        const float layer = std::round((boxes[i].y - 0.52f) / 1.02f);
        // Each layer rests on the one below, the collision margin apart.
        EXPECT_GT(p.y, 0.5f + layer - 0.01f) << "box " << i;
        EXPECT_LT(p.y, 0.5f + 1.025f * layer + 0.03f) << "box " << i;
        EXPECT_LT(std::hypot(p.x - boxes[i].x, p.z - boxes[i].z), 0.05f) << "box " << i;
    }
}

// The lowest corner of a box of half size 0.5.
float LowestCorner(const qvPhysicsObject* body) {
    float y = body->worldMatrix.m[3][1];
    for (int r = 0; r < 3; ++r) y -= 0.5f * std::fabs(body->worldMatrix.m[r][1]);
    return y;
}

// 300 boxes released in the air, turned every way, fall into a heap. Boxes that meet edge across edge cross
// no face with a corner, so the swept contacts alone let them sink into one another until one stood inside
// the other; their overlap's own contacts part them. No box ends inside another (beyond what a resting
// contact sinks in a step), and none ever goes below the floor.
TEST_F(SceneTest, ADroppedPileEndsWithNoBoxInsideAnotherNorUnderTheFloor) {
    scene.MakeLevel(SceneFloor(20, 4.0f));
    for (const SceneDropBox& box : SceneDroppedPile(300)) {
        Scene::Turn(scene.AddBox({0.5f, 0.5f, 0.5f}, box.centre, 1.0f), box.axes);
    }
    float lowest = 1.0f;
    for (int step = 0; step < 200; ++step) {
        Scene::Step();
        for (std::size_t i = 0; i < scene.Count(); ++i) lowest = std::min(lowest, LowestCorner(scene.Body(i)));
    }
    EXPECT_GT(lowest, -0.01f);
    std::vector<qvV3> centres;
    std::vector<std::array<qvV3, 3>> axes;
    for (std::size_t i = 0; i < scene.Count(); ++i) {
        centres.push_back(ScenePosition(scene.Body(i)));
        axes.push_back(scene.Axes(i));
    }
    for (const auto& [i, j] : SceneCubesInsideOneAnother(centres, axes, 0.5f, 0.01f)) {
        ADD_FAILURE() << "boxes " << i << " and " << j << " overlap by "
                      << SceneCubesOverlapBy(centres[i], axes[i].data(), centres[j], axes[j].data(), 0.5f);
    }
}

// 1,000 boxes released in ten layers of 10 x 10 into a walled pen (walls as high as the drop) fall into one
// heap three layers deep on the game's step: no box ever goes below the floor's top nor through a wall, and
// none ends inside another.
TEST_F(SceneTest, ADensePileDroppedInAWalledPenStaysOnTheFloorAndApart) {
    scene.MakeLevel(ScenePen(12, 2.0f, 22.0f));
    for (const SceneDropBox& box : SceneDroppedPile(1000, 10)) {
        Scene::Turn(scene.AddBox({0.5f, 0.5f, 0.5f}, box.centre, 1.0f), box.axes);
    }
    float lowest = 1.0f, widest = 0.0f;
    for (int step = 0; step < 150; ++step) {
        Scene::Step();
        for (std::size_t i = 0; i < scene.Count(); ++i) {
            lowest = std::min(lowest, LowestCorner(scene.Body(i)));
            const qvV3 p = ScenePosition(scene.Body(i));
            widest = std::max({widest, std::fabs(p.x), std::fabs(p.z)});
        }
    }
    EXPECT_GT(lowest, -0.01f);
    EXPECT_LT(widest, 12.0f - 0.5f) << "through a wall";
    std::vector<qvV3> centres;
    std::vector<std::array<qvV3, 3>> axes;
    for (std::size_t i = 0; i < scene.Count(); ++i) {
        centres.push_back(ScenePosition(scene.Body(i)));
        axes.push_back(scene.Axes(i));
    }
    EXPECT_EQ(SceneCubesInsideOneAnother(centres, axes, 0.5f, 0.01f).size(), 0u);
}

// ---- Level substances -----------------------------------------------------------------------------------

// A ramp of the given slope (a level of one substance) with a unit box resting on it 1 mm above its face,
// turned to lie on it, 3 m down from its top.
qvPhysicsObject* BoxOnRamp(Scene& scene, float degrees, int level_substance) {
    const float slope = degrees * 3.14159265f / 180.0f;
    const float length = 20.0f, height = length * std::tan(slope);
    scene.MakeLevel(SceneRamp(height, length, 10.0f), level_substance);
    const float x = 3.0f, lift = 0.501f;
    qvPhysicsObject* box = scene.AddBox({0.5f, 0.5f, 0.5f},
                                        {x + lift * std::sin(slope), height * (1.0f - x / length) + lift * std::cos(slope), 0.0f}, 1.0f);
    Scene::TurnAboutZ(box, -slope);
    return box;
}

// A unit box on a ramp of the given slope (a level of one substance, the box of it too), its bottom face
// `lift` above the face (0: exactly on it), turned to lie on it, x along the ramp from its top.
qvPhysicsObject* BoxSetOnRamp(Scene& scene, float degrees, int substance, float x, float lift) {
    const float slope = degrees * 3.14159265f / 180.0f;
    const float length = 20.0f, height = length * std::tan(slope);
    scene.MakeLevel(SceneRamp(height, length, 10.0f), substance);
    const float up = 0.5f + lift;
    qvPhysicsObject* box = scene.AddBox(
        {0.5f, 0.5f, 0.5f}, {x + up * std::sin(slope), height * (1.0f - x / length) + up * std::cos(slope), 0.0f}, 1.0f);
    box->substance = substance;
    Scene::TurnAboutZ(box, -slope);
    return box;
}

// How far a box's centre lies from a ramp's plane (BoxSetOnRamp's), and how far down the ramp it moved.
struct RampPlace {
    float above, along;
};
RampPlace PlaceOnRamp(const qvPhysicsObject* box, float degrees, float x) {
    const float slope = degrees * 3.14159265f / 180.0f;
    const float height = 20.0f * std::tan(slope);
    const qvV3 p = ScenePosition(box);
    const qvV3 d{p.x - x, p.y - height * (1.0f - x / 20.0f), p.z};
    return {d.x * std::sin(slope) + d.y * std::cos(slope), d.x * std::cos(slope) - d.y * std::sin(slope)};
}

// Static friction 0.6 and dynamic 0.5: between 31 and 30 degrees a box stays where it is set, but one that
// slides keeps sliding (tan 29 = 0.55).
int RoughSubstance() {
    qvSubstanceDesc rough{};
    rough.density = 1000.0f;
    rough.staticFriction = 0.6f;
    rough.dynamicFriction = 0.5f;
    return qv_Substance_Add(rough);
}

// The speed along the slope after n steps, and whether the box froze.
float SpeedAfter(Scene& scene, qvPhysicsObject* box, int steps) {
    for (int i = 0; i < steps; ++i) Scene::Step();
    (void)scene;
    return qv_V3_Length(box->velocity);
}

TEST_F(SceneTest, ALevelFaceLendsItsSubstanceToFriction) {
    struct Case {
        const char* substance;
        float acceleration;  // along the slope, m/s/s
    };
    // A 10 degree slope: a box of the default substance stays put on a default level (static friction 0.3
    // against tan 10 = 0.18) and slides freely on oil.
    const Case cases[] = {{"DEFAULT", 0.0f}, {"OIL", 9.80665f * std::sin(10.0f * 3.14159265f / 180.0f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.substance);
        qvPhysicsObject* box = BoxOnRamp(scene, 10.0f, qv_Substance_IndexOf(c.substance));
        const float early = SpeedAfter(scene, box, 5);
        const float late = SpeedAfter(scene, box, 20);
        EXPECT_NEAR((late - early) / (20 * 0.04f), c.acceleration, 0.1f + 0.03f * c.acceleration);
        scene.Clear();
    }
}

TEST_F(SceneTest, ALevelFaceLendsItsSubstanceToBounce) {
    struct Case {
        const char* substance;
        bool bounces;
    };
    for (const Case& c : {Case{"DEFAULT", false}, Case{"RUBBER", true}}) {
        SCOPED_TRACE(c.substance);
        scene.MakeLevel(SceneFloor(8, 2.0f), qv_Substance_IndexOf(c.substance));
        qvPhysicsObject* box = scene.AddBox({0.5f, 0.5f, 0.5f}, {0.3f, 1.5f, -0.2f}, 1.0f);
        float rising = 0.0f;
        for (int i = 0; i < 50; ++i) {
            Scene::Step();
            rising = std::max(rising, box->velocity.y);
        }
        // Dropped 1 m: it meets the level at 4.4 m/s; rubber (restitution 0.5, averaged with the box's 0)
        // sends it back up at about a quarter of that.
        if (c.bounces) {
            EXPECT_GT(rising, 0.6f);
        } else {
            EXPECT_LT(rising, 0.3f);
        }
        scene.Clear();
    }
}

// A box dropped onto a floor of restitution 0.5 (both sides) bounces from every height, also when the floor
// stops it within the step it lands (it rests the next step, which must not lose the waiting bounce). The
// bounce gives back half of the impact less what holds the box against a step and a half of gravity, a step
// after the impact, and the fixed tick takes a step's rise: it rises to 0.16-0.20 of the drop where the
// closed form (the restitution squared) gives 0.25.
TEST_F(SceneTest, ABoxDroppedOnABouncyFloorBouncesFromEveryHeight) {
    qvSubstanceDesc bouncy{};
    bouncy.density = 1000.0f;
    bouncy.staticFriction = bouncy.dynamicFriction = 0.3f;
    bouncy.restitution = 0.5f;
    const int substance = qv_Substance_Add(bouncy);
    ASSERT_GE(substance, 0);
    for (const float drop : {0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 8.0f}) {
        SCOPED_TRACE(drop);
        scene.MakeLevel(SceneFloor(8, 2.0f), substance);
        qvPhysicsObject* box = scene.AddBox({0.5f, 0.5f, 0.5f}, {0.3f, 0.5f + drop, -0.2f}, 1.0f);
        box->substance = substance;
        bool rising = false;
        float top = 0.0f;
        for (int i = 0; i < 100 && !(rising && box->velocity.y < 0.0f); ++i) {
            Scene::Step();
            rising = rising || box->velocity.y > 0.0f;
            if (rising) top = std::max(top, ScenePosition(box).y - 0.5f);
        }
        EXPECT_GT(top, 0.15f * drop);
        EXPECT_LT(top, 0.25f * drop);
        scene.Clear();
    }
    qv_Substance_Remove(substance);
}

// A box set exactly on a slope rests on its face: no contact is lost to a corner that rounding puts a hair
// behind the face, or to a bottom edge that lies in the face's plane with a face edge (their crossing gives
// its side from rounding: turned into the level, the contact held nothing while the corners' contacts were
// dropped behind it); nor is the box kicked off the slope as a pair stuck in contact while it slides. The
// places are ones where a box fell through or hopped off.
TEST_F(SceneTest, ABoxSetExactlyOnAMeshSlopeNeverPassesThroughItNorHopsOffIt) {
    struct Case {
        float degrees, x;
    };
    const Case cases[] = {{33.0f, 14.157999f}, {34.5f, 3.92399979f}, {35.0f, 11.2339993f}, {37.0f, 3.0f},
                          {45.0f, 12.6959991f}, {29.0f, 7.57899952f}};
    const int rough = RoughSubstance();
    ASSERT_GE(rough, 0);
    for (const Case& c : cases) {
        for (const int substance : {0, rough}) {
            SCOPED_TRACE(testing::Message() << c.degrees << " degrees at " << c.x << ", substance " << substance);
            qvPhysicsObject* box = BoxSetOnRamp(scene, c.degrees, substance, c.x, 0.0f);
            float lowest = 1.0f, highest = 0.0f;
            for (int i = 0; i < 25; ++i) {
                Scene::Step();
                const RampPlace at = PlaceOnRamp(box, c.degrees, c.x);
                lowest = std::min(lowest, at.above);
                highest = std::max(highest, at.above);
            }
            EXPECT_GT(lowest, 0.5f - 0.005f);
            EXPECT_LT(highest, 0.5f + 0.025f);  // within the collision margin's band, no hop
            scene.Clear();
        }
    }
    qv_Substance_Remove(rough);
}

// A box on a slope that its friction cannot hold keeps moving: one set on a slope steeper than its static
// friction allows slides off at what the dynamic friction leaves (g (sin - 0.5 cos)), and so does one that
// lands sliding on a slope that its static friction would hold but its dynamic friction does not (29
// degrees: 0.47 m/s/s); one set still there stays.
TEST_F(SceneTest, SlowSlidesKeepMovingWhereFrictionCannotHoldTheBox) {
    struct Case {
        const char* what;
        float degrees, lift;
        bool slides;
    };
    const Case cases[] = {{"set on 33 degrees", 33.0f, 0.0f, true},
                          {"dropped 1.5 cm onto 29 degrees", 29.0f, 0.015f, true},
                          {"set on 29 degrees", 29.0f, 0.0f, false}};
    const int rough = RoughSubstance();
    ASSERT_GE(rough, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvPhysicsObject* box = BoxSetOnRamp(scene, c.degrees, rough, 3.0f, c.lift);
        const float slope = c.degrees * kPiOfScenes / 180.0f;
        const qvV3 down{std::cos(slope), -std::sin(slope), 0.0f};
        for (int i = 0; i < 5; ++i) Scene::Step();
        const float early = qv_V3_Dot(box->velocity, down);
        bool froze = false;
        float highest = 0.0f;
        for (int i = 0; i < 25; ++i) {
            Scene::Step();
            froze = froze || qv_Physics_IsFrozen(box->lump);
            highest = std::max(highest, PlaceOnRamp(box, c.degrees, 3.0f).above);
        }
        const float late = qv_V3_Dot(box->velocity, down);
        if (c.slides) {
            EXPECT_FALSE(froze);
            EXPECT_NEAR((late - early) / (25 * 0.04f), kSceneGravity * (std::sin(slope) - 0.5f * std::cos(slope)), 0.15f);
        } else {
            EXPECT_TRUE(qv_Physics_IsFrozen(box->lump));
            EXPECT_LT(PlaceOnRamp(box, c.degrees, 3.0f).along, 0.05f);
        }
        EXPECT_LT(highest, 0.5f + c.lift + 0.025f);
        scene.Clear();
    }
    qv_Substance_Remove(rough);
}

}  // namespace

// Scenes of the rest rule: bodies that swing on a joint, slide down a slope or coast through free space are
// moving and never frozen; bodies that something holds still (the level, a slope's static friction) are.
namespace {
using namespace qv_scene;

constexpr float kPi = 3.14159265f;

TEST_F(SceneTest, APendulumSwungFiveDegreesSwingsAndIsNeverFrozen) {
    // A small box hung 1 m below a pivot, let go 5 degrees out.
    const float angle = 5.0f * kPi / 180.0f;
    const qvV3 pivot{0.0f, 2.0f, 0.0f};
    qvPhysicsObject* bob = scene.AddBox({0.1f, 0.1f, 0.1f}, {std::sin(angle), pivot.y - std::cos(angle), 0.0f}, 1.0f);
    Scene::Hang(bob, pivot);
    float lowest_x = 1.0f, fastest = 0.0f;
    bool froze = false;
    for (int i = 0; i < 50; ++i) {  // two seconds: one period
        Scene::Step();
        lowest_x = std::min(lowest_x, ScenePosition(bob).x);
        fastest = std::max(fastest, qv_V3_Length(bob->velocity));
        froze = froze || qv_Physics_IsFrozen(bob->lump);
    }
    EXPECT_FALSE(froze);
    EXPECT_LT(lowest_x, -0.9f * std::sin(angle));  // swung over to the other side
    EXPECT_NEAR(fastest, std::sqrt(2.0f * kSceneGravity * (1.0f - std::cos(angle))), 0.03f);
    EXPECT_GT(ScenePosition(bob).x, 0.7f * std::sin(angle));  // and back, a period later
}

// A pendulum loses what a fixed step's joint rule takes and no more: each step cancels the bob's speed along
// the rope where the step starts and puts the bob back on its circle, so the speed it had along the last
// step's chord is cut by the turn of the rope (about (w dt)^2 of the energy a step). Swung 45 degrees on a
// 1 m rope at 40 ms it keeps 57 % of its energy after 10 s and 16 % after 60 s; a point on a circle under
// that rule keeps as much.
TEST_F(SceneTest, APendulumLosesWhatTheFixedStepsJointRuleTakesAndNoMore) {
    const float angle = 45.0f * kPi / 180.0f;
    const qvV3 pivot{0.0f, 2.0f, 0.0f};
    qvPhysicsObject* bob = scene.AddBox({0.1f, 0.1f, 0.1f}, {std::sin(angle), pivot.y - std::cos(angle), 0.0f}, 1.0f);
    Scene::Hang(bob, pivot);
    const auto energy = [](const qvV3& p, const qvV3& v) { return 0.5f * qv_V3_Dot(v, v) + kSceneGravity * (p.y - 1.0f); };
    // The rule on a point: gravity, the speed along the rope cancelled, the move, back onto the circle.
    double x = std::sin(angle), y = -std::cos(angle), vx = 0.0, vy = 0.0;
    const double dt = 0.04, start = kSceneGravity * (1.0 - std::cos(angle));
    for (int i = 1; i <= 1500; ++i) {
        Scene::Step();
        vy -= kSceneGravity * dt;
        const double along = vx * x + vy * y;
        vx -= along * x;
        vy -= along * y;
        x += vx * dt;
        y += vy * dt;
        const double r = std::sqrt(x * x + y * y);
        x /= r;
        y /= r;
        if (i % 250 == 0) {
            SCOPED_TRACE(testing::Message() << i * 0.04 << " s");
            const double rule = (0.5 * (vx * vx + vy * vy) + kSceneGravity * (y + 1.0)) / start;
            EXPECT_NEAR(energy(ScenePosition(bob), bob->velocity) / start, rule, 0.03);
        }
    }
}

TEST_F(SceneTest, ABoxOnASlopeSlidesAtWhatFrictionLeavesAndRestsWhereFrictionHoldsIt) {
    // Box and level of one substance: static friction 0.6 and dynamic 0.5.
    qvSubstanceDesc rough{};
    rough.density = 1000.0f;
    rough.staticFriction = 0.6f;
    rough.dynamicFriction = 0.5f;
    const int substance = qv_Substance_Add(rough);
    ASSERT_GE(substance, 0);
    struct Case {
        float degrees;
        bool slides;
    };
    // 40 degrees: tan 40 = 0.84 beats both; 20 degrees: tan 20 = 0.36 does not.
    for (const Case c : {Case{40.0f, true}, Case{20.0f, false}}) {
        SCOPED_TRACE(c.degrees);
        const float slope = c.degrees * kPi / 180.0f;
        const float length = 20.0f, height = length * std::tan(slope);
        scene.MakeLevel(SceneRamp(height, length, 10.0f), substance);
        const float x = 3.0f, lift = 0.501f;
        qvPhysicsObject* box = scene.AddBox(
            {0.5f, 0.5f, 0.5f}, {x + lift * std::sin(slope), height * (1.0f - x / length) + lift * std::cos(slope), 0.0f}, 1.0f);
        box->substance = substance;
        Scene::TurnAboutZ(box, -slope);
        for (int i = 0; i < 5; ++i) Scene::Step();
        const float early = qv_V3_Length(box->velocity);
        bool froze = false;
        for (int i = 0; i < 25; ++i) {
            Scene::Step();
            froze = froze || qv_Physics_IsFrozen(box->lump);
        }
        const float late = qv_V3_Length(box->velocity);
        if (c.slides) {
            EXPECT_FALSE(froze);
            EXPECT_NEAR((late - early) / (25 * 0.04f), kSceneGravity * (std::sin(slope) - 0.5f * std::cos(slope)), 0.25f);
        } else {
            EXPECT_TRUE(qv_Physics_IsFrozen(box->lump));
            EXPECT_LT(late, 0.01f);
        }
        scene.Clear();
    }
    qv_Substance_Remove(substance);
}

TEST_F(SceneTest, TwoBallsMeetingInFreeSpaceKeepTheirMomentum) {
    // No gravity, no level: a ball at 0.4 m/s (slow enough to be a rest candidate) runs into one at rest.
    qvPhysicsObject* a = scene.AddSphere(0.5f, {-1.0f, 5.0f, 0.0f}, 1.0f, false);
    qvPhysicsObject* b = scene.AddSphere(0.5f, {1.0f, 5.0f, 0.0f}, 1.0f, false);
    a->velocity = {0.4f, 0.0f, 0.0f};
    bool froze = false, met = false;
    for (int i = 0; i < 100; ++i) {
        Scene::Step();
        froze = froze || qv_Physics_IsFrozen(a->lump) || qv_Physics_IsFrozen(b->lump);
        met = met || b->velocity.x > 0.0f;
    }
    EXPECT_TRUE(met);
    EXPECT_FALSE(froze);
    EXPECT_NEAR(a->velocity.x + b->velocity.x, 0.4f, 0.004f);  // the momentum of the pair (equal masses)
    EXPECT_GT(b->velocity.x, 0.15f);
}

TEST_F(SceneTest, ALinearlyDampedBodyLosesItsShareOfSpeedEachStepAndAnUndampedOneNone) {
    // No gravity, no level: two balls far apart at the same speed, one of them damped.
    qvPhysicsObject* damped = scene.AddSphere(0.5f, {0.0f, 5.0f, 0.0f}, 1.0f, false);
    qvPhysicsObject* free = scene.AddSphere(0.5f, {0.0f, 5.0f, 10.0f}, 1.0f, false);
    damped->velocity = free->velocity = {3.0f, 0.0f, 0.0f};
    damped->linearDamping = 0.5f;
    constexpr int kSteps = 25;
    for (int i = 0; i < kSteps; ++i) Scene::Step();
    const float keep = std::pow(1.0f - 0.5f * qv_Time_GetMechanicsStep(), static_cast<float>(kSteps));
    EXPECT_NEAR(damped->velocity.x, 3.0f * keep, 1e-3f);
    EXPECT_FLOAT_EQ(free->velocity.x, 3.0f);
    // A rate beyond one step's worth stops the body; it never sends it back.
    damped->linearDamping = 1e6f;
    Scene::Step();
    EXPECT_EQ(damped->velocity.x, 0.0f);
}

}  // namespace

// Small worlds stepped end to end through the public operations: bodies resting on and rolling over a
// triangle-mesh level, a stack and a pyramid standing, a jointed pair hanging within its limit, queries
// into the level octree against brute force, and every scene stepped alike in two processes.
namespace {
using namespace qv_scene;

// ---- The scenes ------------------------------------------------------------------------------------------

// Boxes in stacks start this far apart, so that no pair starts inside the other's collision margin.
constexpr float kSceneStackGap = 0.02f;

// The ramp: 2 m high over 6 m, then level; a ball of radius 0.5 set on it near its top.
constexpr float kRampHeight = 2.0f, kRampLength = 6.0f, kBallRadius = 0.5f;

void BuildDrop(Scene& scene) {
    scene.MakeLevel(SceneFloor(8, 2.0f));
    scene.AddBox({0.5f, 0.5f, 0.5f}, {0.3f, 2.0f, -0.2f}, 1.0f);
}
void BuildStack(Scene& scene) {
    scene.MakeLevel(SceneFloor(8, 2.0f));
    scene.AddStack(10, 0.5f, 1.0f, kSceneStackGap);
}
void BuildPyramid(Scene& scene) {
    scene.MakeLevel(SceneFloor(8, 2.0f));
    scene.AddPyramid(6, 0.5f, 1.0f, kSceneStackGap);
}
void BuildRamp(Scene& scene) {
    scene.MakeLevel(SceneRamp(kRampHeight, kRampLength, 30.0f));
    const float slope = std::atan2(kRampHeight, kRampLength);
    const float x0 = 0.5f;  // where the ball touches the ramp
    scene.AddSphere(kBallRadius,
                    {x0 + kBallRadius * std::sin(slope), kRampHeight * (1.0f - x0 / kRampLength) + kBallRadius * std::cos(slope), 0.0f},
                    1.0f);
}
// Two unit boxes: the upper hangs from the world by a ball joint at its centre, the lower is joined to its
// end by a ball joint whose x axes may part by at most 30 degrees (a cone). Both start level under
// gravity, the lower spinning so that it would open the joint by some 50 degrees without the limit.
void BuildJointedPair(Scene& scene) {
    std::vector<QV::Lump*> pair;
    for (int i = 0; i < 2; ++i) {
        qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
        qvShape* shape = qv_Shape_CreateFromForm(box);
        box->Release();
        shape->UpdateBounds(false);
        auto* lump = new QV::Lump("scene link");
        lump->lumpNumber = static_cast<std::uint32_t>(i + 1);
        lump->SetMatrix(SceneAt({static_cast<float>(i), 0.0f, 0.0f}));
        scene.lumps.push_back(lump);
        qv_Lump_CreatePhysicsForShape(lump, shape);
        shape->Release();
        lump->physicsObject->worldMatrix = lump->localMatrix;
        qv_Physics_SetMass(lump, 0, 1.0f, 0.0f, nullptr, nullptr, false);
        pair.push_back(lump);
    }
    qv_Physics_AddToWorld(qv_Physics_GetDefaultWorld(), pair[0], nullptr, nullptr, kQvPhysDynamic | kQvPhysAlwaysRunPasses);
    qvPhysicsJoint* held = nullptr;
    qv_Physics_GetOrCreateJoint(pair[0], nullptr, &held);
    held->type = kQvJointBall;
    const qvV3 end{-0.5f, 0.0f, 0.0f};
    qv_Physics_AttachChild(pair[0], pair[1], nullptr, &end, kQvPhysDynamic, kQvJointTypeBall);
    const qvV3 along{1.0f, 0.0f, 0.0f};
    qvPhysicsJointLimit* cone = qv_Physics_AddJointLimit(pair[1], pair[0], &along, nullptr, nullptr, nullptr, 30.0f);
    cone->kind = kQvLimitCone;  // the same axes and cosine, held as a cone
    qvAppliedForce* gravity = qv_Physics_AddForce(pair[0], kQvMotionAcceleration, 0.0f, true);  // on both
    gravity->request->vector = {0.0f, -kSceneGravity, 0.0f};
    pair[1]->physicsObject->omega = {0.0f, 0.0f, 3.0f};
}

// A pile of 140 boxes: one island beyond the dense solve's rows (its passes run the iterations).
void BuildPile(Scene& scene) {
    scene.MakeLevel(SceneFloor(10, 2.0f));
    for (const qvV3& p : ScenePile(140, ScenePileGrid(140), 0.5f, 0.05f, 0.02f)) scene.AddBox({0.5f, 0.5f, 0.5f}, p, 1.0f);
}

struct SceneCase {
    const char* name;
    void (*build)(Scene&);
    int steps;
};
const SceneCase kSceneCases[] = {
    {"Drop", BuildDrop, 60},     {"Stack", BuildStack, 100},         {"Pyramid", BuildPyramid, 100},
    {"Ramp", BuildRamp, 100},    {"JointedPair", BuildJointedPair, 100}, {"Pile", BuildPile, 40},
};

// The world position of a point given in a body's frame (its start pose).
qvV3 SceneWorldPoint(const qvPhysicsObject* body, const qvV3& local) {
    qvV3 out;
    qv_V3_MulM34To(&out, local, body->worldMatrix);
    return out;
}

// The angle in degrees between two bodies' x axes.
float SceneAxisAngle(const qvPhysicsObject* a, const qvPhysicsObject* b) {
    qvV3 xa, xb;
    qv_V3_MulM34RotationTo(&xa, {1.0f, 0.0f, 0.0f}, a->worldMatrix);
    qv_V3_MulM34RotationTo(&xb, {1.0f, 0.0f, 0.0f}, b->worldMatrix);
    return std::acos(std::clamp(qv_V3_Dot(xa, xb), -1.0f, 1.0f)) * 57.29578f;
}

TEST_F(SceneTest, ABoxDroppedOnAMeshLevelComesToRestAndFreezes) {
    BuildDrop(scene);
    qvPhysicsObject* box = scene.Body(0);
    int frozen_at = -1;
    float lowest = 2.0f;
    for (int i = 0; i < 100 && frozen_at < 0; ++i) {
        Scene::Step();
        lowest = std::min(lowest, ScenePosition(box).y);
        if (qv_Physics_IsFrozen(box->lump)) frozen_at = i;
    }
    ASSERT_GE(frozen_at, 0) << "never froze";
    // On the floor, within the collision margin, never through it, and still.
    EXPECT_NEAR(ScenePosition(box).y, 0.5f, kQvCollisionMargin);
    EXPECT_GT(lowest, 0.5f - 0.01f);
    EXPECT_LT(qv_V3_Length(box->velocity), 0.01f);
    const qvV3 frozen_at_pose = ScenePosition(box);
    for (int i = 0; i < 10; ++i) Scene::Step();
    EXPECT_TRUE(qv_Physics_IsFrozen(box->lump));
    EXPECT_EQ(qv_V3_Distance(ScenePosition(box), frozen_at_pose), 0.0f);
}

TEST_F(SceneTest, AStackOfTenBoxesAndAPyramidOfBaseSixStandForTenSeconds) {
    for (void (*build)(Scene&) : {BuildStack, BuildPyramid}) {
        build(scene);
        const std::size_t count = scene.Count();
        std::vector<qvV3> built;
        for (std::size_t i = 0; i < count; ++i) built.push_back(ScenePosition(scene.Body(i)));
        for (int step = 0; step < 250; ++step) Scene::Step();
        // Settling closes the starting gaps (2 cm a layer) down to the resting gap; the boxes stay where they
        // were built otherwise, and sleep.
        for (std::size_t i = 0; i < count; ++i) {
            const qvV3 p = ScenePosition(scene.Body(i));
            const float layer = std::round((built[i].y - 0.5f) / (1.0f + kSceneStackGap));
            EXPECT_LT(std::hypot(p.x - built[i].x, p.z - built[i].z), 0.01f) << count << " boxes, box " << i;
            EXPECT_NEAR(p.y, 0.5f + layer, 0.006f * (layer + 1.0f)) << count << " boxes, box " << i;
            EXPECT_TRUE(qv_Physics_IsFrozen(scene.lumps[i])) << count << " boxes, box " << i;
        }
        scene.Clear();
    }
}

TEST_F(SceneTest, ASphereRollsDownARampAndLeavesItRolling) {
    BuildRamp(scene);
    qvPhysicsObject* ball = scene.Body(0);
    const float drop = ScenePosition(ball).y - kBallRadius;
    float speed = -1.0f, spin = 0.0f, lowest = 10.0f;
    for (int i = 0; i < 200 && speed < 0.0f; ++i) {
        Scene::Step();
        const qvV3 p = ScenePosition(ball);
        // Never through the ramp: the centre stays a radius above its plane (less the margin).
        const float surface = p.x < kRampLength ? kRampHeight * (1.0f - std::max(p.x, 0.0f) / kRampLength) : 0.0f;
        lowest = std::min(lowest, (p.y - surface) * std::cos(std::atan2(kRampHeight, kRampLength)));
        if (p.x > kRampLength + 1.0f) {
            speed = qv_V3_Length(ball->velocity);
            spin = qv_V3_Length(ball->omega) * kBallRadius;
        }
    }
    ASSERT_GT(speed, 0.0f) << "never left the ramp";
    EXPECT_GT(lowest, kBallRadius - 0.02f);
    // Energy bounds the speed: sqrt(2 g h) sliding, sqrt(10/7 g h) rolling without loss.
    const float sliding = std::sqrt(2.0f * kSceneGravity * drop);
    const float rolling = std::sqrt(2.0f * kSceneGravity * drop / 1.4f);
    EXPECT_LT(speed, 1.02f * sliding);
    // The contact friction loses energy to a rolling ball (see the closing note of the scenes): about
    // half the lossless rolling speed is reached; less would mean a contact fault.
    EXPECT_GT(speed, 0.4f * rolling);
    EXPECT_NEAR(spin, speed, 0.1f * speed);  // it rolls rather than slides
}

TEST_F(SceneTest, TwoBodiesJoinedWithALimitedJointHangWithinTheirLimits) {
    BuildJointedPair(scene);
    const qvPhysicsObject* a = scene.Body(0);
    const qvPhysicsObject* b = scene.Body(1);
    const qvV3 held_at = SceneWorldPoint(a, {});
    float widest = 0.0f, gap = 0.0f, lowest = 0.0f;
    for (int tick = 0; tick < 150; ++tick) {
        Scene::Step();
        widest = std::max(widest, SceneAxisAngle(a, b));
        gap = std::max(gap, qv_V3_Distance(SceneWorldPoint(b, b->joint->anchorA), SceneWorldPoint(a, b->joint->anchorB)));
        gap = std::max(gap, qv_V3_Distance(SceneWorldPoint(a, {}), held_at));
        lowest = std::min(lowest, SceneWorldPoint(b, {}).y);
    }
    EXPECT_LT(widest, 31.0f);
    EXPECT_GT(widest, 25.0f);  // the limit was reached
    EXPECT_LT(gap, 0.01f);
    EXPECT_LT(lowest, -0.9f);  // it swung down
}

// ---- Queries into the level octree ----------------------------------------------------------------------

void* SceneCollectTriangle(qvOctreePart*, int triangle, void* user) {
    static_cast<std::set<int>*>(user)->insert(triangle);
    return nullptr;
}

// The nearest crossing of the segment o -> o + d with a triangle, as a fraction of d (double precision),
// and how near it lies to the triangle's edges (the least barycentric weight); false without one.
bool SceneNearestHit(const std::vector<qvV3>& t, const qvV3& o, const qvV3& d, double* fraction, int* face, double* margin) {
    bool hit = false;
    *fraction = 2.0;
    for (std::size_t f = 0; f + 2 < t.size(); f += 3) {
        const double ax = t[f].x, ay = t[f].y, az = t[f].z;
        const double e1[3] = {t[f + 1].x - ax, t[f + 1].y - ay, t[f + 1].z - az};
        const double e2[3] = {t[f + 2].x - ax, t[f + 2].y - ay, t[f + 2].z - az};
        const double dd[3] = {d.x, d.y, d.z};
        const double p[3] = {dd[1] * e2[2] - dd[2] * e2[1], dd[2] * e2[0] - dd[0] * e2[2], dd[0] * e2[1] - dd[1] * e2[0]};
        const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        if (std::fabs(det) < 1e-12) continue;
        const double s[3] = {o.x - ax, o.y - ay, o.z - az};
        const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
        const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
        const double v = (dd[0] * q[0] + dd[1] * q[1] + dd[2] * q[2]) / det;
        const double w = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
        if (u < 0 || v < 0 || u + v > 1 || w < 0 || w > 1 || w >= *fraction) continue;
        hit = true;
        *fraction = w;
        *face = static_cast<int>(f / 3);
        *margin = std::min({u, v, 1.0 - u - v});
    }
    return hit;
}

// The octree's parts answer for their triangles through their bounding-volume trees, in their own model
// space: the terrain is queried as it lies and placed (turned and moved) under the level's root.
TEST_F(SceneTest, RayCastsAndBoxQueriesIntoTheLevelOctreeFindWhatBruteForceFinds) {
    for (const bool placed : {false, true}) {
        SCOPED_TRACE(placed ? "placed terrain" : "terrain as it lies");
        scene.MakeLevel(SceneTerrain(24, 1.0f, 1.5f));
        if (placed) {
            const float c = std::cos(0.5f), s = std::sin(0.5f);
            qvM34 m = SceneAt({1.5f, 0.25f, -2.0f});
            m.m[0][0] = c;
            m.m[0][2] = -s;
            m.m[2][0] = s;
            m.m[2][2] = c;
            scene.level->firstChild->SetMatrix(m);
            for (qvV3& p : scene.triangles) qv_V3_MulM34To(&p, qvV3(p), m);
        }
        qvOctree* tree = qv_Octree_BuildFromLump(scene.level);
        ASSERT_NE(tree, nullptr);
        std::uint32_t seed = 99u;
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
        };
        int boxes_with_faces = 0;
        for (int i = 0; i < 300; ++i) {
            const qvV3 lo{next() * 26.0f - 1.0f, next() * 2.5f - 0.5f, next() * 26.0f - 1.0f};
            const qvBox box{lo, {lo.x + 0.1f + next() * 4.0f, lo.y + 0.05f + next() * 1.0f, lo.z + 0.1f + next() * 4.0f}};
            std::set<int> found, expected;
            qv_Octree_QueryBox(tree, box, nullptr, nullptr, nullptr, SceneCollectTriangle, nullptr, nullptr, &found, 0, 0);
            const std::vector<qvV3>& t = scene.triangles;
            for (std::size_t f = 0; f + 2 < t.size(); f += 3) {
                if (qv_Triangle_OverlapsBoxPoints(t[f], t[f + 1], t[f + 2], box)) expected.insert(static_cast<int>(f / 3));
            }
            ASSERT_EQ(found, expected) << "box " << i;
            if (!expected.empty()) ++boxes_with_faces;
        }
        EXPECT_GT(boxes_with_faces, 80);

        int hits = 0, checked = 0;
        for (int i = 0; i < 500; ++i) {
            const QV::LumpRay ray{{next() * 24.0f, 3.0f + next() * 3.0f, next() * 24.0f},
                                  {(next() - 0.5f) * 16.0f, -6.0f - next() * 4.0f, (next() - 0.5f) * 16.0f}, 0};
            double want = 0.0, margin = 1.0;
            int want_face = -1;
            const bool expected = SceneNearestHit(scene.triangles, ray.origin, ray.direction, &want, &want_face, &margin);
            if (expected && margin < 1e-4) continue;  // grazing an edge: either side of it is right
            ++checked;
            float t = 1.00001f;
            QV::Lump* lump = nullptr;
            int face = -1;
            const bool got = qv_Octree_RayIntersect(tree, ray, nullptr, true, false, &t, &lump, &face, nullptr);
            ASSERT_EQ(got, expected) << "ray " << i;
            if (!expected) continue;
            ++hits;
            EXPECT_EQ(face, want_face) << "ray " << i;
            EXPECT_NEAR(t, want, 1e-4) << "ray " << i;
        }
        EXPECT_GT(hits, 200);
        EXPECT_GT(checked, 450);
        qv_Octree_Release(tree);
        scene.Clear();
    }
}

// ---- Determinism -----------------------------------------------------------------------------------------

// The state hash after every step of a scene, as text.
std::string SceneHashes(Scene& scene, const SceneCase& c) {
    c.build(scene);
    std::string out;
    char word[16];
    for (int s = 0; s < c.steps; ++s) {
        Scene::Step();
        std::snprintf(word, sizeof word, "%08x ", scene.StateHash());
        out += word;
    }
    return out;
}

// A weightless box sliding over the floor at 3 m/s, 5 mm above it: none of its contacts needs an impulse,
// so the solve escalates the stuck pair on its earliest contact.
void BuildWeightlessSlide(Scene& scene) {
    scene.MakeLevel(SceneFloor(8, 2.0f));
    scene.AddBox({0.5f, 0.5f, 0.5f}, {0.0f, 0.505f, 0.0f}, 1.0f, false)->velocity = {3.0f, 0.0f, 0.0f};
}

// Nothing of a deleted scene reaches the next one: the new bodies take the old ones' memory, and solver
// state kept by body address would act on them as if they were the old bodies.
TEST_F(SceneTest, ASceneStepsAlikeAfterAnotherSceneWasDeleted) {
    const SceneCase slide{"WeightlessSlide", BuildWeightlessSlide, 60};
    const std::string alone = SceneHashes(scene, slide);
    scene.Clear();
    for (const int steps : {1, 5}) {
        BuildWeightlessSlide(scene);
        for (int s = 0; s < steps; ++s) Scene::Step();  // left with its pair in escalation
        scene.Clear();
        EXPECT_EQ(SceneHashes(scene, slide), alone) << "after a scene of " << steps << " steps";
        scene.Clear();
    }
}

class SceneDeterminismTest : public SceneTest, public ::testing::WithParamInterface<SceneCase> {};

// The hashes of this process go to a new run of the test program (through its environment), which steps
// the scene again from its own start, with its own memory layout, and compares.
constexpr const char* kSceneHashVariable = "QV_SCENE_TEST_HASHES";

TEST_P(SceneDeterminismTest, EveryStepHashesAlikeInTwoProcesses) {
    const SceneCase& c = GetParam();
    const bool first_run = std::getenv(kSceneHashVariable) == nullptr;
    if (first_run) {
        const std::string hashes = SceneHashes(scene, c);
        scene.Clear();
        ASSERT_EQ(hashes.size(), static_cast<std::size_t>(c.steps) * 9);
        ASSERT_EQ(setenv(kSceneHashVariable, hashes.c_str(), 1), 0);
    }
    QV_RUN_IN_FRESH_PROCESS({
        const std::string expected = std::getenv(kSceneHashVariable);
        const std::string got = SceneHashes(scene, c);
        QV_CHILD_CHECK(got == expected) << c.name << ": first step that differs: "
                                        << std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin();
    });
    if (first_run) unsetenv(kSceneHashVariable);
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneDeterminismTest, ::testing::ValuesIn(kSceneCases),
                         [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

}  // namespace
