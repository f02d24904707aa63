// The "GameSetup" methods the front-end menu scripts call: the car and its list, the game types, the
// developer race options, mods, the tutorial's progress, and leaving the front end.
#include "game/frontend/CGameSetupInterface.h"

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/services/qv_ServicesProvider.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/core/CConfig.h"
#include "game/core/IGameApplication.h"
#include "game/core/content/CContent.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/frontend/CGameStateGameSetup.h"
#include "game/frontend/CLuaOpponent.h"
#include "game/frontend/carlot/CLuaCarLotCar.h"
#include "game/frontend/carlot/CLuaCarLotCarSkinned.h"
#include "game/frontend/carlot/CarLotScript.h"
#include "game/network/CNetworkGame.h"
#include "game/vehicles/vehicle/setup/VehicleSetupLists.h"

#include <string>
#include <vector>

// Connects the menu scripts to the game set-up. Scripts call by the names in this table, and a
// method takes its arguments from the script stack, pushes its results and returns how many it
// pushed. State lives outside the interface: in the application's GameSetupData, looked up again
// on each call, in the object behind m_owner, in the settings store and in the profile of local
// player 0. Several calls do nothing or give an empty answer while the application is absent,
// whereas a bad car index or a failed tutorial module raises a script error. The null pair ends
// the table.
const QV::LuaClassMethod<CGameSetupInterface> CGameSetupInterface::kLuaMethods[] = {
    {"set_car", &CGameSetupInterface::set_car},
    {"end_setup", &CGameSetupInterface::end_setup},
    {"set_max_ai_triad", &CGameSetupInterface::set_max_ai_triad},
    {"get_num_cars", &CGameSetupInterface::get_num_cars},
    {"get_car_path", &CGameSetupInterface::get_car_path},
    {"get_car_model_path", &CGameSetupInterface::get_car_model_path},
    {"get_car_name", &CGameSetupInterface::get_car_name},
    {"get_cars", &CGameSetupInterface::get_cars},
    {"get_paint_jobs", &CGameSetupInterface::get_paint_jobs},
    {"get_graphical_drivers", &CGameSetupInterface::get_graphical_drivers},
    {"get_game_type", &CGameSetupInterface::get_game_type},
    {"get_next_game_type", &CGameSetupInterface::get_next_game_type},
    {"get_current_car_path", &CGameSetupInterface::get_current_car_path},
    {"get_current_car_name", &CGameSetupInterface::get_current_car_name},
    {"mp_car_select_enabled", &CGameSetupInterface::mp_car_select_enabled},
    {"get_num_cosmetic_items", &CGameSetupInterface::get_num_cosmetic_items},
    {"get_num_upgrades", &CGameSetupInterface::get_num_upgrades},
    {"get_reverse_camera_mode", &CGameSetupInterface::get_reverse_camera_mode},
    {"get_mod_list", &CGameSetupInterface::get_mod_list},
    {"toggle_mod_enabled", &CGameSetupInterface::toggle_mod_enabled},
    {"mp_peds_enabled", &CGameSetupInterface::mp_peds_enabled},
    {"get_player_name", &CGameSetupInterface::get_player_name},
    {"set_opponents", &CGameSetupInterface::set_opponents},
    {"populate_opponents", &CGameSetupInterface::populate_opponents},
    {"store_dev_options", &CGameSetupInterface::store_dev_options},
    {"restore_dev_options", &CGameSetupInterface::restore_dev_options},
    {"set_network_enabled", &CGameSetupInterface::set_network_enabled},
    {"set_stealworthy_cars", &CGameSetupInterface::set_stealworthy_cars},
    {"interactive_tutorial_done", &CGameSetupInterface::interactive_tutorial_done},
    {"cheat_tutorial", &CGameSetupInterface::cheat_tutorial},
    {"is_modified", &CGameSetupInterface::is_modified},
    {"preload_files_over_size", &CGameSetupInterface::preload_files_over_size},
    {nullptr, nullptr},
};

