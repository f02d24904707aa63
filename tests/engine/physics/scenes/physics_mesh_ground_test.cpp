// Scenes of boxes on a ground of many triangles: a box that slides over the edges two triangles of one plane
// share, or rests on or slides down a slope made of many triangles, moves as it would on one face: no kick
// at the edges, no tumble, never through the ground.
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/substances/qv_Substances.h"
#include "physics_SceneTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
using namespace qv_scene;

constexpr float kPiOfMeshGround = 3.14159265f;

int FrictionSubstance(float static_friction, float dynamic_friction) {
    qvSubstanceDesc desc{};
    desc.density = 1000.0f;
    desc.staticFriction = static_friction;
    desc.dynamicFriction = dynamic_friction;
    return qv_Substance_Add(desc);
}

// The angle in degrees between a box's own up axis and the direction given.
float TiltFrom(const qvPhysicsObject* box, const qvV3& up) {
    const float d = box->worldMatrix.m[1][0] * up.x + box->worldMatrix.m[1][1] * up.y + box->worldMatrix.m[1][2] * up.z;
    return std::acos(std::min(1.0f, d)) * 180.0f / kPiOfMeshGround;
}

// A unit box sliding at 8 m/s over a flat ground: one sheet, or 1 m cells of two triangles each (a shared edge
// every half metre or so on its way, across the cells' sides and their diagonals), along x, a little off it
// and along the diagonals. Without friction it keeps its speed; with friction 0.3 it loses what friction takes
// (0.3 g a second), as on the sheet. It neither hops nor tips. The edges' own contacts (a bottom edge of the
// box sweeping over an edge that lies in the ground's plane) point along the ground; kept in the pass they
// kicked the box up and round, and it lost most of its speed within 30 m.
TEST_F(SceneTest, ABoxSlidingOverAMeshGroundKeepsItsSpeedAtTheSharedEdges) {
    constexpr float kSpeed = 8.0f;
    constexpr int kSteps = 40;
    for (const float friction : {0.0f, 0.3f}) {
        const int substance = FrictionSubstance(friction, friction);
        ASSERT_GE(substance, 0);
        for (const int cells : {1, 200}) {
            for (const float heading : {0.0f, 0.3f, 0.25f * kPiOfMeshGround}) {
                SCOPED_TRACE(testing::Message() << "friction " << friction << ", " << cells << " cells a side, heading " << heading);
                scene.MakeLevel(SceneFloor(cells, 200.0f / static_cast<float>(cells)), substance);
                qvPhysicsObject* box = scene.AddBox({0.5f, 0.5f, 0.5f}, {-40.0f, 0.501f, -20.0f}, 1.0f);
                box->substance = substance;
                box->velocity = {kSpeed * std::cos(heading), 0.0f, kSpeed * std::sin(heading)};
                float lowest = 1.0f, highest = 0.0f, tilt = 0.0f, spin = 0.0f;
                for (int i = 0; i < kSteps; ++i) {
                    Scene::Step();
                    lowest = std::min(lowest, ScenePosition(box).y);
                    highest = std::max(highest, ScenePosition(box).y);
                    tilt = std::max(tilt, TiltFrom(box, {0.0f, 1.0f, 0.0f}));
                    spin = std::max(spin, qv_V3_Length(box->omega));
                }
                const float expected = kSpeed - friction * kSceneGravity * static_cast<float>(kSteps) * 0.04f;
                EXPECT_NEAR(qv_V3_Length(box->velocity), expected, 0.05f);
                EXPECT_GT(lowest, 0.5f - 0.005f);
                EXPECT_LT(highest, 0.5f + 0.01f) << "a hop";
                EXPECT_LT(tilt, 0.5f);
                // Friction at its bottom rocks a box a little, on the sheet as much as over the edges.
                EXPECT_LT(spin, friction > 0.0f ? 0.5f : 0.1f);
                scene.Clear();
            }
        }
        qv_Substance_Remove(substance);
    }
}

