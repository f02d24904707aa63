// The ped manager's conditions (powerup effects on every ped: frozen, glued, blind, ...), by table index,
// as the brain and the animation manager test them.
#pragma once

inline constexpr int kPedConditionFrozen = 0;
inline constexpr int kPedConditionGlued = 1;
inline constexpr int kPedConditionBlind = 2;
inline constexpr int kPedConditionDiazepam = 3;
inline constexpr int kPedConditionDancing = 6;
inline constexpr int kPedConditionHelium = 9;
inline constexpr int kPedConditionSuicidal = 12;
inline constexpr int kPedConditionPanic = 13;
