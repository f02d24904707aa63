#include "game/race/CGameRace.h"
#include "game/race/RaceSessionLog.h"
#include "game/race/RaceCheats.h"
#include "game/profile/CGameStats.h"

#include "engine/audio/ambient/qv_AmbientAudioManager.h"
#include "game/race/RaceAudio.h"
#include "game/race/CScrapeSoundManager.h"
#include "engine/audio/replay/qv_AudioReplay.h"
#include "engine/audio/attachments/qv_AudioAttachments.h"
#include "engine/audio/reverb/qv_AudioReverbManager.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"
#include "engine/input/qv_Rumble.h"
#include "engine/netgame/qv_NetworkGame.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/services/qv_ServicesProvider.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/CGameUI.h"
#include "game/graphics/CGraphics.h"
#include "game/graphics/ScreenFX.h"
#include "game/graphics/SurfaceEffects.h"
#include "game/graphics/WaterSplash.h"
#include "game/core/IGameApplication.h"
#include "game/core/content/CContent.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/input/CInput.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/view/CGameTrackView.h"
#include "game/levels/data/CTriggerMessageRegistry.h"
#include "game/peds/blood/PedBloodDecals.h"
#include "game/peds/ped/CPedManager.h"
#include "game/players/CGamePlayerManager.h"
#include "game/levels/accessories/CRockingAccessory.h"
#include "game/levels/accessories/CAngularDampedAccessory.h"
#include "game/levels/accessories/CBicycle.h"
#include "game/levels/accessories/CRigidBodyAnimation.h"
#include "game/levels/accessories/CRotatingAccessory.h"
#include "game/levels/accessories/TestAnimatedAccessoryType.h"
#include "game/powerups/custom/CCustomBehaviourAccessory.h"
#include "game/powerups/custom/CCustomBehaviourAccessoryManager.h"
#include "game/powerups/managed/AccessoryInstanceManager.h"
#include "game/powerups/managed/CManagedCustomBehaviourAccessory.h"
#include "game/powerups/manager/CPowerupManager.h"
#include "game/powerups/pickups/CPowerupReference.h"
#include "game/powerups/weapons/CWeaponManager.h"
#include "game/levels/accessories/AccessoryAudio.h"
#include "game/levels/accessories/CBreakable.h"
#include "game/levels/picker/InGamePicker.h"
#include "game/levels/accessories/CCheckpointAccessory.h"
#include "game/levels/accessories/CConveyorAccessory.h"
#include "game/levels/accessories/CStandardAccessory.h"
#include "game/levels/accessories/SpawnPointAccessories.h"
#include "game/rules/balancing/CGameBalancingManager.h"
#include "game/rules/balancing/GameCareerNode.h"
#include "game/race/CGameRaceCommand.h"
#include "game/rules/debris/CDebrisManager.h"
#include "game/race/CDynamicsManager.h"
#include "game/race/collectibles/CRaceCollectibles.h"
#include "game/race/RaceBalancing.h"
#include "game/race/RaceGameView.h"
#include "game/race/debug/CGameDiagnosticsImp.h"
#include "game/race/debug/CGamePimp.h"
#include "game/race/debug/CGameSetupImp.h"
#include "game/race/debug/CGameTrackImp.h"
#include "game/race/debug/RaceScriptObjects.h"
#include "game/race/rules/CGameRules.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/attachments/CollisionShapeAdjustatron.h"
#include "game/vehicles/attachments/VehicleLights.h"
#include "game/vehicles/attachments/VehicleWheelsRenderAttachments.h"
#include "game/vehicles/crushtest/CrushTestController.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"
#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/ImpactGathering.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/damage/VehicleSplit.h"
#include "game/vehicles/structure/actions/PartEvents.h"
#include "game/vehicles/vehicle/fittings/VehicleShadow.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/VehicleShared.h"

#include <cstdio>
#include <optional>
#include <set>
#include <string>

