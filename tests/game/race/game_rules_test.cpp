// The game rules object: its calls into the module at their moments and under the rules' recorder, the
// module table over the rule properties, the rule options and their defaults, the race timer, the random
// seeding, the checksum history, the special objects, and modules that fail or are refused.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/dynamics/netstate/qv_RecordedObjects.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/netgame/qv_NetworkGame.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/network/udp/qv_LocalNetProvider.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/system/time/time_FakeClock.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/core/rules/ICurrentGameRules.h"
#include "game/race/rules/CGameRules.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/object/VehicleCreateInfo.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle_TestSupport.h"
#include "game/rules/events/GameEvent.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/rules/rules_test_support.h"
#include "rules_TestSupport.h"
#include "tests/support/system/log_capture.h"

namespace game_rules_test {

using rules_test_support::Global;
using rules_test_support::LoggingModule;
using rules_test_support::ModuleCache;
using rules_test_support::RulesRace;
using rules_test_support::RunIn;

// Reports a running automation task, which makes the rules take 0 as their base seed.
class Automation : public ICameraAutomation {
public:
    bool IsTaskRunning() override { return true; }
};

class GameRules : public qv_clocks_test::ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        // One step is 0.04 s, so the tests move the clock by 40 ms per update. Due times, the
        // carried mismatch flags and the repair records all count on this step.
        qv_Time_SetMechanicsStep(0.04f);
    }
    void TearDown() override {
        // The services are read, changed in one field and written back, so the others stay as they
        // were. A test may have installed an automation object from its own stack, which no longer
        // exists at this point.
        CameraServices services = qv_Cameras_GetServices();
        services.automation = nullptr;
        qv_Cameras_SetServices(services);
        qv_Time_ResetMechanicsState();
        ClockTest::TearDown();
    }
    // The module goes into the cache first, because the constructor already loads "game_rules."
    // plus the name. The rules keep using the fixture's race, so they have to be destroyed before
    // it; as locals of the test bodies they are.
    std::unique_ptr<CGameRules> Make(const char* name, const std::string& module) {
        cache.Add(std::string("game_rules.") + name, module);
        return std::make_unique<CGameRules>(&race, nullptr, name);
    }
    static void At(std::int32_t ms) { qv_Time_SetMechanicsMs(ms); }
    // Looks a property up by the key of its name and gives null when there is none. The pointer
    // leads into the property set, so the tests look it up again after a script has changed or
    // erased properties.
    static const RecordedPropertyEntry* Rule(CGameRules& rules, const char* name) {
        return rules.GetRuleProperties().Find(RecordedProperties_Key(name));
    }

    RulesRace race;
    ModuleCache cache;
};

// ---- Calls into the module ------------------------------------------------------------------------------

TEST_F(GameRules, TheFirstUpdateStartsTheRaceAndEndsTheIntroAndEveryUpdateProcessesTheFrame) {
    auto rules = Make("calls", LoggingModule("calls", {"about_to_start", "intro_has_ended", "process_frame"}));
    At(1000);
    rules->Update();
    EXPECT_EQ(Global(*rules, "log"), "about_to_start(1000);intro_has_ended(1000);process_frame(1000);");
    // Empties the script's own log, so the next check sees only the calls of the next update.
    RunIn(*rules, "log = ''");
    At(1040);
    rules->Update();
    EXPECT_EQ(Global(*rules, "log"), "process_frame(1040);");
    // A rewind that replays the first step calls the first step's functions again.
    RunIn(*rules, "log = ''");
    // The clock goes back to 1000, the stored start time, and the update there counts as the first
    // step again. The start time itself must not move, which the last check shows.
    At(1000);
    rules->Update();
    EXPECT_EQ(Global(*rules, "log"), "about_to_start(1000);intro_has_ended(1000);process_frame(1000);");
    EXPECT_EQ(rules->GetAboutToStartTime(), 1000);
}

TEST_F(GameRules, TheIntroEndsOnceAtTheFirstStepTheCamerasNoLongerVeto) {
    auto rules = Make("intro", LoggingModule("intro", {"intro_has_ended"}));
    race.veto = true;
    // Five updates, from 1000 to 1160, run under the veto and must not end the intro. The second
    // loop runs six, from 1200 to 1400, and only the first of them may end it.
    for (std::int32_t t = 1000; t < 1200; t += 40) {
        At(t);
        rules->Update();
    }
    EXPECT_EQ(Global(*rules, "log"), "");
    race.veto = false;
    for (std::int32_t t = 1200; t <= 1400; t += 40) {
        At(t);
        rules->Update();
    }
    EXPECT_EQ(Global(*rules, "log"), "intro_has_ended(1200);");
    EXPECT_EQ(rules->GetIntroEndedTime(), 1200);
}

