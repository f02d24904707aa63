// Script handles on accessory placements and their collections: reading a table into a handle (a reused
// placement is reset, a new one made), whole collections read from tables (by name and by position), the
// lookups, the metatable names, and the pointer collection that takes only handles.
#include "game/levels/lua/CLuaAccessory.h"
#include "game/levels/lua/CAccessoryPicker.h"

#include <gtest/gtest.h>

#include <string>

#include <lua.hpp>

#include "engine/scripting/lua_test_support.h"

namespace {

class LuaAccessories : public qv_luatest::LuaTest {
protected:
    LuaAccessories() {
        LuaAccessory_Register(L());
        LuaAccessoryCollection::LuaRegister(L());
        LuaAccessoryPointerCollection::LuaRegister(L());
    }
    template <class T>
    void Expose(const char* name, QV::CLuaCollection<T>& c) {
        QV::qv_Lua_PushCollection(state, &c);
        lua_setglobal(L(), name);
    }
    template <class T>
    std::string Take(QV::CLuaCollection<T>& c, const std::string& expression) {
        return CallProbe(expression, [&](QV::CLuaStack& stack) {
            stack.get_CLuaCollection(c);
            stack.clear();
            return 0;
        });
    }
};

TEST_F(LuaAccessories, AReusedPlacementIsResetAndANewHandleGetsItsOwn) {
    CLuaAccessory handle;
    handle.placement = std::make_shared<CAccessoryPlacement>();
    handle.placement->Layer = "Level";
    handle.placement->Name = "old";
    handle.placement->Colour = 0xFF123456u;
    handle.placement->RaceIndex = 4;
    handle.placement->Placement.m[3][1] = 7.0f;
    const CAccessoryPlacement* kept = handle.placement.get();
    EXPECT_EQ(CallProbe("{ name = 'sign', type = 'SIGN_A' }", [&](QV::CLuaStack& stack) {
                  LuaAccessory_Read(stack, handle);
                  return 0;
              }),
              "");
    EXPECT_EQ(handle.placement.get(), kept);
    EXPECT_EQ(kept->Layer, "");
    EXPECT_EQ(kept->Name, "");
    EXPECT_EQ(kept->Colour, kQvLuaAccessoryResetColour);
    EXPECT_EQ(kept->Placement.m[3][1], 0.0f);
    EXPECT_EQ(kept->RaceIndex, 4) << "the race index stays";

    CLuaAccessory fresh;
    EXPECT_EQ(CallProbe("{}", [&](QV::CLuaStack& stack) {
                  LuaAccessory_Read(stack, fresh);
                  return 0;
              }),
              "");
    ASSERT_NE(fresh.placement, nullptr);
    EXPECT_EQ(fresh.placement->Colour, 0xFFFFFFFFu) << "a new placement has the defaults";
    EXPECT_EQ(fresh.placement->RaceIndex, -1);

    CLuaAccessory untouched;
    EXPECT_EQ(CallProbe("5", [&](QV::CLuaStack& stack) {
                  LuaAccessory_Read(stack, untouched);
                  return 0;
              }),
              "");
    EXPECT_EQ(untouched.placement, nullptr) << "a value that is no table changes nothing";
}

TEST_F(LuaAccessories, KeyedEntriesAreReachableByNameAndPositionNumberKeysOnlyByPosition) {
    LuaAccessoryCollection c;
    ASSERT_EQ(Take(c, "{ gate = {}, sign = {}, {} }"), "");
    ASSERT_EQ(c.count(), 3u);
    for (const CLuaAccessory& item : c) EXPECT_NE(item.placement, nullptr) << "each read gives a placement";
    EXPECT_GE(c.IndexOf("gate"), 0);
    EXPECT_GE(c.IndexOf("sign"), 0);
    Expose("c", c);
    const std::pair<std::string, std::string> cases[] = {
        {"type(c[1])", "userdata"}, {"type(c[3])", "userdata"}, {"type(c.gate)", "userdata"},
        {"c[0]", "nil"},            {"c[4]", "nil"},            {"c.unknown", "nil"},
    };
    for (const auto& [expression, value] : cases) EXPECT_EQ(Eval(expression), value) << expression;
    // The metatable name: the prefix and the class number in hexadecimal.
    const std::string name = LuaAccessoryCollection::TypeName();
    EXPECT_EQ(name.rfind("CluaCollection_", 0), 0u) << name;
    EXPECT_NE(name, LuaAccessoryPointerCollection::TypeName());
}

TEST_F(LuaAccessories, APointerCollectionTakesOnlyHandles) {
    LuaAccessoryPointerCollection pointers;
    pointers.Append(nullptr);
    pointers.Append(nullptr);
    Expose("p", pointers);
    ASSERT_EQ(Run("h = CLuaAccessory()"), "");
    EXPECT_EQ(Run("p[1] = h"), "");
    EXPECT_NE(pointers[0], nullptr) << "a handle is taken";
    EXPECT_EQ(Eval("type(p[1])"), "userdata");
    EXPECT_EQ(Run("p[1] = nil"), "");
    EXPECT_EQ(pointers[0], nullptr);
    // An address or another object is refused; the item stays as it was.
    for (const char* value : {"p", "qvV3(1, 2, 3)"}) {
        const std::string error = Run(std::string("p[2] = ") + value);
        EXPECT_NE(error.find("Invalid object reference passed to C++"), std::string::npos) << value << ": " << error;
        EXPECT_EQ(pointers[1], nullptr) << value;
    }
    EXPECT_EQ(Run("p[2] = 5"), "") << "a plain value prints the traceback and stores nothing";
    EXPECT_EQ(pointers[1], nullptr);
    EXPECT_EQ(Run("p[9] = h"), "") << "out of range: dropped";
}

TEST_F(LuaAccessories, AScriptMadePickingSwitchIsItsOwnClassAndGoesWithItsValue) {
    LuaAccessoryManager_Register(L());
    LuaAccessoryPointerCollection pointers;
    pointers.Append(nullptr);
    Expose("p", pointers);
    ASSERT_EQ(Run("m = AccessoryManager()"), "");
    EXPECT_EQ(Eval("type(m)"), "userdata");
    // A switch is no accessory handle.
    EXPECT_NE(Run("p[1] = m").find("Invalid object reference passed to C++"), std::string::npos);
    EXPECT_EQ(pointers[0], nullptr);
    // The value owns the switch it made (the sanitizer build sees a leak or a double free).
    EXPECT_EQ(Run("m = nil; collectgarbage(); collectgarbage()"), "");
}

}  // namespace