namespace {

// The folder of the levels; a level's files are under "[LEVELS]\<level>\".
constexpr const char* kQvLevelsFolder = "[LEVELS]\\";
// The archives a race preloads are mounted at this order.
constexpr std::int32_t kQvRacePreloadOrder = 5;
// The animated accessories' processing slots in a network session and otherwise.
constexpr int kQvNetworkAccessorySlots = 1;
constexpr int kQvAccessorySlots = 3;
// CleanupEverytime's recovery window from the free list; the restart list passes 0.
constexpr std::int32_t kQvFreeCleanupWindow = 1000000;
// How long a race outside a network session runs on in its win phase, in milliseconds.
constexpr std::int32_t kQvWinWaitMs = 10000;

using StepBody = bool (CGameRace::*)();

// One step of the lists. A step whose work does not exist yet has no body: it writes its session log
// line, if it has one, and completes.
struct StepRow {
    std::uint32_t list;
    const char* name;
    std::uint32_t flags;
    StepBody body;
    const char* logLine;
    bool joinsPreviousGroup;  // started in the same tick as the step before it
    int timing = -1;          // the load timing module the step is timed in (-1: none of its own)
};

constexpr std::uint32_t kOnce = CGameRace::kStepListOnce;
constexpr std::uint32_t kEveryTime = CGameRace::kStepListEveryTime;
constexpr std::uint32_t kFree = CGameRace::kStepListFree;
constexpr std::uint32_t kRestart = CGameRace::kStepListRestart;

// The four lists in order. A row without a body writes its log line and completes; "SetupETWeaponsManager"
// and "SetupETCrashSounds" do no more, the others wait for a later library:
// left out(game/vehicles): "SetupETShrapnelManager": the vehicles' descriptions give the shrapnel manager
// only a buffer, which nothing reads.
const StepRow kQvStepRows[] = {
    {kOnce, "SetupOnceFirst", 0, &CGameRace::SetupOnceFirst, nullptr, false},
    {kOnce, "PreLoadZadCarEngineAudio", 0, &CGameRace::PreLoadZadCarEngineAudio, nullptr, true},
    {kOnce, "SetupOnceRules", 0, &CGameRace::SetupOnceRules, nullptr, false},
    {kOnce, "SetupOnceEngineAudio", 0, &CGameRace::SetupOnceEngineAudio, nullptr, false, kLoadAudioEngine},
    {kOnce, "SetupOnceVT", 0, &CGameRace::SetupOnceVT, nullptr, false, kLoadSetupVT},
    {kOnce, "SetupOnceClassFactories", 0, &CGameRace::SetupOnceClassFactories, nullptr, false},
    {kOnce, "SetupOnceImps", 0, &CGameRace::SetupOnceImps, nullptr, false},
    {kOnce, "SetupOnceScriptServices", 0, &CGameRace::SetupOnceScriptServices, nullptr, false},
    {kOnce, "SetupOnceAccessoryManager", 0, &CGameRace::SetupOnceAccessoryManager, nullptr, false},
    {kOnce, "SetupOnceCrashSoundsManager", 0, &CGameRace::SetupOnceCrashSoundsManager, nullptr, false, kLoadCrashSoundsManager},
    {kOnce, "SetupOnceLoadTrack", 0, &CGameRace::SetupOnceLoadTrack, nullptr, false},
    {kOnce, "SetupOncePopulateCopsAndTrailers", StepSkipWhenMinimal, &CGameRace::SetupOncePopulateCopsAndTrailers, nullptr,
     false},
    // Its vehicles time their own loads, one entry each.
    {kOnce, "SetupOncePlayers", StepSkipWhenMinimal, &CGameRace::SetupOncePlayers, nullptr, false},
    {kOnce, "SetupOnceScrapeManager", StepSkipWhenMinimal, &CGameRace::SetupOnceScrapeManager, nullptr, false},
    {kOnce, "SetupOnceLoadHUD", StepSkipWhenMinimal, &CGameRace::SetupOnceLoadHUD, nullptr, false, kLoadHud},
    {kOnce, "SetupOnceMaterialManager", 0, &CGameRace::SetupOnceMaterialManager, nullptr, false, kLoadMaterialManager},
    {kOnce, "SetupOnceUnderWater", 0, &CGameRace::SetupOnceUnderWater, nullptr, false},
    {kOnce, "SetupOnceSplashEffect", 0, &CGameRace::SetupOnceSplashEffect, nullptr, false, kLoadSplashEffectManager},
    {kOnce, "SetupOnceTutorialManager", 0, &CGameRace::SetupOnceTutorialManager, nullptr, false, kLoadTutorialManager},
    {kOnce, "SetupOnceFinal", 0, &CGameRace::SetupOnceFinal, nullptr, false},
    {kOnce, "SetupOnceMainThread", StepOnMainThread, &CGameRace::SetupOnceMainThread, nullptr, false},

    {kEveryTime, "SetupETCollectiblesManager", 0, &CGameRace::SetupETCollectiblesManager, nullptr, false, kLoadCollectiblesET},
    {kEveryTime, "SetupETGameBalancing", 0, &CGameRace::SetupETGameBalancing, nullptr, false},
    {kEveryTime, "SetupETDynamicVisualOptions", 0, &CGameRace::SetupETDynamicVisualOptions, nullptr, false},
    {kEveryTime, "SetupETTrackSetup", 0, &CGameRace::SetupETTrackSetup, nullptr, false, kLoadTrackET},
    {kEveryTime, "SetupETPedManager", 0, &CGameRace::SetupETPedManager, nullptr, false, kLoadPedManagerET},
    {kEveryTime, "SetupETCrushTest", 0, &CGameRace::SetupETCrushTest, nullptr, false},
    {kEveryTime, "SetupETAudio", 0, &CGameRace::SetupETAudio, nullptr, false, kLoadAudioET},
    {kEveryTime, "SetupETDynamicsManager", 0, &CGameRace::SetupETDynamicsManager, nullptr, false, kLoadDynamicsManagerET},
    {kEveryTime, "SetupETMisc", 0, &CGameRace::SetupETMisc, nullptr, false},
    {kEveryTime, "SetupETCollisionCallbacks", 0, &CGameRace::SetupETCollisionCallbacks, nullptr, false},
    {kEveryTime, "SetupETMiscInit", 0, &CGameRace::SetupETMiscInit, nullptr, false},
    {kEveryTime, "SetupETDebrisManager", 0, &CGameRace::SetupETDebrisManager, nullptr, false},
    {kEveryTime, "SetupETShrapnelManager", 0, nullptr, "SetupEverytime: Shrapnel manager", false},
    {kEveryTime, "SetupETCollectibleLumps", 0, &CGameRace::SetupETCollectibleLumps, nullptr, false},
    {kEveryTime, "SetupETPowerupManager", 0, &CGameRace::SetupETPowerupManager, nullptr, false, kLoadPowerUpManagerET},
    {kEveryTime, "SetupETWeaponsManager", 0, nullptr, "SetupEverytime: Weapons manager", false, kLoadWeaponsManagerET},
    {kEveryTime, "SetupETCrashSounds", 0, nullptr, "SetupEverytime: Crash sounds manager", false, kLoadCrashSoundsET},
    {kEveryTime, "SetupETFinal", 0, &CGameRace::SetupETFinal, nullptr, false},
    {kEveryTime, "SetupETMainThread", StepOnMainThread, &CGameRace::SetupETMainThread, nullptr, false, kLoadEveryTimeMT},

    {kFree, "AsyncDTOR1", 0, &CGameRace::AsyncDTOR1, nullptr, false},
    {kFree, "AsyncCleanupET", 0, &CGameRace::AsyncCleanupET, nullptr, false},
    {kFree, "AsyncCleanupOnce", 0, &CGameRace::CleanupOnce, nullptr, false},

    {kRestart, "AsyncCleanupRestart", 0, &CGameRace::AsyncCleanupRestart, nullptr, false},
};

QV_DEFINE_SETTING_KEY(ScoringDoneKey, "scoring_done")
QV_DEFINE_SETTING_KEY(IgnoreControllerChangesKey, "ignore_controller_changes")
QV_DEFINE_SETTING_KEY(EnableVfxTestbedKey, "enable_vfx_testbed")
// The script globals that name the race: the menus' and the game's.
constexpr const char* kQvMenuRaceGlobal = "Race";
constexpr const char* kQvGameViewGlobal = "view";
constexpr const char* kQvMenuViewGlobal = "View";
// The action index of no action (the input table's "INVALID").
constexpr int kQvNoAction = 0;
constexpr const char* kQvHudPreloads[] = {"preload_hud1", "preload_hud2", "preload_hud3",
                                          "preload_hud4", "preload_hud5", "preload_hud6"};
constexpr const char* kQvHudUnload = "unload_hud";
// The menus' HUD of a race with one local car.
constexpr const char* kQvSingleCarHud = "hud.main";
// The platform's services kept running between the HUD parts: all of them in a network session, all
// but the service of type 5 otherwise.
constexpr int kQvEveryService = -1;
constexpr int kQvEveryServiceButType5 = ~(1 << 5);
// The menus' race timer, and its entry in the game rules' parameters.
constexpr const char* kQvRaceTimerName = "race_timer";

// The content object's archive preloader, when the application has one.
CContent* RacePreloadingContent() {
    IGameApplication* application = IGameApplication::GetInstance();
    CContent* content = application ? application->GetContent() : nullptr;
    return content && content->GetPreloadedArchives() ? content : nullptr;
}

std::function<bool()> MakeStepBody(CGameRace* race, const StepRow& row) {
    const int timing = row.timing;
    if (row.body) {
        return [race, body = row.body, timing] {
            // A timed step's duration goes to its module of the race's load table.
            std::optional<LoadTimingScope> timed;
            if (timing >= 0) timed.emplace(timing);
            return (race->*body)();
        };
    }
    const char* logLine = row.logLine;
    return [logLine, timing] {
        std::optional<LoadTimingScope> timed;
        if (timing >= 0) timed.emplace(timing);
        if (logLine) RaceSessionLog(logLine, false);
        return true;
    };
}

}  // namespace

