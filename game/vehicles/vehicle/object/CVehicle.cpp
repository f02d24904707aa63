#include "game/vehicles/vehicle/object/CVehicle.h"
#include "engine/graphics/render/cubemap/qv_DynamicCubeMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/content/lump/qv_FormLumps.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/model/qv_Material.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Euler.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_VehicleStateLock.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/graphics/WaterSplash.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/structure/model/CDriverBox.h"
#include "game/vehicles/structure/welds/CWeldJoint.h"
#include "game/vehicles/vehicle/fittings/CTrailer.h"
#include "game/vehicles/vehicle/shared/IVehicleCarLot.h"
#include "game/vehicles/vehicle/shared/IVehicleDeployMarker.h"
#include "game/vehicles/vehicle/fittings/VehicleDecal.h"
#include "game/vehicles/vehicle/fittings/VehicleShadow.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/damage/CHealthWatcher.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"
#include "game/vehicles/vehicle/network/CVehicleNetworkHumanInput.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/powerups/IPowerupServices.h"

const std::array<VehicleControlRow, kVehicleControlCount> kVehicleControlTable = {{
    {"THROTTLE", false, 0},
    {"LEFT", false, 0},
    {"RIGHT", false, 0},
    {"BRAKE", false, 0},
    {"HAND_BRAKE", false, 0},
    {"ANALOG_STEERING", true, 0},
    {"NUM_WHEELS_ON_GROUND", true, 0},
    {"REPAIR", true, 0},
    {"JUMP_START", true, 0},
    {"WHEEL_SPIN", true, 0},
    {"GAME_HORN", true, 0},
    {"ACTIVATE", true, 0},
    {"IS_SPLIT_HALF", true, 0},
    {"RECOVER", true, 0},
    {"RECOVER_AXIS_X", true, 0},  // an integer slot that holds a float
    {"RECOVER_AXIS_Z", true, 0},
    {"EXHAUST_DAMAGE", false, 0},
    {"ENGINE_DAMAGE", false, 0},
    {"LIGHTS_PURSUIT", true, 0},
    {"LIGHTS_DEACTIVATED", true, 0},
    {"SHADOWS_ENABLED", true, 1},
    {"SKIDMARKS_ENABLED", true, 1},
}};

const std::array<VehiclePowerupControlRow, 6> kVehiclePowerupControlRows = {{
    {"GetControlLeft", kVehicleControl_Left, false},
    {"GetControlRight", kVehicleControl_Right, false},
    {"GetControlAccelerate", kVehicleControl_Throttle, false},
    {"GetControlBrake", kVehicleControl_Brake, false},
    {"GetControlHandbrake", kVehicleControl_HandBrake, false},
    {"GetControlHorn", kVehicleControl_GameHorn, true},
}};

namespace {

// Interaction times older than this are forgotten: a rollback never reaches further back.
constexpr std::int32_t kVehicleInteractionWindowMs = 3000;
// The watched value "amount" carries this type code for the watchers.
constexpr int kVehicleWatchedFloatType = 18;
// Above this submersion the under-water flag follows the hysteresis; at or below it the flag clears.
constexpr float kVehicleWaterContactMin = 0.25f;
constexpr float kVehicleWaterEnter = 0.5f;
constexpr float kVehicleWaterLeave = 0.45f;
// The wall climber's pull towards the surface: the float one step below 0.4, as the handling was tuned.
constexpr float kVehicleWallClimbPull = 0.39999998f;
// A wall climber's ground normal: a weighted sum this short is no direction (the vehicle answers +x), and
// a replay's ray reaches this far past the body's radius.
constexpr float kVehicleGroundNormalVanishes = 1.4210855e-14f;
constexpr float kVehicleGroundRayMargin = 0.1f;
// The slide timer: a spin reversal larger than this restarts it at one second.
constexpr float kVehicleSlideSpinChange = 0.15f;
// "BRAKE" and "THROTTLE" at or above this count as pressed for the cameras.
constexpr float kVehiclePedalPressed = 0.1f;
// Below this squared length the summed contact normals have no direction.
constexpr float kVehicleNormalSumEpsilon = 1.4210855e-14f;
// Lump flags that hide a vehicle's body from the cameras' in-car view.
constexpr std::uint32_t kVehicleBodyHiddenFlags = 0x10000000u | 0x20000000u;
// Owner types of the lumps whose reports do not reach the structure: pedestrians and powerups.
constexpr std::uint32_t kVehiclePedOwnerFirst = 48;
constexpr std::uint32_t kVehiclePedOwnerLast = 63;
constexpr std::uint32_t kVehiclePowerupOwner = 64;

// The collision display's modes and the form group each of modes 1 to 3 shows.
constexpr int kVehicleCollisionDisplayModes = 5;
constexpr std::uint16_t kVehicleCollisionDisplayGroups[4] = {0, 0x7fff, 0xfffb, 0xfffe};

// The slide timer runs down in the vehicle's step, by the step's length.
float StepSeconds() { return static_cast<float>(qv_Time_GetMechanicsStepMs()) * 0.001f; }

template <class Queue, class Predicate>
void EraseIf(Queue& queue, Predicate predicate) {
    queue.erase(std::remove_if(queue.begin(), queue.end(), predicate), queue.end());
}

}  // namespace

// ---- Construction and destruction --------------------------------------------------------------------

CVehicleState::CVehicleState(CVehicle* self, const VehicleCreateInfo& info)
    : CCollisionManager(self, self),
      m_owner(info.owner),
      m_name(info.name ? info.name : ""),
      m_systemsDamage(std::make_unique<CSystemsDamage>(self)),
      m_paintJob(info.paintJob ? info.paintJob : ""),
      m_wheelSet(info.wheelSet ? info.wheelSet : ""),
      m_folderRecord(info.folder),
      m_poolQuery(info.poolQuery) {}

// Out of line, where every type the members own is complete.
CVehicleState::~CVehicleState() = default;

