// The light object: the factory, shadows and their rasterizer states, colours and names, per-frame
// preparation and the light library.
#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image_test_support.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_RasterizerSet.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "platform/d3d11/qvD3D_Device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using QV::Light;

namespace qv_light_test {

constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// A light of the kind with the factory's usual arguments; released by the holder.
struct LightRef {
    explicit LightRef(Light* made) : light(made) {}
    ~LightRef() {
        if (light) light->Release();
    }
    LightRef(const LightRef&) = delete;
    LightRef& operator=(const LightRef&) = delete;
    Light* operator->() const { return light; }
    Light* light;
};

Light* Make(int kind, float inner = 20.0f, float outer = 40.0f, std::uint32_t flags = 0, qvImage* gobo = nullptr) {
    return QV::qv_Light_Create(kind, kWhite, 100.0f, inner, outer, 1.0f, flags, gobo, 256, 256, 0.0f, 20.0f, 10.0f);
}

qvM34 Identity() {
    qvM34 m = {};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    return m;
}

void ExpectMatrixNear(const qvM44& actual, const float (&expected)[4][4]) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected[r][c], 1e-5f) << "row " << r << " column " << c;
    }
}

TEST(LightFactory, KindsNamesAnglesAndDefaults) {
    EXPECT_EQ(Make(3), nullptr);
    const struct {
        int kind;
        const char* name;
    } cases[] = {{0, "Directional Light"}, {1, "Point Light"}, {2, "Spot Light"}};
    for (const auto& each : cases) {
        LightRef light(Make(each.kind));
        ASSERT_NE(light.light, nullptr);
        EXPECT_STREQ(light->GetName(), each.name);
        EXPECT_EQ(light->GetKind(), each.kind);
        EXPECT_EQ(light->GetRefCount(), 1);
    }
    LightRef spot(Make(2, 30.0f, 200.0f));
    EXPECT_EQ(spot->GetOuterAngle(), 179.0f);
    EXPECT_NEAR(spot->GetOuterHalfCosine(), std::cos(89.5f * 0.01745329f), 1e-6f);
    EXPECT_EQ(spot->GetParameters()[0], 0.0f);
    EXPECT_EQ(spot->GetParameters()[1], 0.4f);
    EXPECT_EQ(spot->GetParameters()[2], 0.0f);
    EXPECT_EQ(spot->GetRange(), 100.0f);
    EXPECT_EQ(spot->GetShadowFar(), 100.0f);
    EXPECT_TRUE(spot->GetDirty() & QV::LIGHT_DIRTY_PROJECTION);
}

TEST(LightFactory, AGoboAddsItsFlagAndOneReferenceOnTheImagesRoot) {
    qvImage* gobo = qv_Image_Allocate("goboA");
    ASSERT_NE(gobo, nullptr);
    const std::int32_t before = gobo->GetRefCount();
    {
        LightRef light(Make(2, 20.0f, 40.0f, 0, gobo));
        EXPECT_TRUE(light->GetFlags() & QV::F_LIGHT_USES_GOBO);
        EXPECT_EQ(gobo->GetRefCount(), before + 1);
        // A copy holds its own reference, and no rasterizer states of its original.
        Light* copy = new Light(*light.light);
        EXPECT_EQ(gobo->GetRefCount(), before + 2);
        EXPECT_EQ(copy->GetRefCount(), 1);
        EXPECT_TRUE(copy->GetDirty() & QV::LIGHT_DIRTY_SHADOW_STATES);
        copy->Release();
        // Setting the image already held keeps it alive.
        light->SetGoboImage(gobo);
        EXPECT_EQ(gobo->GetRefCount(), before + 1);
    }
    EXPECT_EQ(gobo->GetRefCount(), before);
    qv_Image_Release(gobo);
}

