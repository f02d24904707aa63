// The main chase camera: construction, the profile and property state, and the player's controls.
#include "game/cameras/dollies/CMainChaseCameraDolly.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/content/lump/qv_Lump.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/mounts/ChaseMaths.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/mounts/CMouseControlledCameraCapability.h"
#include "game/cameras/mounts/CameraMountEffects.h"
#include "game/core/CGameUI.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/targets/ICameraTarget.h"
#include "game/input/CInput.h"
#include "game/tuning/CGameParameters.h"

namespace {

// The UI property that tells the menus the player has taken the chase camera over in replay.
constexpr const char* kQvChaseAttachedProperty = "chase_camera_attached";

using namespace chase_maths;

// The far framing is this many times the near one.
constexpr float kQvFarScale = 3.0f;
// The look-around angle of each direction, in degrees.
constexpr float kQvSideAngle = 90.0f;
constexpr float kQvBackAngle = 180.0f;
// The view turns back (or forward again) only above these forward speeds.
constexpr float kQvMovingSpeed = 0.5f;
// At or below this forward speed the still mode looks back at once, without comparing the chase
// direction with the velocity.
constexpr float kQvReverseAtOnce = -8.0f;
// Above this forward speed the throttle can end a look back even while the chase direction still
// points against the travel.
constexpr float kQvThrottleSpeed = 1.0f;
// The reverse blend takes half a second each way.
constexpr float kQvBlendRate = 2.0f;
// A tilted look needs the car this far from upright, and this much stick.
constexpr float kQvTiltedAngle = 15.0f;
constexpr float kQvTiltedInput = 0.5f;
// The wheel count must exceed this, so at least three wheels have to touch the ground.
constexpr int kQvTiltedWheels = 2;
// Zoom is held while either input is above this.
constexpr float kQvZoomHold = 0.2f;

constexpr const char* kQvInvertKey = "cam_invert_x";


bool IsControlPausePhase() {
    return qv_Cameras_IsHaltedOrPaused();
}

bool IsReplayViewing() {
    ICameraRaceContext* race = qv_Cameras_GetServices().race;
    return race && race->IsReplayViewing();
}

// The dead zone and the shaping of one input.
float Shape(float s) {
    // Inputs inside the dead zone leave this at 0. An input of 0.5 becomes 0.35 x 1.176 = 0.41 and
    // then 0.48 after shaping; 0.9 becomes 0.88, which is past kFullInput and answers a full 1.
    // Starting from the edge of the dead zone avoids a jump there.
    float e = 0.0f;
    if (s > CMainChaseCameraDolly::kDeadZone) e = (s - CMainChaseCameraDolly::kDeadZone) * CMainChaseCameraDolly::kDeadZoneScale;
    if (s < -CMainChaseCameraDolly::kDeadZone) e = (s + CMainChaseCameraDolly::kDeadZone) * CMainChaseCameraDolly::kDeadZoneScale;
    if (std::fabs(e) < CMainChaseCameraDolly::kFullInput) return e * CMainChaseCameraDolly::kShapeScale;
    return e > 0.0f ? 1.0f : -1.0f;
}

}  // namespace

