/*
 * Gives Lua scripts one boolean property over a switch object. Reads and writes arrive through the
 * metamethod rows, which resolve the box to its switch and then deal with a single key. A write
 * goes on through AccessoryPicker_SetPicking, which C++ can call too, so the flag and the cursor
 * change together. Boxes made by a script's constructor carry the owned flag and free their switch
 * on release, while the process's switch is published without asking for that flag.
 */
#include "game/levels/lua/CAccessoryPicker.h"

#include "engine/scripting/binding/qv_LuaCollection.h"
#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "game/input/CInput.h"
#include "platform/win32/qvWin_Cursor.h"

#include <strings.h>

#include <string>

#include <lua.hpp>

namespace {

void CreateSwitch(IStack&, void* box) {
    *static_cast<qvLuaObjectBox*>(box) = qvLuaObjectBox{new CAccessoryPicker(), nullptr, nullptr, 0, kQvLuaCellOwned};
}

void ReleaseSwitch(void* box) {
    auto* object_box = static_cast<qvLuaObjectBox*>(box);
    if (!(object_box->flags & kQvLuaCellOwned)) return;
    auto* picker = static_cast<CAccessoryPicker*>(object_box->object);
    // The box is emptied before the delete, so a second release of it finds no owned flag and
    // returns.
    object_box->object = nullptr;
    object_box->flags = 0;
    delete picker;
}

constexpr const char* kQvPickingKey = "PickingEnabled";
constexpr const char* kQvPickerText = "Accessories";
constexpr const char* kQvPickAction = "MATERIAL_PICK";

CAccessoryPicker& SwitchOf(void* box, IStack& stack) {
    void* target = qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(box));
    if (!target) QV::qv_LuaRaiseInvalidReference(stack);
    return *static_cast<CAccessoryPicker*>(target);
}

// The type test comes first: lua_tostring gives null for a key such as a table, which strcasecmp
// cannot take.
bool IsPickingKey(lua_State* L) {
    return lua_type(L, 1) == LUA_TSTRING && strcasecmp(lua_tostring(L, 1), kQvPickingKey) == 0;
}

int SwitchIndex(void* box, IStack& stack) {
    CAccessoryPicker& picker = SwitchOf(box, stack);
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    // The key has to be compared before lua_settop(L, 0) drops it from the stack.
    const bool picking = IsPickingKey(L);
    lua_settop(L, 0);
    if (picking) {
        lua_pushboolean(L, picker.pickingEnabled);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int SwitchNewIndex(void* box, IStack& stack) {
    CAccessoryPicker& picker = SwitchOf(box, stack);
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    // Lua's own truth applies here: nil and false turn picking off, while 0 and the text "false"
    // turn it on. Any other key is ignored without an error.
    if (IsPickingKey(L) && lua_gettop(L) >= 2) AccessoryPicker_SetPicking(picker, lua_toboolean(L, 2) != 0);
    lua_settop(L, 0);
    return 0;
}

int SwitchToString(void*, IStack& stack) {
    stack.popFront(stack.size());
    stack.push_qvString(std::string(kQvPickerText));
    return 1;
}

const QV::LuaMethodEntry kQvPickerRows[] = {
    {"__index", &SwitchIndex}, {"__newindex", &SwitchNewIndex}, {"__tostring", &SwitchToString}, {nullptr, nullptr}};
const QV::LuaValueType kQvPickerType = {kQvLuaClassAccessoryManager, kQvPickerRows, sizeof(qvLuaObjectBox),
                                        &CreateSwitch, &ReleaseSwitch};

}  // namespace

void LuaAccessoryManager_Register(lua_State* L) { QV::LuaValueBinding<kQvPickerType>::Register(L); }

void AccessoryPicker_SetPicking(CAccessoryPicker& picker, bool enabled) {
    picker.pickingEnabled = enabled;
    // Picking shows the hand over the scene; otherwise the arrow.
    qvWin_SetCursor(qvWin_LoadCursor(enabled ? QVWIN_IDC_HAND : QVWIN_IDC_ARROW));
}

CAccessoryPicker* LuaAccessoryManager_Publish(lua_State* L, CInput* input) {
    // One switch for the process; the global in each state that asks.
    static CAccessoryPicker* process = nullptr;
    if (!process) {
        process = new CAccessoryPicker();
        // The action is looked up only while the switch is being made, so an input passed to a
        // later call is not consulted.
        if (input) process->pickAction = input->GetActionIndex(kQvPickAction);
        // left out(game/view): the first graphics view, through which picks are made (nothing reads it: the
        // switch only turns picking on and off, and the cursor with it).
    }
    if (!L) return process;
    lua_getglobal(L, kQvPickerText);
    // Any value but nil counts as present, so a global that a script has set under this name is
    // kept, and a repeated call on the same state does not register the class again.
    const bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (present) return process;
    LuaAccessoryManager_Register(L);
    qv_LuaPushObject(L, process, kQvLuaClassAccessoryManager);
    lua_setglobal(L, kQvPickerText);
    return process;
}
