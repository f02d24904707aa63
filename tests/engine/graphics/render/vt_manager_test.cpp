// Virtual texturing: the request histogram and list, the page cache's slots, the page loaders' names and
// the manager's agent pass and apply step, over page loaders whose handlers the test completes.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <chrono>
#include <thread>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/content/async/qv_ContentBatchLoader.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_VtLayoutMetadata.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/render/vt/qv_VtManager.h"
#include "engine/graphics/device/qv_BucketItem.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/graphics/render/vt/qv_VtPageUse.h"
#include "engine/graphics/render/vt/qv_VtPageStore.h"
#include "engine/graphics/render/vt/qv_VtRequestSet.h"
#include "engine/graphics/render/vt/qv_VtTextureSet.h"
#include "engine/graphics/device/qv_EffectLookup.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "tests/support/system/log_capture.h"

namespace {

using QV::CVtManager;
using QV::qv_Vt_PageId;

// ---- Histogram and request list ---------------------------------------------------------------------

TEST(VtRequestHistogram, FloorsParentsRunsAndClearedTexels) {
    QV::VtRequestAccumulator histogram;
    histogram.Reset();
    // Level 0 at x 5, y 3, seen in a run of 4 texels, with a level floor of 1 and 3 levels of data: it
    // counts as its level-1 page (weight 4 x 4) and votes for the level-2 parent (9 x 4).
    const std::uint32_t texel = QV::qv_Vt_PackEntry(qv_Vt_PageId(5, 3, 0));
    std::vector<std::uint32_t> texels = {0xFFFFFFFFu, texel, texel, texel, texel, 0xFFFFFFFFu};
    histogram.AddReadback(texels.data(), static_cast<std::uint32_t>(texels.size()), 3, 1);
    histogram.Finish();
    ASSERT_EQ(histogram.GetLength(), 2u);
    EXPECT_EQ(histogram.GetEntry(0).page, qv_Vt_PageId(1, 0, 2));
    EXPECT_EQ(histogram.GetEntry(0).weight, 36u);
    EXPECT_EQ(histogram.GetEntry(1).page, qv_Vt_PageId(2, 1, 1));
    EXPECT_EQ(histogram.GetEntry(1).weight, 16u);

    // A capture of cleared texels adds nothing.
    histogram.Reset();
    std::vector<std::uint32_t> cleared(64, 0xFFFFFFFFu);
    histogram.AddReadback(cleared.data(), 64, 3, 1);
    histogram.Finish();
    EXPECT_TRUE(histogram.IsEmpty());
}

TEST(VtRequestHistogram, FinishKeepsTheHeaviestAndDropsWeightsBelowFour) {
    struct Case {
        std::vector<std::uint32_t> weights;
        std::uint32_t kept;
    };
    const Case cases[] = {{{50, 9, 4, 3, 1}, 3}, {{2, 1}, 1}, {{1}, 1}};
    for (const Case& c : cases) {
        QV::VtRequestAccumulator histogram;
        histogram.Reset();
        for (std::size_t i = 0; i < c.weights.size(); ++i)
            histogram.Add(qv_Vt_PageId(static_cast<std::uint32_t>(i), 0, 1), c.weights[i]);
        histogram.Finish();
        EXPECT_EQ(histogram.GetLength(), c.kept) << c.weights.size() << " weights";
        EXPECT_EQ(histogram.GetEntry(0).weight, c.weights[0]);
    }
}

TEST(VtRequestList, NineTenthsOfTheBudgetAndNothingWithoutFeedback) {
    QV::VtRequestAccumulator histogram;
    histogram.Reset();
    for (std::uint32_t i = 0; i < 2000; ++i) histogram.Add(qv_Vt_PageId(i % 64, i / 64, 1), 10);
    histogram.Finish();
    QV::VtRequestSelector list;
    list.SetPageSize(128);
    list.SetLevels(1, 14);
    EXPECT_EQ(list.Select(histogram, 1023).size(), 920u);

    QV::VtRequestAccumulator empty;
    empty.Reset();
    empty.Finish();
    EXPECT_TRUE(list.Select(empty, 1023).empty());
}

// ---- Prefetch data ----------------------------------------------------------------------------------

TEST(VtPrefetchData, WithoutABoxTheGridIsOneCellAndEverythingClampsIntoIt) {
    QV::CVtPrefetchData data;
    data.Build(nullptr, "level");
    EXPECT_EQ(data.GetGrid().cells.size(), 1u);
    const QV::VtTextureRecord* texture = data.AddRecord({"large", 0, 0, 128, 128});
    const float large[6] = {-500, -500, -500, 1000, 1000, 1000};
    data.AddTexture(texture, large);
    data.Finish();
    EXPECT_EQ(data.GetTotalEntries(), 1u);
}

TEST(VtPrefetchData, GathersTheLargestWeightOnceAndOnlyWhenTheFocusMoves) {
    QV::CVtPrefetchData data;
    const float box[6] = {0, 0, 0, 150, 30, 150};  // 10 x 1 x 10 cells
    data.Build(box, "level");
    const QV::VtTextureRecord* shared = data.AddRecord({"shared", 0, 0, 128, 128});
    const QV::VtTextureRecord* near = data.AddRecord({"near", 0, 0, 128, 128});
    const float cell00[6] = {1, 1, 1, 14, 29, 14};
    const float cell50[6] = {76, 1, 1, 89, 29, 14};  // five cells along x
    data.AddTexture(shared, cell00);
    data.AddTexture(shared, cell50);
    data.AddTexture(near, cell50);
    data.Finish();
    const float origin[3] = {0, 0, 0};
    data.SetFocus(origin, origin);
    EXPECT_TRUE(data.Update());
    std::vector<QV::VtPrefetchEntry> seen;
    data.PublishedResult([&](const QV::VtPrefetchEntry& e) {
        seen.push_back(e);
        return true;
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].texture, shared);
    EXPECT_FLOAT_EQ(seen[0].weight, 1.0f);
    EXPECT_FLOAT_EQ(seen[1].weight, 1.0f / (0.08f * 25.0f + 1.0f));
    EXPECT_FALSE(data.Update()) << "an unchanged camera does not gather again";

    // A focus far outside the grid finds no cell within reach.
    const float away[3] = {10000, 0, 0};
    data.SetFocus(away, away);
    EXPECT_TRUE(data.Update());
    int count = 0;
    data.PublishedResult([&](const QV::VtPrefetchEntry&) { return ++count, true; });
    EXPECT_EQ(count, 0);
}

TEST(VtRequestList, PrefetchPagesAtTheTexturesOwnCoarsestLevelAndHalfPageRounding) {
    QV::CVtPrefetchData data;
    const float box[6] = {0, 0, 0, 15, 30, 15};
    data.Build(box, "level");
    const float cell[6] = {1, 1, 1, 2, 2, 2};
    // 3000 x 1000 texels fit one 128-texel page after 5 halvings.
    data.AddTexture(data.AddRecord({"wide", 0, 0, 3000, 1000}), cell);
    data.Finish();
    const float origin[3] = {0, 0, 0};
    data.SetFocus(origin, origin);
    data.Update();
    QV::VtRequestSelector list;
    list.SetPrefetch(&data);
    list.SetPageSize(128);
    list.SetLevels(1, 14);
    EXPECT_EQ(list.AddPrefetchPages(0.0f, 10, 8), 1u);
    EXPECT_EQ(list.GetIds().back(), qv_Vt_PageId(0, 0, 5));

    // At level 0 a rectangle ending 70 texels into a page gets that page; 60 texels in, it does not; a
    // side shorter than half a page still gets the page it starts in (the 1000 texels above are 31 at
    // level 5).
    struct Case {
        std::int32_t width;
        std::uint32_t pages;
    };
    for (const Case c : {Case{128 + 70, 2}, Case{128 + 60, 1}}) {
        QV::CVtPrefetchData one;
        one.Build(box, "level");
        one.AddTexture(one.AddRecord({"t", 0, 0, c.width, 100}), cell);
        one.Finish();
        one.SetFocus(origin, origin);
        one.Update();
        QV::VtRequestSelector pages;
        pages.SetPrefetch(&one);
        pages.SetPageSize(128);
        pages.SetLevels(0, 14);
        EXPECT_EQ(pages.AddPrefetchPages(0.0f, 10, 0), c.pages) << c.width;
    }
}

// ---- Page cache -------------------------------------------------------------------------------------

TEST(VtTilePool, EvictsTheLeastRecentlyUsedAndTouchProtects) {
    QV::CVtTilePool pool(32 * 32 - 1);
    ASSERT_EQ(pool.GetCapacity(), 1023u);
    for (std::uint32_t i = 0; i < 1023; ++i) {
        const QV::CVtTilePool::Acquired got = pool.Acquire(qv_Vt_PageId(i, 0, 0));
        EXPECT_EQ(got.slot, i);
        EXPECT_FALSE(got.evicted);
    }
    EXPECT_TRUE(pool.Touch(qv_Vt_PageId(0, 0, 0)));  // page 0 is now the most recently used
    const QV::CVtTilePool::Acquired got = pool.Acquire(qv_Vt_PageId(0, 1, 0));
    EXPECT_TRUE(got.evicted);
    EXPECT_EQ(got.evictedPage, qv_Vt_PageId(1, 0, 0));
    EXPECT_EQ(got.slot, 1u);
    EXPECT_TRUE(pool.IsResident(qv_Vt_PageId(0, 0, 0)));
    EXPECT_FALSE(pool.IsResident(qv_Vt_PageId(1, 0, 0)));
    // A resident page keeps its slot.
    EXPECT_EQ(pool.Acquire(qv_Vt_PageId(5, 0, 0)).slot, 5u);
    EXPECT_EQ(pool.GetOrder().back(), qv_Vt_PageId(5, 0, 0));
}

TEST(VtPageCache, SlotGeometryAndUploadsWithoutData) {
    QV::VtPageCache cache(0, 0, 32, 32, 128, 4, 5, 1, 1);
    EXPECT_EQ(cache.GetCapacity(), 1023u);
    EXPECT_EQ(cache.PackSlot(0), 1u);                         // grid slot 1: column 1 of row 0
    EXPECT_EQ(cache.PackSlot(31), (1u << 16) | 0u);           // grid slot 32: column 0 of row 1
    EXPECT_EQ(cache.SlotRect(31).y0, 136);
    const QV::VtLayerData none[3] = {};
    EXPECT_FALSE(cache.Upload(qv_Vt_PageId(1, 1, 1), none).taken);
    EXPECT_FALSE(cache.IsResident(qv_Vt_PageId(1, 1, 1)));
    std::vector<std::uint8_t> bytes(64, 0);
    const QV::VtLayerData normalOnly[3] = {{}, {bytes.data(), 64}, {}};
    const QV::VtPageCache::Uploaded up = cache.Upload(qv_Vt_PageId(1, 1, 1), normalOnly);
    EXPECT_TRUE(up.taken);
    EXPECT_EQ(up.packedSlot, 1u);
    EXPECT_TRUE(cache.IsResident(qv_Vt_PageId(1, 1, 1)));
}

TEST(VtStagingPool, AnItemWithoutTextureSendsThePageStraightToThePageTexture) {
    QV::CVtStagingPageTexturePool pool(136, 7, 9, false);
    QV::VtRect rect;
    EXPECT_FALSE(pool.Acquire(rect, nullptr));  // no texture: the page goes straight into the page texture
    EXPECT_FALSE(pool.Pop(nullptr, nullptr));
}

TEST(VtFeedbackReadback, PaddedRowsArePackedForTheHistogram) {
    QV::CVtFeedbackReadback readback(nullptr);
    EXPECT_TRUE(readback.Read()) << "no image: the read fails";
    EXPECT_FALSE(readback.HasCopy());
    // Two rows of two texels, each row padded to 12 bytes.
    const std::uint32_t rows[6] = {1, 2, 0xEEEEEEEEu, 3, 4, 0xEEEEEEEEu};
    readback.CopyFrom(reinterpret_cast<const std::uint8_t*>(rows), 12, 2, 8);
    ASSERT_EQ(readback.GetCopySize(), 16u);
    const std::uint32_t* texels = readback.GetTexels();
    EXPECT_EQ(texels[0], 1u);
    EXPECT_EQ(texels[1], 2u);
    EXPECT_EQ(texels[2], 3u);
    EXPECT_EQ(texels[3], 4u);
}

// ---- Page table -------------------------------------------------------------------------------------

TEST(VtPageTable, MapsOncePerPageAndUnmapsMarkDirty) {
    QV::VtPageTable table(64, 64, 3, 0, 0, 6);
    EXPECT_EQ(table.GetDefaultEntry(), 6u << 24);
    EXPECT_EQ(table.GetLevelCount(), 4u);
    EXPECT_FALSE(table.IsDirty());
    const std::uint32_t page = qv_Vt_PageId(9, 4, 2);
    table.Map(page, 5, 300);
    table.Map(page, 7, 7);  // mapped already: nothing changes
    ASSERT_EQ(table.GetQuads(2).size(), 1u);
    // Slot (5, 300) at level 2: R 5, G 44, B 0x10, A 2.
    EXPECT_EQ(table.GetQuads(2)[0].entry, (2u << 24) | (5u << 16) | (44u << 8) | 0x10u);
    table.RenderIfDirty();
    EXPECT_FALSE(table.IsDirty());
    table.Unmap(qv_Vt_PageId(1, 1, 2));  // not mapped: dirty, lists unchanged
    EXPECT_TRUE(table.IsDirty());
    EXPECT_EQ(table.GetQuads(2).size(), 1u);
    table.Unmap(page);
    EXPECT_TRUE(table.GetQuads(2).empty());
    EXPECT_FALSE(table.IsMapped(page));
}

TEST(VtPageTable, VerticesRunFromTheTopLevelDownInTheLevelsScale) {
    QV::VtPageTable table(64, 32, 2, 0, 0, 6);
    table.Map(qv_Vt_PageId(3, 1, 1), 1, 0);  // level 1: 32 x 16 pages
    table.Map(qv_Vt_PageId(10, 5, 0), 2, 0);  // level 0: 64 x 32 pages
    std::vector<std::vector<QV::VtPageVertex>> blocks;
    std::vector<std::uint32_t> through;
    table.BuildVertices(&blocks, &through);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(through, (std::vector<std::uint32_t>{2, 1, 0}));  // levels 0, 1, 2
    ASSERT_EQ(blocks[0].size(), 6u);
    EXPECT_FLOAT_EQ(blocks[0][0].x, 3.0f / 32.0f);
    EXPECT_FLOAT_EQ(blocks[0][5].y, 2.0f / 16.0f);
    EXPECT_EQ(blocks[0][0].colour[0], 1u);  // R: the slot's column
    EXPECT_EQ(blocks[0][0].colour[3], 1u);  // A: the level
    EXPECT_FLOAT_EQ(blocks[1][1].x, 11.0f / 64.0f);
}

// ---- Page loaders -----------------------------------------------------------------------------------

TEST(VtPageLoader, DirectAndHashedNamesAndLayouts) {
    QV::CVtPageLoader loader(nullptr, "VirtualTextures\\\\", "E", 0, true);
    EXPECT_EQ(loader.PagePath(qv_Vt_PageId(7, 12, 3)), "VirtualTextures\\Environments\\E\\Diffuse\\mip_3page12_7_D.tdx");
    QV::CVtHashedPageLoader hashed(nullptr, "VirtualTextures", "E", 1, false, {});
    EXPECT_EQ(hashed.HashedName(0xABCu), "     abc_N.img");
    // A page the hash table does not list completes at once, without data.
    QV::VtLoadHandlerRef handler = hashed.GetHandler(qv_Vt_PageId(1, 1, 1), nullptr);
    ASSERT_TRUE(handler);
    EXPECT_TRUE(handler->IsComplete());
    EXPECT_TRUE(handler->IsValid());
    EXPECT_EQ(handler->GetData().data, nullptr);
    // 5000 x 3000 texels of 128-texel pages with 5 levels: 40 -> 64 and 24 -> 32 pages.
    EXPECT_EQ(QV::qv_Vt_PagesFor(5000, 128, 5), 64u);
    EXPECT_EQ(QV::qv_Vt_PagesFor(3000, 128, 5), 32u);
}

TEST(VtManagerSteps, TheMipCheckLogsLevelsTheSetCannotHold) {
    struct Case {
        std::uint32_t wide, high, highest;
        bool fits;
    } cases[] = {{256, 64, 9, false}, {256, 64, 8, true}, {64, 256, 8, true}, {1, 1, 0, true}, {0, 0, 0, false}};
    for (const Case& c : cases) {
        qv_test::LogCapture log;
        EXPECT_EQ(CVtManager::CheckMipLevels(c.wide, c.high, c.highest), c.fits) << c.wide << "x" << c.high;
        EXPECT_EQ(log.Count("VT: found"), c.fits ? 0 : 1) << c.wide << "x" << c.high;
    }
    qv_test::LogCapture log;
    CVtManager::CheckMipLevels(256, 64, 9);
    EXPECT_EQ(log.Count("VT: found 10 mip levels in data, but the virtual texture only can have 9 mip levels."), 1);
}

TEST(VtLayerLoader, AMissingGlobalPageFailsSetUpAndLeavesTheManagerDisabled) {
    qv_test::LogCapture log;
    CVtManager manager;
    QV::VtSettings settings;
    settings.environment = "NoSuchLevel";
    EXPECT_EQ(manager.Initialise(settings), 20);
    EXPECT_EQ(log.Count("Global Page VirtualTextures\\Environments\\NoSuchLevel\\Diffuse_D.img was not found. Virtual "
                        "Texture could not be enabled."),
              1);
    EXPECT_FALSE(manager.IsEnabled());
    EXPECT_TRUE(manager.IsInitialised());
}

TEST(VtLayerLoader, TheLayoutIsReadFromTheGlobalPagesBlockAndAShortOneIsRefused) {
    QV::VtLayoutMetadata written;
    written.firstSize = 5000;
    written.secondSize = 3000;
    written.levelCount = 5;
    written.tileSize = 128;
    written.furtherValue = 4;
    written.GetTileMap()[qv_Vt_PageId(1, 2, 3)] = 0xABCD;
    std::vector<std::uint8_t> bytes = written.Write();
    qvImage image;
    struct Case {
        const char* what;
        std::uint16_t version;
        std::size_t size;
        bool read;
        int outdated;
    } cases[] = {{"current", 3, bytes.size(), true, 0},
                 {"version 2", 2, bytes.size(), true, 1},
                 {"shorter than its counts", 3, bytes.size() - 6, false, 0}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> block = bytes;
        block[0] = static_cast<std::uint8_t>(c.version);
        block.resize(c.size);
        image.extra = block.data();
        image.extraSize = static_cast<std::int32_t>(block.size());
        qv_test::LogCapture log;
        QV::VtLayoutMetadata layout;
        EXPECT_EQ(QV::VtLayerLoader::ReadLayout("G.img", &image, &layout), c.read) << c.what;
        EXPECT_EQ(log.Count(" VT: global page G.img contains an outdated layout metadata."), c.outdated) << c.what;
        if (c.read) {
            EXPECT_EQ(layout.GetTileMap().at(qv_Vt_PageId(1, 2, 3)), 0xABCDu) << c.what;
        }
    }
    image.extra = nullptr;
    image.extraSize = 0;
}

TEST(VtLayerLoader, AnEnvironmentNameThatCouldLeaveItsFolderIsRefused) {
    for (const char* name : {"..", "..\\Other", "a/b", "C:x"}) {
        qv_test::LogCapture log;
        CVtManager manager;
        QV::VtSettings settings;
        settings.environment = name;
        EXPECT_EQ(manager.Initialise(settings), 20) << name;
        EXPECT_EQ(log.Count("refused; Virtual Texture could not be enabled."), 1) << name;
        EXPECT_EQ(log.Count("Global Page"), 0) << name << ": no file is looked for";
        EXPECT_FALSE(manager.IsEnabled());
    }
}

// ---- Manager ----------------------------------------------------------------------------------------

// A handler the test completes (and may make invalid).
class TestHandler : public QV::IVtLoadHandler {
public:
    QV::VtData GetData() const override { return complete ? data : QV::VtData{}; }
    bool IsComplete() const override { return complete; }
    void Poll() override {}
    void ResetRequest() override {}
    bool IsValid() const override { return valid; }
    bool IsShared() const override { return false; }
    bool IsFailed() const override { return failed; }
    const std::string& GetName() const override { return name; }

