// QV::CLua: construction, environments, running code, modules, functions and output.
#include "engine/scripting/state/qv_Lua.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/state/qv_IModuleDeallocator.h"
#include "engine/scripting/state/qv_LuaContentInterface.h"
#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/scripting/state/qv_LuaLayer.h"
#include "engine/scripting/stack/qv_LuaListing.h"
#include "engine/scripting/stack/qv_LuaProtected.h"
#include "engine/scripting/state/qv_LuaDebugStub.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaReference.h"
#include "engine/scripting/binding/qv_LuaValueClasses.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/system/text/qv_Wildcard.h"

namespace {

// Runs script contexts over a shared Lua state: a root context opens the libraries and cuts them
// down, and each makeEnvironment lays a private globals table over the current one, with reads
// falling through to what it covers. A context finds itself again from a Lua thread through a
// pointer kept in that table, which is checked against a process-wide set of live contexts before
// use. Source passes from m_source through compile and load to protectedCall, which records the
// last status, reports errors and may rethrow native failures. Module code works on the registry's
// _LOADED table, beside the global path of the same name. The closing part copies a class table
// from one state to another under both locks.
bool qvLuaIsLiveContext(QV::CLua* context) {
    qvLuaLayer::Contexts& contexts = qv_Lua_Layer().contexts;
    qvLockGuard<qvMutex> guard(contexts.lock);
    return contexts.live.count(context) != 0;
}

// The loader of package.loaders[2]: the module loader of the context the calling thread belongs to.
int qvLuaModLoad(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        QV::CLua* context = QV::CLua::FromState(L);
        // Null stands for two cases here: globals without a context key, and a context that has
        // already left the live set.
        if (!context) return luaL_error(L, "\nCLua::modLoad - no script context\n");
        return context->modLoad(L);
    });
}

// load and loadstring of scripts: text only.
int qvLuaLoadString(lua_State* L) {
    std::size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    // Lua 5.1 decides between text and bytecode by the first byte alone, so testing that byte is
    // enough. An empty text passes and compiles to a function that does nothing.
    if (length > 0 && text[0] == LUA_SIGNATURE[0]) {
        lua_pushnil(L);
        lua_pushstring(L, "binary chunks are not loaded");
        return 2;
    }
    const char* name = luaL_optstring(L, 2, text);
    if (luaL_loadbuffer(L, text, length, name) != 0) {
        // The failed load left its message on top; nil is slid beneath it so that the script
        // receives nil, message.
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

// load(function [, name]): the pieces are joined first, then loaded as text. As Lua's own load does, a
// nil or empty piece ends the text, and a reader that fails or gives something other than a string makes
// load answer nil and the message instead of raising.
int qvLuaLoad(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    // Fixes the reader at 1 and the name at 2. The buffer keeps unfinished pieces on the stack
    // above them, so from here on both are reached by absolute index.
    lua_settop(L, 2);  // the reader, the name (nil for the default)
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (;;) {
        lua_pushvalue(L, 1);
        if (lua_pcall(L, 0, 1, 0) != 0) {
            lua_pushnil(L);
            lua_insert(L, -2);
            return 2;
        }
        if (lua_isnil(L, -1)) {
            // The buffer expects its own pieces on top when it is finished, so the closing nil has
            // to go first; the empty string further down is popped for the same reason.
            lua_pop(L, 1);
            break;
        }
        // lua_isstring also accepts numbers, so a reader that returns 12 contributes the text
        // "12".
        if (!lua_isstring(L, -1)) {
            lua_pushnil(L);
            lua_pushstring(L, "reader function must return a string");
            return 2;
        }
        if (lua_objlen(L, -1) == 0) {
            lua_pop(L, 1);
            break;
        }
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);  // reader, name, text
    lua_replace(L, 1);         // text, name
    // Without a name qvLuaLoadString would fall back to the whole joined text as the chunk name.
    // The leading "=" makes Lua show the rest of the name as it stands in messages.
    if (lua_isnil(L, 2)) {
        lua_pushstring(L, "=(load)");
        lua_replace(L, 2);
    }
    // Called directly, not through Lua: the stack now looks just as if a script had passed text
    // and name as arguments 1 and 2.
    return qvLuaLoadString(L);
}

// Opens one standard library on L.
void qvLuaOpen(lua_State* L, lua_CFunction open, const char* name) {
    // Lua 5.1 wants its openers run as Lua calls with the library name as argument, not as plain C
    // calls; the base library takes an empty name.
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

// Leaves only debug.traceback of the debug library: the rest reads and writes any function's upvalues,
// any value's metatable and the registry, where the classes every context of the state shares live.
void qvLuaKeepTracebackOnly(lua_State* L) {
    lua_getglobal(L, LUA_DBLIBNAME);
    if (lua_istable(L, -1)) {
        std::vector<std::string> names;
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            // The value goes and the key stays for the next lua_next. The type is tested before
            // lua_tostring because converting a numeric key in place would break the traversal.
            lua_pop(L, 1);
            if (lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), "traceback") != 0) {
                names.emplace_back(lua_tostring(L, -1));
            }
        }
        for (const std::string& name : names) {
            lua_pushnil(L);
            lua_setfield(L, -2, name.c_str());
        }
    }
    lua_pop(L, 1);
}

