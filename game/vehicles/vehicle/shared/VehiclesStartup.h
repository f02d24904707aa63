// game/vehicles/vehicle/shared: what the vehicle object's code shares above the car folder (whose
// VehicleShared.h holds the process-wide record): the car lot's and the deploy marker's faces, the localised
// texts, the action camera's incidents and the vehicle code's start-up and shut-down (this file).
//
// The vehicle code's start-up and shut-down: the attachment classes the vehicles' set-up files name are
// registered, and the process-wide record (game/vehicles/car/VehicleShared.h) and the impact pool are reset.
// The game's start-up and shut-down call them, with every vehicle destroyed by then.
#pragma once

void Vehicles_Startup();
// Empties the queues, the table and the impact pool and clears the slots and the registrations.
void Vehicles_Shutdown();
