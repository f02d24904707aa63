// The race configuration's look-ups, hashes, random picks and Lua methods (CLuaRaceConfig.h); the loader
// is in CLuaRaceConfigLoad.cpp.
#include "game/race/config/CLuaRaceConfig.h"

#include <ctime>

#include <lua.hpp>

#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaWideString.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/text/qv_StringCase.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"

namespace {

std::string RaceConfigLower(std::string text) {
    qv_String_ToLower(text);
    return text;
}

// A text argument taken from the front of the stack.
std::string RaceConfigTakeText(IStack& stack) {
    // Each call removes one argument, so successive calls must follow the script's argument order.
    std::string text;
    stack.get_textAsString(text);
    return text;
}

void RaceConfigSetString(lua_State* L, const char* field, const std::string& value) {
    // The length is passed, so a text with embedded zeros arrives whole. lua_setfield pops the
    // value and leaves the table on top for the next field.
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, field);
}

void RaceConfigSetWide(lua_State* L, const char* field, const std::u16string& value) {
    qv_LuaPushWideString(L, value);
    lua_setfield(L, -2, field);
}

// The menus' Lua context, or null.
QV::CLua* RaceConfigMenusLua() {
    CGameUI* ui = GameUI_Get();
    return ui ? ui->GetLuaContext() : nullptr;
}

}  // namespace

// The names scripts call, each bound to its method; the null pair ends the table, so new rows go
// before it.
const QV::LuaClassMethod<CLuaRaceConfig> CLuaRaceConfig::kLuaMethods[] = {
    {"get_environments", &CLuaRaceConfig::LuaGetEnvironments},
    {"set_environment", &CLuaRaceConfig::LuaSetEnvironment},
    {"get_levels", &CLuaRaceConfig::LuaGetLevels},
    {"set_level", &CLuaRaceConfig::LuaSetLevel},
    {"get_races", &CLuaRaceConfig::LuaGetRaces},
    {"set_race", &CLuaRaceConfig::LuaSetRace},
    {"get_race_name", &CLuaRaceConfig::LuaGetRaceName},
    {"get_non_repeat_random_mode_index", &CLuaRaceConfig::LuaGetNonRepeatRandomModeIndex},
    {"get_non_repeat_random_race_index", &CLuaRaceConfig::LuaGetNonRepeatRandomRaceIndex},
    {"get_writeup", &CLuaRaceConfig::LuaGetWriteup},
    {"get_image", &CLuaRaceConfig::LuaGetImage},
    {"get_background_list", &CLuaRaceConfig::LuaGetBackgroundList},
    {"get_config", &CLuaRaceConfig::LuaGetConfig},
    {"get_name_for_entity_hash", &CLuaRaceConfig::LuaGetNameForEntityHash},
    {"get_time_from_epoch", &CLuaRaceConfig::LuaGetTimeFromEpoch},
    {"get_hash_for_entity", &CLuaRaceConfig::LuaGetHashForEntity},
    {nullptr, nullptr},
};

CLuaRaceConfig::CLuaRaceConfig() = default;

CLuaRaceConfig::~CLuaRaceConfig() {
    // The global goes first, so scripts no longer find the object under that name while the
    // containers below are emptied.
    GameUI_ClearLuaGlobal(kGlobalName);
    m_entityNames.clear();
    m_envConfig.Clear();
    m_races.clear();
}

void CLuaRaceConfig::RegisterLua() { RegisterLua(RaceConfigMenusLua()); }

void CLuaRaceConfig::RegisterLua(QV::CLua* lua) {
    if (lua) SetGlobal(*lua, kGlobalName, this);
}

void CLuaRaceConfig::Load() { Load(RaceConfigMenusLua()); }

// ---- Look-ups --------------------------------------------------------------------------------------------

const RaceEntry* CLuaRaceConfig::FindRace(const std::string& environment, const std::string& level,
                                          const std::string& id) const {
    // Each step uses find, so an unknown environment or level is not added. Keys and id must match
    // exactly. Of two races with the same id the first stored is found, and the result points into
    // m_races, so it lasts only until that list changes.
    const auto env = m_races.find(environment);
    if (env == m_races.end()) return nullptr;
    const auto races = env->second.find(level);
    if (races == env->second.end()) return nullptr;
    for (const RaceEntry& race : races->second)
        if (race.id == id) return &race;
    return nullptr;
}

