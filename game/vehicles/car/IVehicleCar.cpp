#include "game/vehicles/car/IVehicleCar.h"

#include "engine/content/lump/qv_Lump.h"
#include "game/vehicles/car/VehicleConstants.h"

CVehicle* Lump_GetVehicle(const QV::Lump* lump) {
    if (!lump || (lump->ownerType & 0xFF) != kVehicleLumpOwnerType) return nullptr;
    // The vehicle set itself as the lump's owner (a CVehicle*, kept untyped by the lump).
    return static_cast<CVehicle*>(lump->owner);
}
