// The race configuration's loader: the level folders, their "level.txt", the levels' powerups and
// environment modules, and the game-rules names (CLuaRaceConfig.h).
#include "game/race/config/CLuaRaceConfig.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "game/levels/CLevelAccessories.h"
#include "engine/content/context/qv_SectionList.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/text/qv_StringCText.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/text/qv_StringConvert.h"
#include "game/core/ContentFolders.h"

#include <cstring>

namespace {

// The sections of "level.txt", read in this order whatever their order in the file.
constexpr const char* kQvEnvironmentSection = "ENVIRONMENT";
constexpr const char* kQvRaceLayersSection = "RACE_LAYERS";
constexpr const char* kQvRaceIdsSection = "RACE_IDS";
constexpr const char* kQvRaceNamesSection = "RACE_NAMES";
constexpr const char* kQvRaceWriteupSection = "RACE_WRITEUP";
constexpr const char* kQvRaceImagesSection = "RACE_IMAGES";
constexpr const char* kQvRaceBackgroundsSection = "RACE_BACKGROUNDS";
constexpr const char* kQvMaxUpgradePupsSection = "MAX_UPGRADE_PUPS";

// The beginnings that mark the lines of the filtered sections (any case), and the localisation tag.
constexpr const char* kQvRacePrefix = "race";
constexpr const char* kQvBackgroundListPrefix = "background_list";
constexpr const char* kQvLocTagPrefix = "txt.";

// The module names of a level, and the game-rules script patterns.
constexpr const char* kQvLevelModulePrefix = "levels.";
constexpr const char* kQvPowerupsModuleSuffix = ".powerups";
constexpr const char* kQvEnvironmentModuleSuffix = ".environment";
constexpr const char* kQvGameRulesPatterns[] = {"*.lua", "*.lol"};
// A game-rules script's name is its file name less the extension (four characters, the dot included).
constexpr std::size_t kQvRulesExtensionLength = 4;

std::string LevelFileLower(std::string text) {
    qv_String_ToLower(text);
    return text;
}

bool LevelFileStartsWith(const char* line, const char* prefix) { return strncasecmp(line, prefix, std::strlen(prefix)) == 0; }

// Runs line(text) on each value line of the section, from its header up to the next header or the end of
// the file; line answers false to stop early. False when the file has no such section. A line longer than
// the reader takes ends the section, and its name goes to contents.cutSections.
template <class Line>
bool LevelFileForEachLine(qvScript* script, const char* section, LevelFileContents& contents, Line&& line) {
    if (!qv_Scripting_FindSection(script, section, false)) return false;
    while (true) {
        const char* text = qv_Scripting_ReadLine(script);
        if (!text) {
            // The reader refuses the long line where it stands: the cursor is still on it.
            if (qv_Scripting_LineLength(script) > kQvScriptMaxLine) contents.cutSections.emplace_back(section);
            break;
        }
        if (text[0] == '[' || !line(text)) break;
    }
    return true;
}

// A display text of "level.txt": "txt.<TAG>" is the localised text of TAG, anything else the line widened.
std::u16string LevelFileDisplayText(const char* line) {
    if (!LevelFileStartsWith(line, kQvLocTagPrefix)) return qv_CStrToWString(line);
    QV::StringTable* table = QV::StringTable::GetInstance();
    return table ? table->GetStringFromLocTag(line + std::strlen(kQvLocTagPrefix)) : std::u16string();
}

// Walks every line of a per-race section: the n-th line is the n-th race's.
template <class Apply>
void LevelFileReadCounted(qvScript* script, const char* section, LevelFileContents& contents, Apply&& apply) {
    std::size_t race = 0;
    LevelFileForEachLine(script, section, contents, [&](const char* text) {
        if (race >= contents.races.size()) return false;
        apply(contents.races[race++], text);
        return true;
    });
}

// Walks the lines of a per-race section that begin with prefix: the n-th such line is the n-th race's.
template <class Apply>
void LevelFileReadFiltered(qvScript* script, const char* section, const char* prefix, LevelFileContents& contents,
                         Apply&& apply) {
    std::size_t race = 0;
    LevelFileForEachLine(script, section, contents, [&](const char* text) {
        if (race >= contents.races.size()) return false;
        if (LevelFileStartsWith(text, prefix)) apply(contents.races[race++], text);
        return true;
    });
}

bool LevelFolderIsContentRoot(const char* path) { return path[0] == '\0' || std::strcmp(path, ".") == 0; }

// The level folders' names, lower-cased, each once, sorted by their bytes. The levels are the sub-folders
// of the section's own folders: every section also ends in the content root, so that a file the section
// names is still found there, but the root's folders (the data's top folders) are no levels.
std::vector<std::string> LevelFolderList() {
    std::vector<std::string> levels;
    auto section = std::make_unique<QV::SectionList::Section>();
    if (!qv_Content_FindSection(CLuaRaceConfig::kLevelsFolder, section.get())) return levels;
    for (std::uint32_t i = 0; i < section->count && i < QV::SectionList::kMaxEntries; ++i) {
        const char* folder = section->entries[i].path;
        if (LevelFolderIsContentRoot(folder)) continue;
        for (std::string name : Content_ListFolder(folder, true)) levels.push_back(LevelFileLower(std::move(name)));
    }
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    return levels;
}

bool LevelFileHasUpperCase(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isupper(c) != 0; });
}

