// The user configuration file: read once at start-up and merged into the store, written back at exit.
//
// The file is Lua source that assigns a table to the global "config". Of it the store takes
// "localisation" and "controller" (merged), "graphics" (merged when its "settings_version" is current,
// else the "balanced" profile stands in), "display" (merged over the display defaults; an older file's
// display keys under "graphics" serve when there is none, and a new user's desktop when there is
// neither) and "command_line_options" (parsed without overriding the real command line, and kept so it
// is written back). Its "debugging" section is kept aside and written back unchanged, while the game
// always runs with the built-in debugging defaults.
//
// A file that is there but yields nothing (unreadable, a chunk that fails, no "config" table, a section
// the store takes that is not of its kind: a "graphics" that is a number) is moved aside as "<name>.bad"
// and named in the log: the defaults apply, and the write at exit cannot take the player's settings with
// it.
//
// Writing goes to a temporary file that is renamed over the old one, so a failed write never leaves a
// half-written file, and the text is written so that every string and name reads back as it was.
#include "game/core/CConfig.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileWhole.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/graphics/device/qv_DisplayEnumeration.h"
#include "engine/scripting/state/qv_LuaDataState.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_StringConvert.h"
#include "game/core/IGameApplication.h"

#include <cstdio>
#include <cstdlib>

