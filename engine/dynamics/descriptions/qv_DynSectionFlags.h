// qv_DynSectionFlags: the bits a "[DYNAMICS]" section sets in a simple object's option word (the dynamics
// layer's own word; kQvDynOptionRecordFlag is the recording's bit in it).
#pragma once

#include <cstdint>

// It does not sink into the ground it rests on.
inline constexpr std::uint32_t kQvDynOptionStopSinking = 1u << 0;
// Vehicles may drive on it.
inline constexpr std::uint32_t kQvDynOptionDrivableOn = 1u << 1;
// Part of the level: a body without a shape of its own unless one is given.
inline constexpr std::uint32_t kQvDynOptionPartOfWorld = 1u << 2;
