// Media the bodies move through, water among them.
#include "engine/content/model/qv_Material.h"
#include "engine/dynamics/labels/qv_DynLabels.h"
#include "engine/dynamics/dynamics_TestSupport.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/media/qv_DynWater.h"
#include "engine/dynamics/qv_DynamicsState.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/collision/qv_CollisionQuery.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_WaterRecords.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/replay/qv_ActionReplay.h"

#include <cmath>
#include <string>
#include <vector>

// Dynamics media: the force rules (gravity, linear and angular drag, buoyancy, the outer medium's share,
// the angular cap, a body at rest), gravity and drag scale settings, the default tree putting a body in a
// box of water and telling the change hook, a simple object attached into the air, and medium volumes that
// cannot be destroyed.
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

TEST_F(MediaTest, AFrozenBodyLosesItsNodesAndSleepsOn) {
    qvPhysicsObject* b = body->physicsObject;
    b->velocity = {0, -3, 0};
    b->omega = {1, 0, 0};
    qv_DynMedium_ApplyForces(body, qv_DynMedium_Air(), 3, false, false);
    ASSERT_NE(Node(0), nullptr);
    ASSERT_NE(Node(1), nullptr);
    // Frozen (come to rest, or parked out of the world): its nodes go, and it is not woken by their going,
    // so the medium's gravity does not pull it on at the next step.
    qv_Physics_Freeze(b);
    qv_DynMedium_ApplyForces(body, qv_DynMedium_Air(), 3, false, false);
    EXPECT_EQ(Node(0), nullptr);
    EXPECT_EQ(Node(1), nullptr);
    EXPECT_EQ(Node(2), nullptr);
    EXPECT_EQ(b->frozen, 1);
    qv_DynMedium_ApplyForces(body, qv_DynMedium_Air(), 3, false, false);
    EXPECT_EQ(b->frozen, 1) << "and stays asleep";
}

// Nor does the medium move a body its owner's animation carries (a walking pedestrian's) or one out of
// the world's reach ("ignore_world"); once it is a plain body again its gravity comes back.
TEST_F(MediaTest, ABodyCarriedByItsAnimationOrOutOfTheWorldsReachHasNoNodes) {
    struct Case {
        const char* what;
        std::uint8_t motionMode;
        std::uint32_t stateFlags;
    };
    const Case cases[] = {{"moved by its animation", kQvMotionAnimated, 0},
                          {"ignores the world", kQvMotionDynamic, kQvStateHeldByCache}};
    qvPhysicsObject* b = body->physicsObject;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        b->motionMode = kQvMotionDynamic;
        b->stateFlags = 0;
        b->velocity = {0, -3, 0};
        qv_DynMedium_ApplyForces(body, qv_DynMedium_Air(), 3, false, false);
        ASSERT_NE(Node(0), nullptr);
        b->motionMode = c.motionMode;
        b->stateFlags = c.stateFlags;
        qv_DynMedium_ApplyForces(body, qv_DynMedium_Air(), 3, false, false);
        EXPECT_EQ(Node(0), nullptr);
        EXPECT_EQ(Node(1), nullptr);
        EXPECT_EQ(Node(2), nullptr);
        b->motionMode = kQvMotionDynamic;
        b->stateFlags = 0;
        qv_DynMedium_ApplyForces(body, qv_DynMedium_Air(), 3, false, false);
        ASSERT_NE(Node(0), nullptr);
        EXPECT_EQ(Node(0)->y, -9.80665f);
    }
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

