// Shadow view placement: split distances, the cascade fit with its texel snapping and projection, the
// bound and global variants, and a set's views, texture matrices, update epoch and lighting key.
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_ShadowEpoch.h"
#include "engine/graphics/render/shadows/qv_ShadowMapSet.h"
#include "engine/graphics/render/shadows/qv_ShadowViewUpdater.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace qv_shadow_views_test {

using QV::Graphics::ShadowView;

TEST(ShadowSplits, AutomaticAndManualPlacement) {
    float splits[5];
    QV::Graphics::qv_Shadow_SplitDistances(false, 10, 50, 0.0f, nullptr, 4, splits);
    EXPECT_EQ(std::vector<float>(splits, splits + 5), (std::vector<float>{10, 20, 30, 40, 50})) << "l = 0: even";
    QV::Graphics::qv_Shadow_SplitDistances(false, 1, 16, 1.0f, nullptr, 4, splits);
    for (int i = 1; i < 4; ++i) EXPECT_FLOAT_EQ(splits[i], std::pow(16.0f, i / 4.0f) + 1.0f) << "l = 1: N (F/N)^f + N";
    QV::Graphics::qv_Shadow_SplitDistances(false, 10, 5, 0.0f, nullptr, 2, splits);
    EXPECT_EQ(splits[2], 11.0f) << "automatic: F raised to N + 1";
    const float manual[3] = {20, 15, 30};
    QV::Graphics::qv_Shadow_SplitDistances(true, 10, 5, 0.0f, manual, 3, splits);
    EXPECT_EQ(std::vector<float>(splits, splits + 4), (std::vector<float>{10, 20, 30, 5}))
        << "manual: 15 follows 20 so it becomes 20 (split 1), split 0 is N and F is kept as given";
}

class Cascades : public ::testing::Test {
protected:
    Cascades() {
        auto* sun = new QV::Light("sun");
        light = sun;
        lightLump.SetObject(sun);
        sun->Release();
        // Pointing straight down: X = x, Y = z, Z = -y.
        lightLump.worldMatrix = qvM34{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}}};
        cameraLump = QV::Lump::CreateCamera(nullptr, 45.0f);
        cameraLump->GetObject()->AsCamera()->UpdateProjection();
        cameraLump->worldMatrix = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 5, 0}}};
    }
    ~Cascades() override {
        lightLump.SetObject(nullptr);
        delete cameraLump;
    }
    void Run(QV::Graphics::ShadowViewUpdater& updater, std::uint32_t cascades) {
        updater.Update(&lightLump, cameraLump, views, splits, cascades);
    }

    QV::Lump lightLump{"sun"};
    QV::Light* light = nullptr;
    QV::Lump* cameraLump = nullptr;
    ShadowView views[5];
    float splits[6] = {};
};

// A cascade is an orthographic box of the sphere's diameter D: [0][0] = [1][1] = 2 / D, [2][2] = 1 / (D - a),
// [3][2] = -a / (D - a) with a the light's shadow near distance; its depth range is (a, D).
TEST_F(Cascades, EachCascadeGetsAnOrthographicBoxOverItsSlice) {
    light->SetCascadeCount(2);
    light->SetShadowMapSize(32, 32);
    light->SetShadowViewFar(100.0f);
    light->SetShadowNear(0.5f);
    QV::Graphics::CascadeShadowViewUpdater updater;
    Run(updater, 2);
    for (int i = 0; i < 2; ++i) {
        const ShadowView& view = views[i];
        const float d = view.depthFar;
        ASSERT_GT(d, 0.0f);
        EXPECT_FLOAT_EQ(view.projection.m[0][0], 2.0f / d);
        EXPECT_FLOAT_EQ(view.projection.m[1][1], 2.0f / d);
        EXPECT_FLOAT_EQ(view.projection.m[2][2], 1.0f / (d - 0.5f));
        EXPECT_FLOAT_EQ(view.projection.m[3][2], -0.5f / (d - 0.5f));
        EXPECT_EQ(view.projection.m[3][3], 1.0f);
        EXPECT_EQ(view.depthNear, 0.5f);
        EXPECT_TRUE(view.changed);
        EXPECT_EQ(view.view.m[2][1], -1.0f) << "the light's axes are kept";
    }
    EXPECT_GT(views[1].depthFar, views[0].depthFar) << "the far slice is the larger";
    // The sphere holds every corner of the slice.
    const float halfTan = 1.0f / cameraLump->GetObject()->AsCamera()->GetProjection().m[0][0];
    const float halfTanY = 1.0f / cameraLump->GetObject()->AsCamera()->GetProjection().m[1][1];
    const float far = splits[1];
    const float nearD = splits[0];
    const float r = 0.5f * views[0].depthFar;
    const float sNear = nearD * nearD * (halfTan * halfTan + halfTanY * halfTanY);
    const float sFar = far * far * (halfTan * halfTan + halfTanY * halfTanY);
    const float g = far - nearD;
    const float x = (sFar - sNear + g * g) / (2 * g);
    const float centre = x > g ? g : x;
    EXPECT_GE(r * r * 1.0001f, centre * centre + sNear) << "near corners inside";
    EXPECT_GE(r * r * 1.0001f, (g - centre) * (g - centre) + sFar) << "far corners inside";
}