// Joins the camera to the profile, the input actions, the menus' properties and the mouse
// capability. The profile holds a raw pointer to this object and the menus' listener captures it,
// so the destructor has to undo both.
CMainChaseCameraDolly::CMainChaseCameraDolly(CGameCameraGrip& grip, int playerIndex, const char* settingsName)
    : CChaseCameraDolly(settingsName), m_grip(grip), m_player(playerIndex) {
    CameraServices& services = qv_Cameras_GetServices();
    m_profile = services.profile;
    if (m_profile) m_profile->AddListener(this);
    if (CInput* input = services.input) {
        m_actions.left = input->GetActionIndex("GAME_LOOK_LEFT");
        m_actions.right = input->GetActionIndex("GAME_LOOK_RIGHT");
        m_actions.forward = input->GetActionIndex("GAME_LOOK_FORWARD");
        m_actions.back = input->GetActionIndex("GAME_LOOK_BACK");
        m_actions.zoomIn = input->GetActionIndex("CHASE_CAM_ZOOM_IN");
        m_actions.zoomOut = input->GetActionIndex("CHASE_CAM_ZOOM_OUT");
    }
    // Both framings are fixed here because ApplyZoom later overwrites m_offset with a mix of them;
    // deriving them from m_offset again would compound the scale. A near offset of (0, 3, -5)
    // gives a far one of (0, 9, -15).
    m_nearOffset = m_offset;
    m_farOffset = Scale(m_offset, kQvFarScale);
    if (QV::CDataObject* options = qv_Cameras_GetProfileOptions()) {
        if (ProfileSetting_GetBool(*options, kQvInvertKey)) m_invert = -1;
    }
    m_menusListener =
        std::make_unique<GameUIPropertyListener>([this](const CZorvProperty& property) { OnPropertyChanged(property); });
    CMouseControlledCameraCapability::Settings capability;
    capability.attachedKey = camera_effects::UiKey(kQvChaseAttachedProperty);
    capability.orbitEnabled = true;
    capability.maxDistance = qv_Cameras_GetFreeCameraDistance();
    m_capability = std::make_unique<CMouseControlledCameraCapability>(services.input, grip.GetCamera(), this, capability);
}

CMainChaseCameraDolly::~CMainChaseCameraDolly() {
    // The menus' listener goes first, so no property report reaches the object while it is being
    // torn down. The settings are then saved through the same path as a profile notice, before the
    // profile forgets this listener.
    m_menusListener.reset();
    if (m_profile) {
        if (const char* name = m_profile->GetCurrentName()) OnProfileChanged(name);
        m_profile->RemoveListener(this);
    }
}

int CMainChaseCameraDolly::Activate() {
    CChaseCameraDolly::Activate();
    // A hold or a reversing state left from an earlier activation would slow or misdirect the
    // first frames, so both are cleared before the direction is taken from the vehicle's nose.
    m_directionHold = 0.0f;
    m_movingAgainstNose = false;
    if (GetTarget()) ResetChaseDirection();
    return 0;
}

void CMainChaseCameraDolly::SetTarget(ICameraTarget* target) {
    CChaseCameraDolly::SetTarget(target);
    if (!target) return;
    const char* name = target->GetName();
    // The name selects the profile section here and in both change handlers, so it is set before
    // the distance property is published below. A target without a name uses the empty string.
    m_vehicleName = name ? name : "";
    QV::CDataObject* options = qv_Cameras_GetProfileOptions();
    QV::CDataObject* section = options ? PlayerProfile_GetSection(*options, m_vehicleName.c_str(), true) : nullptr;
    // Without a section or camera details the distance fraction, pitch offset and chase direction
    // keep their previous values.
    if (!section) return;
    const ITargetSpecificCameraDetails* details = target->GetCameraDetails();
    if (!details) return;
    const QV::CDataObject* stored = section->FindPath(kDistanceProperty);
    // The player's stored percentage wins over the vehicle's own default. A stored 35 becomes the
    // fraction 0.35 and is published to the menus as 35.
    const int percent = stored ? stored->GetInt() : static_cast<int>(details->GetCameraDistance());
    m_distanceFraction = static_cast<float>(percent) * 0.01f;
    camera_effects::SetUiFloat(kDistanceProperty, m_distanceFraction * 100.0f);
    m_pitchOffset = details->GetCameraExtraTiltAngle();
    ResetChaseDirection();
}

