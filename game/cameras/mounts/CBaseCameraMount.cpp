// The camera mount base: links, settings, the per-frame update and the field of view.
#include "game/cameras/mounts/CBaseCameraMount.h"

#include <cmath>

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/debugging/qv_FlyCamera.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/scripting/binding/qv_AccessorValue.h"
#include "engine/system/time/qv_Time.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/mounts/CMouseControlledCameraCapability.h"
#include "game/cameras/mounts/CameraMountEffects.h"
#include "game/cameras/setup/CCameraSetupManager.h"
#include "game/core/targets/ICameraTarget.h"
#include "game/input/CInput.h"

namespace {

// The speed field of view's blend rate per millisecond of average frame time.
constexpr float kQvFovBlendPerMs = 0.005f;
// Frames over which the average frame time is measured.
constexpr std::uint32_t kQvFrameAverageWindow = 100;

// The free-look kinds and their input actions.
constexpr const char* kQvFreeLookActions[] = {"GAME_FREE_LOOK_FORWARD", "GAME_FREE_LOOK_BACKWARD",
                                              "GAME_FREE_LOOK_LEFT",    "GAME_FREE_LOOK_RIGHT",
                                              "GAME_FREE_LOOK_SLOW",    "GAME_FREE_LOOK_VERY_SLOW",
                                              "GAME_FREE_LOOK_FAST"};

bool IsRacing() {
    ICameraRaceContext* race = qv_Cameras_GetServices().race;
    return race && race->GetPhase() == kCameraRacePhaseRacing;
}

}  // namespace

CBaseCameraMount::CBaseCameraMount(const char* settingsName)
    : m_settings(std::make_unique<CameraMountSettings>()), m_settingsName(settingsName ? settingsName : "") {
    CInput* input = qv_Cameras_GetServices().input;
    for (std::uint32_t kind = 0; kind < sizeof(kQvFreeLookActions) / sizeof(kQvFreeLookActions[0]); ++kind) {
        // left out without an input table: no action index to bind
        if (input) m_freeLookActions[kind] = input->GetActionIndex(kQvFreeLookActions[kind]);
    }
    if (CCameraSetupManager* manager = qv_CameraSetup_GetManager()) {
        if (manager->FindSettings(m_settingsName.c_str(), &m_settingsNode)) m_settings->Read(m_settingsNode);
    }
}

CBaseCameraMount::~CBaseCameraMount() = default;

int CBaseCameraMount::Activate() {
    if (m_capability) m_capability->RecentreOnFirstReplay();
    camera_effects::SetUiBool("pis_disabled", false);
    m_settingsApplyPending = true;
    return 0;
}

QV::Lump* CBaseCameraMount::GetCameraLump() { return m_camera ? m_camera->GetLump() : nullptr; }

void CBaseCameraMount::SetCamera(ICamera* camera) {
    m_camera = camera;
    if (m_camera) m_camera->SetFreeLookActions(m_freeLookActions);
    if (m_capability && m_camera) {
        if (QV::Lump* lump = m_camera->GetLump()) {
            lump->MarkMatrixDirty();
            lump->SetPosition(m_capability->GetStoredPosition());
            m_capability->SetLump(lump);
        }
    }
    ApplySettings();
}

void CBaseCameraMount::SetTarget(ICameraTarget* target) {
    m_target = target;
    if (m_capability && target && m_camera) {
        if (qvFlyCamera* fly = m_camera->GetFlyCamera()) fly->followedLump = target->GetLump();
    }
}

void CBaseCameraMount::Resume() { camera_effects::SetUiBool("pis_disabled", false); }

void CBaseCameraMount::ToggleMouseUnlocked() {
    if (m_capability) m_capability->ToggleLocked();
}

int CBaseCameraMount::IsMouseUnlocked() {
    if (!m_capability) return -1;
    return m_capability->IsUnlocked() ? 1 : 0;
}

void CBaseCameraMount::ResetMouseLock() {
    if (m_capability) m_capability->SetLocked(m_lockedByDefault);
}