// A wedge (a prism of a right triangle, legs 1 m along x and 0.6 m along y, 1.6 m deep) in the form of a
// model's hull: the middle of its box lies on its slanted face. The lowest of its corners in the world.
qvForm* WedgeHull() {
    qvForm* form = qv_Form_New(QV_FORM_POLYHEDRON, 6, 0, 0);
    const qvV3 corners[3] = {{-0.5f, -0.3f, 0.0f}, {0.5f, -0.3f, 0.0f}, {-0.5f, 0.3f, 0.0f}};
    for (int i = 0; i < 6; ++i) form->poly.points[i] = {corners[i % 3].x, corners[i % 3].y, i < 3 ? -0.8f : 0.8f};
    qv_Form_UpdateDerived(form);
    return form;
}
// The lowest corner of a body of one polyhedron form, in the world.
float LowestHullCorner(const qvPhysicsObject* body) {
    float lowest = 1e9f;
    const qvForm& form = *body->shape->forms;
    for (int i = 0; i < form.poly.num_points; ++i) {
        qvV3 at;
        qv_V3_MulM34To(&at, form.poly.points[i], body->worldMatrix);
        lowest = std::min(lowest, at.y);
    }
    return lowest;
}

// The wedge lying on its slanted face (a car on its side or roof is such a body: the middle of its box about
// the ground's height), sliding without friction at 8 m/s over 1 m mesh cells along x, across it and along the
// diagonals. Its bottom edges cross the cells' shared edges in the ground's own plane, where the side of an
// edge contact's normal is rounding's; turned to the middle of the box, half of them pointed down and pushed
// the wedge into the ground. It stays on the ground and keeps its speed.
TEST_F(SceneTest, AWedgeSlidingOnItsSlantedFaceOverAMeshGroundStaysOnIt) {
    constexpr float kSpeed = 8.0f;
    // The slanted face's outward normal (0.6, 1, 0) turned to point down.
    const float turn = -0.5f * kPiOfMeshGround - std::atan2(1.0f, 0.6f);
    const float lift = 0.5f * 0.6f / std::sqrt(1.0f + 0.36f);  // the middle's distance from the slanted face
    const int smooth = FrictionSubstance(0.0f, 0.0f);
    ASSERT_GE(smooth, 0);
    for (const float heading : {0.0f, 0.5f * kPiOfMeshGround, 0.25f * kPiOfMeshGround, 0.3f}) {
        SCOPED_TRACE(testing::Message() << "heading " << heading);
        scene.MakeLevel(SceneFloor(200, 1.0f), smooth);
        qvPhysicsObject* wedge = scene.AddBody(WedgeHull(), {-30.0f * std::cos(heading), lift + 0.001f, -30.0f * std::sin(heading)}, 800.0f);
        wedge->substance = smooth;
        Scene::TurnAboutZ(wedge, turn);
        wedge->velocity = {kSpeed * std::cos(heading), 0.0f, kSpeed * std::sin(heading)};
        float lowest = 1.0f;
        for (int i = 0; i < 50; ++i) {
            Scene::Step();
            lowest = std::min(lowest, LowestHullCorner(wedge));
        }
        EXPECT_GT(lowest, -0.02f) << "into the ground";
        EXPECT_GT(LowestHullCorner(wedge), -0.01f) << "in the ground at the end";
        EXPECT_NEAR(qv_V3_Length(wedge->velocity), kSpeed, 0.1f) << "kicked at the edges";
        scene.Clear();
    }
    qv_Substance_Remove(smooth);
}

// A plane falling along +x at the slope given (height 0 at x = 0), of cells of the given size from x = -10 and
// across z = 0, two triangles a cell.
std::vector<qvV3> MeshSlope(float degrees, float cell) {
    const float fall = std::tan(degrees * kPiOfMeshGround / 180.0f);
    const int n = static_cast<int>(60.0f / cell);
    const auto p = [&](int i, int k) {
        const float x = -10.0f + static_cast<float>(i) * cell;
        return qvV3{x, -fall * x, (static_cast<float>(k) - 0.5f * static_cast<float>(n)) * cell};
    };
    std::vector<qvV3> corners;
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < n; ++i) {
            corners.insert(corners.end(), {p(i, k), p(i, k + 1), p(i + 1, k), p(i + 1, k), p(i, k + 1), p(i + 1, k + 1)});
        }
    }
    return corners;
}

