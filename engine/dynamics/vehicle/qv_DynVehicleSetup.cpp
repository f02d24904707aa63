// The set-up block's names and defaults.
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/system/diag/qv_Assert.h"

#include <cctype>
#include <cstring>

// A name's position is its slot number, so the order must match the kQvVp constants. The spellings
// are lookup keys: "LateralForcePriorty" is found only when spelt this way. A name too few would
// leave a null pointer at the end, which qv_DynVehicle_FindParameter would read through.
const char* const qv_DynVehicle_ParameterNames[kQvDynVehicleParameterCount] = {
    "WheelMass", "FrontDownForce", "RearDownForce", "DragCoefficient", "MomentOfInertiaMultiplier", "SteerSpeed1",
    "SteerSpeed2", "SteerSpeedVel", "SteerLimit1", "SteerLimit2", "SteerLimitSpeed", "SteerCentreMultiplier",
    "CastorSpeed1", "CastorSpeed2", "CastorSpeedVel", "CastorSlipRatioLimit", "AnalogStabilise", "AnalogMaxTurnRate",
    "AnalogQuadratic", "MaxSteeringAngle", "SteerGyroscope", "BrakeBalance", "BrakeForce", "BrakeAttack", "FrontGrip",
    "RearGrip", "TractionFactor", "HandBrakeStrength", "HandBrakeAttack", "ParkingBrakeStrength", "FrontRoll",
    "RearRoll", "SteerFeedBack", "SteerIntoSkidModifier", "SlideSpinRecovery", "CMposZ", "CMposY",
    "FrontCriticalAngle", "RearCriticalAngle", "BumpSteer", "SteerDownSlope", "TorqueSplit", "LSDThresholdF",
    "LSDThresholdR", "LSDThresholdM", "RollingResistance", "OldWheelModel", "GearBox", "CameraSlip", "CameraHeight",
    "CameraDistance", "CameraOffset", "FrontSuspGive", "RearSuspGive", "SuspDamping", "StabilityGripChange",
    "StabilityThreshold", "ReversePowerMulitplier", "LeanAmount", "StabilityFactorX", "StabilityFactorZ",
    "TyreLeanFrctionReduction", "LateralForcePriorty", "SuspensionRollFactor", "SuspensionPitchFactor",
    "FakeThrottleSteer", "ST_MaxSpeed", "ST_TimeToMaxSpeed", "ST_TimeToRest", "ST_TimeToRestWithBrake",
    "ST_TimeToRestWithSteer", "ST_InitialAccelerationFactor", "ST_SteeringSpeedFactor", "ST_AcceleratorOversteer",
    "ST_BrakeOversteer", "ST_MinSteeringRadius", "ST_CentripetalAcc", "ST_PowerSlideCentripetalAcc",
    "ST_MinPowerSlideSpeed", "ST_LateralDecceleration", "ST_MinSlideAngle", "ST_MaxSlideAngle",
    "ST_DefaultSlideAngle", "ST_PowerSlideTurnSpeed", "ST_WheelieForceFactor", "ST_AfterTouchTimeStart",
    "ST_AfterTouchTimeMax", "ST_AfterTouchMaxAcc", "ST_AfterTouchTurnMultiplier", "ST_AfterTouchLeanForwardAcc",
    "ST_AfterTouchLeanBackAcc", "Engine", "DriveMI", "EngineMI", "Torque", "PowerMultiplier", "RedLine", "MaxRevs",
    "LimitRevs", "ConstantEngineFriction", "LinearEngineFriction", "QuadraticEngineFriction",
    "ConstantDriveFriction", "LinearDriveFriction", "QuadraticDriveFriction", "EngineBrakeDelay",
    "EngineBrakeAttack", "TractionControlTime", "TractionControlFade", "ClutchDelay", "GearRatios", "FinalDrive",
    "NumGears",
};

