// qv_DynVehicle_ParameterRanges: the range every value of a numbered vehicle parameter is kept in, by
// parameter number 0 to 113 (the set-up block's 113 slots and the vehicle's mass). The game's vehicle code
// clamps each new effective value with it, and the handling console shows it as help.
//
// The table is constant: nothing changes a range while the game runs.
#pragma once

struct qvDynParameterRange {
    float minimum;
    float maximum;
};

inline constexpr int kQvDynParameterRangeCount = 114;

// kQvDynParameterRangeCount entries.
extern const qvDynParameterRange* const qv_DynVehicle_ParameterRanges;

// For 0 to 113: raised to the minimum when below it, then lowered to the maximum when above it. Any other
// index gives the value back unchanged.
float qv_DynVehicle_ClampParameter(int index, float value);
