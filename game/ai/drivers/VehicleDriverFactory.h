// The driver a player gets for its vehicle, by its kind: the player creates it when it loads its vehicle
// and deletes it with the vehicle.
//
//   kind 1 (local human): the human driver on the player's input device; while an automated run asks for
//   AI driving, the AI driver
//   kind 2 (remote human): the remote driver
//   kind 5 (trailer): the passive driver
//   any other kind (3 computer, 4 police, ...): the AI driver (with its town flag)
//
// Threads: the thread that loads the players' vehicles.
#pragma once

#include <cstdint>
#include <memory>

class CInput;
class CVehicle;
class CVehicleDriver;

// What a player hands the factory.
struct VehicleDriverRequest {
    int playerKind = 0;
    CVehicle* vehicle = nullptr;
    // The input action table and the player's device slot (the human driver's).
    CInput* input = nullptr;
    std::int32_t inputDevice = 0;
    // An automated run drives the local human's car.
    bool aiDrivingRequested = false;
    // A computer driver in the level "town" (its town flag).
    bool town = false;
};

// The new driver for a player of the kind.
std::unique_ptr<CVehicleDriver> VehicleDriver_Create(const VehicleDriverRequest& request);
