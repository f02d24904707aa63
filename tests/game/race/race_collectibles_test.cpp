// The race's collectibles state: which pickups are left out in single and network play, upgrade token
// rolls, the cache of found names across restarts, and what a pickup records.
#include <gtest/gtest.h>

#include "engine/maths/random/qv_Random.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/profile/CProfile.h"
#include "game/profile/CProfileManager.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/profile/CCarRecord.h"
#include "game/profile/CSaveSlot.h"
#include "game/profile/PlayerProfileCollectibles.h"
#include "game/rules/balancing/CGameBalancingManager.h"
#include "game/vehicles/vehicle/shared/IVehicleCarLot.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/race/collectibles/CRaceCollectibles.h"
#include "race_TestSupport.h"

namespace {

std::unique_ptr<PickupCreationRecord> Pickup(const char* name) {
    auto record = std::make_unique<PickupCreationRecord>();
    record->name = name;
    return record;
}

class RaceCollectibles : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerProfile_AddHiddenTotem(profile.GetPlayerNode(), 17);
        single.hasFirstPlayer = true;
        single.profile = &profile;
    }
    // Whether the pickup of the name is left out.
    bool LeftOut(const char* name, const CRaceCollectibles::Context& context) {
        auto record = Pickup(name);
        const bool out = collectibles.ShouldSuppressPickup(record, context);
        EXPECT_EQ(out, record == nullptr) << "a left-out record is taken over, a placed one kept";
        return out;
    }

    race_test_support::RaceApplication application;
    PlayerProfile::CManager manager;
    PlayerProfile::CProfile profile{256, manager};
    CRaceCollectibles collectibles;
    CRaceCollectibles::Context single;
};

TEST_F(RaceCollectibles, SinglePlayLeavesOutWhatTheProfileHolds) {
    EXPECT_TRUE(LeftOut("collectible_17", single));
    EXPECT_FALSE(LeftOut("COLLECTIBLE_18", single));
    EXPECT_EQ(collectibles.GetSuppressedCount(), 1u);
    collectibles.ReleaseSuppressed();
    EXPECT_EQ(collectibles.GetSuppressedCount(), 0u);
    // A first player without a profile leaves every collectible in.
    CRaceCollectibles::Context noProfile = single;
    noProfile.profile = nullptr;
    EXPECT_FALSE(LeftOut("COLLECTIBLE_17", noProfile));
    // A minimal race places everything.
    CRaceCollectibles::Context minimal = single;
    minimal.minimal = true;
    EXPECT_FALSE(LeftOut("COLLECTIBLE_17", minimal));
}

TEST_F(RaceCollectibles, APickupIsRecordedOnceAndARestartLeavesItOutFromTheCache) {
    EXPECT_EQ(collectibles.GetCollectedNames(profile), std::set<std::string>{"COLLECTIBLE_17"});
    const std::size_t before = PlayerProfile_GetHiddenTotems(profile.GetPlayerNode()).GetListedChildren().size();
    collectibles.OnCollectiblePicked("COLLECTIBLE_18", &profile);
    EXPECT_EQ(PlayerProfile_GetHiddenTotems(profile.GetPlayerNode()).GetListedChildren().size(), before + 1);
    // The next run reads the cache: a profile emptied behind its back does not change the answer.
    PlayerProfile_GetHiddenTotems(profile.GetPlayerNode()).Detach();
    EXPECT_TRUE(LeftOut("COLLECTIBLE_18", single));
    EXPECT_TRUE(LeftOut("COLLECTIBLE_17", single));
}

TEST_F(RaceCollectibles, NamesWithoutNumberOrAlreadyRecordedAddNothing) {
    const std::size_t before = PlayerProfile_GetHiddenTotems(profile.GetPlayerNode()).GetListedChildren().size();
    for (const char* name : {"COLLECTIBLE", "COLLECTIBLE_0", "COLLECTIBLE_x", "COLLECTIBLE_17"}) {
        collectibles.OnCollectiblePicked(name, &profile);
        EXPECT_EQ(PlayerProfile_GetHiddenTotems(profile.GetPlayerNode()).GetListedChildren().size(), before) << name;
    }
}

