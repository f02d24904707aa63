// The rules script's window on the race: the race version of "game_rules_definition" (its tables, its
// functions and "game_event"), how the functions take their arguments, the script's callbacks, the
// "game_rules_player" values and their methods, the ranking by the module's sort scores, and the HUD
// highlight with its undo by a rewind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/system/time/time_FakeClock.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/core_test_support.h"
#include "game/core/current_race_double.h"
#include "game/core/race/IInteractiveTutorial.h"
#include "game/core/settings/GameSetupData.h"
#include "game/race/states/RaceStates.h"
#include "game/profile/CGameStats.h"
#include "game/profile/CProfile.h"
#include "game/profile/PlayerProfileStats.h"
#include "game/race/rules/CGameRules.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/rules/events/GameEvent.h"
#include "game/rules/rules_test_support.h"
#include "game/vehicles/vehicle_TestSupport.h"
#include "rules_TestSupport.h"
#include "support/temp_folder.h"
#include "tests/support/system/log_capture.h"

namespace rules_window_test {

using rules_test_support::Global;
using rules_test_support::LoggingModule;
using rules_test_support::ModuleCache;
using rules_test_support::RulesRace;
using rules_test_support::RunIn;

// A race player whose vehicle, kind and short name the test chooses.
class Player : public rules_test::TestPlayer {
public:
    // The short name is what the HUD highlight shows for the player.
    Player(std::int32_t id, const char16_t* shortName) : TestPlayer(id) { name = shortName; }
    CVehicle* GetVehicle() override { return vehicle; }
    bool IsLocalHuman() const override { return localHuman; }
    bool IsAI(bool) const override { return ai; }
    // Awards are added up here and do not touch the credits in the player's state, so a test can
    // tell an award from a change of the credits property.
    std::int32_t AwardCredits(std::int32_t credits) override {
        awarded += credits;
        return credits;
    }

    CVehicle* vehicle = nullptr;
    bool localHuman = false;
    bool ai = false;
    std::int32_t awarded = 0;
};

// The front end's rule parameters for the next race.
class Parameters : public GameSetupData {
public:
    // An absent name gives null unless the caller asks for it to be made, so a read leaves the map
    // as it was. Pointers to a std::map's values stay valid when others are added, so one handed
    // out earlier is not invalidated by a later insertion.
    CZorvProperty* FindRulesParameter(const char* name, bool create) override {
        auto found = values.find(name);
        if (found != values.end()) return &found->second;
        return create ? &values[name] : nullptr;
    }
    std::map<std::string, CZorvProperty> values;
};

std::uint32_t Key(const char* name) { return RecordedProperties_Key(name); }

// Shared by both fixtures: a race of players and the rules module "window", which declares itself.
struct RulesWindowParts {
    // The module goes into the cache before the rules that name it are built. It declares itself
    // first and runs the extra text afterwards, in the same chunk, so that text can add functions
    // to the local table "rules"; scripts run later reach the same table as "gr".
    std::unique_ptr<CGameRules> Make(const std::string& extra = "") {
        cache.Add("game_rules.window", LoggingModule("window", {}, "game_rules_definition(rules)\n" + extra));
        return std::make_unique<CGameRules>(&race, &parameters, "window");
    }
    // Players are held by pointer, so the race's pointer to a state and the reference returned
    // here survive the vector's growth. The order of the calls is the order in which
    // gr.get_players() lists the players.
    Player& AddPlayer(std::int32_t id, const char16_t* shortName = u"Test") {
        players.push_back(std::make_unique<Player>(id, shortName));
        race.players.push_back(&players.back()->state);
        return *players.back();
    }

    // The rules get the addresses of the race and the parameters, so these must outlive them.
    // Tests keep the rules in a local variable, which is gone before the fixture's members are.
    RulesRace race;
    Parameters parameters;
    ModuleCache cache;
    std::vector<std::unique_ptr<Player>> players;
};

class RulesWindow : public qv_clocks_test::ClockTest, public RulesWindowParts {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        // The callback tests rest on this step: 0.04 s makes the step times 1000, 1040, 1080 and
        // so on.
        qv_Time_SetMechanicsStep(0.04f);
    }
    void TearDown() override {
        // The history, the recorded properties and the mechanics clock are shared by the whole
        // process, so whatever one test leaves there would reach the next.
        qv_DynHistory_Clear();
        RecordedProperties_ClearAll();
        qv_Time_ResetMechanicsState();
        ClockTest::TearDown();
    }
    // This only moves the clock; nothing is processed until the test calls Update.
    static void At(std::int32_t ms) { qv_Time_SetMechanicsMs(ms); }
};

// ---- The definition --------------------------------------------------------------------------------------

