// Held powerups from start to finish in the race's global holder: timed life and removal, stacking,
// firing and its undo through the dynamics history, momentary charge, expiry and revival, selection
// order, checksum records; and the manager's type table, ids, look-ups and gifting tiers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/instances/CCurrentPowerupInstances.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"
#include "game/powerups/manager/CPowerupManager.h"
#include "game/tuning/tuning_test_support.h"
#include "tests/support/child_process.h"

namespace {

constexpr std::int32_t kStepMs = 40;

// The type blocks register in the game script context of the tuning fixture.
class PowerupInstances : public qv_tuningtest::TuningTest {
protected:
    void SetUp() override {
        qv_Time_SetMechanicsStep(kStepMs / 1000.0f);
        qv_DynHistory_Clear();
        At(1000);
    }
    void TearDown() override {
        holder.Clear();
        qv_DynHistory_Clear();
        qv_Time_SetMechanicsMs(0);
    }
    static void At(std::int32_t ms) { qv_Time_SetMechanicsMs(ms); }

    // A type of the kind's parameters, numbered by the manager.
    CPowerupType* Type(const std::string& name, void (*set)(CTypeParameters&)) {
        types.push_back(std::make_unique<CPowerupType>(&manager, name));
        CPowerupType* type = types.back().get();
        set(type->parameters);
        type->DeriveKind();
        type->Finalise();
        return type;
    }
    CPowerupType* Timed(float seconds, std::int32_t accumulate = -1, std::int32_t cap = -1) {
        types.push_back(std::make_unique<CPowerupType>(&manager, "TIMED" + std::to_string(types.size())));
        CPowerupType* type = types.back().get();
        type->parameters.Duration = seconds;
        type->parameters.Accumulate = accumulate;
        type->parameters.Cap = cap;
        type->DeriveKind();
        type->Finalise();
        return type;
    }
    CPowerupTypeInstance* Add(CPowerupType* type) { return holder.AddPowerup(type, QV::CDataObject()); }
    // One mechanics step at the time.
    void Step(std::int32_t ms) {
        At(ms);
        holder.Update();
    }

    CPowerupManager manager{nullptr};
    std::vector<std::unique_ptr<CPowerupType>> types;
    CCurrentPowerupInstances holder{nullptr};
};

TEST_F(PowerupInstances, ATimedPowerupRunsToItsEndStaysThreeSecondsAndIsDeleted) {
    CPowerupType* type = Timed(10.0f);
    ASSERT_EQ(type->GetKind(), kPowerupTimed);
    At(5040);
    CPowerupTypeInstance* instance = Add(type);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->endTime, 15040);
    EXPECT_EQ(instance->remainingAtStart, 10.0f);
    Step(15040);
    EXPECT_TRUE(instance->active) << "remaining 0 still runs";
    EXPECT_EQ(instance->finishTime, 0);
    Step(15080);
    EXPECT_EQ(instance->finishTime, 15080);
    EXPECT_FALSE(instance->active);
    Step(18080);
    ASSERT_EQ(holder.GetList().size(), 1u) << "kept for 3000 ms, not more";
    Step(18120);
    EXPECT_TRUE(holder.GetList().empty());
}

TEST_F(PowerupInstances, ARewindToTheStartRemovesTheInstanceAtOnce) {
    At(5040);
    Add(Timed(10.0f));
    Step(5000);
    EXPECT_TRUE(holder.GetList().empty());
}

TEST_F(PowerupInstances, StackingAddsUpToTheCapOrRefreshes) {
    At(0 + kStepMs);
    // Timed, accumulating, capped at 20 s: three collections in one step end at 20 s from now.
    CPowerupType* timed = Timed(10.0f, 1, 20);
    CPowerupTypeInstance* first = Add(timed);
    EXPECT_EQ(Add(timed), first);
    EXPECT_EQ(Add(timed), first);
    EXPECT_EQ(holder.GetList().size(), 1u);
    EXPECT_EQ(first->endTime, kStepMs + 20000);

    // A type that does not accumulate is refreshed: its end is one duration from now.
    CPowerupType* plain = Timed(10.0f, 0);
    CPowerupTypeInstance* refreshed = Add(plain);
    At(3000);
    Add(plain);
    EXPECT_EQ(refreshed->endTime, 13000);

    // Activated, 3 per collection, holding 2, capped at 4.
    CPowerupType* activated = Type("GUN", [](CTypeParameters& p) {
        p.ActivationCount = 3;
        p.Cap = 4;
    });
    CPowerupTypeInstance* gun = Add(activated);
    gun->activations = 2;
    gun->selected = true;
    Add(activated);
    EXPECT_EQ(gun->activations, 4);
    EXPECT_TRUE(gun->selected) << "the selection survives accumulation";
    gun->Start();
    EXPECT_FALSE(gun->selected) << "a fresh start clears it";

    // Momentary accumulating: the charge grows by one charge and stops at the cap.
    CPowerupType* boost = Type("BOOST", [](CTypeParameters& p) {
        p.TimeCharge = 2.0f;
        p.Cap = 3;
    });
    CPowerupTypeInstance* charge = Add(boost);
    EXPECT_EQ(charge->charge, 2000);
    Add(boost);
    EXPECT_EQ(charge->charge, 3000);
}