CVehicle::CVehicle(const VehicleCreateInfo& info) : CVehicleCallbacks(this, info) {
    // In a race with powerups the vehicle holds its current powerups and knows its "DetachTrailer" type.
    if (IPowerupServices* powerups = IPowerupServices::Get()) {
        m_powerups = powerups->CreateHolder(this);
        m_permanentPowerups = powerups->CreatePermanentHolder(this);
        m_detachTrailer = powerups->FindDefinition(kVehicleDetachTrailerPowerup);
    }
    // The impact-details record is the structure's.
    m_watched.push_back({"amount", &m_amount, kVehicleWatchedFloatType});
    m_linearHistory.assign(kVehicleMotionSamples, qvV3{});
    m_angularHistory.assign(kVehicleMotionSamples, qvV3{});
    qv_M34_SetIdentity(&m_placement);
    qv_M34_SetIdentity(&m_startMatrix);
    m_recoveryController = std::make_unique<CRecoveryController>(*this);
    m_slickStunt.Reset();
    m_rig.SetName(m_name.c_str());
    BindControls();
    qv_AudioEmitter_Init(&m_emitter);
    qv_AudioEmitter_SetDebugName(&m_emitter, "CVehicle");
    m_splash = std::make_unique<WaterSplashHandler>(kVehicleSplashSounds);
    m_controls[kVehicleControl_IsSplitHalf]->SetInt(0);
    VehicleSharedState& shared = Vehicles_GetShared();
    qvLockGuard<qvMutex> hold(shared.liveVehiclesLock);
    shared.liveVehicles.push_back(this);
}

void CVehicle::BindControls() {
    for (int i = 0; i < kVehicleControlCount; ++i) {
        const VehicleControlRow& row = kVehicleControlTable[static_cast<std::size_t>(i)];
        m_controls[static_cast<std::size_t>(i)] =
            row.integer ? m_rig.AddControl(row.name, static_cast<std::uint32_t>(row.initial)) : m_rig.GetControl(row.name);
        QV_ASSERT(m_controls[static_cast<std::size_t>(i)] != nullptr);
    }
}

CVehicle::~CVehicle() {
    // The main thread's VFX input refresh calls the derived class: leave it before anything goes.
    UnregisterVfxInputs();
    // The effects that read the vehicle's members stop before the members go.
    StopHitEffects();
    // The figures take their lumps out of the tree, and the reflection clears its marks on it, while the
    // tree is whole.
    ReleaseDriverFigures();
    m_reflection.reset();
    // The queues hold raw pointers: nothing may find this vehicle once it starts to go. A script that kept
    // the vehicle gets the null-object error from now on, never a half-destroyed vehicle.
    Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CVehicle>*>(this));
    m_destroying = true;
    // Its voices let go of the body before the body goes.
    qv_AudioEmitter_Destroy(&m_emitter);
    // The couplings name both vehicles: the trailer this one tows lets go, and this vehicle's own coupling
    // goes (letting go of its tower) while everything it touches is still there.
    if (m_towedTrailer) m_towedTrailer->Detach();
    m_trailerCoupling.reset();
    m_ownTrailer = nullptr;
    RemoveFromQueues();
    // The held powerups go before the parameter changes and the parts their effects may name; nothing queued
    // for the vehicle is given any more.
    if (IPowerupServices* powerups = IPowerupServices::Get()) powerups->ForgetVehicle(this);
    m_powerups.reset();
    m_permanentPowerups.reset();
    // The history's undo entries and the parameter changes name the vehicle: they go before anything they
    // would touch. Nothing is worked out again on the way out.
    ReleaseParameterChanges(false);
    // The structure (a base, destroyed after the members) points into the model: its parts go first.
    structure.ClearParts();
    // The body's recorder packs this vehicle's state: it lets go of it first.
    if (qvDynSimpleObject* body = m_rig.GetBody()) {
        if (QV::IDynRecordedDynamicObject* recorder = qv_Physics_GetRecordedDynamicObject(body)) {
            recorder->RemoveSubState(m_systemsDamage.get());
            recorder->RemoveSubState(this);
        }
    }
    m_rig.SendCommand("cleanup");
    if (m_setupFile) qv_Scripting_Close(m_setupFile);
    ReleaseMaterials();
    m_decal.reset();  // with its own references on the paint material and its images
    if (m_complicatedWheels) m_complicatedWheels->DestroyModels();
    // The rig (a member) deletes its attachments, last first; its body leaves the model before the model
    // goes, and the rig deletes it last.
    m_rig.DeleteAttachments();
    m_customLights = nullptr;
    // The rig and its body outlive this destructor's body: they must not call back into the vehicle.
    m_rig.SetDelegate(nullptr);
    if (qvDynSimpleObject* body = m_rig.GetBody()) {
        body->extra = nullptr;
        body->delegate = &m_rig;
        m_rig.DetachBody();
    }
    m_shapeDiagnostic.Hide();  // its lump hangs under the root lump
    if (m_rootLump) {
        QV::Lump::SetOwnerRecursive(m_rootLump, nullptr);
        ForgetModelLights();
        delete m_rootLump;
    }
}

void CVehicle::ForgetModelLights() {
    if (!m_rootLump) return;
    if (QV::World* world = qv_World_GetDefault()) world->RemoveLightsInHierarchy(m_rootLump);
}

void CVehicle::RemoveFromQueues() {
    VehicleSharedState& shared = Vehicles_GetShared();
    EraseIf(shared.pendingEvents, [this](const VehicleInputEvent& e) { return e.vehicle == this; });
    for (VehicleInputEvent& running : shared.runningEvents) {
        if (running.vehicle == this) running.vehicle = nullptr;
    }
    EraseIf(shared.pendingHits, [this](const VehiclePendingHit& h) { return h.vehicle == this; });
    EraseIf(shared.pendingBasicDamage, [this](const VehiclePendingBasicDamage& d) { return d.vehicle == this; });
    for (VehiclePendingHit& hit : shared.pendingHits) {
        if (hit.attacker == this) hit.attacker = nullptr;
    }
    {
        qvLockGuard<qvMutex> hold(shared.oilSpillLock);
        for (auto it = shared.oilSpills.begin(); it != shared.oilSpills.end();) {
            it = it->second.vehicle == this ? shared.oilSpills.erase(it) : std::next(it);
        }
    }
    for (QV::Lump*& slot : shared.lumpsByIndex) {
        if (slot && slot == m_indexedLump) slot = nullptr;
    }
    {
        qvLockGuard<qvMutex> hold(shared.wreckRegisterLock);
        for (auto it = shared.wrecks.begin(); it != shared.wrecks.end();) {
            if (it->second.attacker == this) it->second.attacker = nullptr;
            it = it->second.vehicle == this ? shared.wrecks.erase(it) : std::next(it);
        }
    }
    // The vehicles that name this one as their partner, and the hitches that took it as their candidate or
    // hold it by a joint, forget it. The live list, not the race's: the race may still list vehicles that
    // went before this one.
    {
        qvLockGuard<qvMutex> hold(shared.liveVehiclesLock);
        EraseIf(shared.liveVehicles, [this](const CVehicle* v) { return v == this; });
        for (CVehicle* other : shared.liveVehicles) {
            if (other->partner == this) other->partner = nullptr;
            other->m_hitch.Forget(this);
        }
    }
    m_hitch.Release();
    // The towing links name both vehicles.
    UnlinkTowedVehicle();
    if (m_tower && m_tower->m_towed == this) m_tower->m_towed = nullptr;
    m_tower = nullptr;
    m_wheelDamageRequests.clear();
}

