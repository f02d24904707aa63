// The script methods all part kinds share, through a part class of the test's own whose method table
// names them: transition arguments, the blend mode error, the arguments that are ignored, tints, part
// look-ups and the listing.
#include <gtest/gtest.h>

#include <string>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/ui/parts/qv_ZorvMIPBase.h"
#include "engine/ui/qv_Zorv.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"
#include "tests/engine/scripting/lua_test_support.h"

namespace {

// Script class and menu part in one object: a call from Lua finds its row in kLuaMethods, goes
// through CallShared to the shared function and changes the same part whose getters the C++
// expectations read. A script call can therefore be checked from either side.
class ScriptPart : public QV::CLuaClass<ScriptPart>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "TestScriptPart";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<ScriptPart> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS
    void PushToLua(IStack& stack) override { PushOrNil(stack, this); }
};

// The row with the null name ends the table, so new rows go above it.
const QV::LuaClassMethod<ScriptPart> ScriptPart::kLuaMethods[] = {
    {"get_part_id", &ScriptPart::CallShared<qv_ZorvPart_GetPartId>},
    {"set_position", &ScriptPart::CallShared<qv_ZorvPart_SetPosition>},
    {"get_position", &ScriptPart::CallShared<qv_ZorvPart_GetPosition>},
    {"set_velocity", &ScriptPart::CallShared<qv_ZorvPart_SetVelocity>},
    {"get_velocity", &ScriptPart::CallShared<qv_ZorvPart_GetVelocity>},
    {"is_moving", &ScriptPart::CallShared<qv_ZorvPart_IsMoving>},
    {"set_size", &ScriptPart::CallShared<qv_ZorvPart_SetSize>},
    {"get_size", &ScriptPart::CallShared<qv_ZorvPart_GetSize>},
    {"set_scale", &ScriptPart::CallShared<qv_ZorvPart_SetScale>},
    {"lock_size", &ScriptPart::CallShared<qv_ZorvPart_LockSize>},
    {"set_tint", &ScriptPart::CallShared<qv_ZorvPart_SetTint>},
    {"get_colour", &ScriptPart::CallShared<qv_ZorvPart_GetColour>},
    {"set_blend_mode", &ScriptPart::CallShared<qv_ZorvPart_SetBlendMode>},
    {"get_blend_mode", &ScriptPart::CallShared<qv_ZorvPart_GetBlendMode>},
    {"set_pixel_shader", &ScriptPart::CallShared<qv_ZorvPart_SetPixelShader>},
    {"set_anchor", &ScriptPart::CallShared<qv_ZorvPart_SetAnchor>},
    {"set_anchor_part", &ScriptPart::CallShared<qv_ZorvPart_SetAnchorPart>},
    {"get_part_by_index", &ScriptPart::CallShared<qv_ZorvPart_GetPartByIndex>},
    {"get_part_by_id", &ScriptPart::CallShared<qv_ZorvPart_GetPartById>},
    {"set_rotation", &ScriptPart::CallShared<qv_ZorvPart_SetRotation>},
    {"get_rotation", &ScriptPart::CallShared<qv_ZorvPart_GetRotation>},
    {"dump", &ScriptPart::CallShared<qv_ZorvPart_Dump>},
    {nullptr, nullptr},
};

class PartScript : public qv_luatest::LuaTest {
protected:
    // Both classes are registered before anything is pushed or called, the plain one because
    // look-ups hand the child to scripts. The child is made with new and passed to the part;
    // afterwards the fixture keeps its id, not a pointer.
    PartScript() {
        ScriptPart::RegisterClass(L());
        CZorvMIPBase::Register(L());
        ScriptPart::Push(L(), &part);
        lua_setglobal(L(), "part");
        auto* child = new CZorvMIPBase;
        childId = child->GetPartId();
        part.AddSubPart(child);
    }
    ScriptPart part;
    std::uint32_t childId = 0;
};

