// The world overlap query: whether a shape placed at a pose overlaps a body of the world, with the probe's
// own body, the bodies that ignore its group and the filter's refusals passed over.
#include <gtest/gtest.h>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/collision/qv_OverlapQueries.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/physics_TestSupport.h"

namespace {

class WorldOverlapTest : public qv_physics_test::PhysicsTest {
protected:
    void TearDown() override {
        if (probe) probe->Release();
        PhysicsTest::TearDown();
    }
    // A unit box centred at (x, 0, 0).
    static qvM34 At(float x) {
        qvM34 m;
        qv_M34_SetIdentity(&m);
        m.m[3][0] = x;
        return m;
    }
    qvShape* Probe() {
        if (!probe) {
            qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
            probe = qv_Shape_CreateFromForm(box);
            box->Release();
            probe->UpdateBounds(false);
        }
        return probe;
    }
    qvShape* probe = nullptr;
};

TEST_F(WorldOverlapTest, FindsABodyTheShapeCutsAtThePose) {
    // Unit boxes at x = 0 and 10, and one at x = 3 turned 45 degrees (its corner reaches out to 2.29).
    QV::Lump* near = BodyLump(1);
    QV::Lump* turned = BodyLump(2);
    QV::Lump* far = BodyLump(3);
    qvM34 m;
    qv_M34_SetRotateY(&m, 45.0f);
    m.m[3][0] = 3.0f;
    turned->SetMatrix(m);
    far->SetPosition(qvV3{10.0f, 0.0f, 0.0f});
    for (QV::Lump* lump : {near, turned, far}) {
        ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
    }
    // The far box ignores the probe's group 2.
    far->physicsObject->groupMasks[1] = 2;
    struct Case {
        float x;
        std::uint32_t mask;
        bool overlaps;
    };
    const Case cases[] = {
        {0.9f, 7, true},    // the boxes share 0.4 to 0.5
        {1.5f, 7, false},   // between the near box and the turned box's corner
        {2.0f, 7, true},    // the turned box's corner inside the probe
        {10.0f, 1, true},
        {10.0f, 2, false},  // the far box ignores group 2
        {10.0f, 7, false},
        {-5.0f, 7, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_World_OverlapQuery(world, *Probe(), At(c.x), nullptr, nullptr, c.mask, nullptr), c.overlaps)
            << c.x << " mask " << c.mask;
    }
    // The probe's own body is not something it overlaps; the filter may turn a body down.
    EXPECT_FALSE(qv_World_OverlapQuery(world, *Probe(), At(0.0f), nullptr, nullptr, 7, near->physicsObject));
    const auto refuse_near = [](const qvPhysicsObject* other, void* user) {
        return other != static_cast<const QV::Lump*>(user)->physicsObject;
    };
    EXPECT_FALSE(qv_World_OverlapQuery(world, *Probe(), At(0.0f), refuse_near, near, 7, nullptr));
    EXPECT_TRUE(qv_World_OverlapQuery(world, *Probe(), At(2.0f), refuse_near, near, 7, nullptr));
    EXPECT_FALSE(qv_World_OverlapQuery(nullptr, *Probe(), At(0.0f), nullptr, nullptr, 7, nullptr));
}

}  // namespace
