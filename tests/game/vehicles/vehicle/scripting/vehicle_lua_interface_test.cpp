// The vehicle's script class: its 503-method table, dispatch (missing object, destroyed vehicle, wrong
// argument), the identity and randomness methods, the damage scale, the damage commands' geometry and
// the scripted deformations reaching the crumple models of a crushable car.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/damage/CDummyParameterChangeRecorder.h"
#include "game/vehicles/handling/IVehicleTriadManager.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/vehicle/scripting/VehicleDamageCommands.h"
#include "game/vehicles/vehicle/scripting/VehicleLuaInterface.h"
#include "game/vehicles/car/VehicleShared.h"
#include "crumple_TestSupport.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "settings_TestSupport.h"

namespace {

using qv_crumple_test::BoxMesh;
using qv_crumple_test::CrumpleModelTest;
using qv_vehicle_test::TestOwner;
using qv_vehicle_test::TestRace;

// A race whose deterministic stream is a counted generator.
class StreamRace : public TestRace {
public:
    // Counts each draw, so a test can tell a command that took a number from one that did not.
    int DrawDeterministicRandom() override {
        ++draws;
        // Unsigned arithmetic wraps, so the state stays well defined however many draws are made.
        // Starting from 1 the sequence is the same on each run: the state becomes 214013 + 2531011
        // = 2745024.
        state = state * 214013u + 2531011u;
        // Keeps bits 16 to 30, a number from 0 to 32767. The first state, 2745024, gives 41.
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }
    unsigned state = 1;
    int draws = 0;
};

// Joins the crumple fixture's vehicle to a Lua state. Tests publish vehicles as Lua globals, run
// chunks with Run or read back an expression's text with Eval, and then look at the C++ objects
// for the effect.
class VehicleLuaTest : public CrumpleModelTest {
protected:
    // The order matters: the base fixture provides the vehicle, and the class must be registered
    // in the Lua state before a vehicle is pushed there as "v".
    void SetUp() override {
        CrumpleModelTest::SetUp();
        luaL_openlibs(lua_state.GetOwnedState());
        CVehicle::RegisterClass(L());
        Publish("v", vehicle);
        Vehicles_SetRace(&race);
    }
    void TearDown() override {
        // The shared vehicle state outlives a test, and several tests lower this threshold to make
        // a vehicle immune. The largest float puts it back out of reach, so the next test starts
        // with a vehicle that takes damage.
        Vehicles_GetShared().damageImmunityThreshold = 3.402823466e38f;
        // The race is a member of the fixture and goes with it, so the shared pointer to it must
        // not stay behind.
        Vehicles_SetRace(nullptr);
        CrumpleModelTest::TearDown();
    }
    lua_State* L() { return lua_state.getState(); }
    // Pushing leaves the script object on the Lua stack, and setting the global pops it again, so
    // the stack stays level. Publishing another vehicle under a name already used rebinds that
    // name.
    void Publish(const char* name, CVehicle* which) {
        CVehicle::Push(L(), which);
        lua_setglobal(L(), name);
    }
    // The error text of a chunk, or "" when it ran.
    std::string Run(const std::string& chunk) { return qv_luatest::RunIn(L(), chunk); }
    // Evaluates through Lua's tostring, so numbers, booleans and nil all come back as text.
    // tostring takes its first argument alone and raises when given none, so an expression with
    // several results or no result needs select('#', ...) around it. A failing expression returns
    // its message after "error: " and so cannot pass for a value.
    std::string Eval(const std::string& expression) {
        const std::string chunk = "result = tostring(" + expression + ")";
        const std::string error = Run(chunk);
        if (!error.empty()) return "error: " + error;
        lua_getglobal(L(), "result");
        // The text is copied before the pop, because Lua guarantees the pointer only while the
        // string is still on the stack.
        std::string value = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "nil";
        lua_pop(L(), 1);
        return value;
    }
    // Gives a vehicle known damage characteristics. With the other factors at 1, the defence and
    // the mass alone set the scale: defence 10 at 1300 kg lets through a tenth.
    void SetDefence(CVehicle* v, float defence, float mass) {
        v->structure.characteristics = std::make_unique<CVehicleCharacteristics>();
        v->structure.characteristics->DefenceGeneral = defence;
        v->structure.characteristics->DefenceAgainstCars = 1.0f;
        v->structure.characteristics->Offence = 1.0f;
        v->structure.vehicleMass = mass;
        // These four parameters are held at 1 so that they multiply nothing into the expected
        // figures.
        for (int index : {kVehicleParam_SpecialDefenceFactor, kVehicleParam_SpecialOffenceFactor,
                          kVehicleParam_ArmourFactor, kVehicleParam_OffensiveFactor}) {
            v->OverrideParameter(1.0f, index, nullptr);
        }
    }

