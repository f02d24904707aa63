// The levels' invariants: a breakable's list index in range, and ownership of what the level lists (a
// spawn point, a checkpoint) taken once; a broken rule stops a checking build (each scenario in a
// child: a process reports only its first fatal error).
#include <gtest/gtest.h>

#include <memory>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/CBreakable.h"
#include "game/levels/accessories/CCheckpointCylinder.h"
#include "game/levels/accessories/SpawnPoint.h"
#include "support/child_process.h"

namespace {

TEST(LevelsInvariants, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a spawn point listed twice",
         [] {
             auto* point = new SpawnPoint(nullptr);
             SpawnPoint_Add(point);
             SpawnPoint_Add(point);
         },
         "a spawn point is listed once"},
        {"a breakable list past the last",
         [] {
             auto* breakable = new CBreakable(nullptr);
             (void)breakable->GetList(kQvBreakableListCount);
         },
         "index < kQvBreakableListCount"},
        {"a checkpoint the track already owns",
         [] {
             // Left alive: the fatal error unwinds through the second owner, which deletes the checkpoint.
             CGameTrack& track = *new CGameTrack;
             QV::Lump* base = new QV::Lump("3");
             qvM34 world;
             qv_M34_SetIdentity(&world);
             track.AddCheckpoint(std::make_unique<CCheckpointCylinder>(base, world, 1.0f, 1.0f, 0.0f));
             track.AddCheckpoint(std::unique_ptr<CCheckpoint>(track.GetCheckpoints().front().get()));
         },
         "a checkpoint is listed once"},
    });
}

TEST(LevelsInvariants, EveryBreakableListCanBeRead) {
    auto* breakable = new CBreakable(nullptr);
    for (int list = 0; list < kQvBreakableListCount; ++list) EXPECT_TRUE(breakable->GetList(list).empty()) << list;
    breakable->Release();
}

}  // namespace
