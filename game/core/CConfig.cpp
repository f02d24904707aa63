// The configuration store: its defaults, typed access, section copies and the platform language.
#include "game/core/CConfig.h"

#include "engine/services/qv_ServicesProvider.h"
#include "game/core/IGameApplication.h"

#include <cstring>

namespace {

using QV::CDataObject;

// One debugging default: the key under "debugging." and its value of one kind.
struct DebuggingDefault {
    // Dots make nested tables: "vt.enabled" ends up as "debugging.vt.enabled", the key
    // GetVirtualTexturing reads.
    const char* key;
    // Selects which of the two value fields below is used; the other is ignored.
    CDataObject::Type kind;
    int number;        // bools and integers
    const char* text;  // strings
};

// No key here may be the parent of another: a row "vt" would replace the table that holds
// "vt.enabled" with a plain value.
constexpr DebuggingDefault kDebuggingDefaults[] = {
    {"ui_debugging.enabled", CDataObject::kBool, 0, nullptr},
    {"ui_debugging.guides", CDataObject::kBool, 0, nullptr},
    {"suspend_rendering", CDataObject::kBool, 0, nullptr},
    {"content_watch_enabled", CDataObject::kBool, 1, nullptr},
    {"file_logging.enabled", CDataObject::kBool, 0, nullptr},
    {"file_logging.rw_enabled", CDataObject::kBool, 0, nullptr},
    {"vt.enabled", CDataObject::kBool, 1, nullptr},
    {"vt.debug_panel_enabled", CDataObject::kBool, 0, nullptr},
    {"vt.texture_logging_enabled", CDataObject::kBool, 0, nullptr},
    {"lua_debugger", CDataObject::kBool, 0, nullptr},
    {"toolport_console", CDataObject::kBool, 1, nullptr},
    {"toolport_socket", CDataObject::kBool, 1, nullptr},
    {"ped.debug_enabled", CDataObject::kBool, 0, nullptr},
    {"ped.imp_enabled", CDataObject::kBool, 0, nullptr},
    {"ped.coloured_mesh", CDataObject::kBool, 0, nullptr},
    {"ped.bounding_mesh", CDataObject::kBool, 0, nullptr},
    {"ped.show_navmap", CDataObject::kBool, 0, nullptr},
    {"ped.spawn_areas", CDataObject::kBool, 0, nullptr},
    {"dynamic_cube_mapping.show_camera_views", CDataObject::kBool, 0, nullptr},
    {"dynamic_cube_mapping.camera_views_y_position", CDataObject::kInt, 100, nullptr},
    {"dynamic_cube_mapping.high_dynamic_range", CDataObject::kBool, 1, nullptr},
    {"dynamic_cube_mapping.resolution", CDataObject::kInt, 0, nullptr},
    {"tdxcache.enabled", CDataObject::kBool, 0, nullptr},
    {"tdxcache.path", CDataObject::kString, 0, "PixelCache"},
    {"tdxcache.workingpath", CDataObject::kString, 0, "StuffOfMine"},
    {"tdxcache.maxtexres", CDataObject::kInt, 0, nullptr},
    {"potlog.enabled", CDataObject::kBool, 0, nullptr},
    {"fastload.enabled", CDataObject::kBool, 0, nullptr},
    {"fastload.ignore_specular", CDataObject::kBool, 1, nullptr},
    {"fastload.ignore_normal", CDataObject::kBool, 1, nullptr},
    {"audio.disabled", CDataObject::kBool, 0, nullptr},
};

// The platform's game languages the game has texts for, with the country and language they select.
struct PlatformLanguage {
    // Compared exactly, letter case included, with the name the platform services report.
    const char* name;
    const char* country;
    const char* language;
};

// English has no row, because ApplyPlatformLanguage starts from GB and en and keeps them when
// nothing matches.
constexpr PlatformLanguage kPlatformLanguages[] = {
    {"russian", "RU", "ru"}, {"french", "FR", "fr"}, {"italian", "IT", "it"},
    {"german", "DE", "de"},  {"spanish", "ES", "es"},
};

}  // namespace

CConfig::CConfig() {
    WriteString("localisation.country", "GB");
    WriteString("localisation.language", "en");
    SetDebuggingDefaults(m_config);
}

CConfig::~CConfig() = default;

// Works on whatever tree it is given and takes no lock, so no other thread may be using that tree
// during the call.
void CConfig::SetDebuggingDefaults(CDataObject& root) {
    CDataObject* debugging = root.FindPath("debugging", true);
    if (!debugging) return;
    // If "debugging" holds a plain value, such as true, it is swapped for an empty table so that
    // the keys can be created beneath it.
    if (!debugging->IsTable()) debugging->Assign(CDataObject());
    for (const DebuggingDefault& entry : kDebuggingDefaults) {
        CDataObject* node = debugging->FindPath(entry.key, true);
        if (!node) continue;
        switch (entry.kind) {
            case CDataObject::kBool: node->SetBool(entry.number != 0); break;
            case CDataObject::kInt: node->SetInt(entry.number); break;
            default: node->SetString(entry.text); break;
        }
    }
}

