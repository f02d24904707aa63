// The vehicle's services outside its per-step callbacks: placing it, sending its recovery position,
// wrecking it, the centre-of-mass weights, the towing chain's switches and the pedestrian-surfing bonus.
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetupOps.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/cubemap/qv_DynamicCubeMap.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/geometry/qv_BoxDistance.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/collision/qv_CollisionQuery.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_Time.h"
#include "game/core/IGameApplication.h"
#include "game/core/drivers/IAIVehicleDriver.h"
#include "game/core/drivers/IVehicleDriver.h"
#include "game/core/drivers/IVehicleDriverFigure.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/graphics/CGraphics.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/attachments/VehicleLights.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/structure/shape/CCollisionShapeTracker.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/Smashing.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"
#include "game/vehicles/vehicle/shared/IVehicleDeployMarker.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/vehicle/fittings/VehicleDecal.h"
#include "game/vehicles/vehicle/setup/VehiclePaintJobs.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/vehicle/fittings/CTrailer.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/vehicle/shared/IVehicleCarLot.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The reflection cube map's view of the surroundings: its clip range, the colour behind everything and the
// graphics world it renders.
constexpr float kQvReflectionFar = 100.0f;
constexpr float kQvReflectionNear = 0.1f;
constexpr std::uint32_t kQvReflectionBackground = 0xFF404040u;
constexpr const char* kQvReflectionWorld = "DefaultWorld";

// A forward direction this close to vertical gives no heading to build the frame from.
constexpr float kQvPlacementDegenerate = 1e-12f;
// The centre-of-mass check's wheel test point stands this far above the average wheel position.
constexpr float kQvWheelTestRaise = 0.01f;
// The recovery position goes to the peers at most this often (ms of game time).
constexpr std::int32_t kQvRecoverySyncIntervalMs = 1000;
// The trailer heading of a recovery position that has no trailer point.
constexpr float kQvNoTrailerHeading = 1000.0f;
constexpr float kQvDegreesPerRadian = 57.29578f;
// Pedestrian surfing: a gap this long ends the ride; awards go in steps of this many credits.
constexpr std::int32_t kQvPedSurfingGapMs = 500;
constexpr float kQvPedSurfingAwardStep = 50.0f;
constexpr int kQvPedSurfingAnnouncement = 11;
constexpr const char* kQvPedSurfingText = "UI_IG_BONUS_PED_SURFING_UCASE";
// The underwater ability halves the body's water value; taking it away doubles it again, at most to 1.
constexpr float kQvMaxWaterValue = 1.0f;
// The HUD damage slot of a local human in a networked race (one local player there).
constexpr std::int32_t kQvNetworkHudDamageIndex = 1;
// Lifting clear of the world: the box narrowed across, the tests and the rise of each.
constexpr float kQvLiftBoxNarrowing = 0.67f;
constexpr int kQvLiftTests = 10;
constexpr float kQvLiftStep = 0.5f;
// The lift's world query: owner types whose group bits (mask 240) are the level's group (16).
constexpr std::uint32_t kQvLiftWorldMask = 240;
constexpr std::uint32_t kQvLiftWorldGroup = 16;

QV_DEFINE_SETTING_KEY(HudDamageCarPrefix, "hud_damage_car[")

// The box of the body's collision shape in the body's frame (empty without a shape).
qvBox BodyBox(const qvPhysicsObject* body) { return body->shape ? body->shape->bounds : qvBox{}; }

// The record's four values: last contact time, total contact time, credits awarded, bonus accumulated.
enum PedSurfingField { kLastContact, kTotal, kAwarded, kBonus };

}  // namespace

// ---- Placement ---------------------------------------------------------------------------------------------

