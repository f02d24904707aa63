#include "game/vehicles/damage/DamageRecording.h"

#include <cstring>

#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/damage/Smashing.h"
#include "game/vehicles/damage/TrackDamage.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/animation/VehicleAnimationState.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr const char* kRewindJobName = "DamageRewind";

// A "Crumpling" item is its change count followed by that many 32-byte records.
int CrumplingItemSize(const void* object, const void* payload) {
    (void)object;
    std::uint32_t count = 0;
    std::memcpy(&count, payload, sizeof(count));
    return static_cast<int>(kCrumpleChangeRecordSize * count + sizeof(count));
}

void Crumpling_Replay(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                      float direction) {
    (void)type;
    (void)blend;
    auto* model = static_cast<CCrumpleModel*>(object);
    if (!model || !payload) return;
    const auto* buffer = static_cast<const std::uint8_t*>(payload);
    const auto size = static_cast<std::size_t>(CrumplingItemSize(object, payload));
    model->BeginReplayFrame();
    if (direction < 0.0f) {
        model->ApplyChangesBackward(buffer, size);
    } else {
        model->ApplyChangesForward(buffer, size);
    }
    // Several records of one frame accumulate until the next commit.
    model->replayFrameBegun = true;
}

void WheelDamage_Replay(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                        float direction) {
    (void)type;
    (void)blend;
    WheelDamageItem item;
    std::memcpy(&item, payload, sizeof(item));
    const int side = direction < 0.0f ? 0 : 1;
    WheelDamage_ApplyRecorded(static_cast<CComplicatedWheel*>(object), item.tyreState[side], item.wheelState[side],
                              item.wheelParameter[side], item.tyreDamage[side]);
}

void Smash_Replay(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                  float direction) {
    (void)type;
    (void)blend;
    auto* group = static_cast<CSmashGroup*>(object);
    if (!group || !payload) return;
    SmashItem item;
    std::memcpy(&item, payload, sizeof(item));
    // Either way the group jumps straight to the recorded level, silently.
    SmashGroup_Apply(group, direction < 0.0f ? item.oldLevel : item.newLevel, 0, item.part, -1);
}

// Both directions write the record back; stepping back past the first record hands none, and the state
// stays as it is.
void CarData_Replay(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                    float direction) {
    (void)type;
    (void)blend;
    (void)direction;
    VehicleAnimationState_Restore(static_cast<CCarStructure*>(object), static_cast<const std::uint8_t*>(payload));
}

bool RaceIsNetworked() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race && race->IsNetworked();
}

bool RaceRecoversDesync() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race && race->IsRecoveringDesync();
}

void RewindVehicle(CVehicle* vehicle, std::int32_t time_ms) {
    IVehicleDamageLog* log = Vehicle_Car(vehicle)->GetDamageObject().damageLog.get();
    // The split, part-state and meld entries ride in this one log, so a split rolls back with the rest.
    if (log && log->GetTime() != 0) log->Rewind(time_ms);
    // The damage's draws are seeded afresh at each mechanics time, the first draw of the time seeding them:
    // a step's first run left its seeds drawn on, and the re-run of that step must draw what the first
    // run drew, as the machines that never rewound it did.
    Vehicle_Car(vehicle)->GetStructure().ResetPartSeeds();
}

// One pass over the race's vehicles: trailers (kind 5) or the others.
void RewindPass(const IVehicleRace* race, std::int32_t time_ms, bool trailers, QV::TaskGroup* group) {
    const int count = race->GetVehicleCount();
    for (int i = 0; i < count; ++i) {
        CVehicle* vehicle = race->GetVehicle(i);
        if (!vehicle || (Vehicle_Car(vehicle)->GetPlayerKind() == kVehiclePlayer_Passive) != trailers) continue;
        if (group) {
            group->Submit([vehicle, time_ms]() { RewindVehicle(vehicle, time_ms); }, kRewindJobName);
        } else {
            RewindVehicle(vehicle, time_ms);
        }
    }
    if (group) group->Wait(QV::TaskGroup::kWaitRunQueued);
}

}  // namespace

// ---- Set-up and release ----

