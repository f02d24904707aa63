// RacePedVehicleFinder: the race's answer to the peds about its vehicles, over the player manager: the
// racer's vehicle nearest to a point (the chase test and the nearest player of the sight test) and the
// vehicles in the world of the all-players list, in order (the brain's stimulus tests).
//
// The race keeps one for its life and points it at its player manager (none: nothing is found). Threads:
// the race thread.
#pragma once

#include "game/peds/brains/IPedVehicleFinder.h"

class CGamePlayerManager;

class RacePedVehicleFinder : public IPedVehicleFinder {
public:
    void SetPlayerManager(const CGamePlayerManager* players) { m_players = players; }

    bool FindNearestVehicle(const qvV3& position, PedNearVehicle* out) override;
    void ListPlayerVehicles(std::vector<PedListedVehicle>* out) override;
    CVehicle* FindNearestPlayerVehicle(const qvV3& position) override;

private:
    const CGamePlayerManager* m_players = nullptr;
};
