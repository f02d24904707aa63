// The ped's death: the kill and its credit (through the body's impact record and the killing vehicle's
// player), taking a kill back, the death timer of the scripted deaths, the settle handshake and its shared
// sound stamp, the body's damage values, and the impact code reaching a ped through its body lump.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/ped/PedEvents.h"
#include "game/peds/ped/PedKillFacts.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/rules/events/GameEvent.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/car/CImpactDetails.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/shared/VehicleIncident.h"
#include "game/vehicles/vehicle_TestSupport.h"
#include "tests/engine/physics/physics_CountedBreaks.h"
#include "tests/game/peds/ped_world.h"
#include "tests/game/pooled_effects_scene.h"

namespace ped_death_test {

std::atomic<std::uint32_t> g_nowMs{0};
std::uint32_t NowMs() { return g_nowMs.load(); }
bool NoCounter(std::int64_t*) { return false; }
void NoSleep(std::uint32_t) {}
const qvClockSource kManualClock{NowMs, NoCounter, NoCounter, NoSleep};

// A player that takes the kills of its vehicle.
class KillingPlayer : public qv_vehicle_test::TestOwner, public IPedKiller {
public:
    using TestOwner::TestOwner;
    void OnPedestrianKilled(CPed& ped, bool splatter) override { kills.push_back({&ped, splatter}); }
    void CheckCrushClamp() override {}
    void CheckPiledriver(CPed& ped) override { piledrivers.push_back(&ped); }
    struct Kill {
        CPed* ped;
        bool splatter;
    };
    std::vector<Kill> kills;
    std::vector<CPed*> piledrivers;
};

class PedDeath : public ped_world::PedWorld {
protected:
    void SetUp() override {
        PedWorld::SetUp();
        qv_Timer_SetClockSource(&kManualClock);
        qv_Timer_Init();
        qv_Time_SetClocksRunning(true);
        Vehicles_Startup();
        // The game parameters register their class in a script context; their pool size gives each ped a
        // record of its own.
        PropertyClassRegistry_Reset();
        lua = std::make_unique<QV::CLua>();
        context = std::make_unique<QV::CXMLScriptContext>(lua.get());
        qv_Lua_SetGameScriptContext(context.get());
        parameters = std::make_unique<CGameParameters>();
        parameters->Damage_ImpactDetailsPoolSize = 16;
        ImpactDetails_InitPool();
        GameEventQueue::SetCurrent(&events);
    }
    void TearDown() override {
        GameEventQueue::SetCurrent(nullptr);
        manager.reset();  // the peds give their impact records back
        vehicles.clear();
        ImpactDetails_ClearPool();
        parameters.reset();
        qv_Lua_SetGameScriptContext(nullptr);
        context.reset();
        lua.reset();
        Vehicles_Shutdown();
        PedWorld::TearDown();
    }

    CPed* Create(float x = 5.0f, float z = 5.0f) {
        return manager->CreatePed("walker", ped_world::At(x, 0.0f, z), manager->GetPedRoot(), map.get(), nullptr,
                                  &manager->GetCounter(), 0, nullptr);
    }
    CVehicle* NewVehicle(IVehicleOwner* owner) {
        VehicleCreateInfo info;
        info.owner = owner;
        info.name = "car";
        vehicles.push_back(std::make_unique<CVehicle>(info));
        return vehicles.back().get();
    }
    // The vehicle hit the ped now, with the blame and the credit window given (what the collision code
    // writes into the body's record).
    static void Hit(CPed* ped, CVehicle* vehicle, float blame, std::int32_t windowMs) {
        auto* record = static_cast<CImpactDetails*>(ped->GetDynamics()->GetImpactDetails(false));
        ASSERT_NE(record, nullptr);
        ImpactDetails_SetLastHitter(record, vehicle, windowMs);
        record->blame = ImpactDetails_EncodeBlame(blame);
    }
    static int Count(const PedEvents& store, int type) {
        const auto found = store.byType.find(type);
        return found == store.byType.end() ? 0 : static_cast<int>(found->second.size());
    }
    void AdvanceMechanics(std::int32_t ms) { qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + ms); }
    // A new lump carrying an effect instance of the name (the lump holds it).
    static QV::Lump* carrying(const char* lumpName, const char* effectName) {
        auto* lump = new QV::Lump(lumpName);
        auto* effect = new QV::VFXInstance();
        EXPECT_TRUE(effect->SetEffect(effectName));
        lump->SetObject(effect);
        effect->Release();
        return lump;
    }

