// CAchievementObject: one platform achievement, watching one statistic. A statistic achievement unlocks
// when the statistic's value reaches its threshold; a challenge achievement when a named challenge reaches
// a level. The game keeps no record of what is unlocked: the platform does, and every passing check asks
// it again.
//
// Making an object registers its achievement with the platform's statistics service under the id's
// decimal text ("1" to "29"); without a service nothing is registered or unlocked.
//
// Threads: the main thread.
#pragma once

#include <cstdint>
#include <string>

class CAchievementObject {
public:
    // Where the value comes from: the statistic's profile value, or the "value" of the first row of its
    // row maker.
    static constexpr std::int32_t kValueFromProfile = 1;
    static constexpr std::int32_t kValueFromRow = 2;

    CAchievementObject(std::int32_t id, const std::string& idText);
    virtual ~CAchievementObject() = default;
    CAchievementObject(const CAchievementObject&) = delete;
    CAchievementObject& operator=(const CAchievementObject&) = delete;

    virtual void CheckValue(std::int32_t value) = 0;
    virtual void CheckChallenge(const std::string& challengeName, std::int32_t level) = 0;
    // Asks the platform to unlock the achievement, whatever the thresholds.
    void Unlock();

    std::int32_t GetId() const { return m_id; }
    std::int32_t GetValueSource() const { return m_valueSource; }

private:
    std::int32_t m_id;
    std::int32_t m_valueSource = kValueFromProfile;
};

// Unlocks when the value reaches the threshold.
class CAchievementObjectFromStat : public CAchievementObject {
public:
    CAchievementObjectFromStat(std::int32_t id, const std::string& idText, std::int32_t threshold);
    void CheckValue(std::int32_t value) override;
    void CheckChallenge(const std::string&, std::int32_t) override {}
    std::int32_t GetThreshold() const { return m_threshold; }

private:
    std::int32_t m_threshold;
};

// Unlocks when the challenge of that name (held in upper case, compared exactly) reaches the level index.
class CAchievementObjectFromChallenge : public CAchievementObject {
public:
    CAchievementObjectFromChallenge(std::int32_t id, const std::string& idText, const std::string& challengeName,
                                    std::int32_t threshold);
    void CheckValue(std::int32_t) override {}
    void CheckChallenge(const std::string& challengeName, std::int32_t level) override;
    const std::string& GetChallengeName() const { return m_challengeName; }

private:
    std::int32_t m_threshold;
    std::string m_challengeName;
};

// The platform's statistics service calls; each does nothing (false, 0) without a service.
bool GameStats_UnlockPlatformAchievement(std::int32_t id);
void GameStats_RegisterPlatformAchievement(const std::string& name, std::int32_t id);
bool GameStats_SetPlatformStat(std::int32_t id, std::int32_t value);
// Registers the statistic and answers its current platform value.
std::int32_t GameStats_RegisterPlatformStat(const std::string& name, std::int32_t id);
// Has the platform forget every achievement unlocked; nothing without a statistics service.
void GameStats_ClearPlatformAchievements();
