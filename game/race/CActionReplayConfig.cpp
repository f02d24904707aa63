/*
 * Declares the action replay's tuning as script properties and ties them to the class info its
 * constructor uses. A reader gets the values through the property registry, which hands out the
 * class's current object.
 */
#include "game/race/CActionReplayConfig.h"

#include "game/tuning/PropertyClassRegistry.h"
#include "game/tuning/PropertyDeclare.h"

namespace {

// Every property's clear operation sets it to 0 (the list: emptied); the script gives the values.
constexpr PropertyRow kActionReplayRows[] = {
    QV_PROPERTY_S32(CActionReplayConfig, BufferSizeMB, 0),
    QV_PROPERTY_FLOAT(CActionReplayConfig, FastRate, 0),
    QV_PROPERTY_FLOAT(CActionReplayConfig, GotoFastRate, 0),
    QV_PROPERTY_FLOAT(CActionReplayConfig, MaxDistanceForMousePickCamera, 0),
    QV_PROPERTY_FLOAT(CActionReplayConfig, FrameSpeedChangeCount, 0),
    QV_PROPERTY_CONTAINER(CActionReplayConfig, FrameMovementFrameRates, kGet, kQvParamListCodec_Float),
};

}  // namespace

const PropertyClassInfo CActionReplayConfig::kClassInfo =
    QV_PARAMETER_CLASS_INFO(CActionReplayConfig, true, kActionReplayRows);

CActionReplayConfig::CActionReplayConfig() : CParameterObject(kClassInfo) { Construct(); }

// The cast relies on the registry filing only this class under kClassName. A null from the
// registry stays null, so callers must test it.
CActionReplayConfig* CActionReplayConfig::Current() {
    return static_cast<CActionReplayConfig*>(PropertyClassRegistry_CurrentObject(kClassName));
}