namespace {

// The race's class registrations, in registration order (CleanupOnce removes the names in the same order).
using ClassRegistration = void (*)(CGameRace& race, std::string_view name);

template <class T>
void RegisterWithoutArgument(CGameRace&, std::string_view name) {
    qvClassFactory::Register<T>(name);
}

// The skid marks, tyre effects and exhaust are the game view's classes (none without the view's race
// effects; the exhaust none without an anchors manager).
void RegisterViewClass(CGameRace& race, std::string_view name) {
    IRaceEffects* effects = race.GetEffects();
    IRaceVfxAnchors* anchors = race.GetVfxAnchors();
    if (effects) effects->RegisterRaceClass(name, anchors ? anchors->GetUserInterface() : nullptr);
}

// The engine and skid sounds are the game audio's classes, which sits above the race.
void RegisterAudioClass(CGameRace&, std::string_view name) {
    if (IRaceAudio* audio = Race_GetAudio()) audio->RegisterRaceClass(name);
}

// The marker classes that report into the race: its multiplayer spawn slot and its spawn lists.
void RegisterMultiplayerSpawn(CGameRace& race, std::string_view name) {
    qvClassFactory::Register<CMultiplayerSpawnPointAccessory>(name, race.GetMultiplayerSpawnSlot());
}
void RegisterCopSpawn(CGameRace& race, std::string_view name) {
    qvClassFactory::Register<CCopSpawnPointAccessory>(name, race.GetCopSpawns());
}
void RegisterTrailerSpawn(CGameRace& race, std::string_view name) {
    qvClassFactory::Register<CTrailerSpawnPointAccessory>(name, race.GetTrailerSpawns());
}
// The breakables hand the track's accessory activation to their replacement types.
qvIDynAccessoryActivation* RaceAccessoryActivation(CGameRace& race) {
    CGameTrack* track = race.GetTrack();
    return track ? &track->GetAccessoryTypes() : nullptr;
}
void RegisterBreakable(CGameRace& race, std::string_view name) {
    qvClassFactory::Register<CBreakable>(name, RaceAccessoryActivation(race));
}

struct ClassRow {
    std::string_view name;
    ClassRegistration registration;
};

constexpr ClassRow kQvClassRows[] = {
    {"StandardAccessory", &RegisterWithoutArgument<CStandardAccessory>},
    {"RigidBodyAnimation", &RegisterWithoutArgument<CRigidBodyAnimation>},
    {"RockingAccessory", &RegisterWithoutArgument<CRockingAccessory>},
    {"TestAnimatedAccessoryType", &RegisterWithoutArgument<TestAnimatedAccessoryType>},
    {"AngularDampedAccessory", &RegisterWithoutArgument<CAngularDampedAccessory>},
    {"RotatingAccessory", &RegisterWithoutArgument<CRotatingAccessory>},
    {CBreakable::kParticleClassName, &RegisterBreakable},
    {CBreakable::kClassName, &RegisterBreakable},
    {CPowerupReference::kFactoryName, &RegisterWithoutArgument<CPowerupReference>},
    {"SkidMarks", &RegisterViewClass},
    {"TyreParticles", &RegisterViewClass},
    {"ExhaustParticles", &RegisterViewClass},
    {"VehicleLights", &RegisterWithoutArgument<VehicleLightsAttachment>},
    {"CollisionShapeAdjustatron", &RegisterWithoutArgument<VehicleCollisionShapeAdjustatronAttachment>},
    {"VehiclePreWheelsRenderAttachment", &RegisterWithoutArgument<VehiclePreWheelsRenderAttachment>},
    {"VehiclePostWheelsRenderAttachment", &RegisterWithoutArgument<VehiclePostWheelsRenderAttachment>},
    {"SkidNoise", &RegisterAudioClass},
    {"Checkpoint", &RegisterWithoutArgument<CCheckpointAccessory>},
    {"StartingGrid", &RegisterWithoutArgument<CStartingGridAccessory>},
    {"MultiplayerSpawn", &RegisterMultiplayerSpawn},
    {"CopSpawn", &RegisterCopSpawn},
    {"TrailerSpawn", &RegisterTrailerSpawn},
    {"ConveyorAccessory", &RegisterWithoutArgument<CConveyorAccessory>},
    {"ExplodingAccessory", &RegisterWithoutArgument<CCustomBehaviourAccessory>},
    {"ManagedAccessory", &RegisterWithoutArgument<CManagedCustomBehaviourAccessory>},
    {"Bicycle", &RegisterWithoutArgument<CBicycle>},
    {"DynamicsFmodEngine", &RegisterAudioClass},
    {"ReverseLightSound", &RegisterWithoutArgument<QV::qvAudioAttachmentReverseLight>},
    {"Horn", &RegisterWithoutArgument<QV::qvAudioAttachmentHorn>},
    {"ContinuousSound", &RegisterWithoutArgument<QV::qvAudioContinuousSoundAttachment>},
};
static_assert(std::size(kQvClassRows) == CGameRace::kRaceClassNameCount, "one row per race class name");

std::array<std::string_view, CGameRace::kRaceClassNameCount> ClassRowNames() {
    std::array<std::string_view, CGameRace::kRaceClassNameCount> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kQvClassRows[i].name;
    return names;
}

}  // namespace

const std::array<std::string_view, CGameRace::kRaceClassNameCount> CGameRace::kRaceClassNames = ClassRowNames();

void CGameRace::RegisterDamageEventTypes() {
    // One race at a time holds the parts' and the car splits' record types.
    const VehicleSharedState& shared = Vehicles_GetShared();
    if (PartEvents_GetType(kPartEventType_Detaching) || shared.splitTypes[0]) return;
    PartEvents_Register();
    SplitRecorder_Register();
    m_damageEventTypesHeld = true;
}

void CGameRace::ReleaseDamageEventTypes() {
    if (!m_damageEventTypesHeld) return;
    PartEvents_Unregister();
    SplitRecorder_Unregister();
    m_damageEventTypesHeld = false;
}

void CGameRace::CacheGameBalancingValues() {
    RaceBalancing_Cache(&m_balancing, m_networkSession, Game_GetCurrentCareerNode());
}

void CGameRace::BuildSetupStepLists() {
    m_runner.Start(nullptr);
    for (const StepRow& row : kQvStepRows) {
        RaceStepList& list = m_lists[row.list];
        if (!row.joinsPreviousGroup || list.empty()) list.emplace_back();
        auto step = std::make_unique<RaceSetupStep>();
        step->body = MakeStepBody(this, row);
        step->flags = row.flags;
        step->name = row.name;
        list.back().push_back(std::move(step));
    }
}

void CGameRace::DestroyStepLists() {
    m_runner.Start(nullptr);
    for (RaceStepList& list : m_lists) list.clear();
}

void CGameRace::StartStepList(std::uint32_t kind) {
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SetLoadingMode(true);
    m_runner.Start(kind < kStepListCount ? &m_lists[kind] : nullptr);
    RunStepTick();
}

void CGameRace::RunStepTick() { m_runner.Tick(); }

void CGameRace::RegisterClassFactories() {
    for (const ClassRow& row : kQvClassRows) {
        if (row.registration) row.registration(*this, row.name);
    }
}

namespace {

// Whether the sub-factory registered under the name hands out the creation value.
template <class T, class Owner>
bool RegisteredWith(std::string_view name, Owner owner) {
    const auto* subFactory = dynamic_cast<const qvClassSubFactory<T, Owner>*>(QV::ClassFactory::FindSubFactory(name));
    return subFactory && subFactory->GetCreationValue() == owner;
}

}  // namespace

void CGameRace::UnregisterRaceBoundClasses() {
    // A registration that outlived its race would hand later accessories this race's slot and lists.
    if (RegisteredWith<CMultiplayerSpawnPointAccessory>(CMultiplayerSpawnPointAccessory::kClassName,
                                                        GetMultiplayerSpawnSlot())) {
        QV::ClassFactory::Unregister(CMultiplayerSpawnPointAccessory::kClassName);
    }
    if (RegisteredWith<CCopSpawnPointAccessory>(CCopSpawnPointAccessory::kClassName, GetCopSpawns())) {
        QV::ClassFactory::Unregister(CCopSpawnPointAccessory::kClassName);
    }
    if (RegisteredWith<CTrailerSpawnPointAccessory>(CTrailerSpawnPointAccessory::kClassName, GetTrailerSpawns())) {
        QV::ClassFactory::Unregister(CTrailerSpawnPointAccessory::kClassName);
    }
    // The breakables hold the track's activation, which goes with the race (whichever track registered them).
    for (const char* name : {CBreakable::kParticleClassName, CBreakable::kClassName}) {
        using BreakableFactory = qvClassSubFactory<CBreakable, qvIDynAccessoryActivation*>;
        if (dynamic_cast<const BreakableFactory*>(QV::ClassFactory::FindSubFactory(name))) QV::ClassFactory::Unregister(name);
    }
}

bool CGameRace::SetupOnceFirst() {
    // Content paths name the level through "$LEVEL$". The name comes from the menus (or a session's
    // host), so one that climbs out of the content root is refused like a script's token replacement.
    const std::string level = GameSetup_GetLevel();
    if (level.find("..") != std::string::npos) {
        qv_Log("CGameRace: level name %s refused (it climbs out of the content root)", level.c_str());
    } else if (m_track) {
        qv_Content_SetMacro("$LEVEL$", level.c_str());
        // The track finds the level's files under the same name.
        m_track->SetLevelName(level.c_str());
        m_track->SetLevelPath((std::string(kQvLevelsFolder) + level + "\\").c_str());
        m_track->SetRaceName(GameSetup_GetRace().c_str());
        m_track->CreateLevelSetup();
    }
    IGameApplication* application = IGameApplication::GetInstance();
    CConfig* config = application ? application->GetConfig() : nullptr;
    m_vsync = config && config->GetVsync();
    // The hit records of the race's peds and accessories (who hit them last, so that kills are credited).
    ImpactDetails_SetUpForRace(m_networkSession);
    // left out(effects): the "vfx" value of the video-memory tier's graphics profile as the effects' global
    // budget: no text says what the effects would limit with it, so they keep no budget to set. The game audio hears of the race's set-up in
    // SetupETMainThread: this step is a job, and the game audio's state is the main thread's.
    m_setupBegun.store(true, std::memory_order_release);
    return true;
}

void CGameRace::PushPreload(const std::string& name) {
    CContent* content = RacePreloadingContent();
    bool took = false;
    if (content && !name.empty()) {
        const std::size_t before = content->GetPreloadedArchives()->GetEntries().size();
        content->PushPreloadedArchive(name.c_str(), kQvRacePreloadOrder);
        took = content->GetPreloadedArchives()->GetEntries().size() > before;
    }
    m_preloads.push_back(took);
}

