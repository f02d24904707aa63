// The local players' profiles as the car lot reads and writes them: a player's data tree (the current
// save slot, or one of the three slots), a car's section in it, the player node that holds the collected
// skins and rims, and the localised texts the lot shows.
//
// Everything answers null (or an empty text) while there is no application, no profile manager or no
// profile for that player. Threads: main thread.
#pragma once

#include <string>

namespace QV {
class CDataObject;
}
namespace PlayerProfile {
class CSaveSlot;
}

// The save slot of the local player: slot 1 to 3, any other value the current one.
PlayerProfile::CSaveSlot* CarLot_GetSaveSlot(int localIndex, int slot);
// The player node of the local player (its "collectibles"), or null.
QV::CDataObject* CarLot_GetPlayerNode(int localIndex);
// The car's section in the slot's tree: made (with the new record's values) when create is set.
QV::CDataObject* CarLot_GetCarSection(PlayerProfile::CSaveSlot* slot, const std::string& car, bool create);

// The localised text of the tag (the tag widened while no table is loaded).
std::u16string CarLot_Localise(const std::string& tag);
// The text of the tag (looked up upper-cased) when the table holds it, with every "%0" replaced by
// argument; empty when it does not.
std::u16string CarLot_LocaliseIfPresent(const std::string& tag, const std::u16string& argument);
// The text with every "%0" replaced by the argument.
std::u16string CarLot_Substitute(const std::u16string& text, const std::u16string& argument);
// Whether the car's skin (rim set) is a collectible, locked until the local profile holds it. The front
// end's collectibles list answers through the checks it installs when it is made (it sits above the car
// lot); before that, nothing is a collectible.
using CarLotCollectibleCheck = bool (*)(const std::string& car, const std::string& item);
void CarLot_SetCollectibleChecks(CarLotCollectibleCheck skin, CarLotCollectibleCheck rim);
bool CarLot_IsCollectibleSkin(const std::string& car, const std::string& skin);
bool CarLot_IsCollectibleRim(const std::string& car, const std::string& rim);
// Whether the content holds the texture image of that name.
bool CarLot_HasImage(const std::string& name);
