// A world's shadows through the renderer: which lights get sets of their own, when those are made again
// or given up, the pool lending its maps nearest first, the capture chains that clear each atlas and draw
// the casters into it at the frame flip, the once-per-frame rule, a frame without free contexts, and the
// global shadow capture.
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/render/qv_DeferredRenderer.h"
#include "engine/graphics/render/qv_ForwardLighting.h"
#include "engine/graphics/render/qv_MaterialDraw.h"
#include "engine/graphics/render/qv_RenderTasks.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/graphics/render/qv_ViewRecord.h"
#include "engine/graphics/render/shadows/qv_ShadowMapPool.h"
#include "engine/graphics/render/shadows/qv_ShadowMapSet.h"
#include "engine/graphics/render/shadows/qv_WorldShadows.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/jobs/qv_JobTimeline.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qv_world_shadows_test {

using qv_image_test::HeadlessGraphics;
using QV::Graphics::ShadowMapSet;

// A caster of render class 2 that every frustum sees; captured, it queues one opaque item, and it counts
// its depth draws.
class Caster : public QV::LumpObject {
public:
    Caster(QV::Material* material, QV::ModelPart* part) : QV::LumpObject(2), m_material(material), m_part(part) {}
    void Serialise(QV::Lump*, QV::LumpWriter&) override {}
    int TestVisibility(const qvPlane*, QV::Lump*, std::uint32_t) override { return 2; }
    int CollectDrawItems(QV::Lump* lump, std::uint32_t, QV::Graphics::DrawList* list) override {
        qv_DrawItemGather_Append(list, QV::Graphics::kBucketOpaques, QV::Graphics::DrawItem{lump, m_part, m_material, 0.0f, 0});
        return 0;
    }
    void DrawDepth(QV::Graphics::RenderContext*, QV::Graphics::DrawItem*, QV::Graphics::RenderParameters*) override {
        depthDraws.fetch_add(1);
    }
    static std::atomic<int> depthDraws;

private:
    QV::Material* m_material;
    QV::ModelPart* m_part;
};
std::atomic<int> Caster::depthDraws{0};

std::set<std::string> RanJobNames() {
    qv_Jobs_WaitAll(false);
    qvJobTimelineDrawing drawing;
    qv_JobTimeline_Draw(nullptr, 0.0f, &drawing);
    std::set<std::string> names;
    for (const qvJobTimelineText& text : drawing.legend_texts) names.insert(text.text.substr(0, text.text.find('(')));
    return names;
}

