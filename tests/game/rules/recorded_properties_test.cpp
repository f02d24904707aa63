// Recorded property sets: native and script writes with their history, rewinds, the global list and its
// checksum, bools and credits, and the script's reads and writes through a bound table.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "engine/scripting/lua_test_support.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/rules/properties/CGameRulesPlayerState.h"
#include "game/rules/properties/GameRulesPlayerRef.h"
#include "game/rules/properties/RecordedProperties.h"
#include "rules_test_support.h"

namespace {

using rules_test::TestPlayer;

std::uint32_t Key(const char* name) { return RecordedProperties_Key(name); }

// Gives null when the set lacks the key, which is how the tests below check for an erased or never
// written property.
const RecordedPropertyEntry* Entry(const RecordedPropertySet& set, const char* name) { return set.Find(Key(name)); }

class RecordedProperties : public ::testing::Test {
protected:
    void SetUp() override { At(1000); }
    // The clock is global and outlives the test, so each test hands it back reset.
    void TearDown() override { qv_Time_ResetMechanicsState(); }
    static void At(std::int32_t ms) { qv_Time_SetMechanicsMs(ms); }
    const std::uint32_t credits = RecordedProperties_Key("credits");
};

TEST_F(RecordedProperties, NativeWritesKeepOneRecordPerKeyAndStepHoldingTheValueFromBefore) {
    RecordedPropertySet set(7, nullptr);
    // Creating a key is a change too. Its record carries the "no value" type, which tells a later
    // rewind to erase the key instead of restoring a value.
    RecordedProperties_SetS32(set, Key("credits"), 100);
    ASSERT_EQ(set.GetHistory().size(), 1u) << "the key did not exist before the step";
    EXPECT_EQ(set.GetHistory().back().oldType, kRecordedPropertyNoValue);

    At(1040);
    RecordedProperties_SetS32(set, Key("credits"), 100);
    EXPECT_EQ(set.GetHistory().size(), 1u) << "writing the value the key has writes no history";
    // A step is one value of the mechanics time. At 1040 the value goes 100, 150, 200, and the
    // single record keeps 100, since a rewind can only return to the end of an earlier step.
    RecordedProperties_SetS32(set, Key("credits"), 150);
    RecordedProperties_SetS32(set, Key("credits"), 200);
    ASSERT_EQ(set.GetHistory().size(), 2u) << "two changes in one step: one record";
    // The reference is used only before the next write, because a new record may move the ones
    // already in the history.
    const RecordedPropertyHistoryRecord& record = set.GetHistory().back();
    EXPECT_EQ(record.oldValue.getS32(), 100) << "the value from before the step";
    // The time of the change before this one is kept so that a rewind can restore the entry's own
    // change time along with its value.
    EXPECT_EQ(record.previousChange, 1000);
    EXPECT_EQ(record.changeTime, 1040);
    EXPECT_EQ(Entry(set, "credits")->value.getS32(), 200);
    EXPECT_EQ(Entry(set, "credits")->type, kQvPropertyType_S32);

    At(1080);
    RecordedProperties_SetS32(set, Key("credits"), 250);
    EXPECT_EQ(set.GetHistory().size(), 3u) << "a change in the next step is a second record";
}

TEST_F(RecordedProperties, ARewindRestoresEarlierValuesAndErasesKeysThatDidNotExist) {
    RecordedPropertySet set(1, nullptr);
    At(920);  // t0
    RecordedProperties_SetS32(set, Key("wrecks"), 1);
    At(1000);  // t1
    RecordedProperties_SetS32(set, Key("wrecks"), 2);
    RecordedProperties_SetS32(set, Key("credits"), 50);
    At(1080);  // t2
    RecordedProperties_SetS32(set, Key("wrecks"), 3);
    RecordedProperties_Erase(set, Key("credits"));
    ASSERT_EQ(Entry(set, "credits"), nullptr);

    // Five records stand here: one from 920, two from 1000 and two from 1080. A rewind undoes the
    // records later than the given time, so the two from 1080 go: "wrecks" returns from 3 to 2 and
    // "credits" comes back.
    RecordedProperties_RewindAll(1000);
    EXPECT_EQ(Entry(set, "wrecks")->value.getS32(), 2) << "what the set held at the end of t1";
    ASSERT_NE(Entry(set, "credits"), nullptr) << "erased after t1, back again";
    EXPECT_EQ(Entry(set, "credits")->value.getS32(), 50);
    EXPECT_EQ(Entry(set, "credits")->changed, 1000);

    // Now the two records of 1000 are undone. The one for "wrecks" restores 1 with its change time
    // 920, and the one for "credits" says that the key had no value before.
    RecordedProperties_RewindAll(920);
    EXPECT_EQ(Entry(set, "wrecks")->value.getS32(), 1);
    EXPECT_EQ(Entry(set, "wrecks")->changed, 920);
    EXPECT_EQ(Entry(set, "credits"), nullptr) << "a key that did not exist at t0 is erased";
    EXPECT_EQ(set.GetHistory().size(), 1u) << "only t0's own record is left";
}

TEST_F(RecordedProperties, CreditsRefuseToGoNegativeOrOutOfRangeUnlessAllowed) {
    TestPlayer player(3);
    CGameRulesPlayerState& state = player.state;
    EXPECT_EQ(state.GetCredits(), 0) << "absent credits count as 0";
    ASSERT_TRUE(PlayerCredits_Add(state, 50, false));
    // 50 - 100 would be -50. The refusal leaves the balance untouched, so the caller has to look
    // at the result to know whether anything was paid.
    EXPECT_FALSE(PlayerCredits_Add(state, -100, false));
    EXPECT_EQ(state.GetCredits(), 50);
    EXPECT_TRUE(PlayerCredits_Add(state, -100, true));
    EXPECT_EQ(state.GetCredits(), -50);
    // The sum is taken in 64 bits: one that leaves the 32-bit range is refused, negatives allowed or not.
    ASSERT_TRUE(PlayerCredits_Add(state, std::numeric_limits<std::int32_t>::max() - 10, true));
    // The balance is -50 + (max - 10) = max - 60, and 100 more would make max + 40. In 32 bits
    // that sum would wrap to a negative number, which the flag would then let through.
    EXPECT_FALSE(PlayerCredits_Add(state, 100, true));
    EXPECT_EQ(state.GetCredits(), std::numeric_limits<std::int32_t>::max() - 60);
    EXPECT_EQ(state.GetProperties().GetId(), 3);
    EXPECT_EQ(state.GetProperties().GetOwner(), &player);
}

TEST_F(RecordedProperties, TheChecksumIsAnFnvHashPerSetXoredOverTheList) {
    // Held by pointer so that the test can end one set before another and change the order of the
    // global list.
    auto first = std::make_unique<RecordedPropertySet>(1, nullptr);
    // This is the start value of the 32-bit FNV hash, so an empty set folds nothing in. It still
    // adds this value to the XOR over the list.
    EXPECT_EQ(RecordedProperties_Checksum(*first), 0x811C9DC5u) << "an empty set";
    ASSERT_EQ(Key("credits"), 0x4117D17Eu);
    RecordedProperties_SetS32(*first, Key("credits"), 100);
    // A fixed number pins down how key and value are folded in. A change to the hash that is
    // merely consistent with itself would pass the comparisons below but fail here.
    EXPECT_EQ(RecordedProperties_Checksum(*first), 0x82C6B062u);

    auto second = std::make_unique<RecordedPropertySet>(2, nullptr);
    CZorvProperty text;
    // The first escape ends at "t", which is no hex digit, so the text has three characters: 0xE9,
    // "t" and 0xE9.
    text.setString("\xe9t\xe9");  // characters of 0x80 and above fold in sign-extended
    RecordedProperties_SetValue(*second, Key("score1"), text);
    const std::uint32_t together = RecordedProperties_ChecksumAll();
    // Holds only while these two are the only sets alive, since ChecksumAll covers the whole list.
    EXPECT_EQ(together, RecordedProperties_Checksum(*first) ^ RecordedProperties_Checksum(*second));

    // The list's order does not matter: made the other way round, the sum is the same.
    first.reset();
    // Made after "second", so it joins the list behind it: the order is now 2, 1 where it was 1,
    // 2.
    auto again = std::make_unique<RecordedPropertySet>(1, nullptr);
    RecordedProperties_SetS32(*again, Key("credits"), 100);
    EXPECT_EQ(RecordedPropertySet::All().front(), second.get());
    EXPECT_EQ(RecordedProperties_ChecksumAll(), together);

    // A wide text never counts; any other value does.
    CZorvProperty wide;
    wide.setWideString(u"Runde");
    RecordedProperties_SetValue(*again, Key("score_label1"), wide);
    EXPECT_EQ(RecordedProperties_ChecksumAll(), together);
    CZorvProperty flag;
    flag.setBool(true);
    RecordedProperties_SetValue(*again, Key("race_completed"), flag);
    EXPECT_NE(RecordedProperties_ChecksumAll(), together);

    // A player reference hashes the player's id, and needs no player to do it: the player may be gone.
    RecordedPropertySet refs(3, nullptr);
    const std::uint32_t empty = RecordedProperties_Checksum(refs);
    {
        TestPlayer player(9);
        // Only the id 9 goes into the set. The player itself ends with this block, before the
        // checksum is taken.
        RecordedProperties_SetPlayer(refs, Key("leader"), player.id);
    }
    const std::uint32_t nine = RecordedProperties_Checksum(refs);
    EXPECT_NE(nine, empty);
    // Another id under the same key has to change the sum, which shows that the id itself is
    // hashed and not just the key.
    RecordedProperties_SetPlayer(refs, Key("leader"), 8);
    EXPECT_NE(RecordedProperties_Checksum(refs), nine);
    // The sets stay alive and listed. Their entries and their history both go, so a later rewind
    // has nothing to bring the old values back from.
    RecordedProperties_ClearAll();
    for (const RecordedPropertySet* each : RecordedPropertySet::All()) {
        EXPECT_TRUE(each->GetEntries().empty());
        EXPECT_TRUE(each->GetHistory().empty());
    }
}

TEST_F(RecordedProperties, TheCheatLookUpsFindThePedThePlayerAndAnyValueAsAnInteger) {
    RecordedPropertySet set(-1, nullptr);
    CPed* ped = nullptr;
    CGameRulesPlayerState* player = nullptr;
    // Starts at -1 so that the 0 expected below proves that a failed look-up writes its output.
    std::int32_t value = -1;
    // Nothing set: every look-up fails and gives nothing.
    EXPECT_FALSE(RecordedProperties_GetPed(set, ped));
    EXPECT_FALSE(RecordedProperties_GetPlayer(set, player));
    EXPECT_FALSE(RecordedProperties_GetS32(set, Key("anything"), value));
    EXPECT_EQ(value, 0);

    // "the_ped" holding a number is no ped, but reads as that number.
    RecordedProperties_SetS32(set, Key("the_ped"), 5);
    // Any non-null pointer will do: the failed look-up has to replace it with null, or the caller
    // would go on with a stale ped.
    ped = reinterpret_cast<CPed*>(&value);
    EXPECT_FALSE(RecordedProperties_GetPed(set, ped));
    EXPECT_EQ(ped, nullptr);
    EXPECT_TRUE(RecordedProperties_GetS32(set, Key("the_ped"), value));
    EXPECT_EQ(value, 5);
    int token = 0;
    CPed* stored = reinterpret_cast<CPed*>(&token);  // only compared
    // Replaces the number under the same key, so the entry changes its type along with its value.
    RecordedProperties_SetPed(set, Key("the_ped"), stored);
    EXPECT_TRUE(RecordedProperties_GetPed(set, ped));
    EXPECT_EQ(ped, stored);
    EXPECT_TRUE(RecordedProperties_GetS32(set, Key("the_ped"), value));
    EXPECT_EQ(value, 0) << "a reference reads as 0";

    {
        // The set stores the id 4 and no pointer. GetPlayer has to search the players of the
        // rules, so these rules must be alive and list the player for the look-up to succeed.
        rules_test::TestRules rules;
        TestPlayer fox(4);
        rules.players.push_back(&fox.state);
        RecordedProperties_SetPlayer(set, Key("the_fox"), fox.id);
        EXPECT_TRUE(RecordedProperties_GetPlayer(set, player));
        EXPECT_EQ(player, &fox.state);
    }
    // Both the player and the rules ended with the block. The reference is still in the set, but
    // its id no longer leads to anyone.
    EXPECT_FALSE(RecordedProperties_GetPlayer(set, player)) << "the player has gone";
    EXPECT_EQ(player, nullptr);

    // The lambdas capture nothing, so they convert to plain function pointers. 7.9 is cut to 7
    // where rounding would give 8, the text "12" is parsed as a number, and true counts as 1.
    const struct {
        const char* name;
        void (*set)(CZorvProperty&);
        std::int32_t expected;
    } values[] = {
        {"a float", [](CZorvProperty& p) { p.setFloat(7.9f); }, 7},
        {"a text", [](CZorvProperty& p) { p.setString("12"); }, 12},
        {"a bool", [](CZorvProperty& p) { p.setBool(true); }, 1},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.name);
        CZorvProperty property;
        v.set(property);
        RecordedProperties_SetValue(set, Key(v.name), property);
        EXPECT_TRUE(RecordedProperties_GetS32(set, Key(v.name), value));
        EXPECT_EQ(value, v.expected);
    }
}

