// CChaseCameraDolly: the base of every camera that follows a vehicle. On top of the mount base it keeps a
// desired offset from the target's look pivot, a direction hold (seconds of slowed direction following,
// used by the main chase camera) and three services that keep a following camera out of the scenery:
//
//   ClipOffsetToWorld   shortens or bends an offset from a world pivot so the camera stands neither in
//                       nor behind level geometry (two level queries along 1.75 x the offset)
//   PushOutOfBodies     slides the camera out of physics bodies between it and a point (at most six
//                       passes over the default world's bodies)
//   replay attachment   while the player flies the free camera during replay viewing, the camera turns
//                       rigidly with its target (the last step of Update)
//
// Matrices are row vectors: a point p maps to p·R + T. The level is the race's world lump; without a race
// the level queries miss.
//
// Threads: main thread only; no lock.
#pragma once

#include "engine/content/lump/qv_LumpRay.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/cameras/dollies/ReplayAttachment.h"
#include "game/cameras/mounts/CBaseCameraMount.h"

class CChaseCameraDolly : public CBaseCameraMount {
public:
    // The level query of the clip: every kind of level geometry the camera must not pass through.
    static constexpr QV::LumpRayFilter kClipFilter = {19, 0x80000000u, 0, 0x40000F0u, 16, 0x40000000u, 0x40000000u};
    // The clip looks this much further than the offset, so the camera keeps clear of what it nears.
    static constexpr float kClipReach = 1.75f;
    // A face whose normal's Y is above this is a floor.
    static constexpr float kFloorNormalY = 0.4f;
    // How far a wall pushes the camera off along its normal.
    static constexpr float kWallPush = 0.05f;
    static constexpr int kMaxPushPasses = 6;
    // Bodies this heavy (or of infinite mass: translation locked) are walls the camera slides along;
    // lighter ones push it out.
    static constexpr float kHeavyMass = 100000.0f;

    explicit CChaseCameraDolly(const char* settingsName);

    int Update() override;
    void SetTarget(ICameraTarget* target) override;
    void SetSubject(void*) override {}
    bool IsEnabled() override { return true; }

    // Shortens or bends offset (from the world pivot); answers the fraction of a re-aim from the target's
    // roof, else 0.
    virtual float ClipOffsetToWorld(const qvV3& pivot, qvV3& offset);
    // Moves the camera out of bodies between it and point; true when some body made it slide.
    bool PushOutOfBodies(const qvV3& point);

    const qvV3& GetOffset() const { return m_offset; }
    void SetOffset(const qvV3& offset) { m_offset = offset; }
    const qvV3& GetLookPivot() const { return m_lookPivot; }
    float GetDirectionHold() const { return m_directionHold; }
    void SetDirectionHold(float seconds) { m_directionHold = seconds; }
    float GetHoldTime() const { return m_holdTime; }
    bool IsAttached() const { return m_replay.attached; }

    // What a level query answers.
    struct LevelHit {
        float fraction = 0.0f;
        int face = 0;
        qvV3 normal{};
        bool flipped = false;
    };

protected:
    // Writes the translation of the camera lump's local matrix (marked dirty first).
    void WriteCameraPosition(const qvV3& position);
    qvV3 GetCameraPosition();
    void UpdateReplayAttachment();
    // A segment query of the level (the race's world lump): the fraction along direction, the face
    // (negative for a bounding-box hit), the world normal and whether the face is of a model that flips
    // its normals. Virtual so that tests can script the level.
    virtual bool QueryLevel(const qvV3& origin, const qvV3& direction, const QV::LumpRayFilter& filter, LevelHit* hit);

    qvV3 m_offset{0.0f, 3.0f, -5.0f};
    qvV3 m_lookPivot{};
    float m_directionHold = 0.0f;
    bool m_movingAgainstNose = false;
    float m_holdTime;
    CameraReplayAttachment m_replay;

private:
    bool FindRoof(const qvM34& target, qvV3* roof);
    void SlideOnBodies(const qvV3& point, bool* slid, bool* contact);
};

// The game parameters CameraSmoothTime, CameraTurnTime and FreeCameraMaxDistanceFromCarTarget of the
// current race (their defaults before the parameters are read).
float qv_Cameras_GetSmoothTime();
float qv_Cameras_GetTurnTime();
float qv_Cameras_GetFreeCameraDistance();
