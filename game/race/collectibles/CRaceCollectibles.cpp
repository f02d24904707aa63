#include "game/race/collectibles/CRaceCollectibles.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "engine/maths/random/qv_Random.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/players/CGamePlayer.h"
#include "game/profile/CGameStats.h"
#include "game/profile/CProfile.h"
#include "game/profile/CSaveSlot.h"
#include "game/profile/PlayerProfileCollectibles.h"
#include "game/profile/PlayerProfileUpgrades.h"
#include "game/rules/balancing/CGameBalancingManager.h"

namespace {

constexpr const char* kQvCollectiblePrefix = "COLLECTIBLE_";
constexpr const char* kQvUpgradeToken = "PUP_UPGRADETOKEN";
// The statistic of the hidden totems found.
constexpr const char* kQvHiddenTotemsStat = "number_of_hidden_totems";
// The 15-bit draw's largest value: a roll compares draw / this with the chance.
constexpr float kQvDrawRange = 32767.0f;

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The numbers of the profile's "collectibles.hidden_totems", in the order found; elements that are not
// integers are passed over.
std::vector<int> HiddenTotems(PlayerProfile::CProfile& profile) { return PlayerProfile_ListHiddenTotems(profile.GetPlayerNode()); }

}  // namespace

CRaceCollectibles::Context CRaceCollectibles::CurrentContext(bool minimal, CGamePlayer* firstPlayer) {
    Context context;
    context.minimal = minimal;
    context.networkPlay = GameSetup_IsNetworkSession();
    IGameApplication* application = IGameApplication::GetInstance();
    context.forceUpgradePickups = application && application->GetForceUpgradePowerups();
    context.hasFirstPlayer = firstPlayer != nullptr;
    context.profile = firstPlayer ? firstPlayer->GetProfile() : nullptr;
    return context;
}

bool CRaceCollectibles::ShouldSuppressPickup(std::unique_ptr<PickupCreationRecord>& record, const Context& context) {
    if (!record) return false;
    const std::string name = Upper(record->name);
    std::set<std::string> left;
    bool outsideSinglePlay = false;
    if (!context.minimal) {
        if (!context.networkPlay || context.forceUpgradePickups) {
            if (context.hasFirstPlayer) {
                if (context.profile) left = GetCollectedNames(*context.profile);
                if (name.find(kQvUpgradeToken) != std::string::npos && RollUpgradeToken(context) &&
                    !context.forceUpgradePickups)
                    left.insert(kQvUpgradeToken);
            }
        } else {
            outsideSinglePlay = name.find("COLLECTIBLE") != std::string::npos || name.find(kQvUpgradeToken) != std::string::npos;
        }
    }
    if (!outsideSinglePlay && left.count(name) == 0) return false;
    m_suppressed.push_back(std::move(record));
    return true;
}

std::set<std::string> CRaceCollectibles::GetCollectedNames(PlayerProfile::CProfile& profile) {
    CacheRecord& cached = m_cache[profile.GetKey()];
    if (cached.stale) {
        cached.stale = false;
        cached.names.clear();
        for (int number : HiddenTotems(profile)) cached.names.insert(kQvCollectiblePrefix + std::to_string(number));
    }
    return cached.names;
}

bool CRaceCollectibles::RollUpgradeToken(const Context& context) {
    ++m_tokenRolls;
    const float chance = ComputeUpgradeTokenChance(context);
    std::uint32_t draw = 0;
    if (m_randomState) {
        draw = qv_Random_Step(m_randomState);
    } else {
        QV::Random generator;
        draw = static_cast<std::uint32_t>(generator.Next()) & 0x7FFFu;
    }
    if (static_cast<float>(draw) / kQvDrawRange > chance) return true;
    ++m_tokensPlaced;
    return false;
}

float CRaceCollectibles::ComputeUpgradeTokenChance(const Context& context) const {
    if (m_chanceOverride >= 0.0f) return m_chanceOverride;
    // The tokens the first player's profile holds.
    std::int32_t tokens = 0;
    if (context.hasFirstPlayer && context.profile)
        if (PlayerProfile::CSaveSlot* slot = context.profile->GetActiveSlot()) tokens = PlayerProfile_GetTriadTokens(slot->GetNode());
    // left out(game/frontend): the car lot's cars of state 2 and above (GetFilteredCars, 0x10), with the TRIAD
    // manager's upgrade maxima, the profile's "saved_sp_car" and each listed car's "owned_*"
    // (CarProfile_GetOwnedArmour and the others): the car lot is the front end's, so nothing is missing and no
    // other car is listed.
    const std::int32_t missingCurrent = 0, missingOthers = 0, otherCars = 0;
    const CGameBalancingManager* balancing = CGameBalancingManager::Get();
    return balancing ? balancing->UpgradeTokenChance(tokens, missingCurrent, missingOthers, otherCars) : 0.0f;
}

void CRaceCollectibles::OnCollectiblePicked(const std::string& name, PlayerProfile::CProfile* profile) {
    const std::size_t underscore = name.find('_');
    if (underscore == std::string::npos || !profile) return;
    const int number = std::atoi(name.c_str() + underscore + 1);
    if (number == 0) return;
    const std::vector<int> found = HiddenTotems(*profile);
    if (std::find(found.begin(), found.end(), number) != found.end()) return;
    PlayerProfile_AddHiddenTotem(profile->GetPlayerNode(), number);
    m_cache[profile->GetKey()].names.insert(name);
    if (CGameStats* stats = GameStats_Get()) stats->RecordStatByName(kQvHiddenTotemsStat, 1, false);
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SaveSettings();
}
