// What the race's cars get when they ask the race, with the sample car: a wasted car is noted on the game
// set-up's wreck timeline, counted, announced and (in a career only) stolen from the car lot; a car's
// shadow finds the level under the track before the car stands in it; the tutorial hears of the car's
// player; the recovery's exclusions are where their accessories stand; the cars and the race draw from the
// rules' one random stream.
#include "game/race/CGameRace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelDraw.h"
#include "engine/content/model/qv_Material.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/time/qv_Time.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/dollies/CChaseCameraDolly.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/grip/IntroCameras.h"
#include "game/core/race/IInteractiveTutorial.h"
#include "game/levels/CGameTrack.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/profile/CGameStats.h"
#include "game/profile/CProfile.h"
#include "game/profile/PlayerProfileStats.h"
#include "game/race/RaceAudio.h"
#include "game/race/rules/CGameRules.h"
#include "game/vehicles/vehicle/fittings/VehicleShadow.h"
#include "game/vehicles/vehicle/shared/IVehicleCarLot.h"
#include "game/vehicles/car/VehicleShared.h"
#include "race_sample_car_fixture.h"
#include "rules_TestSupport.h"

namespace {

// The game audio as the race reaches it: the announcer's lines, in order.
class AnnouncerLog : public IRaceAudio {
public:
    void PauseRaceAudio(ICameraListenerSource*) override {}
    void AcknowledgeResume() override {}
    void BeginRaceSetup() override {}
    void StartReplayAudio() override {}
    void MuteRaceSounds() override {}
    void ResumeRaceSounds() override {}
    void RequestRaceSoundsRestore() override {}
    bool AreRaceSoundsMuted() const override { return false; }
    void PauseRaceSounds() override {}
    void ReleaseRaceListener() override {}
    void SelectRaceMusic() override { ++raceMusic; }
    void SelectMenuMusic() override {}
    void CreateLevelAudio(QV::Lump*) override {}
    void ReleaseLevelAudio() override {}
    QV::qvAudioReverbManager* GetReverbManager() const override { return nullptr; }
    QV::qvAmbientAudioManager* GetAmbientManager() const override { return nullptr; }
    void RegisterRaceClass(std::string_view) override {}
    void OpenEngineStartGate() override {}
    void UnlimitAllEngines() override {}
    void AnnouncerSay(const char* name, int mode, int) override {
        lines.emplace_back(name);
        modes.push_back(mode);
    }
    std::vector<std::string> lines;
    std::vector<int> modes;
    int raceMusic = 0;
};

// The car lot: the names it was asked to steal; it lets them be stolen when told to.
class TheftLot : public IVehicleCarLot {
public:
    const ITargetSpecificCameraDetails* FindCameraDetails(const std::string&) override { return nullptr; }
    void GetOrCreateCar(const std::string&) override {}
    bool StealCar(const std::string& name) override {
        asked.push_back(name);
        return steals;
    }
    std::vector<std::string> asked;
    bool steals = true;
};

// The tutorial: what it was handed.
class TutorialLog : public IInteractiveTutorial {
public:
    void AddGameplayEvent(const QV::CDataObject& event) override {
        const QV::CDataObject* id = event.FindPath("id");
        added.push_back(id ? id->GetInt() : -1);
    }
    int QueueVehicleEvent(int gameEvent, std::int32_t playerId) override {
        queued.emplace_back(gameEvent, playerId);
        return 0;
    }
    bool FindGameplayEvent(const QV::CDataObject&, QV::CDataObject*) override { return false; }
    void Initialise() override {}
    bool AnyLessonLeft(int) override { return false; }
    void Deactivate() override {}
    void PublishTutorialEnums() override {}
    void SetMainVehicle(CVehicle* vehicle, std::int32_t) override { main = vehicle; }
    CVehicle* GetMainVehicle() const override { return main; }
    std::int32_t GetMainPlayerId() const override { return -1; }

