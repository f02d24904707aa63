// Modifier channels, channel sets and subscriptions.
#include "engine/graphics/effects/qv_VFXModifierChannels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/graphics/effects/qv_VFXDataChannel.h"
#include "engine/graphics/effects/qv_VFXFieldAccessor.h"
#include "engine/graphics/effects/qv_VFXModules.h"
#include "engine/graphics/effects/qv_VFXScriptObjects.h"
#include "engine/scripting/binding/qv_LuaAccessor.h"
#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/binding/qv_LuaVariadicBinding.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/system/hash/qv_CrcKey.h"

extern "C" {
#include <lua.h>
}

namespace QV {

namespace {

// Raised when an argument that should be an object of the expected class or a table is neither.
constexpr const char* kCallParameterMismatch =
    "call parameter mismatch - too many or too few a parameter count declared in call back";
// A negative indent level set from a script reads as a huge unsigned one: the lines get at most this many
// tabs.
constexpr std::uint32_t kMaxIndentTabs = 64;

// A level of 2 gives two tabs; a script's -1, read as 4294967295, gives 64 instead of asking for
// gigabytes.
void AppendTabs(std::string& out, std::uint32_t count) { out.append(std::min(count, kMaxIndentTabs), '\t'); }

// The twelve binding properties of a subscriptions object, with their parameter numbers.
struct BindingRow {
    const char* name;
    std::int32_t parameter;
};
// The row order is the order of the written text. The number indexes the bindings array with no
// check, so it must stay below kVFXModifierParameters. Numbers 2 to 7 have no row: they are the
// slots of the two vector parameters.
constexpr BindingRow kBindings[] = {
    {"emit_rate", 0},      {"emit_speed", 1},  {"emitter_scale", 8},  {"particle_life", 9},
    {"particle_scale", 10}, {"alpha_bias", 11}, {"red_bias", 12},      {"green_bias", 13},
    {"blue_bias", 14},     {"accel_bias", 15}, {"drag_bias", 16},     {"attractor_scale", 17},
};

// NaN counts as non-zero, while negative zero compares equal to zero and does not.
bool NotZero(float value) { return value != 0.0f || std::isnan(value); }

// Parameters 2 and 5 are three floats wide. Written from slots + 2 and slots + 5 they fill slots 2
// to 4 and 5 to 7.
int ComponentsOf(std::int32_t parameter) { return parameter == 2 || parameter == 5 ? 3 : 1; }

// The label of a conversion-table element: "<first name bound to it> = ", or nothing.
void AppendLabel(std::string& out, const VFXConversionTable& table, int slot) {
    // Several names may be bound to one slot; the first in the container's order is used and the
    // rest are not written.
    for (const auto& [name, bound] : table.slotNames) {
        if (bound != slot) continue;
        out += name;
        out += " = ";
        return;
    }
}

// An object of a class at position 1: taken off the stack (an object that is gone raises "Invalid object
// reference passed to C++"); null, nothing taken, for any other value.
void* TakeObject(CLuaStack& stack, const char* type_name) {
    // The class is tested before anything is read, so a caller that gets null can still try the
    // same value as a table. That is why a dead object has to raise: a null result would pass for
    // "another type".
    if (!stack.isClass(type_name, 1)) return nullptr;
    auto* box = static_cast<qvLuaObjectBox*>(qv_LuaReadBox(stack, type_name));
    void* object = qv_LuaObjectBoxTarget(box);
    if (!object) qv_LuaRaiseInvalidReference(stack);
    return object;
}
VFXModifierSubscriptions* TakeSubscriptionsObject(CLuaStack& stack) {
    return static_cast<VFXModifierSubscriptions*>(TakeObject(stack, kQvVFXModifierSubscriptionsClass));
}
VFXModifierChannel* TakeChannelObject(CLuaStack& stack) {
    return static_cast<VFXModifierChannel*>(TakeObject(stack, kQvVFXModifierChannelClass));
}

// Values of the two classes designate their object through an object box, so a reference a property
// hands out (a channel's data graph) is found through the value and stops with it.
void MarkObjectCell(lua_State* L) {
    // Works on the value at the top of the stack, so it has to run directly after the push, before
    // anything else is pushed.
    if (qvLuaCell* cell = qv_LuaToCell(L, -1)) cell->flags |= kQvLuaCellObjectBox;
}

}  // namespace

// ---- Subscriptions ----------------------------------------------------------------------------------------

std::string* VFXModifierSubscriptions::Binding(const char* name) {
    if (!name) return nullptr;
    // The match is exact and case-sensitive. The result points into this object's own array, so
    // writing through it changes the binding and it lives no longer than the object.
    for (const BindingRow& row : kBindings)
        if (std::strcmp(name, row.name) == 0) return &bindings[row.parameter];
    return nullptr;
}

void VFXModifierSubscriptions::ReadTable(CLuaStack& stack) {
    // Two forms are accepted. An object of the class replaces all the bindings, while a table
    // replaces just those it names and leaves the others as they were.
    if (VFXModifierSubscriptions* source = TakeSubscriptionsObject(stack)) {
        if (source != this) {
            // Only the texts are copied; this object keeps its own indentLevel.
            for (std::int32_t i = 0; i < kVFXModifierParameters; ++i) bindings[i] = source->bindings[i];
        }
        return;
    }
    if (!stack.isTable(1)) {
        // Raised before any binding is written, so a bad argument leaves the object as it was.
        stack.error("%s", kCallParameterMismatch);
    }
    CLuaTable table(stack);
    stack.get_CLuaTable(table);
    for (CLuaTableIterator element = table.Begin(); element != table.End(); element.Next()) {
        // An entry with a numeric key, such as [1], names no property and is passed over.
        if (element.GetKeyKind() != CLuaTableIterator::kString) continue;
        const char* key = element.GetKeyString();
        // A key that matches no row falls through without an error. The names in the table are
        // distinct, so a key sets one binding at most.
        for (const BindingRow& row : kBindings) {
            if (std::strcmp(key, row.name) != 0) continue;
            const char* text = element.GetText();  // the mismatch error for what is not text
            bindings[row.parameter] = text ? text : "";
        }
    }
}

void VFXModifierSubscriptions::WriteText(std::string& out) const {
    // All twelve rows are written, also those with an empty text. With indentLevel 2 the first is
    // a newline, two tabs, emit_rate, " = ", the quoted text and a comma.
    for (const BindingRow& row : kBindings) {
        out += '\n';
        AppendTabs(out, indentLevel);
        out += row.name;
        out += " = ";
        const std::string& text = bindings[row.parameter];
        qv_LuaAppendQuotedText(out, text.data(), text.size());
        out += ',';
    }
}

void LuaAccessorValue<VFXModifierSubscriptions>::PushCopy(IStack& stack, const VFXModifierSubscriptions& value) {
    lua_State* L = static_cast<CLuaStack&>(stack).getState();
    // A fresh table is filled with the twelve texts, so later changes a script makes to it do not
    // reach the value. The room for the fields is reserved up front.
    lua_createtable(L, 0, static_cast<int>(std::size(kBindings)));
    for (const BindingRow& row : kBindings) {
        const std::string& text = value.bindings[row.parameter];
        // Pushed with its length, so a text with a NUL inside arrives whole. The lua_setfield
        // below pops it and leaves the table on top for the next row.
        lua_pushlstring(L, text.data(), text.size());
        lua_setfield(L, -2, row.name);
    }
}

// ---- Channels ---------------------------------------------------------------------------------------------

AccessorTable& VFXModifierChannel::Accessors() {
    // The lambda calls Accessors() itself, so it may run only after this static has been
    // constructed. Run from inside the table's constructor, it would re-enter the initialisation
    // of the same static, which is undefined behaviour. Users therefore trigger the registration
    // later, as WriteText does with EnsureRegistered.
    static AccessorTable table([] {
        AccessorTable& self = VFXModifierChannel::Accessors();
        qv_VFX_DeclareField(self, "min_output", &VFXModifierChannel::min_output);
        qv_VFX_DeclareField(self, "max_output", &VFXModifierChannel::max_output);
        self.Property("modifier_type", &VFXModifierChannel::GetModifierType, &VFXModifierChannel::SetModifierType);
        self.Property("clamp_dont_discard", &VFXModifierChannel::GetClampDontDiscard,
                      &VFXModifierChannel::SetClampDontDiscard);
        self.Property("data_channel", &VFXModifierChannel::GetDataChannel, &VFXModifierChannel::SetDataChannel);
        self.Property("convert_op", &VFXModifierChannel::ConvertOp, &VFXModifierChannel::SetConvertOpFromStack);
        self.Property("data_graph", &VFXModifierChannel::DataGraph);
    });
    return table;
}

std::string VFXModifierChannel::GetModifierType() const { return qv_VFX_ParameterModeName(modifierType); }
void VFXModifierChannel::SetModifierType(std::string name) { modifierType = qv_VFX_FindParameterMode(name.c_str()); }

void VFXModifierChannel::SetDataChannel(const std::string& name) {
    // Name and key must change together: Apply compares the key alone and never looks at the text.
    m_dataChannel = name;
    m_dataChannelKey = qv_String_Crc32OrZero(name.c_str());  // up to the first NUL
}

// Members are listed by hand here and again in operator=, so a new member has to be added in both
// places or copies will silently lose it.
VFXModifierChannel::VFXModifierChannel(const VFXModifierChannel& other)
    : indentLevel(other.indentLevel),
      modifierType(other.modifierType),
      min_output(other.min_output),
      max_output(other.max_output),
      limitMode(other.limitMode),
      convert_op(other.convert_op),
      conversion(other.conversion),
      operand(other.operand),
      data_graph(other.data_graph),
      m_dataChannel(other.m_dataChannel),
      m_dataChannelKey(other.m_dataChannelKey) {
    // The callbacks hold a pointer to their channel, so the copy needs its own. Otherwise a change
    // to the copy's table would not update the copy's conversion and operand.
    BindConvertOp();
}

VFXModifierChannel& VFXModifierChannel::operator=(const VFXModifierChannel& other) {
    if (this == &other) return *this;
    indentLevel = other.indentLevel;
    modifierType = other.modifierType;
    min_output = other.min_output;
    max_output = other.max_output;
    limitMode = other.limitMode;
    convert_op = other.convert_op;  // merges, and takes clones of the source's callbacks
    // Set after convert_op, so the source's derived operation and operand are what stands,
    // whatever the merge did to the table.
    conversion = other.conversion;
    operand = other.operand;
    data_graph = other.data_graph;
    m_dataChannel = other.m_dataChannel;
    m_dataChannelKey = other.m_dataChannelKey;
    // Replaces the callbacks taken from the source, which would report this table's changes to the
    // other channel.
    BindConvertOp();
    return *this;
}

// Installs two callbacks on the table: one without arguments that derives both values anew, and
// one that is told which element changed. Both hold this channel's plain address, so every path
// that brings in another table's callbacks must end by calling this again.
void VFXModifierChannel::BindConvertOp() {
    convert_op.SetListener(new TDelegate0<VFXModifierChannel, void>(this, &VFXModifierChannel::OnConvertOpChanged));
    convert_op.SetNotifier(new TDelegate2<VFXModifierChannel, void, std::int32_t*, void*>(
        this, &VFXModifierChannel::OnConvertOpElementChanged));
}

// Takes either a conversion-table object or a plain Lua table, and in both cases leaves conversion
// and operand in step with convert_op.
void VFXModifierChannel::SetConvertOpFromStack(IStack& stack) {
    auto& lua = static_cast<CLuaStack&>(stack);
    if (lua.isClass(VFXConversionTable::TypeName(), 1)) {
        auto* box = static_cast<qvLuaObjectBox*>(qv_LuaReadBox(lua, VFXConversionTable::TypeName()));
        const auto* source = static_cast<const VFXConversionTable*>(qv_LuaObjectBoxTarget(box));
        if (!source) qv_LuaRaiseInvalidReference(stack);
        // A script can get hold of this channel's own table through PushRef and assign it back;
        // there is nothing to copy then.
        if (source != &convert_op) {
            convert_op = *source;
            BindConvertOp();  // the source's callbacks came with it
        }
        // Called directly, because any callback that ran during the assignment may have been the
        // source's and have updated its channel and not this one.
        OnConvertOpChanged();
        return;
    }
    if (!lua.isTable(1)) lua.error("%s", kCallParameterMismatch);
    convert_op.ReadTable(lua);  // the listener re-derives the operation and operand
}

// Runs both elements through the single-element handler, so the rules for deriving them stand in
// one place. The handler ignores its second argument and reads convert_op itself.
void VFXModifierChannel::OnConvertOpChanged() {
    std::int32_t element = 0;
    OnConvertOpElementChanged(&element, &convert_op);
    element = 1;
    OnConvertOpElementChanged(&element, &convert_op);
}

void VFXModifierChannel::OnConvertOpElementChanged(std::int32_t* element, void*) {
    if (*element == 0) {
        const std::string* operation = convert_op.Find<0>();
        // An absent operation and an unknown one both switch the conversion off. The comparison is
        // case-sensitive, so "Add" gives kConvertNone.
        conversion = !operation ? kConvertNone
                     : *operation == "add"      ? kConvertAdd
                     : *operation == "multiply" ? kConvertMultiply
                                                : kConvertNone;
    } else if (*element == 1) {
        // A missing operand keeps the previous number. A table of "multiply" and 2 gives
        // kConvertMultiply with operand 2.
        if (const float* value = convert_op.Find<1>()) operand = *value;
    }
}

bool VFXModifierChannel::Apply(VFXDataChannel& data, std::int32_t parameter, float* slots,
                               const std::uint32_t* replayFrame) const {
    // Feeds one data channel into one parameter. The slots are both input and output: bias mode
    // scales what is there already, other modes overwrite it. False means that the data channel
    // does not fit and nothing was written, so the caller can try the next.
    const int n = ComponentsOf(parameter);
    // The widths must agree: a one-component data channel cannot drive a vector parameter, nor a
    // three-component one a scalar.
    if (static_cast<int>(data.GetComponentCount()) != n) return false;
    const bool named = m_dataChannelKey == data.GetNameKey();
    // Without a match by name the data channel must have this parameter as its default. The value
    // kVFXModifierParameters, one past the last parameter, can be matched by name only.
    if (!named && (parameter == kVFXModifierParameters || data.GetDefaultParameter() != parameter)) return false;
    float lo = min_output;
    float hi = max_output;
    bool nonzero = false;
    float x = 0.0f;
    const float* values = data.GetValues();
    const bool graphed = !data_graph.isConstant;
    for (int i = 0; i < n; ++i) {
        // During playback the input comes from the recording and the live values are not read. A
        // data channel without live values counts as zero.
        x = replayFrame ? data.ReadSample(*replayFrame) : (values ? values[i] : 0.0f);
        float y;
        if (graphed) {
            // Limits the input to 0..1: 1.7 becomes 1 and -0.3 becomes 0. The test is written as
            // !(x > 0) so that NaN ends as 0 too.
            const float t = !(x > 0.0f) ? 0.0f : (x >= 1.0f ? 1.0f : x);
            // The graph's value at t read from its sample table: this runs in particle jobs, several at
            // once, and the curve's own evaluation writes into the timeline (its result keyframe).
            y = data_graph.EvaluateParts(t).value;
            // The graph's value goes to the slot as it is; bias, conversion and output limits
            // belong to the other branch.
            nonzero = nonzero || NotZero(y);
        } else {
            // The conversion works on the biased value. With 4 in the slot, an input of 0.5 and
            // "add" 1 the result is 4 * 0.5 + 1 = 3.
            y = modifierType == kTypeBias ? slots[i] * x : x;
            if (conversion == kConvertAdd) y = operand + y;
            if (conversion == kConvertMultiply) y = operand * y;
            // A minimum above the maximum inverts the response. With min 10 and max 2, a value of
            // 0 becomes 10 and 8 becomes 2, and the limits are swapped to 2..10 for the test
            // below. The members are compared, not lo and hi, so each component of a vector is
            // inverted alike.
            if (min_output > max_output) {
                y = min_output - y;
                lo = max_output;
                hi = min_output;
            }
            if (limitMode == kLimitClamp) {
                // Tested before clamping, so a zero that is merely lifted to the minimum does not
                // count as output.
                nonzero = nonzero || NotZero(y);
                // The negated comparison also catches NaN, which becomes the lower limit.
                if (!(y > lo)) y = lo;
                if (!(y < hi)) y = hi;
            } else if (limitMode == kLimitDiscard) {
                // Values outside the limits become 0, and the test follows so that a discarded
                // value counts as no output. NaN fails both comparisons and passes through.
                if (y < lo || y > hi) y = 0.0f;
                nonzero = nonzero || NotZero(y);
            }
        }
        slots[i] = y;
    }
    if (nonzero && NotZero(x)) data.ConsumeChanged(replayFrame);
    // True means that the data channel was matched, not that it had an effect: a discarded value
    // also ends the caller's search.
    return true;
}

void VFXModifierChannel::WriteText(std::string& out) const {
    AccessorTable& table = Accessors();
    // The properties are declared lazily, so they must be registered before the sorted list is
    // walked.
    table.EnsureRegistered();
    for (IAccessorWrapper* wrapper : table.Sorted()) {
        out += '\n';
        AppendTabs(out, indentLevel);
        // The wrappers take a non-const object because they serve setting as well; writing text
        // needs the cast.
        wrapper->AppendText(const_cast<VFXModifierChannel*>(this), out);
    }
}

void LuaAccessorValue<VFXConversionTable>::PushCopy(IStack& stack, const VFXConversionTable& value) {
    lua_State* L = static_cast<CLuaStack&>(stack).getState();
    // The elements go in by position: slot 0 becomes [1] and slot 1 becomes [2]. An absent element
    // is left out, so the script reads nil there.
    lua_createtable(L, 2, 0);
    if (const std::string* operation = value.Find<0>()) {
        lua_pushlstring(L, operation->data(), operation->size());
        lua_rawseti(L, -2, 1);
    }
    if (const float* operand = value.Find<1>()) {
        lua_pushnumber(L, *operand);
        lua_rawseti(L, -2, 2);
    }
}

void LuaAccessorValue<VFXConversionTable>::PushRef(IStack& stack, VFXConversionTable& member) {
    // Hands out the member itself and not a copy, unlike PushCopy, so a script can edit the
    // channel's own table in place.
    qv_LuaPushMemberObject(static_cast<CLuaStack&>(stack).getState(), &member, VFXConversionTable::TypeName());
}

void LuaCollectionItem<VFXConversionTable>::AppendText(std::string& out, const VFXConversionTable& table) {
    LuaValueText<VFXConversionTable>::Append(out, table);
}

// Both elements are written even when absent, the operation as an empty text and the operand as 0.
// A table of "multiply" and 2 without names gives { "multiply", 2.000000 }, with the comma after
// the brace.
void LuaValueText<VFXConversionTable>::Append(std::string& out, const VFXConversionTable& table) {
    out += "{ ";
    AppendLabel(out, table, 0);
    const std::string* operation = table.Find<0>();
    const std::string none;
    qv_LuaAppendQuotedText(out, operation ? operation->data() : none.data(), operation ? operation->size() : 0);
    out += ", ";
    AppendLabel(out, table, 1);
    const float* operand = table.Find<1>();
    // The longest float in this format has a sign, 39 digits, a point and 6 decimals, 47
    // characters in all, so 64 are enough.
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(operand ? *operand : 0.0f));
    out += text;
    out += " },";
}

