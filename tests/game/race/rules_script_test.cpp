// What the rules script reaches of the game rules: its random numbers, the ranking of the players, the
// result screens' score texts, the delayed callbacks and the event values.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/scripting/lua_test_support.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/race/race_TestSupport.h"
#include "game/race/rules/GameRulesCallbacks.h"
#include "game/race/rules/GameRulesEventObject.h"
#include "game/race/rules/GameRulesRandom.h"
#include "game/race/rules/GameRulesRanking.h"
#include "game/race/rules/GameRulesScoreTexts.h"

namespace {

using qv_luatest::LuaTest;

// ---- Random numbers -----------------------------------------------------------------------------------------

std::uint32_t g_randomState = 0;

// A plain C function cannot carry a captured state, so the generator's state sits in a global that
// the tests can set and read.
int LuaRandom(lua_State* L) { return GameRules_LuaRandom(L, g_randomState); }

class RulesRandom : public LuaTest {
protected:
    // The state outlives a single test, so it goes back to 0 here; otherwise the exact draws
    // expected below would depend on which tests ran before.
    RulesRandom() {
        g_randomState = 0;
        lua_register(L(), "random", qv_LuaGuard<LuaRandom>);
    }
};

TEST_F(RulesRandom, DrawsFollowTheStateAndTheBoundsOfTheirArguments) {
    // From state 0 the outputs are 38 and 7719: random(6) gives 1, then 2.
    std::uint32_t state = 0;
    // The local state and g_randomState both start at 0, so the direct draws and the Lua calls
    // walk the same sequence. The output is scaled over the range rather than reduced by a
    // remainder: 7719 / 32767 * 6 is about 1.41, which lands on the second value, 2, while 38 % 6
    // would have made the first call give 3.
    EXPECT_EQ(GameRules_RandomDraw(state), 38u);
    EXPECT_EQ(GameRules_RandomDraw(state), 7719u);
    EXPECT_EQ(Eval("random(6)"), "1");
    EXPECT_EQ(Eval("random(6)"), "2");

    // A single possible value takes no draw.
    const std::uint32_t before = g_randomState;
    // An unchanged state matters to the draws that follow: a call with one possible result must
    // not shift the sequence for them.
    EXPECT_EQ(Eval("random(1)"), "1");
    EXPECT_EQ(Eval("random(5, 5)"), "5");
    EXPECT_EQ(g_randomState, before);

    // The other bound of a single argument is 1, so a negative argument gives a range from it up
    // to 1. Two bounds may come in either order: random(9, 4) draws from 4 to 9.
    for (int i = 0; i < 200; ++i) {
        const int below = std::stoi(Eval("random(-3)"));
        EXPECT_GE(below, -3);
        EXPECT_LE(below, 1);
        const int between = std::stoi(Eval("random(9, 4)"));
        EXPECT_GE(between, 4);
        EXPECT_LE(between, 9);
        const double unit = std::stod(Eval("random()"));
        EXPECT_GE(unit, 0.0);
        EXPECT_LE(unit, 1.0);
    }
    // random() is the output over 32767; more than two arguments are dropped.
    g_randomState = 0;
    // The state is reset before each of these calls so that the draw is 38 again. The quotient is
    // rounded to a float before Lua sees it, hence the exact comparison fails and the next one
    // allows a tolerance.
    EXPECT_EQ(Eval("random() == (38 / 32767)"), "false") << "a float, not the double quotient";
    g_randomState = 0;
    // Three arguments make the call behave like random(): the result is the fraction, not a number
    // between 1 and 2.
    EXPECT_NEAR(std::stod(Eval("random(1, 2, 3)")), 38.0 / 32767.0, 1e-7);
}

TEST_F(RulesRandom, ExtremeNumbersStayBetweenTheirBounds) {
    // Bounds are held to the 32-bit range before the draw. 4294967296 is 2^32, whose low 32 bits
    // are all 0, so a conversion that wrapped would turn the second call into random(0) and could
    // return 0, below the 1 required here.
    for (int i = 0; i < 50; ++i) {
        const double wide = std::stod(Eval("random(-1e300, 1e300)"));
        EXPECT_GE(wide, static_cast<double>(INT32_MIN));
        EXPECT_LE(wide, static_cast<double>(INT32_MAX));
        const double huge = std::stod(Eval("random(4294967296)"));
        EXPECT_GE(huge, 1.0) << "a count past the 32-bit range is its largest value, not a negative one";
    }
    // Either 0 or 1 lies within the bounds, so the expected 1 may depend on where the loop above
    // left the sequence; take care when changing the number of rounds.
    EXPECT_EQ(Eval("random(0/0)"), "1") << "NaN is 0: between 0 and 1";
    EXPECT_NE(Eval("random('six')").find("[expected qvS32]"), std::string::npos);
}

// ---- Ranking ---------------------------------------------------------------------------------------------------

std::vector<RankedPlayer> Players(const std::vector<double>& scores) {
    // Ids count from 1 in the order of the scores, so {7, 3} makes player 1 with 7 and player 2
    // with 3. The other fields keep their defaults until a test sets them.
    std::vector<RankedPlayer> players;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        RankedPlayer player;
        player.id = static_cast<std::int32_t>(i + 1);
        player.score = scores[i];
        players.push_back(player);
    }
    return players;
}

