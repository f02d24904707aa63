// The camera grip: camera type cycling and bookkeeping, the replay switch, intro cameras, lump
// inspection, the reverse camera mode, the pedestrian cameras, the set-up preset, and the order of
// destruction.
#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "../core/core_test_support.h"
#include "engine/graphics/render/occlusion/qv_VisibilitySettings.h"
#include "camera_grip_support.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/graphics/render/vt/qv_VtManager.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/cameras/ICamera.h"
#include "game/cameras/dollies/CBumperCameraDolly.h"
#include "game/cameras/free/CFixedDolly.h"
#include "game/cameras/free/CFloatingDolly.h"
#include "game/cameras/free/CLumpInspection.h"
#include "game/cameras/free/CPedOverheadCam.h"
#include "game/cameras/dollies/CInCarCameraDolly.h"
#include "game/cameras/dollies/CMainChaseCameraDolly.h"
#include "game/cameras/dollies/CWinChaseCameraDolly.h"
#include "game/cameras/setup/CCameraSetupManager.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/CGameUI.h"

namespace camera_grip_test {

using camera_test::CameraLuaTest;
using camera_test::ViewsDouble;
using qv_clocks_test::FakeReplay;

class AutomationDouble : public ICameraAutomation {
public:
    bool IsTaskRunning() override { return running; }
    bool running = false;
};

class CameraGrip : public CameraLuaTest {
protected:
    CameraGrip() : viewLump(QV::Lump::CreateCamera(nullptr, 45.0f)) {
        rig.Start();
        QV::Viewport::Description description;
        description.width = 1920;
        description.height = 1080;
        description.camera = viewLump;
        viewport.Setup(description);
        views.viewport = &viewport;
        input.Initialise();
        InputRig::BindCameraActions(input);
        application.settings = &settings;
        application.profiles[0].options = &options;
        application.profiles[0].slot = &slot;

        services.race = &race;
        services.views = &views;
        services.uiProperties = &properties;
        services.input = &input;
        services.profile = &profile;
        services.automation = &automation;
        qv_Cameras_SetServices(services);
        factory = LoggingFactory(&log, &mounts);
    }
    ~CameraGrip() override {
        grip.reset();
        qv_Time_SetReplayClock(nullptr);
        rig.Stop();
        delete viewLump;
    }

    CGameCameraGrip& MakeGrip() {
        grip = std::make_unique<CGameCameraGrip>(0, &factory);
        return *grip;
    }
    CZorvProperty* Property(const char* name) { return properties.findProperty(qv_CRC32(0, name, std::strlen(name))); }
    std::int32_t UiInt(const char* name) {
        CZorvProperty* property = Property(name);
        return property ? property->getS32() : -1;
    }
    void SetUiText(const char* name, const char* text) {
        properties.getProperty(qv_CRC32(0, name, std::strlen(name)))->setString(text);
    }
    int State() const { return grip->GetStateMachine().GetState(); }
    ICameraMount* Current() const { return grip->GetCurrentMount(); }
    // Presses the toggle and runs the input step.
    bool Toggle() {
        InputRig::Press(kKeyToggle);
        const bool fed = grip->HandleInput();
        InputRig::Release(kKeyToggle);
        return fed;
    }
    int Count(const std::string& line) const { return static_cast<int>(std::count(log.begin(), log.end(), line)); }