void CGameRace::PopPreloads(std::size_t count) {
    CContent* content = RacePreloadingContent();
    for (std::size_t i = 0; i < count && !m_preloads.empty(); ++i) {
        const bool took = m_preloads.back();
        m_preloads.pop_back();
        if (took && content) content->PopPreloadedArchive();
    }
}

bool CGameRace::PreLoadZadCarEngineAudio() {
    PushPreload("audio_engines");
    return true;
}

void CGameRace::MakeRules() {
    IGameApplication* application = IGameApplication::GetInstance();
    GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
    // The game type names the rules module ("classic" plays "game_rules.classic"). The old rules go
    // first: their end empties every recorded property set.
    m_rules.reset();
    m_rules = std::make_unique<CGameRules>(this, setup, setup ? setup->gameType.c_str() : "");
}

bool CGameRace::SetupOnceRules() {
    MakeRules();
    ReadRaceOptions();
    LogRaceSessionInfo();
    return true;
}

bool CGameRace::SetupOnceEngineAudio() {
    // The game audio's update holds back while the project loads. Then the engine sounds' archive that
    // PreLoadZadCarEngineAudio pushed goes.
    if (qvGameAudioSetup* setup = qv_GameAudioSetup_Get()) {
        setup->LoadEventProject();
    } else if (qvFMODProxy_EventSystem* events = qvFMODProxy_EventSystem::Get()) {
        events->LoadProject();
    }
    PopPreloads(1);
    return true;
}

bool CGameRace::SetupOnceLoadTrack() {
    // The level's archives are read in whole while the level loads; the players' step releases the
    // first two. A refused level name has no archive of its own.
    const std::string level = m_track ? m_track->GetLevelName() : std::string();
    PushPreload("textures_final");
    PushPreload("models");
    PushPreload(level.empty() ? std::string() : "lev_" + level);
    PushPreload("accessories");
    PushPreload("pickups");
    // Before the level: the weapons, read afresh at every set-up, and the powerup types, from every content
    // source's powerups folder.
    if (m_weapons) m_weapons->LoadAll();
    if (m_powerups) m_powerups->LoadPowerups();
    MakePedManager();
    if (m_track) {
        // The rules leave accessories and layers out of the level.
        LevelSetupRequest request;
        request.exclusionLists = m_options.excludedAccessories;
        request.excludedLayers = m_options.excludedLayers;
        const bool loaded = m_track->Load(request, IsMinimal());
        if (m_picker) {
            m_picker->CreatePlaceholder();
            m_picker->SetLevelLump(m_track->GetLevelLump());
        }
        // The menus' map image, kept by the image list (the unload passes spare it) while the race holds it.
        m_mapImage = CZorvGFXInterface::AcquireMapImage();
        if (m_mapImage) m_mapImage->usedThisFrame.store(true, std::memory_order_release);
        SetupDecals();
        // left out(game/view): the track's root hung under the graphics object's scene root while the level's
        // set-up script runs: this step is a job, and the frame walks the scene's tree meanwhile, so the
        // track joins the scene in the main thread's step (SetupETMainThread) and the script sees it alone.
        if (loaded) RunLevelSetupScript();
        if (!IsMinimal()) m_track->LoadRoutes();
        m_track->LoadZones();
        LoadIntroCamScript();
    }
    PopPreloads(3);
    // The vehicles' damage works within the detail the configuration allows.
    IGameApplication* application = IGameApplication::GetInstance();
    if (CConfig* config = application ? application->GetConfig() : nullptr) config->GetCarDamageDetail(m_damageDetail);
    return true;
}

void CGameRace::RunLevelSetupScript() {
    const std::string script = m_track ? m_track->GetSetupScriptPath() : std::string();
    if (script.empty()) return;
    // The script loads models and materials (the sky), which make GPU objects under the graphics lock. The
    // graphics lock comes first, as everywhere a script runs, so that this thread never holds the script
    // state's lock while it waits for the graphics lock that a frame holding it may want the state under.
    const qvGraphicsLockScope graphics;
    qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
    if (auto* lua = host ? static_cast<QV::CLua*>(host->GetScriptState()) : nullptr) lua->dofile(script);
}

bool CGameRace::SetupOncePlayers() {
    // Scripts of an earlier race may have tuned it through the game view.
    Vehicles_SetAmbientShadowStrength(kVehicleAmbientShadowStrengthDefault);
    if (m_vfxAnchors) m_vfxAnchors->LoadDefaults();
    // The players, then their vehicles.
    if (m_playerManager) {
        m_playerManager->CreatePlayers();
        m_playerManager->LoadVehicles();
    }
    // left out(game/vehicles): the application's store of network vehicle input reset; nothing says what
    // the store holds beyond its reset, and each vehicle keeps its own input stream.
    PopPreloads(2);
    return true;
}

bool CGameRace::SetupOnceVT() {
    if (!IsSetupBegun()) qv_Log("CGameRace::SetupOnceVT called too early");
    if (m_gameView) m_gameView->SetupVirtualTexturing(m_track ? m_track->GetLevelName().c_str() : "");
    return true;
}

bool CGameRace::SetupOnceClassFactories() {
    RegisterClassFactories();
    return true;
}

bool CGameRace::SetupOnceImps() {
    // During a race the script interface objects say they are not supported, the game view's first.
    if (m_gameView) m_gameView->DetachScriptInterfaces();
    m_trackImp->SetSupported(false);
    m_setupImp->SetSupported(false);
    m_diagnosticsImp->SetSupported(false);
    return true;
}

bool CGameRace::SetupOnceScriptServices() {
    // The animated accessories run in one slot in a network session, where every machine must process
    // them in the same order, else in three.
    qv_AnimatedAccessories_SetBucketCount(m_networkSession ? kQvNetworkAccessorySlots : kQvAccessorySlots);
    // The game view first.
    if (m_gameView) {
        qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
        if (auto* lua = host ? static_cast<QV::CLua*>(host->GetScriptState()) : nullptr)
            m_gameView->PublishScriptGlobal(*lua, kQvGameViewGlobal);
    }
    Race_PublishScriptObject("track", m_trackImp.get());
    Race_PublishScriptObject("setup", m_setupImp.get());
    Race_PublishScriptObject("diagnostics", m_diagnosticsImp.get());
    return true;
}

bool CGameRace::SetupOnceAccessoryManager() {
    // Before the level's accessory types load their behaviour scripts.
    if (m_customBehaviour) m_customBehaviour->RegisterScriptFunctions();
    return true;
}

bool CGameRace::SetupOnceCrashSoundsManager() {
    // The game audio's catalogue reads it; without one (or without the file) vehicles have only their own.
    ReleaseDefaultCrashSounds();
    m_defaultCrashSounds = CrashSoundsDefinition_Load(kCrashSoundsDefaultFolder, kCrashSoundsDefaultFile);
    return true;
}

bool CGameRace::SetupOnceScrapeManager() {
    if (m_scrapeSounds) m_scrapeSounds->Setup();
    return true;
}

bool CGameRace::SetupOnceLoadHUD() {
    // With a local player car: the HUD controller, with one announcer per local human, HUD indices from 1.
    if (Game_GetLocalPlayerCarCount() > 0 && !m_hud) {
        m_hud = InGameHud_Create(m_playerManager.get());
        if (m_hud && m_playerManager) m_hud->CreateAnnouncers(m_playerManager->GetAllPlayers());
    }
    // The lesson scripts' tables come with the main HUD.
    if (m_tutorial) m_tutorial->PublishTutorialEnums();
    return true;
}

bool CGameRace::SetupOnceMaterialManager() {
    // left out(game/view): the material pick handed to the "MaterialManager" (SetupMaterialPick), timed: the
    // race frame makes the manager with the first graphics view and the pick action, and the manager keeps
    // no pick material to hand over.
    return true;
}

bool CGameRace::SetupOnceUnderWater() {
    // left out(game/audio): the game audio's effect "underwater" kept, and one flag of its data raised when
    // found: the game audio makes its own two underwater units (SetUnderwater) and keeps no table of named
    // effects to look it up in, and nothing names the flag.
    return true;
}

