#include "engine/system/platform/qv_AppLife.h"
#include "engine/system/platform/qv_PlatformState.h"

#include <atomic>

namespace {}  // namespace

qvAppLifeManager::qvAppLifeManager()
    : m_first_time{},
      m_second_time{},
      m_text(),
      m_first_callback(nullptr),
      m_second_callback(nullptr),
      m_third_callback(nullptr),
      m_fourth_callback(nullptr),
      m_fifth_callback(nullptr) {
    qv_Platform_State().appLife.instance.store(this, std::memory_order_release);
}

qvAppLifeManager::~qvAppLifeManager() {
    qvAppLifeManager* self = this;
    qv_Platform_State().appLife.instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

qvAppLifeManager* qvAppLifeManager::GetInstance() {
    return qv_Platform_State().appLife.instance.load(std::memory_order_acquire);
}

void qvPlatform_AppLifeManager::Update() {}

void qvPlatform_AppLifeManager::RecordFirstEvent() {
    m_first_time.SetToNow();
    if (m_first_callback) m_first_callback();
}

void qvPlatform_AppLifeManager::RecordSecondEvent() {
    m_second_time.SetToNow();
    if (m_second_callback) m_second_callback();
}

void qvPlatform_AppLifeManager::NotifyThirdEvent() {
    if (m_third_callback) m_third_callback(this);
}

void qvPlatform_AppLifeManager::NotifyFourthEvent() {
    if (m_fourth_callback) m_fourth_callback(this);
}

void qvPlatform_AppLifeManager::NotifyFifthEvent() {
    if (m_fifth_callback) m_fifth_callback(this);
}
