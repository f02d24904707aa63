// The active-data service: a use bracket holds the active data's lock; the service owns the shared
// script state.
#include "engine/system/services/qv_ServiceActiveData.h"

#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/services/qv_ServicesState.h"

namespace {}  // namespace

void qv_ActiveData_ResetState() { qv_ProcessState_Reset(qv_Services_State().activeData); }

void qv_ActiveData_SetScriptHooks(const qvActiveDataScriptHooks* hooks) {
    qv_Services_State().activeData.scriptHooks.store(hooks, std::memory_order_release);
}

namespace QV {

// Enter and Leave bracket a use across calls, on the script's lock or on m_lock, whichever was
// available when the bracket opened: the analysis cannot follow a lock chosen at run time.
void ActiveData::Enter() QV_NO_THREAD_SAFETY_ANALYSIS {
    if (IsHeldByCurrentThread()) {
        ++m_depth;
        return;
    }
    void* script = GetScriptState();
    if (script && m_script_hooks) {
        m_script_hooks->lock(script);
    } else {
        script = nullptr;
        m_lock.Lock();
    }
    m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    m_locked_script = script;
    m_depth = 1;
}

void ActiveData::Leave() QV_NO_THREAD_SAFETY_ANALYSIS {
    if (!IsHeldByCurrentThread()) return;  // a bracket closed on a thread that holds nothing
    if (--m_depth > 0) return;
    void* script = m_locked_script;
    m_locked_script = nullptr;
    m_holder.store(std::thread::id{}, std::memory_order_relaxed);
    if (script) {
        m_script_hooks->unlock(script);
    } else {
        m_lock.Unlock();
    }
}

bool ActiveData::IsHeldByCurrentThread() const {
    return m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

bool ActiveData::CreateScriptState() {
    if (GetScriptState()) return true;
    const qvActiveDataScriptHooks* hooks =
        qv_Services_State().activeData.scriptHooks.load(std::memory_order_acquire);
    if (!hooks || !hooks->create) return true;
    m_script_hooks = hooks;
    m_script.store(hooks->create(), std::memory_order_release);
    return true;
}

bool ActiveData::DestroyScriptState() {
    void* script = m_script.exchange(nullptr, std::memory_order_acq_rel);
    if (script && m_script_hooks && m_script_hooks->destroy) m_script_hooks->destroy(script);
    return true;
}

ActiveDataService::ActiveDataService() { CreateScriptState(); }

ActiveDataService::~ActiveDataService() { DestroyScriptState(); }

void ActiveDataService::BeginUse() { m_data.Enter(); }
void ActiveDataService::EndUse() { m_data.Leave(); }

}  // namespace QV

QV::ActiveDataService* qv_Service_CreateActiveData() {
    QV::ActiveDataService* service = QV::ActiveDataService::Get();
    QV::ActiveDataService::Register();
    return service;
}

void qv_Service_DeleteActiveData() { QV::ActiveDataService::Destroy(); }
