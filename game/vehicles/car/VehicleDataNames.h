// The checks of the names a vehicle's data files give for folders and files below a data folder, which the
// set-up, the wheels and the tracks resolve into paths: a name that could leave the folder is refused.
#pragma once

#include <string>

// A name that stands for one folder under a data folder (a trailer, a wheel folder): not empty, no "..",
// no ":" and no path separator.
bool VehicleSetup_IsFolderName(const std::string& name);
// A name that becomes a path below a data folder (a material, a segment file): not empty, no "..", no
// ":", and not starting with a separator (it may name a sub-folder).
bool VehicleSetup_IsContentName(const std::string& name);
