// The ped's script object: the methods scripts call on one ped, their argument rules and the object's life.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/solver/qv_BodyContactList.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_Time.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedManager.h"
#include "game/rules/properties/RecordedProperties.h"
#include "tests/game/peds/ped_world.h"

namespace ped_script_interface_test {

using ped_world::At;

// The script state the ped's class is registered in, and the ped as the global "ped".
class PedScripts : public ped_world::PedWorld {
protected:
    void SetUp() override {
        PedWorld::SetUp();
        QV::CStack stack(lua);
        CPed::RegisterClass(stack.getState());
    }
    void TearDown() override {
        for (const std::unique_ptr<qvDynSimpleObject>& body : bodies) {
            if (body->lump) body->lump->physicsObject = nullptr;
        }
        bodies.clear();
        qv_DynBreak_SetRandomSource(nullptr);
        PedWorld::TearDown();
    }
    // Gives the ped's body lump a dynamic object of its own (outside any world), brought to life as the
    // pool would.
    qvDynSimpleObject* GiveBody(CPed* ped) {
        bodies.push_back(std::make_unique<qvDynSimpleObject>());
        qvDynSimpleObject* body = bodies.back().get();
        body->lump = ped->GetLump();
        ped->GetLump()->physicsObject = body;
        body->worldMatrix = ped->GetLump()->localMatrix;
        ped->GetDynamics()->OnObjectCreated(ped->GetLump());
        return body;
    }
    std::vector<std::unique_ptr<qvDynSimpleObject>> bodies;  // unlinked before the peds go
    CPed* Create(const qvV3& at) {
        return manager->CreatePed("walker", At(at.x, at.y, at.z), manager->GetPedRoot(), map.get(), nullptr,
                                  &manager->GetCounter(), 0, nullptr);
    }
    void Publish(const char* name, CPed* ped) {
        QV::CStack stack(lua);
        CPed::PushOrNil(stack, ped);
        stack.setGlobalFromTop(name);
    }
    // Runs the text; the error it raised, or "" when it ran.
    std::string Run(const std::string& text) {
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        const int top = lua_gettop(L);
        std::string error;
        if (luaL_dostring(L, text.c_str()) != 0) error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_settop(L, top);
        return error;
    }
    // The expression's value as text.
    std::string Eval(const std::string& expression) {
        EXPECT_EQ(Run("__result = tostring(" + expression + ")"), "") << expression;
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        lua_getglobal(L, "__result");
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return text;
    }

