// The camera grip's frame: the per-frame update with the intro cameras and the replay switch, the input
// step with the pedestrian cameras, and the race's events.
#include <memory>

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/render/occlusion/qv_VisibilitySettings.h"
#include "engine/graphics/render/vt/qv_VtManager.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/free/CLumpInspection.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/grip/IIntroCam.h"
#include "game/cameras/mounts/CameraMountEffects.h"
#include "game/cameras/mounts/ICameraMount.h"
#include "game/core/race/RaceActivity.h"
#include "game/core/targets/ICameraTarget.h"
#include "game/input/CInput.h"

namespace {

// Device arguments of the action queries: any device, and the current player's.
constexpr int kQvAnyDevice = -1;
constexpr int kQvPlayerDevice = -2;
// The key that picks the pedestrian under the cursor in the floating pedestrian camera (space).
constexpr int kQvPickKey = 57;

bool IsAutomationRunning() {
    ICameraAutomation* automation = qv_Cameras_GetServices().automation;
    return automation && automation->IsTaskRunning();
}

// The mounts that remember a mouse lock or a place of their own.
constexpr int kQvResettableMounts[] = {kCameraTypeMainChase, kCameraTypeBumper,    kCameraTypeWinChase,
                                       kCameraTypePanning,   kCameraTypeAction,    kCameraTypePlaceable,
                                       kCameraTypeInCar};

}  // namespace

// Asks for the current player's device only, whereas the intro skip in RunIntroCameras listens to
// any device.
bool CGameCameraGrip::ActionPressed(int action) const { return qv_Control_IsActionPressed(action, kQvPlayerDevice) != 0; }

// ---- Per frame ----------------------------------------------------------------------------------------------

void CGameCameraGrip::Update() {
    // Without a current mount that has a camera lump nothing below runs, so the intro, the replay
    // switch and the prefetch wait as well.
    if (!m_camera || !m_currentMount) return;
    QV::Lump* lump = m_currentMount->GetCameraLump();
    if (!lump) return;
    // Row 3 of the matrix is the translation. It is copied by value before the mount moves the
    // lump, because the play area check at the end needs the position from before this frame.
    const float* t = lump->localMatrix.m[3];
    const qvV3 remembered{t[0], t[1], t[2]};
    // The obstruction is the current frame's: the chase camera sets it again when the level is in the way.
    qv_VisibilitySettings_ClearCameraObstruction();
    m_currentMount->Update();

    CameraServices& services = qv_Cameras_GetServices();
    if (!IsAutomationRunning()) {
        // Runs after the mount's own update, since an intro camera writes to the same lump and the
        // last writer decides the view.
        if (m_introIndex < m_intros.size()) RunIntroCameras();
        const bool replay = IsReplayPlaying();
        // Acts only on the frame where the replay state changes, so a camera chosen during a
        // replay is not overridden on the next frame.
        if (replay != m_replaySeen) {
            m_replaySeen = replay;
            // Leaving the replay goes back to the player's own camera, never to the last replay camera.
            const int player = m_playerCameraType == kCameraTypeUnset ? kCameraTypePlayer : m_playerCameraType;
            SwitchTo(replay ? kCameraTypeAction : player);
        }
    } else if (m_introIndex == 0) {
        // Automation has no use for the intro: it is over before it began (and so never ends).
        if (services.race) services.race->SetIntroStarted();
        // One past the size rather than the size itself, so that the index is nonzero even with no
        // intro cameras: 3 cameras give 4, none gives 1. Either way this branch does not run again
        // next frame, and the index is never below the size, so RunIntroCameras is not entered.
        m_introIndex = static_cast<std::uint32_t>(m_intros.size()) + 1;
        RequestMainHudOnce();
    }
    // Virtual texturing prefetches around where the target is and where it is heading. The manager is
    // enabled exactly while the race's virtual texturing runs for its level.
    if (QV::CVtManager* vt = qv_Vt_GetManager(); vt && vt->IsEnabled()) {
        // Both stay zero without a target, so the prefetch is then centred on the origin with no
        // heading.
        qvV3 position{0.0f, 0.0f, 0.0f};
        qvV3 velocity{0.0f, 0.0f, 0.0f};
        if (m_target) {
            m_target->GetPosition(&position);
            m_target->GetVelocity(&velocity);
        }
        const float where[3] = {position.x, position.y, position.z};
        const float heading[3] = {velocity.x, velocity.y, velocity.z};
        vt->SetPrefetchFocus(where, heading);
    }

    // Checked again, and the lump fetched again below, because the replay switch above may have
    // changed the mount.
    if (!m_currentMount) return;
    qvM34 target;
    if (services.race && m_currentMount->GetTargetMatrix(&target)) {
        QV::Lump* cameraLump = m_currentMount->GetCameraLump();
        if (!cameraLump) return;
        const float* c = cameraLump->localMatrix.m[3];
        const qvV3 camera{c[0], c[1], c[2]};
        const qvV3 followed{target.m[3][0], target.m[3][1], target.m[3][2]};
        // An exact comparison: the smallest change of position since the start of the frame counts
        // as following.
        if (camera.x != remembered.x || camera.y != remembered.y || camera.z != remembered.z)
            RaceActivity_Note(kRaceActivity_CameraFollowed);
        // The camera is put back only when it and what it follows are both outside. If either is
        // still inside, the new position stands.
        if (services.race->IsOutsidePlayArea(camera) && services.race->IsOutsidePlayArea(followed)) {
            cameraLump->SetPosition(remembered);
        }
    }
}