// Starts the chase direction along the vehicle's nose and the camera height at the look pivot's
// world height, so that following begins without a swing or a climb from stale values.
void CMainChaseCameraDolly::ResetChaseDirection() {
    qvM34 m;
    if (!GetTargetMatrix(&m)) return;
    m_cameraHeight = Point(m_lookPivot, m).y;
    const qvV3 z = Row(m, 2);
    const float length = qv_V3_Length(z);
    // A zero axis has no direction, so the old one stays; a merely very short one falls back to
    // world +Z rather than being scaled up from noise.
    if (length == 0.0f) return;
    m_chaseDirection = length < kShortLength ? qvV3{0.0f, 0.0f, 1.0f} : Scale(z, 1.0f / length);
}

// Takes over a change made in the menus; properties other than the two keys are ignored. The
// distance arrives in percent and is clamped, so 150 frames and stores as 100, and -20 as 0.
void CMainChaseCameraDolly::OnPropertyChanged(const CZorvProperty& property) {
    const std::uint32_t key = property.getIndex();
    if (key == camera_effects::UiKey(kQvInvertKey)) {
        m_invert = property.getBool() ? -1 : 1;
    } else if (key == camera_effects::UiKey(kDistanceProperty)) {
        const float value = property.getFloat();
        float x = value * 0.01f;
        if (x >= 1.0f) {
            x = 1.0f;
        } else if (!(x > 0.0f)) {
            x = 0.0f;  // also a value that is not a number
        }
        m_distanceFraction = x;
        QV::CDataObject* options = qv_Cameras_GetProfileOptions();
        if (QV::CDataObject* section = options ? PlayerProfile_GetSection(*options, m_vehicleName.c_str(), true) : nullptr) {
            // The profile keeps a whole percentage in 0..100: the clamped fraction's, rounded. Storing the
            // raw property value as an unsigned integer would wrap a negative one to four billion and keep
            // 150 where the camera frames 100; 0.57 x 100 truncated would give 56.
            ProfileSetting_SetInt(*section, kDistanceProperty, static_cast<std::int32_t>(x * 100.0f + 0.5f));
        }
    }
}

// Writes the settings to the profile. It acts only when the name is that of the current profile,
// compared without regard to case, and a target is set, since the distance belongs to a vehicle's
// section.
void CMainChaseCameraDolly::OnProfileChanged(const char* profileName) {
    if (!GetTarget() || !profileName || !m_profile) return;
    const char* current = m_profile->GetCurrentName();
    if (!current || strcasecmp(current, profileName) != 0) return;
    QV::CDataObject* options = qv_Cameras_GetProfileOptions();
    if (!options) return;
    const bool invert = camera_effects::GetUiBool(kQvInvertKey);
    if ((m_invert == 1) == invert) ProfileSetting_SetBool(*options, kQvInvertKey, invert);
    QV::CDataObject* section = PlayerProfile_GetSection(*options, m_vehicleName.c_str(), true);
    // The flag is set by ApplyZoom. Until that has run, a distance that came from the vehicle's
    // default is not written here as if the player had chosen it.
    if (section && m_distanceChanged) {
        ProfileSetting_SetInt(*section, kDistanceProperty, static_cast<std::int32_t>(m_distanceFraction * 100.0f));
    }
}

// ---- Controls ---------------------------------------------------------------------------------------------

float CMainChaseCameraDolly::ReadAction(int action) const {
    float value = 0.0f;
    int kind = 0;
    qv_Control_GetActionValueAndKind(action, m_player, &value, &kind);
    return value;
}

bool CMainChaseCameraDolly::ControlsReadable() const {
    if (IsControlPausePhase()) return false;
    // While the replay is viewed only the mouse and keyboard look around, outside the replay's own mode.
    if (IsReplayViewing()) return !camera_effects::GetUiBool("AR_mode") && camera_effects::IsMenusMouseSource();
    return true;
}

// Either zoom action starts the zoom; m_zooming, left by the last ApplyZoom, keeps it going while
// an analogue input is still above kQvZoomHold.
bool CMainChaseCameraDolly::ZoomRequested() const {
    return m_zooming || qv_Control_IsActionDown(m_actions.zoomIn, m_player) != 0 ||
           qv_Control_IsActionDown(m_actions.zoomOut, m_player) != 0;
}