// Water contact and immersion: the fraction from the water plane (at the surface, nearly under, half under
// with and without a water face, the plane lost), the water medium, clearing a body and its jointed children
// with its replay record, a body touched by floating water, the water types' states and transitions (from
// substances and from bound materials), the in-water list, and reading "true".
namespace {
using namespace qv_dynamics_test;

qvDynWaterState& WaterState() { return qv_Dynamics_State().media.waterState; }

std::vector<std::string> g_calls;
void OnEnter(qvWaterType*, qvPhysicsObject*) { g_calls.push_back("enter"); }
void OnSurface(qvWaterType*, qvPhysicsObject*) { g_calls.push_back("surface"); }
void OnSubmerge(qvWaterType*, qvPhysicsObject*) { g_calls.push_back("submerge"); }
void OnEmerge(qvWaterType*, qvPhysicsObject*) { g_calls.push_back("emerge"); }

class WaterTest : public DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        ASSERT_EQ(qv_Water_Startup(), 0);
        g_calls.clear();
        body = BodyLump(1);
        ASSERT_EQ(qv_Physics_AddToWorld(world, body, nullptr, nullptr, 0), 0);
        b = body->physicsObject;
        b->frozen = 0;
        b->waterPlane = {0.0f, 1.0f, 0.0f, 0.0f};
        cache.valid = 1;
        b->collisionCache = &cache;
    }
    void TearDown() override {
        for (QV::Lump* lump : lumps) {
            if (lump->physicsObject && lump->physicsObject->collisionCache == &cache) {
                lump->physicsObject->collisionCache = nullptr;
            }
        }
        if (cache.faces) qv_FaceList_Free(cache.faces);
        qv_Water_Shutdown();
        qv_Dynamics_State().media.bodies.clear();
        qv_DynLabel_ClearUser();
        DynamicsTest::TearDown();
    }
    // The body's unit box with its centre at this height (the water at 0).
    void At(float y) {
        b->worldMatrix = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, y, 0.0f}}};
    }
    // A "WATER" face across the water plane, in the cache.
    void AddWaterFace() {
        cache.faces = qv_FaceList_Create(4, 4);
        qvFace face{};
        face.surface = kQvSubstanceWater;
        face.normal = {0.0f, 1.0f, 0.0f};
        face.vertices[0] = {-10.0f, 0.0f, -10.0f};
        face.vertices[1] = {0.0f, 0.0f, 10.0f};
        face.vertices[2] = {10.0f, 0.0f, -10.0f};
        ASSERT_EQ(qv_FaceList_Append(cache.faces, face), 0);
    }
    QV::Lump* body = nullptr;
    qvPhysicsObject* b = nullptr;
    qvDynCache cache{};
};

TEST_F(WaterTest, ImmersionFromTheWaterPlane) {
    const struct {
        float y;
        bool waterFace;
        float fraction;
        bool inWater;
    } cases[] = {
        {0.5f, false, 0.0f, false},     // the lowest point exactly at the water: dry
        {-0.49f, false, 0.99f, true},   // nearly under: no need to look at the contacts
        {0.0f, false, 0.0f, false},     // half under without a water face: not in water
        {0.0f, true, 0.5f, true},       // half under on a water face
        {-3.0f, false, 1.0f, true},     // deep: clipped to 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << " " << c.waterFace);
        if (c.waterFace && !cache.faces) AddWaterFace();
        cache.firstSpecial = 1;
        At(c.y);
        b->submerged = 0.0f;
        qv_Water_UpdateBody(b);
        EXPECT_NEAR(b->submerged, c.fraction, 1e-5f);
        EXPECT_EQ(b->inWater != 0, c.inWater);
        EXPECT_EQ(qv_Water_GetMedium(b), c.fraction > 0.0f ? qv_DynMedium_Water() : nullptr);
    }
}

TEST_F(WaterTest, ALostPlaneKeepsABodyThatWasNearlyUnder) {
    const struct {
        float top;
        float fraction;
    } cases[] = {{0.05f, 1.0f}, {0.2f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.top);
        cache.firstSpecial = 0;
        At(c.top - 0.5f);
        b->submerged = 0.3f;
        qv_Water_LinkBody(b);
        qv_Water_UpdateBody(b);
        EXPECT_EQ(b->submerged, c.fraction);
        EXPECT_EQ(b->waterLink, nullptr) << "a body without a plane leaves the list";
    }
}

TEST_F(WaterTest, UpdatingTheListTellsEachDelegate) {
    class Spy : public qvIDynSimpleObjectDelegate {
    public:
        void OnImpact(qvPhysicsObject*, float value, int flag) override { told.push_back({value, flag}); }
        std::vector<std::pair<float, int>> told;
    } spy;
    b->delegate = &spy;
    cache.firstSpecial = 1;
    At(-3.0f);
    qv_Water_LinkBody(b);
    qv_Water_UpdateAll();
    qv_Water_UpdateAllForReplay();
    ASSERT_EQ(spy.told.size(), 2u);
    EXPECT_EQ(spy.told[0], std::make_pair(1.0f, 0));
    EXPECT_EQ(spy.told[1], std::make_pair(1.0f, 1));
    b->delegate = qv_Physics_DefaultDelegate();
    qv_Water_UnlinkBody(b);
}

