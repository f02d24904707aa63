#include "game/players/PlayerDrivers.h"

#include <atomic>

#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/ai/drivers/VehicleDriverFactory.h"

namespace {

std::atomic<PlayerDriverFactory> g_driverFactory{nullptr};

}  // namespace

void Players_SetDriverFactory(PlayerDriverFactory factory) { g_driverFactory.store(factory, std::memory_order_release); }
PlayerDriverFactory Players_GetDriverFactory() { return g_driverFactory.load(std::memory_order_acquire); }

std::unique_ptr<IVehicleDriver> Players_MakeDriver(const PlayerDriverRequest& request) {
    // left out(game/ai): the human, remote human and passive drivers (only the computer driver is built):
    // those kinds get none yet.
    std::unique_ptr<CVehicleDriver> driver = VehicleDriver_Create(request.kind, request.vehicle, request.automated);
    if (auto* computer = dynamic_cast<CAIVehicleDriver*>(driver.get())) computer->SetTownFlag(request.town);
    return driver;
}