TEST_F(PowerupInstances, HugeDurationsAndCapsSaturate) {
    CPowerupTypeInstance* instance = Add(Timed(1e10f, 1, 1000000000));
    EXPECT_EQ(instance->endTime, INT32_MAX);
    Add(instance->GetType());
    EXPECT_EQ(instance->endTime, INT32_MAX);
}

TEST_F(PowerupInstances, FiringUsesAnActivationAndARewindGivesItBack) {
    CPowerupType* type = Type("MINE", [](CTypeParameters& p) { p.ActivationCount = 1; });
    CPowerupTypeInstance* mine = Add(type);
    At(2000);
    const std::int32_t preFire = mine->preFireTime;
    const bool firing = mine->firing;
    EXPECT_TRUE(mine->Fire());
    EXPECT_EQ(mine->activations, 0);
    EXPECT_EQ(mine->endTime, 2000);
    qv_DynHistory_UndoTo(1999);
    EXPECT_EQ(mine->activations, 1);
    EXPECT_EQ(mine->endTime, 0);
    EXPECT_EQ(mine->preFireTime, preFire);
    EXPECT_EQ(mine->firing, firing);
    EXPECT_EQ(mine->startTime, 1000);
}

TEST_F(PowerupInstances, AMomentaryChargeDrainsWhileFiringAndARewindRestoresIt) {
    CPowerupType* type = Type("BOOST", [](CTypeParameters& p) { p.TimeCharge = 2.0f; });
    ASSERT_EQ(type->GetKind(), kPowerupMomentary);
    CPowerupTypeInstance* boost = Add(type);
    Step(1040);
    boost->BeginMomentary();
    EXPECT_TRUE(boost->firing);
    std::int32_t now = 1040;
    for (int i = 0; i < 25; ++i) Step(now += kStepMs);
    EXPECT_EQ(boost->charge, 1000) << "held for one second";
    holder.StopMomentary(boost);
    EXPECT_FALSE(boost->firing);
    // The step of the stop stepped back: firing again.
    qv_DynHistory_UndoTo(now - 1);
    EXPECT_TRUE(boost->firing);

    // Drained to 0 (the end time set), then one step back: the charge, no end time, firing.
    while (boost->charge > 0) Step(now += kStepMs);
    EXPECT_EQ(boost->endTime, now);
    qv_DynHistory_UndoTo(now - 1);
    EXPECT_EQ(boost->charge, kStepMs);
    EXPECT_EQ(boost->endTime, 0);
    EXPECT_TRUE(boost->firing);
    // Below 0 it finishes.
    Step(now);
    Step(now += kStepMs);
    EXPECT_LT(boost->charge, 0);
    EXPECT_FALSE(boost->active);
}

TEST_F(PowerupInstances, ARewindAcrossAnExpiryRevivesTheInstance) {
    CPowerupTypeInstance* instance = Add(Timed(10.0f));
    At(3000);
    instance->Expire();
    EXPECT_EQ(instance->endTime, 3000);
    EXPECT_EQ(instance->charge, -1);
    Step(3040);
    EXPECT_FALSE(instance->active);
    qv_DynHistory_UndoTo(2999);
    EXPECT_TRUE(instance->active);
    EXPECT_EQ(instance->endTime, 11000);
    EXPECT_EQ(instance->charge, 0);
    EXPECT_EQ(instance->finishTime, 0);
}