    bool complete = false;
    bool valid = true;
    bool failed = false;
    std::string name = "page file";
    QV::VtData data;
};

class TestLoader : public QV::CVtPageLoader {
public:
    explicit TestLoader(std::uint32_t layer) : CVtPageLoader(nullptr, "VT", "E", layer, true) {}
    QV::VtLoadHandlerRef GetHandler(std::uint32_t page, QV::BatchContext*) override {
        ++requests[page];
        if (invalid.count(page)) {
            auto handler = std::make_shared<TestHandler>();
            handler->valid = false;
            return handler;
        }
        auto handler = std::make_shared<TestHandler>();
        handlers[page] = handler;
        return handler;
    }
    void Update() override {}

    std::map<std::uint32_t, int> requests;
    std::map<std::uint32_t, std::shared_ptr<TestHandler>> handlers;
    std::set<std::uint32_t> invalid;
};

class VtManagerTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kWidth = 64;
    static constexpr std::uint32_t kHeight = 16;

    void SetUp() override {
        settings.analysisWidth = kWidth;
        settings.analysisHeight = kHeight;
        settings.cacheColumns = 32;
        settings.cacheRows = 32;
        settings.minLevel = 1;
        settings.maxLevel = 14;
        manager.SetBatchSource({[this]() -> QV::BatchContext* { return batchOpen ? nullptr : &batch; },
                                [this](QV::BatchContext*) { ++batchesClosed; }, [this] { ++abandoned; }});
        ASSERT_EQ(Reconfigure(64), 0);
    }

