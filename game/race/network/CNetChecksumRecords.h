// The checksum records of a networked race: after every fixed step each machine stores a check value of
// its simulation, and the dynamics' sync check compares the low 16 bits of the value of a settled time
// between machines (the records are recorded objects). A disagreement marks the game out of step for a
// while and, at most once per 20 s per record, asks for a diagnostics capture.
//
//   CNetChecksumRecord     a ring of 125 values by step: index (time / step) modulo 125, unsigned, so that
//                          a negative time never makes a negative index; a time after the last recording
//                          reads 0, and 0 is never compared
//   CNetAccessoryChecksum  the world: two XXH32 states (seed 0), A over the world matrices of the moving
//                          level objects and vehicle bodies, B over the vehicles' recorded body states;
//                          the value is XXH32 of digest A, digest A, digest B and the race's two inputs
//   CNetVehicleChecksum    the vehicles: XXH32 (seed 0) over the recorded state of every vehicle body
//   CNetPowerupChecksum    the powerups: XXH32 (seed 0) over the checksum record of every powerup instance
//                          the vehicles hold (ordinary, then permanent), vehicle by vehicle in order
//
// Threads: the simulation thread (the race's frame end and the sync check).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/dynamics/netstate/qv_RecordedObjects.h"

class CVehicle;

class CNetChecksumRecord : public QV::IRecordedObject {
public:
    static constexpr int kRingSize = 125;
    static constexpr int kCheckBits = 16;
    static constexpr std::int32_t kDiagnosticsGapMs = 20000;

    // Registered as a recorded object for its life.
    CNetChecksumRecord();
    ~CNetChecksumRecord() override;
    CNetChecksumRecord(const CNetChecksumRecord&) = delete;
    CNetChecksumRecord& operator=(const CNetChecksumRecord&) = delete;

    // Stores the value of the step at the time; the time becomes the last recording time.
    void Store(std::int32_t time, std::uint32_t value);
    std::int32_t GetLastRecordTime() const { return m_lastTime; }
    // Told the game time of every mismatch (the network game's last checksum-mismatch time).
    void SetMismatchSink(std::function<void(std::int32_t)> sink) { m_sink = std::move(sink); }
    // The diagnostics captures asked for so far.
    int GetDiagnosticsRequests() const { return m_diagnostics; }

    // ---- the recorded object ----
    void StoreState(std::int32_t) override {}
    void RestoreState(std::int32_t) override {}
    std::uint32_t GetCheckValue(std::int32_t time) override;
    void ReportMismatch(int peer, std::int32_t time) override;
    int GetCheckBits() override { return kCheckBits; }

    // The ring index of a time for the step (in ms).
    static int RingIndex(std::int32_t time, std::int32_t stepMs);
    // Records every vehicle body's state at the time as the step left it, before the records read them:
    // the world stores the step's states only after its checksums are taken, so the records would read no
    // state in a step's first run and, in a step run again after a rewind, the one its first run left.
    static void RecordVehicleStates(std::int32_t time, const std::vector<CVehicle*>& vehicles);

private:
    std::array<std::uint32_t, kRingSize> m_ring{};
    std::int32_t m_lastTime = 0;
    bool m_recorded = false;
    std::int32_t m_lastReported = 0;  // the time of the last mismatch that asked for diagnostics; 0: none
    int m_diagnostics = 0;
    std::function<void(std::int32_t)> m_sink;
};

class CNetAccessoryChecksum : public CNetChecksumRecord {
public:
    // Records the world at the time with the race's two checksum inputs.
    void Record(std::int32_t time, std::uint32_t inputA, std::uint32_t inputB, const std::vector<CVehicle*>& vehicles);
};

class CNetVehicleChecksum : public CNetChecksumRecord {
public:
    void Record(std::int32_t time, const std::vector<CVehicle*>& vehicles);
};

class CNetPowerupChecksum : public CNetChecksumRecord {
public:
    void Record(std::int32_t time, const std::vector<CVehicle*>& vehicles);
    // The value of the vehicles' powerups as Record stores it.
    static std::uint32_t Compute(const std::vector<CVehicle*>& vehicles);
};