// Removes what would let scripts reach native code, the disk or the registry.
void qvLuaHarden(lua_State* L) {
    qvLuaKeepTracebackOnly(L);
    // A script-made userdata with a finalizer of its own would run script code inside any later
    // allocation of the host, outside every protected call.
    lua_pushnil(L);
    lua_setglobal(L, "newproxy");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");
    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    // The stock loadstring and load accept bytecode as well as text; both are replaced by the
    // versions above, which refuse it.
    lua_pushcfunction(L, qvLuaLoadString);
    lua_setglobal(L, "loadstring");
    lua_pushcfunction(L, qvLuaLoad);
    lua_setglobal(L, "load");
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        lua_setfield(L, -2, "loadlib");
        lua_pushnil(L);
        lua_setfield(L, -2, "cpath");
        // modLoad quotes this field in its failure message, so it stays a string.
        lua_pushstring(L, "?");
        lua_setfield(L, -2, "path");
        lua_getfield(L, -1, "loaders");
        if (lua_istable(L, -1)) {
            // In Lua 5.1 loaders 3 and 4 look for C libraries. require walks the list until the
            // first nil, so with both cleared the search ends after slot 2, which makeEnvironment
            // fills with qvLuaModLoad; slot 1, package.preload, remains.
            lua_pushnil(L);
            lua_rawseti(L, -2, 4);
            lua_pushnil(L);
            lua_rawseti(L, -2, 3);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// A member function of the context as a Lua closure: (context, member) as upvalues.
int qvLuaMemberTrampoline(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        auto* context = static_cast<QV::CLua*>(lua_touserdata(L, lua_upvalueindex(1)));
        auto* member = static_cast<QV::CLua::MemberFunction*>(lua_touserdata(L, lua_upvalueindex(2)));
        // The closure lives in Lua and can outlast the context it was made for. The pointer is
        // looked up in the live set before anything is read through it.
        if (!context || !member || !qvLuaIsLiveContext(context)) return luaL_error(L, "script context is gone");
        return (context->**member)(L);
    });
}

// Calls a plain function stored in the closure's one upvalue. It belongs to no context, so there
// is no liveness check, and the int it returns is the number of results Lua takes from the stack.
int qvLuaFunctionTrampoline(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        auto* function = static_cast<QV::CLua::Function*>(lua_touserdata(L, lua_upvalueindex(1)));
        QV::CLuaStack stack(L);
        return (*function)(stack);
    });
}

// After a protected call: raises the native exception that failed inside it, when rethrow is on.
void qvLuaRethrowNative() {
    char text[512];
    // The take stands first in the condition, so it is made even with rethrow off. The captured
    // text is not passed on: the exception carries a fixed message.
    if (qv_LuaTakeNativeFailure(text, sizeof text) && qv_Lua_Layer().rethrow_native.load()) {
        throw std::runtime_error("error somewhere within the lua");
    }
}

// A Lua hook gets no user pointer, so the context is found through the running thread; when none
// is live the event is dropped.
void qvLuaHook(lua_State* L, lua_Debug* record) {
    if (QV::CLua* context = QV::CLua::FromState(L)) context->onHook(L, record);
}

}  // namespace

void qv_Lua_RegisterContext(QV::CLua* context) {
    if (!context) return;
    qvLuaLayer::Contexts& contexts = qv_Lua_Layer().contexts;
    qvLockGuard<qvMutex> guard(contexts.lock);
    // One debug stub serves the whole live set: it is made with the first context and taken away
    // with the last.
    if (contexts.live.empty() && !contexts.debug_stub) contexts.debug_stub = std::make_unique<QV::CLuaDBGStub>();
    contexts.live.insert(context);
}

void qv_Lua_UnregisterContext(QV::CLua* context) {
    if (!context) return;
    std::unique_ptr<QV::CLuaDBGStub> stub;  // deleted outside the lock
    qvLuaLayer::Contexts& contexts = qv_Lua_Layer().contexts;
    // Declared after stub and therefore destroyed before it, which is what frees the lock before
    // the stub's destructor runs.
    qvLockGuard<qvMutex> guard(contexts.lock);
    // erase answers 0 for a context that was never registered, such as one without a Lua state,
    // and the stub is then left alone.
    if (contexts.live.erase(context) && contexts.live.empty()) stub = std::move(contexts.debug_stub);
}

void qv_SetLuaFileLoadedHook(qvLuaFileLoadedHook hook) { qv_Lua_Layer().file_loaded_hook.store(hook); }
qvLuaFileLoadedHook qv_GetLuaFileLoadedHook() { return qv_Lua_Layer().file_loaded_hook.load(); }