TEST_F(RaceCollectibles, NetworkPlayPlacesNoCollectibleNorTokenUnlessForced) {
    CRaceCollectibles::Context network = single;
    network.networkPlay = true;
    EXPECT_TRUE(LeftOut("COLLECTIBLE_18", network));
    EXPECT_TRUE(LeftOut("PUP_UPGRADETOKEN", network));
    EXPECT_FALSE(LeftOut("PUP_NITRO", network));
    // Forced, network play is single play, and tokens stay in whatever their roll.
    network.forceUpgradePickups = true;
    collectibles.SetChanceOverride(0.0f);
    std::uint32_t state = 1;
    collectibles.SetRandomState(&state);
    EXPECT_FALSE(LeftOut("COLLECTIBLE_18", network));
    EXPECT_TRUE(LeftOut("COLLECTIBLE_17", network));
    EXPECT_FALSE(LeftOut("PUP_UPGRADETOKEN", network));
}

TEST_F(RaceCollectibles, UpgradeTokensAreRolled) {
    std::uint32_t state = 12345;
    collectibles.SetRandomState(&state);
    collectibles.SetChanceOverride(1.0f);
    for (int roll = 0; roll < 50; ++roll) EXPECT_FALSE(LeftOut("PUP_UPGRADETOKEN", single));
    EXPECT_EQ(collectibles.GetTokenRolls(), 50);
    EXPECT_EQ(collectibles.GetTokensPlaced(), 50);
    // Chance 0: placed only when the draw is 0. The state before a step that yields 0 is found by search.
    collectibles.SetChanceOverride(0.0f);
    std::uint32_t zero = 0;
    for (std::uint32_t seed = 0;; ++seed) {
        std::uint32_t probe = seed;
        if (qv_Random_Step(&probe) == 0) {
            zero = seed;
            break;
        }
    }
    state = zero;
    EXPECT_FALSE(LeftOut("PUP_UPGRADETOKEN", single));
    EXPECT_TRUE(LeftOut("PUP_UPGRADETOKEN", single));
    collectibles.ResetCounters();
    EXPECT_EQ(collectibles.GetTokenRolls(), 0);
}

// The car lot as the race sees it: the cars it lists from a progress on.
class ListingCarLot : public IVehicleCarLot {
public:
    const ITargetSpecificCameraDetails* FindCameraDetails(const std::string&) override { return nullptr; }
    void GetOrCreateCar(const std::string&) override {}
    std::vector<std::string> ListCarsFromProgress(std::int32_t minimum) override {
        asked = minimum;
        return cars;
    }
    std::vector<std::string> cars;
    std::int32_t asked = -1;
};

// The chance of a token weighs the upgrades the first player has yet to buy: on the profile's current car
// and on the lot's other reached cars (each kind has one level to own without the TRIAD manager).
TEST_F(RaceCollectibles, TheTokenChanceWeighsTheUpgradesStillToBuyOnTheListedCars) {
    CGameBalancingManager balancing;
    ListingCarLot lot;
    lot.cars = {"vanguard_r", "brick", "tank"};
    Vehicles_SetCarLot(&lot);
    QV::CDataObject& slot = profile.GetActiveSlot()->GetNode();
    ProfileSetting_SetText(slot, "saved_sp_car", "brick");
    // brick: nothing bought (3 to buy); vanguard_r: all bought; tank: armour bought (2 to buy).
    for (const char* kind : {"owned_armour", "owned_power", "owned_offensive"}) {
        ProfileSetting_SetInt(PlayerProfile_CarRecord(slot, "brick"), kind, 0);
        ProfileSetting_SetInt(PlayerProfile_CarRecord(slot, "tank"), kind, 0);
    }
    ProfileSetting_SetInt(PlayerProfile_CarRecord(slot, "tank"), "owned_armour", 1);
    const float chance = collectibles.ComputeUpgradeTokenChance(single);
    EXPECT_EQ(lot.asked, 2) << "the cars the career has reached";
    EXPECT_FLOAT_EQ(chance, balancing.UpgradeTokenChance(0, 3, 2, 2));
    EXPECT_GT(chance, balancing.UpgradeTokenChance(0, 0, 0, 2)) << "something to buy makes a token likelier";
    // Without a first player nothing counts but the listed cars.
    CRaceCollectibles::Context nobody;
    EXPECT_FLOAT_EQ(collectibles.ComputeUpgradeTokenChance(nobody), balancing.UpgradeTokenChance(0, 0, 0, 2));
    Vehicles_SetCarLot(nullptr);
}

}  // namespace