    std::unique_ptr<QV::CLua> lua;
    std::unique_ptr<QV::CXMLScriptContext> context;
    std::unique_ptr<CGameParameters> parameters;
    GameEventQueue events;
    std::vector<std::unique_ptr<CVehicle>> vehicles;
};

// ---- The kill and its credit ---------------------------------------------------------------------------

TEST_F(PedDeath, AKillIsCreditedOnlyForARecentHitTheVehicleIsNotToBlameFor) {
    struct Case {
        const char* what;
        bool hit;
        int playerKind;
        float blame;
        std::int32_t windowMs;
        std::int32_t laterMs;  // between the hit and the kill
        bool credited;
        bool byHuman;
    };
    const Case cases[] = {
        {"no hit at all", false, kVehiclePlayer_LocalHuman, 0.0f, 0, 0, false, false},
        {"a recent hit by the local human", true, kVehiclePlayer_LocalHuman, -1.0f, 2000, 100, true, true},
        {"a recent hit by a computer player", true, kVehiclePlayer_Computer, -1.0f, 2000, 100, true, false},
        // The share is packed into 0..65534 for -1..1: a share of exactly 0 still credits.
        {"a hit with no blame either way", true, kVehiclePlayer_LocalHuman, 0.0f, 2000, 100, true, true},
        {"a hit the vehicle is to blame for", true, kVehiclePlayer_LocalHuman, 0.5f, 2000, 100, false, true},
        {"a hit outside its window", true, kVehiclePlayer_LocalHuman, -1.0f, 2000, 2000, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.Clear();
        KillingPlayer player(c.playerKind);
        CVehicle* car = NewVehicle(&player);
        CPed* ped = Create();
        ASSERT_NE(ped, nullptr);
        if (c.hit) Hit(ped, car, c.blame, c.windowMs);
        AdvanceMechanics(c.laterMs);
        const int marked = manager->GetCounter().Marked();
        ped->Kill(nullptr, true, true, true);

        EXPECT_EQ(ped->GetLowLevelState(), kPedLowLevelDead);
        EXPECT_EQ(manager->GetCounter().Marked(), marked + 1);
        EXPECT_GE(ped->GetKillEventId(), 0);
        EXPECT_EQ(ped->IsKilledByLocalHuman(), c.byHuman);
        EXPECT_EQ(manager->CountKilledPeds(), c.byHuman ? 1 : 0) << "the manager counts the local human's kills";
        // The mark counts only while the ped is down for good: dead or blown apart, not knocked or standing.
        for (const auto& [state, counts] : {std::pair{kPedLowLevelExploded, true}, std::pair{kPedLowLevelKnockedDown, false},
                                            std::pair{kPedLowLevelNormal, false}, std::pair{kPedLowLevelDead, true}}) {
            ped->SetLowLevelState(state, qv_Time_GetMechanicsMs());
            EXPECT_EQ(ped->IsKilledByLocalHuman(), c.byHuman && counts) << "state " << state;
        }
        ASSERT_EQ(player.kills.size(), c.credited ? 1u : 0u);
        if (c.credited) {
            EXPECT_EQ(player.kills[0].ped, ped);
            EXPECT_TRUE(player.kills[0].splatter);
            EXPECT_EQ(events.Count(), 0u);
        } else {
            ASSERT_EQ(events.Count(), 1u) << "the rules hear of the kill instead";
            EXPECT_EQ(events.At(0)->type, kGameEvent_PedKill);
            EXPECT_EQ(events.At(0)->ped, ped);
        }
        // A dead ped is not killed twice.
        ped->Kill(nullptr, true, true, true);
        EXPECT_EQ(player.kills.size(), c.credited ? 1u : 0u);
        EXPECT_EQ(manager->GetCounter().Marked(), marked + 1);
        manager->RemoveAllPeds();
    }
}

TEST_F(PedDeath, APedThatCannotGetUpDiesAndItsKillGoesToTheVehicleThatKnockedItDown) {
    // The brain's fall to death comes long after the hit that knocked the ped down: the kill still goes to
    // that vehicle, to blame or not, and only a ped nobody hit is left to the rules.
    struct Case {
        const char* what;
        bool hit;
        float blame;
        bool credited;
    };
    const Case cases[] = {
        {"knocked down long before", true, -1.0f, true},
        {"knocked down by a vehicle to blame", true, 0.5f, true},
        {"fell with no vehicle involved", false, -1.0f, false},
    };
    type->GetDefinition()->DieWhenFallOver = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.Clear();
        KillingPlayer player(kVehiclePlayer_LocalHuman);
        CVehicle* car = NewVehicle(&player);
        CPed* ped = Create();
        ASSERT_NE(ped, nullptr);
        if (c.hit) Hit(ped, car, c.blame, 2000);
        AdvanceMechanics(60000);
        qvPhysicsObject body{};
        body.frozen = 1;  // the body has come to rest
        ped->GetLump()->physicsObject = &body;
        CPedBrainRandomWalk& brain = *ped->GetBrain();
        EXPECT_EQ(brain.Update(kPedLowLevelKnockedDown, false, nullptr, 0, 0), 3);
        EXPECT_EQ(ped->GetLowLevelState(), kPedLowLevelDead);
        ASSERT_EQ(player.kills.size(), c.credited ? 1u : 0u);
        EXPECT_EQ(events.Count(), c.credited ? 0u : 1u) << "the rules hear of a kill nobody is credited with";
        ped->GetLump()->physicsObject = nullptr;
        manager->RemoveAllPeds();
    }
}