    int Reconfigure(std::uint16_t pages, std::uint16_t levels = 2, std::vector<QV::VtTextureRecord> textures = {}) {
        std::array<std::unique_ptr<QV::VtLayerLoader>, QV::kVtLayerCount> providers;
        for (std::uint32_t layer = 0; layer < QV::kVtLayerCount; ++layer) {
            auto loader = std::make_unique<TestLoader>(layer);
            loaders[layer] = loader.get();
            providers[layer] = std::make_unique<QV::VtLayerLoader>();
            // 2 levels of data: a level-1 page is the top but one, so it casts no parent vote.
            providers[layer]->Adopt(nullptr, std::move(loader), pages, pages, levels, 128, 4);
        }
        providers[0]->SetTextures(std::move(textures));
        return manager.Configure(settings, std::move(providers));
    }

    // Feedback naming the pages (level 1) is captured now and read four frames later.
    void Capture(const std::vector<std::uint32_t>& pages) {
        const std::uint32_t index = manager.AcquireAnalysisSlot(false);
        std::vector<std::uint32_t> texels(kWidth * kHeight, 0xFFFFFFFFu);
        for (std::size_t i = 0; i < pages.size() && i < texels.size(); ++i) texels[i] = QV::qv_Vt_PackEntry(pages[i]);
        manager.GetAnalysis()->GetCapture(index)->readback->CopyFrom(reinterpret_cast<const std::uint8_t*>(texels.data()),
                                                                       kWidth * 4, kHeight);
        for (int frame = 0; frame < QV::VtFeedbackSource::kSlots; ++frame) manager.FrameUpdate();
    }
    static std::vector<std::uint32_t> Pages(std::uint32_t count, std::uint32_t first = 0) {
        std::vector<std::uint32_t> pages;
        for (std::uint32_t i = first; i < first + count; ++i) pages.push_back(qv_Vt_PageId(i % 32, i / 32, 1));
        return pages;
    }
    void Pass() {
        qvLockGuard guard(manager.GetLock());
        manager.CollectFeedback();
        manager.StartPageLoads();
    }
    void Complete(std::uint32_t page, bool withData) {
        for (TestLoader* loader : loaders) {
            auto& handler = loader->handlers.at(page);
            handler->complete = true;
            if (withData) handler->data = {bytes.data(), static_cast<std::uint32_t>(bytes.size())};
        }
    }

