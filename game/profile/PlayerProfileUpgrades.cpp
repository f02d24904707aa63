/*
 * Each getter reads one fixed key through ProfileSetting_GetInt; the caller must pass the matching
 * node, a slot for the tokens and a car's record for the levels.
 */
#include "game/profile/PlayerProfileUpgrades.h"

#include "game/core/settings/ProfileSettings.h"

std::int32_t PlayerProfile_GetTriadTokens(QV::CDataObject& slotNode) { return ProfileSetting_GetInt(slotNode, "triad_tokens"); }

std::int32_t CarProfile_GetOwnedArmour(QV::CDataObject& carSection) { return ProfileSetting_GetInt(carSection, "owned_armour"); }

std::int32_t CarProfile_GetOwnedPower(QV::CDataObject& carSection) { return ProfileSetting_GetInt(carSection, "owned_power"); }

std::int32_t CarProfile_GetOwnedOffensive(QV::CDataObject& carSection) {
    return ProfileSetting_GetInt(carSection, "owned_offensive");
}
