// TestCar: a rig with the driving controls already bound, for tools that run one dynamics vehicle on a
// lump of their own outside any game vehicle (the tyre-graph rig). It owns the lump it is set up on and
// deletes it with itself.
#pragma once

#include "engine/dynamics/rig/qv_DynRig.h"

class TestCar : public qvDynRig {
public:
    // Binds "THROTTLE", "LEFT", "RIGHT", "BRAKE", "HAND_BRAKE" (made at 0 when absent) and
    // "ANALOG_STEERING" (kept when another component made it first).
    TestCar();
    // The body leaves its lump, the lump is deleted, then the rig goes.
    ~TestCar() override;

    qvDynRigControl* throttle;
    qvDynRigControl* left;
    qvDynRigControl* right;
    qvDynRigControl* brake;
    qvDynRigControl* handBrake;
    qvDynRigControl* analogSteering;
};
