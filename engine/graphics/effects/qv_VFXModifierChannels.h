// Modifier channels: how live game values (the data channels an effect instance carries,
// qv_VFXDataChannel.h) drive particle parameters.
//
// A modifier module ("effects.modifiers.", bound with "vfx_modifiers") fills a channel set
// (QV::VFXModifierChannels): named channels, each reading one data channel and turning its value into an
// output. An effect component names the module ("modifier") and carries its bindings
// (QV::VFXModifierSubscriptions, "modifier_bindings"): for each of the 18 particle parameters the name of
// the set's channel that drives it. Parameters 2 and 5 have three components and fill slots 2..4 and
// 5..7 of the emitter's 17-slot array; 17 is the attractors' scale, applied one value at a time.
//
// A channel's output for an input x (Apply): with a non-constant data graph, the graph at x limited to
// [0, 1] (nothing else applies); otherwise x ("default", "override") or base x x ("bias"), then the
// conversion (add or multiply the operand), then, when the minimum is above the maximum, minimum - y with
// the bounds swapped, then the limit mode (clamp to the bounds, or 0 outside them).
//
// ApplyAll: for each parameter 0..16, the channel its binding names tries the data channels in list
// order until one fits (same name key, or that parameter as default; the component count must match);
// a parameter whose binding names no channel is driven through the set's default channel by the first
// data channel whose default parameter it is. With emulation on, the set's own emulator list stands in
// for the instance's data channels (nothing fills the list from "data_channel_emulators" yet: what
// emulation should feed is an open question, so an emulating set leaves every parameter at its base).
//
// Script faces: the module table of a set reads and writes "channels" (a table of channel tables, by name
// or in order), "data_channel_emulators" and "enable_emulation"; a channel table's keys are the seven
// channel properties; "modifier_bindings" of a component is a table of the twelve binding names.
//
// Channels and subscriptions are also script classes, "VFXModifierChannel" and "VFXModifierSubscriptions":
// a value refers to the object (a channel of a list is found again through the list on every use, and
// goes stale once the list is replaced), fields read and write the properties by name, tostring lists
// them (no braces), and subscriptions have the method "setIndentLevel" (one optional number, 0 when
// absent). The globals of the same names make a new object, owned by its Lua value and deleted with it,
// from a table of properties, as a copy of another object of the class, or with the defaults for anything
// else. A channel list, a channel's place and a component's "modifier_bindings" take such an object
// wherever they take a table (its properties are copied).
//
// Threads: written on the Lua thread while no VFX job runs; Apply, ApplyAll and ApplyOne run on the
// particle jobs and only read, except the data channels' changed flags (atomic) and ring samples.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/graphics/effects/qv_TimelineProperty.h"
#include "engine/scripting/binding/qv_LuaCollection.h"
#include "engine/scripting/stack/qv_LuaVariadicTable.h"

namespace QV {

class AccessorTable;
class VFXDataChannel;

// "convert_op": element 0 the operation text ("add", "multiply"), element 1 the operand.
using VFXConversionTable =
    CLuaTableVariadic<std::string, float, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                      std::int32_t, std::int32_t>;

// An assignment to a conversion table through a key that names no element still tells the channel (with
// index -1 for an unknown name), before the call fails; the channel ignores indices other than 0 and 1.
template <>
struct LuaVariadicReportsMisses<VFXConversionTable> : std::true_type {};

// A conversion table prints (also through tostring of its script class) "{ <label>'<operation>',
// <label><operand %f> },".
template <>
struct LuaCollectionItem<VFXConversionTable> {
    static void AppendText(std::string& out, const VFXConversionTable& table);
};

inline constexpr char kQvVFXModifierChannelClass[] = "VFXModifierChannel";
inline constexpr char kQvVFXModifierSubscriptionsClass[] = "VFXModifierSubscriptions";

inline constexpr std::int32_t kVFXModifierParameters = 18;  // 0..17; 18 means none
inline constexpr std::int32_t kVFXModifierSlots = 17;       // the emitter's array (17 is applied alone)
inline constexpr std::int32_t kVFXAttractorScaleParameter = 17;

class VFXModifierSubscriptions {
public:
    // A table of binding names by property name ("emit_rate" ... "attractor_scale"); other keys skipped;
    // a subscriptions object is copied; anything else raises the call-parameter-mismatch error.
    void ReadTable(CLuaStack& stack);
    // The binding text of a property name (null for a name that is none).
    std::string* Binding(const char* name);
    // For each of the twelve properties: "\n", the indent level's tabs (at most 64), "name = 'text',".
    void WriteText(std::string& out) const;
    void SetIndentLevel(std::uint32_t level) { indentLevel = level; }
    // Registers the class "VFXModifierSubscriptions" on the state.
    static void LuaRegister(lua_State* L);

