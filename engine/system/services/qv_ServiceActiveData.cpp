// The active-data service: a use bracket holds the active data's lock.
#include "engine/system/services/qv_ServiceActiveData.h"

namespace QV {

void ActiveData::Enter() {
    m_lock.lock();
    if (m_depth++ == 0) m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void ActiveData::Leave() {
    if (!IsHeldByCurrentThread()) return;  // a bracket closed on a thread that holds nothing
    if (--m_depth == 0) m_holder.store(std::thread::id{}, std::memory_order_relaxed);
    m_lock.unlock();
}

bool ActiveData::IsHeldByCurrentThread() const {
    return m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void ActiveDataService::BeginUse() { m_data.Enter(); }
void ActiveDataService::EndUse() { m_data.Leave(); }

}  // namespace QV

QV::ActiveDataService* qv_Service_CreateActiveData() {
    QV::ActiveDataService* service = QV::ActiveDataService::Get();
    QV::ActiveDataService::Register();
    return service;
}

void qv_Service_DeleteActiveData() { QV::ActiveDataService::Destroy(); }