TEST_F(RulesWindow, TheDefinitionAddsTheTablesTheFunctionsAndTheRuleParameters) {
    parameters.values["starting_credit"].setU32(5000);
    auto rules = Make();
    const std::pair<const char*, const char*> cases[] = {
        {"gr.events.award_time", "11"},
        {"gr.AI_BEHAVIOURS.AVOID_ALL_CARS", "4"},
        {"gr.announcement_types.major_dehitch", "42"},
        {"gr.announcement_types[1]", "nil"},
        {"gr.interactive_tutorial_gamplay_event_type.go_to_action_replay", "14"},
        {"gr.lesson_type.sequence", "1"},
        {"type(gr.all_players_have_completed)", "function"},
        {"gr.game_event == game_event", "true"},
        {"gr.game_event.starting_credit", "5000"},
        {"gr.game_event.unknown", "nil"},
        {"package.loaded.game_event == game_event", "true"},
    };
    // The value goes through the global "probe" as text. The assertion on the run matters: if an
    // expression failed, the global would still hold the previous case's value.
    for (const auto& [expression, value] : cases) {
        ASSERT_EQ(RunIn(*rules, std::string("probe = tostring(") + expression + ")"), "") << expression;
        EXPECT_EQ(Global(*rules, "probe"), value) << expression;
    }
    // 54 entries, one name twice: 53 functions in the table, every one of them a native closure.
    int entries = 0;
    // The table ends at a row without a name. A name listed twice is one key in a Lua table, hence
    // one function fewer than there are rows.
    for (const CGameRules::ScriptFunction* row = CGameRules::kScriptFunctions; row->name; ++row) ++entries;
    EXPECT_EQ(entries, 54);
    // string.dump works on Lua functions only, so its failure shows that a function is native. The
    // module has no Lua functions of its own here; one added through Make's extra text would trip
    // the assert.
    ASSERT_EQ(RunIn(*rules, "n = 0 for k, v in pairs(gr) do if type(v) == 'function' then "
                            "assert(not pcall(string.dump, v), k) n = n + 1 end end"),
              "");
    EXPECT_EQ(Global(*rules, "n"), "53");
    EXPECT_NE(RunIn(*rules, "game_rules_definition('window')").find("expected table"), std::string::npos);
}

TEST_F(RulesWindow, TheRuleParametersTakeWritesOnlyOutsideARace) {
    parameters.values["starting_credit"].setU32(5000);
    auto rules = Make();
    {
        // A race counts as running for as long as this object lives, so the inner block marks
        // where writes are refused. The refusal is silent: the script gets no error.
        core_test::CurrentRaceDouble current(4, false);
        ASSERT_EQ(RunIn(*rules, "game_event.starting_credit = 1 game_event.laps = 3"), "");
        EXPECT_EQ(parameters.values["starting_credit"].getU32(), 5000u) << "a race's script changes nothing";
        EXPECT_EQ(parameters.values.count("laps"), 0u);
    }
    ASSERT_EQ(RunIn(*rules, "game_event.laps = 3"), "");
    ASSERT_EQ(parameters.values.count("laps"), 1u) << "made on first write";
    // The number a script writes is kept as a float, and a whole one still prints without a
    // fraction.
    EXPECT_EQ(parameters.values["laps"].getFloat(), 3.0f);
    EXPECT_EQ(Global(*rules, "game_event.laps"), "3");
}

TEST_F(RulesWindow, MissingOrMistypedArgumentsRaiseTheStacksParameterError) {
    auto rules = Make();
    // The message names the type of the first argument that does not fit: create_callback() lacks
    // its number, while create_callback(50) gets past that and lacks its text.
    const std::string number = " parameter mismatch or too few parameters [expected qvS32]";
    const std::string text = " parameter mismatch or too few parameters [expected qvText&]";
    const std::pair<const char*, const std::string*> cases[] = {
        {"gr.set_time_bonus()", &number},         {"gr.set_event_laps('many')", &number},
        {"gr.create_callback()", &number},        {"gr.create_callback(50)", &text},
        {"gr.dprint()", &text},                   {"gr.get_checkpoint_position()", &number},
    };
    for (const auto& [call, message] : cases) {
        // The message is searched for within the error, which may carry more text around it. The
        // second run, in the failure text, is evaluated only when the check fails.
        EXPECT_NE(RunIn(*rules, call).find(*message), std::string::npos) << call << ": " << RunIn(*rules, call);
    }
    // Arguments are checked before the function acts, so a refused call leaves no trace in the
    // posts.
    EXPECT_TRUE(race.posts.empty()) << "nothing reached the race";
    // Given, they reach the race.
    ASSERT_EQ(RunIn(*rules, "gr.set_time_bonus(12) gr.set_event_laps(3)"), "");
    EXPECT_EQ(race.posts, (std::vector<std::string>{"time_bonus 12", "event_laps 3"}));
}

