#include "engine/dynamics/rig/qv_TestCar.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsBody.h"

TestCar::TestCar()
    : throttle(GetControl("THROTTLE")),
      left(GetControl("LEFT")),
      right(GetControl("RIGHT")),
      brake(GetControl("BRAKE")),
      handBrake(GetControl("HAND_BRAKE")),
      analogSteering(AddControl("ANALOG_STEERING", 0)) {}

TestCar::~TestCar() {
    qvDynSimpleObject* body = GetBody();
    if (!body) return;
    // The lump's destruction lets go of the body (without deleting it: the rig does that).
    delete body->lump;
    if (QV::Lump* lump = body->lump) {
        if (body->flags != 0) body->delegate->OnDeactivated(body);
        qv_Lump_DestroyPhysics(lump, false);
        body->lump = nullptr;
    }
}