// ---- Channel lists ----------------------------------------------------------------------------------------

void LuaCollectionItem<VFXModifierChannel>::Push(CLuaStack& stack, CLuaCollection<VFXModifierChannel>& c,
                                                 std::uint32_t at) {
    lua_State* L = stack.getState();
    qv_LuaValue_PushReceiver(L);
    // The value is given the collection, the position and a resolver function, not the address of
    // the element.
    qv_LuaPushObjectElement(L, &LuaCollectionBinding<VFXModifierChannel>::Element, &c, at, kQvVFXModifierChannelClass,
                            &LuaCollectionBinding<VFXModifierChannel>::Replacements);
    MarkObjectCell(L);
}

void LuaCollectionItem<VFXModifierChannel>::Read(CLuaStack& stack, VFXModifierChannel& item) {
    // A channel object is assigned whole, and reading an item from itself changes nothing.
    if (VFXModifierChannel* source = TakeChannelObject(stack)) {
        if (source != &item) item = *source;
        return;
    }
    if (!stack.isTable(1)) {
        // Any other value is dropped and the item stays as it was. It still has to leave the
        // stack, so that what follows moves up to position 1.
        stack.popFront(1);
        return;
    }
    // Keys by name (a numeric key such as [1] names no property and is skipped).
    qv_LuaAccessor_Construct(VFXModifierChannel::Accessors(), &item, stack, nullptr, nullptr);
}

