// CLuaRaceConfig: the game-wide race catalogue, from which the front end and the network lobby choose what
// to play. It holds the environments, the levels of each environment and the races each level offers with
// their display texts and pictures ("race_config" to the menu scripts); a table that turns the 32-bit hash
// of a level, race, environment or game-rules name back into the name, so that peers and saved choices
// carry names as numbers; the largest number of upgrade pickups; the environment configuration
// (CLuaEnvConfigManager); and the scripts' two last picks of non-repeating random numbers.
//
// The application makes the one instance in its constructor and deletes it in its destructor. Load fills it
// once, in the start-up step that loads the game ("Game:Load."): it reads every level folder's "level.txt"
// and the levels' powerups and environment modules in the menus' Lua state, and publishes the object as
// the Lua global "race_config". Afterwards the catalogue is only read.
//
// "level.txt", read with the engine's text data script reader (a value line holds at most 1022
// characters; blanks and "//" comments are skipped). Eight sections, each searched from the start of the
// file with its header in any case, in any order; a section's lines end at the next header. Per race
// (the n-th race line of RACE_LAYERS):
//   [ENVIRONMENT]       first line: the environment (default "test")
//   [RACE_LAYERS]       every line beginning "race" (any case): a race, the line its id
//   [RACE_IDS]          n-th line: the race's number (decimal; no number gives 0)
//   [RACE_NAMES]        n-th line: the display name; "txt.<TAG>" (any case) is the localised text of TAG
//   [RACE_WRITEUP]      n-th line: the write-up, as the names
//   [RACE_IMAGES]       every line beginning "race": the image of the 1st, 2nd... race
//   [RACE_BACKGROUNDS]  every line beginning "background_list": the background list of the 1st, 2nd... race
//   [MAX_UPGRADE_PUPS]  first line unless a header: the configuration's maximum (the last level read wins)
// Lines past the races are ignored; a race without its line keeps its default. Every level's list ends
// with the race "none", also when the level has no "level.txt".
//
// The levels are the sub-folders of the "[LEVELS]" section's folders, not of the content root: every
// section ends in the root, so that the files it names are found there too, but the root's own folders are
// the data's top folders, not levels.
//
// Determinism: the level order decides which name keeps a hash that two names share and whose
// "MAX_UPGRADE_PUPS" stays, so peers must read the levels in the same order. Folder listings come in the
// file system's order, which differs between machines: the levels are sorted by the bytes of their
// lower-cased names.
//
// Threads: filled during start-up before the front end runs, then read; the Lua methods run under the
// menus' Lua state lock. No lock of its own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "game/race/config/CLuaEnvConfigManager.h"

class CLevelAccessories;

class IStack;
struct qvScript;
namespace QV {
class CLua;
}  // namespace QV

// One race of a level. The id "none" marks the empty choice every level's list ends with.
struct RaceEntry {
    static constexpr const char* kNoneId = "none";
    static constexpr const char* kDefaultImage = "race\\default_race";
    static constexpr const char* kDefaultBackgroundList = "background_list\\defaults";

    std::string id;
    std::u16string name;
    std::u16string writeup;
    std::string image = kDefaultImage;
    std::string backgroundList = kDefaultBackgroundList;
    std::int32_t number = -1;
};

// What one "level.txt" gives. The races do not include "none".
struct LevelFileContents {
    static constexpr const char* kDefaultEnvironment = "test";

    std::string environment = kDefaultEnvironment;
    std::vector<RaceEntry> races;
    // Set when the file has a "MAX_UPGRADE_PUPS" value.
    bool hasMaxUpgradePups = false;
    std::int32_t maxUpgradePups = -1;
    // The sections a line over the reader's limit ended early, in file order of the table.
    std::vector<std::string> cutSections;
};

// Reads the sections of an open "level.txt" (its cursor anywhere).
LevelFileContents RaceConfig_ReadLevelFile(qvScript* script);

