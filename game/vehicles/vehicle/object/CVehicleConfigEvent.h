// CVehicleConfigEvent: one change of a vehicle's tuning parameter on behalf of a source (a powerup, an
// upgrade level, the game rules, a towed trailer): an override of the value or a multiplier on it.
//
// The vehicle keeps per parameter a chain of these in order of making (VehicleParameterChain); the
// effective value is computed from the in-force ones (CVehicle::RecomputeParameter). In a networked race
// the event is also filed in the mechanics undo history, so a roll-back can take back its making or its
// ending; it is then held by the chain and by the history entries.
//
// Life: in force (end time -1, counted) -> ended (end time set, no longer counted; only the history's
// ending entry keeps it) -> gone (deleted by the last holder's Release; deletion unlinks it).
// The hold count counts the holders beyond the first, as the engine's reference counts do.
//
// Threads: the game update only (the mechanics roll-back runs inside it).
#pragma once

#include <cstdint>

#include "engine/dynamics/history/qv_DynConfigEvent.h"

class CVehicle;
class IParameterChangeRecorder;

// The end time of a change in force.
inline constexpr std::int32_t kVehicleChangeInForce = -1;

class CVehicleConfigEvent : public qvIDynConfigEvent {
public:
    // mode: kQvParameterChangeOverride or kQvParameterChangeScale.
    CVehicleConfigEvent(CVehicle* vehicle, int index, float value, int mode, IParameterChangeRecorder* recorder);
    ~CVehicleConfigEvent() override;
    CVehicleConfigEvent(const CVehicleConfigEvent&) = delete;
    CVehicleConfigEvent& operator=(const CVehicleConfigEvent&) = delete;

    // Undoes one history entry: the making of a change in force (it leaves its chain), or the ending of
    // an ended one (it is in force again and its recorder is told again).
    void Apply() override;
    // Drops one holder; the last deletes the event.
    void Release() override;
    const void* GetOwner() const override;

    // One more holder (a history entry besides the chain).
    void AddHold() { ++m_holds; }
    int GetHolds() const { return m_holds; }

    CVehicle* GetVehicle() const { return m_vehicle; }
    int GetIndex() const { return m_index; }
    float GetValue() const { return m_value; }
    int GetMode() const { return m_mode; }
    IParameterChangeRecorder* GetRecorder() const { return m_recorder; }
    std::int32_t GetEndTime() const { return m_endTime; }
    void SetEndTime(std::int32_t time) { m_endTime = time; }
    bool IsInForce() const { return m_endTime == kVehicleChangeInForce; }

    // The chain links (the next newer and the next older event of the same parameter).
    CVehicleConfigEvent* newer = nullptr;
    CVehicleConfigEvent* older = nullptr;
    bool linked = false;

private:
    int m_holds = 0;
    CVehicle* m_vehicle;
    int m_index;
    std::int32_t m_endTime = kVehicleChangeInForce;
    float m_value;
    int m_mode;
    IParameterChangeRecorder* m_recorder;
};

// The changes of one parameter, oldest to newest; an empty chain has neither end.
struct VehicleParameterChain {
    CVehicleConfigEvent* oldest = nullptr;
    CVehicleConfigEvent* newest = nullptr;
    bool IsEmpty() const { return oldest == nullptr; }
};
