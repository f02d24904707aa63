// Powerup effects: the period and sustain gates, the script contract and its outcome, the continuous
// step's fired flag and sustain events, targets entering and leaving, the visual effects' chase modes and
// their stopping, the powerup audio's decisions and the names of effect definitions.
#include <gtest/gtest.h>

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/content/lump/qv_Lump.h"
#include "game/powerups/effects/PowerupActionLists.h"
#include "game/powerups/instances/CPowerupAudio.h"
#include "game/powerups/targets/CPowerupEffectTargets.h"
#include "game/powerups/targets/PowerupPedHooks.h"
#include "game/powerups/targets/PowerupTargetEvents.h"
#include "game/powerups/powerup_effects_TestSupport.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/support/temp_folder.h"

namespace {

using qv_powerup_test::kPowerupStepMs;
using qv_powerup_test::PowerupEffectsTest;

// Runs powerup effect actions against a small staged race and checks what the scripts, the
// dynamics history and the returned records show afterwards. The fixture's set-up leaves one type,
// NITRO, with one effect definition, an owner at the origin and a second vehicle 4 units away on
// x. Tests add actions to that definition, hold an instance with an activation time of 1000 ms,
// move the mechanics clock with At and then run the action, list or firing under test. Scripts
// leave their traces in Lua globals, which Eval reads back as text. The emitter test at the end
// stands apart from the fixture and runs in a child process with a real audio system.
class PowerupEffects : public PowerupEffectsTest {
protected:
    // The base set-up has to come first: Type hands the manager to the new type, and Car appends
    // to the race that the base has just installed.
    void SetUp() override {
        PowerupEffectsTest::SetUp();
        type = Type("NITRO");
        owner = Car("owner", {0, 0, 0});
        target = Car("target", {4, 0, 0});
    }
    // Only the kind and the vehicle are filled in; the other members keep their defaults. A
    // default-constructed target, by contrast, is how the tests pass "no target".
    PowerupActionTarget On(CVehicle* vehicle) const {
        PowerupActionTarget t;
        t.kind = kActionTargetVehicle;
        t.vehicle = vehicle;
        return t;
    }
    // The effect's targets: vehicles, everyone in the race (the owner included).
    CPowerupEffectTargets& GlobalVehicles(CPowerupEffectInstance* effect) {
        // This writes to the definition, not the instance, so it holds for every instance of the
        // type. It must precede Gather, which searches for the kind of target set here.
        Effect(type).targets.targets.block.TargetType = kTargetVehicle;
        effect->GetTargets().Gather(owner);
        return effect->GetTargets();
    }