void LuaCollectionItem<VFXModifierChannel>::AppendText(std::string& out, const VFXModifierChannel& item) {
    out += "\n\t{";
    item.WriteText(out);
    out += "\n\t},\n";
}

void LuaCollectionItem<VFXModifierChannel>::WriteCollectionText(std::string& out,
                                                                const CLuaCollection<VFXModifierChannel>& c) {
    out += c.multiline ? "\n{" : "{";
    for (std::uint32_t i = 0; i < c.count(); ++i) {
        // The index maps names to positions, so it is searched once for each element. An element
        // without a name is written without a label, and one with several gets the first found.
        for (const auto& [name, position] : c.nameIndex) {
            if (position != i) continue;
            out += "\n\t";
            out.append(name.data(), name.size());
            out += " = ";
            break;
        }
        AppendText(out, c[i]);
    }
    out += c.multiline ? "\n}" : "}";
}

// ---- Channel sets -----------------------------------------------------------------------------------------

VFXModifierChannels::VFXModifierChannels() {
    m_defaultChannel.indentLevel = 0;
    data_channel_emulators.multiline = true;
}

// Runs before the members are destroyed, so each emulator gets its Release before its owning
// pointer deletes it.
VFXModifierChannels::~VFXModifierChannels() { ClearEmulators(); }

