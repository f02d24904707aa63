#include <cmath>
#include <cstring>

#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/pedtypes/CLuaTypeBinding.h"

namespace {

// The registry key of the set of pedestrian class metatables (weak keys: a metatable replaced by a new
// registration stays in the set while values still carry it).
const char kQvPedClassMetatablesKey = 0;

// The innermost running dispatch on this thread.
thread_local CPedDispatchScope* t_qvPedDispatch = nullptr;

int AbsoluteIndex(lua_State* L, int index) {
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

// Pushes the set, making it first when needed.
void PushMetatableSet(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kQvPedClassMetatablesKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, const_cast<char*>(&kQvPedClassMetatablesKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Whether the table at index (absolute) is a pedestrian class metatable.
bool IsPedMetatable(lua_State* L, int index) {
    lua_pushlightuserdata(L, const_cast<char*>(&kQvPedClassMetatablesKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushvalue(L, index);
    lua_rawget(L, -2);
    const bool member = lua_toboolean(L, -1) != 0;
    lua_pop(L, 2);
    return member;
}

}  // namespace

CPedRefAnchor::CPedRefAnchor(void* object, Destroy destroy) : m_object(object), m_destroy(destroy) {}

CPedRefAnchor* CPedRefAnchor::MakeOwner(void* object, Destroy destroy) { return new CPedRefAnchor(object, destroy); }

CPedRefAnchor* CPedRefAnchor::MakeToken() { return new CPedRefAnchor(nullptr, nullptr); }

void CPedRefAnchor::Retain() { m_refs.fetch_add(1, std::memory_order_relaxed); }

void CPedRefAnchor::Release() {
    const int before = m_refs.fetch_sub(1, std::memory_order_acq_rel);
    QV_ASSERT_MSG(before > 0, "a pedestrian record reference was released twice");
    if (before != 1) return;
    if (m_destroy && m_object) m_destroy(m_object);
    delete this;
}

void CPedRefAnchor::Invalidate() { m_alive.store(false, std::memory_order_release); }

bool CPedRefAnchor::Alive() const { return m_alive.load(std::memory_order_acquire); }

CPedDispatchScope::CPedDispatchScope(const void* object, std::size_t size, CPedRefAnchor* anchor)
    : m_object(object), m_size(size), m_anchor(anchor), m_outer(t_qvPedDispatch) {
    // The running method's object must outlive the method even when the collector takes its last
    // userdata meanwhile (a finaliser running during an allocation of the method).
    if (m_anchor) m_anchor->Retain();
    t_qvPedDispatch = this;
}

CPedDispatchScope::~CPedDispatchScope() {
    t_qvPedDispatch = m_outer;
    if (m_anchor) m_anchor->Release();
}

CPedRefAnchor* qv_PedType_AnchorFor(const void* object) {
    const CPedDispatchScope* scope = t_qvPedDispatch;
    if (!scope || !scope->m_anchor || !object) return nullptr;
    const auto* begin = static_cast<const char*>(scope->m_object);
    const auto* at = static_cast<const char*>(object);
    if (at < begin || at >= begin + scope->m_size) return nullptr;
    return scope->m_anchor;
}

PedTypeCell* qv_PedType_CellAt(lua_State* L, int index, const void* klass) {
    index = AbsoluteIndex(L, index);
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(PedTypeCell)) return nullptr;
    if (!lua_getmetatable(L, index)) return nullptr;
    const bool ours = IsPedMetatable(L, lua_gettop(L));
    lua_pop(L, 1);
    if (!ours) return nullptr;
    auto* cell = static_cast<PedTypeCell*>(lua_touserdata(L, index));
    return cell->klass == klass ? cell : nullptr;
}

void qv_PedType_PushCell(lua_State* L, void* object, CPedRefAnchor* anchor, const void* klass, const char* class_name) {
    // The metatable first and the reference last: a memory error on the way leaves nothing counted.
    qv_LuaPushClassMetatable(L, class_name);
    auto* cell = static_cast<PedTypeCell*>(lua_newuserdata(L, sizeof(PedTypeCell)));
    cell->object = object;
    cell->anchor = nullptr;
    cell->klass = klass;
    if (lua_istable(L, -2)) {
        if (anchor) {
            anchor->Retain();
            cell->anchor = anchor;
        }
        lua_pushvalue(L, -2);
        lua_setmetatable(L, -2);
    }
    // Without a metatable no collector would ever drop a reference, so such a value holds none.
    lua_remove(L, -2);
}

namespace {

void* PedCellObject(void* owner) {
    const auto* cell = static_cast<const PedTypeCell*>(owner);
    if (cell->anchor && !cell->anchor->Alive()) return nullptr;
    return cell->object;
}

}  // namespace

qvLuaMemberOwner qv_PedType_MemberOwner(PedTypeCell* cell, std::size_t size) {
    if (!cell) return {};
    return {&PedCellObject, cell, size};
}

void qv_PedType_ReleaseCell(PedTypeCell& cell) {
    CPedRefAnchor* anchor = cell.anchor;
    cell.anchor = nullptr;
    cell.object = nullptr;
    if (anchor) anchor->Release();
}

void qv_PedType_Register(lua_State* L, const char* class_name, int count, const char* (*name)(int row),
                         lua_CFunction construct, lua_CFunction call_method, lua_CFunction index,
                         lua_CFunction default_gc) {
    const int top = lua_gettop(L);
    qv_LuaRegisterGlobalFunction(L, class_name, construct);
    qv_LuaNewClassMetatable(L, class_name);
    // Pedestrian class metatables are open to scripts (getmetatable reaches their closures); the records
    // stay safe because every value is checked by its cell, never by what the metatable says.
    lua_pushnil(L);
    lua_setfield(L, -2, "__metatable");
    bool own_gc = false;
    for (int row = 0; row < count; ++row) {
        const char* method = name(row);
        if (std::strcmp(method, "__index") == 0) {
            qv_LuaSetCustomIndexSlot(L, row);
            continue;
        }
        if (std::strcmp(method, "__gc") == 0) own_gc = true;
        qv_LuaSetMethodClosure(L, method, row, call_method);
    }
    if (!own_gc) qv_LuaSetFunctionField(L, "__gc", default_gc);
    qv_LuaSetFunctionField(L, "__index", index);
    // Every function of the metatable gets the metatable as its environment (which scripts never see:
    // getfenv answers the globals for a native function), so that a field read or assignment tells the
    // values of this registration from any other with one compare (CLuaTypeBinding's plain fields).
    const int metatable = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, metatable) != 0) {
        if (lua_iscfunction(L, -1)) {
            lua_pushvalue(L, metatable);
            lua_setfenv(L, -2);
        }
        lua_pop(L, 1);
    }
    PushMetatableSet(L);
    lua_pushvalue(L, -2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_settop(L, top);
}

long long qv_PedType_ReadIndex(lua_State* L, int index) {
    if (!lua_isnumber(L, index)) return 0;
    const double value = std::trunc(lua_tonumber(L, index));
    // Anything beyond the table's range is refused by the caller; keep the conversion defined.
    if (!(value > -1e15 && value < 1e15)) return -1;
    return static_cast<long long>(value);
}

void qv_PedType_NullObject(lua_State* L) {
    QV::CLuaStack(L).error("Attempt to call null object (did you type '.' instead of ':') ?");
}

void qv_PedType_InvalidReference(lua_State* L) { QV::CLuaStack(L).error("Invalid object reference passed to C++"); }

void qv_PedType_IndexOutOfRange(lua_State* L, long long method, const char* class_name) {
    QV::CLuaStack(L).error("method index %lld out of range in class %s", method, class_name);
}

void qv_PedType_CountMismatch(lua_State* L) {
    QV::CLuaStack(L).error("call parameter mismatch - too many or too few a parameter count declared in call back");
}

lua_State* qv_PedType_State(IStack& stack) {
    auto* lua = dynamic_cast<QV::CLuaStack*>(&stack);
    if (!lua) stack.error("pedestrian records need a Lua stack");
    return lua->getState();
}
