// Dynamics media: the force rules (gravity, linear and angular drag, buoyancy, the outer medium's share,
// the angular cap, a body at rest), gravity and drag scale settings, the default tree putting a body in a
// box of water and telling the change hook, a simple object attached into the air, and medium volumes that
// cannot be destroyed.
#include "engine/dynamics/dynamics_TestSupport.h"

#include <cmath>
#include <vector>

#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/qv_DynamicsState.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"

namespace {
using namespace qv_dynamics_test;

struct Change {
    QV::Lump* lump;
    qvDynMedium* from;
    qvDynMedium* to;
};
std::vector<Change> g_changes;
void OnChange(QV::Lump* lump, qvDynMedium* from, qvDynMedium* to) { g_changes.push_back({lump, from, to}); }

class MediaTest : public DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
        ASSERT_EQ(qv_DynVolume_Init(), 0);
        ASSERT_EQ(qv_DynMedium_Init(), 0);
        g_changes.clear();
        body = BodyLump(1);
        ASSERT_EQ(qv_Physics_AddToWorld(world, body, nullptr, nullptr, 0), 0);
        qvPhysicsObject* b = body->physicsObject;
        b->mass = 10.0f;
        b->inertia = {1.0f, 1.0f, 1.0f};
        b->frozen = 0;
    }
    void TearDown() override {
        qv_DynMedium_SetChangeHook(nullptr);
        for (QV::Lump* lump : lumps) {
            if (lump->physicsObject) qv_Physics_RemoveAllForces(lump);
        }
        qv_DynMedium_Shutdown();
        qv_DynVolume_Shutdown();
        DynamicsTest::TearDown();
        qv_Physics_ShutdownRequestPools();
    }
    // A medium node's vector, or null when the node is absent.
    const qvV3* Node(int n) const {
        const auto* force = static_cast<const qvAppliedForce*>(body->physicsObject->keptForces[n]);
        return force ? &force->request->vector : nullptr;
    }
    QV::Lump* body = nullptr;
};

void ExpectVector(const qvV3* got, qvV3 want) {
    ASSERT_NE(got, nullptr);
    EXPECT_NEAR(got->x, want.x, 1e-4f);
    EXPECT_NEAR(got->y, want.y, 1e-4f);
    EXPECT_NEAR(got->z, want.z, 1e-4f);
}

