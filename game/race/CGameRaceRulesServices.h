// CGameRaceRulesServices: the race as the game rules see it (IGameRules): the listed players, the peds,
// the checkpoints and spawn points, the events the rules post and the menus' properties they set.
#pragma once

#include "game/race/CGameRaceVehicleServices.h"

class CGameRaceRulesServices : public CGameRaceVehicleServices {
public:
    // ---- Game rules (IGameRules) ----
    std::int32_t GetListedPlayerCount() override;
    CGameRulesPlayerState* GetListedPlayerProperties(std::int32_t index) override;
    CPed* GetPed(std::int32_t index) override;
    void OnPropertyChanged(std::int32_t ignored, const std::uint32_t* key) override;
    std::int32_t GetCheckpointCount() override;
    qvM34 GetCheckpointPosition(std::int32_t index) override;
    std::int32_t GetPedCount() override;
    std::int32_t GetPedsRemaining() override;
    void EndRace() override;
    std::int32_t GetSpawnPointCount() override;
    const qvM34* GetSpawnPoint(std::int32_t index) override;
    void SetCheckpointActive(std::int32_t index, bool active) override;
    void SetCheckpointHidden(std::int32_t index, bool hidden) override;
    CPed* GetRandomLivePed() override;
    bool DoesCameraVetoReplay() override;
    std::int32_t GetThirdListCount() override;
    CGameRulesPlayerState* GetThirdListProperties(std::int32_t index) override;
    void PostTimeBonus(std::int32_t value) override;
    void PostAdditionalBonus(std::int32_t value) override;
    void PostEventLaps(std::int32_t value) override;
    void PostEventTime(std::int32_t value) override;
    void PostEventTargetPeds(std::int32_t value) override;
    void PostEventCheckpoints(std::int32_t value) override;
    void PostEventFoxTime(std::int32_t value) override;
    void HideAllCheckpoints() override;
    void SetCheckpointEventsEnabled(std::int32_t index, bool enabled) override;
    void DisableAllCheckpointEvents() override;
    bool FindRouteSpawnMatrixFlat(const qvV3& position, qvM34* out) override;
    bool FindRouteSpawnMatrixAny(const qvV3& position, qvM34* out) override;
    bool FindRouteSpawnMatrixNext(const qvV3& position, qvM34* out) override;
    void GetCheckpointPositions(std::vector<qvV3>* out) override;
    void SetUiProperty(std::uint32_t key, const CZorvProperty& value) override;
    void SetUiPropertyText(std::uint32_t key, const char16_t* text) override;

private:
    // Checkpoint index of the track's list, or null outside it.
    CCheckpoint* FindCheckpoint(std::int32_t index) const;
    // An index outside a list the rules read is logged once per race.
    void NoteBadIndex(const char* list, std::int32_t index);

protected:
    using CGameRaceVehicleServices::CGameRaceVehicleServices;
};