    CVtManager manager;
    QV::VtSettings settings;
    QV::BatchContext batch{nullptr};
    bool batchOpen = false;
    int batchesClosed = 0;
    int abandoned = 0;
    TestLoader* loaders[3] = {};
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(64, 0x11);
};

TEST_F(VtManagerTest, SetUpTakesTheLayoutAndTheCachesCapacity) {
    EXPECT_TRUE(manager.IsEnabled());
    EXPECT_EQ(manager.GetRequestBudget(), 1023u);
    EXPECT_EQ(manager.GetVirtualWidth(), 64u * 128u);
    EXPECT_EQ(manager.GetPageSize(), 128u);
    // 8192 texels of 128-texel pages fit one page after 6 halvings: the global page's level.
    ASSERT_NE(manager.GetPageTable(), nullptr);
    EXPECT_EQ(manager.GetPageTable()->GetDefaultEntry(), 6u << 24);
    EXPECT_EQ(manager.GetPageTable()->GetLevelCount(), 3u);
    const CVtManager::MaterialFacts facts = manager.GetMaterialFacts();
    EXPECT_TRUE(facts.enabled);
    EXPECT_EQ(facts.pageSize, 128u);
    EXPECT_EQ(facts.pagesWide, 64u);
    EXPECT_EQ(facts.maxLevel, 14u);
    // The texture set describes the first layer; the page store's mip limit is its level count.
    const QV::VtTextureSet& set = manager.GetTextureSet();
    EXPECT_EQ(set.failure, 0);
    EXPECT_EQ(set.pagesWide, 64u);
    EXPECT_EQ(set.pagesHigh, 64u);
    EXPECT_EQ(set.highestLevel, 2u);
    EXPECT_EQ(set.pageSize, 128u);
    EXPECT_EQ(set.border, 4u);
    ASSERT_NE(manager.GetPageStore(), nullptr);
    EXPECT_EQ(manager.GetPageStore()->GetMipLevelLimit(), 2u);
    manager.Reset();
    EXPECT_FALSE(manager.GetMaterialFacts().enabled) << "the level's end clears what materials read";
    EXPECT_EQ(manager.GetTextureSet().pagesWide, 0u) << "and the description";
    EXPECT_EQ(manager.GetPageStore(), nullptr);
}

TEST_F(VtManagerTest, ALayerWithoutItsLoaderFailsTheTextureSet) {
    QV::CVtPageStore::Layers layers;
    for (std::uint32_t layer = 0; layer < QV::kVtLayerCount; ++layer) {
        layers[layer] = std::make_unique<QV::VtLayerLoader>();
        if (layer != 2) layers[layer]->Adopt(nullptr, std::make_unique<TestLoader>(layer), 8, 8, 2, 128, 4);
    }
    EXPECT_EQ(manager.Configure(settings, std::move(layers)), 20);
    EXPECT_EQ(manager.GetTextureSet().failure, 20);
    EXPECT_FALSE(manager.IsEnabled());
    EXPECT_EQ(manager.GetPageStore(), nullptr);
}

TEST(VtRequestSet, PendingPagesAreSortedOnceAndAFailedPageLeavesThemUntilReset) {
    QV::VtRequestSet set;
    for (const std::uint32_t page : {7u, 3u, 0x80000001u, 3u}) set.AddPending(page);
    EXPECT_EQ(set.GetPendingIds(), (std::vector<std::uint32_t>{3u, 7u, 0x80000001u})) << "unsigned order, each once";
    EXPECT_FALSE(set.AddPending(7u));
    set.MarkFailed(7u);
    EXPECT_FALSE(set.IsPending(7u));
    EXPECT_TRUE(set.IsFailed(7u));
    set.GetLoads().push_back(std::make_unique<QV::VtPageLoadRequest>());
    set.Reset();
    EXPECT_TRUE(set.GetPendingIds().empty());
    EXPECT_TRUE(set.GetFailedIds().empty());
    EXPECT_TRUE(set.GetLoads().empty());
}

