/*
 * Runs Lua functions on a thread inside a parent's state, so that they can yield. Each Start
 * method places a function at index 1 with its arguments above it and makes the first Resume;
 * Continue makes the later ones while the status is LUA_YIELD. When the function finishes, Resume
 * lets RecordModule store a module's result; when it fails, Resume reports the error and clears
 * the stack. The worker job at the end drives StartRequire and Continue in a loop.
 */
#include "engine/scripting/state/qv_LuaCoroutine.h"

#include <cstdio>
#include <string>
#include <thread>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/scripting/stack/qv_LuaProtected.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaReference.h"
#include "engine/system/jobs/qv_Jobs.h"

namespace QV {

CLuaCoroutine::CLuaCoroutine(ILuaStateProvider* parent) {
    // Without a parent there is no state: both getters return null, and the Start methods return
    // at once with the status still 0.
    if (parent) m_state = std::make_unique<CLuaState>(*parent);
}

CLuaCoroutine::~CLuaCoroutine() = default;

lua_State* CLuaCoroutine::GetLuaState() { return m_state ? m_state->getState() : nullptr; }
CLuaLock* CLuaCoroutine::GetLuaLock() { return m_state ? m_state->GetLuaLock() : nullptr; }

void CLuaCoroutine::Resume(bool first) {
    lua_State* T = GetLuaState();
    m_status = 0;
    if (first) {
        // Without a function at index 1, for example when the module lacks the named field,
        // nothing runs and the status stays 0, the same as for a finished coroutine.
        if (lua_gettop(T) == 0 || !lua_isfunction(T, 1)) {
            if (lua_gettop(T) > 0) lua_pop(T, 1);
            return;
        }
        // The function itself is not an argument: with two arguments the top is 3 and 2 is passed.
        m_status = lua_resume(T, lua_gettop(T) - 1);
    } else {
        lua_settop(T, 0);  // the values of the last yield
        m_status = lua_resume(T, 0);
    }
    // Must run while the chunk's return values are still on the stack, because RecordModule takes
    // the first of them from index 1.
    if (m_status == 0) RecordModule();
    if (m_status > LUA_YIELD) {
        if (CLua* context = CLua::FromState(T)) {
            context->notifyError(T);
        } else {
            qv_LuaPrint(T, qv_LuaReadText(T, -1));
        }
        lua_settop(T, 0);
        m_module.clear();
    }
}

void CLuaCoroutine::StartModuleFunction(const char* module_path, const char* function_name) {
    lua_State* T = GetLuaState();
    if (!T) return;
    std::lock_guard<CLuaLock> hold(*GetLuaLock());
    if (!qv_LuaGetGlobalPath(T, module_path)) {
        if (module_path) lua_pop(T, 1);
        lua_settop(T, 0);
        char message[300];
        std::snprintf(message, sizeof message, "module not found (\"%s\")", module_path ? module_path : "");
        qv_LuaPrint(T, message);
        m_status = 0;
        return;
    }
    // The field may run the module's own metamethods: protected, like the path walk.
    const int status = qv_LuaProtected(T, 1, 1, [function_name](lua_State* state) {
        if (function_name && lua_istable(state, 1)) {
            lua_getfield(state, 1, function_name);
        } else {
            lua_pushnil(state);
        }
        return 1;
    });
    if (status != 0) {
        qv_LuaReportError(T);
        lua_settop(T, 0);
        m_status = status;
        return;
    }
    // The caller pushed the arguments earlier, so the function moves below them: a, b, f becomes
    // f, a, b.
    lua_insert(T, 1);
    Resume(true);
}

void CLuaCoroutine::StartRef(int reference) {
    lua_State* T = GetLuaState();
    if (!T) return;
    std::lock_guard<CLuaLock> hold(*GetLuaLock());
    qv_LuaPushRef(T, reference);
    lua_insert(T, 1);
    Resume(true);
}

void CLuaCoroutine::StartRequire() {
    lua_State* T = GetLuaState();
    if (!T) return;
    std::lock_guard<CLuaLock> hold(*GetLuaLock());
    const char* name = lua_gettop(T) > 0 ? lua_tostring(T, 1) : nullptr;
    // Copied before the stack is cleared, since Lua may then collect the string.
    m_module = name ? name : "";
    lua_settop(T, 0);
    lua_getfield(T, LUA_REGISTRYINDEX, "_LOADED");
    qv_LuaRawField(T, -1, m_module.c_str());
    const bool loaded = lua_toboolean(T, -1) != 0;
    lua_settop(T, 0);
    CLua* context = CLua::FromState(T);
    if (loaded || !context) {
        m_status = 0;
        m_module.clear();
        return;
    }
    if (context->loadModule(T, m_module.c_str()) != 0) {
        // The loader's message (when it found a file that did not load) sits below the nil.
        lua_pop(T, 1);
        if (lua_gettop(T) == 0) {
            lua_pushfstring(T, "\nCLua::modLoad - Could not load \"%s\"\n", m_module.c_str());
        }
        context->notifyError(T);
        lua_settop(T, 0);
        m_status = LUA_ERRRUN;
        m_module.clear();
        return;
    }
    // The chunk gets its module name as its one argument, as Lua's own require passes it.
    lua_pushstring(T, m_module.c_str());
    Resume(true);
}

void CLuaCoroutine::RecordModule() {
    if (m_module.empty()) return;
    lua_State* T = GetLuaState();
    lua_getfield(T, LUA_REGISTRYINDEX, "_LOADED");
    // An entry that the chunk has set for itself is kept.
    const bool set = qv_LuaRawField(T, -1, m_module.c_str());
    lua_pop(T, 1);
    if (!set && lua_istable(T, -1)) {
        lua_pushstring(T, m_module.c_str());
        // The table and the name fill two slots, so a top above 2 means the chunk returned
        // something. A first result t is stored; no result, or nil, stores true.
        if (lua_gettop(T) > 2 && !lua_isnil(T, 1)) {
            lua_pushvalue(T, 1);
        } else {
            lua_pushboolean(T, 1);
        }
        lua_rawset(T, -3);
    }
    lua_pop(T, 1);
    m_module.clear();
}

int CLuaCoroutine::Continue() {
    lua_State* T = GetLuaState();
    if (T && m_status == LUA_YIELD) {
        std::lock_guard<CLuaLock> hold(*GetLuaLock());
        Resume(false);
    }
    return GetStatus();
}

}  // namespace QV

