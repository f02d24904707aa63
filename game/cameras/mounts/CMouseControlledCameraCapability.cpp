// The mouse-controlled camera capability: settings, lock switching, orbiting, free flight and the
// distance clamp.
#include "game/cameras/mounts/CMouseControlledCameraCapability.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/debugging/qv_FlyCamera.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/input/qv_Mouse.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICamera.h"
#include "game/cameras/mounts/ChaseMaths.h"
#include "game/cameras/mounts/CBaseCameraMount.h"
#include "game/cameras/mounts/CameraMountEffects.h"
#include "game/core/CGameUI.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/targets/ICameraTarget.h"
#include "game/input/CInput.h"

namespace {

using namespace chase_maths;

// The invert and sensitivity names serve twice: as option names in the profile and, hashed by
// UiKey, as menu property names.
constexpr const char* kQvInvertKey = "cam_invert_y";
constexpr const char* kQvSensitivityKey = "cam_sensitivity";
constexpr const char* kQvDropDownPanel = "update_drop_down_panel";
constexpr const char* kQvIgnoreUnlockReset = "ignore_unlock_reset_on_enter_replay";
constexpr const char* kQvReplayMode = "AR_mode";
// The first input slot, and any slot, of the action queries.
constexpr int kQvFirstSlot = 0;
constexpr int kQvAnySlot = -1;

bool Down(std::int32_t action, int slot) { return qv_Control_IsActionDown(action, slot) != 0; }

// The fly camera's pitch limit, and half a turn.
constexpr float kQvFlyMaxPitch = 90.0f;
constexpr float kQvHalfTurnDegrees = 180.0f;

// An angle in degrees brought into -180..180.
float WrapDegrees(float degrees) {
    while (degrees > kQvHalfTurnDegrees) degrees -= 2.0f * kQvHalfTurnDegrees;
    while (degrees < -kQvHalfTurnDegrees) degrees += 2.0f * kQvHalfTurnDegrees;
    // Whole turns are taken off, so 270 becomes -90; both -180 and 180 are left as they are.
    return degrees;
}

// Drops the translation, so that multiplying by a turn does not also swing the position about the
// world origin; callers work out the position themselves.
qvM34 Rotation(const qvM34& m) {
    qvM34 r = m;
    r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
    return r;
}

}  // namespace

// Registers for profile and menu changes and loads the stored options. A null input leaves the
// action indices at their defaults.
CMouseControlledCameraCapability::CMouseControlledCameraCapability(CInput* input, ICamera* camera,
                                                                   CBaseCameraMount* mount, const Settings& settings)
    : m_mount(mount), m_camera(camera), m_settings(settings) {
    m_profile = qv_Cameras_GetServices().profile;
    if (m_profile) m_profile->AddListener(this);
    if (input) {
        Actions& a = m_actions;
        a.gotoCar = input->GetActionIndex("FREECAM_GOTO_CAR");
        a.toggleMouse = input->GetActionIndex("FREECAM_TOGGLE_MOUSE_CONTROL");
        a.lockToggle = input->GetActionIndex("GAME_LOCK_UNLOCK_TOGGLE");
        a.orbit = input->GetActionIndex("INSPECTION_CAMERA_ORBIT");
        a.reset = input->GetActionIndex("GAME_FREE_LOOK_RESET");
        a.left = input->GetActionIndex("GAME_FREE_LOOK_LEFT");
        a.right = input->GetActionIndex("GAME_FREE_LOOK_RIGHT");
        a.rollLeft = input->GetActionIndex("GAME_FREE_LOOK_ROLL_LEFT");
        a.rollRight = input->GetActionIndex("GAME_FREE_LOOK_ROLL_RIGHT");
        a.up = input->GetActionIndex("GAME_FREE_LOOK_UP");
        a.down = input->GetActionIndex("GAME_FREE_LOOK_DOWN");
        a.forward = input->GetActionIndex("GAME_FREE_LOOK_FORWARD");
        a.backward = input->GetActionIndex("GAME_FREE_LOOK_BACKWARD");
        a.strafe = input->GetActionIndex("GAME_FREE_LOOK_STRAFE");
        a.fast = input->GetActionIndex("GAME_FREE_LOOK_FAST");
        a.slow = input->GetActionIndex("GAME_FREE_LOOK_SLOW");
        a.lookLeft = input->GetActionIndex("GAME_FREE_LOOK_LOOK_LEFT");
        a.lookRight = input->GetActionIndex("GAME_FREE_LOOK_LOOK_RIGHT");
        a.lookUp = input->GetActionIndex("GAME_FREE_LOOK_LOOK_UP");
        a.lookDown = input->GetActionIndex("GAME_FREE_LOOK_LOOK_DOWN");
    }
    m_lump = camera ? camera->GetLump() : nullptr;
    // IsUnlocked reads this property, so it answers false until a toggle or SetLocked writes it.
    SetAttached(false);
    m_menusListener =
        std::make_unique<GameUIPropertyListener>([this](const CZorvProperty& property) { OnPropertyChanged(property); });
    if (QV::CDataObject* options = qv_Cameras_GetProfileOptions()) {
        if (ProfileSetting_GetBool(*options, kQvInvertKey)) m_verticalSign = -1;
        // The profile keeps a slider position: its whole part counts.
        const float stored = ProfileSetting_GetFloat(*options, kQvSensitivityKey);
        m_sensitivity = std::trunc(stored) * kSensitivityScale + kSensitivityBase;
    }
}

