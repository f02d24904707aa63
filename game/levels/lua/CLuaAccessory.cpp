#include "game/levels/lua/CLuaAccessory.h"

#include <lua.hpp>

#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/state/qv_LuaListing.h"

namespace {

void CreateHandle(IStack&, void* box) {
    *static_cast<qvLuaObjectBox*>(box) = qvLuaObjectBox{new CLuaAccessory(), nullptr, nullptr, 0, kQvLuaCellOwned};
}

void ReleaseHandle(void* box) {
    auto* object_box = static_cast<qvLuaObjectBox*>(box);
    if (!(object_box->flags & kQvLuaCellOwned)) return;
    auto* handle = static_cast<CLuaAccessory*>(object_box->object);
    object_box->object = nullptr;
    object_box->flags = 0;
    delete handle;
}

// left out(game/frontend): the level set-up's property operations of a handle ("__index", "__newindex",
// "__tostring": "name", "type", "layer", "transform", "race_index", "colour", "animation_speed",
// "animation_offset", "is_physiced", "deployed"); until they are installed their rows raise "not available".
const QV::LuaMethodEntry kQvAccessoryRows[] = {
    {"__index", nullptr}, {"__newindex", nullptr}, {"__tostring", nullptr}, {nullptr, nullptr}};
const QV::LuaValueType kQvAccessoryType = {kQvLuaClassAccessory, kQvAccessoryRows, sizeof(qvLuaObjectBox),
                                           &CreateHandle, &ReleaseHandle};

void* HandleAt(void* owner, std::uint32_t position) {
    auto* collection = static_cast<LuaAccessoryCollection*>(owner);
    return position < collection->count() ? static_cast<void*>(&(*collection)[position]) : nullptr;
}

}  // namespace

void LuaAccessory_Register(lua_State* L) { QV::LuaValueBinding<kQvAccessoryType>::Register(L); }

void LuaAccessory_Read(QV::CLuaStack& stack, CLuaAccessory& handle) {
    if (!stack.isTable(1)) {
        stack.popFront(1);
        return;
    }
    QV::CLuaTable table(stack);
    stack.get_CLuaTable(table);
    if (CAccessoryPlacement* placement = handle.placement.get()) {
        placement->Name.clear();
        placement->TypeName.clear();
        placement->Layer.clear();
        placement->Colour = kQvLuaAccessoryResetColour;
        placement->Placement = CAccessoryPlacement().Placement;
    } else {
        handle.placement = std::make_shared<CAccessoryPlacement>();
    }
    // left out(game/frontend): every text-keyed entry of the table, in traversal order, set through the
    // handle's "__newindex" (the level set-up's property set); an entry with another key ends the walk.
    stack.clear();
}

namespace QV {

void LuaCollectionItem<CLuaAccessory>::Push(CLuaStack& stack, CLuaCollection<CLuaAccessory>& c, std::uint32_t at) {
    qv_LuaValue_PushReceiver(stack.getState());
    qv_LuaPushObjectElement(stack.getState(), &HandleAt, &c, at, kQvLuaClassAccessory);
}

void LuaCollectionItem<CLuaAccessory>::AppendText(std::string& out, const CLuaAccessory& item) {
    out += item.name;
    out += ", ";
}

void LuaCollectionItem<CLuaAccessory*>::Push(CLuaStack& stack, CLuaCollection<CLuaAccessory*>& c, std::uint32_t at) {
    if (c[at]) {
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
        item = static_cast<CLuaAccessory*>(target);
    } else {
        qv_LuaPrintTraceback(L);
    }
    stack.popFront(1);
}

void LuaCollectionItem<CLuaAccessory*>::AppendText(std::string& out, CLuaAccessory* item) {
    out += item ? item->name : std::string("nil");
    out += ", ";
}

}  // namespace QV
