// IProgressionHost: what the profile library asks of the libraries above it (the front end's set-up and
// car lot, the race's collectibles, the input table's owner). The application implements it once and
// installs it for its life; while none is installed each call takes its "none" answer (nothing reloaded,
// no cars, no collectibles).
//
// Threads: the main thread.
#pragma once

#include <cstdint>
#include <string>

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

    // The statistics' calls; a host without the owner takes the "none" answer.
    // The car showroom's cars that pass the filter flags with at least that availability state.
    virtual std::int32_t CountFilteredCars(std::uint32_t flags, std::int32_t minState) {
        (void)flags, (void)minState;
        return 0;
    }
    // The collectibles grant a vehicle's paint skin or rim set (silent: no message); what the local
    // profile has already is ignored.
    virtual void UnlockSkin(const std::string& vehicle, const std::string& paint, bool silent) {
        (void)vehicle, (void)paint, (void)silent;
    }
    virtual void UnlockRim(const std::string& vehicle, const std::string& rims, bool silent) {
        (void)vehicle, (void)rims, (void)silent;
    }
    // The ticker queues one message of the kind and id (not a priority one).
    virtual void QueueTickerMessage(std::int32_t kind, std::int32_t id, const std::u16string& text) {
        (void)kind, (void)id, (void)text;
    }
    // A race is current.
    virtual bool IsRaceCurrent() { return false; }
    // The current race's first player announces the text with the announcement kind (only a local human
    // player shows it); nothing without a race or players.
    virtual void AnnounceOnFirstPlayer(const std::u16string& text, std::int32_t kind) { (void)text, (void)kind; }
    // The display text of the race of that environment, level and name; false when the race
    // configuration has no such race.
    virtual bool GetRaceDisplayText(const std::string& environment, const std::string& level, const std::string& race,
                                    std::u16string* out) {
        (void)environment, (void)level, (void)race, (void)out;
        return false;
    }
};

// The installed host (null: none); installing null removes it.
IProgressionHost* PlayerProfile_GetProgressionHost();
void PlayerProfile_SetProgressionHost(IProgressionHost* host);
