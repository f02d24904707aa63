// The wheels' record of the action replay ("WheelAnimation"): once a frame the wheels' controls and the
// dynamics vehicle's per-wheel values are recorded, and a replay puts them back so that the wheels pose
// as they did. The record is 8 + 44 bytes per wheel, 32-bit little-endian fields, written field by field.
//
// Threads: the record is built and committed on the rig's pass; the play callback runs on the replay's
// thread, which owns the vehicles while it plays.
#include <cstring>
#include <utility>

#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr const char* kQvWheelAnimationName = "WheelAnimation";
constexpr std::uint32_t kQvWheelAnimationHeader = 8;
constexpr std::uint32_t kQvWheelAnimationPerWheel = 44;
// The type's registration: its extra value (flags 8 and 16: a skip applies only the nearest record), its
// reverse mode (the record before is applied again) and how far back a step looks.
constexpr std::uint32_t kQvWheelAnimationFlags = 24;
constexpr int kQvWheelAnimationReverse = 2;
constexpr std::int32_t kQvWheelAnimationWindowMs = 500000;

int ReplaySize(const void* object, const void* payload) {
    (void)payload;
    const auto* wheels = static_cast<const CComplicatedWheels*>(object);
    return wheels ? static_cast<int>(wheels->GetReplayRecordSize()) : static_cast<int>(kQvWheelAnimationHeader);
}

void ReplayPlay(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                float direction) {
    (void)blend;
    (void)direction;
    auto* wheels = static_cast<CComplicatedWheels*>(object);
    if (!wheels || !payload) return;
    wheels->PlayReplayRecord(static_cast<const std::uint8_t*>(payload), qv_AR_ItemSize(type, object, payload));
}

float ControlValue(const qvDynRigControl* control) { return control ? control->GetFloat() : 0.0f; }

}  // namespace

void CComplicatedWheels::RegisterReplayType() {
    VehicleSharedState& shared = Vehicles_GetShared();
    // A type kept from before the replay freed every type is gone: registered afresh, never followed.
    if (shared.wheelAnimationType && shared.wheelAnimationGeneration == qv_AR_GetSessionTypesGeneration()) return;
    shared.wheelAnimationType = qv_AR_RegisterSessionType(0, ReplaySize, nullptr, ReplayPlay, kQvWheelAnimationFlags,
                                                          kQvWheelAnimationReverse, nullptr, kQvWheelAnimationName,
                                                          kQvWheelAnimationWindowMs);
    shared.wheelAnimationGeneration = qv_AR_GetSessionTypesGeneration();
}

void CComplicatedWheels::UnregisterReplayType() {
    VehicleSharedState& shared = Vehicles_GetShared();
    qvARSessionType* type = std::exchange(shared.wheelAnimationType, nullptr);
    // A freed type's address may be a newer type's: only one of this generation is unregistered.
    if (type && shared.wheelAnimationGeneration == qv_AR_GetSessionTypesGeneration()) qv_AR_UnregisterSessionType(type);
}

qvARSessionType* CComplicatedWheels::GetReplayType() {
    const VehicleSharedState& shared = Vehicles_GetShared();
    return shared.wheelAnimationGeneration == qv_AR_GetSessionTypesGeneration() ? shared.wheelAnimationType : nullptr;
}

std::uint32_t CComplicatedWheels::GetReplayRecordSize() const {
    return kQvWheelAnimationHeader + kQvWheelAnimationPerWheel * static_cast<std::uint32_t>(m_wheels.size());
}

