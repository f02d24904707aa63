// IVehicleCarLot: what a vehicle asks of the front end's car lot, which sits above the vehicles: the
// lot's record of its vehicle name (for the camera that follows it), an entry made for a car a player
// drives, and the preview images of the car's skin (the HUD's minimap marker and race order picture). The application installs it (Vehicles_SetCarLot) for the life of the lot; while none is
// installed a vehicle has no record and makes no entry.
//
// Threads: the main thread.
#pragma once

#include <string>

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
};