// Decides whether the view faces backwards, from the speed along the nose, the throttle and the
// grip's reverse mode. The rotating mode never keeps the flag: there the camera turns by its chase
// direction, and this step just renews the direction hold while the vehicle backs away from it.
void CMainChaseCameraDolly::UpdateLookBack() {
    ICameraTarget* target = GetTarget();
    qvM34 m;
    if (!target || !GetTargetMatrix(&m)) return;
    qvV3 v;
    target->GetVelocity(&v);
    // Height is dropped so that falling or jumping does not count as driving forward or backward.
    v.y = 0.0f;
    const float a = qv_V3_Dot(v, Row(m, 2));
    const int mode = m_grip.GetReverseCameraMode();

    // Near standstill the sign of the speed is unreliable. There the throttle counts as forward,
    // and otherwise the present view is kept.
    const bool forward = std::fabs(a) > kQvMovingSpeed ? a >= 0.0f : (target->IsAccelerating() || !m_lookingBack);
    if (mode == kReverseCameraRotating) m_lookingBack = false;
    if (mode == kReverseCameraStill && a <= kQvReverseAtOnce) {
        m_lookingBack = true;
        m_directionHold = m_holdTime;
    }
    // The view already suits the travel when exactly one of the two is true: forward without
    // looking back, or reversing while looking back. The code below handles the mismatches.
    if (forward != m_lookingBack) return;
    const bool along = qv_V3_Dot(m_chaseDirection, v) >= 0.0f;
    // On a mismatch the view flips once the chase direction bears it out. Reversing with the chase
    // direction against the velocity turns the view back; driving forward with it along the
    // velocity turns the view forward again.
    if (along == m_lookingBack) {
        if (mode == kReverseCameraRotating) {
            m_directionHold = m_holdTime;
        } else {
            m_lookingBack = !forward;
        }
        return;
    }
    if (a > kQvThrottleSpeed && target->IsAccelerating()) {
        if (mode != kReverseCameraRotating) m_lookingBack = !forward;
        m_directionHold = m_holdTime;
    }
}

// Moves the reverse weight along a sine-squared curve, which eases at both ends. The weight is the
// only stored state, so the linear position x is recovered from it, stepped, and turned back into
// a weight.
void CMainChaseCameraDolly::UpdateReverseBlend() {
    const float dt = std::fabs(qv_Time_GetFrameDelta());
    // Rounding may take the weight a hair outside 0..1; the arcsine must not see that.
    const float w = std::min(1.0f, std::max(0.0f, m_reverseWeight));
    float x = std::asin(std::sqrt(w)) / kQuarterTurn;
    ICameraTarget* target = GetTarget();
    if (m_lookingBack) {
        // The blend grows only under braking; looking back without it holds the weight where it
        // is. At a step of 0.1 s, x goes from 0.5 to 0.7, and the cap at 1 ends the rise.
        if (target && target->IsBraking()) x = std::min(1.0f, x + kQvBlendRate * dt);
    } else {
        x = std::max(0.0f, x - kQvBlendRate * dt);
    }
    const float s = std::sin(x * kQuarterTurn);
    m_reverseWeight = s * s;
}

