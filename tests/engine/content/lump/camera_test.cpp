// Cameras: the camera, the free camera's speed and viewports.
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_FreeCameraSpeed.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/model/qv_Model.h"
#include "engine/system/platform/qv_DisplayRotation.h"
#include "tests/support/content/scene_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// The camera lump object: defaults, projections, what marks the matrix out of date, degenerate settings,
// the "CAML" chunk and the camera lump factory.
namespace qv_camera_test {

// An expected matrix, row by row. The struct lets a test write it as nested braces in the call.
struct Rows {
    float r[4][4];
};

// Compares within 1e-5 rather than exactly, because the scales come from a tangent and from
// divisions.
void ExpectMatrix(const qvM44& m, const Rows& expected) {
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(m.m[row][column], expected.r[row][column], 1e-5f) << "row " << row << " column " << column;
}

// Owns the reference that qv_Camera_Create hands out and gives it back at the end of the scope,
// also when a failed ASSERT leaves the test early.
struct CameraHolder {
    QV::Camera* camera = qv_Camera_Create(45.0f);
    ~CameraHolder() { camera->Release(); }
    QV::Camera* operator->() const { return camera; }
};

TEST(Camera, ANewCameraIsAWidePerspectiveNotYetBuilt) {
    CameraHolder c;
    EXPECT_TRUE(c->IsPerspective());
    EXPECT_FALSE(c->IsFovVertical());
    EXPECT_FLOAT_EQ(c->GetFov(), 45.0f);
    EXPECT_FLOAT_EQ(c->GetAspect(), 1.7777778f);
    EXPECT_FLOAT_EQ(c->GetNear(), 1.0f);
    EXPECT_FLOAT_EQ(c->GetFar(), 1000.0f);
    // Creation only stores the settings. The matrix is not valid until UpdateProjection has run
    // and set this bit.
    EXPECT_EQ(c->GetFlags() & QV::Camera::kProjectionValid, 0u);
    EXPECT_EQ(c->AsCamera(), c.camera);
    c->UpdateProjection();
    EXPECT_NE(c->GetFlags() & QV::Camera::kProjectionValid, 0u);
    // The angle is measured from the view axis to the edge, so 45 degrees gives an x scale of 1 /
    // tan 45 = 1, and y is that times the aspect. Depth uses far / (far - near) = 1000 / 999,
    // which maps the near distance to 0 and the far distance to 1 after the division by z.
    ExpectMatrix(c->GetProjection(), {{{1, 0, 0, 0}, {0, 1.7777778f, 0, 0}, {0, 0, 1000.0f / 999, 1}, {0, 0, -1000.0f / 999, 0}}});
}

TEST(Camera, VerticalAndOrthographicProjections) {
    CameraHolder c;
    c->SetVerticalFov(45.0f);
    c->SetAspect(2.0f);
    c->UpdateProjection();
    // With a vertical angle the y scale is 1 / tan 45 = 1, and x is divided by the aspect: 1 / 2 =
    // 0.5.
    ExpectMatrix(c->GetProjection(), {{{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1000.0f / 999, 1}, {0, 0, -1000.0f / 999, 0}}});

    c->SetPerspective(false);
    c->SetOrthoSize(4.0f, 2.0f);
    c->SetNearFar(1.0f, 11.0f);
    c->UpdateProjection();
    // The orthographic sizes are full extents: 2 / 4 = 0.5 across and 2 / 2 = 1 up. Depth is 1 /
    // (11 - 1) = 0.1 with an offset of -0.1, and the last column keeps w at 1, so nothing shrinks
    // with distance.
    ExpectMatrix(c->GetProjection(), {{{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.1f, 0}, {0, 0, -0.1f, 1}}});
}

TEST(Camera, OnlyChangesThatMatterMarkTheMatrixOutOfDate) {
    CameraHolder c;
    const auto valid = [&] { return (c->GetFlags() & QV::Camera::kProjectionValid) != 0; };
    c->UpdateProjection();
    c->SetHorizontalFov(45.0f);
    EXPECT_TRUE(valid()) << "the same angle again";
    c->SetVerticalFov(45.0f);
    EXPECT_FALSE(valid()) << "the same angle on the other axis";
    c->UpdateProjection();
    c->SetOrthoSize(3.0f, 3.0f);
    EXPECT_TRUE(valid()) << "the orthographic size does not touch a perspective matrix";
    // These are the values a new camera already has, so the matrix stays valid.
    c->SetNearFar(1.0f, 1000.0f);
    EXPECT_TRUE(valid());
    c->SetFar(500.0f);
    EXPECT_FALSE(valid());

    c->SetPerspective(false);
    c->UpdateProjection();
    // The call is ignored as a whole: neither the valid bit nor the stored aspect changes while
    // the camera is orthographic.
    c->SetAspect(3.0f);
    EXPECT_TRUE(valid());
    EXPECT_FLOAT_EQ(c->GetAspect(), 1.7777778f) << "an orthographic camera keeps its aspect";
    c->SetOrthoSize(5.0f, 5.0f);
    EXPECT_FALSE(valid());

    // The outside projection bit is cleared together with the valid bit, and only when it is set.
    c->SetFlags(QV::Camera::kProjectionValid);
    c->ClearOutsideProjection();
    EXPECT_EQ(c->GetFlags(), QV::Camera::kProjectionValid);
    // SetFlags replaces the whole flag word, so the comparison below also shows that the
    // perspective bit is left alone.
    c->SetFlags(QV::Camera::kOutsideProjection | QV::Camera::kPerspective | QV::Camera::kProjectionValid);
    c->ClearOutsideProjection();
    EXPECT_EQ(c->GetFlags(), QV::Camera::kPerspective);
}

TEST(Camera, AnotherAspectGetsItsOwnMatrixAndLeavesTheStoredOne) {
    CameraHolder c;
    c->SetVerticalFov(45.0f);
    c->UpdateProjection();
    const qvM44 stored = c->GetProjection();
    qvM44 other;
    c->GetProjectionForAspect(2.0f, &other);
    // For a different aspect the angle is applied across the width, although this camera's angle
    // is vertical: x is 1 / tan 45 = 1 and y is the aspect, 2.
    ExpectMatrix(other, {{{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1000.0f / 999, 1}, {0, 0, -1000.0f / 999, 0}}});
    EXPECT_EQ(std::memcmp(&stored, &c->GetProjection(), sizeof stored), 0);
    // Asking for the camera's own aspect returns the stored matrix bit for bit, here with an x
    // scale of 1 / 1.7777778 = 0.5625 instead of the 1 above.
    c->GetProjectionForAspect(c->GetAspect(), &other);
    EXPECT_EQ(std::memcmp(&stored, &other, sizeof stored), 0);
}

TEST(Camera, SettingsThatMakeNoProjectionKeepTheLastMatrix) {
    const struct {
        const char* what;
        // Lambdas without captures convert to plain function pointers, so each row can carry its
        // own way of spoiling a camera.
        void (*spoil)(QV::Camera&);
    } cases[] = {
        {"near equal to far", [](QV::Camera& c) { c.SetNearFar(5.0f, 5.0f); }},
        {"zero angle", [](QV::Camera& c) { c.SetHorizontalFov(0.0f); }},
        {"zero orthographic size",
         [](QV::Camera& c) {
             // The projection kind changes first, because the orthographic size has no bearing on
             // a perspective matrix.
             c.SetPerspective(false);
             c.SetOrthoSize(0.0f, 2.0f);
         }},
    };
    for (const auto& k : cases) {
        CameraHolder c;
        // A valid matrix has to exist before the settings are spoiled, otherwise there would be
        // nothing to keep.
        c->UpdateProjection();
        const qvM44 good = c->GetProjection();
        k.spoil(*c.camera);
        c->UpdateProjection();
        // The clear bit is how a caller learns that the matrix it reads belongs to earlier
        // settings.
        EXPECT_EQ(c->GetFlags() & QV::Camera::kProjectionValid, 0u) << k.what;
        EXPECT_EQ(std::memcmp(&good, &c->GetProjection(), sizeof good), 0) << k.what;
    }
}

TEST(Camera, TheChunkIsThirtySixBytesAndReadsBack) {
    CameraHolder c;
    c->SetVerticalFov(60.0f);
    c->SetAspect(1.25f);
    c->SetNearFar(0.5f, 250.0f);
    c->SetOrthoSize(8.0f, 6.0f);
    qv_test::MemoryLumpWriter out;
    c->Serialise(nullptr, out);
    // The 36 bytes are an 8-byte header, which opens with the tag, and 28 bytes of settings.
    ASSERT_EQ(out.bytes.size(), QV::Camera::kChunkBytes);
    EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.begin() + 4), "CAML");
    EXPECT_EQ(out.bytes[4], 1);
    EXPECT_EQ(out.bytes[8], 1) << "vertical";
    EXPECT_EQ(out.bytes[35], 0x3F) << "1.25f little-endian ends in 3F";

    // The reader expects a cursor already past the 8 header bytes, and it uses up all 28 bytes
    // that follow.
    QV::ByteCursor cursor(out.bytes.data() + 8, out.bytes.data() + out.bytes.size());
    QV::Camera* read = qv_Camera_ReadChunk(cursor);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(cursor.Left(), 0u);
    EXPECT_TRUE(read->IsFovVertical());
    EXPECT_FLOAT_EQ(read->GetFov(), 60.0f);
    // The axis flag and six floats account for the 28 bytes, so the tangent is not in the chunk
    // and has to be worked out from the angle on reading.
    EXPECT_FLOAT_EQ(read->GetFovTangent(), std::tan(60.0f * kQvDegToRad));
    EXPECT_FLOAT_EQ(read->GetAspect(), 1.25f);
    EXPECT_FLOAT_EQ(read->GetNear(), 0.5f);
    EXPECT_FLOAT_EQ(read->GetFar(), 250.0f);
    EXPECT_FLOAT_EQ(read->GetOrthoWidth(), 8.0f);
    EXPECT_FLOAT_EQ(read->GetOrthoHeight(), 6.0f);
    // Writing the camera again must give identical bytes, which catches a field that is read into
    // the wrong place or lost.
    qv_test::MemoryLumpWriter again;
    read->Serialise(nullptr, again);
    EXPECT_EQ(again.bytes, out.bytes);
    // qv_Camera_ReadChunk hands its caller a reference, which has to be given back.
    read->Release();

    // Short chunks and values that are not finite make no camera.
    QV::ByteCursor shortCursor(out.bytes.data() + 8, out.bytes.data() + out.bytes.size() - 1);
    EXPECT_EQ(qv_Camera_ReadChunk(shortCursor), nullptr);
    for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        std::vector<std::uint8_t> spoiled = out.bytes;
        // Offset 20 counts from the start of the chunk, header included, whereas the cursor below
        // starts at byte 8.
        std::memcpy(&spoiled[20], &bad, 4);  // near
        QV::ByteCursor badCursor(spoiled.data() + 8, spoiled.data() + spoiled.size());
        EXPECT_EQ(qv_Camera_ReadChunk(badCursor), nullptr);
    }
}