namespace QV {

// ---- Construction -------------------------------------------------------------------------------------

CLua::CLua() : m_root(true) {
    lua_State* main = m_state.GetOwnedState();
    if (!main) return;
    {
        std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
        // io and os are not among the libraries opened here. Opening comes before qvLuaHarden,
        // which edits the tables and globals that these calls create.
        qvLuaOpen(main, luaopen_base, "");
        qvLuaOpen(main, luaopen_package, LUA_LOADLIBNAME);
        qvLuaOpen(main, luaopen_table, LUA_TABLIBNAME);
        qvLuaOpen(main, luaopen_string, LUA_STRLIBNAME);
        qvLuaOpen(main, luaopen_math, LUA_MATHLIBNAME);
        qvLuaOpen(main, luaopen_debug, LUA_DBLIBNAME);
        qvLuaHarden(main);
    }
    // Runs after the hardening, so the environment covers the reduced globals. Shared globals
    // added afterwards are still seen by it, because its __index looks them up in the covered
    // table at each read.
    initialise();
    registerRootGlobals();
}

// A context on a state that already exists: it gets an environment of its own but opens no
// libraries and registers no root globals.
CLua::CLua(ILuaStateProvider* parent) : m_state(*parent) { initialise(); }

CLua::~CLua() {
    // Leaves the live set first, so that FromState and the member trampolines refuse this context
    // while the rest is taken down.
    qv_Lua_UnregisterContext(this);
    m_closing = true;
    if (lua_State* L = m_state.getState()) {
        std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
        lua_settop(L, 0);
        // The order matters: restoring reads the registry entry that forgetting erases. The other
        // way round, the thread would keep the dying context's environment as its globals.
        restoreSharedEnvironment();
        forgetSharedEnvironment();
    }
    qv_LuaScriptCache_Purge();
}

CLua* CLua::FromState(lua_State* L) {
    if (!L) return nullptr;
    // A raw read, so it does not fall through __index: a table without its own key gives null
    // instead of the context of the environment it covers.
    lua_rawgeti(L, LUA_GLOBALSINDEX, kContextKey);
    auto* context = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? static_cast<CLua*>(lua_touserdata(L, -1)) : nullptr;
    lua_pop(L, 1);
    return context && qvLuaIsLiveContext(context) ? context : nullptr;
}

void CLua::initialise() {
    m_lastStatus = 0;
    lua_State* L = m_state.getState();
    if (!L) return;
    qv_Lua_RegisterContext(this);
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    // Lua's own require is kept once for the state, and before this context registers its globals.
    // A later context finds a function in the slot and leaves it, so it does not save whatever
    // require is visible by then. A slot holding false is tried again.
    lua_rawgeti(L, LUA_REGISTRYINDEX, kLuaRegPackageRequire);
    const bool saved = lua_isfunction(L, -1);
    lua_pop(L, 1);
    if (!saved) {
        qv_LuaProtectedGetGlobal(L, "require");
        // The slot stays held (false) when there is no require.
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            lua_pushboolean(L, 0);
        }
        lua_rawseti(L, LUA_REGISTRYINDEX, kLuaRegPackageRequire);
    }
    makeEnvironment();
    registerGlobals();
}

// Puts a new table E over the thread's current globals. A script's x = 5 is stored in E and leaves
// the covered table as it was, while reading string finds nothing in E and goes on through
// __index. Calls stack up: a second one covers E itself, so resetEnvironment restores first.
void CLua::makeEnvironment() {
    lua_State* L = m_state.getState();
    lua_newtable(L);                      // E
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "_G");            // E._G = E
    lua_newtable(L);                      // E, meta
    // Taken while LUA_GLOBALSINDEX still names the covered table. After the replace below it would
    // be E itself, and a missing name would send the lookup round in circles.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "__index");       // meta.__index = the environment so far
    lua_setmetatable(L, -2);
    // The pointer FromState reads back. E sits in the thread's globals, so code running on that
    // thread leads to this context.
    lua_pushlightuserdata(L, this);
    lua_rawseti(L, -2, kContextKey);
    // The environment this one covers is kept where scripts cannot change it, for the restore.
    lua_pushlightuserdata(L, &m_environmentKey);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_rawset(L, LUA_REGISTRYINDEX);
    // Comes after both uses of the covered table, as its __index target and as the registry entry.
    // The entry's key is the address of a member, so contexts sharing one registry keep separate
    // entries.
    lua_replace(L, LUA_GLOBALSINDEX);
    // The module loader finds its context from the calling thread, so it never outlives one.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    // Reached through the registry by raw reads, so a script's own global called package plays no
    // part. The package table is shared by the contexts of the state; writing the same loader into
    // slot 2 again changes nothing.
    qv_LuaRawField(L, -1, "package");
    if (lua_istable(L, -1)) {
        qv_LuaRawField(L, -1, "loaders");
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, qvLuaModLoad);
            lua_rawseti(L, -2, 2);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
}

void CLua::restoreSharedEnvironment() {
    // From the registry, not from the environment's metatable: a script may have replaced that, and
    // reading it could run the script's own metamethods.
    lua_State* L = m_state.getState();
    lua_pushlightuserdata(L, &m_environmentKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        // lua_replace takes the table off the stack, so both branches leave it level. With no
        // entry saved, the globals stay as they are.
        lua_replace(L, LUA_GLOBALSINDEX);
    } else {
        lua_pop(L, 1);
    }
}

