// The script methods of simple dynamic objects: what each reads and writes, the access mark it leaves,
// waking, refusals and the empty value.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "dynamics_TestSupport.h"
#include "engine/dynamics/simple/qv_DynSimpleObjectLua.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/scripting/stack/qv_LuaStack.h"

namespace {

using qv_dynamics_test::DynamicsTest;

// The Lua side of the fixture: a state with the engine's value classes.
struct DynLuaHarness : qv_luatest::LuaTest {
    // LuaTest is driven here as a member of another fixture, not through a TEST_F of its own, so
    // the empty body only serves to make the struct instantiable. The using declarations below
    // republish its helpers as public, which lets DynObjectLuaTest call them from outside.
    void TestBody() override {}
    using LuaTest::Eval;
    using LuaTest::L;
    using LuaTest::Run;
};

// Joins the physics fixture to a Lua state in which the global obj stands for object. Tests can
// therefore set a field in C++ and read it by script, or write by script and check the field.
class DynObjectLuaTest : public DynamicsTest {
protected:
    // The lump has to exist before the attach, and the attach comes before the push, so scripts
    // start with a body of mass 4 that GetMass can read back.
    void SetUp() override {
        DynamicsTest::SetUp();
        qv_DynSimpleObject_InstallLuaMethods();
        lua = std::make_unique<DynLuaHarness>();
        lump = ModelLump({{-1, -1, -1}, {1, 1, 1}});
        qv_DynSimpleObject_Attach(&object, 4.0f, lump, nullptr);
        QV::CLuaStack stack(lua->L());
        stack.push_qvDynObject(&object);
        lua_setglobal(lua->L(), "obj");
    }
    // The Lua state goes first, while the object its values refer to still exists. A test may
    // already have emptied held; resetting it again does nothing.
    void TearDown() override {
        lua.reset();
        held.reset();  // leaves the world and the lump before the fixture deletes the lumps
        DynamicsTest::TearDown();
    }
    std::string Eval(const std::string& expression) { return lua->Eval(expression); }
    std::string Run(const std::string& chunk) { return lua->Run(chunk); }
    // std::stof throws on text that does not start with a number, such as nil, so an unexpected
    // result fails the test instead of passing as zero.
    float Number(const std::string& expression) { return std::stof(Eval(expression)); }