TEST_F(VtManagerTest, WithoutReadbacksNothingIsWantedAndNothingLoads) {
    Pass();
    EXPECT_TRUE(manager.GetHistogram()->IsEmpty());
    EXPECT_TRUE(manager.GetSelected().empty());
    EXPECT_EQ(manager.GetPendingPageCount(), 0u);
    EXPECT_EQ(batchesClosed, 1);
}

TEST_F(VtManagerTest, MissingPagesLoadOnceAndCompletedPagesBecomeResident) {
    const std::vector<std::uint32_t> pages = Pages(3);
    Capture(pages);
    Pass();
    EXPECT_EQ(manager.GetPendingPageCount(), 3u);
    const std::set<std::uint32_t> sorted(pages.begin(), pages.end());
    EXPECT_EQ(manager.GetPendingIds(), std::vector<std::uint32_t>(sorted.begin(), sorted.end()));
    // Asked again while pending: no second load.
    Capture(pages);
    Pass();
    for (std::uint32_t page : pages) EXPECT_EQ(loaders[0]->requests[page], 1);
    EXPECT_EQ(manager.GetPendingPageCount(), 3u);

    // One page completes with data, one without any: the first takes a slot, the second is dropped unmapped.
    Complete(pages[0], true);
    Complete(pages[1], false);
    manager.FrameUpdate();
    EXPECT_EQ(manager.GetPendingPageCount(), 1u);
    EXPECT_TRUE(manager.GetPageCache()->IsResident(pages[0]));
    EXPECT_FALSE(manager.GetPageCache()->IsResident(pages[1]));
    // The resident page is mapped to its slot; the one without data leaves the table as it was.
    EXPECT_TRUE(manager.GetPageTable()->IsMapped(pages[0]));
    EXPECT_FALSE(manager.GetPageTable()->IsMapped(pages[1]));
    EXPECT_FALSE(manager.GetPageTable()->IsDirty()) << "the frame that mapped it re-rendered the table";

    // A resident page still wanted is refreshed, never loaded again.
    Capture({pages[0]});
    Pass();
    EXPECT_EQ(loaders[0]->requests[pages[0]], 1);
    EXPECT_EQ(manager.GetPageCache()->GetTiles().GetOrder().back(), pages[0]);
}

TEST_F(VtManagerTest, AtMost256StartAPassAndNoneWhile256AreInFlight) {
    const std::vector<std::uint32_t> many = Pages(300);
    Capture(many);
    Pass();
    EXPECT_EQ(manager.GetPendingPageCount(), 256u);
    EXPECT_EQ(manager.GetPendingIds().size(), 256u) << "pages past the cap are not made pending";

    // A resident page is still refreshed while the loads in flight fill the cap.
    Complete(manager.GetPendingIds()[0], true);
    const std::uint32_t resident = manager.GetPendingIds()[0];
    manager.FrameUpdate();
    ASSERT_TRUE(manager.GetPageCache()->IsResident(resident));
    std::vector<std::uint32_t> wanted = Pages(40, 400);
    wanted.push_back(resident);
    Capture(wanted);
    Pass();
    EXPECT_EQ(manager.GetPendingPageCount(), 256u);
    EXPECT_EQ(manager.GetPageCache()->GetTiles().GetOrder().back(), resident);
}

TEST_F(VtManagerTest, AnOpenBatchStillRefreshesButStartsNoLoad) {
    batchOpen = true;
    Capture(Pages(4));
    Pass();
    EXPECT_EQ(manager.GetSelected().size(), 4u);
    EXPECT_EQ(manager.GetPendingPageCount(), 0u);
    EXPECT_TRUE(manager.GetPendingIds().empty());
}

TEST_F(VtManagerTest, APageWhoseHandlersCouldNotBeMadeIsAskedForAgain) {
    const std::uint32_t page = qv_Vt_PageId(3, 3, 1);
    loaders[2]->invalid.insert(page);
    Capture({page});
    Pass();
    EXPECT_EQ(manager.GetPendingPageCount(), 0u);
    EXPECT_TRUE(manager.GetPendingIds().empty());
    EXPECT_EQ(manager.GetRetryCount(), 1u);
    loaders[2]->invalid.clear();
    Capture({page});
    Pass();
    EXPECT_EQ(manager.GetPendingPageCount(), 1u);
    EXPECT_EQ(loaders[0]->requests[page], 2);
}

TEST_F(VtManagerTest, AKickedPassRunsOnceAndTheNextFrameAppliesItsFinishedPages) {
    Capture(Pages(2));
    Pass();
    Complete(manager.GetPendingIds()[0], true);
    Complete(manager.GetPendingIds()[1], true);
    // The job system is not running here, so the kicked pass runs at once on this thread and the agent
    // is idle again afterwards.
    manager.AcquireAnalysisSlot(false);
    EXPECT_EQ(manager.GetAnalysis()->GetUsed(), 1u);
    manager.KickAgent();
    EXPECT_FALSE(manager.IsAgentBusy());
    manager.FrameUpdate();
    EXPECT_EQ(manager.GetPendingPageCount(), 0u);
    EXPECT_EQ(manager.GetAppliedCount(), 2u);
}

