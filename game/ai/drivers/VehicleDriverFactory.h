// The driver a player gets for its vehicle, by its kind: the player creates it when it loads its vehicle
// and deletes it with the vehicle.
//
//   kind 1 (local human): the human driver; while an automated run asks for AI driving, the AI driver
//   kind 2 (remote human): the remote driver
//   kind 5 (trailer): the passive driver
//   any other kind (3 computer, 4 police, ...): the AI driver
//
// Threads: the thread that loads the players' vehicles.
#pragma once

#include <memory>

class CVehicle;
class CVehicleDriver;

// The new driver for a player of the kind (null for a kind whose driver is not built).
std::unique_ptr<CVehicleDriver> VehicleDriver_Create(int playerKind, CVehicle* vehicle, bool aiDrivingRequested);
