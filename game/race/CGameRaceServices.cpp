// CGameRace: the self-contained services the race's phases, frame and set-up steps call: the HUD posts of
// the rules live with the rules' window (CGameRaceLife.cpp); here are the action-replay menu switch, the
// network reactions, the camera passes and targets, the race options, the graphics options, the viewport
// layout, the material manager, the step hooks of checkpoint progress and the phase predicates.
#include <array>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "engine/dynamics/failures/qv_InstanceLibrary.h"
#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/graphics/data/material/qv_MaterialManager.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VfxImp.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/effects/qv_VFXShrubbery.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/cameras/ICamera.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/CGameUI.h"
#include "game/core/CConfig.h"
#include "game/graphics/CGraphics.h"
#include "game/core/CDeferredMessageQueue.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/levels/data/CTriggerMessageRegistry.h"
#include "game/levels/CGameTrack.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/race/RaceAudio.h"

#include "game/core/network/INetworkGameLink.h"

#include "game/core/powerups/IPowerupServices.h"
#include "game/race/CScrapeSoundManager.h"
#include "game/race/rules/CGameRules.h"
#include "game/rules/events/GameEvent.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/object/CarCullingManager.h"

namespace {

// The instance of that name in the instance library when it is of class T: true with *out set.
template <class T>
bool InstanceLibrary_Find(const char* name, T** out) {
    T* found = dynamic_cast<T*>(qv_InstanceLibrary_Find(name));
    if (out) *out = found;
    return found != nullptr;
}

QV_DEFINE_SETTING_KEY(ServiceIgnoreControllerChangesKey, "ignore_controller_changes")
QV_DEFINE_SETTING_KEY(ServiceRaceHudVisibilityKey, "race_hud_visibility")
QV_DEFINE_SETTING_KEY(ServiceForceCameraUpdateKey, "force_camera_update")
QV_DEFINE_SETTING_KEY(ServicePostOnHiddenLeaderboardKey, "post_on_hidden_leaderboard")
QV_DEFINE_SETTING_KEY(ServicePostOnHiddenLbStartGameKey, "post_on_hidden_lb_start_game")

// The build the race's version overlay names.
constexpr const char16_t* kQvRaceVersionMessage = u"v1.0.0.9902";

// The player kinds that report no checkpoint crossings (police and trailers).
constexpr int kQvKindPolice = 4;
constexpr int kQvKindTrailer = 5;

// The boolean race options in the order they are read, with where each is kept.
struct BoolOption {
    const char* name;
    bool RaceOptions::*field;
};
const BoolOption kQvBoolOptions[] = {
    {"cops_enabled", &RaceOptions::copsEnabled},
    {"highlight_current_route", &RaceOptions::highlightCurrentRoute},
    {"checkpoints_on_target_locator", &RaceOptions::checkpointsOnTargetLocator},
    {"draw_routes", &RaceOptions::drawRoutes},
};
const BoolOption kQvLateBoolOptions[] = {
    {"hide_unactive_checkpoints", &RaceOptions::hideUnactiveCheckpoints},
    {"height_indicators_on_checkpoints", &RaceOptions::heightIndicatorsOnCheckpoints},
};

void ReadBoolOption(CGameRules& rules, const BoolOption& option, RaceOptions& options) {
    QV::CDataObject node;
    rules.GetGameRaceOption(option.name, &node);
    // A missing or mistyped option keeps the race's value.
    if (node.GetType() == QV::CDataObject::kBool) options.*option.field = node.GetBool();
}

void ReadNameSet(CGameRules& rules, const char* name, std::set<std::string>& names) {
    QV::CDataObject node;
    rules.GetGameRaceOption(name, &node);
    if (!node.IsTable()) return;
    for (std::uint32_t n = 1; n <= QV::CDataObject::kMaxElement; ++n) {
        const QV::CDataObject* element = node.GetChildByIndex(n);
        if (!element) break;
        if (element->GetType() == QV::CDataObject::kString) names.insert(element->GetString());
    }
}

// The step hooks' way back to the race.
void RaceCheckpointProgressHook() {
    if (CGameRace* race = CGameRace::GetCurrent()) race->UpdateCheckpointProgress();
}

void RaceCheckpointProgressForMovedHook(qvPhysicsObject* moved) {
    if (CGameRace* race = CGameRace::GetCurrent()) race->UpdateCheckpointProgressForMoved(moved);
}

// The culling values a row that holds none of its own gives.
constexpr float kQvInitialCarCullFar = 66.0f;
constexpr float kQvInitialCarCullMidProportion = 0.5f;
constexpr float kQvInitialPedCullDistance = 100.0f;
constexpr std::int32_t kQvInitialPedCullCount = 100;

// The fixed camera pose of race message 5.
constexpr qvM34 kQvFixedCameraPose = {{
    {-1.0f, 9.094947e-13f, -3.0702013e-05f},
    {5.1408483e-06f, 0.98588169f, -0.16744335f},
    {3.0268553e-05f, -0.16744335f, -0.98588175f},
    {-156.46999f, 75.159584f, -141.28583f},
}};

}  // namespace

