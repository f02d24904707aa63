/*
 * Gives the car lot its access to profiles, localised text, preview images and collectible checks.
 * Profile calls go from the application to its profile manager, then to the active profile and its
 * slot or node, and a missing link on the way gives null. The collectible checks are functions
 * installed from outside, and until that happens nothing counts as collectible.
 */
#include "game/frontend/carlot/CarLotProfile.h"

#include "engine/content/front/qv_Content.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/text/qv_StringCase.h"
#include "game/core/IGameApplication.h"
#include "game/profile/CCarRecord.h"
#include "game/profile/CProfile.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/CSaveSlot.h"
#include "game/vehicles/vehicle/shared/VehicleText.h"

#include <atomic>

namespace {

// Finds the active profile for a player index; GetPlayerCar and SetPlayerCar pass their player
// number less 1.
PlayerProfile::CProfile* LocalProfile(int localIndex) {
    IGameApplication* application = IGameApplication::GetInstance();
    PlayerProfile::CManager* manager = application ? application->GetProfileManager() : nullptr;
    return manager ? manager->FindActiveProfile(localIndex) : nullptr;
}

// Atomic because the checks may be installed on one thread while another asks. Null means none is
// installed.
std::atomic<CarLotCollectibleCheck> g_collectibleSkin{nullptr};
std::atomic<CarLotCollectibleCheck> g_collectibleRim{nullptr};

// The preview images and portraits are texture images of the kind "IMG".
const char* const kQvPreviewImageKinds[] = {"IMG", ""};

}  // namespace

PlayerProfile::CSaveSlot* CarLot_GetSaveSlot(int localIndex, int slot) {
    PlayerProfile::CProfile* profile = LocalProfile(localIndex);
    return profile ? profile->GetSlot(slot) : nullptr;
}

QV::CDataObject* CarLot_GetPlayerNode(int localIndex) {
    PlayerProfile::CProfile* profile = LocalProfile(localIndex);
    return profile ? &profile->GetPlayerNode() : nullptr;
}

// The node belongs to the slot's record, so the caller must not free it. With create false this is
// a plain lookup, and callers must expect null.
QV::CDataObject* CarLot_GetCarSection(PlayerProfile::CSaveSlot* slot, const std::string& car, bool create) {
    if (!slot) return nullptr;
    PlayerProfile::CCarRecord* record = nullptr;
    return PlayerProfile_GetSection(*slot, car, &record, create) && record ? &record->GetNode() : nullptr;
}

std::u16string CarLot_Localise(const std::string& tag) { return VehicleText_Localise(tag.c_str()); }

// Looks up an upper-case copy of the tag and puts the argument into the text found. A missing
// table or tag gives an empty string, which the caller can use to tell that there is no text.
std::u16string CarLot_LocaliseIfPresent(const std::string& tag, const std::u16string& argument) {
    QV::StringTable* table = QV::StringTable::GetInstance();
    if (!table) return std::u16string();
    std::string upper = tag;
    qv_String_ToUpper(upper);
    const std::u16string* text = nullptr;
    if (!table->FindString(upper.c_str(), &text) || !text) return std::u16string();
    return CarLot_Substitute(*text, argument);
}

std::u16string CarLot_Substitute(const std::u16string& text, const std::u16string& argument) {
    return VehicleText_Substitute(text, argument);
}

bool CarLot_HasImage(const std::string& name) {
    std::string found;
    return qv_Content_FindFile("#TEXTURE", kQvPreviewImageKinds, name, found, false, nullptr);
}

// The two pointers are stored one after the other, so a reader in between may see the new skin
// check with the old rim check. Passing null removes a check.
void CarLot_SetCollectibleChecks(CarLotCollectibleCheck skin, CarLotCollectibleCheck rim) {
    g_collectibleSkin.store(skin, std::memory_order_release);
    g_collectibleRim.store(rim, std::memory_order_release);
}

bool CarLot_IsCollectibleSkin(const std::string& car, const std::string& skin) {
    // Loaded once into a local, so the pointer tested is the one called even if it is replaced
    // meanwhile.
    const CarLotCollectibleCheck check = g_collectibleSkin.load(std::memory_order_acquire);
    return check && check(car, skin);
}

bool CarLot_IsCollectibleRim(const std::string& car, const std::string& rim) {
    const CarLotCollectibleCheck check = g_collectibleRim.load(std::memory_order_acquire);
    return check && check(car, rim);
}