    // Borrowed pointers: the base fixture's containers own the type and the vehicles and free them
    // in TearDown, so nothing here is deleted.
    CPowerupType* type = nullptr;
    CVehicle* owner = nullptr;
    CVehicle* target = nullptr;
};

// With 40 ms steps a multiple of the period often falls between two steps. For 0.5 s the multiple
// 500 lies between 480 and 520, so 520 is the due step, while 1000 is hit exactly and is due
// itself.
TEST_F(PowerupEffects, PeriodsRunInTheFirstStepAtOrAfterEachMultiple) {
    CPowerupAction& action = Action(type, kPowerupActionPeriodic, u"");
    struct Case {
        float period;
        std::vector<std::int32_t> due;  // of the elapsed times 0, 40, ... 2000
    };
    const Case cases[] = {
        {0.5f, {0, 520, 1000, 1520, 2000}},
        {1.0f, {0, 1000, 2000}},
    };
    // One action serves all the cases, as only its period changes and IsPeriodDue gets the elapsed
    // time as an argument; neither the clock nor an instance takes part.
    for (const Case& c : cases) {
        action.period = c.period;
        std::vector<std::int32_t> due;
        for (std::int32_t e = 0; e <= 2000; e += kPowerupStepMs)
            if (action.IsPeriodDue(e)) due.push_back(e);
        EXPECT_EQ(due, c.due) << c.period;
    }
    // A period shorter than a step (down to below a millisecond) runs every step; never before the start.
    for (float period : {0.02f, 0.0001f}) {
        // 0.0001 s is a tenth of a millisecond, which is 0 when cut to whole milliseconds, so this
        // case also guards against a division by a zero period.
        action.period = period;
        EXPECT_TRUE(action.IsPeriodDue(40));
        EXPECT_TRUE(action.IsPeriodDue(1000));
    }
    action.period = 0.5f;
    // Negative elapsed times come up when the clock stands before the activation. -500 is an exact
    // multiple of the period and must still be refused, so a plain remainder test would not be
    // enough.
    EXPECT_FALSE(action.IsPeriodDue(-480));
    EXPECT_FALSE(action.IsPeriodDue(-500));
}

// The timeout counts from the activation at 1000 ms. With 2.5 s the gate is still open at 2400 ms
// elapsed and already closed at exactly 2500, so the limit itself counts as timed out.
TEST_F(PowerupEffects, TheSustainTimeoutStopsActionsButAVehiclesFinishActions) {
    CParameters& p = Effect(type).parameters.block;
    p.Sustain = true;
    p.SustainTimeout = 2.5f;
    CPowerupAction& continuous = Action(type, kPowerupActionContinuous, u"return true");
    CPowerupAction& finish = Action(type, kPowerupActionFinish, u"return true");
    CPowerupEffectInstance* effect = EffectOf(Held(type, owner, 1000));
    QV::Lump* lump = BodyLump();
    CAccessoryTargetInstance accessory(lump);
    // Built by hand because On only makes vehicle targets. The same finish action is run on both
    // kinds, so the target's kind alone explains the different answers below.
    PowerupActionTarget onAccessory;
    onAccessory.kind = kActionTargetAccessory;
    onAccessory.accessory = &accessory;
    At(1000 + 2400);
    EXPECT_TRUE(continuous.Run(effect, owner, On(target), 1.0f, {}, true).ran);
    At(1000 + 2500);
    EXPECT_FALSE(continuous.Run(effect, owner, On(target), 1.0f, {}, true).ran);
    EXPECT_TRUE(finish.Run(effect, owner, On(target), 1.0f, {}, true).result) << "a vehicle's finish action passes";
    EXPECT_FALSE(finish.Run(effect, owner, onAccessory, 1.0f, {}, true).ran) << "an accessory's does not";
    // The zero is tested on the accessory, the target that was just refused, and 100 s after the
    // activation, so only the changed timeout can let the action through.
    p.SustainTimeout = 0.0f;
    At(1000 + 100000);
    EXPECT_TRUE(continuous.Run(effect, owner, onAccessory, 1.0f, {}, true).ran) << "0 never times out";
}

// The script stores what it received in the global table probe, which outlives the call and is
// read by Eval. pTime arrives in seconds: 1480 - 1000 = 480 ms is 0.48, and the script rounds it
// back to 480 so that the text comparison does not depend on float digits.
TEST_F(PowerupEffects, TheScriptReceivesItsEightArgumentsInOrder) {
    CPowerupAction& action = Action(type, kPowerupActionFire,
                                    u"probe = {tostring(pPowerup ~= nil), tostring(pParameters ~= nil), "
                                    u"tostring(pOwner ~= nil), tostring(pTarget ~= nil), pFactor, pDelta.x, math.floor(pTime * 1000 + 0.5), "
                                    u"type(pAdditional_params), tostring(pAdditional_params.gift)}");
    CPowerupTypeInstance* held = Held(type, owner, 1000);
    // The award data belongs to the held instance and reaches the script as the table
    // pAdditional_params, where the child's name is the key.
    held->GetAwardData().FindOrCreateChild("gift")->SetInt(5);
    At(1480);
    action.Run(EffectOf(held), owner, On(target), 0.75f, {3.0f, 0, 0}, false);
    EXPECT_EQ(Eval("return table.concat(probe, ',')"), "true,true,true,true,0.75,3,480,table,5");
    // No target: a light userdata, factor 0 and a zero offset.
    action.Run(EffectOf(held), nullptr, PowerupActionTarget{}, 0.75f, {3.0f, 0, 0}, false);
    // The third value turns false because the owner passed is null, which the script sees as nil.
    // The factor 0.75 and the offset 3 are still passed in, but without a target both are replaced
    // by zero.
    EXPECT_EQ(Eval("return table.concat(probe, ',')"), "true,true,false,true,0,0,480,table,5");
    EXPECT_EQ(Eval("return pOwner"), "nil") << "the parameters are the function's own";
}

// In a sustained call the script's answer becomes the result, and sound and effects play either
// way. In a call that is not sustained the result is false throughout, and the answer decides the
// playing instead: "return false" silences it, while no return value or no script at all counts as
// a yes. A script error gives neither.
TEST_F(PowerupEffects, TheScriptsAnswerDecidesTheResultOrTheSoundAndEffects) {
    CPowerupEffectInstance* effect = EffectOf(Held(type, owner, 1000));
    Effect(type).parameters.block.Sustain = true;
    struct Case {
        const char16_t* script;
        bool sustained;
        bool result;
        bool plays;
    };
    const Case cases[] = {
        {u"return true", true, true, true},     {u"return false", true, false, true},
        {u"return false", false, false, false}, {u"return true", false, false, true},
        {u"local x = 1", false, false, true},   {u"", false, false, true},
        {u"error('broken')", false, false, false},
    };
    for (const Case& c : cases) {
        CPowerupAction& action = Action(type, kPowerupActionContinuous, c.script);
        action.sound = "zap";
        action.vfx.push_back({});
        action.vfx.back().name = "spark";
        action.vfx.back().chaseMode = kPowerupChaseTarget;
        // Ties this effect to the script's answer, so that the number of played effects can be
        // expected to follow the same column as the sound.
        action.vfx.back().relateToScriptOutcome = true;
        const PowerupActionCall call = action.Run(effect, owner, On(target), 1.0f, {}, c.sustained);
        EXPECT_EQ(call.result, c.result) << std::string(c.script, c.script + std::char_traits<char16_t>::length(c.script));
        EXPECT_EQ(call.soundPlayed, c.plays);
        EXPECT_EQ(call.vfx.size(), c.plays ? 1u : 0u);
    }
    // A failing action is reported and the list goes on with the next one.
    std::vector<CPowerupAction> list;
    // The list holds copies of the actions. Action also adds each one to the type, but only the
    // list passed below is run.
    list.push_back(Action(type, kPowerupActionFire, u"error('first')"));
    list.push_back(Action(type, kPowerupActionFire, u"return true"));
    // The true can only come from the second action, since the first one raises an error.
    EXPECT_TRUE(PowerupActions_RunListForTarget(list, effect, owner, On(target), 1.0f, {}, true));
}

// The script holds for elapsed times below 0.36 s. Steps one to nine run at 0 to 320 ms and answer
// true; the tenth runs at 360 ms, answers false, and that change clears the flag, runs the finish
// action and adds the second history event.
TEST_F(PowerupEffects, TheContinuousStepKeepsTheFiredFlagWithItsEvents) {
    CPowerupTypeInstance* held = Held(type, owner, 1000);
    CPowerupEffectInstance* effect = EffectOf(held);
    Effect(type).parameters.block.Sustain = true;
    Action(type, kPowerupActionContinuous, u"return pTime < 0.36");
    Action(type, kPowerupActionFinish, u"finished = (finished or 0) + 1");
    CPowerupEffectTargets& targets = GlobalVehicles(effect);
    std::int32_t now = 1000;
    At(now);
    // The last argument tells the step whether the effect was fired before it. It is false here,
    // so this step is the one that starts the sustain; later steps pass the flag on as they find
    // it.
    Effect(type).RunContinuous(effect, owner, targets, false);
    EXPECT_TRUE(effect->IsFired());
    EXPECT_EQ(qv_DynHistory_Count(), 1u) << "one sustain event";
    for (int step = 2; step <= 9; ++step) {
        At(now += kPowerupStepMs);
        Effect(type).RunContinuous(effect, owner, targets, effect->IsFired());
    }
    // The eight further steps left the flag as it was, and the history grows with a change of the
    // flag, not with each step.
    EXPECT_EQ(qv_DynHistory_Count(), 1u);
    At(now += kPowerupStepMs);  // the tenth step: 0.36 s
    Effect(type).RunContinuous(effect, owner, targets, effect->IsFired());
    EXPECT_FALSE(effect->IsFired());
    EXPECT_EQ(Eval("return finished"), "2") << "once, on each of the two targets";
    EXPECT_EQ(qv_DynHistory_Count(), 2u);
    // A rewind between the two events sets the flag again; before both clears it.
    qv_DynHistory_UndoTo(now - 1);
    // The events lie at 1000 and 1360 ms. Undoing to 1359 takes back only the clearing, so the
    // flag returns to true; undoing to 999 takes back the setting as well.
    EXPECT_TRUE(effect->IsFired());
    qv_DynHistory_UndoTo(999);
    EXPECT_FALSE(effect->IsFired());

    // "NONE": each list once per call without a target; never fired.
    Effect(type).targets.targets.block.TargetType = kTargetNone;
    // The counter needs a number to start from, because adding 1 to nil would be a script error
    // and the action would count as failed.
    Eval("calls = 0");
    // This joins the earlier continuous action in the same list. At 1000 ms both scripts answer
    // true, yet the flag stays clear, so with no target kind the answers have no say in it.
    Action(type, kPowerupActionContinuous, u"calls = calls + 1 return true");
    At(1000);
    Effect(type).RunContinuous(effect, owner, targets, false);
    EXPECT_EQ(Eval("return calls"), "1");
    EXPECT_FALSE(effect->IsFired());
}

TEST_F(PowerupEffects, TargetsThatComeAndGoRunTheStartAndEndActions) {
    CVehicle* a = target;
    CVehicle* b = Car("b", {5, 0, 0});
    CVehicle* c = Car("c", {6, 0, 0});
    CPowerupEffectInstance* effect = EffectOf(Held(type, owner, 1000));
    // Names are appended rather than assigned, so a second run on the same or another target would
    // show in the text.
    Action(type, kPowerupActionStart, u"started = (started or '') .. pTarget:GetName()");
    Action(type, kPowerupActionEnd, u"ended = (ended or '') .. pTarget:GetName()");
    auto record = [](CVehicle* v, std::int32_t entered) {
        PowerupTargetRecord r;
        r.target = v;
        r.enteredTime = entered;
        return r;
    };
    std::vector<PowerupTargetRecord> previous = {record(a, 1000), record(b, 1000)};
    std::vector<PowerupTargetRecord> found = {record(b, 1200), record(c, 1200)};
    std::vector<PowerupTargetRecord> history;
    At(1200);
    // Compares the two lists: c is only in found and starts, a is only in previous, ends and moves
    // to the history with the current time as its leave time, and b is in both and gets its old
    // entry time of 1000 in place of 1200.
    PowerupActions_UpdateVehicles(effect, owner, found, previous, history, Effect(type));
    EXPECT_EQ(Eval("return started"), "c");
    EXPECT_EQ(Eval("return ended"), "target");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].Vehicle(), a);
    EXPECT_EQ(history[0].leftTime, 1200);
    EXPECT_EQ(found[0].enteredTime, 1000) << "b keeps its entry time";
    // A step back before a's leave time brings it back; found again, it neither starts nor ends.
    At(1160);
    std::vector<PowerupTargetRecord> back = {record(a, 1160), record(b, 1160)};
    std::vector<PowerupTargetRecord> before = {record(b, 1000)};
    Eval("started = nil ended = nil");
    // a is missing from the previous list and would look new, but its history record says it left
    // at 1200, which is later than the present 1160. The record is therefore taken out of the
    // history and its entry time of 1000 is restored.
    PowerupActions_UpdateVehicles(effect, owner, back, before, history, Effect(type));
    EXPECT_TRUE(history.empty());
    EXPECT_EQ(Eval("return started"), "nil");
    EXPECT_EQ(back[0].enteredTime, 1000);
}