    std::vector<int> added;
    std::vector<std::pair<int, std::int32_t>> queued;
    CVehicle* main = nullptr;
    static TutorialLog* made;
    static std::unique_ptr<IInteractiveTutorial> Make(IInteractiveTutorialRace&) {
        auto tutorial = std::make_unique<TutorialLog>();
        made = tutorial.get();
        return tutorial;
    }
};
TutorialLog* TutorialLog::made = nullptr;

class RaceVehicleServices : public race_test_support::SampleCarRace {
protected:
    void BeforeRace() override {
        InteractiveTutorial_SetFactory(&TutorialLog::Make);
        Race_SetAudio(&announcer);
        Vehicles_SetCarLot(&lot);
    }
    void TearDown() override {
        SampleCarRace::TearDown();
        Vehicles_SetCarLot(nullptr);
        Race_SetAudio(nullptr);
        InteractiveTutorial_SetFactory(nullptr);
        TutorialLog::made = nullptr;
    }
    // A human (player 1) and a computer (player 2) in sample cars.
    void Players() { SampleCarRace::Players({Slot(kQvSlotHuman, 1), Slot(kQvSlotComputer, 2)}); }
    CVehicle* Car(int number) {
        CGamePlayer* player = Player(number);
        return player ? player->GetVehicle() : nullptr;
    }

    AnnouncerLog announcer;
    TheftLot lot;
    // Accessories that outlive the race's track, which keeps pointers to them.
    QV::Lump barrel{"barrel"};
    QV::Lump crate{"crate"};
};

// The race's last set-up step moves the soundtrack to the race playlist only when the first grip has no
// intro move to play; with one, the move's end does it.
TEST_F(RaceVehicleServices, TheRaceMusicStartsWithTheSetUpOnlyWithoutAnIntroMove) {
    Players();
    CGameCameraGrip* grip = race->GetCameraGrip(0);
    ASSERT_NE(grip, nullptr);
    grip->ClearIntroCameras();
    ASSERT_TRUE(race->SetupOnceMainThread());
    EXPECT_EQ(announcer.raceMusic, 1) << "no intro move";
    grip->AddIntroCamera(std::make_unique<CIntroCamSimple>(qvV3{0, 5, -10}, qvV3{0, 5, 10}, qvV3{}, qvV3{}, 2.0f,
                                                           std::function<void()>()));
    ASSERT_TRUE(race->SetupOnceMainThread());
    EXPECT_EQ(announcer.raceMusic, 1) << "the intro move's end switches it";
    grip->ClearIntroCameras();
}

TEST_F(RaceVehicleServices, AWasteIsTimedCountedAndAnnouncedAndACareerLetsTheCarBeStolen) {
    race_test_support::InstalledStats installed(application);
    QV::CDataObject& profile = installed.profile;
    Players();
    CVehicle* human = Car(1);
    CVehicle* computer = Car(2);
    ASSERT_NE(human, nullptr);
    ASSERT_NE(computer, nullptr);
    const std::vector<GameSetupTimelineEntry>& timeline = application.setup.wreckTimeline;

    struct Case {
        const char* what;
        std::int32_t mode;  // where the set-up's menus return
        bool lotSteals;
        std::vector<std::string> asked;
        std::vector<std::string> cues;
    };
    const Case cases[] = {
        {"career, a car the lot gives up", kQvMenuReturnCareer, true, {"Ironclad"}, {"wreckedOne", "stolenCar"}},
        {"career, a car the lot keeps", kQvMenuReturnCareer, false, {"Ironclad"}, {"wreckedOne"}},
        {"arcade: nothing is stolen", kQvMenuReturnArcade, true, {}, {"wreckedOne"}},
    };
    int wastes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        application.setup.raceOptions.menuReturn = c.mode;
        lot.steals = c.lotSteals;
        lot.asked.clear();
        announcer.lines.clear();
        announcer.modes.clear();
        const std::size_t before = timeline.size();
        computer->HandleWasted(human);
        ++wastes;
        EXPECT_EQ(lot.asked, c.asked);
        EXPECT_EQ(announcer.lines, c.cues);
        EXPECT_EQ(announcer.modes, std::vector<int>(c.cues.size(), 1)) << "each waits for what the announcer says";
        ASSERT_EQ(timeline.size(), before + 1) << "the local human's kill";
        EXPECT_EQ(timeline.back().value, kGameSetupTimelineKill);
        EXPECT_FLOAT_EQ(timeline.back().time, qv_Time_GetGameTime());
        EXPECT_EQ(PlayerProfile_GetStatValue(profile, "cars_wrecked"), wastes);
    }

    // The human wasted: its own wreck on the timeline, no kill counted, no theft.
    application.setup.raceOptions.menuReturn = kQvMenuReturnCareer;
    lot.asked.clear();
    announcer.lines.clear();
    human->HandleWasted(computer);
    EXPECT_EQ(timeline.back().value, kGameSetupTimelineWreck);
    EXPECT_TRUE(lot.asked.empty());
    EXPECT_EQ(announcer.lines, std::vector<std::string>{"epic_fail"});
    EXPECT_EQ(PlayerProfile_GetStatValue(profile, "cars_wrecked"), wastes);
}

