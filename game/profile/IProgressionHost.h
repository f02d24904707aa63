// IProgressionHost: what the profile library asks of the libraries above it (the front end's set-up and
// car lot, the race's collectibles, the input table's owner). The application implements it once and
// installs it for its life; while none is installed each call takes its "none" answer (nothing reloaded,
// no cars, no collectibles).
//
// Threads: the main thread.
#pragma once

#include <cstdint>

class IProgressionHost {
public:
    virtual ~IProgressionHost() = default;
    // The game set-up reads its settings from the local profile again (after the active slot changed), and
    // the input table re-initialises itself so that the slot's game-pad preset applies.
    virtual void ReloadSettingsFromProfile() = 0;
    virtual void ReinitialiseInput() = 0;
    // The cars a save slot owns (1 to 3), and all cars of the car showroom.
    virtual std::int32_t CountSlotCars(int slot) = 0;
    virtual std::int32_t CountCars() = 0;
    // The collectibles the race collectibles manager knows.
    virtual std::int32_t CountCollectibles() = 0;
};

// The installed host (null: none); installing null removes it.
IProgressionHost* PlayerProfile_GetProgressionHost();
void PlayerProfile_SetProgressionHost(IProgressionHost* host);