TEST_F(PedDeath, AKillByAHumansCarIsAnActionCameraIncidentOfThePed) {
    qv_AR_Construct();
    ASSERT_EQ(qv_AR_Initialise(0x4000, 200000), 0);
    qv_AR_RecordSwitchOn();
    qvARSessionType* incidents = qv_AR_RegisterSessionType(static_cast<std::uint32_t>(kVehicleIncidentBytes), nullptr,
                                                           nullptr, nullptr, 0, 5, nullptr, "ActionCamIncident", 500000);
    ASSERT_NE(incidents, nullptr);
    Vehicles_SetIncidentType(incidents);
    KillingPlayer computer(kVehiclePlayer_Computer);
    KillingPlayer human(kVehiclePlayer_LocalHuman);
    CPed* first = Create(2.0f, 2.0f);
    Hit(first, NewVehicle(&computer), -1.0f, 2000);
    first->Kill(nullptr, true, false, true);
    EXPECT_EQ(incidents->items_recorded, 0u) << "a computer's kill is no incident";
    CPed* second = Create(6.0f, 6.0f);
    Hit(second, NewVehicle(&human), -1.0f, 2000);
    second->Kill(nullptr, true, false, true);
    EXPECT_EQ(incidents->items_recorded, 1u);
    // A hit that names its body: the body's lump must be a human's vehicle, whatever the last hit says.
    QV::Lump computerBody("computer body"), humanBody("human body");
    computerBody.ownerType = kVehicleLumpOwnerType;
    computerBody.owner = NewVehicle(&computer);
    humanBody.ownerType = kVehicleLumpOwnerType;
    humanBody.owner = NewVehicle(&human);
    qvPhysicsObject computerHit{}, humanHit{};
    computerHit.lump = &computerBody;
    humanHit.lump = &humanBody;
    CPed* third = Create(4.0f, 8.0f);
    Hit(third, NewVehicle(&human), -1.0f, 2000);
    qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 16);
    EXPECT_FALSE(third->RecordActionCamIncident(0.5f, &computerHit)) << "a computer's car struck";
    EXPECT_TRUE(third->RecordActionCamIncident(0.5f, &humanHit));
    Vehicles_SetIncidentType(nullptr);
    qv_AR_RecordSwitchOff();
    qv_AR_PrintMemoryDiagnostics();  // the recorder's shut-down frees every type
}

TEST_F(PedDeath, TheKillOfATowedVehicleGoesToTheVehicleTowingIt) {
    KillingPlayer tower(kVehiclePlayer_LocalHuman);
    KillingPlayer passive(kVehiclePlayer_Passive);
    CVehicle* truck = NewVehicle(&tower);
    CVehicle* trailer = NewVehicle(&passive);
    ASSERT_TRUE(truck->LinkTowedVehicle(trailer));
    ASSERT_EQ(trailer->TowingVehicle(), truck);
    CPed* ped = Create();
    Hit(ped, trailer, -1.0f, 2000);
    ped->Kill(nullptr, true, false, false);
    EXPECT_EQ(passive.kills.size(), 0u);
    ASSERT_EQ(tower.kills.size(), 1u);
    EXPECT_FALSE(tower.kills[0].splatter) << "the flag needs both the credit and the splatter";
    EXPECT_TRUE(ped->IsKilledByLocalHuman());
}

