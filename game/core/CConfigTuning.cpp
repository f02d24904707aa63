// Tuning tables and graphics profiles: two Lua data files read into the store's tuning trees, and the
// lookups that turn a quality level or the video memory tier into numbers.
#include "game/core/CConfig.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/scripting/state/qv_LuaDataState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "game/core/IGameApplication.h"

#include <algorithm>

namespace {

using QV::CDataObject;

// The band a level code picks: code 2 the first, code 4 the third, any other code the second.
const char* Band(int level, const char* two, const char* other, const char* four) {
    // With "near", "mid" and "far", level 2 gives "near" and 4 gives "far", while 3, 0 or -1 all
    // give "mid", so an unexpected code still yields a usable band name.
    return level == 2 ? two : level == 4 ? four : other;
}

// The video memory tiers' sections of the texture map.
constexpr const char* kTextureTiers[] = {"_0GB", "_1GB", "_2GB", "_3GB"};

}  // namespace

// Returns false when the file cannot be opened or read, and then leaves the caller's text as it
// was. ReadUserConfig shares this reader and reports a false result as damage, because it has
// already checked that the file exists.
bool CConfig::ReadWholeFile(const char* path, std::string* text) {
    QV_ASSERT_MSG(text, "ReadWholeFile needs its text");
    qvFileHandle* handle = qv_FOpen(path, "rb");
    if (!handle) return false;
    std::size_t size = 0;
    char* data = static_cast<char*>(qv_File_ReadWhole(handle, &size, false));
    qv_FClose(handle);
    if (!data) return false;
    // Assigned with the explicit size, so a zero byte in the file does not cut the text short. The
    // buffer belongs to this function and is freed once copied.
    text->assign(data, size);
    qv_Mem_Free(data);
    return true;
}

// Entry i of globals names the Lua table that is read into entry i of trees, so both arrays need
// at least count entries in matching order. False means the file was missing or its chunk failed,
// and then no tree is filled from it.
bool CConfig::RunTuningFile(const char* path, CDataObject* const* trees, const char* const* globals, int count,
                            bool readProfileVersion) {
    std::string text;
    if (!ReadWholeFile(path, &text)) {
        qv_SetErrorLocation(__FILE__, __LINE__);
        qv_FatalError("CRITICAL ERROR", "Missing file '%s'", path);
        return false;  // only reached when errors are configured to continue
    }
    QV::CLuaDataState lua;
    std::string error;
    // Lua takes a chunk name starting with "@" as a file name, so its error messages point to the
    // path and line.
    if (lua.Run(text, (std::string("@") + path).c_str(), &error) != 0) {
        // A broken tuning file leaves every lookup at 0: say why, or nobody will know.
        qv_Log("Error in %s: %s", path, error.c_str());
        return false;
    }
    if (readProfileVersion) lua.ReadGlobalInt("settings_version", &m_profileSettingsVersion);
    // The result of each read is not checked: a global that is not there does not stop the ones
    // after it, and the function still returns true.
    for (int i = 0; i < count; ++i) lua.ReadGlobalTable(globals[i], *trees[i]);
    return true;
}

void CConfig::LoadTuningTables() {
    CDataObject* const maps[] = {&Tuning(kDetailCullingMap), &Tuning(kDistanceCullingMap), &Tuning(kCarDamageDetailMap),
                                 &Tuning(kCarCullingMap),    &Tuning(kPedCullingMap),      &Tuning(kTextureMap)};
    const char* const mapGlobals[] = {"detail_culling_map", "distance_culling_map", "car_damage_detail_map",
                                      "car_culling_map",    "ped_culling_map",      "texture_map"};
    // The result is ignored, so the profiles are still read when the maps fail. The 6 must match
    // the length of both arrays above.
    RunTuningFile(kQvMiscMapsFile, maps, mapGlobals, 6, false);

    CDataObject* const profiles[] = {&Tuning(kProfiles)};
    const char* const profileGlobals[] = {"profiles"};
    RunTuningFile(kQvGraphicsProfilesFile, profiles, profileGlobals, 1, true);
}

// The pointer refers to a node inside the store's own tree, so callers copy from it and do not
// free it. A null or unknown name gives null.
const CDataObject* CConfig::GetGraphicsProfile(const char* name) const {
    return name ? m_tuning[kProfiles].FindPath(name) : nullptr;
}

std::int32_t CConfig::GetVramProfileInt(const char* key) {
    // Clamping keeps the index inside the four-entry tier table: a GetVram() of 8 uses "_3GB" and
    // a negative one "_0GB".
    const std::int32_t tier = std::clamp(GetVram(), 0, 3);
    CDataObject* section = Tuning(kTextureMap).FindPath(kTextureTiers[tier], true);
    const CDataObject* node = section && key ? section->FindPath(key) : nullptr;
    return node ? node->GetInt() : 0;
}

