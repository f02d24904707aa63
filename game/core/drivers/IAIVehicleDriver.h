// IAIVehicleDriver: what the vehicles ask of a computer player's driver. The AI driver (game/ai) sits
// above the vehicles and implements this face beside IVehicleDriver; the vehicle finds it behind its
// owner's driver with a run-time type test (null for every other kind of driver).
//
// Threads: the game update.
#pragma once

class IAIVehicleDriver {
public:
    virtual ~IAIVehicleDriver() = default;
    // Stuns the driver until now + the seconds, unless a stun that ends later runs already.
    virtual void StunFor(float seconds) = 0;
    // The driver's special state ends, as after a repair or when a human wrecked its vehicle: a stun stops,
    // with its effect.
    virtual void ResetSpecialState() = 0;
};
