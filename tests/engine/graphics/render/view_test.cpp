// Views on the headless device: sizes from targets, camera maths, the constant block read back from the
// buffer's storage, moves, binds and clears, and the bounded wait for a target that never gets a size.
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/time/qv_Timer.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

using QV::Graphics::View;
using qv_image_test::HeadlessGraphics;

namespace {

float FloatAt(const View& view, std::uint32_t offset) {
    float value = 0.0f;
    std::memcpy(&value, view.GetConstantBuffer().buffer->GetBytes().data() + offset, 4);
    return value;
}

qvM44 M44At(const View& view, std::uint32_t offset) {
    qvM44 m{};
    std::memcpy(m.m, view.GetConstantBuffer().buffer->GetBytes().data() + offset, 64);
    return m;
}

// A perspective-like projection with depth 0..w (row-vector convention).
qvM44 Projection() {
    qvM44 p{};
    p.m[0][0] = 1.5f;
    p.m[1][1] = 2.0f;
    p.m[2][2] = 1.1f;
    p.m[2][3] = 1.0f;
    p.m[3][2] = -0.11f;
    return p;
}

qvImage* RenderTarget(int width, int height, const char* name) {
    return qv_Image_Create(width, height, QV_IMAGE_8888, kQvImageCreate_RenderTarget | kQvImageCreate_NoMips, name,
                           nullptr);
}

// An engine clock whose sleeps move it on, so a bounded wait ends without waiting.
struct SteppingClock {
    static inline std::atomic<std::uint32_t> ms{0};
    static std::uint32_t Milliseconds() { return ms.load(); }
    static bool NoCounter(std::int64_t*) { return false; }
    static void Sleep(std::uint32_t n) { ms.fetch_add(n ? n : 1); }
    static const qvClockSource& Source() {
        static const qvClockSource source = {Milliseconds, NoCounter, NoCounter, Sleep};
        return source;
    }
};

}  // namespace

class ViewTest : public ::testing::Test {
protected:
    ViewTest() : processor(graphics.Context()) {}
    ~ViewTest() override { graphics.Context()->ClearState(); }
    QV::Graphics::RenderDevice* Device() const { return QV::GraphicSystem::Instance()->GetRenderDevice(); }

    HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor;
};

// The block read back after the plain update and after a viewport update: distances, reciprocals, the
// camera position, the ambient and fog rows, and the inverse projection.
TEST_F(ViewTest, TheConstantBlockFollowsItsOffsetTable) {
    qvImage* target = RenderTarget(64, 32, "view_target");
    ASSERT_NE(target, nullptr);
    View view(Device(), target, nullptr);
    ASSERT_TRUE(view.GetConstantBuffer().IsValid());
    qvM34 camera{};
    qv_M34_SetIdentity(&camera);
    camera.m[3][0] = 1.0f;
    camera.m[3][1] = 2.0f;
    camera.m[3][2] = 3.0f;
    view.SetCamera(Projection(), camera);
    view.UpdateConstantsIfDirty(processor);
    EXPECT_FALSE(view.IsDirty());

    struct Row {
        std::uint32_t offset;
        float value;
        const char* what;
    } plain[] = {
        {520, -9.0f, "1 / far - 1 / near"},  {504, 10.0f, "1 / near"},     {508, 1.0f, "1 / far"},
        {384, 1.0f, "camera x"},             {388, 2.0f, "camera y"},      {392, 3.0f, "camera z"},
        {396, 1.0f, "after the position"},   {0, 0.0f, "ambient red"},     {12, 1.0f, "ambient alpha"},
        {432, 0.0f, "fog red"},              {444, 1.0f, "plain fog word"}, {408, 64.0f, "viewport width"},
        {416, 64.0f, "view width"},          {420, 32.0f, "view height"},  {536, -0.5f, "constant"},
    };
    for (const Row& row : plain) EXPECT_FLOAT_EQ(FloatAt(view, row.offset), row.value) << row.what;

    // The inverse projection, transposed back, times the projection is the identity.
    qvM44 inverse = M44At(view, 80);
    qv_M44_Transpose(&inverse);
    qvM44 product{};
    qv_M44_Mul(&product, inverse, M44At(view, 16));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;

    // A viewport of width 0, without fog: the widths count as 1, the fog never begins.
    view.SetViewport(0, 0, 0, 32);
    QV::Graphics::ViewportLighting lighting;
    lighting.ambient = 0xFF336699u;
    view.UpdateConstantsForViewport(processor, lighting);
    Row viewport[] = {
        {408, 1.0f, "viewport width"},     {480, 1.0f, "viewport width again"}, {496, 1.0f, "1 / width"},
        {448, 1.0f, "1 / fog range"},      {452, 1000001.0f, "fog end"},        {444, 0.0f, "fog word"},
        {0, 0x33 / 255.0f, "ambient red"}, {12, 1.0f, "ambient alpha"},
    };
    for (const Row& row : viewport) EXPECT_FLOAT_EQ(FloatAt(view, row.offset), row.value) << row.what;
    qv_Image_Release(target);
}