// ---- Menus and the action replay ---------------------------------------------------------------------------

void CGameRace::SetIgnoreControllerChanges(bool on) { GameSetup_WriteBool(ServiceIgnoreControllerChangesKey(), on); }

void CGameRace::ShowActionReplayUi() {
    m_actionReplayToggleRequest = false;
    m_actionReplayUiMode = kActionReplayUiShown;
    GameSetup_WriteBool(ServiceRaceHudVisibilityKey(), false);
    if (CGameUI* ui = GameUI_Get()) {
        if (QV::CMenuSystemWrapper* wrapper = ui->GetWrapper()) wrapper->PushMenu("in_game.action_replay");
    }
    // left out(ui): the menus' pause flag set: nothing in the menus reads it, and no text says what it
    // would change there.
    SetIgnoreControllerChanges(false);
}

void CGameRace::HideActionReplayUi() {
    m_actionReplayToggleRequest = false;
    m_actionReplayUiMode = kActionReplayUiHidden;
    GameSetup_WriteBool(ServiceRaceHudVisibilityKey(), true);
    // left out(ui): the menus' pause flag cleared: nothing in the menus reads it, and no text says what it
    // would change there.
    SetIgnoreControllerChanges(true);
}

bool CGameRace::IsActionReplayAvailable() {
    return !Race_IsReplayInNetworkMode() && !DoesCameraVetoReplay();
}

void CGameRace::AbortIfTooFewPlayers() {
    INetworkGameLink* network = GetNetworkGame();
    if (!network || !network->IsGameInSession() || network->CountActiveMembers() >= 2) return;
    if (IGameApplication* application = IGameApplication::GetInstance())
        application->SessionLog("Too few players - abort", true, false);
    network->LeaveNetworkSession();
}

void CGameRace::OnNetworkError() {
    if (CGameUI* ui = GameUI_Get()) {
        if (QV::CMenuSystemWrapper* wrapper = ui->GetWrapper()) wrapper->PushMenu("in_game.network_error");
    }
    // left out(netsync): the global network clock mode, when 2 or more, becomes 3 outside the replay's network
    // mode; the time synchronisation keeps no such mode (every clock runs in mode 0).
    if (CGameCameraGrip* grip = GetCameraGrip(0)) grip->ShowWinCamera();
}

void CGameRace::PostHiddenLeaderboard(bool startGame) {
    if (!m_networkSession || !m_playerManager || m_playerManager->GetAllPlayers().empty()) return;
    if (!m_playerManager->GetAllPlayers().front()->GetNetworkPlayer()) return;
    if (CZorvProperty* post = GameSetup_GetProperty(ServicePostOnHiddenLeaderboardKey())) {
        post->setBool(true);
        post->markChanged();
    }
    GameSetup_WriteBool(ServicePostOnHiddenLbStartGameKey(), startGame);
}

void CGameRace::ShowMainHud() {
    // Only with the race's HUD controller, and never while a desynchronisation recovery runs.
    if (!m_hud || IsDesyncRecoveryInProgress()) return;
    m_hud->PushHudMenu();
    // The version overlay, where the application keeps one, names the build the race runs.
    IGameApplication* application = IGameApplication::GetInstance();
    if (application && application->GetVersionDisplay()) {
        if (CZorvProperty* message = GameSetup_GetProperty(SettingKeys::version_message()))
            message->setWideString(kQvRaceVersionMessage);
    }
}

void CGameRace::AnnounceToFirstPlayer(const char* tag) {
    if (!m_hud || !m_playerManager || m_playerManager->GetAllPlayers().empty()) return;
    QV::StringTable* table = QV::StringTable::GetInstance();
    const std::u16string text = table ? table->GetStringFromLocTag(tag) : std::u16string();
    m_hud->Announce(text.c_str(), 0, nullptr, m_playerManager->GetAllPlayers().front(), nullptr);
}

void CGameRace::PostLeaveMessage() { PostDeferredMessage(kGameMessageFrontEnd); }