void CVehicleServices::PlaceAtMatrix(const qvV3& position, const qvV3* forward) {
    const QV::Lump* lump = GetVehicleLump();
    qvM34 current{};
    if (lump) lump->GetWorldMatrix(&current);
    const qvV3 lumpZ = {current.m[2][0], current.m[2][1], current.m[2][2]};
    const qvV3 up = {0.0f, 1.0f, 0.0f};
    // A vertical or zero forward would give X = up x Z = 0: a frame that places nothing. Fall back to the
    // lump's own Z, then to the world's.
    qvV3 z = forward ? *forward : lumpZ;
    if (qv_V3_LengthSquared(qv_V3_CrossOf(z, up)) < kQvPlacementDegenerate) z = lumpZ;
    if (qv_V3_LengthSquared(qv_V3_CrossOf(z, up)) < kQvPlacementDegenerate) z = {0.0f, 0.0f, 1.0f};
    qv_V3_NormaliseTo(&z, z);
    const qvV3 x = qv_V3_CrossOf(up, z);
    const qvV3 y = qv_V3_CrossOf(z, x);
    qvM34 frame{};
    const qvV3 rows[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) {
        frame.m[r][0] = rows[r].x;
        frame.m[r][1] = rows[r].y;
        frame.m[r][2] = rows[r].z;
    }
    qvV3 at = position;
    if (structure.collisionMin.y < 0.0f) at.y -= structure.collisionMin.y;
    frame.m[3][0] = at.x;
    frame.m[3][1] = at.y;
    frame.m[3][2] = at.z;
    m_rig.SetMatrix(frame);
    m_placement = frame;
    m_justPlaced = 1;
    m_jumped = true;
    if (IVehicleDriver* driver = OwnerDriver()) driver->Reset();
}

void CVehicle::TakeCheckpointMarkHere() {
    qvM34 world{};
    GetMatrix(&world);
    m_checkpointProgress.lastPosition = {world.m[3][0], world.m[3][1], world.m[3][2]};
    m_checkpointProgress.hasPosition = true;
    m_jumped = false;
}

void CVehicleServices::PlaceAt(float x, float y, float z, float heading) {
    // left out(dynamics): the body's radius and position noted in the dynamics debug trace before the move:
    // the dynamics keep no debug trace and no switch for one, so nothing is noted.
    m_rig.SetPositionAndHeading(x, y, z, heading);
    if (const QV::Lump* lump = GetVehicleLump()) lump->GetWorldMatrix(&m_placement);
    m_justPlaced = 1;
    m_jumped = true;
    if (IVehicleDriver* driver = OwnerDriver()) driver->Reset();
}

void CVehicleServices::SetStartPlacement(const qvM34& placement) {
    if (m_owner && m_owner->GetPlayerKind() == kVehiclePlayer_LocalHuman) {
        if (IVehicleRace* race = Vehicles_GetRace()) race->SetLocalStartPlacement(placement);
    }
    m_rig.SetMatrix(placement);
    m_startMatrix = placement;
    m_placement = placement;
    m_justPlaced = 1;
    m_jumped = true;
    if (IVehicleDriver* driver = OwnerDriver()) driver->Reset();
    // A stunt may not be judged from the motion before the car was put on the grid.
    m_slickStunt.Reset();
}

void CVehicleServices::ResetDynamicsFrameState() { m_rig.ZeroVelocity(); }

void CVehicleServices::SetDeployMarker(std::unique_ptr<IVehicleDeployMarker> marker) {
    m_deployMarker = std::move(marker);
}

void CVehicleServices::PlaceDeployMarker() {
    if (!m_deployMarker || !m_owner) return;
    const IVehicleRace* race = Vehicles_GetRace();
    const QV::Lump* lump = GetVehicleLump();
    if (!race || !lump) return;
    // The race numbers its target list from 1.
    VehicleRaceTarget* target = race->GetPlayerTarget(m_owner->GetSlotIndex() + 1);
    if (!target) return;
    qvM34 world{};
    lump->GetWorldMatrix(&world);
    m_deployMarker->PlaceAtTarget(target, {world.m[3][0], world.m[3][1], world.m[3][2]});
}

void CVehicleServices::RegisterPlayerTarget() {
    IVehicleRace* race = Vehicles_GetRace();
    VehicleRaceTarget* target = m_owner ? m_owner->GetTargetEntry() : nullptr;
    if (!race || !target) return;
    race->RegisterTarget(target, kVehicleRaceTargetKindPlayer);
    m_owner->RefreshTarget();
}

// ---- Recovery position -------------------------------------------------------------------------------------

void CVehicleServices::SyncRecoveryPosition() { SyncRecoveryPositionAt(Vehicles_GameTimeMs()); }

