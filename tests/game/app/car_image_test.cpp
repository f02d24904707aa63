// The sample car can be seen on its own: the application, started on a copy of the sample data and
// drawing on OpenGL, loads the sample car as a race loads it, puts it alone in a world of its own lit by the
// ambient term the game gives its worlds, and draws it through one camera with the renderer's passes and the sample shaders into an
// off-screen target. The read-back is compared with the reviewed reference picture
// (images/sample_car.png; scripts/regen-image-refs.sh makes it again), and checked on its own: the car's
// pixels in the middle of the frame differ from the clear colour and the frame's border stays clear (a car
// that is not transformed by the camera, not drawn at all or drawn over everything fails these whatever the
// reference shows).
//
// Skipped where no OpenGL context can be had (the record back end draws nothing).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "support/child_process.h"
#include "support/images/reference_picture.h"
#include "support/temp_folder.h"
#include "tests/game/app/sample_car_scene.h"
#include "tests/engine/graphics/data/image_test_support.h"

namespace qv_car_image_test {

constexpr std::uint32_t kWidth = 160, kHeight = 96;
// The border left clear around the car, in pixels.
constexpr std::uint32_t kBorder = 6;

TEST(CarImage, TheSampleCarDrawnThroughOneCameraMatchesItsReference) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs drawing on the software rasteriser run too slowly under ThreadSanitizer; "
                    "the drawing back end has its own image tests";
#endif
    qv_test::TempFolder folder("qv_car_image");
    const std::filesystem::path shot = folder.path / "car.png";
    std::string why;
    const bool ran = qv_app_test::RunOnSampleDataWithGL(folder, [&](QV::Renderer& renderer) {
        // The car as a race loads it, standing at the origin facing +z.
        std::unique_ptr<CVehicle> car = qv_app_test::LoadSampleCar();
        car->PlaceAt(0.0f, 0.0f, 0.0f, 90.0f);

        // A world of its own: the car, nothing else.
        QV::World* world = qv_World_Create("car_image", 4);
        QV_CHILD_CHECK(world != nullptr);
        world->GetRoot()->AttachChild(car->GetRootLump());
        // The ambient term the game gives its worlds.
        world->SetColour(0xff404040u);
        // The frame's list of what the world draws, as the renderer's frame start rebuilds it.
        world->RefreshDrawables();

        // One camera behind the car and to its side, a little above it, looking at its middle.
        QV::Viewport viewport;
        QV::Lump* camera =
            qv_app_test::LookThrough(viewport, world, {5.5f, 2.5f, -6.0f}, {0.0f, 0.6f, 0.0f}, kWidth, kHeight);

        qvImage* target = qv_Image_Create(kWidth, kHeight, QV_IMAGE_8888,
                                          kQvImageCreate_RenderTarget | kQvImageCreate_NoMips, "car image", nullptr);
        QV_CHILD_CHECK(target != nullptr);
        {
            qvGraphicsLockScope lock;
            // The renderer's targets at the picture's size, as a window of that size has them.
            renderer.SetScreenSize(kWidth, kHeight);
        }
        QV_CHILD_CHECK(qv_test::WritePng(shot.string(),
                                         qv_app_test::DrawOffscreen(renderer, viewport, target, kWidth, kHeight)));

        qv_Image_Release(target);
        car->GetRootLump()->Detach();
        car.reset();
        qv_World_Destroy(world);
        delete camera;
    }, &why);
    if (!ran) GTEST_SKIP() << "no OpenGL here: " << why;

    qv_test::Picture picture;
    ASSERT_TRUE(qv_test::ReadPng(shot.string(), &picture)) << "no readable picture at " << shot;
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    const auto isClear = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = picture.At(x, y);
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    };
    // The middle third of the frame is mostly car; the border is the clear colour all round.
    std::size_t middle = 0, drawn = 0;
    for (std::uint32_t y = kHeight / 3; y < 2 * kHeight / 3; ++y)
        for (std::uint32_t x = kWidth / 3; x < 2 * kWidth / 3; ++x, ++middle) drawn += !isClear(x, y);
    EXPECT_GT(drawn * 2, middle) << "the middle of the frame is not the car: " << drawn << " of " << middle << " drawn";
    std::size_t border = 0;
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const bool edge = x < kBorder || y < kBorder || x >= kWidth - kBorder || y >= kHeight - kBorder;
            border += edge && !isClear(x, y);
        }
    EXPECT_EQ(border, 0u) << "the car reaches the frame's border";
    qv_test::ExpectMatchesReference(picture, QV_IMAGES_DIR, "sample_car");
}

}  // namespace qv_car_image_test
