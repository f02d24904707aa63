/*
 * Purely textual checks that never touch the disk; ".." is refused anywhere in a name, so "a..b"
 * fails as well as "../a".
 */
#include "game/vehicles/car/VehicleDataNames.h"

bool VehicleSetup_IsFolderName(const std::string& name) {
    if (name.empty()) return false;
    if (name.find("..") != std::string::npos) return false;
    return name.find_first_of(":\\/") == std::string::npos;
}

bool VehicleSetup_IsContentName(const std::string& name) {
    return !name.empty() && name.find("..") == std::string::npos && name.find(':') == std::string::npos &&
           name.front() != '\\' && name.front() != '/';
}