bool CVehicleServices::SyncRecoveryPositionAt(std::int32_t now_ms) {
    const QV::Lump* lump = GetVehicleLump();
    const qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body || (body->stateFlags & kQvStateNew) == 0) return false;
    if (m_recoverySynced && now_ms - m_lastRecoverySync < kQvRecoverySyncIntervalMs) return false;
    // Asked without the trailer, the controller gives no trailer point.
    RecoveryPoint point;
    const bool trailer = m_recoveryController->ChooseRecoveryPoint(false, &point);
    std::vector<std::uint8_t> payload;
    payload.reserve(kVehicleRecoveryPositionSize);
    QV::ByteWriter<std::vector<std::uint8_t>> out(payload);
    out.F32(point.heading);
    out.F32(trailer ? point.trailerHeading : kQvNoTrailerHeading);
    for (const qvV3* v : {&point.position, trailer ? &point.trailerPosition : nullptr}) {
        out.F32(v ? v->x : 0.0f);
        out.F32(v ? v->y : 0.0f);
        out.F32(v ? v->z : 0.0f);
    }
    if (!Self().QueueInputEvent(kVehicleEventRecoveryPosition, payload.data(), static_cast<int>(payload.size()))) {
        return false;
    }
    m_lastRecoverySync = now_ms;
    m_recoverySynced = true;
    return true;
}

void CVehicleServices::GetLastRecoveryPosition(qvV3* position, float* heading) const {
    QV_ASSERT_MSG(heading, "GetLastRecoveryPosition needs its heading");
    if (!qv_V3_IsZero(m_recovery.position)) {
        *position = m_recovery.position;
        *heading = m_recovery.heading;
        return;
    }
    const QV::Lump* lump = GetVehicleLump();
    if (!lump) {
        *position = {};
        *heading = 0.0f;
        return;
    }
    qvM34 m{};
    lump->GetWorldMatrix(&m);
    *position = {m.m[3][0], m.m[3][1], m.m[3][2]};
    *heading = qv_ATan2(m.m[2][0], m.m[2][2]) * kQvDegreesPerRadian;
}

// ---- Wrecking ----------------------------------------------------------------------------------------------

void CVehicleServices::MarkWreckCheck() {
    if (GetSystemsDamageLevel() >= 1.0f && !HasFlag(kVehicleFlag_Immortal)) SetFlag(kVehicleFlag_WreckCheck, true);
}

void CVehicleServices::RunPendingWreckCheck() {
    if (!HasFlag(kVehicleFlag_WreckCheck)) return;
    if (IsWrecked()) {
        Wreck();
    } else {
        SetFlag(kVehicleFlag_WreckCheck, false);
    }
}

void CVehicleServices::ForceWreck() {
    Wreck();
    SetFlag(kVehicleFlag_WreckCheck, false);
}

bool CVehicleServices::Wreck() {
    if (m_owner && !m_owner->MayBeWrecked()) return false;
    if (m_owner && m_owner->GetPlayerKind() == kVehiclePlayer_LocalHuman) m_owner->NoteWreckTime(Vehicles_GameTimeMs());
    if (IsSplitHalf()) {
        Self().NoteInteraction();
        // left out(game/vehicles): the structure's split record finishes: the splitting text gives the record
        // a pending test, a reset and a step, and no finish.
        return true;
    }
    // The wheel groups go back on, so that the wreck rests on its wheels (a human may be charged for it).
    structure.ReattachParts(true, false);
    // left out(game/vehicles): the complicated wheels told of the wreck: the wheels' text has no wreck call.
    // left out(game/vehicles, game/race): the collision manager's wreck test, which when it holds re-attaches
    // every part (ReattachParts(false, false)), and stamping the systems damage record: the damage text names
    // the test without its rule, and the systems damage keeps no changed, stamp or sent marks that anything
    // reads.
    // The seated drivers of a wreck are gibbed (a figure out of its seat, or one that never fitted, stays).
    for (const auto& figure : m_driverFigures) figure->Gib();
    return true;
}

// ---- Centre-of-mass weights --------------------------------------------------------------------------------

void CVehicleServices::AddMassPoint(float weight, const qvV3& point) {
    m_massPoints.push_back({point.x, point.y, point.z, weight});
    RecomputeCentreOfMass();
}

void CVehicleServices::SetMassPointWeight(float weight, const qvV3& point) {
    // Only entries exactly at the point are touched: a trailer that leaves takes its load point with it,
    // and the other points keep their own weights.
    const auto at = [&point](const qvV4& entry) { return entry.x == point.x && entry.y == point.y && entry.z == point.z; };
    if (weight == 0.0f) {
        for (qvV4& entry : m_massPoints) {
            if (at(entry)) entry.w = 0.0f;
        }
        return;
    }
    const std::size_t before = m_massPoints.size();
    std::erase_if(m_massPoints, at);
    if (m_massPoints.size() != before) RecomputeCentreOfMass();
}

