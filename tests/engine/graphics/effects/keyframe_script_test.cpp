// Keyframes and key lists as scripts write them: fields and whole keys from script values, lists replaced
// from tables and edited item by item, the callbacks each edit runs, item references, the list text, and
// keys bound to colour global properties.
#include "engine/graphics/effects/qv_TimelineProperty.h"
#include "engine/graphics/effects/qv_VFXLumpRecord.h"
#include "engine/graphics/effects/qv_VFXModifierChannels.h"
#include "engine/graphics/effects/qv_VFXTypeEntries.h"
#include "engine/graphics/effects/qv_VFXValueTypes.h"
#include "engine/scripting/binding/qv_LuaTypeRegistry.h"
#include "engine/scripting/binding/qv_LuaGlobalProperties.h"
#include "engine/scripting/binding/qv_LuaGlobalPropertyGroups.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "support/system/log_capture.h"
#include "tests/engine/scripting/lua_context_support.h"
#include "tests/engine/scripting/lua_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using FloatKeys = QV::CLuaCollection<VFXKeyframe<float>>;
using IntKeys = QV::CLuaCollection<VFXKeyframe<int>>;

// What a key list's callbacks saw.
struct Calls {
    int replaced = 0;
    std::vector<std::pair<int, VFXKeyframe<int>>> elements;  // (position, the key before the assignment)
    std::vector<unsigned int> fields;

    void OnReplaced() { ++replaced; }
    void OnElement(int* position, void* previous) {
        elements.emplace_back(*position, *static_cast<VFXKeyframe<int>*>(previous));
    }
    void OnField(unsigned int* field, void*) { fields.push_back(*field); }
};

class KeyScripts : public qv_luatest::LuaTest {
protected:
    KeyScripts() {
        FloatKeys::LuaRegister(L());
        IntKeys::LuaRegister(L());
    }
    template <class T>
    void Expose(const char* name, QV::CLuaCollection<T>& list) {
        QV::qv_Lua_PushCollection(state, &list);
        lua_setglobal(L(), name);
    }
    // Takes the script value into the list as its owner's reader does.
    template <class T>
    std::string Take(QV::CLuaCollection<T>& list, const std::string& value) {
        return CallProbe(value, [&](QV::CLuaStack& stack) {
            stack.get_CLuaCollection(list);
            stack.clear();
            return 0;
        });
    }
    // Assigns one key from the script value.
    template <class T>
    std::string Assign(VFXKeyframe<T>& key, const std::string& value, int field = -1) {
        return CallProbe(value, [&key, field](QV::CLuaStack& stack) {
            if (field < 0) {
                key.AssignFromTable(stack);
            } else {
                key.AssignField(static_cast<unsigned int>(field), stack);
            }
            stack.clear();
            return 0;
        });
    }
    static std::string Text(const FloatKeys& list) {
        std::string text;
        list.WriteItemsText(text);
        return text;
    }
};

TEST_F(KeyScripts, TablesFillFieldsByPositionWhateverTheKeys) {
    struct Case {
        const char* table;
        float time;
        int value;
        int variation;
    };
    const Case cases[] = {
        {"{0.5}", 0.5f, 7, 8},               // only the time
        {"{0.5, 3, 1, 99}", 0.5f, 3, 1},     // the fourth entry is ignored
        {"{[1] = 0.25, [2] = 4}", 0.25f, 4, 8},
        {"{}", 0.75f, 7, 8},
    };
    for (const Case& c : cases) {
        VFXKeyframe<int> key(0.75f, 7, 8);
        Calls calls;
        key.SetListener(new QV::TDelegate0<Calls, void>(&calls, &Calls::OnReplaced));
        key.SetNotifier(new QV::TDelegate2<Calls, void, unsigned int*, void*>(&calls, &Calls::OnField));
        ASSERT_EQ(Assign(key, c.table), "") << c.table;
        EXPECT_EQ(key.time, c.time) << c.table;
        EXPECT_EQ(key.Value(), c.value) << c.table;
        EXPECT_EQ(key.variation, c.variation) << c.table;
        // One whole-key call, none per field, and the field callback is back afterwards.
        EXPECT_EQ(calls.replaced, 1) << c.table;
        EXPECT_TRUE(calls.fields.empty()) << c.table;
        ASSERT_EQ(Assign(key, "2", 1), "");
        EXPECT_EQ(calls.fields, std::vector<unsigned int>{1u}) << c.table;
    }

    // Anything but a table leaves the key alone and calls nothing.
    VFXKeyframe<float> key(0.5f, 1.0f, 2.0f);
    Calls calls;
    key.SetListener(new QV::TDelegate0<Calls, void>(&calls, &Calls::OnReplaced));
    for (const char* value : {"3", "'text'", "nil", "true"}) {
        ASSERT_EQ(Assign(key, value), "") << value;
        EXPECT_EQ(key.time, 0.5f);
        EXPECT_EQ(key.Value(), 1.0f);
    }
    EXPECT_EQ(calls.replaced, 0);
    // Colour keys read {r, g, b} for their value and variation.
    VFXKeyframe<vfxColour> colour;
    ASSERT_EQ(Assign(colour, "{0.5, {10, 20, 30}, {1, 2, 3}}"), "");
    EXPECT_EQ(colour.Value(), vfxColour(10, 20, 30));
    EXPECT_EQ(colour.variation, vfxColour(1, 2, 3));
    EXPECT_TRUE(colour.RefersToOwnValue());
}