class WorldShadows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qv_Renderer_InstallMaker();
        qv_ShadowMapPool_InstallMaker();
    }
    static void TearDownTestSuite() {
        qv_GraphicSystem_SetRendererMaker(nullptr);
        qv_GraphicSystem_SetShadowMapPoolMaker(nullptr);
    }

    WorldShadows() : processor(graphics.Context()) {
        qv_Jobs_Init(1, 0);
        qv_JobTimeline_ResetState();
        qv_JobTimeline_SetEnabled(true);
        Caster::depthDraws = 0;
        QV::Graphics::LuaEffectContext* library = QV::GraphicSystem::Instance()->GetEffectLibrary();
        library->EnsureRegistered();
        library->GetLua().parseStream("register_effect('shadows')");
        renderer = qv_GetRenderer();
        renderer->SetCommandProcessor(&processor);
        renderer->InitDeviceResources();
        renderer->SetScreenSize(64, 32);
        EXPECT_NE(renderer->GetShadowsEffect(), nullptr);
        pool = qv_GetShadowMapPool();
        material = new QV::Material("casters");

        world = qv_World_Create("shadows", 16);
        cameraLump = QV::Lump::CreateCamera(nullptr, 45.0f);
        cameraLump->GetObject()->AsCamera()->UpdateProjection();
        depth = QV::GraphicSystem::Instance()->GetRenderDevice()->CreateDepthStencil({64, 32});
        view = std::make_unique<QV::Graphics::View>(QV::GraphicSystem::Instance()->GetRenderDevice(), nullptr, depth);
        record.world = world;
        record.camera = cameraLump;
        record.view = view.get();
        record.shadowLevel = 3;
    }
    ~WorldShadows() override {
        qv_Jobs_FlipFrame(nullptr);
        qv_Jobs_Shutdown();
        qv_Jobs_ResetState();
        qv_JobTimeline_ResetState();
        // The world's root takes its children with it.
        qv_World_Destroy(world);
        delete cameraLump;
        view.reset();
        if (depth) depth->Release();
        qv_Material_Release(material);
        graphics.Context()->ClearState();
    }

    QV::Lump* AddLump(const char* name, QV::LumpObject* object, const qvV3& at) {
        auto* lump = new QV::Lump(name);
        lump->SetObject(object);
        object->Release();
        lump->SetPosition(at);
        world->GetRoot()->AppendChild(lump);
        return lump;
    }
    // A shadow-casting light of the kind with cascades and flags, listed with the world.
    QV::Light* AddLight(const char* name, std::int32_t kind, std::int32_t cascades, std::uint32_t flags,
                        const qvV3& at = {0, 10, 0}) {
        const float white[4] = {1, 1, 1, 1};
        QV::Light* light = QV::qv_Light_Create(kind, white, 100.0f, 30.0f, 60.0f, 0.1f, flags, nullptr, 64, 64, 0.0f, 1.0f, 1.0f);
        light->SetCascadeCount(cascades);
        light->SetShadowMapSize(64, 64);
        light->SetFlags(flags);
        QV::Lump* lump = AddLump(name, light, at);
        world->AddLight(lump);
        lights.push_back(lump);
        return light;
    }
    QV::Lump* AddCaster(const char* name) {
        QV::Lump* lump = AddLump(name, new Caster(material, &part), {0, 0, 0});
        lump->flags |= QV::kQvWorldLumpCastsShadow;
        return lump;
    }
    // The frame's preparation: drawables rebuilt, every light visible (no viewport filters them).
    void Prepare() {
        world->RefreshDrawables();
        world->FilterLights(0, nullptr, nullptr, nullptr);
    }
    void Assign() { renderer->UpdateShadowLights(record); }
    // The preparation tasks, then the frame's submissions.
    void RunFrame() {
        qv_Jobs_RunImmediate();
        qv_Jobs_FlipFrame(nullptr);
    }
    ShadowMapSet* SetOf(int light) const { return renderer->GetLightShadowSet(world, lights[static_cast<std::size_t>(light)]); }
    std::size_t TakenContexts() const {
        std::size_t taken = 0;
        QV::RenderContextPool* contexts = QV::GraphicSystem::Instance()->GetRenderContexts();
        for (int i = 0; i < QV::RenderContextPool::kSize; ++i) taken += contexts->FlagOf(&contexts->At(i))->load() ? 1 : 0;
        return taken;
    }
    std::size_t LiveDeviceObjects() const { return graphics.Device()->DescribeLiveObjects().size(); }

    HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor;
    QV::Renderer* renderer = nullptr;
    QV::Graphics::ShadowMapPool* pool = nullptr;
    QV::Material* material = nullptr;
    QV::ModelPart part;
    QV::World* world = nullptr;
    QV::Lump* cameraLump = nullptr;
    QV::Graphics::DepthStencil* depth = nullptr;
    std::unique_ptr<QV::Graphics::View> view;
    QV::Graphics::ViewRecord record;
    std::vector<QV::Lump*> lights;
};

