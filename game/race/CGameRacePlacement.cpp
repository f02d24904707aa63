// The race's start grid and the placement of its vehicles: the grid slots (with and without clearance), the
// racers put on the grid, the others dropped where they start, the ground search under a vehicle, and the
// views of the run.
//
// Grid geometry, in the grid's frame (X across, Z forwards, depth d growing backwards from the origin):
//
//        +Z (forward)
//         ^     slot 0 (x = +XPitch, d = 0 x ZPitch + ZInitialShift)
//   slot 1|        (x = -XPitch, d = 1 x ZPitch + ZInitialShift)
//         |     slot 2 ...
//
// A slot's clearance pushes it sideways away from the vehicle of the slot before it (the other side of the
// grid) and backwards from the vehicle two slots ahead (the same side); the pushes accumulate, so every
// later slot of that side inherits them.
#include "game/race/CGameRace.h"

#include "engine/audio/system/qv_AudioSystem.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/dynamics/media/qv_DynWater.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/drivers/IVehicleDriver.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/graphics/CGraphics.h"
#include "game/levels/CGameTrack.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/RacePlacementFrames.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/vehicle/fittings/CTrailer.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

using namespace ai_maths;

// The grid's slots: 0 to 255.
constexpr std::int32_t kQvGridSlots = 256;
// The ground search: a ray 11 down from 1 above the point and one 11 up from 1 below it, against the
// level's faces (ray kind 15, the level's owner group 16 under the collision mask 240); the vehicle
// stands 1 above what they find.
constexpr float kQvGroundRayStart = 1.0f;
constexpr float kQvGroundRayLength = 11.0f;
constexpr float kQvGroundLift = 1.0f;
constexpr QV::LumpRayFilter kQvGroundFilter = {15, 0, 0, 240, 16, 0, 0};
// The placement marker a placement sets before and after.
constexpr int kQvPlacingMarker = -1;
constexpr const char* kQvSlotProperty = "slot";

struct GridTuning {
    float xPitch = 2.0f;
    float xClearance = 1.0f;
    float zPitch = 8.5f;
    float zClearance = 3.0f;
    float zShift = -1.0f;
};

GridTuning ReadGridTuning(const CGameParameters* parameters) {
    GridTuning tuning;
    if (!parameters) return tuning;
    tuning.xPitch = parameters->Grid_XPitch;
    tuning.xClearance = parameters->Grid_XMinClearance;
    tuning.zPitch = parameters->Grid_ZPitch;
    tuning.zClearance = parameters->Grid_ZMinClearance;
    tuning.zShift = parameters->Grid_ZInitialShift;
    return tuning;
}

bool IsOdd(std::int32_t slot) { return slot % 2 != 0; }

// The vehicle's world position and forward axis (zero without a body).
void VehiclePlace(const CVehicle* vehicle, qvV3* position, qvV3* heading) {
    qvM34 world{};
    if (const qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr) world = body->worldMatrix;
    *position = Row(world, 3);
    *heading = Row(world, 2);
}

// Where the player's driver keeps its start placement, or where the vehicle stands without a driver.
void StartPlacementOf(CGamePlayer* player, qvV3* position, qvV3* heading) {
    VehiclePlace(player->GetVehicle(), position, heading);
    // Every driver keeps its start placement (the passive driver too); a player without a driver starts
    // where its vehicle stands.
    if (IVehicleDriver* driver = player->GetVehicleDriver()) driver->GetStartPlacement(position, heading);
}

CGameRace::GridExtents VehicleGridExtents(CVehicle* vehicle) {
    float box[6];
    vehicle->GetBounds(box);
    // left out(game/vehicles): the vehicle's three grid offsets that widen the box across (x) and lengthen
    // it (z): the vehicles' descriptions give them no source, so they are 0.
    return {{box[0], box[1], box[2]}, {box[3], box[4], box[5]}};
}

}  // namespace