class CLuaRaceConfig : public QV::CLuaClass<CLuaRaceConfig> {
public:
    static constexpr const char* kLuaClassName = "CLuaRaceConfig";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CLuaRaceConfig> kLuaMethods[];
    // The global the menu scripts see it as.
    static constexpr const char* kGlobalName = "race_config";
    // Where the levels are, and the file each level describes itself in.
    static constexpr const char* kLevelsFolder = "[LEVELS]";
    static constexpr const char* kLevelFile = "level.txt";
    // Where the game-rules scripts are, and their two extensions.
    static constexpr const char* kGameRulesFolder = "[CONTENT_PATHS]\\Scripts\\game_rules";

    using RaceList = std::vector<RaceEntry>;
    using LevelMap = std::map<std::string, RaceList>;
    using RaceTree = std::map<std::string, LevelMap>;

    CLuaRaceConfig();
    // Removes "race_config" from the menus' Lua state, then empties everything.
    ~CLuaRaceConfig() override;
    CLuaRaceConfig(const CLuaRaceConfig&) = delete;
    CLuaRaceConfig& operator=(const CLuaRaceConfig&) = delete;

    // Registers the class and sets "race_config" to this object, in the menus' Lua state (nothing without
    // one).
    void RegisterLua();
    void RegisterLua(QV::CLua* lua);
    // Fills the catalogue from the level folders, with the modules run in the menus' Lua state; once, at
    // start-up. The second form runs the modules in lua (none, and nothing published, for null).
    void Load();
    void Load(QV::CLua* lua);

    // The first race of the (environment, level) pair whose id equals id exactly; null when the pair or
    // the race is absent.
    const RaceEntry* FindRace(const std::string& environment, const std::string& level, const std::string& id) const;
    std::int32_t GetMaxUpgradePups() const { return m_maxUpgradePups; }
    const RaceTree& GetRaceTree() const { return m_races; }
    // The name entered for the hash, or null.
    const std::string* FindEntityName(std::uint32_t hash) const;
    CLuaEnvConfigManager& GetEnvConfig() { return m_envConfig; }
    // The level accessories whose current level name follows the loader from level to level (none: the
    // powerups modules' declarations are filed under whatever name they had).
    void SetLevelAccessories(CLevelAccessories* accessories) { m_levelAccessories = accessories; }

    // The entity name hash: FNV-1a from 84696351 over the bytes as signed values, no case folding (the
    // engine's name hash, qv_HashName, which the condition slots use too).
    static std::uint32_t HashEntityName(const char* name);
    // A random integer from 1 to count (count to 1 for a count below 1) that is not previous, from the
    // global generator. When the only possible value is previous (a count of 1 after a 1) it is returned.
    static std::int32_t PickNonRepeatRandom(std::int32_t count, std::int32_t previous);

    // Lua methods (called with ":").
    int LuaGetEnvironments(IStack& stack);
    int LuaSetEnvironment(IStack& stack);
    int LuaGetLevels(IStack& stack);
    int LuaSetLevel(IStack& stack);
    int LuaGetRaces(IStack& stack);
    int LuaSetRace(IStack& stack);
    int LuaGetRaceName(IStack& stack);
    int LuaGetNonRepeatRandomModeIndex(IStack& stack);
    int LuaGetNonRepeatRandomRaceIndex(IStack& stack);
    int LuaGetWriteup(IStack& stack);
    int LuaGetImage(IStack& stack);
    int LuaGetBackgroundList(IStack& stack);
    int LuaGetConfig(IStack& stack);
    int LuaGetNameForEntityHash(IStack& stack);
    int LuaGetTimeFromEpoch(IStack& stack);
    int LuaGetHashForEntity(IStack& stack);

private:
    // Enters hash(name) -> name; a hash already entered keeps its first name.
    void EnterEntityName(const std::string& name);
    void LoadLevel(QV::CLua* lua, const std::string& level);
    void LoadEnvironments(QV::CLua* lua);
    void EnterGameRulesNames();
    // The race of the three arguments (environment, level, id), taken from the stack; null when absent.
    const RaceEntry* TakeRace(IStack& stack) const;

    CLevelAccessories* m_levelAccessories = nullptr;
    std::int32_t m_lastModePick = 0;
    std::int32_t m_lastRacePick = 0;
    RaceTree m_races;
    CLuaEnvConfigManager m_envConfig;
    std::int32_t m_maxUpgradePups = -1;
    std::map<std::uint32_t, std::string> m_entityNames;
};
