// CPowerupManagerInterface: the race's powerup manager as scripts see it (class "PowerupManager", the
// global "power_up_manager" of the game's and the menus' Lua states): the loaded type names and the
// removal of the race-wide powerups.
//
// The manager owns its interface and publishes it while it lives.
//
// Threads: the game update; Lua calls under the state's lock.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"

class CPowerupManager;
class IStack;

class CPowerupManagerInterface : public QV::CLuaClass<CPowerupManagerInterface> {
public:
    static constexpr const char* kLuaClassName = "PowerupManager";
    static constexpr const char* kGlobalName = "power_up_manager";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CPowerupManagerInterface> kLuaMethods[];

    explicit CPowerupManagerInterface(CPowerupManager* manager) : m_manager(manager) {}
    ~CPowerupManagerInterface() override;

    // Pushes every loaded type's name in table order; returns their number.
    int GetPowerupTypes(IStack& stack);
    // (optional bool, default false): expires the race-wide instances whose activatable-ness equals it.
    int RemoveAllPowerups(IStack& stack);

private:
    CPowerupManager* m_manager;
};
