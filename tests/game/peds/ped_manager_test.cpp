// The ped manager's construction, its per-step seeding and event expiry, its distances and its clean-up.
#include <gtest/gtest.h>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/dynamics/netstate/qv_RecordedObjects.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/levels/accessories/CGibletAccessoryType.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/blood/PedBloodDecals.h"
#include "game/peds/ped/PedSmallObjects.h"
#include "game/pedtypes/PedTypeReport.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace ped_manager_test {

// A decal manager's blood that is only handed over.
class KeptBlood : public IPedBloodManager {
    // Each override does nothing or returns a refusal, so a manager holding this object gets no
    // pool, splatter, smear or root lump from it; the construction test compares only its address.
    void SplatGround(const qvV3&, const qvV3&, float, QV::Lump*, int) override {}
    void SplatAccessory(QV::Lump*, const qvV3&, const qvV3&, float, QV::Lump*, int) override {}
    bool StartPool(const qvV3&, float, int) override { return false; }
    bool AddSplatter(const qvV3&, float, float, float, int, bool) override { return false; }
    qvDecal* CreateSmear(ISmearOwner*, int) override { return nullptr; }
    QV::Lump* GetBloodRoot() override { return nullptr; }
};

TEST(PedManager, ConstructionGivesTheDefaults) {
    KeptBlood bloodOwner;
    // The switch outlives any one manager, so it is turned on first: finding it off further down
    // then shows that the construction wrote it, not that it was never set.
    PedType_SetReportEnabled(true);
    CPedManager manager(&bloodOwner, "");
    ASSERT_NE(manager.GetPedRoot(), nullptr);
    EXPECT_STREQ(manager.GetPedRoot()->GetName(), "Ped Root");
    EXPECT_EQ(manager.GetBloodManager(), &bloodOwner);
    // The placed-spawn tests lean on this default: their filler counts of 690 and 694 are worked
    // out from a limit of 700.
    EXPECT_EQ(manager.GetCounter().Limit(), 700);
    EXPECT_EQ(manager.GetCounted(), 0);
    EXPECT_EQ(manager.GetMaxDistanceFont(), 400.0f);
    EXPECT_EQ(manager.GetMaxDistanceBehind(), 100.0f);
    EXPECT_EQ(manager.GetMaxDistanceShapeCheck(), 90.0f);
    EXPECT_EQ(manager.GetBleedOutRate(), 2.0f);
    EXPECT_EQ(manager.GetGlobalTime(), 1.0f);
    EXPECT_EQ(manager.GetSelectedPedIndex(), -1);
    EXPECT_EQ(manager.GetDebugTextLine(), 8);
    EXPECT_FALSE(manager.IsFearless() || manager.IsToolCreated() || manager.IsWalkingStraight());
    // No configuration: the debugging switches are off. No level folder and a folder without the file: no
    // cycle route.
    EXPECT_FALSE(manager.IsDebugEnabled() || manager.IsImpEnabled());
    EXPECT_FALSE(PedType_IsReportEnabled()) << "the ped types' reports follow the switch";
    EXPECT_EQ(manager.GetCycleRoute(), nullptr);
    // A level folder that does not exist must not stop the construction; it only leaves the route
    // null. This second manager stays alive to the end of the test, beside the first.
    CPedManager missing(nullptr, (std::filesystem::temp_directory_path() / "no-such-level/").string());
    EXPECT_EQ(missing.GetCycleRoute(), nullptr);
    // The panic point starts unset, at the origin.
    EXPECT_FALSE(manager.IsScaredForSet());
    EXPECT_EQ(manager.GetScaredFor().x, 0.0f);
    manager.SetScaredFor(qvV3{1.0f, 2.0f, 3.0f});
    EXPECT_TRUE(manager.IsScaredForSet());
    // The generator is one of the recorded objects while the manager lives.
    const auto& list = qv_RecordedObjects_List();
    // The search compares addresses, so it looks for this very generator and would not accept
    // another one with the same seed.
    EXPECT_NE(std::find(list.begin(), list.end(), &manager.GetRandom()), list.end());
}

