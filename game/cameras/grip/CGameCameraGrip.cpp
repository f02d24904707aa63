// The camera grip: construction and destruction, the camera state machine's listener and the set-up and
// property notices.
#include "game/cameras/grip/CGameCameraGrip.h"

#include <strings.h>

#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/cameras/CCamera.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/grip/IIntroCam.h"
#include "game/cameras/mounts/CBaseCameraMount.h"
#include "game/cameras/mounts/CameraMountEffects.h"
#include "game/cameras/replay/ReplayCameraShared.h"
#include "game/cameras/setup/CCameraSetupManager.h"
#include "game/cameras/setup/CLuaCameraSetupPreset.h"
#include "game/core/CGameUI.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/targets/ICameraTarget.h"
#include "game/input/CInput.h"

namespace {

// The order in which the mounts are built (a mount's construction may read what earlier ones set up).
constexpr int kQvMountBuildOrder[] = {
    kCameraTypeFloating,   kCameraTypePoint,          kCameraTypeMainChase,   kCameraTypeBumper,
    kCameraTypeInCar,      kCameraTypeWinChase,       kCameraTypeFixed,       kCameraTypePedInspection,
    kCameraTypeLumpInspection, kCameraTypePedOverhead, kCameraTypePedFloating, kCameraTypePanning,
    kCameraTypeAction,     kCameraTypePlaceable};

// The profile value and UI property of the player's camera type.
constexpr const char* kQvCameraTypeSetting = "camera_type_id";

// The viewport wider than this (width over height) has room for a rotating reverse view.
constexpr float kQvWideAspect = 1.8f;

// A chain of mounts that refuse to activate feeds the next-camera event again and again; a table in
// which every mount refuses would never end. No chain is longer than the number of camera types.
constexpr int kQvMaxRefusalChain = kCameraMountSlots + 1;

int ActionIndex(CInput* input, const char* name) { return input ? input->GetActionIndex(name) : 0; }


}  // namespace

CGameCameraGrip::CGameCameraGrip(int viewIndex, const CameraMountFactory* factory) : m_viewIndex(viewIndex) {
    // The replay cameras' shared shot and incident belong to one race.
    qv_ReplayCameras_ResetShared();
    CameraServices& services = qv_Cameras_GetServices();
    m_profile = services.profile;
    if (m_profile) m_profile->AddListener(this);

    m_camera = std::make_unique<CCamera>();
    // A view index without a viewport keeps the camera to itself.
    if (services.views) services.views->ReplaceViewportCamera(m_viewIndex, m_camera->GetLump());

    const CameraMountFactory& makers = factory ? *factory : qv_Cameras_GetMountFactory();
    for (const int type : kQvMountBuildOrder) {
        if (makers.makers[type]) m_mounts[type] = makers.makers[type](*this, m_viewIndex);
    }

    CInput* input = services.input;
    m_actions.modeToggle = ActionIndex(input, "CAMERA_MODE_TOGGLE");
    m_actions.savePosition = ActionIndex(input, "CAMERA_SAVE_POS");
    m_actions.loadPosition = ActionIndex(input, "CAMERA_LOAD_POS");
    m_actions.setPosition = ActionIndex(input, "CAMERA_SET_POSITION");
    m_actions.select = ActionIndex(input, "FRONTEND_SELECT");
    m_actions.accelerate = ActionIndex(input, "ACCELERATE");
    m_actions.replayModeToggle = ActionIndex(input, "AR_CAMERA_MODE_TOGGLE");

    camera_effects::SetUiBool("ignore_unlock_reset_on_enter_replay", false);
    m_menusListener =
        std::make_unique<GameUIPropertyListener>([this](const CZorvProperty& property) { OnPropertyChanged(property); });

    QV::CDataObject* options = qv_Cameras_GetProfileOptions();
    m_cameraType = options ? ProfileSetting_GetInt(*options, kQvCameraTypeSetting) : kCameraTypeMainChase;
    m_fsm.SetListener(this);
    SetDefaultTransitions();
    ApplyReverseCameraMode();

    m_manager = qv_CameraSetup_GetManager();
    if (m_manager) m_manager->AddListener(this, true);
    m_introIndex = 0;
}

