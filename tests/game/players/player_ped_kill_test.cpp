// A player's car kills a real pedestrian: what the pedestrian's state at the kill gives the player (the
// piledriver of a ped pinned against the ground, the fall, the burn).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_DirectionPack.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/PedAppData.h"
#include "game/players/CPendingBoni.h"
#include "game/players/PlayerServices.h"
#include "game/rules/events/GameEvent.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/car/CImpactDetails.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "players_TestSupport.h"
#include "tests/game/peds/ped_world.h"

namespace qv_players_test {
namespace ped_kill_tests {
namespace {

// The ped world's set-up (a flat navigation map and a "walker" type) beside the players' fixture, with the
// game parameters and the impact records a kill reads.
class PlayerPedKill : public PlayersTest {
protected:
    // The order matters: the mechanics clock is set before any ped exists, the pool size is
    // written and the parameters are published before the impact pool is built, and the script
    // context wraps the Lua state made just before it. An ASSERT that fails here skips the test
    // body, but TearDown still runs, so the teardown has to cope with a half-built fixture.
    void SetUp() override {
        PlayersTest::SetUp();
        Players_SetAnnouncer(&announcer);
        ASSERT_EQ(qv_Nav_StartUp(), 0);
        qv_Time_SetMechanicsMs(1000);
        world.Add("ground", qv_nav_test::Grid(0.0f, 0.0f, 10, 10, 0.0f));
        map = qv_nav_test::BuildMap(world);
        ASSERT_TRUE(map);
        PropertyClassRegistry_Reset();
        lua = std::make_unique<QV::CLua>();
        context = std::make_unique<QV::CXMLScriptContext>(lua.get());
        qv_Lua_SetGameScriptContext(context.get());
        parameters = std::make_unique<CGameParameters>();
        parameters->Damage_ImpactDetailsPoolSize = 16;
        GameParameters_PublishForRace(parameters.get());
        ImpactDetails_InitPool();
        GameEventQueue::SetCurrent(&events);

        manager = std::make_unique<CPedManager>(nullptr, "");
        // Set before the definition below is constructed from these defaults.
        manager->GetDefaults().SpawnYRange = 2.0f;
        auto definition = std::make_unique<CPedTypeDefinition>(manager->GetDefaults());
        definition->Name = "walker";
        definition->Radius = 0.3f;
        definition->BloodLoss.TotalBlood = 10.0f;
        CLuaPedModeItem walk;
        walk.Mode = 2;
        definition->Modes.Spawn.Items.push_back(walk);
        definition->Modes.CalmDown.Items.push_back(walk);
        // A bare index expression matters here for its side effect: operator[] on a map inserts a
        // default entry for a missing key. Mode 2 is the one the spawn and calm-down lists above
        // refer to.
        definition->Modes.Modes[2];
        definition->Modes.Modes[6];
        // The move leaves `definition` null, so from here on the definition is reached through the
        // reference the cache returns.
        CPedTypeDefinition& d = *PedTypeCache_AddDefinition(manager->GetTypeCache(), std::move(definition));
        auto* type = new CPedType(*manager);
        type->SetDefinition(d);
        PedTypeCache_Insert(manager->GetTypeCache(), "WALKER", type);
        CPed::ResetUidCounter();
    }
    // Undoes SetUp roughly backwards. A global pointer is cleared before the object behind it is
    // freed, the peds go before the vehicles whose addresses their impact records hold, the
    // context goes before its Lua state, and the map goes before the navigation shuts down.
    void TearDown() override {
        GameEventQueue::SetCurrent(nullptr);
        manager.reset();
        vehicles.clear();
        ImpactDetails_ClearPool();
        GameParameters_PublishForRace(nullptr);
        parameters.reset();
        qv_Lua_SetGameScriptContext(nullptr);
        context.reset();
        lua.reset();
        map.reset();
        qv_Time_SetMechanicsMs(0);
        qv_Nav_ShutDown();
        qv_NavState_Reset();
        Players_SetAnnouncer(nullptr);
        PlayersTest::TearDown();
    }

