// CGameCameraGrip: the camera of one local player during a race. It owns the player's camera and a mount
// per camera type (built through the mount factory), keeps exactly one mount current and picks it with a
// small state machine whose states are the camera types and whose events come from input, the race and
// the replay:
//
//   next (0)   main chase -> bumper -> in-car -> action -> panning -> placeable -> main chase; the three
//              replay cameras refuse outside replay, so outside it the cycle is chase, bumper, in-car
//   win (1)    the victory orbit; player (3) back to the player's own mount (type 15 stands for it)
//   4, 5, 6    the pedestrian cameras, once enabled; 7 the race focusing an accessory
//
// It also keeps the player's camera choice in the UI properties and the profile (only main chase and
// bumper are remembered), takes the camera set-up preset's chase tuning, runs the race's intro cameras
// before the current mount gets the view, and switches to the action camera while the replay plays.
//
// Everything above the cameras (race, views, menus, profile, pedestrians, automation) comes through the
// camera-services record; an absent service is its "none" branch.
//
// Ownership: owns its camera, its mounts and the intro cameras handed to it; the target is the race's.
// Threads: main thread only; no lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/cameras/ICameraServices.h"
#include "game/cameras/grip/CameraMountFactory.h"
#include "game/cameras/grip/CameraTypes.h"
#include "game/core/CDataChangeNotifier.h"
#include "game/core/FSMCore.h"

class CCamera;
class GameUIPropertyListener;
class CCameraSetupManager;
class CZorvProperty;
class ICamera;
class ICameraMount;
class ICameraTarget;
class IIntroCam;

// The chase tuning of the set-up preset, four plane kinds (0 near front, 1 far front, 2 near reverse,
// 3 far reverse) of pitch (degrees), distance and tilt (degrees).
struct CameraPlaneDefinitions {
    float pitch[4] = {30.0f, 40.0f, 30.0f, 30.0f};
    float distance[4] = {3.58f, 7.16f, 7.16f, 8.95f};
    float tilt[4] = {-15.0f, -15.0f, 0.0f, 0.0f};
};

// Reverse camera modes.
inline constexpr int kReverseCameraStill = 1;
inline constexpr int kReverseCameraRotating = 2;
inline constexpr int kReverseCameraUpLifting = 3;