// Sizes, dirtiness, moves and self-assignment; the free view-projection matches a view's.
TEST_F(ViewTest, SizesMovesAndTheFreeViewProjection) {
    QV::Graphics::DepthStencil* depth = Device()->CreateDepthStencil({1024, 512});
    ASSERT_NE(depth, nullptr);
    View depthOnly(Device(), nullptr, depth);
    EXPECT_EQ(depthOnly.GetWidth(), 1024u);
    EXPECT_EQ(depthOnly.GetHeight(), 512u);
    std::int32_t rect[4];
    depthOnly.GetViewport(rect);
    EXPECT_EQ(rect[2], 1024);
    EXPECT_EQ(rect[3], 512);
    depthOnly.UpdateConstantsIfDirty(processor);
    depthOnly.SetNearFar(0.1f, 1.0f);
    EXPECT_FALSE(depthOnly.IsDirty()) << "the same distances";
    depthOnly.SetNearFar(0.5f, 100.0f);
    EXPECT_TRUE(depthOnly.IsDirty());

    qvImage* first = RenderTarget(16, 16, "first");
    qvImage* second = RenderTarget(32, 32, "second");
    auto a = std::make_unique<View>(Device(), first, nullptr);
    auto b = std::make_unique<View>(Device(), second, depth);
    const std::int32_t firstRefs = first->GetRefCount();
    *a = std::move(*a);
    EXPECT_EQ(first->GetRefCount(), firstRefs) << "self-assignment changes nothing";
    EXPECT_EQ(a->GetTarget(0), first);
    *a = std::move(*b);
    EXPECT_EQ(first->GetRefCount(), firstRefs - 1) << "A's target released once";
    EXPECT_EQ(a->GetTarget(0), second);
    EXPECT_EQ(a->GetWidth(), 32u);
    EXPECT_TRUE(a->IsDirty());
    EXPECT_EQ(b->GetTargetCount(), 0u);
    EXPECT_EQ(b->GetTarget(0), nullptr);
    EXPECT_EQ(b->GetDepthStencil(), nullptr);
    EXPECT_FALSE(b->GetConstantBuffer().IsValid());

    qvM34 camera{};
    qv_M34_SetIdentity(&camera);
    camera.m[3][2] = -5.0f;
    a->SetCamera(Projection(), camera);
    qvM44 free{};
    QV::Graphics::qv_Graphics_ViewProjection(camera, Projection(), &free);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(free.m[c][r], a->GetViewProjection().m[r][c]);
    a.reset();
    b.reset();
    qv_Image_Release(first);
    qv_Image_Release(second);
    depth->Release();
}

// Clear binds the targets and viewport, fills the colour and the depth; a target that never gets a size
// is waited for no longer than the bound, logged, and bound as nothing.
TEST_F(ViewTest, ClearsAndTheBoundedWaitForATargetSize) {
    qvImage* target = RenderTarget(8, 8, "cleared");
    QV::Graphics::DepthStencil* depth = Device()->CreateDepthStencil({8, 8});
    View view(Device(), target, depth);
    view.Clear(processor, 0xFF00FF00u);
    EXPECT_EQ(graphics.Context()->GetBoundRenderTarget(0), target->renderTargetViews[0]);
    EXPECT_FLOAT_EQ(graphics.Context()->GetBoundViewport().Width, 8.0f);
    const std::vector<std::uint8_t> texels = qv_image_test::ReadBack(target->texture, 0);
    ASSERT_GE(texels.size(), 4u);
    EXPECT_EQ(texels[0], 0x00);
    EXPECT_EQ(texels[1], 0xFF);
    EXPECT_EQ(texels[3], 0xFF);
    EXPECT_EQ(graphics.Context()->GetCallCount("ClearDepthStencilView"), 1u);

    qvImage* loading = qv_Image_CreateEmpty(0, 0, QV_IMAGE_8888, "never_sized");
    ASSERT_NE(loading, nullptr);
    qv_Timer_SetClockSource(&SteppingClock::Source());
    {
        qv_test::LogCapture log;
        View waiting(Device(), loading, nullptr);
        EXPECT_EQ(log.Count("view target 'never_sized' never got a size"), 1);
        EXPECT_EQ(waiting.GetWidth(), 0u);
        EXPECT_GE(SteppingClock::ms.load(), QV::Graphics::kQvViewTargetWaitMs);
        waiting.Bind(processor);
        EXPECT_EQ(graphics.Context()->GetBoundRenderTarget(0), nullptr);
    }
    qv_Timer_SetClockSource(nullptr);
    qv_Image_Release(loading);
    qv_Image_Release(target);
    depth->Release();
}