TEST_F(WaterTest, TheListUpdateSkipsABodyHeldByItsCacheWhileItIsPlaced) {
    class Spy : public qvIDynSimpleObjectDelegate {
    public:
        void OnImpact(qvPhysicsObject*, float, int) override { ++told; }
        int told = 0;
    } spy;
    b->delegate = &spy;
    cache.firstSpecial = 1;
    At(-3.0f);
    // Held by its cache while placed is the state word's bit; the replay's update skips nothing.
    const struct {
        const char* name;
        std::int32_t placement;
        std::uint32_t stateFlags;
        int told;
    } cases[] = {{"placed", 2, 0, 1}, {"held, not placed", 0, kQvStateRegatherOnAccept, 1},
                 {"held while placed", 2, kQvStateRegatherOnAccept, 0}};
    const std::uint32_t kept = b->stateFlags;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spy.told = 0;
        b->placementState = c.placement;
        b->stateFlags = kept | c.stateFlags;
        qv_Water_LinkBody(b);
        qv_Water_UpdateAll();
        EXPECT_EQ(spy.told, c.told);
        qv_Water_UpdateAllForReplay();
        EXPECT_EQ(spy.told, c.told + 1);
        qv_Water_UnlinkBody(b);
    }
    b->placementState = 0;
    b->stateFlags = kept;
    b->delegate = qv_Physics_DefaultDelegate();
}

TEST_F(WaterTest, ClearingCoversTheJointedChildrenAndIsRecorded) {
    QV::Lump* child = BodyLump(2);
    ASSERT_EQ(qv_Physics_AttachChild(body, child, nullptr, nullptr, 0, kQvJointTypeBall), 0);
    for (qvPhysicsObject* each : {b, child->physicsObject}) {
        each->submerged = 0.7f;
        each->inWater = 1;
        each->waterData = 9;
        qv_Water_LinkBody(each);
    }
    const qvARSessionType* type = qv_Physics_GetWaterRecordType(3);
    ASSERT_NE(type, nullptr);
    const std::uint32_t before = type->items_recorded;
    qv_Physics_ClearFrameState(b);
    for (qvPhysicsObject* each : {b, child->physicsObject}) {
        EXPECT_EQ(each->submerged, 0.0f);
        EXPECT_EQ(each->inWater, 0);
        EXPECT_EQ(each->waterData, 0u);
        EXPECT_EQ(each->waterLink, nullptr);
    }
    EXPECT_EQ(type->items_recorded, before + 2);
    qv_Physics_DetachChild(child);
}

TEST_F(WaterTest, FloatingWaterImmersesABodyBelowItsHeight) {
    QV::Lump* water = BodyLump(3);
    water->physicsObject->submerged = 0.5f;
    water->physicsObject->waterPlane = {0.0f, 1.0f, 0.0f, 0.0f};
    At(-0.2f);  // the centre within half the smallest extent (0.5) of the plane
    qv_Water_TouchFromBody(body, water, 0.0f);
    EXPECT_EQ(b->submerged, 1.0f);
    b->submerged = 0.0f;
    At(-2.0f);  // too far under the plane
    qv_Water_TouchFromBody(body, water, 0.0f);
    EXPECT_EQ(b->submerged, 0.0f);
    At(0.2f);  // above the height
    qv_Water_TouchFromBody(body, water, 0.0f);
    EXPECT_EQ(b->submerged, 0.0f);
}