// Unit boxes set on slopes of many triangles (0.7 m and 2 m cells), turned to lie on them, exactly on the face
// or a centimetre above it, still or thrown at 5 m/s across the slope and down it: box and ground of one
// substance (static friction 0.6, dynamic 0.5: it holds a box up to 31 degrees), or of the default one (0.3:
// up to 17 degrees). A box stays where friction holds it and slides at what dynamic friction leaves where it
// cannot, as on a slope of one face; none tumbles, hops or passes through. Kicked at the shared edges, boxes
// thrown across shallow slopes rolled over, and boxes on 35 and 40 degrees lost speed and tipped.
TEST_F(SceneTest, BoxesOnMeshSlopesRestWhereFrictionHoldsThemAndSlideWhereItCannot) {
    const int rough = FrictionSubstance(0.6f, 0.5f);
    ASSERT_GE(rough, 0);
    struct Ground {
        int substance;
        float staticFriction, dynamicFriction;
    };
    const Ground grounds[] = {{rough, 0.6f, 0.5f}, {-1, 0.3f, 0.3f}};
    for (const Ground& ground : grounds) {
        for (const float degrees : {10.0f, 20.0f, 35.0f, 40.0f}) {
            for (const float cell : {0.7f, 2.0f}) {
                for (const float lift : {0.0f, 0.01f}) {
                    for (const float thrown : {0.0f, 5.0f}) {
                        SCOPED_TRACE(testing::Message() << degrees << " degrees, " << cell << " m cells, " << lift << " m above, thrown at "
                                                        << thrown << ", static friction " << ground.staticFriction);
                        scene.MakeLevel(MeshSlope(degrees, cell), ground.substance);
                        const float slope = degrees * kPiOfMeshGround / 180.0f;
                        const qvV3 up{std::sin(slope), std::cos(slope), 0.0f};
                        const qvV3 down{std::cos(slope), -std::sin(slope), 0.0f};
                        const float x = 1.3f, above = 0.5f + lift;
                        qvPhysicsObject* box =
                            scene.AddBox({0.5f, 0.5f, 0.5f}, {x + above * up.x, -std::tan(slope) * x + above * up.y, 0.37f}, 1.0f);
                        if (ground.substance >= 0) box->substance = ground.substance;
                        Scene::TurnAboutZ(box, -slope);
                        box->velocity = {0.6f * thrown * down.x, 0.6f * thrown * down.y, 0.8f * thrown};
                        const auto height = [&] { return qv_V3_Dot(ScenePosition(box), up); };
                        float lowest = 1.0f, highest = 0.0f, tilt = 0.0f, early = 0.0f;
                        for (int i = 0; i < 50; ++i) {
                            Scene::Step();
                            lowest = std::min(lowest, height());
                            highest = std::max(highest, height());
                            tilt = std::max(tilt, TiltFrom(box, up));
                            if (i == 9) early = qv_V3_Dot(box->velocity, down);
                        }
                        EXPECT_GT(lowest, 0.5f - 0.005f) << "into the slope";
                        EXPECT_LT(highest, 0.5f + lift + 0.01f) << "a hop";
                        EXPECT_LT(tilt, 1.0f) << "a tumble";
                        const bool holds = std::tan(slope) < ground.staticFriction;
                        if (thrown == 0.0f && holds) {
                            EXPECT_TRUE(qv_Physics_IsFrozen(box->lump));
                            EXPECT_LT(qv_V3_Length(box->velocity), 0.01f);
                        } else if (!holds) {
                            const float late = qv_V3_Dot(box->velocity, down);
                            // Sliding straight down, it gains what dynamic friction leaves; thrown across, friction
                            // acts along its path and it gains more down the slope.
                            const float least = kSceneGravity * (std::sin(slope) - ground.dynamicFriction * std::cos(slope));
                            const float gained = (late - early) / (40 * 0.04f);
                            if (thrown == 0.0f) {
                                EXPECT_NEAR(gained, least, 0.1f);
                            } else {
                                EXPECT_GT(gained, least - 0.1f);
                            }
                        }
                        scene.Clear();
                    }
                }
            }
        }
    }
    qv_Substance_Remove(rough);
}

}  // namespace