TEST_F(KeyScripts, ATableForANumberRaisesTheMismatchAndZeroesTheField) {
    VFXKeyframe<float> floats(0.5f, 1.0f, 2.0f);
    EXPECT_EQ(Assign(floats, "{}", 0),
              qv_luatest::RaisedInTest(" parameter mismatch or too few parameters [expected qvScalar]"));
    EXPECT_EQ(floats.time, 0.0f);
    VFXKeyframe<int> ints(0.5f, 1, 2);
    Calls calls;
    ints.SetNotifier(new QV::TDelegate2<Calls, void, unsigned int*, void*>(&calls, &Calls::OnField));
    EXPECT_EQ(Assign(ints, "{0.5, {}}"),
              qv_luatest::RaisedInTest(" parameter mismatch or too few parameters [expected qvS32]"));
    EXPECT_EQ(ints.time, 0.5f);
    EXPECT_EQ(ints.Value(), 0);
    // The error broke off the table, not the key's field callback, which is back in place.
    ASSERT_EQ(Assign(ints, "3", 2), "");
    EXPECT_EQ(calls.fields, std::vector<unsigned int>{2u});
    // A colour component that is not a number raises as well.
    VFXKeyframe<vfxColour> colour;
    EXPECT_NE(Assign(colour, "{1, 'x', 3}", 1).find("parameter mismatch"), std::string::npos);
}

TEST_F(KeyScripts, ReplacingAListKeepsOrderNamesAndCallsOnce) {
    IntKeys list;
    list.defaultValue = VFXKeyframe<int>(0.0f, 5, 0);
    Calls calls;
    list.SetListener(new QV::TDelegate0<Calls, void>(&calls, &Calls::OnReplaced));
    list.SetNotifier(new QV::TDelegate2<Calls, void, int*, void*>(&calls, &Calls::OnElement));
    Expose("keys", list);

    ASSERT_EQ(Take(list, "{{0, 1, 0}, {1, 2, 0}}"), "");
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(list[0].Value(), 1);
    EXPECT_EQ(list[1].time, 1.0f);
    EXPECT_TRUE(list.nameIndex.empty());
    EXPECT_EQ(calls.replaced, 1);

    ASSERT_EQ(Take(list, "{first = {0.5}}"), "");
    ASSERT_EQ(list.count(), 1u);
    EXPECT_EQ(list.IndexOf("first"), 0);
    EXPECT_EQ(list[0].Value(), 5);  // the template's value where the table gave none
    EXPECT_EQ(Eval("keys.first ~= nil and keys[1] ~= nil"), "true");
    ASSERT_EQ(Take(list, "{{0, 3, 0}}"), "");
    EXPECT_EQ(list.IndexOf("first"), -1);
    EXPECT_EQ(Eval("keys.first"), "nil");
    EXPECT_EQ(calls.replaced, 3);

    // A value that is not a table changes nothing and calls nothing.
    ASSERT_EQ(Take(list, "7"), "");
    EXPECT_EQ(list.count(), 1u);
    EXPECT_EQ(list[0].Value(), 3);
    EXPECT_EQ(calls.replaced, 3);
    EXPECT_TRUE(calls.elements.empty());

    // One key assigned: one element call with the key as it was; keys 0 and count + 1 drop the value.
    ASSERT_EQ(Run("keys[1] = {0.25, 9, 1}; keys[0] = {0, 1, 0}; keys[2] = {0, 1, 0}"), "");
    ASSERT_EQ(calls.elements.size(), 1u);
    EXPECT_EQ(calls.elements[0].first, 0);
    EXPECT_EQ(calls.elements[0].second.Value(), 3);
    EXPECT_EQ(list.count(), 1u);
    EXPECT_EQ(list[0].Value(), 9);
    EXPECT_EQ(list[0].variation, 1);
    EXPECT_EQ(calls.replaced, 3);
}

