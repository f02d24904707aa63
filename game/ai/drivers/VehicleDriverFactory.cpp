/*
 * Chooses the concrete driver class from the request and hands the caller sole ownership through
 * the base type. Both routes to an AI driver share one helper, so the town flag is set on either.
 */
#include "game/ai/drivers/VehicleDriverFactory.h"

#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/ai/drivers/CHumanVehicleDriver.h"
#include "game/ai/drivers/CPassiveDriver.h"
#include "game/ai/drivers/CRemoteHumanVehicleDriver.h"
#include "game/vehicles/car/IVehicleOwner.h"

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
            // Tested before the human driver is made; on this path the request's input table and
            // device go unused.
            if (request.aiDrivingRequested) return MakeAIDriver(request);
            return std::make_unique<CHumanVehicleDriver>(request.input, request.inputDevice, request.vehicle);
        case kVehiclePlayer_RemoteHuman: return std::make_unique<CRemoteHumanVehicleDriver>(request.vehicle);
        case kVehiclePlayer_Passive: return std::make_unique<CPassiveDriver>(0, 0, request.vehicle);
        // A request left at its default kind, 0, also lands here.
        default:
            return MakeAIDriver(request);
    }
}
