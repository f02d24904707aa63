#include "game/vehicles/vehicle/network/CVehicleNetworkHumanInput.h"

#include <algorithm>

#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/netsync/qv_NetSyncFixes.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/damage/VehicleDamageLog.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

const std::array<const char*, CVehicleNetworkHumanInput::kControlCount> CVehicleNetworkHumanInput::kControlNames = {
    "THROTTLE", "LEFT",     "RIGHT",    "BRAKE",  "HAND_BRAKE", "ANALOG_STEERING", "REPAIR",
    "JUMP_START", "WHEEL_SPIN", "GAME_HORN", "ACTIVATE", "RECOVER", "RECOVER_AXIS_X", "RECOVER_AXIS_Z"};

namespace {

// The first five are float controls found by name; the others are made when absent.
constexpr int kQvFoundControls = 5;

// The byte-0 flag of each flag control.
struct FlagControl {
    CVehicleNetworkHumanInput::Control control;
    std::uint8_t bit;
};
constexpr FlagControl kQvFlagControls[] = {
    {CVehicleNetworkHumanInput::kActivate, kControls_Activate},   {CVehicleNetworkHumanInput::kGameHorn, kControls_Horn},
    {CVehicleNetworkHumanInput::kJumpStart, kControls_JumpStart}, {CVehicleNetworkHumanInput::kRepair, kControls_Repair},
    {CVehicleNetworkHumanInput::kRecover, kControls_Recover},     {CVehicleNetworkHumanInput::kWheelSpin, kControls_WheelSpin},
};

}  // namespace

CVehicleNetworkHumanInput::CVehicleNetworkHumanInput(qvDynRig& rig, CVehicle& vehicle) : m_rig(rig), m_vehicle(vehicle) {
    for (int i = 0; i < kControlCount; ++i) {
        const char* name = kControlNames[static_cast<std::size_t>(i)];
        m_controls[static_cast<std::size_t>(i)] = i < kQvFoundControls ? m_rig.GetControl(name) : m_rig.AddControl(name, 0);
        QV_ASSERT(m_controls[static_cast<std::size_t>(i)] != nullptr);
    }
}

CVehicleNetworkHumanInput::~CVehicleNetworkHumanInput() {
    qvNetInputSync* sync = qv_NetInputSync_Get();
    if (qv_NetInputSync_FindId(sync, this) >= 0) qv_NetInputSync_Remove(sync, this);
}

void CVehicleNetworkHumanInput::PackControls(VehicleControls* record) const {
    if (!record || qv_AR_IsPlayingBack()) return;
    auto& b = record->bytes;
    // The steering kind is kept as far as a block carries it (its bit 0): the owner drives its car with the
    // record every other machine decodes, so a kind the wire drops (a computer driver's analogue steering,
    // 2) must not steer the owner's car alone, or the copies of the car on the other machines go their own
    // way from the first turn.
    std::uint8_t byte0 = static_cast<std::uint8_t>(m_controls[kAnalogSteering]->GetInt() & kControls_SteeringMask & 0x01);
    for (const FlagControl& flag : kQvFlagControls) {
        if (m_controls[flag.control]->GetInt() != 0) byte0 |= flag.bit;
    }
    b[0] = byte0;
    b[1] = VehicleControls_PackPedal(m_controls[kThrottle]->GetFloat());
    b[2] = static_cast<std::uint8_t>(VehicleControls_PackPedal(m_controls[kBrake]->GetFloat()) |
                                     (m_controls[kHandBrake]->GetFloat() != 0.0f ? kControls_HandBrake : 0));
    b[3] = VehicleControls_PackPedal(m_controls[kLeft]->GetFloat());
    b[4] = VehicleControls_PackPedal(m_controls[kRight]->GetFloat());
    if (byte0 & kControls_Recover) {
        b[3] = VehicleControls_PackAxis(m_controls[kRecoverAxisX]->GetFloat());
        b[4] = VehicleControls_PackAxis(m_controls[kRecoverAxisZ]->GetFloat());
    }
}

void CVehicleNetworkHumanInput::ApplyControls(const VehicleControls& record) {
    const auto& b = record.bytes;
    m_controls[kAnalogSteering]->SetInt(b[0] & kControls_SteeringMask);
    for (const FlagControl& flag : kQvFlagControls) m_controls[flag.control]->SetInt((b[0] & flag.bit) ? 1 : 0);
    m_controls[kThrottle]->SetFloat(VehicleControls_ApplyPedal(b[1]));
    m_controls[kBrake]->SetFloat(VehicleControls_ApplyPedal(b[2] & kControls_BrakeMask));
    m_controls[kHandBrake]->SetFloat((b[2] & kControls_HandBrake) ? 1.0f : 0.0f);
    if (b[0] & kControls_Recover) {
        m_controls[kLeft]->SetFloat(0.0f);
        m_controls[kRight]->SetFloat(0.0f);
        m_controls[kRecoverAxisX]->SetFloat(VehicleControls_ApplyAxis(b[3]));
        m_controls[kRecoverAxisZ]->SetFloat(VehicleControls_ApplyAxis(b[4]));
    } else {
        m_controls[kLeft]->SetFloat(VehicleControls_ApplyPedal(b[3]));
        m_controls[kRight]->SetFloat(VehicleControls_ApplyPedal(b[4]));
    }
}