// The race as far as the ped manager asks it: the game balancing's values.
class BalancedRace : public IVehicleRace {
public:
    // Registers itself as the current race for as long as it lives. The destructor sets null
    // instead of restoring an earlier race, so two of these must not overlap.
    BalancedRace() { Vehicles_SetRace(this); }
    ~BalancedRace() override { Vehicles_SetRace(nullptr); }
    bool IsNetworked() const override { return false; }
    bool IsInNetworkSession() const override { return false; }
    void QueueTrailer(CVehicle*, const char*, const char*) override {}
    int GetRaceState() const override { return 0; }
    bool IsRaceRunning() const override { return true; }
    ICrashSoundsDefinition* GetDefaultCrashSounds() const override { return nullptr; }
    int GetVehicleCount() const override { return 0; }
    CVehicle* GetVehicle(int) const override { return nullptr; }
    float GetBalancingField(const char* table, const char* field) const override {
        // Compares the text through std::string, since == on the two const char pointers would
        // compare addresses. Any other table or field yields 0, so a 12.5 shows that exactly this
        // pair was asked for.
        return std::string(table) == "ped_killed" && std::string(field) == "credits" ? 12.5f : 0.0f;
    }
};

TEST(PedManager, EveryTypeStartsWithTheKillCreditsOfTheRacesBalancing) {
    {
        // The inner scope ends this manager before a race is registered, so the presence of the
        // race is what separates the two results.
        CPedManager outside(nullptr, "");
        EXPECT_EQ(outside.GetDefaults().CreditsForKill, 0.0f) << "no race: nothing to price a kill";
    }
    // Declared before the manager, so it is destroyed after it and the race stays registered for
    // the manager's whole life.
    BalancedRace race;
    CPedManager manager(nullptr, "");
    EXPECT_EQ(manager.GetDefaults().CreditsForKill, 12.5f);
}

// The manager loads the body material and the skin material by the game parameters' names (here shared
// from the loaded materials of those names), and gives back each it holds when it goes; a body material
// that does not load leaves the skin's release alone.
TEST(PedManager, TheSharedMaterialsLiveWithTheManager) {
    PropertyClassRegistry_Reset();
    QV::CLua lua;
    QV::CXMLScriptContext context(&lua);
    qv_Lua_SetGameScriptContext(&context);
    {
        // Lives in an inner scope so that the parameters are gone before the script context is
        // cleared at the end of the test.
        CGameParameters parameters;
        parameters.Ped_MaterialBody = "ped_body_test";
        parameters.Ped_MaterialSkin = "ped_skin_test";
        for (const bool bodyLoads : {true, false}) {
            SCOPED_TRACE(bodyLoads ? "both load" : "the body material does not load");
            // In the second round no body material is created, so the manager's lookup by that
            // name has to come back null while the skin still loads.
            QV::Material* body = bodyLoads ? new QV::Material("ped_body_test") : nullptr;
            auto* skin = new QV::Material("ped_skin_test");
            {
                CPedManager manager(nullptr, "");
                EXPECT_EQ(manager.GetBodyMaterial(), body);
                EXPECT_EQ(manager.GetSkinMaterial(), skin);
                // One reference is the test's own from the creation, the other is the manager's.
                EXPECT_EQ(skin->GetRefCount(), 2);
                // Without a body material the fallback value equals the expected one, so the line
                // passes without touching a null pointer.
                EXPECT_EQ(body ? body->GetRefCount() : 2, 2);
            }
            EXPECT_EQ(skin->GetRefCount(), 1) << "given back";
            EXPECT_EQ(body ? body->GetRefCount() : 1, 1);
            // Drops the test's last reference. If the first round's body stayed loaded, the second
            // round would find it by name and no longer cover a body that does not load.
            if (body) qv_Material_Release(body);
            qv_Material_Release(skin);
        }
    }
    // The context is a local of this test, so the global pointer to it has to be cleared before it
    // goes out of scope.
    qv_Lua_SetGameScriptContext(nullptr);
}

TEST(PedManager, TheGibletTypeIsMadeByNameWhileTheManagerLives) {
    {
        CPedManager manager(nullptr, "");
        qvDynCustomAccessoryType* giblets = nullptr;
        // The factory writes the new object into the pointer, and the test owns it and deletes it
        // while the manager is still alive.
        ASSERT_TRUE(qv_ClassFactory_Create(giblets, "GibletAccessoryType"));
        EXPECT_NE(dynamic_cast<CGibletAccessoryType*>(giblets), nullptr);
        delete giblets;
    }
    // Looked up after the manager's scope has closed: the name has to be unregistered along with
    // it.
    EXPECT_EQ(QV::ClassFactory::FindSubFactory("GibletAccessoryType"), nullptr);
}