namespace {

// The profile section holding the developer race options, and the tutorial's module.
constexpr const char* kQvDeveloperSection = "developer";
constexpr const char* kQvTutorialModule = "interactive_tutorial";
constexpr const char* kQvTutorialData = "get_initialising_data";
// These two names are looked up directly in the player's options tree, not in the developer
// section.
constexpr const char* kQvNextSequenceLesson = "next_sequence_lesson";
constexpr const char* kQvConcurrencyLessonsLearnt = "concurrency_lessons_learnt";
// The command-line option that lets pedestrians into multiplayer races.
constexpr const char* kQvMultiplayerPedsOption = "MULTIPLAYER_PEDS";

// One developer race option: its setting, its name in the profile's developer section, its kind and
// the value the section stands for while it does not hold it.
enum class DevKind { kText, kInt, kBool };
// One row drives both store_dev_options and restore_dev_options. defaultText is read for kText
// rows and defaultValue for the other two kinds, where a nonzero value means true for kBool.
struct DevOption {
    // A pointer to the accessor and not the key itself, so building this table calls no accessor.
    // The key is fetched when a row is used.
    const SettingKey& (*key)();
    const char* profileName;
    DevKind kind;
    const char* defaultText;
    std::int32_t defaultValue;
};
// The profile names need not match the setting names: number_ai_cars is kept as "num_ai". Renaming
// one here makes values already stored under the old name count as absent, so the default is used.
const DevOption kQvDevOptions[] = {
    {&SettingKeys::environment, "environment", DevKind::kText, "Rustport_city", 0},
    {&SettingKeys::level, "level", DevKind::kText, "outskirts", 0},
    {&SettingKeys::race, "race", DevKind::kText, "race01", 0},
    {&SettingKeys::number_player_cars, "num_players", DevKind::kInt, nullptr, 1},
    {&SettingKeys::number_ai_cars, "num_ai", DevKind::kInt, nullptr, 5},
    {&SettingKeys::peds, "peds_enabled", DevKind::kBool, nullptr, 1},
    {&SettingKeys::cops, "cops_enabled", DevKind::kBool, nullptr, 1},
    {&SettingKeys::game_type, "game_type", DevKind::kText, "dev_race_multiplayer", 0},
};

IGameApplication* ScriptApplication() { return IGameApplication::GetInstance(); }

// Returns null while there is no application or no set-up, and each caller has to handle that.
GameSetupData* ScriptSetupData() {
    IGameApplication* application = ScriptApplication();
    return application ? application->GetGameSetup() : nullptr;
}

// The options tree of local player 0's profile, or null while there is none.
QV::CDataObject* ScriptLocalProfile() {
    LocalProfileTrees trees;
    IGameApplication* application = ScriptApplication();
    // The tree pointer is read only after the lookup has succeeded. Callers test the result for
    // null in either case.
    if (!application || !application->GetLocalProfile(0, &trees)) return nullptr;
    return trees.options;
}

// The car at a script's (one-based) index; raises a script error outside the list.
const GameSetupCarEntry& CarAt(IStack& stack) {
    qvS32 index = 0;
    stack.get_qvS32(index);
    GameSetupData* setup = ScriptSetupData();
    // A missing set-up counts as an empty list. Every index then fails the range test below, so
    // setup is not dereferenced when it is null.
    const std::int32_t count = setup ? static_cast<std::int32_t>(setup->carList.size()) : 0;
    // The return below depends on error() not coming back, since it raises the script error.
    if (index < 1 || index > count) stack.error("index %d out of range (1..%d)", index, count);
    return setup->carList[static_cast<std::size_t>(index - 1)];
}

// Requires the tutorial's module and calls its data function; leaves the returned table on the top of
// the stack (the caller pops it). A failure is raised as the call's script error.
void PushTutorialData(IStack& stack) {
    // The cast is unchecked, so the stack passed in must really be a CLuaStack.
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    lua_getglobal(L, "require");
    lua_pushstring(L, kQvTutorialModule);
    // The protected call takes the function and its argument off the stack and leaves exactly one
    // value, either the module or the error.
    if (lua_pcall(L, 1, 1, 0) != 0) {
        // The text is copied before the pop because Lua guarantees the pointer only while the
        // value is on the stack. lua_tostring gives null for an error value that is neither a
        // string nor a number, and the message is then empty.
        const std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        stack.error("%s", text.c_str());
    }
    // In Lua, require gives true for a module that returns nothing, so a successful call does not
    // yet prove that there is a table to index.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        stack.error("module %s did not load", kQvTutorialModule);
    }
    lua_getfield(L, -1, kQvTutorialData);
    // Drops the module table from beneath the function. After the next call its result is the one
    // value this helper has added to the stack.
    lua_remove(L, -2);
    if (lua_pcall(L, 0, 1, 0) != 0) {
        const std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        stack.error("%s", text.c_str());
    }
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        stack.error("%s.%s gave no table", kQvTutorialModule, kQvTutorialData);
    }
}

