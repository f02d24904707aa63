// The compositor: render-target requests merged per run and per owner, served on a worker (also from
// eight threads at once), the viewport order, retirement, the view pool and the frame's view records.
#include "engine/graphics/render/qv_Compositor.h"

#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/graphics/render/qv_ViewRecord.h"
#include "engine/system/jobs/qv_AutoResetEvent.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using QV::Compositor;
using QV::RenderTargetRequest;
using Sizes = std::vector<std::pair<int, int>>;

namespace {

// Holds the one worker busy until Open, so that the requests queued meanwhile meet in one run.
class WorkerGate {
public:
    WorkerGate() {
        qv_Jobs_Init(1, 0);
        qv_Jobs_SubmitShared(
            [this] {
                m_started.Set();
                m_gate.Wait();
            },
            "test gate", 0);
        m_started.Wait();
    }
    ~WorkerGate() { Open(); qv_Jobs_Shutdown(); }
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;
    // Lets the worker go and waits until every queued job has run.
    void Open() {
        if (m_open) return;
        m_open = true;
        m_gate.Set();
        qv_Jobs_WaitAll(false);
    }

private:
    QV::CAutoResetEvent m_started;
    QV::CAutoResetEvent m_gate;
    bool m_open = false;
};

Sizes Sorted(Sizes sizes) {
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

}  // namespace

class CompositorTest : public ::testing::Test {
protected:
    ~CompositorTest() override {
        EXPECT_EQ(Compositor::GetPendingRequestCount(), 0);
        EXPECT_EQ(Compositor::GetFreeRequestNodeCount(), Compositor::kRequestNodes) << "every pool node came back";
    }
    qv_image_test::HeadlessGraphics graphics;
};

TEST_F(CompositorTest, ARunMergesTheRequestsOfOneOwner) {
    struct Case {
        Sizes requests;
        Sizes made;
    };
    const Case cases[] = {
        {{{512, 256}, {256, 256}}, {{512, 256}}},
        {{{256, 256}, {512, 256}}, {{512, 256}}},
        {{{512, 256}, {256, 512}}, {{256, 512}, {512, 256}}},
        {{{128, 64}, {128, 64}}, {{128, 64}}},
        {{{128, 64}, {128, 96}}, {{128, 96}}},
    };
    for (const Case& c : cases) {
        Compositor owner;
        {
            WorkerGate gate;
            for (const auto& [w, h] : c.requests)
                Compositor::QueueRenderTargetRequest(
                    {&owner, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)});
            EXPECT_TRUE(Compositor::IsProcessingScheduled());
            EXPECT_EQ(Compositor::GetPendingRequestCount(), static_cast<std::int32_t>(c.requests.size()));
            EXPECT_TRUE(Compositor::IsRenderTargetRequested({nullptr, static_cast<std::uint16_t>(c.requests[0].first),
                                                             static_cast<std::uint16_t>(c.requests[0].second)}))
                << "the owner is not compared";
            gate.Open();
        }
        EXPECT_EQ(Sorted(owner.GetPooledTargetSizes()), c.made) << c.requests.size() << " requests";
        EXPECT_FALSE(Compositor::IsProcessingScheduled());
    }
}

// Each target lands in the pool of the compositor that asked for it, even when another owner's request
// in the same run would cover it.
TEST_F(CompositorTest, EachTargetGoesToItsOwnRequestersPool) {
    Compositor first;
    Compositor second;
    {
        WorkerGate gate;
        Compositor::QueueRenderTargetRequest({&first, 512, 256});
        Compositor::QueueRenderTargetRequest({&second, 256, 256});
        gate.Open();
    }
    EXPECT_EQ(first.GetPooledTargetSizes(), (Sizes{{512, 256}}));
    EXPECT_EQ(second.GetPooledTargetSizes(), (Sizes{{256, 256}}));
}

// A requester gone before its run gets nothing: the run lets the target go rather than handing it to a
// compositor that no longer exists.
TEST_F(CompositorTest, ARunForARequesterThatHasGoneLetsTheTargetGo) {
    const std::int32_t before = graphics.Device()->GetLiveObjectCount();
    {
        WorkerGate gate;
        {
            Compositor gone;
            Compositor::QueueRenderTargetRequest({&gone, 64, 32});
        }
        gate.Open();
    }
    EXPECT_EQ(graphics.Device()->GetLiveObjectCount(), before) << "the target made for it was released";
}