TEST_F(MediaTest, TheForceRulesInWaterAndAir) {
    qv_DynMedium_SetDragScale();
    EXPECT_EQ(qv_DynMedium_GetDragScale(), 0.5f);
    qvPhysicsObject* b = body->physicsObject;
    struct Case {
        const char* what;
        bool inWater;
        float immersion;
        bool buoyant;
        qvV3 velocity;
        float gravityFactor;
        float dragFactor;  // of the linear node: v |v| drag 0.5 / 10
    };
    const Case cases[] = {
        {"fully in water", true, 1.0f, false, {2, 0, 0}, 0.2f, 50.0f},
        {"half in water", true, 0.5f, false, {2, 0, 0}, 0.6f, 25.5f},
        {"buoyant, sinking", true, 1.0f, true, {0, -1, 0}, -2.0f, 50.0f},  // drag 0.1 x mass x 50
        {"buoyant, rising", true, 1.0f, true, {0, 1, 0}, -1.8f, 50.0f},
        {"moving in air", false, 0.0f, false, {0, 0, 3}, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        b->submerged = c.immersion;
        b->velocity = c.velocity;
        b->omega = {0, 0, 0};
        qvDynMediumBody& settings = qv_DynMedium_BodySettings(body);
        settings.flags = c.buoyant ? kQvMediumBodyBuoyant : 0;
        settings.buoyancy = 2.0f;
        qv_DynMedium_ApplyForces(body, c.inWater ? qv_DynMedium_Water() : qv_DynMedium_Air(), 3, false, false);
        ExpectVector(Node(0), {0.0f, -9.80665f * c.gravityFactor, 0.0f});
        const float speed = std::sqrt(c.velocity.x * c.velocity.x + c.velocity.y * c.velocity.y +
                                      c.velocity.z * c.velocity.z);
        const float k = speed * c.dragFactor * 0.5f / 10.0f;
        ExpectVector(Node(1), {c.velocity.x * k, c.velocity.y * k, c.velocity.z * k});
    }

    // At rest in air: the drag nodes go, gravity stays.
    qv_DynMedium_BodySettings(body).flags = 0;
    b->velocity = {0, 0, 0};
    b->omega = {0, 0, 0};
    b->submerged = 0.0f;
    qv_DynMedium_ApplyForces(body, qv_DynMedium_Air(), 3, false, false);
    EXPECT_EQ(Node(1), nullptr);
    EXPECT_EQ(Node(2), nullptr);
    ExpectVector(Node(0), {0.0f, -9.80665f, 0.0f});

    // Angular drag is capped; gravity follows the setting.
    b->omega = {10, 0, 0};
    b->inertia = {0.001f, 1.0f, 1.0f};
    qv_DynMedium_SetGravity(20.0f);
    EXPECT_EQ(qv_DynMedium_GetGravity(), 20.0f);
    qv_DynMedium_ApplyForces(body, qv_DynMedium_Air(), 3, false, false);
    ExpectVector(Node(2), {3.0f, 0.0f, 0.0f});
    ExpectVector(Node(0), {0.0f, -20.0f, 0.0f});

    // No mass and no moment: no force rather than an infinite one.
    b->mass = 0.0f;
    b->inertia = {0.0f, 0.0f, 0.0f};
    b->velocity = {1, 0, 0};
    qv_DynMedium_ApplyForces(body, qv_DynMedium_Air(), 3, false, false);
    EXPECT_EQ(Node(1), nullptr);
    EXPECT_EQ(Node(2), nullptr);
}

TEST_F(MediaTest, TheDefaultTreePutsABodyInABoxOfWater) {
    qv_DynMedium_SetChangeHook(OnChange);
    qvDynMediumVolume* pool = qv_DynMedium_AddBoxVolume({{5, -5, -5}, {15, 5, 5}}, nullptr, nullptr,
                                                        qv_DynMedium_Water());
    ASSERT_NE(pool, nullptr);
    qv_DynMedium_SetMode(body, 3, 1, false);
    EXPECT_EQ(qv_DynMedium_GetMode(body), 3u);
    body->physicsObject->submerged = 1.0f;
    qv_DynVolume_UpdateAll();
    EXPECT_EQ(qv_DynMedium_FindBody(body)->medium, qv_DynMedium_Air());
    body->physicsObject->worldMatrix.m[3][0] = 10.0f;
    qv_DynVolume_UpdateAll();
    EXPECT_EQ(qv_DynMedium_FindBody(body)->medium, qv_DynMedium_Water());
    ExpectVector(Node(0), {0.0f, -9.80665f * 0.2f, 0.0f});
    ASSERT_EQ(g_changes.size(), 1u);
    EXPECT_EQ(g_changes[0].from, qv_DynMedium_Air());
    EXPECT_EQ(g_changes[0].to, qv_DynMedium_Water());

    // A volume with children stays; without them it goes.
    qvDynMediumVolume* inner = qv_DynMedium_AddBoxVolume({{6, -1, -1}, {7, 1, 1}}, pool, nullptr, qv_DynMedium_Air());
    EXPECT_EQ(qv_DynMedium_DestroyVolume(pool), kQvMediumErrHasChildren);
    EXPECT_EQ(qv_DynVolume_FirstChild(pool->volume), inner->volume);
    EXPECT_EQ(qv_DynMedium_DestroyVolume(inner), 0);
    EXPECT_EQ(qv_DynMedium_DestroyVolume(pool), 0);

    qv_DynMedium_RemoveBody(body);
    EXPECT_EQ(Node(0), nullptr);
    EXPECT_FALSE(qv_DynVolume_IsMember(qv_DynMedium_GetDefaultTree(), body));
}

}  // namespace

