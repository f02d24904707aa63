// The peds' invariants: an index a caller gets wrong (an animation slot, a blood-spurt slot, a prop) stops
// a checking build instead of reading past an array (each scenario in a child: a process reports only
// its first fatal error).
#include <gtest/gtest.h>

#include "engine/system/diag/qv_Assert.h"
#include "game/peds/animation/CAnimationQueue.h"
#include "game/peds/ped/CPedProps.h"
#include "game/peds/blood/PedBloodEffects.h"
#include "tests/support/child_process.h"

namespace {

TEST(PedInvariants, AnIndexOutsideItsTableStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"an animation slot past the ring",
         [] {
             CAnimationQueue queue;
             (void)queue.GetSlot(CAnimationQueue::kSlots);
         },
         "index < kSlots"},
        {"a negative animation slot",
         [] {
             CAnimationQueue queue;
             (void)queue.GetSlot(-1);
         },
         "index >= 0"},
        {"the spurts of a part that has none",
         [] {
             PedBloodEffects effects;
             (void)effects.GetSpurt(PedBloodEffects::SlotForPart(9));  // the torso: kNone
         },
         "slot >= 0"},
        {"a prop past the list",
         [] {
             CPedProps props;
             (void)props[props.Size()];
         },
         "index < m_items.size"},
    });
}

TEST(PedInvariants, TheIndicesInsideTheirTablesPass) {
    CAnimationQueue queue;
    for (int slot = 0; slot < CAnimationQueue::kSlots; ++slot) EXPECT_EQ(queue.GetSlot(slot).kind, PED_ANIMATION_TYPE_INVALID) << slot;
    PedBloodEffects effects;
    for (int slot = 0; slot < PedBloodEffects::kSlots; ++slot) EXPECT_EQ(effects.GetSpurt(slot).torso.Size(), 0u) << slot;
}

}  // namespace
