// Modifier channels: one channel's output for an input (type, conversion, inversion, limits, data graph),
// a channel set applying its channels and its default channel to the emitter's parameters, and a modifier
// module's script face.
#include "engine/graphics/effects/qv_VFXDataChannel.h"
#include "engine/graphics/effects/qv_VFXDefinitions.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/effects/qv_VFXModifierChannels.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaScriptSource.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace qv_vfx_modifier_channels_test {

using QV::VFXDataChannel;
using QV::VFXModifierChannel;
using QV::VFXModifierChannels;
using QV::VFXModifierSubscriptions;

// Names are compared as hashes, so the tests build the key a lookup expects: seed 0, the text's
// bytes, no terminating zero. The same helper serves data channel names and full module names.
std::uint32_t Crc(const char* text) { return qv_CRC32(0, text, std::strlen(text)); }

// A channel reading "speed", set up by a case.
struct ChannelSetup {
    // With minimum 0 and maximum 1 the channel neither inverts nor limits, so a case names just
    // the fields that differ from a plain pass-through.
    float min = 0.0f;
    float max = 1.0f;
    int limit = VFXModifierChannel::kLimitNone;
    const char* type = "default";
    // Null leaves the conversion table alone, which is different from an operation whose name
    // matches nothing.
    const char* operation = nullptr;
    float operand = 0.0f;
};

// Type and conversion go through the channel's own methods because Apply works from derived state,
// while the limits are plain fields that can be written directly.
VFXModifierChannel MakeChannel(const ChannelSetup& setup) {
    VFXModifierChannel channel;
    channel.SetDataChannel("speed");
    channel.min_output = setup.min;
    channel.max_output = setup.max;
    channel.limitMode = setup.limit;
    channel.SetModifierType(setup.type);
    if (setup.operation) {
        // Element 0 is the operation's name and element 1 its operand. Both are written before the
        // single call that derives conversion and operand from them, so the derivation sees a
        // complete pair.
        channel.convert_op.Slot<0>() = setup.operation;
        channel.convert_op.Slot<1>() = setup.operand;
        channel.OnConvertOpChanged();
    }
    return channel;
}

// The table pins the order of the steps. Type comes before conversion: bias on base 2 gives 2 *
// 0.25 = 0.5, then add gives 1.0, whereas adding first would give 1.5. Conversion comes before the
// limits: 0.75 + 0.5 = 1.25 clamps to 1.0, whereas clamping first would leave 1.25.
TEST(ModifierChannel, TurnsItsInputIntoAnOutput) {
    constexpr int kClamp = VFXModifierChannel::kLimitClamp;
    constexpr int kDiscard = VFXModifierChannel::kLimitDiscard;
    struct Case {
        const char* what;
        ChannelSetup setup;
        // What the slot holds before the channel runs. Cases that should ignore it use 9, which no
        // case expects as output, so a slot left untouched or a base mixed in by mistake shows up.
        float base;
        float input;
        // A discarded value is written as 0, it does not leave the base in place. Inversion
        // mirrors the input within the range: 0.25 becomes 0.75, and -1 becomes 2 before the clamp
        // brings it to 1.
        float expected;
    } const cases[] = {
        {"a new channel passes values through", {}, 9.0f, 0.7f, 0.7f},
        {"even above the maximum", {}, 9.0f, 1.5f, 1.5f},
        {"and below the minimum", {}, 9.0f, -2.0f, -2.0f},
        {"discard above", {.limit = kDiscard}, 9.0f, 1.5f, 0.0f},
        {"discard below", {.limit = kDiscard}, 9.0f, -0.2f, 0.0f},
        {"discard keeps what is inside", {.limit = kDiscard}, 9.0f, 0.4f, 0.4f},
        {"clamp above", {.limit = kClamp}, 9.0f, 1.5f, 1.0f},
        {"clamp below", {.limit = kClamp}, 9.0f, -0.2f, 0.0f},
        {"minimum above maximum inverts", {.min = 1.0f, .max = 0.0f}, 9.0f, 0.25f, 0.75f},
        {"inverted, then clamped", {.min = 1.0f, .max = 0.0f, .limit = kClamp}, 9.0f, -1.0f, 1.0f},
        {"bias scales the base", {.type = "bias"}, 2.0f, 0.5f, 1.0f},
        {"override replaces", {.type = "override"}, 2.0f, 0.5f, 0.5f},
        {"an unknown type is the default", {.type = "Bias"}, 2.0f, 0.5f, 0.5f},
        {"add after the type", {.type = "bias", .operation = "add", .operand = 0.5f}, 2.0f, 0.25f, 1.0f},
        {"add before the limits", {.limit = kClamp, .operation = "add", .operand = 0.5f}, 9.0f, 0.75f, 1.0f},
        {"multiply", {.operation = "multiply", .operand = 2.0f}, 9.0f, 0.2f, 0.4f},
        {"an operation in other letters converts nothing", {.operation = "Add", .operand = 0.5f}, 9.0f, 0.2f, 0.2f},
    };
    for (const Case& c : cases) {
        const VFXModifierChannel channel = MakeChannel(c.setup);
        // The data channel is built on the address of its value, so it gets a local copy that
        // lives as long as the record does.
        float input = c.input;
        VFXDataChannel data(Crc("speed"), &input, VFXDataChannel::kNoParameter);
        float slot = c.base;
        // True is expected for discarded inputs too: the result says that the record was taken,
        // not that its value survived the limits.
        EXPECT_TRUE(channel.Apply(data, 0, &slot, nullptr)) << c.what;
        EXPECT_FLOAT_EQ(slot, c.expected) << c.what;
    }
    // "Add" still sets the operand.
    const VFXModifierChannel odd = MakeChannel({.operation = "Add", .operand = 0.5f});
    EXPECT_EQ(odd.conversion, VFXModifierChannel::kConvertNone);
    // The output case above cannot show this, since an unmatched operation returns 0.2 whatever
    // the operand is.
    EXPECT_EQ(odd.operand, 0.5f);
}