TEST_F(PedDeath, TakingAKillBackRemovesItsEventAndTheCountersMark) {
    CPed* ped = Create();
    ped->Kill(nullptr, false, false, true);
    PedEvents& store = manager->GetEvents();
    ASSERT_EQ(Count(store, CPed::kKilledPedEvent), 1);
    EXPECT_NEAR(store.byType[CPed::kKilledPedEvent].front().time, qv_Time_GetMechanicsSeconds() + 2.0f, 1e-3f);
    ASSERT_EQ(manager->GetCounter().Marked(), 1);
    ped->UndoKill(ped->GetKillEventId());
    EXPECT_EQ(Count(store, CPed::kKilledPedEvent), 0);
    EXPECT_EQ(manager->GetCounter().Marked(), 0);
}

TEST_F(PedDeath, APedWhoseBodyIsGoneIsNotKilled) {
    CPed* ped = Create();
    ped->Shutdown();  // the manager lets it go: the test deletes it
    const std::unique_ptr<CPed> gone(ped);
    ped->Kill(nullptr, true, true, false);
    EXPECT_EQ(ped->GetLowLevelState(), kPedLowLevelNormal);
    EXPECT_EQ(events.Count(), 0u);
}

TEST_F(PedDeath, AnExplosionKillsOnceAndTheDeathSettlesAtItsTime) {
    CPed* ped = Create();
    ASSERT_NE(qv_Time_GetMechanicsMs(), 0) << "an explosion at time 0 would never count as settled";
    ped->Die(false);
    EXPECT_EQ(ped->GetLowLevelState(), kPedLowLevelExploded);
    EXPECT_EQ(manager->GetCounter().Marked(), 1) << "the kill under it";
    EXPECT_EQ(events.Count(), 1u);
    EXPECT_TRUE(ped->IsDeathSettled());
    ped->Die(false);
    ped->BlowApart(false);
    EXPECT_EQ(manager->GetCounter().Marked(), 1) << "an exploded ped is not killed again";
    EXPECT_EQ(events.Count(), 1u);
}

TEST_F(PedDeath, APushedPedTripsOnce) {
    CPed* ped = Create();
    ped->GetBrain()->TakeRequestedState();
    ped->GetBrain()->SetState(kPedStateWalk);
    ped->SetPushed(true);
    EXPECT_TRUE(ped->TryTrip());
    EXPECT_EQ(ped->GetBrain()->TakeRequestedState(), -1) << "the type defines no \"trip_ragdoll\"";
    EXPECT_FALSE(ped->TryTrip());
    ped->ClearPush();
    type->GetDefinition()->Modes.Modes[kPedStateTripRagdoll];
    ped->SetPushed(true);
    EXPECT_TRUE(ped->TryTrip());
    EXPECT_EQ(ped->GetBrain()->TakeRequestedState(), kPedStateTripRagdoll);
}

// ---- The death timer -----------------------------------------------------------------------------------

TEST_F(PedDeath, BurningToDeathScaresFirstAndAFailingDeathIsRetriedFromItsDueTime) {
    CPed* ped = Create();
    ASSERT_NE(ped->GetBrain(), nullptr);
    const std::int32_t start = qv_Time_GetMechanicsMs();
    ped->Annihilate(1.5f, "BURNTODEATH", nullptr);
    EXPECT_NEAR(ped->GetBrain()->ScaredTimeLeft(), 3.0f, 1e-3f) << "scared for twice the seconds";
    ASSERT_EQ(ped->GetDeathTimerDue(), start + 1500);
    ped->Annihilate(0.1f, "Struggle", nullptr);
    EXPECT_EQ(ped->GetDeathTimerDue(), start + 1500) << "a second death while one is pending is ignored";

    // With no dynamics pool the rag-doll cannot start, so the death fails and waits 3000 ms from its due time.
    qv_Time_SetMechanicsMs(start + 1500);
    ped->CheckDeathTimer();
    EXPECT_EQ(ped->GetDeathTimerDue(), start + 1500) << "due means strictly past";
    qv_Time_SetMechanicsMs(start + 2000);
    ped->CheckDeathTimer();
    EXPECT_EQ(ped->GetDeathTimerDue(), start + 4500);
    qv_Time_SetMechanicsMs(start + 4600);
    ped->CheckDeathTimer();
    EXPECT_EQ(ped->GetDeathTimerDue(), start + 7500);
    EXPECT_TRUE(ped->IsAliveState());
}