TEST(LightShadows, EnablingRaisesTheSizeAndCountsTheFirstCascadeOnce) {
    LightRef light(Make(2));
    light->SetFlags(0);
    EXPECT_TRUE(light->EnableShadows(64, 300, 50.0f, 2.0f));
    EXPECT_EQ(light->GetShadowParams().width, 128);
    EXPECT_EQ(light->GetShadowParams().height, 300);
    EXPECT_EQ(light->GetShadowParams().cascadeCount, 1);
    EXPECT_EQ(light->GetFlags() & 0x201u, 0x201u);
    EXPECT_EQ(light->GetShadowFar(), 50.0f);
    QV::LightShadowParams params;
    light->GetShadowSettings(&params);
    params.cascadeCount = 3;
    light->SetShadowSettings(params);
    light->EnableShadows(256, 256, 50.0f, 2.0f);
    EXPECT_EQ(light->GetShadowParams().cascadeCount, 3) << "only the first call sets the count";
}

TEST(LightShadows, TheDepthBiasReachesTheRasterizerSetInDepthUnits) {
    qv_image_test::HeadlessGraphics graphics;
    LightRef light(QV::qv_Light_Create(2, kWhite, 100.0f, 20.0f, 40.0f, 1.0f, QV::F_LIGHT_CASTS_SHADOWS, nullptr, 256, 256, 0.003f,
                                       1.0f, 1.0f));
    EXPECT_EQ(light->ComputeDepthBiasUnits(), 50688);
    light->Update(nullptr, Identity());
    const QV::Graphics::RasterizerSet* states = light->GetShadowRasterStates();
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->GetDepthBias(), 50688);
    EXPECT_EQ(states->GetSlopeBias(), 2.0f) << "spot lights slope their bias by 2";
    EXPECT_FALSE(light->GetDirty() & QV::LIGHT_DIRTY_SHADOW_STATES);
    // Six states: cull none, front, back, counter-clockwise first.
    for (int index = 0; index < QV::Graphics::RasterizerSet::kCount; ++index) {
        qvD3D11RasterizerDesc desc{};
        ASSERT_NE(states->Get(index), nullptr);
        states->Get(index)->GetDesc(&desc);
        EXPECT_EQ(desc.CullMode, 1u + static_cast<std::uint32_t>(index % 3));
        EXPECT_EQ(desc.FrontCounterClockwise, index < 3);
        EXPECT_EQ(desc.DepthBias, 50688);
    }
    // The same bias again marks nothing; another one marks the states.
    QV::LightShadowParams params;
    light->GetShadowSettings(&params);
    light->SetShadowSettings(params);
    EXPECT_FALSE(light->GetDirty() & QV::LIGHT_DIRTY_SHADOW_STATES);
    params.depthBias = 0.004f;
    light->SetShadowSettings(params);
    EXPECT_TRUE(light->GetDirty() & QV::LIGHT_DIRTY_SHADOW_STATES);
}

TEST(LightShadows, WithoutADeviceTheStatesWaitForOne) {
    LightRef light(Make(0, 20.0f, 40.0f, QV::F_LIGHT_CASTS_SHADOWS));
    light->Update(nullptr, Identity());
    EXPECT_EQ(light->GetShadowRasterStates(), nullptr);
    EXPECT_TRUE(light->GetDirty() & QV::LIGHT_DIRTY_SHADOW_STATES);
}

TEST(LightColour, PackedColourSetsChannelsAndReadsBackOpaque) {
    LightRef light(Make(1));
    light->SetColourPacked(0x00FF8000u);
    EXPECT_EQ(light->GetColour().x, 1.0f);
    EXPECT_NEAR(light->GetColour().y, 0.50196f, 1e-5f);
    EXPECT_EQ(light->GetColour().z, 0.0f);
    EXPECT_EQ(light->GetColour().w, 1.0f);
    EXPECT_EQ(light->GetColourPacked(), 0xFFFF8000u);
}

