// The process-wide service counter and id-to-instance table.
#include "engine/system/services/qv_Service.h"

#include "engine/system/jobs/qv_Mutex.h"

#include <map>

namespace {

// The service table: the id counter and id -> instance, with the lock that guards the map. Made on
// first use so that services made during static start-up find it. Ids are never handed out twice, so
// the counter is not reset.
struct ServiceState {
    std::atomic<std::uint32_t> counter{0};
    qvMutex lock;
    std::map<std::uint32_t, QV::ServiceBase*> table QV_GUARDED_BY(lock);
};
ServiceState& Services() {
    static ServiceState state;
    return state;
}

}  // namespace

std::uint32_t qv_Service_NextId() { return Services().counter.fetch_add(1, std::memory_order_relaxed) + 1; }

void qv_Service_TableEnter(std::uint32_t id, QV::ServiceBase* service) {
    ServiceState& state = Services();
    qvLockGuard hold(state.lock);
    state.table[id] = service;
}

void qv_Service_TableRemove(std::uint32_t id) {
    ServiceState& state = Services();
    qvLockGuard hold(state.lock);
    state.table.erase(id);
}

QV::ServiceBase* qv_Service_TableFind(std::uint32_t id) {
    ServiceState& state = Services();
    qvLockGuard hold(state.lock);
    const auto it = state.table.find(id);
    return it == state.table.end() ? nullptr : it->second;
}