// Leaves the stack as it found it. A field that is missing or not numeric reads as 0, and a
// fraction is cut off, so 3.7 gives 3.
std::int32_t IntegerField(lua_State* L, int table, const char* name) {
    lua_getfield(L, table, name);
    const std::int32_t value = static_cast<std::int32_t>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

}  // namespace

// kMethodCount does not include the closing null pair, hence the added one. Adding a method to the
// table without raising the count stops the build.
static_assert(sizeof(CGameSetupInterface::kLuaMethods) / sizeof(CGameSetupInterface::kLuaMethods[0]) ==
              CGameSetupInterface::kMethodCount + 1);

// Stores the path as given, without looking for it in the car list. The call has no effect while
// there is no set-up.
int CGameSetupInterface::set_car(IStack& stack) {
    std::string path;
    stack.get_textAsString(path);
    if (GameSetupData* setup = ScriptSetupData()) setup->currentCarPath = path;
    return 0;
}

// Only records a request with the owner. Called without an argument it asks to go on to the race,
// and an explicit false asks for a restart.
int CGameSetupInterface::end_setup(IStack& stack) {
    bool go = true;
    if (stack.size() > 0) stack.get_qvBool(go);
    m_owner->SetAdvanceRequest(go ? CGameStateGameSetup::kAdvanceToRace : CGameStateGameSetup::kAdvanceRestart);
    return 0;
}

int CGameSetupInterface::set_max_ai_triad(IStack& stack) {
    qvS32 levels[3] = {1, 1, 1};
    // All three levels are taken or none. A call with just 4 and 5 reads neither and stores 1, 1,
    // 1.
    if (stack.size() > 2) {
        for (qvS32& level : levels) stack.get_qvS32(level);
    }
    if (GameSetupData* setup = ScriptSetupData()) {
        for (int i = 0; i < 3; ++i) setup->maxAiTriad[i] = levels[i];
    }
    return 0;
}

int CGameSetupInterface::get_num_cars(IStack& stack) {
    GameSetupData* setup = ScriptSetupData();
    // The count is narrowed to eight bits, as it is in get_cars, so the two calls report the same
    // number. Change both together.
    stack.push_qvU8(static_cast<qvU8>(setup ? setup->carList.size() : 0));
    return 1;
}

// This and the two calls after it share CarAt, which takes the index from the stack and raises the
// script error for a bad one, so nothing is pushed in that case.
int CGameSetupInterface::get_car_path(IStack& stack) {
    stack.push_qvString(CarAt(stack).path);
    return 1;
}

int CGameSetupInterface::get_car_model_path(IStack& stack) {
    stack.push_qvString(CarAt(stack).modelPath);
    return 1;
}

int CGameSetupInterface::get_car_name(IStack& stack) {
    stack.push_qvString(CarAt(stack).name);
    return 1;
}

// Gives the names as separate results and not as a table, so a script has to collect them itself.
// Without a set-up there are no results.
int CGameSetupInterface::get_cars(IStack& stack) {
    GameSetupData* setup = ScriptSetupData();
    const int count = setup ? static_cast<qvU8>(setup->carList.size()) : 0;
    for (int i = 0; i < count; ++i) stack.push_qvString(setup->carList[static_cast<std::size_t>(i)].name);
    return count;
}

// Reads the skin list of the named car again on each call and keeps nothing. One result is
// returned per paint job, and none when the list is empty.
int CGameSetupInterface::get_paint_jobs(IStack& stack) {
    const char* car = nullptr;
    stack.get_qvText(car);
    std::vector<VehiclePaintJobEntry> jobs;
    Vehicle_ReadSkinList(car, &jobs);
    for (const VehiclePaintJobEntry& job : jobs) stack.push_qvString(job.name);
    return static_cast<int>(jobs.size());
}

int CGameSetupInterface::get_graphical_drivers(IStack& stack) {
    stack.push_qvText(kDriverBody);
    stack.push_qvText(kDriverBodyRival);
    return 2;
}

int CGameSetupInterface::get_game_type(IStack& stack) {
    qvU32 index = 0;
    stack.get_qvU32(index);
    const std::vector<GameRulesEntry>& rules = m_owner->GetGameRules();
    // Script indices start at 1, so index 1 is rules[0]. An index outside the list gives no
    // result, where the car lookups would raise an error.
    if (index == 0 || index > rules.size()) return 0;
    stack.push_qvString(rules[index - 1].name);
    return 1;
}