TEST_F(RulesWindow, TheFunctionsAnswerWithNothingOrNilWhereTheRaceHasNoAnswer) {
    race.checkpoints = 2;
    auto rules = Make();
    // select('#') tells a function that returns nothing from one that returns nil. Checkpoints
    // count from 1 in the script: with two of them, 0 and 3 read nil and 2 is the last. With no
    // players listed, there is nobody who has not completed the race.
    const std::pair<const char*, const char*> cases[] = {
        {"select('#', gr.get_event())", "0"},  // no events outside "process_frame"
        {"gr.get_checkpoint_count()", "2"},
        {"gr.get_checkpoint_position(0)", "nil"},
        {"gr.get_checkpoint_position(3)", "nil"},
        {"gr.get_checkpoint_position(2) ~= nil", "true"},
        {"select('#', gr.get_route_near(qvV3(0, 0, 0)))", "0"},
        {"gr.get_spawn_point(1)", "nil"},
        {"select('#', gr.get_players())", "0"},
        {"gr.all_players_have_completed()", "true"},
        {"select('#', gr.create_mutable_table({}))", "0"},
    };
    for (const auto& [expression, value] : cases) {
        ASSERT_EQ(RunIn(*rules, std::string("probe = tostring(") + expression + ")"), "") << expression;
        EXPECT_EQ(Global(*rules, "probe"), value) << expression;
    }
}

TEST_F(RulesWindow, SetUiPropertyTakesExactlyANameAndAValue) {
    auto rules = Make();
    // A wrong number of arguments is ignored without an error, unlike the mismatches that raise
    // one in the test above.
    ASSERT_EQ(RunIn(*rules, "gr.set_ui_property('fe_score1_4') gr.set_ui_property('fe_score1_4', 'a', 'b') "
                            "gr.set_ui_property()"),
              "");
    EXPECT_TRUE(race.ui.empty());
    ASSERT_EQ(RunIn(*rules, "gr.set_ui_property('fe_score1_4', 'a$%$b')"), "");
    ASSERT_EQ(race.ui.count(Key("fe_score1_4")), 1u);
    EXPECT_STREQ(race.ui[Key("fe_score1_4")].getString(), "a$%$b");
}

TEST_F(RulesWindow, EndTheGamePostsTheWholeSecondsSinceTheStartThenEndsTheRace) {
    auto rules = Make();
    // The first update fixes the start of the game at 2000. The end comes 7520 ms later, which is
    // posted as 7 because the fraction of a second is dropped, not rounded.
    At(2000);
    rules->Update();  // "about_to_start" at 2000
    At(9520);
    ASSERT_EQ(RunIn(*rules, "gr.end_the_game()"), "");
    // The order counts: the time is posted before the race is told to end.
    EXPECT_EQ(race.posts, (std::vector<std::string>{"event_time 7", "end"}));
}

TEST_F(RulesWindow, TheStatCallsReachTheStatisticsForALocalHumanOnly) {
    // The stat calls find the statistics through the application, and the statistics write to the
    // profile fetched here, so the application, the profiles and the stat table are set up before
    // the script runs.
    core_test::TestApplication application;
    PlayerProfile::CPDManager profiles;
    application.profileManager = &profiles;
    QV::CDataObject& player = profiles.Fetch({0, u"", 1})->GetPlayerNode();
    CGameStats stats(&profiles);
    stats.BuildStatTable(QV::CDataObject());
    application.gameStats = &stats;
    AddPlayer(1).localHuman = true;
    AddPlayer(2);
    auto rules = Make();
    // Each call is made for both players, so a call that ignored whose stat it is would show: 8
    // wrecks instead of 3, and a second favourite vehicle.
    ASSERT_EQ(RunIn(*rules, "local human, other = gr.get_players()\n"
                            "gr.add_stat('cars_wrecked', 3, human) gr.add_stat('cars_wrecked', 5, other)\n"
                            "gr.add_favourite_stat('favourite_vehicle', 'hatchet', human)\n"
                            "gr.add_favourite_stat('favourite_vehicle', 'dozer', other)\n"
                            "gr.check_achievement_from_stat(human, 'cars_wrecked')"),
              "");
    EXPECT_EQ(PlayerProfile_GetStatValue(player, "cars_wrecked"), 3);
    EXPECT_EQ(player.FindPath("stats.favourite_vehicle.[1].name")->GetString(), "hatchet");
    EXPECT_EQ(player.FindPath("stats.favourite_vehicle.[2]"), nullptr);

    // A held stat is committed by the rules' pass once due, or by the end of the game at once.
    At(10000);
    // The stat is held for 3000 ms. 12960 is the last step before that time is up, so the value is
    // still 0 there, and the update at 13000 commits it.
    stats.RecordStatDeferred("peds_killed", 2);
    At(12960);
    rules->Update();
    EXPECT_EQ(PlayerProfile_GetStatValue(player, "peds_killed"), 0);
    At(13000);
    rules->Update();
    EXPECT_EQ(PlayerProfile_GetStatValue(player, "peds_killed"), 2);
    // No time passes between this stat and the end of the game, so the 4 are added to the 2 only
    // because ending the game commits what is still held.
    stats.RecordStatDeferred("peds_killed", 4);
    ASSERT_EQ(RunIn(*rules, "gr.end_the_game()"), "");
    EXPECT_EQ(PlayerProfile_GetStatValue(player, "peds_killed"), 6);
    // The statistics are destroyed before the application, which was declared first, so its
    // pointer to them is cleared while they still exist.
    application.gameStats = nullptr;
}