namespace {

TEST_F(MediaTest, AnAttachedSimpleObjectIsInTheAirWithGravityAndDrag) {
    QV::Lump* crate = ModelLump({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    qvDynSimpleObject object;
    qv_DynSimpleObject_Attach(&object, 20.0f, crate, nullptr);
    ASSERT_EQ(crate->physicsObject, &object);
    EXPECT_TRUE(qv_DynVolume_IsMember(qv_DynMedium_GetDefaultTree(), crate));
    const qvDynMediumBody* settings = qv_DynMedium_FindBody(crate);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->mode, kQvMediumGravity | kQvMediumDrag);
    EXPECT_EQ(settings->kind, 1);
    EXPECT_EQ(settings->medium, qv_DynMedium_Air());
    object.frozen = 0;
    qv_DynVolume_UpdateAll();
    const auto* gravity = static_cast<const qvAppliedForce*>(object.keptForces[0]);
    ASSERT_NE(gravity, nullptr) << "the air pulls it down";
    ExpectVector(&gravity->request->vector, {0.0f, -9.80665f, 0.0f});
    qv_DynMedium_RemoveBody(crate);
    qv_Physics_RemoveFromWorld(crate, ~0u);
    qv_Lump_DestroyPhysics(crate, false);
}

TEST_F(MediaTest, DestroyingVolumesFreesChildrenBeforeTheirParents) {
    const auto tracked = [] { return qv_Dynamics_State().media.volumes.size(); };
    const std::size_t base = tracked();  // the default volume
    qvDynMediumVolume* a = qv_DynMedium_AddBoxVolume({{0, 0, 0}, {1, 1, 1}}, nullptr, nullptr, qv_DynMedium_Water());
    qv_DynMedium_AddBoxVolume({{0, 0, 0}, {0.5f, 0.5f, 0.5f}}, a, nullptr, qv_DynMedium_Air());
    qvDynMediumVolume* b = qv_DynMedium_AddBoxVolume({{2, 0, 0}, {3, 1, 1}}, nullptr, nullptr, qv_DynMedium_Water());
    ASSERT_EQ(tracked(), base + 3);
    // b was put in front of a: from b, the walk takes b's child-free siblings too, a's child before a.
    qv_DynMedium_DestroyVolumes(b);
    EXPECT_EQ(tracked(), base);
    EXPECT_EQ(qv_DynVolume_FirstChild(qv_DynMedium_GetDefaultVolume()->volume), nullptr);

    qvDynMediumVolume* c = qv_DynMedium_AddBoxVolume({{0, 0, 0}, {1, 1, 1}}, nullptr, nullptr, qv_DynMedium_Water());
    qv_DynMedium_AddBoxVolume({{0, 0, 0}, {0.5f, 0.5f, 0.5f}}, c, nullptr, qv_DynMedium_Air());
    qv_DynMedium_DestroyVolumes(nullptr);  // everything under the default root, which stays
    EXPECT_EQ(tracked(), base);
    EXPECT_NE(qv_DynMedium_GetDefaultVolume(), nullptr);

    qvDynMedium copy{};
    qv_DynMedium_CopyMedium(&copy, *qv_DynMedium_Water());
    EXPECT_EQ(copy.dragFactor, 50.0f);
    copy.dragFactor = 7.0f;
    const auto duplicate = qv_DynMedium_DuplicateMedium(copy);
    EXPECT_EQ(duplicate->dragFactor, 7.0f);
    qvDynMedium stored{};
    qv_DynMedium_StoreMedium(&stored, *duplicate);
    EXPECT_EQ(stored.dragFactor, 7.0f);
    EXPECT_EQ(stored.outer, qv_DynMedium_Air());
}

}  // namespace
