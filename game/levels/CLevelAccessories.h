// CLevelAccessories: the accessory lists that the levels' powerups modules declare at start-up, one per
// module, and which level holds which numbered collectible.
//
// A powerups module declares itself with the option function "level_powerup_setup"; the function files a
// new, empty accessory list under the level being loaded (the current level name the race catalogue's
// loader sets) and gives the module table a metatable whose "accessories" field reads and replaces that
// list. An item is a collectible when its type is exactly "COLLECTIBLE_"; its number is the text of its
// name after "collectible_" (read as atoi reads it).
//
// Ownership: this object alone owns the lists. The module table's metatable and every list value handed to
// a script find their list again on every use through a process-wide table of live lists, so a module
// table collected by Lua only drops its side's pointer, and a script that kept a list after Clear meets an
// invalid reference instead of freed memory.
//
// Threads: the start-up step that loads the game, under the Lua state's lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaCollection.h"

namespace QV {
class CLua;
}

// One accessory of a powerups module's list.
// left out(game/powerups): a script callback held by name (LuaNamedRef: a name, a counted Lua reference and
// its state) for accessories and power-ups: no accessory or power-up record keeps a Lua function; the
// script holders that do (menus, parameter chunks) already count their references.
struct CAccessoryInstance {
    std::string name = "unnamed";
    std::string type;
};

namespace QV {

// Items are read from tables with the fields "type" and "name", pushed as new tables of the two fields, and
// written as the source of such a table.
template <>
struct LuaCollectionItem<CAccessoryInstance> {
    static void Push(CLuaStack& stack, CLuaCollection<CAccessoryInstance>& c, std::uint32_t at);
    static void Read(CLuaStack& stack, CAccessoryInstance& item);
    static void AppendText(std::string& out, const CAccessoryInstance& item);
};

}  // namespace QV

using LevelAccessoryList = QV::CLuaCollection<CAccessoryInstance>;

class CLevelAccessories {
public:
    static constexpr const char* kOptionName = "level_powerup_setup";
    static constexpr const char* kToStringText = "CLevelAccessories::lua_module_op__tostring";
    // An item of this type is a collectible; its name's text after the prefix's length is its number.
    static constexpr const char* kCollectibleType = "COLLECTIBLE_";
    static constexpr std::size_t kCollectibleNamePrefixLength = 12;  // "collectible_"

    struct Module {
        std::uint32_t id = 0;  // the key of the list in the table of live lists
        std::unique_ptr<LevelAccessoryList> list;
        std::string level;
    };

    CLevelAccessories() = default;
    ~CLevelAccessories();
    CLevelAccessories(const CLevelAccessories&) = delete;
    CLevelAccessories& operator=(const CLevelAccessories&) = delete;

    // Publishes "level_powerup_setup" (and the list's class) in the state, under its lock.
    void RegisterLua(QV::CLua* lua);
    // The level whose powerups module runs next; its modules are filed under it.
    void SetCurrentLevelName(const std::string& level) { m_currentLevel = level; }
    const std::string& GetCurrentLevelName() const { return m_currentLevel; }

    // Number -> level of every collectible in module order (a number already seen keeps its first level);
    // kept here and copied into out.
    void BuildCollectibleLevelMap(std::map<std::int32_t, std::string>& out);
    // Deletes every list, empties the module list, the collectible map and the current level name.
    void Clear();

    const std::vector<Module>& GetModules() const { return m_modules; }
    const std::map<std::int32_t, std::string>& GetCollectibleMap() const { return m_collectibles; }

    // The option function's body: files a list for the module table at position 1 and binds the table.
    int OnLevelPowerupSetup(IStack& stack);

private:
    std::vector<Module> m_modules;
    std::string m_currentLevel;
    std::map<std::int32_t, std::string> m_collectibles;
};
