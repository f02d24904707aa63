// CVehicleDriver: the common base of the vehicle drivers (the human, trailer, remote and AI drivers). It
// is the drivers' class in scripts, holds the vehicle the driver was made for (each concrete driver keeps
// its own current vehicle, which changes when players swap vehicles) and answers whether the driver is in
// a named stunned state.
//
// The class exposes no Lua methods of its own; the binding releases the driver's Lua object when the
// driver goes.
//
// Threads: the game update.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"
#include "game/core/drivers/IVehicleDriver.h"

class CVehicleDriver : public QV::CLuaClass<CVehicleDriver>, public IVehicleDriver {
public:
    static constexpr const char* kLuaClassName = "CVehicleDriver";
    static const QV::LuaClassMethod<CVehicleDriver> kLuaMethods[];

    explicit CVehicleDriver(CVehicle* vehicle) : m_createdFor(vehicle) {}
    CVehicleDriver(const CVehicleDriver&) = delete;
    CVehicleDriver& operator=(const CVehicleDriver&) = delete;
    ~CVehicleDriver() override = default;

    // Whether the driver is in the stunned state of that name; none here.
    virtual bool IsStunned(const char* name) const;

    // The vehicle the driver was made for.
    CVehicle* GetVehicleCreatedFor() const { return m_createdFor; }

private:
    CVehicle* m_createdFor;
};