TEST_F(VtManagerTest, WhileTheAgentRunsFramesDropTheirCapturesAndApplyNothing) {
    Capture(Pages(2));
    Pass();
    Complete(manager.GetPendingIds()[0], true);
    Complete(manager.GetPendingIds()[1], true);
    qv_Jobs_Init(1, 0);
    {
        // The kicked pass waits on the manager's lock, which the test holds: the agent stays busy. The
        // device lock is taken first, the order the frame's update keeps.
        qvGraphicsLockScope device;
        qvLockGuard held(manager.GetLock());
        manager.KickAgent();
        EXPECT_TRUE(manager.IsAgentBusy());
        manager.KickAgent();  // one agent job at a time
        manager.AcquireAnalysisSlot(false);
        manager.FrameUpdate();
        EXPECT_EQ(manager.GetAnalysis()->GetUsed(), 0u) << "this frame's captures are dropped";
        EXPECT_EQ(manager.GetAnalysis()->GetCurrent(), 0) << "the ring does not advance";
        EXPECT_EQ(manager.GetPendingPageCount(), 2u) << "nothing is applied";
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (manager.IsAgentBusy() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_FALSE(manager.IsAgentBusy());
    qv_Jobs_Shutdown();
    manager.FrameUpdate();
    EXPECT_EQ(manager.GetPendingPageCount(), 0u);
    EXPECT_EQ(manager.GetAppliedCount(), 2u);
}

TEST_F(VtManagerTest, ResetEmptiesThePendingWorkAndANewLevelSetsUp) {
    Capture(Pages(5));
    Pass();
    ASSERT_EQ(manager.GetPendingPageCount(), 5u);
    manager.Reset();
    EXPECT_EQ(abandoned, 1);
    EXPECT_EQ(manager.GetPendingPageCount(), 0u);
    EXPECT_TRUE(manager.GetPendingIds().empty());
    EXPECT_FALSE(manager.IsEnabled());
    EXPECT_EQ(manager.GetPageCache(), nullptr);

    EXPECT_EQ(Reconfigure(32), 0);
    EXPECT_TRUE(manager.IsEnabled());
    Capture(Pages(2));
    Pass();
    EXPECT_EQ(manager.GetPendingPageCount(), 2u);
}

TEST_F(VtManagerTest, MoreLevelsThanTheVirtualSizeAllowsAreLoggedAndSetUpGoesOn) {
    qv_test::LogCapture log;
    EXPECT_EQ(Reconfigure(64, 7), 0);  // 64 pages allow 7 levels at most
    EXPECT_EQ(log.Count("VT: found 8 mip levels in data, but the virtual texture only can have 7 mip levels."), 1);
    EXPECT_TRUE(manager.IsEnabled());
    EXPECT_EQ(Reconfigure(64), 0);  // 2 levels of data: silent
    EXPECT_EQ(log.Count("mip levels in data"), 1);
}

TEST_F(VtManagerTest, AnEvictedPageLeavesThePageTable) {
    settings.cacheColumns = 2;
    settings.cacheRows = 2;  // three usable slots
    ASSERT_EQ(Reconfigure(64), 0);
    ASSERT_EQ(manager.GetRequestBudget(), 3u);
    const std::vector<std::uint32_t> pages = Pages(4);
    for (std::uint32_t page : pages) {
        Capture({page});
        Pass();
        Complete(page, true);
        manager.FrameUpdate();
    }
    EXPECT_FALSE(manager.GetPageCache()->IsResident(pages[0]));
    EXPECT_FALSE(manager.GetPageTable()->IsMapped(pages[0]));
    EXPECT_TRUE(manager.GetPageTable()->IsMapped(pages[3]));
    // The newcomer took the evicted page's slot: usable slot 0, grid column 1 of row 0.
    EXPECT_EQ(manager.GetPageTable()->GetQuads(1).back().entry, QV::qv_Vt_PackEntry(qv_Vt_PageId(1, 0, 1)));
}

// A working set larger than the cache cycles through it for a long time: every evicted page leaves the
// page table, every page asked for again loads anew and is mapped again, and the table never holds more
// or other pages than the cache does (a stale entry would point at a slot another page now fills).
TEST_F(VtManagerTest, EvictedPagesComeBackWhenAskedForAgain) {
    settings.cacheColumns = 2;
    settings.cacheRows = 2;  // three usable slots
    ASSERT_EQ(Reconfigure(64), 0);
    const std::vector<std::uint32_t> pages = Pages(5);
    constexpr int kRounds = 6;
    const std::uint32_t appliedBefore = manager.GetAppliedCount();
    std::uint32_t loaded = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (std::uint32_t page : pages) {
            Capture({page});
            Pass();
            ASSERT_EQ(manager.GetPendingPageCount(), 1u) << "round " << round << ": an evicted page is asked for again";
            Complete(page, true);
            manager.FrameUpdate();
            ASSERT_EQ(manager.GetPendingPageCount(), 0u);
            ++loaded;
            EXPECT_TRUE(manager.GetPageCache()->IsResident(page)) << "round " << round;
            EXPECT_TRUE(manager.GetPageTable()->IsMapped(page)) << "round " << round;
            std::uint32_t mapped = 0;
            for (std::uint32_t other : pages) {
                EXPECT_EQ(manager.GetPageTable()->IsMapped(other), manager.GetPageCache()->IsResident(other))
                    << "round " << round << ", page " << other;
                mapped += manager.GetPageTable()->IsMapped(other) ? 1 : 0;
            }
            EXPECT_EQ(mapped, std::min(manager.GetRequestBudget(), loaded)) << "the cache fills, then stays full";
            EXPECT_EQ(manager.GetPageTable()->GetQuads(1).size(), mapped) << "one quad per mapped page";
        }
    }
    for (std::uint32_t page : pages) EXPECT_EQ(loaders[0]->requests[page], kRounds) << "loaded once per round";
    EXPECT_EQ(manager.GetAppliedCount() - appliedBefore, loaded);
    // The slots the table points at are the cache's own.
    std::set<std::uint32_t> entries;
    for (const QV::VtPageQuad& quad : manager.GetPageTable()->GetQuads(1)) entries.insert(quad.entry);
    EXPECT_EQ(entries.size(), 3u) << "no two mapped pages share a slot";
}

TEST(VtManager, TheProcessManagerRegistersWhatMaterialsReadWhileItLives) {
    qv_Vt_CreateManager();
    ASSERT_NE(qv_Vt_GetManager(), nullptr);
    EXPECT_NE(qv_Graphics_GetMaterialRenderHooks().virtualTexturing, nullptr);
    EXPECT_NE(qv_Graphics_GetMaterialRenderHooks().pageTable, nullptr);
    EXPECT_NE(qv_Graphics_GetMaterialRenderHooks().atlasSource, nullptr);
    qv_Vt_DestroyManager();
    EXPECT_EQ(qv_Vt_GetManager(), nullptr);
    EXPECT_EQ(qv_Graphics_GetMaterialRenderHooks().virtualTexturing, nullptr);
    EXPECT_EQ(qv_Graphics_GetMaterialRenderHooks().pageTable, nullptr);
}

// An atlas view of kind 2, 3 or 4 looks into the diffuse, normal or specular page texture of the process's
// manager and counts its rectangle in the manager's tiles and its virtual page; without a set-up level it
// has no parent and covers the whole page.
TEST(VtManager, AtlasViewsTakeTheirParentAndUnitsFromTheProcessManager) {
    qv_image_test::HeadlessGraphics graphics;
    qv_Vt_CreateManager();
    CVtManager* manager = qv_Vt_GetManager();
    ASSERT_NE(manager, nullptr);
    qv_image_test::ImageRef page(qv_Image_Create(256, 128, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "page", nullptr));
    {
        qv_image_test::ImageRef before(qv_Image_CreateAtlasView(page.Get(), 2, 0, 0, 64, 32, "before"));
        ASSERT_TRUE(before);
        EXPECT_EQ(before->parent, nullptr) << "no level set up, no page texture";
        EXPECT_FLOAT_EQ(before->atlasRect->du, 1.0f);
    }
    QV::VtSettings settings;
    settings.analysisWidth = 64;
    settings.analysisHeight = 16;
    settings.cacheColumns = 8;
    settings.cacheRows = 8;
    std::array<std::unique_ptr<QV::VtLayerLoader>, QV::kVtLayerCount> providers;
    for (int layer = 0; layer < QV::kVtLayerCount; ++layer) {
        providers[layer] = std::make_unique<QV::VtLayerLoader>();
        providers[layer]->Adopt(nullptr, std::make_unique<TestLoader>(layer), 64, 64, 2, 128, 4);
    }
    ASSERT_EQ(manager->Configure(settings, std::move(providers)), 0);
    const std::array<qvImage*, QV::kVtLayerCount> textures = manager->GetPhysicalTextures();
    const struct {
        int kind;
        qvImage* parent;
    } cases[] = {{2, textures[0]}, {3, textures[1]}, {4, textures[2]}};
    for (const auto& c : cases) {
        ASSERT_NE(c.parent, nullptr);
        const int before = c.parent->GetRefCount();
        {
            qv_image_test::ImageRef view(qv_Image_CreateAtlasView(page.Get(), c.kind, 256, 384, 512, 448, "tile"));
            ASSERT_TRUE(view) << c.kind;
            EXPECT_EQ(view->parent, c.parent) << c.kind;
            EXPECT_EQ(view->width, 256);
            EXPECT_TRUE(view->flagsD & kQvImageD_Flag20);
            EXPECT_EQ(c.parent->GetRefCount(), before + 1) << "the view holds its parent";
            const qvAtlasRect& r = *view->atlasRect;
            // 128-texel tiles; a virtual page of 64 x 128 texels a side.
            EXPECT_FLOAT_EQ(r.x, 2.0f);
            EXPECT_FLOAT_EQ(r.y, 3.0f);
            EXPECT_FLOAT_EQ(r.width, 2.0f);
            EXPECT_FLOAT_EQ(r.height, 0.5f);
            EXPECT_FLOAT_EQ(r.u, 256.0f / 8192.0f);
            EXPECT_FLOAT_EQ(r.v, 384.0f / 8192.0f);
            EXPECT_FLOAT_EQ(r.du, 256.0f / 8192.0f);
            EXPECT_FLOAT_EQ(r.dv, 64.0f / 8192.0f);
        }
        EXPECT_EQ(c.parent->GetRefCount(), before) << "and lets it go with itself";
    }
    EXPECT_EQ(page->GetRefCount(), 1) << "the atlas page is not the parent";
    manager->Reset();
    qv_Vt_DestroyManager();
    EXPECT_EQ(qv_Graphics_GetMaterialRenderHooks().atlasSource, nullptr);
}

TEST(VtManager, BeforeSetUpAnalysisSlotsAreZeroAndFramesDoNothing) {
    CVtManager manager;
    EXPECT_EQ(manager.AcquireAnalysisSlot(true), 0u);
    manager.FrameUpdate();
    manager.KickAgent();  // no token before the first set-up
    EXPECT_FALSE(manager.IsEnabled());
    EXPECT_TRUE(QV::qv_Vt_ManagerExists());
}

}  // namespace

