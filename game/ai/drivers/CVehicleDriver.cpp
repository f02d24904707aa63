/*
 * Script access to a driver's controls. The five getters in the method table differ only in the
 * row they pass to PushControl, which asks the concrete driver for its vehicle and pushes one
 * number. No reading is cached, so each call sees the vehicle's state at that moment.
 */
#include "game/ai/drivers/CVehicleDriver.h"

#include "engine/scripting/stack/qv_IStack.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

// The rows of the vehicle's powerup control table the driver's methods read, in its order.
enum : int { kQvRowLeft = 0, kQvRowRight = 1, kQvRowAccelerate = 2, kQvRowBrake = 3, kQvRowHandbrake = 4 };

}  // namespace

// The null pair ends the table, so new methods go above it.
const QV::LuaClassMethod<CVehicleDriver> CVehicleDriver::kLuaMethods[] = {
    {"GetControlLeft", &CVehicleDriver::GetControlLeft},
    {"GetControlRight", &CVehicleDriver::GetControlRight},
    {"GetControlAccelerate", &CVehicleDriver::GetControlAccelerate},
    {"GetControlBrake", &CVehicleDriver::GetControlBrake},
    {"GetControlHandbrake", &CVehicleDriver::GetControlHandbrake},
    {nullptr, nullptr},
};

bool CVehicleDriver::IsStunned(const char* /*name*/) const { return false; }

bool CVehicleDriver::PushScriptObject(IStack& stack) {
    PushOrNil(stack, this);
    return true;
}

int CVehicleDriver::PushControl(IStack& stack, int row) {
    // The virtual call gives the current vehicle; m_createdFor would be out of date after a swap.
    CVehicle* vehicle = GetVehicle();
    // The row is an unchecked index into kVehiclePowerupControlRows, so the enum above must keep
    // that table's order.
    stack.push_qvScalar(vehicle ? vehicle->ReadPowerupControl(kVehiclePowerupControlRows[static_cast<std::size_t>(row)]) : 0.0f);
    return 1;
}

int CVehicleDriver::GetControlLeft(IStack& stack) { return PushControl(stack, kQvRowLeft); }
int CVehicleDriver::GetControlRight(IStack& stack) { return PushControl(stack, kQvRowRight); }
int CVehicleDriver::GetControlAccelerate(IStack& stack) { return PushControl(stack, kQvRowAccelerate); }
int CVehicleDriver::GetControlBrake(IStack& stack) { return PushControl(stack, kQvRowBrake); }
int CVehicleDriver::GetControlHandbrake(IStack& stack) { return PushControl(stack, kQvRowHandbrake); }
