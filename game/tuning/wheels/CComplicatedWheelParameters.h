// CComplicatedWheelParameters: the tuning of one complicated wheel: how its tyre is shown in each damage
// state, how a damaged tyre sits, rolls and grips, how a derimmed wheel slips and wobbles, how far a bent
// axle bends, the physics of the rim and of a tyre that comes off, the weld damage at which wheel and tyre
// damage begin, the health each state costs, and the blades and weapons fitted to the wheel.
//
// Values come in three layers, each overriding the one before:
//   1. the class defaults (the clear operations);
//   2. 46 values copied by SetDefaults from the game parameters of the same names
//      (CComplicatedWheelParameters.def): the race's published object, else the game's current one. Without
//      any game parameters object the class defaults stay. Later changes of the game parameters do not reach
//      a wheel already built;
//   3. the wheel's own script, "CComplicatedWheelParameters.lua" in its model's folder, which the wheel set-up
//      runs through the wheel's ParameterChunkRunner::RunFile with the global "CComplicatedWheelParameters"
//      bound to this wheel.
// No parameter script runs at construction and no value is derived (OnChanged has no work).
//
// Copies (the vehicle's wheel store copies its wheels as it grows) hold equal values, stages, names and
// weapon lists, get a script cell of their own, and leave the class's entry alone: no descriptors, no clear
// operations, no defaults, no script.
//
// Threads: built and scripted on the thread that sets up the vehicle; read without locking by the game
// update.
#pragma once

#include <string>

#include "game/tuning/CParameterObject.h"
#include "game/tuning/PropertyContainers.h"
#include "game/tuning/wheels/WeaponEntry.h"

class CComplicatedWheelParameters : public CParameterObject {
public:
    static constexpr const char* kClassName = "CComplicatedWheelParameters";

    CComplicatedWheelParameters();
    CComplicatedWheelParameters(const CComplicatedWheelParameters&) = default;
    CComplicatedWheelParameters& operator=(const CComplicatedWheelParameters&) = default;
    static const PropertyClassInfo kClassInfo;

    // ---- Tyre model, materials and puncture stages -------------------------------------------------------
    bool RotateTyre{};
    float ScrollTyreTiles{};
    float SkidMarkWidth{};
    // The tyre model part shown at each puncture percentage (0 intact, 100 fully punctured). The wheel set-up
    // uses "TYRE" without a key 0 and "TYRE_PUNCTURED100" without a key 100.
    QvParamMap_Float_Text PuncturedStage;
    // Empty until a script sets them (their clear operations store nothing); empty state materials fall back
    // to MaterialName_Tyre, and an empty MaterialName_Tyre to the material "TYRE".
    std::string MaterialName_Tyre;
    std::string MaterialName_Tyre_Punctured;
    std::string MaterialName_Tyre_Derimmed;
    std::string MaterialName_Tyre_Detached;
    float WheelBoundsXFactor{};
    float WheelBoundsYZFactor{};
    // ---- Damaged-tyre heights, rolling resistance and friction ------------------------------------------
    float PuncturedHeightPercentage{};
    float DerimmedHeightPercentage{};
    float DerimmedTyrePenetrationPercentage{};
    float DerimmedTyreTopPenetrationPercentage{};
    float Punctured_RollingResistance{};
    float Punctured_FrictionFactor{};
    float Derimmed_RollingResistance{};
    float Derimmed_FrictionFactor{};
    float TyreDetached_RollingResistance{};
    float TyreDetached_FrictionFactor{};
    float SteeringBroken_RollingResistance{};
    float SteeringBroken_FrictionFactor{};
    float Damaged_Tyre_Rim_Offset{};
    // ---- Derimmed-wheel slip, wobble and shift -----------------------------------------------------------
    float Derimmed_MaxSpinSpeedBeforeSlipping{};
    float Derimmed_SpinSpeedSlipPower{};
    float Derimmed_SlipAngleFactor{};
    float Derimmed_MinSpeedForYWobble{};
    float Derimmed_MaxSpeedForYWobble{};
    float Derimmed_YWobbleMaxAmplitude{};
    float Derimmed_YWobbleMaxRate{};
    float Derimmed_YWobbleMaxAngle{};
    float Derimmed_MaxZSpeed{};
    float Derimmed_ZShiftFactor{};
    float Derimmed_MaxXSpeed{};
    float Derimmed_MinXShift{};
    float Derimmed_MaxXShift{};
    // ---- Bent axle, detached-part physics, weld thresholds and health factors ---------------------------
    float BentAxle_MaxAngle{};
    float BentAxle_XOffset{};
    float BentAxle_DerimmedTyreFactor{};
    float Physics_TyreMass{};
    float Physics_TyreRestitution{};
    float Physics_TyreDetachUpOffset{};
    float Physics_TyreDetachUpThrust{};
    float Physics_TyreDetachOutThrust{};
    float Physics_RimMass{};
    qvV3 Physics_COM{};
    float WheelDamageWeldThreshold{};
    float TyreDamageWeldThreshold{};
    float TyreDamageWeldMax{};
    float Health_BentAxleFactor{};
    float Health_PuncturedTyreFactor{};
    float Health_DerimmedTyreFactor{};
    float Health_MissingTyreFactor{};
    float Health_SteeringBrokenFactor{};
    // ---- Blades and wheel weapons -------------------------------------------------------------------------
    bool Blades{};
    bool Blades_Distinct{};
    float Blades_Radius{};
    QvParamList_Weapon PedWeapon;
    QvParamList_Float VehicleSimpleWeapon;
    QvParamList_Weapon VehicleWeapon;
    QvParamList_Weapon AccessoryWeapon;

    // ---- Native access -------------------------------------------------------------------------------------
    // Whether a stage is set for the percentage; adds nothing.
    bool HasPuncturedStage(float percentage) const { return PuncturedStage.count(percentage) != 0; }
    // The part named for the percentage; a missing one is added with an empty name, as the script getter does.
    const std::string& GetPuncturedStage(float percentage) { return PuncturedStage[percentage]; }
    // Adds a stage; a percentage already present keeps its first name.
    void AddPuncturedStage(float percentage, const std::string& part) { Add(PuncturedStage, percentage, part); }

protected:
    void SetDefaults() override;
};