void CVehicleNetworkHumanInput::MakeDefaultRecord(VehicleControls* out, std::int32_t time) const {
    (void)time;
    if (out) *out = VehicleControls_Default();
}

std::int32_t CVehicleNetworkHumanInput::NoteInputTime(std::int32_t time, qvNetRollbackClock* clock) const {
    const std::int32_t ahead = time - qv_Time_GetMechanicsMs();
    if (ahead >= 0) return ahead;
    // With the partial-rewind switch on the time is this input's earliest changed frame in the registry.
    qvNetInputSync* sync = qv_NetInputSync_Get();
    const std::int32_t limit = qv_Time_GetMechanicsMs() - kQvNetRewindFrameLimit * kQvHumanInputFrameMs;
    if (sync->partialRewindOn && qv_Timers_FilePartialRewind(sync, this, time, limit)) return ahead;
    VehicleRollback_Lower(clock, time);
    return ahead;
}

void CVehicleNetworkHumanInput::WriteBlockHeader(const VehicleControls* records, int count, qvBitStream* stream,
                                                 std::uint32_t* flags) const {
    VehicleControls_WriteHeader(records, count, stream, flags);
}

void CVehicleNetworkHumanInput::ReadBlockHeader(qvBitStream* stream, std::uint32_t* flags, VehicleControls* previous) const {
    VehicleControls_ReadHeader(stream, flags, previous);
}

void CVehicleNetworkHumanInput::DecodeRecord(VehicleControls* out, const VehicleControls& previous, qvBitStream* stream,
                                             std::uint32_t flags) const {
    VehicleControls_Decode(out, previous, stream, flags);
}

void CVehicleNetworkHumanInput::EncodeRecord(const VehicleControls& record, const VehicleControls& previous,
                                             qvBitStream* stream, std::uint32_t flags) const {
    VehicleControls_Encode(record, previous, stream, flags);
}

// ---- Re-simulation ----------------------------------------------------------------------------------------

const VehicleControls* CVehicleNetworkHumanInput::Resimulate(std::int32_t from, std::int32_t to, std::int32_t now,
                                                             const IVehicleControlsHistory& history,
                                                             qvNetRollbackClock* clock) {
    const std::int32_t step = qv_Time_GetMechanicsStepMs();
    qvDynSimpleObject* body = m_vehicle.GetBody();
    QV::IDynRecordedDynamicObject* recorder = body ? qv_Physics_GetRecordedDynamicObject(body) : nullptr;
    if (step > 0 && recorder) {
        // The first step whose previous state was recorded, never before the oldest time a rollback may
        // reach.
        std::int32_t start = from;
        while (start <= to && !recorder->HasRecord(start - step)) start += step;
        if (clock && clock->floorMs > start) start = clock->floorMs;
        if (start <= to) {
            // Everything below sees a re-simulated step: damage, sounds and replay records stay as the
            // first run left them.
            const int mode = qv_Physics_SetResimulationMode(1);
            const bool resimulating = clock && clock->resimulating;
            if (clock) clock->resimulating = true;
            // The damage the steps since the start recorded is undone, one step at a time from the newest,
            // so that the re-run steps record it again.
            IVehicleDamageLog* damageLog = m_vehicle.damageLog.get();
            if (damageLog) {
                const std::int32_t steps = std::min<std::int32_t>((now - start) / step, kDamageLogSteps);
                for (std::int32_t i = 1; i <= steps; ++i) damageLog->Replay(now - i * step);
            }
            qv_DynNetStates_RestoreOrRecord(body, start);
            for (std::int32_t t = start + step; t <= to; t += step) {
                qv_Physics_SetMechanicsTime(t);
                if (const VehicleControls* record = history.FindRecord(t - step)) ApplyControls(*record);
                // Each re-run step starts a fresh entry of the damage history, stamped with the clock.
                if (damageLog) damageLog->Advance();
                StepAlone(step);
                // left out(game/race): the race's deferred list emptied, lowering the rollback time to t -
                // step: no race text says what the list holds or what fills it.
                // Recorded and put back from the record, so the state carried on is the one every machine
                // records.
                qv_DynNetStates_Quantise(body, t);
            }
            if (clock) clock->resimulating = resimulating;
            qv_Physics_SetResimulationMode(mode);
        }
    }
    const VehicleControls* last = history.FindRecord(to);
    if (last) ApplyControls(*last);
    return last;
}

