// CConeParameters: a cone from a powerup effect's owner in which targets feel the effect: an angular
// factor from InnerEffect inside the inner cone to OuterEffect at the outer one, and a depth factor from
// NearEffect at NearDistance to FarEffect at FarDistance. Points within CylinderRadius of the cone's axis
// count as inside whatever their angle. Angles are half-angles in degrees.
//
// Each cone may be given by an angle or by a radius at FarDistance; a radius wins. After every store the
// derived values are recomputed in a fixed order: the squares, the cosines of the angles as they stand,
// the differences, then the outer and inner angle from a radius (or the radius from an angle). An angle
// changed by that last step reaches the cosines at the next store. The defaults are set one property at a
// time through the typed setters, so a new cone ends with an outer half-angle of 15 degrees, an outer
// radius of tan(15 degrees) x 30 and cosines to match.
//
// Threads: constructed and set on the loading thread, read by the game update.
#pragma once

#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/tuning/CParameterObject.h"

class CConeParameters : public CParameterObject {
public:
    static constexpr const char* kClassName = "CConeParameters";
    // The outer half-angle a cone given neither an outer angle nor an outer radius gets.
    static constexpr float kDefaultOuterAngle = 15.0f;

    CConeParameters();
    static const PropertyClassInfo kClassInfo;

    float InnerAngle{};     // the inner cone's half-angle (full angular effect)
    float OuterAngle{};     // the outer cone's half-angle
    float InnerRadius{};    // the inner cone as a radius at FarDistance instead of an angle
    float OuterRadius{};    // the outer cone as a radius at FarDistance
    float NearDistance{};   // the depth at which the near effect applies
    float FarDistance{};    // the cone's depth; 0: unlimited
    float InnerEffect{};    // the angular factor inside the inner cone
    float OuterEffect{};    // the angular factor at the outer cone
    float NearEffect{};     // the depth factor at NearDistance
    float FarEffect{};      // the depth factor at FarDistance
    float CylinderRadius{};  // points this close to the axis count as inside
    qvV3 Axis{};            // the cone's direction in the owner's frame
    qvV3 Offset{};          // the apex in the owner's frame
    std::string LumpName;   // stored and exposed only
    float NearRadius{};     // stored and exposed only
    float FarRadius{};      // stored and exposed only
    float MaxFarDistance{};          // stored and exposed only
    float SpeedForMaxFarDistance{};  // stored and exposed only

    // Derived after every store (never set from Lua).
    float NearDistanceSquared{};
    float FarDistanceSquared{};
    float CosInnerAngle{};
    float CosOuterAngle{};
    float CosAngleRange{};      // CosInnerAngle - CosOuterAngle
    float DistanceRange{};      // FarDistance - NearDistance
    float DepthEffectRange{};   // NearEffect - FarEffect
    float AngleEffectRange{};   // InnerEffect - OuterEffect
    float CylinderRadiusSquared{};

protected:
    void OnChanged() override;
    void SetDefaults() override;
};