TEST_F(KeyScripts, TimelineKeyEditsMarkDirtyAndTheListPrints) {
    TimelineProperty<float> timeline(1.0f);
    timeline.Bake();
    Expose("t", static_cast<FloatKeys&>(timeline));
    EXPECT_EQ(Eval("t"), "{ {0.0000, 1.0000, 0.0000}, {0.2000, 1.0000, 0.0000}, {0.8000, 1.0000, 0.0000}, "
                         "{1.0000, 1.0000, 0.0000}, }");

    ASSERT_EQ(Run("t[4] = {1, 9, 0}"), "");
    EXPECT_TRUE(timeline.dirty);
    EXPECT_FLOAT_EQ(timeline.Evaluate(1.0f, 0.0f), 1.0f);  // the old tables until the bake
    timeline.Bake();
    EXPECT_FLOAT_EQ(timeline.Evaluate(1.0f, 0.0f), 9.0f);

    // The replaced key was bound again: a later edit of one of its fields reaches the timeline.
    timeline.Bake();
    ASSERT_EQ(CallProbe("5", [&](QV::CLuaStack& stack) {
                  timeline[3].AssignField(1, stack);
                  return 0;
              }),
              "");
    EXPECT_TRUE(timeline.dirty);

    // A whole replacement gives the timeline its new keys.
    ASSERT_EQ(Take(static_cast<FloatKeys&>(timeline), "{{0, 2, 0}, {0.3, 2, 0}, {0.6, 2, 0}, {1, 2, 0}}"), "");
    EXPECT_EQ(timeline.keyCount, 4u);
    timeline.Bake();
    EXPECT_FLOAT_EQ(timeline.Evaluate(0.5f, 0.0f), 2.0f);
    EXPECT_TRUE(timeline.isConstant);
    EXPECT_EQ(Text(timeline), "{0.0000, 2.0000, 0.0000}, {0.3000, 2.0000, 0.0000}, {0.6000, 2.0000, 0.0000}, "
                              "{1.0000, 2.0000, 0.0000}, ");
}

// A list of float timelines: each item is the timeline's key list, edited in place.
TEST_F(KeyScripts, TimelineListsHandOutTheirTimelinesKeys) {
    using Timelines = QV::CLuaCollection<TimelineProperty<float>>;
    Timelines::LuaRegister(L());
    Timelines spins;
    spins.Resize(3);
    for (auto& timeline : spins) timeline.Bake();
    Expose("spins", spins);

    ASSERT_EQ(Run("spins[2][4] = {1, 9, 0}"), "");
    EXPECT_FALSE(spins[0].dirty);
    EXPECT_TRUE(spins[1].dirty);
    spins[1].Bake();
    EXPECT_FLOAT_EQ(spins[1].Evaluate(1.0f, 0.0f), 9.0f);

    // A table for one item replaces that timeline's keys.
    ASSERT_EQ(Run("spins[3] = {{0, 4, 0}, {0.3, 4, 0}, {0.6, 4, 0}, {1, 4, 0}}"), "");
    EXPECT_TRUE(spins[2].dirty);
    spins[2].Bake();
    EXPECT_FLOAT_EQ(spins[2].Evaluate(0.5f, 0.0f), 4.0f);
    EXPECT_EQ(Eval("type(spins[3][2])"), "userdata");
    EXPECT_EQ(Eval("spins[3][5]"), "nil");
    EXPECT_NE(Eval("spins").find("{0.3000, 4.0000, 0.0000}, "), std::string::npos);

    // The whole list replaced from a table: new timelines, and an item a script kept goes stale.
    ASSERT_EQ(Run("held = spins[1]"), "");
    ASSERT_EQ(Take(spins, "{{{0, 1, 0}, {0.2, 1, 0}, {0.8, 1, 0}, {1, 1, 0}}}"), "");
    ASSERT_EQ(spins.count(), 1u);
    spins[0].Bake();
    EXPECT_FLOAT_EQ(spins[0].Evaluate(0.5f, 0.0f), 1.0f);
    EXPECT_EQ(Run("local k = held[1]"), qv_luatest::RaisedInTest("Invalid object reference passed to C++"));
    ASSERT_EQ(Take(spins, "5"), "");
    EXPECT_EQ(spins.count(), 1u);
}