// Moving the camera by less than a texel along the light's X leaves the cascade where it was (a resolution of
// 32 snaps to a 64-texel grid); equal adjacent splits leave their cascade exactly as it was.
TEST_F(Cascades, SnappingAndEmptySlicesKeepViewsStill) {
    light->SetCascadeCount(2);
    light->SetShadowMapSize(32, 32);
    QV::Graphics::CascadeShadowViewUpdater updater;
    Run(updater, 2);
    const ShadowView before = views[0];
    const float texel = before.depthFar / 64.0f;
    cameraLump->worldMatrix.m[3][0] += 0.25f * texel;
    Run(updater, 2);
    EXPECT_EQ(views[0].view.m[3][0], before.view.m[3][0]) << "a quarter texel from a grid line: unchanged";
    EXPECT_EQ(views[0].view.m[3][2], before.view.m[3][2]);
    cameraLump->worldMatrix.m[3][0] = -3.3f * texel;  // negative: the true floor
    Run(updater, 2);
    const float snapped = views[0].view.m[3][0] / texel;
    EXPECT_NEAR(snapped, std::round(snapped), 1e-3f);

    light->SetCascaded(true);
    const float manual[2] = {30.0f, 30.0f};
    light->SetCascadeSplits(manual, 2);
    light->SetShadowViewFar(30.0f);
    views[1] = ShadowView{};
    views[1].depthFar = 123.0f;
    Run(updater, 2);
    EXPECT_EQ(splits[1], splits[2]);
    EXPECT_EQ(views[1].depthFar, 123.0f) << "an empty slice is left alone";
    EXPECT_FALSE(views[1].changed);
}

// The bound variant: a light straight down extends each cascade's depth to the box's top face only
// (the square-root term is 0 there, and x and z, without a light component, do not limit it).
TEST_F(Cascades, BoundCascadesReachTheBoxAlongTheLight) {
    light->SetCascadeCount(1);
    const qvBox box{{-1000, -10, -1000}, {1000, 40, 1000}};
    QV::Graphics::BoundCascadeShadowViewUpdater updater(box);
    Run(updater, 1);
    const float d = views[0].depthFar;
    const float e = -views[0].depthNear;
    EXPECT_FLOAT_EQ(e, 40.0f - views[0].view.m[3][1]) << "(top - camera y) along -y";
    EXPECT_FLOAT_EQ(views[0].projection.m[2][2], 1.0f / (d + e));
    EXPECT_FLOAT_EQ(views[0].projection.m[3][2], e / (d + e));
}

