// Forward-lit objects' shadow-matrix blocks: per light its shadow matrices (flag 0x1 with a shadow
// renderer) and its own view-projection (flag 0x4), transposed, at most 16; no light that carries one
// leaves the block unmapped; an object prepared twice in a frame is written once.
#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/render/qv_ForwardLighting.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace qv_forward_shadow_matrices_test {

class ShadowMatrices : public ::testing::Test {
protected:
    ShadowMatrices() : processor(graphics.Context()) {
        renderer->SetCommandProcessor(&processor);
        renderer->InitDeviceResources();
        renderer->AssignSlot(&object);
        renderer->BeginFrame();
        for (int i = 0; i < 5; ++i)
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) cascades[i].m[r][c] = static_cast<float>(100 * i + 10 * r + c);
    }
    ~ShadowMatrices() override {
        for (auto& lump : lights) {
            renderer->ReleaseSlot(lump.get());
            lump->SetObject(nullptr);
        }
        renderer->ReleaseSlot(&object);
        renderer.reset();
    }
    // A spot light (kind 2) with the flags, and, when it casts shadows, a shadow renderer of `views` matrices.
    void AddLight(std::uint32_t flags, std::uint32_t views) {
        const float colour[4] = {1, 1, 1, 1};
        QV::Light* light = QV::qv_Light_Create(2, colour, 10.0f, 20.0f, 40.0f, 0.1f, 0, nullptr, 128, 128, 0.0f, 1.0f, 1.0f);
        light->SetFlags(flags);
        lights.push_back(std::make_unique<QV::Lump>("spot"));
        QV::Lump* lump = lights.back().get();
        lump->SetObject(light);
        light->Release();
        renderer->AssignSlot(lump);
        renderer->BeginFrame();
        const std::size_t index = set.count;
        ASSERT_TRUE(qv_LightSet_AddLight(&set, lump));
        shadows[index].matrices = cascades;
        shadows[index].matrixCount = views;
        set.shadows[index] = &shadows[index];
    }
    float At(std::uint32_t matrix, int row, int column) const {
        const QV::Graphics::ConstantBuffer& block = renderer->FindObjectShadowConstants(set, &object);
        float value = 0;
        std::memcpy(&value, block.buffer->GetBytes().data() + 64 * matrix + 16 * row + 4 * column, 4);
        return value;
    }
    std::uint32_t Fill() {
        qvGraphicsLockScope lock;
        return qv_ForwardLighting_FillShadowMatrices(*renderer, set, &object);
    }

    qv_image_test::HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor;
    std::unique_ptr<QV::Renderer> renderer = std::make_unique<QV::Renderer>();
    QV::Lump object{"lit"};
    std::vector<std::unique_ptr<QV::Lump>> lights;
    qvForwardLightSet set;
    qvForwardShadowRenderer shadows[4];
    qvM44 cascades[5];
};

// Two shadow-casting spot lights with one view each: shadow, projection, shadow, projection, each
// transposed.
TEST_F(ShadowMatrices, EachLightGivesItsShadowsThenItsProjection) {
    AddLight(QV::F_LIGHT_CASTS_SHADOWS | 0x4, 1);
    AddLight(QV::F_LIGHT_CASTS_SHADOWS | 0x4, 1);
    EXPECT_EQ(Fill(), 4u);
    EXPECT_EQ(At(0, 0, 1), 10.0f) << "transposed: row 0 holds column 0";
    EXPECT_EQ(At(0, 1, 0), 1.0f);
    qvM44 own;
    QV::Graphics::qv_Graphics_ViewProjection(lights[0]->worldMatrix, lights[0]->GetObject()->AsLight()->GetShadowProjection(), &own);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(At(1, r, c), own.m[r][c]) << r << c;
    EXPECT_EQ(At(2, 0, 1), 10.0f) << "the second light's shadow";
}

// Lights with neither flag leave the block unmapped; fifteen cascades and three projections write 16.
TEST_F(ShadowMatrices, NoFlagsMapNothingAndSixteenIsTheMost) {
    AddLight(0, 5);
    const QV::Graphics::ConstantBuffer& block = renderer->GetObjectShadowConstants(set, &object);
    ASSERT_TRUE(block.IsValid());
    const std::uint32_t maps = block.buffer->GetDiscardMapCount();
    EXPECT_EQ(Fill(), 0u);
    EXPECT_EQ(block.buffer->GetDiscardMapCount(), maps) << "nothing to write: the block is not mapped";

    set = qvForwardLightSet{};
    lights.front()->GetObject()->AsLight()->SetFlags(0);
    for (int i = 0; i < 3; ++i) AddLight(QV::F_LIGHT_CASTS_SHADOWS | 0x4, 5);
    EXPECT_EQ(Fill(), 16u);
    EXPECT_EQ(At(15, 0, 0), cascades[3].m[0][0]) << "light 3's fourth cascade is the 16th";
}

// Preparing an object twice in a frame writes its blocks once; the next frame writes them again.
TEST_F(ShadowMatrices, AnObjectIsPreparedOncePerFrame) {
    AddLight(QV::F_LIGHT_CASTS_SHADOWS, 1);
    const QV::Graphics::ConstantBuffer* lightsBlock = nullptr;
    {
        qvGraphicsLockScope lock;
        lightsBlock = &qv_ForwardLighting_PrepareObject(*renderer, set, &object);
    }
    ASSERT_TRUE(lightsBlock->IsValid());
    const std::uint32_t maps = lightsBlock->buffer->GetDiscardMapCount();
    {
        qvGraphicsLockScope lock;
        qv_ForwardLighting_PrepareObject(*renderer, set, &object);
    }
    EXPECT_EQ(lightsBlock->buffer->GetDiscardMapCount(), maps) << "current this frame";
    renderer->BeginFrame();
    {
        qvGraphicsLockScope lock;
        qv_ForwardLighting_PrepareObject(*renderer, set, &object);
    }
    EXPECT_EQ(renderer->FindObjectLightConstants(set, &object).buffer->GetDiscardMapCount(), maps + 1);
}

}  // namespace qv_forward_shadow_matrices_test