// The body's fire is the effect of the first lump of the effect tree (depth first) that carries a named
// one, started on the body for the seconds given; a body without an effect tree starts none.
TEST_F(PedDeath, TheBodyFireStartsTheEffectTreesFirstNamedEffectOnTheBodyForItsSeconds) {
    qv_test::PooledEffectsScene scene({"smoke", "fire"});
    CPed* ped = Create();
    PedAppData* data = ped->GetAppData();
    ASSERT_NE(data, nullptr);
    ped->StartBodyFire(2.5f);
    EXPECT_EQ(data->fireEffect, 0u);
    EXPECT_TRUE(scene.Started().empty()) << "no effect tree: no fire";

    // The tree: an empty holder whose first child carries "fire" and whose later sibling carries "smoke".
    data->effectLump = new QV::Lump("effects");
    auto* holder = new QV::Lump("holder");
    data->effectLump->AppendChild(holder);
    holder->AppendChild(carrying("flames", "effects.fire"));
    data->effectLump->AppendChild(carrying("fumes", "effects.smoke"));
    ped->StartBodyFire(2.5f);
    EXPECT_EQ(data->fireLump, ped->GetLump());
    const std::vector<std::int32_t> started = scene.Started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(scene.NameAt(started[0]), "effects.fire");
    EXPECT_EQ(scene.LumpAt(started[0])->parent, ped->GetLump());
    EXPECT_EQ(scene.InstanceAt(started[0])->lifetime, 2.5f);
    EXPECT_EQ(data->fireEffect, scene.Pool().Handles().HandleOf(started[0]));

    // The skin pass keeps the fire while its effect lives and forgets it once the effect has gone.
    qvM34 bones[2] = {ped_world::At(0, 1, 0), ped_world::At(0, 2, 0)};
    ped->ModifyBonePositions(bones, 2);
    EXPECT_NE(data->fireEffect, 0u);
    data->fireEffect = 0x7FFFFFF0u;  // a handle no live effect has: the fire has burnt out
    ASSERT_FALSE(qv_VFX_IsEffectAlive(static_cast<std::uint32_t>(data->fireEffect)));
    ped->ModifyBonePositions(bones, 2);
    EXPECT_EQ(data->fireEffect, 0u);
    EXPECT_EQ(data->fireLump, nullptr);
    EXPECT_EQ(data->fireSound, nullptr);
}

TEST_F(PedDeath, AFrameEventStartsEachEffectOfItsTreeOnceOnTheBodyAndTheDeathStopsThem) {
    qv_test::PooledEffectsScene scene({"smoke", "fire"});
    CPed* ped = Create();
    // The type's event tree: fire, smoke, and fire again deeper down (one definition starts once).
    QV::Lump tree("sparks");
    tree.SetMatrix(ped_world::At(0.0f, 1.5f, 0.0f));
    tree.AppendChild(carrying("flames", "effects.fire"));
    QV::Lump* fumes = carrying("fumes", "effects.smoke");
    tree.AppendChild(fumes);
    fumes->AppendChild(carrying("more flames", "effects.fire"));
    CLuaPedOnFrame event;
    event.EffectRecord = &tree;
    for (int repeat = 0; repeat < 2; ++repeat) {
        ped->ApplyFrameEvent(event);
        const std::vector<std::int32_t> started = scene.Started();
        ASSERT_EQ(started.size(), 2u) << "each effect once, however often the event fires";
        for (std::int32_t slot : started) {
            EXPECT_EQ(scene.LumpAt(slot)->parent, ped->GetLump());
            EXPECT_FLOAT_EQ(scene.LumpAt(slot)->localMatrix.m[3][1], 1.5f) << "where the event's lump stands";
        }
    }
    EXPECT_EQ(ped->GetStartedEffects().size(), 2u);
    EXPECT_EQ(tree.localMatrix.m[3][1], 1.5f) << "the type's lump is never moved";
    ped->Kill(nullptr, true, true, true);
    EXPECT_TRUE(ped->GetStartedEffects().empty()) << "the death stops what the events started";
}

