// The renderer's per-frame passes on the headless device: the scene targets (G-buffer or HDR target)
// bound and cleared, the opaque pass sequence with its linear-depth rule and its depth-biased unsorted
// alpha, poly-lines, the bucket visitors and their translucent splits, the G-buffer's formats, and the
// frame-ring pools.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RasterizerSet.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/graphics/render/qv_FrameRingPool.h"
#include "engine/graphics/render/qv_InstanceDataWriter.h"
#include "engine/graphics/render/qv_GBuffer.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_ForwardLighting.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/data/light/qv_LightFile.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qv_renderer_passes_test {

using qv_image_test::HeadlessGraphics;
using qv_image_test::ReadBack;

// A lump object that records, per draw, which lump it drew and the rasterizer set of the context the
// test watches at that moment.
class WatchingObject : public QV::LumpObject {
public:
    WatchingObject(std::vector<std::string>* log, QV::RenderContext* watched) : QV::LumpObject(2), m_log(log), m_watched(watched) {}
    void Serialise(QV::Lump*, QV::LumpWriter&) override {}
    void Draw(QV::Graphics::RenderContext*, QV::Graphics::DrawItem* item, QV::Graphics::RenderParameters*) override {
        m_log->push_back(item->lump->GetName());
        sets.push_back(m_watched ? m_watched->GetRasterizerSet() : nullptr);
    }
    void DrawDepth(QV::Graphics::RenderContext*, QV::Graphics::DrawItem*, QV::Graphics::RenderParameters*) override {
        m_log->push_back("depth");
    }
    std::vector<QV::Graphics::RasterizerSet*> sets;

private:
    std::vector<std::string>* m_log;
    QV::RenderContext* m_watched;
};

class RendererPasses : public ::testing::Test {
protected:
    RendererPasses() : processor(graphics.Context()) {
        baseline = Live();
        material = new QV::Material("passes");
    }
    ~RendererPasses() override {
        for (auto& lump : lumps) lump->SetObject(nullptr);
        qv_Material_Release(material);
        view.reset();
        if (depth) depth->Release();
        graphics.Context()->ClearState();
        renderer.reset();
        EXPECT_EQ(Live(), baseline) << "device objects outlived the renderer";
    }
    std::size_t Live() const {
        const std::vector<std::string> live = graphics.Device()->DescribeLiveObjects();
        // The render device's own sampler table keeps its states until the device goes.
        return static_cast<std::size_t>(std::count_if(live.begin(), live.end(), [](const std::string& line) {
            return line.find("SamplerState") == std::string::npos;
        }));
    }
    // A renderer with its screen targets, and a task context with a 64 x 32 view.
    void Start(bool deviceResources) {
        renderer->SetCommandProcessor(&processor);
        if (deviceResources) renderer->InitDeviceResources();
        renderer->SetScreenSize(64, 32);
        depth = QV::GraphicSystem::Instance()->GetRenderDevice()->CreateDepthStencil({64, 32});
        view = std::make_unique<QV::Graphics::View>(QV::GraphicSystem::Instance()->GetRenderDevice(), nullptr, depth);
        view->SetViewport(0, 0, 64, 32);
        context.SetCommandProcessor(&processor);
        context.SetView(view.get());
        context.SetViewRecord(&record);
    }
    // An item drawn by a lump object that logs the lump's name.
    WatchingObject* AddLumpItem(int bucket, const char* name) {
        lumps.push_back(std::make_unique<QV::Lump>(name));
        auto* object = new WatchingObject(&log, &context);
        lumps.back()->SetObject(object);
        object->Release();
        QV::Graphics::BucketItem item;
        item.material = material;
        item.part = &part;
        item.lump = lumps.back().get();
        context.Add(bucket, item);
        return object;
    }
    static std::vector<std::uint8_t> Texel(qvD3D11Texture2D* texture, std::size_t bytes) {
        std::vector<std::uint8_t> all = ReadBack(texture, 0);
        all.resize(std::min(all.size(), bytes));
        return all;
    }

    HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor;
    std::unique_ptr<QV::Renderer> renderer = std::make_unique<QV::Renderer>();
    std::size_t baseline = 0;
    QV::Graphics::DepthStencil* depth = nullptr;
    std::unique_ptr<QV::Graphics::View> view;
    QV::RenderContext context;
    QV::Graphics::ViewRecord record;
    QV::Material* material = nullptr;
    QV::ModelPart part;
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    std::vector<std::string> log;
};

// Deferred shading (on with the device resources): the view's clear clears G-buffer images 3 and 4 to
// their fixed values (never the view's colour), not 0 to 2, and binds all five with the depth buffer.
TEST_F(RendererPasses, DeferredViewsClearAndBindTheGBuffer) {
    Start(true);
    ASSERT_TRUE(renderer->IsDeferredShading());
    const QV::Graphics::GBuffer& gbuffer = renderer->GetGBuffer();
    for (int i = 0; i < QV::Graphics::GBuffer::kTargetCount; ++i) {
        ASSERT_NE(gbuffer.GetTarget(i), nullptr) << i;
        ASSERT_NE(gbuffer.GetTarget(i)->GetRenderTargetView(0), nullptr) << i;
    }
    ASSERT_NE(gbuffer.GetDepthStencil(), nullptr);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    for (int i = 0; i < 3; ++i) processor.ClearRenderTargets(gbuffer.GetTarget(i), grey, -1);
    record.clearColour = 0xFF00FF00;
    renderer->ClearViewTargets(record, processor);
    EXPECT_EQ(Texel(gbuffer.GetTarget(3)->texture, 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(Texel(gbuffer.GetTarget(4)->texture, 4), (std::vector<std::uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(Texel(gbuffer.GetTarget(0)->texture, 1), (std::vector<std::uint8_t>{128})) << "image 0 keeps its content";
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(graphics.Context()->GetBoundRenderTarget(i), gbuffer.GetTarget(static_cast<int>(i))->GetRenderTargetView(0)) << i;
    EXPECT_EQ(graphics.Context()->GetBoundDepthStencil(), gbuffer.GetDepthStencil()->GetDepthView());
    EXPECT_TRUE(renderer->IsGBufferBound());
}

// Forward shading (no device resources, so deferred shading never came on): the HDR target is cleared to
// the view's colour, the G-buffer's depth to 1, and both are bound; the G-buffer counts as unbound.
TEST_F(RendererPasses, ForwardViewsClearTheHdrTargetToTheViewColour) {
    Start(false);
    ASSERT_FALSE(renderer->IsDeferredShading());
    record.clearColour = 0xFF0000FF;  // opaque blue
    renderer->ClearViewTargets(record, processor);
    // Half floats R, G, B, A: 0, 0, 1, 1.
    EXPECT_EQ(Texel(renderer->GetHdrTarget()->texture, 8), (std::vector<std::uint8_t>{0, 0, 0, 0, 0x00, 0x3C, 0x00, 0x3C}));
    ASSERT_NE(renderer->GetHdrTarget()->GetRenderTargetView(0), nullptr);
    EXPECT_EQ(graphics.Context()->GetBoundRenderTarget(0), renderer->GetHdrTarget()->GetRenderTargetView(0));
    EXPECT_EQ(graphics.Context()->GetBoundRenderTarget(1), nullptr);
    EXPECT_EQ(graphics.Context()->GetBoundDepthStencil(), renderer->GetGBuffer().GetDepthStencil()->GetDepthView());
    EXPECT_FALSE(renderer->IsGBufferBound());

    // Poly-lines: the HDR target alone, without depth; bucket 8 drawn.
    AddLumpItem(QV::Graphics::kBucketPolyLines, "line");
    renderer->DrawPolyLines(context);
    EXPECT_EQ(graphics.Context()->GetBoundDepthStencil(), nullptr);
    EXPECT_EQ(graphics.Context()->GetBoundRenderTarget(0), renderer->GetHdrTarget()->GetRenderTargetView(0));
    EXPECT_EQ(log, (std::vector<std::string>{"line"}));
}

// The rendering mode switched off draws the next view forward into the HDR target, and on again into the
// G-buffer through the lighting resolve's renderer made the first time (switching is free after that).
TEST_F(RendererPasses, TheRenderingModeSwitchesBetweenDeferredAndForwardViews) {
    Start(true);
    const QV::Graphics::DeferredRenderer* resolve = renderer->GetDeferredRenderer();
    ASSERT_NE(resolve, nullptr);
    renderer->SetRenderingMode(false);
    EXPECT_FALSE(renderer->IsDeferredShading());
    renderer->ClearViewTargets(record, processor);
    EXPECT_FALSE(renderer->IsGBufferBound());
    EXPECT_EQ(graphics.Context()->GetBoundRenderTarget(0), renderer->GetHdrTarget()->GetRenderTargetView(0));
    EXPECT_EQ(graphics.Context()->GetBoundRenderTarget(1), nullptr);
    renderer->SetRenderingMode(true);
    EXPECT_TRUE(renderer->IsDeferredShading());
    EXPECT_EQ(renderer->GetDeferredRenderer(), resolve);
    renderer->ClearViewTargets(record, processor);
    EXPECT_TRUE(renderer->IsGBufferBound());
    EXPECT_EQ(graphics.Context()->GetBoundRenderTarget(0), renderer->GetGBuffer().GetTarget(0)->GetRenderTargetView(0));
}

// DrawOpaques: buckets 0, 1 and 3 in that order (2 is not its own), linear depth only for classifications
// strictly between 199 and 400, unsorted alpha drawn with the depth-biased set and the context's set
// restored, and the scene targets bound again after the opaques.
TEST_F(RendererPasses, OpaquesDrawTheirBucketsAndLinearDepthForTheMiddleClassifications) {
    Start(true);
    AddLumpItem(QV::Graphics::kBucketOpaques, "opaque");
    AddLumpItem(QV::Graphics::kBucketProjectedDecal, "decal");
    AddLumpItem(QV::Graphics::kBucketOpaquesUnlit, "unlit");
    WatchingObject* alpha = AddLumpItem(QV::Graphics::kBucketNoSortAlpha, "alpha");
    QV::Graphics::RasterizerSet* own = renderer->GetRasterizerSet(1);
    context.SetRasterizerSet(own);

    struct Case {
        std::int32_t classification;
        std::uint32_t linearDepthPasses;
    } cases[] = {{199, 0}, {200, 1}, {399, 1}, {400, 0}, {0, 0}};
    for (const Case& c : cases) {
        record.classification = c.classification;
        log.clear();
        alpha->sets.clear();
        const std::uint32_t before = renderer->GetLinearDepthPassCount();
        renderer->DrawOpaques(context);
        EXPECT_EQ(renderer->GetLinearDepthPassCount() - before, c.linearDepthPasses) << c.classification;
        EXPECT_EQ(log, (std::vector<std::string>{"opaque", "decal", "alpha"})) << c.classification;
        ASSERT_EQ(alpha->sets.size(), 1u);
        EXPECT_EQ(alpha->sets[0], renderer->GetRasterizerSet(2)) << "unsorted alpha with the -500 set";
        EXPECT_EQ(context.GetRasterizerSet(), own) << "the context's set is restored";
    }
    EXPECT_TRUE(renderer->IsGBufferBound());
    EXPECT_EQ(graphics.Context()->GetBoundRenderTarget(0), renderer->GetGBuffer().GetTarget(0)->GetRenderTargetView(0));
}

// Visitors: Draw draws, Shadow draws shadow casters (nothing without a "shadows" effect), RangeOnly only
// returns the range. The translucent halves split buckets 4, 6 and 7 at their split counts (a count past
// the end draws the whole bucket before and nothing after).
TEST_F(RendererPasses, VisitorsDrawOrReturnTheirRangesAndTranslucentListsSplit) {
    Start(true);
    AddLumpItem(QV::Graphics::kBucketOpaquesUnlit, "unlit");
    struct Case {
        QV::Graphics::VisitMode mode;
        std::size_t draws;
    } cases[] = {{QV::Graphics::VisitMode::Draw, 1}, {QV::Graphics::VisitMode::Shadow, 0}, {QV::Graphics::VisitMode::RangeOnly, 0}};
    for (const Case& c : cases) {
        log.clear();
        const QV::Graphics::BucketRange range = renderer->VisitOpaquesUnlit(context, c.mode);
        EXPECT_EQ(range.end - range.first, 1) << static_cast<int>(c.mode);
        EXPECT_EQ(log.size(), c.draws) << static_cast<int>(c.mode);
    }

    for (const char* name : {"t4a", "t4b", "t4c"}) AddLumpItem(QV::Graphics::kBucketTranslucentFirst, name);
    AddLumpItem(QV::Graphics::kBucketTranslucentSecond, "t6");
    AddLumpItem(QV::Graphics::kBucketTranslucentThird, "t7");
    AddLumpItem(QV::Graphics::kBucketTranslucentHalf, "half");
    context.SetSplitCount(QV::Graphics::kBucketTranslucentFirst, 1);
    context.SetSplitCount(QV::Graphics::kBucketTranslucentSecond, 0);
    context.SetSplitCount(QV::Graphics::kBucketTranslucentThird, 9);
    log.clear();
    renderer->VisitTranslucentPreRefractive(context);
    EXPECT_EQ(log, (std::vector<std::string>{"t4a", "t7"}));
    log.clear();
    renderer->VisitTranslucentPostRefractive(context, QV::Graphics::VisitMode::Draw);
    EXPECT_EQ(log, (std::vector<std::string>{"t4b", "t4c", "t6"}));
    log.clear();
    renderer->VisitTranslucentPostRefractive(context, QV::Graphics::VisitMode::RangeOnly);
    renderer->VisitTranslucentPostRefractiveHalf(context);
    EXPECT_EQ(log, (std::vector<std::string>{"half"}));
}

// The block a lit material was last given as its lights ("PSLightData"), or none.
const QV::Graphics::ConstantBuffer* LightBlockOf(const QV::Material& material) {
    for (const QV::MaterialConstantBuffer& record : material.GetConstantBuffers())
        if (record.id == QV::Graphics::kQvCBufferId_LightData) return &record.handle;
    return nullptr;
}

// Under deferred shading the opaques are lit by the lighting passes and take no light group; a lit item
// of a translucent pass takes its lump's lights (the renderer's block for them and the lump), an unlit
// one nothing.
TEST_F(RendererPasses, LitTranslucentItemsTakeTheirLumpsLightGroup) {
    Start(true);
    qv_Light_InstallHooks();
    QV::Lump lamp("lamp");
    const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    QV::Light* light = QV::qv_Light_Create(1, colour, 10.0f, 20.0f, 40.0f, 1.0f, 0, nullptr, 256, 256, 0.0f, 1.0f, 1.0f);
    lamp.SetObject(light);
    light->Release();
    material->mFlags |= QV::kMaterialFlag_Lit;
    AddLumpItem(QV::Graphics::kBucketOpaques, "opaque");
    AddLumpItem(QV::Graphics::kBucketTranslucentFirst, "glass");
    for (auto& lump : lumps) lump->AddLight(&lamp, 0);
    context.SetSplitCount(QV::Graphics::kBucketTranslucentFirst, 1);
    renderer->DrawOpaques(context);
    EXPECT_EQ(LightBlockOf(*material), nullptr) << "the deferred opaques";
    renderer->VisitTranslucentPreRefractive(context);
    qvForwardLightSet lights;
    ASSERT_TRUE(qv_LightSet_AddLight(&lights, &lamp));
    const QV::Graphics::ConstantBuffer* block = LightBlockOf(*material);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(renderer->IsObjectEntryCurrent(lights, lumps[1].get())) << "written this frame";
    EXPECT_EQ(block->buffer, renderer->FindObjectLightConstants(lights, lumps[1].get()).buffer);

    QV::Material* plain = new QV::Material("plain");
    plain->mFlags &= ~QV::kMaterialFlag_Lit;
    QV::Graphics::BucketItem item;
    item.material = plain;
    item.part = &part;
    item.lump = lumps[1].get();
    context.Add(QV::Graphics::kBucketTranslucentSecond, item);
    context.SetSplitCount(QV::Graphics::kBucketTranslucentSecond, 1);
    renderer->VisitTranslucentPreRefractive(context);
    EXPECT_EQ(LightBlockOf(*plain), nullptr) << "unlit";
    qv_Material_Release(plain);
    for (auto& lump : lumps) lump->ResetLightList();
    lamp.SetObject(nullptr);
}

// G-buffer formats by mode; a second creation makes everything again; freeing an empty one is harmless.
TEST_F(RendererPasses, GBufferFormatsFollowTheMode) {
    struct Case {
        std::uint32_t mode;
        int formats[5];
    } cases[] = {
        {0, {QV_IMAGE_A8R8G8B8, QV_IMAGE_A8R8G8B8, QV_IMAGE_A8R8G8B8, QV_IMAGE_A2R10G10B10, QV_IMAGE_A8R8G8B8}},
        {1, {QV_IMAGE_A16B16G16R16F, QV_IMAGE_A16B16G16R16F, QV_IMAGE_A16B16G16R16F, QV_IMAGE_A16B16G16R16F, QV_IMAGE_A16B16G16R16}},
        {2, {QV_IMAGE_A8R8G8B8, QV_IMAGE_A8R8G8B8, QV_IMAGE_A8R8G8B8, QV_IMAGE_A8R8G8B8, QV_IMAGE_A8R8G8B8}},
    };
    QV::Graphics::GBuffer gbuffer;
    gbuffer.FreeResources();
    EXPECT_EQ(gbuffer.GetTarget(0), nullptr);
    for (const Case& c : cases) {
        gbuffer.CreateRenderTargets(32, 16, c.mode, 1);
        for (int i = 0; i < 5; ++i) {
            ASSERT_NE(gbuffer.GetTarget(i), nullptr);
            EXPECT_EQ(gbuffer.GetTarget(i)->format, c.formats[i]) << "mode " << c.mode << " image " << i;
            EXPECT_EQ(gbuffer.GetTarget(i)->width.load(), 32);
            EXPECT_EQ(gbuffer.GetTarget(i)->name, "GBuffer " + std::to_string(i));
        }
        ASSERT_NE(gbuffer.GetDepthStencil(), nullptr);
        EXPECT_EQ(gbuffer.GetDepthStencil()->GetWidth(), 32u);
    }
    qvImage* before = gbuffer.GetTarget(0);
    gbuffer.CreateRenderTargets(32, 16, 2, 1);
    EXPECT_NE(gbuffer.GetTarget(0), before) << "made again even with the same arguments";
    gbuffer.FreeResources();
    EXPECT_EQ(gbuffer.GetDepthStencil(), nullptr);
}

// Screen size: the G-buffer follows it and the same size makes nothing new.
TEST_F(RendererPasses, TheGBufferFollowsTheScreenSize) {
    Start(false);
    qvImage* first = renderer->GetGBuffer().GetTarget(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width.load(), 64);
    renderer->CreateScreenTargets(64, 32);
    EXPECT_EQ(renderer->GetGBuffer().GetTarget(0), first) << "same size, same samples: kept";
    renderer->SetScreenSize(80, 40);
    EXPECT_EQ(renderer->GetGBuffer().GetTarget(0)->width.load(), 80);
    EXPECT_EQ(renderer->GetGBuffer().GetDepthStencil()->GetWidth(), 80u);
}

// Frame-ring pools: allocations come from the current region in whole elements (offset = region index x
// region size + bytes used), the fullest buffer is passed over for the one with room, a new buffer is
// made when none can hold an element, Submit closes partly used buffers and unmaps, NextFrame frees the
// region and moves the ring on.
TEST_F(RendererPasses, FrameRingPoolsHandOutRegionsFrameByFrame) {
    QV::Graphics::GpuBufferDesc desc = QV::Graphics::qv_FrameRing_InstanceStreamDesc();
    QV::Graphics::FrameRingPool pool(256, 3, desc);
    QV::Graphics::FrameRingRange range;
    EXPECT_EQ(pool.Allocate(16, range, 100), 96u) << "whole elements only";
    ASSERT_EQ(pool.GetBufferCount(), 1u);
    EXPECT_EQ(pool.GetBuffer(0)->GetByteSize(), 768u) << "region size x ring length";
    EXPECT_EQ(range.offset, 0u);
    EXPECT_EQ(range.count, 6u);
    EXPECT_EQ(pool.Allocate(16, range, 200), 160u) << "what is left of the region";
    EXPECT_EQ(range.offset, 96u);
    EXPECT_EQ(pool.Allocate(16, range, 16), 16u) << "a second buffer once the first cannot hold an element";
    EXPECT_EQ(pool.GetBufferCount(), 2u);
    EXPECT_EQ(range.buffer, pool.GetBuffer(1));
    EXPECT_EQ(range.offset, 0u);

    {
        QV::Graphics::FrameRingRange mapped;
        qvGraphicsLockScope lock;
        pool.SetMapOnAllocate(true);
        pool.Allocate(16, mapped, 16);
        EXPECT_NE(mapped.buffer->GetMapped(), nullptr) << "mapped on allocation";
        pool.Submit();
        EXPECT_EQ(mapped.buffer->GetMapped(), nullptr) << "Submit unmaps";
        EXPECT_FALSE(pool.GetMapOnAllocate());
    }
    EXPECT_EQ(pool.GetFreeBytes(0), 0u);
    EXPECT_EQ(pool.GetFreeBytes(1), 0u) << "a partly used buffer takes nothing more this frame";
    pool.NextFrame();
    EXPECT_EQ(pool.GetRegionIndex(), 1u);
    EXPECT_EQ(pool.Allocate(16, range, 32), 32u);
    EXPECT_EQ(range.offset, 256u) << "region 1";
    pool.NextFrame();
    pool.NextFrame();
    EXPECT_EQ(pool.GetRegionIndex(), 0u) << "the ring wraps";
    range.Release();
}

// Instance-data writers over a frame-ring pool: stride 0 never reserves; a reservation is made once and
// used up by Take, each Current after a Take pointing that many elements further on; a pool granting
// fewer elements than wanted leaves that many reserved; a slice taken holds a buffer reference of its own.
TEST_F(RendererPasses, InstanceDataWritersReserveOnceAndHandOutOneSliceAtATime) {
    QV::Graphics::FrameRingPool pool(48, 1, QV::Graphics::qv_FrameRing_InstanceStreamDesc());
    qvGraphicsLockScope lock;
    pool.SetMapOnAllocate(true);
    {
        QV::Graphics::InstanceDataWriter none(&pool, 0);
        EXPECT_EQ(none.Current(4), nullptr);
        EXPECT_EQ(none.GetReserved(), 0u);
        EXPECT_EQ(pool.GetBufferCount(), 0u) << "nothing asked of the pool";
    }
    QV::Graphics::InstanceDataWriter writer(&pool, 16);
    std::uint8_t* first = writer.Current(5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(writer.GetReserved(), 3u) << "a 48-byte region grants 3 of the 5 elements";
    QV::Graphics::FrameRingRange slice;
    writer.Take(2, slice);
    EXPECT_EQ(slice.offset, 0u);
    EXPECT_EQ(slice.count, 3u);
    EXPECT_EQ(writer.Current(3), first + 32) << "two elements on, without reserving again";
    EXPECT_EQ(writer.GetReserved(), 1u);
    QV::Graphics::FrameRingRange second;
    writer.Take(1, second);
    EXPECT_EQ(second.offset, 32u);
    EXPECT_EQ(second.buffer, slice.buffer);
    writer.Release();
    EXPECT_NE(slice.buffer->GetMapped(), nullptr) << "the slices keep the buffer";
    slice.Release();
    second.Release();
    pool.Submit();
}

// The renderer's two pools: AdvanceDynamicRings moves both on (the one-region bone pool stays at 0);
// PrepareViewDraws leaves them submitted and no longer mapping.
TEST_F(RendererPasses, TheRendererAdvancesAndSubmitsItsPools) {
    Start(true);
    QV::Graphics::FrameRingRange rows;
    ASSERT_EQ(renderer->GetInstanceStreamPool().Allocate(64, rows, 64), 64u);
    renderer->PrepareViewDraws(context);
    EXPECT_FALSE(renderer->GetInstanceStreamPool().GetMapOnAllocate());
    EXPECT_EQ(renderer->GetInstanceStreamPool().GetFreeBytes(0), 0u);
    renderer->AdvanceDynamicRings();
    EXPECT_EQ(renderer->GetInstanceStreamPool().GetRegionIndex(), 1u);
    EXPECT_EQ(renderer->GetInstanceStreamPool().GetFreeBytes(0), QV::Graphics::kQvInstanceStreamRegionBytes);
    EXPECT_EQ(renderer->GetBonePool().GetRegionIndex(), 0u);
    rows.Release();
}

// Mask and translucent shadow casters bind their material's alpha source on the "shadows" effect: the
// diffuse sampler and image, the material's constant blocks and the page-table sampler; plain casters
// bind nothing.
TEST_F(RendererPasses, AlphaTestedShadowCastersBindTheirAlphaSource) {
    QV::Graphics::LuaEffectContext* library = QV::GraphicSystem::Instance()->GetEffectLibrary();
    library->EnsureRegistered();
    ASSERT_EQ(library->GetLua().parseStream("register_effect('shadows')"), 0);
    Start(true);
    QV::Graphics::Effect* shadows = renderer->GetShadowsEffect();
    ASSERT_NE(shadows, nullptr);
    auto* texture = new QV::Graphics::GpuResource();
    material->SetTextureSlot(QV::Graphics::kQvTexId_DiffuseColour, texture);
    qvD3D11SamplerState* diffuse = qv_GetCachedSamplerState(6);
    material->SetSamplerSlot(QV::Graphics::kQvSamplerId_Diffuse, diffuse);

    material->mFlags = 0;
    renderer->SetupShadowTechnique(material, 0);
    EXPECT_EQ(shadows->GetImage(QV::Graphics::kQvTexId_DiffuseColour), nullptr) << "a plain caster binds nothing";

    for (std::uint32_t flags : {QV::kQvMaterialFlagShadowMask, QV::kQvMaterialFlagShadowTranslucent}) {
        shadows->ClearBindings();
        material->mFlags = flags;
        renderer->SetupShadowTechnique(material, 0);
        EXPECT_EQ(shadows->GetImage(QV::Graphics::kQvTexId_DiffuseColour), texture) << flags;
        EXPECT_EQ(shadows->GetSampler(QV::Graphics::kQvSamplerId_Diffuse), diffuse) << flags;
        EXPECT_EQ(shadows->GetSampler(QV::Graphics::kQvSamplerId_PageTable), qv_GetCachedSamplerState(1)) << flags;
        EXPECT_EQ(shadows->GetConstantBuffer(QV::Graphics::kQvCBufferId_MaterialData), &material->GetMaterialDataBuffer());
        EXPECT_EQ(shadows->GetConstantBuffer(QV::Graphics::kQvCBufferId_MaterialMats), &material->GetTextureTransformBuffer());
        EXPECT_EQ(shadows->GetConstantBuffer(QV::Graphics::kQvCBufferId_VirtualTexturing),
                  &material->GetVirtualTexturingBuffer());
    }
    shadows->ClearBindings();
    material->SetTextureSlot(QV::Graphics::kQvTexId_DiffuseColour, nullptr);
    texture->Release();
}

}  // namespace qv_renderer_passes_test