// ---- Typed access ----------------------------------------------------------------------------------------

std::int32_t CConfig::ReadInt(const char* key) {
    // Reads need the lock as much as writes do: Node creates a missing key, so even a read can
    // change the tree.
    qvLockGuard<qvMutex> hold(m_valuesLock);
    const CDataObject* node = Node(key);
    return node ? node->GetInt() : 0;
}

bool CConfig::ReadBool(const char* key) {
    qvLockGuard<qvMutex> hold(m_valuesLock);
    const CDataObject* node = Node(key);
    return node && node->GetBool();
}

float CConfig::ReadFloat(const char* key) {
    qvLockGuard<qvMutex> hold(m_valuesLock);
    const CDataObject* node = Node(key);
    return node ? static_cast<float>(node->GetDouble()) : 0.0f;
}

std::string CConfig::ReadString(const char* key) {
    qvLockGuard<qvMutex> hold(m_valuesLock);
    const CDataObject* node = Node(key);
    // Numbers and bools are not converted: a 5 stored under the key reads as "". The string is
    // copied out while the lock is still held.
    return node && node->GetType() == CDataObject::kString ? node->GetString() : std::string();
}

void CConfig::WriteInt(const char* key, std::int32_t value) {
    qvLockGuard<qvMutex> hold(m_valuesLock);
    // When no node can be found or made for the key, the write is dropped without a report.
    if (CDataObject* node = Node(key)) node->SetInt(value);
}

void CConfig::WriteBool(const char* key, bool value) {
    qvLockGuard<qvMutex> hold(m_valuesLock);
    if (CDataObject* node = Node(key)) node->SetBool(value);
}

void CConfig::WriteFloat(const char* key, float value) {
    qvLockGuard<qvMutex> hold(m_valuesLock);
    // Widening a float to double loses nothing, so ReadFloat can narrow it back to the same value.
    if (CDataObject* node = Node(key)) node->SetDouble(value);
}

void CConfig::WriteString(const char* key, const std::string& value) {
    qvLockGuard<qvMutex> hold(m_valuesLock);
    if (CDataObject* node = Node(key)) node->SetString(value);
}

// The rate is a fraction: 60000 over 1001 is about 59.94 Hz. Either pointer may be null to skip
// that half. A missing key gives 0, so check the denominator before dividing by it.
void CConfig::GetRefreshRate(std::int32_t* numerator, std::int32_t* denominator) {
    if (numerator) *numerator = ReadInt("display.refresh_rate.numerator");
    if (denominator) *denominator = ReadInt("display.refresh_rate.denominator");
}

void CConfig::SetRefreshRate(std::int32_t numerator, std::int32_t denominator) {
    WriteInt("display.refresh_rate.numerator", numerator);
    WriteInt("display.refresh_rate.denominator", denominator);
}

bool CConfig::GetVsync() {
    const IGameApplication* application = IGameApplication::GetInstance();
    // Without an application object the stored setting is used; the benchmark override needs one
    // to ask.
    if (application && application->IsBenchmarking()) return false;
    return ReadBool("display.vsync");
}

void CConfig::CopySection(CDataObject& destination, const char* key) const {
    // The const lookup creates nothing, so unlike a typed read, asking for a missing section
    // leaves no empty table behind.
    if (const CDataObject* node = m_config.FindPath(key)) destination.Assign(*node);
}

void CConfig::ApplyPlatformLanguage() {
    auto* provider = QV::PlatformDependentServices::ServicesProvider::GetInstance();
    // Returning here keeps the country and language set earlier, by the constructor or the user
    // file.
    if (!provider || !provider->IsInitialised()) return;
    std::string language;
    provider->GetGameLanguage(language);
    // Once the services are ready, both values are always rewritten: "french" gives FR and fr,
    // while a language without a row gives GB and en, even over a different choice already in the
    // tree.
    const char* country = "GB";
    const char* code = "en";
    for (const PlatformLanguage& entry : kPlatformLanguages) {
        if (language != entry.name) continue;
        country = entry.country;
        code = entry.language;
        break;
    }
    WriteString("localisation.country", country);
    WriteString("localisation.language", code);
}

// ---- Options -----------------------------------------------------------------------------------------------

bool CConfig::GetOption(const char* name, std::string& value) const {
    // The map's keys are std::string, and building one from a null pointer is undefined, so null
    // is turned away first.
    if (!name) return false;
    const auto found = m_options.find(name);
    // On false the caller's value is untouched, so it can be preset with a default.
    if (found == m_options.end()) return false;
    value = found->second;
    return true;
}

// Same lookup as GetOption, but the value is optional, so a caller can ask only whether an option
// was given.
bool CConfig::FindOption(const char* name, std::string* value) const {
    if (!name) return false;
    const auto found = m_options.find(name);
    if (found == m_options.end()) return false;
    if (value) *value = found->second;
    return true;
}