void CVehicleServices::RecomputeCentreOfMass() {
    qvV3 weighted{};
    float sum = 0.0f;
    for (const qvV4& entry : m_massPoints) {
        weighted.x += entry.x * entry.w;
        weighted.y += entry.y * entry.w;
        weighted.z += entry.z * entry.w;
        sum += entry.w;
    }
    // With every weight gone the mean is 0 / 0: no offset, no extra mass.
    if (sum == 0.0f || !std::isfinite(sum)) {
        m_massPointOffset = {};
        m_massPointExtraMass = 0.0f;
        m_massPointsSet = false;
    } else {
        m_massPointOffset = {weighted.x / sum, weighted.y / sum, weighted.z / sum};
        m_massPointExtraMass = sum;
        m_massPointsSet = true;
    }
    // The dynamics carry the weights as one extra load at their mean point: the suspension shares it
    // between the axles when the set-up, marked changed, is next applied (no load once the weights are gone).
    if (qvDynVehicle* dyn = m_wheelsAttachment ? m_wheelsAttachment->GetVehicle() : nullptr)
        qv_DynVehicle_SetLoad(dyn, m_massPointOffset, m_massPointExtraMass);
}

// ---- Centre-of-mass check ----------------------------------------------------------------------------------

bool CVehicleServices::CheckCentreOfMass() {
    const qvPhysicsObject* body = GetBody();
    qvShape* shape = body ? body->shape : nullptr;
    // The wheels' test point: the average of the four attach points, a centimetre up.
    qvV3 wheels{};
    if (const qvDynVehicle* dyn = GetDynamicsVehicle()) {
        for (const qvDynVehicleWheel& wheel : dyn->wheels) qv_V3_AddScaled(&wheels, wheel.position, 0.25f);
    }
    wheels.y += kQvWheelTestRaise;
    const qvV3 centre = body ? body->centreOfMass : qvV3{};
    qvForm* first_floor = nullptr;
    bool inside = false;
    for (qvForm* form = shape ? shape->forms : nullptr; form; form = form->next) {
        const bool floor = (form->label & kShapeFormFloorHeight) != 0;
        if (floor && !first_floor) first_floor = form;
        if ((form->type == QV_FORM_POLYHEDRON || form->type == QV_FORM_ROUNDED_POLYHEDRON) &&
            qv_Form_ContainsPoint(*form, wheels)) {
            form->label |= kShapeFormWheels;
        }
        if (qv_Form_ContainsPoint(*form, centre)) {
            form->label |= kShapeFormCentreOfMass;
            if (floor) inside = true;
        }
    }
    if (inside) return true;
    qv_Log("Vehicle %s has a COM that doesn't appear to be inside any of its world forms", m_name.c_str());
    if (first_floor) first_floor->label |= kShapeFormCentreOfMass;
    return false;
}

void CVehicleServices::SetStructureShown(bool shown) {
    if (m_keepsForms) return;
    const auto choose = [shown](qvShape* shape) {
        if (!shape) return;
        for (qvForm* form = shape->forms; form; form = form->next) {
            if (form->label & kShapeFormFloorHeight) form->disabled = shown ? 0 : 1;
            if (form->label & kShapeFormHitched) form->disabled = shown ? 1 : 0;
        }
        shape->RefreshBounds();
    };
    qvShape* live = RootShape();
    choose(live);
    // The shape tracker rebuilds the live shape from its reference: the reference makes the same choice.
    if (structure.shapeTracker.reference != live) choose(structure.shapeTracker.reference);
    structure.rebuildRequest = 1;
}

bool CVehicleServices::ToggleDynamicNormals() {
    m_dynamicNormals = !m_dynamicNormals;
    CarStructure_RebuildNormals(&structure);
    return m_dynamicNormals;
}

// ---- Towing chain ------------------------------------------------------------------------------------------

bool CVehicleServices::LinkTowedVehicle(CVehicle* towed) {
    if (!towed || towed == this || towed->m_tower) return false;
    // A vehicle up this one's chain would close a loop.
    for (CVehicle* up = m_tower; up; up = up->m_tower) {
        if (up == towed) return false;
    }
    if (m_towed) UnlinkTowedVehicle();
    m_towed = towed;
    towed->m_tower = &Self();
    return true;
}

bool CVehicleServices::UnlinkTowedVehicle() {
    if (!m_towed) return false;
    if (m_towed->m_tower == this) m_towed->m_tower = nullptr;
    m_towed = nullptr;
    return true;
}