TEST_F(PowerupEffects, ChaseModesPickWhereEffectsPlayAndEndActionsStopThem) {
    CPowerupEffectInstance* effect = EffectOf(Held(type, owner, 1000));
    // The script is empty, and PlayVfx is called directly, so only the chase modes and the
    // vehicles passed in decide what plays.
    CPowerupAction& action = Action(type, kPowerupActionFire, u"");
    auto add = [&](const char* name, std::int32_t mode) {
        action.vfx.push_back({});
        action.vfx.back().name = name;
        action.vfx.back().chaseMode = mode;
    };
    add("glow", kPowerupChaseSource);
    add("Tendrils.Zap", kPowerupChaseFixed);
    add("ring", kPowerupChaseFixedOnOwner);
    add("burn", kPowerupChaseTarget);
    // The plays come back in the order in which the entries were added, which is what the indexes
    // below rely on.
    std::vector<PowerupVfxPlay> plays = action.PlayVfx(effect, owner, target->GetVehicleLump(), owner, target, true);
    ASSERT_EQ(plays.size(), 4u);
    EXPECT_EQ(plays[0].playedOn, owner);
    EXPECT_FLOAT_EQ(plays[1].position.x, 4.0f) << "at the target";
    EXPECT_EQ(plays[1].reference, owner->GetVehicleLump()) << "from the chase source";
    EXPECT_TRUE(plays[1].tendril);
    EXPECT_EQ(plays[2].reference, owner->GetVehicleLump());
    EXPECT_FALSE(plays[2].tendril);
    EXPECT_EQ(plays[3].playedOn, target);
    // Vehicles keep what they played for the effect instance.
    ASSERT_NE(owner->GetEffects(effect), nullptr);
    ASSERT_NE(target->GetEffects(effect), nullptr);
    // Without an owner only the chase-target entry plays.
    plays = action.PlayVfx(effect, nullptr, target->GetVehicleLump(), nullptr, target, true);
    // The chase source is null in this call too, so the three entries that start from the owner or
    // the source have nothing to play on and are skipped.
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].chaseMode, kPowerupChaseTarget);
    // An end action makes both forget them (another instance's records stay).
    CPowerupEffectInstance* other = EffectOf(Held(type, target, 1000));
    action.PlayVfx(other, owner, target->GetVehicleLump(), owner, target, true);
    CPowerupAction& end = Action(type, kPowerupActionEnd, u"");
    // The end action has no effects of its own; the call is made for what it stops. Records are
    // matched by effect instance, so the target's record for other survives.
    end.PlayVfx(effect, owner, target->GetVehicleLump(), owner, target, true);
    EXPECT_EQ(owner->GetEffects(effect), nullptr);
    EXPECT_EQ(target->GetEffects(effect), nullptr);
    EXPECT_NE(target->GetEffects(other), nullptr);
}

