/*
 * Builds one process-wide record on first use and puts it back to its starting state at start-up
 * and again at shut-down. Reset empties the tables one guarded block at a time, then stores the
 * starting value of the hooks and switches.
 */
#include "engine/scripting/state/qv_LuaLayer.h"

#include "engine/scripting/binding/qv_LuaGlobalProperties.h"
#include "engine/scripting/binding/qv_LuaTypeRegistry.h"
#include "engine/scripting/state/qv_LuaDebugStub.h"
#include "engine/system/diag/qv_Assert.h"

qvLuaLayer::qvLuaLayer() = default;
qvLuaLayer::~qvLuaLayer() = default;

void qvLuaLayer::Reset() {
    {
        qvLockGuard<qvMutex> guard(contexts.lock);
        QV_ASSERT_MSG(contexts.live.empty(), "Lua layer reset while a context lives");
        contexts.live.clear();
        contexts.debug_stub.reset();
    }
    QV_ASSERT_MSG(hosts.Empty(), "Lua layer reset while a Lua state lives");
    hosts.Reset();
    {
        qvLockGuard<qvMutex> guard(scripts.lock);
        scripts.chunks.clear();
    }
    // The groups go outside the lock: a group's destructor may look groups up.
    std::map<std::uint32_t, std::unique_ptr<QV::ILuaGlobalProperty>> groups;
    {
        qvLockGuard<qvSharedMutex> guard(properties.lock);
        groups.swap(properties.groups);
        properties.creators.clear();
    }
    groups.clear();
    file_hooks.store(nullptr);
    file_bytecode_allowed.store(false);
    file_loaded_hook.store(nullptr);
    // Unlike the other switches reset here this one starts as true, so the value must match its
    // initialiser in the record.
    rethrow_native.store(true);
    chunk_counter.store(0);
    content_hooks.store(nullptr);
    content_interface.store(nullptr);
    game_script_context.store(nullptr);
}

qvLuaLayer& qv_Lua_Layer() {
    // A function-local static is constructed once even when several threads make the first call
    // together.
    static qvLuaLayer layer;
    return layer;
}

void qv_Lua_Startup() { qv_Lua_Layer().Reset(); }
void qv_Lua_Shutdown() { qv_Lua_Layer().Reset(); }
