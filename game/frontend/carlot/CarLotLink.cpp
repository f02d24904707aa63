/*
 * Lets lower libraries query the lot without knowing its classes. Each call goes straight to the
 * lot, and the answer comes back as copied names and images, a flag, or an interface pointer.
 * Nothing is cached, so every answer reflects the lot at that moment.
 */
#include "game/frontend/carlot/CarLotLink.h"

#include "game/frontend/carlot/CLuaCarLotCarSkinned.h"
#include "game/frontend/carlot/CLuaCarLotManager.h"
#include "game/frontend/carlot/CarLotFilter.h"

bool CarLotLink::FindCar(const std::string& name, int* progress) {
    const CLuaCarLotCar* car = m_lot.FindCar(name);
    if (car && progress) *progress = car->GetProgress();
    return car != nullptr;
}

void CarLotLink::GetOrCreateCar(const std::string& name) { m_lot.GetOrCreateCar(name); }

// False covers both an unknown car and a Steal call that itself returns false.
bool CarLotLink::StealCar(const std::string& name) {
    CLuaCarLotCar* car = m_lot.FindCar(name);
    return car && car->Steal(name);
}

namespace {

// Copies the names, so the caller holds no pointers into the lot.
std::vector<std::string> NamesOf(const std::vector<CLuaCarLotCar*>& cars) {
    std::vector<std::string> names;
    for (const CLuaCarLotCar* car : cars) names.push_back(car->GetName());
    return names;
}

}  // namespace

std::vector<std::string> CarLotLink::ListCarsFromProgress(std::int32_t minimum) {
    CarLotFilter filter;
    filter.flags = kCarLotFilterMinProgress;
    filter.min_progress = minimum;
    return NamesOf(m_lot.GetFilteredCars(filter));
}

std::vector<std::string> CarLotLink::ListCarsOutOfDevelopment() {
    CarLotFilter filter;
    filter.flags = kCarLotFilterDev;
    // Together with the bit above, false selects the cars whose "dev" flag is off.
    filter.dev = false;
    return NamesOf(m_lot.GetFilteredCars(filter));
}

// The car itself serves as the camera details through its base interface. The pointer is borrowed
// from the lot and is null for an unknown name.
const ITargetSpecificCameraDetails* CarLotLink::FindCameraDetails(const std::string& name) { return m_lot.FindCar(name); }

// Either output may be null when the caller does not want it; both are left untouched when the
// skin is not found.
bool CarLotLink::FindSkinImages(const std::string& car, const std::string& skin, std::string* side, std::string* minimap) {
    const CLuaCarLotCarSkinned* found = m_lot.FindCarSkin(car, skin);
    if (!found) return false;
    if (side) *side = found->GetTinyImage();
    if (minimap) *minimap = found->GetMinimapImage();
    return true;
}
