// Parameter classes: registration on first construction, script dispatch and its errors, the value
// semantics of every codec kind, the change hook, and what scripts keep after an object goes.
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "game/tuning/PropertyClass.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "test_params.h"
#include "tuning_test_support.h"

namespace property_class_test {

using qv_tuningtest::TuningTest;

// Exercises parameter objects from C++ and from Lua globals made with Bind, then checks the
// members, the registry entry and the error text. The first construction of a class registers its
// descriptors and method table; each construction makes the new object the entry's current one,
// and destroying that object clears the pointer. A script call finds its object through the self
// argument, checks the arguments, stores the value and runs the change hook. The registration
// tests rely on CTestParams being unregistered when they start.
constexpr const char* kNullObject = "Attempt to call null object (did you type '.' instead of ':') method?";
// Reported when a call brings more arguments than the method reads, as in Set_Speed(1, 2) or
// Get_Speed(1).
constexpr const char* kCountMismatch = "call parameter mismatch - too many or too few a parameter count declared";

class PropertyClass : public TuningTest {
protected:
    // The metatable's "__index" table, as an address.
    const void* MethodTable(const char* class_name) {
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        qv_LuaPushClassMetatable(L, class_name);
        lua_getfield(L, -1, "__index");
        // The address serves for comparison alone: the same pointer after a second construction
        // means the table was not rebuilt.
        const void* table = lua_topointer(L, -1);
        // Removes the metatable and its "__index" table, so the helper leaves the stack as it
        // found it.
        lua_pop(L, 2);
        return table;
    }
};

TEST_F(PropertyClass, FirstConstructionRegistersLaterOnesOnlyBecomeCurrent) {
    EXPECT_EQ(PropertyClassRegistry_Find("CTestParams"), nullptr);
    auto first = std::make_unique<CTestParams>();
    PropertyClassEntry* entry = PropertyClassRegistry_Find("CTestParams");
    // Stops the test here on null, since the lines below dereference the entry.
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->exposed);
    EXPECT_EQ(entry->object.load(), first.get());
    // Kept to show that a second construction appends no descriptors to the same entry.
    const std::size_t descriptors = entry->descriptors.size();
    EXPECT_EQ(descriptors, static_cast<std::size_t>(CTestParams::kClassInfo.row_count));
    const void* methods = MethodTable("CTestParams");
    ASSERT_NE(methods, nullptr);

    Bind("A", first.get());
    // Changes a number, a list, a string and an enumeration on the first object, so a value shared
    // between objects would show in the second.
    Do("A:Set_Speed(9) A:Add_L(1) A:Set_Label('changed') A:Set_Mode('toe')");
    auto second = std::make_unique<CTestParams>();
    EXPECT_EQ(PropertyClassRegistry_Find("CTestParams"), entry);
    EXPECT_EQ(entry->descriptors.size(), descriptors);
    EXPECT_EQ(MethodTable("CTestParams"), methods);
    EXPECT_EQ(entry->object.load(), second.get());
    // The second object starts from the clear values and defaults, not from the first's values.
    EXPECT_EQ(second->Speed, 0.0f);
    EXPECT_EQ(second->F, 0.25f);
    EXPECT_TRUE(second->L.empty());
    EXPECT_EQ(second->Label, "none");
    EXPECT_EQ(second->Mode, 0);
    EXPECT_EQ(second->Triple, (std::array<float, 3>{4.0f, 5.0f, 6.0f}));
    // Independence holds the other way too: constructing the second object did not reset the
    // first.
    EXPECT_EQ(first->Speed, 9.0f);

    // The registry's own contract, on a name of its own.
    EXPECT_TRUE(PropertyClassRegistry_Register("CFresh", first.get(), true, nullptr));
    // False means the name was already there. The call still makes its object current, but the
    // script flag and folder stay as first registered: true and null, not false and "elsewhere".
    EXPECT_FALSE(PropertyClassRegistry_Register("CFresh", second.get(), false, "elsewhere"));
    PropertyClassEntry* fresh = PropertyClassRegistry_Find("CFresh");
    EXPECT_EQ(fresh->object.load(), second.get());
    EXPECT_TRUE(fresh->run_script);
    EXPECT_EQ(fresh->script_folder, nullptr);
    // Class names are matched with regard to case.
    EXPECT_EQ(PropertyClassRegistry_Find("cfresh"), nullptr);
}

TEST_F(PropertyClass, ConstructionWithoutAGameScriptContextIsFatal) {
    qv_Lua_SetGameScriptContext(nullptr);
    EXPECT_THROW(CTestParams(), std::exception);
    // The failed construction must leave no entry behind, or the class would look registered
    // without having been set up.
    EXPECT_EQ(PropertyClassRegistry_Find("CTestParams"), nullptr);
}