CMouseControlledCameraCapability::~CMouseControlledCameraCapability() {
    // The menu listener calls into this object through a captured pointer, so it goes first, while
    // the members it uses are still alive.
    m_menusListener.reset();
    if (m_profile) m_profile->RemoveListener(this);
}

// The property holds the opposite of m_locked: true means the player has the camera unlocked.
void CMouseControlledCameraCapability::SetAttached(bool attached) {
    camera_effects::SetUiBoolByKey(m_settings.attachedKey, attached);
}

// ---- Per frame ---------------------------------------------------------------------------------------------

void CMouseControlledCameraCapability::Tick() {
    // Synced before the toggles, because HandleToggles tests the inputLocked value written here. A
    // toggle then takes effect in the same frame, as m_locked is read after it.
    SyncFlyCamera();
    HandleToggles();
    if (!m_locked) {
        UpdateUnlocked();
        return;
    }
    if (!m_settings.orbitEnabled) return;
    HandleOrbitInput();
    if (m_lump) Orbit();
}

void CMouseControlledCameraCapability::SyncFlyCamera() {
    qvFlyCamera* fly = m_camera ? m_camera->GetFlyCamera() : nullptr;
    if (!fly) return;
    const bool mouse = camera_effects::IsMenusMouseSource();
    // Mouse look needs the mouse as the menus' input source and the replay mode property off;
    // HandleOrbitInput tests the same two values to decide who turns the camera.
    fly->mouseLook = mouse && !camera_effects::GetUiBool(kQvReplayMode);
    fly->inputLocked = qv_Cameras_IsHaltedOrPaused();
    fly->mouseInput = mouse;
    fly->invertY = m_verticalSign == -1;
    fly->mouseSensitivity = m_sensitivity * (mouse ? kMouseSensitivityScale : kPadSensitivityScale);
}

void CMouseControlledCameraCapability::HandleToggles() {
    // A held key recentres on every frame, while the two toggles below act once per press.
    if (Down(m_actions.gotoCar, kQvFirstSlot)) Recentre();
    if (qv_Control_ConsumeActionPressed(m_actions.toggleMouse, kQvFirstSlot)) ToggleLocked();
    const qvFlyCamera* fly = m_camera ? m_camera->GetFlyCamera() : nullptr;
    // This toggle also needs a fly camera whose input is not locked, so it does nothing while the
    // game is halted or paused.
    if (fly && !fly->inputLocked && qv_Control_ConsumeActionPressed(m_actions.lockToggle, kQvFirstSlot)) ToggleLocked();
    m_resetPressed = qv_Control_IsActionPressed(m_actions.reset, kQvAnySlot) != 0 ? 1 : 0;
}

// ---- Locking ------------------------------------------------------------------------------------------------

void CMouseControlledCameraCapability::ToggleLocked() {
    const bool previous = m_locked;
    m_locked = !m_locked;
    // The old locked state equals the new unlocked state, which is what the property holds.
    SetAttached(previous);
    camera_effects::SetUiBool(kQvDropDownPanel, m_locked);
    // Flight takes over from where orbiting left the camera, without a jump. m_locked must already
    // be false, or ApplyCameraAngles returns at once.
    if (!m_locked) ResyncFromCamera();
}

