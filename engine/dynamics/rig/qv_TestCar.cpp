#include "engine/dynamics/rig/qv_TestCar.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"

TestCar::TestCar()
    : throttle(GetControl("THROTTLE")),
      left(GetControl("LEFT")),
      right(GetControl("RIGHT")),
      brake(GetControl("BRAKE")),
      handBrake(GetControl("HAND_BRAKE")),
      analogSteering(AddControl("ANALOG_STEERING", 0)) {}

TestCar::~TestCar() {
    qvDynSimpleObject* body = GetBody();
    if (!body || !body->lump) return;
    // The body lets go of the lump first (its delegate hears it leave while it is active), so that
    // deleting the lump never leaves the body pointing at it; the rig then deletes the body.
    QV::Lump* lump = body->lump;
    body->Dispose();
    delete lump;
}