TEST_F(RecordedProperties, KeysAreTheCrcOfTheName) {
    // An empty name has nothing to sum, so its key is 0. Zero is therefore a key that a name can
    // have.
    EXPECT_EQ(RecordedProperties_Key(""), 0u);
    EXPECT_EQ(RecordedProperties_Key("credits"), 0x4117D17Eu);
}

TEST_F(RecordedProperties, OneHistoryRecordPerKeyAndStepHoldsTheValueFromBeforeTheStep) {
    RecordedPropertySet set(3, nullptr);
    qv_Time_SetMechanicsMs(100);
    RecordedProperties_SetS32(set, credits, 10);
    RecordedProperties_SetS32(set, credits, 20);  // the same step: no second record
    ASSERT_EQ(set.GetHistory().size(), 1u);
    EXPECT_EQ(set.GetHistory()[0].oldType, kRecordedPropertyNoValue) << "the key did not exist";
    EXPECT_EQ(set.GetHistory()[0].changeTime, 100);
    RecordedProperties_SetS32(set, credits, 20);  // the value it holds: nothing at all
    qv_Time_SetMechanicsMs(116);
    // The comparison is with the value held now, not with the step: 20 over 20 writes no record in
    // a new step either.
    RecordedProperties_SetS32(set, credits, 20);
    EXPECT_EQ(set.GetHistory().size(), 1u);
    RecordedProperties_SetS32(set, credits, 30);
    ASSERT_EQ(set.GetHistory().size(), 2u);
    EXPECT_EQ(set.GetHistory()[1].oldValue.getS32(), 20);
    // 100 is the time of the last real change. The equal write at 116 did not move it.
    EXPECT_EQ(set.GetHistory()[1].previousChange, 100);
    EXPECT_EQ(set.GetS32(credits, -1), 30);
    EXPECT_EQ(set.Find(credits)->type, kQvPropertyType_S32);
    qv_Time_SetMechanicsMs(132);
    RecordedProperties_Erase(set, credits);
    EXPECT_EQ(set.Find(credits), nullptr);
    // The second argument is what an absent key gives, so the -1 here means "no such key" and is
    // not a stored value.
    EXPECT_EQ(set.GetS32(credits, -1), -1);
    // Erasing leaves a record as well, the third after those of 100 and 116. Without it a rewind
    // could not bring the key back.
    EXPECT_EQ(set.GetHistory().size(), 3u);
}

