// CDamageParameters: the tuning of one part of a vehicle's car structure: how it crushes and weighs, the
// wheel roles it plays, its collision shape and render levels, and how it moves before and after the
// suspension solve (the PreIK_ and PostIK_ settings, with its suspension roles).
//
// Every car-structure part owns one object, built right after the part's ParameterChunkRunner; the text of
// the part's ROOT or PART element is a chunk that sees the object as "CDamageParameters", after which the
// part calls UpdateWheelRole(). There is no parameter script, and no derived value: the change hook is
// empty, so every setter only stores. The structure, animation and weapon code read the fields directly.
//
// Declaration order is the order below (it is the order of the methods and the clear operations). The
// scrolling-material, smash, light, weapon, sound, trailer and caterpillar-track properties follow the
// suspension roles; they are declared by the code that reads them.
//
// Threads: built and scripted on the thread that loads the vehicle's structure; read without locking.
#pragma once

#include <set>
#include <string>
#include <unordered_map>

#include "game/tuning/CParameterObject.h"
#include "game/tuning/PropertyContainers.h"
#include "game/tuning/structure/AnimationDriver.h"
#include "game/tuning/structure/PartEffectRecords.h"
#include "game/tuning/structure/PartMotionRecords.h"
#include "game/tuning/structure/TrackWheelRecords.h"
#include "game/tuning/wheels/WeaponEntry.h"

// The part's wheel roles by PhysicsPropertyId (each once), and its indexed roles, index by kind (the
// first index added for a kind stays).
using QvParamSet_PhysicsProperty = std::set<qvS32>;
using QvParamMap_IndexedPhysics = std::unordered_map<qvS32, qvS32>;

class CDamageParameters : public CParameterObject {
public:
    static constexpr const char* kClassName = "CDamageParameters";

    CDamageParameters();
    static const PropertyClassInfo kClassInfo;

    // ---- Physics and rendering -----------------------------------------------------------------------
    float Crushability{};
    float Resiliance{};
    qvV3 CollisionBoundsMultiplier{};
    QvParamList_V4 UnidirectionalWeakness;
    QvParamList_V4 BidirectionalWeakness;
    float Stiffness{};
    float Mass{};
    qvV3 CentreOfMass{};
    QvParamSet_PhysicsProperty PhysicsProperty;
    QvParamMap_IndexedPhysics IndexedPhysicsProperty;
    qvS32 ShapeType{};              // ShapeTypeId
    qvS32 GangedWheelRotation{};    // PhysicsPropertyId
    qvS32 GangedWheelSuspension{};  // PhysicsPropertyId
    qvS32 GangedWheelSteering{};    // PhysicsPropertyId
    bool WheelTracksGround{};
    float SteeringProportion{};
    float Restitution{};
    bool AlwaysJointed{};
    qvS32 RenderLevel{};
    QvParamMap_Text_S32 LumpRenderLevel;  // exact, case-sensitive lump names
    bool ShapeTracking{};
    bool ShapeExcludesOpponents{};

    // ---- Motions of the part before the suspension solve ------------------------------------------------
    DrivenMotion PreIK_RotateInX;
    DrivenMotion PreIK_RotateInY;
    DrivenMotion PreIK_RotateInZ;
    PointToPointLink PreIK_SnapPointToPointOnOtherPart;
    PointToLineLink PreIK_RotatePointToLineOnOtherPart;
    PointToPointLink PreIK_RotatePointToPointOnOtherPart;

