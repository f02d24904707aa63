/*
 * Puts accessory placements in front of scripts as handle objects. The metamethods take the handle
 * out of its box and leave the field work to the LuaAccessory_ functions of LuaAccessoryFields.h,
 * changing the shared record first and the live accessory second. A handle reaches Lua either as a
 * copy that the Lua value owns or as a reference to a collection element, found by position
 * through HandleAt. Copies share one placement, so a write through one of them shows in the
 * others.
 */
#include "game/levels/lua/CLuaAccessory.h"

#include <lua.hpp>

#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaListing.h"
#include "game/levels/lua/LuaAccessoryFields.h"

namespace {

void CreateHandle(IStack&, void* box) {
    *static_cast<qvLuaObjectBox*>(box) = qvLuaObjectBox{new CLuaAccessory(), nullptr, nullptr, 0, kQvLuaCellOwned};
}

void ReleaseHandle(void* box) {
    auto* object_box = static_cast<qvLuaObjectBox*>(box);
    if (!(object_box->flags & kQvLuaCellOwned)) return;
    auto* handle = static_cast<CLuaAccessory*>(object_box->object);
    // Clearing the box first makes a second release harmless. The delete gives up one share of the
    // placement, and the record itself goes with its last holder.
    object_box->object = nullptr;
    object_box->flags = 0;
    delete handle;
}

CLuaAccessory& HandleOf(void* box, IStack& stack) {
    void* target = qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(box));
    if (!target) QV::qv_LuaRaiseInvalidReference(stack);
    return *static_cast<CLuaAccessory*>(target);
}

// The key at position 1 as text (null for any other key).
const char* KeyText(lua_State* L) { return lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr; }

int HandleIndex(void* box, IStack& stack) {
    CLuaAccessory& handle = HandleOf(box, stack);
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    const char* key = KeyText(L);
    // A new handle has no placement, so every key reads as nil until a table is read into it.
    if (!key || !handle.placement) {
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    LuaAccessory_PushField(L, key, *handle.placement);
    // The pushed value takes the key's slot and anything above it is dropped, which leaves the one
    // result at position 1. The key text had to stay on the stack until the field was pushed.
    lua_replace(L, 1);
    lua_settop(L, 1);
    return 1;
}

// A written field changes the record, then the live accessory of the handle's name.
int HandleNewIndex(void* box, IStack& stack) {
    CLuaAccessory& handle = HandleOf(box, stack);
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    const char* key = KeyText(L);
    // LuaAccessory_ApplyField answers true for a known key even when the value had the wrong form;
    // the live accessory is then brought in line with an unchanged record. The lua_gettop test
    // must come before position 2 is used.
    if (key && handle.placement && lua_gettop(L) >= 2 && LuaAccessory_ApplyField(L, key, 2, *handle.placement))
        LuaAccessory_ApplyToLive(handle, key);
    // The stack is cleared last because key points into the string at position 1.
    lua_settop(L, 0);
    return 0;
}

int HandleToString(void* box, IStack& stack) {
    std::string text;
    LuaAccessory_WriteLua(text, HandleOf(box, stack), 0);
    text += "\n";
    stack.popFront(stack.size());
    stack.push_qvString(text);
    return 1;
}

const QV::LuaMethodEntry kQvAccessoryRows[] = {
    {"__index", &HandleIndex}, {"__newindex", &HandleNewIndex}, {"__tostring", &HandleToString}, {nullptr, nullptr}};
const QV::LuaValueType kQvAccessoryType = {kQvLuaClassAccessory, kQvAccessoryRows, sizeof(qvLuaObjectBox),
                                           &CreateHandle, &ReleaseHandle};

// Looks the element up by position instead of keeping its address, and gives null when the
// position is past the count, as it is once the collection has shrunk.
void* HandleAt(void* owner, std::uint32_t position) {
    auto* collection = static_cast<LuaAccessoryCollection*>(owner);
    return position < collection->count() ? static_cast<void*>(&(*collection)[position]) : nullptr;
}

}  // namespace

void LuaAccessory_Register(lua_State* L) { QV::LuaValueBinding<kQvAccessoryType>::Register(L); }

void LuaAccessory_PushHandle(lua_State* L, const CLuaAccessory& handle) {
    qv_LuaPushObject(L, new CLuaAccessory(handle), kQvLuaClassAccessory, kQvLuaCellOwned);
}