// An event the script logs for a player marks the results' credit graph at the current time, for the local
// human only (the graph is that player's).
TEST_F(RulesWindow, ALoggedEventMarksTheCreditGraphOfTheLocalHumanOnly) {
    core_test::TestApplication application;
    // The credit graph needs no profile, so there is no profile manager here.
    CGameStats stats(nullptr);
    application.gameStats = &stats;
    AddPlayer(1).localHuman = true;
    AddPlayer(2);
    auto rules = Make();
    // A graph event takes its value from the latest sample, so a sample has to come before the
    // script logs anything.
    stats.SampleGraph(250, true);
    ASSERT_EQ(RunIn(*rules, "local human, other = gr.get_players()\n"
                            "human:log_event(5) other:log_event(6)"),
              "");
    ASSERT_EQ(stats.GetGraphEvents().size(), 1u);
    EXPECT_EQ(stats.GetGraphEvents()[0].type, 5);
    EXPECT_EQ(stats.GetGraphEvents()[0].value, 250) << "the credits of the last sample";
    application.gameStats = nullptr;
}

// ---- Callbacks made by the script ---------------------------------------------------------------------------

TEST_F(RulesWindow, TheScriptsCallbacksFireAtTheirStepAndOneDueAtOnceOnlyInAReplay) {
    AddPlayer(4);
    // The script makes its callbacks once, at 1000: the flag "made" keeps the replay of that step
    // from making them again. Their due times are 1080 for the delay of 50, 1000 for 0 and 1040
    // for 40. The inner parentheses around get_players() cut its results down to the first player.
    auto rules = Make(
        "function rules.process_frame(t) if t == 1000 and not made then made = true "
        "gr.create_callback(50, 'later', 7) gr.create_callback(0, 'now') "
        "gr.create_callback(40, 'who', (gr.get_players())) end end\n"
        "function rules.later(v) note('later', v) end\n"
        "function rules.now(v) note('now', v) end\n"
        "function rules.who(p) note('who', p:get_id()) end\n");
    // "now" is made during this step and is due at its time, but the step does not fire it any
    // more. The following steps do not catch up on it either, since a callback fires at the step
    // that equals its due time.
    At(1000);
    rules->Update();
    At(1040);
    rules->Update();
    EXPECT_EQ(Global(*rules, "log"), "who(4);") << "the callback of delay 50 is not due at 1040";
    At(1080);
    rules->Update();
    // "who" is not repeated here, because its step was 1040.
    EXPECT_EQ(Global(*rules, "log"), "who(4);later(7);");
    // A rewind to 1000 keeps what was made at 1000; the replayed step fires the one due then.
    rules->DropCallbacksAfter(1000);
    RunIn(*rules, "log = ''");
    At(1000);
    rules->Update();
    EXPECT_EQ(Global(*rules, "log"), "now(nil);");
    // Extreme delays do not wrap round into the past.
    ASSERT_EQ(RunIn(*rules, "gr.create_callback(1e15, 'later', 1) gr.create_callback(-1e15, 'later', 2)"), "");
    RunIn(*rules, "log = ''");
    At(1040);
    rules->Update();
    EXPECT_EQ(Global(*rules, "log"), "who(4);");
}

// ---- Player values ------------------------------------------------------------------------------------------------

TEST_F(RulesWindow, PlayerValuesAreTheRacePlayersAndTheirFieldsAreRecordedProperties) {
    Player& first = AddPlayer(4);
    AddPlayer(7);
    auto rules = Make();
    At(10000);
    RecordedProperties_SetS32(first.state.GetProperties(), Key("credits"), 250);
    // Two separate lists are fetched so that values of the same player from different calls can be
    // compared. The global "p" stands for player 4 in the rest of the test.
    ASSERT_EQ(RunIn(*rules, "a = {gr.get_players()} b = {gr.get_players()} p = a[1]"), "");
    // Each call makes new Lua values, so rawequal sees two objects, while == compares the players
    // they stand for. A script should therefore compare players with ==, and not expect one
    // player's values from two calls to be the same table key.
    const std::pair<const char*, const char*> reads[] = {
        {"a[1] == b[1]", "true"},
        {"a[1] == a[2]", "false"},
        {"rawequal(a[1], b[1])", "false"},  // two values of one player
        {"p:get_id()", "4"},
        {"p.credits", "250"},
        {"p.unknown", "nil"},
        {"gr.get_player_count()", "2"},
    };
    for (const auto& [expression, value] : reads) {
        ASSERT_EQ(RunIn(*rules, std::string("probe = tostring(") + expression + ")"), "") << expression;
        EXPECT_EQ(Global(*rules, "probe"), value) << expression;
    }

    // A new field is a player property, and part of the checksum.
    const std::uint32_t before = RecordedProperties_ChecksumAll();
    ASSERT_EQ(RunIn(*rules, "p.score = 3"), "");
    ASSERT_NE(first.state.GetProperties().Find(Key("score")), nullptr);
    EXPECT_NE(RecordedProperties_ChecksumAll(), before);

    // Counted flags: two sets and a clear leave it set; clears stop at 0.
    ASSERT_EQ(RunIn(*rules, "p:Set_RefCountedBool('shield') p:Set_RefCountedBool('shield') "
                            "p:Clear_RefCountedBool('shield') one = p:Get_RefCountedBool('shield') "
                            "p:Clear_RefCountedBool('shield') p:Clear_RefCountedBool('shield') "
                            "none = p:Get_RefCountedBool('shield') left = p.shield "
                            "p:Clear_RefCountedBool('never') never = p.never"),
              "");
    EXPECT_EQ(Global(*rules, "one"), "true");
    EXPECT_EQ(Global(*rules, "none"), "false");
    EXPECT_EQ(Global(*rules, "left"), "0");
    EXPECT_EQ(Global(*rules, "never"), "nil") << "a clear of an absent flag makes nothing";

    // The timer is stored as the time at which it ends: 10000 ms plus 2.5 s gives 12500.
    // set_credits replaces the 250 from above, while the award goes through the player's
    // AwardCredits, which this test class only counts, so the credits stay at 90.
    ASSERT_EQ(RunIn(*rules, "p:set_count_down_timer(2.5) p:set_credits(90) p:award_credits(15)"), "");
    EXPECT_EQ(first.state.GetProperties().GetS32(Key("count_down_time"), 0), 12500);
    EXPECT_EQ(first.state.GetCredits(), 90);
    EXPECT_EQ(first.awarded, 15);
    // A player value stored on a player is a reference to that player.
    ASSERT_EQ(RunIn(*rules, "p.rival = a[2] same = (p.rival == a[2])"), "");
    EXPECT_EQ(Global(*rules, "same"), "true");

    // With '.' the method gets no player as its first argument; the error says so instead of
    // reporting a plain type mismatch.
    EXPECT_NE(RunIn(*rules, "p.get_id()").find("did you type '.' instead of ':'"), std::string::npos);
}

