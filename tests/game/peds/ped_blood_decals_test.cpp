// The animated blood decals: the growth and fade-in curve of pools and splats, a pool that stops growing
// when what it lies under moves more than half its size away (and its undo record), and the pools' grid key.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/peds/blood/PedBloodDecals.h"

namespace ped_blood_decals_test {

TEST(PedBloodDecals, APoolGrowsByTheFourthRootOfItsShareAndFadesInToItsFullAlpha) {
    QV::Lump decal("pool");
    // The third-party lump stays on the test's stack and the pool gets only its address, so the
    // pool's colour changes can be read straight from it.
    auto pool = std::make_unique<CBloodPool>(2.0f, CBloodPool::kStartPoolSeconds, &decal, 0.0f, nullptr, false);
    const float start = pool->GetStartTime();
    EXPECT_FLOAT_EQ(pool->GetEndTime(), start + 4.0f);
    struct Case {
        float at;  // seconds after the start
        float progress;
    };
    // One second is a quarter of the four-second growth, and the fourth root of 0.25 is 0.7071.
    // Times before the start clamp to 0 and times past the end to 1, so the size runs from 0 to 2
    // and the alpha from 0 to 0.95.
    const Case cases[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 0.70710678f}, {4.0f, 1.0f}, {9.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        pool->Animate(start + c.at);
        EXPECT_NEAR(pool->GetProgress(), c.progress, 1e-5f);
        EXPECT_NEAR(decal.GetColour()->a, 0.95f * c.progress, 1e-5f);
        EXPECT_NEAR(pool->CurrentSize(start + c.at), 2.0f * c.progress, 1e-5f);
    }
    EXPECT_EQ(decal.GetColour()->r, 1.0f) << "its colour is kept";
    CBloodSplatAnim splat(1.0f, nullptr);
    EXPECT_FLOAT_EQ(splat.GetEndTime() - splat.GetStartTime(), 5.0f);
}

TEST(PedBloodDecals, APoolStopsGrowingWhenItsOwnerMovesMoreThanHalfItsSizeAndARewindRestoresItsEnd) {
    // The undo record takes its time from this clock, so with 5000 here the later undo to 4999
    // reaches back past it.
    qv_Time_SetMechanicsMs(5000);
    QV::Lump decal("pool");
    QV::Lump owner("body");
    owner.SetPosition({10.0f, 0.0f, 10.0f});
    CBloodPool pool(1.0f, 6.0f, &decal, 0.0f, &owner, true);
    const float end = pool.GetEndTime();
    const float now = pool.GetStartTime() + 1.0f;
    owner.SetPosition({10.5f, 3.0f, 10.0f});  // exactly half the size (a rise does not count)
    pool.CheckOwner(now);
    EXPECT_EQ(pool.GetEndTime(), end);
    // 0.6 is over half the size of 1.0, so the end moves from its planned time to the time passed
    // in.
    owner.SetPosition({10.6f, 0.0f, 10.0f});
    pool.CheckOwner(now);
    EXPECT_EQ(pool.GetEndTime(), now) << "it ends now";
    // A later time is passed so that a second stop would show up as a moved end.
    pool.CheckOwner(now + 0.5f);
    EXPECT_EQ(pool.GetEndTime(), now) << "one end, one record";
    qv_DynHistory_UndoTo(4999);
    EXPECT_EQ(pool.GetEndTime(), end) << "the record writes the old end back";
    // The history and the clock outlive this test; left as they are, they would carry over into
    // the tests after it.
    qv_DynHistory_Clear();
    qv_Time_SetMechanicsMs(0);
}

TEST(PedBloodDecals, PoolKeysFallInHundredMetreCellsOrderedByZThenXThenId) {
    EXPECT_EQ(BloodGridKey::Of(1, {250.0f, 0.0f, -150.0f}).cellX, 2);
    // -1.5 cells gives -1, so the division rounds toward zero; rounding down would give -2.
    EXPECT_EQ(BloodGridKey::Of(1, {250.0f, 0.0f, -150.0f}).cellZ, -1);
    // As (z, x, id) the keys are (0, 5, 9), (1, 0, 1), (1, 0, 2) and (1, 1, 0): the largest x and
    // id come first because z decides before them.
    const std::vector<BloodGridKey> ordered = {BloodGridKey::Of(9, {500.0f, 0, 0}), BloodGridKey::Of(1, {0, 0, 100.0f}),
                                               BloodGridKey::Of(2, {0, 0, 100.0f}), BloodGridKey::Of(0, {100.0f, 0, 100.0f})};
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_TRUE(ordered[i] < ordered[i + 1]) << i;
        EXPECT_FALSE(ordered[i + 1] < ordered[i]) << i;
    }
}

TEST(PedBloodDecals, ASplatterIsHiddenBeforeItWasMadeShownFromThenAndRemembersItsRemoval) {
    QV::Lump root("blood");
    auto* decal = new QV::Lump("splatter");
    root.AppendChild(decal);
    CBloodSplatter splatter;
    splatter.Init(decal, {1.0f, 0.0f, 2.0f}, 6.0f, 1.2f, 1.0f, nullptr, 3);
    EXPECT_EQ(splatter.removedMs, 0);
    EXPECT_EQ(splatter.bloodIndex, 3);
    splatter.ShowAt(splatter.createdMs - 1);
    EXPECT_EQ(decal->parent, nullptr) << "before it was made";
    splatter.ShowAt(splatter.createdMs);
    EXPECT_EQ(decal->parent, &root) << "shown again";
    splatter.ShowAt(splatter.createdMs + 10);
    EXPECT_EQ(root.firstChild, decal);
    EXPECT_EQ(decal->nextSibling, nullptr) << "attached once";
    // Removal detaches the decal and drops the pointer but does not free it, so the test deletes
    // it at the end.
    splatter.Remove();
    EXPECT_EQ(splatter.lump, nullptr);
    EXPECT_EQ(decal->parent, nullptr);
    EXPECT_GE(splatter.removedMs, splatter.createdMs);
    delete decal;
}
}  // namespace ped_blood_decals_test