// A record is taken if its name hash matches the channel's or if its default parameter is the one
// being driven. After that its component count must fit the parameter: 0 takes one value, 2 takes
// three.
TEST(ModifierChannel, TakesOnlyTheDataChannelsThatFit) {
    const VFXModifierChannel channel = MakeChannel({});
    float one = 0.5f;
    float three[3] = {1.0f, 2.0f, 3.0f};
    VFXDataChannel other(Crc("heat"), &one, VFXDataChannel::kNoParameter);
    VFXDataChannel byDefault(Crc("heat"), &one, 9);
    VFXDataChannel vector(Crc("speed"), three, VFXDataChannel::kNoParameter, 3);
    float slots[3] = {7.0f, 7.0f, 7.0f};
    EXPECT_FALSE(channel.Apply(other, 0, slots, nullptr));      // another name, no default parameter
    // The slot pointer addresses the parameter's own first value, not the start of the emitter's
    // whole array: parameter 9 is applied here to an array of three floats.
    EXPECT_TRUE(channel.Apply(byDefault, 9, slots, nullptr));   // its default parameter
    EXPECT_FALSE(channel.Apply(vector, 0, slots, nullptr));     // three components for a single slot
    EXPECT_TRUE(channel.Apply(vector, 2, slots, nullptr));
    // The third component lands at index 2, because writing starts at the pointer itself. Were the
    // pointer offset by the parameter number, index 2 would hold 1.0 and the rest would run past
    // the array.
    EXPECT_EQ(slots[2], 3.0f);
}

// The emitter's base values: slot i holds 100 + i.
std::vector<float> Base() {
    // Each slot gets its own value, far from the inputs used here, so a check can tell an
    // untouched slot from a written one and from a neighbour's value.
    std::vector<float> slots(QV::kVFXModifierSlots);
    for (int i = 0; i < QV::kVFXModifierSlots; ++i) slots[static_cast<std::size_t>(i)] = 100.0f + static_cast<float>(i);
    return slots;
}