TEST_F(PowerupInstances, AFusedActivationUsedWhenFiringStopsIsGivenBackByTheFiresEvent) {
    CPowerupType* type = Type("FUSE", [](CTypeParameters& p) {
        p.ActivationCount = 2;
        p.TimeCharge = 1.0f;
    });
    ASSERT_EQ(type->GetKind(), kPowerupActivatedFused);
    CPowerupTypeInstance* fuse = Add(type);
    At(2000);
    fuse->BeginMomentary();
    At(2040);
    holder.StopMomentary(fuse);
    EXPECT_EQ(fuse->activations, 1);
    qv_DynHistory_UndoTo(1999);
    EXPECT_EQ(fuse->activations, 2);
}

TEST_F(PowerupInstances, SelectionCyclesInCollectionOrder) {
    auto activated = [](CTypeParameters& p) { p.ActivationCount = 1; };
    CPowerupTypeInstance* a = Add(Type("A", activated));
    CPowerupTypeInstance* b = Add(Type("B", activated));
    CPowerupTypeInstance* c = Add(Type("C", activated));
    // Equal clock readings order by collection.
    a->realStartTime = b->realStartTime = c->realStartTime = 1.0f;
    auto select = [&](CPowerupTypeInstance* only) {
        for (auto* i : {a, b, c}) i->selected = i == only;
    };
    struct Case {
        CPowerupTypeInstance* from;
        int direction;
        CPowerupTypeInstance* to;
    };
    const Case cases[] = {{b, -1, c}, {b, +1, a}, {c, -1, a}, {nullptr, -1, a}, {nullptr, +1, a}};
    for (const Case& k : cases) {
        select(k.from);
        holder.CycleSelection(k.direction);
        EXPECT_EQ(holder.GetSelected(), k.to);
        int selected = 0;
        for (auto* i : {a, b, c}) selected += i->selected ? 1 : 0;
        EXPECT_EQ(selected, 1);
    }
    // While the selection fires nothing moves.
    select(b);
    b->firing = true;
    holder.SelectNextGuarded(nullptr, -1);
    EXPECT_EQ(holder.GetSelected(), b);
    b->firing = false;
    // Instant types are never listed.
    EXPECT_EQ(Add(Type("HEAL", [](CTypeParameters&) {})), nullptr);
    EXPECT_EQ(holder.GetList().size(), 3u);
    EXPECT_EQ(holder.CountSelectable(), 3);
}

TEST_F(PowerupInstances, SelectAndActivateFiresTheInstancesOfTheId) {
    CPowerupType* gun = Type("GUN", [](CTypeParameters& p) { p.ActivationCount = 2; });
    CPowerupType* boost = Type("BOOST", [](CTypeParameters& p) { p.TimeCharge = 2.0f; });
    CPowerupTypeInstance* shots = Add(gun);
    CPowerupTypeInstance* charge = Add(boost);
    At(1500);
    holder.SelectAndActivate(boost->GetNetworkId());
    EXPECT_TRUE(charge->selected);
    EXPECT_TRUE(charge->firing);
    EXPECT_FALSE(shots->selected);
    At(1540);
    holder.SelectAndActivate(gun->GetNetworkId());
    EXPECT_EQ(shots->activations, 1);
    EXPECT_FALSE(charge->firing) << "the others end their firing";
    EXPECT_FALSE(charge->selected);
    // An unknown id selects nothing.
    holder.SelectAndActivate(999);
    EXPECT_EQ(holder.GetSelected(), nullptr);
}

TEST_F(PowerupInstances, AComputerFiresTheSelectedInstanceByItsKind) {
    CPowerupType* gun = Type("GUN", [](CTypeParameters& p) { p.ActivationCount = 2; });
    CPowerupType* boost = Type("BOOST", [](CTypeParameters& p) { p.TimeCharge = 2.0f; });
    CPowerupTypeInstance* shots = Add(gun);
    CPowerupTypeInstance* charge = Add(boost);
    // Nothing selected (the first collected was): no kind, and firing does nothing.
    shots->selected = charge->selected = false;
    EXPECT_EQ(holder.GetSelectedKind(), 0);
    At(1500);
    holder.FireSelected();
    EXPECT_EQ(shots->activations, 2);
    EXPECT_FALSE(charge->firing);
    // An activated powerup fires once.
    shots->selected = true;
    EXPECT_EQ(holder.GetSelectedKind(), kPowerupActivated);
    holder.FireSelected();
    EXPECT_EQ(shots->activations, 1);
    // A momentary one starts firing.
    shots->selected = false;
    charge->selected = true;
    EXPECT_EQ(holder.GetSelectedKind(), kPowerupMomentary);
    At(1540);
    holder.FireSelected();
    EXPECT_TRUE(charge->firing);
    EXPECT_EQ(shots->activations, 1);
}