TEST_F(RecordedProperties, BoolsAreTheirOwnType) {
    RecordedPropertySet set(1, nullptr);
    const std::uint32_t done = RecordedProperties_Key("race_completed");
    EXPECT_FALSE(set.GetBool(done, false));
    RecordedProperties_SetBool(set, done, true);
    EXPECT_TRUE(set.GetBool(done, false));
    // A bool is not stored as the integer 1, so code that looks at the entry's type can tell the
    // two apart.
    EXPECT_EQ(set.Find(done)->type, kQvPropertyType_Bool);
}

TEST_F(RecordedProperties, CreditsMayNotGoBelowZeroUnlessAllowed) {
    RecordedPropertySet set(1, nullptr);
    // This form takes the set itself instead of a player's state. The key is absent at first and
    // counts as 0, so the sum is 0 + 50.
    EXPECT_TRUE(PlayerCredits_Add(set, 50, false));
    EXPECT_FALSE(PlayerCredits_Add(set, -100, false));
    EXPECT_EQ(set.GetS32(credits, 0), 50);
    EXPECT_TRUE(PlayerCredits_Add(set, -100, true));
    EXPECT_EQ(set.GetS32(credits, 0), -50);
}

TEST_F(RecordedProperties, EverySetIsListedInTheOrderMadeWhileItLives) {
    // The test counts from here, so sets that already exist elsewhere do not disturb it.
    const std::size_t before = RecordedPropertySet::All().size();
    auto first = std::make_unique<RecordedPropertySet>(1, nullptr);
    auto second = std::make_unique<RecordedPropertySet>(2, nullptr);
    ASSERT_EQ(RecordedPropertySet::All().size(), before + 2);
    // New sets go to the end, so the first one made here sits at the old size.
    EXPECT_EQ(RecordedPropertySet::All()[before], first.get());
    first.reset();
    ASSERT_EQ(RecordedPropertySet::All().size(), before + 1);
    // Ending a set takes it off the list and closes the gap, so the order of the rest stays as it
    // was.
    EXPECT_EQ(RecordedPropertySet::All().back(), second.get());
}

