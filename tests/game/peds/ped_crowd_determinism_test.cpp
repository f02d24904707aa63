// A crowd stepped twice from the same seed ends in the same states and places; every draw comes from the
// ped manager's one generator in the order of the ped list, so stepping the list in another order changes
// the outcome.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>


#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "game/ai/navigation/INavigationData.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "tests/engine/content/skin/skin_fixtures.h"
#include "tests/game/peds/ped_world.h"

namespace ped_crowd_determinism_test {

std::atomic<std::uint32_t> g_nowMs{0};
std::uint32_t NowMs() { return g_nowMs.load(); }
bool NoCounter(std::int64_t*) { return false; }
void NoSleep(std::uint32_t) {}
const qvClockSource kManualClock{NowMs, NoCounter, NoCounter, NoSleep};

constexpr int kPeds = 50;
constexpr int kSteps = 2000;
constexpr std::int32_t kStepMs = 40;

struct PedOutcome {
    int state;
    float x;
    float z;
    bool operator==(const PedOutcome& o) const { return state == o.state && x == o.x && z == o.z; }
};

class PedCrowd : public ped_world::PedWorld {
protected:
    void SetUp() override {
        PedWorld::SetUp();
        PedAnimType_RegisterBuiltIns();
        qv_Timer_SetClockSource(&kManualClock);
        qv_Timer_Init();
        qv_Time_SetClocksRunning(true);
        // Walking in half-metre steps, now and then standing a while, and back.
        CLuaPedModeMap& modes = type->GetDefinition()->Modes;
        CLuaPedModeItem walk, idle;
        walk.Mode = kPedStateWalk;
        idle.Mode = kPedStateIdle;
        modes.Modes[kPedStateWalk].Range = qvV2{0.2f, 0.5f};
        modes.Modes[kPedStateWalk].Periodic.Between = qvV2{1.0f, 3.0f};
        modes.Modes[kPedStateWalk].Periodic.NextModes.Items = {walk, idle};
        modes.Modes[kPedStateIdle].Periodic.Between = qvV2{0.5f, 1.5f};
        modes.Modes[kPedStateIdle].Periodic.NextModes.Items = {walk};
        // A walk clip that carries the ped forwards, and a clip to stand in.
        walkClip = Clip(1.0f);
        idleClip = Clip(0.0f);
        Add("walk", walkClip.get());
        Add("idle", idleClip.get());
    }
    static qv_skin_test::ClipPtr Clip(float speed) {
        std::vector<std::vector<qvQuat>> rows(13, {qv_skin_test::Identity()});
        qv_skin_test::ClipPtr clip = qv_skin_test::MakeClip({"root"}, rows);
        for (int i = 0; i < 13; ++i) clip->rootMotionPositions.push_back({0, 0, speed * static_cast<float>(i) / 25.0f});
        for (int i = 0; i < 13; ++i) clip->rootMotionRotations.push_back(qv_skin_test::Identity());
        return clip;
    }
    void Add(const char* name, qvAnimation* clip) {
        CLuaPedAnimationEntry entry;
        entry.anim = name;
        entry.Animation = clip;
        type->GetDefinition()->Animations.GetOrCreate(name).Entries.push_back(entry);
    }

    // The crowd made from the seed and stepped, in list order or backwards.
    std::vector<PedOutcome> Run(std::uint32_t seed, bool backwards) {
        manager->RemoveAllPeds();
        CPed::ResetUidCounter();
        g_nowMs.store(5000);
        qv_Time_SetMechanicsMs(5000);
        manager->GetRandom().SetSeed(seed);
        manager->SetFocusPoint(&focus);  // the crowd is near the camera: nobody freezes
        for (int i = 0; i < kPeds; ++i) {
            const float x = 1.3f + static_cast<float>(i % 7) * 1.2f, z = 1.3f + static_cast<float>(i / 7) * 1.1f;
            EXPECT_NE(manager->CreatePed("walker", ped_world::At(x, 0.0f, z), manager->GetPedRoot(), map.get(), nullptr,
                                         &manager->GetCounter(), 0, nullptr),
                      nullptr);
        }
        const auto& peds = manager->GetPeds();
        for (int s = 0; s < kSteps; ++s) {
            g_nowMs.fetch_add(kStepMs);
            qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + kStepMs);
            if (backwards) {
                for (auto p = peds.rbegin(); p != peds.rend(); ++p) (*p)->Update(kStepMs);
            } else {
                for (const auto& ped : peds) ped->Update(kStepMs);
            }
        }
        std::vector<PedOutcome> out;
        for (const auto& ped : peds) {
            const qvV3& at = *ped->GetNavigationData()->GetPosition();
            out.push_back({ped->GetBrain()->GetState(), at.x, at.z});
        }
        return out;
    }

    void TearDown() override {
        manager->SetFocusPoint(nullptr);
        PedWorld::TearDown();
    }

    qv_skin_test::ClipPtr walkClip, idleClip;
    qvV3 focus{5.0f, 0.0f, 5.0f};
};

TEST_F(PedCrowd, TheSameSeedGivesTheSameCrowdAndTheStepOrderMatters) {
    const std::vector<PedOutcome> first = Run(1234, false);
    const std::vector<PedOutcome> second = Run(1234, false);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(kPeds));
    EXPECT_TRUE(first == second);
    // The crowd did walk: most peds left where they were made.
    int moved = 0;
    for (int i = 0; i < kPeds; ++i) {
        const float x = 1.3f + static_cast<float>(i % 7) * 1.2f, z = 1.3f + static_cast<float>(i / 7) * 1.1f;
        if (std::fabs(first[static_cast<std::size_t>(i)].x - x) + std::fabs(first[static_cast<std::size_t>(i)].z - z) > 0.5f) ++moved;
    }
    EXPECT_GT(moved, kPeds / 2);
    EXPECT_FALSE(Run(1234, true) == first) << "the generator is shared: the order of the list shows";
}

}  // namespace ped_crowd_determinism_test
