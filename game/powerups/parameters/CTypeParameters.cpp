/*
 * Describes a powerup type's block to the property system: one table row per script property, with
 * its clear value or its list codec, and the names of the scopes. SetDefaults then replaces the
 * clear values where a new type must start differently. Kind has no row, so neither scripts nor
 * the clear operations reach it, and its first value comes from SetDefaults.
 */
#include "game/powerups/parameters/CTypeParameters.h"

#include <iterator>

#include "game/tuning/PropertyDeclare.h"

namespace {

// Index and PowerupScope value must agree: "PLAYER" at 1 is kScopePlayer.
constexpr const char* kScopeNames[] = {"GLOBAL", "PLAYER", "INSTANTANEOUS"};
constexpr PropertyNameTable kScopes = {kScopeNames, static_cast<int>(std::size(kScopeNames))};

// Where 0 is a setting of its own, the row clears to kNotSet instead: a Price of 0 is a price,
// while -1 sends the reader to PriceTier.
constexpr PropertyRow kTypeRows[] = {
    QV_PROPERTY_NAMED(CTypeParameters, Scope, kScopes, kScopeGlobal),
    QV_PROPERTY_TEXT_KEPT(CTypeParameters, CallOut),
    QV_PROPERTY_TEXT_KEPT(CTypeParameters, SecondaryCallOut),
    QV_PROPERTY_TEXT_KEPT(CTypeParameters, SecondaryIconImage),
    QV_PROPERTY_CONTAINER(CTypeParameters, CategoryMembership, kGet, kQvParamListCodec_Text),
    QV_PROPERTY_CONTAINER(CTypeParameters, ExclusivityMembership, kGet, kQvParamListCodec_Text),
    QV_PROPERTY_BOOL(CTypeParameters, StandardDuration, 0),
    QV_PROPERTY_FLOAT(CTypeParameters, Duration, CTypeParameters::kNotSet),
    QV_PROPERTY_FLOAT(CTypeParameters, MPDuration, CTypeParameters::kNotSet),
    QV_PROPERTY_S32(CTypeParameters, ActivationCount, 0),
    QV_PROPERTY_FLOAT(CTypeParameters, TimeCharge, 0),
    QV_PROPERTY_BOOL(CTypeParameters, DontFireIfNoTargets, 0),
    QV_PROPERTY_BOOL(CTypeParameters, DisableManualActivation, 0),
    QV_PROPERTY_BOOL(CTypeParameters, AIUsable, 0),
    QV_PROPERTY_BOOL(CTypeParameters, DropWhenTrailerDetach, 0),
    QV_PROPERTY_TEXT_KEPT(CTypeParameters, FailSound),
    QV_PROPERTY_TEXT_KEPT(CTypeParameters, CollectAnnouncement),
    QV_PROPERTY_TEXT_KEPT(CTypeParameters, CollectSound),
    QV_PROPERTY_TEXT_KEPT(CTypeParameters, ActivateSound),
    QV_PROPERTY_TEXT_KEPT(CTypeParameters, SustainSound),
    QV_PROPERTY_TEXT_KEPT(CTypeParameters, DeactivateSound),
    QV_PROPERTY_TEXT_KEPT(CTypeParameters, VfxActivateSound),
    QV_PROPERTY_S32(CTypeParameters, PriceTier, CTypeParameters::kNotSet),
    QV_PROPERTY_S32(CTypeParameters, Price, CTypeParameters::kNotSet),
    QV_PROPERTY_S32(CTypeParameters, Accumulate, 0),
    QV_PROPERTY_S32(CTypeParameters, Cap, CTypeParameters::kNotSet),
    QV_PROPERTY_BOOL(CTypeParameters, HideFuse, 0),
    QV_PROPERTY_CONTAINER(CTypeParameters, GiftingTiers, kGet, kQvParamListCodec_S32),
    QV_PROPERTY_BOOL(CTypeParameters, DisallowInheritedCollisions, 0),
};

}  // namespace

const PropertyClassInfo CTypeParameters::kClassInfo = QV_PARAMETER_CLASS_INFO(CTypeParameters, false, kTypeRows);

CTypeParameters::CTypeParameters() : CParameterObject(kClassInfo) { Construct(); }

// Without these stores a new block would keep Scope 0, which is "GLOBAL", Accumulate 0, which is
// replace, and Kind 0, which is no PowerupKind.
void CTypeParameters::SetDefaults() {
    Set(Scope, kScopePlayer);
    Set(Kind, kPowerupInstant);
    Set(Accumulate, kNotSet);
}
