// The vehicle's side of powerup visual effects: the attach points of an effect, placed on the model's
// lumps or on its box, anchored to the parts there and moved with them.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// A part is hidden by its lump's hidden bit (as the part's child lumps read it).
bool LumpIsHidden(const QV::Lump* lump) { return lump && (lump->flags & kVehicleLumpHiddenFlag) != 0; }

// The part an anchor's point rides on: its secondary part while that is still on the car, else its primary.
const CVehiclePart* CarrierOf(const PartAnchor& anchor) {
    return PartAnchor_IsOnAttachedPart(&anchor) ? anchor.secondaryPart : anchor.primaryPart;
}

// Effects of this family reach from the point to a target instead of showing at it.
constexpr const char* kTendrilPrefix = "tendrils.";

// The point's position: its anchor's, plus its offset when it has one.
qvV3 PointPosition(const VehicleEffectPoint& point) {
    qvV3 at = PartAnchor_GetPosition(&point.anchor);
    qv_V3_Add(&at, point.definition.offset);
    return at;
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

void CVehicle::BuildAllEffectPoints() {
    IVehicleRace* race = Vehicles_GetRace();
    if (!race) return;
    std::vector<std::pair<int, std::vector<PowerupVfxPointDefinition>>> effects;
    race->ListPowerupEffects(m_name.c_str(), &effects);
    for (const auto& [effect, points] : effects) BuildEffectPoints(effect, points);
}

std::vector<VehicleEffectStart> CVehicle::StartPowerupEffect(const PowerupVfxEffectDefinition& effect, float strength,
                                                             QV::Lump* fallback, const PowerupVfxTransform* transform) {
    std::vector<VehicleEffectStart> started;
    IVehicleRace* race = Vehicles_GetRace();
    const int id = race ? race->GetPowerupEffectId(effect.name.c_str()) : -1;
    auto found = m_effectPoints.find(id);
    if (found == m_effectPoints.end()) {
        std::vector<PowerupVfxPointDefinition> points;
        if (!race || !race->GetPowerupEffectPoints(id, m_name.c_str(), &points)) return started;
        BuildEffectPoints(id, points);
        found = m_effectPoints.find(id);
    }
    const bool tendril = effect.name.rfind(kTendrilPrefix, 0) == 0;
    qvV3 target{};
    if (tendril && transform && transform->hasRotation) {
        qv_V3_MulM34RotationTo(&target, transform->target, transform->rotation);
    }
    qvV3 scale = effect.scale;
    if (!tendril && effect.scalesWithTarget) {
        float box[6] = {};
        GetBounds(box);
        qv_V3_Scale(&scale, std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2]}));
    }
    for (const auto& [point_id, point] : found->second) {
        VehicleEffectStart start;
        start.pointId = point_id;
        start.instanceName = effect.name + "." + std::to_string(point_id);
        start.position = PointPosition(point);
        start.lump = point.lump ? point.lump : fallback;
        start.tendril = tendril;
        start.tendrilTarget = target;
        start.scale = tendril ? qvV3{} : scale;
        start.strength = strength;
        // left out(game/powerups): the tendril or the effect instance itself is started with these and the
        // effect's value: the powerups' text gives the target base no such start and nothing in the powerup
        // code starts an effect at a target's points, so the starts are only handed back.
        started.push_back(std::move(start));
    }
    return started;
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
                point.position = PointPosition(point);
            }
            // left out(game/powerups): the point's effect instance moves to the position: no instance is
            // started at the points (see StartPowerupEffect), so there is none to move.
        }
    }
}
