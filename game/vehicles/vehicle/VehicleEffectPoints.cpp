// The vehicle's side of powerup visual effects: the attach points of an effect, placed on the model's
// lumps or on its box, anchored to the parts there and moved with them.
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "game/vehicles/structure/CVehiclePart.h"
#include "game/vehicles/vehicle/CVehicle.h"

namespace {

// A part is hidden by its lump's hidden bit (as the part's child lumps read it).
bool LumpIsHidden(const QV::Lump* lump) { return lump && (lump->flags & kVehicleLumpHiddenFlag) != 0; }

// The part an anchor's point rides on: its secondary part while that is still on the car, else its primary.
const CVehiclePart* CarrierOf(const PartAnchor& anchor) {
    return PartAnchor_IsOnAttachedPart(&anchor) ? anchor.secondaryPart : anchor.primaryPart;
}

}  // namespace

void CVehicle::BuildEffectPoints(int effect_id, const std::vector<PowerupVfxPointDefinition>& points) {
    std::map<int, VehicleEffectPoint>& filed = m_effectPoints[effect_id];
    filed.clear();
    QV::Lump* vehicle_lump = GetVehicleLump();
    qvM34 inverse{};
    if (vehicle_lump) {
        qvM34 world{};
        vehicle_lump->GetWorldMatrix(&world);
        qv_M34_Invert(&inverse, world);
    }
    float box[6] = {};
    GetBounds(box);
    const qvV3 half{(box[3] - box[0]) * 0.5f, (box[4] - box[1]) * 0.5f, (box[5] - box[2]) * 0.5f};
    for (const PowerupVfxPointDefinition& definition : points) {
        VehicleEffectPoint point;
        point.definition = definition;
        point.lump = vehicle_lump;
        QV::Lump* on = vehicle_lump && !definition.lumpName.empty()
                           ? QV::Lump::FindByName(vehicle_lump, definition.lumpName.c_str())
                           : nullptr;
        qvV3 at{};
        if (on && on != vehicle_lump) {
            qvM34 world{};
            on->GetWorldMatrix(&world);
            qv_V3_MulM34To(&at, qvV3{world.m[3][0], world.m[3][1], world.m[3][2]}, inverse);
        } else {
            at = {definition.offset.x * half.x, definition.offset.y * half.y, definition.offset.z * half.z};
            point.definition.offset = {};
        }
        PartAnchor_Bind(&point.anchor, &structure, at, nullptr);
        point.position = at;
        qv_V3_Add(&point.position, point.definition.offset);
        filed[definition.id] = point;
    }
}

void CVehicle::UpdateEffectPoints() {
    for (auto& [effect, points] : m_effectPoints) {
        (void)effect;
        for (auto& [id, point] : points) {
            (void)id;
            const CVehiclePart* carrier = CarrierOf(point.anchor);
            if (carrier && LumpIsHidden(carrier->lump)) {
                point.position = {0.0f, kVehicleEffectPointHiddenY, 0.0f};
            } else if (PartAnchor_Update(&point.anchor, nullptr)) {
                point.position = PartAnchor_GetPosition(&point.anchor);
                qv_V3_Add(&point.position, point.definition.offset);
            }
            // left out: the point's effect instance moves to the position (the effect instances of the
            // powerup effects target are not built).
        }
    }
}