TEST_F(WaterTest, TheWaterTypeAndItsTransitions) {
    qvWaterType* type = qv_WaterType_Current();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->name, "water");
    EXPECT_EQ(qv_WaterType_First(), type);
    EXPECT_EQ(qv_WaterType_OfSubstance(kQvSubstanceWater), type);
    type->enter = OnEnter;
    type->surface = OnSurface;
    type->submerge = OnSubmerge;
    type->emerge = OnEmerge;
    ASSERT_NE(qv_WaterType_AddBodyRecord(b), nullptr);
    EXPECT_EQ(qv_WaterType_AddBodyRecord(b), qv_WaterType_FindBodyRecord(b, type));  // one record per type
    const qvWaterContact contact{type, {0.0f, 1.0f, 0.0f, 0.0f}};
    const auto visit = qv_Physics_GetDynamicsServices().updateWaterRecords;
    ASSERT_NE(visit, nullptr);
    const struct {
        float y;
        std::int32_t state;
        std::vector<std::string> calls;
    } steps[] = {
        {5.0f, kQvWaterOutside, {"enter"}},
        {0.25f, kQvWaterSurface, {"surface"}},
        {-5.0f, kQvWaterSubmerged, {"submerge"}},  // from the surface a body may go under
        {0.0f, kQvWaterSurface, {"surface", "emerge"}},  // back at the surface, from under it
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.y);
        g_calls.clear();
        At(s.y);
        qv_WaterType_UpdateBody(b, &contact, 1);
        visit(b);
        std::int32_t state = -1;
        float fraction = -1.0f;
        ASSERT_TRUE(qv_WaterType_GetBodyState(body, type, &state, &fraction, nullptr));
        EXPECT_EQ(state, s.state);
        EXPECT_EQ(g_calls, s.calls);
        if (state == kQvWaterSurface) {
            EXPECT_GT(fraction, 0.0f);
        }
    }
    // Straight from outside to deep under, without the type's flag 4, the record stays untouched.
    At(5.0f);
    qv_WaterType_UpdateBody(b, &contact, 1);
    visit(b);
    At(-5.0f);
    qv_WaterType_UpdateBody(b, &contact, 1);
    std::int32_t state = -1;
    ASSERT_TRUE(qv_WaterType_GetBodyState(body, type, &state, nullptr, nullptr));
    EXPECT_EQ(state, kQvWaterUntouched);
    EXPECT_FALSE(qv_WaterType_GetBodyState(BodyLump(4), type, &state, nullptr, nullptr));
}

// Past the box test the forms themselves decide. A sphere turned by 45 degrees has a box that reaches 1.41
// up: with the surface 1.2 above its centre the box crosses it while the sphere is wholly under (the type's
// flag 0x10 leaves the box's answer, the surface). Two small spheres, one above the surface and one below,
// keep the body at the surface.
TEST_F(WaterTest, TheFormsOfATurnedBodyDecideWhereItsBoxCrossesTheSurface) {
    auto spheres = [](std::initializer_list<qvV3> centres, float radius) {
        qvShape* shape = nullptr;
        for (const qvV3& centre : centres) {
            qvForm* sphere = qv_Form_New(QV_FORM_SPHERE);
            sphere->sphere.centre = centre;
            sphere->sphere.radius = radius;
            sphere->sphere.radius_squared = radius * radius;
            qv_Form_UpdateDerived(sphere);
            if (shape) {
                shape->AppendForm(sphere);
            } else {
                shape = qv_Shape_CreateFromForm(sphere);
            }
            sphere->Release();  // the shape holds it
        }
        shape->UpdateBounds(false);
        return shape;
    };
    const float c = 0.70710678f;
    const qvM34 turned = {{{c, c, 0.0f}, {-c, c, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}};
    const qvM34 upright = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}};
    qvShape* one = spheres({{0.0f, 0.0f, 0.0f}}, 1.0f);
    qvShape* two = spheres({{0.0f, 2.0f, 0.0f}, {0.0f, -2.0f, 0.0f}}, 0.5f);
    qvWaterType* type = qv_WaterType_Current();
    const std::uint32_t kept = type->flags;
    const struct {
        const char* name;
        qvShape* shape;
        const qvM34* matrix;
        float surface;
        std::uint32_t flags;
        std::int32_t state;
    } cases[] = {
        {"turned sphere under", one, &turned, 1.2f, kQvWaterTypeSubmergeWins, kQvWaterSubmerged},
        {"turned sphere above", one, &turned, -1.2f, kQvWaterTypeSubmergeWins, kQvWaterOutside},
        {"turned sphere, box only", one, &turned, 1.2f, kQvWaterTypeSubmergeWins | kQvWaterTypeNoShapeTest,
         kQvWaterSurface},
        {"spheres on both sides", two, &upright, 0.0f, kQvWaterTypeSubmergeWins, kQvWaterSurface},
    };
    qvShape* box = b->shape;
    ASSERT_NE(qv_WaterType_AddBodyRecord(b), nullptr);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        b->shape = k.shape;
        b->worldMatrix = *k.matrix;
        type->flags = k.flags;
        const qvWaterContact contact{type, {0.0f, 1.0f, 0.0f, k.surface}};
        qv_WaterType_UpdateBody(b, &contact, 1);
        std::int32_t state = -1;
        ASSERT_TRUE(qv_WaterType_GetBodyState(body, type, &state, nullptr, nullptr));
        EXPECT_EQ(state, k.state);
    }
    type->flags = kept;
    b->shape = box;
    one->Release();
    two->Release();
}

