#include "game/ai/drivers/VehicleDriverFactory.h"

#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/ai/drivers/CHumanVehicleDriver.h"
#include "game/vehicles/vehicle/shared/IVehicleOwner.h"

namespace {

std::unique_ptr<CVehicleDriver> MakeAIDriver(const VehicleDriverRequest& request) {
    auto driver = std::make_unique<CAIVehicleDriver>(request.vehicle);
    driver->SetTownFlag(request.town);
    return driver;
}

}  // namespace

std::unique_ptr<CVehicleDriver> VehicleDriver_Create(const VehicleDriverRequest& request) {
    switch (request.playerKind) {
        case kVehiclePlayer_LocalHuman:
            if (request.aiDrivingRequested) return MakeAIDriver(request);
            return std::make_unique<CHumanVehicleDriver>(request.input, request.inputDevice, request.vehicle);
        case kVehiclePlayer_RemoteHuman:
        case kVehiclePlayer_Passive:
            // left out(game/ai): the remote and the passive drivers.
            return nullptr;
        default:
            return MakeAIDriver(request);
    }
}