void CVehicleServices::SetUnderwaterAbility(bool on) {
    Self().ForEachInTowChain([on](CVehicle* vehicle) {
        if (qvPhysicsObject* body = vehicle->GetWaterPlane()) {
            body->submerged = on ? body->submerged * 0.5f : std::min(body->submerged * 2.0f, kQvMaxWaterValue);
        }
        vehicle->SetFlag(kVehicleFlag_UnderwaterAbility, on);
    });
}

void CVehicleServices::SetWallClimber(bool on) {
    Self().ForEachInTowChain([on](CVehicle* vehicle) {
        // The dynamics' one post-cast call (the vehicles install it at start-up) pulls a flagged climber.
        vehicle->SetFlag(kVehicleFlag_WallClimber, on);
    });
}

void CVehicleServices::MarkSplitHalf() {
    isHalf = 1;
    if (qvDynRigControl* control = m_controls[kVehicleControl_IsSplitHalf]) control->SetInt(1);
}

void CVehicleServices::ResetSkids() {
    for (const std::unique_ptr<IVehicleDriverFigure>& figure : m_driverFigures)
        if (QV::Lump* lump = figure->GetFigureLump()) lump->flags &= ~QV::Lump::ACTIVE;
    m_rig.SendCommand("RESET_SKIDS");
}

void CVehicleServices::AddCustomLight(const char* kind, CVehiclePart* part, QV::Lump* lamp) {
    if (!m_customLights) {
        m_customLights = new CVehicleLightsCustom();
        m_rig.AddAttachment(m_customLights);
    }
    m_customLights->AddLight(m_name.c_str(), kind, part, lamp);
}

IVehicleDriver* CVehicleServices::OwnerDriver() const { return m_owner ? m_owner->GetDriver() : nullptr; }

IAIVehicleDriver* CVehicleServices::ComputerDriver() const {
    return GetPlayerKind() == kVehiclePlayer_Computer ? dynamic_cast<IAIVehicleDriver*>(OwnerDriver()) : nullptr;
}

// ---- Pedestrian surfing ------------------------------------------------------------------------------------

void CVehicleServices::OnPedSurfing(const CGameParameters& game) {
    const std::int32_t now = Vehicles_GameTimeMs();
    OnPedSurfingAt({game.Bonus_PedSurfingMinTime, game.Bonus_PedSurfingBonusPerSecond, game.Bonus_PedSurfingMaxBonus},
                   now);
}

void CVehicleServices::OnPedSurfingAt(const PedSurfingRules& rules, std::int32_t now_ms) {
    std::uint32_t* record = m_pedSurfing;
    const std::uint32_t now = static_cast<std::uint32_t>(now_ms);
    // The first contact only starts the ride: with no previous contact, "now minus the previous contact"
    // would be the whole game time and pay the maximum at once.
    if (!m_pedSurfingActive) {
        record[kLastContact] = now;
        m_pedSurfingActive = true;
        return;
    }
    const std::int32_t elapsed = static_cast<std::int32_t>(now - record[kLastContact]);
    if (elapsed >= kQvPedSurfingGapMs) {
        for (int i = 0; i < 4; ++i) record[i] = 0;
        m_pedSurfingActive = false;
        return;
    }
    record[kTotal] += static_cast<std::uint32_t>(elapsed);
    record[kLastContact] = now;
    if (static_cast<float>(record[kTotal]) < rules.minTimeSeconds * 1000.0f) return;
    float bonus = static_cast<float>(record[kBonus]) + static_cast<float>(elapsed) * 0.001f * rules.creditsPerSecond;
    bonus = std::min(bonus, rules.maxBonus);
    record[kBonus] = static_cast<std::uint32_t>(std::max(bonus, 0.0f));
    const float difference = static_cast<float>(record[kBonus]) - static_cast<float>(record[kAwarded]);
    if (difference < kQvPedSurfingAwardStep) return;
    const int awarded = m_owner ? m_owner->AwardCredits(static_cast<int>(difference)) : 0;
    record[kAwarded] = static_cast<std::uint32_t>(static_cast<float>(awarded) + static_cast<float>(record[kBonus]) - difference);
    // Once per award: announcing on every update after the first 50 would repeat it many times a second.
    if (m_owner) m_owner->AnnounceBonus(kQvPedSurfingText, kQvPedSurfingAnnouncement);
}

// ---- Race set-up, repair and resets ------------------------------------------------------------------------

