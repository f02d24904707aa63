// Capture filters: the filter of each set-up, the simple filters' classification, box test, scene capture
// and light culling, parallel captures of one world, and a view's capture into its task context.
#include "engine/graphics/render/qv_CaptureFilter.h"
#include "engine/graphics/render/qv_DeferredRenderer.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_SceneCapture.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/graphics/render/qv_ViewRecord.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv_capture_filter_test {

// An object of render class 2 that is seen unless it says otherwise, and queues one item into bucket 0
// (or the bucket asked for) when it is captured.
class SeenObject : public QV::LumpObject {
public:
    explicit SeenObject(bool seen = true, int bucket = 0) : QV::LumpObject(2), m_seen(seen), m_bucket(bucket) {}
    void Serialise(QV::Lump*, QV::LumpWriter&) override {}
    int TestVisibility(const qvPlane*, QV::Lump*, std::uint32_t) override { return m_seen ? 2 : 0; }
    int CollectDrawItems(QV::Lump* lump, std::uint32_t, QV::Graphics::DrawList* list) override {
        qv_DrawItemGather_Append(list, m_bucket, QV::Graphics::DrawItem{lump, nullptr, nullptr, 0.0f, 0});
        return 0;
    }

private:
    bool m_seen;
    int m_bucket;
};

// Faces the camera as particles do: keeps the camera matrix the gathering pass handed it, if any.
class FacingObject : public QV::LumpObject {
public:
    FacingObject() : QV::LumpObject(2) {}
    void Serialise(QV::Lump*, QV::LumpWriter&) override {}
    int TestVisibility(const qvPlane*, QV::Lump*, std::uint32_t) override { return 2; }
    int CollectDrawItems(QV::Lump*, std::uint32_t, QV::Graphics::DrawList* list) override {
        had = list->view && list->view->hasCameraMatrix;
        if (had) matrix = list->view->cameraMatrix;
        lights = list->view ? list->view->lights : std::vector<QV::Lump*>{};
        return 0;
    }
    bool had = false;
    qvM34 matrix{};
    std::vector<QV::Lump*> lights;
};

// Asks the pass what drawing by regions asks: its kind, its camera lump and its verdict on two boxes.
class PassProbe : public QV::LumpObject {
public:
    PassProbe() : QV::LumpObject(2) {}
    void Serialise(QV::Lump*, QV::LumpWriter&) override {}
    int TestVisibility(const qvPlane*, QV::Lump*, std::uint32_t) override { return 2; }
    int CollectDrawItems(QV::Lump*, std::uint32_t, QV::Graphics::DrawList* list) override {
        seen = Seen{};
        seen.kind = list->passKind;
        seen.camera = list->cameraLump;
        seen.hasTest = list->culler != nullptr;
        if (seen.hasTest) {
            seen.inside = list->culler->TestBox(qvBox{{-1, -1, -1}, {1, 1, 1}}, list->viewBlock, &seen.insideSize);
            seen.outside = list->culler->TestBox(qvBox{{20, 20, 20}, {21, 21, 21}}, list->viewBlock, &seen.outsideSize);
        }
        return 0;
    }
    struct Seen {
        int kind = -1;
        QV::Lump* camera = nullptr;
        bool hasTest = false;
        int inside = -1, outside = -1;
        float insideSize = -1.0f, outsideSize = -1.0f;
    } seen;
};

class RecordingTarget : public QV::CaptureTarget {
public:
    void Capture(QV::Lump* lump, std::uint32_t value) override {
        std::lock_guard<std::mutex> hold(lock);
        captured.emplace_back(std::string(lump->GetName()) + ":" + std::to_string(value));
    }
    std::mutex lock;
    std::vector<std::string> captured;
};

std::unique_ptr<QV::Lump> MakeLump(const char* name, QV::LumpObject* object) {
    auto lump = std::make_unique<QV::Lump>(name);
    if (object) {
        lump->SetObject(object);
        object->Release();
    }
    return lump;
}

// Six planes of the box [-10, 10]^3, normals inwards (n.p - d >= 0 inside).
QV::CaptureRequest BoxRequest() {
    QV::CaptureRequest request;
    const qvV3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 6; ++i) request.planes[i] = qvPlane{normals[i], -10.0f};
    return request;
}

