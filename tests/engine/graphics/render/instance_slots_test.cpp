// Per-lump instance slots: lumps beyond the table wait for the frame start, which grows it; waiting lumps
// that die leave the list; indices come back most recent first; transforms, upload counters and the
// deferred cube-map id.
#include "engine/graphics/render/qv_InstanceSlots.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/render/qv_Renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qv_instance_slots_test {

using QV::Graphics::InstanceSlots;

TEST(InstanceSlots, ALumpBeyondTheTableWaitsForTheFrameStartWhichGrowsIt) {
    InstanceSlots slots;
    // The first ProcessPending creates the table at its starting size; before it there is no table
    // for a lump to have a slot in.
    slots.ProcessPending();
    ASSERT_EQ(slots.GetTableSize(), QV::Graphics::kQvInstanceSlotTableStart);
    // Take indices until the next one handed out is 130,000.
    std::vector<std::int32_t> taken;
    while (taken.empty() || taken.back() < 129999) taken.push_back(qv_InstanceSlots_AllocateIndex());
    ASSERT_EQ(taken.back(), 129999) << "indices are handed out in order once none is free";
    QV::Lump far("far");
    far.SetPosition(qvV3{1, 2, 3});
    far.UpdateWorldMatrix();
    // Assign hands out the index at once even when the table is too short for it. The lump has its
    // renderSlot but HasSlot stays false until the table has grown.
    slots.Assign(&far);
    EXPECT_EQ(far.renderSlot, 130000);
    EXPECT_FALSE(slots.HasSlot(&far));
    EXPECT_EQ(slots.GetWaitingCount(), 1u);
    // A waiting lump that goes leaves the list and the table alone.
    QV::Lump gone("gone");
    slots.Assign(&gone);
    EXPECT_EQ(slots.GetWaitingCount(), 2u);
    slots.Release(&gone);
    EXPECT_EQ(gone.renderSlot, -1);
    EXPECT_EQ(slots.GetWaitingCount(), 1u);
    EXPECT_EQ(slots.GetTableSize(), QV::Graphics::kQvInstanceSlotTableStart);

    // One call both grows the table and fills the waiting lump's record from its world matrix,
    // which is why the position set before Assign shows up below.
    slots.ProcessPending();
    EXPECT_EQ(slots.GetTableSize(), 260000u);
    ASSERT_TRUE(slots.HasSlot(&far));
    const qvRenderInstance& slot = slots.Get(&far);
    // The lump's matrix keeps its translation in row 3, the record in column 3, so x, y, z land in
    // m[0][3], m[1][3] and m[2][3].
    EXPECT_FLOAT_EQ(slot.current.m[0][3], 1.0f) << "rows carry the translation last";
    EXPECT_FLOAT_EQ(slot.current.m[2][3], 3.0f);
    EXPECT_FLOAT_EQ(slot.current.m[1][1], 1.0f);
    EXPECT_EQ(slot.moved, 0);
    EXPECT_EQ(slot.uploadCounter, 1);
    slots.Release(&far);
    // The most recently released index comes back first.
    EXPECT_EQ(qv_InstanceSlots_AllocateIndex(), 130000);
    qv_InstanceSlots_ReleaseIndex(130000);
    // The indices go back highest first, leaving the lowest on top of the free list. The allocator
    // outlives this test: with a high index on top, a lump in a later test could fall beyond a
    // starting-size table and wait instead of getting its slot.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) qv_InstanceSlots_ReleaseIndex(*it);
    EXPECT_EQ(qv_InstanceSlots_AllocateIndex(), taken.front());
    qv_InstanceSlots_ReleaseIndex(taken.front());
}

