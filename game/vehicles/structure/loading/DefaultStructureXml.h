// The default structure file: written when a vehicle's "Structure" XML cannot be loaded, from the vehicle
// model's lump tree and two templates, so that the loader can read the vehicle's structure path again.
// Every lump but the wheels, the emitters and the effect anchors becomes one part, nested as the lumps
// are; a lump named "C_..." is made crushable.
//
// The file goes under "Data_Core\Content\Vehicles" (the structure path from its first backslash on, with
// the extension "XML"). It is written to a temporary name and renamed, so a partial file is never read
// back; a folder that cannot be written leaves no file (logged).
//
// Threads: the vehicle's loading thread.
#pragma once

#include <string>

namespace QV {
class Lump;
}

inline constexpr const char* kDefaultStructureFolder = "Data_Core\\Content\\Vehicles";
inline constexpr const char* kDefaultCharacteristicsTemplate = "[Vehicles]\\Default_Characteristics.xml";
inline constexpr const char* kDefaultWheelsTemplate = "[Vehicles]\\Default_Wheels.xml";
// The deepest lump nesting below the root the file is written for.
inline constexpr int kDefaultStructureMaxDepth = 126;

// Writes the default file for the structure path that failed to load.
void WriteDefaultStructureXml(const std::string& structure_path, QV::Lump* root);

// The output path for a structure path: "Data_Core\Content\Vehicles" + the path from its first backslash,
// the extension replaced by "XML"; empty when the path has no backslash or the rest would leave the folder
// (holds ".." or ":").
std::string DefaultStructure_OutputPath(const std::string& structure_path);
// Writes the file at the path from the lump tree with the two templates (a missing template is left out);
// false when nothing was written (logged when the tree is too deep or the file cannot be made).
bool DefaultStructure_Write(const std::string& path, QV::Lump* root, const char* characteristics_template,
                            const char* wheels_template);