void CMainChaseCameraDolly::ApplyLookAround(qvV3& offset) {
    // Unreadable controls count as centred, so the angle eases back to 0 during a pause instead of
    // freezing at the last input.
    const bool readable = ControlsReadable();
    const float left = readable ? ReadAction(m_actions.left) : 0.0f;
    const float right = readable ? ReadAction(m_actions.right) : 0.0f;
    const float back = readable ? ReadAction(m_actions.back) : 0.0f;
    const float x = Shape(right - left) * static_cast<float>(m_invert);
    const float y = Shape(-back);

    float o = 0.0f;
    if (x == 0.0f && y == 0.0f) {
        m_lookingAround = false;
    } else {
        // Each share is weighted by its part of the total input, which keeps diagonals between the
        // pure directions. Full right gives 90 degrees and full back 180; both together give 45 +
        // 90 = 135, and left with back gives -135. The test above guarantees that the sum is not
        // zero.
        const float sum = std::fabs(x) + std::fabs(y);
        const float side = kQvSideAngle * x * std::fabs(x) / sum;
        const float behind = kQvBackAngle * y * std::fabs(y) / sum;
        o = x * y > 0.0f ? side + behind : side - behind;
        m_lookingAround = !m_movingAgainstNose;
    }
    // Turn the short way round.
    if (o - m_lookAngle > kQvBackAngle) m_lookAngle += 2.0f * kQvBackAngle;
    if (m_lookAngle - o > kQvBackAngle) m_lookAngle -= 2.0f * kQvBackAngle;
    const float dr = std::fabs(qv_Time_GetRealFrameDelta());
    const float t = qv_Cameras_GetTurnTime();
    // A turn time of 0 (or a step as long) snaps: the blend would divide by zero.
    m_lookAngle = t > 0.0f && dr <= t ? ((t - dr) * m_lookAngle + dr * o) / t : o;

    // In this replay mode the angle is still smoothed, but the offset is left unturned.
    if (IsReplayViewing() && camera_effects::GetUiBool("AR_mode")) return;
    const float length = qv_V3_Length(m_up);
    if (length == 0.0f) return;
    offset = RotateAbout(offset, Scale(m_up, 1.0f / length), m_lookAngle);
}

void CMainChaseCameraDolly::ApplyZoom() {
    const float in = ReadAction(m_actions.zoomIn);
    const float out = ReadAction(m_actions.zoomOut);
    const float dr = std::fabs(qv_Time_GetRealFrameDelta());
    m_distanceFraction = std::min(1.0f, std::max(0.0f, m_distanceFraction + (out - in) * dr));
    const float f = m_distanceFraction;
    m_offset = Add(Scale(m_nearOffset, 1.0f - f), Scale(m_farOffset, f));
    m_zooming = in > kQvZoomHold || out > kQvZoomHold;
    camera_effects::SetUiFloat(kDistanceProperty, f * 100.0f);
    m_distanceChanged = true;
}

// True when the vehicle leans at least 15 degrees, stands on more than two wheels and the player
// pushes a look control.
bool CMainChaseCameraDolly::IsTiltedLookRequested() {
    ICameraTarget* target = GetTarget();
    qvM34 m;
    if (!target || !GetTargetMatrix(&m)) return false;
    const float l = ReadAction(m_actions.left);
    const float r = ReadAction(m_actions.right);
    const float f = ReadAction(m_actions.forward);
    const float b = ReadAction(m_actions.back);
    const qvV3 y = Row(m, 1);
    const qvV3 up{0.0f, 1.0f, 0.0f};
    const float cross = qv_V3_Length(qv_V3_CrossOf(y, up));
    const float dot = qv_V3_Dot(y, up);
    float angle;
    // The angle comes from the ratio of cross to dot, so the axis need not have unit length. A dot
    // product that is tiny beside the cross is handled apart as a right angle.
    if (std::fabs(dot) <= kTinySquared * cross) {
        angle = dot >= 0.0f ? kQvSideAngle : -kQvSideAngle;
    } else {
        angle = std::atan2(cross, dot) / kDegreesToRadians;
    }
    // The four inputs are judged by their combined length: 0.4 left with 0.4 forward makes 0.57
    // and is enough, though neither reaches 0.5 alone.
    return angle >= kQvTiltedAngle && std::sqrt(l * l + r * r + f * f + b * b) >= kQvTiltedInput &&
           target->GetWheelsOnGround() > kQvTiltedWheels;
}