void CLua::forgetSharedEnvironment() {
    lua_State* L = m_state.getState();
    lua_pushlightuserdata(L, &m_environmentKey);
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void CLua::resetEnvironment() {
    lua_State* L = m_state.getState();
    if (!L) return;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    // Needed before makeEnvironment, which covers whatever globals are current: without it the new
    // table would fall back to the old one and its globals would still be visible. The registry
    // entry is not erased, as makeEnvironment writes it again.
    restoreSharedEnvironment();
    // The old environment is garbage now: collected before the fresh one exists, so that nothing the old
    // globals held survives into it.
    qv_LuaProtectedCollect(L);
    makeEnvironment();
    // The functions registered for this context lived in the old table, so they have to be put
    // into the new one.
    registerGlobals();
}

void CLua::registerRootGlobals() {
    lua_State* main = m_state.GetOwnedState();
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    // On the shared globals, so every context of the state sees them.
    qv_LuaRegisterValueClasses(main);
    qv_LuaPublishContentInterface(main);
    lua_newtable(main);  // txt
    lua_newtable(main);
    lua_pushcfunction(main, [](lua_State* L) -> int {
        return qv_LuaGuarded(L, [L] {
            lua_remove(L, 1);  // the table
            CLuaStack stack(L);
            stack.push_qvStringFromLocTag();  // consumes the key; pushes nothing for an empty tag
            // The number of results is what is left on the stack: 1 for a found text, 0 for an
            // empty tag, which the script reads as nil.
            return lua_gettop(L);
        });
    });
    lua_setfield(main, -2, "__index");
    lua_setmetatable(main, -2);
    lua_setglobal(main, "txt");
}

// ---- Functions and output -----------------------------------------------------------------------------

void CLua::registerFunction(const char* name, Function function) {
    lua_State* L = m_state.getState();
    if (!L || !name) return;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    *static_cast<Function*>(lua_newuserdata(L, sizeof(Function))) = function;
    // The function pointer sits in a full userdata as upvalue, since a light userdata holds only
    // an object pointer. The closure keeps the userdata alive, and the collector frees both.
    lua_pushcclosure(L, qvLuaFunctionTrampoline, 1);
    qv_LuaProtectedSetGlobal(L, name);
}

void CLua::registerMemberFunction(const char* name, MemberFunction function) {
    lua_State* L = m_state.getState();
    if (!L || !name) return;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    // Pushed first because the trampoline reads the context from upvalue 1 and the member from
    // upvalue 2.
    lua_pushlightuserdata(L, this);
    *static_cast<MemberFunction*>(lua_newuserdata(L, sizeof(MemberFunction))) = function;
    lua_pushcclosure(L, qvLuaMemberTrampoline, 2);
    qv_LuaProtectedSetGlobal(L, name);
}

int CLua::memoryUsed() {
    if (!m_state.getState()) return 0;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    return m_state.memoryUsed();
}

void CLua::collectGarbage() {
    if (!m_state.getState()) return;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    qv_LuaProtectedCollect(m_state.getState());
}

void CLua::setOutput(IPrintService* output, int channel) {
    if (!output) return;
    m_output = output;
    m_outputChannel = channel;
    if (IPrinter* sink = output->GetConsole(channel)) sink->Printf("%s\n%s\n>", "Lua 5.1.2", LUA_COPYRIGHT);
}

// Writes to the channel given by the caller, not to the one remembered by setOutput, which
// getOutputSink uses.
void CLua::write(const char* text, int channel) {
    if (!m_output || !text) return;
    if (IPrinter* sink = m_output->GetConsole(channel)) sink->Print(text);
}

IPrinter* CLua::getOutputSink() { return m_output ? m_output->GetConsole(m_outputChannel) : nullptr; }

void CLua::copyOutput(const CLua& other) {
    m_output = other.m_output;
    m_outputChannel = other.m_outputChannel;
}

// The flag belongs to the whole script layer, so setting it through one context changes
// protectedCall for the others too.
void CLua::setRethrowNativeExceptions(bool rethrow) { qv_Lua_Layer().rethrow_native.store(rethrow); }

void CLua::setDebugger(ILuaDebug* debugger) {
    lua_State* L = m_state.getState();
    m_debugger = debugger;
    m_debugging = true;
    if (!L) return;
    if (!debugger) {
        std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
        lua_sethook(L, nullptr, 0, 0);
        return;
    }
    const int mask = debugger->GetHookMask();
    // With an empty mask the debugger is still stored and goes on receiving chunks and errors, but
    // it is not attached and no hook is set for it.
    if (mask == 0) return;
    {
        std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
        // The old hook comes off before OnAttach, so no hook event reaches the new debugger before
        // it is attached. The lock taken here is released around that callback.
        lua_sethook(L, nullptr, 0, 0);
    }
    debugger->OnAttach(this);
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    lua_sethook(L, qvLuaHook, mask, 0);
}

void CLua::onHook(lua_State* L, lua_Debug* record) {
    if (!m_debugger || !m_debugging) return;
    // notifyError passes a zeroed record with event -1. It describes no real call, so lua_getinfo
    // must not be asked to fill it in.
    if (record->event != -1) lua_getinfo(L, "Slun", record);
    m_debugger->OnHook(L, record);
}

// Expects the error message on top of the stack, prints it, and gives the debugger a made-up
// record marked by event -1.
void CLua::notifyError(lua_State* L) {
    lua_Debug record{};
    record.event = -1;
    qv_LuaPrint(L, qv_LuaReadText(L, -1));
    onHook(L, &record);
}

// ---- Running code -------------------------------------------------------------------------------------

int CLua::protectedCall(lua_State* L, int nargs, int nresults, bool record_success) {
    // Clears what an earlier call may have left, so that the rethrow at the end concerns this call
    // alone.
    qv_LuaClearNativeFailure();
    const int status = lua_pcall(L, nargs, nresults, 0);
    // With record_success false a success leaves m_lastStatus as it is. If a nested require failed
    // with 2 and reported it, while the outer call returns 0, the 2 remains for the caller to see.
    if (status != 0 || record_success) m_lastStatus = status;
    if (status != 0) qv_LuaReportError(L);
    // Last, because it may throw: the status is recorded and the error reported by then.
    qvLuaRethrowNative();
    return status;
}

int CLua::callGlobalWithText(const char* global, const char* text) {
    lua_State* L = m_state.getState();
    if (!L) return 20;
    // The call can come back on this thread through modLoad into compile, which takes the same
    // lock again, so the lock has to be re-entrant.
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    // Cleared here because the answer is read from m_lastStatus, not from protectedCall's result.
    // A module that fails inside require may leave the call itself successful, and the answer is
    // still 20.
    m_lastStatus = 0;
    // The global is handed over by name, so finding it is left to the step that runs inside the
    // protected call.
    lua_pushcfunction(L, qv_LuaCallGlobalStep);
    lua_pushstring(L, global);
    if (text) {
        lua_pushstring(L, text);
    } else {
        lua_pushnil(L);
    }
    // The engine's require and dofile report a failure themselves and record its status; this call's
    // own success must not hide it.
    protectedCall(L, 2, 0, false);
    return m_lastStatus == 0 ? 0 : 20;
}

int CLua::require(const char* name) { return callGlobalWithText("require", name); }
int CLua::requireOptional(const char* name) { return callGlobalWithText("require_optional", name); }
int CLua::dofile(const char* name) { return callGlobalWithText("dofile", name); }

int CLua::reload(const char* name) {
    // require does not run a module again while _LOADED has an entry for it, so the entry is
    // cleared first.
    if (isModuleLoaded(name)) unloadModule(name);
    return require(name);
}

int CLua::reloadOptional(const char* name) {
    if (isModuleLoaded(name)) unloadModule(name);
    return requireOptional(name);
}

int CLua::reloadFromChunk(const char* name, CLuaChunk* chunk) {
    if (!name || !chunk) return 20;
    if (isModuleLoaded(name)) unloadModule(name);
    // The chunk is placed under the module's name in m_source, the same object openModule loads
    // from, and released once require has returned, so it is offered for this load.
    m_source.cacheSet(name, *chunk);
    const int result = require(name);
    m_source.cacheRelease(name);
    return result;
}

void CLua::registerChunk(const CLuaChunk* chunk) {
    QV_ASSERT_MSG(chunk, "registerChunk needs its chunk");
    if (!m_debugger) return;
    const LuaChunkInfo info = {chunk->name().c_str(), chunk->sourcePath().c_str(), chunk->lineOffset()};
    m_debugger->RegisterChunk(this, info);
}

// On success the compiled function stays on top of the stack; on failure the stack is back at its
// old height. With a debugger the error goes to it and m_lastStatus is not touched; without one
// the status is recorded and the error reported.
int CLua::loadText(lua_State* L, CLuaChunk* chunk) {
    QV_ASSERT_MSG(chunk, "loadText needs its chunk");
    const int top = lua_gettop(L);
    const int status = chunk->load(L);
    if (status == 0) return 0;
    if (m_debugger) {
        qv_LuaPrint(L, lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr);
        m_debugger->OnCompileError(L);
    } else {
        m_lastStatus = status;
        qv_LuaReportError(L);
    }
    lua_settop(L, top);
    return status;
}

int CLua::compile(CLuaChunk* chunk) {
    lua_State* L = m_state.getState();
    // 0 means success as well as nothing to do. A caller that needs bytecode, such as parseFile,
    // must therefore ask isPrecompiled afterwards.
    if (!L || !chunk || chunk->isPrecompiled() || chunk->size() == 0) return 0;
    registerChunk(chunk);
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    const int top = lua_gettop(L);
    const int status = loadText(L, chunk);
    if (status != 0) return status;
    chunk->setBytecodeOf(L);
    lua_settop(L, top);
    return 0;
}

int CLua::compileAndRef(CLuaChunk* chunk) {
    lua_State* L = m_state.getState();
    if (!L || !chunk || chunk->size() == 0) return 0;
    if (chunk->isPrecompiled()) return refChunk(chunk);
    // Announced before the load, so the debugger knows the chunk by the time a compile error
    // arrives for it.
    registerChunk(chunk);
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    if (loadText(L, chunk) != 0) return 0;
    return qv_LuaCreateRef(L);
}

bool CLua::checkCompiles(CLuaChunk* chunk) {
    lua_State* L = m_state.getState();
    if (!chunk || !L) return false;
    if (chunk->isPrecompiled()) return true;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    const bool ok = luaL_loadbuffer(L, chunk->data(), chunk->size(), "COMPILATION_CHECK") == 0;
    // One pop serves both outcomes: luaL_loadbuffer leaves a single value, the function or the
    // error message.
    lua_pop(L, 1);
    return ok;
}

int CLua::parseFile(lua_State* L, const char* path) {
    std::unique_ptr<CLuaChunk> chunk = m_source.open(path, path, false);
    if (!chunk) qv_LuaRaiseErrorF(L, "CLua::parseFile - Could not load \"%s\"", path ? path : "");
    compile(chunk.get());
    // Stands in for compile's ignored result: a syntax error and an empty file both leave the
    // chunk without bytecode, and both give -2.
    if (!chunk->isPrecompiled()) return -2;
    // Read once into a local, so the pointer tested is the pointer called even if another thread
    // changes the hook in between.
    if (qvLuaFileLoadedHook hook = qv_GetLuaFileLoadedHook()) {
        CLuaStack stack(L);
        hook(chunk->data(), chunk->size(), path, stack);
    }
    lua_pushstring(L, path);
    const int status = chunk->load(L);
    m_lastStatus = status;
    if (status != 0) {
        qv_LuaReportError(L);
        lua_pop(L, 1);
        return 0;
    }
    // The path was pushed before the function; this puts the function below it, so the script
    // receives its path as "...". The call is not protected here: an error travels on to whoever
    // called, and the results stay on the stack.
    lua_insert(L, -2);
    lua_call(L, 1, LUA_MULTRET);
    return 0;
}

int CLua::parseStream(const char* text) {
    lua_State* L = m_state.getState();
    if (!L || !text) return -1;
    CLuaChunk chunk(text);
    chunk.setSourcePath("* Error encountered during CLua::parseStream, source unavailable (use CLua::parseFile) .");
    chunk.setSourceAlias("QV::ASCIIStringStream");
    chunk.setLineOffset(0);
    chunk.setMapped(true);
    if (compile(&chunk) != 0 || !chunk.isPrecompiled()) return -1;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    const int top = lua_gettop(L);
    m_lastStatus = chunk.load(L);
    if (m_lastStatus != 0) {
        qv_LuaReportError(L);
    } else {
        protectedCall(L, 0, LUA_MULTRET);
    }
    lua_settop(L, top);
    // 0 says that the text compiled and was started. Whether it ran without error is told by
    // m_lastStatus; the results and any message have been dropped by the settop.
    return 0;
}

void CLua::runChunk(CLuaChunk* chunk) {
    lua_State* L = m_state.getState();
    if (!L || !chunk) return;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    const int top = lua_gettop(L);
    m_lastStatus = chunk->load(L);
    if (m_lastStatus != 0) {
        qv_LuaReportError(L);
    } else {
        protectedCall(L, 0, LUA_MULTRET);
    }
    lua_settop(L, top);
}

std::unique_ptr<CLuaChunk> CLua::openModule(lua_State* L, const char* name) {
    std::unique_ptr<CLuaChunk> chunk = m_source.loadModule(L, name);
    if (!chunk) return nullptr;
    // The result is not checked: a chunk with a syntax error is still returned, and the caller
    // notices when its own load fails.
    compile(chunk.get());
    if (qvLuaFileLoadedHook hook = qv_GetLuaFileLoadedHook()) {
        CLuaStack stack(L);
        hook(chunk->data(), chunk->size(), name, stack);
    }
    return chunk;
}

// Leaves the module's function on top and returns 0, or leaves nil on top and returns -1. The
// function is not run here.
int CLua::loadModule(lua_State* L, const char* name) {
    std::unique_ptr<CLuaChunk> chunk = openModule(L, name);
    if (chunk && chunk->load(L) == 0) return 0;
    lua_pushnil(L);
    return -1;
}

int CLua::modLoad(lua_State* L) {
    const char* name = lua_tostring(L, 1);
    if (!name) name = "";
    if (std::strlen(name) > kQvLuaNameLimit) {
        return luaL_error(L, "\nCLua::modLoad - module name longer than %d characters\n", static_cast<int>(kQvLuaNameLimit));
    }
    // An own copy, so the name does not depend on the Lua string at index 1 while the chunk is
    // opened and the hook works on the stack.
    const std::string module(name);
    std::unique_ptr<CLuaChunk> chunk = openModule(L, module.c_str());
    // One result, the compiled chunk: Lua's require calls it and stores what comes of it. Raising
    // on failure, instead of returning a message, ends the search at this loader.
    if (chunk && chunk->load(L) == 0) return 1;
    lua_pushnil(L);
    lua_getglobal(L, "package");
    const char* path = "";
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "path");
        // The pointer stays good because the string is left on the stack until luaL_error has
        // formatted its message.
        if (lua_isstring(L, -1)) path = lua_tostring(L, -1);
    }
    return luaL_error(L, "\nCLua::modLoad - Could not load \"%s\" from \"%s\" \n", module.c_str(), path);
}