// The defaulted comparison lets EXPECT_EQ compare whole vectors of places.
struct Placed {
    std::int32_t id;
    std::int32_t position;
    std::int32_t rank;
    bool operator==(const Placed&) const = default;
};

// The order of the vector is kept, so a comparison also checks whether the ranking reordered the
// players: GameRules_RankByScore sorts them, GameRules_ForceRanks leaves them where they were.
std::vector<Placed> Places(const std::vector<RankedPlayer>& players) {
    std::vector<Placed> places;
    for (const RankedPlayer& player : players) places.push_back({player.id, player.position, player.rank});
    return places;
}

TEST(RulesRanking, PlayersAreRankedByScoreWithCompetitionRanks) {
    // Positions are unique while ranks are shared: 10 is first, the two 7s take positions 2 and 3
    // with rank 2 for both, and the 3 gets rank 4 because three players are ahead of it.
    std::vector<RankedPlayer> players = Players({7, 3, 10, 7});
    GameRules_RankByScore(players);
    EXPECT_EQ(Places(players), (std::vector<Placed>{{3, 1, 1}, {1, 2, 2}, {4, 3, 2}, {2, 4, 4}}));

    // Equal scores go by the previous position.
    players = Players({5, 5, 5});
    // Player 2 was first, player 3 second and player 1 third, so they come out in that order. The
    // previous position decides only the position; the rank stays 1 for all three.
    players[0].previousPosition = 3;
    players[1].previousPosition = 1;
    players[2].previousPosition = 2;
    GameRules_RankByScore(players);
    EXPECT_EQ(Places(players), (std::vector<Placed>{{2, 1, 1}, {3, 2, 1}, {1, 3, 1}}));

    // Nobody scored: every rank is the player count.
    players = Players({0, 0, 0, 0});
    // Compare the three 5s above, which share rank 1: a tie at 0 is treated differently, so that
    // nobody counts as a winner without a score.
    GameRules_RankByScore(players);
    EXPECT_EQ(Places(players), (std::vector<Placed>{{1, 1, 4}, {2, 2, 4}, {3, 3, 4}, {4, 4, 4}}));

    // A NaN score is the lowest, and the order stays a proper one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false with every number, so a plain "greater than" is no valid order for a
    // sort. Here -1 still beats both NaNs, which tie with each other at rank 3.
    players = Players({nan, 2, nan, -1});
    GameRules_RankByScore(players);
    EXPECT_EQ(Places(players), (std::vector<Placed>{{2, 1, 1}, {4, 2, 2}, {1, 3, 3}, {3, 4, 3}}));
}