TEST_F(PropertyClass, FirstConstructionsOnTwoThreadsRegisterOnce) {
    std::unique_ptr<CTestParams> a, b;
    std::thread one([&] { a = std::make_unique<CTestParams>(); });
    std::thread two([&] { b = std::make_unique<CTestParams>(); });
    // Both threads write to a and b by reference, so they must be joined before the pointers are
    // read.
    one.join();
    two.join();
    const PropertyClassEntry* entry = PropertyClassRegistry_Find("CTestParams");
    ASSERT_NE(entry, nullptr);
    // A second registration would show as twice the row count.
    EXPECT_EQ(entry->descriptors.size(), static_cast<std::size_t>(CTestParams::kClassInfo.row_count));
    const CParameterObject* current = entry->object.load();
    // Either thread may finish last, so both objects are valid as the current one.
    EXPECT_TRUE(current == a.get() || current == b.get());
    // Both objects need their defaults, including the one whose thread did not do the registering.
    EXPECT_EQ(a->Triple[0], 4.0f);
    EXPECT_EQ(b->Triple[0], 4.0f);
}

TEST_F(PropertyClass, DispatchErrorsAreLuaErrorsThatKeepTheValue) {
    CTestParams params;
    Bind("obj", &params);
    // Gives Speed a known value that differs from the 1 which the two-argument call leaves behind.
    Do("obj:Set_Speed(3)");
    struct Case {
        const char* script;
        const char* error;
    };
    // Written with '.', a call passes its first argument as self, so 1.0 is taken for the object
    // and refused. Properties of several floats and containers such as Names have no getter under
    // these names, so Lua itself reports the missing method.
    const Case cases[] = {
        {"CTestParams.Set_Speed(1.0)", kNullObject},
        {"obj.Set_Speed(1.0)", kNullObject},
        {"obj.Set_Speed()", kNullObject},
        {"obj:Set_Speed(1, 2)", kCountMismatch},
        {"obj:Set_Speed('x')", " parameter mismatch or too few parameters [expected qvScalar]"},
        {"obj:Set_Speed()", " parameter mismatch or too few parameters [expected qvScalar]"},
        {"obj:Set_Triple(1, 2)", " parameter mismatch or too few parameters [expected qvScalar]"},
        {"obj:Get_Speed(1)", kCountMismatch},
        {"obj:Get_Triple()", "attempt to call method 'Get_Triple'"},
        {"obj:Get_Names(0)", "attempt to call method 'Get_Names'"},
    };
    // The first case calls through the class name, so that global must hold an object that has the
    // methods.
    Bind("CTestParams", &params);
    Do("CTestParams = CTestParams");
    for (const Case& c : cases) ExpectOutcome(c.script, c.error);
    // "Set_Speed(1, 2)" stored 1 before the count check failed; the mistyped and short calls stored
    // nothing, and the several-floats setter kept all three.
    EXPECT_EQ(Eval("obj:Get_Speed()"), "1");
    EXPECT_EQ(params.Triple, (std::array<float, 3>{4.0f, 5.0f, 6.0f}));
    // Looking up a missing method gives nil without an error; calling it is what fails.
    EXPECT_EQ(Eval("obj.Get_Triple == nil, obj.Get_Names == nil, obj.Test_T ~= nil, obj.Get_S == nil"),
              "true,true,true,true");
    // The state stays usable.
    Do("obj:Set_Speed(2)");
    EXPECT_EQ(params.Speed, 2.0f);
}

TEST_F(PropertyClass, ForeignSelfArgumentsAreRefused) {
    CTestParams params;
    COtherParams other;
    Bind("obj", &params);
    Bind("other", &other);
    const char* expected = "CTestParams expected as the object of Set_Speed";
    struct Case {
        const char* script;
        const char* error;
    };
    // The self check must tell apart a vector, an object of another class, a raw pointer that is
    // no cell, and another class's cell. A null error marks the case that must succeed.
    const Case cases[] = {
        {"obj.Set_Speed(qvV3(1, 2, 3), 5)", expected},
        {"obj.Set_Speed(other, 5)", expected},
        {"obj.Set_Speed(light_bad, 5)", expected},
        {"obj.Set_Speed(light_other, 5)", expected},
        {"obj.Set_Speed(light_good, 5)", nullptr},
    };
    {
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        // Static, so that the address stays valid in the Lua global after this block ends.
        static int not_a_cell = 0;
        lua_pushlightuserdata(L, &not_a_cell);
        lua_setglobal(L, "light_bad");
        // A real cell, but of another class: being a known cell is not enough, the class must
        // match too.
        lua_pushlightuserdata(L, other.Cell());
        lua_setglobal(L, "light_other");
        // A light pointer to the object's own cell is accepted in place of the bound object.
        lua_pushlightuserdata(L, params.Cell());
        lua_setglobal(L, "light_good");
    }
    for (const Case& c : cases) ExpectOutcome(c.script, c.error);
    // The refused call must not have written through to the other class's property of the same
    // name.
    EXPECT_EQ(other.Speed, 0.0f);
    EXPECT_EQ(params.Speed, 5.0f);
}

