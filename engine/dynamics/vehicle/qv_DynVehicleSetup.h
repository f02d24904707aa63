// qvDynVehicleSetup: the set-up block of a dynamics vehicle, the 113 numbered tuning parameters that
// designers and the handling console write and qv_DynVehicle_ApplySetup turns into derived values.
//
// Slot k holds parameter k as 32 bits: a float, except the four text slots (Engine, BumpSteer,
// OldWheelModel, GearBox) that hold up to four bytes of text ("on", "off", "A", "M"). A text slot may also
// hold a number written by a script (BumpSteer 1.0); applying the block normalises those.
//
// Threads: the block is written on the main thread (console, tuning) and read by the vehicle step; the
// changed flag is the hand-over, so it is atomic.
#pragma once

#include <atomic>
#include <cstdint>

enum qvDynVehicleParameter : int {
    kQvVpWheelMass = 0,
    kQvVpFrontDownForce,
    kQvVpRearDownForce,
    kQvVpDragCoefficient,
    kQvVpMomentOfInertiaMultiplier,
    kQvVpSteerSpeed1,
    kQvVpSteerSpeed2,
    kQvVpSteerSpeedVel,
    kQvVpSteerLimit1,
    kQvVpSteerLimit2,
    kQvVpSteerLimitSpeed,  // 10
    kQvVpSteerCentreMultiplier,
    kQvVpCastorSpeed1,
    kQvVpCastorSpeed2,
    kQvVpCastorSpeedVel,
    kQvVpCastorSlipRatioLimit,
    kQvVpAnalogStabilise,
    kQvVpAnalogMaxTurnRate,
    kQvVpAnalogQuadratic,
    kQvVpMaxSteeringAngle,
    kQvVpSteerGyroscope,  // 20
    kQvVpBrakeBalance,
    kQvVpBrakeForce,
    kQvVpBrakeAttack,
    kQvVpFrontGrip,
    kQvVpRearGrip,
    kQvVpTractionFactor,
    kQvVpHandBrakeStrength,
    kQvVpHandBrakeAttack,
    kQvVpParkingBrakeStrength,
    kQvVpFrontRoll,  // 30
    kQvVpRearRoll,
    kQvVpSteerFeedBack,
    kQvVpSteerIntoSkidModifier,
    kQvVpSlideSpinRecovery,
    kQvVpCMposZ,
    kQvVpCMposY,
    kQvVpFrontCriticalAngle,
    kQvVpRearCriticalAngle,
    kQvVpBumpSteer,
    kQvVpSteerDownSlope,  // 40
    kQvVpTorqueSplit,
    kQvVpLSDThresholdF,
    kQvVpLSDThresholdR,
    kQvVpLSDThresholdM,
    kQvVpRollingResistance,
    kQvVpOldWheelModel,
    kQvVpGearBox,
    kQvVpCameraSlip,
    kQvVpCameraHeight,
    kQvVpCameraDistance,  // 50
    kQvVpCameraOffset,
    kQvVpFrontSuspGive,
    kQvVpRearSuspGive,
    kQvVpSuspDamping,
    kQvVpStabilityGripChange,
    kQvVpStabilityThreshold,
    kQvVpReversePowerMulitplier,
    kQvVpLeanAmount,
    kQvVpStabilityFactorX,
    kQvVpStabilityFactorZ,  // 60
    kQvVpTyreLeanFrctionReduction,
    kQvVpLateralForcePriorty,
    kQvVpSuspensionRollFactor,
    kQvVpSuspensionPitchFactor,
    kQvVpFakeThrottleSteer,
    kQvVpSTMaxSpeed,
    kQvVpSTTimeToMaxSpeed,
    kQvVpSTTimeToRest,
    kQvVpSTTimeToRestWithBrake,
    kQvVpSTTimeToRestWithSteer,  // 70
    kQvVpSTInitialAccelerationFactor,
    kQvVpSTSteeringSpeedFactor,
    kQvVpSTAcceleratorOversteer,
    kQvVpSTBrakeOversteer,
    kQvVpSTMinSteeringRadius,
    kQvVpSTCentripetalAcc,
    kQvVpSTPowerSlideCentripetalAcc,
    kQvVpSTMinPowerSlideSpeed,
    kQvVpSTLateralDecceleration,
    kQvVpSTMinSlideAngle,  // 80
    kQvVpSTMaxSlideAngle,
    kQvVpSTDefaultSlideAngle,
    kQvVpSTPowerSlideTurnSpeed,
    kQvVpSTWheelieForceFactor,
    kQvVpSTAfterTouchTimeStart,
    kQvVpSTAfterTouchTimeMax,
    kQvVpSTAfterTouchMaxAcc,
    kQvVpSTAfterTouchTurnMultiplier,
    kQvVpSTAfterTouchLeanForwardAcc,
    kQvVpSTAfterTouchLeanBackAcc,  // 90
    kQvVpEngine,
    kQvVpDriveMI,
    kQvVpEngineMI,
    kQvVpTorque,
    kQvVpPowerMultiplier,
    kQvVpRedLine,
    kQvVpMaxRevs,
    kQvVpLimitRevs,
    kQvVpConstantEngineFriction,
    kQvVpLinearEngineFriction,  // 100
    kQvVpQuadraticEngineFriction,
    kQvVpConstantDriveFriction,
    kQvVpLinearDriveFriction,
    kQvVpQuadraticDriveFriction,
    kQvVpEngineBrakeDelay,
    kQvVpEngineBrakeAttack,
    kQvVpTractionControlTime,
    kQvVpTractionControlFade,
    kQvVpClutchDelay,
    kQvVpGearRatios,  // 110
    kQvVpFinalDrive,
    kQvVpNumGears,
    kQvDynVehicleParameterCount  // 113
};
static_assert(kQvDynVehicleParameterCount == 113, "the block has 113 slots");

// One 32-bit slot: a float or up to four bytes of text (not necessarily terminated).
union qvDynVehicleSlot {
    float value;
    char text[4];
    std::uint32_t bits;
};
static_assert(sizeof(qvDynVehicleSlot) == 4, "slots are 32 bits");

struct qvDynVehicleSetup {
    std::atomic<bool> changed{false};    // set by every write, cleared by qv_DynVehicle_ApplySetup
    bool directCentreOfMass = false;     // CMposZ is the centre of mass's z itself (a towed vehicle)
    qvDynVehicleSlot slots[kQvDynVehicleParameterCount] = {};

    float Get(int k) const { return slots[k].value; }
    // Writes a number and marks the block changed.
    void Set(int k, float value) {
        slots[k].value = value;
        changed.store(true, std::memory_order_relaxed);
    }
    // Writes up to four bytes of text (zero padded) and marks the block changed.
    void SetText(int k, const char* text);
    // Whether text slot k reads `word` (at most four bytes), ignoring case.
    bool TextIs(int k, const char* word) const;
    void MarkChanged() { changed.store(true, std::memory_order_relaxed); }
    bool IsChanged() const { return changed.load(std::memory_order_relaxed); }
};

// The parameters' names in slot order (the handling console lists the same).
extern const char* const qv_DynVehicle_ParameterNames[kQvDynVehicleParameterCount];
// True for the four slots that hold text.
bool qv_DynVehicle_IsTextParameter(int k);
// The parameter number of a name (ignoring case), or -1.
int qv_DynVehicle_FindParameter(const char* name);
// Copies the defaults into the block and marks it changed.
void qv_DynVehicleSetup_SetDefaults(qvDynVehicleSetup* block);
// The default of slot k (text slots: their default text's bits).
qvDynVehicleSlot qv_DynVehicleSetup_Default(int k);
