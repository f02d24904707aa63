// Global property groups (values shared by scripts and native code, dotted look-ups) and variadic tables
// (nine-slot records read from Lua tables, with names and global-property values).
#include <string>

#include "engine/scripting/binding/qv_LuaGlobalPropertyGroups.h"
#include "engine/scripting/stack/qv_LuaVariadicTable.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "lua_context_support.h"
#include "lua_test_support.h"

namespace lua_global_groups_test {

using qv_luacontext::ContextTest;
using QV::CLuaGlobalProperties;

// The shared script state of the active data, with "vfx_global" and the "v3" creator, and a colour group
// module on disk.
class GlobalGroups : public ContextTest {
protected:
    GlobalGroups() {
        Script("effects\\globals\\colour.lua",
               "local t = {_NAME = 'effects.globals.colour'} strict_type('v3')(t) vfx_global(t) colour = t "
               "t.blood_red = qvV3(0.5, 0, 0)");
        qv_Lua_InstallActiveDataHooks();
        qv_Service_CreateActiveData();
        qv_LuaGlobalProperties_Init();
        QV::CGlobalPropertyCreator<qvV3>::Register("v3");
    }
    // Loads the colour module (the first look-up of the group does).
    void LoadColour() { ASSERT_NE(qv_LoadLuaGlobalProperty("effects.globals.colour"), nullptr); }
    ~GlobalGroups() override {
        qv_LuaGlobalProperties_Shutdown();
        qv_Service_DeleteActiveData();
        qv_ActiveData_SetScriptHooks(nullptr);
    }
    // Runs text in the shared state; its print output.
    std::string Shared(const std::string& text) {
        qvServiceUseGuard<QV::ActiveDataService> guard(QV::ActiveDataService::Instance());
        auto* shared = static_cast<QV::CLua*>(guard->GetScriptState());
        shared->setOutput(&channels, 0);
        ClearPrinted();
        shared->parseStream(text.c_str());
        return Printed();
    }
};

TEST_F(GlobalGroups, ScriptsAndNativeHoldersShareTheValues) {
    qvV3* red = QV::qv_GlobalProperty_FindValueOf<qvV3>("effects.globals.colour.blood_red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->x, 0.5f);
    // The bare group name is completed; the same value.
    EXPECT_EQ(QV::qv_GlobalProperty_FindValueOf<qvV3>("colour.blood_red"), red);

    // A later assignment in Lua reaches the holder of the pointer; so does a component write.
    EXPECT_EQ(Shared("colour.blood_red = qvV3(0.75, 0.25, 0) print(colour.blood_red.y)"), "0.25\n");
    EXPECT_EQ(red->x, 0.75f);
    ASSERT_EQ(Shared("colour.blood_red.z = 1"), "");
    EXPECT_EQ(red->z, 1.0f);

    // Native stores, found from Lua.
    auto* group = dynamic_cast<CLuaGlobalProperties<qvV3>*>(qv_LoadLuaGlobalProperty("effects.globals.colour"));
    ASSERT_NE(group, nullptr);
    group->StoreValue("sky", {0, 0, 1});
    EXPECT_EQ(Shared("print(colour.sky.z, tostring(colour))"), "1\t\neffects.globals.colour\n");
}

TEST_F(GlobalGroups, UnknownNamesGiveTheDefaultAndSayWhy) {
    LoadColour();
    qv_files_test::LogCapture log;
    // Never assigned: the last value Set in the group, logged.
    EXPECT_EQ(Shared("print(colour.nothing.x)"), "0.5\n");
    EXPECT_EQ(qv_files_test::LogCapture::Count("Invalid Global Property Name 'nothing'. Returning Default"), 1);
    qvV3* fallback = QV::qv_GlobalProperty_FindValueOf<qvV3>("colour.nothing");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->x, 0.5f);

    // No dot: null, nothing logged. A missing group: null and the loader's message.
    const int before = qv_files_test::LogCapture::Count("Invalid Global Property");
    EXPECT_EQ(QV::qv_GlobalProperty_FindValueOf<qvV3>("nodot"), nullptr);
    EXPECT_EQ(qv_files_test::LogCapture::Count("Invalid Global Property"), before);
    EXPECT_EQ(QV::qv_GlobalProperty_FindValueOf<qvV3>("absent.value"), nullptr);
    EXPECT_EQ(qv_files_test::LogCapture::Count("Error loading global property: absent"), 1);
    // A look-up of another value type finds nothing in a vector group.
    EXPECT_EQ(qv_GlobalProperty_FindValue("effects.globals.colour.blood_red"), nullptr);

    // A wrongly typed assignment raises in the script.
    const std::string raised = Shared("local ok, e = pcall(function() colour.bad = true end) print(e)");
    EXPECT_NE(raised.find("parameter mismatch"), std::string::npos) << raised;
}

TEST_F(GlobalGroups, AValueReadBeforeTheGroupsAreClearedBecomesAnInvalidReference) {
    LoadColour();
    ASSERT_EQ(Shared("kept = colour.blood_red print(kept.x)"), "0.5\n");
    qv_LuaGlobalProperties_Clear();
    EXPECT_NE(Shared("local ok, e = pcall(function() kept.x = 2 end) print(e)").find("Invalid object reference"),
              std::string::npos);
}

TEST(GlobalPropertyCreators, TheFirstCreatorOfATypeNameStays) {
    class Other : public QV::IGlobalPropertyCreator {
    public:
        QV::ILuaGlobalProperty* Create(const char* name) override { return new CLuaGlobalProperties<qvV3>(name); }
    } other;
    EXPECT_TRUE(qv_LuaGlobalProperties_RegisterCreator("v3", &other));
    EXPECT_FALSE(QV::CGlobalPropertyCreator<qvV3>::Register("v3"));
    qv_LuaGlobalProperties_Shutdown();
    EXPECT_TRUE(QV::CGlobalPropertyCreator<qvV3>::Register("v3"));
    std::unique_ptr<QV::ILuaGlobalProperty> made(qv_LuaGlobalProperties_Create("v3", "g"));
    EXPECT_NE(dynamic_cast<CLuaGlobalProperties<qvV3>*>(made.get()), nullptr);
    qv_LuaGlobalProperties_Shutdown();
}

// ---- Variadic tables --------------------------------------------------------------------------------------

using Named = QV::LuaNamedVector;
using Flagged = QV::CLuaTableVariadic<QV::LuaString, bool, qvV3, qvV3, QV::CLuaCollection<Named>, QV::LuaString,
                                      std::int32_t, std::int32_t, std::int32_t>;

struct Counter {
    int calls = 0;
    void Hit() { ++calls; }
};

class VariadicTables : public qv_luatest::LuaTest {
protected:
    template <class V>
    std::string Read(V& record, const std::string& table) {
        return CallProbe(table, [&](QV::CLuaStack& stack) {
            stack.get_CLuaTableVariadic(record);
            stack.clear();
            return 0;
        });
    }
};

TEST_F(VariadicTables, PositionsFillSlotsAndLaterTablesMerge) {
    Named record;
    Counter counter;
    record.SetListener(new QV::TDelegate0<Counter, void>(&counter, &Counter::Hit));
    ASSERT_EQ(Read(record, "{'a', qvV3(1, 2, 3), 5}"), "");
    EXPECT_EQ(*record.Find<0>(), "a");
    EXPECT_EQ(record.Find<1>()->y, 2.0f);
    EXPECT_EQ(*record.Find<2>(), 5);
    EXPECT_EQ(record.Count(), 3);
    ASSERT_EQ(Read(record, "{[3] = 7}"), "");
    EXPECT_EQ(*record.Find<0>(), "a");
    EXPECT_EQ(*record.Find<2>(), 7);
    EXPECT_EQ(counter.calls, 2);

    // Keys outside 1..9 are skipped; a non-table reads nothing and calls no listener.
    ASSERT_EQ(Read(record, "{[0] = 1, [-1] = 2, [10] = 3, [9] = 4}"), "");
    EXPECT_EQ(*record.Find<8>(), 4);
    EXPECT_EQ(record.Count(), 4);
    ASSERT_EQ(Read(record, "12"), "");
    EXPECT_EQ(counter.calls, 3);

    // A value the slot's reader cannot take raises; the listener is not called.
    EXPECT_NE(Read(record, "{[2] = true}"), "");
    EXPECT_EQ(counter.calls, 3);
}

TEST_F(VariadicTables, NamesBindByKindAndKeepTheirSlot) {
    Flagged record;
    ASSERT_EQ(Read(record, "{label = 'x', on = true, speed = 3, at = qvV3(1, 1, 1)}"), "");
    EXPECT_EQ(record.SlotOfName("label"), 0);
    EXPECT_EQ(record.SlotOfName("on"), 1);
    EXPECT_EQ(record.SlotOfName("at"), 2);
    EXPECT_EQ(record.SlotOfName("speed"), 6);  // the first number slot
    EXPECT_EQ(*record.Find<6>(), 3);
    // Kept: a later text for "speed" goes to its slot (as a global-property name, which does not resolve).
    ASSERT_EQ(Read(record, "{speed = 'no.such'}"), "");
    EXPECT_EQ(record.SlotOfName("speed"), 6);
    EXPECT_EQ(*record.Find<6>(), 3);

    // A table matches no kind: the slot numbered by the count of slots holding values.
    Flagged effect;
    ASSERT_EQ(Read(effect, "{'x', true, qvV3(1, 1, 1), qvV3(2, 2, 2)}"), "");
    ASSERT_EQ(Read(effect, "{parts = {{'a', qvV3(1, 2, 3)}, {'b'}}}"), "");
    EXPECT_EQ(effect.SlotOfName("parts"), 4);
    ASSERT_NE(effect.Find<4>(), nullptr);
    EXPECT_EQ(effect.Find<4>()->count(), 2u);
    Named named;
    ASSERT_EQ(Read(named, "{'n', qvV3(0, 0, 0)}"), "");
    EXPECT_NE(Read(named, "{shape = {1}}"), "");  // bound to slot 2, a number: the table is a mismatch
    EXPECT_EQ(named.SlotOfName("shape"), 2);

    // Names bound past slot 8 are skipped.
    Named full;
    ASSERT_EQ(Read(full, "{'a', qvV3(1, 1, 1), 1, 2, 3, 4, 5, 6, 7}"), "");
    ASSERT_EQ(Read(full, "{extra = {}}"), "");
    EXPECT_EQ(full.SlotOfName("extra"), 9);
    EXPECT_EQ(full.Count(), 9);
}

TEST_F(VariadicTables, AssignmentMergesSlotsNamesAndCallbacks) {
    Named source;
    Named target;
    Counter from_source;
    Counter from_target;
    ASSERT_EQ(Read(source, "{'s', count = 1}"), "");
    ASSERT_EQ(Read(target, "{[9] = 9, size = 2}"), "");
    target.SetListener(new QV::TDelegate0<Counter, void>(&from_target, &Counter::Hit));
    target = source;  // the source has no listener: the target keeps its own
    EXPECT_EQ(*target.Find<0>(), "s");
    EXPECT_EQ(*target.Find<8>(), 9);
    EXPECT_EQ(target.SlotOfName("count"), 2);
    EXPECT_EQ(target.SlotOfName("size"), 2);
    ASSERT_EQ(Read(target, "{}"), "");
    EXPECT_EQ(from_target.calls, 1);

    source.SetListener(new QV::TDelegate0<Counter, void>(&from_source, &Counter::Hit));
    target = source;  // replaced by a clone
    ASSERT_EQ(Read(target, "{}"), "");
    EXPECT_EQ(from_target.calls, 1);
    EXPECT_EQ(from_source.calls, 1);
    Named copy(source);
    ASSERT_EQ(Read(copy, "{}"), "");
    EXPECT_EQ(from_source.calls, 2);
}

TEST_F(VariadicTables, CollectionsOfNamedVectorsReadAndPrint) {
    QV::CLuaCollection<Named> list;
    QV::CLuaCollection<Named>::LuaRegister(L());
    ASSERT_EQ(CallProbe("{{'up', qvV3(0, 0, 1)}, {'it\\'s', qvV3(1, 2, 3)}}", [&](QV::CLuaStack& stack) {
                  stack.get_CLuaCollection(list);
                  stack.clear();
                  return 0;
              }),
              "");
    ASSERT_EQ(list.count(), 2u);
    QV::qv_Lua_PushCollection(state, &list);
    lua_setglobal(L(), "list");
    EXPECT_EQ(Eval("list"),
              "{ {'up', { 0.0000, 0.0000, 1.0000} },{'it\\'s', { 1.0000, 2.0000, 3.0000} },}");
}

}  // namespace lua_global_groups_test
