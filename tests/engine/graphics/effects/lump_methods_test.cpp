// The "qvLump" methods: reading the lump, pushing its body, capping its speed, the lump's fixed random
// number, starting an effect below it, and what they do without a lump or with bad arguments.
#include "engine/graphics/effects/qv_LumpScriptMethods.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXShrubbery.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/binding/qv_LuaValueClasses.h"
#include "tests/engine/scripting/lua_test_support.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace lump_methods_test {

// Gives each test one lump, published to Lua as the global `car`, with a body made from a box of 2
// x 4 x 6 centred on the origin. Tests drive it through script text and then read the body's
// fields directly, so the numbers they expect come from the constructor: mass 2, position (4, 5,
// 6), user word 12345.
class LumpMethods : public qv_luatest::LuaTest {
protected:
    LumpMethods() {
        qv_VFX_InstallLumpMethods();
        qv_Physics_InitRequestPools();
        shape = new qvShape();
        shape->bounds = {{-1, -2, -3}, {1, 2, 3}};
        lump = new QV::Lump("car");
        qv_Lump_CreatePhysicsForShape(lump, shape);
        body = lump->physicsObject;
        body->mass = 2.0f;
        body->inertia = {1, 1, 1};
        lump->userWord = 12345;
        qvM34 matrix{};
        matrix.m[0][0] = matrix.m[1][1] = matrix.m[2][2] = 1.0f;
        matrix.m[3][0] = 4.0f;
        matrix.m[3][1] = 5.0f;
        matrix.m[3][2] = 6.0f;
        lump->SetMatrix(matrix);
        Set("car", lump);
    }
    ~LumpMethods() override {
        // Teardown runs against the order of setup: queued requests go back while their lump and
        // the pools still exist, the body goes before its lump, and the fixture's own reference to
        // the shape is dropped only after the body made from it is gone.
        qv_Physics_FreeRequests(lump);
        qv_Lump_DestroyPhysics(lump, true);
        delete lump;
        shape->Release();
        qv_Physics_ShutdownRequestPools();
    }
    void Set(const char* name, QV::Lump* value) {
        qv_LuaPushHandleValue(L(), value, kQvLuaClassLump);
        lua_setglobal(L(), name);
    }
    // Head of the body's request list, read afresh on each call. New requests go in at the head,
    // so an unchanged pointer means that nothing was queued in between.
    const qvMotionRequest* Requests() const { return static_cast<const qvMotionRequest*>(body->requests); }

    qvShape* shape;
    QV::Lump* lump;
    qvPhysicsObject* body;
};

// The effect lump factories: a named lump holding the new object's only reference, lent through out.
TEST(VFXLumps, TheFactoriesMakeNamedLumpsHoldingTheirNewObjects) {
    // Borrowed pointer: the count of 1 checked below belongs to the lump, so the test must not
    // release it.
    QV::VFXInstance* instance = nullptr;
    std::unique_ptr<QV::Lump> vfx(QV::Lump::CreateVFX("sparks", &instance));
    ASSERT_NE(vfx, nullptr);
    EXPECT_STREQ(vfx->name, "sparks");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(vfx->object, instance);
    EXPECT_EQ(instance->GetRefCount(), 1);
    EXPECT_EQ(instance->effect, nullptr);

    // A null effect still gives a lump with an instance in it, and the out pointer may be null
    // too.
    std::unique_ptr<QV::Lump> none(QV::Lump::CreateVFXFromEffect("quiet", nullptr, nullptr));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->object->AsVFXInstance()->effect, nullptr);

    QV::VFXShrubbery* shrubbery = nullptr;
    std::unique_ptr<QV::Lump> bush(QV::Lump::CreateShrubbery("bush", &shrubbery));
    ASSERT_NE(bush, nullptr);
    EXPECT_EQ(bush->object, shrubbery);
    EXPECT_EQ(bush->object->AsVFXShrubbery(), shrubbery);
    EXPECT_EQ(shrubbery->GetRefCount(), 1);
}

