// CBaseCameraMount: the base of every camera mount and dolly. It holds the links to the camera and to the
// followed object, loads the mount's settings from the camera settings once, applies the field of view
// and runs the effects every mount shares, from its Update (which derived mounts call from theirs):
//
//   colour   the frame's hue-saturation-brightness offset is cleared; once any colour change happened
//            the post-process "colour_hsb" (base − offset) is written every frame
//   fov      with a target outside replay: the plain field of view, or with the speed field of view
//            the angle grows with the target's speed while the far plane keeps the view's width there
//   shake    while racing: AddShake's strongest amount starts segments of eased random offsets that
//            shrink to rest; the UI property "shake_amount" tells the menus of each new shake
//   pulse    a shake may start a desaturation pulse (delay, rise, hold at the peak, fall)
//   blood    a pending screen blood-splat colour goes to the menus' Lua global "colour_ui_blood_splats"
//   blur     "motionblur_enabled" follows the replay's speed (off faster than normal speed)
//   pause    leaving a pause re-applies the mount's post-process set-up
//   wobble   a slow turn of the screen transform (under water), from ApplyWobble
//   water    UpdateWater keeps the camera off the water line and switches the under-water look
//   near     FitNearPlane pulls the view camera's near plane in front of level faces and nearby bodies
//
// The water band: a camera less than depth above its target's water plane is under water. While it
// stays in the band the shared water-line timer grows by the real frame step, and once the cameras have
// spent 100 s there the camera is eased (over 1900 s more) to depth below the surface, so that the
// water line never cuts the picture for long.
//
// Everything above the cameras (race phase, views, menus, automation) comes through the camera-services
// record; an absent service is its "none" branch: not racing, nothing drawn, no menus.
//
// Threads: main thread only; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/content/lump/qv_LumpRay.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/cameras/ICamera.h"
#include "game/cameras/mounts/CameraMountSettings.h"
#include "game/cameras/mounts/ICameraMount.h"

class CMouseControlledCameraCapability;
struct qvFaceList;
namespace QV {
class Camera;
class CDataObject;
}  // namespace QV

class CBaseCameraMount : public ICameraMount {
public:
    static constexpr float kMaxShakeAmount = 30.0f;
    static constexpr float kStartAverageFrameMs = 25.0f;

    // Reads the settings of the camera settings name from the set-up manager in use.
    explicit CBaseCameraMount(const char* settingsName);
    ~CBaseCameraMount() override;
    CBaseCameraMount(const CBaseCameraMount&) = delete;
    CBaseCameraMount& operator=(const CBaseCameraMount&) = delete;

    // ---- ICameraMount ------------------------------------------------------------------------------------
    int Activate() override;
    int Update() override;
    QV::Lump* GetCameraLump() override;
    void SetCamera(ICamera* camera) override;
    ICamera* GetCamera() override { return m_camera; }
    void SetTarget(ICameraTarget* target) override;
    void SetSubject(void*) override {}
    bool IsEnabled() override { return true; }
    bool CanActivate() override { return true; }
    void Resume() override;
    void Suspend() override {}
    void Deactivate() override {}
    void SetPositionOnLump(QV::Lump*, const qvV3&) override {}
    void SetLookAtOnLump(QV::Lump*, const qvV3&) override {}
    void ToggleMouseUnlocked() override;
    int IsMouseUnlocked() override;
    void ApplySettings() override;
    bool GetTargetMatrix(qvM34* out) override;
    void Reset() override {}
    void ResetMouseLock() override;

    // ---- Added by the base -------------------------------------------------------------------------------
    // Keeps the strongest shake asked for this frame: a larger amount replaces the pending one and adds
    // its direction to the pending direction (normalised).
    virtual void AddShake(float amount, const qvV3& direction);
    virtual void LookAtTarget() {}
    // The target's position; out unchanged without a target.
    virtual void GetTargetPosition(qvV3* out);
    virtual void ResetPosition() {}

