// Virtual texturing on the headless device: the LRU cache and tile table under the page cache, page data
// written through staging textures (committed into their slot) or straight into the page textures, the
// global page's copy into slot 0, refused damaged page files, and the page table's clear and level draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/vt/qv_VtAnalysis.h"
#include "engine/graphics/render/vt/qv_VtPageCache.h"
#include "engine/graphics/render/vt/qv_VtPageTable.h"
#include "engine/graphics/render/vt/qv_VtTypes.h"
#include "engine/system/containers/qv_LRUCache.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/containers/qv_PageList.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/system/log_capture.h"

namespace {

using qv_image_test::ReadBack;

// ---- LRU cache and tile table --------------------------------------------------------------------

TEST(LRUCache, EvictsTheLeastRecentlyUsedAndKeepsItsInvariants) {
    QV::LRUCache<std::uint32_t, std::uint32_t> none(0);
    // Both outputs start at 77, a value never inserted here, so a write by the empty cache would
    // show.
    std::uint32_t key = 77, value = 77;
    EXPECT_FALSE(none.Insert(1, 10, &key, &value));
    EXPECT_EQ(key, 77u) << "a cache of no room writes no outputs";
    EXPECT_FALSE(none.Find(1, &value));
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_FALSE(none.PeekOldest(&key, &value));
    EXPECT_FALSE(none.PopOldest());

    QV::LRUCache<std::uint32_t, std::uint32_t> one(1);
    one.Insert(1, 10);
    // Insert returns true when it had to evict, and hands back the dropped pair: with room for
    // one, inserting 2 pushes out 1 and its value 10.
    EXPECT_TRUE(one.Insert(2, 20, &key, &value));
    EXPECT_EQ(key, 1u);
    EXPECT_EQ(value, 10u);
    EXPECT_EQ(one.Size(), 1u);
    EXPECT_TRUE(one.Find(2, &value));

    QV::LRUCache<std::uint32_t, std::uint32_t> two(2);
    two.Insert(1, 10);
    two.Insert(2, 20);
    // A lookup also refreshes the key. From oldest to newest the order turns from 1, 2 into 2, 1,
    // which is why the next insert drops 2 and not 1.
    EXPECT_TRUE(two.Find(1, &value));
    EXPECT_TRUE(two.Insert(3, 30, &key, &value));
    EXPECT_EQ(key, 2u) << "1 was used after 2";
    // Before this lookup the order is 1, 3 from oldest to newest; afterwards it is 3, 1. Order
    // lists the newest key last, so back() is 1 and the oldest entry is 3.
    EXPECT_TRUE(two.Find(1, &value));  // the most recent one: the order stays
    EXPECT_EQ(two.Order().back(), 1u);
    ASSERT_TRUE(two.PeekOldest(&key, &value));
    // Peeking must not count as a use. If the first peek refreshed 3, the second would return 1.
    std::uint32_t again = 0;
    ASSERT_TRUE(two.PeekOldest(&again, &value));
    EXPECT_EQ(key, again);
    EXPECT_EQ(key, 3u);

    // A key inserted twice keeps one node and takes the new value.
    two.Insert(1, 11);
    // Size and the order list are checked separately, because a repeated key could leave a second
    // node in the order while the count stayed right.
    EXPECT_EQ(two.Size(), 2u);
    EXPECT_EQ(two.Order().size(), 2u);
    EXPECT_TRUE(two.Find(1, &value));
    EXPECT_EQ(value, 11u);

    // Clear keeps the capacity: two fit again before anything is evicted.
    two.Clear();
    EXPECT_FALSE(two.Insert(5, 50));
    EXPECT_FALSE(two.Insert(6, 60));
    EXPECT_TRUE(two.IsFull());
    // The third insert after the clear is the first to evict, which shows that the capacity is
    // still two and not zero.
    EXPECT_TRUE(two.Insert(7, 70));
}

TEST(LRUCache, ThePagePoolHandsOutSlotsInOrderThenTheEvictedOnes) {
    QV::CVtTilePool pool(3);
    // Pages 100, 101 and 102 get slots 0, 1 and 2: unused slots go out in ascending order before
    // anything is evicted.
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(pool.Acquire(100 + i).slot, i);
    EXPECT_TRUE(pool.Touch(100));
    // After the touch the oldest page is 101, so page 200 takes over its slot 1. The result names
    // the evicted page, so that a caller can drop what it still keeps for it.
    const QV::CVtTilePool::Acquired next = pool.Acquire(200);
    EXPECT_TRUE(next.evicted);
    EXPECT_EQ(next.evictedPage, 101u) << "100 was touched";
    EXPECT_EQ(next.slot, 1u);
    EXPECT_FALSE(pool.Acquire(200).evicted) << "a resident page keeps its slot";
    QV::CVtTilePool empty(0);
    EXPECT_FALSE(empty.Acquire(1).evicted);
    EXPECT_FALSE(empty.IsResident(1));
}

TEST(VtTileTable, StartsWithRoomFor1024AndKeepsItsStorage) {
    // The page list and the tile table are reached through free functions and share state across
    // tests, so this test resets them on entry and again at its end.
    qv_PageList_ResetState();
    qv_VtTileTable_Init();
    EXPECT_TRUE(qv_PageList_GetRects().empty());
    EXPECT_EQ(qv_VtTileTable_Capacity(), 1024u);
    // A reserve below the current capacity changes nothing, and a larger one grows to exactly the
    // requested count: 1000 leaves 1024, 3000 gives 3000.
    qv_VtTileTable_Reserve(1000);
    EXPECT_EQ(qv_VtTileTable_Capacity(), 1024u);
    qv_VtTileTable_Reserve(3000);
    EXPECT_EQ(qv_VtTileTable_Capacity(), 3000u);
    // With pages of 128 the second column spans 128 to 256 and its middle is 192. The region ends
    // at 250, beyond that, so both columns are listed; its height of 100 stays within one row.
    qv_PageList_AddRegion({128, 0, 0, 250, 100}, 0);
    EXPECT_EQ(qv_PageList_GetRects().size(), 2u) << "250 reaches past half of the second page";
    // Clearing drops the listed rectangles but not the storage, so the capacity stays at the 3000
    // reserved above.
    qv_VtTileTable_Clear();
    EXPECT_TRUE(qv_PageList_GetRects().empty());
    EXPECT_EQ(qv_VtTileTable_Capacity(), 3000u);
    qv_PageList_ResetState();
}

// ---- On the device ---------------------------------------------------------------------------------

// A page file's data: the texture header for a square of side texels and its levels, every byte fill.
std::vector<std::uint8_t> PageData(std::uint16_t side, std::uint16_t levels, std::uint8_t fill) {
    qvTextureHeader header{};
    header.version = kQvTdxVersion;
    header.width = side;
    header.height = side;
    header.levels = levels;
    std::vector<std::uint8_t> bytes(kQvTdxHeaderSize);
    qv_Tdx_WriteHeader(header, bytes.data());
    for (std::uint16_t level = 0; level < levels; ++level) {
        // Each level halves the side but never goes below one texel. A side of 8 with 3 levels
        // appends 64 + 16 + 4 texels, or 336 bytes after the header; with 0 levels the result is
        // the header alone.
        const std::size_t s = std::max(1, side >> level);
        bytes.insert(bytes.end(), s * s * 4, fill);
    }
    return bytes;
}

// Gives each test a headless device with a renderer and a command processor attached to it. Set-up
// order matters, and the destructor undoes it explicitly because the renderer and its maker are
// reached through global functions and outlive the fixture's members.
class VtOnDevice : public ::testing::Test {
protected:
    VtOnDevice() {
        qv_Renderer_InstallMaker();
        graphics = std::make_unique<qv_image_test::HeadlessGraphics>();
        // Page textures in plain 8-bit RGBA, so that their bytes can be compared.
        // Colour page textures in plain 8-bit RGBA, so that their bytes can be compared (the normal layer
        // stays block-compressed).
        graphics->Device()->SetFormatSupport(77, 0);
        graphics->Device()->SetFormatSupport(78, 0);
        processor = std::make_unique<QV::Graphics::CommandProcessor>(graphics->Context());
        qv_GetRenderer()->SetCommandProcessor(processor.get());
    }
    ~VtOnDevice() override {
        // The renderer holds a raw pointer to the processor, so it is detached first; otherwise it
        // would point at a destroyed object after the reset below.
        qv_GetRenderer()->SetCommandProcessor(nullptr);
        graphics->Device()->ResetFormatSupport();
        // The processor was built on the context that graphics owns, so it has to go before
        // graphics does.
        processor.reset();
        graphics.reset();
        qv_GraphicSystem_SetRendererMaker(nullptr);
    }
    // The bytes of a rectangle of level 0 of an image's texture (four bytes a texel).
    static std::vector<std::uint8_t> Rect(qvImage* image, const QV::VtRect& rect, std::uint32_t level = 0) {
        // Reads back the whole level and cuts the rectangle out of it, taking rows as tightly
        // packed at four bytes a texel.
        const std::vector<std::uint8_t> all = ReadBack(image->texture, level);
        const std::size_t width = static_cast<std::size_t>(std::max(1, image->width.load() >> level));
        std::vector<std::uint8_t> out;
        // The rectangle is given in level 0 texels with exclusive ends, and the shift binds
        // tighter than the comparison. {0, 0, 8, 8} yields 8 x 8 texels at level 0 and 4 x 4 at
        // level 1.
        for (std::int32_t y = rect.y0 >> level; y < rect.y1 >> level; ++y)
            for (std::int32_t x = rect.x0 >> level; x < rect.x1 >> level; ++x)
                for (int c = 0; c < 4; ++c) out.push_back(all[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4 + c]);
        return out;
    }
    static bool AllAre(const std::vector<std::uint8_t>& bytes, std::uint8_t value) {
        // An empty range would satisfy all_of, so it is refused here; a rectangle that yielded no
        // bytes must not pass as a match.
        return !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b == value; });
    }

    std::unique_ptr<qv_image_test::HeadlessGraphics> graphics;
    std::unique_ptr<QV::Graphics::CommandProcessor> processor;
};