class CGameCameraGrip : public IEnumeratedStateListener,
                        public IDataChangeListener,
                        public ICameraProfileListener,
                        public ICameraListenerSource {
public:
    static constexpr float kDefaultInterpolation = 0.0f;
    static constexpr float kDefaultHeightHalfLife = 0.2f;

    // The grip of a player (the player index is also the view index); the mounts come from the factory
    // (the product's when null).
    explicit CGameCameraGrip(int viewIndex, const CameraMountFactory* factory = nullptr);
    ~CGameCameraGrip() override;
    CGameCameraGrip(const CGameCameraGrip&) = delete;
    CGameCameraGrip& operator=(const CGameCameraGrip&) = delete;

    // ---- The race's calls ---------------------------------------------------------------------------------
    // Once per frame: the current mount, the intro cameras, the replay switch, the play-area guard.
    void Update();
    // The first grip's input step; true when it fed the next-camera event.
    bool HandleInput();
    // At every race start: the first call feeds the first event (unless automation runs), later calls
    // re-enter the player camera type.
    void Start();
    void AddIntroCamera(std::unique_ptr<IIntroCam> camera);
    void ClearIntroCameras();
    void ResetIntroCameras();
    // The current intro camera's answer; false past the end.
    bool IsIntroSkippable();
    void EnablePedCameras();
    void EnterLumpInspection();
    void LeaveLumpInspection();
    // The lump the lump inspection camera looks at while it is the current type, else null.
    QV::Lump* GetLumpInspectionSubject() const;
    void OnEnterReplay();
    void SetCameraType(int type);
    void ShowWinCamera();
    void ReturnToPlayerCamera();
    // Event 7, then the current mount's subject.
    void FocusSubject(void* subject);
    ICameraMount* GetCurrentMount() const { return m_currentMount; }
    // A mount the grip does not own (the automation's framing camera) becomes the current one, under type
    // 12, which keeps it until another type is chosen. Its owner releases it before it goes: the grip
    // then goes back to the player's camera if it was still current.
    void UseOutsideMount(ICameraMount* mount);
    void ReleaseOutsideMount(ICameraMount* mount);
    void SetTarget(ICameraTarget* target) { m_target = target; }
    // The current mount follows the grip's target now, not at the next change of camera.
    void RetargetCurrentMount();
    ICameraTarget* GetTarget() const { return m_target; }
    // ---- ICameraListenerSource: the sound listener reads the current camera and target ----
    QV::Lump* GetListenerLump() override;
    ICameraTarget* GetListenerTarget() override { return m_target; }

    // ---- Forwarded to the current mount ----------------------------------------------------------------
    int IsMouseUnlocked();
    void ToggleMouseUnlocked();
    bool IsEnabled();
    void SetLookAtOnLump(QV::Lump* lump, const qvV3& point);
    void SetPositionOnLump(QV::Lump* lump, const qvV3& point);

    // ---- Tuning the chase mounts read ----------------------------------------------------------------------
    static bool IsForceCameraUpdate();
    void SetInterpolation(float value) { m_interpolation = value; }
    void SetHeightHalfLife(float value) { m_heightHalfLife = value; }
    float GetInterpolation() const { return m_interpolation; }
    float GetHeightHalfLife() const { return m_heightHalfLife; }
    // The four chase dollies (near, far, rear near, rear far); an index outside them writes nothing and
    // reads 0.
    static constexpr int kDollyCount = 4;
    void SetDollyElevationAngle(int dolly, float value) { SetDolly(m_dollyElevation, dolly, value); }
    void SetDollyDistance(int dolly, float value) { SetDolly(m_dollyDistance, dolly, value); }
    void SetDollyOffsetAngle(int dolly, float value) { SetDolly(m_dollyOffset, dolly, value); }
    float GetDollyElevationAngle(int dolly) const { return GetDolly(m_dollyElevation, dolly); }
    float GetDollyDistance(int dolly) const { return GetDolly(m_dollyDistance, dolly); }
    float GetDollyOffsetAngle(int dolly) const { return GetDolly(m_dollyOffset, dolly); }
    const CameraPlaneDefinitions& GetPlanes() const { return m_planes; }
    int GetReverseCameraMode() const { return m_reverseMode; }
    static bool IsBumperType(int type) { return type == kCameraTypeBumper; }
    // Whether the grip's camera is one of the free fly cameras (the debug one or the ped one): the world
    // goes on around a player who has left the car to look about.
    bool IsFreeCamera() const { return m_cameraType == kCameraTypeFloating || m_cameraType == kCameraTypePedFloating; }
    // Whether the grip's camera is one of the developer's ped cameras (inspection, overhead, floating).
    bool IsPedCamera() const { return m_cameraType >= kCameraTypePedInspection && m_cameraType <= kCameraTypePedFloating; }

    // ---- Listeners ----------------------------------------------------------------------------------------
    void OnStateChanged(int state) override;
    void OnDataChanged(int reason) override;
    // The UI property store's change notice ("camera_type_id", "reverse_camera_mode").
    void OnPropertyChanged(const CZorvProperty& property);
    void OnProfileSaving(const char* profileName) override;

    // ---- State ------------------------------------------------------------------------------------------
    int GetViewIndex() const { return m_viewIndex; }
    ICamera* GetCamera() const;
    ICameraMount* GetMount(int type) const;
    int GetCameraType() const { return m_cameraType; }
    int GetPlayerCameraType() const { return m_playerCameraType; }
    const std::string& GetPlayerTextKey() const { return m_playerTextKey; }
    const FSMCore& GetStateMachine() const { return m_fsm; }
    int GetPedestrianIndex() const { return m_pedIndex; }
    std::uint32_t GetIntroIndex() const { return m_introIndex; }
    std::size_t GetIntroCount() const { return m_intros.size(); }
    // The intro move at the index, null past the end.
    IIntroCam* GetIntroCamera(std::size_t index) const { return index < m_intros.size() ? m_intros[index].get() : nullptr; }

private:
    using DollyValues = std::array<float, kDollyCount>;
    static void SetDolly(DollyValues& values, int dolly, float value) {
        if (dolly >= 0 && dolly < kDollyCount) values[std::size_t(dolly)] = value;
    }
    static float GetDolly(const DollyValues& values, int dolly) {
        return dolly >= 0 && dolly < kDollyCount ? values[std::size_t(dolly)] : 0.0f;
    }
    void SetDefaultTransitions();
    void ApplyReverseCameraMode();
    void RunIntroCameras();
    // Asks the race for its main HUD, the first time the intro ends (or is skipped) since the last reset.
    void RequestMainHudOnce();
    void SwitchTo(int type);  // OnStateChanged, then the machine's state := type
    void SelectPedestrian(std::uint16_t event);
    void HandlePedestrianInput(int count);
    void SetPlayerMount(ICameraMount* mount, const char* textKey, int type);
    bool ActionPressed(int action) const;
    bool IsReplayPlaying() const;

    struct Actions {
        int modeToggle = 0, savePosition = 0, loadPosition = 0, setPosition = 0, select = 0, accelerate = 0,
            replayModeToggle = 0;
        int nextPed = 0, prevPed = 0, overheadNextPed = 0, overheadPrevPed = 0, pedFloating = 0;
    };

    int m_viewIndex;
    ICameraProfile* m_profile = nullptr;        // the store joined at construction
    std::unique_ptr<GameUIPropertyListener> m_menusListener;  // the menus' property reports, joined at construction
    CCameraSetupManager* m_manager = nullptr;  // the manager joined at construction
    int m_refusalChain = 0;                    // mounts in a row that refused to activate
    Actions m_actions;
    std::unique_ptr<CCamera> m_camera;
    ICameraMount* m_currentMount = nullptr;
    int m_cameraType = 0;
    bool m_pedCamerasEnabled = false;
    int m_pedIndex = 0;
    FSMCore m_fsm;
    std::array<std::unique_ptr<ICameraMount>, kCameraMountSlots> m_mounts;
    ICameraTarget* m_target = nullptr;
    CameraPlaneDefinitions m_planes;
    float m_interpolation = kDefaultInterpolation;
    float m_heightHalfLife = kDefaultHeightHalfLife;
    DollyValues m_dollyElevation{};
    DollyValues m_dollyDistance{};
    DollyValues m_dollyOffset{};
    int m_reverseMode = kReverseCameraUpLifting;
    std::vector<std::unique_ptr<IIntroCam>> m_intros;
    std::uint32_t m_introIndex = 0;
    ICameraMount* m_playerMount = nullptr;
    std::string m_playerTextKey;
    int m_playerCameraType = kCameraTypeUnset;
    bool m_introStarted = false;
    bool m_introNotRunning = true;
    // The race was asked to show its main HUD for this intro's end (asked once per intro).
    bool m_mainHudRequested = false;
    bool m_replaySeen = false;
    bool m_firstStartPending = true;
};
