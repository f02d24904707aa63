// CWishboneSuspension: a wheel's double wishbone, as the car structure names it. Parts take their places
// through the structure's suspension roles (CComplicatedWheels::AssignWishbone*); each frame the hub is
// put at the height the suspension travel asks for and the arms are turned so that every joint holds
// (CComplicatedWheels::SolveWishbone). The record lives in its wheel.
#pragma once

#include <cstdint>

#include "game/vehicles/attachments/SuspensionSolve.h"

class CComplicatedWheel;
class CVehiclePart;

struct CWishboneSuspension {
    std::uint8_t processed = 0;    // set at the start of every solve (cleared per step)
    std::uint8_t solved = 0;       // the last solve found a pose
    std::uint8_t initialised = 0;  // the lengths are worked out and the set-up checked
    std::uint8_t defined = 0;      // an upper wishbone was assigned: the wheel is of the wishbone kind
    CVehiclePart* upperArm = nullptr;
    CVehiclePart* lowerArm = nullptr;
    CVehiclePart* upperMount = nullptr;
    CVehiclePart* lowerMount = nullptr;
    CVehiclePart* hub = nullptr;
    WishboneGeometry geometry;
    WishboneLengths lengths;
    CComplicatedWheel* owner = nullptr;
};