void CVehicle::ReleaseMaterials() {
    for (QV::Material* material : m_materials) qv_Material_Release(material);
    m_materials.clear();
}

// ---- Identity --------------------------------------------------------------------------------------------

int CVehicleState::GetPlayerKind() const { return m_owner ? m_owner->GetPlayerKind() : 0; }

bool CVehicleState::IsHumanDriven() const {
    const int kind = GetPlayerKind();
    return kind == kVehiclePlayer_LocalHuman || kind == kVehiclePlayer_RemoteHuman;
}

bool CVehicleState::IsComputerDriven(bool include_police) const {
    const int kind = GetPlayerKind();
    return kind == kVehiclePlayer_Computer || (include_police && kind == kVehiclePlayer_Police);
}

bool CVehicleState::IsCopOwner() const { return GetPlayerKind() == kVehiclePlayer_Police; }

QV::Lump* CVehicleState::GetVehicleLump() const {
    const qvDynSimpleObject* body = m_rig.GetBody();
    return body ? body->lump : nullptr;
}

// ---- Flags -----------------------------------------------------------------------------------------------

void CVehicleState::SetFlag(std::uint16_t mask, bool on) {
    m_flags = static_cast<std::uint16_t>(on ? (m_flags | mask) : (m_flags & ~mask));
}

void CVehicleState::SetFlag6(bool on) { SetFlag(kVehicleFlag_UnderWater, on); }

float CVehicleState::GetSystemsDamageLevel() const { return m_systemsDamage->wreckLevel; }

bool CVehicleState::IsHUDShowingDamage() const { return m_systemsDamage && m_systemsDamage->IsHudShowingDamage(); }

std::unique_ptr<CWeldJoint> CVehicleState::SetVehicleJoint(std::unique_ptr<CWeldJoint> joint) {
    std::swap(joint, m_vehicleJoint);
    return joint;
}

bool CVehicleState::IsWreckedAt(float damage_level, std::uint16_t flags) {
    return damage_level >= 1.0f && (flags & kVehicleFlag_Immortal) == 0;
}

// ---- Network lump index ---------------------------------------------------------------------------------

void CVehicle::SetLumpIndex(int index) {
    VehicleSharedState& shared = Vehicles_GetShared();
    for (QV::Lump*& slot : shared.lumpsByIndex) {
        if (slot && slot == m_indexedLump) slot = nullptr;
    }
    m_lumpIndex = index;
    m_indexedLump = nullptr;
    if (index >= 0 && index < kVehicleLumpIndexSlots) {
        m_indexedLump = GetVehicleLump() ? GetVehicleLump() : m_rootLump;
        shared.lumpsByIndex[index] = m_indexedLump;
    }
}

// ---- Input events ----------------------------------------------------------------------------------------

const char* VehicleEvent_CheckPayload(int type, const std::uint8_t* payload, int size) {
    if (type < kVehicleEventKindFirst || type > kVehicleEventKindLast) return "of an unknown kind";
    if (size < 0 || size > kVehicleEventMaxPayload || (size > 0 && !payload)) return "with a payload of a bad size";
    switch (type) {
        case kVehicleEventRecoveryRequest: return size == kRecoveryRecordSize ? nullptr : "without its 36-byte record";
        case kVehicleEventPowerupTrigger: return size == kVehiclePowerupTriggerSize ? nullptr : "without its 2-byte powerup id";
        case kVehicleEventRecoveryCancel: return size >= kRecoveryCancelSize ? nullptr : "without its 2 bytes";
        case kVehicleEventPowerup:
            return size > 0 && std::memchr(payload, 0, static_cast<std::size_t>(size)) ? nullptr : "without its terminated name";
        case kVehicleEventCredits: return size == kVehicleCreditsSize ? nullptr : "without its 4-byte amount";
        case kVehicleEventRecoveryPosition:
            return size == kVehicleRecoveryPositionSize ? nullptr : "without its 32-byte recovery position";
        default: return nullptr;
    }
}

namespace {
}  // namespace

bool CVehicle::QueueInputEvent(int type, const void* payload, int size) {
    const auto* bytes = static_cast<const std::uint8_t*>(payload);
    if (const char* fault = VehicleEvent_CheckPayload(type, bytes, size)) {
        qv_Log("%s: vehicle event %d of %d bytes %s refused", m_name.c_str(), type, size, fault);
        return false;
    }
    if (m_networkInput) {
        // The event travels with the vehicle's controls, on the frame after the last one recorded (this
        // machine records its controls the controls lag ahead), and every machine plays it at that step.
        const std::int32_t at =
            qv_Time_GetMechanicsMs() + (qv_Net_GetControlsLag() + 1) * qv_Time_GetMechanicsStepMs();
        if (m_networkInput->QueueEvent(at, type, bytes, size)) return true;
        qv_Log("%s: vehicle event %d for %d refused by its network input", m_name.c_str(), type, static_cast<int>(at));
        return false;
    }
    Vehicles_GetShared().pendingEvents.push_back({this, type, std::vector<std::uint8_t>(bytes, bytes + size)});
    return true;
}