TEST(LightNames, MakeNameUniqueCountsTheTrailingNumberUp) {
    // Library entries: loaded lights with paths of their own.
    LightRef upper(Make(1));
    upper->SetName("LAMP");
    upper->SetPath("a.light");
    LightRef numbered(Make(1));
    numbered->SetName("Lamp1");
    numbered->SetPath("b.light");
    LightRef nine(Make(1));
    nine->SetName("Light9");
    nine->SetPath("c.light");
    ASSERT_EQ(QV::qv_LightLibrary_Add(upper.light), upper.light);
    ASSERT_EQ(QV::qv_LightLibrary_Add(numbered.light), numbered.light);
    ASSERT_EQ(QV::qv_LightLibrary_Add(nine.light), nine.light);

    LightRef light(Make(1));
    light->SetName("Lamp");
    light->MakeNameUnique();
    EXPECT_STREQ(light->GetName(), "Lamp2");
    light->SetName("light9");
    light->MakeNameUnique();
    EXPECT_STREQ(light->GetName(), "light10");
    light->SetName("Solo");
    light->MakeNameUnique();
    EXPECT_STREQ(light->GetName(), "Solo");
    // A name that fills the buffer keeps room for its number.
    light->SetName((std::string(300, 'x')).c_str());
    upper->SetName(std::string(300, 'x').c_str());
    light->MakeNameUnique();
    EXPECT_EQ(std::string(light->GetName()).size(), 255u);
    EXPECT_EQ(std::string(light->GetName()).back(), '1');
}

TEST(LightLibrary, LightsLeaveTheLibraryWhenDestroyedAndUnsharedOnesAreSkipped) {
    const std::size_t before = QV::qv_LightLibrary_Count();
    Light* shared = Make(1);
    shared->SetPath("lamps/one.light");
    ASSERT_EQ(QV::qv_LightLibrary_Add(shared), shared);
    // A second light of the same path arriving late gets the first one.
    Light* late = Make(1);
    late->SetPath("lamps/one.light");
    EXPECT_EQ(QV::qv_LightLibrary_Add(late), shared);
    EXPECT_EQ(shared->GetRefCount(), 2);
    shared->Release();
    late->Release();
    Light* unshared = Make(1);
    unshared->SetPath("lamps/one.light");
    unshared->SetUnshared(true);
    EXPECT_EQ(QV::qv_LightLibrary_Add(unshared), unshared);
    Light* found = QV::qv_LightLibrary_Find("lamps/one.light");
    EXPECT_EQ(found, shared);
    EXPECT_EQ(shared->GetRefCount(), 2);
    found->Release();
    EXPECT_EQ(QV::qv_LightLibrary_Count(), before + 2);
    shared->Release();
    unshared->Release();
    EXPECT_EQ(QV::qv_LightLibrary_Count(), before);
    EXPECT_EQ(QV::qv_LightLibrary_Find("lamps/one.light"), nullptr);
}

TEST(LightLibrary, TheGuardsHoldTheLibraryLockAndTheWriterMayStillLookUp) {
    qvRWSpinLockWriteGuard write;
    QV::qv_LightLibrary_AcquireWriteGuard(write);
    ASSERT_NE(write.GetLock(), nullptr);
    EXPECT_EQ(QV::qv_LightLibrary_Find("nowhere.light"), nullptr);
    QV::qv_LightLibrary_ReleaseWriteGuard(write);
    EXPECT_EQ(write.GetLock(), nullptr);
    qvRWSpinLockReadGuard read;
    QV::qv_LightLibrary_AcquireReadGuard(read);
    EXPECT_NE(read.GetLock(), nullptr);
}

TEST(LightUpdate, APointLightKeepsItsProjectionAndComputesNoFalloff) {
    LightRef light(Make(1));
    light->Update(nullptr, Identity());
    const float zero[4][4] = {};
    ExpectMatrixNear(light->GetShadowProjection(), zero);
    EXPECT_EQ(light->GetFalloffBase(), 0.0f);
    EXPECT_EQ(light->GetFalloffScale(), 0.0f);
}

