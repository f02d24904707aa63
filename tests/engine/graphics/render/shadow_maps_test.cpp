// Shadows: the shadow-map sets and the graphics system's pool of shadow maps.
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/shadows/qv_ShadowMapPool.h"
#include "engine/graphics/render/shadows/qv_ShadowMapSet.h"
#include "engine/graphics/render/qv_ForwardLighting.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using QV::Graphics::ShadowMapPool;
using QV::Graphics::ShadowMapSet;

// The console's error prints of a scope.
class ConsoleErrors {
public:
    // The captured lines are static, so construction empties them and one instance at a time is
    // the rule: a nested one would wipe the outer one's lines and, on leaving, unhook the console
    // for both.
    ConsoleErrors() {
        s_lines.clear();
        qv_Console_SetPrintHook(&Hook);
    }
    ~ConsoleErrors() { qv_Console_SetPrintHook(nullptr); }
    const std::vector<std::string>& Lines() const { return s_lines; }

private:
    // Lines longer than 511 characters are cut, since vsnprintf keeps the last byte of the buffer
    // for the terminator. The checks search for substrings, so they hold as long as the wanted
    // words come early in a line.
    static int Hook(const char* format, va_list args) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        s_lines.emplace_back(text);
        return 0;
    }
    // Static because Hook is handed to the console as a plain function pointer and has no object
    // through which to reach a member.
    static inline std::vector<std::string> s_lines;
};

// Gives the format of the texture itself, which can be typeless, not that of a view onto it. The
// atlas must not be null, so callers assert that first.
std::uint32_t TextureFormat(const QV::Graphics::DepthStencil* atlas) {
    qvD3D11Texture2DDesc desc{};
    atlas->GetTexture()->GetDesc(&desc);
    return desc.Format;
}

// A pool of maps 1024 x 1024 (two) and 512 x 512 (one), on a headless device.
class ShadowPoolTest : public ::testing::Test {
protected:
    // Maps are added before BeginFrame, which opens the frame whose requests are counted. The
    // fixture starts with three maps and smaller fallbacks switched off.
    void SetUp() override {
        m_pool.Add(1024, 1024, 2);
        m_pool.Add(512, 512, 1);
        m_pool.BeginFrame();
    }

    // Declared before the pool on purpose: members are destroyed in reverse order, so the pool
    // lets go of its maps while the device that made their targets still exists.
    qv_image_test::HeadlessGraphics m_graphics;
    ShadowMapPool m_pool;
};

// Four requests for 1024 meet two maps of that width: the first two are exact hits, the third
// falls back to the single 512 map, and the fourth finds nothing and leaves its output null.
TEST_F(ShadowPoolTest, RequestsTakeTheirWidthThenSmallerWidthsWhenAllowed) {
    m_pool.SetAllowSmaller(true);
    // The value is never read; its address stands for the requester and is the key under which the
    // pool counts the requests.
    const int light = 0;
    ShadowMapSet* maps[4] = {};
    EXPECT_TRUE(m_pool.Acquire(1024, 1024, &maps[0], &light, 10.0f));
    EXPECT_TRUE(m_pool.Acquire(1024, 1024, &maps[1], &light, 10.0f));
    EXPECT_TRUE(m_pool.Acquire(1024, 1024, &maps[2], &light, 10.0f));
    EXPECT_FALSE(m_pool.Acquire(1024, 1024, &maps[3], &light, 10.0f));
    ASSERT_TRUE(maps[0] && maps[1] && maps[2]);
    EXPECT_NE(maps[0], maps[1]);
    EXPECT_EQ(maps[0]->GetWidth(), 1024u);
    EXPECT_EQ(maps[1]->GetWidth(), 1024u);
    EXPECT_EQ(maps[2]->GetWidth(), 512u);
    EXPECT_EQ(maps[3], nullptr);

    // This reference points into the statistics that BeginFrame empties, so it must not be read
    // after the next frame begins.
    const ShadowMapPool::RequestStats& asked = m_pool.GetStats().requestStats.at(1024);
    EXPECT_EQ(asked.requests, 4u);
    EXPECT_EQ(asked.exactHits, 2u);
    EXPECT_EQ(asked.smallerHits, 1u);
    EXPECT_EQ(asked.misses, 1u);
    EXPECT_EQ(asked.byRequester.at(&light), 4u);
    EXPECT_EQ(m_pool.GetStats().sizeStats.at(1024).exactUses, 2u);
    EXPECT_EQ(m_pool.GetStats().sizeStats.at(512).fallbackUses, 1u);
    EXPECT_EQ(m_pool.GetStats().sizeStats.at(512).entries, 1u);

    // The next frame lends them all again, with fresh statistics.
    m_pool.BeginFrame();
    // Without the new frame the following request would miss, because the three maps are still
    // lent out from before.
    EXPECT_TRUE(m_pool.GetStats().requestStats.empty());
    EXPECT_TRUE(m_pool.Acquire(1024, 1024, &maps[0], &light, 10.0f));
    EXPECT_EQ(maps[0]->GetWidth(), 1024u);
}

