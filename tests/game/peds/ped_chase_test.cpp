// A chased ped: the highlighter's target follows the chase, the change is recorded and plays back with
// the flag inverted backwards, and a ped that goes takes its lump out of the target.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedChase.h"
#include "tests/game/peds/ped_world.h"

namespace ped_chase_test {

class PedChase : public ped_world::PedWorld {
protected:
    void SetUp() override {
        PedWorld::SetUp();
        qv_AR_Construct();
        ASSERT_EQ(qv_AR_Initialise(0x4000, 200000), 0);
        qv_AR_RecordSwitchOn();
        // The ped types register their session types (the fixture's type came before the recorder).
        CPedType registering(*manager);
        ped = manager->CreatePed("walker", ped_world::At(3.3f, 0.0f, 3.3f), manager->GetPedRoot(), map.get(), nullptr,
                                 nullptr, 0, nullptr);
        ASSERT_NE(ped, nullptr);
    }
    void TearDown() override {
        if (qv_AR_IsPlayingBack()) qv_AR_StopPlayback();
        qv_AR_PrintMemoryDiagnostics();
        qv_AR_RecordSwitchOff();
        PedWorld::TearDown();
    }
    CPed* ped = nullptr;
};

TEST_F(PedChase, TheTargetFollowsTheChaseAndPlaysBackInverted) {
    EXPECT_EQ(manager->GetHighlighter(), nullptr) << "no marker model in the test content";
    PedChase_Set(*ped, ped->GetLump(), true);
    EXPECT_EQ(manager->GetHighlightTarget(), ped->GetLump());
    manager->Step();  // a missing marker follows nothing, harmlessly

    qvARSessionType* type = CPedType::GetSessionType(CPedType::kSessionChase);
    ASSERT_NE(type, nullptr);
    struct Walk {
        int items = 0;
        std::int32_t flag = -1;
    } walk;
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    qv_AR_Walk(type, ped->GetAppData(), kQvARWalkBackwards,
               [](qvARSessionType*, void*, const void* payload, std::int32_t, void* user) {
                   auto* w = static_cast<Walk*>(user);
                   ++w->items;
                   std::memcpy(&w->flag, static_cast<const std::uint8_t*>(payload) + 8, sizeof w->flag);
                   return false;
               },
               0, nullptr, &walk, 0, nullptr, nullptr);
    EXPECT_EQ(walk.items, 1);
    EXPECT_EQ(walk.flag, 1);

    std::uint8_t item[kPedChaseBytes] = {};
    QV::Lump* lump = ped->GetLump();
    const std::int32_t on = 1;
    std::memcpy(item, &lump, sizeof lump);
    std::memcpy(item + 8, &on, sizeof on);
    type->apply(type, item, nullptr, ped->GetAppData(), -1.0f);
    EXPECT_EQ(manager->GetHighlightTarget(), nullptr) << "a start played backwards is a stop";
    type->apply(type, item, nullptr, ped->GetAppData(), 1.0f);
    EXPECT_EQ(manager->GetHighlightTarget(), ped->GetLump());

    manager->RemoveAllPeds();
    EXPECT_EQ(manager->GetHighlightTarget(), nullptr) << "the ped's lump went with it";
}

}  // namespace ped_chase_test