TEST_F(VtOnDevice, StagedPagesReachTheirSlotAtCommitAndOnlyInTheirOwnLayers) {
    // 16 x 16 slots of 8 texels (page 4, border 2): 255 usable.
    QV::VtPageCache cache(16, 16, 16, 16, 4, 2, 2, 0, 0);
    ASSERT_NE(cache.GetTexture(1), nullptr);
    // The normal layer's texture is block-compressed (16 bytes a block of 4 x 4): its page file's levels
    // are 2 x 2, 1 and 1 blocks.
    std::vector<std::uint8_t> normal = PageData(8, 0, 0);
    QV::LittleEndian::WriteU16(normal.data() + 6, 3);
    // PageData was called with no levels because its four bytes a texel do not fit block data. The
    // level sizes are appended by hand instead: 4 blocks, 1 block and 1 block of 16 bytes.
    normal.insert(normal.end(), 64 + 16 + 16, 5);
    // Only layer 1 has data. The empty entries for layers 0 and 2 mean that this page brings
    // nothing for those textures.
    QV::VtLayerData layers[3] = {{}, {normal.data(), static_cast<std::uint32_t>(normal.size())}, {}};
    const QV::VtPageCache::Uploaded up = cache.Upload(QV::qv_Vt_PageId(1, 1, 0), layers);
    ASSERT_TRUE(up.taken);
    EXPECT_EQ(up.packedSlot, 1u) << "usable slot 0 is column 1 of row 0";
    // The result has one bit per layer, not a count: layer 1 alone gives 2, and layer 0 alone
    // gives 1, as in the damaged case below.
    EXPECT_EQ(up.staged, 2u);
    // Counts over the whole level rather than in the slot, so bytes landing in a wrong place as
    // extra copies would also raise the number.
    const auto fives = [&](std::uint32_t level) {
        const std::vector<std::uint8_t> bytes = ReadBack(cache.GetTexture(1)->texture, level);
        return std::count(bytes.begin(), bytes.end(), std::uint8_t{5});
    };
    EXPECT_EQ(fives(0), 0) << "nothing before the commit";
    cache.Commit(1);
    // Level 0 of the slot is 8 x 8 texels, or 4 blocks of 16 bytes; level 1 is 4 x 4, a single
    // block.
    EXPECT_EQ(fives(0), 64);
    EXPECT_EQ(fives(1), 16) << "every level at the halved rectangle";
    // SlotRect takes the usable index, which leaves out the slot of the global page: index 0 here
    // is the slot reported as packed slot 1 above.
    const QV::VtRect rect = cache.SlotRect(0);
    EXPECT_TRUE(AllAre(Rect(cache.GetTexture(0), rect), 0)) << "the diffuse texture keeps its content";

    // A file shorter than its header says takes no slot and writes nothing.
    std::vector<std::uint8_t> damaged = PageData(8, 3, 9);
    // One missing byte at the end of the last level is enough: the header promises 336 bytes of
    // texels and 335 are left.
    damaged.resize(damaged.size() - 1);
    QV::VtLayerData bad[3] = {{damaged.data(), static_cast<std::uint32_t>(damaged.size())}, {}, {}};
    const QV::VtPageCache::Uploaded refused = cache.Upload(QV::qv_Vt_PageId(2, 1, 0), bad);
    EXPECT_FALSE(refused.taken);
    EXPECT_EQ(refused.damaged, 1u);
    EXPECT_FALSE(cache.IsResident(QV::qv_Vt_PageId(2, 1, 0)));
}

