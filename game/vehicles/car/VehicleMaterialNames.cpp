/*
 * Derives both names by string work on copies, so neither the material nor the name passed in is
 * changed.
 */
#include "game/vehicles/car/VehicleMaterialNames.h"

#include "engine/content/model/qv_Material.h"
#include "engine/system/text/qv_StringCase.h"

std::string VehiclePaint_MaterialKey(const std::string& name) {
    const std::size_t slash = name.find_last_of("\\/");
    std::string key = slash == std::string::npos ? name : name.substr(slash + 1);
    qv_String_ToLower(key);
    return key;
}

std::string VehiclePaint_FileName(const QV::Material& material) {
    std::string name = material.GetName();
    if (!material.mCloneSource) return name;
    static const std::string kCopySuffix = " clone";
    // The strict size test keeps a name that is just " clone" whole; "door clone clone" loses both
    // suffixes and gives "door".
    while (name.size() > kCopySuffix.size() &&
           name.compare(name.size() - kCopySuffix.size(), kCopySuffix.size(), kCopySuffix) == 0)
        name.resize(name.size() - kCopySuffix.size());
    return name;
}
