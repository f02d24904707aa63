#include "engine/ui/qv_ZorvScriptStack.h"

#include "engine/scripting/stack/qv_LuaTypes.h"
#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/stack/qv_LuaProtected.h"

CZorvScriptStack::CZorvScriptStack(QV::ILuaStateProvider& provider) : m_lock(provider.GetLuaLock()) {
    if (m_lock) m_lock->Lock();
    m_home = provider.GetLuaState();
    if (!m_home) return;
    lua_Debug active;
    if (lua_getstack(m_home, 0, &active) == 0 && lua_gettop(m_home) == 0) {
        m_stack = QV::CLuaStack(m_home);
        return;
    }
    lua_State* thread = lua_newthread(m_home);
    m_threadRef = luaL_ref(m_home, LUA_REGISTRYINDEX);
    m_stack = QV::CLuaStack(thread);
}

CZorvScriptStack::~CZorvScriptStack() {
    if (m_home) {
        if (m_threadRef != kNoThread) {
            luaL_unref(m_home, LUA_REGISTRYINDEX, m_threadRef);
        } else {
            lua_settop(m_home, 0);
        }
    }
    if (m_lock) m_lock->Unlock();
}

bool qv_ZorvScript_ReadBoolResult(QV::CLuaStack& stack) {
    if (stack.size() == 0) return false;
    lua_State* L = stack.getState();
    lua_settop(L, 1);
    const int status = qv_LuaProtected(L, 1, 1, [](lua_State* state) {
        // The boolean read with its type test: a number or a text is a mismatch, not a truth value.
        QV::CLuaStack inner(state);
        if (!lua_isboolean(state, 1)) inner.error(" parameter mismatch or too few parameters [expected %s]", "qvBool");
        bool value = false;
        inner.get_qvBool(value);
        lua_pushboolean(state, value);
        return 1;
    });
    if (status != 0) {
        qv_LuaReportError(L);
        return false;
    }
    return lua_toboolean(L, -1) != 0;
}
