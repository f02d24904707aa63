// The script faces of the definitions that effect and attractor modules fill.
//
// A module bound with "vfx_effect" or "vfx_attractor" gets a metatable whose "__index", "__newindex" and
// "__tostring" reach the definition's accessor table (qv_LuaAccessor_BindTypeMetatable), so a module's
// global assignments are the definition's properties, by name or by the CRC-32 of the name:
//   effect:    "components", "is_prime", "is_loopy", "render_debug", "global_lighting";
//   attractor: "strength", "size" (float timelines, read and written in place as their key lists),
//              "black_hole".
//
// "components" is read from a Lua table into the effect's list in one go (an entry per table, in the
// order the table yields them; an entry under a string key is named, and the list is then indexed by that
// name too; each with
// the fields by position 1..9 or by name: "name", "visibility", "position", "rotation", "attractors",
// "modifier", "modifier_bindings"; an attractor reference has "name" and "position"; "attractors" also
// takes an attractor list object, whose references are copied). A name an entry does
// not know binds by its value: a text that is not a number to "name", a boolean to "visibility", a vector
// to "position", a subscriptions object to "modifier_bindings", a number to the first unnamed number.
// Entries that are not tables are skipped. The list
// object itself (read back from "components") may be assigned too: its entries are copied.
//
// A script reading "components" gets the list itself, by reference (a userdata of the class
// "CluaCollection_<hex>"): indexing it by position (1-based) gives a reference to that entry (class
// "CLuaTableVariadic_<hex>"), assigning a table (or another entry) to a position merges it into the entry
// and reports that entry alone, replaced (positions past the end are dropped silently). An entry is indexed
// by position 1..9 or by field name: texts, booleans and numbers read as values, "position" and "rotation"
// as vectors referring to the entry's own, "modifier_bindings" as a "VFXModifierSubscriptions" object
// referring to the entry's own, "attractors" as the entry's own attractor list (class
// "CluaCollection_<hex>"; indexing it gives references of class "CLuaTableVariadic_<hex>" to its items,
// fields 1 "name" and 2 "position"); a field without a value, or a key naming none, reads nil.
// Writing a field reports it to the effect (only the attractors and the modifier change what plays); a key
// naming no field raises the call-parameter-mismatch error with nothing stored, a mistyped value its
// reader's error with the field kept. References to entries go stale (invalid-reference error) once the
// list is replaced as a whole.
//
// Text forms (the modules' "__tostring"): a timeline "name = { {t, v, aux}, ...,  }" (each key
// "{%0.4f, %0.4f, %0.4f}, "); the component list "{" + every component's block + "}" without a comma.
// Texts print between quotes with the shared escaping.
//
// Threads: the Lua thread, under the Lua context's lock, while no VFX job runs (the loader runs modules
// before the frame's jobs are submitted).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/graphics/effects/qv_TimelineProperty.h"
#include "engine/graphics/effects/qv_VFXEffect.h"
#include "engine/scripting/binding/qv_LuaAccessor.h"

struct lua_State;

namespace QV {

// A float timeline as a property value: pushed as a reference to its key list (scripts index and assign
// the keys in place), read from a table of keys into the timeline itself.
template <>
struct LuaAccessorValue<TimelineProperty<float>> {
    using Keys = CLuaCollection<VFXKeyframe<float>>;
    static constexpr bool kCompound = true;
    static void Read(IStack& stack, TimelineProperty<float>& target) {
        static_cast<CLuaStack&>(stack).get_CLuaCollection(static_cast<Keys&>(target));
    }
    static void PushRef(IStack& stack, TimelineProperty<float>& member) {
        qv_LuaPushMemberObject(qv_LuaStackState(stack), static_cast<Keys*>(&member), Keys::TypeName());
    }
    static void PushCopy(IStack& stack, const TimelineProperty<float>& value) {
        PushRef(stack, const_cast<TimelineProperty<float>&>(value));
    }
    static void ToValue(const TimelineProperty<float>&, PropertyValue& value) { value.Clear(); }
    static bool FromValue(const PropertyValue&, TimelineProperty<float>&) { return false; }
};

template <>
struct LuaValueText<TimelineProperty<float>> {
    static constexpr bool kComma = false;
    static void Append(std::string& out, const TimelineProperty<float>& timeline) {
        out += timeline.multiline ? "\n{" : "{ ";
        timeline.AppendKeysText(out);
        out += timeline.multiline ? "\n}" : " }";
    }
};

// An effect's component list as a property value (see the file comment).
template <>
struct LuaAccessorValue<VFXComponentList> {
    static constexpr bool kCompound = true;
    static void Read(IStack& stack, VFXComponentList& target);
    static void PushRef(IStack& stack, VFXComponentList& member);
    static void PushCopy(IStack& stack, const VFXComponentList& value);
    static void ToValue(const VFXComponentList&, PropertyValue& value) { value.Clear(); }
    static bool FromValue(const PropertyValue&, VFXComponentList&) { return false; }
};

template <>
struct LuaValueText<VFXComponentList> {
    static constexpr bool kComma = false;
    static void Append(std::string& out, const VFXComponentList& list);
};

}  // namespace QV

// Reads the table at position 1 (taken off the stack) into entries, which it replaces; a value that is
// not a table reads nothing and stays. A mistyped field raises its reader's error with entries unchanged.
// An entry under a string key is named: a new name appends it and maps the name to its position (names,
// when given, is replaced by those); a name met again replaces the entry it names.
void qv_VFX_ReadComponentList(QV::CLuaStack& stack, std::vector<QV::VFXComponentEntry>& entries,
                              std::unordered_map<std::string, std::uint32_t>* names = nullptr);
// One component's block: "\n\t{\n\t\tname = '...',", modifier, visibility, position, rotation, the
// bindings (indent 3), the attractors' blocks, "\n\t\t}\n\t},\n".
void qv_VFX_AppendComponentText(std::string& out, const QV::VFXComponentEntry& entry);
// Registers the Lua classes of the component list and of its entries (the VFX manager's script start-up).
void qv_VFX_RegisterEffectClasses(lua_State* L);
