#include "game/tuning/ParameterChunkRunner.h"

#include <mutex>

#include "engine/scripting/stack/qv_LuaReference.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/text/qv_StringConvert.h"
#include "game/tuning/PropertyClass.h"

namespace {

// The element text starts on the chunk's second line, after the line that binds the object.
constexpr int kQvChunkLineOffset = 2;

}  // namespace

ParameterChunkRunner::ParameterChunkRunner(const char* class_name)
    : m_context(PropertyClass_Context(class_name)), m_className(class_name) {}

ParameterChunkRunner::~ParameterChunkRunner() { ReleaseChunk(); }

void ParameterChunkRunner::ReleaseChunk() {
    if (m_chunk == 0 || !m_context) return;
    QV::CStack stack(*m_context->GetLua());
    qv_LuaDropRef(stack.getState(), m_chunk);
    m_chunk = 0;
}

int ParameterChunkRunner::RunFile(const char* path, const char* global_name, CParameterObject* object) {
    if (!m_context) return -1;
    QV::CLua* lua = m_context->GetLua();
    // One hold of the state's lock from binding to the end of the run: another thread's run of a script
    // under the same global (two wheels set up at once) must not rebind it in between, or this script
    // would write that thread's object.
    std::lock_guard<QV::CLuaLock> hold(*lua->GetLuaLock());
    BindGlobal(global_name, object);
    return lua->dofile(path) == 0 ? 0 : -1;
}

void ParameterChunkRunner::BindGlobal(const char* global_name, CParameterObject* object) {
    if (!m_context) return;
    QV::CStack stack(*m_context->GetLua());
    lua_State* L = stack.getState();
    const int base = lua_gettop(L);
    PropertyClass_PushObject(L, object);
    lua_insert(L, 1);
    stack.setGlobal(global_name);
    lua_settop(L, base);
}

int ParameterChunkRunner::RunText(const std::string& text, CParameterObject* object) {
    return CompileText(text.c_str(), object);
}

int ParameterChunkRunner::RunText(const std::u16string& text, CParameterObject* object) {
    return CompileText(qv_WStringToString(text).c_str(), object);
}

int ParameterChunkRunner::CompileText(const char* text, CParameterObject* object) {
    if (!m_context || !text || !text[0]) return -1;
    // A new text replaces the chunk: the old function's reference goes first, or every re-run would
    // keep one more function alive.
    ReleaseChunk();
    // A text that does not compile leaves no chunk (the context has reported it): the run below then only
    // clears the stack, and the answer is still 0, as for every text that is not empty.
    m_chunk = m_context->CompileChunkWithArgument(m_className, text, kQvChunkLineOffset);
    Run(object);
    return 0;
}

void ParameterChunkRunner::Run(CParameterObject* object) {
    if (!m_context || m_chunk == 0) return;
    QV::CStack stack(*m_context->GetLua());
    lua_State* L = stack.getState();
    // Only what this run pushes is touched: a runner may be used from inside a native function that a
    // script of the same context called, whose values stay below.
    const int base = lua_gettop(L);
    qv_LuaPushRef(L, m_chunk);
    PropertyClass_PushObject(L, object);
    if (lua_pcall(L, 1, 0, 0) != 0) qv_LuaReportError(L);
    lua_settop(L, base);
}

void ParameterChunkRunner::RunWithGlobal(const char* global_name) {
    if (!m_context || m_chunk == 0) return;
    QV::CStack stack(*m_context->GetLua());
    lua_State* L = stack.getState();
    const int base = lua_gettop(L);
    qv_LuaPushRef(L, m_chunk);
    if (global_name) {
        lua_getglobal(L, global_name);
    } else {
        lua_pushnil(L);
    }
    if (lua_pcall(L, 1, 0, 0) != 0) qv_LuaReportError(L);
    lua_settop(L, base);
}