TEST(RenderInstance, TakenFromALumpAndItsParametersReset) {
    const qvRenderInstance fresh;
    EXPECT_EQ(fresh.cubeMapId, 2);
    EXPECT_EQ(fresh.lightProbeList, 1);
    EXPECT_EQ(fresh.uploadCounter, 1);
    EXPECT_FLOAT_EQ(fresh.previous.m[1][1], 1.0f);

    struct Case {
        std::uint32_t flags;
        std::uint8_t copied;
    };
    for (const Case c : {Case{QV::Lump::MIRRORED, 2}, Case{0, 0}}) {
        QV::Lump lump("moved");
        lump.SetPosition(qvV3{5, 6, 7});
        lump.UpdateWorldMatrix();
        // Only the mirrored bit is replaced; the lump's other flags keep their values.
        lump.flags = (lump.flags & ~QV::Lump::MIRRORED) | c.flags;
        qvRenderInstance record;
        // Values unlike the defaults are planted so that a field SetFromLump resets can be told
        // from one it leaves alone.
        record.cubeMapId = 9;
        record.instanceBuffer = 4;
        record.moved = 1;
        record.uploadStamp = 3;
        record.SetFromLump(lump);
        // Current and previous both take the lump's world matrix, so a newly filled record shows
        // no movement between frames.
        for (const qvM34Columns* rows : {&record.current, &record.previous}) {
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(rows->m[i][j], i == j ? 1.0f : 0.0f) << i << j;
            }
            EXPECT_FLOAT_EQ(rows->m[0][3], 5.0f);
            EXPECT_FLOAT_EQ(rows->m[1][3], 6.0f);
            EXPECT_FLOAT_EQ(rows->m[2][3], 7.0f);
        }
        EXPECT_EQ(record.lumpFlagCopy, c.copied);
        EXPECT_EQ(record.moved, 0);
        EXPECT_EQ(record.uploadStamp, 0);
        EXPECT_EQ(record.cubeMapId, 9) << "the parameters stay";
        EXPECT_EQ(record.instanceBuffer, 4) << "and the pool block";

        // This is the other half of the split: the parameters return to their defaults, with the
        // cube-map id going from 9 to 2, while the matrices are kept.
        record.ResetParameters();
        EXPECT_EQ(record.cubeMapId, 2);
        EXPECT_EQ(record.lightProbeList, 1);
        EXPECT_EQ(record.lumpFlagCopy, 0);
        EXPECT_EQ(record.uploadCounter, 1);
        EXPECT_FLOAT_EQ(record.current.m[2][3], 7.0f) << "the matrices stay";
    }
}

TEST(InstanceSlots, TransformsFollowMovingLumpsOnceAFrameAndUploadsCycleTheCounter) {
    InstanceSlots slots;
    slots.ProcessPending();
    QV::Lump lump("moving");
    slots.Assign(&lump);
    ASSERT_TRUE(slots.HasSlot(&lump));
    // Not moving and never moved: nothing changes.
    lump.flags &= ~QV::Lump::MATRIX_CHANGED;
    lump.worldMatrix.m[3][0] = 5.0f;
    slots.UpdateTransform(&lump, 1);
    EXPECT_FLOAT_EQ(slots.Get(&lump).current.m[0][3], 0.0f);
    // Moving: previous takes current, once per frame stamp.
    lump.flags |= QV::Lump::MATRIX_CHANGED;
    // The first call with stamp 2 moves 0 into previous and 5 into current. The second sees the
    // same stamp and ignores the 9; otherwise previous would become 5 and the last frame's place
    // would be lost.
    slots.UpdateTransform(&lump, 2);
    lump.worldMatrix.m[3][0] = 9.0f;
    slots.UpdateTransform(&lump, 2);
    EXPECT_FLOAT_EQ(slots.Get(&lump).current.m[0][3], 5.0f);
    EXPECT_FLOAT_EQ(slots.Get(&lump).previous.m[0][3], 0.0f);
    EXPECT_EQ(slots.Get(&lump).moved, 1);

    std::vector<int> counters;
    for (int i = 0; i < 3; ++i) {
        // The counter starts at 1 and wraps at the given 3: 1 goes to 2, then to 0, then to 1.
        slots.MarkUploaded(&lump, 3);
        counters.push_back(slots.Get(&lump).uploadCounter);
    }
    EXPECT_EQ(counters, (std::vector<int>{2, 0, 1}));
    slots.Release(&lump);
}

TEST(InstanceSlots, ACubeMapIdWithoutASlotAppliesAtTheNextFrameStart) {
    QV::Renderer renderer;
    QV::Lump lump("late");
    renderer.AssignSlot(&lump);  // no table yet: the lump waits
    // False means the id was only stored for later; reading it back gives 0 until the lump has a
    // slot.
    EXPECT_FALSE(renderer.SetLumpCubeMapId(&lump, 7));
    EXPECT_EQ(renderer.GetLumpCubeMapId(&lump), 0);
    // A lump that goes before the frame start takes its pending id with it.
    auto gone = std::make_unique<QV::Lump>("gone");
    renderer.AssignSlot(gone.get());
    renderer.SetLumpCubeMapId(gone.get(), 9);
    // Releasing must drop both the waiting entry and the stored id, since the lump is destroyed
    // before BeginFrame works through them.
    renderer.ReleaseSlot(gone.get());
    gone.reset();
    // BeginFrame gives the waiting lump its slot and then applies the stored 7 over the default of
    // 2. From here a set takes effect at once and returns true.
    renderer.BeginFrame();
    EXPECT_EQ(renderer.GetLumpCubeMapId(&lump), 7);
    EXPECT_TRUE(renderer.SetLumpCubeMapId(&lump, 4));
    EXPECT_EQ(renderer.GetLumpCubeMapId(&lump), 4);
    renderer.ReleaseSlot(&lump);
}

}  // namespace qv_instance_slots_test