// A shadow-casting light gets a set of its own, capped by the view's shadow level; a changed description
// makes it again (the change flag cleared); a light that stops casting gives it up, and the set's device
// objects go at the next frame start, once this frame's tasks are done with it.
TEST_F(WorldShadows, ALightsOwnSetIsMadeRebuiltAndGivenUp) {
    QV::Light* sun = AddLight("sun", QV::kLightDirectional, 3, QV::F_LIGHT_CASTS_SHADOWS);
    Prepare();
    const struct {
        std::int32_t level;
        std::uint32_t active;
    } levels[] = {{3, 3}, {2, 1}, {0, 0}, {7, 0}};
    ShadowMapSet* first = nullptr;
    for (const auto& row : levels) {
        record.shadowLevel = row.level;
        Assign();
        ShadowMapSet* set = SetOf(0);
        ASSERT_NE(set, nullptr) << row.level;
        if (!first) first = set;
        EXPECT_EQ(set, first) << "the set is kept at level " << row.level;
        EXPECT_EQ(set->GetViewCount(), 3u);
        EXPECT_EQ(set->GetActiveViewCount(), row.active) << row.level;
    }
    EXPECT_FALSE(renderer->GetWorldShadows(world)->IsLent(lights[0]));
    RunFrame();

    record.shadowLevel = 3;
    sun->SetShadowMapSize(128, 128);
    ASSERT_NE(sun->GetFlags() & QV::F_LIGHT_SHADOW_SETTINGS_CHANGED, 0u);
    Assign();
    ASSERT_NE(SetOf(0), nullptr);
    EXPECT_NE(SetOf(0), first) << "a changed description makes the set again";
    EXPECT_EQ(SetOf(0)->GetWidth(), 128u) << "the cascades at the light's own side, below the smallest a view gets";
    EXPECT_EQ(sun->GetFlags() & QV::F_LIGHT_SHADOW_SETTINGS_CHANGED, 0u);
    RunFrame();
    renderer->BeginFrame();

    const std::size_t withSet = LiveDeviceObjects();
    sun->SetCastsShadows(false);
    Assign();
    EXPECT_EQ(SetOf(0), nullptr);
    EXPECT_EQ(LiveDeviceObjects(), withSet) << "the given-up set lives until this frame is done";
    RunFrame();
    renderer->BeginFrame();
    EXPECT_LT(LiveDeviceObjects(), withSet) << "and goes at the next frame start";
}

// A cascaded light's maps are as large as the view can show: the smallest power of two not below the
// view's height, at least 1024 and at most the light's own side; a view of another height makes the set
// again.
TEST(CascadeSide, FollowsTheViewsHeightUpToTheLightsSide) {
    const struct {
        std::uint32_t viewHeight, lightSide, side;
    } rows[] = {{720, 2048, 1024}, {1080, 2048, 2048}, {1440, 2048, 2048}, {100, 2048, 1024}, {720, 512, 512},
                {720, 1500, 1024}, {1200, 1500, 1500}, {0, 2048, 2048}, {4, 2048, 1024}, {1025, 4096, 2048}};
    for (const auto& row : rows)
        EXPECT_EQ(QV::Graphics::qv_Shadow_CascadeSideForView(row.viewHeight, row.lightSide), row.side)
            << row.viewHeight << " pixels, a light of " << row.lightSide;
}

TEST_F(WorldShadows, ACascadedLightsMapsFollowTheViewsSize) {
    QV::Light* sun = AddLight("sun", QV::kLightDirectional, 3, QV::F_LIGHT_CASTS_SHADOWS);
    sun->SetShadowMapSize(2048, 2048);
    Prepare();
    Assign();
    ASSERT_NE(SetOf(0), nullptr);
    EXPECT_EQ(SetOf(0)->GetWidth(), 1024u) << "a 32-pixel view";
    ShadowMapSet* small = SetOf(0);
    RunFrame();
    view->SetViewport(0, 0, 64, 1080);
    Assign();
    ASSERT_NE(SetOf(0), nullptr);
    EXPECT_NE(SetOf(0), small) << "a taller view makes the set again";
    EXPECT_EQ(SetOf(0)->GetWidth(), 2048u);
    RunFrame();
}

