#include "game/ai/drivers/VehicleDriverFactory.h"

#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/vehicles/vehicle/shared/IVehicleOwner.h"

std::unique_ptr<CVehicleDriver> VehicleDriver_Create(int playerKind, CVehicle* vehicle, bool aiDrivingRequested) {
    switch (playerKind) {
    case kVehiclePlayer_LocalHuman:
        if (aiDrivingRequested) return std::make_unique<CAIVehicleDriver>(vehicle);
        // The human driver joins this row when it is built.
        return nullptr;
    case kVehiclePlayer_RemoteHuman:
    case kVehiclePlayer_Passive:
        // The remote and passive drivers join these rows when they are built.
        return nullptr;
    default:
        return std::make_unique<CAIVehicleDriver>(vehicle);
    }
}
