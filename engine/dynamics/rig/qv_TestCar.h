// TestCar: a rig with the driving controls bound at construction, for running one dynamics vehicle on a
// lump of its own outside any game vehicle (the tyre-graph tool). It owns the lump it is set up on:
// destroying the car deletes that lump, and the body leaves it before the rig deletes the body.
#pragma once

#include "engine/dynamics/rig/qv_DynRig.h"

class TestCar : public qvDynRig {
public:
    // Binds "THROTTLE", "LEFT", "RIGHT", "BRAKE", "HAND_BRAKE" (made at 0 when absent) and
    // "ANALOG_STEERING" (kept when present).
    TestCar();
    ~TestCar() override;

    qvDynRigControl* throttle;
    qvDynRigControl* left;
    qvDynRigControl* right;
    qvDynRigControl* brake;
    qvDynRigControl* handBrake;
    qvDynRigControl* analogSteering;
};