void VehicleInputEvents_ApplyPending() {
    // Taken out first: an event's handling may queue further events, which wait for the next drain. A
    // handling that destroys a vehicle clears that vehicle's entries still to run.
    VehicleSharedState& shared = Vehicles_GetShared();
    QV_ASSERT(shared.runningEvents.empty());
    shared.runningEvents.swap(shared.pendingEvents);
    for (std::size_t i = 0; i < shared.runningEvents.size(); ++i) {
        VehicleInputEvent& event = shared.runningEvents[i];
        if (!event.vehicle) continue;
        const std::vector<std::uint8_t> payload = std::move(event.payload);
        event.vehicle->ApplyInputEvent(event.kind, payload.data(), static_cast<int>(payload.size()));
    }
    shared.runningEvents.clear();
}

void VehicleInputEvents_DiscardPending() { Vehicles_GetShared().pendingEvents.clear(); }

void CVehicle::ApplyInputEvent(int type, const std::uint8_t* payload, int size) {
    // Events come from other machines too: nothing is read before the payload is known to fit.
    if (const char* fault = VehicleEvent_CheckPayload(type, payload, size)) {
        qv_Log("%s: vehicle event %d of %d bytes %s ignored", m_name.c_str(), type, size, fault);
        return;
    }
    switch (type) {
        case kVehicleEventRecoveryRequest: {
            RecoveryRecord record;
            if (RecoveryRecord_Read(payload, size, &record)) m_recoveryController->ScheduleOrPerform(record);
            return;
        }
        case kVehicleEventPowerupTrigger:
            // The instances of the type id selected and activated, the others let go.
            if (m_powerups) m_powerups->SelectAndActivate(QV::LittleEndian::ReadU16(payload));
            return;
        case kVehicleEventRecoveryCancel: m_recoveryController->Cancel(); return;
        case kVehicleEventPowerup:
            if (IPowerupServices* powerups = IPowerupServices::Get()) {
                // The payload was checked: the name ends inside it.
                powerups->GiveByName(reinterpret_cast<const char*>(payload), this, QV::CDataObject());
            }
            return;
        case kVehicleEventCredits:
            if (m_owner) m_owner->AddCredits(static_cast<std::int32_t>(QV::LittleEndian::ReadU32(payload)));
            return;
        case kVehicleEventFlaps: WastedFlapPass(); return;
        case kVehicleEventRecoveryPosition: StoreRecoveryPosition(payload); return;
        default: return;
    }
}

void CVehicle::StoreRecoveryPosition(const std::uint8_t* payload) {
    // Eight little-endian floats: heading, trailer heading, position, trailer position.
    float values[8];
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t word = QV::LittleEndian::ReadU32(payload + i * 4);
        std::memcpy(&values[i], &word, sizeof word);
    }
    const bool finite = std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); });
    if (!finite) {
        qv_Log("%s: recovery position with a value that is not a number refused", m_name.c_str());
        return;
    }
    m_recovery.heading = values[0];
    m_recovery.trailerHeading = values[1];
    m_recovery.position = {values[2], values[3], values[4]};
    m_recovery.trailerPosition = {values[5], values[6], values[7]};
}

// ---- Interactions ----------------------------------------------------------------------------------------

int CVehicle::DrawDeterministicRandom() {
    if (m_randomState) return static_cast<int>(qv_Random_Step(m_randomState));
    IVehicleRace* race = Vehicles_GetRace();
    return race ? race->DrawDeterministicRandom() & 0x7FFF : 0;
}

void CVehicle::NoteInteraction() { NoteInteractionAt(Vehicles_GameTimeMs(), qv_Physics_GetResimulationMode()); }

void CVehicle::NoteInteractionAt(std::int32_t now_ms, int rollback_state) {
    const IVehicleRace* race = Vehicles_GetRace();
    if (!race || !race->IsNetworked()) return;
    // A re-simulated step (state 1: the physics' network re-run of the world, or a network human input's
    // re-run of its own vehicle) notes nothing: the step noted its interactions when it first ran.
    if (rollback_state == 1) return;
    if (rollback_state == 2) {
        std::int32_t& hold_off = Vehicles_GetShared().interactionHoldOffMs;
        hold_off = std::max(hold_off, now_ms);
        return;
    }
    m_interactions.insert(now_ms);
    m_interactions.erase(m_interactions.begin(), m_interactions.lower_bound(now_ms - kVehicleInteractionWindowMs));
}

// ---- Oil spills and pending hits ------------------------------------------------------------------------

void CVehicle::QueueOilSpill(const qvV3& offset) {
    VehicleSharedState& shared = Vehicles_GetShared();
    qvLockGuard<qvMutex> hold(shared.oilSpillLock);
    shared.oilSpills[m_lumpIndex] = {this, offset, 1, 1.0f};
}

namespace {
// The level's faces (owner type 16 under the world query's owner mask) take the oil.
constexpr QV::LumpRayFilter kQvOilSpillRayFilter = {QV::kRayFilter_Owner, 0, 0, 0x400000F0u, 16, 0, 0};
// The ray reaches this far below the body's origin level.
constexpr float kQvOilSpillReachBelow = 2.0f;
// Oil settles only on ground this flat against the vehicle's up axis.
constexpr float kQvOilSpillFlatCosine = 0.95f;
constexpr float kQvOilSpillPoolSize = 4.0f;
}  // namespace

bool CVehicle::SpillOil(const qvV3& offset, bool followsVehicle) {
    const qvDynSimpleObject* body = GetBody();
    IVehicleRace* race = Vehicles_GetRace();
    QV::Lump* level = FindWorldRoot();
    if (!body || !race || !level) return false;
    const qvBox& box = body->collisionBox;
    const qvV3 local{(box.min.x + box.max.x) * 0.5f + offset.x * (box.max.x - box.min.x) * 0.5f,
                     (box.min.y + box.max.y) * 0.5f + offset.y * (box.max.y - box.min.y) * 0.5f,
                     (box.min.z + box.max.z) * 0.5f + offset.z * (box.max.z - box.min.z) * 0.5f};
    const qvM34& world = body->worldMatrix;
    qvV3 point{};
    qv_V3_MulM34To(&point, local, world);
    const float reach = local.y + kQvOilSpillReachBelow;
    if (!(reach > 0.0f)) return false;
    const QV::LumpRay ray{point, {0.0f, -reach, 0.0f}, 0};
    QV::LumpRayHit hit{};
    float fraction = 0.0f;
    {
        qvVehicleStateHold hold;
        if (!QV::Lump::RayIntersectDetailed(level, ray, &kQvOilSpillRayFilter, &hit, &fraction)) return false;
    }
    qvV3 normal = hit.normal;
    if (qv_V3_LengthSquared(normal) > 0.0f) qv_V3_NormaliseTo(&normal, normal);
    const qvV3 up{world.m[1][0], world.m[1][1], world.m[1][2]};
    if (!(qv_V3_Dot(normal, up) > kQvOilSpillFlatCosine)) return false;
    const qvV3 at{point.x, point.y - reach * fraction, point.z};
    return race->AddOilPool(kQvOilSpillPoolSize, at, GetVehicleLump(), followsVehicle);
}