void CGameCameraGrip::RunIntroCameras() {
    ICameraRaceContext* race = qv_Cameras_GetServices().race;
    QV::Lump* lump = m_currentMount ? m_currentMount->GetCameraLump() : nullptr;
    // Loops so that a camera that finishes hands over within the same frame: the next one updates
    // the lump at once and no frame is left without an intro view.
    while (m_introIndex < m_intros.size()) {
        const bool paused = race && race->GetPhase() == kCameraRacePhasePaused;
        // A press skips the whole run of skippable cameras from the current one and stops at the
        // first that is not. With skippable, skippable, fixed, a press at index 0 goes to index 2.
        // While the race is paused the press is ignored.
        if (!paused && (qv_Control_IsActionPressed(m_actions.select, kQvAnyDevice) != 0 ||
                        qv_Control_IsActionPressed(m_actions.accelerate, kQvAnyDevice) != 0)) {
            while (m_introIndex < m_intros.size() && m_intros[m_introIndex]->IsSkippable()) ++m_introIndex;
            // Needed before the index is used below: when the last cameras were skipped it equals
            // the size, and the end of the intro follows.
            if (m_introIndex >= m_intros.size()) break;
        }
        if (m_intros[m_introIndex]->Update(lump, m_target)) {
            ++m_introIndex;
            continue;
        }
        // The race is told once per intro, when a camera has updated and is still running.
        // ResetIntroCameras clears the flag.
        if (!m_introStarted) {
            if (race) race->SetIntroStarted();
            m_introStarted = true;
        }
        // The start hooks belong to the first camera and fire once: the flag drops here and is
        // raised again only when the intro ends. Later cameras' callbacks are not run from here.
        if (m_introIndex == 0 && m_introNotRunning) {
            m_introNotRunning = false;
            if (m_currentMount) m_currentMount->OnIntroStart();
            m_intros[0]->RunCallback();
        }
        return;
    }
    // Reached once all cameras are finished or skipped. Update calls this method only while the
    // index is below the size, so the end hooks do not repeat each frame.
    m_introNotRunning = true;
    if (m_currentMount) m_currentMount->OnIntroEnd();
    RequestMainHudOnce();
}

void CGameCameraGrip::RequestMainHudOnce() {
    // Both the normal end of the intro and the automation path come here, and the flag lets
    // through one request until ResetIntroCameras clears it.
    if (m_mainHudRequested) return;
    m_mainHudRequested = true;
    if (ICameraRaceContext* race = qv_Cameras_GetServices().race) race->RequestMainHud();
}

// ---- Intro cameras ------------------------------------------------------------------------------------------

void CGameCameraGrip::AddIntroCamera(std::unique_ptr<IIntroCam> camera) {
    // Null is dropped here because the loops over the list dereference its entries without a
    // check.
    if (camera) m_intros.push_back(std::move(camera));
}

// The index is left alone: with an empty list it can't be below the size, so Update runs no intro
// until cameras are added again.
void CGameCameraGrip::ClearIntroCameras() { m_intros.clear(); }

void CGameCameraGrip::ResetIntroCameras() {
    m_introStarted = false;
    m_mainHudRequested = false;
    // The iterator advances by hand because erase already returns the next element. Incrementing
    // after an erase would miss a camera.
    for (auto intro = m_intros.begin(); intro != m_intros.end();) {
        if ((*intro)->GetKind() == kIntroCamKindRotation) {
            intro = m_intros.erase(intro);
        } else {
            (*intro)->Restart();
            ++intro;
        }
    }
    m_introIndex = 0;
    // With no camera left, for example when all were rotations, RunIntroCameras is never entered,
    // so the start is reported from here.
    if (m_intros.empty() && !m_introStarted) {
        if (ICameraRaceContext* race = qv_Cameras_GetServices().race) race->SetIntroStarted();
        m_introStarted = true;
    }
    for (const int type : kQvResettableMounts) {
        if (ICameraMount* mount = GetMount(type)) mount->Reset();
    }
}