// Without a fitting target the compositor queues one request and returns nothing; after the run the same
// call hands the target out of the pool.
TEST_F(CompositorTest, RequestRenderTargetQueuesThenServesFromThePool) {
    Compositor owner;
    {
        WorkerGate gate;
        EXPECT_EQ(owner.RequestRenderTarget(300, 200), nullptr);
        EXPECT_EQ(owner.RequestRenderTarget(300, 200), nullptr);
        EXPECT_EQ(Compositor::GetPendingRequestCount(), 1) << "an equal request is queued once";
        EXPECT_EQ(owner.RequestRenderTarget(0, 200), nullptr);
        EXPECT_EQ(Compositor::GetPendingRequestCount(), 1) << "a zero side asks for nothing";
        gate.Open();
    }
    qvImage* target = owner.RequestRenderTarget(300, 200);
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target->name, "DynamicRenderTarget");
    EXPECT_EQ(target->creationFlags, 0x83u);
    EXPECT_EQ(owner.GetPooledTargetCount(), 0u);
    owner.ReturnRenderTarget(target);
    EXPECT_EQ(owner.GetPooledTargetCount(), 1u);
}

// A request made after a run has taken the queue schedules the next run, which serves it.
TEST_F(CompositorTest, ARequestAfterARunSchedulesTheNext) {
    Compositor owner;
    WorkerGate gate;
    Compositor::QueueRenderTargetRequest({&owner, 64, 64});
    gate.Open();
    EXPECT_FALSE(Compositor::IsProcessingScheduled());
    Compositor::QueueRenderTargetRequest({&owner, 32, 16});
    qv_Jobs_WaitAll(false);
    EXPECT_EQ(Sorted(owner.GetPooledTargetSizes()), (Sizes{{32, 16}, {64, 64}}));
}

// Eight threads queue requests (beyond the node block, so heap nodes too) while the worker runs; every
// request is served, the counts return to zero and every pooled node comes back.
TEST_F(CompositorTest, RequestsFromEightThreadsAreAllServed) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 40;
    std::vector<std::unique_ptr<Compositor>> owners;
    for (int i = 0; i < kThreads; ++i) owners.push_back(std::make_unique<Compositor>());
    qv_Jobs_Init(2, 0);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    const auto side = static_cast<std::uint16_t>(16 << (i % 4));
                    Compositor::QueueRenderTargetRequest({owners[static_cast<std::size_t>(t)].get(), side,
                                                          static_cast<std::uint16_t>(side / 2)});
                    (void)Compositor::IsRenderTargetRequested({nullptr, side, side});
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        qv_Jobs_WaitAll(false);
    }
    qv_Jobs_Shutdown();
    for (const auto& owner : owners) {
        const Sizes sizes = owner->GetPooledTargetSizes();
        ASSERT_FALSE(sizes.empty());
        // The largest request of each owner is covered by a target of its own pool.
        EXPECT_TRUE(std::any_of(sizes.begin(), sizes.end(), [](const auto& s) { return s.first >= 128 && s.second >= 64; }));
    }
    EXPECT_FALSE(Compositor::IsProcessingScheduled());
}

// ---- Viewports and views -----------------------------------------------------------------------------

TEST_F(CompositorTest, ViewportsDrawByPriorityThenAttachOrder) {
    Compositor compositor;
    EXPECT_EQ(compositor.CreateViewport(0, 0, 0, 0, 0, 100), nullptr) << "zero area";
    EXPECT_EQ(compositor.CreateViewport(0, 0, 0, 0, 100, 0), nullptr) << "zero area";
    QV::Viewport* late = compositor.CreateViewport(5, 0, 0, 0, 320, 200);
    QV::Viewport* early = compositor.CreateViewport(1, 0, 0, 0, 320, 200);
    QV::Viewport* second = compositor.CreateViewport(5, 0, 10, 20, 160, 100);
    ASSERT_NE(late, nullptr);
    ASSERT_EQ(compositor.GetPairs().size(), 3u);
    EXPECT_EQ(compositor.GetPairs()[0].first, early);
    EXPECT_EQ(compositor.GetPairs()[1].first, late);
    EXPECT_EQ(compositor.GetPairs()[2].first, second) << "equal priorities keep their attach order";
    std::int32_t rect[4] = {};
    compositor.GetPairs()[2].second->GetViewport(rect);
    EXPECT_EQ(std::vector<std::int32_t>(rect, rect + 4), (std::vector<std::int32_t>{10, 20, 160, 100}));
    EXPECT_FLOAT_EQ(second->GetAspect(), 1.6f);

    // The frame renders the enabled ones, in that order.
    second->SetEnabled(false);
    const std::vector<QV::Graphics::ViewRecord*>& records = compositor.CollectViewRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->view, compositor.GetPairs()[0].second.get());
    EXPECT_EQ(records[1]->view, compositor.GetPairs()[1].second.get());
}