TEST_F(PedDeath, ADueDeathHandsTheKillToItsVehicleAndAnUnknownNameDoesNothing) {
    KillingPlayer player(kVehiclePlayer_LocalHuman);
    CVehicle* car = NewVehicle(&player);
    CPed* ped = Create();
    ped->Annihilate(1.0f, "no_such_death", car);
    EXPECT_EQ(ped->GetDeathTimerDue(), -1);

    ped->GetDynamics()->GetImpactDetails(false);  // a body that was hit by something else before
    ped->SetDeathTimer(100, car, "", &CPed::DieElectrocutedBlast);
    AdvanceMechanics(101);
    ped->CheckDeathTimer();
    EXPECT_EQ(ped->GetDeathTimerDue(), -1);
    EXPECT_EQ(ped->GetLowLevelState(), kPedLowLevelDead);
    EXPECT_EQ(ped->GetAppData()->appDataType, PedAppData::kTypeElectrocutedBlast);
    ASSERT_EQ(player.kills.size(), 1u) << "the vehicle that set the death off gets the kill";
}

// A body that breaks is blown apart by the electric blast, and its ped dies of it; a body that does not
// break only goes down.
TEST_F(PedDeath, AnElectricBlastBreaksABreakableBodyAndTheBlastKillsItsPed) {
    for (const bool breakable : {false, true}) {
        SCOPED_TRACE(breakable ? "a breakable body" : "a body that does not break");
        CPed* ped = Create();
        qv_physics_test::CountedBreaks breaks;  // outlives the body, which lets go of it
        qvPhysicsObject body{};
        if (breakable) body.breakable = &breaks;
        ped->GetLump()->physicsObject = &body;
        EXPECT_TRUE(ped->DieElectrocutedBlast());
        ped->GetLump()->physicsObject = nullptr;
        EXPECT_EQ(breaks.broken, breakable ? std::vector<QV::Lump*>{ped->GetLump()} : std::vector<QV::Lump*>{});
        EXPECT_EQ(ped->GetLowLevelState(), breakable ? kPedLowLevelExploded : kPedLowLevelDead);
        manager->RemoveAllPeds();
    }
}

// ---- The settle handshake ------------------------------------------------------------------------------

TEST_F(PedDeath, TheHandshakeCompletesInEitherOrderAndOnlyDeadPedsPlayTheSharedSounds) {
    CPed* first = Create(2.0f, 2.0f);
    first->OnGroundContact(nullptr);
    EXPECT_EQ(first->GetSettleState(), 1);
    first->OnVehicleContact();
    EXPECT_EQ(first->GetSettleState(), 3) << "ground, then vehicle";
    EXPECT_TRUE(first->SettledWithin(0));

    CPed* second = Create(4.0f, 4.0f);
    second->OnVehicleContact();
    EXPECT_EQ(second->GetSettleState(), 2);
    second->OnGroundContact(nullptr);
    EXPECT_EQ(second->GetSettleState(), 3) << "vehicle, then ground";

    EXPECT_FALSE(second->OnSettled()) << "a live ped that settles plays nothing";
}

TEST_F(PedDeath, TheSettleSoundsPlayAtMostEvery500MsOverAllPedsAndANewManagerStartsAfresh) {
    KillingPlayer player(kVehiclePlayer_LocalHuman);
    CVehicle* car = NewVehicle(&player);
    std::vector<CPed*> peds;
    for (int i = 0; i < 3; ++i) {
        peds.push_back(Create(2.0f + 2.0f * static_cast<float>(i), 5.0f));
        Hit(peds.back(), car, -1.0f, 5000);
        peds.back()->Kill(nullptr, false, false, true);
    }
    EXPECT_TRUE(peds[0]->OnSettled());
    EXPECT_EQ(player.piledrivers.size(), 1u) << "the last hitter's player checks the impact bonuses";
    AdvanceMechanics(400);
    EXPECT_FALSE(peds[1]->OnSettled()) << "400 ms after the first";
    AdvanceMechanics(200);
    EXPECT_TRUE(peds[2]->OnSettled()) << "600 ms after the first";
    EXPECT_EQ(player.piledrivers.size(), 3u);

    // The next race's clock starts behind the last stamp: a stamp in the future counts as long past, and
    // a new manager clears it.
    AdvanceMechanics(100);
    EXPECT_FALSE(peds[0]->OnSettled());
    qv_Time_SetMechanicsMs(10);
    EXPECT_TRUE(peds[1]->OnSettled());
    EXPECT_FALSE(peds[2]->OnSettled());
    CPedManager next(nullptr, "");
    EXPECT_TRUE(peds[2]->OnSettled());
}

