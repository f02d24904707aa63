// The vehicle as a listener of the interactive tutorial's trigger volumes: registered for a race session
// when the level has the group, one gameplay event {"id" = 12, "volume_name"} per volume update while it is
// inside (entering included), none on leaving, none for a vehicle the tutorial does not follow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/time/time_FakeClock.h"
#include "vehicle_TestSupport.h"

namespace {

using qv_vehicle_test::TestRace;

// Each event is flattened to "id:name", so one vector comparison checks count, order and content
// together. A missing id reads as -1 and a missing name as "?", which makes a malformed event fail
// the comparison instead of dereferencing null.
class TutorialRace : public TestRace {
public:
    CVehicle* GetTutorialVehicle() const override { return tutorial; }
    void AddTutorialGameplayEvent(const QV::CDataObject& event) override {
        const QV::CDataObject* id = event.FindPath("id");
        const QV::CDataObject* name = event.FindPath("volume_name");
        events.push_back(std::to_string(id ? id->GetInt() : -1) + ":" + (name ? name->GetString() : "?"));
    }
    CVehicle* tutorial = nullptr;
    std::vector<std::string> events;
};

class VolumeEventsTest : public qv_vehicle_test::VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        // Volumes and groups are kept outside the fixture, so they are cleared here and again in
        // TearDown; a group left by one test would break the test that needs a level without one.
        qv_StaticVolumes_Clear();
        Vehicles_SetRace(&race);
    }
    void TearDown() override {
        // The race is a member of this fixture, so the global pointer to it has to be dropped
        // before the fixture goes.
        Vehicles_SetRace(nullptr);
        vehicles.clear();
        qv_StaticVolumes_Clear();
        VehicleTest::TearDown();
    }
    CVehicle* CarAt(const char* name, const qvV3& at) {
        CVehicle* car = NewVehicle(name);
        car->GetRig().SetUp(ModelLump({{-1, 0, -2}, {1, 1, 2}}), nullptr);
        car->PlaceAt(at.x, at.y, at.z, 0.0f);
        return car;
    }
    static void Tick() {
        qv_clocks_test::FakeClock::Advance(20);
        qv_StaticVolumes_Update();
    }
    TutorialRace race;
};

TEST_F(VolumeEventsTest, InsideATriggerVolumeTheTutorialsVehicleSendsAnEventEveryUpdateAndNoneOnLeaving) {
    QV::CStaticVolumeGroupImpl* group = qv_StaticVolumes_CreateGroup("TUTORIAL_GROUP");
    QV::CSphereVolume* pit = qv_StaticVolumes_NewSphere();
    pit->SetName("pit_lane");
    pit->SetRadius(5.0f);
    ASSERT_TRUE(group->AddVolume(pit));
    CVehicle* car = CarAt("Learner", {0, 0, 0});
    // One metre from the centre is well within the radius of 5, so this car's silence comes from
    // not being followed and not from where it stands.
    CVehicle* other = CarAt("Other", {0, 0, 1});
    race.tutorial = car;
    car->SetupEverytime();
    other->SetupEverytime();
    car->SetupEverytime();  // a second session start registers once
    Tick();
    Tick();
    Tick();
    EXPECT_EQ(race.events, (std::vector<std::string>{"12:pit_lane", "12:pit_lane", "12:pit_lane"}))
        << "entered, then still inside twice; the other vehicle sends nothing";
    race.events.clear();
    car->PlaceAt(50.0f, 0.0f, 0.0f, 0.0f);
    Tick();
    EXPECT_TRUE(race.events.empty()) << "leaving sends nothing";
    // The car goes back inside before the cleanup. Left at x = 50 it would send nothing anyway,
    // and the last check would prove nothing about unregistering.
    car->PlaceAt(0.0f, 0.0f, 0.0f, 0.0f);
    car->CleanupEverytime();
    Tick();
    EXPECT_TRUE(race.events.empty()) << "no longer listening after the session";
}

TEST_F(VolumeEventsTest, ALevelWithoutTheGroupRegistersNothing) {
    CVehicle* car = CarAt("Learner", {0, 0, 0});
    race.tutorial = car;
    // No group was created, so this covers setup, an update and cleanup when there is nothing to
    // register with.
    car->SetupEverytime();
    Tick();
    EXPECT_TRUE(race.events.empty());
    car->CleanupEverytime();
}

}  // namespace