TEST_F(RaceVehicleServices, ACarsShadowFindsTheLevelUnderTheTrackBeforeTheCarStandsInIt) {
    // The level's floor under the track's root; the car, just loaded, hangs in no level yet.
    Floor(0.0f, 50.0f);
    Players();
    CVehicle* car = Car(1);
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->GetShadow(), nullptr);
    ASSERT_EQ(car->GetVehicleLump()->parent, nullptr);
    car->PlaceAt(0.0f, 2.0f, 0.0f, 0.0f);
    car->GetShadow()->Update();
    EXPECT_EQ(car->GetShadow()->GetLump()->flags & kVehicleShadowHiddenFlags, 0u) << "shown over the floor";
    EXPECT_GT(car->GetShadow()->GetStrength(), 0.0f);
    // Past the floor's edge the ray meets nothing.
    car->PlaceAt(80.0f, 2.0f, 0.0f, 0.0f);
    car->GetShadow()->Update();
    EXPECT_EQ(car->GetShadow()->GetLump()->flags & kVehicleShadowHiddenFlags, kVehicleShadowHiddenFlags);
}

// Every car in the race, the human's and the computer's, draws its bodywork in its own paint: the body and
// each panel that can come off it (which flies away as debris in the same colours); the hubs and the
// chassis keep the engine's plain material.
TEST_F(RaceVehicleServices, EachCarsBodyworkIsDrawnInItsOwnPaint) {
    SampleCarRace::Players({Slot(kQvSlotHuman, 1), Slot(kQvSlotComputer, 2)});
    const QV::Material* paints[2] = {};
    for (int number : {1, 2}) {
        SCOPED_TRACE(number);
        CVehicle* car = Car(number);
        ASSERT_NE(car, nullptr);
        QV::Lump* root = car->GetRootLump();
        const auto drawn = [root](const char* name) -> QV::Material* {
            QV::Lump* lump = QV::Lump::FindByName(root, name);
            QV::Model* model = lump && lump->GetObject() ? lump->GetObject()->GetModel() : nullptr;
            return model ? qv_Model_ResolvePartMaterial(model, lump, 0, model->geometry) : nullptr;
        };
        QV::Material* paint = drawn("body");
        ASSERT_NE(paint, nullptr);
        EXPECT_NE(paint->GetName().find("paint"), std::string::npos) << paint->GetName();
        for (const char* panel : {"bonnet", "bumper", "engine", "door_left", "door_right"}) {
            EXPECT_EQ(drawn(panel), paint) << panel;
        }
        paints[number - 1] = paint;
    }
    EXPECT_NE(paints[0], paints[1]) << "each car paints its own copy";
}

