// CAutoCamera: the camera mount the automation tasks drive ("auto"). It frames a lump's bounding box in
// an orthographic view along a direction (thumbnails), or follows a lump with a perspective camera from
// an offset (framing a box from along that offset once bounds are given). Without a subject it leaves the
// camera alone.
//
// Threads: main thread only; no lock.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/cameras/mounts/CBaseCameraMount.h"

class CAutoCamera : public CBaseCameraMount {
public:
    enum Mode : std::int32_t { kIdle = 0, kFrameBounds = 1, kFollow = 2 };

    CAutoCamera();

    int Activate() override { return 0; }
    int Update() override;
    void SetTarget(ICameraTarget*) override {}
    void SetSubject(void* subject) override { m_subject = static_cast<QV::Lump*>(subject); }
    void OnIntroStart() override {}
    void OnIntroEnd() override {}

    // Frames the subject's bounds looking along direction; a zero direction is refused (false) and the
    // mode stays as it was.
    bool SetFrameDirection(const qvV3& direction);
    // Follows the subject: the look point and the eye are its position plus the offsets; up (normalised
    // when not zero) is the look's up hint. The first view's camera becomes perspective.
    void SetFollow(const qvV3& targetOffset, const qvV3& eyeOffset, const qvV3& up);
    // 0 keeps the camera's own value.
    void SetFieldOfView(float degrees) { m_fov = degrees; }
    void SetVerticalFieldOfView(bool vertical) { m_verticalFov = vertical; }
    void SetNear(float distance) { m_near = distance; }
    void SetFar(float distance) { m_far = distance; }
    // Switches framing on for the box (in the subject's space): the parallel camera frames it instead of the
    // subject's hierarchy bounds, and the look-at camera looks at its centre from as far along its eye
    // offset as the box needs to fit the field of view.
    void SetBounds(const qvV3& minimum, const qvV3& maximum);

    Mode GetMode() const { return m_mode; }
    const qvV3& GetLastLookPoint() const { return m_lastLook; }

private:
    // The camera the mount drives: its camera lump's (the one the first view draws with while the mount is
    // the first player's), else the first view's.
    QV::Camera* DrivenCamera();
    void FrameBounds();
    void Follow();

    Mode m_mode = kIdle;
    qvV3 m_direction{};
    qvV3 m_targetOffset{};
    qvV3 m_eyeOffset{};
    qvV3 m_up{};
    float m_fov = 0.0f;
    bool m_verticalFov = false;
    float m_near = 0.0f;
    float m_far = 0.0f;
    QV::Lump* m_subject = nullptr;
    qvV3 m_lastLook{};
    bool m_explicitBounds = false;
    qvV3 m_boundsMin{};
    qvV3 m_boundsMax{};
};