    // Makes a walker at height 0. The manager keeps the ped, so callers hold a plain pointer that
    // stays good until the peds are removed or the manager is reset.
    CPed* Create(float x = 5.0f) {
        return manager->CreatePed("walker", ped_world::At(x, 0.0f, 5.0f), manager->GetPedRoot(), map.get(), nullptr,
                                  &manager->GetCounter(), 0, nullptr);
    }
    // The car hit the ped head-on from above (a nose-down hit whose direction points along the ped's z):
    // what the collision code writes into the body's record.
    static void Hit(CPed* ped, CVehicle* car) {
        auto* record = static_cast<CImpactDetails*>(ped->GetDynamics()->GetImpactDetails(false));
        // A failed ASSERT returns from this helper alone; the calling test carries on to its kill.
        ASSERT_NE(record, nullptr);
        // This is the link from ped to player: the tests pass the car to nothing but this record,
        // and the car leads on to the player through the owner in its create info.
        ImpactDetails_SetLastHitter(record, car, 60000);
        record->blame = ImpactDetails_EncodeBlame(-1.0f);
        record->attackerMotion = 0x08;  // byte 0 bit 3: the piledriver's hit
        qv_V3_PackDirection(qvV3{0.0f, 0.0f, 1.0f}, record->targetDirection.data());
    }
    // Matches a whole text exactly and ignores order and repeats. The announcer keeps everything
    // it hears, so the tests clear its list before each case.
    bool Heard(const std::string& text) const {
        const auto texts = announcer.Texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    RecordingAnnouncer announcer;
    qv_nav_test::NavWorld world;
    qv_nav_test::MapPtr map;
    std::unique_ptr<QV::CLua> lua;
    std::unique_ptr<QV::CXMLScriptContext> context;
    std::unique_ptr<CGameParameters> parameters;
    GameEventQueue events;
    std::unique_ptr<CPedManager> manager;
    std::vector<std::unique_ptr<CVehicle>> vehicles;
};

// Pins down the time limit from both sides: 999 ms after the pinning still earns the piledriver,
// 1000 ms no longer does. A ped that was never pinned gives the splatter, although its hit record
// is the same.
TEST_F(PlayerPedKill, APedPinnedAgainstTheGroundUnderASecondAgoIsThePiledriversAndLaterASplatter) {
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    VehicleCreateInfo info;
    info.owner = &player;
    info.name = "car";
    // The fixture owns the car, so it outlives the test body and is freed in TearDown after the
    // peds.
    vehicles.push_back(std::make_unique<CVehicle>(info));
    CVehicle* car = vehicles.back().get();

    const struct {
        std::int32_t pinnedMsBefore;  // -1: never pinned
        bool piledriver;
    } cases[] = {{0, true}, {999, true}, {1000, false}, {-1, false}};
    // Peds of earlier cases are not removed, so each new one is placed a metre further along x.
    float x = 1.0f;
    for (const auto& c : cases) {
        announcer.heard.clear();
        CPed* ped = Create(x);
        x += 1.0f;
        ASSERT_NE(ped, nullptr);
        Hit(ped, car);
        if (c.pinnedMsBefore >= 0) {
            // The car presses the ped into the ground: the vehicle and the ground touch it in one step.
            ped->OnVehicleContact();
            // Both contacts come without the clock moving between them; the state check below
            // confirms that the pair registered before time is advanced.
            ped->OnGroundContact(nullptr);
            ASSERT_EQ(ped->GetSettleState(), 3);
            // The clock is never set back between cases: it runs 1000, 1000, 1999, 2999. What
            // counts is therefore the time since this ped's own pinning, not the absolute time.
            qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + c.pinnedMsBefore);
        }
        ped->Kill(nullptr, true, true, false);
        EXPECT_EQ(Heard("UI_IG_BONUS_PILEDRIVER_BONUS_UCASE"), c.piledriver) << c.pinnedMsBefore;
        // Exactly one of the two texts is expected per case, so a kill that announced both or
        // neither would fail.
        EXPECT_EQ(Heard("UI_IG_BONUS_SPLATTER_BONUS_UCASE"), !c.piledriver) << c.pinnedMsBefore;
    }
}

TEST_F(PlayerPedKill, TheFallAndTheBurnOfTheKilledPedGiveTheirTexts) {
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    VehicleCreateInfo info;
    info.owner = &player;
    info.name = "car";
    vehicles.push_back(std::make_unique<CVehicle>(info));
    CVehicle* car = vehicles.back().get();
    // The first case's 40 m fall lies above this distance of 30.
    parameters->Ped_FallToDeathBonusDistance = 30.0f;
    parameters->Ped_HideNSeekPercent = 75.0f;
    parameters->Ped_RunRabbitRun_Duration = 2.0f;

    const struct {
        const char* what;
        // Runs after the hit is recorded and before the kill, so the state it sets is what the
        // kill finds.
        std::function<void(CPed*)> arrange;
        const char* text;
    } cases[] = {
        {"a fall of 40 m since the last contact",
         [](CPed* ped) {
             CPedDynamicsInstance* body = ped->GetDynamics();
             body->ResetFallTracker(40.0f);
             // Value-initialised to zeros; the one field filled in is the height, the y of the
             // matrix's translation row. It equals the height given to the tracker's reset.
             qvPhysicsObject flying{};
             flying.worldMatrix.m[3][1] = 40.0f;
             body->UpdateFallTracker(&flying);  // off the ground at 40 m
         },
         "UI_IG_BONUS_DROPPED_LIKE_A_STONE_UCASE"},
        {"the burnt look", [](CPed* ped) { ped->GetAppData()->RaiseType(PedAppData::kTypeElectrocuted); },
         "UI_IG_BONUS_FRYING_TONIGHT_UCASE"},
        {"the blast's look is not a burn", [](CPed* ped) { ped->GetAppData()->RaiseType(PedAppData::kTypeElectrocutedBlast); },
         nullptr},
    };
    float x = 1.0f;
    for (const auto& c : cases) {
        announcer.heard.clear();
        CPed* ped = Create(x);
        x += 1.0f;
        ASSERT_NE(ped, nullptr);
        Hit(ped, car);
        c.arrange(ped);
        ped->Kill(nullptr, true, true, false);
        // A null text marks a case checked for silence: neither the burn nor the fall may be
        // announced.
        if (c.text) {
            EXPECT_TRUE(Heard(c.text)) << c.what;
        } else {
            EXPECT_FALSE(Heard("UI_IG_BONUS_FRYING_TONIGHT_UCASE")) << c.what;
            EXPECT_FALSE(Heard("UI_IG_BONUS_DROPPED_LIKE_A_STONE_UCASE")) << c.what;
        }
        // Checked for every case, including the two that never started a fall. The body must still
        // exist after the kill for this to be read.
        ASSERT_NE(ped->GetDynamics(), nullptr);
        EXPECT_FALSE(ped->GetDynamics()->IsFallArmed()) << "the kill disarms the fall";
    }
}

// No car or kill is needed here: the bonus is queued directly on the player and its updates are
// given explicit times, so the frame clock need not move.
TEST_F(PlayerPedKill, APedsDelayedBonusLastsWhileItsPedMovesAsAskedAndFailsOnceThePedIsGone) {
    parameters->Bonus_SustainedMinTime = 500.0f;
    CGamePlayer player(Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"));
    const std::int32_t start = qv_Time_GetFrameTimeMs();
    CPed* ped = Create(2.5f);
    ASSERT_NE(ped, nullptr);
    // The cases share one ped, so the one that removes it has to come last.
    const struct {
        int mode;
        bool removed;  // the ped goes before the bonus's time
        bool shown;
    } cases[] = {
        {5, false, true},                        // another mode waits for the time alone
        {DelayedBonus::kFalling, false, false},  // a standing ped is not falling
        {5, true, false},
    };
    for (const auto& c : cases) {
        announcer.heard.clear();
        player.QueueDelayedPedBonus(ped, "UI_IG_BONUS_PED", 120, c.mode, 0.0f);
        player.UpdateDelayedBonusesAt(start + 100);
        if (c.removed) {
            // The local pointer is dropped because it would dangle. The player was given the ped
            // when the bonus was queued, and has to cope with its disappearance at the next
            // update.
            manager->RemoveAllPeds();
            ped = nullptr;
        }
        player.UpdateDelayedBonusesAt(start + 200);
        // With a minimum of 500 ms, the updates at 100 and 200 come too early to show the bonus,
        // and 501 is just past it.
        player.UpdateDelayedBonusesAt(start + 501);
        // The entry must be gone whether it was shown or failed, which also lets the next case
        // start with an empty list.
        EXPECT_TRUE(player.GetDelayedBonuses().empty());
        EXPECT_EQ(Heard("UI_IG_BONUS_PED"), c.shown) << "mode " << c.mode << (c.removed ? ", ped gone" : "");
    }
}

}  // namespace
}  // namespace ped_kill_tests
}  // namespace qv_players_test