    std::uint32_t indentLevel = 0;
    std::string bindings[kVFXModifierParameters];
};

class VFXModifierChannel {
public:
    enum LimitMode : std::int32_t { kLimitNone = 0, kLimitClamp = 1, kLimitDiscard = 2 };
    enum Conversion : std::int32_t { kConvertNone = 0, kConvertAdd = 1, kConvertMultiply = 2 };
    enum Type : std::int32_t { kTypeDefault = 0, kTypeBias = 1, kTypeOverride = 2 };
    static constexpr std::uint32_t kListedIndent = 2;

    // The channel hears its conversion table's edits (a table read in, one element assigned) through
    // callbacks bound to itself: a copy binds its own.
    VFXModifierChannel() { BindConvertOp(); }
    VFXModifierChannel(const VFXModifierChannel& other);
    VFXModifierChannel& operator=(const VFXModifierChannel& other);
    static AccessorTable& Accessors();
    // Registers the class "VFXModifierChannel" on the state.
    static void LuaRegister(lua_State* L);

    // Whether the channel took the data channel for parameter (one or three output slots written; see
    // the file comment). A replay frame reads the data channel's recorded sample instead of its value.
    bool Apply(VFXDataChannel& data, std::int32_t parameter, float* slots, const std::uint32_t* replayFrame) const;
    // The property lines: "\n", indentLevel tabs (at most 64), each property's text.
    void WriteText(std::string& out) const;
    // Bakes the data graph when its keys changed (before the frame's jobs).
    void RebakeTimelines() {
        if (data_graph.dirty) data_graph.Bake();
    }

    std::string GetModifierType() const;
    void SetModifierType(std::string name);
    bool GetClampDontDiscard() const { return limitMode == kLimitClamp; }
    void SetClampDontDiscard(bool clamp) { limitMode = clamp ? kLimitClamp : kLimitDiscard; }
    const std::string& GetDataChannel() const { return m_dataChannel; }
    void SetDataChannel(const std::string& name);
    std::uint32_t GetDataChannelKey() const { return m_dataChannelKey; }
    VFXConversionTable& ConvertOp() { return convert_op; }
    // A table, or a conversion table object, merged into "convert_op"; anything else raises the
    // call-parameter-mismatch error.
    void SetConvertOpFromStack(IStack& stack);
    TimelineProperty<float>& DataGraph() { return data_graph; }
    // The operation and operand from the conversion table's elements 0 and 1 (a table read in).
    void OnConvertOpChanged();
    // One element of the conversion table was assigned: element 0 re-derives the operation, element 1
    // sets the operand; other elements change nothing.
    void OnConvertOpElementChanged(std::int32_t* element, void* table);

    std::uint32_t indentLevel = kListedIndent;
    std::int32_t modifierType = kTypeDefault;
    float min_output = 0.0f;
    float max_output = 1.0f;
    std::int32_t limitMode = kLimitNone;
    VFXConversionTable convert_op;
    std::int32_t conversion = kConvertNone;
    float operand = 1.0f;
    TimelineProperty<float> data_graph;

private:
    void BindConvertOp();

    std::string m_dataChannel;
    std::uint32_t m_dataChannelKey = 0;
};

class VFXModifierChannels {
public:
    VFXModifierChannels();
    ~VFXModifierChannels();
    VFXModifierChannels(const VFXModifierChannels&) = delete;
    VFXModifierChannels& operator=(const VFXModifierChannels&) = delete;

    static AccessorTable& Accessors();

    using DataChannels = std::span<VFXDataChannel* const>;
    // Parameters 0..16 of slots (17 floats) in place.
    void ApplyAll(const VFXModifierSubscriptions& subscriptions, DataChannels instanceChannels, float* slots,
                  const std::uint32_t* replayFrame) const;
    // One single-component parameter's value (the named channel only; unchanged without one).
    float ApplyOne(const VFXModifierSubscriptions& subscriptions, DataChannels instanceChannels,
                   std::int32_t parameter, const std::uint32_t* replayFrame, float value) const;
    // The emulator records released and dropped.
    void ClearEmulators();
    void RebakeTimelines();