// ---- Cameras ---------------------------------------------------------------------------------------------------

void CGameRace::ForceCameraUpdate() {
    for (const auto& grip : m_grips) {
        if (!grip || !GameSetup_ReadBool(ServiceForceCameraUpdateKey())) break;
        grip->Update();
    }
}

void CGameRace::PlaceCameraAtViewCamera() {
    // The first grip's camera moves to where the first graphics view looks from (its own camera, or the
    // default one while no grip has given it one).
    CGameCameraGrip* grip = GetCameraGrip(0);
    ICamera* camera = grip ? grip->GetCamera() : nullptr;
    QV::Lump* lump = camera ? camera->GetLump() : nullptr;
    IGameApplication* application = IGameApplication::GetInstance();
    CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    const QV::Viewport* view = graphics ? graphics->GetView(0) : nullptr;
    const QV::Lump* viewCamera = view ? view->GetCameraLump() : nullptr;
    if (!lump || !viewCamera || viewCamera == lump) return;
    qvM34 matrix;
    viewCamera->GetWorldMatrix(&matrix);
    lump->SetMatrix(matrix);
}

void CGameRace::PlaceCameraAtFixedPose() {
    CGameCameraGrip* grip = GetCameraGrip(0);
    ICamera* camera = grip ? grip->GetCamera() : nullptr;
    QV::Lump* lump = camera ? camera->GetLump() : nullptr;
    if (lump) lump->SetMatrix(kQvFixedCameraPose);
}

CGamePlayer* CGameRace::MoveCameraToHomeTarget() {
    if (!m_homeTarget && m_playerManager) {
        // With several local players the last one is home.
        for (CGamePlayer* player : m_playerManager->GetRacers()) {
            if (player->IsLocalHuman()) m_homeTarget = player;
        }
    }
    if (!m_homeTarget) return nullptr;
    if (CGameCameraGrip* grip = GetCameraGrip(0)) {
        grip->SetTarget(m_homeTarget->GetVehicle());
        grip->ShowWinCamera();
    }
    return m_homeTarget;
}

std::size_t CGameRace::NextTargetIndex(std::size_t count, std::size_t current, bool forward) {
    if (count == 0) return 0;
    if (forward) return current + 1 >= count ? 0 : current + 1;
    return current == 0 || current > count ? count - 1 : current - 1;
}

CGamePlayer* CGameRace::MoveCameraTarget(bool forward) {
    CGameCameraGrip* grip = GetCameraGrip(0);
    if (!m_playerManager || !grip) return nullptr;
    const std::vector<CGamePlayer*> players = m_playerManager->GetRacers();
    if (players.empty()) return nullptr;
    const ICameraTarget* current = grip->GetTarget();
    std::size_t at = players.size();
    for (std::size_t i = 0; i < players.size(); ++i) {
        const CVehicle* vehicle = players[i]->GetVehicle();
        if (current && vehicle && static_cast<const ICameraTarget*>(vehicle) == current) {
            at = i;
            break;
        }
    }
    CGamePlayer* chosen = nullptr;
    if (at == players.size()) {
        chosen = players.front();
        grip->SetTarget(chosen->GetVehicle());
        return chosen;
    }
    // Forward from the last gives the first, backward from the first the last.
    chosen = players[NextTargetIndex(players.size(), at, forward)];
    grip->SetTarget(chosen->GetVehicle());
    if (chosen->IsRaceCompleted()) {
        if (IRaceAudio* audio = Race_GetAudio()) audio->MuteRaceSounds();
        grip->ShowWinCamera();
    } else {
        if (IRaceAudio* audio = Race_GetAudio(); audio && audio->AreRaceSoundsMuted()) audio->RequestRaceSoundsRestore();
        grip->ReturnToPlayerCamera();
    }
    if (!(m_fsm.GetState() == RaceState_InProgress && m_raceStarted.load(std::memory_order_relaxed)))
        m_cameraUpdateRequest = true;
    return chosen;
}

// ---- Options -------------------------------------------------------------------------------------------------

void CGameRace::ReadRaceOptions() {
    if (!m_rules) return;
    for (const BoolOption& option : kQvBoolOptions) ReadBoolOption(*m_rules, option, m_options);
    ReadNameSet(*m_rules, "excluded_accessories", m_options.excludedAccessories);
    ReadNameSet(*m_rules, "excluded_layers", m_options.excludedLayers);
    for (const BoolOption& option : kQvLateBoolOptions) ReadBoolOption(*m_rules, option, m_options);
}