    // ---- For derived mounts --------------------------------------------------------------------------
    // Stores the field of view and has the projection captured again.
    void SetFieldOfView(float degrees);
    float GetFieldOfView() const { return m_fov; }
    // Turns the camera lump's local matrix to look at point, tilted by degrees about its own X axis.
    void LookAt(const qvV3& point, float tilt);
    void LookAtLumpPoint(QV::Lump* lump, const qvV3& offset);
    void LookAtTargetPoint(ICameraTarget* source, float tilt);
    // Has the set-up manager apply this mount's post-process set-up again.
    void ReapplyCameraSetup();
    void MarkPaused() { m_paused = true; }
    float GetWobble() const { return m_wobble; }
    void SetWobble(float wobble) { m_wobble = wobble; }
    void AddColourOffset(const qvV3& offset);
    // A colour 0xAARRGGBB for the screen blood splats, sent on the next Update.
    void SetBloodSplatColour(std::uint32_t colour);
    // The colour waiting for the next Update, when one waits.
    bool GetPendingBloodSplatColour(std::uint32_t* colour) const {
        if (m_bloodPending && colour) *colour = m_bloodColour;
        return m_bloodPending;
    }
    // Writes the screen transform of the first view: the identity turned by the wobble.
    void ApplyWobble();

    // ---- Water and the near plane ---------------------------------------------------------------------
    static constexpr float kWaterDepth = 0.21f;
    static constexpr float kDefaultMinimumNear = 0.05f;
    // Level faces the near-plane fitting looks at (owner mask and value) and at most how many.
    static constexpr std::uint32_t kNearOwnerMask = 240;
    static constexpr std::uint32_t kNearOwnerValue = 16;
    static constexpr int kMaxNearFaces = 100;
    // A level surface's ray filter word that marks water.
    static constexpr std::uint32_t kWaterSurface = 0x40000000u;

    // Whether the camera is in its target's water region; may store the water plane found above it in
    // the target's body.
    bool FindWaterSurface(float depth);
    // The water-line and under-water step (depth: the band's height above the surface).
    void UpdateWater(float depth);
    void UpdateWaterAndWobble();
    // Pulls the view camera's near plane in so that it cuts no level face or nearby body, never below
    // minimumNear; with pushOut the camera backs away from a face that is too close and aims again.
    void FitNearPlane(float minimumNear, bool pushOut);
    void FitNearPlaneDefault() { FitNearPlane(kDefaultMinimumNear, true); }
    bool IsUnderwater() const { return m_underwater; }

    // What a level surface query answers: the fraction along the direction, the world plane at the hit
    // and whether the surface is water.
    struct SurfaceHit {
        float fraction = 0.0f;
        qvV3 normal{};
        float planeDistance = 0.0f;
        bool water = false;
    };

    // The shake and pulse steps and the motion blur refresh (run from Update and ApplySettings).
    void UpdateShake();
    void StepDesaturationPulse();
    void UpdateMotionBlur(bool force);

    // ---- State, for tests and derived mounts ----------------------------------------------------------
    struct ShakeState {
        float currentAmount = 0.0f;
        qvV3 currentDirection{};
        qvV3 segmentStart{};
        qvV3 segmentEnd{};
        float segmentReciprocal = 0.0f;
        float frameRateScale = 0.0f;
        std::int32_t framesLeft = 0;
        std::int32_t segmentsLeft = 0;
        std::int32_t segmentIndex = 0;
        std::int32_t amountValue = 0;  // the integer the menus see
        std::int32_t frameInSegment = 0;
        bool justStarted = false;
    };
    struct PulseState {
        std::int32_t length = 0;
        std::int32_t trigger = 0;  // 0: no pulse
        std::int32_t step = 0;
        float amplitude = 0.0f;
        std::int32_t delayFrames = 0;
        std::int32_t holdFrames = 0;
        float threshold = 0.0f;
    };
    const CameraMountSettings& GetSettings() const { return *m_settings; }
    const std::string& GetSettingsName() const { return m_settingsName; }
    const ShakeState& GetShake() const { return m_shake; }
    const PulseState& GetPulse() const { return m_pulse; }
    float GetPendingShake() const { return m_pendingShake; }
    const qvV3& GetPendingShakeDirection() const { return m_pendingDirection; }
    const qvV3& GetShakeOffset() const { return m_shakeOffset; }
    const qvV3& GetColourOffset() const { return m_colourOffset; }
    const qvV3& GetColourBase() const { return m_colourBase; }
    float GetFieldOfViewOffset() const { return m_fovOffset; }
    float GetAverageFrameMs() const { return m_averageFrameMs; }
    bool IsPaused() const { return m_paused; }
    // The mount's node of the camera settings (null without one).
    QV::CDataObject* GetSettingsNode() const { return m_settingsNode; }
    // The near distance the near-plane fitting settled on (0 until it first runs).
    float GetDefaultNear() const { return m_defaultNear; }