std::vector<std::uint8_t> CComplicatedWheels::BuildReplayRecord() const {
    std::vector<std::uint8_t> record;
    record.reserve(GetReplayRecordSize());
    QV::ByteWriter<std::vector<std::uint8_t>> out(record);
    const qvDynVehicle* dyn = GetDynamicsVehicle();
    out.F32(ControlValue(m_steerAngleSmoothed));
    out.F32(dyn ? dyn->height : 0.0f);
    for (const auto& wheel : m_wheels) {
        const std::int32_t i = wheel->number;
        const bool engine = i >= 0 && i < kComplicatedDynamicsWheels;
        out.U8(engine ? 1 : 0);
        out.U8(0);
        out.U8(0);
        out.U8(0);
        const qvDynVehicleWheel* w = engine && dyn ? &dyn->wheels[i] : nullptr;
        out.F32(engine ? ControlValue(m_offsets[i]) : 0.0f);
        out.F32(engine ? ControlValue(m_rotations[i]) : 0.0f);
        out.F32(w ? w->spin : 0.0f);
        out.F32(w ? w->rayOffset : 0.0f);
        out.F32(w ? w->position.x : 0.0f);
        out.F32(w ? w->position.y : 0.0f);
        out.F32(w ? w->position.z : 0.0f);
        // An extra wheel keeps its own contact values where an engine wheel has the dynamics'.
        out.F32(engine ? (w ? w->length : 0.0f) : wheel->ownSuspension);
        out.F32(engine ? (w ? w->travel : 0.0f) : wheel->ownSecondContact);
        out.F32(w ? w->top : 0.0f);
    }
    return record;
}

bool CComplicatedWheels::PlayReplayRecord(const std::uint8_t* record, std::uint32_t size) {
    if (!record || size != GetReplayRecordSize()) {
        // A record of another car (a different wheel count): nothing of it is read.
        qv_Log("%s: \"%s\" record of %u bytes skipped; this vehicle's is %u bytes",
               m_vehicle ? Vehicle_Car(m_vehicle)->GetVehicleName().c_str() : "", kQvWheelAnimationName, size,
               GetReplayRecordSize());
        return false;
    }
    QV::ByteCursor in(record, size);
    qvDynVehicle* dyn = GetDynamicsVehicle();
    float steer = 0.0f;
    float height = 0.0f;
    in.ReadF32(&steer);
    in.ReadF32(&height);
    if (m_steerAngleSmoothed) m_steerAngleSmoothed->SetFloat(steer);
    if (dyn) dyn->height = height;
    for (const auto& wheel : m_wheels) {
        std::uint8_t flag = 0;
        in.ReadU8(&flag);
        in.Skip(3);
        float v[10] = {};
        for (float& value : v) in.ReadF32(&value);
        const std::int32_t i = wheel->number;
        if (flag && i >= 0 && i < kComplicatedDynamicsWheels) {
            if (m_offsets[i]) m_offsets[i]->SetFloat(v[0]);
            if (m_rotations[i]) m_rotations[i]->SetFloat(v[1]);
            if (dyn) {
                qvDynVehicleWheel& w = dyn->wheels[i];
                // The ride offset is the live vehicle's own (it carries the switched-off marks).
                w.spin = v[2];
                w.position = {v[4], v[5], v[6]};
                w.length = v[7];
                w.travel = v[8];
                w.top = v[9];
            }
        } else if (!flag) {
            wheel->ownSuspension = v[7];
            wheel->ownSecondContact = v[8];
        }
    }
    return in.Ok();
}

void CComplicatedWheels::Update() {
    const qvDynSimpleObject* body = rig ? rig->GetBody() : nullptr;
    if (body && body->frozenAtPreparation) return;
    // A tyre or rim set whose material was overridden needs no bindings dropped: the models keep none, each
    // queued draw resolves its lump's material afresh.
    if (qv_AR_IsPlayingBack()) return;
    qvARSessionType* type = GetReplayType();
    if (!type || !qv_AR_IsRecording()) return;
    const std::vector<std::uint8_t> record = BuildReplayRecord();
    // An emptied staging buffer of the type (a buffer given back may still hold another record's items).
    qvARStagingBuffer* buffer = qv_AR_BeginRecord(type);
    if (!buffer) return;
    qv_AR_AddItem(buffer, this, record.data());
    qv_AR_CommitRecord(buffer);
}