// Lights that take their shadows from the pool borrow its maps only for a viewport registered with the
// world, nearest first; they never get a set of their own.
TEST_F(WorldShadows, PooledLightsBorrowMapsNearestFirst) {
    ASSERT_NE(pool, nullptr);
    // Requests ask with their distance minus their range (here 100), and the map serves magnitudes below 500.
    pool->Create({64, 64, 1, 0, 500.0f});
    const std::uint32_t pooled = QV::F_LIGHT_CASTS_SHADOWS | QV::F_LIGHT_SHADOWS_SUPPRESSED;
    AddLight("far", QV::kLightSpot, 0, pooled, {0, 0, 40});
    AddLight("near", QV::kLightSpot, 0, pooled, {0, 0, 5});
    AddLight("own", QV::kLightSpot, 0, QV::F_LIGHT_CASTS_SHADOWS, {0, 0, 80});
    Prepare();
    QV::Viewport viewport;
    record.viewport = &viewport;
    Assign();
    EXPECT_EQ(SetOf(0), nullptr) << "an unregistered viewport borrows nothing";
    EXPECT_EQ(SetOf(1), nullptr);

    world->RegisterViewport(&viewport);
    Assign();
    EXPECT_EQ(SetOf(1), pool->GetSizes().at(64).entries[0].map) << "the nearer light takes the only map";
    EXPECT_TRUE(renderer->GetWorldShadows(world)->IsLent(lights[1]));
    EXPECT_EQ(SetOf(0), nullptr) << "the farther one finds none left";
    EXPECT_FALSE(renderer->GetWorldShadows(world)->IsLent(lights[0]));
    // The pool hears of the frame's lights: pooled ones listed, all casting shadows, pooled, 0, pooled.
    const std::uint32_t expected[5] = {2, 3, 2, 0, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pool->GetStats().lights.values[i], expected[i]) << i;
    EXPECT_NE(SetOf(2), nullptr) << "a light casting its own shadows keeps a set of its own";
    RunFrame();
    world->ClearViewports();
}

// One view: the atlas is cleared and the casters drawn into it at the flip, on one context that comes
// back; a light without casters in its world still clears its atlas.
TEST_F(WorldShadows, ASingleViewChainClearsCapturesAndDraws) {
    AddLight("spot", QV::kLightSpot, 0, QV::F_LIGHT_CASTS_SHADOWS);
    Prepare();
    Assign();
    EXPECT_EQ(TakenContexts(), 1u);
    RunFrame();
    EXPECT_EQ(Caster::depthDraws.load(), 0) << "no casters";
    std::set<std::string> names = RanJobNames();
    EXPECT_TRUE(names.count("ClearShadowMapTask"));
    EXPECT_FALSE(names.count("CaptureShadowTask"));
    EXPECT_EQ(TakenContexts(), 0u);

    AddCaster("box");
    renderer->BeginFrame();
    qv_JobTimeline_ResetState();
    qv_JobTimeline_SetEnabled(true);
    Prepare();
    Assign();
    RunFrame();
    EXPECT_EQ(Caster::depthDraws.load(), 1);
    names = RanJobNames();
    for (const char* name : {"ClearShadowMapTask", "CaptureShadowTask", "PreprocessShadows", "RenderShadowTask", "ReleaseContextTask"})
        EXPECT_TRUE(names.count(name)) << name;
    EXPECT_EQ(TakenContexts(), 0u);
}

// Several cascades: one filter pass, then a capture and a draw per cascade on contexts of their own; a
// second view of the same light in the frame queues nothing more.
TEST_F(WorldShadows, ACascadedChainDrawsEveryCascadeOncePerFrame) {
    AddLight("sun", QV::kLightDirectional, 3, QV::F_LIGHT_CASTS_SHADOWS);
    AddCaster("box");
    Prepare();
    Assign();
    EXPECT_EQ(TakenContexts(), 4u) << "the clear's and one per cascade";
    Assign();
    EXPECT_EQ(TakenContexts(), 4u) << "the second view finds the set updated";
    RunFrame();
    EXPECT_EQ(Caster::depthDraws.load(), 3);
    const std::set<std::string> names = RanJobNames();
    for (const char* name : {"FilterCasterLumpsTask", "ClearShadowMapTask", "CaptureSplitShadowTask", "RenderShadowTask"})
        EXPECT_TRUE(names.count(name)) << name;
    EXPECT_EQ(TakenContexts(), 0u);
}

