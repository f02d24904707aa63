// A lump's render bucket: descriptors grouped by kind beside items in insertion order, the descriptor
// bits, the oversize refusal, and the light list that fills it.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/lump/qv_RenderBucket.h"
#include "tests/engine/content/lump/lump_TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using QV::LumpLightList;
using QV::RenderBucketItem;

// Sets data to the same number as the count, so a stored entry can be recognised later. renderable
// is not set here; a test that needs it fills it in.
RenderBucketItem Item(QV::Lump* lump, std::int32_t kind, std::uint32_t flags, std::uint32_t count) {
    RenderBucketItem item;
    item.lump = lump;
    item.kind = kind;
    item.renderableFlags = flags;
    item.dataCount = count;
    item.data = count;
    return item;
}

TEST(RenderBucket, DescriptorsFollowKindOrderWhileItemsKeepInsertionOrder) {
    LumpLightList bucket{};
    // Invented addresses that serve only as distinct values to compare; the test never reads
    // through them.
    QV::Lump* lumps[] = {reinterpret_cast<QV::Lump*>(0x10), reinterpret_cast<QV::Lump*>(0x20), reinterpret_cast<QV::Lump*>(0x30),
                         reinterpret_cast<QV::Lump*>(0x40)};
    // Each item's count names it in its descriptor's low bits.
    ASSERT_TRUE(qv_RenderBucket_Insert(&bucket, Item(lumps[0], 2, RenderBucketItem::kWantsItemData, 2)));
    // The kinds arrive as 2, 0, 1, 0, so later descriptors have to go in front of earlier ones. By
    // their low bits the list grows as 2, then 3 2, then 3 4 2, then 3 5 4 2.
    ASSERT_TRUE(qv_RenderBucket_Insert(&bucket, Item(lumps[1], 0, RenderBucketItem::kWantsItemData, 3)));
    ASSERT_TRUE(qv_RenderBucket_Insert(&bucket, Item(lumps[2], 1, RenderBucketItem::kWantsItemData, 4)));
    ASSERT_TRUE(qv_RenderBucket_Insert(&bucket, Item(lumps[3], 0, RenderBucketItem::kWantsItemData, 5)));
    EXPECT_EQ(bucket.count, 4);
    EXPECT_EQ(bucket.kindCounts[0], 2);
    EXPECT_EQ(bucket.kindCounts[1], 1);
    EXPECT_EQ(bucket.kindCounts[2], 1);
    const std::uint8_t low[] = {3, 5, 4, 2};  // kind 0 (in insertion order within the kind), kind 1, kind 2
    // The mask keeps the count modulo 8 and drops the higher bits, among them bit 6, which these
    // four items also set.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bucket.descriptors[i] & 7, low[i]) << i;
    // Entries are not regrouped, so index i here need not be the same item as descriptor i: entry
    // 0 is the kind-2 item, whose descriptor is last.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bucket.entries[i].lightLump, lumps[i]) << i;
    EXPECT_EQ(bucket.entries[3].data, 5u);

    // Running sums of the kind counts 2, 1, 1: nothing lies below kind 0, two items below kind 1,
    // three below kind 2 and all four below kind 3. A negative kind gives 0.
    const std::uint32_t below[] = {0, 2, 3, 4};
    for (int kind = 0; kind <= 3; ++kind) EXPECT_EQ(qv_RenderBucket_CountBelowKind(bucket, kind), below[kind]) << kind;
    EXPECT_EQ(qv_RenderBucket_CountBelowKind(bucket, -1), 0u);
}

TEST(RenderBucket, DescriptorBits) {
    const struct {
        std::uint32_t flags;
        std::uint32_t count;
        std::uint8_t descriptor;
    } cases[] = {
        {0, 0, 0x00},
        {RenderBucketItem::kWantsItemData, 5, 0x4D},   // bit 6, 5, and bit 3 for a value above 1
        {RenderBucketItem::kWantsItemData, 1, 0x41},   // one: no bit 3
        {RenderBucketItem::kWantsItemData, 9, 0x41},   // 9 modulo 8
        {RenderBucketItem::kWantsItemData, 8, 0x40},   // 8 modulo 8 is 0, still with data
        {RenderBucketItem::kWantsItemData, 0, 0x00},   // no data, nothing below bit 4
        {0, 5, 0x00},                                  // the renderable does not ask for its data
        {RenderBucketItem::kDescriptorBit5, 0, 0x20},
        {RenderBucketItem::kDescriptorBit5 | RenderBucketItem::kWantsItemData, 15, 0x6F},
    };
    // The descriptor is checked from flags and count alone, with a null lump and kind 0. In the
    // last case 15 modulo 8 is 7; bits 3, 5 and 6 add 0x08, 0x20 and 0x40, which makes 0x6F.
    for (const auto& each : cases) {
        EXPECT_EQ(qv_RenderBucket_Descriptor(Item(nullptr, 0, each.flags, each.count)), each.descriptor)
            << "flags " << each.flags << " count " << each.count;
    }
}