void DamageRecording_SetUp() {
    VehicleSharedState& shared = Vehicles_GetShared();
    auto& types = shared.damageTypes;
    // Types of an earlier replay set-up are gone with it: forgotten, never followed.
    if (shared.damageTypesGeneration != qv_AR_GetGeneration()) {
        for (qvARSessionType*& type : types) type = nullptr;
        shared.trackDamageType = nullptr;
    }
    shared.damageTypesGeneration = qv_AR_GetGeneration();
    types[kDamageType_Crumpling] =
        qv_AR_RegisterSessionType(0, CrumplingItemSize, nullptr, Crumpling_Replay, 0, kDamageRecordReverse_Undo,
                                  Crumpling_Replay, "Crumpling", kDamageRecordSearchLimitMs);
    types[kDamageType_WheelAndTyre] =
        qv_AR_RegisterSessionType(kWheelDamageItemSize, nullptr, nullptr, WheelDamage_Replay,
                                  kDamageRecordFlags_NearestOnly, kDamageRecordReverse_Undo, WheelDamage_Replay,
                                  "WheelAndTyreDamage", kDamageRecordSearchLimitMs);
    types[kDamageType_Smashing] =
        qv_AR_RegisterSessionType(kSmashItemSize, nullptr, nullptr, Smash_Replay, kDamageRecordFlags_NearestOnly,
                                  kDamageRecordReverse_Undo, Smash_Replay, "Smashing", kDamageRecordSearchLimitMs);
    types[kDamageType_CarData] =
        qv_AR_RegisterSessionType(kCarDataItemSize, nullptr, nullptr, CarData_Replay, kDamageRecordFlags_NearestOnly,
                                  kDamageRecordReverse_Previous, nullptr, "CarData", kDamageRecordSearchLimitMs);
    TrackDamage_CreateReplayType();
    shared.damageRewindRunning.store(false, std::memory_order_relaxed);
    shared.damageRewindGroup = std::make_unique<QV::TaskGroup>(kDamageRewindGroupSlots, kDamageJobQueue);
    shared.vehicleJobGroup = std::make_unique<QV::TaskGroup>(kVehicleJobGroupSlots, kDamageJobQueue);
}

void VehicleDamage_ReleaseReplayTypes() {
    VehicleSharedState& shared = Vehicles_GetShared();
    // Types registered under an earlier replay set-up were freed with it and are only forgotten.
    const bool current = shared.damageTypesGeneration == qv_AR_GetGeneration();
    for (qvARSessionType*& type : shared.damageTypes) {
        if (type && current) qv_AR_UnregisterSessionType(type);
        type = nullptr;
    }
    if (!current) shared.trackDamageType = nullptr;
    TrackDamage_ReleaseReplayType();
    // The destructors wait for the groups' jobs, running the still-queued ones here.
    shared.damageRewindGroup.reset();
    shared.vehicleJobGroup.reset();
}

qvARSessionType* DamageRecording_GetType(int index) {
    if (index < 0 || index >= kDamageTypeCount) return nullptr;
    return Vehicles_GetShared().damageTypes[static_cast<std::size_t>(index)];
}

// ---- The recording rule ----

DamageRecordingDecision DamageRecording_Decide(const DamageRecordingGates& gates) {
    DamageRecordingDecision decision;
    decision.record = !gates.playingBack && !gates.rewindRunning && !gates.resimulating;
    // A re-run step's changes enter the log as its first run's did: a later rewind over the step must take
    // back what the re-run did, not what the first run did before an earlier rewind took it back.
    decision.log = !gates.playingBack && !gates.rewindRunning && gates.networked && !gates.recoveringDesync && gates.hasLog;
    return decision;
}

void DamageRecording_Record(qvARSessionType* type, int log_kind, CVehicle* vehicle, void* object, const void* item,
                            std::uint32_t size) {
    DamageRecordingGates gates;
    gates.playingBack = qv_AR_IsPlayingBack() && qv_AR_GetState() > 1;
    gates.rewindRunning = Damage_IsRewindRunning();
    gates.resimulating = qv_Physics_GetResimulationMode() != 0;
    gates.networked = RaceIsNetworked();
    gates.recoveringDesync = RaceRecoversDesync();
    gates.hasLog = vehicle && Vehicle_Car(vehicle)->GetDamageObject().damageLog;
    const DamageRecordingDecision decision = DamageRecording_Decide(gates);
    // Without an action replay the type is null and the replay records nothing.
    if (decision.record && type) qv_AR_RecordEvent(type, object, item);
    if (decision.log) Vehicle_Car(vehicle)->GetDamageObject().damageLog->Add(log_kind, object, item, size);
}

// ---- Recorders ----

void Crumpling_Record(CCrumpleModel* model, const void* change_buffer) {
    if (qvARSessionType* type = DamageRecording_GetType(kDamageType_Crumpling)) {
        qv_AR_RecordEvent(type, model, change_buffer);
    }
}

