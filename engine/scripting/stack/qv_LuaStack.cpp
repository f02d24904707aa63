// QV::CLuaStack: stack shaping, tests and conversions, globals, calls, references, errors and debugging.
// The typed value transport is in qv_LuaStackTransport.cpp.
#include "engine/scripting/stack/qv_LuaStack.h"

#include <cstdio>
#include <ostream>

#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/scripting/stack/qv_LuaListing.h"
#include "engine/scripting/stack/qv_LuaProtected.h"
#include "engine/scripting/stack/qv_LuaTableText.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaReference.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/system/diag/qv_Assert.h"

namespace {
// Registry key (a light userdata of this address) of the main thread, stored when an owning state is made.
char g_qvLuaMainThreadKey;
}  // namespace

// lua_pushthread pushes the thread it is called on, so the argument must be the main thread
// itself. CLuaStack::getMainState reads this entry back.
void qv_LuaRememberMainThread(lua_State* main) {
    lua_pushlightuserdata(main, &g_qvLuaMainThreadKey);
    lua_pushthread(main);
    lua_rawset(main, LUA_REGISTRYINDEX);
}

namespace QV {

namespace {

// A position that stays right while values are pushed.
int qvLuaAbsolute(lua_State* L, int position) {
    // With four values on the stack, -1 becomes 4 and -4 becomes 1. Pseudo-indices, which lie at
    // or below LUA_REGISTRYINDEX, do not depend on the top and pass through.
    return position > 0 || position <= LUA_REGISTRYINDEX ? position : lua_gettop(L) + position + 1;
}

// Whether two threads belong to one Lua state (they share the registry).
bool qvLuaSameState(lua_State* a, lua_State* b) {
    // The address of the registry table identifies the state. Each thread gets one temporary push,
    // undone before the other is looked at.
    lua_pushvalue(a, LUA_REGISTRYINDEX);
    const void* registry_a = lua_topointer(a, -1);
    lua_pop(a, 1);
    lua_pushvalue(b, LUA_REGISTRYINDEX);
    const void* registry_b = lua_topointer(b, -1);
    lua_pop(b, 1);
    return registry_a == registry_b;
}

}  // namespace

// ---- Stack shaping ---------------------------------------------------------------------------------

int CLuaStack::size() {
    QV_ASSERT_MSG(m_L, "a stack bound to a Lua state");
    return lua_gettop(m_L);
}

void CLuaStack::clear() {
    QV_ASSERT_MSG(m_L, "a stack bound to a Lua state");
    lua_settop(m_L, 0);
}

void CLuaStack::popFront(int n) {
    QV_ASSERT_MSG(n >= 0, "a count of values to pop, none negative");
    // A removal shifts the rest down, so position 1 is the next value each time. An n above the
    // size just empties the stack.
    for (int i = 0; i < n && lua_gettop(m_L) > 0; ++i) lua_remove(m_L, 1);
}

void CLuaStack::popFirst() {
    if (lua_gettop(m_L) > 0) lua_remove(m_L, 1);
}

void CLuaStack::rotateToBottom(int n) {
    QV_ASSERT_MSG(n >= 0 && n <= size(), "a rotation of values the stack holds");
    // Each pass moves the top value to the bottom, which keeps the group in order: (a, b, c, d)
    // with n = 2 becomes (d, a, b, c), then (c, d, a, b).
    for (int i = 0; i < n; ++i) lua_insert(m_L, 1);
}

void CLuaStack::insertTopAt(int position, int n) {
    QV_ASSERT_MSG(n >= 0 && position != 0 && (position > 0 ? position : -position) <= size(), "a position of a value on the stack");
    // The group keeps its order: (a, b, c, d) with position 2 and n = 2 becomes (a, d, b, c), then
    // (a, c, d, b). lua_insert leaves the height unchanged, so a negative position names the same
    // slot on each pass.
    for (int i = 0; i < n; ++i) lua_insert(m_L, position);
}

void CLuaStack::duplicateArgs(int n) {
    // Too few values means no copy at all, not a partial one. Otherwise (a, b, c) with n = 2
    // becomes (a, b, c, a, b).
    if (n <= 0 || lua_gettop(m_L) < n) return;
    luaL_checkstack(m_L, n, "duplicateArgs");
    for (int i = 1; i <= n; ++i) lua_pushvalue(m_L, i);
}

void CLuaStack::copyFrom(CLuaStack& other, int n) {
    lua_State* from = other.m_L;
    // lua_xmove may only move values between threads of one state, so a foreign stack is refused
    // before anything is pushed. A refusal is silent and changes neither stack.
    if (n <= 0 || !from || from == m_L || lua_gettop(from) < n || !qvLuaSameState(from, m_L)) return;
    luaL_checkstack(from, n, "copyFrom");
    for (int i = 1; i <= n; ++i) lua_pushvalue(from, i);
    lua_xmove(from, m_L, n);
    // The moved copies lie on the top; the rotation puts them in front of what was here, so (x)
    // receiving (a, b) becomes (a, b, x).
    rotateToBottom(n);
}

void CLuaStack::moveFrom(CLuaStack& other, int n) {
    lua_State* from = other.m_L;
    // The conditions of copyFrom are repeated because it does not tell whether it copied. Without
    // them popFront would remove values that never arrived.
    if (n <= 0 || !from || from == m_L || lua_gettop(from) < n || !qvLuaSameState(from, m_L)) return;
    copyFrom(other, n);
    other.popFront(n);
}

void CLuaStack::concat(int n) {
    QV_ASSERT_MSG(n >= 0 && n <= size(), "a concatenation of values the stack holds");
    // Lua pushes an empty string for n = 0 and leaves a single value as it is; from two values on,
    // a __concat metamethod may run.
    lua_concat(m_L, n);
}

// ---- Tests and conversions ---------------------------------------------------------------------------

bool CLuaStack::isBool(int position) { return lua_isboolean(m_L, position); }
// lua_isnumber also accepts a string that converts to a number, so "12" passes. The typed
// overloads below ask the same question and check no range: 300 passes for qvU8.
bool CLuaStack::isNumber(int position) { return lua_isnumber(m_L, position) != 0; }
bool CLuaStack::isNumber(int position, LuaForm<qvU8>) { return isNumber(position); }
bool CLuaStack::isNumber(int position, LuaForm<qvS8>) { return isNumber(position); }
bool CLuaStack::isNumber(int position, LuaForm<qvU16>) { return isNumber(position); }
bool CLuaStack::isNumber(int position, LuaForm<qvS16>) { return isNumber(position); }
bool CLuaStack::isNumber(int position, LuaForm<float>) { return isNumber(position); }
bool CLuaStack::isNumber(int position, LuaForm<double>) { return isNumber(position); }
bool CLuaStack::isNumber(int position, LuaForm<qvU32>) { return isNumber(position); }
bool CLuaStack::isNumber(int position, LuaForm<qvS32>) { return isNumber(position); }
bool CLuaStack::isNumber(int position, LuaForm<qvU64>) { return isNumber(position); }
bool CLuaStack::isNumber(int position, LuaForm<qvS64>) { return isNumber(position); }
bool CLuaStack::isNumber(int position, LuaForm<bool>) { return isNumber(position); }
// Lua counts a number as a string here, since it always converts to one.
bool CLuaStack::isString(int position) { return lua_isstring(m_L, position) != 0; }
bool CLuaStack::isWidestr(int position) { return isClass(kQvLuaClassWideString, position); }
bool CLuaStack::isWidestr(int position, LuaForm<std::u16string>) { return isWidestr(position); }
int CLuaStack::type(int position) { return lua_type(m_L, position); }
bool CLuaStack::isNil(int position) { return lua_isnil(m_L, position); }
bool CLuaStack::isTable(int position) { return lua_istable(m_L, position); }

// Judges a value by the class name in its cell, by the object in field 0 of a wrapper table, or by
// comparing metatables. Nothing here runs a metamethod, and each path leaves the stack as it found
// it.
bool CLuaStack::isClass(const char* class_name, int position) {
    const int at = qvLuaAbsolute(m_L, position);
    switch (lua_type(m_L, at)) {
    case LUA_TUSERDATA:
        // Values made by the layer carry their class in the cell; anything else is judged by its metatable.
        if (const qvLuaCell* cell = qv_LuaToCell(m_L, at)) return qv_LuaSameClass(cell->type_name, class_name);
        break;
    case LUA_TLIGHTUSERDATA:
        // A null pointer belongs to no class; any other light userdata goes on to the metatable
        // comparison below.
        if (!lua_touserdata(m_L, at)) return false;
        break;
    case LUA_TTABLE: {
        // An instance wrapper: its field 0 (raw, so a type test never runs script code).
        lua_rawgeti(m_L, at, 0);
        // The recursion is one level deep: it is entered only for a full userdata, which never
        // reaches this table case.
        const bool result = lua_type(m_L, -1) == LUA_TUSERDATA && isClass(class_name, -1);
        lua_pop(m_L, 1);
        return result;
    }
    default:
        return false;
    }
    // lua_getmetatable pushes nothing when there is none, so this return has nothing to pop.
    if (!lua_getmetatable(m_L, at)) return false;
    qv_LuaPushClassMetatable(m_L, class_name);
    const bool same = lua_rawequal(m_L, -1, -2) != 0;
    lua_pop(m_L, 2);
    return same;
}

bool CLuaStack::isPointer(const void* pointer, int position) {
    const int kind = lua_type(m_L, position);
    // A value that is no userdata counts as a null address, so a null pointer matches nil or a
    // number as well.
    const void* address = kind == LUA_TLIGHTUSERDATA || kind == LUA_TUSERDATA ? lua_touserdata(m_L, position) : nullptr;
    return address == pointer;
}

bool CLuaStack::isNonNullPointer(int position) {
    const int kind = lua_type(m_L, position);
    // A full userdata has a block of its own, so only the light kind needs the null test.
    return kind == LUA_TUSERDATA || (kind == LUA_TLIGHTUSERDATA && lua_touserdata(m_L, position) != nullptr);
}

void CLuaStack::toString(std::string& out, int position) {
    out.clear();
    // The function is pushed before the value is copied, so a relative position would by then name
    // another slot.
    const int at = qvLuaAbsolute(m_L, position);
    // Using the global function honours __tostring, and also whatever a script has stored under
    // that name. If the result is neither string nor number, out stays empty.
    lua_getglobal(m_L, "tostring");
    lua_pushvalue(m_L, at);
    lua_call(m_L, 1, 1);
    if (const char* text = qv_LuaReadText(m_L, -1)) out = text;
    lua_pop(m_L, 1);
}

const char* CLuaStack::toText(int position) {
    if (lua_isboolean(m_L, position)) return lua_toboolean(m_L, position) ? "true" : "false";
    // A number is turned into a string in its slot, and the pointer is good for as long as that
    // string is held. Values other than booleans, strings and numbers give null.
    return qv_LuaReadText(m_L, position);
}

namespace {

// Replaces nothing: pushes field key of the table at position 1 (nil when position 1 cannot be indexed).
template <class PushKey>
void qvLuaPushArgField(lua_State* L, PushKey push_key) {
    bool indexable = lua_istable(L, 1);
    // Any metatable is taken as a sign that the value can be indexed, without looking for __index
    // in it. That lets userdata objects through as well as tables.
    if (!indexable && lua_getmetatable(L, 1)) {
        lua_pop(L, 1);
        indexable = true;
    }
    if (!indexable) {
        lua_pushnil(L);
        return;
    }
    push_key();
    lua_gettable(L, 1);
}

}  // namespace

IStack& CLuaStack::getArgField(int key) {
    qvLuaPushArgField(m_L, [this, key] { lua_pushinteger(m_L, key); });
    // The container is dropped and the field stays on the top: (t, a) becomes (a, t[key]).
    popFirst();
    return *this;
}

IStack& CLuaStack::getArgField(const char* key) {
    qvLuaPushArgField(m_L, [this, key] {
        // A null key is looked up as nil, which a table without __index answers with nil.
        if (key) {
            lua_pushstring(m_L, key);
        } else {
            lua_pushnil(m_L);
        }
    });
    popFirst();
    return *this;
}

IStack& CLuaStack::peekArgField(int key) {
    qvLuaPushArgField(m_L, [this, key] { lua_pushinteger(m_L, key); });
    // Here the container stays and the field goes in front of it: (t, a) becomes (t[key], t, a).
    lua_insert(m_L, 1);
    return *this;
}

IStack& CLuaStack::peekArgField(const char* key) {
    qvLuaPushArgField(m_L, [this, key] {
        if (key) {
            lua_pushstring(m_L, key);
        } else {
            lua_pushnil(m_L);
        }
    });
    lua_insert(m_L, 1);
    return *this;
}

int CLuaStack::length() {
    if (lua_gettop(m_L) == 0) return 0;
    // This is the raw length of the top value, with no __len call: the bytes of a string, the
    // border of a table or the block size of a userdata.
    return static_cast<int>(lua_objlen(m_L, -1));
}

bool CLuaStack::hasMetaField(const char* name, int position) {
    if (!name || !lua_getmetatable(m_L, position)) return false;
    lua_pushstring(m_L, name);
    // The raw read keeps a metatable's own metatable out of the answer. The field and the
    // metatable are then popped together.
    lua_rawget(m_L, -2);
    const bool present = !lua_isnil(m_L, -1);
    lua_pop(m_L, 2);
    return present;
}

bool CLuaStack::valueToText(std::ostream& out, int position) {
    const int at = qvLuaAbsolute(m_L, position);
    // qv_LuaWriteTable is given no position, so the value is brought to the top first; one already
    // there is used in place.
    const bool copied = at != lua_gettop(m_L);
    if (copied) lua_pushvalue(m_L, at);
    qv_LuaWriteTable(m_L, out, 0);
    if (copied) lua_pop(m_L, 1);
    return true;
}

std::vector<std::string>& CLuaStack::tableKeys(std::vector<std::string>& keys) {
    keys.clear();
    if (lua_gettop(m_L) == 0 || !lua_istable(m_L, -1)) return keys;
    const int table = lua_gettop(m_L);
    lua_pushnil(m_L);
    while (lua_next(m_L, table)) {
        const int kind = lua_type(m_L, -1);
        // Entries holding functions or threads are left out, and so are keys that are neither
        // strings nor numbers.
        if (kind != LUA_TFUNCTION && kind != LUA_TTHREAD) {
            if (lua_type(m_L, -2) == LUA_TSTRING) {
                keys.emplace_back(lua_tostring(m_L, -2));
            } else if (lua_type(m_L, -2) == LUA_TNUMBER) {
                char text[32];
                // lua_tostring would turn the key itself into a string in its slot, and lua_next
                // would then fail to find its place. Formatting a copy leaves the key a number.
                std::snprintf(text, sizeof text, "%.14g", lua_tonumber(m_L, -2));
                keys.emplace_back(text);
            }
        }
        // Only the value goes; lua_next needs the key to find the following entry.
        lua_pop(m_L, 1);
    }
    return keys;
}

IStack& CLuaStack::getMetatable(int position) {
    // Without a metatable nothing is inserted, so the caller can only tell by the stack size.
    if (lua_getmetatable(m_L, position)) lua_insert(m_L, 1);
    return *this;
}

// ---- Globals -----------------------------------------------------------------------------------------

IStack& CLuaStack::pushGlobal(const char* path) {
    // The callers of qv_LuaGetGlobalPath here count on one pushed value for a non-null path, found
    // or not, and none for a null one. The nil makes up for that last case, so pushGlobal adds one
    // value each time.
    if (!qv_LuaGetGlobalPath(m_L, path) && !path) lua_pushnil(m_L);
    return *this;
}

IStack& CLuaStack::setGlobalFromTop(const char* path) {
    qv_LuaSetGlobalPath(m_L, path);
    return *this;
}

void CLuaStack::clearGlobal(const char* path) {
    if (!path) return;
    lua_pushnil(m_L);
    qv_LuaSetGlobalPath(m_L, path);
}

void CLuaStack::setGlobalAt(int n) { lua_rawseti(m_L, LUA_GLOBALSINDEX, n); }
void CLuaStack::getGlobalAt(int n) { lua_rawgeti(m_L, LUA_GLOBALSINDEX, n); }

bool CLuaStack::getGlobalPathNV(const char* path) { return qv_LuaGetGlobalPath(m_L, path); }

bool CLuaStack::tryGetGlobalInt(const char* path, qvS32& out) {
    if (!path) return false;
    // A failed look-up skips the read and leaves out unwritten, but the pop below is due in both
    // cases.
    const bool read = qv_LuaGetGlobalPath(m_L, path) && qv_LuaReadS32(m_L, -1, &out);
    lua_pop(m_L, 1);
    return read;
}

bool CLuaStack::tryGetGlobalIntTo(const char* path, qvS32* out) { return out && tryGetGlobalInt(path, *out); }

bool CLuaStack::tryGetGlobalDouble(const char* path, double& out) {
    if (!path) return false;
    const bool read = qv_LuaGetGlobalPath(m_L, path) && qv_LuaReadNumber(m_L, -1, &out);
    lua_pop(m_L, 1);
    return read;
}

bool CLuaStack::setGlobalInt(const char* path, qvS32 value) {
    if (!path) return false;
    lua_pushnumber(m_L, value);
    return qv_LuaSetGlobalPath(m_L, path);
}

bool CLuaStack::setGlobalDouble(const char* path, double value) {
    if (!path) return false;
    lua_pushnumber(m_L, value);
    return qv_LuaSetGlobalPath(m_L, path);
}

// ---- Calls and references ---------------------------------------------------------------------------

int CLuaStack::call() {
    // The function is expected on the top, above its arguments. Without one the arguments are
    // discarded, so they cannot be mistaken for results.
    if (lua_gettop(m_L) == 0 || !lua_isfunction(m_L, -1)) {
        clear();
        return 0;
    }
    lua_insert(m_L, 1);
    // After the insert (a, b, f) is (f, a, b), giving 3 - 1 = 2 arguments. Nothing else is left on
    // the stack, so its size afterwards is the number of results; 0 can mean a failure or a
    // function that returned nothing.
    if (lua_pcall(m_L, lua_gettop(m_L) - 1, LUA_MULTRET, 0) != 0) {
        qv_LuaReportError(m_L);
        clear();
        return 0;
    }
    return lua_gettop(m_L);
}

int CLuaStack::callGlobal(const char* path) {
    pushGlobal(path);
    return call();
}

int CLuaStack::callRef(int reference) {
    // Number 0 means no reference; the arguments are dropped just as call() does when it has no
    // function.
    if (reference == 0) {
        clear();
        return 0;
    }
    qv_LuaPushRef(m_L, reference);
    return call();
}

IStack& CLuaStack::callGlobalChained(const char* path) {
    callGlobal(path);
    return *this;
}

IStack& CLuaStack::callRefChained(int reference) {
    callRef(reference);
    return *this;
}

namespace {

// Pushes module_path's field; false (after the "module not found" report, nothing pushed) when the
// module is missing.
bool qvLuaPushModuleField(lua_State* L, const char* module_path, const char* name) {
    if (!qv_LuaGetGlobalPath(L, module_path)) {
        if (module_path) lua_pop(L, 1);
        char message[256];
        std::snprintf(message, sizeof message, "module not found (\"%s\")", module_path ? module_path : "");
        qv_LuaPrint(L, message);
        return false;
    }
    bool indexable = lua_istable(L, -1);
    if (!indexable && lua_getmetatable(L, -1)) {
        lua_pop(L, 1);
        indexable = true;
    }
    if (indexable && name) {
        // lua_getfield respects __index, so a module may supply its functions through a metatable.
        lua_getfield(L, -1, name);
    } else {
        lua_pushnil(L);
    }
    // Taking out the module leaves the field directly above the caller's arguments, the layout
    // call() needs.
    lua_remove(L, -2);
    return true;
}

}  // namespace

int CLuaStack::callModuleFunction(const char* module_path, const char* function_name) {
    // With the module missing, the arguments stay on the stack. With only the function missing, a
    // nil reaches call(), which clears them.
    if (!qvLuaPushModuleField(m_L, module_path, function_name)) return 0;
    return call();
}

int CLuaStack::createRef() { return qv_LuaCreateRef(m_L); }

int CLuaStack::refGlobal(const char* path) {
    pushGlobal(path);
    return createRef();
}

int CLuaStack::refModuleFunction(const char* module_path, const char* function_name) {
    // A field that is no function also gives 0, because qv_LuaCreateRef removes it and makes no
    // reference.
    if (!qvLuaPushModuleField(m_L, module_path, function_name)) return 0;
    return createRef();
}

// This gives up one owner's count; the function stays referenced while other owners remain.
void CLuaStack::releaseRef(int reference) { qv_LuaDropRef(m_L, reference); }

bool CLuaStack::hasModuleFunction(const char* module_path, const char* field_name) {
    if (!qvLuaPushModuleField(m_L, module_path, field_name)) return false;
    // Any field that is not nil counts, whether or not it is a function. The clear below empties
    // the whole stack, including values that were there before the call.
    const bool present = !lua_isnil(m_L, -1);
    clear();
    return present;
}

void CLuaStack::unregisterObject(const void* object) { qv_Lua_ClearObjectEntry(m_L, object); }

// Finalizers are script code: a raising one is reported, never raised into the caller.
void CLuaStack::collectGarbage() { qv_LuaProtectedCollect(m_L); }

// ---- Errors and debugging ------------------------------------------------------------------------------

void CLuaStack::error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    qv_LuaRaiseErrorV(m_L, format, args);
}