// ---- Grid slots ------------------------------------------------------------------------------------------

bool CGameRace::GetStartingGrid(qvM34* out) const {
    QV_ASSERT_MSG(out, "GetStartingGrid needs its matrix");
    const QV::Lump* grid = m_track ? m_track->GetStartingGridLump() : nullptr;
    if (!grid) return false;
    // The accessory's placement is its world placement (as the track's route set-up reads it).
    *out = grid->localMatrix;
    return true;
}

void CGameRace::GetGridSlotMatrix(std::int32_t slot, qvM34* matrix) const {
    qvM34 grid{};
    if (GetStartingGrid(&grid)) {
        const GridTuning tuning = ReadGridTuning(m_parameters);
        const float x = IsOdd(slot) ? -tuning.xPitch : tuning.xPitch;
        const float z = -(static_cast<float>(slot) * tuning.zPitch + tuning.zShift);
        SetRow(matrix, 2, Row(grid, 2));
        SetRow(matrix, 3, Add(Add(Row(grid, 3), Scale(Row(grid, 0), x)), Scale(Row(grid, 2), z)));
    }
    race_frames::SetUprightAxes(matrix, Row(*matrix, 2));
}

qvM34 CGameRace::GetGridSlotMatrix(std::int32_t slot) {
    qvM34 matrix;
    qv_M34_SetIdentity(&matrix);
    GetGridSlotMatrix(slot, &matrix);
    return matrix;
}

bool CGameRace::ComputeGridSlot(std::int32_t slot, qvV3* position, qvV3* forward, float* lateralShift,
                                float* longitudinalShift, const qvV3* twoAheadPosition, const qvV3* previousPosition,
                                const GridExtents* own, const GridExtents* twoAhead, const GridExtents* previous) const {
    QV_ASSERT_MSG(position && forward, "ComputeGridSlot needs its position and forward");
    qvM34 grid{};
    if (!GetStartingGrid(&grid)) return false;
    const GridTuning tuning = ReadGridTuning(m_parameters);
    const qvV3 origin = Row(grid, 3);
    const qvV3 axisX = Row(grid, 0);
    const qvV3 axisZ = Row(grid, 2);
    float x = lateralShift ? *lateralShift : 0.0f;
    float d = longitudinalShift ? *longitudinalShift : 0.0f;
    d = static_cast<float>(slot) * tuning.zPitch + tuning.zShift + d;
    x = IsOdd(slot) ? x - tuning.xPitch : x + tuning.xPitch;
    // Sideways: clear of the previous slot's vehicle, on the other side of the centre line.
    if (previousPosition && previous && own) {
        const float p = Dot(Sub(*previousPosition, origin), axisX);
        if (IsOdd(slot)) {
            const float gap = (previous->min.x + p) - (own->max.x + x);
            if (tuning.xClearance > gap) {
                x -= tuning.xClearance - gap;
                if (lateralShift) *lateralShift -= tuning.xClearance - gap;
            }
        } else {
            const float gap = (x + own->min.x) - (previous->max.x + p);
            if (tuning.xClearance > gap) {
                x += tuning.xClearance - gap;
                if (lateralShift) *lateralShift += tuning.xClearance - gap;
            }
        }
    }
    // Backwards: clear of the vehicle two slots ahead, on the same side. q is that vehicle's coordinate
    // along the grid's forward axis; this slot's front edge lies at own max z - d. The gap is measured from
    // that front edge to the rear edge of the vehicle ahead: adding d (which grows backwards) to this
    // slot's rear and taking the other's front would count the slot pitch as a gap, and no pitch would ever
    // need the clearance.
    if (twoAheadPosition && twoAhead && own && longitudinalShift) {
        const float q = Dot(Sub(*twoAheadPosition, origin), axisZ);
        const float gap = (q + twoAhead->min.z) - (own->max.z - d);
        if (tuning.zClearance > gap) {
            d += tuning.zClearance - gap;
            *longitudinalShift += tuning.zClearance - gap;
        }
    }
    *forward = axisZ;
    *position = Add(Add(origin, Scale(axisX, x)), Scale(axisZ, -d));
    return true;
}