// The hook is a plain function with no state of its own, so it records its calls here. Items are
// stored as copies and stay valid after the insert returns.
std::vector<std::pair<QV::Light*, RenderBucketItem>> g_oversize;
void RecordOversize(QV::Light* light, const RenderBucketItem& item) { g_oversize.emplace_back(light, item); }

TEST(RenderBucket, ACountAboveFifteenGoesToTheRenderablesOversizePathAndLeavesTheBucketAsItWas) {
    qvLumpHooks& hooks = qv_Lump_GetHooks();
    // The hooks are reached by reference and outlive this test, so the old one is kept and put
    // back at the end.
    const auto saved = hooks.lightInsertOversize;
    hooks.lightInsertOversize = RecordOversize;
    g_oversize.clear();
    auto* renderable = reinterpret_cast<QV::Light*>(0x50);
    auto* lump = reinterpret_cast<QV::Lump*>(0x60);
    LumpLightList bucket{};
    ASSERT_TRUE(qv_RenderBucket_Insert(&bucket, Item(nullptr, 1, 0, 0)));
    // One item is already in, so the refusal is tested on a bucket with contents to lose. The byte
    // comparison below covers counts, entries and descriptors together.
    const LumpLightList before = bucket;
    RenderBucketItem big = Item(lump, 0, RenderBucketItem::kWantsItemData, 16);
    // 16 is the first count refused, and only because the flag asks for the data.
    big.renderable = renderable;
    EXPECT_FALSE(qv_RenderBucket_Insert(&bucket, big));
    EXPECT_EQ(std::memcmp(&before, &bucket, sizeof(bucket)), 0);
    ASSERT_EQ(g_oversize.size(), 1u) << "handed over once";
    EXPECT_EQ(g_oversize[0].first, renderable);
    EXPECT_EQ(g_oversize[0].second.lump, lump);
    EXPECT_EQ(g_oversize[0].second.dataCount, 16u);
    big.dataCount = 15;
    EXPECT_TRUE(qv_RenderBucket_Insert(&bucket, big)) << "15 still fits";
    // Without kWantsItemData the count does not go into the descriptor, so 16 is no obstacle.
    EXPECT_TRUE(qv_RenderBucket_Insert(&bucket, Item(nullptr, 0, 0, 16))) << "a count the renderable does not ask for fits";
    // Still the one call from the refused insert: the two accepted items did not reach the hook.
    EXPECT_EQ(g_oversize.size(), 1u);
    hooks.lightInsertOversize = saved;
}

TEST(RenderBucket, TheLightListKeepsItsLightsGroupedByKind) {
    qv_lumptest::HookSpy spy;  // the stand-in light kind is the low nibble of the light's address
    class LightObject : public qv_lumptest::CountingObject {
    public:
        explicit LightObject(std::uintptr_t kind) : m_kind(kind) {}
        // The pointer only carries the kind in its address, so kind 2 gives 0x1002. There is no
        // light behind it to read.
        QV::Light* AsLight() override { return reinterpret_cast<QV::Light*>(0x1000 + m_kind); }

    private:
        std::uintptr_t m_kind;
    };
    QV::Lump lit("lit");
    std::vector<QV::Lump*> lights;
    for (std::uintptr_t kind : {2u, 0u, 1u, 0u}) {
        auto* light = new QV::Lump("light");
        auto* object = new LightObject(kind);
        light->SetObject(object);
        // Drops the reference held since new; the object lives on through the lump it was set on.
        object->Release();
        lights.push_back(light);
        lit.AddLight(light, 0);
    }
    ASSERT_NE(lit.lightList, nullptr);
    EXPECT_EQ(lit.lightList->count, 4);
    EXPECT_EQ(lit.lightList->kindCounts[0], 2);
    EXPECT_EQ(lit.lightList->kindCounts[1], 1);
    EXPECT_EQ(lit.lightList->kindCounts[2], 1);
    // Kinds 0 and 1 hold two lights and one, so three come before kind 2, although that light was
    // added first.
    EXPECT_EQ(qv_RenderBucket_CountBelowKind(*lit.lightList, 2), 3u) << "the kind-2 light is read after the other three";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lit.lightList->entries[i].lightLump, lights[static_cast<std::size_t>(i)]);
    lit.ResetLightList();
    // The list itself is still there after a reset; only its contents are gone.
    EXPECT_EQ(lit.lightList->kindCounts[0], 0) << "a reset empties the kind counts with the items";
    // The lights were listed but never made children of lit, so the test deletes them, and does so
    // after the reset has emptied the list.
    for (QV::Lump* light : lights) delete light;
}

}  // namespace