    QV::CLuaState lua_state;
    StreamRace race;
};

// Pins the table at both ends and at one seam in the middle, so a method inserted, dropped or
// moved shows up as a wrong count or as a wrong name at a fixed index.
TEST_F(VehicleLuaTest, TheMethodTableHoldsTheFiveHundredAndThreeMethodsInOrder) {
    std::set<std::string> names;
    int count = 0;
    // The table ends at a row without a name. The count leaves that row out, so 503 methods occupy
    // indices 0 to 502.
    for (const QV::LuaClassMethod<CVehicle>* row = CVehicle::kLuaMethods; row->name; ++row, ++count) {
        // insert reports false when the name is already in the set, which catches a duplicate: two
        // methods of one name could not both be reached by scripts.
        EXPECT_TRUE(names.insert(row->name).second) << row->name;
        // Names with two leading underscores are Lua's convention for metatable fields such as
        // "__index", so a method must not use one.
        EXPECT_FALSE(std::string_view(row->name).starts_with("__")) << row->name;
        EXPECT_NE(row->method, nullptr);
    }
    EXPECT_EQ(count, 503);
    EXPECT_STREQ(CVehicle::kLuaMethods[0].name, "GetPowerMultiplier");
    EXPECT_STREQ(CVehicle::kLuaMethods[419].name, "GetGearRatiosDefault");
    EXPECT_STREQ(CVehicle::kLuaMethods[420].name, "QueryImpSupport");
    EXPECT_STREQ(CVehicle::kLuaMethods[502].name, "SyncRecoveryPosition");
    // Scripts look a method up by its exact text, so these spellings are part of the interface and
    // changing one would break the scripts that call it.
    EXPECT_EQ(names.count("GetReversePowerMulitplier"), 1u);
    EXPECT_EQ(names.count("GetGamesRulesPlayer"), 1u);

    // Registered in a fresh state: the type name, and every method a closure of "__index".
    EXPECT_EQ(Eval("debug.getmetatable(v).___typename"), "__LUA_Vehicle_interface");
    EXPECT_EQ(Eval("type(v.SyncRecoveryPosition)"), "function");
    EXPECT_EQ(Eval("type(v.GetPowerMultiplier)"), "function");
    EXPECT_EQ(Eval("v:QueryImpSupport()"), "true");
    EXPECT_EQ(Eval("v:GetName()"), "Racer");
}

TEST_F(VehicleLuaTest, DispatchRefusesADotCallADestroyedVehicleAndAWrongArgument) {
    // A call with a dot passes no object, so the method finds nothing where "v" would be. The
    // message has to name both the method and the class for a script writer to find the call.
    const std::string dot = Run("v.GetName()");
    EXPECT_NE(dot.find("Attempt to call null object"), std::string::npos) << dot;
    EXPECT_NE(dot.find("GetName"), std::string::npos);
    EXPECT_NE(dot.find("__LUA_Vehicle_interface"), std::string::npos);

    // A table stands where a whole number is expected. The error names the expected type.
    const std::string wrong = Run("v:DeterministicRandom({})");
    EXPECT_NE(wrong.find("parameter mismatch"), std::string::npos) << wrong;
    EXPECT_NE(wrong.find("qvS32"), std::string::npos) << wrong;

    CVehicle* other = NewVehicle("Gone");
    Publish("gone", other);
    EXPECT_EQ(Eval("gone:GetName()"), "Gone");
    // Destroys the vehicle while the Lua global "gone" still refers to it. The pointer "other"
    // must not be used from here on, and the script's next call has to end in an error and not
    // reach the freed object.
    vehicles.pop_back();
    const std::string late = Run("gone:GetName()");
    EXPECT_FALSE(late.empty());
    // The failed calls leave the state usable: another vehicle still answers.
    EXPECT_EQ(Eval("v:GetName()"), "Racer");
}

TEST_F(VehicleLuaTest, IdentityQueriesWithoutAPlayer) {
    EXPECT_EQ(Eval("v:GetIsCop()"), "false");
    EXPECT_EQ(Eval("v:GetIsAI()"), "false");
    EXPECT_EQ(Eval("v:GetGamesRulesPlayer()"), "nil");
    EXPECT_EQ(Eval("v:GetId()"), "0");
    EXPECT_EQ(Eval("v:GetHudHandler()"), "0");
    // select('#') counts results, which tells "returned nothing" from "returned nil". Without a
    // driver the lump query gives no result at all, while the head position still gives its three
    // values.
    EXPECT_EQ(Eval("select('#', v:GetDriverLump())"), "0");
    EXPECT_EQ(Eval("select('#', v:GetDriverHeadPosition())"), "3");

    CVehicle* trailer = NewVehicle("Trailer");
    CVehicle* stranger = NewVehicle("Stranger");
    // Once linked, the trailer counts as part of the towing vehicle, so CheckIsntSelf answers
    // false for it just as for the vehicle itself. An unlinked vehicle and nil both count as
    // something else.
    ASSERT_TRUE(vehicle->LinkTowedVehicle(trailer));
    Publish("trailer", trailer);
    Publish("stranger", stranger);
    EXPECT_EQ(Eval("v:CheckIsntSelf(v)"), "false");
    EXPECT_EQ(Eval("v:CheckIsntSelf(trailer)"), "false");
    EXPECT_EQ(Eval("v:CheckIsntSelf(stranger)"), "true");
    EXPECT_EQ(Eval("v:CheckIsntSelf(nil)"), "true");

    // A police owner makes the vehicle both a cop and an AI, and the id is the owner's second
    // argument, 3. The vehicle without an owner gave 0 above.
    TestOwner cop(kVehiclePlayer_Police, 3);
    CVehicle* police = NewVehicle("Police", &cop);
    Publish("police", police);
    EXPECT_EQ(Eval("police:GetIsCop()"), "true");
    EXPECT_EQ(Eval("police:GetIsAI()"), "true");
    EXPECT_EQ(Eval("police:GetId()"), "3");
}

// A driver that scripts see as a text.
class ScriptedDriver : public qv_vehicle_test::NullDriver {
public:
    // The return value says whether a value was pushed. The plain NullDriver used below offers
    // scripts nothing, and GetDriver then answers nil.
    bool PushScriptObject(IStack& stack) override {
        stack.push_qvString(std::string("the driver"));
        return true;
    }
};

TEST_F(VehicleLuaTest, GetDriverGivesThePlayersDriverAsScriptsSeeIt) {
    TestOwner owner(kVehiclePlayer_LocalHuman);
    Publish("car", NewVehicle("Driven", &owner));
    EXPECT_EQ(Eval("car:GetDriver()"), "nil") << "no driver";
    qv_vehicle_test::NullDriver hidden;
    // The driver is changed on the owner after the vehicle was made and published, so these checks
    // also hold GetDriver to asking the owner at each call and not keeping an earlier answer.
    owner.driver = &hidden;
    EXPECT_EQ(Eval("car:GetDriver()"), "nil") << "a driver scripts cannot see";
    ScriptedDriver seen;
    owner.driver = &seen;
    EXPECT_EQ(Eval("car:GetDriver()"), "the driver");
    EXPECT_EQ(Eval("v:GetDriver()"), "nil") << "no player";
}

// Two conditions must hold together for a shake: the owner is the local human, and the vehicle is
// not the twin of a split car. Each silent row breaks one of them.
TEST_F(VehicleLuaTest, OnlyTheLocalHumansOwnCarShakesTheCamera) {
    TestOwner human(kVehiclePlayer_LocalHuman);
    TestOwner computer(kVehiclePlayer_Computer, 2);
    const struct {
        const char* what;
        IVehicleOwner* owner;
        bool twin;
        bool shakes;
    } cases[] = {
        {"no player", nullptr, false, false},
        {"a computer player", &computer, false, false},
        {"the local human", &human, false, true},
        {"the twin of the local human's split car", &human, true, false},
    };
    for (const auto& c : cases) {
        CVehicle* car = NewVehicle("Shaker", c.owner);
        // Marks the car as the twin in the last row. Its owner is still the local human, so this
        // flag alone has to stop the shake.
        car->firstOfPair = c.twin;
        Publish("car", car);
        // The race collects the shakes of all rows, so the list is emptied before each one for the
        // size check to mean this car's shakes.
        race.shakes.clear();
        ASSERT_EQ(Run("car:MakeCameraShake()"), "") << c.what;
        // Asserted and not just expected, since the lines below index the first shake and must not
        // run on an empty list.
        ASSERT_EQ(race.shakes.size(), c.shakes ? 1u : 0u) << c.what;
        if (!c.shakes) continue;
        EXPECT_FLOAT_EQ(race.shakes[0].strength, 50.0f);
        EXPECT_FLOAT_EQ(race.shakes[0].direction.y, 1.0f);
        EXPECT_FLOAT_EQ(race.shakes[0].direction.x + race.shakes[0].direction.z, 0.0f);
    }
}

TEST_F(VehicleLuaTest, DeterministicRandomDrawsForEveryRangeButZero) {
    // A range of 0 has one possible answer and takes nothing from the stream. The count matters as
    // much as the value: one draw too many or too few would shift all later numbers.
    EXPECT_EQ(Eval("v:DeterministicRandom(0)"), "0");
    EXPECT_EQ(race.draws, 0);
    // The upper bound belongs to the range, so 3 allows the four values 0, 1, 2 and 3. The
    // generator's fixed start makes the 1000 results the same on each run, and so the check that
    // all four occur cannot fail by chance.
    ASSERT_EQ(Run("seen = {} for i = 1, 1000 do local r = v:DeterministicRandom(3) "
                  "if r < 0 or r > 3 or r ~= math.floor(r) then error('out of range ' .. r) end seen[r] = true end"),
              "");
    EXPECT_EQ(race.draws, 1000);
    EXPECT_EQ(Eval("seen[0] and seen[1] and seen[2] and seen[3]"), "true");
    // A negative range draws too (the stream moves as on every other machine): n + 1 to 0, where 0 takes
    // only a draw of 0 (the shift rounds down).
    ASSERT_EQ(Run("seen = {} for i = 1, 1000 do local r = v:DeterministicRandom(-4) "
                  "if r < -3 or r > 0 or r ~= math.floor(r) then error('out of range ' .. r) end seen[r] = true end"),
              "");
    EXPECT_EQ(race.draws, 2000);
    // 0 is left out because it needs a draw of exactly 0, one value in 32768, which 1000 draws
    // need not contain.
    EXPECT_EQ(Eval("seen[-3] and seen[-2] and seen[-1]"), "true");
}

// A script's hit is credited for the window it gives, or for the game's default without one (or with 0).
TEST_F(VehicleLuaTest, SetLastHitByCreditsTheHitForTheScriptsWindow) {
    VehicleSharedState& shared = Vehicles_GetShared();
    // The queue and the step flag are shared by all vehicles, so both are set to a known state
    // first. Hits wait in the queue outside the step and are applied at once inside it, the
    // reverse of the split requests further down, which wait inside the step.
    shared.pendingHits.clear();
    shared.inStep = false;
    ASSERT_EQ(Run("v:SetLastHitBy(v, 7000) v:SetLastHitBy(v) v:SetLastHitBy(v, 0) v:SetLastHitBy(nil, 5)"), "");
    ASSERT_EQ(shared.pendingHits.size(), 3u) << "nil records nothing";
    // The queue keeps the window as given. A missing window and an explicit 0 are both stored as
    // 0, and the default takes its place when the hit is applied.
    EXPECT_EQ(shared.pendingHits[0].windowMs, 7000);
    EXPECT_EQ(shared.pendingHits[1].windowMs, 0);
    EXPECT_EQ(shared.pendingHits[2].windowMs, 0);
    // Keeps just the hit with the 7000 ms window. The later two for the same vehicle would
    // otherwise be processed after it and replace the window checked below.
    shared.pendingHits.resize(1);
    // Besides applying the queued hit, this call leaves the vehicles inside the step, which is why
    // the next script call goes straight through and why the flag is cleared at the end of the
    // test.
    CVehicle::ProcessPendingHits();
    EXPECT_EQ(vehicle->GetImpactDetails()->attackerVehicle, vehicle);
    EXPECT_EQ(vehicle->GetImpactDetails()->window, 7000);
    ASSERT_EQ(Run("v:SetLastHitBy(v)"), "") << "inside the step the hit is applied at once";
    EXPECT_TRUE(shared.pendingHits.empty());
    EXPECT_NE(vehicle->GetImpactDetails()->window, 7000) << "the default window";
    shared.inStep = false;
}

// A TRIAD manager with levels to 3 and no multipliers, counting its reports.
class ReportingTriads : public IVehicleTriadManager {
public:
    bool BuildMultiplierSet(const std::string&, int, int, std::map<int, float>*) override { return false; }
    int GetMaxLevel() const override { return 3; }
    IParameterChangeRecorder* GetRecorder(int) override { return DummyParameterChangeRecorder(); }
    // Keeps the offence level alone. As "last" starts at -1, which is no level, a report that
    // never came cannot be taken for a level of 0.
    void Report(const std::map<int, float>&, const int levels[kVehicleTriadKinds]) override {
        last = levels[kVehicleTriad_Offence];
        ++reports;
    }
    int reports = 0;
    int last = -1;
};

TEST_F(VehicleLuaTest, ModifyTriadMovesALevelAndReportsIt) {
    ReportingTriads manager;
    Vehicles_SetTriadManager(&manager);
    // The first argument picks the kind, and 2 reaches the offence level. The second call below
    // asks for 5 and ends at 3, the manager's maximum.
    ASSERT_EQ(Run("v:ModifyTRIAD(2, 2)"), "");
    EXPECT_EQ(vehicle->GetTriadLevel(kVehicleTriad_Offence), 2);
    EXPECT_EQ(manager.reports, 1);
    EXPECT_EQ(manager.last, 2);
    ASSERT_EQ(Run("v:ModifyTRIAD(2, 5)"), "");
    EXPECT_EQ(vehicle->GetTriadLevel(kVehicleTriad_Offence), 3) << "held at the manager's maximum";
    // The manager lives on this test's stack, so the shared pointer must be cleared before the
    // test returns.
    Vehicles_SetTriadManager(nullptr);
}

// An attachment that writes down the commands its rig hands it, in the order they come.
class CommandLog : public qvDynRigAttachment {
public:
    // The log is borrowed, not owned, and has to outlive the attachment.
    CommandLog(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void Prerender() override {}
    void PrerenderNonPeer() override {}
    // Writes "name:command", so one shared log shows both who received a command and in what
    // order.
    void HandleCommand(const char* command) override { m_log->push_back(m_name + ":" + command); }

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

// The limiter reaches every attachment of the vehicle's rig, last first (the engine sounds act on it).
TEST_F(VehicleLuaTest, TheEngineAudioLimiterIsSentToTheRigsAttachmentsLastFirst) {
    std::vector<std::string> log;
    // The rig does not take ownership of these; the test deletes them itself at the end.
    auto* first = new CommandLog(&log, "first");
    auto* second = new CommandLog(&log, "second");
    vehicle->GetRig().AddAttachment(first);
    vehicle->GetRig().AddAttachment(second);
    EXPECT_EQ(Run("v:SetEngineAudioLimiter()"), "");
    EXPECT_EQ(log, (std::vector<std::string>{"second:setlimiter", "first:setlimiter"}));
    // Each leaves the rig as it goes, before the log does.
    delete second;
    delete first;
}

TEST_F(VehicleLuaTest, BadArgumentsRaiseAndChangeNothing) {
    // There is no category 3, and the message repeats the number that was passed.
    const std::string triad = Run("v:ModifyTRIAD(3, 1)");
    EXPECT_NE(triad.find("category 3"), std::string::npos) << triad;
    // The two axis arguments are 0 and 3. Axes run from 0 to 2, so the second one is refused.
    const std::string banana = Run("v:WholeBodyDeformation_Banana(10, {1, 0, 0}, 0.5, 0, 3, 1, 1, 1, false)");
    EXPECT_NE(banana.find("banana axes"), std::string::npos) << banana;
    // In Lua 0/0 gives a NaN. It fails each ordered comparison, so ordinary range limits would not
    // stop it and it needs a check of its own.
    const std::string nan = Run("v:CauseRandomBodyworkDamage(0/0, false)");
    EXPECT_NE(nan.find("not a number"), std::string::npos) << nan;
    // 1/0 is infinity in one component. That too makes the whole position invalid, and the empty
    // request list below shows that the refusal came before anything was queued.
    const std::string wheel = Run("v:CauseWheelDamageAround(0, 1, 2, 1, 2, {0, 1/0, 0}, 1, 2)");
    EXPECT_NE(wheel.find("not a vector of numbers"), std::string::npos) << wheel;
    EXPECT_TRUE(vehicle->GetWheelDamageRequests().empty());

    // The accepted counterpart of the refused call: same shape, finite position. A wheel of -1 is
    // legal and is stored as it is. The reads below tie arguments to fields: the fifth, 4, is the
    // rim's high value, and the last, 2, is the outer radius.
    ASSERT_EQ(Run("v:CauseWheelDamageAround(-1, 1, 2, 3, 4, {0, 1, 0}, 1, 2)"), "");
    ASSERT_EQ(vehicle->GetWheelDamageRequests().size(), 1u);
    const VehicleWheelDamageRequest& request = vehicle->GetWheelDamageRequests()[0];
    EXPECT_EQ(request.wheel, -1);
    EXPECT_EQ(request.rimHigh, 4.0f);
    EXPECT_TRUE(request.hasPosition);
    EXPECT_EQ(request.position.y, 1.0f);
    EXPECT_EQ(request.outerRadius, 2.0f);
}

// The scale multiplies a strength by the vehicle's intake raised to the damage exponent, and by
// the attacker's output when the flag asks for it. A strength of 100 goes through whole, and an
// immune vehicle takes nothing from 40.
TEST_F(VehicleLuaTest, TheDamageScaleOfScriptedDamage) {
    VehicleSharedState& shared = Vehicles_GetShared();
    // Intake 0.1 (defence 10 on a 1300 kg car): 100 still passes whole; 40 is cut down.
    SetDefence(vehicle, 10.0f, 1300.0f);
    EXPECT_EQ(vehicle->DamageScale(100.0f, nullptr, false), 100.0f);
    // 40 x 0.1 = 4.
    EXPECT_FLOAT_EQ(vehicle->DamageScale(40.0f, nullptr, false), 4.0f);
    // Intake 0.5 with exponent 2 scales 40 to 10.
    SetDefence(vehicle, 2.0f, 1300.0f);
    shared.damageExponent = 2.0f;
    // 40 x 0.5 x 0.5 = 10: the exponent acts on the intake and not on the strength, since 40
    // squared would give a far larger figure.
    EXPECT_FLOAT_EQ(vehicle->DamageScale(40.0f, nullptr, false), 10.0f);
    // The other vehicle's output multiplies when asked.
    CVehicle* attacker = NewVehicle("Attacker");
    SetDefence(attacker, 1.0f, 650.0f);  // output = 1 / 0.5 = 2
    // 10 x 2 = 20 with the flag. The next line passes the same attacker without it and is back at
    // 10, so naming an attacker is not enough.
    EXPECT_FLOAT_EQ(vehicle->DamageScale(40.0f, attacker, true), 20.0f);
    EXPECT_FLOAT_EQ(vehicle->DamageScale(40.0f, attacker, false), 10.0f);
    // At the immunity threshold: nothing.
    shared.damageImmunityThreshold = 2.0f;
    EXPECT_EQ(vehicle->DamageScale(40.0f, nullptr, false), 0.0f);
    EXPECT_EQ(vehicle->DeformationScale(40.0f), 0.0f);
}

TEST_F(VehicleLuaTest, SplitInTwoWaitsForTheEndOfTheStep) {
    // A zero direction draws from the vehicle's seed: the draws show when the split took effect.
    vehicle->structure.seedTime = qv_Time_GetMechanicsMs();
    // A known start value: any other seed later on shows that draws were made.
    vehicle->structure.seed = 99u;
    VehicleSharedState& shared = Vehicles_GetShared();
    // Inside the step the script's call just queues a request. The unchanged seed proves that no
    // part of the split ran early.
    shared.inStep = true;
    ASSERT_EQ(Run("v:SplitInTwo(0, 0, 0, 0, 1, 2)"), "");
    EXPECT_EQ(vehicle->structure.seed, 99u);
    EXPECT_EQ(shared.pendingBasicDamage.size(), 1u);
    // The step is over before the queue is worked, as in a real frame end; the split then runs and
    // draws its direction.
    shared.inStep = false;
    CVehicle::ProcessPendingBasicDamage();
    EXPECT_TRUE(shared.pendingBasicDamage.empty());
    const std::uint32_t after_step = vehicle->structure.seed;
    EXPECT_NE(after_step, 99u);
    // Outside the step it runs at once.
    ASSERT_EQ(Run("v:SplitInTwo(0, 0, 0, 0, 1, 2)"), "");
    EXPECT_NE(vehicle->structure.seed, after_step);
    EXPECT_TRUE(shared.pendingBasicDamage.empty());
    // A vehicle that goes takes its deferred requests with it.
    shared.inStep = true;
    CVehicle* other = NewVehicle("Other");
    other->SplitInTwo({1, 0, 0}, 0.0f);
    // Destroys the vehicle with its request still waiting. The queue must drop that request, or
    // processing it later would reach a vehicle that no longer exists.
    vehicles.pop_back();
    EXPECT_TRUE(shared.pendingBasicDamage.empty());
    shared.inStep = false;
}

// Three lids on hinges of a body: the flap commands open and shut them through the structure, scaled
// by the vehicle's toughness.
TEST_F(VehicleLuaTest, FlapCommandsOpenAndShutTheStructuresFlaps) {
    VehicleSharedState& shared = Vehicles_GetShared();
    const std::int32_t savedTime = qv_Time_GetMechanicsMs();
    qv_Time_SetMechanicsMs(savedTime + 5000);  // a repair started at time 0 would read as none
    const qvBox lidBox{{0, 0, 0}, {1, 0.1f, 1}};
    PutCarInWorld();  // the lids hang from the car's body
    AddLump("body");
    std::string lids;
    for (const char* name : {"lid1", "lid2", "lid3"}) {
        AddLump(name, Lump("body"), &lidBox);
        // The weld's break level of 20 is the kind the flap commands name in their first argument,
        // and the hinge joint is what a lid swings on once its weld has opened.
        lids += std::string("<PART name='") + name + "'><WELD PARTNER='body'>CWeldParameters:Set_Break(20)"
                "<JOINT NAME='hinge'>CWeldJointParameters:Set_Hinge(true)</JOINT></WELD></PART>";
    }
    ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/>" + lids + "</PART></ROOT>"), 0);
    Structure().PostLoadSetup();
    // Above the number of lids, so this limit does not hold any of them back.
    Structure().jointedPartLimit = 6;
    // A budget of 3 in one frame lets a single command open all three lids.
    game->Damage_Flapping_MaxPartsInOneFrame = 3.0f;
    // Counts the lids that hang on an active hinge, so 0 means all shut and 3 all open.
    const auto swinging = [this] {
        int n = 0;
        for (const char* name : {"lid1", "lid2", "lid3"}) n += PartWelds_HasActiveJoint(Part(name)) ? 1 : 0;
        return n;
    };

    // A vehicle at the immunity threshold takes nothing from 50, but 100 always passes whole.
    SetDefence(vehicle, 2.0f, 1300.0f);
    shared.damageImmunityThreshold = 2.0f;
    ASSERT_EQ(Run("v:FlapEverythingOpen(20, 50, 1, false)"), "");
    EXPECT_EQ(swinging(), 0);
    ASSERT_EQ(Run("v:FlapEverythingOpenAround(20, 100, 1, false, {0, 0, 0}, 1, 5)"), "");
    EXPECT_EQ(swinging(), 3);

    // Shutting starts each lid's repair; a chance of 0 shuts none.
    ASSERT_EQ(Run("v:FlapEverythingClosed(20, 0, 1)"), "");
    // A repair time of 0 means that no repair has begun, and for that reason the clock was moved
    // away from 0 above.
    EXPECT_EQ(Part("lid1")->repairTime, 0);
    ASSERT_EQ(Run("v:FlapEverythingToggle(20, 100, 1)"), "") << "all open and settled: the toggle shuts them";
    // A repair is stamped with the mechanics time at which it starts, here the saved time plus
    // 5000.
    for (const char* name : {"lid1", "lid2", "lid3"}) EXPECT_EQ(Part(name)->repairTime, savedTime + 5000) << name;

    // Bad counts and positions are refused before anything happens.
    EXPECT_NE(Run("v:FlapEverythingOpenAround(20, 100, 1, false, {0, 0/0, 0}, 1, 5)"), "");
    ASSERT_EQ(Run("v:FlapEverythingOpen(20, 100, 1e30, false)"), "") << "a huge count is only a large one";
    // Counts of -1 and 0 are accepted and raise nothing.
    ASSERT_EQ(Run("v:SmashEverything(100, -1, 0, true)"), "");
    ASSERT_EQ(Run("v:DetachEverythingAround(100, 100, 0, 0, 0, true, {0, 0, 0}, 1, 5)"), "");

    shared.damageImmunityThreshold = 3.402823466e38f;
    // The mechanics clock is shared beyond this test, so it is put back.
    qv_Time_SetMechanicsMs(savedTime);
}

TEST_F(VehicleLuaTest, TheWastedFlapPassTogglesTheFlapsOfTheGamesFlapKind) {
    const qvBox lidBox{{0, 0, 0}, {1, 0.1f, 1}};
    PutCarInWorld();  // the lids hang from the car's body
    AddLump("body");
    std::string lids;
    for (const char* name : {"lid1", "lid2"}) {
        AddLump(name, Lump("body"), &lidBox);
        lids += std::string("<PART name='") + name + "'><WELD PARTNER='body'>CWeldParameters:Set_Break(20)"
                "<JOINT NAME='hinge'>CWeldJointParameters:Set_Hinge(true)</JOINT></WELD></PART>";
    }
    ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/>" + lids + "</PART></ROOT>"), 0);
    Structure().PostLoadSetup();
    Structure().jointedPartLimit = 6;
    const auto swinging = [this] {
        return (PartWelds_HasActiveJoint(Part("lid1")) ? 1 : 0) + (PartWelds_HasActiveJoint(Part("lid2")) ? 1 : 0);
    };
    // A kind above the welds' level opens nothing; the game's kind opens every lid at strength 100, whatever
    // the budget.
    game->Damage_Flapping_MaxPartsInOneFrame = 0.0f;
    // Kind 30 lies above the lids' break level of 20, so none opens. Setting the kind to 20 below
    // is the one change between the two passes, which pins the result on it.
    game->Damage_StandardJointLevelFlapsPowerup = 30;
    vehicle->WastedFlapPass();
    EXPECT_EQ(swinging(), 0);
    game->Damage_StandardJointLevelFlapsPowerup = 20;
    vehicle->WastedFlapPass();
    EXPECT_EQ(swinging(), 2);
}

// A local human owner on the given screen that records its announcements.
class AnnouncingOwner : public TestOwner {
public:
    // The second argument is the screen the player sits at, kept apart from the owner's id, which
    // is 0 for both owners in the test below.
    AnnouncingOwner(int kind, int local) : TestOwner(kind, 0), m_local(local) {}
    int GetLocalIndex() const override { return m_local; }
    void AnnounceBonus(const char* text_key, int kind) override {
        // Joins key and kind into one text, so that a single comparison checks both and the order
        // as well.
        announcements.push_back(std::string(text_key) + "/" + std::to_string(kind));
    }
    std::vector<std::string> announcements;

private:
    int m_local;
};

TEST_F(VehicleLuaTest, RewardMethodsWriteTheSharedSettingsOfTheirPlayer) {
    qv_vehicle_test::SettingsApplication application;
    AnnouncingOwner human(kVehiclePlayer_LocalHuman, 1);
    AnnouncingOwner computer(kVehiclePlayer_Computer, 0);
    Publish("human", NewVehicle("Human", &human));
    Publish("computer", NewVehicle("Computer", &computer));
    // Builds the key piece by piece, which for screen 1 spells "peds_on_map[1]". The 12 is the
    // length of the text up to and including the bracket.
    const auto pedsOnMap = [](int screen) {
        SettingKey key = SettingKey_Compute("peds_on_map[", 12);
        PropKey_AppendInt(key, screen);
        return GameSetup_ReadBool(PropKey_AppendText(key, "]"));
    };

    // The computer player has local index 0, yet entry 0 stays false: the kind of player decides,
    // not whether it has an index. A vehicle without a player must not raise either.
    ASSERT_EQ(Run("computer:PedsShowOnMap() v:PedsShowOnMap()"), "");
    EXPECT_FALSE(pedsOnMap(0));
    EXPECT_FALSE(pedsOnMap(1));
    ASSERT_EQ(Run("human:PedsShowOnMap()"), "");
    EXPECT_FALSE(pedsOnMap(0));
    EXPECT_TRUE(pedsOnMap(1));

    ASSERT_EQ(Run("human:AwardUpgradeToken() human:AwardUpgradeToken() computer:AwardUpgradeToken()"), "");
    // Three awards were asked for and two counted, since the computer player's earns nothing and
    // announces nothing.
    EXPECT_EQ(GameSetup_ReadS32(SettingKeys::triad_tokens_earned()), 2);
    EXPECT_EQ(human.announcements, (std::vector<std::string>(2, "UI_FE_TOKEN_INFO_TITLE_UCASE/32")));
    EXPECT_TRUE(computer.announcements.empty());

    // An instant repair puts the wheel counters back, down the towing chain too.
    CVehicle* trailer = NewVehicle("Trailer");
    CVehicle* second = NewVehicle("Second");
    // Builds a chain of three, vehicle to trailer to second. The script repairs the first alone,
    // so the last one's counter shows that the repair goes on past the directly towed vehicle.
    ASSERT_TRUE(vehicle->LinkTowedVehicle(trailer));
    ASSERT_TRUE(trailer->LinkTowedVehicle(second));
    for (CVehicle* car : {vehicle, trailer, second}) car->SetWheelCounter(2, 40);
    ASSERT_EQ(Run("v:InstantRepair()"), "");
    for (CVehicle* car : {vehicle, trailer, second}) EXPECT_EQ(car->GetWheelCounter(2), 0) << car->GetVehicleName();
}

TEST(VehicleDamageGeometry, ConcertinaBananaTwisterAndSmashRange) {
    const qvBox box = {{-1, -2, -4}, {1, 2, 4}};
    struct Case {
        qvV3 direction;
        qvV3 origin;
    };
    const Case cases[] = {
        {{1, 0, 0}, {-1, 0, 0}},     // x dominant, positive: the minimum face
        {{-2, 1, 1}, {1, 0, 0}},     // negative: the maximum face
        {{0, -1, 0.5f}, {0, 2, 0}},  // y dominant
        {{1, 1, 0}, {0, -2, 0}},     // |y| = |x|: y
        {{0, 0, 0}, {0, 0, -4}},     // nothing dominant: z
    };
    for (const Case& c : cases) {
        // The origin lies at the middle of the other two axes. For (-2, 1, 1), x is largest in
        // size and negative, which gives the maximum x face at 1 with y and z at 0.
        const qvV3 origin = VehicleDamage_ConcertinaOrigin(box, c.direction);
        EXPECT_EQ(origin.x, c.origin.x);
        EXPECT_EQ(origin.y, c.origin.y);
        EXPECT_EQ(origin.z, c.origin.z);
    }
    // The two arguments are axes in use and the answer is the one left over. As the three indices
    // sum to 3, axes 0 and 2 leave 3 - 0 - 2 = 1.
    EXPECT_EQ(VehicleDamage_BananaOtherAxis(0, 2), 1);
    EXPECT_EQ(VehicleDamage_BananaOtherAxis(0, 1), 2);
    EXPECT_EQ(VehicleDamage_BananaOtherAxis(2, 1), 0);
    EXPECT_EQ(VehicleDamage_BananaOtherAxis(2, 0), 1);
    // The fraction runs from the middle of the box outwards, not from face to face: 0 is the
    // centre and 1 the maximum corner.
    const qvV3 middle = VehicleDamage_BoxPoint(box, 0.0f);
    const qvV3 top = VehicleDamage_BoxPoint(box, 1.0f);
    EXPECT_EQ(middle.z, 0.0f);
    EXPECT_EQ(top.y, 2.0f);
    float low = -1.0f;
    float high = 5.0f;
    // A negative low end replaces the whole range: -1 to 5 becomes 1000 to 1000, and the high end
    // given is lost. A low end of 2 is kept as it is.
    VehicleDamage_SmashRange(&low, &high);
    EXPECT_EQ(low, 1000.0f);
    EXPECT_EQ(high, 1000.0f);
    low = 2.0f;
    VehicleDamage_SmashRange(&low, &high);
    EXPECT_EQ(low, 2.0f);
}

// The scripted whole-body deformations and random bodywork damage: a crushable body 2 wide, 1 high and 4
// long about the origin, with a crushable bonnet at the front.
class VehicleLuaDeformTest : public VehicleLuaTest {
protected:
    // Builds the car from its meshes up: lumps first, then the structure that names them, then the
    // part lists made from the loaded parts. The box and limits are set by hand to the body mesh's
    // own bounds, so the tests can rely on them.
    void SetUp() override {
        VehicleLuaTest::SetUp();
        qv_Time_SetMechanicsMs(100000);
        AddMeshLump("body", BoxMesh({{-1, 0, -2}, {1, 1, 2}}));
        AddMeshLump("bonnet", BoxMesh({{-0.8f, 0.9f, 1.0f}, {0.8f, 1.1f, 1.9f}}));
        ASSERT_EQ(Load("<ROOT name='body'>CDamageParameters:Set_Crushability(1)"
                       "<PART name='bonnet'>CDamageParameters:Set_Crushability(1)</PART></ROOT>"),
                  0);
        CarStructure_BuildPartLists(&Structure());
        Structure().rootBox = {{-1, 0, -2}, {1, 1, 2}};
        Structure().collisionMin = {-1, 0, -2};
        Structure().collisionMax = {1, 1, 2};
        Structure().wholeBodyRandomFactor = 1.0f;
        Structure().wbdRandomCrumplingMax = 0.01f;
        // The caps lie well above the 40000 the tests use, so the forces pass below them.
        game->Damage_MaxTotalConcertinaForce = 200000.0f;
        game->Damage_MaxTotalConcertinaFactor = 1.0f;
        game->Damage_MaxTotalConcertinaCrushProportion = 0.5f;
        game->Damage_MaxProgressiveConcertinaForce = 200000.0f;
        game->Damage_MaxProgressiveConcertinaFactor = 1.0f;
        // With equal minimum and maximum the impact has one possible value, 0.5, which leaves the
        // progressive form no spread here.
        game->Damage_MinProgressiveConcertinaImpact = 0.5f;
        game->Damage_MaxProgressiveConcertinaImpact = 0.5f;
        game->Damage_MaxProgressiveConcertinaCrushProportion = 0.5f;
    }
    // How many crumple points of the part have a push waiting.
    int Pending(const char* part) {
        int total = 0;
        for (const CCrumplePoint* p : Crumple(part)->points) total += p->pendingCount;
        return total;
    }
    // Clears the marks and waiting pushes that a command leaves, and the recorded cause, so the
    // next command is judged alone. It does not move the crumple points back.
    void Restart() {
        for (const char* name : {"body", "bonnet"}) {
            Part(name)->crumpleBegun = 0;
            Crumple(name)->changed = false;
            for (CCrumplePoint* p : Crumple(name)->points) {
                p->pendingCount = 0;
                p->pending = {};
            }
        }
        vehicle->damageCause = kVehicleDamageCause_None;
    }
};

TEST_F(VehicleLuaDeformTest, ConcertinasPushTheCrushablePartsAndAnImmuneVehicleTakesNothing) {
    // Each form pushes along its own plane: the total one from the middle of the box, the progressive one
    // from the face the direction points away from; so the two move the body's points differently.
    float pushed[2] = {};
    int at = 0;
    for (const char* form : {"Total", "Progressive"}) {
        Restart();
        // The direction points down z, so the total form works from the middle at z = 0 and the
        // progressive one from the maximum face at z = 2.
        ASSERT_EQ(Run(std::string("v:WholeBodyDeformation_") + form + "Concertina(40000, {0, 0, -1}, 1, true)"), "");
        EXPECT_GT(Pending("body"), 0) << form;
        EXPECT_EQ(Part("body")->crumpleBegun, 1) << form;
        EXPECT_EQ(vehicle->damageCause, kVehicleDamageCause_Script) << form;
        // Absolute values keep pushes in opposite directions from cancelling each other in the
        // sum.
        for (const CCrumplePoint* p : Crumple("body")->points) pushed[at] += std::fabs(p->pending.z);
        ++at;
    }
    EXPECT_NE(pushed[0], pushed[1]);
    Restart();
    ASSERT_EQ(Run("v:WholeBodyDeformation_TotalConcertina(40000, {0, 0, -1}, 1, false)"), "");
    EXPECT_EQ(vehicle->damageCause, kVehicleDamageCause_None) << "without the cause flag";
    // At the immunity threshold no part is even begun.
    Restart();
    // With the threshold at 0 the vehicle counts as immune without its defence being raised. The
    // cause flag is still passed as true below, so what stays untouched does so despite it.
    Vehicles_GetShared().damageImmunityThreshold = 0.0f;
    ASSERT_EQ(Run("v:WholeBodyDeformation_TotalConcertina(40000, {0, 0, -1}, 1, true)"), "");
    ASSERT_EQ(Run("v:WholeBodyDeformation_Twister(40000, 0, 1, 0, 0, 0, 0, 20, true)"), "");
    ASSERT_EQ(Run("v:CauseRandomBodyworkDamage(40000, true)"), "");
    EXPECT_EQ(Pending("body"), 0);
    EXPECT_EQ(Part("body")->crumpleBegun, 0);
    EXPECT_FALSE(Crumple("body")->changed);
}

// Every scripted deformation sounds "basic_damage" on the vehicle's emitter ("CVehicle"), the vehicle's
// random bodywork damage even when its body is immune; without that sound nothing plays.
TEST_F(VehicleLuaDeformTest, DeformationsSoundTheBasicDamageOnTheVehiclesEmitter) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the audio thread starts in a child, and ThreadSanitizer refuses a fork after the fixture's "
                    "workers started; the emitter is played on the calling thread alone";
#endif
    EXPECT_STREQ(vehicle->GetAudioEmitter().debugName, "CVehicle");
    qv_test::TempFolder folder;
    const std::string path = folder.Path() + "/crunch.wav";
    const std::string wav = qv_audio_test::SilentWav(22050, 22050);
    qv_test::WriteBytes(path, std::vector<std::uint8_t>(wav.begin(), wav.end()));
    // The audio system runs in a child process, so its thread and state do not carry over to the
    // other tests.
    qv_test::RunInChild([&] {
        qv_audio_test::StartManualClock(1000);
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        qvAudioEmitter& emitter = vehicle->GetAudioEmitter();
        QV_CHILD_CHECK(Run("v:CauseRandomBodyworkDamage(40000, true)") == "");
        // The command ran, but "basic_damage" has no variation yet. This check has to come before
        // the buffer is added.
        QV_CHILD_CHECK(!qv_AudioEmitter_IsBusy(&emitter)) << "no such sound: nothing plays";
        qvSoundBuffer* crunch = qv_Audio_GetSoundBuffer(path.c_str(), true, false, false, true, false);
        QV_CHILD_CHECK(crunch);
        qv_SoundDefinition_AddVariation(qv_Audio_FindOrCreateSoundDefinition("basic_damage"), crunch);
        const char* const chunks[] = {"v:CauseRandomBodyworkDamage(40000, true)",
                                      "v:WholeBodyDeformation_Banana(40000, {0, 0, -1}, 0.5, 2, 0, 0.5, 0.1, 1, false)"};
        for (int i = 0; i < 2; ++i) {
            QV_CHILD_CHECK(Run(chunks[i]) == "") << chunks[i];
            // The first sound still holds voice 0 when the second command runs, so the second one
            // appears in voice 1.
            qvSoundChannel* channel = qv_AudioEmitter_GetSlotChannel(&emitter, i);
            QV_CHILD_CHECK(channel && channel->buffer == crunch) << chunks[i] << " in voice " << i;
        }
        // Frees the voices, so that a channel in voice 0 after the next call can come from that
        // call alone.
        qv_AudioEmitter_Clear(&emitter);
        Restart();
        Vehicles_GetShared().damageImmunityThreshold = 0.0f;
        vehicle->CauseRandomBodyworkDamage(40000.0f, true);
        QV_CHILD_CHECK(qv_AudioEmitter_SlotHasChannel(&emitter, 0)) << "heard though the immune body takes nothing";
        QV_CHILD_CHECK(Part("body")->crumpleBegun == 0);
        qv_AudioEmitter_Clear(&emitter);
        // The buffer is released while the audio system still exists, before it is deleted.
        qv_SoundBuffer_Release(crunch);
        qv_audio_test::SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

TEST_F(VehicleLuaDeformTest, AZeroDirectionIsDrawnFromTheVehiclesSeedTheSameOnAReplay) {
    // The draws show in the structure's seed: the same seed before the command gives the same seed after.
    const auto seedAfter = [this](const std::string& chunk, std::uint32_t seed) {
        Restart();
        Structure().seedTime = qv_Time_GetMechanicsMs();
        Structure().seed = seed;
        EXPECT_EQ(Run(chunk), "") << chunk;
        return Structure().seed;
    };
    for (const char* chunk : {"v:WholeBodyDeformation_Twister(5000, 0, 0, 0, 0, 0, 0, 20, false)",
                              "v:WholeBodyDeformation_Banana(40000, {0, 0, 0}, 0.5, 2, 0, 0.5, 0.1, 1, false)",
                              "v:WholeBodyDeformation_ProgressiveConcertina(40000, {0, 0, 0}, 1, false)"}) {
        const std::uint32_t first = seedAfter(chunk, 7u);
        EXPECT_NE(first, 7u) << chunk;
        // The second run from seed 7 has to end at the same seed, which is what lets a replay
        // repeat a randomly directed deformation.
        EXPECT_EQ(seedAfter(chunk, 7u), first) << chunk;
        EXPECT_EQ(Part("body")->crumpleBegun, 1) << chunk;
    }
    // A given direction draws nothing.
    EXPECT_EQ(seedAfter("v:WholeBodyDeformation_Twister(5000, 0, 1, 0, 0, 0, 0, 20, false)", 7u), 7u);
}

TEST_F(VehicleLuaDeformTest, RandomBodyworkDamageCrumplesEveryCrushablePart) {
    ASSERT_EQ(Run("v:CauseRandomBodyworkDamage(0.5, true)"), "");
    // This command marks the models as changed, so that flag is read here and not the waiting
    // pushes that the concertina test counts.
    EXPECT_TRUE(Crumple("body")->changed);
    EXPECT_TRUE(Crumple("bonnet")->changed);
    EXPECT_EQ(vehicle->damageCause, kVehicleDamageCause_Script);
    // A strength of 0 crumples nothing.
    Restart();
    ASSERT_EQ(Run("v:CauseRandomBodyworkDamage(0, true)"), "");
    EXPECT_FALSE(Crumple("body")->changed);
}

TEST(VehicleDamageGeometry, TheBananaOriginLiesOnTheFarFaceOfTheOtherAxis) {
    const qvBox box{{-1, 0, -2}, {1, 1, 2}};
    struct Case {
        qvV3 direction;
        int along, bend;
        float fraction;
        qvV3 origin;
    };
    const Case cases[] = {
        // Along z, bend x: the other axis is y, whose minimum faces a direction with y >= 0.
        {{1, 0, 0}, 2, 0, 0.5f, {0.0f, 0.0f, 0.0f}},
        {{0, -1, 0}, 2, 0, 0.5f, {0.0f, 1.0f, 0.0f}},
        // Along x, bend y: the other axis is z; (0 + 1) x 0.25 on y.
        {{0, 0, -1}, 0, 1, 0.25f, {0.0f, 0.25f, 2.0f}},
    };
    for (const Case& c : cases) {
        // Each axis has its own rule. The bend axis gets (minimum + maximum) x fraction, so 0.5 is
        // its centre; the remaining axis gets a face chosen by the direction's sign; the axis
        // along the body stays 0. In the last case z is -1, negative, which picks the maximum face
        // at 2.
        const qvV3 origin = VehicleDamage_BananaOrigin(box, c.direction, c.along, c.bend, c.fraction);
        EXPECT_FLOAT_EQ(origin.x, c.origin.x);
        EXPECT_FLOAT_EQ(origin.y, c.origin.y);
        EXPECT_FLOAT_EQ(origin.z, c.origin.z);
    }
}

}  // namespace