// ---- Placing the vehicles ------------------------------------------------------------------------------

void CGameRace::PlaceVehiclesOnGrid() {
    if (!m_playerManager) return;
    float lateralShift[2] = {0.0f, 0.0f};  // even slots, odd slots
    float longitudinalShift = 0.0f;
    std::set<std::int32_t> used;
    std::vector<qvV3> positions(kQvGridSlots);
    std::vector<GridExtents> extents(kQvGridSlots);
    static const std::uint32_t kSlotKey = RecordedProperties_Key(kQvSlotProperty);
    for (CGamePlayer* player : m_playerManager->GetRacers()) {
        CVehicle* vehicle = player->GetVehicle();
        if (!vehicle) continue;
        std::int32_t slot = 0;
        if (player->GetProperties().Find(kSlotKey)) slot = std::max(player->GetProperties().GetS32(kSlotKey, 1), 1) - 1;
        while (used.count(slot)) ++slot;
        // A player beyond the grid's last slot is not placed.
        if (slot >= kQvGridSlots) continue;
        const std::size_t s = static_cast<std::size_t>(slot);
        extents[s] = VehicleGridExtents(vehicle);
        used.insert(slot);
        const bool twoAhead = slot >= 2 && used.count(slot - 2);
        const bool previous = slot >= 1 && used.count(slot - 1);
        qvV3 position{};
        qvV3 heading{};
        // Without a grid the vehicle starts where it stands.
        VehiclePlace(vehicle, &position, &heading);
        ComputeGridSlot(slot, &position, &heading, &lateralShift[IsOdd(slot) ? 1 : 0], &longitudinalShift,
                        twoAhead ? &positions[s - 2] : nullptr, previous ? &positions[s - 1] : nullptr, &extents[s],
                        twoAhead ? &extents[s - 2] : nullptr, previous ? &extents[s - 1] : nullptr);
        positions[s] = position;
        if (IVehicleDriver* driver = player->GetVehicleDriver()) driver->SetStartPlacement(position, heading);
        DropVehicleToGround(vehicle, position, heading, false);
    }
    // The cops start where the spawner put them.
    for (CGamePlayer* player : m_playerManager->GetCops()) {
        if (!player->GetVehicle()) continue;
        qvV3 position{};
        qvV3 heading{};
        StartPlacementOf(player, &position, &heading);
        DropVehicleToGround(player->GetVehicle(), position, heading, false);
    }
    // A trailer on its towing vehicle stays on it; the others are dropped where they start.
    QV::Lump* root = m_track ? m_track->GetTrackRoot() : nullptr;
    for (CGamePlayer* player : m_playerManager->GetTrailers()) {
        CVehicle* vehicle = player->GetVehicle();
        if (!vehicle) continue;
        CTrailer* coupling = vehicle->GetTrailer();
        if (coupling) coupling->Update();
        if (coupling && coupling->GetTowing()) {
            QV::Lump* lump = vehicle->GetVehicleLump();
            if (root && lump && lump->parent && lump->parent != root) root->AttachChild(lump);
            qvM34 world{};
            vehicle->GetMatrix(&world);
            vehicle->SetStartPlacement(world);
            if (qvDynSimpleObject* body = vehicle->GetBody()) {
                qv_Physics_ZeroVelocity(body);
                qv_Physics_ClearFrameState(body);
            }
            continue;
        }
        qvV3 position{};
        qvV3 heading{};
        StartPlacementOf(player, &position, &heading);
        DropVehicleToGround(vehicle, position, heading, false);
    }
    // A split half starts with its glass whole again.
    for (CGamePlayer* player : m_playerManager->GetSplitHalves()) {
        if (CVehicle* vehicle = player->GetVehicle()) vehicle->ResetSmashState();
    }
    // The camera grips follow the local players' cars.
    const std::vector<CGamePlayer*>& humans = m_playerManager->GetHumans();
    const std::int32_t cars = Game_GetLocalPlayerCarCount();
    for (std::int32_t i = 0; i < cars && static_cast<std::size_t>(i) < humans.size(); ++i) {
        if (CGameCameraGrip* grip = GetCameraGrip(i)) grip->SetTarget(humans[static_cast<std::size_t>(i)]->GetVehicle());
    }
}

