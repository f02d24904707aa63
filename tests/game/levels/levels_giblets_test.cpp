// Giblets: the type that owns the loose pieces of a smashed pedestrian while they fly, files them with the
// race's debris manager when they come to rest (or get no body), answers the manager for them and deletes
// the pieces it took back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/current_race_double.h"
#include "game/levels/accessories/CGibletAccessoryType.h"
#include "game/rules/debris/CDebrisManager.h"

namespace {

// An effect object that notes the stops it is given.
class NotedEffect : public QV::VFXInstance {
public:
    explicit NotedEffect(std::vector<int>& stops) : m_stops(stops) {}
    void Serialise(QV::Lump*, QV::LumpWriter&) override {}
    void Update(float) override {}
    void ProcessRequest(std::uint32_t) override {}
    void ResetEmitterRecords() override {}
    void Stop(int mode) override { m_stops.push_back(mode); }

private:
    std::vector<int>& m_stops;
};

class DebrisRace : public core_test::CurrentRaceDouble {
public:
    DebrisRace() : CurrentRaceDouble(7, false) {}
    CDebrisManager* GetDebrisManager() const override { return manager.get(); }
    std::unique_ptr<CDebrisManager> manager = std::make_unique<CDebrisManager>(0);
};

class GibletTest : public ::testing::Test {
protected:
    void SetUp() override {
        ped.AppendChild(arm);
        ped.AppendChild(leg);
    }
    void TearDown() override {
        for (QV::Lump* lump : {arm, leg}) {
            if (lump && lump->physicsObject) TakeBody(lump);
        }
    }
    static void GiveBody(QV::Lump* lump) {
        auto* body = new qvDynSimpleObject();
        body->lump = lump;
        lump->physicsObject = body;
    }
    static void TakeBody(QV::Lump* lump) {
        delete lump->physicsObject;
        lump->physicsObject = nullptr;
    }
    // The entry the debris manager keeps for the lump, when the giblets filed it.
    DebrisEntry* EntryOf(QV::Lump* lump) {
        DebrisEntry* entry = race.manager->FindByKey(CGibletAccessoryType::KeyOf(lump));
        return entry && entry->item == &giblets ? entry : nullptr;
    }
    // The lump with an effect on its first child.
    void GiveEffect(QV::Lump* lump) {
        auto* holder = new QV::Lump("fx");
        lump->AppendChild(holder);
        auto* effect = new NotedEffect(stops);
        holder->SetObject(effect);
        effect->Release();  // the lump holds it now
    }

