// PlayerDrivers: how a player gets the driver of its vehicle.
//
// The drivers (the local human's, a remote human's, the computer's and the passive one of trailers and
// split halves) are made by kind through one factory slot that the drivers' library fills when it starts;
// the player calls it when its vehicle is loaded and owns what it returns. While the slot is empty a
// player's vehicle has no driver: nothing steers it.
//
// Threads: the slot is set at start-up and read on the race update thread.
#pragma once

#include <memory>

class CVehicle;
class IVehicleDriver;

struct PlayerDriverRequest {
    int kind = 0;          // the player's kind (1 to 5; any other value asks for a computer driver)
    int padIndex = 0;      // the local human's input device slot
    CVehicle* vehicle = nullptr;
    bool automated = false;  // an automated run drives the local human's car: a computer driver instead
    bool town = false;       // a computer driver in the level "town"
};

using PlayerDriverFactory = std::unique_ptr<IVehicleDriver> (*)(const PlayerDriverRequest& request);

void Players_SetDriverFactory(PlayerDriverFactory factory);
PlayerDriverFactory Players_GetDriverFactory();
// The game's drivers by kind, the factory the application installs: the human driver for the local human
// (on its pad index), the computer driver for kinds 3, 4 and the other computer kinds (its town flag from
// the request) and for the local human while an automated run asks for it; none yet for the kinds whose
// drivers are not built.
std::unique_ptr<IVehicleDriver> Players_MakeDriver(const PlayerDriverRequest& request);
