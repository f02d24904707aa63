// game/vehicles/vehicle/network: the vehicle's side of a network game. A human driver's input stream (the
// 5-byte control records and their block code), the rule for moving the rollback earlier, the damage-state
// buffer that makes every machine's copy of a crashed car look alike, and the structure's state checksum
// that the peers compare.
//
// CVehicleNetworkHumanInput: the vehicle's side of a human-driven vehicle's input stream in a network game.
// The driving controls are sampled once per fixed step into a VehicleControls record on the machine that
// drives the vehicle, coded in blocks for the network, and applied back to the rig's controls on every
// machine that follows it. Late records make the followers roll the vehicle back and run it again alone
// (Resimulate); the vehicle answers the rollback's questions through this object.
//
// The timeline itself (one record per 40 ms network frame, the block framing, the fill rules) is the
// engine's human input template, which this class completes with the vehicle's packing, block code,
// prediction, event playing and rollback checks. The vehicle creates one when it gets a network owner
// and keeps it for its life.
//
// Threads: the thread that steps the dynamics.
#pragma once

#include <array>
#include <cstdint>

#include "engine/dynamics/events/qv_TimedEventBuffer.h"
#include "game/vehicles/vehicle/network/VehicleControls.h"
#include "game/vehicles/vehicle/network/VehicleControlsTimeline.h"
#include "game/vehicles/vehicle/network/VehicleRollback.h"

class CVehicle;
class qvDynRig;
struct qvDynRigControl;
struct qvBitStream;

// The inputs a re-simulation replays, as the network layer's per-vehicle stream keeps them: the record of
// a step time, or the newest record it holds when that one is missing; null when it holds none.
class IVehicleControlsHistory {
public:
    virtual ~IVehicleControlsHistory() = default;
    virtual const VehicleControls* FindRecord(std::int32_t time) const = 0;
};

class CVehicleNetworkHumanInput : public VehicleControlsTimeline, public IVehicleControlsHistory {
public:
    // The timeline's ApplyControls(time) next to the record form below.
    using QV::DynNetworkHumanInput<VehicleControls>::ApplyControls;

    // The controls it reads and writes, in binding order.
    enum Control : int {
        kThrottle,
        kLeft,
        kRight,
        kBrake,
        kHandBrake,
        kAnalogSteering,
        kRepair,
        kJumpStart,
        kWheelSpin,
        kGameHorn,
        kActivate,
        kRecover,
        kRecoverAxisX,
        kRecoverAxisZ,
        kControlCount
    };
    static const std::array<const char*, kControlCount> kControlNames;

    // Binds the rig's controls: the five pedals and steering inputs found (or made), the rest made when
    // absent with the value 0.
    CVehicleNetworkHumanInput(qvDynRig& rig, CVehicle& vehicle);
    // Leaves the stream registry when it is registered there.
    ~CVehicleNetworkHumanInput() override;
    CVehicleNetworkHumanInput(const CVehicleNetworkHumanInput&) = delete;
    CVehicleNetworkHumanInput& operator=(const CVehicleNetworkHumanInput&) = delete;

    // Controls to record; nothing while an action replay plays back.
    void PackControls(VehicleControls* record) const;
    // Record to controls ("RECOVER" holds "LEFT" and "RIGHT" at 0).
    void ApplyControls(const VehicleControls& record);
    void MakeDefaultRecord(VehicleControls* out, std::int32_t time) const;
    // The input's time less the mechanics time. A late input lowers the rollback time to its own, or, with
    // the partial-rewind switch on, is filed as this input's earliest changed frame.
    std::int32_t NoteInputTime(std::int32_t time, qvNetRollbackClock* clock) const;

    // The block code (VehicleControls.h).
    void WriteBlockHeader(const VehicleControls* records, int count, qvBitStream* stream, std::uint32_t* flags) const;
    void ReadBlockHeader(qvBitStream* stream, std::uint32_t* flags, VehicleControls* previous) const;
    void DecodeRecord(VehicleControls* out, const VehicleControls& previous, qvBitStream* stream, std::uint32_t flags) const;
    void EncodeRecord(const VehicleControls& record, const VehicleControls& previous, qvBitStream* stream,
                      std::uint32_t flags) const;

    // Late inputs reached back before the present: the vehicle alone goes back to its recorded state at
    // the first step of [from, to] it can start from (never before the rollback floor) and runs the steps
    // up to to again with the inputs the history gives for each step, recording its body's state after
    // each one. Applies the input of to and returns it (null when the history has none). Times are
    // mechanics milliseconds; now is the present.
    const VehicleControls* Resimulate(std::int32_t from, std::int32_t to, std::int32_t now,
                                      const IVehicleControlsHistory& history, qvNetRollbackClock* clock);

    // The rollback's questions, answered by the vehicle.
    void CheckRollbackForInteractions(std::int32_t from, std::int32_t to, qvNetRollbackClock* clock);
    void CheckRollbackForNearbyObjects(std::int32_t from, std::int32_t to, qvNetRollbackClock* clock);
    // A network vehicle event reaches the vehicle's own event handling.
    void PlayEvent(int type, const std::uint8_t* data, int size) override;

    qvDynRigControl* GetBoundControl(Control control) const { return m_controls[control]; }

    // The timeline as the re-simulation's history: the record of the time, else the latest one.
    const VehicleControls* FindRecord(std::int32_t time) const override;
    // The partial rewind of this vehicle alone over its own timeline, and the rollback's two checks, on
    // the rollback figures the timeline is bound to.
    void ResimulateRange(std::int32_t from, std::int32_t to, std::int32_t now) override;
    void CheckPartialRewindInteractions(std::int32_t from, std::int32_t to) override;
    void CheckPartialRewindNearby(std::int32_t from, std::int32_t to) override;

protected:
    // The timeline's vehicle side.
    void GetCurrentControls(VehicleControls* record) override { PackControls(record); }
    void ApplyControlsRecord(const VehicleControls& record) override { ApplyControls(record); }
    // Frames at or after the present have not been simulated yet: nothing to re-run for them. With the
    // partial-rewind switch on an earlier frame is filed in the registry's partial-rewind map.
    void MarkFrameChanged(std::int32_t t) override;
    // The block code and the prediction are the timeline's: the vehicle's record code and its latest
    // record.

private:
    // One mechanics step of this vehicle alone, as the world's tick would run it for the vehicle.
    void StepAlone(std::int32_t step_ms);
    // One of the rollback's checks, on the bound figures or on the session's re-simulation time.
    using RollbackCheck = void (CVehicleNetworkHumanInput::*)(std::int32_t, std::int32_t, qvNetRollbackClock*);
    void CheckAgainstResimulation(std::int32_t from, std::int32_t to, RollbackCheck check);

    qvDynRig& m_rig;
    CVehicle& m_vehicle;
    std::array<qvDynRigControl*, kControlCount> m_controls{};
    mutable VehicleControls m_found{};  // FindRecord's answer
};