bool CMouseControlledCameraCapability::IsUnlocked() const {
    return camera_effects::GetUiBoolByKey(m_settings.attachedKey);
}

// Does nothing while the ignore property is set. Unlike ToggleLocked it neither resyncs the offset
// and angles nor updates the drop-down panel.
void CMouseControlledCameraCapability::SetLocked(bool locked) {
    if (camera_effects::GetUiBool(kQvIgnoreUnlockReset)) return;
    m_locked = locked;
    SetAttached(!locked);
}

// Resets the mount's position in any mode, but the orbit and the offset only during a replay.
// While halted or paused it does nothing.
void CMouseControlledCameraCapability::Recentre() {
    if (qv_Cameras_IsHaltedOrPaused()) return;
    if (m_mount) m_mount->ResetPosition();
    if (!m_camera || !m_camera->IsReplayPlaying()) return;
    // Must come before ResetOffset, whose resync adds the angle offsets cleared here to the fly
    // camera's angles.
    ClearOrbit();
    ResetOffset();
    m_orbitPivotOffset = qvV3{};
}

void CMouseControlledCameraCapability::ClearOrbit() {
    m_yaw = 0.0f;
    m_pitch = 0.0f;
    // A zoom of 1 is neutral: Orbit multiplies the distance to the pivot by it.
    m_zoom = 1.0f;
    m_angleOffsets = qvV3{};
}

void CMouseControlledCameraCapability::RecentreOnFirstReplay() {
    if (!m_camera || !m_camera->IsReplayPlaying() || m_recentred) return;
    // Set once and not cleared here, so later calls return early and keep the view the player has
    // chosen.
    m_recentred = true;
    Recentre();
}

void CMouseControlledCameraCapability::ResetOffset() {
    // Zeroed first, because the resync returns early without a target or a lump and the offset
    // then stays at zero.
    m_offset = qvV3{};
    ResyncFromCamera();
}

void CMouseControlledCameraCapability::ResyncFromCamera() {
    if (!m_mount || !m_mount->GetTarget() || !m_lump) return;
    // Done before the target's matrix is asked for, so the fly camera's angles follow even when
    // that matrix is not available.
    ApplyCameraAngles();
    qvM34 r;
    if (!m_mount->GetTargetMatrix(&r)) return;
    // The offset is the camera's position minus the target's: a camera at (5, 2, 0) and a target
    // at (3, 0, 0) give (2, 2, 0). UpdateUnlocked adds it back to wherever the target has moved.
    m_offset = Sub(Row(m_lump->localMatrix, 3), Row(r, 3));
}

void CMouseControlledCameraCapability::ApplyCameraAngles() {
    if (m_locked || !m_lump || !m_camera) return;
    qvFlyCamera* fly = m_camera->GetFlyCamera();
    float angles[3];
    if (!fly || !qv_M34_ToEulerAngles(angles, m_lump->localMatrix, kQvEulerOrderXYZ)) return;
    // The fly camera keeps its pitch (the turn about X) within a quarter turn, and a camera facing away
    // from +Z reads as a pitch past it: the same turn is then the pitch half a turn back towards 0, half
    // a turn less the yaw, and the roll half a turn on.
    if (std::fabs(angles[0]) > kQvFlyMaxPitch) {
        // A pitch of 170, a yaw of 20 and a roll of 0 become -10, 160 and 180, which is the same
        // orientation.
        angles[0] += angles[0] > 0.0f ? -kQvHalfTurnDegrees : kQvHalfTurnDegrees;
        angles[1] = WrapDegrees(kQvHalfTurnDegrees - angles[1]);
        angles[2] = WrapDegrees(angles[2] + kQvHalfTurnDegrees);
    }
    // The offsets are added after the folding above, so they apply to the angles the fly camera
    // really uses.
    fly->angles[0] = angles[0] + m_angleOffsets.x;
    fly->angles[1] = angles[1] + m_angleOffsets.y;
    fly->angles[2] = angles[2] + m_angleOffsets.z;
}

// ---- Orbiting -------------------------------------------------------------------------------------------------

