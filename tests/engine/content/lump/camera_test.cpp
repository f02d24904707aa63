// The camera lump object: defaults, projections, what marks the matrix out of date, degenerate settings,
// the "CAML" chunk and the camera lump factory.
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "tests/support/content/scene_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qv_camera_test {

struct Rows {
    float r[4][4];
};

void ExpectMatrix(const qvM44& m, const Rows& expected) {
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(m.m[row][column], expected.r[row][column], 1e-5f) << "row " << row << " column " << column;
}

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
    EXPECT_EQ(c->GetFlags() & QV::Camera::kProjectionValid, 0u);
    EXPECT_EQ(c->AsCamera(), c.camera);
    c->UpdateProjection();
    EXPECT_NE(c->GetFlags() & QV::Camera::kProjectionValid, 0u);
    ExpectMatrix(c->GetProjection(), {{{1, 0, 0, 0}, {0, 1.7777778f, 0, 0}, {0, 0, 1000.0f / 999, 1}, {0, 0, -1000.0f / 999, 0}}});
}

TEST(Camera, VerticalAndOrthographicProjections) {
    CameraHolder c;
    c->SetVerticalFov(45.0f);
    c->SetAspect(2.0f);
    c->UpdateProjection();
    ExpectMatrix(c->GetProjection(), {{{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1000.0f / 999, 1}, {0, 0, -1000.0f / 999, 0}}});

    c->SetPerspective(false);
    c->SetOrthoSize(4.0f, 2.0f);
    c->SetNearFar(1.0f, 11.0f);
    c->UpdateProjection();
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
    c->SetNearFar(1.0f, 1000.0f);
    EXPECT_TRUE(valid());
    c->SetFar(500.0f);
    EXPECT_FALSE(valid());

    c->SetPerspective(false);
    c->UpdateProjection();
    c->SetAspect(3.0f);
    EXPECT_TRUE(valid());
    EXPECT_FLOAT_EQ(c->GetAspect(), 1.7777778f) << "an orthographic camera keeps its aspect";
    c->SetOrthoSize(5.0f, 5.0f);
    EXPECT_FALSE(valid());

    // The outside projection bit is cleared together with the valid bit, and only when it is set.
    c->SetFlags(QV::Camera::kProjectionValid);
    c->ClearOutsideProjection();
    EXPECT_EQ(c->GetFlags(), QV::Camera::kProjectionValid);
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
    ExpectMatrix(other, {{{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1000.0f / 999, 1}, {0, 0, -1000.0f / 999, 0}}});
    EXPECT_EQ(std::memcmp(&stored, &c->GetProjection(), sizeof stored), 0);
    c->GetProjectionForAspect(c->GetAspect(), &other);
    EXPECT_EQ(std::memcmp(&stored, &other, sizeof stored), 0);
}

TEST(Camera, SettingsThatMakeNoProjectionKeepTheLastMatrix) {
    const struct {
        const char* what;
        void (*spoil)(QV::Camera&);
    } cases[] = {
        {"near equal to far", [](QV::Camera& c) { c.SetNearFar(5.0f, 5.0f); }},
        {"zero angle", [](QV::Camera& c) { c.SetHorizontalFov(0.0f); }},
        {"zero orthographic size",
         [](QV::Camera& c) {
             c.SetPerspective(false);
             c.SetOrthoSize(0.0f, 2.0f);
         }},
    };
    for (const auto& k : cases) {
        CameraHolder c;
        c->UpdateProjection();
        const qvM44 good = c->GetProjection();
        k.spoil(*c.camera);
        c->UpdateProjection();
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
    ASSERT_EQ(out.bytes.size(), QV::Camera::kChunkBytes);
    EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.begin() + 4), "CAML");
    EXPECT_EQ(out.bytes[4], 1);
    EXPECT_EQ(out.bytes[8], 1) << "vertical";
    EXPECT_EQ(out.bytes[35], 0x3F) << "1.25f little-endian ends in 3F";

    QV::ByteCursor cursor(out.bytes.data() + 8, out.bytes.data() + out.bytes.size());
    QV::Camera* read = qv_Camera_ReadChunk(cursor);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(cursor.Left(), 0u);
    EXPECT_TRUE(read->IsFovVertical());
    EXPECT_FLOAT_EQ(read->GetFov(), 60.0f);
    EXPECT_FLOAT_EQ(read->GetFovTangent(), std::tan(60.0f * kQvDegToRad));
    EXPECT_FLOAT_EQ(read->GetAspect(), 1.25f);
    EXPECT_FLOAT_EQ(read->GetNear(), 0.5f);
    EXPECT_FLOAT_EQ(read->GetFar(), 250.0f);
    EXPECT_FLOAT_EQ(read->GetOrthoWidth(), 8.0f);
    EXPECT_FLOAT_EQ(read->GetOrthoHeight(), 6.0f);
    qv_test::MemoryLumpWriter again;
    read->Serialise(nullptr, again);
    EXPECT_EQ(again.bytes, out.bytes);
    read->Release();

    // Short chunks and values that are not finite make no camera.
    QV::ByteCursor shortCursor(out.bytes.data() + 8, out.bytes.data() + out.bytes.size() - 1);
    EXPECT_EQ(qv_Camera_ReadChunk(shortCursor), nullptr);
    for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        std::vector<std::uint8_t> spoiled = out.bytes;
        std::memcpy(&spoiled[20], &bad, 4);  // near
        QV::ByteCursor badCursor(spoiled.data() + 8, spoiled.data() + spoiled.size());
        EXPECT_EQ(qv_Camera_ReadChunk(badCursor), nullptr);
    }
}

TEST(Camera, TheCameraLumpFactory) {
    QV::Lump* lump = QV::Lump::CreateCamera(nullptr, 70.0f);
    ASSERT_NE(lump, nullptr);
    EXPECT_STREQ(lump->GetName(), "camera");
    qvM34 local = lump->localMatrix;
    EXPECT_FLOAT_EQ(local.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(local.m[3][0], 0.0f);
    ASSERT_NE(lump->object, nullptr);
    ASSERT_NE(lump->object->AsCamera(), nullptr);
    EXPECT_FLOAT_EQ(lump->object->AsCamera()->GetFov(), 70.0f);
    delete lump;

    qvM34 placed{};
    placed.m[0][0] = placed.m[1][1] = placed.m[2][2] = 1.0f;
    placed.m[3][1] = 4.0f;
    lump = QV::Lump::CreateCamera(&placed, 45.0f);
    EXPECT_FLOAT_EQ(lump->localMatrix.m[3][1], 4.0f);
    delete lump;
}

}  // namespace qv_camera_test