// Steps through the game types in list order and starts again after the last one.
int CGameSetupInterface::get_next_game_type(IStack& stack) {
    const char* name = nullptr;
    stack.get_qvText(name);
    const std::vector<GameRulesEntry>& rules = m_owner->GetGameRules();
    // No list, no answer: there is no first entry to wrap round to.
    if (rules.empty()) return 0;
    // The start value doubles as the answer for a name that is null or not in the list: the script
    // then gets the first type.
    std::size_t next = 0;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (name && rules[i].name == name) {
            // With three types, a match at i = 2 would lead to 3, which is past the end, so next
            // becomes 0.
            next = i + 1 < rules.size() ? i + 1 : 0;
            break;
        }
    }
    stack.push_qvString(rules[next].name);
    return 1;
}

int CGameSetupInterface::get_current_car_path(IStack& stack) {
    GameSetupData* setup = ScriptSetupData();
    stack.push_qvString(setup ? setup->currentCarPath : std::string());
    return 1;
}

int CGameSetupInterface::get_current_car_name(IStack& stack) {
    GameSetupData* setup = ScriptSetupData();
    const std::string path = setup ? setup->currentCarPath : std::string();
    // Cuts at the first backslash and not the last: "a\b\c" gives "b\c". A path without a
    // backslash is returned whole.
    const std::size_t slash = path.find('\\');
    stack.push_qvString(slash == std::string::npos ? path : path.substr(slash + 1));
    return 1;
}

int CGameSetupInterface::mp_car_select_enabled(IStack& stack) {
    stack.push_qvBool(true);
    return 1;
}

int CGameSetupInterface::get_num_cosmetic_items(IStack& stack) {
    stack.push_qvS32(kCosmeticItems);
    return 1;
}

int CGameSetupInterface::get_num_upgrades(IStack& stack) {
    stack.push_qvS32(kUpgrades);
    return 1;
}

// Returns one result per camera mode in the owner's order, so the number of results follows the
// list.
int CGameSetupInterface::get_reverse_camera_mode(IStack& stack) {
    QV_ASSERT_MSG(m_owner, "the script interface reads the set-up that made it");
    const std::vector<std::string>& modes = m_owner->GetCameraModes();
    for (const std::string& mode : modes) stack.push_qvString(mode);
    return static_cast<int>(modes.size());
}