    QV::CLua lua;
};

TEST_F(PedScripts, DeterministicRandomDrawsFromTheRacesGeneratorAndZeroDrawsNothing) {
    CPed* ped = Create({5, 0, 5});
    ASSERT_NE(ped, nullptr);
    Publish("ped", ped);
    std::uint32_t seed = 12345;
    qv_DynBreak_SetRandomSource(&seed);
    // The same generator worked by hand.
    auto draw = [](std::uint32_t& s, int lo, int hi) {
        s = s * 214013u + 2531011u;
        return lo + (hi - lo + 1) * static_cast<int>((s >> 16) & 0x7FFF) / 32768;
    };
    std::uint32_t expected = seed;
    EXPECT_EQ(Eval("ped:DeterministicRandom(-3)"), std::to_string(draw(expected, -3, 0)));
    EXPECT_EQ(seed, expected);
    EXPECT_EQ(Eval("ped:DeterministicRandom(0)"), "0");
    EXPECT_EQ(seed, expected) << "no step for 0";
    EXPECT_EQ(Eval("ped:DeterministicRandom(10)"), std::to_string(draw(expected, 0, 10)));
    for (int i = 0; i < 50; ++i) {
        const int value = std::stoi(Eval("ped:DeterministicRandom(-3)"));
        EXPECT_GE(value, -3);
        EXPECT_LE(value, 0);
    }
}

TEST_F(PedScripts, KillAnnihilateAndTheBodyLumpFollowTheirArgumentRules) {
    CPed* ped = Create({5, 0, 5});
    ASSERT_NE(ped, nullptr);
    Publish("ped", ped);
    EXPECT_EQ(Run("assert(ped:GetLump() ~= nil)"), "");
    EXPECT_EQ(Eval("ped:get_matrix().R4.x"), "5");
    EXPECT_EQ(Eval("ped:AnyLimbs('left_leg', 'wing')"), "false") << "a body without a body form has no limbs";

    // "Annihilate" wants exactly three arguments; with two it does nothing and leaves no result.
    EXPECT_EQ(Run("assert(select('#', ped:Annihilate('Struggle', 1)) == 0)"), "");
    EXPECT_LT(ped->GetDeathTimerDue(), 0);
    EXPECT_EQ(Run("ped:Annihilate('Struggle', 1, nil)"), "");
    EXPECT_GE(ped->GetDeathTimerDue(), 0) << "a death on its way";

    EXPECT_TRUE(ped->IsAlive());
    EXPECT_EQ(Run("ped:kill()"), "");
    EXPECT_FALSE(ped->IsAlive()) << "killed though a bare body cannot go rag-doll";
    EXPECT_EQ(Run("ped:kill()"), "") << "a dead ped: nothing";

    EXPECT_NE(Run("ped:Scream()").find("parameter mismatch"), std::string::npos) << "a voice name is wanted";
    EXPECT_NE(Run("ped:SetBloodLossPercentage('much', true)").find("parameter mismatch"), std::string::npos);
}

TEST_F(PedScripts, AScriptKeepingAGonePedsObjectGetsAnErrorAndADotCallIsNamed) {
    CPed* ped = Create({5, 0, 5});
    ASSERT_NE(ped, nullptr);
    Publish("ped", ped);
    EXPECT_NE(Run("ped.GetLump()").find("did you type '.' instead of ':'"), std::string::npos);
    EXPECT_EQ(Run("other = ped"), "");
    manager->RemoveAllPeds();
    const std::string error = Run("ped:GetLump()");
    EXPECT_NE(error.find("null object"), std::string::npos) << error;
    EXPECT_NE(Run("other:kill()").find("null object"), std::string::npos);
}

// A rules variable holding a ped's object keeps the ped (type 52) and reads back its object while it lives.
TEST_F(PedScripts, ARulesVariableNamesAPedUntilItGoesAndANumberIsNoPed) {
    CPed* ped = Create({5, 0, 5});
    ASSERT_NE(ped, nullptr);
    Publish("ped", ped);
    RecordedPropertySet set(-1, nullptr);
    const auto assign = [&](const char* script) {
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        ASSERT_EQ(luaL_loadstring(L, script), 0);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
        RecordedProperties_SetFromLua(set, stack, "the_ped", lua_gettop(L));
        lua_settop(L, 0);
    };
    const auto read = [&] {
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        lua_pushstring(L, "the_ped");
        RecordedProperties_PushToLua(set, stack, lua_gettop(L));
        lua_setglobal(L, "got");
        lua_settop(L, 0);
    };
    assign("return ped");
    const RecordedPropertyEntry* entry = set.Find(RecordedProperties_Key("the_ped"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->type, kRecordedPropertyPed);
    EXPECT_EQ(entry->ped, ped);
    read();
    EXPECT_EQ(Eval("got == ped"), "true") << "the same object";

    assign("return 3");
    EXPECT_NE(set.Find(RecordedProperties_Key("the_ped"))->type, kRecordedPropertyPed) << "a number is no ped";
    assign("return ped");
    manager->RemoveAllPeds();
    read();
    EXPECT_EQ(Eval("got"), "nil") << "a ped that has gone reads as nil";
}

// "IsTouching": the other ped's body lists this ped's body among what it touched in its latest step; a ped
// without a body touches nothing, and a touch the step before last is over.
TEST_F(PedScripts, APedTouchesAnotherWhoseBodyMetItInTheLatestStep) {
    CPed* a = Create({5, 0, 5});
    CPed* b = Create({6, 0, 5});
    CPed* c = Create({9, 0, 5});
    CPed* bare = Create({12, 0, 5});
    ASSERT_TRUE(a && b && c && bare);
    qvDynSimpleObject* bodyA = GiveBody(a);
    qvDynSimpleObject* bodyB = GiveBody(b);
    GiveBody(c);
    Publish("a", a);
    Publish("b", b);
    Publish("c", c);
    Publish("bare", bare);
    EXPECT_EQ(Eval("a:IsTouching(b)"), "false") << "nothing met yet";
    // The island solve's note of a contact row between the two bodies.
    qv_Physics_NoteBodyContact(bodyA, {0.3f, 0.5f, 0.0f}, bodyB, {-0.3f, 0.5f, 0.0f});
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {{"a:IsTouching(b)", "true"},     {"b:IsTouching(a)", "true"},
                          {"a:IsTouching(c)", "false"},    {"c:IsTouching(a)", "false"},
                          {"bare:IsTouching(a)", "false"}, {"a:IsTouching(bare)", "false"}};
    for (const Case& k : cases) EXPECT_EQ(Eval(k.expression), k.expected) << k.expression;
    qv_Physics_AdvanceContactListTick();
    EXPECT_EQ(Eval("a:IsTouching(b)"), "true") << "read the tick after the step";
    qv_Physics_AdvanceContactListTick();
    EXPECT_EQ(Eval("a:IsTouching(b)"), "false") << "a step went by without the touch";
}

}  // namespace ped_script_interface_test
