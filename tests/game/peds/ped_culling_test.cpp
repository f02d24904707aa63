// Ped culling: the budget of active peds and the culling distance, the grace passes of new peds, the 1 %
// edge of an active ped, the peds that always stay on, the replay items of each switch, and the pass run as
// a job on a worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "game/levels/accessories/AccessoryCulling.h"
#include "game/levels/accessories/AccessoryLumps.h"
#include "game/peds/animation/CLowLevelAnimation.h"
#include "game/peds/ped/PedAppData.h"
#include "tests/game/peds/ped_world.h"

namespace ped_culling_test {

constexpr float kFar = 1000.0f;

class PedCulling : public ped_world::PedWorld {
protected:
    // count peds in a row along x at z = 5, 0.09 apart from x = 0.05: the first is the nearest to the
    // culling point (0, 0, 5).
    std::vector<CPed*> Row(int count) {
        std::vector<CPed*> row;
        for (int i = 0; i < count; ++i) {
            const float x = 0.05f + 0.09f * static_cast<float>(i);
            row.push_back(manager->CreatePed("walker", ped_world::At(x, 0.0f, 5.0f), manager->GetPedRoot(), map.get(),
                                             nullptr, &manager->GetCounter(), 0, nullptr));
            EXPECT_NE(row.back(), nullptr);
        }
        return row;
    }
    // One pass, its switches applied.
    void Pass(std::int32_t budget, float distance = kFar) {
        manager->StartCulling(kPoint, budget, distance);
        manager->WaitForCulling();
    }
    static int CountOn(const std::vector<CPed*>& peds) {
        return static_cast<int>(std::count_if(peds.begin(), peds.end(), [](CPed* p) { return p->IsPhysicing(); }));
    }

    const qvV3 kPoint{0.0f, 0.0f, 5.0f};
};

TEST_F(PedCulling, TheFarthestPedsGoOffOnceTheirGraceIsUsedAndTheNearestStayOn) {
    std::vector<CPed*> row = Row(100);
    // New peds out of budget stay on for three passes, each pass using one of their grace passes.
    for (int pass = 0; pass < 3; ++pass) {
        Pass(60);
        EXPECT_EQ(CountOn(row), 100) << "pass " << pass;
    }
    EXPECT_EQ(row[99]->GetPhysicsGrace(), 0);
    Pass(60);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(row[i]->IsPhysicing(), i < 60) << "ped " << i;
        EXPECT_EQ(row[i]->GetLump()->parent != nullptr, i < 60) << "a ped switched off leaves the scene";
    }
    // The same budget again changes nothing; a bigger one brings the nearest of the others back.
    Pass(60);
    EXPECT_EQ(CountOn(row), 60);
    Pass(70);
    EXPECT_EQ(CountOn(row), 70);
    EXPECT_TRUE(row[69]->IsPhysicing());
    EXPECT_FALSE(row[70]->IsPhysicing());
}

TEST_F(PedCulling, PedsBeyondTheDistanceGoOffEvenWithinTheBudget) {
    std::vector<CPed*> row = Row(10);
    for (CPed* ped : row) ped->SetPhysicsGrace(0);
    // Peds 0..5 lie within 0.5 of the point (x up to 0.5), the others beyond it.
    Pass(100, 0.5f);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(row[i]->IsPhysicing(), i <= 5) << "ped " << i;
}

TEST_F(PedCulling, AnActivePedKeepsItsPlaceAgainstAnInactiveOneAtTheSameDistance) {
    // Two peds mirrored about the culling point: the same distance.
    CPed* left = manager->CreatePed("walker", ped_world::At(4.0f, 0.0f, 5.0f), manager->GetPedRoot(), map.get(), nullptr,
                                    &manager->GetCounter(), 0, nullptr);
    CPed* right = manager->CreatePed("walker", ped_world::At(6.0f, 0.0f, 5.0f), manager->GetPedRoot(), map.get(), nullptr,
                                     &manager->GetCounter(), 0, nullptr);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    left->SetPhysicsGrace(0);
    right->SetPhysicsGrace(0);
    const qvV3 middle{5.0f, 0.0f, 5.0f};
    manager->StartCulling(middle, 1, kFar);
    manager->WaitForCulling();
    ASSERT_NE(left->IsPhysicing(), right->IsPhysicing());
    CPed* kept = left->IsPhysicing() ? left : right;
    for (int pass = 0; pass < 5; ++pass) {
        manager->StartCulling(middle, 1, kFar);
        manager->WaitForCulling();
        EXPECT_TRUE(kept->IsPhysicing()) << "pass " << pass;
        EXPECT_EQ(left->IsPhysicing() + right->IsPhysicing(), 1);
    }
}

TEST_F(PedCulling, PushedAndHighlightedPedsStayOnOutOfBudget) {
    std::vector<CPed*> row = Row(3);
    for (CPed* ped : row) ped->SetPhysicsGrace(0);
    manager->SetHighlightTarget(true, row[2]->GetLump());
    Pass(0);
    EXPECT_FALSE(row[0]->IsPhysicing());
    EXPECT_FALSE(row[1]->IsPhysicing());
    EXPECT_TRUE(row[2]->IsPhysicing()) << "the highlighter's target";
    manager->SetHighlightTarget(false, nullptr);
    Pass(0);
    EXPECT_FALSE(row[2]->IsPhysicing());
}