TEST_F(LumpMethods, ReadTheLumpsPositionMatrixAndBody) {
    EXPECT_EQ(Eval("car:GetPos().y"), "5");
    // Lua counts the rows from 1, so [4] is m[3], the translation row, and its z is the 6 set by
    // the fixture.
    EXPECT_EQ(Eval("car:GetMatrix()[4].z"), "6") << Eval("car:GetMatrix()");
    EXPECT_EQ(Eval("type(car:GetDynamics())"), "userdata");
    QV::Lump bare("bare");
    Set("bare", &bare);
    EXPECT_EQ(Eval("type(bare:GetDynamics())"), "userdata") << "a value that holds no body";
}

TEST_F(LumpMethods, ForcesAndImpulsesAreQueuedOrAppliedAtTheirBoxes) {
    ASSERT_EQ(Run("car:AddForce(qvV3(1, 2, 3))"), "");
    ASSERT_EQ(Run("car:AddImpulse(qvV3(1, 2, 3))"), "");
    const qvMotionRequest* impulse = Requests();
    ASSERT_NE(impulse, nullptr);
    // The impulse was added last and so comes first, with the earlier force behind it.
    const qvMotionRequest* force = impulse->next;
    ASSERT_NE(force, nullptr);
    for (const qvMotionRequest* r : {impulse, force}) {
        EXPECT_EQ(r->kind, kQvMotionForce) << "both are a force for one step";
        EXPECT_EQ(r->subtree, 1);
        EXPECT_EQ(r->vector.z, 3.0f);
    }
    // The hierarchy has no model, so no bounds: no impulse is queued.
    qv_test::LogCapture log;
    ASSERT_EQ(Run("car:AddImpulseAt(qvV3(1, 0, 0), qvV3(0.5, 0.5, 0.5))"), "");
    EXPECT_EQ(Requests(), impulse);
    EXPECT_EQ(log.Count("qvLump:AddImpulseAt: 'car' has no bounds to place the point in"), 1);
    // At once, at the centre of the shape's box, force x step / mass.
    qvPhysicsWorld world{};
    world.stepSeconds = 0.04f;
    body->world = &world;
    const float step = world.stepSeconds;
    // The point is given as fractions of the box: 0.5 on each axis is its centre. The velocity
    // gained is 10 x 0.04 / 2 = 0.2. An offset in z would give this x force a turn about y, which
    // is why omega.y is checked.
    ASSERT_EQ(Run("car:AddForceAt(qvV3(10, 0, 0), qvV3(0.5, 0.5, 0.5))"), "");
    EXPECT_NEAR(body->velocity.x, 10.0f * step / 2.0f, 1e-6f);
    EXPECT_EQ(body->omega.y, 0.0f) << "through the centre: no turn";
    EXPECT_NE(body->flags & 0x8000u, 0u);
    // A body out of the world takes nothing, but the force at a point still marks it.
    body->flags &= ~0x8000u;
    lump->poolFlags |= kQvLumpOutOfWorld;
    const qvV3 before = body->velocity;
    // The unchanged list covers AddForce and the unchanged velocity covers AddForceAt. The flag
    // was cleared above, so finding it set again can only come from this script.
    ASSERT_EQ(Run("car:AddForce(qvV3(1, 0, 0))\ncar:AddForceAt(qvV3(10, 0, 0), qvV3(1, 1, 1))"), "");
    EXPECT_EQ(Requests(), impulse);
    EXPECT_EQ(body->velocity.x, before.x);
    EXPECT_NE(body->flags & 0x8000u, 0u);
    // The world is a local of this test, while the fixture destroys the body after the test
    // returns, so the pointer must not outlive it.
    body->world = nullptr;
}