// ---- Through a script table ----------------------------------------------------------------------------

class ScriptProperties : public qv_luatest::LuaTest {
protected:
    void SetUp() override {
        At(1000);
        lua_newtable(L());
        // The binding leaves the table on the stack, and lua_setglobal then takes it off. From
        // here on, reads and writes of "props" go to the set.
        RecordedProperties_BindTable(L(), -1, &set);
        lua_setglobal(L(), "props");
    }
    void TearDown() override { qv_Time_ResetMechanicsState(); }
    static void At(std::int32_t ms) { qv_Time_SetMechanicsMs(ms); }

    // The bound table works on this very set, so it has to live for as long as scripts use
    // "props".
    RecordedPropertySet set{-1, nullptr};
};

TEST_F(ScriptProperties, ValuesAreStoredByTheirLuaTypeAndReadBack) {
    // Run gives the script's error text, and an empty text means that it ran through.
    ASSERT_EQ(Run("props.laps = 3  props.name = 'Rust'  props.done = true  props.plan = {1, 2}"), "");
    const RecordedPropertyEntry* laps = Entry(set, "laps");
    ASSERT_NE(laps, nullptr);
    EXPECT_EQ(laps->type, kQvPropertyType_Float) << "script numbers are stored as floats";
    EXPECT_FLOAT_EQ(laps->value.getFloat(), 3.0f);
    EXPECT_EQ(Eval("props.laps"), "3");
    EXPECT_EQ(Eval("props.name"), "Rust");
    EXPECT_EQ(Eval("props.done"), "true");
    // The entry exists although a script reads it as nil, so finding the key does not prove that
    // there is a value.
    ASSERT_NE(Entry(set, "plan"), nullptr) << "a table is a property without value";
    EXPECT_EQ(Entry(set, "plan")->type, kQvPropertyType_None);
    EXPECT_EQ(Eval("props.plan"), "nil");
    EXPECT_EQ(Eval("props.missing"), "nil");
    // Lua asks a metatable only about keys the table lacks. The values must stay out of the table
    // itself, or later reads and writes would pass the set by.
    EXPECT_EQ(Eval("rawget(props, 'laps')"), "nil") << "the values live in the set, not the table";
    // A field the table holds itself is the table's.
    ASSERT_EQ(Run("rawset(props, 'own', 1) props.own = 2"), "");
    EXPECT_EQ(Entry(set, "own"), nullptr);
}