// The walk by state: bodies of the world whose record for the type is at least the minimum; a body without a
// record for the type is skipped whatever its water.
TEST_F(WaterTest, TheWalkByStateVisitsTheBodiesAtLeastThatDeep) {
    qvWaterType* type = qv_WaterType_Current();
    ASSERT_NE(type, nullptr);
    ASSERT_NE(qv_WaterType_AddBodyRecord(b), nullptr);
    QV::Lump* dry = BodyLump(5);
    ASSERT_EQ(qv_Physics_AddToWorld(world, dry, nullptr, nullptr, 0), 0);
    const qvWaterContact contact{type, {0.0f, 1.0f, 0.0f, 0.0f}};
    At(0.25f);  // at the surface: partly immersed
    qv_WaterType_UpdateBody(b, &contact, 1);
    static std::vector<std::pair<QV::Lump*, std::int32_t>> seen;
    const auto record = [](QV::Lump* lump, std::int32_t minimum) { seen.emplace_back(lump, minimum); };
    const struct {
        std::int32_t minimum;
        std::size_t visits;
    } cases[] = {{kQvWaterOutside, 1}, {kQvWaterSurface, 1}, {kQvWaterSubmerged, 0}};
    for (const auto& c : cases) {
        seen.clear();
        qv_Dyn_ForEachBodyInVolumeState(type, c.minimum, record);
        ASSERT_EQ(seen.size(), c.visits) << c.minimum;
        if (c.visits) {
            EXPECT_EQ(seen[0].first, body);
            EXPECT_EQ(seen[0].second, c.minimum);
        }
    }
    // The shift makes the step's state untouched until the volume test sets it again.
    qv_Dyn_ShiftVolumeStates(b);
    seen.clear();
    qv_Dyn_ForEachBodyInVolumeState(type, kQvWaterOutside, record);
    EXPECT_TRUE(seen.empty());
}

TEST_F(WaterTest, EachStepFeedsTheTypeRecordsFromTheWaterFacesAround) {
    qvWaterType* type = qv_WaterType_Current();
    ASSERT_NE(type, nullptr);
    type->enter = OnEnter;
    type->surface = OnSurface;
    type->submerge = OnSubmerge;
    type->emerge = OnEmerge;
    ASSERT_NE(qv_WaterType_AddBodyRecord(b), nullptr);
    QV::Lump* dry = BodyLump(5);  // a body without type records is left alone
    ASSERT_EQ(qv_Physics_AddToWorld(world, dry, nullptr, nullptr, 0), 0);
    dry->physicsObject->frozen = 1;
    dry->physicsObject->collisionCache = &cache;
    b->frozen = 1;  // held in place: the tick runs its after-step calls without moving it
    AddWaterFace();
    qvFace rock{};  // a face of another substance, well above the water: never a water volume
    rock.normal = {0.0f, 1.0f, 0.0f};
    rock.planeDistance = 3.0f;
    ASSERT_EQ(qv_FaceList_Append(cache.faces, rock), 0);
    const int faces = cache.faces->count;
    const auto end_of_frame = qv_Physics_GetDynamicsServices().updateWaterRecords;
    ASSERT_NE(end_of_frame, nullptr);
    const struct {
        float y;
        bool waterFace;
        std::int32_t state;
        std::vector<std::string> calls;
    } steps[] = {
        {0.25f, true, kQvWaterSurface, {"enter", "surface"}},
        {-5.0f, true, kQvWaterSubmerged, {"submerge"}},
        {-5.0f, false, kQvWaterSubmerged, {}},  // the face left the cache while the body is still under it
        {5.0f, false, kQvWaterUntouched, {"emerge"}},
        {5.0f, true, kQvWaterOutside, {"enter"}},
    };
    std::int32_t time = 40;
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << s.y << " " << s.waterFace);
        g_calls.clear();
        At(s.y);
        cache.faces->count = s.waterFace ? faces : 0;
        qv_Physics_Tick(40, time);
        time += 40;
        std::int32_t state = -1;
        qvV4 plane{};
        ASSERT_TRUE(qv_WaterType_GetBodyState(body, type, &state, nullptr, &plane));
        EXPECT_EQ(state, s.state);
        EXPECT_EQ(g_calls, s.calls) << "the step itself reports the transitions";
        if (s.state >= kQvWaterSurface) {
            EXPECT_EQ(plane.y, 1.0f);
        }
        end_of_frame(b);
        EXPECT_EQ(g_calls, s.calls) << "the end of the frame repeats nothing";
    }
    EXPECT_EQ(qv_WaterType_FindBodyRecord(dry->physicsObject, type), nullptr);
    dry->physicsObject->collisionCache = nullptr;
}