    DebrisRace race;
    QV::Lump ped{"ped"};
    QV::Lump* arm = new QV::Lump("arm");
    QV::Lump* leg = new QV::Lump("leg");
    std::vector<int> stops;
    CGibletAccessoryType giblets;
};

TEST_F(GibletTest, BindingMakesTheDirectChildrenTheTypes) {
    auto* hand = new QV::Lump("hand");
    arm->AppendChild(hand);
    giblets.OnInstanceCreated(&ped, nullptr, nullptr);
    EXPECT_EQ(arm->dynamicsInstance, giblets.GetInstancePart());
    EXPECT_EQ(leg->dynamicsInstance, giblets.GetInstancePart());
    EXPECT_EQ(hand->dynamicsInstance, nullptr) << "only the direct children";
    EXPECT_EQ(ped.dynamicsInstance, nullptr);
    EXPECT_FALSE(giblets.AllowsJointing(arm));
}

TEST_F(GibletTest, AGibletWithoutABodyBecomesDebrisAndItsEffectStops) {
    giblets.OnInstanceCreated(&ped, nullptr, nullptr);
    giblets.OnNoFreeBody(arm);  // the pool has no body for it
    DebrisEntry* entry = EntryOf(arm);
    ASSERT_NE(entry, nullptr);
    EXPECT_FLOAT_EQ(entry->strength, 0.1f);
    EXPECT_EQ(entry->expiry - entry->added, CDebrisManager::kLifetimeMs);
    EXPECT_EQ(arm->flags & kQvGibletDebrisFlags, kQvGibletDebrisFlags);
    EXPECT_EQ(arm->dynamicsInstance, nullptr);
    EXPECT_TRUE(stops.empty()) << "no child, no effect to stop";

    GiveEffect(leg);
    giblets.AddGiblet(leg);
    EXPECT_NE(EntryOf(leg), nullptr);
    EXPECT_EQ(stops, std::vector<int>{kQvEffectStopAtOnce});
}

TEST_F(GibletTest, ReleasingTakesTheGibletBackAndItsEntryOut) {
    giblets.ReleaseGiblet(arm);
    EXPECT_EQ(arm->parent, nullptr);
    EXPECT_EQ(giblets.GetGiblets(), std::vector<QV::Lump*>{arm});
    EXPECT_EQ(race.manager->GetFiledCount(), 0u) << "a giblet without an entry is only detached and listed";

    giblets.AddGiblet(leg);
    ASSERT_NE(EntryOf(leg), nullptr);
    giblets.OnInstanceReleased(leg);
    EXPECT_EQ(EntryOf(leg), nullptr);
    EXPECT_EQ(giblets.GetGiblets().size(), 2u);
    giblets.ReleaseGiblet(leg);
    EXPECT_EQ(giblets.GetGiblets().size(), 2u) << "listed once";

    giblets.ClearGiblets();
    EXPECT_TRUE(giblets.GetGiblets().empty());
    EXPECT_EQ(ped.firstChild, nullptr);
    arm = leg = nullptr;
}

// The race's clean-up clears the pool's lumps (the track's accessories) before the pedestrians' types let
// go of the giblet type: a filed giblet is deleted with the pool, and the type must not touch it after; a
// giblet the debris manager let go of is the type's own, out of the pool's tree, so that the clear does not
// delete it before the type does.
TEST_F(GibletTest, TheTypeOutlivesThePoolsClearOfItsFiledGiblets) {
    auto* type = new CGibletAccessoryType();
    type->AddGiblet(leg);
    DebrisEntry* entry = race.manager->FindByKey(CGibletAccessoryType::KeyOf(leg));
    ASSERT_NE(entry, nullptr);
    race.manager->Remove(entry);
    leg->Detach();  // the pool's clear
    delete leg;
    leg = nullptr;
    delete type;  // under the address checker, a touch of the deleted giblet fails here

    giblets.AddGiblet(arm);
    giblets.Release(CGibletAccessoryType::KeyOf(arm));
    EXPECT_EQ(arm->parent, nullptr) << "out of the tree the pool's clear deletes";
    EXPECT_EQ(giblets.GetGiblets(), std::vector<QV::Lump*>{arm});
    giblets.ClearGiblets();
    arm = nullptr;
}

TEST_F(GibletTest, TheBodysDelegateIsTheTypeWhileItFliesAndRestFilesIt) {
    GiveBody(arm);
    GiveEffect(arm);
    giblets.OnInstanceCreated(&ped, nullptr, nullptr);
    EXPECT_FALSE(giblets.GetInstancePart()->OnBodyAttached(arm, nullptr));
    EXPECT_EQ(arm->physicsObject->delegate, static_cast<qvIDynSimpleObjectDelegate*>(&giblets));
    arm->physicsObject->delegate->OnFrozen(arm->physicsObject);
    EXPECT_NE(EntryOf(arm), nullptr) << "coming to rest files the entry";
    giblets.GetInstancePart()->OnDeactivate(arm);
    EXPECT_EQ(arm->physicsObject->delegate, qv_Physics_DefaultDelegate());
    EXPECT_EQ(stops, std::vector<int>{kQvEffectStopAtOnce});
    EXPECT_EQ(giblets.GetInstancePart()->GetMatrix(arm), &arm->localMatrix);
}

TEST_F(GibletTest, TheDebrisManagerActsOnTheGibletThroughTheType) {
    IDebrisItem& item = giblets;
    const DebrisKey key = CGibletAccessoryType::KeyOf(arm);
    arm->localMatrix.m[3][0] = 4.0f;
    arm->localMatrix.m[3][1] = 5.0f;
    const float* at = item.GetPosition(key);
    EXPECT_EQ(at[0], 4.0f);
    EXPECT_EQ(at[1], 5.0f);

    GiveBody(arm);
    EXPECT_FALSE(item.MayRemove(key)) << "a giblet that still has a body stays";
    EXPECT_EQ(arm->parent, &ped);
    TakeBody(arm);
    arm->dynamicsInstance = giblets.GetInstancePart();
    EXPECT_TRUE(item.MayRemove(key));
    EXPECT_EQ(arm->parent, nullptr);
    EXPECT_EQ(arm->dynamicsInstance, nullptr);

    std::uint32_t size = 7;
    const std::uint8_t* data = nullptr;
    EXPECT_TRUE(item.Describe(key, &size, &data));
    EXPECT_EQ(size, 0u);
    // The replay of the removal: backwards to before it the piece lies under the pool root again, forwards
    // past it the piece is out, as the race left it (the pool's clear must not reach a lump the type deletes).
    ASSERT_EQ(qv_DynPool_CreateRoot(), 0);
    item.ReplayBackwards(key);
    EXPECT_EQ(arm->parent, qv_DynPool_GetRoot());
    item.ReplayForwards(key, nullptr, 0);
    EXPECT_EQ(arm->parent, nullptr);
    qv_DynPool_DestroyRoot();

    // Let go by the manager: listed, and deleted with the type.
    item.Release(key);
    item.Release(CGibletAccessoryType::KeyOf(leg));
    EXPECT_EQ(giblets.GetGiblets().size(), 2u);
    // A listed giblet the replay plays back to before its removal is the pool's meanwhile, and the type's
    // again once played forwards; a race closed between deletes it with the pool, and the type must not
    // delete it too (under the address checker a second delete fails at the type's end).
    ASSERT_EQ(qv_DynPool_CreateRoot(), 0);
    item.ReplayBackwards(key);
    EXPECT_EQ(arm->parent, qv_DynPool_GetRoot());
    EXPECT_EQ(giblets.GetGiblets(), std::vector<QV::Lump*>{leg});
    item.ReplayForwards(key, nullptr, 0);
    EXPECT_EQ(arm->parent, nullptr);
    EXPECT_EQ(giblets.GetGiblets().size(), 2u);
    item.ReplayBackwards(key);
    qv_DynPool_DestroyRoot();
    EXPECT_EQ(giblets.GetGiblets(), std::vector<QV::Lump*>{leg});
    arm = leg = nullptr;
}

TEST_F(GibletTest, TheManagerLetsARestingGibletGoOnceItsTimeHasCome) {
    qv_Time_SetMechanicsMs(1000);
    giblets.AddGiblet(arm);
    ASSERT_NE(EntryOf(arm), nullptr);
    qv_Time_SetMechanicsMs(1000 + CDebrisManager::kLifetimeMs);
    race.manager->Update();
    qv_Time_ResetMechanicsState();
    // Unseen and bodiless, it goes when its time has come: out of the scene and taken back by the type.
    EXPECT_EQ(EntryOf(arm), nullptr);
    EXPECT_EQ(arm->parent, nullptr);
    EXPECT_EQ(giblets.GetGiblets(), std::vector<QV::Lump*>{arm});
    arm = nullptr;
}

TEST_F(GibletTest, AGibletTypeThatGoesTakesItsEntriesWithIt) {
    {
        CGibletAccessoryType other;
        other.AddGiblet(leg);
        EXPECT_EQ(race.manager->GetFiledCount(), 1u);
    }
    EXPECT_EQ(race.manager->GetFiledCount(), 0u) << "no entry names a type that is gone";
}

// Outside a network race and in one (whose litter keeps removed entries for a rewind), a type that goes
// leaves nothing in the litter that names it: the type's memory is wiped after it goes, so a rewind or a
// later step that still asked it would fail at once.
TEST_F(GibletTest, NoStepOrRewindAsksAGibletTypeThatHasGone) {
    for (const std::int32_t window : {0, CDebrisManager::kNetworkHistoryWindowMs}) {
        SCOPED_TRACE(window);
        race.manager = std::make_unique<CDebrisManager>(window);
        auto* torso = new QV::Lump("torso");
        auto* head = new QV::Lump("head");
        ped.AppendChild(torso);
        ped.AppendChild(head);
        qv_Time_SetMechanicsMs(1000);
        alignas(CGibletAccessoryType) unsigned char storage[sizeof(CGibletAccessoryType)];
        auto* other = new (storage) CGibletAccessoryType();
        other->AddGiblet(torso);
        other->AddGiblet(head);
        qv_Time_SetMechanicsMs(1500);
        other->ReleaseGiblet(head);  // taken back: kept for a rewind in a network race
        EXPECT_EQ(race.manager->GetFiledCount(), 1u);
        other->~CGibletAccessoryType();  // deletes the giblet it took back
        std::memset(storage, 0, sizeof storage);
        EXPECT_EQ(race.manager->GetFiledCount(), 0u);
        EXPECT_EQ(race.manager->GetPendingCount(), 0u);
        EXPECT_EQ(race.manager->GetHistorySize(), 0u);

        race.manager->Rewind(0);
        qv_Time_SetMechanicsMs(1000 + CDebrisManager::kLifetimeMs);
        race.manager->Update();
        EXPECT_EQ(race.manager->GetFiledCount(), 0u) << "a rewind brought back a gone type's piece";
        qv_Time_ResetMechanicsState();
    }
}

}  // namespace