// The order matters: the player's camera type reaches the profile before the grip stops listening, and
// the view gets its default camera back before this camera's lump goes.
CGameCameraGrip::~CGameCameraGrip() {
    if (ICameraAudioListener* listener = qv_Cameras_GetServices().audioListener) listener->StopFollowing(this);
    m_currentMount = nullptr;
    m_playerMount = nullptr;
    for (const int type : kQvMountBuildOrder) m_mounts[type].reset();
    // The manager may have gone first (it unregisters itself as the one in use when it does).
    if (m_manager && qv_CameraSetup_GetManager() == m_manager) m_manager->RemoveListener(this);
    if (m_profile) {
        if (const char* name = m_profile->GetCurrentName()) OnProfileSaving(name);
    }
    m_menusListener.reset();
    if (ICameraViews* views = qv_Cameras_GetServices().views) views->RestoreDefaultCamera(m_viewIndex);
    m_camera.reset();
    if (m_profile) m_profile->RemoveListener(this);
}

void CGameCameraGrip::SetDefaultTransitions() {
    m_fsm.ClearTransitions();
    const auto type = static_cast<std::uint16_t>(m_cameraType);
    m_fsm.AddTransition(kQvFSMNoState, kCameraEventNext, type);
    m_fsm.AddTransition(kCameraTypeMainChase, kCameraEventNext, kCameraTypeBumper);
    m_fsm.AddTransition(kCameraTypeBumper, kCameraEventNext, kCameraTypeInCar);
    m_fsm.AddTransition(kCameraTypeInCar, kCameraEventNext, kCameraTypeAction);
    m_fsm.AddTransition(kCameraTypeAction, kCameraEventNext, kCameraTypePanning);
    m_fsm.AddTransition(kCameraTypePanning, kCameraEventNext, kCameraTypePlaceable);
    m_fsm.AddTransition(kCameraTypePlaceable, kCameraEventNext, kCameraTypeMainChase);
    m_fsm.AddTransition(kCameraTypeWinChase, kCameraEventPlayer, type);
    m_fsm.AddTransition(kQvFSMAnyState, kCameraEventPlayer, kCameraTypePlayer);
    m_fsm.AddTransition(kQvFSMAnyState, kCameraEventWin, kCameraTypeWinChase);
}

ICamera* CGameCameraGrip::GetCamera() const { return m_camera.get(); }

QV::Lump* CGameCameraGrip::GetListenerLump() { return m_camera ? m_camera->GetLump() : nullptr; }

ICameraMount* CGameCameraGrip::GetMount(int type) const {
    return type >= 0 && type < kCameraMountSlots ? m_mounts[type].get() : nullptr;
}

bool CGameCameraGrip::IsReplayPlaying() const { return m_camera && m_camera->IsReplayPlaying(); }

// ---- The state machine's listener ------------------------------------------------------------------------