TEST_F(GameRules, AModuleWithoutSomeFunctionsStillGetsTheOthersAndAnErrorDoesNotStopTheNextUpdate) {
    // The module's logging function is kept in a local and wrapped, so the time is noted before
    // the error is raised. That is why the log below holds 1040 although that call failed.
    auto rules = Make("partial", LoggingModule("partial", {"process_frame"},
                                               "failing = false\n"
                                               "local plain = rules.process_frame\n"
                                               "function rules.process_frame(t) plain(t) if failing then error('boom') end end\n"));
    At(1000);
    rules->Update();
    EXPECT_EQ(Global(*rules, "log"), "process_frame(1000);");
    qv_test::LogCapture log;
    RunIn(*rules, "failing = true");
    At(1040);
    rules->Update();
    EXPECT_NE(log.Lines().find("boom"), std::string::npos) << "the Lua layer reports the error";
    RunIn(*rules, "failing = false");
    At(1080);
    rules->Update();
    EXPECT_EQ(Global(*rules, "log"), "process_frame(1000);process_frame(1040);process_frame(1080);");
    EXPECT_TRUE(race.recorders.empty()) << "the recorder bracket closed after the failed call too";
}

// The race's recorder top and the step's event count as "process_frame" sees them.
CGameRules* g_probed = nullptr;
// A plain C function for Lua can't capture the test's locals, so the probe reaches the rules and
// the race through these globals. The test sets them before any call and clears them before its
// objects go.
RulesRace* g_probedRace = nullptr;
// Returns two values: whether the rules are on top of the race's recorders, and how many events
// the step has. A caller that needs just the first, like set_up, simply takes one.
int ProbeStep(lua_State* L) {
    lua_pushboolean(L, g_probedRace->Top() == g_probed);
    lua_pushinteger(L, static_cast<lua_Integer>(g_probed->GetEvents().Count()));
    return 2;
}

TEST_F(GameRules, DuringTheCallsTheRulesAreTheRacesRecorderAndTheStepsEventsAreThere) {
    auto rules = Make("bracket", LoggingModule("bracket", {}, "function rules.process_frame(t) on_top, events = probe() end\n"
                                                              "function rules.set_up() set_up_on_top = probe() end\n"));
    g_probed = rules.get();
    g_probedRace = &race;
    {
        // The probe is registered after the module was loaded. That is early enough, because the
        // module's functions look the global up only when they are called.
        QV::CStack stack(*rules->GetLua());
        lua_register(stack.getState(), "probe", qv_LuaGuard<ProbeStep>);
    }
    // Two events are pushed before any update has run. The update has to show both to the script
    // and only then empty the queue, hence the count of 2 inside the call and 0 after it.
    EXPECT_EQ(GameEvents_Push(kGameEvent_Checkpoint)->type, kGameEvent_Checkpoint) << "the rules' queue is current";
    GameEvents_Push(kGameEvent_Recover);
    At(1000);
    rules->Update();
    EXPECT_EQ(Global(*rules, "on_top"), "true");
    EXPECT_EQ(Global(*rules, "events"), "2") << "events pushed between two updates reach the next one";
    EXPECT_TRUE(race.recorders.empty()) << "the bracket closes with the update";
    EXPECT_EQ(rules->GetEvents().Count(), 0u) << "and the events are gone after it";
    rules->SetUp();
    EXPECT_EQ(Global(*rules, "set_up_on_top"), "true");
    EXPECT_TRUE(race.recorders.empty());
    g_probed = nullptr;
    g_probedRace = nullptr;
}

TEST_F(GameRules, PlayersRecoveriesAndRepairsReachTheirModuleFunctions) {
    // The four calls show what each function is given: the setup calls without a player get nil,
    // the reset gets the step's time, and the property call gets a key. 0xFFFFFFFE has its top bit
    // set, so as a signed number it arrives as -2.
    auto rules = Make("others", LoggingModule("others", {"set_up", "set_up_player", "network_desync_reset", "desync_property_fixed"}));
    At(2040);
    rules->SetUp();
    rules->SetUpPlayer(nullptr);
    rules->NetworkDesyncReset();
    rules->DesyncPropertyFixed(0xFFFFFFFEu);
    EXPECT_EQ(Global(*rules, "log"),
              "set_up(nil);set_up_player(nil);network_desync_reset(2040);desync_property_fixed(-2);")
        << "the key goes over as a signed 32-bit number";
}

