// The vehicle's per-race-session set-up and clean-up, run by its player around every session, and what the
// player finishes the vehicle with before racing: its network owner and its driver figures.
#include "engine/dynamics/vehicle/qv_DynVehicleSetupOps.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/media/qv_DynWater.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/network/qv_NetInputSync.h"
#include "engine/netsync/qv_NetControls.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/locks/qv_Mutex.h"
#include "game/core/powerups/IPowerupServices.h"
#include "game/graphics/WaterSplash.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/tuning/VehicleParameterNames.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/network/CVehicleNetworkHumanInput.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/vehicle/fittings/VehicleDecal.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The interactive tutorial's trigger volumes, and the gameplay event a vehicle inside one sends.
constexpr const char* kTutorialGroup = "TUTORIAL_GROUP";
constexpr int kTutorialVolumeEvent = 12;
// The lumps the driver figures sit at.
constexpr const char* kQvDriverLump = "driver";
constexpr const char* kQvSecondDriverLump = "driver_01";
// The body a seat gets when the set-up names none, and the model shown in its place when it is gibbed.
constexpr const char* kQvDefaultDriverBody = "DRIVER_BODY";
constexpr const char* kQvDriverGibModel = "[#PEDS]\\gibs\\d_gibbed\\d_gibbed";
// The computer's cops and passive vehicles carry no figures.
constexpr int kQvNoFigurePlayerKindFirst = 4;
constexpr int kQvNoFigurePlayerKindLast = 5;

}  // namespace

void CVehicle::SetupEverytime() {
    // The tutorial's trigger volumes hear the vehicle when the level has them, from a clean state.
    if (qv_StaticVolumes_FindGroup(kTutorialGroup, false)) {
        qv_StaticVolumes_RemoveListener(this, kTutorialGroup);
        qv_StaticVolumes_AddListener(this, kTutorialGroup, nullptr);
        ClearCurrent();
    }
    // The vehicle's sounds follow its body.
    qv_AudioEmitter_Attach(&m_emitter, GetVehicleLump());
    // left out(game/powerups): the powerup effect target's reset, which the powerups' text names without
    // saying what it resets.
    TakeHeldPowerupsFromTuning();
    m_systemsDamage->Reset();
    m_recoveryController->Clear();
    // left out(dynamics): one tuning value of the dynamics vehicle set to 0.3: no text says which of its values
    // that is.
    if (m_complicatedWheels) m_complicatedWheels->Reset();
    // The handling's base values are taken in the first session only; later sessions start from them.
    CaptureBaseValues();
    SetUpTriadLevels();
    if (qvDynVehicle* dyn = m_wheelsAttachment ? m_wheelsAttachment->GetVehicle() : nullptr) {
        if (dyn->setup) qv_DynVehicle_ReapplySetup(dyn);
    }
    // Every handling value the dynamics hold is worked out again from its base and the changes in force,
    // so whatever moved a value between sessions does not carry into this one.
    for (int index = 0; index <= kVehicleParameterLastBlock; ++index) RecomputeParameter(index);
    // left out(game/vehicles): the vehicle registered with the structure's world list and the structure's
    // per-race state reset: the vehicle geometry text they are referred to describes neither.
    if (qvDynSimpleObject* body = GetBody()) qv_Physics_ClearFrameState(body);
    SetFlag6(false);
}

// ---- Permanent powerups ---------------------------------------------------------------------------------

void CVehicle::TakeHeldPowerupsFromTuning() {
    m_heldPowerups.clear();
    if (const CVehicleCharacteristics* tuning = structure.characteristics.get()) {
        for (const std::string& name : tuning->PermanentPowerup) m_heldPowerups.insert(name);
    }
}

void CVehicle::AwardPermanentPowerups() {
    // The first of a pair shares its partner's powerups.
    if (firstOfPair) return;
    for (const std::string& name : m_heldPowerups) AwardPermanentPowerup(name);
}

bool CVehicle::AwardPermanentPowerup(const std::string& name) {
    IPowerupServices* powerups = IPowerupServices::Get();
    return powerups && m_permanentPowerups && powerups->AwardPermanent(this, name.c_str());
}