void CVehicleServices::UpdateReflectionMap() {
    if (!m_owner || !m_owner->WantsReflections()) return;
    IGameApplication* application = IGameApplication::GetInstance();
    const CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    if (!graphics) return;
    const std::int32_t quality = graphics->GetCubeMapQuality();
    if (m_reflection && quality == m_reflectionQuality) return;
    // The lowest settings keep no reflection at all.
    if (quality == kQvQualityInvalid) {
        // The lumps go back to the shared image: the index they held is handed to the next cube map made.
        if (m_reflection) SetReflectionIndex(QV::kQvSharedEnvironmentIndex);
        m_reflection.reset();
        m_reflectionQuality = quality;
        return;
    }
    QV::DynamicCubeMapDesc desc;
    desc.centreLump = GetVehicleLump();
    desc.faceSize = graphics->GetCubeMapResolution();
    desc.farClip = kQvReflectionFar;
    desc.nearClip = kQvReflectionNear;
    desc.backgroundColour = kQvReflectionBackground;
    desc.enabled = 1;
    desc.world = qv_World_Find(kQvReflectionWorld);
    // The cube map gives its world the colour it is made with: the world's own, so the scene keeps its light.
    if (desc.world) desc.worldColour = desc.world->GetColour();
    // One face a frame whatever the quality: each face is a whole view of the scene, and the software
    // rasteriser draws every view on the processor. The cube is whole again every six frames.
    for (int face = 0; face < QV::kQvCubeFaces; ++face) desc.facePhases[face] = face;
    if (m_reflection) {
        m_reflection->SetFaceSize(desc.faceSize, desc.hdr != 0);
        m_reflection->SetSchedule(desc.facePhases);
    } else {
        m_reflection = std::make_unique<QV::DynamicCubeMap>(desc);
    }
    m_reflectionQuality = quality;
    // Every lump of the car reflects its own cube map.
    // left out(graphics/render): the mip count given with it (2 below quality 3, else the cube map's own): no
    // render text says what a lump does with a mip count, and its instance record carries the index only.
    SetReflectionIndex(static_cast<std::uint16_t>(m_reflection->GetEnvironmentIndex()));
}

void CVehicleServices::SetReflectionIndex(std::uint16_t index) {
    QV::Lump* root = GetRootLump();
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    QV::Renderer* renderer = use ? qv_GetRenderer() : nullptr;
    if (!root || !renderer) return;
    for (QV::Lump* lump = root; lump; lump = lump->NextInSubtree(root)) renderer->SetLumpCubeMapId(lump, index);
}

void CVehicleServices::RaceSetup() {
    // The reflection cube map is made by the race's main-thread step (UpdateReflectionMap): this set-up
    // runs in a job, while the frame's render tasks walk the live cube maps.
    // Every cached material that takes the decal's image gets the decal's textures.
    // left out(game/vehicles): the vehicle's rebinding of each such material before the decal's textures are
    // made: the paint text describes no rebinding, so the material is handed to the decal as it is.
    if (m_decal) {
        for (const auto& [name, material] : m_paint.loaded.Entries()) {
            if (VehiclePaint_NeedsOwnCopy(material)) m_decal->CreateTextures(m_name.c_str(), material, true);
        }
    }
    if (m_owner && m_owner->GetPlayerKind() == kVehiclePlayer_LocalHuman) {
        const IVehicleRace* race = Vehicles_GetRace();
        const std::int32_t index = race && race->IsNetworked() ? kQvNetworkHudDamageIndex : m_owner->GetSlotIndex();
        if (m_systemsDamage) m_systemsDamage->SetDisplaySlot(index);
        // "hud_damage_car[" n "]" names the car the HUD's damage panel n shows.
        SettingKey key = HudDamageCarPrefix();
        PropKey_AppendInt(key, index);
        PropKey_AppendText(key, "]");
        GameSetup_WriteText(key, m_name.c_str());
    }
    if (m_owner && m_owner->GetPlayerKind() != kVehiclePlayer_Computer) {
        if (IVehicleCarLot* lot = Vehicles_GetCarLot()) lot->GetOrCreateCar(m_name);
    }
    if (m_systemsDamage) m_systemsDamage->ResetHudState();
    m_rig.SendCommand("setup");
    structure.CheckLumpBounds();
    if (m_ownTrailer) m_ownTrailer->LoadCameraSettings(m_name.c_str());
}

void CVehicleServices::ResetSmashState() {
    if (!Damage_IsReplaySafe()) return;
    for (CVehiclePart* part : structure.partLists[kCarStructureList_PreOrder].parts) {
        for (CSmashGroup& group : part->smash.groups) SmashGroup_Apply(&group, 0.0f, -1, part, -1);
    }
}