TEST_F(VtOnDevice, AfterACommitOfKStagedPagesAtMost128MinusKAreStagedNextFrame) {
    QV::VtPageCache cache(16, 16, 16, 16, 4, 2, 2, 0, 0);
    const std::vector<std::uint8_t> page = PageData(8, 3, 7);
    QV::VtLayerData layers[3] = {{page.data(), static_cast<std::uint32_t>(page.size())}, {}, {}};
    std::uint32_t staged = 0;
    // Only layer 0 is filled, so each staged result is 1 and the sum counts pages. The 100
    // distinct pages fit in the 255 usable slots, so none is evicted.
    for (std::uint32_t i = 0; i < 100; ++i) staged += cache.Upload(QV::qv_Vt_PageId(i, 0, 0), layers).staged;
    EXPECT_EQ(staged, 100u);
    cache.Commit(0);
    // A page counts as one copy here, although its file has three levels.
    EXPECT_EQ(cache.GetCommittedCopies(), 100u);
    staged = 0;
    std::uint32_t direct = 0;
    // The second coordinate is 1 now, so these are 40 new pages rather than resident ones. The 100
    // copies just committed leave 128 - 100 = 28 to stage, and the other 12 are written directly.
    for (std::uint32_t i = 0; i < 40; ++i) {
        const QV::VtPageCache::Uploaded up = cache.Upload(QV::qv_Vt_PageId(i, 1, 0), layers);
        staged += up.staged;
        direct += up.direct;
    }
    EXPECT_EQ(staged, 28u);
    EXPECT_EQ(direct, 12u);
    // The last page went straight in: its slot holds it before any commit.
    EXPECT_TRUE(AllAre(Rect(cache.GetTexture(0), cache.SlotRect(139)), 7));
}