void CVehicleNetworkHumanInput::StepAlone(std::int32_t step_ms) {
    qvDynSimpleObject* body = m_vehicle.GetBody();
    if (!body) return;
    // The tick's passes for this vehicle only: its body's requests and forces, the rig's dynamics work,
    // the body stepped alone in the world, then the rig's after-step and final passes.
    if (QV::Lump* lump = m_vehicle.GetVehicleLump()) qv_Physics_StepListBody(lump, step_ms);
    // left out(game/powerups): a note of interaction when an active powerup of the vehicle asks for one: no
    // powerup text says when an instance asks for one, so none does.
    m_rig.RunProcessDynamics();
    // Stepped alone the body meets no other body, so its contact state never asks for a note of
    // interaction here.
    qv_Physics_StepBody(body);
    qvIDynRigDelegate* delegate = m_rig.GetDelegate();
    delegate->PostDynamics(&m_rig);
    for (qvDynRigAttachment* attachment : m_rig.GetAttachments()) attachment->PostDynamics();
    delegate->EndStep(&m_rig);
    for (qvDynRigAttachment* attachment : m_rig.GetAttachments()) attachment->EndStep();
}

void CVehicleNetworkHumanInput::CheckRollbackForInteractions(std::int32_t from, std::int32_t to, qvNetRollbackClock* clock) {
    m_vehicle.CheckRollbackForInteractions(from, to, clock);
}

void CVehicleNetworkHumanInput::CheckRollbackForNearbyObjects(std::int32_t from, std::int32_t to, qvNetRollbackClock* clock) {
    m_vehicle.CheckRollbackForNearbyObjects(from, to, clock);
}

void CVehicleNetworkHumanInput::PlayEvent(int type, const std::uint8_t* data, int size) {
    m_vehicle.ApplyInputEvent(type, data, size);
}

// ---- The timeline's vehicle side ------------------------------------------------------------------------

const VehicleControls* CVehicleNetworkHumanInput::FindRecord(std::int32_t time) const {
    // Reading an older block goes through the timeline's scratch block, which is no part of the records.
    auto* self = const_cast<CVehicleNetworkHumanInput*>(this);
    if (self->ReadRecordAt(time, &m_found) || self->ReadRecordAt(GetLatestTime(), &m_found)) return &m_found;
    return nullptr;
}

void CVehicleNetworkHumanInput::ResimulateRange(std::int32_t from, std::int32_t to, std::int32_t now) {
    Resimulate(from, to, now, *this, GetRollbackClock());
}

void CVehicleNetworkHumanInput::CheckPartialRewindInteractions(std::int32_t from, std::int32_t to) {
    CheckAgainstResimulation(from, to, &CVehicleNetworkHumanInput::CheckRollbackForInteractions);
    // The vehicle's queued input events are played by the world's steps only: a run alone would skip the
    // first one in the range, so the world's rewind goes back to it.
    qvTimedEventBuffer& events = GetEventQueue();
    for (std::int32_t t = from; t <= to && events.Size() > 0; t += kQvHumanInputFrameMs) {
        if (!events.EventsAt(t).empty()) {
            MarkResimulation(t);
            break;
        }
    }
}

void CVehicleNetworkHumanInput::CheckPartialRewindNearby(std::int32_t from, std::int32_t to) {
    CheckAgainstResimulation(from, to, &CVehicleNetworkHumanInput::CheckRollbackForNearbyObjects);
}

void CVehicleNetworkHumanInput::CheckAgainstResimulation(std::int32_t from, std::int32_t to, RollbackCheck check) {
    if (qvNetRollbackClock* clock = GetRollbackClock()) {
        (this->*check)(from, to, clock);
        return;
    }
    // Without bound figures the session keeps the re-simulation time: the check answers on figures of
    // its own, and a time it lowered is marked on the session's.
    qvNetRollbackClock own;
    own.tickMs = kQvHumanInputFrameMs;
    own.nowMs = qv_Time_GetMechanicsMs();
    (this->*check)(from, to, &own);
    if (own.rollbackToMs != kQvNoRollback) MarkResimulation(own.rollbackToMs);
}

void CVehicleNetworkHumanInput::MarkFrameChanged(std::int32_t t) {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (t >= now) return;
    // With the partial-rewind switch on, the vehicle alone is run again over its changed frames unless
    // something else was near it. A frame the oldest rewind cannot reach is marked as the world's rewind
    // would take it (from the oldest frame it still reaches).
    qvNetInputSync* sync = qv_NetInputSync_Get();
    if (sync->partialRewindOn &&
        qv_Timers_FilePartialRewind(sync, this, t, now - kQvNetRewindFrameLimit * kQvHumanInputFrameMs)) {
        return;
    }
    MarkResimulation(t);
}