const std::string* CLuaRaceConfig::FindEntityName(std::uint32_t hash) const {
    const auto found = m_entityNames.find(hash);
    return found == m_entityNames.end() ? nullptr : &found->second;
}

// emplace keeps the entry already there: if two names share a hash, the first one entered stays
// the answer of FindEntityName.
void CLuaRaceConfig::EnterEntityName(const std::string& name) { m_entityNames.emplace(HashEntityName(name.c_str()), name); }

// A null name hashes like an empty one instead of being passed on.
std::uint32_t CLuaRaceConfig::HashEntityName(const char* name) { return qv_HashName(name ? name : ""); }

std::int32_t CLuaRaceConfig::PickNonRepeatRandom(std::int32_t count, std::int32_t previous) {
    // Only a count of 1 leaves one value; were it the previous pick, no draw could ever differ.
    if (count == 1) return 1;
    // Draws again while the pick repeats: with count 3 and previous 2, every 2 is thrown away
    // until 1 or 3 comes. A previous pick above count, left from a longer list, cannot be drawn,
    // so the first draw stands.
    std::int32_t pick = qv_RandomInt(1, count);
    while (pick == previous) pick = qv_RandomInt(1, count);
    return pick;
}

// ---- Lua methods ---------------------------------------------------------------------------------------------

int CLuaRaceConfig::LuaGetEnvironments(IStack& stack) {
    // Arguments are dropped first so that the stack holds just the names. They go back as separate
    // return values, not as a table, and the count tells Lua how many there are.
    stack.clear();
    int count = 0;
    for (const auto& [environment, levels] : m_races) {
        stack.push_qvString(environment);
        ++count;
    }
    return count;
}

int CLuaRaceConfig::LuaSetEnvironment(IStack& stack) {
    const std::string name = RaceConfigTakeText(stack);
    stack.clear();
    IGameApplication* application = IGameApplication::GetInstance();
    // The setup object takes the name when the application has one; otherwise the setting is
    // written directly. Either way the name's case is passed on unchanged.
    if (GameSetupData* setup = application ? application->GetGameSetup() : nullptr) {
        setup->SetEnvironment(name.c_str());
    } else {
        GameSetup_WriteText(SettingKeys::environment(), name.c_str());
    }
    return 0;
}

