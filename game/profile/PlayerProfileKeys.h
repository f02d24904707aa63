// PlayerProfileKeys: how names become keys of the profile's data tree.
//
// Collectible car and item names may hold blanks, which the tree's keys do not: recording a collectible
// and asking for it use the same rule (PlayerProfile_MakeKeyName), so a name always finds what was
// recorded under it.
//
// Profiles and cars are filed under Lua identifiers made with the engine's base-32 text (qv_Base32Encode:
// alphabet "0123456789BCDEFGHJKLMNPQRSTVWXYZ", least significant bits first, n bytes give ceil(8n / 5)
// characters), so that any id or car name gives a key the text form writes as a plain name:
//   profile key  "P" + base-32 of the UTF-16LE units of the id's decimal text ("-" for a negative id)
//                0 -> "PH100", 256 -> "PK10B30R600"
//   car key      "C" + base-32 of the name lower-cased byte by byte, so the key ignores letter case
//                "Vanguard_R" and "vanguard_r" -> "CPCRWPLNF1LW8PG9F"
#pragma once

#include <cstdint>
#include <string>

// destination := source with every blank after the first character replaced by "_" (the first
// character is never examined; tabs and other white space stay). Source and destination may be the same
// object.
void PlayerProfile_MakeKeyName(const std::string& source, std::string& destination);

// The key of the player node of a profile id: Players.<key>.
std::string PlayerProfile_ProfileKey(std::int32_t profileId);
// The key of a car's record (Slot_<n>.cars.<key>) and of its bonus-tracking entry.
std::string PlayerProfile_CarKey(const std::string& carName);