bool CMouseControlledCameraCapability::OrbitInputLocked() {
    const qvFlyCamera* fly = m_camera ? m_camera->GetFlyCamera() : nullptr;
    // Set afresh on each call: true while input is locked, otherwise false until ReadOrbitControls
    // sees a turning control in use.
    m_inputActive = fly && fly->inputLocked;
    return m_inputActive;
}

void CMouseControlledCameraCapability::HandleOrbitInput() {
    if (OrbitInputLocked()) return;
    // With a mouse in free replay viewing the fly camera's mouse look turns the camera instead.
    if (m_camera && m_camera->IsReplayPlaying() && !camera_effects::GetUiBool(kQvReplayMode) &&
        camera_effects::IsMenusMouseSource()) {
        return;
    }
    ReadOrbitControls();
}

// Adds to the yaw, pitch and zoom that Orbit applies. Held keys add one sensitivity step per call,
// whatever the frame time, and the inversion affects the pitch alone.
void CMouseControlledCameraCapability::ReadOrbitControls() {
    const float s = m_sensitivity;
    const float vertical = static_cast<float>(m_verticalSign);
    if (Down(m_actions.left, kQvAnySlot)) {
        m_yaw += s;
        m_inputActive = true;
    }
    if (Down(m_actions.right, kQvAnySlot)) {
        m_yaw -= s;
        m_inputActive = true;
    }
    if (Down(m_actions.forward, kQvAnySlot)) {
        m_pitch += vertical * s;
        m_inputActive = true;
    }
    if (Down(m_actions.backward, kQvAnySlot)) {
        m_pitch -= vertical * s;
        m_inputActive = true;
    }
    // The zoom never leaves 0 .. 25 (steps of 0.1 do not land on 0 exactly).
    if (Down(m_actions.lookUp, kQvAnySlot) && m_zoom > 0.0f) m_zoom = std::max(0.0f, m_zoom - kZoomStep);
    // The min catches the last step: 24.95 goes to 25 and not to 25.05.
    if (Down(m_actions.lookDown, kQvAnySlot) && m_zoom < kMaxZoom) m_zoom = std::min(kMaxZoom, m_zoom + kZoomStep);
    if (Down(m_actions.orbit, kQvAnySlot)) {
        std::int32_t dx = 0, dy = 0, wheel = 0;
        qv_Mouse_GetMotion(&dx, &dy, &wheel);  // also clears the wheel and recentres the cursor
        m_yaw += static_cast<float>(dx) * s;
        m_pitch += vertical * static_cast<float>(dy) * s;
        m_inputActive = true;
    }
}

// Turns the placement found in the lump about the pivot by the whole accumulated yaw and pitch,
// then scales its distance by the zoom. The angles are not cleared here, so a lump that is not
// placed afresh between calls turns further each time.
void CMouseControlledCameraCapability::Orbit() {
    // Limited here, after all inputs are summed, so keys and mouse share one limit.
    m_pitch = std::clamp(m_pitch, -kMaxPitch, kMaxPitch);
    qvM34 r;
    if (!m_lump || !m_mount || !m_mount->GetTargetMatrix(&r)) return;
    const qvM34& w = m_lump->localMatrix;
    const qvV3 reference = Add(Row(r, 3), m_orbitPivotOffset);
    qvV3 v = Sub(Row(w, 3), reference);
    qvM34 turned = Rotation(w);

    // The pitch turns about the camera's own X axis, normalised because the matrix may carry a
    // scale. If the axis is too short to normalise, the pitch is skipped and the yaw still
    // applies.
    qvV3 axis = Row(w, 0);
    const float length = qv_V3_Length(axis);
    if (length > kShortLength) {
        axis = Scale(axis, 1.0f / length);
        qvM34 pitch;
        qv_M34_SetRotateAxis(&pitch, axis, m_pitch);
        qvM34 out;
        qv_M34_Mul(&out, turned, pitch);
        turned = out;
        // The arm to the pivot gets the same turn as the orientation, so the pivot keeps its place
        // in the view.
        v = Turn(v, pitch);
    }
    qvM34 yaw;
    qv_M34_SetRotateY(&yaw, m_yaw);
    // Applied after the pitch and about the vertical axis, so orbiting sideways does not tilt the
    // horizon.
    qv_M34_PostMul(&turned, yaw);
    v = Turn(v, yaw);

    // With an arm of length 4, a zoom of 1.5 puts the camera 6 away, and a zoom of 0 puts it on
    // the pivot.
    const qvV3 position = Add(reference, Scale(v, m_zoom));
    turned.m[3][0] = position.x;
    turned.m[3][1] = position.y;
    turned.m[3][2] = position.z;
    m_lump->MarkMatrixDirty();
    m_lump->SetMatrix(turned);
}

