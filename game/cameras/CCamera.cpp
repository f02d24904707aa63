// The game camera: its lump, its fly camera's speeds and bindings.
#include "game/cameras/CCamera.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/time/qv_Time.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/input/CInput.h"

namespace {

// The optional speed globals and the fly camera field each one sets.
const struct {
    const char* global;
    float qvFlyCamera::*field;
} kQvSpeedGlobals[] = {
    {"debugging.mousecam.speed", &qvFlyCamera::speed},
    {"debugging.mousecam.slow_speed", &qvFlyCamera::slowSpeed},
    {"debugging.mousecam.very_slow_speed", &qvFlyCamera::verySlowSpeed},
    {"debugging.mousecam.fast_speed", &qvFlyCamera::fastSpeed},
    {"debugging.mousecam.very_fast_speed", &qvFlyCamera::veryFastSpeed},
    {"debugging.mousecam.zoom_speed", &qvFlyCamera::zoomSpeed},
};

// The input actions of the digital controls, in control order.
constexpr const char* kQvControlActions[kQvFlyControlCount] = {
    "GAME_FREE_LOOK_FORWARD",    "GAME_FREE_LOOK_BACKWARD",   "GAME_FREE_LOOK_LEFT",      "GAME_FREE_LOOK_RIGHT",
    "GAME_FREE_LOOK_ROLL_LEFT",  "GAME_FREE_LOOK_ROLL_RIGHT", "GAME_FREE_LOOK_UP",        "GAME_FREE_LOOK_DOWN",
    "GAME_FREE_LOOK_SLOW",       "GAME_FREE_LOOK_VERY_SLOW",  "GAME_FREE_LOOK_FAST",      "GAME_FREE_LOOK_LOOK_AT",
    "GAME_FREE_LOOK_ACTIVE",     "GAME_FREE_LOOK_LOOK_LEFT",  "GAME_FREE_LOOK_LOOK_RIGHT", "GAME_FREE_LOOK_LOOK_UP",
    "GAME_FREE_LOOK_LOOK_DOWN",  "GAME_FREE_LOOK_LOCK"};

// The input actions of the analog controls, in control order.
constexpr const char* kQvAnalogActions[kQvFlyAnalogCount] = {
    "GAME_FREE_UP_ANALOG",          "GAME_FREE_DOWN_ANALOG",     "GAME_FREE_STRAFE_LEFT_ANALOG",
    "GAME_FREE_STRAFE_RIGHT_ANALOG", "GAME_FREE_BACKWARD_ANALOG", "GAME_FREE_FORWARD_ANALOG"};

// Free-look kinds 0 .. 6 and the controls they bind.
constexpr qvFlyCameraControl kQvFreeLookControls[] = {kQvFlyForward, kQvFlyBackward, kQvFlyLeft,   kQvFlyRight,
                                                      kQvFlySlow,    kQvFlyVerySlow, kQvFlyFast};

}  // namespace

CCamera::CCamera() {
    m_lump = QV::Lump::CreateCamera(nullptr, kFieldOfView);
    m_lump->SetPosition(qvV3{0.0f, kHeight, 0.0f});
    m_fly = qv_FlyCamera_Create(m_lump);

    const CameraServices& services = qv_Cameras_GetServices();
    if (services.scriptingHost) {
        QV::CStack stack(*services.scriptingHost);
        for (const auto& speed : kQvSpeedGlobals) {
            float value = 0.0f;
            if (stack.tryGetGlobal_qvScalar(speed.global, &value)) (*m_fly).*(speed.field) = value;
        }
    }

    // The record's own bindings are key codes; as input actions they would name unrelated actions, so
    // without the input service every control stays unbound until a mount binds its free-look actions.
    m_fly->useInputActions = true;
    for (int control = 0; control < kQvFlyControlCount; ++control) {
        m_fly->controls[control] = services.input ? services.input->GetActionIndex(kQvControlActions[control]) : -1;
    }
    m_fly->modeFlags &= ~(kQvFlyModeRelative | kQvFlyModeOrbit);
    for (int control = 0; control < kQvFlyAnalogCount; ++control) {
        m_fly->analog[control] = services.input ? services.input->GetActionIndex(kQvAnalogActions[control]) : -1;
    }
    for (float& state : m_fly->analogState) state = 0.0f;
    for (float& motion : m_fly->motion) motion = 0.0f;
}

CCamera::~CCamera() {
    m_fly.reset();
    delete m_lump;
}

bool CCamera::IsReplayPlaying() { return qv_Time_IsReplayPlaying(); }

void CCamera::SetFreeLookActions(const CameraFreeLookActions& actions) {
    for (const auto& [kind, action] : actions) {
        if (kind < sizeof(kQvFreeLookControls) / sizeof(kQvFreeLookControls[0])) {
            m_fly->controls[kQvFreeLookControls[kind]] = action;
        }
    }
}