void CGameRace::DropVehicleToGround(CVehicle* vehicle, const qvV3& position, const qvV3& heading, bool keep) {
    if (!vehicle) return;
    QV::Lump* root = m_track ? m_track->GetTrackRoot() : nullptr;
    qvV3 p = position;
    if (!keep) {
        const qvV3 down = {0.0f, -kQvGroundRayLength, 0.0f};
        const qvV3 up = {0.0f, kQvGroundRayLength, 0.0f};
        const qvV3 above = {p.x, p.y + kQvGroundRayStart, p.z};
        const qvV3 below = {p.x, p.y - kQvGroundRayStart, p.z};
        QV::LumpRayHit hit{};
        float fromAbove = 0.0f;
        float fromBelow = 0.0f;
        const bool hitAbove = root && QV::Lump::RayIntersectDetailed(root, {above, down, 0}, &kQvGroundFilter, &hit, &fromAbove);
        const bool hitBelow = root && QV::Lump::RayIntersectDetailed(root, {below, up, 0}, &kQvGroundFilter, &hit, &fromBelow);
        if (hitAbove && (!hitBelow || fromAbove < fromBelow)) {
            p = Add(above, Scale(down, fromAbove));
        } else if (hitBelow && !hitAbove) {
            p = Add(below, Scale(up, fromBelow));
        } else if (!hitAbove && !hitBelow) {
            qv_Log("Car %s couldn't find ground at %0.3f,%0.3f,%0.3f", vehicle->GetName(), static_cast<double>(p.x),
                   static_cast<double>(p.y), static_cast<double>(p.z));
        }
        p.y += kQvGroundLift;
    }
    QV::Lump* lump = vehicle->GetVehicleLump();
    if (root && lump && lump->parent != root) root->AttachChild(lump);
    vehicle->SetPlacementMarker(kQvPlacingMarker);
    qvM34 placement{};
    race_frames::SetUprightAxes(&placement, heading);
    SetRow(&placement, 3, p);
    vehicle->SetStartPlacement(placement);
    if (qvDynSimpleObject* body = vehicle->GetBody()) {
        qv_Physics_ZeroVelocity(body);
        qv_Physics_ClearFrameState(body);
    }
    vehicle->ResetDynamicsFrameState();
    vehicle->SetPlacementMarker(kQvPlacingMarker);
}

void CGameRace::SetupRaceViews() {
    // The first view shows every race; the second only a race that two local players share the screen in
    // (the computer drivers have no view of their own).
    IGameApplication* application = IGameApplication::GetInstance();
    if (CGraphics* graphics = application ? application->GetGraphics() : nullptr) {
        graphics->EnableView(0);
        if (!IsMinimal() && m_localPlayerCount >= 2) {
            graphics->EnableView(1);
        } else {
            graphics->DisableView(1);
        }
    }
    if (IsMinimal()) return;
    // Each local player's view hears through a listener of its own (the other players are heard, not
    // listened through).
    qv_Audio_SetNumListeners(std::max<std::int32_t>(1, m_localPlayerCount));
    const std::size_t players = m_playerManager ? m_playerManager->GetAllPlayers().size() : 0;
    for (std::size_t i = 0; i < players; ++i) {
        if (CGameCameraGrip* grip = GetCameraGrip(static_cast<int>(i))) grip->ReturnToPlayerCamera();
    }
}