// ---- Flying -----------------------------------------------------------------------------------------------------

void CMouseControlledCameraCapability::UpdateUnlocked() {
    if (!m_lump || !m_camera) return;
    qvM34 w = m_lump->localMatrix;
    const qvV3 old = Row(w, 3);
    qv_FlyCamera_Step(m_camera->GetFlyCamera(), qv_Time_GetRealFrameDelta(), &w);
    // Only this step's own movement joins the offset, and the position is then rebuilt from the
    // target. If the target moves 3 along X and the player flies 1, the camera moves 4.
    m_offset = Add(m_offset, Sub(Row(w, 3), old));
    qvM34 r;
    // Without a target the camera flies on its own.
    const qvV3 position = m_mount && m_mount->GetTargetMatrix(&r) ? Add(Row(r, 3), m_offset) : Row(w, 3);
    w.m[3][0] = position.x;
    w.m[3][1] = position.y;
    w.m[3][2] = position.z;
    m_lump->MarkMatrixDirty();
    m_lump->SetMatrix(w);
}

void CMouseControlledCameraCapability::ClampToMaxDistance() {
    // Stays zero unless the camera is really pulled back below, so it also shows whether the clamp
    // acted.
    m_clampDirection = qvV3{};
    ICameraTarget* target = m_mount ? m_mount->GetTarget() : nullptr;
    QV::Lump* targetLump = target ? target->GetLump() : nullptr;
    // A maximum of 0 would pull the camera into its target: no limit.
    if (!targetLump || !m_lump || !(m_settings.maxDistance > 0.0f)) return;
    qvM34 world;
    targetLump->GetWorldMatrix(&world);
    const qvV3 targetPosition = Row(world, 3);
    const qvV3 d = Sub(Row(m_lump->localMatrix, 3), targetPosition);
    const float length = qv_V3_Length(d);
    // A camera exactly on its target has no direction to be held along; returning here also avoids
    // dividing by zero.
    if (length == 0.0f || length < m_settings.maxDistance) return;
    const qvV3 u = Scale(d, 1.0f / length);
    const qvV3 held = Scale(u, m_settings.maxDistance);
    qvM34 m = m_lump->localMatrix;
    const qvV3 position = Add(targetPosition, held);
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    m_lump->SetMatrix(m);
    m_clampDirection = u;
    // Takes the excess out of the offset too, or UpdateUnlocked would put the camera back outside.
    // With a maximum of 10 and the camera 12 away along X, 2 is removed.
    m_offset = Sub(m_offset, Sub(d, held));
}

// ---- Settings -------------------------------------------------------------------------------------------------

void CMouseControlledCameraCapability::OnPropertyChanged(const CZorvProperty& property) {
    const std::uint32_t key = property.getIndex();
    if (key == camera_effects::UiKey(kQvInvertKey)) {
        const bool invert = property.getBool();
        // A sign of 1 means not inverted, so the comparison is true only when setting and sign
        // disagree: a repeated notification with the same value does not flip it again.
        if (invert == (m_verticalSign == 1)) m_verticalSign = -m_verticalSign;
    } else if (key == camera_effects::UiKey(kQvSensitivityKey)) {
        m_sensitivity = property.getFloat() * kSensitivityScale + kSensitivityBase;
    }
}

void CMouseControlledCameraCapability::OnProfileChanged(const char* name) {
    if (!name || !m_profile) return;
    const char* current = m_profile->GetCurrentName();
    // Changes to profiles other than the current one are ignored; names are compared without
    // regard to case.
    if (!current || strcasecmp(current, name) != 0) return;
    QV::CDataObject* options = qv_Cameras_GetProfileOptions();
    if (!options) return;
    const bool invert = camera_effects::GetUiBool(kQvInvertKey);
    // Stores the menu's value in the profile only when it disagrees with the direction in force;
    // m_verticalSign itself is left alone.
    if (invert == (m_verticalSign == 1)) ProfileSetting_SetBool(*options, kQvInvertKey, invert);
}