AccessorTable& VFXModifierChannels::Accessors() {
    static AccessorTable table([] {
        AccessorTable& self = VFXModifierChannels::Accessors();
        self.Property("channels", &VFXModifierChannels::Channels);
        self.Property("data_channel_emulators", &VFXModifierChannels::Emulators);
        qv_VFX_DeclareField(self, "enable_emulation", &VFXModifierChannels::enable_emulation);
    });
    return table;
}

void VFXModifierChannels::ClearEmulators() {
    // Release comes first, while the records still exist; clearing the owning list then deletes
    // them. The view is cleared as well, because Source would otherwise go on handing out pointers
    // to deleted channels.
    for (const std::unique_ptr<VFXDataChannel>& record : m_emulators) record->Release();
    m_emulators.clear();
    m_emulatorView.clear();
}

void VFXModifierChannels::RebakeTimelines() {
    for (VFXModifierChannel& channel : channels) channel.RebakeTimelines();
}

VFXModifierChannels::DataChannels VFXModifierChannels::Source(DataChannels instanceChannels) const {
    // Emulation replaces the instance's channels as a whole, with no mixing. If it is enabled
    // without emulators, nothing is applied.
    return enable_emulation ? DataChannels(m_emulatorView) : instanceChannels;
}

const VFXModifierChannel* VFXModifierChannels::Named(const VFXModifierSubscriptions& subscriptions,
                                                     std::int32_t parameter) const {
    // The binding's text is the name of the channel to use. The parameter is not checked here; it
    // must lie in 0 to kVFXModifierParameters - 1, as ApplyOne ensures before calling.
    const int at = channels.IndexOf(subscriptions.bindings[parameter]);
    return at >= 0 ? &channels[static_cast<std::uint32_t>(at)] : nullptr;
}