// A pedestrian that the race's ped list shows only from its nth listing on: a firing that first finds
// nobody tries again, a bounded number of times.
class ListedPed : public CPowerupVfxTarget {
public:
    // The lump is a member, so the pointer is good only as long as the ped itself.
    QV::Lump* GetLump() override { return &lump; }
    void GetAngularVelocity(qvV3* out) override { *out = {}; }
    float GetRevs() override { return 0.0f; }
    void GetLocalVelocity(qvV3* out) override { *out = {}; }
    float GetWheelRatio() override { return 0.0f; }
    QV::Lump lump{"ped"};
};
// Scripted answers for the ped search: which ped to show, from which listing on, and how many
// listings were asked for.
struct PedListing {
    ListedPed* ped = nullptr;
    int showsFrom = 0;  // 0: never
    int listings = 0;
};
// A global, because the hooks are plain function pointers and have no way to carry state. Each
// case resets it before firing.
PedListing g_pedListing;
// Counts first and compares afterwards, so showsFrom 4 means that the fourth listing is the first
// to contain the ped.
void ListPeds(std::vector<CPowerupVfxTarget*>* out) {
    ++g_pedListing.listings;
    if (g_pedListing.showsFrom > 0 && g_pedListing.listings >= g_pedListing.showsFrom) out->push_back(g_pedListing.ped);
}
// Both filters accept every ped, so the listing alone decides whether a search finds a target.
bool PedIsLive(const CPowerupVfxTarget*) { return true; }
bool PedIsAlive(CPowerupVfxTarget*) { return true; }

