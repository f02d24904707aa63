// What the race's phase and frame tests share: the clocks on the fake clock, two job workers, the test
// application with its settings store, and frames that run a race until it reaches a phase.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/time/time_FakeClock.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/race/CGameRace.h"
#include "race_TestSupport.h"

namespace race_test_support {

// The automated-task runner as the cameras' services hold it while a task runs.
class RunningAutomation : public ICameraAutomation {
public:
    bool IsTaskRunning() override { return true; }
};

class RaceFixture : public qv_clocks_test::ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        qv_Jobs_Init(2, 0);
    }
    void TearDown() override {
        CameraServices services = qv_Cameras_GetServices();
        services.automation = nullptr;
        qv_Cameras_SetServices(services);
        qv_Jobs_ResetState();
        // The race's dynamics manager sets the dynamics' gravity; put back the dynamics' own default.
        qv_DynMedium_SetGravity(9.80665f);
        ClockTest::TearDown();
    }

    // One race frame of 16 ms, after the jobs of the last one have finished.
    static void RaceFrame(CGameRace& race, std::int32_t ms = 16) {
        race.WaitForJobs();
        Frame(ms);
        race.Update();
    }
    // Runs frames until the race is in `state`; whether it got there within `limit` frames.
    static bool RunUntil(CGameRace& race, std::uint16_t state, int limit = 400) {
        for (int frame = 0; frame < limit; ++frame) {
            if (race.GetRaceState() == state) return true;
            RaceFrame(race);
        }
        return race.GetRaceState() == state;
    }
    // Whether a line was logged to the session log.
    bool Logged(const std::string& line) {
        std::lock_guard<std::mutex> lock(application.mutex);
        for (const std::string& logged : application.lines)
            if (logged == line) return true;
        return false;
    }

    RaceApplication application;
};

}  // namespace race_test_support
