// The renderer's light-probe buffers and environment images: one buffer per world with probes (108 bytes a
// record, scaled), merged rebuild requests, the default buffer for worlds without one, the light-list
// clamp, and the environment list's growth and trimming.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GpuBuffer.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qv_renderer_light_probes_test {

using qv_image_test::HeadlessGraphics;

class LightProbes : public ::testing::Test {
protected:
    LightProbes() : processor(graphics.Context()) {
        renderer->SetCommandProcessor(&processor);
        renderer->InitDeviceResources();
        renderer->BeginFrame();
    }
    ~LightProbes() override {
        renderer.reset();
        for (QV::World* world : worlds) delete world;
    }
    QV::World* AddWorld(int probes) {
        worlds.push_back(new QV::World("probes", 4));
        QV::World* world = worlds.back();
        for (int i = 0; i < probes; ++i) {
            QV::LightProbeRecord record;
            for (int c = 0; c < 9; ++c)
                for (int k = 0; k < 3; ++k) record.coefficients[c][k] = static_cast<float>(100 * i + 3 * c + k);
            world->AddLightProbe(record);
        }
        renderer->AddWorld(world);
        return world;
    }
    static std::vector<float> Floats(const QV::Graphics::GpuBuffer* buffer) {
        const std::vector<std::uint8_t>& bytes = buffer->GetBuffer()->GetBytes();
        std::vector<float> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }

    HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor;
    std::unique_ptr<QV::Renderer> renderer = std::make_unique<QV::Renderer>();
    std::vector<QV::World*> worlds;
};

// A world's probes become 108 bytes a record of scaled Float3 values at the frame start after a request;
// two requests run one rebuild, and a world without probes keeps the default buffer (one zero record).
TEST_F(LightProbes, RebuildsMakeOneScaledBufferPerWorldWithProbes) {
    QV::World* lit = AddWorld(2);
    QV::World* dark = AddWorld(0);
    QV::Graphics::GpuBuffer* fallback = renderer->GetDefaultLightProbeBuffer();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(Floats(fallback), std::vector<float>(27, 0.0f));
    EXPECT_EQ(renderer->GetLightProbeBuffer(lit), fallback) << "nothing built before the rebuild";

    renderer->SetLightProbeScale(2.0f);
    renderer->RequestLightBufferRebuild();
    renderer->RequestLightBufferRebuild();
    EXPECT_EQ(renderer->GetLightProbeBufferCount(), 0u) << "the rebuild waits for the frame start";
    renderer->BeginFrame();
    EXPECT_EQ(renderer->GetLightProbeBufferCount(), 1u);
    QV::Graphics::GpuBuffer* built = renderer->GetLightProbeBuffer(lit);
    ASSERT_NE(built, fallback);
    const std::vector<float> values = Floats(built);
    ASSERT_EQ(values.size() * 4, 108u * 2);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[5], 10.0f) << "coefficient 1, blue, times 2";
    EXPECT_EQ(values[27], 200.0f) << "the second record starts at byte 108";
    EXPECT_EQ(renderer->GetLightProbeBuffer(dark), fallback);

    // The merged request is done: a new one rebuilds again, from the world's probes as they are now.
    lit->ClearLightProbes();
    renderer->RequestLightBufferRebuild();
    renderer->BeginFrame();
    EXPECT_EQ(renderer->GetLightProbeBufferCount(), 0u);
    EXPECT_EQ(renderer->GetLightProbeBuffer(lit), fallback);
}

// The frame start runs the tasks queued before it, in order, under the graphics lock; one queued by a
// thread that holds that lock (as a rebuild request from a loading thread is) or by a running task waits
// for its frame start, without a deadlock between the task list's lock and the graphics lock.
TEST_F(LightProbes, QueuedTasksRunAtTheNextFrameStartWhateverQueuedThem) {
    std::string ran;
    {
        qvGraphicsLockScope held;
        renderer->QueueTask([&] { ran += 'a'; });
    }
    renderer->QueueTask([&] {
        ran += 'b';
        renderer->QueueTask([&] { ran += 'c'; });
    });
    EXPECT_EQ(ran, "") << "nothing runs before the frame start";
    renderer->BeginFrame();
    EXPECT_EQ(ran, "ab") << "the task queued by a task waits for the next frame";
    renderer->BeginFrame();
    EXPECT_EQ(ran, "abc");
    renderer->BeginFrame();
    EXPECT_EQ(ran, "abc") << "each task runs once";
}

// A world that goes takes its buffer; lookups of it fall back to the default. The light-list index is
// clamped to the number of buffers, and a lump without a slot reads 0.
TEST_F(LightProbes, RemovedWorldsAndTheLightListClamp) {
    QV::World* first = AddWorld(1);
    QV::World* second = AddWorld(1);
    QV::World* third = AddWorld(1);
    renderer->RequestLightBufferRebuild();
    QV::Lump lump("lit");
    renderer->AssignSlot(&lump);
    renderer->BeginFrame();
    ASSERT_EQ(renderer->GetLightProbeBufferCount(), 3u);
    ASSERT_TRUE(renderer->SetLumpLightList(&lump, 7));
    EXPECT_EQ(renderer->GetLumpLightList(&lump), 3u);
    QV::Lump slotless("none");
    EXPECT_EQ(renderer->GetLumpLightList(&slotless), 0u);
    EXPECT_FALSE(renderer->SetLumpLightList(&slotless, 2));

    renderer->RemoveWorld(second);
    EXPECT_EQ(renderer->GetLightProbeBuffer(second), renderer->GetDefaultLightProbeBuffer());
    EXPECT_NE(renderer->GetLightProbeBuffer(third), renderer->GetDefaultLightProbeBuffer()) << "the others keep theirs";
    EXPECT_NE(renderer->GetLightProbeBuffer(first), renderer->GetDefaultLightProbeBuffer());
    renderer->ReleaseSlot(&lump);
}

// Environment images: setting past the end grows the list with empty entries, an empty last entry is
// trimmed, and empty or outside entries read as the black dummy. Entries hold their own reference.
TEST_F(LightProbes, EnvironmentImagesGrowTrimAndFallBackToBlack) {
    renderer->SetEnvironmentImage(4, nullptr);
    EXPECT_EQ(renderer->GetEnvironmentImageCount(), 4u) << "four empty entries";
    EXPECT_EQ(renderer->GetEnvironmentImage(2), renderer->GetBlackImage());
    EXPECT_EQ(renderer->GetEnvironmentImage(9), renderer->GetBlackImage());

    qvImage* image = qv_Image_Create(4, 4, QV_IMAGE_8888, 0, "environment", nullptr);
    ASSERT_NE(image, nullptr);
    renderer->SetEnvironmentImage(1, image);
    qv_Image_Release(image);  // the list's reference keeps it
    EXPECT_EQ(renderer->GetEnvironmentImage(1), image);
    renderer->SetEnvironmentImage(3, nullptr);
    EXPECT_EQ(renderer->GetEnvironmentImageCount(), 3u) << "the empty last entry is dropped";
    renderer->SetEnvironmentImage(1, nullptr);
    EXPECT_EQ(renderer->GetEnvironmentImage(1), renderer->GetBlackImage());
}

}  // namespace qv_renderer_light_probes_test
