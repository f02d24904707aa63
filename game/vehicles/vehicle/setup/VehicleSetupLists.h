// The front end's readers of a vehicle's "vehicle_setup.cfg", which work without creating the vehicle: the
// paint-job list ("[material_map]" sections) and the wheel sets ("[wheel_map]" sections, kept per vehicle
// name in the vehicles' record for the car lot and the garage). The vehicle's own writer of the file,
// CVehicle::SaveInCarCameraOffset, lives beside them.
//
// The vehicle name comes from the front end's lists and becomes a folder: one that is not a plain folder
// name is refused (logged) and reads as a file that does not open.
//
// Threads: the game-update thread.
#pragma once

#include <string>
#include <vector>

#include "game/vehicles/car/VehicleWheelSet.h"

struct VehiclePaintJobEntry {
    std::string name;
    std::string label;  // a localisation tag, or the name itself
};

// The label of the paint job the front end offers when a vehicle has no "[material_map]" named "default".
inline constexpr const char* kVehicleDefaultSkinLabel = "FE_CAR_SKIN_DEFAULT";

// Appends the vehicle's paint jobs in file order, each labelled by "localise" on its line 2 (else its name);
// ("default", FE_CAR_SKIN_DEFAULT) goes first when no section is named "default" in any case. An
// unreadable file leaves the list unchanged.
void Vehicle_ReadSkinList(const char* vehicle_name, std::vector<VehiclePaintJobEntry>* list);
// Replaces the vehicle's entry in the wheel-set table (empty when the file does not open or has no
// "[wheel_map]"). A key counts only with exactly one value: "wheel_folder_name" (four times), "localise",
// the corner keys "fl_", "fr_", "rl_", "rr_wheel_folder_name" (in that order), "garage_set".
void Vehicle_ReadWheelSets(const char* vehicle_name);
// The vehicle's entry in the table, or null before its first read.
const std::vector<VehicleWheelSet>* Vehicle_GetWheelSets(const std::string& vehicle_name);