TEST_F(WaterTest, AMaterialBoundToATypeMakesItsFacesThatWater) {
    // A second water type, bound to a material rather than a substance.
    qvWaterType* water = qv_WaterType_Current();
    qvWaterType pond{};
    pond.name = "pond";
    pond.enter = OnEnter;
    pond.surface = OnSurface;
    qvWaterType ghost{};  // a type that keeps its materials unmarked
    ghost.flags = kQvWaterTypeNotSpecial;
    auto* material = new QV::Material("pond material");
    auto* plain = new QV::Material("ghost material");
    qv_WaterType_Bind(&pond, material);
    qv_WaterType_Bind(&ghost, plain);
    qv_WaterType_Bind(&pond, nullptr);  // nothing to bind
    EXPECT_EQ(material->mWaterType, &pond);
    EXPECT_NE(material->mFlags & kQvMaterial_Special, 0u) << "its faces are gathered as special faces";
    EXPECT_EQ(plain->mWaterType, &ghost);
    EXPECT_EQ(plain->mFlags & kQvMaterial_Special, 0u);

    // The body follows the pond: its face is of the default substance, so only the material names it.
    WaterState().current = &pond;
    ASSERT_NE(qv_WaterType_AddBodyRecord(b), nullptr);
    WaterState().current = water;
    b->frozen = 1;
    cache.faces = qv_FaceList_Create(4, 4);
    qvFace face{};
    face.material = material;
    face.normal = {0.0f, 1.0f, 0.0f};
    ASSERT_EQ(qv_FaceList_Append(cache.faces, face), 0);
    At(0.25f);
    qv_Physics_Tick(40, 40);
    std::int32_t state = -1;
    ASSERT_TRUE(qv_WaterType_GetBodyState(body, &pond, &state, nullptr, nullptr));
    EXPECT_EQ(state, kQvWaterSurface);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"enter", "surface"}));
    EXPECT_FALSE(qv_WaterType_GetBodyState(body, water, &state, nullptr, nullptr)) << "no record of plain water";
    qv_Water_ForgetLump(body);
    qv_Material_Release(material);
    qv_Material_Release(plain);
}

TEST_F(WaterTest, TheInWaterListIsWalkedFromItsHead) {
    QV::Lump* other = BodyLump(2);
    qvPhysicsObject* o = other->physicsObject;
    EXPECT_FALSE(qv_Water_IsBodyLinked(b));
    EXPECT_FALSE(qv_Water_IsBodyLinked(nullptr));
    qv_Water_LinkBody(b);
    qv_Water_LinkBody(o);
    qv_Water_LinkBody(b);  // already listed: stays where it is
    EXPECT_TRUE(qv_Water_IsBodyLinked(b));
    EXPECT_EQ(qv_Water_NextBody(nullptr), o) << "newest first";
    EXPECT_EQ(qv_Water_NextBody(o), b);
    EXPECT_EQ(qv_Water_NextBody(b), nullptr);
    qv_Water_UnlinkBody(o);
    EXPECT_FALSE(qv_Water_IsBodyLinked(o));
    EXPECT_EQ(qv_Water_NextBody(nullptr), b);
    qv_Water_UnlinkBody(b);
    EXPECT_EQ(qv_Water_NextBody(nullptr), nullptr);
}

TEST(WaterText, TrueInAnyCase) {
    const struct {
        const char* text;
        bool value;
    } cases[] = {{"true", true}, {"TRUE", true}, {"True", true}, {"false", false}, {"truer", false}, {"", false},
                 {nullptr, false}};
    for (const auto& c : cases) EXPECT_EQ(qv_Text_IsTrue(c.text), c.value) << (c.text ? c.text : "null");
}

}  // namespace
