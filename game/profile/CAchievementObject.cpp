#include "game/profile/CAchievementObject.h"

#include <cctype>

#include "engine/services/qv_ServicesProvider.h"

namespace {

using QV::PlatformDependentServices::ServicesProvider;
using QV::PlatformDependentServices::StatisticsService;

StatisticsService* Service() {
    ServicesProvider* provider = ServicesProvider::GetInstance();
    StatisticsService* service = nullptr;
    return provider && provider->GetStatisticsService(&service) ? service : nullptr;
}

}  // namespace

bool GameStats_UnlockPlatformAchievement(std::int32_t id) {
    StatisticsService* service = Service();
    return service && service->UnlockAchievement(id);
}

void GameStats_RegisterPlatformAchievement(const std::string& name, std::int32_t id) {
    if (StatisticsService* service = Service()) service->RegisterAchievement(name, id);
}

bool GameStats_SetPlatformStat(std::int32_t id, std::int32_t value) {
    StatisticsService* service = Service();
    return service && service->SetStat(id, value);
}

std::int32_t GameStats_RegisterPlatformStat(const std::string& name, std::int32_t id) {
    StatisticsService* service = Service();
    if (!service) return 0;
    service->RegisterStat(name, id);
    return service->GetStat(id);
}

CAchievementObject::CAchievementObject(std::int32_t id, const std::string& idText) : m_id(id) {
    GameStats_RegisterPlatformAchievement(idText, id);
}

void CAchievementObject::Unlock() { GameStats_UnlockPlatformAchievement(m_id); }

CAchievementObjectFromStat::CAchievementObjectFromStat(std::int32_t id, const std::string& idText, std::int32_t threshold)
    : CAchievementObject(id, idText), m_threshold(threshold) {}

void CAchievementObjectFromStat::CheckValue(std::int32_t value) {
    if (value >= m_threshold) Unlock();
}

CAchievementObjectFromChallenge::CAchievementObjectFromChallenge(std::int32_t id, const std::string& idText,
                                                                 const std::string& challengeName, std::int32_t threshold)
    : CAchievementObject(id, idText), m_threshold(threshold), m_challengeName(challengeName) {
    for (char& c : m_challengeName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void CAchievementObjectFromChallenge::CheckChallenge(const std::string& challengeName, std::int32_t level) {
    if (challengeName == m_challengeName && level >= m_threshold) Unlock();
}

void GameStats_ClearPlatformAchievements() {
    if (StatisticsService* service = Service()) service->ClearAllAchievements();
}
