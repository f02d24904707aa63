/*
 * Gives every ranked vehicle a detail level from 1 to 3 by its distance from a camera, and holds
 * the rule that turns a level into a part's collision state. An update either takes the first
 * viewport's camera or is handed one, then sorts the vehicles in view and hands out the levels by
 * rank and distance. Levels are stored on the vehicles themselves and stay there between rankings,
 * which are spaced by a time interval. The cheat actions change the same mode, distances and
 * counts that the next update reads. In the explicit and cheat modes the ranking is skipped
 * entirely.
 */
#include "game/vehicles/vehicle/object/CarCullingManager.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/time/qv_Time.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehicleText.h"

namespace {

// Indexed by the mode number, so the order must follow the Mode values.
constexpr const char* kModeTags[4] = {
    "UI_IG_ANNOUNCE_CAR_CULLING_TEST_MODE_OFF", "UI_IG_ANNOUNCE_CAR_CULLING_TEST_MODE_YOUR_CAR",
    "UI_IG_ANNOUNCE_CAR_CULLING_TEST_MODE_EXPLICIT", "UI_IG_ANNOUNCE_CAR_CULLING_TEST_MODE_CHEAT"};
constexpr int kMaxMediumCount = 8;
// A box only partly inside the view ranks as if it were this much further away.
constexpr float kPartlyInsideFactor = 1.2f;

struct Ranked {
    CVehicle* vehicle;
    float distance;
};

// Also true for a car being towed by the local human. A tower equal to the vehicle itself adds
// nothing to the first test, so it is ruled out.
bool IsLocalHumansCar(CVehicle* vehicle) {
    if (vehicle->GetPlayerKind() == kVehiclePlayer_LocalHuman) return true;
    CVehicle* tower = vehicle->TowingVehicle();
    return tower != vehicle && tower->GetPlayerKind() == kVehiclePlayer_LocalHuman;
}

}  // namespace

// Without game parameters the distances and counts stay 0, and as no distance is below 0 every
// ranked vehicle gets level 1.
CarCullingManager::CarCullingManager() {
    if (const CGameParameters* game = GameParameters_Current()) {
        m_level2Distance = game->PartCulling_FarDistance;
        m_scale = game->PartCulling_MidProportion;
        m_highCount = game->PartCulling_NoCarCount;
        m_mediumCount = game->PartCulling_MidCarCount;
        m_rankingInterval = game->PartCulling_TimeBetweenChanges;
    }
}

void CarCullingManager::SetDistances(float far_distance, float mid_proportion) {
    m_level2Distance = far_distance;
    m_scale = mid_proportion;
}

CarCullingCamera CarCullingManager::CameraFromViewport(const QV::Viewport* viewport) {
    CarCullingCamera camera;
    qv_M34_SetIdentity(&camera.view);
    const QV::Lump* lump = viewport ? viewport->GetCameraLump() : nullptr;
    if (!lump || !viewport->GetCamera()) return camera;
    qvM34 world{};
    lump->GetWorldMatrix(&world);
    qv_M34_Invert(&camera.view, world);
    qvM34 projection{};
    viewport->GetProjection(&projection);
    // The projection as a 4 x 4 (clip = p · m): perspective carries the depth into w, orthographic keeps
    // w = 1.
    qvM44 clip{};
    clip.m[0][0] = projection.m[0][0];
    clip.m[1][1] = projection.m[1][1];
    clip.m[2][2] = projection.m[2][2];
    clip.m[3][2] = projection.m[3][2];
    if (viewport->GetCamera()->IsPerspective()) {
        clip.m[2][3] = 1.0f;
    } else {
        clip.m[3][3] = 1.0f;
    }
    // World to view to clip in one matrix, so the frustum planes come out in world space and can
    // be tested against world boxes.
    qvM44 view_clip{};
    qv_M34_MulM44(&view_clip, camera.view, clip);
    qv_Frustum_FromMatrix(&camera.frustum, view_clip);
    camera.hasFrustum = true;
    return camera;
}

void CarCullingManager::Update() {
    const CameraServices& services = qv_Cameras_GetServices();
    QV::Viewport* viewport = services.views ? services.views->GetFirstViewport() : nullptr;
    Update(CameraFromViewport(viewport));
}

