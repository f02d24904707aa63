/*
 * Declares the damage and structure properties of a car part as one table of 114 rows, and
 * supplies their reset values. Each row ties a member to its script method names, its clear
 * behaviour and, for containers and records, a codec that several rows may share; the constructor
 * hands the table to CParameterObject through kClassInfo. Clearing by row empties containers and
 * restores simple values but leaves records alone, which is why ResetDamageParameters assigns
 * records itself. UpdateWheelRole condenses the two wheel property containers into one flag, so it
 * gives a current answer only when run after they have been filled.
 */
#include "game/tuning/structure/CDamageParameters.h"

#include <iterator>
#include <string>

#include "engine/scripting/stack/qv_IStack.h"
#include "game/tuning/PropertyCodecs.h"
#include "game/tuning/PropertyContainerCodecs.h"
#include "game/tuning/PropertyDeclare.h"

namespace {

// Add_PhysicsProperty(name): a name of the table adds its position; any other name changes nothing.
int AddPhysicsPropertyByName(void* container, IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    // The set stores table positions, not texts, so "FRONT_LEFT_WHEEL" goes in as 1, the number
    // UpdateWheelRole later asks for.
    const int id = PropertyCodec_FindName(kPhysicsPropertyNames, name.c_str());
    // Position 0, "NONE", is a valid match and is inserted too; it does not count as a wheel role
    // because that search starts at 1. A repeated name leaves the set unchanged.
    if (id >= 0) static_cast<QvParamSet_PhysicsProperty*>(container)->insert(id);
    return 0;
}
// Add_IndexedPhysicsProperty(kind name, index): both arguments are read before the name is looked up.
int AddIndexedPhysicsPropertyByName(void* container, IStack& stack) {
    std::string name;
    qvS32 index = 0;
    stack.get_textAsString(name).get_qvS32(index);
    // The kind becomes the map key and the index its value: "POINT_OF_SUSPENSION" with 2 is stored
    // as 3 -> 2.
    const int kind = PropertyCodec_FindName(kIndexedPhysicsKindNames, name.c_str());
    // try_emplace keeps the first index given for a kind, so adding "WHEEL" with 0 and then with 1
    // leaves 0. A part therefore holds at most one index per kind.
    if (kind >= 0) static_cast<QvParamMap_IndexedPhysics*>(container)->try_emplace(kind, index);
    return 0;
}

// The null entries are the get and test operations. They go with the kNone getter token in the
// PhysicsProperty row; changing that token to kGet or kTest would call for a real function here.
const PropertyContainerCodec kPhysicsPropertyCodec{&AddPhysicsPropertyByName, nullptr, nullptr,
                                                   &PropertyContainerClear<QvParamSet_PhysicsProperty>};
// The clear function must be instantiated for the same container type that the add function casts
// to, because both receive the member as an untyped pointer.
const PropertyContainerCodec kIndexedPhysicsCodec{&AddIndexedPhysicsPropertyByName, nullptr, nullptr,
                                                  &PropertyContainerClear<QvParamMap_IndexedPhysics>};

// From here on, each codec is tied to one record or container type, while the rows pass the member
// as void*. The compiler cannot check that pairing, so a row that names a codec of another type
// would still build and then misread the member's memory.
const PropertyContainerCodec kDrivenMotionCodec = PropertyRecordCodec<DrivenMotion>();
const PropertyContainerCodec kDrivenOscillationCodec = PropertyRecordCodec<DrivenOscillation>();
const PropertyContainerCodec kDrivenRockingCodec = PropertyRecordCodec<DrivenRocking>();
const PropertyContainerCodec kDrivenVibrationCodec = PropertyRecordCodec<DrivenVibration>();
const PropertyContainerCodec kPointToPointCodec = PropertyRecordCodec<PointToPointLink>();
const PropertyContainerCodec kPointToLineCodec = PropertyRecordCodec<PointToLineLink>();
const PropertyContainerCodec kSuspensionArmCodec = PropertyRecordCodec<SuspensionArm>();
const PropertyContainerCodec kSuspensionHubCodec = PropertyRecordCodec<SuspensionHub>();
const PropertyContainerCodec kSuspensionMountCodec = PropertyRecordCodec<SuspensionMount>();
const PropertyContainerCodec kTrailingArmCodec = PropertyRecordCodec<TrailingArm>();
// The append codecs carry no knowledge of axis or motion. This one serves the named rotate, slide
// and material scroll lists alike, so a change to NamedAnimation's codec reaches all of those
// properties.
const PropertyContainerCodec kNamedAnimationCodec = PropertyAppendListCodec<QvParamList_NamedAnimation>();
const PropertyContainerCodec kNamedOscillationCodec = PropertyAppendListCodec<QvParamList_NamedOscillation>();
const PropertyContainerCodec kNamedRockingCodec = PropertyAppendListCodec<QvParamList_NamedRocking>();
const PropertyContainerCodec kNamedVibrationCodec = PropertyAppendListCodec<QvParamList_NamedVibration>();
// These two maps are the ones declared with kTest, so scripts see Test_CrushDamageMaterial and
// Test_CrushDamageEmitter instead of a Get_ method.
const PropertyContainerCodec kSmashMaterialCodec = PropertyTestMapCodec<QvParamMap_SmashMaterial>();
const PropertyContainerCodec kSmashEmitterCodec = PropertyTestMapCodec<QvParamMap_SmashEmitter>();
const PropertyContainerCodec kDetachEmitterCodec = PropertyAppendListCodec<QvParamList_DetachEmitter>();
const PropertyContainerCodec kFunctionalLightCodec = PropertyAppendListCodec<QvParamList_FunctionalLight>();
const PropertyContainerCodec kWeaponCodec = PropertyAppendListCodec<QvParamList_Weapon>();
const PropertyContainerCodec kTrailerHitchCodec = PropertyRecordCodec<TrailerHitchEntry>();
// Shared by CaterpillarTrack_RoadWheel and CaterpillarTrack_DefinesSpeed, which are single
// records; the idler, drive wheel and return roller properties are lists and use the two codecs
// below.
const PropertyContainerCodec kTrackWheelCodec = PropertyRecordCodec<TrackWheelEntry>();
const PropertyContainerCodec kTrackWheelListCodec = PropertyAppendListCodec<QvParamList_TrackWheel>();
const PropertyContainerCodec kNamedTrackWheelListCodec = PropertyAppendListCodec<QvParamList_NamedTrackWheel>();

// The short alias works because the row macros turn only the member name into text and use the
// class just to form a member pointer. QV_PARAMETER_CLASS_INFO does make text of its class
// argument, so it is given the full name further down.
#define QV_DP CDamageParameters
#define QV_DP_RECORD(Name, Codec) QV_PROPERTY_RECORD(QV_DP, Name, Codec)
#define QV_DP_NAMED_LIST(Name, Codec) QV_PROPERTY_CONTAINER(QV_DP, Name, kNameOnly, Codec)
// The table can be constexpr because it stores only the addresses of the codecs and name tables,
// never their contents. Defaults are mostly zero, but SteeringProportion clears to 1.0 and
// ShapeTracking to true. The named lists use kNameOnly: FunctionalLight, for instance, has
// Add_FunctionalLight and a getter name, but no Get_ method behind it. A new record row also needs
// a first value from its member initialiser or from ResetDamageParameters, since clearing never
// touches a record.
constexpr PropertyRow kDamageRows[] = {
    // Physics and rendering.
    QV_PROPERTY_FLOAT(QV_DP, Crushability, 0),
    QV_PROPERTY_FLOAT(QV_DP, Resiliance, 0),
    QV_PROPERTY_V3(QV_DP, CollisionBoundsMultiplier, 0, 0, 0),
    QV_PROPERTY_CONTAINER(QV_DP, UnidirectionalWeakness, kGet, kQvParamListCodec_V4),
    QV_PROPERTY_CONTAINER(QV_DP, BidirectionalWeakness, kGet, kQvParamListCodec_V4),
    QV_PROPERTY_FLOAT(QV_DP, Stiffness, 0),
    QV_PROPERTY_FLOAT(QV_DP, Mass, 0),
    QV_PROPERTY_V3(QV_DP, CentreOfMass, 0, 0, 0),
    QV_PROPERTY_CONTAINER(QV_DP, PhysicsProperty, kNone, kPhysicsPropertyCodec),
    QV_PROPERTY_CONTAINER(QV_DP, IndexedPhysicsProperty, kNone, kIndexedPhysicsCodec),
    QV_PROPERTY_NAMED(QV_DP, ShapeType, kShapeTypeNames, kShapeType_Default),
    QV_PROPERTY_NAMED(QV_DP, GangedWheelRotation, kPhysicsPropertyNames, kPhysicsProperty_None),
    QV_PROPERTY_NAMED(QV_DP, GangedWheelSuspension, kPhysicsPropertyNames, kPhysicsProperty_None),
    QV_PROPERTY_NAMED(QV_DP, GangedWheelSteering, kPhysicsPropertyNames, kPhysicsProperty_None),
    QV_PROPERTY_BOOL(QV_DP, WheelTracksGround, 0),
    QV_PROPERTY_FLOAT(QV_DP, SteeringProportion, 1.0),
    QV_PROPERTY_FLOAT(QV_DP, Restitution, 0),
    QV_PROPERTY_BOOL(QV_DP, AlwaysJointed, 0),
    QV_PROPERTY_S32(QV_DP, RenderLevel, 0),
    QV_PROPERTY_CONTAINER(QV_DP, LumpRenderLevel, kGet, kQvParamMapCodec_Text_S32),
    QV_PROPERTY_BOOL(QV_DP, ShapeTracking, 1),
    QV_PROPERTY_BOOL(QV_DP, ShapeExcludesOpponents, 0),
    // Motions of the part before the suspension solve.
    QV_DP_RECORD(PreIK_RotateInX, kDrivenMotionCodec),
    QV_DP_RECORD(PreIK_RotateInY, kDrivenMotionCodec),
    QV_DP_RECORD(PreIK_RotateInZ, kDrivenMotionCodec),
    QV_DP_RECORD(PreIK_SnapPointToPointOnOtherPart, kPointToPointCodec),
    QV_DP_RECORD(PreIK_RotatePointToLineOnOtherPart, kPointToLineCodec),
    QV_DP_RECORD(PreIK_RotatePointToPointOnOtherPart, kPointToPointCodec),
    // Motions after the suspension solve.
    QV_DP_RECORD(PostIK_RotateInX, kDrivenMotionCodec),
    QV_DP_RECORD(PostIK_RotateInY, kDrivenMotionCodec),
    QV_DP_RECORD(PostIK_RotateInZ, kDrivenMotionCodec),
    QV_DP_RECORD(PostIK_OscillateInX, kDrivenOscillationCodec),
    QV_DP_RECORD(PostIK_OscillateInY, kDrivenOscillationCodec),
    QV_DP_RECORD(PostIK_OscillateInZ, kDrivenOscillationCodec),
    QV_DP_RECORD(PostIK_SlideInX, kDrivenMotionCodec),
    QV_DP_RECORD(PostIK_SlideInY, kDrivenMotionCodec),
    QV_DP_RECORD(PostIK_SlideInZ, kDrivenMotionCodec),
    QV_DP_RECORD(PostIK_RockInX, kDrivenRockingCodec),
    QV_DP_RECORD(PostIK_RockInY, kDrivenRockingCodec),
    QV_DP_RECORD(PostIK_RockInZ, kDrivenRockingCodec),
    QV_DP_NAMED_LIST(PostIK_NamedRotateInX, kNamedAnimationCodec),
    QV_DP_NAMED_LIST(PostIK_NamedRotateInY, kNamedAnimationCodec),
    QV_DP_NAMED_LIST(PostIK_NamedRotateInZ, kNamedAnimationCodec),
    QV_DP_NAMED_LIST(PostIK_NamedOscillateInX, kNamedOscillationCodec),
    QV_DP_NAMED_LIST(PostIK_NamedOscillateInY, kNamedOscillationCodec),
    QV_DP_NAMED_LIST(PostIK_NamedOscillateInZ, kNamedOscillationCodec),
    QV_DP_NAMED_LIST(PostIK_NamedSlideInX, kNamedAnimationCodec),
    QV_DP_NAMED_LIST(PostIK_NamedSlideInY, kNamedAnimationCodec),
    QV_DP_NAMED_LIST(PostIK_NamedSlideInZ, kNamedAnimationCodec),
    QV_DP_NAMED_LIST(PostIK_NamedRockInX, kNamedRockingCodec),
    QV_DP_NAMED_LIST(PostIK_NamedRockInY, kNamedRockingCodec),
    QV_DP_NAMED_LIST(PostIK_NamedRockInZ, kNamedRockingCodec),
    QV_DP_RECORD(PostIK_SnapPointToPointOnOtherPart, kPointToPointCodec),
    QV_DP_RECORD(PostIK_RotatePointToLineOnOtherPart, kPointToLineCodec),
    QV_DP_RECORD(PostIK_RotatePointToPointOnOtherPart, kPointToPointCodec),
    QV_DP_RECORD(PostIK_RotatePointToPointOnOtherPartWithScaling, kPointToPointCodec),
    QV_DP_RECORD(PostIK_RotateVibrateX, kDrivenVibrationCodec),
    QV_DP_RECORD(PostIK_RotateVibrateY, kDrivenVibrationCodec),
    QV_DP_RECORD(PostIK_RotateVibrateZ, kDrivenVibrationCodec),
    QV_DP_NAMED_LIST(PostIK_NamedRotateVibrateX, kNamedVibrationCodec),
    QV_DP_NAMED_LIST(PostIK_NamedRotateVibrateY, kNamedVibrationCodec),
    QV_DP_NAMED_LIST(PostIK_NamedRotateVibrateZ, kNamedVibrationCodec),
    // Suspension roles.
    QV_DP_RECORD(PreIK_WishboneUpper, kSuspensionArmCodec),
    QV_DP_RECORD(PreIK_WishboneLower, kSuspensionArmCodec),
    QV_DP_RECORD(PreIK_WishboneMountUpperFL, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_WishboneMountLowerFL, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_WishboneMountUpperFR, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_WishboneMountLowerFR, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_WishboneMountUpperRL, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_WishboneMountLowerRL, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_WishboneMountUpperRR, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_WishboneMountLowerRR, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_WishboneHub, kSuspensionHubCodec),
    QV_DP_RECORD(PreIK_StrutWishbone, kSuspensionArmCodec),
    QV_DP_RECORD(PreIK_StrutWishboneMountFL, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_StrutWishboneMountFR, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_StrutWishboneMountRL, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_StrutWishboneMountRR, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_StrutUpperMountFL, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_StrutUpperMountFR, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_StrutUpperMountRL, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_StrutUpperMountRR, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_StrutHub, kSuspensionHubCodec),
    QV_DP_RECORD(PreIK_LiveAxle, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_LiveAxle_Hub, kSuspensionMountCodec),
    QV_DP_RECORD(PreIK_LiveAxle_TrailingArm, kTrailingArmCodec),
    QV_DP_RECORD(PreIK_LiveAxle_TrailingArmMount, kSuspensionMountCodec),
    // Scrolling materials and smash effects.
    QV_DP_NAMED_LIST(PostIK_NamedScrollMaterialInU, kNamedAnimationCodec),
    QV_DP_NAMED_LIST(PostIK_NamedScrollMaterialInV, kNamedAnimationCodec),
    QV_PROPERTY_TEXT_KEPT(QV_DP, CrushDamageSoundSubCat),
    QV_PROPERTY_CONTAINER(QV_DP, CrushDamageMaterial, kTest, kSmashMaterialCodec),
    QV_PROPERTY_CONTAINER(QV_DP, CrushDamageEmitter, kTest, kSmashEmitterCodec),
    QV_DP_NAMED_LIST(DetachPartEmitter, kDetachEmitterCodec),
    QV_DP_NAMED_LIST(DetachParentEmitter, kDetachEmitterCodec),
    // Lights, driver box, weapons and sounds.
    QV_DP_NAMED_LIST(FunctionalLight, kFunctionalLightCodec),
    QV_PROPERTY_CONTAINER(QV_DP, DriverBoxVertexColour, kGet, kQvParamListCodec_Colour),
    QV_PROPERTY_BOOL(QV_DP, DriverEjectionSmash, 0),
    QV_DP_NAMED_LIST(PedWeapon, kWeaponCodec),
    QV_PROPERTY_CONTAINER(QV_DP, VehicleSimpleWeapon, kGet, kQvParamListCodec_Float),
    QV_DP_NAMED_LIST(VehicleWeapon, kWeaponCodec),
    QV_DP_NAMED_LIST(AccessoryWeapon, kWeaponCodec),
    QV_PROPERTY_TEXT_KEPT(QV_DP, SoundConfigFile),
    // Trailer and caterpillar tracks.
    QV_DP_RECORD(TrailerHitch, kTrailerHitchCodec),
    QV_PROPERTY_CONTAINER(QV_DP, TrailerLegs_Up, kGet, kQvParamListCodec_Text),
    QV_PROPERTY_CONTAINER(QV_DP, TrailerLegs_Down, kGet, kQvParamListCodec_Text),
    QV_DP_RECORD(CaterpillarTrack_RoadWheel, kTrackWheelCodec),
    QV_DP_NAMED_LIST(CaterpillarTrack_Idler, kTrackWheelListCodec),
    QV_DP_NAMED_LIST(CaterpillarTrack_DriveWheel, kTrackWheelListCodec),
    QV_DP_NAMED_LIST(CaterpillarTrack_ReturnRoller, kTrackWheelListCodec),
    QV_DP_NAMED_LIST(CaterpillarTrack_NamedIdler, kNamedTrackWheelListCodec),
    QV_DP_NAMED_LIST(CaterpillarTrack_NamedDriveWheel, kNamedTrackWheelListCodec),
    QV_DP_NAMED_LIST(CaterpillarTrack_NamedReturnRoller, kNamedTrackWheelListCodec),
    QV_DP_RECORD(CaterpillarTrack_DefinesSpeed, kTrackWheelCodec),
    // Visibility.
    QV_PROPERTY_BOOL(QV_DP, HiddenByCheat, 0),
};
#undef QV_DP_NAMED_LIST
#undef QV_DP_RECORD
#undef QV_DP
// Physics and rendering 22, motions before the solve 6, after it 34, suspension roles 25, scrolling and
// smash 7, lights to sounds 8, trailer and tracks 11, visibility 1.
static_assert(std::size(kDamageRows) == 114, "the damage parameters changed");

// The suspension roles in declaration order, for the defaults step.
SuspensionArm CDamageParameters::*const kSuspensionArms[] = {
    &CDamageParameters::PreIK_WishboneUpper, &CDamageParameters::PreIK_WishboneLower,
    &CDamageParameters::PreIK_StrutWishbone};
// Pointers to members rather than to objects, so one constant list serves every CDamageParameters
// instance; the reset step applies them to its own object.
SuspensionHub CDamageParameters::*const kSuspensionHubs[] = {&CDamageParameters::PreIK_WishboneHub,
                                                             &CDamageParameters::PreIK_StrutHub};
// A mount has one number and one point, and the live axle, its hub and its trailing arm mount
// share that type, so they belong in this list although their names do not all say mount.
SuspensionMount CDamageParameters::*const kSuspensionMounts[] = {
    &CDamageParameters::PreIK_WishboneMountUpperFL,    &CDamageParameters::PreIK_WishboneMountLowerFL,
    &CDamageParameters::PreIK_WishboneMountUpperFR,    &CDamageParameters::PreIK_WishboneMountLowerFR,
    &CDamageParameters::PreIK_WishboneMountUpperRL,    &CDamageParameters::PreIK_WishboneMountLowerRL,
    &CDamageParameters::PreIK_WishboneMountUpperRR,    &CDamageParameters::PreIK_WishboneMountLowerRR,
    &CDamageParameters::PreIK_StrutWishboneMountFL,    &CDamageParameters::PreIK_StrutWishboneMountFR,
    &CDamageParameters::PreIK_StrutWishboneMountRL,    &CDamageParameters::PreIK_StrutWishboneMountRR,
    &CDamageParameters::PreIK_StrutUpperMountFL,       &CDamageParameters::PreIK_StrutUpperMountFR,
    &CDamageParameters::PreIK_StrutUpperMountRL,       &CDamageParameters::PreIK_StrutUpperMountRR,
    &CDamageParameters::PreIK_LiveAxle,                &CDamageParameters::PreIK_LiveAxle_Hub,
    &CDamageParameters::PreIK_LiveAxle_TrailingArmMount};
// 3 arms, 2 hubs and 19 mounts, plus the single trailing arm that is reset on its own, make 25.
// The check counts entries only, so a role listed twice in place of another would still pass.
static_assert(std::size(kSuspensionArms) + std::size(kSuspensionHubs) + std::size(kSuspensionMounts) + 1 == 25,
              "a suspension role is missing from the defaults step");

}  // namespace