// A key a script holds is found again through its list on every use, and goes stale with a replacement.
TEST_F(KeyScripts, PushedKeysReferToTheListUntilItIsReplaced) {
    FloatKeys list;
    list.Append(VFXKeyframe<float>(0.0f, 1.0f, 0.0f));
    Expose("keys", list);
    ASSERT_EQ(Run("held = keys[1]"), "");
    const auto target = [&]() -> void* {
        void* found = nullptr;
        EXPECT_EQ(CallProbe("held", [&](QV::CLuaStack& stack) {
                      qvLuaCell* cell = qv_LuaToCell(L(), 1);
                      found = cell ? qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(cell->box)) : nullptr;
                      stack.clear();
                      return 0;
                  }),
                  "");
        return found;
    };
    EXPECT_EQ(target(), &list[0]);
    for (int i = 0; i < 50; ++i) list.Append(VFXKeyframe<float>());  // growth moves the keys
    EXPECT_EQ(target(), &list[0]);
    ASSERT_EQ(Take(list, "{{0, 2, 0}}"), "");
    EXPECT_EQ(target(), nullptr);
}

// A colour key's value and spread read as colours that refer to the key: components are read and written in
// place (the colour's element callback hears each write), a colour object assigns like a table, and keys
// outside 1..3 are refused without touching anything.
TEST_F(KeyScripts, ColourKeysHandOutColoursThatReferToTheKey) {
    using ColourKeys = QV::CLuaCollection<VFXKeyframe<vfxColour>>;
    ColourKeys::LuaRegister(L());
    qv_VFX_RegisterKeyframeClasses(L());
    ColourKeys keys;
    keys.Append(VFXKeyframe<vfxColour>(0.5f, vfxColour(10, 20, 30), vfxColour(1, 2, 3)));
    Expose("keys", keys);
    struct Heard {
        std::vector<std::pair<int, short>> writes;  // (index, the component before)
        void OnElement(int* index, void* previous) { writes.emplace_back(*index, *static_cast<short*>(previous)); }
    } heard;
    keys[0].value.SetNotifier(new QV::TDelegate2<Heard, void, int*, void*>(&heard, &Heard::OnElement));

    EXPECT_EQ(Eval("type(keys[1][2])"), "userdata");
    EXPECT_EQ(Eval("keys[1][2]"), "10, 20, 30");
    EXPECT_EQ(Eval("keys[1][3][\"3\"]"), "3");
    EXPECT_EQ(Eval("keys[1][2][4]"), "nil");
    ASSERT_EQ(Run("local c = keys[1][2] c[2] = 99"), "");
    EXPECT_EQ(keys[0].value, vfxColour(10, 99, 30));
    ASSERT_EQ(heard.writes.size(), 1u);
    EXPECT_EQ(heard.writes[0], (std::pair<int, short>{1, 20}));

    const struct {
        const char* chunk;
        const char* error;
    } refused[] = {
        {"keys[1][2][4] = 1", "colour component 4 is outside 1..3"},
        {"keys[1][2][0] = 1", "colour component 0 is outside 1..3"},
        {"local v = keys[1][2].x", "parameter mismatch or too few parameters [expected qvS32]"},
        {"keys[1][2][1] = {}", "parameter mismatch or too few parameters"},
    };
    for (const auto& c : refused) {
        const std::string error = Run(c.chunk);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.chunk << ": " << error;
        EXPECT_EQ(keys[0].value, vfxColour(10, 99, 30)) << c.chunk;
    }
    EXPECT_EQ(heard.writes.size(), 1u);

    // A colour object is taken like a table: its components are copied.
    ASSERT_EQ(Run("keys[1][2] = keys[1][3]"), "");
    EXPECT_EQ(keys[0].Value(), vfxColour(1, 2, 3));
    EXPECT_TRUE(keys[0].RefersToOwnValue());

    // Scripts cannot make one, and a colour kept past a replacement of its list refers to nothing.
    const std::string make = Run(std::string("local c = ") + vfxColourTypeName::TypeName() + "()");
    EXPECT_NE(make.find("garbage collection (consequently creation from lua) is not yet implemented for this type."),
              std::string::npos)
        << make;
    ASSERT_EQ(Run("held = keys[1][3]"), "");
    ASSERT_EQ(Take(keys, "{{0, {4, 5, 6}, {0, 0, 0}}}"), "");
    EXPECT_EQ(Run("local v = held[1]"), qv_luatest::RaisedInTest("Invalid object reference passed to C++"));
}