TEST_F(GameRules, DelayedCallbacksFireAtTheirDueStepWithTheirPlayerOrValueAndARewindDropsNewerOnes) {
    auto rules = Make("later", LoggingModule("later", {},
                                             "function rules.later(v) note('later', v) end\n"
                                             "function rules.chase(p) note('chase', p == nil and 'nobody' or 'a player') end\n"));
    rules_test::TestPlayer player(4);
    race.players.push_back(&player.state);
    CZorvProperty seven;
    seven.setS32(7);
    // 1000 + 50 = 1050 falls between two steps, so the callback waits for the next one, at 1080.
    // The two with a delay of 0 fire in the step at 1000, in the order in which they were made.
    rules->GetCallbacks().Create(50, "later", GameRulesCallback::kNoPlayer, seven, 1000);  // due at 1080
    rules->GetCallbacks().Create(0, "chase", 4, CZorvProperty(), 1000);
    // The player is looked up when the callback fires. Number 9 matches nobody, so the function is
    // still called, but with nil.
    rules->GetCallbacks().Create(0, "chase", 9, CZorvProperty(), 1000);  // no such player
    for (std::int32_t t = 1000; t <= 1120; t += 40) {
        At(t);
        rules->Update();
    }
    EXPECT_EQ(Global(*rules, "log"), "chase(a player);chase(nobody);later(7);");
    // A rewind to 1080 drops what was made after it; a replay of 1080 fires its callback again.
    rules->GetCallbacks().Create(40, "later", GameRulesCallback::kNoPlayer, seven, 1120);
    rules->DropCallbacksAfter(1080);
    EXPECT_EQ(rules->GetCallbacks().GetCount(), 3u);
    RunIn(*rules, "log = ''");
    At(1080);
    rules->Update();
    At(1160);
    rules->Update();
    EXPECT_EQ(Global(*rules, "log"), "later(7);");
}

// ---- The module table ------------------------------------------------------------------------------------

TEST_F(GameRules, FieldsTheModuleDoesNotHoldAreRuleProperties) {
    // The module declares the field "declared" itself, while "score" exists nowhere. The test
    // shows the two paths of an assignment through "gr": an undeclared field becomes a recorded
    // property and counts in the checksum, a declared one stays a plain Lua field and does not
    // become a property.
    auto rules = Make("fields", LoggingModule("fields", {"process_frame"}, "rules.declared = 1\n"));
    At(1000);
    const std::uint32_t before = RecordedProperties_ChecksumAll();
    ASSERT_EQ(RunIn(*rules, "gr.score = 5"), "");
    const RecordedPropertyEntry* score = Rule(*rules, "score");
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->type, kQvPropertyType_Float);
    EXPECT_FLOAT_EQ(score->value.getFloat(), 5.0f);
    EXPECT_NE(RecordedProperties_ChecksumAll(), before);
    EXPECT_EQ(Global(*rules, "gr.score"), "5");
    EXPECT_EQ(Global(*rules, "game_rules.fields.score"), "5") << "\"gr\" is the module's table";
    // Assigning nil erases the entry instead of storing an empty value, so the lookup gives null
    // afterwards.
    ASSERT_EQ(RunIn(*rules, "gr.score = nil"), "");
    EXPECT_EQ(Rule(*rules, "score"), nullptr);
    EXPECT_EQ(Global(*rules, "gr.score"), "nil");
    // A field the module declares stays the module's.
    ASSERT_EQ(RunIn(*rules, "gr.declared = 2"), "");
    EXPECT_EQ(Rule(*rules, "declared"), nullptr);
    EXPECT_EQ(Global(*rules, "gr.declared"), "2");
    EXPECT_EQ(rules->GetRuleProperties().GetId(), -1);
    EXPECT_EQ(rules->GetRuleProperties().GetOwner(), &race);
}

// ---- Options -----------------------------------------------------------------------------------------------

TEST_F(GameRules, OptionsTheModuleDoesNotDefineTakeTheirDefaults) {
    auto rules = Make("plain", LoggingModule("plain", {}));
    // The caller puts its own default into the string and the rules replace it only if the module
    // has the option. The teleport and race options below work the same way, which is why they are
    // filled with 9 and 4 first.
    std::string layout = "classic_wrakk";
    rules->GetStatusPaneLayoutName(&layout);
    EXPECT_EQ(layout, "classic_wrakk");
    EXPECT_TRUE(rules->CanGoNegativeToRepair());
    EXPECT_EQ(rules->ApplyBalancingTier(), 2);
    EXPECT_FALSE(rules->GetRespawnPowerups());
    EXPECT_FALSE(rules->IsHudElementHidden("speedo_hud"));
    CZorvProperty teleport;
    teleport.setS32(9);
    rules->GetTeleportPeds(&teleport);
    EXPECT_EQ(teleport.getS32(), 9) << "unchanged";
    QV::CDataObject node;
    node.SetInt(4);
    rules->GetGameRaceOption("cops_enabled", &node);
    EXPECT_EQ(node.GetInt(), 4) << "unchanged";
}