// A caster whose exclusion bits meet a mask casts nothing: the viewing camera lump's mask for a one-view
// light's capture, the light lump's for a cascaded light's joint filter pass.
TEST_F(WorldShadows, CastersTheMasksExcludeCastNoShadow) {
    QV::Lump* caster = AddCaster("box");
    caster->captureExclusion = 0x8;
    const struct {
        const char* name;
        std::int32_t kind, cascades;
        bool cameraMasks;
        int draws;
    } rows[] = {{"spot", QV::kLightSpot, 0, true, 1}, {"sun", QV::kLightDirectional, 3, false, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QV::Light* light = AddLight(row.name, row.kind, row.cascades, QV::F_LIGHT_CASTS_SHADOWS);
        QV::Lump* masked = row.cameraMasks ? cameraLump : lights.back();
        QV::Lump* other = row.cameraMasks ? lights.back() : cameraLump;
        for (const std::uint32_t mask : {0x8u, 0x1u}) {
            masked->captureExclusion = mask;
            other->captureExclusion = 0x8u;  // the other lump's mask plays no part
            Caster::depthDraws = 0;
            renderer->BeginFrame();
            Prepare();
            Assign();
            RunFrame();
            EXPECT_EQ(Caster::depthDraws.load(), mask == 0x8u ? 0 : row.draws) << "mask " << mask;
        }
        cameraLump->captureExclusion = 0;
        lights.back()->captureExclusion = 0;
        light->SetCastsShadows(false);
        renderer->BeginFrame();
        Prepare();
        Assign();
        RunFrame();
    }
}

// Without a free context nothing is queued and the frame goes on; cascades beyond the contexts left are
// skipped.
TEST_F(WorldShadows, AFrameShortOfContextsSkipsWhatItCannotTake) {
    AddLight("sun", QV::kLightDirectional, 3, QV::F_LIGHT_CASTS_SHADOWS);
    AddCaster("box");
    Prepare();
    std::vector<QV::RenderContext*> held;
    while (QV::RenderContext* context = QV::GraphicSystem::Instance()->TryAcquireTaskContext()) held.push_back(context);
    ASSERT_EQ(held.size(), static_cast<std::size_t>(QV::RenderContextPool::kSize));
    Assign();
    RunFrame();
    EXPECT_EQ(Caster::depthDraws.load(), 0);

    // Two contexts free: the clear's and the first cascade's.
    QV::GraphicSystem::Instance()->ReleaseTaskContext(held.back());
    held.pop_back();
    QV::GraphicSystem::Instance()->ReleaseTaskContext(held.back());
    held.pop_back();
    renderer->BeginFrame();
    Prepare();
    Assign();
    RunFrame();
    EXPECT_EQ(Caster::depthDraws.load(), 1);
    for (QV::RenderContext* context : held) QV::GraphicSystem::Instance()->ReleaseTaskContext(context);
}

// The global capture draws every drawable once into a one-view set over the box, whatever the light's
// cascades; a lump without a light captures nothing.
TEST_F(WorldShadows, TheGlobalCaptureDrawsEveryDrawableIntoItsOwnSet) {
    AddLight("sun", QV::kLightDirectional, 3, QV::F_LIGHT_CASTS_SHADOWS);
    AddCaster("box");
    // Drawn, though not flagged as a caster: the global map takes every drawable.
    AddLump("wall", new Caster(material, &part), {5, 0, 0});
    const qvBox box{{-10, -10, -10}, {10, 10, 10}};
    EXPECT_FALSE(renderer->CaptureGlobalShadow(world, cameraLump, box));
    ASSERT_TRUE(renderer->CaptureGlobalShadow(world, lights[0], box));
    const ShadowMapSet* global = renderer->GetWorldShadows(world)->GetGlobalSet();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->GetViewCount(), 1u);
    RunFrame();
    EXPECT_EQ(Caster::depthDraws.load(), 2);
}

