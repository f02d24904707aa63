// IVehicleCarLot: what a vehicle asks of the front end's car lot, which sits above the vehicles: the
// lot's record of its vehicle name (for the camera that follows it), an entry made for a car a player
// drives, the preview images of the car's skin (the HUD's minimap marker and race order picture), and the
// theft of a car the local human wasted. The application installs it (Vehicles_SetCarLot) for the life of
// the lot; while none is installed a vehicle has no record, makes no entry and steals no car.
//
// Threads: the main thread; a theft comes from the game update (which the main thread waits for).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ITargetSpecificCameraDetails;

class IVehicleCarLot {
public:
    virtual ~IVehicleCarLot() = default;
    // The camera details of the lot's record of the name, or null when the lot has no such car.
    virtual const ITargetSpecificCameraDetails* FindCameraDetails(const std::string& name) = 0;
    // Makes sure the lot has an entry for the car.
    virtual void GetOrCreateCar(const std::string& name) = 0;
    // The image names of the lot's skin of the car: its side view and its minimap view. False, nothing
    // written, when the lot has no such car or skin.
    virtual bool FindSkinImages(const std::string& /*car*/, const std::string& /*skin*/, std::string* /*side*/,
                                std::string* /*minimap*/) {
        return false;
    }
    // The local human wasted a car of this name: a counted car's theft statistic grows, and the lot
    // unlocks the car when it is one the game set-up lets be stolen and was still locked. True when the
    // car was stolen. A lot that does not say steals nothing.
    virtual bool StealCar(const std::string& /*name*/) { return false; }
    // The names of the lot's cars whose progress is at least the minimum, in the lot's order. A lot that
    // does not say lists none.
    virtual std::vector<std::string> ListCarsFromProgress(std::int32_t /*minimum*/) { return {}; }
    // The names of the lot's cars that are not development cars, in the lot's order (none when it does not
    // say).
    virtual std::vector<std::string> ListCarsOutOfDevelopment() { return {}; }
};
