// Script handles on accessory placements and their collections: reading a table into a handle (a reused
// placement is reset, a new one made), whole collections read from tables (by name and by position), the
// lookups, the metatable names, and the pointer collection that takes only handles.
#include "game/levels/lua/CLuaAccessory.h"
#include "game/levels/lua/CAccessoryPicker.h"

#include <gtest/gtest.h>

#include <string>

#include <lua.hpp>

#include "engine/scripting/lua_test_support.h"
#include "game/levels/lua/LuaAccessoryFields.h"
#include "platform/win32/qvWin_Cursor.h"

namespace {

// Run and CallProbe give back the error text, so an empty string means that the script went
// through. Eval gives the value of an expression as text.
class LuaAccessories : public qv_luatest::LuaTest {
protected:
    // The classes are registered before a test pushes a value of them or calls their constructors
    // from a script.
    LuaAccessories() {
        LuaAccessory_Register(L());
        LuaAccessoryCollection::LuaRegister(L());
        LuaAccessoryPointerCollection::LuaRegister(L());
    }
    template <class T>
    void Expose(const char* name, QV::CLuaCollection<T>& c) {
        // The script gets the address of the test's own collection and no copy. What a script
        // writes to p[1] can therefore be read in C++ as pointers[0], and the collection has to
        // exist for as long as scripts use it.
        QV::qv_Lua_PushCollection(state, &c);
        lua_setglobal(L(), name);
    }
    template <class T>
    std::string Take(QV::CLuaCollection<T>& c, const std::string& expression) {
        // Evaluates the expression, hands the table to a C++ probe and reads it into the
        // collection there. The probe clears the stack and returns no results; the returned text
        // is empty when the read raised no error.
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
    // Set to something other than the default of -1, so that the check below can tell a kept race
    // index from a reset one.
    handle.placement->RaceIndex = 4;
    handle.placement->Placement.m[3][1] = 7.0f;
    // The address is remembered to prove that the record is refilled in place. Other holders of
    // the same shared record then see the new contents too.
    const CAccessoryPlacement* kept = handle.placement.get();
    EXPECT_EQ(CallProbe("{ name = 'sign', type = 'SIGN_A' }", [&](QV::CLuaStack& stack) {
                  LuaAccessory_Read(stack, handle);
                  return 0;
              }),
              "");
    EXPECT_EQ(handle.placement.get(), kept);
    EXPECT_EQ(kept->Layer, "") << "reset, and not in the table";
    EXPECT_EQ(kept->Name, "sign") << "then the table's fields";
    EXPECT_EQ(kept->TypeName, "SIGN_A");
    // The reused record is compared with the reset constant and the new record further down with
    // 0xFFFFFFFF, so the two ways of getting a colour are checked apart.
    EXPECT_EQ(kept->Colour, kQvLuaAccessoryResetColour);
    EXPECT_EQ(kept->Placement.m[3][1], 0.0f);
    EXPECT_EQ(kept->RaceIndex, 4) << "the race index stays";

    CLuaAccessory fresh;
    // An empty table is still a table: it sets no field, but the handle gets its record.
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
    // Lua leaves the order of named keys open when it walks a table. The test therefore asks only
    // that both names have an index, not which one.
    ASSERT_EQ(Take(c, "{ gate = {}, sign = {}, {} }"), "");
    ASSERT_EQ(c.count(), 3u);
    for (const CLuaAccessory& item : c) EXPECT_NE(item.placement, nullptr) << "each read gives a placement";
    EXPECT_GE(c.IndexOf("gate"), 0);
    EXPECT_GE(c.IndexOf("sign"), 0);
    Expose("c", c);
    // Positions count from 1 as in Lua, so with three items 1 to 3 are valid. 0, 4 and an unknown
    // name give nil and no error.
    const std::pair<std::string, std::string> cases[] = {
        {"type(c[1])", "userdata"}, {"type(c[3])", "userdata"}, {"type(c.gate)", "userdata"},
        {"c[0]", "nil"},            {"c[4]", "nil"},            {"c.unknown", "nil"},
    };
    for (const auto& [expression, value] : cases) EXPECT_EQ(Eval(expression), value) << expression;
    // The metatable name: the prefix and the class number in hexadecimal.
    const std::string name = LuaAccessoryCollection::TypeName();
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    EXPECT_EQ(name.rfind("CluaCollection_", 0), 0u) << name;
    EXPECT_NE(name, LuaAccessoryPointerCollection::TypeName());
}

TEST_F(LuaAccessories, APointerCollectionTakesOnlyHandles) {
    LuaAccessoryPointerCollection pointers;
    // The two null items create positions 1 and 2. Assigning from a script fills an existing
    // position and does not make the collection longer, as the last check with p[9] shows.
    pointers.Append(nullptr);
    pointers.Append(nullptr);
    Expose("p", pointers);
    // The global keeps the handle alive, so the garbage collector leaves it alone while the
    // collection points to it.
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

TEST_F(LuaAccessories, FieldsReadAndWriteThroughTheHandle) {
    ASSERT_EQ(Run("h = CLuaAccessory(); h2 = CLuaAccessory()"), "");
    // A handle made by a script has no record until a table is read into it: its fields read nil.
    EXPECT_EQ(Eval("tostring(h.type)"), "nil");
    LuaAccessoryCollection c;
    ASSERT_EQ(Take(c, "{ gate = { type = 'GATE_A', animation_speed = 2, animation_offset = 0.25 } }"), "");
    Expose("c", c);
    ASSERT_EQ(Run("a = c.gate"), "");
    // Field names are matched without regard to case. The race index reads one higher than it is
    // stored, so the default of -1 reads 0. Row 4 of the transform is m[3], the position.
    const std::pair<std::string, std::string> reads[] = {
        {"a.type", "GATE_A"},        {"a.TYPE", "GATE_A"},     {"a.animation_offset", "0.25"},
        {"a.animation_speed", "2"},  {"a.race_index", "0"},     {"tostring(a.unknown)", "nil"},
        {"tostring(a.deployed)", "false"}, {"type(a.colour)", "userdata"}, {"a.transform[4][2]", "0"},
    };
    for (const auto& [expression, value] : reads) EXPECT_EQ(Eval(expression), value) << expression;
    // The variable a in the script shares this record with the collection, so the writes below can
    // be checked here directly.
    CAccessoryPlacement& record = *c[0].placement;

    struct Write {
        const char* script;
        // The expression "1" with the value "1" checks nothing by itself. It is used for the
        // colour, whose final value is compared on the record after the loop.
        const char* check;
        std::string value;
    };
    // The order matters, since each case starts from what the earlier ones left. The accepted
    // transform sets the position to 5, 6, 7, and the refused ones after it must still read 7. A
    // refused value raises no error and changes no part of the field.
    const Write writes[] = {
        {"a.race_index = 1", "a.race_index", "1"},
        {"a.colour = { 255, 128, 0 }", "1", "1"},
        {"a.colour = { 1, 2 }", "1", "1"},             // not three entries: unchanged
        {"a.colour = { 1, 2, 3, 4 }", "1", "1"},
        {"a.transform = { {1,0,0}, {0,1,0}, {0,0,1}, {5,6,7} }", "a.transform[4][3]", "7"},
        {"a.transform = { {1,0,0}, {0,1,0}, {0,0,1} }", "a.transform[4][3]", "7"},  // three rows: unchanged
        {"a.transform = { {1,0}, {0,1,0}, {0,0,1}, {9,9,9} }", "a.transform[4][3]", "7"},
        // A number that is not finite, or past the float range (or a race number past the 32-bit range), is of
        // the wrong form: the field is unchanged.
        {"a.transform = { {1,0,0}, {0,1,0}, {0,0,1}, {9,0/0,9} }", "a.transform[4][3]", "7"},
        {"a.transform = { {1,0,0}, {0,1e300,0}, {0,0,1}, {9,9,9} }", "a.transform[4][3]", "7"},
        {"a.race_index = 2^40", "a.race_index", "1"},
        {"a.race_index = -1/0", "a.race_index", "1"},
        {"a.animation_speed = 1e300", "a.animation_speed", "2"},
        {"a.is_physiced = 'true'", "tostring(a.is_physiced)", "true"},
        {"a.is_physiced = 'FALSE'", "tostring(a.is_physiced)", "false"},
        {"a.deployed = 1", "tostring(a.deployed)", "true"},
        {"a.layer = 'Race2'", "a.layer", "Race2"},
    };
    for (const Write& w : writes) {
        EXPECT_EQ(Run(w.script), "") << w.script;
        EXPECT_EQ(Eval(w.check), w.value) << w.script;
    }
    EXPECT_EQ(record.RaceIndex, 0) << "stored one lower";
    // The three entries become the bytes FF, 80 and 00 below a full alpha of FF.
    EXPECT_EQ(record.Colour, 0xFFFF8000u);
    EXPECT_EQ(record.Placement.m[3][0], 5.0f);
    EXPECT_TRUE(record.Deployed);
    // The text form writes the colour back as its three numbers, and reads back through a table.
    const std::string text = Eval("tostring(a)");
    EXPECT_NE(text.find("\tcolour = { 255, 128, 0 },\n"), std::string::npos) << text;
    // Set from C++ so that the text written next contains a flag as a quoted word. The text form
    // is itself a Lua table, so putting "g = " before it inside braces makes it readable again.
    record.Active = true;
    ASSERT_EQ(Run("h2_text = tostring(a)"), "");
    LuaAccessoryCollection back;
    ASSERT_EQ(Take(back, "{ g = " + Eval("h2_text") + " }"), "");
    ASSERT_EQ(back.count(), 1u);
    EXPECT_TRUE(back[0].placement->Active) << "the quoted 'true' reads back";
    EXPECT_EQ(back[0].placement->Colour, 0xFFFF8000u);
    EXPECT_EQ(back[0].placement->TypeName, "GATE_A");
}

TEST_F(LuaAccessories, TheTextFormsOfARecordAndOfACollection) {
    CLuaAccessory item;
    item.placement = std::make_shared<CAccessoryPlacement>();
    item.placement->TypeName = "GATE_A";
    item.placement->Name = "gate";
    item.placement->Layer = "Level";
    item.placement->Deployed = true;
    item.placement->Colour = 0xFF0A141Eu;
    item.placement->Placement.m[3][0] = 1.5f;
    std::string text;
    LuaAccessory_WriteLua(text, item, 1);
    // The depth of 1 puts one tab before the braces and two before the fields. Numbers of the
    // transform get four decimals. The colour 0A141E becomes 10, 20, 30 and its alpha is not
    // written. The race index was left at its default and has no line.
    EXPECT_EQ(text,
              "\n\t{\n"
              "\t\ttype = 'GATE_A',\n"
              "\t\tname = 'gate',\n"
              "\t\tlayer = 'Level',\n"
              "\t\tis_physiced = 'false',\n"
              "\t\tdeployed = 'true',\n"
              "\t\ttransform = { { 1.0000, 0.0000, 0.0000 }, { 0.0000, 1.0000, 0.0000 }, { 0.0000, 0.0000, 1.0000 }, "
              "{ 1.5000, 0.0000, 0.0000 } },\n"
              "\t\tcolour = { 10, 20, 30 },\n"
              "\t}");

    LuaAccessoryCollection keyed;
    ASSERT_EQ(Take(keyed, "{ a = { type = 'A' } }"), "");
    Expose("k", keyed);
    std::string one;
    LuaAccessory_WriteLua(one, keyed[0], 1);
    EXPECT_EQ(Eval("tostring(k)"), "\na = " + one + ",\n") << "every element keyed";
    LuaAccessoryCollection mixed;
    ASSERT_EQ(Take(mixed, "{ { type = 'A' } }"), "");
    Expose("m", mixed);
    EXPECT_EQ(Eval("tostring(m)"), one + ",") << "an element without a key: the records only";
}

TEST_F(LuaAccessories, ThePickingSwitchSetsTheCursorAndIsPublishedOnce) {
    // Unlike the switch a script makes with AccessoryManager(), this one belongs to the process,
    // and the pointer stays valid after the script's value is gone.
    CAccessoryPicker* process = LuaAccessoryManager_Publish(L(), nullptr);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(Eval("tostring(Accessories)"), "Accessories");
    EXPECT_EQ(Eval("tostring(Accessories.PickingEnabled)"), "false");
    EXPECT_EQ(Run("Accessories.PickingEnabled = true"), "");
    EXPECT_TRUE(process->pickingEnabled);
    EXPECT_EQ(qvWin_GetCursorShape(), QVWIN_IDC_HAND);
    EXPECT_EQ(Eval("tostring(Accessories.pickingenabled)"), "true");
    // Writing an unknown field is ignored without an error and it reads nil afterwards. The switch
    // is turned off again here, which also puts the arrow cursor back.
    EXPECT_EQ(Run("Accessories.PickingEnabled = false; Accessories.Other = 1"), "");
    EXPECT_EQ(qvWin_GetCursorShape(), QVWIN_IDC_ARROW);
    EXPECT_EQ(Eval("tostring(Accessories.Other)"), "nil");
    ASSERT_EQ(Run("mine = Accessories"), "");
    EXPECT_EQ(LuaAccessoryManager_Publish(L(), nullptr), process) << "one switch for the process";
    // rawequal compares the values themselves, so publishing again must leave the existing value
    // in the state and not put a new one around the same switch.
    EXPECT_EQ(Eval("tostring(rawequal(mine, Accessories))"), "true") << "a state that has one keeps it";
    EXPECT_EQ(Run("Accessories = nil; collectgarbage(); collectgarbage()"), "") << "the process's switch outlives its value";
    EXPECT_FALSE(process->pickingEnabled);
}

}  // namespace