// Through the frame's render entry: a view of the world gets its lights' shadows drawn at the flip, and a
// secondary view assigns none.
TEST_F(WorldShadows, RenderingAViewDrawsItsLightsShadows) {
    AddLight("spot", QV::kLightSpot, 0, QV::F_LIGHT_CASTS_SHADOWS);
    AddCaster("box");
    Prepare();
    record.preRender = [this](QV::Renderer&, QV::RenderContext& context) {
        context.SetCommandProcessor(&processor);
        return true;
    };
    QV::Graphics::ViewRecord* views[] = {&record};
    record.flags = QV::Graphics::kQvViewSecondary;
    qv_Graphics_RenderViews(*renderer, views, 1);
    qv_Jobs_FlipFrame(nullptr);
    EXPECT_EQ(SetOf(0), nullptr) << "a secondary view assigns no shadows";
    record.flags = 0;
    renderer->BeginFrame();
    Prepare();
    qv_Graphics_RenderViews(*renderer, views, 1);
    qv_Jobs_FlipFrame(nullptr);
    EXPECT_NE(SetOf(0), nullptr);
    EXPECT_EQ(Caster::depthDraws.load(), 1);
}

template <typename Object>
Object* Bound(const QV::Material::BindingTable<Object>& table, std::int32_t id) {
    for (const auto& entry : table.entries)
        if (entry.id == id) return entry.object;
    return nullptr;
}

