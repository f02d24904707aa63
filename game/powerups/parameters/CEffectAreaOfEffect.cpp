/*
 * Ties the AreaOfEffectType number to its script names and registers it as the block's single
 * property, which the constructor sets up through Construct.
 */
#include "game/powerups/parameters/CEffectAreaOfEffect.h"

#include <iterator>

#include "game/tuning/PropertyDeclare.h"

namespace {

// A name's index is the number stored, so the order follows PowerupAreaOfEffect: "SUBSPACE" at
// index 2 is kAreaSubspace.
constexpr const char* kAreaNames[] = {"GLOBAL", "SELF", "SUBSPACE", "NA"};
constexpr PropertyNameTable kAreas = {kAreaNames, static_cast<int>(std::size(kAreaNames))};

constexpr PropertyRow kAreaRows[] = {
    QV_PROPERTY_NAMED(CEffectAreaOfEffect, AreaOfEffectType, kAreas, kAreaGlobal),
};

}  // namespace

const PropertyClassInfo CEffectAreaOfEffect::kClassInfo = QV_PARAMETER_CLASS_INFO(CEffectAreaOfEffect, false, kAreaRows);

CEffectAreaOfEffect::CEffectAreaOfEffect() : CParameterObject(kClassInfo) { Construct(); }