// The unsigned pair's class: elements 1 and 2 in place as numbers (the upper half of the range reads
// negative), the element callback with the previous value, refusals that leave the pair alone.
TEST_F(KeyScripts, UnsignedPairsReadAndWriteInPlace) {
    vfxVec<unsigned int, 2>::LuaRegister(L());
    vfxVec<unsigned int, 2> pair;
    struct Heard {
        std::vector<std::pair<int, unsigned int>> writes;
        void OnElement(int* index, void* previous) {
            writes.emplace_back(*index, *static_cast<unsigned int*>(previous));
        }
    } heard;
    pair.SetNotifier(new QV::TDelegate2<Heard, void, int*, void*>(&heard, &Heard::OnElement));
    qv_VFX_PushUnsignedPairRef(L(), &pair);
    lua_setglobal(L(), "p");
    EXPECT_EQ(Eval("p"), "0, 128,");
    ASSERT_EQ(Run("p[2] = 200 p['1'] = 4"), "");
    EXPECT_EQ(pair[0], 4u);
    EXPECT_EQ(pair[1], 200u);
    const std::vector<std::pair<int, unsigned int>> expected = {{1, 128u}, {0, 0u}};
    EXPECT_EQ(heard.writes, expected);
    pair[0] = 4294967295u;
    EXPECT_EQ(Eval("p[1] .. ' ' .. p[2] .. ' ' .. tostring(p[3])"), "-1 200 nil");
    EXPECT_NE(Run("p[3] = 1").find("pair element 3 is outside 1..2"), std::string::npos);
    EXPECT_NE(Run("p[1] = {}").find("parameter mismatch"), std::string::npos);
    EXPECT_EQ(pair[0], 4294967295u);
    EXPECT_EQ(heard.writes.size(), 2u);
    const std::string make = Run(std::string("local q = ") + QV::LuaGeneratedTypeName<vfxVec<unsigned int, 2>,
                                                                                     QV::kQvLuaPrefixSimpleType>::TypeName() + "()");
    EXPECT_NE(make.find("garbage collection (consequently creation from lua) is not yet implemented for this type."),
              std::string::npos)
        << make;
}

// The colour pair's class: elements are colours in place; a table assigned to an element is read into it,
// its whole-value callback runs, then the pair's element callback with the index and the element before;
// anything else is left unread and the call fails, the pair unchanged.
TEST_F(KeyScripts, ColourPairsHandOutTheirColoursAndTakeTablesPerElement) {
    vfxColour::LuaRegister(L());
    qv_VFX_RegisterColourPairClass(L());
    vfxVec<vfxColour, 2> pair;
    pair[0] = vfxColour(1, 2, 3);
    pair[1] = vfxColour(-4, 5, 6);
    std::vector<std::string> heard;
    struct Pair {
        std::vector<std::string>* heard;
        void OnElement(int* index, void* previous) {
            const vfxColour& before = *static_cast<vfxColour*>(previous);
            heard->push_back("pair " + std::to_string(*index) + " was " + std::to_string(before[0]));
        }
    } onPair{&heard};
    struct Inner {
        std::vector<std::string>* heard;
        void OnWhole() { heard->push_back("inner"); }
    } onInner{&heard};
    pair.SetNotifier(new QV::TDelegate2<Pair, void, int*, void*>(&onPair, &Pair::OnElement));
    pair[1].SetListener(new QV::TDelegate0<Inner, void>(&onInner, &Inner::OnWhole));
    qv_VFX_PushColourPairMember(L(), &pair);
    lua_setglobal(L(), "p");
    EXPECT_EQ(Eval("p"), "{1, 2, 3}, {-4, 5, 6}");
    EXPECT_EQ(Eval("type(p[1]) .. ' ' .. p[2][1] .. ' ' .. tostring(p[3])"), "userdata -4 nil");
    ASSERT_EQ(Run("p[2] = {7, 8, 9}"), "");
    EXPECT_EQ(pair[1], vfxColour(7, 8, 9));
    EXPECT_EQ(heard, (std::vector<std::string>{"inner", "pair 1 was -4"}));
    ASSERT_EQ(Run("p[1][3] = 30"), "");
    EXPECT_EQ(pair[0][2], 30);
    EXPECT_NE(Run("p[2] = 5").find("call parameter mismatch"), std::string::npos);
    EXPECT_EQ(pair[1], vfxColour(7, 8, 9));
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_NE(Run("local c = p.x").find("parameter mismatch"), std::string::npos) << "keys are numbers";
    using PairName = QV::LuaGeneratedTypeName<vfxVec<vfxColour, 2>, QV::kQvLuaPrefixSimpleType>;
    EXPECT_EQ(Eval("p.___typename"), PairName::TypeName());
    const std::string make = Run(std::string("local q = ") + PairName::TypeName() + "()");
    EXPECT_NE(make.find("garbage collection (consequently creation from lua) is not yet implemented for this type."),
              std::string::npos)
        << make;
}