    std::unique_ptr<DynLuaHarness> lua;
    QV::Lump* lump = nullptr;
    // Held by pointer so that a test can delete the object early. The reference below is bound
    // from it, so held must stay declared before object, and object must not be touched once held
    // is reset.
    std::unique_ptr<qvDynSimpleObject> held = std::make_unique<qvDynSimpleObject>();
    qvDynSimpleObject& object = *held;
};

// Compares component by component with a strict 1e-5 tolerance; a NaN in any component makes the
// result false.
bool LuaNear(const qvV3& a, const qvV3& b) {
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

// A quarter turn about y.
const qvM34 kLuaTurned{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {7, 8, 9}}};

TEST_F(DynObjectLuaTest, EachMethodLeavesExactlyItsAccessMark) {
    const struct {
        const char* call;
        std::uint32_t mark;
    } cases[] = {
        {"obj:GetMass()", kQvDynScriptReadMass},
        {"obj:GetPos()", kQvDynScriptReadPlacement},
        {"obj:GetDynamicsMatrix()", kQvDynScriptReadPlacement},
        {"obj:GetGlobalVelocity()", kQvDynScriptReadVelocity},
        {"obj:GetLocalVelocity()", kQvDynScriptReadVelocity},
        {"obj:GetAngularVelocity()", kQvDynScriptReadVelocity},
        {"obj:GetGlobalAngularVelocity()", kQvDynScriptReadVelocity},
        {"obj:GetSpeedXY()", kQvDynScriptReadVelocity},
        {"obj:GetSpeedMPH()", kQvDynScriptReadVelocity},
        {"obj:SetGlobalVelocity(qvV3())", kQvDynScriptWroteVelocity},
        {"obj:SetLocalVelocity(qvV3())", kQvDynScriptWroteVelocity},
        {"obj:SetAngularVelocity(qvV3())", kQvDynScriptWroteVelocity},
        {"obj:SetGlobalAngularVelocity(qvV3())", kQvDynScriptWroteVelocity},
        {"obj:SetLinearVelocityRecursive(qvV3(), 1, 1)", kQvDynScriptWroteVelocity},
        {"obj:AddLinearVelocityRecursive(qvV3(), 1, 1)", kQvDynScriptWroteVelocity},
        {"obj:AddAngularVelocityRecursive(qvV3(), 1, 1)", kQvDynScriptWroteVelocity},
        {"obj:OmegaRandomize(0)", kQvDynScriptWroteVelocity},
        {"obj:OmegaRandomizeRecursive(0)", kQvDynScriptWroteVelocity},
    };
    for (const auto& c : cases) {
        // Cleared for each call so the word shows that call alone. The comparison is on the whole
        // word, so a method that set a second bit would fail too. The writers get zero vectors or
        // a zero size, which shows that the mark does not depend on any motion being given.
        object.scriptAccess = 0;
        EXPECT_EQ(Run(c.call), "") << c.call;
        EXPECT_EQ(object.scriptAccess, c.mark) << c.call;
    }
}

TEST_F(DynObjectLuaTest, ReadersGiveSpeedsVelocitiesAndLiveReferences) {
    object.velocity = {0, 10, 0};
    EXPECT_EQ(Number("obj:GetSpeedXY()"), 0.0f) << "straight up is no ground speed";
    // Only x and z count: the root of 3*3 + 4*4 is 5, and the 10 along y drops out.
    object.velocity = {3, 10, 4};
    EXPECT_FLOAT_EQ(Number("obj:GetSpeedXY()"), 5.0f);
    // One metre per second is about 2.23694 miles per hour.
    object.velocity = {1, 0, 0};
    EXPECT_NEAR(Number("obj:GetSpeedMPH()"), 2.23694f, 1e-5f);
    EXPECT_EQ(Number("obj:GetMass()"), 4.0f);

    // Local and world forms through the rotation rows.
    object.worldMatrix = kLuaTurned;
    // World to local takes the dot product with each rotation row: (1, 0, 0) against (0, 0, -1),
    // (0, 1, 0) and (1, 0, 0) gives 0, 0, 1.
    object.velocity = {1, 0, 0};
    EXPECT_EQ(Eval("obj:GetLocalVelocity()"), "0.00000000,0.00000000,1.00000000");
    // omega is stored in the body's frame, so the world form is the sum of the rows weighted by
    // it: 2 times the third row is (2, 0, 0).
    object.omega = {0, 0, 2};
    EXPECT_EQ(Eval("obj:GetGlobalAngularVelocity()"), "2.00000000,0.00000000,0.00000000");

    // The position and matrix are references: writes through them move the stored placement; the
    // velocity is a copy.
    EXPECT_EQ(Run("local p = obj:GetPos(); p.x = 5; obj:GetDynamicsMatrix()[4].z = 6; obj:GetGlobalVelocity().x = 9"), "");
    // Lua counts the matrix rows from 1, so [4] in the script is row 3 here, the position. The 9
    // written to the velocity's x is lost with the copy, and the field keeps its 1.
    EXPECT_EQ(object.worldMatrix.m[3][0], 5.0f);
    EXPECT_EQ(object.worldMatrix.m[3][2], 6.0f);
    EXPECT_EQ(object.velocity.x, 1.0f);
}

TEST_F(DynObjectLuaTest, WritersConvertFramesAndWakeOnlyForMotion) {
    qv_DynSimpleObject_Activate(&object);
    qv_Physics_SetFrozen(lump, true);
    // An assert, because the wake checks below prove nothing unless the body really sleeps. The
    // zero write has to come before the nonzero one, which wakes it.
    ASSERT_TRUE(object.frozen);
    EXPECT_EQ(Run("obj:SetGlobalVelocity(qvV3(0, 0, 0))"), "");
    EXPECT_TRUE(object.frozen) << "a zero write leaves the body asleep";
    EXPECT_TRUE(LuaNear(object.velocity, {0, 0, 0}));
    EXPECT_EQ(Run("obj:SetGlobalVelocity(qvV3(1, 0, 0))"), "");
    EXPECT_FALSE(object.frozen);
    EXPECT_TRUE(LuaNear(object.velocity, {1, 0, 0}));

    object.worldMatrix = kLuaTurned;
    // Local to world sums the weighted rows: 1*(0, 0, -1) + 2*(0, 1, 0) + 3*(1, 0, 0) = (3, 2,
    // -1). Reading it back in local form must return the original 1, 2, 3.
    EXPECT_EQ(Run("obj:SetLocalVelocity(qvV3(1, 2, 3))"), "");
    EXPECT_TRUE(LuaNear(object.velocity, {3, 2, -1}));
    EXPECT_EQ(Eval("obj:GetLocalVelocity()"), "1.00000000,2.00000000,3.00000000");
    // The opposite conversion, since omega is kept in the body's frame: the dot products of (1, 0,
    // 0) with the rows give (0, 0, 1).
    EXPECT_EQ(Run("obj:SetGlobalAngularVelocity(qvV3(1, 0, 0))"), "");
    EXPECT_TRUE(LuaNear(object.omega, {0, 0, 1}));
    // This setter takes body-frame values, so the numbers arrive unchanged even though the matrix
    // is turned.
    EXPECT_EQ(Run("obj:SetAngularVelocity(qvV3(4, 5, 6))"), "");
    EXPECT_TRUE(LuaNear(object.omega, {4, 5, 6}));

    // With both scalars equal the outcome is exact: the vector times 2 replaces the velocity. The
    // Add form below then puts 3*(1, 0, 0) on top, giving (3, 2, 0).
    EXPECT_EQ(Run("obj:SetLinearVelocityRecursive(qvV3(0, 1, 0), 2, 2)"), "");
    EXPECT_TRUE(LuaNear(object.velocity, {0, 2, 0}));
    EXPECT_EQ(Run("obj:AddLinearVelocityRecursive(qvV3(1, 0, 0), 3, 3)"), "");
    EXPECT_TRUE(LuaNear(object.velocity, {3, 2, 0}));
    // Cleared so that the length measured below comes from the randomiser alone. The direction is
    // not predictable, so only the length is checked.
    object.omega = {0, 0, 0};
    EXPECT_EQ(Run("obj:OmegaRandomize(2)"), "");
    EXPECT_NEAR(std::sqrt(object.omega.x * object.omega.x + object.omega.y * object.omega.y + object.omega.z * object.omega.z),
                2.0f, 1e-4f);
}

TEST_F(DynObjectLuaTest, LockedBodiesAndBodiesOutOfTheWorldRefuseWhatTheyMust) {
    const char* setters[] = {"obj:SetGlobalVelocity(qvV3(1, 1, 1))", "obj:SetLocalVelocity(qvV3(1, 1, 1))",
                             "obj:SetAngularVelocity(qvV3(1, 1, 1))", "obj:SetGlobalAngularVelocity(qvV3(1, 1, 1))"};
    // Both locks together make the four setters refuse. The refusal is silent: no Lua error, no
    // change and no access mark.
    object.stateFlags |= kQvStateLockRotation | kQvStateLockTranslation;
    for (const char* call : setters) {
        object.scriptAccess = 0;
        EXPECT_EQ(Run(call), "") << call;
        EXPECT_TRUE(LuaNear(object.velocity, {0, 0, 0}) && LuaNear(object.omega, {0, 0, 0})) << call;
        EXPECT_EQ(object.scriptAccess, 0u) << call;
    }
    // One lock alone does not refuse.
    object.stateFlags &= ~kQvStateLockRotation;
    EXPECT_EQ(Run("obj:SetAngularVelocity(qvV3(1, 1, 1))"), "");
    EXPECT_TRUE(LuaNear(object.omega, {1, 1, 1}));
    // Lifted so that the missing world is the only reason left for a refusal below.
    object.stateFlags &= ~kQvStateLockTranslation;

    // Out of the world: the world-frame velocity and the plain randomiser refuse, the rest still write.
    qvPhysicsWorld* inWorld = object.world;
    object.world = nullptr;
    // The previous step left omega at (1, 1, 1); it is zeroed so that an unchanged value can be
    // told from a written one.
    object.omega = {0, 0, 0};
    EXPECT_EQ(Run("obj:SetGlobalVelocity(qvV3(1, 0, 0)); obj:OmegaRandomize(1)"), "");
    EXPECT_TRUE(LuaNear(object.velocity, {0, 0, 0}));
    EXPECT_TRUE(LuaNear(object.omega, {0, 0, 0}));
    EXPECT_EQ(Run("obj:SetLocalVelocity(qvV3(0, 0, 1)); obj:OmegaRandomizeRecursive(1)"), "");
    EXPECT_FALSE(LuaNear(object.velocity, {0, 0, 0}));
    EXPECT_FALSE(LuaNear(object.omega, {0, 0, 0}));
    // Put back before the teardown, where the object still has to leave its world.
    object.world = inWorld;
}

TEST_F(DynObjectLuaTest, AnEmptyValueReadsEmptyAndWritesNothingWhileBadArgumentsRaise) {
    // Called without arguments, qvDynObject gives a value that holds no object. Readers that
    // return numbers or copies answer zero, while those that return references answer nil.
    EXPECT_EQ(Eval("qvDynObject():GetMass()"), "0");
    EXPECT_EQ(Eval("qvDynObject():GetPos()"), "nil");
    EXPECT_EQ(Eval("qvDynObject():GetDynamicsMatrix()"), "nil");
    EXPECT_EQ(Eval("qvDynObject():GetGlobalVelocity()"), "0.00000000,0.00000000,0.00000000");
    EXPECT_EQ(Eval("qvDynObject():GetSpeedMPH()"), "0");
    EXPECT_EQ(Run("local e = qvDynObject(); e:SetGlobalVelocity(qvV3(1, 2, 3)); e:OmegaRandomize(3); "
                  "e:AddLinearVelocityRecursive(qvV3(1, 1, 1), 1, 2)"),
              "");

    // An argument of the wrong type raises an error naming the expected type, unlike an empty
    // value, which is accepted quietly.
    const std::string mismatch = Run("obj:SetGlobalVelocity('fast')");
    EXPECT_NE(mismatch.find("[expected qvV3]"), std::string::npos) << mismatch;
    EXPECT_NE(Run("obj:AddLinearVelocityRecursive(qvV3(1, 0, 0), 1)").find("[expected qvScalar]"), std::string::npos);
    EXPECT_NE(Run("obj:SetGlobalVelocity(5)").find("[expected qvScalar]"), std::string::npos) << "numbers are x, y, z";
    // None of the failed calls wrote anything, not even the Add call whose vector and first scalar
    // were valid.
    EXPECT_TRUE(LuaNear(object.velocity, {0, 0, 0}));
}

// A script may keep the object's value and the position and matrix it handed out past the object's life:
// once the object is deleted the value holds no object (its readers give their empty values) and every
// reference made through it is an invalid reference, never a read of freed memory.
TEST_F(DynObjectLuaTest, ValuesKeptPastTheObjectStopWithIt) {
    object.worldMatrix = kLuaTurned;
    {
        QV::CLuaStack stack(lua->L());
        stack.push_qvDynObject(&object);
        lua_setglobal(lua->L(), "again");
    }
    // rawequal bypasses any __eq metamethod, so this proves that both pushes gave the very same
    // Lua value, not merely an equal one.
    EXPECT_EQ(Eval("rawequal(obj, again)"), "true") << "one value per object";
    ASSERT_EQ(Run("pos = obj:GetPos(); matrix = obj:GetDynamicsMatrix(); row = matrix[1]; pos.y = 3"), "");
    EXPECT_EQ(object.worldMatrix.m[3][1], 3.0f) << "the references still write through";

    // From here on object dangles, so the remaining checks go through Lua only. The globals set
    // above outlive their chunk, which is what keeps the stale references reachable.
    held.reset();
    const std::string invalid = "Invalid object reference passed to C++";
    for (const char* use : {"local x = pos.x", "pos.z = 1", "local r = matrix[4]", "local x = row.x", "row.y = 2",
                            "local t = tostring(pos)"}) {
        const std::string error = Run(use);
        EXPECT_NE(error.find(invalid), std::string::npos) << use << ": " << error;
    }
    EXPECT_EQ(Eval("obj:GetPos()"), "nil");
    EXPECT_EQ(Eval("obj:GetMass()"), "0");
    EXPECT_EQ(Eval("obj:GetGlobalVelocity()"), "0.00000000,0.00000000,0.00000000");
    EXPECT_EQ(Run("obj:SetGlobalVelocity(qvV3(1, 0, 0))"), "");
    EXPECT_EQ(Eval("qvDynObject():GetIsCollidingWith(obj)"), "false");
}

TEST_F(DynObjectLuaTest, CollidingWithIsALookAlongTheMarkedContactRing) {
    // A ring object -> a -> b -> object; b belongs to the other value's lump.
    QV::Lump* other_lump = ModelLump({{-1, -1, -1}, {1, 1, 1}});
    auto a = std::make_unique<qvDynSimpleObject>();
    auto b = std::make_unique<qvDynSimpleObject>();
    auto other = std::make_unique<qvDynSimpleObject>();
    auto stranger = std::make_unique<qvDynSimpleObject>();
    a->lump = ModelLump({{-1, -1, -1}, {1, 1, 1}});
    // b and other share a lump but are different objects, and other is never linked into the ring.
    // A true result can therefore only come from comparing lumps.
    b->lump = other_lump;
    other->lump = other_lump;
    stranger->lump = ModelLump({{-1, -1, -1}, {1, 1, 1}});
    qvPhysicsObject* const saved_next = object.islandNext;
    const std::uint32_t saved_mark = object.islandNumber;
    object.islandNext = a.get();
    a->islandNext = b.get();
    b->islandNext = &object;
    {
        QV::CLuaStack stack(lua->L());
        stack.push_qvDynObject(other.get());
        lua_setglobal(lua->L(), "other");
        stack.push_qvDynObject(stranger.get());
        lua_setglobal(lua->L(), "stranger");
    }

    object.islandNumber = 0;
    // The ring is already complete and holds a match, so the zero mark alone accounts for the
    // false.
    EXPECT_EQ(Eval("obj:GetIsCollidingWith(other)"), "false") << "no contact mark";
    object.islandNumber = 5;
    object.scriptAccess = 0;
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"obj:GetIsCollidingWith(other)", "true"},
        {"obj:GetIsCollidingWith(stranger)", "false"},
        {"obj:GetIsCollidingWith(obj)", "false"},  // the ring's other members only
        {"obj:GetIsCollidingWith()", "false"},
        {"obj:GetIsCollidingWith(nil)", "false"},
        {"obj:GetIsCollidingWith(qvDynObject())", "false"},
        {"qvDynObject():GetIsCollidingWith(other)", "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.call), c.result) << c.call;
    EXPECT_EQ(object.scriptAccess, 0u) << "the test leaves no access mark";
    // A missing argument or nil merely gives false, but a value of another type raises.
    EXPECT_NE(Run("obj:GetIsCollidingWith(qvV3())").find("[expected qvDynSimpleObject *]"), std::string::npos);

    // A ring that never comes back is followed for a bounded number of links.
    b->islandNext = a.get();
    // The links now run object, a, b, a, b and never return to object. stranger matches neither
    // lump, so the walk cannot end early on a hit and must stop at its limit.
    EXPECT_EQ(Eval("obj:GetIsCollidingWith(stranger)"), "false");

    // a and b are destroyed when this test returns, while object lives on until the teardown, so
    // its link must no longer point at them.
    object.islandNext = saved_next;
    object.islandNumber = saved_mark;
}

}  // namespace
