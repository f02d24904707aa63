// The race intro's camera moves (straight and rotating, run by a grip) and the automation camera's
// framing and following.
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "camera_grip_support.h"
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "game/cameras/CCamera.h"
#include "game/cameras/grip/IntroCameras.h"
#include "game/cameras/mounts/CAutoCamera.h"

namespace intro_auto_camera_test {

using camera_grip_test::InputRig;
using camera_grip_test::Log;
using camera_grip_test::LoggingMount;
using camera_grip_test::RaceDouble;
using camera_test::CameraLuaTest;
using camera_test::ViewsDouble;
using qv_clocks_test::FakeClock;

class IntroAndAuto : public CameraLuaTest {
protected:
    IntroAndAuto() {
        rig.Start();
        QV::Viewport::Description description;
        description.width = 1600;
        description.height = 900;
        description.camera = camera.GetLump();
        viewport.Setup(description);
        views.viewport = &viewport;
        input.Initialise();
        CameraServices services;
        services.race = &race;
        services.views = &views;
        services.input = &input;
        qv_Cameras_SetServices(services);
    }
    ~IntroAndAuto() override { rig.Stop(); }
    static void Frame(std::int32_t ms) {
        FakeClock::Advance(ms);
        qv_Time_UpdateFrameClock();
    }
    qvV3 Position() {
        const float* t = camera.GetLump()->localMatrix.m[3];
        return {t[0], t[1], t[2]};
    }
    qvV3 Row(int r) {
        const float* t = camera.GetLump()->localMatrix.m[r];
        return {t[0], t[1], t[2]};
    }
    static void ExpectNear(const qvV3& a, const qvV3& b, float tolerance, const char* what) {
        EXPECT_NEAR(a.x, b.x, tolerance) << what;
        EXPECT_NEAR(a.y, b.y, tolerance) << what;
        EXPECT_NEAR(a.z, b.z, tolerance) << what;
    }
    // Frames of 10 ms until the frame clock (which smooths its steps) is at least ms past start; the
    // milliseconds that passed.
    static std::int32_t AdvanceTo(std::int32_t startMs, std::int32_t ms) {
        while (qv_Time_GetFrameTimeMs() - startMs < ms) Frame(10);
        return qv_Time_GetFrameTimeMs() - startMs;
    }
    // Then one update: the milliseconds that passed.
    std::int32_t RunFor(IIntroCam& move, std::int32_t startMs, std::int32_t ms, bool* finished) {
        const std::int32_t passed = AdvanceTo(startMs, ms);
        *finished = move.Update(camera.GetLump(), nullptr);
        return passed;
    }

    InputRig rig;
    RaceDouble race;
    ViewsDouble views;
    QV::Viewport viewport;
    CInput input;
    CCamera camera;
};

TEST_F(IntroAndAuto, ProgressRunsOverWholeSeconds) {
    struct Case {
        std::int32_t elapsed, duration;
        float t;
    };
    const Case cases[] = {{0, 2, 0.0f},   {1000, 2, 0.5f}, {2000, 2, 1.0f}, {2500, 2, 1.0f},
                          {-50, 2, 0.0f}, {0, 0, 0.0f},    {10, 0, 1.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(qv_IntroCam_Progress(c.elapsed, c.duration), c.t) << c.elapsed << " / " << c.duration;
    }
}

TEST_F(IntroAndAuto, AStraightMoveLerpsForItsWholeSeconds) {
    int calls = 0;
    CIntroCamSimple move({0, 10, 0}, {20, 10, 0}, {0, 0, 10}, {20, 0, 10}, 2.9f, [&] { ++calls; });
    EXPECT_EQ(move.GetDuration(), 2);
    EXPECT_EQ(move.GetKind(), kIntroCamKindSimple);
    EXPECT_TRUE(move.IsSkippable());
    Frame(30);
    const std::int32_t start = qv_Time_GetFrameTimeMs();
    EXPECT_FALSE(move.Update(camera.GetLump(), nullptr));  // the move starts now
    ExpectNear(Position(), qvV3{0, 10, 0}, 1e-5f, "start");
    bool finished = false;
    const float t = static_cast<float>(RunFor(move, start, 1000, &finished)) / 2000.0f;
    EXPECT_FALSE(finished);
    ExpectNear(Position(), qvV3{20 * t, 10, 0}, 1e-4f, "about half way after 1 s of 2");
    // It looks at the moving look-at point: down and ahead.
    const float s = 1.0f / std::sqrt(2.0f);
    ExpectNear(Row(2), qvV3{0, -s, s}, 1e-5f, "looking at the look-at point");
    if (RunFor(move, start, 1980, &finished) < 2000) {
        EXPECT_FALSE(finished);
    }
    RunFor(move, start, 2000, &finished);
    EXPECT_TRUE(finished);
    ExpectNear(Position(), qvV3{20, 10, 0}, 1e-4f, "end");

    // Restart forgets the start time.
    move.Restart();
    Frame(100);
    EXPECT_FALSE(move.Update(camera.GetLump(), nullptr));
    ExpectNear(Position(), qvV3{0, 10, 0}, 1e-5f, "restarted");
    move.RunCallback();
    EXPECT_EQ(calls, 1);

    // Under a second: unfinished on its first frame, finished on the next with time elapsed.
    CIntroCamSimple quick({0, 0, 0}, {1, 0, 0}, {0, 0, 5}, {1, 0, 5}, 0.5f, nullptr);
    EXPECT_FALSE(quick.Update(camera.GetLump(), nullptr));
    Frame(30);
    EXPECT_TRUE(quick.Update(camera.GetLump(), nullptr));
    quick.RunCallback();  // no callback: nothing happens
}

TEST_F(IntroAndAuto, ALookAtPointOnTheCameraKeepsTheMovesRotation) {
    camera.GetLump()->SetMatrix(qvM34{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 0}}});  // any old rotation
    CIntroCamSimple still({0, 0, 0}, {0, 0, 0}, {0, 0, 0.001f}, {0, 0, 0.001f}, 1.0f, nullptr);
    still.Update(camera.GetLump(), nullptr);
    ExpectNear(Row(0), qvV3{1, 0, 0}, 0.0f, "identity X");
    ExpectNear(Row(2), qvV3{0, 0, 1}, 0.0f, "identity Z");
}