// The blocks share one set and must run in this order: the first two need it without channels, the
// third adds one, and emulation is switched on last because it cuts off the records passed in.
TEST(ModifierChannelSet, FallsBackToTheDefaultChannelOnlyForTheFirstRecordOfAParameter) {
    VFXModifierChannels set;
    VFXModifierSubscriptions subscriptions;
    float direction[3] = {1.0f, 2.0f, 3.0f};
    float single = 0.5f;
    // Both records name parameter 2 as their default but differ in width, three components against
    // one, so the result depends on which comes first in the list.
    VFXDataChannel emit(Crc("emit_direction"), direction, 2, 3);
    VFXDataChannel blocker(Crc("other"), &single, 2);
    {
        // Parameter 2 without a binding: the three-component record drives slots 2..4.
        VFXDataChannel* list[] = {&emit};
        std::vector<float> slots = Base();
        set.ApplyAll(subscriptions, list, slots.data(), nullptr);
        EXPECT_EQ(slots[2], 1.0f);
        EXPECT_EQ(slots[4], 3.0f);
        // Slot 5 lies just past the three values written, so 100 + 5 still standing shows that the
        // record stops at its own width.
        EXPECT_EQ(slots[5], 105.0f);
    }
    {
        // A single-component record with default parameter 2 that comes first blocks it.
        VFXDataChannel* list[] = {&blocker, &emit};
        std::vector<float> slots = Base();
        set.ApplyAll(subscriptions, list, slots.data(), nullptr);
        // The search settles on the first record naming parameter 2. Its single value does not fit
        // three slots and the later record is not tried, so the whole array must stay as it was.
        EXPECT_EQ(slots, Base());
    }
    {
        // A channel under the empty name drives every parameter bound to the empty text, 3, 4, 6 and 7
        // included; three-component parameters pass over a single record.
        VFXModifierChannel reader = MakeChannel({});
        // Replaces the "speed" that MakeChannel set, so that the channel matches the blocker
        // record by name and not just through its default parameter.
        reader.SetDataChannel("other");
        set.channels.Append(reader);
        set.channels.SetName("", 0);
        VFXDataChannel* list[] = {&blocker};
        std::vector<float> slots = Base();
        set.ApplyAll(subscriptions, list, slots.data(), nullptr);
        // Slots 3, 4, 6 and 7 lie inside the spans of the vector parameters 2 and 5, yet they are
        // also parameters of their own and accept a single value.
        for (int p : {0, 1, 3, 4, 6, 7, 8, 16}) EXPECT_EQ(slots[static_cast<std::size_t>(p)], 0.5f) << p;
        EXPECT_EQ(slots[2], 102.0f);
        EXPECT_EQ(slots[5], 105.0f);
        // The last argument is the base value. The default type replaces it, so the record's 0.5
        // comes back and not 3.
        EXPECT_EQ(set.ApplyOne(subscriptions, list, QV::kVFXAttractorScaleParameter, nullptr, 3.0f), 0.5f);
        // With emulation on, the (empty) emulator list stands in for the instance's records.
        set.enable_emulation = true;
        // The array is rebuilt because the previous ApplyAll already wrote 0.5 into it.
        slots = Base();
        set.ApplyAll(subscriptions, list, slots.data(), nullptr);
        EXPECT_EQ(slots, Base());
        // With no record to read, ApplyOne hands back the base it was given.
        EXPECT_EQ(set.ApplyOne(subscriptions, list, 0, nullptr, 3.0f), 3.0f);
    }
}

// ---- A modifier module --------------------------------------------------------------------------------

template <class Scenario>
void WithManager(Scenario scenario, qv_test::SourceLocation where = qv_test::SourceLocation::current()) {
    // The scenario depends on process-wide services, so it runs in a child process and leaves none
    // of them behind for other tests.
    qv_test::RunInChild(
        [&] {
            // The active data service must exist before the scenario, as the Lua state is fetched
            // from it, and the manager is initialised before any module can be looked up in it.
            qv_File_Init();
            qv_Lua_InstallActiveDataHooks();
            QV_CHILD_CHECK(qv_Service_CreateActiveData() != nullptr);
            QV::VFXManagerServer* server = QV::VFXManagerServer::GetInstance();
            QV_CHILD_CHECK(QV::VFXManagerServer::Register(server));
            server->GetManager().Initialise();
            scenario(server->GetManager(),
                     static_cast<QV::CLua*>(QV::ActiveDataService::Instance()->GetScriptState())->GetLuaState());
            // Reached even after a failed ASSERT in a scenario, since that returns from the
            // scenario's own function only. The manager server goes first, while the service that
            // supplies the Lua state still exists.
            QV::VFXManagerServer::Destroy();
            qv_Service_DeleteActiveData();
        },
        where);
}

