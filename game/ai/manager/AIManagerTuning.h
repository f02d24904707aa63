// The vehicle bits and times that the AI manager and its modules share. Internal to game/ai.
#pragma once

#include <cstdint>

#include "game/vehicles/car/VehicleFlags.h"

// The vehicle's control-disable bit (held at the start): the AI's throttle and behaviours pause.
inline constexpr std::uint16_t kAIControlsDisabledFlag = kVehicleFlag_ForceHandBrake;
// The state flag whose time the AI counts (the vehicle under water): 3 s of it ask for a recovery.
inline constexpr std::uint16_t kAIFlag6 = kVehicleFlag_UnderWater;
// A vehicle that has not moved for 5 s is stuck (it backs out; in an attack it backs off).
inline constexpr std::int32_t kAIStuckMs = 5000;
// A car that has not driven (moving along the race route's lap, a wheel on the ground) for 10 s is
// stranded: against a barrier, on its side, fallen off the road, driving the loop backwards, or only
// pushed about by its attackers. No attacker is sent after it, and an assigned attack on it ends: there is
// no race of its to spoil, and its attackers would wait at it, or follow it round the wrong way, instead
// of racing.
inline constexpr std::int32_t kAIStrandedMs = 10000;
// A car that keeps losing the road (off the level's edge, put back, off again) never stays 10 s without
// driving, yet spends most of its time so: it owes each step it does not drive and pays back half a step
// for each step it drives; owing more than 20 s it is stranded too. The debt stops at 30 s, so 20 s of
// driving clears it.
inline constexpr std::int32_t kAIStrandedDebtMs = 20000;
inline constexpr std::int32_t kAIStrandedDebtLimitMs = 30000;
// A car whose up axis is more than 60 degrees off the vertical (on its side, on its roof) is tipped over:
// it cannot drive away, whatever state its driver rests in.
inline constexpr float kAITippedUpY = 0.5f;
// Routes are planned again every 5 s (of a state, a sub-state or the clock).
inline constexpr std::int32_t kAIReplanMs = 5000;
// The chase and fox modules assign an attacker once this much of the race has passed.
inline constexpr std::int32_t kAIAssignAttackerAfterMs = 15001;
