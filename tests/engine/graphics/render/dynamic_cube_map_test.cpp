// Dynamic cube maps: the update schedule, the face lumps, viewports and values, the images and their
// environment indices, clip ranges, inert cube maps, the object's exclusion and the face copy.
#include "engine/graphics/render/cubemap/qv_DynamicCubeMap.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qv_dynamic_cube_map_test {

using qv_image_test::HeadlessGraphics;

// Every test runs on a headless graphics system with a real renderer, a world and a car lump whose
// child holds a box model. A test takes the complete settings from Desc, changes what it is about
// and makes a cube map from them on its own stack, so the cube map goes before the fixture takes
// down the lumps and the renderer it uses.
class DynamicCubeMaps : public ::testing::Test {
protected:
    // The maker has to be installed before the graphics system starts, because start-up makes the
    // renderer through it and TheRenderer dereferences the result.
    DynamicCubeMaps() {
        qv_Jobs_Init(1, 0);
        qv_Renderer_InstallMaker();
        graphics = std::make_unique<HeadlessGraphics>();
        world = std::make_unique<QV::World>("CubeWorld", 8);
        car = std::make_unique<QV::Lump>("car");
        // The box spans y from 0 to 2, so its middle lies at y = 1 while the car's own origin is
        // at 0. The face test tells the two apart by that.
        QV::Model* body = qv_Model_CreateBox("body", qvBox{{-1, 0, -2}, {1, 2, 2}}, 0, nullptr);
        auto* part = new QV::Lump("part");
        part->SetObject(body);
        // The lump took its own reference in SetObject, so this gives back the one from creation
        // and leaves the lump as the holder.
        body->Release();
        car->AppendChild(part);
    }
    // Takes everything down in exactly the reverse of the constructor's order, after one last flip
    // of the job system.
    ~DynamicCubeMaps() override {
        qv_Jobs_FlipFrame(nullptr);
        car.reset();
        world.reset();
        graphics.reset();
        qv_GraphicSystem_SetRendererMaker(nullptr);
        qv_Jobs_Shutdown();
    }
    // Leaves the face phases, the near clip and the enabled value at their defaults. The face size
    // and far clip given here are what the face viewports report later.
    QV::DynamicCubeMapDesc Desc() const {
        QV::DynamicCubeMapDesc desc;
        desc.centreLump = car.get();
        desc.world = world.get();
        desc.faceSize = 16;
        desc.farClip = 100.0f;
        return desc;
    }
    QV::Renderer& TheRenderer() const { return *qv_GetRenderer(); }

    // The destructor resets these three by hand: left to the language they would go after its
    // body, when the job system is already shut down.
    std::unique_ptr<HeadlessGraphics> graphics;
    std::unique_ptr<QV::World> world;
    std::unique_ptr<QV::Lump> car;
};

// The expected masks follow one rule: the period is the largest phase plus one, and a face is
// rendered in the frames where frame modulo period equals its phase. With phases 0, 0, 0, 3, 3, 3
// the period is 4, so frame 0 renders the first three faces, frames 1 and 2 none, frame 3 the last
// three, and frame 4 starts over.
TEST_F(DynamicCubeMaps, TheScheduleRendersEachFaceOnItsPhaseAndQueuesTheMipTaskEveryFrame) {
    const struct {
        std::vector<std::int32_t> phases;
        std::int32_t period;
        // Bit i stands for face i, so 0x07 is faces 0 to 2, 0x38 is faces 3 to 5 and 0x3F is all
        // six.
        std::vector<std::uint32_t> faces;  // frames 0, 1, 2, ...
    } cases[] = {
        {{0, 1, 2, 3, 4, 5}, 6, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x01, 0x02}},
        {{0, 0, 0, 0, 0, 0}, 1, {0x3F, 0x3F, 0x3F}},
        {{0, 0, 0, 3, 3, 3}, 4, {0x07, 0x00, 0x00, 0x38, 0x07}},
    };
    for (const auto& c : cases) {
        QV::DynamicCubeMapDesc desc = Desc();
        // The copy has no bounds check, so each case must list exactly one phase per face.
        std::copy(c.phases.begin(), c.phases.end(), desc.facePhases);
        QV::DynamicCubeMap cube(desc);
        EXPECT_EQ(cube.GetPeriod(), c.period);
        for (std::size_t frame = 0; frame < c.faces.size(); ++frame) {
            cube.Update(TheRenderer());
            EXPECT_EQ(cube.GetLastRenderedFaces(), c.faces[frame]) << "frame " << frame;
            qv_Jobs_FlipFrame(nullptr);
        }
        // One task is counted per Update, also for frames that rendered no face: the third case
        // ends at 5 although two of its masks are 0.
        EXPECT_EQ(cube.GetQueuedMipTasks(), c.faces.size());
    }
}