// Returns an empty string on success, otherwise the load or runtime error. The second call runs
// only if the chunk loaded, and either failure leaves exactly one value on the stack.
std::string RunChunk(lua_State* L, const std::string& chunk) {
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        // The text is copied before the pop, because Lua may collect the string once it leaves the
        // stack. An error value that is not text becomes "?".
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return message;
    }
    return "";
}

std::string Eval(lua_State* L, const std::string& expression) {
    // Going through tostring lets nil, booleans and objects be compared as text; for objects this
    // also exercises their own text form.
    const std::string chunk = "return tostring(" + expression + ")";
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        // The prefix keeps a failed expression from being mistaken for a value a test expects.
        std::string message = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
        return message;
    }
    std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return value;
}

TEST(ModifierModule, AModuleFillsItsChannelSet) {
    WithManager([](QV::VFXManager& manager, lua_State* L) {
        // The module call swaps the chunk's environment, so the real globals are saved in G first.
        // Later assignments go to the module, and G.M makes it reachable from the chunks that
        // follow.
        ASSERT_EQ(RunChunk(L, "local G = _G\nmodule('effects.modifiers.throttle', vfx_modifiers)\nG.M = _M\n"
                              "channels = {\n"
                              "  speed = { data_channel = 'speed', min_output = 0.5, max_output = 2, [1] = 'skipped',\n"
                              "            convert_op = { op = 'multiply', amount = 2 }, modifier_type = 'bias' },\n"
                              "}\n"
                              "enable_emulation = true\n"),
                  "");
        VFXModifierChannels* set = manager.FindModifierChannels(Crc("effects.modifiers.throttle"));
        ASSERT_NE(set, nullptr);
        // The positional entry [1] sits inside the channel's table, where it matches no field; it
        // is passed over and creates no second channel.
        ASSERT_EQ(set->channels.count(), 1u);
        EXPECT_EQ(set->channels.IndexOf("speed"), 0);
        const VFXModifierChannel& speed = set->channels[0];
        EXPECT_EQ(speed.GetDataChannelKey(), Crc("speed"));
        EXPECT_EQ(speed.min_output, 0.5f);
        EXPECT_EQ(speed.conversion, VFXModifierChannel::kConvertMultiply);
        // The named elements op and amount fill the same two places as positions 1 and 2, and the
        // channel's conversion and operand are derived from them on assignment.
        EXPECT_EQ(speed.operand, 2.0f);
        EXPECT_EQ(speed.modifierType, VFXModifierChannel::kTypeBias);
        EXPECT_FALSE(speed.GetClampDontDiscard());
        EXPECT_TRUE(set->enable_emulation);
        EXPECT_EQ(Eval(L, "M.channels.speed.min_output"), "0.5");
        // A channel can be reached by name or by position. Positions count from 1 in scripts, so
        // this is channels[0] on the C++ side.
        EXPECT_EQ(Eval(L, "M.channels[1].modifier_type"), "bias");
        EXPECT_EQ(Eval(L, "M.enable_emulation"), "true");

        const std::string text = Eval(L, "M");
        const std::string expected_start =
            "\nchannels = {\n\tspeed = \n\t{\n\t\tmin_output = 0.5000,\n\t\tmax_output = 2.0000,"
            "\n\t\tmodifier_type = 'bias',\n\t\tclamp_dont_discard = false,\n\t\tdata_channel = 'speed',"
            "\n\t\tconvert_op = { ";
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(text.rfind(expected_start, 0), 0u) << text;
        EXPECT_NE(text.find("'multiply', "), std::string::npos) << text;
        // Two number formats meet in this text: the operand is printed with six decimals, the
        // limits and graph points with four.
        EXPECT_NE(text.find("2.000000 },\n\t\tdata_graph = { {0.0000, 0.0000, 0.0000}, "), std::string::npos) << text;
        EXPECT_NE(text.find("\nenable_emulation = true,"), std::string::npos) << text;

        // Bad values: the reader's errors.
        EXPECT_NE(RunChunk(L, "M.channels = { { convert_op = 5 } }").find("call parameter mismatch"), std::string::npos);
        EXPECT_NE(RunChunk(L, "M.channels = { { min_output = {} } }").find("[expected qvScalar]"), std::string::npos);

        // A data graph that is not constant decides alone.
        ASSERT_EQ(RunChunk(L, "M.channels = { g = { data_channel = 'speed', clamp_dont_discard = true,\n"
                              "  data_graph = { {0, 0.25, 0}, {0.2, 0.5, 0}, {0.8, 0.5, 0}, {1, 0.75, 0} } } }\n"),
                  "");
        set->RebakeTimelines();
        // Taken after the assignment on purpose: the list was given new contents, so the earlier
        // reference to its first channel must not be used any more.
        const VFXModifierChannel& graph = set->channels[0];
        struct Case {
            float input;
            float expected;
        } const cases[] = {{-1.0f, 0.25f}, {2.0f, 0.75f}, {std::numeric_limits<float>::quiet_NaN(), 0.25f}};
        for (const Case& c : cases) {
            float input = c.input;
            VFXDataChannel data(Crc("speed"), &input, VFXDataChannel::kNoParameter);
            float slot = 9.0f;
            ASSERT_TRUE(graph.Apply(data, 0, &slot, nullptr));
            EXPECT_NEAR(slot, c.expected, 1e-5f) << c.input;
        }
    });
}

