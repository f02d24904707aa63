#include "game/vehicles/vehicle/setup/VehicleSetupFile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The key's number on the line into *out (the default when the key is absent). A value that does not
// start with a number, or is not finite, keeps the default and is logged.
void ReadFactor(const char* line, const char* key, const char* vehicle_name, float fallback, float* out) {
    *out = fallback;
    const char* value = VehicleSetup_FindKeyValue(line, key);
    if (!value) return;
    char* end = nullptr;
    const float number = std::strtof(value, &end);
    if (end == value || !std::isfinite(number)) {
        qv_Log("%s: bad value for %s", vehicle_name, key);
        return;
    }
    *out = number;
}

// The header's value line, whole (the section has one).
std::string ReadOneLine(qvScript* script) {
    const char* line = qv_Scripting_ReadValueLine(script);
    return line ? std::string(line) : std::string();
}

void ReadSuspensionSection(qvScript* script, const char* vehicle_name, VehicleSuspensionFactors* out) {
    const VehicleSuspensionFactors defaults = *out;
    if (!qv_Scripting_FindSection(script, "suspension_factors")) return;
    // Up to the next header: a "<" or "}" line does not end this section.
    while (const char* line = qv_Scripting_ReadLine(script)) {
        if (line[0] == '[') break;
        VehicleSetup_ReadSuspensionLine(line, vehicle_name, defaults, out);
    }
}

bool IsFinite(const qvV3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A decal point that is not three finite numbers is left out (logged): a decal placed there would be nowhere.
void ReadDecalPoints(qvScript* script, const char* vehicle_name, std::vector<qvV3>* out) {
    if (!qv_Scripting_FindSection(script, "decal_points")) return;
    for (;;) {
        qvV3 point{};
        if (!qv_Scripting_ReadVector3(script, point.x, point.y, point.z)) break;
        if (IsFinite(point)) {
            out->push_back(point);
        } else {
            qv_Log("%s: bad value for decal_points", vehicle_name);
        }
    }
}

}  // namespace

void VehicleSetup_ReadSuspensionLine(const char* line, const char* vehicle_name, const VehicleSuspensionFactors& defaults,
                                     VehicleSuspensionFactors* out) {
    QV_ASSERT_MSG(out, "VehicleSetup_ReadSuspensionLine needs its vehicle suspension factors");
    ReadFactor(line, "ride_height", vehicle_name, defaults.rideHeight, &out->rideHeight);
    ReadFactor(line, "max_steering_lock", vehicle_name, defaults.maxSteeringLock, &out->maxSteeringLock);
    ReadFactor(line, "max_compression", vehicle_name, defaults.maxCompression, &out->maxCompression);
    ReadFactor(line, "max_extension", vehicle_name, defaults.maxExtension, &out->maxExtension);
    ReadFactor(line, "max_compression_rate", vehicle_name, defaults.maxCompressionRate, &out->maxCompressionRate);
    ReadFactor(line, "max_extension_rate", vehicle_name, defaults.maxExtensionRate, &out->maxExtensionRate);
}

void VehicleSetup_ReadNamedSections(qvScript* script, const char* vehicle_name, VehicleSetupValues* out) {
    QV_ASSERT_MSG(out, "VehicleSetup_ReadNamedSections needs its vehicle setup values");
    ReadSuspensionSection(script, vehicle_name, &out->suspension);
    if (qv_Scripting_FindSection(script, "default_driver")) {
        for (std::string& name : VehicleSetup_ReadLines(script)) out->defaultDrivers.push_back(std::move(name));
    }
    if (qv_Scripting_FindSection(script, "small_driver")) out->driverSuffix = "_small";
    // A header without its line gives the empty suffix rather than keeping "_small".
    if (qv_Scripting_FindSection(script, "driver_suffix")) out->driverSuffix = ReadOneLine(script);
    if (qv_Scripting_FindSection(script, "in_car_cam_offset")) {
        qvV3 offset{};
        // An offset that is not three finite numbers keeps the default (logged): the camera would be nowhere.
        if (qv_Scripting_ReadVector3(script, offset.x, offset.y, offset.z)) {
            if (IsFinite(offset)) {
                out->inCarCameraOffset = offset;
            } else {
                qv_Log("%s: bad value for in_car_cam_offset", vehicle_name);
            }
        }
    }
    if (qv_Scripting_FindSection(script, "disable_ejection")) out->ejectionDisabled = true;
    ReadDecalPoints(script, vehicle_name, &out->decalPoints);
}

std::vector<std::string> VehicleSetup_ReadLines(qvScript* script) {
    std::vector<std::string> lines;
    while (const char* line = qv_Scripting_ReadValueLine(script)) lines.emplace_back(line);
    return lines;
}

const char* VehicleSetup_FindKeyValue(const char* line, const char* key) {
    const std::size_t length = std::strlen(key);
    if (!line || length == 0) return nullptr;
    for (const char* at = line; (at = std::strstr(at, key)) != nullptr; at += length) {
        const bool starts_word = at == line || IsBlank(at[-1]);
        const bool ends_word = at[length] == '\0' || IsBlank(at[length]);
        if (!starts_word || !ends_word) continue;
        const char* value = at + length;
        while (IsBlank(*value)) ++value;
        return value;
    }
    return nullptr;
}