void CVehicle::ApplyPendingHit(CVehicle* attacker, std::int32_t window_ms) {
    VehicleSharedState& shared = Vehicles_GetShared();
    const VehiclePendingHit hit{this, attacker, nullptr, window_ms};
    if (shared.inStep) {
        ImpactDetails_ApplyPendingHit(hit);
        return;
    }
    shared.pendingHits.push_back(hit);
}

void CVehicle::ProcessPendingHits() {
    VehicleSharedState& shared = Vehicles_GetShared();
    for (const VehiclePendingHit& hit : shared.pendingHits) ImpactDetails_ApplyPendingHit(hit);
    shared.pendingHits.clear();
    shared.inStep = true;
}

// ---- Motion record ---------------------------------------------------------------------------------------

void CVehicleStep::RefreshMotionRecord() {
    m_motionRecord[0] = 0;
    // left out(dynamics): words 1 and 2 copied from the state record of the rig's dynamics object: no dynamics
    // text lays that record out, so which two words are meant is unknown; the chase camera adds these words
    // to its offset, and zeros leave it where its own distance puts it.
}

// ---- Water, wall climbing, sliding ------------------------------------------------------------------------

void CVehicleCallbacks::OnWaterContact(qvPhysicsObject* contact, float submersion, bool replay) {
    // The splash hears every contact first, replay or not (a replay's only recolours it); its effects are
    // made at the first one, when the race's parameters are there.
    if (m_splash) {
        if (!m_splash->GetSplashLump()) m_splash->SetupEffects();
        m_splash->UpdateImmersion(contact, submersion, replay);
    }
    if (replay) return;
    const bool under = HasFlag(kVehicleFlag_UnderWater);
    if (submersion > kVehicleWaterContactMin) {
        if (!under && submersion > kVehicleWaterEnter) SetFlag(kVehicleFlag_UnderWater, true);
        else if (under && submersion < kVehicleWaterLeave) SetFlag(kVehicleFlag_UnderWater, false);
    } else {
        SetFlag(kVehicleFlag_UnderWater, false);
    }
    if (contact && HasFlag(kVehicleFlag_UnderWater) && HasFlag(kVehicleFlag_UnderwaterAbility)) {
        contact->submerged = submersion * 0.5f;
    }
}

void CVehicleCallbacks::ApplyWallClimbCast(const qvV3* contact_normals, int count) {
    qvDynSimpleObject* body = m_rig.GetBody();
    if (!body || count <= 0) return;
    qvV3 sum{};
    for (int i = 0; i < count; ++i) qv_V3_Add(&sum, contact_normals[i]);
    const float length = qv_V3_Length(sum);
    if (!(length > 0.0f)) return;
    const qvV3 n{sum.x / length, sum.y / length, sum.z / length};
    body->velocity.x -= kVehicleWallClimbPull * n.x;
    body->velocity.y -= kVehicleWallClimbPull * n.y;
    body->velocity.z -= kVehicleWallClimbPull * n.z;
    body->velocity.y += kVehicleWallClimbPull;
}

void CVehicleCallbacks::OnWheelsCast(const qvDynVehicle* vehicle, const qvDynWheelContact* contacts, int count) {
    if (!IsWallClimber() || !vehicle || vehicle != GetDynamicsVehicle()) return;
    qvV3 normals[kQvDynVehicleWheels];
    int touching = 0;
    for (int i = 0; i < count && i < kQvDynVehicleWheels; ++i) {
        if (contacts[i].flags != 0) normals[touching++] = contacts[i].normal;
    }
    ApplyWallClimbCast(normals, touching);
}

float CVehicle::SlideFrameSeconds() { return StepSeconds(); }

bool CVehicleCallbacks::UpdateSlideTimer() {
    const qvDynSimpleObject* body = m_rig.GetBody();
    const float spin = body ? body->omega.z : 0.0f;
    const bool reversed = (spin < 0.0f) != (m_lastSpin < 0.0f);
    // Either front wheel in state 1 (its axle bent).
    const bool front_wheel_sliding =
        m_complicatedWheels && (m_complicatedWheels->GetAxleState(0) == kAxle_Bent || m_complicatedWheels->GetAxleState(1) == kAxle_Bent);
    if (reversed && std::fabs(spin - m_lastSpin) > kVehicleSlideSpinChange && front_wheel_sliding) {
        m_slideTimer = 1.0f;
    } else {
        m_slideTimer -= CVehicle::SlideFrameSeconds();
    }
    m_lastSpin = spin;
    return m_slideTimer > 0.0f;
}

// ---- Sub-state -------------------------------------------------------------------------------------------

void CVehicleCallbacks::WriteState(std::uint8_t* destination) {
    WriteState6(destination);
    // The impact record follows the six bytes, with lump identifiers in place of references.
    static_assert(kVehicleImpactRecordSize == kImpactDetailsWireSize, "the state carries the whole record");
    ImpactDetails_WriteState(&m_impactDetails, destination + 2 + kVehicleWheelCounters);
}

void CVehicleCallbacks::ReadState(const std::uint8_t* source) {
    std::uint8_t current[2 + kVehicleWheelCounters];
    WriteState6(current);
    // The same flags and counters: the wheels' grips already follow them.
    if (std::memcmp(current, source, sizeof current) != 0) {
        m_flags = static_cast<std::uint16_t>(source[0] | (source[1] << 8));
        for (int i = 0; i < kVehicleWheelCounters; ++i) {
            const std::uint8_t counter = source[2 + i];
            m_wheelCounters[static_cast<std::size_t>(i)] = counter;
            CComplicatedWheel* wheel = m_complicatedWheels ? m_complicatedWheels->FindWheel(i) : nullptr;
            const float grip = counter != 0 ? kVehicleOilGrip : 1.0f;
            if (wheel && wheel->gripFactor != grip) wheel->ApplyGrip(grip);
        }
    }
    ImpactDetails_ReadState(&m_impactDetails, source + 2 + kVehicleWheelCounters);
}

