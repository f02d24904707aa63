// Render contexts, their pool and the sort comparison of render items; the rasterizer-state sets.
#include "device_test_support.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RasterizerSet.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "platform/d3d11/qvD3D_Device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace qv_render_context_test {

// A record that counts its destruction.
class KeyedItem : public QV::Graphics::RenderItem {
public:
    // The counter is borrowed, not owned, so it must outlive the item. Left null, as the sorting
    // tests leave it, the item counts nothing.
    KeyedItem(std::uint32_t key, int* destroyed = nullptr) : m_key(key), m_destroyed(destroyed) {}
    ~KeyedItem() override {
        // Items are held as unique_ptr to the base type, so the count goes up when an owner lets
        // the item go. That is how the tests tell a destroyed record from one that merely left its
        // list.
        if (m_destroyed) ++*m_destroyed;
    }
    std::uint32_t GetSortKey() const override { return m_key; }

private:
    std::uint32_t m_key;
    int* m_destroyed;
};

TEST(RenderContext, AResetContextIsEmptyKeepsRoomAndSavesItsValue) {
    auto context = std::make_unique<QV::RenderContext>();
    EXPECT_TRUE(context->IsEmpty());
    // The counter is declared after the context and so goes out of scope first. The context must
    // therefore hold no KeyedItem by the end of the test, or its destructor would write to a dead
    // int. The Reset below and the dropped record see to that.
    int destroyed = 0;
    // One record goes into every list, so a Reset that skipped a list would show both in the
    // destruction count and in the count of that list.
    for (int list = 0; list < QV::RenderContext::kListCount; ++list) context->Add(list, std::make_unique<KeyedItem>(7, &destroyed));
    EXPECT_FALSE(context->IsEmpty());
    EXPECT_EQ(context->GetCount(9), 1u);
    // The value and both flags are set to something other than their cleared state, so the checks
    // after Reset can tell the value being carried over from the flags being cleared.
    context->SetValue(42);
    context->SetFlagA(true);
    context->SetFlagB(true);
    context->Reset();
    EXPECT_TRUE(context->IsEmpty());
    EXPECT_EQ(destroyed, QV::RenderContext::kListCount);
    for (int list = 0; list < QV::RenderContext::kListCount; ++list) {
        // Reset empties the lists but must not give up their storage. Capacity stays at
        // kReservedRecords or more, so refilling a list up to that size does not allocate.
        EXPECT_GE(context->GetList(list).capacity(), QV::RenderContext::kReservedRecords);
        EXPECT_EQ(context->GetCount(list), 0u);
    }
    // Reset moves the 42 given to SetValue to where GetSavedValue reads it, so the value outlives
    // the records it was set with.
    EXPECT_EQ(context->GetSavedValue(), 42u);
    EXPECT_FALSE(context->GetFlagA());
    EXPECT_FALSE(context->GetFlagB());
    // A record added to a list that does not exist is dropped, not kept.
    context->Add(QV::RenderContext::kListCount, std::make_unique<KeyedItem>(1, &destroyed));
    EXPECT_TRUE(context->IsEmpty());
    // Add takes ownership even when it refuses the list index. The record dies inside the call,
    // which brings the count to kListCount + 1 at once rather than at the context's destruction.
    EXPECT_EQ(destroyed, QV::RenderContext::kListCount + 1);
}

TEST(RenderContext, TheCommandProcessorComesFromTheView) {
    QV::RenderContext context;
    QV::Graphics::ViewContext view;
    // The address of the view stands in as a distinct non-null pointer. It is only compared, and
    // must not be dereferenced, because no command processor lives there.
    view.commandProcessor = reinterpret_cast<QV::Graphics::CommandProcessor*>(&view);
    context.SetCommandProcessor(view);
    EXPECT_EQ(context.GetCommandProcessor(), view.commandProcessor);
}

TEST(RenderContext, ItemsSortByTheirKeys) {
    std::vector<std::unique_ptr<QV::Graphics::RenderItem>> items;
    // The last key has its top bit set. Compared as a signed number it would be -1 and sort to the
    // front; compared unsigned it belongs at the end.
    for (std::uint32_t key : {3u, 1u, 2u, 0xFFFFFFFFu}) items.push_back(std::make_unique<KeyedItem>(key));
    std::sort(items.begin(), items.end(), qv_RenderItem_LessByKeyOwned);
    std::vector<std::uint32_t> keys;
    for (const auto& item : items) keys.push_back(item->GetSortKey());
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{1, 2, 3, 0xFFFFFFFFu})) << "keys compare unsigned";
    // The owned items are in key order by now, so picking 2, 0, 1 gives the keys 3, 1, 2 and the
    // second sort has work to do. The raw pointers borrow from items, which must stay alive and
    // unsorted meanwhile.
    std::vector<const QV::Graphics::RenderItem*> raw = {items[2].get(), items[0].get(), items[1].get()};
    std::sort(raw.begin(), raw.end(), qv_RenderItem_GetLessByKey());
    EXPECT_EQ(raw[0]->GetSortKey(), 1u);
    EXPECT_TRUE(qv_RenderItem_LessByKeyRef(*items[0], *items[1]));
}

