/*
 * Turns the material map sections of a vehicle script into a list of structs, with names
 * lower-cased and colours scaled. VehicleSetup_ReadMaterialMaps walks the headers, takes a
 * section's first value line as its name and passes the script on to ReadSectionBody for the rest.
 * The script's read position is the state they share, so the name has to be read before the body.
 * The two line parsers keep no state and report a line they can't use by returning false.
 */
#include "game/vehicles/vehicle/setup/VehicleMaterialMap.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_StringCase.h"
#include "game/vehicles/vehicle/setup/VehicleSetupFile.h"

namespace {

constexpr std::int32_t kQvMaterialMapHeaderCapacity = 256;

// The terminating zero is not in the set, so a forward skip stops at the end of the string.
bool IsTrimmed(char c) { return c == ':' || c == ' ' || c == '\t'; }
bool IsNumberSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

// Reads one number at the cursor (separators before it skipped); false when there is none.
bool NextNumber(const char*& cursor, float* out) {
    while (IsNumberSeparator(*cursor)) ++cursor;
    char* end = nullptr;
    const float value = std::strtof(cursor, &end);
    // strtof leaves end at the cursor when it converts nothing, which tells a missing number from
    // a real 0. It also accepts "nan" and "inf", so the caller has to test for them.
    if (end == cursor) return false;
    cursor = end;
    *out = value;
    return true;
}

void ReadSectionBody(qvScript* script, const char* vehicle_name, VehicleMaterialMapSection* section) {
    // Both flags start afresh for each section, so a full list is logged once per section.
    bool mappings_capped = false;
    bool colours_capped = false;
    while (const char* line = qv_Scripting_ReadValueLine(script)) {
        // A colon anywhere makes the line a mapping; only lines without one are tried as colours.
        if (std::strchr(line, ':')) {
            std::string replaced;
            std::string replacement;
            if (!VehicleSetup_SplitMapping(line, &replaced, &replacement)) continue;
            // The lookup comes before the size test, so a repeated name still takes its new
            // replacement when the map is full. Its place in replacedOrder stays the same.
            auto found = section->mappings.find(replaced);
            if (found != section->mappings.end()) {
                found->second = std::move(replacement);
            } else if (section->mappings.size() < static_cast<std::size_t>(kVehicleMaxMaterialMappings)) {
                // This copy must come before the emplace, which moves the string away.
                section->replacedOrder.push_back(replaced);
                section->mappings.emplace(std::move(replaced), std::move(replacement));
            } else if (!mappings_capped) {
                mappings_capped = true;
                qv_Log("%s: more than %d mappings in [material_map] %s; the rest are ignored", vehicle_name,
                       kVehicleMaxMaterialMappings, section->name.c_str());
            }
            continue;
        }
        qvV4 colour{};
        if (!VehicleSetup_ReadShrapnelLine(line, vehicle_name, &colour)) continue;
        if (section->shrapnel.size() < static_cast<std::size_t>(kVehicleMaxShrapnelColours)) {
            section->shrapnel.push_back(colour);
        } else if (!colours_capped) {
            colours_capped = true;
            qv_Log("%s: more than %d shrapnel colours in [material_map] %s; the rest are ignored", vehicle_name,
                   kVehicleMaxShrapnelColours, section->name.c_str());
        }
    }
}

}  // namespace

bool VehicleSetup_SplitMapping(const char* line, std::string* replaced, std::string* replacement) {
    const char* colon = line ? std::strchr(line, ':') : nullptr;
    if (!colon) return false;
    const char* left_end = colon;
    while (left_end > line && IsTrimmed(left_end[-1])) --left_end;
    // Skips further colons too: "Door : : Red" gives "door" and "red". Colons after the right name
    // has begun stay in it.
    const char* right = colon + 1;
    while (IsTrimmed(*right)) ++right;
    replaced->assign(line, static_cast<std::size_t>(left_end - line));
    replacement->assign(right);
    // Both outputs are already overwritten here, so they mean nothing when the result is false.
    if (replaced->empty() || replacement->empty()) return false;
    qv_String_ToLower(*replaced);
    qv_String_ToLower(*replacement);
    return true;
}

bool VehicleSetup_ReadShrapnelLine(const char* line, const char* vehicle_name, qvV4* out) {
    QV_ASSERT_MSG(out, "VehicleSetup_ReadShrapnelLine needs its vector");
    const char* cursor = VehicleSetup_FindKeyValue(line, "shrapnel");
    if (!cursor) return false;
    float rgb[3] = {};
    for (float& component : rgb) {
        if (!NextNumber(cursor, &component)) return false;
        // Tested before the clamp, which would turn infinity into 255 and let a NaN through.
        if (!std::isfinite(component)) {
            qv_Log("%s: bad shrapnel colour \"%s\"", vehicle_name, line);
            return false;
        }
        // For example, 51 becomes about 0.2, while 300 is first cut to 255 and -5 to 0.
        component = std::clamp(component, 0.0f, kVehicleShrapnelComponentMax) * kVehicleShrapnelScale;
    }
    *out = {rgb[0], rgb[1], rgb[2], 1.0f};
    return true;
}

std::vector<VehicleMaterialMapSection> VehicleSetup_ReadMaterialMaps(qvScript* script, const char* vehicle_name) {
    std::vector<VehicleMaterialMapSection> sections;
    if (!script) return sections;
    qv_Scripting_Rewind(script);
    char header[kQvMaterialMapHeaderCapacity];
    bool capped = false;
    while (qv_Scripting_NextSection(script, header, kQvMaterialMapHeaderCapacity)) {
        if (strcasecmp(header, "[material_map]") != 0) continue;
        if (sections.size() >= static_cast<std::size_t>(kVehicleMaxMaterialMaps)) {
            if (!capped) {
                qv_Log("%s: more than %d [material_map] sections; the rest are ignored", vehicle_name,
                       kVehicleMaxMaterialMaps);
            }
            capped = true;
            continue;
        }
        VehicleMaterialMapSection section;
        // With no value line the section is still added, nameless and empty, and counts towards
        // the limit.
        const char* name = qv_Scripting_ReadValueLine(script);
        if (name) {
            section.name = name;
            ReadSectionBody(script, vehicle_name, &section);
        }
        sections.push_back(std::move(section));
    }
    return sections;
}