int CLua::refGlobal(const std::string& name) {
    lua_State* L = m_state.getState();
    if (!L) return 0;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    qv_LuaProtectedGetGlobal(L, name.c_str());
    return qv_LuaCreateRef(L);
}

int CLua::refChunk(CLuaChunk* chunk) {
    lua_State* L = m_state.getState();
    if (!L || !chunk) return 0;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    // A failure is silent: the message is popped and 0, meaning no reference, is returned.
    if (chunk->load(L) != 0) {
        lua_pop(L, 1);
        return 0;
    }
    return qv_LuaCreateRef(L);
}

void CLua::setGlobalChunk(const std::string& name, CLuaChunk* chunk) {
    lua_State* L = m_state.getState();
    if (!L || !chunk) return;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    chunk->load(L);
    qv_LuaProtectedSetGlobal(L, name.c_str());
}

void CLua::eraseGlobal(const std::string& name) {
    lua_State* L = m_state.getState();
    if (!L) return;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    // Clears the name in the context's current globals. If the covered table has one of the same
    // name, that one shows through again.
    lua_pushnil(L);
    qv_LuaProtectedSetGlobal(L, name.c_str());
}

void CLua::addRef(int reference) {
    lua_State* L = m_state.getState();
    if (!L) return;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    qv_LuaAddRef(L, reference);
}

