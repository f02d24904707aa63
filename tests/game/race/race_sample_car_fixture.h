// A full race over the sample car's content: the jobs, the mechanics clock and the players' driver factory
// for the race's life, and the race's players made from game set-up slots in sample cars.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/levels/CGameTrack.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/players/PlayerDrivers.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/sample_car_TestSupport.h"
#include "race_TestSupport.h"
#include "support/content/scene_fixtures.h"

namespace race_test_support {

class SampleCarRace : public qv_vehicle_test::SampleCarTest {
protected:
    void SetUp() override {
        SampleCarTest::SetUp();
        qv_Jobs_Init(2, 0);
        qv_Time_SetMechanicsMs(1000);
        Players_SetDriverFactory(&Players_MakeDriver);
        GameSetup_WriteS32(SettingKeys::number_player_cars(), 1);
        BeforeRace();
        race = std::make_unique<CGameRace>(false);
        track = race->GetTrack();
    }
    void TearDown() override {
        race.reset();
        Players_SetDriverFactory(nullptr);
        qv_Jobs_ResetState();
        qv_DynMedium_SetGravity(9.80665f);
        qv_Time_ResetMechanicsState();
        SampleCarTest::TearDown();
    }
    // What a test installs for the race to find as it is made.
    virtual void BeforeRace() {}
    // A floor of the level (its faces up, the level's owner group) under the track's root, at the height.
    QV::Lump* Floor(float y, float half = 200.0f, bool down = false) {
        std::vector<qvV3> corners = {{-half, y, -half}, {-half, y, half}, {half, y, -half}, {half, y, -half}, {-half, y, half}, {half, y, half}};
        if (down) std::swap(corners[1], corners[2]), std::swap(corners[4], corners[5]);
        QV::Lump* floor = qv_test::Holder(track->GetTrackRoot(), "floor", qv_test::Mesh(corners));
        floor->ownerType = 16;
        return floor;
    }
    // The race's players from the game set-up (sample cars), with their vehicles.
    void Players(std::vector<GameSetupSlot> slots) {
        application.setup.participants = std::move(slots);
        race->GetPlayerManager()->CreatePlayers();
        race->GetPlayerManager()->LoadVehicles();
    }
    static GameSetupSlot Slot(int kind, int number) {
        GameSetupSlot slot;
        slot.type = kind;
        slot.name = u"P" + std::u16string(1, static_cast<char16_t>('0' + number));
        slot.narrowName = "P" + std::to_string(number);
        slot.playerNumber = number;
        slot.car = "Ironclad";
        return slot;
    }
    CGamePlayer* Player(int number) {
        for (CGamePlayer* player : race->GetPlayerManager()->GetAllPlayers()) {
            if (player->GetId() == number) return player;
        }
        return nullptr;
    }

    RaceApplication application;
    std::unique_ptr<CGameRace> race;
    CGameTrack* track = nullptr;
};

}  // namespace race_test_support