TEST(PedManager, DistancesIgnoreNegativeValues) {
    CPedManager manager(nullptr, "");
    // Each negative value leaves the default standing; it is neither clamped to 0 nor stored.
    manager.SetMaxDistanceFont(-1.0f);
    manager.SetMaxDistanceBehind(-0.5f);
    manager.SetMaxDistanceShapeCheck(-1.0f);
    EXPECT_EQ(manager.GetMaxDistanceFont(), 400.0f);
    EXPECT_EQ(manager.GetMaxDistanceBehind(), 100.0f);
    EXPECT_EQ(manager.GetMaxDistanceShapeCheck(), 90.0f);
    // Zero is accepted, so the limit lies between negative values and 0, not above 0.
    manager.SetMaxDistanceFont(0.0f);
    manager.SetMaxDistanceBehind(12.0f);
    manager.SetMaxDistanceShapeCheck(3.0f);
    EXPECT_EQ(manager.GetMaxDistanceFont(), 0.0f);
    EXPECT_EQ(manager.GetMaxDistanceBehind(), 12.0f);
    EXPECT_EQ(manager.GetMaxDistanceShapeCheck(), 3.0f);
}

TEST(PedManager, StepsSeedFromTheBaseAndTheTimeAndKeepNoHistoryOutsideANetworkRace) {
    // The mechanics clock is shared by the whole process; it is saved here and put back at the end
    // so that later tests see it unchanged.
    const std::int32_t now = qv_Time_GetMechanicsMs();
    CPedManager a(nullptr, ""), b(nullptr, "");
    a.GetRandom().SetSeed(99);
    b.GetRandom().SetSeed(99);
    qv_Time_SetMechanicsMs(4800);
    // Manager a draws a number within its step and b does not. Both end the step at 4800 ms from
    // the base seed 99, so both must hold the same seed afterwards: the draw made during the step
    // leaves no trace in the next one.
    a.BeginStep();
    a.GetRandom().Step();
    a.EndStep();
    b.EndStep();
    EXPECT_EQ(a.GetRandom().GetSeed(), PM_Random::SeedFor(99, 0, 4800));
    EXPECT_EQ(a.GetRandom().Step(), b.GetRandom().Step());
    EXPECT_TRUE(a.GetRandom().GetHistory().empty());
    qv_Time_SetMechanicsMs(now);
}

TEST(PedManager, StepExpiresEventsAndCleanUpKeepsTheLimit) {
    CPedManager manager(nullptr, "");
    // The first event ended a second ago, whether or not the clock moves before the step (a test before
    // this one may have left the game clock stopped).
    PedEvents_Add(manager.GetEvents(), 5, qvV3{}, 0, -1.0f, qv_Time_GetGameTime());
    // Same type and place as the first event, so only the duration tells them apart: -1 second has
    // run out, 1000 seconds has not. The ids count from 0, and the survivor's id of 1 proves that
    // the right one went.
    PedEvents_Add(manager.GetEvents(), 5, qvV3{}, 0, 1000.0f, qv_Time_GetGameTime());
    manager.Step();
    ASSERT_EQ(manager.GetEvents().byType[5].size(), 1u);
    EXPECT_EQ(manager.GetEvents().byType[5].front().id, 1);

    // Uses 50 rather than the default 700, so that a limit kept by the clean-up can be told from
    // one set back to the default. The counts are raised by hand, without a ped behind them, and
    // must still drop to 0.
    manager.GetCounter().SetLimit(50);
    manager.GetCounter().AddPresent();
    manager.GetCounter().AddMarked();
    manager.RemoveAllPeds();
    EXPECT_EQ(manager.GetCounter().Limit(), 50);
    EXPECT_EQ(manager.GetCounted(), 0);
    EXPECT_EQ(manager.GetMarked(), 0);
    EXPECT_EQ(manager.GetRemaining(), 0);
}

}  // namespace ped_manager_test