void qv_LuaRequireAsync(QV::CLua* context, const char* name) {
    if (!context || !name) return;
    // The job owns a heap copy of the name, because the caller's text may be gone when the worker
    // starts. Its single run deletes the copy.
    struct Job {
        QV::CLua* context;
        std::string* name;
        void operator()() const {
            {
                QV::CLuaCoroutine coroutine(context);
                QV::CStack stack(coroutine);  // the state's lock, for the whole job
                lua_pushstring(stack.getState(), name->c_str());
                coroutine.StartRequire();
                while (coroutine.GetStatus() == 1) {
                    std::this_thread::yield();
                    coroutine.Continue();
                }
            }
            delete name;
        }
    };
    qv_Jobs_SubmitShared(Job{context, new std::string(name)}, "require async", 1);
}

int qv_LuaRequireAsyncFirstLower(QV::CLua* context, const char* name) {
    if (!name) return 0;
    std::string lowered(name);
    for (char& c : lowered) {
        // Only the first capital found is lowered, wherever it stands: "UIMenu" becomes "uIMenu"
        // and "myModule" becomes "mymodule".
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
            break;
        }
    }
    qv_LuaRequireAsync(context, lowered.c_str());
    return 0;
}

int QV::CLua::requireAsync(const char* name) { return qv_LuaRequireAsyncFirstLower(this, name); }