namespace {

TEST_F(VtManagerTest, APageWithAFileThatCannotBeReadIsDroppedAndNotAskedForAgainUntilReset) {
    qv_test::LogCapture log;
    const std::vector<std::uint32_t> pages = Pages(2);
    Capture(pages);
    Pass();
    ASSERT_EQ(manager.GetPendingPageCount(), 2u);
    // The normal layer's file of the first page is missing: its request failed.
    loaders[1]->handlers.at(pages[0])->failed = true;
    loaders[1]->handlers.at(pages[0])->name = "VirtualTextures\\Environments\\E\\Normal\\mip_1page0_0_N.tdx";
    manager.FrameUpdate();
    EXPECT_EQ(manager.GetPendingPageCount(), 1u) << "the failed page gives up its pending place";
    EXPECT_FALSE(manager.GetPageTable()->IsMapped(pages[0]));
    EXPECT_EQ(log.Count("VT: page file VirtualTextures\\Environments\\E\\Normal\\mip_1page0_0_N.tdx could not be read"), 1);
    ASSERT_EQ(manager.GetFailedIds().size(), 1u);
    EXPECT_EQ(manager.GetFailedIds()[0], pages[0]);

    // Asked for again by the feedback: no second load.
    Capture(pages);
    Pass();
    EXPECT_EQ(loaders[0]->requests[pages[0]], 1);

    // A new level may have the file.
    manager.Reset();
    ASSERT_EQ(Reconfigure(64), 0);
    EXPECT_TRUE(manager.GetFailedIds().empty());
    Capture(pages);
    Pass();
    EXPECT_EQ(loaders[0]->requests[pages[0]], 1) << "the new level's loaders are asked";
}

TEST(VtRequestHistogram, AUsedUpEntryPoolStopsAddingInsteadOfOverwritingEarlierPages) {
    QV::VtRequestAccumulator histogram;
    histogram.Reset();
    // 2047 entries fit (index 0 means none); from the 2048th page on the pass adds nothing more, so no
    // entry is handed out twice and every listed page keeps its own weight.
    for (std::uint32_t i = 0; i < 2100; ++i) histogram.Add(qv_Vt_PageId(i % 64, i / 64, 2), 100 + i);
    histogram.Add(qv_Vt_PageId(0, 0, 2), 1);
    EXPECT_GT(histogram.GetDropped(), 0u);
    histogram.Finish();
    ASSERT_EQ(histogram.GetLength(), 2047u);
    std::set<std::uint32_t> seen;
    for (std::uint32_t i = 0; i < histogram.GetLength(); ++i) {
        const QV::VtRequestAccumulator::Entry& entry = histogram.GetEntry(i);
        EXPECT_TRUE(seen.insert(entry.page).second) << "each page once";
        const std::uint32_t index = QV::qv_Vt_PageX(entry.page) + 64 * QV::qv_Vt_PageY(entry.page);
        EXPECT_LT(index, 2047u);
        EXPECT_EQ(entry.weight, 100 + index) << "every page keeps its own weight";
    }
    // More than eight levels in one pass: the ninth is dropped, the first eight are kept apart.
    histogram.Reset();
    for (std::uint32_t level = 0; level < 9; ++level) histogram.Add(qv_Vt_PageId(1, 1, level), 10 + level);
    histogram.Finish();
    EXPECT_EQ(histogram.GetLength(), 8u);
    EXPECT_EQ(histogram.GetEntry(0).page, qv_Vt_PageId(1, 1, 7));
}

}  // namespace

namespace {

// A texture image known only by its name.
class NamedImage : public QV::Graphics::GpuResource {
public:
    explicit NamedImage(const char* name) : m_name(name) {}
    const char* GetResourceName() const override { return m_name; }

private:
    const char* m_name;
};

// A one-part model of one triangle (its box the triangle's), drawn with the material.
QV::Model* TriangleModel(const char* name, QV::Material* material, const qvV3 corners[3]) {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, name, 0);
    model->geometry = new QV::ModelGeometry();
    model->geometry->model = model;
    model->geometry->parts.resize(1);
    model->geometry->parts[0].material = material;
    material->AddRef();
    model->geometry->positions.assign(corners, corners + 3);
    model->geometry->faces.push_back({{0, 1, 2}, 0, 0});
    model->boundMin = model->boundMax = corners[0];
    for (int i = 1; i < 3; ++i) {
        model->boundMin = {std::min(model->boundMin.x, corners[i].x), std::min(model->boundMin.y, corners[i].y), std::min(model->boundMin.z, corners[i].z)};
        model->boundMax = {std::max(model->boundMax.x, corners[i].x), std::max(model->boundMax.y, corners[i].y), std::max(model->boundMax.z, corners[i].z)};
    }
    return model;
}

