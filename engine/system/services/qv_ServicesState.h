// The services' part of the system library's record (qvSystemState::services): the service table and
// the script hooks, reached through qv_Services_State. Only the sources of engine/system/services use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/services/qv_ServiceActiveData.h"

namespace QV {
class ServiceBase;
}

// The service table: the id counter and id -> instance, with the lock that guards the map. Made on
// first use so that services made during static start-up find it. Ids are never handed out twice, so
// the counter is not reset.
struct qvServiceTableState {
    std::atomic<std::uint32_t> counter{0};
    qvMutex lock;
    std::map<std::uint32_t, QV::ServiceBase*> table QV_GUARDED_BY(lock);
};

// The script hooks the scripting layer installs at start-up (null: no script state).
struct qvActiveDataState {
    std::atomic<const qvActiveDataScriptHooks*> scriptHooks{nullptr};
};

struct qvServicesState {
    qvServiceTableState table;
    qvActiveDataState activeData;
};

qvServicesState& qv_Services_State();
