// WeaponEntry: one weapon fitted to a wheel's blades or to a car-structure part: the weapon definition's
// name, the AnimationDriver name that drives it (resolved case-blind by the weapon code; empty or unknown
// is "NONE") and three settings handed to the weapon, in the order scripts give them.
//
// A weapon name that names no definition is stored like any other; the code that builds the weapons
// reports it.
#pragma once

#include <string>
#include <vector>

class IStack;

struct WeaponEntry {
    std::string weapon;
    std::string driver;
    float values[3] = {};
    static void Read(IStack& stack, WeaponEntry& out);
};
using QvParamList_Weapon = std::vector<WeaponEntry>;
