// CMouseControlledCameraCapability: lets the player take a mount's camera over while watching a replay.
// A mount owns one (the main chase, bumper and placeable cameras make one) and its base drives it every
// frame of replay playback.
//
//   locked (start)  the camera stays with the mount; the orbit keys and the mouse (while
//                   "INSPECTION_CAMERA_ORBIT" is held) add a yaw, a pitch (stored within ±85) and a zoom
//                   (0 .. 25) about the mount's reference point
//   unlocked        the player flies the camera with the fly camera; its position is kept as an offset
//                   from the target's, so it travels with the target, within a maximum distance of it
//
// Each switch writes the mount's attached UI property (true while unlocked); a toggle also writes
// "update_drop_down_panel". Sensitivity (degrees per held-key frame or per mouse count) and vertical
// inversion come from the profile's "cam_sensitivity" and "cam_invert_y" and follow the UI properties of
// the same names.
//
// Ownership: the mount, the camera and the camera's lump are not owned and outlive the capability (the
// grip deletes its mounts before its camera). Threads: main thread only; no lock.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/cameras/ICameraServices.h"

class CBaseCameraMount;
class CInput;
class GameUIPropertyListener;
class CZorvProperty;
class ICamera;
namespace QV {
class Lump;
}

class CMouseControlledCameraCapability : public ICameraProfileListener {
public:
    // What the owning mount hands over.
    struct Settings {
        std::uint32_t attachedKey = 0;  // the UI key (CRC-32) of the mount's "..._camera_attached" property
        bool orbitEnabled = true;
        float maxDistance = 0.0f;       // from the target while unlocked; 0 or less: no limit
    };
    static constexpr float kMaxPitch = 85.0f;
    static constexpr float kMaxZoom = 25.0f;
    static constexpr float kZoomStep = 0.1f;
    // Sensitivity from a profile or UI value v: v × 0.02 + 0.1 degrees.
    static constexpr float kSensitivityScale = 0.02f;
    static constexpr float kSensitivityBase = 0.1f;
    // The fly camera's mouse sensitivity: the sensitivity times this for a mouse, else the other.
    static constexpr float kMouseSensitivityScale = 0.5f;
    static constexpr float kPadSensitivityScale = 0.2f;

    CMouseControlledCameraCapability(CInput* input, ICamera* camera, CBaseCameraMount* mount, const Settings& settings);
    ~CMouseControlledCameraCapability() override;
    CMouseControlledCameraCapability(const CMouseControlledCameraCapability&) = delete;
    CMouseControlledCameraCapability& operator=(const CMouseControlledCameraCapability&) = delete;

    // One frame of replay playback: the fly camera's settings, the lock toggles, then flying (unlocked)
    // or orbiting (locked, orbit enabled).
    void Tick();
    // Holds the camera within the maximum distance of the target (after the mount placed it).
    void ClampToMaxDistance();
    void ToggleLocked();
    // The mount's attached UI property.
    bool IsUnlocked() const;
    // Nothing while "ignore_unlock_reset_on_enter_replay" is set.
    void SetLocked(bool locked);
    // The mount's reset, and in replay the orbit and the offset forgotten; nothing while halted or paused.
    void Recentre();
    void RecentreOnFirstReplay();
    // The offset and the fly camera's angles taken from where the camera is now (nothing without target).
    virtual void ResyncFromCamera();
    void ApplyCameraAngles();
    // Forgets the orbit: yaw and pitch 0, zoom 1, no angle offsets.
    void ClearOrbit();
    virtual void ResetOffset();
    virtual void UpdateUnlocked();
    virtual void HandleOrbitInput();
    // Turns the camera about the reference point by the pitch (about its own X axis) and the yaw (about
    // the world's Y), and zooms its distance.
    void Orbit();
    // The menus' property store changed one property ("cam_invert_y", "cam_sensitivity").
    virtual void OnPropertyChanged(const CZorvProperty& property);
    // ---- ICameraProfileListener ------------------------------------------------------------------------
    void OnProfileChanged(const char* name) override;

    // The camera lump the capability moves (the mount's SetCamera hands it the current one).
    QV::Lump* GetLump() const { return m_lump; }
    void SetLump(QV::Lump* lump) { m_lump = lump; }
    const qvV3& GetStoredPosition() const { return m_storedPosition; }
    void SetStoredPosition(const qvV3& position) { m_storedPosition = position; }
    float GetYaw() const { return m_yaw; }
    float GetPitch() const { return m_pitch; }
    float GetZoom() const { return m_zoom; }
    bool IsLocked() const { return m_locked; }
    bool IsInputActive() const { return m_inputActive; }
    bool IsResetPressed() const { return m_resetPressed != 0; }
    bool IsRecentred() const { return m_recentred; }
    float GetSensitivity() const { return m_sensitivity; }
    int GetVerticalSign() const { return m_verticalSign; }
    const qvV3& GetOffset() const { return m_offset; }
    void SetOffset(const qvV3& offset) { m_offset = offset; }
    const qvV3& GetClampDirection() const { return m_clampDirection; }
    const qvV3& GetOrbitPivotOffset() const { return m_orbitPivotOffset; }
    void SetOrbitPivotOffset(const qvV3& offset) { m_orbitPivotOffset = offset; }
    const qvV3& GetAngleOffsets() const { return m_angleOffsets; }
    void SetAngleOffsets(const qvV3& offsets) { m_angleOffsets = offsets; }
    const Settings& GetSettings() const { return m_settings; }

protected:
    // HandleOrbitInput's first step: while the fly camera's input is locked the orbit input counts as
    // active and nothing is read (true); otherwise it starts the frame inactive.
    bool OrbitInputLocked();
    // The orbit keys and the mouse orbit of one locked frame (HandleOrbitInput's third and fourth steps).
    void ReadOrbitControls();
    void SyncFlyCamera();
    void HandleToggles();
    void SetAttached(bool attached);
    CBaseCameraMount* GetMount() const { return m_mount; }
    ICamera* GetCamera() const { return m_camera; }

    // Input actions (-1 without an input table).
    struct Actions {
        std::int32_t gotoCar = -1, toggleMouse = -1, lockToggle = -1, orbit = -1, reset = -1;
        std::int32_t left = -1, right = -1, rollLeft = -1, rollRight = -1, up = -1, down = -1, forward = -1,
                     backward = -1, strafe = -1, fast = -1, slow = -1;
        std::int32_t lookLeft = -1, lookRight = -1, lookUp = -1, lookDown = -1;
    };
    Actions m_actions;
    std::int32_t m_resetPressed = 0;
    float m_yaw = 0.0f;
    float m_pitch = 0.0f;
    float m_zoom = 1.0f;
    QV::Lump* m_lump = nullptr;
    qvV3 m_storedPosition{};
    bool m_recentred = false;
    CBaseCameraMount* m_mount;
    bool m_locked = true;
    ICamera* m_camera;
    qvV3 m_offset{};
    qvV3 m_clampDirection{};
    bool m_inputActive = false;
    qvV3 m_orbitPivotOffset{};
    qvV3 m_angleOffsets{};
    int m_verticalSign = 1;
    Settings m_settings;
    float m_sensitivity = kSensitivityBase;
    ICameraProfile* m_profile = nullptr;  // joined at construction, left at destruction
    std::unique_ptr<GameUIPropertyListener> m_menusListener;  // the menus' property reports, likewise
};
