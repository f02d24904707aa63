// VehicleDefaultConfig: the game-wide vehicle defaults of the Lua module "vehicles.default_config": the
// effect names of vehicle explosions, of stolen cars' explosions and of the default world and object
// collision effects, the two default collision forces, and the decal and fire settings the vehicle decal
// reads from the same table.
//
// The module calls the global "simple_config" with its table; Load binds that global to this object,
// requires the module and reads the lists and forces. The table is kept (as a script data table, strict:
// a read of a field it lacks is logged) with the decal and fire fields it lacks made empty. A second call of
// "simple_config" replaces the table. A module that fails to load (also one that fails after handing its
// table over) is reported by the Lua layer and leaves no table, the lists empty and the forces 0.
//
// Ownership: the application makes one at start-up, installs it for the vehicles (Vehicles_SetDefaultConfig)
// and destroys it at shut-down; destruction unloads the module under the name it was required by (so that
// a later load reads it again) and takes "simple_config" away, which would otherwise call a freed object.
//
// Threads: the game-update thread, under the Lua state's lock for everything that touches Lua.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/core/network/ScriptTable.h"

class IStack;
namespace QV {
class CLua;
}

class VehicleDefaultConfig {
public:
    static constexpr const char* kModuleName = "vehicles.default_config";
    static constexpr const char* kGlobalName = "simple_config";

    VehicleDefaultConfig() = default;
    VehicleDefaultConfig(const VehicleDefaultConfig&) = delete;
    VehicleDefaultConfig& operator=(const VehicleDefaultConfig&) = delete;
    ~VehicleDefaultConfig();

    // Binds "simple_config", requires the module and reads the lists and forces. False when the module did
    // not load (the Lua layer has reported why) or there is no Lua state.
    bool Load(QV::CLua* lua);
    // Looks up every named effect so that the first explosion does not stall.
    void PreloadEffects();

    const std::vector<std::string>& GetExplosions() const { return m_explosions; }
    const std::vector<std::string>& GetStolenExplosions() const { return m_stolenExplosions; }
    const std::vector<std::string>& GetDefaultWorldCollisionEffects() const { return m_defaultWorldCollisionEffects; }
    const std::vector<std::string>& GetDefaultObjectCollisionEffects() const { return m_defaultObjectCollisionEffects; }
    float GetWorldCollisionForce() const { return m_worldCollisionForce; }
    float GetObjectCollisionForce() const { return m_objectCollisionForce; }
    // The module's table (null until "simple_config" has run).
    CLuaSimpleScript* GetTable() const { return m_table.get(); }

    // "simple_config"(table): the table is taken (its fields and later assignments), the decal and fire
    // fields made where missing, and the table made strict.
    int LuaSimpleConfig(IStack& stack);

private:
    void ReadFields();

    QV::CLua* m_lua = nullptr;
    std::unique_ptr<CLuaSimpleScript> m_table;
    std::vector<std::string> m_explosions;
    std::vector<std::string> m_defaultWorldCollisionEffects;
    std::vector<std::string> m_defaultObjectCollisionEffects;
    std::vector<std::string> m_stolenExplosions;
    float m_worldCollisionForce = 0.0f;
    float m_objectCollisionForce = 0.0f;
};

// A number field of a script table: a boolean reads 1 or 0, an integer or a number its value, anything
// else (a missing field too) 0.
float VehicleDefaultConfig_ReadForce(CLuaSimpleScript* table, const char* field);
// A random one of the effect names (one draw of the game's random stream); null for an empty list.
const std::string* VehicleDefaultConfig_RandomName(const std::vector<std::string>& names);