// A last ranking of 0 means none has been made yet. The absolute difference also triggers a
// ranking when the clock is behind the stored time. Any playback speed other than 1 or -1, a
// paused replay included, ranks on every update.
bool CarCullingManager::NeedsRerank() const {
    if (m_mode == kMode_YourCar || m_lastRanking == 0) return true;
    if (std::abs(qv_Time_GetPrevFrameTimeMs() - m_lastRanking) >= m_rankingInterval) return true;
    return std::fabs(qv_AR_GetPlaybackSpeed()) != 1.0f;
}

void CarCullingManager::Update(const CarCullingCamera& camera) {
    IVehicleRace* race = Vehicles_GetRace();
    const int count = race ? race->GetVehicleCount() : 0;
    if (m_mode == kMode_Cheat || m_mode == kMode_Explicit) {
        for (int i = 0; i < count; ++i) {
            CVehicle* vehicle = race->GetVehicle(i);
            if (!vehicle) continue;
            if (m_mode == kMode_Cheat) {
                // Only the mark is set here; the detail level keeps its last value. The other
                // modes clear the mark again.
                vehicle->structure.cullingTestMark = 1;
            } else {
                // Never below 1, because the ranking treats level 0 as not yet assigned.
                vehicle->structure.detailLevel = std::max(1, m_testLevel);
                vehicle->structure.cullingTestMark = 0;
            }
        }
        return;
    }
    const bool rerank = NeedsRerank();
    if (rerank) {
        // Replay seconds become milliseconds; the small addend keeps a product just short of a
        // whole number from being truncated to the one below.
        m_lastRanking = qv_AR_IsPlayingBack() ? static_cast<std::int32_t>(qv_AR_GetReplayTime() * 1000.0f + 0.0001f)
                                              : qv_Time_GetGameTimeMs();
    }
    // Between rankings a vehicle keeps its level, except one still at 0, which gets its level at
    // once.
    auto give = [rerank](CVehicle* vehicle, int level) {
        if (rerank || vehicle->structure.detailLevel == 0) vehicle->structure.detailLevel = level;
    };
    std::vector<Ranked> ranked;
    for (int i = 0; i < count; ++i) {
        CVehicle* vehicle = race->GetVehicle(i);
        // The first of an inactive pair is passed over: it takes no rank and its level is left
        // alone.
        if (!vehicle || (vehicle->firstOfPair && !vehicle->pairActive)) continue;
        vehicle->structure.cullingTestMark = 0;
        const qvDynSimpleObject* body = vehicle->GetBody();
        if (!body) continue;
        if (m_mode != kMode_YourCar && IsLocalHumansCar(vehicle)) {
            // Distance 0 sorts to the front, so this car uses up one of the high-detail places.
            ranked.push_back({vehicle, 0.0f});
            continue;
        }
        const qvM34& matrix = body->worldMatrix;
        const qvV3 position{matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]};
        qvV3 in_view{};
        qv_V3_MulM34To(&in_view, position, camera.view);
        float bounds[6];
        vehicle->GetBounds(bounds);
        qvBox world{};
        qv_Box_Transform(&world, qvBox{{bounds[0], bounds[1], bounds[2]}, {bounds[3], bounds[4], bounds[5]}}, matrix);
        const int inside = camera.hasFrustum ? qv_Frustum_TestBox(camera.frustum, 0.0f, world) : 2;
        // Too far behind the camera for its radius to reach the view plane, or wholly outside the
        // frustum. The negated comparison also sends a NaN depth here. These vehicles take no
        // rank.
        if (!(in_view.z > -vehicle->BoxRadius()) || inside == 0) {
            give(vehicle, 1);
            continue;
        }
        float distance = qv_V3_Length(in_view);
        // The scaled distance counts for the limits too: at 100 units a partly visible car is
        // treated as 120, so a level-2 distance of 110 leaves it at level 1.
        if (inside == 1) distance *= kPartlyInsideFactor;
        ranked.push_back({vehicle, distance});
    }
    // Stable, so cars at equal distance, such as several at 0, keep their race order instead of
    // swapping levels between rankings.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Ranked& a, const Ranked& b) { return a.distance < b.distance; });
    const float level3 = GetLevel3Distance();
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        const int rank = static_cast<int>(i);
        int level = 1;
        // With counts 2 and 3, ranks 0 and 1 may get level 3 and ranks 2 to 4 level 2. A car at
        // rank 0 beyond the level-3 distance can still fall to level 2.
        if (rank < m_highCount && ranked[i].distance < level3) {
            level = 3;
        } else if (rank < m_highCount + m_mediumCount && ranked[i].distance < m_level2Distance) {
            level = 2;
        }
        give(ranked[i].vehicle, level);
    }
}

