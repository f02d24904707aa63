// The sample car's shadow can be seen: the application, started on a copy of the sample data and drawing on
// OpenGL, loads the sample car as a race loads it, stands it on a flat ground in a world of its own and draws
// it through a camera low behind it, which looks under the car's body at the ground it stands on, with the
// renderer's passes and the sample shaders (the player's views' classification, so that the decal pass
// finds the scene's depth). The same frame is drawn with the shadow hidden and shown: shown, the ground
// under the car is darker and nothing else changes; with the car moved aside, the darker patch moves with
// it. The frame with the shadow is compared with the reviewed reference picture (images/sample_car_shadow.png;
// scripts/regen-image-refs.sh makes it again).
//
// Skipped where no OpenGL context can be had (the record back end draws nothing).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/vehicle/fittings/VehicleShadow.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "support/child_process.h"
#include "support/images/reference_picture.h"
#include "support/temp_folder.h"
#include "tests/game/app/sample_car_scene.h"
#include "tests/engine/graphics/data/image_test_support.h"

namespace qv_car_shadow_image_test {

constexpr std::uint32_t kWidth = 160, kHeight = 96;
// The player's views' classification: their opaques' depth along the view is worked out for the decals.
constexpr std::int32_t kPlayerViewClassification = 200;
// Where the car stands the second time: this far aside along x.
constexpr float kMovedAside = 1.5f;
// A pixel darker by more than this (the sum of its channels) is shaded.
constexpr int kShadedBy = 12;
// A pixel that changes by no more than this is the same (the rasteriser's rounding of a blend).
constexpr int kSame = 3;

int Sum(const std::uint8_t* p) { return p[0] + p[1] + p[2]; }

// The pictures' names in the child's folder: the car where it stands, shadow hidden or shown.
std::string ShotName(int place, bool shown) {
    return "shot_" + std::to_string(place) + (shown ? "_shown" : "_hidden") + ".png";
}

// What the shadow changed between two pictures of the same frame: the shaded pixels, their mean column,
// and the pixels it made brighter or changed where it should not (above the car's underside).
struct Shading {
    std::size_t shaded = 0, brighter = 0, changedAbove = 0;
    double meanX = 0.0;
};

Shading Compare(const qv_test::Picture& hidden, const qv_test::Picture& shown) {
    Shading s;
    double sumX = 0.0;
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const int change = Sum(shown.At(x, y)) - Sum(hidden.At(x, y));
            if (change > kSame) ++s.brighter;
            if (y < kHeight / 3 && std::abs(change) > kSame) ++s.changedAbove;
            if (change < -kShadedBy) {
                ++s.shaded;
                sumX += x;
            }
        }
    if (s.shaded) s.meanX = sumX / static_cast<double>(s.shaded);
    return s;
}

// The mean column of the car's red paint.
double CarColumn(const qv_test::Picture& picture) {
    double sumX = 0.0;
    std::size_t count = 0;
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = picture.At(x, y);
            if (p[0] > p[1] + 60 && p[0] > p[2] + 60) {
                sumX += x;
                ++count;
            }
        }
    return count ? sumX / static_cast<double>(count) : -1.0;
}

TEST(CarImage, TheSampleCarsShadowDarkensTheGroundUnderItAndFollowsIt) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs drawing on the software rasteriser run too slowly under ThreadSanitizer; "
                    "the drawing back end has its own image tests";