TEST_F(GameRules, OptionsTheModuleDefinesAreReadOnDemand) {
    // The values differ from the defaults of the previous test, so a getter that failed to read
    // the module would be noticed.
    auto rules = Make("options", LoggingModule("options", {},
                                               "rules.status_pane_layout_name = 'fox'\n"
                                               "rules.can_go_negative_to_repair = false\n"
                                               "rules.game_balancing_tier = 4\n"
                                               "rules.respawn_powerups = true\n"
                                               "rules.hidden_hud_elements = {'speedo_hud', 'map_hud'}\n"
                                               "rules.teleport_peds = true\n"
                                               "rules.game_race_options = {cops_enabled = true, layers = {'a', 'b'}}\n"));
    std::string layout = "classic_wrakk";
    rules->GetStatusPaneLayoutName(&layout);
    EXPECT_EQ(layout, "fox");
    EXPECT_FALSE(rules->CanGoNegativeToRepair());
    EXPECT_EQ(rules->ApplyBalancingTier(), 4);
    EXPECT_TRUE(rules->GetRespawnPowerups());
    EXPECT_TRUE(rules->IsHudElementHidden("speedo_hud"));
    EXPECT_TRUE(rules->IsHudElementHidden("map_hud"));
    // The whole name has to match; being the start of a hidden name is not enough.
    EXPECT_FALSE(rules->IsHudElementHidden("speedo"));
    CZorvProperty teleport;
    rules->GetTeleportPeds(&teleport);
    EXPECT_TRUE(teleport.getBool());
    QV::CDataObject flag;
    rules->GetGameRaceOption("cops_enabled", &flag);
    EXPECT_EQ(flag.GetType(), QV::CDataObject::kBool);
    QV::CDataObject layers;
    rules->GetGameRaceOption("layers", &layers);
    // The list keeps Lua's counting from 1, so "[2]" is the second entry, "b". The false argument
    // goes with a pure lookup here, and the pointer is checked before it is used.
    ASSERT_NE(layers.FindPath("[2]", false), nullptr) << "a table becomes a tree";
    EXPECT_EQ(layers.FindPath("[2]", false)->GetString(), "b");
    // A value of the wrong kind is no option.
    ASSERT_EQ(RunIn(*rules, "game_rules.options.hidden_hud_elements = 'speedo_hud' "
                          "game_rules.options.can_go_negative_to_repair = {}"),
              "");
    EXPECT_FALSE(rules->IsHudElementHidden("speedo_hud")) << "a non-table value hides nothing";
    EXPECT_TRUE(rules->CanGoNegativeToRepair());
}

// ---- Timer ---------------------------------------------------------------------------------------------

TEST_F(GameRules, TheTimerIsTheRulePropertyInSeconds) {
    auto rules = Make("timer", LoggingModule("timer", {}));
    At(1000);
    // -1 tells "no timer" apart from a timer that has run down to 0.
    EXPECT_EQ(rules->GetTimerMs(), -1) << "no timer property";
    rules->SetTimerMs(2000);
    EXPECT_EQ(Rule(*rules, "the_timer"), nullptr) << "a timer is the script's to make";
    // The property holds seconds as a float. 12.3456 s are 12345.6 ms, and the fraction is cut
    // off, not rounded, which gives 12345.
    ASSERT_EQ(RunIn(*rules, "gr.the_timer = 12.3456"), "");
    EXPECT_EQ(rules->GetTimerMs(), 12345);
    rules->SetTimerMs(2000);
    EXPECT_FLOAT_EQ(Rule(*rules, "the_timer")->value.getFloat(), 2.0f);
    EXPECT_EQ(rules->GetTimerMs(), 2000);
    // The stored flag has the opposite sense of the argument: inactive writes 1, active writes 0.
    // Turning the timer on again keeps the property with the value 0 and does not erase it.
    rules->SetTimerActive(false);
    const RecordedPropertyEntry* off = Rule(*rules, "timer_deactivated");
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->type, kQvPropertyType_S32);
    EXPECT_EQ(off->value.getS32(), 1);
    rules->SetTimerActive(true);
    EXPECT_EQ(Rule(*rules, "timer_deactivated")->value.getS32(), 0);
    EXPECT_EQ(ICurrentGameRules::Get(), rules.get()) << "lower libraries reach the timer through the current rules";
}

// ---- Random numbers --------------------------------------------------------------------------------------

TEST_F(GameRules, TheStepsRandomStateIsTheHashOfTheBaseSeedAndTheTime) {
    auto rules = Make("seed", LoggingModule("seed", {}));
    struct Case {
        std::uint32_t base;
        std::int32_t time;
        std::uint32_t state;
    };
    // Fixed results pin the hash down: machines that hash differently would draw different numbers
    // in the same step. The state depends on nothing but base seed and time, so replaying a step
    // starts from the same state. Even seed 0 at time 0 gives a state other than 0.
    const Case cases[] = {{0, 0, 0x9BE17165u}, {0, 40, 0x8182406Du}, {0x12345678u, 1000, 0x2B24EE16u}};
    for (const Case& c : cases) {
        rules->SetBaseSeed(c.base);
        At(c.time);
        rules->ResetRandomSeed();
        EXPECT_EQ(rules->GetRandomState(), c.state) << c.base << " at " << c.time;
        EXPECT_EQ(CGameRules::HashSeed(c.base, c.time), c.state);
    }
    // The breakables draw from the one state once it is installed, and from their own again once the
    // rules are gone.
    rules->InstallRandomState();
    // Compares addresses, not values: the breakables have to step the very state the rules own,
    // not a copy of it. For the same reason the pointer must be withdrawn when the rules are
    // destroyed.
    EXPECT_EQ(qv_DynBreak_GetRandomSource(), rules->GetRandomStateRef());
    rules.reset();
    EXPECT_EQ(qv_DynBreak_GetRandomSource(), nullptr);
}