TEST_F(ShadowPoolTest, AWiderRequestIsServedOnlyWhenSmallerMapsAreAllowed) {
    ShadowMapSet* map = nullptr;
    // No 2048 map exists, so with fallbacks off the request fails and the output stays null.
    EXPECT_FALSE(m_pool.Acquire(2048, 2048, &map, nullptr, 1.0f));
    EXPECT_EQ(map, nullptr);
    m_pool.SetAllowSmaller(true);
    EXPECT_TRUE(m_pool.Acquire(2048, 2048, &map, nullptr, 1.0f));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetWidth(), 1024u);
    EXPECT_EQ(m_pool.GetStats().requestStats.at(2048).smallerHits, 1u);
    // Without allow-smaller an exact width that is used up is a miss, not a fallback.
    m_pool.SetAllowSmaller(false);
    // One of the two 1024 maps already went to the 2048 request, so a single exact one remains.
    // The request after it fails although the 512 map is still free.
    EXPECT_TRUE(m_pool.Acquire(1024, 1024, &map, nullptr, 1.0f));
    EXPECT_FALSE(m_pool.Acquire(1024, 1024, &map, nullptr, 1.0f));
}

TEST_F(ShadowPoolTest, AnEntryServesOnlyDistancesBelowItsLimit) {
    struct Case {
        float distance;
        bool served;
    };
    // The limit is 50 and excludes itself: 50 is refused, 49.9 served. The sign does not count, as
    // -60 is refused and -20 served. NaN must be refused too, so a comparison that lets unordered
    // values through would break this.
    const Case cases[] = {{50.0f, false}, {-60.0f, false}, {49.9f, true}, {-20.0f, true}, {std::nanf(""), false}};
    for (const Case& c : cases) {
        // The pool has one 512 map, so it must come back before each case; otherwise a refusal
        // could mean that the map was in use rather than that the distance was too great.
        m_pool.BeginFrame();
        ShadowMapSet* map = nullptr;
        EXPECT_EQ(m_pool.Acquire(512, 512, &map, nullptr, c.distance), c.served) << c.distance;
        EXPECT_EQ(map != nullptr, c.served) << c.distance;
    }
}

