// Subspace shapes: the sphere's and the cone's point and object tests (inside, factor, offset), the shape
// "none", the bounds of each shape and the line-of-sight filters.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "game/powerups/parameters/CConeParameters.h"
#include "game/powerups/parameters/CRayCastParameters.h"
#include "game/powerups/parameters/CSphereParameters.h"
#include "game/powerups/parameters/CSubspaceParameters.h"
#include "game/powerups/targets/CSubspaceShape.h"
#include "game/tuning/tuning_test_support.h"
#include "game/vehicles/vehicle_TestSupport.h"

namespace {

// The blocks' derived values follow a store; the tests set members directly and then recompute.
struct Sphere : CSphereParameters {
    void Recompute() { OnChanged(); }
};
struct Cone : CConeParameters {
    // Twice: an angle derived from a radius reaches the cosines at the next store.
    void Recompute() {
        OnChanged();
        OnChanged();
    }
    void Angles(float inner, float outer) {
        InnerRadius = OuterRadius = 0.0f;
        InnerAngle = inner;
        OuterAngle = outer;
        Recompute();
    }
};

class SubspaceShapes : public qv_tuningtest::TuningTest {
protected:
    SubspaceShapes() {
        sphere = std::make_unique<Sphere>();
        cone = std::make_unique<Cone>();
        shape = std::make_unique<CSubspaceShape>(&subspace, sphere.get(), cone.get());
    }
    void UseSphere(float nearRadius, float farRadius, float nearEffect, float farEffect) {
        subspace.SubspaceType = kSubspaceSphere;
        sphere->NearRadius = nearRadius;
        sphere->FarRadius = farRadius;
        sphere->NearEffect = nearEffect;
        sphere->FarEffect = farEffect;
        sphere->Recompute();
    }
    bool Point(const qvV3& p, float* factor = nullptr, qvV3* offset = nullptr, float speed = 0.0f) {
        qvV3 unused{};
        return shape->TestPoint(nullptr, nullptr, p, offset ? offset : &unused, factor, false, nullptr, speed);
    }
    // A lump holding a box model of the bounds, placed at the position.
    QV::Lump* BoxLump(const qvBox& box, const qvV3& position) {
        lumps.push_back(std::make_unique<QV::Lump>("target"));
        QV::Lump* lump = lumps.back().get();
        QV::Model* model = qv_Model_CreateBox("box", box, 0, nullptr);
        lump->SetObject(model);
        model->Release();
        lump->SetPosition(position);
        return lump;
    }