TEST_F(VtOnDevice, TheGlobalPageFillsSlotZeroWhenItsFormatMatches) {
    QV::VtPageCache cache(16, 16, 16, 16, 4, 2, 2, 0, 0);
    // The image has the size of one slot, 8 x 8, and is kept uncompressed so that its format
    // equals that of the diffuse page texture.
    qvImage* global = qv_Image_Create(8, 8, QV_IMAGE_8888, kQvImageCreate_GpuOnly | kQvImageCreate_KeepUncompressed,
                                      "global", nullptr);
    ASSERT_NE(global, nullptr);
    const std::vector<std::uint8_t> bytes = PageData(8, 1, 3);
    ASSERT_TRUE(qv_GetRenderer()->UploadImageData(*processor, global, bytes.data(), bytes.size(), nullptr));
    EXPECT_TRUE(cache.CopyGlobalPage(0, global));
    EXPECT_TRUE(AllAre(Rect(cache.GetTexture(0), {0, 0, 8, 8}), 3));

    qvImage* other = qv_Image_Create(8, 8, QV_IMAGE_565, kQvImageCreate_GpuOnly, "other page", nullptr);
    ASSERT_NE(other, nullptr);
    // The capture has to exist before the refused copy, since the message is logged during that
    // call.
    qv_test::LogCapture log;
    EXPECT_FALSE(cache.CopyGlobalPage(1, other));
    EXPECT_EQ(qv_test::LogCapture::Count(" VirtualTexturing: page other page has wrong format."), 1);
    EXPECT_TRUE(AllAre(Rect(cache.GetTexture(1), {0, 0, 8, 8}), 0));
    qv_Image_Release(global);
    qv_Image_Release(other);
}