bool CBaseCameraMount::GetTargetMatrix(qvM34* out) {
    if (!m_target || !out) return false;
    m_target->GetMatrix(out);
    return true;
}

void CBaseCameraMount::GetTargetPosition(qvV3* out) {
    if (m_target && out) m_target->GetPosition(out);
}

void CBaseCameraMount::ApplySettings() {
    UpdateMotionBlur(true);
    ReapplyCameraSetup();
    camera_effects::SetUiS32("shake_amount", 0);
    ICameraViews* views = qv_Cameras_GetServices().views;
    if (views && views->HasPostProcess() && m_colourBase.x == 0.0f && m_colourBase.y == 0.0f &&
        m_colourBase.z == 0.0f) {
        qvAccessorValue value;
        views->GetPostProcessValue(camera_effects::kColourHsb, &value);
        value.CopyBytesTo(&m_colourBase, qvAccessorValue::kBytes12, sizeof(m_colourBase));
    }
    m_pendingShake = 0.0f;
}

void CBaseCameraMount::ReapplyCameraSetup() {
    if (CCameraSetupManager* manager = qv_CameraSetup_GetManager()) manager->Apply(m_settingsNode, m_underwater);
}

// ---- Update ------------------------------------------------------------------------------------------------

int CBaseCameraMount::Update() {
    if (m_colourOffset.x != 0.0f || m_colourOffset.y != 0.0f || m_colourOffset.z != 0.0f) {
        m_colourOffset = qvV3{};
        m_settings->colourChanged = true;  // the post-process goes back to the base colour
    }
    const bool replay = qv_Time_IsReplayPlaying();
    RunFieldOfView(replay);
    TriggerDesaturation(replay);
    ICameraAutomation* automation = qv_Cameras_GetServices().automation;
    if (automation && automation->IsTaskRunning()) m_colourBase = qvV3{0.0f, 1.0f, 1.0f};
    if (m_settings->colourChanged) WriteColour();
    SendBloodSplats();
    if (m_capability) {
        if (m_camera && m_camera->IsReplayPlaying()) m_capability->Tick();
        m_capability->ClampToMaxDistance();
    }
    UpdateMotionBlur(false);
    WatchPause();
    return 0;
}

void CBaseCameraMount::RunFieldOfView(bool replay) {
    if (!m_target || replay) {
        if (replay && m_fovPending) {
            SetPlainFieldOfView();
            m_fovPending = false;
        }
        return;
    }
    m_fovPending = true;
    const CameraMountSettings::Fov& fov = m_settings->fov;
    if (fov.enable != 0.0f && fov.speed_cap - fov.speed_start > 0.0f) {
        UpdateSpeedFieldOfView();
    } else {
        SetPlainFieldOfView();
    }
    if (m_settings->shake.enable && IsRacing() && std::fabs(qv_Time_GetFrameDelta()) != 0.0f) {
        UpdateShake();
        if (QV::Lump* lump = GetCameraLump()) {
            const float* t = lump->localMatrix.m[3];
            lump->SetPosition(qvV3{t[0] + m_shakeOffset.x, t[1] + m_shakeOffset.y, t[2] + m_shakeOffset.z});
        }
    } else {
        m_pendingShake = 0.0f;
        m_pendingDirection = qvV3{};
    }
}

QV::Camera* CBaseCameraMount::ViewCamera() const {
    ICameraViews* views = qv_Cameras_GetServices().views;
    QV::Viewport* viewport = views ? views->GetFirstViewport() : nullptr;
    return viewport ? viewport->GetCamera() : nullptr;
}

void CBaseCameraMount::SetFieldOfView(float degrees) {
    m_fov = degrees;
    m_captured = false;
}

void CBaseCameraMount::SetPlainFieldOfView() {
    QV::Camera* camera = ViewCamera();
    if (!camera) return;
    if ((m_fov != camera->GetFov() && camera->IsPerspective()) || !camera->IsFovSet()) {
        camera->SetHorizontalFov(m_fov);
        camera->Invalidate();
        camera->SetFovSet(true);
    }
}