// The false means that no parameter script of this class's own runs at construction. The row count
// is taken from the array, so adding a row needs no change here.
const PropertyClassInfo CDamageParameters::kClassInfo = QV_PARAMETER_CLASS_INFO(CDamageParameters, false, kDamageRows);

// Construct is called from the body because the members are built only after the base constructor
// has finished, and the finders in the rows need those members to exist.
CDamageParameters::CDamageParameters() : CParameterObject(kClassInfo) { Construct(); }

// Works out whether the part moves with a wheel, from the named roles 1 to 16 or from any indexed
// kind 1 to 4. The Add_ functions above change only the containers, so the flag describes their
// contents at the time of this call.
void CDamageParameters::UpdateWheelRole() {
    bool role = false;
    // The upper limit leaves out 17 to 19: a part whose only property is "STEERING_WHEEL" gets no
    // wheel role from this loop. The loop ends at the first match.
    for (qvS32 id = kPhysicsProperty_FrontLeftWheel; id <= kPhysicsProperty_RearRightPointOfSteering && !role; ++id) {
        role = HasPhysicsProperty(id);
    }
    // Skipped entirely when the first loop has found a role. Only the kind matters here; which
    // wheel the stored index means makes no difference.
    for (qvS32 kind = kIndexedPhysics_Wheel; kind <= kIndexedPhysics_PointOfSteering && !role; ++kind) {
        role = HasIndexedPhysicsProperty(kind);
    }
    // Stored even when false, so that a flag set by an earlier call is dropped once the containers
    // no longer hold a role.
    SetHasWheelRole(role);
}

