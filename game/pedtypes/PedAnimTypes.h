// The animation types of the pedestrians ("walk", "panic", "get_up" ...): one process-wide ordered list of
// (name, flags, number), the number being the entry's position when it was registered. Names match without
// regard to case, the first match winning; registering never looks for an existing entry.
//
// The fourteen built-in types take the numbers 0 to 13. They are registered before any ped module runs
// (PedTypes_RegisterScriptFunctions) and again, idempotently, when the defaults module hands over its
// table, so a type file that names a new type first can never take one of their numbers.
//
// Threads: the thread that loads the ped types (and, reading only, the race thread once they are loaded).
#pragma once

#include <cstdint>
#include <string>

// Bits of an animation type's flags.
inline constexpr std::uint32_t kQvAnimTypeMarksList = 0x1;     // its lists get kQvAnimListNoVelocity; speeds reset
inline constexpr std::uint32_t kQvAnimTypeNeedsMode = 0x2;     // every ped type must define a mode for it
inline constexpr std::uint32_t kQvAnimTypeFallExempt = 0x4;    // ...unless the ped type dies when it falls over
inline constexpr std::uint32_t kQvAnimTypeNoVelocity = 0x8;    // its lists' speeds are reset

struct PedAnimType {
    std::string name;
    std::uint32_t flags = 0;
    std::uint32_t number = 0;
};

// The entry of the name (without regard to case), or null.
const PedAnimType* PedAnimType_Find(const char* name);
// The entry of the number, or null.
const PedAnimType* PedAnimType_FindByNumber(std::uint32_t number);
// Appends an entry numbered with the count before it.
const PedAnimType* PedAnimType_Register(const char* name, std::uint32_t flags);
// The entry of the name, registered with flags 0 when it is missing.
const PedAnimType* PedAnimType_FindOrRegister(const char* name);
// Registers the built-in types unless "get_up" is known already.
void PedAnimType_RegisterBuiltIns();
// How many types are registered.
std::uint32_t PedAnimType_Count();
// The name of a type number, or "NO HIGH LEVEL STATE SPECIFIED" when none has it (a ped's high-level state
// as its name).
const char* PedAnimType_StateName(std::int32_t number);
// Empties the list (process end, and tests).
void PedAnimType_Clear();
