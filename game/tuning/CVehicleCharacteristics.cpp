/*
 * Describes a vehicle's characteristics to the property system and gives them their starting
 * values. The Read functions turn the arguments of one script call into one list element, and the
 * codecs built on the list types connect those lists to their rows. On construction the rows'
 * clear operations run first and SetDefaults second, so the values set there win over the zeros in
 * the table. The vehicle's own chunk can then overwrite both.
 */
#include "game/tuning/CVehicleCharacteristics.h"

#include <iterator>

#include "engine/scripting/stack/qv_IStack.h"
#include "game/tuning/PropertyContainerCodecs.h"
#include "game/tuning/PropertyDeclare.h"

// The order of the gets is the order of the script's arguments, so swapping two of them changes
// what existing data means. For example (1, "left", 0.5, 2.0) gives track 1, name "left" and
// values {0.5, 2.0}.
void CaterpillarTrackSegmentDefinition::Read(IStack& stack, CaterpillarTrackSegmentDefinition& out) {
    stack.get_qvS32(out.track).get_textAsString(out.name).get_qvScalar(out.values[0]).get_qvScalar(out.values[1]);
}
void CaterpillarTrackSagHeights::Read(IStack& stack, CaterpillarTrackSagHeights& out) {
    stack.get_qvS32(out.track).get_qvScalar(out.heights[0]).get_qvScalar(out.heights[1]);
}
void CaterpillarTrackDamageMode::Read(IStack& stack, CaterpillarTrackDamageMode& out) {
    stack.get_qvS32(out.track).get_qvS32(out.mode).get_qvScalar(out.values[0]).get_qvScalar(out.values[1]);
}
// Takes five values: the track, then one for each of the four array elements.
void CaterpillarTrackDamageWobble::Read(IStack& stack, CaterpillarTrackDamageWobble& out) {
    stack.get_qvS32(out.track);
    for (float& value : out.values) stack.get_qvScalar(value);
}
void CaterpillarTrackSoundVolumes::Read(IStack& stack, CaterpillarTrackSoundVolumes& out) {
    // The length of the array in the header decides how many values follow the track, at present
    // five; making it longer would make the scripts' calls too short.
    stack.get_qvS32(out.track);
    for (float& value : out.values) stack.get_qvScalar(value);
}