void CGameCameraGrip::OnStateChanged(int state) {
    if (m_currentMount) m_currentMount->Deactivate();

    const bool replay = IsReplayPlaying();
    ICameraMount* mount = nullptr;
    int type = state;
    if (state == kCameraTypePlayer) {
        if (m_playerMount) {
            mount = m_playerMount;
            type = m_playerCameraType;
        } else {
            mount = GetMount(kCameraTypeMainChase);
            type = kCameraTypeMainChase;
        }
        m_fsm.SetState(static_cast<std::uint16_t>(type));
    } else {
        mount = GetMount(state);
        const bool remembered = state != kCameraTypeNone && !qv_CameraType_IsReplay(state);
        if (mount && remembered && !replay) SetPlayerMount(mount, qv_CameraType_TextKey(state), state);
    }

    // The sound listener: the interior one from the bumper and in-car views (the camera with the car,
    // without a forward direction: the camera turns with the car), in a replay too; for the other types
    // below 12 the camera itself during a replay, else the camera with the target's velocity; types 12
    // and above leave it. The player's camera (15) is taken as the type it resolves to, so that the
    // listener matches the camera shown (a return to the in-car view from the win camera hears inside).
    if (ICameraAudioListener* listener = qv_Cameras_GetServices().audioListener) {
        if (type == kCameraTypeBumper || type == kCameraTypeInCar) listener->FollowVehicleCameraNoForward(this);
        else if (type < kCameraTypeNone && replay) listener->FollowCamera(this);
        else if (type < kCameraTypeNone) listener->FollowVehicleCamera(this);
    }

    ICameraRaceContext* race = qv_Cameras_GetServices().race;
    if (type == kCameraTypePlaceable) {
        if (!camera_effects::GetUiBool("ar_hide_hud[1]") && race) {
            race->SetReplayCameraFlag();
            // A mouse places the camera itself.
            // left out(game/race): the replay configuration's flag that shows the marker anyway: the
            // configuration (CActionReplayConfig) is described without naming that flag or what sets it,
            // so it keeps none.
            if (!camera_effects::IsMenusMouseSource()) race->ShowPlacementMarker();
        }
    } else if (race) {
        race->HidePlacementMarker();
    }

    // A type without a mount keeps the current mount (deactivated above, activated again below).
    if (!mount) mount = m_currentMount;
    m_cameraType = type;
    if (!mount) return;
    if (mount->CanActivate()) {
        m_refusalChain = 0;
        m_currentMount = mount;
        mount->SetCamera(m_camera.get());
        mount->SetTarget(m_target);
        mount->Activate();
        if (m_target) m_target->ResetDriverAnimation();
        return;
    }
    if (++m_refusalChain > kQvMaxRefusalChain) {
        m_refusalChain = 0;
        return;
    }
    m_fsm.HandleEvent(kCameraEventNext);
}

void CGameCameraGrip::SetPlayerMount(ICameraMount* mount, const char* textKey, int type) {
    m_playerMount = mount;
    m_playerTextKey = textKey ? textKey : "";
    m_playerCameraType = type;
    camera_effects::SetUiS32("camera_type_id_non_public", type);
    // Only the cameras a player may keep across races are offered to the menus and the profile.
    if (type == kCameraTypeMainChase || type == kCameraTypeBumper) camera_effects::SetUiS32(kQvCameraTypeSetting, type);
}

void CGameCameraGrip::UseOutsideMount(ICameraMount* mount) {
    if (!mount) return;
    if (m_currentMount && m_currentMount != mount) m_currentMount->Deactivate();
    // Type 12 has no mount of its own: the state change keeps, and activates, the current one.
    m_currentMount = mount;
    SwitchTo(kCameraTypeNone);
}

void CGameCameraGrip::ReleaseOutsideMount(ICameraMount* mount) {
    if (!mount || m_currentMount != mount) return;
    mount->Deactivate();
    m_currentMount = nullptr;
    // The player's camera sets the state machine to the type it resolves to.
    OnStateChanged(kCameraTypePlayer);
}

void CGameCameraGrip::SwitchTo(int type) {
    OnStateChanged(type);
    m_fsm.SetState(static_cast<std::uint16_t>(type));
}

// ---- Notices ------------------------------------------------------------------------------------------------