#endif
    qv_test::TempFolder folder("qv_car_shadow_image");
    std::string why;
    const bool ran = qv_app_test::RunOnSampleDataWithGL(folder, [&](QV::Renderer& renderer) {
        std::unique_ptr<CVehicle> car = qv_app_test::LoadSampleCar();
        VehicleShadow* shadow = car->GetShadow();
        QV_CHILD_CHECK(shadow != nullptr) << "the car has no shadow";
        QV_CHILD_CHECK(shadow->GetMaterial()->GetTexture(0) != nullptr) << "the shadow's image did not load";

        // The car, its shadow and flat ground whose top lies at y = 0: the level's own geometry, which
        // the shadow's down-ray meets. The shadow joins the scene where a race would put it: the world's.
        QV::World* world = qv_World_Create("car_shadow_image", 4);
        QV_CHILD_CHECK(world != nullptr);
        const qvBox flat{{-30.0f, -1.0f, -30.0f}, {30.0f, 0.0f, 30.0f}};
        QV::Lump* ground = QV::Lump::CreateBox("ground", flat, 0, nullptr);
        ground->ownerType = kLumpOwner_GroundValue;
        world->GetRoot()->AttachChild(ground);
        world->GetRoot()->AttachChild(car->GetRootLump());
        world->GetRoot()->AttachChild(shadow->GetLump());
        world->SetColour(0xff404040u);

        // Low behind the car, looking under its body at the ground below it.
        QV::Viewport viewport;
        QV::Lump* camera =
            qv_app_test::LookThrough(viewport, world, {0.0f, 0.7f, -6.0f}, {0.0f, 0.25f, 0.0f}, kWidth, kHeight);
        viewport.SetClassification(kPlayerViewClassification);

        constexpr std::uint32_t kTargetFlags = kQvImageCreate_RenderTarget | kQvImageCreate_NoMips;
        qvImage* target = qv_Image_Create(kWidth, kHeight, QV_IMAGE_8888, kTargetFlags, "car shadow image", nullptr);
        QV_CHILD_CHECK(target != nullptr);
        {
            qvGraphicsLockScope lock;
            renderer.SetScreenSize(kWidth, kHeight);
        }
        for (int place = 0; place < 2; ++place) {
            car->PlaceAt(place * kMovedAside, 0.0f, 0.0f, 90.0f);
            shadow->Update();
            QV_CHILD_CHECK((shadow->GetLump()->flags & kVehicleShadowHiddenFlags) == 0) << "the shadow is hidden";
            world->RefreshDrawables();
            // A material binds what it reads from its view at its first draw: the frame after it is the one kept.
            const auto draw = [&] { return qv_app_test::DrawOffscreen(renderer, viewport, target, kWidth, kHeight); };
            draw();
            QV_CHILD_CHECK(qv_test::WritePng(ShotName(place, true), draw()));
            shadow->GetLump()->flags |= kVehicleShadowHiddenFlags;
            world->RefreshDrawables();
            QV_CHILD_CHECK(qv_test::WritePng(ShotName(place, false), draw()));
        }

        qv_Image_Release(target);
        car->GetRootLump()->Detach();
        ground->Detach();
        delete ground;
        car.reset();
        qv_World_Destroy(world);
        delete camera;
    }, &why);
    if (!ran) GTEST_SKIP() << "no OpenGL here: " << why;

    qv_test::Picture pictures[2][2];
    for (int place = 0; place < 2; ++place)
        for (const bool shown : {false, true})
            ASSERT_TRUE(qv_test::ReadPng((folder.path / ShotName(place, shown)).string(), &pictures[place][shown]))
                << ShotName(place, shown);
    Shading shading[2];
    for (int place = 0; place < 2; ++place) {
        shading[place] = Compare(pictures[place][false], pictures[place][true]);
        // The shadow darkens the ground it lies on (a patch, not a few pixels) and nothing else.
        EXPECT_GT(shading[place].shaded, std::size_t{kWidth * kHeight / 100}) << "place " << place;
        EXPECT_EQ(shading[place].brighter, 0u) << "place " << place;
        EXPECT_EQ(shading[place].changedAbove, 0u) << "place " << place;
    }
    // It moves with the car: its patch shifts across the picture as the car's paint does.
    const double carShift = CarColumn(pictures[1][false]) - CarColumn(pictures[0][false]);
    const double shadowShift = shading[1].meanX - shading[0].meanX;
    ASSERT_GT(std::fabs(carShift), 5.0) << "the car did not move across the picture";
    EXPECT_NEAR(shadowShift, carShift, 0.35 * std::fabs(carShift));
    qv_test::ExpectMatchesReference(pictures[0][true], QV_IMAGES_DIR, "sample_car_shadow");
}

}  // namespace qv_car_shadow_image_test
