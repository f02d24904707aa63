// The names a vehicle's materials are filed and matched under, which the paint jobs and the smash steps
// both go by: a material's file name (its clones named as their source) and its key.
#pragma once

#include <string>

namespace QV {
class Material;
}

// The name a material was given in its file: a vehicle's copy of a material is named after it with
// " clone" appended (once per copy of a copy), which the name it is filed under leaves off.
std::string VehiclePaint_FileName(const QV::Material& material);
// The key a material is filed under: its name after the last "\" or "/", lower-cased.
std::string VehiclePaint_MaterialKey(const std::string& name);
