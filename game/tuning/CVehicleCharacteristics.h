// CVehicleCharacteristics: the tuning of a whole vehicle rather than of one of its parts (damage dealt
// and taken, falling damage, crumpling randomness, wheel radius, permanent powerups, air brake and
// aerofoils, caterpillar tracks and their damage, towing, a few switches).
//
// Each vehicle's set-up data holds one object beside its ParameterChunkRunner; the values come from the
// chunk of the vehicle's CHARACTERISTICS element, which sees the object as "CVehicleCharacteristics".
// There is no parameter script. The vehicle code reads the fields directly.
//
// The four damaged-track factors default to -1, meaning "use the game parameters' value": with 0, a
// tracked vehicle whose data does not set them would run its damaged tracks without friction.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "game/tuning/CParameterObject.h"
#include "game/tuning/PropertyContainers.h"

// The caterpillar-track list elements, their fields in the order scripts give them; the track code
// gives them their sense.
struct CaterpillarTrackSegmentDefinition {
    qvS32 track = 0;
    std::string name;
    float values[2] = {};
    static void Read(IStack& stack, CaterpillarTrackSegmentDefinition& out);
};
struct CaterpillarTrackSagHeights {
    qvS32 track = 0;
    float heights[2] = {};
    static void Read(IStack& stack, CaterpillarTrackSagHeights& out);
};
struct CaterpillarTrackDamageMode {
    qvS32 track = 0;
    qvS32 mode = 0;
    float values[2] = {};
    static void Read(IStack& stack, CaterpillarTrackDamageMode& out);
};
struct CaterpillarTrackDamageWobble {
    qvS32 track = 0;
    float values[4] = {};
    static void Read(IStack& stack, CaterpillarTrackDamageWobble& out);
};
struct CaterpillarTrackSoundVolumes {
    qvS32 track = 0;
    float values[5] = {};
    static void Read(IStack& stack, CaterpillarTrackSoundVolumes& out);
};

using QvParamList_TrackSegment = std::vector<CaterpillarTrackSegmentDefinition>;
using QvParamList_TrackSag = std::vector<CaterpillarTrackSagHeights>;
using QvParamList_TrackDamageMode = std::vector<CaterpillarTrackDamageMode>;
using QvParamList_TrackWobble = std::vector<CaterpillarTrackDamageWobble>;
using QvParamList_TrackSound = std::vector<CaterpillarTrackSoundVolumes>;

class CVehicleCharacteristics : public CParameterObject {
public:
    static constexpr const char* kClassName = "CVehicleCharacteristics";

    CVehicleCharacteristics();
    static const PropertyClassInfo kClassInfo;

    // General and damage.
    float DefenceAgainstCars{};
    float DefenceGeneral{};
    float Offence{};
    std::array<float, 3> DownwardCrushingExtraOffence{};
    float ValueFactor{};
    float WholeBodyDeformationFactor{};
    float ExtraFallingDamageThreshold{};
    float ExtraFallingDamageFactor{};
    bool AllowCOMZOutsideOfWheelbase{};
    float Damage_RandomCrumplingRandomMax{};
    float Damage_WBDRandomCrumplingRandomMax{};
    float Damage_MaxDeflectionForDamageTexture{};
    float WheelRadius{};
    float WheelRadiusFactor{};
    QvParamList_Text PermanentPowerup;
    // Air brake and aerofoils.
    float AirBrakeMinSpeed{};
    float AirBrakeMaxSpeed{};
    float AirBrakeMinParametric{};
    float AirBrakeMovementUpTime{};
    float AirBrakeMovementDownTime{};
    float AirBrakeDropTime{};
    float AerofoilUpSpeed{};
    float AerofoilDownSpeed{};
    float AerofoilMovementUpTime{};
    float AerofoilMovementDownTime{};
    float Aerofoil2UpSpeed{};
    float Aerofoil2DownSpeed{};
    float Aerofoil2MovementUpTime{};
    float Aerofoil2MovementDownTime{};
    std::string AerofoilOpenSound;
    std::string AerofoilCloseSound;
    std::string AerofoilSoundLump;
    // Caterpillar tracks and their damage.
    QvParamList_TrackSegment CaterpillarTrack_SegmentDefinition;
    QvParamList_TrackSag CaterpillarTrack_SagHeights;
    QvParamList_TrackDamageMode CaterpillarTrack_DamageMode;
    QvParamList_TrackWobble CaterpillarTrack_DamageWobble;
    float Damage_CaterpillarTrack_Damaged_FrictionFactor{};
    float Damage_CaterpillarTrack_Damaged_RollingResistance{};
    float Damage_CaterpillarTrack_AllDamaged_FrictionFactor{};
    float Damage_CaterpillarTrack_AllDamaged_RollingResistance{};
    std::array<float, 5> Damage_CaterpillarTrack_SoundWhineVolume{};
    std::array<float, 3> Damage_CaterpillarTrack_SoundWhinePitch{};
    QvParamList_TrackSound Damage_CaterpillarTrack_SoundClunkVolume;
    QvParamList_TrackSound Damage_CaterpillarTrack_SoundHighSpeedClunkVolume;
    // Towing and switches.
    float TowingPowerMultiplier{};
    float TowingTractionMultiplier{};
    float TowingSteerSpeedMultiplier{};
    bool ImmuneToWheelDamage{};
    bool CannotBeSplit{};
    std::array<float, 3> GridExtraSpace{};

    // Typed setters of the several-floats properties.
    void SetDownwardCrushingExtraOffence(float a, float b, float c) { Set(DownwardCrushingExtraOffence, {a, b, c}); }
    void SetGridExtraSpace(float a, float b, float c) { Set(GridExtraSpace, {a, b, c}); }

protected:
    void SetDefaults() override;
};
