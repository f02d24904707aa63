// Viewports: camera settings through the viewport, aspect, projection of points to pixels and back,
// screen rays (perspective and orthographic) and picking.
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/model/qv_Model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv_viewport_test {

// A matrix without rotation or scale: ones on the diagonal and the position in the fourth row.
qvM34 At(float x, float y, float z) {
    qvM34 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A 1280 by 720 viewport on a camera with a field of view of 45, which acts as half the horizontal
// angle: at distance 1 the view is 2 wide. The scene owns the camera and deletes it.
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
    // The half angle is held between 0.001 and 89.999, because its tangent is 0 at one end and has
    // no finite value at 90 degrees.
    s.viewport.SetFov(0.0f);
    EXPECT_FLOAT_EQ(s.viewport.GetFov(), 0.001f);
    s.viewport.SetFov(120.0f);
    EXPECT_FLOAT_EQ(s.viewport.GetFov(), 89.999f);
    // A far distance below the near one replaces the whole pair with 1 and 1000. A near distance
    // of 0 with a usable far one, as set next, is only raised to 0.001.
    s.viewport.SetNearFar(10.0f, 5.0f);
    float n, f;
    s.viewport.GetNearFar(&n, &f);
    EXPECT_FLOAT_EQ(n, 1.0f);
    EXPECT_FLOAT_EQ(f, 1000.0f);
    s.viewport.SetNearFar(0.0f, 50.0f);
    s.viewport.GetNearFar(&n, &f);
    EXPECT_FLOAT_EQ(n, 0.001f);
    EXPECT_FLOAT_EQ(f, 50.0f);
    // The return value is the previous setting: the camera began in perspective, and the second
    // call reports the false set by the first.
    EXPECT_TRUE(s.viewport.SetPerspective(false));
    EXPECT_FALSE(s.viewport.SetPerspective(true));
    // The factor multiplies the aspect of the pixel size: 1.7777778 times 0.5.
    s.viewport.SetDisplayAspectFactor(0.5f);
    EXPECT_FLOAT_EQ(s.viewport.GetAspect(), 0.8888889f);

    // With no camera set, the field of view reads 0, and projecting either way fails. The distance
    // is a fixed 1, not the 5 that the point's coordinates would suggest.
    QV::Viewport empty;
    EXPECT_EQ(empty.GetFov(), 0.0f);
    qvV3 out;
    EXPECT_FALSE(qv_Viewport_Unproject(&empty, 1, 1, 0, &out));
    EXPECT_FALSE(qv_Viewport_Project(&empty, {0, 0, 5}, nullptr, nullptr, nullptr));
    EXPECT_FLOAT_EQ(empty.DistanceTo({3, 4, 0}), 1.0f);
}

TEST(Viewport, PointsProjectToPixelsAndBack) {
    Scene s;
    s.camera->SetMatrix(At(1, 2, 3));
    float px, py, depth;
    // The camera looks along +z from (1, 2, 3), so this point is straight ahead and lands on the
    // middle pixel.
    ASSERT_TRUE(qv_Viewport_Project(&s.viewport, {1, 2, 53}, &px, &py, &depth));
    EXPECT_NEAR(px, 640.0f, 1e-3f);
    EXPECT_NEAR(py, 360.0f, 1e-3f);
    EXPECT_GT(depth, 0.0f);
    EXPECT_LT(depth, 1.0f);
    qvV3 centre;
    // The depth argument counts from the near distance, not from the camera: 0 with a near
    // distance of 1 gives z = 3 + 1 = 4.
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
    // Pixel y grows downwards and world y upwards, so the corner lies at smaller x and larger y.
    // The view is 2 wide and 2 / 1.7777778 = 1.125 high here, which gives (0, 2.5625, 4).
    ExpectNear(corner, {1 - 1.0f, 2 + 0.5f * 2.0f / 1.7777778f, 4});
    float w, h;
    s.viewport.GetViewSizeAt(0, &w, &h);
    EXPECT_FLOAT_EQ(w, 2.0f);
    // From (1, 2, 3) the offset is (3, 4, 0), whose length is 5.
    EXPECT_FLOAT_EQ(s.viewport.DistanceTo({4, 6, 3}), 5.0f);
}

TEST(Viewport, ScreenRaysAndPicking) {
    Scene s;
    qvV3 origin, direction;
    ASSERT_TRUE(qv_Viewport_ScreenRay(&s.viewport, 640, 360, &origin, &direction));
    ExpectNear(origin, {0, 0, 0});
    ExpectNear(direction, {0, 0, 1});
    ASSERT_TRUE(qv_Viewport_ScreenRay(&s.viewport, 1280, 360, &origin, &direction));
    // The direction has unit length, so at 45 degrees x is the square root of one half, not 1.
    EXPECT_NEAR(direction.x, std::sqrt(0.5f), 1e-4f) << "tan 45: the right edge is at 45 degrees";

    s.camera->object->AsCamera()->SetPerspective(false);
    s.camera->object->AsCamera()->SetOrthoSize(8.0f, 4.0f);
    // In an orthographic view the pixel moves the origin and the direction stays the same. The top
    // right corner of an 8 by 4 view is half of each size away, at (4, 2, 0).
    ASSERT_TRUE(qv_Viewport_ScreenRay(&s.viewport, 1280, 0, &origin, &direction));
    ExpectNear(origin, {4, 2, 0});
    ExpectNear(direction, {0, 0, 1});
    // The picks below expect perspective rays, which all start at the camera.
    s.camera->object->AsCamera()->SetPerspective(true);

    QV::Lump world("world");
    auto* box = new QV::Lump("box");
    // The box runs from z 0 to 1 in its own space, so placing it at z 10 puts its near face
    // exactly 10 from the camera.
    QV::Model* model = qv_Model_CreateBox("box", {{-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 1.0f}}, 0, nullptr);
    box->SetObject(model);
    model->Release();
    box->SetMatrix(At(0, 0, 10));
    world.AppendChild(box);
    float distance = 0;
    QV::Lump* hit = nullptr;
    EXPECT_TRUE(s.viewport.PickAtScreenPoint(640, 360, &world, nullptr, &distance, &hit, nullptr, nullptr));
    EXPECT_EQ(hit, box);
    EXPECT_NEAR(distance, 10.0f, 1e-3f);
    // The ray through the corner pixel is 10 to the left by the time it reaches z 10, far outside
    // the box's half width of 0.5.
    EXPECT_FALSE(s.viewport.PickAtScreenPoint(0, 0, &world, nullptr, &distance, &hit, nullptr, nullptr));

    // The picked triangle lies on the box's near face (z 10 in the world), facing the camera.
    QV::LumpRayHit triangle{};
    ASSERT_TRUE(qv_Viewport_PickTriangle(&s.viewport, 640, 360, &world, nullptr, &triangle, &distance));
    EXPECT_EQ(triangle.lump, box);
    EXPECT_GE(triangle.face, 0);
    for (const qvV3& corner : triangle.points) EXPECT_NEAR(corner.z, 10.0f, 1e-4f);
    ExpectNear(triangle.normal, {0, 0, -1});
    // The plane distance is the normal times a point on the face: -1 times 10. Its sign follows
    // from the normal facing the camera.
    EXPECT_NEAR(triangle.planeDistance, -10.0f, 1e-4f);
    EXPECT_FALSE(qv_Viewport_PickTriangle(&s.viewport, 0, 0, &world, nullptr, &triangle, &distance));
    // A null root gives no hit, even at the pixel that found the box above.
    EXPECT_FALSE(qv_Viewport_PickTriangle(&s.viewport, 640, 360, nullptr, nullptr, &triangle, &distance));
}

}  // namespace qv_viewport_test