    CLuaCollection<VFXModifierChannel>& Channels() { return channels; }
    CLuaCollection<float>& Emulators() { return data_channel_emulators; }
    const VFXModifierChannel& GetDefaultChannel() const { return m_defaultChannel; }
    std::vector<std::unique_ptr<VFXDataChannel>>& EmulatorRecords() { return m_emulators; }

    bool enable_emulation = false;
    CLuaCollection<VFXModifierChannel> channels;
    CLuaCollection<float> data_channel_emulators;

private:
    DataChannels Source(DataChannels instanceChannels) const;
    const VFXModifierChannel* Named(const VFXModifierSubscriptions& subscriptions, std::int32_t parameter) const;

    VFXModifierChannel m_defaultChannel;  // indent 0, reachable by no script
    std::vector<std::unique_ptr<VFXDataChannel>> m_emulators;
    std::vector<VFXDataChannel*> m_emulatorView;
};

// ---- Script values ----------------------------------------------------------------------------------------

// A channel in a channel list: read from a table of its properties (keys it lacks are skipped); pushed as
// a table of its plain values; listed as "\n\t{" + its lines + "\n\t},\n".
template <>
struct LuaCollectionItem<VFXModifierChannel> {
    static void Push(CLuaStack& stack, CLuaCollection<VFXModifierChannel>& c, std::uint32_t at);
    static void Read(CLuaStack& stack, VFXModifierChannel& item);
    static void AppendText(std::string& out, const VFXModifierChannel& item);
    static void WriteCollectionText(std::string& out, const CLuaCollection<VFXModifierChannel>& c);
};

// "channels = {" then, per channel, its name line when it has one ("\n\t<name> = ") and its block, "}".
template <>
struct LuaValueText<CLuaCollection<VFXModifierChannel>> {
    static constexpr bool kComma = false;
    static void Append(std::string& out, const CLuaCollection<VFXModifierChannel>& channels) {
        LuaCollectionItem<VFXModifierChannel>::WriteCollectionText(out, channels);
    }
};

// "convert_op": read by merging a table; given to scripts as a value of the conversion table's class
// referring to the channel's own table (an element assigned through it reaches the channel), or, where a
// copy is asked for, as a table {operation, operand}; text "{ <label>'<operation>', <label><operand %f> },"
// ('' and 0.000000 for elements that hold no value).
template <>
struct LuaAccessorValue<VFXConversionTable> {
    static constexpr bool kCompound = true;
    static void Read(IStack& stack, VFXConversionTable& target) { target.ReadTable(static_cast<CLuaStack&>(stack)); }
    static void PushRef(IStack& stack, VFXConversionTable& member);
    static void PushCopy(IStack& stack, const VFXConversionTable& value);
    static void ToValue(const VFXConversionTable&, PropertyValue& value) { value.Clear(); }
    static bool FromValue(const PropertyValue&, VFXConversionTable&) { return false; }
};

template <>
struct LuaValueText<VFXConversionTable> {
    static constexpr bool kComma = false;
    static void Append(std::string& out, const VFXConversionTable& table);
};

template <>
struct LuaAccessorValue<VFXModifierSubscriptions> {
    static constexpr bool kCompound = true;
    static void Read(IStack& stack, VFXModifierSubscriptions& target) { target.ReadTable(static_cast<CLuaStack&>(stack)); }
    static void PushRef(IStack& stack, VFXModifierSubscriptions& member) { PushCopy(stack, member); }
    static void PushCopy(IStack& stack, const VFXModifierSubscriptions& value);
    static void ToValue(const VFXModifierSubscriptions&, PropertyValue& value) { value.Clear(); }
    static bool FromValue(const PropertyValue&, VFXModifierSubscriptions&) { return false; }
};

// A table element read into existing subscriptions (CLuaTableIterator::Get): as the property reads them.
template <>
struct LuaStackReader<VFXModifierSubscriptions> {
    static void Read(CLuaStack& stack, VFXModifierSubscriptions& target) {
        LuaAccessorValue<VFXModifierSubscriptions>::Read(stack, target);
    }
};

// Pushes a value of the class referring to the subscriptions, found again on every use through resolve
// (owner, position) and stale once replacementOf(owner) moves (the value on the top is kept alive with it
// and popped, as with qv_LuaPushObjectElement).
void qv_VFX_PushSubscriptionsElement(lua_State* L, void* (*resolve)(void* owner, std::uint32_t position), void* owner,
                                     std::uint32_t position, qvLuaReplacementCount replacementOf);

}  // namespace QV

// Registers the classes "VFXModifierChannel" and "VFXModifierSubscriptions" (under the state's lock).
void qv_VFX_RegisterModifierClasses(lua_State* L);