// "convert_op" is the channel's own conversion table: an element assigned through it re-derives the
// channel's operation and operand, for every channel of a list however often the list moved its channels,
// and a conversion table made by a script merges in.
TEST(ModifierModule, ConvertOpElementsReachTheirChannel) {
    WithManager([](QV::VFXManager& manager, lua_State* L) {
        // Channels 2 to 6 carry the operands 1 to 5, so each one's operand equals its C++ index
        // and a value that reached the wrong channel would be seen.
        ASSERT_EQ(RunChunk(L, "local G = _G\nmodule('effects.modifiers.op', vfx_modifiers)\nG.M = _M\n"
                              "channels = { { convert_op = { op = 'add', amount = 2.5 } }, { convert_op = { 'add', 1 } },\n"
                              "  { convert_op = { 'add', 2 } }, { convert_op = { 'add', 3 } }, { convert_op = { 'add', 4 } },\n"
                              "  { convert_op = { 'add', 5 } } }\n"),
                  "");
        VFXModifierChannels* set = manager.FindModifierChannels(Crc("effects.modifiers.op"));
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->channels.count(), 6u);
        EXPECT_EQ(Eval(L, "M.channels[1].convert_op"), "{ op = 'add', amount = 2.500000 },");
        EXPECT_EQ(Eval(L, "M.channels[2].convert_op[1] .. M.channels[2].convert_op[2]"), "add1");

        // The global t refers to the channel's own table and stays usable in later chunks. One
        // channel is changed by element name and the last one by position, the two ways a script
        // can write.
        ASSERT_EQ(RunChunk(L, "t = M.channels[1].convert_op t.amount = 4 t.op = 'multiply'\n"
                              "M.channels[6].convert_op[2] = 7"),
                  "");
        EXPECT_EQ(set->channels[0].conversion, VFXModifierChannel::kConvertMultiply);
        EXPECT_EQ(set->channels[0].operand, 4.0f);
        EXPECT_EQ(set->channels[5].operand, 7.0f);
        // Index 5 is left out because it was just set to 7; the four between must still hold their
        // own index.
        for (std::uint32_t i = 1; i < 5; ++i) EXPECT_EQ(set->channels[i].operand, static_cast<float>(i)) << i;
        // Reading past the two elements gives nil, whereas writing there is an error.
        EXPECT_EQ(Eval(L, "t[1] .. ' ' .. t.amount .. ' ' .. tostring(t[3])"), "multiply 4 nil");

        // A key naming no element stores nothing; a mistyped value keeps the element.
        EXPECT_NE(RunChunk(L, "t.count = 1").find("call parameter mismatch"), std::string::npos);
        EXPECT_NE(RunChunk(L, "t[10] = 1").find("call parameter mismatch"), std::string::npos);
        EXPECT_NE(RunChunk(L, "t.amount = {}").find("parameter mismatch"), std::string::npos);
        EXPECT_EQ(set->channels[0].operand, 4.0f);
        // Such a miss is still reported to the table's listener, with -1 for the unknown name (k - 1 for a
        // position), before the call fails; a stored element reports its index.
        struct Heard {
            std::vector<std::int32_t> indices;
            // The index arrives by pointer and is copied at once, so the list does not depend on
            // how long the caller keeps it.
            void Note(std::int32_t* index, void*) { indices.push_back(*index); }
        } heard;
        set->channels[0].convert_op.SetNotifier(
            new QV::TDelegate2<Heard, void, std::int32_t*, void*>(&heard, &Heard::Note));
        EXPECT_NE(RunChunk(L, "t.count = 1").find("call parameter mismatch"), std::string::npos);
        EXPECT_NE(RunChunk(L, "t[10] = 1").find("call parameter mismatch"), std::string::npos);
        EXPECT_EQ(RunChunk(L, "t.amount = 5"), "");
        // The unknown name count gives -1, position 10 gives 9, and amount, the second element,
        // gives 1.
        EXPECT_EQ(heard.indices, (std::vector<std::int32_t>{-1, 9, 1}));
        // The delegate holds the address of a local object, and the set lives on after the
        // scenario returns, so the listener is detached while that object still exists.
        set->channels[0].convert_op.SetNotifier(nullptr);

        // A script's own table: empty, then filled by position and merged into a channel's.
        const std::string make = std::string("c = ") + QV::VFXConversionTable::TypeName() + "()";
        ASSERT_EQ(RunChunk(L, make), "");
        EXPECT_EQ(Eval(L, "tostring(c[1]) .. tostring(c[2])"), "nilnil");
        ASSERT_EQ(RunChunk(L, "c[1] = 'add' c[2] = 1.5 M.channels[2].convert_op = c"), "");
        EXPECT_EQ(set->channels[1].conversion, VFXModifierChannel::kConvertAdd);
        EXPECT_EQ(set->channels[1].operand, 1.5f);
        ASSERT_EQ(RunChunk(L, "c[2] = 9 collectgarbage()"), "");
        EXPECT_EQ(set->channels[1].operand, 1.5f) << "the channel took a copy";
        // A table filled by position prints bare values, while the one filled through op and
        // amount printed those names.
        EXPECT_EQ(Eval(L, "c"), "{ 'add', 9.000000 },");
    });
}