// A rules module is made with package.seeall before its table is bound: its functions still see the
// globals (the rules' own "gr" among them) through the metatable's earlier reader, while its properties
// live in the set; a function reader before the binding is asked the same way.
TEST_F(ScriptProperties, AModuleTableBoundAfterSeeallStillReadsTheGlobals) {
    RecordedPropertySet moduleSet{-1, nullptr};
    // package.seeall gives the module a metatable that reads from the globals, and module makes
    // the table the environment of its functions. The plain name "finishers" in frame() is
    // therefore a field of the module.
    ASSERT_EQ(Run("gr = { laps = function() return 3 end }\n"
                  "module('rules_under_test', package.seeall)\n"
                  "function frame() finishers = (finishers or 0) + gr.laps() return finishers end"), "");
    lua_getglobal(L(), "rules_under_test");
    // The binding has to keep the earlier reader and ask it after the set. Otherwise frame() could
    // no longer find "gr".
    RecordedProperties_BindTable(L(), -1, &moduleSet);
    lua_pop(L(), 1);
    // The first call finds no "finishers" and computes 0 + 3. The second reads the 3 back from the
    // set and gives 6.
    EXPECT_EQ(Eval("rules_under_test.frame()"), "3");
    EXPECT_EQ(Eval("rules_under_test.frame()"), "6");
    ASSERT_NE(Entry(moduleSet, "finishers"), nullptr) << "the module's own value is a recorded property";
    EXPECT_EQ(Eval("rawget(rules_under_test, 'finishers')"), "nil");
    // Neither the set nor the globals know the name, so the chain of readers ends in nil.
    EXPECT_EQ(Eval("rules_under_test.missing_everywhere"), "nil");

    RecordedPropertySet other{-1, nullptr};
    ASSERT_EQ(Run("asked = setmetatable({}, { __index = function(t, k) return 'asked ' .. k end })"), "");
    lua_getglobal(L(), "asked");
    RecordedProperties_BindTable(L(), -1, &other);
    lua_pop(L(), 1);
    ASSERT_EQ(Run("asked.held = 1"), "");
    // The set is asked first. If the earlier reader came first, this would give "asked held".
    EXPECT_EQ(Eval("asked.held"), "1");
    EXPECT_EQ(Eval("asked.other"), "asked other");
}

