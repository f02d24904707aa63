// CGamePlayer: the vehicle and its driver (loading, the race set-up and clean-up, placing, repairing).
#include "game/players/CGamePlayer.h"

#include "engine/dynamics/media/qv_DynWater.h"
#include "engine/dynamics/queries/qv_DynBodyQueries.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_StringCase.h"
#include "game/core/IAutomatedTasks.h"
#include "game/core/IGameApplication.h"
#include "game/core/drivers/IVehicleDriver.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/rules/IGameRules.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/levels/CGameTrack.h"
#include "game/players/PlayerDrivers.h"
#include "game/players/PlayerCredits.h"
#include "game/players/PlayerServices.h"
#include "game/players/PlayerVehicleNames.h"
#include "game/powerups/deploy/CPowerupDeployer.h"
#include "game/graphics/CGraphics.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/vehicle/object/VehicleCreateInfo.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr const char* kSetupFileName = "vehicle_setup.cfg";

bool SetupFileOpens(const std::string& path) {
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    if (!file) return false;
    qv_FClose(file);
    return true;
}

std::int32_t StartingCredits() {
    IGameApplication* application = IGameApplication::GetInstance();
    const GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
    return setup ? static_cast<std::int32_t>(setup->raceOptions.startingCredit) : 0;
}

}  // namespace

bool CGamePlayer::LoadVehicle(const char* root, CVehicle* towingVehicle) {
    // A name that reaches outside the vehicles folder makes no vehicle (its scripts would run later).
    if (!Players_AcceptVehicleName(m_setup.car)) return false;
    const std::string folder = std::string(root ? root : kPlayerVehiclesRoot) + m_setup.car;
    const std::string setupFile = folder + "\\" + kSetupFileName;
    if (!SetupFileOpens(setupFile)) {
        qv_Log("ERROR! Failed to load vehicle %s", setupFile.c_str());
        return false;
    }
    VehicleCreateInfo info;
    info.folder.folder = folder;
    info.owner = this;
    info.name = m_setup.car.c_str();
    info.paintJob = m_setup.paintJob.c_str();
    info.wheelSet = m_setup.wheel.c_str();
    // The race's pools (blood, oil) reach the vehicle through the race's vehicle face (IVehicleRace), not a
    // context of its own.
    auto vehicle = std::make_unique<CVehicle>(info);
    // A split half loads as the second of a pair with the car it belongs to.
    if (!vehicle->Load(towingVehicle, m_setup.paintJob.c_str())) return false;  // the vehicle logged it
    vehicle->ReadSetup();
    // A local human's car carries the power-up deploy tool, its marker in the game scene.
    if (m_setup.type == kVehiclePlayer_LocalHuman) {
        IGameApplication* application = IGameApplication::GetInstance();
        CGraphics* graphics = application ? application->GetGraphics() : nullptr;
        vehicle->SetDeployMarker(std::make_unique<CPowerupDeployer>(graphics ? graphics->GetSceneRootLump() : nullptr));
    }
    m_vehicle = std::move(vehicle);
    m_vehicleFolder = folder;
    {
        qvLockGuard hold(m_creditLock);
        m_pendingImpactFactor = 0.0f;
    }
    m_vehicle->SetLumpIndex(GetSlotIndex());
    MakeDriver();
    BindActions();
    // The AI's record of the player: its driver as a computer driver, its book-keeping zeroed.
    m_aiRecord.driver = GetAIDriver();
    m_aiRecord.state.reset();
    m_aiRecord.ClearHistory();
    m_aiRecord.pathRequest = kAIPathRequest_None;
    {
        qvLockGuard hold(m_creditLock);
        m_creditsEarned = 0;
    }
    m_reservedB = -1;
    m_lastPedKillTime = 0;
    m_comboCount = 1;
    m_comboStartTime = 0;
    return true;
}

void CGamePlayer::MakeDriver() {
    PlayerDriverFactory factory = Players_GetDriverFactory();
    // The application fills the slot with the drivers' factory; while it is empty nothing drives.
    if (!factory) return;
    PlayerDriverRequest request;
    request.kind = m_setup.type;
    request.padIndex = m_setup.localOrder;
    request.vehicle = m_vehicle.get();
    // An automated run that drives the local human's car asks for a computer driver.
    request.automated = AutomatedTasks_AIDrives();
    std::string level = GameSetup_GetLevel();
    qv_String_ToLower(level);
    request.town = level == "town";
    m_driver = factory(request);
}

