// The race's car culling: the ranking of the vehicles into detail levels against the main camera, the test
// modes and the cheat actions with their announcements, and the per-part collision rule of a level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/vehicles/vehicle/object/CarCullingManager.h"
#include "recovery_TestSupport.h"

namespace {

using qv_recovery_test::RecoveryOwner;
using qv_recovery_test::RecoveryTest;

// The game's first view: a camera at the origin looking along +z.
class OneView : public ICameraViews {
public:
    // The manager under test reaches its camera through this one call; the other overrides are
    // stubs that return fixed values or do nothing. The pointer is null until the fixture's SetUp
    // has filled it.
    QV::Viewport* GetFirstViewport() override { return viewport; }
    bool HasPostProcess() override { return false; }
    void GetPostProcessValue(const char*, qvAccessorValue*) override {}
    void SetPostProcessValue(const char*, const qvAccessorValue&) override {}
    float GetViewDistance() override { return 1000.0f; }
    void SetViewDistance(float) override {}
    void SetScreenTransform(const qvM34&) override {}
    QV::Viewport* viewport = nullptr;
};

// The fixture replaces only the camera views among the game's services, so the manager ranks
// against a camera whose place and angle the tests know. Cars on the z axis in front of it are in
// view.
class CarCullingTest : public RecoveryTest {
protected:
    void SetUp() override {
        RecoveryTest::SetUp();
        camera_lump = std::make_unique<QV::Lump>("camera");
        auto* camera = new QV::Camera();
        camera->SetHorizontalFov(45.0f);
        camera->SetNearFar(0.1f, 1000.0f);
        camera_lump->SetObject(camera);
        // The lump keeps its own reference to the camera, so the one from new is given up here;
        // without this the camera would outlive the lump.
        camera->Release();
        viewport.Setup({0, 0, 100, 100, camera_lump.get()});
        views.viewport = &viewport;
        saved = qv_Cameras_GetServices();
        // A copy with one member changed leaves the other camera services as the base set-up made
        // them.
        CameraServices services = saved;
        services.views = &views;
        qv_Cameras_SetServices(services);
    }
    void TearDown() override {
        // The installed services point at a member of this fixture, so the saved ones must go back
        // before the fixture is destroyed.
        qv_Cameras_SetServices(saved);
        RecoveryTest::TearDown();
        camera_lump.reset();
    }
    // Creating a car is not enough for these tests: it also has to be in the race's list to be
    // ranked. The owner may be null, for a car without a player.
    CVehicle* RaceCar(const char* name, IVehicleOwner* owner, const qvV3& at) {
        CVehicle* car = Car(name, owner, at);
        race.raceVehicles.push_back(car);
        return car;
    }
    static int Level(const CVehicle* car) { return car->structure.detailLevel; }