TEST_F(ScriptProperties, NilErasesWithHistoryAndAnUnchangedValueWritesNone) {
    ASSERT_EQ(Run("props.score = 5"), "");
    At(1040);
    // The step is new but the value is not, so no record is written.
    ASSERT_EQ(Run("props.score = 5"), "");
    EXPECT_EQ(set.GetHistory().size(), 1u) << "the same value again";
    // Assigning nil erases the key, and the record of 1040 keeps the 5.
    ASSERT_EQ(Run("props.score = nil"), "");
    EXPECT_EQ(Entry(set, "score"), nullptr);
    ASSERT_EQ(set.GetHistory().size(), 2u);
    EXPECT_FLOAT_EQ(set.GetHistory().back().oldValue.getFloat(), 5.0f);
    // The erasure at 1040 is undone, and the script sees the value again through the same table
    // without a new binding.
    RecordedProperties_RewindAll(1000);
    EXPECT_EQ(Eval("props.score"), "5");
}

TEST_F(ScriptProperties, ScriptWritesKeepTheHistoryOfThreeSecondsExactly) {
    ASSERT_EQ(Run("props.a = 1"), "");  // a record at 1000
    At(1001);
    ASSERT_EQ(Run("props.b = 1"), "");  // and one at 1001
    // 4000 - 1000 is exactly 3000, the oldest age that is still kept.
    At(4000);
    ASSERT_EQ(Run("props.c = 1"), "");
    ASSERT_EQ(set.GetHistory().size(), 3u) << "a record exactly 3000 ms old stays";
    EXPECT_EQ(set.GetHistory().front().changeTime, 1000);
    At(4001);
    // Now the record of 1000 is 3001 ms old and goes, while that of 1001 is exactly 3000 ms old
    // and stays. With "c" and the new "d" that makes three again.
    ASSERT_EQ(Run("props.d = 1"), "");
    ASSERT_EQ(set.GetHistory().size(), 3u) << "one 3001 ms old goes";
    EXPECT_EQ(set.GetHistory().front().changeTime, 1001);
}

