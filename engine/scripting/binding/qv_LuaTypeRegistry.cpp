#include "engine/scripting/binding/qv_LuaTypeRegistry.h"

#include <memory>
#include <vector>

#include "engine/scripting/state/qv_LuaLayer.h"
#include "engine/system/jobs/qv_Mutex.h"

void qv_RegisterLuaTypeEntry(QV::ILuaTypeEntry* entry) {
    if (!entry) return;
    qvLuaLayer::TypeEntries& types = qv_Lua_Layer().types;
    qvLockGuard<qvMutex> guard(types.lock);
    types.entries.emplace_back(entry);
}

std::size_t qv_LuaTypeEntryCount() {
    qvLuaLayer::TypeEntries& types = qv_Lua_Layer().types;
    qvLockGuard<qvMutex> guard(types.lock);
    return types.entries.size();
}

QV::ILuaTypeEntry* qv_LuaTypeEntryAt(std::size_t index) {
    qvLuaLayer::TypeEntries& types = qv_Lua_Layer().types;
    qvLockGuard<qvMutex> guard(types.lock);
    return index < types.entries.size() ? types.entries[index].get() : nullptr;
}

void qv_LuaRegisterTypeEntries(QV::ILuaStateProvider& host) {
    for (std::size_t i = 0; i < qv_LuaTypeEntryCount(); ++i) {
        if (QV::ILuaTypeEntry* entry = qv_LuaTypeEntryAt(i)) entry->Register(host);
    }
}