namespace {

// What a step reads of the car beyond its record, as the local state keeps it: the damage bookkeeping,
// where the car stood for the checkpoint crossings, the mass properties and the serial of the kept copy of
// the collisions and damage requests the step left for the next one.
struct VehicleStepLocalState {
    std::int32_t lastImpactStamp, lastImpactTime, repeatedHitTimer, repeatedHitStart, lastDamageTime;
    qvV3 lastImpactPoint;
    CheckpointProgress checkpoints;
    CCarStructure::MassState mass;
    std::uint32_t damageQueues;
};
static_assert(std::is_trivially_copyable_v<VehicleStepLocalState>, "kept as bytes beside the records");

}  // namespace

int CVehicleCallbacks::GetLocalStateSize() { return static_cast<int>(sizeof(VehicleStepLocalState)); }

void CVehicleCallbacks::WriteLocalState(std::uint8_t* destination) {
    const VehicleStepLocalState state{lastImpactStamp,  structure.lastImpactTime, repeatedHitTimer,
                                      repeatedHitStart, lastDamageTime,           structure.lastImpactPoint,
                                      m_checkpointProgress,        structure.CaptureMassState(),
                                      KeptDamageQueues_Keep(&keptQueues, collisions, requests)};
    std::memcpy(destination, &state, sizeof state);
}

void CVehicleCallbacks::ReadLocalState(const std::uint8_t* source) {
    VehicleStepLocalState state;
    std::memcpy(&state, source, sizeof state);
    lastImpactStamp = state.lastImpactStamp;
    structure.lastImpactTime = state.lastImpactTime;
    repeatedHitTimer = state.repeatedHitTimer;
    repeatedHitStart = state.repeatedHitStart;
    lastDamageTime = state.lastDamageTime;
    structure.lastImpactPoint = state.lastImpactPoint;
    m_checkpointProgress = state.checkpoints;
    structure.RestoreMassState(state.mass);
    KeptDamageQueues_Restore(&keptQueues, state.damageQueues, &collisions, &requests);
}

void CVehicleCallbacks::WriteState6(std::uint8_t* destination) const {
    QV_ASSERT_MSG(destination, "WriteState6 needs its destination");
    destination[0] = static_cast<std::uint8_t>(m_flags & 0xFF);
    destination[1] = static_cast<std::uint8_t>(m_flags >> 8);
    for (int i = 0; i < kVehicleWheelCounters; ++i) destination[2 + i] = m_wheelCounters[static_cast<std::size_t>(i)];
}

// ---- Collision delegate ----------------------------------------------------------------------------------

bool CVehicleCallbacks::ReportReachesStructure(const qvDynCollisionReport& report, float collision_threshold) {
    if (!(report.magnitude > collision_threshold * 0.5f)) return false;
    const qvDynSimpleObject* other = report.otherObject;
    if (other && other->lump) {
        const std::uint32_t type = other->lump->ownerType & 0xFF;
        if ((type >= kVehiclePedOwnerFirst && type <= kVehiclePedOwnerLast) || type == kVehiclePowerupOwner) return false;
    }
    return true;
}

void CVehicleCallbacks::OnCollision(const qvDynCollisionReport& report) {
    VehicleContactPoints points;
    VehicleCollisionReport collision;
    if (VehicleCollision_ReportFromContact(report, &points, &collision) && VehicleDamage_OnCollision(collision)) {
        VehicleDamage_HandleCollision(this, collision);
    }
    // Every report, the structure's or not, makes what the player sees and hears of it.
    Self().HandleHit(report);
}

// ---- Camera target ---------------------------------------------------------------------------------------

void CVehicleCallbacks::GetMatrix(qvM34* out) {
    QV::Lump* lump = GetVehicleLump();
    if (lump) lump->GetWorldMatrix(out);
    else *out = m_placement;
}

