// Velocity quantisation of the network state records: every machine continues from the same bits.
//
//   linear:  clamped to -350..350 m/s, stored as (v + 350) / 700 * 65534 + 0.5 (0 packs to 0x7FFF);
//   angular: clamped to -L..L with L = pi / (4 * step seconds) (a quarter turn per step; 19.63 rad/s at
//            40 ms), stored as (w + L) / (2L) * 65534 + 0.5.
//
// 0xFFFF is never produced by the packers: in angular x it marks a frozen body.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

inline constexpr float kQvNetLinearReach = 350.0f;
inline constexpr std::uint16_t kQvNetFrozenMark = 0xFFFF;
inline constexpr std::uint16_t kQvNetLinearZero = 0x7FFF;

// L for the mechanics step (seconds); a step of 0 or less gives the 40 ms value.
float qv_DynNetStates_AngularReach(float step_seconds);

std::uint16_t qv_DynNetStates_PackLinear(float v);
float qv_DynNetStates_UnpackLinear(std::uint16_t q);
std::uint16_t qv_DynNetStates_PackAngular(float w, float reach);
float qv_DynNetStates_UnpackAngular(std::uint16_t q, float reach);

void qv_DynNetStates_PackLinearV3(std::uint16_t out[3], const qvV3& v);
qvV3 qv_DynNetStates_UnpackLinearV3(const std::uint16_t q[3]);
void qv_DynNetStates_PackAngularV3(std::uint16_t out[3], const qvV3& w, float reach);
qvV3 qv_DynNetStates_UnpackAngularV3(const std::uint16_t q[3], float reach);
