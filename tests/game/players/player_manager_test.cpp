// CGamePlayerManager: making the race's players and their vehicles, the frame's commands, the look-ups and
// the script class "PlayerManager".
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/console/qv_HandlingConsole.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "game/vehicles/vehicle/shared/IVehicleCarLot.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/grip/CameraMountFactory.h"
#include "game/core/current_race_double.h"
#include "game/core/network/INetworkGameLink.h"
#include "game/core/network_link_double.h"
#include "game/core/race/CLoadTimingTable.h"
#include "game/core/rules/ICurrentGameRules.h"
#include "game/graphics/WaterSplash.h"
#include "game/players/CGamePlayerManager.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "support/system/log_capture.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"
#include "players_TestSupport.h"

namespace {

using qv_players_test::PlayersTest;
using qv_players_test::RecordingDriver;

// These tests drive the player manager from race set-up to deletion and check its lists, numbers,
// vehicles and log. A fixture writes car folders, fills in the participants and builds the
// manager; CreatePlayers then makes the players and LoadVehicles gives them cars, which most later
// steps need. Switching, adding and deleting are posted as commands and take effect in
// ProcessCommands. Doubles for the race, network, rules and car lot stand around the manager, and
// they are installed before the calls that use them. The script tests publish the manager as a Lua
// global and look at the commands its methods post.
std::vector<int> Numbers(const std::vector<CGamePlayer*>& players) {
    std::vector<int> numbers;
    for (const CGamePlayer* player : players) numbers.push_back(player->GetId());
    return numbers;
}

// Keeps the order of the list, so a comparison checks the order of the players too.
std::vector<std::string> Names(const std::vector<CGamePlayer*>& players) {
    std::vector<std::string> names;
    for (const CGamePlayer* player : players) names.push_back(player->GetSetup().narrowName);
    return names;
}

// Owns the manager under test. A derived test chooses the participants through Race and then makes
// the calls that bring the set-up as far as it needs.
class PlayerManager : public PlayersTest {
protected:
    // Participants: a human and two computer players, each with a car of its own.
    void Race(std::vector<GameSetupSlot> slots) {
        // The participants are put in place before the manager is built. No players exist yet
        // afterwards; that takes CreatePlayers.
        application.setup.participants = std::move(slots);
        manager = std::make_unique<CGamePlayerManager>();
    }
    // The usual starting point: player 1 is human in the van, 2 and 3 are computer players in the
    // hearse and the tank. The car folders are written first because LoadVehicles reads them, and
    // it runs after CreatePlayers because the vehicles go to existing players.
    void ThreeRacers() {
        WriteCar("van");
        WriteCar("hearse");
        WriteCar("tank");
        Race({Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"), Slot(kVehiclePlayer_Computer, u"Bo", 2, "hearse"),
              Slot(kVehiclePlayer_Computer, u"Cy", 3, "tank")});
        manager->CreatePlayers();
        manager->LoadVehicles();
    }
    // Searches by player number, not by place in the list. Most callers use the result without a
    // check, so they must ask for a number that is racing.
    CGamePlayer* Racer(int number) {
        for (CGamePlayer* racer : manager->GetRacers()) {
            if (racer->GetId() == number) return racer;
        }
        return nullptr;
    }
    void TearDown() override {
        // The manager goes before the base fixture is taken down. Left to the member's destructor,
        // it would be deleted after TearDown had finished.
        manager.reset();
        PlayersTest::TearDown();
    }