TEST_F(RulesWindow, AValueKeptAfterItsPlayerWasDeletedIsHarmless) {
    AddPlayer(4);
    AddPlayer(7);
    auto rules = Make();
    // Player 7 is kept in two ways, in the global "kept" and as the field "rival" of player 4,
    // because both must survive the player's deletion.
    ASSERT_EQ(RunIn(*rules, "kept = select(2, gr.get_players()) kept.score = 1 first = (gr.get_players()) "
                            "first.rival = kept"),
              "");
    // The race's list holds a plain pointer into the player, so that entry goes before the player
    // itself.
    race.players.pop_back();
    players.pop_back();
    // Taken after the deletion, so that the later comparison shows only what the script's writes
    // did.
    const std::uint32_t checksum = RecordedProperties_ChecksumAll();
    // The value finds its player anew at each use and reads nil when there is none. A method that
    // takes another player returns nothing at all if that one is gone.
    const std::pair<const char*, const char*> cases[] = {
        {"kept:get_id()", "nil"},
        {"kept.score", "nil"},
        {"first.rival", "nil"},
        {"kept == kept", "true"},
        {"select('#', first:distance_to(kept))", "0"},
    };
    for (const auto& [expression, value] : cases) {
        ASSERT_EQ(RunIn(*rules, std::string("probe = tostring(") + expression + ")"), "") << expression;
        EXPECT_EQ(Global(*rules, "probe"), value) << expression;
    }
    ASSERT_EQ(RunIn(*rules, "kept.score = 2 kept:set_credits(5)"), "") << "writes and methods do nothing";
    EXPECT_EQ(RecordedProperties_ChecksumAll(), checksum);
    // The reference stays (a rewind may bring the player's turn back), and reads nil meanwhile.
    const RecordedPropertyEntry* rival = players[0]->state.GetProperties().Find(Key("rival"));
    ASSERT_NE(rival, nullptr);
    EXPECT_EQ(rival->playerId, 7);
}

TEST_F(RulesWindow, CompleteRaceFinishesTheRaceForTheLocalHumanAndRefusesNoPlayer) {
    core_test::CurrentRaceDouble current(4, false);
    AddPlayer(4).localHuman = true;
    AddPlayer(7);
    auto rules = Make();
    // The capture has to exist before the calls whose log lines it counts.
    qv_test::LogCapture capture;
    // The first two calls have no player and are logged as refused. The third names player 7, who
    // is in the race but is no local human: it is accepted without a log line and sends no event,
    // so the count stays at 2.
    ASSERT_EQ(RunIn(*rules, "gr.complete_race(nil) gr.complete_race() gr.complete_race(select(2, gr.get_players()))"), "");
    EXPECT_TRUE(current.events.empty());
    EXPECT_EQ(qv_test::LogCapture::Count("complete_race without a player of the race"), 2);
    ASSERT_EQ(RunIn(*rules, "gr.complete_race((gr.get_players()))"), "");
    EXPECT_EQ(current.events, std::vector<std::uint16_t>{RaceEvent_RaceFinished});
    ASSERT_EQ(RunIn(*rules, "gr.on_race_started()"), "");
    EXPECT_TRUE(current.started);
}

