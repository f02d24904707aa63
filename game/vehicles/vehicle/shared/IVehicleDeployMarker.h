// IVehicleDeployMarker: the powerup deploy marker of a local human's vehicle, as the vehicle code reaches
// it.
//
// The powerups sit above the vehicles: their marker (the "pup_deploy" model under a hidden lump of the
// scene) implements this face and the vehicle holds it for its life. The deploy mode asks the vehicle to
// place it (CVehicle::PlaceDeployMarker).
//
// Threads: the game-update thread only.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

struct VehicleRaceTarget;

class IVehicleDeployMarker {
public:
    virtual ~IVehicleDeployMarker() = default;
    // Shows the marker at the race's target entry, seen from the vehicle's world position.
    virtual void PlaceAtTarget(VehicleRaceTarget* target, const qvV3& vehicle_position) = 0;
};
