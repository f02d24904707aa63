// CStrutSuspension: a wheel's strut suspension, as the car structure names it: the hub hangs from an upper
// mount by the strut and from a wishbone mount by one arm. Parts take their places through the structure's
// suspension roles (CComplicatedWheels::AssignStrut*); each frame the arm is turned so that the hub sits at
// the height the suspension travel asks for (CComplicatedWheels::SolveStrut). The record lives in its wheel.
#pragma once

#include <cstdint>

#include "game/vehicles/attachments/SuspensionSolve.h"
#include "game/vehicles/structure/animation/PartIK.h"

class CComplicatedWheel;
class CVehiclePart;

struct CStrutSuspension {
    std::uint8_t processed = 0;
    std::uint8_t solved = 0;
    std::uint8_t initialised = 0;
    std::uint8_t defined = 0;  // a strut hub was assigned: the wheel is of the strut kind
    CVehiclePart* wishbone = nullptr;
    CVehiclePart* wishboneMount = nullptr;
    CVehiclePart* upperMount = nullptr;
    CVehiclePart* hub = nullptr;
    StrutGeometry geometry;
    qvV3 wishboneMountPoint{};  // mount part coordinates
    qvV3 upperMountPoint{};
    // The hub's IK record: P2 snapped onto the wishbone's point B, P1 aimed at the upper mount.
    PartIKBlock hubIK;
    CComplicatedWheel* owner = nullptr;
};