void CLua::releaseRef(int reference) {
    lua_State* L = m_state.getState();
    if (!L) return;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    qv_LuaDropRef(L, reference);
}

// ---- Modules -------------------------------------------------------------------------------------------

bool CLua::isModuleLoaded(const char* name) {
    lua_State* L = m_state.getState();
    if (!L || !name) return false;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    // Only a table counts as a loaded module, so an entry of true answers false. The raw lookup
    // leaves one value even when it finds nothing, hence the two pops.
    const bool loaded = qv_LuaRawField(L, -1, name) && lua_istable(L, -1);
    lua_pop(L, 2);
    return loaded;
}

void CLua::unloadModule(const char* name) {
    lua_State* L = m_state.getState();
    if (!L || !name) return;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    // This nil is the value qv_LuaUnloadModule writes into both places. It leaves the value on the
    // stack, so it is popped here afterwards.
    lua_pushnil(L);
    qv_LuaUnloadModule(L, name);
    lua_pop(L, 1);
}

void CLua::unloadModulesMatching(const char* pattern, void (*callback)(const char* name)) {
    unloadMatching(pattern, [callback](const char* name) {
        // The null test is made for each module, so unloading works the same without a callback.
        if (callback) callback(name);
    });
}

void CLua::unloadModulesMatching(const char* pattern, IModuleDeallocator* deallocator) {
    unloadMatching(pattern, [deallocator](const char* name) {
        if (deallocator) deallocator->Deallocate(name);
    });
}

