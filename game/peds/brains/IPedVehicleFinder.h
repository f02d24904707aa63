// IPedVehicleFinder: what the peds ask of the race about its vehicles: the vehicle nearest to a point
// (the chase test) and the race's player list with its vehicles (the brain's stimulus tests).
//
// The race implements it over its player manager; while there is none, no ped has a nearest vehicle and
// no vehicle startles a ped. Threads: the race thread.
#pragma once

#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class CVehicle;

// The vehicle nearest to a point with its distance and speed (m/s).
struct PedNearVehicle {
    CVehicle* vehicle = nullptr;
    float distance = 0.0f;
    float speed = 0.0f;
};
// A vehicle of the race's player list as the brain's stimulus tests read it (velocity in m/s).
struct PedListedVehicle {
    CVehicle* vehicle = nullptr;
    qvV3 position{};
    qvV3 velocity{};
    float revs = 0.0f;
};
class IPedVehicleFinder {
public:
    virtual ~IPedVehicleFinder() = default;
    // False when there is no vehicle at all.
    virtual bool FindNearestVehicle(const qvV3& position, PedNearVehicle* out) = 0;
    // The vehicles of the race's player list in its order (players without a vehicle skipped), and the
    // vehicle of the player nearest to the point (null when there is none). Not pure: a finder without a
    // player list lists nothing.
    virtual void ListPlayerVehicles(std::vector<PedListedVehicle>* out) { out->clear(); }
    virtual CVehicle* FindNearestPlayerVehicle(const qvV3& position) {
        (void)position;
        return nullptr;
    }
};