TEST_F(DynamicCubeMaps, FacesTurnTheirCamerasAndCarryTheFaceValues) {
    QV::DynamicCubeMapDesc desc = Desc();
    desc.enabled = 1;
    // Lies below the smallest near distance a face viewport takes, so the check further down sees
    // it raised to 0.001.
    desc.nearClip = 0.0001f;
    QV::DynamicCubeMap cube(desc);
    // The rotation of each face's camera, in face order. The two faces of a pair turn about the
    // same axis and differ by 180 degrees, so they look in opposite directions.
    const struct {
        bool aboutX;
        float degrees;
    } turns[6] = {{false, 90}, {false, 270}, {true, 270}, {true, 90}, {false, 0}, {false, 180}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        qvM34 expected;
        if (turns[i].aboutX) qv_M34_SetRotateX(&expected, turns[i].degrees);
        else qv_M34_SetRotateY(&expected, turns[i].degrees);
        QV::Lump* lump = cube.GetFaceLump(i);
        ASSERT_NE(lump, nullptr);
        EXPECT_TRUE(lump->flags & QV::Lump::WORLD_ABSOLUTE);
        // Compares the three rotation rows only. Row 3 of the matrix is the position, which the
        // expected matrix says nothing about.
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(lump->localMatrix.m[r][k], expected.m[r][k], 1e-6f);
        const QV::DynamicCubeMapFaceValues& values = cube.GetFaceValues(i);
        // The value tells the faces apart: face 0 carries 200 and face 5 carries 205.
        EXPECT_EQ(values.value, 200 + i);
        EXPECT_EQ(values.mode, 1);
        EXPECT_EQ(values.flags, 0x4000Bu);
        EXPECT_EQ(values.enabled, 1);
        float nearZ = 0, farZ = 0;
        cube.GetFaceViewport(i)->GetNearFar(&nearZ, &farZ);
        EXPECT_FLOAT_EQ(nearZ, 0.001f);
        EXPECT_FLOAT_EQ(farZ, 100.0f);
        EXPECT_EQ(cube.GetFaceViewport(i)->GetWidth(), 16u);
    }
    // The centre comes from the bounds of the car's model, (0 + 2) / 2 = 1, and not from the
    // lump's origin.
    EXPECT_NEAR(cube.GetCentre().y, 1.0f, 0.01f);
    // The images, and the same size again changes nothing.
    qvImage* image = cube.GetCubeImage();
    ASSERT_NE(image, nullptr);
    ASSERT_NE(cube.GetFaceTarget(), nullptr);
    EXPECT_STREQ(image->name, "dynamic_cube_map");
    cube.SetFaceSize(16, true);
    EXPECT_EQ(cube.GetCubeImage(), image);
    // The renderer's entry must name the image the cube map holds now, or lit draws using this
    // index would reflect another one.
    EXPECT_EQ(TheRenderer().GetEnvironmentImage(cube.GetEnvironmentIndex()), image);
}

