#include "game/profile/CChallenge.h"

#include <cctype>

#include "game/profile/CGameStats.h"
#include "game/profile/GameStatsProfile.h"
#include "game/profile/IProgressionHost.h"
#include "game/profile/StatObject.h"
#include "game/profile/StatRows.h"

std::int32_t Challenge_LevelFor(const std::vector<std::int32_t>& targets, std::int32_t value) {
    std::int32_t level = -1;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (value >= targets[i]) level = static_cast<std::int32_t>(i);
    }
    return level;
}

CChallenge::CChallenge(std::int32_t category, std::string statName, std::int32_t statId, std::int32_t valueKind,
                       std::vector<std::int32_t> targets, std::vector<SkinReward> skins, std::vector<RimReward> rims,
                       bool localise, const std::string& name)
    : m_name(name),
      m_targets(std::move(targets)),
      m_category(category),
      m_skins(std::move(skins)),
      m_rims(std::move(rims)),
      m_statName(std::move(statName)),
      m_statId(statId),
      m_valueKind(valueKind) {
    for (char& c : m_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (localise) {
        const std::string tag = "FE_CHALLENGE_" + m_name;
        m_displayName = GameStats_Localise(tag + "_NAME");
        m_infoText = GameStats_Localise(tag + "_INFO");
        m_tickerText = GameStats_Localise(tag + "_TICKER");
    }
}

void CChallenge::GrantRewards(bool silent, bool* skinGranted, bool* rimGranted) const {
    IProgressionHost* host = PlayerProfile_GetProgressionHost();
    for (const SkinReward& skin : m_skins) {
        if (m_level < skin.level) continue;
        if (host) host->UnlockSkin(skin.vehicle, skin.paint, silent);
        *skinGranted = true;
    }
    for (const RimReward& rim : m_rims) {
        if (m_level < rim.level) continue;
        if (host) host->UnlockRim(rim.vehicle, rim.rims, silent);
        *rimGranted = true;
    }
}

void CChallenge::Update(std::int32_t value, bool silent) {
    if (m_targets.empty()) {
        UpdateWithoutTargets(value, silent);
        return;
    }
    const std::int32_t level = Challenge_LevelFor(m_targets, value);
    if (level <= m_level && !silent) {
        m_progress = value;
        return;
    }
    m_level = level;
    bool skinGranted = false;
    bool rimGranted = false;
    GrantRewards(silent, &skinGranted, &rimGranted);
    if (silent) {
        m_progress = value;
        return;
    }
    IProgressionHost* host = PlayerProfile_GetProgressionHost();
    if (host && host->IsRaceCurrent()) ShowHudNotification(skinGranted, rimGranted);
    if (host) host->QueueTickerMessage(kTickerKind, kTickerId, GameStats_Fill(m_tickerText, GameStats_Decimal(m_level + 1)));
    if (m_owner) m_owner->NotifyChallengeAchievements(m_statName, *this, m_level);
    m_progress = value;
}

// A challenge without levels completes once, the first time a value that is not negative arrives while
// its progress is negative; every reward then counts as reached.
void CChallenge::UpdateWithoutTargets(std::int32_t value, bool silent) {
    if (m_progress >= 0 || value < 0) return;
    IProgressionHost* host = PlayerProfile_GetProgressionHost();
    if (host) host->QueueTickerMessage(kTickerKind, kTickerId, m_tickerText);
    bool skinGranted = false;
    bool rimGranted = false;
    for (const SkinReward& skin : m_skins) {
        if (host) host->UnlockSkin(skin.vehicle, skin.paint, silent);
        skinGranted = true;
    }
    for (const RimReward& rim : m_rims) {
        if (host) host->UnlockRim(rim.vehicle, rim.rims, silent);
        rimGranted = true;
    }
    if (!silent && host && host->IsRaceCurrent()) ShowHudNotification(skinGranted, rimGranted);
    m_progress = value;
}

void CChallenge::SyncFromStat(StatObject& stat) {
    std::int32_t value = 0;
    if (m_valueKind == kValueFromProfile) {
        value = GameStats_ReadStat(m_statName);
    } else if (m_valueKind == kValueFromRow) {
        value = GameStats_RowValue(stat);
    }
    Update(value, true);
}

void CChallenge::ShowHudNotification(bool skinGranted, bool rimGranted) const {
    std::u16string text = m_displayName;
    if (!m_targets.empty()) {
        text += u" " + GameStats_Decimal(m_level + 1) + u"/" + GameStats_Decimal(static_cast<std::int32_t>(m_targets.size())) +
                u"<?>";
        if (skinGranted && rimGranted) {
            text += GameStats_Localise("UI_IG_SKIN_AND_RIM_UNLOCKED_UCASE");
        } else if (skinGranted) {
            text += GameStats_Localise("UI_IG_SKIN_UNLOCKED_UCASE");
        } else if (rimGranted) {
            text += GameStats_Localise("UI_IG_RIM_UNLOCKED_UCASE");
        }
    }
    const std::int32_t kind = skinGranted || rimGranted ? kAnnounceReward : kAnnouncePlain;
    if (IProgressionHost* host = PlayerProfile_GetProgressionHost()) host->AnnounceOnFirstPlayer(text, kind);
}