// The global view: an orthographic box of the level in light space; split[0] becomes the camera's far
// distance. A lump without a light places nothing.
TEST_F(Cascades, GlobalViewCoversTheBoxAndBadLumpsPlaceNothing) {
    const qvBox box{{-10, 0, -20}, {30, 8, 20}};
    QV::Graphics::GlobalShadowViewUpdater updater(box);
    Run(updater, 1);
    // Light space: x = x, y = z, z = -y.
    EXPECT_FLOAT_EQ(views[0].projection.m[0][0], 2.0f / 40.0f);
    EXPECT_FLOAT_EQ(views[0].projection.m[1][1], 2.0f / 40.0f);
    EXPECT_FLOAT_EQ(views[0].projection.m[2][2], 1.0f / 8.0f);
    EXPECT_FLOAT_EQ(views[0].projection.m[3][0], -20.0f / 40.0f);
    EXPECT_FLOAT_EQ(views[0].projection.m[3][2], -8.0f / -8.0f);
    EXPECT_EQ(splits[0], cameraLump->GetObject()->AsCamera()->GetFar());

    QV::Lump plain("plain");
    views[0] = ShadowView{};
    QV::Graphics::CascadeShadowViewUpdater cascades;
    cascades.Update(&plain, cameraLump, views, splits, 1);
    EXPECT_EQ(views[0].depthFar, 0.0f) << "no light: nothing placed";
    EXPECT_FALSE(views[0].changed);
}

// A set's views take their bands of the atlas; placing them once per epoch gives texture matrices that
// follow the view-projection with the half-texel bias; the lighting key reads the light's flags.
TEST_F(Cascades, SetsPlaceTheirViewsOncePerEpoch) {
    qv_image_test::HeadlessGraphics graphics;
    light->SetCascadeCount(3);
    light->SetShadowMapSize(16, 16);
    QV::Graphics::ShadowMapSet set(light->GetShadowParams(), std::make_shared<QV::Graphics::CascadeShadowViewUpdater>(), false);
    ASSERT_EQ(set.GetViews().size(), 3u);
    EXPECT_EQ(set.GetWidth(), 32u) << "16 is raised to 32";
    for (int i = 0; i < 3; ++i) {
        const std::int32_t* v = set.GetViews()[static_cast<std::size_t>(i)].viewport;
        EXPECT_EQ((std::vector<std::int32_t>{v[0], v[1], v[2], v[3]}), (std::vector<std::int32_t>{0, 32 * i, 32, 32}));
    }
    const std::uint32_t epoch = qv_ShadowEpoch_Advance();
    EXPECT_TRUE(set.PlaceViews(&lightLump, cameraLump, epoch));
    EXPECT_FALSE(set.PlaceViews(&lightLump, cameraLump, epoch)) << "once per epoch";
    {
        QV::Graphics::ShadowMapSet gone(light->GetShadowParams(), std::make_shared<QV::Graphics::SimpleShadowViewUpdater>(), false);
    }
    EXPECT_NE(qv_ShadowEpoch_Get(), epoch) << "deleting a set starts a new epoch";
    EXPECT_TRUE(set.PlaceViews(&lightLump, cameraLump, qv_ShadowEpoch_Get()));

    // A world point at the view's camera maps to texture u = a, v = b (the centre plus half a texel).
    const ShadowView& view = set.GetViews()[0];
    const qvV3 p{view.view.m[3][0], view.view.m[3][1], view.view.m[3][2]};
    const qvM44& t = set.GetTextureMatrices()[0];
    float out[4];
    for (int c = 0; c < 4; ++c) out[c] = p.x * t.m[0][c] + p.y * t.m[1][c] + p.z * t.m[2][c] + t.m[3][c];
    const float a = 0.5f / 32.0f + 0.5f;
    EXPECT_NEAR(out[0] / out[3], a, 1e-5f);
    EXPECT_NEAR(out[1] / out[3], a, 1e-5f);

    light->SetFlags(QV::F_LIGHT_CASTS_SHADOWS | 0x4);
    EXPECT_EQ(QV::Graphics::qv_Light_LightingKey(*light, &set),
              (1u << 1) | (1u << 2) | (1u << 4) | (static_cast<std::uint32_t>(light->GetKind()) << 10));
}

}  // namespace qv_shadow_views_test