// A view record carries what its viewport's owner set, and follows the viewport when it moves.
TEST_F(CompositorTest, ViewRecordsCarryTheirViewportsSettings) {
    Compositor compositor;
    QV::Viewport* shown = compositor.CreateViewport(200, 250, 0, 0, 320, 200);
    QV::Viewport* kept = compositor.CreateViewport(400, 400, 0, 0, 320, 200);
    ASSERT_TRUE(shown && kept);
    QV::World own("frame test world", 4);
    own.SetColour(0xff404040u);
    shown->SetWorld(&own);
    shown->SetFlags(11);
    shown->SetColour(0xff3c0078u);
    shown->SetCullingSize(1920, 1080);
    kept->SetRenderedEachFrame(false);

    std::vector<QV::Graphics::ViewRecord*> records = compositor.CollectViewRecords();
    ASSERT_EQ(records.size(), 1u) << "a viewport without per-frame rendering is kept but not drawn";
    const QV::Graphics::ViewRecord& record = *records[0];
    EXPECT_FLOAT_EQ(record.view->GetCullingPixelCount(), 1920.0f * 1080.0f) << "the picture it stands in for";
    EXPECT_EQ(record.flags, 11u);
    EXPECT_EQ(record.clearColour, 0xff3c0078u);
    EXPECT_EQ(record.classification, 250) << "the creation's second value";
    EXPECT_EQ(record.world, &own);
    EXPECT_EQ(record.lighting.ambient, 0xff404040u) << "the world's colour word";

    // Moved after it was attached: the view takes the new rectangle; a viewport without a world shows
    // "DefaultWorld".
    QV::Viewport::Description moved;
    moved.x = 16;
    moved.y = 8;
    moved.width = 100;
    moved.height = 50;
    shown->Setup(moved);
    shown->SetWorld(nullptr);
    kept->SetRenderedEachFrame(true);
    records = compositor.CollectViewRecords();
    ASSERT_EQ(records.size(), 2u);
    std::int32_t rect[4] = {};
    records[0]->view->GetViewport(rect);
    EXPECT_EQ(std::vector<std::int32_t>(rect, rect + 4), (std::vector<std::int32_t>{16, 8, 100, 50}));
    EXPECT_EQ(records[0]->world, qv_World_GetDefault());
    EXPECT_EQ(records[1]->flags, QV::kQvViewportFlagClear) << "a new viewport is cleared first";
    EXPECT_FLOAT_EQ(records[1]->view->GetCullingPixelCount(),
                    float(records[1]->view->GetWidth()) * float(records[1]->view->GetHeight()))
        << "a viewport that gives no size culls against its view's own";
}