void CVehicleCallbacks::GetBounds(float out[6]) {
    const qvDynSimpleObject* body = m_rig.GetBody();
    const qvBox box = body ? body->collisionBox : qvBox{};
    const float values[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    std::copy(std::begin(values), std::end(values), out);
}

float CVehicleCallbacks::GetTagHeight() const {
    const qvDynSimpleObject* body = m_rig.GetBody();
    if (!body) return 0.0f;
    // The built shape's bounds where the body has one; its collision box before the shape is made.
    const qvBox& box = body->shape ? body->shape->bounds : body->collisionBox;
    return std::max(0.0f, box.max.y);
}

void CVehicleCallbacks::GetPosition(qvV3* out) {
    QV_ASSERT_MSG(out, "GetPosition needs its vector");
    const qvDynSimpleObject* body = m_rig.GetBody();
    *out = {};
    if (!body) return;
    qvM34 world{};
    GetMatrix(&world);
    qv_V3_MulM34To(out, body->centreOfMass, world);
}

void CVehicleCallbacks::GetVelocity(qvV3* out) {
    // The look-at point: the rig's reference point less the dynamics vehicle's offset.
    // left out(dynamics): that offset: no dynamics text gives the dynamics vehicle an offset that it
    // reports, so the look-at point is the body's centre of mass.
    GetPosition(out);
}

void CVehicleCallbacks::GetAngularVelocity(qvV3* out) {
    QV_ASSERT_MSG(out, "GetAngularVelocity needs its vector");
    const qvDynSimpleObject* body = m_rig.GetBody();
    *out = body ? body->omega : qvV3{};
}

bool CVehicleCallbacks::IsExternallyMoved() {
    const qvDynSimpleObject* body = m_rig.GetBody();
    if (body && (body->contactBits & (kQvContactLevel | kQvContactBody)) != 0) return true;
    // Ground that moves under the wheels carries the car along too.
    const qvDynVehicle* dyn = GetDynamicsVehicle();
    return dyn && dyn->hasGroundReference && (dyn->groundReference.x != 0.0f || dyn->groundReference.y != 0.0f);
}

bool CVehicleCallbacks::IsBraking() { return m_controls[kVehicleControl_Brake]->GetFloat() >= kVehiclePedalPressed; }
bool CVehicleCallbacks::IsAccelerating() {
    return m_controls[kVehicleControl_Throttle]->GetFloat() >= kVehiclePedalPressed;
}

int CVehicleCallbacks::TakeWasPlaced() {
    const int placed = m_justPlaced;
    m_justPlaced = 0;
    return placed;
}

qvPhysicsObject* CVehicleCallbacks::GetWaterPlane() {
    QV::Lump* lump = GetVehicleLump();
    return lump ? lump->physicsObject : nullptr;
}

void CVehicleCallbacks::GetLookPivot(qvV3* out) {
    QV_ASSERT_MSG(out, "GetLookPivot needs its vector");
    const qvDynSimpleObject* body = m_rig.GetBody();
    *out = body ? body->centreOfMass : qvV3{};
}

bool CVehicleCallbacks::GetGroundNormal(qvV3* out) {
    QV_ASSERT_MSG(out, "GetGroundNormal needs its vector");
    if (!IsWallClimber()) return false;
    const qvDynVehicle* dyn = GetDynamicsVehicle();
    const qvDynSimpleObject* body = GetBody();
    if (!dyn || !body) return false;
    if (qv_AR_IsPlayingBack()) {
        // A replay keeps no wheel contacts: the surface below the centre of mass along the car's own down.
        QV::Lump* world = Self().FindWorldRoot();
        const QV::Lump* lump = GetVehicleLump();
        if (!world || !lump) return false;
        qvM34 matrix{};
        lump->GetWorldMatrix(&matrix);
        qvV3 centre{};
        qv_V3_MulM34To(&centre, body->centreOfMass, matrix);
        const float reach = body->boundRadius + kVehicleGroundRayMargin;
        const QV::LumpRay ray{centre, {-matrix.m[1][0] * reach, -matrix.m[1][1] * reach, -matrix.m[1][2] * reach}, 0};
        QV::LumpRayHit hit{};
        float fraction = 0.0f;
        if (!QV::Lump::RayIntersectDetailed(world, ray, nullptr, &hit, &fraction)) return false;
        *out = hit.normal;
        return true;
    }
    // Live: the contact normals of the wheels on the ground, each as strong as the load it carries.
    qvV3 sum{};
    bool touching = false;
    for (int i = 0; i < dyn->wheelCount && i < kQvDynVehicleWheels; ++i) {
        const qvDynVehicleWheel& wheel = dyn->wheels[i];
        if (wheel.contact.flags == 0) continue;
        touching = true;
        sum.x += wheel.contact.normal.x * wheel.load;
        sum.y += wheel.contact.normal.y * wheel.load;
        sum.z += wheel.contact.normal.z * wheel.load;
    }
    if (!touching) return false;
    const float squared = qv_V3_Dot(sum, sum);
    if (squared <= kVehicleGroundNormalVanishes) {
        *out = {1.0f, 0.0f, 0.0f};
        return true;
    }
    const float length = std::sqrt(squared);
    *out = {sum.x / length, sum.y / length, sum.z / length};
    return true;
}

bool CVehicleCallbacks::GetCameraOffsets(float* distance, float* tilt) {
    QV_ASSERT_MSG(distance && tilt, "GetCameraOffsets needs its distance and tilt");
    // The towed trailer's camera distance and tilt; two zeros when nothing is towed.
    *distance = 0.0f;
    *tilt = 0.0f;
    if (!m_towedTrailer) return false;
    m_towedTrailer->GetCameraSettings(distance, tilt);
    return true;
}

const ITargetSpecificCameraDetails* CVehicleCallbacks::GetCameraDetails() {
    IVehicleCarLot* lot = Vehicles_GetCarLot();
    return lot ? lot->FindCameraDetails(m_name) : nullptr;
}

void CVehicleCallbacks::SetBodyVisible(bool visible) {
    QV::Lump* lump = GetVehicleLump() ? GetVehicleLump() : m_rootLump;
    if (!lump) return;
    if (visible) lump->flags &= ~kVehicleBodyHiddenFlags;
    else lump->flags |= kVehicleBodyHiddenFlags;
}

int CVehicleCallbacks::GetOwnerNumber() { return m_owner ? m_owner->GetSlotIndex() : -1; }

QV::Lump* CVehicleCallbacks::GetLump() { return GetVehicleLump(); }

float CVehicleCallbacks::GetWaterValue() {
    const qvPhysicsObject* body = GetWaterPlane();
    return body ? body->submerged : 0.0f;
}

void CVehicleCallbacks::ApplyEjectView(QV::Lump* camera) {
    for (const auto& figure : m_driverFigures)
        if (figure && figure->PlaceEjectCamera(camera)) return;
}

void CVehicleCallbacks::SetViewerPosition(const qvV3* position) {
    for (const auto& figure : m_driverFigures)
        if (figure) figure->SetViewPoint(position);
}

bool CVehicleCallbacks::GetInCarPosition(qvV3* out) {
    QV_ASSERT_MSG(out, "GetInCarPosition needs its vector");
    // The viewpoint is the driver's: the middle of the first driver box's top face (its first four points,
    // the box's corners sorted highest first), moved by the in-car camera offset. Without a finished box or
    // a driver figure the camera keeps its own place.
    if (m_driverFigures.empty() || structure.GetDriverBoxCount() == 0) return false;
    CDriverBox* box = structure.GetDriverBox(0);
    if (!box || !box->IsComplete()) return false;
    qvV3 points[kDriverBoxCorners + 1];
    box->Update(points);
    const qvV3& offset = GetInCarCameraOffset();
    *out = {(points[0].x + points[1].x + points[2].x + points[3].x) * 0.25f + offset.x,
            (points[0].y + points[1].y + points[2].y + points[3].y) * 0.25f + offset.y,
            (points[0].z + points[1].z + points[2].z + points[3].z) * 0.25f + offset.z};
    return true;
}

int CVehicleCallbacks::GetWheelsOnGround() { return m_controls[kVehicleControl_NumWheelsOnGround]->GetInt(); }

// ---- Powerup effect target -------------------------------------------------------------------------------

void CVehicle::GetLocalVelocity(qvV3* out) {
    const qvDynSimpleObject* body = m_rig.GetBody();
    QV::Lump* lump = GetVehicleLump();
    if (!body || !lump) {
        *out = {};
        return;
    }
    qvM34 world{};
    lump->GetWorldMatrix(&world);
    qv_V3_MulM34RotationTransposedTo(out, body->velocity, world);
}

float CVehicle::GetRevs() { return m_engineRevs ? m_engineRevs->GetFloat() : 0.0f; }

float CVehicle::GetWheelRatio() {
    // Wheels that came off (or were switched off) count neither way; with none left the ratio is 0.
    const std::int32_t wheels = m_complicatedWheels ? m_complicatedWheels->GetWheelCount() : 0;
    int remaining = 0;
    for (int n = 0; n < wheels; ++n) {
        if (!IsWheelOut(n)) ++remaining;
    }
    if (remaining == 0) return 0.0f;
    return static_cast<float>(m_controls[kVehicleControl_NumWheelsOnGround]->GetInt()) / static_cast<float>(remaining);
}

const std::vector<VehicleVfxAnchorPoint>* CVehicle::ResolveVfxAnchor(const std::string& anchor) {
    const auto cached = m_vfxAnchors.find(anchor);
    if (cached != m_vfxAnchors.end()) return &cached->second;
    IVehicleRace* race = Vehicles_GetRace();
    QV::Lump* lump = GetVehicleLump();
    std::vector<VehicleVfxAttachPoint> points;
    if (!race || !lump || !race->FindVfxAnchor(m_name.c_str(), anchor.c_str(), &points)) return nullptr;
    std::vector<VehicleVfxAnchorPoint>& resolved = m_vfxAnchors[anchor];
    for (const VehicleVfxAttachPoint& point : points) {
        // The point rides on the part that holds its lump (the vehicle's origin without one).
        QV::Lump* holder = point.lumpName.empty() ? nullptr : QV::Lump::FindByName(lump, point.lumpName.c_str());
        qvV3 at{};
        if (holder && holder != lump) {
            qvM34 relative{};
            QV::Lump::GetRelativeMatrix(&relative, holder, lump);
            at = {relative.m[3][0], relative.m[3][1], relative.m[3][2]};
        }
        VehicleVfxAnchorPoint entry{point, {}};
        PartAnchor_Bind(&entry.anchor, &structure, at, nullptr);
        resolved.push_back(std::move(entry));
    }
    return &resolved;
}

void CVehicle::PlayEntry(const PowerupVfxEntryRef& entry, const void* key, QV::Lump* chase, QV::Lump* target) {
    (void)chase;
    QV::Lump* lump = GetVehicleLump();
    if (!lump || !entry.name || !entry.name[0]) return;
    const std::string anchor = entry.positionTag ? entry.positionTag : "";
    const std::vector<VehicleVfxAnchorPoint>* points = ResolveVfxAnchor(anchor);
    if (!points) return;
    const bool tendril = PowerupVfx_IsTendril(entry.name);
    std::vector<PowerupVfxInputBinding> bindings;
    if (!tendril) GetVfxInputs(&bindings);
    float extent = 1.0f;
    if (entry.scaleToFitOwner) {
        float box[6] = {};
        GetBounds(box);
        extent = std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2]});
    }
    for (const VehicleVfxAnchorPoint& each : *points) {
        const VehicleVfxAttachPoint& point = each.point;
        qvV3 at = PartAnchor_GetPosition(&each.anchor);
        qv_V3_Add(&at, point.offset);
        if (tendril) {
            // A tendril runs from the point to the target and keeps no record.
            if (target && target != lump) PowerupVfx_PlayTendril(entry, at, entry.duration, lump, target, {0.0f, 0.0f, 0.0f});
            continue;
        }
        // The key text is the anchor, "." and the point id's low byte as a character (id 0 ends the text).
        std::string keyText = anchor + ".";
        if (const char id = static_cast<char>(point.id & 0xFF); id != '\0') keyText += id;
        const qvV3 scale{point.scale.x * extent, point.scale.y * extent, point.scale.z * extent};
        PlayAtAttachPoint(keyText.c_str(), at, qv_Euler_FromAxisTurns(point.angle, point.order), scale, lump, key, entry,
                          point.id, &bindings);
    }
}

