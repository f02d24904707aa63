// The named rig controls a vehicle binds at construction, and the ones powerup scripts read back through
// the vehicle: driving state travels between the driver, the dynamics and the effects through them.
#pragma once

#include <array>
#include <cstdint>

// The controls every vehicle binds at construction, in binding order.
enum VehicleControl : int {
    kVehicleControl_Throttle,
    kVehicleControl_Left,
    kVehicleControl_Right,
    kVehicleControl_Brake,
    kVehicleControl_HandBrake,
    kVehicleControl_AnalogSteering,
    kVehicleControl_NumWheelsOnGround,
    kVehicleControl_Repair,
    kVehicleControl_JumpStart,
    kVehicleControl_WheelSpin,
    kVehicleControl_GameHorn,
    kVehicleControl_Activate,
    kVehicleControl_IsSplitHalf,
    kVehicleControl_Recover,
    kVehicleControl_RecoverAxisX,
    kVehicleControl_RecoverAxisZ,
    kVehicleControl_ExhaustDamage,
    kVehicleControl_EngineDamage,
    kVehicleControl_LightsPursuit,
    kVehicleControl_LightsDeactivated,
    kVehicleControl_ShadowsEnabled,
    kVehicleControl_SkidmarksEnabled,
    kVehicleControlCount
};

// The rig control table: name, whether the slot is an integer slot (added with its default) or a float
// slot (found or added holding 0).
struct VehicleControlRow {
    const char* name;
    bool integer;
    std::int32_t initial;
};
extern const std::array<VehicleControlRow, kVehicleControlCount> kVehicleControlTable;

// The driving controls that powerup scripts read through the vehicle's powerup-target methods: the method,
// the control, and whether it answers a flag (non-zero) rather than the control's float.
struct VehiclePowerupControlRow {
    const char* method;
    VehicleControl control;
    bool flag;
};
extern const std::array<VehiclePowerupControlRow, 6> kVehiclePowerupControlRows;