void CGamePlayer::BindActions() {
    using Keys = WatchedActions;
    struct Row {
        int key;
        const char* action;
    };
    static constexpr Row kHuman[] = {
        {Keys::kMapToggle, "MAP_TOGGLE"},
        {Keys::kPause, "PAUSE"},
        {Keys::kDeployPowerupMode, "TOGGLE_DEPLOY_POWERUP_MODE"},
        {Keys::kMinimapMugcamToggle, "TOGGLE_MINIMAP_MUGCAM"},
        {Keys::kCameraTargetNext, "CHANGE_CAMERA_TARGET_NEXT_CAR"},
        {Keys::kCameraTargetPrevious, "CHANGE_CAMERA_TARGET_PREVIOUS_CAR"},
    };
    // A remote human binds the first four.
    std::size_t count = 0;
    if (m_setup.type == kVehiclePlayer_LocalHuman) count = std::size(kHuman);
    if (m_setup.type == kVehiclePlayer_RemoteHuman) count = 4;
    for (std::size_t i = 0; i < count; ++i) m_watched.Assign(kHuman[i].key, Players_ActionIndex(kHuman[i].action));
}

void CGamePlayer::ResetForRace() {
    if (m_vehicle) {
        std::string script = m_vehicleFolder + "\\setup";
        if (m_networkRace && SetupFileOpens(m_vehicleFolder + "\\mp_setup.lua")) script = m_vehicleFolder + "\\mp_setup";
        Players_RunScript(script);
        m_vehicle->SetupEverytime();
        // The vehicle's race set-up: its attachments hear "setup" (the exhaust finds its anchor).
        m_vehicle->RaceSetup();
    }
    static const std::uint32_t kCredits = RecordedProperties_Key("credits");
    static const std::uint32_t kWrecks = RecordedProperties_Key("wrecks");
    const IVehicleRace* race = Vehicles_GetRace();
    {
        qvLockGuard hold(m_creditLock);
        // A network resynchronisation brings the credits from the host.
        if (!race || !race->IsRecoveringDesync()) RecordedProperties_SetS32(GetProperties(), kCredits, StartingCredits());
        RecordedProperties_SetS32(GetProperties(), kWrecks, 0);
    }
    // A respawn costs a human what the race's balancing says, in whole credits.
    m_respawnCost = race ? PlayerCredits_Truncate(race->GetBalancingField("car_respawning", "credits")) : 0;
    m_repairMessageBlockTimer = -1.0f;
    m_distanceDriven = 0.0f;
    m_halfKilometreLatch = false;
    m_endGameMessage = 0;
}

void CGamePlayer::ClearRaceState() {
    if (m_vehicle) m_vehicle->CleanupEverytime();
    m_killedPeds.clear();
    m_delayedBonuses.clear();
    m_recentBonuses.Clear(true);
    m_pendingBonuses.Clear(true);
}

void CGamePlayer::RunDriverSetup() {
    if (!m_vehicle || m_setup.type == kVehiclePlayer_Police || m_setup.type == kVehiclePlayer_Passive) return;
    // left out(game/core): the game set-up's "drivers are not shown" mark, which hands the vehicle no text:
    // nothing describes what sets it, so the set-up keeps none and every driver is shown.
    m_vehicle->CreateDriverFigures(m_setup.driver.c_str());
}

void CGamePlayer::SwapVehicles(CGamePlayer& other) {
    if (&other == this) return;
    std::swap(m_vehicle, other.m_vehicle);
    if (m_vehicle) m_vehicle->SetOwner(this);
    if (other.m_vehicle) other.m_vehicle->SetOwner(&other);
    if (m_driver) m_driver->SetVehicle(m_vehicle.get());
    if (other.m_driver) other.m_driver->SetVehicle(other.m_vehicle.get());
}

