// CRemoteHumanVehicleDriver: the driver of a human player on another machine. That player's controls reach
// the vehicle through its network human input, so this driver reports none (FillControls false, the
// record untouched) and only keeps the vehicle and the start placement.
//
// Threads: the game update.
#pragma once

#include "game/ai/drivers/CNoInputDriver.h"

class CRemoteHumanVehicleDriver : public CNoInputDriver {
public:
    explicit CRemoteHumanVehicleDriver(CVehicle* vehicle) : CNoInputDriver(vehicle) {}
};
