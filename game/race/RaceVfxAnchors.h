// RaceVfxAnchors: the race's hold on its VFX anchors manager.
//
// The manager is the game view's (it reads the vehicles' anchor definition files and answers the
// effects played on vehicles), and the game view sits above the race. So the race holds it through this
// face and makes it through a maker that the application installs at its start-up; while no maker is
// installed a race has no anchors manager, as a race without a game view would.
//
// The race makes its manager with itself, has it load the default definitions in its players' set-up
// step, and deletes it with itself.
//
// Threads: the maker is installed and cleared on the main thread while no race exists.
#pragma once

#include <memory>
#include <vector>

#include "game/vehicles/car/IVehicleRace.h"

class IVfxAnchorsManagerUserInterface;

class IRaceVfxAnchors {
public:
    virtual ~IRaceVfxAnchors() = default;
    // Makes the definition function and runs the default definition file.
    virtual void LoadDefaults() = 0;
    // The manager as the effects and the vehicles use it.
    virtual IVfxAnchorsManagerUserInterface* GetUserInterface() = 0;
    // The vehicle's anchor of that name as the vehicles take it (the vehicle's own definition file run
    // first, once per race); false when there is none.
    virtual bool FindVehicleAnchorPoints(const char* vehicle, const char* anchor,
                                         std::vector<VehicleVfxAttachPoint>* out) = 0;
};

using RaceVfxAnchorsMaker = std::unique_ptr<IRaceVfxAnchors> (*)();

// Installs the maker (null: races make no anchors manager).
void Race_SetVfxAnchorsMaker(RaceVfxAnchorsMaker maker);
// A new anchors manager from the installed maker, or null.
std::unique_ptr<IRaceVfxAnchors> Race_MakeVfxAnchors();