// With skip set, the caller's settings stay untouched. Otherwise all five fields are overwritten
// from one band, so level 2 reads paths such as "low.max_detaching_parts".
void CConfig::GetCarDamageDetail(CarDamageDetailSettings& settings) {
    if (settings.skip) return;
    CDataObject& map = Tuning(kCarDamageDetailMap);
    const std::string band = Band(GetCarDamageDetailLevel(), "low", "medium", "high");
    const auto read = [&map, &band](const char* key) { return map.FindPath((band + "." + key).c_str(), true); };
    settings.meshRationalisationCount = read("mesh_rationalisation_count")->GetInt();
    settings.highResolutionDamage = read("high_resolution_damage")->GetBool();
    settings.maxDetachingParts = read("max_detaching_parts")->GetInt();
    settings.maxDetachingPartsPinball = read("max_detaching_parts_pinball")->GetInt();
    settings.smoothRepairing = read("smooth_repairing")->GetBool();
}

// Either output may be null when the caller wants just the other one.
void CConfig::GetPedCulling(int level, float* distance, std::int32_t* count) {
    CDataObject* band = Tuning(kPedCullingMap).FindPath(Band(level, "near", "mid", "far"), true);
    if (distance) *distance = static_cast<float>(band->FindPath("distance", true)->GetDouble());
    if (count) *count = band->FindPath("count", true)->GetInt();
}

void CConfig::GetCarCulling(int level, float* farDistance, float* midProportion) {
    CDataObject* band = Tuning(kCarCullingMap).FindPath(Band(level, "near", "mid", "far"), true);
    if (farDistance) *farDistance = static_cast<float>(band->FindPath("far_distance", true)->GetDouble());
    if (midProportion) *midProportion = static_cast<float>(band->FindPath("mid_proportion", true)->GetDouble());
}

// Unlike GetCarCulling, this looks nodes up without the extra true argument and writes an output
// only when a plain value is found. A caller can therefore preset defaults that survive a missing
// band, a missing key or a table in the value's place.
void CConfig::ReadCarCulling(int level, float* farDistance, float* midProportion) {
    const CDataObject* band = Tuning(kCarCullingMap).FindPath(Band(level, "near", "mid", "far"));
    const CDataObject* far = band ? band->FindPath("far_distance") : nullptr;
    const CDataObject* mid = band ? band->FindPath("mid_proportion") : nullptr;
    if (farDistance && far && !far->IsTable()) *farDistance = static_cast<float>(far->GetDouble());
    if (midProportion && mid && !mid->IsTable()) *midProportion = static_cast<float>(mid->GetDouble());
}

// Follows the same rule as ReadCarCulling, with distance and count decided separately: a band
// holding just "count" changes the count and leaves the distance alone.
void CConfig::ReadPedCulling(int level, float* distance, std::int32_t* count) {
    const CDataObject* band = Tuning(kPedCullingMap).FindPath(Band(level, "near", "mid", "far"));
    const CDataObject* d = band ? band->FindPath("distance") : nullptr;
    const CDataObject* c = band ? band->FindPath("count") : nullptr;
    if (distance && d && !d->IsTable()) *distance = static_cast<float>(d->GetDouble());
    if (count && c && !c->IsTable()) *count = c->GetInt();
}

void CConfig::GetDistanceCulling(int level, bool* isStatic, std::int32_t* accessory) {
    CDataObject* band = Tuning(kDistanceCullingMap).FindPath(Band(level, "near", "mid", "far"), true);
    if (isStatic) *isStatic = band->FindPath("static", true)->GetBool();
    if (accessory) *accessory = band->FindPath("accessory", true)->GetInt();
}

// The names run opposite to the damage map's: here level 2 picks "high" and level 4 picks "low".
void CConfig::GetDetailCulling(int level, DetailCullingBand* out) {
    if (!out) return;
    CDataObject* band = Tuning(kDetailCullingMap).FindPath(Band(level, "high", "medium", "low"), true);
    out->defaultValue = band->FindPath("default", true)->GetInt();
    out->accessory = band->FindPath("accessory", true)->GetInt();
    out->ped = band->FindPath("ped", true)->GetInt();
    out->vehicle = band->FindPath("vehicle", true)->GetInt();
    out->powerup = band->FindPath("powerup", true)->GetInt();
    out->hair = band->FindPath("hair", true)->GetInt();
}

// Gives 0 while there is no application or configuration yet, the same result as for an unknown
// key, so callers cannot tell these cases from a stored 0.
std::int32_t Config_GetVramProfileInt(const char* key) {
    IGameApplication* application = IGameApplication::GetInstance();
    CConfig* config = application ? application->GetConfig() : nullptr;
    return config ? config->GetVramProfileInt(key) : 0;
}