void VFXModifierChannels::ApplyAll(const VFXModifierSubscriptions& subscriptions, DataChannels instanceChannels,
                                   float* slots, const std::uint32_t* replayFrame) const {
    const DataChannels source = Source(instanceChannels);
    // The slots array must hold at least kVFXModifierSlots floats, and entries that no data
    // channel drives keep the caller's value.
    for (std::int32_t p = 0; p < kVFXModifierSlots; ++p) {
        if (const VFXModifierChannel* channel = Named(subscriptions, p)) {
            for (VFXDataChannel* data : source)
                if (channel->Apply(*data, p, slots + p, replayFrame)) break;
            // A named channel settles the parameter: even if it accepted no data channel, the
            // default channel is not tried.
            continue;
        }
        for (VFXDataChannel* data : source) {
            if (data->GetDefaultParameter() != p) continue;
            m_defaultChannel.Apply(*data, p, slots + p, replayFrame);
            // The first data channel with this default decides the parameter; later ones with the
            // same default are not looked at.
            break;
        }
    }
}

float VFXModifierChannels::ApplyOne(const VFXModifierSubscriptions& subscriptions, DataChannels instanceChannels,
                                    std::int32_t parameter, const std::uint32_t* replayFrame, float value) const {
    if (parameter < 0 || parameter >= kVFXModifierParameters) return value;
    const VFXModifierChannel* channel = Named(subscriptions, parameter);
    // Unlike ApplyAll there is no fallback to the default channel, so an unbound parameter returns
    // the value unchanged.
    if (!channel) return value;
    float working = value;
    for (VFXDataChannel* data : Source(instanceChannels))
        if (channel->Apply(*data, parameter, &working, replayFrame)) break;
    return working;
}

}  // namespace QV

