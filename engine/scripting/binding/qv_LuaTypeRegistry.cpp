/*
 * Keeps the list of Lua types behind a lock and replays it against a script state. The walk takes
 * that lock anew for the count and for each lookup, and does not hold it while an entry registers.
 * The active-data form ends in the same walk.
 */
#include "engine/scripting/binding/qv_LuaTypeRegistry.h"

#include <memory>
#include <vector>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaLayer.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/services/qv_ServiceActiveData.h"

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
    // The pointer stays good after the lock is released, because the list owns the entry and
    // nothing here removes one.
    return index < types.entries.size() ? types.entries[index].get() : nullptr;
}

void qv_LuaRegisterTypeEntries(QV::ILuaStateProvider& host) {
    // The count is read again on each pass, so an entry appended during the walk is still
    // registered by it.
    for (std::size_t i = 0; i < qv_LuaTypeEntryCount(); ++i) {
        if (QV::ILuaTypeEntry* entry = qv_LuaTypeEntryAt(i)) entry->Register(host);
    }
}

void qv_Script_CreateLuaTypeEntryList() { (void)qv_Lua_Layer().types; }

void qv_Script_RunBindingHooks(QV::ILuaStateProvider& context) { qv_LuaRegisterTypeEntries(context); }

void qv_Script_RunBindingHooksOnActiveData() {
    qvServiceUseGuard<QV::ActiveDataService> guard(QV::ActiveDataService::Instance());
    if (!guard) return;
    auto* context = static_cast<QV::CLua*>(guard->GetScriptState());
    if (context) qv_Script_RunBindingHooks(*context);
}
