// Global property declarations ("vfx_global"), their look-up by name, and the type registry.
#include <map>

#include "engine/scripting/binding/qv_LuaGlobalProperties.h"
#include "engine/scripting/binding/qv_LuaTypeRegistry.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "lua_context_support.h"

namespace lua_global_property_test {

using qv_luacontext::ContextTest;

// A group of numbers, enough to see the binding at work.
class NumberGroup : public QV::ILuaGlobalProperty {
public:
    explicit NumberGroup(const char* name) : m_name(name) {}
    // The leading newline is part of the text form, so tostring() of a bound table gives
    // "\neffects.globals.fog".
    int ToString(IStack& stack) override {
        stack.push_qvText(("\n" + m_name).c_str());
        return 1;
    }
    // Name and value are taken from the stack in that order, and 0 tells Lua that an assignment
    // leaves no results.
    int Set(IStack& stack) override {
        std::string field;
        float value = 0.0f;
        stack.get_textAsString(field).get_qvScalar(value);
        values[field] = value;
        return 0;
    }
    // operator[] inserts a missing field, so reading a name that was never set pushes 0 and not
    // nil.
    int Get(IStack& stack) override {
        std::string field;
        stack.get_textAsString(field);
        stack.push_qvScalar(values[field]);
        return 1;
    }
    std::map<std::string, float> values;

private:
    std::string m_name;
};

class NumberCreator : public QV::IGlobalPropertyCreator {
public:
    // The creator keeps no pointer to the group it makes, so the caller holds the only one.
    QV::ILuaGlobalProperty* Create(const char* name) override { return new NumberGroup(name); }
};

class GlobalProperties : public ContextTest {
protected:
    GlobalProperties() {
        // The address of a member is registered, so the creator has to live until the shutdown in
        // the destructor.
        qv_LuaGlobalProperties_RegisterCreator("num", &creator);
        lua_register(lua.GetLuaState(), "vfx_global", qv_LuaGlobalProperties_Declare);
    }
    // A destructor body runs before members and base are destroyed, so the creator and the Lua
    // state still exist during this call.
    ~GlobalProperties() override { qv_LuaGlobalProperties_Shutdown(); }
    NumberCreator creator;
};

TEST_F(GlobalProperties, DeclarationsBindTablesToOneGroup) {
    EXPECT_FALSE(qv_LuaGlobalProperties_RegisterCreator("num", &creator)) << "the first creator stays";
    // Both tables carry the same _NAME. The second declares another type, yet it joins the group
    // the first one made, so 0.5 written through first is read through second.
    ASSERT_EQ(Run("first = {_NAME = 'effects.globals.fog'} strict_type('num')(first) vfx_global(first) "
                  "first.density = 0.5 second = {_NAME = 'effects.globals.fog'} strict_type('other')(second) "
                  "vfx_global(second)"),
              "");
    // print adds the tab and the last newline; the newline in the middle comes from
    // NumberGroup::ToString.
    EXPECT_EQ(Run("print(second.density, tostring(second))"), "0.5\t\neffects.globals.fog\n");
    // A first declaration with an unknown type binds nothing, and later ones of that name stay unbound.
    ASSERT_EQ(Run("a = {_NAME = 'effects.globals.odd', _USERTYPE = 'nothing'} vfx_global(a) "
                  "b = {_NAME = 'effects.globals.odd', _USERTYPE = 'num'} vfx_global(b) b.x = 1"),
              "");
    // rawget bypasses metatables, so finding 1 there shows that b.x was stored in the plain table
    // itself.
    EXPECT_EQ(Run("print(rawget(b, 'x'), getmetatable(b))"), "1\tnil\n");
    const std::string bad = Run("vfx_global(5)");
    EXPECT_NE(bad.find("expected table"), std::string::npos) << bad;
    const std::string bad_name = Run("vfx_global({_NAME = {}, _USERTYPE = 'num'})");
    EXPECT_NE(bad_name.find("[expected qvText&]"), std::string::npos) << bad_name;
}

TEST(GlobalPropertyNames, BecomeModuleNames) {
    struct Case {
        const char* name;
        const char* module;
    };
    // A dot as eighth character, as in "effects.", marks a longer name as a module name already.
    // Otherwise folder and extension go, letters become lower case and the prefix is added.
    const Case cases[] = {
        {"[FX]\\Fog.lua", "effects.globals.fog"},
        {"fx1\\abc.lua", "fx1\\abc.lua"},  // its eighth character is '.': kept
        {"effects.globals.colour", "effects.globals.colour"},
        {"abcdefg.", "effects.globals.abcdefg"},  // eight characters: normalised
        {"Colour", "effects.globals.colour"},
    };
    for (const Case& c : cases) {
        char module[300];
        qv_LuaGlobalPropertyModuleName(c.name, module, sizeof module);
        EXPECT_STREQ(module, c.module) << c.name;
    }
}

TEST_F(GlobalProperties, LookUpLoadsTheDeclaringModule) {
    Script("effects\\globals\\fog.lua",
           "local t = {_NAME = 'effects.globals.fog'} strict_type('num')(t) vfx_global(t) loads = (loads or 0) + 1");
    qv_Lua_InstallActiveDataHooks();
    qv_Service_CreateActiveData();
    qv_LuaGlobalProperties_Init();
    // No group exists yet, so the look-up has to run the script, whose vfx_global call creates it.
    QV::ILuaGlobalProperty* fog = qv_LoadLuaGlobalProperty("[FX]\\Fog.lua");
    ASSERT_NE(fog, nullptr);
    EXPECT_EQ(qv_LoadLuaGlobalProperty("effects.globals.fog"), fog) << "found again without loading";
    qv_files_test::LogCapture log;
    EXPECT_EQ(qv_LoadLuaGlobalProperty("Missing.lua"), nullptr);
    EXPECT_EQ(qv_files_test::LogCapture::Count("Error loading global property: Missing.lua"), 1);
    qv_Service_DeleteActiveData();
    qv_ActiveData_SetScriptHooks(nullptr);
}

struct NumberedEntry : QV::ILuaTypeEntry {
    explicit NumberedEntry(int n) : number(n) {}
    void Register(QV::ILuaStateProvider&) override {}
    int number;
};

TEST(LuaTypeRegistry, KeepsEntriesInOrderAsItGrows) {
    // Other code may have registered entries earlier, so positions are counted from here and not
    // from zero.
    const std::size_t before = qv_LuaTypeEntryCount();
    for (int i = 0; i < 16; ++i) qv_RegisterLuaTypeEntry(new NumberedEntry(i));
    ASSERT_EQ(qv_LuaTypeEntryCount(), before + 16);
    for (int i = 0; i < 16; ++i) {
        // The cast holds only for indexes from before onwards, where the entries were added by
        // this test.
        EXPECT_EQ(static_cast<NumberedEntry*>(qv_LuaTypeEntryAt(before + static_cast<std::size_t>(i)))->number, i);
    }
    // A null entry is ignored and takes up no position.
    qv_RegisterLuaTypeEntry(nullptr);
    EXPECT_EQ(qv_LuaTypeEntryCount(), before + 16);
}

}  // namespace lua_global_property_test