void CGameRace::ApplyGraphicsOptions() {
    // left out(game/view): the graphics re-apply their shadow quality while the environment record is active:
    // nothing describes the race's environment record or when it is active.
    // left out(game/vehicles): the vehicle damage's global detail flag from the application's detail object:
    // the vehicles' descriptions give the damage no global detail flag to take.
    IGameApplication* application = IGameApplication::GetInstance();
    CConfig* config = application ? application->GetConfig() : nullptr;
    if (!config) return;
    float farDistance = kQvInitialCarCullFar, midProportion = kQvInitialCarCullMidProportion;
    config->ReadCarCulling(config->GetCarCull(), &farDistance, &midProportion);
    m_carCull.farDistance = farDistance;
    m_carCull.midDistance = farDistance * midProportion;
    if (m_carCulling) m_carCulling->SetDistances(farDistance, midProportion);
    m_pedCull = {kQvInitialPedCullDistance, kQvInitialPedCullCount};
    config->ReadPedCulling(config->GetPedCoarseCull(), &m_pedCull.distance, &m_pedCull.count);
    // Every vehicle's shadow and skid-mark detail levels.
    const std::int32_t headlightShadows = config->GetHeadlightShadows();
    const std::int32_t skidMarks = config->GetSkidMarks();
    for (int i = 0; i < GetVehicleCount(); ++i)
        if (CVehicle* vehicle = GetVehicle(i)) vehicle->SetDetailLevels(headlightShadows, skidMarks);
}

void CGameRace::LayoutViewports() {
    if (m_localPlayerCount > 1) {
        m_viewports = {{{0.0f, 0.5f, 0.0f, 1.0f}, {0.5f, 1.0f, 0.0f, 1.0f}}};
    } else {
        m_viewports = {{{0.0f, 1.0f, 0.0f, 1.0f}, {0.05f, 0.2f, 0.3f, 0.7f}}};
    }
    IGameApplication* application = IGameApplication::GetInstance();
    if (CGraphics* graphics = application ? application->GetGraphics() : nullptr) {
        for (int i = 0; i < int(m_viewports.size()); ++i) {
            const RaceViewportRect& r = m_viewports[std::size_t(i)];
            graphics->SetViewRect(i, r[0], r[1], r[2], r[3]);
        }
    }
}

// ---- Services of other libraries ----------------------------------------------------------------------------

void CGameRace::SendPowerupTriggerMessage(CGamePlayer* player, const char* name) {
    if (!m_messages || !player || !name) return;
    if (CTriggerMessageBinding* binding = m_messages->FindBinding(std::string("pup_") + name))
        binding->CallSubscribers();
}

void CGameRace::ResetMaterialManager() {
    QV::CLuaMaterialManager* materials = nullptr;
    if (InstanceLibrary_Find("MaterialManager", &materials)) materials->Clear();
}

void CGameRace::SetupDecals() {
    if (!m_effects) return;
    m_effects->Reset();
    m_effects->LoadLevelResources();
    m_effects->SetLump(m_track ? m_track->GetTrackRoot() : nullptr);
}

void CGameRace::SetupVfx() {
    // The effects test bed: the level's "VFXInstance" lump carries the effect under test.
    QV::Lump* root = m_track ? m_track->GetTrackRoot() : nullptr;
    QV::Lump* lump = root ? QV::Lump::FindByName(root, "VFXInstance") : nullptr;
    QV::LumpObject* object = lump ? lump->GetObject() : nullptr;
    QV::VFXInstance* instance = object ? object->AsVFXInstance() : nullptr;
    if (!instance) return;
    // The scripts drive it through their VFX object.
    if (auto* scripts = dynamic_cast<CVfxImp*>(qv_InstanceLibrary_Find(CVfxImp::kLuaTypeName)))
        scripts->SetCurrentInstance(instance);
    // The first view looks at it.
    if (CGameCameraGrip* grip = GetCameraGrip(0)) {
        grip->Update();
        grip->FocusSubject(lump);
    }
    // left out(netsync): no start while the network clock runs in mode 2 or more on network time; the time
    // synchronisation keeps no such mode (every clock runs in mode 0).
    // Started once: an instance already started or playing is left as it is.
    if (instance->effect) instance->QueueStart();
    // left out(effects): the global VFX-ready flag raised: the flag is only ever set, and nothing in the
    // game reads it.
}

// left out(graphics/data): SetupMaterialPick, the material "MATERIAL_PICK" and the first viewport's camera
// handed to the material manager: the race frame makes the manager with the first graphics view and the
// pick action, and the manager keeps no pick material to take.