namespace {

// One codec per list type, shared by the properties of that type: the two clunk volume lists both
// use the sound codec. The codecs need static storage, because the constexpr table below refers to
// them.
const PropertyContainerCodec kQvParamListCodecTrackSegment = PropertyAppendListCodec<QvParamList_TrackSegment>();
const PropertyContainerCodec kQvParamListCodecTrackSag = PropertyAppendListCodec<QvParamList_TrackSag>();
const PropertyContainerCodec kQvParamListCodecTrackDamageMode = PropertyAppendListCodec<QvParamList_TrackDamageMode>();
const PropertyContainerCodec kQvParamListCodecTrackWobble = PropertyAppendListCodec<QvParamList_TrackWobble>();
const PropertyContainerCodec kQvParamListCodecTrackSound = PropertyAppendListCodec<QvParamList_TrackSound>();

// The value the vehicle's damaged-track code reads as "take the game parameters' factor". A vehicle whose
// chunk gives no track factors would otherwise default to 0 and drive its damaged tracks without friction
// or rolling resistance, ignoring the game's tuned factors: the default mends that fault.
constexpr float kQvTrackFactorFromGame = -1.0f;

// Shorthand for the rows of this table only, undefined again right after it.
#define QV_VC CVehicleCharacteristics
constexpr PropertyRow kCharacteristicsRows[] = {
    QV_PROPERTY_FLOAT(QV_VC, DefenceAgainstCars, 0),
    QV_PROPERTY_FLOAT(QV_VC, DefenceGeneral, 0),
    QV_PROPERTY_FLOAT(QV_VC, Offence, 0),
    QV_PROPERTY_FLOATS(QV_VC, DownwardCrushingExtraOffence),
    QV_PROPERTY_FLOAT(QV_VC, ValueFactor, 0),
    QV_PROPERTY_FLOAT(QV_VC, WholeBodyDeformationFactor, 0),
    QV_PROPERTY_FLOAT(QV_VC, ExtraFallingDamageThreshold, 0),
    QV_PROPERTY_FLOAT(QV_VC, ExtraFallingDamageFactor, 0),
    QV_PROPERTY_BOOL(QV_VC, AllowCOMZOutsideOfWheelbase, 0),
    QV_PROPERTY_FLOAT(QV_VC, Damage_RandomCrumplingRandomMax, 0),
    QV_PROPERTY_FLOAT(QV_VC, Damage_WBDRandomCrumplingRandomMax, 0),
    QV_PROPERTY_FLOAT(QV_VC, Damage_MaxDeflectionForDamageTexture, 0),
    QV_PROPERTY_FLOAT(QV_VC, WheelRadius, 0),
    QV_PROPERTY_FLOAT(QV_VC, WheelRadiusFactor, 0),
    QV_PROPERTY_CONTAINER(QV_VC, PermanentPowerup, kGet, kQvParamListCodec_Text),
    QV_PROPERTY_FLOAT(QV_VC, AirBrakeMinSpeed, 0),
    QV_PROPERTY_FLOAT(QV_VC, AirBrakeMaxSpeed, 0),
    QV_PROPERTY_FLOAT(QV_VC, AirBrakeMinParametric, 0),
    QV_PROPERTY_FLOAT(QV_VC, AirBrakeMovementUpTime, 0),
    QV_PROPERTY_FLOAT(QV_VC, AirBrakeMovementDownTime, 0),
    QV_PROPERTY_FLOAT(QV_VC, AirBrakeDropTime, 0),
    QV_PROPERTY_FLOAT(QV_VC, AerofoilUpSpeed, 0),
    QV_PROPERTY_FLOAT(QV_VC, AerofoilDownSpeed, 0),
    QV_PROPERTY_FLOAT(QV_VC, AerofoilMovementUpTime, 0),
    QV_PROPERTY_FLOAT(QV_VC, AerofoilMovementDownTime, 0),
    QV_PROPERTY_FLOAT(QV_VC, Aerofoil2UpSpeed, 0),
    QV_PROPERTY_FLOAT(QV_VC, Aerofoil2DownSpeed, 0),
    QV_PROPERTY_FLOAT(QV_VC, Aerofoil2MovementUpTime, 0),
    QV_PROPERTY_FLOAT(QV_VC, Aerofoil2MovementDownTime, 0),
    QV_PROPERTY_TEXT(QV_VC, AerofoilOpenSound, ""),
    QV_PROPERTY_TEXT(QV_VC, AerofoilCloseSound, ""),
    QV_PROPERTY_TEXT(QV_VC, AerofoilSoundLump, ""),
    QV_PROPERTY_CONTAINER(QV_VC, CaterpillarTrack_SegmentDefinition, kNameOnly, kQvParamListCodecTrackSegment),
    QV_PROPERTY_CONTAINER(QV_VC, CaterpillarTrack_SagHeights, kNameOnly, kQvParamListCodecTrackSag),
    QV_PROPERTY_CONTAINER(QV_VC, CaterpillarTrack_DamageMode, kNameOnly, kQvParamListCodecTrackDamageMode),
    QV_PROPERTY_CONTAINER(QV_VC, CaterpillarTrack_DamageWobble, kNameOnly, kQvParamListCodecTrackWobble),
    QV_PROPERTY_FLOAT(QV_VC, Damage_CaterpillarTrack_Damaged_FrictionFactor, 0),
    QV_PROPERTY_FLOAT(QV_VC, Damage_CaterpillarTrack_Damaged_RollingResistance, 0),
    QV_PROPERTY_FLOAT(QV_VC, Damage_CaterpillarTrack_AllDamaged_FrictionFactor, 0),
    QV_PROPERTY_FLOAT(QV_VC, Damage_CaterpillarTrack_AllDamaged_RollingResistance, 0),
    QV_PROPERTY_FLOATS(QV_VC, Damage_CaterpillarTrack_SoundWhineVolume),
    QV_PROPERTY_FLOATS(QV_VC, Damage_CaterpillarTrack_SoundWhinePitch),
    QV_PROPERTY_CONTAINER(QV_VC, Damage_CaterpillarTrack_SoundClunkVolume, kNameOnly, kQvParamListCodecTrackSound),
    QV_PROPERTY_CONTAINER(QV_VC, Damage_CaterpillarTrack_SoundHighSpeedClunkVolume, kNameOnly,
                          kQvParamListCodecTrackSound),
    QV_PROPERTY_FLOAT(QV_VC, TowingPowerMultiplier, 0),
    QV_PROPERTY_FLOAT(QV_VC, TowingTractionMultiplier, 0),
    QV_PROPERTY_FLOAT(QV_VC, TowingSteerSpeedMultiplier, 0),
    QV_PROPERTY_BOOL(QV_VC, ImmuneToWheelDamage, 0),
    QV_PROPERTY_BOOL(QV_VC, CannotBeSplit, 0),
    QV_PROPERTY_FLOATS(QV_VC, GridExtraSpace),
};
#undef QV_VC
// Guards against a row added or dropped by accident; a deliberate change updates this number, the
// header's member and, where 0 or empty is the wrong start, SetDefaults.
static_assert(std::size(kCharacteristicsRows) == 50, "the vehicle characteristics changed");

}  // namespace

// Passes false where the classes fed by a parameter script pass true: these values come from the
// vehicle's chunk.
const PropertyClassInfo CVehicleCharacteristics::kClassInfo =
    QV_PARAMETER_CLASS_INFO(CVehicleCharacteristics, false, kCharacteristicsRows);

// Each vehicle has an object of its own, so the registry's current object is merely the last one
// constructed and does not stand for a particular vehicle.
CVehicleCharacteristics::CVehicleCharacteristics() : CParameterObject(kClassInfo) { Construct(); }

// Runs after the clear operations and before the chunk's values arrive. Moving these stores ahead
// of the clearing would lose the 1 and the four -1 values, since those rows clear to 0. Each Set
// also calls Changed, which does nothing more here because this class keeps the empty OnChanged.
void CVehicleCharacteristics::SetDefaults() {
    Set(WholeBodyDeformationFactor, 1.0f);
    SetGridExtraSpace(0.0f, 0.0f, 0.0f);
    // The empty braces make an array of zeros. They compile because Set deduces its type from the
    // member alone, not from the value.
    Set(Damage_CaterpillarTrack_SoundWhineVolume, {});
    Set(Damage_CaterpillarTrack_SoundWhinePitch, {});
    SetDownwardCrushingExtraOffence(0.0f, 0.0f, 0.0f);
    // The damaged and all-damaged cases each have a friction and a resistance factor, and all four
    // need the marker: one left at 0 would be taken as a real factor of zero.
    Set(Damage_CaterpillarTrack_Damaged_FrictionFactor, kQvTrackFactorFromGame);
    Set(Damage_CaterpillarTrack_Damaged_RollingResistance, kQvTrackFactorFromGame);
    Set(Damage_CaterpillarTrack_AllDamaged_FrictionFactor, kQvTrackFactorFromGame);
    Set(Damage_CaterpillarTrack_AllDamaged_RollingResistance, kQvTrackFactorFromGame);
}