void CLua::unloadMatching(const char* pattern, const std::function<void(const char*)>& unloaded) {
    lua_State* L = m_state.getState();
    if (!L || !pattern) return;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    // The names are collected before anything is unloaded: the callbacks may load modules, and
    // adding keys to a table during lua_next is not allowed.
    std::vector<std::string> matches;
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            lua_pop(L, 1);
            if (lua_type(L, -1) == LUA_TSTRING) {
                const char* key = lua_tostring(L, -1);
                if (std::strlen(key) <= 256 && qv_WildcardMatch(pattern, key)) matches.emplace_back(key);
            }
        }
    }
    for (const std::string& key : matches) {
        lua_pushstring(L, key.c_str());
        lua_pushnil(L);
        // _LOADED is expected right below the key and value, in this and each later round, so the
        // callback must leave this thread's stack as it found it.
        lua_rawset(L, -3);
        // Called between the two removals: the package entry is already nil, while the global of
        // that name has not yet been cleared and can still be reached.
        unloaded(key.c_str());
        lua_pushnil(L);
        // For the module "ui.menu" this clears the path "_G.ui.menu", that is, the field menu of
        // the global ui; the table ui itself stays.
        qv_LuaSetGlobalPath(L, ("_G." + key).c_str());
    }
    lua_pop(L, 1);
}

void CLua::listLoadedModules(std::string* out) {
    lua_State* L = m_state.getState();
    if (!L || !out) return;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(L, -1)) {
        std::string text;
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            lua_pop(L, 1);
            char key[64];
            const char* line = key;
            if (lua_type(L, -1) == LUA_TSTRING) {
                line = lua_tostring(L, -1);
            } else if (lua_type(L, -1) == LUA_TNUMBER) {
                // Formatted into a separate buffer because lua_tostring would turn the key itself
                // into a string and upset lua_next. "%.14g" gives 3 as "3" and 2.5 as "2.5".
                std::snprintf(key, sizeof key, "%.14g", lua_tonumber(L, -1));
            } else if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
                std::snprintf(key, sizeof key, "0x%08llX",
                              static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(lua_touserdata(L, -1))));
            } else {
                continue;
            }
            text.append(line).append("\n");
        }
        // The limit applies to this listing, not to what out already held, and it can cut the last
        // name short. The order of names is that of lua_next, which is unspecified.
        if (text.size() > 2047) text.resize(2047);
        out->append(text);
    }
    lua_pop(L, 1);
}

}  // namespace QV

// ---- Free functions -----------------------------------------------------------------------------------

void qv_LuaError(QV::CLua* context, const char* format, ...) {
    QV_ASSERT_MSG(context, "qv_LuaError needs its context");
    va_list args;
    va_start(args, format);
    qv_LuaRaiseErrorV(context->GetLuaState(), format, args);
}

// Takes object and value from the top of the stack and leaves the object's metatable in their
// place, so the stack ends one lower. A missing metatable is created and attached; a null name
// drops the value and just fetches the metatable.
void qv_LuaSetMetaField(lua_State* L, const char* name) {
    // object, value
    if (!lua_getmetatable(L, -2)) {
        lua_newtable(L);
        // lua_setmetatable pops its table, so a second reference is kept for the field that
        // follows.
        lua_pushvalue(L, -1);
        lua_setmetatable(L, -4);
    }                                   // object, value, meta
    lua_insert(L, -2);                  // object, meta, value
    if (name) {
        lua_setfield(L, -2, name);
    } else {
        lua_pop(L, 1);
    }
    lua_replace(L, -2);                 // meta
}

// Writes the value on top of the stack, which stays there, to both homes of a module. For
// "ui.menu" these are _LOADED["ui.menu"] and the field menu of the table ui. Raw writes keep
// metamethods out.
void qv_LuaUnloadModule(lua_State* L, const char* name) {
    if (!name) return;
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(L, -1)) {
        lua_pushstring(L, name);
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    if (const char* last = qv_LuaResolvePathParent(L, name)) {
        if (lua_istable(L, -1)) {
            lua_pushstring(L, last);
            lua_pushvalue(L, -3);
            lua_rawset(L, -3);
        }
    }
    // The path lookup leaves one value whether or not it found the parent, so the pop is
    // unconditional.
    lua_pop(L, 1);
}

QV::CLua* qv_Lua_GetSharedContext() {
    QV::ActiveDataService* service = QV::ActiveDataService::Instance();
    return service ? static_cast<QV::CLua*>(service->GetScriptState()) : nullptr;
}

void qv_Lua_RunChunk(const char* name) {
    // Keeps the service in use for as long as the script runs; without a service the guard is
    // empty and nothing happens.
    qvServiceUseGuard<QV::ActiveDataService> guard(QV::ActiveDataService::Instance());
    if (!guard) return;
    if (auto* context = static_cast<QV::CLua*>(guard->GetScriptState())) context->requireOptional(name);
}