TEST(RulesRanking, ALossForcesTheLocalHumansPlace) {
    std::vector<RankedPlayer> players = Players({1, 9, 8, 7});
    players[2].localHuman = true;
    // Scores play no part here: kind 8 gives place 4 to the local human, and the others fill
    // places 1, 2 and 3 in list order, so player 1 is first with the lowest score.
    GameRules_ForceRanks(players, GameRules_ForcedPlaceOfKind(8));
    EXPECT_EQ(Places(players), (std::vector<Placed>{{1, 1, 1}, {2, 2, 2}, {3, 4, 4}, {4, 3, 3}}));
    struct Kind {
        std::int32_t kind;
        std::int32_t place;
    };
    // Place 0 means that the kind forces nothing. The forced places tested are the kind less 4 (6
    // gives 2, 10 gives 6), but this does not extend to 5 or 11.
    for (const Kind& k : {Kind{5, 0}, Kind{6, 2}, Kind{7, 3}, Kind{10, 6}, Kind{11, 0}, Kind{-1, 0}})
        EXPECT_EQ(GameRules_ForcedPlaceOfKind(k.kind), k.place) << k.kind;
    // A second local human is given nothing.
    players = Players({1, 2, 3});
    // The first local human takes place 2 and player 3 fills place 1. Player 2 keeps the 0 and 0
    // it started with.
    players[0].localHuman = players[1].localHuman = true;
    GameRules_ForceRanks(players, 2);
    EXPECT_EQ(Places(players), (std::vector<Placed>{{1, 2, 2}, {2, 0, 0}, {3, 1, 1}}));
}

// ---- Score texts -----------------------------------------------------------------------------------------------

TEST(RulesScoreTexts, TextsSplitAtTheSeparator) {
    using Pieces = std::vector<std::string>;
    // The separator ends a piece rather than standing between two: one at the very end adds no
    // empty piece, while two in a row leave an empty one between them. An empty text has no
    // pieces, and an incomplete separator is ordinary text.
    EXPECT_EQ(GameRules_SplitScoreText("a$%$b$%$c"), (Pieces{"a", "b", "c"}));
    EXPECT_EQ(GameRules_SplitScoreText("x$%$"), (Pieces{"x"}));
    EXPECT_EQ(GameRules_SplitScoreText("$%$y"), (Pieces{"", "y"}));
    EXPECT_EQ(GameRules_SplitScoreText("a$%$$%$"), (Pieces{"a", ""}));
    EXPECT_EQ(GameRules_SplitScoreText("whole"), (Pieces{"whole"}));
    EXPECT_EQ(GameRules_SplitScoreText(""), Pieces{});
    EXPECT_EQ(GameRules_SplitScoreText("$%"), (Pieces{"$%"}));
}

class RulesScoreTextStore : public LuaTest {
protected:
    // The score texts are read from the application's settings, so an application has to exist
    // while these tests run.
    race_test_support::RaceApplication application;
};

TEST_F(RulesScoreTextStore, AColumnsTextOfAPlayerComesFromTheApplicationsProperties) {
    application.settings.getProperty(GameRules_ScoreTextKey(2, 3))->setString("12$%$3:04$%$");
    // A text for the neighbouring player 4 would show up in the result if the key ignored the
    // player.
    application.settings.getProperty(GameRules_ScoreTextKey(2, 4))->setString("other");
    lua_newtable(L());
    GameRules_GetFrontEndScoreTexts(L(), -1, 2, 3);
    lua_setglobal(L(), "texts");
    // The first number is the count; the pieces follow as "12" and "3:04", whose colon is part of
    // the text. The separator that closes the stored text adds no third piece.
    EXPECT_EQ(Eval("#texts .. ':' .. texts[1] .. ':' .. texts[2]"), "2:12:3:04");
    lua_newtable(L());
    GameRules_GetFrontEndScoreTexts(L(), -1, 1, 3);
    lua_setglobal(L(), "none");
    EXPECT_EQ(Eval("#none"), "0") << "no text: no pieces";
    // The key names the column and the player: "fe_score2_3".
    std::uint32_t key = 0;
    qv_CrcKey_FromName(&key, "fe_score2_3");
    EXPECT_EQ(GameRules_ScoreTextKey(2, 3), key);
}

// ---- Delayed callbacks -----------------------------------------------------------------------------------------