bool CGameCameraGrip::IsIntroSkippable() {
    return m_introIndex < m_intros.size() && m_intros[m_introIndex]->IsSkippable();
}

// ---- Race events --------------------------------------------------------------------------------------------

void CGameCameraGrip::Start() {
    // Only the first start sends an event, and not under automation. Later starts apply the
    // player's camera type directly, without an event.
    if (m_firstStartPending) {
        m_firstStartPending = false;
        if (!IsAutomationRunning()) m_fsm.HandleEvent(kCameraEventNext);
        return;
    }
    OnStateChanged(m_playerCameraType);
}

void CGameCameraGrip::SetCameraType(int type) { SwitchTo(type); }
// Unlike SetCameraType, this and the return to the player's camera go through the state machine,
// so the outcome depends on its transitions.
void CGameCameraGrip::ShowWinCamera() { m_fsm.HandleEvent(kCameraEventWin); }
void CGameCameraGrip::ReturnToPlayerCamera() { m_fsm.HandleEvent(kCameraEventPlayer); }

void CGameCameraGrip::RetargetCurrentMount() {
    if (m_currentMount) m_currentMount->SetTarget(m_target);
}

void CGameCameraGrip::FocusSubject(void* subject) {
    // The event comes first because it may change the current mount, and the subject must reach
    // the new one.
    m_fsm.HandleEvent(kCameraEventFocus);
    if (m_currentMount) m_currentMount->SetSubject(subject);
}

void CGameCameraGrip::EnterLumpInspection() {
    // Taken before the event below can change the current type, as it is both the start and the
    // end of the ring. From the bumper camera (2) the ring is 2, 13, 1 and back to 2.
    const auto type = static_cast<std::uint16_t>(m_cameraType);
    m_fsm.ClearTransitions();
    m_fsm.AddTransition(kQvFSMNoState, kCameraEventNext, type);
    m_fsm.AddTransition(type, kCameraEventNext, kCameraTypeLumpInspection);
    m_fsm.AddTransition(kCameraTypeLumpInspection, kCameraEventNext, kCameraTypeFloating);
    m_fsm.AddTransition(kCameraTypeFloating, kCameraEventNext, type);
    m_fsm.HandleEvent(kCameraEventNext);
}

void CGameCameraGrip::LeaveLumpInspection() {
    // In the ring built by EnterLumpInspection this event leads to the floating camera, not
    // straight back to the camera used before.
    if (m_cameraType == kCameraTypeLumpInspection) m_fsm.HandleEvent(kCameraEventNext);
}

QV::Lump* CGameCameraGrip::GetLumpInspectionSubject() const {
    if (m_cameraType != kCameraTypeLumpInspection) return nullptr;
    // The cast gives null for a missing mount or one of another class, and the result is then null
    // too.
    const auto* inspection = dynamic_cast<const CLumpInspection*>(GetMount(kCameraTypeLumpInspection));
    return inspection ? inspection->GetInspected() : nullptr;
}

void CGameCameraGrip::OnEnterReplay() {
    // Only the mouse locks are reset here, over the same mounts that ResetIntroCameras resets in
    // full.
    for (const int type : kQvResettableMounts) {
        if (ICameraMount* mount = GetMount(type)) mount->ResetMouseLock();
    }
    camera_effects::SetUiBool("ignore_unlock_reset_on_enter_replay", false);
}

void CGameCameraGrip::EnablePedCameras() {
    // Keeps repeated calls from adding the same transitions twice.
    if (m_pedCamerasEnabled) return;
    m_fsm.AddTransition(kQvFSMAnyState, kCameraEventPedInspection, kCameraTypePedInspection);
    m_fsm.AddTransition(kQvFSMAnyState, kCameraEventPedOverhead, kCameraTypePedOverhead);
    m_fsm.AddTransition(kQvFSMAnyState, kCameraEventPedFloating, kCameraTypePedFloating);
    m_fsm.AddTransition(kCameraTypePedInspection, kCameraEventNext, kCameraTypeMainChase);
    m_fsm.AddTransition(kCameraTypePedOverhead, kCameraEventNext, kCameraTypeMainChase);
    m_fsm.AddTransition(kCameraTypePedFloating, kCameraEventNext, kCameraTypeMainChase);
    CInput* input = qv_Cameras_GetServices().input;
    if (input) {
        m_actions.nextPed = input->GetActionIndex("CYCLE_CAMERA_TO_NEXT_PED");
        m_actions.prevPed = input->GetActionIndex("CYCLE_CAMERA_TO_PREV_PED");
        m_actions.overheadNextPed = input->GetActionIndex("CYCLE_OVERHEAD_CAMERA_TO_NEXT_PED");
        m_actions.overheadPrevPed = input->GetActionIndex("CYCLE_OVERHEAD_CAMERA_TO_PREV_PED");
        m_actions.pedFloating = input->GetActionIndex("CAMERA_TO_PED_FLOATING");
    }
    m_pedCamerasEnabled = true;
}

