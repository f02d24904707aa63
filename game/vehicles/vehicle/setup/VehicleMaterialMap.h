// The "[material_map]" sections of a vehicle set-up file: each names a paint job (line 1, whole) and lists
// material replacements ("replaced : replacement") and shrapnel colours ("shrapnel r g b", 0 to 255) up
// to its closing line (a line starting with "<", "[" or "}", or the end of the file).
//
// The file comes from outside, so the reader is bounded: at most kVehicleMaxMaterialMaps sections, and
// per section at most kVehicleMaxMaterialMappings mappings and kVehicleMaxShrapnelColours colours; what
// lies beyond is ignored with one log line. A colour component outside 0..255 is clamped; one that is not
// a finite number drops the line (logged). Messages begin with the vehicle name.
//
// This reader needs only the text script layer, so that its fuzz target can build it alone.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvScript;

inline constexpr int kVehicleMaxMaterialMaps = 64;
inline constexpr int kVehicleMaxMaterialMappings = 256;
inline constexpr int kVehicleMaxShrapnelColours = 64;
// A byte colour component to 0..1 (1/255 as the game writes it), and the largest component.
inline constexpr float kVehicleShrapnelScale = 0.003921569f;
inline constexpr float kVehicleShrapnelComponentMax = 255.0f;

struct VehicleMaterialMapSection {
    std::string name;
    // Replaced material name -> replacement name, both lower-cased; a later line for a name replaces the
    // earlier one.
    std::map<std::string, std::string> mappings;
    // The replaced names in the order their first line gave them.
    std::vector<std::string> replacedOrder;
    std::vector<qvV4> shrapnel;  // r, g, b in 0..1 and alpha 1
};

// Every "[material_map]" section (header compared ignoring case) in file order, from the start of the
// script.
std::vector<VehicleMaterialMapSection> VehicleSetup_ReadMaterialMaps(qvScript* script, const char* vehicle_name);

// Splits a mapping line at its first ":": the left part without its trailing ":", blanks and tabs, the
// right part without its leading ones, both lower-cased. False for a line without ":" or with an empty side.
bool VehicleSetup_SplitMapping(const char* line, std::string* replaced, std::string* replacement);

// The colour of a "shrapnel r g b" line (numbers split at blanks, tabs and commas), each component clamped
// into 0..255 and scaled to 0..1, alpha 1. False when the line has no "shrapnel" key or fewer than three
// finite numbers after it (a non-finite one is logged).
bool VehicleSetup_ReadShrapnelLine(const char* line, const char* vehicle_name, qvV4* out);