TEST_F(ShadowPoolTest, RebuildKeepsSizesAndCountsAndResetsTheLimits) {
    // Adds three maps with a distance limit of 5 to the fixture's three, hence the total of 6.
    // Rebuilding keeps that total but puts the limit back to 50, which lets a distance of 20
    // through.
    m_pool.Create({256, 128, 3, 1, 5.0f});
    EXPECT_EQ(m_pool.CountForSize(256, 128), 3u);
    EXPECT_EQ(m_pool.TotalCount(), 6u);
    m_pool.Rebuild();
    EXPECT_EQ(m_pool.TotalCount(), 6u);
    EXPECT_EQ(m_pool.CountForSize(1024, 1024), 2u);
    // Sizes are keyed by width alone, and the height is stored in the node, so a map that isn't
    // square shows whether both survive the rebuild.
    EXPECT_EQ(m_pool.GetSizes().at(256).height, 128);
    for (const auto& [width, node] : m_pool.GetSizes())
        for (const ShadowMapPool::Entry& entry : node.entries) EXPECT_EQ(entry.maxDistance, 50.0f) << width;
    m_pool.BeginFrame();
    ShadowMapSet* map = nullptr;
    EXPECT_TRUE(m_pool.Acquire(256, 128, &map, nullptr, 20.0f)) << "a limit of 5 would have refused 20";

    m_pool.Remove(256, 128);
    EXPECT_EQ(m_pool.CountForSize(256, 128), 0u);
    m_pool.Clear();
    EXPECT_EQ(m_pool.TotalCount(), 0u);
}

TEST_F(ShadowPoolTest, DescribeListsWidthsLargestFirstWithinItsCapacity) {
    char text[64];
    m_pool.Describe(text, sizeof text);
    // The text is the number of widths, then width, height and map count for each of them, joined
    // by colons.
    EXPECT_STREQ(text, "2:1024:1024:2:512:512:1");
    char shortText[8];
    m_pool.Describe(shortText, sizeof shortText);
    // Eight bytes hold seven characters and the terminator, so the text is cut wherever it runs
    // out, even between two fields.
    EXPECT_STREQ(shortText, "2:1024:");
}

TEST_F(ShadowPoolTest, MapsHaveOneDepthAtlasOfTheirSize) {
    const ShadowMapPool::Entry& entry = m_pool.GetSizes().at(1024).entries[0];
    ASSERT_NE(entry.map, nullptr);
    const ShadowMapSet& set = *entry.map;
    EXPECT_EQ(set.GetViewCount(), 1u) << "cascade count 0 builds one view";
    EXPECT_EQ(set.GetActiveViewCount(), 1u);
    // Split distances are the borders of the views, one more than there are views: 1 view has 2.
    EXPECT_EQ(set.GetSplitDistances().size(), 2u);
    EXPECT_FALSE(set.IsTranslucent());
    EXPECT_EQ(set.GetColourAtlas(), nullptr);
    ASSERT_NE(set.GetDepthAtlas(), nullptr);
    EXPECT_EQ(set.GetDepthAtlas()->GetWidth(), 1024u);
    EXPECT_EQ(set.GetDepthAtlas()->GetHeight(), 1024u);
    // A typeless texture lets Direct3D 11 put a depth view and a shader view with different
    // formats on the same memory.
    EXPECT_EQ(TextureFormat(set.GetDepthAtlas()), QVDXGI_FORMAT_R32_TYPELESS);
    EXPECT_EQ(set.GetTextureMatrices()[0].m[3][3], 1.0f);
    EXPECT_EQ(set.GetTextureMatrices()[0].m[0][1], 0.0f);
}

TEST_F(ShadowPoolTest, TranslucentShadowsRebuildTheMapsWithColourAtlases) {
    // Kept for comparing addresses. Switching translucency replaces the maps, so pointers taken
    // from the entries earlier must be fetched again.
    ShadowMapSet* before = m_pool.GetSizes().at(512).entries[0].map;
    m_pool.SetTranslucentShadows(true);
    const ShadowMapSet* set = m_pool.GetSizes().at(512).entries[0].map;
    ASSERT_NE(set, nullptr);
    EXPECT_NE(set, before) << "the maps were made again";
    EXPECT_TRUE(set->IsTranslucent());
    ASSERT_NE(set->GetColourAtlas(), nullptr);
    EXPECT_EQ(set->GetColourAtlas()->width, 512);
    ASSERT_NE(set->GetDepthAtlas(), nullptr);
    // Translucent sets pair the colour atlas with a 16-bit depth atlas, where opaque ones use 32
    // bits.
    EXPECT_EQ(TextureFormat(set->GetDepthAtlas()), QVDXGI_FORMAT_R16_TYPELESS);
    EXPECT_EQ(m_pool.TotalCount(), 3u);
    // The same value again changes nothing.
    m_pool.SetTranslucentShadows(true);
    // An unchanged address shows that no second rebuild took place.
    EXPECT_EQ(m_pool.GetSizes().at(512).entries[0].map, set);
}