TEST_F(DynamicCubeMaps, ACubeMapMissingASettingIsInert) {
    // The unary plus turns each lambda into a plain function pointer. Without it every lambda has
    // a type of its own and the list's element type cannot be deduced.
    const auto missing = {+[](QV::DynamicCubeMapDesc& d) { d.world = nullptr; }, +[](QV::DynamicCubeMapDesc& d) { d.centreLump = nullptr; },
                          +[](QV::DynamicCubeMapDesc& d) { d.faceSize = 0; }, +[](QV::DynamicCubeMapDesc& d) { d.farClip = 0; }};
    for (auto spoil : missing) {
        QV::DynamicCubeMapDesc desc = Desc();
        // Spoils one setting of an otherwise complete description, which shows that each of the
        // four is enough by itself to make the cube map inert.
        spoil(desc);
        QV::DynamicCubeMap cube(desc);
        EXPECT_TRUE(cube.IsInert());
        EXPECT_EQ(cube.GetCubeImage(), nullptr);
        EXPECT_EQ(cube.GetFaceLump(0), nullptr);
        // Update may still be called on an inert cube map; it returns without queueing the mip
        // task.
        cube.Update(TheRenderer());
        EXPECT_EQ(cube.GetQueuedMipTasks(), 0u);
    }
}

TEST_F(DynamicCubeMaps, EnvironmentIndicesAreNeverSharedAndNeverTheSharedImage) {
    auto first = std::make_unique<QV::DynamicCubeMap>(Desc());
    auto second = std::make_unique<QV::DynamicCubeMap>(Desc());
    // The first free index is 1, not 0: a material whose environment override is 0 names no image
    // of its own.
    EXPECT_EQ(first->GetEnvironmentIndex(), 1u);
    EXPECT_EQ(second->GetEnvironmentIndex(), 3u) << "index 2 is every lump's shared environment image";
    first.reset();
    EXPECT_NE(TheRenderer().GetEnvironmentImage(3), TheRenderer().GetEnvironmentImage(1)) << "the first's entry went";
    auto third = std::make_unique<QV::DynamicCubeMap>(Desc());
    // The lowest free index is handed out again, here the one the first cube map gave back, rather
    // than 4.
    EXPECT_EQ(third->GetEnvironmentIndex(), 1u);
    EXPECT_EQ(TheRenderer().GetEnvironmentImage(3), second->GetCubeImage()) << "the live one keeps its image";
}

TEST_F(DynamicCubeMaps, TheObjectsHierarchyIsExcludedUntilTheLumpChanges) {
    QV::DynamicCubeMap cube(Desc());
    QV::Lump* part = car->GetChild(0);
    // Nothing named the car as excluded: the centre lump is the excluded one until SetExcludedLump
    // says otherwise, and its children get the bit with it.
    EXPECT_EQ(car->captureExclusion & QV::kQvCubeMapExclusionBit, QV::kQvCubeMapExclusionBit);
    EXPECT_EQ(part->captureExclusion & QV::kQvCubeMapExclusionBit, QV::kQvCubeMapExclusionBit);
    QV::Lump other("other");
    cube.SetExcludedLump(&other);
    // Compares the whole mask with 0, so the change of lump must take the bit from the child as
    // well as from the car.
    EXPECT_EQ(car->captureExclusion, 0u);
    EXPECT_EQ(part->captureExclusion, 0u);
    EXPECT_EQ(other.captureExclusion, QV::kQvCubeMapExclusionBit);
    // The other lump was declared after the cube map and is destroyed before it, so it is let go
    // here while it still exists.
    cube.SetExcludedLump(nullptr);
    EXPECT_EQ(other.captureExclusion, 0u);
}

TEST_F(DynamicCubeMaps, TheFaceCallbackCopiesTheTargetIntoItsFace) {
    QV::DynamicCubeMap cube(Desc());
    QV::Graphics::CommandProcessor processor(graphics->Context());
    QV::RenderContext context;
    context.SetCommandProcessor(&processor);
    // Logging starts after the cube map is made, so the count below holds just what the callback
    // records.
    graphics->Context()->SetCommandLogging(true);
    EXPECT_TRUE(QV::UpdateFaceCallback(cube.GetCubeImage(), cube.GetFaceTarget(), 3, TheRenderer(), context));
    int copies = 0;
    // A reverse search limited to position 0 matches only at the start of a line, so the call's
    // name elsewhere in a line does not count.
    for (const std::string& line : graphics->Context()->GetCommandLog())
        if (line.rfind("CopySubresourceRegion", 0) == 0) ++copies;
    EXPECT_EQ(copies, 1);
    graphics->Context()->SetCommandLogging(false);
}

}  // namespace qv_dynamic_cube_map_test