// Once installed, every generator of the race steps the rules' one state (the breakables, the dynamic
// objects' random motions, each listed vehicle's deterministic draws), so that a step draws alike on every
// machine; released, or with the rules gone, none of them reaches it.
TEST_F(GameRules, EveryGeneratorOfTheRaceStepsTheRulesOneState) {
    VehicleCreateInfo info;
    info.name = "car";
    CVehicle vehicle(info);
    // This local hides the fixture's race of the same name. Make is a member of the fixture and
    // still hands the fixture's race to the rules; the local one serves only to list the vehicle.
    qv_vehicle_test::TestRace race;
    race.raceVehicles = {&vehicle};
    Vehicles_SetRace(&race);
    qvPhysicsObject body;
    // Each row gives one way to draw and the number of generator steps it costs. Randomizing a
    // body's spin takes two steps, the others one. The count matters, because one step too many
    // would shift all later draws.
    const struct {
        const char* generator;
        std::function<void()> draw;
        int steps;
    } rows[] = {
        {"breakables", [] { qv_DynBreak_Random(); }, 1},
        {"dynamic objects", [&] { qv_Physics_OmegaRandomize(&body, 1.0f); }, 2},
        {"vehicle", [&] { vehicle.DrawDeterministicRandom(); }, 1},
    };
    auto rules = Make("draws", LoggingModule("draws", {}));
    // The installed round has to come first, so that the second round really tests a release.
    // Released, the same draws must leave the rules' state untouched.
    for (const bool installed : {true, false}) {
        if (installed) rules->InstallRandomState();
        else rules->ReleaseRandomState();
        for (const auto& row : rows) {
            // Copies the state and steps the copy by hand as often as the row says. Equal states
            // afterwards prove that the draw went through this state and took exactly that many
            // steps.
            std::uint32_t expected = rules->GetRandomState();
            if (installed)
                for (int i = 0; i < row.steps; ++i) qv_Random_Step(&expected);
            row.draw();
            EXPECT_EQ(rules->GetRandomState(), expected) << row.generator << (installed ? " installed" : " released");
        }
    }
    // Installed once more, so that the destructor has something to detach. The vehicle, the
    // breakables and the dynamic objects all live on and would otherwise keep a pointer into freed
    // memory.
    rules->InstallRandomState();
    rules.reset();
    EXPECT_EQ(vehicle.GetRandomState(), nullptr) << "a vehicle outliving the rules draws from the race again";
    EXPECT_EQ(qv_DynBreak_GetRandomSource(), nullptr);
    EXPECT_EQ(qv_DynRandom_Current(), &qv_Random_Current->state);
    Vehicles_SetRace(nullptr);
}

// A networked race as the vehicles see it: every peer must draw from the same seed.
class NetworkedVehicleRace : public IVehicleRace {
public:
    bool IsNetworked() const override { return true; }
    bool IsInNetworkSession() const override { return true; }
    void QueueTrailer(CVehicle*, const char*, const char*) override {}
    int GetRaceState() const override { return 0; }
    bool IsRaceRunning() const override { return true; }
    ICrashSoundsDefinition* GetDefaultCrashSounds() const override { return nullptr; }
    IParameterChangeRecorder* GetCurrentParameterChangeRecorder() const override { return nullptr; }
    int GetVehicleCount() const override { return 0; }
    CVehicle* GetVehicle(int) const override { return nullptr; }
};

TEST_F(GameRules, ANetworkedRaceTakesTheNetworkGamesSharedSeed) {
    NetworkedVehicleRace networked;
    Vehicles_SetRace(&networked);
    {
        // The capture has to start before the rules are made, since the message comes from their
        // constructor.
        qv_test::LogCapture log;
        auto rules = Make("unseeded", LoggingModule("unseeded", {}));
        EXPECT_EQ(rules->GetBaseSeed(), 0u) << "no network game: every peer takes 0";
        EXPECT_NE(qv_test::LogCapture::Lines().find("no shared random seed"), std::string::npos);
    }
    {
        // The network game and its seed have to exist before the rules do, because the base seed
        // is taken during construction. The inner block destroys the rules first and then the
        // network game.
        QV::NetworkGame network;
        ASSERT_EQ(network.Initialise(), 0);
        // The property is addressed by the CRC of its name, so this string has to match the name
        // under which the rules look the seed up.
        CZorvProperty seed(qv_String_Crc32OrZero("random_seed"));
        seed.setS32(1234);
        network.GetProperties()->SetProperty(seed.getIndex(), seed);  // outside a session: at once
        auto rules = Make("seeded", LoggingModule("seeded", {}));
        EXPECT_EQ(rules->GetBaseSeed(), 1234u);
    }
    // Provider and data distribution are process-wide and outlive the network game above, so they
    // are shut down here for the tests that follow.
    UninstallLocalNetworkProvider();
    qv_DataDist_Shutdown();
    Vehicles_SetRace(nullptr);
}