// The two script classes: made from a table or a copy, fields by name, their texts, the subscriptions'
// method and its argument checks, and channels of a list as references into it.
TEST(ModifierClasses, ScriptsMakeReadAndChangeChannelsAndSubscriptions) {
    WithManager([](QV::VFXManager& manager, lua_State* L) {
        ASSERT_EQ(RunChunk(L, "ch = VFXModifierChannel({ min_output = 0.5, max_output = 2, [1] = 'skipped', bogus = 3 })\n"
                              "copy = VFXModifierChannel(ch)\nplain = VFXModifierChannel(5)\n"
                              "subs = VFXModifierSubscriptions({ emit_rate = 'speed' })\n"),
                  "");
        EXPECT_EQ(Eval(L, "ch.min_output"), "0.5");
        EXPECT_EQ(Eval(L, "ch.modifier_type"), "default");
        EXPECT_EQ(Eval(L, "copy.max_output"), "2");
        // A number is neither a table nor a channel, so the constructor yields a channel with
        // default values instead of failing.
        EXPECT_EQ(Eval(L, "plain.max_output"), "1");
        EXPECT_EQ(Eval(L, "ch.___typename"), "VFXModifierChannel");
        EXPECT_EQ(Eval(L, "ch").rfind("\n\t\tmin_output = 0.5000,\n\t\tmax_output = 2.0000,"
                                      "\n\t\tmodifier_type = 'default',\n\t\tclamp_dont_discard = false,"
                                      "\n\t\tdata_channel = '',\n\t\tconvert_op = ",
                                      0),
                  0u)
            << Eval(L, "ch");
        ASSERT_EQ(RunChunk(L, "copy.max_output = 4\ncopy.modifier_type = 'bias'"), "");
        EXPECT_EQ(Eval(L, "copy.max_output"), "4");
        EXPECT_EQ(Eval(L, "ch.max_output"), "2");  // a copy owns its values

        EXPECT_EQ(Eval(L, "subs.emit_rate"), "speed");
        EXPECT_EQ(Eval(L, "subs.emit_speed"), "");
        // A known binding that was not set reads as empty text; only a name that is no field at
        // all reads as nil.
        EXPECT_EQ(Eval(L, "subs.nothing"), "nil");
        // The calls run in order on the same object, so each expected text depends on the one
        // before. The call with two arguments raises an error, yet the level has already become 1.
        // The call with a dot passes 3 as the object, so the level stays at 1.
        struct Call {
            const char* chunk;
            const char* error;  // "" when the call runs
            const char* line;   // how each line of the text then begins
        } const calls[] = {
            {"subs:setIndentLevel(3)", "", "\n\t\t\temit_rate = 'speed',"},
            {"subs:setIndentLevel()", "", "\nemit_rate = 'speed',"},
            {"subs:setIndentLevel(1, 2)",
             "call parameter mismatch - too many or too few a parameter count declared in call back",
             "\n\temit_rate = 'speed',"},
            {"subs.setIndentLevel(3)", "Attempt to call null object (did you type '.' instead of ':') ?",
             "\n\temit_rate = 'speed',"},
        };
        for (const Call& c : calls) {
            const std::string error = RunChunk(L, c.chunk);
            if (*c.error) {
                EXPECT_NE(error.find(c.error), std::string::npos) << c.chunk << ": " << error;
            } else {
                EXPECT_EQ(error, "") << c.chunk;
            }
            EXPECT_EQ(Eval(L, "subs").rfind(c.line, 0), 0u) << c.chunk << ": " << Eval(L, "subs");
        }

        // A bad value in a constructor's table raises and returns nothing.
        EXPECT_NE(RunChunk(L, "bad = VFXModifierChannel({ min_output = {} })").find("[expected qvScalar]"),
                  std::string::npos);
        // The error is raised before the assignment takes place, so the global was never set.
        EXPECT_EQ(Eval(L, "bad"), "nil");

        // Channels of a module's list are the set's own; a channel object is taken like a table.
        ASSERT_EQ(RunChunk(L, "local G = _G\nmodule('effects.modifiers.throttle', vfx_modifiers)\nG.M = _M\n"
                              "channels = { speed = { data_channel = 'speed' }, { data_channel = 'heat' } }\n"),
                  "");
        VFXModifierChannels* set = manager.FindModifierChannels(Crc("effects.modifiers.throttle"));
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->channels.count(), 2u);
        // The global held keeps this reference alive for the last check, after the list has been
        // given other contents.
        ASSERT_EQ(RunChunk(L, "local speed = M.channels.speed\nspeed.min_output = 0.25\nheld = speed"), "");
        // The index is looked up by name because the script table mixes a named and an unnamed
        // entry, and the test relies on no order between them.
        EXPECT_EQ(set->channels[static_cast<std::uint32_t>(set->channels.IndexOf("speed"))].min_output, 0.25f);
        ASSERT_EQ(RunChunk(L, "collectgarbage()"), "");  // collecting a value of a list's channel frees nothing
        ASSERT_EQ(RunChunk(L, "M.channels = ch"), "");       // every channel becomes a copy of the object
        for (const VFXModifierChannel& channel : set->channels) EXPECT_EQ(channel.max_output, 2.0f);
        ASSERT_EQ(RunChunk(L, "M.channels = { ch, copy }"), "");
        ASSERT_EQ(set->channels.count(), 2u);
        EXPECT_EQ(set->channels[1].max_output, 4.0f);
        EXPECT_EQ(set->channels[1].modifierType, VFXModifierChannel::kTypeBias);
        // The channel that held refers to went away when the list was reassigned. The stale
        // reference must raise an error in the script and not read the old memory.
        EXPECT_NE(RunChunk(L, "local v = held.min_output").find("Invalid object reference passed to C++"),
                  std::string::npos);
    });
}

}  // namespace qv_vfx_modifier_channels_test