void CVehicleServices::RepairReset() {
    m_pursuitCredit = 0;
    // left out(game/vehicles): the structure's deformation reset, the damage record stamped changed and the
    // two damage counters zeroed; no text says which deformation, record or counters these are.
    if (m_complicatedWheels) m_complicatedWheels->RepairWheels(-1, m_owner, true);
    // A thrown driver lies down where it is and waits to be put back.
    for (const std::unique_ptr<IVehicleDriverFigure>& figure : m_driverFigures) figure->Settle();
}

void CVehicleServices::Repair() {
    // What hangs on the parts (a ped on a spike) lets go before the parts are put back as they were.
    VehiclePart_TellVehicleReset(&structure);
    RepairReset();
    m_rig.ResetAttachments();
    m_wheelCounters.fill(0);
    // The structure's state before the repair, so that a rewind across it puts that state back.
    structure.RequestStateRecord();
    // left out(game/vehicles): the shape rebuilt when a part asks for it after the repair; nothing
    // says which of a part's fields asks for it.
    VehicleDamage_RepairAll(&Self());
    structure.RecomputeShapeBox(nullptr, 1, false);
    structure.UpdateMassProperties(false);
    if (m_systemsDamage) m_systemsDamage->Reset();
    ImpactDetails_Clear(&m_impactDetails);
    if (IAIVehicleDriver* driver = ComputerDriver()) driver->ResetSpecialState();
}

void CVehicleServices::RepairChain() {
    Self().ForEachInTowChain([](CVehicle* vehicle) { vehicle->Repair(); });
}

bool CVehicleServices::HasRepairableParts() {
    if (VehicleDamage_NeedsRepair(this)) return true;
    return m_towed && m_towed != this && VehicleDamage_NeedsRepair(m_towed);
}

bool CVehicleServices::FolderHasModel(const char* name) {
    // The name comes from the car lists: one folder, never a path.
    if (!name || !VehicleSetup_IsFolderName(name)) return false;
    const std::string path = std::string("[Vehicles]\\") + name + "\\car.cnt";
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    if (!file) return false;
    qv_FClose(file);
    return true;
}

bool CVehicleServices::RelativeTo(CVehicle& other, qvM34* relative, float* distance) {
    QV_ASSERT_MSG(distance, "RelativeTo needs its distance");
    const qvDynSimpleObject* mine = m_rig.GetBody();
    const qvDynSimpleObject* theirs = other.m_rig.GetBody();
    if (!mine || !theirs) return false;
    qvM34 here{};
    qvM34 there{};
    GetMatrix(&here);
    other.GetMatrix(&there);
    qvM34 back{};
    qv_M34_RelativeTo(&there, &here, relative, &back);
    *distance = qv_Box_DistanceToOrientedBox(BodyBox(mine), BodyBox(theirs), *relative);
    return true;
}