    // The followed object (null without one).
    ICameraTarget* GetTarget() const { return m_target; }
    // The mouse-controlled capability (null unless the mount made one).
    CMouseControlledCameraCapability* GetCapability() const { return m_capability.get(); }

protected:
    // The camera object of the first view's camera lump (null without a view or a camera).
    QV::Camera* ViewCamera() const;
    // The box the near-plane steps look into, in the camera lump's space: the view rectangle at the near
    // distance (the first view's aspect, the camera's tangent), from just behind the camera to near.
    qvBox NearPlaneBox(const QV::Camera& camera, float near) const;
    // The view rectangle's half height (t) and half width (u) at distance 1.
    void NearPlaneSpread(const QV::Camera& camera, float* t, float* u) const;
    // Stores a near distance, marking the projection for rebuilding when it changes (null: nothing).
    static void SetNearDistance(QV::Camera* camera, float near);
    // The level queries of the water and near-plane steps, against the race's world lump (nothing without
    // one). Virtual so that tests can script the level.
    virtual bool QuerySurface(const qvV3& origin, const qvV3& direction, const QV::LumpRayFilter& filter,
                              SurfaceHit* hit);
    // Gathers the level faces in the box (placed by placement into the world) into list, which holds at
    // most kMaxNearFaces.
    virtual void QueryNearFaces(const qvBox& box, const qvM34& placement, qvFaceList* list);
    std::unique_ptr<CMouseControlledCameraCapability> m_capability;  // null unless a derived mount makes one
    bool m_lockedByDefault = true;
    bool m_underwater = false;
    bool m_settingsApplyPending = true;
    CameraFreeLookActions m_freeLookActions;

private:
    void RunFieldOfView(bool replay);
    void SetPlainFieldOfView();
    void UpdateSpeedFieldOfView();
    void TriggerDesaturation(bool replay);
    void WriteColour();
    void SendBloodSplats();
    void WatchPause();
    // The near-plane steps: the level faces' near distance (and the push-out), then the bodies' limit.
    float FitToFaces(QV::Camera* camera, float minimumNear, bool pushOut);
    void FitToBodies(QV::Camera* camera, float minimumNear);

    ICamera* m_camera = nullptr;
    ICameraTarget* m_target = nullptr;
    QV::CDataObject* m_settingsNode = nullptr;
    float m_defaultNear = 0.0f;
    float m_fov = 0.0f;
    float m_fovOffset = 0.0f;
    bool m_fovPending = true;
    float m_averageFrameMs = kStartAverageFrameMs;
    std::uint32_t m_frameCounter = 0;
    float m_frameTimeSum = 0.0f;
    float m_capturedFar = 0.0f;
    float m_capturedNear = 0.0f;
    float m_capturedViewDistance = 0.0f;
    float m_projectionConstant = 0.0f;
    bool m_captured = false;
    float m_pendingShake = 0.0f;
    qvV3 m_pendingDirection{};
    qvV3 m_shakeOffset{};
    ShakeState m_shake;
    qvV3 m_colourOffset{};
    qvV3 m_colourBase{};
    PulseState m_pulse;
    bool m_bloodPending = false;
    std::uint32_t m_bloodColour = 0;
    std::unique_ptr<CameraMountSettings> m_settings;
    float m_wobble = 0.0f;
    std::string m_settingsName;
    bool m_paused = false;
};
