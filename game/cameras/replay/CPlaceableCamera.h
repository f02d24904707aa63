// CPlaceableCamera: the replay camera the player places in the scene ("placeable"). Its position is
// pinned to one lump (the position lump) at an offset, and it looks at a point pinned to another lump
// (the look-at lump), so that both follow moving objects. Scripts place it through the grip's
// SetPositionOnLump and SetLookAtOnLump; the first time the player takes the camera after a placement it
// moves to its default spot above and behind the look-at lump, and from there the player can fly it
// (the placeable mouse capability: "placeable_camera_attached", orbit enabled, unlocked by the mount's
// lock reset). A lump parked out of the world keeps its last saved matrix. It can be activated only
// while a replay plays back.
//
// The menus see "camera_canvas_active" while the camera is attached; the race's placement marker
// follows the view camera and is refreshed after each look-at placement.
//
// Threads: main thread only; no lock.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/cameras/mounts/CBaseCameraMount.h"

class CPlaceableCamera : public CBaseCameraMount {
public:
    // Where the camera goes from the look-at lump when the player first takes it, and where it starts
    // from its target.
    static constexpr qvV3 kDefaultPlacement{0.0f, 2.0f, 8.0f};
    static constexpr float kMinimumNear = 0.03f;

    // camera: the grip's camera, which the capability flies.
    CPlaceableCamera(ICamera* camera, const char* settingsName);

    int Activate() override;
    int Update() override;
    void SetCamera(ICamera* camera) override;
    void SetTarget(ICameraTarget* target) override;
    void SetSubject(void*) override {}
    bool CanActivate() override;
    void Resume() override {}
    void Suspend() override {}
    void Deactivate() override;
    void OnIntroStart() override {}
    void OnIntroEnd() override {}
    void SetPositionOnLump(QV::Lump* lump, const qvV3& point) override;
    void SetLookAtOnLump(QV::Lump* lump, const qvV3& point) override;
    bool GetTargetMatrix(qvM34* out) override;
    void Reset() override;
    void GetTargetPosition(qvV3* out) override;
    void ResetPosition() override;

    QV::Lump* GetPositionLump() const { return m_positionLump; }
    QV::Lump* GetLookAtLump() const { return m_lookAtLump; }
    const qvV3& GetPositionOffset() const { return m_positionOffset; }
    const qvV3& GetLookAtOffset() const { return m_lookAtOffset; }
    bool IsPlacedByInput() const { return m_placedByInput; }

private:
    void UpdatePosition();
    void UpdateLookAt();

    qvV3 m_positionOffset{};  // the camera minus the position lump's position
    qvV3 m_lookAtOffset{};    // the look-at point in the look-at lump's own space
    QV::Lump* m_lookAtLump = nullptr;
    QV::Lump* m_positionLump = nullptr;
    std::int32_t m_lockedAction = -1;  // "GAME_PLACEABLE_CAMERA_LOCKED", kept for the capability's bindings
    bool m_lastInputActive = false;
    qvV3 m_defaultPlacement = kDefaultPlacement;
    bool m_placedByInput = false;
    qvM34 m_savedCamera;
    qvM34 m_savedLookAt;
};