void qv_Lua_InstallActiveDataHooks() {
    // Passed on by address, so it is static and outlives this call. The create hook returns a CLua
    // as void*, which is why the casts from GetScriptState go straight back to CLua.
    static const qvActiveDataScriptHooks hooks = {
        []() -> void* { return new QV::CLua(); },
        [](void* state) { delete static_cast<QV::CLua*>(state); },
        [](void* state) { static_cast<QV::CLua*>(state)->GetLuaLock()->Lock(); },
        [](void* state) { static_cast<QV::CLua*>(state)->GetLuaLock()->Unlock(); },
    };
    qv_ActiveData_SetScriptHooks(&hooks);
}

// ---- Copying a class table between states --------------------------------------------------------------

namespace {

// Pushes onto target a copy of the value at index of source (both states held): plain values as they are,
// tables recursively with their metatables, native functions with copies of their upvalues, script
// functions through their bytecode; anything else (userdata, threads, tables met again) as nil.
void qvLuaCopyValue(lua_State* source, int index, lua_State* target, std::vector<const void*>& path) {
    // Made absolute because the pushes on source below would shift a relative index. With 5 values
    // on the stack, -1 becomes 5 and -2 becomes 4.
    index = index > 0 ? index : lua_gettop(source) + index + 1;
    luaL_checkstack(target, 4, "importClassTable");
    switch (lua_type(source, index)) {
    case LUA_TBOOLEAN:
        lua_pushboolean(target, lua_toboolean(source, index));
        return;
    case LUA_TNUMBER:
        lua_pushnumber(target, lua_tonumber(source, index));
        return;
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(source, index, &length);
        lua_pushlstring(target, text, length);
        return;
    }
    case LUA_TLIGHTUSERDATA:
        lua_pushlightuserdata(target, lua_touserdata(source, index));
        return;
    case LUA_TTABLE: {
        const void* table = lua_topointer(source, index);
        // path holds the tables being copied at this moment, from the outermost inwards, not the
        // ones already finished. A table that leads back to itself, such as one whose __index is
        // the table, gets nil there; one reached by two separate branches is copied twice. Nesting
        // stops at 64 tables.
        if (path.size() >= 64 || std::find(path.begin(), path.end(), table) != path.end()) break;
        path.push_back(table);
        lua_newtable(target);
        lua_pushnil(source);
        while (lua_next(source, index)) {
            qvLuaCopyValue(source, -2, target, path);
            qvLuaCopyValue(source, -1, target, path);
            // A nil key would make lua_rawset raise, so a pair whose key cannot be copied is
            // dropped. A nil value needs no such care, since storing it adds nothing.
            if (lua_isnil(target, -2)) {
                lua_pop(target, 2);
            } else {
                lua_rawset(target, -3);
            }
            lua_pop(source, 1);
        }
        if (lua_getmetatable(source, index)) {
            qvLuaCopyValue(source, -1, target, path);
            lua_pop(source, 1);
            if (lua_istable(target, -1)) {
                lua_setmetatable(target, -2);
            } else {
                lua_pop(target, 1);
            }
        }
        path.pop_back();
        return;
    }
    case LUA_TFUNCTION:
        if (lua_iscfunction(source, index)) {
            int count = 0;
            // The copies pile up on target in upvalue order, where lua_pushcclosure collects them.
            // One that cannot be copied becomes nil but keeps its position, so the function still
            // finds the others under their numbers.
            while (lua_getupvalue(source, index, count + 1)) {
                qvLuaCopyValue(source, -1, target, path);
                lua_pop(source, 1);
                ++count;
            }
            lua_pushcclosure(target, lua_tocfunction(source, index), count);
            return;
        } else {
            std::string bytes;
            // lua_dump writes the function on top of the stack. Only its code crosses over: in the
            // target the upvalues start as nil and the globals are those of the target thread.
            lua_pushvalue(source, index);
            lua_dump(source, [](lua_State*, const void* p, std::size_t n, void* out) {
                static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
                return 0;
            }, &bytes);
            lua_pop(source, 1);
            if (luaL_loadbuffer(target, bytes.data(), bytes.size(), "importClassTable") == 0) return;
            lua_pop(target, 1);
        }
        break;
    default:
        break;
    }
    // The cases that break end here, so each call adds exactly one value to target, which the
    // indexes used in the table loop depend on.
    lua_pushnil(target);
}

}  // namespace

void QV::CLua::importClassTable(ILuaStateProvider* other, const char* class_name) {
    if (!other || !class_name || !m_state.getState() || !other->GetLuaLock()) return;
    // Both locks at once (std::lock backs off instead of waiting), so two imports in opposite directions
    // cannot deadlock.
    std::scoped_lock hold(*other->GetLuaLock(), *m_state.GetLuaLock());
    lua_State* from = other->GetLuaState();
    lua_State* to = m_state.getState();
    if (!from || !to) return;
    qv_LuaPushClassMetatable(from, class_name);
    // A class the other state does not know ends the import with nothing changed in this one.
    if (!lua_istable(from, -1)) {
        lua_pop(from, 1);
        return;
    }
    std::vector<const void*> path;
    qvLuaCopyValue(from, -1, to, path);
    lua_pop(from, 1);
    // Stored as this state's class metatable of that name.
    qv_LuaPushRegistrySlot(to, kLuaRegClassMetatables);
    lua_pushstring(to, class_name);
    // The copy lies below the slot table and the name, hence -3. An entry already stored under
    // that name is replaced, and the final pop removes the slot table and the first reference to
    // the copy.
    lua_pushvalue(to, -3);
    lua_settable(to, -3);
    lua_pop(to, 2);
}
