// Fuzzes the "[material_map]" reader of vehicle set-up files with arbitrary text: the paint jobs' sections,
// their mappings and shrapnel colours.
// Properties checked: the reader stays within its bounds (sections, mappings and colours per section), every
// mapping has two non-empty lower-case names without the characters the split trims at their inner ends,
// and every colour component lies in 0..1 with alpha 1.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/textscript/qv_Scripting.h"
#include "fuzz/qv_FuzzSupport.h"
#include "game/vehicles/vehicle/setup/VehicleMaterialMap.h"

namespace {

bool IsLowerCase(const std::string& text) {
    for (const char c : text) {
        if (std::isupper(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

bool InUnitRange(float v) { return v >= 0.0f && v <= 1.0f; }

void QvFuzzMaterialMapCheck(const std::vector<VehicleMaterialMapSection>& sections) {
    if (sections.size() > static_cast<std::size_t>(kVehicleMaxMaterialMaps)) qv_fuzz::Fail("too many sections");
    for (const VehicleMaterialMapSection& section : sections) {
        if (section.mappings.size() > static_cast<std::size_t>(kVehicleMaxMaterialMappings)) qv_fuzz::Fail("too many mappings");
        if (section.replacedOrder.size() != section.mappings.size()) qv_fuzz::Fail("the order lists another count");
        if (section.shrapnel.size() > static_cast<std::size_t>(kVehicleMaxShrapnelColours)) qv_fuzz::Fail("too many colours");
        for (const auto& [replaced, replacement] : section.mappings) {
            if (replaced.empty() || replacement.empty()) qv_fuzz::Fail("an empty name");
            if (!IsLowerCase(replaced) || !IsLowerCase(replacement)) qv_fuzz::Fail("a name kept its capitals");
            const char last = replaced.back();
            const char first = replacement.front();
            if (last == ':' || last == ' ' || last == '\t' || first == ':' || first == ' ' || first == '\t') {
                qv_fuzz::Fail("a name kept what the split trims");
            }
        }
        for (const qvV4& colour : section.shrapnel) {
            if (!InUnitRange(colour.x) || !InUnitRange(colour.y) || !InUnitRange(colour.z) || colour.w != 1.0f) {
                qv_fuzz::Fail("a colour outside 0..1");
            }
        }
    }
}

std::vector<std::string> QvFuzzMaterialMapSeeds() {
    return {"[material_map]\nRed\nChrome  :  Gold\npaint : red\nshrapnel 255 0 0\n[material_map]\nshards\nshrapnel 0, 255, 0\n",
            "[MATERIAL_MAP]\nA\nlocalise UI_A\n::\n: x\nx :\nshrapnel 1e40 -7 nan\nshrapnel\n<entry>\n}\n",
            "[material_map]\n[material_map]\nB\n{ [material_map] }\na:b:c\n\tq\t:\tR\n"};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzMaterialMapSeeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    qvScript* script = qv_Scripting_FromString(std::string(reinterpret_cast<const char*>(data), size));
    if (!script) return 0;
    QvFuzzMaterialMapCheck(VehicleSetup_ReadMaterialMaps(script, "fuzz"));
    qv_Scripting_Close(script);
    return 0;
}
