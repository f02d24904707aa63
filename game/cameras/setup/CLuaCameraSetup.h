// CLuaCameraSetup: the camera set-up a script module declares: its presets (one per range of screen
// aspect ratios, as a script-visible collection) and the default preset used when none matches.
//
// The set-up manager creates one when "scripts.camera_setup" calls "camera_setup" with its module table,
// and gives that table a metatable of four handlers bound to the set-up: assigning "presets" or
// "default_preset" (any letter case) reads the value in and tells the manager's listeners, reading them
// hands out the objects, tostring names the handler. The manager is the set-up's only owner: the table's
// "__gc" never frees it, and a handler (or a preset or collection value a script kept) used after the
// manager dropped the set-up raises "Invalid object reference passed to C++".
//
// Reading "presets" from a table empties the collection, then reads each entry into the working preset
// after assigning the template to it, so an entry inherits the plane definitions of the nearest earlier
// entry that had them; a string key names the element (an existing name is assigned again). A non-table
// value is read once and assigned to every element.
//
// Threads: the Lua state's lock (scripts) or the main thread.
#pragma once

#include <string>

#include "engine/scripting/binding/qv_LuaCollection.h"
#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/setup/CLuaCameraSetupPreset.h"

namespace QV {

// Presets in a collection: read by the preset rules, pushed as element references, written as preset
// text at indent 1 followed by ",".
template <>
struct LuaCollectionItem<CLuaCameraSetupPreset> {
    static void Push(CLuaStack& stack, CLuaCollection<CLuaCameraSetupPreset>& c, std::uint32_t at) {
        qv_LuaValue_PushReceiver(stack.getState());
        qv_LuaPushObjectElement(stack.getState(), &LuaCollectionBinding<CLuaCameraSetupPreset>::Element, &c, at,
                                CLuaCameraSetupPreset::kLuaTypeName);
    }
    static void Read(CLuaStack& stack, CLuaCameraSetupPreset& item) { item.ReadFromStack(stack); }
    static void AppendText(std::string& out, const CLuaCameraSetupPreset& item) {
        item.AppendText(out, 1);
        out += ",";
    }
};

// The collection's text ends its items with a line end before the closing brace.
template <>
inline void CLuaCollection<CLuaCameraSetupPreset>::WriteItemsText(std::string& out) const {
    for (std::uint32_t i = 0; i < m_count; ++i) LuaCollectionItem<CLuaCameraSetupPreset>::AppendText(out, m_items[i]);
    out += "\n";
}

}  // namespace QV

using CLuaCameraSetupPresets = QV::CLuaCollection<CLuaCameraSetupPreset>;

class CLuaCameraSetup {
public:
    static constexpr const char* kToStringText = "CLuaCameraSetup::lua_module_op__tostring";

    CLuaCameraSetup();
    ~CLuaCameraSetup();
    CLuaCameraSetup(const CLuaCameraSetup&) = delete;
    CLuaCameraSetup& operator=(const CLuaCameraSetup&) = delete;

    // Registers the three value classes (preset, plane definition, preset collection) on the state.
    static void RegisterClasses(lua_State* L);

    // Reads the raw "presets" and "default_preset" fields of the module table at the stack index into
    // the set-up (moving them behind the handlers), then gives the table the set-up's metatable.
    void BindModuleTable(lua_State* L, int index);

    CLuaCameraSetupPresets presets;
    CLuaCameraSetupPreset default_preset;

private:
    int LuaNewIndex(QV::CLuaStack& stack);
    int LuaIndex(QV::CLuaStack& stack);
    int LuaToString(QV::CLuaStack& stack);
    int LuaCollect(QV::CLuaStack& stack);
    // Reads the value at position 1 into the field the key names; false (value left) for other keys.
    bool ReadField(const std::string& key, QV::CLuaStack& stack);
};

// A thunktor whose object is checked for life (qv_CameraSetup_IsLive) before every call: a closure that
// outlived its object raises "Invalid object reference passed to C++".
template <class T>
class CCameraSetupThunktor : public QV::ILuaThunktor {
public:
    using Method = int (T::*)(QV::CLuaStack&);
    CCameraSetupThunktor(T* object, Method method) : m_object(object), m_method(method) {}
    int Call(QV::CLuaStack& stack) override {
        if (!qv_CameraSetup_IsLive(m_object)) QV::qv_LuaRaiseInvalidReference(stack);
        return (m_object->*m_method)(stack);
    }

private:
    T* m_object;
    Method m_method;
};