namespace {

// Pairs a slot number with its starting value, so the list below can stand in any order.
struct QvSetupDefault {
    int k;
    float value;
};

// The documented defaults. Every slot not listed starts at 0, but for the multipliers below, whose 0
// would switch a model off: the stability factors (0 makes a single-track vehicle), the suspension's
// roll and pitch responses, and the simple-tyre model's speed curve, whose times would otherwise be 0.
constexpr QvSetupDefault kQvSetupDefaults[] = {
    {kQvVpWheelMass, 10.0f},
    {kQvVpFrontDownForce, 20.0f},
    {kQvVpRearDownForce, 20.0f},
    {kQvVpDragCoefficient, 0.5f},
    {kQvVpMomentOfInertiaMultiplier, 1.0f},
    {kQvVpAnalogQuadratic, 1.0f},
    {kQvVpMaxSteeringAngle, 40.0f},
    {kQvVpBrakeBalance, 50.0f},
    {kQvVpBrakeForce, 20.0f},
    {kQvVpBrakeAttack, 1.0f},
    {kQvVpFrontGrip, 1.2f},
    {kQvVpRearGrip, 1.2f},
    {kQvVpTractionFactor, 1.0f},
    {kQvVpHandBrakeStrength, 10.0f},
    {kQvVpHandBrakeAttack, 0.1f},
    {kQvVpFrontRoll, 0.5f},
    {kQvVpRearRoll, 0.5f},
    {kQvVpCMposY, 0.57f},
    {kQvVpFrontCriticalAngle, 6.0f},
    {kQvVpRearCriticalAngle, 6.0f},
    {kQvVpTorqueSplit, 65.0f},
    {kQvVpLSDThresholdF, 10.0f},
    {kQvVpLSDThresholdR, 10.0f},
    {kQvVpLSDThresholdM, 10.0f},
    {kQvVpRollingResistance, 0.018f},
    {kQvVpFrontSuspGive, 0.0666667f},
    {kQvVpRearSuspGive, 0.0666667f},
    {kQvVpSuspDamping, 1.0f},
    {kQvVpReversePowerMulitplier, 1.0f},
    {kQvVpStabilityFactorX, 1.0f},
    {kQvVpStabilityFactorZ, 1.0f},
    {kQvVpSuspensionRollFactor, 1.0f},
    {kQvVpSuspensionPitchFactor, 1.0f},
    {kQvVpSTMaxSpeed, 18.0f},
    {kQvVpSTTimeToMaxSpeed, 2.0f},
    {kQvVpSTTimeToRest, 4.0f},
    {kQvVpSTTimeToRestWithBrake, 1.0f},
    {kQvVpSTTimeToRestWithSteer, 2.0f},
    {kQvVpSTInitialAccelerationFactor, 2.0f},
    {kQvVpSTMinPowerSlideSpeed, 9.0f},
    {kQvVpDriveMI, 2.2f},
    {kQvVpEngineMI, 0.06f},
    {kQvVpPowerMultiplier, 1.0f},
    {kQvVpRedLine, 6500.0f},
    {kQvVpMaxRevs, 8000.0f},
    {kQvVpConstantEngineFriction, 833.0f},
    {kQvVpQuadraticEngineFriction, 0.0023f},
    {kQvVpConstantDriveFriction, 9.1f},
    {kQvVpQuadraticDriveFriction, 0.00083f},
    {kQvVpEngineBrakeDelay, 0.5f},
    {kQvVpEngineBrakeAttack, 0.28f},
    {kQvVpFinalDrive, 1.0f},
    {kQvVpNumGears, 5.0f},
};

// Starting texts for the slots that hold letters instead of a number. These take precedence over
// the numeric list in qv_DynVehicleSetup_Default.
struct QvTextDefault {
    int k;
    const char* text;
};
constexpr QvTextDefault kQvTextDefaults[] = {
    {kQvVpEngine, "on"},
    {kQvVpBumpSteer, "off"},
    {kQvVpOldWheelModel, "off"},
    {kQvVpGearBox, "A"},
};

// Packs a text into a slot. The text must not be null; "on" becomes 'o', 'n', 0, 0, and anything
// past the fourth letter is dropped, so "Automatic" is held as "Auto".
qvDynVehicleSlot QvTextSlot(const char* text) {
    qvDynVehicleSlot slot{};
    slot.bits = 0;
    // Up to four bytes, zero padded; a four-letter text fills the slot without a terminator.
    for (std::size_t i = 0; i < sizeof(slot.text) && text[i]; ++i) slot.text[i] = text[i];
    return slot;
}

}  // namespace