// ---- Script classes ---------------------------------------------------------------------------------------

namespace QV {
namespace {

template <class T>
T& TargetOf(void* box, IStack& stack) {
    void* target = qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(box));
    // The raise must not return, since the next line dereferences the target.
    if (!target) qv_LuaRaiseInvalidReference(stack);
    return *static_cast<T*>(target);
}

template <class T>
int CollectOwned(void* box, IStack&) {
    auto* object_box = static_cast<qvLuaObjectBox*>(box);
    // Values that merely refer to an element of a collection lack the owned flag, and their object
    // is left alone. Clearing pointer and flags after the delete means that a second call finds
    // nothing to free.
    if (object_box->flags & kQvLuaCellOwned) {
        delete static_cast<T*>(object_box->object);
        object_box->object = nullptr;
        object_box->flags = 0;
    }
    return 0;
}

void MarkMade(lua_State* L, void*) { MarkObjectCell(L); }

// Property reads and writes go through the accessor table, so a property added there shows up in
// scripts and in the written text without a change here.
struct ChannelClass {
    static int RowIndex(void* box, IStack& stack) {
        return qv_LuaAccessor_Get(VFXModifierChannel::Accessors(), &TargetOf<VFXModifierChannel>(box, stack), stack);
    }
    static int RowNewIndex(void* box, IStack& stack) {
        return qv_LuaAccessor_Set(VFXModifierChannel::Accessors(), &TargetOf<VFXModifierChannel>(box, stack), stack);
    }
    static int RowToString(void* box, IStack& stack) {
        std::string text;
        TargetOf<VFXModifierChannel>(box, stack).WriteText(text);
        stack.push_qvString(text);
        return 1;
    }
    // The global constructor: a new channel (indent 2) from the source, owned by its value. The channel
    // is freed if the source raises.
    static void Create(IStack& stack, void* box) {
        auto channel = std::make_unique<VFXModifierChannel>();
        auto& lua = static_cast<CLuaStack&>(stack);
        // Without arguments the new channel keeps its defaults. An argument that is neither a
        // channel nor a table is left on the stack unread.
        if (lua.size() > 0) {
            if (VFXModifierChannel* source = TakeChannelObject(lua)) {
                *channel = *source;
                channel->indentLevel = source->indentLevel;
            } else if (lua.isTable(1)) {
                LuaCollectionItem<VFXModifierChannel>::Read(lua, *channel);
            }
        }
        *static_cast<qvLuaObjectBox*>(box) = qvLuaObjectBox{channel.release(), nullptr, nullptr, 0, kQvLuaCellOwned};
    }

