#include "engine/scripting/binding/qv_LuaTypeRegistry.h"

#include <memory>
#include <mutex>
#include <vector>

namespace {

std::mutex& qvLuaTypeEntriesLock() {
    static std::mutex lock;
    return lock;
}
std::vector<std::unique_ptr<QV::ILuaTypeEntry>>& qvLuaTypeEntries() {  // guarded by the lock
    static std::vector<std::unique_ptr<QV::ILuaTypeEntry>> entries;
    return entries;
}

}  // namespace

void qv_RegisterLuaTypeEntry(QV::ILuaTypeEntry* entry) {
    if (!entry) return;
    std::lock_guard<std::mutex> guard(qvLuaTypeEntriesLock());
    qvLuaTypeEntries().emplace_back(entry);
}

std::size_t qv_LuaTypeEntryCount() {
    std::lock_guard<std::mutex> guard(qvLuaTypeEntriesLock());
    return qvLuaTypeEntries().size();
}

QV::ILuaTypeEntry* qv_LuaTypeEntryAt(std::size_t index) {
    std::lock_guard<std::mutex> guard(qvLuaTypeEntriesLock());
    return index < qvLuaTypeEntries().size() ? qvLuaTypeEntries()[index].get() : nullptr;
}

void qv_LuaRegisterTypeEntries(QV::ILuaStateProvider& host) {
    for (std::size_t i = 0; i < qv_LuaTypeEntryCount(); ++i) {
        if (QV::ILuaTypeEntry* entry = qv_LuaTypeEntryAt(i)) entry->Register(host);
    }
}
