// CarCullingManager: the race's ranking of its vehicles by distance from the main camera into detail
// levels (3 high, 2 medium, 1 low) that decide how many of each vehicle's parts keep full collision. The
// nearest few visible vehicles get level 3, the next few level 2, everything else (behind the camera, out
// of view, too far) level 1; the local human's own car (and what it tows) counts as nearest.
//
// Four test modes, switched by cheat actions and announced to the race's first player: 0 off (the
// ranking), 1 your car (the own car ranked like the others), 2 explicit (every vehicle at the test level),
// 3 cheat (every vehicle marked by the culling test).
//
// The distances, counts and the ranking interval start from the game parameters (PartCulling_...); the
// race's graphics options then set the distances from "graphics.car_cull".
//
// Threads: the game-update thread (the race's frame update, the cheat bindings).
#pragma once

#include <cstdint>

#include "engine/maths/geometry/qv_Frustum.h"
#include "engine/maths/vector/qv_MathsTypes.h"

class CVehicle;

namespace QV {
class Viewport;
}

// The main camera as the ranking sees it: world to view, and the world-space frustum.
struct CarCullingCamera {
    qvM34 view{};
    qvFrustum frustum{};
    bool hasFrustum = false;  // without one every box counts as inside
};

class CarCullingManager {
public:
    enum Mode { kMode_Off = 0, kMode_YourCar = 1, kMode_Explicit = 2, kMode_Cheat = 3 };

    // Mode 0, test level 3, distances and counts from the game parameters.
    CarCullingManager();

    // Once per frame: the levels of the race's vehicles, against the first view's camera.
    void Update();
    // The same against the given camera.
    void Update(const CarCullingCamera& camera);

    // ---- Cheat actions, each announced ----
    void NextMode();
    void Further();
    void Nearer();
    void MoreDetailed();
    void LessDetailed();

    // The graphics setting's distances: beyond the far distance a vehicle keeps only level 1, and within
    // the share of it given by the mid proportion it may have level 3 (the level-2 distance and the scale).
    void SetDistances(float far_distance, float mid_proportion);

    // The wrecks gallery: every vehicle at level 3 with its collision budget applied.
    void SetUpWrecksGallery();

    int GetMode() const { return m_mode; }
    int GetTestLevel() const { return m_testLevel; }
    float GetLevel2Distance() const { return m_level2Distance; }
    float GetLevel3Distance() const { return m_level2Distance * m_scale; }
    int GetHighDetailCount() const { return m_highCount; }
    int GetMediumDetailCount() const { return m_mediumCount; }
    std::int32_t GetLastRankingTime() const { return m_lastRanking; }

    // The camera of the view's camera lump (identity view and no frustum without a view or camera).
    static CarCullingCamera CameraFromViewport(const QV::Viewport* viewport);

private:
    void Announce(const char* tag);
    bool NeedsRerank() const;

    int m_mode = kMode_Off;
    int m_testLevel = 3;
    float m_level2Distance = 0.0f;
    float m_scale = 1.0f;
    int m_highCount = 0;
    int m_mediumCount = 0;
    std::int32_t m_rankingInterval = 0;
    std::int32_t m_lastRanking = 0;
};

// The per-part collision rule of a detail level: whether the part's lump gets the no-collision flag. Kind
// 6 parts never collide, parts that must always collide always do; below the part's minimum level it is
// off; at or above, off when the part is optional and the budget's flag is on, or the level is below the
// part's full-collision level.
struct PartDetailRule {
    bool kindSix = false;
    bool alwaysCollide = false;
    bool optional = false;
    int minimumLevel = 0;
    int fullCollisionLevel = 0;
};
bool PartDetail_NoCollision(const PartDetailRule& part, int level, bool budget_flag);