bool CGameRace::SetupOnceSplashEffect() {
    // The splashes of objects in water hang under the track's root.
    WaterSplash_CreatePool(m_track ? m_track->GetTrackRoot() : nullptr);
    return true;
}

bool CGameRace::SetupOnceTutorialManager() {
    if (!m_tutorial) return true;
    CGamePlayer* first = GetFirstPlayer();
    m_tutorial->SetMainVehicle(first ? first->GetVehicle() : nullptr, first ? first->GetPlayerId() : -1);
    return true;
}

bool CGameRace::SetupOnceFinal() {
    // left out(graphics/render): under the graphics system's use count, one flag of its renderer cleared:
    // the renderer's description names no such flag, so there is none to clear.
    return true;
}

bool CGameRace::SetupETCollectiblesManager() {
    RaceSessionLog("Entering SetupEverytime", false);
    if (m_collectibles) m_collectibles->ResetCounters();
    return true;
}

bool CGameRace::SetupETCollectibleLumps() {
    if (m_collectibles) m_collectibles->ReleaseSuppressed();
    return true;
}

bool CGameRace::SetupETGameBalancing() {
    RaceSessionLog("SetupEverytime: CacheGameBalancingValues", false);
    CacheGameBalancingValues();
    return true;
}

bool CGameRace::SetupETTrackSetup() {
    // left out(game/view): the first render view's two lowest flag bits raised: bit 0 (cleared first) is
    // every view's from its making, and the renderer gives bit 1 no meaning.
    // The track places the level's accessories again for the run.
    if (m_track) m_track->PlaceAccessories();
    // The player manager's per-run set-up: every player's race set-up.
    if (m_playerManager) m_playerManager->SetupPlayersForRace();
    // The level joins the scene in the main thread's step: the scene root is in "DefaultWorld", whose tree
    // the frame walks while this job runs.
    // left out(game/cameras): every camera grip reset: the cameras' descriptions give a grip no reset (its
    // intro cameras are reset with the run's intro, ResetIntroCameras).
    return true;
}

void CGameRace::MakePedManager() {
    // The race's decals take the peds' blood (none without the view's effects).
    IPedBloodManager* blood = m_effects ? m_effects->GetPedBlood() : nullptr;
    m_pedManager = std::make_unique<CPedManager>(blood, m_track ? m_track->GetLevelPath() : std::string());
    SetupPedManager();
    // A reload of the level's accessories (a debug action) takes away the obstacles the peds' places name.
    if (m_track) {
        m_track->SetAccessoryReloadListener([this] {
            if (m_pedManager) m_pedManager->ResetPedNavigation();
        });
    }
    // The ped modules run in the game's script state, as the level's own scripts do.
    {
        qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
        if (auto* lua = host ? static_cast<QV::CLua*>(host->GetScriptState()) : nullptr) {
            m_pedManager->LoadSpawnFiles(m_track ? m_track->GetLevelPath() : std::string(), *lua, m_networkSession,
                                         m_track ? m_track->GetPedFiles() : std::vector<std::string>());
            // The rules' scripts reach the peds' conditions, the flagman and the panic point through it.
            CPedManager::SetGlobal(*lua, "PedManager", m_pedManager.get());
        }
    }
    // Its model's upload takes the graphics lock, which must not come after the script state's lock.
    if (m_pedManager->ArePedsEnabled() || m_networkSession) m_pedManager->BuildHighlighter();
}

void CGameRace::SetupPedManager() {
    if (!m_pedManager) return;
    bool enabled = false;
    if (m_networkSession) {
        const CZorvProperty* peds = qv_NetGame_FindProperty("peds");
        enabled = peds && peds->getBool();
    } else {
        IGameApplication* application = IGameApplication::GetInstance();
        const GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
        enabled = setup && setup->raceOptions.peds;
    }
    m_pedManager->SetPedsEnabled(enabled);
    // The track reaches the manager through the race start's density pass (SetupETPedManager).
}

void CGameRace::DropPedDiagnostics() {
    if (!m_pedDiagnostics) return;
    Race_ClearScriptGlobal(CGamePimp::kGlobal);
    m_pedDiagnostics.reset();
}

bool CGameRace::SetupETPedManager() {
    RaceSessionLog("SetupEverytime: PedManager", false);
    if (!m_pedManager) return true;
    DropPedDiagnostics();
    PushPreload("peds");
    // The players' vehicles get their driver figures once in the race's life: the figures stay with the
    // vehicles across restarts.
    if (!m_driverFiguresMade && m_playerManager) {
        m_driverFiguresMade = true;
        m_playerManager->RunDriverSetups();
    }
    // left out(game/levels): the track's ped file name and its spawn data: the level's text names ped files
    // only (the ped manager's set-up says why it needs no script name), and nothing describes a track's
    // ped spawn data.
    m_pedManager->Setup(std::string(), m_track ? m_track->GetTrackRoot() : nullptr);
    // The crowd is made at every race start (pedestrians live only on a navigation map): by density over
    // the level, then the placed specs and the flagman at the grid.
    m_pedVehicleFinder.SetPlayerManager(m_playerManager.get());
    CLevelNavMap* navigation = m_track ? m_track->GetNavMap() : nullptr;
    m_pedManager->SetNavigationDebug(navigation && navigation->IsDisplaySwitchOn());
    if (qvNavMap* map = navigation ? navigation->GetMap() : nullptr; map && m_pedManager->ArePedsEnabled()) {
        PedDensityLevel level;
        if (QV::Lump* grid = m_track->GetStartingGridLump()) {
            level.hasGrid = true;
            level.grid = grid->localMatrix;
        }
        level.flagmanOffset = m_track->GetFlagmanOffset();
        level.flagmanOnLand = m_track->GetFlagmanModel(0);
        level.flagmanInWater = m_track->GetFlagmanModel(1);
        // left out(game/peds): the pass inside a content context named after the level with "_Peds": the
        // peds' own loads take the "peds" texture budget (their material and accessory contexts), and
        // making a ped loads nothing through a named content context.
        m_pedManager->SpawnByDensity(map, &m_pedVehicleFinder, level);
    }
    // The ped tool's object, for a manager with the tool switched on, over the level's navigation map.
    if (m_pedManager->IsImpEnabled()) {
        m_pedDiagnostics = std::make_unique<CGamePimp>(navigation, m_pedManager.get(), &m_pedVehicleFinder);
        Race_PublishScriptObject(CGamePimp::kGlobal, m_pedDiagnostics.get());
    }
    PopPreloads(1);
    return true;
}

bool CGameRace::SetupETCrushTest() {
    RaceSessionLog("SetupEverytime: Crush Test", false);
    CrushTest_Reset(m_crushTest.get());
    return true;
}

bool CGameRace::SetupETAudio() {
    RaceSessionLog("SetupEverytime: Audio", false);
    // The run's replay records the sounds that ask to be replayed.
    if (IRaceAudio* audio = Race_GetAudio()) {
        audio->StartReplayAudio();
    } else {
        qv_AudioReplay_Open();
    }
    m_runRecordTypesHeld = true;
    // The level's surfaces load the effects they name and find their driving, scrape and skid sounds
    // among the loaded ones.
    SurfaceEffects_ResolveAll();
    // The game audio's race set-up runs in SetupETMainThread: its state is the main thread's.
    // left out(game/audio): the game audio's replay flag raised: nothing describes what reads it, and the
    // replay's sounds are recorded through the record type opened above.
    return true;
}

bool CGameRace::SetupETDynamicsManager() {
    RaceSessionLog("SetupEverytime: Dynamics manager", false);
    if (m_dynamicsManager) m_dynamicsManager->Reset();
    return true;
}

bool CGameRace::SetupETDynamicVisualOptions() {
    RaceSessionLog("SetupEverytime: SetupDynamicVisualOptions", false);
    ApplyGraphicsOptions();
    return true;
}

bool CGameRace::SetupETDebrisManager() {
    RaceSessionLog("SetupEverytime: Debris manager", false);
    m_debrisManager = std::make_unique<CDebrisManager>();
    if (m_playerManager) m_playerManager->SetDebrisManager(m_debrisManager.get());
    return true;
}

