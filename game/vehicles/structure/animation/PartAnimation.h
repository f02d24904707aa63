// game/vehicles/structure/animation: parts that move by themselves. The driven entries of a part's
// controller, inverse kinematics between parts, and the vehicle's animation state behind their driving
// sources.
//
// Animated parts: the driving sources (the vehicle values a part's motion follows) and the driven entries
// of a part's controller (CPartIKController, PartHolders.h): Rotate, Oscillate, Slide, Rock,
// RotateVibrate and ScrollMaterial, made from the part's PreIK_/PostIK_ parameters at structure set-up and
// run by the PreIK and PostIK passes (PartIK.h holds the IK entries and the passes).
//
// Every source reads 0 while the vehicle's animation inputs are held (wrecked, or the split half of a
// split pair; VehicleAnimationState.h).
//
// Threads: the game-update thread (set-up) and the render attachments' passes, one vehicle per job.
#pragma once

#include <cstdint>
#include <string>

class CCarStructure;
class CPartIKController;
struct CPartAnimation;
namespace QV {
class Lump;
}

// The sources, by the number their name gives.
enum PartAnimationSource : std::int32_t {
    kPartAnimationSource_None = 0,
    kPartAnimationSource_Steering = 1,
    kPartAnimationSource_SteeringOverTime = 2,
    kPartAnimationSource_WheelRotationFL = 3,  // FR 4, RL 5, RR 6
    kPartAnimationSource_EngineCrankAngle = 7,
    kPartAnimationSource_EngineRpm = 8,
    kPartAnimationSource_EngineRpmOverTime = 9,
    kPartAnimationSource_EngineNormalisedRpm = 10,
    kPartAnimationSource_EngineNormalisedRpmOverTime = 11,
    kPartAnimationSource_GearboxOutputAngle = 12,
    kPartAnimationSource_WheelSpeed = 13,
    kPartAnimationSource_WheelSpeedOverTime = 14,
    kPartAnimationSource_Constant = 15,
    kPartAnimationSource_ConstantOverTime = 16,
    kPartAnimationSource_Speed = 17,
    kPartAnimationSource_SpeedOverTime = 18,
    kPartAnimationSource_AirBrake = 19,
    kPartAnimationSource_SpeedDependentAerofoil = 20,
    kPartAnimationSource_SpeedDependentAerofoil2 = 21,
};

// "NONE" ... "SPEED_DEPENDENT_AEROFOIL_2", ignoring case; an empty or unknown text is 0 (NONE).
std::int32_t PartAnimationSource_FromName(const std::string& name);
// The source's current value; the wheel index is -1 except for one wheel's WHEEL_SPEED (-1: the mean).
float PartAnimationSource_Evaluate(const CCarStructure* structure, std::int32_t source, std::int32_t wheel);
// The flaps event's ramp: 1 at the event, falling to 0 over the race's flaps time.
float PartAnimation_FlapsRamp(const CCarStructure* structure);

// The structure set-up's steps of a controller's build (CPartIKController::Build gives the order).
void PartAnimation_BuildPreIKRotate(CPartIKController* controller);
// The PostIK rotate, oscillate, slide and rock entries, single and named.
void PartAnimation_BuildPostIKMotions(CPartIKController* controller);
// The PostIK rotate-vibrate entries (single and named) and the named scroll materials.
void PartAnimation_BuildPostIKVibrateAndScroll(CPartIKController* controller);

// The entry updates; each does nothing without a source or a lump (last_posed: the lump the pass posed
// last, which the Rotate, Oscillate and Slide updates add to instead of replacing).
void PartAnimation_UpdateRotate(CPartIKController* controller, CPartAnimation* entry, const QV::Lump* last_posed);
void PartAnimation_UpdateOscillate(CPartIKController* controller, CPartAnimation* entry, const QV::Lump* last_posed);
void PartAnimation_UpdateSlide(CPartIKController* controller, CPartAnimation* entry, const QV::Lump* last_posed);
void PartAnimation_UpdateRock(CPartIKController* controller, CPartAnimation* entry);
// False (the lump kept) also while the vehicle's inputs are held.
bool PartAnimation_UpdateRotateVibrate(CPartIKController* controller, CPartAnimation* entry);
void PartAnimation_UpdateScrollMaterial(CPartIKController* controller, CPartAnimation* entry);
