// VehicleWheelSet: one wheel set a vehicle's set-up file offers (a "[wheel_map]" section), as the front
// end's readers keep them per vehicle name in the vehicles' record.
#pragma once

#include <string>
#include <vector>

struct VehicleWheelSet {
    std::string name;
    std::string label;                     // the name unless "localise" gives one
    std::vector<std::string> folderNames;  // normally front left, front right, rear left, rear right
    std::string garageSet;
};