// The race cameras look into the level under the track's root: a chase camera aimed at a wall of the level
// stops short of it instead of passing through.
TEST_F(RaceVehicleServices, TheChaseCameraStopsAtAWallOfTheLevelUnderTheTrack) {
    ICameraRaceContext* cameras = qv_Cameras_GetServices().race;
    ASSERT_NE(cameras, nullptr);
    EXPECT_EQ(cameras->GetWorldLump(), track->GetTrackRoot());
    // A wall across the camera's way at z = 5, facing the pivot.
    const float h = 20.0f;
    QV::Lump* wall = qv_test::Holder(track->GetTrackRoot(), "wall",
                                     qv_test::Mesh({{-h, -h, 5.0f}, {-h, h, 5.0f}, {h, -h, 5.0f}, {h, -h, 5.0f}, {-h, h, 5.0f}, {h, h, 5.0f}}));
    wall->ownerType = 16;
    // The clip as every chase camera of the race has it (the level query is the dolly's own).
    struct Chase : CChaseCameraDolly {
        Chase() : CChaseCameraDolly("race_chase") {}
        void OnIntroStart() override {}
        void OnIntroEnd() override {}
    } dolly;
    const struct {
        const char* what;
        qvV3 offset;
        bool stopped;
    } cases[] = {
        {"towards the wall", {0.0f, 0.0f, 4.0f}, true},
        {"away from it", {0.0f, 0.0f, -4.0f}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvV3 offset = c.offset;
        dolly.ClipOffsetToWorld(qvV3{0.0f, 1.0f, 0.0f}, offset);
        if (c.stopped) {
            // The clip looks kClipReach times as far: it meets the wall at 5 / kClipReach of the offset's
            // length, and steps back off it along its normal.
            EXPECT_NEAR(offset.z, 5.0f / CChaseCameraDolly::kClipReach - CChaseCameraDolly::kWallPush, 1e-3f) << "short of the wall";
        } else {
            EXPECT_FLOAT_EQ(offset.z, c.offset.z) << "nothing in the way";
        }
    }
}

TEST_F(RaceVehicleServices, TheTutorialFollowsItsVehicleAndHearsOfTheCarsPlayer) {
    Players();
    TutorialLog* tutorial = TutorialLog::made;
    ASSERT_NE(tutorial, nullptr);
    IVehicleRace& face = *race;
    EXPECT_EQ(face.GetTutorialVehicle(), nullptr);
    tutorial->SetMainVehicle(Car(1), 1);
    EXPECT_EQ(face.GetTutorialVehicle(), Car(1));
    // A vehicle's event names the vehicle's player; the tutorial picks the ones of its main player.
    face.QueueTutorialEvent(5, Car(2));
    face.QueueTutorialEvent(2, Car(1));
    const std::vector<std::pair<int, std::int32_t>> queued = {{5, Player(2)->GetPlayerId()}, {2, Player(1)->GetPlayerId()}};
    EXPECT_EQ(tutorial->queued, queued);
    face.AddTutorialGameplayEvent(9);
    EXPECT_EQ(tutorial->added, std::vector<int>{9});
}

TEST_F(RaceVehicleServices, TheRecoveryExclusionsStandWhereTheirAccessoriesStandNow) {
    const IVehicleRace& face = *race;
    ASSERT_NE(face.GetRecoveryExclusions(), nullptr);
    EXPECT_TRUE(face.GetRecoveryExclusions()->empty());
    barrel.SetPosition({10.0f, 0.0f, 5.0f});
    crate.SetPosition({-3.0f, 1.0f, 0.0f});
    track->AddRecoveryExclusion(&barrel, 2.0f);
    track->AddRecoveryExclusion(nullptr, 9.0f);  // an accessory that had no instance
    track->AddRecoveryExclusion(&crate, 0.5f);
    const std::vector<VehicleRecoveryExclusion>* exclusions = face.GetRecoveryExclusions();
    ASSERT_EQ(exclusions->size(), 2u);
    EXPECT_FLOAT_EQ((*exclusions)[0].position.x, 10.0f);
    EXPECT_FLOAT_EQ((*exclusions)[0].radius, 2.0f);
    EXPECT_FLOAT_EQ((*exclusions)[1].position.y, 1.0f);
    EXPECT_FLOAT_EQ((*exclusions)[1].radius, 0.5f);
    // A barrel knocked away takes its exclusion with it.
    barrel.SetPosition({40.0f, 0.0f, 5.0f});
    EXPECT_FLOAT_EQ(face.GetRecoveryExclusions()->at(0).position.x, 40.0f);
}

// The cars and the race draw from the rules' one random state, so that every machine draws alike: the
// race's draw for a car continues the stream the car draws from itself, and the seed the cars fold in is the
// rules' base seed.
TEST_F(RaceVehicleServices, TheCarsAndTheRaceDrawFromTheRulesOneRandomStream) {
    IVehicleRace& face = *race;
    EXPECT_EQ(face.DrawDeterministicRandom(), 0) << "no rules yet";
    EXPECT_EQ(face.GetSharedSeed(), 0u);
    rules_test_support::ModuleCache modules;
    modules.Add("game_rules.plain", rules_test_support::LoggingModule("plain", {}, "game_rules_definition(rules)\n"));
    application.setup.gameType = "plain";
    race->MakeRules();
    CGameRules* rules = race->GetRules();
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(face.GetSharedSeed(), rules->GetBaseSeed());
    Players();
    rules->InstallRandomState();
    std::uint32_t expected = rules->GetRandomState();
    for (int draw = 0; draw < 4; ++draw) {
        // The car and the race take turns.
        const int got = draw % 2 ? face.DrawDeterministicRandom() : Car(1)->DrawDeterministicRandom();
        EXPECT_EQ(got, static_cast<int>(qv_Random_Step(&expected))) << draw;
    }
    EXPECT_EQ(rules->GetRandomState(), expected);
    rules->ReleaseRandomState();
}

}  // namespace