TEST_F(PropertyClass, ValuesOfEveryKindRoundTrip) {
    CTestParams params;
    Bind("obj", &params);
    struct Case {
        // May be empty; the row then reads what earlier rows left. Rows share one object, so their
        // order matters.
        const char* script;
        const char* expression;
        const char* expected;
    };
    // Adding a key twice keeps the first value, so M[2] stays 5. Reading the absent key 3 gives 0
    // and stores it, which is why the later Add_M(3, 2) still reads 0. Mode names ignore case, and
    // an unknown name keeps the old value. Get_COM returns a copy: assigning 100 to its x leaves
    // the property at 7.
    const Case cases[] = {
        {"obj:Set_F(0.9)", "obj:Get_F()", "0.89999997615814209"},
        {"obj:Add_L(1.5) obj:Add_L(-2)", "obj:Get_L(0), obj:Get_L(1)", "1.5,-2"},
        {"obj:Add_M(2, 5) obj:Add_M(2, 7)", "obj:Get_M(2)", "5"},
        {"", "obj:Get_M(3)", "0"},
        {"obj:Add_M(3, 2)", "obj:Get_M(3)", "0"},
        {"", "obj:Test_T('k')", "false"},
        {"obj:Add_T('k', 1)", "obj:Test_T('k')", "true"},
        {"obj:Set_Mode('tic_tac_y')", "obj:Get_Mode()", "2"},
        {"obj:Set_Mode('TOE')", "obj:Get_Mode()", "3"},
        {"obj:Set_Mode('unknown')", "obj:Get_Mode()", "3"},
        {"obj:Set_Span(qvV3(1, 2, 3), {4, 5, 6})", "select('#', obj:Get_Span())", "2"},
        {"", "obj:Get_Span().z, select(2, obj:Get_Span()).x", "3,4"},
        {"obj:Set_Tint(255, 128, 0, 1)", "select('#', obj:Get_Tint())", "1"},
        {"obj:Set_COM(qvV3(1, 2, 3))", "obj:Get_COM().y", "2"},
        {"obj:Set_COM(4, 5, 6)", "obj:Get_COM().x", "4"},
        {"obj:Set_COM({7, 8, 9})", "obj:Get_COM().z", "9"},
        {"obj:Get_COM().x = 100", "obj:Get_COM().x", "7"},
        {"obj:Set_Offset({3, 4})", "obj:Get_Offset().y", "4"},
        {"obj:Set_Count(-12)", "obj:Get_Count()", "-12"},
        {"obj:Set_Units(-1)", "obj:Get_Units()", "-1"},
        {"obj:Set_Enabled(0.5)", "obj:Get_Enabled()", "false"},
        {"obj:Set_Label('grip')", "obj:Get_Label()", "grip"},
        {"obj:Set_Title('name')", "tostring(obj:Get_Title())", "name"},
        {"obj:Set_Triple(7, 8, 9)", "obj.Get_Triple", "nil"},
        {"obj:Add_S(4) obj:Add_S(4)", "obj.Get_S", "nil"},
    };
    for (const Case& c : cases) {
        Do(c.script);
        EXPECT_EQ(Eval(c.expression), c.expected) << c.script << " / " << c.expression;
    }
    // Lua reads -1 back, while the unsigned member holds the wrapped value, 2^32 - 1.
    EXPECT_EQ(params.Units, 4294967295u);
    EXPECT_EQ(params.Tint.r, 1.0f);
    // Colour channels are given as 0 to 255 and stored as fractions, so 128 becomes about 0.502.
    EXPECT_EQ(params.Tint.g, 128.0f / 255.0f);
    EXPECT_EQ(params.Tint.b, 0.0f);
    // Alpha is not divided: the 1 passed in stays 1, where 1/255 would be about 0.004.
    EXPECT_EQ(params.Tint.a, 1.0f);
    EXPECT_EQ(params.Triple, (std::array<float, 3>{7.0f, 8.0f, 9.0f}));
    // Adding 4 twice leaves one element, as in a set.
    EXPECT_EQ(params.S.size(), 1u);
    EXPECT_EQ(params.T.size(), 1u);
    EXPECT_EQ(params.Title, u"name");
}

