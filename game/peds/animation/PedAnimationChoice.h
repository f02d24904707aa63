// The choice of a ped's animation entry for an animation type, the ped manager's selection service for
// the animation manager: the list's lock index when one is set, else one weighted draw among the entries
// whose filter passes for the ped, else the first passing entry of weight 0, else (logged) the first entry.
//
// The draw takes one step of the ped manager's generator whenever the list has no lock, so a replay that
// makes the same choices draws the same numbers.
//
// Threads: the race update (the generator is not locked).
#pragma once

#include <cstdint>
#include <functional>

class CLuaPedAnimationArray;
class CLuaPedAnimationEntry;
class CLuaPedAnimations;
class IPedRandom;

// The entry chosen from the list of the type number, or null when the definition has no list for it or
// the list is empty. passes(entry) is the entry's filter test for the ped. The names are those of the
// ped's type and of its high-level state, for the log when nothing passes.
const CLuaPedAnimationEntry* PedAnimation_ChooseEntry(IPedRandom& random, CLuaPedAnimations& animations,
                                                      std::uint32_t typeNumber,
                                                      const std::function<bool(const CLuaPedAnimationEntry&)>& passes,
                                                      const char* pedTypeName, const char* modeName);
