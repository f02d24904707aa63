// The environment configuration: one CLuaEnvConfig per environment a level can be raced in, each holding
// the environment's display name as its environment module gives it, collected by CLuaEnvConfigManager
// while the race configuration loads those modules, and looked up by the menu scripts by name through the
// global "EnvironmentConfig". The race configuration (CLuaRaceConfig) owns the one manager of the game.
//
// An environment module declares itself with the module option "environment_config":
//
//     module("levels.town.environment", environment_config)
//     name = "Town"
//
// The option turns the module table's fields into the configuration of the manager's current name: the
// field "name" (any letter case) is the configuration's name as wide text, every other field reads nil and
// takes nothing. The loader sets the current name before it requires each module.
//
// Lua values: "EnvironmentConfig" and the configurations it hands out are the objects' cells (userdata),
// so that "#EnvironmentConfig" counts the configurations. The closures of the option and of the module
// tables hold the cells, not the objects: once the manager (or the configuration) is gone they take and
// give nothing instead of reaching freed memory.
//
// Threads: under the menus' Lua state lock (the loader and the scripts).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "engine/scripting/binding/qv_LuaClass.h"

class IStack;
namespace QV {
class ILuaStateProvider;
}  // namespace QV

class CLuaEnvConfig : public QV::CLuaClass<CLuaEnvConfig> {
public:
    static constexpr const char* kLuaClassName = "CLuaEnvConfig";
    static const QV::LuaClassMethod<CLuaEnvConfig> kLuaMethods[];

    // The display name the module assigns (empty at first).
    std::u16string name;
    // A second text that has no use yet: it stays empty and travels with the name when a configuration is
    // copied from a script value.
    std::string text;

    // Takes the script value at position 1 into target: a "CLuaEnvConfig" is copied (name and text); nil,
    // and a value of any other type, is taken and leaves the target as it was.
    static void ReadFrom(IStack& stack, CLuaEnvConfig& target);

    // Lua metamethods: "name" (any case) reads and writes the name as wide text; other keys read nil and
    // take nothing; tostring gives "placeholder".
    int LuaIndex(IStack& stack);
    int LuaNewIndex(IStack& stack);
    int LuaToString(IStack& stack);
};

class CLuaEnvConfigManager : public QV::CLuaClass<CLuaEnvConfigManager> {
public:
    static constexpr const char* kLuaClassName = "CLuaEnvConfigManager";
    static const QV::LuaClassMethod<CLuaEnvConfigManager> kLuaMethods[];
    // The global the menus look the configurations up through, and the module option.
    static constexpr const char* kGlobalName = "EnvironmentConfig";
    static constexpr const char* kOptionName = "environment_config";

    CLuaEnvConfigManager() = default;
    CLuaEnvConfigManager(const CLuaEnvConfigManager&) = delete;
    CLuaEnvConfigManager& operator=(const CLuaEnvConfigManager&) = delete;

    // The configuration of that name, made empty and stored when there is none.
    CLuaEnvConfig* FindOrCreate(const std::string& name);
    // The configuration of that name, or null (nothing is made).
    CLuaEnvConfig* Find(const std::string& name) const;
    std::size_t GetCount() const { return m_configs.size(); }
    // The name under which the next environment module registers.
    void SetCurrentName(const std::string& name) { m_currentName = name; }
    const std::string& GetCurrentName() const { return m_currentName; }
    // Forgets every configuration (their Lua values see null from then on) and the current name.
    void Clear();

    // Registers the classes "CLuaEnvConfigManager" and "CLuaEnvConfig" and sets "EnvironmentConfig" to the
    // manager (nil for null), under the host's lock.
    static void Publish(QV::ILuaStateProvider& host, CLuaEnvConfigManager* manager);
    // Sets the global "environment_config" to the module option bound to the manager, under the host's lock.
    static void RegisterOption(QV::ILuaStateProvider& host, CLuaEnvConfigManager* manager);

    // Lua metamethods: a name reads its configuration (nil when there is none, and nothing is made);
    // assignments are ignored; the length is the number of configurations; tostring gives
    // "EnvironmentConfig".
    int LuaIndex(IStack& stack);
    int LuaNewIndex(IStack& stack);
    int LuaLength(IStack& stack);
    int LuaToString(IStack& stack);

private:
    std::map<std::string, std::unique_ptr<CLuaEnvConfig>> m_configs;
    std::string m_currentName;
};

// What the race configuration's loader calls: "EnvironmentConfig" published (Publish), and the module
// option's body, environment_config(module table), for the manager in upvalue 1.
void EnvConfig_RegisterLua(QV::ILuaStateProvider& host, CLuaEnvConfigManager* manager);
int EnvConfig_OnEnvironmentConfig(lua_State* L);
