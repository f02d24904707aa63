// The upgrade counts a save slot keeps: the TRIAD tokens held (the slot's "triad_tokens") and, in each
// owned car's record, the upgrade levels bought ("owned_armour", "owned_power", "owned_offensive").
//
// Each read converts what is stored: a bool counts 0 or 1, an integer itself, a number truncated toward
// zero, anything else 0 (the profile's typed reads, ProfileSetting_GetInt). A value never written reads 0
// (its node is made empty by the read).
//
// Threads: the main thread (the profile's).
#pragma once

#include <cstdint>

namespace QV {
class CDataObject;
}

// A save slot's tree: the tokens held.
std::int32_t PlayerProfile_GetTriadTokens(QV::CDataObject& slotNode);
// A car's record in the slot (PlayerProfile_CarRecord): the levels bought of each kind.
std::int32_t CarProfile_GetOwnedArmour(QV::CDataObject& carSection);
std::int32_t CarProfile_GetOwnedPower(QV::CDataObject& carSection);
std::int32_t CarProfile_GetOwnedOffensive(QV::CDataObject& carSection);