bool CGameRace::SetupETPowerupManager() {
    RaceSessionLog("SetupEverytime: Powerup manager", false);
    if (m_powerups) m_powerups->ClearAllInstances();
    return true;
}

bool CGameRace::SetupETMisc() {
    RaceSessionLog("SetupEverytime: Misc 1", false);
    // No splash of the last run plays on into this one.
    if (!IsMinimal()) WaterSplash_ReleaseAll();
    return true;
}

bool CGameRace::SetupETMiscInit() {
    // The damage code asks the race whether it runs in a network session (IsInNetworkSession).
    // left out(game/vehicles): the damage layer's first per-run initialisation and its material table: the
    // vehicles' descriptions name both and give them no content (the recording set-up below is the second).
    DamageRecording_SetUp();
    CComplicatedWheels::RegisterReplayType();
    m_runRecordTypesHeld = true;
    return true;
}

void CGameRace::ReleaseRunRecordTypes() {
    if (!m_runRecordTypesHeld) return;
    qv_AudioReplay_Close();
    VehicleDamage_ReleaseReplayTypes();
    CComplicatedWheels::UnregisterReplayType();
    m_runRecordTypesHeld = false;
}

namespace {

// The mechanics tick's hooks reach whichever race is current; between races they do nothing.
void RaceHookPreStep() {
    if (CGameRace* race = CGameRace::GetCurrent()) race->OnDynamicsPreStep();
}
void RaceHookPostStep() {
    if (CGameRace* race = CGameRace::GetCurrent()) race->OnDynamicsPostStep();
}
void RaceHookFrameEnd() {
    if (CGameRace* race = CGameRace::GetCurrent()) race->OnDynamicsFrameEnd();
}
// The tick passes the time it rewound to first.
void RaceHookRewind(std::int32_t rewoundMs, std::int32_t, std::int32_t) {
    if (CGameRace* race = CGameRace::GetCurrent()) race->OnRewind(rewoundMs);
}
void RaceHookVehicleDamage(std::int32_t first, std::int32_t second, std::int32_t third) {
    if (CGameRace* race = CGameRace::GetCurrent()) race->OnVehicleDamageEvent(first, second, third);
}

}  // namespace

bool CGameRace::SetupETCollisionCallbacks() {
    RaceSessionLog("SetupEverytime: Collision Callbacks", false);
    if (IsMinimal()) return true;
    // The step hooks' fourth and fifth words: the checkpoint progress of the step and of a moved body.
    InstallCheckpointProgressHooks();
    qvPhysicsTickHooks hooks{};
    qv_Physics_GetTickHooks(&hooks);
    hooks.afterHandlers = &RaceHookPreStep;
    hooks.beforeWorldSteps = &RaceHookPostStep;
    hooks.afterContacts = &RaceHookFrameEnd;
    hooks.afterRewind = &RaceHookRewind;
    hooks.rewoundStep = &RaceHookVehicleDamage;
    qv_Physics_SetTickHooks(&hooks);
    return true;
}

bool CGameRace::SetupETFinal() {
    // The race's frame reads these actions every frame; an action the table lacks is added to it.
    CInput* input = qv_Cameras_GetServices().input;
    const auto index = [input](const char* name) { return input ? input->GetActionIndex(name) : kQvNoAction; };
    m_inputActions = {index("PAUSE"), index("CHEAT"), index("TOGGLE_RENDERER"), index("TOGGLE_SUN_SHADOWS")};
    RaceSessionLog("SetupEverytime: Register track lights", false);
    // The environment's light rig, which the track view hung under the track's root, lights the level: its
    // lights join the default world's (the accessories' lights joined it as they were placed).
    if (QV::Lump* lights = m_trackView ? m_trackView->GetLightsLump() : nullptr)
        qv_World_GetDefault()->AddLightsInHierarchy(lights);
    RaceSessionLog("SetupEverytime: Register track capture filters", false);
    // The default world's filter matches the track's static objects below the track's root.
    if (QV::Renderer* renderer = qv_GetRenderer(); renderer && m_track && m_track->GetTrackRoot())
        renderer->SetCaptureRoot(qv_World_GetDefault(), m_track->GetTrackRoot());
    RaceSessionLog("SetupEverytime: Reset cheat manager (if available)", false);
    // The cheat manager, the credit graph and the intro moves are the frame's: SetupETMainThread makes and
    // resets them.
    RaceSessionLog("Exiting SetupEverytime", false);
    // The level's reverbs and ambience listen at the first player's vehicle; a re-simulated set-up keeps
    // the ones it has.
    // Both are the game audio's.
    if (!IsMinimal() && qv_Physics_GetResimulationMode() == 0) {
        ReleaseLevelAudio();
        CGamePlayer* first = GetFirstPlayer();
        CVehicle* vehicle = first ? first->GetVehicle() : nullptr;
        IRaceAudio* audio = Race_GetAudio();
        if (vehicle && audio)
            audio->CreateLevelAudio(vehicle->GetVehicleLump() ? vehicle->GetVehicleLump() : vehicle->GetRootLump());
    }
    return true;
}

bool CGameRace::SetupETMainThread() {
    RaceSessionLog("Entering SetupETMainThread", false);
    // The race sounds start afresh and the race playlist is made ready (the game audio's update reads
    // their state on this thread).
    if (IRaceAudio* audio = Race_GetAudio()) audio->BeginRaceSetup();
    // Each run draws its own credit graph; the cheat manager (made once) starts each run without an automatic
    // win. Both are read by the main thread's frame, so they are set here rather than in a set-up job.
    if (CGameStats* stats = GameStats_Get()) stats->ResetGraph();
    if (!m_cheats) m_cheats = Race_MakeCheats();
    if (m_cheats) m_cheats->ResetAutoWin();
    ResetIntroCameras();
    // The track joins the scene the views draw: its root, not the level lump alone. The level, its lights
    // (which the shadow quality walks), the environment, the accessories and the placed vehicles all hang
    // under the track's root; moving the level lump out from under it would leave the rest undrawn (and
    // outside the capture root the race gives the renderer).
    IGameApplication* application = IGameApplication::GetInstance();
    CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    const bool inScene =
        graphics && graphics->GetSceneRootLump() && m_track && m_track->GetLevelLump() && m_track->GetTrackRoot();
    if (inScene) graphics->GetSceneRootLump()->AttachChild(m_track->GetTrackRoot());
    // A recovery's done mark belongs to the run it recovered.
    m_resyncDone = false;
    // Each grip starts its camera for the run: the first run feeds its first event (unless an automated task
    // runs), a restart re-enters the camera the player had.
    for (const std::unique_ptr<CGameCameraGrip>& grip : m_grips)
        if (grip) grip->Start();
    // The run's vehicles on the start grid.
    if (!IsMinimal()) PlaceVehiclesOnGrid();
    // left out(network): the network game object told that a run is starting: the network game's
    // description names the notice and gives it no work.
    if (inScene) {
        // The level's lights only now hang under the scene root: the shadow quality gives them (the sun's
        // cascades above all) what it sets. The sun's big map is taken of everything where the race starts.
        graphics->ApplyShadowQuality();
        graphics->CaptureBigShadowMap();
    }
    // The vehicles' reflection cube maps join the live cube maps the frame's render tasks walk: here, on the
    // main thread, rather than in the players' set-up job.
    for (int v = 0; v < GetVehicleCount(); ++v)
        if (CVehicle* vehicle = GetVehicle(v)) vehicle->UpdateReflectionMap();
    // The rules read the race timer the menus chose from their own parameters; a run whose rules went
    // with the last run's clean-up makes them again.
    // A network recovery keeps the rules it had: neither runs while one is in progress.
    if (!IsMinimal() && !IsDesyncRecoveryInProgress()) {
        HandRaceTimerToRules();
        if (!m_rules) MakeRules();
    }
    // left out(game/frontend): the per-run values of the game set-up (CGameSetupInfo::ResetRunValues): nothing
    // names the counter it zeroes or the two values it puts back, so there is nothing to reset.
    // Every generator of the race draws from the rules' one state.
    if (m_rules) m_rules->InstallRandomState();
    SetupRaceViews();
    // Nor does the rules' set-up: the recovered rules keep their state.
    if (m_rules && !IsDesyncRecoveryInProgress()) m_rules->SetUp();
    // A set-up whose session was not attached (no network game installed) still checks its data.
    if (m_networkSession) {
        MakeDataCheck();
        MakeChecksumRecords();
    }
    if (m_rules) {
        CZorvProperty teleport;
        m_rules->GetTeleportPeds(&teleport);
        m_teleportPeds = teleport.getBool();
    }
    if (m_hud) m_hud->CreateElements();
    // The menus' request for the effects test bed is taken by one run.
    if (GameSetup_ReadBool(EnableVfxTestbedKey())) {
        SetupVfx();
        GameSetup_WriteBool(EnableVfxTestbedKey(), false);
    }
    // A recovery keeps the HUD the run has loaded: the menus read it in again only for a new run.
    if (!IsMinimal() && !IsDesyncRecoveryInProgress()) PreloadHud();
    // The run is on, but not started until the rules start it; its win screen waits as the parameters say.
    // A desynchronisation recovery keeps the mark, as it keeps the rules: the recovered rules have started
    // the race already and never start it again, and a race not started holds every car's controls (the
    // computer drivers, stuck, were put back on the route again and again, a node behind each time).
    if (!IsMinimal() && !IsDesyncRecoveryInProgress()) SetRaceStarted(false);
    m_networkNotice = 0;
    // After the win screen comes up the race runs on this long (the other cars may still finish) before
    // it stops.
    SetWinWait(kQvWinWaitMs);
    if (m_parameters) SetWinScreenWait(static_cast<std::int32_t>(m_parameters->WaitingForWinScreenDuration));
    // The menus no longer follow controller changes and the scores of the last run are no longer shown.
    // left out(game/frontend, effects, ui): before them, the tutorial's race-ready step, the report of the
    // effects not freed, the game-running flag and the menus' hold flag: the tutorial's and the menus'
    // descriptions name the step and the flag and give them no work, nothing reads a game-running flag,
    // and the effects keep no record of what was not freed.
    GameSetup_WriteBool(IgnoreControllerChangesKey(), true);
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SetInGame(true);
    GameSetup_WriteBool(ScoringDoneKey(), false);
    // Outside a network game the start of a run names the materials still to be converted.
    if (!IsNetworked()) WarnOfOldStyleMaterials();
    // Where the load's time went, module by module.
    if (m_loadTiming) m_loadTiming->WriteReport();
    TakeLoadingTime();
    RaceSessionLog("Exiting SetupETMainThread", false);
    return true;
}

