// CPowerupGeneralDataManager: the owner of the game's CPowerupGeneralData and of its Lua side. The
// application makes it when it is constructed, registers it once during start-up (RegisterLua, on the
// game's Lua state) and deletes it when it goes; the powerup code and the HUD reach it through the
// application (IGameApplication::GetPowerupGeneralData).
//
// RegisterLua, under the state's lock:
//   1. the global "excluding_from" = {groups_only = 0, single_powerups_only = 1, both = 3};
//   2. the class "PowerupGeneralDataManagerLuaInterface" (no methods of its own) and its one object, the
//      manager's interface, in the global of that name;
//   3. the global function "powerup_general_data"(t): gives the module's table t the data's metatable
//      (a non-table raises "expected table");
//   4. the module "powerups.general_data", which hands its own table to that function.
//
// The global function is bound to the manager behind a guard: after the manager is gone a script's call
// raises "Invalid object reference passed to C++". The interface object leaves Lua with the manager.
//
// Threads: the Lua-facing operations under the game's Lua state lock; the rest on the main thread.
#pragma once

#include <memory>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "game/powerups/general/CPowerupGeneralData.h"

namespace QV {
class CLua;
}
class CPowerupGeneralDataManager;

// The manager as scripts see it.
class CPowerupGeneralDataManagerLuaInterface : public QV::CLuaClass<CPowerupGeneralDataManagerLuaInterface> {
public:
    static constexpr const char* kLuaClassName = "PowerupGeneralDataManagerLuaInterface";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CPowerupGeneralDataManagerLuaInterface> kLuaMethods[];

    explicit CPowerupGeneralDataManagerLuaInterface(CPowerupGeneralDataManager* owner) : manager(owner) {}

    CPowerupGeneralDataManager* manager;
};

class CPowerupGeneralDataManager {
public:
    static constexpr const char* kExclusionGlobal = "excluding_from";
    static constexpr const char* kDataFunction = "powerup_general_data";
    static constexpr const char* kModule = "powerups.general_data";

    CPowerupGeneralDataManager();
    CPowerupGeneralDataManager(const CPowerupGeneralDataManager&) = delete;
    CPowerupGeneralDataManager& operator=(const CPowerupGeneralDataManager&) = delete;
    ~CPowerupGeneralDataManager();

    // The four steps above on the state (nothing for null).
    void RegisterLua(QV::CLua* lua);

    CPowerupGeneralData& GetData() { return *m_data; }
    const CPowerupGeneralData& GetData() const { return *m_data; }
    CPowerupGeneralDataManagerLuaInterface& GetInterface() { return m_interface; }

    // The global function's body: the table at position 1 gets the data's metatable; nothing returned.
    int LuaSetData(QV::CLuaStack& stack);

private:
    CPowerupGeneralDataManagerLuaInterface m_interface;
    std::unique_ptr<CPowerupGeneralData> m_data;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The application's general data, or null (no application, or none made).
CPowerupGeneralData* Powerups_GetGeneralData();