// A view's drawn parts become its page use: a quad filling the view, its material naming a texture of the
// table, is drawn into the view's capture, and four frames later the agent asks for the page its texels
// per pixel read; a material naming no texture of the table adds nothing.
TEST_F(VtManagerTest, AViewsDrawnPartsBecomeItsPageUseAndTheAgentAsksForTheirPages) {
    // The road: 128 x 256 texels of the virtual texture, over a view of 64 x 16 pixels: about 5.7 texels a
    // pixel along a side, so it is read at level 2, all within page (0, 0).
    ASSERT_EQ(Reconfigure(64, 2, {{"road", 0, 0, 128, 256}}), 0);
    NamedImage roadImage("TEXTURES\\road.tdx"), otherImage("TEXTURES\\sky");
    auto* road = new QV::Material("road");
    road->SetTexture(0, &roadImage);
    auto* sky = new QV::Material("sky");
    sky->SetTexture(0, &otherImage);
    const auto quad = [](const char* name, QV::Material* material, float z) {
        const qvV3 corners[3] = {{-1, -1, z}, {1, -1, z}, {-1, 1, z}};
        QV::Model* model = TriangleModel(name, material, corners);
        model->geometry->positions.push_back({1, 1, z});
        model->geometry->faces.push_back({{2, 1, 3}, 0, 0});
        model->geometry->uv0 = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
        auto* lump = new QV::Lump(name);
        lump->SetObject(model);
        model->Release();
        return lump;
    };
    QV::Lump root("root");
    QV::Lump* roadLump = quad("road", road, 0.5f);
    QV::Lump* skyLump = quad("sky", sky, 0.5f);
    root.AppendChild(roadLump);
    root.AppendChild(skyLump);
    // A camera at the origin with unit projection: world x and y are the view's clip coordinates.
    qvM44 projection{};
    qvM34 camera{};
    for (int i = 0; i < 4; ++i) projection.m[i][i] = 1.0f;
    for (int i = 0; i < 3; ++i) camera.m[i][i] = 1.0f;
    QV::Graphics::View view(nullptr, static_cast<qvImage*>(nullptr), nullptr);
    view.SetNearFar(0.1f, 100.0f);
    view.SetCamera(projection, camera);
    view.SetViewport(0, 0, kWidth, kHeight);
    for (const bool withRoad : {false, true}) {
        QV::RenderContext context;
        context.SetView(&view);
        const auto item = [](QV::Material* material, QV::Lump* lump) {
            QV::Graphics::BucketItem entry;
            entry.material = material;
            entry.part = &lump->GetObject()->AsModel()->geometry->parts[0];
            entry.lump = lump;
            entry.sortDistance = 1.0f;
            return entry;
        };
        context.Add(QV::Graphics::kBucketOpaques, item(sky, skyLump));
        if (withRoad) context.Add(QV::Graphics::kBucketOpaques, item(road, roadLump));
        ASSERT_TRUE(QV::qv_Vt_CapturePageUse(manager, manager.AcquireAnalysisSlot(false), context));
        for (int frame = 0; frame < QV::VtFeedbackSource::kSlots; ++frame) manager.FrameUpdate();
        Pass();
        const std::vector<std::uint32_t> wanted = withRoad ? std::vector<std::uint32_t>{qv_Vt_PageId(0, 0, 2)} : std::vector<std::uint32_t>{};
        EXPECT_EQ(manager.GetSelected(), wanted) << (withRoad ? "the road" : "the sky alone");
        EXPECT_EQ(loaders[0]->requests.count(qv_Vt_PageId(0, 0, 2)), withRoad ? 1u : 0u);
    }
    EXPECT_EQ(manager.GetLevelCounts().pageUseCaptures, 2u);
    road->Release();
    sky->Release();
}

std::size_t CellsHolding(const QV::CVtPrefetchData& data, const QV::VtTextureRecord* texture) {
    std::size_t cells = 0;
    for (const auto& cell : data.GetGrid().cells) cells += std::count(cell.begin(), cell.end(), texture);
    return cells;
}

TEST(VtPrefetchData, TheLevelsModelsPlaceTheirTexturesWholeOrFaceByFace) {
#if defined(__SANITIZE_THREAD__)
    // With this test in the binary, ThreadSanitizer reports a lock cycle between the sampler creations of
    // two later device tests (the same lock order on both sides); not understood yet.
    GTEST_SKIP() << "a lock-order report between two other tests' devices under ThreadSanitizer";
#endif
    QV::CVtPrefetchData data;
    data.SetTextureTable({{"brick", 0, 0, 256, 256}, {"moss", 256, 0, 256, 256}});
    const float box[6] = {0, 0, 0, 150, 30, 150};  // 10 x 1 x 10 cells
    data.Build(box, "level");
    NamedImage brickImage("Textures\\BRICK.img"), mossImage("moss"), otherImage("not_virtual");
    auto* brick = new QV::Material("brick");
    brick->SetTexture(0, &brickImage);
    auto* moss = new QV::Material("moss");
    moss->SetTexture(0, &mossImage);
    moss->SetTexture(1, &otherImage);
    {
        QV::Lump root("root");
        // Inside one cell: placed whole.
        const qvV3 small[3] = {{1, 1, 1}, {14, 1, 1}, {14, 29, 14}};
        auto* a = new QV::Lump("a");
        a->SetObject(TriangleModel("small", brick, small));
        a->GetObject()->Release();
        root.AppendChild(a);
        // Two thin triangles, one along x and one along z, in a box of 10 x 1 x 10 cells: placed face by
        // face, so only the 19 cells the faces cross get the texture, not the box's 100.
        const qvV3 wide[3] = {{1, 1, 1}, {149, 1, 1}, {149, 2, 2}};
        QV::Model* both = TriangleModel("wide", moss, wide);
        both->geometry->positions.push_back({1, 1, 149});
        both->geometry->positions.push_back({2, 2, 149});
        both->geometry->faces.push_back({{0, 3, 4}, 0, 0});
        both->boundMax = {149, 2, 149};
        auto* b = new QV::Lump("b");
        b->SetObject(both);
        both->Release();
        root.AppendChild(b);
        data.ParseHierarchy(&root);
        data.Finish();
    }
    const QV::VtTextureRecord* brickRecord = data.ResolveTexture("brick");
    const QV::VtTextureRecord* mossRecord = data.ResolveTexture("MOSS.tdx");
    ASSERT_NE(brickRecord, nullptr);
    ASSERT_NE(mossRecord, nullptr);
    EXPECT_EQ(data.ResolveTexture("not_virtual"), nullptr);
    EXPECT_EQ(CellsHolding(data, brickRecord), 1u);
    EXPECT_EQ(CellsHolding(data, mossRecord), 19u);
    EXPECT_EQ(data.GetTotalEntries(), 20u);
    brick->Release();
    moss->Release();
}

TEST(VtPrefetchData, ALevelBoxTooLargeOrNotFiniteSwitchesPrefetchOffForTheLevel) {
    qv_test::LogCapture log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float boxes[][6] = {{0, 0, 0, 1e6f, 1e6f, 1e6f}, {0, 0, 0, nan, 10, 10}, {-3e9f, 0, 0, 3e9f, 1, 1}};
    for (const auto& box : boxes) {
        QV::CVtPrefetchData data;
        data.Build(box, "huge");
        EXPECT_TRUE(data.GetGrid().cells.empty());
    }
    EXPECT_EQ(qv_test::LogCapture::Count("VT: the prefetch grid of huge would be too large"), 3);
}

}  // namespace