// k is used as an index unchecked, so the caller must pass a valid slot number. The block is
// marked changed after the write, even when the new text equals the old one.
void qvDynVehicleSetup::SetText(int k, const char* text) {
    slots[k] = QvTextSlot(text);
    MarkChanged();
}

// Compares without regard to case, and only over the bytes a slot can hold. A slot holding "Auto"
// therefore matches the word "Automatic" as well as "auto".
bool qvDynVehicleSetup::TextIs(int k, const char* word) const {
    const char* text = slots[k].text;
    for (std::size_t i = 0; i < sizeof(slots[k].text); ++i) {
        // std::tolower is defined only for unsigned char values and EOF, so a plain char that is
        // negative must be converted first.
        const unsigned char a = static_cast<unsigned char>(text[i]);
        const unsigned char b = static_cast<unsigned char>(word[i]);
        // The mismatch test comes before the end test, so a zero in b means that both texts end
        // here. "one" in the slot against the word "on" fails at the third byte, and the word is
        // never read past its terminator.
        if (std::tolower(a) != std::tolower(b)) return false;
        if (b == 0) return true;
    }
    // All four bytes matched without a terminator, which is how a full slot ends.
    return true;
}

// Names the same four slots as kQvTextDefaults. The two lists must be kept in step, or a slot
// would start with text and be treated as a number, or the reverse.
bool qv_DynVehicle_IsTextParameter(int k) {
    return k == kQvVpEngine || k == kQvVpBumpSteer || k == kQvVpOldWheelModel || k == kQvVpGearBox;
}

// Linear search without regard to case, giving the slot number or -1 for a null or unknown name.
int qv_DynVehicle_FindParameter(const char* name) {
    if (!name) return -1;
    for (int k = 0; k < kQvDynVehicleParameterCount; ++k) {
        const char* a = qv_DynVehicle_ParameterNames[k];
        const char* b = name;
        while (*a && *b && std::tolower(static_cast<unsigned char>(*a)) == std::tolower(static_cast<unsigned char>(*b))) {
            ++a;
            ++b;
        }
        // Both names must end together, so a prefix does not count. "Torque" stops against
        // "TorqueSplit" at the 'S' and the search goes on to the slot named exactly "Torque".
        if (*a == 0 && *b == 0) return k;
    }
    return -1;
}

// Builds the starting slot for one parameter without touching any block, so a single value can be
// looked up or restored on its own. A slot found in neither list gives the number 0, as does a k
// outside the valid range.
qvDynVehicleSlot qv_DynVehicleSetup_Default(int k) {
    for (const QvTextDefault& d : kQvTextDefaults) {
        if (d.k == k) return QvTextSlot(d.text);
    }
    qvDynVehicleSlot slot{};
    slot.value = 0.0f;
    // The loop runs to the end, so if a slot were listed twice the later value would count; in the
    // text list above the first one does.
    for (const QvSetupDefault& d : kQvSetupDefaults) {
        if (d.k == k) slot.value = d.value;
    }
    return slot;
}

// Overwrites every slot, so values set earlier are lost; defaults must go in before a car's own
// values.
void qv_DynVehicleSetup_SetDefaults(qvDynVehicleSetup* block) {
    QV_ASSERT_MSG(block, "qv_DynVehicleSetup_SetDefaults needs its block");
    for (int k = 0; k < kQvDynVehicleParameterCount; ++k) block->slots[k] = qv_DynVehicleSetup_Default(k);
    // Marked once, after the last slot is written, instead of once for each slot.
    block->MarkChanged();
}