bool CVehicleServices::LiftClearOfWorld() {
    QV::Lump* lump = GetVehicleLump();
    const qvDynSimpleObject* body = m_rig.GetBody();
    if (!lump || !body) return false;
    qvBox box = BodyBox(body);
    const qvV3 centre{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    box.min.x = centre.x + (box.min.x - centre.x) * kQvLiftBoxNarrowing;
    box.max.x = centre.x + (box.max.x - centre.x) * kQvLiftBoxNarrowing;
    box.min.z = centre.z + (box.min.z - centre.z) * kQvLiftBoxNarrowing;
    box.max.z = centre.z + (box.max.z - centre.z) * kQvLiftBoxNarrowing;
    // The world is the level's scene (the top of the tree the vehicle hangs in), its faces of the level's
    // owner group under the world mask: the level and its accessories, never a car (its own or another).
    QV::Lump* scene = Self().FindWorldRoot();
    if (!scene) return true;
    qvFaceList* faces = qv_FaceList_CreateFixed(nullptr, 0);
    if (!faces) return false;
    bool clear = false;
    for (int test = 0; test < kQvLiftTests; ++test) {
        qvM34 pose{};
        lump->GetWorldMatrix(&pose);
        // A list without room fills with the first face the box meets.
        if (qv_CollisionQuery_GatherFaces(&box, scene, &pose, faces, kQvLiftWorldMask, kQvLiftWorldGroup, 0, 0,
                                          nullptr, false) != kQvFaceError_ListFull) {
            clear = true;
            break;
        }
        // Upright, keeping the heading: Y is up, X and Z rebuilt from the old Z by cross products.
        const qvV3 up{0.0f, 1.0f, 0.0f};
        qvV3 z{pose.m[2][0], pose.m[2][1], pose.m[2][2]};
        if (qv_V3_LengthSquared(qv_V3_CrossOf(up, z)) < kQvPlacementDegenerate) z = {0.0f, 0.0f, 1.0f};
        qvV3 x = qv_V3_CrossOf(up, z);
        qv_V3_NormaliseTo(&x, x);
        z = qv_V3_CrossOf(x, up);
        qv_V3_NormaliseTo(&z, z);
        const qvV3 rows[3] = {x, up, z};
        for (int r = 0; r < 3; ++r) {
            pose.m[r][0] = rows[r].x;
            pose.m[r][1] = rows[r].y;
            pose.m[r][2] = rows[r].z;
        }
        pose.m[3][1] += kQvLiftStep;
        m_rig.SetMatrix(pose);
    }
    qv_FaceList_Free(faces);
    return clear;
}

bool CVehicleServices::AwardTriadToken() {
    IGameApplication* application = IGameApplication::GetInstance();
    LocalProfileTrees profile;
    if (!m_owner || !application || !application->GetLocalProfile(m_owner->GetLocalIndex(), &profile) ||
        !profile.slot) {
        return false;
    }
    ProfileSlot_SetTriadTokens(*profile.slot, ProfileSetting_GetInt(*profile.slot, "triad_tokens") + 1);
    return true;
}

bool CVehicleServices::IsOutsideNetworkRace() const {
    const IVehicleRace* race = Vehicles_GetRace();
    return !race || !race->IsNetworked();
}

bool CVehicleServices::HasPhysicsFlag26() const {
    const QV::Lump* lump = GetVehicleLump();
    return lump && lump->physicsObject && (lump->physicsObject->stateFlags & kQvStateNew) != 0;
}

bool CVehicleServices::IsActivateHeld() const {
    const qvDynRigControl* control = m_controls[kVehicleControl_Activate];
    return control && control->word != 0;
}

float CVehicleServices::BoxRadius() const {
    const qvDynSimpleObject* body = m_rig.GetBody();
    if (!body) return 0.0f;
    const qvBox box = BodyBox(body);
    const qvV3 corner{std::max(std::fabs(box.min.x), std::fabs(box.max.x)),
                      std::max(std::fabs(box.min.y), std::fabs(box.max.y)),
                      std::max(std::fabs(box.min.z), std::fabs(box.max.z))};
    return qv_V3_Length(corner);
}

// Small services that nothing in the game asks for are not built, each for want of what it would read:
// left out(game/powerups): CVehicle::RayTestForPowerup (a ray of kind 1, 2 or other against the vehicle lump
// under mask 255 group 16, 255 group 17 or 240 group 16); the powerups' line of sight casts against the level
// itself and asks no vehicle.
// left out(game/race): CVehicle::IsPlayerVehicleOfRace; the owner's race flag it compares with the split-half
// marker is described by no race text.
// left out(game/vehicles): CVehicle::PlayWreckFade and CVehicle::SetSystemsDamageValue; the structure's wreck
// effect and the systems damage's stored value are named by no structure text.
// left out(game/ai): CVehicle::FirstDriverPoint; the driver figures keep no reference point and value.
// left out(dynamics): CVehicle::ResetDynamicsFlags and CVehicle::ResetWheelHeightReference; both set the
// dynamics vehicle's settle value to 0.3, which no dynamics text names, and nothing calls either.
// left out(game/vehicles): CVehicle::IsBlocked (the towed vehicle blocked, or a block that the car structure
// or the complicated wheels report); neither the structure nor the wheels keep a block state or a query for
// one, so down the towing chain it could only ever answer false, and nothing asks it.

qvShape* CVehicleServices::RootShape() const {
    const qvDynSimpleObject* body = m_rig.GetBody();
    return body ? body->shape : nullptr;
}

bool CVehicle::IsWheelOut(int n) const {
    if (m_complicatedWheels) {
        const CComplicatedWheel* wheel = m_complicatedWheels->FindWheel(n);
        return !wheel || wheel->IsWheelOut();
    }
    const qvDynVehicle* dyn = m_wheelsAttachment ? m_wheelsAttachment->GetVehicle() : nullptr;
    return n >= 0 && n < kQvDynVehicleWheels && dyn && qv_DynVehicle_IsTyreLost(dyn, n);
}