void CGameCameraGrip::OnDataChanged(int reason) {
    if (reason != 0 || !m_manager) return;
    ICameraViews* views = qv_Cameras_GetServices().views;
    QV::Viewport* viewport = views ? views->GetFirstViewport() : nullptr;
    if (!viewport) return;  // no aspect to choose a preset by
    CLuaCameraSetupPreset preset;
    if (!m_manager->GetPresetForAspect(viewport->GetAspect(), &preset)) return;
    m_heightHalfLife = preset.height_half_life;
    m_interpolation = preset.interpolation;
    if (preset.GetPlanes().size() == 4) {
        for (std::uint32_t kind = 0; kind < 4; ++kind) {
            const CLuaCameraPlaneSetup* plane = preset.GetPlane(kind);
            if (!plane) continue;  // four definitions, but one of no known kind
            m_planes.pitch[kind] = plane->values[0];
            m_planes.distance[kind] = plane->values[1];
            m_planes.tilt[kind] = plane->values[2];
        }
    }
    for (const auto& mount : m_mounts) {
        if (auto* base = dynamic_cast<CBaseCameraMount*>(mount.get())) base->SetFieldOfView(preset.fov);
    }
}

void CGameCameraGrip::OnPropertyChanged(const CZorvProperty& property) {
    const std::uint32_t key = property.getIndex();
    if (key == camera_effects::UiKey(kQvCameraTypeSetting)) {
        const std::int32_t type = property.getS32();
        if (type != m_playerCameraType) {
            OnStateChanged(type);
            m_fsm.SetState(static_cast<std::uint16_t>(m_playerCameraType));
        }
    } else if (key == camera_effects::UiKey("reverse_camera_mode")) {
        ApplyReverseCameraMode();
    }
}

void CGameCameraGrip::OnProfileSaving(const char* profileName) {
    if (!m_profile || !profileName) return;
    const char* current = m_profile->GetCurrentName();
    if (!current || strcasecmp(current, profileName) != 0) return;
    QV::CDataObject* options = qv_Cameras_GetProfileOptions();
    if (options && (m_playerCameraType == kCameraTypeMainChase || m_playerCameraType == kCameraTypeBumper)) {
        ProfileSetting_SetInt(*options, kQvCameraTypeSetting, m_playerCameraType);
    }
}

void CGameCameraGrip::ApplyReverseCameraMode() {
    const std::string mode = camera_effects::GetUiString("reverse_camera_mode");
    if (mode == "Default") {
        if (Game_GetLocalPlayerCarCount() == 1) {
            m_reverseMode = kReverseCameraUpLifting;
            return;
        }
        ICameraViews* views = qv_Cameras_GetServices().views;
        QV::Viewport* viewport = views ? views->GetFirstViewport() : nullptr;
        if (viewport) m_reverseMode = viewport->GetAspect() > kQvWideAspect ? kReverseCameraRotating : kReverseCameraUpLifting;
    } else if (mode == "Still") {
        m_reverseMode = kReverseCameraStill;
    } else if (mode == "UpLifting") {
        m_reverseMode = kReverseCameraUpLifting;
    } else if (mode == "Rotating") {
        m_reverseMode = kReverseCameraRotating;
    }
}

bool CGameCameraGrip::IsForceCameraUpdate() { return camera_effects::GetUiBool("force_camera_update"); }

// ---- Forwarding ------------------------------------------------------------------------------------------

int CGameCameraGrip::IsMouseUnlocked() { return m_currentMount ? m_currentMount->IsMouseUnlocked() : -1; }

void CGameCameraGrip::ToggleMouseUnlocked() {
    if (m_currentMount) m_currentMount->ToggleMouseUnlocked();
}

bool CGameCameraGrip::IsEnabled() { return m_currentMount && m_currentMount->IsEnabled(); }

void CGameCameraGrip::SetLookAtOnLump(QV::Lump* lump, const qvV3& point) {
    if (m_currentMount) m_currentMount->SetLookAtOnLump(lump, point);
}

void CGameCameraGrip::SetPositionOnLump(QV::Lump* lump, const qvV3& point) {
    if (m_currentMount) m_currentMount->SetPositionOnLump(lump, point);
}