void CVehicle::GetPowerupTargetPoint(qvV3* out) {
    QV_ASSERT_MSG(out, "GetPowerupTargetPoint needs its vector");
    *out = {};
    QV::Lump* lump = GetVehicleLump();
    if (!lump) return;
    qvM34 world{};
    lump->GetWorldMatrix(&world);
    const qvV3& o = m_powerupTargetOffset;
    if (o.x == 0.0f && o.y == 0.0f && o.z == 0.0f) {
        *out = {world.m[3][0], world.m[3][1], world.m[3][2]};
        return;
    }
    qv_V3_MulM34To(out, o, world);
}

// ---- Collision display -----------------------------------------------------------------------------------

void CVehicle::CycleCollisionDisplay() {
    m_collisionDisplayMode = (m_collisionDisplayMode + 1) % kVehicleCollisionDisplayModes;
    ShowCollisionDisplay();
    // The towed vehicles show the same mode.
    const int mode = m_collisionDisplayMode;
    ForEachInTowChain([this, mode](CVehicle* vehicle) {
        if (vehicle == this) return;
        vehicle->m_collisionDisplayMode = mode;
        vehicle->ShowCollisionDisplay();
    });
}

void CVehicle::ShowCollisionDisplay() {
    m_shapeDiagnostic.targetLump = m_rootLump;
    m_shapeDiagnostic.Hide();
    const int mode = m_collisionDisplayMode;
    // Modes 1-3 show the forms of one collision group (and those of group 0); mode 4 shows the driver
    // boxes, and a vehicle that cannot show them falls back to the next mode (0, nothing).
    if (mode >= 1 && mode <= 3) {
        m_shapeDiagnostic.ShowCollisionShape(kVehicleCollisionDisplayGroups[mode]);
    } else if (mode == 4) {
        m_shapeDiagnostic.ShowDriverBoxes(&structure);
    }
}

std::int32_t CVehicle_CycleDamageHudMode() {
    std::int32_t& mode = Vehicles_GetShared().damageHudMode;
    mode = (mode + 1) % kVehicleDamageHudModes;
    return mode;
}

std::int32_t CVehicle_GetDamageHudMode() { return Vehicles_GetShared().damageHudMode; }

// ---- The car face ----------------------------------------------------------------------------------------

IVehicleCar* Vehicle_Car(CVehicle* vehicle) { return vehicle; }

const IVehicleCar* Vehicle_Car(const CVehicle* vehicle) { return vehicle; }