void CLuaStack::errorV(const char* format, va_list args) { qv_LuaRaiseErrorV(m_L, format, args); }

void CLuaStack::mismatch(const char* expected) {
    qv_LuaRaiseErrorF(m_L, " parameter mismatch or too few parameters [expected %s]", expected);
}

void CLuaStack::reportErrorIf(bool report) {
    if (report) qv_LuaReportError(m_L);
}

void CLuaStack::printText(const char* text) { qv_LuaPrint(m_L, text); }

void CLuaStack::dumpStack() { qv_LuaDumpStack(m_L); }

// This goes through call(), so values on the stack are passed as arguments and replaced by the
// results.
void CLuaStack::debugBreak() { callGlobal("dbg_break"); }

void CLuaStack::traceLocation() { qv_LuaWhere(m_L); }

void CLuaStack::printTraceback() { qv_LuaPrintTraceback(m_L); }

int CLuaStack::memoryUsed() { return qv_LuaMemoryUsed(m_L); }

lua_State* CLuaStack::getMainState() {
    if (!m_L) return nullptr;
    // The integer slot first: every object a script makes notes its state, and a light userdata key
    // costs a hashed look-up each time. The slot is filled on first use (false until then).
    lua_rawgeti(m_L, LUA_REGISTRYINDEX, kLuaRegMainThread);
    // The pointer outlives the pop because the registry still holds the thread.
    if (lua_State* main = lua_tothread(m_L, -1)) {
        lua_pop(m_L, 1);
        return main;
    }
    // Only a stored false marks the slot as waiting to be filled; a nil or any other value is left
    // alone.
    const bool unmade = lua_type(m_L, -1) == LUA_TBOOLEAN && !lua_toboolean(m_L, -1);
    lua_pop(m_L, 1);
    lua_pushlightuserdata(m_L, &g_qvLuaMainThreadKey);
    lua_rawget(m_L, LUA_REGISTRYINDEX);
    lua_State* main = lua_tothread(m_L, -1);
    if (main && unmade) {
        // lua_rawseti pops what it stores, so a copy is stored and the final pop still finds the
        // original.
        lua_pushvalue(m_L, -1);
        lua_rawseti(m_L, LUA_REGISTRYINDEX, kLuaRegMainThread);
    }
    lua_pop(m_L, 1);
    // If no main thread was ever remembered, the current thread stands in, so a bound stack never
    // gets null.
    return main ? main : m_L;
}

}  // namespace QV