TEST_F(PowerupInstances, ChecksumRecordsByKind) {
    // Ids 1 and 2 go to two padding types, so the timed one gets 3.
    Timed(1.0f);
    Timed(1.0f);
    CPowerupType* timed = Timed(10.0f);
    ASSERT_EQ(timed->GetNetworkId(), 3);
    At(5040);
    CPowerupTypeInstance* instance = Add(timed);
    std::vector<std::uint8_t> bytes;
    instance->WriteChecksum(&bytes);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>({0x03, 0x00, 0xC0, 0x3A, 0x00, 0x00}));

    CPowerupType* gun = Type("GUN", [](CTypeParameters& p) { p.ActivationCount = 2; });
    bytes.clear();
    Add(gun)->WriteChecksum(&bytes);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>({static_cast<std::uint8_t>(gun->GetNetworkId()), 0x00, 0x02, 0x00, 0x00, 0x00}));

    CPowerupType* boost = Type("BOOST", [](CTypeParameters& p) { p.TimeCharge = 1.5f; });
    bytes.clear();
    Add(boost)->WriteChecksum(&bytes);
    ASSERT_EQ(bytes.size(), 6u);
    float seconds = 0.0f;
    std::memcpy(&seconds, bytes.data() + 2, sizeof seconds);
    EXPECT_FLOAT_EQ(seconds, 1.5f);

    CPowerupType* fuse = Type("FUSE", [](CTypeParameters& p) {
        p.ActivationCount = 1;
        p.TimeCharge = 1.0f;
    });
    bytes.clear();
    Add(fuse)->WriteChecksum(&bytes);
    EXPECT_TRUE(bytes.empty());
    instance->active = false;
    instance->WriteChecksum(&bytes);
    EXPECT_TRUE(bytes.empty());
}

TEST_F(PowerupInstances, GiftingTiersDrawKeptNamesAndNullForUnknownTiers) {
    EXPECT_EQ(manager.PickGiftForTier(1), nullptr);
    EXPECT_EQ(manager.FindType("nitro"), nullptr);
    EXPECT_EQ(Powerups_FindDefinition("NOTHING"), nullptr);
}

// A holder owns its instances: handing it one of another holder's, or one it already lists, stops a
// checking build instead of firing the wrong vehicle's powerup or deleting an instance twice.
TEST_F(PowerupInstances, ABrokenOwnershipRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    CPowerupType* boost = Type("BOOST", [](CTypeParameters& p) { p.TimeCharge = 2.0f; });
    ASSERT_EQ(boost->GetKind(), kPowerupMomentary);
    CPowerupTypeInstance* held = Add(boost);
    ASSERT_NE(held, nullptr);
    holder.StopMomentary(held);  // its own: allowed

    qv_test::ExpectEachFatalError({
        {"another holder's instance stopped",
         [&] {
             CCurrentPowerupInstances other{nullptr};
             other.StopMomentary(held);
         },
         "a holder stops its own instances"},
        {"an instance adopted twice",
         [&] {
             // The hand-over is the holders' own (a replacement holder takes the list): opened here.
             struct OpenHolder : CCurrentPowerupInstances {
                 OpenHolder() : CCurrentPowerupInstances(nullptr) {}
                 using CCurrentPowerupInstances::Adopt;
                 using CCurrentPowerupInstances::TakeAll;
             };
             // Left alive: the fatal error unwinds through the second owner, which deletes the instance.
             OpenHolder& open = *new OpenHolder;
             if (!open.AddPowerup(boost, QV::CDataObject())) {
                 ADD_FAILURE() << "no instance to hand over";
                 return;
             }
             std::vector<std::unique_ptr<CPowerupTypeInstance>> taken = open.TakeAll();
             CPowerupTypeInstance* raw = taken.front().get();
             open.Adopt(std::move(taken.front()));
             open.Adopt(std::unique_ptr<CPowerupTypeInstance>(raw));
         },
         "an instance is listed once"},
    });
}

}  // namespace