    std::unique_ptr<QV::Lump> camera_lump;
    QV::Viewport viewport;
    OneView views;
    CameraServices saved;
};

TEST_F(CarCullingTest, TheNearestVisibleCarsGetTheHighLevelsAndCarsBehindTheCameraTheLowest) {
    // With 2 high and 3 medium places, ranks 0 and 1 get level 3, ranks 2 to 4 get level 2 and the
    // rest level 1.
    game->Set(game->PartCulling_NoCarCount, 2);
    game->Set(game->PartCulling_MidCarCount, 3);
    CarCullingManager culling;
    EXPECT_FLOAT_EQ(culling.GetLevel2Distance(), 67.0f);
    EXPECT_FLOAT_EQ(culling.GetLevel3Distance(), 33.5f);
    RecoveryOwner human(kVehiclePlayer_LocalHuman);
    CVehicle* own = RaceCar("own", &human, {0.0f, 0.0f, -20.0f});  // behind the camera, but the own car
    CVehicle* behind = RaceCar("behind", nullptr, {0.0f, 0.0f, -4.0f});
    std::vector<CVehicle*> ahead;
    for (int i = 0; i < 6; ++i) {
        // The cars stand at z = 10, 14, 18, 22, 26 and 30, all nearer than the level-3 distance of
        // 33.5, so the counts alone decide their levels.
        ahead.push_back(RaceCar(("ahead" + std::to_string(i)).c_str(), nullptr, {0.0f, 0.0f, 10.0f + 4.0f * i}));
    }
    Frames(1);
    culling.Update();
    EXPECT_EQ(Level(own), 3) << "the own car ranks at distance 0";
    // This car is only 4 units away, yet it takes no rank: if it did, ahead0 would be third and
    // fall to level 2.
    EXPECT_EQ(Level(behind), 1);
    // Ranks: own 0, ahead0 1 (level 3), ahead1..3 within the medium count (level 2), ahead4 and ahead5 beyond.
    EXPECT_EQ(Level(ahead[0]), 3);
    EXPECT_EQ(Level(ahead[1]), 2);
    EXPECT_EQ(Level(ahead[2]), 2);
    EXPECT_EQ(Level(ahead[3]), 2);
    EXPECT_EQ(Level(ahead[4]), 1) << "the sixth nearest of the ranked cars";
    EXPECT_EQ(Level(ahead[5]), 1);
    EXPECT_NE(culling.GetLastRankingTime(), 0);

    // In "your car" mode the own car is ranked where it is: behind the camera.
    culling.NextMode();
    culling.Update();
    EXPECT_EQ(Level(own), 1);
    EXPECT_EQ(Level(ahead[0]), 3);
}

// Three cars are too few for the distances to be hidden by rank. At 50, far lies between 33.5 and
// 67 and gets level 2; at 80, beyond is past both. The car aside is about 60.2 away, within 67, so
// its level 1 comes from the view: it stands some 85 degrees off the camera's axis.
TEST_F(CarCullingTest, DistancesLimitTheLevelsAndCarsOutOfViewGetTheLowest) {
    CarCullingManager culling;
    CVehicle* far = RaceCar("far", nullptr, {0.0f, 0.0f, 50.0f});
    CVehicle* beyond = RaceCar("beyond", nullptr, {0.0f, 0.0f, 80.0f});
    CVehicle* aside = RaceCar("aside", nullptr, {60.0f, 0.0f, 5.0f});
    Frames(1);
    culling.Update();
    EXPECT_EQ(Level(far), 2) << "nearest, but beyond the level-3 distance";
    EXPECT_EQ(Level(beyond), 1);
    EXPECT_EQ(Level(aside), 1) << "outside the view";
}

TEST_F(CarCullingTest, TheTestModesCycleAndTheCheatActionsAreAnnouncedToTheFirstPlayer) {
    CarCullingManager culling;
    RecoveryOwner first(kVehiclePlayer_LocalHuman);
    CVehicle* car = RaceCar("car", &first, {0.0f, 0.0f, 10.0f});
    CVehicle* other = RaceCar("other", nullptr, {0.0f, 0.0f, 12.0f});
    // The modes form a ring of four, starting from off: your car, explicit, cheat, off. Five steps
    // therefore end on your car, with off announced fourth.
    for (int i = 0; i < 5; ++i) culling.NextMode();
    EXPECT_EQ(culling.GetMode(), CarCullingManager::kMode_YourCar);
    ASSERT_EQ(first.announcements.size(), 5u);
    EXPECT_EQ(first.announcements.back(), "UI_IG_ANNOUNCE_CAR_CULLING_TEST_MODE_YOUR_CAR/0");
    EXPECT_EQ(first.announcements[3], "UI_IG_ANNOUNCE_CAR_CULLING_TEST_MODE_OFF/0");
    first.announcements.clear();

    // Explicit: every vehicle at the test level, which further and nearer move within 1..3.
    culling.NextMode();
    // The level starts at 3, so this call changes nothing and announces nothing. The three calls
    // after it go 3 to 2, 2 to 1, and then stop at 1, which leaves two level announcements after
    // the one for the mode.
    culling.Further();  // already 3
    culling.Nearer();
    culling.Nearer();
    culling.Nearer();  // already 1
    EXPECT_EQ(culling.GetTestLevel(), 1);
    EXPECT_EQ(first.announcements, (std::vector<std::string>{"UI_IG_ANNOUNCE_CAR_CULLING_TEST_MODE_EXPLICIT/0",
                                                             "UI_IG_ANNOUNCE_CAR_CULLING_INCREASED_TEST_LEVEL/0",
                                                             "UI_IG_ANNOUNCE_CAR_CULLING_INCREASED_TEST_LEVEL/0"}));
    // Set by hand so that the update can be seen to clear it in this mode.
    car->structure.cullingTestMark = 1;
    culling.Update();
    EXPECT_EQ(Level(car), 1);
    EXPECT_EQ(Level(other), 1);
    EXPECT_EQ(car->structure.cullingTestMark, 0);
    culling.NextMode();  // cheat: every vehicle marked
    culling.Update();
    EXPECT_EQ(other->structure.cullingTestMark, 1);

    // Outside the explicit mode further and nearer scale the distances.
    culling.NextMode();
    // The factors cancel out, 1.25 * 0.8 = 1: from 67 the distance goes to 83.75 and back to 67,
    // and the level-3 distance stays at half of it.
    const float distance = culling.GetLevel2Distance();
    culling.Further();
    EXPECT_FLOAT_EQ(culling.GetLevel2Distance(), distance * 1.25f);
    culling.Nearer();
    EXPECT_FLOAT_EQ(culling.GetLevel2Distance(), distance * 1.25f * 0.8f);
    EXPECT_FLOAT_EQ(culling.GetLevel3Distance(), culling.GetLevel2Distance() * 0.5f);
}

TEST_F(CarCullingTest, TheDetailCountsMoveTogetherWithinTheirLimits) {
    CarCullingManager culling;
    RecoveryOwner first(kVehiclePlayer_LocalHuman);
    RaceCar("car", &first, {0.0f, 0.0f, 10.0f});
    for (int i = 0; i < 10; ++i) culling.MoreDetailed();
    EXPECT_EQ(culling.GetMediumDetailCount(), 8);
    EXPECT_EQ(culling.GetHighDetailCount(), 8);
    EXPECT_EQ(first.announcements.size(), 6u) << "nothing once the medium count is 8";
    // Ten calls are more than the eight steps down from 8, so this also shows that neither count
    // goes below 0.
    for (int i = 0; i < 10; ++i) culling.LessDetailed();
    EXPECT_EQ(culling.GetHighDetailCount(), 0);
    EXPECT_EQ(culling.GetMediumDetailCount(), 0);
    EXPECT_EQ(first.announcements.back(), "UI_IG_ANNOUNCE_CAR_CULLING_LESS_AT_HIGHER_DETAIL/0");
}

// Neither car would earn level 3 by ranking, one being behind the camera and the other at 300. No
// update runs here, so the set-up call itself must write the levels.
TEST_F(CarCullingTest, TheWrecksGalleryPutsEveryVehicleAtTheHighLevel) {
    CarCullingManager culling;
    CVehicle* a = RaceCar("a", nullptr, {0.0f, 0.0f, -10.0f});
    CVehicle* b = RaceCar("b", nullptr, {0.0f, 0.0f, 300.0f});
    culling.SetUpWrecksGallery();
    EXPECT_EQ(Level(a), 3);
    EXPECT_EQ(Level(b), 3);
}

TEST(PartDetailRule, KindAlwaysMinimumOptionalAndFullCollisionLevels) {
    struct Case {
        PartDetailRule part;
        int level;
        bool budgetFlag;
        bool noCollision;
    };
    // The rows also fix which rule wins. The first part is marked both as never and as always
    // colliding, and never wins. The second collides at level 1 although it is optional with the
    // flag set and both its level limits are 3. A full-collision level of 0 sets no limit, as the
    // fifth row shows.
    const Case cases[] = {
        {{true, true, false, 0, 0}, 3, false, true},    // kind 6 never collides
        {{false, true, true, 3, 3}, 1, true, false},    // always collides
        {{false, false, false, 2, 0}, 1, false, true},  // below the minimum level
        {{false, false, true, 1, 0}, 2, true, true},    // optional with the budget's flag
        {{false, false, true, 1, 0}, 2, false, false},
        {{false, false, false, 1, 3}, 2, false, true},  // below the full-collision level
        {{false, false, false, 1, 3}, 3, false, false},
    };
    for (const Case& c : cases) {
        // The failure message gives the row's index, which works only while c is a reference into
        // the array.
        EXPECT_EQ(PartDetail_NoCollision(c.part, c.level, c.budgetFlag), c.noCollision) << &c - cases;
    }
}

}  // namespace
