/*
 * Decides record by record which pickups a level leaves out, and writes new finds back to the
 * profile. ShouldSuppressPickup works from a Context taken beforehand and gathers a set of names
 * to leave out: the finds from GetCollectedNames, plus the upgrade token when RollUpgradeToken
 * loses against ComputeUpgradeTokenChance. OnCollectiblePicked changes the profile's list and the
 * cached names together, so the cache stays in step without a second read of the profile.
 */
#include "game/race/collectibles/CRaceCollectibles.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/maths/random/qv_Random.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/players/CGamePlayer.h"
#include "game/profile/CCarRecord.h"
#include "game/profile/CGameStats.h"
#include "game/profile/CProfile.h"
#include "game/profile/CSaveSlot.h"
#include "game/profile/PlayerProfileCollectibles.h"
#include "game/profile/PlayerProfileUpgrades.h"
#include "game/profile/TriadRecords.h"
#include "game/rules/balancing/CGameBalancingManager.h"
#include "game/vehicles/vehicle/shared/IVehicleCarLot.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr const char* kQvCollectiblePrefix = "COLLECTIBLE_";
constexpr const char* kQvUpgradeToken = "PUP_UPGRADETOKEN";
// The statistic of the hidden totems found.
constexpr const char* kQvHiddenTotemsStat = "number_of_hidden_totems";
// The 15-bit draw's largest value: a roll compares draw / this with the chance.
constexpr float kQvDrawRange = 32767.0f;
// The cars that count for the upgrade tokens: the lot's cars of progress 2 and above.
constexpr std::int32_t kQvListedCarProgress = 2;

std::string Upper(std::string text) {
    // The lambda takes unsigned char because std::toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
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
    // Kept apart from the profile pointer: a first player without a profile has no collected
    // names, yet its upgrade tokens are still rolled.
    context.hasFirstPlayer = firstPlayer != nullptr;
    context.profile = firstPlayer ? firstPlayer->GetProfile() : nullptr;
    return context;
}

// A null record and a minimal set-up suppress nothing. On true the caller's pointer is empty,
// since the record has moved into m_suppressed; on false it is untouched.
bool CRaceCollectibles::ShouldSuppressPickup(std::unique_ptr<PickupCreationRecord>& record, const Context& context) {
    if (!record) return false;
    const std::string name = Upper(record->name);
    std::set<std::string> left;
    bool outsideSinglePlay = false;
    if (!context.minimal) {
        if (!context.networkPlay || context.forceUpgradePickups) {
            if (context.hasFirstPlayer) {
                if (context.profile) left = GetCollectedNames(*context.profile);
                // The roll stands before the force flag in the condition, so a forced token still
                // takes a draw and moves the counters; only the result is ignored.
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
    // A new map entry starts stale, so the profile is read on the first request for its key and
    // not again. Number 7 becomes "COLLECTIBLE_7".
    if (cached.stale) {
        cached.stale = false;
        cached.names.clear();
        for (int number : HiddenTotems(profile)) cached.names.insert(kQvCollectiblePrefix + std::to_string(number));
    }
    // Returned by value: ShouldSuppressPickup adds a lost token to its own copy, and that name
    // must not end up in the cache.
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
    // With a chance of 0.25 a draw of 8191 gives about 0.24998 and places the token, while 8192
    // gives about 0.25001 and leaves it out.
    if (static_cast<float>(draw) / kQvDrawRange > chance) return true;
    ++m_tokensPlaced;
    return false;
}

float CRaceCollectibles::ComputeUpgradeTokenChance(const Context& context) const {
    if (m_chanceOverride >= 0.0f) return m_chanceOverride;
    // The upgrades still to buy on the first player's current car and on the other cars it has reached,
    // against the tokens it holds: the more there is to buy, the likelier a token.
    std::int32_t tokens = 0, missingCurrent = 0, missingOthers = 0;
    IVehicleCarLot* lot = Vehicles_GetCarLot();
    const std::vector<std::string> cars = lot ? lot->ListCarsFromProgress(kQvListedCarProgress) : std::vector<std::string>{};
    // Without an active slot the three counts stay 0 and the balancing is still asked.
    PlayerProfile::CSaveSlot* slot = context.hasFirstPlayer && context.profile ? context.profile->GetActiveSlot() : nullptr;
    if (slot) {
        QV::CDataObject& node = slot->GetNode();
        IGameApplication* application = IGameApplication::GetInstance();
        const ITriadManagerUserInterface* triad = application ? application->GetTriadManager() : nullptr;
        // Each kind has at least one level to own.
        const auto levels = [](std::uint32_t n) { return static_cast<std::int32_t>(n < 1 ? 1 : n); };
        const std::int32_t armour = levels(triad ? triad->GetUnlockedArmourSlot() : 1);
        const std::int32_t power = levels(triad ? triad->GetUnlockedPowerSlot() : 1);
        const std::int32_t offensive = levels(triad ? triad->GetUnlockedOffensiveSlot() : 1);
        tokens = PlayerProfile_GetTriadTokens(node);
        const std::string current = ProfileSetting_GetText(node, "saved_sp_car");
        for (const std::string& car : cars) {
            QV::CDataObject& record = PlayerProfile_CarRecord(node, car);
            // With 3, 2 and 1 levels unlocked and 1, 1 and 0 owned, the car still lacks 2 + 1 + 1
            // = 4.
            const std::int32_t missing = (armour - CarProfile_GetOwnedArmour(record)) + (power - CarProfile_GetOwnedPower(record)) +
                                         (offensive - CarProfile_GetOwnedOffensive(record));
            if (car == current) {
                missingCurrent += missing;
            } else {
                missingOthers += missing;
            }
        }
    }
    const std::int32_t otherCars = static_cast<std::int32_t>(cars.size()) - 1;
    const CGameBalancingManager* balancing = CGameBalancingManager::Get();
    // Without a balancing manager the chance is 0, at which only a draw of exactly 0 places a
    // token.
    return balancing ? balancing->UpgradeTokenChance(tokens, missingCurrent, missingOthers, otherCars) : 0.0f;
}

void CRaceCollectibles::OnCollectiblePicked(const std::string& name, PlayerProfile::CProfile* profile) {
    const std::size_t underscore = name.find('_');
    if (underscore == std::string::npos || !profile) return;
    // atoi gives 0 when no number follows the underscore, so "COLLECTIBLE_12" gives 12, while
    // "PUP_UPGRADETOKEN" is dropped by the next test.
    const int number = std::atoi(name.c_str() + underscore + 1);
    if (number == 0) return;
    const std::vector<int> found = HiddenTotems(*profile);
    // A find already listed ends here, so it neither raises the statistic again nor causes a save.
    if (std::find(found.begin(), found.end(), number) != found.end()) return;
    PlayerProfile_AddHiddenTotem(profile->GetPlayerNode(), number);
    // If the entry is still stale, the first GetCollectedNames wipes this name and reads it back
    // from the profile's list, which was extended just above.
    m_cache[profile->GetKey()].names.insert(name);
    if (CGameStats* stats = GameStats_Get()) stats->RecordStatByName(kQvHiddenTotemsStat, 1, false);
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SaveSettings();
}
