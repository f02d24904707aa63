#include "engine/system/platform/qv_AppLife.h"

#include <atomic>
#include <ctime>

namespace qv_applife_detail {
std::atomic<qvAppLifeManager*> g_instance{nullptr};
}  // namespace qv_applife_detail

using namespace qv_applife_detail;

qvLifeEventTime qv_AppLife_LocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    qvLifeEventTime time;
    time.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    time.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    time.day_of_week = static_cast<std::uint16_t>(local.tm_wday);
    time.day = static_cast<std::uint16_t>(local.tm_mday);
    time.hour = static_cast<std::uint16_t>(local.tm_hour);
    time.minute = static_cast<std::uint16_t>(local.tm_min);
    time.second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    time.milliseconds = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
    return time;
}

qvAppLifeManager::qvAppLifeManager()
    : m_first_time{},
      m_second_time{},
      m_text(),
      m_first_callback(nullptr),
      m_second_callback(nullptr),
      m_third_callback(nullptr),
      m_fourth_callback(nullptr),
      m_fifth_callback(nullptr) {
    g_instance.store(this, std::memory_order_release);
}

qvAppLifeManager::~qvAppLifeManager() {
    qvAppLifeManager* self = this;
    g_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

qvAppLifeManager* qvAppLifeManager::GetInstance() { return g_instance.load(std::memory_order_acquire); }

void qvPlatform_AppLifeManager::Update() {}

void qvPlatform_AppLifeManager::RecordFirstEvent() {
    m_first_time = qv_AppLife_LocalTime();
    if (m_first_callback) m_first_callback();
}

void qvPlatform_AppLifeManager::RecordSecondEvent() {
    m_second_time = qv_AppLife_LocalTime();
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