// ---- Input --------------------------------------------------------------------------------------------------

bool CGameCameraGrip::HandleInput() {
    const bool toggle = ActionPressed(m_actions.modeToggle) ||
                        (IsReplayPlaying() && ActionPressed(m_actions.replayModeToggle));
    // The toggle is dropped while the current intro camera is skippable. The size is tested first,
    // so the index is never used past the end.
    if (toggle && (m_introIndex >= m_intros.size() || !m_intros[m_introIndex]->IsSkippable())) {
        m_fsm.HandleEvent(kCameraEventNext);
        return true;
    }
    ICameraPedestrians* peds = qv_Cameras_GetServices().pedestrians;
    if (!peds || !m_pedCamerasEnabled) return false;
    const int count = peds->GetCount();
    // The wrap in HandlePedestrianInput relies on a positive count: with 0 it would leave the
    // index at -1.
    if (count <= 0) return false;
    HandlePedestrianInput(count);
    return false;
}

void CGameCameraGrip::HandlePedestrianInput(int count) {
    ICameraPedestrians& peds = *qv_Cameras_GetServices().pedestrians;
    // Each step: unless the list changed (then the same index is chosen again), move by one and wrap.
    auto step = [&](int delta, std::uint16_t event) {
        // Read before the flag is cleared below, which also keeps the later checks in this frame
        // from reacting to the same change.
        const bool changed = peds.HasListChanged();
        if (!changed) m_pedIndex += delta;
        peds.ClearListChanged();
        // With 5 pedestrians, 4 + 1 wraps to 0 and 0 - 1 wraps to 4. An index left too high by a
        // shortened list also falls back to 0.
        if (m_pedIndex >= count) m_pedIndex = 0;
        if (m_pedIndex < 0) m_pedIndex = count - 1;
        SelectPedestrian(event);
    };

    // A changed list selects again without a key press, so the camera gets its lump from the new
    // list.
    if (ActionPressed(m_actions.nextPed) || (m_cameraType == kCameraTypePedInspection && peds.HasListChanged())) {
        step(1, kCameraEventPedInspection);
    }
    if (ActionPressed(m_actions.pedFloating) && m_cameraType != kCameraTypePedFloating) {
        m_fsm.HandleEvent(kCameraEventPedFloating);
    }
    if (m_cameraType == kCameraTypePedFloating && !qv_Input_IsKeyboardLatched() && qv_Input_IsKeyDown(kQvPickKey)) {
        const int picked = peds.PickUnderCursor();
        // A pick outside the list keeps the old selection. A valid one sets only the index and the
        // selection, so later steps count from it.
        if (picked >= 0 && picked < count) {
            m_pedIndex = picked;
            peds.SetSelectedIndex(picked);
        }
    }
    if (ActionPressed(m_actions.prevPed)) step(-1, kCameraEventPedInspection);
    // The overhead pair steps the other way round.
    if (ActionPressed(m_actions.overheadPrevPed) || (m_cameraType == kCameraTypePedOverhead && peds.HasListChanged())) {
        step(1, kCameraEventPedOverhead);
    }
    if (ActionPressed(m_actions.overheadNextPed)) step(-1, kCameraEventPedOverhead);
}

void CGameCameraGrip::SelectPedestrian(std::uint16_t event) {
    ICameraPedestrians& peds = *qv_Cameras_GetServices().pedestrians;
    // Index and lump are checked before the event, so the camera does not switch when there is no
    // pedestrian to show.
    if (m_pedIndex < 0 || m_pedIndex >= peds.GetCount()) return;
    QV::Lump* lump = peds.GetLump(m_pedIndex);
    if (!lump) return;
    m_fsm.HandleEvent(event);
    peds.SetSelectedIndex(m_pedIndex);
    if (m_currentMount) m_currentMount->SetSubject(lump);
}