// The race's interactive tutorial as the rules reach it: what they hand it and ask of it.
class TutorialDouble : public IInteractiveTutorial {
public:
    void AddGameplayEvent(const QV::CDataObject& event) override { added.push_back(event); }
    int QueueVehicleEvent(int gameEvent, std::int32_t playerId) override {
        // Events are only noted down, each with its player's id, in the order they arrive.
        queued.emplace_back(gameEvent, playerId);
        return 0;
    }
    bool FindGameplayEvent(const QV::CDataObject& query, QV::CDataObject* found) override {
        // The first event that contains all of the query wins, so {id = 15} finds {id = 15, step =
        // 2} and the caller gets the whole event, step included. Without a match, "found" is left
        // untouched.
        for (const QV::CDataObject& event : added) {
            if (!event.Contains(query)) continue;
            *found = event;
            return true;
        }
        return false;
    }
    void Initialise() override { ++initialised; }
    bool AnyLessonLeft(int) override { return false; }
    void Deactivate() override {}
    void PublishTutorialEnums() override {}
    void SetMainVehicle(CVehicle* vehicle, std::int32_t playerId) override {
        main = vehicle;
        mainId = playerId;
    }
    CVehicle* GetMainVehicle() const override { return main; }
    std::int32_t GetMainPlayerId() const override { return mainId; }

    std::vector<QV::CDataObject> added;
    std::vector<std::pair<int, std::int32_t>> queued;
    int initialised = 0;
    CVehicle* main = nullptr;
    // -1 until a test names the player to follow.
    std::int32_t mainId = -1;
};

class TutorialRace : public core_test::CurrentRaceDouble {
public:
    TutorialRace() : CurrentRaceDouble(4, false) {}
    // The method is const but must return an interface that can be changed, hence the cast; tests
    // reach the same object through the public member.
    IInteractiveTutorial* GetInteractiveTutorial() const override { return const_cast<TutorialDouble*>(&tutorial); }
    TutorialDouble tutorial;
};

TEST_F(RulesWindow, TheTutorialHearsTheRaceStartAndTheMainLocalHumansScriptEvents) {
    TutorialRace current;
    // Only the pointers' identity matters here: which vehicle the tutorial follows.
    alignas(CVehicle*) static char followedCar;
    alignas(CVehicle*) static char otherCar;
    Player& human = AddPlayer(4);
    human.localHuman = true;
    human.vehicle = reinterpret_cast<CVehicle*>(&followedCar);
    Player& other = AddPlayer(7);
    other.localHuman = true;
    other.vehicle = reinterpret_cast<CVehicle*>(&otherCar);
    // Both players are local humans, so the vehicle the tutorial follows is what separates them in
    // the calls below.
    current.tutorial.SetMainVehicle(human.vehicle, 4);
    auto rules = Make();
    ASSERT_EQ(RunIn(*rules, "gr.on_race_started()"), "");
    EXPECT_EQ(current.tutorial.initialised, 1);
    // Five calls, two of which count: a table is passed on as it is, and a bare id becomes an
    // event with that "id". Player 7 drives another car, nil is no player, and a text is neither a
    // table nor an id.
    ASSERT_EQ(RunIn(*rules, "local a, b = gr.get_players() "
                            "gr.tutorial_create_gameplay_event(a, {id = 15, step = 2}) "
                            "gr.tutorial_create_gameplay_event(a, 11) "
                            "gr.tutorial_create_gameplay_event(b, {id = 15, step = 3}) "
                            "gr.tutorial_create_gameplay_event(nil, 11) "
                            "gr.tutorial_create_gameplay_event(a, 'text')"),
              "");
    ASSERT_EQ(current.tutorial.added.size(), 2u) << "only the followed car's driver's events, and only tables or ids";
    EXPECT_EQ(current.tutorial.added[1].FindChild("id")->GetInt(), 11);
    // A query may be a table or an id. A table brings back the stored event, whose step is 2
    // because player 7's event with step 3 was never added; an id nobody used gives nil.
    ASSERT_EQ(RunIn(*rules, "probe = gr.tutorial_has_gameplay_event_happened({id = 15}).step "
                            "missing = tostring(gr.tutorial_has_gameplay_event_happened(9))"),
              "");
    EXPECT_EQ(Global(*rules, "probe"), "2");
    EXPECT_EQ(Global(*rules, "missing"), "nil");
    // The player is still marked as a local human, so this shows that being an AI outweighs it.
    human.ai = true;
    ASSERT_EQ(RunIn(*rules, "gr.tutorial_create_gameplay_event((gr.get_players()), 11)"), "");
    EXPECT_EQ(current.tutorial.added.size(), 2u) << "an AI's events never count";

    // A step's game events go to the tutorial with their players; a wreck the main player caused is its
    // own event, naming the victim.
    At(2000);
    // The events are pushed at the step's time, before the update that passes them on. In the
    // wreck, "player" is the victim, 7, and "secondPlayer" is the one who caused it, 4.
    GameEvent* damaged = GameEvents_Push(kGameEvent_GetDamaged);
    damaged->player = &human.state;
    GameEvent* wasted = GameEvents_Push(kGameEvent_PlayerWasted);
    wasted->player = &other.state;
    wasted->secondPlayer = &human.state;
    GameEvents_Push(kGameEvent_CountDownFinished);  // nobody's: not passed
    rules->Update();
    EXPECT_EQ(current.tutorial.queued, (std::vector<std::pair<int, std::int32_t>>{{kGameEvent_GetDamaged, 4},
                                                                                 {kGameEvent_PlayerWasted, 7}}));
    // Two events came from the script calls above; the third was made from the wreck, because the
    // main player caused it.
    ASSERT_EQ(current.tutorial.added.size(), 3u);
    EXPECT_EQ(current.tutorial.added[2].FindChild("id")->GetInt(), 3);
    EXPECT_EQ(current.tutorial.added[2].FindChild("victim_id")->GetInt(), 7);
}

