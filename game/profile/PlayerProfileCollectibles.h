// PlayerProfileCollectibles: the collected skins, rims and hidden totems of a profile, under
// "collectibles" of the player node:
//   collectibles.skins_v2.<car>.<item> = "<item as passed>"   (the same under "rims_v2")
//   collectibles.hidden_totems = { number, number, ... }       (in the order collected, from [1])
// Car and item names are filed with PlayerProfile_MakeKeyName (blanks to underscores), not as car keys.
// "collectibles" does not exist in a new profile: the first use makes it.
#pragma once

#include <string>
#include <vector>

namespace QV {
class CDataObject;
}

// Records the skin (rim set) of the car.
void PlayerProfile_AddSkin(QV::CDataObject& playerNode, const std::string& car, const std::string& item);
void PlayerProfile_AddRims(QV::CDataObject& playerNode, const std::string& car, const std::string& item);
// Whether collectibles.<kind>.<car> and its <item> exist. Makes "collectibles" and its <kind> when
// absent, never the car or the item.
bool PlayerProfile_HasCollectible(QV::CDataObject& playerNode, const std::string& kind, const std::string& car,
                                  const std::string& item);
bool PlayerProfile_HasSkin(QV::CDataObject& playerNode, const std::string& car, const std::string& item);
bool PlayerProfile_HasRims(QV::CDataObject& playerNode, const std::string& car, const std::string& item);
// collectibles.skins_v2 and collectibles.rims_v2 (made when absent).
QV::CDataObject& PlayerProfile_GetSkinsSection(QV::CDataObject& playerNode);
QV::CDataObject& PlayerProfile_GetRimsSection(QV::CDataObject& playerNode);
// Appends the totem number to collectibles.hidden_totems; the new element (null when the list is full).
QV::CDataObject* PlayerProfile_AddHiddenTotem(QV::CDataObject& playerNode, int number);
QV::CDataObject& PlayerProfile_GetHiddenTotems(QV::CDataObject& playerNode);
// The numbers of the totems found, in the list's order: a bool counts 0 or 1, a number is truncated,
// anything else is skipped.
std::vector<int> PlayerProfile_ListHiddenTotems(QV::CDataObject& playerNode);
