/*
 * Keeps one process-wide factory pointer and provides a function of the matching type that can be
 * put in it. That function copies a player's request into the drivers' own request, adds the
 * camera services' input, and leaves the choice of driver to VehicleDriver_Create.
 */
#include "game/players/PlayerDrivers.h"

#include <atomic>

#include "game/ai/drivers/CVehicleDriver.h"
#include "game/ai/drivers/VehicleDriverFactory.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"

namespace {

std::atomic<PlayerDriverFactory> g_driverFactory{nullptr};

}  // namespace

// The release store pairs with the acquire load below, so a thread that sees the pointer also sees
// what was written before it was set.
void Players_SetDriverFactory(PlayerDriverFactory factory) { g_driverFactory.store(factory, std::memory_order_release); }
PlayerDriverFactory Players_GetDriverFactory() { return g_driverFactory.load(std::memory_order_acquire); }

std::unique_ptr<IVehicleDriver> Players_MakeDriver(const PlayerDriverRequest& request) {
    VehicleDriverRequest made;
    made.playerKind = request.kind;
    made.vehicle = request.vehicle;
    // The human driver reads the game's input actions on the player's device.
    made.input = qv_Cameras_GetServices().input;
    made.inputDevice = request.padIndex;
    made.aiDrivingRequested = request.automated;
    made.town = request.town;
    return VehicleDriver_Create(made);
}