void LuaAccessory_Read(QV::CLuaStack& stack, CLuaAccessory& handle) {
    if (!stack.isTable(1)) {
        stack.popFront(1);
        return;
    }
    // The record is reset in place, not replaced, so every handle that shares it sees the reset
    // and the new values.
    if (CAccessoryPlacement* placement = handle.placement.get()) {
        placement->Name.clear();
        placement->TypeName.clear();
        placement->Layer.clear();
        placement->Colour = kQvLuaAccessoryResetColour;
        placement->Placement = CAccessoryPlacement().Placement;
    } else {
        handle.placement = std::make_shared<CAccessoryPlacement>();
    }
    // Each text-keyed entry goes through the handle's property set, as a script's write would, up to the
    // first key of another kind. The live accessory follows once the record is whole: the reset above
    // emptied the type name, and a transform met before the "type" entry would otherwise make the instance
    // again from a record of no type, which drops it.
    lua_State* L = stack.getState();
    // Holds copies of the keys, because the pointers from lua_tostring are only good while Lua
    // keeps the strings.
    std::vector<std::string> written;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        // The walk ends here, so the key is popped along with the value; the normal path pops the
        // value alone and leaves the key for lua_next. Since lua_next promises no order, which
        // text keys come before a key of another kind is not fixed either.
        if (lua_type(L, -2) != LUA_TSTRING) {
            lua_pop(L, 2);
            break;
        }
        const char* key = lua_tostring(L, -2);
        if (LuaAccessory_ApplyField(L, key, lua_gettop(L), *handle.placement)) written.emplace_back(key);
        lua_pop(L, 1);
    }
    for (const std::string& key : written) LuaAccessory_ApplyToLive(handle, key.c_str());
    stack.clear();
}

namespace QV {

void LuaCollectionItem<CLuaAccessory>::Push(CLuaStack& stack, CLuaCollection<CLuaAccessory>& c, std::uint32_t at) {
    qv_LuaValue_PushReceiver(stack.getState());
    qv_LuaPushObjectElement(stack.getState(), &HandleAt, &c, at, kQvLuaClassAccessory);
}

void LuaCollectionItem<CLuaAccessory>::AppendText(std::string& out, const CLuaAccessory& item) {
    LuaAccessory_WriteLua(out, item, 1);
    out += ",";
}

void LuaCollectionItem<CLuaAccessory>::WriteCollectionText(std::string& out, const CLuaCollection<CLuaAccessory>& c) {
    LuaAccessory_WriteKeyedLua(out, c);
}

void LuaCollectionItem<CLuaAccessory*>::Push(CLuaStack& stack, CLuaCollection<CLuaAccessory*>& c, std::uint32_t at) {
    if (c[at]) {
        // A light userdata carries no class, so Read below refuses it: a script can compare such a
        // value but cannot store it back.
        lua_pushlightuserdata(stack.getState(), c[at]);
    } else {
        stack.return_nil();
    }
}

void LuaCollectionItem<CLuaAccessory*>::Read(CLuaStack& stack, CLuaAccessory*& item) {
    lua_State* L = stack.getState();
    const int kind = lua_type(L, 1);
    if (kind == LUA_TNIL) {
        item = nullptr;
    } else if (kind == LUA_TUSERDATA || kind == LUA_TLIGHTUSERDATA) {
        // Only a handle of the class: an address from a script is never taken for one.
        qvLuaCell* cell = kind == LUA_TUSERDATA ? qv_LuaToCellOf(L, 1, kQvLuaClassAccessory) : nullptr;
        void* target = cell && cell->box ? qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(cell->box)) : nullptr;
        if (!target) qv_LuaRaiseInvalidReference(stack);
        // The bare address is stored and no share is taken, so the handle must live for as long as
        // the collection points to it.
        item = static_cast<CLuaAccessory*>(target);
    } else {
        // The item keeps the pointer it had, and the value is still popped below.
        qv_LuaPrintTraceback(L);
    }
    stack.popFront(1);
}

void LuaCollectionItem<CLuaAccessory*>::AppendText(std::string& out, CLuaAccessory* item) {
    out += item ? item->name : std::string("nil");
    out += ", ";
}

}  // namespace QV
