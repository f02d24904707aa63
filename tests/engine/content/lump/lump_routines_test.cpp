// Lump routines for cameras: the path follower, the forward probe and the half-turn matrix.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpRoutines.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/curves/qv_Spline.h"

#include <gtest/gtest.h>

#include <memory>

namespace qv_lump_routines_test {

// UpdateAll runs once both knots are in, so that derived values such as total_length, which the
// follower test reads, cover the whole line. The caller owns the spline and gives it back with
// Release.
QV::Spline* Line(const qvV3& a, const qvV3& b) {
    QV::Spline* spline = qv_Spline_Create();
    qv_Spline_AddKnot(spline, a);
    qv_Spline_AddKnot(spline, b);
    qv_Spline_UpdateAll(spline);
    return spline;
}

TEST(LumpPathFollower, MovesAlongOneSplineLookingAtTheOther) {
    QV::Spline* path = Line({0, 0, 0}, {10, 0, 0});
    QV::Spline* target = Line({0, 0, 5}, {10, 0, 5});
    QV::Lump lump("camera");
    // With speed 0 the distance stays at 0, so the camera sits at (0, 0, 0) and looks at (0, 0,
    // 5). That direction is +Z, and it lands in row 2 of the matrix, hence m[2][2] = 1.
    std::unique_ptr<QV::LumpPathFollower> still(qv_LumpPathFollower_Create(&lump, path, target, 0.0f));
    still->Update(1.0f);
    EXPECT_NEAR(lump.localMatrix.m[3][0], 0.0f, 1e-4f);
    EXPECT_NEAR(lump.localMatrix.m[2][2], 1.0f, 1e-4f) << "looking from the first start at the second";

    const float length = path->total_length;
    ASSERT_GT(length, 0.0f);
    // A speed equal to the length makes one trip a second: 2.5 seconds leave a remainder of half
    // the length, which is x = 5 on this ten-unit line.
    std::unique_ptr<QV::LumpPathFollower> moving(qv_LumpPathFollower_Create(&lump, path, target, length));
    moving->Update(2.5f);
    EXPECT_NEAR(moving->distance, 0.5f * length, 1e-3f) << "wrapped round";
    EXPECT_NEAR(lump.localMatrix.m[3][0], 5.0f, 0.05f);
    // With closed set, the same 2.5 seconds clamp at the length and do not wrap.
    path->closed = true;
    moving->distance = 0.0f;
    moving->Update(2.5f);
    EXPECT_FLOAT_EQ(moving->distance, length) << "held at the end";
    path->closed = false;

    QV::Spline* empty = qv_Spline_Create();
    std::unique_ptr<QV::LumpPathFollower> nowhere(qv_LumpPathFollower_Create(&lump, empty, target, 5.0f));
    nowhere->Update(1.0f);
    EXPECT_EQ(nowhere->distance, 0.0f);
    empty->Release();
    path->Release();
    target->Release();
}

TEST(LumpRoutines, ProbeForwardAndHalfTurn) {
    QV::Lump root("root");
    auto* box = new QV::Lump("box");
    QV::Material* stone = new QV::Material("stone");
    QV::Model* model = qv_Model_CreateBox("box", {{-1, -1, 0}, {1, 1, 2}}, 0, stone);
    box->SetObject(model);
    model->Release();
    qvM34 at{};
    at.m[0][0] = at.m[1][1] = at.m[2][2] = 1.0f;
    at.m[3][2] = 10.0f;
    box->SetMatrix(at);
    root.AppendChild(box);

    QV::Lump eye("eye");
    // The nines cannot come from a hit on this box, so the checks show that the outputs were
    // written.
    qvV3 point{9, 9, 9}, normal{9, 9, 9};
    QV::Material* material = stone;
    ASSERT_TRUE(qv_Lump_ProbeForward(&root, &eye, &point, &normal, &material));
    EXPECT_NEAR(point.z, 10.0f, 1e-3f);
    EXPECT_NEAR(normal.z, -1.0f, 1e-3f) << "the box face towards the eye";
    EXPECT_EQ(material, stone);

    qvM34 away = eye.localMatrix;
    // Reversing the Z row turns the probe away from the box. The miss sets the material to null
    // but does not touch the normal.
    away.m[2][2] = -1.0f;
    eye.SetMatrix(away);
    material = stone;
    EXPECT_FALSE(qv_Lump_ProbeForward(&root, &eye, &point, &normal, &material));
    EXPECT_EQ(material, nullptr);
    EXPECT_NEAR(normal.z, -1.0f, 1e-3f) << "left as it was";

    QV::Lump turned("turned");
    qv_Lump_SetHalfTurnMatrix({1, 2, 3}, &turned, box);
    EXPECT_EQ(turned.localMatrix.m[0][0], -1.0f);
    EXPECT_EQ(turned.localMatrix.m[1][1], 1.0f);
    EXPECT_EQ(turned.localMatrix.m[2][2], -1.0f);
    EXPECT_EQ(turned.localMatrix.m[3][2], 3.0f);
    stone->Release();
}

}  // namespace qv_lump_routines_test