    std::unique_ptr<CGamePlayerManager> manager;
};

// Numbers are handed out in the order the players are made: racers 1 to 3, cops 4 and 5, split
// halves 6 to 8, then the trailer 9. The list of all players has another order, with the trailer
// ahead of the halves, so a number must not be used as an index into it.
TEST_F(PlayerManager, TheSetUpNumbersRacersCopsPassivesAndSplitHalves) {
    WriteCar("van");
    WriteCar("hearse");
    WriteCar("flatbed", "[Vehicles]/Trailers");
    Race({Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"), Slot(kVehiclePlayer_Computer, u"Bo", 2, "hearse"),
          GameSetupSlot{}, Slot(kVehiclePlayer_Computer, u"Cy", 3, "van")});
    // Cops are requested before CreatePlayers, which turns the requests into players and empties
    // the queue. Spawned passives wait longer: their queue is emptied by LoadVehicles.
    manager->QueueCop("hearse", {1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 1.0f});
    manager->QueueCop("van", {4.0f, 5.0f, 6.0f}, {1.0f, 0.0f, 0.0f});
    manager->CreatePlayers();
    EXPECT_EQ(Numbers(manager->GetRacers()), (std::vector<int>{1, 2, 3})) << "the free slot makes no player";
    EXPECT_EQ(Numbers(manager->GetHumans()), std::vector<int>{1});
    EXPECT_EQ(Numbers(manager->GetCops()), (std::vector<int>{4, 5}));
    EXPECT_EQ(Names(manager->GetCops()), (std::vector<std::string>{"COP", "COP"}));
    EXPECT_TRUE(manager->GetCopRequests().empty());

    qvM34 placement{};
    manager->QueueSpawnedPassive("flatbed", placement);
    manager->LoadVehicles();
    // Every car but the cops' and the trailers' gets its split half, numbered after everyone.
    EXPECT_EQ(Names(manager->GetSplitHalves()), (std::vector<std::string>{"SPLIT_HALF_Ann", "SPLIT_HALF_Bo", "SPLIT_HALF_Cy"}));
    EXPECT_EQ(Numbers(manager->GetSplitHalves()), (std::vector<int>{6, 7, 8}));
    ASSERT_EQ(manager->GetTrailers().size(), 1u);
    CGamePlayer* trailer = manager->GetTrailers().front();
    EXPECT_EQ(trailer->GetSetup().narrowName, "PASSIVE_flatbed");
    EXPECT_EQ(trailer->GetId(), 9);
    EXPECT_EQ(trailer->GetVehicleFolder(), "[Vehicles]\\Trailers\\flatbed");
    EXPECT_EQ(manager->GetSplitHalves().front()->GetVehicleFolder(), "[Vehicles]\\van") << "the half loads from its car's folder";
    EXPECT_TRUE(manager->GetPassiveRequests().empty());
    EXPECT_EQ(Numbers(manager->GetAllPlayers()), (std::vector<int>{1, 2, 3, 4, 5, 9, 6, 7, 8}));
    for (CGamePlayer* half : manager->GetSplitHalves()) {
        ASSERT_NE(half->GetVehicle(), nullptr);
        EXPECT_TRUE(half->GetVehicle()->IsSplitHalf());
        EXPECT_TRUE(half->IsPassive());
        // Out of the world and the scene until a split needs it.
        const qvDynSimpleObject* body = half->GetVehicle()->GetBody();
        ASSERT_NE(body, nullptr);
        // A half has a body and a lump, but neither is attached: no physics world holds the body,
        // and the lump has no parent.
        EXPECT_EQ(body->world, nullptr) << half->GetSetup().narrowName;
        EXPECT_EQ(body->lump->parent, nullptr) << half->GetSetup().narrowName;
    }
    EXPECT_EQ(manager->GetSplitHalves().front()->GetVehicle()->partner, Racer(1)->GetVehicle());
    // The cops' drivers start where the spawner placed them.
    auto* cop = dynamic_cast<RecordingDriver*>(manager->GetCops()[1]->GetVehicleDriver());
    ASSERT_NE(cop, nullptr);
    EXPECT_EQ(cop->startPosition.x, 4.0f);
    EXPECT_EQ(cop->startHeading.x, 1.0f);
    // The switchable vehicles: everyone's but the passive ones', the human's first.
    EXPECT_EQ(manager->GetSwitchableVehicles().size(), 5u);
    // The switch position is an index into the switchable list, and it starts at the human's car.
    // The five entries are the three racers and the two cops.
    EXPECT_EQ(manager->GetSwitchableVehicles()[static_cast<std::size_t>(manager->GetSwitchPosition())], Racer(1)->GetVehicle());
}

// A network race's players are the session's, each logged; one that published no car gets no player, but
// its number still counts for the cops that follow.
TEST_F(PlayerManager, ANetworkRaceMakesTheSessionsPlayersAndNumbersTheCopsAfterThem) {
    race_test_support::FakeNetwork network;
    NetworkGameLink_Install(&network);
    core_test::CurrentRaceDouble race(9, true);
    network.racePlayers = {NetworkRacePlayer{nullptr, 0, true, "Ann", "van", "", "", ""},
                           NetworkRacePlayer{nullptr, 2, false, "Bo", "", "", "", ""}};
    manager = std::make_unique<CGamePlayerManager>();
    manager->QueueCop("van", {}, {});
    manager->CreatePlayers();
    EXPECT_EQ(Numbers(manager->GetRacers()), std::vector<int>{1});
    EXPECT_EQ(Numbers(manager->GetHumans()), std::vector<int>{1});
    EXPECT_EQ(Numbers(manager->GetCops()), std::vector<int>{4}) << "after the highest session number, 3";
    EXPECT_EQ(application.sessionLog, (std::vector<std::string>{"Creating net player Ann Ann car:van\r\n",
                                                                "Creating net player Bo Bo car:\r\n"}));
    // Takes the link away before the local network double is destroyed.
    NetworkGameLink_Remove(&network);
}

// No folder is written for the car named ghost, so its load fails. The failure must stay with that
// one player: the racers before and after it keep their numbers 1 and 3, with a gap where 2 was.
TEST_F(PlayerManager, APlayerWhoseVehicleDoesNotLoadIsDeletedAndTheRestLoad) {
    WriteCar("van");
    qv_test::LogCapture log;
    // Counted before the players exist, so that the check at the end measures what this race
    // added: Ann, Cy and their two halves make 4.
    const std::size_t sets = RecordedPropertySet::All().size();
    Race({Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"), Slot(kVehiclePlayer_Computer, u"Bo", 2, "ghost"),
          Slot(kVehiclePlayer_Computer, u"Cy", 3, "van")});
    manager->CreatePlayers();
    manager->LoadVehicles();
    EXPECT_EQ(Numbers(manager->GetRacers()), (std::vector<int>{1, 3}));
    EXPECT_EQ(qv_test::LogCapture::Count("ERROR! Failed to load vehicle [Vehicles]\\ghost\\vehicle_setup.cfg"), 1);
    // Its property set went with it: the two racers' and their halves' remain.
    EXPECT_EQ(RecordedPropertySet::All().size(), sets + 4);
}

// The loading screen's share of the players' set-up: one timed entry per player loaded, per vehicle handed
// its network owner and per driver set up; the trailers' share is done at once when none is asked for.
class TimedRace : public core_test::CurrentRaceDouble {
public:
    TimedRace() : CurrentRaceDouble(0, false) {}
    CLoadTimingTable* GetLoadTimingTable() const override { return &table; }
    // Mutable because the race hands it out through a const method while the loading code writes
    // to it. Each race object has its own table, so counts do not carry over.
    mutable CLoadTimingTable table;
};

// Runs once without a trailer and once with one. Two racers and their halves make four players in
// the first pass, and the trailer makes five in the second. The load entries number two in both,
// since the halves join later and the trailer has a module of its own.
TEST_F(PlayerManager, TheLoadTimesOfEveryPlayerGoToTheRacesLoadingTable) {
    WriteCar("van");
    WriteCar("flatbed", "[Vehicles]/Trailers");
    for (const bool trailer : {false, true}) {
        SCOPED_TRACE(trailer);
        TimedRace race;
        Race({Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"), Slot(kVehiclePlayer_Computer, u"Bo", 2, "van")});
        manager->CreatePlayers();
        // Queued before LoadVehicles, which is the call that takes up the waiting passives.
        if (trailer) manager->QueueSpawnedPassive("flatbed", qvM34{});
        manager->LoadVehicles();
        manager->RunDriverSetups();
        const std::size_t everyone = manager->GetAllPlayers().size();
        // Returns the done flags of one module, so a single comparison checks both how many
        // entries there are and that they are finished. A module that is absent gives an empty
        // list, which fails against the expected counts.
        const auto entries = [&](int module) {
            const std::optional<CLoadTimingModule> m = race.table.GetModule(module);
            if (!m) return std::vector<bool>();
            std::vector<bool> done;
            for (const CLoadTimingEntry& e : m->entries) done.push_back(e.done);
            return done;
        };
        EXPECT_EQ(entries(kLoadPlayersOnceLoad), std::vector<bool>(2, true)) << "the racers, before their halves joined";
        EXPECT_EQ(entries(kLoadPlayersOnceNetworkSetup), std::vector<bool>(everyone, true));
        EXPECT_EQ(entries(kLoadPlayersOnceGraphicalDriver), std::vector<bool>(everyone, true));
        const std::optional<CLoadTimingModule> trailers = race.table.GetModule(kLoadPlayersOnceTrailers);
        ASSERT_TRUE(trailers);
        if (trailer) {
            EXPECT_EQ(entries(kLoadPlayersOnceTrailers), std::vector<bool>{true});
        } else {
            EXPECT_TRUE(trailers->entries.empty());
            // With no trailer there are no entries to complete, so the module must report 100 by
            // itself or its share of the loading would stay open.
            EXPECT_EQ(trailers->progress, 100);
        }
        // The race double ends with this pass, so the manager is dropped first. It also keeps the
        // next pass from building its manager while this one still exists.
        manager.reset();
    }
}

// The race's clean-up takes the splashes off every body in water: the bodies go with the run.
TEST_F(PlayerManager, TheCleanUpReleasesEverySplash) {
    QV::Lump root("track");
    WaterSplash_CreatePool(&root);
    qvPhysicsObject crates[2];
    for (qvPhysicsObject& crate : crates) {
        // The crates are marked as being in water before a splash is asked for on their behalf.
        crate.inWater = 1;
        ASSERT_NE(WaterSplash_Acquire(&crate, true), nullptr);
    }
    ASSERT_EQ(WaterSplash_InUseCount(), 2);
    Race({Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van")});
    manager->ResetPlayersForCleanup();
    EXPECT_EQ(WaterSplash_InUseCount(), 0);
    EXPECT_EQ(WaterSplash_FreeCount(), kWaterSplashPoolSize);
    // The pool was made under the local root lump, so it is destroyed while that lump still
    // exists.
    WaterSplash_DestroyPool();
}

// Uses the list of all players, so the split halves must receive the starting credit as well as
// the racers. The condition is added beforehand to show that the set-up clears what an earlier
// race left behind.
TEST_F(PlayerManager, TheRaceSetUpResetsEveryPlayer) {
    ThreeRacers();
    application.setup.raceOptions.startingCredit = 300;
    manager->AddConditionByName("GLUED");
    manager->SetupPlayersForRace();
    EXPECT_FALSE(manager->TestForCondition("GLUED"));
    const std::uint32_t credits = RecordedProperties_Key("credits");
    // The fallback of -1 differs from the expected 300, so a player without the property fails the
    // check.
    for (const CGamePlayer* player : manager->GetAllPlayers()) EXPECT_EQ(player->GetProperties().GetS32(credits, -1), 300);
}

// The race's screen 0 and its camera grip.
class GripRace : public core_test::CurrentRaceDouble {
public:
    GripRace() : CurrentRaceDouble(4, false) {}
    CGameCameraGrip* GetCameraGrip(int index) const override { return index == 0 ? &grip : nullptr; }
    // Declared ahead of the grip because members are built in order of declaration: the factory
    // exists before the grip receives its address, and is destroyed after it.
    const CameraMountFactory noMounts;
    mutable CGameCameraGrip grip{0, &noMounts};
};

// The computer drivers ask for the race's players by their place among them: a place past the last is a broken
// rule that stops a checking build.
TEST_F(PlayerManager, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    ThreeRacers();
    const std::size_t count = manager->GetAIPlayerCount();
    // Without this, a count of 0 would make count - 1 wrap to the largest unsigned value.
    ASSERT_GT(count, 0u);
    EXPECT_NE(manager->GetAIPlayer(count - 1), nullptr);
    qv_test::ExpectEachFatalError({
        {"a player past the last",
         [&] {
             qv_Debug_ResetState();
             (void)manager->GetAIPlayer(count);
         },
         "by its place among the manager's players"},
    });
}

// The cars stand in the order van, hearse, tank, and the human starts at position 0. Three forward
// switches visit hearse, tank and van, which ends at 0 again; one step back from there leads to
// position 2, the tank. A switch is a request, so nothing changes until ProcessCommands runs.
TEST_F(PlayerManager, ForwardSwitchesWrapToTheFirstVehicle) {
    GripRace race;
    ThreeRacers();
    CGamePlayer* ann = Racer(1);
    CVehicle* van = ann->GetVehicle();
    CVehicle* hearse = Racer(2)->GetVehicle();
    CVehicle* tank = Racer(3)->GetVehicle();
    for (CVehicle* vehicle : {hearse, tank, van}) {
        manager->SwitchToNextCar();
        manager->ProcessCommands();
        EXPECT_EQ(ann->GetVehicle(), vehicle);
        // The handling commands follow the switch too, so that they act on the car now being
        // driven.
        EXPECT_EQ(qv_Handling_GetCurrentLump(), vehicle->GetVehicleLump());
        EXPECT_EQ(race.grip.GetTarget(), static_cast<ICameraTarget*>(vehicle)) << "the screen follows the player";
    }
    EXPECT_EQ(manager->GetSwitchPosition(), 0);
    manager->SwitchToPreviousCar();
    manager->ProcessCommands();
    EXPECT_EQ(manager->GetSwitchPosition(), 2) << "backwards from the first wraps to the last";
    EXPECT_EQ(ann->GetVehicle(), tank);
    // Every vehicle still has one owner, and each owner's driver drives it.
    for (CGamePlayer* racer : manager->GetRacers()) {
        EXPECT_EQ(racer->GetVehicle()->GetOwner(), racer);
        EXPECT_EQ(racer->GetVehicleDriver()->GetVehicle(), racer->GetVehicle());
    }
}


// One command carries three flags, and the result shows the order in which they are carried out.
// If the add came first, the test player would be last in the list and would be deleted in place
// of Cy. If the switch came before the delete, Ann could have moved into Cy's car.
TEST_F(PlayerManager, CommandsRunDeleteThenAddThenSwitch) {
    qv_players_test::RulesDouble rules;
    WriteCar("van");
    WriteCar("tank");
    Race({Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"), Slot(kVehiclePlayer_Computer, u"Cy", 2, "tank")});
    manager->CreatePlayers();
    manager->LoadVehicles();
    CGamePlayer* ann = Racer(1);
    CVehicle* van = ann->GetVehicle();
    // Points the handling commands at the car about to be deleted, so the later null check proves
    // that the pointer is cleared and not left to dangle.
    qv_Handling_SetCurrentLump(Racer(2)->GetVehicle()->GetVehicleLump());
    manager->PostCommand({"tank", 0, PlayerCommand::kDeleteLastRacer | PlayerCommand::kAddTestPlayer | PlayerCommand::kSwitch});
    manager->ProcessCommands();
    EXPECT_TRUE(manager->GetCommands().empty());
    // The delete came first: Cy went (not the test player) with its split half, and with Cy's car the switch
    // had nothing left.
    ASSERT_EQ(Names(manager->GetRacers()), (std::vector<std::string>{"Ann", "Test AI player"}));
    EXPECT_EQ(Names(manager->GetSplitHalves()), std::vector<std::string>{"SPLIT_HALF_Ann"});
    EXPECT_EQ(ann->GetVehicle(), van);
    // The test player's tank does not join the switchable cars, which is why the switch in the
    // same command leaves Ann in the van.
    EXPECT_EQ(manager->GetSwitchableVehicles(), std::vector<CVehicle*>{van});
    EXPECT_EQ(qv_Handling_GetCurrentLump(), nullptr) << "the handling commands forget the deleted car";
    // The test player races, but the frame's list does not hold it; the manager deletes it all the same.
    CGamePlayer* test = manager->GetRacers().back();
    EXPECT_EQ(std::count(manager->GetAllPlayers().begin(), manager->GetAllPlayers().end(), test), 0);
    // The number 2 was Cy's and is given out again once Cy has gone.
    EXPECT_EQ(test->GetId(), 2);
    ASSERT_NE(test->GetVehicle(), nullptr);
    // The new driver is placed exactly once, although the player arrived after the usual set-up.
    EXPECT_EQ(dynamic_cast<RecordingDriver*>(test->GetVehicleDriver())->placed, 1);
    EXPECT_EQ(rules.setUp, std::vector<CGameRulesPlayerState*>{&test->GetRulesPlayerState()})
        << "the rules set the newcomer up";
    const std::size_t before = RecordedPropertySet::All().size();
    manager->DeleteAllPlayers();
    // The test player is absent from the list of all players and has no split half, so it accounts
    // for one property set. Deleting must reach it through the racers, or the count would fall by
    // 2.
    EXPECT_EQ(RecordedPropertySet::All().size(), before - 3) << "Ann, her half and the test player";
    EXPECT_TRUE(manager->GetRacers().empty());
}

// The delete looks for a racer that is not human and finds none, so the lone human stays. The same
// command carries a bash with racer index -1, which names no racer.
TEST_F(PlayerManager, ADeleteWhenEveryRacerIsHumanDoesNothing) {
    WriteCar("van");
    Race({Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van")});
    manager->CreatePlayers();
    manager->LoadVehicles();
    manager->PostCommand({std::string(), -1, PlayerCommand::kDeleteLastRacer | PlayerCommand::kBash});
    manager->ProcessCommands();
    EXPECT_EQ(manager->GetRacers().size(), 1u);
}

// The distance handed back is squared: racer 1 stands 10 away and the answer is 100. From z = 40,
// racer 2 at z = 50 also gives 100, against 10 * 10 + 40 * 40 = 1700 for the other two.
TEST_F(PlayerManager, LookUps) {
    ThreeRacers();
    // Racers 1 and 3 stand equally far from the point: the first wins.
    Racer(1)->GetVehicle()->GetRig().SetMatrix({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}}});
    Racer(2)->GetVehicle()->GetRig().SetMatrix({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 50}}});
    Racer(3)->GetVehicle()->GetRig().SetMatrix({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-10, 0, 0}}});
    float distance = 0.0f;
    EXPECT_EQ(manager->GetNearestRacer({0, 0, 0}, &distance), Racer(1));
    EXPECT_FLOAT_EQ(distance, 100.0f);
    EXPECT_EQ(manager->GetNearestRacer({0, 0, 40}, &distance), Racer(2));
    // Next and previous go round the all-players list.
    const std::vector<CGamePlayer*>& all = manager->GetAllPlayers();
    // The argument is a player's number, not a place in the list. The list wraps at both ends, and
    // a number nobody has, such as 99, gives null and does not wrap.
    EXPECT_EQ(manager->GetNextPlayer(1), Racer(2));
    EXPECT_EQ(manager->GetPreviousPlayer(1), all.back());
    EXPECT_EQ(manager->GetNextPlayer(all.back()->GetId()), all.front());
    EXPECT_EQ(manager->GetNextPlayer(99), nullptr);
    EXPECT_EQ(manager->CountIntactRacers(Racer(2)), 2);
    // Null does not mean that all racers are counted: with three of them loaded, the answer is 2
    // just as it is when racer 2 is named.
    EXPECT_EQ(manager->CountIntactRacers(nullptr), 2);
    std::vector<CVehicle*> live;
    manager->ListLiveVehicles(&live);
    EXPECT_EQ(live, std::vector<CVehicle*>{Racer(1)->GetVehicle()}) << "computer players' vehicles are left out";
    manager->DeleteAllPlayers();
    EXPECT_EQ(manager->GetNearestRacer({0, 0, 0}, &distance), nullptr);
    // When nobody is left the distance is set to -1, a value no squared distance can have, so a
    // caller can tell it from a result.
    EXPECT_EQ(distance, -1.0f);
    EXPECT_EQ(manager->CountIntactRacers(nullptr), 0);
}

// Adds a Lua state to the manager's fixture. The tests call the manager's methods as script chunks
// and then read the posted commands, the log or Lua globals.
class PlayerManagerScript : public PlayerManager {
protected:
    void SetUp() override {
        PlayerManager::SetUp();
        // The chunks use print and table.concat, which come from the standard libraries.
        luaL_openlibs(L());
    }
    lua_State* L() { return lua.getState(); }
    // Needs a manager, so it is called after Race. The class is registered before the object is
    // pushed, and setting the global takes the pushed object off the stack again.
    void Publish() {
        CGamePlayerManager::RegisterClass(L());
        CGamePlayerManager::Push(L(), manager.get());
        lua_setglobal(L(), "PlayerManager");
    }
    // Runs a chunk; the error text, or "" when it ran.
    std::string Run(const std::string& chunk) {
        std::string error;
        // A chunk that does not compile and one that fails while running both leave a message on
        // the stack, so one branch handles the two. The chunk runs only if it loaded.
        if (luaL_loadbuffer(L(), chunk.data(), chunk.size(), "=test") != 0 || lua_pcall(L(), 0, 0, 0) != 0) {
            // The text is copied before the pop, since Lua may free the string once it has left
            // the stack. An error value that is not a string is reported as a question mark.
            error = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "?";
            lua_pop(L(), 1);
        }
        return error;
    }
    void TearDown() override {
        manager.reset();  // before the state: the object leaves it
        PlayerManager::TearDown();
    }
    QV::CLuaState lua;
};

// The methods queue work and do not do it, so no vehicles are loaded and no commands are
// processed. With one racer, Switch(3) is out of range and deleting is refused. Two calls are
// accepted without posting anything: Add without a name, and Add with a path that leaves the
// vehicles folder, which is logged as refused.
TEST_F(PlayerManagerScript, TheMethodsCheckTheirArgumentsAndPostCommands) {
    WriteCar("van");
    Race({Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van")});
    manager->CreatePlayers();
    Publish();
    const struct {
        const char* call;
        // Matched as part of the message, because Lua may put the chunk's name and line in front
        // of it.
        const char* error;  // "" when the call is accepted
        std::uint32_t flags;  // of the command posted (0: none)
    } calls[] = {
        {"PlayerManager:Switch(3)", "Player index out of range", 0},
        {"PlayerManager:Switch()", "Player index out of range", 0},
        {"PlayerManager:Switch('three')", "parameter mismatch", 0},
        {"PlayerManager:Switch(1)", "", PlayerCommand::kSwitch},
        {"PlayerManager:Delete()", "Can't delete the last player", 0},
        {"PlayerManager:AddSwitchAndDelete('van')", "Can't delete the last player", 0},
        {"PlayerManager:Bash()", "", PlayerCommand::kBash},
        {"PlayerManager:Add()", "", 0},
        {"PlayerManager:Add('..\\\\scripts')", "", 0},
        {"PlayerManager:Add('van')", "", PlayerCommand::kAddTestPlayer},
        {"PlayerManager:AddAndSwitch('van', 2)", "", PlayerCommand::kAddTestPlayer | PlayerCommand::kSwitch},
    };
    for (const auto& c : calls) {
        // The queue is not emptied between rows, so a call is judged by how much it grew.
        const std::size_t before = manager->GetCommands().size();
        const std::string error = Run(c.call);
        if (*c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.call << ": " << error;
        } else {
            EXPECT_EQ(error, "") << c.call;
        }
        const std::size_t posted = manager->GetCommands().size() - before;
        EXPECT_EQ(posted, c.flags ? 1u : 0u) << c.call;
        if (posted) {
            EXPECT_EQ(manager->GetCommands().back().flags, c.flags) << c.call;
        }
    }
    // Scripts count players from 1 and commands from 0: Switch(1) is stored as index 0, and the 2
    // given to AddAndSwitch as index 1. That 2 is accepted with one racer present, since the same
    // call also adds one.
    EXPECT_EQ(manager->GetCommands()[0].racerIndex, 0);
    EXPECT_EQ(manager->GetCommands().back().racerIndex, 1);
    EXPECT_EQ(manager->GetCommands().back().vehicleName, "van");
    // The doubled backslash is undone twice, once by C++ and once by Lua, so the name that reaches
    // the log has a single one.
    EXPECT_EQ(std::count(application.sessionLog.begin(), application.sessionLog.end(), "Refused vehicle name '..\\scripts'"), 1);
}

// With two racers the same delete calls are accepted. The second is accepted too, because the
// first is merely waiting in the queue and both racers are still there.
TEST_F(PlayerManagerScript, DeletingNeedsTwoRacersAndConditionsAreTheManagers) {
    WriteCar("van");
    Race({Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"), Slot(kVehiclePlayer_Computer, u"Bo", 2, "van")});
    manager->CreatePlayers();
    Publish();
    EXPECT_EQ(Run("PlayerManager:Delete()"), "");
    EXPECT_EQ(Run("PlayerManager:AddSwitchAndDelete('van', 1)"), "");
    ASSERT_EQ(manager->GetCommands().size(), 2u);
    EXPECT_EQ(manager->GetCommands()[0].flags, PlayerCommand::kDeleteLastRacer);
    EXPECT_EQ(Run("a = PlayerManager:AddCondition('GLUED') b = PlayerManager:TestForCondition('GLUED')"
                  " c = PlayerManager:RemoveCondition('GLUED') d = PlayerManager:TestForCondition('GLUED')"),
              "");
    // Adding, testing while present and removing must each answer true; the fourth value, read
    // after the removal, must be false.
    for (const char* name : {"a", "b", "c"}) {
        lua_getglobal(L(), name);
        EXPECT_TRUE(lua_toboolean(L(), -1)) << name;
        lua_pop(L(), 1);
    }
    lua_getglobal(L(), "d");
    EXPECT_FALSE(lua_toboolean(L(), -1));
    lua_pop(L(), 1);
}

// The car lot as the players see it: the cars it lists outside development.
class ListingCarLot : public IVehicleCarLot {
public:
    const ITargetSpecificCameraDetails* FindCameraDetails(const std::string&) override { return nullptr; }
    void GetOrCreateCar(const std::string&) override {}
    std::vector<std::string> ListCarsOutOfDevelopment() override { return {"van", "hearse"}; }
};

TEST_F(PlayerManagerScript, ListAvailablePrintsTheCarLotsCarsOutsideDevelopment) {
    ThreeRacers();
    Publish();
    // Replaces print with a function that joins its arguments with commas. The starting value '-'
    // tells two cases apart: an empty result means that print was called without arguments, while
    // a dash would mean that it was not called at all.
    const char* listing = "printed = '-' print = function(...) printed = table.concat({...}, ',') end PlayerManager:ListAvailable()";
    ASSERT_EQ(Run(listing), "");
    lua_getglobal(L(), "printed");
    EXPECT_STREQ(lua_tostring(L(), -1), "") << "no car lot, nothing to list";
    lua_pop(L(), 1);
    ListingCarLot lot;
    Vehicles_SetCarLot(&lot);
    ASSERT_EQ(Run(listing), "");
    // The lot is a local object, so the global pointer to it is cleared before the test ends.
    Vehicles_SetCarLot(nullptr);
    lua_getglobal(L(), "printed");
    EXPECT_STREQ(lua_tostring(L(), -1), "van,hearse");
    lua_pop(L(), 1);
}

// The names come in racing order, one per racer. The split halves are loaded from the same
// folders, yet they do not appear as second entries.
TEST_F(PlayerManagerScript, ListLoadedPrintsTheRacersVehicles) {
    ThreeRacers();
    Publish();
    ASSERT_EQ(Run("printed = '' print = function(...) printed = table.concat({...}, ',') end PlayerManager:ListLoaded()"), "");
    lua_getglobal(L(), "printed");
    EXPECT_STREQ(lua_tostring(L(), -1), "van,hearse,tank");
    lua_pop(L(), 1);
}

}  // namespace