TEST_F(PartScript, TransitionArgumentsAreSecondsThenAType) {
    // Seconds become whole milliseconds by cutting, not rounding: 1.9999 gives 1999 and 0.0005
    // gives 0. A negative time counts as 0. The type is 1 as soon as a time is given, even one
    // that comes to 0 ms, and 0 when there are no arguments.
    struct Case {
        const char* arguments;
        std::uint32_t durationMs, transition;
    };
    const Case cases[] = {
        {"", 0, 0}, {"0.5", 500, 1}, {"0.5, 3", 500, 3}, {"0.0005", 0, 1}, {"-1", 0, 1}, {"1.9999", 1999, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // No row expects 99, so the reader must write both outputs even when the script passes
        // nothing.
        std::uint32_t duration = 99;
        std::uint32_t transition = 99;
        ASSERT_EQ(CallProbe(c.arguments,
                            [&](QV::CLuaStack& stack) {
                                ReadTransitionArgs(stack, &duration, &transition);
                                return 0;
                            }),
                  "");
        EXPECT_EQ(duration, c.durationMs);
        EXPECT_EQ(transition, c.transition);
    }

    ASSERT_EQ(Run("part:set_position(10, 20, 0.5, 3)"), "");
    EXPECT_TRUE(part.IsAnimating(part.XField()));
    // x goes from 0 to 10 in 500 ms. An even rate would be 0.02 per millisecond; the record of
    // type 3 holds the full 10 instead.
    EXPECT_EQ(part.GetRate(part.XField()), 10.0f) << "an eased record keeps its whole change";
    // Without a time the call also ends the transition still running on x, and the new position
    // holds at once.
    ASSERT_EQ(Run("part:set_position(10, 20)"), "");
    EXPECT_FALSE(part.IsAnimating(part.XField()));
    EXPECT_EQ(Eval("select(2, part:get_position())"), "20");
}

TEST_F(PartScript, VelocityIsPerSecondAndReadBackSo) {
    ASSERT_EQ(Run("part:set_velocity(100, -20)"), "");
    EXPECT_EQ(Eval("part:is_moving()"), "true");
    EXPECT_EQ(Eval("select(1, part:get_velocity())"), "100");
    // The value read back may miss -20 by a rounding error, so it is rounded to the nearest whole
    // number: floor(-20.001 + 0.5) is -20, and so is floor(-19.999 + 0.5).
    EXPECT_EQ(Eval("math.floor(select(2, part:get_velocity()) + 0.5)"), "-20");
    ASSERT_EQ(Run("part:set_scale({2, 3}, 0.5)"), "");
    EXPECT_TRUE(part.IsAnimating(part.ScaleYField()));
    // The first set_scale ends the half-second transition at scale 1. After the lock neither the
    // scale of 2 nor the size of 5 is taken, and neither raises an error. The width stays at 10,
    // which no call in this test has set.
    ASSERT_EQ(Run("part:set_scale({1, 1}); part:lock_size(true); part:set_scale({2, 2}); part:set_size(5, 5)"), "");
    EXPECT_EQ(part.GetScaleX(), 1.0f);
    EXPECT_EQ(Eval("select(1, part:get_size())"), "10");
}

TEST_F(PartScript, BadArgumentsAreIgnoredOrRaiseTheBlendModeError) {
    // A valid mode goes in first, so that the refused 5 can be seen to leave it alone.
    ASSERT_EQ(Run("part:set_blend_mode(1)"), "");
    const std::string error = Run("part:set_blend_mode(5)");
    EXPECT_NE(error.find("Invalid blend mode"), std::string::npos) << error;
    EXPECT_EQ(part.GetBlendMode(), 1);

    ASSERT_EQ(Run("part:set_pixel_shader('bloom')"), "");
    EXPECT_EQ(part.GetPixelShader(), 0);
    ASSERT_EQ(Run("part:set_pixel_shader(23)"), "");
    EXPECT_EQ(part.GetPixelShader(), 23);

    // 13 is taken and 0 is ignored without an error, so the anchor stays at 13.
    ASSERT_EQ(Run("part:set_anchor(13); part:set_anchor(0)"), "");
    EXPECT_EQ(part.GetAnchor(), 13u);

    // Scripts count sub-parts from 1 and GetSubPart from 0, so both expressions name the fixture's
    // child. A wrong argument must not clear the anchor part, and that includes nil.
    ASSERT_EQ(Run("part:set_anchor_part(part:get_part_by_index(1))"), "");
    CZorvMenuItemPart* child = part.GetSubPart(0);
    EXPECT_EQ(part.GetAnchorPart(), child);
    for (const char* other : {"nil", "7", "{}", "'child'"}) {
        ASSERT_EQ(Run(std::string("part:set_anchor_part(") + other + ")"), "") << other;
        EXPECT_EQ(part.GetAnchorPart(), child) << other;
    }
}

TEST_F(PartScript, TintsPartLookUpsAndRotationFromScripts) {
    ASSERT_EQ(Run("part:set_tint(4, 1, 0.5, 0)"), "");
    // Fractions come back as bytes, cut and not rounded: 0.5 x 255 = 127.5 gives 127.
    EXPECT_EQ(Eval("table.concat({part:get_colour()}, ',')"), "255,127,0");
    // A call with too few colour values passes without an error and leaves the tint as it was.
    ASSERT_EQ(Run("part:set_tint(3, 0)"), "");
    EXPECT_EQ(Eval("table.concat({part:get_colour()}, ',')"), "255,127,0");

    // With one child, index 1 is the whole valid range; 0 and 2 lie just outside it and give nil.
    EXPECT_EQ(Eval("part:get_part_by_index(0)"), "nil");
    EXPECT_EQ(Eval("part:get_part_by_index(2)"), "nil");
    EXPECT_EQ(Eval("part:get_part_by_index(1).___typename"), "QV_LuaMIPBase");
    EXPECT_EQ(Eval("part:get_part_by_id(" + std::to_string(childId) + ") == part:get_part_by_index(1)"), "true");
    EXPECT_EQ(Eval("part:get_part_by_id(1)"), "nil");
    // The search by id includes the part it is called on, unlike the look-up by index.
    EXPECT_EQ(Eval("part:get_part_by_id(" + std::to_string(part.GetPartId()) + ") == part"), "true");

    ASSERT_EQ(Run("part:set_rotation(10); part:set_rotation(350)"), "");
    // Turning from 10 to 350 takes the short way, 20 degrees back rather than 340 forward, so the
    // stored angle is 350 - 360 = -10.
    EXPECT_EQ(Eval("part:get_rotation()"), "-10");
}

TEST_F(PartScript, DumpPrintsThroughTheScriptsPrint) {
    ASSERT_EQ(Run("part:dump()"), "");
    const std::string printed = qv_luatest::Printed();
    // rfind with position 0 can match at the start alone, so this checks that the listing begins
    // with the part itself. The child's row is looked for anywhere after that.
    EXPECT_EQ(printed.rfind("PART\nPart ROOT\t\nBlendmode :\tQV_BLEND_MODE_NONE\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("IDX:\t1\tPart Base\t\t x:0.00"), std::string::npos) << printed;
}

TEST(PartClass, TheMenuSystemRegistersThePlainPartInItsSlot) {
    // The slot number is fixed here, so moving entries in kScriptClasses breaks this test.
    EXPECT_STREQ(CZorv::kScriptClasses[8].luaName, CZorvMIPBase::kLuaClassName);
    EXPECT_NE(CZorv::kScriptClasses[8].registerClass, nullptr);
    EXPECT_EQ(CZorvMIPBase::kLuaMethods[0].name, nullptr) << "no methods of its own";
    CZorv zorv;
    CZorvMIPBase part;
    QV::CLua* menus = zorv.GetMenuScriptContext();
    // The lock is held for as long as the test uses the menus' Lua state. It is declared after
    // zorv and so is released before zorv is destroyed.
    std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
    lua_State* L = menus->GetLuaState();
    CZorvMIPBase::Push(L, &part);
    lua_setglobal(L, "root_part");
    EXPECT_EQ(qv_luatest::EvalIn(L, "root_part.___typename"), "QV_LuaMIPBase");
}

}  // namespace