// The effects' value types are in the type registry in their order, and registering the registry's
// entries on a state gives each its global constructor: the records and the lump list make empty ones,
// the vectors and keyframes refuse.
TEST_F(KeyScripts, TheEffectsTypeEntriesRegisterEveryValueType) {
    qv_VFX_EnsureTypeEntries();
    const auto position = [](auto* probe) {
        using Entry = std::remove_pointer_t<decltype(probe)>;
        for (std::size_t i = 0; i < qv_LuaTypeEntryCount(); ++i) {
            if (dynamic_cast<Entry*>(qv_LuaTypeEntryAt(i))) return static_cast<long>(i);
        }
        return -1L;
    };
    const long positions[] = {
        position(static_cast<QV::LuaTypeEntry<vfxVec<unsigned int, 2>>*>(nullptr)),
        position(static_cast<QV::LuaTypeEntry<vfxColour>*>(nullptr)),
        position(static_cast<QV::LuaTypeEntry<vfxVec<vfxColour, 2>>*>(nullptr)),
        position(static_cast<QV::LuaTypeEntry<VFXLumpRecord>*>(nullptr)),
        position(static_cast<QV::LuaTypeEntry<QV::LuaNamedVector>*>(nullptr)),
        position(static_cast<QV::LuaTypeEntry<VFXKeyframe<int>>*>(nullptr)),
        position(static_cast<QV::LuaTypeEntry<VFXKeyframe<vfxColour>>*>(nullptr)),
        position(static_cast<QV::LuaTypeEntry<VFXKeyframe<float>>*>(nullptr)),
        position(static_cast<QV::LuaTypeEntry<QV::CLuaCollection<VFXLumpRecord>>*>(nullptr)),
        position(static_cast<QV::LuaTypeEntry<QV::VFXConversionTable>*>(nullptr)),
        position(static_cast<QV::LuaTypeEntry<QV::VFXModifierChannel>*>(nullptr)),
        position(static_cast<QV::LuaTypeEntry<QV::VFXModifierSubscriptions>*>(nullptr)),
    };
    ASSERT_GE(positions[0], 0);
    for (std::size_t i = 1; i < std::size(positions); ++i) EXPECT_EQ(positions[i], positions[0] + static_cast<long>(i)) << i;

    QV::CLuaState fresh;  // a state of its own with its lock, as the effects' start-up has
    luaL_openlibs(fresh.GetOwnedState());
    qv_LuaRegisterTypeEntries(fresh);
    lua_State* S = fresh.GetLuaState();
    const std::string made = std::string("return tostring(") + VFXLumpRecord::TypeName() + "()) .. tostring(" +
                             QV::CLuaCollection<VFXLumpRecord>::TypeName() + "()) .. tostring(" +
                             QV::LuaNamedVector::TypeName() + "()[1] == nil)";
    EXPECT_EQ(qv_luatest::EvalIn(S, std::string("(function() ") + made + " end)()"), "{ '', 0 },{ }true");
    const std::string refused = qv_luatest::EvalIn(S, std::string(VFXKeyframeTypeName<float>::TypeName()) + "()");
    EXPECT_NE(refused.find("VFXKeyframe should not be created from lua."), std::string::npos) << refused;
    EXPECT_EQ(qv_luatest::EvalIn(S, "type(VFXModifierChannel) .. type(VFXModifierSubscriptions)"), "functionfunction");
}