void CVehicle::CleanupEverytime() {
    qv_StaticVolumes_RemoveListener(this, kTutorialGroup);
    // The figures start the next session with their seated animation alone.
    // Their bodies let go of their smears: a figure thrown out next session lays a new one.
    for (const std::unique_ptr<IVehicleDriverFigure>& figure : m_driverFigures) {
        figure->ResetAnimationChoice();
        figure->DetachBodyDecal();
    }
    // The next run's race answers the anchors afresh.
    m_vfxAnchors.clear();
    // What the vehicle still sounds stops with the run.
    qv_AudioEmitter_Clear(&m_emitter);
    if (m_splash) m_splash->Release();
    m_rig.SendCommand("cleanupeverytime");
    // The next race starts with clean bodywork: the decals go and the textures are painted afresh.
    if (m_decal) m_decal->ClearDecals();
    // The next session's clock starts again: an effect time of this one would hold its hit effects back.
    m_lastHitEffectTime = 0;
    m_hitIntensity = 0.0f;
    // The session's parameter changes (scripts, powerups, towing) end with it: every value goes back to
    // its base before the next session.
    ClearParameterChanges();
    // left out(game/vehicles): the vehicle's entries in the global vehicle tables, six bytes of its state and
    // its list of temporary memory blocks: no text says which tables, bytes or blocks they are.
    // The race is over: none of its events or spills reaches the next one.
    VehicleInputEvents_DiscardPending();
    VehicleSharedState& shared = Vehicles_GetShared();
    qvLockGuard<qvMutex> hold(shared.oilSpillLock);
    shared.oilSpills.clear();
}

void CVehicleCallbacks::OnVolumeEvent(const QV::SStaticVolumeEvent* event) {
    if (!event || !event->volume || event->kind == QV::SStaticVolumeEvent::kLeft) return;
    IVehicleRace* race = Vehicles_GetRace();
    if (!race || race->GetTutorialVehicle() != this) return;
    QV::CDataObject gameplay;
    gameplay.FindOrCreateChild("id")->SetInt(kTutorialVolumeEvent);
    gameplay.FindOrCreateChild("volume_name")->SetString(event->volume->GetName());
    race->AddTutorialGameplayEvent(gameplay);
}

void IVehicleRace::AddTutorialGameplayEvent(int id) {
    QV::CDataObject gameplay;
    gameplay.FindOrCreateChild("id")->SetInt(id);
    AddTutorialGameplayEvent(gameplay);
}

const qvV3* CVehicleCallbacks::GetPosition() {
    qvM34 world{};
    GetMatrix(&world);
    m_volumePosition = {world.m[3][0], world.m[3][1], world.m[3][2]};
    return &m_volumePosition;
}

void CVehicle::SetNetworkOwner(int player_slot, QV::NetworkPlayer* owner) {
    qvDynSimpleObject* body = GetBody();
    if (body && player_slot >= 0) {
        // The rig is networked: its body's state is stored and put back with the world's at every step and
        // rewind, under the player's slot. Without that a rewind puts every other body back and runs this
        // one's steps a second time from where it is. A vehicle with no network player is not networked.
        // left out(dynamics): the player's network object handed to the dynamics object: no dynamics text gives
        // a dynamics object a network object or says what would read it (the recording works by the slot).
        m_rig.StartRecording(player_slot + 1, nullptr);
    } else if (player_slot >= 0) {
        if (QV::Lump* lump = GetVehicleLump()) lump->networkSlot = player_slot + 1;
    }
    if (body) {
        // The body's records carry the systems damage, then the vehicle's own state; set up again, each
        // goes in once and in that order.
        QV::IDynRecordedDynamicObject* recorder = qv_Physics_EnsureRecordedDynamicObject(body);
        recorder->RemoveSubState(m_systemsDamage.get());
        recorder->RemoveSubState(this);
        for (const std::unique_ptr<IVehicleDriverFigure>& figure : m_driverFigures) recorder->RemoveSubState(figure->GetSubState());
        recorder->AddSubState(m_systemsDamage.get());
        recorder->AddSubState(this);
        // Then each driver figure's.
        for (const std::unique_ptr<IVehicleDriverFigure>& figure : m_driverFigures) recorder->AddSubState(figure->GetSubState());
    }
    if (player_slot >= 0 && !m_networkInput) {
        m_networkInput = std::make_unique<CVehicleNetworkHumanInput>(m_rig, *this);
        // The input streams under the player's slot; the session link carries its requests and overrides.
        qvNetInputSync* sync = qv_NetInputSync_Get();
        m_networkInput->BindSession(sync->clock, qv_NetControls_GetLink());
        // The player's network object owns the stream: a local one's input goes to every other machine;
        // without one the stream is sent to nobody and only received.
        qv_NetInputSync_SetEntry(sync, m_networkInput.get(), player_slot, owner);
    }
}