std::vector<std::string> Fire(const CGameRulesCallbacks& callbacks, std::int32_t now) {
    // Names are collected in the order of the calls. The callbacks come in as const, so firing
    // cannot remove them.
    std::vector<std::string> fired;
    callbacks.FireDue(now, [&](const GameRulesCallback& callback) { fired.push_back(callback.function); });
    return fired;
}

TEST(RulesCallbacks, ACallbackFiresAtTheFirstStepAtOrAfterItsDelay) {
    CGameRulesCallbacks callbacks;
    CZorvProperty value;
    value.setS32(9);
    // The delay ends at 1050, which is rounded up to the next multiple of the 40 ms step: 1080.
    // The player argument is left out through kNoPlayer, and the value travels with the callback.
    const GameRulesCallback& made = callbacks.Create(50, "f", GameRulesCallback::kNoPlayer, value, 1000);
    EXPECT_EQ(made.due, 1080);
    EXPECT_EQ(made.value.getS32(), 9);
    EXPECT_TRUE(Fire(callbacks, 1040).empty());
    EXPECT_EQ(Fire(callbacks, 1080), std::vector<std::string>{"f"});
    EXPECT_EQ(Fire(callbacks, 1080), std::vector<std::string>{"f"}) << "kept: a replay of the step fires it again";
    struct Due {
        std::int32_t delay;
        std::int32_t now;
        std::int32_t due;
    };
    // The sum is rounded up to a multiple of 40, also for a negative delay: 1000 - 45 is 955,
    // which gives 960, and 1000 - 15 is 985, which gives 1000. Sums beyond the 32-bit range stay
    // at its limit instead of wrapping round.
    for (const Due& d : {Due{0, 1000, 1000}, Due{1, 1000, 1040}, Due{40, 1000, 1040}, Due{-15, 1000, 1000}, Due{-45, 1000, 960},
                         Due{INT32_MAX, INT32_MAX - 10, INT32_MAX}, Due{INT32_MIN, -1000, INT32_MIN}})
        EXPECT_EQ(CGameRulesCallbacks::DueTime(d.delay, d.now), d.due) << d.delay << " at " << d.now;
}

TEST(RulesCallbacks, ARewindDropsTheCallbacksCreatedAfterItAndTheKeptOnesFireAgain) {
    CGameRulesCallbacks callbacks;
    const CZorvProperty none;
    callbacks.Create(80, "early", GameRulesCallback::kNoPlayer, none, 1000);  // due 1080
    callbacks.Create(40, "middle", 7, none, 1040);                            // due 1080
    callbacks.Create(0, "late", GameRulesCallback::kNoPlayer, none, 1080);    // due 1080
    EXPECT_EQ(Fire(callbacks, 1080), (std::vector<std::string>{"early", "middle", "late"})) << "in order of creation";
    // The creation time decides, not the due time: all three are due at 1080, but only "late" was
    // created after 1040. A callback created exactly at the time given stays.
    callbacks.DropCreatedAfter(1040);
    callbacks.Validate();
    EXPECT_EQ(callbacks.GetCount(), 2u);
    EXPECT_EQ(Fire(callbacks, 1080), (std::vector<std::string>{"early", "middle"}));
    // All the creation times lie after 0, so this empties the list.
    callbacks.DropCreatedAfter(0);
    EXPECT_EQ(callbacks.GetCount(), 0u);
    EXPECT_TRUE(Fire(callbacks, 1080).empty());
}

TEST(RulesCallbacks, ACallbackMadeWhileFiringAndDueAtOnceWaitsForAReplay) {
    CGameRulesCallbacks callbacks;
    const CZorvProperty none;
    callbacks.Create(0, "process_frame_made", GameRulesCallback::kNoPlayer, none, 1000);
    std::vector<std::string> fired;
    // The list grows while FireDue is walking it. The new callback is due at 1000 as well, yet
    // this pass must not reach it; otherwise a callback that creates another one due at once could
    // keep a step from ending.
    callbacks.FireDue(1000, [&](const GameRulesCallback& callback) {
        fired.push_back(callback.function);
        callbacks.Create(0, "made_while_firing", GameRulesCallback::kNoPlayer, none, 1000);
    });
    EXPECT_EQ(fired, std::vector<std::string>{"process_frame_made"});
    callbacks.Validate();
    EXPECT_EQ(Fire(callbacks, 1000), (std::vector<std::string>{"process_frame_made", "made_while_firing"}))
        << "a replay of the step at 1000 fires both";
}