TEST(Camera, TheCameraLumpFactory) {
    QV::Lump* lump = QV::Lump::CreateCamera(nullptr, 70.0f);
    ASSERT_NE(lump, nullptr);
    EXPECT_STREQ(lump->GetName(), "camera");
    // A null matrix gives the lump an identity transform: ones on the diagonal and no translation.
    qvM34 local = lump->localMatrix;
    EXPECT_FLOAT_EQ(local.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(local.m[3][0], 0.0f);
    ASSERT_NE(lump->object, nullptr);
    ASSERT_NE(lump->object->AsCamera(), nullptr);
    EXPECT_FLOAT_EQ(lump->object->AsCamera()->GetFov(), 70.0f);
    delete lump;

    qvM34 placed{};
    placed.m[0][0] = placed.m[1][1] = placed.m[2][2] = 1.0f;
    // Row 3 of the matrix holds the position, so this places the camera 4 up the y axis.
    placed.m[3][1] = 4.0f;
    lump = QV::Lump::CreateCamera(&placed, 45.0f);
    EXPECT_FLOAT_EQ(lump->localMatrix.m[3][1], 4.0f);
    delete lump;
}

}  // namespace qv_camera_test

// The free camera's speed choice and its two-second hold.
namespace {

// Each speed has a value of its own, so a result shows which field it came from.
qvFreeCameraSpeeds SpeedsFixture() {
    qvFreeCameraSpeeds camera;
    camera.base = 1.0f;
    camera.further[0] = 10.0f;
    camera.further[1] = 20.0f;
    camera.further[2] = 30.0f;
    camera.further[3] = 40.0f;
    camera.held = 99.0f;
    return camera;
}

TEST(FreeCameraSpeed, TheFlagsPickOneOfFiveSpeeds) {
    const qvFreeCameraSpeeds camera = SpeedsFixture();
    // Two flags together choose a further speed: first and second give 30, first and third 20,
    // second and third 10. The third alone gives 40, and no flags give the base speed. With all
    // three set, the first pair wins.
    const struct {
        bool first, second, third;
        float expected;
    } cases[] = {
        {true, true, false, 30.0f}, {true, true, true, 30.0f},  {true, false, true, 20.0f},
        {false, true, true, 10.0f}, {false, false, true, 40.0f}, {false, false, false, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv_FreeCamera_SelectSpeed(&camera, c.first, c.second, c.third), c.expected)
            << c.first << c.second << c.third;
    }
}

TEST(FreeCameraSpeed, UnchangedInputsSwitchToTheHeldSpeedAfterTwoSecondsAndBackOnAChange) {
    qvFreeCameraSpeeds camera = SpeedsFixture();
    // The first update sees new inputs: the timer starts from 0.
    EXPECT_EQ(qv_FreeCamera_HoldSpeed(&camera, 1, 0, 0, 1, 0.5f), 1.0f);
    // The 0.5 seconds of this call are not counted. If they were, the hold would already begin
    // with the third call, at 0.5 + 0.75 + 0.75 = 2.0.
    EXPECT_EQ(camera.holdTimer, 0.0f);
    EXPECT_EQ(qv_FreeCamera_HoldSpeed(&camera, 1, 0, 0, 1, 0.75f), 1.0f);
    EXPECT_EQ(qv_FreeCamera_HoldSpeed(&camera, 1, 0, 0, 1, 0.75f), 1.0f);  // 1.5 s
    EXPECT_EQ(qv_FreeCamera_HoldSpeed(&camera, 1, 0, 0, 1, 0.5f), 99.0f);  // 2.0 s exactly
    // 0.75, 0.75 and 0.5 are exact in binary, so the sum can be compared with 2.0 without a
    // tolerance.
    EXPECT_EQ(camera.holdTimer, 2.0f);
    EXPECT_EQ(qv_FreeCamera_HoldSpeed(&camera, 1, 0, 0, 1, 5.0f), 99.0f);
    EXPECT_EQ(camera.holdTimer, 2.0f) << "the timer is capped";
    EXPECT_EQ(qv_FreeCamera_HoldSpeed(&camera, 1, 0, 1, 1, 0.1f), 1.0f);  // one input changed
    // A change resets the timer to 0 and drops that call's own 0.1 seconds, so a full two seconds
    // must pass again.
    EXPECT_EQ(camera.holdTimer, 0.0f);

    // A NaN input never compares equal, so it never holds.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(qv_FreeCamera_HoldSpeed(&camera, NAN, 0, 0, 0, 1.0f), 1.0f);
}

}  // namespace

