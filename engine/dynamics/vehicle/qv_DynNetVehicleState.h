// The 60-byte drivetrain state of a dynamics vehicle, carried with the body's recorded state (the first
// part of the recorded-vehicle sub-state). Little-endian; each 16-bit value is (v clamped, shifted to
// start at 0) / range * 65534 + 0.5; per-wheel arrays run from wheel 0 to 3.
//
//   0-1   engine angular speed (0..2000 rad/s)   30  bits 0-1 direction, 2-5 gear (signed), 6-7 front
//   2-3   drive speed (-600..600 rad/s)               differential lock (with simple tyres: power slide)
//   4-11  wheel spin speeds (-600..600 rad/s)    31  bits 0-1 rear lock, 2-3 middle lock (signed); 4-5 and
//   12-19 suspension lengths (0..2 m)                 6-7 the signs of the front and rear skid values
//   20-27 suspension tops (0..3 m), only the          (0 zero, 1 positive, 3 negative)
//         non-zero ones (others untouched)       32  bits 0-1 counter-steer (signed); 2-5 the low four
//   28-29 steering angle (-0.75..0.75 rad)            bits of the flags word
//   35    air-time steps                         33  bits 0-3 which tops are written; 4 clutch down;
//   36    bits 0-3 wheels on the ground               5-7 rest counter
//   40-43 engine brake timer (float)             48-55 slip-angle ratios of wheels 0 and 1 (floats)
//   44-47 engine-brake timer (float)             56-57 lean (-3..3); 58-59 wheel-speed factor (0..1)
//
// Bytes 34 and 37-39, bits 4-7 of byte 36 and the tops not written keep what the buffer held. Reading
// clears the vehicle's pre-step-done byte, so the next step runs its pre-step again.
#pragma once

#include <cstdint>

struct qvDynVehicle;

inline constexpr int kQvVehicleStateSize = 60;

void qv_DynNetStates_WriteVehicleState(const qvDynVehicle* vehicle, std::uint8_t state[kQvVehicleStateSize]);
void qv_DynNetStates_ReadVehicleState(qvDynVehicle* vehicle, const std::uint8_t state[kQvVehicleStateSize]);
