/*
 * Binds the wheel's fields to script properties through a table of rows and gives a new wheel its
 * starting values. The constructor hands the class info built from that table to the base class,
 * then runs Construct; SetDefaults lays the current game parameters over the class defaults. The
 * list of copied names lives in the .def file, which is expanded twice here, once to count the
 * names and once to copy the values, so both uses stay in step.
 */
#include "game/tuning/wheels/CComplicatedWheelParameters.h"

#include <iterator>

#include "game/tuning/CGameParameters.h"
#include "game/tuning/PropertyContainerCodecs.h"
#include "game/tuning/PropertyDeclare.h"

namespace {

// The weapon lists are only appended to: the weapon code reads them, scripts have no getter.
const PropertyContainerCodec kWeaponListCodec = PropertyAppendListCodec<QvParamList_Weapon>();

#define QV_CW CComplicatedWheelParameters
// One row for each scriptable field. The trailing numbers are the class defaults: 1 for
// ScrollTyreTiles and 0 for the other numeric and bool rows. The text rows carry no default, and
// the weapon lists are marked kNameOnly because they have no getter, while PuncturedStage and
// VehicleSimpleWeapon are marked kGet.
constexpr PropertyRow kWheelRows[] = {
    // Tyre model, materials and puncture stages.
    QV_PROPERTY_BOOL(QV_CW, RotateTyre, 0),
    QV_PROPERTY_FLOAT(QV_CW, ScrollTyreTiles, 1),
    QV_PROPERTY_FLOAT(QV_CW, SkidMarkWidth, 0),
    QV_PROPERTY_CONTAINER(QV_CW, PuncturedStage, kGet, kQvParamMapCodec_Float_Text),
    QV_PROPERTY_TEXT_KEPT(QV_CW, MaterialName_Tyre),
    QV_PROPERTY_TEXT_KEPT(QV_CW, MaterialName_Tyre_Punctured),
    QV_PROPERTY_TEXT_KEPT(QV_CW, MaterialName_Tyre_Derimmed),
    QV_PROPERTY_TEXT_KEPT(QV_CW, MaterialName_Tyre_Detached),
    QV_PROPERTY_FLOAT(QV_CW, WheelBoundsXFactor, 0),
    QV_PROPERTY_FLOAT(QV_CW, WheelBoundsYZFactor, 0),
    // Damaged-tyre heights, rolling resistance and friction.
    QV_PROPERTY_FLOAT(QV_CW, PuncturedHeightPercentage, 0),
    QV_PROPERTY_FLOAT(QV_CW, DerimmedHeightPercentage, 0),
    QV_PROPERTY_FLOAT(QV_CW, DerimmedTyrePenetrationPercentage, 0),
    QV_PROPERTY_FLOAT(QV_CW, DerimmedTyreTopPenetrationPercentage, 0),
    QV_PROPERTY_FLOAT(QV_CW, Punctured_RollingResistance, 0),
    QV_PROPERTY_FLOAT(QV_CW, Punctured_FrictionFactor, 0),
    QV_PROPERTY_FLOAT(QV_CW, Derimmed_RollingResistance, 0),
    QV_PROPERTY_FLOAT(QV_CW, Derimmed_FrictionFactor, 0),
    QV_PROPERTY_FLOAT(QV_CW, TyreDetached_RollingResistance, 0),
    QV_PROPERTY_FLOAT(QV_CW, TyreDetached_FrictionFactor, 0),
    QV_PROPERTY_FLOAT(QV_CW, SteeringBroken_RollingResistance, 0),
    QV_PROPERTY_FLOAT(QV_CW, SteeringBroken_FrictionFactor, 0),
    QV_PROPERTY_FLOAT(QV_CW, Damaged_Tyre_Rim_Offset, 0),
    // Derimmed-wheel slip, wobble and shift.
    QV_PROPERTY_FLOAT(QV_CW, Derimmed_MaxSpinSpeedBeforeSlipping, 0),
    QV_PROPERTY_FLOAT(QV_CW, Derimmed_SpinSpeedSlipPower, 0),
    QV_PROPERTY_FLOAT(QV_CW, Derimmed_SlipAngleFactor, 0),
    QV_PROPERTY_FLOAT(QV_CW, Derimmed_MinSpeedForYWobble, 0),
    QV_PROPERTY_FLOAT(QV_CW, Derimmed_MaxSpeedForYWobble, 0),
    QV_PROPERTY_FLOAT(QV_CW, Derimmed_YWobbleMaxAmplitude, 0),
    QV_PROPERTY_FLOAT(QV_CW, Derimmed_YWobbleMaxRate, 0),
    QV_PROPERTY_FLOAT(QV_CW, Derimmed_YWobbleMaxAngle, 0),
    QV_PROPERTY_FLOAT(QV_CW, Derimmed_MaxZSpeed, 0),
    QV_PROPERTY_FLOAT(QV_CW, Derimmed_ZShiftFactor, 0),
    QV_PROPERTY_FLOAT(QV_CW, Derimmed_MaxXSpeed, 0),
    QV_PROPERTY_FLOAT(QV_CW, Derimmed_MinXShift, 0),
    QV_PROPERTY_FLOAT(QV_CW, Derimmed_MaxXShift, 0),
    // Bent axle, detached-part physics, weld thresholds and health factors.
    QV_PROPERTY_FLOAT(QV_CW, BentAxle_MaxAngle, 0),
    QV_PROPERTY_FLOAT(QV_CW, BentAxle_XOffset, 0),
    QV_PROPERTY_FLOAT(QV_CW, BentAxle_DerimmedTyreFactor, 0),
    QV_PROPERTY_FLOAT(QV_CW, Physics_TyreMass, 0),
    QV_PROPERTY_FLOAT(QV_CW, Physics_TyreRestitution, 0),
    QV_PROPERTY_FLOAT(QV_CW, Physics_TyreDetachUpOffset, 0),
    QV_PROPERTY_FLOAT(QV_CW, Physics_TyreDetachUpThrust, 0),
    QV_PROPERTY_FLOAT(QV_CW, Physics_TyreDetachOutThrust, 0),
    QV_PROPERTY_FLOAT(QV_CW, Physics_RimMass, 0),
    QV_PROPERTY_V3(QV_CW, Physics_COM, 0, 0, 0),
    QV_PROPERTY_FLOAT(QV_CW, WheelDamageWeldThreshold, 0),
    QV_PROPERTY_FLOAT(QV_CW, TyreDamageWeldThreshold, 0),
    QV_PROPERTY_FLOAT(QV_CW, TyreDamageWeldMax, 0),
    QV_PROPERTY_FLOAT(QV_CW, Health_BentAxleFactor, 0),
    QV_PROPERTY_FLOAT(QV_CW, Health_PuncturedTyreFactor, 0),
    QV_PROPERTY_FLOAT(QV_CW, Health_DerimmedTyreFactor, 0),
    QV_PROPERTY_FLOAT(QV_CW, Health_MissingTyreFactor, 0),
    QV_PROPERTY_FLOAT(QV_CW, Health_SteeringBrokenFactor, 0),
    // Blades and wheel weapons.
    QV_PROPERTY_BOOL(QV_CW, Blades, 0),
    QV_PROPERTY_BOOL(QV_CW, Blades_Distinct, 0),
    QV_PROPERTY_FLOAT(QV_CW, Blades_Radius, 0),
    QV_PROPERTY_CONTAINER(QV_CW, PedWeapon, kNameOnly, kWeaponListCodec),
    QV_PROPERTY_CONTAINER(QV_CW, VehicleSimpleWeapon, kGet, kQvParamListCodec_Float),
    QV_PROPERTY_CONTAINER(QV_CW, VehicleWeapon, kNameOnly, kWeaponListCodec),
    QV_PROPERTY_CONTAINER(QV_CW, AccessoryWeapon, kNameOnly, kWeaponListCodec),
};
#undef QV_CW
// A field added to or removed from the table stops the build here until the count is changed with
// it.
static_assert(std::size(kWheelRows) == 61, "the wheel parameters changed");

// Each name in the .def becomes +1, so the initialiser reads 0 +1 +1 and so on, and its value is
// the number of names. Three names, for instance, would give 3.
#define QV_WHEEL_FROM_GAME(Name) +1
constexpr int kQvWheelValuesFromGame = 0
#include "game/tuning/wheels/CComplicatedWheelParameters.def"
    ;
#undef QV_WHEEL_FROM_GAME
// Compares the count alone, so a name added or dropped is caught at compile time; the 46 has to
// change together with the list.
static_assert(kQvWheelValuesFromGame == 46, "a wheel value copied from the game parameters is missing");

}  // namespace

const PropertyClassInfo CComplicatedWheelParameters::kClassInfo =
    QV_PARAMETER_CLASS_INFO(CComplicatedWheelParameters, false, kWheelRows);

// Construct is called from this body, not left to the base constructor: only here are the fields
// initialised and does a virtual call reach this class's SetDefaults. Copying uses the defaulted
// copy operations and does not pass through here.
CComplicatedWheelParameters::CComplicatedWheelParameters() : CParameterObject(kClassInfo) { Construct(); }

void CComplicatedWheelParameters::SetDefaults() {
    // A wheel built outside a race (a garage or menu preview) still takes the game's values: with the class
    // defaults alone it would have no rim mass and zero bounds factors.
    const CGameParameters* game = GameParameters_Current();
    // Without a game parameters object the table's defaults remain, such as a Physics_RimMass of
    // 0.
    if (!game) return;
// Now each name in the .def becomes one Set call, so it must be a member of both this class and
// CGameParameters or the build fails. The macro is undefined after each expansion so that the next
// one can give it another meaning.
#define QV_WHEEL_FROM_GAME(Name) Set(Name, game->Name);
#include "game/tuning/wheels/CComplicatedWheelParameters.def"
#undef QV_WHEEL_FROM_GAME
}