// An owner's ambient handed with the description lights the view instead of the world's colour word, for
// as long as the descriptions carry it; the fog colour and range travel with the viewport.
TEST_F(CompositorTest, ViewRecordsTakeTheViewportsAmbientAndFog) {
    Compositor compositor;
    QV::Viewport* viewport = compositor.CreateViewport(200, 250, 0, 0, 320, 200);
    ASSERT_TRUE(viewport);
    QV::World own("ambient test world", 4);
    own.SetColour(0xff404040u);
    viewport->SetWorld(&own);
    viewport->SetFlags(0x11);
    viewport->SetFogColour(qvV3{0.25f, 0.5f, 1.0f});
    viewport->SetFogRange(20.0f, 180.0f);

    const std::uint32_t ambient = 0xff102030u;
    QV::Viewport::Description description;
    description.width = 320;
    description.height = 200;
    description.ambient = &ambient;
    viewport->Setup(description);
    std::vector<QV::Graphics::ViewRecord*> records = compositor.CollectViewRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->lighting.ambient, ambient) << "the description's ambient";
    EXPECT_FLOAT_EQ(records[0]->lighting.fogColour.y, 0.5f);
    EXPECT_FLOAT_EQ(records[0]->lighting.fogStart, 20.0f);
    EXPECT_FLOAT_EQ(records[0]->lighting.fogEnd, 180.0f);

    description.ambient = nullptr;
    viewport->Setup(description);
    records = compositor.CollectViewRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->lighting.ambient, 0xff404040u) << "a description without one gives the world's back";
}

TEST_F(CompositorTest, ARetiredViewportIsDeletedAfterFiveMaintenancePasses) {
    Compositor compositor;
    const int before = QV::Viewport::GetLiveCount();
    QV::Viewport* viewport = compositor.CreateViewport(0, 0, 0, 0, 64, 64);
    ASSERT_NE(viewport, nullptr);
    compositor.RetireViewport(viewport);
    compositor.Maintain();
    EXPECT_TRUE(compositor.GetPairs().empty());
    EXPECT_EQ(compositor.GetPooledViewCount(), 1u) << "the retired viewport's view goes back to the pool";
    for (int pass = 1; pass < 5; ++pass) {
        compositor.Maintain();
        EXPECT_EQ(compositor.GetFreeViewportCount(), 1u) << "pass " << pass;
        EXPECT_EQ(QV::Viewport::GetLiveCount(), before + 1);
    }
    compositor.Maintain();
    EXPECT_EQ(compositor.GetFreeViewportCount(), 0u);
    EXPECT_EQ(QV::Viewport::GetLiveCount(), before);
}

TEST_F(CompositorTest, TemporaryViewportsReuseTheNewestFreeOne) {
    Compositor compositor;
    QV::Viewport* first = compositor.TakeTemporaryViewport(compositor.GetView(nullptr));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetPriority(), QV::kQvTemporaryViewportPriority);
    EXPECT_EQ(first->GetColour(), 0xff000u);
    compositor.Maintain();  // retired at the next maintenance
    EXPECT_EQ(compositor.GetFreeViewportCount(), 1u);
    EXPECT_EQ(compositor.TakeTemporaryViewport(compositor.GetView(nullptr)), first);
    EXPECT_EQ(compositor.GetFreeViewportCount(), 0u);
}

TEST_F(CompositorTest, AReturnedViewIsHandedOutAgainEmpty) {
    Compositor compositor;
    qvImage* target = qv_Image_Create(32, 32, QV_IMAGE_8888, 0x83, "view target", nullptr);
    std::unique_ptr<QV::Graphics::View> view = compositor.GetView(target);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetTarget(0), target);
    EXPECT_EQ(view->GetWidth(), 32u);
    QV::Graphics::View* made = view.get();
    view->GetCapturedLumps().push_back(nullptr);
    compositor.ReturnView(std::move(view));
    EXPECT_NE(compositor.GetView(nullptr).get(), made) << "a view of another target is made anew";
    std::unique_ptr<QV::Graphics::View> again = compositor.GetView(target);
    EXPECT_EQ(again.get(), made);
    EXPECT_TRUE(again->GetCapturedLumps().empty());
    EXPECT_GE(again->GetCapturedLumps().capacity(), QV::kQvViewLumpReserve);
    EXPECT_EQ(compositor.GetPooledViewCount(), 0u);
    again.reset();
    qv_Image_Release(target);
}

TEST_F(CompositorTest, DeferredTargetsAreReleasedWithThePool) {
    qvImage* target = qv_Image_Create(16, 16, QV_IMAGE_8888, 0x83, "deferred target", nullptr);
    ASSERT_NE(qv_Image_TryAddRef(target), nullptr);
    {
        Compositor compositor;
        compositor.DeferTargetRelease(target);
        compositor.ReleaseAll();
    }
    // The compositor's reference went; the test's own is the last.
    EXPECT_EQ(qv_Image_Release(target), nullptr);
}