TEST(RenderContextPool, SlotsAreTakenOnceAndFreedByTheirReset) {
    // The system has to exist before Instance is asked for its pool, and it owns that pool until
    // the end of the test.
    qv_device_test::HeadlessSystem system;
    QV::RenderContextPool* pool = QV::GraphicSystem::Instance()->GetRenderContexts();
    ASSERT_NE(pool, nullptr);
    std::vector<QV::RenderContext*> taken;
    while (QV::RenderContext* context = pool->Acquire()) taken.push_back(context);
    // Acquire answers null once no slot is free, which ends the loop above. The count shows that
    // no slot was held back.
    EXPECT_EQ(taken.size(), static_cast<std::size_t>(QV::RenderContextPool::kSize));
    taken[5]->Add(0, std::make_unique<KeyedItem>(1));
    // Reset empties the context and hands back the slot's own in-use flag, already lowered. A null
    // result would mean that the context was not found in the pool.
    std::atomic<bool>* flag = qv_RenderContext_Reset(pool, taken[5]);
    ASSERT_NE(flag, nullptr);
    EXPECT_FALSE(flag->load());
    EXPECT_TRUE(taken[5]->IsEmpty());
    // All the other slots are still taken, so the one just reset is the only one Acquire can
    // return.
    EXPECT_EQ(pool->Acquire(), taken[5]);
    QV::RenderContext stranger;
    // A context that was not handed out by the pool matches no slot, so there is no flag to
    // return.
    EXPECT_EQ(qv_RenderContext_Reset(pool, &stranger), nullptr);
    // Records left in the pool go with the graphics system.
    taken[7]->Add(3, std::make_unique<KeyedItem>(9));
}

TEST(RasterizerSet, BothOrdersAndTheEntryOfACullModeAndWinding) {
    qv_device_test::HeadlessSystem system;
    // Both sets get the same bias values, so the loop can expect the two to differ in winding
    // alone.
    auto normal = QV::Graphics::CreateRasterizerSet(system.Device(), -500, 0.5f);
    auto swapped = QV::Graphics::CreateRasterizerSetSwapped(system.Device(), -500, 0.5f);
    ASSERT_TRUE(normal && swapped);
    for (int index = 0; index < QV::Graphics::RasterizerSet::kCount; ++index) {
        qvD3D11RasterizerDesc a{}, b{};
        normal->Get(index)->GetDesc(&a);
        swapped->Get(index)->GetDesc(&b);
        EXPECT_EQ(a.FillMode, QVD3D11_FILL_SOLID);
        EXPECT_TRUE(a.DepthClipEnable && a.ScissorEnable);
        EXPECT_EQ(a.DepthBias, -500);
        EXPECT_EQ(a.SlopeScaledDepthBias, 0.5f);
        EXPECT_EQ(a.CullMode, b.CullMode);
        // At the same index the two sets share the cull mode but have opposite front-face winding.
        // Swapping one set for the other therefore flips which side counts as front without
        // changing any index.
        EXPECT_NE(a.FrontCounterClockwise, b.FrontCounterClockwise);
    }
    EXPECT_EQ(QV::Graphics::RasterizerSet::IndexOf(1, true), 0);
    EXPECT_EQ(QV::Graphics::RasterizerSet::IndexOf(3, false), 5);
    EXPECT_EQ(QV::Graphics::RasterizerSet::PartnerOf(2, true), 1);
    EXPECT_EQ(QV::Graphics::RasterizerSet::PartnerOf(2, false), 4);
    // IndexOf(3, false) gives 5, so 6 lies just past that entry. Get answers null there instead of
    // reading beyond the set.
    EXPECT_EQ(normal->Get(6), nullptr);
    // Without a device there is no set.
    QV::Graphics::RenderDevice bare;
    EXPECT_EQ(QV::Graphics::CreateRasterizerSet(&bare, 0, 0.0f), nullptr);
}

TEST(RasterizerSet, TheHeadlessDeviceRefusesWhatADeviceWould) {
    qv_device_test::HeadlessSystem system;
    qvD3D11RasterizerDesc desc{};
    desc.FillMode = QVD3D11_FILL_SOLID;
    desc.CullMode = QVD3D11_CULL_BACK;
    // Each refused row has one bad field next to a valid one. Fill modes start at 2 (wireframe)
    // and cull modes run from 1 to 3, so fill 1, cull 0 and cull 4 are the nearest values outside
    // the ranges.
    const struct {
        std::uint32_t fill, cull;
        bool ok;
    } cases[] = {{QVD3D11_FILL_SOLID, QVD3D11_CULL_BACK, true}, {1, QVD3D11_CULL_BACK, false}, {QVD3D11_FILL_WIREFRAME, 0, false},
                 {QVD3D11_FILL_WIREFRAME, 4, false}};
    for (const auto& each : cases) {
        desc.FillMode = each.fill;
        desc.CullMode = each.cull;
        qvD3D11RasterizerState* state = system.Device()->CreateRasterizerState(desc);
        EXPECT_EQ(state != nullptr, each.ok) << each.fill << "/" << each.cull;
        // A refused description yields no object, so there is a reference to give back only in the
        // accepted case.
        if (state) state->Release();
    }
}

}  // namespace qv_render_context_test
