// CActionCameraMount: the action replay camera ("action"). Whenever the recording holds an action-camera
// incident shortly ahead in replay time (a pedestrian hit, a vehicle incident, a crash at a point), it
// cuts to a dramatic spot for it; between incidents it films as the panning camera does.
//
//   idle (3)        looks for the best incident within 2.5 s (pedestrians before vehicles before crashes,
//                   the stronger of one kind), else pans
//   pedestrian (0)  beside the pedestrian, on the far side from the other object, just above it; never
//                   closer than about 1.035 m across
//   vehicle (1)     13.8 beyond the incident vehicle and 6.9 above it
//   crash (2)       beside where the target will be when the crash happens
//
// Each shot ends 2.5 s from its incident, or once the incident has passed and the spot lost sight or
// distance. Every incident shot looks at its subject turned 9 degrees about its own X axis.
//
// The current incident, the pedestrian side and the retry depth are shared by every action camera (the
// replay cameras' shared record, reset with each grip). Incidents come from the replay control
// (ICameraActionReplay) and pedestrians from the pedestrian source; without them the camera only pans.
//
// Threads: main thread only; no lock.
#pragma once

#include <cstdint>

#include "game/cameras/replay/CPanningCameraMount.h"

class CActionCameraMount : public CPanningCameraMount {
public:
    static constexpr int kStatePedestrian = 0;
    static constexpr int kStateVehicle = 1;
    static constexpr int kStateCrash = 2;
    static constexpr int kStateIdle = 3;
    // An incident is filmed when it lies within this of now; further ones found while choosing it may lie
    // up to the chain distance away, at most this many.
    static constexpr std::int32_t kShotWindowMs = 2500;
    static constexpr std::int32_t kChainWindowMs = 3500;
    static constexpr int kMaxChain = 10;
    static constexpr float kMinimumCrash = 0.1f;
    static constexpr float kCrashLookAheadSquared = 100000.0f;
    static constexpr float kVehicleHeight = 6.9f;
    // The pedestrian shot: back from the pedestrian, to the side (times the shared side factor), and up.
    static constexpr float kPedestrianBack = 6.9f;
    static constexpr float kPedestrianSide = 2.0700002f;
    static constexpr float kPedestrianRaise = 1.725f;
    static constexpr float kPedestrianTooCloseSquared = 1.0712252f;
    // Where the other object of a pedestrian incident is, from its template's bounds.
    static constexpr float kTemplateBoundsScale = 3.45f;
    // The incident shots' turn about the camera's own X axis (-0.15707964 radians).
    static constexpr float kIncidentTilt = -9.0f;
    static constexpr std::int32_t kMaxRetryDepth = 2;

    explicit CActionCameraMount(const char* settingsName);

    int Activate() override;
    int Update() override;
    void OnIntroStart() override {}
    void OnIntroEnd() override {}
    void LookAtTarget() override;

    int GetState() const { return m_state; }
    bool IsLookAtOverridden() const { return m_lookAtOverride; }
    const qvV3& GetLookAtPoint() const { return m_lookAt; }

private:
    // Chooses the incident to film, or goes idle.
    void FindIncident(std::int32_t now);
    // One step of the incident shot; whether one is running.
    bool ActionStep(std::int32_t now);
    void PedestrianShot(std::int32_t now, const qvV3& f, const qvV3& v);
    // Turns to the point with the incident tilt and keeps looking at it.
    void TiltedLookAt(const qvV3& point);
    // Where the other object of a pedestrian incident is.
    qvV3 OtherPosition(QV::Lump* other);
    void Refresh();

    int m_state = kStateIdle;
    qvV3 m_lookAt{};
    bool m_lookAtOverride = false;
    std::int32_t m_lastUpdate = 0;
    ICameraTarget* m_lastTarget = nullptr;
};