int CLuaRaceConfig::LuaGetLevels(IStack& stack) {
    const std::string environment = RaceConfigLower(RaceConfigTakeText(stack));
    stack.clear();
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    lua_newtable(L);
    const auto env = m_races.find(environment);
    // An unknown environment gives an empty table, not nil, so scripts can loop over the result
    // without a test.
    if (env == m_races.end()) return 1;
    int index = 1;
    for (const auto& [level, races] : env->second) {
        lua_pushlstring(L, level.data(), level.size());
        // lua_rawseti pops the name and leaves the table on top; counting starts at 1, as Lua's
        // lists do.
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int CLuaRaceConfig::LuaSetLevel(IStack& stack) {
    const std::string name = RaceConfigTakeText(stack);
    stack.clear();
    GameSetup_SetLevel(name.c_str());
    return 0;
}

int CLuaRaceConfig::LuaGetRaces(IStack& stack) {
    const std::string environment = RaceConfigLower(RaceConfigTakeText(stack));
    const std::string level = RaceConfigLower(RaceConfigTakeText(stack));
    stack.clear();
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    lua_newtable(L);
    // Look-ups that insert nothing: an unknown pair leaves the tree as it was.
    const auto env = m_races.find(environment);
    if (env == m_races.end()) return 1;
    const auto races = env->second.find(level);
    if (races == env->second.end()) return 1;
    int index = 1;
    // Nothing is filtered here: entries that LuaGetConfig skips are listed too.
    for (const RaceEntry& race : races->second) {
        lua_pushlstring(L, race.id.data(), race.id.size());
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int CLuaRaceConfig::LuaSetRace(IStack& stack) {
    const std::string id = RaceConfigTakeText(stack);
    stack.clear();
    GameSetup_SetRace(id.c_str());
    return 0;
}

const RaceEntry* CLuaRaceConfig::TakeRace(IStack& stack) const {
    // Three separate statements fix the order of the takes; as arguments of a single call they
    // could be evaluated in any order. The texts are used as given, without the lowering that
    // LuaGetRaces does.
    const std::string environment = RaceConfigTakeText(stack);
    const std::string level = RaceConfigTakeText(stack);
    const std::string id = RaceConfigTakeText(stack);
    // The callers push their result on an empty stack; the race found lies in m_races and is
    // unaffected.
    stack.clear();
    return FindRace(environment, level, id);
}

int CLuaRaceConfig::LuaGetRaceName(IStack& stack) {
    const RaceEntry* race = TakeRace(stack);
    if (race) {
        stack.push_widestr(race->name);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaRaceConfig::LuaGetNonRepeatRandomModeIndex(IStack& stack) {
    qvS32 count = 0;
    stack.get_qvS32(count);
    stack.clear();
    // The pick is remembered for the next call. Modes and races keep separate memories, so drawing
    // one does not bar a value for the other.
    m_lastModePick = PickNonRepeatRandom(count, m_lastModePick);
    stack.push_qvS32(m_lastModePick);
    return 1;
}

int CLuaRaceConfig::LuaGetNonRepeatRandomRaceIndex(IStack& stack) {
    qvS32 count = 0;
    stack.get_qvS32(count);
    stack.clear();
    m_lastRacePick = PickNonRepeatRandom(count, m_lastRacePick);
    stack.push_qvS32(m_lastRacePick);
    return 1;
}

int CLuaRaceConfig::LuaGetWriteup(IStack& stack) {
    const RaceEntry* race = TakeRace(stack);
    if (race) {
        stack.push_widestr(race->writeup);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaRaceConfig::LuaGetImage(IStack& stack) {
    const RaceEntry* race = TakeRace(stack);
    if (race) {
        // The image and the background list go out through push_qvString, while the name and the
        // write-up are wide text and need push_widestr.
        stack.push_qvString(race->image);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaRaceConfig::LuaGetBackgroundList(IStack& stack) {
    const RaceEntry* race = TakeRace(stack);
    if (race) {
        stack.push_qvString(race->backgroundList);
    } else {
        stack.return_nil();
    }
    return 1;
}

// Flattens the tree into one list, with a table per race that repeats its environment and level.
// Any arguments are ignored.
int CLuaRaceConfig::LuaGetConfig(IStack& stack) {
    stack.clear();
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    lua_newtable(L);
    int row = 1;
    for (const auto& [environment, levels] : m_races) {
        for (const auto& [level, races] : levels) {
            for (const RaceEntry& race : races) {
                // The empty choice and races the menus could not show are no choices.
                if (race.id == RaceEntry::kNoneId || race.name.empty() || race.writeup.empty()) continue;
                lua_newtable(L);
                RaceConfigSetString(L, "environment", environment);
                RaceConfigSetString(L, "level", level);
                RaceConfigSetString(L, "race", race.id);
                RaceConfigSetWide(L, "name", race.name);
                RaceConfigSetWide(L, "writeup", race.writeup);
                RaceConfigSetString(L, "image", race.image);
                RaceConfigSetString(L, "background_list", race.backgroundList);
                // The row number rises only for races kept, so the list has no gaps: if the first
                // of three races is skipped, the others become rows 1 and 2.
                lua_rawseti(L, -2, row++);
            }
        }
    }
    return 1;
}

int CLuaRaceConfig::LuaGetNameForEntityHash(IStack& stack) {
    qvS32 hash = 0;
    stack.get_qvS32(hash);
    stack.clear();
    // Scripts hold hashes as signed 32-bit numbers, so one above 2147483647 arrives negative; the
    // cast restores it, -2 becoming 4294967294.
    const std::string* name = FindEntityName(static_cast<std::uint32_t>(hash));
    // An unknown hash returns no value at all, where the race look-ups return nil.
    if (!name) return 0;
    stack.push_qvString(*name);
    return 1;
}

int CLuaRaceConfig::LuaGetTimeFromEpoch(IStack& stack) {
    stack.clear();
    // The low 32 bits of the 64-bit time, read as a signed value.
    const auto seconds = static_cast<std::uint64_t>(std::time(nullptr));
    // The cast to 32 unsigned bits drops the upper half; 2147483648 seconds then read as
    // -2147483648.
    stack.push_qvS32(static_cast<qvS32>(static_cast<std::uint32_t>(seconds)));
    return 1;
}

int CLuaRaceConfig::LuaGetHashForEntity(IStack& stack) {
    const std::string name = RaceConfigTakeText(stack);
    stack.clear();
    // Signed to match LuaGetNameForEntityHash, which turns the number back into the name if
    // EnterEntityName has stored it.
    stack.push_qvS32(static_cast<qvS32>(HashEntityName(name.c_str())));
    return 1;
}