std::vector<CVehicle::DriverFigureSeat> CVehicle::PlanDriverFigures(QV::Lump* root, const VehicleSetupValues& setup,
                                                                    const char* name) {
    std::vector<DriverFigureSeat> seats;
    QV::Lump* driver = root ? QV::Lump::FindByName(root, kQvDriverLump) : nullptr;
    if (!driver) return seats;
    const bool named = name && *name;
    const std::vector<std::string>& defaults = setup.defaultDrivers;
    seats.push_back({driver, named ? std::string(name) : (defaults.empty() ? std::string() : defaults[0]), true,
                     !setup.ejectionDisabled});
    if (!named && defaults.size() > 1) {
        if (QV::Lump* second = QV::Lump::FindByName(root, kQvSecondDriverLump)) {
            seats.push_back({second, defaults[1], false, true});
        }
    }
    return seats;
}

void CVehicle::ReleaseDriverFigures() {
    // The body's records let go of the figures' states before the figures go.
    QV::IDynRecordedDynamicObject* recorder = GetBody() ? qv_Physics_GetRecordedDynamicObject(GetBody()) : nullptr;
    if (recorder) {
        for (const std::unique_ptr<IVehicleDriverFigure>& figure : m_driverFigures) recorder->RemoveSubState(figure->GetSubState());
    }
    m_driverFigures.clear();
}

void CVehicle::CreateDriverFigures(const char* name) {
    ReleaseDriverFigures();
    QV::IDynRecordedDynamicObject* recorder = GetBody() ? qv_Physics_GetRecordedDynamicObject(GetBody()) : nullptr;
    const int kind = GetPlayerKind();
    if (kind == kQvNoFigurePlayerKindFirst || kind == kQvNoFigurePlayerKindLast) return;
    const std::vector<DriverFigureSeat> seats = PlanDriverFigures(m_rootLump, m_setup, name);
    int seat = 0;
    for (const DriverFigureSeat& plan : seats) {
        DriverFigureRequest request;
        request.vehicle = this;
        request.vehicleRoot = m_rootLump;
        request.seatAnchor = plan.lump;
        // The first figure holds the steering wheel while its part is on the car.
        if (seat == 0) request.steeringWheel = CCarStructure::LumpOf(structure.GetSteeringWheelPart());
        request.seat = seat++;
        request.pedTypeOverride = name ? name : "";
        request.figureName = plan.model.empty() ? std::string(kQvDefaultDriverBody) : plan.model;
        request.gibModel = kQvDriverGibModel;
        // A set-up with "[disable_ejection]" keeps its first figure in the car whatever hits it.
        request.ejectable = plan.ejectable;
        if (std::unique_ptr<IVehicleDriverFigure> figure = DriverFigures_Make(request)) {
            m_driverFigures.push_back(std::move(figure));
            // The figure shows and hides its seat from now on: the part that carries the seat leaves it be.
            structure.MarkLumpHit(plan.lump);
        }
    }
    // A body already recording carries the figures' states after its own.
    if (recorder) {
        for (const std::unique_ptr<IVehicleDriverFigure>& figure : m_driverFigures) recorder->AddSubState(figure->GetSubState());
    }
}

void CVehicle::EjectDriverFigures(float up, float forward) {
    for (const std::unique_ptr<IVehicleDriverFigure>& figure : m_driverFigures) {
        if (figure->GetState() != kDriverFigure_Seated) figure->ReturnToSeat();
        if (!figure->Eject(up, forward)) figure->Gib();
    }
}

void CVehicle::ThrowOutDriverFigures() {
    for (const std::unique_ptr<IVehicleDriverFigure>& figure : m_driverFigures) {
        if (figure->GetState() == kDriverFigure_Seated && !figure->Eject(0.0f, 0.0f)) figure->Gib();
    }
}

int CVehicle::GetGroundContact() const {
    const qvDynVehicle* dyn = GetDynamicsVehicle();
    return dyn ? dyn->wheelsOnGround : 0;
}