    InputRig rig;
    Log log;
    std::map<int, LoggingMount*> mounts;
    CameraMountFactory factory;
    RaceDouble race;
    ViewsDouble views;
    QV::Lump* viewLump;
    QV::Viewport viewport;
    CZorvProperties properties;
    CZorvProperties settings;
    CInput input;
    ProfileDouble profile{&log};
    AutomationDouble automation;
    QV::CDataObject options;
    QV::CDataObject slot;
    core_test::TestApplication application;
    CameraServices services;
    std::unique_ptr<CGameCameraGrip> grip;
};

TEST_F(CameraGrip, TheNextCameraCyclesPastTheReplayCamerasOutsideReplay) {
    ProfileSetting_SetInt(options, "camera_type_id", kCameraTypeInCar);
    MakeGrip();
    EXPECT_EQ(State(), kQvFSMNoState);
    EXPECT_EQ(Current(), nullptr);

    grip->Start();
    EXPECT_EQ(State(), kCameraTypeInCar);
    EXPECT_EQ(Current(), mounts[kCameraTypeInCar]);
    EXPECT_EQ(Current()->GetCamera(), grip->GetCamera());

    // In-car leads to the action camera, which refuses, then panning and placeable, then main chase.
    log.clear();
    EXPECT_TRUE(Toggle());
    EXPECT_EQ(State(), kCameraTypeMainChase);
    EXPECT_EQ(Current(), mounts[kCameraTypeMainChase]);
    EXPECT_EQ(Count("activate 6") + Count("activate 5") + Count("activate 7"), 0);
    EXPECT_EQ(Count("activate 0"), 1);
    EXPECT_EQ(grip->GetPlayerCameraType(), kCameraTypeMainChase);

    EXPECT_TRUE(Toggle());
    EXPECT_EQ(State(), kCameraTypeBumper);
    EXPECT_TRUE(Toggle());
    EXPECT_EQ(State(), kCameraTypeInCar);

    // A restart re-enters the player's type without feeding an event.
    log.clear();
    grip->Start();
    EXPECT_EQ(Current(), mounts[kCameraTypeInCar]);
    EXPECT_EQ(Count("activate 3"), 1);
}

TEST_F(CameraGrip, OnlyChaseAndBumperAreRememberedForTheMenusAndTheProfile) {
    MakeGrip();
    grip->Start();  // profile 0 has no camera type: main chase
    EXPECT_EQ(UiInt("camera_type_id"), 0);

    grip->SetCameraType(kCameraTypeBumper);
    EXPECT_EQ(UiInt("camera_type_id"), 2);
    EXPECT_EQ(UiInt("camera_type_id_non_public"), 2);
    EXPECT_EQ(grip->GetPlayerTextKey(), "UI_DEV_CAMERA_BUMPER");

    grip->SetCameraType(kCameraTypeInCar);
    EXPECT_EQ(UiInt("camera_type_id"), 2);
    EXPECT_EQ(UiInt("camera_type_id_non_public"), 3);

    // Saving: the name matches in any letter case; in-car is never written.
    grip->OnProfileSaving("PLAYER");
    EXPECT_EQ(ProfileSetting_GetInt(options, "camera_type_id"), 0);
    grip->SetCameraType(kCameraTypeBumper);
    grip->OnProfileSaving("Someone else");
    EXPECT_EQ(ProfileSetting_GetInt(options, "camera_type_id"), 0);
    grip->OnProfileSaving("pLaYeR");
    EXPECT_EQ(ProfileSetting_GetInt(options, "camera_type_id"), 2);
    EXPECT_EQ(options.FindPath("camera_type_id")->GetType(), QV::CDataObject::kInt);

    // Event 3 returns to the player's own mount (bumper) with its text key; the win camera's own row
    // returns to the type the profile had when the grip was made (main chase).
    grip->SetCameraType(kCameraTypeFloating);
    EXPECT_EQ(grip->GetPlayerCameraType(), kCameraTypeFloating);
    grip->SetCameraType(kCameraTypeBumper);
    grip->SetCameraType(kCameraTypeAction);  // refuses outside replay: the next camera after bumper
    EXPECT_EQ(Current(), mounts[kCameraTypeInCar]);
    grip->ReturnToPlayerCamera();
    EXPECT_EQ(State(), kCameraTypeInCar);
    EXPECT_EQ(grip->GetPlayerTextKey(), "UI_DEV_CAMERA_IN_CAR");
    grip->SetCameraType(kCameraTypeBumper);
    grip->SetCameraType(kCameraTypeMainChase);
    grip->SetCameraType(kCameraTypeBumper);
    grip->ShowWinCamera();
    EXPECT_EQ(State(), kCameraTypeWinChase);
    grip->ReturnToPlayerCamera();
    EXPECT_EQ(State(), kCameraTypeMainChase);
}

TEST_F(CameraGrip, ThePlayerCameraWithoutOneIsMainChase) {
    MakeGrip();
    grip->ReturnToPlayerCamera();
    EXPECT_EQ(State(), kCameraTypeMainChase);
    EXPECT_EQ(Current(), mounts[kCameraTypeMainChase]);
}

TEST_F(CameraGrip, ATypeWithoutAMountKeepsTheCurrentMountAndWritesNothing) {
    ProfileSetting_SetInt(options, "camera_type_id", 99);
    MakeGrip();
    grip->Start();
    EXPECT_EQ(State(), 99);
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(Property("camera_type_id"), nullptr);
    EXPECT_EQ(Property("camera_type_id_non_public"), nullptr);

    grip->SetCameraType(kCameraTypeMainChase);
    log.clear();
    grip->SetCameraType(kCameraTypeNone);
    EXPECT_EQ(Current(), mounts[kCameraTypeMainChase]);
    EXPECT_EQ(log, (Log{"deactivate 0", "activate 0"}));
    EXPECT_EQ(grip->GetPlayerCameraType(), kCameraTypeMainChase);
}

// A mount from outside (the automation's framing camera) becomes current under type 12 and is driven by
// the grip's updates; released, the grip goes back to the player's camera, and a release of a mount that
// is no longer current changes nothing.
TEST_F(CameraGrip, AnOutsideMountIsCurrentUntilItsOwnerReleasesIt) {
    MakeGrip();
    grip->Start();
    grip->SetCameraType(kCameraTypeBumper);
    LoggingMount outside(&log, 99);
    log.clear();
    grip->UseOutsideMount(&outside);
    EXPECT_EQ(Current(), &outside);
    EXPECT_EQ(grip->GetCameraType(), kCameraTypeNone);
    EXPECT_EQ(log, (Log{"deactivate " + std::to_string(kCameraTypeBumper), "deactivate 99", "activate 99"}));
    grip->Update();
    EXPECT_EQ(outside.updates, 1);

    grip->ReleaseOutsideMount(&outside);
    EXPECT_EQ(Current(), mounts[kCameraTypeBumper]) << "the player's camera";
    EXPECT_EQ(grip->GetCameraType(), kCameraTypeBumper);
    log.clear();
    grip->ReleaseOutsideMount(&outside);
    EXPECT_TRUE(log.empty());
}

TEST_F(CameraGrip, WhileVirtualTexturingRunsTheTargetSetsItsPrefetchFocus) {
    struct MovingTarget : TargetBase {
        void GetPosition(qvV3* out) override { *out = qvV3{31.0f, 61.0f, -1.0f}; }
        void GetVelocity(qvV3* out) override { *out = qvV3{24.0f, 0.0f, 0.0f}; }
    } target;
    qv_Vt_CreateManager();
    QV::CVtManager* vt = qv_Vt_GetManager();
    MakeGrip();
    grip->SetTarget(&target);
    grip->Start();
    grip->SetCameraType(kCameraTypeBumper);
    grip->Update();  // not set up for a level: nothing to hand over
    EXPECT_EQ(vt->GetPrefetch(), nullptr);

    std::array<std::unique_ptr<QV::VtLayerLoader>, QV::kVtLayerCount> providers;
    for (std::uint32_t layer = 0; layer < QV::kVtLayerCount; ++layer) {
        providers[layer] = std::make_unique<QV::VtLayerLoader>();
        providers[layer]->Adopt(nullptr, std::make_unique<QV::CVtPageLoader>(nullptr, "VT", "E", layer, true), 8, 8, 2, 128, 4);
    }
    ASSERT_EQ(vt->Configure(QV::VtSettings(), std::move(providers)), 0);
    grip->Update();
    std::int32_t position[3], focus[3];
    vt->GetPrefetch()->GetFocus(position, focus);
    // Cells of 15 x 30 x 15: the position's cell, and the velocity scaled by 1.25 in cells, rounded.
    EXPECT_EQ(position[0], 2);
    EXPECT_EQ(position[1], 2);
    EXPECT_EQ(position[2], -1);
    EXPECT_EQ(focus[0], 2);
    EXPECT_EQ(focus[1], 0);
    qv_Vt_DestroyManager();
}

// What the chase camera told the culling last frame is forgotten before the mount updates again.
TEST_F(CameraGrip, EachUpdateStartsWithAClearView) {
    MakeGrip();
    grip->Start();
    const qvV3 wall{0.0f, 0.0f, 1.0f};
    qv_VisibilitySettings_SetCameraObstruction(0.75f, &wall);
    grip->Update();
    const qvCameraObstruction obstruction = qv_VisibilitySettings_GetCameraObstruction();
    EXPECT_EQ(obstruction.amount, 0.0f);
    EXPECT_EQ(obstruction.normal.z, 0.0f);
}

TEST_F(CameraGrip, TheReplaySwitchesToTheActionCameraAndBackToThePlayers) {
    MakeGrip();
    grip->Start();
    grip->SetCameraType(kCameraTypeBumper);
    FakeReplay replay;
    qv_Time_SetReplayClock(&replay);
    grip->Update();
    EXPECT_EQ(State(), kCameraTypeAction);
    EXPECT_EQ(Current(), mounts[kCameraTypeAction]);
    EXPECT_EQ(grip->GetPlayerCameraType(), kCameraTypeBumper);

    // Replay cameras never become the player's, even while they may activate.
    grip->SetCameraType(kCameraTypePanning);
    EXPECT_EQ(Current(), mounts[kCameraTypePanning]);
    EXPECT_EQ(grip->GetPlayerCameraType(), kCameraTypeBumper);

    replay.playing = false;
    grip->Update();
    EXPECT_EQ(State(), kCameraTypeBumper);
    EXPECT_EQ(Current(), mounts[kCameraTypeBumper]);

    properties.getProperty(qv_CRC32(0, "ignore_unlock_reset_on_enter_replay", 35))->setBool(true);
    log.clear();
    grip->OnEnterReplay();
    EXPECT_EQ(log, (Log{"reset mouse lock 0", "reset mouse lock 2", "reset mouse lock 14", "reset mouse lock 5",
                        "reset mouse lock 6", "reset mouse lock 7", "reset mouse lock 3"}));
    EXPECT_FALSE(Property("ignore_unlock_reset_on_enter_replay")->getBool());
}

class ListenerDouble : public ICameraAudioListener {
public:
    void FollowCamera(ICameraListenerSource*) override { modes.push_back("camera"); }
    void FollowVehicleCamera(ICameraListenerSource*) override { modes.push_back("vehicle"); }
    void FollowVehicleCameraNoForward(ICameraListenerSource*) override { modes.push_back("interior"); }
    void StopFollowing(ICameraListenerSource*) override {}
    std::vector<std::string> modes;
};

// The listener by camera type: the bumper and in-car views hear from inside, in a replay too; the others
// below 12 follow the camera in a replay and the vehicle outside it; types 12 and above leave it.
TEST_F(CameraGrip, TheSoundListenerFollowsTheCameraType) {
    ListenerDouble listener;
    services.audioListener = &listener;
    qv_Cameras_SetServices(services);
    MakeGrip();
    const auto after = [&](int type) {
        listener.modes.clear();
        grip->SetCameraType(type);
        return listener.modes.empty() ? std::string("left") : listener.modes.back();
    };
    EXPECT_EQ(after(kCameraTypeMainChase), "vehicle");
    EXPECT_EQ(after(kCameraTypeInCar), "interior");
    EXPECT_EQ(after(kCameraTypeNone), "left");
    FakeReplay replay;
    qv_Time_SetReplayClock(&replay);
    EXPECT_EQ(after(kCameraTypeBumper), "interior") << "inside the car during a replay as well";
    EXPECT_EQ(after(kCameraTypeAction), "camera");
    EXPECT_EQ(after(kCameraTypeNone), "left");
    qv_Time_SetReplayClock(nullptr);
    grip.reset();
    services.audioListener = nullptr;
    qv_Cameras_SetServices(services);
}

TEST_F(CameraGrip, ThePlaceableCameraShowsTheRacesMarkerUnlessTheHudIsHidden) {
    MakeGrip();
    FakeReplay replay;
    qv_Time_SetReplayClock(&replay);
    grip->SetCameraType(kCameraTypePlaceable);
    EXPECT_TRUE(race.replayCameraFlag);
    EXPECT_TRUE(race.markerShown);
    grip->SetCameraType(kCameraTypeAction);
    EXPECT_FALSE(race.markerShown);

    race.replayCameraFlag = false;
    properties.getProperty(qv_CRC32(0, "ar_hide_hud[1]", 14))->setBool(true);
    grip->SetCameraType(kCameraTypePlaceable);
    EXPECT_FALSE(race.replayCameraFlag);
    EXPECT_FALSE(race.markerShown);
}

TEST_F(CameraGrip, IntroCamerasRunBeforeTheMountAndTheirSkippingRules) {
    MakeGrip();
    grip->Start();
    auto first = std::make_unique<IntroDouble>(&log, "first", false);
    auto second = std::make_unique<IntroDouble>(&log, "second", true);
    IntroDouble* secondCam = second.get();
    secondCam->framesToRun = 100;
    grip->AddIntroCamera(std::move(first));
    grip->AddIntroCamera(std::move(second));

    // The toggle during an intro camera that may not be skipped changes the camera.
    EXPECT_FALSE(grip->IsIntroSkippable());
    EXPECT_TRUE(Toggle());
    EXPECT_EQ(State(), kCameraTypeBumper);

    log.clear();
    for (int frame = 0; frame < 3; ++frame) grip->Update();
    EXPECT_EQ(race.mainHudRequests, 0) << "the main HUD waits for the intro's end";
    EXPECT_EQ(race.introStarted, 1);
    EXPECT_EQ(Count("intro start 2"), 1);
    EXPECT_EQ(Count("first callback"), 1);
    grip->Update();  // the first finishes, the second starts in the same frame
    EXPECT_EQ(grip->GetIntroIndex(), 1u);
    EXPECT_TRUE(grip->IsIntroSkippable());
    EXPECT_FALSE(Toggle());
    EXPECT_EQ(State(), kCameraTypeBumper);

    // Select skips every skippable camera; the end is reached once.
    InputRig::Press(kKeySelect);
    grip->Update();
    InputRig::Release(kKeySelect);
    EXPECT_EQ(grip->GetIntroIndex(), 2u);
    EXPECT_EQ(Count("intro end 2"), 1);
    EXPECT_EQ(race.mainHudRequests, 1);
    grip->Update();
    EXPECT_EQ(Count("intro end 2"), 1);
    EXPECT_EQ(Count("intro start 2"), 1);
    EXPECT_EQ(race.introStarted, 1);
    EXPECT_FALSE(grip->IsIntroSkippable());
    // The race is asked for its main HUD once per intro: again only after the intro was reset and ran out.
    grip->Update();
    EXPECT_EQ(race.mainHudRequests, 1);
    grip->ResetIntroCameras();
    grip->Update();
    EXPECT_EQ(race.mainHudRequests, 1) << "the intro runs again first";
    for (int frame = 0; frame < 300 && grip->GetIntroIndex() < grip->GetIntroCount(); ++frame) grip->Update();
    grip->Update();
    EXPECT_EQ(race.mainHudRequests, 2);
}

TEST_F(CameraGrip, SkippingWaitsWhileTheRaceIsPaused) {
    MakeGrip();
    grip->Start();
    auto intro = std::make_unique<IntroDouble>(&log, "only", true);
    intro->framesToRun = 100;
    grip->AddIntroCamera(std::move(intro));
    race.phase = kCameraRacePhasePaused;
    InputRig::Press(kKeyAccelerate);
    grip->Update();
    EXPECT_EQ(grip->GetIntroIndex(), 0u);
    race.phase = kCameraRacePhaseRacing;
    grip->Update();
    InputRig::Release(kKeyAccelerate);
    EXPECT_EQ(grip->GetIntroIndex(), 1u);
}

TEST_F(CameraGrip, ResettingTheIntroDropsRotationCamerasAndRestartsTheRest) {
    MakeGrip();
    grip->AddIntroCamera(std::make_unique<IntroDouble>(&log, "spin a", true, kIntroCamKindRotation));
    grip->AddIntroCamera(std::make_unique<IntroDouble>(&log, "spin b", true, kIntroCamKindRotation));
    grip->AddIntroCamera(std::make_unique<IntroDouble>(&log, "fly", true));
    log.clear();
    grip->ResetIntroCameras();
    EXPECT_EQ(log, (Log{"spin a deleted", "spin b deleted", "fly restart", "reset 0", "reset 2", "reset 14",
                        "reset 5", "reset 6", "reset 7", "reset 3"}));
    EXPECT_EQ(grip->GetIntroCount(), 1u);
    EXPECT_EQ(race.introStarted, 0);

    // With nothing left the intro counts as started at once.
    grip->ClearIntroCameras();
    grip->ResetIntroCameras();
    EXPECT_EQ(race.introStarted, 1);
}

TEST_F(CameraGrip, AutomationSkipsTheIntroWithoutEndingIt) {
    MakeGrip();
    grip->Start();
    grip->AddIntroCamera(std::make_unique<IntroDouble>(&log, "fly", false));
    automation.running = true;
    grip->Update();
    EXPECT_EQ(race.introStarted, 1);
    EXPECT_EQ(grip->GetIntroIndex(), 2u);
    EXPECT_EQ(Count("intro end 0"), 0);
    EXPECT_EQ(Count("intro start 0"), 0);
    EXPECT_EQ(race.mainHudRequests, 1) << "a skipped intro still gives the race its main HUD";
    grip->Update();
    EXPECT_EQ(race.mainHudRequests, 1);

    // Automation also leaves the first event to its own task.
    automation.running = true;
    MakeGrip();
    grip->Start();
    EXPECT_EQ(State(), kQvFSMNoState);
}

TEST_F(CameraGrip, LumpInspectionReplacesTheCycle) {
    MakeGrip();
    grip->Start();
    grip->EnterLumpInspection();
    EXPECT_EQ(State(), kCameraTypeLumpInspection);
    for (const int expected : {kCameraTypeFloating, kCameraTypeMainChase, kCameraTypeLumpInspection}) {
        EXPECT_TRUE(Toggle());
        EXPECT_EQ(State(), expected);
    }
    grip->LeaveLumpInspection();
    EXPECT_EQ(State(), kCameraTypeFloating);
    grip->LeaveLumpInspection();  // only from lump inspection
    EXPECT_EQ(State(), kCameraTypeFloating);
}

TEST_F(CameraGrip, ReverseCameraModeFollowsTheMenuText) {
    MakeGrip();
    struct Case {
        const char* text;
        std::int32_t playerCars;
        float displayFactor;  // 1920x1080 gives 1.78
        int expected;
    };
    const Case cases[] = {
        {"Still", 0, 1.0f, kReverseCameraStill},
        {"Default", 1, 1.0f, kReverseCameraUpLifting},
        {"Default", 0, 2.0f / (1920.0f / 1080.0f), kReverseCameraRotating},
        {"Default", 0, 1.6f / (1920.0f / 1080.0f), kReverseCameraUpLifting},
        {"Rotating", 1, 1.0f, kReverseCameraRotating},
        {"UpLifting", 1, 1.0f, kReverseCameraUpLifting},
        {"Rotating", 1, 1.0f, kReverseCameraRotating},
        {"default", 1, 1.0f, kReverseCameraRotating},  // unknown text: unchanged
        {"", 1, 1.0f, kReverseCameraRotating},
    };
    for (const Case& c : cases) {
        GameSetup_SetNumberPlayerCars(c.playerCars);
        viewport.SetDisplayAspectFactor(c.displayFactor);
        SetUiText("reverse_camera_mode", c.text);
        grip->OnPropertyChanged(*Property("reverse_camera_mode"));
        EXPECT_EQ(grip->GetReverseCameraMode(), c.expected) << c.text << " " << c.playerCars << " " << viewport.GetAspect();
    }
}

TEST_F(CameraGrip, TheMenusCameraTypeSwitchesThePlayersCamera) {
    MakeGrip();
    grip->Start();
    CZorvProperty* type = properties.getProperty(qv_CRC32(0, "camera_type_id", 14));
    type->setS32(kCameraTypeBumper);
    grip->OnPropertyChanged(*type);
    EXPECT_EQ(Current(), mounts[kCameraTypeBumper]);
    EXPECT_EQ(State(), kCameraTypeBumper);
    log.clear();
    grip->OnPropertyChanged(*type);  // already the player's: nothing
    EXPECT_TRUE(log.empty());
}

// With the menus started, the grip hears their reports of the camera type while it lives.
TEST_F(CameraGrip, TheMenusReportsReachTheGripWhileItLives) {
    CGameUI ui;
    core_test::StartMenus(ui, application);
    services.uiProperties = ui.GetProperties();
    qv_Cameras_SetServices(services);
    MakeGrip();
    grip->Start();
    CZorvProperty* type = ui.GetProperty(qv_CRC32(0, "camera_type_id", 14));
    type->setS32(kCameraTypeBumper);
    ui.PostUpdate();
    EXPECT_EQ(Current(), mounts[kCameraTypeBumper]);
    grip.reset();
    type->setS32(kCameraTypeInCar);
    ui.PostUpdate();  // under the address sanitizer a grip still listening would fail here
    application.gameUI = nullptr;
}

class CameraGripPedestrians : public CameraGrip {
protected:
    CameraGripPedestrians() {
        services.pedestrians = &peds;
        qv_Cameras_SetServices(services);
        MakeGrip();
        grip->Start();
        grip->EnablePedCameras();
    }
    void PressAndHandle(int key) {
        InputRig::Press(key);
        grip->HandleInput();
        InputRig::Release(key);
    }
    PedestriansDouble peds{3};
};

TEST_F(CameraGripPedestrians, CyclingWrapsAndTheOverheadPairStepsTheOtherWay) {
    struct Step {
        int key;
        int index;
        int state;
    };
    const Step steps[] = {
        {kKeyNextPed, 1, kCameraTypePedInspection},   {kKeyNextPed, 2, kCameraTypePedInspection},
        {kKeyNextPed, 0, kCameraTypePedInspection},   {kKeyPrevPed, 2, kCameraTypePedInspection},
        {kKeyOverheadNext, 1, kCameraTypePedOverhead}, {kKeyOverheadPrev, 2, kCameraTypePedOverhead},
        {kKeyOverheadPrev, 0, kCameraTypePedOverhead},  {kKeyOverheadNext, 2, kCameraTypePedOverhead},
    };
    for (const Step& step : steps) {
        PressAndHandle(step.key);
        EXPECT_EQ(grip->GetPedestrianIndex(), step.index) << step.key;
        EXPECT_EQ(State(), step.state) << step.key;
        EXPECT_EQ(peds.selected, step.index);
        EXPECT_EQ(mounts[step.state]->subject, peds.lumps[static_cast<std::size_t>(step.index)]);
    }
    // The next camera leaves the pedestrian cameras for main chase.
    EXPECT_TRUE(Toggle());
    EXPECT_EQ(State(), kCameraTypeMainChase);
}

TEST_F(CameraGripPedestrians, AChangedListReselectsWithoutStepping) {
    PressAndHandle(kKeyNextPed);
    ASSERT_EQ(State(), kCameraTypePedInspection);
    peds.changed = true;
    peds.selected = -1;
    grip->HandleInput();
    EXPECT_EQ(grip->GetPedestrianIndex(), 1);
    EXPECT_EQ(peds.selected, 1);
    EXPECT_FALSE(peds.changed);
}

TEST_F(CameraGripPedestrians, TheFloatingCameraPicksThePedestrianUnderTheCursorWhileSpaceIsHeld) {
    PressAndHandle(kKeyPedFloating);
    ASSERT_EQ(State(), kCameraTypePedFloating);
    peds.underCursor = 2;
    grip->HandleInput();
    EXPECT_EQ(grip->GetPedestrianIndex(), 0) << "space is not held";
    InputRig::SetKey(kKeySpace, true);
    InputRig::Tick();
    grip->HandleInput();
    EXPECT_EQ(grip->GetPedestrianIndex(), 2);
    EXPECT_EQ(peds.selected, 2);
    InputRig::Release(kKeySpace);

    // Without pedestrians the input step ends before them.
    for (QV::Lump* lump : peds.lumps) delete lump;
    peds.lumps.clear();
    EXPECT_FALSE(grip->HandleInput());
}

TEST_F(CameraGrip, TheSetUpPresetTakesFourPlaneDefinitionsOrNone) {
    auto loadPresets = [&](const std::string& planes) {
        ASSERT_EQ(Run("package.loaded['scripts.camera_setup'] = nil"), "");
        SetModule("scripts.camera_setup",
                  "local M = {_NAME = 'scripts.camera_setup'}\ncamera_setup(M)\n"
                  "M.default_preset = {min_aspect_ratio = 0, max_aspect_ratio = 100, fov = 70,"
                  " height_half_life = 0.5, interpolation = 0.25" +
                      planes + "}");
    };
    CCameraSetupManager manager;
    // Three definitions: the defaults stay.
    loadPresets(", near_front_plane_definition = {1, 2, 3}, far_front_plane_definition = {4, 5, 6},"
                " near_reverse_plane_definition = {7, 8, 9}");
    manager.Load(&state, nullptr);
    MakeGrip();
    const CameraPlaneDefinitions defaults;
    EXPECT_FLOAT_EQ(grip->GetPlanes().pitch[0], defaults.pitch[0]);
    EXPECT_FLOAT_EQ(grip->GetPlanes().distance[1], defaults.distance[1]);
    EXPECT_FLOAT_EQ(grip->GetInterpolation(), 0.25f);
    grip.reset();

    loadPresets(", near_front_plane_definition = {1, 2, 3}, far_front_plane_definition = {4, 5, 6},"
                " near_reverse_plane_definition = {7, 8, 9}, far_reverse_plane_definition = {10, 11, 12}");
    manager.Load(&state, nullptr);
    MakeGrip();
    EXPECT_FLOAT_EQ(grip->GetHeightHalfLife(), 0.5f);
    EXPECT_FLOAT_EQ(grip->GetInterpolation(), 0.25f);
    EXPECT_FLOAT_EQ(grip->GetPlanes().pitch[2], 7.0f);
    EXPECT_FLOAT_EQ(grip->GetPlanes().distance[3], 11.0f);
    EXPECT_FLOAT_EQ(grip->GetPlanes().tilt[0], 3.0f);
    for (const auto& [type, mount] : mounts) EXPECT_FLOAT_EQ(mount->GetFieldOfView(), 70.0f) << type;

}

TEST_F(CameraGrip, TheCameraGoesBackWhenItAndItsTargetLeaveThePlayArea) {
    MakeGrip();
    grip->Start();
    LoggingMount* chase = mounts[kCameraTypeMainChase];
    QV::Lump* lump = chase->GetCameraLump();
    ASSERT_NE(lump, nullptr);
    lump->SetPosition(qvV3{1.0f, 2.0f, 3.0f});
    chase->moveTo = qvV3{500.0f, 2.0f, 3.0f};
    race.playAreaEdge = 100.0f;

    // Without a target the mount has no target matrix: the move stands.
    grip->Update();
    EXPECT_FLOAT_EQ(lump->localMatrix.m[3][0], 500.0f);

    QV::Lump* followed = QV::Lump::CreateCamera(nullptr, 45.0f);
    followed->SetPosition(qvV3{50.0f, 0.0f, 0.0f});
    class Target : public TargetBase {
    public:
        explicit Target(QV::Lump* lump) : lump(lump) {}
        void GetMatrix(qvM34* out) override { *out = lump->localMatrix; }
        QV::Lump* lump;
    } target(followed);
    chase->SetTarget(&target);
    lump->SetPosition(qvV3{1.0f, 2.0f, 3.0f});
    grip->Update();
    EXPECT_FLOAT_EQ(lump->localMatrix.m[3][0], 500.0f) << "the target is inside";
    followed->SetPosition(qvV3{150.0f, 0.0f, 0.0f});
    lump->SetPosition(qvV3{1.0f, 2.0f, 3.0f});
    grip->Update();
    EXPECT_FLOAT_EQ(lump->localMatrix.m[3][0], 1.0f);
    chase->SetTarget(nullptr);
    delete followed;
}

// Views with one viewport (index 0) whose camera lump a grip may replace.
class OneViewport : public ViewsDouble {
public:
    bool ReplaceViewportCamera(int index, QV::Lump* lump) override {
        if (index != 0) return false;
        QV::Viewport::Description description;
        description.width = 1920;
        description.height = 1080;
        description.camera = lump;
        viewport->Setup(description);
        return true;
    }
    void RestoreDefaultCamera(int index) override { restored.push_back(index); }
    std::vector<int> restored;
};

TEST_F(CameraGrip, TheCameraTakesItsViewportAndAViewIndexWithoutOneReplacesNothing) {
    OneViewport one;
    one.viewport = &viewport;
    services.views = &one;
    qv_Cameras_SetServices(services);

    grip = std::make_unique<CGameCameraGrip>(1, &factory);
    EXPECT_EQ(viewport.GetCameraLump(), viewLump);
    grip->Update();  // no current mount: nothing happens
    EXPECT_EQ(log.size(), 1u);  // only the profile listener joined
    grip.reset();

    MakeGrip();
    EXPECT_EQ(viewport.GetCameraLump(), grip->GetCamera()->GetLump());
    grip.reset();
    EXPECT_EQ(one.restored, (std::vector<int>{1, 0}));
    QV::Viewport::Description description;
    description.width = 1920;
    description.height = 1080;
    description.camera = viewLump;
    viewport.Setup(description);  // the views' default camera back, as the real views do
}

TEST_F(CameraGrip, TheProductTableBuildsTheChaseAndFirstPersonCameras) {
    grip = std::make_unique<CGameCameraGrip>(0);
    EXPECT_NE(dynamic_cast<CMainChaseCameraDolly*>(grip->GetMount(kCameraTypeMainChase)), nullptr);
    EXPECT_NE(dynamic_cast<CWinChaseCameraDolly*>(grip->GetMount(kCameraTypeWinChase)), nullptr);
    EXPECT_NE(dynamic_cast<CBumperCameraDolly2*>(grip->GetMount(kCameraTypeBumper)), nullptr);
    EXPECT_NE(dynamic_cast<CInCarCameraDolly*>(grip->GetMount(kCameraTypeInCar)), nullptr);
    EXPECT_NE(dynamic_cast<CFloatingDolly*>(grip->GetMount(kCameraTypeFloating)), nullptr);
    EXPECT_NE(dynamic_cast<CPedFloatingCam*>(grip->GetMount(kCameraTypePedFloating)), nullptr);
    EXPECT_NE(dynamic_cast<CFixedDolly*>(grip->GetMount(kCameraTypeFixed)), nullptr);
    EXPECT_NE(dynamic_cast<CPedOverheadCam*>(grip->GetMount(kCameraTypePedOverhead)), nullptr);
    EXPECT_NE(dynamic_cast<CLumpInspection*>(grip->GetMount(kCameraTypeLumpInspection)), nullptr);
    EXPECT_NE(dynamic_cast<CLumpInspection*>(grip->GetMount(kCameraTypePedInspection)), nullptr);
    EXPECT_NE(dynamic_cast<CPointCameraMount*>(grip->GetMount(kCameraTypePoint)), nullptr);
    // The lump inspection's subject is answered only while it is the current camera.
    QV::Lump inspected("inspected");
    grip->GetMount(kCameraTypeLumpInspection)->SetSubject(&inspected);
    EXPECT_EQ(grip->GetLumpInspectionSubject(), nullptr);
    grip->Start();
    EXPECT_EQ(Current(), grip->GetMount(kCameraTypeMainChase));
    // The cycle goes on to the bumper camera, then the in-car camera.
    EXPECT_TRUE(Toggle());
    EXPECT_EQ(State(), kCameraTypeBumper);
    EXPECT_EQ(Current(), grip->GetMount(kCameraTypeBumper));
    grip->ShowWinCamera();
    EXPECT_EQ(Current(), grip->GetMount(kCameraTypeWinChase));
    EXPECT_EQ(UiInt("camera_type_id"), 2) << "the win camera is never offered to the menus: still the bumper";
}

TEST_F(CameraGrip, DestructionSavesTheCameraTypeBeforeLeavingTheProfile) {
    MakeGrip();
    grip->Start();
    grip->SetCameraType(kCameraTypeBumper);
    log.clear();
    std::int32_t savedWhenLeaving = -1;
    profile.onRemove = [&] { savedWhenLeaving = ProfileSetting_GetInt(options, "camera_type_id"); };
    grip.reset();
    EXPECT_EQ(savedWhenLeaving, 2);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "profile listener -");
    EXPECT_TRUE(profile.listeners.empty());
    // The mounts go first.
    EXPECT_EQ(log.front().rfind("mount ", 0), 0u);
}

}  // namespace camera_grip_test