TEST_F(PedCulling, EverySwitchIsRecordedAndItsItemPlaysBothWays) {
    qv_AR_Construct();
    ASSERT_EQ(qv_AR_Initialise(0x4000, 200000), 0);
    qv_AR_RecordSwitchOn();
    ASSERT_TRUE(qv_AR_IsRecording());
    std::vector<CPed*> row = Row(2);
    for (CPed* ped : row) ped->SetPhysicsGrace(0);
    qv_Time_SetMechanicsMs(4000);
    Pass(1);
    CPed& far = *row[1];
    ASSERT_FALSE(far.IsPhysicing());
    EXPECT_EQ(far.GetPhysicsOffTime(), 4000);

    struct Item {
        void* object;
        std::int32_t values[4];
    };
    struct Walk {
        std::vector<Item> items;
    } walk;
    qvARSessionType* type = CPed::GetCullingSessionType();
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    qv_AR_Walk(type, nullptr, kQvARWalkBackwards,
               [](qvARSessionType*, void* object, const void* payload, std::int32_t, void* user) {
                   Item item{object, {}};
                   std::memcpy(item.values, payload, sizeof item.values);
                   static_cast<Walk*>(user)->items.push_back(item);
                   return false;
               },
               0, nullptr, &walk, 0, nullptr, nullptr);
    ASSERT_EQ(walk.items.size(), 1u) << "only the far ped switched";
    const Item& off = walk.items[0];
    EXPECT_EQ(off.object, far.GetAppData());
    EXPECT_EQ(off.values[0], 0);
    EXPECT_EQ(off.values[1], 4000);

    // During playback no pass runs: the peds follow the items.
    Pass(0);
    EXPECT_TRUE(row[0]->IsPhysicing());
    // Backwards the switch is undone and the animation gets back its old stamp and accumulator.
    far.PlayCullingChange(false, off.values[1], off.values[2], off.values[3], true);
    EXPECT_TRUE(far.IsPhysicing());
    EXPECT_NE(far.GetLump()->parent, nullptr);
    EXPECT_EQ(far.GetLowLevelAnimation()->GetRateStamp(), off.values[2]);
    // Forwards it is switched off again.
    far.PlayCullingChange(false, off.values[1], off.values[2], off.values[3], false);
    EXPECT_FALSE(far.IsPhysicing());
    EXPECT_EQ(far.GetLump()->parent, nullptr);
    qv_AR_StopPlayback();
    qv_AR_RecordSwitchOff();
    qv_AR_PrintMemoryDiagnostics();
}

TEST_F(PedCulling, EachPassAlsoCullsTheLevelsStaticAccessoriesAroundTheCamera) {
    // Without a race there is no camera: the accessories are culled around the ped culling point.
    QV::Lump level("level");
    auto* near = new QV::Lump("near");
    auto* far = new QV::Lump("far");
    level.AppendChild(near);
    level.AppendChild(far);
    near->SetMatrix(ped_world::At(kPoint.x + 5.0f, 0.0f, kPoint.z));
    far->SetMatrix(ped_world::At(kPoint.x + 50.0f, 0.0f, kPoint.z));
    AccessoryCulling_Add(near);
    AccessoryCulling_Add(far);
    AccessoryCulling_SetDistance(10.0f);
    constexpr std::uint32_t kHidden = kQvLumpHideA | kQvLumpHideB;
    struct Case {
        bool on;
        bool farHidden;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        AccessoryCulling_SetEnabled(c.on);
        Pass(10);
        EXPECT_EQ(near->flags & kHidden, 0u) << c.on;
        EXPECT_EQ(far->flags & kHidden, c.farHidden ? kHidden : 0u) << c.on;
    }
    AccessoryCulling_SetEnabled(false);
    AccessoryCulling_SetDistance(0.0f);
    AccessoryCulling_Clear();
}

TEST_F(PedCulling, TheAnimatedAccessoriesPassWaitsForTheCullingAndAppliesItFirst) {
    std::vector<CPed*> row = Row(3);
    for (CPed* ped : row) ped->SetPhysicsGrace(0);
    manager->StartCulling(kPoint, 1, kFar);
    qv_AnimatedAccessories_ProcessDynamics();
    EXPECT_FALSE(manager->IsCullingPending());
    EXPECT_EQ(CountOn(row), 1) << "the switches are made before the pass moves anything";
}

TEST_F(PedCulling, ThePassRunsOnAWorkerAndRemovingThePedsWaitsForIt) {
    qv_Jobs_Init(2, 0);
    ASSERT_TRUE(qv_Jobs_IsRunning());
    std::vector<CPed*> row = Row(40);
    for (CPed* ped : row) ped->SetPhysicsGrace(0);
    for (int frame = 0; frame < 20; ++frame) {
        manager->StartCulling(kPoint, 25, kFar);
        manager->Step();
    }
    manager->WaitForCulling();
    EXPECT_EQ(CountOn(row), 25);
    EXPECT_FALSE(manager->IsCullingPending());
    manager->StartCulling(kPoint, 10, kFar);
    manager->RemoveAllPeds();
    EXPECT_FALSE(manager->IsCullingPending());
    EXPECT_TRUE(manager->GetPeds().empty());
    qv_Jobs_ResetState();
}

}  // namespace ped_culling_test