TEST_F(IntroAndAuto, ARotationSwingsAboutItsPivot) {
    std::int32_t passed = 0;
    auto run = [&](bool reverse, int easingCount, const qvV2* easing, std::int32_t ms) {
        CIntroCamRotate move({0, 0, -10}, {5, 0, 0}, 4.0f, {0, 2, 0}, 0.5f, reverse, easingCount, easing, 0.0f, nullptr);
        EXPECT_EQ(move.GetKind(), kIntroCamKindRotation);
        Frame(30);
        const std::int32_t start = qv_Time_GetFrameTimeMs();
        move.Update(camera.GetLump(), nullptr);
        bool finished = false;
        passed = RunFor(move, start, ms, &finished);
        return Position();
    };
    // Half a turn over 4 s, linear in time: the angle is 180 x elapsed / 4000 degrees about +Y, which
    // takes -Z towards -X; reversed, towards +X.
    auto expected = [&](float sign) {
        const float a = sign * 3.1415927f * static_cast<float>(passed) / 4000.0f;
        return qvV3{5 - 10 * std::sin(a), 0, -10 * std::cos(a)};
    };
    qvV3 p = run(false, 0, nullptr, 2000);
    ExpectNear(p, expected(1.0f), 1e-3f, "about a quarter turn");
    EXPECT_LT(p.x, 0.0f);
    p = run(true, 0, nullptr, 2000);
    ExpectNear(p, expected(-1.0f), 1e-3f, "reversed: the other way round");
    EXPECT_GT(p.x, 10.0f);
    p = run(false, 0, nullptr, 1000);
    ExpectNear(p, expected(1.0f), 1e-3f, "about an eighth");
    // An easing curve that stays at 0 until the end holds the camera at its start.
    const qvV2 hold[] = {{0, 0}, {0.3f, 0}, {0.6f, 0}, {1, 0}};
    ExpectNear(run(false, 4, hold, 2000), qvV3{5, 0, -10}, 1e-4f, "held by the curve");
    // The camera looks at the pivot.
    ExpectNear(Row(2), qvV3{0, 0, 1}, 1e-5f, "towards the pivot");
    // A zero axis turns about Z.
    CIntroCamRotate flat({1, 0, 0}, {0, 0, 0}, 1.0f, {0, 0, 0}, 1.0f, false, 0, nullptr, 0.0f, nullptr);
    ExpectNear(flat.GetAxis(), qvV3{0, 0, 1}, 0.0f, "zero axis");
}

TEST_F(IntroAndAuto, TheGripRunsAnIntroMoveOnItsCamera) {
    Log log;
    std::map<int, LoggingMount*> mounts;
    const CameraMountFactory factory = camera_grip_test::LoggingFactory(&log, &mounts);
    CGameCameraGrip grip(0, &factory);
    grip.Start();
    grip.AddIntroCamera(std::make_unique<CIntroCamSimple>(qvV3{0, 10, 0}, qvV3{20, 10, 0}, qvV3{0, 0, 10},
                                                          qvV3{20, 0, 10}, 1.0f, nullptr));
    Frame(30);
    const std::int32_t start = qv_Time_GetFrameTimeMs();
    grip.Update();
    const float t = static_cast<float>(AdvanceTo(start, 500)) / 1000.0f;
    grip.Update();
    const float* position = grip.GetCamera()->GetLump()->localMatrix.m[3];
    EXPECT_NEAR(position[0], 20.0f * t, 1e-3f);
    EXPECT_EQ(grip.GetIntroIndex(), 0u);
}

