// CPanningCameraMount: the trackside replay camera ("panning"). It looks into the recorded future of its
// target, stands still beside the stretch of road the target is about to drive and turns to follow it as
// it passes; when the target leaves, hides behind scenery or the shot's time is up, it picks a new spot.
// It can be activated only while a replay plays back.
//
// A shot is a camera position and a replay-time interval [start, end]. Now is the frame time, which is
// the replay's time while a replay plays back; the shot is chosen with the replay's recorded random
// draws, so the same recording films the same shots.
//
// Threads: main thread only; no lock.
#pragma once

#include <cstdint>

#include "engine/content/lump/qv_LumpRay.h"
#include "game/cameras/mounts/CBaseCameraMount.h"

class CPanningCameraMount : public CBaseCameraMount {
public:
    static constexpr float kLookTilt = -10.0f;            // degrees about the camera's own X axis
    static constexpr float kRangeSquared = 4900.0f;       // 70 m
    static constexpr float kSideDistance = 13.8f;
    static constexpr float kHeight = 13.8f;
    static constexpr float kReplaceDistanceSquared = 1190.25f;  // 34.5 m
    static constexpr std::int32_t kLookAheadSeconds = 5;
    // The near plane and water band the replay cameras keep.
    static constexpr float kMinimumNear = 0.05f;
    // What hides the target from the camera: level faces of the camera-visible owner kinds.
    static constexpr QV::LumpRayFilter kSightFilter = {3, 0x80000000u, 0, 0x40000F0u, 16, 0, 0};

    explicit CPanningCameraMount(const char* settingsName);

    int Activate() override;
    int Update() override;
    void SetSubject(void*) override {}
    bool CanActivate() override;
    void OnIntroStart() override {}
    void OnIntroEnd() override {}
    void AddShake(float, const qvV3&) override {}
    void LookAtTarget() override;

    // Picks a new shot: a spot to one side of where the target is headed, in sight of it.
    void ChooseShot();

    std::int32_t GetShotStart() const { return m_shotStart; }
    std::int32_t GetShotEnd() const { return m_shotEnd; }

protected:
    // The replay's recorded look-ahead of the target's body (the camera-services level queries are
    // virtual the same way, so that tests can script a recording).
    virtual void LookAhead(float radiusSquared, const qvV3& centre, float startSeconds, float windowSeconds,
                           qvV3* outPosition, std::int32_t* outTimeMs);
    // Whether the level hides b from a (fraction: where along a to b).
    bool SegmentHit(const qvV3& a, const qvV3& b, float* fraction = nullptr);
    // b pulled back towards a to the first level hit between them.
    qvV3 ClampFrom(const qvV3& a, const qvV3& b);
    qvV3 CameraPosition();
    void PlaceCamera(const qvV3& position);
    // Whether the replay runs forward (its speed not negative).
    static bool ReplayForward();

private:
    std::int32_t m_shotEnd = 0;  // 0: no shot yet
    std::int32_t m_shotStart = 0;
};