    // ---- Motions after the suspension solve ---------------------------------------------------------------
    DrivenMotion PostIK_RotateInX;
    DrivenMotion PostIK_RotateInY;
    DrivenMotion PostIK_RotateInZ;
    DrivenOscillation PostIK_OscillateInX;
    DrivenOscillation PostIK_OscillateInY;
    DrivenOscillation PostIK_OscillateInZ;
    DrivenMotion PostIK_SlideInX;
    DrivenMotion PostIK_SlideInY;
    DrivenMotion PostIK_SlideInZ;
    DrivenRocking PostIK_RockInX;
    DrivenRocking PostIK_RockInY;
    DrivenRocking PostIK_RockInZ;
    QvParamList_NamedAnimation PostIK_NamedRotateInX;
    QvParamList_NamedAnimation PostIK_NamedRotateInY;
    QvParamList_NamedAnimation PostIK_NamedRotateInZ;
    QvParamList_NamedOscillation PostIK_NamedOscillateInX;
    QvParamList_NamedOscillation PostIK_NamedOscillateInY;
    QvParamList_NamedOscillation PostIK_NamedOscillateInZ;
    QvParamList_NamedAnimation PostIK_NamedSlideInX;
    QvParamList_NamedAnimation PostIK_NamedSlideInY;
    QvParamList_NamedAnimation PostIK_NamedSlideInZ;
    QvParamList_NamedRocking PostIK_NamedRockInX;
    QvParamList_NamedRocking PostIK_NamedRockInY;
    QvParamList_NamedRocking PostIK_NamedRockInZ;
    PointToPointLink PostIK_SnapPointToPointOnOtherPart;
    PointToLineLink PostIK_RotatePointToLineOnOtherPart;
    PointToPointLink PostIK_RotatePointToPointOnOtherPart;
    PointToPointLink PostIK_RotatePointToPointOnOtherPartWithScaling;
    DrivenVibration PostIK_RotateVibrateX;
    DrivenVibration PostIK_RotateVibrateY;
    DrivenVibration PostIK_RotateVibrateZ;
    QvParamList_NamedVibration PostIK_NamedRotateVibrateX;
    QvParamList_NamedVibration PostIK_NamedRotateVibrateY;
    QvParamList_NamedVibration PostIK_NamedRotateVibrateZ;

    // ---- Suspension roles (before the suspension solve) -------------------------------------------------
    SuspensionArm PreIK_WishboneUpper;
    SuspensionArm PreIK_WishboneLower;
    SuspensionMount PreIK_WishboneMountUpperFL;
    SuspensionMount PreIK_WishboneMountLowerFL;
    SuspensionMount PreIK_WishboneMountUpperFR;
    SuspensionMount PreIK_WishboneMountLowerFR;
    SuspensionMount PreIK_WishboneMountUpperRL;
    SuspensionMount PreIK_WishboneMountLowerRL;
    SuspensionMount PreIK_WishboneMountUpperRR;
    SuspensionMount PreIK_WishboneMountLowerRR;
    SuspensionHub PreIK_WishboneHub;
    SuspensionArm PreIK_StrutWishbone;
    SuspensionMount PreIK_StrutWishboneMountFL;
    SuspensionMount PreIK_StrutWishboneMountFR;
    SuspensionMount PreIK_StrutWishboneMountRL;
    SuspensionMount PreIK_StrutWishboneMountRR;
    SuspensionMount PreIK_StrutUpperMountFL;
    SuspensionMount PreIK_StrutUpperMountFR;
    SuspensionMount PreIK_StrutUpperMountRL;
    SuspensionMount PreIK_StrutUpperMountRR;
    SuspensionHub PreIK_StrutHub;
    SuspensionMount PreIK_LiveAxle;
    SuspensionMount PreIK_LiveAxle_Hub;
    TrailingArm PreIK_LiveAxle_TrailingArm;
    SuspensionMount PreIK_LiveAxle_TrailingArmMount;

    // ---- Scrolling materials and smash effects ----------------------------------------------------------
    QvParamList_NamedAnimation PostIK_NamedScrollMaterialInU;  // driver, rate, material of the part
    QvParamList_NamedAnimation PostIK_NamedScrollMaterialInV;
    std::string CrushDamageSoundSubCat;  // "Glass", "GlassLens", ... (case-blind); empty: none
    QvParamMap_SmashMaterial CrushDamageMaterial;  // by smash level (or negative token); first entry kept
    QvParamMap_SmashEmitter CrushDamageEmitter;
    QvParamList_DetachEmitter DetachPartEmitter;
    QvParamList_DetachEmitter DetachParentEmitter;  // need the weld that holds the part to its parent