std::unique_ptr<CVehicle> CGamePlayer::ReleaseVehicle() { return std::move(m_vehicle); }
std::unique_ptr<IVehicleDriver> CGamePlayer::ReleaseDriver() {
    m_aiRecord.driver = nullptr;
    return std::move(m_driver);
}

bool CGamePlayer::IsVehicleWrecked() const { return m_vehicle && m_vehicle->IsWrecked(); }

bool CGamePlayer::GetVehiclePosition(qvV3* out) const {
    if (!m_vehicle || !m_vehicle->GetBody() || !out) return false;
    qvM34 world{};
    m_vehicle->GetMatrix(&world);
    *out = {world.m[3][0], world.m[3][1], world.m[3][2]};
    return true;
}

void CGamePlayer::Respawn(const qvM34* placement, float height, bool respawn) {
    if (!m_vehicle) return;
    // The vehicle counts as being placed until the respawn has run (its rig's commands included).
    struct Placing {
        CVehicle* vehicle;
        explicit Placing(CVehicle* v) : vehicle(v) { vehicle->SetBeingPlaced(true); }
        ~Placing() { vehicle->SetBeingPlaced(false); }
        Placing(const Placing&) = delete;
        Placing& operator=(const Placing&) = delete;
    } placing(m_vehicle.get());
    // Without a placement, the first slot of the race track's start grid; without a grid the vehicle stays
    // where it is.
    qvM34 raised{};
    const CGameTrack* track = CGameTrack::GetCurrent();
    IGameRules* rules = dynamic_cast<IGameRules*>(ICurrentRace::Get());
    const bool grid = !placement && rules && track && track->GetStartingGridLump();
    if (placement || grid) {
        raised = placement ? *placement : rules->GetGridSlotMatrix(0);
        raised.m[3][1] += height;
        m_vehicle->GetRig().SetMatrix(raised);
        m_vehicle->NoteJumped();
    }
    if (qvDynSimpleObject* body = m_vehicle->GetBody()) {
        qv_Physics_ZeroVelocity(body);
        qv_Physics_ClearFrameState(body);
    }
    m_vehicle->RestartMotionHistory();
    // left out(game/vehicles): the vehicle's state flag that a placement clears: the placement names "one of
    // its state flags" and no text says which of the vehicle's flag bits that is.
    if (!respawn) return;
    m_vehicle->GetRig().SendCommand("respawn");
    // A respawn that costs nothing charges nothing (a free charge would still refuse a player with none).
    if (IsHuman() && !m_networkRace && m_respawnCost > 0) ChargeForRepair(m_respawnCost, 0);
}

bool CGamePlayer::IsPositionClear(const qvM34& placement, float height) {
    if (!m_vehicle) return true;
    float bounds[6];
    m_vehicle->GetBounds(bounds);
    const qvBox box{{bounds[0], bounds[1], bounds[2]}, {bounds[3], bounds[4], bounds[5]}};
    qvM34 raised = placement;
    raised.m[3][1] += height;
    // No other player's vehicle where this one would stand.
    if (const IVehicleRace* race = Vehicles_GetRace()) {
        for (int i = 0; i < race->GetVehicleCount(); ++i) {
            CVehicle* other = race->GetVehicle(i);
            if (!other || other == m_vehicle.get() || !other->GetBody()) continue;
            float otherBounds[6];
            other->GetBounds(otherBounds);
            const qvBox otherBox{{otherBounds[0], otherBounds[1], otherBounds[2]}, {otherBounds[3], otherBounds[4], otherBounds[5]}};
            qvM34 otherPlacement{};
            other->GetMatrix(&otherPlacement);
            if (qv_Box_Overlap(box, otherBox, &raised, &otherPlacement)) return false;
        }
    }
    // Nor anything of the world.
    QV::Lump* scene = m_vehicle->FindWorldRoot();
    const std::uint32_t what = (scene ? kQvOccupiedScene : 0u) | kQvOccupiedBodies;
    return !qv_Dynamics_BoxOccupied(scene, box, &raised, nullptr, nullptr, what, m_vehicle->GetVehicleLump());
}

void CGamePlayer::InstantRepair() {
    // The full restore, and the trailer's when the vehicle tows one.
    if (m_vehicle) m_vehicle->RepairChain();
}
