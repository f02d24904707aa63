/*
 * Turns the objects of a crush test script into wrecking balls in two phases: the first places
 * each ball and leaves it stopped and frozen, the second lets it go. The phases are joined by the
 * ball index kept in each object, so launching before spawning does nothing. The balls live in the
 * controller's list, and an object keeps no pointer to its own.
 */
#include "game/vehicles/crushtest/CCrushTestObject.h"

#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "game/vehicles/crushtest/CrushTestController.h"

CCrushTestObject::CCrushTestObject(CrushTestController* controller_, std::uint8_t gravity_, std::uint8_t auto_delete,
                                   std::int32_t shape_, float size_, float additional_size, float mass_,
                                   const qvV3& position_, const qvV3& velocity_, const qvV3& spin_,
                                   std::int32_t placement_mode, QV::Lump* reference_lump, const qvV3& rotation_axis,
                                   float rotation_angle)
    : gravity(gravity_),
      autoDelete(auto_delete),
      shape(shape_),
      size(size_),
      additionalSize(additional_size),
      mass(mass_),
      controller(controller_),
      velocity(velocity_),
      spin(spin_),
      position(position_),
      placementMode(placement_mode),
      referenceLump(reference_lump),
      rotationAxis(rotation_axis),
      rotationAngle(rotation_angle) {}

qvM34 CrushTest_AxisRotation(const qvV3& axis, float degrees) {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    // An axis of no length gives no direction to turn about.
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (degrees != 0.0f && length > 0.0f) qv_M34_SetRotateAxisExact(&m, axis, degrees);
    return m;
}

qvM34 CCrushTestObject::Placement() const {
    qvM34 m = CrushTest_AxisRotation(rotationAxis, rotationAngle);
    // Written after the rotation, so the start angle does not turn the position: (0, 5, 0) puts 5
    // in m[3][1] at any angle.
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    if (placementMode == kCrushTestReference_Car) {
        // Looked up at each call, so the car's place at that moment counts; with no car the
        // placement stays in world space.
        if (const QV::Lump* car = CrushTest_FirstPlayerLump()) {
            qvM34 world;
            car->GetWorldMatrix(&world);
            qv_M34_PostMul(&m, world);
        }
    } else if (placementMode == kCrushTestReference_Lump && referenceLump) {
        qvM34 world;
        referenceLump->GetWorldMatrix(&world);
        qv_M34_PreMul(&m, world);
    }
    return m;
}

std::int32_t CCrushTestObject::Spawn() {
    const qvM34 placement = Placement();
    // The index is a position in the controller's ball list, which CrushTest_SetScript empties
    // first, so a script's objects get 0, 1, 2 in order.
    ballIndex = controller ? WreckingBall_Add(controller, gravity, autoDelete, shape, size, additionalSize, mass,
                                              &placement, false)
                           : kCrushTestNoBall;
    return ballIndex;
}

void CCrushTestObject::Drive() {
    if (ballIndex == kCrushTestNoBall || !controller) return;
    // Null when the ball's model could not be made, although the index is valid.
    QV::Lump* lump = WreckingBall_GetLump(controller, ballIndex);
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return;
    qv_Physics_SetFrozen(lump, false);
    qvV3 v = velocity;
    if (referenceLump) {
        qvM34 r;
        referenceLump->GetWorldMatrix(&r);
        // Row vector times the 3x3 part, without the translation: (0, 0, 10) becomes ten times row
        // 2, and any scale in the matrix scales the speed.
        v = {velocity.x * r.m[0][0] + velocity.y * r.m[1][0] + velocity.z * r.m[2][0],
             velocity.x * r.m[0][1] + velocity.y * r.m[1][1] + velocity.z * r.m[2][1],
             velocity.x * r.m[0][2] + velocity.y * r.m[1][2] + velocity.z * r.m[2][2]};
    }
    // Assigned, not added, so a second start does not build up speed.
    body->velocity = v;
    body->omega = spin;
}

void CrushTestObjects_SpawnAll(std::vector<CCrushTestObject>& list) {
    for (CCrushTestObject& object : list) object.Spawn();
}

void CrushTestObjects_DriveAll(std::vector<CCrushTestObject>& list) {
    for (CCrushTestObject& object : list) object.Drive();
}