    // The null pair ends the list, so new rows go before it and the array size has to grow with
    // them.
    static inline const LuaMethodEntry kRows[5] = {{"__index", &RowIndex},
                                                   {"__newindex", &RowNewIndex},
                                                   {"__gc", &CollectOwned<VFXModifierChannel>},
                                                   {"__tostring", &RowToString},
                                                   {nullptr, nullptr}};
    static inline const LuaValueType kType = {kQvVFXModifierChannelClass, kRows, sizeof(qvLuaObjectBox), &Create,
                                              nullptr, &MarkMade};
};

// These properties are not in an accessor table; the handlers look each name up with Binding.
struct SubscriptionsClass {
    // A property name reads its binding text; any other key reads nil.
    static int RowIndex(void* box, IStack& stack) {
        VFXModifierSubscriptions& subscriptions = TargetOf<VFXModifierSubscriptions>(box, stack);
        std::string key;
        stack.get_textAsString(key);
        if (const std::string* text = subscriptions.Binding(key.c_str())) {
            stack.push_qvString(*text);
        } else {
            stack.return_nil();
        }
        return 1;
    }
    // A property name takes a text; the value for any other key is dropped.
    static int RowNewIndex(void* box, IStack& stack) {
        VFXModifierSubscriptions& subscriptions = TargetOf<VFXModifierSubscriptions>(box, stack);
        std::string key;
        stack.get_textAsString(key);
        std::string* binding = subscriptions.Binding(key.c_str());
        if (!binding) {
            // The value has to be taken off the stack even though it is not used.
            stack.popFront(1);
            return 0;
        }
        std::string text;
        // The target is looked up again after this read, so the text is not written through the
        // pointer obtained before it.
        stack.get_textAsString(text);
        *TargetOf<VFXModifierSubscriptions>(box, stack).Binding(key.c_str()) = std::move(text);
        return 0;
    }
    static int RowToString(void* box, IStack& stack) {
        std::string text;
        TargetOf<VFXModifierSubscriptions>(box, stack).WriteText(text);
        stack.push_qvString(text);
        return 1;
    }
    // "setIndentLevel": the number given (0 when none); a second argument is left for the count check.
    static int SetIndentLevel(void* box, IStack& stack) {
        VFXModifierSubscriptions& subscriptions = TargetOf<VFXModifierSubscriptions>(box, stack);
        // The level stays 0 when the call has no argument.
        qvU32 level = 0;
        if (stack.size() > 0) stack.get_qvU32(level);
        subscriptions.SetIndentLevel(level);
        return 0;
    }
    static void Create(IStack& stack, void* box) {
        auto subscriptions = std::make_unique<VFXModifierSubscriptions>();
        auto& lua = static_cast<CLuaStack&>(stack);
        if (lua.size() > 0) {
            if (VFXModifierSubscriptions* source = TakeSubscriptionsObject(lua)) {
                *subscriptions = *source;
            } else if (lua.isTable(1)) {
                // ReadTable fills a fresh object here, so properties missing from the table keep
                // their default text.
                subscriptions->ReadTable(lua);
            }
        }
        *static_cast<qvLuaObjectBox*>(box) =
            qvLuaObjectBox{subscriptions.release(), nullptr, nullptr, 0, kQvLuaCellOwned};
    }

