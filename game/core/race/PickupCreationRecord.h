// PickupCreationRecord: what a level's powerup reference pickup is made from, as the race's collectibles
// state sees it before the pickup is created (ICurrentRace::ShouldSuppressPickup). A pickup that is left
// out hands its record to the race, which keeps it until the next run's set-up releases it.
#pragma once

#include <string>

class PickupCreationRecord {
public:
    virtual ~PickupCreationRecord() = default;
    std::string name;  // the pickup's name as the level gives it ("COLLECTIBLE_17", "PUP_UPGRADETOKEN")
};
