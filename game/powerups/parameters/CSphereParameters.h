// CSphereParameters: a sphere around a powerup effect's owner in which targets feel the effect, with the
// effect factor falling from NearEffect at NearRadius to FarEffect at FarRadius.
//
// A block of a powerup effect's shape: the definition file's chunks set it through the class's script
// methods (Set_/Get_ and the property name), the shape tests read the members directly. Every property
// starts at zero; the defaults (FarRadius 30, both effects 1) are then set one by one through the typed
// setters, so the derived values follow each store.
//
// Threads: constructed and set on the loading thread, read by the game update.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/tuning/CParameterObject.h"

class CSphereParameters : public CParameterObject {
public:
    static constexpr const char* kClassName = "CSphereParameters";

    CSphereParameters();
    static const PropertyClassInfo kClassInfo;

    float NearRadius{};      // inside this distance the full near effect applies
    float FarRadius{};       // the sphere's outer radius
    float NearEffect{};      // the effect factor at NearRadius and inside it
    float FarEffect{};       // the effect factor at FarRadius
    qvV3 Offset{};           // the centre, in the frame of the shape's owner
    qvV3 AdditionalSpeedOffset{};  // extra centre offset at full speed
    float SpeedForMaxOffset{};     // the speed at which the whole extra offset applies; 0 turns it off
    bool UseOwnerPositionAsCenterOfAOE{};  // the reported target offset is measured from the owner

    // Derived after every store (never set from Lua).
    float NearRadiusSquared{};
    float FarRadiusSquared{};
    float RadiusRange{};   // FarRadius - NearRadius
    float EffectRange{};   // NearEffect - FarEffect

protected:
    void OnChanged() override;
    void SetDefaults() override;
};
