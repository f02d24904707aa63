// The sphere query over the default world's bodies: which bodies' world boxes come within a radius.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/collision/qv_WorldSphereQuery.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/physics_TestSupport.h"

namespace {

class SphereQueryTest : public qv_physics_test::PhysicsTest {};

TEST_F(SphereQueryTest, ListsTheBodiesWhoseWorldBoxesMeetTheSphere) {
    // Unit boxes at x = 0, 3 and 10; the one at 3 turned 45 degrees, so its box reaches 0.707 out.
    QV::Lump* near = BodyLump(1);
    QV::Lump* turned = BodyLump(2);
    QV::Lump* far = BodyLump(3);
    QV::Lump* shapeless = BodyLump(4, false);
    qvM34 m;
    qv_M34_SetRotateY(&m, 45.0f);
    m.m[3][0] = 3.0f;
    turned->SetMatrix(m);
    far->SetPosition(qvV3{10.0f, 0.0f, 0.0f});
    for (QV::Lump* lump : {near, turned, far, shapeless}) {
        ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
    }
    struct Case {
        qvV3 centre;
        float radius;
        std::vector<QV::Lump*> found;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, 0.1f, {near}},            // inside a box
        {{1.5f, 0.0f, 0.0f}, 0.8f, {turned}},          // 0.79 from the turned box, 1.0 from the near one
        {{1.5f, 0.0f, 0.0f}, 0.75f, {}},               // short of both
        {{10.0f, 2.0f, 0.0f}, 1.5f, {far}},
        {{-50.0f, 0.0f, 0.0f}, 5.0f, {}},
    };
    for (const Case& c : cases) {
        std::vector<QV::Lump*> out;
        qv_World_QuerySphere(c.centre, c.radius, &out);
        std::vector<QV::Lump*> expected = c.found;
        std::sort(out.begin(), out.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(out, expected) << c.centre.x << " r " << c.radius;
    }
    // The output is appended to, not replaced.
    std::vector<QV::Lump*> out{far};
    qv_World_QuerySphere(qvV3{}, 0.1f, &out);
    EXPECT_EQ(out.size(), 2u);
}

}  // namespace
