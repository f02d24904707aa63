/*
 * Fills the set-up's opponent list and stealworthy-car set, and mirrors environment and game type
 * into their UI properties when those exist.
 */
#include "game/core/settings/GameSetupData.h"

#include "engine/system/text/qv_StringCase.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/settings/GameSetupSettings.h"

#include <algorithm>

// The old opponents go even when a list is null and false is returned. Surplus entries are
// dropped: 3 cars with 2 paint jobs give 2 opponents.
bool GameSetupData::SetOpponents(const std::vector<std::string>* carNames, const std::vector<std::string>* paintJobs) {
    opponents.clear();
    if (!carNames || !paintJobs) return false;
    const std::size_t pairs = std::min(carNames->size(), paintJobs->size());
    for (std::size_t i = 0; i < pairs; ++i) opponents.push_back({(*carNames)[i], (*paintJobs)[i]});
    return true;
}

bool GameSetupData::IsStealworthyCar(const char* carName) const {
    if (!carName) return false;
    std::string name(carName);
    // The set holds lower-case names only, so the query must be lowered too or mixed case would
    // never match.
    qv_String_ToLower(name);
    return stealworthyCars.count(name) != 0;
}

void GameSetupData::SetStealworthyCars(const std::vector<std::string>& carNames) {
    stealworthyCars.clear();
    // Taken by value, so lowering and moving the name leaves the caller's list untouched.
    for (std::string name : carNames) {
        qv_String_ToLower(name);
        stealworthyCars.insert(std::move(name));
    }
}

void GameSetupData::SetEnvironment(const char* value) {
    if (CZorvProperty* property = GameSetup_GetProperty(SettingKeys::environment())) property->setString(value);
    // Null is stored as empty text, since a std::string cannot be assigned from a null pointer.
    environment = value ? value : "";
}

void GameSetupData::SetGameType(const char* value) {
    if (CZorvProperty* property = GameSetup_GetProperty(SettingKeys::game_type())) property->setString(value);
    gameType = value ? value : "";
}
