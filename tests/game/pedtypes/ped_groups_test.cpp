// The weighted lists, the weight records and the groups: their fields, readers and exact dumps, stale
// element references, the module binding of a group, and the registration of every built class.
#include <gtest/gtest.h>

#include <string>

#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "game/pedtypes/CLuaPedModeVoiceItem.h"
#include "game/pedtypes/CLuaPedVector.h"
#include "game/pedtypes/CLuaTypeWeightDef.h"
#include "game/pedtypes/CPedGroup.h"
#include "game/pedtypes/PedTypeRegistration.h"
#include "game/tuning/tuning_test_support.h"

namespace ped_groups_test {

// Expected when a setter does not take the value it was given and leaves it on the stack.
constexpr const char* kCountMismatch =
    "call parameter mismatch - too many or too few a parameter count declared in call back";
// Expected when a script uses an element whose list has been cleared or deleted.
constexpr const char* kInvalidReference = "Invalid object reference passed to C++";

using TypeList = CLuaPedVector<CLuaTypeWeightDef>;
using CategoryList = CLuaPedVector<CLuaCategoryWeight>;
using VoiceList = CLuaPedVector<CLuaPedModeVoiceItem>;

// Only registers the classes. The tests own their lists and groups themselves and hand them to Lua
// with PushGlobal where a script needs them.
class PedGroups : public qv_tuningtest::TuningTest {
protected:
    PedGroups() {
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        RegisterPedTypeClasses(L, *Lua().GetLuaLock());
    }
    // The object stays owned by the caller and Lua gets only a reference; the stale-reference test
    // deletes its pushed list itself.
    template <class C>
    void PushGlobal(const char* name, C* object) {
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        CLuaTypeBinding<C>::Push(L, object);
        lua_setglobal(L, name);
    }
};

TEST_F(PedGroups, RegistrationWalksTheTableAndSkipsClassesNotBuilt) {
    const auto rows = PedTypeClassRows();
    // The count and the three positions pin the table, so adding or moving a class means updating
    // them here.
    ASSERT_EQ(rows.size(), 41u);
    EXPECT_STREQ(rows[0].name, "CLuaAnimDualFlags");
    EXPECT_STREQ(rows[7].name, "CPedGroup");
    EXPECT_STREQ(rows[40].name, "CLuaEffectsMap");
    for (const PedTypeClassRow& row : rows) {
        // Goes through _G with a quoted name because names such as
        // CLuaPedVector<CLuaTypeWeightDef> are not valid Lua identifiers.
        const std::string global = std::string("type(_G[\"") + row.name + "\"])";
        // A row without a register function stands for a class that is not built, and it must
        // leave no global behind.
        EXPECT_EQ(Eval(global), row.register_class ? "function" : "nil") << row.name;
        if (row.register_class) {
            // The global is the class's constructor: calling it gives an object whose metatable
            // must carry the name of the same row.
            EXPECT_EQ(Eval(std::string("getmetatable(_G[\"") + row.name + "\"]()).___typename"), row.name);
        }
    }
    // Registering again replaces the metatable; values made before keep theirs and still work.
    Do("old = CLuaTypeWeightDef() old.Type = 'A'");
    {
        QV::CStack stack(Lua());
        RegisterPedTypeClasses(stack.getState(), *Lua().GetLuaLock());
    }
    EXPECT_EQ(Eval("getmetatable(old) == getmetatable(CLuaTypeWeightDef()), old.Type"), "false,A");
}

TEST_F(PedGroups, WeightRecordsReadAndWriteTheirFieldsInAnyCase) {
    Do("w = CLuaTypeWeightDef() w.type = 'OLD_MAN' w.WEIGHT = 0.5 w.Colour = 3");
    // Type and Group read the same stored name, so both give OLD_MAN; the unknown Colour is
    // ignored on writing and nil on reading.
    EXPECT_EQ(Eval("w.Type, w.Group, w.Weight, w.Colour"), "OLD_MAN,OLD_MAN,0.5,nil");
    EXPECT_EQ(Eval("tostring(w)"), "\t\t\t{type = \"OLD_MAN\" , weight = 0.5},\r");
    // Writing through Group also turns the entry into a group, which is why the dump changes from
    // "type =" to "group =".
    Do("w.Group = 'CITY' w.Weight = 1");
    EXPECT_EQ(Eval("w.Type, tostring(w)"), "CITY,\t\t\t{group = \"CITY\" , weight = 1},\r");
    Do("c = CLuaCategoryWeight() c.group = 'A' c.Other = 1");
    EXPECT_EQ(Eval("c.Group, c.Weight, c.Other, tostring(c)"), "A,1,nil,\t{ group=\"A\", weight=1.000000},\r");
    Do("v = CLuaPedModeVoiceItem() v.Name = 'x'");
    // A voice item starts with weight 0 and chance 1, while the other two records start with
    // weight 1.
    EXPECT_EQ(Eval("v.Weight, v.Chance, tostring(v)"), "0,1,\t\t\t{ Name='x' Weight=0 Chance=1}\r");
    ExpectOutcome("w.Weight = 'heavy'", " parameter mismatch or too few parameters [expected qvScalar]");
}

TEST_F(PedGroups, ListsIndexFromOneAndAppendOnEveryAssignment) {
    Do("l = CLuaPedVector_CLuaTypeWeightDef or _G['CLuaPedVector<CLuaTypeWeightDef>']()");
    // The keys 7, 1 and 99 are ignored and each assignment appends, so the list ends with three
    // elements. The nil adds a default one, with an empty name and weight 1.
    Do("e = {Type = 'x', Weight = 2} l[7] = e l[1] = e l[99] = nil");
    EXPECT_EQ(Eval("l[1].Type, l[1].Weight, l[2].Type, l[3].Type, l[3].Weight"), "x,2,x,,1");
    EXPECT_EQ(Eval("l[0], l[4], l[-1]"), "nil,nil,nil");
    // Reading accepts positions only: a text key raises the typed-read error instead of giving
    // nil.
    ExpectOutcome("return l.first", "[expected");
    // An object of the element class is copied; the list keeps its own element.
    Do("w = CLuaTypeWeightDef() w.Group = 'G' l[1] = w w.Weight = 5");
    // w.Weight was set to 5 after the assignment, but the element still has 1, so the list does
    // not share the script's object.
    EXPECT_EQ(Eval("l[4].Type, l[4].Weight, string.sub(tostring(l[4]), 1, 12)"), "G,1,\t\t\t{group = ");
    // Another kind of value is left over: the call fails after the default element went in.
    ExpectOutcome("l[1] = 5", kCountMismatch);
    // The failed call is not undone: the default element it had appended remains as the fifth.
    EXPECT_EQ(Eval("l[5].Type, l[5].Weight"), ",1");
    // Element references write through to the list.
    Do("l[1].Weight = 8");
    EXPECT_EQ(Eval("l[1].Weight"), "8");
    // Voice items have their own defaults.
    Do("vl = _G['CLuaPedVector<CLuaPedModeVoiceItem>']() vl[1] = nil vl[1] = {name = 'hi', chance = 0.5, Bogus = 1}");
    // The nil appends a default item, and the table after it fills a second one, matching its keys
    // in any case and ignoring Bogus.
    EXPECT_EQ(Eval("vl[1].Weight, vl[1].Chance, vl[2].Name, vl[2].Chance"), "0,1,hi,0.5");
}

TEST_F(PedGroups, ListDumpsAreExact) {
    TypeList types;
    EXPECT_EQ(types.Dump(), "\t\t\t\t\t\t<empty>\n");
    CLuaTypeWeightDef old_man;
    old_man.Name = "OLD_MAN";
    types.Append(old_man);
    EXPECT_EQ(types.Dump(), "\t{\n\t\t\t{type = \"OLD_MAN\" , weight = 1},\r\t},\n");
    CategoryList categories;
    CLuaCategoryWeight a;
    a.Group = "A";
    categories.Append(a);
    PushGlobal("cats", &categories);
    EXPECT_EQ(Eval("tostring(cats)"), "\t{\n\t{ group=\"A\", weight=1.000000},\r\t},\n");
    // No fixed buffer: a long group name is written whole.
    a.Group = std::string(300, 'g');
    // The fixed text around an empty name plus the 300 letters; any truncation would make the
    // length fall short.
    EXPECT_EQ(a.Dump().size(), std::string("\t{ group=\"\", weight=1.000000},\r").size() + 300);
    VoiceList voices;
    CLuaPedModeVoiceItem line;
    line.Name = "x";
    voices.Append(line);
    EXPECT_EQ(voices.Dump(), "\t{\n\t\t\t{ Name='x' Weight=0 Chance=1}\r\t},\n");
}

TEST_F(PedGroups, ElementReferencesGoStaleWhenTheListClearsOrGoes) {
    // Made on the heap so that the test itself decides when the list goes away while Lua still
    // holds references to it.
    auto* list = new CategoryList;
    CLuaCategoryWeight a;
    a.Group = "A";
    list->Append(a);
    PushGlobal("cats", list);
    Do("first = cats[1]");
    // Growth keeps the reference valid.
    for (int i = 0; i < 64; ++i) list->Append(a);
    EXPECT_EQ(Eval("first.Group"), "A");
    list->Clear();
    // The reference is checked on use, so a script gets an error instead of reading an element
    // that no longer exists.
    ExpectOutcome("return first.Group", kInvalidReference);
    list->Append(a);
    // A fresh reference is needed because first is already stale from Clear; this one tests
    // deletion on its own.
    Do("second = cats[1]");
    delete list;
    ExpectOutcome("return second.Group", kInvalidReference);
    // The variables are local to this test, so the globals that refer to them are dropped here.
    Do("cats = nil first = nil second = nil collectgarbage()");
}

TEST_F(PedGroups, TheCategoryReaderKeepsNamedFirstEntries) {
    CategoryList list;
    PushGlobal("cats", &list);
    // Read through a test function that hands the list its argument.
    QV::CStack stack(Lua());
    lua_State* L = stack.getState();
    // The list travels as an upvalue because a lambda must capture nothing to convert to a plain
    // lua_CFunction.
    lua_pushlightuserdata(L, &list);
    lua_pushcclosure(
        L,
        [](lua_State* state) {
            return qv_LuaGuarded(state, [state] {
                auto* target = static_cast<CategoryList*>(lua_touserdata(state, lua_upvalueindex(1)));
                QV::CLuaStack args(state);
                target->ReadUnique(args);
                // Returns whatever the reader leaves on the stack, so the Evals below can tell a
                // value that was taken ("") from one that was left over ("5").
                return lua_gettop(state);
            });
        },
        1);
    lua_setglobal(L, "readCategories");
    // Only the first entry survives: the second has no name, and the third repeats 'A', so its
    // default weight does not replace the 2.
    EXPECT_EQ(Eval("readCategories({{Group = 'A', Weight = 2}, {Weight = 3}, {group = 'A'}})"), "");
    ASSERT_EQ(list.Size(), 1u);
    EXPECT_EQ(list[0].Weight, 2.0f);
    EXPECT_EQ(Eval("readCategories(nil)"), "");
    EXPECT_EQ(list.Size(), 1u);
    Do("other = _G['CLuaPedVector<CLuaCategoryWeight>']() other[1] = {Group = 'B'} other[1] = {Group = 'C'}");
    EXPECT_EQ(Eval("readCategories(other)"), "");
    // An object replaces the contents where nil left them alone: A is gone and only B and C
    // remain. Merging would have given three.
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_EQ(list[1].Group, "C");
    EXPECT_EQ(Eval("readCategories(5)"), "5");
}

TEST_F(PedGroups, AGroupReadsItsFieldsAndReplacesItsEntries) {
    CPedGroup group;
    PushGlobal("g", &group);
    Do("g.Version = 2 g.sameweights = true g.Colour = 'red'");
    EXPECT_EQ(Eval("g.Version, g.SameWeights, g.Colour, type(g.Name)"), "2,true,nil,nil");
    Do("g.Group = {{Type = 'A'}, {Type = ''}, {Group = 'A', Weight = 4}, {Type = 'B', Weight = 0.5}}");
    // Of the four entries the empty name is dropped, and so is the group 'A', because the type 'A'
    // already holds that name. A and B are left, with the B of weight 0.5 second.
    ASSERT_EQ(group.Group.Size(), 2u);
    EXPECT_EQ(group.Group[0].Name, "A");
    EXPECT_FALSE(group.Group[0].IsGroup);
    EXPECT_EQ(group.Group[1].Weight, 0.5f);
    // nil changes nothing; a list object is copied; a number is left over.
    Do("g.Group = nil");
    EXPECT_EQ(group.Group.Size(), 2u);
    Do("l = _G['CLuaPedVector<CLuaTypeWeightDef>']() l[1] = {Group = 'CITY'} g.Group = l");
    ASSERT_EQ(group.Group.Size(), 1u);
    EXPECT_TRUE(group.Group[0].IsGroup);
    ExpectOutcome("g.Group = 5", kCountMismatch);
    // Unlike an append to the list, which leaves a default element behind, a refused value here
    // does not change the group's entries.
    EXPECT_EQ(group.Group.Size(), 1u);
    EXPECT_EQ(Eval("g.Group[1].Type"), "CITY");
    group.Version = 2.0f;
    group.SameWeights = true;
    EXPECT_EQ(Eval("tostring(g)"),
              "\t{\r\t\tVersion = 2\r\t\tSameWeights\t\t\t= TRUE\r\t\tGroup =\t\r\t\t{\r\t{\n\t\t\t{group = \"CITY\" , "
              "weight = 1},\r\t},\n\t}\r");
    CPedGroup empty;
    EXPECT_EQ(empty.Dump(),
              "\t{\r\t\tVersion = 0\r\t\tSameWeights\t\t\t= FALSE\r\t\tGroup =\t\r\t\t{\r\t\t\t\t\t\t<empty>\n\t}\r");
}

TEST_F(PedGroups, AGroupMadeInLuaLivesAsLongAsItsListDoes) {
    // g is local to the chunk, so afterwards only the list reference in entries can keep the group
    // alive.
    Do("local g = CPedGroup() g.Group = {{Type = 'A'}} entries = g.Group");
    // Run twice, since Lua frees a finalised userdata only in a later cycle than the one that ran
    // its finaliser.
    Do("collectgarbage() collectgarbage()");
    EXPECT_EQ(Eval("entries[1].Type"), "A");
    Do("entries = nil collectgarbage()");
}

TEST_F(PedGroups, AGroupModuleFillsItsBoundGroup) {
    CPedGroup group;
    {
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        QV::CLuaTable module(stack);
        QV::CLuaTable metatable(stack);
        // The metatable ties the module table to this group, so the group must outlive every
        // access made through the module.
        group.BindModuleMetatable(metatable);
        module.SetMetatable(&metatable);
        module.Push(L);
        lua_setglobal(L, "group_module");
    }
    // setfenv makes the module the chunk's global table, so plain assignments such as Version = 2
    // go through its metatable and end up in the group's fields.
    Do("local chunk = loadstring('Version = 2; SameWeights = true; Group = {{Type = \"A\"}}')"
       " setfenv(chunk, group_module) chunk()");
    EXPECT_EQ(group.Version, 2.0f);
    EXPECT_TRUE(group.SameWeights);
    ASSERT_EQ(group.Group.Size(), 1u);
    EXPECT_EQ(group.Group[0].Name, "A");
    // Reads take the same path back to the group, and a name that the group does not have gives
    // nil.
    EXPECT_EQ(Eval("group_module.Version, group_module.Unknown"), "2,nil");
    EXPECT_EQ(Eval("string.sub(tostring(group_module), 1, 3)"), "\t{\r");
    // The bindings go with the module.
    Do("group_module = nil collectgarbage() collectgarbage()");
}

}  // namespace ped_groups_test