TEST_F(GameRules, AnAutomatedRunDrawsFromZero) {
    Automation automation;
    CameraServices services = qv_Cameras_GetServices();
    // The automation has to be installed before the rules are made, as they ask for it while
    // choosing the base seed.
    services.automation = &automation;
    qv_Cameras_SetServices(services);
    auto rules = Make("automated", LoggingModule("automated", {}));
    EXPECT_EQ(rules->GetBaseSeed(), 0u);
    At(1000);
    rules->ResetRandomSeed();
    // The state is exactly 0 and not the hash of seed 0 and the time; the hash is not 0 even for
    // small inputs, for instance 0 at 40 ms. An automated run therefore draws the same numbers in
    // every step, whatever the time.
    EXPECT_EQ(rules->GetRandomState(), 0u);
    EXPECT_EQ(qv_DynBreak_GetRandomSource(), rules->GetRandomStateRef()) << "installed again";
}

// ---- Checksums --------------------------------------------------------------------------------------------

TEST_F(GameRules, EachUpdateStoresTheChecksumAndCarriesMismatchesForward) {
    // The module writes the time into a rule property, so the checksum changes with every step and
    // the entries for 1000 and 1040 can be told apart.
    auto rules = Make("sums", LoggingModule("sums", {"process_frame"}, "function rules.process_frame(t) gr.t = t end\n"));
    // A reference to the live list, not a copy, so the same variable shows the removal after the
    // rules are gone.
    const std::vector<QV::IRecordedObject*>& objects = qv_RecordedObjects_List();
    EXPECT_NE(std::find(objects.begin(), objects.end(), rules.get()), objects.end()) << "a recorded object";
    At(1000);
    rules->Update();
    EXPECT_EQ(rules->GetCheckValue(1000), RecordedProperties_ChecksumAll());
    // Peer 3 is kept as bit 3, the value 8. The report has two effects: the flag in the history
    // entry for that time, and a mark in the global record mask.
    rules->ReportMismatch(3, 1000);
    EXPECT_EQ(rules->GetMismatchFlags(1000), 1u << 3);
    EXPECT_EQ(qv_RecordedObjects_GetRecordMask() & (1u << 3), 1u << 3) << "the peer is marked for a repair";
    At(1040);
    rules->Update();
    EXPECT_EQ(rules->GetCheckValue(1040), RecordedProperties_ChecksumAll());
    EXPECT_NE(rules->GetCheckValue(1040), rules->GetCheckValue(1000));
    EXPECT_EQ(rules->GetMismatchFlags(1040), 1u << 3) << "a mismatch at t - 40 is carried into t";
    // 35 modulo 32 is 3, so the report hits a bit that is already set and the flags stay 8.
    rules->ReportMismatch(35, 1000);  // peer numbers wrap at 32
    EXPECT_EQ(rules->GetMismatchFlags(1000), (1u << 3) | (1u << 3));
    // Adds bit 1 to the entry at 1040, which becomes 8 + 2 = 10. Mismatches travel only forward in
    // time, so the entry at 1000 keeps 8.
    rules->ReportMismatch(1, 1040);
    EXPECT_EQ(rules->GetMismatchFlags(1000), 1u << 3) << "not the earlier entries";
    EXPECT_EQ(rules->GetMismatchFlags(1040), (1u << 3) | (1u << 1));
    EXPECT_EQ(rules->GetCheckValue(5000), 0u) << "no entry";
    EXPECT_EQ(rules->GetMismatchFlags(5000), 0u);
    EXPECT_EQ(rules->GetCheckBits(), 16);
    // The record mask does not belong to the rules, so the bits set here are cleared by hand. Peer
    // 35 needs no line of its own, because it was wrapped to 3.
    for (int peer : {1, 3}) qv_RecordedObjects_ClearRecordFlag(peer);
    // The rules' end leaves the recorded objects and empties every property set of the game.
    RecordedPropertySet player(2, nullptr);
    RecordedProperties_SetS32(player, RecordedProperties_Key("credits"), 5);
    rules.reset();
    EXPECT_EQ(std::find(objects.begin(), objects.end(), nullptr), objects.end());
    EXPECT_TRUE(qv_RecordedObjects_List().empty());
    EXPECT_TRUE(player.GetEntries().empty());
}

// ---- Special objects ----------------------------------------------------------------------------------------