TEST_F(PedDeath, OnlyAPedDeadLessThanASecondGetsItsImpactBonusesAndTheSounds) {
    KillingPlayer player(kVehiclePlayer_LocalHuman);
    CVehicle* car = NewVehicle(&player);
    CPed* ped = Create();
    Hit(ped, car, -1.0f, 60000);
    ped->Kill(nullptr, false, false, true);
    ASSERT_EQ(ped->GetDeathTime(), qv_Time_GetMechanicsMs()) << "the step's time";
    // Settling 100 and 999 ms after the death pays (the second past the shared sounds' gap after the first).
    for (const std::int32_t after : {100, 999}) {
        qv_Time_SetMechanicsMs(ped->GetDeathTime() + after);
        EXPECT_TRUE(ped->OnSettled()) << after << " ms after the death";
    }
    const std::size_t checked = player.piledrivers.size();
    EXPECT_EQ(checked, 2u);
    qv_Time_SetMechanicsMs(ped->GetDeathTime() + 1000);
    EXPECT_FALSE(ped->OnSettled());
    EXPECT_EQ(player.piledrivers.size(), checked) << "no bonus a second after the death";
    EXPECT_EQ(ped->GetSettleState(), 3);
}

// ---- The body's damage values --------------------------------------------------------------------------

TEST_F(PedDeath, DamageIsClampedAnimatedToItsTargetAndTheTypeOnlyRises) {
    CPed* ped = Create();
    PedAppData& data = *ped->GetAppData();
    struct Case {
        float set;
        float stored;
    };
    for (const Case c : {Case{1.7f, 1.0f}, Case{-2.0f, 0.0f}, Case{0.4f, 0.4f}}) {
        const float before = data.targetDamage;
        data.SetDamage(c.set);
        EXPECT_FLOAT_EQ(data.targetDamage, c.stored);
        EXPECT_FLOAT_EQ(data.previousDamage, before);
    }
    // "DamagePerSecond" 20 over "KillForce" 100: 0.2 a second, stopping at the target 0.4.
    data.displayedDamage = 0.0f;
    data.previousDamage = 0.0f;
    data.AnimateDamage(1.0f, 1.0f);
    EXPECT_NEAR(data.displayedDamage, 0.2f, 1e-6f);
    data.AnimateDamage(5.0f, 1.0f);
    EXPECT_FLOAT_EQ(data.displayedDamage, 0.4f);
    data.AnimateDamage(1.0f, -1.0f);
    EXPECT_NEAR(data.displayedDamage, 0.2f, 1e-6f) << "a replay running backwards takes it back";

    data.RaiseType(2);
    data.RaiseType(1);
    EXPECT_EQ(data.appDataType, 2);
}

// ---- The impact code reaching a ped --------------------------------------------------------------------

TEST_F(PedDeath, TheImpactCodeFindsTheBodysRecordThroughItsLumpAndNothingOnceThePedIsGone) {
    CPed* ped = Create();
    QV::Lump* body = ped->GetLump();
    EXPECT_EQ(ImpactDetails_GetForLump(body), nullptr) << "no record before the first hit";
    auto* record = static_cast<CImpactDetails*>(ped->GetDynamics()->GetImpactDetails(false));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(ImpactDetails_GetForLump(body), record);
    auto* owner = static_cast<IImpactOwner*>(body->owner);
    EXPECT_EQ(owner->GetImpactLump(), body);

    PedAppData* data = ped->GetAppData();
    data->ped = nullptr;  // as a torn-off piece sees it once its ped is gone
    EXPECT_EQ(ImpactDetails_GetForLump(body), nullptr);
    EXPECT_EQ(owner->GetImpactLump(), nullptr);
    data->ped = ped;
}

}  // namespace ped_death_test