TEST_F(PowerupEffects, AFiringThatFindsNoTargetSearchesAgainAtMostTenTimes) {
    ListedPed ped;
    PowerupPedHooks hooks;
    hooks.collect = &ListPeds;
    hooks.isLive = &PedIsLive;
    hooks.isAliveAndFree = &PedIsAlive;
    PowerupPeds_SetHooks(&hooks);
    // Before the ped goes: the held instances (whose records name it) and the hooks.
    struct Cleanup {
        std::vector<std::unique_ptr<CPowerupTypeInstance>>* held;
        // cleanup is declared after ped and hooks and is therefore destroyed before them, also
        // when an ASSERT leaves the test early. Waiting for TearDown would be too late, as both
        // locals are gone by then.
        ~Cleanup() {
            held->clear();
            PowerupPeds_SetHooks(nullptr);
        }
    } cleanup{&instances};
    type->parameters.Kind = kPowerupActivated;
    Effect(type).targets.targets.block.TargetType = kTargetPed;
    Effect(type).targets.areaOfEffect.block.AreaOfEffectType = kAreaGlobal;
    struct Case {
        int showsFrom;
        bool held;
        int listings;
    };
    // One first search and ten retries make eleven listings at most. A ped that shows from the
    // twelfth on is never reached, so that case ends like the one where it never shows.
    const Case cases[] = {
        {1, true, 1},    // the first search finds it: no retry
        {4, true, 4},    // found by the third retry
        {11, true, 11},  // by the tenth, the last
        {12, false, 11},
        {0, false, 11},
    };
    for (const Case& c : cases) {
        g_pedListing = {&ped, c.showsFrom, 0};
        // A new instance for each case, since one that already holds the ped would keep its list
        // and not search.
        CPowerupEffectInstance* effect = EffectOf(Held(type, owner, 1000));
        QV::Lump stale("stale");
        // The lump lives for one turn of the loop while the instance stays in the fixture's list,
        // so a reference left in place would point to a destroyed lump.
        effect->GetTargets().SetReferenceLump(&stale);
        // Firing succeeds even in the cases that find nobody, because the type has not yet been
        // told to refuse without targets.
        EXPECT_TRUE(effect->Fire()) << c.showsFrom;
        EXPECT_EQ(effect->GetTargets().GetReferenceLump(), nullptr) << "the cached frame lump is not carried over";
        EXPECT_EQ(g_pedListing.listings, c.listings) << c.showsFrom;
        ASSERT_EQ(effect->GetTargets().GetLists().peds.size(), c.held ? 1u : 0u) << c.showsFrom;
        if (c.held) {
            // A kept GLOBAL list is not searched again by the next firing.
            EXPECT_TRUE(effect->Fire());
            EXPECT_EQ(g_pedListing.listings, c.listings) << c.showsFrom;
            EXPECT_EQ(effect->GetTargets().GetLists().peds.size(), 1u);
        }
    }
    // A type that wants targets gives up after the first search, before any action or retry.
    type->parameters.DontFireIfNoTargets = true;
    g_pedListing = {&ped, 0, 0};
    EXPECT_FALSE(EffectOf(Held(type, owner, 1000))->Fire());
    EXPECT_EQ(g_pedListing.listings, 1);
}