TEST_F(RulesWindow, AllPlayersHaveCompletedCountsThePlayersOfTheKindAskedFor) {
    Player& human = AddPlayer(4);
    Player& ai = AddPlayer(7);
    ai.ai = true;
    // The helper hands its further arguments on unchanged and notes whether the answer was the
    // expected one, so each call adds "true" to the results when it is right.
    auto rules = Make("function rules.check(expect, ...) results = (results or '') .. "
                      "tostring(gr.all_players_have_completed(...) == expect) end\n");
    // The first argument is a player to leave out, the second says whether AIs count. Leaving out
    // player 4 leaves no human to wait for, so the answer is true; leaving out the AI changes
    // nothing while AIs do not count.
    ASSERT_EQ(RunIn(*rules, "h, a = gr.get_players() "
                            "gr.check(false) gr.check(false, nil, true) gr.check(true, h) "
                            "gr.check(false, a, false)"),
              "");
    RecordedProperties_SetBool(human.state.GetProperties(), Key("race_completed"), true);
    // The human has now completed the race, but the AI has not: the answer is false when the AI
    // counts and true again when it is the one left out.
    ASSERT_EQ(RunIn(*rules, "gr.check(true) gr.check(false, nil, true) gr.check(true, a, true)"), "");
    EXPECT_EQ(Global(*rules, "results"), "truetruetruetruetruetruetrue");
}

// ---- Ranking --------------------------------------------------------------------------------------------------

TEST_F(RulesWindow, SortPlayersRanksByTheModulesSortScoresAndNaNIsLowest) {
    for (std::int32_t id = 1; id <= 5; ++id) AddPlayer(id);
    auto rules = Make("scores = {[1] = 3, [2] = 10, [3] = 0/0, [4] = 7, [5] = 7}\n"
                      "function rules.get_sort_score(p) return scores[p:get_id()] end\n");
    // Player 5 was ahead of player 4 before: of the equal scores it comes first.
    RecordedProperties_SetS32(players[3]->state.GetProperties(), Key("position"), 4);
    RecordedProperties_SetS32(players[4]->state.GetProperties(), Key("position"), 3);
    ASSERT_EQ(RunIn(*rules, "gr.sort_players()"), "");
    struct Expect {
        std::int32_t position;
        std::int32_t rank;
    };
    // Listed by player, not by place. Player 2 leads with 10; players 5 and 4 share rank 2 at
    // positions 2 and 3; player 1 follows with rank 4, and player 3, with the NaN, is last.
    const Expect expected[] = {{4, 4}, {1, 1}, {5, 5}, {3, 2}, {2, 2}};
    for (std::size_t i = 0; i < players.size(); ++i) {
        EXPECT_EQ(players[i]->state.GetProperties().GetS32(Key("position"), 0), expected[i].position) << "player " << i + 1;
        EXPECT_EQ(players[i]->state.GetProperties().GetS32(Key("rank"), 0), expected[i].rank) << "player " << i + 1;
    }
}

TEST_F(RulesWindow, FinalRanksOfALossPutTheLocalHumanInItsPlace) {
    for (std::int32_t id = 1; id <= 4; ++id) AddPlayer(id);
    players[1]->localHuman = true;
    auto rules = Make("function rules.get_sort_score(p) return 0 end\n");
    // Kind 8 forces the local human into place 4. The others keep their list order in the places
    // left, so players 1, 3 and 4 get 1, 2 and 3, and the sort scores are not used.
    rules->FinaliseRanks(8);
    const std::int32_t expected[] = {1, 4, 2, 3};
    for (std::size_t i = 0; i < players.size(); ++i) {
        EXPECT_EQ(players[i]->state.GetProperties().GetS32(Key("position"), 0), expected[i]) << "player " << i + 1;
        EXPECT_EQ(players[i]->state.GetProperties().GetS32(Key("rank"), 0), expected[i]) << "player " << i + 1;
    }
    // Any other kind ranks by score: all 0, every rank is the count.
    rules->FinaliseRanks(3);
    for (const auto& player : players) EXPECT_EQ(player->state.GetProperties().GetS32(Key("rank"), 0), 4);
}

// ---- The HUD highlight ------------------------------------------------------------------------------------------

