// The records of the powerup effects' points on a vehicle: where each attach point rides on the parts,
// and what one start of an effect at a point says (CVehicle::BuildEffectPoints and StartPowerupEffect).
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/core/targets/PowerupVfxPoints.h"
#include "game/vehicles/structure/shape/PartAnchor.h"
#include "game/vehicles/car/IVehicleRace.h"

namespace QV {
class Lump;
}

// An attach point of one of the vehicle's VFX anchors, riding on the part that holds it.
struct VehicleVfxAnchorPoint {
    VehicleVfxAttachPoint point;
    PartAnchor anchor;
};
// One attach point of a powerup effect on the vehicle: the anchor that follows the parts at the point, the
// point's definition (its offset zero when it was placed on the box), the vehicle's lump and where the
// point's effect instance goes.
struct VehicleEffectPoint {
    PartAnchor anchor;
    PowerupVfxPointDefinition definition;
    QV::Lump* lump = nullptr;
    qvV3 position{};
};
// One start of a powerup effect at a point of the vehicle: the instance's name ("<effect>.<point id>"),
// where it starts (in the vehicle lump's frame), the lump it belongs to, and either a tendril reaching for
// its target or an effect of that scale and strength.
struct VehicleEffectStart {
    std::int32_t pointId = 0;
    std::string instanceName;
    qvV3 position{};
    QV::Lump* lump = nullptr;
    bool tendril = false;
    qvV3 tendrilTarget{};
    qvV3 scale{};
    float strength = 0.0f;
};
// Where the effect of a point whose part is hidden goes: far below everything.
inline constexpr float kVehicleEffectPointHiddenY = -50000.0f;
