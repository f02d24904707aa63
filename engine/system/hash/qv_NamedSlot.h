// qv_NamedSlot: whether a named condition is active in a small set of hashed slots.
//
// The race keeps its active conditions in a set of at most eight records; AI modules, pedestrians,
// level accessories and a cheat ask by name whether one is active. Used records come first; a record
// whose hash is 0 ends the set. Names are hashed case-sensitively (qv_HashName), so "FROZEN" and
// "frozen" are different conditions.
#pragma once

#include <cstdint>

inline constexpr int kQvNamedSlotCount = 8;

struct qvNamedSlot {
    std::uint32_t hash;       // qv_HashName of the condition's name; 0 ends the set
    std::uint32_t holdCount;  // owned by the condition manager
    std::uint32_t startTime;  // owned by the condition manager
};

// True when the name's hash is held by one of the first eight records before the first empty one.
// A null set or name answers false.
bool qv_FindNamedSlot(const qvNamedSlot* slots, const char* name);