int CGameSetupInterface::get_mod_list(IStack& stack) {
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    lua_newtable(L);
    IGameApplication* application = ScriptApplication();
    CContent* content = application ? application->GetContent() : nullptr;
    // The new table is already on the stack, so without content the script receives an empty
    // table, which it can walk like any other, and not nil.
    if (!content) return 1;
    int index = 0;
    for (const ModInfo* mod : content->GetMods()) {
        lua_newtable(L);
        lua_pushstring(L, mod->title.c_str());
        lua_setfield(L, -2, "title");
        lua_pushstring(L, mod->id.c_str());
        lua_setfield(L, -2, "id");
        lua_pushboolean(L, mod->enabled);
        lua_setfield(L, -2, "enabled");
        // Stores the finished entry in the list and takes it off the stack, which leaves the list
        // on top for the next round. The index is raised first, so the entries run from 1 without
        // gaps, as Lua's length operator expects.
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

int CGameSetupInterface::toggle_mod_enabled(IStack& stack) {
    // Any other number of arguments is ignored without an error.
    if (stack.size() != 1) return 0;
    std::string id;
    stack.get_textAsString(id);
    IGameApplication* application = ScriptApplication();
    if (CContent* content = application ? application->GetContent() : nullptr) content->ToggleMod(id);
    return 0;
}

int CGameSetupInterface::mp_peds_enabled(IStack& stack) {
    IGameApplication* application = ScriptApplication();
    const CConfig* config = application ? application->GetConfig() : nullptr;
    // Without an application or a configuration the answer is false.
    stack.push_qvBool(config && config->FindOption(kQvMultiplayerPedsOption));
    return 1;
}

int CGameSetupInterface::get_player_name(IStack& stack) {
    // Stays empty when no services provider exists, and the script then gets an empty string.
    std::u16string name;
    if (QV::PlatformDependentServices::ServicesProvider* services =
            QV::PlatformDependentServices::ServicesProvider::GetInstance())
        services->GetLocalUserName(name);
    stack.push_widestr(name);
    return 1;
}

int CGameSetupInterface::set_opponents(IStack& stack) {
    // The table's skinned cars become the opponents: each skin's car and the skin as its paint job.
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    // The two lists run in parallel: paintJobs[i] belongs to cars[i]. Anything that skips a skin
    // must leave both lists untouched, as the check for a missing car does.
    std::vector<std::string> cars, paintJobs;
    if (stack.size() > 0) {
        for (const CLuaCarLotCarSkinned* skin : CarLot_ReadSkins(L, 1)) {
            if (!skin->GetCar()) continue;  // a script-made skin belongs to no car
            cars.push_back(skin->GetCar()->GetName());
            paintJobs.push_back(skin->GetName());
        }
        // The table was read straight from the Lua state, so it is taken off the stack by hand.
        lua_remove(L, 1);
    }
    // Reached without an argument as well, and the set-up then receives two empty lists.
    if (GameSetupData* setup = ScriptSetupData()) setup->SetOpponents(&cars, &paintJobs);
    return 0;
}

int CGameSetupInterface::populate_opponents(IStack& stack) {
    QV_ASSERT_MSG(m_owner, "the script interface fills the set-up that made it");
    // Must come first, because the loop below reads the list that this call fills.
    m_owner->PopulateOpponents();
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    int count = 0;
    for (const auto& opponent : m_owner->GetOpponents()) {
        if (opponent) {
            CLuaOpponent::Push(L, opponent.get());
        } else {
            // An empty place is pushed as nil so that the others keep their positions: a list of
            // A, empty, B gives A, nil, B and a count of 3.
            lua_pushnil(L);
        }
        ++count;
    }
    return count;
}

// Copies the developer options from the settings store into the profile tree. Nothing here writes
// the profile to disk. Without a profile or a section the call does nothing.
int CGameSetupInterface::store_dev_options(IStack&) {
    QV::CDataObject* profile = ScriptLocalProfile();
    if (!profile) return 0;
    QV::CDataObject* section = PlayerProfile_GetSection(*profile, kQvDeveloperSection, true);
    if (!section) return 0;
    // The kind selects the matching typed read and write. A new kind needs a case here and in
    // restore_dev_options, or its rows are passed over.
    for (const DevOption& option : kQvDevOptions) {
        switch (option.kind) {
            case DevKind::kText:
                ProfileSetting_SetText(*section, option.profileName, GameSetup_ReadText(option.key()).c_str());
                break;
            case DevKind::kInt:
                ProfileSetting_SetInt(*section, option.profileName, GameSetup_ReadS32(option.key()));
                break;
            case DevKind::kBool:
                ProfileSetting_SetBool(*section, option.profileName, GameSetup_ReadBool(option.key()));
                break;
        }
    }
    return 0;
}

// The reverse of store_dev_options, working from the same rows. With no profile it returns early
// and writes nothing, so the built-in defaults apply only once a section is available.
int CGameSetupInterface::restore_dev_options(IStack&) {
    QV::CDataObject* profile = ScriptLocalProfile();
    if (!profile) return 0;
    QV::CDataObject* section = PlayerProfile_GetSection(*profile, kQvDeveloperSection, true);
    if (!section) return 0;
    for (const DevOption& option : kQvDevOptions) {
        // Tests for presence and not for a nonzero value, so a stored 0 is respected: "num_ai"
        // stored as 0 restores 0, while an absent one gives the default 5.
        const bool stored = section->FindChild(option.profileName) != nullptr;
        switch (option.kind) {
            case DevKind::kText:
                // If the text comes back as a temporary string, it lasts until the end of this
                // statement, so the pointer holds for the write.
                GameSetup_WriteText(option.key(), stored ? ProfileSetting_GetText(*section, option.profileName).c_str()
                                                         : option.defaultText);
                break;
            case DevKind::kInt:
                GameSetup_WriteS32(option.key(),
                                   stored ? ProfileSetting_GetInt(*section, option.profileName) : option.defaultValue);
                break;
            case DevKind::kBool:
                GameSetup_WriteBool(option.key(), stored ? ProfileSetting_GetBool(*section, option.profileName)
                                                         : option.defaultValue != 0);
                break;
        }
    }
    return 0;
}

int CGameSetupInterface::set_network_enabled(IStack& stack) {
    if (stack.size() != 1) return 0;
    bool on = false;
    stack.get_qvBool(on);
    // The request is dropped when there is no network game object, and it is not kept for later.
    if (CNetworkGame* network = CNetworkGame::Get()) network->SetPlatformNetworking(on);
    return 0;
}

int CGameSetupInterface::set_stealworthy_cars(IStack& stack) {
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    if (stack.size() < 1 || !lua_istable(L, 1)) return 0;
    std::vector<std::string> names;
    // A nil key starts the walk. lua_next swaps the key for the next pair and pushes nothing once
    // the table is finished, so the stack is level again after the loop.
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        // Checks the actual type, because lua_isstring would also accept numbers. Other values are
        // skipped. lua_next promises no order, so the names may arrive in any order.
        if (lua_type(L, -1) == LUA_TSTRING) names.emplace_back(lua_tostring(L, -1));
        // Removes the value and keeps the key, which the next lua_next call needs.
        lua_pop(L, 1);
    }
    lua_remove(L, 1);
    if (GameSetupData* setup = ScriptSetupData()) setup->SetStealworthyCars(names);
    return 0;
}

int CGameSetupInterface::interactive_tutorial_done(IStack& stack) {
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    PushTutorialData(stack);
    // PushTutorialData leaves its table on top, so lua_gettop is that table's index.
    const std::int32_t lessons = IntegerField(L, lua_gettop(L), "number_of_sequence_lessons");
    lua_pop(L, 1);
    QV::CDataObject* profile = ScriptLocalProfile();
    const std::int32_t next = profile ? ProfileSetting_GetInt(*profile, kQvNextSequenceLesson) : 0;
    // With 5 lessons, a next lesson of 4 means not done and 5 means done. A negative value counts
    // as done too. Without a profile next is 0, which is done only when the lesson count is not
    // above 0.
    stack.push_qvBool(next >= lessons || next < 0);
    return 1;
}

// Marks the whole tutorial as completed in the profile tree of local player 0. The module is
// loaded first, so a failure there raises the script error before anything in the profile is
// changed.
int CGameSetupInterface::cheat_tutorial(IStack& stack) {
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    PushTutorialData(stack);
    const std::int32_t sequence = IntegerField(L, lua_gettop(L), "number_of_sequence_lessons");
    lua_getfield(L, -1, "number_of_concurrency_lessons");
    const std::uint32_t concurrency = static_cast<std::uint32_t>(lua_tonumber(L, -1));
    // Two values are on the stack here, the number just read and the tutorial table beneath it.
    lua_pop(L, 2);
    QV::CDataObject* profile = ScriptLocalProfile();
    if (!profile) return 0;
    // Setting the next lesson to the lesson count is what makes interactive_tutorial_done answer
    // true, as its test is next >= lessons.
    ProfileSetting_SetInt(*profile, kQvNextSequenceLesson, sequence);
    QV::CDataObject* learnt = profile->FindOrCreateChild(kQvConcurrencyLessonsLearnt);
    // Runs on across the lessons and is not reset, so elements already in the list are kept and
    // the new ones go into free places. With places 1 and 2 taken and three lessons, the numbers
    // 1, 2 and 3 go into places 3, 4 and 5.
    std::uint32_t next = 1;
    for (std::uint32_t lesson = 1; learnt && lesson <= concurrency; ++lesson) {
        while (learnt->GetChildByIndex(next)) ++next;
        QV::CDataObject* element = learnt->GetOrCreateChildByIndex(next);
        if (!element) break;  // beyond the largest element a tree holds
        element->SetInt(static_cast<int>(lesson));
    }
    return 0;
}

int CGameSetupInterface::is_modified(IStack& stack) {
    IGameApplication* application = ScriptApplication();
    const CContent* content = application ? application->GetContent() : nullptr;
    // Without an application or content the answer is false.
    stack.push_qvBool(content && content->IsModified());
    return 1;
}

int CGameSetupInterface::preload_files_over_size(IStack& stack) {
    std::string folder;
    std::string pattern;
    std::string exclude;
    qvU32 minimumSize = 0;
    qvU32 budget = 0;
    // The getters take the arguments in call order, so a script must pass folder, pattern,
    // exclusion, minimum size and budget in exactly this sequence.
    stack.get_textAsString(folder).get_textAsString(pattern).get_textAsString(exclude);
    stack.get_qvU32(minimumSize).get_qvU32(budget);
    PreloadFilesOverSize(folder.c_str(), pattern.c_str(), exclude.c_str(), minimumSize, budget);
    return 0;
}