void CarCullingManager::Announce(const char* tag) {
    IVehicleRace* race = Vehicles_GetRace();
    CVehicle* first = race && race->GetVehicleCount() > 0 ? race->GetVehicle(0) : nullptr;
    IVehicleOwner* player = first ? first->GetOwner() : nullptr;
    if (player) player->Announce(VehicleText_Localise(tag), 0);
}

void CarCullingManager::NextMode() {
    m_mode = (m_mode + 1) % 4;
    Announce(kModeTags[m_mode]);
}

void CarCullingManager::Further() {
    if (m_mode == kMode_Explicit) {
        if (m_testLevel >= 3) return;
        ++m_testLevel;
        Announce("UI_IG_ANNOUNCE_CAR_CULLING_DECREASED_TEST_LEVEL");
        return;
    }
    // Level 3's distance is a share of this one, so both move out together. The factor is undone
    // by the 0.8 of the opposite action: 100 becomes 125, then 100 again.
    m_level2Distance *= 1.25f;
    Announce("UI_IG_ANNOUNCE_CAR_CULLING_MORE_DISTANT");
}

void CarCullingManager::Nearer() {
    if (m_mode == kMode_Explicit) {
        if (m_testLevel <= 1) return;
        --m_testLevel;
        Announce("UI_IG_ANNOUNCE_CAR_CULLING_INCREASED_TEST_LEVEL");
        return;
    }
    m_level2Distance *= 0.8f;
    Announce("UI_IG_ANNOUNCE_CAR_CULLING_LESS_DISTANT");
}

// Both counts move together, so their difference is kept; the cap is tested on the medium count
// alone.
void CarCullingManager::MoreDetailed() {
    if (m_mediumCount >= kMaxMediumCount) return;
    ++m_highCount;
    ++m_mediumCount;
    Announce("UI_IG_ANNOUNCE_CAR_CULLING_MORE_AT_HIGHER_DETAIL");
}

void CarCullingManager::LessDetailed() {
    // Stops as soon as either count reaches 0, so neither goes negative.
    if (m_highCount <= 0 || m_mediumCount <= 0) return;
    --m_highCount;
    --m_mediumCount;
    Announce("UI_IG_ANNOUNCE_CAR_CULLING_LESS_AT_HIGHER_DETAIL");
}

void CarCullingManager::SetUpWrecksGallery() {
    IVehicleRace* race = Vehicles_GetRace();
    const int count = race ? race->GetVehicleCount() : 0;
    for (int i = 0; i < count; ++i) {
        CVehicle* vehicle = race->GetVehicle(i);
        if (!vehicle) continue;
        vehicle->structure.detailLevel = 3;
        vehicle->structure.ApplyCollisionBudget(1);
        // left out(game/vehicles): every part's refresh at the new level: the part budget rule
        // (PartDetail_NoCollision) reads a part's minimum level, full-collision level, optional mark and
        // always-collide flag, and no part text gives a part any of them.
    }
}

// The order decides conflicts: kind 6 beats always-collide, which beats the minimum level. With
// minimum 1 and full collision 3, a part has no collision at level 2 and collides at level 3,
// unless it is optional and the budget flag is on.
bool PartDetail_NoCollision(const PartDetailRule& part, int level, bool budget_flag) {
    if (part.kindSix) return true;
    if (part.alwaysCollide) return false;
    if (level < part.minimumLevel) return true;
    return (part.optional && budget_flag) || level < part.fullCollisionLevel;
}
