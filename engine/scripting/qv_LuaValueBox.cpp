/*
 * Wraps native values and object pointers in Lua userdata and reads them back with a class check.
 * Each userdata is a small cell holding a class name and a pointer to a box allocated on the
 * engine heap. A value box points at its own copy or at the caller's value, and a handle box holds
 * an object pointer. Pushing builds the cell before the box, and reading takes the first argument
 * off the stack.
 */
#include "engine/scripting/qv_LuaValueBox.h"

#include <cstring>

#include "engine/scripting/qv_LuaClassCore.h"
#include "engine/scripting/qv_LuaStack.h"
#include "engine/system/memory/qv_Memory.h"

// Equal pointers settle the common case without comparing characters. A null name matches nothing,
// not even another null.
bool qv_LuaSameClass(const char* a, const char* b) {
    if (a == b) return a != nullptr;
    return a && b && std::strcmp(a, b) == 0;
}

qvLuaCell* qv_LuaToCell(lua_State* L, int index) {
    // The size test keeps a smaller userdata made elsewhere from being read as a cell, which would
    // run past its end.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(qvLuaCell)) return nullptr;
    return static_cast<qvLuaCell*>(lua_touserdata(L, index));
}

qvLuaCell* qv_LuaToCellOf(lua_State* L, int index, const char* type_name) {
    qvLuaCell* cell = qv_LuaToCell(L, index);
    return cell && qv_LuaSameClass(cell->type_name, type_name) ? cell : nullptr;
}

qvLuaCell* qv_LuaPushCell(lua_State* L, void* box, const char* type_name) {
    auto* cell = static_cast<qvLuaCell*>(lua_newuserdata(L, sizeof(qvLuaCell)));
    cell->box = box;
    // Keeps the pointer and not a copy, so the name must outlive the userdata.
    cell->type_name = type_name;
    qv_LuaPushClassMetatable(L, type_name);
    lua_setmetatable(L, -2);
    return cell;
}

namespace {

// Pushes the userdata first (it may raise Lua's memory error), then fills it; a box that cannot be had
// replaces the userdata by nil.
template <class Box, class Fill>
void qvLuaPushNewBox(lua_State* L, const char* type_name, Fill fill) {
    // Were the block allocated first, a memory error raised by Lua would skip past the code that
    // stores it, and the block would leak. Until the last line of this function the cell's box
    // stays null, which qv_LuaReadBox rejects.
    qvLuaCell* cell = qv_LuaPushCell(L, nullptr, type_name);
    void* block = qv_Mem_Alloc(sizeof(Box), 0);
    if (!block) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    // No constructor runs on the raw block, so fill has to set the fields itself.
    fill(static_cast<Box*>(block));
    cell->box = block;
}

}  // namespace

template <class T>
void qv_LuaPushValueCopy(lua_State* L, const T& value, const char* type_name) {
    qvLuaPushNewBox<qvLuaValueBox<T>>(L, type_name, [&](qvLuaValueBox<T>* box) {
        box->storage = value;
        // Pointing value at the box's own storage lets code that goes through value treat copies
        // and references alike.
        box->value = &box->storage;
    });
}

template <class T>
void qv_LuaPushValueRef(lua_State* L, T* value, const char* type_name) {
    qvLuaPushNewBox<qvLuaValueBox<T>>(L, type_name, [&](qvLuaValueBox<T>* box) {
        box->storage = T{};
        // The box refers to the caller's object, which must therefore outlive its use by scripts.
        box->value = value;
    });
}

void qv_LuaPushHandle(lua_State* L, void* object, const char* type_name) {
    qvLuaPushNewBox<qvLuaHandleBox>(L, type_name, [&](qvLuaHandleBox* box) { box->object = object; });
}

// Frees the box alone; an object that a handle box points to is not touched.
void qv_LuaFreeBox(void* box) { qv_Mem_Free(box); }

void* qv_LuaReadBox(QV::CLuaStack& stack, const char* type_name) {
    lua_State* L = stack.getState();
    // A non-userdata argument is reported with a traceback, removed and answered with null,
    // whereas a userdata of the wrong class or without a box raises a script error.
    if (lua_type(L, 1) != LUA_TUSERDATA) {
        stack.printTraceback();
        stack.popFirst();
        return nullptr;
    }
    qvLuaCell* cell = qv_LuaToCellOf(L, 1, type_name);
    if (!cell || !cell->box) stack.error("Invalid object reference passed to C++");
    // Read before the pop, which takes the userdata, and with it the cell, off the stack.
    void* box = cell->box;
    stack.popFirst();
    return box;
}

void* qv_LuaReadHandle(QV::CLuaStack& stack, const char* type_name) {
    void* box = qv_LuaReadBox(stack, type_name);
    if (!box) return nullptr;
    // The class name is the sole check made, so type_name must belong to a class pushed with
    // qv_LuaPushHandle.
    void* object = static_cast<qvLuaHandleBox*>(box)->object;
    if (!object) stack.error("Invalid object reference passed to C++");
    return object;
}

// The templates are defined in this source file, so each type used elsewhere needs its
// instantiation here, or linking fails.
template void qv_LuaPushValueCopy<qvV2>(lua_State*, const qvV2&, const char*);
template void qv_LuaPushValueCopy<qvV3>(lua_State*, const qvV3&, const char*);
template void qv_LuaPushValueCopy<qvV4>(lua_State*, const qvV4&, const char*);
template void qv_LuaPushValueCopy<qvColour>(lua_State*, const qvColour&, const char*);
template void qv_LuaPushValueCopy<qvM22>(lua_State*, const qvM22&, const char*);
template void qv_LuaPushValueCopy<qvM34>(lua_State*, const qvM34&, const char*);
template void qv_LuaPushValueRef<qvV2>(lua_State*, qvV2*, const char*);
template void qv_LuaPushValueRef<qvV3>(lua_State*, qvV3*, const char*);
template void qv_LuaPushValueRef<qvV4>(lua_State*, qvV4*, const char*);
template void qv_LuaPushValueRef<qvColour>(lua_State*, qvColour*, const char*);
template void qv_LuaPushValueRef<qvM22>(lua_State*, qvM22*, const char*);
template void qv_LuaPushValueRef<qvM34>(lua_State*, qvM34*, const char*);
