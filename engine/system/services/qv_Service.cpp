// The process-wide service counter and id-to-instance table.
#include "engine/system/services/qv_Service.h"

#include "engine/system/jobs/qv_Mutex.h"

#include <map>

namespace {

std::atomic<std::uint32_t> g_service_counter{0};

qvMutex& TableLock() {
    static qvMutex lock;
    return lock;
}
// Guarded by TableLock(). Made on first use so that services made during static start-up find it.
std::map<std::uint32_t, QV::ServiceBase*>& Table() {
    static std::map<std::uint32_t, QV::ServiceBase*> table;
    return table;
}

}  // namespace

std::uint32_t qv_Service_NextId() { return g_service_counter.fetch_add(1, std::memory_order_relaxed) + 1; }

void qv_Service_TableEnter(std::uint32_t id, QV::ServiceBase* service) {
    qvLockGuard hold(TableLock());
    Table()[id] = service;
}

void qv_Service_TableRemove(std::uint32_t id) {
    qvLockGuard hold(TableLock());
    Table().erase(id);
}

QV::ServiceBase* qv_Service_TableFind(std::uint32_t id) {
    qvLockGuard hold(TableLock());
    const auto it = Table().find(id);
    return it == Table().end() ? nullptr : it->second;
}