// Sets the records that need a known starting state, because their rows are declared with a clear
// operation that leaves them alone. Containers are absent for the opposite reason: their rows
// empty them.
void CDamageParameters::ResetDamageParameters() {
    // The row's default is 0 as well, so clearing and resetting agree; change both together.
    Set(Crushability, 0.0f);
    // An empty initialiser takes the starting values from the record type itself, so a changed
    // member initialiser in DrivenMotion carries over to every motion reset this way.
    Set(PreIK_RotateInX, DrivenMotion{});
    Set(PreIK_RotateInY, DrivenMotion{});
    Set(PreIK_RotateInZ, DrivenMotion{});
    Set(PostIK_RotateInX, DrivenMotion{});
    Set(PostIK_RotateInY, DrivenMotion{});
    Set(PostIK_RotateInZ, DrivenMotion{});
    // Only the single records are assigned; the PostIK_Named lists of the same motions are
    // containers and are emptied through their rows.
    Set(PostIK_OscillateInX, DrivenOscillation{});
    Set(PostIK_OscillateInY, DrivenOscillation{});
    Set(PostIK_OscillateInZ, DrivenOscillation{});
    Set(PostIK_SlideInX, DrivenMotion{});
    Set(PostIK_SlideInY, DrivenMotion{});
    Set(PostIK_SlideInZ, DrivenMotion{});
    Set(PostIK_RockInX, DrivenRocking{});
    Set(PostIK_RockInY, DrivenRocking{});
    Set(PostIK_RockInZ, DrivenRocking{});
    // Every suspension role unused: each number -1, each point the origin. The hook is empty, so the
    // order among them is not observable; the roles are walked by kind.
    const SuspensionArm unused_arm{kQvSuspensionUnused, kQvSuspensionUnused, {}, {}};
    // The values are matched to fields by position, two numbers and then three points, so
    // reordering the fields of SuspensionHub means revisiting this line.
    const SuspensionHub unused_hub{kQvSuspensionUnused, kQvSuspensionUnused, {}, {}, {}};
    const SuspensionMount unused_mount{kQvSuspensionUnused, {}};
    // Each loop takes one record type, since a member pointer list can hold only members of the
    // same type. Together the three loops cover 24 of the 25 roles.
    for (auto member : kSuspensionArms) Set(this->*member, unused_arm);
    for (auto member : kSuspensionHubs) Set(this->*member, unused_hub);
    for (auto member : kSuspensionMounts) Set(this->*member, unused_mount);
    // The only role of its type, so it is set directly; this is the extra one in the count check
    // above.
    Set(PreIK_LiveAxle_TrailingArm, TrailingArm{kQvSuspensionUnused, {}, {}});
    // No trailer hitch, no track role.
    SetTrailerHitch(qvV3{}, 0);
    // The marker kQvNoCaterpillarTrack, not the zero beside it, is what says that the part has no
    // road wheel role.
    SetCaterpillarTrack_RoadWheel(kQvNoCaterpillarTrack, 0.0f);
    // Together with the road wheel this completes the track records; the other six track
    // properties are lists, which their rows empty.
    SetCaterpillarTrack_DefinesSpeed(kQvNoCaterpillarTrack, 0.0f);
}