// ---- Event values ----------------------------------------------------------------------------------------------

void PushTestPlayer(lua_State* L, std::int32_t id) {
    // Player 9 is gone.
    if (id == 9) {
        // A pusher leaves exactly one value on the stack on either path, so a missing player has
        // to be pushed as nil rather than skipped.
        lua_pushnil(L);
        return;
    }
    lua_pushstring(L, ("player " + std::to_string(id)).c_str());
}

// The ped of the address 0x10 is still in the race; any other is gone.
void PushTestPed(lua_State* L, CPed* ped) {
    // Only the address is compared and the pointer is never followed, which is why the tests can
    // use made-up addresses.
    if (reinterpret_cast<std::uintptr_t>(ped) == 0x10) {
        lua_pushstring(L, "ped 0x10");
    } else {
        lua_pushnil(L);
    }
}

class RulesEvents : public LuaTest {
protected:
    // Registration comes first because Publish pushes event values into this state.
    RulesEvents() { GameRulesEvent_Register(L()); }
    void Publish(const GameRulesEventFields& fields) {
        // The push leaves the value on top of the stack, and lua_setglobal pops it into "event",
        // replacing the one from an earlier call.
        GameRulesEvent_Push(L(), fields);
        lua_setglobal(L(), "event");
    }
};

TEST_F(RulesEvents, FieldsReadInAnyCaseAndNothingElseIsThere) {
    GameRulesEventFields fields;
    fields.type = 3;
    fields.index = 2;
    fields.player = 4;
    fields.secondPlayer = 9;
    fields.awardTime = 15;
    fields.awardCredits = 250;
    fields.pushPlayer = &PushTestPlayer;
    fields.ped = reinterpret_cast<CPed*>(std::uintptr_t{0x10});
    fields.pushPed = &PushTestPed;
    Publish(fields);
    struct Case {
        const char* expression;
        const char* value;
    };
    // "player1" is a second name for "player". The second player is 9, whom PushTestPlayer treats
    // as gone, so "player2" reads nil although the field is set.
    const Case cases[] = {
        {"event.type", "3"},           {"event.TYPE", "3"},         {"event.Index", "2"},
        {"event.player", "player 4"},  {"event.PLAYER1", "player 4"}, {"event.culprit", "nil"},
        {"event.player2", "nil"},      {"event.award_time", "15"},  {"event.award_credits", "250"},
        {"event.ped", "ped 0x10"},     {"event.PED", "ped 0x10"},   {"event.speed", "nil"},
        {"event[1]", "nil"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
    // The write raises no error, so a script that tries it carries on with the old value.
    EXPECT_EQ(Run("event.type = 8"), "");
    EXPECT_EQ(Eval("event.type"), "3") << "assignments are ignored";
    // 0 is no valid stack index; the answer is null instead of a pointer to some other value.
    EXPECT_EQ(GameRulesEvent_To(L(), 0), nullptr);

    // The value is a copy: it reads the same after the event it was made from has changed or gone.
    fields.type = 5;
    // This changes the C++ struct only; the published value was filled before it.
    EXPECT_EQ(Eval("event.type"), "3");
    // Without a pusher, the players read nil; a script's own event has no type.
    fields.pushPlayer = nullptr;
    fields.ped = reinterpret_cast<CPed*>(std::uintptr_t{0x20});
    Publish(fields);
    EXPECT_EQ(Eval("event.player"), "nil");
    EXPECT_EQ(Eval("event.ped"), "nil") << "a ped the race no longer has";
    fields.ped = nullptr;
    Publish(fields);
    EXPECT_EQ(Eval("event.ped"), "nil") << "an event without a ped";
    EXPECT_EQ(Eval("game_rules_event().type"), "0");
}

}  // namespace