class RulesHighlight : public qv_vehicle_test::VehicleTest, public RulesWindowParts {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        qv_Time_SetMechanicsStep(0.04f);
        // The vehicles in this fixture are loaded from real files, so the file system and the
        // substances are set up before any test calls LoadVehicle.
        qv_File_Init();
        qv_Substance_Init();
    }
    void TearDown() override {
        qv_DynHistory_Clear();
        RecordedProperties_ClearAll();
        qv_Time_ResetMechanicsState();
        // The substances stay until the vehicle fixture has finished its own teardown, so nothing
        // it does with the vehicles runs without them.
        VehicleTest::TearDown();
        qv_Substance_Shutdown();
    }
    // A vehicle loaded from a folder the test writes: a set-up file and a model of one lump.
    CVehicle* LoadVehicle(const char* name) {
        const std::string folder = (std::filesystem::path(dir.Path()) / name).string();
        std::filesystem::create_directories(folder);
        // The stream is a temporary, so the file is written out and closed by the end of this
        // statement, before the vehicle is loaded from the folder.
        std::ofstream(folder + "/vehicle_setup.cfg", std::ios::binary) << "[ai_script]\nchase\n";
        QV::Lump root("car");
        const std::string path = folder + "/car";
        EXPECT_EQ(root.SaveFile(path.c_str(), 0, 0), 0);
        // Saving adds ".CNT" to the path it is given; the model must have the plain name "car", so
        // the extension is taken off again.
        std::filesystem::rename(path + ".CNT", path);
        CVehicle* vehicle = NewVehicle(name, nullptr, folder);
        EXPECT_TRUE(vehicle->Load(nullptr, "default"));
        // The highlight is attached to the root lump, so a vehicle without one would make the
        // tests below meaningless.
        EXPECT_NE(vehicle->GetRootLump(), nullptr);
        return vehicle;
    }

    qv_test::TempFolder dir;
};

TEST_F(RulesHighlight, TheHighlightMovesToTheSecondPlayerAndARewindMovesItBack) {
    Player& ann = AddPlayer(4, u"Ann");
    Player& bob = AddPlayer(7, u"Bob");
    ann.vehicle = LoadVehicle("Ann");
    bob.vehicle = LoadVehicle("Bob");
    auto rules = Make();
    qv_Time_SetMechanicsMs(1000);
    // Ann's lump becomes a special object with highlight 2 at 1000, the time to which the rewind
    // below goes back.
    ASSERT_EQ(RunIn(*rules, "ann, bob = gr.get_players() gr.add_special_object(ann:get_lump(), 2)"), "");
    ASSERT_EQ(rules->GetSpecialObjects().size(), 1u);

    // The move gets a later time than the object's creation, so that undoing to 1000 takes back
    // the move and leaves the object.
    qv_Time_SetMechanicsMs(1040);
    ASSERT_EQ(RunIn(*rules, "gr.highlight_in_the_hud(ann, bob, 'leader', 2)"), "");
    EXPECT_EQ(race.texts[Key("leader")], u"Bob");
    // Still one object: the existing entry now points to Bob's lump, and no second one was added.
    ASSERT_EQ(rules->GetSpecialObjects().size(), 1u);
    EXPECT_EQ(rules->GetSpecialObjects()[0].lump, bob.vehicle->GetRootLump());

    // Refused without effect: a missing player.
    {
        qv_test::LogCapture capture;
        // Neither call raises a script error; each is logged and dropped. The checks after this
        // block show that the text and the object stayed with Bob.
        ASSERT_EQ(RunIn(*rules, "gr.highlight_in_the_hud(nil, ann, 'leader', 2) gr.highlight_in_the_hud(bob)"), "");
        EXPECT_EQ(qv_test::LogCapture::Count("highlight_in_the_hud without"), 2);
    }
    EXPECT_EQ(race.texts[Key("leader")], u"Bob");
    EXPECT_EQ(rules->GetSpecialObjects()[0].lump, bob.vehicle->GetRootLump());

    // Nothing had set the text "leader" before the move, so "Ann" does not come from a saved old
    // value: undoing writes the short name of the player the highlight came from.
    qv_DynHistory_UndoTo(1000);
    EXPECT_EQ(race.texts[Key("leader")], u"Ann");
    ASSERT_EQ(rules->GetSpecialObjects().size(), 1u);
    EXPECT_EQ(rules->GetSpecialObjects()[0].lump, ann.vehicle->GetRootLump());
    EXPECT_EQ(rules->GetSpecialObjects()[0].highlight, 2);

    // Moves still in the history go with the rules that made them.
    qv_Time_SetMechanicsMs(1080);
    // An empty property name moves the highlight but writes no text. The earlier move left the
    // history when it was undone, so this one is the only entry.
    ASSERT_EQ(RunIn(*rules, "gr.highlight_in_the_hud(ann, bob, '', 2)"), "");
    EXPECT_EQ(race.texts[Key("leader")], u"Ann") << "without a name no text changes";
    EXPECT_EQ(qv_DynHistory_Count(), 1u);
    // An undo entry acts on the rules that made it, so it must not outlive them; a rewind after
    // this point would otherwise reach a destroyed object.
    rules.reset();
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
}

}  // namespace rules_window_test
