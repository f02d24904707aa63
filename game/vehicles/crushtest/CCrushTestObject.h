// CCrushTestObject: one wrecking ball of a crush test script, as its OBJECT element described it. Loading the
// script places every object's ball and leaves it frozen there (Spawn); starting the script lets every ball
// go with the object's velocity and spin (Drive).
//
// Placement modes: 1 relative to the first player's vehicle, 2 relative to the reference lump (world space
// when there is none), anything else world space. The velocity turns with the reference lump whatever the
// mode; the spin never turns.
//
// Ownership: held by value in the script's object list, which the crush test controller owns; the reference
// lump belongs to the level (or the vehicle) and outlives the script.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}
class CrushTestController;

// Placement modes of an object (the file's reference elements).
inline constexpr std::int32_t kCrushTestReference_World = 0;
inline constexpr std::int32_t kCrushTestReference_Car = 1;
inline constexpr std::int32_t kCrushTestReference_Lump = 2;
// The ball index of an object without a ball.
inline constexpr std::int32_t kCrushTestNoBall = -1;

class CCrushTestObject {
public:
    CCrushTestObject(CrushTestController* controller, std::uint8_t gravity, std::uint8_t auto_delete, std::int32_t shape,
                     float size, float additional_size, float mass, const qvV3& position, const qvV3& velocity,
                     const qvV3& spin, std::int32_t placement_mode, QV::Lump* reference_lump, const qvV3& rotation_axis,
                     float rotation_angle);

    // Places the object and creates its ball, frozen; the ball's index (kCrushTestNoBall when it failed).
    std::int32_t Spawn();
    // Unfreezes the ball and gives it its velocity and spin; nothing without a ball or its body.
    void Drive();
    // The placement of the ball: the start rotation and the position, relative to the reference.
    qvM34 Placement() const;

    std::uint8_t gravity;
    std::uint8_t autoDelete;
    std::int32_t shape;
    float size;
    float additionalSize;
    float mass;
    std::uint16_t live = 1;
    CrushTestController* controller;
    qvV3 velocity;  // m/s
    qvV3 spin;      // rad/s, the ball's local angular velocity
    qvV3 position;
    std::int32_t placementMode;
    QV::Lump* referenceLump;
    qvV3 rotationAxis;
    float rotationAngle;  // degrees
    std::int32_t ballIndex = kCrushTestNoBall;
};

// The rotation by the angle (degrees) about the normalised axis, with a zero translation; the identity for
// an angle of 0 or an axis of no length.
qvM34 CrushTest_AxisRotation(const qvV3& axis, float degrees);

void CrushTestObjects_SpawnAll(std::vector<CCrushTestObject>& list);
void CrushTestObjects_DriveAll(std::vector<CCrushTestObject>& list);
