// CLuaCarLotCarWheel: one wheel set (rims) of a car-lot car: its display and ticker texts, a copy of the
// vehicle set-up's record (name, display key, wheel folders, garage set) and the table that the set's
// set-up scripts hand to "wheel_setup".
//
// Making a set binds the Lua global "wheel_setup" to it and requires, with the engine log off, the module
// "vehicles.wheels.<folder>.setup" of each of its folders (a module already loaded does not run again).
// The global keeps pointing at the last set made; the binding holds a handle that the set's destructor
// clears, so a call after that raises a script error and touches nothing.
//
// Ownership: made and deleted by its car; it owns its set-up table. Deleting it unloads the last module
// it required, so that the next require runs it again. Threads: main thread, under the host's Lua lock
// for everything that touches Lua.
#pragma once

#include "engine/scripting/state/qv_LuaWrapRecord.h"

#include <cstdint>
#include <memory>
#include <string>

#include "game/core/network/ScriptTable.h"
#include "game/vehicles/vehicle/setup/VehicleSetupLists.h"

class CLuaCarLotCar;
class IStack;
namespace QV {
class CLua;
}

class CLuaCarLotCarWheel {
public:
    static constexpr const char* kSetupGlobal = "wheel_setup";

    // An empty set without a car (what a script's constructor makes).
    CLuaCarLotCarWheel() = default;
    // The set of the car made from its record; host is the scripting host its modules run in (none:
    // no module runs and the set has no table).
    CLuaCarLotCarWheel(CLuaCarLotCar* car, const VehicleWheelSet& record, QV::CLua* host);
    CLuaCarLotCarWheel(const CLuaCarLotCarWheel&) = delete;
    CLuaCarLotCarWheel& operator=(const CLuaCarLotCarWheel&) = delete;
    ~CLuaCarLotCarWheel();

    const std::u16string& GetDisplayName() const { return m_displayName; }
    const std::u16string& GetTickerText() const { return m_tickerText; }
    CLuaCarLotCar* GetCar() const { return m_car; }
    const VehicleWheelSet& GetRecord() const { return m_record; }
    const std::string& GetName() const { return m_record.name; }
    CLuaSimpleScript* GetSetupTable() const { return m_setupTable.get(); }
    const std::string& GetModuleName() const { return m_moduleName; }
    // "product_id" of the set-up table's tree: a boolean 0 or 1, an integer its value, a double its
    // integer part, anything else (and no table) 0.
    std::uint32_t GetProductId() const;

    // "wheel_setup"(table): the table becomes this set's set-up table (replacing an earlier one).
    int LuaWheelSetup(IStack& stack);
    // The states whose scripts hold this object; they stop reaching it when it goes.
    QV::LuaWrapRecord& LuaWraps() { return m_luaWraps; }

private:
    void RunSetupModules();

    std::u16string m_displayName;
    std::u16string m_tickerText;
    CLuaCarLotCar* m_car = nullptr;
    VehicleWheelSet m_record;
    std::unique_ptr<CLuaSimpleScript> m_setupTable;
    std::string m_moduleName;
    QV::CLua* m_host = nullptr;
    // What the "wheel_setup" binding reaches this set through; cleared by the destructor.
    std::shared_ptr<CLuaCarLotCarWheel*> m_handle;
    QV::LuaWrapRecord m_luaWraps;
};