TEST(CaptureSetups, EachTypeGivesItsFilterAndOcclusionFallsBackToTheFrustum) {
    qv_test::LogCapture log;
    const struct {
        std::int32_t type;
        bool made;
        int boxAnswer;  // TestBox of a box wholly inside
    } cases[] = {{0, true, 0}, {1, true, 2}, {2, true, 2}, {3, true, 2}, {5, false, 0}, {-1, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        QV::CaptureSetup setup;
        setup.type = c.type;
        std::unique_ptr<QV::ICaptureFilter> filter = QV::qv_CaptureSetup_CreateCaptureFilter(setup);
        ASSERT_EQ(filter != nullptr, c.made);
        if (!filter) continue;
        float weight = 0.0f;
        EXPECT_EQ(filter->TestBox(qvBox{{-1, -1, -1}, {1, 1, 1}}, BoxRequest(), &weight), c.boxAnswer);
    }
    EXPECT_EQ(log.Count("CaptureSetup::CreateCaptureFilter Umbra Tome failed to load. Reverting to CaptureFilter_Frustum."), 1);
}

TEST(CaptureFilters, ClassifyAndCaptureTheSceneAsEachFilterSays) {
    std::vector<std::unique_ptr<QV::Lump>> owned;
    owned.push_back(MakeLump("seen", new SeenObject(true)));
    owned.push_back(MakeLump("hidden", new SeenObject(false)));
    owned.push_back(MakeLump("bare", nullptr));
    owned.push_back(MakeLump("self-hidden", new SeenObject(true)));
    owned.back()->flags |= QV::kQvWorldLumpSelfHidden;
    std::vector<QV::Lump*> lumps;
    for (auto& lump : owned) lumps.push_back(lump.get());

    const struct {
        std::int32_t type;
        std::vector<std::string> captured;
    } cases[] = {
        {0, {}},
        {1, {"seen:2", "hidden:2", "self-hidden:2"}},
        {2, {"seen:2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        QV::CaptureSetup setup;
        setup.type = c.type;
        auto filter = QV::qv_CaptureSetup_CreateCaptureFilter(setup);
        RecordingTarget target;
        filter->CaptureScene(BoxRequest(), lumps, target);
        EXPECT_EQ(target.captured, c.captured);
    }

    // The frustum filter's classification: the object's answer, VIS_BIT_2 for a seen lump; a lump without
    // an object leaves the caller's result word alone.
    QV::CaptureFilter_Frustum frustum;
    std::uint32_t result = 0xAA;
    EXPECT_EQ(frustum.Classify(owned[2].get(), BoxRequest(), &result), 0u);
    EXPECT_EQ(result, 0xAAu);
    EXPECT_EQ(frustum.Classify(owned[1].get(), BoxRequest(), &result), 0u);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(frustum.Classify(owned[0].get(), BoxRequest(), &result), 2u);
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(owned[0]->flags & QV::Lump::VIS_BIT_2);
    // A lump whose exclusion mask meets the request's is not visible, object or not.
    QV::CaptureRequest excluding = BoxRequest();
    excluding.exclusionMask = 0x4;
    owned[0]->captureExclusion = 0x4;
    EXPECT_EQ(frustum.Classify(owned[0].get(), excluding, &result), 0u);
    EXPECT_EQ(result, 1u);
    owned[0]->captureExclusion = 0;
    QV::CaptureFilter_None none;
    EXPECT_EQ(none.Classify(owned[0].get(), BoxRequest(), &result), 0u);
    EXPECT_EQ(result, 3u);

    // Caster lists: emptied, room for 1024, filled with what passes.
    std::vector<QV::Lump*> lists[2] = {{owned[2].get()}, {}};
    frustum.FilterCasterLumps(BoxRequest(), lumps, lists, 2);
    for (const auto& list : lists) {
        EXPECT_GE(list.capacity(), 1024u);
        // The bare lump has no object: its result stays clear, so it passes as the frustum filter's
        // classification leaves it.
        EXPECT_EQ(list.size(), 3u);
    }
}

// Every lump a scene capture hands over carries this frame's number afterwards (what poses only drawn
// lumps reads); a lump the filter passes over, or the request excludes, keeps its old stamp.
TEST(CaptureFilters, CapturedLumpsAreStampedWithTheFrame) {
    constexpr std::uint32_t kOld = 0xDEADu;
    ASSERT_NE(qv_System_GetFrameCount(), kOld);
    const struct {
        std::int32_t type;
        bool seenStamped, hiddenStamped;
    } cases[] = {{0, false, false}, {1, true, true}, {2, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto seen = MakeLump("seen", new SeenObject(true));
        auto hidden = MakeLump("hidden", new SeenObject(false));
        auto excluded = MakeLump("excluded", new SeenObject(true));
        excluded->captureExclusion = 0x4;
        std::vector<QV::Lump*> lumps = {seen.get(), hidden.get(), excluded.get()};
        for (QV::Lump* lump : lumps) lump->visitFrame = kOld;
        QV::CaptureSetup setup;
        setup.type = c.type;
        auto filter = QV::qv_CaptureSetup_CreateCaptureFilter(setup);
        QV::CaptureRequest request = BoxRequest();
        request.exclusionMask = 0x4;
        RecordingTarget target;
        filter->CaptureScene(request, lumps, target);
        EXPECT_EQ(seen->visitFrame, c.seenStamped ? qv_System_GetFrameCount() : kOld);
        EXPECT_EQ(hidden->visitFrame, c.hiddenStamped ? qv_System_GetFrameCount() : kOld);
        EXPECT_EQ(excluded->visitFrame, kOld);
    }
}

TEST(CaptureFilters, TheFrustumKeepsTheLightsThatReachIt) {
    auto light = [](const char* name, int kind, float range, qvV3 at) {
        const float colour[4] = {1, 1, 1, 1};
        QV::Light* made = QV::qv_Light_Create(kind, colour, range, 30, 45, 0.1f, 0, nullptr, 0, 0, 0, 0, 0);
        auto lump = MakeLump(name, made);
        lump->worldMatrix.m[3][0] = at.x;
        lump->worldMatrix.m[3][1] = at.y;
        lump->worldMatrix.m[3][2] = at.z;
        return lump;
    };
    std::vector<std::unique_ptr<QV::Lump>> owned;
    owned.push_back(light("far-point", 1, 5.0f, {100, 0, 0}));
    owned.push_back(light("sun", 0, 1.0f, {1000, 1000, 1000}));
    owned.push_back(light("reaching-point", 1, 5.0f, {14, 0, 0}));  // 4 outside, range 5
    owned.push_back(MakeLump("not-a-light", new SeenObject(true)));
    auto parent = std::make_unique<QV::Lump>("parent");
    parent->flags &= ~QV::Lump::ACTIVE;
    owned.push_back(light("under-disabled", 1, 5.0f, {0, 0, 0}));
    parent->AppendChild(owned.back().get());
    std::vector<QV::Lump*> lights;
    for (auto& lump : owned) lights.push_back(lump.get());

    QV::CaptureFilter_Frustum frustum;
    std::uint32_t visible = 99;
    frustum.FilterLights(BoxRequest(), lights, &visible);
    ASSERT_EQ(visible, 2u);
    EXPECT_STREQ(lights[0]->GetName(), "sun");
    EXPECT_STREQ(lights[1]->GetName(), "reaching-point");
    EXPECT_EQ(lights.size(), owned.size()) << "the culled ones stay behind the count";

    QV::CaptureFilter_None none;
    visible = 7;
    none.FilterLights(BoxRequest(), lights, &visible);
    EXPECT_EQ(visible, 7u);
    owned.back()->Detach();
}

// 8 workers capture one set of lumps at once, as 8 views would: the visibility bits are set atomically
// (ThreadSanitizer watches this binary) and every view gets every seen lump.
TEST(CaptureFilters, ViewsCaptureOneWorldInParallel) {
    std::vector<std::unique_ptr<QV::Lump>> owned;
    std::vector<QV::Lump*> lumps;
    for (int i = 0; i < 500; ++i) {
        owned.push_back(MakeLump(("l" + std::to_string(i)).c_str(), new SeenObject(i % 3 != 0)));
        lumps.push_back(owned.back().get());
    }
    QV::CaptureFilter_Frustum frustum;
    std::vector<RecordingTarget> targets(8);
    std::vector<std::thread> workers;
    for (int v = 0; v < 8; ++v)
        workers.emplace_back([&, v] { frustum.CaptureScene(BoxRequest(), lumps, targets[static_cast<std::size_t>(v)]); });
    for (std::thread& worker : workers) worker.join();
    for (const RecordingTarget& target : targets) EXPECT_EQ(target.captured.size(), 333u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ((owned[static_cast<std::size_t>(i)]->flags & QV::Lump::VIS_BIT_2) != 0, i % 3 != 0) << i;
}

// A view of a world: the renderer's filter for the world captures its drawables into the context's
// buckets, with the translucent items' camera distances.
TEST(SceneCapture, AViewsWorldLandsInItsContextBuckets) {
    QV::World* world = qv_World_Create("captured", 4);
    auto* near = new QV::Lump("near");
    near->SetObject(new SeenObject(true, QV::Graphics::kBucketTranslucentFirst));
    near->GetObject()->Release();
    near->SetPosition(qvV3{0, 0, 3});
    world->GetRoot()->AppendChild(near);
    auto* culled = new QV::Lump("culled");
    culled->SetObject(new SeenObject(false));
    culled->GetObject()->Release();
    world->GetRoot()->AppendChild(culled);
    world->RefreshDrawables();
    ASSERT_EQ(world->GetDrawables().size(), 2u);

    QV::Renderer renderer;
    renderer.AddWorld(world);
    QV::Graphics::View view(nullptr, static_cast<qvImage*>(nullptr), nullptr);
    QV::Graphics::ViewRecord record;
    record.view = &view;
    record.world = world;
    QV::RenderContext context;
    context.SetViewRecord(&record);
    qv_Graphics_CaptureScene(renderer, context);
    const auto& items = context.GetList(QV::Graphics::kBucketTranslucentFirst);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].lump, near);
    EXPECT_FLOAT_EQ(items[0].sortDistance, 3.0f);
    EXPECT_TRUE(context.GetList(QV::Graphics::kBucketOpaques).empty());

    // Without a world nothing is captured.
    QV::RenderContext other;
    QV::Graphics::ViewRecord bare;
    bare.view = &view;
    other.SetViewRecord(&bare);
    qv_Graphics_CaptureScene(renderer, other);
    EXPECT_TRUE(other.IsEmpty());
    renderer.RemoveWorld(world);
    qv_World_Destroy(world);
}

// The view's pass hands camera-facing objects its camera's world matrix; a record without a camera lump
// hands none (they then build nothing).
TEST(SceneCapture, CameraFacingObjectsGetTheViewsCameraMatrix) {
    QV::World* world = qv_World_Create("facing", 4);
    auto* facing = new FacingObject;
    auto* lump = new QV::Lump("sprites");
    lump->SetObject(facing);
    facing->Release();
    lump->SetPosition(qvV3{0, 0, 5});
    world->GetRoot()->AppendChild(lump);
    world->RefreshDrawables();
    QV::Renderer renderer;
    renderer.AddWorld(world);
    QV::Graphics::View view(nullptr, static_cast<qvImage*>(nullptr), nullptr);
    QV::Graphics::ViewRecord record;
    record.view = &view;
    record.world = world;

    QV::RenderContext without;
    without.SetViewRecord(&record);
    qv_Graphics_CaptureScene(renderer, without);
    EXPECT_FALSE(facing->had);

    std::unique_ptr<QV::Lump> camera(QV::Lump::CreateCamera(nullptr, 45.0f));
    camera->SetPosition(qvV3{1, 2, -3});
    record.camera = camera.get();
    QV::RenderContext with;
    with.SetViewRecord(&record);
    qv_Graphics_CaptureScene(renderer, with);
    ASSERT_TRUE(facing->had);
    EXPECT_EQ(facing->matrix.m[3][0], 1.0f);
    EXPECT_EQ(facing->matrix.m[3][1], 2.0f);
    EXPECT_EQ(facing->matrix.m[3][2], -3.0f);
    EXPECT_EQ(facing->matrix.m[2][2], 1.0f) << "the camera's own axes";
    renderer.RemoveWorld(world);
    qv_World_Destroy(world);
}

// The objects that choose their own lights while gathered get the view's light list: the world's lights
// that the view's light filter kept, or the list the view's owner gave it instead.
TEST(SceneCapture, GatheredObjectsGetTheViewsLightList) {
    QV::World* world = qv_World_Create("lit", 4);
    auto* facing = new FacingObject;
    auto* lump = new QV::Lump("sprites");
    lump->SetObject(facing);
    facing->Release();
    world->GetRoot()->AppendChild(lump);
    world->RefreshDrawables();
    std::vector<std::unique_ptr<QV::Lump>> lamps;
    for (const char* name : {"sun", "moon"}) {
        lamps.push_back(MakeLump(name, new QV::Light(name)));
        world->AddLight(lamps.back().get());
    }
    QV::Renderer renderer;
    renderer.AddWorld(world);
    QV::Graphics::View view(nullptr, static_cast<qvImage*>(nullptr), nullptr);
    QV::Graphics::ViewRecord record;
    record.view = &view;
    record.world = world;
    qv_Graphics_FilterViewLights(renderer, record);
    ASSERT_EQ(world->GetVisibleLightCount(), 2u);

    QV::RenderContext first;
    first.SetViewRecord(&record);
    qv_Graphics_CaptureScene(renderer, first);
    EXPECT_EQ(facing->lights, world->GetVisibleLights());

    const QV::Graphics::LightListEntry own[] = {{lamps[1].get(), nullptr}};
    record.lights = own;
    record.lightCount = 1;
    QV::RenderContext second;
    second.SetViewRecord(&record);
    qv_Graphics_CaptureScene(renderer, second);
    EXPECT_EQ(facing->lights, std::vector<QV::Lump*>{lamps[1].get()});
    renderer.RemoveWorld(world);
    qv_World_Destroy(world);
}

// A capture of chosen lumps is a camera pass, or, given a light, a pass rendered from it with the light as
// its camera lump; given a filter, its objects' box questions go to that filter with the pass's request.
TEST(SceneCapture, ChosenLumpsSeeThePassKindItsEyeAndItsFilter) {
    std::unique_ptr<QV::Lump> lump = MakeLump("probe", new PassProbe);
    auto* probe = static_cast<PassProbe*>(lump->GetObject());
    QV::Lump light("sun");
    QV::CaptureFilter_Frustum frustum;
    const QV::CaptureRequest request = BoxRequest();
    const struct {
        QV::ICaptureFilter* filter;
        QV::Lump* light;
        int kind;
    } cases[] = {{nullptr, nullptr, 0}, {&frustum, nullptr, 0}, {&frustum, &light, 1}, {nullptr, &light, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << (c.filter != nullptr) << ", light " << (c.light != nullptr));
        probe->seen = PassProbe::Seen{};
        QV::RenderContext context;
        qv_Graphics_CaptureLumps(context, request, {lump.get()}, c.filter, c.light);
        EXPECT_EQ(probe->seen.kind, c.kind);
        EXPECT_EQ(probe->seen.camera, c.light);
        ASSERT_EQ(probe->seen.hasTest, c.filter != nullptr);
        if (!c.filter) continue;
        EXPECT_EQ(probe->seen.inside, 2);
        EXPECT_EQ(probe->seen.outside, 0);
        EXPECT_EQ(probe->seen.insideSize, 1.0f) << "the frustum filter's weight";
    }
}

// A view's pass names the view's camera lump and tests boxes with the world's filter.
TEST(SceneCapture, AViewsPassNamesItsCameraAndTestsBoxesWithTheWorldsFilter) {
    QV::World* world = qv_World_Create("probed", 4);
    auto* probe = new PassProbe;
    auto* lump = new QV::Lump("probe");
    lump->SetObject(probe);
    probe->Release();
    world->GetRoot()->AppendChild(lump);
    world->RefreshDrawables();
    QV::Renderer renderer;
    renderer.AddWorld(world);
    QV::Graphics::View view(nullptr, static_cast<qvImage*>(nullptr), nullptr);
    std::unique_ptr<QV::Lump> camera(QV::Lump::CreateCamera(nullptr, 45.0f));
    QV::Graphics::ViewRecord record;
    record.view = &view;
    record.world = world;
    record.camera = camera.get();
    QV::RenderContext context;
    context.SetViewRecord(&record);
    qv_Graphics_CaptureScene(renderer, context);
    EXPECT_EQ(probe->seen.kind, 0);
    EXPECT_EQ(probe->seen.camera, camera.get());
    EXPECT_TRUE(probe->seen.hasTest);
    float weight = 0.0f;
    const QV::CaptureRequest request = QV::qv_CaptureRequest_FromView(view, 0);
    EXPECT_EQ(probe->seen.inside, renderer.GetCaptureFilter(world)->TestBox(qvBox{{-1, -1, -1}, {1, 1, 1}}, request, &weight));
    renderer.RemoveWorld(world);
    qv_World_Destroy(world);
}

}  // namespace qv_capture_filter_test
