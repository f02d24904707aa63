// IGameRulesProperties and IGameRules: the race as the game rules, the players and the AI see it.
//
// The race implements both: IGameRulesProperties is the owner face of a recorded property set (it
// resolves player and pedestrian references and hears of the properties a network repair changed), and
// IGameRules adds the race's checkpoints, spawn points, start grid, UI properties and counters that the
// rules module reads and writes. A player implements IGameRulesProperties a second time and forwards its
// first three operations to the race.
//
// Indices: an index outside a list gives the empty result stated (0, null, identity) and changes nothing.
//
// Threads: the game-update thread (the rules run inside the game update).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class CGameRulesPlayerState;
class CPed;
class CZorvProperty;
class IParameterChangeRecorder;

class IGameRulesProperties {
public:
    virtual ~IGameRulesProperties() = default;
    // The players of the player manager's second list and the rules state of one of them.
    virtual std::int32_t GetListedPlayerCount() = 0;
    virtual CGameRulesPlayerState* GetListedPlayerProperties(std::int32_t index) = 0;
    // A pedestrian of the race's pedestrian list, null outside it.
    virtual CPed* GetPed(std::int32_t index) = 0;
    // A network repair changed the rule property of that key (the first argument is not used).
    virtual void OnPropertyChanged(std::int32_t ignored, const std::uint32_t* key) = 0;
};

class IGameRules : public IGameRulesProperties {
public:
    virtual std::int32_t GetCheckpointCount() = 0;
    // The checkpoint's position and orientation (identity outside the list).
    virtual qvM34 GetCheckpointPosition(std::int32_t index) = 0;
    virtual std::int32_t GetPedCount() = 0;
    // The pedestrians' total less the two counts already used up.
    virtual std::int32_t GetPedsRemaining() = 0;
    virtual void EndRace() = 0;
    virtual std::int32_t GetSpawnPointCount() = 0;
    // The spawn point's matrix, null outside the list.
    virtual const qvM34* GetSpawnPoint(std::int32_t index) = 0;
    virtual qvM34 GetGridSlotMatrix(std::int32_t slot) = 0;
    virtual void SetCheckpointActive(std::int32_t index, bool active) = 0;
    virtual void SetCheckpointHidden(std::int32_t index, bool hidden) = 0;
    virtual CPed* GetRandomLivePed() = 0;
    // Non-null: pushed on the race's recorder stack; null: the stack is emptied.
    virtual void PushParameterChangeRecorder(IParameterChangeRecorder* recorder) = 0;
    // Whether the first camera grip's current camera keeps the action replay from being offered.
    virtual bool DoesCameraVetoReplay() = 0;
    // The cop players (the player manager's third list).
    virtual std::int32_t GetThirdListCount() = 0;
    virtual CGameRulesPlayerState* GetThirdListProperties(std::int32_t index) = 0;
    // The integer UI properties of the bonuses and the event counters.
    virtual void PostTimeBonus(std::int32_t value) = 0;
    virtual void PostAdditionalBonus(std::int32_t value) = 0;
    virtual void PostEventLaps(std::int32_t value) = 0;
    virtual void PostEventTime(std::int32_t value) = 0;
    virtual void PostEventTargetPeds(std::int32_t value) = 0;
    virtual void PostEventCheckpoints(std::int32_t value) = 0;
    virtual void PostEventFoxTime(std::int32_t value) = 0;
    virtual void HideAllCheckpoints() = 0;
    virtual void SetCheckpointEventsEnabled(std::int32_t index, bool enabled) = 0;
    virtual void DisableAllCheckpointEvents() = 0;
    // A spawn placement on the AI route network near the position; false when none is found.
    virtual bool FindRouteSpawnMatrixFlat(const qvV3& position, qvM34* out) = 0;
    virtual bool FindRouteSpawnMatrixAny(const qvV3& position, qvM34* out) = 0;
    virtual bool FindRouteSpawnMatrixNext(const qvV3& position, qvM34* out) = 0;
    // Appends the positions of the track's checkpoint-position list, in order.
    virtual void GetCheckpointPositions(std::vector<qvV3>* out) = 0;
    // The UI property of that key takes a copy of the value, or the wide text.
    virtual void SetUiProperty(std::uint32_t key, const CZorvProperty& value) = 0;
    virtual void SetUiPropertyText(std::uint32_t key, const char16_t* text) = 0;
};