// The last component of a content path.
std::string GameRulesFileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

LevelFileContents RaceConfig_ReadLevelFile(qvScript* script) {
    LevelFileContents contents;
    if (!script) return contents;
    LevelFileForEachLine(script, kQvEnvironmentSection, contents, [&](const char* text) {
        contents.environment = text;
        return false;
    });
    LevelFileForEachLine(script, kQvRaceLayersSection, contents, [&](const char* text) {
        if (LevelFileStartsWith(text, kQvRacePrefix)) {
            RaceEntry race;
            race.id = text;
            contents.races.push_back(std::move(race));
        }
        return true;
    });
    LevelFileReadCounted(script, kQvRaceIdsSection, contents, [](RaceEntry& race, const char* text) {
        // As atoi reads it, but a number past the 32-bit range stops at its bound.
        race.number = 0;
        qv_StrToS32Saturated(text, &race.number);
    });
    LevelFileReadCounted(script, kQvRaceNamesSection, contents,
                       [](RaceEntry& race, const char* text) { race.name = LevelFileDisplayText(text); });
    LevelFileReadCounted(script, kQvRaceWriteupSection, contents,
                       [](RaceEntry& race, const char* text) { race.writeup = LevelFileDisplayText(text); });
    LevelFileReadFiltered(script, kQvRaceImagesSection, kQvRacePrefix, contents,
                        [](RaceEntry& race, const char* text) { race.image = text; });
    LevelFileReadFiltered(script, kQvRaceBackgroundsSection, kQvBackgroundListPrefix, contents,
                        [](RaceEntry& race, const char* text) { race.backgroundList = text; });
    LevelFileForEachLine(script, kQvMaxUpgradePupsSection, contents, [&](const char* text) {
        contents.hasMaxUpgradePups = qv_StrToS32Saturated(text, &contents.maxUpgradePups);
        return false;
    });
    return contents;
}

void CLuaRaceConfig::Load(QV::CLua* lua) {
    RegisterLua(lua);
    for (const std::string& level : LevelFolderList()) LoadLevel(lua, level);
    LoadEnvironments(lua);
    EnterGameRulesNames();
}

void CLuaRaceConfig::LoadLevel(QV::CLua* lua, const std::string& level) {
    EnterEntityName(level);
    // The powerups module's "level_powerup_setup" calls file the level's accessory modules under its name.
    if (m_levelAccessories) m_levelAccessories->SetCurrentLevelName(level);
    if (lua) lua->requireOptional((kQvLevelModulePrefix + level + kQvPowerupsModuleSuffix).c_str());
    LevelFileContents contents;
    const std::string path = std::string(kLevelsFolder) + "\\" + level + "\\" + kLevelFile;
    if (qvScript* script = qv_Scripting_Open(path.c_str())) {
        contents = RaceConfig_ReadLevelFile(script);
        qv_Scripting_Close(script);
    }
    for (const std::string& section : contents.cutSections)
        qv_Log("Level %s: a line of %s longer than %d characters ends its section [%s]", level.c_str(), kLevelFile,
               kQvScriptMaxLine, section.c_str());
    // The menus ask for an environment's levels in lower case.
    if (LevelFileHasUpperCase(contents.environment))
        qv_Log("Warning! Level %s: the environment \"%s\" has capital letters, so the menus never list its levels",
               level.c_str(), contents.environment.c_str());
    for (const RaceEntry& race : contents.races) EnterEntityName(LevelFileLower(race.id));
    if (contents.hasMaxUpgradePups) m_maxUpgradePups = contents.maxUpgradePups;
    RaceEntry none;
    none.id = RaceEntry::kNoneId;
    contents.races.push_back(std::move(none));
    m_races[contents.environment][level] = std::move(contents.races);
}

void CLuaRaceConfig::LoadEnvironments(QV::CLua* lua) {
    if (lua) {
        EnvConfig_RegisterLua(*lua, &m_envConfig);
        CLuaEnvConfigManager::RegisterOption(*lua, &m_envConfig);
    }
    for (const auto& [environment, levels] : m_races) {
        EnterEntityName(LevelFileLower(environment));
        if (levels.empty() || !lua) continue;
        // Each environment's module lies with its first level (in name order).
        m_envConfig.SetCurrentName(environment);
        lua->require(LevelFileLower(kQvLevelModulePrefix + levels.begin()->first + kQvEnvironmentModuleSuffix).c_str());
    }
}

void CLuaRaceConfig::EnterGameRulesNames() {
    for (const char* pattern : kQvGameRulesPatterns) {
        QV::CSearchResults results;
        QV::QueryContext query;
        qv_Content_Search(kGameRulesFolder, pattern, false, results, &query);
        for (std::size_t i = 0; i < results.GetCount(); ++i) {
            const std::string name = GameRulesFileName(results.GetItem(i).name.CStr());
            if (name.size() <= kQvRulesExtensionLength) continue;
            EnterEntityName(LevelFileLower(name.substr(0, name.size() - kQvRulesExtensionLength)));
        }
    }
}
