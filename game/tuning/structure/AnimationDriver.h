// The name tables of the car-structure parameters: the vehicle inputs that drive part motions and
// weapons (AnimationDriver), the wheel roles of a part (PhysicsPropertyId, IndexedPhysicsKind) and the
// forms of a part's collision shape (ShapeTypeId). Scripts give these as names; the parameter objects
// store the position of the name in its table, and the structure code reads the numbers.
#pragma once

#include <cstdint>
#include <string>

#include "game/tuning/PropertyRow.h"

// The vehicle quantity that drives an animation or a weapon. The driver texts of the motion and weapon
// records stay texts: the part-animation code resolves them with AnimationDriver_FromName.
enum class AnimationDriver : std::int32_t {
    kNone = 0,
    kSteering,
    kSteeringOverTime,
    kWheelRotationFL,
    kWheelRotationFR,
    kWheelRotationRL,
    kWheelRotationRR,
    kEngineCrankAngle,
    kEngineRpm,
    kEngineRpmOverTime,
    kEngineNormalisedRpm,
    kEngineNormalisedRpmOverTime,
    kGearboxOutputAngle,
    kWheelSpeed,
    kWheelSpeedOverTime,
    kConstant,
    kConstantOverTime,
    kSpeed,
    kSpeedOverTime,
    kAirBrake,
    kSpeedDependentAerofoil,
    kSpeedDependentAerofoil2,
};
inline constexpr int kQvAnimationDriverCount = 22;
extern const PropertyNameTable kAnimationDriverNames;
// The driver a text names, compared without regard to case; an empty or unknown text is kNone.
AnimationDriver AnimationDriver_FromName(const std::string& name);

// A wheel role of a car-structure part: a wheel, a wheel's point of rotation, suspension or steering, or
// a steering role. Positions 1 to 16 are the roles that make a part move with a wheel.
enum PhysicsPropertyId : std::int32_t {
    kPhysicsProperty_None = 0,
    kPhysicsProperty_FrontLeftWheel = 1,
    kPhysicsProperty_RearRightPointOfSteering = 16,
    kPhysicsProperty_LeftSteering = 17,
    kPhysicsProperty_RightSteering = 18,
    kPhysicsProperty_SteeringWheel = 19,
};
inline constexpr int kQvPhysicsPropertyCount = 20;
extern const PropertyNameTable kPhysicsPropertyNames;

// The kind of an indexed wheel role; the index says which wheel.
enum IndexedPhysicsKind : std::int32_t {
    kIndexedPhysics_None = 0,
    kIndexedPhysics_Wheel = 1,
    kIndexedPhysics_PointOfRotation = 2,
    kIndexedPhysics_PointOfSuspension = 3,
    kIndexedPhysics_PointOfSteering = 4,
};
inline constexpr int kQvIndexedPhysicsKindCount = 5;
extern const PropertyNameTable kIndexedPhysicsKindNames;

// The form of a part's collision shape: the default, or a tic-tac volume along the part's X, Y or Z axis.
enum ShapeTypeId : std::int32_t {
    kShapeType_Default = 0,
    kShapeType_TicTacX = 1,
    kShapeType_TicTacY = 2,
    kShapeType_TicTacZ = 3,
};
inline constexpr int kQvShapeTypeCount = 4;
extern const PropertyNameTable kShapeTypeNames;