void CGameRace::WarnOfOldStyleMaterials() {
    std::set<std::string> names;
    qv_MaterialLibrary_FindFirst(
        [](QV::Material* material, void* user) -> void* {
            // An old-style pass entry draws an image; a layer that only carries a texture-coordinate transform
            // (a scrolled tyre's) is the new format's own and no reason to convert the material.
            for (const QV::MaterialLayer& layer : material->GetLayers()) {
                if (layer.image || !layer.transform) {
                    static_cast<std::set<std::string>*>(user)->insert(material->GetName());
                    break;
                }
            }
            return nullptr;
        },
        &names);
    for (const std::string& name : names) qv_Log("Warning: Old Style Material: %s", name.c_str());
}

void CGameRace::TakeLoadingTime() {
    if (m_loadingTimeTaken) return;
    m_loadingTimeTaken = true;
    // A time a person reads: the wall clock's, which the virtual clock of a reproducible run does not
    // replace (on it the real clock counts the frames the loading took, each one step long).
    const std::uint64_t now = qv_Time_AreClocksRunning() ? qv_Timer_GetWallMicroseconds() : 0;
    m_loadingTime = now > m_sessionStartWallUs && m_sessionStartWallUs != 0
                        ? static_cast<float>(static_cast<double>(now - m_sessionStartWallUs) * 1e-6)
                        : 0.0f;
    char line[64];
    std::snprintf(line, sizeof line, "Loading time: %f", static_cast<double>(m_loadingTime));
    RaceSessionLog(line, false);
}

bool CGameRace::SetupOnceMainThread() {
    if (Game_GetLocalPlayerCarCount() == 1) {
        if (CGameUI* ui = GameUI_Get()) ui->Require(kQvSingleCarHud);
    }
    // left out(game/vehicles): before the balancing, each player's vehicle's main-thread set-up, timed per
    // vehicle: the vehicles' descriptions name the set-up and give it no work (a vehicle is set up whole
    // on the set-up jobs).
    // The balancing takes the career level of the local profile for this race, and the rules' tier.
    if (CGameBalancingManager* balancing = CGameBalancingManager::Get()) balancing->UpdateCareerLevel();
    if (m_rules) m_rules->ApplyBalancingTier();
    // The tutorial's race start is the rules' report that the race started (it reads its lessons then).
    // A network race is posted to the hidden leaderboard as a game that starts.
    PostHiddenLeaderboard(true);
    // The soundtrack moves on to the race playlist now only when the first grip has no intro move: a move's
    // end switches it (the intro plays over the music that was on).
    const CGameCameraGrip* firstGrip = GetCameraGrip(0);
    if (!firstGrip || firstGrip->GetIntroCount() == 0) {
        if (IRaceAudio* audio = Race_GetAudio()) audio->SelectRaceMusic();
    }
    return true;
}

void CGameRace::PreloadHud() {
    // The tutorial starts again only when the race starts and its lessons say so.
    if (m_tutorial) m_tutorial->Deactivate();
    CGameUI* ui = GameUI_Get();
    if (!ui) return;
    auto* services = QV::PlatformDependentServices::ServicesProvider::GetInstance();
    for (const char* part : kQvHudPreloads) {
        ui->CallScriptFunction(kQvRaceCallBacksModule, part);
        if (services) services->UpdateServices(m_networkSession ? kQvEveryService : kQvEveryServiceButType5);
    }
}

void CGameRace::HandRaceTimerToRules() {
    IGameApplication* application = IGameApplication::GetInstance();
    GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
    const CZorvProperty* timer = GameSetup_GetProperty(SettingKeys::race_timer());
    if (!setup || !timer) return;
    if (CZorvProperty* entry = setup->FindRulesParameter(kQvRaceTimerName, true)) *entry = *timer;
}

bool CGameRace::AsyncDTOR1() {
    // What the race's memory went to, while its resources are still held.
    RaceSessionLogMemoryUse();
    RaceSessionLog("Destruct Race", true);
    // The game audio's listeners let go of the race's cameras on the main thread before this list started.
    // A race that goes without its free list (an emergency exit) still counts the play it had.
    RecordTimePlayed();
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SetInGame(false);
    // left out(network, dynamics): in a network game the data distribution's reset, the two remembered
    // dynamics-event stores' reset and two unnamed globals of the network layer (nothing says what they or
    // the stores are). The race's network reference, the contact limit and the data check go when the race
    // closes its session.
    // Nothing refers to the rules' random state any more: the breakables, the dynamic objects and the
    // application draw from their defaults again.
    qv_DynBreak_SetRandomSource(nullptr);
    qv_DynRandom_UseDefault();
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SetRandomStateRef(nullptr);
    // Both render views stopped drawing when the tear-down began (EnterTearDown), on the main thread that
    // owns them.
    UnlinkPlayerVehicles();
    // The grips and their mounts let go of the vehicles, which the players delete later.
    for (const std::unique_ptr<CGameCameraGrip>& grip : m_grips) {
        if (!grip) continue;
        grip->SetTarget(nullptr);
        grip->RetargetCurrentMount();
    }
    GameUI_ClearLuaGlobal(kQvMenuRaceGlobal);
    Race_ClearScriptGlobal(kQvGameViewGlobal);
    // left out(game/peds, dynamics, game/audio): the pending pedestrians, the dynamics configuration slots
    // and remembered events, the turbo sound: the ped manager keeps no list of peds waiting for removal
    // (it removes them whole, RemoveAllPeds), the dynamics keep no configuration slots or remembered
    // events, and nothing describes a turbo sound. The command object stays until the race goes: the menus lost its name above.
    return true;
}

bool CGameRace::AsyncCleanupET() { return CleanupEverytime(kQvFreeCleanupWindow); }

bool CGameRace::AsyncCleanupRestart() { return CleanupEverytime(0); }