TEST_F(IntroAndAuto, TheAutomationCameraFramesABoxOrthographically) {
    CAutoCamera automatic;
    automatic.SetCamera(&camera);
    QV::Lump* subject = QV::Lump::CreateCamera(nullptr, 45.0f);
    subject->SetPosition(qvV3{5, 0, 0});
    const qvM34 before = camera.GetLump()->localMatrix;
    // Nothing before a mode; a zero direction is refused.
    automatic.SetSubject(subject);
    automatic.Update();
    EXPECT_FALSE(automatic.SetFrameDirection(qvV3{}));
    EXPECT_EQ(automatic.GetMode(), CAutoCamera::kIdle);
    EXPECT_EQ(camera.GetLump()->localMatrix.m[3][1], before.m[3][1]);

    // Straight down: the world's Z is the up hint.
    automatic.SetBounds({-1, -2, -3}, {1, 2, 3});
    ASSERT_TRUE(automatic.SetFrameDirection(qvV3{0, -2, 0}));
    automatic.Update();
    ExpectNear(Row(0), qvV3{1, 0, 0}, 1e-6f, "X");
    ExpectNear(Row(1), qvV3{0, 0, 1}, 1e-6f, "Y: the hint");
    ExpectNear(Row(2), qvV3{0, -1, 0}, 1e-6f, "Z: the direction");
    // Extents in the view: 2 across, 6 up, 4 deep; the camera 3 above the centre.
    ExpectNear(Position(), qvV3{5, 3, 0}, 1e-5f, "eye");
    ExpectNear(automatic.GetLastLookPoint(), qvV3{5, 0, 0}, 1e-6f, "look point");
    QV::Camera* view = viewport.GetCamera();
    EXPECT_FALSE(view->IsPerspective());
    EXPECT_FLOAT_EQ(view->GetOrthoWidth(), 6.0f);
    EXPECT_FLOAT_EQ(view->GetOrthoHeight(), 6.0f);
    EXPECT_FLOAT_EQ(view->GetNear(), 1.0f);
    EXPECT_FLOAT_EQ(view->GetFar(), 6.0f);
    delete subject;
}

TEST_F(IntroAndAuto, TheAutomationCameraFollowsInPerspective) {
    CAutoCamera automatic;
    automatic.SetCamera(&camera);
    QV::Camera* view = viewport.GetCamera();
    view->SetPerspective(false);
    // Without a subject the camera is left alone.
    automatic.SetFollow({0, 1, 0}, {0, 3, -6}, {0, 5, 0});
    EXPECT_TRUE(view->IsPerspective());
    const qvV3 before = Position();
    automatic.Update();
    ExpectNear(Position(), before, 0.0f, "no subject");

    QV::Lump* subject = QV::Lump::CreateCamera(nullptr, 45.0f);
    subject->SetPosition(qvV3{2, 0, 2});
    automatic.SetSubject(subject);
    automatic.SetFieldOfView(30.0f);
    automatic.SetVerticalFieldOfView(true);
    automatic.SetNear(0.5f);
    automatic.SetFar(900.0f);
    automatic.Update();
    ExpectNear(Position(), qvV3{2, 3, -4}, 1e-6f, "eye");
    ExpectNear(automatic.GetLastLookPoint(), qvV3{2, 1, 2}, 1e-6f, "look");
    const float length = std::sqrt(4.0f + 36.0f);
    ExpectNear(Row(2), qvV3{0, -2 / length, 6 / length}, 1e-5f, "looking at it");
    EXPECT_TRUE(view->IsFovVertical());
    EXPECT_FLOAT_EQ(view->GetFov(), 30.0f);
    EXPECT_FLOAT_EQ(view->GetNear(), 0.5f);
    EXPECT_FLOAT_EQ(view->GetFar(), 900.0f);

    // With a box to frame: the look point is the box's centre (plus the target offset), and the eye backs
    // off along its offset until the box's enclosing sphere fits the 30-degree view.
    automatic.SetBounds({-1, -1, -1}, {3, 1, 1});
    automatic.Update();
    ExpectNear(automatic.GetLastLookPoint(), qvV3{3, 1, 2}, 1e-6f, "the box's centre, raised by the target offset");
    const float distance = std::sqrt(6.0f) / std::sin(15.0f * 3.14159265358979f / 180.0f);
    const float offset = std::sqrt(9.0f + 36.0f);
    ExpectNear(Position(), qvV3{3, 1 + 3 * distance / offset, 2 - 6 * distance / offset}, 1e-4f, "eye along its offset");
    delete subject;
}

}  // namespace intro_auto_camera_test