namespace {

using QV::CDataObject;

// The top-level string of the user file that holds extra command-line options.
constexpr const char* kCommandLineOptionsKey = "command_line_options";

// A first start on a card with less video memory than this, on a desktop at least 800 lines high,
// takes a smaller full-screen mode (height 700 to 800) of the desktop's shape.
constexpr std::int32_t kSmallVideoMemoryMB = 1400;
constexpr std::int32_t kSmallModeMinHeight = 700;
constexpr std::int32_t kSmallModeMaxHeight = 800;
// Megabytes are rounded to gigabytes so that a card reporting a little under a whole number of
// gigabytes (3,972 MB and up) counts as that number.
constexpr std::int32_t kVramRoundingMB = 124;

// The display keys of an older file's "graphics" section, and where they go.
struct OldDisplayKey {
    const char* from;  // under the file's "graphics."
    const char* to;    // under the store's "display."
};

constexpr OldDisplayKey kOldDisplayKeys[] = {
    {"start_in_fullscreen", "start_in_fullscreen"},
    {"resolution.fullscreen.width", "fullscreen.width"},
    {"resolution.fullscreen.height", "fullscreen.height"},
    {"resolution.windowed.width", "windowed.width"},
    {"resolution.windowed.height", "windowed.height"},
    {"refresh_rate.numerator", "refresh_rate.numerator"},
    {"refresh_rate.denominator", "refresh_rate.denominator"},
    {"refresh_rate.limiter", "refresh_rate.limiter"},
    {"vsync", "vsync"},
    {"multi_gpu", "multi_gpu"},
    {"aspect_ratio", "aspect_ratio"},
    {"gamma", "gamma"},
};

// The sections the store takes from the file, and the kind each must be when the file has it.
struct SectionKind {
    const char* name;
    CDataObject::Type type;  // kInt: any number
};

constexpr SectionKind kSectionKinds[] = {
    {"settings_version", CDataObject::kInt},     {"debugging", CDataObject::kTable},
    {"localisation", CDataObject::kTable},       {"controller", CDataObject::kTable},
    {"graphics", CDataObject::kTable},           {"display", CDataObject::kTable},
    {kCommandLineOptionsKey, CDataObject::kString},
};

const char* KindName(CDataObject::Type type) {
    switch (type) {
        case CDataObject::kBool: return "a boolean";
        case CDataObject::kInt:
        case CDataObject::kDouble: return "a number";
        case CDataObject::kString: return "a string";
        case CDataObject::kTable: return "a table";
    }
    return "a value";
}

// Why the file's sections cannot be taken: the first one of the wrong kind; empty when all are sound.
std::string WrongSection(const CDataObject& fileTree) {
    for (const SectionKind& section : kSectionKinds) {
        const CDataObject* node = fileTree.FindPath(section.name);
        if (!node) continue;
        const CDataObject::Type type = node->GetType() == CDataObject::kDouble ? CDataObject::kInt : node->GetType();
        if (type == section.type) continue;
        return std::string("its section \"") + section.name + "\" is " + KindName(node->GetType()) + ", not " +
               KindName(section.type);
    }
    return std::string();
}

// Merges the named section of from into the same section of to (values the file does not mention stay).
void MergeSection(const CDataObject& from, CDataObject& to, const char* section) {
    const CDataObject* source = from.FindPath(section);
    if (!source || !source->IsTable()) return;
    source->CopyInto(to, section);
}

// A decimal integer with an optional sign; 0 for text that does not start with one.
std::int32_t ParseDecimal(const std::string& text) {
    return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

void SessionLog(const std::string& text) {
    if (IGameApplication* application = IGameApplication::GetInstance())
        application->SessionLog(text.c_str(), false, false);
}

}  // namespace

// The defaults stand in for a damaged file, and the write at exit would replace it: the player's file is
// moved aside first, so that nothing of it is lost, and the log says where it went.
void CConfig::KeepDamagedUserConfig(const std::string& path, const std::string& damage) {
    const std::string aside = path + kQvDamagedConfigSuffix;
    const bool kept = qv_File_Replace(path.c_str(), aside.c_str());
    const std::string line = kept ? "Configuration file " + path + " is damaged (" + damage + "): kept as " + aside +
                                        ", the default settings apply"
                                  : "Configuration file " + path + " is damaged (" + damage +
                                        ") and could not be kept as " + aside + ": the default settings apply";
    qv_Log("%s", line.c_str());
    // The diagnostics log is only written on request: the player who starts the game from a terminal
    // sees the line there too, as with a damaged registry file.
    std::fprintf(stderr, "%s\n", line.c_str());
}

bool CConfig::ReadUserConfig(const std::string& name) {
    m_userConfigName = name;
    CDataObject file;
    std::string path = name;
    if (path.find(".bat") == std::string::npos && path.find(".lua") == std::string::npos) path += ".lua";

    bool read = false;
    std::string damage;  // why a file that is there gives no settings; empty when it is missing or sound
    if (qv_FileExists(path.c_str())) {
        std::string text;
        if (!ReadWholeFile(path.c_str(), &text)) {
            damage = "it cannot be read";
        } else {
            QV::CLuaDataState lua;
            std::string error;
            if (lua.Run(text, ("@" + path).c_str(), &error) != 0) {
                damage = error;
            } else {
                read = true;
                if (!lua.ReadGlobalTable("config", file)) {
                    damage = "it does not set the table \"config\"";
                } else if (damage = WrongSection(file); !damage.empty()) {
                    file = CDataObject();  // none of it is taken: the defaults apply, as for any damage
                }
            }
        }
    }
    if (!damage.empty()) KeepDamagedUserConfig(path, damage);

    if (CDataObject* debugging = file.FindPath("debugging")) m_savedDebugging = debugging->Detach();
    SetDebuggingDefaults(file);
    MergeSection(file, m_config, "debugging");
    MergeSection(file, m_config, "localisation");
    MergeSection(file, m_config, "controller");

    const CDataObject* version = file.FindPath("settings_version");
    if (version && version->GetInt() >= m_profileSettingsVersion) {
        MergeSection(file, m_config, "graphics");
    } else {
        m_upgrade = read;
        if (const CDataObject* profile = GetGraphicsProfile(kQvDefaultGraphicsProfile))
            profile->CopyInto(m_config, "graphics");
    }
    WriteInt("settings_version", m_profileSettingsVersion);

    ApplyDisplaySettings(file);

    if (read) {
        const CDataObject* options = file.FindPath(kCommandLineOptionsKey);
        if (options && options->GetType() == CDataObject::kString) WriteString(kCommandLineOptionsKey, options->GetString());
        const CDataObject* stored = m_config.FindPath(kCommandLineOptionsKey);
        if (stored && stored->GetType() == CDataObject::kString) ParseCommandLine(stored->GetString().c_str(), false);
    }
    return read;
}

std::int32_t CConfig::DedicatedVideoMemoryMB() {
    std::vector<qvDisplayAdapter> adapters;
    qv_Display_EnumerateAdapters(&adapters);
    std::int32_t primary = 0;
    std::int32_t largest = 0;
    for (const qvDisplayAdapter& adapter : adapters) {
        const auto megabytes = static_cast<std::int32_t>(adapter.dedicatedVideoMemory >> 20);
        SessionLog("GPU\t\t\t : " + qv_WStringToString(adapter.description) + "\nDedicated    : " +
                   std::to_string(megabytes) + "MB\nPrimary      : " + (adapter.primary ? "true" : "false"));
        if (adapter.primary) primary = megabytes;
        if (megabytes > largest) largest = megabytes;
    }
    return primary != 0 ? primary : largest;
}

void CConfig::WriteDisplayDefaults() {
    WriteBool("display.start_in_fullscreen", true);
    WriteInt("display.fullscreen.width", 1920);
    WriteInt("display.fullscreen.height", 1080);
    WriteInt("display.windowed.width", 1280);
    WriteInt("display.windowed.height", 720);
    WriteInt("display.refresh_rate.numerator", 60);
    WriteInt("display.refresh_rate.denominator", 1);
    WriteInt("display.refresh_rate.limiter", 125);
    WriteBool("display.vsync", true);
    WriteBool("display.multi_gpu", false);
    WriteString("display.aspect_ratio", "auto");
    WriteInt("display.gamma", 220);
}

void CConfig::CopyOldDisplayKeys(const CDataObject& fileTree) {
    for (const OldDisplayKey& key : kOldDisplayKeys) {
        const CDataObject* old = fileTree.FindPath((std::string("graphics.") + key.from).c_str());
        if (!old) continue;
        if (CDataObject* node = Node((std::string("display.") + key.to).c_str())) node->Assign(*old);
    }
}

void CConfig::ApplyDesktopSize(std::int32_t videoMemoryMB) {
    int width = 0;
    int height = 0;
    qv_Display_GetCurrentSettings(qv_Display_GetPrimaryDisplayIndex(), &width, &height, nullptr);
    if (videoMemoryMB < kSmallVideoMemoryMB && height >= kSmallModeMaxHeight) {
        std::vector<qvDisplayMode> modes;
        qv_Display_EnumerateModes(&modes);
        for (const qvDisplayMode& mode : modes) {
            const auto modeWidth = static_cast<std::int64_t>(mode.width);
            const auto modeHeight = static_cast<std::int64_t>(mode.height);
            if (modeHeight < kSmallModeMinHeight || modeHeight > kSmallModeMaxHeight) continue;
            if (static_cast<std::int64_t>(width) * modeHeight != modeWidth * height) continue;
            width = static_cast<int>(mode.width);
            height = static_cast<int>(mode.height);
            break;
        }
    }
    WriteInt("display.fullscreen.width", width);
    WriteInt("display.fullscreen.height", height);
}

void CConfig::ApplyDisplaySettings(const CDataObject& fileTree) {
    std::int32_t megabytes = DedicatedVideoMemoryMB();
    std::string overrideVram;
    if (GetOption("override_vram", overrideVram)) megabytes = ParseDecimal(overrideVram);

    WriteDisplayDefaults();
    const CDataObject* display = fileTree.FindPath("display");
    if (display) {
        MergeSection(fileTree, m_config, "display");
    } else if (fileTree.FindPath("graphics")) {
        CopyOldDisplayKeys(fileTree);
    } else {
        ApplyDesktopSize(megabytes);
    }
    WriteInt("display.vram", (megabytes + kVramRoundingMB) / 1024);
    if (m_upgrade) WriteInt("display.gamma", 220);
}

std::string CConfig::BuildUserConfigText() {
    // The tree is rearranged for the write: the set-up jobs' typed reads wait (they take the same lock).
    qvLockGuard<qvMutex> hold(m_valuesLock);
    // The running debugging section stands aside while the file's own is written in its place.
    std::unique_ptr<CDataObject> running;
    if (CDataObject* debugging = m_config.FindPath("debugging")) running = debugging->Detach();
    CDataObject* saved = m_savedDebugging.get();
    if (m_savedDebugging) m_config.AddChild(std::move(m_savedDebugging));

    const std::string text = "config = {\n" + m_config.ToString() + "}";

    if (saved) m_savedDebugging = saved->Detach();
    if (running) m_config.AddChild(std::move(running));
    return text;
}

void CConfig::WriteUserConfig(const std::string& name) {
    const std::string text = BuildUserConfigText();
    const std::string path = name + ".lua";
    const std::string temporary = path + ".tmp";
    qvFileHandle* handle = qv_FOpen(temporary.c_str(), "wb");
    bool written = false;
    if (handle) {
        written = qv_FWrite(handle, text.data(), text.size()) == text.size();
        written = qv_FClose(handle) == 0 && written;
        written = written && qv_File_Replace(temporary.c_str(), path.c_str());
    }
    if (!written) {
        if (handle) qv_Remove(temporary.c_str());
        qv_Log("Could not write %s.lua", name.c_str());
    }
}
