// What the image tests of the sample car share: a child that runs the application on a copy of the sample
// data, drawing on OpenGL, the car loaded as a race loads it, and one viewport's scene drawn into an
// off-screen target at the renderer's frame start and read back.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/render/qv_Compositor.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "game/app/CRustpail.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "platform/d3d11/qvGL_Backend.h"
#include "support/child_process.h"
#include "support/images/reference_picture.h"
#include "support/temp_folder.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "support/sample_copy.h"

namespace qv_app_test {

// Copies the sample data into the folder and runs body(renderer) in a child process there, with the
// application started on the drawing back end's OpenGL device (made in the child, as the game makes it:
// the parent never opens a display). False, with the reason in why, where no OpenGL context can be had:
// the body does not run then.
template <class Body>
bool RunOnSampleDataWithGL(const qv_test::TempFolder& folder, Body&& body, std::string* why) {
    qv_test::CopySampleData(QV_SAMPLE_DATA_DIR, folder.Path());
    const std::filesystem::path skipped = folder.path / "no_gl.txt";
    qv_test::ChildProcess([&] {
        std::string reason;
        if (!qvGL_IsAvailable(&reason)) {
            std::ofstream(skipped) << reason;
            return;
        }
        QV_CHILD_CHECK(chdir(folder.Path().c_str()) == 0);
        qv_File_Init();
        qv_PathResolver_Clear();
        {
            CRustpail application(nullptr, "-dumplogs LOGS -renderer gl");
            application.StartupStepTable();
            qv_System_RecordFrame();
            QV::Renderer* renderer = qv_GetRenderer();
            QV_CHILD_CHECK(renderer != nullptr) << "no renderer after start-up";
            body(*renderer);
            qv_System_ClearRecording();
        }
    }, 300).Finish();
    if (!std::filesystem::exists(skipped)) return true;
    std::ostringstream text;
    text << std::ifstream(skipped).rdbuf();
    *why = text.str();
    return false;
}

// The sample car "Ironclad", loaded and set up, standing nowhere yet.
inline std::unique_ptr<CVehicle> LoadSampleCar() {
    VehicleCreateInfo info;
    info.folder.folder = "Data_Core\\Content\\Vehicles\\Ironclad";
    info.name = "Ironclad";
    auto car = std::make_unique<CVehicle>(info);
    QV_CHILD_CHECK(car->Load(nullptr, "default")) << "the sample car did not load";
    car->ReadSetup();
    return car;
}

// A camera lump at eye looking at the point (30 degrees of view, world-absolute), and the viewport set up
// width x height through it onto the world. The caller deletes the camera after the viewport's last draw.
inline QV::Lump* LookThrough(QV::Viewport& viewport, QV::World* world, const qvV3& eye, const qvV3& at,
                             std::uint32_t width, std::uint32_t height) {
    qvM34 placed;
    qv_M34_SetIdentity(&placed);
    placed.m[3][0] = eye.x;
    placed.m[3][1] = eye.y;
    placed.m[3][2] = eye.z;
    const qvV3 up{0.0f, 1.0f, 0.0f};
    qv_M34_LookAt(&placed, at, 0.0f, &up);
    QV::Lump* camera = QV::Lump::CreateCamera(&placed, 30.0f);
    camera->flags |= QV::Lump::WORLD_ABSOLUTE;
    QV::Viewport::Description description;
    description.width = width;
    description.height = height;
    description.camera = camera;
    viewport.Setup(description);
    viewport.SetWorld(world);
    return camera;
}

// The viewport's scene drawn into the target (cleared to black first, width x height) and read back.
inline qv_test::Picture DrawOffscreen(QV::Renderer& renderer, QV::Viewport& viewport, qvImage* target,
                                      std::uint32_t width, std::uint32_t height) {
    {
        qvGraphicsLockScope lock;
        renderer.BeginFrame();
        constexpr float kClear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        renderer.GetCommandProcessor()->ClearRenderTargets(target, kClear, -1);
        std::unique_ptr<QV::Graphics::View> scene = renderer.GetCompositor().GetView(target);
        QV_CHILD_CHECK(renderer.Render3DIn2D(viewport, *scene)) << "the scene was not drawn";
        renderer.GetCompositor().ReturnView(std::move(scene));
    }
    qv_test::Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba = qv_image_test::ReadBack(target->texture);
    QV_CHILD_CHECK(picture.rgba.size() == std::size_t{width} * height * 4) << "no read-back";
    return picture;
}

}  // namespace qv_app_test