TEST_F(LumpMethods, LimitSpeedCapsTheVelocityInItsDirection) {
    struct Case {
        qvV3 velocity;
        float mph;
        float expected;  // length afterwards
    };
    // The cap is mph x 0.447: 100 gives 44.7, so (30, 40, 0) of length 50 shrinks to (26.82,
    // 35.76, 0), while a length of 40 is under the cap and stays. The tolerance of 0.001 is tight
    // enough to tell 0.447 from 0.44704.
    const Case cases[] = {
        {{30, 40, 0}, 100, 44.7f},
        {{0, 40, 0}, 100, 40.0f},
        {{30, 40, 0}, -100, 50.0f},   // a negative speed caps nothing
        {{30, 40, 0}, NAN, 50.0f},
    };
    for (const Case& c : cases) {
        body->velocity = c.velocity;
        // Passed as a global because NaN has no literal in Lua.
        lua_pushnumber(L(), c.mph);
        lua_setglobal(L(), "mph");
        ASSERT_EQ(Run("car:LimitSpeedMPH(mph)"), "");
        const qvV3& v = body->velocity;
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), c.expected, 1e-3f) << c.mph;
        // The z part of the cross product is 0 for parallel vectors: 26.82 x 40 - 35.76 x 30 = 0.
        EXPECT_NEAR(v.x * c.velocity.y - v.y * c.velocity.x, 0.0f, 1e-3f) << "same direction";
    }
}

TEST_F(LumpMethods, DeterministicRandomDependsOnlyOnTheUserWordAndN) {
    // The 2 is pinned to the fixture's user word 12345; another word or a change to the generator
    // may move it.
    EXPECT_EQ(Eval("car:DeterministicRandom(10)"), "2");
    EXPECT_EQ(Eval("car:DeterministicRandom(10)"), "2") << "the seed is not stored back";
    EXPECT_EQ(Eval("car:DeterministicRandom(1)"), "0");
    const std::string zero = Eval("car:DeterministicRandom(0)");
    // Either answer is accepted for an empty range; what matters is that the call returns without
    // an error.
    EXPECT_TRUE(zero == "0" || zero == "-1") << zero;
    lump->userWord = 0;
    EXPECT_EQ(Eval("car:DeterministicRandom(10)"), "0");
}

TEST_F(LumpMethods, ActivateVfxInstanceFindsAnInstanceByName) {
    EXPECT_EQ(Eval("car:ActivateVfxInstance()"), "false");
    EXPECT_EQ(Eval("car:ActivateVfxInstance('nothing')"), "false");
    auto* instance = new QV::VFXInstance();
    auto* child = new QV::Lump("Exhaust");
    child->SetObject(instance);
    // The child lump keeps its own reference, so dropping the one from new leaves the instance
    // alive for the state check below.
    instance->Release();
    lump->AppendChild(child);
    // Without an effect nothing is queued; the answer says an instance is there.
    EXPECT_EQ(Eval("car:ActivateVfxInstance('exhaust')"), "true");
    EXPECT_EQ(instance->state.load(), QV::VFXInstance::kIdle);
}

TEST_F(LumpMethods, AValueWithoutALumpDoesNothing) {
    qv_test::LogCapture log;
    ASSERT_EQ(Run("empty = qvLump()"), "");
    // Without a lump the getters answer with neutral values, a zero position and an identity
    // matrix, and log a message instead of raising an error, so the script runs on.
    EXPECT_EQ(Eval("empty:GetPos().x"), "0");
    EXPECT_EQ(Eval("empty:GetMatrix()[1].x"), "1");
    EXPECT_EQ(Eval("empty:DeterministicRandom(10)"), "0");
    EXPECT_EQ(Eval("empty:ActivateVfxInstance('car')"), "false");
    ASSERT_EQ(Run("empty:AddForce(qvV3(1, 0, 0))\nempty:LimitSpeedMPH(3)"), "");
    EXPECT_EQ(log.Count("qvLump:GetPos called on a value that holds no lump"), 1);
    EXPECT_EQ(log.Count("qvLump:LimitSpeedMPH called on a value that holds no lump"), 1);
    // A wrong argument is the stack's error.
    EXPECT_NE(Run("car:AddForce(3)"), "");
}

}  // namespace lump_methods_test