TEST_F(PowerupEffects, TheAudioPlansAndTheDefinitionsName) {
    CTypeParameters& p = type->parameters;
    p.ActivateSound = "on";
    p.SustainSound = "hum";
    p.DeactivateSound = "off";
    // The plans are worked out by static functions from the type's sound names, so these decisions
    // can be checked with no audio system running.
    PowerupAudioPlan plan = CPowerupAudio::PlanStart(type, false);
    EXPECT_EQ(plan.slotZero, "on");
    EXPECT_EQ(plan.slotZeroNext, "hum");
    EXPECT_EQ(plan.ownChannel, "");
    plan = CPowerupAudio::PlanStop(type, true, false);
    EXPECT_TRUE(plan.clearedVoices && plan.releasedChannel);
    EXPECT_EQ(plan.deactivate, "off");
    // Without audio (never started here) Start only attaches and Stop does nothing.
    CPowerupAudio audio(type);
    EXPECT_STREQ(audio.GetDebugName(), "CPowerupAudio");
    audio.Start(owner->GetVehicleLump());
    EXPECT_EQ(audio.GetFollowed(), owner->GetVehicleLump());
    EXPECT_TRUE(audio.GetLastPlan().slotZero.empty());
    audio.Stop();
    EXPECT_FALSE(audio.GetLastPlan().clearedVoices);
    plan = CPowerupAudio::PlanStart(type, true);
    EXPECT_TRUE(plan.attached);
    EXPECT_EQ(plan.ownChannel, "");
    // With the last argument true the stop plan leaves the voices alone; the same call with false
    // cleared them above.
    EXPECT_FALSE(CPowerupAudio::PlanStop(type, true, true).clearedVoices);
    p.ActivateSound.clear();
    // With the activation sound empty, the one-shot choice falls back to the sustain sound.
    EXPECT_EQ(CPowerupAudio::OneShotSound(type), "hum");

    for (int i = 0; i < 6; ++i) type->AddEffectDefinition();
    // Type already added one definition, so six more make seven and index 6 is the last. The name
    // is compared with the definition's own serial number, so the test does not assume that it
    // equals the index.
    const std::string name = type->GetEffects()[6]->GetName();
    EXPECT_EQ(name.substr(0, 6), "NITRO_");
    EXPECT_EQ(name, "NITRO_" + std::to_string(type->GetEffects()[6]->GetSerialNumber()));
}