TEST_F(ScriptProperties, KeysAreNamesAndAPlayerValueIsAReferenceByIdThatReadsNilOnceThePlayerIsGone) {
    EXPECT_EQ(Eval("props[1]"), "nil") << "a non-string key reads no value";
    // The write raises a script error, so Run gives back a text that is not empty. The set must
    // stay without entries.
    EXPECT_NE(Run("props[1] = 2"), "") << "and cannot be written";
    EXPECT_TRUE(set.GetEntries().empty());

    rules_test::TestRules rules;
    auto player = std::make_unique<TestPlayer>(4);
    rules.players.push_back(&player->state);
    // The probe has two uses: called without an argument it makes a player value for id 4, and
    // called with one it reads the id out of that value. The 1 it returns is the number of results
    // left for Lua.
    qv_luatest::ProbeBody() = [&](QV::CLuaStack& stack) {
        if (stack.size() == 0) {
            GameRulesPlayer_PushId(stack.getState(), 4);
            return 1;
        }
        // -2 stands for a failed read, so that it cannot be mistaken for the id 4 the test
        // expects.
        std::int32_t id = -2;
        const bool read = GameRulesPlayer_ReadId(stack.getState(), 1, &id);
        // The argument is cleared away first, so the number pushed next is the only thing on the
        // stack.
        stack.clear();
        stack.push_qvS32(read ? id : -2);
        return 1;
    };
    ASSERT_EQ(Run("props.target = probe()"), "");
    const RecordedPropertyEntry* target = Entry(set, "target");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->type, kRecordedPropertyPlayer);
    EXPECT_EQ(target->playerId, 4);
    EXPECT_EQ(Eval("probe(props.target)"), "4") << "it reads back as a value of the same player";

    // The player is deleted: the reference stays (and counts in the checksum), and reads nil.
    const std::uint32_t checksum = RecordedProperties_Checksum(set);
    // The list holds a pointer into the player, so it is emptied before the player is deleted.
    rules.players.clear();
    player.reset();
    // The id is looked up again at the time of the read, which is why a script gets nil here and
    // not a value for a deleted player.
    EXPECT_EQ(Eval("props.target"), "nil");
    EXPECT_EQ(RecordedProperties_Checksum(set), checksum);
}

}  // namespace