    CSubspaceParameters subspace;
    std::unique_ptr<Sphere> sphere;
    std::unique_ptr<Cone> cone;
    std::unique_ptr<CSubspaceShape> shape;
    std::vector<std::unique_ptr<QV::Lump>> lumps;
};

TEST_F(SubspaceShapes, TheSpherePointTestFallsFromNearToFarAndCountsItsSurfaceInside) {
    UseSphere(0.0f, 30.0f, 1.0f, 0.0f);
    struct Case {
        float x;
        bool inside;
        float factor;
    };
    for (const Case& c : {Case{0.0f, true, 1.0f}, Case{15.0f, true, 0.5f}, Case{30.0f, true, 0.0f},
                          Case{30.01f, false, -1.0f}}) {
        float factor = -1.0f;
        qvV3 offset{};
        EXPECT_EQ(Point({c.x, 0.0f, 0.0f}, &factor, &offset), c.inside) << c.x;
        if (c.inside) {
            EXPECT_NEAR(factor, c.factor, 1e-6f) << c.x;
            EXPECT_FLOAT_EQ(offset.x, c.x);
        } else {
            EXPECT_EQ(factor, -1.0f) << "an outside point leaves the factor";
        }
    }
    // Equal radii would divide by zero: the near effect.
    UseSphere(30.0f, 30.0f, 0.7f, 0.2f);
    float factor = 0.0f;
    EXPECT_TRUE(Point({30.0f, 0.0f, 0.0f}, &factor));
    EXPECT_FLOAT_EQ(factor, 0.7f);
}

TEST_F(SubspaceShapes, SpeedMovesTheSphereAndTheOwnerCentredOffsetAddsItBack) {
    UseSphere(0.0f, 10.0f, 1.0f, 0.0f);
    sphere->AdditionalSpeedOffset = {0.0f, 0.0f, 20.0f};
    sphere->SpeedForMaxOffset = 50.0f;
    // Speed 100 moves the centre by twice the extra offset, to z = 40.
    EXPECT_FALSE(Point({0.0f, 0.0f, 0.0f}, nullptr, nullptr, 100.0f));
    qvV3 offset{};
    float factor = 0.0f;
    EXPECT_TRUE(Point({0.0f, 0.0f, 45.0f}, &factor, &offset, 100.0f));
    EXPECT_FLOAT_EQ(offset.z, 5.0f) << "measured from the moved centre";
    EXPECT_NEAR(factor, 0.5f, 1e-6f);
    sphere->UseOwnerPositionAsCenterOfAOE = true;
    EXPECT_TRUE(Point({0.0f, 0.0f, 45.0f}, &factor, &offset, 100.0f));
    EXPECT_FLOAT_EQ(offset.z, 45.0f) << "the speed offset added back: measured from the owner";
    EXPECT_NEAR(factor, 0.5f, 1e-6f) << "the factor is still the moved centre's";
}

TEST_F(SubspaceShapes, TheConePointTest) {
    subspace.SubspaceType = kSubspaceCone;
    cone->FarDistance = 0.0f;
    cone->CylinderRadius = 1.0f;
    cone->Angles(10.0f, 20.0f);
    // No depth limit with FarDistance 0; the apex lies on the axis.
    EXPECT_TRUE(Point({0.0f, 0.0f, 1000.0f}));
    EXPECT_TRUE(Point({0.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(Point({2.0f, 0.0f, -5.0f})) << "behind the apex, beyond the cylinder radius";
    // Within the cylinder radius of the frame's Z axis whatever the angle.
    EXPECT_TRUE(Point({0.5f, 0.0f, -5.0f}));
    // Depth along the frame's Z, the angle along Axis: a point on the X axis is inside an X-pointing cone
    // only while its depth is within range.
    cone->Axis = {1.0f, 0.0f, 0.0f};
    cone->FarDistance = 30.0f;
    cone->CylinderRadius = 0.0f;
    cone->Angles(10.0f, 20.0f);
    EXPECT_TRUE(Point({5.0f, 0.0f, 0.0f})) << "depth 0 is in range";
    EXPECT_FALSE(Point({0.0f, 1.0f, 10.0f})) << "deep along the frame's Z but 90 degrees off Axis";
    EXPECT_FALSE(Point({5.0f, 0.0f, -1.0f})) << "negative depth";
}

TEST_F(SubspaceShapes, TheConeFactorsAndTheirDegenerateForms) {
    subspace.SubspaceType = kSubspaceCone;
    cone->FarDistance = 40.0f;
    cone->NearDistance = 0.0f;
    cone->NearEffect = 1.0f;
    cone->FarEffect = 0.0f;
    cone->InnerEffect = 1.0f;
    cone->OuterEffect = 0.5f;
    cone->CylinderRadius = 0.0f;
    cone->Angles(10.0f, 30.0f);
    float factor = 0.0f;
    ASSERT_TRUE(Point({0.0f, 0.0f, 10.0f}, &factor));
    EXPECT_NEAR(factor, 0.75f, 1e-5f) << "depth factor 0.75, inside the inner cone";
    // On the outer cone's edge the angular factor is the outer effect.
    const float a = 30.0f * 3.14159265f / 180.0f - 1e-4f;
    ASSERT_TRUE(Point({std::sin(a) * 20.0f, 0.0f, std::cos(a) * 20.0f}, &factor));
    EXPECT_NEAR(factor, (1.0f - std::cos(a) * 20.0f / 40.0f) * 0.5f, 1e-3f);
    // A far distance not above the near one: the near effect.
    cone->NearDistance = 40.0f;
    cone->Recompute();
    ASSERT_TRUE(Point({0.0f, 0.0f, 10.0f}, &factor));
    EXPECT_FLOAT_EQ(factor, 1.0f);
    // Equal inner and outer angles: the inner effect inside the cone.
    cone->NearDistance = 0.0f;
    cone->NearEffect = cone->FarEffect = 1.0f;
    cone->Angles(20.0f, 20.0f);
    ASSERT_TRUE(Point({std::sin(0.3f) * 10.0f, 0.0f, std::cos(0.3f) * 10.0f}, &factor));
    EXPECT_FLOAT_EQ(factor, 1.0f);
}

TEST_F(SubspaceShapes, ObjectTestsUseTheTargetsBoxAndPoint) {
    // A box reaching into the sphere while its origin lies beyond FarRadius: inside, factor past FarEffect.
    UseSphere(0.0f, 10.0f, 1.0f, 0.0f);
    QV::Lump* target = BoxLump({{-5.0f, -1.0f, -1.0f}, {5.0f, 1.0f, 1.0f}}, {14.0f, 0.0f, 0.0f});
    float factor = 0.0f;
    qvV3 offset{};
    EXPECT_TRUE(shape->TestObject(nullptr, nullptr, target, nullptr, &offset, &factor, false, nullptr, 0.0f));
    EXPECT_NEAR(factor, -0.4f, 1e-5f);
    EXPECT_FLOAT_EQ(offset.x, 14.0f);
    target->SetPosition({16.0f, 0.0f, 0.0f});
    EXPECT_FALSE(shape->TestObject(nullptr, nullptr, target, nullptr, &offset, &factor, false, nullptr, 0.0f));

    // The cone's object test overlaps the box with the cone; FarDistance 0 has no range limit here too.
    subspace.SubspaceType = kSubspaceCone;
    cone->FarDistance = 0.0f;
    cone->Angles(5.0f, 10.0f);
    target->SetPosition({0.0f, 0.0f, 500.0f});
    EXPECT_TRUE(shape->TestObject(nullptr, nullptr, target, nullptr, &offset, nullptr, false, nullptr, 0.0f));
    EXPECT_FLOAT_EQ(offset.z, 500.0f);
    target->SetPosition({100.0f, 0.0f, 20.0f});
    EXPECT_FALSE(shape->TestObject(nullptr, nullptr, target, nullptr, &offset, nullptr, false, nullptr, 0.0f));

    // "none": everything inside, the factor untouched, the offset from the frame's origin.
    subspace.SubspaceType = kSubspaceNone;
    factor = 42.0f;
    const qvV3 local{1.0f, 0.0f, 0.0f};
    EXPECT_TRUE(shape->TestObject(nullptr, nullptr, target, &local, &offset, &factor, false, nullptr, 0.0f));
    EXPECT_EQ(factor, 42.0f);
    EXPECT_FLOAT_EQ(offset.x, 101.0f) << "the local point carried through the target's matrix";
}

TEST_F(SubspaceShapes, BoundsOfEachShape) {
    qvBox box{};
    subspace.SubspaceType = kSubspaceNone;
    ASSERT_TRUE(shape->GetBounds(nullptr, &box));
    EXPECT_EQ(box.max.x, 0.0f);
    UseSphere(0.0f, 5.0f, 1.0f, 0.0f);
    sphere->Offset = {0.0f, 0.0f, 2.0f};
    ASSERT_TRUE(shape->GetBounds(nullptr, &box));
    EXPECT_FLOAT_EQ(box.min.z, -3.0f);
    EXPECT_FLOAT_EQ(box.max.x, 5.0f);
    // The cone: the apex and the four corners of the far square, each moved by the offset.
    subspace.SubspaceType = kSubspaceCone;
    cone->FarDistance = 10.0f;
    cone->OuterRadius = 4.0f;
    cone->Offset = {1.0f, 0.0f, 0.0f};
    cone->Recompute();
    ASSERT_TRUE(shape->GetBounds(nullptr, &box));
    EXPECT_FLOAT_EQ(box.min.x, -3.0f);
    EXPECT_FLOAT_EQ(box.max.x, 5.0f);
    EXPECT_FLOAT_EQ(box.min.z, 0.0f);
    EXPECT_FLOAT_EQ(box.max.z, 10.0f);
    subspace.SubspaceType = 7;
    EXPECT_FALSE(shape->GetBounds(nullptr, &box));
}

// A race whose world holds one wall lump of the owner type given.
class WallRace : public qv_vehicle_test::TestRace {
public:
    QV::Lump* GetWorldRoot() const override { return world; }
    QV::Lump* world = nullptr;
};

TEST_F(SubspaceShapes, TheLineOfSightFilterFollowsTheRayTarget) {
    QV::Lump world("world");
    QV::Lump* wall = BoxLump({{-1.0f, -5.0f, -5.0f}, {1.0f, 5.0f, 5.0f}}, {10.0f, 0.0f, 0.0f});
    lumps.back().release();
    world.AppendChild(wall);
    WallRace race;
    race.world = &world;
    Vehicles_SetRace(&race);
    struct Case {
        std::uint32_t wallOwnerType;
        std::int32_t flag;
        bool clear;
    };
    const Case cases[] = {
        {16, kRayWorld, false},       {16, kRayAccessories, true}, {16, kRayWorldAndAccessories, false},
        {17, kRayWorld, true},        {17, kRayAccessories, false}, {17, kRayWorldAndAccessories, false},
        {32, kRayWorldAndAccessories, true},
    };
    for (const Case& c : cases) {
        wall->ownerType = c.wallOwnerType;
        SubspaceRayRequest ray;
        ray.targetFlag = c.flag;
        EXPECT_EQ(CSubspaceShape::CheckLineOfSight(nullptr, {20.0f, 0.0f, 0.0f}, &ray), c.clear)
            << c.wallOwnerType << " " << c.flag;
        EXPECT_FLOAT_EQ(ray.end.x, 20.0f);
    }
    // The start offset is added to the owner's position unturned: from (0, 0, 20) the wall is not in the way.
    wall->ownerType = 16;
    QV::Lump owner("owner");
    qvM34 turned{};
    qv_M34_SetIdentity(&turned);
    turned.m[0][0] = 0.0f, turned.m[0][2] = -1.0f, turned.m[2][0] = 1.0f, turned.m[2][2] = 0.0f;
    owner.SetMatrix(turned);
    SubspaceRayRequest ray;
    ray.targetFlag = kRayWorld;
    ray.start = {0.0f, 0.0f, 20.0f};
    EXPECT_TRUE(CSubspaceShape::CheckLineOfSight(&owner, {20.0f, 0.0f, 20.0f}, &ray));
    Vehicles_SetRace(nullptr);
}

}  // namespace