void CarData_Record(CCarStructure* structure, const void* item) {
    if (qv_AR_IsPlayingBack()) return;
    if (qvARSessionType* type = DamageRecording_GetType(kDamageType_CarData)) {
        qv_AR_RecordEvent(type, structure, item);
    }
}

void Smash_RecordLevelChange(CVehicle* vehicle, CSmashGroup* group, float old_level, float new_level,
                             CVehiclePart* part) {
    const SmashItem item{old_level, new_level, part};
    DamageRecording_Record(DamageRecording_GetType(kDamageType_Smashing), kDamageLogKind_Smash, vehicle, group, &item,
                           kSmashItemSize);
}

void WheelDamage_Record(CComplicatedWheel* wheel, std::int32_t tyre_state, std::int32_t wheel_state,
                        float wheel_parameter, float tyre_damage) {
    QV_ASSERT_MSG(wheel, "WheelDamage_Record needs its wheel");
    const WheelDamageItem item{{wheel->tyreState, tyre_state},
                               {wheel->axleState, wheel_state},
                               {wheel->bend, wheel_parameter},
                               {wheel->tyreDamage, tyre_damage}};
    DamageRecording_Record(DamageRecording_GetType(kDamageType_WheelAndTyre), kDamageLogKind_WheelAndTyre,
                           wheel->owner->GetVehicle(), wheel, &item, kWheelDamageItemSize);
}

void WheelDamage_ApplyRecorded(CComplicatedWheel* wheel, std::int32_t tyre_state, std::int32_t wheel_state,
                               float wheel_parameter, float tyre_damage) {
    QV_ASSERT_MSG(wheel, "WheelDamage_ApplyRecorded needs its wheel");
    wheel->SetAxleState(wheel_parameter, wheel_state, true);
    wheel->SetTyreState(tyre_state, 0, true, true);
    wheel->tyreDamage = tyre_damage;
    // A replay shows the recorded systems figures; a rewind or re-simulation makes live figures again.
    if (!qv_AR_IsPlayingBack() && (Damage_IsRewindRunning() || qv_Physics_GetResimulationMode() != 0)) {
        if (CVehicle* vehicle = wheel->owner->GetVehicle()) {
            if (CSystemsDamage* systems = Vehicle_Car(vehicle)->GetSystemsDamage()) systems->evaluated = 0;
        }
    }
    wheel->ApplyGrip(wheel->gripFactor);
}

// ---- Rewind pass ----

void DamageRewind_Run(std::int32_t time_ms, std::int32_t step_count, std::int32_t step_index) {
    (void)step_count;
    (void)step_index;
    VehicleSharedState& shared = Vehicles_GetShared();
    const IVehicleRace* race = Vehicles_GetRace();
    shared.damageRewindRunning.store(true, std::memory_order_relaxed);
    if (race) {
        const bool multiThreaded = Damage_IsMultiThreaded();
        QV::TaskGroup* group = multiThreaded ? shared.damageRewindGroup.get() : nullptr;
        // The per-part work inside a rewind job runs on the job's own thread.
        if (multiThreaded) Damage_SetMultiThreaded(false);
        RewindPass(race, time_ms, false, group);
        // Trailers roll back after the vehicles that tow them.
        RewindPass(race, time_ms, true, group);
        if (multiThreaded) Damage_SetMultiThreaded(true);
    }
    shared.damageRewindRunning.store(false, std::memory_order_relaxed);
}


// ---- Switches ----

bool Damage_IsDisabled() { return Vehicles_GetShared().damageDisabled.load(std::memory_order_relaxed); }
void Damage_Disable() { Vehicles_GetShared().damageDisabled.store(true, std::memory_order_relaxed); }
void Damage_Enable() { Vehicles_GetShared().damageDisabled.store(false, std::memory_order_relaxed); }

bool Damage_IsMultiThreaded() { return Vehicles_GetShared().partRecursionOnWorkers.load(std::memory_order_relaxed); }

void Damage_SetMultiThreaded(bool on) {
    Vehicles_GetShared().partRecursionOnWorkers.store(on, std::memory_order_relaxed);
}

const char* Damage_ToggleCheat() {
    if (Damage_IsDisabled()) {
        Damage_Enable();
        Damage_SetMultiThreaded(true);
        return "MULTI-THREADED DAMAGE";
    }
    Damage_Disable();
    return "Damage disabled";
}