void CGameRace::ExpireContinuousEffects() {
    if (!m_scrapeSounds) return;
    // left out(netsync): the effects keep running while the network clock mode is 2 or more with the
    // network-time flag set; the time synchronisation keeps no such mode, so they always stop.
    m_scrapeSounds->ExpireContinuousEffects(qv_Time_GetMechanicsMs(), qv_Time_GetFrameDelta(), true);
}

void CGameRace::ClearRaceEffects() {
    if (!m_hud || IsMinimal() || m_localPlayerCount <= 0) return;
    // The effects' jobs still queued or running finish first (run here when queued).
    constexpr std::uint32_t kWaitFlags = QV::TaskGroup::kWaitRunQueued | QV::TaskGroup::kWaitPoll;
    {
        qvServiceUseGuard<QV::VFXManagerServer> vfx(QV::VFXManagerServer::Instance());
        QV::TaskGroup* tasks = vfx ? vfx->GetManager().GetTaskGroup() : nullptr;
        if (tasks && tasks->PendingCount() != 0) tasks->Wait(kWaitFlags);
    }
    QV::VFXShrubbery::WaitForJobs();
    m_hud->ClearAnnouncements();
    // Nothing comes back: the instances are deleted, not only dropped.
    for (int i = 0; i < GetVehicleCount(); ++i) {
        CVehicle* vehicle = GetVehicle(i);
        if (IPowerupHolder* permanent = vehicle ? vehicle->GetPermanentPowerupHolder() : nullptr) permanent->RemoveAll(true);
    }
}

void CGameRace::RemoveVehiclePowerups() {
    // A desynchronised race awards them again afterwards; the drop events let a rewind bring them back.
    for (int i = 0; i < GetVehicleCount(); ++i) {
        CVehicle* vehicle = GetVehicle(i);
        if (IPowerupHolder* permanent = vehicle ? vehicle->GetPermanentPowerupHolder() : nullptr) permanent->RemoveAll(false);
    }
}

// ---- Checkpoint progress (the physics step's hooks) ---------------------------------------------------------

void CGameRace::InstallCheckpointProgressHooks() {
    qvPhysicsStepHooks hooks{};
    qv_Physics_GetStepHooks(&hooks);
    hooks.afterIslands = RaceCheckpointProgressHook;
    hooks.afterBodyStep = RaceCheckpointProgressForMovedHook;
    qv_Physics_SetStepHooks(&hooks);
}

void CGameRace::RemoveCheckpointProgressHooks() {
    qvPhysicsStepHooks hooks{};
    qv_Physics_GetStepHooks(&hooks);
    if (hooks.afterIslands == RaceCheckpointProgressHook) hooks.afterIslands = nullptr;
    if (hooks.afterBodyStep == RaceCheckpointProgressForMovedHook) hooks.afterBodyStep = nullptr;
    qv_Physics_SetStepHooks(&hooks);
}

void CGameRace::UpdateCheckpointProgress() {
    if (!m_rules || !m_playerManager) return;
    // The trigger-volume pass around the vehicles runs after each step already (RunTriggerMessages).
    for (CGamePlayer* player : m_playerManager->GetAllPlayers()) {
        const int crossed = player->UpdateCheckpointProgress();
        if (crossed < 0 || player->GetKind() == kQvKindPolice || player->GetKind() == kQvKindTrailer) continue;
        GameEvent* event = GameEvents_Push(kGameEvent_Checkpoint);
        if (!event) continue;
        event->index = crossed + 1;
        event->player = &player->GetRulesPlayerState();
        m_progressLog.OnCrossing(*player, crossed, GetCheckpointCount());
        if (CVehicle* vehicle = player->GetVehicle()) vehicle->NoteInteraction();
    }
}

void CGameRace::UpdateCheckpointProgressForMoved(qvPhysicsObject* moved) {
    if (!m_rules || !m_playerManager || !moved) return;
    for (CGamePlayer* player : m_playerManager->GetAllPlayers()) {
        CVehicle* vehicle = player->GetVehicle();
        // Only bodies owned by a vehicle count, and each only for its own vehicle.
        if (!vehicle || static_cast<qvPhysicsObject*>(vehicle->GetBody()) != moved) continue;
        // A crossing during re-simulation changes what the rules saw: the re-simulation starts a step earlier.
        if (player->UpdateCheckpointProgress() >= 0)
            qv_DynNetStates_LowerResimTime(qv_Time_GetMechanicsMs() - qv_Time_GetMechanicsStepMs());
    }
}