void CBaseCameraMount::UpdateSpeedFieldOfView() {
    const std::int32_t frameMs = qv_Time_GetRawFrameDeltaMs();  // the replay's raw step while one plays
    ++m_frameCounter;
    m_frameTimeSum += static_cast<float>(frameMs);
    if (m_frameCounter >= kQvFrameAverageWindow) {
        const float average = m_frameTimeSum / static_cast<float>(m_frameCounter);
        m_frameCounter = 0;
        m_frameTimeSum = 0.0f;
        m_averageFrameMs = average * 0.25f + m_averageFrameMs * 0.75f;
    }

    const CameraMountSettings::Fov& fov = m_settings->fov;
    float speed = 0.0f;
    if (QV::Lump* lump = m_target->GetLump()) {
        if (lump->physicsObject) {
            const qvV3& v = lump->physicsObject->velocity;
            speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        }
    }
    const float range = fov.speed_cap - fov.speed_start;
    float s = speed - fov.speed_start;
    if (s < 0.0f) s = 0.0f;
    if (s > range) s = range;
    const float factor = std::sin(s / range * camera_effects::kQuarterTurn);
    // A modifier of 0 would divide by zero: no speed offset, so the offset settles back to 0.
    const float wanted = fov.modifier != 0.0f ? m_fov / fov.modifier * factor : 0.0f;
    m_fovOffset += (wanted - m_fovOffset) * (m_averageFrameMs * kQvFovBlendPerMs);

    QV::Camera* camera = ViewCamera();
    if (!camera) return;
    const float effective = m_fov + m_fovOffset;
    camera->SetHorizontalFov(effective);
    const float t = std::tan(effective * camera_effects::kDegreesToRadians);
    ICameraViews* views = qv_Cameras_GetServices().views;
    if (!m_captured) {
        m_capturedFar = camera->GetFar();
        m_capturedNear = camera->GetNear();
        m_projectionConstant = std::tan(m_fov * camera_effects::kDegreesToRadians) * (m_capturedFar - m_capturedNear);
        m_capturedViewDistance = views ? views->GetViewDistance() : 0.0f;
        m_captured = true;
    }
    // An angle whose tangent is not positive has no far plane that keeps the width.
    if (!(t > 0.0f) || m_capturedFar == 0.0f) return;
    const float far = (m_capturedNear * t + m_projectionConstant) / t;
    if (far != camera->GetFar()) {
        camera->SetFar(far);
        camera->Invalidate();
    }
    if (m_capturedViewDistance != 0.0f && views) views->SetViewDistance(m_capturedViewDistance * far / m_capturedFar);
}

void CBaseCameraMount::WatchPause() {
    const bool paused = qv_Cameras_IsHaltedOrPaused();
    if (paused == m_paused) return;
    m_paused = paused;
    if (!paused) ReapplyCameraSetup();
}

// ---- Looking ------------------------------------------------------------------------------------------------

void CBaseCameraMount::LookAt(const qvV3& point, float tilt) {
    QV::Lump* lump = GetCameraLump();
    if (!lump) return;
    qvM34 matrix = lump->localMatrix;
    qv_M34_LookAt(&matrix, point, tilt, nullptr);
    lump->MarkMatrixDirty();
    lump->SetMatrix(matrix);
}

void CBaseCameraMount::LookAtLumpPoint(QV::Lump* lump, const qvV3& offset) {
    if (!lump) return;
    qvM34 world;
    lump->GetWorldMatrix(&world);
    LookAt(qvV3{world.m[3][0] + offset.x, world.m[3][1] + offset.y, world.m[3][2] + offset.z}, 0.0f);
}

void CBaseCameraMount::LookAtTargetPoint(ICameraTarget* source, float tilt) {
    if (!source) return;
    qvV3 point{};
    source->GetPosition(&point);
    LookAt(point, tilt);
}