TEST_F(ShadowPoolTest, PoolsMoveAndSwapTheirMaps) {
    // Settings travel with the maps: after the swap the fixture's pool has the one 128 map and the
    // allow-smaller flag, while the other has the three maps.
    ShadowMapPool other;
    other.Add(128, 128, 1);
    other.SetAllowSmaller(true);
    m_pool.Swap(other);
    EXPECT_EQ(m_pool.TotalCount(), 1u);
    EXPECT_TRUE(m_pool.GetAllowSmaller());
    EXPECT_EQ(other.TotalCount(), 3u);
    ShadowMapPool moved(std::move(other));
    EXPECT_EQ(moved.TotalCount(), 3u);
    EXPECT_EQ(other.TotalCount(), 0u);
    m_pool = std::move(moved);
    EXPECT_EQ(m_pool.TotalCount(), 3u);
    EXPECT_EQ(m_pool.CountForSize(128, 128), 0u) << "the maps it held went with the temporary";
}

// A side of 16 is raised to 32 before the atlas is sized, so three cascades stacked vertically
// need 32 x 96, not 16 x 48. Three views have four split borders.
TEST(ShadowMapSet, SidesAreAtLeast32AndCascadesStackInOneAtlas) {
    qv_image_test::HeadlessGraphics graphics;
    QV::LightShadowParams description;
    description.width = 16;
    description.height = 16;
    description.cascadeCount = 3;
    ShadowMapSet set(description, std::make_shared<QV::Graphics::SimpleShadowViewUpdater>(), false);
    EXPECT_EQ(set.GetWidth(), 32u);
    EXPECT_EQ(set.GetHeight(), 32u);
    EXPECT_FLOAT_EQ(set.GetInverseWidth(), 1.0f / 32.0f);
    EXPECT_EQ(set.GetViewCount(), 3u);
    EXPECT_EQ(set.GetSplitDistances().size(), 4u);
    ASSERT_NE(set.GetDepthAtlas(), nullptr);
    EXPECT_EQ(set.GetDepthAtlas()->GetWidth(), 32u);
    EXPECT_EQ(set.GetDepthAtlas()->GetHeight(), 96u);
    EXPECT_NE(set.GetUpdater(), nullptr);
}

// A lit draw binds of a light the depth target of its first shadow view (the atlas every cascade draws
// into); a list without views gives none.
TEST(ShadowMapSet, LitDrawsBindTheDepthTargetOfTheFirstShadowView) {
    qv_image_test::HeadlessGraphics graphics;
    using QV::Graphics::View;
    std::vector<std::unique_ptr<View>> views;
    EXPECT_EQ(QV::Graphics::qv_ViewList_FirstDepthStencil(views), nullptr);
    QV::Graphics::RenderDevice* device = qv_GraphicSystem_GetDevice();
    ASSERT_NE(device, nullptr);
    std::vector<QV::Graphics::DepthStencil*> depths;
    for (int i = 0; i < 3; ++i) {
        QV::Graphics::DepthStencilDesc desc;
        // Sides of 32, 64 and 128 make three distinct targets, so the pointer check can tell the
        // first view's target from the others.
        desc.width = desc.height = 32u << i;
        depths.push_back(device->CreateDepthStencil(desc));
        ASSERT_NE(depths.back(), nullptr);
        views.push_back(std::make_unique<View>(device, nullptr, depths.back()));
    }
    EXPECT_EQ(QV::Graphics::qv_ViewList_FirstDepthStencil(views), depths[0]);
    // Views go before the targets they point to, so none is left with a released target.
    views.clear();
    for (QV::Graphics::DepthStencil* depth : depths) depth->Release();

    QV::LightShadowParams description;
    description.cascadeCount = 3;
    // A null updater is accepted here because the set is built and inspected but its views are
    // never placed.
    ShadowMapSet set(description, nullptr, false);
    ASSERT_NE(set.GetRenderView(0), nullptr);
    EXPECT_EQ(set.GetForwardShadowRenderer().map, set.GetRenderView(0)->GetDepthStencil());
    EXPECT_EQ(set.GetForwardShadowRenderer().map, set.GetDepthAtlas());
}