// The state repair: the record of a past step, scheduled one step later when received and merged when
// the simulation plays it; a changed rule property is told once, an identical record tells nothing.
TEST_F(GameRules, ARepairRecordIsPlayedOneStepAfterItsTimeAndMergesTheRuleProperties) {
    auto rules = Make("repair", LoggingModule("repair", {"process_frame"}));
    // The event buffers are global. Left-over events would be played along with the repair or
    // spoil the size checks further down.
    qv_DynEvents_ClearBuffers();
    At(1000);
    ASSERT_EQ(RunIn(*rules, "gr.score = 5 gr.laps = 2"), "");
    std::array<std::uint8_t, 512> bytes{};
    qvBitStream out;
    qv_BitStream_Init(&out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    rules->WriteRecord(&out, 1000);
    ASSERT_FALSE(out.overflow);
    const std::uint32_t used = qv_BitStream_BytesUsed(&out);
    // The first two bytes hold the length, low byte first, and include themselves. The smallest
    // length that makes sense is therefore 2.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, static_cast<int>(used)) << "the record's length counts itself";

    At(1080);
    // The present state differs from the record in two ways: score is 6 instead of 5, and extra is
    // new. laps is equal in both, so the merge must not report it.
    ASSERT_EQ(RunIn(*rules, "gr.score = 6 gr.extra = 1"), "");
    // Forgets what the scripts' own assignments may have reported, so that only the merge's
    // notices are compared.
    race.changed.clear();
    // The first pass really changes score from 6 to 5 and reports it. The second reads the same
    // bytes over an equal state and must report nothing. The erased key "extra" is not reported in
    // either pass.
    for (int pass = 0; pass < 2; ++pass) {
        qvBitStream in;
        qv_BitStream_Init(&in, bytes.data(), used);
        ASSERT_TRUE(rules->ReadRecord(&in, 1000));
        EXPECT_EQ(qv_BitStream_BitsLeft(&in), 0u) << "the stream moves past the record";
        EXPECT_FLOAT_EQ(Rule(*rules, "score")->value.getFloat(), pass == 0 ? 6.0f : 5.0f) << "nothing changes before it plays";
        // The record is for 1000 and the step is 40 ms, so it has been scheduled for 1040. Until
        // then the properties keep their present values.
        qv_DynEvents_PlayAt(1040);
        EXPECT_FLOAT_EQ(Rule(*rules, "score")->value.getFloat(), 5.0f);
        EXPECT_EQ(Rule(*rules, "extra"), nullptr) << "a key the record lacks is erased";
        EXPECT_EQ(race.changed, pass == 0 ? std::vector<std::uint32_t>{RecordedProperties_Key("score")} : std::vector<std::uint32_t>{})
            << "pass " << pass;
        race.changed.clear();
        qv_DynEvents_ClearBuffers();
    }

    // Lengths below 2 or past the stream's end exhaust it and schedule nothing.
    for (std::uint32_t length : {0u, 1u, used + 1}) {
        std::array<std::uint8_t, 512> bad = bytes;
        bad[0] = static_cast<std::uint8_t>(length);
        // The high byte has to be written too, or the length would be mixed with what the good
        // record had there.
        bad[1] = static_cast<std::uint8_t>(length >> 8);
        qvBitStream in;
        qv_BitStream_Init(&in, bad.data(), used);
        EXPECT_FALSE(rules->ReadRecord(&in, 1000)) << length;
        EXPECT_TRUE(in.overflow) << length;
        EXPECT_EQ(qv_DynEvents_LocalBuffer().Size(), 0u) << length;
    }
}

// A network recovery's record (the host's, taken while no step runs): cut out of its block whole, the
// block's next entry right after it, and merged at once; a record the repair refuses is refused alike.
TEST_F(GameRules, ARecoverysRecordIsCutWholeFromItsBlockAndMergedAtOnce) {
    auto rules = Make("recovered", LoggingModule("recovered", {"process_frame"}));
    qv_DynEvents_ClearBuffers();
    At(1000);
    ASSERT_EQ(RunIn(*rules, "gr.laps = 2 gr.next_checkpoint = 3"), "");
    std::array<std::uint8_t, 512> bytes{};
    qvBitStream out;
    qv_BitStream_Init(&out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    rules->WriteRecord(&out, 1000);
    // Taken before the next entry is written, so it is the size of the record alone, and the
    // expected size of the cut.
    const std::uint32_t record = qv_BitStream_BytesUsed(&out);
    qv_BitStream_WriteBits(&out, 0xA5, 8);  // the block's next entry
    ASSERT_FALSE(out.overflow);

    At(5000);
    ASSERT_EQ(RunIn(*rules, "gr.laps = 1 gr.next_checkpoint = 4 gr.extra = 1"), "");
    qvBitStream in;
    // The stream covers the record and the one byte after it. Reading that byte correctly later
    // proves that the cut took neither too little nor too much.
    qv_BitStream_Init(&in, bytes.data(), record + 1);
    std::vector<std::uint8_t> cut;
    ASSERT_TRUE(CGameRules::CutRecord(&in, &cut));
    EXPECT_EQ(cut.size(), record);
    EXPECT_EQ(qv_BitStream_ReadBits(&in, 8), 0xA5u) << "the stream stands at the next entry";
    EXPECT_FLOAT_EQ(Rule(*rules, "laps")->value.getFloat(), 1.0f) << "cutting changes nothing";
    // The merge sets laps back to 2 and next_checkpoint to 3 and erases extra, though the clock
    // stands at 5000 and the record is from 1000. No step is waited for, unlike with ReadRecord.
    rules->MergeRecord(cut);
    EXPECT_FLOAT_EQ(Rule(*rules, "laps")->value.getFloat(), 2.0f);
    EXPECT_FLOAT_EQ(Rule(*rules, "next_checkpoint")->value.getFloat(), 3.0f);
    EXPECT_EQ(Rule(*rules, "extra"), nullptr);
    EXPECT_EQ(qv_DynEvents_LocalBuffer().Size(), 0u) << "nothing is scheduled";

    // The stream holds record + 1 bytes here, so the first length that is too large is record + 2.
    // A length of record + 1 would still fit, as it would just take in the next entry's byte.
    for (std::uint32_t length : {0u, 1u, record + 2}) {
        std::array<std::uint8_t, 512> bad = bytes;
        bad[0] = static_cast<std::uint8_t>(length);
        bad[1] = static_cast<std::uint8_t>(length >> 8);
        qvBitStream refused;
        qv_BitStream_Init(&refused, bad.data(), record + 1);
        std::vector<std::uint8_t> none;
        EXPECT_FALSE(CGameRules::CutRecord(&refused, &none)) << length;
        EXPECT_TRUE(refused.overflow) << length;
        EXPECT_TRUE(none.empty()) << length;
    }
}

TEST_F(GameRules, SpecialObjectsSkipNullsAndUnlistedTypesAndGoByLump) {
    auto rules = Make("special", LoggingModule("special", {}));
    // Made-up addresses will do, as the list compares lumps by pointer and this test never looks
    // inside them.
    auto* a = reinterpret_cast<QV::Lump*>(0x10);
    auto* b = reinterpret_cast<QV::Lump*>(0x20);
    rules->AddSpecialObject(a, 1);
    rules->AddSpecialObject(nullptr, 1);
    rules->AddSpecialObject(b, -1);
    rules->AddSpecialObject(b, 6);
    rules->AddSpecialObject(b, 2);
    rules->AddSpecialObject(a, 3);
    // Of six calls three are kept: a with 1, b with 2 and a with 3. The null lump and the types -1
    // and 6 are skipped. The same lump may stand in the list more than once.
    ASSERT_EQ(rules->GetSpecialObjects().size(), 3u);
    rules->RemoveSpecialObject(nullptr);
    EXPECT_EQ(rules->GetSpecialObjects().size(), 3u);
    // Removal takes out every entry of the lump, whatever its type, so both entries of a go and
    // only b is left.
    rules->RemoveSpecialObject(a);
    ASSERT_EQ(rules->GetSpecialObjects().size(), 1u);
    EXPECT_EQ(rules->GetSpecialObjects()[0].lump, b);
    EXPECT_EQ(rules->GetSpecialObjects()[0].highlight, 2);
}

// ---- Bad modules and names --------------------------------------------------------------------------------

TEST_F(GameRules, AModuleThatFailsToLoadLeavesGrNilAndEveryCallReportsIt) {
    qv_test::LogCapture log;
    // The module is found but raises an error while loading. The rules object still has to be
    // usable: each call reports the missing module and returns, and the getters fall back to their
    // defaults.
    auto rules = Make("broken", "error('does not load')");
    EXPECT_EQ(Global(*rules, "gr"), "nil");
    At(1000);
    rules->Update();
    rules->SetUp();
    EXPECT_EQ(log.Count("module not found (\"game_rules.broken\")"), 4) << "about_to_start, intro, frame, set_up";
    EXPECT_EQ(rules->GetTimerMs(), -1);
    EXPECT_EQ(rules->ApplyBalancingTier(), 2);
}

TEST_F(GameRules, ARulesNameThatCouldLeaveTheRulesFolderIsRefused) {
    // Covers a way up through the folders, a dot that would name a submodule, an empty name and a
    // slash.
    for (const char* name : {"..\\..\\config", "a.b", "", "classic/x"}) {
        SCOPED_TRACE(name);
        qv_test::LogCapture log;
        // The module is put into the cache under the very name that must be refused, and it would
        // set "loaded" if it ran. So a nil below shows that the name was refused, not merely that
        // no such module was found.
        cache.Add(std::string("game_rules.") + name, LoggingModule("refused", {}, "loaded = true\n"));
        CGameRules rules(&race, nullptr, name);
        EXPECT_NE(log.Lines().find("refused"), std::string::npos);
        EXPECT_EQ(Global(rules, "loaded"), "nil") << "no module was required";
        EXPECT_EQ(Global(rules, "gr"), "nil");
    }
}

}  // namespace game_rules_test
