#include "game/ai/drivers/VehicleDriverFactory.h"

#include "game/ai/drivers/CHumanVehicleDriver.h"
#include "game/vehicles/vehicle/shared/IVehicleOwner.h"

std::unique_ptr<CVehicleDriver> VehicleDriver_Create(const VehicleDriverRequest& request) {
    switch (request.playerKind) {
        case kVehiclePlayer_LocalHuman:
            // left out(game/ai): the AI driver when an automated run asks for AI driving.
            if (request.aiDrivingRequested) return nullptr;
            return std::make_unique<CHumanVehicleDriver>(request.input, request.inputDevice, request.vehicle);
        case kVehiclePlayer_RemoteHuman:
        case kVehiclePlayer_Passive:
            // left out(game/ai): the remote and the passive drivers.
            return nullptr;
        default:
            // left out(game/ai): the AI driver.
            return nullptr;
    }
}
