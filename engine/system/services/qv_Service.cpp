// The process-wide service counter and id-to-instance table.
#include "engine/system/services/qv_Service.h"

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/services/qv_ServicesState.h"

#include <map>

namespace {

}  // namespace

// fetch_add returns the count before the addition, hence the + 1: the first id is 1, and 0 stays
// free to mean "no id yet", which Adopt tests for.
std::uint32_t qv_Service_NextId() {
    return qv_Services_State().table.counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

void qv_Service_TableEnter(std::uint32_t id, QV::ServiceBase* service) {
    qvServiceTableState& state = qv_Services_State().table;
    qvLockGuard hold(state.lock);
    state.table[id] = service;
}

void qv_Service_TableRemove(std::uint32_t id) {
    qvServiceTableState& state = qv_Services_State().table;
    qvLockGuard hold(state.lock);
    state.table.erase(id);
}

// The lock covers the lookup alone; the returned pointer stays usable only until Destroy deletes
// the service.
QV::ServiceBase* qv_Service_TableFind(std::uint32_t id) {
    qvServiceTableState& state = qv_Services_State().table;
    qvLockGuard hold(state.lock);
    const auto it = state.table.find(id);
    return it == state.table.end() ? nullptr : it->second;
}