TEST(LightUpdate, ADirectionalLightStaysBehindItsFollowLump) {
    LightRef light(Make(0));
    QV::Lump lump("sun");
    lump.SetObject(light.light);
    QV::Lump target("car");
    target.worldMatrix = Identity();
    target.worldMatrix.m[3][0] = 10.0f;
    light->SetFollowLump(&target, 5.0f);
    lump.flags &= ~QV::Lump::MATRIX_CHANGED;
    light->Update(&lump, Identity());
    EXPECT_EQ(lump.worldMatrix.m[3][0], 10.0f);
    EXPECT_EQ(lump.worldMatrix.m[3][1], 0.0f);
    EXPECT_EQ(lump.worldMatrix.m[3][2], -5.0f);
    EXPECT_TRUE(lump.flags & QV::Lump::MATRIX_CHANGED);
    // Without a follow lump, the follow position is copied (through the lump-level entry).
    light->SetFollowLump(nullptr, 0.0f);
    const qvV3 position = {1.0f, 2.0f, 3.0f};
    light->SetFollowPosition(&position);
    QV::qv_Light_UpdateFromLump(&lump, Identity());
    EXPECT_EQ(lump.worldMatrix.m[3][2], 3.0f);
    lump.SetObject(nullptr);
}

TEST(LightUpdate, ProjectionsAndTheGoboMatrixMatchHandComputedOnes) {
    LightRef sun(Make(0));  // orthographic 20 x 10, near 1, far 100
    sun->SetUsesGobo();
    sun->SetGoboScale(2.0f, 4.0f);
    sun->SetGoboOffset(0.25f, 0.5f);
    sun->Update(nullptr, Identity());
    const float ortho[4][4] = {{0.1f, 0, 0, 0}, {0, 0.2f, 0, 0}, {0, 0, 1.0f / 99.0f, 0}, {0, 0, -1.0f / 99.0f, 1}};
    ExpectMatrixNear(sun->GetShadowProjection(), ortho);
    // G = P x T with T = (0.5 su, 0, 0, 0), (0, -0.5 sv, 0, 0), (0, 0, 1, 0), (0.5 + ou, 0.5 + ov, 0, 1).
    const float gobo[4][4] = {{0.1f, 0, 0, 0}, {0, -0.4f, 0, 0}, {0, 0, 1.0f / 99.0f, 0}, {0.75f, 1.0f, -1.0f / 99.0f, 1}};
    ExpectMatrixNear(sun->GetGoboMatrix(), gobo);

    LightRef spot(Make(2, 60.0f, 90.0f));
    spot->Update(nullptr, Identity());
    const float t = std::tan(45.0f * 0.01745329f);
    const float persp[4][4] = {{1 / t, 0, 0, 0}, {0, 1 / t, 0, 0}, {0, 0, 100.0f / 99.0f, 1}, {0, 0, -100.0f / 99.0f, 0}};
    ExpectMatrixNear(spot->GetShadowProjection(), persp);
    EXPECT_NEAR(spot->GetFalloffBase(), std::cos(45.0f * 0.01745329f), 1e-6f);
    EXPECT_NEAR(spot->GetFalloffScale(), 1.0f / (std::cos(30.0f * 0.01745329f) - std::cos(45.0f * 0.01745329f)), 1e-3f);
}

TEST(LightUpdate, EqualAnglesAndEqualPlanesStayFinite) {
    LightRef spot(QV::qv_Light_Create(2, kWhite, 10.0f, 40.0f, 40.0f, 10.0f, 0, nullptr, 0, 0, 0.0f, 1.0f, 1.0f));
    spot->Update(nullptr, Identity());
    EXPECT_TRUE(std::isfinite(spot->GetFalloffScale()));
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(spot->GetShadowProjection().m[r][c]));
    }
}

TEST(LightCone, PointsOnTheAxisAreInsideAndPointsBehindAreNot) {
    qvM34 m = Identity();
    m.m[3][0] = 5.0f;
    const struct {
        qvV3 point;
        float range, angle;
        bool inside;
    } cases[] = {
        {{5, 0, 10}, 20, 10, true},   // on the axis
        {{5, 0, -1}, 20, 90, false},  // behind
        {{5, 0, 30}, 20, 10, false},  // beyond the range
        {{6, 0, 1}, 20, 30, false},   // 45 degrees off the axis
        {{6, 0, 1}, 20, 50, true},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(QV::qv_Light_PointInCone(m, each.point, each.range, each.angle), each.inside)
            << each.point.x << "," << each.point.y << "," << each.point.z;
    }
}

}  // namespace qv_light_test
