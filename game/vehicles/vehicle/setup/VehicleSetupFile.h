// game/vehicles/vehicle/setup: loading a vehicle. The set-up file and the readers of its sections, the
// loader itself (CVehicleSetup.cpp: CVehicle::Load and CVehicle::ReadSetup), the front end's readers that
// work without a vehicle, the game-wide vehicle defaults and per-car tables, and the paint jobs that the
// file's material maps give and the model load puts on.
//
// The vehicle set-up file ("vehicle_setup.cfg"): the readers of the sections that the loader finds by
// name, the trailer lists, and the values they give. The file is a "[section]" text data script; the
// loader keeps it open between CVehicle::Load and CVehicle::ReadSetup.
//
// Grammar as these readers see it: a value line runs from its first non-blank character to the end of
// the line or "//". Key lines hold "key value" pairs, a key being a whole word anywhere on the line, so
// several pairs may share a line. Point lines are three numbers split at commas, blanks or tabs, an
// opening double quote allowed.
#pragma once

#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/car/VehicleDataNames.h"

struct qvScript;

// "[suspension_factors]": every value line sets all six, a key missing from the line taking its default
// again, so the last line decides.
struct VehicleSuspensionFactors {
    float rideHeight = 0.2f;
    float maxSteeringLock = 0.0f;
    float maxCompression = 100.0f;
    float maxExtension = 100.0f;
    float maxCompressionRate = 4.0f;  // the game parameter Wheels_MaxCompressionRate by default
    float maxExtensionRate = 2.0f;    // the game parameter Wheels_MaxExtensionRate by default
};

struct VehicleSetupValues {
    VehicleSuspensionFactors suspension;
    std::vector<std::string> defaultDrivers;  // "[default_driver]": the figures at "driver", "driver_01"
    std::string driverSuffix;                 // "[driver_suffix]", else "_small" for "[small_driver]"
    qvV3 inCarCameraOffset{0.0f, -0.1f, 0.0f};
    bool ejectionDisabled = false;            // "[disable_ejection]"
    std::vector<qvV3> decalPoints;            // "[decal_points]"
};

// Reads the sections found by name, each searched from the start of the file: "[suspension_factors]",
// "[default_driver]", "[small_driver]", "[driver_suffix]", "[in_car_cam_offset]", "[disable_ejection]",
// "[decal_points]". Messages begin with the vehicle name. The suspension defaults come in with out.
void VehicleSetup_ReadNamedSections(qvScript* script, const char* vehicle_name, VehicleSetupValues* out);

// One "[suspension_factors]" value line over the defaults. A value that is not a finite number keeps
// its default, with "<vehicle>: bad value for <key>" logged.
void VehicleSetup_ReadSuspensionLine(const char* line, const char* vehicle_name, const VehicleSuspensionFactors& defaults,
                                     VehicleSuspensionFactors* out);

// The value lines of the current section up to a closing line ("<", "[", "}" or the end), each whole.
std::vector<std::string> VehicleSetup_ReadLines(qvScript* script);

// The value after a whole-word key anywhere on a key line (the blanks after the key skipped), or null.
// Keys compare exactly.
const char* VehicleSetup_FindKeyValue(const char* line, const char* key);