// Viewports: camera settings through the viewport, aspect, projection of points to pixels and back,
// screen rays (perspective and orthographic) and picking.
namespace qv_viewport_test {

// A transform without rotation: the axes are those of the world, and row 3 holds the position.
qvM34 At(float x, float y, float z) {
    qvM34 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A 1280 by 720 viewport with a camera at the origin that looks along +z. The scene owns the
// camera lump and deletes it; the viewport is only given the pointer.
struct Scene {
    QV::Lump* camera = QV::Lump::CreateCamera(nullptr, 45.0f);
    QV::Viewport viewport;
    Scene() {
        QV::Viewport::Description description;
        description.width = 1280;
        description.height = 720;
        description.camera = camera;
        viewport.Setup(description);
    }
    ~Scene() { delete camera; }
};

void ExpectNear(const qvV3& a, const qvV3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    EXPECT_NEAR(a.z, b.z, 1e-3f);
}

TEST(Viewport, CameraSettingsAreKeptInRange) {
    Scene s;
    EXPECT_FLOAT_EQ(s.viewport.GetAspect(), 1.7777778f);
    // The viewport limits the angle, which a bare camera does not. As it runs from the axis to the
    // edge, it has to stay between 0 and 90 degrees for a usable tangent.
    s.viewport.SetFov(0.0f);
    EXPECT_FLOAT_EQ(s.viewport.GetFov(), 0.001f);
    s.viewport.SetFov(120.0f);
    EXPECT_FLOAT_EQ(s.viewport.GetFov(), 89.999f);
    s.viewport.SetNearFar(10.0f, 5.0f);
    float n, f;
    s.viewport.GetNearFar(&n, &f);
    // A near distance beyond the far one is not stored. The result is 1 and 1000, the pair a new
    // camera has.
    EXPECT_FLOAT_EQ(n, 1.0f);
    EXPECT_FLOAT_EQ(f, 1000.0f);
    s.viewport.SetNearFar(0.0f, 50.0f);
    s.viewport.GetNearFar(&n, &f);
    // A near distance of 0 is raised to 0.001, while the far distance is taken as given.
    EXPECT_FLOAT_EQ(n, 0.001f);
    EXPECT_FLOAT_EQ(f, 50.0f);
    // The result is the setting before the call: true here, then false. The second call also makes
    // the camera perspective again.
    EXPECT_TRUE(s.viewport.SetPerspective(false));
    EXPECT_FALSE(s.viewport.SetPerspective(true));
    s.viewport.SetDisplayAspectFactor(0.5f);
    // The factor multiplies the aspect of the picture: 1.7777778 x 0.5 = 0.8888889.
    EXPECT_FLOAT_EQ(s.viewport.GetAspect(), 0.8888889f);

    struct Level {
        std::int32_t classification, level;
    };
    // Values are rounded down to one of the steps 0, 200 and 400. Negative ones give 0, and
    // anything above 400 stays at 400.
    for (const Level& c : {Level{-5, 0}, Level{199, 0}, Level{200, 200}, Level{399, 200}, Level{400, 400}, Level{9000, 400}}) {
        s.viewport.SetClassification(c.classification);
        EXPECT_EQ(s.viewport.GetClassificationLevel(), c.level) << c.classification;
    }

    // A viewport that was not set up has no camera. Its angle reads 0, and projecting either way
    // fails.
    QV::Viewport empty;
    EXPECT_EQ(empty.GetFov(), 0.0f);
    qvV3 out;
    EXPECT_FALSE(qv_Viewport_Unproject(&empty, 1, 1, 0, &out));
    EXPECT_FALSE(qv_Viewport_Project(&empty, {0, 0, 5}, nullptr, nullptr, nullptr));
    // The distance without a camera is a fixed 1, not the 5 that this point has from the origin.
    EXPECT_FLOAT_EQ(empty.DistanceTo({3, 4, 0}), 1.0f);
}

TEST(Viewport, PointsProjectToPixelsAndBack) {
    Scene s;
    s.camera->SetMatrix(At(1, 2, 3));
    float px, py, depth;
    // The point lies 50 straight ahead of the camera at z 3, so it lands in the middle of the
    // picture.
    ASSERT_TRUE(qv_Viewport_Project(&s.viewport, {1, 2, 53}, &px, &py, &depth));
    EXPECT_NEAR(px, 640.0f, 1e-3f);
    EXPECT_NEAR(py, 360.0f, 1e-3f);
    EXPECT_GT(depth, 0.0f);
    EXPECT_LT(depth, 1.0f);
    qvV3 centre;
    // The depth argument counts from the near distance, not from the camera: 0 means 1 in front,
    // at z 3 + 1 = 4.
    ASSERT_TRUE(qv_Viewport_Unproject(&s.viewport, 640, 360, 0, &centre));
    ExpectNear(centre, {1, 2, 4});  // on the view axis at the near distance

    // A pixel unprojected at some depth projects back to itself, with and without roll.
    for (float roll : {0.0f, 30.0f}) {
        s.viewport.SetRoll(roll);
        qvV3 world;
        ASSERT_TRUE(qv_Viewport_Unproject(&s.viewport, 100, 200, 9, &world));
        ASSERT_TRUE(qv_Viewport_Project(&s.viewport, world, &px, &py, &depth));
        EXPECT_NEAR(px, 100.0f, 1e-2f) << roll;
        EXPECT_NEAR(py, 200.0f, 1e-2f) << roll;
    }
    // The top-left corner at distance 1 lies half the visible width to the left.
    s.viewport.SetRoll(0.0f);
    qvV3 corner;
    ASSERT_TRUE(qv_Viewport_Unproject(&s.viewport, 0, 0, 0, &corner));
    // At distance 1 the view is 2 wide, so the left edge is at x 1 - 1 = 0. The height is 2 /
    // 1.7777778 = 1.125, and half of it, 0.5625, is added because pixel rows run down while y runs
    // up.
    ExpectNear(corner, {1 - 1.0f, 2 + 0.5f * 2.0f / 1.7777778f, 4});
    float w, h;
    s.viewport.GetViewSizeAt(0, &w, &h);
    EXPECT_FLOAT_EQ(w, 2.0f);
    // Measured from the camera at (1, 2, 3): the differences are 3, 4 and 0, hence 5.
    EXPECT_FLOAT_EQ(s.viewport.DistanceTo({4, 6, 3}), 5.0f);
}

TEST(Viewport, ADisplayOnItsSideSwapsThePicturesAxes) {
    Scene s;
    s.camera->SetMatrix(At(1, 2, 3));
    // Seen from the camera the point is 2 right, 1 down and 20 ahead, which gives about pixel
    // (704, 392) on an unturned display.
    const qvV3 point{3, 1, 23};
    float px, py, depth;
    ASSERT_TRUE(qv_Viewport_Project(&s.viewport, point, &px, &py, &depth));
    // The rotation is state shared by the whole program. Until it is set back, results are only
    // collected: an ASSERT that fails would leave the test and keep the display turned for later
    // ones.
    qv_Display_SetRotation(-90.0f);
    float turnedX, turnedY, turnedDepth;
    const bool projected = qv_Viewport_Project(&s.viewport, point, &turnedX, &turnedY, &turnedDepth);
    qvV3 back{};
    const bool unprojected = qv_Viewport_Unproject(&s.viewport, turnedX, turnedY, 19, &back);
    qv_Display_SetRotation(0.0f);
    ASSERT_TRUE(projected);
    ASSERT_TRUE(unprojected);
    EXPECT_NEAR(turnedX, py, 1e-3f);
    // The old row becomes the column, and the old column counts from the other end: (704, 392)
    // turns into (392, 1280 - 704 = 576).
    EXPECT_NEAR(turnedY, 1280.0f - px, 1e-3f);
    EXPECT_FLOAT_EQ(turnedDepth, depth);
    // The turned pixel reads back as the same point (the point lies 20 in front, the near distance is 1).
    ExpectNear(back, point);
}

TEST(Viewport, ScreenRaysAndPicking) {
    Scene s;
    qvV3 origin, direction;
    ASSERT_TRUE(qv_Viewport_ScreenRay(&s.viewport, 640, 360, &origin, &direction));
    // A perspective ray starts at the camera itself, not on the near plane, and its direction has
    // length 1.
    ExpectNear(origin, {0, 0, 0});
    ExpectNear(direction, {0, 0, 1});
    ASSERT_TRUE(qv_Viewport_ScreenRay(&s.viewport, 1280, 360, &origin, &direction));
    EXPECT_NEAR(direction.x, std::sqrt(0.5f), 1e-4f) << "tan 45: the right edge is at 45 degrees";

    s.camera->object->AsCamera()->SetPerspective(false);
    s.camera->object->AsCamera()->SetOrthoSize(8.0f, 4.0f);
    ASSERT_TRUE(qv_Viewport_ScreenRay(&s.viewport, 1280, 0, &origin, &direction));
    // Orthographic rays are parallel, so the pixel moves the origin instead of the direction. The
    // top-right corner is half of 8 by 4 away from the axis, at (4, 2).
    ExpectNear(origin, {4, 2, 0});
    ExpectNear(direction, {0, 0, 1});
    // The picks below rely on rays that spread from the camera.
    s.camera->object->AsCamera()->SetPerspective(true);

    QV::Lump world("world");
    auto* box = new QV::Lump("box");
    QV::Model* model = qv_Model_CreateBox("box", {{-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 1.0f}}, 0, nullptr);
    box->SetObject(model);
    // The lump keeps its own reference to the model, so the test can give up the one it got on
    // creation.
    model->Release();
    box->SetMatrix(At(0, 0, 10));
    world.AppendChild(box);
    float distance = 0;
    QV::Lump* hit = nullptr;
    EXPECT_TRUE(s.viewport.PickAtScreenPoint(640, 360, &world, nullptr, &distance, &hit, nullptr, nullptr));
    EXPECT_EQ(hit, box);
    // The box begins at its local z 0 and is moved to z 10, so the distance is measured from the
    // camera to its near face.
    EXPECT_NEAR(distance, 10.0f, 1e-3f);
    // At z 10 the ray through the top-left corner is already 10 to the left, far outside a box
    // that reaches only 0.5 from the axis.
    EXPECT_FALSE(s.viewport.PickAtScreenPoint(0, 0, &world, nullptr, &distance, &hit, nullptr, nullptr));

    // The picked triangle lies on the box's near face (z 10 in the world), facing the camera.
    QV::LumpRayHit triangle{};
    ASSERT_TRUE(qv_Viewport_PickTriangle(&s.viewport, 640, 360, &world, nullptr, &triangle, &distance));
    EXPECT_EQ(triangle.lump, box);
    EXPECT_GE(triangle.face, 0);
    for (const qvV3& corner : triangle.points) EXPECT_NEAR(corner.z, 10.0f, 1e-4f);
    ExpectNear(triangle.normal, {0, 0, -1});
    // The plane distance is the normal times a point on the plane: -1 x 10 = -10.
    EXPECT_NEAR(triangle.planeDistance, -10.0f, 1e-4f);
    EXPECT_FALSE(qv_Viewport_PickTriangle(&s.viewport, 0, 0, &world, nullptr, &triangle, &distance));
    // Without a root lump there is nothing to search, and the pick reports a miss.
    EXPECT_FALSE(qv_Viewport_PickTriangle(&s.viewport, 640, 360, nullptr, nullptr, &triangle, &distance));
}

}  // namespace qv_viewport_test