bool CGameRace::CleanupEverytime(std::int32_t /*recoveryWindow*/) {
    // The next run starts with its timer running.
    m_timerRunning = true;
    RaceSessionLog("CleanupEverytime", false);
    // A wreck registered in the run's last step is not handed to the next run's cars.
    CVehicle::ClearWreckRegister();
    // The next session's set-up times its every-time modules afresh.
    if (m_loadTiming) m_loadTiming->ResetEveryTimeModules();
    // No pad keeps shaking through the loading screens (this step runs as a job: the main thread's next
    // rumble update stops the motors).
    qv_Input_RequestStopAllRumble();
    // A replay that records or plays stops where it is until the next run records again (in a network
    // session the recording is the session's, and goes on). The run's recording goes with the run: its
    // items point at the run's objects, which go below, and a later run that fills the ring would measure
    // the oldest of them through those objects as it drops them (a car's wheels' record asks its wheels).
    if (!Race_IsReplayInNetworkMode() && qv_AR_GetState() >= 2) {
        qv_AR_SetStateSuspended();
        if (!qv_AR_IsPlayingBack()) qv_AR_ClearRing();
    }
    // The run's reverbs and ambient sounds stop before the level's volumes go, and the replay's sounds
    // with the run's record type (which lets go of the buffers it kept for them).
    ReleaseLevelAudio();
    qv_AudioReplay_Close();
    // The scrape sounds let their owners go, and their effects stop while the lumps are still there.
    if (m_scrapeSounds) m_scrapeSounds->Clear();
    if (m_crushTest) CrushTest_Shutdown(m_crushTest.get());
    // The run's peds go (the population limit stays), and the ped tool's object with them.
    if (m_pedManager) {
        m_pedManager->RemoveAllPeds();
        DropPedDiagnostics();
    }
    // The run's damage records and jobs end with it; SetupETMiscInit makes them again.
    VehicleDamage_ReleaseReplayTypes();
    // Impacts filed for a step that never came do not reach the next run's vehicles.
    ImpactDamage_ClearPending();
    CComplicatedWheels::UnregisterReplayType();
    m_runRecordTypesHeld = false;
    // The track resets itself for the next run, and the accessories' sounds go with the run; the marker
    // lumps the race kept went with the accessories.
    RemoveCheckpointProgressHooks();
    if (m_debrisManager) m_debrisManager->Clear();
    if (m_track) m_track->ClearRaceObjects();
    // The next run's volumes bind afresh; the messages' subscribers stay.
    if (m_messages) m_messages->ClearVolumes();
    if (m_powerups) m_powerups->ClearAllInstances();
    m_copSpawns.clear();
    m_trailerSpawns.clear();
    // The vehicles stop watching a manager that goes.
    if (m_playerManager) m_playerManager->SetDebrisManager(nullptr);
    m_debrisManager.reset();
    AccessoryAudio_Reset();
    // The run's haze goes with it; a volume that still holds a slot finds it stale and starts afresh.
    {
        qvServiceUseGuard<ScreenFX> screen(ScreenFX::Instance());
        if (screen) screen->Clear();
    }
    // The configuration events filed during the run hold pointers to the run's checkpoints, condition
    // managers, player states and target cache: each is released once and none applied, so no roll-back
    // can reach objects that go with the run. A network recovery rolls back into this run and keeps them.
    // The replaced instances that a roll-back took out of the level are the run's lumps too.
    if (!IsDesyncRecoveryInProgress()) {
        qv_DynHistory_Clear();
        qv_DynHistory_FlushPendingInstances();
    }
    // The rules go with the run; the next run's set-up makes them again. Nothing may draw from their
    // random state once they are gone.
    if (m_rules && !IsDesyncRecoveryInProgress()) {
        m_rules->ReleaseRandomState();
        m_rules.reset();
    }
    return true;
}

void CGameRace::ReleaseLevelAudio() {
    if (IRaceAudio* audio = Race_GetAudio()) audio->ReleaseLevelAudio();
}

QV::qvAudioReverbManager* CGameRace::GetReverbZones() const {
    IRaceAudio* audio = Race_GetAudio();
    return audio ? audio->GetReverbManager() : nullptr;
}

QV::qvAmbientAudioManager* CGameRace::GetAmbientAudio() const {
    IRaceAudio* audio = Race_GetAudio();
    return audio ? audio->GetAmbientManager() : nullptr;
}

bool CGameRace::CleanupOnce() {
    // Nothing filed into the dynamics history may outlive the race's objects it points to, nor may the
    // instances a roll-back took out of the level (a recovery's clean-up kept them): their pieces name
    // their accessory types' instances, which go with the level below.
    qv_DynHistory_Clear();
    qv_DynHistory_FlushPendingInstances();
    for (std::string_view name : kRaceClassNames) QV::ClassFactory::Unregister(name);
    if (m_gameView) m_gameView->DetachScriptInterfaces();
    Race_ClearScriptGlobals();
    GameUI_ClearLuaGlobal(kQvMenuViewGlobal);
    // The game view goes once, after its script globals, and before the record it reads is unloaded.
    m_gameView.reset();
    // The vehicles are the players': they must not go with the track's tree.
    UnlinkPlayerVehicles();
    // The drivers' figures are peds of the ped manager's types: they go first.
    if (m_playerManager) m_playerManager->ReleaseDriverFigures();
    // The ped manager goes before the level: its ped root hangs under the track's root lump. The ped tool's
    // object, which borrows it, goes first.
    DropPedDiagnostics();
    m_pedManager.reset();
    // The level's look goes before the level: its lights hang under the track's root.
    if (m_trackView) m_trackView->Unload();
    // The splashes go before the level: their lump hangs under the track's root.
    WaterSplash_DestroyPool();
    // The decals go before the level: their lump hangs under the track's root.
    if (m_effects) {
        m_effects->Reset();
        m_effects->SetLump(nullptr);
    }
    // The scrape sounds go while the lumps their effects run on are still there.
    m_scrapeSounds.reset();
    // The level goes, and its static volumes with it.
    if (m_track) m_track->Unload();
    qv_StaticVolumes_Clear();
    // The substances' effects records the track's scripts set go with the level.
    SurfaceEffects_DeleteAll();
    // What the race made for its run goes with it, in this order; the scripts lost their names for the
    // debug objects above, and the vehicles that asked for the crush test went with the players.
    ResetMaterialManager();
    m_setupImp.reset();
    m_trackImp.reset();
    m_diagnosticsImp.reset();
    ReleaseDamageEventTypes();
    // The cheats' script object goes with the race.
    m_cheats.reset();
    if (m_crushTest) CrushTest_Shutdown(m_crushTest.get());
    m_crushTest.reset();
    // The players' vehicles, then their drivers, then the players, with their manager.
    m_homeTarget = nullptr;
    m_pedVehicleFinder.SetPlayerManager(nullptr);
    m_hud.reset();
    m_playerManager.reset();
    // The players' vehicles held powerups of the manager's types and weapons of the weapon manager's.
    m_powerups.reset();
    m_weapons.reset();
    m_picker.reset();
    if (CGameTrack::GetCurrent() == m_track.get()) CGameTrack::SetCurrent(nullptr);
    m_trackView.reset();
    m_track.reset();
    m_dynamicsManager.reset();
    // The managed instances queue requests with the behaviour definitions and hold their target caches:
    // they go first. Then the behaviour definitions and their Lua host, then the collectibles' cache.
    if (AccessoryInstanceManager::GetCurrent() == m_managedInstances.get()) AccessoryInstanceManager::SetCurrent(nullptr);
    m_managedInstances.reset();
    m_customBehaviour.reset();
    m_collectibles.reset();
    // Only a race that took the menus' map image lets it go: the image list's other holders keep theirs.
    if (m_mapImage) CZorvGFXInterface::ReleaseImages(kQvMapImageName);
    m_mapImage = nullptr;
    // A minimal race never ran its players' step: the archives it kept go with the race.
    PopPreloads(m_preloads.size());
    // The menus let the race's HUD go.
    if (CGameUI* ui = GameUI_Get()) ui->CallScriptFunction(kQvRaceCallBacksModule, kQvHudUnload);
    // Last: the peds and the level's accessories that held hit records went above.
    ImpactDetails_ReleaseForRace();
    return true;
}
