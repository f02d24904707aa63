// PlayerProfileKeys: how a car or item name becomes a key of the profile's data tree. Names may hold
// blanks, which the tree's keys do not; recording a collectible and asking for it use the same rule, so
// a name always finds what was recorded under it.
#pragma once

#include <string>

// destination := source with every blank after the first character replaced by "_" (the first
// character is never examined; tabs and other white space stay). Source and destination may be the same
// object.
void PlayerProfile_MakeKeyName(const std::string& source, std::string& destination);