TEST_F(PropertyClass, ContainerReadsCheckTheirArguments) {
    CTestParams params;
    Bind("obj", &params);
    Do("obj:Add_L(1) obj:Add_L(2)");
    struct Case {
        const char* script;
        const char* error;
    };
    // With two elements the valid indexes are 0 and 1, and the error text names that range. NaN is
    // refused as a key because it compares false with everything, which would break the ordering
    // of a sorted map.
    const Case cases[] = {
        {"obj:Get_L(-1)", "index -1 out of range (0 to 1)"},
        {"obj:Get_L(2)", "index 2 out of range (0 to 1)"},
        {"obj:Add_FM(0/0, 1)", "NaN is not a valid key"},
        {"obj:Get_FM(0/0)", "NaN is not a valid key"},
        {"obj:Add_M(2)", " parameter mismatch or too few parameters [expected qvS32]"},
        {"obj:Add_L('x')", " parameter mismatch or too few parameters [expected qvScalar]"},
    };
    for (const Case& c : cases) ExpectOutcome(c.script, c.error);
    // Neither the refused Add_FM nor the refused Get_FM left an entry.
    EXPECT_TRUE(params.FM.empty());
    // The key 2 was valid but its value was missing; key and value must both be read before
    // anything is inserted.
    EXPECT_TRUE(params.M.empty());
    EXPECT_EQ(params.L.size(), 2u);
}

TEST_F(PropertyClass, ChangeHookRunsOncePerOuterSet) {
    CTestParams params;
    // Clear operations never run the hook; SetDefaults' typed setter does, once.
    EXPECT_EQ(params.defaults_runs, 1);
    EXPECT_EQ(params.hook_runs, 1);
    Bind("obj", &params);
    Do("obj:Set_Speed(1.5)");
    EXPECT_EQ(params.hook_runs, 2);
    // The hook derives Doubled from Speed: 1.5 gives 3.
    EXPECT_EQ(params.Doubled, 3.0f);
    Do("obj:Add_L(1) obj:Add_M(1, 1) obj:Set_Triple(1, 2, 3)");
    // Three calls raise the count from 2 to 5: adding to a container counts as a change, and
    // Set_Triple runs the hook once for its three floats.
    EXPECT_EQ(params.hook_runs, 5);
    // The typed setter used from C++ runs the hook just as a script call does.
    params.Set(params.Speed, 4.0f);
    EXPECT_EQ(params.hook_runs, 6);
    EXPECT_EQ(params.Doubled, 8.0f);
    // A setter called while the hook runs only stores.
    params.changing = true;
    Do("obj:Set_Speed(10)");
    params.Set(params.F, 2.0f);
    params.changing = false;
    EXPECT_EQ(params.hook_runs, 6);
    EXPECT_EQ(params.Speed, 10.0f);
    // Speed is 10 by now, but Doubled stays 8 instead of 20 because the hook did not run.
    EXPECT_EQ(params.Doubled, 8.0f);
}

TEST_F(PropertyClass, EveryPropertyRoundTripsThroughItsOwnMember) {
    CTestParams params;
    Bind("obj", &params);
    // Do is a member of the fixture, so it is handed over in a lambda that captures this.
    qv_tuningtest::RoundTripSweep(Lua(), params, "obj", [this](const std::string& text) { Do(text); });
}

TEST_F(PropertyClass, DestroyedObjectsAreUnreachable) {
    auto params = std::make_unique<CTestParams>();
    Bind("kept", params.get());
    params.reset();
    EXPECT_EQ(PropertyClassRegistry_Find("CTestParams")->object.load(), nullptr);
    // The global `kept` still exists in Lua but no longer leads to an object, so the call gives
    // the null-object error instead of touching freed memory.
    EXPECT_NE(Run("kept:Set_Speed(1)").find(kNullObject), std::string::npos);
    EXPECT_NE(Run("kept:Get_Speed()").find(kNullObject), std::string::npos);

    // Destroying an object that is no longer current leaves the current one.
    auto older = std::make_unique<CTestParams>();
    auto newer = std::make_unique<CTestParams>();
    // The destructor may clear the entry just when the entry still points at the dying object;
    // otherwise newer would be lost.
    older.reset();
    EXPECT_EQ(PropertyClassRegistry_Find("CTestParams")->object.load(), newer.get());
}

TEST_F(PropertyClass, ScriptPaths) {
    struct Case {
        const char* folder;
        const char* path;
    };
    // No folder gives the bare class name. A separator is added when the folder lacks one, and an
    // existing slash or backslash is kept as it is. A folder that already names a .lua file is
    // used whole, without the class name.
    const Case cases[] = {
        {nullptr, "C"}, {"", "C"}, {"scripts", "scripts/C"}, {"scripts/", "scripts/C"},
        {"scripts\\", "scripts\\C"}, {"dir\\file.lua", "dir\\file.lua"},
    };
    for (const Case& c : cases) EXPECT_EQ(PropertyClass_ScriptPath(c.folder, "C"), c.path) << c.path;
}

}  // namespace property_class_test
