// qv_DynSectionFlags: the bits a "[DYNAMICS]" section sets in a simple object's option word (the dynamics
// layer's own word). The section's other flags are bits of the body's words (qv_BodyStateFlags.h):
// "drivable_on" and "part_of_world" of stateFlags2, "inf_mi", "inf_mass", "ignore_world" and
// "double_omega_limit" of stateFlags.
#pragma once

#include <cstdint>

// It does not sink into the ground it rests on.
inline constexpr std::uint32_t kQvDynOptionStopSinking = 1u << 0;
