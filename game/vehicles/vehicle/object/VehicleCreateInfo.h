// VehicleCreateInfo: what the creating player hands to a new vehicle. The vehicle copies the texts and
// keeps the pointers (neither is owned).
#pragma once

#include <string>

class IVehicleOwner;
class IBloodPoolManager;

// The vehicle folder and the two values the loader carries with it.
struct VehicleFolderRecord {
    std::string folder;  // the vehicle folder without the closing "\" ("[Vehicles]\<name>")
    int valueA = 0;
    int valueB = 0;
};

struct VehicleCreateInfo {
    VehicleFolderRecord folder;
    IVehicleOwner* owner = nullptr;
    const char* name = "";
    const char* paintJob = "";
    const char* wheelSet = "";
    IBloodPoolManager* poolQuery = nullptr;  // the race's oil and blood pools, asked by the step update
};
