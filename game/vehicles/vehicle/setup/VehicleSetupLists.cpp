#include "game/vehicles/vehicle/setup/VehicleSetupLists.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileWhole.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/system/diag/qv_Log.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/setup/VehicleMaterialMap.h"
#include "game/vehicles/vehicle/setup/VehicleSetupFile.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr std::int32_t kQvListHeaderCapacity = 256;
// The front end reads at most this many sections of a kind, as the loader does.
constexpr int kQvMaxListedSections = 64;
constexpr const char* kQvCornerKeys[] = {"fl_wheel_folder_name", "fr_wheel_folder_name", "rl_wheel_folder_name",
                                         "rr_wheel_folder_name"};

// The vehicle's set-up file, or null (a name that is no plain folder name is refused).
qvScript* OpenSetupFile(const char* vehicle_name) {
    const std::string name = vehicle_name ? vehicle_name : "";
    if (!VehicleSetup_IsFolderName(name)) {
        qv_Log("vehicle name \"%s\" refused", name.c_str());
        return nullptr;
    }
    return qv_Scripting_Open(("[Vehicles]\\" + name + "\\vehicle_setup.cfg").c_str());
}

// Calls visit for each header of the kind, at most kQvMaxListedSections of them, with the cursor after it.
template <class Visit>
void ForEachSection(qvScript* script, const char* kind, Visit visit) {
    char header[kQvListHeaderCapacity];
    int seen = 0;
    qv_Scripting_Rewind(script);
    while (qv_Scripting_NextSection(script, header, kQvListHeaderCapacity)) {
        if (strcasecmp(header, kind) != 0 || ++seen > kQvMaxListedSections) continue;
        visit();
    }
}

std::string ValueLine(qvScript* script) {
    const char* line = qv_Scripting_ReadValueLine(script);
    return line ? std::string(line) : std::string();
}

// The key's one value in the section's text: its first line with the key, whose rest (split at blanks,
// tabs and commas) must be a single value. False otherwise.
bool SingleValue(const std::string& text, const char* key, std::string* out) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const char* value = VehicleSetup_FindKeyValue(line.c_str(), key);
        if (!value) continue;
        std::vector<std::string> values;
        std::string current;
        for (const char* c = value;; ++c) {
            if (*c == '\0' || *c == ' ' || *c == '\t' || *c == ',') {
                if (!current.empty()) values.push_back(current);
                current.clear();
                if (*c == '\0') break;
            } else {
                current += *c;
            }
        }
        if (values.size() != 1) return false;
        *out = values.front();
        return true;
    }
    return false;
}

// A wheel folder name of the section: one plain folder name, else refused (logged).
bool FolderValue(const std::string& text, const char* key, const char* vehicle_name, std::string* out) {
    if (!SingleValue(text, key, out)) return false;
    if (VehicleSetup_IsFolderName(*out)) return true;
    qv_Log("%s: wheel folder name \"%s\" refused", vehicle_name, out->c_str());
    return false;
}

}  // namespace

void Vehicle_ReadSkinList(const char* vehicle_name, std::vector<VehiclePaintJobEntry>* list) {
    qvScript* script = OpenSetupFile(vehicle_name);
    if (!script || !list) {
        if (script) qv_Scripting_Close(script);
        return;
    }
    bool has_default = false;
    ForEachSection(script, "[material_map]", [&] {
        VehiclePaintJobEntry entry;
        entry.name = ValueLine(script);
        if (strcasecmp(entry.name.c_str(), "default") == 0) has_default = true;
        // Line 2 is read within the section only: a one-line section has its name as its label.
        const std::string second = ValueLine(script);
        const char* label = VehicleSetup_FindKeyValue(second.c_str(), "localise");
        entry.label = label ? std::string(label) : entry.name;
        list->push_back(std::move(entry));
    });
    if (!has_default) list->insert(list->begin(), VehiclePaintJobEntry{"default", kVehicleDefaultSkinLabel});
    qv_Scripting_Close(script);
}

void Vehicle_ReadWheelSets(const char* vehicle_name) {
    std::vector<VehicleWheelSet> sets;
    const std::string name = vehicle_name ? vehicle_name : "";
    if (qvScript* script = OpenSetupFile(vehicle_name)) {
        ForEachSection(script, "[wheel_map]", [&] {
            VehicleWheelSet set;
            set.name = ValueLine(script);
            set.label = set.name;
            std::string text;
            qv_Scripting_ReadText(script, text);
            std::string value;
            if (FolderValue(text, "wheel_folder_name", name.c_str(), &value)) set.folderNames.assign(4, value);
            if (SingleValue(text, "localise", &value)) set.label = value;
            for (const char* corner : kQvCornerKeys) {
                if (FolderValue(text, corner, name.c_str(), &value)) set.folderNames.push_back(value);
            }
            if (SingleValue(text, "garage_set", &value)) set.garageSet = value;
            sets.push_back(std::move(set));
        });
        qv_Scripting_Close(script);
    }
    Vehicles_GetShared().wheelSets[name] = std::move(sets);
}

const std::vector<VehicleWheelSet>* Vehicle_GetWheelSets(const std::string& vehicle_name) {
    const auto& table = Vehicles_GetShared().wheelSets;
    const auto found = table.find(vehicle_name);
    return found == table.end() ? nullptr : &found->second;
}

// ---- The in-car camera offset --------------------------------------------------------------------------

bool CVehicle::SaveInCarCameraOffset() {
    // The file the vehicle was loaded from (its own folder, a trailer's included).
    const std::string path = m_folder + "vehicle_setup.cfg";
    qvScript* script = qv_Scripting_Open(path.c_str());
    if (!script) {
        qv_Log("%s: could not open %s to save the in-car camera offset", m_name.c_str(), path.c_str());
        return false;
    }
    qv_Scripting_RemoveInCarCamOffset(script);
    const qvV3& offset = m_setup.inCarCameraOffset;
    char text[160];
    std::snprintf(text, sizeof text, "[in_car_cam_offset]\r\n%.3g,%.3g,%.3g\r\n", static_cast<double>(offset.x),
                  static_cast<double>(offset.y), static_cast<double>(offset.z));
    // A crash or a full disk must not cost the file: the new text goes to a temporary file first, which then
    // replaces the old one whole.
    const std::string temporary = path + ".tmp";
    bool saved = qv_Scripting_AppendLine(script, text) && qv_Scripting_Save(script, temporary.c_str());
    qv_Scripting_Close(script);
    saved = saved && qv_File_Replace(temporary.c_str(), path.c_str());
    if (!saved) {
        qv_Remove(temporary.c_str());
        qv_Log("%s: could not save the in-car camera offset to %s", m_name.c_str(), path.c_str());
    }
    return saved;
}
