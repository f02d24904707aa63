// CVehicleDriver: the common base of the vehicle drivers (the human, trailer, remote and AI drivers). It
// is the drivers' class in scripts, holds the vehicle the driver was made for (each concrete driver keeps
// its own current vehicle, which changes when players swap vehicles) and answers whether the driver is in
// a named stunned state.
//
// Scripts see a driver as "__LUA_VehicleDriver_interface": "GetControlLeft", "GetControlRight",
// "GetControlAccelerate", "GetControlBrake" and "GetControlHandbrake" read the driven vehicle's controls
// "LEFT", "RIGHT", "THROTTLE", "BRAKE" and "HAND_BRAKE" (0 without a vehicle). The binding releases the
// driver's Lua object when the driver goes.
//
// Threads: the game update.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"
#include "game/core/drivers/IVehicleDriver.h"

class CVehicleDriver : public QV::CLuaClass<CVehicleDriver>, public IVehicleDriver {
public:
    static constexpr const char* kLuaClassName = "__LUA_VehicleDriver_interface";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CVehicleDriver> kLuaMethods[];
    int GetControlLeft(IStack& stack);
    int GetControlRight(IStack& stack);
    int GetControlAccelerate(IStack& stack);
    int GetControlBrake(IStack& stack);
    int GetControlHandbrake(IStack& stack);

    explicit CVehicleDriver(CVehicle* vehicle) : m_createdFor(vehicle) {}
    CVehicleDriver(const CVehicleDriver&) = delete;
    CVehicleDriver& operator=(const CVehicleDriver&) = delete;
    ~CVehicleDriver() override = default;

    // Whether the driver is in the stunned state of that name; none here.
    virtual bool IsStunned(const char* name) const;

    // The vehicle the driver was made for.
    CVehicle* GetVehicleCreatedFor() const { return m_createdFor; }
    // Scripts see the driver as its own class.
    bool PushScriptObject(IStack& stack) override;

private:
    // Pushes the driven vehicle's reading of the powerup control row.
    int PushControl(IStack& stack, int row);

    CVehicle* m_createdFor;
};