TEST_F(VtOnDevice, ThePageTableStartsAtTheGlobalPageAndDrawsCoarseLevelsUnderFineOnes) {
    // 4 x 4 pages, two levels above level 0, the global page at level 2.
    QV::VtPageTable table(4, 4, 2, 0, 0, 2);
    ASSERT_NE(table.GetTexture(), nullptr);
    // The levels are 4 x 4, 2 x 2 and 1 x 1 entries. Before anything is mapped, every entry must
    // already lead to the global page: level 2 in the last byte and 0 in the first.
    for (std::uint32_t level = 0; level <= 2; ++level) {
        const std::vector<std::uint8_t> texels = ReadBack(table.GetTexture()->texture, level);
        ASSERT_FALSE(texels.empty());
        for (std::size_t i = 0; i < texels.size(); i += 4) {
            EXPECT_EQ(texels[i + 3], 2) << "level " << level;
            EXPECT_EQ(texels[i], 0);
        }
    }
    table.Map(QV::qv_Vt_PageId(1, 1, 1), 5, 300);
    // This page lies inside the block of the one mapped above: 2 >> 1 and 3 >> 1 give page (1, 1)
    // of level 1. At level 0 the two overlap, so the coarse block has to be drawn first or it
    // would cover the finer entry.
    table.Map(QV::qv_Vt_PageId(2, 3, 0), 6, 0);
    graphics->Context()->SetCommandLogging(true);
    table.RenderIfDirty();
    const std::vector<std::string> log = graphics->Context()->GetCommandLog();
    graphics->Context()->SetCommandLogging(false);
    // rfind with position 0 tests only the start of the line, so any command whose name begins
    // with Draw is counted.
    const auto draws = std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.rfind("Draw", 0) == 0; });
    const auto clears = std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.rfind("ClearRenderTargetView", 0) == 0; });
    // Level 2 draws nothing over its clear, level 1 its own block, level 0 the level-1 block and its own.
    EXPECT_EQ(clears, 3);
    EXPECT_EQ(draws, 3);
    EXPECT_EQ(table.GetRenderCount(), 1u);
    EXPECT_FALSE(table.IsDirty());
    // Nothing was mapped since the last draw, so this call must return without rendering and leave
    // the count at 1.
    table.RenderIfDirty();
    EXPECT_EQ(table.GetRenderCount(), 1u) << "a clean table is not drawn";
}

TEST_F(VtOnDevice, ARenderedCaptureIsCopiedAndReadFourFramesLaterAndAnUnrenderedOneNever) {
    QV::VtFeedbackSource analysis(8, 4);
    ASSERT_NE(analysis.GetView(), nullptr);
    qvImage* feedback = qv_Image_Create(16, 16, QV_IMAGE_8888, kQvImageCreate_RenderTarget | kQvImageCreate_NoMips, "feedback", nullptr);
    ASSERT_NE(feedback, nullptr);
    // The device draws nothing, so the target keeps what it was cleared to: one page entry everywhere.
    const std::uint32_t entry = QV::qv_Vt_PackEntry(QV::qv_Vt_PageId(5, 300, 2));
    float colour[4];
    QV::qv_Vt_EntryColour(entry, colour);
    // The clear stands in for the feedback pass and must come before RenderCapture, which copies
    // the target's content for reading.
    processor->ClearRenderTargets(analysis.GetRenderTarget(), colour, -1);

    // Both captures are acquired in the same frame, so they finish together, and they come back in
    // this order: taken[0] is the rendered one, taken[1] the skipped one.
    const std::uint32_t rendered = analysis.AcquireCapture(1);
    const std::uint32_t skipped = analysis.AcquireCapture(1);
    const std::int32_t viewport[4] = {0, 0, 16, 16};
    EXPECT_FALSE(analysis.RenderCapture(skipped, nullptr, 0, 0, viewport)) << "no feedback image: nothing rendered";
    graphics->Context()->SetCommandLogging(true);
    ASSERT_TRUE(analysis.RenderCapture(rendered, feedback, 16, 16, viewport));
    const std::vector<std::string> log = graphics->Context()->GetCommandLog();
    graphics->Context()->SetCommandLogging(false);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Draw", 0) == 0; }), 1);

    std::vector<QV::VtTakenCapture> taken;
    for (int frame = 0; frame < 3; ++frame) {
        analysis.AdvanceAndRead();
        analysis.TakeFinished(&taken);
        EXPECT_TRUE(taken.empty()) << "frame " << frame << ": the capture's slot is not current yet";
    }
    // This is the fourth advance; the three in the loop had to yield nothing, so that the texels
    // are not read before their turn.
    analysis.AdvanceAndRead();
    analysis.TakeFinished(&taken);
    ASSERT_EQ(taken.size(), 2u);
    const std::uint32_t* texels = taken[0].readback->GetTexels();
    ASSERT_NE(texels, nullptr);
    // The copy covers the 8 x 4 target at four bytes a texel, 128 bytes, and not the 16 x 16
    // feedback image.
    ASSERT_EQ(taken[0].readback->GetCopySize(), 8u * 4u * 4u);
    for (std::uint32_t i = 0; i < 8 * 4; ++i) EXPECT_EQ(texels[i], entry) << i;
    // A capture that was never rendered is still handed back, filled with the value for no
    // request, so a reader needs no separate case for it.
    EXPECT_EQ(taken[1].readback->GetTexels()[0], 0xFFFFFFFFu) << "an unrendered capture asks for nothing";
    qv_Image_Release(feedback);
}

}  // namespace