TEST_F(KeyScripts, KeyTextsAreNeverCut) {
    std::string text;
    qv_VFX_AppendKeyText(text, VFXKeyframe<float>(1e30f, -1e30f, 1e30f));
    EXPECT_EQ(text.rfind("{1000000015047466219876688855040.0000, -1000000015047466219876688855040.0000, ", 0), 0u)
        << text;
    EXPECT_EQ(text.substr(text.size() - 8), ".0000}, ") << text;
}

// Colour keys bound to an "int3" group of the shared script state.
class ColourKeyGlobals : public qv_luacontext::ContextTest {
protected:
    ColourKeyGlobals() {
        Script("effects\\globals\\colours.lua",
               "local t = {_NAME = 'effects.globals.colours'} strict_type('int3')(t) vfx_global(t) colours = t "
               "t.blood = {200, 10, 10} t['dark.red'] = {90, 0, 0}");
        qv_Lua_InstallActiveDataHooks();
        qv_Service_CreateActiveData();
        qv_LuaGlobalProperties_Init();
        qv_VFX_RegisterGlobalPropertyCreators();
    }
    ~ColourKeyGlobals() override {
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
    // Sets one field of the key from a text, as a script's table entry would.
    static void SetField(VFXKeyframe<vfxColour>& key, unsigned int field, const char* text) {
        qvServiceUseGuard<QV::ActiveDataService> guard(QV::ActiveDataService::Instance());
        QV::CStack stack(*static_cast<QV::CLua*>(guard->GetScriptState()));
        stack.push_qvString(std::string(text));
        key.AssignField(field, stack);
    }
};

TEST_F(ColourKeyGlobals, KeysReferToTheGroupsStorage) {
    VFXKeyframe<vfxColour> key(0.0f, vfxColour(1, 2, 3), vfxColour());
    SetField(key, 1, "colours.blood");
    EXPECT_FALSE(key.RefersToOwnValue());
    EXPECT_EQ(key.valueRef, qv_GlobalProperty_FindField<vfxColour>("colours", "blood"));
    EXPECT_EQ(key.Value(), vfxColour(200, 10, 10));
    EXPECT_EQ(key.value, vfxColour(1, 2, 3));

    // A later change of the property shows at the next evaluation of a timeline holding the key.
    TimelineProperty<vfxColour> timeline(vfxColour(0, 0, 0));
    for (auto& k : timeline) k = key;
    EXPECT_EQ(Shared("colours.blood = {50, 60, 70} print(colours.blood[2])"), "60\n");
    EXPECT_EQ(timeline.Evaluate(0.5f, 0.0f), vfxColour(50, 60, 70));

    // The field name runs to the end of the reference, dots and all; a variation copies the value.
    SetField(key, 2, "colours.dark.red");
    EXPECT_EQ(key.variation, vfxColour(90, 0, 0));
    SetField(key, 1, "colours.dark.red");
    EXPECT_EQ(key.Value(), vfxColour(90, 0, 0));
}

TEST_F(ColourKeyGlobals, ReferencesThatNameNothing) {
    qv_files_test::LogCapture log;
    VFXKeyframe<vfxColour> key(0.0f, vfxColour(1, 2, 3), vfxColour(4, 5, 6));
    // An unknown field: the group's default, logged.
    SetField(key, 1, "colours.nope");
    EXPECT_EQ(qv_files_test::LogCapture::Count("Invalid Global Property Name 'nope'. Returning Default"), 1);
    EXPECT_FALSE(key.RefersToOwnValue());

    // No group, or no '.': the key keeps (or returns to) its own value, the variation stays.
    for (const char* reference : {"nothing.blood", "nodot"}) {
        SetField(key, 1, reference);
        EXPECT_TRUE(key.RefersToOwnValue()) << reference;
        EXPECT_EQ(key.Value(), vfxColour(1, 2, 3)) << reference;
        SetField(key, 2, reference);
        EXPECT_EQ(key.variation, vfxColour(4, 5, 6)) << reference;
    }
    EXPECT_EQ(qv_files_test::LogCapture::Count("Error loading global property: nothing"), 2);
}

}  // namespace