    static inline const LuaMethodEntry kRows[6] = {{"__index", &RowIndex},
                                                   {"__newindex", &RowNewIndex},
                                                   {"__gc", &CollectOwned<VFXModifierSubscriptions>},
                                                   {"__tostring", &RowToString},
                                                   {"setIndentLevel", &SetIndentLevel},
                                                   {nullptr, nullptr}};
    static inline const LuaValueType kType = {kQvVFXModifierSubscriptionsClass, kRows, sizeof(qvLuaObjectBox),
                                              &Create, nullptr, &MarkMade};
};

}  // namespace

void qv_VFX_PushSubscriptionsElement(lua_State* L, void* (*resolve)(void* owner, std::uint32_t position), void* owner,
                                     std::uint32_t position, qvLuaReplacementCount replacementOf) {
    // Lets other owners expose their subscriptions: the caller supplies the function that finds
    // the element from owner and position.
    qv_LuaPushObjectElement(L, resolve, owner, position, kQvVFXModifierSubscriptionsClass, replacementOf);
    MarkObjectCell(L);
}

}  // namespace QV

void QV::VFXModifierChannel::LuaRegister(lua_State* L) { LuaValueBinding<ChannelClass::kType>::Register(L); }

void QV::VFXModifierSubscriptions::LuaRegister(lua_State* L) {
    LuaValueBinding<SubscriptionsClass::kType>::Register(L);
}

// Registration is made in the given Lua state, so each state that uses these classes needs its own
// call.
void qv_VFX_RegisterModifierClasses(lua_State* L) {
    QV::VFXModifierChannel::LuaRegister(L);
    QV::VFXModifierSubscriptions::LuaRegister(L);
}