    // ---- Lights, driver box, weapons and sounds ---------------------------------------------------------
    QvParamList_FunctionalLight FunctionalLight;
    QvParamList_Colour DriverBoxVertexColour;  // the structure code uses the first 16
    bool DriverEjectionSmash{};                // the part smashed when the driver is thrown out
    QvParamList_Weapon PedWeapon;
    QvParamList_Float VehicleSimpleWeapon;  // one weapon per number, holding only that number
    QvParamList_Weapon VehicleWeapon;
    QvParamList_Weapon AccessoryWeapon;
    std::string SoundConfigFile;  // the crash-sound definition; empty: none

    // ---- Trailer and caterpillar tracks -------------------------------------------------------------------
    TrailerHitchEntry TrailerHitch;
    QvParamList_Text TrailerLegs_Up;    // lumps showing the legs raised
    QvParamList_Text TrailerLegs_Down;  // and lowered
    TrackWheelEntry CaterpillarTrack_RoadWheel;  // track kQvNoCaterpillarTrack: not a road wheel
    QvParamList_TrackWheel CaterpillarTrack_Idler;
    QvParamList_TrackWheel CaterpillarTrack_DriveWheel;
    QvParamList_TrackWheel CaterpillarTrack_ReturnRoller;
    QvParamList_NamedTrackWheel CaterpillarTrack_NamedIdler;
    QvParamList_NamedTrackWheel CaterpillarTrack_NamedDriveWheel;
    QvParamList_NamedTrackWheel CaterpillarTrack_NamedReturnRoller;
    TrackWheelEntry CaterpillarTrack_DefinesSpeed;  // radius 0: the part sets no track's speed

    // ---- Visibility --------------------------------------------------------------------------------------
    bool HiddenByCheat{};  // hidden while the part-visibility update runs with its cheat on

    // ---- Derived: not a property (no method, no clear operation) -----------------------------------------
    // The part plays a wheel role and moves with its wheel instead of holding its rest pose. Recomputed by
    // UpdateWheelRole after the part's chunk; the animation set-up also sets it for parts it moves by IK.
    bool HasWheelRole = false;

    // ---- Native access (typed setters of the other properties: CParameterObject::Set) ----------------------
    void AddPhysicsProperty(qvS32 id) { Insert(PhysicsProperty, id); }
    void AddIndexedPhysicsProperty(qvS32 kind, qvS32 index) { Add(IndexedPhysicsProperty, kind, index); }
    // Level first, then the lump's name; a name already present keeps its level.
    void AddLumpRenderLevel(qvS32 level, const std::string& lump) { Add(LumpRenderLevel, lump, level); }
    bool HasPhysicsProperty(qvS32 id) const { return PhysicsProperty.count(id) != 0; }
    bool HasIndexedPhysicsProperty(qvS32 kind) const { return IndexedPhysicsProperty.count(kind) != 0; }
    void SetTrailerHitch(const qvV3& point, qvU32 value) { Set(TrailerHitch, TrailerHitchEntry{point, value}); }
    void SetCaterpillarTrack_RoadWheel(qvS32 track, float radius) {
        Set(CaterpillarTrack_RoadWheel, TrackWheelEntry{track, radius});
    }
    void SetCaterpillarTrack_DefinesSpeed(qvS32 track, float radius) {
        Set(CaterpillarTrack_DefinesSpeed, TrackWheelEntry{track, radius});
    }
    // Stores the flag without the change hook (it is not a property).
    void SetHasWheelRole(bool value) { HasWheelRole = value; }
    // HasWheelRole from the wheel roles: any PhysicsPropertyId from FRONT_LEFT_WHEEL to
    // REAR_RIGHT_POINT_OF_STEERING, or any indexed kind from WHEEL to POINT_OF_STEERING. The steering roles
    // and STEERING_WHEEL do not move a part with a wheel.
    void UpdateWheelRole();

    // The defaults that the clear operations do not give (run by every construction).
    void ResetDamageParameters();

protected:
    void SetDefaults() override { ResetDamageParameters(); }
};