std::int32_t IntAt(const std::uint8_t* block, std::uint32_t offset) {
    std::int32_t value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

// A forward-lit draw takes the shadows the assignment gave its lights: the cascaded sun's own set, a spot
// light's own set and a spot light's map lent by the pool each become the light's shadow renderer (marked
// shadowed this frame); the maps are bound beside the light block (the cascaded one as the cascade map, the
// single ones in light order, the renderer's comparison sampler with them) and the block numbers their
// entries and layers; a light that stops casting takes its map away from the next draw.
TEST_F(WorldShadows, ForwardLitDrawsTakeTheirLightsShadowMaps) {
    ASSERT_NE(pool, nullptr);
    pool->Create({64, 64, 1, 0, 500.0f});
    QV::Light* sun = AddLight("sun", QV::kLightDirectional, 3, QV::F_LIGHT_CASTS_SHADOWS);
    AddLight("own", QV::kLightSpot, 0, QV::F_LIGHT_CASTS_SHADOWS, {0, 5, 0});
    AddLight("lent", QV::kLightSpot, 0, QV::F_LIGHT_CASTS_SHADOWS | QV::F_LIGHT_SHADOWS_SUPPRESSED, {0, 5, 5});
    AddLight("plain", QV::kLightPoint, 0, 0, {0, 5, 9});
    Prepare();
    QV::Viewport viewport;
    record.viewport = &viewport;
    world->RegisterViewport(&viewport);
    Assign();
    ASSERT_TRUE(renderer->GetWorldShadows(world)->IsLent(lights[2]));

    // Kind order in the set: the sun, the point light, then the two spots.
    qvForwardLightSet set;
    for (QV::Lump* lump : lights) ASSERT_TRUE(qv_LightSet_AddLight(&set, lump));
    qv_Renderer_AddShadowRenderers(*renderer, &set);
    const struct {
        int entry;
        int light;  // its index in `lights`; -1 for none
    } shadowed[] = {{0, 0}, {1, -1}, {2, 1}, {3, 2}};
    for (const auto& row : shadowed) {
        const bool has = row.light >= 0;
        EXPECT_EQ((set.flags[row.entry] & kForwardLight_ShadowedThisFrame) != 0, has) << row.entry;
        ASSERT_EQ(set.shadows[row.entry] != nullptr, has) << row.entry;
        if (!has) continue;
        const ShadowMapSet* own = SetOf(row.light);
        EXPECT_EQ(set.shadows[row.entry]->map, own->GetDepthAtlas()) << row.entry;
        EXPECT_EQ(set.shadows[row.entry]->cascadeCount, own->GetActiveViewCount()) << row.entry;
        EXPECT_EQ(set.shadows[row.entry]->matrices, own->GetTextureMatrices().data()) << row.entry;
        EXPECT_FLOAT_EQ(set.shadows[row.entry]->values[0], 1.0f / static_cast<float>(own->GetWidth())) << row.entry;
        // The sun's cascades keep its own 64 (below the smallest a view gets), as the spots keep theirs.
        EXPECT_EQ(own->GetWidth(), 64u) << row.entry;
    }
    EXPECT_EQ(set.shadows[0]->cascadeCount, 3u);

    QV::Material* lit = new QV::Material("forward lit");
    // The light block's upload maps a buffer, as a draw does under the graphics-device lock.
    qvGraphicsLockScope lock;
    qv_Renderer_BindLightsToMaterial(*renderer, *lit, &set);
    using namespace QV::Graphics;
    EXPECT_EQ(Bound(lit->GetResources(), kQvTexId_CascadeShadow0), SetOf(0)->GetDepthAtlas());
    EXPECT_EQ(Bound(lit->GetResources(), kQvTexId_Shadow0), SetOf(1)->GetDepthAtlas());
    EXPECT_EQ(Bound(lit->GetResources(), kQvTexId_Shadow0 + 1), SetOf(2)->GetDepthAtlas());
    EXPECT_EQ(Bound(lit->GetResources(), kQvTexId_Shadow0 + 2), nullptr);
    EXPECT_NE(renderer->GetComparisonSampler(), nullptr);
    EXPECT_EQ(Bound(lit->GetSamplers(), kQvSamplerId_Shadow), renderer->GetComparisonSampler());

    // Per light its shadow entry (336) and per entry its first layer (352): the sun's three cascades come
    // first, then one layer per spot.
    std::uint8_t block[kQvForwardLightBlockBytes];
    qv_LightSet_FillConstants(set, block);
    const std::int32_t entries[4] = {0, -1, 1, 2}, layers[4] = {0, 3, 4, -1};
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(IntAt(block, 336 + 4 * i), entries[i]) << i;
        EXPECT_EQ(IntAt(block, 352 + 4 * i), layers[i]) << i;
    }

    RunFrame();
    renderer->BeginFrame();
    sun->SetCastsShadows(false);
    Prepare();
    Assign();
    qvForwardLightSet after;
    for (QV::Lump* lump : lights) qv_LightSet_AddLight(&after, lump);
    qv_Renderer_AddShadowRenderers(*renderer, &after);
    EXPECT_EQ(after.shadows[0], nullptr);
    EXPECT_EQ(after.flags[0] & kForwardLight_ShadowedThisFrame, 0);
    qv_Renderer_BindLightsToMaterial(*renderer, *lit, &after);
    EXPECT_EQ(Bound(lit->GetResources(), kQvTexId_CascadeShadow0), nullptr) << "the sun's map stays behind";
    EXPECT_EQ(Bound(lit->GetResources(), kQvTexId_Shadow0), SetOf(1)->GetDepthAtlas());
    qv_Material_Release(lit);
    RunFrame();
    world->ClearViewports();
}

// A light lump destroyed leaves the world's shadow entries at once.
TEST_F(WorldShadows, ADestroyedLightLeavesTheEntries) {
    AddLight("spot", QV::kLightSpot, 0, QV::F_LIGHT_CASTS_SHADOWS);
    Prepare();
    Assign();
    RunFrame();
    ASSERT_EQ(renderer->GetWorldShadows(world)->GetEntryCount(), 1u);
    QV::Lump* lump = lights[0];
    delete lump;
    EXPECT_EQ(renderer->GetWorldShadows(world)->GetEntryCount(), 0u);
    lights.clear();
}

}  // namespace qv_world_shadows_test