// The emitter's voices with the audio system running: the activation in voice 0 with the sustain queued
// behind it, a sustain on its own kept as the held channel, and a stop that lets everything go and plays
// the deactivation.
TEST(PowerupAudio, TheEmitterPlaysQueuesAndReleasesThePowerupsSounds) {
    qv_test::TempFolder folder;
    const std::string wav = folder.Path() + "/tone.wav";
    const std::string bytes = qv_audio_test::SilentWav(22050, 2205);
    qv_test::WriteBytes(wav, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    // A child of its own, started before any fixture's worker threads (a fork keeps only this thread).
    qv_test::RunInChild([&wav] {
        qv_audio_test::StartManualClock(1000);
        // The checks in here use the child macro because a gtest failure recorded in a forked
        // process would not reach the parent's results.
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        qvSoundBuffer* sounds[3];
        const char* names[3] = {"on", "hum", "off"};
        for (int i = 0; i < 3; ++i) {
            sounds[i] = qv_Audio_GetSoundBuffer(wav.c_str(), true, i == 1, false, true, false);
            // Each name gets a single variation, so the buffer that a sound name leads to is known
            // and can be compared by pointer.
            qv_SoundDefinition_AddVariation(qv_Audio_FindOrCreateSoundDefinition(names[i]), sounds[i]);
        }
        qv_audio_test::StepClock(20);
        QV::CLua lua;
        QV::CXMLScriptContext context(&lua);
        qv_Lua_SetGameScriptContext(&context);
        CPowerupType type(nullptr, "NITRO");
        CTypeParameters& p = type.parameters;
        p.ActivateSound = "on";
        p.SustainSound = "hum";
        p.DeactivateSound = "off";
        QV::Lump car("car");
        {
            // The inner scope destroys the powerup audio before the check that the system lists no
            // emitters any more.
            CPowerupAudio audio(&type);
            QV::Lump* lump = &car;
            audio.Start(lump);
            const qvAudioEmitter& e = audio.GetEmitter();
            QV_CHILD_CHECK(e.lump == lump && e.slots[0].channel && e.slots[0].channel->buffer == sounds[0]);
            QV_CHILD_CHECK(e.slots[0].queue[0].buffer == sounds[1] && !audio.HoldsSustainChannel())
                << "the sustain waits behind the activation";
            QV_CHILD_CHECK(e.slots[0].channel->followed == lump);

            // Without an activation sound the next Start has nothing to queue the sustain behind,
            // so it plays at once and its channel is held.
            p.ActivateSound.clear();
            audio.Start(lump);
            qvSoundChannel* sustain = audio.GetSustainChannel();
            QV_CHILD_CHECK(audio.HoldsSustainChannel() && sustain && sustain->buffer == sounds[1]);
            QV_CHILD_CHECK(sustain->references == 3) << "the list's, the voice's and the held one";
            // The fourth reference. It keeps the channel readable after Stop drops the others.
            qv_SoundChannel_AddRef(sustain);  // to watch it

            audio.Stop();
            // Stop gives up the voice's reference and the held one, so 4 becomes 2: the list's and
            // the test's own.
            QV_CHILD_CHECK(!audio.HoldsSustainChannel() && sustain->references == 2);
            QV_CHILD_CHECK(e.slots[0].channel && e.slots[0].channel->buffer == sounds[2]) << "the deactivation plays";
            // The stopped channel is checked only after the clock has moved and the system has had
            // an update to deal with it.
            qv_audio_test::StepClock(40);
            qv_Audio_Update();
            QV_CHILD_CHECK(qv_SoundChannel_IsFinished(sustain));
            qv_SoundChannel_Release(sustain);
        }
        QV_CHILD_CHECK(qv_Audio_Get()->emitters.empty()) << "destroyed with its owner";
        // Gives back the references taken when the buffers were fetched, while the audio system
        // still exists.
        for (qvSoundBuffer* b : sounds) qv_SoundBuffer_Release(b);
        // The clock moves only when the test moves it, so a wait during shut-down would otherwise
        // see no time pass.
        qv_audio_test::SleepsPassTimeOnThisThread();  // the deactivation still plays: shut-down waits for it
        qv_Audio_Delete();
    });
}

}  // namespace