TEST(ShadowMapSet, ATargetThatCannotBeMadeIsReportedAndLeftOut) {
    // Lives through both halves of the test, so the line count runs on: two errors from the set
    // without a device, then a third from the device lacking the format.
    ConsoleErrors errors;
    {
        // No graphics system: no device to make the atlas on.
        ShadowMapSet set(QV::LightShadowParams{}, nullptr, true);
        EXPECT_EQ(set.GetDepthAtlas(), nullptr);
        EXPECT_EQ(set.GetColourAtlas(), nullptr);
        // The count comes from the cascade settings and stays 1 even though no target could be
        // made, so it does not prove that a view is there to draw into.
        EXPECT_EQ(set.GetActiveViewCount(), 1u);
        EXPECT_EQ(set.GetForwardShadowRenderer().map, nullptr) << "no view, nothing for a lit draw to bind";
    }
    ASSERT_EQ(errors.Lines().size(), 2u);
    EXPECT_NE(errors.Lines()[0].find("There was a problem creating one or more shadow maps"), std::string::npos);
    EXPECT_NE(errors.Lines()[1].find("There was a problem creating one or more translucent shadow colour maps"),
              std::string::npos);

    // A device that cannot make 32-bit float depth targets.
    qv_image_test::HeadlessGraphics graphics;
    // Reporting no support for the format makes the depth atlas fail on a working device. This set
    // is opaque, so just one more line is printed.
    graphics.Device()->SetFormatSupport(QVDXGI_FORMAT_D32_FLOAT, 0);
    ShadowMapSet set(QV::LightShadowParams{}, nullptr, false);
    EXPECT_EQ(set.GetDepthAtlas(), nullptr);
    EXPECT_EQ(errors.Lines().size(), 3u);
    graphics.Device()->ResetFormatSupport();
}

TEST(ShadowMapPool, TheGraphicsSystemHoldsOnePoolAndClearsItWhenItGoes) {
    QV::Graphics::ShadowMapPoolMaker none = nullptr;
    // The maker is global state. Clearing it first keeps the result independent of tests that ran
    // earlier.
    qv_GraphicSystem_SetShadowMapPoolMaker(none);
    {
        qv_image_test::HeadlessGraphics graphics;
        EXPECT_EQ(qv_GetShadowMapPool(), nullptr) << "made before any maker was installed";
    }
    // Installing must come before the graphics system is made, as the pool is created along with
    // the system; the previous one had none for that reason.
    qv_ShadowMapPool_InstallMaker();
    std::int32_t liveWithMaps = 0;
    {
        qv_image_test::HeadlessGraphics graphics;
        // Taken before the maps are added, as the baseline to which the live object count must
        // return exactly once the pool is cleared.
        const std::int32_t live = graphics.Device()->GetLiveObjectCount();
        ShadowMapPool* pool = qv_GetShadowMapPool();
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->TotalCount(), 0u);
        pool->Add(256, 256, 2);
        liveWithMaps = graphics.Device()->GetLiveObjectCount();
        EXPECT_GT(liveWithMaps, live);
        pool->Clear();
        EXPECT_EQ(graphics.Device()->GetLiveObjectCount(), live) << "every target went with its map";
        // Filled again so that the system's shutdown has maps to release; with an empty pool the
        // teardown would prove nothing.
        pool->Add(256, 256, 2);
    }
    // The system cleared its pool before its device went (the sanitizer build sees any leak).
    EXPECT_EQ(qv_GetShadowMapPool(), nullptr);
    // Leaves no maker installed for the tests that follow.
    qv_GraphicSystem_SetShadowMapPoolMaker(none);
}

}  // namespace
